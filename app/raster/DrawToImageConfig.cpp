/*
 * Writes the draw options to a stream as text: the two plain enums through name tables indexed by
 * their value, the colour choice through a switch, the configuration as a block of lines.
 */
#include "raster/DrawToImageConfig.h"

#include "raster/KanvoxRegion.h"

namespace {

// Indexed by the enum's value, so the order must match it, and a new mode needs both a name here
// and a higher bound in the test below.
const char *const cacheModeNames[] = {"WithoutCache", "OnlyUseGradientLengthFromCacheAndNoCacheUpdate",
                                      "ComputeAndSaveInCache", "UseCache", "UseCacheAndClearIt"};
const char *const finalizeModeNames[] = {"AllRest", "All", "AllInOnePiece"};

} // namespace

std::ostream &operator<<(std::ostream &os, DrawPrecomputationsCacheMode m)
{
    const int32_t v = m;
    if (v >= 0 && v < 5)
        return os << cacheModeNames[v];
    return os << "<invalid DrawPrecomputationsCacheMode with value " << v << ">";
}

std::ostream &operator<<(std::ostream &os, FinalizeMode m)
{
    const int32_t v = m;
    if (v >= 0 && v < 3)
        return os << finalizeModeNames[v];
    return os << "<llegal FinalizeMode value " << v << ">";
}

std::ostream &operator<<(std::ostream &os, IsColOrAltCol c)
{
    switch (c) {
    case IsColOrAltCol::col:
        return os << "col";
    case IsColOrAltCol::altCol:
        return os << "altCol";
    default:
        // Cast twice because a stream writes a uint8_t as a character: 65 would come out as A.
        return os << "<invalid-IsColOrAltCol-#" << unsigned(uint8_t(c)) << ">";
    }
}

std::ostream &operator<<(std::ostream &os, const DrawToImageConfig &c)
{
    os << "DrawToImageConfig {\n";
    // The cast picks the number over the name: UseCache prints as 3.
    os << ", precomputationsCacheMode = " << int32_t(c.precomputationsCacheMode) << "\n";
    if (c.clipRegionImgCoords)
        os << ", clipRegionImgCoords = " << *c.clipRegionImgCoords << "\n";
    if (c.gradientComputeAreaInLayerImageCoords)
        os << ", gradientComputeAreaInLayerImageCoords = " << *c.gradientComputeAreaInLayerImageCoords << "\n";
    os << ", setDrawnNontransparentPixelsInMask = " << c.setDrawnNontransparentPixelsInMask << "\n";
    return os << "}";
}
