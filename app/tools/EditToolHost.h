// What the layer editing tools (unselect, cut, mirror, wand, clean-up) need
// of their window beyond ToolWindow. The window implements EditToolWindow
// beside ToolWindow; a tool finds it through ToolWindow::editWindow(), and
// works without it (no brush library, no transform tool, no layer move tool).
#pragma once

class Layer;
class ToolBase;
class ToolWindow;

// The brush library's flags and brush operations the mirror tools use.
class ToolBrushEdits {
public:
    virtual ~ToolBrushEdits() = default;
    // The brush tool is in stamp mode.
    virtual bool stampFlag() const = 0;
    // The clone brush style is chosen.
    virtual bool cloneStyleFlag() const = 0;
    virtual void mirrorCurrentBrushX() = 0;
    virtual void mirrorCurrentBrushY() = 0;
    virtual void swapCurrentBrushHalves() = 0;
    // 1 clockwise as seen on the screen, 2 counter-clockwise.
    virtual void mirrorFlip(int direction) = 0;
};

class EditToolWindow {
public:
    virtual ~EditToolWindow() = default;
    // May be null.
    virtual ToolBrushEdits *brushEdits() = 0;
    virtual bool isTransformToolCurrent() = 0;
    // Turns the transform dialog's angle by degrees (the transform tool
    // applies it).
    virtual void rotateTransformDialogBy(int degrees) = 0;
    // May be null.
    virtual ToolBase *layerMoveTool() = 0;
    // The window's image-operation object of the contour filters.
    virtual void *imageOperations() = 0;
};

EditToolWindow *editToolWindow(ToolWindow *app);
