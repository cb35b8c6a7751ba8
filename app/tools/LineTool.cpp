/*
 * Draws lines, outline or filled polylines, and the measuring line, all driven by the same mouse
 * handlers. A press fixes a start point, moves redraw a preview to the current end, and a release
 * ends a line or a measurement, while a polyline goes on from click to click until another button
 * closes it. The points of a polyline collect in polygon, whose first pointCount entries count and
 * whose last entry follows the mouse. With chaining on, a closed shape stays a preview that can be
 * redrawn whole, and endChain makes it final before anything else starts.
 */
#include "tools/LineTool.h"

#include "core/GeometryHelpers.h"
#include "core/IconPath.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "raster/DrawingParameters.h"
#include "tools/MeasureToolProp.h"

#include <QMouseEvent>
#include <QPaintDevice>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

// Compares squared distances from the target to its projection on each line. From (0, 0) to (10,
// 7) the horizontal gives 49, the diagonal point (8, 8) gives 5 and the anti-diagonal point (1,
// -1) gives 145, so the result is (8, 8). The halving is integer division, so diagonal points are
// whole pixels.
void snapTo45Degrees(int x0, int y0, int x1, int y1, int &x, int &y)
{
    // Widened before subtracting, since the difference of two ints far apart may not fit an int.
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    int64_t bx, by, best;
    if (std::llabs(dx) < std::llabs(dy)) {
        bx = 0;
        by = dy;
        best = dx * dx;
    } else {
        bx = dx;
        by = 0;
        best = dy * dy;
    }
    const int64_t g = (dx + dy) / 2;
    const int64_t gd = (g - dx) * (g - dx) + (g - dy) * (g - dy);
    if (gd < best) {
        bx = g;
        by = g;
        best = gd;
    }
    const int64_t h = (dx - dy) / 2;
    const int64_t hd = (h - dx) * (h - dx) + (h + dy) * (h + dy);
    if (hd < best) {
        bx = h;
        by = -h;
    }
    x = int(x0 + bx);
    y = int(y0 + by);
}

namespace {

// The live painter's pen wins over the width stored in the wrapper; with no wrapper at all the
// width counts as 1.
int painterPenWidth(KanvoxQPainter *kp)
{
    if (!kp)
        return 1;
    return kp->painter ? kp->painter->pen().width() : kp->penWidth;
}

} // namespace

LineTool::LineTool(ToolWindow *app, DrawOpSet *drawOps, KanvoxDoc *doc, int kind, int mode, PropObject *props)
    : ToolBase(app, mode == MeasureMode ? SelectionTool : kind, props), drawOps(drawOps), doc(doc)
{
    if (!drawOps)
        throw std::bad_alloc();
    this->mode = mode;
    currentBrush = noBrush;
    toolCursor = QCursor(Qt::ArrowCursor);
    switch (mode) {
    case LineMode:
        setIconAndName("draw-line", tr("Line Tool"));
        setShowsProperties(props != nullptr);
        break;
    case PolylineMode:
        setIcons(iconPixmapForName("draw-polyline"), iconPixmapForName("draw-polyline-filled"));
        // Group 1 is what lets switchAlternativeMode turn filling on and off; the line mode leaves
        // it unset here.
        modeGroup = 1;
        setShowsProperties(props != nullptr);
        break;
    case MeasureMode:
        setIcons(iconPixmapForName("measure"), iconPixmapForName("measure-hor-ver-diag"));
        // A panel made on first use is taken when it is made.
        if (props)
            props->whenBuilt(
                [this](AbstractPropWidget *made) { measurePanel = dynamic_cast<MeasureToolProp *>(made->widget()); });
        setShowsProperties(true);
        break;
    default:
        break;
    }
}

void LineTool::clearCanvas()
{
    if (Layer *l = doc ? doc->currentLayer() : nullptr)
        l->clearDrawingCanvas();
}

void LineTool::resetCanvas()
{
    if (Layer *l = doc ? doc->currentLayer() : nullptr)
        l->resetDrawingCanvas();
}

// Callers pass the whole pen width as the margin, so that the refreshed area also takes in the
// thickness of the stroke around the corner points.
QRect LineTool::polygonBounds(int grow) const
{
    return polygon.boundingRect().adjusted(-grow, -grow, grow, grow);
}

std::shared_ptr<UnredoToolState> LineTool::saveToolState()
{
    auto s = makeToolState<UnredoLineToolState>();
    s->startX = startX;
    s->startY = startY;
    s->endX = endX;
    s->endY = endY;
    return s;
}

void LineTool::restoreToolState(std::shared_ptr<UnredoToolState> state)
{
    // The counter goes up when a chain or polyline is finished, so a state carrying another value
    // belongs to a different shape and must not move the current start point.
    if (!state || state->activationCounter != activationCounter)
        return;
    auto *s = dynamic_cast<UnredoLineToolState *>(state.get());
    if (!s)
        return;
    startX = s->startX;
    startY = s->startY;
}

// Does nothing when no chain is pending, so callers may call it at any time. The chain is ended
// before the drawing because finishPolyline chooses between preview and final by the chaining
// flag.
void LineTool::endChain(KanvoxQPainter *painter)
{
    if (!chaining.end())
        return;
    finishPolyline(painter);
    ++activationCounter;
    segmentClosed = false;
    updateDrawEditState();
}

void LineTool::finalizeToUndoable()
{
    endChain(nullptr);
}

void LineTool::finishPolyline(KanvoxQPainter *painter)
{
    // Holds a painter obtained for this call, so it has to live until the drawing below is done.
    std::shared_ptr<KanvoxQPainter> own;
    painter = chaining.painter(painter, own);
    if (!painter)
        return;
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    const FinishedMode fm = chaining ? allPreview : allIsFinished;
    // An outline is drawn open and a filled shape closed. In the other modes, with filled at 0,
    // neither branch runs and nothing is drawn.
    if (mode == PolylineMode && filled == 0) {
        const int w = painterPenWidth(painter);
        if (layer) {
            layer->resetDrawingCanvas();
            layer->clearPendingDrawState();
            layer->resetIntermediateBuf();
        }
        DrawingParameters dp;
        dp.resetFromKanvoxQPainter(painter);
        drawOps->drawPolylinePrefix(dp, polygon, pointCount, true, true, fm, 0);
        if (doc)
            doc->refreshRect(polygonBounds(w));
    } else if (filled == 1) {
        const int w = painterPenWidth(painter);
        clearCanvas();
        // fillBrush stays null until a filled polygon has been started; the painter then keeps the
        // brush it has.
        if (painter->painter && fillBrush)
            painter->painter->setBrush(*fillBrush);
        DrawingParameters dp;
        dp.resetFromKanvoxQPainter(painter);
        drawOps->drawClosedPolygonPrefix(dp, polygon, pointCount, true, true, fm, 0);
        if (doc)
            doc->refreshRect(polygonBounds(w));
    }
}

void LineTool::startSegment(const QPoint &p, KanvoxQPainter *painter, bool rightButton)
{
    // Taken before the ends are overwritten, so that the refresh below also covers the old
    // measuring line.
    const QRect lineBefore = measureLineArea();
    if (filled == 1) {
        if (rightButton) {
            if (dragging)
                endFilledWithRight(painter);
            return;
        }
        // Chosen only at the first corner, so later segments keep the same brush. The pointer
        // refers to a member of this tool and is never to be deleted.
        if (!dragging)
            fillBrush = currentBrush == noBrush ? &currentBrush : &whiteBrush;
        startX = endX = p.x();
        startY = endY = p.y();
        dragging = true;
        segmentClosed = false;
    } else {
        // Both ends start on the clicked pixel, so the first preview is a line of no length.
        startX = endX = p.x();
        startY = endY = p.y();
        dragging = true;
        segmentClosed = false;
        DrawingParameters dp;
        dp.resetFromKanvoxQPainter(painter);
        drawOps->drawLine(dp, startX, startY, endX, endY, false, false, partPreview);
    }
    if (mode == MeasureMode && doc)
        doc->refreshRect(lineBefore | measureLineArea());
    updateDrawEditState();
}

// Ends the drag in every mode, but draws only for a filled polygon; for an outline just the state
// flags change.
void LineTool::closeFilled(KanvoxQPainter *painter)
{
    if (filled == 1) {
        if (painter && painter->painter && fillBrush)
            painter->painter->setBrush(*fillBrush);
        DrawingParameters dp;
        dp.resetFromKanvoxQPainter(painter);
        drawOps->drawClosedPolygonPrefix(dp, polygon, pointCount, true, true, chaining ? allPreview : allIsFinished,
                                         0);
        // While chaining the shape is still a preview, so the counter is left for endChain to
        // raise.
        if (!chaining) {
            ++activationCounter;
            drawOps->cancelPendingRBand();
            resetCanvas();
        }
    }
    dragging = false;
    segmentClosed = true;
    updateDrawEditState();
}

void LineTool::endFilledWithRight(KanvoxQPainter *painter)
{
    dragging = false;
    segmentClosed = true;
    clearCanvas();
    if (painter && painter->painter && fillBrush)
        painter->painter->setBrush(*fillBrush);
    // Drops the point that follows the mouse, so the place of the right click does not become a
    // corner. After clicks at A, B and C the polygon holds A, B, C and the moving point; the count
    // goes from 4 to 3 and A, B, C remain.
    pointCount = std::max(0, pointCount - 1);
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawOps->drawClosedPolygonPrefix(dp, polygon, pointCount, true, true, chaining ? allPreview : allIsFinished, 0);
    if (!chaining) {
        ++activationCounter;
        drawOps->cancelPendingRBand();
        resetCanvas();
    }
    if (doc)
        doc->refreshRect(polygonBounds(painterPenWidth(painter)));
    updateDrawEditState();
}

// Unlike the filled case this keeps the last segment: it is drawn to endX and endY, which the last
// mouse move set, and not to the position of the click itself.
void LineTool::endOutlineWithRight(KanvoxQPainter *painter)
{
    dragging = false;
    segmentClosed = true;
    drawOps->clearRect(halfPenWidth, startX, startY, endX, endY, true);
    clearCanvas();
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawOps->drawLine(dp, startX, startY, endX, endY, true, true, chaining ? partIsFinished : allPartsAreFinished);
    if (!chaining) {
        ++activationCounter;
        drawOps->cancelPendingRBand();
        resetCanvas();
    }
    updateDrawEditState();
}

void LineTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e || !e->event)
        return;
    // A closed shape held by chaining is made final by the next press, before its points are
    // replaced.
    if (chaining && segmentClosed)
        endChain(painter);
    chaining.setIfCtrl(*e);
    const QPoint p = eventPixel(*e);
    // Half the pen width, rounded so that it is at least 1: widths 1, 4 and 5 give 1, 3 and 3.
    halfPenWidth = (painterPenWidth(painter) + 2) / 2;
    const int button = int(e->event->button());

    // A second button during a line drag is ignored before lastButton changes, so the line keeps
    // the colour of the button that began it.
    if (dragging) {
        if (mode == LineMode)
            return;
        lastButton = button;
        if (button == Qt::MiddleButton) {
            closeFilled(painter);
            return;
        }
        if (button == Qt::LeftButton) {
            // The former last point stays where the mouse left it and becomes a corner; the new
            // entry takes over following the mouse.
            if (polygon.size() <= pointCount)
                polygon.resize(pointCount + 1);
            polygon[pointCount++] = p;
        }
        if (mode == PolylineMode) {
            if (filled == 0 && button == Qt::RightButton) {
                endOutlineWithRight(painter);
                return;
            }
            // The segment up to this click is fixed now, because startSegment moves startX and
            // startY to the new corner.
            if (filled == 0 && button == Qt::LeftButton) {
                clearCanvas();
                DrawingParameters dp;
                dp.resetFromKanvoxQPainter(painter);
                drawOps->drawLine(dp, startX, startY, endX, endY, true, true, partIsFinished);
            }
        }
        startSegment(p, painter, button == Qt::RightButton);
        return;
    }

    lastButton = button;
    if (button == Qt::MiddleButton) {
        closeFilled(painter);
        return;
    }
    polygon = QPolygon();
    // The first entry is the fixed corner, and the second is overwritten by each mouse move.
    polygon << p << p;
    pointCount = 2;
    drawOps->cancelPendingRBand();
    resetCanvas();
    startSegment(p, painter, button == Qt::RightButton);
}

void LineTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e || !e->event)
        return;
    // A closed shape waiting in a chain must not change with the mouse.
    if (chaining && segmentClosed)
        return;
    if (dragging)
        chaining.beginIfCtrl(*e);
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    QPoint p = eventPixel(*e);
    // With no drag under way only the pen's shape is previewed, and only when it is at least 2
    // pixels in one direction.
    if (!dragging) {
        const QSize pen = penSize();
        if (mode != MeasureMode && mouseInView && !chaining && (pen.width() >= 2 || pen.height() >= 2) && app &&
            app->penPreview())
            drawPenPreview(doc, drawOps, dp, p.x(), p.y());
        return;
    }
    if (mode == MeasureMode) {
        // Snapping comes before clipping, so the clipped end still lies on the snapped direction,
        // apart from rounding.
        if (snapToAngles == 1) {
            int sx, sy;
            snapTo45Degrees(startX, startY, p.x(), p.y(), sx, sy);
            p = QPoint(sx, sy);
        }
        if (doc && doc->mainLayer) {
            const QRect r = doc->mainLayer->pos;
            if (!r.contains(p)) {
                QLineF clipped;
                // right() and bottom() of a QRect are the last pixels inside it, so the clip
                // rectangle ends on them. For a layer 100 pixels wide at 0, a level line from x 50
                // to x 150 ends at 99, not 100. Adding 0.5 before truncating rounds to the nearest
                // pixel.
                IntersectStraightLineSegmentWithRectangle(QRectF(r.left(), r.top(), r.right() - r.left(),
                                                                 r.bottom() - r.top()),
                                                          QPointF(startX, startY), QPointF(p), clipped);
                p = QPoint(toolTruncToInt(clipped.p2().x() + 0.5), toolTruncToInt(clipped.p2().y() + 0.5));
                emit correctedCoordsPos(p.x(), p.y());
            }
        }
    }
    clearCanvas();
    // Only the last counted point moves; the corners before it stay fixed.
    if (pointCount > 0 && pointCount <= polygon.size())
        polygon[pointCount - 1] = p;
    const bool fg = lastButton == Qt::LeftButton;
    // A filled shape needs two corners besides the moving point's own place in the count, that is
    // three points; with two it is previewed as a plain line further down.
    if (filled == 1 && pointCount > 2) {
        if (painter && painter->painter) {
            const QSize pen = penSize();
            QPen qpen = painter->painter->pen();
            qpen.setWidth(std::max(pen.width(), pen.height()));
            qpen.setJoinStyle(Qt::RoundJoin);
            painter->painter->setPen(qpen);
            if (fillBrush)
                painter->painter->setBrush(*fillBrush);
        }
        DrawingParameters fp;
        fp.resetFromKanvoxQPainter(painter);
        drawOps->drawClosedPolygonPrefix(fp, polygon, pointCount, true, fg, partPreview, 0);
    } else if (mode == MeasureMode) {
        // The panel may be made only now, and measurePanel is set by the callback from the
        // constructor, so it is tested after this call.
        needPanel();
        if (measurePanel) {
            Layer *l = doc ? doc->currentLayer() : nullptr;
            const double xres = l ? double(l->imageBuf.xResolution()) : 0.0;
            const double yres = l ? double(l->imageBuf.yResolution()) : 0.0;
            measurePanel->showMeasurement(p.x() - startX, p.y() - startY, xres, yres);
        }
    } else {
        if (filled == 1)
            dp.setPenSize(penSize());
        drawOps->drawLine(dp, startX, startY, p.x(), p.y(), true, fg, filled == 1 ? allPreview : partPreview);
    }
    const QRect lineBefore = measureLineArea();
    endX = p.x();
    endY = p.y();
    // the line where it was and where it is now
    if (mode == MeasureMode && doc)
        doc->refreshRect(lineBefore | measureLineArea());
}

// Works from the fields as they stand, so a caller that moves the line has to ask once before and
// once after the change.
QRect LineTool::measureLineArea() const
{
    return MeasureToolProp::lineArea(startX, startY, endX, endY, zoomX, zoomY);
}

// A polyline is built from presses, so releases leave it open. A line is made final at the end set
// by the last move; a measurement merely stops following the mouse and stays visible.
void LineTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (mode == PolylineMode || !dragging)
        return;
    dragging = false;
    if (mode == LineMode) {
        clearCanvas();
        DrawingParameters dp;
        dp.resetFromKanvoxQPainter(painter);
        drawOps->drawLine(dp, startX, startY, endX, endY, true, lastButton == Qt::LeftButton, allPartsAreFinished);
    }
    (void)e;
    updateDrawEditState();
}

void LineTool::drawCursor(QPainter *painter, QPoint scrollOffset, int mx, int my)
{
    if (mode != MeasureMode) {
        ToolBase::drawCursor(painter, scrollOffset, mx, my);
        return;
    }
    // The arrow is set on the widget being painted; when the painter works on another kind of
    // device the cast gives null and nothing happens.
    if (painter)
        if (auto *w = dynamic_cast<QWidget *>(painter->device()))
            w->setCursor(toolCursor);
}

bool LineTool::switchAlternativeMode(int group)
{
    // Comes first because finishPolyline reads filled: a pending shape has to be completed with
    // the setting it was drawn with.
    endChain(nullptr);
    if (mode == MeasureMode) {
        // Snapping changes only while the tool is active, and the return value tells whether it
        // did.
        if (toolActive)
            snapToAngles = snapToAngles ? 0 : 1;
        return toolActive;
    }
    if (group == 1 && modeGroup == 1) {
        filled = filled ? 0 : 1;
        currentBrush = filled ? whiteBrush : noBrush;
        return true;
    }
    return false;
}

QPixmap LineTool::icon()
{
    if (mode == MeasureMode)
        return snapToAngles == 1 ? alternativeIcon : toolIcon;
    return filled == 1 ? alternativeIcon : toolIcon;
}

void LineTool::enableCommonProperties(bool enable)
{
    ToolCommonProp *common = app ? app->commonProp() : nullptr;
    if (!common)
        return;
    // The measuring mode never offers the drawing options, whatever the caller asks for.
    const bool on = mode == MeasureMode ? false : enable;
    common->showAspectDrawOption(on);
    common->showThickLinesOption(on);
}

// Outside a chain there is no pending shape to draw again.
void LineTool::repaint(KanvoxQPainter *painter)
{
    if (chaining)
        finishPolyline(painter);
}

void LineTool::drawViewContents(QPainter *painter, int, int, int, int)
{
    // Builds the panel if needed, so that the overlay can appear before the first mouse move.
    if (mode == MeasureMode)
        needPanel();
    if (mode == MeasureMode && measurePanel && !measurePanel->overlayHidden)
        measurePanel->drawMeasureLine(painter, startX, startY, endX, endY, zoomX, zoomY);
}

void LineTool::onActivate()
{
    // Puts both ends at the origin, so the measuring line from an earlier use does not come back.
    startX = startY = endX = endY = 0;
    toolActive = true;
    dragging = false;
    updateDrawEditState();
}

void LineTool::onDeactivate()
{
    // The chain goes first, while the canvas and the polygon are still intact; clearing the canvas
    // comes last.
    endChain(nullptr);
    toolActive = false;
    if (mode == PolylineMode && dragging) {
        // The corners (0, 0) and (-1, -1) make a rectangle of width and height 0, so the call
        // passes on the finished state of an open polyline without naming an area.
        drawOps->refreshRBand(QRect(QPoint(0, 0), QPoint(-1, -1)), true, allPartsAreFinished);
        dragging = false;
    }
    clearCanvas();
    updateDrawEditState();
}
