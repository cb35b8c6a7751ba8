/*
 * Checks the rectangle copy and blend functions, the single pixel writers, and copying, rolling
 * and resizing an image. Small cases state their expected pixels outright, covering clipping,
 * masks, protected and transparent indices, colour tables that differ or overflow, and the alpha
 * modes. Larger ones compare with a plain rule evaluated per pixel or row, or with a stored
 * digest. In bitBlt calls the second argument marks the destination's transparent indices, while
 * the flags after the protected ones mark the source's. Tests that set a thread count or install a
 * message handler put it back at their end.
 */
#include "image_digest.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstring>

#include <string>
#include <vector>

#include "helpers.h"
#include "image/BitBlt.h"
#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"
#include "image/RowBands.h"

using namespace imgtest;

namespace {

// Filled by collect while it is the installed Qt message handler. It is shared by all cases of a
// test, so it has to be cleared before each of them.
std::vector<std::string> messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    messages.push_back(text.toStdString());
}

// A grey ramp: pixel (x, y) has index y * w + x.
KanvoxImage ramp(int w, int h)
{
    // The index has to fit in a byte, so w * h may be at most 256; the largest ramp used here has
    // 20 pixels.
    KanvoxImage img;
    EXPECT_TRUE(img.create(w, h, 8));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint32_t(y * w + x));
    for (int i = 0; i < 256; ++i)
        img.data()->colorTable[i] = qRgb(i, i, i);
    // The entries above are written straight into the record, so the count has to be set by hand.
    img.data()->numColors = 256;
    return img;
}

KanvoxImage zeros(int w, int h, int depth)
{
    KanvoxImage img;
    EXPECT_TRUE(img.create(w, h, depth));
    // Clears the pixels itself, so the tests do not depend on what create leaves in them.
    std::memset(img.bits(), 0, size_t(img.data()->byteCount()));
    return img;
}

}  // namespace

TEST(BitBlt, Clipping)
{
    struct Case {
        int dx, dy, sx, sy, w, h;
        // Found below as the place where index 0 turns up. Row 0 of the ramp holds 0 only in
        // source column 0, so -1 also covers a copy that starts further right.
        int firstDst;  // destination column of source column 0 (row 0), -1 none
        int copied;    // pixels written on row 0
    } cases[] = {
        {5, 0, -3, 0, 6, 1, 8, 3},   // negative sx moves the destination
        {-2, 0, 0, 0, 6, 1, -1, 4},  // negative dx moves the source
        {0, 0, 0, 0, -1, -1, 0, 10}, // whole source, cut to the destination
        {12, 0, 0, 0, -1, -1, -1, 0},
        {0, 0, 20, 0, -1, -1, -1, 0},
        {0, 5, 0, 0, -1, -1, -1, 0},
        {0, 0, 0, 0, 0, 1, -1, 0},
    };
    for (const Case& c : cases) {
        KanvoxImage src = ramp(10, 2);
        // Index 255 marks untouched pixels. The ramp stops at 19, so no copied pixel can be taken
        // for the mark, and this gives the mark a colour that no grey entry has.
        src.data()->colorTable[255] = qRgb(1, 2, 3);
        KanvoxImage dst = zeros(12, 2, 8);
        // With equal tables bitBlt copies indices as they are, so a value read back from row 0 is
        // the source column it came from.
        dst.setColorTable(src.colorTable(), 256);
        // Marks untouched pixels with 255.
        dst.fill(255);
        // In the first case sx = -3 cuts three columns off the left: the copy becomes 3 wide and
        // starts at column 5 + 3 = 8. In the second dx = -2 leaves source columns 2 to 5 for
        // destination columns 0 to 3. A width of -1 means the whole source, whereas a width of 0
        // copies nothing.
        bitBlt(&dst, nullptr, c.dx, c.dy, &src, c.sx, c.sy, c.w, c.h);
        int copied = 0, first = -1;
        for (int x = 0; x < 12; ++x) {
            const int v = dst.scanLine(0)[x];
            if (v != 255)
                ++copied;
            if (v == 0)
                first = x;
        }
        EXPECT_EQ(copied, c.copied) << c.dx << "," << c.sx;
        EXPECT_EQ(first, c.firstDst) << c.dx << "," << c.sx;
    }
    // The -2 case starts at source column 2.
    KanvoxImage src = ramp(10, 1);
    KanvoxImage dst = zeros(10, 1, 8);
    dst.setColorTable(src.colorTable(), 256);
    bitBlt(&dst, nullptr, -2, 0, &src, 0, 0, 6, 1);
    EXPECT_EQ(dst.scanLine(0)[0], 2);
    EXPECT_EQ(dst.scanLine(0)[3], 5);
}

TEST(BitBlt, MissingImagesAreReported)
{
    KanvoxImage good = zeros(2, 2, 24);
    // A handle on which create was never called is the null image of the last two cases.
    KanvoxImage null;
    struct Case {
        KanvoxImage* dst;
        const KanvoxImage* src;
        const char* text;
    } cases[] = {{nullptr, &good, "dst is nullptr."},
                 {&good, nullptr, "src is nullptr."},
                 {&null, &good, "dst is Null Image."},
                 {&good, &null, "src is Null Image."}};
    // The handler in force is kept so that it can be put back after the loop.
    QtMessageHandler old = qInstallMessageHandler(collect);
    for (const Case& c : cases) {
        messages.clear();
        bitBlt(c.dst, nullptr, 0, 0, c.src);
        blendRect(c.dst, nullptr, 0, 0, c.src, 0, 0, -1, -1, false, QImage(), nullptr, nullptr, -1, 1);
        // Each call reports exactly once, and the texts arrive in the order of the calls, bitBlt
        // first.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], std::string("bitBlt: ") + c.text);
        EXPECT_EQ(messages[1], std::string("blendRect: ") + c.text);
    }
    qInstallMessageHandler(old);
}

TEST(BitBlt, IndexedColourTables)
{
    // Equal tables: indices copied as they are.
    KanvoxImage src = indexed(2, 1, {1, 0}, {0xFF111111u, 0xFF222222u});
    KanvoxImage dst = indexed(2, 1, {0, 0}, {0xFF111111u, 0xFF222222u});
    bitBlt(&dst, nullptr, 0, 0, &src);
    EXPECT_EQ(indices(dst), (std::vector<int>{1, 0}));

    // Different tables: new colours appended, pixels mapped.
    KanvoxImage other = indexed(3, 1, {0, 1, 2}, {0xFF222222u, 0xFF333333u, 0xFF111111u});
    // Only two pixels are copied. Source index 0 is 0xFF222222, which the destination has at 1,
    // and index 1 is 0xFF333333, which is new and becomes entry 2. The third source colour is not
    // needed.
    bitBlt(&dst, nullptr, 0, 0, &other, 0, 0, 2, 1);
    EXPECT_EQ(dst.numColors(), 3);
    EXPECT_EQ(dst.color(2), 0xFF333333u);
    EXPECT_EQ(indices(dst), (std::vector<int>{1, 2}));

    // keepIndices ignores the tables.
    KanvoxImage keep = indexed(2, 1, {0, 0}, {0xFF999999u});
    // The table keeps its single colour although indices 1 and 2 now point past it; the caller of
    // keepIndices has to supply a fitting table.
    bitBlt(&keep, nullptr, 0, 0, &other, 1, 0, 2, 1, true);
    EXPECT_EQ(keep.numColors(), 1);
    EXPECT_EQ(indices(keep), (std::vector<int>{1, 2}));
}

TEST(BitBlt, ProtectedAndTransparentIndices)
{
    const QRgb t[4] = {0xFF000000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
    KanvoxImage src = indexed(4, 1, {1, 2, 3, 1}, {t[0], t[1], t[2], t[3]});
    KanvoxImage dst = indexed(4, 1, {0, 0, 3, 0}, {t[0], t[1], t[2], t[3]});
    // One flag per index, 256 in each. The protected flags are looked up with the destination's
    // index and the transparent ones, as passed here, with the source's.
    uint8_t prot[256] = {}, trans[256] = {};
    prot[3] = 1;
    trans[2] = 1;
    bitBlt(&dst, nullptr, 0, 0, &src, 0, 0, -1, -1, false, false, QImage(), prot, trans);
    // Pixel 1 keeps its 0 because its source index, 2, is flagged transparent.
    EXPECT_EQ(indices(dst), (std::vector<int>{1, 0, 3, 1}));

    // A transparent source index is not copied into true colour either.
    KanvoxImage rgbDst = rgb(4, 1, 24, {0, 0, 0, 0});
    bitBlt(&rgbDst, nullptr, 0, 0, &src, 0, 0, -1, -1, false, false, QImage(), nullptr, trans);
    // Pixel 1 keeps the 0 it was made with, which reads back as 0xFF000000 because depth 24 has no
    // alpha of its own.
    EXPECT_EQ(colours(rgbDst), (std::vector<QRgb>{t[1], 0xFF000000u, t[3], t[1]}));
}

TEST(BitBlt, MaskIsInSourceCoordinates)
{
    KanvoxImage src = rgb(4, 1, 24, {0xFF010101u, 0xFF020202u, 0xFF030303u, 0xFF040404u});
    KanvoxImage dst = rgb(4, 1, 24, {0, 0, 0, 0});
    QImage mask = newMonoMask(4, 1);
    mask.fill(0);
    mask.setPixel(1, 0, 1);
    mask.setPixel(3, 0, 1);
    // Source columns 1 to 3 go to destination columns 0 to 2, and mask bits 1 and 3 let through
    // the first and the last. Read in destination coordinates, the same mask would have written
    // column 1 alone.
    bitBlt(&dst, nullptr, 0, 0, &src, 1, 0, 3, 1, false, true, mask);
    EXPECT_EQ(colours(dst), (std::vector<QRgb>{0xFF020202u, 0xFF000000u, 0xFF040404u, 0xFF000000u}));
}

TEST(BitBlt, ProtectedPixelsSurviveATableOverflow)
{
    // 100 colours in the destination, 200 others in the source.
    KanvoxImage dst = zeros(20, 12, 8);
    for (int i = 0; i < 100; ++i)
        dst.data()->colorTable[i] = qRgb(i, 0, 0);
    // 100 colours here and 200 new ones make 300, more than a table can hold. As the old entries
    // must all survive, 156 places remain for the 200 colours.
    dst.data()->numColors = 100;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            dst.setPixel(x, y, uint32_t((x + 20 * y) % 100));
    KanvoxImage src = zeros(20, 10, 8);
    for (int i = 0; i < 200; ++i)
        src.data()->colorTable[i] = qRgb(0, i, 255 - i / 2);
    src.data()->numColors = 200;
    // Each of the 200 source pixels has an index of its own, so every source colour is asked for.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            src.setPixel(x, y, uint32_t(x + 20 * y));
    uint8_t prot[256] = {}, trans[256] = {};
    // Every seventh index, from 0 to 98, is protected.
    for (int i = 0; i < 100; i += 7)
        prot[i] = 1;
    trans[50] = 1;
    // Taken before the call, since it changes dst and these are what the protected and untouched
    // pixels are compared with.
    const std::vector<int> oldIdx = indices(dst);
    const std::vector<QRgb> oldCol = colours(dst);
    const QRgb oldTable50 = dst.color(50);
    // Rows 10 and 11 stay untouched.
    bitBlt(&dst, trans, 0, 0, &src, 0, 0, -1, -1, false, false, QImage(), prot, nullptr);
    EXPECT_LE(dst.numColors(), 256);
    EXPECT_EQ(dst.color(50), oldTable50);
    const std::vector<int> idx = indices(dst);
    const std::vector<QRgb> col = colours(dst);
    for (int k = 0; k < 240; ++k) {
        // The source has 10 rows of 20, so from pixel 200 on nothing is written and both index and
        // colour must be as before.
        if (prot[oldIdx[k]] || k >= 200) {
            EXPECT_EQ(idx[k], oldIdx[k]) << k;
            EXPECT_EQ(col[k], oldCol[k]) << k;
        } else {
            EXPECT_LT(idx[k], dst.numColors());
            // New colours may be approximated, but only by a squared distance of 768, which is 16
            // in each of the three channels.
            EXPECT_LE(distance2(col[k], src.pixel(k % 20, k / 20)), 3 * 16 * 16) << k;
        }
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(dst.color(i), qRgb(i, 0, 0)) << i;
}

TEST(BitBlt, OtherDepthIntoIndexed)
{
    KanvoxImage dst = indexed(4, 1, {0, 1, 0, 1}, {0xFF000000u, 0xFFFFFFFFu});
    uint8_t prot[256] = {};
    prot[1] = 1;
    KanvoxImage src = rgb(4, 1, 24, {0xFF112233u, 0xFF445566u, 0xFFFFFFFFu, 0xFF112233u});
    // Pixels 1 and 3 hold the protected index 1 and stay. Pixel 0 brings the new colour 0xFF112233
    // as entry 2, and pixel 2 finds white at entry 1. The colour 0xFF445566 falls only on a
    // protected pixel, so it is never added and the table ends with three colours.
    bitBlt(&dst, nullptr, 0, 0, &src, 0, 0, -1, -1, false, false, QImage(), prot);
    EXPECT_EQ(dst.numColors(), 3);
    EXPECT_EQ(colours(dst), (std::vector<QRgb>{0xFF112233u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(indices(dst), (std::vector<int>{2, 1, 1, 1}));

    // A transparent RGBA pixel takes the destination's transparent index.
    KanvoxImage layer = indexed(2, 1, {0, 0}, {0xFF000000u, 0xFF00FF00u});
    uint8_t trans[256] = {};
    // The transparent entry is the green that the second source pixel also has. That pixel is
    // opaque, so it must get the same colour under another index, or it would turn transparent.
    trans[1] = 1;
    KanvoxImage clear = rgb(2, 1, 32, {0x00000000u, 0xFF00FF00u});
    bitBlt(&layer, trans, 0, 0, &clear, 0, 0, -1, -1, false, false, QImage(), nullptr, nullptr, 1);
    EXPECT_EQ(indices(layer)[0], 1);
    EXPECT_EQ(layer.pixel(1, 0), 0xFF00FF00u);
    EXPECT_NE(indices(layer)[1], 1);
}

TEST(BitBlt, AlphaModes)
{
    struct Case {
        int depth;
        uint32_t dst, src;
        // Mode 0 lays the source over the destination by its alpha, mode 1 copies it whatever its
        // alpha, and the others tried, 2 and 5, leave the destination alone.
        int mode;
        // For mode 0, red at alpha 0x80 over opaque black gives 255 * 128 / 255 = 128, hence
        // 0xFF800000. Over a fully transparent pixel the source comes through unmixed, alpha
        // included. At depth 24 the result reads back as opaque even after copying a source whose
        // alpha is 0.
        uint32_t want;
    } cases[] = {
        {32, 0xFF102030u, 0x00FFFFFFu, 0, 0xFF102030u},  // transparent source
        {32, 0xFF102030u, 0xFF405060u, 0, 0xFF405060u},  // opaque source
        {32, 0x00102030u, 0x00405060u, 0, 0x00102030u},  // nothing onto nothing
        {32, 0x00102030u, 0x80405060u, 0, 0x80405060u},
        {32, 0xFF000000u, 0x80FF0000u, 0, 0xFF800000u},
        {32, 0xFF102030u, 0x00405060u, 1, 0x00405060u},
        {32, 0xFF102030u, 0xFF405060u, 2, 0xFF102030u},
        {24, 0xFF000000u, 0x80FF0000u, 0, 0xFF800000u},
        {24, 0xFF102030u, 0x00405060u, 1, 0xFF405060u},
        {24, 0xFF102030u, 0xFF405060u, 5, 0xFF102030u},
    };
    for (const Case& c : cases) {
        KanvoxImage dst = rgb(1, 1, c.depth, {c.dst});
        KanvoxImage src = rgb(1, 1, 32, {c.src});
        bitBlt(&dst, nullptr, 0, 0, &src, 0, 0, -1, -1, false, false, QImage(), nullptr, nullptr, c.mode);
        EXPECT_EQ(dst.pixel(0, 0), c.want) << std::hex << c.dst << " " << c.src << " " << c.mode;
    }
    // RGBA from true colour is opaque.
    KanvoxImage dst = rgb(1, 1, 32, {0});
    KanvoxImage src = rgb(1, 1, 24, {0xFF0A0B0Cu});
    bitBlt(&dst, nullptr, 0, 0, &src);
    EXPECT_EQ(dst.pixel(0, 0), 0xFF0A0B0Cu);
}

// A roll of an image no other handle holds moves its pixels where they
// are; each type, each direction and the amounts that meet the edges and
// the cycles of the move (amounts sharing a factor with the size, or none)
// give the pixel the plain rule names, and the record stays the one it was.
TEST(BitBlt, RollInPlaceMatchesTheRule)
{
    struct Case {
        // The distance to roll: pixel x takes the one at (x + a) % w, and rows go likewise. With a
        // width of 12 and a roll of 8, column 0 takes 8, 8 takes 4 and 4 takes 0, so the move
        // falls into four cycles of three, while a roll of 1 is one cycle of twelve.
        int depth, w, h, a;
        bool columns;
    };
    const Case cases[] = {
        {8, 12, 5, 0, true},  {8, 12, 5, 1, true},   {8, 12, 5, 8, true},  {8, 12, 5, 12, true},
        {24, 9, 4, 4, true},  {24, 9, 4, 6, true},   {32, 7, 3, 6, true},  {8, 5, 12, 9, false},
        {24, 3, 12, 8, false}, {24, 3, 12, 7, false}, {32, 2, 9, 3, false}, {32, 2, 9, 9, false},
        {24, 3, 1, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << "-bit " << c.w << "x" << c.h << " roll "
                                        << (c.columns ? "columns " : "rows ") << c.a);
        KanvoxImage img;
        ASSERT_TRUE(img.create(c.w, c.h, c.depth));
        const int bpp = c.depth / 8;
        // Each byte depends on column, row and channel, so a pixel moved along the wrong axis or
        // split between its bytes shows up.
        auto value = [&](int x, int y, int k) { return uint8_t(x * 31 + y * 17 + k * 5 + 1); };
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int k = 0; k < bpp; ++k)
                    img.scanLine(y)[x * bpp + k] = value(x, y, k);
        // Taken after filling and just before the roll. No other handle holds the image, so the
        // roll must keep this record.
        const KanvoxImageData *record = img.data();
        if (c.columns)
            img.rollColumns(c.a);
        else
            img.rollRows(c.a);
        EXPECT_EQ(img.data(), record);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int k = 0; k < bpp; ++k) {
                    const int sx = c.columns ? (x + c.a) % c.w : x, sy = c.columns ? y : (y + c.a) % c.h;
                    ASSERT_EQ(img.scanLine(y)[x * bpp + k], value(sx, sy, k)) << x << "," << y;
                }
    }
}

// A large area inside a picture is copied by bands of rows on other threads
// (a wand's selection, a cut): every byte of its rows as in the picture,
// the colour table and name kept, at every depth.
TEST(BitBlt, ALargeAreaInsideIsCopiedByBandsOfRowsElsewhere)
{
    const int W = 1100, H = 1000;
    // Ends at column 1004 and row 995, so it lies wholly inside. The odd offsets keep its rows
    // from starting where the picture's rows do.
    const QRect area(3, 5, 1001, 990);
    rowbands::setThreadCount(4);
    for (const int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        KanvoxImage img = zeros(W, H, depth);
        img.setName(QStringLiteral("p"));
        const int bpp = depth / 8;
        unsigned seed = 5;
        for (int y = 0; y < H; ++y)
            for (int i = 0; i < W * bpp; ++i) {
                // A fixed seed gives the same bytes on every run. The unsigned product wraps by
                // design, and the byte is taken from bit 16 up because the low bits of such a
                // generator repeat after few steps.
                seed = seed * 1103515245u + 12345u;
                img.scanLine(y)[i] = uint8_t(seed >> 16);
            }
        if (depth == 8) {
            // All 256 entries are set, as the pseudo-random bytes may use any index.
            for (int i = 0; i < 256; ++i)
                img.data()->colorTable[i] = qRgb(i, 255 - i, i / 2);
            img.data()->numColors = 256;
        }
        const int64_t elsewhere = rowbands::bandsRunElsewhere();
        const KanvoxImage part = img.copy(area.x(), area.y(), area.width(), area.height());
        EXPECT_GT(rowbands::bandsRunElsewhere(), elsewhere);
        ASSERT_EQ(part.width(), area.width());
        ASSERT_EQ(part.height(), area.height());
        EXPECT_EQ(part.depth(), depth);
        EXPECT_EQ(part.name(), QStringLiteral("p"));
        int wrongRows = 0;
        // Counts the rows that differ. The picture's row is offset by area.x() * bpp bytes, the
        // area's left edge.
        for (int y = 0; y < area.height(); ++y)
            wrongRows += std::memcmp(part.scanLine(y), img.scanLine(area.y() + y) + area.x() * bpp,
                                     size_t(area.width()) * size_t(bpp)) != 0;
        EXPECT_EQ(wrongRows, 0);
        if (depth == 8) {
            EXPECT_EQ(part.numColors(), 256);
            EXPECT_EQ(std::memcmp(part.data()->colorTable, img.data()->colorTable, 256 * sizeof(QRgb)), 0);
        }
    }
    rowbands::setThreadCount(0);
}

// An area reaching out of the picture (a wand's selection over a whole
// repeat of a tile) is copied by bands of rows elsewhere too: inside the
// picture every byte as in it, outside 0, on every side and at every depth.
TEST(BitBlt, AnAreaReachingOutOfThePictureIsCopiedByBandsOfRowsElsewhere)
{
    const int W = 130, H = 90;
    const QRect areas[] = {
        QRect(-7, -5, 150, 100),  // round the whole picture
        QRect(20, 11, 200, 40),   // out on the right
        QRect(-30, 60, 50, 70),   // out on the left and below
        QRect(140, 3, 20, 20),    // beside it
        QRect(5, -40, 60, 30),    // above it
    };
    // Even the two areas with no pixel of the picture in them have to make the counter of bands
    // rise.
    rowbands::setThreadCount(3);
    for (const int depth : {8, 24, 32}) {
        KanvoxImage img = zeros(W, H, depth);
        const int bpp = depth / 8;
        unsigned seed = 9;
        for (int y = 0; y < H; ++y)
            for (int i = 0; i < W * bpp; ++i) {
                seed = seed * 1103515245u + 12345u;
                // The | 1 makes every byte of the picture odd, so none can be taken for the 0
                // expected outside it.
                img.scanLine(y)[i] = uint8_t(seed >> 16 | 1);
            }
        if (depth == 8) {
            for (int i = 0; i < 256; ++i)
                img.data()->colorTable[i] = qRgb(i, 255 - i, i / 2);
            img.data()->numColors = 256;
        }
        for (const QRect& area : areas) {
            SCOPED_TRACE(testing::Message() << depth << "-bit " << area.x() << "," << area.y() << " "
                                            << area.width() << "x" << area.height());
            const int64_t elsewhere = rowbands::bandsRunElsewhere();
            const KanvoxImage part = img.copy(area.x(), area.y(), area.width(), area.height());
            EXPECT_GT(rowbands::bandsRunElsewhere(), elsewhere);
            ASSERT_EQ(part.width(), area.width());
            ASSERT_EQ(part.height(), area.height());
            EXPECT_EQ(part.depth(), depth);
            int wrong = 0;
            for (int y = 0; y < area.height(); ++y)
                for (int x = 0; x < area.width(); ++x) {
                    const int sx = area.x() + x, sy = area.y() + y;
                    // Decides by picture coordinates whether a pixel has a source. For the area at
                    // (-7, -5), pixel (7, 5) is the first that does, and it takes picture pixel
                    // (0, 0).
                    const bool in = sx >= 0 && sy >= 0 && sx < W && sy < H;
                    for (int k = 0; k < bpp; ++k)
                        wrong += part.scanLine(y)[x * bpp + k] != (in ? img.scanLine(sy)[sx * bpp + k] : 0);
                }
            EXPECT_EQ(wrong, 0);
            if (depth == 8)
                EXPECT_EQ(part.numColors(), 256);
        }
    }
    rowbands::setThreadCount(0);
}

TEST(BitBlt, CopyRollAndResize)
{
    KanvoxImage img = ramp(4, 4);
    img.setName(QStringLiteral("r"));
    // Only the lower right quarter overlaps the picture, so it holds the ramp's 0, 1, 4 and 5, and
    // the rest is 0.
    KanvoxImage part = img.copy(-2, -2, 4, 4);
    ASSERT_EQ(part.width(), 4);
    EXPECT_EQ(part.name(), QStringLiteral("r"));
    EXPECT_EQ(part.numColors(), 256);
    EXPECT_EQ(indices(part), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 4, 5}));
    EXPECT_TRUE(img.copy(0, 0, 0, 3).isNull());
    EXPECT_TRUE(KanvoxImage().copy(0, 0, 2, 2).isNull());

    KanvoxImage row = rgb(4, 1, 24, {1, 2, 3, 4});
    // A second handle on the same record. The roll has to leave it with the old pixels, so here,
    // unlike in RollInPlaceMatchesTheRule, row cannot keep the shared record.
    KanvoxImage shared = row;
    row.rollColumns(1);
    EXPECT_EQ(colours(row), (std::vector<QRgb>{0xFF000002u, 0xFF000003u, 0xFF000004u, 0xFF000001u}));
    EXPECT_EQ(shared.pixel(0, 0), 0xFF000001u);
    row.rollColumns(4);
    EXPECT_EQ(row.pixel(0, 0), 0xFF000002u);
    // An amount beyond the width is not reduced to 5 % 4 = 1: the first pixel stays 2, where a
    // further roll by 1 would have brought 3.
    row.rollColumns(5);
    EXPECT_EQ(row.pixel(0, 0), 0xFF000002u);

    KanvoxImage col = ramp(1, 3);
    // Row 0 takes row 2, and rows 1 and 2 take rows 0 and 1, wrapped from 3 and 4.
    col.rollRows(2);
    EXPECT_EQ(indices(col), (std::vector<int>{2, 0, 1}));

    KanvoxImage small = ramp(2, 2);
    small.setResolution(1000, 2000);
    // The old pixels stay at the top left, and the new column and row are filled with index 9.
    small.resizeCanvas(3, 3, 9);
    EXPECT_EQ(small.yResolution(), 2000);
    EXPECT_EQ(small.numColors(), 256);
    EXPECT_EQ(indices(small), (std::vector<int>{0, 1, 9, 2, 3, 9, 9, 9, 9}));
    KanvoxImage none;
    none.resizeCanvas(3, 3, 0);
    EXPECT_TRUE(none.isNull());
}

TEST(BitBlt, ArgbPixelWriters)
{
    struct Case {
        uint32_t old;
        // A coverage of -1 selects writeArgbPixel; from 0 to 255 it is handed to blendArgbPixel.
        int r, g, b, coverage, mode;
        bool alpha;
        // In writeArgbPixel mode 0 sets, 1 averages, 2 adds and 3 subtracts. With an old red of
        // 200 and a new one of 100, these give 100, 150, 300 held at 255, and 100. In
        // blendArgbPixel mode 1 counts half: at coverage 255, white over black gives 0x80, and
        // over a transparent pixel the alpha becomes 0x80.
        uint32_t want;
    } cases[] = {
        // writeArgbPixel (coverage -1)
        {0xFFC80A00u, 100, 10, 0, -1, 2, false, 0xFFFF1400u},
        {0xFFC80A00u, 100, 10, 0, -1, 0, false, 0xFF640A00u},
        {0xFFC80A00u, 100, 10, 0, -1, 1, false, 0xFF960A00u},
        {0xFFC80A00u, 100, 10, 0, -1, 3, false, 0xFF640000u},
        {0x00000000u, 100, 10, 0, -1, 0, true, 0xFF640A00u},
        // blendArgbPixel without alpha
        {0xFF102030u, 255, 255, 255, 0, 0, false, 0xFF102030u},
        {0xFF102030u, 255, 255, 255, 255, 0, false, 0xFFFFFFFFu},
        {0xFF000000u, 255, 255, 255, 255, 1, false, 0xFF808080u},
        {0xFF102030u, 255, 255, 255, 0, 2, false, 0xFF102030u},
        {0xFFF00000u, 100, 0, 0, 255, 2, false, 0xFFFF0000u},
        {0xFF640000u, 30, 0, 0, 255, 3, false, 0xFF450000u},
        // with destination alpha
        {0xFF102030u, 0, 0, 0, 0, 0, true, 0xFF102030u},
        {0x00000000u, 10, 20, 30, 0, 2, true, 0x00000000u},
        {0xFF000000u, 10, 20, 30, 255, 2, true, 0xFF0A141Eu},
        {0x00000000u, 10, 20, 30, 255, 1, true, 0x800A141Eu},
        {0xFF102030u, 10, 20, 30, 255, 9, true, 0xFF102030u},
    };
    for (const Case& c : cases) {
        // The second word is a guard: the writers must change one pixel and move the cursor on by
        // exactly one.
        uint32_t buf[2] = {c.old, 0x12345678u};
        uint32_t* cursor = buf;
        if (c.coverage < 0)
            writeArgbPixel(cursor, c.r, c.g, c.b, c.mode, c.alpha);
        else
            blendArgbPixel(cursor, c.r, c.g, c.b, c.coverage, c.mode, c.alpha);
        EXPECT_EQ(cursor, buf + 1);
        EXPECT_EQ(buf[0], c.want) << std::hex << c.old << " mode " << c.mode << " cov " << c.coverage;
        EXPECT_EQ(buf[1], 0x12345678u);
    }
}

TEST(BitBlt, BlendRect)
{
    struct Case {
        // Type 1 averages, 2 adds up to 255 at most, 3 takes the absolute difference and 7 changes
        // nothing. For type 3 the channels are |16 - 48| = 32, |0 - 96| = 96 and |240 - 144| = 96,
        // or 0x206060.
        int srcDepth, type;
        // For RGBA the source is first scaled by its alpha: red 48 at 0x80 counts as 24, and 16 +
        // 24 is 0x28.
        uint32_t src, want;
    } cases[] = {
        {24, 1, 0xFF306090u, 0xFF2030C0u},  // (d + s) >> 1 with d = (16, 0, 240)
        {24, 2, 0xFF306090u, 0xFF4060FFu},
        {24, 3, 0xFF306090u, 0xFF206060u},
        {32, 2, 0x80306090u, 0xFF2830FFu},
        {24, 7, 0xFF306090u, 0xFF1000F0u},
    };
    for (const Case& c : cases) {
        KanvoxImage dst = rgb(1, 1, 24, {0xFF1000F0u});
        KanvoxImage src = rgb(1, 1, c.srcDepth, {c.src});
        blendRect(&dst, nullptr, 0, 0, &src, 0, 0, -1, -1, false, QImage(), nullptr, nullptr, -1, c.type);
        EXPECT_EQ(dst.pixel(0, 0), c.want) << c.type;
    }

    // Index arithmetic between indexed images, protection honoured.
    KanvoxImage dst = indexed(3, 1, {1, 2, 3}, {0, 0, 0, 0});
    KanvoxImage src = indexed(3, 1, {0, 1, 2}, {0, 0, 0});
    uint8_t prot[256] = {};
    prot[2] = 1;
    blendRect(&dst, nullptr, 0, 0, &src, 0, 0, -1, -1, false, QImage(), prot, nullptr, 4, 1);
    // Results 5 and 15 lie past the four table entries, so indices are compared, not colours. The
    // middle pixel keeps its protected 2.
    EXPECT_EQ(indices(dst), (std::vector<int>{5, 2, 15}));

    // Other sources into an indexed image keep its protected pixels.
    KanvoxImage layer = indexed(2, 1, {0, 1}, {0xFF000000u, 0xFF808080u});
    // The flags are used again, so the protection from the block above has to be taken off; 2 is
    // the first index after the two colours of layer.
    prot[2] = 0;
    prot[1] = 1;
    KanvoxImage add = rgb(2, 1, 24, {0xFF202020u, 0xFF202020u});
    blendRect(&layer, nullptr, 0, 0, &add, 0, 0, -1, -1, false, QImage(), prot, nullptr, -1, 2);
    // 0x20 added to black gives a colour the table did not have, so it must have been added to the
    // table for this to read back exactly.
    EXPECT_EQ(layer.pixel(0, 0), 0xFF202020u);
    EXPECT_EQ(indices(layer)[1], 1);
    EXPECT_EQ(layer.pixel(1, 0), 0xFF808080u);
}

namespace {

using testsupport::indexedDigest;

// A repeatable value from position and seed. The products wrap as unsigned numbers, and the shift
// folds high bits into the low ones, which the remainders below use. The digests depend on it, so
// any change here changes them all.
uint32_t mixed(int x, int y, uint32_t seed)
{
    uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ seed;
    return v ^ (v >> 13);
}

}  // namespace

// Another depth into an indexed image, on rectangles of many rows, partly
// outside the destination: colours the table has, new colours that fit,
// more new colours than the table holds (quantised), RGBA with transparent
// and translucent pixels under both alpha modes, a mask, protected indices
// and a transparent entry. The results are those the whole-rectangle
// conversion gave; the digests were taken from it.
TEST(BitBlt, OtherDepthIntoIndexedOverManyRows)
{
    const QRgb table[5] = {0xFFF4F0E6u, 0xFF8A1C2Bu, 0xFF1F3A68u, 0xFF00FF00u, 0xFF000000u};
    enum Colours { Known, FewNew, Many };
    const struct Case {
        const char* name;
        int depth, w, h, dx, dy;
        Colours colours;
        bool alpha, mask;
        int alphaMode;
        // Expected digest of the destination after the copy. When it differs, the failure message
        // prints the value that was found, in hexadecimal.
        uint64_t digest;
    } cases[] = {
        {"known colours", 24, 40, 170, -5, 10, Known, false, false, 0, 0xa22601b9f30cc0c9u},
        {"few new colours", 24, 50, 150, 20, -7, FewNew, false, false, 0, 0x4ae3931dd0bbcabau},
        {"many new colours", 24, 60, 200, 30, 20, Many, false, false, 0, 0x6e684c7147ca407fu},
        {"rgba over", 32, 70, 210, -3, -4, Many, true, false, 0, 0x1ab75cc2dbae5940u},
        {"rgba copied", 32, 70, 140, 0, 15, FewNew, true, false, 1, 0xcc7c2207c8281735u},
        {"rgba masked", 32, 66, 180, 4, 3, Many, true, true, 0, 0x71da003bde5d3e89u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KanvoxImage dst = zeros(70, 190, 8);
        std::memcpy(dst.data()->colorTable, table, sizeof table);
        dst.data()->numColors = 5;
        // All five entries occur in the destination, among them the protected index 2 and the
        // transparent index 4.
        for (int y = 0; y < dst.height(); ++y)
            for (int x = 0; x < dst.width(); ++x)
                dst.scanLine(y)[x] = uint8_t(mixed(x, y, 7) % 5);
        uint8_t prot[256] = {}, trans[256] = {};
        prot[2] = 1;
        trans[4] = 1;
        KanvoxImage src;
        ASSERT_TRUE(src.create(c.w, c.h, c.depth));
        const int bpp = c.depth / 8;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint32_t v = mixed(x, y, 99);
                // Only the first four colours are used; the fifth is the destination's transparent
                // entry.
                uint32_t rgbValue = table[v % 4];
                // v % 40 gives at most 40 extra colours, which fit beside the five. The largest
                // factor, 39, makes the channels 195, 117 and 39, so none carries into the next.
                if (c.colours == FewNew && v % 3 == 0)
                    rgbValue = 0xFF000000u | (v % 40) * 0x050301u;
                else if (c.colours == Many && v % 4 != 0)
                    rgbValue = 0xFF000000u | (v & 0xFFFFFFu);
                uint8_t* p = src.scanLine(y) + bpp * x;
                // Pixels are stored as red, green, blue and, at depth 32, alpha. About a fifth of
                // the pixels get alpha 0, a fifth 128, and the rest are opaque.
                p[0] = uint8_t(rgbValue >> 16), p[1] = uint8_t(rgbValue >> 8), p[2] = uint8_t(rgbValue);
                if (bpp == 4)
                    p[3] = v % 5 == 0 ? 0 : v % 5 == 1 ? 128 : 255;
            }
        QImage mask;
        if (c.mask) {
            mask = QImage(c.w, c.h, QImage::Format_MonoLSB);
            mask.fill(1);
            // Clears every other block of 3 x 5 pixels like a chessboard: (0, 0) is copied, (3, 0)
            // is not, and (3, 5) is again.
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    if ((x / 3 + y / 5) % 2)
                        mask.setPixel(x, y, 0);
        }
        // The mask is a null QImage in the unmasked cases, so c.mask is passed along to say
        // whether it counts.
        bitBlt(&dst, trans, c.dx, c.dy, &src, 0, 0, -1, -1, false, c.mask, mask, prot, nullptr, c.alphaMode);
        EXPECT_EQ(indexedDigest(dst), c.digest) << std::hex << "0x" << indexedDigest(dst);
    }
}
