/*
 * Turns a render request into a job and sends it to the drawing path that suits it. renderRegion
 * clips the request to the buffer, settles the mask and colour marks, lays the background and then
 * derives a key from pixel kind, zoom and repeat, which regionPathFor looks up. For antialiased
 * reductions the row and column footprints are built first, because their size helps decide the
 * key. One atomic shared by all renders can send them to the general path; it takes its value from
 * the environment until a caller sets it.
 */
#include "view/ZoomedRegion_p.h"

#include "image/KanvoxImage.h"
#include "image/RowBands.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace zoomedregion {

namespace {

// First match wins: the packed reduction of a region whose columns do not
// wrap needs no wrap checks, so it comes before the one that has them.
const RegionPath kFastPaths[] = {
    {"nearest_indexed", bit(RegionPixels::Indexed), RegionZoom::Nearest, kAnyRepeat, renderNearestIndexed},
    {"nearest_rgb", bit(RegionPixels::Rgb), RegionZoom::Nearest, kAnyRepeat, renderNearestRgb},
    {"nearest_rgba", bit(RegionPixels::Rgba), RegionZoom::Nearest, kAnyRepeat, renderNearestRgba},
    {"average_packed_once", uint8_t(bit(RegionPixels::Indexed) | bit(RegionPixels::Rgb)), RegionZoom::AveragePacked,
     uint8_t(bit(RegionRepeat::Once) | bit(RegionRepeat::Mirrored)), renderAveragePackedOnce},
    {"average_packed", uint8_t(bit(RegionPixels::Indexed) | bit(RegionPixels::Rgb)), RegionZoom::AveragePacked,
     kAnyRepeat, renderAveragePacked},
    {"average_float", uint8_t(bit(RegionPixels::Indexed) | bit(RegionPixels::Rgb) | bit(RegionPixels::Rgba)),
     RegionZoom::AverageFloat, kAnyRepeat, renderAverageFloat},
};

// Returned without asking takes(), so its Nearest entry does not keep averaged keys away from it.
const RegionPath kGeneralPath = {"general", 0x0F, RegionZoom::Nearest, kAnyRepeat, renderGeneral};

// -1 until the environment has been read.
std::atomic<int> forcedGeneral{-1};

RegionPixels pixelsOf(int imageType)
{
    switch (imageType) {
    case CMAP: return RegionPixels::Indexed;
    case TRUE_COL: return RegionPixels::Rgb;
    case RGBA: return RegionPixels::Rgba;
    // No fast path has the bit for Other, so unknown image types go the general way.
    default: return RegionPixels::Other;
    }
}

// Whether some source index of the axis lies outside [0, size). Worked out
// in double, so it may say so of a reduction whose float footprints stay
// inside, never the other way round.
bool axisWraps(int zoomedStart, int n, double zoom, int size)
{
    // First and last source index touched: 10 pixels from 0 at zoom 0.5 reach index 19, which fits
    // a size of 20 but wraps at 19.
    const double lo = std::floor(zoomedStart / zoom);
    const double hi = std::ceil((zoomedStart + double(n)) / zoom) - 1;
    return lo < 0 || hi >= size;
}

RegionRepeat repeatOf(const ZoomedRegionRequest &rq)
{
    const bool tiled = axisWraps(rq.zoomedX, rq.width, rq.zoomX, rq.imageWidth) ||
                       axisWraps(rq.zoomedY, rq.height, rq.zoomY, rq.imageHeight);
    if (rq.mirrorX || rq.mirrorY)
        return tiled ? RegionRepeat::MirroredTiled : RegionRepeat::Mirrored;
    return tiled ? RegionRepeat::Tiled : RegionRepeat::Once;
}

// Under an indexed image with transparent colours or a mask, under RGBA
// and under any masked image the bottom layer shows a checkerboard, or
// nothing when the band is composed with alpha.
void baseFill(const RegionJob &job)
{
    const ZoomedRegionRequest &rq = job.rq;
    const bool indexed = rq.imageType == CMAP;
    if (!rq.isBase || !((indexed && (job.anyTransparent || rq.useMask)) || rq.imageType == RGBA || rq.useMask))
        return;
    // The checkerboard's squares are worked out pixel by pixel.
    forEachRowBand(job, 4, [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            uint32_t *out = job.outRow(rq.bufferY + r);
            if (rq.compositeAlpha) {
                std::fill(out, out + rq.width, 0u);
                continue;
            }
            // Squares of 8 pixels are counted from the zoomed image's origin, not the buffer's, so
            // regions drawn separately join up. Negative odd sums give -1, which also counts as
            // odd.
            const int zy = (rq.zoomedY + r) >> 3;
            for (int c = 0; c < rq.width; ++c)
                out[c] = (((rq.zoomedX + c) >> 3) + zy) % 2 == 0 ? 0xFF999999u : 0xFF666666u;
        }
    });
}

void scanColourMarks(RegionJob &job)
{
    const ZoomedRegionRequest &rq = job.rq;
    if (rq.imageType != CMAP || rq.colorCount < 1)
        return;
    const int n = std::min(rq.colorCount, 256);
    for (int i = 0; i < n; ++i) {
        job.anyTransparent = job.anyTransparent || (rq.transparentColors && rq.transparentColors[i]);
        job.anyProtected = job.anyProtected || (rq.protectedColors && rq.protectedColors[i]);
    }
}

} // namespace

void forEachRowBand(const RegionJob &job, int costPerPixel, const std::function<void(int, int)> &band)
{
    // Widened before multiplying, as width times height can exceed an int.
    rowbands::forEachBand(job.rq.height, int64_t(job.rq.width) * job.rq.height * costPerPixel, band);
}

ZoomedRegionRequest imageRequest(const KanvoxImage &img, const uint32_t *colorTable, double zoomX, double zoomY)
{
    ZoomedRegionRequest rq;
    rq.imageWidth = img.width();
    rq.imageHeight = img.height();
    rq.imageType = img.type();
    rq.imageDepth = img.depth();
    // The request borrows the pixels and the colour table; both must outlive its render.
    rq.pixels = img.bits();
    rq.bytesPerLine = img.bytesPerLine();
    rq.colorTable = colorTable;
    rq.colorCount = img.numColors();
    rq.zoomX = zoomX;
    rq.zoomY = zoomY;
    return rq;
}

const RegionPath &generalRegionPath() { return kGeneralPath; }

const RegionPath *regionFastPaths(int *count)
{
    *count = int(std::size(kFastPaths));
    return kFastPaths;
}

void forceGeneralRegionPath(bool forced) { forcedGeneral.store(forced ? 1 : 0); }

void followEnvironmentForGeneralPath() { forcedGeneral.store(-1); }

bool generalRegionPathForced()
{
    int v = forcedGeneral.load();
    if (v < 0) {
        const char *env = std::getenv("DESSINOVA_RENDER_GENERAL");
        v = env && *env && std::strcmp(env, "0") != 0 ? 1 : 0;
        // If another thread has stored a value since the load, the exchange fails and puts that
        // value in unset, so a forced setting is not overwritten by the environment's.
        int unset = -1;
        if (!forcedGeneral.compare_exchange_strong(unset, v))
            v = unset;
    }
    return v == 1;
}

const RegionPath &regionPathFor(const RegionKey &key)
{
    if (!generalRegionPathForced())
        for (const RegionPath &p : kFastPaths)
            if (p.takes(key))
                return p;
    return kGeneralPath;
}

const RegionPath *renderRegion(const ZoomedRegionRequest &request, QImage &buffer, QImage *cover, bool antialias)
{
    RegionJob job;
    job.rq = request;
    ZoomedRegionRequest &rq = job.rq;
    if (rq.width <= 0 || rq.height <= 0 || buffer.isNull() || rq.bufferX < 0 || rq.bufferY < 0)
        return nullptr;
    // Clipping takes from the right and bottom, so the start of the zoomed part stays put: 100
    // columns at bufferX 30 in a buffer 100 wide become 70.
    rq.width = std::min(rq.width, buffer.width() - rq.bufferX);
    rq.height = std::min(rq.height, buffer.height() - rq.bufferY);
    // Written as a negation so that a NaN zoom is refused too.
    if (rq.width <= 0 || rq.height <= 0 || !(rq.zoomX > 0) || !(rq.zoomY > 0))
        return nullptr;
    job.buffer = &buffer;
    job.cover = cover;
    // QImage::bits detaches shared data, so the pointer is taken once, before drawing starts.
    job.outBits = buffer.bits();
    job.outStride = buffer.bytesPerLine();
    if (cover && !cover->isNull()) {
        job.coverBits = cover->bits();
        job.coverStride = cover->bytesPerLine();
        job.coverHeight = cover->height();
    }
    job.maskBits = BitRows(rq.useMask ? rq.mask : nullptr);
    // An unusable mask counts as none from here on. This and the colour marks must be settled
    // before baseFill, which reads both.
    rq.useMask = rq.useMask && job.maskBits.valid();
    scanColourMarks(job);
    baseFill(job);

    // Checked after baseFill, so a base layer without pixels can still get its background although
    // null is returned.
    if (rq.imageWidth <= 0 || rq.imageHeight <= 0 || !rq.pixels)
        return nullptr;
    static const uint32_t greyTable[256] = {};
    // Lets the paths look colours up without a null check.
    job.table = rq.colorTable ? rq.colorTable : greyTable;
    job.bpp = rq.imageType == TRUE_COL ? 3 : rq.imageType == RGBA ? 4 : 1;
    job.key = RegionKey{pixelsOf(rq.imageType), RegionZoom::Nearest, repeatOf(rq)};
    if ((rq.zoomX < 1 || rq.zoomY < 1) && antialias) {
        try {
            job.cols.build(rq.zoomedX, rq.width, rq.zoomX, rq.imageWidth, rq.mirrorX);
            job.rows.build(rq.zoomedY, rq.height, rq.zoomY, rq.imageHeight, rq.mirrorY);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
        // Packed sums have 21 bits a channel, room for 8224 values of 255. At zoom 0.25 both ways
        // a footprint is 4 by 4, at most 4080 a channel. Larger footprints than kPackedFootprint,
        // masks and RGBA are summed as floats.
        const bool packed = !rq.useMask && rq.imageType != RGBA &&
                            int64_t(job.cols.largest()) * job.rows.largest() <= kPackedFootprint;
        job.key.zoom = packed ? RegionZoom::AveragePacked : RegionZoom::AverageFloat;
    }
    const RegionPath &path = regionPathFor(job.key);
    path.render(job);
    // Points into static storage, so the caller may keep it.
    return &path;
}

} // namespace zoomedregion
