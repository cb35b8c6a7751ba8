/*
 * Builds 1-bit selection masks from indexed images, cuts such masks to a rectangle, and maps a
 * changed image back to the colours of its source. A selection is first marked at full image size
 * while its bounds grow, and cutMonoMask() then trims it to them. Mask bits are
 * least-significant-first, so pixel x is bit x & 7 of byte x >> 3.
 */
#include "image/SelectByColor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "image/MaskUtils.h"
#include "image/PixelAccess.h"

using namespace pixelaccess;

QImage selectByColorMask(const KanvoxImage& image, uint8_t index, const uint8_t* flags, AxisParallelRect& rect)
{
    if (image.isNull() || image.type() != CMAP)
        return QImage();
    const int w = image.width(), h = image.height();
    QImage full = clearedMonoMask(w, h);
    int xmin = INT_MAX, ymin = INT_MAX, xmax = 0, ymax = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = image.scanLine(y);
        uint8_t* bits = full.scanLine(y);
        for (int x = 0; x < w; ++x) {
            if (flags ? !flags[row[x]] : row[x] != index)
                continue;
            bits[x >> 3] |= uint8_t(1u << (x & 7));
            xmin = std::min(xmin, x);
            ymin = std::min(ymin, y);
            xmax = std::max(xmax, x);
            ymax = std::max(ymax, y);
        }
    }
    // Without a hit xmin is still INT_MAX and xmax still 0, so xmin > xmax marks an empty
    // selection; a single hit at x = 0 gives 0 and 0 and passes.
    if (xmin > xmax) {
        rect = AxisParallelRect();
        return clearedMonoMask(1, 1);
    }
    rect.set(xmin, ymin, xmax, ymax);
    return cutMonoMask(full, QRect(QPoint(xmin, ymin), QPoint(xmax, ymax)));
}

QImage cutMonoMask(const QImage& mask, const QRect& r)
{
    if (mask.isNull() || mask.format() != QImage::Format_MonoLSB)
        return QImage();
    const QRect c = r & mask.rect();
    if (c.isEmpty())
        return QImage();
    QImage cut = newMonoMask(c.width(), c.height());
    if (cut.isNull())
        return cut;
    const int w = c.width(), shift = c.left() & 7;
    const int first = c.left() >> 3, last = c.right() >> 3; // the source bytes of a row
    const int bytes = (w + 7) >> 3;
    // Clears the bits past the width in a row's last byte: w = 10 gives bytes = 2 and tail = 0xFF
    // >> 6 = 0x03, while w = 8 gives a shift of 0 and keeps all eight bits.
    const uint8_t tail = uint8_t(0xFF >> ((8 - (w & 7)) & 7));
    const size_t padding = size_t(cut.bytesPerLine() - bytes);
    for (int y = 0; y < c.height(); ++y) {
        const uint8_t* s = mask.constScanLine(c.top() + y) + first;
        uint8_t* d = cut.scanLine(y);
        if (shift == 0) {
            std::memcpy(d, s, size_t(bytes));
        } else {
            // byte k takes the high bits of source byte k and the low bits
            // of the next, where the next still holds bits of r
            for (int k = 0; k < bytes; ++k) {
                const int b = first + k;
                // For left = 3 and right = 9, first is 0 and last is 1, so d[0] joins s[0] >> 3
                // with s[1] << 5. The test against last keeps the read inside the bytes r covers.
                d[k] = uint8_t(s[k] >> shift | (b + 1 <= last ? s[k + 1] << (8 - shift) : 0));
            }
        }
        d[bytes - 1] &= tail;
        std::memset(d + bytes, 0, padding);
    }
    return cut;
}

KanvoxImage reduceToUsedColors(const KanvoxImage& source, KanvoxImage& target, bool useMask, const QImage& mask)
{
    if (source.isNull() || target.isNull())
        return target;
    uint8_t used[256];
    int count = 0;
    source.usedColors(used, count, useMask, asMonoLSB(mask));
    std::vector<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        if (used[i])
            palette.push_back(source.colorTable()[i]);
    // Nothing marked (an empty mask): the whole table serves.
    if (palette.empty())
        palette.assign(source.colorTable(), source.colorTable() + std::max(1, std::min(256, source.numColors())));
    // The types are matched before mapToPalette() renumbers the pixels.
    if (target.type() != source.type())
        target.convertToType(source.type(), palette.data(), int(palette.size()), 0, false, nullptr);
    target.mapToPalette(source.colorTable(), source.numColors());
    return target;
}
