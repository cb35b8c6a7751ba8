// Small makers and readers shared by the layer geometry tests.
#pragma once

#include "DocTestUtil.h"

#include "document/Layer.h"
#include "image/MaskUtils.h"

#include <functional>
#include <memory>

namespace doctest {

// Indexed w x h image, every pixel its own index x + 16 y (w, h up to 15),
// the table 256 distinct colours.
inline KanvoxImage gridImage(int w, int h)
{
    KanvoxImage img;
    img.create(w, h, 8);
    img.setNumColors(256);
    for (int i = 0; i < 256; ++i)
        img.setColor(i, qRgb(i, 255 - i, (i * 7) & 255));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint32_t((x + 16 * y) & 255));
    return img;
}

inline int indexAt(const KanvoxImage &img, int x, int y)
{
    return img.scanLine(y)[x];
}

// A w x h mask with the bits the predicate chooses.
inline QImage maskOf(int w, int h, const std::function<bool(int, int)> &set)
{
    QImage m = newMonoMask(w, h);
    m.fill(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (set(x, y))
                m.setPixel(x, y, 1);
    return m;
}

inline bool bitAt(const QImage &m, int x, int y)
{
    return m.pixelIndex(x, y) != 0;
}

// A layer of the given type and image at (x, y), plain canvas.
inline std::unique_ptr<Layer> makeLayer(KanvoxDoc *doc, LayerType type, const KanvoxImage &image, int x = 0,
                                        int y = 0, const QImage *mask = nullptr)
{
    auto l = std::make_unique<Layer>(nullptr, doc, type, Layer::RectangleG, 1.0, 1.0);
    l->setImage(image, x, y, mask, CanvasMode());
    return l;
}

} // namespace doctest
