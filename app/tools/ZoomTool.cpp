/*
 * Emits scaleUp or scaleDown once per plain run, chosen by the fixed mode; a mode besides 0 and 1
 * emits nothing.
 */
#include "tools/ZoomTool.h"

ZoomTool::ZoomTool(ToolWindow *app, int kind, int mode) : ToolBase(app, kind, nullptr), mode(mode)
{
    if (mode == 0)
        setIconAndName("zoom-in", tr("Zoom in"));
    else if (mode == 1)
        setIconAndName("zoom-out", tr("Zoom out"));
}

void ZoomTool::doAction(bool alternative)
{
    if (alternative)
        return;
    if (mode == 0)
        emit scaleUp(0, 0, true);
    else if (mode == 1)
        emit scaleDown(0, 0, true);
}
