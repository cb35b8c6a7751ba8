// What the tools need of their window and of the common option row. The
// window (KanvoxApp) and CommonProp implement these; the tools never see the
// panels or the window class.
#pragma once

#include "image/KanvoxImage.h"
#include "tools/ToolCommonProp.h"

#include <QImage>
#include <QMetaObject>
#include <QRect>

#include <functional>

class DrawOpSet;
class EditToolWindow;
class KanvoxAppBase;
class KanvoxBrushList;
class KanvoxDoc;
class KanvoxDraw;
class KanvoxView;
class Layer;
class QObject;
class ToolBase;
class ToolsCtrl;
class SelectWindow;

// The window as the tools see it. Every pointer is the window's, not owned.
class ToolWindow {
public:
    virtual ~ToolWindow() = default;

    // Shut-down flag and delayed commands (the window's KanvoxAppBase).
    virtual KanvoxAppBase *appBase() = 0;
    virtual ToolsCtrl *toolsCtrl() = 0;
    // The tool controller's current tool; null without one.
    virtual ToolBase *currentTool() = 0;
    virtual KanvoxDoc *document() = 0;
    virtual DrawOpSet *drawOpSet() = 0;
    virtual KanvoxDraw *engine() = 0;
    // The view built in document mode; its inner widget shows the cursor.
    virtual KanvoxView *mainView() = 0;
    virtual ToolCommonProp *commonProp() = 0;
    // May be null.
    virtual KanvoxBrushList *toolBrushList() = 0;
    // The tool the bar falls back to when a tool ends itself.
    virtual ToolBase *brushTool() = 0;
    // The cross-hair view flag.
    virtual bool crosshairView() const = 0;
    // The pen-preview action (Shift+X) is checked.
    virtual bool penPreview() const = 0;
    // The window's selection commands; null in a window without them.
    virtual SelectWindow *selectWindow() { return nullptr; }
    // What the layer editing tools need beyond this; null in a window
    // without it.
    virtual EditToolWindow *editWindow() { return nullptr; }
    // The layer move tool (null until it exists).
    virtual ToolBase *layerMoveTool() { return nullptr; }
    // Lets the current tool finish, then undoes back to and including the
    // newest undo record of that kind.
    virtual void undoAndIncluding(int /*kind*/) {}
};

// The window commands the selection tools and their panel use.
class SelectWindow {
public:
    virtual ~SelectWindow() = default;
    // Layers in the set are drawn with the panel's first transparency mode.
    virtual void setLayerInSelectionSet(bool add, Layer *layer) = 0;
    // 0 left, 1 right, 2 top, 3 bottom, 4 centre x, 5 centre y.
    virtual void alignLayer(int where) = 0;
    // Positions count from 1: x from the left, y from the bottom row.
    virtual void setLayerXPosition(int v) = 0;
    virtual void setLayerYPosition(int v) = 0;
};
