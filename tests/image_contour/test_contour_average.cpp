/*
 * Tests the contour filters on small pictures in two ways: against slow reference versions that
 * recompute every pixel directly from its disc of neighbours, and against tables of hand-worked
 * results. The references read the unchanged picture and write to a separate byte vector, so no
 * result feeds into a later pixel. They must therefore be run before the filter, which changes the
 * picture in place. Random pictures come from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "grid.h"
#include "image/ContourFilters.h"

namespace {

// The disc as a list of offsets, dx outer and dy inner.
std::vector<std::pair<int, int>> discOffsets(int rx, int ry)
{
    // Radii are held to 0 to 30 first, and an offset belongs when dx * dx + dy * dy <= rx * ry.
    // Radii 1 and 1 give a plus sign of 5 pixels; 2 and 1 give the full 3 x 3 block, since 1 + 1
    // <= 2 but 4 > 2; a radius of 0 leaves just the centre.
    rx = std::clamp(rx, 0, 30);
    ry = std::clamp(ry, 0, 30);
    std::vector<std::pair<int, int>> k;
    for (int dx = -rx; dx <= rx; ++dx)
        for (int dy = -ry; dy <= ry; ++dy)
            if (dx * dx + dy * dy <= rx * ry)
                k.push_back({dx, dy});
    return k;
}

int place(int k, int n, bool wrap)
{
    // The remainder of a negative number is negative in C++, hence the second step: for k = -1 and
    // n = 5 it is -1, then -1 + 5 = 4. Without wrapping, a place outside takes the nearest edge
    // pixel.
    if (wrap)
        return ((k % n) + n) % n;
    return std::clamp(k, 0, n - 1);
}

// Direct sum over the disc of every channel.
std::vector<uint8_t> slowMean(const KanvoxImage& img, bool wrap, int rx, int ry)
{
    const int ch = img.type() == RGBA ? 4 : 3;
    const auto k = discOffsets(rx, ry);
    std::vector<uint8_t> out = grid::bytes(img);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            for (int c = 0; c < ch; ++c) {
                int sum = 0;
                for (auto [dx, dy] : k)
                    sum += img.scanLine(place(y + dy, img.height(), wrap))[place(x + dx, img.width(), wrap) * ch + c];
                // Integer division, so the mean is rounded down; a filter that rounds to nearest
                // would not match.
                out[size_t(y) * img.bytesPerLine() + size_t(x) * ch + c] = uint8_t(sum / int(k.size()));
            }
    return out;
}

// Per-pixel histogram over the disc, decisions on the image as it was.
std::vector<uint8_t> slowMajority(const KanvoxImage& img, const uint8_t* prot, bool wrap, int rx, int ry)
{
    const auto k = discOffsets(rx, ry);
    const int n = int(k.size());
    std::vector<uint8_t> out = grid::bytes(img);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            int hist[256] = {};
            for (auto [dx, dy] : k)
                ++hist[img.scanLine(place(y + dy, img.height(), wrap))[place(x + dx, img.width(), wrap)]];
            const int own = img.scanLine(y)[x];
            // An index with more than half of the disc keeps its pixel, whether or not it is below
            // numColors. For 13 pixels n / 2 is 6, so 7 are needed.
            if (hist[own] > n / 2)
                continue;
            // Starts from the pixel's own index, which another one must strictly exceed. Protected
            // indices and those from numColors upwards count in the histogram but are not
            // candidates.
            int best = own;
            for (int l = 0; l < img.numColors(); ++l)
                if (!prot[l] && hist[l] > hist[best])
                    best = l;
            std::vector<int> tied;
            for (int l = 0; l < img.numColors(); ++l)
                if (!prot[l] && hist[l] == hist[best])
                    tied.push_back(l);
            // Ties are spread by position. At (2, 2) with indices 1 and 2 tied and best = 1, (2 +
            // 2 + 1) % 2 = 1 picks the second, index 2; one row further down the sum is 6 and
            // picks index 1. With no candidate tied, best is kept.
            const int choice = tied.size() <= 1 ? best : tied[size_t(x + y + best) % tied.size()];
            if (!prot[own])
                out[size_t(y) * img.bytesPerLine() + size_t(x)] = uint8_t(choice);
        }
    return out;
}

KanvoxImage randomImage(int w, int h, int depth, int levels, unsigned seed)
{
    KanvoxImage img;
    img.create(w, h, depth);
    std::mt19937 rng(seed);
    // For depth 8 the values are the indices 0 to levels - 1. For other depths they are spread
    // over 0 to 255, which divides by levels - 1, so levels must be at least 2 there.
    for (int64_t i = 0; i < img.data()->byteCount(); ++i)
        img.bits()[i] = uint8_t(rng() % levels * (depth == 8 ? 1 : 255 / (levels - 1)));
    return img;
}

// One grey value in every channel of a 5 x 5 TRUE_COL image.
KanvoxImage greyImage(const std::vector<std::vector<int>>& v)
{
    KanvoxImage img;
    img.create(int(v[0].size()), int(v.size()), 24);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            for (int c = 0; c < 3; ++c)
                img.scanLine(y)[x * 3 + c] = uint8_t(v[size_t(y)][size_t(x)]);
    return img;
}

// Reads only the first channel; differences between channels are left to the comparison on random
// pictures.
std::vector<std::vector<int>> greyOf(const KanvoxImage& img)
{
    std::vector<std::vector<int>> v(size_t(img.height()), std::vector<int>(size_t(img.width())));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            v[size_t(y)][size_t(x)] = img.scanLine(y)[x * 3];
    return v;
}

struct MeanCase {
    const char* name;
    std::vector<std::vector<int>> before;
    bool wrap;
    int rx, ry;
    std::vector<std::vector<int>> after;
};

TEST(ContourMean, EdgeCases)
{
    const std::vector<std::vector<int>> line = {
        {0, 0, 255, 0, 0}, {0, 0, 255, 0, 0}, {0, 0, 255, 0, 0}, {0, 0, 255, 0, 0}};
    const std::vector<std::vector<int>> dot = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 90, 0, 0}, {0, 0, 0, 0, 0}};
    const std::vector<std::vector<int>> edgeDot = {{0, 0, 0, 0, 0}, {250, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    // Beside the line one of 5 pixels is 255, giving 51; on it three are, giving 153. The 3 x 3
    // block spreads 90 as 90 / 9 = 10. At the untiled left edge the dot counts twice, as itself
    // and as its own outside neighbour: 2 * 250 / 5 = 100. Tiled, that neighbour is the last
    // column instead, so both ends get 50.
    const MeanCase cases[] = {
        {"plus sign on a line", line, false, 1, 1,
         {{0, 51, 153, 51, 0}, {0, 51, 153, 51, 0}, {0, 51, 153, 51, 0}, {0, 51, 153, 51, 0}}},
        {"rx 2 ry 1 is the 3x3 block", dot, false, 2, 1,
         {{0, 0, 0, 0, 0}, {0, 10, 10, 10, 0}, {0, 10, 10, 10, 0}, {0, 10, 10, 10, 0}}},
        {"rx 0 leaves the image", dot, false, 0, 5, dot},
        {"untiled edge repeats outward", edgeDot, false, 1, 1,
         {{50, 0, 0, 0, 0}, {100, 50, 0, 0, 0}, {50, 0, 0, 0, 0}}},
        {"tiled dot spreads to the right edge", edgeDot, true, 1, 1,
         {{50, 0, 0, 0, 0}, {50, 50, 0, 0, 50}, {50, 0, 0, 0, 0}}},
    };
    for (const MeanCase& c : cases) {
        KanvoxImage img = greyImage(c.before);
        contourAverageTrueColor(img, c.wrap, c.rx, c.ry);
        EXPECT_EQ(greyOf(img), c.after) << c.name;
    }
}

TEST(ContourMean, MatchesDirectSumOnRandomImages)
{
    // Radius 30 is larger than the 23 x 17 picture, so wrapping has to work over more than one
    // width: row -30 becomes -30 + 2 * 17 = 4. The 45 also passes through the limit of 30.
    const std::pair<int, int> radii[] = {{1, 1}, {2, 1}, {3, 5}, {7, 2}, {4, 4}, {30, 30}, {45, 3}};
    unsigned seed = 1;
    for (int depth : {24, 32})
        for (bool wrap : {false, true})
            for (auto [rx, ry] : radii) {
                KanvoxImage img = randomImage(23, 17, depth, 256, seed++);
                const auto expected = slowMean(img, wrap, rx, ry);
                if (depth == 24)
                    contourAverageTrueColor(img, wrap, rx, ry);
                else
                    contourAverageRgba(img, wrap, rx, ry);
                EXPECT_EQ(grid::bytes(img), expected) << depth << " wrap " << wrap << " " << rx << "x" << ry;
            }
}

TEST(ContourMean, RadiusAbove30ActsAs30AndOtherTypesStay)
{
    // Both sides exceed 61, the full width of a disc of radius 30, so a larger disc would find
    // other pixels.
    KanvoxImage a = randomImage(70, 66, 24, 256, 7), b = a.clone();
    contourAverageTrueColor(a, false, 45, 45);
    contourAverageTrueColor(b, false, 30, 30);
    EXPECT_EQ(grid::bytes(a), grid::bytes(b));

    // Each function is given the type that the other one handles and must leave every byte as it
    // was.
    KanvoxImage rgba = randomImage(9, 9, 32, 256, 8), rgb = randomImage(9, 9, 24, 256, 9);
    const auto rgbaBefore = grid::bytes(rgba), rgbBefore = grid::bytes(rgb);
    contourAverageTrueColor(rgba, false, 2, 2);
    contourAverageRgba(rgb, false, 2, 2);
    EXPECT_EQ(grid::bytes(rgba), rgbaBefore);
    EXPECT_EQ(grid::bytes(rgb), rgbBefore);
}

TEST(ContourMajority, MatchesDirectHistogramOnRandomImages)
{
    // Index 2 is protected: its pixels stay as they are, and it never replaces another index, yet
    // it still counts in the histograms.
    uint8_t prot[256] = {};
    prot[2] = 1;
    const std::pair<int, int> radii[] = {{2, 2}, {3, 1}, {5, 3}, {10, 10}, {40, 2}};
    unsigned seed = 100;
    for (bool wrap : {false, true})
        for (auto [rx, ry] : radii) {
            // Indices 0 to 4 with numColors 4: index 4 is counted, never chosen.
            KanvoxImage img = randomImage(29, 21, 8, 5, seed++);
            img.data()->numColors = 4;
            const auto expected = slowMajority(img, prot, wrap, rx, ry);
            contourMajorityIndexed(img, prot, wrap, rx, ry);
            EXPECT_EQ(grid::bytes(img), expected) << "wrap " << wrap << " " << rx << "x" << ry;
        }
}

TEST(ContourMajority, ClearMajorityAndTies)
{
    // The 13-pixel disc of radius 2 around the centre of each image.
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int x, y;
        bool protect2;
        char expected;
    };
    const Case cases[] = {
        {"7 of 13 stays", {"00000", "05500", "05550", "00550", "00000"}, 2, 2, false, '5'},
        {"tie at 6: (x + y + best) mod 2 picks 2", {"00100", "01110", "11322", "02220", "00200"}, 2, 2, false, '2'},
        {"tie at 6, odd sum picks 1", {"00000", "00100", "01110", "11322", "02220", "00200"}, 2, 3, false, '1'},
        {"protected index is never chosen", {"00100", "01110", "11322", "02220", "00200"}, 2, 2, true, '1'},
    };
    for (const Case& c : cases) {
        // Four colours are declared, so index 5 in the first case is not a candidate; it stays
        // because it holds 7 of 13 pixels.
        KanvoxImage img = grid::indexed(c.rows, 4);
        uint8_t prot[256] = {};
        prot[2] = c.protect2;
        contourMajorityIndexed(img, prot, false, 2, 2);
        EXPECT_EQ(grid::rows(img)[size_t(c.y)][size_t(c.x)], c.expected) << c.name;
    }
}

struct RuleCase {
    const char* name;
    std::vector<std::string> before;
    bool wrap;
    int x, y, w, h, radius;
    std::vector<std::string> after;  // one row of one character: only the centre pixel
};

TEST(ContourRule, CandidatesAndRectangles)
{
    // A width and height of -1 stand for the whole image. The ellipse of width 7 is centred at 7 /
    // 2 - 1 = 2, so the dot at (2, 2) goes and the one at (4, 4) stays. An untiled corner pixel
    // meets its own colour outside the edge and so is not isolated; tiled, it meets the far side
    // and is replaced. The tiled square from -2 with size 3 covers -1 to 1, which wraps to 4, 0
    // and 1.
    const RuleCase cases[] = {
        {"single pixel", {"222", "252", "222"}, false, 0, 0, -1, -1, 0, {"222", "222", "222"}},
        {"line end, no index reaches 3", {"113", "554", "678"}, false, 0, 0, -1, -1, 0, {"5"}},
        {"line end with 3 of one index", {"111", "554", "678"}, false, 0, 0, -1, -1, 0, {"1"}},
        {"corner of a solid rectangle", {"2222", "2552", "2552", "2222"}, false, 0, 0, -1, -1, 0,
         {"2222", "2552", "2552", "2222"}},
        {"ellipse centred at w/2 - 1", {"2222222", "2222222", "2252222", "2222222", "2222522", "2222222", "2222222"},
         false, 0, 0, 7, 7, 1,
         {"2222222", "2222222", "2222222", "2222222", "2222522", "2222222", "2222222"}},
        {"cleanup square clipped at the corner", {"2222222", "2522252", "2222222", "2225222", "2222222"}, false, -2,
         -2, 6, 6, 0, {"2222222", "2222252", "2222222", "2225222", "2222222"}},
        {"untiled corner is its own neighbour", {"52222", "22222", "22252", "22222"}, false, 0, 0, -1, -1, 0,
         {"52222", "22222", "22222", "22222"}},
        {"tiled whole image", {"52222", "22222", "22252", "22222"}, true, 0, 0, -1, -1, 0,
         {"22222", "22222", "22222", "22222"}},
        {"tiled square past the corner wraps", {"22222", "22222", "22522", "22222", "22225"}, true, -2, -2, 3, 3, 0,
         {"22222", "22222", "22522", "22222", "22222"}},
    };
    for (const RuleCase& c : cases) {
        KanvoxImage img = grid::indexed(c.before);
        contourFilterIndexed(img, c.x, c.y, c.w, c.h, nullptr, c.wrap, c.radius, 1.0, 1.0);
        if (c.after.size() == 1)
            EXPECT_EQ(grid::rows(img)[1][1], c.after[0][0]) << c.name;
        else
            EXPECT_EQ(grid::rows(img), c.after) << c.name;
    }
}

TEST(ContourRule, ProtectedPixelAndWrapVisitsEachPixelOnce)
{
    uint8_t prot[256] = {};
    prot[5] = 1;
    KanvoxImage img = grid::indexed({"222", "252", "222"});
    contourFilterIndexed(img, 0, 0, -1, -1, prot, false, 0, 1, 1);
    EXPECT_EQ(grid::rows(img)[1], "252");

    // A wrapped rectangle of w columns from x covers columns x + 1 to x + w.
    KanvoxImage strip = grid::indexed({"2222222", "2525252", "2222222"});
    // Columns 1 to 3 are covered, so the dots at 1 and 3 are replaced and the one at 5 stays.
    contourFilterIndexed(strip, 0, 0, 3, 3, nullptr, true, 0, 1, 1);
    EXPECT_EQ(grid::rows(strip)[1], "2222252");
}

}  // namespace
