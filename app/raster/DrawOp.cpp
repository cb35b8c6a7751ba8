/*
 * Holds the shared behaviour of drawing operations and the small overrides of the rubber band,
 * line, brush and fill kinds. Both draw and drawTilePart check for a usable target and then hand
 * over to the virtual-style hook softwareDraw, which does nothing in the base. The refresh methods
 * only describe the update to be made, and the base returns a default request. Mirroring and
 * scaling state lives in the operation itself.
 */
#include "raster/DrawOp.h"


std::ostream &operator<<(std::ostream &os, FinishedMode m)
{
    static const char *const names[] = {"temporaryDrawing", "allPreview",     "allIsFinished",
                                         "partPreview",      "partIsFinished", "allPartsAreFinished"};
    int v = int(m);
    if (v >= 0 && v <= 5)
        return os << names[v];
    return os << "<invalid FinishedMode with value " << v << ">";
}

bool DrawOp::hasTarget(const DrawingParameters &dp)
{
    // Without a spans image set, only an image in MonoLSB format counts as a target; with any
    // other format nothing is drawn.
    return dp.spansImageSet || (dp.image && dp.image->format() == QImage::Format_MonoLSB);
}

void DrawOp::draw(const DrawingParameters &dp)
{
    if (hasTarget(dp))
        softwareDraw(dp);
}

RefreshRequest DrawOp::refresh(QRect, QRect, bool, FinishedMode, const QRegion *) const
{
    return RefreshRequest();
}

// The rectangles and the flag are ignored here, so the full softwareDraw runs for a tile part too.
void DrawOp::drawTilePart(const DrawingParameters &dp, QRect, QRect, QRect, bool)
{
    if (hasTarget(dp))
        softwareDraw(dp);
}

void DrawOp::softwareDraw(const DrawingParameters &) {}

RefreshRequest DrawOp::cancel()
{
    return RefreshRequest();
}

void DrawOp::setScale(double sx, double sy)
{
    scaleInUse = true;
    scaleX = sx;
    scaleY = sy;
}

void DrawOp::resetScale()
{
    scaleInUse = false;
    scaleX = 1.0;
    scaleY = 1.0;
}

QPoint DrawOp::mirrorPoint(int x, int y) const
{
    return mirrorPoint(x, y, shapeRect);
}

QPoint DrawOp::mirrorPoint(int x, int y, const AxisParallelRect &r) const
{
    // Reflects within the inclusive bounds, so the edges swap: with xmin 10 and xmax 19, x = 12
    // becomes 17.
    if (mirrorHor)
        x = r.xmin + r.xmax - x;
    if (mirrorVert)
        y = r.ymin + r.ymax - y;
    return QPoint(x, y);
}

QPointF DrawOp::mirrorPoint(QPointF p) const
{
    return mirrorPoint(p, shapeRect);
}

QPointF DrawOp::mirrorPoint(QPointF p, const AxisParallelRect &r) const
{
    double x = p.x(), y = p.y();
    if (mirrorHor)
        x = r.xmin + (r.xmax - x);
    if (mirrorVert)
        y = r.ymin + (r.ymax - y);
    return QPointF(x, y);
}

// Compares bounding boxes with inclusive edges, so touching counts. A diagonal segment can pass a
// corner of the rectangle without crossing it and still yield true.
bool DrawOp::segmentBoxMeetsRect(int x1, int y1, int x2, int y2, const AxisParallelRect &rect)
{
    const int l = std::min(x1, x2), r = std::max(x1, x2);
    const int t = std::min(y1, y2), b = std::max(y1, y2);
    return l <= rect.xmax && r >= rect.xmin && t <= rect.ymax && b >= rect.ymin;
}

RefreshRequest RubberBandOp::refresh(QRect r, QRect area, bool useFg, FinishedMode mode,
                                     const QRegion *region) const
{
    return RefreshRequest::rubberBand(r, area, useFg, mode, region);
}

void LineOp::setLine(int ax, int ay, int bx, int by)
{
    x1 = ax;
    y1 = ay;
    x2 = bx;
    y2 = by;
    // The flag tells which coordinate set is current; the double set keeps its old values.
    useDoubles = false;
}

void LineOp::setLineF(double ax, double ay, double bx, double by)
{
    dx1 = ax;
    dy1 = ay;
    dx2 = bx;
    dy2 = by;
    useDoubles = true;
}

RefreshRequest BrushOp::refresh(QRect r, QRect, bool useFg, FinishedMode mode, const QRegion *region) const
{
    return RefreshRequest::directDraw(r, useFg, mode, region, false);
}

// The cache is keyed by orientation alone, so it has to be emptied when fillImage changes, or the
// old picture would still be drawn.
void FillOp::resetMirroredImages()
{
    for (QImage &img : mirroredImages)
        img = QImage();
}

void FillOp::softwareDraw(const DrawingParameters &dp)
{
    AxisParallelRect r = dp.mapRect(AxisParallelRect::fromQRect(fillRect));
    const QPoint p(r.xmin, r.ymin);
    if (!fillImage)
        return;
    const bool h = dp.tileTransform.mirrorHor(), v = dp.tileTransform.mirrorVert();
    const QImage *img = fillImage;
    if (h || v) {
        // Slot 0 is mirrored horizontally, 1 vertically, 2 both ways; each is made on first use.
        QImage &cached = mirroredImages[h && v ? 2 : (h ? 0 : 1)];
        if (cached.isNull())
            cached = fillImage->mirrored(h, v);
        img = &cached;
    }
    if (img->format() != QImage::Format_MonoLSB)
        return;
    // The parameters are the target; the setters write through its pointers.
    DrawingParameters target = dp;
    target.drawMonoImage(p.x(), p.y(), *img);
}
