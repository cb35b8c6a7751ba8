// What the pen, colour and common option panels need of their window. The
// main window implements it; tests use a double. Every pointer may be null.
#pragma once

#include "tools/ToolHost.h"

class DocumentWindow;
class EngineWindow;
class ToolBase;
class ViewWindow;

// The window's tools the panels tell apart.
enum class PanelTool {
    StraightLine,
    Polyline,
    EllipticArc,
    Bezier,
    BSpline,
    Brush,
    Rectangle,
    Square,
    Ellipse,
    Circle,
    Airbrush,
    Smudge,
    Cleanup,
    Text,
};

// The panels ask what the tools ask (the document, the deferred-work base,
// the current tool, the option row and the brush library) through
// ToolWindow, and the renderer through the window's view interface.
class PanelWindow : public ToolWindow {
public:
    virtual ToolBase *panelTool(PanelTool which) = 0;
    // The text tool draws antialiased.
    virtual bool panelTextToolAntialias() = 0;
    // The window as its views see it: its renderer draws the brush and
    // range previews. Null: no previews.
    virtual ViewWindow *panelViewWindow() = 0;
    // The window as a panel's private document and drawing engine see it;
    // null: they work without a window.
    virtual DocumentWindow *panelDocumentWindow() = 0;
    virtual EngineWindow *panelEngineWindow() = 0;
};
