/*
 * Gathers an outline from presses and drags, paints it while it grows and turns it into a
 * selection; with a floating layer current, the same events move that layer instead. moveMode
 * picks between the two, and layerChangedSlot sets it from the document's current layer, on
 * activation as well. A capture outlives the button: releases leave it open, and a right press
 * closes or drops it. Events arrive in screen pixels and are divided by the zoom, while drawing
 * multiplies back. Refreshes are computed from the captured points and captureInProgress, so they
 * must be asked for before either is cleared.
 */
#include "tools/FreeHandSelect.h"

#include "core/UiHooks.h"
#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

FreeHandSelect::FreeHandSelect(ToolWindow *app, int kind, KanvoxDoc *doc, KanvoxDraw *draw, KanvoxView *view,
                               PropObject *props)
    : SelectToolBase(app, kind, props), doc(doc), draw(draw), view(view)
{
    toolCursor = QCursor(Qt::ArrowCursor);
    currentCursor = toolCursor;
    setIconAndName("select-lasso", tr("Select"));
    if (props)
        setShowsProperties(true);
    if (doc)
        connect(doc, &KanvoxDoc::layerChanged, this, &FreeHandSelect::layerChangedSlot);
}

// Outline points lie on the nearest pixel corner.
QPoint FreeHandSelect::imagePoint(int x, int y) const
{
    // At zoom 4, x = 5 gives 1.25 + 0.5, cut to corner 1, and x = 7 gives 1.75 + 0.5, cut to
    // corner 2.
    return QPoint(toolTruncToInt(x / zoomX + 0.5), toolTruncToInt(y / zoomY + 0.5));
}

// Leaves the points alone; callers clear them first.
void FreeHandSelect::endCapture()
{
    captureInProgress = false;
    lassoInProgress = false;
}

void FreeHandSelect::repaintNow()
{
    if (draw)
        draw->commitPendingDirectDraws();
    if (view)
        view->refresh_scheduled_region();
}

// Empty without points. The rubber line counts only while captureInProgress is set.
QRect FreeHandSelect::captureArea() const
{
    if (points.isEmpty())
        return QRect();
    QRect box = QPolygon(points.toVector()).boundingRect();
    if (captureInProgress)
        box |= QRect(lastPoint, currentPoint).normalized();
    // The pens are at least 2 screen pixels wide: at a zoom under 1 they
    // reach over several picture pixels.
    const double zoom = std::min(zoomX, zoomY);
    const double pen = std::max(2, toolTruncToInt(0.5 * zoomX));
    // Dividing by the smaller zoom gives the wider margin. At zoom 0.25 the pen is 2 and the reach
    // 8 + 1 = 9 picture pixels; at zoom 8 the pen is 4 and the reach 1 + 1 = 2. A zoom of 0 must
    // not be divided by.
    const int reach = zoom > 0 ? int(std::ceil(pen / zoom)) + 1 : 2;
    return box.adjusted(-reach, -reach, reach, reach);
}

void FreeHandSelect::refreshCapture()
{
    const QRect area = captureArea();
    if (doc && !area.isEmpty())
        doc->refreshRect(area);
}

// The argument is ignored; the document's current layer decides the mode.
void FreeHandSelect::layerChangedSlot(Layer *)
{
    if (doc && isFloatingLayer(doc->currentLayer())) {
        floatingLayerCurrent = true;
        moveMode = 1;
        lassoInProgress = false;
    } else {
        moveMode = 0;
        captureInProgress = false;
        floatingLayerCurrent = false;
        lassoInProgress = false;
    }
    // A layer change ends a capture; its points must not join the next one.
    refreshCapture();
    captureInProgress = false;
    points.clear();
}

void FreeHandSelect::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> w, KanvoxQPainter *painter)
{
    if (!w || !w->event || !doc)
        return;
    hasPointer = true;
    const QPoint p = imagePoint(w->x, w->y);
    pointerPoint = p;
    if (painter)
        painter->end();
    lastRawPos = QPoint(w->x, w->y);
    const int m = combineModeFromModifiers(w->event->modifiers());
    const Qt::MouseButton b = w->event->button();
    // A left press counts only inside the main layer, a right press anywhere.
    if (b == Qt::LeftButton && doc->mainLayer && doc->mainLayer->pos.contains(p)) {
        pressedInImage = true;
        setLayerInSelectionSet(true, doc->currentLayer());
    } else if (b == Qt::RightButton) {
        rightPressed = true;
    }

    if (moveMode == 0) {
        if (pressedInImage) {
            // Only a fresh capture resets the mode. One begun below with a modifier already has
            // captureInProgress set, so its later clicks keep the combine mode.
            if (!captureInProgress) {
                startPoint = p;
                combineMode = SelectionCombineMode::New;
            }
            captureInProgress = true;
            lastPoint = currentPoint = p;
            addPointOrMove(p.x(), p.y());
            lassoInProgress = true;
            // the outline's new edge to this point
            refreshCapture();
        } else if (rightPressed && captureInProgress) {
            // the rubber line to the pointer goes with the capture
            refreshCapture();
            // Two points enclose nothing. Three corners A, B, C are closed to A, B, C, A by
            // appending the start point.
            if (points.size() > 2) {
                currentPoint = lastPoint;
                addPointOrMove(startPoint.x(), startPoint.y());
                finishCapture();
            } else {
                // Discard before endCapture: the refresh includes the rubber line only while the
                // capture flag is still set.
                discardCapture();
                endCapture();
            }
        }
        return;
    }

    currentPoint = p;
    Layer *l = doc->currentLayer();
    // offLayer comes from the last updateCursor. The record is pushed at the press, ahead of the
    // moves a drag makes, so one drag is one undo step.
    if (offLayer == 0 && m == 0) {
        doc->putUndoStack(MoveLayer);
        lassoInProgress = false;
        return;
    }
    if (offLayer == 1 && rightPressed) {
        doc->flattenCurrentLayer();
        doc->selectLayer(doc->currentIndex + 1);
        lassoInProgress = false;
        return;
    }
    // A modifier over an unmoved selection starts a combining capture. moveMode goes back to 0, so
    // the following presses and drags add points instead of moving the layer.
    if (pressedInImage && l && l->type == SelectionLayer && !l->moved) {
        if (m >= 1 && m <= 3) {
            combineMode = SelectionCombineMode(m);
            moveMode = 0;
            captureInProgress = true;
            startPoint = lastPoint = currentPoint = p;
            points.clear();
            points.append(p);
            lassoInProgress = true;
        } else {
            lassoInProgress = false;
        }
    }
}

void FreeHandSelect::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> w, KanvoxQPainter *)
{
    if (!w || !doc)
        return;
    lastRawPos = QPoint(w->x, w->y);
    hasPointer = true;
    QPoint p = imagePoint(w->x, w->y);
    pointerPoint = p;
    const int m = w->event ? combineModeFromModifiers(w->event->modifiers()) : 0;
    // Outline points are pixel corners: 0 to width and 0 to height.
    if (doc->mainLayer) {
        const QRect &r = doc->mainLayer->pos;
        // std::clamp needs its upper bound not below the lower one, hence the inner max.
        p.setX(std::clamp(p.x(), 0, std::max(0, r.width())));
        p.setY(std::clamp(p.y(), 0, std::max(0, r.height())));
    } else {
        p.setX(std::max(0, p.x()));
        p.setY(std::max(0, p.y()));
    }
    if (pressedInImage) {
        bool moved = false;
        addPointOrMove(p.x(), p.y(), &moved);
        // A moved layer has already been refreshed by the document; a captured point has not and
        // falls through to the refresh below.
        if (moved) {
            repaintNow();
            return;
        }
    } else {
        updateCursor(p.x(), p.y(), m);
    }
    if (doc->mainLayer)
        doc->refreshRect(doc->mainLayer->pos);
    repaintNow();
}

void FreeHandSelect::addPointOrMove(int x, int y, bool *moved)
{
    if (moveMode == 0) {
        points.append(QPoint(x, y));
    } else if (moveMode == 1 && offLayer == 0 && doc) {
        // The offset is the old position minus the new one: a drag from x 10 to x 14 passes -4.
        const int dx = currentPoint.x() - x, dy = currentPoint.y() - y;
        if (dx != 0 || dy != 0) {
            doc->moveCurrentLayerAndRefresh(dx, dy, moveBorder());
            if (moved)
                *moved = true;
            doc->setCurrentLayerResizeable(false);
        }
    }
    // The next drag offset is measured from here, and the rubber line shrinks to nothing at the
    // new point.
    lastPoint = currentPoint = QPoint(x, y);
}

void FreeHandSelect::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> w, KanvoxQPainter *)
{
    if (w)
        lastRawPos = QPoint(w->x, w->y);
    pressedInImage = rightPressed = false;
    if (doc)
        setLayerInSelectionSet(false, doc->currentLayer());
}

// Sets offLayer, which decides what the next press or drag does. A held modifier counts as off the
// layer even over its visible pixels, so that a press there can start a combining capture. During
// a capture only the rubber line's free end moves.
void FreeHandSelect::updateCursor(int x, int y, int modifierMode)
{
    if (moveMode == 1 && floatingLayerCurrent) {
        if (modifierMode == 0 && doc && doc->pointVisible(x, y)) {
            offLayer = 0;
            currentCursor = moveCursor;
        } else {
            offLayer = 1;
            currentCursor = toolCursor;
        }
        emit setCursor(currentCursor);
    } else if (moveMode == 0 && captureInProgress) {
        currentPoint = QPoint(x, y);
    }
}

// A modifier can change while the mouse rests, so the last pointer position is tested again.
void FreeHandSelect::keyReleased(QKeyEvent *e, KanvoxQPainter *)
{
    if (e && hasPointer && moveMode == 1)
        updateCursor(pointerPoint.x(), pointerPoint.y(), combineModeFromModifiers(e->modifiers()));
}

void FreeHandSelect::keyPressed(QKeyEvent *e, KanvoxQPainter *)
{
    if (!e || !doc)
        return;
    if (hasPointer && moveMode == 1)
        updateCursor(pointerPoint.x(), pointerPoint.y(), combineModeFromModifiers(e->modifiers()));
    Layer *l = doc->currentLayer();
    if (l && l != doc->mainLayer) {
        const int step = arrowStep();
        int dx = 0, dy = 0;
        if (!arrowOffsets(e->key(), step, dx, dy))
            return;
        if (moveMode == 1) {
            doc->moveCurrentLayerAndRefresh(dx, dy, moveBorder());
            currentPoint += QPoint(dx, dy);
        }
        scrollForArrow(e->key(), step, true);
        return;
    }
    scrollForArrow(e->key(), 0, false);
}

void FreeHandSelect::finishCapture()
{
    // The shape and its area are taken before the points and the flag they depend on are cleared.
    polygon = QPolygon(points.toVector());
    const QRect shown = captureArea();
    points.clear();
    endCapture();
    if (!doc)
        return;
    // The outline gives way to the selection's border over the same box,
    // painted once the selection is made (or refused).
    struct Refresh {
        KanvoxDoc *doc;
        QRect area;
        // Being a destructor, it also runs on the early returns below.
        ~Refresh()
        {
            if (!area.isEmpty())
                doc->refreshRect(area);
        }
    } refresh{doc, shown};
    if (combineMode == SelectionCombineMode::New) {
        // Refused at 20 layers: nothing to record.
        if (!doc->createLayerFromPolygon(polygon, SelectionLayer, Layer::Freehand)) {
            beep();
            return;
        }
    } else {
        // The prior shape, so that undo restores it.
        doc->putUndoStack(ChangeLayerImage);
        // Odd-even filling leaves out parts the outline winds round twice, such as the centre of a
        // five-pointed star drawn in one stroke.
        doc->setSelectionFromRegion(int(combineMode), QRegion(polygon, Qt::OddEvenFill));
    }
    // An emptied layer is dropped before a CreateLayer record or the switch to move mode can refer
    // to it.
    if (doc->deleteCurrentLayerIfEmpty())
        return;
    if (combineMode == SelectionCombineMode::New)
        doc->putUndoStack(CreateLayer);
    moveMode = 1;
    floatingLayerCurrent = true;
}

void FreeHandSelect::discardCapture()
{
    if (points.isEmpty())
        return;
    refreshCapture();
    points.clear();
}

void FreeHandSelect::drawPath(QPainter *p, int ox, int oy)
{
    if (moveMode != 0 || points.isEmpty() || !p)
        return;
    auto at = [&](const QPoint &q) {
        // The scaled value is truncated before the offset comes off, so scrolling does not shift
        // the rounding: at zoom 1.5, corner 5 is 7 whatever the offset.
        return QPointF(toolTruncToInt(q.x() * zoomX) - ox, toolTruncToInt(q.y() * zoomY) - oy);
    };
    QPainterPath path(at(points.first()));
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(at(points[i]));
    p->save();
    p->setBrush(Qt::NoBrush);
    for (const QPen &pen : outlinePens(zoomX)) {
        p->setPen(pen);
        p->drawPath(path);
    }
    p->restore();
}

void FreeHandSelect::drawRubberLine(QPainter *p, int x1, int y1, int x2, int y2)
{
    if (!p)
        return;
    const QPoint a(toolTruncToInt(zoomX * x1), toolTruncToInt(zoomY * y1));
    const QPoint b(toolTruncToInt(zoomX * x2), toolTruncToInt(zoomY * y2));
    p->save();
    for (const QPen &pen : outlinePens(zoomX)) {
        p->setPen(pen);
        p->drawLine(a, b);
    }
    p->restore();
}

void FreeHandSelect::drawCapture(QPainter *p, int ox, int oy)
{
    if (!p || moveMode != 0 || !captureInProgress)
        return;
    drawPath(p, ox, oy);
    p->save();
    // drawRubberLine knows no offset; this shift makes its start meet the outline's last point.
    p->translate(-ox, -oy);
    drawRubberLine(p, lastPoint.x(), lastPoint.y(), currentPoint.x(), currentPoint.y());
    p->restore();
}

void FreeHandSelect::beforeRefresh(QPainter *painter, int offsetX, int offsetY)
{
    drawCapture(painter, offsetX, offsetY);
}

void FreeHandSelect::afterRefresh(QPainter *painter, int offsetX, int offsetY)
{
    drawCapture(painter, offsetX, offsetY);
}

void FreeHandSelect::drawViewContents(QPainter *painter, int, int, int, int)
{
    if (moveMode == 0)
        drawPath(painter, 0, 0);
}

void FreeHandSelect::onActivate()
{
    layerChangedSlot(nullptr);
}

void FreeHandSelect::onDeactivate()
{
    if (moveMode == 0) {
        discardCapture();
        captureInProgress = false;
    }
    // The view shares this flag and would go on auto-scrolling with no button held.
    lassoInProgress = false;
    emit unsetCursor();
}
