// Layer-wide spans of a row, each remembering the source spans it joins.
#pragma once

#include "raster/HorizontalSlab.h"

#include <cstdint>
#include <ostream>
#include <vector>

// A piece of a layer-wide span: the source slab in its tile image's own
// coordinates, whether the tile runs against the layer's x, and where the
// piece starts counted from the layer-wide span's minx.
struct SecondaryCoordSpan {
    HorizontalSlab source;
    bool reverseDirection = false;
    int32_t xOffset = 0;
};

std::ostream &operator<<(std::ostream &os, const SecondaryCoordSpan &s);

namespace DistanceFieldTypes {

// Squared distance and the nearest uncovered pixel. Left uninitialised:
// the field writes every record.
struct PixelRecord {
    uint64_t dist2;
    int32_t x;
    int32_t y;
};

// Squared distance from the pixel centre to the uncovered area, and the
// nearest point of its border.
struct PrecisePixelRecord {
    double dist2;
    double x;
    double y;
};

struct Span {
    HorizontalSlab slab;
    SecondaryCoordSpan first;
    std::vector<SecondaryCoordSpan> further;
    // minx .. maxx, owned by the distance field; null in a row span table.
    PixelRecord *pixels = nullptr;
    PrecisePixelRecord *precise = nullptr;

    bool isEmpty() const { return slab.maxx < slab.minx; }
    int length() const { return slab.maxx - slab.minx + 1; }
};

std::ostream &operator<<(std::ostream &os, const Span &s);

} // namespace DistanceFieldTypes

// The spans of one row, sorted by minx, never touching each other.
struct DistanceFieldRow {
    int32_t y = 0;
    std::vector<DistanceFieldTypes::Span> spans;
};
