// EAT designs with their compact palettes, and run-length Colorado designs.
#include "fx_cad.h"
#include "kload.h"
#include "load_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace cadfx;

namespace {

const int kEat = 20, kColorado = 48;

Load loadEat(const Bytes &b, int mode = 1)
{
    return loadPath(kEat, tempFile("design", b), mode);
}

std::array<int, 3> slot(const Load &l, int i)
{
    return {l.cmap[3 * i], l.cmap[3 * i + 1], l.cmap[3 * i + 2]};
}

using Rgb = std::array<int, 3>;
const Rgb kWhite = {255, 255, 255};

TEST(Eat, PaletteGoesToTheIndicesUsed)
{
    Load l = loadFixture(kEat, "bits8.eat");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
    EXPECT_EQ(l.width, 3);
    EXPECT_EQ(l.height, 2);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(l.description, " ");
    EXPECT_EQ(l.pixels, (Bytes{0, 5, 9, 9, 5, 0}));
    EXPECT_EQ(slot(l, 0), (Rgb{43, 83, 123}));
    EXPECT_EQ(slot(l, 5), (Rgb{255, 3, 7})); // (63, 0, 1)
    EXPECT_EQ(slot(l, 9), kWhite);           // (0, 0, 0)
    for (int i : {1, 4, 6, 10, 255}) EXPECT_EQ(slot(l, i), kWhite) << i; // not in the file
}

TEST(Eat, ManyEntriesFillFromSlotOne)
{
    Bytes palette;
    for (int e = 0; e < 200; e++) {
        palette.push_back(uint8_t(e % 64));
        palette.push_back(1);
        palette.push_back(2);
    }
    Load l = loadEat(eat(4, 1, 1, 3, 200, {7, 7, 3, 0}, palette));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(slot(l, 0), kWhite);
    EXPECT_EQ(slot(l, 1), (Rgb{3, 7, 11}));
    EXPECT_EQ(slot(l, 200), (Rgb{(199 % 64) * 4 + 3, 7, 11}));
    EXPECT_EQ(slot(l, 201), kWhite);
}

TEST(Eat, OnlyOneAndOneTwentySeven)
{
    Load l = loadEat(eat(2, 2, 1, 3, 2, {1, 127, 127, 1}, {0, 0, 0, 63, 63, 63}));
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(slot(l, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(slot(l, 127), kWhite);
    // With a third index the palette stands.
    Load three = loadEat(eat(2, 2, 1, 3, 3, {1, 127, 2, 1}, {0, 0, 0, 10, 10, 10, 63, 63, 63}));
    ASSERT_EQ(three.status, 0);
    EXPECT_EQ(slot(three, 1), kWhite);
    EXPECT_EQ(slot(three, 127), kWhite);
    EXPECT_EQ(slot(three, 2), (Rgb{43, 43, 43}));
}

TEST(Eat, FourAndOneBitPixels)
{
    Load four = loadFixture(kEat, "bits4.eat");
    ASSERT_EQ(four.status, 0);
    EXPECT_EQ(four.type, KLOAD_TYPE_CMAP);
    EXPECT_EQ(four.pixels, (Bytes{0, 1, 1, 0, 1, 1})); // nibbles, high first, straight across rows
    EXPECT_EQ(slot(four, 0), kWhite);
    EXPECT_EQ(slot(four, 1), (Rgb{3, 3, 163}));

    // Width 3: the second row is bits 3 to 5 of the first byte (0xA8).
    Load one = loadFixture(kEat, "bits1.eat");
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(one.type, KLOAD_TYPE_BILEVEL);
    EXPECT_EQ(one.pixels, (Bytes{0xA0, 0x40}));
    Load wide = loadEat(eat(10, 2, 3, 0, 1, {0xFF, 0xC0, 0x3F}, {}));
    ASSERT_EQ(wide.status, 0);
    EXPECT_EQ(wide.pixels, (Bytes{0xFF, 0xC0, 0x00, 0xC0})); // bits 10 to 19: 0000 0000 11
}

TEST(Eat, HeaderOnlyLeavesTheMap)
{
    Load l = loadFixture(kEat, "bits8.eat", 0);
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.width, 3);
    for (int i = 0; i < 768; i++) ASSERT_EQ(l.cmap[i], 0xAB) << i;
}

TEST(Eat, Refused)
{
    Bytes px(6, 1), pal(9, 1);
    Bytes good = eat(3, 2, 1, 3, 3, px, pal);
    ASSERT_EQ(loadEat(good).status, 0);
    Bytes v512 = good;
    v512[12] = 0, v512[13] = 0, v512[14] = 2, v512[15] = 0;
    struct Case {
        const char *what;
        Bytes b;
    } cases[] = {
        {"value 512 at 12", v512},
        {"width 0", eat(0, 2, 1, 3, 3, px, pal)},
        {"height 262,141", eat(3, 262141, 1, 3, 3, px, pal)},
        {"no entries", eat(3, 2, 1, 3, 0, px, pal)},
        {"17 entries of 4 bits", eat(3, 2, 1, 1, 17, px, Bytes(51, 1))},
        {"3 entries of 1 bit", eat(3, 2, 3, 0, 3, {0}, {})},
        {"storage code 1, 2", eat(3, 2, 1, 2, 1, px, pal)},
        {"storage code 2, 0", eat(3, 2, 2, 0, 1, px, pal)},
        {"palette cut", Bytes(good.begin(), good.end() - 1)},
        {"1-bit data cut", eat(80, 40, 3, 0, 1, Bytes(300, 0), {})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadEat(c.b).status, KLOAD_NOT_FORMAT);
        EXPECT_EQ(loadEat(c.b, 0).status, KLOAD_NOT_FORMAT);
    }
}

// ---- Colorado ----------------------------------------------------------------

Load loadColorado(const Bytes &b, int bands = 1)
{
    return loadPath(kColorado, tempFile("design", b), 1, bands);
}

TEST(Colorado, RunsAcrossRowsAndBands)
{
    Bytes want;
    for (int y = 4; y >= 0; y--)
        for (int x = 0; x < 7; x++) want.push_back(uint8_t(designPixel(x, y) / 64));
    Load l = loadFixture(kColorado, "basic.col");
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(l.bandStatus, 0);
    EXPECT_EQ(l.type, KLOAD_TYPE_CMAP);
    EXPECT_EQ(l.width, 7);
    EXPECT_EQ(l.height, 5);
    EXPECT_EQ(l.bottomUp, 1);
    EXPECT_EQ(l.description, " ");
    EXPECT_EQ(l.pixels, want);
    for (int i : {0, 3, 255}) EXPECT_EQ(slot(l, i), (Rgb{mapR(i), mapG(i), mapB(i)})); // bytes 6i, 6i + 2, 6i + 4

    // The position in the stream carries from band to band.
    Load rows = loadColorado(colorado(3, 2, {3, 1, 3, 2}), 2);
    ASSERT_EQ(rows.bandStatus, 0);
    EXPECT_EQ(rows.pixels, (Bytes{1, 1, 1, 2, 2, 2}));
}

TEST(Colorado, RunsCutByBandsCarryIntoTheNext)
{
    // 4 x 16 in runs of 6 pixels: most runs cross a row and many a band.
    Bytes stream, want;
    for (int i = 0; i < 64 / 6; i++) stream.insert(stream.end(), {6, uint8_t(i + 1)});
    stream.insert(stream.end(), {9, 99, 4, 50}); // 9 would pass the picture's end: passed over
    for (int k = 0; k < 64; k++) want.push_back(uint8_t(k < 60 ? k / 6 + 1 : 50));
    Bytes file = colorado(4, 16, stream);
    for (int bands : {1, 2, 3, 16}) {
        Load l = loadColorado(file, bands);
        EXPECT_EQ(l.bandStatus, 0) << bands;
        EXPECT_EQ(l.pixels, want) << bands << " bands";
    }
}

TEST(Colorado, Runs)
{
    struct Case {
        const char *what;
        Bytes stream;
        int status;
        Bytes pixels; // 3 x 2
    } cases[] = {
        {"run across a row", {2, 1, 4, 2}, 0, {1, 1, 2, 2, 2, 2}},
        {"count 0", {2, 1, 0, 5, 4, 2}, KLOAD_BAD_DATA, {1, 1, 0, 0, 0, 0}},
        // Too long for the rest of the band: passed over, shorter runs still fill it.
        {"overrunning run", {2, 1, 9, 7, 3, 2, 1, 3}, 0, {1, 1, 2, 2, 2, 3}},
        {"stream too short", {2, 1, 2, 2}, KLOAD_BAD_DATA, {1, 1, 2, 2, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Load l = loadColorado(colorado(3, 2, c.stream));
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.bandStatus, c.status);
        EXPECT_EQ(l.pixels, c.pixels);
    }
}

TEST(Colorado, StreamStartAndHeader)
{
    Bytes stream = {6, 4};
    Load at1536 = loadColorado(colorado(3, 2, stream, 1536));
    ASSERT_EQ(at1536.status, 0);
    EXPECT_EQ(at1536.bandStatus, 0);
    EXPECT_EQ(at1536.pixels, Bytes(6, 4));
    EXPECT_EQ(loadColorado(colorado(3, 2, stream, 10000)).status, 0);

    Bytes good = colorado(3, 2, stream);
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char *what;
        Bytes b;
    } cases[] = {
        {"stream at 1,535", colorado(3, 2, stream, 1535)},
        {"stream at 10,001", colorado(3, 2, stream, 10001)},
        {"stream longer than the file", with(8, 0x7F)},
        {"stream length 1", colorado(3, 2, {6}, 2048)},
        {"byte 0", with(0, 1)},
        {"byte 18", with(18, 1)},
        {"byte 19", with(19, 24)},
        {"width 0", with(5, 0)},
        {"height 0", with(7, 0)},
        {"filler at 20", with(20, 1)},
        {"filler at 511", with(511, 1)},
        {"cut colour map", Bytes(good.begin(), good.begin() + 1000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(loadColorado(c.b).status, KLOAD_NOT_FORMAT);
    }
}

} // namespace
