// Insertion and removal of pixel rows and columns, and the bands copied out.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "image/KanvoxImage.h"
#include "image/PixelAccess.h"
#include "image/RowBands.h"
#include "image/RowsColumns.h"

namespace {

// Bytes of one pixel for the column operations; 0 for other types.
int columnBytes(uint8_t type)
{
    switch (type) {
    case CMAP: return 1;
    case TRUE_COL: return 3;
    case RGBA: return 4;
    default: return 0;
    }
}

// One pixel of fill in memory order.
void fillPixel(uint8_t type, uint8_t fillIndex, uint32_t fillColor, uint8_t* px)
{
    switch (type) {
    case TRUE_COL:
        px[0] = uint8_t(fillColor >> 16);
        px[1] = uint8_t(fillColor >> 8);
        px[2] = uint8_t(fillColor);
        break;
    case RGBA:
        px[0] = uint8_t(fillColor >> 16);
        px[1] = uint8_t(fillColor >> 8);
        px[2] = uint8_t(fillColor);
        px[3] = uint8_t(fillColor >> 24);
        break;
    default: px[0] = fillIndex; break;
    }
}

// Rows removed from a band of count at position in n: at least one stays.
int64_t removedCount(int64_t count, int64_t position, int64_t n)
{
    if (position + count < n)
        return count;
    return position >= 1 ? n - position : n - 1;
}

// The new record of a cut of image, with the fields createLike gives it:
// in donor's buffer where that can be taken (the cut writes every byte, so
// what the buffer held does not show), else in a new one. False without
// memory.
bool makeCutResult(KanvoxImage& result, const KanvoxImage& image, int width, int height, KanvoxImage* donor)
{
    if (donor)
        result = pixelaccess::resultInBufferOf(*donor, image, width, height, image.depth());
    if (result.isNull())
        return result.createLike(width, height, image.depth(), image);
    KanvoxImageData* r = result.data();
    r->name = image.name();
    r->xResolution = image.xResolution();
    r->yResolution = image.yResolution();
    r->xMultiplier = image.xMultiplier();
    r->yMultiplier = image.yMultiplier();
    return true;
}

}  // namespace

void KanvoxImage::insertRemoveRows(KanvoxImage& image, int count, int position, uint8_t fillIndex,
                                   uint32_t fillColor, bool insert, bool useData, const uint8_t* data,
                                   KanvoxImage* donor)
{
    KanvoxImageData* d = image.d;
    if (!d || image.isNull() || count < 1 || position < 0 || position > d->height || (useData && !data))
        return;
    const uint8_t type = d->type;
    if (type != CMAP && type != TRUE_COL && type != RGBA && type != BILEVEL)
        return;
    const int64_t H = d->height;
    const int64_t removed = insert ? 0 : removedCount(count, position, H);
    const int64_t newHeight = insert ? H + count : H - removed;
    if (newHeight > INT_MAX)
        return;
    const int64_t bpl = d->bytesPerLine;
    const int pb = type == TRUE_COL || type == RGBA ? columnBytes(type) : 0;
    // An inserted band not copied from data is filled as one run of bytes
    // from its start: whole pixels one after another across the rows' ends,
    // and its last bytes, where no whole pixel fits, left as they are (as a
    // new buffer has them: such a cut takes no donor).
    const int64_t bandBytes = insert ? int64_t(count) * bpl : 0;
    const int64_t filled = pb ? bandBytes / pb * pb : bandBytes;
    KanvoxImage result(d->owner);
    if (!makeCutResult(result, image, d->width, int(newHeight), useData || filled == bandBytes ? donor : nullptr))
        return;
    if (type == CMAP)
        image.copyAttributesTo(result);
    uint8_t* const out = result.bits();
    const uint8_t* const in = d->pixels;
    uint8_t px[4] = {};
    if (pb)
        fillPixel(type, fillIndex, fillColor, px);
    auto fillBand = [&](int64_t from, int64_t to) {
        uint8_t* band = out + position * bpl;
        if (useData) {
            std::memcpy(band + from, data + from, size_t(to - from));
            return;
        }
        to = std::min(to, filled);
        if (from >= to)
            return;
        if (type == BILEVEL)
            std::memset(band + from, (fillIndex & 1) ? 0xFF : 0, size_t(to - from));
        else if (type == CMAP)
            std::memset(band + from, fillIndex, size_t(to - from));
        else
            for (int64_t o = from, k = from % pb; o < to; ++o) {
                band[o] = px[k];
                if (++k == pb)
                    k = 0;
            }
    };
    // Row y of the result comes from row y of the picture before the band,
    // from the band, and from the row count (inserted) or removed rows
    // further on after it.
    const int64_t bandEnd = position + (insert ? count : 0);
    const int64_t shift = insert ? -int64_t(count) : removed;
    rowbands::forEachBand(int(newHeight), int64_t(d->width) * newHeight, [&](int first, int end) {
        const int64_t y0 = first, y1 = end;
        if (y0 < position)
            std::memcpy(out + y0 * bpl, in + y0 * bpl, size_t((std::min<int64_t>(y1, position) - y0) * bpl));
        if (y0 < bandEnd && y1 > position)
            fillBand((std::max<int64_t>(y0, position) - position) * bpl, (std::min(y1, bandEnd) - position) * bpl);
        if (y1 > bandEnd) {
            const int64_t from = std::max(y0, bandEnd);
            std::memcpy(out + from * bpl, in + (from + shift) * bpl, size_t((y1 - from) * bpl));
        }
    });
    image = result;
}

void KanvoxImage::insertRemoveColumns(KanvoxImage& image, int count, int position, uint8_t fillIndex,
                                      uint32_t fillColor, bool insert, bool useData, const uint8_t* data,
                                      KanvoxImage* donor)
{
    KanvoxImageData* d = image.d;
    if (!d || image.isNull() || count < 1 || position < 0 || position > d->width || (useData && !data))
        return;
    const int pb = columnBytes(d->type);
    if (!pb)
        return;
    const int64_t Wd = d->width;
    const int64_t removed = insert ? 0 : removedCount(count, position, Wd);
    const int64_t newWidth = insert ? Wd + count : Wd - removed;
    if (newWidth > INT_MAX)
        return;
    KanvoxImage result(d->owner);
    if (!makeCutResult(result, image, int(newWidth), d->height, donor))
        return;
    if (d->type == CMAP)
        image.copyAttributesTo(result);
    uint8_t px[4];
    fillPixel(d->type, fillIndex, fillColor, px);
    const int64_t band = int64_t(count) * pb;
    rowbands::forEachBand(d->height, newWidth * d->height, [&](int first, int end) {
        for (int64_t y = first; y < end; ++y) {
            const uint8_t* src = d->scanLine(int(y));
            uint8_t* dst = result.scanLine(int(y));
            std::memcpy(dst, src, size_t(position * pb));
            dst += position * pb;
            if (insert) {
                if (useData)
                    std::memcpy(dst, data + y * band, size_t(band));
                else
                    for (int64_t i = 0; i < count; ++i)
                        std::memcpy(dst + i * pb, px, size_t(pb));
                std::memcpy(dst + band, src + position * pb, size_t((Wd - position) * pb));
            } else {
                std::memcpy(dst, src + (position + removed) * pb, size_t((Wd - position - removed) * pb));
            }
        }
    });
    image = result;
}

uint8_t* extractRows(const KanvoxImage* image, int y, int count, int64_t* sizeOut)
{
    if (!image || image->isNull() || y < 0 || count < 0 || int64_t(y) + count > image->height())
        return nullptr;
    const int64_t n = int64_t(count) * image->bytesPerLine();
    uint8_t* out = new (std::nothrow) uint8_t[size_t(n > 0 ? n : 1)];
    if (!out)
        return nullptr;
    if (n > 0)
        std::memcpy(out, image->scanLine(y), size_t(n));
    if (sizeOut)
        *sizeOut = n;
    return out;
}

uint8_t* extractColumns(const KanvoxImage* image, int x, int count, int64_t* sizeOut)
{
    if (!image || image->isNull() || x < 0 || count < 0 || int64_t(x) + count > image->width())
        return nullptr;
    const int pb = columnBytes(image->type());
    if (!pb)
        return nullptr;
    const int64_t band = int64_t(count) * pb;
    const int64_t n = band * image->height();
    uint8_t* out = new (std::nothrow) uint8_t[size_t(n > 0 ? n : 1)];
    if (!out)
        return nullptr;
    for (int y = 0; y < image->height(); ++y)
        std::memcpy(out + y * band, image->scanLine(y) + int64_t(x) * pb, size_t(band));
    if (sizeOut)
        *sizeOut = n;
    return out;
}
