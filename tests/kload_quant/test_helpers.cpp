// Pixel and colour helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "kload_helpers.h"
#include "kload_palette.h"
#include "quant_test_util.h"

TEST(Helpers, RgbToHslAndBack)
{
    struct Case {
        int r, g, b, h, s, l;
    } cases[] = {
        {255, 0, 0, 359, 1000, 500}, {128, 128, 128, 0, 0, 501}, {0, 255, 0, 120, 1000, 500},
        {0, 0, 255, 239, 1000, 500}, {0, 0, 0, 0, 0, 0},         {255, 255, 255, 0, 0, 1000},
        {255, 128, 0, 30, 1000, 500}, {64, 32, 32, 359, 333, 188},
    };
    for (const auto &c : cases) {
        KloadRGB rgb{c.r, c.g, c.b};
        KloadHSL hsl{-1, -1, -1};
        RGBtoHSL(&rgb, &hsl);
        EXPECT_EQ(hsl.hue, c.h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(hsl.saturation, c.s) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(hsl.lightness, c.l) << c.r << "," << c.g << "," << c.b;
    }
    struct Back {
        int h, s, l, r, g, b;
    } back[] = {{0, 1000, 500, 255, 0, 0},   {120, 1000, 500, 0, 255, 0}, {240, 1000, 500, 0, 0, 255},
                {360, 1000, 500, 0, 0, 0},   {-30, 1000, 500, 0, 0, 0},   {0, 0, 1000, 255, 255, 255},
                {0, 1000, 250, 128, 0, 0}};
    for (const auto &c : back) {
        KloadHSL hsl{c.h, c.s, c.l};
        KloadRGB rgb{-1, -1, -1};
        HSLtoRGB(&hsl, &rgb);
        EXPECT_EQ(rgb.red, c.r) << "hue " << c.h;
        EXPECT_EQ(rgb.green, c.g) << "hue " << c.h;
        EXPECT_EQ(rgb.blue, c.b) << "hue " << c.h;
    }
}

TEST(Helpers, LabToRgb)
{
    struct Case {
        int L, a, b, r, g, bl;
    } cases[] = {{10000, 0, 0, 255, 255, 255}, {0, 0, 0, 0, 0, 0}, {5000, 0, 0, 47, 47, 47}};
    for (const auto &c : cases) {
        unsigned char r = 1, g = 1, b = 1;
        Lab2RGB100(c.L, c.a, c.b, &r, &g, &b);
        EXPECT_EQ(r, c.r) << c.L;
        EXPECT_EQ(g, c.g) << c.L;
        EXPECT_EQ(b, c.bl) << c.L;
    }
    unsigned char r, g, b; // out-of-range input clamps instead of overflowing
    Lab2RGB100(INT_MAX, INT_MIN, INT_MAX, &r, &g, &b);
    Lab2RGB100(-INT_MAX, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 0);
}

TEST(Helpers, CollapseRgba)
{
    // 9 x 2 pixels with 4 bytes of row padding
    const int w = 9, h = 2;
    int stride = w * 4 + 4;
    auto *px = static_cast<unsigned char *>(malloc((size_t)stride * h));
    for (int i = 0; i < stride * h; i++)
        px[i] = 0;
    auto set = [&](int x, int y, int r, int g, int b, int a) {
        unsigned char *p = px + y * stride + 4 * x;
        p[0] = (unsigned char)r, p[1] = (unsigned char)g, p[2] = (unsigned char)b, p[3] = (unsigned char)a;
    };
    set(0, 0, 200, 100, 0, 128);
    set(1, 0, 1, 2, 3, 255);
    set(8, 1, 9, 8, 7, 255);
    auto *out = collapseRGBA(px, w, h, &stride, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(stride, 27);
    EXPECT_EQ((std::vector<int>{out[0], out[1], out[2]}), (std::vector<int>{227, 177, 127}));
    EXPECT_EQ((std::vector<int>{out[3], out[4], out[5]}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(out[6], 255); // alpha 0 over white
    const unsigned char *last = out + 27 + 3 * 8;
    EXPECT_EQ((std::vector<int>{last[0], last[1], last[2]}), (std::vector<int>{9, 8, 7}));
    free(out);

    // checkerboard: 8 x 8 squares of 153 and 102
    const int cw = 17, ch = 9;
    stride = cw * 4;
    px = static_cast<unsigned char *>(calloc((size_t)stride * ch, 1));
    px[4 * 16 + 3] = 128; // (16, 0) black at half
    out = collapseRGBA(px, cw, ch, &stride, 1);
    auto grey = [&](int x, int y) { return out[(y * cw + x) * 3]; };
    EXPECT_EQ(grey(0, 0), 153);
    EXPECT_EQ(grey(8, 0), 102);
    EXPECT_EQ(grey(0, 8), 102);
    EXPECT_EQ(grey(8, 8), 153);
    EXPECT_EQ(grey(16, 0), 153 * 127 / 256);
    free(out);
}

TEST(Helpers, ContrastStretch)
{
    // red spans 50 to 150; green and blue the full range
    unsigned char rgb[] = {50, 0, 255, 100, 128, 0, 150, 255, 7, 0, 0, 0};
    contrastStretch(rgb, 9, 2, 3, 1, nullptr);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[3], 127);
    EXPECT_EQ(rgb[6], 255);
    EXPECT_EQ(rgb[4], 128);
    EXPECT_EQ(rgb[9], 0); // row padding untouched

    // RGBA keeps alpha; one colour is left alone
    unsigned char rgba[] = {10, 20, 30, 40, 10, 20, 30, 41};
    contrastStretch(rgba, 8, 7, 2, 1, nullptr);
    EXPECT_EQ((std::vector<int>(rgba, rgba + 8)), (std::vector<int>{10, 20, 30, 40, 10, 20, 30, 41}));

    // indices: only the colours in use set the range; the map changes, unused entries clamp
    std::array<unsigned char, 768> cmap{};
    const unsigned char cols[3][3] = {{100, 100, 100}, {200, 150, 120}, {20, 250, 255}};
    for (int i = 0; i < 3; i++)
        for (int c = 0; c < 3; c++)
            cmap[3 * i + c] = cols[i][c];
    cmap[3 * 5] = 250; // unused, beyond red's range
    unsigned char idx[4] = {0, 1, 0, 1};
    contrastStretch(idx, 99, 1, 2, 2, cmap.data());
    EXPECT_EQ((std::vector<int>{cmap[0], cmap[1], cmap[2]}), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ((std::vector<int>{cmap[3], cmap[4], cmap[5]}), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(cmap[15], 255);
    EXPECT_EQ((std::vector<int>(idx, idx + 4)), (std::vector<int>{0, 1, 0, 1}));

    unsigned char bits[2] = {0x0f, 0xf0}; // bilevel: nothing to stretch
    contrastStretch(bits, 1, 0, 8, 2, nullptr);
    EXPECT_EQ(bits[0], 0x0f);
}

TEST(Helpers, SelfAvoidTable)
{
    auto wrapped = [](int d, int size) {
        long long best = (long long)d * d;
        for (int k : {-size, size})
            best = std::min(best, (long long)(d + k) * (d + k));
        return best;
    };
    // The generator is per thread: each fresh thread starts from the same state.
    int fx = 0, fy = 0, bx = -1, by = -1;
    std::thread([&] {
        fx = kp_rand() % 100, fy = kp_rand() % 100;
        for (int c = 1; c < 60; c++)
            kp_rand(), kp_rand();
        // second point: the candidate farthest from the first, wrapped, first of ties
        long long best = 0;
        for (int c = 0; c < 60; c++) {
            int x = kp_rand() % 100, y = kp_rand() % 100;
            long long d = wrapped(x - fx, 100) + wrapped(y - fy, 100);
            if (d > best)
                best = d, bx = x, by = y;
        }
    }).join();
    unsigned short *one = nullptr, *two = nullptr;
    std::thread([&] { one = selfAvoidTable(1, 100, 100); }).join();
    std::thread([&] { two = selfAvoidTable(2, 100, 100); }).join();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one[0], fx);
    EXPECT_EQ(one[1], fy);
    EXPECT_EQ(two[0], fx);
    EXPECT_EQ(two[2], bx);
    EXPECT_EQ(two[3], by);
    free(one);
    free(two);

    // a 1 x 1 plane: every point lands on the first, none is left unset
    unsigned short *same = selfAvoidTable(3, 1, 1);
    ASSERT_NE(same, nullptr);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(same[i], 0);
    free(same);
    EXPECT_EQ(selfAvoidTable(0, 10, 10), nullptr);
    EXPECT_EQ(selfAvoidTable(5, 0, 10), nullptr);
}

TEST(Helpers, RepeatBorder)
{
    unsigned short hx = 9, vy = 9;
    {
        // RGB 40 x 30, every channel 4 x column: the last column jumps back to 0
        std::vector<unsigned char> px(40 * 30 * 3);
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++)
                for (int c = 0; c < 3; c++)
                    px[(y * 40 + x) * 3 + c] = (unsigned char)(4 * x);
        getRepeatBorder(px.data(), 2, 40, 30, 120, &hx, &vy);
        EXPECT_EQ(hx, 712); // 13572 * 100 / 1670 - 100
        EXPECT_EQ(vy, 0);
        hx = vy = 9;
        getRepeatBorder(px.data(), 2, 20, 20, 120, &hx, &vy); // 20 x 20: not measured
        EXPECT_EQ(hx, 0);
        EXPECT_EQ(vy, 0);
    }
    {
        // indices 30 x 40: a diagonal dot, last row all 5 -> seam pairs differ in all 29 pixels
        std::vector<unsigned char> px(30 * 40, 0);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 30; x++)
                px[y * 30 + x] = y == 39 ? 5 : (x == y % 30);
        getRepeatBorder(px.data(), 1, 30, 40, 30, &hx, &vy);
        EXPECT_EQ(vy, 314); // average 74 / 10 = 7; 2900 / 7 - 100
    }
    getRepeatBorder(nullptr, 1, 30, 40, 30, &hx, &vy);
    EXPECT_EQ(hx, 0);
    EXPECT_EQ(vy, 0);
}

// Sides up to INT_MAX: the seams lie at the far columns and rows, whatever
// the side. The rows are blank pages mapped on demand, with a page no access
// reaches on either side.
TEST(Helpers, RepeatBorderOfSidesUpToTheIntLimit)
{
    struct Case {
        const char *what;
        int width, height, stride;
    } cases[] = {
        {"columns", INT_MAX, 3, (INT_MAX / 8) + 1},
        {"rows", 3, INT_MAX, 1},
    };
    const size_t page = 4096;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t bytes = (size_t(c.stride) * c.height + page - 1) / page * page;
        void *map = mmap(nullptr, bytes + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        unsigned char *rows = static_cast<unsigned char *>(map) + page;
        ASSERT_EQ(mprotect(rows, bytes, PROT_READ), 0);
        unsigned short hx = 9, vy = 9;
        getRepeatBorder(rows, 0, c.width, c.height, c.stride, &hx, &vy);
        EXPECT_EQ(hx, 0);
        EXPECT_EQ(vy, 0);
        munmap(map, bytes + 2 * page);
    }
}

TEST(Helpers, RenderRealImg)
{
    // uniform sources: every destination type and source mode
    std::vector<unsigned char> rgb(5 * 3 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = 10, rgb[i + 1] = 20, rgb[i + 2] = 30;
    std::vector<unsigned char> dst(7 * 4 * 4, 0xEE);
    renderRealImg(dst.data(), 7 * 3, 3, 2, 5, 7, 4, 3, 1, 1, rgb.data(), 15, 5, 3, 2, nullptr, 3, 2, 1.5f);
    for (int i = 0; i < 7 * 4 * 3; i += 3)
        ASSERT_EQ((std::vector<int>{dst[i], dst[i + 1], dst[i + 2]}), (std::vector<int>{10, 20, 30})) << i;
    renderRealImg(dst.data(), 7 * 4, 4, -50, -9, 7, 4, 3, 2, 3, rgb.data(), 15, 5, 3, 2, nullptr, 5, 7, 0.7f);
    for (int i = 0; i < 7 * 4 * 4; i += 4)
        ASSERT_EQ((std::vector<int>{dst[i], dst[i + 1], dst[i + 2], dst[i + 3]}), (std::vector<int>{30, 20, 10, 0}));

    std::array<unsigned char, 768> cmap{};
    cmap[9] = 1, cmap[10] = 2, cmap[11] = 3;
    std::vector<unsigned char> ind(4 * 4, 3);
    renderRealImg(dst.data(), 7, 1, -3, 0, 7, 4, 0, 1, 1, ind.data(), 4, 4, 4, 1, cmap.data(), 3, 3, 1.0f);
    for (int i = 0; i < 28; i++)
        ASSERT_EQ(dst[i], 3);
    renderRealImg(dst.data(), 21, 3, 0, 0, 7, 4, 0, 1, 1, ind.data(), 4, 4, 4, 1, cmap.data(), 3, 3, 1.0f);
    EXPECT_EQ((std::vector<int>{dst[18], dst[19], dst[20]}), (std::vector<int>{1, 2, 3}));

    std::vector<unsigned char> bits(2 * 3, 0xFF); // 16 x 3, all set (black)
    renderRealImg(dst.data(), 7, 1, 0, 0, 7, 4, 0, 1, 1, bits.data(), 2, 16, 3, 0, nullptr, 1, 1, 1.0f);
    EXPECT_EQ(dst[5], 255);
    renderRealImg(dst.data(), 21, 3, 0, 0, 7, 4, 0, 1, 1, bits.data(), 2, 16, 3, 0, nullptr, 1, 1, 1.0f);
    EXPECT_EQ(dst[5], 0);
    std::fill(bits.begin(), bits.end(), 0);
    renderRealImg(dst.data(), 7, 1, 0, 0, 7, 4, 0, 1, 1, bits.data(), 2, 16, 3, 0, nullptr, 1, 1, 1.0f);
    EXPECT_EQ(dst[5], 254);
    renderRealImg(dst.data(), 21, 3, 0, 0, 7, 4, 0, 1, 1, bits.data(), 2, 16, 3, 0, nullptr, 1, 1, 1.0f);
    EXPECT_EQ(dst[5], 255);

    // zero steps: every sample is column 0 of the last source row (rows count bottom-up)
    std::vector<unsigned char> rows = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    renderRealImg(dst.data(), 7, 1, 4, 4, 7, 4, 0, 1, 1, rows.data(), 3, 3, 3, 1, cmap.data(), 0, 0, 1.0f);
    for (int i = 0; i < 28; i++)
        ASSERT_EQ(dst[i], 7);
}

// Rows at a stride smaller than a row, in a buffer of exactly height x |stride|
// bytes (a negative stride starts at the last of them): every call that takes
// such rows refuses them before it reads or writes one, so the buffers stay
// as they were and nothing past them is read.
TEST(Strides, TheImageHelpersRefuseAStrideSmallerThanARow)
{
    const int w = 24, h = 24; // above 20 both ways: the seam measure reads every row
    struct Rows {
        std::vector<unsigned char> bytes;
        unsigned char *first;
    };
    // Colours from a few values only, so that the palette calls would count them.
    auto rowsAt = [&](int stride, int height) {
        Rows r{std::vector<unsigned char>(std::max<size_t>(1, size_t(std::abs(stride)) * height)), nullptr};
        for (size_t i = 0; i < r.bytes.size(); i++)
            r.bytes[i] = (unsigned char)(kp_rand() & 1 ? 255 : 0);
        r.first = r.bytes.data() + (stride < 0 ? size_t(-stride) * (height - 1) : 0);
        return r;
    };
    auto narrowStrides = [](int rowBytes) { return std::vector<int>{rowBytes - 1, rowBytes / 2, 0, 1 - rowBytes}; };
    const int typeBytes[8] = {0, 1, 3, 0, 0, 0, 0, 4};

    for (int type : {0, 1, 2, 7}) {
        const int rowBytes = type == 0 ? (w + 7) / 8 : w * typeBytes[type];
        for (int stride : narrowStrides(rowBytes)) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", stride " << stride);
            Rows r = rowsAt(stride, h);
            const std::vector<unsigned char> before = r.bytes;
            unsigned short hx = 9, vy = 9;
            getRepeatBorder(r.first, type, w, h, stride, &hx, &vy);
            EXPECT_EQ(hx, 0);
            EXPECT_EQ(vy, 0);
            if (type == 2 || type == 7) {
                contrastStretch(r.first, stride, type, w, h, nullptr);
                EXPECT_EQ(r.bytes, before);
                unsigned char colours[768];
                EXPECT_EQ((type == 2 ? checkTrueColorPalette : checkRGBAPalette)(r.first, stride, w, h, colours), 0);
            }
        }
    }

    // The repeated rendering, with one source pixel per destination pixel so
    // that every source pixel is sampled: a narrow destination, then a narrow source.
    std::array<unsigned char, 768> cmap{};
    for (int dstType : {1, 3, 4}) {
        for (int stride : narrowStrides(w * dstType)) {
            SCOPED_TRACE(testing::Message() << "destination of " << dstType << " bytes, stride " << stride);
            Rows src = rowsAt(w, h), dst = rowsAt(stride, h);
            const std::vector<unsigned char> before = dst.bytes;
            renderRealImg(dst.first, stride, dstType, 0, 0, w, h, 0, 1, 1, src.first, w, w, h, 1, cmap.data(), 1, 1,
                          1.0f);
            EXPECT_EQ(dst.bytes, before);
        }
    }
    for (int srcMode : {0, 1, 2}) {
        const int rowBytes = srcMode == 0 ? (w + 7) / 8 : srcMode == 1 ? w : 3 * w;
        for (int stride : narrowStrides(rowBytes)) {
            SCOPED_TRACE(testing::Message() << "source mode " << srcMode << ", stride " << stride);
            Rows src = rowsAt(stride, h), dst = rowsAt(3 * w, h);
            const std::vector<unsigned char> before = dst.bytes;
            renderRealImg(dst.first, 3 * w, 3, 0, 0, w, h, 0, 1, 1, src.first, stride, w, h, srcMode, cmap.data(), 1,
                          1, 1.0f);
            EXPECT_EQ(dst.bytes, before);
        }
    }
}
