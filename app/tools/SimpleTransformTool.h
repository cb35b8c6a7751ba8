// The mirror tools: mirror, turn or explode the current layer as a whole (or
// the brush while the brush library's stamp or clone flag is set).
#pragma once

#include "tools/ToolBase.h"

class KanvoxDoc;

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
