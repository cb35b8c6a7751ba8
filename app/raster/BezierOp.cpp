// Bezier chains: straight or cubic segments walked pixel by pixel.
#include "raster/BezierWalk.h"
#include "raster/DrawOp.h"
#include "raster/KanvoxSpansImage.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/Pen.h"
#include "raster/ScanlineRuns.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>

namespace {

thread_local int64_t segmentsWalkedHere = 0;
thread_local int64_t keptRowsCopiedHere = 0;

int clampInt(int64_t v)
{
    constexpr int64_t lim = int64_t(1) << 30;
    return int(std::max(-lim, std::min(lim, v)));
}

QPoint toQPoint(const bezier::Point64 &p)
{
    return QPoint(clampInt(p.x), clampInt(p.y));
}

} // namespace

// Walked segments by their shape: the control points less the first one.
// A walk that met no point halfway between two pixels gives the pixels of
// any copy of its segment moved by whole pixels or mirrored, moved and
// mirrored alike, so one walk serves every tile placement of a segment.
struct BezierOp::WalkedSegments {
    static constexpr size_t kMaxPixels = size_t(1) << 21;

    struct Shape {
        int order = 0;
        bezier::Point64 d[3];
        bool operator==(const Shape &o) const
        {
            return order == o.order && std::equal(d, d + order, o.d);
        }
    };
    struct ShapeHash {
        size_t operator()(const Shape &s) const
        {
            uint64_t h = uint64_t(s.order);
            for (int i = 0; i < s.order; ++i)
                h = (h ^ uint64_t(s.d[i].x) * 0x9E3779B97F4A7C15ull) * 31 + uint64_t(s.d[i].y);
            return size_t(h ^ (h >> 29));
        }
    };
    static constexpr size_t kPiece = 256;
    struct Box {
        int64_t xmin, ymin, xmax, ymax;
    };
    struct Walk {
        std::vector<bezier::Point64> pixels; // less the first control point
        std::vector<Box> pieces;             // the box of each kPiece pixels
        bool used = true;
    };
    std::unordered_map<Shape, Walk, ShapeHash> walks;
    size_t pixels = 0;

    static Shape shapeOf(const bezier::Point64 *points, int order, int64_t sx, int64_t sy)
    {
        Shape s;
        s.order = order;
        for (int i = 0; i < order; ++i)
            s.d[i] = {sx * (points[i + 1].x - points[0].x), sy * (points[i + 1].y - points[0].y)};
        return s;
    }

    // The walk of a segment of this shape, mirrored by sx and sy.
    Walk *find(const bezier::Point64 *points, int order, int64_t &sx, int64_t &sy)
    {
        for (int m = 0; m < 4; ++m) {
            sx = m & 1 ? -1 : 1;
            sy = m & 2 ? -1 : 1;
            const auto it = walks.find(shapeOf(points, order, sx, sy));
            if (it != walks.end()) {
                it->second.used = true;
                return &it->second;
            }
        }
        return nullptr;
    }

    // Drops the walks the last draw did not take.
    void dropUnused()
    {
        for (auto it = walks.begin(); it != walks.end();) {
            if (it->second.used) {
                it->second.used = false;
                ++it;
            } else {
                pixels -= it->second.pixels.size();
                it = walks.erase(it);
            }
        }
    }
};

namespace {

void walkSegment(DrawingParameters &dp, const bezier::Point64 *points, int order, const PenSet &pens,
                 BezierOp::WalkedSegments *known)
{
    const bool gaps = dp.needsGapFillers();
    QPoint last = toQPoint(points[0]);
    PenRunStamper stamps(pens.hollowPen, dp);
    auto pixel = [&](const bezier::Point64 &p) {
        const QPoint q = toQPoint(p);
        stamps.add(q.x(), q.y());
        if (gaps)
            pens.fillDiagonalGap(dp, last, q);
        last = q;
    };
    const bezier::Point64 o = points[0];
    int64_t sx = 1, sy = 1;
    using Walked = BezierOp::WalkedSegments;
    if (known) {
        if (const Walked::Walk *w = known->find(points, order, sx, sy)) {
            if (gaps) {
                // The gap fillers join the pixels in their order: all of them.
                for (const bezier::Point64 &p : w->pixels)
                    pixel({o.x + sx * p.x, o.y + sy * p.y});
                return;
            }
            // Stamps are the same in any order and a pixel whose pen cannot
            // reach the target stamps nothing: only the others, found by the
            // pieces' boxes, in the walk's frame.
            const AxisParallelRect &pb = pens.hollowPen.bbox;
            const int64_t mx = pb.isEmpty() ? 0 : std::max(std::abs(pb.xmin), std::abs(pb.xmax)) + 1;
            const int64_t my = pb.isEmpty() ? 0 : std::max(std::abs(pb.ymin), std::abs(pb.ymax)) + 1;
            auto range = [](int64_t lo, int64_t hi, int64_t s, int64_t at, int64_t &a, int64_t &b) {
                a = s > 0 ? lo - at : at - hi;
                b = s > 0 ? hi - at : at - lo;
            };
            int64_t x0, x1, y0, y1;
            range(-mx, int64_t(dp.width) - 1 + mx, sx, o.x, x0, x1);
            range(-my, int64_t(dp.height) - 1 + my, sy, o.y, y0, y1);
            const std::vector<bezier::Point64> &px = w->pixels;
            for (size_t k = 0; k < w->pieces.size(); ++k) {
                const Walked::Box &b = w->pieces[k];
                if (b.xmax < x0 || b.xmin > x1 || b.ymax < y0 || b.ymin > y1)
                    continue;
                const size_t end = std::min((k + 1) * Walked::kPiece, px.size());
                for (size_t i = k * Walked::kPiece; i < end; ++i) {
                    const bezier::Point64 &p = px[i];
                    if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1)
                        pixel({o.x + sx * p.x, o.y + sy * p.y});
                }
            }
            return;
        }
    }
    ++segmentsWalkedHere;
    const bezier::SegmentWalker walker(points, order);
    if (!known) {
        walker.walk(pixel);
        return;
    }
    std::vector<bezier::Point64> list;
    bool keep = true;
    const bool shiftable = walker.walk([&](const bezier::Point64 &p) {
        pixel(p);
        if (keep && known->pixels + list.size() < Walked::kMaxPixels)
            list.push_back({p.x - o.x, p.y - o.y});
        else
            keep = false;
    });
    if (shiftable && keep) {
        known->pixels += list.size();
        Walked::Walk &w = known->walks[Walked::shapeOf(points, order, 1, 1)];
        known->pixels -= w.pixels.size();
        w.pixels = std::move(list);
        w.pieces.clear();
        for (size_t i = 0; i < w.pixels.size(); i += Walked::kPiece) {
            Walked::Box b{w.pixels[i].x, w.pixels[i].y, w.pixels[i].x, w.pixels[i].y};
            for (size_t j = i + 1; j < std::min(i + Walked::kPiece, w.pixels.size()); ++j) {
                b.xmin = std::min(b.xmin, w.pixels[j].x);
                b.xmax = std::max(b.xmax, w.pixels[j].x);
                b.ymin = std::min(b.ymin, w.pixels[j].y);
                b.ymax = std::max(b.ymax, w.pixels[j].y);
            }
            w.pieces.push_back(b);
        }
        w.used = true;
    }
}

// Whether the segment starting at point i has the same four points in a and b.
bool samePoints(const std::vector<bezier::Point64> &a, const std::vector<bezier::Point64> &b, size_t i)
{
    return i + 3 < a.size() && i + 3 < b.size() &&
           std::equal(a.begin() + long(i), a.begin() + long(i) + 4, b.begin() + long(i));
}

// from's runs joined into the same rows of into; false when it has none,
// else box is the box of its runs.
bool joinRows(KanvoxSpansImage &into, const KanvoxSpansImage &from, AxisParallelRect &box)
{
    if (!from.localBoundingBox(box))
        return false;
    std::vector<KanvoxSpansImage::Scanline::Run> runs;
    for (int y = box.ymin; y <= box.ymax; ++y) {
        runs.clear();
        scanline_runs::forEachRun(from.row(y), [&](int32_t a, int32_t b) { runs.emplace_back(a, b); });
        if (!runs.empty())
            into.row(y).insertSorted(y, runs.data(), runs.size());
    }
    return true;
}

// a grown by b; a is taken as none while anyA is false.
AxisParallelRect united(bool anyA, const AxisParallelRect &a, const AxisParallelRect &b)
{
    return anyA ? AxisParallelRect(std::min(a.xmin, b.xmin), std::min(a.ymin, b.ymin), std::max(a.xmax, b.xmax),
                                   std::max(a.ymax, b.ymax))
                : b;
}

} // namespace

// Each segment is walked from its own first control point with a stamper
// of its own, so the coverage of a chain is the union of its segments'
// coverages (the first one's with the filled pen at its start) in any
// order. A move changes one segment or two (the anchor being placed, a
// dragged handle, anchor or piece of curve): the union of the others is
// kept from the draw before and only the changed ones are walked into a
// copy of it. A click that places an anchor adds a segment after the
// others: the kept union still serves, and the segments set aside before
// that this draw leaves alone are walked into it.
struct BezierOp::KeptChain {
    std::shared_ptr<const PenSet> pens;
    int width = 0, height = 0, imageWidth = 0, imageHeight = 0, maxX = 0, zoom = 0;
    TileTransform transform, imageTransform;
    bool targetCoordinates = false, gaps = false;
    std::vector<int> starts;
    // The points the kept coverage was drawn with, and segments
    // [asideFirst, asideEnd) (by their place in starts) left out of it.
    std::vector<bezier::Point64> keptPoints;
    size_t asideFirst = 0, asideEnd = 0;
    KanvoxSpansImage coverage;
    int firstRow = 0, endRow = 0;
    // The box of the kept coverage's runs (none while firstRow == endRow).
    AxisParallelRect box;
    // The points of the last draw: what the next one changes.
    std::vector<bezier::Point64> lastPoints;

    // The coverage of the segments set aside, as the last draw walked them
    // (asideKnown), joined into the target's rows.
    KanvoxSpansImage aside;
    bool asideKnown = false;

    // The target of the last draw as that draw left it: the kept coverage
    // of rows [firstRow, endRow) with the set-aside coverage joined in.
    const KanvoxSpansImage *drawnInto = nullptr;
    KanvoxSpansImage::ChangeStamp drawnStamp;

    bool holdsLastDraw(const KanvoxSpansImage *t) const
    {
        return t && t == drawnInto && t->changeStamp() == drawnStamp;
    }

    void keep(const KanvoxSpansImage &c)
    {
        coverage = c;
        keptRowsCopiedHere += int64_t(c.rowsAllocated());
        findRows();
    }

    // The rows [firstRow, endRow) the kept coverage holds runs on.
    void findRows()
    {
        firstRow = endRow = 0;
        if (coverage.localBoundingBox(box)) {
            firstRow = box.ymin;
            endRow = box.ymax + 1;
        }
    }

    bool sameTarget(const DrawingParameters &dp, const std::shared_ptr<const PenSet> &p,
                    const std::vector<int> &s) const
    {
        const KanvoxSpansImage &t = *dp.currentSpansImage;
        return pens == p && width == dp.width && height == dp.height && imageWidth == t.width() &&
               imageHeight == t.height() && maxX == t.maxX() && zoom == dp.zoom &&
               transform.origCoordOffset == dp.tileTransform.origCoordOffset &&
               transform.flags == dp.tileTransform.flags &&
               imageTransform.origCoordOffset == t.tileTransform().origCoordOffset &&
               imageTransform.flags == t.tileTransform().flags && targetCoordinates == dp.targetCoordinates &&
               gaps == dp.needsGapFillers() && starts.size() <= s.size() &&
               std::equal(starts.begin(), starts.end(), s.begin());
    }
};

BezierOp::BezierOp() = default;
BezierOp::~BezierOp() = default;

int64_t BezierOp::segmentsWalked()
{
    return segmentsWalkedHere;
}

int64_t BezierOp::keptRowsCopied()
{
    return keptRowsCopiedHere;
}

bool BezierOp::validStarts(size_t points) const
{
    if (!segmentStarts || segmentStarts->empty())
        return false;
    for (int i : *segmentStarts)
        if (i < 0 || size_t(i) + 3 >= points)
            return false;
    return true;
}

bool BezierOp::drawsOver(const DrawingParameters &dp) const
{
    const KanvoxSpansImage *target = dp.currentSpansImage;
    return kept && controlPolygon && controlPolygon->size() > 2 && validStarts(controlPolygon->size()) && target &&
           dp.spansImageSet && dp.spansImageSet->imageCount() == 1 && !dp.bits && kept->holdsLastDraw(target) &&
           kept->sameTarget(dp, PenSet::forParams(dp), *segmentStarts);
}

bool BezierOp::drawFromKept(DrawingParameters &dp, const std::vector<bezier::Point64> &pts,
                            const std::shared_ptr<const PenSet> &pens)
{
    // Spans alone, into one image that is empty or holds the last draw as
    // it left it: nothing else the walk writes.
    KanvoxSpansImage *target = dp.currentSpansImage;
    if (!target || !dp.spansImageSet || dp.spansImageSet->imageCount() != 1 || dp.bits || !validStarts(pts.size()))
        return false;
    const std::vector<int> &starts = *segmentStarts;
    KeptChain *k = kept.get();
    const bool same = k && k->sameTarget(dp, pens, starts);
    const bool over = same && k->holdsLastDraw(target);
    if (!over && !target->isEmpty())
        return false;
    const size_t m = starts.size();
    auto walkInto = [&](DrawingParameters &into, size_t j) {
        const size_t i = size_t(starts[j]);
        if (j == 0)
            pens->filledPen.stampAt(into, clampInt(pts[i].x), clampInt(pts[i].y));
        walkCubic(into, &pts[i], *pens);
    };
    auto walkOne = [&](size_t j) { walkInto(dp, j); };
    change.known = false;
    const KanvoxSpansImage::ChangeStamp from = target->changeStamp();
    bool rowsKnown = over;
    int changedFirst = 0, changedEnd = 0;
    auto rowsChanged = [&](int a, int b) {
        changedFirst = changedFirst < changedEnd ? std::min(changedFirst, a) : a;
        changedEnd = std::max(changedEnd, b);
    };
    bool asideAny = false;
    AxisParallelRect asideBox;
    // Segments [first, end) walked into the image of the set-aside
    // segments, emptied first, and joined into the target from there.
    auto walkAside = [&](KeptChain &c, size_t first, size_t end) {
        if (!c.asideKnown || c.aside.width() != target->width() || c.aside.height() != target->height() ||
            c.aside.maxX() != target->maxX())
            c.aside = *target;
        c.aside.clear();
        c.aside.setTileTransform(target->tileTransform());
        DrawingParameters into = dp;
        into.currentSpansImage = &c.aside;
        for (size_t j = first; j < end; ++j)
            walkInto(into, j);
        c.asideKnown = true;
        asideAny = joinRows(*target, c.aside, asideBox);
        if (asideAny)
            rowsChanged(asideBox.ymin, asideBox.ymax + 1);
    };
    auto sameSegment = [&](const std::vector<bezier::Point64> &other, size_t j) {
        return samePoints(pts, other, size_t(starts[j]));
    };

    // The segments changed since the last draw, those added after its
    // segments among them.
    const size_t had = same ? k->starts.size() : 0;
    size_t segmentsFirst = m, segmentsEnd = 0;
    for (size_t j = 0; same && j < m; ++j)
        if (j >= had || !sameSegment(k->lastPoints, j)) {
            segmentsFirst = std::min(segmentsFirst, j);
            segmentsEnd = j + 1;
        }
    const bool changed = segmentsFirst < segmentsEnd;
    // The kept coverage serves while the segments it holds are the same.
    bool keptHolds = same;
    for (size_t j = 0; keptHolds && j < had; ++j)
        if ((j < k->asideFirst || j >= k->asideEnd) && !sameSegment(k->keptPoints, j))
            keptHolds = false;
    // What to set aside: what changed, or else what was set aside before.
    // The segments it left out that this draw sets aside no more (the
    // one before an anchor just placed) are walked into it; a changed
    // segment it holds cannot be taken out of it.
    const size_t first = changed ? segmentsFirst : keptHolds ? k->asideFirst : m - 1;
    const size_t end = changed ? segmentsEnd : keptHolds ? k->asideEnd : m;
    for (size_t j = first; keptHolds && j < end; ++j)
        if (j < had && (j < k->asideFirst || j >= k->asideEnd))
            keptHolds = false;
    auto drawn = [&](KeptChain &c) {
        c.starts = starts;
        c.keptPoints = pts;
        c.asideFirst = first;
        c.asideEnd = end;
        c.lastPoints = pts;
        c.drawnInto = target;
        c.drawnStamp = target->changeStamp();
        // Drawn over, what changed: the rows given back and joined, the
        // box that of the kept coverage and the set-aside one.
        change.known = rowsKnown;
        change.from = from;
        change.to = c.drawnStamp;
        change.firstRow = changedFirst;
        change.endRow = changedEnd;
        const bool keptAny = c.firstRow < c.endRow;
        change.any = keptAny || asideAny;
        change.box = asideAny ? united(keptAny, c.box, asideBox) : c.box;
    };
    if (keptHolds) {
        // The segments the kept coverage takes in now are joined or walked
        // into it where it is, then its rows copied into the target once.
        bool walked = false;
        // All of what was set aside kept now: joined as the last draw
        // walked it, its rows added to the kept ones.
        const bool allAsideKept = k->asideKnown && k->asideFirst < k->asideEnd &&
                                  (end <= k->asideFirst || first >= k->asideEnd);
        // A target holding the last draw already holds what the kept
        // coverage joins in; it only gives back the rows the set-aside
        // segments lay on when those are set aside again.
        if (over && !allAsideKept) {
            AxisParallelRect was;
            if (k->asideKnown && k->aside.localBoundingBox(was)) {
                for (int y = was.ymin; y <= was.ymax; ++y)
                    target->row(y) = k->coverage.row(y);
                keptRowsCopiedHere += was.ymax - was.ymin + 1;
                rowsChanged(was.ymin, was.ymax + 1);
            }
        }
        AxisParallelRect joined;
        if (allAsideKept && joinRows(k->coverage, k->aside, joined)) {
            k->box = united(k->firstRow < k->endRow, k->box, joined);
            k->firstRow = k->box.ymin;
            k->endRow = k->box.ymax + 1;
        }
        DrawingParameters intoKept = dp;
        intoKept.currentSpansImage = &k->coverage;
        for (size_t j = allAsideKept ? k->asideEnd : k->asideFirst; j < m; ++j)
            if ((j < k->asideEnd || j >= had) && (j < first || j >= end)) {
                walkInto(intoKept, j);
                if (over) {
                    walkOne(j);
                    rowsKnown = false;
                }
                walked = true;
            }
        if (walked)
            k->findRows();
        if (!over) {
            for (int y = k->firstRow; y < k->endRow; ++y)
                target->row(y) = k->coverage.row(y);
            keptRowsCopiedHere += k->endRow - k->firstRow;
        }
        walkAside(*k, first, end);
        drawn(*k);
        return true;
    }
    if (over) {
        target->clear();
        rowsKnown = false;
    }

    // Set aside what changed, or else the last segment: the one the
    // pointer moves while anchors are placed.
    if (!k) {
        kept = std::make_unique<KeptChain>();
        k = kept.get();
    }
    for (size_t j = 0; j < m; ++j)
        if (j < first || j >= end)
            walkOne(j);
    k->keep(*target);
    walkAside(*k, first, end);
    k->pens = pens;
    k->width = dp.width;
    k->height = dp.height;
    k->imageWidth = target->width();
    k->imageHeight = target->height();
    k->maxX = target->maxX();
    k->zoom = dp.zoom;
    k->transform = dp.tileTransform;
    k->imageTransform = target->tileTransform();
    k->targetCoordinates = dp.targetCoordinates;
    k->gaps = dp.needsGapFillers();
    drawn(*k);
    return true;
}

void BezierOp::walkLine(DrawingParameters &dp, const bezier::Point64 &a, const bezier::Point64 &b,
                        const PenSet &pens) const
{
    const bezier::Point64 pts[2] = {a, b};
    walkSegment(dp, pts, 1, pens, placing ? walked.get() : nullptr);
}

void BezierOp::walkCubic(DrawingParameters &dp, const bezier::Point64 p[4], const PenSet &pens) const
{
    walkSegment(dp, p, 3, pens, placing ? walked.get() : nullptr);
}

void BezierOp::beginPlacements()
{
    placing = true;
    if (!walked)
        walked = std::make_unique<WalkedSegments>();
}

void BezierOp::endPlacements()
{
    placing = false;
    if (walked)
        walked->dropUnused();
}

void BezierOp::softwareDraw(const DrawingParameters &params)
{
    change.known = false;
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
    if (drawFromKept(dp, pts, penSet))
        return;
    kept.reset();
    const int first = segmentStarts->front();
    if (first >= 0 && size_t(first) < pts.size())
        pens.filledPen.stampAt(dp, clampInt(pts[size_t(first)].x), clampInt(pts[size_t(first)].y));
    // A start whose segment would need points past the polygon's end (a
    // polygon of 3k points has no fourth point for its last start) is
    // skipped, as drawFromKept refuses such starts.
    for (int i : *segmentStarts)
        if (i >= 0 && size_t(i) + 3 < pts.size())
            walkCubic(dp, &pts[size_t(i)], pens);
}
