/*
 * Keeps stored errors tied to their pixels when a draw moves to another row or another range of x.
 * reshape passes each row and the choices through remapped, which copies the columns both ranges
 * share, and rollOverToRow turns the rows so that index 0 stands for the new currentRow.
 */
#include "raster/DiffusedErrors.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

template <typename T>
std::vector<T> remapped(const std::vector<T> &old, int32_t f0, int32_t f, int32_t w)
{
    std::vector<T> row(size_t(w), T(0));
    const int64_t lo = std::max<int64_t>(f0, f);
    const int64_t hi = std::min<int64_t>(int64_t(f0) + int64_t(old.size()), int64_t(f) + w);
    for (int64_t x = lo; x < hi; ++x)
        row[size_t(x - f)] = old[size_t(x - f0)];
    return row;
}

} // namespace

void DiffusedErrors::reshape(int32_t newFirstX, int32_t newWidth, int32_t rowCount)
{
    if (newWidth < 0 || rowCount < 0)
        throw std::bad_array_new_length();
    rows.resize(size_t(rowCount));
    for (auto &r : rows)
        r = remapped(r, firstX, newFirstX, newWidth);
    pixelAltCol = remapped(pixelAltCol, firstX, newFirstX, newWidth);
    firstX = newFirstX;
    width = newWidth;
}

void DiffusedErrors::rollOverToRow(int32_t y)
{
    if (rowValid && y != currentRow) {
        const int64_t d = std::llabs(int64_t(y) - currentRow);
        if (d >= int64_t(rows.size())) {
            for (auto &r : rows)
                std::fill(r.begin(), r.end(), 0);
        } else {
            // With 5 rows and a move of 2, old rows 2..4 become 0..2 and the last two are cleared.
            std::rotate(rows.begin(), rows.begin() + d, rows.end());
            for (size_t i = rows.size() - size_t(d); i < rows.size(); ++i)
                std::fill(rows[i].begin(), rows[i].end(), 0);
        }
    }
    currentRow = y;
    rowValid = true;
}
