/*
 * Fills small pictures written as rows of digits and compares the marks, the bounding box and the
 * span records with pictures in a table. Each row becomes a fresh layer, takes its pre-marked
 * pixels, is filled once and is then read back through the helpers of filltest. Flood fills have
 * to leave spans that match their new marks one for one, while whole-image fills leave none.
 * Separate tests cover seeds outside the picture and the exchange of span direction flags.
 */
#include "FillTestUtil.h"

#include <gtest/gtest.h>

using namespace filltest;

namespace {

// Pictures: digits are colour indices; in "pre", 'x' marks a pixel before
// the fill. The colour fill with T = 0 takes the seed's index; the
// to-border fill stops at index 1 (the background colour).
struct SearchCase {
    const char *name;
    std::vector<std::string> image;
    // Empty when nothing is marked beforehand; otherwise it needs the size of the image, because
    // the test indexes it by pixel.
    std::vector<std::string> pre;
    QPoint seed;
    bool eight, whole, toBorder;
    std::vector<std::string> marks;
    // Left, top, right and bottom, all inclusive: one row of five pixels gives {0, 0, 4, 0}, and a
    // fill that marks nothing gives {0, 0, -1, -1}.
    AxisParallelRect box;
};

// The marks show what the fill itself adds, without the pre-marked pixels. A flood fill marks its
// seed even on the border colour and spreads from there, so "00100" from column 2 fills the whole
// row; the whole-image fill tests the seed like other pixels and gives "##.##".
const SearchCase kSearchCases[] = {
    {"failing seed is marked and spreads", {"00100", "11111"}, {}, {2, 0}, false, false, true,
     {"#####", "....."}, {0, 0, 4, 0}},
    {"stretch reaches both edges", {"111111", "000000", "111111"}, {}, {3, 1}, false, false, false,
     {"......", "######", "......"}, {0, 1, 5, 1}},
    {"seed in column 0", {"0000", "0000", "0000"}, {}, {0, 1}, false, false, false,
     {"####", "####", "####"}, {0, 0, 3, 2}},
    {"seed in the last column", {"0000", "0000", "0000"}, {}, {3, 1}, true, false, false,
     {"####", "####", "####"}, {0, 0, 3, 2}},
    {"seed in row 0", {"010", "010", "000"}, {}, {2, 0}, false, false, false, {"#.#", "#.#", "###"}, {0, 0, 2, 2}},
    {"seed in the last row", {"010", "010", "000"}, {}, {1, 2}, true, false, false, {"#.#", "#.#", "###"}, {0, 0, 2, 2}},
    {"one pixel", {"0"}, {}, {0, 0}, false, false, false, {"#"}, {0, 0, 0, 0}},
    {"corner touch, 4-connected", {"1100", "1100", "0011", "0011"}, {}, {0, 0}, false, false, false,
     {"##..", "##..", "....", "...."}, {0, 0, 1, 1}},
    {"corner touch, 8-connected", {"1100", "1100", "0011", "0011"}, {}, {0, 0}, true, false, false,
     {"##..", "##..", "..##", "..##"}, {0, 0, 3, 3}},
    {"pre-marked pixels are not entered", {"00000", "00000", "00000"}, {"..x..", "..x..", "..x.."}, {0, 1}, true,
     false, false, {"###..", "###..", "###.."}, {0, 0, 1, 2}},
    {"spiral reached through a long path", {"0000000", "1111110", "0000010", "0111010", "0100010", "0111110", "0000000"},
     {}, {3, 4}, false, false, false,
     {"#######", "......#", "#####.#", "#...#.#", "#.###.#", "#.....#", "#######"}, {0, 0, 6, 6}},
    {"whole image takes separate areas", {"00100", "11111", "00100"}, {}, {0, 0}, false, true, false,
     {"##.##", ".....", "##.##"}, {0, 0, 4, 2}},
    {"whole image, failing seed not marked", {"00100", "11111"}, {}, {2, 0}, false, true, true,
     {"##.##", "....."}, {0, 0, 4, 0}},
    {"whole image, nothing passes", {"11", "11"}, {}, {0, 0}, false, true, true, {"..", ".."}, {0, 0, -1, -1}},
};

} // namespace

TEST(ScanlineFill, SearchCases)
{
    for (const SearchCase &c : kSearchCases) {
        SCOPED_TRACE(c.name);
        auto l = layerFromPicture(c.image);
        l->bgNum = 1;
        for (size_t y = 0; y < c.pre.size(); ++y)
            for (size_t x = 0; x < c.pre[y].size(); ++x)
                if (c.pre[y][x] == 'x')
                    premark(*l, int(x), int(y));
        // Pre-marked pixels are counted here so that they can be taken off the total when the
        // spans are compared.
        const int before = markCount(*l);
        const FillResult r = fill(*l, c.seed, c.toBorder, 0, c.eight, c.whole);
        EXPECT_TRUE(r.regionReady);
        EXPECT_EQ(r.box(), c.box);
        // The pre-marks stay in the mask after the fill, so they are laid over the expected
        // picture.
        std::vector<std::string> expect = c.marks;
        for (size_t y = 0; y < c.pre.size(); ++y)
            for (size_t x = 0; x < c.pre[y].size(); ++x)
                if (c.pre[y][x] == 'x')
                    expect[y][x] = '#';
        EXPECT_EQ(marksPicture(*l), expect);
        EXPECT_TRUE(paddingClear(*l));
        // Flood fills record their runs once each in the untransformed
        // spans image; whole-image fills leave the spans alone.
        const std::vector<SpanPixel> spans = spanPixels(*l);
        if (c.whole) {
            EXPECT_TRUE(spans.empty());
        } else {
            // Equal counts, together with the two checks on each span pixel below, rule out a
            // pixel recorded twice.
            EXPECT_EQ(int(spans.size()), markCount(*l) - before);
            for (const SpanPixel &p : spans) {
                EXPECT_EQ(p.transform, TileTransform());
                EXPECT_TRUE(marked(*l, p.image.x(), p.image.y()));
                EXPECT_FALSE(!c.pre.empty() && c.pre[size_t(p.image.y())][size_t(p.image.x())] == 'x');
            }
        }
    }
}

TEST(ScanlineFill, SeedOutsideTheImageMarksNothing)
{
    // The picture is 4 x 3, so column 4 and row 3 are the first ones outside.
    for (QPoint seed : {QPoint(-1, 0), QPoint(4, 0), QPoint(0, -1), QPoint(0, 3), QPoint(100000, -100000)}) {
        for (bool whole : {false, true}) {
            auto l = layerFromPicture({"0000", "0000", "0000"});
            const FillResult r = fill(*l, seed, false, 0, false, whole);
            EXPECT_EQ(markCount(*l), 0);
            EXPECT_TRUE(r.region.isEmpty());
            EXPECT_TRUE(r.regionReady); // an empty fill, not a refusal
        }
    }
}

TEST(ScanlineFill, SpanFlagExchanges)
{
    // Swapping exchanges 0x04 with 0x08 and 0x10 with 0x20. Dropping turns 0x10 into 0x04 and 0x20
    // into 0x08, so 36 (0x20 + 0x04) swaps to 24 and drops to 12.
    struct {
        uint16_t in, swapped, dropped;
    } const cases[] = {
        {0x01, 0x01, 0x01}, {0x02, 0x02, 0x02}, {0x04, 0x08, 0x04}, {0x08, 0x04, 0x08},
        {0x10, 0x20, 0x04}, {0x20, 0x10, 0x08}, {36, 24, 12},       {24, 36, 12},
        {15, 15, 15},       {0x3F, 0x3F, 0x0F}, {0xFFC0, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FillSpan::swapVertical(c.in), c.swapped) << c.in;
        EXPECT_EQ(mirrorSpanDirectionFlags(c.in), c.swapped) << c.in;
        // Bits above 0x3F are masked off here, so their value after the drop is left open; the
        // swaps must clear them.
        EXPECT_EQ(FillSpan::dropParentRange(c.in) & 0x3F, c.dropped) << c.in;
    }
}
