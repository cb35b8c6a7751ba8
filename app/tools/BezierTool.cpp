/*
 * Builds and edits a chain of cubic segments in points: anchors sit at indexes 0, 3, 6 and so on
 * with two handles between neighbours, and s segments take 3s + 2 points, the last being a handle
 * that leaves the final anchor. mode goes from 0 (placing) through 1 (editing) to 2 (finished).
 * The mouse methods change points, and repaint draws when something differs from the drawn values;
 * in mode 2 it draws the curve as finished and resets the tool. undoStates keeps snapshots with
 * the present one on top, and slotUndo and slotRedo move them to and from redoStates.
 */
#include "tools/BezierTool.h"

#include "core/MessageCatalog.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "raster/DrawingParameters.h"
#include "raster/KanvoxQPainter.h"
#include "tools/ToolsCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// An integral double as int; NaN or outside the int range gives INT_MIN.
int toIntOrMin(double v)
{
    // The test is written as a negated range check so that NaN, for which every comparison is
    // false, also ends up here.
    if (!(v >= -2147483648.0 && v < 2147483648.0))
        return INT_MIN;
    return int(v);
}

// Halves away from zero.
int roundAway(double v)
{
    return toIntOrMin(std::round(v));
}

QPoint roundPoint(double x, double y)
{
    return QPoint(roundAway(x), roundAway(y));
}

// The sum is formed in double, so it can't overflow int before the range check.
QPoint addPoints(QPoint a, QPoint b)
{
    return QPoint(toIntOrMin(double(a.x()) + b.x()), toIntOrMin(double(a.y()) + b.y()));
}

QPoint subPoints(QPoint a, QPoint b)
{
    return QPoint(toIntOrMin(double(a.x()) - b.x()), toIntOrMin(double(a.y()) - b.y()));
}

double dist2(QPoint a, QPoint b)
{
    const double dx = double(a.x()) - b.x(), dy = double(a.y()) - b.y();
    return dx * dx + dy * dy;
}

} // namespace

BezierTool::BezierTool(ToolWindow *app, DrawOpSet *ops, KanvoxDoc *doc, BezierToolProp *panel, PropObject *props)
    : ToolBase(app, PaintingTool, props), panel(panel), doc(doc), ops(ops)
{
    toolCursor = QCursor(Qt::ArrowCursor);
    setIconAndName("draw-bezier", tr("Bezier curve"));
    reset();
    // Without a panel of its own the tool takes the one its panel object
    // makes on first use, showing the mode the tool is in then.
    if (!panel && props)
        props->whenBuilt([this](AbstractPropWidget *made) {
            // A panel of another type gives null, and the tool then goes on without one.
            this->panel = dynamic_cast<BezierToolProp *>(made);
            if (!this->panel)
                return;
            this->panel->tool = this;
            if (mode == 1)
                this->panel->checkEditButton();
        });
}

BezierTool::~BezierTool() = default;

// Two points are treated as a straight line and start is ignored. Otherwise start is the index of
// a segment's first anchor, and repeated linear interpolation of its four points gives the result;
// a start without four points gives (0,0).
QPoint BezierTool::pointAt(int start, float t) const
{
    const int n = points.size();
    if (n == 2) {
        const QPoint p0 = points[0], p1 = points[1];
        return QPoint(toIntOrMin(p0.x() + double(roundAway((double(p1.x()) - p0.x()) * t))),
                      toIntOrMin(p0.y() + double(roundAway((double(p1.y()) - p0.y()) * t))));
    }
    if (start < 0 || start > n - 4)
        return QPoint(0, 0);
    const float u = 1.0f - t;
    auto at = [&](float a, float b, float c, float d) {
        return ((a * u + b * t) * u + (b * u + c * t) * t) * u + ((b * u + c * t) * u + (c * u + d * t) * t) * t;
    };
    const QPoint &a = points[start], &b = points[start + 1], &c = points[start + 2], &d = points[start + 3];
    return QPoint(roundAway(at(float(a.x()), float(b.x()), float(c.x()), float(d.x()))),
                  roundAway(at(float(a.y()), float(b.y()), float(c.y()), float(d.y()))));
}

// Distance from p to the line, with its parameter in t. The value 10 means a miss, as callers test
// for less than 10. For the line (0,0)-(100,0) and p = (25,4), t is 0.25, the foot is (25,0) and
// the result 4.
float BezierTool::nearestOnLine(QPoint p, float *t) const
{
    if (points.size() != 2 || !t)
        return 10.0f;
    *t = -1.0f;
    const QPoint p0 = points[0], p1 = points[1];
    QPoint foot;
    // Coinciding ends would make the division below one by zero, so the middle stands for the
    // whole line.
    if (p0 == p1) {
        foot = p0;
        *t = 0.5f;
    } else {
        const double dx = double(p1.x()) - p0.x(), dy = double(p1.y()) - p0.y();
        *t = float(((double(p.x()) - p0.x()) * dx + (double(p.y()) - p0.y()) * dy) / (dx * dx + dy * dy));
        // The foot lies beyond an end of the line, which counts as a miss.
        if (*t < 0.0f || *t > 1.0f)
            return 10.0f;
        foot = QPoint(toolTruncToInt(p0.x() + dx * *t), toolTruncToInt(p0.y() + dy * *t));
    }
    return float(std::sqrt(dist2(p, foot)));
}

// Besides measuring, a hit leaves behind what dragCurveThrough and insertPointAt need: selected,
// from which they work out the segment, and grabHandleVector, the offset between its two handles.
// On a miss these stay as they were, t is -1 and the result is 10.
float BezierTool::nearestOnCurve(QPoint p, float *t)
{
    const int n = points.size();
    if (n <= 2 || !t)
        return 10.0f;
    *t = -1.0f;
    if (n == 3)
        return 10.0f;
    // A squared distance: points 10 pixels or more away don't count.
    double best = 100.0;
    for (int s = 0; s + 3 < n; s += 3) {
        float tt = 0.0f;
        // Tries t = 1/64 to 63/64. The ends are left out, so a hit has t strictly between 0 and 1,
        // as dragCurveThrough requires.
        for (int i = 1; i < 64; ++i) {
            tt += 1.0f / 64.0f;
            const double d = dist2(p, pointAt(s, tt));
            if (d < best) {
                best = d;
                // s + 1 divided by 3 gives the segment number again, and as a selection it brings
                // up both handles of that segment.
                selected = dragged = s + 1;
                *t = tt;
                grabHandleVector = subPoints(points[s + 2], points[s + 1]);
            }
        }
    }
    return float(std::sqrt(best));
}

float BezierTool::nearestOnPath(QPoint p, float *t)
{
    return points.size() == 2 ? nearestOnLine(p, t) : nearestOnCurve(p, t);
}

// Moves the curve so that its point at t lands on p. A line is shifted as a whole; on a cubic the
// anchors stay and both handles move, keeping their offset grabHandleVector. The segment comes
// from selected, so nearestOnCurve must have hit first.
void BezierTool::dragCurveThrough(QPoint p, float t)
{
    const int n = points.size();
    if (n == 2) {
        const QPoint d = subPoints(p, pointAt(0, t));
        points[0] = addPoints(points[0], d);
        points[1] = addPoints(points[1], d);
        return;
    }
    // At t = 0 or 1 the divisor w would be zero; there the handles have no influence on the curve.
    if (n < 2 || !(t > 0.0f && t < 1.0f))
        return;
    const int k = selected / 3, e = 3 * k + 3;
    if (k < 0 || e >= n)
        return;
    const double td = t, u = 1.0 - td, w = 3.0 * td * u;
    const QPoint P0 = points[3 * k], P3 = points[e], V = grabHandleVector;
    const double u3 = u * u * u, t3 = td * td * td;
    // With P2 = P1 + V the curve equation leaves one unknown, M = P1 + t * V. For P0 = (0,0), P3 =
    // (80,0), V = (40,0), t = 0.5 and p = (40,30), w is 0.75 and M = (30/0.75, 30/0.75) = (40,40),
    // so the handles become (20,40) and (60,40).
    const QPoint M(roundAway((double(p.x()) - roundAway(u3 * P0.x()) - roundAway(t3 * P3.x())) / w),
                   roundAway((double(p.y()) - roundAway(u3 * P0.y()) - roundAway(t3 * P3.y())) / w));
    points[3 * k + 1] = subPoints(M, roundPoint(td * V.x(), td * V.y()));
    points[3 * k + 2] = addPoints(M, roundPoint(u * V.x(), u * V.y()));
}

// With fewer than two points a new curve starts at p, and t is not used. On a longer curve the
// segment comes from selected, so nearestOnCurve must have run just before.
void BezierTool::insertPointAt(QPoint p, float t)
{
    const int n = points.size();
    if (n < 2) {
        points = QPolygon() << p << p;
        return;
    }
    // The line becomes one cubic with handles halfway from p to each end, plus a closing handle
    // that mirrors the second about p1. For (0,0)-(100,0) and p = (50,40) the handles are (25,20)
    // and (75,20), and the closing one is (125,-20).
    if (n == 2) {
        const QPoint p0 = points[0], p1 = points[1];
        points = QPolygon() << p0 << roundPoint((double(p.x()) + p0.x()) / 2, (double(p.y()) + p0.y()) / 2)
                            << roundPoint((double(p.x()) + p1.x()) / 2, (double(p.y()) + p1.y()) / 2) << p1
                            << roundPoint((3.0 * p1.x() - p.x()) / 2, (3.0 * p1.y() - p.y()) / 2);
        selected = dragged = -1;
        return;
    }
    // From here the segment is split at t without changing its shape, apart from rounding: the two
    // old handles give way to five points, the middle one being the new anchor on the curve. The
    // point p itself isn't used.
    const int k = selected / 3;
    if (k < 0 || 3 * k + 3 >= n)
        return;
    const QPoint P0 = points[3 * k], P1 = points[3 * k + 1], P2 = points[3 * k + 2], P3 = points[3 * k + 3];
    const double td = t, u = 1.0 - td;
    auto term = [](double x, double y, double f) { return QPointF(double(roundAway(x * f)), double(roundAway(y * f))); };
    const QPointF a = term(double(P0.x()) - P1.x(), double(P0.y()) - P1.y(), td);
    const QPointF b = term(double(P3.x()) - P2.x(), double(P3.y()) - P2.y(), u);
    const QPointF c = term(double(P0.x()) + P2.x() - 2.0 * P1.x(), double(P0.y()) + P2.y() - 2.0 * P1.y(), td * td);
    const QPointF d = term(double(P1.x()) + P3.x() - 2.0 * P2.x(), double(P1.y()) + P3.y() - 2.0 * P2.y(), u * u);
    const QPointF e = term(double(P0.x()) - 3.0 * P1.x() + 3.0 * P2.x() - P3.x(),
                           double(P0.y()) - 3.0 * P1.y() + 3.0 * P2.y() - P3.y(), td * td * td);
    const QPointF q0(P0), q3(P3);
    auto toPoint = [](QPointF v) { return QPoint(toIntOrMin(v.x()), toIntOrMin(v.y())); };
    QPolygon five;
    // For (0,0), (0,40), (80,40), (80,0) and t = 0.5, a = b = (0,-20), c = (20,-10), d = (-20,-10)
    // and e = (20,0), which gives (0,20), (20,30), (40,30), (60,30), (80,20).
    five << toPoint(q0 - a) << toPoint(q0 + c - 2 * a) << toPoint(q0 + 3 * c - 3 * a - e) << toPoint(q3 + d - 2 * b)
         << toPoint(q3 - b);
    QPolygon out = points.mid(0, 3 * k + 1);
    out << five << points.mid(3 * k + 3);
    points = out;
    // Index of the new anchor: 3k + 1 old points and two new handles come before it.
    selected = dragged = 3 * k + 3;
}

void BezierTool::deleteSelectedAnchor()
{
    const int n = points.size();
    if (n < 3 || selected == -1)
        return;
    // An inner anchor goes with the handles on both sides of it: for selected = 3, indexes 2 to 4.
    // For the first anchor, indexes 0 to 2 go, so the next anchor moves to index 0. Either way
    // three points leave and anchors stay at multiples of 3.
    const int i = selected > 0 ? selected - 1 : 0;
    if (i + 2 >= n)
        return;
    points.remove(i, 3);
    dragged = -1;
}

// Looks for a point less than 10 pixels from p and moves it onto p. dragged is the point found, or
// -1. selected changes only when an anchor is hit, so the handles shown stay the same while one of
// them is dragged.
void BezierTool::pickPoint(QPoint p)
{
    const int count = points.size();
    if (count == 0)
        return;
    dragged = -1;
    // The closing handle after the last anchor can't be picked.
    const int n = count > 2 ? count - 1 : count;
    auto nearer = [&](const int *candidates, int k) {
        int found = -1;
        double best = 100.0;
        for (int i = 0; i < k; ++i) {
            const int c = candidates[i];
            if (c < 0 || c >= n)
                continue;
            const double d = dist2(p, points[c]);
            if (d < best) {
                best = d;
                found = c;
            }
        }
        return found;
    };
    if (n == 2) {
        const int c[2] = {0, 1};
        dragged = nearer(c, 2);
    } else if (n >= 3) {
        if (selected != -1) {
            // The two handles that go with the selection: 4 and 2 for anchor 3, 1 and 2 for a
            // selection of 1 left by a hit on the curve. Anchor 0 gives 1 and -1, and nearer skips
            // the latter. Handles are tried before anchors, so one lying close to an anchor can
            // still be grabbed.
            const int c[2] = {((selected + 3) / 3) * 3 - 2, ((selected + 2) / 3) * 3 - 1};
            dragged = nearer(c, 2);
        }
        if (dragged == -1) {
            std::vector<int> anchors;
            for (int a = 0; a < n; a += 3)
                anchors.push_back(a);
            const int a = nearer(anchors.data(), int(anchors.size()));
            if (a != -1)
                selected = dragged = a;
        }
    }
    if (dragged == -1)
        return;
    const QPoint offset = subPoints(p, points[dragged]);
    points[dragged] = p;
    // An anchor takes its handles along, which keeps the curve's direction there.
    if (dragged == selected && dragged % 3 == 0 && count >= 3) {
        if (dragged > 0)
            points[dragged - 1] = addPoints(points[dragged - 1], offset);
        if (dragged + 3 < count)
            points[dragged + 1] = addPoints(points[dragged + 1], offset);
    }
}

void BezierTool::pushState()
{
    keepState();
    emit putToStack();
}

// The snapshot also becomes the present state on top of undoStates. A new step ends any redo, so
// redoStates is emptied.
void BezierTool::keepState()
{
    auto s = std::make_shared<BezierState>();
    s->mode = mode;
    s->points = points;
    s->penSize = penSize;
    s->penShape = penShape;
    s->selected = selected;
    s->dragged = dragged;
    undoStates.push_back(std::move(s));
    stateChanged = false;
    redoStates.clear();
}

void BezierTool::reset()
{
    // The curve and its drawn copy are emptied before refreshOverlay, so the marks still on view
    // are found to be gone and repainted.
    selected = dragged = -1;
    points.clear();
    drawnPoints.clear();
    refreshOverlay();
    mode = 0;
    undoStates.clear();
    // The starting state is the curve's own; the document's undo list only
    // loses the steps of the curve before, so a new or freshly chosen curve
    // never shows the document as changed, not even for a moment.
    keepState();
    emit clearStacks();
    if (panel)
        panel->checkEnterButton();
    updateDrawEditState();
}

void BezierTool::clearCanvas(bool reset)
{
    if (!doc)
        return;
    if (Layer *layer = doc->currentLayer()) {
        if (reset)
            layer->resetDrawingCanvas();
        else
            layer->clearDrawingCanvas();
    }
}

// Removes the anchor that still follows the mouse, with its two handles. One placed anchor with a
// following one has 5 points and goes back to 2.
void BezierTool::dropFollowingAnchor()
{
    if (points.size() > 2)
        points.resize(points.size() - 3);
}

void BezierTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e || !e->event)
        return;
    const QPoint p = eventPixel(*e);
    const Qt::MouseButtons held = e->event->buttons();
    // buttons() must equal a single button, so a press while another is held changes nothing here.
    if (held == Qt::LeftButton) {
        grabT = -1.0f;
        if (mode == 0) {
            if (points.isEmpty()) {
                insertPointAt(p, 0.0f);
                pushState();
                updateDrawEditState();
            } else {
                // The step is stored on release, when the drag has reached its final place.
                stateChanged = true;
            }
        } else {
            // A point under the mouse wins over the curve. Only when none is hit does grabT get a
            // parameter, which mouseMoved then uses to bend the curve.
            pickPoint(p);
            if (dragged == -1) {
                const int n = points.size();
                const bool nearCurve = (n == 2 && nearestOnLine(p, &grabT) < 10.0f) ||
                                       (n > 2 && nearestOnCurve(p, &grabT) < 10.0f);
                if (nearCurve) {
                    dragCurveThrough(p, grabT);
                    stateChanged = true;
                }
            } else {
                stateChanged = true;
            }
        }
    } else if (held == Qt::MiddleButton) {
        pickPoint(p);
        // Middle click on an anchor, the one case where dragged equals selected, deletes it;
        // anywhere else near the path it inserts a new one.
        if (dragged == -1 || dragged != selected) {
            float t = -1.0f;
            if (nearestOnPath(p, &t) < 10.0f) {
                insertPointAt(p, t);
                pushState();
            }
        } else {
            deleteSelectedAnchor();
            pushState();
        }
    } else if (held == Qt::RightButton) {
        // The first right click turns placing into editing, the second finishes. The repaint at
        // the end then draws the curve in mode 2 and resets the tool.
        if (mode == 0 && points.size() > 1) {
            if (points.size() > 2) {
                clearCanvas(true);
                dropFollowingAnchor();
            }
            mode = 1;
            if (panel)
                panel->checkEditButton();
        } else if (mode == 1) {
            mode = 2;
            updateDrawEditState();
            if (panel)
                panel->checkEnterButton();
        }
    }
    repaint(painter);
}

void BezierTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e || !e->event)
        return;
    // A curve's canvas is left to its draw (see repaint).
    if (points.size() < 3)
        clearCanvas(true);
    const QPoint p = eventPixel(*e);
    const Qt::MouseButtons held = e->event->buttons();
    const int n = points.size();
    if (held == Qt::LeftButton) {
        if (mode == 0) {
            if (n > 2) {
                points[n - 2] = p;
                // The closing handle mirrors the arriving one about the anchor, so the next
                // segment leaves smoothly: with the arriving handle at (10,10) and the anchor at
                // (15,20) it is (20,30).
                points[n - 1] = subPoints(QPoint(toIntOrMin(2.0 * p.x()), toIntOrMin(2.0 * p.y())), points[n - 3]);
            } else if (n == 2) {
                points[1] = p;
            }
        } else if (mode == 1) {
            // grabT still at -1 means the press hit an end of the line and not its middle.
            if (n == 2 && grabT == -1.0f) {
                if (dragged >= 0 && dragged < n)
                    points[dragged] = p;
            } else if (grabT > 0.0f && grabT < 1.0f) {
                dragCurveThrough(p, grabT);
            } else if (selected != -1) {
                if (dragged == selected && dragged % 3 == 0 && dragged < n) {
                    const QPoint offset = subPoints(p, points[dragged]);
                    points[dragged] = p;
                    if (dragged > 0)
                        points[dragged - 1] = addPoints(points[dragged - 1], offset);
                    if (dragged + 1 < n)
                        points[dragged + 1] = addPoints(points[dragged + 1], offset);
                } else if (dragged >= 0 && dragged < n) {
                    points[dragged] = p;
                }
            }
        }
    } else if (held == Qt::NoButton) {
        if (n > 2 && mode == 0) {
            // Between clicks the newest anchor and both its handles follow the mouse together.
            points[n - 3] = points[n - 2] = points[n - 1] = p;
        } else if (n <= 2 && mouseInView) {
            DrawingParameters dp;
            dp.resetFromKanvoxQPainter(painter);
            drawPenPreview(doc, ops, dp, p.x(), p.y());
        }
    }
    repaint(painter);
}

void BezierTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e)
        return;
    // What the preview showed before the draw below, which may be skipped
    // (nothing moved) or give back less than that: the view is repainted
    // over the old preview and the new one.
    const QRegion emptied = ops ? ops->rubberBandShownArea() : QRegion();
    // Ending a press while placing adds the next anchor with its handles, all on the mouse, for
    // mouseMoved to carry along. This precedes pushState, so the stored state includes them.
    if (mode == 0 && points.size() > 1) {
        const QPoint p = eventPixel(*e);
        points << p << p << p;
    }
    if (stateChanged)
        pushState();
    repaint(painter);
    if (ops) {
        const QRegion shown = emptied | ops->rubberBandShownArea();
        if (!shown.isEmpty())
            ops->refreshLayerImageArea(shown);
    }
    refreshOverlay();
}

void BezierTool::afterRefresh(QPainter *, int, int)
{
    if (mode == 2)
        reset();
}

void BezierTool::enableCommonProperties(bool enable)
{
    if (ToolCommonProp *common = app ? app->commonProp() : nullptr) {
        common->showAspectDrawOption(enable);
        common->showThickLinesOption(enable);
    }
    // The panel is asked for only when it is to be shown, and the member is tested afterwards
    // because it may be set by that request.
    if (enable)
        needPanel();
    if (panel) {
        if (enable)
            panel->showWidget();
        else
            panel->hideWidget();
    }
}

void BezierTool::repaint(KanvoxQPainter *painter)
{
    if (points.size() < 2) {
        // Undone back to no curve: the last preview and its marks go.
        if (!drawnPoints.isEmpty()) {
            if (ops)
                ops->cancelPendingRBand();
            clearCanvas(true);
            drawnPoints.clear();
            refreshOverlay();
        }
        return;
    }
    // Nothing differs from the last drawing, so none is needed. Mode 2 always goes on, since a
    // finished curve has to be drawn even if it looks the same.
    if (mode != 2 && points == drawnPoints && penSize == drawnPenSize && penShape == drawnPenShape &&
        colour == drawnColour && colourIndex == drawnColourIndex && !otherParamChanged)
        return;
    // Points have gone, so the old indexes may lie past the end or mean other points.
    if (points.size() < drawnPoints.size())
        selected = dragged = -1;
    // A new pen or colour also changes what the view shows beside the curve
    // (the pen's outline): the whole layer is repainted then.
    const bool penOrColourChanged = penSize != drawnPenSize || penShape != drawnPenShape || colour != drawnColour ||
                                    colourIndex != drawnColourIndex || otherParamChanged;
    // The canvas is emptied by the curve's draw, unless it still holds the
    // last one, which the draw then changes where the curve moved.
    if (!painter || !ops)
        clearCanvas(false);
    if (painter && ops) {
        // the tool's pen (an undone size included) once the pen panel gave one
        if (penSize.width() > 0 && penSize.height() > 0) {
            painter->penWidth = penSize.width();
            painter->penHeight = penSize.height();
            if (penShapeSet)
                painter->penShape = penShape;
        }
        QList<int> segments;
        ++curveDraws;
        ops->drawBezierCurve(painter, points, segments, QPoint(painter->penWidth, painter->penHeight),
                             mode == 2 ? allIsFinished : allPreview);
    }
    drawnPenSize = penSize;
    drawnPenShape = penShape;
    drawnColour = colour;
    drawnColourIndex = colourIndex;
    otherParamChanged = false;
    // The drawn values are not taken over from a finished curve: reset empties them for the next
    // one.
    if (mode == 2) {
        reset();
    } else {
        drawnPoints = points;
        if (penOrColourChanged && doc)
            doc->refreshLayer();
        refreshOverlay();
    }
}

// Lists the marks for pts in view coordinates, in the same layout drawViewContents paints, so
// refreshOverlay can compare two lists. Marks sit on pixel centres: image x = 10 at zoom 4 gives
// 42.
std::vector<BezierTool::OverlayMark> BezierTool::overlayMarks(const QPolygon &pts, int sel) const
{
    std::vector<OverlayMark> marks;
    QVector<QPoint> v;
    v.reserve(pts.size());
    for (const QPoint &p : pts)
        v.append(QPoint(toolTruncToInt((p.x() + 0.5) * zoomX), toolTruncToInt((p.y() + 0.5) * zoomY)));
    const int n = v.size();
    // as drawViewContents: the handles show while the curve has a segment
    if (sel != -1 && points.size() > 2) {
        // For sel = 3, a is 6 and b is 3, giving the handles at 4 and 2. For sel = 1 both are 3,
        // giving handles 1 and 2 of the first segment. The bound on a leaves out the closing
        // handle of the last anchor.
        const int a = ((sel + 3) / 3) * 3;
        if (a >= 3 && a < n) {
            marks.push_back({handleLine, v[a - 3], v[a - 2]});
            marks.push_back({handleBlock, v[a - 2], v[a - 2]});
        }
        const int b = ((sel + 2) / 3) * 3;
        if (b >= 3 && b + 1 < n) {
            marks.push_back({handleLine, v[b - 1], v[b]});
            marks.push_back({handleBlock, v[b - 1], v[b - 1]});
        }
    }
    for (int i = 0; i < n; ++i)
        if (i % 3 == 0 || n == 2)
            marks.push_back({anchorMarker, v[i], v[i]});
    return marks;
}

// Repaints just the marks that appeared or vanished since the last call; after a zoom change all
// of them, as every view position has moved.
void BezierTool::refreshOverlay()
{
    if (!doc)
        return;
    const std::vector<OverlayMark> now = overlayMarks(drawnPoints, selected);
    const bool sameZoom = zoomX == shownZoomX && zoomY == shownZoomY;
    auto has = [](const std::vector<OverlayMark> &in, const OverlayMark &m) {
        return std::find(in.begin(), in.end(), m) != in.end();
    };
    // Without a layer the remembered marks stay unchanged, so a later call still compares against
    // what was last shown.
    const Layer *layer = doc->currentLayer();
    if (!layer)
        return;
    // The view pixels a mark covers (the markers and blocks reach 3 pixels
    // out), as a box of image pixels with one to spare for the rounding. A
    // mark off the layer shows nothing: only its part over the layer is asked for.
    const QRect bounds = layer->pos;
    auto refreshMark = [this, &bounds](const OverlayMark &m, double zx, double zy) {
        const int reach = m.kind == handleLine ? 0 : 3;
        const int x0 = std::min(m.a.x(), m.b.x()) - reach, x1 = std::max(m.a.x(), m.b.x()) + reach;
        const int y0 = std::min(m.a.y(), m.b.y()) - reach, y1 = std::max(m.a.y(), m.b.y()) + reach;
        // At zoom 4 a marker centred on 42 covers 39 to 45; floor(9.75) - 1 and floor(11.25) + 1
        // give image pixels 8 to 12.
        const int ix0 = int(std::floor(x0 / zx)) - 1, ix1 = int(std::floor(x1 / zx)) + 1;
        const int iy0 = int(std::floor(y0 / zy)) - 1, iy1 = int(std::floor(y1 / zy)) + 1;
        const QRect r = QRect(QPoint(ix0, iy0), QPoint(ix1, iy1)) & bounds;
        if (!r.isEmpty())
            doc->refreshRect(r);
    };
    // Old marks are measured with the zoom they were shown at, new ones with the present zoom.
    for (const OverlayMark &m : shownMarks)
        if (!sameZoom || !has(now, m))
            refreshMark(m, shownZoomX, shownZoomY);
    for (const OverlayMark &m : now)
        if (!sameZoom || !has(shownMarks, m))
            refreshMark(m, zoomX, zoomY);
    shownMarks = now;
    shownZoomX = zoomX;
    shownZoomY = zoomY;
}

void BezierTool::drawViewContents(QPainter *painter, int, int, int, int)
{
    if (!painter)
        return;
    QVector<QPoint> v;
    v.reserve(drawnPoints.size());
    for (const QPoint &p : drawnPoints)
        v.append(QPoint(toolTruncToInt((p.x() + 0.5) * zoomX), toolTruncToInt((p.y() + 0.5) * zoomY)));
    const int n = v.size();
    painter->save();
    // Drawing with XOR keeps the marks visible on differing backgrounds, but a pixel painted twice
    // is restored. The blocks and markers are therefore built from separate columns that never
    // overlap within one mark.
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter->setPen(QPen(QColor(128, 128, 0, 255), 0));
    auto block = [&](QPoint c) {
        for (int x = c.x() - 3; x <= c.x() + 3; ++x)
            painter->drawLine(x, c.y() - 3, x, c.y() + 3);
    };
    if (selected != -1 && points.size() > 2) {
        const int a = ((selected + 3) / 3) * 3;
        if (a >= 3 && a < n) {
            painter->drawLine(v[a - 3], v[a - 2]);
            block(v[a - 2]);
        }
        const int b = ((selected + 2) / 3) * 3;
        if (b >= 3 && b + 1 < n) {
            painter->drawLine(v[b - 1], v[b]);
            block(v[b - 1]);
        }
    }
    painter->setPen(QPen(QColor(255, 128, 0, 255), 0));
    for (int i = 0; i < n; ++i) {
        if (i % 3 != 0 && n != 2)
            continue;
        const int x = v[i].x(), y = v[i].y();
        // Columns of 3, 5, 7, 7, 7, 5 and 3 pixels make a rounded marker.
        painter->drawLine(x - 3, y - 1, x - 3, y + 1);
        painter->drawLine(x + 3, y - 1, x + 3, y + 1);
        painter->drawLine(x - 2, y - 2, x - 2, y + 2);
        painter->drawLine(x + 2, y - 2, x + 2, y + 2);
        for (int dx = -1; dx <= 1; ++dx)
            painter->drawLine(x + dx, y - 3, x + dx, y + 3);
    }
    painter->restore();
}

void BezierTool::onActivate()
{
    current = true;
    reset();
    updateDrawEditState();
}

// Commits a curve that is still open. With current already false, undo, redo and parameter changes
// have no effect from here on.
void BezierTool::onDeactivate()
{
    current = false;
    // The editing steps go before the curve is committed: once its pixel
    // record lies above them they are out of reach and each would cost an
    // undo that changes nothing.
    emit clearStacks();
    // A curve of just two points is not committed. While placing, the anchor on the mouse was
    // never clicked, so it is dropped first.
    if (points.size() > 2) {
        if (mode == 0)
            dropFollowingAnchor();
        mode = 2;
        emit repaintSig();
    }
    if (doc)
        doc->refreshLayer();
    updateDrawEditState();
}

void BezierTool::newDocSlot()
{
    reset();
}

// While the tool is in use a changed pen or colour becomes an undo step of its own. Otherwise the
// slots only store the new value, ready for the next use.
void BezierTool::paramChanged()
{
    if (!current)
        return;
    pushState();
    redraw();
}

// During a hold the request is just remembered, so several changes in a row lead to a single
// repaint.
void BezierTool::redraw()
{
    if (redrawHolds > 0)
        redrawHeld = true;
    else
        emit repaintSig();
}

void BezierTool::holdRedraws()
{
    ++redrawHolds;
}

void BezierTool::releaseRedraws()
{
    // Holds nest: only the release that brings the count to zero goes on, and a surplus release is
    // ignored without making the count negative.
    if (redrawHolds == 0 || --redrawHolds > 0 || !redrawHeld)
        return;
    redrawHeld = false;
    if (current)
        emit repaintSig();
}

void BezierTool::lineSizeChgSlot(QSize s)
{
    penSize = s;
    paramChanged();
}

void BezierTool::penShapeChangedSlot(PenShape shape)
{
    penShape = shape;
    penShapeSet = true;
    paramChanged();
}

void BezierTool::fgChangedSlot(QRgb c)
{
    colour = QColor(qRed(c), qGreen(c), qBlue(c));
    paramChanged();
}

void BezierTool::fgChangedIndxSlot(int index)
{
    colourIndex = index;
    paramChanged();
}

void BezierTool::otherDrawParamChangedSlot()
{
    if (!current)
        return;
    // Set ahead of the redraw, because repaint would otherwise find points and pen unchanged and
    // skip the drawing.
    otherParamChanged = true;
    pushState();
    redraw();
}

// Colours aren't part of a state, so undo and redo leave them as they are.
void BezierTool::applyState(const BezierState &s)
{
    penSize = s.penSize;
    penShape = s.penShape;
    selected = s.selected;
    dragged = s.dragged;
    mode = s.mode;
    points = s.points;
}

// The top of undoStates is the present state, so undoing moves it to redoStates and applies the
// one below: from A, B, C the stack becomes A, B, with C ready for redo.
void BezierTool::slotUndo()
{
    if (!current || undoStates.empty())
        return;
    std::shared_ptr<BezierState> last = undoStates.back();
    undoStates.pop_back();
    // The starting state can't be undone and goes back, so the stack never runs empty.
    if (undoStates.empty()) {
        undoStates.push_back(last);
        return;
    }
    const BezierState &s = *undoStates.back();
    // The panel's buttons are set before applyState, while mode still holds the old value to
    // compare with.
    if (s.mode != mode && panel) {
        if (s.mode == 1)
            panel->checkEditButton();
        else
            panel->checkEnterButton();
    }
    redoStates.push_back(last);
    applyState(s);
    emit repaintSig();
    updateDrawEditState();
}

void BezierTool::slotRedo()
{
    if (!current || redoStates.empty())
        return;
    std::shared_ptr<BezierState> last = redoStates.back();
    // Pushed directly and not through keepState, which would empty redoStates and lose the
    // remaining steps.
    undoStates.push_back(last);
    if (last->mode != mode && panel) {
        if (last->mode == 1)
            panel->checkEditButton();
        else
            panel->checkEnterButton();
    }
    applyState(*last);
    redoStates.pop_back();
    emit repaintSig();
    updateDrawEditState();
}
