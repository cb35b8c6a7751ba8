// The line, measure, straight-line and shape tools on a real document and
// engine, driven through the tool controller; a recording engine for the
// finished modes of each draw.
#pragma once

#include "../tools/ToolsFixture.h"

#include "engine/KanvoxDrawRefresh.h"

#include <QMouseEvent>

#include <string>
#include <vector>

namespace shapestest {

using namespace toolstest;

// Records the finished mode of every draw the drawing operations hand on.
struct RecordingEngine : KanvoxDrawRefresh {
    std::vector<FinishedMode> modes;
    std::vector<QRect> rects;
    void refreshRBand(QRect ref, QRect, bool, FinishedMode m, const QRegion *) override
    {
        rects.push_back(ref);
        modes.push_back(m);
    }
    void refreshDirectDraw(QRect, bool, bool, bool, bool, bool, bool, bool, const QRegion *,
                           std::shared_ptr<DirectDrawConfig>) override
    {
    }
    void cancelPendingRBand() override {}
    void refreshRBand_GivenByRegionInLayerImage(Layer *, QRegion, bool, FinishedMode m) override
    {
        modes.push_back(m);
    }
};

// An 8-bit 60 x 40 image of index 0; foreground 1, background 2.
struct ShapesRig : Rig {
    RecordingEngine recorder;
    DrawOpSet recording{&doc, &recorder};

    explicit ShapesRig(int w = 60, int h = 40) : Rig(w, h)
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
        timers.fireAll();
    }
    void release(int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        ctrl.mouseReleaseSlot(mouse(QEvent::MouseButtonRelease, x, y, b, m));
    }
    void drag(int x0, int y0, int x1, int y1, Qt::MouseButton b = Qt::LeftButton)
    {
        press(x0, y0, b);
        move(x1, y1);
        release(x1, y1, b);
    }
    // Committed image pixel.
    int px(int x, int y) { return layer()->origBuf.scanLine(y)[x]; }
    // Pixels of the committed image with the given index, as "x,y" strings.
    std::vector<QPoint> pixelsOf(int index)
    {
        std::vector<QPoint> v;
        const KanvoxImage &img = layer()->origBuf;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.scanLine(y)[x] == index)
                    v.emplace_back(x, y);
        return v;
    }
    QRect boundsOf(int index)
    {
        QRect r;
        for (const QPoint &p : pixelsOf(index))
            r |= QRect(p, QSize(1, 1));
        return r;
    }
};

} // namespace shapestest
