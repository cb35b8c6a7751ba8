#include "raster/DistanceField.h"

#include "raster/KanvoxRegion.h"
#include "raster/KanvoxSpansImageSet.h"

#include <algorithm>
#include <cmath>
#include <limits>

using DistanceFieldTypes::PixelRecord;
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
    if (spans.empty() || a > spans.back().slab.maxx + 1) {
        Span s;
        s.slab = HorizontalSlab(y, a, b);
        piece.xOffset = 0;
        s.first = piece;
        spans.push_back(std::move(s));
        return;
    }
    Span &last = spans.back();
    if (a == last.slab.maxx + 1) {
        piece.xOffset = a - last.slab.minx;
        last.slab.maxx = b;
        last.further.push_back(piece);
        return;
    }
    // spans touching or overlapping a..b: [lo, hi)
    auto lo = std::lower_bound(spans.begin(), spans.end(), a - 1,
                               [](const Span &s, int x) { return s.slab.maxx < x; });
    auto hi = std::upper_bound(lo, spans.end(), b + 1, [](int x, const Span &s) { return x < s.slab.minx; });
    if (lo == hi) {
        Span s;
        s.slab = HorizontalSlab(y, a, b);
        piece.xOffset = 0;
        s.first = piece;
        spans.insert(lo, std::move(s));
        return;
    }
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

// ---- Lower envelope of parabolas --------------------------------------------------------

// Lower envelope of the parabolas (x - pos[i])^2 + val[i], pos increasing;
// fills v (indices) and z (boundaries, z[k] .. z[k+1] is v[k]'s range).
struct Envelope {
    std::vector<int> v;
    std::vector<double> z;

    static double meet(const int64_t *pos, const int64_t *val, int q, int p)
    {
        return double((val[q] + pos[q] * pos[q]) - (val[p] + pos[p] * pos[p])) / double(2 * (pos[q] - pos[p]));
    }

    void build(const int64_t *pos, const int64_t *val, int n)
    {
        v.resize(size_t(n));
        z.resize(size_t(n) + 1);
        int k = 0;
        v[0] = 0;
        z[0] = -std::numeric_limits<double>::infinity();
        z[1] = std::numeric_limits<double>::infinity();
        for (int q = 1; q < n; ++q) {
            double s;
            while ((s = meet(pos, val, q, v[size_t(k)])) <= z[size_t(k)])
                --k; // z[0] is minus infinity
            ++k;
            v[size_t(k)] = q;
            z[size_t(k)] = s;
            z[size_t(k) + 1] = std::numeric_limits<double>::infinity();
        }
    }
};

struct RowBuffers {
    std::vector<int64_t> pos, val, pos2, val2, h4;
    std::vector<int32_t> nearRow;
    Envelope env;
};

} // namespace

// ---- KanvoxSpansImageSet builders ----------------------------------------------------------

std::unique_ptr<SpanRowTable> KanvoxSpansImageSet::buildRowSpanTable(const AxisParallelRect &rect,
                                                                     const AxisParallelRect &clip) const
{
    auto table = std::make_unique<SpanRowTable>();
    table->bbox = rect;
    table->width = rect.isEmpty() ? 0 : rect.xmax - rect.xmin + 1;
    table->firstRow = rect.ymin;
    const bool whole = clip == AxisParallelRect(0, 0, -1, -1);
    table->rows = collectRows(*this, rect, whole ? 0 : clip.ymin, whole ? m_height - 1 : clip.ymax, nullptr);
    table->rowCount = int(table->rows.size());
    return table;
}

std::unique_ptr<DistanceField> KanvoxSpansImageSet::buildDistanceField(const AxisParallelRect &rect,
                                                                       DistanceFieldRequest &request) const
{
    auto field = std::make_unique<DistanceField>(rect, request.precise);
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
    m_pixels.reset(new PixelRecord[total]);
    if (m_precise)
        m_precisePixels.reset(new PrecisePixelRecord[total]);
    size_t at = 0;
    for (DistanceFieldRow &r : m_rows)
        for (Span &s : r.spans) {
            s.pixels = m_pixels.get() + at;
            if (m_precise)
                s.precise = m_precisePixels.get() + at;
            at += size_t(s.length());
        }

    // Columns: distance to the nearest uncovered pixel straight above and
    // below; dist2 holds it and y that pixel's row for now.
    const size_t w = size_t(int64_t(m_rect.xmax) - m_rect.xmin + 1);
    std::vector<int32_t> runEdge(w), lastRow(w, m_rect.ymin - 2);
    for (const DistanceFieldRow &r : m_rows) {
        const int y = r.y;
        for (const Span &s : r.spans) {
            PixelRecord *p = s.pixels;
            for (int x = s.slab.minx; x <= s.slab.maxx; ++x, ++p) {
                const size_t c = size_t(x - m_rect.xmin);
                if (lastRow[c] != y - 1)
                    runEdge[c] = y;
                lastRow[c] = y;
                p->dist2 = uint64_t(y - runEdge[c] + 1);
            }
        }
    }
    std::fill(lastRow.begin(), lastRow.end(), m_rect.ymax + 2);
    for (auto r = m_rows.rbegin(); r != m_rows.rend(); ++r) {
        const int y = r->y;
        for (const Span &s : r->spans) {
            PixelRecord *p = s.pixels;
            for (int x = s.slab.minx; x <= s.slab.maxx; ++x, ++p) {
                const size_t c = size_t(x - m_rect.xmin);
                if (lastRow[c] != y + 1)
                    runEdge[c] = y;
                lastRow[c] = y;
                const uint64_t down = uint64_t(runEdge[c] - y + 1);
                if (down < p->dist2) {
                    p->dist2 = down;
                    p->y = y + int32_t(down);
                } else {
                    p->y = y - int32_t(p->dist2);
                }
            }
        }
    }

    // Rows: the uncovered pixels A - 1 and B + 1 bound every span A..B, so
    // only the columns between them can be nearest.
    RowBuffers b;
    for (const DistanceFieldRow &r : m_rows) {
        const int y = r.y;
        for (const Span &s : r.spans) {
            const int len = s.length();
            const int n = len + 2;
            b.pos.resize(size_t(n));
            b.val.resize(size_t(n));
            b.nearRow.resize(size_t(n));
            for (int j = 0; j < n; ++j)
                b.pos[size_t(j)] = j;
            b.val[0] = b.val[size_t(n - 1)] = 0;
            b.nearRow[0] = b.nearRow[size_t(n - 1)] = y;
            PixelRecord *p = s.pixels;
            for (int j = 1; j <= len; ++j) {
                const int64_t g = int64_t(p[j - 1].dist2);
                b.val[size_t(j)] = g * g;
                b.nearRow[size_t(j)] = p[j - 1].y;
            }
            if (m_precise) {
                // Doubled coordinates: the border of an uncovered pixel lies
                // half a pixel out; a column at vertical distance g offers
                // (2g - 1)^2 straight up or down, and pairs of columns meet at
                // the pixel edge between them.
                b.h4.resize(size_t(n));
                for (int j = 0; j < n; ++j) {
                    const int64_t g = j == 0 || j == n - 1 ? 0 : int64_t(p[j - 1].dist2);
                    b.h4[size_t(j)] = g == 0 ? 0 : (2 * g - 1) * (2 * g - 1);
                }
                const int m = n - 1;
                b.pos2.resize(size_t(m));
                b.val2.resize(size_t(m));
                for (int k = 0; k < m; ++k) {
                    b.pos2[size_t(k)] = 2 * k + 1;
                    b.val2[size_t(k)] = std::min(b.h4[size_t(k)], b.h4[size_t(k) + 1]);
                }
                b.env.build(b.pos2.data(), b.val2.data(), m);
                PrecisePixelRecord *q = s.precise;
                int k = 0;
                for (int j = 1; j <= len; ++j) {
                    const double at2 = double(2 * j);
                    while (b.env.z[size_t(k) + 1] < at2)
                        ++k;
                    const int e = b.env.v[size_t(k)];
                    const int64_t d = (2 * j - b.pos2[size_t(e)]) * (2 * j - b.pos2[size_t(e)]) + b.val2[size_t(e)];
                    const int64_t g = int64_t(p[j - 1].dist2);
                    const int x = s.slab.minx + j - 1;
                    auto borderY = [&](int col, int64_t gc) {
                        if (gc == 0)
                            return double(y);
                        const int ny = b.nearRow[size_t(col)];
                        return ny < y ? ny + 0.5 : ny - 0.5;
                    };
                    PrecisePixelRecord &rec = q[j - 1];
                    if (b.h4[size_t(j)] <= d) {
                        rec.dist2 = double(b.h4[size_t(j)]) / 4.0;
                        rec.x = x;
                        rec.y = borderY(j, g);
                    } else {
                        const int col = b.h4[size_t(e)] <= b.h4[size_t(e) + 1] ? e : e + 1;
                        const int64_t gc = col == 0 || col == n - 1 ? 0 : int64_t(p[col - 1].dist2);
                        rec.dist2 = double(d) / 4.0;
                        rec.x = s.slab.minx - 1 + e + 0.5;
                        rec.y = borderY(col, gc);
                    }
                }
            }
            b.env.build(b.pos.data(), b.val.data(), n);
            int k = 0;
            for (int j = 1; j <= len; ++j) {
                while (b.env.z[size_t(k) + 1] < double(j))
                    ++k;
                const int e = b.env.v[size_t(k)];
                const int64_t dx = j - e;
                PixelRecord &rec = p[j - 1];
                rec.dist2 = uint64_t(dx * dx + b.val[size_t(e)]);
                rec.x = s.slab.minx - 1 + e;
                rec.y = b.nearRow[size_t(e)];
            }
        }
    }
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
    out.pixels = s.pixels ? s.pixels + (lo - s.slab.minx) : nullptr;
    out.precise = s.precise ? s.precise + (lo - s.slab.minx) : nullptr;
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
                e.slab.maxx = e.slab.minx - 1;
                e.first.source.maxx = e.first.source.minx - 1;
                e.further.clear();
                out.push_back(std::move(e));
            }
        }
        r.spans = std::move(out);
    }
}

double DistanceField::maxDistance() const
{
    uint64_t best = 0;
    for (const DistanceFieldRow &r : m_rows)
        for (const Span &s : r.spans)
            for (int i = 0; i < s.length(); ++i)
                best = std::max(best, s.pixels[i].dist2);
    return std::sqrt(double(best));
}
