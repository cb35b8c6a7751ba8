// Colours read from a clone source: the tiled source under its cursor and
// the transformed source mapped through its transform, with supersampling.
#include "engine/DrawToImageState.h"

#include <QPointF>

#include <algorithm>
#include <cmath>

namespace {

uint64_t colourWithOpacity(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint8_t opacity)
{
    return uint64_t(r) | uint64_t(g) << 8 | uint64_t(b) << 16 | uint64_t(a) << 24 | uint64_t(opacity) << 32;
}

// fmod(v, d) for a whole d >= 1, without its long division: v less a
// multiple of d from the truncated quotient, put right by one d where the
// quotient's rounding was off. Below 2^52 the product is a whole number
// below 2^53 and the differences are multiples of v's unit that fit,
// so every step is exact, as fmod is.
double remainderOf(double v, double d)
{
    if (std::fabs(v) < d)
        return v;
    if (!(std::fabs(v) < 0x1p52))
        return std::fmod(v, d);
    const double q = double(int64_t(v / d));
    double r = v - q * d;
    if (v >= 0) {
        if (r < 0)
            r += d;
        else if (r >= d)
            r -= d;
    } else {
        if (r > 0)
            r -= d;
        else if (r <= -d)
            r += d;
    }
    return r;
}

// The source repeats in both directions; halves go up. Every sample of a
// transformed source comes here twice: g + 0.5 for g in [0, size) rounds to
// at most size, so no division is needed after the remainder either.
int wrapToSource(double v, int size)
{
    if (!std::isfinite(v))
        return 0;
    double g = remainderOf(v, double(size));
    if (g < 0) {
        g += size;
        if (g >= size)
            g = 0;
    }
    const int64_t r = int64_t(g + 0.5);
    return int(r >= size ? r - size : r);
}

int supersamplingOf(const DrawToImageStateBase &s)
{
    return std::min(8, std::max(1, int(s.sourceSupersampling)));
}

} // namespace

int DrawToImageStateBase::sourceIndexAtCursor() const
{
    if (sourceMask && sourceMaskByte && !(*sourceMaskByte & sourceMaskBit))
        return 0x100;
    return int(sourceIndexTable[*sourcePixel] & 0xFF);
}

bool DrawToImageStateBase::transformedSourcePixel(double ox, double oy, const uint8_t *&pixel) const
{
    if (!sourcePixels)
        return false;
    const QPointF p = sourceTransform.map(QPointF(double(gdx) + ox, double(gdy) + oy));
    const int col = wrapToSource(p.x(), sourceWidth);
    const int row = wrapToSource(p.y(), sourceHeight);
    if (sourceMask && !(sourceMask[int64_t(row) * sourceMaskBytesPerLine + col / 8] & (1u << (col % 8))))
        return false;
    pixel = sourcePixels + int64_t(row) * sourceBytesPerLine + int64_t(col) * sourceBytesPerPixel;
    return true;
}

int DrawToImageStateBase::transformedSourceIndex() const
{
    const uint8_t *px = nullptr;
    if (!sourceAntialiasing)
        return transformedSourcePixel(0, 0, px) ? int(sourceIndexTable[*px] & 0xFF) : 0x100;
    const int n = supersamplingOf(*this);
    // The index most samples give, the lowest of those tied: the votes are
    // kept only for the (at most 64) indices the samples give.
    int votes[256];
    uint64_t given[4] = {};
    uint8_t indices[64];
    int distinct = 0, hidden = 0;
    for (int i = 0; i < n; ++i) {
        const double ox = double(i) / n + 0.5 / n - 0.5;
        for (int j = 0; j < n; ++j) {
            const double oy = double(j) / n + 0.5 / n - 0.5;
            if (transformedSourcePixel(ox, oy, px)) {
                const int v = int(sourceIndexTable[*px] & 0xFF);
                uint64_t &word = given[v >> 6];
                const uint64_t bit = uint64_t(1) << (v & 63);
                if (!(word & bit)) {
                    word |= bit;
                    votes[v] = 0;
                    indices[distinct++] = uint8_t(v);
                }
                ++votes[v];
            } else {
                ++hidden;
            }
        }
    }
    // more than half hidden; otherwise some sample gave an index
    if (hidden > n * n / 2)
        return 0x100;
    int best = indices[0];
    for (int k = 1; k < distinct; ++k) {
        const int v = indices[k];
        if (votes[v] > votes[best] || (votes[v] == votes[best] && v < best))
            best = v;
    }
    return best;
}

uint64_t DrawToImageStateBase::sourcePixelColor(const uint8_t *px) const
{
    switch (sourceBytesPerPixel) {
    case 1: {
        const QRgb c = px[0] < sourcePalette.size() ? sourcePalette[px[0]] : qRgb(px[0], px[0], px[0]);
        return colourWithOpacity(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)), 255, 255);
    }
    case 3:
        return colourWithOpacity(px[0], px[1], px[2], 255, 255);
    case 4:
        return colourWithOpacity(px[0], px[1], px[2], 255, px[3]);
    default:
        return colourWithOpacity(col.red, col.green, col.blue, col.alpha, col.opacity);
    }
}

uint64_t DrawToImageStateBase::tiledSourceColor() const
{
    if (sourceMask && sourceMaskByte && !(*sourceMaskByte & sourceMaskBit))
        return 0;
    return sourcePixelColor(sourcePixel);
}

uint64_t DrawToImageStateBase::transformedSourceSample(double ox, double oy) const
{
    const uint8_t *px = nullptr;
    return transformedSourcePixel(ox, oy, px) ? sourcePixelColor(px) : 0;
}

uint64_t DrawToImageStateBase::transformedSourceColor() const
{
    if (!sourceAntialiasing)
        return transformedSourceSample(0, 0);
    const int n = supersamplingOf(*this);
    const uint64_t nn = uint64_t(n) * n;
    uint64_t sum[5] = {};
    for (int i = 0; i < n; ++i) {
        const double ox = double(i) / n + 0.5 / n - 0.5;
        for (int j = 0; j < n; ++j) {
            const double oy = double(j) / n + 0.5 / n - 0.5;
            const uint64_t c = transformedSourceSample(ox, oy);
            for (int k = 0; k < 5; ++k)
                sum[k] += (c >> (8 * k)) & 0xFF;
        }
    }
    uint64_t out = 0;
    for (int k = 0; k < 5; ++k)
        out |= ((sum[k] + nn / 2) / nn) << (8 * k);
    return out;
}

void DrawToImageStateBase::setRow(int y)
{
    rowY = y;
    const int64_t iy = int64_t(y) + rowOffset;
    targetRowStart = imageBase + iy * bytesPerLine;
    backgroundRowStart = backgroundBase + iy * bytesPerLine;
    maskRowStart = hasMask ? maskBase + iy * maskBytesPerLine : nullptr;
}

void DrawToImageStateBase::placeMaskCursor(int x)
{
    if (!hasMask || !maskRowStart)
        return;
    const int64_t c = std::max<int64_t>(0, int64_t(x) + columnOffset);
    maskByte = maskRowStart + c / 8;
    maskBit = uint8_t(1u << (c % 8));
}

void DrawToImageStateBase::maskCursorSkip(int64_t k)
{
    if (!hasMask || k <= 0)
        return;
    maskByte += k / 8;
    unsigned bit = unsigned(maskBit) << (k % 8);
    if (bit > 0x80) {
        ++maskByte;
        bit >>= 8;
    }
    maskBit = uint8_t(bit);
}

void DrawToImageStateBase::clipToImage()
{
    clipXStart = std::max<int64_t>(clipXStart, -int64_t(columnOffset));
    clipXEnd = int32_t(std::min<int64_t>(clipXEnd, int64_t(imageWidth) - columnOffset));
    clipYStart = std::max<int64_t>(clipYStart, -int64_t(rowOffset));
    clipYEnd = int32_t(std::min<int64_t>(clipYEnd, int64_t(imageHeight) - rowOffset));
    if (!imageBase || !backgroundBase) {
        clipXEnd = clipXStart;
        clipYEnd = clipYStart;
    }
    clipXEnd = std::max(clipXEnd, clipXStart);
    clipYEnd = std::max(clipYEnd, clipYStart);
    clipWidth = clipXEnd - clipXStart;
    clipHeight = clipYEnd - clipYStart;
    // A mask must cover every image row it is addressed for.
    if (hasMask && (maskBytesPerLine * 8 < imageWidth ||
                    (maskEnd && maskEnd - maskBase < maskBytesPerLine * int64_t(imageHeight)))) {
        hasMask = false;
        maskMode = 0;
    }
}
