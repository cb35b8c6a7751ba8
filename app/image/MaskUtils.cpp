/*
 * Creates, combines, measures, scales and converts QImage bitmaps that serve as pixel masks,
 * mostly 1-bit MonoLSB ones in which a set bit marks a selected pixel. Masks built here come from
 * newMonoMask, which attaches the black and white colour table but leaves the pixels unset, so a
 * builder fills the image before it ORs bits in. Row access relies on the LSB-first layout: column
 * x is bit x & 7 of byte x >> 3. Other functions derive masks from KanvoxImage pixels or alpha
 * data, and the rest pad, copy or print images, with a few small path and array helpers at the
 * end.
 */
#include "image/MaskUtils.h"

#include "image/BufferCleanup.h"
#include "image/KanvoxImage.h"

#include <QDebug>
#include <QDir>
#include <QPainter>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <new>
#include <vector>

const QRgb kMonoMaskColors[2] = {0xFF000000u, 0xFFFFFFFFu};

static void setMaskTable(QImage &img)
{
    if (!img.isNull())
        img.setColorTable(QVector<QRgb>{kMonoMaskColors[0], kMonoMaskColors[1]});
}

// Sides below 1 are raised to 1, so a request for 0 x 0 yields a 1 x 1 mask and not a null image.
// The result can still be null when allocation fails, and its pixels are uninitialised until the
// caller fills them.
QImage newMonoMask(int width, int height)
{
    QImage img(std::max(1, width), std::max(1, height), QImage::Format_MonoLSB);
    setMaskTable(img);
    return img;
}

namespace {

// Sets bits from to to - 1 of a MonoLSB row.
void setRowBits(uchar *row, int from, int to)
{
    // Single bits are set up to a byte boundary, whole bytes by memset, then the leftover bits.
    // For from = 3 and to = 21, this loop sets bits 3 to 7, memset covers 8 to 15 and the last
    // loop sets 16 to 20.
    while (from < to && (from & 7)) {
        row[from >> 3] |= uchar(1u << (from & 7));
        ++from;
    }
    if (to - from >= 8) {
        std::memset(row + (from >> 3), 0xff, size_t((to - from) >> 3));
        from += (to - from) & ~7;
    }
    for (; from < to; ++from)
        row[from >> 3] |= uchar(1u << (from & 7));
}

} // namespace

// Each row of the ellipse is one run that is symmetric about the centre, so only its left end is
// searched for. For a 4 x 4 mask, row 0 has Y = 3: column 0 gives 144 + 144 = 288, above AB2 =
// 256, while column 1 gives 16 + 144 = 160 and passes, so columns 1 and 2 are set.
QImage inscribedEllipseMask(int width, int height)
{
    const int w = std::max(1, width), h = std::max(1, height);
    QImage m = newMonoMask(w, h);
    if (m.isNull())
        return m;
    m.fill(0);
    // Half-pixel units about the centre: pixel (x, y) lies at
    // (2x + 1 - w, 2y + 1 - h), the semi-axes are w and h. The products
    // exceed 64 bits for the largest sides.
    using Wide = __int128;
    const Wide A2 = Wide(w) * w, B2 = Wide(h) * h, AB2 = A2 * B2;
    const int midColumn = (w - 1) / 2;
    for (int y = 0; y < h; ++y) {
        const int64_t Y = std::abs(2 * int64_t(y) + 1 - h);
        const auto inside = [&](int x) {
            const int64_t X = std::abs(2 * int64_t(x) + 1 - w);
            return Wide(X) * X * B2 + Wide(Y) * Y * A2 <= AB2;
        };
        // Towards the middle column the test only gets easier: find the
        // first column of the left half that passes.
        int lo = 0, hi = midColumn;
        // The one or two middle rows skip the search and are filled across the full width. The
        // test could reject their ends in a flat ellipse: with w = 100 and h = 2, column 0 gives
        // 49204 against 40000.
        if (Y > 1) {
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (inside(mid))
                    hi = mid;
                else
                    lo = mid + 1;
            }
        }
        // The right end mirrors the left one. If no tested column passes, lo ends at midColumn,
        // which is never tested itself, so each row receives at least one pixel.
        setRowBits(m.scanLine(y), lo, w - lo);
    }
    return m;
}

QImage newQImage(int width, int height, QImage::Format format)
{
    // MonoLSB requests take on newMonoMask's colour table and its minimum side of 1. Other formats
    // go straight to QImage, where a zero side gives a null image.
    if (format == QImage::Format_MonoLSB)
        return newMonoMask(width, height);
    return QImage(width, height, format);
}

// The caller owns the returned object and must delete it. The pointer is valid even when the image
// it holds is null, so test isNull() as well.
QImage *newMonoMaskOnHeap(int width, int height)
{
    return new QImage(newMonoMask(width, height));
}

QImage *newQImageOnHeap(int width, int height, QImage::Format format)
{
    return new QImage(newQImage(width, height, format));
}

// Wraps a buffer allocated here, so the caller can choose the row stride. Once the image exists,
// deleteBufferCleanup receives the buffer when the last QImage sharing it goes away. Failures come
// back as a null image, and the pixels start uninitialised.
QImage newQImageWithBuffer(int width, int height, QImage::Format format, int bytesPerLine)
{
    if (width <= 0 || height <= 0 || bytesPerLine <= 0)
        return QImage();
    // The product is formed in 64 bits because height times stride can overflow an int. Buffers
    // above 2^34 bytes are refused.
    int64_t n = int64_t(height) * bytesPerLine;
    if (n > (int64_t(1) << 34))
        return QImage();
    uint8_t *buf = new (std::nothrow) uint8_t[size_t(n)];
    if (!buf)
        return QImage();
    QImage img(buf, width, height, bytesPerLine, format, deleteBufferCleanup, buf);
    // QImage rejects, for example, a stride too small for the width. It does not run the cleanup
    // function in that case, so the buffer has to be freed here.
    if (img.isNull()) {
        delete[] buf;
        return QImage();
    }
    if (format == QImage::Format_MonoLSB)
        setMaskTable(img);
    return img;
}

QImage deepCopyQImage(const QImage &img)
{
    return img.copy();
}

QImage copyQImageRect(const QImage &img, const QRect &rect)
{
    return img.copy(rect);
}

// The shallow form shares pixel data by reference count, and Qt detaches the copy on the first
// write through a non-const accessor.
QImage copyQImage(const QImage &img, bool deep)
{
    return deep ? img.copy() : img;
}

QImage shareQImage(const QImage &img)
{
    return img;
}

// Copies 1 to 8 bytes into a zeroed word, so a short tail reads as zeros above its data. The
// memcpy also avoids unaligned access. On a little-endian host, bit n of the word is column n of a
// MonoLSB row counted from p.
static uint64_t loadWord(const uchar *p, int nbytes)
{
    uint64_t w = 0;
    std::memcpy(&w, p, size_t(nbytes));
    return w;
}

// Returns a copy cropped to the nonzero pixels and stores their bounds in rect. Formats other than
// MonoLSB, Alpha8 and Grayscale8, and empty images, return the mask itself and leave rect
// untouched.
QImage maskBoundingRect(const QImage &mask, QRect &rect)
{
    const int w = mask.width(), h = mask.height();
    bool oneBit = mask.depth() == 1 && mask.format() == QImage::Format_MonoLSB;
    bool eightBit = mask.depth() == 8 &&
                    (mask.format() == QImage::Format_Alpha8 || mask.format() == QImage::Format_Grayscale8);
    if ((!oneBit && !eightBit) || w < 1 || h < 1)
        return mask;
    int top = -1, bottom = -1, left = 0, right = -1;
    if (oneBit) {
        const int nbytes = (w + 7) / 8;
        const int nwords = (nbytes + 7) / 8;
        const int tailBits = w % 64;
        // Padding bits past the width must not count as pixels. For w = 70 there are 9 bytes in 2
        // words, tailBits is 6 and the mask is 63. A width divisible by 64 needs the separate
        // case, since the shift formula would give 0 and erase the last word.
        const uint64_t tailMask = tailBits ? ((uint64_t(1) << tailBits) - 1) : ~uint64_t(0);
        auto word = [&](const uchar *line, int i) {
            int nb = std::min(8, nbytes - i * 8);
            uint64_t v = loadWord(line + i * 8, nb);
            if (i == nwords - 1)
                v &= tailMask;
            return v;
        };
        for (int y = 0; y < h; ++y) {
            const uchar *line = mask.constScanLine(y);
            bool any = false;
            for (int i = 0; i < nwords && !any; ++i)
                any = word(line, i) != 0;
            if (any) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        if (top >= 0) {
            // ORing the rows together leaves one word array whose lowest and highest set bits are
            // the left and right bounds. Both scans below must stop, because top >= 0 means that
            // some masked word was nonzero.
            std::vector<uint64_t> acc(size_t(nwords), 0);
            for (int y = top; y <= bottom; ++y) {
                const uchar *line = mask.constScanLine(y);
                for (int i = 0; i < nwords; ++i)
                    acc[size_t(i)] |= word(line, i);
            }
            int i = 0;
            while (acc[size_t(i)] == 0)
                ++i;
            left = i * 64 + __builtin_ctzll(acc[size_t(i)]);
            int k = nwords - 1;
            while (acc[size_t(k)] == 0)
                --k;
            // Counts back from the top of word k. With only bit 5 of word 1 set, the leading zero
            // count is 58 and the result is 64 + 63 - 58 = 69.
            right = std::min(w - 1, k * 64 + 63 - __builtin_clzll(acc[size_t(k)]));
        }
    } else {
        // Starting left at w lets the first row with a pixel win the min() below.
        left = w;
        for (int y = 0; y < h; ++y) {
            const uchar *line = mask.constScanLine(y);
            int first = -1, last = -1;
            for (int x = 0; x < w; ++x) {
                if (line[x]) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
            }
            if (first >= 0) {
                if (top < 0)
                    top = y;
                bottom = y;
                left = std::min(left, first);
                right = std::max(right, last);
            }
        }
    }
    // Without any set pixel, rect becomes the null rectangle, and QImage::copy takes a null
    // rectangle to mean the whole image. An empty mask therefore comes back at full size.
    if (top < 0)
        rect = QRect(QPoint(0, 0), QPoint(-1, -1));
    else
        rect = QRect(QPoint(left, top), QPoint(right, bottom));
    return mask.copy(rect);
}

// ORs a w x h block of src at (sx, sy) into dst at (dx, dy), so bits already set in dst stay set.
// With skip, pixels whose colour index is flagged in image are left out; image is addressed with
// src coordinates. A skip request without an image does nothing.
void orMaskRect(QImage &dst, int dx, int dy, const QImage &src, int sx, int sy, int w, int h, bool skip,
                const KanvoxImage *image, const uint8_t *flags)
{
    if (skip && !image)
        return;
    if (dst.isNull() || src.isNull() || dst.depth() != 1 || src.depth() != 1)
        return;
    // A negative size stands for the full source size. This has to be settled before clipping,
    // which can itself make w or h negative.
    if (w < 0)
        w = src.width();
    if (h < 0)
        h = src.height();
    // Clipping one side shifts the other by the same amount to keep the pixels aligned. With sx =
    // -3, dx = 0 and w = 10, the block becomes sx = 0, dx = 3 and w = 7. The far edges are limited
    // afterwards, once the origins are final.
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min(w, src.width() - sx);
    h = std::min(h, src.height() - sy);
    w = std::min(w, dst.width() - dx);
    h = std::min(h, dst.height() - dy);
    if (w <= 0 || h <= 0)
        return;
    const KanvoxImageData *d = image ? image->data() : nullptr;
    // Flags are indexed by palette entry, so they apply to CMAP images only. For other types skip
    // has no effect, and the block is copied in full.
    bool useFlags = skip && flags && d && !image->isNull() && d->type == CMAP;
    for (int i = 0; i < h; ++i) {
        const uchar *s = src.constScanLine(sy + i);
        uchar *t = dst.scanLine(dy + i);
        const int iy = sy + i;
        for (int j = 0; j < w; ++j) {
            int x = sx + j;
            if (!((s[x >> 3] >> (x & 7)) & 1))
                continue;
            // The bounds are tested before the lookup, so source pixels outside the image are
            // copied, not skipped.
            if (useFlags && iy < d->height && x < d->width && flags[d->scanLine(iy)[x]])
                continue;
            int tx = dx + j;
            t[tx >> 3] |= uchar(1u << (tx & 7));
        }
    }
}

// Combines b into a inside rect, clipped to the image. Pixels away from rect keep their value even
// when intersecting. Nothing happens if the sizes or formats differ or the clipped area is empty.
static void combineMasks(QImage &a, const QImage &b, const QRect &rect, bool unite)
{
    if (a.isNull() || b.isNull() || a.width() != b.width() || a.height() != b.height() || a.format() != b.format())
        return;
    const int w = a.width(), h = a.height();
    int y0 = std::max(rect.top(), 0), y1 = std::min(rect.bottom(), h - 1);
    int x0 = std::max(rect.left(), 0), x1 = std::min(rect.right(), w - 1);
    if (y0 > y1 || x0 > x1)
        return;
    QImage::Format f = a.format();
    if (f == QImage::Format_Mono || f == QImage::Format_MonoLSB) {
        // Bitwise operators do not depend on bit order, so both mono formats share this branch. It
        // works on whole bytes: a range of columns 3 to 10 combines bytes 0 and 1, which hold
        // columns 0 to 15.
        int b0 = x0 / 8, b1 = x1 / 8;
        for (int y = y0; y <= y1; ++y) {
            uchar *p = a.scanLine(y);
            const uchar *q = b.constScanLine(y);
            for (int k = b0; k <= b1; ++k)
                p[k] = unite ? uchar(p[k] | q[k]) : uchar(p[k] & q[k]);
        }
    } else if (f == QImage::Format_Alpha8) {
        for (int y = y0; y <= y1; ++y) {
            uchar *p = a.scanLine(y);
            const uchar *q = b.constScanLine(y);
            // Union keeps the larger coverage, and intersection multiplies with 255 as one: 128
            // and 128 give 16384 / 255 = 64. The int cast spells out that the product is formed in
            // int, beyond the range of uchar.
            for (int k = x0; k <= x1; ++k)
                p[k] = unite ? std::max(p[k], q[k]) : uchar(int(p[k]) * q[k] / 255);
        }
    }
}

void unionMaskRect(QImage &a, const QImage &b, const QRect &rect)
{
    combineMasks(a, b, rect, true);
}

void intersectMaskRect(QImage &a, const QImage &b, const QRect &rect)
{
    combineMasks(a, b, rect, false);
}

static inline void setMaskBit(uchar *line, int x)
{
    line[x >> 3] |= uchar(1u << (x & 7));
}

// The comparison covers all four channels, alpha included. TRUE_COL pixels count as opaque, so a
// colour whose alpha is not 255 differs from each of them. An image type outside the three handled
// leaves the mask clear.
QImage maskOfPixelsNotColor(const KanvoxImage &image, QRgb colour)
{
    const KanvoxImageData *d = image.data();
    if (!d || image.isNull())
        return QImage();
    QImage mask = newMonoMask(d->width, d->height);
    if (mask.isNull())
        return mask;
    mask.fill(0);
    for (int y = 0; y < d->height; ++y) {
        const uint8_t *p = d->scanLine(y);
        uchar *m = mask.scanLine(y);
        for (int x = 0; x < d->width; ++x) {
            QRgb c;
            if (d->type == RGBA)
                c = (QRgb(p[4 * x + 3]) << 24) | (QRgb(p[4 * x]) << 16) | (QRgb(p[4 * x + 1]) << 8) | p[4 * x + 2];
            else if (d->type == TRUE_COL)
                c = 0xFF000000u | (QRgb(p[3 * x]) << 16) | (QRgb(p[3 * x + 1]) << 8) | p[3 * x + 2];
            else if (d->type == CMAP)
                c = d->colorTable[p[x]];
            else
                break;
            if (c != colour)
                setMaskBit(m, x);
        }
    }
    return mask;
}

// The threshold is inclusive: 0 selects all pixels, and 256 selects none since alpha ends at 255.
// Input in another format yields a clear mask of the same size.
QImage create1BitMaskFromAlpha(const QImage &alpha, int threshold)
{
    QImage mask = newMonoMask(alpha.width(), alpha.height());
    if (mask.isNull())
        return mask;
    mask.fill(0);
    if (alpha.format() != QImage::Format_Alpha8) {
        qDebug("create1BitMaskFromAlpha: unsupported format");
        return mask;
    }
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar *a = alpha.constScanLine(y);
        uchar *m = mask.scanLine(y);
        for (int x = 0; x < alpha.width(); ++x)
            if (a[x] >= threshold)
                setMaskBit(m, x);
    }
    return mask;
}

QImage alphaMaskOfImage(const KanvoxImage &image)
{
    const KanvoxImageData *d = image.data();
    int w = d ? d->width : 0, h = d ? d->height : 0;
    QImage mask = newMonoMask(w, h);
    if (mask.isNull())
        return mask;
    // Images without an alpha channel count as fully opaque, so their mask is all ones. Missing
    // data gives a 1 x 1 mask with its pixel set.
    if (!d || image.isNull() || d->type != RGBA) {
        mask.fill(1);
        return mask;
    }
    mask.fill(0);
    for (int y = 0; y < h; ++y) {
        const uint8_t *p = d->scanLine(y);
        uchar *m = mask.scanLine(y);
        for (int x = 0; x < w; ++x)
            if (p[4 * x + 3])
                setMaskBit(m, x);
    }
    return mask;
}

// Flips whole bytes, so padding bits after the last column are inverted too. Code that reads the
// result by word or byte has to disregard them, as maskBoundingRect does with its tail mask.
QImage invertedMonoMask(const QImage &mask)
{
    QImage inv = newMonoMask(mask.width(), mask.height());
    if (inv.isNull() || mask.isNull() || inv.sizeInBytes() != mask.sizeInBytes())
        return inv;
    const uchar *s = mask.constBits();
    uchar *t = inv.bits();
    for (qsizetype i = 0; i < mask.sizeInBytes(); ++i)
        t[i] = uchar(~s[i]);
    return inv;
}

// Maps each set mask pixel through colPos and rowPos, which translate source columns and rows to
// output positions. Mask column 0 corresponds to colPos[firstCol]. On entry width and height only
// matter if zero, which ends the call; after that they return the result size, with outX and outY
// as its origin.
QImage scaleMaskByPositionTables(int firstCol, int firstRow, const QImage &mask, const QRect &area,
                                 const int *colPos, const int *rowPos, int &outX, int &outY, int &width,
                                 int &height)
{
    if (width == 0 || height == 0)
        return QImage();
    if (!colPos || !rowPos) {
        qDebug("NULL pointer KanvoxDraw::drawToImage: srcZoom");
        return QImage();
    }
    int lastCol = std::min(area.width(), firstCol + mask.width()) - 1;
    int lastRow = std::min(area.height(), firstRow + mask.height()) - 1;
    if (mask.isNull() || mask.depth() != 1 || firstCol < 0 || firstRow < 0 || lastCol < firstCol ||
        lastRow < firstRow) {
        width = 0;
        height = 0;
        return QImage();
    }
    outX = colPos[firstCol];
    outY = rowPos[firstRow];
    // The position of the last column serves as an exclusive end. With firstCol = 0, four columns
    // and colPos {10, 10, 11, 12}, width is 2: columns 0 and 1 merge into output column 0, column
    // 2 goes to 1, and column 3 falls outside.
    width = colPos[lastCol] - outX;
    height = rowPos[lastRow] - outY;
    if (width <= 0 || height <= 0)
        return QImage();
    QImage result = newMonoMask(width, height);
    if (result.isNull())
        return result;
    result.fill(0);
    const bool lsb = mask.format() == QImage::Format_MonoLSB;
    const int rowBytes = (width + 7) / 8;
    std::vector<uchar> buf(size_t(rowBytes), 0);
    int current = -1;
    // Several source rows can land on one output row when shrinking, so their bits gather in buf
    // and are written once the output row changes. Output rows that no source row reaches stay
    // clear.
    auto flush = [&]() {
        if (current >= 0 && current < height)
            std::memcpy(result.scanLine(current), buf.data(), size_t(rowBytes));
        std::fill(buf.begin(), buf.end(), 0);
    };
    for (int r = 0; firstRow + r <= lastRow; ++r) {
        int sr = rowPos[firstRow + r] - outY;
        // Stopping here relies on rowPos not decreasing, as later rows could otherwise still fall
        // inside.
        if (sr >= height)
            break;
        if (current != -1 && sr != current)
            flush();
        current = sr;
        const uchar *line = mask.constScanLine(r);
        for (int j = 0; firstCol + j <= lastCol; ++j) {
            int bit = lsb ? (line[j >> 3] >> (j & 7)) & 1 : (line[j >> 3] >> (7 - (j & 7))) & 1;
            if (!bit)
                continue;
            int p = colPos[firstCol + j] - outX;
            if (p >= 0 && p < width)
                buf[size_t(p >> 3)] |= uchar(1u << (p & 7));
        }
    }
    // The loop writes a row only when the next one begins, so the last gathered row is still
    // pending.
    flush();
    return result;
}

// Enlarges one side, never crops, and centres the image. A 100 x 100 image becomes 150 x 100 for
// ratio 1.5, with 25 columns added on each side, and 100 x 200 for ratio 0.5.
QImage padToAspect(const QImage &img, double ratio, uint fill)
{
    const int w = img.width(), h = img.height();
    // Written as a negation so that NaN is rejected along with zero and negative ratios.
    if (h == 0 || !(ratio > 0))
        return img;
    int nw = w, nh = h;
    if (ratio > double(w) / h)
        nw = int(std::lround(h * ratio));
    else
        nh = int(std::lround(w / ratio));
    if (nw == w && nh == h)
        return img;
    QImage out = newQImage(nw, nh, img.format());
    if (out.isNull())
        return out;
    if (img.format() != QImage::Format_MonoLSB && img.colorCount() > 0)
        out.setColorTable(img.colorTable());
    out.fill(fill);
    QPainter p(&out);
    p.drawImage((nw - w) / 2, (nh - h) / 2, img);
    p.end();
    return out;
}

QImage padToAspectArgb(const QImage &img, double ratio)
{
    // In ARGB32 the fill value 0 is fully transparent, so the added border is invisible.
    return padToAspect(img.convertToFormat(QImage::Format_ARGB32), ratio, 0);
}

static void printHeader(std::ostream &os, const QImage &img, const char *title)
{
    os << title << "\n";
    os << "  width = " << img.width() << ", height = " << img.height() << ", depth = " << img.depth()
       << ", bpl = " << img.bytesPerLine() << "\n";
    os << "  data:\n";
}

std::ostream &printQImage(std::ostream &os, const QImage &img)
{
    printHeader(os, img, "QImage{");
    for (int y = 0; y < img.height(); ++y) {
        os << "  ";
        for (int x = 0; x < img.width(); ++x) {
            if (img.depth() == 1) {
                os << img.pixelIndex(x, y);
            } else if (img.depth() <= 8) {
                // With a colour table the palette index is printed, otherwise the stored byte.
                int v = img.colorCount() > 0 ? img.pixelIndex(x, y) : img.constScanLine(y)[x];
                os << std::setw(3) << std::setfill(' ') << v << " ";
            } else {
                // Hex mode and the fill character persist in a stream, so both are reset after
                // each pixel to keep later output decimal and space padded.
                os << std::hex << std::setw(8) << std::setfill('0') << img.pixel(x, y) << std::dec
                   << std::setfill(' ') << " ";
            }
        }
        os << "\n";
    }
    os << "}\n";
    return os;
}

// Reads the scan lines directly, in contrast to printQImage, which goes through pixelIndex.
// One-bit rows are decoded LSB first.
std::ostream &printQImageRawData(std::ostream &os, const QImage &img)
{
    printHeader(os, img, "QImage from raw Data{");
    for (int y = 0; y < img.height(); ++y) {
        const uchar *line = img.constScanLine(y);
        os << "  ";
        for (int x = 0; x < img.width(); ++x) {
            if (img.depth() == 1)
                os << ((line[x >> 3] >> (x & 7)) & 1);
            else if (img.depth() == 8)
                os << std::setw(3) << std::setfill(' ') << int(line[x]) << " ";
            else
                os << "depth " << img.depth() << " Not supported";
        }
        os << "\n";
    }
    os << "}\n";
    return os;
}

// Both words must occur somewhere in the path, in any order and in lower case.
bool isBrushFilePath(const QString &path)
{
    QByteArray b = path.toLocal8Bit();
    return b.contains("brush") && b.contains("kanvox");
}

QString directoryOfPath(const QString &path)
{
    // The search uses the platform's native separator. "/a/b.png" gives "/a" where that is a
    // slash, while a file directly under the root has i = 0 and gives an empty string, like a path
    // with no separator.
    int i = path.lastIndexOf(QDir::separator());
    if (i <= 0)
        return QString();
    return path.left(i);
}

// Tests whether each value of a occurs in b, ignoring order and repeats. An empty a is contained
// in anything, even a null b, so that check comes first. The cost grows with na * nb, which suits
// short arrays.
bool allValuesContained(const int *a, int na, const int *b, int nb)
{
    if (na <= 0)
        return true;
    if (nb <= 0 || !a || !b)
        return false;
    for (int i = 0; i < na; ++i) {
        if (std::find(b, b + nb, a[i]) == b + nb)
            return false;
    }
    return true;
}

QImage KanvoxImage::alphaMask() const
{
    return alphaMaskOfImage(*this);
}

// Turns each horizontal run of set pixels into a rectangle one pixel high, shifted by (dx, dy).
QRegion regionOfMask(const QImage &mask, int dx, int dy)
{
    std::vector<QRect> rects;
    const int w = mask.width(), h = mask.height();
    const bool lsb = mask.format() == QImage::Format_MonoLSB;
    for (int y = 0; y < h; ++y) {
        const uchar *row = mask.constScanLine(y);
        auto set = [&](int x) { return ((row[x >> 3] >> (lsb ? x & 7 : 7 - (x & 7))) & 1) != 0; };
        int x = 0;
        while (x < w) {
            // A zero byte is skipped whole: x = 10 moves to 16. This may step past w, which simply
            // ends the row.
            if (!row[x >> 3]) {
                x = (x | 7) + 1;
                continue;
            }
            if (!set(x)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < w && set(x))
                ++x;
            rects.emplace_back(dx + start, dy + y, x - start, 1);
        }
    }
    QRegion region;
    // QRegion::setRects needs rectangles sorted by row and then column that neither overlap nor
    // touch sideways. The scan order and the maximal runs provide exactly that, so a change to the
    // loop must preserve both.
    if (!rects.empty())
        region.setRects(rects.data(), int(rects.size()));
    return region;
}
