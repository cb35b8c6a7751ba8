/*
 * Turns mouse input into freehand strokes on the current layer. A press starts path, each move
 * during the stroke appends a point and draws only the new piece, and the release closes the
 * stroke. The same path serves three forms: pen segments, triangles fanned out from the press
 * point, and stamps of the current brush image. A stroke can stay pending after the release;
 * redrawStroke then rebuilds it from path when a setting changes, and finalizeToUndoable closes
 * it. For that reason path, dirtyRect, button and the last position outlive the release.
 */
#include "tools/BrushTool.h"

#include "core/IconPath.h"
#include "document/KanvoxBrushList.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/DrawOpSet.h"
#include "raster/DrawingParameters.h"
#include "tools/BrushToolProp.h"
#include "tools/ToolsCtrl.h"

#include <QMouseEvent>

#include <cmath>

namespace {

bool isFinal(FinishedMode f)
{
    return f == allIsFinished || f == allPartsAreFinished;
}

// The empty check is needed because QRect's operator| skips only null (0 by 0) rectangles. The
// reset value of dirtyRect is -1 by -1, empty but not null, and uniting it with a stamp at (50,
// 50) would stretch the area back to the image origin.
QRect unite(const QRect &a, const QRect &b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a | b;
}

} // namespace

BrushTool::BrushTool(ToolWindow *app, DrawOpSet *ops, int kind, PropObject *props, KanvoxDoc *doc)
    : ToolBase(app, kind, props), ops(ops), doc(doc)
{
    toolCursor = QCursor(Qt::ArrowCursor);
    setIcons(iconPixmapForName("draw-freehand"), iconPixmapForName("draw-line-sweeper"));
    name = tr("Brush");
    // Without a tool window brushList and commonProp stay null, which is why the other methods
    // test them before use.
    if (app) {
        brushList = app->toolBrushList();
        commonProp = app->commonProp();
    }
    if (props && props->hasWidget()) {
        setShowsProperties(true);
        panel = dynamic_cast<BrushToolProp *>(props->widget());
        if (panel)
            connect(panel, &BrushToolProp::stampModeToggle, this, &BrushTool::enableStampMode);
    }
    if (commonProp)
        commonProp->connectSetAspectDraw(this, [this](bool on) { enableAspectDraw(on); });
    modeGroup = 0;
    autoScroll = false;
    enableStampMode(false);
    dirtyRect = QRect(0, 0, -1, -1);
}

// Sets curX and curY in image coordinates and keeps fractions. Without a view, the event position
// is scaled by the inverse zoom: x 30 at an inverse zoom of 0.25 gives 7.5.
void BrushTool::readPosition(const KanvoxMouseEventWrapper &e)
{
    KanvoxView *view = app ? app->mainView() : nullptr;
    if (view) {
        const QPointF p = view->imageCoordsOfEvent(e);
        curX = p.x();
        curY = p.y();
    } else {
        curX = e.x * invZoomX;
        curY = e.y * invZoomY;
    }
}

void BrushTool::drawSegment(KanvoxQPainter *painter, double x1, double y1, double x2, double y2, FinishedMode f)
{
    if (!ops)
        return;
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    // 1 is Qt::LeftButton, so only left strokes are drawn with the foreground flag.
    const bool fg = button == 1;
    if (!sweeperMode) {
        ops->drawBrushStamp(dp, x1, y1, x2, y2, true, fg, f);
        // The box is the segment widened by the pen plus one pixel on each side. From x 10 to 14
        // with a scaled width of 3 it runs from 6 to 17; the final -1 is there because QRect takes
        // its bottom right corner as inclusive.
        const double wx = dp.scaledPenWidth + 1, wy = dp.scaledPenHeight + 1;
        const int l = int(std::lround(std::min(x1, x2) - wx)), t = int(std::lround(std::min(y1, y2) - wy));
        const int r = int(std::lround(std::max(x1, x2) + wx)) - 1, b = int(std::lround(std::max(y1, y2) + wy)) - 1;
        dirtyRect = unite(dirtyRect, QRect(QPoint(l, t), QPoint(r, b)));
    } else {
        // Each piece is the closed triangle from the press point to the last and the current
        // position. Neighbouring triangles share an edge, so together they fill the swept area;
        // the one-pixel pen keeps the outline from widening it.
        QPolygonF poly;
        poly << QPointF(anchorX, anchorY) << QPointF(x1, y1) << QPointF(x2, y2) << QPointF(anchorX, anchorY);
        dp.setFill(true);
        dp.setPenSize(QSize(1, 1));
        dp.penShape = PenShapeCircle;
        ops->drawPolygonF(dp, poly, true, fg, f, 1);
    }
}

// Puts one brush image into the current layer, centred on x, y in image pixels. It does nothing
// without brushes, a layer or a brush image.
void BrushTool::stampAt(KanvoxQPainter *painter, int x, int y, FinishedMode f, bool refresh)
{
    if (!brushList || !brushList->brushesAvailable() || !doc || !ops)
        return;
    Layer *layer = doc->currentLayer();
    if (!layer)
        return;
    const KanvoxImage brush = brushList->currentBrushImage();
    if (brush.isNull())
        return;
    const QImage mask = brushList->heldBrushMask();
    if (brushList->colorsToAdapt()) {
        ops->adaptBrushColours(brushList, layer);
        emit colorTableChanged(layer);
    }
    const int w = brush.width(), h = brush.height();
    // Integer halving puts a 5 pixel brush at x - 2 to x + 2 and a 4 pixel brush at x - 2 to x +
    // 1. The rectangle is in image coordinates, and the merge below shifts it by the layer's
    // position.
    const QRect rect(x - w / 2, y - h / 2, w, h);
    dirtyRect = unite(dirtyRect, rect);
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    dp.setFill(true);
    ops->drawRect(dp, rect, false, false, allPreview);
    // mergeLayers clips the stamp to the layer image
    doc->mergeLayers(layer, rect.translated(-layer->pos.topLeft()), &brush, nullptr, true, !mask.isNull(), mask,
                     nullptr, 0, 0, QPoint(0, 0), nullptr);
    // redrawStroke passes false here, so that a path of many stamps is refreshed once at its end
    // and not stamp by stamp.
    if (refresh)
        ops->refreshDirectDrawArea(rect.x(), rect.y(), w, h, button == 1, false, isFinal(f), true, true, true);
}

// Draws a zero-length piece at the last position; its purpose is to carry the finishing mode f for
// a stroke whose pieces are already drawn.
void BrushTool::endSegmentAtLast(KanvoxQPainter *painter, FinishedMode f)
{
    drawSegment(painter, lastX, lastY, lastX, lastY, f);
}

// Clears the whole stroke and draws it again from path with the current settings. A null painter
// means the caller has none, and one is then taken from the tools controller; own keeps it alive
// until the return.
void BrushTool::redrawStroke(KanvoxQPainter *painter)
{
    std::shared_ptr<KanvoxQPainter> own;
    if (!painter) {
        if (ToolsCtrl *ctrl = toolsCtrl())
            own = ctrl->layerPainter();
        painter = own.get();
    }
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (!painter || !layer || !ops || path.isEmpty())
        return;
    layer->resetDrawingCanvas();
    layer->clearPendingDrawState();
    layer->resetIntermediateBuf();
    // Kept because dirtyRect is replaced below, while the refresh at the end must also cover what
    // the old pen or brush had touched.
    const QRect old = dirtyRect;
    const QRect bounds = path.boundingRect().toAlignedRect();
    if (stampMode) {
        if (!brushList || !brushList->brushesAvailable())
            return;
        const KanvoxImage brush = brushList->currentBrushImage();
        // Uniting with dirtyRect also clears stamps of an earlier, larger brush. The margins keep
        // the area from being empty when path holds a single point.
        const QRect area = unite(bounds.adjusted(-brush.width() - 1, -brush.height() - 1, brush.width() + 1,
                                                 brush.height() + 1),
                                 dirtyRect);
        ops->clearQRect(0, area, false);
        // stampAt grows this again from the stamps it merges, so it must start empty.
        dirtyRect = QRect(0, 0, -1, -1);
        const FinishedMode f = pending ? partIsFinished : allPartsAreFinished;
        for (const QPointF &p : path)
            stampAt(painter, int(std::lround(p.x())), int(std::lround(p.y())), f, false);
    } else {
        DrawingParameters dp;
        dp.resetFromKanvoxQPainter(painter);
        const int mx = int(std::ceil(dp.scaledPenWidth)) + 1, my = int(std::ceil(dp.scaledPenHeight)) + 1;
        const QRect area = unite(bounds.adjusted(-mx, -my, mx, my), dirtyRect);
        ops->clearQRect(0, area, false);
        dirtyRect = area;
        // A pending stroke is redrawn as a preview, which leaves it open for further changes.
        const FinishedMode f = pending ? allPreview : allIsFinished;
        const bool fg = button == 1;
        if (sweeperMode) {
            std::vector<QPolygonF> fan;
            // Repeats the triangles of the live drawing. Points 0 to 3 give (0, 0, 1), (0, 1, 2)
            // and (0, 2, 3); the first is just a line, and a single point gives no triangle.
            for (int i = 1; i < path.size(); ++i)
                fan.push_back(QPolygonF() << path[0] << path[i - 1] << path[i] << path[0]);
            dp.setFill(true);
            dp.setPenSize(QSize(1, 1));
            dp.penShape = PenShapeCircle;
            ops->drawPolygonFSet(dp, fan, true, fg, f, 1);
        } else {
            ops->drawPolygonF(dp, path, true, fg, f, 1);
        }
    }
    doc->emitRefreshLayer(old, dirtyRect, 2);
}

void BrushTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    // A stroke still pending must be closed first, because the lines below reset the path, button
    // and position it is finished with.
    finalizeToUndoable();
    readPosition(*e);
    // Here button still belongs to the running stroke: another press during a right stroke is
    // ignored.
    if (strokeActive && button == 2)
        return;
    const Qt::MouseButton pressed = e->event ? e->event->button() : Qt::NoButton;
    if (stampMode) {
        button = int(pressed);
        strokeActive = true;
        path.clear();
        dirtyRect = QRect(0, 0, -1, -1);
        pending.setIfCtrl(*e);
        // Stamps are placed on whole pixels, so path gets the pixel position and not the
        // fractional curX and curY.
        const QPoint px = app && app->mainView() ? app->mainView()->imagePixelOfEvent(*e)
                                                 : QPoint(int(e->x * invZoomX), int(e->y * invZoomY));
        lastX = px.x();
        lastY = px.y();
        path << QPointF(px);
        stampAt(painter, px.x(), px.y(), partIsFinished, true);
        return;
    }
    if (strokeActive && button == 1) {
        // the other button ends the left stroke
        strokeActive = false;
        endSegmentAtLast(painter, allPartsAreFinished);
    }
    // Set only after an ended left stroke has been closed, since drawSegment takes its colour flag
    // from button. The new press then starts a stroke of its own, unless it is the middle button.
    button = int(pressed);
    if (button == Qt::MiddleButton)
        return;
    strokeActive = true;
    path.clear();
    dirtyRect = QRect(0, 0, -1, -1);
    pending.setIfCtrl(*e);
    lastX = anchorX = curX;
    lastY = anchorY = curY;
    path << QPointF(curX, curY);
    hideOutline();
    if (doc && doc->currentLayer())
        doc->currentLayer()->clearDrawingCanvas();
    // The zero-length first piece makes a click without movement leave a mark.
    drawSegment(painter, curX, curY, curX, curY, partIsFinished);
}

void BrushTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (strokeActive && (button == 1 || button == 2))
        pending.beginIfCtrl(*e);
    readPosition(*e);
    const QPoint px = app && app->mainView() ? app->mainView()->imagePixelOfEvent(*e)
                                             : QPoint(int(e->x * invZoomX), int(e->y * invZoomY));
    if (stampMode) {
        // While a released stamp stroke is pending, hovering must not move the last position,
        // which finalizeToUndoable stamps at.
        if (!strokeActive && pending)
            return;
        // Saved before the new rectangle is stored, so that hovering can refresh both the place
        // the stamp left and the one it reached.
        if (brushList)
            prevStampRect = brushList->stampRect();
        const KanvoxImage brush = brushList ? brushList->currentBrushImage() : KanvoxImage();
        stampWidth = brush.width();
        stampHeight = brush.height();
        lastX = px.x();
        lastY = px.y();
        stampRect = QRect(px.x() - stampWidth / 2, px.y() - stampHeight / 2, stampWidth, stampHeight);
        if (brushList)
            brushList->setStampRect(stampRect);
        if (!strokeActive) {
            if (ops)
                ops->screenRefreshRects(prevStampRect, stampRect, 0);
        } else {
            path << QPointF(px);
            stampAt(painter, int(std::lround(lastX)), int(std::lround(lastY)), partIsFinished, true);
        }
        return;
    }
    if (strokeActive) {
        path << QPointF(curX, curY);
        drawSegment(painter, lastX, lastY, curX, curY, partIsFinished);
        lastX = curX;
        lastY = curY;
        return;
    }
    // No pen preview is drawn over a pending stroke, which is still open on the canvas.
    if (!mouseInView || colorPickKeyDown || pending || !ops)
        return;
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    if (sweeperMode) {
        dp.setPenSize(QSize(1, 1));
        dp.penShape = PenShapeCircle;
    }
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    // Antialiased layers get the preview at the fractional position, others at the whole pixel.
    if (!layer || !layer->antialiasDraw)
        drawPenPreview(doc, ops, dp, px.x(), px.y());
    else
        drawPenPreviewAt(doc, ops, dp, curX, curY);
}

// The release position is not added to path: the stroke closes at the point of the last press or
// move. A pending stroke returns before resetGlobalMaxRefs, which finalizeToUndoable calls later.
void BrushTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (strokeActive && (button == 1 || button == 2))
        pending.beginIfCtrl(*e);
    readPosition(*e);
    if (!strokeActive)
        return;
    if (stampMode) {
        stampAt(painter, int(std::lround(lastX)), int(std::lround(lastY)), pending ? partIsFinished : allPartsAreFinished,
                true);
        strokeActive = false;
        if (pending) {
            if (brushList)
                brushList->setStampShown(false);
            return;
        }
    } else {
        strokeActive = false;
        endSegmentAtLast(painter, pending ? partIsFinished : allPartsAreFinished);
        if (pending)
            return;
    }
    if (ops)
        ops->resetGlobalMaxRefs();
}

// Closes a pending stroke by drawing only its last stamp or a zero-length piece in a final mode,
// as the rest is already on the layer. It returns early when pending.end() is false, so callers
// need not test for a pending stroke.
void BrushTool::finalizeToUndoable()
{
    if (!pending.end())
        return;
    std::shared_ptr<KanvoxQPainter> own;
    if (KanvoxQPainter *painter = pending.painter(nullptr, own)) {
        if (stampMode) {
            stampAt(painter, int(std::lround(lastX)), int(std::lround(lastY)), allPartsAreFinished, true);
            if (brushList)
                brushList->updateHasBrushesFlag();
        } else {
            endSegmentAtLast(painter, allPartsAreFinished);
        }
    }
    if (ops)
        ops->resetGlobalMaxRefs();
    updateDrawEditState();
}

void BrushTool::enableStampMode(bool on)
{
    if (brushList) {
        if (on) {
            // Stamping and aspect drawing exclude each other. Switching aspect off here cannot
            // loop back, because enableAspectDraw acts only on true.
            if (commonProp)
                commonProp->setAspectDraw(false);
            brushList->updateHasBrushesFlag();
        } else {
            brushList->setStampShown(false);
        }
    }
    // Tests the old value of stampMode, so it must run before the assignment: it refreshes the
    // place where the stamp was shown.
    if (stampMode && doc && brushList)
        doc->refreshRect(brushList->stampRect());
    stampMode = on;
    // aspectMode() depends on stampMode and is therefore read after the change.
    if (isActive() && doc)
        doc->setAspectMode(aspectMode());
    if (ToolsCtrl *ctrl = toolsCtrl())
        if (isActive())
            emit ctrl->activeToolChangedAliasingSupport(this, !stampMode);
    // The pending stroke changes form at once, with the same points drawn as stamps or as a line.
    if (pending)
        redrawStroke(nullptr);
    emit stampModeChangedSig(stampMode);
}

void BrushTool::enableAspectDraw(bool on)
{
    if (on && panel)
        panel->setStampModeChecked(false);
}

bool BrushTool::switchAlternativeMode(int)
{
    if (!modeSwitchAllowed)
        return false;
    // Finishes the pending stroke in the form it was drawn in, before sweeperMode changes what
    // drawSegment does.
    finalizeToUndoable();
    if (sweeperMode) {
        sweeperMode = false;
        if (panel) {
            panel->setStampModeVisible(true);
            // Leaving the sweeper brings back whichever mode the panel's check mark asks for.
            if (panel->isStampModeChecked() != stampMode)
                enableStampMode(panel->isStampModeChecked());
        }
    } else {
        sweeperMode = true;
        if (panel)
            panel->setStampModeVisible(false);
        if (stampMode)
            enableStampMode(false);
    }
    return true;
}

QPixmap BrushTool::icon()
{
    return sweeperMode ? alternativeIcon : toolIcon;
}

void BrushTool::enableCommonProperties(bool enable)
{
    if (!commonProp)
        return;
    commonProp->showAspectDrawOption(enable);
    commonProp->showThickLinesOption(enable);
}

void BrushTool::repaint(KanvoxQPainter *painter)
{
    if (pending)
        redrawStroke(painter);
}

void BrushTool::onActivate()
{
    autoScroll = false;
    if (panel && panel->isStampModeChecked() && !sweeperMode)
        enableStampMode(true);
    modeSwitchAllowed = true;
}

void BrushTool::onDeactivate()
{
    // Must come before stamp mode is switched off; otherwise a pending stamp stroke would be
    // redrawn and finished as a pen stroke.
    finalizeToUndoable();
    enableStampMode(false);
    modeSwitchAllowed = false;
}

void BrushTool::changedBrushSlot()
{
    if (isActive() && pending)
        redrawStroke(nullptr);
}

void BrushTool::lineSizeChgSlot(QSize)
{
    // The outline drawn for the old size is the brush's own; the canvas of
    // another tool holds that tool's open draw, which a new size must not
    // wipe.
    if (isActive() && doc && doc->currentLayer())
        doc->currentLayer()->clearDrawingCanvas();
}
