#include "image/PixelAccess.h"

#include "core/MessageCatalog.h"
#include "image/MaskUtils.h"
#include "image/PixelRelease.h"

#include <cstdlib>

namespace pixelaccess {

namespace {

// Buffers of at least this many bytes are resized for a result of another
// size: in a mapping of their own realloc grows, shrinks or moves them
// without copying a page.
constexpr int64_t kResizedFrom = int64_t(32) << 20;

// The buffer of donor's record, taken from it, when it holds exactly n bytes
// (or, both large, is resized to n bytes) and nothing else shares the
// record; null otherwise. A resized buffer keeps its pages: no new picture
// is faulted in while the old one is unmapped. A large buffer that lies in
// the heap is shrunk where it lies but never grown: realloc would copy its
// old bytes, which the result overwrites, to a new place.
uint8_t* takeBuffer(KanvoxImage& donor, const KanvoxImage& src, int64_t n)
{
    KanvoxImageData* d = donor.data();
    if (donor.isNull() || !d->pixels || d == src.data() || d->refCount != 1 || n <= 0)
        return nullptr;
    uint8_t* pixels = d->pixels;
    if (d->byteCount() != n) {
        if (n < kResizedFrom || d->byteCount() < kResizedFrom || n > KanvoxImageData::maxPixelBytes ||
            !pixelrelease::releasingElsewhere() || (n > d->byteCount() && !pixelrelease::ownMapping(pixels)))
            return nullptr;
        pixels = static_cast<uint8_t*>(std::realloc(pixels, size_t(n)));
        if (!pixels)
            return nullptr;
    }
    d->pixels = nullptr;
    d->nullFlag = true;
    return pixels;
}

// A record of src's owner over pixels taken from a donor.
KanvoxImage recordOver(uint8_t* pixels, const KanvoxImage& src, uint8_t type, int width, int height, int64_t bpl)
{
    KanvoxImage result(src.owner());
    KanvoxImageData* r = result.data();
    r->type = type;
    r->width = width;
    r->height = height;
    r->bytesPerLine = int32_t(bpl);
    r->rowsAllocated = height;
    r->pixels = pixels;
    r->nullFlag = false;
    return result;
}

} // namespace

KanvoxImage newUnclearedResultLike(const KanvoxImage& src, int width, int height, KanvoxImage* donor)
{
    if (donor) {
        const int type = src.type() == GREYSCALE ? int(CMAP) : int(src.type());
        const int64_t bpl = KanvoxImageData::bytesPerLineFor(uint8_t(type), width);
        uint8_t* pixels = bpl > 0 && width > 0 && height > 0 ? takeBuffer(*donor, src, bpl * height) : nullptr;
        *donor = KanvoxImage();
        if (pixels) {
            KanvoxImage result = recordOver(pixels, src, src.type(), width, height, bpl);
            src.copyAttributesTo(result);
            return result;
        }
    }
    KanvoxImage result(src.owner());
    if (result.create(width, height, depthForType(src.type())) && src.type() == GREYSCALE)
        result.data()->type = GREYSCALE;
    src.copyAttributesTo(result);
    return result;
}

KanvoxImage resultInBufferOf(KanvoxImage& donor, const KanvoxImage& src, int width, int height, int depth)
{
    const bool known = depth == 1 || depth == 8 || depth == 24 || depth == 32;
    const uint8_t type = depth == 1 ? BILEVEL : depth == 8 ? CMAP : depth == 24 ? TRUE_COL : RGBA;
    const int64_t bpl = known ? KanvoxImageData::bytesPerLineFor(type, width) : -1;
    uint8_t* pixels = bpl > 0 && width > 0 && height > 0 ? takeBuffer(donor, src, bpl * height) : nullptr;
    if (!pixels)
        return KanvoxImage(src.owner());
    donor = KanvoxImage();
    KanvoxImage result = recordOver(pixels, src, type, width, height, bpl);
    KanvoxImageData* r = result.data();
    // the fields create() gives
    r->numColors = 0;
    r->name = getMessage(10);
    r->xResolution = r->yResolution = 100000;
    r->xMultiplier = r->yMultiplier = 1;
    return result;
}

namespace {

thread_local int64_t t_bytesCleared = 0;

void clearBytes(uint8_t* p, size_t n)
{
    std::memset(p, 0, n);
    t_bytesCleared += int64_t(n);
}

} // namespace

KanvoxImage newResultLike(const KanvoxImage& src, int width, int height)
{
    KanvoxImage result = newUnclearedResultLike(src, width, height);
    if (!result.isNull())
        clearBytes(result.bits(), size_t(result.data()->byteCount()));
    return result;
}

KanvoxImage newResultLikeForEveryPixel(const KanvoxImage& src, int width, int height)
{
    KanvoxImage result = newUnclearedResultLike(src, width, height);
    if (result.isNull())
        return result;
    KanvoxImageData* d = result.data();
    const int bits = result.depth();
    if (bits < 8) {
        clearBytes(d->pixels, size_t(d->byteCount()));
        return result;
    }
    const size_t used = size_t(d->width) * size_t(bits / 8), bpl = size_t(d->bytesPerLine);
    if (used < bpl)
        for (int y = 0; y < d->height; ++y)
            clearBytes(d->scanLine(y) + used, bpl - used);
    return result;
}

int64_t resultBytesClearedHere()
{
    return t_bytesCleared;
}

QImage clearedMonoMask(int width, int height)
{
    QImage mask = newMonoMask(width, height);
    if (!mask.isNull())
        std::memset(mask.bits(), 0, size_t(mask.sizeInBytes()));
    return mask;
}

QImage asMonoLSB(const QImage& mask)
{
    if (mask.isNull() || mask.format() == QImage::Format_MonoLSB)
        return mask;
    QImage m = mask.convertToFormat(QImage::Format_MonoLSB);
    m.setColorTable(QVector<QRgb>{kMonoMaskColors[0], kMonoMaskColors[1]});
    return m;
}

}  // namespace pixelaccess
