// Small 1-bit targets for the shape tests.
#pragma once

#include "raster/DrawingParameters.h"
#include "pixel_sets.h"

#include <QImage>


#include <utility>

namespace shapetest {

inline QImage clearMono(int w, int h)
{
    QImage m(w, h, QImage::Format_MonoLSB);
    m.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    m.fill(0);
    return m;
}

inline bool bit(const QImage &img, int x, int y)
{
    return (img.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
}

inline PixelSet setPixels(const QImage &img)
{
    PixelSet s;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (bit(img, x, y))
                s.insert({x, y});
    return s;
}

// Parameters over a 1-bit image with a pen of the given size and shape.
inline DrawingParameters paramsFor(QImage &img, int penW, int penH, PenShape shape, bool fill = false)
{
    DrawingParameters dp;
    dp.initFromImage(&img);
    dp.penWidth = penW;
    dp.penHeight = penH;
    dp.scaledPenWidth = penW;
    dp.scaledPenHeight = penH;
    dp.penShape = shape;
    dp.fill = fill;
    return dp;
}

} // namespace shapetest
