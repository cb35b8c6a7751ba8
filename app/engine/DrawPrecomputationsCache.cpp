/*
 * Destroys and clears the cached objects where their types are complete, as deleting through the
 * header's unique_ptr members requires.
 */
#include "engine/DrawPrecomputationsCache.h"

#include "raster/DistanceField.h"
#include "raster/KanvoxSpansImage.h"

DrawPrecomputationsCache::DrawPrecomputationsCache() = default;
DrawPrecomputationsCache::~DrawPrecomputationsCache() = default;

void DrawPrecomputationsCache::clear()
{
    distanceField.reset();
    spanRowTable.reset();
    grownSpans.reset();
}
