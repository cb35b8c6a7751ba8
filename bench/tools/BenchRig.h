// A plain window with a real document, view, engine, drawing operations and
// tool controller for the tool benchmarks: no option row, brushes or
// delayed commands, the controller delivering every move at once.
#pragma once

#include "document/DocumentHost.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "engine/EngineHost.h"
#include "engine/KanvoxDraw.h"
#include "tools/ToolHost.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxIO.h"
#include "view/KanvoxView.h"
#include "view/ViewHost.h"

#include <QMouseEvent>

#include <memory>

namespace benchrig {

// Joins a real document, view, engine, operation set and tool controller through one Window that
// answers the four host interfaces they ask for. Rig builds these objects around the window and
// then stores their addresses in it, so a call on the window leads back to its siblings; services
// a benchmark does without answer null, false or nothing. The mouse function makes the wrapped
// events to feed to the tools. Window owns only its renderer, and its other pointers are borrowed
// from Rig.
struct Window : ToolWindow, ViewWindow, DocumentWindow, EngineWindow {
    bool preview = true;
    ToolsCtrl *ctrl = nullptr;
    KanvoxDoc *doc = nullptr;
    DrawOpSet *ops = nullptr;
    KanvoxDraw *draw = nullptr;
    KanvoxView *view = nullptr;
    std::unique_ptr<KanvoxIO> io;

    KanvoxAppBase *appBase() override { return nullptr; }
    ToolsCtrl *toolsCtrl() override { return ctrl; }
    ToolBase *currentTool() override { return ctrl ? ctrl->currentTool() : nullptr; }
    KanvoxDoc *document() override { return doc; }
    DrawOpSet *drawOpSet() override { return ops; }
    KanvoxDraw *engine() override { return draw; }
    KanvoxView *mainView() override { return view; }
    ToolCommonProp *commonProp() override { return nullptr; }
    KanvoxBrushList *toolBrushList() override { return nullptr; }
    ToolBase *brushTool() override { return nullptr; }
    bool crosshairView() const override { return false; }
    bool penPreview() const override { return preview; }
    KanvoxIO *viewRenderer() override
    {
        // Made at the first request and kept for the window's lifetime; callers get a borrowed
        // pointer.
        if (!io)
            io = std::make_unique<KanvoxIO>(this);
        return io.get();
    }
    bool antialiasView() const override { return false; }
    int viewTransparencyMode(Layer *) override { return 0; }
    void windowKeyPressEvent(QKeyEvent *) override {}
    QWidget *centralContainer() override { return nullptr; }
    KanvoxApp *imageOwner() override { return nullptr; }
    void followLayerList(KanvoxDoc *) override {}
    // The callback is dropped, and the default connection returned tests as false.
    QMetaObject::Connection connectShutdownStarted(QObject *, std::function<void()>) override { return {}; }
    QRgb bgColorRgb() const override { return 0xffffffff; }
    void *imageOps() override { return nullptr; }
    bool hasCurrentTool() override { return currentTool(); }
    bool currentToolNeedsPixelImage() override { return false; }
    bool currentToolNeedsSpansImageSet() override { return true; }
};

// The window and its objects over a new document.
struct Rig {
    // Declaration order matters: each member takes addresses of earlier ones, and the window,
    // declared first, is destroyed last. While the members are being constructed, the window's
    // pointers are still null.
    Window win;
    KanvoxDoc doc{&win};
    KanvoxView view{&win, nullptr, &doc};
    KanvoxDraw draw{&win, &doc, &view};
    DrawOpSet ops{&doc, &draw};
    ToolsCtrl ctrl{&win, &ops, &doc, &draw, &view};

    Rig(int w, int h, int depth, QRgb background, int colours)
    {
        // The pointers go in before newDoc, so that anything asking the window from there on finds
        // the real objects.
        win.ctrl = &ctrl;
        win.doc = &doc;
        win.ops = &ops;
        win.draw = &draw;
        win.view = &view;
        doc.newDoc(w, h, depth, background, colours);
        view.documentChangedSlot();
        draw.active = true;
    }
};

// A view-style wrapper around a new mouse event at contents point p.
inline QSharedPointer<KanvoxMouseEventWrapper> mouse(QEvent::Type type, QPoint p, Qt::MouseButton b = Qt::NoButton)
{
    // The one button serves as both the changed and the held button, so a dragging move must be
    // given its button explicitly; the default means none held.
    auto *e = new QMouseEvent(type, QPointF(p), b, b, Qt::NoModifier);
    return QSharedPointer<KanvoxMouseEventWrapper>::create(e, true, p.x(), p.y());
}

} // namespace benchrig
