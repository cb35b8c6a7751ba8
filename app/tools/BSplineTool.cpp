/*
 * Turns mouse presses and moves into a chain of cubic segments, drawing the settled part for good
 * and the rest as a preview. mousePressed and mouseMoved write points, computeCurve derives
 * handles and samples from them, and drawCurve or commitPart hands the samples to ops. samples
 * covers at most the last two segments, so redrawAll has to walk the curve again from its start to
 * draw it whole. A curve ended with Ctrl stays pending until finishPending draws it as finished.
 * activationCounter changes when a curve ends or is reset, which makes restoreToolState refuse
 * states saved before that.
 */
#include "tools/BSplineTool.h"

#include "core/GeometryHelpers.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "raster/DrawingParameters.h"
#include "raster/KanvoxQPainter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Whole pixels toward zero.
QPointF truncPoint(double x, double y)
{
    return QPointF(toolTruncToInt(x), toolTruncToInt(y));
}

QPointF cubicAt(const QPointF &p0, const QPointF &h1, const QPointF &h2, const QPointF &p3, double t)
{
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
    return QPointF(a * p0.x() + b * h1.x() + c * h2.x() + d * p3.x(), a * p0.y() + b * h1.y() + c * h2.y() + d * p3.y());
}

double length(const QPointF &d)
{
    return std::sqrt(d.x() * d.x() + d.y() * d.y());
}

} // namespace

BSplineTool::BSplineTool(ToolWindow *app, DrawOpSet *ops, KanvoxDoc *doc, int kind, PropObject *props)
    : ToolBase(app, kind, props), ops(ops), doc(doc)
{
    toolCursor = QCursor(Qt::ArrowCursor);
    setIconAndName("spline", tr("Curve Tool"));
    if (props)
        setShowsProperties(true);
    ++activationCounter;
    updateDrawEditState();
}

void BSplineTool::clearCanvas()
{
    if (doc)
        if (Layer *layer = doc->currentLayer())
            layer->clearDrawingCanvas();
}

// The divisor grows with the pixel length of the last two chords, the newest counting a fifth, so
// long spans start with finer steps. Chords of 40 and 50 pixels give 40 + 10 = 50, a first step of
// 0.02. The result stays within 3..100.
int BSplineTool::firstStepDivisor(int n) const
{
    if (n < 2 || n >= maxPoints)
        return 3;
    const QPointF a(points[n - 2] - points[n - 1]), b(points[n - 1] - points[n]);
    const double g = double(toolTruncToInt(length(a))) + toolTruncToInt(length(b) / 5);
    return g <= 3 ? 3 : g >= 100 ? 100 : int(g);
}

// For n > 2 this reads leavingHandles[n - 2] as the call for n - 1 left it, so a curve has to be
// computed for rising n, as redrawAll does. An n out of range changes nothing.
void BSplineTool::computeCurve(int n)
{
    if (n < 1 || n >= maxPoints)
        return;
    // One segment is a straight line. With lastSegmentStart at 1, the lastSegmentStart + 1 points
    // that commitPart takes are both of its ends.
    if (n == 1) {
        samples = QPolygonF() << QPointF(points[0]) << QPointF(points[1]);
        sampleCount = 2;
        lastSegmentStart = 1;
        return;
    }
    auto chord = [&](int i) { return QPointF(points[i + 1] - points[i]); };
    // The tiny addend keeps the divisions below defined when two neighbouring points coincide.
    auto len2 = [&](int i) {
        const QPointF d = chord(i);
        return d.x() * d.x() + d.y() * d.y() + 1e-9;
    };
    const int j = n - 1;
    // A chord divided by its squared length has length 1/len, so the shorter of the two chords
    // pulls the tangent at points[j] harder.
    const QPointF w = (chord(j - 1) / len2(j - 1) + chord(j) / len2(j)) / 2;
    const QPointF T = w / std::sqrt(w.x() * w.x() + w.y() * w.y() + 1e-9);
    const double l0 = std::sqrt(len2(j - 1)), l1 = std::sqrt(len2(j));
    // Both handles at points[j] lie along the same T, which makes the join smooth, each a third of
    // its own chord away. Points (0,0), (30,0), (30,60) give T of about (0.89, 0.45): the arriving
    // handle is (30,0) - (8,4) = (22,-4), the leaving one (30,0) + (17,8) = (47,8).
    arrivingHandles[j - 1] = QPointF(points[j]) - truncPoint(T.x() * l0 / 3, T.y() * l0 / 3);
    leavingHandles[j] = QPointF(points[j]) + truncPoint(T.x() * l1 / 3, T.y() * l1 / 3);
    // The first point has no chord before it to take a tangent from, so its handle is set back
    // from the arriving one by a third of the chord: (22,-4) - (10,0) = (12,-4) in the example
    // above.
    if (n == 2) {
        const QPointF d = chord(0);
        leavingHandles[0] = arrivingHandles[0] - truncPoint(d.x() / 3, d.y() / 3);
    }
    // The newest point has no successor yet, so this handle is provisional; the call for n + 1
    // replaces it once the next point gives a tangent.
    const QPointF dl = chord(n - 1);
    arrivingHandles[n - 1] = leavingHandles[n - 1] + truncPoint(dl.x() / 3, dl.y() / 3);

    const double step = 1.0 / firstStepDivisor(n);
    samples = QPolygonF() << QPointF(points[n - 2]);
    // The last two segments are sampled together because the newest point shapes both: it sets the
    // tangent where they meet.
    for (int s = n - 2; s <= n - 1; ++s) {
        // Each segment's sampling starts from the last sample kept, so the second one carries on
        // where the first stopped.
        const QPointF last = samples.last();
        ParameterControlForRasterization pc(0.0, 1.0, step, true,
                                            QPoint(int(std::round(last.x())), int(std::round(last.y()))), 0.0625,
                                            20);
        const QPointF p0(points[s]), p3(points[s + 1]);
        while (!pc.isFinished()) {
            const QPointF b = cubicAt(p0, leavingHandles[s], arrivingHandles[s], p3, pc.current());
            if (pc.acceptPoint(b))
                samples.append(b);
            pc.nextParameter();
        }
        // From here on samples belong to the last segment, so index lastSegmentStart is its first
        // entry. It is always valid, as at least the end point is still appended.
        if (s == n - 2)
            lastSegmentStart = samples.size();
    }
    // The end point is added outright, so the curve reaches points[n] whatever samples the loop
    // kept.
    samples.append(QPointF(points[n]));
    sampleCount = samples.size();
}

void BSplineTool::drawCurve(DrawingParameters &params, bool refresh, FinishedMode mode)
{
    if (ops)
        ops->drawPolygonFPrefix(params, samples, segmentCount == 1 ? 2 : sampleCount, refresh, true, mode, 0);
}

// The two "all" kinds draw everything in samples with that mode. Any other kind fixes just the
// older of the two sampled segments, whose handles no longer change; the last one stays open until
// the next point is known.
void BSplineTool::commitPart(DrawingParameters &params, int kind)
{
    if (kind == allIsFinished || kind == allPartsAreFinished) {
        drawCurve(params, true, FinishedMode(kind));
        return;
    }
    // One sample of the last segment is included, so the committed part joins up with what is
    // drawn after it.
    partSamples = samples.mid(0, lastSegmentStart + 1);
    if (ops)
        ops->drawPolygonFPrefix(params, partSamples, lastSegmentStart + 1, true, true, partIsFinished, 0);
}

// Drops a curve without drawing it, the pending state included. The new counter value invalidates
// the tool states saved for it.
void BSplineTool::resetCurve()
{
    curveActive = finishedWhilePending = false;
    pending.forget();
    segmentCount = 0;
    ++activationCounter;
    updateDrawEditState();
}

// Unlike resetCurve this leaves pending alone: callers have already called pending.forget() or
// pending.end().
void BSplineTool::endCurve()
{
    curveActive = finishedWhilePending = false;
    segmentCount = 0;
    ++activationCounter;
    updateDrawEditState();
}

void BSplineTool::redrawAll(KanvoxQPainter *painter)
{
    // Holds the painter that pending may create, keeping it alive until the drawing below is done.
    std::shared_ptr<KanvoxQPainter> own;
    painter = pending.painter(painter, own);
    if (!painter || segmentCount < 1 || !doc || !ops)
        return;
    // Everything drawn so far for this curve is dropped first, since the whole curve is drawn anew
    // below.
    if (Layer *layer = doc->currentLayer()) {
        layer->clearDrawingCanvas();
        layer->clearPendingDrawState();
        layer->resetIntermediateBuf();
    }
    DrawingParameters params;
    params.resetFromKanvoxQPainter(painter);
    QRect rect(points[0], QSize(1, 1));
    std::vector<QPolygonF> parts;
    // Step i yields segment i - 2, and the last step yields the final two. With four segments, i =
    // 2 and 3 give segments 0 and 1, and i = 4 gives 2 and 3. A single segment is handled by i = 1
    // alone.
    for (int i = std::min(segmentCount, 2); i <= segmentCount; ++i) {
        computeCurve(i);
        const int e = i == 1 ? 2 : i == segmentCount ? sampleCount : lastSegmentStart + 1;
        QPolygonF part = samples.mid(0, e);
        const QRectF b = part.boundingRect();
        rect |= QRect(QPoint(toolTruncToInt(std::round(b.left())) - 1, toolTruncToInt(std::round(b.top())) - 1),
                      QPoint(toolTruncToInt(std::round(b.right())), toolTruncToInt(std::round(b.bottom()))));
        parts.push_back(std::move(part));
    }
    // The box so far follows the path itself; the pen's full size on every side makes room for the
    // stroke.
    const int gx = toolTruncToInt(params.scaledPenWidth), gy = toolTruncToInt(params.scaledPenHeight);
    rect.adjust(-gx, -gy, gx, gy);
    // While the curve is pending this is a preview. finishPending ends pending first, so that its
    // redraw counts as finished.
    ops->drawPolygonFSet(params, parts, true, true, pending ? allPreview : allIsFinished, 0);
    doc->refreshRect(rect);
}

void BSplineTool::repaint(KanvoxQPainter *painter)
{
    if (pending)
        redrawAll(painter);
}

// redrawAll needs segmentCount and the points, so endCurve may clear the curve only after it.
void BSplineTool::finishPending(KanvoxQPainter *painter)
{
    if (!pending.end())
        return;
    redrawAll(painter);
    endCurve();
}

void BSplineTool::finalizeToUndoable()
{
    finishPending(nullptr);
}

// segmentCount and the points keep their values here; onActivate clears the curve through
// resetCurve.
void BSplineTool::onDeactivate()
{
    if (curveActive && ops) {
        ops->refreshRBand(QRect(0, 0, -1, -1), true, allPartsAreFinished);
        clearCanvas();
    }
    curveActive = false;
    updateDrawEditState();
}

void BSplineTool::enableCommonProperties(bool enable)
{
    if (ToolCommonProp *common = app ? app->commonProp() : nullptr) {
        common->showAspectDrawOption(enable);
        common->showThickLinesOption(enable);
    }
}

std::shared_ptr<UnredoToolState> BSplineTool::saveToolState()
{
    auto s = makeToolState<UnredoBSplineToolState>();
    // The clamp keeps the n + 1 points copied below inside the array, even at the limit. With no
    // segment, one point is still stored, which is the size restoreToolState expects.
    const int n = std::max(0, std::min(segmentCount, maxPoints - 1));
    s->curveActive = curveActive;
    s->points.assign(points, points + n + 1);
    s->leavingHandles.assign(leavingHandles, leavingHandles + n);
    s->arrivingHandles.assign(arrivingHandles, arrivingHandles + n);
    s->samples = samples;
    s->segmentCount = n;
    s->sampleCount = sampleCount;
    s->lastSegmentStart = lastSegmentStart;
    return s;
}

void BSplineTool::restoreToolState(std::shared_ptr<UnredoToolState> state)
{
    auto s = std::dynamic_pointer_cast<UnredoBSplineToolState>(state);
    // A state of another tool type, or one saved under another counter value, is ignored.
    if (!s || s->activationCounter != activationCounter)
        return;
    const int n = s->segmentCount;
    // The sizes are checked before the first assignment, so a state that doesn't fit leaves the
    // current curve whole, and the copies below can't run past the arrays.
    if (n < 0 || n >= maxPoints || int(s->points.size()) != n + 1 || int(s->leavingHandles.size()) != n ||
        int(s->arrivingHandles.size()) != n)
        return;
    curveActive = s->curveActive;
    segmentCount = n;
    samples = s->samples;
    sampleCount = s->sampleCount;
    lastSegmentStart = s->lastSegmentStart;
    std::copy(s->points.begin(), s->points.end(), points);
    std::copy(s->leavingHandles.begin(), s->leavingHandles.end(), leavingHandles);
    std::copy(s->arrivingHandles.begin(), s->arrivingHandles.end(), arrivingHandles);
    updateDrawEditState();
}

void BSplineTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e || !e->event)
        return;
    // A curve waiting since a Ctrl finish is completed first, so this press can start a new one.
    if (finishedWhilePending)
        finishPending(painter);
    pending.setIfCtrl(*e);
    if (painter && painter->painter) {
        QPen pen = painter->painter->pen();
        pen.setJoinStyle(Qt::RoundJoin);
        painter->painter->setPen(pen);
    }
    button = e->event->button();
    if (button == Qt::MiddleButton)
        return;
    clearCanvas();
    DrawingParameters params;
    params.resetFromKanvoxQPainter(painter);
    const QPoint p = eventPixel(*e);

    // Callers make sure segmentCount is below maxPoints - 1, as the raised count is used as an
    // index.
    auto addPoint = [&] {
        ++segmentCount;
        points[segmentCount] = p;
        computeCurve(segmentCount);
        drawCurve(params, true, partPreview);
    };
    if (button == Qt::LeftButton) {
        if (segmentCount == 0) {
            // Both ends start on the pressed pixel; mouseMoved then drags points[1] along.
            points[0] = points[1] = p;
            segmentCount = 1;
            curveActive = true;
            computeCurve(1);
            drawCurve(params, false, partPreview);
            updateDrawEditState();
        } else if (segmentCount == 1) {
            // Just the start point is committed: the first segment still bends with the point
            // about to be added.
            if (ops)
                ops->drawPolylinePrefix(params, QPolygon() << points[0], 1, true, true, partIsFinished, 0);
            addPoint();
        } else if (segmentCount >= maxPoints - 1) {
            // The array is full, so this press adds no point and finishes the curve as it stands.
            commitPart(params, allPartsAreFinished);
            pending.forget();
            endCurve();
        } else {
            // The older segment has to be committed before addPoint, which replaces samples with
            // those of the next pair.
            commitPart(params, partIsFinished);
            addPoint();
        }
    } else if (button == Qt::RightButton && curveActive) {
        // A deferred finish keeps the curve and its points. finishedWhilePending then stops
        // mouseMoved from changing them until finishPending runs.
        if (pending) {
            commitPart(params, partIsFinished);
            if (segmentCount <= maxPoints - 2)
                addPoint();
            commitPart(params, partIsFinished);
            finishedWhilePending = true;
        } else {
            commitPart(params, allPartsAreFinished);
            pending.forget();
            endCurve();
        }
    }
}

void BSplineTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e || !e->event)
        return;
    if (curveActive)
        pending.setIfCtrl(*e);
    const QPoint p = eventPixel(*e);
    if (curveActive) {
        if (finishedWhilePending)
            return;
        if (painter && painter->painter) {
            QPen pen = painter->painter->pen();
            pen.setJoinStyle(Qt::RoundJoin);
            painter->painter->setPen(pen);
        }
        clearCanvas();
        // A mouse resting on the previous point would make the last chord zero long, so the newest
        // point isn't moved there.
        if (segmentCount >= 1 && segmentCount < maxPoints && p != points[segmentCount - 1]) {
            DrawingParameters params;
            params.resetFromKanvoxQPainter(painter);
            points[segmentCount] = p;
            computeCurve(segmentCount);
            drawCurve(params, true, partPreview);
        }
        return;
    }
    if (app && app->penPreview() && !pending && mouseInView) {
        DrawingParameters params;
        params.resetFromKanvoxQPainter(painter);
        drawPenPreview(doc, ops, params, p.x(), p.y());
    }
}
