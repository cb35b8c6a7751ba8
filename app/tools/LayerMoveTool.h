// The layer move tool: the select tool that moves the current layer.
#pragma once

#include "tools/SelectTool.h"

class KanvoxDoc;

class LayerMoveTool : public SelectTool {
    Q_OBJECT

public:
    LayerMoveTool(ToolWindow *app, int kind, KanvoxDoc *doc, PropObject *props);
};
