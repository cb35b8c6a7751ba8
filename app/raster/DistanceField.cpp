/*
 * Finds, for covered pixels of a rectangle, the nearest uncovered pixel and the squared distance
 * to it. collectRows turns the slabs of the tile images into sorted spans per layer row; compute
 * hands those spans slices of shared arrays and fills them by a column pass, a row pass and, in
 * precise mode, a corner pass. The passes must run in that order, since the row pass overwrites
 * the column distances in place and the corner pass reads finished rows. Anything outside the
 * rectangle or the request's region counts as uncovered. clipToRegion later narrows spans, keeping
 * the distances.
 */
#include "raster/DistanceField.h"

#include "raster/KanvoxRegion.h"
#include "raster/KanvoxSpansImageSet.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

using DistanceFieldTypes::PixelRecord;
using DistanceFieldTypes::CornerRecord;
using DistanceFieldTypes::CornerSample;
using DistanceFieldTypes::PrecisePixelRecord;
using DistanceFieldTypes::Span;

std::ostream &operator<<(std::ostream &os, const SecondaryCoordSpan &s)
{
    return os << "SecondaryCoordSpan{ y=" << s.source.y << ", minx = " << s.source.minx << ", maxx = " << s.source.maxx
              << ", reverseDirection = " << (s.reverseDirection ? 1 : 0) << ", xOffset = " << s.xOffset << " }";
}

std::ostream &DistanceFieldTypes::operator<<(std::ostream &os, const Span &s)
{
    os << "DistanceFieldTypes::Span{ y=" << s.slab.y << ", minx = " << s.slab.minx << ", maxx = " << s.slab.maxx;
    os << ", " << s.first;
    for (const SecondaryCoordSpan &f : s.further)
        os << ", " << f;
    return os << " }";
}

// The request owns its region. The pointer is cleared so that a second call deletes null, which
// does nothing.
void DistanceFieldRequest::release()
{
    delete region;
    region = nullptr;
}

namespace {

// ---- Row collection -----------------------------------------------------------------

// Unites the layer columns a..b, coming from piece, into the sorted row.
void insertPiece(std::vector<Span> &spans, int y, int a, int b, SecondaryCoordSpan piece)
{
    // At least one free column separates the spans of a row. rowPass relies on that gap when it
    // treats the columns on either side of a span as uncovered.
    if (spans.empty() || a > spans.back().slab.maxx + 1) {
        Span s;
        s.slab = HorizontalSlab(y, a, b);
        piece.xOffset = 0;
        s.first = piece;
        spans.push_back(std::move(s));
        return;
    }
    Span &last = spans.back();
    // A piece that starts right after the last span lengthens it; xOffset counts from the span's
    // minx, so 5..7 after a span 2..4 gets offset 3.
    if (a == last.slab.maxx + 1) {
        piece.xOffset = a - last.slab.minx;
        last.slab.maxx = b;
        last.further.push_back(piece);
        return;
    }
    // spans touching or overlapping a..b: [lo, hi)
    auto lo = std::lower_bound(spans.begin(), spans.end(), a - 1,
                               [](const Span &s, int x) { return s.slab.maxx < x; });
    // Both searches reach one column past a..b to catch touching spans. With spans 2..4 and 8..9,
    // a piece 5..7 finds both and gives one span 2..9, the second span's piece at offset 6 and the
    // new one at 3.
    auto hi = std::upper_bound(lo, spans.end(), b + 1, [](int x, const Span &s) { return x < s.slab.minx; });
    if (lo == hi) {
        Span s;
        s.slab = HorizontalSlab(y, a, b);
        piece.xOffset = 0;
        s.first = piece;
        spans.insert(lo, std::move(s));
        return;
    }
    // Columns already covered keep their earlier source. A piece that overlaps only in part is
    // added whole below, so the pieces of a merged span can overlap.
    if (hi - lo == 1 && lo->slab.minx <= a && lo->slab.maxx >= b)
        return; // nothing new
    const int newMin = std::min(a, lo->slab.minx);
    const int newMax = std::max(b, (hi - 1)->slab.maxx);
    Span merged = std::move(*lo);
    const int shift = merged.slab.minx - newMin;
    merged.first.xOffset += shift;
    for (SecondaryCoordSpan &f : merged.further)
        f.xOffset += shift;
    for (auto it = lo + 1; it != hi; ++it) {
        const int d = it->slab.minx - newMin;
        SecondaryCoordSpan f = it->first;
        f.xOffset += d;
        merged.further.push_back(f);
        for (SecondaryCoordSpan g : it->further) {
            g.xOffset += d;
            merged.further.push_back(g);
        }
    }
    piece.xOffset = a - newMin;
    merged.further.push_back(piece);
    merged.slab = HorizontalSlab(y, newMin, newMax);
    *lo = std::move(merged);
    spans.erase(lo + 1, hi);
}

// Rows of rect from every tile image of the set, in the set's order.
// Source rows outside srcMin..srcMax are not read; with a region only the
// pieces inside it are taken.
std::vector<DistanceFieldRow> collectRows(const KanvoxSpansImageSet &set, const AxisParallelRect &rect, int srcMin,
                                          int srcMax, const KanvoxFastAccessRegion *region)
{
    std::vector<DistanceFieldRow> rows;
    if (rect.isEmpty())
        return rows;
    // Empty rows are included, so rows[k] is layer row ymin + k; row() and the neighbour rows in
    // cornerPass depend on this.
    rows.resize(size_t(int64_t(rect.ymax) - rect.ymin + 1));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].y = int32_t(rect.ymin + int64_t(i));

    for (const auto &entry : set.images()) {
        const TileTransform &t = entry.first;
        const KanvoxSpansImage &img = *entry.second;
        const int64_t ox = t.origCoordOffset.x(), oy = t.origCoordOffset.y();
        const int first = std::max(0, srcMin);
        const int last = std::min({img.height() - 1, int(img.rowsAllocated()) - 1, srcMax});
        for (int i = first; i <= last; ++i) {
            const int64_t ly = t.mirrorVert() ? oy - i : oy + i;
            if (ly < rect.ymin || ly > rect.ymax)
                continue;
            const int y = int(ly);
            std::vector<Span> &spans = rows[size_t(ly - rect.ymin)].spans;
            const KanvoxFastAccessRegion::Stripe *stripe = region ? region->stripeAt(y) : nullptr;
            if (region && !stripe)
                continue;
            for (const HorizontalSlab &s : img.row(i)) {
                // Mirroring swaps the ends: with ox = 10, a source slab 2..4 lies on layer columns
                // 6..8. take maps back the same way, so if only 7..8 is kept the source becomes
                // 2..3.
                int64_t a = t.mirrorHor() ? ox - s.maxx : ox + s.minx;
                int64_t b = t.mirrorHor() ? ox - s.minx : ox + s.maxx;
                a = std::max<int64_t>(a, rect.xmin);
                b = std::min<int64_t>(b, rect.xmax);
                if (a > b)
                    continue;
                auto take = [&](int pa, int pb) {
                    SecondaryCoordSpan piece;
                    const int64_t s0 = t.mirrorHor() ? ox - pb : pa - ox;
                    const int64_t s1 = t.mirrorHor() ? ox - pa : pb - ox;
                    piece.source = HorizontalSlab(i, int32_t(s0), int32_t(s1));
                    piece.reverseDirection = t.mirrorHor();
                    insertPiece(spans, y, pa, pb, piece);
                };
                if (!stripe) {
                    take(int(a), int(b));
                    continue;
                }
                auto range = intervalsMeeting(*stripe, int(a), int(b));
                for (auto *iv = range.first; iv != range.second; ++iv)
                    take(int(std::max<int64_t>(a, iv->x1)), int(std::min<int64_t>(b, iv->x2)));
            }
        }
    }
    return rows;
}

// Fields smaller than this are computed on the calling thread alone.
constexpr size_t kPixelsPerPart = 250000;

// job(part, count) for every part, the first on the calling thread; a part
// whose thread cannot start runs here too.
template <typename F>
void runParts(int count, F &&job)
{
    // job is captured by reference, which holds because the threads are joined before the return.
    // That join is also the barrier between the passes of compute. Nothing here locks, so parts
    // must write to separate data.
    std::vector<std::thread> threads;
    std::vector<int> here{0};
    for (int i = 1; i < count; ++i) {
        try {
            threads.emplace_back([&job, i, count] { job(i, count); });
        } catch (const std::system_error &) {
            here.push_back(i);
        }
    }
    for (int i : here)
        job(i, count);
    for (std::thread &t : threads)
        t.join();
}

// a * b > c * d; Wide when the products may not fit in 64 bits.
template <bool Wide>
bool productGreater(int64_t a, int64_t b, int64_t c, int64_t d)
{
    if (!Wide)
        return a * b > c * d;
#ifdef __SIZEOF_INT128__
    return __int128(a) * b > __int128(c) * d;
#else
    return (long double)a * b > (long double)c * d;
#endif
}

} // namespace

// ---- Lower envelope of parabolas --------------------------------------------------------

// Lower envelope of the parabolas (x - (Step i + Shift))^2 + val[i]. The
// boundaries between neighbours of the envelope are kept as exact fractions.
template <int Step, int Shift>
void DistanceField::Envelope::build(const int64_t *val, int n)
{
    // the boundary products stay below 2^63 for shorter spans
    if (n < 100000)
        buildWith<Step, Shift, false>(val, n);
    else
        buildWith<Step, Shift, true>(val, n);
}

template <int Step, int Shift, bool Wide>
void DistanceField::Envelope::buildWith(const int64_t *val, int n)
{
    // The buffers are reused and not cleared. zNum[0] and zDen[0] stay unset, as the first
    // parabola has no left boundary; k == 0 is tested before they would be read.
    f.resize(size_t(n));
    v.resize(size_t(n));
    zNum.resize(size_t(n));
    zDen.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const int64_t pos = int64_t(Step) * i + Shift;
        f[size_t(i)] = val[i] + pos * pos;
    }
    int k = 0;
    v[0] = 0;
    for (int q = 1; q < n; ++q) {
        int64_t num, den;
        for (;;) {
            const int p = v[size_t(k)];
            // Parabolas p and q meet at x = num / den, since their x * x terms cancel. den is
            // positive because q > p, so two boundaries can be compared by cross-multiplying.
            num = f[size_t(q)] - f[size_t(p)];
            den = 2 * int64_t(Step) * (q - p);
            // the new parabola starts after the last boundary, or it hides
            // the last parabola
            if (k == 0 || productGreater<Wide>(num, zDen[size_t(k)], zNum[size_t(k)], den))
                break;
            // With Step 1, Shift 0 and val 0, 9, 0, f is 0, 10, 4. Parabola 1 starts at 10 / 2 =
            // 5, but parabola 2 would pass it at -6 / 2 = -3, so 1 is dropped and 2 meets 0 at 4 /
            // 4 = 1.
            --k;
        }
        ++k;
        v[size_t(k)] = q;
        zNum[size_t(k)] = num;
        zDen[size_t(k)] = den;
    }
    count = k + 1;
}

// ---- KanvoxSpansImageSet builders ----------------------------------------------------------

std::unique_ptr<SpanRowTable> KanvoxSpansImageSet::buildRowSpanTable(const AxisParallelRect &rect,
                                                                     const AxisParallelRect &clip) const
{
    auto table = std::make_unique<SpanRowTable>();
    table->bbox = rect;
    table->width = rect.isEmpty() ? 0 : rect.xmax - rect.xmin + 1;
    table->firstRow = rect.ymin;
    // The rectangle 0, 0, -1, -1 stands for no clip. Any other clip limits the source rows read
    // from the tile images, not the layer rows.
    const bool whole = clip == AxisParallelRect(0, 0, -1, -1);
    table->rows = collectRows(*this, rect, whole ? 0 : clip.ymin, whole ? m_height - 1 : clip.ymax, nullptr);
    table->rowCount = int(table->rows.size());
    return table;
}

std::unique_ptr<DistanceField> KanvoxSpansImageSet::buildDistanceField(const AxisParallelRect &rect,
                                                                       DistanceFieldRequest &request) const
{
    auto field = std::make_unique<DistanceField>(rect, request.precise);
    // The field points at the caller's request only during the build, so it can outlive the
    // request. Spans are collected first because compute sizes its arrays from them.
    field->m_request = &request;
    field->m_rows = collectRows(*this, rect, 0, std::numeric_limits<int>::max(), request.region);
    field->compute();
    field->m_request = nullptr;
    return field;
}

// ---- DistanceField -------------------------------------------------------------------------

DistanceField::DistanceField(const AxisParallelRect &rect, bool precise) : m_rect(rect), m_precise(precise) {}

DistanceField::~DistanceField() = default;

// Exact squared distances, separably: per column the nearest uncovered pixel
// above and below, then per span the lower envelope of the column parabolas
// between the uncovered pixels on either side of it.
void DistanceField::compute()
{
    size_t total = 0;
    for (const DistanceFieldRow &r : m_rows)
        for (const Span &s : r.spans)
            total += size_t(s.length());
    if (total == 0)
        return;
    // Spans hold only pointers into these blocks, which the field owns. A span of length L has L +
    // 1 corner records, one per vertical pixel edge, hence the extra spanCount entries in the
    // corner block.
    m_pixels.reset(new PixelRecord[total]);
    size_t spanCount = 0;
    for (const DistanceFieldRow &r : m_rows)
        spanCount += r.spans.size();
    if (m_precise) {
        m_precisePixels.reset(new PrecisePixelRecord[total]);
        m_corners.reset(new CornerRecord[total + spanCount]);
    }
    size_t at = 0, cornerAt = 0;
    for (DistanceFieldRow &r : m_rows)
        for (Span &s : r.spans) {
            s.pixels = m_pixels.get() + at;
            if (m_precise) {
                s.precise = m_precisePixels.get() + at;
                s.corners = m_corners.get() + cornerAt;
                cornerAt += size_t(s.length()) + 1;
            }
            at += size_t(s.length());
        }

    // A field of 600000 pixels gets at most 600000 / 250000 + 1 = 3 parts, fewer when the machine
    // offers fewer threads.
    const int parts = int(std::min<size_t>({size_t(std::max(1, QThread::idealThreadCount())), 8,
                                             total / kPixelsPerPart + 1}));

    // Columns: distance to the nearest uncovered pixel straight above and
    // below; dist2 holds it and y that pixel's row for now. Bands of
    // columns are independent.
    const int64_t w = int64_t(m_rect.xmax) - m_rect.xmin + 1;
    runParts(parts, [&](int part, int count) {
        const int c0 = int(m_rect.xmin + w * part / count);
        const int c1 = int(m_rect.xmin + w * (part + 1) / count) - 1;
        if (c1 < c0)
            return;
        const size_t bw = size_t(c1 - c0 + 1);
        // lastRow starts two rows above the rectangle so that row ymin cannot pass for the
        // continuation of a run. runEdge needs no start value, as a column's first covered pixel
        // sets it.
        std::vector<int32_t> runEdge(bw), lastRow(bw, m_rect.ymin - 2);
        auto band = [&](const DistanceFieldRow &r, auto &&pixel) {
            auto it = std::lower_bound(r.spans.begin(), r.spans.end(), c0,
                                       [](const Span &sp, int x) { return sp.slab.maxx < x; });
            for (; it != r.spans.end() && it->slab.minx <= c1; ++it) {
                const int a = std::max(it->slab.minx, c0), e = std::min(it->slab.maxx, c1);
                PixelRecord *p = it->pixels + (a - it->slab.minx);
                for (int x = a; x <= e; ++x, ++p)
                    pixel(size_t(x - c0), *p);
            }
        };
        for (const DistanceFieldRow &r : m_rows) {
            const int y = r.y;
            // runEdge holds the first row of the current covered run; dist2 is for now the plain,
            // unsquared distance to the pixel above that run.
            band(r, [&](size_t c, PixelRecord &p) {
                if (lastRow[c] != y - 1)
                    runEdge[c] = y;
                lastRow[c] = y;
                p.dist2 = uint64_t(y - runEdge[c] + 1);
            });
        }
        std::fill(lastRow.begin(), lastRow.end(), m_rect.ymax + 2);
        for (auto r = m_rows.rbegin(); r != m_rows.rend(); ++r) {
            const int y = r->y;
            band(*r, [&](size_t c, PixelRecord &p) {
                if (lastRow[c] != y + 1)
                    runEdge[c] = y;
                lastRow[c] = y;
                const uint64_t down = uint64_t(runEdge[c] - y + 1);
                // For a run on rows 3..6, row 5 is 3 away from row 2 and 2 away from row 7, so
                // dist2 becomes 2 and y becomes 7. On a tie the pixel above stays.
                if (down < p.dist2) {
                    p.dist2 = down;
                    p.y = y + int32_t(down);
                } else {
                    p.y = y - int32_t(p.dist2);
                }
            });
        }
    });

    // Rows: the uncovered pixels A - 1 and B + 1 bound every span A..B, so
    // only the columns between them can be nearest. Parts of about equal
    // pixel counts.
    std::vector<size_t> rowStart(size_t(parts) + 1, m_rows.size());
    // Bounds not reached below keep m_rows.size(), which leaves the later parts empty. For 600000
    // pixels in 3 parts, the first bound follows the row where seen reaches 200000; rows are not
    // split.
    rowStart[0] = 0;
    size_t seen = 0;
    for (size_t i = 0, next = 1; i < m_rows.size() && next < size_t(parts); ++i) {
        for (const Span &sp : m_rows[i].spans)
            seen += size_t(sp.length());
        if (seen * size_t(parts) >= total * next)
            rowStart[next++] = i + 1;
    }
    std::vector<uint64_t> most(size_t(parts), 0);
    runParts(parts, [&](int part, int) {
        RowBuffers b;
        for (size_t i = rowStart[size_t(part)]; i < rowStart[size_t(part) + 1]; ++i)
            for (const Span &sp : m_rows[i].spans)
                most[size_t(part)] = std::max(most[size_t(part)], rowPass(sp, m_rows[i].y, b));
    });
    m_maxDist2 = *std::max_element(most.begin(), most.end());

    // Corners read the final distances of the rows above and below.
    if (m_precise)
        runParts(parts, [&](int part, int) {
            // The row parts are all joined by now, which matters because a row at a part's border
            // has its neighbour in another part. The three buffers are reused from span to span.
            std::vector<Nearest> b[3];
            for (size_t i = rowStart[size_t(part)]; i < rowStart[size_t(part) + 1]; ++i)
                for (const Span &sp : m_rows[i].spans)
                    cornerPass(sp, i, b);
        });
}

void DistanceField::rowNearest(long r, int y, int first, int n, std::vector<Nearest> &out) const
{
    out.resize(size_t(n));
    for (int j = 0; j < n; ++j)
        out[size_t(j)] = Nearest{0, first + j, y};
    if (r < 0 || size_t(r) >= m_rows.size())
        return;
    const std::vector<Span> &spans = m_rows[size_t(r)].spans;
    const int last = first + n - 1;
    auto it = std::lower_bound(spans.begin(), spans.end(), first,
                               [](const Span &sp, int x) { return sp.slab.maxx < x; });
    for (; it != spans.end() && it->slab.minx <= last; ++it) {
        const int a = std::max(it->slab.minx, first), e = std::min(it->slab.maxx, last);
        const PixelRecord *p = it->pixels + (a - it->slab.minx);
        for (int x = a; x <= e; ++x, ++p)
            out[size_t(x - first)] = Nearest{p->dist2, p->x, p->y};
    }
}

// The distance from a corner to the uncovered area is the smallest distance
// of the four pixels around it (0 for an uncovered one), and the nearest
// pixel of that one is nearest to the corner too: corners lie on the grid of
// pixel edges, so the gap to a pixel's square along an axis is the smaller
// of the gaps from the two pixel columns beside the corner.
void DistanceField::cornerPass(const Span &s, size_t r, std::vector<Nearest> (&b)[3]) const
{
    const int y = s.slab.y, first = s.slab.minx - 1, n = s.length() + 2;
    rowNearest(long(r) - 1, y - 1, first, n, b[0]);
    rowNearest(long(r), y, first, n, b[1]);
    rowNearest(long(r) + 1, y + 1, first, n, b[2]);
    auto nearest = [](const Nearest &p, const Nearest &q, const Nearest &u, const Nearest &v) {
        // The comparison is strict, so on equal distances the earlier argument wins; the two
        // pixels of the span's own row are passed first.
        const Nearest *m = &p;
        for (const Nearest *c : {&q, &u, &v})
            if (c->dist2 < m->dist2)
                m = c;
        return CornerSample{m->x, m->y};
    };
    // record k: the edge between local columns k and k + 1
    for (int k = 0; k + 1 < n; ++k) {
        const size_t a = size_t(k), c = size_t(k) + 1;
        // Record 0 is the left edge of the first pixel. Local column 0 is uncovered at distance 0,
        // so above and below both name pixel minx - 1 of row y.
        CornerRecord &rec = s.corners[k];
        rec.above = nearest(b[1][a], b[1][c], b[0][a], b[0][c]);
        rec.below = nearest(b[1][a], b[1][c], b[2][a], b[2][c]);
    }
}

uint64_t DistanceField::rowPass(const Span &s, int y, RowBuffers &b) const
{
    const int len = s.length();
    const int n = len + 2; // local column j is layer column minx - 1 + j
    PixelRecord *p = s.pixels;
    // The column distances are copied out because the last loop overwrites the records in place.
    // The two padding columns at distance 0 guarantee a nearest uncovered pixel in this row.
    b.g.resize(size_t(n));
    b.nearRow.resize(size_t(n));
    b.g[0] = b.g[size_t(n - 1)] = 0;
    b.nearRow[0] = b.nearRow[size_t(n - 1)] = y;
    for (int j = 1; j <= len; ++j) {
        b.g[size_t(j)] = int64_t(p[j - 1].dist2);
        b.nearRow[size_t(j)] = p[j - 1].y;
    }
    // Pixel centres lie on whole coordinates, so the facing edge is ny + 0.5 for a pixel above and
    // ny - 0.5 for one below. An uncovered column is met level with the centre, at y.
    auto borderY = [&](int col) {
        if (b.g[size_t(col)] == 0)
            return double(y);
        const int ny = b.nearRow[size_t(col)];
        return ny < y ? ny + 0.5 : ny - 0.5;
    };

    if (m_precise) {
        // Doubled coordinates: the border of an uncovered pixel lies half a
        // pixel out. A column at vertical distance g offers (2g - 1)^2 from
        // straight above or below; beside the pixel, pairs of columns meet at
        // the pixel edge between them, position 2k + 1.
        b.h4.resize(size_t(n));
        for (int j = 0; j < n; ++j) {
            const int64_t g = b.g[size_t(j)];
            b.h4[size_t(j)] = g == 0 ? 0 : (2 * g - 1) * (2 * g - 1);
        }
        const int m = n - 1;
        b.val.resize(size_t(m));
        for (int k = 0; k < m; ++k)
            b.val[size_t(k)] = std::min(b.h4[size_t(k)], b.h4[size_t(k) + 1]);
        b.env.build<2, 1>(b.val.data(), m);
        PrecisePixelRecord *q = s.precise;
        int k = 0;
        for (int j = 1; j <= len; ++j) {
            const int e = b.env.nearest(k, 2 * j);
            const int64_t dx = 2 * j - (2 * e + 1);
            const int64_t d = dx * dx + b.val[size_t(e)];
            PrecisePixelRecord &rec = q[j - 1];
            // In a span of 3 pixels with g = 5 throughout, pixel 1 has 81 straight up or down, but
            // d = 1 at the left edge. The edge wins: dist2 is 0.25 and x is minx - 0.5. Dividing
            // by 4 undoes the doubling.
            if (b.h4[size_t(j)] <= d) {
                rec.dist2 = double(b.h4[size_t(j)]) / 4.0;
                rec.x = s.slab.minx + j - 1;
                rec.y = borderY(j);
            } else {
                rec.dist2 = double(d) / 4.0;
                rec.x = s.slab.minx - 1 + e + 0.5;
                // val[e] is the smaller value of the two columns beside the edge, so the border
                // row is taken from that same column.
                rec.y = borderY(b.h4[size_t(e)] <= b.h4[size_t(e) + 1] ? e : e + 1);
            }
        }
    }

    b.val.resize(size_t(n));
    for (int j = 0; j < n; ++j)
        b.val[size_t(j)] = b.g[size_t(j)] * b.g[size_t(j)];
    // This rebuilds the envelope the precise loop used, so that loop's queries must be finished by
    // now. Positions are whole columns here.
    b.env.build<1, 0>(b.val.data(), n);
    int k = 0;
    uint64_t most = 0;
    for (int j = 1; j <= len; ++j) {
        const int e = b.env.nearest(k, j);
        const int64_t dx = j - e;
        PixelRecord &rec = p[j - 1];
        // Column e supplies both coordinates of the nearest pixel. In the 3-pixel span with g = 5,
        // the middle pixel is 2 columns from either end, so dist2 is 4 instead of 25.
        rec.dist2 = uint64_t(dx * dx + b.val[size_t(e)]);
        rec.x = s.slab.minx - 1 + e;
        rec.y = b.nearRow[size_t(e)];
        most = std::max(most, rec.dist2);
    }
    return most;
}

const DistanceFieldRow *DistanceField::row(int y) const
{
    if (m_rows.empty() || y < m_rows.front().y || y > m_rows.back().y)
        return nullptr;
    return &m_rows[size_t(y - m_rows.front().y)];
}

const Span *DistanceField::spanAt(int x, int y) const
{
    const DistanceFieldRow *r = row(y);
    if (!r)
        return nullptr;
    auto it = std::lower_bound(r->spans.begin(), r->spans.end(), x,
                               [](const Span &s, int v) { return s.slab.maxx < v; });
    // The span found ends at or after x but may begin to the right of it. Spans emptied by
    // clipToRegion end at minx - 1, which keeps the search order and matches no pixel.
    if (it == r->spans.end() || it->isEmpty() || it->slab.minx > x)
        return nullptr;
    return &*it;
}

const PixelRecord *DistanceField::pixel(int x, int y) const
{
    const Span *s = spanAt(x, y);
    return s ? s->pixels + (x - s->slab.minx) : nullptr;
}

const PrecisePixelRecord *DistanceField::precisePixel(int x, int y) const
{
    const Span *s = spanAt(x, y);
    return s && s->precise ? s->precise + (x - s->slab.minx) : nullptr;
}

namespace {

// The part of a source piece of a span starting at spanMin inside lo..hi,
// placed relative to newMin; false when nothing is left.
bool clipPiece(SecondaryCoordSpan &p, int spanMin, int lo, int hi, int newMin)
{
    const int start = spanMin + p.xOffset;
    const int end = start + (p.source.maxx - p.source.minx);
    const int ns = std::max(start, lo), ne = std::min(end, hi);
    if (ns > ne)
        return false;
    // A piece on layer columns 10..15 with source 20..25, clipped to 12..14, becomes source
    // 22..24. Reversed, source 20 lies on column 15, so the trims swap ends and leave 21..23.
    if (p.reverseDirection) {
        p.source.minx += end - ne;
        p.source.maxx -= ns - start;
    } else {
        p.source.minx += ns - start;
        p.source.maxx -= end - ne;
    }
    p.xOffset = ns - newMin;
    return true;
}

Span clippedSpan(const Span &s, int lo, int hi)
{
    Span out;
    out.slab = HorizontalSlab(s.slab.y, lo, hi);
    // The new span points into the same records, shifted by lo, so lo..hi must lie within the old
    // slab. Corners shift alike because record k is the left edge of pixel k.
    out.pixels = s.pixels ? s.pixels + (lo - s.slab.minx) : nullptr;
    out.precise = s.precise ? s.precise + (lo - s.slab.minx) : nullptr;
    out.corners = s.corners ? s.corners + (lo - s.slab.minx) : nullptr;
    std::vector<SecondaryCoordSpan> pieces;
    SecondaryCoordSpan f = s.first;
    if (clipPiece(f, s.slab.minx, lo, hi, lo))
        pieces.push_back(f);
    for (SecondaryCoordSpan g : s.further)
        if (clipPiece(g, s.slab.minx, lo, hi, lo))
            pieces.push_back(g);
    if (!pieces.empty()) {
        out.first = pieces.front();
        out.further.assign(pieces.begin() + 1, pieces.end());
    }
    return out;
}

} // namespace

// Cuts the spans but keeps the distances measured before, so pixels removed here do not count as
// uncovered for those that remain. A span can split into several, one per interval it meets; one
// that meets none stays as an empty span.
void DistanceField::clipToRegion(const KanvoxFastAccessRegionWithFastYLookup &region)
{
    for (DistanceFieldRow &r : m_rows) {
        const KanvoxFastAccessRegion::Stripe *stripe = region.stripeAt(r.y);
        std::vector<Span> out;
        out.reserve(r.spans.size());
        for (Span &s : r.spans) {
            if (s.isEmpty()) {
                out.push_back(std::move(s));
                continue;
            }
            bool any = false;
            if (stripe) {
                auto range = intervalsMeeting(*stripe, s.slab.minx, s.slab.maxx);
                for (auto *iv = range.first; iv != range.second; ++iv) {
                    out.push_back(clippedSpan(s, std::max(s.slab.minx, iv->x1), std::min(s.slab.maxx, iv->x2)));
                    any = true;
                }
            }
            if (!any) {
                Span e = std::move(s);
                // An end one before the start leaves no columns: 5..9 becomes 5..4.
                e.slab.maxx = e.slab.minx - 1;
                e.first.source.maxx = e.first.source.minx - 1;
                e.further.clear();
                out.push_back(std::move(e));
            }
        }
        r.spans = std::move(out);
    }
    m_maxDist2 = 0;
    for (const DistanceFieldRow &r : m_rows)
        for (const Span &s : r.spans)
            for (int i = 0; i < s.length(); ++i)
                m_maxDist2 = std::max(m_maxDist2, s.pixels[i].dist2);
}

double DistanceField::maxDistance() const
{
    // This is measured between pixel centres; the precise distances to pixel borders do not enter.
    return std::sqrt(double(m_maxDist2));
}
