/*
 * Drops the current floating layer into the one below it, first making the topmost selection layer
 * current when the main layer is.
 */
#include "tools/UnselectTool.h"

#include "document/KanvoxDoc.h"
#include "tools/ToolsCtrl.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

UnselectTool::UnselectTool(ToolWindow *app_, int kind_, KanvoxDoc *doc_) : ToolBase(app_, kind_, nullptr), doc(doc_)
{
    if (!doc)
        throw std::invalid_argument("UnselectTool: no document");
    setIconAndName("select-drop", ToolBase::tr("Unselect tool"));
}

void UnselectTool::doAction(bool alternative)
{
    if (alternative || doc->protectLayer || !doc->currentLayer())
        return;
    if (doc->currentLayerType() == MainLayer) {
        // The main layer chosen while a selection lies over it: the topmost
        // selection goes all the same.
        int top = -1;
        // Searches from the top down and stops at the first hit; index 0 is left out of the
        // search.
        for (int i = doc->count - 1; i > 0 && top < 0; --i)
            if (Layer *l = doc->getLayer(i); l && l->type == SelectionLayer)
                top = i;
        if (top < 0)
            return;
        doc->selectLayer(top);
    }
    // Painters on this layer have to end before the flatten merges it away.
    if (ToolsCtrl *ctrl = toolsCtrl())
        ctrl->endLayerPainters(doc->currentLayer());
    doc->flattenCurrentLayer();
    doc->selectLayer(doc->currentIndex + 1);
}
