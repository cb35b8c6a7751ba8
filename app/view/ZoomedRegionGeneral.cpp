// The general path: every output pixel worked out on its own from the
// source, with no column tables, row caches or threads. It takes every
// case, and any fast path must give its bytes.
#include "view/ZoomedRegion_p.h"

namespace zoomedregion {

namespace {

struct Colour {
    int r, g, b, a;
};

Colour sourceColour(const RegionJob &job, int sx, int sy)
{
    const uint8_t *row = job.rq.pixels + int64_t(sy) * job.rq.bytesPerLine;
    if (job.bpp == 1) {
        const uint32_t v = job.table[row[sx]];
        return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), 0};
    }
    const uint8_t *p = row + sx * job.bpp;
    return {p[0], p[1], p[2], job.bpp == 4 ? p[3] : 0};
}

// The footprint of zoomed position c of n along one axis.
void footprintOf(AxisFootprint &f, int c, int zoomedStart, int n, double zoom, int size, bool mirror)
{
    f.build(mirror ? zoomedStart + n - 1 - c : zoomedStart + c, 1, zoom, size, false);
}

// Sum across a footprint's columns of integer channel sums v[j][0..2]: the
// whole middle first, then the first and the last by their weights.
void sumAcross(const AxisFootprint &fx, const std::vector<Colour> &v, float out[3])
{
    const int cn = fx.count[0];
    int64_t whole[3] = {0, 0, 0};
    for (int j = 1; j < cn - 1; ++j) {
        whole[0] += v[size_t(j)].r;
        whole[1] += v[size_t(j)].g;
        whole[2] += v[size_t(j)].b;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = float(whole[i]);
    auto add = [&](int j) {
        const float w = fx.weight[size_t(j)];
        out[0] += w * float(v[size_t(j)].r);
        out[1] += w * float(v[size_t(j)].g);
        out[2] += w * float(v[size_t(j)].b);
    };
    if (cn > 0)
        add(0);
    if (cn > 1)
        add(cn - 1);
}

// Colour images without a mask: whole-weight pixels summed as integers
// down each source column, then across; partly weighted rows across on
// their own, then by their weight.
void averagePacked(const RegionJob &job, const AxisFootprint &fx, const AxisFootprint &fy, float a[5])
{
    const int cn = fx.count[0], rn = fy.count[0];
    std::vector<Colour> down(size_t(cn), Colour{0, 0, 0, 0});
    std::vector<Colour> across(size_t(cn), Colour{0, 0, 0, 0});
    bool anyWhole = false;
    float wySum = 0;
    for (int k = 0; k < rn; ++k) {
        wySum += fy.weight[size_t(k)];
        if (fy.weight[size_t(k)] != 1.0f)
            continue;
        anyWhole = true;
        for (int j = 0; j < cn; ++j) {
            const Colour c = sourceColour(job, fx.index[size_t(j)], fy.index[size_t(k)]);
            down[size_t(j)].r += c.r;
            down[size_t(j)].g += c.g;
            down[size_t(j)].b += c.b;
        }
    }
    float h[3];
    if (anyWhole) {
        sumAcross(fx, down, h);
        for (int i = 0; i < 3; ++i)
            a[i] += h[i];
    }
    float wxSum = 0.0f;
    for (int j = 0; j < cn; ++j)
        wxSum += fx.weight[size_t(j)];
    a[4] = wySum * wxSum;
    for (int k = 0; k < rn; ++k) {
        const float wy = fy.weight[size_t(k)];
        if (wy == 1.0f)
            continue;
        for (int j = 0; j < cn; ++j)
            across[size_t(j)] = sourceColour(job, fx.index[size_t(j)], fy.index[size_t(k)]);
        sumAcross(fx, across, h);
        for (int i = 0; i < 3; ++i)
            a[i] += wy * h[i];
    }
}

// Every unmasked source pixel added as a float with its weight.
void averageFloat(const RegionJob &job, const AxisFootprint &fx, const AxisFootprint &fy, float a[5])
{
    const BitRows &mask = job.maskBits;
    for (int k = 0; k < fy.count[0]; ++k) {
        const int sy = fy.index[size_t(k)];
        const float wy = fy.weight[size_t(k)];
        for (int j = 0; j < fx.count[0]; ++j) {
            const int sx = fx.index[size_t(j)];
            if (job.rq.useMask && !mask.bit(mask.row(sy % mask.h), sx % mask.w))
                continue;
            const float w = fx.weight[size_t(j)] * wy;
            const Colour c = sourceColour(job, sx, sy);
            a[0] += w * float(c.r);
            a[1] += w * float(c.g);
            a[2] += w * float(c.b);
            a[3] += w * float(c.a);
            a[4] += w;
        }
    }
}

void renderAveraged(const RegionJob &job)
{
    const ZoomedRegionRequest &rq = job.rq;
    AxisFootprint fx, fy;
    for (int r = 0; r < rq.height; ++r) {
        footprintOf(fy, r, rq.zoomedY, rq.height, rq.zoomY, rq.imageHeight, rq.mirrorY);
        uint32_t *out = bufferRow(*job.buffer, rq.bufferY + r) + rq.bufferX;
        for (int c = 0; c < rq.width; ++c) {
            footprintOf(fx, c, rq.zoomedX, rq.width, rq.zoomX, rq.imageWidth, rq.mirrorX);
            float a[5] = {0, 0, 0, 0, 0};
            if (job.key.zoom == RegionZoom::AveragePacked)
                averagePacked(job, fx, fy, a);
            else
                averageFloat(job, fx, fy, a);
            writeAveraged(out + c, a, job.key.pixels == RegionPixels::Rgba, rq.blendMode, rq.compositeAlpha);
        }
    }
}

// One output pixel from source pixel (sx, sy); an indexed pixel is left
// alone when its colour is transparent or the cover bit is set.
void writeNearest(const RegionJob &job, uint32_t *out, int sx, int sy, const uchar *crow, int bx)
{
    const ZoomedRegionRequest &rq = job.rq;
    const uint8_t *p = rq.pixels + int64_t(sy) * rq.bytesPerLine + int64_t(sx) * job.bpp;
    switch (job.key.pixels) {
    case RegionPixels::Indexed: {
        if (job.anyTransparent && rq.transparentColors[*p])
            return;
        if (crow && (crow[bx >> 3] >> (bx & 7) & 1))
            return;
        const uint32_t v = job.table[*p];
        *out = rq.blendMode == 0 ? v
                                 : plainBlend(*out, int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), rq.blendMode);
        return;
    }
    case RegionPixels::Rgb:
        *out = rq.blendMode == 0 ? argb(p[0], p[1], p[2]) : plainBlend(*out, p[0], p[1], p[2], rq.blendMode);
        return;
    case RegionPixels::Rgba:
        if (rq.blendMode != 0)
            blendArgbPixel(out, p[0], p[1], p[2], p[3], rq.blendMode, rq.compositeAlpha);
        else if (rq.compositeAlpha)
            *out = alphaOver(*out, p[0], p[1], p[2], p[3]);
        else
            *out = opaqueOver(*out, p[0], p[1], p[2], p[3]);
        return;
    case RegionPixels::Other:
        return;
    }
}

void renderNearest(const RegionJob &job)
{
    const ZoomedRegionRequest &rq = job.rq;
    if (job.key.pixels == RegionPixels::Other)
        return;
    const NearestAxis across(rq.zoomedX, rq.width, rq.zoomX, rq.imageWidth, rq.mirrorX);
    const NearestAxis down(rq.zoomedY, rq.height, rq.zoomY, rq.imageHeight, rq.mirrorY);
    const BitRows &mask = job.maskBits;
    for (int r = 0; r < rq.height; ++r) {
        const int zy = rq.zoomedY + r, by = rq.bufferY + r;
        const int sy = down.source(zy);
        uint32_t *out = bufferRow(*job.buffer, by) + rq.bufferX;
        uchar *crow = job.key.pixels == RegionPixels::Indexed && job.cover && by < job.cover->height()
                          ? job.cover->scanLine(by)
                          : nullptr;
        for (int c = 0; c < rq.width; ++c) {
            const int zx = rq.zoomedX + c;
            if (rq.useMask && !mask.bit(mask.row(down.maskIndex(zy, mask.h)), across.maskIndex(zx, mask.w)))
                continue;
            writeNearest(job, out + c, across.source(zx), sy, crow, rq.bufferX + c);
        }
        // Protected colours cover their pixels for the layers drawn later,
        // drawn or not; not for this image itself.
        if (!job.anyProtected || !crow)
            continue;
        for (int c = 0; c < rq.width; ++c) {
            const int sx = across.source(rq.zoomedX + c), bx = rq.bufferX + c;
            if (rq.protectedColors[rq.pixels[int64_t(sy) * rq.bytesPerLine + sx]])
                crow[bx >> 3] = uchar(crow[bx >> 3] | (1 << (bx & 7)));
        }
    }
}

} // namespace

void renderGeneral(const RegionJob &job)
{
    if (job.key.zoom == RegionZoom::Nearest)
        renderNearest(job);
    else
        renderAveraged(job);
}

} // namespace zoomedregion
