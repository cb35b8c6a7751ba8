// Threshold matrix of the ordered gradient pattern and the kernels of the
// error-diffusion patterns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BayerMatrix {
public:
    // Order n: side 2^n, values 0 .. 4^n - 1, each once.
    explicit BayerMatrix(int order);

    int side() const { return m_side; }
    uint64_t maxValue() const { return m_maxValue; }
    uint64_t at(int x, int y) const { return m_elements[size_t(x) + size_t(y) * size_t(m_side)]; }
    const std::vector<uint64_t> &elements() const { return m_elements; }

    // Element (column + i, row + j) = addend + factor * source(i, j).
    void setScaledBlock(const BayerMatrix &source, int column, int row, uint64_t factor, uint64_t addend);

private:
    int m_side = 1;
    uint64_t m_maxValue = 0;
    std::vector<uint64_t> m_elements;
};

class ErrorDiffusionKernel {
public:
    // No diffusion: one zero weight.
    ErrorDiffusionKernel() : ErrorDiffusionKernel(1, 1, 1, 0) {}
    ErrorDiffusionKernel(int width, int height, int divisor, int anchorX);

    static ErrorDiffusionKernel floydSteinberg();
    static ErrorDiffusionKernel atkinson();
    static ErrorDiffusionKernel burkes();
    static ErrorDiffusionKernel jarvisJudiceNinke();
    static ErrorDiffusionKernel stucki();
    // The kernel of a gradient pattern: 5 to 9 as above, the default otherwise.
    static ErrorDiffusionKernel forPattern(int pattern);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int divisor() const { return m_divisor; }
    int anchorX() const { return m_anchorX; }
    // Row 0 is the current pixel's row.
    int32_t weight(int column, int row) const { return m_weights[size_t(column) + size_t(row) * size_t(m_width)]; }
    void setWeight(int column, int row, int32_t w) { m_weights[size_t(column) + size_t(row) * size_t(m_width)] = w; }
    const std::vector<int32_t> &weights() const { return m_weights; }

private:
    static ErrorDiffusionKernel fromRows(int width, int height, int divisor, int anchorX, const int32_t *w);

    int m_width;
    int m_height;
    int m_divisor;
    int m_anchorX;
    std::vector<int32_t> m_weights;
};
