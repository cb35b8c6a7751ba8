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

// Corner (i, j) of the pixel grid is the top-left corner of pixel (i, j),
// at (i - 0.5, j - 0.5) where pixel centres lie on whole numbers. A corner
// sample names an uncovered pixel nearest to its corner.
struct CornerSample {
    int32_t x;
    int32_t y;
};

// The corners of a pixel's left edge: the one above and the one below.
struct CornerRecord {
    CornerSample above;
    CornerSample below;
};

// Gap along one axis between corner line i and the square of pixel u.
inline int64_t cornerGap(int64_t i, int64_t u)
{
    return u >= i ? u - i : i - 1 - u;
}

// Squared distance from corner (i, j) to the square of the sample's pixel;
// whole, as corners and pixel edges lie on the same grid.
inline uint64_t cornerDist2(int64_t i, int64_t j, const CornerSample &s)
{
    const int64_t gx = cornerGap(i, s.x), gy = cornerGap(j, s.y);
    return uint64_t(gx * gx + gy * gy);
}

// Coordinate of the point of pixel u's square nearest to corner line i:
// the corner itself when the line crosses the square.
inline double cornerNearest(int64_t i, int64_t u)
{
    const double c = double(i) - 0.5;
    return c < double(u) - 0.5 ? double(u) - 0.5 : c > double(u) + 0.5 ? double(u) + 0.5 : c;
}

struct Span {
    HorizontalSlab slab;
    SecondaryCoordSpan first;
    std::vector<SecondaryCoordSpan> further;
    // minx .. maxx, owned by the distance field; null in a row span table.
    PixelRecord *pixels = nullptr;
    PrecisePixelRecord *precise = nullptr;
    // In a precise field, length() + 1 records: record k holds the corners
    // of the left edge of pixel minx + k, so pixel k has its four corners in
    // records k and k + 1.
    CornerRecord *corners = nullptr;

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
