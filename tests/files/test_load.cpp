// Identifying and loading images, and the conversions after a load.
#include "files/ImageFiles.h"
#include "files/KanvoxImageIO.h"
#include "images.h"
#include "load_harness.h"
#include "testsupport.h"

#include "kload.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPixmap>

#include <cstdio>
#include <functional>

namespace {

// Loader number that reads rgb8.png in LoadersBelowTheStartAreNeverTried; it has to follow the
// loader table if the order there changes.
const int kPng = 2;

// Appends v lowest byte first, as BMP headers need it: 54 becomes 54, 0, 0, 0.
void put32(fixtures::Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A bottom-up 24-bit BMP with w x h grey pixels of value x + y.
fixtures::Bytes bmp24(int w, int h, int ppmX, int ppmY, bool withRows = true)
{
    // BMP rows are filled up to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored as
    // 16.
    const int padded = (3 * w + 3) & ~3;
    fixtures::Bytes b = {'B', 'M'};
    // The 14-byte file header and the 40-byte info header make 54 bytes. Without rows the product
    // is not computed, which matters for the huge image below, where padded * h would overflow an
    // int.
    put32(b, uint32_t(54 + (withRows ? padded * h : 0)));
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, uint32_t(w));
    // A positive height marks the rows as stored bottom up.
    put32(b, uint32_t(h));
    // One plane and 24 bits per pixel, each a two-byte number.
    b.push_back(1), b.push_back(0), b.push_back(24), b.push_back(0);
    put32(b, 0);
    put32(b, 0);
    // Resolutions are in pixels per metre; 11811 is 300 dpi.
    put32(b, uint32_t(ppmX));
    put32(b, uint32_t(ppmY));
    put32(b, 0);
    put32(b, 0);
    if (withRows)
        for (int y = h - 1; y >= 0; y--) {
            // The three bytes of a pixel are equal, so the blue, green, red order of the file does
            // not matter here.
            for (int x = 0; x < w; x++)
                for (int k = 0; k < 3; k++)
                    b.push_back(uint8_t(x + y));
            b.resize(b.size() + size_t(padded - 3 * w), 0);
        }
    return b;
}

// The colour of index i in a 256-colour table.
QRgb manyColour(int i)
{
    // Red alone tells the 256 indices apart, so comparing colours is enough to notice a wrong
    // index.
    return qRgb(i, 255 - i, i / 2);
}

// 4 x 2, rows of index 3 and 9 of a 256-colour table.
KanvoxImage twoOfMany()
{
    KanvoxImage source;
    source.create(4, 2, 8);
    QRgb table[256];
    for (int i = 0; i < 256; i++)
        table[i] = manyColour(i);
    source.setColorTable(table, 256);
    // Two entries in use leave 254 for compacting to drop, and the indices 3 and 9 show whether
    // the numbering was kept.
    for (int x = 0; x < 4; x++) {
        source.scanLine(0)[x] = 3;
        source.scanLine(1)[x] = 9;
    }
    return source;
}

// Every fixture that its loader reads whole opens with the same colours.
TEST(ImageLoad, EveryLoaderFixtureOpensAsImage)
{
    int checked = 0;
    for (const fixtures::Fixture &f : fixtures::all()) {
        if (f.loader == 0)
            continue;
        SCOPED_TRACE(f.name);
        const std::string path = fixturePath(f.name);
        // loadPath runs the fixture's own loader, and its result is the reference for
        // loadImageFile below. A fixture it cannot read to the end is skipped.
        const Load direct = loadPath(f.loader, path);
        if (direct.status != 0 || direct.bandStatus != 0)
            continue;
        KanvoxImage image;
        ASSERT_TRUE(loadImageFile(image, QString::fromStdString(path), false));
        // RGB and RGBA keep their own types; any other loader type has to arrive as a colour map.
        const uint8_t want = direct.type == KLOAD_TYPE_RGB ? TRUE_COL : direct.type == KLOAD_TYPE_RGBA ? RGBA : CMAP;
        EXPECT_EQ(image.type(), want);
        ASSERT_EQ(image.width(), direct.width);
        ASSERT_EQ(image.height(), direct.height);
        EXPECT_EQ(image.name(), QString::fromStdString(path));
        for (int y = 0; y < direct.height; y++)
            for (int x = 0; x < direct.width; x++) {
                unsigned char p[4];
                // image counts rows from the top, so a loader that delivers bottom up is read
                // mirrored: with 3 rows, y 0 is its row 2.
                direct.rgba(x, direct.bottomUp ? direct.height - 1 - y : y, p);
                const QRgb c = image.pixel(x, y);
                // Without an alpha channel the image has to report opaque pixels, whatever the
                // fourth byte holds.
                const QRgb expected = qRgba(p[0], p[1], p[2], want == RGBA ? p[3] : 255);
                ASSERT_EQ(c, expected) << x << "," << y;
            }
        checked++;
    }
    // Skipped fixtures do not fail the test, so this floor catches a run in which too many of them
    // dropped out.
    EXPECT_GT(checked, 30);
}

TEST(ImageLoad, RefusedFilesLeaveTheImageAlone)
{
    testsupport::TempDir dir;
    const std::string seven = dir.file("seven.png");
    // Seven of the eight bytes of the PNG signature.
    testsupport::writeFile(seven, fixtures::Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a});
    // The two BMPs are bare headers that claim 262140 x 1 and 262139 x 262139 pixels, so the test
    // writes no large files.
    const std::string wide = dir.file("wide.bmp");
    testsupport::writeFile(wide, bmp24(262140, 1, 0, 0, false));
    const std::string huge = dir.file("huge.bmp");
    testsupport::writeFile(huge, bmp24(262139, 262139, 0, 0, false));
    KanvoxImageIO io;
    int w = -1, h = -1;
    uint8_t index = 0, first = 0;
    EXPECT_STREQ(io.identifyImageFile(seven.c_str(), &w, &h, &index, &first), "");
    EXPECT_STREQ(io.identifyImage(dir.path().c_str(), &w, &h, &index, &first), "");

    const std::string cases[] = {seven, wide, huge, dir.file("missing.png"), dir.path()};
    for (const std::string &path : cases) {
        SCOPED_TRACE(path);
        // The image starts with pixels and a name of its own, so a refused load that cleared or
        // half filled it would show in the comparison.
        KanvoxImage image = makeImage(Kind::Rgb);
        image.setName("design.png");
        const KanvoxImage before = image.clone();
        EXPECT_FALSE(loadImageFile(image, QString::fromStdString(path), false));
        EXPECT_TRUE(image == before);
        EXPECT_EQ(image.name(), QString("design.png"));
    }
}

TEST(ImageLoad, ResolutionsAndMultipliersAfterLoad)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("half.bmp");
    testsupport::writeFile(path, bmp24(5, 3, 0, 11811, true));
    KanvoxImageIO io;
    ASSERT_TRUE(io.loadImage(path.c_str(), false));
    const KanvoxImage image = io.currentImage();
    // The file gives no horizontal resolution, and its 300 dpi for the vertical one is not used
    // alone: both become 100000, which is 100 dpi in thousandths.
    EXPECT_EQ(image.xResolution(), 100000);
    EXPECT_EQ(image.yResolution(), 100000);
    EXPECT_GE(image.xMultiplier(), 1);
    EXPECT_GE(image.yMultiplier(), 1);
    // Bottom-up rows come out top row first.
    EXPECT_EQ(image.pixel(4, 0), qRgb(4, 4, 4));
    // Pixels hold x + y, so an upside-down image would give 6 at (4, 0) and 0 here.
    EXPECT_EQ(image.pixel(0, 2), qRgb(2, 2, 2));
}

TEST(ImageLoad, BilevelBecomesTwoColours)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("ink.pbm");
    // A set bit is black in PBM. Ten pixels take one byte and two bits of the next: the first row
    // is all black, the second has black at x 1 alone.
    fixtures::Bytes b = {'P', '4', '\n', '1', '0', ' ', '2', '\n', 0xFF, 0xC0, 0x40, 0x00};
    testsupport::writeFile(path, b);
    KanvoxImage image;
    ASSERT_TRUE(loadImageFile(image, QString::fromStdString(path), false));
    ASSERT_EQ(image.type(), CMAP);
    ASSERT_EQ(image.numColors(), 2);
    // Black comes first in the table, so a set bit of the file turns into index 0 and a clear one
    // into index 1.
    EXPECT_EQ(image.color(0), 0xFF000000u);
    EXPECT_EQ(image.color(1), 0xFFFFFFFFu);
    for (int x = 0; x < 10; x++) {
        EXPECT_EQ(image.scanLine(0)[x], 0) << x;
        EXPECT_EQ(image.scanLine(1)[x], x == 1 ? 0 : 1) << x;
    }
}

TEST(ImageLoad, ColourMapCompactedUnlessKept)
{
    testsupport::TempDir dir;
    const KanvoxImage source = twoOfMany();
    const std::string path = dir.file("two-used.png");
    KanvoxImageIO io;
    ASSERT_TRUE(io.saveImage(path.c_str(), source));

    ASSERT_TRUE(io.loadImage(path.c_str(), false));
    KanvoxImage compact = io.currentImage();
    // The used entries move up in their old order: 3 becomes 0 and 9 becomes 1.
    EXPECT_EQ(compact.numColors(), 2);
    EXPECT_EQ(compact.scanLine(0)[0], 0);
    EXPECT_EQ(compact.scanLine(1)[0], 1);
    EXPECT_EQ(compact.color(1), manyColour(9));

    // With true as second argument the unused entries stay, and so do the indices of the file.
    ASSERT_TRUE(io.loadImage(path.c_str(), true));
    KanvoxImage kept = io.currentImage();
    EXPECT_EQ(kept.numColors(), 256);
    EXPECT_EQ(kept.scanLine(0)[0], 3);
    EXPECT_EQ(kept.scanLine(1)[0], 9);
    EXPECT_EQ(kept.color(200), manyColour(200));
}

TEST(ImageLoad, LoadersBelowTheStartAreNeverTried)
{
    const std::string path = fixturePath("rgb8.png");
    KanvoxImageIO io;
    // index is passed by pointer and names the first loader to try, so it is set again before each
    // later call that needs a known start.
    uint8_t index = kPng;
    EXPECT_EQ(io.loadWithLoaders(path.c_str(), TRUE_COL, &index, false), 0);
    EXPECT_EQ(index, kPng);
    // Starting one past the PNG loader, the search must not turn back to it, and no later loader
    // reads the file.
    index = kPng + 1;
    EXPECT_NE(io.loadWithLoaders(path.c_str(), TRUE_COL, &index, false), 0);
    index = kPng;
    EXPECT_EQ(io.loadWithLoaders((path + ".gone").c_str(), TRUE_COL, &index, false), KLOAD_CANNOT_OPEN);
}

TEST(ImageLoad, TwoColourWeaveImage)
{
    // Table colours and the index each should get, 1 for black and 0 for white. In the last case a
    // threshold of one half would make all three black; with the mean, 104 for 0x60 and 0x70, 0x65
    // (101) is black and 0x70 (112) is white.
    struct Case {
        QRgb c0, c1, c2;
        uint8_t m0, m1, m2;
    } cases[] = {
        {0xFF000000, 0xFFFFFFFF, 0xFF404040, 1, 0, 1}, // black/white: threshold 0.5
        {0xFFFFFFFF, 0xFF000000, 0xFFC0C0C0, 0, 1, 0},
        {0xFF606060, 0xFF707070, 0xFF656565, 1, 0, 1}, // both dark: their mean
    };
    for (const Case &c : cases) {
        KanvoxImage src;
        src.create(3, 1, 8);
        const QRgb t[3] = {c.c0, c.c1, c.c2};
        src.setColorTable(t, 3);
        for (int x = 0; x < 3; x++)
            src.scanLine(0)[x] = uint8_t(x);
        const KanvoxImage two = toTwoColours(src);
        ASSERT_EQ(two.numColors(), 2);
        EXPECT_EQ(two.color(0), 0xFFFFFFFFu);
        EXPECT_EQ(two.color(1), 0xFF000000u);
        EXPECT_EQ(two.scanLine(0)[0], c.m0);
        EXPECT_EQ(two.scanLine(0)[1], c.m1);
        EXPECT_EQ(two.scanLine(0)[2], c.m2);

        // A 0 in the mask forces white, which shows in the first and last case, where pixel 0 is
        // black without it. The mask may be wider than the image.
        QImage mask(8, 1, QImage::Format_MonoLSB);
        mask.fill(1);
        mask.setPixel(0, 0, 0);
        EXPECT_EQ(toTwoColours(src, &mask).scanLine(0)[0], 0);
        // This mask is narrower than the 3 pixels of the image and is ignored; if it were used,
        // its zeros would turn pixel 0 white.
        QImage small(2, 1, QImage::Format_MonoLSB);
        small.fill(0);
        EXPECT_EQ(toTwoColours(src, &small).scanLine(0)[0], c.m0);
    }
    // An RGB image has no colour table to reduce, and the result is null.
    EXPECT_TRUE(toTwoColours(makeImage(Kind::Rgb)).isNull());
}

TEST(ImageLoad, FromPixmap)
{
    QImage q(3, 2, QImage::Format_RGB32);
    q.fill(qRgb(10, 20, 30));
    q.setPixel(2, 1, qRgb(200, 100, 0));
    const QPixmap pixmap = QPixmap::fromImage(q);
    const std::string path = fixturePath("rgb8.png");
    KanvoxImage image;
    // The pixels come from the pixmap, yet the name has to lead to a file: the same pixmap under a
    // missing path fails below.
    ASSERT_TRUE(loadImageFromPixmap(image, pixmap, QString::fromStdString(path)));
    EXPECT_EQ(image.type(), TRUE_COL);
    EXPECT_EQ(image.pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(image.pixel(2, 1), qRgb(200, 100, 0));
    EXPECT_EQ(image.name(), QString::fromStdString(path));
    KanvoxImage other;
    EXPECT_FALSE(loadImageFromPixmap(other, pixmap, "/nonexistent/x.png"));
    EXPECT_TRUE(other.isNull());
}

// The loader gives its picture away: once the caller's image is replaced (a
// turn, an undo), no copy of a large design stays behind in the loader.
TEST(ImageLoad, TheLoadedPictureIsTheCallersAlone)
{
    KanvoxImage image;
    ASSERT_TRUE(loadImageFile(image, QString::fromStdString(fixturePath("rgb8.png")), false));
    ASSERT_FALSE(image.isNull());
    // A count of 1 means that image holds the one reference to its data.
    EXPECT_EQ(image.data()->refCount, 1);
    QImage q(3, 2, QImage::Format_RGB32);
    q.fill(qRgb(10, 20, 30));
    KanvoxImage fromPixmap;
    ASSERT_TRUE(loadImageFromPixmap(fromPixmap, QPixmap::fromImage(q), QString::fromStdString(fixturePath("rgb8.png"))));
    EXPECT_EQ(fromPixmap.data()->refCount, 1);
}

} // namespace

namespace {

// A failed ASSERT leaves this helper but not the test that called it. The colour counts are
// compared before the loop because it reads b with the count of a.
void expectSameImage(const KanvoxImage &a, const KanvoxImage &b)
{
    ASSERT_EQ(a.type(), b.type());
    ASSERT_EQ(a.numColors(), b.numColors());
    EXPECT_EQ(firstDifference(a, b, true), "");
    for (int i = 0; i < a.numColors(); i++)
        EXPECT_EQ(a.color(i), b.color(i)) << i;
    EXPECT_EQ(a.xResolution(), b.xResolution());
    EXPECT_EQ(a.name(), b.name());
}

} // namespace

// A load started ahead is taken by the load of that name it is handed to:
// the same image a load gives, with a separate copy of its pixels; a load it
// is not handed to, and the next load of the name, read the file again.
TEST(LoadAhead, TakenOnceWithASeparateCopy)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("ahead.png"));
    KanvoxImageIO io;
    ASSERT_TRUE(io.saveImage(QFile::encodeName(path).constData(), twoOfMany()));
    // The two ordinary loads that follow are not handed this one and must not use it up.
    ImagePreload ahead(path);
    KanvoxImage plain;
    ASSERT_TRUE(loadImageFile(plain, path, false));
    const LoadedImage other = readImageFile(path, false, nullptr);
    ASSERT_TRUE(other.loaded);
    // original is filled when a load is taken from ahead, so a null one shows that the file itself
    // was read.
    EXPECT_TRUE(other.original.isNull());

    const LoadedImage got = readImageFile(path, false, nullptr, &ahead);
    ASSERT_TRUE(got.loaded);
    EXPECT_EQ(got.status, KLOAD_OK);
    const KanvoxImage &image = got.image, &original = got.original;
    expectSameImage(image, plain);
    ASSERT_FALSE(original.isNull());
    // Both the data records and the pixel buffers have to differ, or a change to image would reach
    // original as well.
    EXPECT_NE(original.data(), image.data());
    EXPECT_NE(original.bits(), image.bits());
    expectSameImage(original, plain);

    // The call before used ahead up, so handing it over again falls back on the file.
    const LoadedImage again = readImageFile(path, false, nullptr, &ahead);
    ASSERT_TRUE(again.loaded);
    EXPECT_TRUE(again.original.isNull());
    expectSameImage(again.image, plain);
}

// Whenever what was loaded ahead is not what a load now would give, the
// load reads the file itself.
TEST(LoadAhead, LoadsAsUsualWhenTheAheadLoadDoesNotFit)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("design.png"));
    const QString other = QString::fromStdString(dir.file("other.png"));
    const QString broken = QString::fromStdString(dir.file("broken.png"));
    // The full 8-byte signature and two more bytes: this starts as a PNG but holds no picture.
    testsupport::writeFile(broken.toStdString(), fixtures::Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
    KanvoxImageIO io;
    ASSERT_TRUE(io.saveImage(QFile::encodeName(path).constData(), twoOfMany()));
    ASSERT_TRUE(io.saveImage(QFile::encodeName(other).constData(), makeImage(Kind::Rgb)));

    // Replaced after the load ahead began: a new file under the name.
    KanvoxImage replaced = makeImage(Kind::Mapped16);
    // The picture is written under another name and renamed over path, so path gets a new file and
    // not new content in the old one. A failed ASSERT ends the lambda, not the test.
    const auto replace = [&] {
        const QString fresh = QString::fromStdString(dir.file("fresh.png"));
        ASSERT_TRUE(io.saveImage(QFile::encodeName(fresh).constData(), replaced));
        ASSERT_EQ(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);
    };
    // ahead is the path loaded in advance and loaded the one asked for; between runs once the load
    // ahead exists and before it is handed over.
    const struct {
        const char *name;
        QString ahead, loaded;
        bool keepColorMap;
        std::function<void(std::unique_ptr<ImagePreload> &)> between;
    } cases[] = {
        {"another name", other, path, false, [](std::unique_ptr<ImagePreload> &) {}},
        {"colour map kept", path, path, true, [](std::unique_ptr<ImagePreload> &) {}},
        {"dropped", path, path, false, [](std::unique_ptr<ImagePreload> &ahead) { ahead.reset(); }},
        {"file replaced", path, path, false, [&](std::unique_ptr<ImagePreload> &) { replace(); }},
        {"broken file", broken, broken, false, [](std::unique_ptr<ImagePreload> &) {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The replaced case leaves another picture under path, so it is written afresh before each
        // load ahead starts.
        ASSERT_TRUE(io.saveImage(QFile::encodeName(path).constData(), twoOfMany()));
        auto ahead = std::make_unique<ImagePreload>(c.ahead);
        c.between(ahead);
        // In the dropped case this hands over a null pointer, which has to mean an ordinary load.
        const LoadedImage got = readImageFile(c.loaded, c.keepColorMap, nullptr, ahead.get());
        EXPECT_TRUE(got.original.isNull());
        // image and plain start out equal, so in the broken case, where nothing is loaded, both
        // must still show the old picture and name.
        KanvoxImage image = makeImage(Kind::Rgb);
        image.setName("before.png");
        if (got.loaded)
            image = got.image;
        KanvoxImage plain = makeImage(Kind::Rgb);
        plain.setName("before.png");
        ASSERT_EQ(loadImageFile(plain, c.loaded, c.keepColorMap), got.loaded);
        // Has to come after the loadImageFile above, because it reads the status which that load
        // left behind.
        EXPECT_EQ(imageIOFor(nullptr)->loadStatus(), got.status);
        expectSameImage(image, plain);
    }
}
