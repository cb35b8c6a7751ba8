// The engine's cache of a contour gradient's distance field and of the row
// spans of row-ordered error diffusion, kept between pieces of one draw.
#pragma once

#include "core/Geometry.h"

#include <cstdint>
#include <memory>

class DistanceField;
class KanvoxSpansImage;
struct SpanRowTable;

struct DrawPrecomputationsCache {
    AxisParallelRect shapeBox;
    AxisParallelRect area;
    bool hasShape = false;
    std::unique_ptr<DistanceField> distanceField;
    double largestDistance = -1.0;
    std::unique_ptr<SpanRowTable> spanRowTable;
    std::unique_ptr<KanvoxSpansImage> grownSpans;
    int32_t rowOffset = 0;

    DrawPrecomputationsCache();
    ~DrawPrecomputationsCache();
    DrawPrecomputationsCache(const DrawPrecomputationsCache &) = delete;
    DrawPrecomputationsCache &operator=(const DrawPrecomputationsCache &) = delete;

    // Frees the field, the row table and the grown spans.
    void clear();
};
