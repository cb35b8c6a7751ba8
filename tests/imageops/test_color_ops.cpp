#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "helpers.h"
#include "image/KanvoxImage.h"
#include "image/RowBands.h"
#include "kload_helpers.h"
#include "kplatform.h"

using namespace imgtest;

namespace {

QRgb viaHsl(QRgb c, int code)
{
    KloadRGB rgb{qRed(c), qGreen(c), qBlue(c)};
    KloadHSL hsl;
    RGBtoHSL(&rgb, &hsl);
    if (code == 7)
        hsl.lightness = 1000 - hsl.lightness;
    else if (code == 8)
        hsl.saturation = 1000 - hsl.saturation;
    else
        std::swap(hsl.saturation, hsl.lightness);
    HSLtoRGB(&hsl, &rgb);
    return qRgb(rgb.red, rgb.green, rgb.blue);
}

}  // namespace

TEST(ColorOps, SortByCount)
{
    const QRgb a = 0xFF0000AAu, b = 0xFF0000BBu, c = 0xFF0000CCu;
    // Colours 0, 1, 2 cover 5, 10 and 1 pixels.
    auto make = [&] {
        return indexed(16, 1, {0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 2}, {a, b, c});
    };
    KanvoxImage img = make();
    const std::vector<QRgb> before = colours(img);
    img.sortColors(0, 0, true);
    EXPECT_EQ(img.color(0), b);
    EXPECT_EQ(img.color(1), a);
    EXPECT_EQ(img.color(2), c);
    EXPECT_EQ(colours(img), before);

    // The same key again, descending: reversed order.
    img.sortColors(0, 0, false);
    EXPECT_EQ(img.color(0), c);
    EXPECT_EQ(img.color(1), a);
    EXPECT_EQ(img.color(2), b);
    EXPECT_EQ(colours(img), before);

    // Descending on an unsorted table gives the fewest first as well.
    KanvoxImage fresh = make();
    fresh.sortColors(0, 0, false);
    EXPECT_EQ(fresh.color(0), c);
    EXPECT_EQ(fresh.color(1), a);
    EXPECT_EQ(fresh.color(2), b);
    EXPECT_EQ(colours(fresh), before);
}

TEST(ColorOps, SortKeys)
{
    const QRgb white = 0xFFFFFFFFu, black = 0xFF000000u, grey = 0xFF808080u;
    const QRgb red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
    struct Case {
        int key, reference;
        std::vector<QRgb> table, want;
    } cases[] = {
        {3, 0, {white, black, grey}, {black, grey, white}},
        {1, 0, {blue, grey, green, red}, {grey, red, green, blue}},  // grey's hue counts as 0
        {2, 0, {red, grey, 0xFFFF8080u}, {grey, 0xFFFF8080u, red}},
        {4, 2, {white, black, grey}, {grey, white, black}},
        {4, 9, {white, black, grey}, {black, grey, white}},        // reference outside: black
        {7, 0, {white, black, grey}, {white, black, grey}},        // unknown key: index order
    };
    for (const Case& c : cases) {
        KanvoxImage img = indexed(3, 1, {0, 1, 2}, {});
        img.setColorTable(c.table.data(), int(c.table.size()));
        const std::vector<QRgb> before = colours(img);
        img.sortColors(c.key, c.reference, true);
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(img.color(int(i)), c.want[i]) << "key " << c.key << " entry " << i;
        EXPECT_EQ(colours(img), before) << c.key;
    }
}

TEST(ColorOps, OperationCodesOnPixels)
{
    struct Case {
        int code;
        QRgb want;
    } cases[] = {
        {0, qRgb(245, 235, 225)}, {1, qRgb(245, 20, 30)},  {2, qRgb(10, 235, 30)},  {3, qRgb(10, 20, 225)},
        {4, qRgb(10, 235, 225)},  {5, qRgb(245, 235, 30)}, {6, qRgb(245, 20, 225)}, {9, qRgb(20, 30, 10)},
        {10, qRgb(30, 10, 20)},   {11, qRgb(20, 10, 30)},  {12, qRgb(30, 20, 10)},  {13, qRgb(10, 30, 20)},
        {15, qRgb(10, 20, 30)},   {16, qRgb(10, 20, 30)},  {-1, qRgb(10, 20, 30)},
        {8, viaHsl(qRgb(10, 20, 30), 8)}, {14, viaHsl(qRgb(10, 20, 30), 14)},
    };
    for (const Case& c : cases) {
        KanvoxImage img = rgb(2, 1, 24, {0xFF0A141Eu, 0xFF0A141Eu});
        img.colorOperation(c.code, nullptr);
        EXPECT_EQ(img.pixel(0, 0), c.want) << c.code;
        EXPECT_EQ(img.pixel(1, 0), c.want) << c.code;
    }
    KanvoxImage black = rgb(1, 1, 24, {0xFF000000u});
    black.colorOperation(7, nullptr);
    EXPECT_EQ(black.pixel(0, 0), 0xFFFFFFFFu);

    KanvoxImage rgba = rgb(1, 1, 32, {0x800A141Eu});
    rgba.colorOperation(0, nullptr);
    EXPECT_EQ(rgba.pixel(0, 0), 0x80F5EBE1u);
    rgba.colorOperation(9, nullptr);
    EXPECT_EQ(rgba.pixel(0, 0), 0x80EBE1F5u);
}

// The inversions and channel orders go a row at a time on true colour
// images: every pixel of rows whose byte count is no multiple of the word
// (and of the 24-byte pattern) must come out as the one-pixel cases above
// say, alpha and the bytes past the last pixel left as they were, and no
// pixel taken one by one through the general channel change.
TEST(ColorOps, InversionsAndChannelOrdersOnWholeRows)
{
    struct Code {
        int code;
        int from[3];   // out channel c = in channel from[c]
        bool flip[3];  // then 255 - v
    } codes[] = {
        {0, {0, 1, 2}, {true, true, true}},   {1, {0, 1, 2}, {true, false, false}},
        {2, {0, 1, 2}, {false, true, false}}, {3, {0, 1, 2}, {false, false, true}},
        {4, {0, 1, 2}, {false, true, true}},  {5, {0, 1, 2}, {true, true, false}},
        {6, {0, 1, 2}, {true, false, true}},  {9, {1, 2, 0}, {}},
        {10, {2, 0, 1}, {}},                  {11, {1, 0, 2}, {}},
        {12, {2, 1, 0}, {}},                  {13, {0, 2, 1}, {}},
    };
    for (const int depth : {24, 32}) {
        for (const int width : {1, 7, 13, 29}) {
            for (const Code& c : codes) {
                KanvoxImage img = rgb(width, 3, depth, {});
                ASSERT_FALSE(img.isNull());
                uint8_t* bits = img.bits();
                const int64_t n = int64_t(img.bytesPerLine()) * img.height();
                for (int64_t i = 0; i < n; ++i)
                    bits[i] = uint8_t(i * 37 + 11 + width);
                const std::vector<uint8_t> before(bits, bits + n);
                const int64_t oneByOne = colourOpPixelsChangedOneByOne();
                img.colorOperation(c.code, nullptr);
                EXPECT_EQ(colourOpPixelsChangedOneByOne(), oneByOne) << c.code;
                const int step = depth / 8;
                for (int64_t i = 0; i < n; ++i) {
                    const int64_t x = (i % img.bytesPerLine()) / step, ch = (i % img.bytesPerLine()) % step;
                    uint8_t want = before[size_t(i)];
                    if (x < width && ch < 3) {
                        want = before[size_t(i - ch + c.from[ch])];
                        if (c.flip[ch])
                            want = uint8_t(255 - want);
                    }
                    ASSERT_EQ(bits[i], want) << "code " << c.code << " depth " << depth << " width " << width
                                             << " byte " << i;
                }
            }
        }
    }
    // The colour-space codes still go one pixel at a time.
    KanvoxImage img = rgb(5, 2, 24, {});
    const int64_t oneByOne = colourOpPixelsChangedOneByOne();
    img.colorOperation(8, nullptr);
    EXPECT_EQ(colourOpPixelsChangedOneByOne(), oneByOne + 10);
}

namespace {

// A picture whose colours repeat along rows and from row to row, not next
// to each other, with a share of colours met once: row y, pixel x.
uint32_t patterned(int x, int y)
{
    static const uint32_t few[] = {0x102030u, 0xF0E0D0u, 0x808080u, 0x00FF00u, 0x123456u, 0xFFFFFFu};
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    h ^= h >> 13;
    if (h % 4 != 0)
        return few[uint32_t(x + y) % 6];
    return (h * 97u) & 0xFFFFFFu;
}

// Fills an image of depth 24 or 32 with patterned colours (alpha and the
// bytes past the pixels from the position too).
void fillPatterned(KanvoxImage& img, int seed)
{
    const int step = img.depth() / 8;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* row = img.scanLine(y);
        for (int i = 0; i < img.bytesPerLine(); ++i)
            row[i] = uint8_t(i * 7 + y * 3 + seed);
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t c = patterned(x + seed, y);
            row[x * step] = uint8_t(c >> 16), row[x * step + 1] = uint8_t(c >> 8), row[x * step + 2] = uint8_t(c);
        }
    }
}

}  // namespace

// The HSL codes give every pixel of a true colour image (and every entry
// of a colour table) what its own conversion through the HSL helpers
// gives, on rows shared out between threads or not, on pictures of odd
// sizes; alpha and the bytes past the pixels stay. A colour met again in
// a run of rows is not converted again.
TEST(ColorOps, HslCodesGiveEveryPixelItsOwnConversion)
{
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {7, 5}, {13, 64}, {301, 37}};
    for (const int threads : {1, 3}) {
        rowbands::setThreadCount(threads);
        for (const int code : {7, 8, 14}) {
            for (const int depth : {24, 32}) {
                for (const Size& sz : sizes) {
                    KanvoxImage img = rgb(sz.w, sz.h, depth, {});
                    ASSERT_FALSE(img.isNull());
                    fillPatterned(img, code + depth);
                    const KanvoxImage before = img.clone();
                    img.colorOperation(code, nullptr);
                    const int step = depth / 8;
                    for (int y = 0; y < sz.h; ++y) {
                        std::vector<uint8_t> want(before.scanLine(y), before.scanLine(y) + img.bytesPerLine());
                        for (int x = 0; x < sz.w; ++x) {
                            uint8_t* p = want.data() + x * step;
                            const QRgb c = viaHsl(qRgb(p[0], p[1], p[2]), code);
                            p[0] = uint8_t(qRed(c)), p[1] = uint8_t(qGreen(c)), p[2] = uint8_t(qBlue(c));
                        }
                        ASSERT_EQ(std::vector<uint8_t>(img.scanLine(y), img.scanLine(y) + img.bytesPerLine()), want)
                            << "code " << code << " depth " << depth << " size " << sz.w << "x" << sz.h
                            << " threads " << threads << " row " << y;
                    }
                }
            }
            // A colour table: every entry but the protected one.
            KanvoxImage table = indexed(4, 1, {0, 1, 2, 3}, {});
            for (int i = 0; i < 40; ++i)
                table.data()->colorTable[i] = 0xFF000000u | patterned(i, 3);
            table.data()->numColors = 40;
            const std::vector<QRgb> entries(table.colorTable(), table.colorTable() + 40);
            uint8_t prot[256] = {};
            prot[5] = 1;
            table.colorOperation(code, prot);
            for (int i = 0; i < 40; ++i)
                EXPECT_EQ(table.color(i), i == 5 ? entries[size_t(i)] : viaHsl(entries[size_t(i)], code))
                    << "code " << code << " entry " << i;
        }
    }
    rowbands::setThreadCount(0);

    // Six colours, never two alike side by side, over 64 rows: six
    // conversions for the whole picture on one thread.
    rowbands::setThreadCount(1);
    KanvoxImage six = rgb(61, 64, 24, {});
    for (int y = 0; y < six.height(); ++y)
        for (int x = 0; x < six.width(); ++x)
            six.setPixel(x, y, 0xFF000000u | (uint32_t((x + y) % 6) * 0x2A1F37u & 0xFFFFFFu));
    const int64_t conversions = colourOpHslConversions();
    six.colorOperation(8, nullptr);
    EXPECT_EQ(colourOpHslConversions() - conversions, 6);
    rowbands::setThreadCount(0);
}

// Both images of a layer: each ends as its own conversion would leave it,
// rows equal in both or not; a row equal in both is converted once.
TEST(ColorOps, HslCodesOnBothImagesConvertEqualRowsOnce)
{
    rowbands::setThreadCount(1);
    for (const int depth : {24, 32}) {
        for (const int code : {7, 14}) {
            KanvoxImage a = rgb(29, 17, depth, {});
            fillPatterned(a, 1);
            KanvoxImage b = a.clone();
            // Rows 3 and 10 differ in one pixel, row 16 in its alpha or its
            // last pixel.
            b.scanLine(3)[0] ^= 0x40;
            b.scanLine(10)[28 * (depth / 8) + 2] ^= 0x01;
            b.scanLine(16)[28 * (depth / 8) + (depth == 32 ? 3 : 1)] ^= 0x80;
            KanvoxImage wantA = a.clone(), wantB = b.clone();
            wantA.colorOperation(code, nullptr);
            wantB.colorOperation(code, nullptr);
            const int64_t conversions = colourOpHslConversions();
            KanvoxImage::colorOperationOnBoth(a, b, code, nullptr);
            const int64_t both = colourOpHslConversions() - conversions;
            for (int y = 0; y < a.height(); ++y) {
                ASSERT_EQ(std::memcmp(a.scanLine(y), wantA.scanLine(y), size_t(a.bytesPerLine())), 0)
                    << depth << " " << code << " row " << y;
                ASSERT_EQ(std::memcmp(b.scanLine(y), wantB.scanLine(y), size_t(b.bytesPerLine())), 0)
                    << depth << " " << code << " row " << y;
            }
            // The same picture twice: no more conversions than one of it.
            KanvoxImage c = wantA.clone(), d = wantA.clone(), e = wantA.clone();
            int64_t at = colourOpHslConversions();
            e.colorOperation(code, nullptr);
            const int64_t one = colourOpHslConversions() - at;
            at = colourOpHslConversions();
            KanvoxImage::colorOperationOnBoth(c, d, code, nullptr);
            EXPECT_LE(colourOpHslConversions() - at, one) << depth << " " << code;
            EXPECT_EQ(std::memcmp(d.bits(), e.bits(), size_t(e.bytesPerLine()) * e.height()), 0);
            EXPECT_GT(both, 0);
            // One image under two names is changed once.
            KanvoxImage f = wantA.clone();
            KanvoxImage g = f;
            KanvoxImage::colorOperationOnBoth(f, g, code, nullptr);
            EXPECT_EQ(std::memcmp(f.bits(), e.bits(), size_t(e.bytesPerLine()) * e.height()), 0);
        }
    }
    rowbands::setThreadCount(0);
}

TEST(ColorOps, OperationsOnTheTableSkipProtectedColours)
{
    const QRgb a = qRgb(10, 20, 30), b = qRgb(1, 2, 3), c = qRgb(200, 100, 0);
    KanvoxImage img = indexed(4, 1, {0, 1, 2, 1}, {a, b, c});
    uint8_t prot[256] = {};
    prot[1] = 1;
    img.colorOperation(0, prot);
    EXPECT_EQ(img.color(0), qRgb(245, 235, 225));
    EXPECT_EQ(img.color(1), b);
    EXPECT_EQ(img.color(2), qRgb(55, 155, 255));
    EXPECT_EQ(indices(img), (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(img.pixel(1, 0), b);
    EXPECT_EQ(img.pixel(3, 0), b);

    // The shuffle moves only unprotected entries.
    KanvoxImage many = indexed(1, 1, {0}, {});
    for (int i = 0; i < 40; ++i)
        many.data()->colorTable[i] = qRgb(i, i, i);
    many.data()->numColors = 40;
    uint8_t guard[256] = {};
    for (int i = 0; i < 40; i += 3)
        guard[i] = 1;
    kp_srand(5);
    many.colorOperation(15, guard);
    std::vector<int> seen;
    bool moved = false;
    for (int i = 0; i < 40; ++i) {
        const int v = qRed(many.color(i));
        seen.push_back(v);
        if (guard[i]) {
            EXPECT_EQ(v, i);
        }
        moved = moved || v != i;
    }
    EXPECT_TRUE(moved);
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
}

TEST(ColorOps, SwapGradeDistinct)
{
    KanvoxImage img = indexed(4, 1, {2, 5, 1, 2}, {0, 1, 2, 3, 4, 5});
    img.swapColors(2, 5);
    EXPECT_EQ(img.color(2), 5u);
    EXPECT_EQ(img.color(5), 2u);
    EXPECT_EQ(indices(img), (std::vector<int>{5, 2, 1, 5}));

    KanvoxImage ramp = indexed(1, 1, {0}, {qRgb(0, 0, 0), 0, 0, 0, qRgb(100, 200, 40), 0xFF123456u});
    ramp.gradeColors(0, 4);
    EXPECT_EQ(ramp.color(1), qRgb(25, 50, 10));
    EXPECT_EQ(ramp.color(2), qRgb(50, 100, 20));
    EXPECT_EQ(ramp.color(3), qRgb(75, 150, 30));
    ramp.gradeColors(4, 5);  // nothing between
    EXPECT_EQ(ramp.color(5), 0xFF123456u);
    // Falling channels truncate towards zero.
    KanvoxImage down = indexed(1, 1, {0}, {qRgb(10, 0, 0), 0, 0, qRgb(0, 0, 0)});
    down.gradeColors(0, 3);
    EXPECT_EQ(down.color(1), qRgb(7, 0, 0));
    EXPECT_EQ(down.color(2), qRgb(4, 0, 0));

    struct Case {
        std::vector<QRgb> table;
        QRgb second;
    } cases[] = {
        {{qRgb(10, 20, 30), qRgb(10, 20, 30)}, qRgb(11, 20, 30)},    // sum 60: red
        {{qRgb(10, 20, 31), qRgb(10, 20, 31)}, qRgb(10, 21, 31)},    // sum 61: green
        {{qRgb(200, 200, 202), qRgb(200, 200, 202)}, qRgb(200, 200, 201)},  // 602: blue, down
    };
    for (const Case& c : cases) {
        KanvoxImage t = indexed(1, 1, {0}, {});
        t.setColorTable(c.table.data(), int(c.table.size()));
        t.makeColorsDistinct();
        EXPECT_EQ(t.color(0), c.table[0]);
        EXPECT_EQ(t.color(1), c.second);
    }
}

TEST(ColorOps, StretchContrast)
{
    KanvoxImage img = indexed(2, 1, {0, 1}, {qRgb(50, 50, 50), qRgb(100, 150, 200)});
    img.stretchContrast();
    EXPECT_EQ(img.color(0), qRgb(0, 0, 0));
    EXPECT_EQ(img.color(1), qRgb(255, 255, 255));

    KanvoxImage pixels = rgb(2, 1, 32, {0x80323232u, 0x406496C8u});
    pixels.stretchContrast();
    EXPECT_EQ(pixels.pixel(0, 0), 0x80000000u);
    EXPECT_EQ(pixels.pixel(1, 0), 0x40FFFFFFu);
}
