// Ellipses and rectangles.
#include "raster/DrawOp.h"

#include "raster/EllipseRasterizer.h"
#include "raster/KanvoxSpansImage.h"
#include "raster/Pen.h"
#include "raster/ScanlineRuns.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Quarter rows the mirrored outlines have read on this thread.
thread_local uint64_t t_mirroredRowReads = 0;
// Points the pen outlines have stamped on this thread.
thread_local uint64_t t_outlineStamps = 0;
// Ellipses walked for a pen outline on this thread.
thread_local uint64_t t_outlineWalks = 0;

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

// The stamping points whose pen reaches a target of width x height: an
// outline laid into one of many tile placements lies mostly outside it,
// and a stamp that cannot reach it adds nothing.
struct StampReach {
    int64_t xlo, xhi, ylo, yhi;

    StampReach(const Pen &pen, int64_t width, int64_t height)
    {
        int64_t rx, ry;
        penReach(pen, rx, ry);
        xlo = -rx;
        xhi = width - 1 + rx;
        ylo = -ry;
        yhi = height - 1 + ry;
    }
    bool column(int64_t x) const { return x >= xlo && x <= xhi; }
    bool row(int64_t y) const { return y >= ylo && y <= yhi; }
    // Some corner of the span.
    bool anyCorner(const AxisParallelRect &s) const
    {
        return (column(s.xmin) || column(s.xmax)) && (row(s.ymin) || row(s.ymax));
    }
};

// Where the spans of an ellipse's walk from its side lie among all of
// them: after those from its top, before those that close the walk.
struct QuarterWalk {
    size_t sideBegin = SIZE_MAX, sideEnd = SIZE_MAX;
};

// The spans of a walk, moved by (dx, dy) into the target: reach is in the
// walk's own coordinates, and near says which blocks of spans may have a
// corner within it.
struct MovedSpans {
    const std::vector<AxisParallelRect> &spans;
    QuarterWalk walk;
    int64_t dx, dy;
    StampReach reach;
    const std::vector<char> &near;
    size_t blockShift;

    bool stamps(size_t i) const { return near[i >> blockShift] && reach.anyCorner(spans[i]); }
};

// The outline of an ellipse whose four quarters are mirror images of each
// other, with a pen that is its own mirror image: the top left quarter's
// stamps are swept once, into an image of their own extent (nothing of
// them clipped), and laid four times, mirrored, into the target. The same
// pixels as sweeping each quarter; false, with nothing drawn, where the
// quarters or the pen are not mirror images. A span none of whose corners
// the pen reaches from is not stamped: none of its mirror images lies in
// the target.
bool drawMirroredQuarters(DrawingParameters &dp, const Pen &pen, const MovedSpans &moved)
{
    const std::vector<AxisParallelRect> &spans = moved.spans;
    const QuarterWalk &walk = moved.walk;
    int64_t penX = 0, penY = 0;
    if (spans.empty() || !dp.currentSpansImage || dp.bits || !pen.mirrorSums(penX, penY))
        return false;
    const int64_t sx = int64_t(spans.front().xmin) + spans.front().xmax;
    const int64_t sy = int64_t(spans.front().ymin) + spans.front().ymax;
    int64_t x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
    for (const AxisParallelRect &s : spans) {
        if (int64_t(s.xmin) + s.xmax != sx || int64_t(s.ymin) + s.ymax != sy)
            return false;
        x0 = std::min<int64_t>(x0, s.xmin);
        x1 = std::max<int64_t>(x1, s.xmin);
        y0 = std::min<int64_t>(y0, s.ymin);
        y1 = std::max<int64_t>(y1, s.ymin);
    }
    const AxisParallelRect &b = pen.bbox;
    x0 += b.xmin;
    x1 += b.xmax;
    y0 += b.ymin;
    y1 += b.ymax;
    // A quarter taller than the target would hold (and sweep) rows far
    // outside it: such an ellipse has its quarters swept where they meet
    // the target.
    constexpr int64_t kMaxWidth = int64_t(1) << 28;
    if (x1 - x0 >= kMaxWidth || y1 - y0 >= int64_t(dp.currentSpansImage->height()))
        return false;
    // The quarter's own image, kept for the next draw on this thread.
    thread_local KanvoxSpansImage quarter;
    quarter.reuse(int(x1 - x0 + 1), int(y1 - y0 + 1));
    DrawingParameters local = dp;
    local.currentSpansImage = &quarter;
    local.bits = local.bitsEnd = nullptr;
    {
        // In the order of one walk along the quarter, from its top to its
        // side, so that the stamper takes it as one piece: the spans from
        // the top, those that close the walk, then those from the side
        // backwards. Any order gives the same pixels.
        PenRunStamper stamps(pen, local);
        uint64_t stamped = 0;
        auto add = [&](size_t i) {
            if (!moved.stamps(i))
                return;
            ++stamped;
            stamps.add(int(spans[i].xmin - x0), int(spans[i].ymin - y0));
        };
        const size_t n = spans.size();
        const size_t b = std::min(walk.sideBegin, n), e = std::min(std::max(walk.sideEnd, b), n);
        for (size_t i = 0; i < b; ++i)
            add(i);
        // The closing spans run from the end of the first part or towards it.
        bool backwards = false;
        if (b > 0 && e < n) {
            const AxisParallelRect &end = spans[b - 1], &p = spans[e], &q = spans[n - 1];
            auto far = [&](const AxisParallelRect &s) {
                return std::llabs(int64_t(s.xmin) - end.xmin) + std::llabs(int64_t(s.ymin) - end.ymin);
            };
            backwards = far(q) < far(p);
        }
        for (size_t k = e; k < n; ++k)
            add(backwards ? n - 1 - (k - e) : k);
        for (size_t i = e; i-- > b;)
            add(i);
        t_outlineStamps += stamped;
    }
    // Each target row from the quarter's rows it mirrors: its runs and
    // theirs mirrored across, sorted and joined in once. Rows v and my - v
    // mirror the same two quarter rows, so each pair is made once and laid
    // into both.
    // The quarter was swept where the walk lies; its place in the target.
    x0 += moved.dx;
    x1 += moved.dx;
    y0 += moved.dy;
    y1 += moved.dy;
    KanvoxSpansImage &img = *dp.currentSpansImage;
    // Column u's mirror is mx - u, row v's my - v.
    const int64_t mx = sx + 2 * moved.dx + penX, my = sy + 2 * moved.dy + penY;
    const int64_t first = std::max<int64_t>({0, std::min(y0, my - y1)});
    const int64_t last = std::min<int64_t>(int64_t(img.height()) - 1, std::max(y1, my - y0));
    const int64_t maxX = img.maxX();
    thread_local std::vector<Scanline::Run> keptRuns;
    thread_local std::vector<std::pair<int64_t, int64_t>> keptMirrored;
    // Bound once: each use of a thread's own vector would look it up again.
    std::vector<Scanline::Run> &runs = keptRuns;
    std::vector<std::pair<int64_t, int64_t>> &mirrored = keptMirrored;
    const KanvoxSpansImage &quarterRows = quarter;
    uint64_t reads = 0, filled = 0;
    // Quarter row q, when it holds runs.
    auto quarterRow = [&](int64_t q) -> const Scanline * {
        if (q < 0 || q >= quarter.height() || size_t(q) >= quarter.rowsAllocated())
            return nullptr;
        ++reads;
        const Scanline &r = quarterRows.row(int(q)).runsRow();
        return r.state == Scanline::Empty ? nullptr : &r;
    };
    // A target run from column l to l + length, clipped to the target.
    auto clipped = [maxX](Scanline::Run *out, size_t &n, int64_t l, int64_t length) {
        const int64_t lo = std::max<int64_t>(l, 0), hi = std::min(l + length, maxX);
        if (lo <= hi)
            out[n++] = Scanline::Run(int32_t(lo), int32_t(hi));
    };
    // A row of few runs: its runs, and their mirror images from the right
    // to the left, so that both come in the order of their columns.
    auto takeFew = [&](const Scanline &r, Scanline::Run *out, size_t &n) {
        const int count = r.fewCount;
        for (int i = 0; i < count; ++i)
            clipped(out, n, x0 + r.fewSpans[i].minx, int64_t(r.fewSpans[i].maxx) - r.fewSpans[i].minx);
        for (int i = count; i-- > 0;)
            clipped(out, n, mx - x0 - r.fewSpans[i].maxx, int64_t(r.fewSpans[i].maxx) - r.fewSpans[i].minx);
    };
    // Any row, into the kept vector.
    auto add = [&](int64_t l, int64_t length) {
        const int64_t lo = std::max<int64_t>(l, 0), hi = std::min(l + length, maxX);
        if (lo <= hi)
            runs.emplace_back(int(lo), int(hi));
    };
    auto take = [&](const Scanline *r) {
        if (!r)
            return;
        mirrored.clear();
        scanline_runs::forEachHeldRun(*r, [&](int64_t a, int64_t c) {
            add(x0 + a, c - a);
            mirrored.emplace_back(mx - x0 - c, c - a);
        });
        for (auto m = mirrored.rbegin(); m != mirrored.rend(); ++m)
            add(m->first, m->second);
    };
    // Mostly two to four runs a row: those are sorted by insertion, then
    // joined; returns how many are left.
    auto sortAndJoin = [](Scanline::Run *p, size_t n) {
        if (n > 16) {
            std::sort(p, p + n, [](const Scanline::Run &a, const Scanline::Run &b) { return a.minx < b.minx; });
        } else {
            for (size_t i = 1; i < n; ++i) {
                const Scanline::Run r = p[i];
                size_t j = i;
                for (; j > 0 && p[j - 1].minx > r.minx; --j)
                    p[j] = p[j - 1];
                p[j] = r;
            }
        }
        size_t k = 0;
        for (size_t i = 0; i < n; ++i) {
            const Scanline::Run r = p[i];
            if (k > 0 && int64_t(r.minx) <= int64_t(p[k - 1].maxx) + 1)
                p[k - 1].maxx = std::max(p[k - 1].maxx, r.maxx);
            else
                p[k++] = r;
        }
        return k;
    };
    // Sorted, joined runs into target row y: an empty row takes four or
    // fewer in place, as a join would lay them.
    auto lay = [&](int64_t y, const Scanline::Run *p, size_t n) {
        Scanline &row = img.row(int(y));
        if (row.isEmpty() && n <= 4) {
            row.assignFew(int(y), p, int(n));
            ++filled;
        } else {
            row.insertSorted(int(y), p, n);
        }
    };
    Scanline::Run few[16];
    for (int64_t v = first; v <= last; ++v) {
        const int64_t w = my - v;
        if (w < v && w >= first)
            continue; // laid with row w
        const Scanline *a = quarterRow(v - y0);
        const Scanline *b = w != v ? quarterRow(w - y0) : nullptr;
        if (!a && !b)
            continue;
        const Scanline::Run *joined;
        size_t n;
        if ((!a || a->state == Scanline::Few) && (!b || b->state == Scanline::Few)) {
            // Both rows hold their runs in place: at most sixteen runs.
            n = 0;
            if (a)
                takeFew(*a, few, n);
            if (b)
                takeFew(*b, few, n);
            n = sortAndJoin(few, n);
            joined = few;
        } else {
            runs.clear();
            take(a);
            take(b);
            n = sortAndJoin(runs.data(), runs.size());
            joined = runs.data();
        }
        if (n == 0)
            continue;
        // Laid once for both rows.
        lay(v, joined, n);
        if (w != v && w >= first && w <= last)
            lay(w, joined, n);
    }
    KanvoxSpansImage::countRowsFilledInPlace(filled);
    t_mirroredRowReads += reads;
    return true;
}

} // namespace

// An ellipse's walk for a pen outline: its spans in the order walked, each
// standing for its four corners, where the walk from the side lies among
// them, the pairs of spans that take gap pens, and the ranges of the
// corners of each block of spans.
struct EllipseOutlineWalk {
    static constexpr size_t kBlockShift = 8;
    struct Block {
        int32_t leftLo, leftHi, rightLo, rightHi, topLo, topHi, bottomLo, bottomHi;
    };
    AxisParallelRect rect;
    bool gapFlag = false;
    std::vector<AxisParallelRect> spans;
    size_t sideBegin = SIZE_MAX, sideEnd = SIZE_MAX;
    std::vector<std::pair<AxisParallelRect, AxisParallelRect>> gaps;
    std::vector<Block> blocks;

    // The walk of r is this one moved by whole pixels when r has the same
    // size and its centre's doubled coordinates the same remainders
    // (halved exactly, they start the walk's steps).
    bool serves(const AxisParallelRect &r, bool withGaps) const
    {
        return withGaps == gapFlag && int64_t(r.xmax) - r.xmin == int64_t(rect.xmax) - rect.xmin &&
               int64_t(r.ymax) - r.ymin == int64_t(rect.ymax) - rect.ymin &&
               (int64_t(r.xmin) + r.xmax) % 2 == (int64_t(rect.xmin) + rect.xmax) % 2 &&
               (int64_t(r.ymin) + r.ymax) % 2 == (int64_t(rect.ymin) + rect.ymax) % 2;
    }

    void walk(const AxisParallelRect &r, bool withGaps)
    {
        rect = r;
        gapFlag = withGaps;
        spans.clear();
        gaps.clear();
        blocks.clear();
        sideBegin = sideEnd = SIZE_MAX;
        rasterizeEllipse(
            r,
            [&](const AxisParallelRect &s, int pass) {
                // The walk from the side is pass 1, between the one from
                // the top and the spans that close the two.
                if (pass == 1 && sideBegin == SIZE_MAX)
                    sideBegin = spans.size();
                else if (pass != 1 && sideBegin != SIZE_MAX && sideEnd == SIZE_MAX)
                    sideEnd = spans.size();
                spans.push_back(s);
            },
            withGaps, [&](const AxisParallelRect &a, const AxisParallelRect &b, int) { gaps.emplace_back(a, b); });
        for (size_t i = 0; i < spans.size(); ++i) {
            const AxisParallelRect &s = spans[i];
            if ((i & ((size_t(1) << kBlockShift) - 1)) == 0) {
                blocks.push_back(Block{s.xmin, s.xmin, s.xmax, s.xmax, s.ymin, s.ymin, s.ymax, s.ymax});
                continue;
            }
            Block &b = blocks.back();
            b.leftLo = std::min(b.leftLo, s.xmin);
            b.leftHi = std::max(b.leftHi, s.xmin);
            b.rightLo = std::min(b.rightLo, s.xmax);
            b.rightHi = std::max(b.rightHi, s.xmax);
            b.topLo = std::min(b.topLo, s.ymin);
            b.topHi = std::max(b.topHi, s.ymin);
            b.bottomLo = std::min(b.bottomLo, s.ymax);
            b.bottomHi = std::max(b.bottomHi, s.ymax);
        }
        ++t_outlineWalks;
    }
};

// The walks a draw's placements share: one for each sign of the centre
// they meet (a mirror may turn it), the last four kept.
struct EllipseWalk {
    std::vector<EllipseOutlineWalk> walks;
    size_t next = 0;

    const EllipseOutlineWalk &walkFor(const AxisParallelRect &r, bool withGaps)
    {
        for (const EllipseOutlineWalk &w : walks)
            if (!w.spans.empty() && w.serves(r, withGaps))
                return w;
        constexpr size_t kKept = 4;
        const bool room = walks.size() < kKept;
        if (room)
            walks.emplace_back();
        EllipseOutlineWalk &w = room ? walks.back() : walks[next++ % kKept];
        w.walk(r, withGaps);
        return w;
    }
};

void EllipseOp::beginPlacements()
{
    m_placing = true;
}

void EllipseOp::endPlacements()
{
    m_placing = false;
    m_kept.reset();
}

uint64_t EllipseOp::outlineWalks()
{
    return t_outlineWalks;
}

uint64_t EllipseOp::mirroredRowReads()
{
    return t_mirroredRowReads;
}

uint64_t EllipseOp::outlineStamps()
{
    return t_outlineStamps;
}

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
    // The targets written: the 1-bit image of the params' size, the spans image.
    int64_t targetWidth = dp.width, targetHeight = dp.height;
    if (dp.currentSpansImage) {
        targetWidth = std::max<int64_t>({targetWidth, dp.currentSpansImage->width(),
                                         int64_t(dp.currentSpansImage->maxX()) + 1});
        targetHeight = std::max<int64_t>(targetHeight, dp.currentSpansImage->height());
    }
    const StampReach reach(pen, targetWidth, targetHeight);
    // Each corner whose stamp can reach the target, into its quarter's stamper.
    auto stampCorners = [&reach](const AxisParallelRect &s, PenRunStamper &topLeft, PenRunStamper &topRight,
                                 PenRunStamper &bottomLeft, PenRunStamper &bottomRight) {
        const bool left = reach.column(s.xmin), right = reach.column(s.xmax);
        const bool top = reach.row(s.ymin), bottom = reach.row(s.ymax);
        if (top && left)
            topLeft.add(s.xmin, s.ymin);
        if (top && right)
            topRight.add(s.xmax, s.ymin);
        if (bottom && left)
            bottomLeft.add(s.xmin, s.ymax);
        if (bottom && right)
            bottomRight.add(s.xmax, s.ymax);
        t_outlineStamps += unsigned(top && left) + unsigned(top && right) + unsigned(bottom && left) +
                           unsigned(bottom && right);
    };
    // The walk this draw's placements share, moved here, or walked anew.
    thread_local EllipseOutlineWalk ownWalk;
    const EllipseOutlineWalk *walked = &ownWalk;
    if (m_placing) {
        if (!m_kept)
            m_kept = std::make_shared<EllipseWalk>();
        walked = &m_kept->walkFor(r, gapFlag);
    } else {
        ownWalk.walk(r, gapFlag);
    }
    const EllipseOutlineWalk &w = *walked;
    const int64_t dx = int64_t(r.xmin) - w.rect.xmin, dy = int64_t(r.ymin) - w.rect.ymin;
    auto moved = [dx, dy](const AxisParallelRect &s) {
        return AxisParallelRect(int(s.xmin + dx), int(s.ymin + dy), int(s.xmax + dx), int(s.ymax + dy));
    };
    // The pen's reach in the walk's coordinates, and the blocks of spans
    // with a corner that may lie within it.
    StampReach walkReach = reach;
    walkReach.xlo -= dx;
    walkReach.xhi -= dx;
    walkReach.ylo -= dy;
    walkReach.yhi -= dy;
    auto meets = [](int64_t lo, int64_t hi, int64_t a, int64_t b) { return lo <= b && hi >= a; };
    thread_local std::vector<char> nearBlocks;
    std::vector<char> &near = nearBlocks;
    near.assign(w.blocks.size(), 0);
    for (size_t k = 0; k < w.blocks.size(); ++k) {
        const EllipseOutlineWalk::Block &b = w.blocks[k];
        const StampReach &q = walkReach;
        near[k] = (meets(b.leftLo, b.leftHi, q.xlo, q.xhi) || meets(b.rightLo, b.rightHi, q.xlo, q.xhi)) &&
                  (meets(b.topLo, b.topHi, q.ylo, q.yhi) || meets(b.bottomLo, b.bottomHi, q.ylo, q.yhi));
    }
    const size_t blockSize = size_t(1) << EllipseOutlineWalk::kBlockShift;
    if (dp.fill) {
        // Rows the blocks' spans lie on that are in the target.
        for (size_t k = 0; k < w.blocks.size(); ++k) {
            const EllipseOutlineWalk::Block &b = w.blocks[k];
            if (!meets(b.topLo, b.topHi, -dy, targetHeight - 1 - dy) &&
                !meets(b.bottomLo, b.bottomHi, -dy, targetHeight - 1 - dy))
                continue;
            const size_t end = std::min(w.spans.size(), (k + 1) * blockSize);
            for (size_t i = k * blockSize; i < end; ++i)
                dp.setEllipseSpans(moved(w.spans[i]));
        }
    }
    if (!w.gaps.empty()) {
        int64_t zx, zy, sxr, syr;
        penReach(pens.zMovePen, zx, zy);
        penReach(pens.sMovePen, sxr, syr);
        const int64_t gx = std::max(zx, sxr), gy = std::max(zy, syr);
        for (const auto &g : w.gaps) {
            const AxisParallelRect a = moved(g.first), b = moved(g.second);
            const int64_t x0 = std::min(a.xmin, b.xmin), x1 = std::max(a.xmax, b.xmax);
            const int64_t y0 = std::min(a.ymin, b.ymin), y1 = std::max(a.ymax, b.ymax);
            if (!meets(x0, x1, -gx, targetWidth - 1 + gx) || !meets(y0, y1, -gy, targetHeight - 1 + gy))
                continue;
            pens.zMovePen.stampAt(dp, std::min(a.xmin, b.xmin), std::min(a.ymin, b.ymin));
            pens.zMovePen.stampAt(dp, std::min(a.xmax, b.xmax), std::min(a.ymax, b.ymax));
            pens.sMovePen.stampAt(dp, std::max(a.xmin, b.xmin), std::min(a.ymax, b.ymax));
            pens.sMovePen.stampAt(dp, std::max(a.xmax, b.xmax), std::min(a.ymin, b.ymin));
        }
    }
    // Into spans alone, the quarters' stamps may be mirror images.
    if (!dp.bits && dp.currentSpansImage &&
        drawMirroredQuarters(dp, pen,
                             MovedSpans{w.spans, QuarterWalk{w.sideBegin, w.sideEnd}, dx, dy, walkReach, near,
                                        EllipseOutlineWalk::kBlockShift}))
        return;
    // The four corners of the spans walk the four quarters of the outline.
    PenRunStamper topLeft(pen, dp), topRight(pen, dp), bottomLeft(pen, dp), bottomRight(pen, dp);
    for (size_t k = 0; k < w.blocks.size(); ++k) {
        if (!near[k])
            continue;
        const size_t end = std::min(w.spans.size(), (k + 1) * blockSize);
        for (size_t i = k * blockSize; i < end; ++i)
            stampCorners(moved(w.spans[i]), topLeft, topRight, bottomLeft, bottomRight);
    }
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
        const bool leftIn = x0 >= -rx && x0 <= width - 1 + rx;
        const bool rightIn = x1 >= -rx && x1 <= width - 1 + rx;
        if (!dp.bits && dp.currentSpansImage) {
            // Into spans: each row laid once with what all four sides lay on it.
            int rows[2], columns[2];
            size_t rowCount = 0, columnCount = 0;
            if (topIn)
                rows[rowCount++] = int(y0);
            if (bottomIn)
                rows[rowCount++] = int(y1);
            if (leftIn)
                columns[columnCount++] = int(x0);
            if (rightIn)
                columns[columnCount++] = int(x1);
            pen.stampFrame(*dp.currentSpansImage, int(xa), int(xb), rows, rowCount, int(ya), int(yb), columns,
                           columnCount);
        } else {
            if (xa <= xb) {
                if (topIn)
                    pen.stampRow(dp, int(xa), int(xb), int(y0));
                if (bottomIn)
                    pen.stampRow(dp, int(xa), int(xb), int(y1));
            }
            if (ya <= yb) {
                if (leftIn)
                    pen.stampColumn(dp, int(x0), int(ya), int(yb));
                if (rightIn)
                    pen.stampColumn(dp, int(x1), int(ya), int(yb));
            }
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
