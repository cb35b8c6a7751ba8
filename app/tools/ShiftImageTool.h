// The cut tools: roll the image at the clicked column or row.
#pragma once

#include "tools/ToolBase.h"

class DrawOpSet;
class KanvoxDoc;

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
