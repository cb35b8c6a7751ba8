// Enlargement by 2 and 3 with edge-preserving rules, reduction by 2, 3 and
// 4, halves, alternate lines and repeats.
#include "image/ImageTransform.h"

#include <climits>
#include <cstring>

#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"
#include "image/PixelAccess.h"

using namespace pixelaccess;

namespace {

// Resizes colour images, palette images and bit masks by whole factors, halves them, drops
// alternate lines and repeats rows or columns. Templated kernels do the pixel work on planes and
// are reached two ways: image operations pass raw buffers through the pointer-based functions,
// while mask operations go straight to the one-bit kernels. Each operation checks the result size
// in 64 bits, allocates a separate result, fills it from the untouched source and only then
// replaces or returns. Reductions divide sizes with truncation, so leftover columns and rows at
// the right and bottom are dropped. The enlargement rules only copy existing pixel values, so they
// suit palette indices as well as colours.
Plane maskPlane(const QImage& mask)
{
    // The plane made here serves as a kernel source, and the kernels only read from their source,
    // so dropping const does not lead to writes into the mask.
    return planeOf(const_cast<QImage&>(mask));
}

// Zeroes the bytes holding pixel bits, for one-bit planes only. The last partial byte is included,
// so its spare bits end up 0: a width of 10 clears 2 bytes and leaves 6 zero bits after the
// pixels. Planes with other pixel sizes are left alone because the kernels write their pixels
// whole.
void clearBits(const Plane& d)
{
    if (d.bpp == 0)
        for (int y = 0; y < d.height; ++y)
            std::memset(d.row(y), 0, size_t((int64_t(d.width) + 7) / 8));
}

// Rows above and below and columns left and right wrap around the image.
template <int B>
void enlarge2xKernel(const Plane& s, const Plane& d)
{
    const int w = s.width, h = s.height;
    clearBits(d);
    for (int y = 0; y < h; ++y) {
        const uint8_t* up = s.row(y == 0 ? h - 1 : y - 1);
        const uint8_t* mid = s.row(y);
        const uint8_t* down = s.row(y == h - 1 ? 0 : y + 1);
        uint8_t* out0 = d.row(2 * int64_t(y));
        uint8_t* out1 = d.row(2 * int64_t(y) + 1);
        for (int x = 0; x < w; ++x) {
            // Wrapping keeps the reads inside the row. In an image one pixel wide both l and r are
            // 0, so D equals F and no corner rule fires.
            const int l = x == 0 ? w - 1 : x - 1, r = x == w - 1 ? 0 : x + 1;
            const uint32_t A = get<B>(up, l), Bv = get<B>(up, x), C = get<B>(up, r);
            const uint32_t D = get<B>(mid, l), E = get<B>(mid, x), F = get<B>(mid, r);
            const uint32_t G = get<B>(down, l), H = get<B>(down, x), I = get<B>(down, r);
            uint32_t e0 = E, e1 = E, e2 = E, e3 = E;
            // A corner takes the colour of the two neighbours touching it when they agree. The
            // guard skips flat areas and straight lines through E, where opposite neighbours
            // match. It also means two adjacent corners cannot both match: Bv == D and Bv == F
            // together would make D equal F.
            if (Bv != H && D != F) {
                if (Bv == D) e0 = D;
                if (Bv == F) e1 = F;
                if (D == H) e2 = D;
                if (H == F) e3 = F;
            }
            // These six patterns put a corner back to E where E and its like-coloured neighbours
            // form a step or a right angle, so they must come after the corner rules. With E, F
            // and H equal to 1 and Bv and D equal to 5, e0 becomes 5 if C and G are 1; if C and G
            // are 5 as well, the F and H pattern restores e0 to 1 and the angle stays sharp.
            if (A == E && Bv == E && F == E && I == E && D != E && G != E && H != E) e2 = E;
            if (Bv == E && C == E && D == E && G == E && F != E && H != E && I != E) e3 = E;
            if (F == E && H == E && Bv != E && C != E && D != E && G != E) e0 = E;
            if (D == E && H == E && A != E && Bv != E && F != E && I != E) e1 = E;
            if (Bv == E && F == E && A != E && D != E && H != E && I != E) e2 = E;
            if (Bv == E && D == E && C != E && F != E && G != E && H != E) e3 = E;
            put<B>(out0, 2 * int64_t(x), e0);
            put<B>(out0, 2 * int64_t(x) + 1, e1);
            put<B>(out1, 2 * int64_t(x), e2);
            put<B>(out1, 2 * int64_t(x) + 1, e3);
        }
    }
}

// Turns each pixel into a 3 x 3 block stored row by row in e, with e[4] left as E. Corners follow
// the same neighbour matches as the doubling kernel; the middle of a side changes only next to a
// matching corner.
template <int B>
void enlarge3xKernel(const Plane& s, const Plane& d)
{
    const int w = s.width, h = s.height;
    clearBits(d);
    for (int y = 0; y < h; ++y) {
        const uint8_t* up = s.row(y == 0 ? h - 1 : y - 1);
        const uint8_t* mid = s.row(y);
        const uint8_t* down = s.row(y == h - 1 ? 0 : y + 1);
        // The three output rows are held together because one source pixel writes to all of them.
        // The row numbers are computed in 64 bits.
        uint8_t* out[3] = {d.row(3 * int64_t(y)), d.row(3 * int64_t(y) + 1), d.row(3 * int64_t(y) + 2)};
        for (int x = 0; x < w; ++x) {
            const int l = x == 0 ? w - 1 : x - 1, r = x == w - 1 ? 0 : x + 1;
            const uint32_t A = get<B>(up, l), Bv = get<B>(up, x), C = get<B>(up, r);
            const uint32_t D = get<B>(mid, l), E = get<B>(mid, x), F = get<B>(mid, r);
            const uint32_t G = get<B>(down, l), H = get<B>(down, x), I = get<B>(down, r);
            uint32_t e[9] = {E, E, E, E, E, E, E, E, E};
            if (Bv != H && D != F) {
                if (D == Bv) e[0] = D;
                if (Bv == F) e[2] = F;
                if (D == H) e[6] = D;
                if (H == F) e[8] = F;
                // A side's middle cell follows a matching corner only if the diagonal neighbour at
                // the side's other end differs from E, which lets shallow slopes run on. With E, F
                // and H equal to 1 and D and Bv equal to 2, e[0] is 2; e[1] becomes 2 as well if C
                // is 2, but stays 1 if C is 1.
                if ((D == Bv && E != C) || (Bv == F && E != A)) e[1] = Bv;
                if ((D == Bv && E != G) || (D == H && E != A)) e[3] = D;
                if ((Bv == F && E != I) || (H == F && E != C)) e[5] = F;
                if ((D == H && E != I) || (H == F && E != G)) e[7] = H;
            }
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    put<B>(out[j], 3 * int64_t(x) + i, e[3 * j + i]);
        }
    }
}

// Bits: set when at least `need` of the block's bits are set.
void reduceBits(int f, int need, const Plane& s, const Plane& d)
{
    clearBits(d);
    for (int y = 0; y < d.height; ++y) {
        uint8_t* out = d.row(y);
        for (int x = 0; x < d.width; ++x) {
            int n = 0;
            for (int j = 0; j < f; ++j) {
                // d is at most the source size divided by f, so these reads stay inside the
                // source. At f = 2 a source 7 wide gives 3 columns, and column 6 is not read.
                const uint8_t* in = s.row(int64_t(y) * f + j);
                for (int i = 0; i < f; ++i)
                    n += int(get<0>(in, int64_t(x) * f + i));
            }
            put<0>(out, x, n >= need ? 1u : 0u);
        }
    }
}

// Channel means of f x f blocks; shift 0 divides by f * f.
void reduceMean(int f, int shift, const Plane& s, const Plane& d)
{
    // Each byte of a pixel is averaged on its own, so this suits channel data but not palette
    // indices, whose mean would be an unrelated colour.
    const int bpp = s.bpp;
    for (int y = 0; y < d.height; ++y) {
        uint8_t* out = d.row(y);
        for (int x = 0; x < d.width; ++x) {
            for (int c = 0; c < bpp; ++c) {
                int sum = 0;
                for (int j = 0; j < f; ++j) {
                    // Points at channel c of the block's first pixel in this row; the loop below
                    // then steps by bpp to stay on the same channel.
                    const uint8_t* in = s.row(int64_t(y) * f + j) + (int64_t(x) * f) * bpp + c;
                    for (int i = 0; i < f; ++i)
                        sum += in[i * bpp];
                }
                // Both forms round down: 10, 11, 11 and 11 sum to 43, and 43 >> 2 is 10. The
                // largest sum, 16 * 255 = 4080, fits easily in an int, and the mean fits in a
                // byte.
                out[int64_t(x) * bpp + c] = uint8_t(shift ? sum >> shift : sum / (f * f));
            }
        }
    }
}

// Picks a palette index for a 2 x 2 block without counting. The lower right pixel wins if it
// equals the one to its left or above it; otherwise the top left one is taken, also when all four
// differ. Two equal rows tie towards the bottom: 5 5 over 7 7 gives 7.
uint8_t vote2(const uint8_t* top, const uint8_t* bottom, int64_t x)
{
    const uint8_t tl = top[x], tr = top[x + 1], bl = bottom[x], br = bottom[x + 1];
    return br == bl || br == tr ? br : tl;
}

// Most frequent of nine; ties go to the colour seen first in row order.
uint8_t vote3(const uint8_t* v)
{
    // Counts every entry against all nine. The strict comparison further down is what keeps the
    // earlier colour on a tie.
    int best = 0, bestCount = 0;
    for (int i = 0; i < 9; ++i) {
        int n = 0;
        for (int j = 0; j < 9; ++j)
            n += v[j] == v[i];
        // Five of nine is already a majority, since the other entries can reach at most four, so
        // the remaining counting is skipped.
        if (i == 0 && n >= 5)
            return v[0];
        if (n > bestCount) {
            best = i;
            bestCount = n;
        }
    }
    return v[best];
}

// Picks the most frequent palette index of a 4 x 4 block whose top left corner is x0, y0. The
// caller must keep the whole block inside the plane, which holds one byte per pixel.
uint8_t vote4(const Plane& s, int64_t x0, int64_t y0)
{
    int count[256] = {};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            ++count[s.row(y0 + j)[x0 + i]];
    int choice = s.row(y0)[x0];
    // With 8 of 16 pixels, no other index can have a greater count, so the scan of 256 entries can
    // be skipped.
    if (count[choice] >= 8)
        return uint8_t(choice);
    // The first pixel's index keeps its place on a tie with the highest count; among other tied
    // indices the lowest wins. If index 9 comes first and occurs 4 times, while 2 and 6 occur 6
    // times each, the result is 2.
    for (int c = 0; c < 256; ++c)
        if (count[c] > count[choice])
            choice = c;
    return uint8_t(choice);
}

// Chooses the reduction by pixel kind: counting for bits, channel means for direct colour or grey
// levels, and a vote for palette images, so that the result holds only indices present in the
// block. f must be 2, 3 or 4; the last voting branch takes whatever is not 2 or 3 as 4.
void reduceKernel(int f, int type, const Plane& s, const Plane& d)
{
    if (d.width < 1 || d.height < 1)
        return;
    // The thresholds amount to at least half the block: 2 of 4, 5 of 9 or 8 of 16. An exact half
    // therefore sets the bit.
    if (s.bpp == 0) {
        reduceBits(f, f == 2 ? 2 : f == 3 ? 5 : 8, s, d);
    } else if (type != CMAP) {
        // Blocks of 4 and 16 pixels divide by shifting 2 and 4 places. Nine is no power of two, so
        // shift 0 selects real division.
        reduceMean(f, f == 2 ? 2 : f == 4 ? 4 : 0, s, d);
    } else {
        for (int y = 0; y < d.height; ++y) {
            uint8_t* out = d.row(y);
            for (int x = 0; x < d.width; ++x) {
                if (f == 2) {
                    out[x] = vote2(s.row(2 * int64_t(y)), s.row(2 * int64_t(y) + 1), 2 * int64_t(x));
                } else if (f == 3) {
                    uint8_t v[9];
                    for (int j = 0; j < 3; ++j)
                        std::memcpy(v + 3 * j, s.row(3 * int64_t(y) + j) + 3 * int64_t(x), 3);
                    out[x] = vote3(v);
                } else {
                    out[x] = vote4(s, 4 * int64_t(x), 4 * int64_t(y));
                }
            }
        }
    }
}

template <int B>
void dropAlternateKernel(char c, const Plane& s, const Plane& d)
{
    clearBits(d);
    for (int y = 0; y < d.height; ++y) {
        const uint8_t* in = s.row(c == 'u' ? 2 * int64_t(y) : y);
        uint8_t* out = d.row(y);
        for (int x = 0; x < d.width; ++x)
            put<B>(out, x, get<B>(in, c == 't' ? 2 * int64_t(x) : x));
    }
}

template <int B>
void repeatColumnsKernel(int n, const Plane& s, const Plane& d)
{
    clearBits(d);
    if constexpr (B == 1 || B == 4) {
        // A pixel's n copies fit in 16 bytes: two words of the pixel
        // repeated, the bytes past its copies written over by the next
        // pixels'; the pixels whose 16 bytes would pass the row's end are
        // written exactly.
        if (n > 1 && n * B <= 16) {
            // span is the bytes one pixel fills in the result. With one byte per pixel, n = 3 and
            // a width of 10, rowEnd is 30, so pixels 0 to 4 take the 16-byte writes and pixels 5
            // to 9 are written exactly.
            const int64_t span = int64_t(n) * B, rowEnd = int64_t(s.width) * span;
            for (int y = 0; y < s.height; ++y) {
                const uint8_t* in = s.row(y);
                uint8_t* out = d.row(y);
                int x = 0;
                // Pixels must be handled left to right, because each write may spill over the
                // place of the following copies and relies on those being written later.
                for (; x * span + 16 <= rowEnd; ++x) {
                    const uint64_t v = get<B>(in, x);
                    // The multiplication copies a byte into all eight places, 0xAB becoming
                    // 0xABABABABABABABAB; a four-byte pixel is placed in both halves. v must be 64
                    // bits wide for the shift by 32.
                    const uint64_t word = B == 1 ? v * 0x0101010101010101ull : v | v << 32;
                    std::memcpy(out + x * span, &word, 8);
                    std::memcpy(out + x * span + 8, &word, 8);
                }
                for (; x < s.width; ++x) {
                    const uint32_t v = get<B>(in, x);
                    for (int i = 0; i < n; ++i)
                        put<B>(out, int64_t(x) * n + i, v);
                }
            }
            return;
        }
    }
    for (int y = 0; y < s.height; ++y) {
        const uint8_t* in = s.row(y);
        uint8_t* out = d.row(y);
        // k runs on through the row as the next output column, so the copies of one pixel lie side
        // by side without multiplying x by n.
        int64_t k = 0;
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = get<B>(in, x);
            for (int i = 0; i < n; ++i)
                put<B>(out, k++, v);
        }
    }
}

// Takes 64-bit sizes so that callers can multiply before checking. The later narrowing to int
// depends on this test, which also turns away zero and negative sizes.
bool resultSizeFits(int64_t w, int64_t h)
{
    return w >= 1 && h >= 1 && w <= INT32_MAX && h <= INT32_MAX;
}

using RawKernel = void (*)(const uint8_t*, uint8_t*, int, int, int, int, int);

// The handle takes a new record of the given size filled by the kernel;
// results without pixels leave the image as it is.
void replaceBy(KanvoxImage& img, int64_t w, int64_t h, RawKernel kernel)
{
    // Reducing an image smaller than the factor gives a size of 0 and ends here with the image
    // unchanged.
    if (img.isNull() || !resultSizeFits(w, h))
        return;
    // The kernel reads from img while it fills result, so the handle may be reassigned only after
    // the kernel has returned.
    KanvoxImage result = newResultLike(img, int(w), int(h));
    if (!result.isNull())
        kernel(img.bits(), result.bits(), img.type(), img.width(), img.height(), img.bytesPerLine(),
               result.bytesPerLine());
    img = result;
}

// A new cleared mask of the given size filled by f(source plane, result
// plane); a result without pixels gives back the mask.
template <class F>
QImage maskResult(const QImage& mask, int64_t w, int64_t h, F&& f)
{
    if (mask.isNull() || !resultSizeFits(w, h))
        return mask;
    // The kernels need one-bit pixels in a fixed bit order, hence the conversion first. m is a
    // named local so that the pixels behind s remain in place while f runs.
    const QImage m = asMonoLSB(mask);
    QImage result = clearedMonoMask(int(w), int(h));
    const Plane s = maskPlane(m);
    const Plane d = planeOf(result);
    if (s.valid() && d.valid())
        f(s, d);
    return result;
}

}  // namespace

// ---- raw kernels ----------------------------------------------------------

#define DSN_PLANES                                                              \
    if (!src || !dst || width <= 0 || height <= 0)                              \
        return;                                                                 \
    const Plane s = rawPlane(src, type, width, height, srcBytesPerLine);

// The destination must have room for 2 * height rows of dstBytesPerLine bytes, and the doubled
// sizes must fit in an int; enlarge2x checks this before it allocates.
void enlarge2xPixels(const uint8_t* src, uint8_t* dst, int type, int width, int height, int srcBytesPerLine,
                     int dstBytesPerLine)
{
    // The macro returns from this function on a null pointer or an empty size, and otherwise
    // declares s, the source plane used below.
    DSN_PLANES
    const Plane d = rawPlane(dst, type, 2 * width, 2 * height, dstBytesPerLine);
    dispatch(s.bpp, [&](auto b) { enlarge2xKernel<decltype(b)::value>(s, d); });
}

void enlarge3xPixels(const uint8_t* src, uint8_t* dst, int type, int width, int height, int srcBytesPerLine,
                     int dstBytesPerLine)
{
    DSN_PLANES
    const Plane d = rawPlane(dst, type, 3 * width, 3 * height, dstBytesPerLine);
    dispatch(s.bpp, [&](auto b) { enlarge3xKernel<decltype(b)::value>(s, d); });
}

// The result size is worked out here again by halving, so the caller's buffer must be sized by the
// same truncating division. A negative bpp is turned away first because reduceKernel is called
// directly, without dispatch.
void reduce2xPixels(const uint8_t* src, uint8_t* dst, int type, int width, int height, int srcBytesPerLine,
                    int dstBytesPerLine)
{
    DSN_PLANES
    if (s.bpp >= 0)
        reduceKernel(2, type, s, rawPlane(dst, type, width / 2, height / 2, dstBytesPerLine));
}

void reduce3xPixels(const uint8_t* src, uint8_t* dst, int type, int width, int height, int srcBytesPerLine,
                    int dstBytesPerLine)
{
    DSN_PLANES
    if (s.bpp >= 0)
        reduceKernel(3, type, s, rawPlane(dst, type, width / 3, height / 3, dstBytesPerLine));
}

void reduce4xPixels(const uint8_t* src, uint8_t* dst, int type, int width, int height, int srcBytesPerLine,
                    int dstBytesPerLine)
{
    DSN_PLANES
    if (s.bpp >= 0)
        reduceKernel(4, type, s, rawPlane(dst, type, width / 4, height / 4, dstBytesPerLine));
}

// Copies the start of each row for 'p' and the first half of the rows for any other path through
// 'q'; rows is the source height in both cases. The row length copied is dstBytesPerLine, so a
// narrower result cuts off the right side, and the source rows must be at least that long.
void keepRowsPixels(char c, const uint8_t* src, uint8_t* dst, int rows, int srcBytesPerLine, int dstBytesPerLine)
{
    if (!src || !dst || dstBytesPerLine <= 0)
        return;
    const int n = c == 'q' ? rows / 2 : rows;
    for (int y = 0; y < n; ++y)
        std::memcpy(dst + int64_t(y) * dstBytesPerLine, src + int64_t(y) * srcBytesPerLine, size_t(dstBytesPerLine));
}

void dropAlternatePixels(char c, const uint8_t* src, uint8_t* dst, int type, int width, int height,
                         int srcBytesPerLine, int dstBytesPerLine)
{
    DSN_PLANES
    if (c != 't' && c != 'u')
        return;
    const Plane d = rawPlane(dst, type, c == 't' ? width / 2 : width, c == 'u' ? height / 2 : height,
                             dstBytesPerLine);
    dispatch(s.bpp, [&](auto b) { dropAlternateKernel<decltype(b)::value>(c, s, d); });
}

void repeatColumnsPixels(int n, const uint8_t* src, uint8_t* dst, int type, int width, int height,
                         int srcBytesPerLine, int dstBytesPerLine)
{
    DSN_PLANES
    if (n < 1)
        return;
    // The product is formed in 64 bits and then narrowed, so n * width must fit in an int;
    // repeatColumns checks this beforehand.
    const Plane d = rawPlane(dst, type, int(int64_t(n) * width), height, dstBytesPerLine);
    dispatch(s.bpp, [&](auto b) { repeatColumnsKernel<decltype(b)::value>(n, s, d); });
}

// Works on whole rows of bytes and so needs no pixel type. rowBytes is both the source row spacing
// and the length copied, so dstBytesPerLine must not be smaller.
void repeatRowsPixels(int n, const uint8_t* src, uint8_t* dst, int height, int rowBytes, int dstBytesPerLine)
{
    if (!src || !dst || n < 1 || rowBytes <= 0)
        return;
    // k counts output rows across the whole image; in 64 bits the offset k * dstBytesPerLine
    // cannot overflow an int for large results.
    int64_t k = 0;
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < n; ++i)
            std::memcpy(dst + (k++) * dstBytesPerLine, src + int64_t(y) * rowBytes, size_t(rowBytes));
}

#undef DSN_PLANES

// ---- masks ----------------------------------------------------------------

QImage enlargeMask2x(const QImage& mask)
{
    // The width is widened before multiplying, so an oversized result reaches the size check as a
    // true value instead of an overflowed one.
    return maskResult(mask, 2 * int64_t(mask.width()), 2 * int64_t(mask.height()),
                      [](const Plane& s, const Plane& d) { enlarge2xKernel<0>(s, d); });
}

QImage enlargeMask3x(const QImage& mask)
{
    return maskResult(mask, 3 * int64_t(mask.width()), 3 * int64_t(mask.height()),
                      [](const Plane& s, const Plane& d) { enlarge3xKernel<0>(s, d); });
}

// Shared by the three mask reductions. A mask plane has one-bit pixels, so reduceKernel decides by
// counting set bits and does not consult the type.
static QImage reduceMask(const QImage& mask, int f)
{
    return maskResult(mask, mask.width() / f, mask.height() / f,
                      [f](const Plane& s, const Plane& d) { reduceKernel(f, BILEVEL, s, d); });
}

QImage reduceMask2x(const QImage& mask) { return reduceMask(mask, 2); }
QImage reduceMask3x(const QImage& mask) { return reduceMask(mask, 3); }
QImage reduceMask4x(const QImage& mask) { return reduceMask(mask, 4); }

// Keeps the left half for 'p' or the top half for 'q'; any other letter returns the mask as given.
QImage keepMaskHalf(const QImage& mask, char c)
{
    if (c != 'p' && c != 'q')
        return mask;
    return maskResult(mask, c == 'p' ? mask.width() / 2 : mask.width(), c == 'q' ? mask.height() / 2 : mask.height(),
                      [](const Plane& s, const Plane& d) {
                          // Bits are copied singly because half a width can end inside a byte. A
                          // mask 20 wide gives 10 columns, and copying its second byte whole would
                          // carry columns 10 to 15 into the spare bits, which here stay cleared.
                          for (int y = 0; y < d.height; ++y)
                              for (int x = 0; x < d.width; ++x)
                                  put<0>(d.row(y), x, get<0>(s.row(y), x));
                      });
}

QImage dropAlternateMaskLines(const QImage& mask, char c)
{
    if (c != 't' && c != 'u')
        return mask;
    return maskResult(mask, c == 't' ? mask.width() / 2 : mask.width(), c == 'u' ? mask.height() / 2 : mask.height(),
                      [c](const Plane& s, const Plane& d) { dropAlternateKernel<0>(c, s, d); });
}

// An n of zero or less makes the width fail the size check, so the mask comes back unchanged.
QImage repeatMaskColumns(const QImage& mask, int n)
{
    return maskResult(mask, int64_t(n) * mask.width(), mask.height(),
                      [n](const Plane& s, const Plane& d) { repeatColumnsKernel<0>(n, s, d); });
}

QImage repeatMaskRows(const QImage& mask, int n)
{
    return maskResult(mask, mask.width(), int64_t(n) * mask.height(), [n](const Plane& s, const Plane& d) {
        // Source and result have the same width, so whole bytes can be copied. Only the bytes
        // holding pixels are taken, leaving any row padding in the result cleared.
        const size_t bytes = size_t((int64_t(s.width) + 7) / 8);
        for (int y = 0; y < s.height; ++y)
            for (int i = 0; i < n; ++i)
                std::memcpy(d.row(int64_t(y) * n + i), s.row(y), bytes);
    });
}

// ---- image operations -----------------------------------------------------

void KanvoxImage::enlarge2x() { replaceBy(*this, 2 * int64_t(width()), 2 * int64_t(height()), enlarge2xPixels); }
void KanvoxImage::enlarge3x() { replaceBy(*this, 3 * int64_t(width()), 3 * int64_t(height()), enlarge3xPixels); }
void KanvoxImage::reduce2x() { replaceBy(*this, width() / 2, height() / 2, reduce2xPixels); }
void KanvoxImage::reduce3x() { replaceBy(*this, width() / 3, height() / 3, reduce3xPixels); }
void KanvoxImage::reduce4x() { replaceBy(*this, width() / 4, height() / 4, reduce4xPixels); }

// The letter is checked before the size is computed, since keepRowsPixels does not reject unknown
// letters itself. An image one pixel wide or high in the halved direction stays as it is.
void KanvoxImage::keepHalf(char c)
{
    if (isNull() || (c != 'p' && c != 'q'))
        return;
    const int w = c == 'p' ? width() / 2 : width(), h = c == 'q' ? height() / 2 : height();
    if (!resultSizeFits(w, h))
        return;
    KanvoxImage result = pixelaccess::newResultLike(*this, w, h);
    if (!result.isNull())
        keepRowsPixels(c, bits(), result.bits(), height(), bytesPerLine(), result.bytesPerLine());
    *this = result;
}

void KanvoxImage::dropAlternateLines(char c)
{
    if (isNull() || (c != 't' && c != 'u'))
        return;
    const int w = c == 't' ? width() / 2 : width(), h = c == 'u' ? height() / 2 : height();
    if (!resultSizeFits(w, h))
        return;
    KanvoxImage result = pixelaccess::newResultLike(*this, w, h);
    if (!result.isNull()) {
        // Dropping rows keeps the width, so each kept row is copied whole, which relies on both
        // images having the same bytes per line. With a height of 7, h is 3 and rows 0, 2 and 4
        // are copied. Dropping columns changes the row layout and needs the pixel kernel.
        if (c == 'u')
            for (int y = 0; y < h; ++y)
                std::memcpy(result.scanLine(y), scanLine(2 * y), size_t(bytesPerLine()));
        else
            dropAlternatePixels(c, bits(), result.bits(), type(), width(), height(), bytesPerLine(),
                                result.bytesPerLine());
    }
    *this = result;
}

void KanvoxImage::repeatColumns(int n)
{
    if (isNull() || n < 1 || !resultSizeFits(int64_t(n) * width(), height()))
        return;
    // n * width() is plain int arithmetic and may be formed only after the 64-bit check above has
    // passed.
    KanvoxImage result = pixelaccess::newResultLikeForEveryPixel(*this, n * width(), height());
    if (!result.isNull())
        repeatColumnsPixels(n, bits(), result.bits(), type(), width(), height(), bytesPerLine(),
                            result.bytesPerLine());
    *this = result;
}

void KanvoxImage::repeatRows(int n)
{
    if (isNull() || n < 1 || !resultSizeFits(width(), int64_t(n) * height()))
        return;
    KanvoxImage result = pixelaccess::newResultLikeForEveryPixel(*this, width(), n * height());
    // The source's full bytes per line are passed as the row length, so each result row must be at
    // least as long; the unchanged width is what provides for that.
    if (!result.isNull())
        repeatRowsPixels(n, bits(), result.bits(), height(), bytesPerLine(), result.bytesPerLine());
    *this = result;
}
