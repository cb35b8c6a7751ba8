/*
 * Builds on the select tool and adds only an icon and a translated name.
 */
#include "tools/LayerMoveTool.h"

#include "core/UiHooks.h"
#include "document/KanvoxDoc.h"

#include <algorithm>
#include <cstdlib>

LayerMoveTool::LayerMoveTool(ToolWindow *app, int kind, KanvoxDoc *doc, PropObject *props)
    : SelectTool(app, kind, 0, doc, props, true)
{
    setIconAndName("transform-move", tr("Move Tool"));
}
