// A digest of an indexed image, for tests that pin what an operation gives.
#pragma once

#include "image/KanvoxImage.h"

#include <cstdint>

namespace testsupport {

// FNV-1a over an indexed image's colour count, table and indices.
inline uint64_t indexedDigest(const KanvoxImage& img)
{
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            h ^= (v >> (8 * k)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    add(uint32_t(img.numColors()));
    for (int i = 0; i < img.numColors(); ++i)
        add(img.color(i));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            add(uint32_t(img.scanLine(y)[x]));
    return h;
}

} // namespace testsupport
