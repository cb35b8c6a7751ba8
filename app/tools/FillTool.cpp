/*
 * Flood fills from the pressed point, and lets a drag set the second control point of a gradient.
 * The press computes the region and sets regionReady; moves preview it and the release writes it.
 * With pending set the release leaves only a preview and finished stays false, so the next press
 * or finalizeToUndoable completes it through finishPendingFill. Region, useFg and the two flags
 * are the state these steps hand on to each other.
 */
#include "tools/FillTool.h"

#include "core/WaitCursor.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/DrawOpSet.h"
#include "engine/KanvoxDraw.h"
#include "tools/FillToolProp.h"
#include "tools/ScanlineFill.h"

#include <QApplication>
#include <QMouseEvent>

FillTool::FillTool(ToolWindow *app, DrawOpSet *ops, KanvoxDoc *doc, int kind, PropObject *props)
    : ToolBase(app, kind, props), ops(ops), doc(doc)
{
    toolCursor = QCursor(Qt::CrossCursor);
    setIconAndName("color-fill", tr("Fill"));
    if (props && props->hasWidget()) {
        setShowsProperties(true);
        // A panel made on first use is wired when it is made.
        props->whenBuilt([this](AbstractPropWidget *made) {
            // Until this runs panel is null, and it stays null for a widget of another type, which
            // is why the option methods test it.
            panel = dynamic_cast<FillToolProp *>(made);
            if (!panel)
                return;
            connect(panel, &FillToolProp::fillToBorderToggle, this, &FillTool::enableFillToBorder);
            connect(panel, &FillToolProp::fill8way, this, &FillTool::enableFill8way);
            connect(panel, &FillToolProp::fillWholeImage, this, &FillTool::enableFillWholeImage);
        });
    }
    if (KanvoxDraw *draw = app ? app->engine() : nullptr) {
        connect(this, &FillTool::setGradientControlPointSig, draw, &KanvoxDraw::setGradientControlPointSlot);
        connect(this, &FillTool::clearAllGradientControlPointsSig, draw,
                &KanvoxDraw::clearAllGradientControlPointsSlot);
    }
}

Layer *FillTool::currentLayer() const
{
    return doc ? doc->currentLayer() : nullptr;
}

// Whole-image filling excludes both other options, so its control is enabled only while border and
// 8-way filling are both off. enableFillWholeImage locks the other way round.
void FillTool::enableFillToBorder(bool on)
{
    fillToBorder = on;
    if (panel)
        panel->setWholeImageEnabled(!fillToBorder && !fill8way);
}

void FillTool::enableFill8way(bool on)
{
    fill8way = on;
    if (panel)
        panel->setWholeImageEnabled(!fill8way && !fillToBorder);
}

void FillTool::enableFillWholeImage(bool on)
{
    fillWholeImage = on;
    if (panel) {
        panel->setToBorderEnabled(!on);
        panel->set8wayEnabled(!on);
    }
}

void FillTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    WaitCursor wait;
    fillAt(e);
}

void FillTool::fillAt(QSharedPointer<KanvoxMouseEventWrapper> e)
{
    // The previous fill has to be written before its region is replaced below.
    if (pending && !finished)
        finishPendingFill();
    Layer *layer = currentLayer();
    if (!layer || !e)
        return;
    // The panel may not have been made yet, and the tolerance is read from it; without a panel the
    // tolerance is 0.
    needPanel();
    // The limit applies to the sum of three channel differences: a setting of 10 gives 30, which a
    // difference of 30 in red alone already uses up.
    toleranceSum = 3 * (panel ? panel->tolerance() : 0);
    button = e->event ? int(e->event->button()) : 0;
    if (button == Qt::MiddleButton)
        return;
    pending.setIfCtrl(*e);
    startPoint = eventPixel(*e);
    endPointSet = false;
    emit clearAllGradientControlPointsSig();
    emit setGradientControlPointSig(0, startPoint);
    // The region is computed in layer coordinates: a press at (12, 9) on a layer at (5, 5) starts
    // at (7, 4).
    fillNew(layer, startPoint - layer->pos.topLeft());
    finished = false;
}

QRegion FillTool::runScanlineFill(Layer *layer, QPoint point)
{
    FillToolFields fields;
    fields.fill8way = fill8way;
    fields.fillWholeImage = fillWholeImage;
    fields.ops = ops;
    fields.button = button;
    // The fill gets the addresses of this tool's members, so its region and ready flag are there
    // for the later move and release.
    fields.region = &region;
    fields.regionReady = &regionReady;
    return fillNewScanline(fields, layer, point, fillToBorder, toleranceSum);
}

QRegion FillTool::fillNew(Layer *layer, QPoint point)
{
    // an unsupported depth leaves no region behind
    const QRegion r = runScanlineFill(layer, point);
    if (!regionReady)
        region = QRegion();
    return r;
}

unsigned FillTool::mirrorSpanDirectionFlags(unsigned flags)
{
    // The leading :: reaches the free function; without it the method would call itself.
    return ::mirrorSpanDirectionFlags(flags);
}

void FillTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    Layer *layer = currentLayer();
    if (!regionReady || finished || !layer || !e)
        return;
    pending.setIfCtrl(*e);
    const QPoint p = eventPixel(*e);
    // Nothing is redrawn until the mouse leaves the starting pixel, or while it stays on the same
    // end pixel.
    if (p == startPoint || (endPointSet && p == endPoint))
        return;
    endPoint = p;
    endPointSet = true;
    emit setGradientControlPointSig(1, endPoint);
    if (ops)
        ops->refreshRBand_GivenByRegionInLayerImage(layer, region, button == 1, allPreview);
}

void FillTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    Layer *layer = currentLayer();
    if (!regionReady || finished || !layer || !e)
        return;
    pending.setIfCtrl(*e);
    // Remembered because finishPendingFill may run much later, when button no longer belongs to
    // this fill.
    useFg = button == 1;
    const QPoint p = eventPixel(*e);
    // Either there was no drag or the last move already drew this end point, so the region only
    // needs finalizing. A pending fill returns with finished still false, which keeps it open.
    if (p == startPoint || (endPointSet && p == endPoint)) {
        if (pending)
            return;
        if (ops)
            ops->finalizeRegion(layer, region, allIsFinished);
    } else {
        // The release came at a point no move has reported, so the gradient is redrawn to it
        // before it counts as done.
        endPoint = p;
        endPointSet = true;
        emit setGradientControlPointSig(1, endPoint);
        if (ops)
            ops->refreshRBand_GivenByRegionInLayerImage(layer, region, useFg, pending ? allPreview : allIsFinished);
    }
    if (!pending)
        finished = true;
}

// Draws the kept-open region once more as finished, with the colour choice of its release. Without
// a layer only pending is cleared.
void FillTool::finishPendingFill()
{
    pending.set(false);
    Layer *layer = currentLayer();
    if (!layer)
        return;
    if (ops)
        ops->refreshRBand_GivenByRegionInLayerImage(layer, region, useFg, allIsFinished);
    finished = true;
}

void FillTool::finalizeToUndoable()
{
    if (pending && !finished)
        finishPendingFill();
}

void FillTool::onActivate()
{
    ToolCommonProp *common = app ? app->commonProp() : nullptr;
    // False as well when there are no common properties, so the test below also guards the
    // pointer.
    aspectDrawWasOn = common && common->isAspectDrawChecked();
    if (aspectDrawWasOn)
        common->setAspectDraw(false);
    emit clearAllGradientControlPointsSig();
    regionReady = false;
    finished = false;
}

void FillTool::onDeactivate()
{
    // The pending fill still needs its region, so it is written before the control points and
    // flags are cleared.
    finalizeToUndoable();
    ToolCommonProp *common = app ? app->commonProp() : nullptr;
    // Restores aspect drawing only if onActivate switched it off and it has not been switched on
    // again since.
    if (common && !common->isAspectDrawChecked() && aspectDrawWasOn)
        common->setAspectDraw(true);
    emit clearAllGradientControlPointsSig();
    regionReady = false;
    finished = false;
}
