// Shared pieces of the view tests: the window double, image makers and the
// renderer's buffer.
#pragma once

#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "engine/EngineHost.h"
#include "image/KanvoxImage.h"
#include "view/KanvoxIO.h"
#include "view/KanvoxView.h"
#include "view/ViewHost.h"
#include "window_double.h"

#include <QKeyEvent>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace viewtest {

// The window double as the view tests use it: a renderer made on first
// use, a dark background.
struct FakeWindow : testsupport::TestWindow {
    FakeWindow()
    {
        background = 0xff112233;
        makeRenderer = [](TestWindow &w) { return std::make_shared<KanvoxIO>(&w); };
    }
};

// Indexed image whose pixel (x, y) is f(x, y), with the given colours.
inline KanvoxImage indexedImage(int w, int h, const std::vector<QRgb> &colours, std::function<int(int, int)> f)
{
    KanvoxImage img;
    img.create(w, h, 8);
    img.setColorTable(colours.data(), int(colours.size()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uint8_t(f(x, y));
    return img;
}

// 24- or 32-bit image whose pixel (x, y) is f(x, y) as 0xAARRGGBB.
inline KanvoxImage trueImage(int w, int h, int depth, std::function<QRgb(int, int)> f)
{
    KanvoxImage img;
    img.create(w, h, depth);
    const int bpp = depth / 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = f(x, y);
            uint8_t *p = img.scanLine(y) + x * bpp;
            p[0] = uint8_t(qRed(c));
            p[1] = uint8_t(qGreen(c));
            p[2] = uint8_t(qBlue(c));
            if (bpp == 4)
                p[3] = uint8_t(qAlpha(c));
        }
    return img;
}

inline uint32_t bufferPixel(KanvoxIOBase &r, int x, int y)
{
    return reinterpret_cast<const uint32_t *>(r.privateData()->displayImage.constScanLine(y))[x];
}

inline void fillBuffer(KanvoxIOBase &r, uint32_t v) { r.privateData()->displayImage.fill(v); }

} // namespace viewtest
