// Small picture and colour helpers for the colour tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kplatform.h"

namespace qt {

// Makes random pixels and 768-byte colour maps, and finds the nearest map entry by trying each one
// with squared RGB distance as the measure.
struct Rgb {
    int r, g, b;
};

inline int dist2(const unsigned char *a, int r, int g, int b)
{
    return (a[0] - r) * (a[0] - r) + (a[1] - g) * (a[1] - g) + (a[2] - b) * (a[2] - b);
}

// Lowest index of the smallest squared distance, flagged entries skipped.
inline int bruteNearest(const unsigned char *cmap, int n, int r, int g, int b, const unsigned char *flags = nullptr)
{
    // Byte colours differ by at most 3 x 255 x 255 = 195075, below 1 << 30, so the first unflagged
    // entry is always taken. With none, 0 is returned.
    int best = 0, bestD = 1 << 30;
    for (int e = 0; e < n; e++) {
        if (flags && flags[e])
            continue;
        int d = dist2(cmap + 3 * e, r, g, b);
        if (d < bestD) {
            bestD = d;
            best = e;
        }
    }
    return best;
}

inline std::vector<unsigned char> randomPixels(int count, int psize)
{
    std::vector<unsigned char> v((size_t)count * psize);
    for (auto &c : v)
        c = (unsigned char)(kp_rand() & 255);
    return v;
}

inline std::array<unsigned char, 768> mapOf(const std::vector<Rgb> &cols)
{
    // Entries past the given colours stay black; more than 256 colours would overrun the array.
    std::array<unsigned char, 768> m{};
    for (size_t i = 0; i < cols.size(); i++) {
        m[3 * i] = (unsigned char)cols[i].r;
        m[3 * i + 1] = (unsigned char)cols[i].g;
        m[3 * i + 2] = (unsigned char)cols[i].b;
    }
    return m;
}

} // namespace qt
