/*
 * Fills a set of polygons by scanline and then draws their outlines with pens. Both halves map
 * canvas points to target pixels through the same function, so fill and outline agree on where a
 * vertex lies. The fill gathers the edges of all polygons together, so the fill rule works across
 * the whole set, while outlines are drawn polygon by polygon. An outline stamps single-pixel steps
 * itself and passes longer segments to the line operation, which borrows the pen set and, for
 * spans, a stamper shared along the outline. Those loans are set up before the segments are drawn.
 */
#include "raster/SetOfPolygonsOp.h"


#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>

namespace {

// Mapped coordinates stay within this bound, so they fit an int and still leave room for adding a
// pen's reach.
constexpr int64_t kCoordLimit = int64_t(1) << 30;

int64_t clampCoord(double v)
{
    // Only NaN differs from itself; converting it to an integer would be undefined.
    if (!(v == v))
        return 0;
    const double r = std::round(v); // halves away from zero
    return r >= double(kCoordLimit) ? kCoordLimit : (r <= -double(kCoordLimit) ? -kCoordLimit : int64_t(r));
}

struct MappedPoint {
    int64_t x = 0, y = 0;
    bool operator==(const MappedPoint &o) const { return x == o.x && y == o.y; }
    QPoint toQPoint() const { return QPoint(int(x), int(y)); }
};

// Target pixels relative to the tile's origin, with a mirrored axis measured the other way. At
// zoom 2 with the origin at 10, x = 13 maps to 6, or to -6 when mirrored.
MappedPoint mapTo(const DrawingParameters &dp, double x, double y)
{
    if (dp.targetCoordinates)
        return {clampCoord(x), clampCoord(y)};
    const QPoint o = dp.tileTransform.origCoordOffset;
    const double mx = dp.zoom * (dp.tileTransform.mirrorHor() ? o.x() - x : x - o.x());
    const double my = dp.zoom * (dp.tileTransform.mirrorVert() ? o.y() - y : y - o.y());
    return {clampCoord(mx), clampCoord(my)};
}

// Sloping edges are stored top to bottom and horizontal ones left to right; direction remembers
// which way the polygon ran, for the winding count.
struct Edge {
    double x0, y0, x1, y1;
    int direction; // 0 down, 1 up, 2 and 3 horizontal
    double x;      // on the current row
};

thread_local uint64_t t_segmentsWalked = 0;

// Whether the walk from a to b can stamp in the target, with the reach of
// its pens (PenSet::stampReach, as the line's walk reckons it): its points
// lie between its mapped ends.
bool segmentMayReach(const DrawingParameters &dp, const MappedPoint &a, const MappedPoint &b, int64_t reach)
{
    // A test of the bounding box only, so it may let through a segment that misses the target.
    // With reach 3, a segment whose largest x is -4 is rejected, since -4 + 3 is still left of
    // column 0.
    return std::max(a.x, b.x) + reach >= 0 && std::min(a.x, b.x) - reach < dp.width &&
           std::max(a.y, b.y) + reach >= 0 && std::min(a.y, b.y) - reach < dp.height;
}

int roundToInt(double v)
{
    const double r = std::round(v);
    if (!(r == r))
        return 0;
    // Half the int range leaves room for the b - 1 of the span ends.
    return int(std::max(double(INT_MIN / 2), std::min(double(INT_MAX / 2), r)));
}

} // namespace

template <typename T>
RefreshRequest SetOfPolygonsOp<T>::refresh(QRect r, QRect area, bool useFg, FinishedMode mode,
                                           const QRegion *region) const
{
    switch (renderMode) {
    case 0:
        return RefreshRequest::rubberBand(r, area, useFg, mode, region);
    case 1:
        return RefreshRequest::directDraw(r, useFg, mode, region, true);
    default:
        qWarning("SetOfPolygonsOp::refresh: renderMode %d not supported", renderMode);
        return RefreshRequest();
    }
}

template <typename T>
void SetOfPolygonsOp<T>::fillPolygons(DrawingParameters &dp) const
{
    if (fillRule != 0 && fillRule != 1)
        return;
    std::vector<Edge> edges;
    for (const T &poly : polygons) {
        const int n = poly.size();
        if (n < 2)
            continue;
        std::vector<MappedPoint> m;
        m.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            m.push_back(mapTo(dp, poly[i].x(), poly[i].y()));
        // The fill joins the last point to the first whatever closed says, so each polygon
        // contributes a full ring.
        for (int i = 0; i < n; ++i) {
            const MappedPoint &a = m[size_t(i)], &b = m[size_t((i + 1) % n)];
            // Points that fall on the same pixel after mapping give no edge.
            if (a == b)
                continue;
            Edge e;
            if (a.y != b.y) {
                const bool down = a.y < b.y;
                const MappedPoint &p = down ? a : b, &q = down ? b : a;
                e = {double(p.x), double(p.y), double(q.x), double(q.y), down ? 0 : 1, 0.0};
            } else {
                const bool right = a.x < b.x;
                const MappedPoint &p = right ? a : b, &q = right ? b : a;
                e = {double(p.x), double(p.y), double(q.x), double(q.y), right ? 2 : 3, 0.0};
            }
            edges.push_back(e);
        }
    }
    if (edges.empty() || dp.height <= 0)
        return;
    // Ordered by upper end, so next only moves forward as the rows go down.
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) {
        return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
    });
    double top = edges.front().y0, bottom = edges.front().y1;
    for (const Edge &e : edges) {
        top = std::min(top, e.y0);
        bottom = std::max(bottom, e.y1);
    }
    // Rows outside the target are not visited. Edges that begin above it are still picked up on
    // the first row, by the y0 <= row test.
    const int64_t first = std::max<int64_t>(int64_t(top), 0);
    const int64_t last = std::min<int64_t>(int64_t(bottom), dp.height - 1);
    const double c = pixelCentres ? 0.5 : 0.0;

    // Points into edges, which must not grow or be reordered from here on.
    std::vector<Edge *> active;
    size_t next = 0;
    for (int64_t j = first; j <= last; ++j) {
        const double row = double(j);
        // An edge covers y0 up to but not including y1, so a vertex shared by two edges counts
        // once: of 0 to 5 and 5 to 9, only the second crosses row 5.
        active.erase(std::remove_if(active.begin(), active.end(), [row](const Edge *e) { return e->y1 <= row; }),
                     active.end());
        while (next < edges.size() && edges[next].y0 <= row) {
            Edge &e = edges[next++];
            // Horizontal edges would divide by zero in the crossing below. Edges that ended above
            // the first visited row are dropped here too.
            if (e.direction < 2 && e.y1 > row)
                active.push_back(&e);
        }
        if (active.empty()) {
            // A gap between polygons is passed over; with no edge left to start, the fill is done.
            if (next >= edges.size())
                break;
            continue;
        }
        // Worked out afresh from the end points, so no error builds up from row to row. An edge
        // from (0,0) to (10,4) crosses row 1 at 2.5, or at 3.75 with pixel centres.
        for (Edge *e : active)
            e->x = e->x0 + (row - e->y0 + c) / (e->y1 - e->y0) * (e->x1 - e->x0);
        // Nearly sorted from the previous row.
        for (size_t i = 1; i < active.size(); ++i) {
            Edge *e = active[i];
            size_t k = i;
            while (k > 0 && active[k - 1]->x > e->x) {
                active[k] = active[k - 1];
                --k;
            }
            active[k] = e;
        }
        if (fillRule == 0) {
            for (size_t i = 0; i + 1 < active.size(); i += 2) {
                const int a = roundToInt(active[i]->x), b = roundToInt(active[i + 1]->x);
                // The right crossing is excluded: 3 and 7 fill 3..6, and equal crossings fill
                // nothing. Shapes sharing an edge therefore do not overlap.
                if (b - 1 >= a)
                    dp.setSpanClipped(int(j), a, b - 1);
            }
        } else {
            // A span opens when the count leaves zero and closes when it returns. Two nested rings
            // of the same direction count 1, 2, 1, 0 and give one span, where even-odd would leave
            // a hole.
            int winding = 0;
            double start = 0;
            for (const Edge *e : active) {
                const int before = winding;
                winding += e->direction == 0 ? 1 : -1;
                if (before == 0) {
                    start = e->x;
                } else if (winding == 0) {
                    const int a = roundToInt(start), b = roundToInt(e->x);
                    if (b - 1 >= a)
                        dp.setSpanClipped(int(j), a, b - 1);
                }
            }
        }
    }
}

template <typename T>
void SetOfPolygonsOp<T>::outline(DrawingParameters &dp, const T &poly)
{
    const int n = poly.size();
    if (n == 0 || (!closed && n < 2))
        return;
    // A closed outline starts at its last point, so the first pass of the loop draws the joining
    // segment.
    auto p = closed ? poly[n - 1] : poly[0];
    MappedPoint mp = mapTo(dp, p.x(), p.y());
    const Pen &startPen = pens->extraPen && !closed ? *pens->extraPen : pens->filledPen;
    // Into spans the segments' walks go on from one to the next as one
    // walk of the filled pen.
    std::optional<PenRunStamper> stamps;
    if (!dp.bits && dp.currentSpansImage && pens->filledPen.sweepsCurves())
        stamps.emplace(pens->filledPen, dp);
    segmentOp.lentStamps = stamps ? &*stamps : nullptr;
    // The stamper carries the filled pen only, so a start with the extra pen is stamped directly.
    if (stamps && &startPen == &pens->filledPen)
        stamps->add(int(mp.x), int(mp.y));
    else
        startPen.stampAt(dp, int(mp.x), int(mp.y));
    const bool gapFill = dp.needsGapFillers();
    const int64_t reach = pens->stampReach();
    for (int i = closed ? 0 : 1; i < n; ++i) {
        const auto q = poly[i];
        const double ddx = std::abs(double(q.x()) - double(p.x())), ddy = std::abs(double(q.y()) - double(p.y()));
        // The previous point is already stamped, so a step of at most one pixel needs just its
        // end. At other zooms such a step spans several pixels and goes through the line
        // operation.
        if (dp.zoom == 1 && std::max(ddx, ddy) <= 1) {
            // Into spans the hollow pen lays the filled pen's slabs: the
            // step goes on in the walk of the segments.
            const MappedPoint mq = mapTo(dp, q.x(), q.y());
            if (stamps)
                stamps->add(int(mq.x), int(mq.y));
            else
                pens->hollowPen.stampAt(dp, int(mq.x), int(mq.y));
            // A diagonal step touches only at a corner, hence the filler between the two stamps.
            if (gapFill && ddx == 1 && ddy == 1)
                pens->fillDiagonalGap(dp, mp.toQPoint(), mq.toQPoint());
            mp = mq;
        } else {
            if (std::is_same<T, QPolygonF>::value)
                segmentOp.setLineF(p.x(), p.y(), q.x(), q.y());
            else
                segmentOp.setLine(int(p.x()), int(p.y()), int(q.x()), int(q.y()));
            // The pen stamped at every point of the walk gives the same
            // pixels however the stamps are gathered, so a segment that
            // cannot reach the target (on a repeat, most of a long curve at
            // each placement) is not walked.
            const MappedPoint mq = mapTo(dp, q.x(), q.y());
            if (segmentMayReach(dp, mp, mq, reach)) {
                ++t_segmentsWalked;
                segmentOp.softwareDraw(dp);
            }
            // Moved on even when the segment was skipped, so the next one is tested from its true
            // start.
            mp = mq;
        }
        p = q;
    }
    // The stamper is local to this call while segmentOp outlives it, so the pointer must not
    // remain.
    segmentOp.lentStamps = nullptr;
}

template <typename T>
void SetOfPolygonsOp<T>::softwareDraw(const DrawingParameters &params)
{
    DrawingParameters dp = params;
    if (dp.fill)
        fillPolygons(dp);
    // Without any pen size a filled shape ends here. An unfilled one goes on to its outline even
    // then.
    if (dp.penWidth <= 0 && dp.penHeight <= 0 && dp.fill && !dp.thickLines)
        return;
    segmentOp.ref = ref;
    segmentOp.drawArea = drawArea;
    segmentOp.shapeRect = shapeRect;
    segmentOp.mirrorHor = mirrorHor;
    segmentOp.mirrorVert = mirrorVert;
    // The outline stamps its own first point, and each later segment begins where the one before
    // ended.
    segmentOp.stampStart = false;
    // The member keeps the set alive for as long as segmentOp holds the bare pointer to it.
    pens = PenSet::forParams(dp);
    segmentOp.lentPenSet = pens.get();
    for (const T &poly : polygons)
        outline(dp, poly);
}

template <typename T>
uint64_t SetOfPolygonsOp<T>::segmentsWalked()
{
    return t_segmentsWalked;
}

// The template bodies are in this source file, so a further polygon type needs its own
// instantiation here to link.
template class SetOfPolygonsOp<QPolygon>;
template class SetOfPolygonsOp<QPolygonF>;
