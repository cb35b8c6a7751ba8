// A run of covered pixels of one row, both ends included.
#pragma once

#include <cstdint>
#include <ostream>

// Carries one run as a plain value with equality and a printed form. A run covers maxx - minx + 1
// pixels, so a default slab stands for the one pixel (0, 0), not for nothing.
struct HorizontalSlab {
    int32_t y = 0;
    int32_t minx = 0;
    int32_t maxx = 0;

    HorizontalSlab() = default;
    HorizontalSlab(int32_t y_, int32_t minx_, int32_t maxx_) : y(y_), minx(minx_), maxx(maxx_) {}

    bool operator==(const HorizontalSlab &o) const
    {
        return y == o.y && minx == o.minx && maxx == o.maxx;
    }
    bool operator!=(const HorizontalSlab &o) const { return !(*this == o); }
};

inline std::ostream &operator<<(std::ostream &os, const HorizontalSlab &s)
{
    return os << "slab{ y=" << s.y << ", minx = " << s.minx << ", maxx = " << s.maxx << "}";
}
