// The real window (1600 x 1000) over a new picture with one tool, pen size
// and colours, driven by mouse events sent as the view sends them, for the
// drawing benchmarks.
#pragma once

#include "document/KanvoxDoc.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/PenBrushUtil.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <kplatform.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>

#include <cstdint>
#include <memory>

namespace drawwindow {

// An event at contents point p of a view scrolled to contents point
// scroll, as the view wraps it: the mouse event at p's place in the
// viewport, the wrapper at p.
inline QSharedPointer<KanvoxMouseEventWrapper> event(QEvent::Type type, QPoint p, Qt::MouseButton button,
                                                     Qt::MouseButtons buttons, QPoint scroll = QPoint())
{
    auto *e = new QMouseEvent(type, QPointF(p - scroll), button, buttons, Qt::NoModifier);
    return QSharedPointer<KanvoxMouseEventWrapper>::create(e, true, p.x(), p.y());
}

struct DrawWindow {
    std::unique_ptr<KanvoxApp> win{new KanvoxApp(nullptr, 1)};
    int depth;
    ToolsCtrl *ctrl = nullptr;
    KanvoxView *view = nullptr;

    // A width x height picture of that depth (8: 16 colours), black, drawn
    // on in white (colour 1 on the 8-bit picture) with the named tool.
    DrawWindow(int width, int height, int d, const char *tool, int pen) : depth(d)
    {
        win->resize(1600, 1000);
        win->show();
        KanvoxDoc *doc = win->document();
        // The window seeds the random numbers with the time, and the 8-bit
        // picture's colours after the first are drawn from them: seeded
        // again, every run draws in the same colours and its screens
        // compare with another run's.
        kp_srand(1);
        doc->newDoc(width, height, depth, 0xff000000, depth == 8 ? 16 : 0);
        view = win->canvasView();
        view->documentChangedSlot();
        ctrl = win->toolController();
        ctrl->setCurrentTool(win->namedTool(tool), false);
        if (depth == 8) {
            const KanvoxImage &img = doc->currentLayer()->imageBuf;
            win->penBrushPanel()->setBgFgIndxCol(1, img.color(1), 0, img.color(0));
        } else {
            win->penBrushPanel()->setBgFgIndxCol(1, 0xffffffff, 0, 0xff000000);
        }
        ctrl->lineSizeChgSlot(QSize(pen, pen));
    }
    void settle()
    {
        for (int round = 0; round < 1000 && (win->pendingCommandCount() > 0 || ctrl->timersRunning()); ++round)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
    void send(QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs)
    {
        auto e = event(type, p, b, bs, QPoint(view->contentsX(), view->contentsY()));
        if (type == QEvent::MouseButtonPress)
            emit view->mousePressSig(e);
        else if (type == QEvent::MouseButtonRelease)
            emit view->mouseReleaseSig(e);
        else {
            emit view->mouseMoveSig(e);
            ctrl->flushMoves();
        }
    }
    uint64_t pictureDigest() const
    {
        uint64_t digest = 1469598103934665603ull;
        const KanvoxImage &img = win->document()->currentLayer()->imageBuf;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                digest ^= depth == 8 ? img.scanLine(y)[x] : img.rgbPixel(x, y);
                digest *= 1099511628211ull;
            }
        return digest;
    }
};

} // namespace drawwindow
