/*
 * Checks KanvoxImage::resample from the inside out: first the filter kernels, then the table of
 * weights built from one, then whole images. A code selects the filter, and each result position
 * blends the source pixels in its window with weights from that table. The expected values follow
 * from the position being divided by the scale, with no half-pixel offset. The mask tests use the
 * mask as input and output, and check that colour from outside it does not leak in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "fixtures.h"
#include "image/Resample.h"

using namespace geomtest;

TEST(ResampleFilters, KernelValues)
{
    // The box includes its edge at 0.5. Codes 3, 5 and 6 are 1 at 0 and 0 at 1, so they reproduce
    // a pixel they land on, while code 2 gives 4/6 and 1/6 and so always mixes in the neighbours.
    const struct {
        int code;
        double x, value;
    } cases[] = {
        {1, 0.5, 1}, {1, -0.5, 1}, {1, 0.51, 0},
        {3, 0, 1}, {3, 0.25, 0.75}, {3, 1, 0},
        {2, 0, 4.0 / 6}, {2, 1, 1.0 / 6}, {2, -1.5, 0.125 / 6}, {2, 2, 0},
        {5, 0, 1}, {5, 1, 0}, {5, -1, 0}, {5, 0.5, 0.5625}, {5, -1.5, -0.0625}, {5, 2, 0},
        {6, 0, 1}, {6, 1, 0}, {6, 3, 0}, {6, 0.5, (2 / M_PI) * std::sin(M_PI / 6) / (M_PI / 6)},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CGenericFilter> f(newResampleFilter(c.code));
        ASSERT_TRUE(f);
        EXPECT_NEAR(f->evaluate(c.x), c.value, 1e-12) << c.code << " at " << c.x;
    }
    // The codes just outside 1 to 6 yield null, and resample answers them with nearest neighbour
    // scaling, as a later test checks.
    EXPECT_EQ(newResampleFilter(0), nullptr);
    EXPECT_EQ(newResampleFilter(7), nullptr);
}

TEST(ResampleFilters, WeightTableOfTheBoxReduction)
{
    // Four pixels to two: scale 0.5, width 1, window 3.
    CBoxFilter box;
    ResizeWeightTable t;
    t.build(box, 2, 4, 0.5);
    // Position u is centred on u / 0.5 and reaches one pixel to each side, ends included. Position
    // 0 loses its tap at -1, so the remaining two are scaled up to a half each; position 1,
    // centred on 2, takes pixels 1 to 3.
    EXPECT_EQ(t.windowSize(), 3);
    EXPECT_EQ(t.at(0).left, 0);
    EXPECT_EQ(t.at(0).right, 1);
    EXPECT_NEAR(t.at(0).weights[0], 0.5, 1e-12);
    EXPECT_EQ(t.at(1).left, 1);
    EXPECT_EQ(t.at(1).right, 3);
    for (double w : t.at(1).weights)
        EXPECT_NEAR(w, 1.0 / 3, 1e-12);

    // Enlarging 4 to 9: position 8 (centre 3.56) has no box tap and takes
    // the last source pixel instead of turning black.
    t.build(box, 9, 4, 9.0 / 4);
    // Pixel 3 lies 0.56 from the centre, just beyond the box's 0.5, and pixel 4 does not exist.
    // Weights are stored relative to left, hence the subtraction below.
    const ResizeWeightTable::Contribution& last = t.at(8);
    ASSERT_EQ(last.right, 3);
    EXPECT_EQ(last.weights[size_t(3 - last.left)], 1.0);

    KanvoxImage src = fromRows(4, 1, 24, {0, 0, 0xFFFFFFu, 0xFFFFFFu});
    QImage none;
    const KanvoxImage r = KanvoxImage::resample(src, 2, 1, 1, false, none);
    ASSERT_EQ(r.width(), 2);
    EXPECT_EQ(raw(r, 0, 0), 0u);
    // Position 1 averages pixels 1 to 3, one black and two white: 510 / 3 = 170.
    EXPECT_EQ(raw(r, 1, 0), 0xAAAAAAu);  // 170
}

TEST(Resample, CodesAndShortcuts)
{
    const KanvoxImage src = numbered(5, 4, 24);
    QImage none;
    // Codes without a filter scale by nearest neighbour; 2 and 4 agree.
    for (int code : {0, 7, -1})
        EXPECT_TRUE(KanvoxImage::resample(src, 9, 3, code, false, none) == KanvoxImage::scaled(src, 9, 3)) << code;
    EXPECT_TRUE(KanvoxImage::resample(src, 9, 3, 2, false, none) == KanvoxImage::resample(src, 9, 3, 4, false, none));
    // Sizes below 1 or equal sizes give a clone.
    for (auto size : {std::make_pair(0, 3), std::make_pair(5, 4), std::make_pair(4, -1)}) {
        const KanvoxImage c = KanvoxImage::resample(src, size.first, size.second, 5, false, none);
        EXPECT_TRUE(c == src);
        // Equal content in separate storage, so changing the clone cannot alter the source.
        EXPECT_NE(c.data(), src.data());
    }
    // One pixel doubled with the bilinear filter: four of its colour.
    const KanvoxImage one = fromRows(1, 1, 24, {0x336699u});
    // Taps beyond the single pixel are missing. Unless the remaining weights were scaled back to a
    // sum of 1, the copies would come out darker.
    const KanvoxImage four = KanvoxImage::resample(one, 2, 2, 3, false, none);
    ASSERT_EQ(four.type(), TRUE_COL);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(raw(four, x, y), 0x336699u);
}

TEST(Resample, SameWidthOnlyFiltersColumns)
{
    // Columns differ, rows are constant: a vertical-only pass keeps every
    // column's value exactly, for every filter.
    std::vector<uint32_t> v;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            v.push_back(0x010101u * uint32_t(x * 50));
    const KanvoxImage src = fromRows(5, 4, 24, v);
    QImage none;
    for (int code = 1; code <= 6; ++code) {
        // Neighbouring columns differ by 50, so any horizontal blending would show at once, while
        // weights that sum to 1 leave a constant column exact.
        const KanvoxImage r = KanvoxImage::resample(src, 5, 9, code, false, none);
        ASSERT_EQ(r.height(), 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(raw(r, x, y), 0x010101u * uint32_t(x * 50)) << code;
    }
}

TEST(Resample, IndexedSourcesBlendTheirColours)
{
    KanvoxImage src = fromRows(2, 1, 8, {0, 1});
    // Replaces the first two greys set by fromRows. Blending the indices 0 and 1 would say nothing
    // about these colours, so the table must be applied first.
    src.setColor(0, 0xFF000000u);
    src.setColor(1, 0xFFC86432u);
    QImage none;
    const KanvoxImage r = KanvoxImage::resample(src, 4, 1, 3, false, none);
    ASSERT_EQ(r.type(), TRUE_COL);
    // Destination u samples source u / 2.
    EXPECT_EQ(r.pixel(0, 0), 0xFF000000u);
    // Halfway between black and the second colour: 200, 100 and 50 become 100, 50 and 25.
    EXPECT_EQ(r.pixel(1, 0), 0xFF643219u);
    EXPECT_EQ(r.pixel(2, 0), 0xFFC86432u);
    // Centred on 1.5, where the right-hand tap is missing, so pixel 1 takes the full weight.
    EXPECT_EQ(r.pixel(3, 0), 0xFFC86432u);
    // RGBA keeps four channels.
    const KanvoxImage rgba = fromRows(2, 2, 32, std::vector<uint32_t>(4, 0x80402010u));
    const KanvoxImage ra = KanvoxImage::resample(rgba, 3, 3, 6, false, none);
    ASSERT_EQ(ra.type(), RGBA);
    EXPECT_EQ(raw(ra, 1, 1), 0x80402010u);
}

TEST(Resample, MaskKeepsOutsidePixelsOut)
{
    // Left half red under the mask, right half green outside it.
    const int w = 8, h = 4;
    std::vector<uint32_t> v;
    std::vector<int> bits;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            v.push_back(x < 4 ? 0x0000FFu : 0x00FF00u);
            bits.push_back(x < 4);
        }
    for (int code = 1; code <= 6; ++code) {
        const KanvoxImage src = fromRows(w, h, 24, v);
        // Built anew for each filter because resample replaces it with the scaled mask.
        QImage mask = maskFrom(w, h, bits);
        const KanvoxImage r = KanvoxImage::resample(src, 12, 6, code, true, mask);
        ASSERT_EQ(mask.size(), QSize(12, 6));
        int covered = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x) {
                if (bit(mask, x, y)) {
                    ++covered;
                    EXPECT_EQ(raw(r, x, y) & 0x00FF00u, 0u) << code << " at " << x;
                }
                // The mask's edge at source column 4 falls on result column 6. Columns 5 and 6 are
                // left open because there the answer may depend on the filter's width.
                if (x < 5) {
                    EXPECT_EQ(bit(mask, x, y), 1) << code << " at " << x;
                } else if (x >= 7) {
                    EXPECT_EQ(bit(mask, x, y), 0) << code << " at " << x;
                }
            }
        // Five columns of six rows is the least the mask may cover, so the colour check above
        // cannot pass on an empty mask.
        EXPECT_GE(covered, 5 * 6);
    }
}

TEST(Resample, RgbaMaskFollowsTheAlphaPlane)
{
    // Opaque left half under the mask, green right half outside it.
    const int w = 8, h = 4;
    std::vector<uint32_t> v;
    std::vector<int> bits;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            v.push_back(x < 4 ? 0xFF0000FFu : 0xFF00FF00u);
            bits.push_back(x < 4);
        }
    for (int code = 1; code <= 6; ++code) {
        QImage mask = maskFrom(w, h, bits);
        const KanvoxImage r = KanvoxImage::resample(fromRows(w, h, 32, v), 16, 8, code, true, mask);
        ASSERT_EQ(r.type(), RGBA);
        ASSERT_EQ(mask.size(), QSize(16, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                // Alpha outside the mask counts as 0, so the right edge fades.
                if (x >= 14) {
                    // Result column 14 is centred on source column 7, four pixels from the last
                    // covered one. The widest filter is 0 from a distance of 3, so nothing under
                    // the mask reaches it.
                    EXPECT_EQ(bit(mask, x, y), 0) << code;
                    EXPECT_EQ(raw(r, x, y) >> 24, 0u) << code;
                }
                if (x < 7) {
                    EXPECT_EQ(bit(mask, x, y), 1) << code;
                }
                // Columns 7 to 13 may be in or out depending on the filter, but one that is in
                // must carry no green.
                if (bit(mask, x, y)) {
                    EXPECT_EQ(raw(r, x, y) & 0x00FF00u, 0u) << code;
                }
            }
    }
}
