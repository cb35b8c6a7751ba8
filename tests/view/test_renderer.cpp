// The zoomed region renderer and the grid, on small images.
#include "ViewTestUtil.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>

using namespace viewtest;

namespace {

// One call with the arguments most cases leave alone.
struct Render {
    // Held by reference, so the image must outlive the Render and its copies. The member order
    // matters too: the tests initialise by position, from the zoomed origin and size through the
    // zooms, mirror, mask, trans, prot and mode to isBase.
    const KanvoxImage &img;
    int zoomedX = 0, zoomedY = 0, width = 0, height = 0;
    double zoomX = 1, zoomY = 1;
    bool mirrorX = false;
    const QImage *mask = nullptr;
    const uint8_t *trans = nullptr, *prot = nullptr;
    int mode = 0;
    bool isBase = true, composite = false;
    int bufferX = 0, bufferY = 0;

    // Width and height start at 0, so a case that leaves them out draws nothing. The mask is
    // passed twice, as a flag and as a pointer, and deriving the flag from the pointer keeps the
    // two in step.
    void operator()(KanvoxIOBase &r) const
    {
        r.renderZoomedRegion(bufferX, bufferY, img.width(), img.height(), img.type(), img.depth(), img.bits(),
                             img.bytesPerLine(), img.colorTable(), img.numColors(), zoomedX, zoomedY, width, height,
                             mirrorX, false, zoomX, zoomY, mask != nullptr, mask, trans, prot, mode, isBase,
                             composite);
    }
};

// Four opaque, distinct colours. Used as the palette, they let a buffer pixel be compared directly
// with the entry of the index it should show.
const std::vector<QRgb> kColours = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};

} // namespace

TEST(ZoomedRegion, Zoom3MakesBlocks)
{
    FakeWindow w;
    KanvoxIO r(&w);
    // The index x + 2 * y gives the four pixels the indices 0 to 3, so a swapped row or column
    // shows up as a wrong colour.
    const KanvoxImage img = indexedImage(2, 2, kColours, [](int x, int y) { return x + 2 * y; });
    Render{img, 0, 0, 6, 6, 3, 3}(r);
    // Integer division maps each 3 by 3 block back to its source pixel: buffer pixel (4, 2) comes
    // from column 1, row 0, and so has colour 1.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(bufferPixel(r, x, y), kColours[size_t(x / 3 + 2 * (y / 3))]) << x << "," << y;
}

TEST(ZoomedRegion, HalfZoomSamplesOrAverages)
{
    FakeWindow w;
    KanvoxIO r(&w);
    // Values differ in every pixel, so a sample and a mean tell apart.
    const KanvoxImage img = trueImage(4, 4, 24, [](int x, int y) { return qRgb(10 * x + 1, 20 * y + 3, 7 * x + 5 * y); });
    Render{img, 0, 0, 2, 2, 0.5, 0.5}(r);
    // Without antialiasing the top left pixel of each 2 by 2 group is taken: buffer pixel (1, 1)
    // shows source pixel (2, 2). The OR sets the alpha byte, since the buffer holds opaque pixels
    // here.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(bufferPixel(r, x, y), 0xFF000000u | img.rgbPixel(2 * x, 2 * y));
    // The flag changes on the window after the renderer was built, so the next call must take up
    // the new value without a new KanvoxIO.
    w.antialias = true;
    Render{img, 0, 0, 2, 2, 0.5, 0.5}(r);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // Sums of red, green and blue over the 2 by 2 source group behind one buffer pixel.
            int s[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb c = img.rgbPixel(2 * x + dx, 2 * y + dy);
                    s[0] += qRed(c);
                    s[1] += qGreen(c);
                    s[2] += qBlue(c);
                }
            // Rounds to the nearest integer. For buffer pixel (0, 0) the reds are 1, 11, 1 and 11,
            // so the mean is 24 / 4 = 6, where sampling would have given 1.
            auto mean = [](int v) { return int(std::floor(v / 4.0 + 0.5)); };
            EXPECT_EQ(bufferPixel(r, x, y), qRgb(mean(s[0]), mean(s[1]), mean(s[2]))) << x << "," << y;
        }
}

TEST(ZoomedRegion, TwoThirdsWeighsOneAndAHalf)
{
    FakeWindow w;
    w.antialias = true;
    KanvoxIO r(&w);
    // At zoom 2/3 one zoomed column covers 1.5 source columns, so the middle one is split in half
    // between both results. Unequal values of 0, 90 and 240 make a wrong weight visible in either
    // result.
    const KanvoxImage img = trueImage(3, 1, 24, [](int x, int) { return qRgb(x == 0 ? 0 : x == 1 ? 90 : 240, 0, 0); });
    Render{img, 0, 0, 2, 1, 2.0 / 3, 1}(r);
    EXPECT_EQ(qRed(bufferPixel(r, 0, 0)), 30);  // (0 + 0.5 * 90) / 1.5
    EXPECT_EQ(qRed(bufferPixel(r, 1, 0)), 190); // (0.5 * 90 + 240) / 1.5
}

TEST(ZoomedRegion, TransparentIndexShowsCheckerboardOrNothing)
{
    FakeWindow w;
    KanvoxIO r(&w);
    // The left 16 columns use index 0, the right 16 index 1. Marking only index 0 as transparent
    // puts both outcomes side by side in one call.
    const KanvoxImage img = indexedImage(32, 16, kColours, [](int x, int) { return x < 16 ? 0 : 1; });
    uint8_t trans[256] = {};
    // The table is looked up by palette index, and a nonzero entry makes that index transparent.
    trans[0] = 1;
    Render call{img, 0, 0, 32, 16};
    call.trans = trans;
    call(r);
    // The board has squares of 8 pixels, with the lighter grey at the origin. The points lie on
    // both sides of the square edges, and (16, 0) is the first opaque pixel, where the board must
    // stop.
    for (auto [x, y, expected] : std::vector<std::tuple<int, int, uint32_t>>{
             {0, 0, 0xFF999999u}, {7, 7, 0xFF999999u}, {8, 0, 0xFF666666u}, {0, 8, 0xFF666666u},
             {8, 8, 0xFF999999u}, {15, 15, 0xFF999999u}, {16, 0, kColours[1]}})
        EXPECT_EQ(bufferPixel(r, x, y), expected) << x << "," << y;
    // The buffer is not refilled here, so (3, 3) still holds grey from the first call. Reading 0
    // afterwards proves that a base layer overwrites transparent pixels with nothing instead of
    // skipping them.
    call.composite = true;
    call(r);
    EXPECT_EQ(bufferPixel(r, 3, 3), 0u);
    EXPECT_EQ(bufferPixel(r, 20, 3), kColours[1]);
}

TEST(ZoomedRegion, AlphaOverTransparentBuffer)
{
    FakeWindow w;
    KanvoxIO r(&w);
    // Both pixels have the same colour and differ only in alpha, so the colour of the fully
    // transparent one must not leak into the result.
    const KanvoxImage img = trueImage(2, 1, 32, [](int x, int) { return x == 0 ? qRgba(200, 100, 50, 0) : qRgba(200, 100, 50, 255); });
    Render call{img, 0, 0, 2, 1};
    call.isBase = false;
    call.composite = true;
    // A layer that is not the base is laid over what the buffer holds, so the buffer needs a known
    // content first; here it is fully transparent.
    fillBuffer(r, 0);
    call(r);
    EXPECT_EQ(bufferPixel(r, 0, 0), 0u);
    EXPECT_EQ(bufferPixel(r, 1, 0), 0xFFC86432u);
    // Without alpha composition a half alpha mixes with what is there.
    const KanvoxImage half = trueImage(1, 1, 32, [](int, int) { return qRgba(255, 0, 0, 128); });
    fillBuffer(r, 0xFF0000FFu);
    Render{half, 0, 0, 1, 1, 1, 1, false, nullptr, nullptr, nullptr, 0, false}(r);
    // Adding 127 before dividing by 255 rounds to nearest. Red is (32640 + 127) / 255 = 128 and
    // blue is (32385 + 127) / 255 = 127, and the result stays opaque.
    EXPECT_EQ(bufferPixel(r, 0, 0), qRgb((255 * 128 + 127) / 255, 0, (255 * 127 + 127) / 255));
}

TEST(ZoomedRegion, BlendModes)
{
    FakeWindow w;
    KanvoxIO r(&w);
    // The channels are picked to reach the special cases: the sums of red (300) and blue (350)
    // pass 255, and the difference S - D is positive for red but negative for green and blue.
    const QRgb S = qRgb(200, 30, 100), D = qRgb(100, 60, 250);
    const KanvoxImage img = trueImage(1, 1, 24, [&](int, int) { return S; });
    struct Case {
        int mode;
        QRgb expected;
    };
    // Mode 1 averages the two colours, as in (200 + 100) / 2 = 150. Mode 2 adds them and stops at
    // 255, so red 300 becomes 255 while green gives 90. Mode 3 takes the absolute difference, so
    // green |30 - 60| is 30.
    for (const Case &c : {Case{1, qRgb(150, 45, 175)}, Case{2, qRgb(255, 90, 255)}, Case{3, qRgb(100, 30, 150)}}) {
        // Each mode writes its result into the buffer, so D has to be put back or the next case
        // would blend with the previous result.
        fillBuffer(r, D);
        Render call{img, 0, 0, 1, 1};
        call.mode = c.mode;
        call.isBase = false;
        call(r);
        EXPECT_EQ(bufferPixel(r, 0, 0), c.expected) << "mode " << c.mode;
    }
}

TEST(ZoomedRegion, MirrorReversesColumnsButNotTheMask)
{
    FakeWindow w;
    KanvoxIO r(&w);
    const KanvoxImage img = indexedImage(4, 1, kColours, [](int x, int) { return x; });
    fillBuffer(r, 0xFF000000u);
    Render call{img, 0, 0, 4, 1};
    call.mirrorX = true;
    call.isBase = false;
    call(r);
    // Buffer column x shows source column 3 - x.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(bufferPixel(r, x, 0), kColours[size_t(3 - x)]);
    QImage mask(4, 1, QImage::Format_MonoLSB);
    // A new QImage has undefined contents, so the mask is cleared before its single bit is set.
    mask.fill(0);
    mask.setPixel(0, 0, 1); // only the first mask column is set
    fillBuffer(r, 0xFF000000u);
    call.mask = &mask;
    call(r);
    // The set mask bit lets buffer column 0 through, and that column shows mirrored source column
    // 3. Had the mask been mirrored as well, column 3 would have changed instead. Where the mask
    // is 0 the buffer keeps its old pixel.
    EXPECT_EQ(bufferPixel(r, 0, 0), kColours[3]);
    for (int x = 1; x < 4; ++x)
        EXPECT_EQ(bufferPixel(r, x, 0), 0xFF000000u);
}

TEST(ZoomedRegion, ProtectedColourKeepsIndexedLayersOff)
{
    FakeWindow w;
    KanvoxIO r(&w);
    // The cover mask belongs to the renderer and lasts from one call to the next, so it is cleared
    // to start with no pixel protected.
    r.coverMask->fill(0);
    const KanvoxImage base = indexedImage(2, 1, kColours, [](int x, int) { return x; });
    uint8_t prot[256] = {};
    // Looked up by palette index, like the transparency table: base pixels of index 1 become
    // protected, which here is column 1.
    prot[1] = 1;
    Render b{base, 0, 0, 2, 1};
    b.prot = prot;
    b(r);
    const KanvoxImage top = indexedImage(2, 1, kColours, [](int, int) { return 3; });
    // No table is passed for this layer. The protection comes from what the base call left in the
    // renderer, so column 0 takes the new colour and column 1 keeps the old one.
    Render{top, 0, 0, 2, 1, 1, 1, false, nullptr, nullptr, nullptr, 0, false}(r);
    EXPECT_EQ(bufferPixel(r, 0, 0), kColours[3]);
    EXPECT_EQ(bufferPixel(r, 1, 0), kColours[1]);
    const KanvoxImage rgb = trueImage(2, 1, 24, [](int, int) { return qRgb(1, 2, 3); });
    // A true colour layer ignores the protection and covers column 1 too.
    Render{rgb, 0, 0, 2, 1, 1, 1, false, nullptr, nullptr, nullptr, 0, false}(r);
    EXPECT_EQ(bufferPixel(r, 1, 0), qRgb(1, 2, 3));
}

TEST(ZoomedRegion, EmptyAndOversizedAreasStayInTheBuffer)
{
    FakeWindow w;
    KanvoxIO r(&w);
    const KanvoxImage img = indexedImage(2, 2, kColours, [](int, int) { return 2; });
    fillBuffer(r, 0xFF000000u);
    // A width of 0 with a nonzero height must leave the buffer alone.
    Render{img, 0, 0, 0, 5}(r);
    EXPECT_EQ(bufferPixel(r, 0, 0), 0xFF000000u);
    const int bw = r.privateData()->bufferWidth, bh = r.privateData()->bufferHeight;
    Render call{img, 0, 0, 50, 50};
    // Starting 3 pixels before the right and bottom edges leaves room for only 3 by 3 of the 50 by
    // 50 pixels asked for. The last one of the buffer must still be drawn.
    call.bufferX = bw - 3;
    call.bufferY = bh - 3;
    call(r); // clipped, not written past the buffer
    EXPECT_EQ(bufferPixel(r, bw - 1, bh - 1), kColours[2]);
}

// Columns of row 1 and rows of column 1 that carry the grid colour.
static std::pair<std::vector<int>, std::vector<int>> gridLines(KanvoxIOBase &r, int w, int h)
{
    // Row 1 and column 1 are scanned because a line often runs along row 0 or column 0. On a row
    // that is itself a grid line, every column would count. The caller fills the buffer white
    // first.
    std::vector<int> cols, rows;
    for (int x = 0; x < w; ++x)
        if (bufferPixel(r, x, 1) == 0xFF000000u)
            cols.push_back(x);
    for (int y = 0; y < h; ++y)
        if (bufferPixel(r, 1, y) == 0xFF000000u)
            rows.push_back(y);
    return {cols, rows};
}

TEST(GridLines, ThickOnlyAtThreeThinAndThickFromFour)
{
    FakeWindow w;
    KanvoxIO r(&w);
    // A thick line falls every 8 image pixels. At zoom 3 the boundaries lie at 24 and 48, at zoom
    // 4 at 32.
    r.meshPeriodX = r.meshPeriodY = 8;
    // Zoom 3, a 10-pixel-high image (30 zoomed rows): band shows columns 0..59.
    fillBuffer(r, 0xFFFFFFFFu);
    r.drawGridLines(0, 0, 59, 30, 3, 3, 30, true);
    auto [cols3, rows3] = gridLines(r, 59, 30);
    EXPECT_EQ(cols3, (std::vector<int>{23, 47}));  // left of boundaries 8 and 16
    EXPECT_EQ(rows3, (std::vector<int>{6}));        // 8 rows up from the bottom edge at 30
    fillBuffer(r, 0xFFFFFFFFu);
    // With the last flag off, nothing is left to draw at zoom 3, since the thin lines only start
    // at zoom 4.
    r.drawGridLines(0, 0, 59, 30, 3, 3, 30, false);
    EXPECT_TRUE(gridLines(r, 59, 30).first.empty());

    // Zoom 4, 10 rows high (40 zoomed rows).
    fillBuffer(r, 0xFFFFFFFFu);
    r.drawGridLines(0, 0, 40, 40, 4, 4, 40, true);
    auto [cols4, rows4] = gridLines(r, 40, 40);
    // Thin lines take the first column of each image pixel, the multiples of 4. The thick line at
    // boundary 32 adds column 31 and so is two wide.
    EXPECT_EQ(cols4, (std::vector<int>{0, 4, 8, 12, 16, 20, 24, 28, 31, 32, 36}));
    // Bottom edge (row 40) gives row 39; 8 up (row 8) is thick: rows 7 and 8.
    EXPECT_EQ(rows4, (std::vector<int>{0, 4, 7, 8, 12, 16, 20, 24, 28, 32, 36, 39}));
}

// A band that ends on a thick line shows the line's left column as a wider
// band does, except at the image's right edge.
TEST(GridLines, ABandEndingOnAThickLineShowsItsLeftColumn)
{
    FakeWindow w;
    KanvoxIO r(&w);
    r.meshPeriodX = r.meshPeriodY = 8;
    fillBuffer(r, 0xFFFFFFFFu);
    r.drawGridLines(0, 0, 48, 40, 4, 4, 40, true);
    // The band is 48 wide but only 32 columns are read, so the list can be compared with that of
    // the narrower band below.
    const std::vector<int> wide = gridLines(r, 32, 40).first;
    ASSERT_EQ(wide.back(), 31); // left of the thick boundary 8
    fillBuffer(r, 0xFFFFFFFFu);
    // Boundary 32 now lies just outside the band, yet its left column 31 is inside and must still
    // be drawn, or joined bands would show a gap.
    r.drawGridLines(0, 0, 32, 40, 4, 4, 40, true);
    EXPECT_EQ(gridLines(r, 32, 40).first, wide);
    fillBuffer(r, 0xFFFFFFFFu);
    // The extra argument puts the image's right edge at 32. No thick line is drawn there, so the
    // last line is the thin one at 28.
    r.drawGridLines(0, 0, 32, 40, 4, 4, 40, true, 32);
    EXPECT_EQ(gridLines(r, 32, 40).first.back(), 28);
}

// A vertical line runs down every row of the band, and not below it; a
// column between lines keeps its pixels on rows no horizontal line takes.
TEST(GridLines, VerticalLinesRunDownEveryRowOfTheBandAndStopThere)
{
    FakeWindow w;
    KanvoxIO r(&w);
    r.meshPeriodX = r.meshPeriodY = 8;
    const struct {
        double zoom;
        int width, height;
    } cases[] = {{4, 40, 40}, {10, 95, 37}, {3, 59, 30}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zoom);
        fillBuffer(r, 0xFFFFFFFFu);
        // An image height of 1000 puts the bottom edge far below each band, so no edge line is
        // mixed in.
        r.drawGridLines(0, 0, c.width, c.height, c.zoom, c.zoom, 1000, true);
        const std::vector<int> cols = gridLines(r, c.width, c.height).first;
        ASSERT_FALSE(cols.empty());
        for (int x : cols) {
            for (int y = 0; y < c.height; ++y)
                ASSERT_EQ(bufferPixel(r, x, y), 0xFF000000u) << x << " " << y;
            // The first row below the band must still be white.
            EXPECT_EQ(bufferPixel(r, x, c.height), 0xFFFFFFFFu) << x;
        }
        const std::vector<int> rows = gridLines(r, c.width, c.height).second;
        // What remains are pixels on neither kind of line, and these must be untouched.
        for (int x = 0; x < c.width; ++x)
            if (std::find(cols.begin(), cols.end(), x) == cols.end())
                for (int y = 0; y < c.height; ++y)
                    if (std::find(rows.begin(), rows.end(), y) == rows.end())
                        ASSERT_EQ(bufferPixel(r, x, y), 0xFFFFFFFFu) << x << " " << y;
    }
}

TEST(BandHeight, FollowsTheZoom)
{
    // Above zoom 1 the band holds a whole number of image rows: 600 / 2.5 gives 240 rows, times
    // the zoom cut to 2, which is 480.
    EXPECT_EQ(renderBandHeight(600, 2.5), int(600 / 2.5) * 2);
    EXPECT_EQ(renderBandHeight(600, 1), 600);
    EXPECT_EQ(renderBandHeight(600, 0.3), int(int(600 * 0.3) / 0.3));
    // Not even one image row fits at zoom 700, and the rule above would give 0, so the full height
    // is kept.
    EXPECT_EQ(renderBandHeight(600, 700), 600);
}

TEST(ZoomedRegion, FastAveragingMatchesTheGeneralPath)
{
    FakeWindow w;
    w.antialias = true;
    KanvoxIO r(&w);
    std::vector<QRgb> colours;
    for (int i = 0; i < 16; ++i)
        colours.push_back(qRgb(i * 17, 255 - i * 13, (i * 71) & 255));
    const KanvoxImage img = indexedImage(97, 61, colours, [](int x, int y) { return (x * 31 + y * 17 + x * y) % 16; });
    QImage full(97, 61, QImage::Format_MonoLSB);
    full.fill(1); // with a mask every pixel goes the general way
    for (double zoom : {0.37, 0.135, 0.5, 0.91}) {
        const int ow = int(97 * zoom), oh = int(61 * zoom);
        // Starting at (3, 2) rather than the origin makes footprints begin inside a source pixel:
        // at zoom 0.37 the first column starts at 3 / 0.37, about 8.1.
        Render plain{img, 3, 2, ow - 3, oh - 2, zoom, zoom};
        plain.isBase = false;
        fillBuffer(r, 0);
        plain(r);
        std::vector<uint32_t> fast;
        for (int y = 0; y < oh - 2; ++y)
            for (int x = 0; x < ow - 3; ++x)
                fast.push_back(bufferPixel(r, x, y));
        Render masked = plain;
        masked.mask = &full;
        fillBuffer(r, 0);
        masked(r);
        size_t i = 0;
        for (int y = 0; y < oh - 2; ++y)
            for (int x = 0; x < ow - 3; ++x, ++i) {
                const uint32_t a = fast[i], b = bufferPixel(r, x, y);
                // The shifts pick blue, green and red. The two paths may round differently, so a
                // difference of 1 is allowed; alpha is not compared.
                for (int shift : {0, 8, 16})
                    ASSERT_LE(std::abs(int(a >> shift & 255) - int(b >> shift & 255)), 1)
                        << zoom << " at " << x << "," << y;
            }
    }
}

// A reduced pixel is the same whether or not a column beside it in the
// same call reads across the image's right edge: the partly weighted ends
// of a footprint are added in one order either way.
TEST(ZoomedRegion, ReducedPixelDoesNotDependOnWrappingNeighbours)
{
    FakeWindow w;
    w.antialias = true;
    KanvoxIO r(&w);
    // At zoom 0.266 zoomed column 34 covers source columns 127..131 with
    // weights 0.18, 1, 1, 1, 0.58; zoomed column 37 reads 139 and wraps.
    const int values[] = {151, 103, 242, 203, 146};
    const KanvoxImage img = trueImage(140, 1, 24, [&](int x, int) {
        const int v = x >= 127 && x <= 131 ? values[x - 127] : 0;
        return qRgb(v, v, v);
    });
    Render alone{img, 34, 0, 1, 1, 0.266, 1};
    alone.isBase = false;
    fillBuffer(r, 0);
    alone(r);
    const uint32_t once = bufferPixel(r, 0, 0);
    Render withWrap = alone;
    // Now columns 34 to 37 are drawn in one call, and the last of them reads past source column
    // 139.
    withWrap.width = 4;
    fillBuffer(r, 0);
    withWrap(r);
    EXPECT_EQ(bufferPixel(r, 0, 0), once);
    EXPECT_EQ(qRed(once), 176);
}

TEST(ZoomedRegion, LargeAveragingSharedOutByRowsMatchesStrips)
{
    FakeWindow w;
    w.antialias = true;
    KanvoxIO r(&w);
    std::vector<QRgb> colours;
    for (int i = 0; i < 32; ++i)
        colours.push_back(qRgb(i * 8, 255 - i * 5, (i * 41) & 255));
    // Large enough to be shared out between threads in one call.
    const KanvoxImage img = indexedImage(2600, 1900, colours, [](int x, int y) { return (x / 3 + y / 2 + x * y) % 32; });
    const double zoom = 0.29;
    // The area is limited to the display buffer, so that every compared pixel is really drawn,
    // whatever the screen size.
    const int ow = std::min(int(2600 * zoom), r.privateData()->bufferWidth);
    const int oh = std::min(int(1900 * zoom), r.privateData()->bufferHeight);
    Render whole{img, 0, 0, ow, oh, zoom, zoom};
    whole.isBase = false;
    fillBuffer(r, 0);
    whole(r);
    std::vector<uint32_t> once;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            once.push_back(bufferPixel(r, x, y));
    // Cleared again, so that pixels left from the whole render cannot pass for strip output.
    fillBuffer(r, 0);
    for (int y = 0; y < oh; y += 8) {
        Render strip = whole;
        // The source row and the buffer row advance together, so each strip lands where the whole
        // render put the same rows. The last strip may be lower than 8.
        strip.zoomedY = y;
        strip.bufferY = y;
        strip.height = std::min(8, oh - y);
        strip(r);
    }
    size_t i = 0;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x, ++i)
            ASSERT_EQ(once[i], bufferPixel(r, x, y)) << x << "," << y;
}

// The first render of a window writes a band of the screen-wide display
// buffer: on small pages that costs about one page fault per row written.
// Where huge pages are given on request the buffer asks for them (its
// mapping carries the kernel's "hg" advice flag) and still renders as any
// buffer does.
TEST(DisplayBuffer, ScreenBufferAsksForHugePages)
{
    QFile policy("/sys/kernel/mm/transparent_hugepage/enabled");
    // The kernel puts the policy in force in brackets, so [never] means that a request would have
    // no effect.
    if (!policy.open(QIODevice::ReadOnly) || policy.readAll().contains("[never]"))
        GTEST_SKIP() << "no huge pages on this system";
    FakeWindow w;
    KanvoxIO r(&w);
    const int bw = r.privateData()->bufferWidth, bh = r.privateData()->bufferHeight;
    ASSERT_GE(size_t(bw) * size_t(bh) * 4, size_t(1) << 20) << "a screen-sized buffer";
    // constBits() reads the address without detaching the QImage, where bits() could move shared
    // pixels to a new mapping.
    const quintptr at = quintptr(r.privateData()->displayImage.constBits());
    // The flags of the mapping that holds the buffer's first byte.
    QFile maps("/proc/self/smaps");
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    bool inside = false;
    QByteArray flags;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int dash = line.indexOf('-'), space = line.indexOf(' ');
        // A mapping starts with a line such as "lo-hi perms", while its attribute lines start with
        // a name and a colon. A dash before the first space and no colon just before that space
        // tell the header apart.
        if (dash > 0 && space > dash && line.at(space - 1) != ':') {
            bool ok1 = false, ok2 = false;
            const quintptr lo = line.left(dash).toULongLong(&ok1, 16);
            const quintptr hi = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            // The end address is exclusive. The value holds for the attribute lines that follow,
            // until the next header.
            inside = ok1 && ok2 && lo <= at && at < hi;
        } else if (inside && line.startsWith("VmFlags:")) {
            flags = line.mid(8);
            break;
        }
    }
    // Splitting at spaces compares whole flags. If no mapping was found the list has no "hg" and
    // the check fails.
    EXPECT_TRUE(flags.split(' ').contains("hg")) << "flags of the buffer's mapping:" << flags.constData();

    const int width = std::min(bw, 768), height = std::min(bh, 542);
    const KanvoxImage img = indexedImage(2, 2, kColours, [](int x, int y) { return x + 2 * y; });
    Render{img, 0, 0, width, height}(r);
    // The 2 by 2 image repeats over the whole area, so the parity of the coordinates gives the
    // index: (767, 541) has colour 1 + 2 * 1 = 3.
    EXPECT_EQ(bufferPixel(r, width - 1, height - 1), kColours[size_t((width - 1) % 2 + 2 * ((height - 1) % 2))]);
}
