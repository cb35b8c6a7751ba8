// The common base of the selection tools (rectangle and ellipse, lasso,
// magic wand): the combine mode of the modifiers, the arrow-key step, the
// edge tolerance of the hit test and the six-colour outline pens.
#pragma once

#include "tools/ToolBase.h"
#include "tools/ToolHost.h"

#include <QCursor>
#include <QPen>

#include <array>

// How a new shape combines with the current selection. 0 to 3 are the
// codes of KanvoxDoc::setSelectionFromRegion.
enum class SelectionCombineMode : int { Replace = 0, Add = 1, Subtract = 2, Intersect = 3, New = 4 };

// What the pointer is over.
enum class SelectHitZone : int { Inside = 0, None = 1, LeftEdge = 2, RightEdge = 3, TopEdge = 4, BottomEdge = 5 };

// Define: a selection is drawn or its rectangle redefined from the main
// layer. Move: the floating layer moves or resizes with its pixels.
enum class SelectEditMode : int { Define = 0, Move = 1 };

class SelectToolBase : public ToolBase {
    Q_OBJECT

public:
    SelectToolBase(ToolWindow *app, int kind, PropObject *props);

    bool isSelectionTool() override { return true; }

    // A selection or image layer, which moves over the main layer.
    static bool isFloatingLayer(const Layer *l) { return l && (l->type == SelectionLayer || l->type == ImageLayer); }
    // Shift and Control only: none 0, Shift 1, Control 2, both 3.
    static int combineModeFromModifiers(Qt::KeyboardModifiers m);
    // The arrow-key step from the modifiers held now: 100 with Shift and
    // Control, 10 with Shift, else 1.
    static int arrowStep();
    static int arrowStep(Qt::KeyboardModifiers m);
    // The layer offset of an arrow key for KanvoxDoc::moveCurrentLayerAndRefresh
    // (the layer moves by its negation); false for other keys.
    static bool arrowOffsets(int key, int step, int &dx, int &dy);
    // Hit tolerance of an edge along an axis of zoom z.
    static int edgeTolerance(double z);
    // Black, white, green, cyan, magenta, blue; dashes {4, 44}, offsets 0 to 40.
    static std::array<QPen, 6> outlinePens(double zoomX);
    // The refresh border of layer moves: max(2, trunc(zoomX / 2)); below
    // zoom 1 the picture pixels the outline's pens reach over.
    int moveBorder() const;
    // Scrolls the view for an arrow key: by step pixels at the zoom when a
    // layer moves along, else by 20 view pixels.
    void scrollForArrow(int key, int step, bool layerMoves);

    // The window's selection commands, null without them.
    SelectWindow *selectWindow() const;
    void setLayerInSelectionSet(bool add, Layer *layer) const;

signals:
    void setCursor(const QCursor &cursor);
    void unsetCursor();
    void scrollBySig(int dx, int dy);
};
