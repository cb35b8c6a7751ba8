// Whether two pictures hold the same pixels: the same size and type, and
// every row's pixel bytes equal (the bytes past a row's pixels are left out).
// The benchmarks check their two sides with it before they time them.
#pragma once

#include "image/KanvoxImage.h"

#include <cstring>

inline bool samePixels(const KanvoxImage &a, const KanvoxImage &b)
{
    if (a.isNull() || b.isNull() || a.width() != b.width() || a.height() != b.height() || a.type() != b.type())
        return false;
    const size_t n = (size_t(a.width()) * size_t(a.depth()) + 7) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.scanLine(y), b.scanLine(y), n) != 0)
            return false;
    return true;
}
