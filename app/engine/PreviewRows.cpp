// The rows of a preview drawn from a plain spans canvas, and what moving
// from one such preview to the next gives back and changes on the screen.
#include "engine/PreviewRows.h"

#include "image/KanvoxImage.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/ScanlineRuns.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <utility>

namespace {

// Floor division of a canvas coordinate by the oversampling.
int64_t canvasToPixel(int64_t v, int n)
{
    return v >= 0 ? v / n : -((-v + n - 1) / n);
}

using Run = preview_rows::RowRuns::Run;
using Runs = std::vector<Run>;

// A row's runs where they lie: apart and in order.
struct Span {
    const Run *p = nullptr;
    size_t n = 0;
    size_t size() const { return n; }
    const Run &operator[](size_t i) const { return p[i]; }
    bool operator==(const Span &o) const
    {
        return n == o.n && (n == 0 || std::memcmp(p, o.p, n * sizeof(Run)) == 0);
    }
};

Span spanOf(const Runs &v)
{
    return Span{v.data(), v.size()};
}

// The rows of row runs, read row by row.
class RowReader {
public:
    explicit RowReader(const preview_rows::RowRuns *rows) : m_rows(rows) {}
    // The first row at or after y that has runs, or INT_MAX.
    int nextRow() const { return m_rows && m_at < m_rows->rowCount() ? m_rows->rowY(m_at) : INT_MAX; }
    // Row y's runs (none if it has none); the reader moves past it.
    Span take(int y)
    {
        if (!m_rows || m_at >= m_rows->rowCount() || m_rows->rowY(m_at) != y)
            return Span{};
        const Run *b = m_rows->rowBegin(m_at), *e = m_rows->rowEnd(m_at);
        ++m_at;
        return Span{b, size_t(e - b)};
    }

private:
    const preview_rows::RowRuns *m_rows;
    size_t m_at = 0;
};

// The runs of a that b leaves out (both apart and in order).
void subtractRuns(Span a, Span b, Runs &out)
{
    out.clear();
    size_t j = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int x = a[i].minx;
        const int right = a[i].maxx;
        while (j < b.size() && b[j].maxx < x)
            ++j;
        for (size_t m = j; m < b.size() && x <= right; ++m) {
            if (b[m].minx > right)
                break;
            if (b[m].minx > x)
                out.push_back(Run{x, b[m].minx - 1});
            x = b[m].maxx + 1;
        }
        if (x <= right)
            out.push_back(Run{x, right});
    }
}

// The pixels both a and b cover (runs apart and in order, of any integer).
template <class R, class In>
void intersectRuns(const In &a, const In &b, R &out)
{
    out.clear();
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto l = std::max(a[i].first, b[j].first), r = std::min(a[i].second, b[j].second);
        if (l <= r)
            out.emplace_back(l, r);
        (a[i].second < b[j].second ? i : j)++;
    }
}

void intersectRuns(Span a, Span b, Runs &out)
{
    out.clear();
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const int l = std::max(a[i].minx, b[j].minx), r = std::min(a[i].maxx, b[j].maxx);
        if (l <= r)
            out.push_back(Run{l, r});
        (a[i].maxx < b[j].maxx ? i : j)++;
    }
}

// The pixels a or b covers, runs that touch joined.
void uniteRuns(Span a, Span b, Runs &out)
{
    out.clear();
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const Run &r = j == b.size() || (i < a.size() && a[i].minx <= b[j].minx) ? a[i++] : b[j++];
        if (!out.empty() && r.minx <= out.back().maxx + 1)
            out.back().maxx = std::max(out.back().maxx, r.maxx);
        else
            out.push_back(r);
    }
}

// Runs merged one by one with the other preview's on this thread.
thread_local uint64_t t_runsMerged = 0;

// Runs moveRows has marked as bits on this thread.
thread_local uint64_t t_runsMarked = 0;

// One pass over the runs of a and b (each apart and in order): the runs of
// a that b leaves out into back (at row y), those of b that a leaves out
// into fresh (when given), and into out the pixels either covers (when
// symmetric: those only one of them covers), runs that touch joined.
void splitRuns(Span a, Span b, bool symmetric, int y, preview_rows::RowRuns &back, preview_rows::RowRuns *fresh,
               Runs &out)
{
    t_runsMerged += a.size() + b.size();
    // At most a run of out for each run of a and of b, and a run of back
    // for each gap of b within a (of fresh for each gap of a within b).
    out.resize(a.size() + b.size());
    Run *o = out.data();
    size_t k = 0;
    Run *g = back.beginRow(y, a.size() + b.size());
    size_t kb = 0;
    Run *f = fresh ? fresh->beginRow(y, a.size() + b.size()) : nullptr;
    size_t kf = 0;
    size_t i = 0, j = 0;
    int64_t x = INT64_MIN;
    constexpr int64_t kNone = INT64_MAX;
    while (i < a.size() || j < b.size()) {
        const int64_t as = i < a.size() ? std::max<int64_t>(a[i].minx, x) : kNone;
        const int64_t bs = j < b.size() ? std::max<int64_t>(b[j].minx, x) : kNone;
        const int64_t s = std::min(as, bs);
        const bool inA = as == s, inB = bs == s;
        const int64_t e = inA && inB ? std::min<int64_t>(a[i].maxx, b[j].maxx)
                          : inA      ? std::min<int64_t>(a[i].maxx, bs - 1)
                                     : std::min<int64_t>(b[j].maxx, as - 1);
        if (inA && !inB)
            g[kb++] = Run{int(s), int(e)};
        if (f && inB && !inA)
            f[kf++] = Run{int(s), int(e)};
        if (!symmetric || inA != inB) {
            if (k > 0 && s <= int64_t(o[k - 1].maxx) + 1)
                o[k - 1].maxx = int(e);
            else
                o[k++] = Run{int(s), int(e)};
        }
        x = e + 1;
        if (i < a.size() && a[i].maxx < x)
            ++i;
        if (j < b.size() && b[j].maxx < x)
            ++j;
    }
    back.endRow(kb);
    if (fresh)
        fresh->endRow(kf);
    out.resize(k);
}

// A row's pixels as bits from x0 on, for rows of many runs: each run marks
// its two ends and one pass over the words fills what lies between, so no
// run is compared with another and no branch follows the runs' order.
class RowBits {
public:
    RowBits(int64_t x0, size_t words) : m_x0(x0), m_words(words, 0) {}
    // The runs' pixels over words [w0, w1], which were clear and hold them.
    void set(Span runs, size_t w0, size_t w1)
    {
        // The ends come in order: each word's marks are gathered in a
        // register and stored, never read back from memory.
        size_t at = w0;
        uint64_t marks = 0;
        auto mark = [&](int64_t x) {
            const uint64_t bit = uint64_t(x - m_x0);
            const size_t w = size_t(bit >> 6);
            marks = w == at ? marks : 0;
            at = w;
            marks ^= uint64_t(1) << (bit & 63);
            m_words[w] = marks;
        };
        for (size_t i = 0; i < runs.size(); ++i) {
            mark(runs[i].minx);
            mark(int64_t(runs[i].maxx) + 1);
        }
        uint64_t carry = 0; // all ones inside a run begun in an earlier word
        for (size_t i = w0; i <= w1; ++i) {
            uint64_t w = m_words[i];
            w ^= w << 1;
            w ^= w << 2;
            w ^= w << 4;
            w ^= w << 8;
            w ^= w << 16;
            w ^= w << 32;
            w ^= carry;
            carry = uint64_t(0) - (w >> 63);
            m_words[i] = w;
        }
    }
    void clear(size_t w0, size_t w1)
    {
        std::fill(m_words.begin() + ptrdiff_t(w0), m_words.begin() + ptrdiff_t(w1) + 1, uint64_t(0));
    }
    uint64_t operator[](size_t i) const { return m_words[i]; }
    uint64_t &operator[](size_t i) { return m_words[i]; }

private:
    int64_t m_x0;
    std::vector<uint64_t> m_words;
};

// The runs of the pixels word(i) gives over words [w0, w1] (the bits past
// the last run clear) into out, in order; their count.
template <class Word>
size_t runsOfBits(int64_t x0, size_t w0, size_t w1, Word word, Run *out)
{
    size_t k = 0;
    uint64_t last = 0;
    int64_t start = 0;
    bool in = false;
    for (size_t i = w0; i <= w1; ++i) {
        const uint64_t w = word(i);
        uint64_t edges = w ^ (w << 1 | last >> 63);
        last = w;
        const int64_t base = x0 + int64_t(i) * 64;
        while (edges) {
            const int64_t x = base + __builtin_ctzll(edges);
            edges &= edges - 1;
            if (in)
                out[k++] = Run{int(start), int(x - 1)};
            else
                start = x;
            in = !in;
        }
    }
    return k;
}

// The pixels of a band's runs (apart and in order) as a few rectangles of
// rows [top, bottom]: runs less than gap pixels apart joined.
void addBand(const Runs &band, int top, int bottom, int gap, QRegion &area)
{
    if (band.empty())
        return;
    QRegion bandRegion;
    int a = band.front().minx, b = band.front().maxx;
    for (const Run &r : band) {
        if (r.minx > b + gap) {
            bandRegion += QRect(QPoint(a, top), QPoint(b, bottom));
            a = r.minx;
        }
        b = std::max(b, r.maxx);
    }
    bandRegion += QRect(QPoint(a, top), QPoint(b, bottom));
    area += bandRegion;
}

// The leftmost and rightmost pixel of the rows' runs.
void extentOf(const preview_rows::RowRuns *rows, int64_t &lo, int64_t &hi)
{
    if (!rows)
        return;
    for (size_t i = 0; i < rows->rowCount(); ++i) {
        if (rows->rowBegin(i) == rows->rowEnd(i))
            continue;
        lo = std::min<int64_t>(lo, rows->rowBegin(i)->minx);
        hi = std::max<int64_t>(hi, (rows->rowEnd(i) - 1)->maxx);
    }
}

// Room the row lists allocated on this thread.
thread_local uint64_t t_roomAllocated = 0;

// Runs the row lists copied from one another on this thread.
thread_local uint64_t t_runsCopied = 0;

// Sub-rows read so far on this thread.
thread_local uint64_t t_subRowsRead = 0;

// Runs of canvas rows shapeRowsOf took in on this thread.
thread_local uint64_t t_runsRead = 0;

// Rows moveRows walked on this thread.
thread_local uint64_t t_rowsMoved = 0;

} // namespace

namespace preview_rows {

template <class V>
void RowRuns::grow(V &v, size_t more)
{
    const size_t before = v.capacity();
    v.reserve(std::max({v.size() + more, 2 * before, size_t(16)}));
    t_roomAllocated += v.capacity() - before;
}

void RowRuns::assignRects(const std::vector<QRect> &rects)
{
    clear();
    for (const QRect &r : rects)
        add(r.top(), r.left(), r.right());
}

void RowRuns::rowsWithin(int first, int end, size_t &i0, size_t &i1) const
{
    auto at = [&](int y) {
        return size_t(std::lower_bound(m_rows.begin(), m_rows.end(), y,
                                       [](const Row &r, int v) { return r.y < v; }) -
                      m_rows.begin());
    };
    i0 = at(first);
    i1 = end > first ? at(end) : i0;
}

void RowRuns::assignRowsOf(const RowRuns &from, int first, int end)
{
    clear();
    size_t i0 = 0, i1 = 0;
    from.rowsWithin(first, end, i0, i1);
    if (i0 < i1) {
        const size_t r0 = from.m_rows[i0].begin, r1 = i1 < from.m_rows.size() ? from.m_rows[i1].begin : from.m_runs.size();
        reserveRuns(r1 - r0);
        m_runs.assign(from.m_runs.begin() + ptrdiff_t(r0), from.m_runs.begin() + ptrdiff_t(r1));
        t_runsCopied += r1 - r0;
        if (m_rows.capacity() < i1 - i0)
            grow(m_rows, i1 - i0);
        for (size_t i = i0; i < i1; ++i)
            m_rows.push_back(Row{from.m_rows[i].y, from.m_rows[i].begin - r0});
    }
    m_whole = from.m_whole;
}

void RowRuns::replaceRows(int first, int end, const RowRuns &with)
{
    size_t i0 = 0, i1 = 0;
    rowsWithin(first, end, i0, i1);
    const size_t r0 = i0 < m_rows.size() ? m_rows[i0].begin : m_runs.size();
    const size_t r1 = i1 < m_rows.size() ? m_rows[i1].begin : m_runs.size();
    const size_t runs = with.m_runs.size(), rows = with.m_rows.size();
    // The runs and rows after those replaced move by the difference only.
    if (runs > r1 - r0) {
        if (m_runs.size() + runs - (r1 - r0) > m_runs.capacity())
            grow(m_runs, runs - (r1 - r0));
        m_runs.insert(m_runs.begin() + ptrdiff_t(r1), runs - (r1 - r0), Run(0, 0));
    } else {
        m_runs.erase(m_runs.begin() + ptrdiff_t(r0 + runs), m_runs.begin() + ptrdiff_t(r1));
    }
    std::copy(with.m_runs.begin(), with.m_runs.end(), m_runs.begin() + ptrdiff_t(r0));
    t_runsCopied += runs;
    if (rows > i1 - i0) {
        if (m_rows.size() + rows - (i1 - i0) > m_rows.capacity())
            grow(m_rows, rows - (i1 - i0));
        m_rows.insert(m_rows.begin() + ptrdiff_t(i1), rows - (i1 - i0), Row{0, 0});
    } else {
        m_rows.erase(m_rows.begin() + ptrdiff_t(i0 + rows), m_rows.begin() + ptrdiff_t(i1));
    }
    for (size_t i = 0; i < rows; ++i)
        m_rows[i0 + i] = Row{with.m_rows[i].y, r0 + with.m_rows[i].begin};
    const ptrdiff_t shift = ptrdiff_t(runs) - ptrdiff_t(r1 - r0);
    if (shift != 0)
        for (size_t i = i0 + rows; i < m_rows.size(); ++i)
            m_rows[i].begin = size_t(ptrdiff_t(m_rows[i].begin) + shift);
}

std::vector<QRect> RowRuns::rects() const
{
    std::vector<QRect> out;
    out.reserve(m_runs.size());
    forEachRun([&](int y, int a, int b) { out.emplace_back(QPoint(a, y), QPoint(b, y)); });
    return out;
}

int64_t RowRuns::pixelCount() const
{
    int64_t n = 0;
    for (const Run &r : m_runs)
        n += int64_t(r.maxx) - r.minx + 1;
    return n;
}

uint64_t RowRuns::roomAllocated()
{
    return t_roomAllocated;
}

uint64_t RowRuns::runsCopied()
{
    return t_runsCopied;
}

void giveBack(const RowRuns &runs, KanvoxImage &img, const KanvoxImage &orig)
{
    if (img.isNull() || orig.isNull() || orig.type() != img.type() || orig.width() != img.width() ||
        orig.height() != img.height() || runs.empty())
        return;
    const int W = img.width(), H = img.height();
    const size_t bpp = size_t(img.depth() / 8);
    for (size_t i = 0; i < runs.rowCount(); ++i) {
        const int y = runs.rowY(i);
        if (y < 0 || y >= H)
            continue;
        uint8_t *to = img.scanLine(y);
        const uint8_t *from = orig.scanLine(y);
        for (const Run *r = runs.rowBegin(i), *e = runs.rowEnd(i); r != e; ++r) {
            const int a = std::max(r->minx, 0), b = std::min(r->maxx, W - 1);
            if (a <= b)
                std::memcpy(to + size_t(a) * bpp, from + size_t(a) * bpp, size_t(b - a + 1) * bpp);
        }
    }
}

uint64_t subRowsRead()
{
    return t_subRowsRead;
}

uint64_t runsRead()
{
    return t_runsRead;
}

namespace {

// shapeRowsOf's rows, put after those out and full hold (all above box)
// when appending.
bool rowsOfShape(const DrawingCanvas &canvas, const QRect &box, RowRuns &out, RowRuns &full, bool append)
{
    if (!append) {
        out.clear();
        full.clear();
    }
    if (!canvas.spansImageSetInUse || box.isEmpty())
        return false;
    const int n = std::max(canvas.oversampling, 1);
    const KanvoxSpansImageSet &set = canvas.spansImageSet;
    for (const auto &entry : set.images())
        if (entry.first.flags != 0 || entry.first.origCoordOffset != QPoint())
            return false;
    std::vector<const KanvoxSpansImage *> images;
    for (const auto &entry : set.images())
        if (entry.second)
            images.push_back(entry.second.get());
    using Runs = std::vector<std::pair<int64_t, int64_t>>;
    Runs runs, sub, whole, next, both;
    // Sorts and joins runs that overlap or touch.
    auto merge = [](Runs &v) {
        if (!std::is_sorted(v.begin(), v.end()))
            std::sort(v.begin(), v.end());
        size_t k = 0;
        for (const auto &r : v) {
            if (k > 0 && r.first <= v[k - 1].second + 1)
                v[k - 1].second = std::max(v[k - 1].second, r.second);
            else
                v[k++] = r;
        }
        v.resize(k);
    };
    // A canvas row of an image, empty outside it.
    auto subRow = [](const KanvoxSpansImage &img, int64_t r) -> const KanvoxSpansImage::Scanline & {
        if (r < 0 || r >= int64_t(img.height()) || size_t(r) >= img.rowsAllocated())
            return img.row(-1);
        return img.row(int(r));
    };
    // The canvas columns of the box: runs wholly outside them add nothing.
    const int64_t columnsFrom = int64_t(box.left()) * n, columnsTo = (int64_t(box.right()) + 1) * n - 1;
    // Canvas row r of every image, its runs over the box merged, in sub.
    // One image's runs come in order: only those that touch are joined.
    auto mergeRow = [&](int64_t r) {
        sub.clear();
        bool ordered = images.size() == 1;
        for (const KanvoxSpansImage *img : images)
            scanline_runs::forEachRunWithin(subRow(*img, r), columnsFrom, columnsTo, [&](int64_t minx, int64_t maxx) {
                ++t_runsRead;
                if (minx > maxx)
                    return;
                if (ordered && !sub.empty() && minx <= sub.back().second + 1) {
                    if (minx < sub.back().first)
                        ordered = false;
                    else
                        sub.back().second = std::max(sub.back().second, maxx);
                    if (ordered)
                        return;
                }
                sub.emplace_back(minx, maxx);
            });
        if (!ordered)
            merge(sub);
    };
    if (n == 1) {
        // One canvas row a pixel row, one sample a pixel: a row's merged
        // runs are its pixels and all of them are covered whole. Room for
        // them all at once: no run is copied as the list grows.
        size_t most = 0;
        for (const KanvoxSpansImage *img : images)
            for (int y = box.top(); y <= box.bottom(); ++y)
                most += subRow(*img, y).slabCount();
        out.reserveRuns(out.runCount() + most);
        const int64_t left = box.left(), right = box.right();
        for (int y = box.top(); y <= box.bottom(); ++y) {
            if (images.size() == 1) {
                // One image's runs straight into the rows, those that touch
                // joined; back to the merge should they come out of order.
                const KanvoxSpansImage::Scanline &row = subRow(*images.front(), y);
                Run *put = out.beginRow(y, row.slabCount());
                size_t k = 0;
                int64_t ca = 0, cb = -1;
                bool have = false, ordered = true;
                auto clipped = [&] {
                    const int64_t a = std::max(ca, left), b = std::min(cb, right);
                    if (a <= b)
                        put[k++] = Run{int(a), int(b)};
                };
                scanline_runs::forEachRunWithin(row, columnsFrom, columnsTo, [&](int64_t minx, int64_t maxx) {
                    ++t_runsRead;
                    if (minx > maxx || !ordered)
                        return;
                    if (have && minx <= cb + 1) {
                        if (minx < ca)
                            ordered = false;
                        else
                            cb = std::max(cb, maxx);
                        return;
                    }
                    if (have)
                        clipped();
                    ca = minx;
                    cb = maxx;
                    have = true;
                });
                if (ordered && have)
                    clipped();
                out.endRow(ordered ? k : 0);
                if (ordered)
                    continue;
            }
            mergeRow(y);
            for (const auto &sp : sub) {
                const int64_t a = std::max<int64_t>(sp.first, box.left());
                const int64_t b = std::min<int64_t>(sp.second, box.right());
                if (a <= b)
                    out.add(y, int(a), int(b));
            }
        }
        out.setCoveredWhole(true);
        return true;
    }
    out.setCoveredWhole(false);
    for (int y = box.top(); y <= box.bottom(); ++y) {
        runs.clear();
        whole.clear();
        bool wholeStarted = false;
        for (int64_t r = int64_t(y) * n; r < int64_t(y) * n + n; ++r) {
            // A sub-row whose runs are those of the one above in every
            // image adds no run and keeps every whole pixel: skipped.
            if (r > int64_t(y) * n && std::all_of(images.begin(), images.end(), [&](const KanvoxSpansImage *img) {
                    return scanline_runs::sameRuns(subRow(*img, r), subRow(*img, r - 1));
                }))
                continue;
            ++t_subRowsRead;
            mergeRow(r);
            // This sub-row's whole pixels, kept where every sub-row so far has them.
            const bool wholeLeft = !wholeStarted || !whole.empty();
            next.clear();
            for (const auto &sp : sub) {
                const int64_t a = std::max<int64_t>(canvasToPixel(sp.first, n), box.left());
                const int64_t b = std::min<int64_t>(canvasToPixel(sp.second, n), box.right());
                if (a <= b)
                    runs.emplace_back(a, b);
                if (!wholeLeft)
                    continue;
                const int64_t wa = std::max<int64_t>(canvasToPixel(sp.first + n - 1, n), box.left());
                const int64_t wb = std::min<int64_t>(canvasToPixel(sp.second + 1, n) - 1, box.right());
                if (wa <= wb)
                    next.emplace_back(wa, wb);
            }
            if (!wholeLeft || next.empty()) {
                whole.clear();
                wholeStarted = true;
            } else if (!wholeStarted) {
                whole.swap(next);
                wholeStarted = true;
            } else {
                intersectRuns(whole, next, both);
                whole.swap(both);
            }
        }
        if (runs.empty())
            continue;
        merge(runs);
        for (const auto &run : runs)
            out.add(y, int(run.first), int(run.second));
        for (const auto &run : whole)
            full.add(y, int(run.first), int(run.second));
    }
    return true;
}

} // namespace

bool shapeRowsOf(const DrawingCanvas &canvas, const QRect &box, RowRuns &out, RowRuns &full)
{
    return rowsOfShape(canvas, box, out, full, false);
}

bool appendShapeRowsOf(const DrawingCanvas &canvas, const QRect &box, RowRuns &out, RowRuns &full)
{
    return rowsOfShape(canvas, box, out, full, true);
}

uint64_t rowsMoved()
{
    return t_rowsMoved;
}

uint64_t runsMerged()
{
    return t_runsMerged;
}

uint64_t runsMarked()
{
    return t_runsMarked;
}

void moveRows(const RowRuns &before, const RowRuns &after, const RowRuns *fullBefore, const RowRuns *fullAfter,
              RowRuns &back, QRegion &area, RowRuns *fresh)
{
    constexpr int kBandRows = 16, kRunGap = 32;
    back.clear();
    if (fresh)
        fresh->clear();
    // Each row's runs of either list at most that row's of both: room for
    // all at once, not grown (each time copied and its pages faulted in
    // anew) row after row.
    const size_t most = before.runCount() + after.runCount();
    back.reserveRuns(most);
    if (fresh)
        fresh->reserveRuns(most);
    area = QRegion();
    const bool fulls = fullBefore && fullAfter;
    if (fulls && before.coveredWhole())
        fullBefore = &before;
    if (fulls && after.coveredWhole())
        fullAfter = &after;
    // Both covered whole: what changes is what only one covers.
    const bool symmetric = fulls && fullBefore == &before && fullAfter == &after;
    const bool readFulls = fulls && !symmetric;
    RowReader rb(&before), ra(&after), rfb(readFulls ? fullBefore : nullptr), rfa(readFulls ? fullAfter : nullptr);

    // Rows of many runs each within a narrow width are worked as bits: a
    // word of 64 pixels costs less than a few runs merged one by one.
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    extentOf(&before, lo, hi);
    extentOf(&after, lo, hi);
    if (readFulls) {
        extentOf(fullBefore, lo, hi);
        extentOf(fullAfter, lo, hi);
    }
    constexpr int64_t kMostBitsWide = int64_t(1) << 20;
    const size_t words = lo <= hi && hi - lo < kMostBitsWide ? size_t((hi + 1 - lo) >> 6) + 1 : 0;
    const bool asBits = words > 0 && words * (before.rowCount() + after.rowCount()) <= 2 * most;
    const int64_t x0 = asBits ? lo : 0;
    RowBits bb(x0, asBits ? words : 0), ba(x0, asBits ? words : 0), bfb(x0, asBits && readFulls ? words : 0),
        bfa(x0, asBits && readFulls ? words : 0), bband(x0, asBits ? words : 0);
    size_t bandFirst = SIZE_MAX, bandLast = 0; // the band's words as bits

    Runs shared, both, changed, band, joined;
    int bandIndex = 0, top = 0, bottom = 0;
    bool bandAny = false;
    auto flush = [&]() {
        if (!bandAny)
            return;
        if (asBits) {
            band.resize((bandLast - bandFirst + 1) * 32 + 1);
            band.resize(runsOfBits(x0, bandFirst, bandLast, [&](size_t i) { return bband[i]; }, band.data()));
            bband.clear(bandFirst, bandLast);
            bandFirst = SIZE_MAX;
            bandLast = 0;
        }
        addBand(band, top, bottom, kRunGap, area);
        band.clear();
        bandAny = false;
    };
    // Row y begins a band of its own unless it lies in the band begun.
    auto joinBand = [&](int y) {
        if (!bandAny || y / kBandRows != bandIndex) {
            flush();
            bandIndex = y / kBandRows;
            top = y;
        }
        bottom = y;
        bandAny = true;
    };
    for (int y = std::min(rb.nextRow(), ra.nextRow()); y != INT_MAX; y = std::min(rb.nextRow(), ra.nextRow())) {
        Span o = rb.take(y), nw = ra.take(y);
        ++t_rowsMoved;
        Span fo, fn;
        if (readFulls) {
            // Full rows are rows of their previews: never ahead of them.
            while (rfb.nextRow() < y)
                rfb.take(rfb.nextRow());
            while (rfa.nextRow() < y)
                rfa.take(rfa.nextRow());
            fo = rfb.take(y);
            fn = rfa.take(y);
        }
        const bool same = o == nw;
        // A row both draw alike gives nothing back.
        if (same && (symmetric || (readFulls && fo == fn && fo == o)))
            continue;
        if (asBits) {
            if (symmetric && !same) {
                // What only one covers lies between the runs both rows
                // share at their starts and at their ends: those add no bit
                // to what either leaves out of the other.
                auto sameRun = [](const Run &a, const Run &b) { return a.minx == b.minx && a.maxx == b.maxx; };
                const size_t most = std::min(o.size(), nw.size());
                size_t front = 0, end = 0;
                while (front < most && sameRun(o[front], nw[front]))
                    ++front;
                while (end < most - front && sameRun(o[o.size() - 1 - end], nw[nw.size() - 1 - end]))
                    ++end;
                o = Span{o.p + front, o.size() - front - end};
                nw = Span{nw.p + front, nw.size() - front - end};
            }
            t_runsMarked += o.size() + (same ? 0 : nw.size()) + fo.size() + fn.size();
            int64_t rowLo = INT64_MAX, rowHi = INT64_MIN;
            for (const Span *r : {&o, &nw, &fo, &fn})
                if (r->size() > 0) {
                    rowLo = std::min<int64_t>(rowLo, (*r)[0].minx);
                    rowHi = std::max<int64_t>(rowHi, (*r)[r->size() - 1].maxx);
                }
            const size_t w0 = size_t((rowLo - x0) >> 6), w1 = size_t((rowHi + 1 - x0) >> 6);
            bb.set(o, w0, w1);
            if (!same) {
                ba.set(nw, w0, w1);
                // At most a run for each run of both, as splitRuns gives.
                const size_t room = o.size() + nw.size();
                back.endRow(runsOfBits(x0, w0, w1, [&](size_t i) { return bb[i] & ~ba[i]; }, back.beginRow(y, room)));
                if (fresh)
                    fresh->endRow(
                        runsOfBits(x0, w0, w1, [&](size_t i) { return ba[i] & ~bb[i]; }, fresh->beginRow(y, room)));
            }
            if (readFulls) {
                bfb.set(fo, w0, w1);
                bfa.set(fn, w0, w1);
            }
            // What the move changes on this row: either's pixels (only one's
            // when symmetric), less those both cover whole.
            auto left = [&](size_t i) {
                const uint64_t a = bb[i], b = same ? a : ba[i];
                const uint64_t w = symmetric ? a ^ b : a | b;
                return readFulls ? w & ~(bfb[i] & bfa[i]) : w;
            };
            uint64_t any = 0;
            for (size_t i = w0; i <= w1; ++i)
                any |= left(i);
            if (any) {
                joinBand(y);
                for (size_t i = w0; i <= w1; ++i)
                    bband[i] |= left(i);
                bandFirst = std::min(bandFirst, w0);
                bandLast = std::max(bandLast, w1);
            }
            bb.clear(w0, w1);
            if (!same)
                ba.clear(w0, w1);
            if (readFulls) {
                bfb.clear(w0, w1);
                bfa.clear(w0, w1);
            }
            continue;
        }
        Span left = o;
        if (!same) {
            splitRuns(o, nw, symmetric, y, back, fresh, both);
            left = spanOf(both);
        }
        if (readFulls) {
            intersectRuns(fo, fn, shared);
            subtractRuns(left, spanOf(shared), changed);
            left = spanOf(changed);
        }
        if (left.size() == 0)
            continue;
        joinBand(y);
        uniteRuns(spanOf(band), left, joined);
        band.swap(joined);
    }
    flush();
}

} // namespace preview_rows
