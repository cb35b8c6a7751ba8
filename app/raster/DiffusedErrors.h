// Error rows of error diffusion, kept from one draw to the next.
#pragma once

#include "raster/DrawToImageConfig.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

class DiffusedErrors {
public:
    // Row 0 belongs to currentRow, row k to the k-th row after it.
    std::vector<std::vector<int64_t>> rows;
    // The choice of each x of the current row.
    std::vector<IsColOrAltCol> pixelAltCol;
    int32_t firstX = 0;
    int32_t width = 0;
    int32_t currentRow = 0;
    bool rowValid = false;

    // New range of x and row count: values of x in both ranges stay, all
    // others are 0. A negative width or row count throws std::bad_alloc.
    void reshape(int32_t firstX, int32_t width, int32_t rowCount);
    // Rows move up by the distance to y (either direction); rows that
    // come new are zeroed.
    void rollOverToRow(int32_t y);
};

std::ostream &operator<<(std::ostream &os, const DiffusedErrors &d);
