/*
 * Collects three clicked points and draws an elliptic arc through them, first as a preview and
 * then for good. Presses advance count from 0 to 3, and the release that finds 3 writes the arc
 * and returns count to 0. While pending is set, that release draws another preview, and the next
 * press, finalizeToUndoable or onDeactivate turns it into the final arc. The points and the button
 * therefore have to survive until then.
 */
#include "tools/ElipArcTool.h"

#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "raster/DrawingParameters.h"

#include <QMouseEvent>

ElipArcTool::ElipArcTool(ToolWindow *app, DrawOpSet *ops, KanvoxDoc *doc, int kind, PropObject *props)
    : ToolBase(app, kind, props), ops(ops), doc(doc)
{
    toolCursor = QCursor(Qt::ArrowCursor);
    setIconAndName("draw-curve", tr("Ellipse Arc Tool"));
    if (props)
        setShowsProperties(true);
}

// The drawing canvas is cleared first, so each preview replaces the one before it instead of
// piling up. A left button passes true for the flag before the mode; other buttons pass false.
void ElipArcTool::drawArc(KanvoxQPainter *painter, FinishedMode mode)
{
    if (!ops || !doc)
        return;
    if (Layer *layer = doc->currentLayer())
        layer->clearDrawingCanvas();
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    ops->drawEllipArc(dp, QPointF(pointX[0], pointY[0]), QPointF(pointX[1], pointY[1]), QPointF(pointX[2], pointY[2]),
                      true, button == Qt::LeftButton, mode);
}

void ElipArcTool::drawFinalArc(KanvoxQPainter *painter)
{
    drawArc(painter, pending ? allPreview : allIsFinished);
    if (doc)
        doc->refreshLayer();
}

void ElipArcTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e || !e->event)
        return;
    // A kept-open arc is written before this press overwrites the button and the first point it
    // was drawn with. Clearing pending first makes drawFinalArc choose allIsFinished.
    if (pending && !inProgress && count == 0) {
        pending.set(false);
        drawFinalArc(painter);
    }
    pending.setIfCtrl(*e);
    // The third point is set and its button still down; another press must not start a new arc.
    if (count == 3 && inProgress)
        return;
    if (count >= 3)
        count = 0;
    button = e->event->button();
    if (button == Qt::MiddleButton)
        return;
    inProgress = true;
    const QPoint p = eventPixel(*e);
    pointX[count] = p.x();
    pointY[count] = p.y();
    if (count < 2) {
        ++count;
    } else {
        // The third press only previews; count 3 tells the release to finish.
        drawArc(painter, allPreview);
        count = 3;
    }
    if (doc)
        doc->refreshLayer();
    updateDrawEditState();
}

void ElipArcTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e)
        return;
    if (inProgress)
        pending.setIfCtrl(*e);
    // The first release clears inProgress again, so the pen preview also follows the mouse between
    // the first and second click.
    if (mouseInView && !inProgress) {
        if (pending || !app || !app->penPreview() || colorPickKeyDown)
            return;
        DrawingParameters dp;
        dp.resetFromKanvoxQPainter(painter);
        const QPoint p = eventPixel(*e);
        drawPenPreview(doc, ops, dp, p.x(), p.y());
        return;
    }
    if (inProgress && count >= 2) {
        const QPoint p = eventPixel(*e);
        pointX[2] = p.x();
        pointY[2] = p.y();
        drawArc(painter, allPreview);
    }
}

void ElipArcTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e)
        return;
    if (inProgress)
        pending.setIfCtrl(*e);
    // count is reset but the points stay, because a pending arc is redrawn from them.
    if (count == 3) {
        count = 0;
        drawFinalArc(painter);
    }
    // After the second click count is 2, so inProgress stays set and the arc follows the mouse
    // with no button held.
    if (count < 2)
        inProgress = false;
    if ((count == 1 || count == 2) && doc)
        doc->refreshLayer();
    updateDrawEditState();
}

void ElipArcTool::enableCommonProperties(bool enable)
{
    if (ToolCommonProp *common = app ? app->commonProp() : nullptr) {
        common->showAspectDrawOption(enable);
        common->showThickLinesOption(enable);
    }
}

void ElipArcTool::repaint(KanvoxQPainter *painter)
{
    if (pending)
        drawFinalArc(painter);
}

// Marks the first two points with crosses at the centre of their zoomed pixel: x 10 at zoom 4
// gives 40 + 2 = 42. The third point gets none, since the arc itself ends there.
void ElipArcTool::drawViewContents(QPainter *painter, int, int, int, int)
{
    if (!painter)
        return;
    const int n = count < 2 ? count : 2;
    if (n == 0)
        return;
    painter->save();
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter->setPen(QPen(QColor(128, 128, 0), 0));
    for (int i = 0; i < n; ++i) {
        const int cx = toolTruncToInt(pointX[i] * zoomX) + toolTruncToInt(zoomX * 0.5);
        const int cy = toolTruncToInt(pointY[i] * zoomY) + toolTruncToInt(zoomY * 0.5);
        painter->drawLine(cx - 15, cy, cx + 15, cy);
        painter->drawLine(cx, cy - 15, cx, cy + 15);
    }
    painter->restore();
}

void ElipArcTool::leaveEvent(QEvent *e)
{
    ToolBase::leaveEvent(e);
    // A pending arc must stay visible when the mouse leaves, so only other previews are wiped.
    if (!pending && doc)
        if (Layer *layer = doc->currentLayer())
            layer->clearDrawingCanvas();
}

void ElipArcTool::finalizeToUndoable()
{
    if (!pending.end())
        return;
    // own is declared outside the if so that a painter it holds lives through the drawing.
    std::shared_ptr<KanvoxQPainter> own;
    if (KanvoxQPainter *painter = pending.painter(nullptr, own))
        drawFinalArc(painter);
}

void ElipArcTool::onActivate()
{
    count = 0;
    inProgress = false;
    pending.set(false);
}

void ElipArcTool::onDeactivate()
{
    // Runs before anything is reset, as it draws from the stored points. The margin of 15 below
    // matches the arm length of the crosses in drawViewContents, and the loop needs count before
    // it is zeroed.
    finalizeToUndoable();
    if (ops)
        for (int i = 0; i < count && i < 3; ++i)
            ops->screenRefreshRect(pointX[i], pointY[i], 1, 1, 15);
    if (inProgress) {
        if (ops)
            ops->cancelEllipseArc();
        inProgress = false;
    }
    count = 0;
    updateDrawEditState();
}
