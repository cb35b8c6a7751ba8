#include "image/PixelAccess.h"

#include "image/MaskUtils.h"

namespace pixelaccess {

KanvoxImage newResultLike(const KanvoxImage& src, int width, int height)
{
    KanvoxImage result(src.owner());
    if (result.create(width, height, depthForType(src.type()))) {
        if (src.type() == GREYSCALE)
            result.data()->type = GREYSCALE;
        std::memset(result.bits(), 0, size_t(result.data()->byteCount()));
    }
    src.copyAttributesTo(result);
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
