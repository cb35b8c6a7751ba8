// Inside the zoomed region renderer: the prepared call every path reads,
// the pixel formulas and the source index rules the paths share.
#pragma once

#include "view/ZoomedRegion.h"

#include "image/BitBlt.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace zoomedregion {

inline int wrapIndex(long long v, int n)
{
    long long m = v % n;
    return int(m < 0 ? m + n : m);
}

// Bit reader of a 1-bit image in either bit order.
struct BitRows {
    const QImage *image = nullptr;
    bool lsb = true;
    int w = 0, h = 0;

    BitRows() = default;
    explicit BitRows(const QImage *img)
    {
        if (img && !img->isNull() && img->depth() == 1) {
            image = img;
            lsb = img->format() != QImage::Format_Mono;
            w = img->width();
            h = img->height();
        }
    }
    bool valid() const { return image != nullptr; }
    const uchar *row(int y) const { return image->constScanLine(y); }
    bool bit(const uchar *r, int x) const { return lsb ? (r[x >> 3] >> (x & 7)) & 1 : (r[x >> 3] >> (7 - (x & 7))) & 1; }
};

inline uint32_t argb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Blend modes 1-3 over an opaque buffer pixel.
inline uint32_t plainBlend(uint32_t d, int r, int g, int b, int mode)
{
    const int dr = int(d >> 16) & 255, dg = int(d >> 8) & 255, db = int(d) & 255;
    switch (mode) {
    case 1: return argb((r + dr) >> 1, (g + dg) >> 1, (b + db) >> 1);
    case 2: return argb(std::min(255, r + dr), std::min(255, g + dg), std::min(255, b + db));
    default: return argb(std::abs(r - dr), std::abs(g - dg), std::abs(b - db));
    }
}

inline uint32_t opaqueOver(uint32_t d, int r, int g, int b, int a)
{
    const int na = 255 - a;
    return argb((r * a + int(d >> 16 & 255) * na + 127) / 255, (g * a + int(d >> 8 & 255) * na + 127) / 255,
                (b * a + int(d & 255) * na + 127) / 255);
}

inline uint32_t alphaOver(uint32_t d, int r, int g, int b, int a)
{
    const int da = int(d >> 24);
    const int ws = 255 * a, wd = da * (255 - a), t = ws + wd;
    if (t == 0)
        return 0;
    const int h = t / 2;
    const int cr = (int(d >> 16 & 255) * wd + r * ws + h) / t;
    const int cg = (int(d >> 8 & 255) * wd + g * ws + h) / t;
    const int cb = (int(d & 255) * wd + b * ws + h) / t;
    const int ca = (65152 - (255 - a) * (255 - da)) / 255;
    return uint32_t(ca) << 24 | uint32_t(cr) << 16 | uint32_t(cg) << 8 | uint32_t(cb);
}

inline uint32_t *bufferRow(QImage &image, int y) { return reinterpret_cast<uint32_t *>(image.scanLine(y)); }

// Source index of zoomed positions along one axis when each output pixel
// takes one source pixel. Mirrored, the sequence of source indices is
// reversed with its repetition lengths kept.
struct NearestAxis {
    double zoom;
    int size;
    bool mirror;
    int last;  // source index of the region's end, as the mirror counts it
    int first; // int(zoomedStart / zoom)

    NearestAxis(int zoomedStart, int n, double zoom_, int size_, bool mirror_)
        : zoom(zoom_), size(size_), mirror(mirror_), last(int((zoomedStart + n) / zoom_ + 0.5 - 1.0)),
          first(int(zoomedStart / zoom_))
    {
    }
    int source(int z) const
    {
        return mirror ? wrapIndex(int64_t(last) - int(z / zoom) + first, size)
                      : wrapIndex((long long)std::floor(z / zoom), size);
    }
    // Masks are never mirrored.
    int maskIndex(int z, int maskSize) const { return wrapIndex(int(z / zoom), maskSize); }
};

// Source indices and weights of each output position along one axis of a
// reduction: source index s lies in [floor(lo), hi) of the output's
// [lo, hi), the first and last weighed by the part they cover.
struct AxisFootprint {
    std::vector<int> start, count;
    std::vector<int> index; // wrapped source index
    std::vector<float> weight;

    void build(int zoomedStart, int n, double zoom, int size, bool mirror);
    int largest() const { return count.empty() ? 0 : *std::max_element(count.begin(), count.end()); }
};

// Sums of one output pixel stay below 2^21 in each 21-bit lane when the
// product of its column and row footprints is at most this.
constexpr int64_t kPackedFootprint = 8000;

// One call of the renderer, clipped to the buffer and with what every path
// asks of it worked out once.
struct RegionJob {
    ZoomedRegionRequest rq; // width and height clipped; useMask only with a usable mask
    QImage *buffer = nullptr;
    QImage *cover = nullptr; // cover bits of the buffer, or none
    BitRows maskBits;
    RegionKey key{RegionPixels::Other, RegionZoom::Nearest, RegionRepeat::Once};
    int bpp = 1; // source bytes per pixel
    const uint32_t *table = nullptr;
    bool anyTransparent = false;
    bool anyProtected = false;
    // Reductions only: the footprints of the output columns and rows.
    AxisFootprint cols, rows;
    // Row addresses of the buffer and its cover bits, taken on the calling
    // thread: the threads that share out a region's rows never touch a QImage.
    uint8_t *outBits = nullptr;
    int64_t outStride = 0;
    uint8_t *coverBits = nullptr;
    int64_t coverStride = 0;
    int coverHeight = 0;

    uint32_t *outRow(int y) const { return reinterpret_cast<uint32_t *>(outBits + y * outStride) + rq.bufferX; }
    uchar *coverRow(int y) const { return coverBits && y < coverHeight ? coverBits + y * coverStride : nullptr; }
};

// Writes one averaged pixel (channel sums a[0..3], weight sum a[4]); left
// alone when the weight sum is not above 0.
inline void writeAveraged(uint32_t *out, const float *a, bool alpha, int blendMode, bool compositeAlpha)
{
    const float ws = a[4];
    if (!(ws > 0.0f))
        return;
    auto avg = [ws](float s) { return std::min(255, int(s / ws + 0.5f)); };
    const int cr = avg(a[0]), cg = avg(a[1]), cb = avg(a[2]);
    uint32_t *px = out;
    if (!alpha) {
        if (blendMode == 0)
            *out = argb(cr, cg, cb);
        else
            writeArgbPixel(px, cr, cg, cb, blendMode, compositeAlpha);
    } else {
        const int ca = avg(a[3]);
        if (blendMode == 0 && compositeAlpha)
            *out = alphaOver(*out, cr, cg, cb, ca);
        else
            blendArgbPixel(px, cr, cg, cb, ca, blendMode, compositeAlpha);
    }
}

// Calls band(first, end) for bands of rows covering [0, job's height): a
// large region's bands run on the kept row workers as well as the calling
// thread, each row drawn by one thread only. costPerPixel is what a pixel
// of the region costs against a copied one: how large is large.
void forEachRowBand(const RegionJob &job, int costPerPixel, const std::function<void(int, int)> &band);

// Draws one request into the buffer (and its cover bits); returns the path
// that drew it, or null when nothing but the base fill was drawn.
const RegionPath *renderRegion(const ZoomedRegionRequest &request, QImage &buffer, QImage *cover, bool antialias);

// The paths.
void renderGeneral(const RegionJob &job);
void renderNearestIndexed(const RegionJob &job);
void renderNearestRgb(const RegionJob &job);
void renderNearestRgba(const RegionJob &job);
void renderAveragePackedOnce(const RegionJob &job);
void renderAveragePacked(const RegionJob &job);
void renderAverageFloat(const RegionJob &job);

} // namespace zoomedregion
