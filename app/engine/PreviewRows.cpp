// The rows of a preview drawn from a plain spans canvas, and what moving
// from one such preview to the next gives back and changes on the screen.
#include "engine/PreviewRows.h"

#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/ScanlineRuns.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace {

// Floor division of a canvas coordinate by the oversampling.
int64_t canvasToPixel(int64_t v, int n)
{
    return v >= 0 ? v / n : -((-v + n - 1) / n);
}

using Runs = std::vector<std::pair<int, int>>;

// The runs of one row of a list of row runs (one-row rectangles in row
// order, each row's runs apart and in order), read row by row.
class RowReader {
public:
    explicit RowReader(const std::vector<QRect> *rows) : m_rows(rows) {}
    // The first row at or after y that has runs, or INT_MAX.
    int nextRow() const { return m_rows && m_at < m_rows->size() ? (*m_rows)[m_at].top() : INT_MAX; }
    // Row y's runs into out (none if it has none); the reader moves past it.
    void take(int y, Runs &out)
    {
        out.clear();
        if (!m_rows)
            return;
        for (; m_at < m_rows->size() && (*m_rows)[m_at].top() == y; ++m_at)
            out.emplace_back((*m_rows)[m_at].left(), (*m_rows)[m_at].right());
    }

private:
    const std::vector<QRect> *m_rows;
    size_t m_at = 0;
};

// The runs of a that b leaves out (both apart and in order).
void subtractRuns(const Runs &a, const Runs &b, Runs &out)
{
    out.clear();
    size_t j = 0;
    for (const auto &run : a) {
        int x = run.first;
        const int right = run.second;
        while (j < b.size() && b[j].second < x)
            ++j;
        for (size_t m = j; m < b.size() && x <= right; ++m) {
            if (b[m].first > right)
                break;
            if (b[m].first > x)
                out.emplace_back(x, b[m].first - 1);
            x = b[m].second + 1;
        }
        if (x <= right)
            out.emplace_back(x, right);
    }
}

// The pixels both a and b cover (runs apart and in order, of any integer).
template <class R>
void intersectRuns(const R &a, const R &b, R &out)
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

// The pixels a or b covers, runs that touch joined.
void uniteRuns(const Runs &a, const Runs &b, Runs &out)
{
    out.clear();
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const auto &r = j == b.size() || (i < a.size() && a[i].first <= b[j].first) ? a[i++] : b[j++];
        if (!out.empty() && r.first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, r.second);
        else
            out.push_back(r);
    }
}

// Sub-rows read so far on this thread.
thread_local uint64_t t_subRowsRead = 0;

} // namespace

namespace preview_rows {

uint64_t subRowsRead()
{
    return t_subRowsRead;
}

bool shapeRowsOf(const DrawingCanvas &canvas, const QRect &box, std::vector<QRect> &out, std::vector<QRect> &full)
{
    out.clear();
    full.clear();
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
    // Canvas row r of every image, its runs merged, in sub. One image's
    // runs come in order: only those that touch are joined.
    auto mergeRow = [&](int64_t r) {
        sub.clear();
        bool ordered = images.size() == 1;
        for (const KanvoxSpansImage *img : images)
            scanline_runs::forEachRun(subRow(*img, r), [&](int64_t minx, int64_t maxx) {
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
        // runs are its pixels and all of them are covered whole.
        for (int y = box.top(); y <= box.bottom(); ++y) {
            mergeRow(y);
            for (const auto &sp : sub) {
                const int64_t a = std::max<int64_t>(sp.first, box.left());
                const int64_t b = std::min<int64_t>(sp.second, box.right());
                if (a <= b)
                    out.emplace_back(QPoint(int(a), y), QPoint(int(b), y));
            }
        }
        full = out;
        return true;
    }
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
            out.emplace_back(QPoint(int(run.first), y), QPoint(int(run.second), y));
        for (const auto &run : whole)
            full.emplace_back(QPoint(int(run.first), y), QPoint(int(run.second), y));
    }
    return true;
}

void moveRows(const std::vector<QRect> &before, const std::vector<QRect> &after,
              const std::vector<QRect> *fullBefore, const std::vector<QRect> *fullAfter, std::vector<QRect> &back,
              QRegion &area)
{
    constexpr int kBandRows = 16, kRunGap = 32;
    back.clear();
    area = QRegion();
    RowReader rb(&before), ra(&after), rfb(fullBefore), rfa(fullAfter);
    Runs o, nw, fo, fn, piece, shared, both, changed, band, joined;
    int bandIndex = 0, top = 0, bottom = 0;
    auto flush = [&]() {
        if (band.empty())
            return;
        QRegion bandRegion;
        int a = band.front().first, b = band.front().second;
        for (const auto &r : band) {
            if (r.first > b + kRunGap) {
                bandRegion += QRect(QPoint(a, top), QPoint(b, bottom));
                a = r.first;
            }
            b = std::max(b, r.second);
        }
        bandRegion += QRect(QPoint(a, top), QPoint(b, bottom));
        area += bandRegion;
        band.clear();
    };
    for (int y = std::min(rb.nextRow(), ra.nextRow()); y != INT_MAX; y = std::min(rb.nextRow(), ra.nextRow())) {
        rb.take(y, o);
        ra.take(y, nw);
        subtractRuns(o, nw, piece);
        for (const auto &r : piece)
            back.emplace_back(QPoint(r.first, y), QPoint(r.second, y));
        uniteRuns(o, nw, both);
        if (fullBefore && fullAfter) {
            // Full rows are rows of their previews: never ahead of them.
            while (rfb.nextRow() < y)
                rfb.take(rfb.nextRow(), fo);
            while (rfa.nextRow() < y)
                rfa.take(rfa.nextRow(), fn);
            rfb.take(y, fo);
            rfa.take(y, fn);
            intersectRuns(fo, fn, shared);
            subtractRuns(both, shared, changed);
        } else {
            changed.swap(both);
        }
        if (changed.empty())
            continue;
        if (band.empty() || y / kBandRows != bandIndex) {
            flush();
            bandIndex = y / kBandRows;
            top = y;
        }
        bottom = y;
        uniteRuns(band, changed, joined);
        band.swap(joined);
    }
    flush();
}

} // namespace preview_rows
