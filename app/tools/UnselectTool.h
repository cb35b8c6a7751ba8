// The unselect tool: drops a floating layer into the layer below.
#pragma once

#include "tools/ToolBase.h"

class KanvoxDoc;

class UnselectTool : public ToolBase {
    Q_OBJECT
public:
    // doc must not be null (std::invalid_argument).
    UnselectTool(ToolWindow *app, int kind, KanvoxDoc *doc);

    KanvoxDoc *doc;

    void doAction(bool alternative) override;
};
