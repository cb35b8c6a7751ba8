/*
 * Turns requests for shapes into painted spans or pixels and then into a refresh request for the
 * engine. An entry point scales the pen, fills the op's geometry with its shapeRect, drawArea and
 * ref, and hands it to drawOp. That draws once on a plain layer or by tile placements on a tiled
 * one, and tells the engine which part of the layer image was touched. The ops are members reused
 * from call to call, so scales, mirror flags and borrowed pointers must be set or reset for each
 * draw. Point mapping follows the same tile geometry, and the remaining methods forward to the
 * engine.
 */
#include "engine/DrawOpSet.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/BrushColours.h"
#include "engine/KanvoxDrawRefresh.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxQPainter.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/TileTransform.h"

#include <QPainter>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace {

// Both rectangle types hold inclusive far corners, and the two-point QRect constructor takes them
// that way, so neither conversion adds or subtracts one.
QRect toQRect(const AxisParallelRect &r)
{
    return QRect(QPoint(r.xmin, r.ymin), QPoint(r.xmax, r.ymax));
}

AxisParallelRect fromQRect(const QRect &r)
{
    return AxisParallelRect(r.left(), r.top(), r.right(), r.bottom());
}

// Rectangles that do not overlap give a minimum above a maximum; meets relies on isEmpty to
// recognise that.
AxisParallelRect intersect(const AxisParallelRect &a, const AxisParallelRect &b)
{
    return AxisParallelRect(std::max(a.xmin, b.xmin), std::max(a.ymin, b.ymin), std::min(a.xmax, b.xmax),
                            std::min(a.ymax, b.ymax));
}

AxisParallelRect moved(const AxisParallelRect &r, int dx, int dy)
{
    return AxisParallelRect(r.xmin + dx, r.ymin + dy, r.xmax + dx, r.ymax + dy);
}

bool meets(const AxisParallelRect &a, const AxisParallelRect &b)
{
    return !a.isEmpty() && !b.isEmpty() && !intersect(a, b).isEmpty();
}

// Rounds towards minus infinity, where C++ division rounds towards zero: -1 by 10 gives 0 with
// remainder -1 and is corrected to -1, while -10 by 10 stays -1.
int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Converting a double outside the int range is undefined, so the value is clamped first; NaN would
// slip through the clamp unnoticed and is turned into 0.
int truncInt(double v)
{
    if (!(v == v))
        return 0;
    return int(std::max(-2147483648.0, std::min(2147483647.0, std::trunc(v))));
}

int floorInt(double v)
{
    return truncInt(std::floor(v));
}

int ceilInt(double v)
{
    return truncInt(std::ceil(v));
}

bool isPreviewMode(FinishedMode mode)
{
    return mode == temporaryDrawing || mode == allPreview || mode == partPreview;
}

} // namespace

namespace {

// The pixel of the tile's image under (x, y), with the tile placed at F in
// its block and its second copy at S; false when neither holds the point.
bool tileImagePoint(const Tile &t, const QRect &F, const QRect &S, int W, int H, int x, int y, int &xi, int &yi)
{
    if (F.contains(x, y)) {
        xi = x - F.left();
        yi = y - F.top();
    } else if (S.contains(x, y)) {
        // The second copy shows the far end of the image, so it is measured from its far edge:
        // with W = 100 and S on columns 0 to 29, x = 0 gives column 70 and x = 29 gives 99.
        if (t.secondHor) {
            xi = W - 1 - (S.right() - x);
            yi = y - S.top();
        } else {
            xi = x - S.left();
            yi = H - 1 - (S.bottom() - y);
        }
    } else {
        return false;
    }
    // Mirroring comes last and turns the point about the whole image, so it works alike for both
    // copies of the tile.
    if (t.mirrorHor)
        xi = W - 1 - xi;
    if (t.mirrorVert)
        yi = H - 1 - yi;
    return true;
}

} // namespace

// Maps a main-layer point to the pixel of the layer image shown there. A plain layer only
// subtracts its origin, even for points outside it. On a tiled layer a point that no tile holds
// comes back unchanged, so the result alone does not tell a miss from a hit.
QPoint mapMainLayerPointToTile(const Layer *layer, int x, int y)
{
    if (!layer)
        return QPoint(x, y);
    if (!layer->useTiles)
        return QPoint(x - layer->pos.left(), y - layer->pos.top());
    const TileInfo info = layer->getTileInfoForPointInMainLayerCoords(QPoint(x, y));
    if (info.index < 0 || size_t(info.index) >= layer->tileList.size())
        return QPoint(x, y);
    const Tile &t = layer->tileList[size_t(info.index)];
    // Tile rectangles are relative to their repeat block, so they are moved to the block that
    // holds the point before the test.
    const QRect F = t.posMain.translated(info.blockOriginX, info.blockOriginY);
    const QRect S = t.posSecond.translated(info.blockOriginX, info.blockOriginY);
    int xi, yi;
    if (!tileImagePoint(t, F, S, layer->imageWidth(), layer->imageHeight(), x, y, xi, yi))
        return QPoint(x, y);
    return QPoint(xi, yi);
}

// Does the mapping of mapMainLayerPointToTile once for a stretch of a row: between lo and hi,
// which enclose x, a step of one column moves the image column by run.step. The full int range
// stands for no limit, as for a plain layer, where the shift by the origin holds everywhere.
TileRowRun mapMainLayerRowRunToTile(const Layer *layer, int x, int y)
{
    TileRowRun run;
    run.lo = std::numeric_limits<int>::min();
    run.hi = std::numeric_limits<int>::max();
    run.xi = x;
    run.yi = y;
    if (!layer)
        return run;
    if (!layer->useTiles) {
        run.xi = x - layer->pos.left();
        run.yi = y - layer->pos.top();
        return run;
    }
    const TileInfo info = layer->getTileInfoRunInMainLayerCoords(QPoint(x, y), run.lo, run.hi);
    if (info.index < 0 || size_t(info.index) >= layer->tileList.size())
        return run;
    const Tile &t = layer->tileList[size_t(info.index)];
    const int W = layer->imageWidth(), H = layer->imageHeight();
    const QRect F = t.posMain.translated(info.blockOriginX, info.blockOriginY);
    const QRect S = t.posSecond.translated(info.blockOriginX, info.blockOriginY);
    // Columns and rows as QRect::contains takes them, a flipped rectangle
    // included.
    const auto span = [](int a, int b) { return b < a - 1 ? std::pair(b, a) : std::pair(a, b); };
    // An empty pair such as (5, 4) stays inverted, so no row passes the test; (5, 2) counts as
    // flipped and is taken as 2 to 5.
    const auto inRow = [&](const QRect &q) {
        const auto [top, bottom] = span(q.top(), q.bottom());
        return y >= top && y <= bottom;
    };
    // Keeps the run inside q's columns, or out of them on x's side.
    const auto inside = [&](const QRect &q) {
        const auto [left, right] = span(q.left(), q.right());
        run.lo = std::max(run.lo, left);
        run.hi = std::min(run.hi, right);
    };
    const auto outside = [&](const QRect &q) {
        const auto [left, right] = span(q.left(), q.right());
        // A rectangle that misses this row or has no columns limits nothing. Otherwise x is known
        // to lie beside it: for columns 10 to 19, x = 5 caps hi at 9 and x = 25 raises lo to 20.
        if (!inRow(q) || left > right)
            return;
        if (x < left)
            run.hi = std::min(run.hi, left - 1);
        else
            run.lo = std::max(run.lo, right + 1);
    };
    int xi, yi;
    // With no tile under x the point maps to itself, and that holds only until the row enters
    // either copy.
    if (!tileImagePoint(t, F, S, W, H, x, y, xi, yi)) {
        outside(F);
        outside(S);
        return run;
    }
    if (F.contains(x, y)) {
        inside(F);
    } else {
        // tileImagePoint tries F first, so a run found in S must also stop where F begins; a run
        // in F needs no such cut.
        inside(S);
        outside(F);
    }
    // On a mirrored tile the image column falls as x rises. Vertical mirroring needs nothing here,
    // as it has already gone into yi, which is constant along the row.
    if (t.mirrorHor)
        run.step = -1;
    run.xi = xi;
    run.yi = yi;
    return run;
}

// Gives the range of one coordinate of a cubic Bezier curve, rounded outwards. It starts from the
// two end points and widens by the inner extremes: for 0, 10, 10, 0 the one at t = 0.5 has the
// value 7.5, so the result is 0 to 8.
std::pair<int, int> bezierExtent(double a, double b, double c, double d)
{
    double lo = std::min(a, d), hi = std::max(a, d);
    const double g = a - 2 * b + c, h = a - 3 * (b - c) - d, l = a - b;
    // The derivative is zero where h*t*t - 2*g*t + l = 0, and D is a quarter of that equation's
    // discriminant. At D = 0 the curve does not turn back, so the end points suffice.
    const double D = g * g - h * l;
    auto widen = [&](double t) {
        const double s = 1 - t, u = b * s + c * t;
        const double v = ((a * s + b * t) * s + t * u) * s + (s * u + (c * s + d * t) * t) * t;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    if (D > 0) {
        // g and the root are added with equal signs, which avoids the loss of digits when they
        // nearly cancel; the two solutions are then q / h and l / q.
        const double q = g > 0 ? g + std::sqrt(D) : g - std::sqrt(D);
        // Tests that the solution lies strictly between 0 and 1 before dividing, which also keeps
        // a zero h out of the division.
        if (q * h > 0 && std::fabs(h) > std::fabs(q))
            widen(q / h);
        if (q * l > 0 && std::fabs(q) > std::fabs(l))
            widen(l / q);
    }
    return {floorInt(lo), ceilInt(hi)};
}

// Both pointers are required, and the methods below use them largely without a check. One op of
// each kind is made here and serves the draws that follow.
DrawOpSet::DrawOpSet(KanvoxDoc *doc_, KanvoxDrawRefresh *engine_) : doc(doc_), engine(engine_)
{
    if (!doc || !engine)
        throw std::bad_alloc();
    ellipseOp = std::make_unique<EllipseOp>();
    rectOp = std::make_unique<RectOp>();
    lineOp = std::make_unique<LineOp>();
    brushOp = std::make_unique<BrushOp>();
    ellipArcOp = std::make_unique<RealEllipArcOp>();
    screenLineOp = std::make_unique<ScreenLineOp>();
    bezierOp = std::make_unique<BezierOp>();
    polygonOp = std::make_unique<SetOfPolygonsOp<QPolygon>>();
    polygonFOp = std::make_unique<SetOfPolygonsOp<QPolygonF>>();
    fillOp = std::make_unique<FillOp>();
}

DrawOpSet::~DrawOpSet() = default;

Layer *DrawOpSet::currentLayer() const
{
    return doc->currentLayer();
}

bool DrawOpSet::isEmulated(const Layer *layer)
{
    return layer && layer->canvasMode.aspectMode == CanvasMode::Emulated;
}

// In Native mode the op itself carries the aspect scale. In other modes it must be reset, since
// the op may still hold the scale of an earlier draw.
void DrawOpSet::applyAspectScale(DrawOp &op, const Layer *layer) const
{
    if (layer && layer->canvasMode.aspectMode == CanvasMode::Native)
        op.setScale(doc->aspectX, doc->aspectY);
    else
        op.resetScale();
}

// Takes a canvas box back to image coordinates, dividing position and size separately: with fx =
// 2, columns 10 to 19 start at 5 and are 5 wide, giving 5 to 9. The size is computed in double so
// that a huge box cannot overflow.
AxisParallelRect DrawOpSet::convertBack(const AxisParallelRect &r, double fx, double fy)
{
    if (r.isEmpty())
        return r;
    const int x = truncInt(r.xmin / fx), y = truncInt(r.ymin / fy);
    return AxisParallelRect(x, y, x + truncInt((double(r.xmax) - r.xmin + 1) / fx) - 1,
                            y + truncInt((double(r.ymax) - r.ymin + 1) / fy) - 1);
}

// ---- Helpers ----

DrawOpSet::OriginSet DrawOpSet::repeatOrigins(const Layer *layer, const AxisParallelRect &area)
{
    // Collects the origins of the repeat blocks that area reaches, as far as maxRefreshRepeats
    // blocks to each side. The layer's own origin is included for any layer, even when area is
    // empty or does not touch it.
    OriginSet origins;
    if (!layer)
        return origins;
    const QRect &pos = layer->pos;
    const int64_t x1 = pos.left(), y1 = pos.top(), w = pos.width(), h = pos.height();
    origins.insert(QPoint(int(x1), int(y1)));
    if (w <= 0 || h <= 0 || area.isEmpty())
        return origins;
    const int64_t L = std::max(layer->maxRefreshRepeats, 0);
    // The layer's own block is in the set already, so only what sticks out of it is looked up.
    const QRegion rest = QRegion(toQRect(area)).subtracted(QRegion(pos));
    for (const QRect &r : rest) {
        // Block columns and rows by floor division, so that a block's first
        // pixel belongs to that block.
        int64_t c0 = floorDiv(r.left() - x1, w), c1 = floorDiv(r.right() - x1, w);
        int64_t r0 = floorDiv(r.top() - y1, h), r1 = floorDiv(r.bottom() - y1, h);
        // Parts wholly beyond the limit must go before the clamping: a part in block row L + 3
        // would otherwise be pulled onto row L and add blocks it never touches.
        if (c0 > L || r0 > L || c1 < -L || r1 < -L)
            continue;
        c0 = std::max(c0, -L);
        c1 = std::min(c1, L);
        r0 = std::min(std::max(r0, -L), L);
        r1 = std::min(std::max(r1, -L), L);
        for (int64_t j = r0; j <= r1; ++j)
            for (int64_t c = c0; c <= c1; ++c)
                origins.insert(QPoint(int(x1 + c * w), int(y1 + j * h)));
    }
    return origins;
}

// Calls place for each copy of a visible tile that ref meets, with the transform of that placement
// and the part of the layer image it covers. A tile split at the block's edge can therefore be
// reported twice per block, once for posMain and once for posSecond.
void DrawOpSet::forEachTilePlacement(const Layer *layer, const AxisParallelRect &ref, const TilePlacement &place)
{
    if (!layer)
        return;
    const int W = layer->imageWidth(), H = layer->imageHeight();
    const QSize size(W, H);
    for (const QPoint &o : repeatOrigins(layer, ref)) {
        const AxisParallelRect A = moved(ref, -o.x(), -o.y());
        for (const Tile &t : layer->tileList) {
            if (!t.visible)
                continue;
            const AxisParallelRect F = fromQRect(t.posMain);
            if (meets(F, A)) {
                AxisParallelRect part = moved(intersect(F, A), -F.xmin, -F.ymin);
                // The covered part is turned round with the tile: with W = 100, columns 0 to 9 of
                // a mirrored tile show image columns 90 to 99.
                if (t.mirrorHor)
                    part = AxisParallelRect(W - 1 - part.xmax, part.ymin, W - 1 - part.xmin, part.ymax);
                if (t.mirrorVert)
                    part = AxisParallelRect(part.xmin, H - 1 - part.ymax, part.xmax, H - 1 - part.ymin);
                place(t, TileTransform::fromTileRect(o, t, t.posMain, size), toQRect(part));
            }
            const AxisParallelRect S = fromQRect(t.posSecond);
            if (meets(S, A)) {
                const TileTransform tt = TileTransform::fromTileCorner(o, t, size);
                const AxisParallelRect inRef = intersect(moved(S, o.x(), o.y()), ref);
                // For the second copy the transform does the conversion and mirroring, so it is
                // given the overlap in main-layer coordinates instead of the block's.
                place(t, tt, tt.layerToLocal(toQRect(inRef)));
            }
        }
    }
}

// Grows a shape's box by the reach of the scaled pen, with one more pixel on the right and bottom:
// for a pen of 3, columns 10 to 20 become 6 to 25. dp must have had scalePenFor applied. A plain
// layer cuts the result to its box; a tiled one does not, because the shape may go on in the next
// repeat.
AxisParallelRect DrawOpSet::expandRect(const DrawingParameters &dp, const AxisParallelRect &rect,
                                       bool useLayerBox) const
{
    const int mx = truncInt(dp.scaledPenWidth + 1.0), my = truncInt(dp.scaledPenHeight + 1.0);
    AxisParallelRect r(rect.xmin - mx, rect.ymin - my, rect.xmax + mx + 1, rect.ymax + my + 1);
    const Layer *layer = currentLayer();
    if (layer && !layer->useTiles)
        r = intersect(r, fromQRect(useLayerBox ? layer->bboxInMainLayerCoords() : layer->pos));
    return r;
}

// The far column and row are left out, but the box is at least one pixel: 10 to 20 gives 10 to 19,
// and two equal points give that single pixel. The distances use 64 bits, as they may exceed an
// int.
AxisParallelRect DrawOpSet::boxOfPoints(int x1, int y1, int x2, int y2)
{
    const int xmin = std::min(x1, x2), ymin = std::min(y1, y2);
    const int64_t dx = std::llabs(int64_t(x2) - x1), dy = std::llabs(int64_t(y2) - y1);
    return AxisParallelRect(xmin, ymin, int(xmin + std::max<int64_t>(dx, 1) - 1),
                            int(ymin + std::max<int64_t>(dy, 1) - 1));
}

// The fractional form rounds outwards and keeps the far edge, with an extent of at least 1: from
// 1.2 to 1.7 it gives 1 to 3.
AxisParallelRect DrawOpSet::boxOfPointsF(double x1, double y1, double x2, double y2)
{
    const double xmin = std::min(x1, x2), ymin = std::min(y1, y2);
    const double dx = std::fabs(x2 - x1), dy = std::fabs(y2 - y1);
    return AxisParallelRect(floorInt(xmin), floorInt(ymin), ceilInt(xmin + std::max(dx, 1.0)),
                            ceilInt(ymin + std::max(dy, 1.0)));
}

// ---- The common draw step ----

void DrawOpSet::drawOp(DrawingParameters &dp, DrawOp &op, bool refresh, bool useFg, FinishedMode mode)
{
    // Expects the op ready, with its geometry, drawArea and ref set. ref decides which tiles are
    // drawn and, as R, which part of the layer image the refresh names.
    Layer *layer = currentLayer();
    if (!layer)
        return;
    // Nothing is painted for an empty op, yet outside the preview modes the refresh still goes
    // out, so that a finishing mode reaches the engine. No region goes with it.
    if (op.ref.isEmpty()) {
        if (refresh && !isPreviewMode(mode))
            engine->refreshAsRequested(op.refresh(toQRect(op.ref), toQRect(op.drawArea), useFg, mode, nullptr));
        return;
    }
    QRegion R;
    const int W = layer->imageWidth(), H = layer->imageHeight();
    const QRect &pos = layer->pos;
    if (!layer->useTiles) {
        // The op may still hold the mirror flags of its last tiled draw.
        op.mirrorHor = op.mirrorVert = false;
        op.draw(dp);
        const AxisParallelRect r = intersect(moved(op.ref, -pos.left(), -pos.top()), AxisParallelRect(0, 0, W - 1, H - 1));
        if (!r.isEmpty())
            R = QRegion(toQRect(r));
    } else {
        // Pairs beginPlacements with endPlacements through its destructor, so the op is also
        // closed when a draw throws.
        struct Placements {
            DrawOp &op;
            explicit Placements(DrawOp &o) : op(o) { op.beginPlacements(); }
            ~Placements() { op.endPlacements(); }
        } placements(op);
        std::vector<TileTransform> placed;
        // The placements are gathered before anything is drawn, because drawPlacements needs the
        // whole list to find those that can share a draw.
        forEachTilePlacement(layer, op.ref, [&](const Tile &, const TileTransform &tt, const QRect &part) {
            placed.push_back(tt);
            R += part;
        });
        drawPlacements(dp, op, placed);
    }
    if (refresh)
        engine->refreshAsRequested(op.refresh(toQRect(op.ref), toQRect(op.drawArea), useFg, mode, &R));
}

namespace {

// Tallest and widest spans a shared draw of placements may cover: rows
// are made as they are written, in room for them all.
constexpr int64_t kMaxSharedRows = int64_t(1) << 16;
constexpr int64_t kMaxSharedColumns = int64_t(1) << 28;

// Counts calls of op.draw, not placements: a shared draw adds one however many targets it serves.
// Each thread has its own count, so draws on other threads do not disturb it.
thread_local uint64_t t_placementDraws = 0;

} // namespace

// Tries a shared draw for groups with equal mirrors first, then draws the placements left over one
// by one. A group that fails a condition simply stays in the second loop, so each placement is
// drawn by exactly one of the two ways.
void DrawOpSet::drawPlacements(DrawingParameters &dp, DrawOp &op, const std::vector<TileTransform> &placed)
{
    if (placed.empty())
        return;
    std::vector<char> drawn(placed.size(), 0);
    KanvoxSpansImageSet *set = dp.spansImageSet;
    // Placements of the same mirrors differ by a shift. On a small repeat
    // there are thousands, and with a pen that reaches across a target each
    // of them would walk and stamp most of a large shape: they are drawn
    // once, into spans covering all their targets, and each takes its part.
    // A smaller pen stamps only the part of the outline near each target.
    const double penReach = std::max(dp.scaledPenWidth, dp.scaledPenHeight) * std::max(dp.zoom, 1);
    // Sharing works on spans only, so targets of bits or a painter are left out. The pen must
    // reach across the shorter side: on a target of 64 by 48, a pen of 20 reaches 60 at zoom 3 and
    // qualifies, but only 40 at zoom 2.
    if (set && !dp.bits && !dp.painter && !dp.targetCoordinates && dp.zoom >= 1 && op.drawsAlikeWhenMoved() &&
        dp.width > 0 && dp.height > 0 && penReach >= std::min(dp.width, dp.height)) {
        const int64_t z = dp.zoom, W = dp.width, H = dp.height;
        for (uint32_t flags = 0; flags < 4; ++flags) {
            std::vector<size_t> members;
            for (size_t i = 0; i < placed.size(); ++i)
                if (placed[i].flags == flags)
                    members.push_back(i);
            if (members.size() < 2)
                continue;
            // Each placement's spans the size of the params' target, as the
            // draws into them would clip them.
            std::vector<KanvoxSpansImage *> images;
            for (size_t i : members) {
                dp.selectTileTransform(placed[i]);
                KanvoxSpansImage *img = dp.currentSpansImage;
                // Spans of another size would be clipped differently. Leaving the loop here makes
                // images shorter than members, and the whole group falls back to single draws.
                if (!img || img->width() != W || img->height() != H || img->maxX() != W - 1)
                    break;
                images.push_back(img);
            }
            if (images.size() != members.size())
                continue;
            const bool mh = flags & TileTransform::MirrorHor, mv = flags & TileTransform::MirrorVert;
            // The offset whose target lies at the spans' top left: the least
            // offset, or on a mirrored axis the greatest.
            int64_t ox = mh ? INT64_MIN : INT64_MAX, oy = mv ? INT64_MIN : INT64_MAX;
            for (size_t i : members) {
                const QPoint o = placed[i].origCoordOffset;
                ox = mh ? std::max<int64_t>(ox, o.x()) : std::min<int64_t>(ox, o.x());
                oy = mv ? std::max<int64_t>(oy, o.y()) : std::min<int64_t>(oy, o.y());
            }
            // The shift of a placement's target inside the shared spans, never negative thanks to
            // the choice of ox and oy. At zoom 2, offsets 100 and 164 give 0 and 128 columns;
            // mirrored, ox is 164 and they give 128 and 0.
            auto shiftOf = [&](const QPoint &o, int64_t &dx, int64_t &dy) {
                dx = z * (mh ? ox - o.x() : o.x() - ox);
                dy = z * (mv ? oy - o.y() : o.y() - oy);
            };
            int64_t width = 0, height = 0;
            for (size_t i : members) {
                int64_t dx, dy;
                shiftOf(placed[i].origCoordOffset, dx, dy);
                width = std::max(width, dx + W);
                height = std::max(height, dy + H);
            }
            // A group spread too far apart would need more room than allowed, so it is drawn
            // singly.
            if (width > kMaxSharedColumns || height > kMaxSharedRows)
                continue;
            KanvoxSpansImage shared{int(width), int(height)};
            // A copy, because the size and target of the shared spans must not stay behind in dp
            // for the single draws.
            DrawingParameters sdp = dp;
            sdp.tileTransform = TileTransform(QPoint(int(ox), int(oy)), flags);
            sdp.currentSpansImage = &shared;
            sdp.width = int(width);
            sdp.height = int(height);
            op.mirrorHor = mh;
            op.mirrorVert = mv;
            op.draw(sdp);
            ++t_placementDraws;
            for (size_t k = 0; k < members.size(); ++k) {
                int64_t dx, dy;
                shiftOf(placed[members[k]].origCoordOffset, dx, dy);
                // The reverse shift brings each target's part back to its own origin. The pointers
                // were gathered over several selectTileTransform calls, so the spans must stay
                // where they are while further ones are selected.
                images[k]->unite(shared, int(-dx), int(-dy), false);
                drawn[members[k]] = 1;
            }
        }
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        if (drawn[i])
            continue;
        op.mirrorHor = placed[i].mirrorHor();
        op.mirrorVert = placed[i].mirrorVert();
        dp.selectTileTransform(placed[i]);
        op.draw(dp);
        ++t_placementDraws;
    }
    // The params and the op left as the last placement's draw leaves them.
    op.mirrorHor = placed.back().mirrorHor();
    op.mirrorVert = placed.back().mirrorVert();
    dp.selectTileTransform(placed.back());
}

uint64_t DrawOpSet::placementDraws()
{
    return t_placementDraws;
}

// ---- Entry points ----

void DrawOpSet::drawRectShape(DrawingParameters &dp, DrawOp &op, QRect r, bool refresh, bool useFg,
                              FinishedMode mode)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    // The order matters: scalePenFor receives the op with its scale already set, and expandRect
    // later reads the pen sizes from dp.
    applyAspectScale(op, layer);
    dp.scalePenFor(&op);
    const bool emulated = isEmulated(layer);
    const double fx = layer->aspectFactorX, fy = layer->aspectFactorY;
    const int xmin = r.left(), ymin = r.top(), xmax = r.right(), ymax = r.bottom();
    const int X = truncInt(xmin * fx), Y = truncInt(ymin * fy);
    const int sw = truncInt((double(xmax) - xmin + 1) * fx), sh = truncInt((double(ymax) - ymin + 1) * fy);
    AxisParallelRect shape = emulated ? AxisParallelRect(X, Y, X + sw - 1, Y + sh - 1) : fromQRect(r);

    QPainter *painter = dp.painter;
    if (painter)
        painter->save();
    const QImage *img = dp.image;
    const bool monoTarget = img && img->format() == QImage::Format_MonoLSB;
    if (painter && !monoTarget) {
        // A QRect without width has its right edge one left of its left edge, so this finds a
        // rectangle that has collapsed to a line in one direction only.
        const bool flatX = xmin == xmax + 1 && ymax - ymin + 1 != 0;
        const bool flatY = ymin == ymax + 1 && xmax - xmin + 1 != 0;
        if (flatX != flatY) {
            QPen pen = painter->pen();
            const int pw = pen.width();
            const bool even = pw % 2 == 0;
            // The collapsed side gets one pixel of its own, and the pen gives one up in return.
            // With a pen of 4 the column is placed at xmin - 1 and drawn with 3; with a pen of 5
            // it stays at xmin and is drawn with 4.
            pen.setWidth(std::max(pw - 1, 0));
            painter->setPen(pen);
            const int ex = truncInt(fx), ey = truncInt(fy);
            if (flatX) {
                if (even)
                    shape = emulated ? AxisParallelRect(X - 1, Y - 1, X + ex - 2, Y + sh - 1)
                                     : AxisParallelRect(xmin - 1, ymin - 1, xmin - 1, ymax);
                else
                    shape = emulated ? AxisParallelRect(X, Y, X + ex - 1, Y + sh - 1)
                                     : AxisParallelRect(xmin, ymin, xmin, ymax);
            } else {
                if (even)
                    shape = emulated ? AxisParallelRect(X - 1, Y - 1, X + sw - 1, Y + ey - 2)
                                     : AxisParallelRect(xmin - 1, ymin - 1, xmax, ymin - 1);
                else
                    shape = emulated ? AxisParallelRect(X, Y, X + sw - 1, Y + ey - 1)
                                     : AxisParallelRect(xmin, ymin, xmax, ymin);
            }
        }
    }
    op.shapeRect = shape;
    op.drawArea = expandRect(dp, shape, true);
    // drawArea is in canvas coordinates and ref in image coordinates; the two differ only in
    // Emulated mode.
    op.ref = emulated ? convertBack(op.drawArea, fx, fy) : op.drawArea;
    drawOp(dp, op, refresh, useFg, mode);
    if (painter)
        painter->restore();
}

void DrawOpSet::drawRect(DrawingParameters &dp, QRect r, bool refresh, bool useFg, FinishedMode mode)
{
    drawRectShape(dp, *rectOp, r, refresh, useFg, mode);
}

void DrawOpSet::drawEllipse(DrawingParameters &dp, QRect r, bool refresh, bool useFg, FinishedMode mode)
{
    drawRectShape(dp, *ellipseOp, r, refresh, useFg, mode);
}

// Takes r as it stands, without the Emulated scaling of drawRectShape, so ref and drawArea are the
// same box, cut to the layer's pos on a plain layer.
void DrawOpSet::drawBrushSegment(DrawingParameters &dp, QRect r, bool refresh, bool useFg, FinishedMode mode)
{
    if (!currentLayer())
        return;
    dp.scalePenFor(rectOp.get());
    rectOp->shapeRect = fromQRect(r);
    rectOp->drawArea = rectOp->ref = expandRect(dp, rectOp->shapeRect, false);
    drawOp(dp, *rectOp, refresh, useFg, mode);
}

void DrawOpSet::drawEllipArc(DrawingParameters &dp, QPointF a, QPointF b, QPointF c, bool refresh, bool useFg,
                             FinishedMode mode)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    RealEllipArcOp &op = *ellipArcOp;
    if (layer->canvasMode.aspectMode == CanvasMode::Native) {
        op.setScale(doc->aspectX, doc->aspectY);
    } else {
        op.resetScale();
        const double fx = layer->aspectFactorX, fy = layer->aspectFactorY;
        a = QPointF(a.x() * fx, a.y() * fy);
        b = QPointF(b.x() * fx, b.y() * fy);
        c = QPointF(c.x() * fx, c.y() * fy);
    }
    dp.scalePenFor(&op);
    // The points must be in their final scale by now, since the bounding rectangle on the next
    // line comes from the arc set here.
    op.setFromThreePoints(a, b, c);
    op.shapeRect = fromQRect(op.boundingRect().toAlignedRect());
    op.drawArea = op.ref = expandRect(dp, op.shapeRect, false);
    drawOp(dp, op, refresh, useFg, mode);
}

void DrawOpSet::drawLine(DrawingParameters &dp, int x1, int y1, int x2, int y2, bool refresh, bool useFg,
                         FinishedMode mode)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    applyAspectScale(*lineOp, layer);
    dp.scalePenFor(lineOp.get());
    const bool emulated = isEmulated(layer);
    const double fx = layer->aspectFactorX, fy = layer->aspectFactorY;
    if (emulated) {
        x1 = truncInt(x1 * fx);
        y1 = truncInt(y1 * fy);
        x2 = truncInt(x2 * fx);
        y2 = truncInt(y2 * fy);
    }
    // The box leaves out the far end, and the pen margin brings it back in: from x = 10 to 20 it
    // holds 10 to 19, which a pen of 1 widens to 8 to 22.
    lineOp->shapeRect = boxOfPoints(x1, y1, x2, y2);
    lineOp->drawArea = expandRect(dp, lineOp->shapeRect, true);
    lineOp->ref = emulated ? convertBack(lineOp->drawArea, fx, fy) : lineOp->drawArea;
    lineOp->setLine(x1, y1, x2, y2);
    drawOp(dp, *lineOp, refresh, useFg, mode);
}

// Works like drawLine, but the scaled end points keep their fractions, so the box comes from
// boxOfPointsF and the op gets the exact position.
void DrawOpSet::drawBrushStamp(DrawingParameters &dp, double x1, double y1, double x2, double y2, bool refresh,
                               bool useFg, FinishedMode mode)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    applyAspectScale(*brushOp, layer);
    dp.scalePenFor(brushOp.get());
    const bool emulated = isEmulated(layer);
    const double fx = layer->aspectFactorX, fy = layer->aspectFactorY;
    if (emulated) {
        x1 *= fx;
        y1 *= fy;
        x2 *= fx;
        y2 *= fy;
    }
    brushOp->shapeRect = boxOfPointsF(x1, y1, x2, y2);
    brushOp->drawArea = expandRect(dp, brushOp->shapeRect, true);
    brushOp->ref = emulated ? convertBack(brushOp->drawArea, fx, fy) : brushOp->drawArea;
    brushOp->setLineF(x1, y1, x2, y2);
    drawOp(dp, *brushOp, refresh, useFg, mode);
}

// Draws a chain of cubic segments that share their end points, so a new one starts at every third
// control point. The starts are returned in segments and also kept for the op, which works on the
// scaled copy of the points.
void DrawOpSet::drawBezierCurve(KanvoxQPainter *painter, const QPolygon &controlPolygon, QList<int> &segments,
                                QPoint penMargin, FinishedMode mode)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    BezierOp &op = *bezierOp;
    double fx = 1.0, fy = 1.0;
    if (layer->canvasMode.aspectMode == CanvasMode::Native) {
        op.setScale(doc->aspectX, doc->aspectY);
    } else {
        op.resetScale();
        if (isEmulated(layer)) {
            fx = layer->aspectFactorX;
            fy = layer->aspectFactorY;
        }
    }
    m_bezierPolygon.clear();
    for (const QPoint &p : controlPolygon)
        m_bezierPolygon.emplace_back(truncInt(p.x() * fx), truncInt(p.y() * fy));
    const std::vector<QPoint> &pts = m_bezierPolygon;
    const int n = int(pts.size());
    const int mx = penMargin.x(), my = penMargin.y();

    AxisParallelRect box;
    auto unite = [&](const AxisParallelRect &s) {
        // Allows twice the pen margin and a few pixels more: for a margin of 3 the box grows by 14
        // to the left and top and by 15 to the right and bottom.
        const AxisParallelRect w(s.xmin - 2 * mx - 8, s.ymin - 2 * my - 8, s.xmax + 2 * mx + 9, s.ymax + 2 * my + 9);
        if (box.isEmpty())
            box = w;
        else
            box = AxisParallelRect(std::min(box.xmin, w.xmin), std::min(box.ymin, w.ymin), std::max(box.xmax, w.xmax),
                                   std::max(box.ymax, w.ymax));
    };
    if (n == 2) {
        unite(AxisParallelRect(std::min(pts[0].x(), pts[1].x()), std::min(pts[0].y(), pts[1].y()),
                               std::max(pts[0].x(), pts[1].x()), std::max(pts[0].y(), pts[1].y())));
    } else if (n > 0) {
        // Runs once even for a single point. Indexes past the end are held at the last point: with
        // 6 points the second segment is made of points 3, 4, 5 and 5. One left-over point, as in
        // 5, starts no segment.
        for (int s = 0; s == 0 || s + 2 < n; s += 3) {
            const QPoint &p0 = pts[size_t(std::min(s, n - 1))], &p1 = pts[size_t(std::min(s + 1, n - 1))];
            const QPoint &p2 = pts[size_t(std::min(s + 2, n - 1))], &p3 = pts[size_t(std::min(s + 3, n - 1))];
            const auto ex = bezierExtent(p0.x(), p1.x(), p2.x(), p3.x());
            const auto ey = bezierExtent(p0.y(), p1.y(), p2.y(), p3.y());
            unite(AxisParallelRect(ex.first, ey.first, ex.second - 1, ey.second - 1));
        }
    }
    segments.clear();
    m_bezierSegments.clear();
    if (n > 2) {
        // Uses the same limit as the box loop, so the box covers each start listed here: 7 points
        // give 0 and 3.
        for (int s = 0; s + 2 < n; s += 3) {
            segments.append(s);
            m_bezierSegments.push_back(s);
        }
    }
    op.shapeRect = op.drawArea = box;
    // Outside Native mode the box is divided back to image coordinates, rounded outwards and given
    // two more pixels, so that the truncation of the scaled points loses nothing at the edges.
    if (layer->canvasMode.aspectMode == CanvasMode::Native || box.isEmpty())
        op.ref = box;
    else
        op.ref = AxisParallelRect(floorInt(box.xmin / fx) - 2, floorInt(box.ymin / fy) - 2,
                                  ceilInt(box.xmax / fx) + 2, ceilInt(box.ymax / fy) + 2);
    // The op borrows these two members for the length of this call; they are taken away again at
    // the end, before the next curve overwrites them.
    op.controlPolygon = &m_bezierPolygon;
    op.segmentStarts = &m_bezierSegments;
    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(&op, painter);
    // A canvas that still holds the op's last draw is drawn over where the
    // curve moved; any other is emptied first.
    const DrawingCanvas *canvas = layer->drawingCanvas.get();
    if (canvas && (layer->useTiles || canvas->pixelImageInUse || !op.drawsOver(dp)))
        layer->clearDrawingCanvas();
    // Set just for the refresh inside drawOp. Left in place, the pointer to this op's change would
    // also apply to the preview of another shape.
    if (engine) {
        engine->previewChangesLittle = true;
        engine->previewSpansChange = &op.lastChange();
    }
    drawOp(dp, op, true, true, mode);
    if (engine) {
        engine->previewChangesLittle = false;
        engine->previewSpansChange = nullptr;
    }
    op.controlPolygon = nullptr;
    op.segmentStarts = nullptr;
}

void DrawOpSet::drawPolygonSet(DrawingParameters &dp, const std::vector<QPolygon> &polygons, bool refresh,
                               bool useFg, FinishedMode mode, int renderMode)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    SetOfPolygonsOp<QPolygon> &op = *polygonOp;
    // The op keeps these settings from call to call, so they are written afresh before each set of
    // polygons.
    op.setPixelCentres(false);
    op.setRenderMode(renderMode);
    applyAspectScale(op, layer);
    dp.scalePenFor(&op);
    const bool emulated = isEmulated(layer);
    const double fx = layer->aspectFactorX, fy = layer->aspectFactorY;
    if (emulated) {
        std::vector<QPolygon> scaled;
        scaled.reserve(polygons.size());
        for (const QPolygon &poly : polygons) {
            QPolygon q;
            q.reserve(poly.size());
            for (const QPoint &p : poly)
                q.append(QPoint(truncInt(p.x() * fx), truncInt(p.y() * fy)));
            scaled.push_back(std::move(q));
        }
        op.setPolygons(std::move(scaled));
    } else {
        // The op takes ownership of its polygons, so the caller's vector is copied. The bounds
        // below are read from the op and thus include any scaling.
        op.setPolygons(std::vector<QPolygon>(polygons));
    }
    QRect bounds;
    for (const QPolygon &poly : op.polygons)
        if (!poly.isEmpty())
            bounds = bounds.isNull() ? poly.boundingRect().normalized() : bounds.united(poly.boundingRect().normalized());
    AxisParallelRect box = bounds.isNull() ? AxisParallelRect() : fromQRect(bounds);
    // The points are in zoomed target pixels here, while the box has to be in image pixels. The
    // low edges round down and, through the double negation, the high edges round up: at zoom 4, 5
    // to 18 becomes 1 to 5.
    if (!box.isEmpty() && dp.targetCoordinates && dp.zoom > 1) {
        const int z = dp.zoom;
        box = AxisParallelRect(int(floorDiv(box.xmin, z)), int(floorDiv(box.ymin, z)),
                               int(-floorDiv(-int64_t(box.xmax), z)), int(-floorDiv(-int64_t(box.ymax), z)));
    }
    op.shapeRect = box;
    // An empty set still goes through drawOp, which paints nothing but may send the refresh of a
    // finishing mode.
    if (box.isEmpty()) {
        op.drawArea = op.ref = AxisParallelRect();
    } else {
        op.drawArea = expandRect(dp, box, true);
        op.ref = emulated ? convertBack(op.drawArea, fx, fy) : op.drawArea;
    }
    drawOp(dp, op, refresh, useFg, mode);
}

void DrawOpSet::drawPolyline(DrawingParameters &dp, const QPolygon &polygon, bool refresh, bool useFg,
                             FinishedMode mode, int renderMode)
{
    drawPolygonSet(dp, std::vector<QPolygon>{polygon}, refresh, useFg, mode, renderMode);
}

// Draws the first n points: an n beyond the end gives the whole polygon, and a negative one counts
// as 0 and gives an empty polygon.
void DrawOpSet::drawPolylinePrefix(DrawingParameters &dp, const QPolygon &polygon, int n, bool refresh, bool useFg,
                                   FinishedMode mode, int renderMode)
{
    if (n >= polygon.size())
        drawPolyline(dp, polygon, refresh, useFg, mode, renderMode);
    else
        drawPolyline(dp, polygon.mid(0, std::max(n, 0)), refresh, useFg, mode, renderMode);
}

// Closing is a state of the shared polygonOp, so it must be taken back afterwards or the next open
// polyline would be closed as well.
void DrawOpSet::drawClosedPolygonPrefix(DrawingParameters &dp, const QPolygon &polygon, int n, bool refresh,
                                        bool useFg, FinishedMode mode, int renderMode)
{
    polygonOp->setClosed(true);
    drawPolylinePrefix(dp, polygon, n, refresh, useFg, mode, renderMode);
    polygonOp->setClosed(false);
}

// Draws nothing on an Emulated layer. On the others the op carries the aspect scale, so the points
// are passed on unscaled.
void DrawOpSet::drawPolygonFSet(DrawingParameters &dp, const std::vector<QPolygonF> &polygons, bool refresh,
                                bool useFg, FinishedMode mode, int renderMode)
{
    Layer *layer = currentLayer();
    if (!layer || isEmulated(layer))
        return;
    SetOfPolygonsOp<QPolygonF> &op = *polygonFOp;
    op.setPixelCentres(false);
    op.setRenderMode(renderMode);
    op.setScale(doc->aspectX, doc->aspectY);
    dp.scalePenFor(&op);
    op.setPolygons(std::vector<QPolygonF>(polygons));
    QRectF bounds;
    // A one-point polygon has a box of zero size, which QRectF reports as null, so a flag of its
    // own tells whether a polygon with points was seen.
    bool any = false;
    for (const QPolygonF &poly : op.polygons) {
        if (poly.isEmpty())
            continue;
        const QRectF b = poly.boundingRect().normalized();
        bounds = any ? bounds.united(b) : b;
        any = true;
    }
    AxisParallelRect box;
    if (any) {
        box = AxisParallelRect(floorInt(bounds.x()), floorInt(bounds.y()), ceilInt(bounds.x() + bounds.width()),
                               ceilInt(bounds.y() + bounds.height()));
        if (dp.targetCoordinates && dp.zoom > 1) {
            const int z = dp.zoom;
            box = AxisParallelRect(int(floorDiv(box.xmin, z)), int(floorDiv(box.ymin, z)),
                                   int(-floorDiv(-int64_t(box.xmax), z)), int(-floorDiv(-int64_t(box.ymax), z)));
        }
    }
    op.shapeRect = box;
    op.drawArea = op.ref = any ? expandRect(dp, box, true) : AxisParallelRect();
    drawOp(dp, op, refresh, useFg, mode);
}

void DrawOpSet::drawPolygonF(DrawingParameters &dp, const QPolygonF &polygon, bool refresh, bool useFg,
                             FinishedMode mode, int renderMode)
{
    drawPolygonFSet(dp, std::vector<QPolygonF>{polygon}, refresh, useFg, mode, renderMode);
}

void DrawOpSet::drawPolygonFPrefix(DrawingParameters &dp, const QPolygonF &polygon, int n, bool refresh,
                                   bool useFg, FinishedMode mode, int renderMode)
{
    if (n >= polygon.size())
        drawPolygonF(dp, polygon, refresh, useFg, mode, renderMode);
    else
        drawPolygonF(dp, polygon.mid(0, std::max(n, 0)), refresh, useFg, mode, renderMode);
}

// Draws through a mask the size of r instead of a pen outline, so the three boxes are equal and no
// pen margin is added.
void DrawOpSet::clearArea(DrawingParameters &dp, QRect r, const QImage &mask, bool refresh, bool useFg,
                          FinishedMode mode)
{
    FillOp &op = *fillOp;
    op.fillRect = r;
    op.fillImage = &mask;
    // Mirrored forms kept from an earlier mask must not be used with this one.
    op.resetMirroredImages();
    op.shapeRect = op.drawArea = op.ref = fromQRect(r);
    drawOp(dp, op, refresh, useFg, mode);
    op.fillImage = nullptr; // the mask belongs to the caller
}

// Paints straight through the given painter and asks for no refresh. On a tiled layer the line is
// drawn part by part, for the visible tiles of the block at the layer's own position, with the
// mirror flags set anew for each tile.
void DrawOpSet::drawScreenLine(QPainter *painter, int x1, int y1, int x2, int y2, double zoomX, double zoomY)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    ScreenLineOp &op = *screenLineOp;
    op.setLine(x1, y1, x2, y2);
    op.screenZoomX = zoomX;
    op.screenZoomY = zoomY;
    op.visibleRect = engine->visibleRectInImageCoords();
    op.ref = fromQRect(op.visibleRect);
    DrawingParameters dp;
    dp.initFromPainter(painter);
    const QRect imageRect(0, 0, layer->imageWidth(), layer->imageHeight());
    const QRect &pos = layer->pos;
    if (!layer->useTiles) {
        op.mirrorHor = op.mirrorVert = false;
        // A plain layer is passed as one tile whose second copy is an empty rectangle.
        op.drawTilePart(dp, imageRect, pos, QRect(QPoint(0, 0), QPoint(-1, -1)), false);
        return;
    }
    for (const Tile &t : layer->tileList) {
        if (!t.visible)
            continue;
        op.mirrorHor = t.mirrorHor;
        op.mirrorVert = t.mirrorVert;
        op.drawTilePart(dp, imageRect, t.posMain.translated(pos.topLeft()), t.posSecond.translated(pos.topLeft()),
                        t.secondHor);
    }
}

// ---- Forwarders ----

void DrawOpSet::refreshRBand(QRect r, bool useFg, FinishedMode mode)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    QRect area = r;
    // ref stays in image coordinates while area is the matching canvas box: with fx = 2, a left of
    // 5 and a width of 3 give columns 10 to 15.
    if (isEmulated(layer) && !r.isEmpty()) {
        const double fx = layer->aspectFactorX, fy = layer->aspectFactorY;
        const int x = truncInt(r.left() * fx), y = truncInt(r.top() * fy);
        area = QRect(QPoint(x, y), QPoint(x + truncInt(r.width() * fx) - 1, y + truncInt(r.height() * fy) - 1));
    }
    engine->refreshRBand(r, area, useFg, mode, nullptr);
}

void DrawOpSet::refreshRBand(QRect ref, QRect drawArea, bool useFg, FinishedMode mode)
{
    if (!currentLayer())
        return;
    engine->refreshRBand(ref, drawArea, useFg, mode, nullptr);
}

void DrawOpSet::refreshRBand_GivenByRegionInLayerImage(Layer *layer, QRegion region, bool useFg, FinishedMode mode)
{
    engine->refreshRBand_GivenByRegionInLayerImage(layer, region, useFg, mode);
}

void DrawOpSet::finalizeRegion(Layer *layer, QRegion region, FinishedMode mode)
{
    engine->finalizeRBand_GivenByRegionInLayerImage(layer, region, mode);
}

void DrawOpSet::cancelPendingRBand()
{
    engine->cancelPendingRBand();
}

QRegion DrawOpSet::rubberBandShownArea() const
{
    return engine->rubberBandShownArea();
}

void DrawOpSet::refreshLayerImageArea(const QRegion &area)
{
    engine->refreshLayerImageArea(area);
}

// The op itself works out what its cancelling has to refresh, in the form that drawOp gets from
// op.refresh.
void DrawOpSet::cancelEllipseArc()
{
    engine->refreshAsRequested(ellipArcOp->cancel());
}

// Does not ask for an immediate draw, so a piece that is not final may be held back and merged
// with the next ones; commitPendingDirectDraws gets it drawn.
void DrawOpSet::refreshDirectDraw(QRect ref, bool useFg, bool doDraw, bool finalDraw, bool globalRectUpdate,
                                  bool undo, bool refreshOldInWholeBBoxBeyondDrawing)
{
    engine->refreshDirectDraw(ref, useFg, doDraw, finalDraw, globalRectUpdate, false, undo,
                              refreshOldInWholeBBoxBeyondDrawing, nullptr, std::make_shared<DirectDrawConfig>());
}

void DrawOpSet::refreshDirectDrawArea(int x, int y, int w, int h, bool useFg, bool doDraw, bool finalDraw,
                                      bool globalRectUpdate, bool undo, bool refreshOldInWholeBBoxBeyondDrawing)
{
    refreshDirectDraw(QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1)), useFg, doDraw, finalDraw, globalRectUpdate,
                      undo, refreshOldInWholeBBoxBeyondDrawing);
}

void DrawOpSet::commitPendingDirectDraws()
{
    engine->commitPendingDirectDraws();
}

void DrawOpSet::refreshImageDraw(QRect r, bool finalDraw)
{
    engine->refreshImageDraw(r.x(), r.y(), r.width(), r.height(), finalDraw);
}

void DrawOpSet::refreshImageDraw(int x, int y, int w, int h, bool finalDraw)
{
    engine->refreshImageDraw(x, y, w, h, finalDraw);
}

void DrawOpSet::screenRefreshRects(QRect oldRec, QRect newRec, int border)
{
    engine->screenRefresh(oldRec, newRec, border);
}

void DrawOpSet::screenRefreshRect(int x, int y, int w, int h, int border)
{
    engine->screenRefresh(x, y, w, h, border);
}

// Clears the box between two points, widened by b and by one more pixel on the right and bottom,
// which makes up for the column and row that boxOfPoints drops: x from 10 to 20 with b = 2 clears
// 8 to 22.
void DrawOpSet::clearRect(int b, int x1, int y1, int x2, int y2, bool refreshScreen)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    // Canvas coordinates are scaled only in Emulated mode.
    const bool emulated = isEmulated(layer);
    const double fx = emulated ? layer->aspectFactorX : 1.0, fy = emulated ? layer->aspectFactorY : 1.0;
    const AxisParallelRect r = boxOfPoints(truncInt(x1 * fx), truncInt(y1 * fy), truncInt(x2 * fx), truncInt(y2 * fy));
    const QRect drawArea(QPoint(r.xmin - b, r.ymin - b), QPoint(r.xmax + b + 1, r.ymax + b + 1));
    QRect imgArea = drawArea;
    if (emulated) {
        // Position and size of the canvas box are divided separately: for the 15 columns 8 to 22
        // and fx = 2, this gives a start of 4 and a width of 7, so 4 to 10.
        const int x = truncInt((double(r.xmin) - b) / fx), y = truncInt((double(r.ymin) - b) / fy);
        imgArea = QRect(QPoint(x, y), QPoint(x + truncInt((2.0 * b + r.xmax - r.xmin + 2) / fx) - 1,
                                             y + truncInt((2.0 * b + r.ymax - r.ymin + 2) / fy) - 1));
    }
    engine->clearRectSlot(imgArea, drawArea, refreshScreen);
}

void DrawOpSet::clearQRect(int border, QRect r, bool refreshScreen)
{
    // The point box drops the last column and row: pass one past them.
    clearRect(border, r.left(), r.top(), r.right() + 1, r.bottom() + 1, refreshScreen);
}

void DrawOpSet::resetGlobalMaxRefs()
{
    engine->resetGlobalMaxRefs();
}

void DrawOpSet::refreshOldData(int x, int y, int w, int h, Layer *layer)
{
    engine->refreshOldDataInRectInLayerImageCoords(x, y, w, h, layer);
}

void DrawOpSet::refreshOldData(QRect r, Layer *layer)
{
    engine->refreshOldDataInRectOfRegion(r, layer);
}

void DrawOpSet::refreshOldData(QRegion region, Layer *layer)
{
    engine->refreshOldDataInRegionInLayerImageCoords(region, layer);
}

void DrawOpSet::setEngineModeFlag(bool on)
{
    engine->engineModeFlag = on;
}

bool DrawOpSet::engineModeFlag() const
{
    return engine->engineModeFlag;
}

void DrawOpSet::adaptBrushColours(KanvoxBrushList *brushes, Layer *layer)
{
    recordAndAdaptBrushColours(doc, brushes, layer);
}

// ---- Point mapping ----

QPoint DrawOpSet::wrapMainLayerPoint(const Layer *layer, int x, int y)
{
    // Brings a point of another repeat back to the layer's own block, still in main-layer
    // coordinates. Without tiles there is nothing to wrap, and the point is returned as it is.
    if (!layer || !layer->useTiles)
        return QPoint(x, y);
    return mapMainLayerPointToTile(layer, x, y) + layer->pos.topLeft();
}

// The point is relative to the layer, so the layer's origin is added before the mapping, which
// expects main-layer coordinates. On a plain layer the two systems agree and the point is returned
// unchanged.
QPoint DrawOpSet::layerPointToLayerImagePoint(const Layer *layer, int x, int y)
{
    if (!layer || !layer->useTiles)
        return QPoint(x, y);
    return mapMainLayerPointToTile(layer, x + layer->pos.left(), y + layer->pos.top());
}

QPoint DrawOpSet::layerPointToLayerImageQPoint(const Layer *layer, QPoint p)
{
    return layerPointToLayerImagePoint(layer, p.x(), p.y());
}

// Like the two methods below, it needs no check of its own: without a current layer, the mapping
// returns the point unchanged.
QPoint DrawOpSet::currentLayerMapMainLayerPointToTile(int x, int y) const
{
    return mapMainLayerPointToTile(currentLayer(), x, y);
}

QPoint DrawOpSet::currentLayerWrapMainLayerPoint(int x, int y) const
{
    return wrapMainLayerPoint(currentLayer(), x, y);
}

QPoint DrawOpSet::currentLayerPointToLayerImagePoint(int x, int y) const
{
    return layerPointToLayerImagePoint(currentLayer(), x, y);
}
