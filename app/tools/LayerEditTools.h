// Tools that change the current layer as a whole: the unselect tool drops a
// floating layer, the cut tools roll the image at the clicked column or row,
// and the mirror tools mirror, turn or explode the layer (or the brush while
// the brush library's stamp or clone flag is set).
#pragma once

#include "tools/ToolBase.h"

class DrawOpSet;
class KanvoxDoc;

class UnselectTool : public ToolBase {
    Q_OBJECT
public:
    // doc must not be null (std::invalid_argument).
    UnselectTool(ToolWindow *app, int kind, KanvoxDoc *doc);

    KanvoxDoc *doc;

    void doAction(bool alternative) override;
};

// Mode 0 rolls columns, any other mode rows.
class ShiftImageTool : public ToolBase {
    Q_OBJECT
public:
    // doc and drawOpSet must not be null (std::invalid_argument).
    ShiftImageTool(ToolWindow *app, DrawOpSet *drawOpSet, int kind, KanvoxDoc *doc, int mode, PropObject *props);

    int mode;
    KanvoxDoc *doc;
    DrawOpSet *drawOpSet;

    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override;
};

// Mode 0 mirrors top to bottom, 1 left to right, 2 turns by a quarter, 3
// explodes; other modes do nothing.
class SimpleTransformTool : public ToolBase {
    Q_OBJECT
public:
    // doc must not be null (std::invalid_argument).
    SimpleTransformTool(ToolWindow *app, int kind, int mode, KanvoxDoc *doc);

    KanvoxDoc *doc;
    int mode;

    void doAction(bool alternative) override;

signals:
    void updateBrushListKeepSelectionSig();

private:
    // A floating layer on non-square pixels turns through the document's
    // transform, keeping its size in physical units.
    void turnFloatingLayer(double ratio, int direction);
};
