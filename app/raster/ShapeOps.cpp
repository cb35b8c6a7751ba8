// Ellipses and rectangles.
#include "raster/DrawOp.h"

#include "raster/EllipseRasterizer.h"
#include "raster/Pen.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

int clampInt(int64_t v)
{
    constexpr int64_t lim = int64_t(1) << 30;
    return int(std::max(-lim, std::min(lim, v)));
}

// A canvas corner in target pixels, unless the coordinates are target pixels.
void mapCorner(const DrawingParameters &dp, int x, int y, int64_t &mx, int64_t &my)
{
    if (dp.targetCoordinates) {
        mx = x;
        my = y;
        return;
    }
    const QPoint o = dp.tileTransform.origCoordOffset;
    mx = int64_t(dp.zoom) * (dp.tileTransform.mirrorHor() ? int64_t(o.x()) - x : int64_t(x) - o.x());
    my = int64_t(dp.zoom) * (dp.tileTransform.mirrorVert() ? int64_t(o.y()) - y : int64_t(y) - o.y());
}

// How far a pen's pixels reach from its stamping point.
void penReach(const Pen &pen, int64_t &rx, int64_t &ry)
{
    const AxisParallelRect &b = pen.bbox;
    if (b.isEmpty()) {
        rx = ry = 0;
        return;
    }
    rx = std::max(std::llabs(b.xmin), std::llabs(b.xmax)) + 1;
    ry = std::max(std::llabs(b.ymin), std::llabs(b.ymax)) + 1;
}

} // namespace

void EllipseOp::softwareDraw(const DrawingParameters &params)
{
    DrawingParameters dp = params;
    const int64_t z = dp.targetCoordinates ? 1 : dp.zoom;
    int64_t x0, y0, x1, y1;
    mapCorner(dp, shapeRect.xmin, shapeRect.ymin, x0, y0);
    mapCorner(dp, shapeRect.xmax, shapeRect.ymax, x1, y1);
    int64_t left = x0, top = y0, right = x1 + z - 1, bottom = y1 + z - 1;
    if (right < left - 1)
        std::swap(left, right);
    if (bottom < top - 1)
        std::swap(top, bottom);
    ++right;
    ++bottom;
    const AxisParallelRect r(clampInt(left), clampInt(top), clampInt(right), clampInt(bottom));

    if (dp.scaledPenWidth <= 1.01 && dp.scaledPenHeight <= 1.01 && dp.zoom == 1) {
        if (dp.fill)
            rasterizeEllipse(r, [&](const AxisParallelRect &s, int) { dp.setEllipseSpans(s); });
        else
            rasterizeEllipse(r, [&](const AxisParallelRect &s, int) { dp.setEllipsePixels(s); });
        return;
    }

    const std::shared_ptr<const PenSet> penSet = PenSet::forParams(dp);
    const PenSet &pens = *penSet;
    const bool small = int64_t(r.xmax) - r.xmin < int64_t(2 * dp.scaledPenWidth) &&
                       int64_t(r.ymax) - r.ymin < int64_t(2 * dp.scaledPenHeight);
    const Pen &pen = small ? pens.filledPen : pens.hollowPen;
    const bool gapFlag = dp.needsGapFillers();
    // The four corners of the spans walk the four quarters of the outline.
    PenRunStamper topLeft(pen, dp), topRight(pen, dp), bottomLeft(pen, dp), bottomRight(pen, dp);
    auto span = [&](const AxisParallelRect &s, int) {
        if (dp.fill)
            dp.setEllipseSpans(s);
        topLeft.add(s.xmin, s.ymin);
        topRight.add(s.xmax, s.ymin);
        bottomLeft.add(s.xmin, s.ymax);
        bottomRight.add(s.xmax, s.ymax);
    };
    auto gap = [&](const AxisParallelRect &a, const AxisParallelRect &b, int) {
        pens.zMovePen.stampAt(dp, std::min(a.xmin, b.xmin), std::min(a.ymin, b.ymin));
        pens.zMovePen.stampAt(dp, std::min(a.xmax, b.xmax), std::min(a.ymax, b.ymax));
        pens.sMovePen.stampAt(dp, std::max(a.xmin, b.xmin), std::min(a.ymax, b.ymax));
        pens.sMovePen.stampAt(dp, std::max(a.xmax, b.xmax), std::min(a.ymin, b.ymin));
    };
    rasterizeEllipse(r, span, gapFlag, gap);
}

void RectOp::softwareDraw(const DrawingParameters &params)
{
    DrawingParameters dp = params;
    const int64_t z = dp.targetCoordinates ? 1 : dp.zoom;
    int64_t x0, y0, x1, y1;
    mapCorner(dp, shapeRect.xmin, shapeRect.ymin, x0, y0);
    mapCorner(dp, shapeRect.xmax, shapeRect.ymax, x1, y1);
    x1 += z;
    y1 += z;
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    const int64_t W = std::max<int64_t>(int64_t(dp.scaledPenWidth * double(z) + 0.5), 1);
    const int64_t H = std::max<int64_t>(int64_t(dp.scaledPenHeight * double(z) + 0.5), 1);
    const int64_t width = dp.width, height = dp.height;

    if (dp.penShape != PenShapeSquare || dp.zoom != 1) {
        const std::shared_ptr<const PenSet> penSet = PenSet::forParams(dp);
        const PenSet &pens = *penSet;
        const Pen &pen = (x1 - x0 < W || y1 - y0 < H) ? pens.filledPen : pens.hollowPen;
        // Stamps whose pen cannot reach the target are left out.
        int64_t rx, ry;
        penReach(pen, rx, ry);
        const int64_t xa = std::max(x0, -rx), xb = std::min(x1, width - 1 + rx);
        const int64_t ya = std::max(y0 + 1, -ry), yb = std::min(y1 - 1, height - 1 + ry);
        const bool topIn = y0 >= -ry && y0 <= height - 1 + ry;
        const bool bottomIn = y1 >= -ry && y1 <= height - 1 + ry;
        if (xa <= xb) {
            if (topIn)
                pen.stampRow(dp, int(xa), int(xb), int(y0));
            if (bottomIn)
                pen.stampRow(dp, int(xa), int(xb), int(y1));
        }
        const bool leftIn = x0 >= -rx && x0 <= width - 1 + rx;
        const bool rightIn = x1 >= -rx && x1 <= width - 1 + rx;
        if (ya <= yb) {
            if (leftIn)
                pen.stampColumn(dp, int(x0), int(ya), int(yb));
            if (rightIn)
                pen.stampColumn(dp, int(x1), int(ya), int(yb));
        }
        if (dp.fill) {
            const int64_t ra = std::max<int64_t>(y0, 0), rb = std::min(y1, height - 1);
            for (int64_t y = ra; y <= rb; ++y)
                dp.setSpanClipped(int(y), clampInt(x0), clampInt(x1));
        }
        return;
    }

    // Square pen at zoom 1: whole spans.
    const int64_t down = (H - 1) / 2, up = H - 1 - down;
    const int64_t right = (W - 1) / 2, left = W - 1 - right;
    const int64_t ox0 = x0 - left, ox1 = x1 + right, oy0 = y0 - up, oy1 = y1 + down;
    if (ox1 < 0 || ox0 >= width || oy1 < 0 || oy0 >= height)
        return;
    auto row = [&](int64_t y, int64_t a, int64_t b) {
        if (y < 0 || y >= height || b < 0 || a >= width)
            return;
        dp.setSpanClipped(int(y), clampInt(a), clampInt(b));
    };
    const int64_t ra = std::max<int64_t>(oy0, 0), rb = std::min(oy1, height - 1);
    for (int64_t y = ra; y <= rb; ++y) {
        const bool band = dp.fill || y <= y0 + down || y >= y1 - up;
        if (band) {
            row(y, ox0, ox1);
        } else {
            row(y, x0 - left, x0 + right);
            row(y, x1 - left, x1 + right);
        }
    }
}
