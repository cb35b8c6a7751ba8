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

class LayerState : public ::testing::Test {
protected:
    void SetUp() override
    {
        statetest::ensureApp();
        doc = std::make_unique<KanvoxDoc>(&window);
        statetest::fillRichDocument(*doc);
        folder = QDir(QString::fromStdString(tmp.path()));
    }

    QStringList files(const QString &sub) const
    {
        return QDir(folder.filePath(sub)).entryList(QDir::Files, QDir::Name);
    }

    FakeWindow window;
    std::unique_ptr<KanvoxDoc> doc;
    testsupport::TempDir tmp;
    QDir folder;
};

TEST_F(LayerState, DocumentReadsBackEqualLayerByLayer)
{
    for (bool useWorker : {false, true}) {
        SCOPED_TRACE(useWorker ? "worker" : "at once");
        const QString sub = useWorker ? QStringLiteral("w") : QStringLiteral("n");
        ASSERT_TRUE(folder.mkdir(sub));
        const QDir state(folder.filePath(sub));
        WorkerThread worker;
        ASSERT_TRUE(doc->saveState(state, useWorker ? &worker : nullptr));
        ASSERT_TRUE(WorkerThread::quitAndWait(&worker, ULONG_MAX));

        EXPECT_EQ(state.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                  QStringList({"layer_0", "layer_1", "layer_2"}));
        const QString spans = QStringLiteral("drawingCanvas-KanvoxSpansImageSet.asis.gz");
        EXPECT_EQ(files(sub + "/layer_0"), QStringList({spans, "drawingCanvas.png", "imageAndOrigBuf.png", "layer.xml"}));
        EXPECT_EQ(files(sub + "/layer_1"), QStringList({spans, "drawingCanvas.png", "imageAndOrigBuf.png", "layer.xml",
                                                        "mask.png", "saveMask.png"}));
        EXPECT_EQ(files(sub + "/layer_2"),
                  QStringList({spans, "drawingCanvas.png", "imageBuf.png", "layer.xml", "origBuf.png"}));

        FakeWindow otherWindow;
        KanvoxDoc restored(&otherWindow);
        restored.newDoc(3, 3, 24, 0, 0);
        ASSERT_TRUE(restored.loadState(state));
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
    auto name = [&](Layer *l) { return std::to_string(restored.indexOfLayer(l)); };
    QObject::connect(&restored, &KanvoxDoc::beforeFreeLayers, [&] { log.push_back("free"); });
    QObject::connect(&restored, &KanvoxDoc::newLayerSig, [&](Layer *l) { log.push_back("new " + name(l)); });
    QObject::connect(&restored, &KanvoxDoc::layerChanged, [&](Layer *l) { log.push_back("changed " + name(l)); });
    QObject::connect(&restored, &KanvoxDoc::newDocSig, [&] { log.push_back("newDoc"); });
    QObject::connect(&restored, &KanvoxDoc::tileConfigOfLayerChangedOutsideDialog,
                     [&](Layer *l) { log.push_back("tiles " + name(l)); });
    ASSERT_TRUE(restored.loadState(folder));
    EXPECT_EQ(log, std::vector<std::string>({"free", "new 0", "changed 0", "new 1", "changed 1", "new 2", "changed 2",
                                             "newDoc", "changed 0", "tiles 0"}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(LayerState, WritingNeedsFreshLayerFolders)
{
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
    auto remove = [](const char *file) {
        return [file](const QDir &d) { QFile::remove(d.filePath(QString::fromLatin1(file))); };
    };
    auto overwrite = [](const char *file, const char *text) {
        return [file, text](const QDir &d) {
            QFile f(d.filePath(QString::fromLatin1(file)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        };
    };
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
    ASSERT_TRUE(source.createBlankLayer(3, 2, 8, 0xff00ff00, 2));
    source.mainLayer->fgNum = -1;
    source.mainLayer->bgNum = -1;
    source.layers[1]->fgNum = 1;
    source.layers[1]->bgNum = 0;
    ASSERT_TRUE(source.saveState(folder, nullptr));

    KanvoxDoc restored(&window);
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
    for (int i = 0; i < 25; ++i) {
        QDir d(many.filePath(QStringLiteral("x%1").arg(i)));
        ASSERT_TRUE(many.mkdir(d.dirName()));
        ASSERT_TRUE(one.saveState(d, nullptr));
        ASSERT_TRUE(many.rename(d.dirName() + "/layer_0", QStringLiteral("layer_%1").arg(i)));
    }
    ASSERT_TRUE(restored.loadState(many));
    EXPECT_EQ(restored.count, 20);
}

TEST_F(LayerState, MsbFirstMaskIsReadLsbFirst)
{
    ASSERT_TRUE(doc->saveState(folder, nullptr));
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
    EXPECT_FALSE(small.layers[0]->saveState(QDir(target.filePath("layer_0")), nullptr));
    EXPECT_FALSE(QFile::exists(target.filePath("layer_0/layer.xml")));
}

} // namespace
