// The wrap of a clone source's coordinates worked out with a full floating
// remainder: the reference the painters' samples are checked against.
#pragma once

#include <cmath>
#include <cstdint>

// The source pixel of coordinate v on an axis of size pixels: the source
// repeats both ways, halves go up; 0 for what is not a number.
inline int referenceSourceWrap(double v, int size)
{
    if (!std::isfinite(v))
        return 0;
    double g = std::fmod(v, double(size));
    if (g < 0) {
        g += size;
        if (g >= size)
            g = 0;
    }
    return int(int64_t(g + 0.5) % size);
}
