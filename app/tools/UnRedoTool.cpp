/*
 * Offers undo or redo as a one-shot action: the mode fixed at construction picks the icon and
 * which signal doAction emits.
 */
#include "tools/UnRedoTool.h"

UnRedoTool::UnRedoTool(ToolWindow *app, int kind, int mode) : ToolBase(app, kind, nullptr), mode(mode)
{
    if (mode == 0)
        setIconAndName("edit-undo", tr("Undo op"));
    else if (mode == 1)
        setIconAndName("edit-redo", tr("Redo op"));
}

void UnRedoTool::doAction(bool alternative)
{
    if (alternative)
        return;
    if (mode == 0)
        emit doUndo();
    else if (mode == 1)
        emit doRedo();
}
