/*
 * Turns mouse and key events into new selections, layer moves and edge drags on the document's
 * current layer. In Define mode a rectangle is spanned between the anchor and drag points; in Move
 * mode the layer itself is shifted or resized. hitTest stores what lies under the pointer in
 * hitZone, and the press, dragTo and release act on that zone, so it has to be up to date before a
 * drag starts. A press opens a joined undo step, which the release or a tool switch closes. Layer
 * changes reported by the document reset both mode and zone through layerChangedSlot.
 */
#include "tools/SelectTool.h"

#include "core/IconPath.h"
#include "core/UiHooks.h"
#include "document/KanvoxDoc.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstdlib>

namespace {

// Tells the four resize zones apart from None and Inside.
bool isEdge(SelectHitZone z)
{
    return z == SelectHitZone::LeftEdge || z == SelectHitZone::RightEdge || z == SelectHitZone::TopEdge ||
           z == SelectHitZone::BottomEdge;
}

} // namespace

SelectTool::SelectTool(ToolWindow *app, int kind, int shape, KanvoxDoc *doc, PropObject *props, bool layerMoveTool)
    : SelectToolBase(app, kind, props), shape(shape), doc(doc), layerMoveTool(layerMoveTool)
{
    // A layer move tool starts in Move, and layerChangedSlot keeps it there.
    editMode = layerMoveTool ? SelectEditMode::Move : SelectEditMode::Define;
    toolCursor = QCursor(Qt::ArrowCursor);
    currentCursor = toolCursor;
    if (!layerMoveTool)
        setIcons(iconPixmapForName("select-rectangular"), iconPixmapForName("select-ellipse"));
    if (props)
        setShowsProperties(true);
    if (doc) {
        // The connection is stored because dragTo cuts it during a resize and makes it again
        // afterwards.
        layerChangedConnection = connect(doc, &KanvoxDoc::layerChanged, this, &SelectTool::layerChangedSlot);
        connect(doc, &KanvoxDoc::MarchAnts, this, &SelectTool::refresh);
    }
}

// Converts a view point to an image pixel that is not negative. In Define mode it is also held to
// the main layer's last pixel: with a width of 100, x = 130 becomes 99. In Move mode 130 stays
// 130, so a layer can be dragged past the right and bottom edges.
QPoint SelectTool::limitedImagePoint(int x, int y) const
{
    QPoint p = pixelAt(x, y);
    p.setX(std::max(0, p.x()));
    p.setY(std::max(0, p.y()));
    if (editMode == SelectEditMode::Define && doc && doc->mainLayer) {
        const QRect &m = doc->mainLayer->pos;
        p.setX(std::min(p.x(), m.right() - m.left()));
        p.setY(std::min(p.y(), m.bottom() - m.top()));
    }
    return p;
}

// Sorts the two points, so a band may be drawn in any direction. Both corners belong to the
// rectangle: anchor 10 and drag 4 give columns 4 to 10, which is 7 wide, and a click without a
// drag gives one pixel.
QRect SelectTool::definedRect() const
{
    return QRect(QPoint(std::min(anchorX, dragX), std::min(anchorY, dragY)),
                 QPoint(std::max(anchorX, dragX), std::max(anchorY, dragY)));
}

bool SelectTool::floatingCurrent() const
{
    return doc && isFloatingLayer(doc->currentLayer());
}

void SelectTool::emitCursor(const QCursor &c)
{
    currentCursor = c;
    emit setCursor(currentCursor);
}

// The argument is ignored and the current layer is asked for instead, which is why onActivate can
// pass null. A selection that is resizeable or not yet moved can still be redefined; other kinds
// of floating layer can be redefined only while resizeable.
void SelectTool::layerChangedSlot(Layer *)
{
    Layer *l = doc ? doc->currentLayer() : nullptr;
    if (isFloatingLayer(l)) {
        floatingLayerCurrent = true;
        if (layerMoveTool)
            editMode = SelectEditMode::Move;
        else if (l->isResizeable)
            editMode = SelectEditMode::Define;
        else if (l->type == SelectionLayer)
            editMode = l->moved ? SelectEditMode::Move : SelectEditMode::Define;
        else
            editMode = SelectEditMode::Move;
    } else {
        floatingLayerCurrent = false;
        editMode = layerMoveTool ? SelectEditMode::Move : SelectEditMode::Define;
    }
    // The old zone belonged to the previous layer or mode; the next hit test finds a new one.
    hitZone = SelectHitZone::None;
}

// Works in one direction only: Define becomes Move once the current layer is moved, but a false
// flag does not bring Define back.
void SelectTool::layerMovedStatusChangedSlot(Layer *layer, bool moved)
{
    if (doc && layer == doc->currentLayer() && editMode == SelectEditMode::Define && moved)
        editMode = SelectEditMode::Move;
}

void SelectTool::refresh()
{
    if (doc)
        doc->refreshLayer();
}

// Needs a document; hitTest checks for one before calling. In Define mode a held modifier makes
// even a visible point count as None, so that a press there starts a band to combine with the
// selection instead of picking the layer up.
void SelectTool::visibilityRule(int x, int y, int modifierMode)
{
    if (doc->pointVisible(x, y) && !(modifierMode != 0 && editMode == SelectEditMode::Define)) {
        hitZone = SelectHitZone::Inside;
        emitCursor(moveCursor);
    } else {
        hitZone = SelectHitZone::None;
        emitCursor(toolCursor);
    }
}

void SelectTool::hitTest(int x, int y, int modifierMode)
{
    // keyReleased compares against this to see whether the modifiers have changed since the last
    // test.
    lastModifierMode = modifierMode;
    if (!doc)
        return;
    // In Move mode merely hovering can change the current layer. Such a pick is remembered and
    // handed to joinUndoStepsBegin at the next press; a pick made while a gesture is open is not.
    if (editMode == SelectEditMode::Move) {
        const int before = doc->currentIndex;
        doc->selectLayerAt(x, y);
        if (doc->currentIndex != before && !gestureOpen)
            hoverPicked = true;
    }
    // Read only now, because the call above may have chosen another layer.
    Layer *l = doc->currentLayer();
    if (!isFloatingLayer(l)) {
        emitCursor(toolCursor);
        return;
    }
    const int tx = edgeTolerance(zoomX), ty = edgeTolerance(zoomY);
    const QRect &r = l->pos;
    const int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    // The comparison is strict: with a tolerance of 3, a left edge at 10 is hit from 8 to 12.
    // Widening to 64 bits first keeps the subtraction from overflowing for far-off coordinates.
    const bool nearLeft = std::abs(int64_t(x) - left) < tx, nearRight = std::abs(int64_t(x) - right) < tx;
    const bool nearTop = std::abs(int64_t(y) - top) < ty, nearBottom = std::abs(int64_t(y) - bottom) < ty;
    const bool inRows = top <= y && y <= bottom, inColumns = left <= x && x <= right;
    const bool resizable = l->isMoved() || layerMoveTool;

    if (editMode == SelectEditMode::Define) {
        // An edge drag redefines the selection's own rectangle on both axes.
        auto fromRect = [&](bool horizontal, bool first) {
            // The grabbed edge goes into the drag point and the opposite one into the anchor. For
            // columns 10 to 50 with the left edge grabbed, anchorX is 50 and dragX is 10; a drag
            // to 20 then gives 20 to 50.
            if (horizontal) {
                anchorX = first ? right : left;
                dragX = first ? left : right;
                anchorY = top;
                dragY = bottom;
            } else {
                anchorY = first ? bottom : top;
                dragY = first ? top : bottom;
                anchorX = left;
                dragX = right;
            }
        };
        // Left and right are tried first, so a corner counts as a side edge here. In Move mode
        // below, top and bottom come first.
        if (nearLeft && inRows) {
            hitZone = SelectHitZone::LeftEdge;
            fromRect(true, true);
            emitCursor(edgeCursorH);
        } else if (nearRight && inRows) {
            hitZone = SelectHitZone::RightEdge;
            fromRect(true, false);
            emitCursor(edgeCursorH);
        } else if (nearTop && inColumns) {
            hitZone = SelectHitZone::TopEdge;
            fromRect(false, true);
            emitCursor(edgeCursorV);
        } else if (nearBottom && inColumns) {
            hitZone = SelectHitZone::BottomEdge;
            fromRect(false, false);
            emitCursor(edgeCursorV);
        } else {
            visibilityRule(x, y, modifierMode);
        }
        return;
    }
    // Without repeat resizing the edges are not offered, which matches dragTo: there such a layer
    // can only be moved as a whole.
    if (!resizable) {
        visibilityRule(x, y, modifierMode);
    } else if (nearTop && inColumns) {
        hitZone = SelectHitZone::TopEdge;
        emitCursor(resizeCursorV);
    } else if (nearBottom && inColumns) {
        hitZone = SelectHitZone::BottomEdge;
        emitCursor(resizeCursorV);
    } else if (nearLeft && inRows) {
        hitZone = SelectHitZone::LeftEdge;
        emitCursor(resizeCursorH);
    } else if (nearRight && inRows) {
        hitZone = SelectHitZone::RightEdge;
        emitCursor(resizeCursorH);
    } else {
        visibilityRule(x, y, modifierMode);
    }
}

void SelectTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> w, KanvoxQPainter *)
{
    if (!w || !w->event || !doc)
        return;
    // Emitted before any undo record of this gesture is put, so that they all fall inside the
    // joined step.
    emit joinUndoStepsBegin(hoverPicked);
    hoverPicked = false;
    gestureOpen = true;
    combineMode = SelectionCombineMode::Replace;
    previousPos = lastPos = QPoint(w->x, w->y);
    const int m = combineModeFromModifiers(w->event->modifiers());
    Qt::MouseButton b = w->event->button();
    const QPoint p = pixelAt(w->x, w->y);
    // Only a left press inside the main layer starts a drag; after any other press, mouseMoved
    // just goes on hit testing.
    if (b == Qt::LeftButton && doc->mainLayer && doc->mainLayer->pos.contains(p)) {
        pressedInImage = true;
        b = Qt::NoButton;
    }
    if (b == Qt::RightButton)
        rightPressed = true;

    if (editMode == SelectEditMode::Define) {
        // hitTest has already set the anchor and drag points from the selection's edges;
        // overwriting them here would lose the rectangle.
        if (isEdge(hitZone))
            return;
        Layer *l = doc->currentLayer();
        // A plain press inside the selection picks it up: the tool goes over to Move, and the undo
        // record is put before the first drag shifts the layer. Mode and zone are set after
        // setCurrentLayerResizeable because a layer change reported by that call would reset them.
        if (hitZone == SelectHitZone::Inside && m == 0) {
            anchorX = dragX = p.x();
            anchorY = dragY = p.y();
            doc->setCurrentLayerResizeable(false);
            combineMode = SelectionCombineMode::New;
            editMode = SelectEditMode::Move;
            setLayerInSelectionSet(true, doc->currentLayer());
            doc->putUndoStack(MoveLayer);
            hitZone = SelectHitZone::Inside;
            return;
        }
        anchorX = dragX = p.x();
        anchorY = dragY = p.y();
        if (l && l->type == SelectionLayer) {
            if (rightPressed) {
                doc->flattenCurrentLayer();
                return;
            }
            // A modifier makes the new band add to, cut from or intersect an unmoved selection.
            // The number is cast straight to the enum, so combineModeFromModifiers and
            // SelectionCombineMode must agree. Without a modifier the mode stays Replace, and the
            // band becomes the selection's new rectangle.
            if (pressedInImage && m != 0 && !l->moved) {
                combineMode = SelectionCombineMode(m);
                doc->setCurrentLayerResizeable(true);
                hitZone = SelectHitZone::None;
            }
        } else {
            combineMode = SelectionCombineMode::New;
        }
        return;
    }

    // Tested again at the press itself, since the layer and zone found by the last hover may no
    // longer fit. The current layer is read after this for the same reason.
    hitTest(p.x(), p.y(), m);
    anchorX = dragX = p.x();
    anchorY = dragY = p.y();
    Layer *l = doc->currentLayer();
    switch (hitZone) {
    case SelectHitZone::None:
        // The main layer is never dropped, nor a layer above it chosen.
        if (rightPressed && l && l != doc->mainLayer) {
            doc->flattenCurrentLayer();
            doc->selectLayer(doc->currentIndex + 1);
        }
        break;
    case SelectHitZone::Inside:
        if (m == 0) {
            setLayerInSelectionSet(true, l);
            doc->putUndoStack(MoveLayer);
        }
        break;
    default:
        // Reached for the four edges; the old rectangle is recorded before dragTo changes it.
        doc->putUndoStack(ChangeLayerRect);
        break;
    }
}

void SelectTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> w, KanvoxQPainter *)
{
    if (!w || !doc)
        return;
    previousPos = lastPos;
    lastPos = QPoint(w->x, w->y);
    const int m = w->event ? combineModeFromModifiers(w->event->modifiers()) : 0;
    const QPoint p = limitedImagePoint(w->x, w->y);
    // No drag is under way, so the move only updates zone and cursor.
    if (!pressedInImage) {
        hitTest(p.x(), p.y(), m);
        return;
    }
    // The band drawn before this move: redefining a current selection
    // moves its anchor too, so the last pointer point alone misses the old
    // edge.
    const QRect before = definedRect();
    dragTo(p.x(), p.y());

    const QPoint c = pixelAt(previousPos.x(), previousPos.y());
    // The area spans the band as it was, the band as it is now and the previous pointer position,
    // so that nothing of the old outline is left behind.
    const int xMin = std::min({anchorX, dragX, c.x(), before.left()});
    const int xMax = std::max({anchorX, dragX, c.x(), before.right()});
    const int yMin = std::min({anchorY, dragY, c.y(), before.top()});
    const int yMax = std::max({anchorY, dragY, c.y(), before.bottom()});
    int left = xMin, right = xMax, top = yMin, bottom = yMax;
    // With xMin 40 as the anchor and xMax 60, left becomes 2 * 40 - 60 = 20, so the area reaches
    // as far to the other side of the anchor as the drag point does.
    if (shape == 1) {
        // The ellipse box mirrored about the anchor.
        if (anchorX < dragX)
            left = 2 * xMin - xMax;
        else
            right = 2 * xMax - xMin;
        if (anchorY < dragY)
            top = 2 * yMin - yMax;
        else
            bottom = 2 * yMax - yMin;
    }
    const int g = moveBorder();
    // Past the right and bottom edges only where the pens reach there.
    const int after = zoomX < 1 ? g : 0;
    doc->refreshRect(QRect(QPoint(left - g, top - g), QPoint(right - 1 + after, bottom - 1 + after)));
}

void SelectTool::dragTo(int x, int y)
{
    if (!doc)
        return;
    if (editMode == SelectEditMode::Define) {
        // For an edge only one coordinate follows the pointer; the other axis keeps the extent
        // that hitTest took from the selection.
        switch (hitZone) {
        case SelectHitZone::LeftEdge:
        case SelectHitZone::RightEdge:
            dragX = x;
            break;
        case SelectHitZone::TopEdge:
        case SelectHitZone::BottomEdge:
            dragY = y;
            break;
        case SelectHitZone::Inside:
            break;
        case SelectHitZone::None:
            // With a floating layer current, the side nearer the pointer follows it. For anchor
            // 100 and drag 110 the middle is 105: x = 103 moves the anchor and gives 103 to 110,
            // while x = 107 moves the drag point and gives 100 to 107.
            if (floatingLayerCurrent) {
                if (x < (anchorX + dragX) / 2)
                    anchorX = x;
                else
                    dragX = x;
                if (y < (anchorY + dragY) / 2)
                    anchorY = y;
                else
                    dragY = y;
            } else {
                dragX = x;
                dragY = y;
            }
            break;
        }
        return;
    }
    if (hitZone == SelectHitZone::None)
        return;
    // In Move mode the drag point is the last position handled, and each step applies only the
    // difference from it. It is advanced at the end, so steps do not add up twice.
    const int ox = dragX, oy = dragY;
    if (x == ox && y == oy)
        return;
    const bool edge = isEdge(hitZone);
    // The layer changes of a resize must not recompute the mode.
    if (edge)
        disconnect(layerChangedConnection);
    Layer *l = doc->currentLayer();
    // A copy, because the calls below change the layer's own rectangle.
    const QRect oldPos = l ? l->pos : QRect();
    if (l && !l->isMoved() && !layerMoveTool) {
        if (hitZone == SelectHitZone::Inside)
            doc->moveCurrentLayerAndRefresh(ox - x, oy - y, moveBorder());
    } else {
        switch (hitZone) {
        case SelectHitZone::Inside:
            // The offset is the old point minus the new one: a drag from 10 to 14 passes -4.
            doc->moveCurrentLayerAndRefresh(ox - x, oy - y, moveBorder());
            break;
        case SelectHitZone::LeftEdge:
            // Moving the left or top edge passes the change twice, the second time negated,
            // because a shifted start alters the extent the other way. The right and bottom edges
            // change the extent alone.
            doc->adjustCurrentLayerRect(x - ox, 0, ox - x, 0);
            break;
        case SelectHitZone::RightEdge:
            doc->adjustCurrentLayerRect(0, 0, x - ox, 0);
            break;
        case SelectHitZone::TopEdge:
            doc->adjustCurrentLayerRect(0, y - oy, 0, oy - y);
            break;
        case SelectHitZone::BottomEdge:
            doc->adjustCurrentLayerRect(0, 0, 0, y - oy);
            break;
        default:
            break;
        }
    }
    // Nothing between the disconnect and this point may return early, or the tool would stop
    // following layer changes.
    if (edge) {
        layerChangedConnection = connect(doc, &KanvoxDoc::layerChanged, this, &SelectTool::layerChangedSlot);
        // A resize repeats the layer's picture over the new rectangle: all
        // of it is painted again, and what the old one covered beside it.
        if (l && l == doc->currentLayer() && l->pos != oldPos)
            doc->emitRefreshLayer(oldPos, l->pos, moveBorder());
    }
    dragX = x;
    dragY = y;
}

void SelectTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> w, KanvoxQPainter *)
{
    if (!w || !doc)
        return;
    // The release may still put undo records through finishRectangle, so the joined step is closed
    // only after it.
    release(*w);
    if (gestureOpen) {
        gestureOpen = false;
        emit joinUndoStepsEnd();
    }
}

void SelectTool::release(const KanvoxMouseEventWrapper &w)
{
    previousPos = lastPos;
    lastPos = QPoint(w.x, w.y);
    const int m = w.event ? combineModeFromModifiers(w.event->modifiers()) : 0;
    // A move or resize has already been applied step by step in dragTo, and without a drag there
    // is no band; both only need tidying up.
    if (editMode == SelectEditMode::Move || !pressedInImage) {
        pressedInImage = rightPressed = false;
        setLayerInSelectionSet(false, doc->currentLayer());
        doc->refreshLayer();
        return;
    }
    // The area to refresh grows to hold the band and the layer's place both before and after
    // finishRectangle, so the layer is read again further down.
    QRect area = definedRect();
    if (Layer *l = doc->currentLayer(); isFloatingLayer(l))
        area = area.united(l->pos);
    // A new layer is made only when no floating layer was current; otherwise the band reshapes the
    // one there is.
    finishRectangle(!floatingLayerCurrent);
    // The layer may be new or have another shape now, so zone and cursor are found afresh without
    // waiting for a mouse move.
    if (floatingCurrent()) {
        const QPoint p = limitedImagePoint(w.x, w.y);
        hitTest(p.x(), p.y(), m);
    }
    if (Layer *l = doc->currentLayer(); isFloatingLayer(l))
        area = area.united(l->pos);
    // The band is gone before its area is refreshed: the refresh may paint
    // at once.
    pressedInImage = rightPressed = false;
    setLayerInSelectionSet(false, doc->currentLayer());
    const int g = moveBorder();
    doc->refreshRect(area.adjusted(-g, -g, g, g));
}

void SelectTool::finishRectangle(bool createLayer)
{
    if (!doc)
        return;
    const QRect r = definedRect();
    // Both corners are inside the rectangle, hence the + 1: columns 4 to 10 are 7 wide.
    const int w = r.right() - r.left() + 1, h = r.bottom() - r.top() + 1;
    const Layer::GeometryType geometry = shape == 1 ? Layer::CircleG : Layer::RectangleG;
    // The creation is recorded after the layer exists, while the changes to an existing selection
    // below are recorded before they happen.
    if (createLayer) {
        // A refused layer (20 layers) gets no record: its undo would delete
        // another layer.
        if (doc->createLayerFromArea(r.left(), r.top(), w, h, SelectionLayer, geometry, true))
            doc->putUndoStack(CreateLayer);
        else
            beep();
        return;
    }
    Layer *l = doc->currentLayer();
    // A floating layer that is not a selection keeps its shape; the band has no effect on it.
    if (!l || l->type != SelectionLayer)
        return;
    switch (combineMode) {
    case SelectionCombineMode::Add:
    case SelectionCombineMode::Subtract:
    case SelectionCombineMode::Intersect:
        // The prior shape, so that undo restores it.
        doc->putUndoStack(ChangeLayerImage);
        doc->setSelectionFromRegion(int(combineMode), QRegion(r, shape == 1 ? QRegion::Ellipse : QRegion::Rectangle));
        break;
    default:
        // A new rectangle for the same selection: its old area and pixels
        // are one undo step.
        if (l->isDataLoaded() && w > 0 && h > 0)
            doc->putUndoStack(ChangeLayerImage);
        l->setGeometry(geometry);
        doc->setCurrentLayerArea(r.left(), r.top(), w, h, false);
        break;
    }
}

void SelectTool::keyPressed(QKeyEvent *e, KanvoxQPainter *)
{
    if (!e || !doc)
        return;
    const int m = combineModeFromModifiers(e->modifiers());
    const QPoint at = pixelAt(lastPos.x(), lastPos.y());
    // Tests at the last known pointer position. In Move mode this can make the layer under the
    // pointer current, so the arrow acts on the layer read after it.
    hitTest(at.x(), at.y(), m);
    Layer *l = doc->currentLayer();
    if (l && l != doc->mainLayer) {
        const int step = arrowStep();
        int dx = 0, dy = 0;
        // Keys other than arrows end here, after the hit test has already updated the cursor.
        if (!arrowOffsets(e->key(), step, dx, dy))
            return;
        if (editMode == SelectEditMode::Define) {
            // The first arrow only leaves define mode.
            doc->setCurrentLayerResizeable(false);
            editMode = SelectEditMode::Move;
        } else if (floatingCurrent() && (dx != 0 || dy != 0)) {
            doc->moveCurrentLayerAndRefresh(dx, dy, moveBorder());
            dragX += dx;
            dragY += dy;
        }
        scrollForArrow(e->key(), step, true);
        return;
    }
    // With no layer or only the main layer current there is nothing to move, so the key just goes
    // to the scrolling, with a step of 0.
    scrollForArrow(e->key(), 0, false);
}

void SelectTool::keyReleased(QKeyEvent *e, KanvoxQPainter *)
{
    if (!e)
        return;
    const int m = combineModeFromModifiers(e->modifiers());
    // A changed modifier can turn Inside into None or back, so zone and cursor are renewed even if
    // the pointer rests.
    if (m != lastModifierMode) {
        const QPoint at = pixelAt(lastPos.x(), lastPos.y());
        hitTest(at.x(), at.y(), m);
    }
}

// Swaps rectangle and ellipse, where 1 is the ellipse, and returns true only if it did. The
// argument plays no part; an inactive tool and the layer move tool refuse.
bool SelectTool::switchAlternativeMode(int)
{
    if (layerMoveTool || !active)
        return false;
    shape = shape == 1 ? 0 : 1;
    return true;
}

QPixmap SelectTool::icon()
{
    return shape == 1 ? alternativeIcon : toolIcon;
}

// The band exists only during a Define drag; release clears pressedInImage to make it vanish.
void SelectTool::drawViewContents(QPainter *painter, int, int, int, int)
{
    if (painter && pressedInImage && editMode == SelectEditMode::Define)
        drawRubberBand(painter, anchorX, anchorY, dragX, dragY);
}

void SelectTool::drawRubberBand(QPainter *p, int x1, int y1, int x2, int y2)
{
    const QRect r(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
    const int left = toolTruncToInt(r.left() * zoomX), top = toolTruncToInt(r.top() * zoomY);
    // The width is scaled, not the right edge: columns 10 to 19 at zoom 2 give left 20 and right
    // 20 + 20 - 1 = 39, the last view column of pixel 19.
    const int right = left + toolTruncToInt((r.right() - r.left() + 1) * zoomX) - 1;
    const int bottom = top + toolTruncToInt((r.bottom() - r.top() + 1) * zoomY) - 1;
    const QRect band(QPoint(left, top), QPoint(right, bottom));
    p->save();
    p->setBrush(Qt::NoBrush);
    // The same outline is drawn once with each pen, one over the other.
    for (const QPen &pen : outlinePens(zoomX)) {
        p->setPen(pen);
        if (shape == 1)
            p->drawEllipse(band);
        else
            p->drawRects(&band, 1);
    }
    p->restore();
    // Sends the size in image pixels, not the scaled band, each time the band is painted.
    emit showSize(r);
}

void SelectTool::onActivate()
{
    // Mode and zone are worked out afresh from whatever layer is current at the switch.
    layerChangedSlot(nullptr);
}

void SelectTool::onDeactivate()
{
    // A drag cut short by a tool switch still ends its undo step.
    if (gestureOpen) {
        gestureOpen = false;
        emit joinUndoStepsEnd();
    }
    // A layer picked by hovering before the switch must not count towards the next gesture's undo
    // step.
    hoverPicked = false;
    emit unsetCursor();
}
