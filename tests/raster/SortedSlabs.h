// Slabs put in row order the plain way, to check a faster ordering by:
// every slab sorted by row, first and last column, then the touching
// slabs of a row joined.
#pragma once

#include "raster/HorizontalSlab.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

inline std::vector<HorizontalSlab> sortedAndJoined(std::vector<HorizontalSlab> v)
{
    std::sort(v.begin(), v.end(), [](const HorizontalSlab &a, const HorizontalSlab &b) {
        return std::tie(a.y, a.minx, a.maxx) < std::tie(b.y, b.minx, b.maxx);
    });
    std::vector<HorizontalSlab> out;
    for (const HorizontalSlab &h : v) {
        if (!out.empty() && out.back().y == h.y && int64_t(h.minx) <= int64_t(out.back().maxx) + 1)
            out.back().maxx = std::max(out.back().maxx, h.maxx);
        else
            out.push_back(h);
    }
    return out;
}
