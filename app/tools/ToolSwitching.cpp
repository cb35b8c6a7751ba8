// How a tool becomes current, is ended and re-activated, and the undo
// store's questions about the current tool's state.
#include "tools/ToolsCtrl.h"

#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"
#include "tools/ToolBase.h"
#include "view/KanvoxView.h"

void ToolsCtrl::setCurrentTool(ToolBase *t, bool alternative)
{
    closeStrokePainter();
    strokeOpen = false;
    if (!rereadLayer()) {
        // an active tool is ended first, so that its own clean-up runs; the
        // controller still remembers it
        ToolBase *ended = nullptr;
        if (active && tool && !deactivating) {
            ended = tool;
            deactivateCurrentTool();
            tool = ended;
        }
        if (t && t != ended)
            t->deactivate();
        active = false;
        return;
    }
    if (!t) {
        tool = nullptr;
        active = false;
        return;
    }
    if (t->kind == OneShotTool) {
        t->doAction(alternative);
        return;
    }
    // The old tool's end and the new tool's start each set the antialiasing
    // and the aspect mode: the layers' canvases are set up for the outcome
    // only.
    const KanvoxDoc::CanvasHold canvases(doc);
    if (t->kind == PaintingTool)
        draw->resetGlobalMaxRefs();
    // The old tool's commit and the new tool's start each ask for their
    // areas to be refreshed: they are painted together, once, when the
    // view's refresh timer fires, not one by one inside the switch.
    const HeldRefreshes gathered(view, &KanvoxView::releaseRefreshHoldToTimer);
    if (tool && active && !deactivating)
        deactivateCurrentTool();
    tool = t;
    emit setCur(t->cursor());
    t->setZoom(zoomX, zoomY);
    t->setAspectFactors(aspectX, aspectY);
    t->enableCommonProperties(true);
    doc->setAspectMode(t->aspectMode());
    doc->setPixelImageInUse(t->usesPixelImage());
    doc->setSpansImageSetInUse(t->usesSpansImageSet());
    doc->setUseOversamplingForAntialiasing(t->useOversamplingForAntialiasing());
    emit setAutoScroll(t->autoScroll);
    emit clearAllGradientControlPointsSig();
    active = true;
    t->activate();
    if (t->showsProperties())
        t->showProperties(true);
    emit activeTool(t);
}

void ToolsCtrl::deactivateCurrentTool()
{
    closeStrokePainter();
    strokeOpen = false;
    ToolBase *t = tool;
    if (!t)
        return;
    deactivating = true;
    const HeldRefreshes gathered(view, &KanvoxView::releaseRefreshHoldToTimer);
    hideOutlineSlot();
    emit unsetCur();
    t->deactivate();
    emit clearAllGradientControlPointsSig();
    t->enableCommonProperties(false);
    if (t->showsProperties())
        t->showProperties(false);
    tool = nullptr;
    active = false;
    emit setAutoScroll(false);
    emit activeTool(nullptr);
    deactivating = false;
}

void ToolsCtrl::deactivateIfActive()
{
    if (active && !deactivating)
        deactivateCurrentTool();
}

void ToolsCtrl::reactivateCurrentTool()
{
    if (!active)
        return;
    const KanvoxDoc::CanvasHold canvases(doc);
    ToolBase *t = tool;
    if (!deactivating)
        deactivateCurrentTool();
    setCurrentTool(t, false);
}

void ToolsCtrl::newDocSlot()
{
    reactivateCurrentTool();
}

void ToolsCtrl::endDocSlot()
{
    reactivateCurrentTool();
}

void ToolsCtrl::changeCurrentToolSlot()
{
    if (active)
        emit changeToolSig(tool);
}

void ToolsCtrl::toolEnded(ToolBase *t)
{
    if (t && t == tool && !deactivating)
        emit toolEndedItselfSig(t);
}

std::shared_ptr<UnredoToolState> ToolsCtrl::saveCurrentToolState()
{
    return tool ? tool->saveToolState() : nullptr;
}

bool ToolsCtrl::isCurrentToolState(const std::shared_ptr<UnredoToolState> &state)
{
    return state && tool && state->owner == tool && state->activationCounter == tool->activationCounter;
}

void ToolsCtrl::restoreToolState(const std::shared_ptr<UnredoToolState> &state)
{
    if (state && tool && state->owner == tool)
        tool->restoreToolState(state);
}

void ToolsCtrl::restoreToolState(const std::shared_ptr<UnredoToolState> &state, int)
{
    restoreToolState(state);
}

void ToolsCtrl::finalizeCurrentTool()
{
    if (tool)
        tool->finalizeToUndoable();
}

bool ToolsCtrl::isCurrentToolFinalizeable()
{
    return tool && tool->isFinalizeable();
}
