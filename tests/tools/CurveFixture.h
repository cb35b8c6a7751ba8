// A rig for the curve tools: the real document, engine and controller,
// foreground index 1 on the 8-bit main layer (index 0), and mouse events
// handed straight to the controller's handlers.
#pragma once

#include "ToolsFixture.h"

#include "document/Layer.h"
#include "raster/DrawingCanvas.h"

#include <QMouseEvent>

#include <set>
#include <utility>

namespace toolstest {

using PixelSet = std::set<std::pair<int, int>>;

struct CurveRig : Rig {
    explicit CurveRig(int w = 200, int h = 150) : Rig(w, h) { draw.setFgColorIndx(1); }

    void press(int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        ctrl.handleMousePress(mouse(QEvent::MouseButtonPress, x, y, b, m));
    }
    void release(int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        auto *e = new QMouseEvent(QEvent::MouseButtonRelease, QPointF(x, y), b, Qt::NoButton, m);
        ctrl.handleMouseRelease(QSharedPointer<KanvoxMouseEventWrapper>::create(e, true, x, y));
    }
    // held: the buttons down during the move.
    void move(int x, int y, Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        auto *e = new QMouseEvent(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, held, m);
        ctrl.handleMouseMove(QSharedPointer<KanvoxMouseEventWrapper>::create(e, true, x, y));
    }
    void click(int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        press(x, y, b, m);
        release(x, y, b, m);
    }
    // Pixels of the working image (committed or previewed) in the colour.
    PixelSet shown(int index = 1) { return pixelsOf(layer()->imageBuf, index); }
    // Pixels of the committed image.
    PixelSet committed(int index = 1) { return pixelsOf(layer()->origBuf, index); }
    PixelSet canvas()
    {
        PixelSet s;
        const DrawingCanvas &c = *layer()->drawingCanvas;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (c.pixel(x, y))
                    s.insert({x, y});
        return s;
    }
    static PixelSet pixelsOf(const KanvoxImage &img, int index)
    {
        PixelSet s;
        if (img.isNull())
            return s;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.scanLine(y)[x] == index)
                    s.insert({x, y});
        return s;
    }
};

} // namespace toolstest
