// Row sampler of affine maps, rotation by an angle and nearest-neighbour
// scaling.
#include "image/ImageTransform.h"

#include <QImage>
#include <QMatrix>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "core/GeometryHelpers.h"
#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"
#include "image/PixelAccess.h"
#include "image/RowBands.h"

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

// First x in [lo, hi) where f holds, hi if none, for f false up to some
// point and true from there on.
template <class F>
int firstWhere(int lo, int hi, F f)
{
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (f(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Narrows the columns [lo, hi) to where "low(v(x))" and "high(v(x))" hold,
// for v nondecreasing (up) or nonincreasing in x, low true from some value
// up and high true below some value.
template <class V, class L, class H>
void narrowSpan(bool up, V v, L low, H high, int& lo, int& hi)
{
    if (up) {
        lo = firstWhere(lo, hi, [&](int x) { return low(v(x)); });
        hi = firstWhere(lo, hi, [&](int x) { return !high(v(x)); });
    } else {
        lo = firstWhere(lo, hi, [&](int x) { return high(v(x)); });
        hi = firstWhere(lo, hi, [&](int x) { return !low(v(x)); });
    }
}

// The pixel bytes written where a result pixel maps outside the source.
struct FillPixel {
    bool on = false;
    uint32_t value = 0;
};

template <int B>
void fillColumns(uint8_t* row, int from, int to, const FillPixel& fill)
{
    if constexpr (B >= 1) {
        if (!fill.on)
            return;
        if (B == 1) {
            if (to > from)
                std::memset(row + from, int(fill.value & 255), size_t(to - from));
        } else {
            for (int x = from; x < to; ++x)
                put<B>(row, x, fill.value);
        }
    }
}

// The nearest-neighbour sampler goes through the result in strips of rows
// and, within a strip, in blocks of columns. A turned row crosses a source
// row every few pixels: taken whole, one row reads from thousands of
// source rows (and pages), and those are out of the cache by the time the
// next row reads them again. A block of a strip reads a few dozen.
constexpr int kStripRows = 8;
constexpr int kBlockColumns = 32;

// The source pixel a block further on is asked for ahead of its turn: the
// walk crosses source rows too often for the hardware to foresee it, and
// its reads would otherwise wait on memory one after another. The address
// is only a hint (it may lie outside the source), so it is made as a number.
template <int B>
inline void askAhead(const uint8_t* src, int64_t bpl, uint64_t X, uint64_t Y)
{
    if constexpr (B < 3)
        return;
    const uintptr_t at = uintptr_t(src) + uintptr_t((int64_t(Y) >> 16) * bpl + (int64_t(X) >> 16) * B);
    __builtin_prefetch(reinterpret_cast<const void*>(at));
}

// Result columns [from, to) of a row from the source positions X, Y
// (16.16, all inside) stepped by dx, dy.
// aheadX, aheadY: the step to the pixel asked for ahead.
template <int B>
inline void copyRun(uint8_t* __restrict out, int from, int to, uint64_t X, uint64_t Y, uint64_t dx, uint64_t dy,
                    uint64_t aheadX, uint64_t aheadY, const uint8_t* __restrict src, int64_t bpl)
{
    if constexpr (B == 3) {
        uint8_t* o = out + int64_t(from) * 3;
        for (int x = from; x < to; ++x, X += dx, Y += dy, o += 3) {
            askAhead<3>(src, bpl, X + aheadX, Y + aheadY);
            const uint8_t* p = src + (int64_t(Y) >> 16) * bpl + (int64_t(X) >> 16) * 3;
            uint16_t lo;
            std::memcpy(&lo, p, 2);
            std::memcpy(o, &lo, 2);
            o[2] = p[2];
        }
    } else {
        for (int x = from; x < to; ++x, X += dx, Y += dy) {
            askAhead<B>(src, bpl, X + aheadX, Y + aheadY);
            put<B>(out, x, get<B>(src + (int64_t(Y) >> 16) * bpl, int64_t(X) >> 16));
        }
    }
}

template <int B>
void sampleRows(const QTransform& inv, const Plane& d, const Plane& s, bool useMask, const QImage& srcMask,
                QImage* dstMask, const FillPixel& fill)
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
    const int n = d.width;
    // Whether a walk from start by step over the row stays clear of
    // wrapping, so that its positions grow or shrink steadily.
    auto steady = [n](uint64_t start, uint64_t step) {
        const __int128 a = int64_t(start), last = a + __int128(int64_t(step)) * (n > 0 ? n - 1 : 0);
        return last >= INT64_MIN && last <= INT64_MAX;
    };
    // Mask rows are found from its bits, taken here: the bands must not
    // touch the QImage itself.
    uint8_t* const maskBits = withMask ? dstMask->bits() : nullptr;
    const int64_t maskBpl = withMask ? dstMask->bytesPerLine() : 0;
    const int maskRows = withMask ? dstMask->height() : 0;
    // A row's run of columns inside the source and where its first column
    // maps.
    struct Run {
        int lo = 0, hi = 0;
        uint64_t X = 0, Y = 0;
    };
    const uint64_t aheadX = m11 * kBlockColumns, aheadY = m12 * kBlockColumns;
    rowbands::forEachBand(d.height, int64_t(d.height) * n, [&](int first, int end) {
        Run runs[kStripRows];
        for (int strip = first; strip < end; strip += kStripRows) {
            const int stripEnd = std::min(end, strip + kStripRows);
            int left = n, right = 0;
            // The sums wrap as unsigned numbers, so the start of row r is the
            // start of row 0 stepped r times.
            uint64_t rx = x0 + uint64_t(strip) * m21, ry = y0 + uint64_t(strip) * m22;
            for (int r = strip; r < stripEnd; ++r, rx += m21, ry += m22) {
                Run& run = runs[r - strip];
                run = Run();
                uint8_t* out = d.row(r);
                uint8_t* outMask = withMask && r < maskRows ? maskBits + r * maskBpl : nullptr;
                const int maskWidth = outMask ? dstMask->width() : 0;
                if (!steady(rx, m11) || !steady(ry, m12)) {
                    fillColumns<B>(out, 0, n, fill);
                    uint64_t X = rx, Y = ry;
                    for (int x = 0; x < n; ++x, X += m11, Y += m12) {
                        const uint64_t sx = uint64_t(int64_t(X) >> 16), sy = uint64_t(int64_t(Y) >> 16);
                        if (sx >= bw || sy >= bh)
                            continue;
                        put<B>(out, x, get<B>(s.row(int64_t(sy)), int64_t(sx)));
                        if (outMask && x < maskWidth && maskBitAt(srcMask, int64_t(sx), int64_t(sy)))
                            outMask[x >> 3] |= uint8_t(1u << (x & 7));
                    }
                    continue;
                }
                // The columns mapping inside the source form one run.
                int lo = 0, hi = n;
                auto at = [](uint64_t start, uint64_t step) {
                    return [=](int x) { return int64_t(start + uint64_t(x) * step) >> 16; };
                };
                auto above = [](int64_t v) { return v >= 0; };
                narrowSpan(int64_t(m11) >= 0, at(rx, m11), above, [&](int64_t v) { return v < int64_t(bw); }, lo, hi);
                narrowSpan(int64_t(m12) >= 0, at(ry, m12), above, [&](int64_t v) { return v < int64_t(bh); }, lo, hi);
                fillColumns<B>(out, 0, lo, fill);
                fillColumns<B>(out, hi, n, fill);
                run = {lo, hi, rx + uint64_t(lo) * m11, ry + uint64_t(lo) * m12};
                if (lo < hi) {
                    left = std::min(left, lo);
                    right = std::max(right, hi);
                }
                if (!outMask)
                    continue;
                uint64_t X = run.X, Y = run.Y;
                for (int x = lo; x < std::min(hi, maskWidth); ++x, X += m11, Y += m12)
                    if (maskBitAt(srcMask, int64_t(X) >> 16, int64_t(Y) >> 16))
                        outMask[x >> 3] |= uint8_t(1u << (x & 7));
            }
            // The runs' pixels in blocks of columns, so that the source rows
            // a block reads stay in the cache for the strip's next rows.
            for (int block = left; block < right; block += kBlockColumns) {
                const int blockEnd = std::min(right, block + kBlockColumns);
                for (int r = strip; r < stripEnd; ++r) {
                    const Run& run = runs[r - strip];
                    const int from = std::max(run.lo, block), to = std::min(run.hi, blockEnd);
                    if (from >= to)
                        continue;
                    uint64_t X = run.X + uint64_t(from - run.lo) * m11, Y = run.Y + uint64_t(from - run.lo) * m12;
                    copyRun<B>(d.row(r), from, to, X, Y, m11, m12, aheadX, aheadY, s.bits, s.bpl);
                }
            }
        }
    });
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

// What the bilinear rows read: the source, its colours for indexed and
// greyscale pixels, the inverse map.
struct BlendSource {
    const uint8_t* bits;
    int64_t bpl;
    int sw, sh;
    const uint8_t (*table)[4];
    double m11, m12, m21, m22, dx, dy;
};

// One result pixel at (x, y) of a row whose positions start at (rowX,
// rowY), which maps inside the source.
template <int IN, int OUT, int CH>
inline void blendPixel(const BlendSource& b, uint8_t* out, int x, double rowX, double rowY)
{
    const double sx = b.m11 * x + rowX + b.dx;
    const double sy = b.m12 * x + rowY + b.dy;
    const int X = int(sx), Y = int(sy);
    const double fx = sx - X, fy = sy - Y;
    const int X1 = X + 1 < b.sw ? X + 1 : X, Y1 = Y + 1 < b.sh ? Y + 1 : Y;
    const uint8_t* r0 = b.bits + Y * b.bpl;
    const uint8_t* r1 = b.bits + Y1 * b.bpl;
    const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    uint8_t* o = out + int64_t(x) * OUT;
    auto sample = [&](const uint8_t* row, int px, int c) -> double {
        const uint8_t* p = row + int64_t(px) * IN;
        if constexpr (IN == 1)
            return b.table[p[0]][c];
        else
            return p[c];
    };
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
        const __m128d W00 = _mm_set1_pd(w00), W10 = _mm_set1_pd(w10), W01 = _mm_set1_pd(w01), W11 = _mm_set1_pd(w11);
        auto sum = [&](__m128d a, __m128d b_, __m128d c, __m128d d) {
            return _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(W00, a), _mm_mul_pd(W10, b_)), _mm_mul_pd(W01, c)),
                              _mm_mul_pd(W11, d));
        };
        const __m128i lo = _mm_cvttpd_epi32(sum(a0, b0, c0, d0)), hi = _mm_cvttpd_epi32(sum(a1, b1, c1, d1));
        const __m128i four = _mm_unpacklo_epi64(lo, hi);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(four, zero), zero);
        const int32_t v = _mm_cvtsi128_si32(bytes);
        std::memcpy(o, &v, 4);
        return;
    }
#endif
    for (int c = 0; c < CH; ++c)
        o[c] = clampChannel(w00 * sample(r0, X, c) + w10 * sample(r0, X1, c) + w01 * sample(r1, X, c) +
                            w11 * sample(r1, X1, c));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KANVOX_ROTATE_AVX2 1

// Four channels of a pixel as doubles: the bytes set into the low bits of
// 2^52, which is then taken away again, exactly.
__attribute__((target("avx2"))) inline __m256d channelsAvx2(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    const __m256i q = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(v));
    const __m256d big = _mm256_set1_pd(4503599627370496.0);
    return _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(q), big), big);
}

// RGBA columns [from, to) of a row, four positions at a time, every
// column and row having a right and lower neighbour: the same operations
// as blendPixel, four channels per register.
__attribute__((target("avx2"))) void blendRunAvx2(const BlendSource& b, uint8_t* out, int from, int to, double rowX,
                                                  double rowY)
{
    const __m256d m11 = _mm256_set1_pd(b.m11), m12 = _mm256_set1_pd(b.m12);
    const __m256d rx = _mm256_set1_pd(rowX), ry = _mm256_set1_pd(rowY);
    const __m256d dx = _mm256_set1_pd(b.dx), dy = _mm256_set1_pd(b.dy), one = _mm256_set1_pd(1.0);
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    alignas(32) double w[4][4];
    alignas(16) int32_t cx[4], cy[4];
    int x = from;
    for (; x + 4 <= to; x += 4) {
        const __m256d xs = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x), steps));
        const __m256d sx = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m11, xs), rx), dx);
        const __m256d sy = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m12, xs), ry), dy);
        const __m128i X = _mm256_cvttpd_epi32(sx), Y = _mm256_cvttpd_epi32(sy);
        const __m256d fx = _mm256_sub_pd(sx, _mm256_cvtepi32_pd(X)), fy = _mm256_sub_pd(sy, _mm256_cvtepi32_pd(Y));
        const __m256d gx = _mm256_sub_pd(one, fx), gy = _mm256_sub_pd(one, fy);
        _mm256_store_pd(w[0], _mm256_mul_pd(gx, gy));
        _mm256_store_pd(w[1], _mm256_mul_pd(fx, gy));
        _mm256_store_pd(w[2], _mm256_mul_pd(gx, fy));
        _mm256_store_pd(w[3], _mm256_mul_pd(fx, fy));
        _mm_store_si128(reinterpret_cast<__m128i*>(cx), X);
        _mm_store_si128(reinterpret_cast<__m128i*>(cy), Y);
        __m128i v[4];
        for (int k = 0; k < 4; ++k) {
            const uint8_t* p0 = b.bits + int64_t(cy[k]) * b.bpl + int64_t(cx[k]) * 4;
            const uint8_t* p1 = p0 + b.bpl;
            const __m256d s = _mm256_add_pd(
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_broadcast_sd(&w[0][k]), channelsAvx2(p0)),
                                            _mm256_mul_pd(_mm256_broadcast_sd(&w[1][k]), channelsAvx2(p0 + 4))),
                              _mm256_mul_pd(_mm256_broadcast_sd(&w[2][k]), channelsAvx2(p1))),
                _mm256_mul_pd(_mm256_broadcast_sd(&w[3][k]), channelsAvx2(p1 + 4)));
            v[k] = _mm256_cvttpd_epi32(s);
        }
        // Truncated, then held to 0 ... 255 as the scalar path does.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + int64_t(x) * 4), bytes);
    }
    for (; x < to; ++x)
        blendPixel<4, 4, 4>(b, out, x, rowX, rowY);
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// Bilinear rotation into an RGB or RGBA result; no half-pixel offset.
// IN source bytes per pixel, OUT result bytes per pixel, CH channels.
template <int IN, int OUT, int CH>
void interpolateRows(const QTransform& inv, const KanvoxImage& src, KanvoxImage& dst, const uint8_t (*table)[4],
                     bool withMask, const QImage& srcMask, QImage* dstMask, const FillPixel& fill)
{
    BlendSource b;
    b.bits = src.bits();
    b.bpl = src.bytesPerLine();
    b.sw = src.width();
    b.sh = src.height();
    b.table = table;
    b.m11 = inv.m11();
    b.m12 = inv.m12();
    b.m21 = inv.m21();
    b.m22 = inv.m22();
    b.dx = inv.dx();
    b.dy = inv.dy();
    const int sw = b.sw, sh = b.sh;
    const uint8_t* maskBits = withMask ? srcMask.constBits() : nullptr;
    const int64_t maskBpl = withMask ? srcMask.bytesPerLine() : 0;
    const int maskW = withMask ? srcMask.width() : 0, maskH = withMask ? srcMask.height() : 0;
    // With moderate finite coefficients every position is a monotone
    // function of the column, so the columns inside the source form one
    // run; otherwise each pixel is checked.
    bool runs = true;
    for (double v : {b.m11, b.m12, b.m21, b.m22, b.dx, b.dy})
        runs = runs && std::fabs(v) < 1e100;
    const bool avx2 =
#if defined(KANVOX_ROTATE_AVX2)
        IN == 4 && OUT == 4 && haveAvx2();
#else
        false;
#endif
    const int n = dst.width();
    auto inside = [&](double sx, double sy) {
        return sx > -1.0 && sy > -1.0 && sx < double(sw) && sy < double(sh);
    };
    uint8_t* const dstMaskBits = withMask ? dstMask->bits() : nullptr;
    const int64_t dstMaskBpl = withMask ? dstMask->bytesPerLine() : 0;
    rowbands::forEachBand(dst.height(), int64_t(dst.height()) * n, [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
            uint8_t* out = dst.scanLine(y);
            uint8_t* outMask = withMask ? dstMaskBits + y * dstMaskBpl : nullptr;
            const double rowX = b.m21 * y, rowY = b.m22 * y;
            auto maskPixel = [&](int x) {
                const double sx = b.m11 * x + rowX + b.dx, sy = b.m12 * x + rowY + b.dy;
                const int X = int(sx), Y = int(sy);
                if (X < maskW && Y < maskH && ((maskBits[Y * maskBpl + (X >> 3)] >> (X & 7)) & 1))
                    outMask[x >> 3] |= uint8_t(1u << (x & 7));
            };
            if (!runs) {
                fillColumns<OUT>(out, 0, n, fill);
                for (int x = 0; x < n; ++x) {
                    const double sx = b.m11 * x + rowX + b.dx, sy = b.m12 * x + rowY + b.dy;
                    if (!inside(sx, sy))
                        continue;
                    if (withMask)
                        maskPixel(x);
                    blendPixel<IN, OUT, CH>(b, out, x, rowX, rowY);
                }
                continue;
            }
            auto colX = [&](int x) { return b.m11 * x + rowX + b.dx; };
            auto colY = [&](int x) { return b.m12 * x + rowY + b.dy; };
            int lo = 0, hi = n;
            auto above = [](double v) { return v > -1.0; };
            narrowSpan(!(b.m11 < 0), colX, above, [&](double v) { return v < double(sw); }, lo, hi);
            narrowSpan(!(b.m12 < 0), colY, above, [&](double v) { return v < double(sh); }, lo, hi);
            fillColumns<OUT>(out, 0, lo, fill);
            fillColumns<OUT>(out, hi, n, fill);
            if (withMask)
                for (int x = lo; x < hi; ++x)
                    maskPixel(x);
            // Within the run, the columns whose four neighbours all lie inside.
            int ilo = lo, ihi = hi;
            if (avx2) {
                auto any = [](int) { return true; };
                narrowSpan(
                    !(b.m11 < 0), [&](int x) { return int(colX(x)); }, any, [&](int v) { return v + 1 < sw; },
                    ilo, ihi);
                narrowSpan(
                    !(b.m12 < 0), [&](int x) { return int(colY(x)); }, any, [&](int v) { return v + 1 < sh; },
                    ilo, ihi);
            } else {
                ilo = ihi = hi;
            }
            for (int x = lo; x < ilo; ++x)
                blendPixel<IN, OUT, CH>(b, out, x, rowX, rowY);
    #if defined(KANVOX_ROTATE_AVX2)
            if constexpr (IN == 4 && OUT == 4)
                if (ilo < ihi)
                    blendRunAvx2(b, out, ilo, ihi, rowX, rowY);
    #endif
            for (int x = ihi; x < hi; ++x)
                blendPixel<IN, OUT, CH>(b, out, x, rowX, rowY);
        }
    });
}

void interpolate(const QTransform& inv, const KanvoxImage& src, KanvoxImage& dst, bool useMask, const QImage& srcMask,
                 QImage* dstMask, const FillPixel& fill)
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
        rgb ? interpolateRows<4, 3, 4>(inv, src, dst, table, withMask, srcMask, dstMask, fill)
            : interpolateRows<4, 4, 4>(inv, src, dst, table, withMask, srcMask, dstMask, fill);
    else if (type == TRUE_COL)
        rgb ? interpolateRows<3, 3, 3>(inv, src, dst, table, withMask, srcMask, dstMask, fill)
            : interpolateRows<3, 4, 3>(inv, src, dst, table, withMask, srcMask, dstMask, fill);
    else
        rgb ? interpolateRows<1, 3, 3>(inv, src, dst, table, withMask, srcMask, dstMask, fill)
            : interpolateRows<1, 4, 3>(inv, src, dst, table, withMask, srcMask, dstMask, fill);
}

void sampleAffine(const QTransform& inverse, int depth, uint8_t* dst, int dstBytesPerLine, int dstWidth,
                  int dstHeight, const uint8_t* src, int srcBytesPerLine, int srcWidth, int srcHeight, bool useMask,
                  const QImage& srcMask, QImage* dstMask, const FillPixel& fill)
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
    dispatch(bpp, [&](auto b) { sampleRows<decltype(b)::value>(inverse, d, s, useMask, m, dstMask, fill); });
}

std::atomic<bool> g_quarterTurns{true};
std::atomic<int64_t> g_quarterTurnsTaken{0};

// 1 or 2 when the nearest-neighbour sampler, given the inverse map, would
// fill the result with a quarter turn of the source (direction as for
// rotateQuarterPixels), every pixel taken, none left to the fill; else 0.
// The sampler's own fixed-point steps are checked: no step across a row or
// down a column moves more than one source pixel on one axis, and the
// first and last pixels land on the source's corners.
int exactQuarterTurn(const QTransform& inv, const KanvoxImage& src, const KanvoxImage& result, bool useMask,
                     const QImage& mask)
{
    const int type = src.type();
    const int w = src.width(), h = src.height();
    if (!g_quarterTurns.load(std::memory_order_relaxed) ||
        (type != CMAP && type != GREYSCALE && type != TRUE_COL && type != RGBA) || result.width() != h ||
        result.height() != w || int64_t(result.bytesPerLine()) != int64_t(h) * bppOfType(type))
        return 0;
    // A mask of another size than the source is sampled where both are.
    if (useMask && (mask.isNull() || mask.width() != w || mask.height() != h))
        return 0;
    const uint64_t one = 65536, minusOne = uint64_t(-int64_t(65536));
    const uint64_t m11 = toFixed(inv.m11()), m12 = toFixed(inv.m12());
    const uint64_t m21 = toFixed(inv.m21()), m22 = toFixed(inv.m22());
    if (m11 != 0 || m22 != 0)
        return 0;
    const int64_t x0 = int64_t(toFixed(inv.dx() + (inv.m11() + inv.m21()) / 2)) >> 16;
    const int64_t y0 = int64_t(toFixed(inv.dy() + (inv.m12() + inv.m22()) / 2)) >> 16;
    // Result pixel (x, r) takes source pixel (x0 + r * m21, y0 + x * m12)
    // in whole steps.
    if (m21 == one && m12 == minusOne && x0 == 0 && y0 == h - 1)
        return 1;
    if (m21 == minusOne && m12 == one && x0 == w - 1 && y0 == 0)
        return 2;
    return 0;
}

}  // namespace

void setQuarterTurnShortcut(bool on)
{
    g_quarterTurns.store(on, std::memory_order_relaxed);
}

int64_t quarterTurnShortcutsTaken()
{
    return g_quarterTurnsTaken.load(std::memory_order_relaxed);
}

void sampleAffineRows(const QTransform& inverse, int depth, uint8_t* dst, int dstBytesPerLine, int dstWidth,
                      int dstHeight, const uint8_t* src, int srcBytesPerLine, int srcWidth, int srcHeight,
                      bool useMask, const QImage& srcMask, QImage* dstMask)
{
    sampleAffine(inverse, depth, dst, dstBytesPerLine, dstWidth, dstHeight, src, srcBytesPerLine, srcWidth, srcHeight,
                 useMask, srcMask, dstMask, FillPixel());
}

KanvoxImage KanvoxImage::rotate(const KanvoxImage& src, double angle, bool interpolate_, bool useMask, QImage& mask,
                                uint32_t fill, KanvoxImage* donor)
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

    bool invertible = false;
    const QTransform inv = t.inverted(&invertible);
    const int depth = interpolate_ ? (src.type() == RGBA ? 32 : 24) : depthForType(src.type());
    KanvoxImage result(src.owner());
    if (rw >= 1 && rh >= 1 && invertible && donor)
        result = resultInBufferOf(*donor, src, rw, rh, depth);
    if (result.isNull() && (rw < 1 || rh < 1 || !result.create(rw, rh, depth)))
        return result;
    if (!interpolate_ && src.type() == GREYSCALE)
        result.data()->type = GREYSCALE;
    src.copyAttributesTo(result);
    if (!invertible)
        return src.clone();
    // The samplers write the fill colour beside the pixels they take, row
    // by row; bits and the types they leave alone are filled first.
    const int type = src.type();
    const bool sampled = type == CMAP || type == GREYSCALE || type == TRUE_COL || type == RGBA;
    FillPixel background;
    if (result.type() == GREYSCALE) {
        background.on = sampled;
        background.value = fill & 255;
        if (!sampled)
            std::memset(result.bits(), int(fill & 255), size_t(result.data()->byteCount()));
    } else if (result.type() == BILEVEL || !sampled) {
        std::memset(result.bits(), 0, size_t(result.data()->byteCount()));
        result.fillRect(0, 0, rw, rh, fill);
    } else {
        result.fillRect(0, 0, 1, 1, fill);
        background.on = true;
        const uint8_t* first = result.bits();
        background.value = result.type() == CMAP ? first[0] : result.type() == TRUE_COL ? get<3>(first, 0) : get<4>(first, 0);
    }
    const int turn = interpolate_ ? 0 : exactQuarterTurn(inv, src, result, useMask, mask);
    if (turn) {
        // Every pixel the sampler would take is one of a quarter turn.
        rotateQuarterPixels(turn, src.bits(), result.bits(), type, w, h, src.bytesPerLine());
        if (useMask)
            mask = flipQImage(asMonoLSB(mask), turn);
        g_quarterTurnsTaken.fetch_add(1, std::memory_order_relaxed);
        return result;
    }
    QImage newMask;
    if (useMask)
        newMask = clearedMonoMask(rw, rh);
    if (!interpolate_) {
        sampleAffine(inv, depthForType(type), result.bits(), result.bytesPerLine(), rw, rh, src.bits(),
                     src.bytesPerLine(), w, h, useMask, mask, useMask ? &newMask : nullptr, background);
    } else {
        const QImage m = useMask ? asMonoLSB(mask) : QImage();
        interpolate(inv, src, result, useMask, m, useMask ? &newMask : nullptr, background);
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
    // Cleared band by band below, where the rows are written.
    KanvoxImage result = newUnclearedResultLike(src, width, height);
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
        rowbands::forEachBand(height, int64_t(width) * height, [&](int first, int end) {
            std::memset(d.row(first), 0, size_t(d.bpl * (end - first)));
            for (int y = first; y < end; ++y) {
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
    });
    if (useMask) {
        const QImage m = asMonoLSB(mask);
        QImage newMask = clearedMonoMask(width, height);
        if (!m.isNull() && !newMask.isNull()) {
            uint8_t* const maskBits = newMask.bits();
            const int64_t maskBpl = newMask.bytesPerLine();
            rowbands::forEachBand(height, int64_t(width) * height, [&](int first, int end) {
                for (int y = first; y < end; ++y) {
                    const int sy = rowOf(y);
                    if (sy >= m.height())
                        continue;
                    const uint8_t* in = m.constScanLine(sy);
                    uint8_t* out = maskBits + y * maskBpl;
                    for (int x = 0; x < width; ++x) {
                        const int64_t sx = cols[size_t(x)];
                        if (sx < m.width() && ((in[sx >> 3] >> (sx & 7)) & 1))
                            out[x >> 3] |= uint8_t(1u << (x & 7));
                    }
                }
            });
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
