/*
 * Turns a mouse drag, or the numbers in a panel, into one straight line drawn through the draw
 * operations object. A press fixes the start, moves redraw a preview on a cleared canvas, and the
 * release draws the line as finished, or as a further preview while chaining is on. A chained line
 * stays in the start and end fields until endChain commits it, which therefore has to run before
 * those fields or the snapping mode change. The panel counts pixels from 1 and upwards from the
 * bottom, so coordinates are converted on the way in and out.
 */
#include "tools/StraightLineTool.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"
#include "widgets/SpinBoxTrampoline.h"
#include "raster/DrawingParameters.h"
#include "tools/LineTool.h"
#include "tools/ToolsCtrl.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>

#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>

StraightLineTool::StraightLineTool(ToolWindow *app, DrawOpSet *drawOps, KanvoxDoc *doc, PropObject *props)
    : ToolBase(app, PaintingTool, props), drawOps(drawOps), doc(doc)
{
    if (!drawOps)
        throw std::bad_alloc();
    toolCursor = QCursor(Qt::ArrowCursor);
    setIcons(iconPixmapForName("draw-line"), iconPixmapForName("draw-straight-line"));
    if (props) {
        setShowsProperties(true);
        // Only a panel that is already built can be checked for its type here. One built later
        // with another type leaves the panel pointer null, which the mouse methods allow for.
        if (!props->hasWidget() ||
            (props->built() && !dynamic_cast<StraightLineProp *>(props->built()->widget())))
            throw std::invalid_argument("StraightLineTool: the panel is not a StraightLineProp");
        // A panel made on first use is wired when it is made.
        props->whenBuilt([this](AbstractPropWidget *made) {
            panel = dynamic_cast<StraightLineProp *>(made->widget());
            if (panel)
                panel->tool = this;
        });
    }
    if (KanvoxDraw *engine = app ? app->engine() : nullptr) {
        connect(this, &StraightLineTool::setGradientControlPointSig, engine, &KanvoxDraw::setGradientControlPointSlot);
        connect(this, &StraightLineTool::clearAllGradientControlPointsSig, engine,
                &KanvoxDraw::clearAllGradientControlPointsSlot);
    }
}

// Used to flip y between image and panel: at height 100, pixel row 0 is shown as 100 and row 99 as
// 1. Without a document or main layer it falls back to 1.
int StraightLineTool::mainHeight() const
{
    return doc && doc->mainLayer ? doc->mainLayer->pos.height() : 1;
}

void StraightLineTool::clearCanvas()
{
    if (Layer *l = doc ? doc->currentLayer() : nullptr)
        l->clearDrawingCanvas();
}

Qt::PenCapStyle StraightLineTool::capStyle() const
{
    if (snapToAngles)
        return Qt::FlatCap;
    return halfPenWidth == 1 ? Qt::RoundCap : Qt::FlatCap;
}

void StraightLineTool::applyCap(KanvoxQPainter *painter) const
{
    if (!painter || !painter->painter)
        return;
    QPen pen = painter->painter->pen();
    pen.setCapStyle(capStyle());
    painter->painter->setPen(pen);
}

// Replaces whatever preview is on the canvas with the stored line. The cap is set first because
// the parameters are then read from the painter. The chaining state decides whether the line is
// finished or still a preview, so callers must settle it beforehand.
void StraightLineTool::drawCurrentLine(KanvoxQPainter *painter)
{
    clearCanvas();
    applyCap(painter);
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawOps->drawLine(dp, startX, startY, endX, endY, true, useForeground, chaining ? allPreview : allIsFinished);
}

void StraightLineTool::endChain(KanvoxQPainter *painter)
{
    if (!chaining.end())
        return;
    // Several callers pass a null painter. This pointer lives to the end of the method, so a
    // painter it holds outlasts the draw.
    std::shared_ptr<KanvoxQPainter> own;
    painter = chaining.painter(painter, own);
    if (!painter)
        return;
    drawCurrentLine(painter);
}

void StraightLineTool::drawFromPanel()
{
    needPanel();
    if (!panel)
        return;
    ToolsCtrl *c = toolsCtrl();
    std::shared_ptr<KanvoxQPainter> kp = c ? c->layerPainter() : nullptr;
    if (!kp)
        return;
    // Undoes the panel's conversion: at height 100, boxes showing 1 and 100 mean pixel (0, 0). The
    // foreground choice is the one left by the last mouse release.
    const int h = mainHeight();
    startX = panel->x1Box->value() - 1;
    startY = h - panel->y1Box->value();
    endX = panel->x2Box->value() - 1;
    endY = h - panel->y2Box->value();
    drawCurrentLine(kp.get());
}

void StraightLineTool::penPreviewAt(KanvoxQPainter *painter, const QPoint &p)
{
    if (!mouseInView)
        return;
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawPenPreview(doc, drawOps, dp, p.x(), p.y());
}

void StraightLineTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    needPanel();
    if (!e || !e->event)
        return;
    // The pending line must be drawn before its start and end are overwritten below.
    if (chaining)
        endChain(painter);
    chaining.setIfCtrl(*e);
    // A second button pressed during a drag must not change the start or the recorded button.
    if (dragging)
        return;
    lastButton = int(e->event->button());
    if (lastButton != Qt::LeftButton && lastButton != Qt::RightButton)
        return;
    const QPoint p = eventPixel(*e);
    emit setGradientControlPointSig(0, p);
    startX = endX = p.x();
    startY = endY = p.y();
    dragging = true;
    const int penWidth = painter ? (painter->painter ? painter->painter->pen().width() : painter->penWidth) : 1;
    // Widths 0 and 1 both give 1, which capStyle tests for; width 2 gives 2.
    halfPenWidth = (penWidth + 2) / 2;
    if (panel) {
        const int h = mainHeight();
        panel->x1Box->setValue(p.x() + 1);
        panel->y1Box->setValue(h - p.y());
        panel->x2Box->setValue(p.x() + 1);
        panel->y2Box->setValue(h - p.y());
    }
    applyCap(painter);
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawOps->drawLine(dp, startX, startY, endX, endY, true, lastButton == Qt::LeftButton, allPreview);
}

void StraightLineTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    needPanel();
    if (!e || !e->event)
        return;
    const QPoint p = eventPixel(*e);
    const bool dragOn = lastButton == Qt::LeftButton || lastButton == Qt::RightButton;
    if (dragOn)
        chaining.beginIfCtrl(*e);
    // With no line in progress only the pen outline follows the pointer. A chained line after its
    // release gets past this test, but stops at the next one because the button was reset to 0, so
    // its preview stays.
    if (!dragging && !chaining) {
        penPreviewAt(painter, p);
        return;
    }
    if (!dragOn)
        return;
    emit setGradientControlPointSig(1, p);
    clearCanvas();
    QPoint end = p;
    if (snapToAngles) {
        int sx, sy;
        snapTo45Degrees(startX, startY, p.x(), p.y(), sx, sy);
        end = QPoint(sx, sy);
    }
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(painter);
    drawOps->drawLine(dp, startX, startY, end.x(), end.y(), true, lastButton == Qt::LeftButton, allPreview);
    endX = end.x();
    endY = end.y();
    if (panel) {
        // Sets both boxes through one call, so length and angle are worked out once per move.
        panel->setEndPoint(end.x() + 1, mainHeight() - end.y());
    }
}

void StraightLineTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!dragging)
        return;
    dragging = false;
    // Checked before drawing, since the chaining state decides between a preview and a finished
    // line.
    if (e)
        chaining.beginIfCtrl(*e);
    // Kept apart from the button, which is cleared below, because endChain and repaint may draw
    // this line again later.
    useForeground = lastButton == Qt::LeftButton;
    drawCurrentLine(painter);
    lastButton = 0;
}

void StraightLineTool::repaint(KanvoxQPainter *painter)
{
    if (chaining)
        drawCurrentLine(painter);
}

bool StraightLineTool::switchAlternativeMode(int)
{
    // A pending line is committed first, as the cap depends on the mode about to change. The mode
    // is toggled only when the tool is already active, so first selecting it keeps the mode.
    endChain(nullptr);
    if (toolActive)
        snapToAngles = !snapToAngles;
    return toolActive;
}

QPixmap StraightLineTool::icon()
{
    return snapToAngles ? alternativeIcon : toolIcon;
}

void StraightLineTool::enableCommonProperties(bool enable)
{
    if (ToolCommonProp *common = app ? app->commonProp() : nullptr) {
        common->showAspectDrawOption(enable);
        common->showThickLinesOption(enable);
    }
}

void StraightLineTool::onActivate()
{
    dragging = false;
    // Chaining is switched off here without drawing; onDeactivate is where a pending line gets
    // committed.
    chaining.set(false);
    startX = startY = endX = endY = 0;
    toolActive = true;
    emit clearAllGradientControlPointsSig();
}

void StraightLineTool::onDeactivate()
{
    endChain(nullptr);
    toolActive = false;
    emit clearAllGradientControlPointsSig();
}
