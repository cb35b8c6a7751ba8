// Arc of an arbitrarily rotated ellipse given by its two ends and a point
// near its middle.
#pragma once

#include "core/Geometry.h"
#include "raster/DrawOp.h"

#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <vector>

// Centre and axes of an ellipse, and the arc's ends as drawn.
struct EllipseAxes {
    QPointF start, end, centre;
    double a = 0, b = 0;   // major and minor semi-axis, a >= b
    double ux = 0, uy = 0; // unit vector of the major axis
    double vx = 0, vy = 0; // unit vector of the minor axis
};

// The axes from two conjugate semi-diameters M->P1 and M->P2 (Rytz).
EllipseAxes computeEllipseAxes(QPointF start, QPointF end, QPointF centre, QPointF p1, QPointF p2);

// One arc in target pixels: integer centre, the true centre's offset from
// it, the rounded ends and the real ends (relative to the integer centre),
// semi-axes and the major axis.
struct ArcInPixels {
    int64_t cx = 0, cy = 0;
    QPoint start, end;         // relative to the centre
    QPointF realStart, realEnd; // relative to the centre
    QPointF offset;            // true centre minus (cx, cy)
    double a = 0, b = 0, ux = 1, uy = 0;
};

// The pixels of the ellipse from the start to the end in the arc's
// direction (falling angle), in that order, relative to the centre; only
// pixels inside clip (relative to the centre) are listed. A pixel belongs
// to the arc when the curve point it was rounded from lies between the real
// ends. Start and end in one pixel give the whole ellipse when the end
// lies more than half a turn on, else the start pixel alone. The last
// arc listed on a thread is kept: the same arc and clip again (a drag's
// release after its last move) come from there.
std::vector<QPoint> ellipticArcPixels(const ArcInPixels &arc, const AxisParallelRect &clip);
// Angles of curve points ellipticArcPixels has found on this thread.
uint64_t ellipticArcAngles();
// Arc tangents ellipticArcPixels has taken on this thread: a few an arc,
// however many pixels it lists.
uint64_t ellipticArcTrigCalls();
// Comparisons of angles ellipticArcPixels has made on this thread to put
// the pixels in order along the arc.
uint64_t ellipticArcOrderComparisons();
// Look-ups ellipticArcPixels has made on this thread for pixels listed
// before: only where an earlier point may have been rounded to the same
// pixel, which in the columns' pass is the other point of the column.
uint64_t ellipticArcLookups();

class RealEllipArcOp : public RubberBandOp {
public:
    QPointF S, E, M, P1, P2;
    bool geometryMirrorHor = false, geometryMirrorVert = false;
    EllipseAxes geometry;
    QTransform transform;
    QPainterPath path;

    void setFromThreePoints(QPointF A, QPointF B, QPointF C);
    void computeAxes(QPointF start, QPointF end, QPointF centre, QPointF p1, QPointF p2);
    void updateGeometry();
    // The square of side 2 max(a, b) around the centre.
    QRectF boundingRect();

    void draw(const DrawingParameters &dp) override;
    void softwareDraw(const DrawingParameters &dp) override;
    // Drops the pending rubber band.
    RefreshRequest cancel() override;
    // Between these, an arc that lands in several placements alike (the
    // same axes and the same fraction of its centre) is listed once, whole,
    // and each placement takes the pixels inside its own clip.
    void beginPlacements() override;
    void endPlacements() override;

private:
    struct PlacedArc {
        ArcInPixels arc; // its centre (cx, cy) aside
        bool listed = false; // false: too large to list whole
        std::vector<QPoint> pixels;
        std::vector<AxisParallelRect> pieceBoxes; // of each run of pixels in turn
    };
    // The pixels of arc inside clip (both relative to the centre), from the
    // listings kept for the placements; null when the whole arc is too
    // large to list.
    const std::vector<QPoint> *placedArcPixels(const ArcInPixels &arc, const AxisParallelRect &clip);
    bool m_placing = false;
    std::vector<PlacedArc> m_placed;
    std::vector<QPoint> m_inClip;
};
