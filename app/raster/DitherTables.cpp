/*
 * Builds two kinds of dithering table: a square threshold matrix, grown recursively from half-size
 * matrices, and small weight grids that share a pixel's error among its neighbours. The named
 * kernels copy literal row-major tables through fromRows, and forPattern picks one of them by
 * number.
 */
#include "raster/DitherTables.h"

#include <algorithm>

BayerMatrix::BayerMatrix(int order)
{
    // The clamp keeps both shifts in range: at 15 the side is 32768 and the maximum 2^30 - 1.
    order = std::max(0, std::min(order, 15));
    m_side = 1 << order;
    m_maxValue = (uint64_t(1) << (2 * order)) - 1;
    m_elements.assign(size_t(m_side) * size_t(m_side), 0);
    // The single 0 assigned above is the whole order 0 matrix, which ends the recursion.
    if (order == 0)
        return;
    const BayerMatrix m(order - 1);
    const int h = m_side / 2;
    // Factor 4 spaces the smaller matrix's values apart and the addends 0, 2, 3 and 1 fill the
    // gaps, so no value repeats. Order 1 has the rows 0 2 and 3 1; in order 2, element (3, 0) is 2
    // + 4 * 2 = 10.
    setScaledBlock(m, 0, 0, 4, 0);
    setScaledBlock(m, h, 0, 4, 2);
    setScaledBlock(m, 0, h, 4, 3);
    setScaledBlock(m, h, h, 4, 1);
}

void BayerMatrix::setScaledBlock(const BayerMatrix &source, int column, int row, uint64_t factor, uint64_t addend)
{
    for (int j = 0; j < source.m_side; ++j)
        for (int i = 0; i < source.m_side; ++i)
            m_elements[size_t(column + i) + size_t(row + j) * size_t(m_side)] = addend + factor * source.at(i, j);
}

ErrorDiffusionKernel::ErrorDiffusionKernel(int width, int height, int divisor, int anchorX)
    : m_width(width), m_height(height), m_divisor(divisor), m_anchorX(anchorX),
      m_weights(size_t(width) * size_t(height), 0)
{
}

ErrorDiffusionKernel ErrorDiffusionKernel::fromRows(int width, int height, int divisor, int anchorX,
                                                    const int32_t *w)
{
    ErrorDiffusionKernel k(width, height, divisor, anchorX);
    std::copy(w, w + width * height, k.m_weights.begin());
    return k;
}

ErrorDiffusionKernel ErrorDiffusionKernel::floydSteinberg()
{
    // Row 0 has weights only right of the anchor column, here 1. They sum to the divisor, 7 + 3 +
    // 5 + 1 = 16, so the whole error is passed on.
    static const int32_t w[] = {0, 0, 7,
                                3, 5, 1};
    return fromRows(3, 2, 16, 1, w);
}

ErrorDiffusionKernel ErrorDiffusionKernel::atkinson()
{
    // Only six eighths of the error are passed on.
    static const int32_t w[] = {0, 0, 1, 1,
                                1, 1, 1, 0,
                                0, 1, 0, 0};
    return fromRows(4, 3, 8, 1, w);
}

ErrorDiffusionKernel ErrorDiffusionKernel::burkes()
{
    static const int32_t w[] = {0, 0, 0, 8, 4,
                                2, 4, 8, 4, 2};
    return fromRows(5, 2, 32, 2, w);
}

ErrorDiffusionKernel ErrorDiffusionKernel::jarvisJudiceNinke()
{
    static const int32_t w[] = {0, 0, 0, 7, 5,
                                3, 5, 7, 5, 3,
                                1, 3, 5, 3, 1};
    return fromRows(5, 3, 48, 2, w);
}

ErrorDiffusionKernel ErrorDiffusionKernel::stucki()
{
    // The rows sum to 12, 20 and 10, hence the divisor 42.
    static const int32_t w[] = {0, 0, 0, 8, 4,
                                2, 4, 8, 4, 2,
                                1, 2, 4, 2, 1};
    return fromRows(5, 3, 42, 2, w);
}

ErrorDiffusionKernel ErrorDiffusionKernel::forPattern(int pattern)
{
    switch (pattern) {
    case 5:
        return floydSteinberg();
    case 6:
        return atkinson();
    case 7:
        return burkes();
    case 8:
        return jarvisJudiceNinke();
    case 9:
        return stucki();
    default:
        return ErrorDiffusionKernel();
    }
}
