/*
 * Pins down the numbers in two kinds of dithering table: Bayer threshold matrices and error
 * diffusion kernels. The matrices are compared in full for small orders and by a permutation check
 * at order 8; the kernels are compared through their named factories and again through forPattern.
 */
#include "raster/DitherTables.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

TEST(BayerMatrix, SmallOrders)
{
    const BayerMatrix m0(0);
    EXPECT_EQ(m0.side(), 1);
    EXPECT_EQ(m0.maxValue(), 0u);
    EXPECT_EQ(m0.elements(), std::vector<uint64_t>{0});

    // Elements are stored row by row: 0, 2 and then 3, 1.
    EXPECT_EQ(BayerMatrix(1).elements(), (std::vector<uint64_t>{0, 2, 3, 1}));
    const BayerMatrix m2(2);
    EXPECT_EQ(m2.side(), 4);
    EXPECT_EQ(m2.maxValue(), 15u);
    // Each quadrant is the order 1 matrix times four plus that quadrant's order 1 value: the
    // bottom left holds 3, 11, 15, 7, which is 0, 8, 12, 4 plus 3.
    EXPECT_EQ(m2.elements(), (std::vector<uint64_t>{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5}));
    // The column comes first: (1, 2) is index 2 * 4 + 1 = 9.
    EXPECT_EQ(m2.at(1, 2), 11u);
}

TEST(BayerMatrix, Order8IsAPermutation)
{
    const BayerMatrix m(8);
    EXPECT_EQ(m.side(), 256);
    EXPECT_EQ(m.maxValue(), 65535u);
    // The set drops duplicates, so 65536 distinct unsigned values with 65535 as the largest must
    // be exactly 0 to 65535.
    std::set<uint64_t> seen(m.elements().begin(), m.elements().end());
    EXPECT_EQ(seen.size(), 65536u);
    EXPECT_EQ(*seen.rbegin(), 65535u);
}

TEST(ErrorDiffusionKernel, PublishedWeights)
{
    struct Case {
        const char *name;
        ErrorDiffusionKernel k;
        int pattern, width, height, anchor, divisor, sum;
        std::vector<int32_t> weights;
    };
    // The sum usually equals the divisor, passing on the whole error; Atkinson's 6 of 8 passes on
    // three quarters.
    const Case cases[] = {
        {"Floyd-Steinberg", ErrorDiffusionKernel::floydSteinberg(), 5, 3, 2, 1, 16, 16, {0, 0, 7, 3, 5, 1}},
        {"Atkinson", ErrorDiffusionKernel::atkinson(), 6, 4, 3, 1, 8, 6, {0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0}},
        {"Burkes", ErrorDiffusionKernel::burkes(), 7, 5, 2, 2, 32, 32, {0, 0, 0, 8, 4, 2, 4, 8, 4, 2}},
        {"Jarvis-Judice-Ninke", ErrorDiffusionKernel::jarvisJudiceNinke(), 8, 5, 3, 2, 48, 48,
         {0, 0, 0, 7, 5, 3, 5, 7, 5, 3, 1, 3, 5, 3, 1}},
        {"Stucki", ErrorDiffusionKernel::stucki(), 9, 5, 3, 2, 42, 42, {0, 0, 0, 8, 4, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.k.width(), c.width);
        EXPECT_EQ(c.k.height(), c.height);
        EXPECT_EQ(c.k.anchorX(), c.anchor);
        EXPECT_EQ(c.k.divisor(), c.divisor);
        EXPECT_EQ(c.k.weights(), c.weights);
        EXPECT_EQ(std::accumulate(c.k.weights().begin(), c.k.weights().end(), 0), c.sum);
        // The anchor and the pixels to its left are already processed in a left-to-right scan, so
        // they take no error.
        for (int x = 0; x <= c.k.anchorX(); ++x)
            EXPECT_EQ(c.k.weight(x, 0), 0);
        EXPECT_EQ(ErrorDiffusionKernel::forPattern(c.pattern).weights(), c.weights);
    }
    // A pattern without a kernel yields one zero weight and a divisor of 1, so dividing by it is
    // still valid.
    const ErrorDiffusionKernel none = ErrorDiffusionKernel::forPattern(4);
    EXPECT_EQ(none.width(), 1);
    EXPECT_EQ(none.height(), 1);
    EXPECT_EQ(none.divisor(), 1);
    EXPECT_EQ(none.anchorX(), 0);
    EXPECT_EQ(none.weights(), std::vector<int32_t>{0});
}
