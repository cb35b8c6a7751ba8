// Affine transform through a matrix, perspective warp and diagonal
// symmetry.
#include "image/ImageTransform.h"

#include <QMatrix>
#include <QPolygon>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"
#include "image/PixelAccess.h"
#include "image/RowBands.h"

using namespace pixelaccess;

namespace {

bool fitsSize(double v)
{
    return v >= 1 && v <= double(INT32_MAX);
}

// Whether result position (x, y) of the square of side n lies in the part
// of the source a mode keeps.
inline bool kept(int mode, int64_t x, int64_t y, int64_t n)
{
    switch (mode) {
    case 0: return x <= y;
    case 1: return x >= y;
    case 2: return x + y >= n - 1;
    default: return x + y <= n - 1;
    }
}

void placement(int mode, int w, int h, int n, int& ox, int& oy)
{
    ox = mode == 1 || mode == 2 ? n - w : 0;
    oy = mode == 0 || mode == 2 ? n - h : 0;
}

template <int B>
void mirrorDiagonalRows(int mode, const Plane& s, const Plane& d)
{
    const int w = s.width, h = s.height, n = std::max(w, h);
    int ox, oy;
    placement(mode, w, h, n, ox, oy);
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = s.row(y);
        const int64_t ry = int64_t(y) + oy;
        for (int x = 0; x < w; ++x) {
            const int64_t rx = int64_t(x) + ox;
            if (!kept(mode, rx, ry, n))
                continue;
            const uint32_t v = get<B>(in, x);
            put<B>(d.row(ry), rx, v);
            if (mode <= 1)
                put<B>(d.row(rx), ry, v);
            else
                put<B>(d.row(n - 1 - rx), n - 1 - ry, v);
        }
    }
}

// The blocks the reflection walks, as the quarter turn's: the block's
// source rows stay in the cache while its columns are read, and byte and
// bit pixels take 256 rows a block so that each source row is read 256
// bytes at a time.
constexpr int kReflectBlock = 64;
constexpr int kReflectBlockRowsOfBytes = 256;

// The columns [lo, hi) of row r of the square of side n that a mode does
// not keep, that is, those the reflection writes.
inline void writtenColumns(int mode, int r, int n, int& lo, int& hi)
{
    switch (mode) {
    case 0: lo = r + 1, hi = n; break;
    case 1: lo = 0, hi = r; break;
    case 2: lo = 0, hi = n - 1 - r; break;
    default: lo = n - r, hi = n; break;
    }
}

// Whether the 8 x 8 square at (r, c) lies wholly inside (1), wholly
// outside (-1) or across (0) the part a mode writes.
inline int eightsInWritten(int mode, int r, int c, int n)
{
    switch (mode) {
    case 0: return c > r + 7 ? 1 : c + 7 <= r ? -1 : 0;
    case 1: return c + 7 < r ? 1 : c >= r + 7 ? -1 : 0;
    case 2: return r + c + 14 < n - 1 ? 1 : r + c >= n - 1 ? -1 : 0;
    default: return r + c > n - 1 ? 1 : r + c + 14 <= n - 1 ? -1 : 0;
    }
}

// Pixels of rows [r0, r1), columns [c0, c1), that the mode writes, one by
// one: modes 0 and 1 take (r, c) from (c, r), modes 2 and 3 from
// (n - 1 - c, n - 1 - r).
template <int B>
void reflectPixels(int mode, const Plane& p, int r0, int r1, int c0, int c1)
{
    const int n = p.width;
    for (int r = r0; r < r1; ++r) {
        int lo, hi;
        writtenColumns(mode, r, n, lo, hi);
        lo = std::max(lo, c0);
        hi = std::min(hi, c1);
        uint8_t* out = p.row(r);
        if (mode <= 1)
            for (int c = lo; c < hi; ++c)
                assign<B>(out, c, get<B>(p.row(c), r));
        else
            for (int c = lo; c < hi; ++c)
                assign<B>(out, c, get<B>(p.row(n - 1 - c), n - 1 - r));
    }
}

// Byte pixels of the block, eight by eight where a whole 8 x 8 square is
// written, else one by one.
void reflectBytes(int mode, const Plane& p, int r0, int r1, int c0, int c1)
{
    const int n = p.width;
    uint64_t a[8];
    for (int r = r0; r < r1; r += 8)
        for (int c = c0; c < c1; c += 8) {
            const int where = r + 8 <= r1 && c + 8 <= c1 ? eightsInWritten(mode, r, c, n) : 0;
            if (where < 0)
                continue;
            if (where == 0) {
                reflectPixels<1>(mode, p, r, std::min(r + 8, r1), c, std::min(c + 8, c1));
            } else if (mode <= 1) {
                // a[j]: row c + j from column r
                for (int j = 0; j < 8; ++j)
                    a[j] = load8(p.row(c + j) + r);
                transpose8x8(a);
                for (int i = 0; i < 8; ++i)
                    store8(p.row(r + i) + c, a[i]);
            } else {
                // a[j]: row n - 1 - c - j from column n - 8 - r, which
                // holds the rows of the result backwards
                for (int j = 0; j < 8; ++j)
                    a[j] = load8(p.row(n - 1 - c - j) + (n - 8 - r));
                transpose8x8(a);
                for (int i = 0; i < 8; ++i)
                    store8(p.row(r + i) + c, a[7 - i]);
            }
        }
}

// Makes the square plane symmetric about a mode's diagonal in place: the
// part the mode keeps is reflected into the rest. The reflection reads only
// kept pixels, so the order of the blocks does not matter.
template <int B>
void reflectInPlace(int mode, const Plane& p)
{
    const int n = p.width;
    const int rows = B <= 1 ? kReflectBlockRowsOfBytes : kReflectBlock;
    const auto blockRows = [&](int firstBlock, int endBlock) {
        for (int r0 = firstBlock * rows; r0 < n && r0 < endBlock * rows; r0 += rows) {
            const int r1 = std::min(r0 + rows, n);
            for (int c0 = 0; c0 < n; c0 += kReflectBlock) {
                const int c1 = std::min(c0 + kReflectBlock, n);
                if (B == 1)
                    reflectBytes(mode, p, r0, r1, c0, c1);
                else
                    reflectPixels<B>(mode, p, r0, r1, c0, c1);
            }
        }
    };
    // Whole pixels are written apart from the kept ones they are read
    // from, so bands of block rows can run at once. Bits share bytes with
    // kept bits along the diagonal and stay on one thread.
    if (B == 0)
        blockRows(0, (n + rows - 1) / rows);
    else
        rowbands::forEachBand((n + rows - 1) / rows, int64_t(n) * n / 2, blockRows);
}

}  // namespace

KanvoxImage KanvoxImage::transformed(const KanvoxImage& src, const QMatrix& matrix, int width, int height,
                                     bool useMask, QImage& mask)
{
    if (src.isNull())
        return KanvoxImage(src.owner());
    const int w = src.width(), h = src.height();
    const QTransform t = QImage::trueMatrix(QTransform(matrix), w, h);
    double rw, rh;
    if (t.m12() != 0 || t.m21() != 0) {
        QPolygon corners;
        corners << QPoint(0, 0) << QPoint(w - 1, 0) << QPoint(w - 1, h - 1) << QPoint(0, h - 1);
        const QRect r = t.map(corners).boundingRect().normalized();
        rw = double(r.right()) - r.left() + 1;
        rh = double(r.bottom()) - r.top() + 1;
    } else {
        rw = width != 0 ? width : std::floor(w * t.m11() + 0.5);
        rh = height != 0 ? height : std::floor(h * t.m22() + 0.5);
        rw = std::fabs(rw);
        rh = std::fabs(rh);
    }
    bool invertible = false;
    const QTransform inv = t.inverted(&invertible);
    if (!invertible || !fitsSize(rw) || !fitsSize(rh))
        return KanvoxImage(src.owner());
    KanvoxImage result = newResultLike(src, int(rw), int(rh));
    if (result.isNull())
        return result;
    // White background; indexed and bit results get 0.
    if (src.type() != CMAP && src.type() != BILEVEL)
        std::memset(result.bits(), 255, size_t(result.data()->byteCount()));
    QImage newMask;
    if (useMask)
        newMask = clearedMonoMask(int(rw), int(rh));
    sampleAffineRows(inv, depthForType(src.type()), result.bits(), result.bytesPerLine(), result.width(),
                     result.height(), src.bits(), src.bytesPerLine(), w, h, useMask, mask,
                     useMask ? &newMask : nullptr);
    if (useMask)
        mask = newMask;
    return result;
}

namespace {

// Where the result pixels of row i (centres j + 0.5, i + 0.5) fall in the
// source through the projective matrix (columns of three), truncated:
// inside[j] tells whether column j lands inside the w x h source.
struct WarpRow {
    std::vector<int32_t> px, py;
    std::vector<uint8_t> inside;
    explicit WarpRow(int width) : px(size_t(width)), py(size_t(width)), inside(size_t(width)) {}
};

inline void warpColumn(const double* m, double Y, double sw, double sh, int j, WarpRow& row)
{
    const double X = j + 0.5;
    const double W = m[2] * X + m[5] * Y + m[8];
    const double sx = (m[0] * X + m[3] * Y + m[6]) / W;
    const double sy = (m[1] * X + m[4] * Y + m[7]) / W;
    const bool in = W != 0 && sx >= 0 && sy >= 0 && sx < sw && sy < sh;
    row.inside[size_t(j)] = in;
    row.px[size_t(j)] = in ? int32_t(sx) : 0;
    row.py[size_t(j)] = in ? int32_t(sy) : 0;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KANVOX_WARP_AVX2 1

// Four columns at a time, each with the scalar order of operations.
__attribute__((target("avx2"))) void warpRowAvx2(const double* m, double Y, double sw, double sh, int width,
                                                 WarpRow& row)
{
    const __m256d m0 = _mm256_set1_pd(m[0]), m1 = _mm256_set1_pd(m[1]), m2 = _mm256_set1_pd(m[2]);
    const __m256d m3y = _mm256_set1_pd(m[3] * Y), m4y = _mm256_set1_pd(m[4] * Y), m5y = _mm256_set1_pd(m[5] * Y);
    const __m256d m6 = _mm256_set1_pd(m[6]), m7 = _mm256_set1_pd(m[7]), m8 = _mm256_set1_pd(m[8]);
    const __m256d zero = _mm256_setzero_pd(), w = _mm256_set1_pd(sw), h = _mm256_set1_pd(sh);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    int j = 0;
    for (; j + 4 <= width; j += 4) {
        const __m256d X = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(j), steps)), half);
        const __m256d W = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m2, X), m5y), m8);
        const __m256d sx = _mm256_div_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m0, X), m3y), m6), W);
        const __m256d sy = _mm256_div_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m1, X), m4y), m7), W);
        __m256d in = _mm256_cmp_pd(W, zero, _CMP_NEQ_OQ);
        in = _mm256_and_pd(in, _mm256_cmp_pd(sx, zero, _CMP_GE_OQ));
        in = _mm256_and_pd(in, _mm256_cmp_pd(sy, zero, _CMP_GE_OQ));
        in = _mm256_and_pd(in, _mm256_cmp_pd(sx, w, _CMP_LT_OQ));
        in = _mm256_and_pd(in, _mm256_cmp_pd(sy, h, _CMP_LT_OQ));
        // Positions outside are zeroed before the conversion.
        const __m128i X0 = _mm256_cvttpd_epi32(_mm256_and_pd(sx, in)), Y0 = _mm256_cvttpd_epi32(_mm256_and_pd(sy, in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.px.data() + j), X0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.py.data() + j), Y0);
        const int bits = _mm256_movemask_pd(in);
        for (int k = 0; k < 4; ++k)
            row.inside[size_t(j + k)] = uint8_t((bits >> k) & 1);
    }
    for (; j < width; ++j)
        warpColumn(m, Y, sw, sh, j, row);
}

bool warpHasAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace

namespace {

// The result of a warp of src to width x height, made on the calling thread
// (an allocation that fails is announced there), with the masks the mask
// mode asks for; null when nothing can be made.
KanvoxImage newWarpResult(const KanvoxImage* src, int width, int height, int maskMode, QImage& newMask,
                          QImage& resultMask)
{
    if (!src || src->isNull() || width < 1 || height < 1)
        return KanvoxImage(src ? src->owner() : nullptr);
    // Every pixel is written by fillWarp, the background where nothing
    // lands; only bits are cleared first.
    KanvoxImage result(src->owner());
    const int type = src->type();
    if (result.create(width, height, depthForType(type))) {
        if (type == GREYSCALE)
            result.data()->type = GREYSCALE;
        if (type == BILEVEL || bppOfType(type) < 0)
            std::memset(result.bits(), type == BILEVEL ? 0 : 255, size_t(result.data()->byteCount()));
    }
    src->copyAttributesTo(result);
    if (result.isNull())
        return result;
    if (maskMode == 1) {
        newMask = clearedMonoMask(width, height);
        newMask.fill(1);
        resultMask = newMask;
    } else if (maskMode == 2) {
        newMask = clearedMonoMask(width, height);
    }
    return result;
}

// The rows of result, from src through matrix; with mask mode 2, the bits of
// newMask where srcMask's land. copy, when given (a record of the result's
// size and rows), gets each row as it is made.
void fillWarp(const KanvoxImage* src, KanvoxImage& result, const double matrix[9], int maskMode,
              const QImage& srcMask, QImage& newMask, KanvoxImage* copy = nullptr)
{
    const int width = result.width(), height = result.height();
    // White background; indexed results get 0.
    const uint32_t background = src->type() == CMAP ? 0 : 0xFFFFFFFFu;
    const QImage m = maskMode == 2 ? asMonoLSB(srcMask) : QImage();
    const Plane s = planeOf(*src), d = planeOf(result);
    const double sw = src->width(), sh = src->height();
    // Mask rows are looked up once a row, not through QImage per pixel.
    const uint8_t* maskBits = maskMode == 2 ? m.constBits() : nullptr;
    const int64_t maskBpl = maskMode == 2 ? m.bytesPerLine() : 0;
    const int64_t maskW = maskMode == 2 ? m.width() : 0, maskH = maskMode == 2 ? m.height() : 0;
#if defined(KANVOX_WARP_AVX2)
    const bool avx2 = warpHasAvx2();
#endif
    uint8_t* const outMaskBits = maskMode == 2 ? newMask.bits() : nullptr;
    const int64_t outMaskBpl = maskMode == 2 ? newMask.bytesPerLine() : 0;
    uint8_t* const copyBits = copy && !copy->isNull() ? copy->bits() : nullptr;
    const size_t rowSize = size_t(result.bytesPerLine());
    dispatch(s.bpp, [&](auto b) {
        constexpr int B = decltype(b)::value;
        rowbands::forEachBand(height, int64_t(width) * height, [&](int first, int end) {
            WarpRow row(width);
            for (int i = first; i < end; ++i) {
                uint8_t* out = d.row(i);
                uint8_t* outMask = outMaskBits ? outMaskBits + i * outMaskBpl : nullptr;
                const double Y = i + 0.5;
#if defined(KANVOX_WARP_AVX2)
                if (avx2)
                    warpRowAvx2(matrix, Y, sw, sh, width, row);
                else
#endif
                    for (int j = 0; j < width; ++j)
                        warpColumn(matrix, Y, sw, sh, j, row);
                for (int j = 0; j < width; ++j) {
                    if (!row.inside[size_t(j)]) {
                        if constexpr (B != 0)
                            put<B>(out, j, background);
                        continue;
                    }
                    const int64_t px = row.px[size_t(j)], py = row.py[size_t(j)];
                    put<B>(out, j, get<B>(s.row(py), px));
                    if (outMask && px < maskW && py < maskH && ((maskBits[py * maskBpl + (px >> 3)] >> (px & 7)) & 1))
                        outMask[j >> 3] |= uint8_t(1u << (j & 7));
                }
                // The row is still in the cache: the copy costs no second
                // pass over the picture.
                if (copyBits)
                    std::memcpy(copyBits + int64_t(i) * int64_t(rowSize), out, rowSize);
            }
        });
    });
}

std::atomic<int64_t> g_warpsAhead{0};

}  // namespace

KanvoxImage KanvoxImage::warpPerspective(const KanvoxImage* src, int width, int height, const double matrix[9],
                                         int maskMode, const QImage& srcMask, QImage& resultMask, KanvoxImage* copy)
{
    if (!matrix) {
        if (copy)
            *copy = KanvoxImage();
        return KanvoxImage(src ? src->owner() : nullptr);
    }
    QImage newMask;
    KanvoxImage result = newWarpResult(src, width, height, maskMode, newMask, resultMask);
    if (copy)
        *copy = result.isNull() ? KanvoxImage() : uncopiedInBufferOf(result, copy);
    if (result.isNull())
        return result;
    fillWarp(src, result, matrix, maskMode, srcMask, newMask, copy);
    if (maskMode == 2)
        resultMask = newMask;
    return result;
}

// ---- a warp made while the caller goes on ---------------------------------

// m_running, the last member, ends first: it waits for the warp.
WarpAhead::~WarpAhead() = default;

bool WarpAhead::start(const KanvoxImage& src, int width, int height, const double matrix[9], int maskMode,
                      KanvoxImage* copyDonor)
{
    if (m_running.running() || !matrix || (maskMode != 0 && maskMode != 1))
        return false;
    QImage unused;
    m_result = newWarpResult(&src, width, height, maskMode, unused, m_mask);
    if (copyDonor)
        m_copy = m_result.isNull() ? KanvoxImage() : uncopiedInBufferOf(m_result, copyDonor);
    if (m_result.isNull())
        return false;
    m_src = src;
    std::copy(matrix, matrix + 9, m_matrix);
    m_maskMode = maskMode;
    // Mask modes 0 and 1 write no mask bits: the worker writes only the
    // result's rows (and the copy's), and reads only the source's.
    m_started = m_running.start([this] {
        QImage none;
        fillWarp(&m_src, m_result, m_matrix, m_maskMode, QImage(), none, &m_copy);
    });
    if (!m_started) {
        m_result = KanvoxImage();
        m_copy = KanvoxImage();
        m_src = KanvoxImage();
        return false;
    }
    g_warpsAhead.fetch_add(1, std::memory_order_relaxed);
    return true;
}

KanvoxImage WarpAhead::take(const KanvoxImage& src, int width, int height, const double matrix[9], int maskMode,
                            QImage& resultMask, KanvoxImage* copy)
{
    if (copy)
        *copy = KanvoxImage();
    if (!m_started)
        return KanvoxImage();
    m_started = false;
    m_running.wait();
    KanvoxImage result = m_result;
    m_result = KanvoxImage();
    KanvoxImage madeCopy = m_copy;
    m_copy = KanvoxImage();
    const bool same = matrix && src.data() == m_src.data() && !src.isNull() && src.bits() == m_src.bits() &&
                      result.width() == width && result.height() == height && maskMode == m_maskMode &&
                      std::equal(matrix, matrix + 9, m_matrix);
    m_src = KanvoxImage();
    if (!same)
        return KanvoxImage();
    if (maskMode == 1)
        resultMask = m_mask;
    m_mask = QImage();
    if (copy)
        *copy = madeCopy;
    return result;
}

int64_t WarpAhead::started()
{
    return g_warpsAhead.load(std::memory_order_relaxed);
}

// ---- diagonal symmetry ----------------------------------------------------

void mirrorDiagonalPixels(int mode, const uint8_t* src, uint8_t* dst, int type, int width, int height,
                          int srcBytesPerLine)
{
    if (!src || !dst || width <= 0 || height <= 0 || mode < 0 || mode > 3)
        return;
    const int n = std::max(width, height);
    Plane s;
    s.bits = const_cast<uint8_t*>(src);
    s.bpp = bppOfType(type);
    s.width = width;
    s.height = height;
    s.bpl = srcBytesPerLine;
    Plane d = s;
    d.bits = dst;
    d.width = d.height = n;
    d.bpl = s.bpp == 0 ? (int64_t(n) + 7) / 8 : int64_t(n) * s.bpp;
    dispatch(s.bpp, [&](auto b) { mirrorDiagonalRows<decltype(b)::value>(mode, s, d); });
}

void KanvoxImage::mirrorDiagonal(int mode, bool fill, uint32_t colour)
{
    if (isNull() || mode < 0 || mode > 3)
        return;
    const int w = width(), h = height(), n = std::max(w, h);
    const int bpp = bppOfType(type());
    if (bpp < 0) {
        *this = KanvoxImage(owner());
        return;
    }
    if (w == h && d->refCount == 1) {
        // A square is its own result: the kept part stays where it is and
        // only the rest is written. Bits past the width are cleared, as in
        // a new result.
        const Plane p = planeOf(*this);
        dispatch(bpp, [&](auto b) { reflectInPlace<decltype(b)::value>(mode, p); });
        if (bpp == 0 && n % 8)
            for (int y = 0; y < n; ++y)
                p.row(y)[n / 8] &= uint8_t((1u << (n % 8)) - 1);
        return;
    }
    // The source goes into its place in the square, on the fill, and is
    // then reflected there.
    KanvoxImage result = newUnclearedResultLike(*this, n, n);
    if (!result.isNull()) {
        // The square of a thin image is mostly background: its rows are
        // cleared and filled by bands, each thread taking the first touch
        // of its own pages.
        uint8_t* const bits = result.bits();
        const int64_t bpl = result.bytesPerLine();
        const bool grey = fill && result.type() == GREYSCALE;
        rowbands::forEachBand(n, bpl * n, [&](int first, int end) {
            std::memset(bits + bpl * first, grey ? int(colour & 255) : 0, size_t(bpl * (end - first)));
            if (fill && !grey)
                result.fillRect(0, first, n, end - first, colour);
        });
        int ox, oy;
        placement(mode, w, h, n, ox, oy);
        const Plane s = planeOf(*this), p = planeOf(result);
        dispatch(bpp, [&](auto b) {
            constexpr int B = decltype(b)::value;
            for (int y = 0; y < h; ++y) {
                if (B == 0)
                    for (int x = 0; x < w; ++x)
                        assign<B>(p.row(oy + y), ox + x, get<B>(s.row(y), x));
                else
                    std::memcpy(p.row(oy + y) + int64_t(ox) * B, s.row(y), size_t(w) * B);
            }
            reflectInPlace<B>(mode, p);
        });
    }
    *this = result;
}

namespace {

// Copies the kept part and its reflection pixel by pixel, which gives what
// drawing the image under the two triangles would.
QImage mirrorQImageByMode(int mode, const QImage& image, int offset[2])
{
    const int w = image.width(), h = image.height(), n = std::max(w, h);
    const bool mono = image.format() == QImage::Format_MonoLSB;
    QImage result = mono ? newMonoMask(n, n) : QImage(n, n, image.format());
    if (result.isNull())
        return result;
    if (mode <= 1 && !mono && !image.colorTable().isEmpty())
        result.setColorTable(image.colorTable());
    if (mono || result.format() == QImage::Format_Indexed8) {
        // The square of a thin mask is mostly background: its rows are
        // cleared by bands, each thread taking the first touch of its own
        // pages.
        uint8_t* const bits = result.bits();
        const int64_t bpl = result.bytesPerLine();
        rowbands::forEachBand(n, bpl * n, [&](int first, int end) {
            std::memset(bits + bpl * first, 0, size_t(bpl * (end - first)));
        });
    } else if (result.hasAlphaChannel()) {
        result.fill(Qt::transparent);
    } else {
        result.fill(Qt::black);
    }
    int ox, oy;
    placement(mode, w, h, n, ox, oy);
    const int depth = image.depth();
    Plane s;
    s.bits = const_cast<uint8_t*>(image.constBits());
    s.bpl = image.bytesPerLine();
    s.width = w;
    s.height = h;
    Plane d;
    d.bits = result.bits();
    d.bpl = result.bytesPerLine();
    d.width = d.height = n;
    if (depth == 1 && image.format() == QImage::Format_MonoLSB) {
        s.bpp = 0;
        mirrorDiagonalRows<0>(mode, s, d);
    } else if (depth == 8 || depth == 24 || depth == 32) {
        s.bpp = depth / 8;
        dispatch(s.bpp, [&](auto b) { mirrorDiagonalRows<decltype(b)::value>(mode, s, d); });
    } else {
        // Other layouts through a 32-bit copy.
        const QImage wide = image.convertToFormat(QImage::Format_ARGB32);
        QImage out = mirrorQImageByMode(mode, wide, offset);
        return out.convertToFormat(image.format());
    }
    offset[0] = mode == 1 || mode == 2 ? w - n : 0;
    offset[1] = mode == 0 || mode == 2 ? h - n : 0;
    return result;
}

}  // namespace

QImage mirrorQImageDiagonal(int mode, const QImage& image, int offset[2])
{
    if (mode < 0 || mode > 3 || image.isNull())
        return QImage();
    if (image.format() == QImage::Format_Mono) {
        QImage out = mirrorQImageByMode(mode, asMonoLSB(image), offset);
        return out.convertToFormat(QImage::Format_Mono);
    }
    return mirrorQImageByMode(mode, image, offset);
}
