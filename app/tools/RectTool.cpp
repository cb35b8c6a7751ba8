/*
 * Turns a drag between two points, or four numbers from the panel, into a rectangle, square,
 * ellipse or circle. A press stores the start point, moves redraw a preview and store the end
 * point, and the release draws from those stored coordinates. With Control held the release draws
 * only another preview and the shape stays pending until endChain draws it for good. shapeRect
 * works out the bounds and drawShape picks the drawing operation on all these paths. In the mouse
 * handlers preparePainter sets brush and pen before the drawing parameters are taken from the
 * painter.
 */
#include "tools/RectTool.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "widgets/MarginAndSpacing.h"
#include "widgets/SpinBoxTrampoline.h"
#include "raster/DrawingParameters.h"
#include "tools/ToolsCtrl.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

// The shape operations outline a QRect through its right and bottom edge
// (one pixel past r.right() and r.bottom()); the shape ends at its bounds.
QRect toShapeQRect(const AxisParallelRect &r)
{
    // A QRect whose right() is 4 is outlined through column 5, so an xmax of 5 is passed as 4. The
    // smallest int stays as it is, because subtracting from it would overflow.
    auto before = [](int v) { return v > std::numeric_limits<int>::min() ? v - 1 : v; };
    return QRect(QPoint(r.xmin, r.ymin), QPoint(before(r.xmax), before(r.ymax)));
}

} // namespace

RectTool::RectTool(ToolWindow *app, DrawOpSet *drawOps, KanvoxDoc *doc, int kind, int mode, PropObject *props)
    : ToolBase(app, kind, props), mode(mode), drawOps(drawOps), doc(doc)
{
    if (!drawOps || !doc)
        throw std::bad_alloc();
    currentBrush = noBrush;
    toolCursor = QCursor(Qt::ArrowCursor);
    static const char *const icons[4][2] = {{"draw-rectangle", "draw-rectangle-filled"},
                                            {"draw-square", "draw-square-filled"},
                                            {"draw-ellipse", "draw-ellipse-filled"},
                                            {"draw-circle", "draw-circle-filled"}};
    // A mode outside 0 to 3 is accepted but gets no icons; drawShape then draws nothing.
    if (mode >= 0 && mode < 4)
        setIcons(iconPixmapForName(icons[mode][0]), iconPixmapForName(icons[mode][1]));
    if (props) {
        setShowsProperties(true);
        // The type can be checked here only when the panel already exists. One built later is
        // checked in the callback below, which leaves panel null on a mismatch instead of
        // throwing.
        if (!props->hasWidget() ||
            (props->built() && !dynamic_cast<RectProp *>(props->built()->widget())))
            throw std::invalid_argument("RectTool: the panel is not a RectProp");
        // A panel made on first use is wired when it is made.
        props->whenBuilt([this](AbstractPropWidget *made) {
            panel = dynamic_cast<RectProp *>(made->widget());
            if (!panel)
                return;
            panel->tool = this;
            // Only Rectangle mode honours the two full-extent boxes in mouseMoved, so the other
            // shapes hide them. The plain name mode would mean the constructor parameter, which
            // the lambda does not capture.
            panel->fullXBox->setVisible(this->mode == Rectangle);
            panel->fullYBox->setVisible(this->mode == Rectangle);
        });
    }
    modeGroup = 1;
}

QSize RectTool::mainSize() const
{
    if (doc && doc->mainLayer)
        return doc->mainLayer->pos.size();
    return QSize(1, 1);
}

void RectTool::clearCanvas()
{
    if (Layer *l = doc->currentLayer())
        l->clearDrawingCanvas();
}

// The from-centre choice lives in the panel, so without one the result is the rectangle (0, 0) to
// (-1, -1).
AxisParallelRect RectTool::shapeRect(int x0, int y0, int x1, int y1) const
{
    needPanel();
    if (!panel)
        return AxisParallelRect(0, 0, -1, -1);
    const bool centre = panel->centred();
    // Only the square and circle helpers take these factors; the sides of the other two shapes may
    // differ freely.
    const double fx = aspectX * doc->aspectX, fy = aspectY * doc->aspectY;
    switch (mode) {
    case Rectangle:
        if (centre) {
            // The start point is the centre and the pointer gives half the size: centre (10, 10)
            // with the pointer at (14, 7) gives dx 4 and dy 3, so the corners are (6, 7) and (14,
            // 13).
            const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
            return AxisParallelRect::fromCorners(x0 - dx, y0 - dy, x0 + dx, y0 + dy);
        }
        return AxisParallelRect::fromCorners(x0, y0, x1, y1);
    case Square:
        return centre ? squareAroundCentre(x0, y0, x1, y1, fx, fy) : squareFromCorners(x0, y0, x1, y1, fx, fy);
    case Ellipse:
        return centre ? rectAroundCentre(x0, y0, x1, y1) : AxisParallelRect::fromCorners(x0, y0, x1, y1);
    case Circle:
        return centre ? circleAroundCentre(x0, y0, x1, y1, fx, fy) : squareFromCorners(x0, y0, x1, y1, fx, fy);
    default:
        return AxisParallelRect(0, 0, -1, -1);
    }
}

void RectTool::drawShape(DrawingParameters &params, const AxisParallelRect &rect, bool refresh, bool useFg,
                         FinishedMode fm)
{
    switch (mode) {
    case Ellipse:
    case Circle:
        drawOps->drawEllipse(params, toShapeQRect(rect), refresh, useFg, fm);
        break;
    case Rectangle:
    case Square:
        // With a pen of at most one pixel, an extent of -1 makes the far edge plus one equal the
        // near edge, so a straight line is drawn: x from 5 to 4 and y from 2 to 8 gives (5, 2) to
        // (5, 9).
        if (params.scaledPenWidth <= 1.0 && params.scaledPenHeight <= 1.0 &&
            (rect.xmax - rect.xmin == -1 || rect.ymax - rect.ymin == -1)) {
            drawOps->drawLine(params, rect.xmin, rect.ymin, rect.xmax + 1, rect.ymax + 1, refresh, useFg, fm);
        } else if (params.scaledPenWidth <= 1.0 && params.scaledPenHeight <= 1.0 &&
                   (rect.xmax == rect.xmin || rect.ymax == rect.ymin)) {
            // one pixel thick: exactly its pixels (an outline of a flat QRect is two thick)
            drawOps->drawLine(params, std::max(rect.xmin, 0), rect.ymin, rect.xmax, rect.ymax, refresh, useFg, fm);
        } else {
            // A rectangle reaching past the left border keeps its left side on column 0: an xmin
            // of -3 becomes 0. The copy is needed because rect is const.
            AxisParallelRect r = rect;
            r.xmin = std::max(r.xmin, 0);
            drawOps->drawRect(params, toShapeQRect(r), refresh, useFg, fm);
        }
        break;
    default:
        break;
    }
}

void RectTool::preparePainter(KanvoxQPainter *painter)
{
    if (!painter || !painter->painter)
        return;
    QPainter *qp = painter->painter;
    qp->setBrush(currentBrush);
    // Width 0 is Qt's cosmetic pen; for the straight-sided shapes it is replaced by a white pen of
    // width 1.
    if (qp->pen().width() == 0 && (mode == Rectangle || mode == Square))
        qp->setPen(QPen(QBrush(Qt::white, Qt::SolidPattern), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    QPen pen = qp->pen();
    // Replaces whatever join the pen had, including the bevel set just above, so that rectangle
    // corners stay pointed with wide pens.
    pen.setJoinStyle(Qt::MiterJoin);
    qp->setPen(pen);
}

void RectTool::startChain()
{
    chaining.begin();
    // Keeps the colour choice of this drag for endChain, which does not look at lastButton.
    finalUseForeground = lastButton == Qt::LeftButton;
}

// Draws the pending shape for good. It leaves at once when chaining.end() returns false, so
// finalizeToUndoable and onDeactivate can call it unconditionally. The layer's temporary drawing
// state is cleared only after the final draw.
void RectTool::endChain()
{
    if (!chaining.end())
        return;
    dragging = false;
    std::shared_ptr<KanvoxQPainter> own;
    KanvoxQPainter *painter = chaining.painter(nullptr, own);
    if (!painter)
        return;
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawShape(dp, shapeRect(startX, startY, endX, endY), true, finalUseForeground, allIsFinished);
    if (Layer *l = doc->currentLayer()) {
        l->resetDrawingCanvas();
        l->resetIntermediateBuf();
        l->clearPendingDrawState();
    }
}

void RectTool::drawFromPanel()
{
    needPanel();
    if (!panel)
        return;
    ToolsCtrl *c = toolsCtrl();
    std::shared_ptr<KanvoxQPainter> kp = c ? c->layerPainter() : nullptr;
    if (!kp)
        return;
    // As a drag with these corners draws.
    preparePainter(kp.get());
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(kp.get());
    const int h = mainSize().height();
    // Undoes the panel's numbering: with a height of 100, the shown values 1, 1 become startX 0
    // and startY 99.
    startX = panel->x1Box->value() - 1;
    startY = h - panel->y1Box->value();
    endX = panel->x2Box->value() - 1;
    endY = h - panel->y2Box->value();
    // No mouse button chose a colour here, so the foreground is used.
    drawShape(dp, shapeRect(startX, startY, endX, endY), true, true, allIsFinished);
}

void RectTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    needPanel();
    if (!e || !e->event || dragging)
        return;
    // The old shape must be finished first, because the lines below overwrite the coordinates and
    // the button it is drawn with.
    if (chaining)
        endChain();
    lastButton = int(e->event->button());
    if (e->event->modifiers() & Qt::ControlModifier)
        startChain();
    if (lastButton != Qt::LeftButton && lastButton != Qt::RightButton)
        return;
    const QPoint p = eventPixel(*e);
    dragging = true;
    // Both ends start on the pressed pixel, so a release without any move still has a valid end
    // point: a click at (7, 3) draws from (7, 3) to (7, 3).
    startX = endX = p.x();
    startY = endY = p.y();
    if (panel) {
        panel->x1Box->setValue(p.x() + 1);
        panel->y1Box->setValue(mainSize().height() - p.y());
    }
}

void RectTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    needPanel();
    if (!e || !e->event)
        return;
    // Hovering leaves the preview of a pending shape untouched.
    if (chaining && !dragging)
        return;
    // Control may also go down part-way through a drag; the shape then stays pending after the
    // release.
    if (dragging && (e->event->modifiers() & Qt::ControlModifier))
        startChain();
    QPoint p = eventPixel(*e);
    if (!dragging) {
        if (mouseInView && !chaining) {
            DrawingParameters dp;
            dp.resetFromKanvoxQPainter(painter);
            drawPenPreview(doc, drawOps, dp, p.x(), p.y());
        }
        return;
    }
    // Each move redraws the whole shape, so the previous preview has to go first.
    clearCanvas();
    preparePainter(painter);
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    if (panel && mode == Rectangle) {
        Layer *l = doc->currentLayer();
        // Full width runs from column 0 to the image width, one past the last column: 0 to 640 for
        // a 640-pixel image. When both boxes are checked, full width wins and the height follows
        // the pointer.
        if (panel->fullXBox->isChecked()) {
            startX = 0;
            p.setX(l ? l->imageBuf.width() : 0);
        } else if (panel->fullYBox->isChecked()) {
            startY = 0;
            p.setY(l ? l->imageBuf.height() : 0);
        }
    }
    drawShape(dp, shapeRect(startX, startY, p.x(), p.y()), true, lastButton == Qt::LeftButton, allPreview);
    // mouseReleased draws from these and not from its own event, so the last move settles the
    // final corner, including one stretched to full extent.
    endX = p.x();
    endY = p.y();
    if (panel) {
        const QSize s = mainSize();
        panel->x1Box->setValue(startX + 1);
        panel->y1Box->setValue(s.height() - startY);
        // Only the shown numbers are clamped, not the drawn shape: in a layer 640 wide, an endX of
        // 700 shows as 640 and one of -5 shows as 1.
        panel->x2Box->setValue(std::min(std::max(endX, 0), s.width() - 1) + 1);
        panel->y2Box->setValue(s.height() - std::min(std::max(endY, 0), s.height() - 1));
    }
}

void RectTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!dragging)
        return;
    dragging = false;
    // A null event counts as a release without Control; a chain begun earlier in the drag still
    // keeps the shape pending.
    if (e && e->event && (e->event->modifiers() & Qt::ControlModifier))
        startChain();
    clearCanvas();
    preparePainter(painter);
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawShape(dp, shapeRect(startX, startY, endX, endY), true, lastButton == Qt::LeftButton,
              chaining ? allPreview : allIsFinished);
    emit clearSize();
}

bool RectTool::switchAlternativeMode(int group)
{
    if (group != 1)
        return false;
    filled = filled ? 0 : 1;
    // preparePainter applies this brush on the next draw, so a pending shape switches between
    // outline and fill once repaint runs.
    currentBrush = filled ? whiteBrush : noBrush;
    emit repaintSig();
    return true;
}

QPixmap RectTool::icon()
{
    return filled == 1 ? alternativeIcon : toolIcon;
}

void RectTool::enableCommonProperties(bool enable)
{
    ToolCommonProp *common = app ? app->commonProp() : nullptr;
    if (!common)
        return;
    // Rectangle and Square hide this option even when enable is true.
    common->showThickLinesOption((mode == Ellipse || mode == Circle) ? enable : false);
    common->showAspectDrawOption(enable);
}

void RectTool::repaint(KanvoxQPainter *painter)
{
    // Only a pending shape is redrawn here; otherwise the canvas is left alone.
    if (!chaining)
        return;
    clearCanvas();
    preparePainter(painter);
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawShape(dp, shapeRect(startX, startY, endX, endY), true, lastButton == Qt::LeftButton, allPreview);
}

// Drops a leftover drag or pending shape without drawing it, whereas onDeactivate finishes it
// through endChain.
void RectTool::onActivate()
{
    dragging = false;
    chaining.set(false);
}
