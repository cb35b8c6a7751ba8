#include "image/PixelAccess.h"

#include "image/MaskUtils.h"

namespace pixelaccess {

namespace {

// The buffer of donor's record, taken from it, when it holds exactly n bytes
// and nothing else shares the record; null otherwise.
uint8_t* takeBuffer(KanvoxImage& donor, const KanvoxImage& src, int64_t n)
{
    KanvoxImageData* d = donor.data();
    if (donor.isNull() || !d->pixels || d == src.data() || d->refCount != 1 || n <= 0 || d->byteCount() != n)
        return nullptr;
    uint8_t* pixels = d->pixels;
    d->pixels = nullptr;
    d->nullFlag = true;
    return pixels;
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
            KanvoxImage result(src.owner());
            KanvoxImageData* r = result.data();
            r->type = src.type();
            r->width = width;
            r->height = height;
            r->bytesPerLine = int32_t(bpl);
            r->rowsAllocated = height;
            r->pixels = pixels;
            r->nullFlag = false;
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

KanvoxImage newResultLike(const KanvoxImage& src, int width, int height)
{
    KanvoxImage result = newUnclearedResultLike(src, width, height);
    if (!result.isNull())
        std::memset(result.bits(), 0, size_t(result.data()->byteCount()));
    return result;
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
