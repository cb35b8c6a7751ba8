/*
 * Carries out one-click mirror, turn and explode actions, chosen by the mode given at
 * construction. doAction picks the target: the brush while its stamp or clone flag is set,
 * otherwise the current layer. A quarter turn has more cases, since an open transform tool takes
 * it first and a floating layer on non-square pixels goes through turnFloatingLayer. Each layer
 * change puts its undo record before it touches the layer.
 */
#include "tools/SimpleTransformTool.h"

#include "core/WaitCursor.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "tools/EditToolHost.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <stdexcept>

SimpleTransformTool::SimpleTransformTool(ToolWindow *app_, int kind_, int mode_, KanvoxDoc *doc_)
    : ToolBase(app_, kind_, nullptr), doc(doc_), mode(mode_)
{
    if (!doc)
        throw std::invalid_argument("SimpleTransformTool: no document");
    switch (mode) {
    case 0:
        setIconAndName("flipY", tr("Mirrory Tool"));
        break;
    case 1:
        setIconAndName("flipX", tr("Mirrorx Tool"));
        break;
    case 2:
        setIconAndName("flipXY", tr("MirrorFlip Tool"));
        break;
    case 3:
        setIconAndName("arrow-explode", tr("Explode Tool"));
        break;
    default:
        break;
    }
}

void SimpleTransformTool::doAction(bool alternative)
{
    if (doc->protectLayer)
        return;
    // Each turns the whole layer, its record included: on a large photo
    // that may pass a quarter second.
    WaitCursor wait;
    EditToolWindow *win = editToolWindow(app);
    ToolBrushEdits *brush = win ? win->brushEdits() : nullptr;
    const bool brushInUse = brush && (brush->stampFlag() || brush->cloneStyleFlag());

    if (mode == 2) {
        // Direction 1 is clockwise and 2 the other way; the transform dialog gets the same choice
        // as 90 or -90 degrees.
        const int dir = alternative ? 2 : 1;
        if (win && win->isTransformToolCurrent()) {
            win->rotateTransformDialogBy(alternative ? -90 : 90);
            return;
        }
        const double r = doc->currentImageResolutionRatio();
        // A ratio that is zero, negative or NaN is handled like square pixels, which keeps it out
        // of the division in turnFloatingLayer.
        if (!(r == 1.0) && r > 0) {
            if (brushInUse) {
                brush->mirrorFlip(dir);
                return;
            }
            // The main layer is left to rotateCurrentLayer below, even when its pixels are not
            // square.
            if (doc->currentLayer() && doc->currentLayerType() != MainLayer) {
                turnFloatingLayer(r, dir);
                return;
            }
        } else if (brushInUse) {
            brush->mirrorFlip(dir);
            return;
        }
        if (!doc->currentLayer())
            return;
        doc->putUndoStack(ChangeLayerFlip, std::make_shared<LayerChangeParams_ChangeLayerFlip>(dir));
        doc->rotateCurrentLayer(dir);
        return;
    }
    // The alternative action exists just for the turn; the other modes ignore it.
    if (alternative)
        return;
    switch (mode) {
    case 0:
        if (brushInUse) {
            brush->mirrorCurrentBrushY();
        } else if (doc->currentLayer()) {
            doc->putUndoStack(MirrorLayerY);
            doc->mirrorYCurrentLayer();
        }
        break;
    case 1:
        if (brushInUse) {
            brush->mirrorCurrentBrushX();
        } else if (doc->currentLayer()) {
            doc->putUndoStack(MirrorLayerX);
            doc->mirrorXCurrentLayer();
        }
        break;
    case 3:
        if (brushInUse) {
            brush->swapCurrentBrushHalves();
        } else if (doc->currentLayer()) {
            doc->putUndoStack(ExplodeLayer);
            doc->explodeCurrentLayer();
        }
        break;
    default:
        break;
    }
}

// Expects a current layer and a ratio above zero, both checked by doAction.
void SimpleTransformTool::turnFloatingLayer(double r, int dir)
{
    Layer *l = doc->currentLayer();
    const QRect before = l->pos;
    const int cx = (before.left() + before.right()) / 2;
    const int cy = (before.top() + before.bottom()) / 2;
    // (dx, dy) -> (-r dy, dx / r) clockwise, (r dy, -dx / r) the other way;
    // row vectors, so m12 is the y' contribution of x.
    const double s = dir == 1 ? 1.0 : -1.0;
    // With r = 2 and direction 1, the offset (10, 0) becomes (0, 5) and (0, 5) becomes (-10, 0),
    // so lengths stay the same once the pixel shape is counted.
    const QTransform turn(0.0, s / r, -s * r, 0.0, 0.0, 0.0);
    // With row vectors the leftmost factor applies first: the centre moves to the origin, the turn
    // follows, then the centre moves back.
    const QTransform m = QTransform::fromTranslate(-cx, -cy) * turn * QTransform::fromTranslate(cx, cy);
    doc->putUndoStack(ChangeLayerImage);
    const int u = before.left(), t = before.top();
    const int w = l->imageWidth(), h = l->imageHeight();
    // the document maps the outline through M itself
    QPolygon outline;
    // Corners are inclusive, hence the -1: width 20 from u = 5 ends at 24.
    outline << QPoint(u, t) << QPoint(u + w - 1, t) << QPoint(u + w - 1, t + h - 1) << QPoint(u, t + h - 1);
    doc->setTransformPolygon(outline);
    doc->transformCurrentLayer(m, dir == 1 ? M_PI / 2 : -M_PI / 2, before.width(), before.height(), true, 0, false,
                               0);
    doc->endTransform();
    // The layer is fetched again after the transform, and the refresh gets both the old and the
    // new rectangle, so that the area it left is repainted too.
    Layer *now = doc->currentLayer();
    doc->emitRefreshLayer(before, now ? now->pos : before, std::max(2, toolTruncToInt(zoomX / 2)));
}
