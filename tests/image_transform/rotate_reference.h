// Plain per-pixel forms of rotation and the perspective warp, one pixel at
// a time with every check, kept as the measure the fast paths must match
// byte for byte (the tests and the transform benchmark use them).
#pragma once

#include <QImage>
#include <QMatrix>
#include <QTransform>

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/GeometryHelpers.h"
#include "image/KanvoxImage.h"
#include "image/PixelAccess.h"

namespace rotateref {

using namespace pixelaccess;

// Here bpp counts bytes per pixel, with 0 meaning one bit. The column is not checked, so callers
// must test it first.
inline uint32_t getPixel(const uint8_t* row, int bpp, int64_t x)
{
    switch (bpp) {
    case 0: return (row[x >> 3] >> (x & 7)) & 1;
    case 1: return row[x];
    case 3: return row[3 * x] | row[3 * x + 1] << 8 | uint32_t(row[3 * x + 2]) << 16;
    default: return row[4 * x] | row[4 * x + 1] << 8 | uint32_t(row[4 * x + 2]) << 16 | uint32_t(row[4 * x + 3]) << 24;
    }
}

// With one-bit pixels this only sets: writing a 0 leaves the old bit in place. warpPerspective
// counts on its buffer starting at 0 for that type.
inline void putPixel(uint8_t* row, int bpp, int64_t x, uint32_t v)
{
    if (bpp == 0) {
        if (v & 1)
            row[x >> 3] |= uint8_t(1u << (x & 7));
        return;
    }
    for (int i = 0; i < bpp; ++i)
        row[int64_t(bpp) * x + i] = uint8_t(v >> (8 * i));
}

// Anything outside the mask reads as clear, so a mask smaller than the image, or a null one of
// width 0, needs no special case.
inline bool bitOf(const QImage& m, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < m.width() && y < m.height() && ((m.constScanLine(int(y))[x >> 3] >> (x & 7)) & 1);
}

// Unlike bitOf this has no bounds check, so the caller must know that the mask reaches x and y.
inline void setBit(QImage& m, int64_t x, int64_t y)
{
    m.scanLine(int(y))[x >> 3] |= uint8_t(1u << (x & 7));
}

inline int bppOf(int type)
{
    return type == BILEVEL ? 0 : type == CMAP || type == GREYSCALE ? 1 : type == TRUE_COL ? 3 : 4;
}

inline uint64_t fixed16(double v)
{
    // Scales to 16 fraction bits and cuts toward zero: 1.5 becomes 98304. The result is unsigned
    // so that later sums wrap with a defined result instead of overflowing.
    const double t = v * 65536.0;
    // Written as a negation so that NaN fails too. Converting NaN or an out-of-range double to
    // int64_t would be undefined.
    if (!(t > -9.2e18 && t < 9.2e18))
        return uint64_t(INT64_MIN);
    return uint64_t(int64_t(t));
}

// Nearest: the source pixel under each result pixel's centre, walked in
// 16.16 fixed point.
inline void nearestRows(const QTransform& inv, const KanvoxImage& src, KanvoxImage& dst, bool useMask,
                        const QImage& srcMask, QImage* dstMask)
{
    const int bpp = bppOf(src.type());
    const uint64_t m11 = fixed16(inv.m11()), m12 = fixed16(inv.m12());
    const uint64_t m21 = fixed16(inv.m21()), m22 = fixed16(inv.m22());
    // The inverse applied to (0.5, 0.5), the centre of the first result pixel. Later pixels add
    // whole steps to this start.
    const uint64_t x0 = fixed16(inv.dx() + (inv.m11() + inv.m21()) / 2);
    const uint64_t y0 = fixed16(inv.dy() + (inv.m12() + inv.m22()) / 2);
    uint64_t bw = uint64_t(src.width()), bh = uint64_t(src.height());
    const bool withMask = useMask && dstMask && !srcMask.isNull() && !dstMask->isNull();
    if (withMask) {
        // Shrinks the readable area to what image and mask have in common, so source pixels beyond
        // a smaller mask are not copied at all.
        bw = std::min<uint64_t>(bw, uint64_t(srcMask.width()));
        bh = std::min<uint64_t>(bh, uint64_t(srcMask.height()));
    }
    for (int r = 0; r < dst.height(); ++r) {
        for (int x = 0; x < dst.width(); ++x) {
            // Arithmetic modulo 2^64 makes this product equal to adding the step x times, so a
            // loop that accumulates the same steps arrives at identical bits.
            const uint64_t X = x0 + uint64_t(r) * m21 + uint64_t(x) * m11;
            const uint64_t Y = y0 + uint64_t(r) * m22 + uint64_t(x) * m12;
            // The signed shift rounds down, and the cast back makes negatives huge. X = -16384, a
            // quarter pixel left of the image, gives -1 and then 2^64 - 1, so one >= test rejects
            // both sides.
            const uint64_t sx = uint64_t(int64_t(X) >> 16), sy = uint64_t(int64_t(Y) >> 16);
            if (sx >= bw || sy >= bh)
                continue;
            putPixel(dst.scanLine(r), bpp, x, getPixel(src.scanLine(int(sy)), bpp, int64_t(sx)));
            // The pixel above has been copied whatever its mask bit says; the bit only decides
            // whether the result mask is marked.
            if (withMask && r < dstMask->height() && x < dstMask->width() && bitOf(srcMask, int64_t(sx), int64_t(sy)))
                setBit(*dstMask, x, r);
        }
    }
}

// Bilinear, no half-pixel offset; the last column and row blend with
// themselves. Indexed and greyscale sources are read through their colours.
inline void bilinearRows(const QTransform& inv, const KanvoxImage& src, KanvoxImage& dst, bool withMask,
                         const QImage& srcMask, QImage* dstMask)
{
    const int sw = src.width(), sh = src.height();
    const int type = src.type();
    const int in = bppOf(type), out = dst.type() == RGBA ? 4 : 3, channels = type == RGBA ? 4 : 3;
    auto channel = [&](int x, int y, int c) -> double {
        const uint8_t* p = src.scanLine(y) + int64_t(x) * in;
        if (in > 1)
            return p[c];
        if (c == 3)
            return 255;
        const QRgb colour = type == GREYSCALE ? qRgb(p[0], p[0], p[0]) : src.colorTable()[p[0]];
        return c == 0 ? qRed(colour) : c == 1 ? qGreen(colour) : qBlue(colour);
    };
    for (int y = 0; y < dst.height(); ++y)
        for (int x = 0; x < dst.width(); ++x) {
            const double sx = inv.m11() * x + inv.m21() * y + inv.dx();
            const double sy = inv.m12() * x + inv.m22() * y + inv.dy();
            // Negated so that NaN is skipped. Positions between -1 and 0 pass: sx = -0.25 gives X
            // = 0 and fx = -0.25, so in that direction the weights are 1.25 and -0.25. They still
            // add up to 1 but can push a value out of range.
            if (!(sx > -1.0 && sy > -1.0 && sx < double(sw) && sy < double(sh)))
                continue;
            const int X = int(sx), Y = int(sy);
            if (X < 0 || Y < 0 || X >= sw || Y >= sh)
                continue;
            if (withMask && bitOf(srcMask, X, Y))
                setBit(*dstMask, x, y);
            const double fx = sx - X, fy = sy - Y;
            const int X1 = X + 1 < sw ? X + 1 : X, Y1 = Y + 1 < sh ? Y + 1 : Y;
            const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
            uint8_t* o = dst.scanLine(y) + int64_t(x) * out;
            for (int c = 0; c < channels; ++c) {
                const double v = w00 * channel(X, Y, c) + w10 * channel(X1, Y, c) + w01 * channel(X, Y1, c) +
                                 w11 * channel(X1, Y1, c);
                // The fraction is dropped, not rounded, so 99.9 gives 99. The clamp below catches
                // what weights outside 0 to 1 can produce.
                const int i = int(v);
                o[c] = i < 1 ? 0 : i > 255 ? 255 : uint8_t(i);
            }
        }
}

// KanvoxImage::rotate one pixel at a time.
inline KanvoxImage rotate(const KanvoxImage& src, double angle, bool interpolate, bool useMask, QImage& mask,
                          uint32_t fill)
{
    const int w = src.width(), h = src.height();
    const int xr = src.xResolution(), yr = src.yResolution();
    QMatrix forward;
    // Integer halves put the pivot on a whole pixel, column 2 for a width of 5. The second
    // translation must use the same halves to cancel this one.
    translateMatrix(forward, w / 2, h / 2);
    // If either resolution is 0 the ratio falls back to 1, which also avoids dividing by zero.
    rotateMatrix(forward, angle, xr != 0 && yr != 0 ? double(xr) / yr : 1.0);
    translateMatrix(forward, -(w / 2), -(h / 2));
    // trueMatrix shifts the transform so the rotated bounds start at (0, 0). Its inverse then
    // takes result pixels straight to source positions.
    const QTransform t = QImage::trueMatrix(QTransform(forward), w, h);
    const QRect bounds = t.mapRect(QRect(0, 0, w, h)).normalized();
    const int rw = bounds.width(), rh = bounds.height();
    KanvoxImage result;
    const int depth = interpolate ? (src.type() == RGBA ? 32 : 24) : depthForType(src.type());
    if (!result.create(rw, rh, depth))
        return result;
    // Depth alone does not tell greyscale from indexed, so the type is set by hand. It must come
    // before the fill, which chooses its branch by the result's type.
    if (!interpolate && src.type() == GREYSCALE)
        result.data()->type = GREYSCALE;
    std::memset(result.bits(), 0, size_t(result.data()->byteCount()));
    src.copyAttributesTo(result);
    if (result.type() == GREYSCALE)
        std::memset(result.bits(), int(fill & 255), size_t(result.data()->byteCount()));
    else
        result.fillRect(0, 0, rw, rh, fill);
    const QTransform inv = t.inverted();
    QImage newMask;
    if (useMask)
        newMask = clearedMonoMask(rw, rh);
    const QImage m = useMask ? asMonoLSB(mask) : QImage();
    // A one-bit source with interpolation takes neither branch, so the result is a 24-bit image of
    // the fill with an empty mask.
    if (!interpolate)
        nearestRows(inv, src, result, useMask, m, useMask ? &newMask : nullptr);
    else if (src.type() != BILEVEL)
        bilinearRows(inv, src, result, useMask && !m.isNull(), m, &newMask);
    // The mask is both input and output: it is replaced only after the rows have read it, and
    // stays unchanged if create fails.
    if (useMask)
        mask = newMask;
    return result;
}

// KanvoxImage::warpPerspective one pixel at a time: centres through the
// matrix (columns of three), truncated.
inline KanvoxImage warpPerspective(const KanvoxImage& src, int width, int height, const double matrix[9],
                                   int maskMode, const QImage& srcMask, QImage& resultMask)
{
    KanvoxImage result;
    const int depth = depthForType(src.type());
    if (!result.create(width, height, depth))
        return result;
    result.data()->type = uint8_t(src.type());
    src.copyAttributesTo(result);
    // Result pixels with no source stay at this value: 255 in every byte for greyscale and colour,
    // index or bit 0 for the other two types.
    std::memset(result.bits(), src.type() != CMAP && src.type() != BILEVEL ? 255 : 0,
                size_t(result.data()->byteCount()));
    QImage newMask;
    // Mode 1 marks the whole result, whether or not a source pixel lands there. Mode 2 carries the
    // source mask through the warp, and other modes leave resultMask untouched.
    if (maskMode == 1) {
        newMask = clearedMonoMask(width, height);
        newMask.fill(1);
        resultMask = newMask;
    } else if (maskMode == 2) {
        newMask = clearedMonoMask(width, height);
    }
    const QImage m = maskMode == 2 ? asMonoLSB(srcMask) : QImage();
    const int bpp = bppOf(src.type());
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            // Sampling at centres makes the identity matrix an exact copy: j = 3 gives 3.5, which
            // truncates to column 3.
            const double X = j + 0.5, Y = i + 0.5;
            const double W = matrix[2] * X + matrix[5] * Y + matrix[8];
            if (W == 0)
                continue;
            const double sx = (matrix[0] * X + matrix[3] * Y + matrix[6]) / W;
            const double sy = (matrix[1] * X + matrix[4] * Y + matrix[7]) / W;
            // Also rejects NaN. With negatives gone, the truncation below is the same as rounding
            // down.
            if (!(sx >= 0 && sy >= 0 && sx < src.width() && sy < src.height()))
                continue;
            const int64_t px = int64_t(sx), py = int64_t(sy);
            putPixel(result.scanLine(i), bpp, j, getPixel(src.scanLine(int(py)), bpp, px));
            if (maskMode == 2 && bitOf(m, px, py))
                setBit(newMask, j, i);
        }
    if (maskMode == 2)
        resultMask = newMask;
    return result;
}

}  // namespace rotateref
