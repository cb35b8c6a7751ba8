/*
 * Fills each destination pixel from the source pixel its mapped position falls in, so no
 * destination pixel is left undefined. Image and mask are preset to their background first; the
 * loop then overwrites the positions that land inside the source, with maskBitAt() supplying the
 * saved mask's bit.
 */
#include "image/TransformResample.h"

#include "image/MaskUtils.h"

#include <cmath>
#include <cstring>

namespace {

bool maskBitAt(const QImage &m, int x, int y)
{
    if (m.isNull() || x < 0 || y < 0 || x >= m.width() || y >= m.height())
        return false;
    const uchar *line = m.constScanLine(y);
    if (m.format() == QImage::Format_MonoLSB)
        return (line[x >> 3] >> (x & 7)) & 1;
    if (m.format() == QImage::Format_Mono)
        return (line[x >> 3] >> (7 - (x & 7))) & 1;
    return m.depth() == 8 && line[x] != 0;
}

} // namespace

KanvoxImage transformResample(const KanvoxImage &source, int w, int h, const QTransform &transform, int maskMode,
                              const QImage &saveMask, QImage &mask)
{
    KanvoxImage out(source.owner());
    if (source.isNull() || w <= 0 || h <= 0 || !out.create(w, h, source.depth()))
        return out;
    source.copyAttributesTo(out);
    const uint8_t t = source.type();
    const int bpp = t == CMAP || t == GREYSCALE ? 1 : t == TRUE_COL ? 3 : t == RGBA ? 4 : 0;
    std::memset(out.bits(), bpp == 1 ? 0 : 255, size_t(out.data()->byteCount()));
    QImage m;
    if (maskMode == 1 || maskMode == 2) {
        m = newMonoMask(w, h);
        if (!m.isNull())
            m.fill(maskMode == 1 ? 1 : 0);
    }
    if (bpp > 0) {
        const int sw = source.width(), sh = source.height();
        for (int i = 0; i < h; ++i) {
            uint8_t *dst = out.scanLine(i);
            for (int j = 0; j < w; ++j) {
                const QPointF p = transform.map(QPointF(j, i));
                // A perspective transform can divide by zero, which yields infinities or NaN.
                if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                    continue;
                // Rounds down instead of casting: -0.3 becomes -1 and is rejected, where a cast
                // would give 0 and pull in the edge column. The range test runs on doubles, so a
                // huge value is rejected before the conversion to int.
                const double fx = std::floor(p.x()), fy = std::floor(p.y());
                if (fx < 0 || fy < 0 || fx >= sw || fy >= sh)
                    continue;
                const int sx = int(fx), sy = int(fy);
                std::memcpy(dst + j * bpp, source.scanLine(sy) + sx * bpp, size_t(bpp));
                if (maskMode == 2 && !m.isNull() && maskBitAt(saveMask, sx, sy))
                    m.scanLine(i)[j >> 3] |= uchar(1u << (j & 7));
            }
        }
    }
    if (maskMode == 1 || maskMode == 2)
        mask = m;
    return out;
}
