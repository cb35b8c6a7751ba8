#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "grid.h"
#include "image/ContourFilters.h"

namespace {

using Rows = std::vector<std::string>;

struct Case {
    const char* name;
    Rows before;
    bool wrap;
    Rows after;
};

TEST(ContourRemove, EatsAreasFromTheirBorders)
{
    const Case cases[] = {
        {"only the colour", {"555", "555"}, false, {"555", "555"}},
        {"3 x 3 block in two passes", {"22222", "25552", "25552", "25552", "22222"}, false,
         {"22222", "22222", "22222", "22222", "22222"}},
        {"tie: 2 met first", {"253", "253", "253"}, false, {"223", "223", "223"}},
        {"tie: 3 met first", {"352", "352", "352"}, false, {"332", "332", "332"}},
        {"majority of the neighbours", {"2223", "2553", "2233"}, false, {"2223", "2233", "2233"}},
        {"tiled: neighbours across the edge", {"522", "522", "533"}, true, {"222", "222", "233"}},
    };
    for (const Case& c : cases) {
        KanvoxImage img = grid::indexed(c.before);
        contourRemove(img, 5, nullptr, c.wrap);
        EXPECT_EQ(grid::rows(img), c.after) << c.name;
    }
}

TEST(ContourRemove, ProtectedColourAndRgbKeys)
{
    uint8_t prot[256] = {};
    prot[5] = 1;
    KanvoxImage img = grid::indexed({"222", "252", "222"});
    contourRemove(img, 5, prot, false);
    EXPECT_EQ(grid::rows(img)[1], "252");

    // RGBA: the key is R, G, B; the pixel keeps its own alpha.
    KanvoxImage rgba;
    rgba.create(3, 1, 32);
    const uint8_t px[] = {10, 20, 30, 255, 1, 2, 3, 77, 10, 20, 30, 200};
    std::memcpy(rgba.bits(), px, sizeof px);
    contourRemove(rgba, 0x010203, nullptr, false);
    const uint8_t expected[] = {10, 20, 30, 255, 10, 20, 30, 77, 10, 20, 30, 200};
    EXPECT_EQ(0, std::memcmp(rgba.bits(), expected, sizeof expected));

    KanvoxImage rgb;
    rgb.create(2, 1, 24);
    const uint8_t p3[] = {9, 9, 9, 1, 2, 3};
    std::memcpy(rgb.bits(), p3, sizeof p3);
    contourRemove(rgb, 0x010203, nullptr, false);
    EXPECT_EQ(rgb.scanLine(0)[3], 9);
    EXPECT_EQ(rgb.scanLine(0)[5], 9);
}

// After a first pass over the picture (for pruning, a first round of its 8
// templates), a pass looks only where the colour can still change: a small
// area on a large ground costs about one pass of the whole picture, not one
// for each pass the filter makes.
TEST(ContourPasses, LaterPassesScanOnlyWhereTheColourIsLeft)
{
    const int W = 120, H = 40;
    // ground 2 with a band of 3 on the right
    auto ground = [](int x, int) { return x >= 100 ? 3 : 2; };
    struct Case {
        const char* name;
        bool prune;
        bool (*before)(int x, int y); // where colour 5 is
        bool (*after)(int x, int y);
        int64_t mostScanned; // past the first pass
    };
    const Case cases[] = {
        {"remove: a block 30 x 21, eaten in 11 passes", false,
         [](int x, int y) { return x >= 10 && x < 40 && y >= 10 && y < 31; }, [](int, int) { return false; },
         12 * 32 * 23}, // 12 passes over the block and its border
        {"prune: a line with a spur, 40 passes shorten each free end by 5", true,
         [](int x, int y) { return (y == 20 && x >= 10 && x <= 60) || (x == 30 && y >= 12 && y < 20); },
         [](int x, int y) { return (y == 20 && x >= 15 && x <= 55) || (x == 30 && y >= 17 && y < 20); },
         39 * (51 + 8)}, // the line and the spur's rows
        {"prune: lines down both edges hold the colour in every row, a spur of 10 loses 5", true,
         [](int x, int y) { return x == 5 || x == 114 || (y == 20 && x > 5 && x <= 15); },
         [](int x, int y) { return x == 5 || x == 114 || (y == 20 && x > 5 && x <= 10); },
         7 * 110 * H + 32 * 64}, // a round of the 8 templates over the rows, then about the spur
    };
    for (const Case& c : cases) {
        KanvoxImage img;
        ASSERT_TRUE(img.create(W, H, 8));
        img.data()->numColors = 36;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                img.scanLine(y)[x] = uint8_t(c.before(x, y) ? 5 : ground(x, y));
        const int64_t before = contourPixelsScanned();
        if (c.prune)
            contourPrune(img, 5, nullptr, false);
        else
            contourRemove(img, 5, nullptr, false);
        const int64_t scanned = contourPixelsScanned() - before;
        Rows expected;
        for (int y = 0; y < H; ++y) {
            std::string row;
            for (int x = 0; x < W; ++x)
                row += grid::charOf(c.after(x, y) ? 5 : ground(x, y));
            expected.push_back(row);
        }
        EXPECT_EQ(grid::rows(img), expected) << c.name;
        EXPECT_LE(scanned, W * H + c.mostScanned) << c.name;
    }
}

TEST(ContourPrune, ShortensFreeEnds)
{
    const Case cases[] = {
        {"line of 12 keeps its middle 2", {"00000000000000", "01111111111110", "00000000000000"}, false,
         {"00000000000000", "00000011000000", "00000000000000"}},
        {"line of 10 keeps one pixel", {"000000000000", "011111111110", "000000000000"}, false,
         {"000000000000", "000001000000", "000000000000"}},
        {"isolated pixel stays", {"000", "010", "000"}, false, {"000", "010", "000"}},
        {"closed ring stays", {"000000", "011110", "010010", "010010", "011110", "000000"}, false,
         {"000000", "011110", "010010", "010010", "011110", "000000"}},
        {"untiled right edge is its own E neighbour", {"0000000", "0001111", "0000000"}, false,
         {"0000000", "0000000", "0000000"}},
        {"tiled right edge has a free end", {"0000000", "0001111", "0000000"}, true,
         {"0000000", "0000100", "0000000"}},
        {"diagonal spur", {"00000", "01000", "00100", "00010", "00000"}, false,
         {"00000", "00000", "00100", "00000", "00000"}},
    };
    for (const Case& c : cases) {
        KanvoxImage img = grid::indexed(c.before);
        contourPrune(img, 1, nullptr, c.wrap);
        EXPECT_EQ(grid::rows(img), c.after) << c.name;
    }
}

TEST(ContourThin, Skeletons)
{
    const Case cases[] = {
        {"3 x 8 bar keeps its middle row",
         {"000000000000", "000000000000", "001111111100", "001111111100", "001111111100", "000000000000",
          "000000000000"},
         true,
         {"000000000000", "000000000000", "000000000000", "001111111100", "000000000000", "000000000000",
          "000000000000"}},
        {"5 x 5 square keeps three middle pixels",
         {"000000000", "000000000", "001111100", "001111100", "001111100", "001111100", "001111100", "000000000",
          "000000000"},
         true,
         {"000000000", "000000000", "000000000", "000000000", "000111000", "000000000", "000000000", "000000000",
          "000000000"}},
        {"a one-pixel line stays", {"00000", "01110", "00000"}, true, {"00000", "01110", "00000"}},
    };
    for (const Case& c : cases) {
        KanvoxImage img = grid::indexed(c.before);
        contourThin(img, 1);
        EXPECT_EQ(grid::rows(img), c.after) << c.name;
    }
}

// The thinning as plainly written: every pixel of the colour has its whole
// neighbourhood read in every pass.
void plainThin(KanvoxImage& img, int colour)
{
    static const int deletable[] = {
        19,  22,  23,  25,  26,  27,  30,  31,  50,  51,  52,  54,  55,  58,  59,  62,  63,  88,  89,  90,  91,
        94,  95,  122, 123, 126, 127, 152, 153, 154, 155, 158, 159, 176, 178, 179, 180, 182, 183, 184, 185, 186,
        187, 188, 189, 190, 191, 208, 216, 217, 218, 219, 222, 223, 240, 242, 243, 244, 246, 247, 248, 249, 250,
        251, 252, 253, 254, 255, 304, 306, 307, 308, 310, 311, 314, 315, 318, 319, 378, 379, 382, 383, 400, 408,
        409, 410, 411, 414, 415, 432, 434, 435, 436, 438, 439, 440, 441, 442, 443, 444, 445, 446, 447, 464, 472,
        473, 474, 475, 478, 479, 496, 498, 499, 500, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511};
    bool table[512] = {};
    for (int c : deletable)
        table[c] = true;
    const int W = img.width(), H = img.height();
    for (int cycle = 0; cycle < 10; ++cycle) {
        bool changed = false;
        for (int mask : {128, 2, 32, 8}) {
            // rows above as they were before the pass, rows below as they are
            std::vector<uint8_t> up(img.scanLine(H - 1), img.scanLine(H - 1) + W);
            for (int y = 0; y < H; ++y) {
                const std::vector<uint8_t> cur(img.scanLine(y), img.scanLine(y) + W);
                std::vector<uint8_t> out = cur;
                const uint8_t* down = img.scanLine((y + 1) % H);
                for (int x = 0; x < W; ++x) {
                    if (cur[x] != colour)
                        continue;
                    const int l = (x + W - 1) % W, r = (x + 1) % W;
                    const int code = (up[l] == colour) << 8 | (up[x] == colour) << 7 | (up[r] == colour) << 6 |
                                     (cur[l] == colour) << 5 | 1 << 4 | (cur[r] == colour) << 3 |
                                     (down[l] == colour) << 2 | (down[x] == colour) << 1 | (down[r] == colour);
                    if ((code & mask) || !table[code])
                        continue;
                    out[x] = mask == 128 ? up[x] : mask == 2 ? down[x] : mask == 32 ? cur[l] : cur[r];
                    changed = true;
                }
                std::memcpy(img.scanLine(y), out.data(), size_t(W));
                up = cur;
            }
        }
        if (!changed)
            return;
    }
}

// A pass removes a pixel only towards an open side: the neighbourhood is
// read only where the pixel on that side is not the colour, so the inside
// of a large area costs no more than its ground. The pictures stay those
// of the plain thinning, at the wrapped edges and for widths that are no
// multiple of the words the rows are read in as well.
TEST(ContourThin, PassesReadTheNeighbourhoodOnlyWhereTheSideIsOpen)
{
    struct Case {
        const char* name;
        int w, h, colour;
        int (*pixel)(int x, int y);
        int64_t mostRead;
    };
    const Case cases[] = {
        {"a block 40 x 24 on a ground of 0", 61, 40, 1,
         [](int x, int y) { return x >= 10 && x < 50 && y >= 8 && y < 32 ? 1 : 0; }, 40 * 2 * (40 + 24)},
        {"stripes across the wrapped edges, width 13", 13, 9, 2, [](int x, int y) { return (x + 2 * y) % 7 < 4 ? 2 : 5; },
         40 * 13 * 9},
        {"noise of three indices", 37, 23, 1, [](int x, int y) { return int(((unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u)) >> 5) % 3; }, 40 * 37 * 23},
        {"one column", 1, 17, 1, [](int, int y) { return y % 5 < 3 ? 1 : 0; }, 40 * 17},
        {"one row", 29, 1, 1, [](int x, int) { return x % 9 < 6 ? 1 : 4; }, 40 * 29},
        {"an index no pixel holds", 20, 10, 300, [](int x, int y) { return (x + y) % 2; }, 0},
    };
    for (const Case& c : cases) {
        KanvoxImage img, plain;
        ASSERT_TRUE(img.create(c.w, c.h, 8));
        ASSERT_TRUE(plain.create(c.w, c.h, 8));
        img.data()->numColors = plain.data()->numColors = 36;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                img.scanLine(y)[x] = plain.scanLine(y)[x] = uint8_t(c.pixel(x, y));
        const Rows start = grid::rows(img);
        const int64_t before = contourPixelsScanned();
        contourThin(img, c.colour);
        const int64_t read = contourPixelsScanned() - before;
        plainThin(plain, c.colour);
        EXPECT_EQ(grid::rows(img), grid::rows(plain)) << c.name;
        EXPECT_LE(read, c.mostRead) << c.name;
        if (c.colour < 36)
            EXPECT_NE(grid::rows(img), start) << c.name << ": the thinning should change the picture";
    }
}

TEST(ContourThin, TakesTheColourOfTheRemovedSide)
{
    // Every removed pixel takes the index of its neighbour on the open side.
    KanvoxImage img = grid::indexed({"2222222222", "3111111114", "3111111114", "3111111114", "5555555555"});
    contourThin(img, 1);
    const Rows r = grid::rows(img);
    EXPECT_EQ(r[1].substr(1, 8), "22222222");
    EXPECT_EQ(r[2].substr(1, 8), "11111111");
    EXPECT_EQ(r[3].substr(1, 8), "55555555");
}

}  // namespace
