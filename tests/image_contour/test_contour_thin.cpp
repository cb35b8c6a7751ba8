#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "grid.h"
#include "image/ContourFilters.h"
#include "image/RowBands.h"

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

// The removal as plainly written: every pass reads the whole picture as it
// stood when the pass began, every pixel of the colour its eight neighbours.
void plainRemove(KanvoxImage& img, int colour, const uint8_t* prot, bool wrap)
{
    const int t = img.data()->type;
    const int bpp = t == CMAP ? 1 : t == TRUE_COL ? 3 : t == RGBA ? 4 : 0;
    if (!bpp || (t == CMAP && prot && colour >= 0 && colour < 256 && prot[colour]))
        return;
    const int W = img.width(), H = img.height();
    auto at = [&](int v, int n) { return wrap ? (v + n) % n : std::min(std::max(v, 0), n - 1); };
    for (;;) {
        std::vector<std::vector<uint8_t>> was;
        for (int y = 0; y < H; ++y)
            was.emplace_back(img.scanLine(y), img.scanLine(y) + W * bpp);
        auto key = [&](int x, int y) {
            const uint8_t* p = &was[size_t(y)][size_t(x * bpp)];
            return bpp == 1 ? int(p[0]) : p[0] << 16 | p[1] << 8 | p[2];
        };
        bool wrote = false;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (key(x, y) != colour)
                    continue;
                std::pair<int, int> seen[8];  // key, count, in order of entry
                int n = 0;
                for (auto [dx, dy] : {std::pair{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}) {
                    const int k = key(at(x + dx, W), at(y + dy, H));
                    if (k == colour)
                        continue;
                    auto it = std::find_if(seen, seen + n, [k](auto& e) { return e.first == k; });
                    if (it == seen + n)
                        seen[n++] = {k, 1};
                    else
                        ++it->second;
                }
                if (n == 0)
                    continue;
                auto best = seen;
                for (auto it = seen; it != seen + n; ++it)
                    if (it->second > best->second)
                        best = it;
                uint8_t* p = img.scanLine(y) + x * bpp;
                if (bpp == 1)
                    p[0] = uint8_t(best->first);
                else {
                    p[0] = uint8_t(best->first >> 16);
                    p[1] = uint8_t(best->first >> 8);
                    p[2] = uint8_t(best->first);
                }
                wrote = true;
            }
        if (!wrote)
            return;
    }
}

// A pass looks one by one only at pixels of the colour beside another
// colour, found eight at a time, and after the first pass only beside what
// the pass before wrote: inside the picture every pixel of an area that is
// eaten is looked at once, when it goes. The pictures stay those of the
// plain passes on every depth the removal takes, at the picture's edges,
// for widths that are no multiple of the groups the rows are read in, and
// with the blocks of rows shared out between threads.
TEST(ContourRemove, MatchesThePlainPassesAndLooksOnlyAtPixelsItEats)
{
    struct Case {
        const char* name;
        int w, h, depth;
        bool wrap;
        int colour;  // an index, or R << 16 | G << 8 | B
        int (*pixel)(int x, int y);  // an index; deeper pictures take (v, 2v, 3v) of it
        int64_t mostLooked;          // kOnce: as many as the pixels of the colour
    };
    constexpr int64_t kOnce = -1, kAny = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {"a block 40 x 24 on stripes of two colours", 61, 40, 8, false, 1,
         [](int x, int y) { return x >= 10 && x < 50 && y >= 8 && y < 32 ? 1 : 2 + x / 7 % 2; }, kOnce},
        {"stripes of three colours across the wrapped edges, width 13", 13, 45, 8, true, 2,
         [](int x, int y) { return (x + 2 * y) % 7 < 3 ? 2 : (x + 2 * y) % 7 < 5 ? 5 : 6; }, kAny},
        {"noise of four indices, untiled", 37, 83, 8, false, 1,
         [](int x, int y) { return int(((unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u)) >> 5) % 4; }, kAny},
        {"noise of four indices, tiled", 37, 83, 8, true, 1,
         [](int x, int y) { return int(((unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u)) >> 5) % 4; }, kAny},
        {"the colour along every edge, tiled", 30, 20, 8, true, 3,
         [](int x, int y) { return x == 0 || y == 0 || x == 29 || y == 19 || (x + y) % 9 == 0 ? 3 : x / 5; }, kAny},
        {"eaten from the last row up, a row a pass through every block of rows", 12, 64, 8, false, 1,
         [](int, int y) { return y == 63 ? 0 : 1; }, kAny},
        {"the same tiled: from both ends, across the wrapped edge", 12, 64, 8, true, 1,
         [](int, int y) { return y == 63 ? 0 : 1; }, kAny},
        {"nine wide", 9, 20, 8, false, 1, [](int x, int y) { return (x * y) % 5 < 3 ? 1 : (x + y) % 3; }, kAny},
        {"one column", 1, 17, 8, false, 1, [](int, int y) { return y % 5 < 3 ? 1 : 0; }, kAny},
        {"one row", 29, 1, 8, true, 1, [](int x, int) { return x % 9 < 6 ? 1 : 4 + x % 2; }, kAny},
        {"an index no pixel holds", 20, 10, 8, false, 300, [](int x, int y) { return (x + y) % 2; }, 0},
        {"RGB: a disc on a ground of three colours", 45, 50, 24, false, 0x050a0f,
         [](int x, int y) { return (x - 22) * (x - 22) + (y - 25) * (y - 25) < 200 ? 5 : x / 15; }, kOnce},
        {"RGBA: stripes, every pixel its own alpha", 33, 41, 32, true, 0x050a0f,
         [](int x, int y) { return (x / 3 + y / 4) % 4 == 1 ? 5 : (x / 3 + y / 4) % 3; }, kAny},
        {"a 1-bit picture is left as it is", 24, 10, 1, false, 1, [](int x, int y) { return (x + y) % 2; }, 0},
    };
    auto fill = [](KanvoxImage& img, const Case& c) {
        ASSERT_TRUE(img.create(c.w, c.h, c.depth));
        img.data()->numColors = 36;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const int v = c.pixel(x, y);
                uint8_t* p = img.scanLine(y);
                if (c.depth == 1) {
                    const uint8_t bit = uint8_t(0x80 >> x % 8);
                    p[x / 8] = uint8_t(v ? p[x / 8] | bit : p[x / 8] & ~bit);
                } else if (c.depth == 8) {
                    p[x] = uint8_t(v);
                } else {
                    const int bpp = c.depth / 8;
                    p[x * bpp] = uint8_t(v);
                    p[x * bpp + 1] = uint8_t(2 * v);
                    p[x * bpp + 2] = uint8_t(3 * v);
                    if (bpp == 4)
                        p[x * bpp + 3] = uint8_t(x * 7 + y);
                }
            }
    };
    auto pixels = [](const KanvoxImage& img) {
        const int n = img.data()->type == BILEVEL ? (img.width() + 7) / 8 : img.width() * KanvoxImageData::depthOf(img.data()->type) / 8;
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < img.height(); ++y)
            rows.emplace_back(img.scanLine(y), img.scanLine(y) + n);
        return rows;
    };
    uint8_t prot[256] = {};
    prot[4] = prot[7] = 1;  // what a pixel of the colour takes may be protected
    for (const Case& c : cases)
        for (int threads : {0, 3}) {
            SCOPED_TRACE(std::string(c.name) + (threads ? ", blocks on 3 threads" : ""));
            KanvoxImage img, plain;
            fill(img, c);
            fill(plain, c);
            const auto start = pixels(img);
            int64_t ofColour = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    ofColour += c.depth >= 8 && c.pixel(x, y) == (c.depth == 8 ? c.colour : c.colour >> 16);
            rowbands::setThreadCount(threads);
            const int64_t before = contourPixelsScanned();
            contourRemove(img, c.colour, c.depth == 8 ? prot : nullptr, c.wrap);
            const int64_t looked = contourPixelsScanned() - before;
            rowbands::setThreadCount(0);
            plainRemove(plain, c.colour, c.depth == 8 ? prot : nullptr, c.wrap);
            EXPECT_TRUE(pixels(img) == pixels(plain));
            EXPECT_LE(looked, c.mostLooked == kOnce ? ofColour : c.mostLooked);
            if (c.mostLooked > 0) {
                EXPECT_TRUE(pixels(img) != start) << "the removal should change the picture";
            }
        }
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
