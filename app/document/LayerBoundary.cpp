// Outline polygons chained from the traced segments, their zoomed cache,
// and the painters of borders, frames and tile delimiter lines.
#include "document/Layer.h"

#include "core/GeometryHelpers.h"
#include "document/KanvoxDoc.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>

namespace {

// 16 bytes: the segment count is an int32_t.
struct EndPoint {
    // Position packed by keyOf; two ends lie at the same point exactly when their keys are equal.
    uint64_t key;
    uint32_t index;
    uint8_t which;
    // Set for both ends of a segment together while polygons are chained, so no segment is walked
    // twice.
    bool visited;
};
static_assert(sizeof(EndPoint) == 16);

uint64_t keyOf(int32_t x, int32_t y)
{
    // The row fills the high half, so comparing keys orders by row first: (3, 2) gives
    // 0x200000003, which comes after (9, 1) with 0x100000009. The inner cast to uint32_t keeps a
    // negative column from sign-extending into the row's half.
    return (uint64_t(uint32_t(y)) << 32) | uint64_t(uint32_t(x));
}

int truncInt(double v)
{
    // Cuts towards zero, not down: 4.5 gives 4 and -4.5 gives -4.
    return int(std::trunc(v));
}

QPolygon zoomed(const QPolygon &p, double zx, double zy)
{
    QPolygon out;
    out.reserve(p.size());
    for (const QPoint &q : p)
        out << QPoint(truncInt(q.x() * zx), truncInt(q.y() * zy));
    return out;
}

// The segments' ends ordered by point (row, then column, as unsigned
// values), those at the same point in segment order, first end first.
// Coordinates within a modest range go through two counting passes (by
// column, then by row, both stable); others through a stable sort.
std::vector<EndPoint> sortedEndPoints(const BoundSeg *seg, size_t n)
{
    std::vector<EndPoint> e;
    e.reserve(2 * n);
    uint32_t minX = UINT32_MAX, maxX = 0, minY = UINT32_MAX, maxY = 0;
    for (size_t i = 0; i < n; ++i) {
        const BoundSeg &s = seg[i];
        e.push_back(EndPoint{keyOf(s.x1, s.y1), uint32_t(i), uint8_t(Layer::POINT1), false});
        e.push_back(EndPoint{keyOf(s.x2, s.y2), uint32_t(i), uint8_t(Layer::POINT2), false});
        // The bounds are taken on unsigned values, so coordinates such as -1 and 0 lie almost 2^32
        // apart and normally lead to the stable sort below.
        minX = std::min({minX, uint32_t(s.x1), uint32_t(s.x2)});
        maxX = std::max({maxX, uint32_t(s.x1), uint32_t(s.x2)});
        minY = std::min({minY, uint32_t(s.y1), uint32_t(s.y2)});
        maxY = std::max({maxY, uint32_t(s.y1), uint32_t(s.y2)});
    }
    // Caps the counting table, whose size follows the spread of the coordinates and not the number
    // of ends. With 1000 segments a spread of 67535 is still counted, one of 67536 is sorted.
    const uint64_t limit = 2 * uint64_t(n) + 65536;
    if (uint64_t(maxX - minX) >= limit || uint64_t(maxY - minY) >= limit) {
        std::stable_sort(e.begin(), e.end(), [](const EndPoint &a, const EndPoint &b) { return a.key < b.key; });
        return e;
    }
    std::vector<EndPoint> tmp(e.size());
    std::vector<size_t> count;
    auto pass = [&](const std::vector<EndPoint> &from, std::vector<EndPoint> &to, uint32_t lo, uint32_t hi,
                    int shift) {
        // Counts are stored one slot higher, hence the extra slot, so that after the running sum
        // count[v] is the first output position of value v. For the values 5, 7, 5 with lo 5 the
        // table becomes 0, 2, 2, 3: the fives go to positions 0 and 1, the seven to 2. Filling in
        // input order is what makes the pass stable.
        count.assign(size_t(hi - lo) + 2, 0);
        for (const EndPoint &p : from)
            ++count[size_t(uint32_t(p.key >> shift) - lo) + 1];
        for (size_t v = 1; v < count.size(); ++v)
            count[v] += count[v - 1];
        for (const EndPoint &p : from)
            to[count[size_t(uint32_t(p.key >> shift) - lo)]++] = p;
    };
    // Column first, then row: the stable second pass keeps the column order within each row, and
    // exchanging the two would break the key order. The second pass also brings the result back
    // into e.
    pass(e, tmp, minX, maxX, 0);
    pass(tmp, e, minY, maxY, 32);
    return e;
}

} // namespace

QPoint Layer::boundaryPoint(const BSPR &ref) const
{
    // A reference with no segment behind it gives the origin instead of reading outside the array;
    // a negative numBoundSeg counts as zero.
    if (!ptsBoundary || ref.index >= uint64_t(std::max(numBoundSeg, 0)))
        return QPoint(0, 0);
    const BoundSeg &s = ptsBoundary[size_t(ref.index)];
    return ref.which_point == POINT1 ? QPoint(s.x1, s.y1) : QPoint(s.x2, s.y2);
}

void Layer::computeConnectedBoundaryCache()
{
    // Chains the segments by walking them: start at the first unvisited end, cross to the
    // segment's other end, look for an unvisited end at that point, and go on until there is none;
    // then the next polygon starts. The result holds references to segment ends, which
    // boundaryPoint turns into coordinates. Four segments forming a square give five references,
    // the last one at the starting point again.
    if (geometry != FreehandSegment)
        return;
    auto &out = connectedBoundaryCache.polygon.pointRef;
    out.clear();
    const size_t n = ptsBoundary ? size_t(std::max(numBoundSeg, 0)) : 0;
    if (n == 0)
        return;
    std::vector<EndPoint> e = sortedEndPoints(ptsBoundary.get(), n);
    // Where each segment end went in the sorted array.
    std::vector<uint32_t> where(2 * n);
    // The inverse of the sort: slot 2 * index + which tells where that end now stands, so otherEnd
    // finds the partner without a search. This needs which to be 0 or 1, as 1 - which then names
    // the opposite end.
    for (size_t k = 0; k < e.size(); ++k)
        where[2 * size_t(e[k].index) + size_t(e[k].which)] = uint32_t(k);
    auto otherEnd = [&](const EndPoint &r) -> EndPoint & {
        return e[where[2 * size_t(r.index) + size_t(1 - r.which)]];
    };
    // Visited marks are not taken back, so the cursor moves forward through the whole run and
    // finding the starting points stays linear.
    size_t cursor = 0;
    for (;;) {
        while (cursor < e.size() && e[cursor].visited)
            ++cursor;
        if (cursor == e.size())
            break;
        EndPoint &s = e[cursor];
        s.visited = true;
        std::vector<BSPR> polygon{BSPR{s.index, int32_t(s.which)}};
        EndPoint *last = &otherEnd(s);
        last->visited = true;
        polygon.push_back(BSPR{last->index, int32_t(last->which)});
        for (;;) {
            // The ends at the same point sit next to the last one: back to
            // the first of them, then on to the first not yet walked.
            const uint64_t key = last->key;
            size_t k = size_t(last - e.data());
            while (k > 0 && e[k - 1].key == key) {
                --k;
                ++outlineEndsProbed;
            }
            while (k < e.size() && e[k].key == key && e[k].visited) {
                ++k;
                ++outlineEndsProbed;
            }
            // No free end is left at this point: the outline has closed or an open chain has run
            // out.
            if (k == e.size() || e[k].key != key)
                break;
            // The first free end in segment order is taken, so where several outlines touch at a
            // point the route depends on the order of the segments alone.
            e[k].visited = true;
            last = &otherEnd(e[k]);
            last->visited = true;
            polygon.push_back(BSPR{last->index, int32_t(last->which)});
        }
        out.push_back(std::move(polygon));
    }
}

void Layer::ensureConnectedBoundaryCache()
{
    // An empty list stands for "not computed yet". Changed segments are not noticed here, so the
    // list has to be emptied when they change.
    if (geometry == FreehandSegment && connectedBoundaryCache.polygon.pointRef.empty())
        computeConnectedBoundaryCache();
}

std::vector<QPolygon> Layer::connectedBoundaryPolygons() const
{
    // Reads the cache without filling it, being const; call ensureConnectedBoundaryCache first or
    // the result may be empty.
    std::vector<QPolygon> out;
    for (const std::vector<BSPR> &refs : connectedBoundaryCache.polygon.pointRef) {
        QPolygon p;
        p.reserve(int(refs.size()));
        for (const BSPR &r : refs)
            p << boundaryPoint(r);
        out.push_back(std::move(p));
    }
    return out;
}

void Layer::computeTransformedConnectedBoundaryCache(double zx, double zy)
{
    if (geometry == Freehand) {
        transformedConnectedBoundaryCache.polygon.clear();
        // Identity, because the stored points are already zoomed; drawOutline multiplies this
        // transform into its world transform.
        transformationForTransformedConnectedBoundaryCache = QTransform();
        transformedConnectedBoundaryCache.polygon.push_back(zoomed(freehandBorder, zx, zy));
    } else if (geometry == FreehandSegment) {
        ensureConnectedBoundaryCache();
        transformationForTransformedConnectedBoundaryCache = QTransform();
        transformedConnectedBoundaryCache.polygon.clear();
        // Zoomed straight from the segment ends, without the unzoomed copy.
        for (const std::vector<BSPR> &refs : connectedBoundaryCache.polygon.pointRef) {
            QPolygon p;
            p.reserve(int(refs.size()));
            for (const BSPR &r : refs) {
                const QPoint q = boundaryPoint(r);
                p << QPoint(truncInt(q.x() * zx), truncInt(q.y() * zy));
            }
            transformedConnectedBoundaryCache.polygon.push_back(std::move(p));
        }
    } else {
        std::cout << "Layer::computeTransformedConnectedBoundaryCache: internal error: unhandeled geometry = "
                  << int(geometry) << std::endl;
    }
    // Stored exactly as passed, since the users of the cache compare with != to decide whether it
    // still fits.
    transformedConnectedBoundaryCache_ZoomX = zx;
    transformedConnectedBoundaryCache_ZoomY = zy;
}

const std::vector<QPolygon> &Layer::transformedConnectedBoundary(double zx, double zy)
{
    // The reference returned is to the cache itself, so a later call with another zoom replaces
    // what it shows. An outline without polygons looks like an empty cache and is computed again
    // on each call.
    if (transformedConnectedBoundaryCache.polygon.empty() || transformedConnectedBoundaryCache_ZoomX != zx ||
        transformedConnectedBoundaryCache_ZoomY != zy)
        computeTransformedConnectedBoundaryCache(zx, zy);
    return transformedConnectedBoundaryCache.polygon;
}

// ---- painters ------------------------------------------------------------

namespace {

// What a painter can still change, in device pixels (those its device
// transform maps to): its device, within the area of the paint event and
// the painter's clip (empty: nothing). Unbounded for a device without a
// size or a painter with a view transform. A widget's painter may be redirected to a buffer where the widget
// has an offset: the device's rectangle goes through the same redirection.
QRect strokedArea(QPainter *painter)
{
    const QPaintDevice *device = painter->device();
    // A quarter of the integer range on either side, so that the width of this rectangle still
    // fits an int.
    if (!device || device->width() <= 0 || device->height() <= 0 || painter->viewTransformEnabled())
        return QRect(QPoint(INT_MIN / 4, INT_MIN / 4), QPoint(INT_MAX / 4, INT_MAX / 4));
    // Qt applies the left factor first: undoing the world transform and then applying the full
    // device transform leaves just the redirection offset, which is what the device's own
    // rectangle needs.
    const QTransform beyondWorld = painter->worldTransform().inverted() * painter->deviceTransform();
    QRect area = beyondWorld.mapRect(QRect(0, 0, device->width(), device->height()));
    if (const QPaintEngine *engine = painter->paintEngine(); engine && !engine->systemClip().isEmpty())
        area &= engine->systemClip().boundingRect();
    // The system clip is already in device pixels, but the painter's own clip comes in logical
    // coordinates and has to be mapped before the two can be intersected.
    if (painter->hasClipping())
        area &= painter->deviceTransform().mapRect(painter->clipBoundingRect()).toAlignedRect();
    return area;
}

} // namespace

void Layer::drawOutline(QPainter *painter, int ox, int oy, double zx, double zy, const QTransform &T,
                        const QRegion &clip)
{
    if (geometry == CircleG) {
        // The corners are moved by T in unzoomed coordinates and zoomed afterwards. QRect's second
        // corner is inclusive, hence the -1: left 10, width 20 and zoom 2 give columns 20 to 59,
        // which is 40 pixels.
        const QPoint p1 = T.map(QPoint(pos.left(), pos.top()));
        const QPoint p2 = T.map(QPoint(pos.left() + imageWidth(), pos.top() + imageHeight()));
        const QRect r(QPoint(truncInt(p1.x() * zx) - ox, truncInt(p1.y() * zy) - oy),
                      QPoint(truncInt(p2.x() * zx) - ox - 1, truncInt(p2.y() * zy) - oy - 1));
        if (clip.isEmpty()) {
            painter->drawEllipse(r);
        } else {
            painter->save();
            painter->setClipRegion(clip, Qt::IntersectClip);
            painter->drawEllipse(r);
            painter->restore();
        }
        return;
    }
    if (geometry != Freehand && geometry != FreehandSegment)
        return;
    if (transformedConnectedBoundaryCache.polygon.empty() || transformedConnectedBoundaryCache_ZoomX != zx ||
        transformedConnectedBoundaryCache_ZoomY != zy)
        computeTransformedConnectedBoundaryCache(zx, zy);
    // S has no inverse at zoom zero, and W below needs it.
    if (zx == 0 || zy == 0)
        return;
    painter->save();
    const QTransform S = QTransform::fromScale(zx, zy);
    // Factors apply from left to right: back to unzoomed coordinates, through T, then zoomed
    // again. A tile shift of 10 at zoom 2 thus becomes a shift of 20 for the zoomed points. The
    // world transform is replaced, not combined, until restore.
    const QTransform W = S.inverted() * transformationForTransformedConnectedBoundaryCache * T * S;
    painter->setWorldTransform(W);
    const QTransform Winv = W.inverted();
    const QRegion current = painter->clipRegion();
    if (!current.isEmpty())
        painter->setClipRegion(Winv.map(current));
    // The clip is given where it should appear on the view, so it is mapped back through W first.
    // With a shift of 20, columns 0 to 99 are set as -20 to 79 and land on 0 to 99 again.
    if (!clip.isEmpty())
        painter->setClipRegion(Winv.map(clip), Qt::IntersectClip);
    // A polygon whose stroke cannot reach the painted area draws nothing:
    // it is left out rather than dashed along its whole length. Each
    // polygon starts its own dash pattern, so the others stay as they are.
    const QRect area = strokedArea(painter);
    const QTransform toDevice = painter->deviceTransform();
    // The stroke reaches outside the polygon's own rectangle, so the test is widened by the pen
    // width plus two pixels; a pen of width 1 gives 3.
    const int reach = int(std::ceil(painter->pen().widthF())) + 2;
    for (const QPolygon &p : transformedConnectedBoundaryCache.polygon) {
        const QPolygon at = p.translated(-ox, -oy);
        if (!toDevice.mapRect(QRectF(at.boundingRect())).toAlignedRect().adjusted(-reach, -reach, reach, reach)
                 .intersects(area))
            continue;
        ++outlinePolygonsStroked;
        painter->drawPolygon(at, Qt::OddEvenFill);
    }
    painter->restore();
}

void Layer::drawBorder(QPainter *painter, int ox, int oy, double zx, double zy)
{
    if (geometry == RectangleG) {
        // The far edge is taken from the start of the next layer pixel, less one: columns 10 to 19
        // at zoom 2 give 20 to 39. Zooming the right column itself would end at 38 and cut into
        // the last pixel.
        painter->drawRect(QRect(QPoint(truncInt(pos.left() * zx) - ox, truncInt(pos.top() * zy) - oy),
                                QPoint(truncInt((pos.right() + 1) * zx) - ox - 1,
                                       truncInt((pos.bottom() + 1) * zy) - oy - 1)));
        return;
    }
    if (useTiles) {
        // The outline is repeated once per tile, shifted by the tile's position in unzoomed
        // coordinates; the clip cuts off what reaches past the layer's rectangle.
        const QRegion clip(QRect(truncInt(pos.left() * zx - ox), truncInt(pos.top() * zy - oy),
                                 truncInt(pos.width() * zx), truncInt(pos.height() * zy)));
        for (const Tile &t : tileList)
            drawOutline(painter, ox, oy, zx, zy, QTransform::fromTranslate(t.posMain.left(), t.posMain.top()), clip);
        return;
    }
    drawOutline(painter, ox, oy, zx, zy, QTransform(), QRegion());
}

void Layer::drawBorderMain(QPainter *painter, int ox, int oy, double zx, double zy, bool animate, double phase)
{
    if (!validDraw || !doShowBorder)
        return;
    if (!animate)
        phase = 0;
    auto border = [&](QPainter *p) { drawBorder(p, ox, oy, zx, zy); };
    auto frame = [&](QPainter *p) { drawTransformFrame(p, ox, oy, pts, zx, zy); };
    auto marks = [&](QPainter *p) { drawImageExtentMarks(p, ox, oy, zx, zy); };
    const bool transformView = vmode == TransformView;
    // An unmoved layer gets one outline. A moved one gets its frame or border with 1 as the
    // argument before the callable, then the extent marks with 0.
    if (!isMoved()) {
        if (transformView)
            drawDashedOutline(painter, zx, zy, phase, 0, frame);
        else
            drawDashedOutline(painter, zx, zy, phase, 0, border);
        return;
    }
    if (transformView)
        drawDashedOutline(painter, zx, zy, phase, 1, frame);
    else
        drawDashedOutline(painter, zx, zy, phase, 1, border);
    drawDashedOutline(painter, zx, zy, phase, 0, marks);
}

void Layer::drawImageExtentMarks(QPainter *painter, int ox, int oy, double zx, double zy) const
{
    const int W = imageWidth(), H = imageHeight();
    const int x1 = pos.left(), y1 = pos.top(), x2 = pos.right(), y2 = pos.bottom();
    auto M = [&](int x, int y) { return QPointF(std::round(x * zx - ox), std::round(y * zy - oy)); };
    QPainterPath path;
    // pos is inclusive, so its height is y2 - y1 + 1 and this test means "not taller than the
    // image". The marks bound an image placed at the lower left of pos: with pos 0 to 99 both ways
    // and an image of 60 by 40, the vertical line is at x = 60 and the horizontal one at y = 60,
    // meeting in a corner. If pos exceeds the image in neither direction, the path stays empty.
    if (y2 - y1 < H) {
        if (x2 - x1 >= W) {
            path.moveTo(M(x1 + W, y1));
            path.lineTo(M(x1 + W, y2));
        }
    } else {
        path.moveTo(M(x1, y2 - H + 1));
        if (x2 - x1 >= W) {
            path.lineTo(M(x1 + W, y2 - H + 1));
            path.lineTo(M(x1 + W, y2));
        } else {
            path.lineTo(M(x2, y2 - H + 1));
        }
    }
    if (!path.isEmpty())
        painter->drawPath(path);
}

void Layer::drawTransformFrame(QPainter *painter, int ox, int oy, const QPolygon &P, double zx, double zy) const
{
    if (P.size() < 4)
        return;
    // One is added on the right and bottom sides, so the frame runs along the outer edges of the
    // last pixels. This expects P to run from the top left corner clockwise.
    const QPoint c[4] = {
        QPoint(truncInt(P[0].x() * zx), truncInt(P[0].y() * zy)),
        QPoint(truncInt((P[1].x() + 1) * zx), truncInt(P[1].y() * zy)),
        QPoint(truncInt((P[2].x() + 1) * zx), truncInt((P[2].y() + 1) * zy)),
        QPoint(truncInt(P[3].x() * zx), truncInt((P[3].y() + 1) * zy)),
    };
    auto mid = [](QPoint a, QPoint b) { return QPoint((a.x() + b.x()) / 2, (a.y() + b.y()) / 2); };
    const QPoint m[4] = {mid(c[0], c[1]), mid(c[1], c[2]), mid(c[2], c[3]), mid(c[3], c[0])};
    const QPoint o(ox, oy);
    // Takes a zoomed point and subtracts the view offset itself, so corners and midpoints are
    // passed without it.
    auto handle = [&](QPoint h) {
        painter->drawRect(QRect(QPoint(h.x() - ox - 4, h.y() - oy - 4), QPoint(h.x() - ox + 3, h.y() - oy + 3)));
    };
    painter->save();
    painter->setPen(QColor(128, 128, 128));
    for (int i = 0; i < 4; ++i) {
        handle(c[i]);
        painter->drawLine(c[i] - o, c[(i + 1) % 4] - o);
    }
    for (const QPoint &h : m)
        handle(h);
    painter->restore();
}

void Layer::drawTileDelimiterLines(QPainter *painter, const QRect &V, int ox, int oy, double zx, double zy) const
{
    if (!useTiles || !drawDelimiterLines)
        return;
    // One tile step spans the origin to the image's far edge, so the gap given by pos.left() and
    // pos.top() belongs to it.
    const int tw = truncInt((pos.left() + imageWidth()) * zx), th = truncInt((pos.top() + imageHeight()) * zy);
    // At a small zoom a tile can be less than a screen pixel: no lines then.
    if (tw <= 0 || th <= 0)
        return;
    // A denominator of zero or less counts as no offset, which also avoids a division by zero.
    auto offset = [](const Fraction &f) {
        const double v = f.denominator > 0 ? double(f.numerator) / double(f.denominator) : 0.0;
        return std::isfinite(v) ? v : 0.0;
    };
    const double offx = offset(tileOffx), offy = offset(tileOffy);
    auto hasOffset = [](const Fraction &f) { return f.denominator == 1 ? f.numerator > 0 : f.numerator != 0; };
    painter->save();
    // XOR with 128 flips the top bit of red and green, so the lines stand out on dark and light
    // ground alike: 0 becomes 128 and 255 becomes 127.
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QPen pen(QColor(128, 128, 0));
    pen.setStyle(Qt::DashLine);
    // Half a zoomed pixel wide, but at least 2: zoom 10 gives 5, and zooms below 6 give 2.
    pen.setWidth(std::max(2, truncInt(zx * 0.5)));
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter->setPen(pen);
    auto hline = [&](int x1, int y, int x2) { painter->drawLine(x1, y, std::min(x2, V.width()), y); };
    auto vline = [&](int x, int y1, int y2) { painter->drawLine(x, y1, x, std::min(y2, V.height())); };
    if (hasOffset(tileOffy)) {
        const int64_t step = truncInt(offy * zy);
        for (int i = 0; i < tilex; ++i) {
            const int xa = -ox + i * tw, xb = xa + tw;
            // Each column of tiles starts one step lower than the one before, wrapped at the tile
            // height. With th 100 and step 30, columns 0 to 4 start at 0, 30, 60, 90 and 20. The
            // product is formed in 64 bits so that it cannot overflow before the remainder is
            // taken.
            const int s = int((int64_t(i) * step) % th) - oy;
            for (int j = 0; j < tiley; ++j)
                hline(xa, s + j * th, xb);
        }
    } else {
        // Unshifted rows share their lines across all columns, and starting at 1 leaves out the
        // outer edge: three rows give two lines.
        for (int j = 1; j < tiley; ++j)
            hline(truncInt(pos.left() * zx) - ox, j * th - oy, tilex * tw - ox);
    }
    if (hasOffset(tileOffx)) {
        const int64_t step = truncInt(offx * zx);
        for (int j = 0; j < tiley; ++j) {
            const int ya = -oy + j * th, yb = ya + th;
            const int s = int((int64_t(j) * step) % tw) - ox;
            for (int i = 0; i < tilex; ++i)
                vline(s + i * tw, ya, yb);
        }
    } else {
        for (int i = 1; i < tilex; ++i)
            vline(i * tw - ox, truncInt(pos.top() * zy) - oy, tiley * th - oy);
    }
    painter->restore();
}
