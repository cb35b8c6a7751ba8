// Row sampler of affine maps, rotation by an angle and nearest-neighbour
// scaling.
#include "image/ImageTransform.h"

#include <QImage>
#include <QMatrix>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/GeometryHelpers.h"
#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"
#include "image/PixelAccess.h"

using namespace pixelaccess;

namespace {

// 16.16 fixed point held in 64 bits; values beyond any image map far
// outside. Sums wrap as unsigned numbers, so no sum is undefined.
uint64_t toFixed(double v)
{
    const double t = v * 65536.0;
    if (!(t > -9.2e18 && t < 9.2e18))
        return uint64_t(INT64_MIN);
    return uint64_t(int64_t(t));
}

template <int B>
void sampleRows(const QTransform& inv, const Plane& d, const Plane& s, bool useMask, const QImage& srcMask,
                QImage* dstMask)
{
    const uint64_t m11 = toFixed(inv.m11()), m12 = toFixed(inv.m12());
    const uint64_t m21 = toFixed(inv.m21()), m22 = toFixed(inv.m22());
    // Each result pixel takes the source pixel under its centre: the start
    // is the inverse of (0.5, 0.5), whichever axes the map swaps or turns.
    const uint64_t x0 = toFixed(inv.dx() + (inv.m11() + inv.m21()) / 2);
    const uint64_t y0 = toFixed(inv.dy() + (inv.m12() + inv.m22()) / 2);
    uint64_t bw = uint64_t(s.width), bh = uint64_t(s.height);
    const bool withMask = useMask && dstMask && !srcMask.isNull() && !dstMask->isNull();
    if (withMask) {
        bw = std::min<uint64_t>(bw, uint64_t(srcMask.width()));
        bh = std::min<uint64_t>(bh, uint64_t(srcMask.height()));
    }
    uint64_t rx = x0, ry = y0;
    for (int r = 0; r < d.height; ++r, rx += m21, ry += m22) {
        uint8_t* out = d.row(r);
        uint8_t* outMask = withMask && r < dstMask->height() ? dstMask->scanLine(r) : nullptr;
        const int maskWidth = outMask ? dstMask->width() : 0;
        uint64_t X = rx, Y = ry;
        for (int x = 0; x < d.width; ++x, X += m11, Y += m12) {
            const uint64_t sx = uint64_t(int64_t(X) >> 16), sy = uint64_t(int64_t(Y) >> 16);
            if (sx >= bw || sy >= bh)
                continue;
            put<B>(out, x, get<B>(s.row(int64_t(sy)), int64_t(sx)));
            if (outMask && x < maskWidth && maskBitAt(srcMask, int64_t(sx), int64_t(sy)))
                outMask[x >> 3] |= uint8_t(1u << (x & 7));
        }
    }
}

int bppOfDepth(int depth)
{
    switch (depth) {
    case 1: return 0;
    case 8: return 1;
    case 24: return 3;
    case 32: return 4;
    default: return -1;
    }
}

inline uint8_t clampChannel(double v)
{
    const int i = int(v);
    return i < 1 ? 0 : i > 255 ? 255 : uint8_t(i);
}

// Bilinear rotation into an RGB or RGBA result; no half-pixel offset.
// IN source bytes per pixel, OUT result bytes per pixel, CH channels.
template <int IN, int OUT, int CH>
void interpolateRows(const QTransform& inv, const KanvoxImage& src, KanvoxImage& dst, const uint8_t (*table)[4],
                     bool withMask, const QImage& srcMask, QImage* dstMask)
{
    const int sw = src.width(), sh = src.height();
    const uint8_t* bits = src.bits();
    const int64_t bpl = src.bytesPerLine();
    const uint8_t* maskBits = withMask ? srcMask.constBits() : nullptr;
    const int64_t maskBpl = withMask ? srcMask.bytesPerLine() : 0;
    const int maskW = withMask ? srcMask.width() : 0, maskH = withMask ? srcMask.height() : 0;
    const double m11 = inv.m11(), m12 = inv.m12(), m21 = inv.m21(), m22 = inv.m22(), dx = inv.dx(), dy = inv.dy();
    auto sample = [&](const uint8_t* row, int x, int c) -> double {
        const uint8_t* p = row + int64_t(x) * IN;
        if constexpr (IN == 1)
            return table[p[0]][c];
        else
            return p[c];
    };
    for (int y = 0; y < dst.height(); ++y) {
        uint8_t* out = dst.scanLine(y);
        uint8_t* outMask = withMask ? dstMask->scanLine(y) : nullptr;
        const double rowX = m21 * y, rowY = m22 * y;
        for (int x = 0; x < dst.width(); ++x) {
            const double sx = m11 * x + rowX + dx;
            const double sy = m12 * x + rowY + dy;
            if (!(sx > -1.0 && sy > -1.0 && sx < double(sw) && sy < double(sh)))
                continue;
            const int X = int(sx), Y = int(sy);
            if (X < 0 || Y < 0 || X >= sw || Y >= sh)
                continue;
            if (withMask && X < maskW && Y < maskH && ((maskBits[Y * maskBpl + (X >> 3)] >> (X & 7)) & 1))
                outMask[x >> 3] |= uint8_t(1u << (x & 7));
            const double fx = sx - X, fy = sy - Y;
            const int X1 = X + 1 < sw ? X + 1 : X, Y1 = Y + 1 < sh ? Y + 1 : Y;
            const uint8_t* r0 = bits + Y * bpl;
            const uint8_t* r1 = bits + Y1 * bpl;
            const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
            uint8_t* o = out + int64_t(x) * OUT;
#if defined(__SSE2__)
            if constexpr (IN == 4 && OUT == 4) {
                // Two channels per register, in the scalar order of operations,
                // so the bytes are the same.
                const __m128i zero = _mm_setzero_si128();
                auto widen = [&](const uint8_t* p, __m128d& lo, __m128d& hi) {
                    int32_t v;
                    std::memcpy(&v, p, 4);
                    const __m128i q = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
                    lo = _mm_cvtepi32_pd(q);
                    hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(q, 0xEE));
                };
                __m128d a0, a1, b0, b1, c0, c1, d0, d1;
                widen(r0 + int64_t(X) * 4, a0, a1);
                widen(r0 + int64_t(X1) * 4, b0, b1);
                widen(r1 + int64_t(X) * 4, c0, c1);
                widen(r1 + int64_t(X1) * 4, d0, d1);
                const __m128d W00 = _mm_set1_pd(w00), W10 = _mm_set1_pd(w10), W01 = _mm_set1_pd(w01),
                              W11 = _mm_set1_pd(w11);
                auto sum = [&](__m128d a, __m128d b, __m128d c, __m128d d) {
                    return _mm_add_pd(
                        _mm_add_pd(_mm_add_pd(_mm_mul_pd(W00, a), _mm_mul_pd(W10, b)), _mm_mul_pd(W01, c)),
                        _mm_mul_pd(W11, d));
                };
                const __m128i lo = _mm_cvttpd_epi32(sum(a0, b0, c0, d0)), hi = _mm_cvttpd_epi32(sum(a1, b1, c1, d1));
                const __m128i four = _mm_unpacklo_epi64(lo, hi);
                const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(four, zero), zero);
                const int32_t v = _mm_cvtsi128_si32(bytes);
                std::memcpy(o, &v, 4);
                continue;
            }
#endif
            for (int c = 0; c < CH; ++c)
                o[c] = clampChannel(w00 * sample(r0, X, c) + w10 * sample(r0, X1, c) + w01 * sample(r1, X, c) +
                                    w11 * sample(r1, X1, c));
        }
    }
}

void interpolate(const QTransform& inv, const KanvoxImage& src, KanvoxImage& dst, bool useMask, const QImage& srcMask,
                 QImage* dstMask)
{
    const int type = src.type();
    if (type != CMAP && type != GREYSCALE && type != TRUE_COL && type != RGBA)
        return;
    uint8_t table[256][4];
    for (int i = 0; i < 256; ++i) {
        const QRgb c = type == GREYSCALE ? qRgb(i, i, i) : src.colorTable()[i];
        table[i][0] = uint8_t(qRed(c));
        table[i][1] = uint8_t(qGreen(c));
        table[i][2] = uint8_t(qBlue(c));
        table[i][3] = 255;
    }
    // The result mask is as large as the result; a source mask smaller
    // than the image leaves the rest unset.
    const bool withMask = useMask && dstMask && !dstMask->isNull() && dstMask->width() >= dst.width() &&
                          dstMask->height() >= dst.height() && !srcMask.isNull();
    const bool rgb = dst.type() != RGBA;
    if (type == RGBA)
        rgb ? interpolateRows<4, 3, 4>(inv, src, dst, table, withMask, srcMask, dstMask)
            : interpolateRows<4, 4, 4>(inv, src, dst, table, withMask, srcMask, dstMask);
    else if (type == TRUE_COL)
        rgb ? interpolateRows<3, 3, 3>(inv, src, dst, table, withMask, srcMask, dstMask)
            : interpolateRows<3, 4, 3>(inv, src, dst, table, withMask, srcMask, dstMask);
    else
        rgb ? interpolateRows<1, 3, 3>(inv, src, dst, table, withMask, srcMask, dstMask)
            : interpolateRows<1, 4, 3>(inv, src, dst, table, withMask, srcMask, dstMask);
}

}  // namespace

void sampleAffineRows(const QTransform& inverse, int depth, uint8_t* dst, int dstBytesPerLine, int dstWidth,
                      int dstHeight, const uint8_t* src, int srcBytesPerLine, int srcWidth, int srcHeight,
                      bool useMask, const QImage& srcMask, QImage* dstMask)
{
    const int bpp = bppOfDepth(depth);
    if (!dst || !src || bpp < 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    Plane d;
    d.bits = dst;
    d.bpl = dstBytesPerLine;
    d.width = dstWidth;
    d.height = dstHeight;
    d.bpp = bpp;
    Plane s;
    s.bits = const_cast<uint8_t*>(src);
    s.bpl = srcBytesPerLine;
    s.width = srcWidth;
    s.height = srcHeight;
    s.bpp = bpp;
    const QImage m = useMask ? asMonoLSB(srcMask) : QImage();
    dispatch(bpp, [&](auto b) { sampleRows<decltype(b)::value>(inverse, d, s, useMask, m, dstMask); });
}

KanvoxImage KanvoxImage::rotate(const KanvoxImage& src, double angle, bool interpolate_, bool useMask, QImage& mask,
                                uint32_t fill)
{
    if (src.isNull())
        return KanvoxImage(src.owner());
    const int w = src.width(), h = src.height();
    const int xr = src.xResolution(), yr = src.yResolution();
    const double aspect = xr != 0 && yr != 0 ? double(xr) / yr : 1.0;
    QMatrix forward;
    translateMatrix(forward, w / 2, h / 2);
    rotateMatrix(forward, angle, aspect);
    translateMatrix(forward, -(w / 2), -(h / 2));
    const QTransform t = QImage::trueMatrix(QTransform(forward), w, h);
    const QRect bounds = t.mapRect(QRect(0, 0, w, h)).normalized();
    const int rw = bounds.right() - bounds.left() + 1, rh = bounds.bottom() - bounds.top() + 1;

    KanvoxImage result(src.owner());
    const int depth = interpolate_ ? (src.type() == RGBA ? 32 : 24) : depthForType(src.type());
    if (rw < 1 || rh < 1 || !result.create(rw, rh, depth))
        return result;
    if (!interpolate_ && src.type() == GREYSCALE)
        result.data()->type = GREYSCALE;
    std::memset(result.bits(), 0, size_t(result.data()->byteCount()));
    src.copyAttributesTo(result);
    if (result.type() == GREYSCALE)
        std::memset(result.bits(), int(fill & 255), size_t(result.data()->byteCount()));
    else
        result.fillRect(0, 0, rw, rh, fill);

    bool invertible = false;
    const QTransform inv = t.inverted(&invertible);
    if (!invertible)
        return src.clone();
    QImage newMask;
    if (useMask)
        newMask = clearedMonoMask(rw, rh);
    if (!interpolate_) {
        sampleAffineRows(inv, depthForType(src.type()), result.bits(), result.bytesPerLine(), rw, rh, src.bits(),
                         src.bytesPerLine(), w, h, useMask, mask, useMask ? &newMask : nullptr);
    } else {
        const QImage m = useMask ? asMonoLSB(mask) : QImage();
        interpolate(inv, src, result, useMask, m, useMask ? &newMask : nullptr);
    }
    if (useMask)
        mask = newMask;
    return result;
}

KanvoxImage KanvoxImage::scaled(const KanvoxImage& src, int width, int height, bool useMask, QImage& mask)
{
    if (src.isNull())
        return KanvoxImage(src.owner());
    if (width < 1 || height < 1)
        return src.clone();
    KanvoxImage result = newResultLike(src, width, height);
    if (result.isNull())
        return result;
    const int sw = src.width(), sh = src.height();
    std::vector<int64_t> cols(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        cols[size_t(x)] = int64_t(x) * sw / width;
    auto rowOf = [&](int y) { return int(int64_t(y) * sh / height); };
    const Plane s = planeOf(src), d = planeOf(result);
    dispatch(s.bpp, [&](auto b) {
        constexpr int B = decltype(b)::value;
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = s.row(rowOf(y));
            uint8_t* out = d.row(y);
            if (B == 1) {
                for (int x = 0; x < width; ++x)
                    out[x] = in[cols[size_t(x)]];
            } else {
                for (int x = 0; x < width; ++x)
                    put<B>(out, x, get<B>(in, cols[size_t(x)]));
            }
        }
    });
    if (useMask) {
        const QImage m = asMonoLSB(mask);
        QImage newMask = clearedMonoMask(width, height);
        for (int y = 0; y < height && !m.isNull(); ++y) {
            const int sy = rowOf(y);
            if (sy >= m.height())
                continue;
            const uint8_t* in = m.constScanLine(sy);
            uint8_t* out = newMask.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const int64_t sx = cols[size_t(x)];
                if (sx < m.width() && ((in[sx >> 3] >> (sx & 7)) & 1))
                    out[x >> 3] |= uint8_t(1u << (x & 7));
            }
        }
        mask = newMask;
    }
    return result;
}

KanvoxImage KanvoxImage::scaled(const KanvoxImage& src, int width, int height)
{
    QImage none;
    return scaled(src, width, height, false, none);
}
