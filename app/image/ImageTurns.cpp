// Quarter turns, exchange of halves and the twenty doublings.
#include "image/ImageTransform.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "image/BitRuns.h"
#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"
#include "image/PixelAccess.h"
#include "image/RowBands.h"

using namespace pixelaccess;

namespace {

int64_t rowBytes(int bpp, int width)
{
    return bpp == 0 ? (int64_t(width) + 7) / 8 : int64_t(width) * bpp;
}

// The blocks the turn walks: a block's source rows stay in the cache while
// its columns are read, whatever the image's width. Byte and bit pixels
// take 256 destination rows a block, so that each visit to a source row
// reads 256 bytes of it, not 64: where every source row lies in pages of
// its own (a design of 256 MiB), the narrower walk took a quarter longer
// a pixel than in one of 16 MiB.
constexpr int kTurnBlock = 64;
constexpr int kTurnBlockRowsOfBytes = 256;

// Source pixel of destination (r, c) of a turn of a w x h plane, as the
// turn is defined: direction 1 takes (r, h - 1 - c), direction 2
// (w - 1 - r, c).
template <int B>
void turnPixels(int direction, const Plane& s, const Plane& d, int r0, int r1, int c0, int c1)
{
    const int w = s.width, h = s.height;
    const int64_t step = direction == 1 ? -s.bpl : s.bpl;
    const uint8_t* first = s.row(direction == 1 ? h - 1 - c0 : c0);
    for (int r = r0; r < r1; ++r) {
        uint8_t* out = d.row(r);
        const int x = direction == 1 ? r : w - 1 - r;
        const uint8_t* in = first;
        if (B == 0) {
            for (int c = c0; c < c1; ++c, in += step)
                put<B>(out, c, get<B>(in, x));
        } else {
            in += int64_t(x) * B;
            uint8_t* o = out + int64_t(c0) * B;
            for (int c = c0; c < c1; ++c, in += step, o += B)
                std::memcpy(o, in, size_t(B));
        }
    }
}

// The turn of byte pixels over destination rows [r0, r1) and columns
// [c0, c1), both a multiple of 8 long, eight by eight.
void turnBytes8(int direction, const Plane& s, const Plane& d, int r0, int r1, int c0, int c1)
{
    const int w = s.width, h = s.height;
    uint64_t a[8];
    for (int c = c0; c < c1; c += 8)
        for (int r = r0; r < r1; r += 8) {
            if (direction == 1) {
                // a[j]: source row h - 1 - c - j from column r
                for (int j = 0; j < 8; ++j)
                    a[j] = load8(s.row(h - 1 - c - j) + r);
                transpose8x8(a);
                for (int i = 0; i < 8; ++i)
                    store8(d.row(r + i) + c, a[i]);
            } else {
                // a[j]: source row c + j from column w - 8 - r, read
                // backwards by the destination rows
                for (int j = 0; j < 8; ++j)
                    a[j] = load8(s.row(c + j) + (w - 8 - r));
                transpose8x8(a);
                for (int i = 0; i < 8; ++i)
                    store8(d.row(r + i) + c, a[7 - i]);
            }
        }
}

template <int B>
void turnQuarter(int direction, const Plane& s, const Plane& d)
{
    const int w = s.width, h = s.height;
    if (direction != 1 && direction != 2)
        return;
    if (B == 0)
        for (int r = 0; r < w; ++r)
            std::memset(d.row(r), 0, size_t(rowBytes(0, h)));
    // Byte pixels go eight by eight over the whole eights of rows and
    // columns; the rest one by one.
    const int w8 = B == 1 ? w & ~7 : 0, h8 = B == 1 ? h & ~7 : 0;
    const int rows = B <= 1 ? kTurnBlockRowsOfBytes : kTurnBlock;
    for (int r0 = 0; r0 < w; r0 += rows) {
        const int r1 = r0 + rows < w ? r0 + rows : w;
        for (int c0 = 0; c0 < h; c0 += kTurnBlock) {
            const int c1 = c0 + kTurnBlock < h ? c0 + kTurnBlock : h;
            const int re = r1 < w8 ? r1 : w8, ce = c1 < h8 ? c1 : h8;
            if (re > r0 && ce > c0) {
                turnBytes8(direction, s, d, r0, re, c0, ce);
                if (ce < c1)
                    turnPixels<B>(direction, s, d, r0, re, ce, c1);
                if (re < r1)
                    turnPixels<B>(direction, s, d, re, r1, c0, c1);
            } else {
                turnPixels<B>(direction, s, d, r0, r1, c0, c1);
            }
        }
    }
}

// Roll of one row by t pixels to the left through the scratch row.
template <int B>
void rollRow(uint8_t* row, uint8_t* scratch, int64_t bpl, int w, int t)
{
    std::memcpy(scratch, row, size_t(bpl));
    if constexpr (B > 0) {
        // whole-byte pixels: the two parts of the row change places
        std::memcpy(row, scratch + size_t(t) * B, size_t(w - t) * B);
        std::memcpy(row + size_t(w - t) * B, scratch, size_t(t) * B);
        return;
    }
    if (B == 0)
        std::memset(row, 0, size_t(bpl));
    for (int x = 0; x < w; ++x) {
        int from = x + t;
        if (from >= w)
            from -= w;
        put<B>(row, x, get<B>(scratch, from));
    }
}

// The rows are rolled, and the pairs of rows changed, in pieces shared out
// between threads, each piece with a row of scratch of its own, all had
// before the first pixel moves; an odd height's last row then moves up on
// the calling thread. Without memory for the scratch nothing changes.
template <int B>
void swapHalvesKernel(const Plane& p)
{
    const int w = p.width, h = p.height, t = w / 2, s = h / 2;
    const int64_t bpl = p.bpl;
    const size_t rowBytes = size_t(bpl > 0 ? bpl : 1);
    const int pieces = std::max(1, std::min(h, 16));
    uint8_t* scratch = static_cast<uint8_t*>(std::malloc(rowBytes * size_t(pieces)));
    if (!scratch)
        return;
    const int64_t pixels = int64_t(w) * h;
    // f(scratch, first, end) over [0, rows) in the pieces
    const auto inPieces = [&](int rows, auto f) {
        rowbands::forEachBand(pieces, pixels, [&](int first, int end) {
            for (int k = first; k < end; ++k)
                f(scratch + size_t(k) * rowBytes, int(int64_t(rows) * k / pieces), int(int64_t(rows) * (k + 1) / pieces));
        });
    };
    if (t > 0)
        inPieces(h, [&](uint8_t* row, int first, int end) {
            for (int y = first; y < end; ++y)
                rollRow<B>(p.row(y), row, bpl, w, t);
        });
    inPieces(s, [&](uint8_t* row, int first, int end) {
        for (int i = first; i < end; ++i) {
            std::memcpy(row, p.row(i), size_t(bpl));
            std::memcpy(p.row(i), p.row(s + i), size_t(bpl));
            std::memcpy(p.row(s + i), row, size_t(bpl));
        }
    });
    if (h % 2 == 1 && s > 0) {
        std::memcpy(scratch, p.row(h - 1), size_t(bpl));
        std::memmove(p.row(s + 1), p.row(s), size_t(bpl) * size_t(h - 1 - s));
        std::memcpy(p.row(s), scratch, size_t(bpl));
    }
    std::free(scratch);
}

// Column order of one copied row segment.
enum class Cols { Same, Mirror, MirrorShared, Shift, MirrorShift };

inline int64_t roundedRatio(int64_t a, int64_t b)
{
    // floor(a / b + 0.5) for a >= 0, b > 0
    return (2 * a + b) / (2 * b);
}

inline int positiveMod(int64_t v, int m)
{
    int64_t r = v % m;
    return int(r < 0 ? r + m : r);
}

std::atomic<int64_t> g_doublingBitsOneByOne{0};

inline uint64_t reversedBits(uint64_t v)
{
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0f0f0f0f0f0f0f0full) | ((v & 0x0f0f0f0f0f0f0f0full) << 4);
    return __builtin_bswap64(v);
}

// out[dx + i] = in[last - i] for i in [0, n), on a cleared run of out, bits
// least significant first.
void copyBitRunMirrored(const uint8_t* in, int64_t last, uint8_t* out, int64_t dx, int64_t n)
{
    for (int64_t i = 0; i < n; i += bitruns::kBitsAtOnce) {
        const int k = int(std::min<int64_t>(bitruns::kBitsAtOnce, n - i));
        // in[last - i - k + 1, last - i] read backwards
        const uint64_t v = bitruns::loadBits<true>(in, last - i - k + 1, k);
        bitruns::orBits<true>(out, dx + i, k, reversedBits(v) >> (64 - k));
    }
}

template <int B>
void copySegment(const Plane& s, int sy, const Plane& d, int dy, int dx0, Cols cols)
{
    const int w = s.width, t = w / 2;
    const uint8_t* in = s.row(sy);
    uint8_t* out = d.row(dy);
    const int n = cols == Cols::MirrorShared ? w - 1 : w;
    if constexpr (B > 0) {
        // Whole pixels: the plain and shifted orders are one or two runs of
        // bytes, the mirrored ones a walk without the choice per pixel.
        uint8_t* to = out + size_t(dx0) * B;
        switch (cols) {
        case Cols::Same:
            std::memcpy(to, in, size_t(n) * B);
            return;
        case Cols::Shift:
            std::memcpy(to, in + size_t(t) * B, size_t(w - t) * B);
            std::memcpy(to + size_t(w - t) * B, in, size_t(t) * B);
            return;
        case Cols::Mirror:
        case Cols::MirrorShared: {
            const int last = cols == Cols::Mirror ? w - 1 : w - 2;
            for (int x = 0; x < n; ++x)
                put<B>(to, x, get<B>(in, last - x));
            return;
        }
        default:
            // w - 1 - (x + t) % w: from w - 1 - t down to 0, then from w - 1.
            for (int x = 0; x < w - t; ++x)
                put<B>(to, x, get<B>(in, w - 1 - t - x));
            for (int x = w - t; x < w; ++x)
                put<B>(to, x, get<B>(in, 2 * w - 1 - t - x));
            return;
        }
    }
    // Bits, into a cleared row: the same runs, up to 56 bits at a time.
    switch (cols) {
    case Cols::Same:
        bitruns::copyBitRunIntoClear<true>(in, 0, out, dx0, n);
        return;
    case Cols::Shift:
        bitruns::copyBitRunIntoClear<true>(in, t, out, dx0, w - t);
        bitruns::copyBitRunIntoClear<true>(in, 0, out, int64_t(dx0) + w - t, t);
        return;
    case Cols::Mirror:
    case Cols::MirrorShared:
        copyBitRunMirrored(in, cols == Cols::Mirror ? w - 1 : w - 2, out, dx0, n);
        return;
    default:
        // as in the whole pixels' walk above
        copyBitRunMirrored(in, w - 1 - t, out, dx0, w - t);
        copyBitRunMirrored(in, w - 1, out, int64_t(dx0) + w - t, t);
        return;
    }
}

template <int B>
void doubleKernel(char c, const Plane& s, const Plane& d)
{
    const int w = s.width, h = s.height, S = h / 2;
    if (B == 0)
        for (int y = 0; y < d.height; ++y)
            std::memset(d.row(y), 0, size_t(rowBytes(0, d.width)));
    if (B == 0 && (c == '5' || c == '?'))
        g_doublingBitsOneByOne.fetch_add(int64_t(2) * w * h, std::memory_order_relaxed);
    if (c == '5') {
        // result (l, (k - D) mod h) <- source ((W(k) + l) mod w, k)
        std::vector<int> W(static_cast<size_t>(h)), D(static_cast<size_t>(2 * w));
        for (int k = 0; k < h; ++k)
            W[size_t(k)] = int(roundedRatio(int64_t(w) * (h - 1 - k), h));
        for (int l = 0; l < 2 * w; ++l)
            D[size_t(l)] = int(roundedRatio(int64_t(l) * h, 2 * int64_t(w)));
        for (int y = 0; y < h; ++y) {
            uint8_t* out = d.row(y);
            for (int l = 0; l < 2 * w; ++l) {
                const int k = int((int64_t(y) + D[size_t(l)]) % h);
                put<B>(out, l, get<B>(s.row(k), (int64_t(W[size_t(k)]) + l) % w));
            }
        }
        return;
    }
    if (c == '?') {
        // result ((k - D) mod w, l) <- source (k, (V(k) + l) mod h)
        std::vector<int> V(static_cast<size_t>(w));
        for (int k = 0; k < w; ++k)
            V[size_t(k)] = int(roundedRatio(int64_t(h) * (w - 1 - k), w));
        for (int l = 0; l < 2 * h; ++l) {
            const int64_t D = roundedRatio(int64_t(l) * w, 2 * int64_t(h));
            uint8_t* out = d.row(l);
            for (int x = 0; x < w; ++x) {
                const int k = int((x + D) % w);
                put<B>(out, x, get<B>(s.row(int((int64_t(V[size_t(k)]) + l) % h)), k));
            }
        }
        return;
    }
    if (c >= ',' && c <= '4') {
        for (int y = 0; y < h; ++y) {
            copySegment<B>(s, y, d, y, 0, Cols::Same);
            int sy = y;
            Cols cols = Cols::Same;
            switch (c) {
            case ',': break;
            case '-': cols = Cols::Mirror; break;
            case '.': cols = Cols::MirrorShared; break;
            case '/': sy = h - 1 - y; break;
            case '0': sy = h - 1 - y; cols = Cols::Mirror; break;
            case '1': sy = positiveMod(int64_t(y) - S, h); break;
            case '2': sy = positiveMod(int64_t(y) - S, h); cols = Cols::Mirror; break;
            case '3': sy = positiveMod(int64_t(S) - 1 - y, h); break;
            default: sy = positiveMod(int64_t(S) - 1 - y, h); cols = Cols::Mirror; break;
            }
            copySegment<B>(s, sy, d, y, w, cols);
        }
        return;
    }
    // Height doublings: the source goes into one half, the other half
    // receives rearranged rows.
    const int copyAt = c == '6' ? 0 : c == '9' ? h - 1 : h;
    for (int y = 0; y < h; ++y)
        copySegment<B>(s, y, d, copyAt + y, 0, Cols::Same);
    const int other = c == '6' ? h : 0;
    const int rows = c == '9' ? h - 1 : h;
    for (int y = 0; y < rows; ++y) {
        int sy = y;
        Cols cols = Cols::Same;
        switch (c) {
        case '6': break;
        case '7': cols = Cols::Mirror; break;
        case '8':
        case '9': sy = h - 1 - y; break;
        case ':': sy = h - 1 - y; cols = Cols::Mirror; break;
        case ';': cols = Cols::Shift; break;
        case '<': cols = Cols::MirrorShift; break;
        case '=': sy = h - 1 - y; cols = Cols::Shift; break;
        default: sy = h - 1 - y; cols = Cols::MirrorShift; break;
        }
        copySegment<B>(s, sy, d, other + y, 0, cols);
    }
}

Plane maskPlane(const QImage& mask)
{
    return planeOf(const_cast<QImage&>(mask));
}

}  // namespace

// ---- quarter turn ---------------------------------------------------------

void rotateQuarterPixels(int direction, const uint8_t* src, uint8_t* dst, int type, int width, int height,
                         int srcBytesPerLine)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    const Plane s = rawPlane(src, type, width, height, srcBytesPerLine);
    const Plane d = rawPlane(dst, type, height, width, rowBytes(s.bpp, height));
    if (s.bpp == 0 || (direction != 1 && direction != 2)) {
        dispatch(s.bpp, [&](auto b) { turnQuarter<decltype(b)::value>(direction, s, d); });
        return;
    }
    // Destination rows [first, end) are the turn of the source columns
    // [first, end) clockwise, [width - end, width - first) the other way:
    // each band turns a strip of its own.
    rowbands::forEachBand(width, int64_t(width) * height, [&](int first, int end) {
        Plane strip = s;
        strip.width = end - first;
        strip.bits = s.bits + int64_t(direction == 1 ? first : width - end) * s.bpp;
        Plane out = d;
        out.height = end - first;
        out.bits = d.row(first);
        dispatch(s.bpp, [&](auto b) { turnQuarter<decltype(b)::value>(direction, strip, out); });
    });
}

QImage flipQImage(const QImage& mask, int direction)
{
    if (mask.format() != QImage::Format_MonoLSB && mask.format() != QImage::Format_Alpha8) {
        std::cerr << "flipQImage: format " << int(mask.format()) << " not supported." << std::endl;
        return mask;
    }
    QImage result = mask.format() == QImage::Format_MonoLSB ? clearedMonoMask(mask.height(), mask.width())
                                                             : QImage(mask.height(), mask.width(), mask.format());
    if (result.isNull())
        return result;
    if (mask.format() == QImage::Format_Alpha8)
        result.fill(0);
    const Plane s = maskPlane(mask);
    const Plane d = planeOf(result);
    if (s.valid() && d.valid() && (direction == 1 || direction == 2))
        dispatch(s.bpp, [&](auto b) { turnQuarter<decltype(b)::value>(direction, s, d); });
    return result;
}

KanvoxImage quarterTurned(const KanvoxImage& img, int direction, KanvoxImage* donor)
{
    if (img.isNull()) {
        if (donor)
            *donor = KanvoxImage();
        return img;
    }
    // Every pixel of the result is written by the turn.
    KanvoxImage result = newUnclearedResultLike(img, img.height(), img.width(), donor);
    if (!result.isNull())
        rotateQuarterPixels(direction, img.bits(), result.bits(), img.type(), img.width(), img.height(),
                            img.bytesPerLine());
    return result;
}

namespace {

std::atomic<int64_t> g_picturesCopied{0};

}  // namespace

KanvoxImage uncopiedInBufferOf(const KanvoxImage& img, KanvoxImage* donor)
{
    if (!donor || img.isNull() || bppOfType(img.type()) < 0 ||
        int64_t(img.bytesPerLine()) != rowBytes(bppOfType(img.type()), img.width())) {
        if (donor)
            *donor = KanvoxImage();
        return KanvoxImage(img.owner());
    }
    KanvoxImage copy = newUnclearedResultLike(img, img.width(), img.height(), donor);
    if (!copy.isNull())
        copy.data()->rowsAllocated = img.data()->rowsAllocated;
    return copy;
}

KanvoxImage copyInBufferOf(const KanvoxImage& img, KanvoxImage* donor)
{
    g_picturesCopied.fetch_add(1, std::memory_order_relaxed);
    const bool inDonor = donor && !img.isNull() && bppOfType(img.type()) >= 0 &&
                         int64_t(img.bytesPerLine()) == rowBytes(bppOfType(img.type()), img.width());
    if (inDonor) {
        KanvoxImage copy = uncopiedInBufferOf(img, donor);
        if (copy.isNull())
            return copy;
        // By bands: a new buffer's pages are first touched on several threads.
        const int64_t bpl = img.bytesPerLine();
        rowbands::forEachBand(img.height(), int64_t(img.width()) * img.height(), [&](int first, int end) {
            std::memcpy(copy.scanLine(first), img.scanLine(first), size_t(bpl * (end - first)));
        });
        return copy;
    }
    if (donor)
        *donor = KanvoxImage();
    return img.clone();
}

int64_t picturesCopied()
{
    return g_picturesCopied.load(std::memory_order_relaxed);
}

void assignCopyOf(KanvoxImage& target, const KanvoxImage& src)
{
    KanvoxImage donor = target;
    target = KanvoxImage(src.owner());
    const KanvoxImage copy = copyInBufferOf(src, &donor);
    // Without memory, clone() says so and leaves its null copy.
    target = copy.isNull() && !src.isNull() ? src.clone() : copy;
}

void KanvoxImage::rotateQuarter(int direction)
{
    if (!isNull())
        *this = quarterTurned(*this, direction, nullptr);
}

// ---- exchange of halves ---------------------------------------------------

void swapHalvesPixels(uint8_t* pixels, int type, int width, int height, int bytesPerLine)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    const Plane p = rawPlane(pixels, type, width, height, bytesPerLine);
    dispatch(p.bpp, [&](auto b) { swapHalvesKernel<decltype(b)::value>(p); });
}

QImage swapMaskHalves(const QImage& mask)
{
    if (mask.isNull())
        return mask;
    QImage result = mask.copy();
    const Plane p = planeOf(result);
    if (p.valid())
        dispatch(p.bpp, [&](auto b) { swapHalvesKernel<decltype(b)::value>(p); });
    return result;
}

void KanvoxImage::swapHalves()
{
    if (!isNull())
        swapHalvesPixels(bits(), type(), width(), height(), bytesPerLine());
}

// ---- doublings ------------------------------------------------------------

bool doubledSize(char c, int width, int height, int& resultWidth, int& resultHeight)
{
    if (c < ',' || c > '?')
        return false;
    resultWidth = width;
    resultHeight = height;
    if (c <= '5')
        resultWidth = c == '.' ? 2 * width - 1 : 2 * width;
    else
        resultHeight = c == '9' ? 2 * height - 1 : 2 * height;
    return true;
}

void doublePixelsWithSymmetry(char c, const uint8_t* src, uint8_t* dst, int type, int width, int height,
                              int srcBytesPerLine)
{
    int rw, rh;
    if (!src || !dst || width <= 0 || height <= 0 || !doubledSize(c, width, height, rw, rh))
        return;
    const Plane s = rawPlane(src, type, width, height, srcBytesPerLine);
    const Plane d = rawPlane(dst, type, rw, rh, rowBytes(s.bpp, rw));
    dispatch(s.bpp, [&](auto b) { doubleKernel<decltype(b)::value>(c, s, d); });
}

int64_t doublingBitsCopiedOneByOne()
{
    return g_doublingBitsOneByOne.load(std::memory_order_relaxed);
}

QImage doubleMaskWithSymmetry(const QImage& mask, char c)
{
    int rw, rh;
    if (mask.isNull() || !doubledSize(c, mask.width(), mask.height(), rw, rh))
        return mask;
    const QImage m = asMonoLSB(mask);
    QImage result = clearedMonoMask(rw, rh);
    const Plane s = maskPlane(m);
    const Plane d = planeOf(result);
    if (s.valid() && d.valid())
        doubleKernel<0>(c, s, d);
    return result;
}

void KanvoxImage::doubleWithSymmetry(char c)
{
    int rw, rh;
    if (isNull() || !doubledSize(c, width(), height(), rw, rh) || rw < 1 || int64_t(width()) * 2 > INT32_MAX ||
        int64_t(height()) * 2 > INT32_MAX)
        return;
    KanvoxImage result = pixelaccess::newResultLikeForEveryPixel(*this, rw, rh);
    if (!result.isNull())
        doublePixelsWithSymmetry(c, bits(), result.bits(), type(), width(), height(), bytesPerLine());
    *this = result;
}
