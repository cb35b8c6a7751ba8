// One zoomed region render as data, and the paths that draw it: a general
// path that handles every case pixel by pixel, and a table of fast paths
// keyed by the image's pixels, the kind of zoom and the repeat. A case no
// fast path takes goes the general way; every fast path must give the
// general path's bytes.
#pragma once

#include <cstdint>

class KanvoxImage;
class QImage;

// The arguments of KanvoxIOBase::renderZoomedRegion, in its order.
struct ZoomedRegionRequest {
    // First buffer column and row written.
    int bufferX = 0;
    int bufferY = 0;
    // The source image.
    int imageWidth = 0;
    int imageHeight = 0;
    int imageType = 0;
    int imageDepth = 0;
    const uint8_t *pixels = nullptr;
    int bytesPerLine = 0;
    const uint32_t *colorTable = nullptr;
    int colorCount = 0;
    // The zoomed part shown: (zoomedX, zoomedY) appears at (bufferX, bufferY).
    int zoomedX = 0;
    int zoomedY = 0;
    int width = 0;
    int height = 0;
    bool mirrorX = false;
    bool mirrorY = false;
    double zoomX = 1;
    double zoomY = 1;
    // How it is drawn.
    bool useMask = false;
    const QImage *mask = nullptr;
    const uint8_t *transparentColors = nullptr;
    const uint8_t *protectedColors = nullptr;
    int blendMode = 0;
    bool isBase = false;
    bool compositeAlpha = false;
};

namespace zoomedregion {

struct RegionJob;

// A request for the image with the given colours at the zooms; where it
// goes, what part and how are left to the caller.
ZoomedRegionRequest imageRequest(const KanvoxImage &image, const uint32_t *colorTable, double zoomX, double zoomY);

// What the source pixels are.
enum class RegionPixels : uint8_t { Indexed, Rgb, Rgba, Other };

// How zoomed pixels are made: one source pixel each, or the area-weighted
// mean of a reduction, its whole-weight pixels summed as integers (colour
// images without a mask whose footprints fit the packed sums) or every
// pixel summed as a float.
enum class RegionZoom : uint8_t { Nearest, AveragePacked, AverageFloat };

// Whether the source indices wrap round the image's edge somewhere in the
// region, and whether rows or columns are mirrored.
enum class RegionRepeat : uint8_t { Once, Tiled, Mirrored, MirroredTiled };

constexpr uint8_t bit(RegionPixels p) { return uint8_t(1u << unsigned(p)); }
constexpr uint8_t bit(RegionRepeat r) { return uint8_t(1u << unsigned(r)); }
constexpr uint8_t kAnyRepeat = 0x0F;

struct RegionKey {
    RegionPixels pixels;
    RegionZoom zoom;
    RegionRepeat repeat;
};

struct RegionPath {
    const char *name;
    uint8_t pixels;  // RegionPixels bits taken
    RegionZoom zoom;
    uint8_t repeats; // RegionRepeat bits taken
    void (*render)(const RegionJob &job);

    bool takes(const RegionKey &key) const
    {
        return (pixels & bit(key.pixels)) && zoom == key.zoom && (repeats & bit(key.repeat));
    }
};

// The path a key goes: the first fast path that takes it, or the general
// path when none does or the general path is forced.
const RegionPath &regionPathFor(const RegionKey &key);
const RegionPath &generalRegionPath();
// The fast-path table, in the order it is searched.
const RegionPath *regionFastPaths(int *count);

// Forces the general path for every render, or not (tests compare each fast
// path with it). Until then, or after followEnvironmentForGeneralPath, it
// is forced when DESSINOVA_RENDER_GENERAL is set to anything but "" or "0"
// (read at the next render).
void forceGeneralRegionPath(bool forced);
void followEnvironmentForGeneralPath();
bool generalRegionPathForced();

} // namespace zoomedregion
