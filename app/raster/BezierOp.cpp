// Bezier chains: straight or cubic segments walked pixel by pixel.
#include "raster/BezierWalk.h"
#include "raster/DrawOp.h"
#include "raster/Pen.h"

#include <algorithm>
#include <iostream>
#include <memory>

namespace {

int clampInt(int64_t v)
{
    constexpr int64_t lim = int64_t(1) << 30;
    return int(std::max(-lim, std::min(lim, v)));
}

QPoint toQPoint(const bezier::Point64 &p)
{
    return QPoint(clampInt(p.x), clampInt(p.y));
}

void walkSegment(DrawingParameters &dp, const bezier::Point64 *points, int order, const PenSet &pens)
{
    const bool gaps = dp.needsGapFillers();
    const bezier::SegmentWalker walker(points, order);
    QPoint last = toQPoint(points[0]);
    PenRunStamper stamps(pens.hollowPen, dp);
    walker.walk([&](const bezier::Point64 &p) {
        const QPoint q = toQPoint(p);
        stamps.add(q.x(), q.y());
        if (gaps)
            pens.fillDiagonalGap(dp, last, q);
        last = q;
    });
}

} // namespace

void BezierOp::walkLine(DrawingParameters &dp, const bezier::Point64 &a, const bezier::Point64 &b,
                        const PenSet &pens) const
{
    const bezier::Point64 pts[2] = {a, b};
    walkSegment(dp, pts, 1, pens);
}

void BezierOp::walkCubic(DrawingParameters &dp, const bezier::Point64 p[4], const PenSet &pens) const
{
    walkSegment(dp, p, 3, pens);
}

void BezierOp::softwareDraw(const DrawingParameters &params)
{
    if (!controlPolygon || controlPolygon->size() < 2)
        return;
    DrawingParameters dp = params;
    const QPoint o = dp.tileTransform.origCoordOffset;
    const int64_t z = dp.zoom;
    std::vector<bezier::Point64> pts;
    pts.reserve(controlPolygon->size());
    for (const QPoint &p : *controlPolygon) {
        bezier::Point64 q{p.x(), p.y()};
        if (!dp.targetCoordinates) {
            q.x = z * (dp.tileTransform.mirrorHor() ? int64_t(o.x()) - p.x() : int64_t(p.x()) - o.x());
            q.y = z * (dp.tileTransform.mirrorVert() ? int64_t(o.y()) - p.y() : int64_t(p.y()) - o.y());
        }
        pts.push_back(q);
    }
    const std::shared_ptr<const PenSet> penSet = PenSet::forParams(dp);
    const PenSet &pens = *penSet;
    if (pts.size() == 2) {
        pens.filledPen.stampAt(dp, clampInt(pts[0].x), clampInt(pts[0].y));
        walkLine(dp, pts[0], pts[1], pens);
        return;
    }
    if (!segmentStarts || segmentStarts->empty())
        return;
    const int first = segmentStarts->front();
    if (first >= 0 && size_t(first) < pts.size())
        pens.filledPen.stampAt(dp, clampInt(pts[size_t(first)].x), clampInt(pts[size_t(first)].y));
    for (int i : *segmentStarts) {
        if (i >= 0 && size_t(i) + 3 < pts.size()) {
            walkCubic(dp, &pts[size_t(i)], pens);
        } else {
            std::cout << i << std::endl;
        }
    }
}
