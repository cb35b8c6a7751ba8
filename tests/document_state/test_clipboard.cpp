// Layers through the clipboard folder and the system clipboard.
#include "document/KanvoxClipboard.h"
#include "document/KanvoxDoc.h"
#include "files/ImageWriteLock.h"
#include "kprint.h"

#include "StateTestUtil.h"
#include "heap_peak.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>

namespace {

KanvoxImage indexed(int w, int h, std::vector<QRgb> colours)
{
    KanvoxImage img;
    img.create(w, h, 8);
    img.setNumColors(int(colours.size()));
    for (size_t i = 0; i < colours.size(); ++i)
        img.setColor(int(i), colours[i]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint32_t((x + 2 * y) % int(colours.size())));
    return img;
}

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        statetest::ensureApp();
        KanvoxClipboard::init();
        ASSERT_TRUE(KanvoxClipboard::folderOk());
        QFile::remove(KanvoxClipboard::folder() + "image");
        QFile::remove(KanvoxClipboard::folder() + "mask");
        doc = std::make_unique<KanvoxDoc>(&window);
        doc->newDoc(30, 20, 8, qRgb(255, 255, 255), 3);
        QObject::connect(doc.get(), &KanvoxDoc::putUndoStackSig, &context,
                         [this](Layer *l, LayerChangeType t, std::shared_ptr<LayerChangeParams>) {
                             undo.push_back(std::to_string(int(t)) + "@" + std::to_string(doc->indexOfLayer(l)));
                         });
    }

    // A selection layer of the image at (x, y), masked by region when given.
    Layer *addLayer(const KanvoxImage &img, int x, int y, const QRegion &region = QRegion())
    {
        EXPECT_TRUE(doc->createNewLayer(img, nullptr, x, y));
        Layer *l = doc->layers[doc->count - 1];
        if (!region.isEmpty())
            l->setMaskFromRegion(region);
        return l;
    }

    statetest::FakeWindow window;
    std::unique_ptr<KanvoxDoc> doc;
    QObject context;
    std::vector<std::string> undo;
};

TEST_F(Clipboard, FolderIsPrivateAndNamedAfterTheAccount)
{
    const QString folder = KanvoxClipboard::folder();
    EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::DataLocation) + "/"));
    EXPECT_TRUE(folder.endsWith("/"));
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The environment does not move it.
    qputenv("USER", "../../elsewhere");
    KanvoxClipboard::init();
    EXPECT_EQ(KanvoxClipboard::folder(), folder);
    qunsetenv("USER");
    KanvoxClipboard::init();
    EXPECT_EQ(KanvoxClipboard::folder(), folder);
}

TEST_F(Clipboard, SystemImageByLayerKind)
{
    struct Case {
        const char *what;
        KanvoxImage image;
        QRegion mask; // in main-layer coordinates; empty: none
        QImage::Format format;
    };
    const QRegion full(QRect(2, 3, 6, 4));
    QRegion holed = full;
    holed -= QRegion(QRect(3, 4, 2, 2));
    KanvoxImage rgb;
    rgb.create(6, 4, 24);
    rgb.fill(0x102030);
    const Case cases[] = {
        {"indexed", indexed(6, 4, {qRgb(1, 2, 3), qRgb(200, 100, 0), qRgb(9, 9, 9)}), QRegion(),
         QImage::Format_Indexed8},
        {"white and black", indexed(6, 4, {qRgb(255, 255, 255), qRgb(0, 0, 0)}), QRegion(), QImage::Format_Mono},
        {"full mask", indexed(6, 4, {qRgb(1, 2, 3), qRgb(4, 5, 6)}), full, QImage::Format_Indexed8},
        {"partial mask", indexed(6, 4, {qRgb(1, 2, 3), qRgb(4, 5, 6)}), holed, QImage::Format_ARGB32},
        {"rgb", rgb, QRegion(), QImage::Format_RGB888},
    };
    for (const Case &c : cases) {
        Layer *l = addLayer(c.image, 2, 3, c.mask);
        KanvoxClipboard::putToClipboard(l);
        const QImage sys = QGuiApplication::clipboard()->image();
        EXPECT_EQ(sys.size(), QSize(6, 4)) << c.what;
        const QImage direct = KanvoxClipboard::systemImageOf(*l);
        EXPECT_EQ(direct.format(), c.format) << c.what;
        if (c.format == QImage::Format_Indexed8) {
            EXPECT_EQ(direct.colorTable().size(), c.image.numColors()) << c.what;
        }
        if (c.format == QImage::Format_ARGB32) {
            EXPECT_EQ(qAlpha(direct.pixel(1, 1)), 0) << c.what;
            EXPECT_EQ(qAlpha(direct.pixel(0, 0)), 255) << c.what;
            EXPECT_EQ(direct.pixel(0, 0), c.image.color(0) | 0xff000000u) << c.what;
        }
        KanvoxClipboard::finishWrites();
        EXPECT_EQ(QFile::exists(KanvoxClipboard::folder() + "mask"), !c.mask.isEmpty()) << c.what;
        doc->deleteLayer(doc->count - 1);
    }
}

TEST_F(Clipboard, PasteMakesTheSameLayerAndRecordsItAfterwards)
{
    const KanvoxImage img = indexed(7, 5, {qRgb(10, 20, 30), qRgb(40, 50, 60), qRgb(70, 80, 90), qRgb(1, 1, 1)});
    QRegion region(QRect(4, 4, 7, 5));
    region -= QRegion(QRect(5, 5, 2, 1));
    Layer *src = addLayer(img, 4, 4, region);
    KanvoxClipboard::putToClipboard(src);
    const QImage srcMask = src->mask;
    doc->deleteLayer(1);
    undo.clear();

    ASSERT_TRUE(KanvoxClipboard::getFromClipboard(doc.get(), 11, 12));
    ASSERT_EQ(doc->count, 2);
    Layer *l = doc->layers[1];
    EXPECT_EQ(l->pos.topLeft(), QPoint(11, 12));
    ASSERT_EQ(l->imageBuf.numColors(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(l->imageBuf.color(i), img.color(i)) << i;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(l->imageBuf.pixel(x, y), img.pixel(x, y)) << x << "," << y;
    ASSERT_TRUE(l->useMask);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(isSetIn1BitImage(l->mask, x, y), isSetIn1BitImage(srcMask, x, y)) << x << "," << y;
    EXPECT_EQ(undo, std::vector<std::string>({"0@1"})); // the new layer, once it exists

    // With more layers the current one is merged first and the new layer
    // takes its corner.
    doc->setCurrentLayerIndex(1);
    const KanvoxImage pasted = doc->layers[1]->imageBuf.clone();
    undo.clear();
    ASSERT_TRUE(KanvoxClipboard::getFromClipboard(doc.get(), 0, 0));
    EXPECT_EQ(doc->count, 2);
    // The old current layer's visible pixels now stand in the main layer.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            if (isSetIn1BitImage(srcMask, x, y)) {
                ASSERT_EQ(doc->mainLayer->imageBuf.pixel(11 + x, 12 + y), pasted.pixel(x, y)) << x << "," << y;
            }
    EXPECT_EQ(doc->layers[1]->pos.topLeft(), QPoint(11, 12));
    EXPECT_EQ(undo, std::vector<std::string>({"8@1", "0@1"}));

    // The main layer current: nothing to merge, nothing recorded for it.
    doc->setCurrentLayerIndex(0);
    undo.clear();
    ASSERT_TRUE(KanvoxClipboard::getFromClipboard(doc.get(), 3, 3));
    EXPECT_EQ(undo, std::vector<std::string>({"0@2"}));
}

TEST_F(Clipboard, RefusedPasteRecordsNothing)
{
    KanvoxClipboard::putToClipboard(doc->mainLayer);
    while (doc->count < KanvoxDoc::maxLayers)
        addLayer(indexed(2, 2, {qRgb(0, 0, 0), qRgb(9, 9, 9)}), 0, 0);
    doc->setCurrentLayerIndex(0);
    undo.clear();
    EXPECT_FALSE(KanvoxClipboard::getFromClipboard(doc.get(), 1, 1));
    EXPECT_TRUE(undo.empty());
    EXPECT_EQ(doc->count, KanvoxDoc::maxLayers);

    // Nothing in the folder.
    QFile::remove(KanvoxClipboard::folder() + "image");
    KanvoxDoc other(&window);
    other.newDoc(4, 4, 24, 0, 0);
    EXPECT_FALSE(KanvoxClipboard::getFromClipboard(&other, 0, 0));
    EXPECT_EQ(other.count, 1);
    EXPECT_FALSE(KanvoxClipboard::getFromClipboard(nullptr, 0, 0));
}

TEST_F(Clipboard, ForeignImagesAndColourCounts)
{
    // Few colours: indexed; many: stays RGB. Alpha becomes the mask.
    QImage few(8, 6, QImage::Format_ARGB32);
    few.fill(qRgba(200, 0, 0, 255));
    few.setPixel(2, 2, qRgba(0, 0, 0, 0));
    QImage many(20, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            many.setPixel(x, y, qRgb(x * 12, y * 12, (x + y) * 6));
    struct Case {
        const char *what;
        QImage image;
        int type;
        bool mask;
    };
    const Case cases[] = {{"few with alpha", few, CMAP, true}, {"many", many, TRUE_COL, false}};
    for (const Case &c : cases) {
        QGuiApplication::clipboard()->setImage(c.image);
        KanvoxClipboard::setSystemImagePending();
        ASSERT_TRUE(KanvoxClipboard::getFromClipboard(doc.get(), 0, 0)) << c.what;
        EXPECT_FALSE(KanvoxClipboard::systemImageIsPending());
        Layer *l = doc->layers[doc->count - 1];
        EXPECT_EQ(int(l->imageBuf.type()), c.type) << c.what;
        EXPECT_EQ(l->useMask, c.mask) << c.what;
        if (c.mask) {
            EXPECT_FALSE(isSetIn1BitImage(l->mask, 2, 2));
            EXPECT_TRUE(isSetIn1BitImage(l->mask, 3, 2));
        }
    }
}

// A copy leaves the writing of its files to a thread of its own: the
// compression of a whole picture's file takes seconds the window would
// stand still for. Made while this thread holds the image-write lock (a
// print that processes its events), the copy is written once the lock is
// free, with its mask, and a paste reads it back.
TEST_F(Clipboard, TheSystemImageOfAnRgbCopyIsTheCopiedPixels)
{
    // RGB and RGBA copies, unmasked or under a mask that leaves nothing
    // out, give other programs the pixels the copy holds for its file and
    // for a paste: one picture taken, not two. The image is the one made
    // for the layer on its own.
    constexpr int w = 300, h = 200;
    doc->newDoc(w, h, 24, qRgb(255, 255, 255), 0);
    const struct {
        int depth;
        bool fullMask;
    } cases[] = {{24, false}, {32, false}, {24, true}};
    for (const auto &c : cases) {
        KanvoxImage img;
        img.create(w, h, c.depth);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * c.depth / 8; ++x)
                img.scanLine(y)[x] = uint8_t(x * 7 + y * 13);
        Layer *l = addLayer(img, 0, 0, c.fullMask ? QRegion(0, 0, w, h) : QRegion());
        const long long picture = (long long)img.bytesPerLine() * h;
        long long peak = 0;
        // The last case's pixels go first: their frees are no part of it.
        KanvoxClipboard::cleanup();
        KanvoxClipboard::init();
        QGuiApplication::clipboard()->clear();
        {
            // The file's write waits: its buffers are no part of the count.
            ImageWriteGuard printing;
            ASSERT_TRUE(printing.owns());
            heappeak::start();
            KanvoxClipboard::putToClipboard(l);
            peak = heappeak::stop();
        }
        KanvoxClipboard::finishWrites();
        EXPECT_LT(peak, picture * 3 / 2) << c.depth << " " << c.fullMask;
        const QImage sys = QGuiApplication::clipboard()->image();
        EXPECT_EQ(sys, KanvoxClipboard::systemImageOf(*l)) << c.depth << " " << c.fullMask;
        EXPECT_EQ(sys.format(), c.depth == 24 ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
        doc->deleteLayer(doc->count - 1);
    }
}

TEST_F(Clipboard, CopyIsWrittenOffTheCallingThread)
{
    const QString image = KanvoxClipboard::folder() + "image", mask = KanvoxClipboard::folder() + "mask";
    const KanvoxImage copied = indexed(6, 4, {qRgb(1, 2, 3), qRgb(200, 100, 0), qRgb(9, 9, 9)});
    Layer *l = addLayer(copied.clone(), 2, 3, QRegion(QRect(2, 3, 3, 4)));
    {
        ImageWriteGuard printing;
        ASSERT_TRUE(printing.owns());
        KanvoxClipboard::putToClipboard(l);
        KanvoxClipboard::finishWrites(); // does not wait for the lock it holds
        EXPECT_FALSE(QFile::exists(image));
        EXPECT_FALSE(QFile::exists(mask)) << "the mask follows its image";
    }
    KanvoxClipboard::finishWrites();
    EXPECT_TRUE(QFile::exists(image));
    EXPECT_TRUE(QFile::exists(mask));
    ASSERT_TRUE(KanvoxClipboard::getFromClipboard(doc.get(), 0, 0));
    const KanvoxImage &pasted = doc->layers[doc->count - 1]->imageBuf;
    ASSERT_EQ(QSize(pasted.width(), pasted.height()), QSize(6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pasted.rgbPixel(x, y), copied.rgbPixel(x, y)) << x << ", " << y;
}

// A paste in this process after a copy of an RGB or RGBA picture takes the
// copied pixels instead of waiting for the image file and reading it back,
// while the files are still the ones the copy writes; the layer it makes is
// the one the files give, mask and colour reduction included. Files another
// process wrote since, or a foreign image stored, are read.
TEST_F(Clipboard, PasteAfterOwnCopyTakesTheCopiedPixelsAsTheFilesGiveThem)
{
    const QString imagePath = KanvoxClipboard::folder() + "image";
    auto photo = [](int type, bool fewColours, QPoint resolution = QPoint(300, 150)) {
        KanvoxImage img;
        img.create(41, 20, type == RGBA ? 32 : 24); // 820 colours, or 2
        const int bpp = img.depth() / 8;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 41; ++x) {
                uint8_t *p = img.scanLine(y) + x * bpp;
                p[0] = uint8_t(fewColours ? (x & 1) * 200 : x * 6);
                p[1] = uint8_t(fewColours ? 10 : y * 12);
                p[2] = uint8_t(fewColours ? 20 : (x * y * 13) & 255);
                if (bpp == 4)
                    p[3] = uint8_t(x == 3 ? 0 : 40 * y + 5); // a clear pixel keeps its colour
            }
        img.setResolution(resolution.x(), resolution.y());
        img.setMultipliers(4, 0);
        img.setName("photo.png");
        return img;
    };
    QRegion holed(QRect(2, 3, 41, 20));
    holed -= QRegion(QRect(4, 4, 2, 2));
    struct Case {
        const char *what;
        KanvoxImage image;
        QRegion mask;
        int pastedType;
    } cases[] = {
        {"rgb", photo(TRUE_COL, false), QRegion(), TRUE_COL},
        {"rgb without a height resolution", photo(TRUE_COL, false, QPoint(72000, 0)), QRegion(), TRUE_COL},
        {"rgb of a big resolution", photo(TRUE_COL, false, QPoint(INT_MAX, 1)), QRegion(), TRUE_COL},
        {"rgb masked", photo(TRUE_COL, false), holed, TRUE_COL},
        {"rgb of few colours", photo(TRUE_COL, true), QRegion(), CMAP},
        {"rgba", photo(RGBA, false), QRegion(), RGBA},
        {"rgba masked", photo(RGBA, false), holed, RGBA},
    };
    // What a paste made; the next paste merges that layer away.
    struct Pasted {
        KanvoxImage image, orig;
        bool useMask = false;
        QImage mask;
        QRect pos;
    };
    auto paste = [&](int reads, const char *what, const char *when) {
        const int before = KanvoxClipboard::imageFilesReadBack();
        EXPECT_TRUE(KanvoxClipboard::getFromClipboard(doc.get(), 1, 1)) << what << when;
        EXPECT_EQ(KanvoxClipboard::imageFilesReadBack() - before, reads) << what << when;
        const Layer *l = doc->currentLayer();
        return Pasted{l->imageBuf.clone(), l->origBuf.clone(), l->useMask, l->mask.copy(), l->pos};
    };
    auto expectSame = [](const Pasted &a, const Pasted &b, const char *what) {
        EXPECT_TRUE(*a.image.data() == *b.image.data()) << what;
        EXPECT_TRUE(*a.orig.data() == *b.orig.data()) << what;
        EXPECT_EQ(a.useMask, b.useMask) << what;
        EXPECT_EQ(a.mask, b.mask) << what;
        EXPECT_EQ(a.pos, b.pos) << what;
    };
    // A leftover colour table is not in the file.
    const QRgb leftover[2] = {qRgb(1, 2, 3), qRgb(4, 5, 6)};
    cases[0].image.setColorTableUnchecked(leftover, 2);
    const int mulX = getSystemPlibX(), mulY = getSystemPlibY();
    setSystemPlib(3, 1); // this thread's writer settings, not the writing thread's
    for (Case &c : cases) {
        KanvoxClipboard::finishWrites();
        Layer *src = addLayer(c.image, 2, 3, c.mask);
        KanvoxClipboard::putToClipboard(src);
        const Pasted right = paste(0, c.what, ": right after the copy");
        EXPECT_EQ(int(right.image.type()), c.pastedType) << c.what;
        EXPECT_EQ(right.useMask, !c.mask.isEmpty() || c.image.type() == RGBA) << c.what;
        KanvoxClipboard::finishWrites();
        const Pasted later = paste(0, c.what, ": once written");
        expectSame(right, later, c.what);

        // The same bytes written again by someone else: read back.
        QFile f(imagePath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        const struct timespec old[2] = {{1, 0}, {1, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(imagePath).constData(), old, 0), 0);
        const Pasted read = paste(1, c.what, ": after another write");
        expectSame(right, read, c.what);
        while (doc->count > 1)
            doc->deleteLayer(doc->count - 1);
    }

    setSystemPlib(mulX, mulY);

    // A foreign image stored over the copy is what the next paste gives.
    Layer *src = addLayer(photo(TRUE_COL, false), 0, 0);
    KanvoxClipboard::putToClipboard(src);
    QImage foreign(9, 2, QImage::Format_RGB32);
    foreign.fill(qRgb(1, 2, 3));
    QGuiApplication::clipboard()->setImage(foreign);
    KanvoxClipboard::setSystemImagePending();
    EXPECT_EQ(paste(1, "foreign", "").image.width(), 9);
}

TEST_F(Clipboard, CleanupRemovesOnlyOwnContent)
{
    const QString image = KanvoxClipboard::folder() + "image";
    KanvoxClipboard::putToClipboard(doc->mainLayer);
    KanvoxClipboard::finishWrites();
    ASSERT_TRUE(QFile::exists(image));
    KanvoxClipboard::cleanup();
    EXPECT_FALSE(QFile::exists(image));
    EXPECT_FALSE(QDir(KanvoxClipboard::folder()).exists());

    // Another process copied after us: its content stays.
    KanvoxClipboard::init();
    KanvoxClipboard::putToClipboard(doc->mainLayer);
    KanvoxClipboard::finishWrites();
    QFile::remove(image);
    QImage theirs(3, 3, QImage::Format_RGB32);
    theirs.fill(Qt::green);
    ASSERT_TRUE(theirs.save(image, "PNG"));
    KanvoxClipboard::cleanup();
    EXPECT_TRUE(QFile::exists(image));
    KanvoxClipboard::init();
}

TEST(LayerDragData, FormatAndPayload)
{
    statetest::ensureApp();
    LayerDrag drag(nullptr);
    EXPECT_TRUE(drag.hasFormat(QStringLiteral("application/kanvoxLayer")));
    EXPECT_FALSE(drag.hasFormat(QStringLiteral("application/KanvoxLayer")));
    EXPECT_EQ(drag.formats(), QStringList(QStringLiteral("application/kanvoxLayer")));
    drag.image = indexed(3, 2, {qRgb(1, 2, 3), qRgb(4, 5, 6)});
    drag.updateData();
    const int bpl = drag.image.bytesPerLine();
    ASSERT_EQ(drag.payload.size(), 1 + 16 + 3072 + bpl * 2);
    EXPECT_EQ(drag.payload.at(0), 0);
    EXPECT_EQ(drag.payload.mid(1, 16), QByteArray::fromHex("00000003000000020000000800000002"));
    QImage m(3, 2, QImage::Format_MonoLSB);
    m.fill(1);
    drag.setMask(m);
    EXPECT_TRUE(drag.hasMask);
    EXPECT_EQ(drag.payload.at(0), 1);
    EXPECT_GT(drag.payload.size(), 1 + 16 + 3072 + bpl * 2);
}

} // namespace
