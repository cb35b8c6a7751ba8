#include "image/SelectByColor.h"

#include <algorithm>
#include <climits>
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
    if (xmin > xmax) {
        rect = AxisParallelRect();
        return clearedMonoMask(1, 1);
    }
    rect.set(xmin, ymin, xmax, ymax);
    QImage cut = clearedMonoMask(xmax - xmin + 1, ymax - ymin + 1);
    orMaskRect(cut, 0, 0, full, xmin, ymin, xmax - xmin + 1, ymax - ymin + 1, false, nullptr, nullptr);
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
    if (target.type() != source.type())
        target.convertToType(source.type(), palette.data(), int(palette.size()), 0, false, nullptr);
    target.mapToPalette(source.colorTable(), source.numColors());
    return target;
}
