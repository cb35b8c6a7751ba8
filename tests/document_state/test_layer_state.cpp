// Documents written as layer-state folders and read back.
#include "document/KanvoxDoc.h"

#include "core/WorkerThread.h"
#include "StateTestUtil.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <climits>
#include <functional>

namespace {

using statetest::FakeWindow;

// Saves a document as numbered layer folders in a temporary directory, reads them back into a
// second document and compares the two. The fixture supplies the three-layer source document and
// an empty folder, and the tests then vary what lies on disk between the write and the read.
// Successful reads must give an equal document, while refused ones must leave the target exactly
// as it was. Each further save goes to a folder of its own, because an existing layer folder makes
// saving fail.
class LayerState : public ::testing::Test {
protected:
    void SetUp() override
    {
        statetest::ensureApp();
        doc = std::make_unique<KanvoxDoc>(&window);
        statetest::fillRichDocument(*doc);
        folder = QDir(QString::fromStdString(tmp.path()));
    }

    // Sorted by name and without subfolders, so a test can compare the result with a literal list.
    QStringList files(const QString &sub) const
    {
        return QDir(folder.filePath(sub)).entryList(QDir::Files, QDir::Name);
    }

    // Members are destroyed in reverse order, so the window outlives the document that was given
    // its address.
    FakeWindow window;
    std::unique_ptr<KanvoxDoc> doc;
    testsupport::TempDir tmp;
    QDir folder;
};

TEST_F(LayerState, DocumentReadsBackEqualLayerByLayer)
{
    // Both ways of saving must leave the same files. Each run has its own subfolder, "n" or "w",
    // as the second save would otherwise meet the layer folders of the first.
    for (bool useWorker : {false, true}) {
        SCOPED_TRACE(useWorker ? "worker" : "at once");
        const QString sub = useWorker ? QStringLiteral("w") : QStringLiteral("n");
        ASSERT_TRUE(folder.mkdir(sub));
        const QDir state(folder.filePath(sub));
        WorkerThread worker;
        ASSERT_TRUE(doc->saveState(state, useWorker ? &worker : nullptr));
        // The worker has to end before the folders are listed, since files handed to it may still
        // be unwritten when saveState returns. In the run without a worker it was given nothing to
        // do.
        ASSERT_TRUE(WorkerThread::quitAndWait(&worker, ULONG_MAX));

        EXPECT_EQ(state.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                  QStringList({"layer_0", "layer_1", "layer_2"}));
        const QString spans = QStringLiteral("drawingCanvas-KanvoxSpansImageSet.asis.gz");
        EXPECT_EQ(files(sub + "/layer_0"), QStringList({spans, "drawingCanvas.png", "imageAndOrigBuf.png", "layer.xml"}));
        EXPECT_EQ(files(sub + "/layer_1"), QStringList({spans, "drawingCanvas.png", "imageAndOrigBuf.png", "layer.xml",
                                                        "mask.png", "saveMask.png"}));
        // The third layer keeps its current and original image in two files, where the other two
        // layers share one. Together the three layers cover both file layouts, with masks and
        // without.
        EXPECT_EQ(files(sub + "/layer_2"),
                  QStringList({spans, "drawingCanvas.png", "imageBuf.png", "layer.xml", "origBuf.png"}));

        FakeWindow otherWindow;
        KanvoxDoc restored(&otherWindow);
        // Starts out with a different size and layer count, so equality afterwards can only come
        // from the read.
        restored.newDoc(3, 3, 24, 0, 0);
        ASSERT_TRUE(restored.loadState(state));
        // The comparison returns a text, and an empty one means no difference was found.
        EXPECT_EQ(statetest::compareDocuments(*doc, restored), "");
        EXPECT_EQ(restored.mainLayer, restored.layers[0]);
        EXPECT_EQ(restored.currentIndex, 0);
        EXPECT_EQ(restored.layers[2]->drawingCanvas->spansImageSetInUse, true);
        EXPECT_TRUE(restored.layers[2]->drawingCanvas->pixelImageInUse);
    }
}

TEST_F(LayerState, SignalsAfterARead)
{
    ASSERT_TRUE(doc->saveState(folder, nullptr));
    std::vector<std::string> log; // outlives the document's last signals
    KanvoxDoc restored(&window);
    restored.newDoc(3, 3, 24, 0, 0);
    // The index is looked up while the signal is being delivered, so "new 1" also shows that the
    // layer already had its place in the document by then.
    auto name = [&](Layer *l) { return std::to_string(restored.indexOfLayer(l)); };
    QObject::connect(&restored, &KanvoxDoc::beforeFreeLayers, [&] { log.push_back("free"); });
    QObject::connect(&restored, &KanvoxDoc::newLayerSig, [&](Layer *l) { log.push_back("new " + name(l)); });
    QObject::connect(&restored, &KanvoxDoc::layerChanged, [&](Layer *l) { log.push_back("changed " + name(l)); });
    QObject::connect(&restored, &KanvoxDoc::newDocSig, [&] { log.push_back("newDoc"); });
    QObject::connect(&restored, &KanvoxDoc::tileConfigOfLayerChangedOutsideDialog,
                     [&](Layer *l) { log.push_back("tiles " + name(l)); });
    ASSERT_TRUE(restored.loadState(folder));
    // The old layers are announced as going once, before the first new one arrives. Each layer
    // then gives a new and changed pair, and newDoc follows only when all three are in place. The
    // main layer is reported once more at the end, for its content and its tiles. The signals of
    // the newDoc call above are absent because the connections were made after it.
    EXPECT_EQ(log, std::vector<std::string>({"free", "new 0", "changed 0", "new 1", "changed 1", "new 2", "changed 2",
                                             "newDoc", "changed 0", "tiles 0"}));
    // No override cursor may be left on the application's stack once the read is over.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(LayerState, WritingNeedsFreshLayerFolders)
{
    // Even an empty layer_0 is enough for a refusal. The checks below show that nothing was put
    // into it and that the save did not go on to the next layer.
    ASSERT_TRUE(folder.mkdir(QStringLiteral("layer_0")));
    EXPECT_FALSE(doc->saveState(folder, nullptr));
    EXPECT_TRUE(QDir(folder.filePath("layer_0")).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(folder.exists(QStringLiteral("layer_1")));
}

TEST_F(LayerState, FailedReadKeepsTheDocument)
{
    ASSERT_TRUE(doc->saveState(folder, nullptr));
    struct Case {
        const char *what;
        std::function<void(const QDir &)> damage;
    };
    // The returned function keeps only the pointer, which stays valid because the names passed in
    // are string literals.
    auto remove = [](const char *file) {
        return [file](const QDir &d) { QFile::remove(d.filePath(QString::fromLatin1(file))); };
    };
    // A failed assertion in here leaves only this lambda, not the test; the case then continues
    // with whatever is on disk.
    auto overwrite = [](const char *file, const char *text) {
        return [file, text](const QDir &d) {
            QFile f(d.filePath(QString::fromLatin1(file)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        };
    };
    // The damage is spread over all three layers. With a fault in layer 1 or 2, layer 0 is still
    // readable, so a reader that replaced the document layer by layer would be caught by the
    // checks on count and main layer.
    const Case cases[] = {
        {"no layer.xml in layer 1", [&](const QDir &d) { remove("layer_1/layer.xml")(d); }},
        {"other root", overwrite("layer_2/layer.xml", "<layer/>")},
        {"broken xml", overwrite("layer_0/layer.xml", "<dessinova-layer>")},
        {"no image", remove("layer_1/imageAndOrigBuf.png")},
        {"damaged spans", overwrite("layer_0/drawingCanvas-KanvoxSpansImageSet.asis.gz", "not gzip at all")},
        {"damaged mask", overwrite("layer_1/mask.png", "PNG?")},
        {"no main layer", [](const QDir &d) { QDir(d.filePath("layer_0")).removeRecursively(); }},
    };
    for (const Case &c : cases) {
        testsupport::TempDir t;
        const QDir copy(QString::fromStdString(t.path()));
        ASSERT_TRUE(doc->saveState(copy, nullptr));
        c.damage(copy);
        KanvoxDoc target(&window);
        target.newDoc(4, 5, 24, 0xff0000, 0);
        // Comparing the pointer, not just the content, shows that the old layer was kept and not
        // rebuilt.
        Layer *before = target.mainLayer;
        EXPECT_FALSE(target.loadState(copy)) << c.what;
        EXPECT_EQ(target.count, 1) << c.what;
        EXPECT_EQ(target.mainLayer, before) << c.what;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.what;
    }
}

// The pen panel gives true-colour layers the index -1 (no colour-map
// entry); a snapshot of such a document must restore every layer.
TEST_F(LayerState, TrueColourLayerWithoutIndicesReadsBack)
{
    KanvoxDoc source(&window);
    source.newDoc(6, 4, 24, qRgb(10, 20, 30), 0);
    // An 8-bit layer with real indices stands beside the one holding -1, so both kinds pass
    // through the same snapshot.
    ASSERT_TRUE(source.createBlankLayer(3, 2, 8, 0xff00ff00, 2));
    source.mainLayer->fgNum = -1;
    source.mainLayer->bgNum = -1;
    source.layers[1]->fgNum = 1;
    source.layers[1]->bgNum = 0;
    ASSERT_TRUE(source.saveState(folder, nullptr));

    KanvoxDoc restored(&window);
    // The target begins as an 8-bit document, unlike the 24-bit main layer it is about to read.
    restored.newDoc(3, 3, 8, 0, 2);
    ASSERT_TRUE(restored.loadState(folder));
    ASSERT_EQ(restored.count, 2);
    EXPECT_EQ(restored.mainLayer->fgNum, -1);
    EXPECT_EQ(restored.mainLayer->bgNum, -1);
    EXPECT_EQ(restored.layers[1]->fgNum, 1);
    EXPECT_EQ(statetest::compareDocuments(source, restored), "");
}

TEST_F(LayerState, FolderCountsAndGaps)
{
    // This folder has no layer count file, so a gap just ends the reading: layer_0 and layer_1 are
    // taken, layer_3 is ignored, and the load still succeeds.
    ASSERT_TRUE(doc->saveState(folder, nullptr));
    // Folders after the first gap are not read.
    ASSERT_TRUE(folder.rename(QStringLiteral("layer_2"), QStringLiteral("layer_3")));
    KanvoxDoc restored(&window);
    ASSERT_TRUE(restored.loadState(folder));
    EXPECT_EQ(restored.count, 2);

    // At most twenty layers are read.
    testsupport::TempDir t;
    QDir many(QString::fromStdString(t.path()));
    KanvoxDoc one(&window);
    one.newDoc(2, 2, 24, 0x123456, 0);
    // A document cannot hold 25 layers, so the folders come from 25 saves of a one-layer document.
    // Each goes to its own x folder, and its layer_0 is then moved up as layer_0 to layer_24,
    // without gaps.
    for (int i = 0; i < 25; ++i) {
        QDir d(many.filePath(QStringLiteral("x%1").arg(i)));
        ASSERT_TRUE(many.mkdir(d.dirName()));
        ASSERT_TRUE(one.saveState(d, nullptr));
        ASSERT_TRUE(many.rename(d.dirName() + "/layer_0", QStringLiteral("layer_%1").arg(i)));
    }
    // The document still has the two layers read above. A count of 20 shows that they were
    // replaced, and that surplus folders are passed over without failing the load.
    ASSERT_TRUE(restored.loadState(many));
    EXPECT_EQ(restored.count, 20);
}

// A state folder that records its layer count is read whole or not at all.
TEST_F(LayerState, ALayerCountFileNeedsEveryLayerFolder)
{
    struct Case {
        const char *what;
        QByteArray countFile; // null: written by the document
        int removedLayer;     // -1: none
        int readCount;        // 0: refused
    };
    // A recorded count below the number of folders is valid, and the surplus folder is ignored. A
    // count above what is there, outside 1 to 20, or unreadable refuses the whole state.
    const Case cases[] = {
        {"all three", QByteArray(), -1, 3},
        {"the last one gone", QByteArray(), 2, 0},
        {"the middle one gone", QByteArray(), 1, 0},
        {"two of three recorded", "2\n", -1, 2},
        {"no layer", "0\n", -1, 0},
        {"more than a document holds", "21\n", -1, 0},
        {"not a number", "three\n", -1, 0},
        {"empty", "", -1, 0},
    };
    for (const Case &c : cases) {
        testsupport::TempDir t;
        const QDir state(QString::fromStdString(t.path()));
        ASSERT_TRUE(doc->saveState(state, nullptr));
        // Null and empty differ here: QByteArray() is null and selects the document's own writer,
        // while "" is empty but not null and produces a file of zero bytes.
        if (c.countFile.isNull()) {
            ASSERT_TRUE(KanvoxDoc::writeLayerCount(state, doc->count));
        } else {
            QFile f(state.filePath(QLatin1String(KanvoxDoc::layerCountFileName)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.countFile);
        }
        if (c.removedLayer >= 0)
            ASSERT_TRUE(QDir(state.filePath(QStringLiteral("layer_%1").arg(c.removedLayer))).removeRecursively());
        KanvoxDoc target(&window);
        target.newDoc(4, 5, 24, 0xff0000, 0);
        Layer *before = target.mainLayer;
        EXPECT_EQ(target.loadState(state), c.readCount > 0) << c.what;
        if (c.readCount > 0) {
            EXPECT_EQ(target.count, c.readCount) << c.what;
        } else {
            EXPECT_EQ(target.count, 1) << c.what;
            EXPECT_EQ(target.mainLayer, before) << c.what;
        }
    }
}

// The largest canvases the program makes, at the oversampling of the
// antialiased tools: a document of twenty layers of the tallest side the
// window opens, and, as spans files, a 262,140-row layer's canvas with
// strokes at both ends and a 16,000 x 16,000 layer's canvas with strokes
// over four tile placements. Kept sparse: memory goes with the rows.
TEST_F(LayerState, LargestCanvasesReadBack)
{
    constexpr int tall = 262139; // the window's largest side
    KanvoxDoc source(&window);
    source.setSpansImageSetInUse(true);
    source.newDoc(1, tall, 8, qRgb(1, 2, 3), 2);
    for (int i = 1; i < KanvoxDoc::maxLayers; ++i)
        ASSERT_TRUE(source.createBlankLayer(1, tall, 8, qRgb(i, 0, 0), 2));
    ASSERT_EQ(source.count, KanvoxDoc::maxLayers);
    for (int i = 0; i < source.count; ++i)
        source.layers[i]->setOversampling(true);
    ASSERT_TRUE(source.saveState(folder, nullptr));
    KanvoxDoc restored(&window);
    ASSERT_TRUE(restored.loadState(folder));
    ASSERT_EQ(restored.count, KanvoxDoc::maxLayers);
    // The canvas has 16 rows for each image row, so the expected height is 262139 * 16 = 4194224.
    for (int i = 0; i < restored.count; ++i)
        EXPECT_EQ(restored.layers[i]->drawingCanvas->spansImageSet.height(), tall * 16) << i;
    // Both twenty-layer documents give up their layers here, ahead of the large canvases below,
    // instead of at the end of the test.
    restored.freeLayers();
    source.freeLayers();

    struct Case {
        const char *what;
        int width, height;
        std::vector<TileTransform> placements;
    };
    const Case cases[] = {
        {"262,140 rows", 16, 262140 * 16, {TileTransform()}},
        {"16,000 x 16,000, four tiles",
         16000 * 16,
         16000 * 16,
         {TileTransform(), TileTransform(QPoint(16000, 0), true, false), TileTransform(QPoint(0, 16000), false, true),
          TileTransform(QPoint(16000, 16000), true, true)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp.file("canvas.asis.gz");
        {
            // The inner scope destroys the canvas before the file is read, so the written and the
            // restored spans are not held at the same time.
            DrawingCanvas canvas;
            ASSERT_TRUE(canvas.init(c.width, c.height, 1, false, true, 16));
            for (const TileTransform &t : c.placements) {
                // Each placement gets an image of its own within the set, which is why the number
                // of images read back must equal the number of placements.
                KanvoxSpansImage *img = canvas.spansImageSet.imageFor(t);
                img->addSlabClipped(HorizontalSlab(0, 0, c.width - 1));
                // The arguments are the row, then the first and last column, both ends included:
                // pixel 9 of the last row is expected to be set below.
                img->addSlabClipped(HorizontalSlab(c.height - 1, 3, 9));
            }
            ASSERT_TRUE(canvas.spansImageSet.writeToFileName(path, true));
        }
        KanvoxSpansImageSet back;
        ASSERT_TRUE(back.readFromFileName(path, true));
        EXPECT_EQ(back.width(), c.width);
        EXPECT_EQ(back.height(), c.height);
        ASSERT_EQ(back.images().size(), c.placements.size());
        for (const auto &e : back.images()) {
            EXPECT_TRUE(e.second->pixel(c.width - 1, 0));
            EXPECT_TRUE(e.second->pixel(9, c.height - 1));
            // The row above the last stroke must stay empty, which shows that the stroke came back
            // on its exact row.
            EXPECT_FALSE(e.second->pixel(9, c.height - 2));
        }
    }
}

TEST_F(LayerState, MsbFirstMaskIsReadLsbFirst)
{
    ASSERT_TRUE(doc->saveState(folder, nullptr));
    // Same pixels, opposite bit order: the leftmost pixel of a byte is bit 0x80 here and 0x01 in
    // the LSB-first form. Taking the bytes over unconverted would mirror each group of eight
    // pixels, which the last comparison would reveal.
    QImage m = doc->layers[1]->mask.convertToFormat(QImage::Format_Mono);
    ASSERT_TRUE(m.save(folder.filePath("layer_1/mask.png"), "PNG"));
    KanvoxDoc restored(&window);
    ASSERT_TRUE(restored.loadState(folder));
    EXPECT_EQ(restored.layers[1]->mask.format(), QImage::Format_MonoLSB);
    EXPECT_EQ(restored.layers[1]->mask.convertToFormat(QImage::Format_Mono), m);
}

TEST_F(LayerState, FailedImageWriteStopsBeforeLayerXml)
{
    KanvoxDoc small(&window);
    small.newDoc(2, 2, 24, 0, 0);
    testsupport::TempDir t;
    const QDir target(QString::fromStdString(t.path()));
    // A folder where the image file should go.
    ASSERT_TRUE(target.mkpath(QStringLiteral("layer_0/imageAndOrigBuf.png")));
    // The layer is saved directly, because the document's own saveState would already refuse the
    // existing layer_0 folder and never reach the image write.
    EXPECT_FALSE(small.layers[0]->saveState(QDir(target.filePath("layer_0")), nullptr));
    // layer.xml has to come after the images. A folder lacking it is refused on reading, so a
    // half-written layer cannot pass for a whole one.
    EXPECT_FALSE(QFile::exists(target.filePath("layer_0/layer.xml")));
}

} // namespace
