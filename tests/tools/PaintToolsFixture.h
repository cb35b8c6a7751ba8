// Drives painting tools through the controller on a real document and
// engine.
#pragma once

#include "ToolsFixture.h"

#include "document/Layer.h"

#include <QRect>

#include <string>

namespace toolstest {

struct PaintRig : Rig {
    explicit PaintRig(int w = 60, int h = 40) : Rig(w, h)
    {
        draw.setFgColorIndx(1);
        draw.setBgColorIndx(2);
    }
    void press(int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        ctrl.mousePressSlot(mouse(QEvent::MouseButtonPress, x, y, b, m));
    }
    void move(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        ctrl.mouseMoveSlot(mouse(QEvent::MouseMove, x, y, Qt::NoButton, m));
        ctrl.flushMoves();
    }
    void release(int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        ctrl.mouseReleaseSlot(mouse(QEvent::MouseButtonRelease, x, y, b, m));
    }
    // Committed index at (x, y).
    int at(int x, int y) { return layer()->origBuf.scanLine(y)[x]; }
    // The bounding box of committed pixels of index v.
    QRect boxOf(int v)
    {
        QRect r;
        const KanvoxImage &img = layer()->origBuf;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.scanLine(y)[x] == v)
                    r |= QRect(x, y, 1, 1);
        return r;
    }
    int countOf(int v)
    {
        int n = 0;
        const KanvoxImage &img = layer()->origBuf;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.scanLine(y)[x] == v;
        return n;
    }
    // Writes the same index into both images of the layer.
    void paint(const QRect &r, int v)
    {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                layer()->imageBuf.scanLine(y)[x] = layer()->origBuf.scanLine(y)[x] = uint8_t(v);
    }
};

} // namespace toolstest
