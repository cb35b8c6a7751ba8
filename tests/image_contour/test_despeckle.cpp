/*
 * Runs despeckleIndexed on small pictures drawn as strings, one character per pixel, and compares
 * the result with a second drawing. The table walks the threshold past the weight of a pixel's
 * like-coloured neighbours, then varies the colour choice, protection, tiling and rectangle. Its
 * results fit a direct neighbour counting 2 and a diagonal one 1, with a pixel replaced when its
 * own colour weighs less than the threshold. A separate test covers a 24-bit image.
 */
#include <gtest/gtest.h>

#include <vector>

#include "grid.h"
#include "image/ContourFilters.h"

namespace {

// A width and height of -1 select the whole image, and colour -1 treats pixels of every colour.
// The x of -3 with width 6 leaves columns 0 to 2, so the speck in column 1 goes and the one in
// column 5 stays.
struct Case {
    const char* name;
    std::vector<std::string> before;
    int x, y, w, h;
    bool wrap;
    int colour, threshold;
    bool protect2;
    std::vector<std::string> after;  // one row of one character: only pixel (1, 1)
};

TEST(Despeckle, Thresholds)
{
    const std::vector<std::string> speck = {"222", "252", "222"};
    const std::vector<std::string> pair = {"2222", "2552", "2222"};
    const std::vector<std::string> diagonal = {"2222", "2522", "2252", "2222"};
    // At an untiled corner the positions above, left and diagonally above fall back on the pixel
    // itself: 2 + 2 + 1 = 5, kept at 5 and replaced at 6.
    const Case cases[] = {
        {"threshold 0 changes nothing", speck, 0, 0, -1, -1, false, -1, 0, false, speck},
        {"isolated pixel", speck, 0, 0, -1, -1, false, -1, 1, false, {"222", "222", "222"}},
        {"eight different neighbours", {"123", "456", "789"}, 0, 0, -1, -1, false, -1, 13, false, {"5"}},
        {"pair kept at 2", pair, 0, 0, -1, -1, false, -1, 2, false, pair},
        {"pair removed at 3", pair, 0, 0, -1, -1, false, -1, 3, false, {"2222", "2222", "2222"}},
        {"diagonal partner weighs 2, kept at 1", diagonal, 0, 0, -1, -1, false, -1, 1, false, diagonal},
        {"diagonal partner removed at 2", diagonal, 0, 0, -1, -1, false, -1, 2, false,
         {"2222", "2222", "2222", "2222"}},
        {"threshold 13 is a mode filter, first entered wins", {"113", "554", "678"}, 0, 0, -1, -1, false, -1, 13,
         false, {"1"}},
        {"selected colour only", {"22222", "25232", "22222"}, 0, 0, -1, -1, false, 5, 1, false,
         {"22222", "22232", "22222"}},
        {"protected surrounding index still taken", speck, 0, 0, -1, -1, false, 5, 1, true,
         {"222", "222", "222"}},
        {"untiled corner is its own neighbour", {"5222", "2222", "2222"}, 0, 0, -1, -1, false, -1, 5, false,
         {"5222", "2222", "2222"}},
        {"untiled corner at weight 6", {"5222", "2222", "2222"}, 0, 0, -1, -1, false, -1, 6, false,
         {"2222", "2222", "2222"}},
        {"tiled corner sees the far edges", {"5222", "2222", "2222"}, 0, 0, -1, -1, true, -1, 1, false,
         {"2222", "2222", "2222"}},
        {"tiled rectangle wraps onto itself", {"522222", "552222", "522222"}, 1, 0, 3, 3, true, 5, 1, false,
         {"522222", "522222", "522222"}},
        {"untiled rectangle edge is its own neighbour", {"522222", "552222", "522222"}, 1, 0, 3, 3, false, 5, 1,
         false, {"522222", "552222", "522222"}},
        {"rectangle clipped at negative x", {"222222", "252225", "222222"}, -3, 0, 6, 3, false, 5, 1, false,
         {"222222", "222225", "222222"}},
    };
    for (const Case& c : cases) {
        KanvoxImage img = grid::indexed(c.before);
        uint8_t prot[256] = {};
        prot[2] = c.protect2;
        despeckleIndexed(img, c.x, c.y, c.w, c.h, prot, c.wrap, c.colour, c.threshold);
        // At threshold 13 the border pixels are candidates too, since eight neighbours weigh at
        // most 12, so these cases compare the centre alone.
        if (c.after.size() == 1)
            EXPECT_EQ(grid::rows(img)[1][1], c.after[0][0]) << c.name;
        else
            EXPECT_EQ(grid::rows(img), c.after) << c.name;
    }
}

TEST(Despeckle, OtherTypesUnchanged)
{
    KanvoxImage img;
    img.create(3, 3, 24);
    img.fill(0);
    // Byte 3 of the row is the first byte of pixel (1, 1), which makes a lone speck that threshold
    // 13 would replace in an indexed image.
    img.scanLine(1)[3] = 200;
    despeckleIndexed(img, 0, 0, -1, -1, nullptr, false, -1, 13);
    EXPECT_EQ(img.scanLine(1)[3], 200);
}

}  // namespace
