/*
 * Checks the two functions that collect an image's distinct colours into a 256-entry map and
 * return their count, or 0 when no palette can be made. Images are built in memory with padded
 * rows, so reading padding as pixels would add colours and change the count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kload_palette.h"

namespace {

// A width x 1 RGB row whose pixel i has colour i % distinct, in a wider stride.
std::vector<unsigned char> rgbRow(int width, int distinct, int stride)
{
    // The padding value 0xEE never matches a pixel, whose third byte is 7.
    std::vector<unsigned char> px(size_t(stride), 0xEE);
    for (int i = 0; i < width; ++i) {
        int c = i % distinct;
        // The colour number is split over two bytes, so colour 256 becomes (1, 0, 7) and stays
        // distinct from colour 0.
        px[size_t(3 * i)] = (unsigned char)(c >> 8);
        px[size_t(3 * i + 1)] = (unsigned char)c;
        px[size_t(3 * i + 2)] = 7;
    }
    return px;
}

}  // namespace

TEST(CheckTrueColorPalette, CountsUpTo256InFirstAppearanceOrder)
{
    // The limit is exact: 256 colours fit, and the 257th turns the result into 0.
    struct Case {
        int width, distinct, result;
    } cases[] = {{1, 1, 1}, {600, 256, 256}, {600, 257, 0}, {300, 300, 0}, {10, 3, 3}};
    for (const Case& c : cases) {
        std::vector<unsigned char> px = rgbRow(c.width, c.distinct, 3 * c.width + 5);
        unsigned char map[768] = {};
        EXPECT_EQ(checkTrueColorPalette(px.data(), 3 * c.width + 5, c.width, 1, map), c.result)
            << c.width << "/" << c.distinct;
        if (c.result == 256) {
            EXPECT_EQ(map[3 * 255], 0);
            EXPECT_EQ(map[3 * 255 + 1], 255);
            EXPECT_EQ(map[3 * 255 + 2], 7);
        }
    }

    // Two rows: stride honoured, order of first appearance kept across rows.
    const unsigned char img[2][8] = {{9, 9, 9, 1, 2, 3, 0xAA, 0xAA}, {1, 2, 3, 4, 5, 6, 0xBB, 0xBB}};
    unsigned char map[768] = {};
    EXPECT_EQ(checkTrueColorPalette(&img[0][0], 8, 2, 2, map), 3);
    const unsigned char expected[9] = {9, 9, 9, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(memcmp(map, expected, 9), 0);
    EXPECT_EQ(checkTrueColorPalette(nullptr, 8, 2, 2, map), 0);
}

TEST(CheckRGBAPalette, OpaqueOnlyAndPartialAlphaRejects)
{
    // Fully transparent pixels add no colour, so the two equal opaque ones count as 1. Any alpha
    // between 0 and 255 rejects the image.
    unsigned char px[4][4] = {{0, 0, 0, 0}, {10, 20, 30, 255}, {99, 99, 99, 0}, {10, 20, 30, 255}};
    unsigned char map[768] = {};
    EXPECT_EQ(checkRGBAPalette(&px[0][0], 16, 4, 1, map), 1);
    EXPECT_EQ(map[0], 10);
    EXPECT_EQ(map[2], 30);
    px[2][3] = 128;
    EXPECT_EQ(checkRGBAPalette(&px[0][0], 16, 4, 1, map), 0);
    unsigned char clear[2][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    EXPECT_EQ(checkRGBAPalette(&clear[0][0], 8, 2, 1, map), 0);
}
