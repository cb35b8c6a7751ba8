/*
 * Keeps one flag for a tool and reports it to the tool's controller, if there is one. begin() and
 * end() filter out repeats before they go through set(), which does not.
 */
#include "tools/PendingDraw.h"

#include "tools/ToolBase.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QMouseEvent>

void PendingDraw::set(bool pending)
{
    // Stored before the announcement, so that a listener asking back sees the new state.
    on = pending;
    if (ToolsCtrl *c = tool->toolsCtrl())
        c->notifyFinalizeable(tool, pending);
}

void PendingDraw::begin()
{
    if (!on)
        set(true);
}

bool PendingDraw::end()
{
    if (!on)
        return false;
    set(false);
    return true;
}

void PendingDraw::setIfCtrl(const KanvoxMouseEventWrapper &e)
{
    if (ctrlHeld(e))
        set(true);
}

void PendingDraw::beginIfCtrl(const KanvoxMouseEventWrapper &e)
{
    if (ctrlHeld(e))
        begin();
}

bool PendingDraw::ctrlHeld(const KanvoxMouseEventWrapper &e)
{
    return e.event && (e.event->modifiers() & Qt::ControlModifier);
}

KanvoxQPainter *PendingDraw::painter(KanvoxQPainter *given, std::shared_ptr<KanvoxQPainter> &own) const
{
    if (given)
        return given;
    if (ToolsCtrl *c = tool->toolsCtrl())
        own = c->layerPainter();
    return own.get();
}
