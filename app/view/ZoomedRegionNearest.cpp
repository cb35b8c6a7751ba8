// Fast paths of regions whose output pixels each take one source pixel:
// the source column of every output column (and its mask column) is looked
// up once per call, so repeats and mirrors cost nothing per pixel. A large
// region's rows are shared out in bands on the kept row workers.
#include "view/ZoomedRegion_p.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zoomedregion {

namespace {

struct NearestColumns {
    std::vector<int> offset;  // byte offset of the source column in a row
    std::vector<int> maskCol; // with a mask

    bool build(const RegionJob &job)
    {
        const ZoomedRegionRequest &rq = job.rq;
        try {
            offset.resize(size_t(rq.width));
            if (rq.useMask)
                maskCol.resize(size_t(rq.width));
        } catch (const std::bad_alloc &) {
            return false;
        }
        const NearestAxis axis(rq.zoomedX, rq.width, rq.zoomX, rq.imageWidth, rq.mirrorX);
        for (int c = 0; c < rq.width; ++c) {
            const int zx = rq.zoomedX + c;
            offset[size_t(c)] = axis.source(zx) * job.bpp;
            if (rq.useMask)
                maskCol[size_t(c)] = axis.maskIndex(zx, job.maskBits.w);
        }
        return true;
    }
};

// Calls row(r, source row, mask row or null, output row, above) for every
// row, where above is the output row just above when it was drawn from the
// same source row, else null. A large region's rows are shared out in
// bands, each row drawn by one thread; costPerPixel as forEachRowBand takes it.
template <class Row> void forEachRow(const RegionJob &job, int costPerPixel, Row &&row)
{
    const ZoomedRegionRequest &rq = job.rq;
    const NearestAxis axis(rq.zoomedY, rq.height, rq.zoomY, rq.imageHeight, rq.mirrorY);
    forEachRowBand(job, costPerPixel, [&](int first, int end) {
        const uint8_t *aboveSrc = nullptr;
        const uint32_t *above = nullptr;
        for (int r = first; r < end; ++r) {
            const int zy = rq.zoomedY + r;
            const uint8_t *src = rq.pixels + int64_t(axis.source(zy)) * rq.bytesPerLine;
            const uchar *mrow = rq.useMask ? job.maskBits.row(axis.maskIndex(zy, job.maskBits.h)) : nullptr;
            uint32_t *out = job.outRow(rq.bufferY + r);
            row(r, src, mrow, out, src == aboveSrc ? above : nullptr);
            aboveSrc = src;
            above = out;
        }
    });
}

// Calls write(output pixel, source pixel) for every pixel the mask shows.
template <class Write> void forEachShownPixel(const RegionJob &job, Write &&write)
{
    NearestColumns cols;
    if (!cols.build(job))
        return;
    const int width = job.rq.width;
    const BitRows &maskBits = job.maskBits;
    const int *colOffset = cols.offset.data(), *maskCol = cols.maskCol.data();
    // Blends and alpha: a few divisions a pixel.
    forEachRow(job, 8, [&](int, const uint8_t *src, const uchar *mrow, uint32_t *out, const uint32_t *) {
        for (int c = 0; c < width; ++c) {
            if (mrow && !maskBits.bit(mrow, maskCol[c]))
                continue;
            write(out + c, src + colOffset[c]);
        }
    });
}

} // namespace

void renderNearestIndexed(const RegionJob &job)
{
    NearestColumns cols;
    if (!cols.build(job))
        return;
    const ZoomedRegionRequest &rq = job.rq;
    const int width = rq.width, bufferX = rq.bufferX, blendMode = rq.blendMode;
    const bool anyTransparent = job.anyTransparent, anyProtected = job.anyProtected;
    const uint8_t *transparentColors = rq.transparentColors, *protectedColors = rq.protectedColors;
    const uint32_t *table = job.table;
    const BitRows &maskBits = job.maskBits;
    const int *colOffset = cols.offset.data(), *maskCol = cols.maskCol.data();
    // A row of the same source row as the row above is that row again when
    // every pixel of both is written plainly: no mask, blend, transparent
    // or protected colour, and no pixel of either covered already.
    const bool plain = !rq.useMask && blendMode == 0 && !anyTransparent && !anyProtected;
    const int coverFirst = bufferX >> 3, coverEnd = (bufferX + width + 7) >> 3;
    auto uncovered = [&](const uchar *crow) {
        return !crow || std::all_of(crow + coverFirst, crow + coverEnd, [](uchar b) { return b == 0; });
    };
    forEachRow(job, 2, [&](int r, const uint8_t *src, const uchar *mrow, uint32_t *out, const uint32_t *above) {
        uchar *crow = job.coverRow(rq.bufferY + r);
        if (plain && above && uncovered(crow) && uncovered(job.coverRow(rq.bufferY + r - 1))) {
            std::memcpy(out, above, size_t(width) * 4);
            return;
        }
        for (int c = 0; c < width; ++c) {
            if (mrow && !maskBits.bit(mrow, maskCol[c]))
                continue;
            const uint8_t index = src[colOffset[c]];
            if (anyTransparent && transparentColors[index])
                continue;
            const int bx = bufferX + c;
            if (crow && (crow[bx >> 3] >> (bx & 7) & 1))
                continue;
            const uint32_t v = table[index];
            out[c] = blendMode == 0 ? v : plainBlend(out[c], int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), blendMode);
        }
        if (anyProtected && crow) {
            for (int c = 0; c < width; ++c)
                if (protectedColors[src[colOffset[c]]]) {
                    const int bx = bufferX + c;
                    crow[bx >> 3] = uchar(crow[bx >> 3] | (1 << (bx & 7)));
                }
        }
    });
}

void renderNearestRgb(const RegionJob &job)
{
    const int blendMode = job.rq.blendMode;
    if (blendMode != 0 || job.rq.useMask) {
        forEachShownPixel(job, [blendMode](uint32_t *out, const uint8_t *p) {
            *out = blendMode == 0 ? argb(p[0], p[1], p[2]) : plainBlend(*out, p[0], p[1], p[2], blendMode);
        });
        return;
    }
    // Plain copies: a row of the same source row as the row above is that
    // row again, a run of one source column is one colour, and where the
    // columns follow each other (no zoom, no mirror, no wrap) the row is
    // read straight through.
    NearestColumns cols;
    if (!cols.build(job))
        return;
    const int width = job.rq.width;
    const int *colOffset = cols.offset.data();
    bool straight = true;
    for (int c = 1; c < width && straight; ++c)
        straight = colOffset[c] == colOffset[c - 1] + 3;
    forEachRow(job, 1, [&](int, const uint8_t *src, const uchar *, uint32_t *out, const uint32_t *above) {
        if (above) {
            std::memcpy(out, above, size_t(width) * 4);
        } else if (straight) {
            const uint8_t *p = src + colOffset[0];
            for (int c = 0; c < width; ++c, p += 3)
                out[c] = argb(p[0], p[1], p[2]);
        } else {
            int last = -1;
            uint32_t v = 0;
            for (int c = 0; c < width; ++c) {
                if (colOffset[c] != last) {
                    last = colOffset[c];
                    const uint8_t *p = src + last;
                    v = argb(p[0], p[1], p[2]);
                }
                out[c] = v;
            }
        }
    });
}

void renderNearestRgba(const RegionJob &job)
{
    const int blendMode = job.rq.blendMode;
    const bool compositeAlpha = job.rq.compositeAlpha;
    forEachShownPixel(job, [blendMode, compositeAlpha](uint32_t *out, const uint8_t *p) {
        if (blendMode == 0)
            *out = compositeAlpha ? alphaOver(*out, p[0], p[1], p[2], p[3]) : opaqueOver(*out, p[0], p[1], p[2], p[3]);
        else
            blendArgbPixel(out, p[0], p[1], p[2], p[3], blendMode, compositeAlpha);
    });
}

} // namespace zoomedregion
