/*
 * Cuts the current layer at the clicked column or row. A press is mapped from view to image
 * coordinates, stored as the layer's shift, recorded for undo and then shown by a refresh.
 */
#include "tools/ShiftImageTool.h"

#include "document/KanvoxDoc.h"
#include "engine/DrawOpSet.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

ShiftImageTool::ShiftImageTool(ToolWindow *app_, DrawOpSet *ops, int kind_, KanvoxDoc *doc_, int mode_,
                               PropObject *props_)
    : ToolBase(app_, kind_, props_), mode(mode_), doc(doc_), drawOpSet(ops)
{
    // Checked here once, because mousePressed uses both pointers without a test.
    if (!doc || !drawOpSet)
        throw std::invalid_argument("ShiftImageTool: no document or drawing operations");
    if (mode == 0) {
        setIconAndName("cutY", tr("Horizontal cut"));
        toolCursor = QCursor(Qt::SplitHCursor);
    } else {
        setIconAndName("cutX", tr("Vertical cut"));
        toolCursor = QCursor(Qt::SplitVCursor);
    }
    if (props)
        setShowsProperties(true);
}

void ShiftImageTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    Layer *l = doc->currentLayer();
    if (!l || !e)
        return;
    // View to picture to layer: x 101 at zoom 2 is picture column 50, and with the layer's left at
    // 20 it is layer column 30.
    const int px = toolTruncToInt(e->x / zoomX) - l->pos.left();
    const int py = toolTruncToInt(e->y / zoomY) - l->pos.top();
    const QPoint ip = drawOpSet->currentLayerPointToLayerImagePoint(px, py);
    // A column (row) outside the image changes and records nothing.
    if (mode == 0) {
        if (ip.x() < 0 || ip.x() > l->imageWidth())
            return;
        // The shift is set before the undo call, which passes the kind of change but no column.
        l->setShiftX(ip.x());
        doc->putUndoStack(CutLayerX);
    } else {
        if (ip.y() < 0 || ip.y() > l->imageHeight())
            return;
        l->setShiftY(ip.y());
        doc->putUndoStack(CutLayerY);
    }
    doc->refreshLayer();
}

// The whole action happens on the press, so dragging adds nothing.
void ShiftImageTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper>, KanvoxQPainter *) {}
