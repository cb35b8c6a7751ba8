// What the pen, colour and common option panels need of their window. The
// main window implements it; tests use a double. Every pointer may be null.
#pragma once

#include "image/KanvoxImage.h"
#include "tools/ToolHost.h"

class DocumentWindow;
class EngineWindow;
class KanvoxIO;
class ToolBase;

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

// The panels ask the window's document and its deferred-work base as the
// tools do, through ToolWindow.
class PanelWindow : public ToolWindow {
public:
    // The tool controller's current tool.
    virtual ToolBase *panelCurrentTool() = 0;
    // The brush library: false without one.
    virtual bool panelHasBrushLibrary() = 0;
    virtual bool panelBrushesAvailable() = 0;
    // The selected brush without reload; empty without one.
    virtual KanvoxImage panelCurrentBrushImage() = 0;
    // The library's clone-style flag.
    virtual void panelSetCloneStyle(bool on) = 0;
    virtual ToolBase *panelTool(PanelTool which) = 0;
    // The text tool draws antialiased.
    virtual bool panelTextToolAntialias() = 0;
    // The window's renderer (brush preview).
    virtual KanvoxIO *panelRenderer() = 0;
    // The window as a panel's private document and drawing engine see it;
    // null: they work without a window.
    virtual DocumentWindow *panelDocumentWindow() = 0;
    virtual EngineWindow *panelEngineWindow() = 0;
};
