#include "raster/Pen.h"

#include "raster/DrawingParameters.h"
#include "raster/KanvoxSpansImage.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

thread_local uint64_t penSpanSlabWrites = 0;
thread_local uint64_t penSweepComparisons = 0;
thread_local uint64_t penFrameRowsWorkedOut = 0;
thread_local uint64_t penFrameColumnRowsWeighed = 0;

} // namespace

static inline int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

static inline int64_t floorMod(int64_t a, int64_t b)
{
    return a - floorDiv(a, b) * b;
}

static AxisParallelRect unionBox(const AxisParallelRect &a, const AxisParallelRect &b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return AxisParallelRect(std::min(a.xmin, b.xmin), std::min(a.ymin, b.ymin), std::max(a.xmax, b.xmax),
                            std::max(a.ymax, b.ymax));
}

FastDrawSparse1BitImage::FastDrawSparse1BitImage(const DrawingParameters &target, const SetOfHorizontalSlabs &slabs)
    : bbox(slabs.bbox), bitSlabs(slabs)
{
    bitSlabs.normalize();
    spanSlabs = bitSlabs;
    if (target.bits)
        buildWordMasks(target.bytesPerLine);
}

FastDrawSparse1BitImage::FastDrawSparse1BitImage(const DrawingParameters &target, const SetOfHorizontalSlabs &bitSet,
                                                 const SetOfHorizontalSlabs &spanSet)
    : bbox(unionBox(bitSet.bbox, spanSet.bbox)), bitSlabs(bitSet), spanSlabs(spanSet)
{
    bitSlabs.normalize();
    spanSlabs.normalize();
    if (target.bits)
        buildWordMasks(target.bytesPerLine);
}

void FastDrawSparse1BitImage::buildWordMasks(int bytesPerLine)
{
    for (auto &list : wordMasks)
        list.clear();
    rowBytes = bytesPerLine;
    if (bytesPerLine <= 0)
        return;
    for (int i = 0; i < 64; ++i) {
        std::vector<WordMask> &list = wordMasks[i];
        bool pending = false;
        WordMask p;
        // Words of one row are joined; a row that runs past the right edge
        // into the word where the next row starts keeps its own entry, as
        // a clipped stamp drops it whole.
        auto addMask = [&](int64_t index, uint64_t mask, int64_t firstColumn) {
            if (pending && p.wordIndex == index && p.firstColumn == firstColumn) {
                p.mask |= mask;
                return;
            }
            if (pending)
                list.push_back(p);
            p.wordIndex = index;
            p.mask = mask;
            p.firstColumn = int32_t(firstColumn);
            pending = true;
        };
        for (const HorizontalSlab &s : bitSlabs.slabs) {
            const int64_t rowBits = int64_t(s.y) * bytesPerLine * 8;
            const int64_t g = floorDiv(rowBits, 64);
            const int64_t rem = floorMod(rowBits, 64);
            const int64_t l = i + int64_t(s.minx) + rem;
            const int64_t r = i + int64_t(s.maxx) + rem;
            const int64_t t = g + floorDiv(l, 64);
            const int64_t last = g + floorDiv(r, 64);
            const uint64_t startMask = ~uint64_t(0) << floorMod(l, 64);
            const int64_t rb = floorMod(r, 64);
            const uint64_t endMask = rb == 63 ? ~uint64_t(0) : ((uint64_t(1) << (rb + 1)) - 1);
            const int64_t fc = 64 * floorDiv(l, 64) - rem;
            if (t == last) {
                addMask(t, startMask & endMask, fc);
                continue;
            }
            addMask(t, startMask, fc);
            for (int64_t w = t + 1; w < last; ++w)
                addMask(w, ~uint64_t(0), fc + 64 * (w - t));
            addMask(last, endMask, fc + 64 * (last - t));
        }
        if (pending)
            list.push_back(p);
    }
}

static inline void orWord(uint8_t *p, uint64_t mask)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    v |= mask;
    std::memcpy(p, &v, 8);
}

void FastDrawSparse1BitImage::stampAtUnchecked(DrawingParameters &dp, int x, int y) const
{
    if (dp.bits) {
        const int B = dp.bytesPerLine;
        if (B % 8 == 0 && B == rowBytes) {
            uint8_t *base = dp.bits + int64_t(y) * B + int64_t(x >> 6) * 8;
            for (const WordMask &e : wordMasks[x & 63]) {
                uint8_t *p = base + 8 * e.wordIndex;
                assert(p >= dp.bits && p + 8 <= dp.bitsEnd);
                orWord(p, e.mask);
            }
        } else {
            for (const HorizontalSlab &s : bitSlabs.slabs)
                dp.setSpanBits(s.y + y, s.minx + x, s.maxx + x);
        }
    }
    if (dp.currentSpansImage) {
        penSpanSlabWrites += spanSlabs.slabs.size();
        dp.currentSpansImage->addSlabsShifted(spanSlabs, x, y);
    }
}

void FastDrawSparse1BitImage::orWordsClipped(DrawingParameters &dp, int x, int y) const
{
    const int64_t B = dp.bytesPerLine;
    const int64_t total = dp.bitsEnd - dp.bits;
    const int64_t alignedCol = int64_t(x >> 6) * 64;
    for (const WordMask &e : wordMasks[x & 63]) {
        const int64_t m = alignedCol + e.firstColumn;
        if (m + 64 <= 0 || m >= 8 * B)
            continue;
        const int64_t offset = int64_t(y) * B + (alignedCol >> 3) + 8 * e.wordIndex;
        const int64_t rowStart = offset - (m >> 3);
        if (rowStart < 0)
            continue;
        if (rowStart + B > total)
            break;
        const int64_t firstByte = m < 0 ? (-m) >> 3 : 0;
        const int64_t endByte = std::min<int64_t>(8, B - (m >> 3));
        for (int64_t k = firstByte; k < endByte; ++k)
            dp.bits[offset + k] |= uint8_t(e.mask >> (8 * k));
    }
}

void FastDrawSparse1BitImage::stampAt(DrawingParameters &dp, int x, int y) const
{
    if (bbox.isEmpty())
        return;
    const int64_t left = int64_t(bbox.xmin) + x, right = int64_t(bbox.xmax) + x;
    const int64_t top = int64_t(bbox.ymin) + y, bottom = int64_t(bbox.ymax) + y;
    const bool wordPath = dp.bits && dp.bytesPerLine % 8 == 0 && dp.bytesPerLine == rowBytes;

    if (KanvoxSpansImage *img = dp.currentSpansImage) {
        penSpanSlabWrites += spanSlabs.slabs.size();
        const bool insideH = left > 0 && right < img->width();
        if (insideH && top >= 0 && bottom < img->height()) {
            img->addSlabsShifted(spanSlabs, x, y);
        } else if (insideH) {
            img->addSlabsShiftedRowChecked(spanSlabs, x, y);
        } else if (right >= 0 && left < img->width() && bottom >= 0 && top < img->height()) {
            for (const HorizontalSlab &s : spanSlabs.slabs)
                img->addSlabClipped(HorizontalSlab(s.y + y, s.minx + x, s.maxx + x));
        }
    }

    if (!dp.bits)
        return;
    if (right < 0 || left >= dp.width || bottom < 0 || top >= dp.height)
        return;
    const bool inside = left > 0 && right < dp.width && top >= 0 && bottom < dp.height;
    if (inside && wordPath) {
        uint8_t *base = dp.bits + int64_t(y) * dp.bytesPerLine + int64_t(x >> 6) * 8;
        for (const WordMask &e : wordMasks[x & 63]) {
            uint8_t *p = base + 8 * e.wordIndex;
            assert(p >= dp.bits && p + 8 <= dp.bitsEnd);
            orWord(p, e.mask);
        }
    } else if (wordPath) {
        orWordsClipped(dp, x, y);
    } else {
        for (const HorizontalSlab &s : bitSlabs.slabs)
            dp.setSpanBitsClipped(s.y + y, s.minx + x, s.maxx + x);
    }
}

// ---- Runs of stamps ----

namespace {

// Appends the joined union of two sorted lists of joined runs.
void mergeRuns(const PenRowUnions::Run *a, size_t na, const PenRowUnions::Run *b, size_t nb,
               std::vector<PenRowUnions::Run> &out)
{
    size_t i = 0, j = 0;
    const size_t first = out.size();
    while (i < na || j < nb) {
        const PenRowUnions::Run r = (j == nb || (i < na && a[i].minx <= b[j].minx)) ? a[i++] : b[j++];
        if (out.size() > first && int64_t(r.minx) <= int64_t(out.back().maxx) + 1)
            out.back().maxx = std::max(out.back().maxx, r.maxx);
        else
            out.push_back(r);
    }
}

} // namespace

PenRowUnions::PenRowUnions(const SetOfHorizontalSlabs &spans)
{
    SetOfHorizontalSlabs s = spans;
    s.normalize();
    if (s.slabs.empty())
        return;
    m_firstRow = s.slabs.front().y;
    m_rows = s.slabs.back().y - m_firstRow + 1;
    Level base;
    base.start.assign(size_t(m_rows) + 1, 0);
    for (const HorizontalSlab &h : s.slabs)
        ++base.start[size_t(h.y - m_firstRow) + 1];
    for (size_t r = 0; r < size_t(m_rows); ++r)
        base.start[r + 1] += base.start[r];
    base.runs.reserve(s.slabs.size());
    for (const HorizontalSlab &h : s.slabs)
        base.runs.push_back({h.minx, h.maxx});
    m_levels.push_back(std::move(base));
    for (int span = 1; 2 * span <= m_rows; span *= 2) {
        const Level &prev = m_levels.back();
        Level next;
        next.start.reserve(size_t(m_rows) + 1);
        next.runs.reserve(prev.runs.size());
        for (int r = 0; r < m_rows; ++r) {
            next.start.push_back(uint32_t(next.runs.size()));
            const Run *a = prev.runs.data() + prev.start[size_t(r)];
            const size_t na = prev.start[size_t(r) + 1] - prev.start[size_t(r)];
            if (r + span < m_rows) {
                const Run *b = prev.runs.data() + prev.start[size_t(r + span)];
                mergeRuns(a, na, b, prev.start[size_t(r + span) + 1] - prev.start[size_t(r + span)], next.runs);
            } else {
                next.runs.insert(next.runs.end(), a, a + na);
            }
        }
        next.start.push_back(uint32_t(next.runs.size()));
        m_levels.push_back(std::move(next));
    }
}

void PenRowUnions::unionOf(int first, int last, std::vector<Run> &out) const
{
    out.clear();
    first = std::max(first, 0);
    last = std::min(last, m_rows - 1);
    if (first > last)
        return;
    size_t k = 0;
    while ((int64_t(2) << k) <= int64_t(last) - first + 1)
        ++k;
    const Level &l = m_levels[k];
    const int second = last - (1 << k) + 1;
    const Run *a = l.runs.data() + l.start[size_t(first)];
    const Run *b = l.runs.data() + l.start[size_t(second)];
    mergeRuns(a, l.start[size_t(first) + 1] - l.start[size_t(first)], b,
              l.start[size_t(second) + 1] - l.start[size_t(second)], out);
}

// A 1-bit target takes the stamps one by one: its word masks are fast.
template <class Add>
void Pen::rowSlabs(const KanvoxSpansImage &img, int x0, int x1, int y, Add add) const
{
    if (bbox.isEmpty() || x1 < x0)
        return;
    // Row r of the pen swept over x0..x1: one slab per pen slab.
    for (const HorizontalSlab &s : spanSlabs.slabs) {
        const int64_t row = int64_t(s.y) + y;
        if (row < 0 || row >= img.height())
            continue;
        const int64_t a = int64_t(x0) + s.minx, b = int64_t(x1) + s.maxx;
        if (b < 0 || a > img.maxX())
            continue;
        add(row, a, b);
    }
}

template <class Add>
void Pen::columnSlabs(const KanvoxSpansImage &img, int x, int y0, int y1, Add add) const
{
    if (bbox.isEmpty() || y1 < y0)
        return;
    if (!m_rowUnions)
        m_rowUnions = std::make_unique<PenRowUnions>(spanSlabs);
    const PenRowUnions &u = *m_rowUnions;
    // Target row Y meets pen rows Y - y1 to Y - y0.
    const int64_t top = std::max<int64_t>(int64_t(y0) + u.firstRow(), 0);
    const int64_t bottom = std::min<int64_t>(int64_t(y1) + u.firstRow() + u.rowCount() - 1, img.height() - 1);
    std::vector<PenRowUnions::Run> runs;
    for (int64_t Y = top; Y <= bottom; ++Y) {
        const int64_t first = Y - y1 - u.firstRow(), last = Y - y0 - u.firstRow();
        u.unionOf(int(std::max<int64_t>(first, INT_MIN)), int(std::min<int64_t>(last, INT_MAX)), runs);
        for (const PenRowUnions::Run &r : runs) {
            const int64_t a = int64_t(r.minx) + x, b = int64_t(r.maxx) + x;
            if (b < 0 || a > img.maxX())
                continue;
            add(Y, a, b);
        }
    }
}

namespace {

// Adds a slab at once, clipped to the image's columns.
struct AddClipped {
    KanvoxSpansImage *img;
    void operator()(int64_t y, int64_t a, int64_t b) const
    {
        ++penSpanSlabWrites;
        img->addSlabClippedX(HorizontalSlab(int(y), int(std::max<int64_t>(a, 0)), int(std::min<int64_t>(b, img->maxX()))));
    }
};

} // namespace

void Pen::stampRow(DrawingParameters &dp, int x0, int x1, int y) const
{
    KanvoxSpansImage *img = dp.currentSpansImage;
    if (dp.bits || !img) {
        for (int64_t x = x0; x <= x1; ++x)
            stampAt(dp, int(x), y);
        return;
    }
    rowSlabs(*img, x0, x1, y, AddClipped{img});
}

void Pen::stampColumn(DrawingParameters &dp, int x, int y0, int y1) const
{
    KanvoxSpansImage *img = dp.currentSpansImage;
    if (dp.bits || !img) {
        for (int64_t y = y0; y <= y1; ++y)
            stampAt(dp, x, int(y));
        return;
    }
    columnSlabs(*img, x, y0, y1, AddClipped{img});
}

void Pen::stampFrame(KanvoxSpansImage &img, int x0, int x1, const int *rows, size_t rowCount, int y0, int y1,
                     const int *columns, size_t columnCount) const
{
    if (bbox.isEmpty())
        return;
    if (x1 < x0)
        rowCount = 0;
    if (y1 < y0)
        columnCount = 0;
    if (rowCount == 0 && columnCount == 0)
        return;
    if (!m_rowUnions)
        m_rowUnions = std::make_unique<PenRowUnions>(spanSlabs);
    const PenRowUnions &u = *m_rowUnions;
    const int64_t f = u.firstRow(), n = u.rowCount();
    if (n <= 0)
        return;
    // The image rows any side reaches.
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (size_t i = 0; i < rowCount; ++i) {
        top = std::min<int64_t>(top, int64_t(rows[i]) + f);
        bottom = std::max<int64_t>(bottom, int64_t(rows[i]) + f + n - 1);
    }
    if (columnCount > 0) {
        top = std::min<int64_t>(top, int64_t(y0) + f);
        bottom = std::max<int64_t>(bottom, int64_t(y1) + f + n - 1);
    }
    top = std::max<int64_t>(top, 0);
    bottom = std::min<int64_t>(bottom, int64_t(img.height()) - 1);
    if (top > bottom)
        return;
    const int64_t maxX = img.maxX();
    // A pen whose rows are single runs, each touching the next: the rows a
    // column run joins on an image row are one run, from the least left
    // end and the greatest right end of a window of pen rows that only
    // moves down from one image row to the next. Each image row then takes
    // a run from each side at most.
    const RowBounds &bounds = rowBounds();
    if (bounds.single && (columnCount == 0 || bounds.chained) && int64_t(bounds.left.size()) == n &&
        bounds.firstRow == f && rowCount <= 2 && columnCount <= 2 && (columnCount < 2 || columns[0] <= columns[1])) {
        const int32_t *l = bounds.left.data(), *r = bounds.right.data();
        // The least left and greatest right end of the pen rows a column
        // run joins on an image row, looked up for those rows alone: a
        // target far smaller than the pen (a repeat tile's placement) pays
        // for its own rows, not for every pen row above them.
        if (columnCount > 0 && !m_rowExtremes)
            m_rowExtremes = std::make_unique<RowExtremes>(bounds.left, bounds.right);
        const RowExtremes *extremes = m_rowExtremes.get();
        uint64_t writes = 0, filled = 0;
        // The sides held here rather than read through the pointers, which
        // the image's writes could alias: the pen rows each row side meets
        // at image row Y are Y - rowAt[i], beyond n when there is no side.
        const int64_t far = -(int64_t(1) << 40);
        const int64_t rowAt0 = rowCount > 0 ? int64_t(rows[0]) + f : far;
        const int64_t rowAt1 = rowCount > 1 ? int64_t(rows[1]) + f : far;
        const int64_t column0 = columnCount > 0 ? columns[0] : 0, column1 = columnCount > 1 ? columns[1] : 0;
        const int64_t left = x0, right = x1, firstEnd = int64_t(y1) + f, lastEnd = int64_t(y0) + f;
        // Rows that the sides provably give the runs of the row worked out
        // before them are not worked out again, and each empty one holds
        // the runs of the first row given them (head) rather than its own.
        const int32_t *sameAfter = bounds.sameAfter.data();
        const int64_t least0 = bounds.leastLeft[0], least1 = bounds.leastLeft[1];
        const int64_t greatest0 = bounds.greatestRight[0], greatest1 = bounds.greatestRight[1];
        // How many rows after row Y the least left and the greatest right
        // end of the pen rows from Y - hiAt to Y - loAt (those within the
        // pen, at least one) stay as they are; -1 when not known. They stay
        // while those rows meet the pen's widest rows on that side; past
        // them, on a pen whose ends only fall, then only rise (or the other
        // way round on the right), while the end row of the window nearest
        // the widest rows keeps its run.
        const bool leftValley = bounds.leftLowest[0] >= 0, rightHill = bounds.rightHighest[0] >= 0;
        auto extremesStay = [&](int64_t Y, int64_t hiAt, int64_t loAt) -> int64_t {
            const int64_t wf = std::max<int64_t>(Y - hiAt, 0), wl = std::min(Y - loAt, n - 1);
            auto side = [&](int64_t s0, int64_t s1, bool monotone) -> int64_t {
                if (wf <= s1 && wl >= s0)
                    return s1 + hiAt - Y;
                if (!monotone)
                    return -1;
                return sameAfter[wl < s0 ? wl : wf];
            };
            return std::min(side(least0, least1, leftValley), side(greatest0, greatest1, rightHill));
        };
        auto nextToColumns = [&](int64_t at) { return at >= lastEnd - 1 && at <= firstEnd + 1; };
        const bool frame = columnCount == 2 && column0 == left && column1 == right &&
                           (rowCount < 1 || nextToColumns(rowAt0)) && (rowCount < 2 || nextToColumns(rowAt1));
        // The pen rows any side lays on row Y: from Y - widestAt to Y - nearestAt.
        int64_t widestAt = firstEnd, nearestAt = lastEnd;
        for (size_t i = 0; i < rowCount; ++i) {
            widestAt = std::max(widestAt, i == 0 ? rowAt0 : rowAt1);
            nearestAt = std::min(nearestAt, i == 0 ? rowAt0 : rowAt1);
        }
        int64_t windowLo = 0, windowHi = -1;
        KanvoxSpansImage::Scanline::Run out[4], last[4];
        int laid = 0, lastLaid = -1;
        int64_t head = -1;
        uint64_t workedOut = 0;
        auto writeRow = [&](int64_t y) {
            writes += uint64_t(laid);
            KanvoxSpansImage::Scanline &row = img.row(int(y));
            if (row.isEmpty()) {
                row.assignFew(int(y), out, laid);
                ++filled;
                head = y;
            } else {
                row.insertSorted(int(y), out, size_t(laid));
            }
        };
        for (int64_t Y = top; Y <= bottom; ++Y) {
            ++workedOut;
            // The runs the rows and the columns lay on this image row.
            int64_t a[4], b[4];
            int m = 0;
            if (const int64_t k = Y - rowAt0; uint64_t(k) < uint64_t(n)) {
                a[m] = left + l[k];
                b[m] = right + r[k];
                ++m;
            }
            if (const int64_t k = Y - rowAt1; uint64_t(k) < uint64_t(n)) {
                a[m] = left + l[k];
                b[m] = right + r[k];
                ++m;
            }
            if (columnCount > 0) {
                // Image row Y meets pen rows Y - y1 to Y - y0.
                const int64_t first = std::max<int64_t>(Y - firstEnd, 0), last = std::min<int64_t>(Y - lastEnd, n - 1);
                if (first <= last) {
                    int64_t lo = 0, hi = 0;
                    extremes->over(first, last, lo, hi);
                    penFrameColumnRowsWeighed += 2;
                    windowLo = lo;
                    windowHi = hi;
                    a[m] = column0 + lo;
                    b[m] = column0 + hi;
                    ++m;
                    if (columnCount > 1) {
                        a[m] = column1 + lo;
                        b[m] = column1 + hi;
                        ++m;
                    }
                }
            }
            // How many rows after this one the sides give the same runs.
            // A frame whose rows lie at or next to its columns' ends: every
            // side on the row joins into one run, from the left column plus
            // the least left end of the pen rows laid to the right column
            // plus their greatest right end, while a row side bridges the
            // columns or the columns touch.
            int64_t same = -1;
            const bool rowSide0 = uint64_t(Y - rowAt0) < uint64_t(n), rowSide1 = uint64_t(Y - rowAt1) < uint64_t(n);
            if (frame && Y >= lastEnd && Y - firstEnd <= n - 1) {
                same = std::min({bottom - Y, firstEnd + n - 1 - Y, extremesStay(Y, widestAt, nearestAt)});
                if (rowSide0 || rowSide1) {
                    int64_t bridged = -1;
                    if (rowSide0)
                        bridged = rowAt0 + n - 1 - Y;
                    if (rowSide1)
                        bridged = std::max(bridged, rowAt1 + n - 1 - Y);
                    same = std::min(same, bridged);
                } else if (right - left > windowHi - windowLo + 1) {
                    same = -1;
                }
            }
            // Otherwise, while each row side stays within a stretch of equal
            // pen rows (or off the pen), and the columns' least left and
            // greatest right ends stay (or the columns stay off the pen).
            if (same < 0) {
                same = bottom - Y;
                auto rowSide = [&](int64_t k) {
                    if (k < 0)
                        same = std::min(same, -k - 1);
                    else if (k < n)
                        same = std::min<int64_t>(same, sameAfter[k]);
                };
                rowSide(Y - rowAt0);
                rowSide(Y - rowAt1);
                if (columnCount > 0 && same > 0) {
                    if (Y < lastEnd)
                        same = std::min(same, lastEnd - Y - 1);
                    else if (Y - firstEnd <= n - 1)
                        same = std::min(same, std::max<int64_t>(extremesStay(Y, firstEnd, lastEnd), 0));
                }
            }
            laid = 0;
            if (m == 0) {
                Y += same;
                lastLaid = 0;
                continue;
            }
            // By their left ends (the joins below do not depend on the order
            // of equal ones), joined where they touch, then clipped to the
            // image's columns.
            for (int i = 1; i < m; ++i)
                for (int j = i; j > 0 && a[j] < a[j - 1]; --j) {
                    std::swap(a[j], a[j - 1]);
                    std::swap(b[j], b[j - 1]);
                }
            int64_t lo = a[0], hi = b[0];
            for (int i = 1; i <= m; ++i) {
                if (i < m && a[i] <= hi + 1) {
                    hi = std::max(hi, b[i]);
                    continue;
                }
                const int64_t u0 = std::max<int64_t>(lo, 0), u1 = std::min(hi, maxX);
                if (u0 <= u1)
                    out[laid++] = KanvoxSpansImage::Scanline::Run(int32_t(u0), int32_t(u1));
                if (i < m) {
                    lo = a[i];
                    hi = b[i];
                }
            }
            // A head holds runs other than these once they change.
            bool kept = laid == lastLaid;
            for (int i = 0; kept && i < laid; ++i)
                kept = out[i] == last[i];
            if (!kept) {
                head = -1;
                lastLaid = laid;
                std::copy(out, out + laid, last);
            }
            if (laid == 0) {
                Y += same;
                continue;
            }
            const int64_t end = Y + same;
            for (; Y <= end && head < 0; ++Y)
                writeRow(Y);
            if (Y <= end) {
                writes += uint64_t(laid) * uint64_t(end - Y + 1);
                filled += uint64_t(img.holdRowsAs(int(Y), int(end), int(head), out, size_t(laid)));
                Y = end + 1;
            }
            --Y;
        }
        penFrameRowsWorkedOut += workedOut;
        penSpanSlabWrites += writes;
        KanvoxSpansImage::countRowsFilledInPlace(filled);
        return;
    }
    // Any other pen: the pen rows' runs and their unions, run by run.
    thread_local std::vector<PenRowUnions::Run> t_joined;
    thread_local std::vector<std::pair<int64_t, int64_t>> t_runs;
    thread_local std::vector<KanvoxSpansImage::Scanline::Run> t_laid;
    std::vector<PenRowUnions::Run> &joined = t_joined;
    std::vector<std::pair<int64_t, int64_t>> &runs = t_runs;
    std::vector<KanvoxSpansImage::Scanline::Run> &laid = t_laid;
    for (int64_t Y = top; Y <= bottom; ++Y) {
        runs.clear();
        for (size_t i = 0; i < rowCount; ++i) {
            const int64_t k = Y - rows[i] - f;
            if (k < 0 || k >= n)
                continue;
            size_t count = 0;
            const PenRowUnions::Run *r = u.rowRuns(int(k), count);
            for (size_t j = 0; j < count; ++j)
                runs.emplace_back(int64_t(x0) + r[j].minx, int64_t(x1) + r[j].maxx);
        }
        if (columnCount > 0) {
            const int64_t first = std::max<int64_t>(Y - y1 - f, 0), last = std::min<int64_t>(Y - y0 - f, n - 1);
            if (first <= last) {
                u.unionOf(int(first), int(last), joined);
                for (size_t i = 0; i < columnCount; ++i)
                    for (const PenRowUnions::Run &r : joined)
                        runs.emplace_back(int64_t(columns[i]) + r.minx, int64_t(columns[i]) + r.maxx);
            }
        }
        if (runs.empty())
            continue;
        std::sort(runs.begin(), runs.end());
        laid.clear();
        int64_t a = runs.front().first, c = runs.front().second;
        auto lay = [&]() {
            const int64_t lo = std::max<int64_t>(a, 0), hi = std::min(c, maxX);
            if (lo <= hi)
                laid.emplace_back(int32_t(lo), int32_t(hi));
        };
        for (size_t i = 1; i < runs.size(); ++i) {
            if (runs[i].first <= c + 1) {
                c = std::max(c, runs[i].second);
            } else {
                lay();
                a = runs[i].first;
                c = runs[i].second;
            }
        }
        lay();
        if (laid.empty())
            continue;
        penSpanSlabWrites += laid.size();
        img.row(int(Y)).insertSorted(int(Y), laid.data(), laid.size());
    }
}

namespace {

// Adds a slab to a gather.
struct AddGathered {
    SpanGather *gather;
    void operator()(int64_t y, int64_t a, int64_t b) const
    {
        ++penSpanSlabWrites;
        gather->add(y, a, b);
    }
};

} // namespace

void Pen::stampRow(SpanGather &gather, int x0, int x1, int y) const
{
    rowSlabs(gather.image(), x0, x1, y, AddGathered{&gather});
}

void Pen::stampColumn(SpanGather &gather, int x, int y0, int y1) const
{
    columnSlabs(gather.image(), x, y0, y1, AddGathered{&gather});
}

namespace {

// Adds a slab to a sort.
struct AddSorted {
    PenSlabSort *sort;
    void operator()(int64_t y, int64_t a, int64_t b) const
    {
        ++penSpanSlabWrites;
        sort->add(y, a, b);
    }
};

} // namespace

void Pen::stampAt(PenSlabSort &sort, int x, int y) const
{
    if (bbox.isEmpty())
        return;
    penSpanSlabWrites += spanSlabs.slabs.size();
    for (const HorizontalSlab &s : spanSlabs.slabs)
        sort.add(int64_t(s.y) + y, int64_t(s.minx) + x, int64_t(s.maxx) + x);
}

void Pen::stampRow(PenSlabSort &sort, int x0, int x1, int y) const
{
    rowSlabs(sort.image(), x0, x1, y, AddSorted{&sort});
}

void Pen::stampColumn(PenSlabSort &sort, int x, int y0, int y1) const
{
    columnSlabs(sort.image(), x, y0, y1, AddSorted{&sort});
}

// ---- Sorted slabs ----

namespace {

// Kept slabs past which a sort joins what it keeps into the rows before
// going on: its room stays within a few tens of megabytes.
constexpr size_t kSortKeptMax = size_t(1) << 20;
// Rows of held slabs a kept room may have.
constexpr size_t kSortKeptRows = size_t(1) << 20;

} // namespace

struct PenSlabSort::Room {
    std::vector<Run> held;
    std::vector<Slab> kept;
    std::vector<uint32_t> starts; // per row of the kept slabs, then their end
    std::vector<Scanline::Run> byRow;
};

namespace {

thread_local std::unique_ptr<PenSlabSort::Room> keptRoom;

} // namespace

PenSlabSort::PenSlabSort(KanvoxSpansImage &image) : m_img(image), m_height(image.height()), m_maxX(image.maxX()) {}

PenSlabSort::~PenSlabSort()
{
    flush();
    if (m_room && m_room->held.size() <= kSortKeptRows)
        keptRoom = std::move(m_room);
}

void PenSlabSort::takeRoom()
{
    m_room = keptRoom ? std::move(keptRoom) : std::make_unique<Room>();
    // A kept room's rows are all empty: its last sort flushed them.
    m_room->held.resize(size_t(std::max<int64_t>(m_height, 0)), Run{1, 0});
    m_held = m_room->held.data();
}

void PenSlabSort::keep(int32_t y, Run held)
{
    m_room->kept.push_back({y, held.minx, held.maxx});
    if (m_room->kept.size() >= kSortKeptMax)
        joinKept();
}

// Each row's kept slabs, in the order of their columns, in one join.
void PenSlabSort::joinKept()
{
    std::vector<Slab> &kept = m_room->kept;
    if (kept.empty())
        return;
    int first = INT32_MAX, last = -1;
    for (const Slab &s : kept) {
        first = std::min(first, s.y);
        last = std::max(last, s.y);
    }
    std::vector<uint32_t> &starts = m_room->starts;
    starts.assign(size_t(last - first) + 2, 0);
    for (const Slab &s : kept)
        ++starts[size_t(s.y - first) + 1];
    for (size_t r = 1; r < starts.size(); ++r)
        starts[r] += starts[r - 1];
    std::vector<Scanline::Run> &byRow = m_room->byRow;
    byRow.resize(kept.size());
    for (const Slab &s : kept)
        byRow[starts[size_t(s.y - first)]++] = Scanline::Run(s.minx, s.maxx);
    // The scatter moved each row's start to its end.
    uint32_t begin = 0;
    for (int y = first; y <= last; ++y) {
        const uint32_t end = starts[size_t(y - first)];
        if (end == begin)
            continue;
        Scanline::Run *runs = byRow.data() + begin;
        const size_t n = end - begin;
        auto byColumn = [](const Scanline::Run &p, const Scanline::Run &q) { return p.minx < q.minx; };
        if (!std::is_sorted(runs, runs + n, byColumn)) {
            // Walked right to left, a row's slabs come in the reverse order.
            std::reverse(runs, runs + n);
            if (!std::is_sorted(runs, runs + n, byColumn))
                std::sort(runs, runs + n, byColumn);
        }
        m_img.row(y).insertSorted(y, runs, n);
        begin = end;
    }
    kept.clear();
}

void PenSlabSort::flush()
{
    if (!m_room)
        return;
    for (int y = m_firstHeld; y <= m_lastHeld; ++y) {
        Run &h = m_held[y];
        if (h.minx <= h.maxx)
            m_room->kept.push_back({int32_t(y), h.minx, h.maxx});
        h = Run{1, 0};
    }
    m_firstHeld = INT32_MAX;
    m_lastHeld = -1;
    joinKept();
}

uint64_t Pen::spanSlabWrites()
{
    return penSpanSlabWrites;
}

uint64_t Pen::frameRowsWorkedOut()
{
    return penFrameRowsWorkedOut;
}

Pen::RowExtremes::RowExtremes(const std::vector<int32_t> &left, const std::vector<int32_t> &right)
{
    const size_t n = left.size();
    least.push_back(left);
    greatest.push_back(right);
    for (size_t span = 1; 2 * span <= n; span *= 2) {
        const std::vector<int32_t> &l = least.back(), &r = greatest.back();
        std::vector<int32_t> nl(n - 2 * span + 1), nr(n - 2 * span + 1);
        for (size_t i = 0; i < nl.size(); ++i) {
            nl[i] = std::min(l[i], l[i + span]);
            nr[i] = std::max(r[i], r[i + span]);
        }
        least.push_back(std::move(nl));
        greatest.push_back(std::move(nr));
    }
}

void Pen::RowExtremes::over(int64_t first, int64_t last, int64_t &lo, int64_t &hi) const
{
    const int level = 63 - __builtin_clzll(uint64_t(last - first + 1));
    const int64_t second = last - (int64_t(1) << level) + 1;
    const std::vector<int32_t> &l = least[size_t(level)], &r = greatest[size_t(level)];
    lo = std::min(l[size_t(first)], l[size_t(second)]);
    hi = std::max(r[size_t(first)], r[size_t(second)]);
}

uint64_t Pen::frameColumnRowsWeighed()
{
    return penFrameColumnRowsWeighed;
}

uint64_t Pen::sweepComparisons()
{
    return penSweepComparisons;
}

namespace {

// The first rows of the longest runs of rows, taken from the top, along
// which the edge moves by one and the same number of columns a row; then
// the number of rows.
std::vector<int32_t> straightRuns(const std::vector<int32_t> &e)
{
    std::vector<int32_t> starts;
    const size_t m = e.size();
    for (size_t first = 0; first < m;) {
        starts.push_back(int32_t(first));
        size_t last = first + 1; // one past the run
        if (last < m) {
            const int64_t d = int64_t(e[last]) - e[first];
            while (last + 1 < m && int64_t(e[last + 1]) - e[last] == d)
                ++last;
            ++last;
        }
        first = last;
    }
    starts.push_back(int32_t(m));
    return starts;
}

} // namespace

const Pen::RowBounds &Pen::rowBounds() const
{
    if (m_rowBounds)
        return *m_rowBounds;
    auto b = std::make_unique<RowBounds>();
    SetOfHorizontalSlabs s = spanSlabs;
    s.normalize();
    bool single = !s.slabs.empty();
    for (size_t i = 1; single && i < s.slabs.size(); ++i)
        single = s.slabs[i].y == s.slabs[i - 1].y + 1;
    // Ends within a quarter of the int range: a swept end, a point's column
    // plus a pen's end, fits in 32 bits.
    constexpr int32_t kNear = 1 << 28;
    if (single) {
        b->firstRow = s.slabs.front().y;
        for (const HorizontalSlab &h : s.slabs) {
            b->left.push_back(h.minx);
            b->right.push_back(h.maxx);
            single = single && h.minx >= -kNear && h.maxx <= kNear;
        }
    }
    b->single = single;
    if (single) {
        const std::vector<int32_t> &l = b->left, &r = b->right;
        const size_t m = l.size();
        // The stamps of curve rows j and j + 1 meet on every row they share
        // (pen rows k and k - 1) when the pen bridges what a step to the
        // next curve row can open. Going right, the next run starts at most
        // one column past the last one's end: row k - 1 must reach row k's
        // right end, L[k - 1] <= R[k], and row k touch row k - 1's, L[k] <=
        // R[k - 1] + 1. Going left, the other way round; standing in one
        // column, the rows need only touch.
        int64_t backGap = INT64_MIN, foreGap = INT64_MIN; // L[k - 1] - R[k], L[k] - R[k - 1]
        for (size_t k = 1; k < m; ++k) {
            backGap = std::max<int64_t>(backGap, int64_t(l[k - 1]) - r[k]);
            foreGap = std::max<int64_t>(foreGap, int64_t(l[k]) - r[k - 1]);
        }
        b->joins[0] = backGap <= 1 && foreGap <= 0;
        b->joins[1] = backGap <= 1 && foreGap <= 1;
        b->joins[2] = backGap <= 0 && foreGap <= 1;
        bool chained = true;
        for (size_t k = 1; chained && k < m; ++k)
            chained = int64_t(l[k]) <= int64_t(r[k - 1]) + 1 && int64_t(l[k - 1]) <= int64_t(r[k]) + 1;
        b->chained = chained;
        b->leftLines = straightRuns(l);
        b->rightLines = straightRuns(r);
        // Falling then rising on the left, rising then falling on the right;
        // the first and the last row of the extreme.
        const size_t lowest = size_t(std::min_element(l.begin(), l.end()) - l.begin());
        const size_t highest = size_t(std::max_element(r.begin(), r.end()) - r.begin());
        bool leftOk = true, rightOk = true;
        for (size_t k = 1; k < m; ++k) {
            leftOk = leftOk && (k <= lowest ? l[k] <= l[k - 1] : l[k] >= l[k - 1]);
            rightOk = rightOk && (k <= highest ? r[k] >= r[k - 1] : r[k] <= r[k - 1]);
        }
        size_t lowestEnd = lowest, highestEnd = highest;
        while (lowestEnd + 1 < m && l[lowestEnd + 1] == l[lowest])
            ++lowestEnd;
        while (highestEnd + 1 < m && r[highestEnd + 1] == r[highest])
            ++highestEnd;
        b->leastLeft[0] = int(lowest);
        b->leastLeft[1] = int(lowestEnd);
        b->greatestRight[0] = int(highest);
        b->greatestRight[1] = int(highestEnd);
        b->sameAfter.assign(m, 0);
        for (size_t k = m - 1; k-- > 0;)
            if (l[k] == l[k + 1] && r[k] == r[k + 1])
                b->sameAfter[k] = b->sameAfter[k + 1] + 1;
        if (leftOk) {
            b->leftLowest[0] = int(lowest);
            b->leftLowest[1] = int(lowestEnd);
        }
        if (rightOk) {
            b->rightHighest[0] = int(highest);
            b->rightHighest[1] = int(highestEnd);
        }
        std::vector<int32_t> negated(m);
        for (size_t k = 0; k < m; ++k)
            negated[k] = -r[k];
        for (int step : {4, 32, 256}) {
            if (size_t(step) >= m)
                break;
            b->leftSteps.emplace_back(l, step);
            b->rightSteps.emplace_back(negated, step);
        }
    } else {
        b->left.clear();
        b->right.clear();
    }
    m_rowBounds = std::move(b);
    return *m_rowBounds;
}

Pen::EdgeSteps::EdgeSteps(const std::vector<int32_t> &e, int s) : step(s)
{
    const int64_t m = int64_t(e.size());
    low = INT32_MAX;
    high = INT32_MIN;
    for (int64_t k = s; k < m; ++k) {
        low = std::min(low, e[size_t(k - s)] - e[size_t(k)]);
        high = std::max(high, e[size_t(k - s)] - e[size_t(k)]);
    }
    const size_t range = size_t(int64_t(high) - low + 1);
    std::vector<int32_t> last(range, -1), first(range, int32_t(m));
    for (int64_t k = s; k < m; ++k) {
        const size_t d = size_t(e[size_t(k - s)] - e[size_t(k)] - low);
        last[d] = std::max(last[d], int32_t(k));
        first[d] = std::min(first[d], int32_t(k - s));
    }
    // below[A]: one past the last row k with e[k - s] - e[k] > A; above[B]:
    // the first row k with e[k] - e[k + s] <= B.
    below.assign(range, 0);
    above.assign(range, 0);
    int32_t run = -1;
    for (size_t d = range; d-- > 0;) {
        below[d] = std::max<int32_t>(int32_t(s), run + 1);
        run = std::max(run, last[d]);
    }
    run = int32_t(m - s);
    for (size_t d = 0; d < range; ++d) {
        run = std::min(run, first[d]);
        above[d] = run;
    }
}

inline int64_t Pen::EdgeSteps::end(int64_t A, int64_t rows) const
{
    if (A < low)
        return rows;
    if (A >= high)
        return step;
    return below[size_t(A - low)];
}

inline int64_t Pen::EdgeSteps::begin(int64_t B, int64_t rows) const
{
    if (B >= high)
        return 0;
    if (B < low)
        return rows - step;
    return above[size_t(B - low)];
}

bool Pen::sweepsCurves() const
{
    const RowBounds &b = rowBounds();
    return b.single && (b.joins[0] || b.joins[1] || b.joins[2]);
}

bool Pen::sweepsPieces(int xStep) const
{
    const RowBounds &b = rowBounds();
    return b.single && xStep >= -1 && xStep <= 1 && b.joins[xStep + 1];
}

bool Pen::sweepsEveryWay() const
{
    const RowBounds &b = rowBounds();
    return b.single && b.joins[0] && b.joins[1] && b.joins[2];
}

namespace {

// dst[k] = min(dst[k], v + src[k]) for k in [0, n); raiseTo: max. Where
// the processor has them, in 256-bit vectors, eight ends at a time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PEN_WIDE_VECTORS 1
// The least (Least) or the greatest, eight ends at a time.
template <bool Least>
__attribute__((target("avx2"))) void boundToWide(int32_t *dst, const int32_t *src, int64_t n, int32_t v)
{
    const __m256i add = _mm256_set1_epi32(v);
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i s = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + k)), add);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst + k));
        const __m256i bound = Least ? _mm256_min_epi32(d, s) : _mm256_max_epi32(d, s);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + k), bound);
    }
    for (; k < n; ++k)
        dst[k] = Least ? std::min(dst[k], v + src[k]) : std::max(dst[k], v + src[k]);
}

bool wideVectors()
{
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

void lowerTo(int32_t *dst, const int32_t *src, int64_t n, int32_t v)
{
#ifdef PEN_WIDE_VECTORS
    if (n >= 16 && wideVectors()) {
        boundToWide<true>(dst, src, n, v);
        return;
    }
#endif
    for (int64_t k = 0; k < n; ++k)
        dst[k] = std::min(dst[k], v + src[k]);
}

void raiseTo(int32_t *dst, const int32_t *src, int64_t n, int32_t v)
{
#ifdef PEN_WIDE_VECTORS
    if (n >= 16 && wideVectors()) {
        boundToWide<false>(dst, src, n, v);
        return;
    }
#endif
    for (int64_t k = 0; k < n; ++k)
        dst[k] = std::max(dst[k], v + src[k]);
}

} // namespace

// Row t of the sweep (target row firstRow + firstPenRow + t) meets pen row
// k of the stamps of curve row j = t - k. The stamps of one piece of a
// curve, each meeting the next one's on every row they share, join into
// one run on every row: from the least of their left ends to the greatest
// of their right ends. Where the runs move one way and the pen's edge the
// other, the end comes from one curve row found at once; the other half of
// the pen's rows is swept.
void Pen::sweepRuns(SpanGather &gather, int firstRow, const PenRowUnions::Run *runs, size_t count,
                    int xStep) const
{
    const KanvoxSpansImage *img = &gather.image();
    if (count == 0)
        return;
    const RowBounds &pb = rowBounds();
    assert(sweepsPieces(xStep));
    const int64_t n = int64_t(count), m = int64_t(pb.left.size());
    const int64_t origin = int64_t(firstRow) + pb.firstRow; // target row of t = 0
    const int64_t tLow = std::max<int64_t>(0, -origin);
    const int64_t tHigh = std::min<int64_t>(n + m - 2, int64_t(img->height()) - 1 - origin);
    if (tLow > tHigh)
        return;
    const int64_t rows = tHigh - tLow + 1;
    // The rows' ends, in buffers this thread keeps for the next piece.
    thread_local std::vector<int32_t> keptLeft, keptRight;
    std::vector<int32_t> &left = keptLeft, &right = keptRight;
    left.assign(size_t(rows), INT32_MAX);
    right.assign(size_t(rows), INT32_MIN);
    const int32_t *L = pb.left.data(), *R = pb.right.data();
    uint64_t weighed = 0; // for sweepComparisons()

    // Pen rows [k0, k1) of every curve row, swept; of those, only the rows
    // that no curve row some steps above or below beats on the same row.
    auto edge = [&](bool leftSide, int64_t j) { return leftSide ? int64_t(runs[j].minx) : -int64_t(runs[j].maxx); };
    // Each edge's own code: the side is a constant of the type (std::true_type: left).
    auto sweep = [&](auto side, int64_t k0, int64_t k1) {
        constexpr bool leftSide = decltype(side)::value;
        const std::vector<EdgeSteps> &steps = leftSide ? pb.leftSteps : pb.rightSteps;
        for (int64_t j = 0; j < n; ++j) {
            int64_t first = k0, last = k1;
            for (const EdgeSteps &e : steps) {
                if (j + e.step < n)
                    last = std::min(last, e.end(edge(leftSide, j) - edge(leftSide, j + e.step), m));
                if (j >= e.step)
                    first = std::max(first, e.begin(edge(leftSide, j - e.step) - edge(leftSide, j), m));
            }
            const int64_t a = std::max(first, tLow - j), b = std::min(last, tHigh - j + 1);
            if (a >= b)
                continue;
            weighed += uint64_t(b - a);
            int32_t *dst = (leftSide ? left.data() : right.data()) + (j + a - tLow);
            if (leftSide)
                lowerTo(dst, L + a, b - a, runs[j].minx);
            else
                raiseTo(dst, R + a, b - a, runs[j].maxx);
        }
    };
    // Pen rows s0 to s1 - 1 along one straight run of the edge, where
    // e[k] = e[s0] + d (k - s0): row t's end from them is e[s0] + d (t - s0)
    // plus the least (on the right the greatest) of edge_j - d j over the
    // curve rows j = t - s1 + 1 to t - s0, a window that moves one row
    // down with t: kept in a queue of the rows that can still win.
    std::vector<int64_t> queue;
    auto sweepStraight = [&](auto side, int64_t s0, int64_t s1) {
        constexpr bool leftSide = decltype(side)::value;
        const int32_t *e = leftSide ? L : R;
        const int64_t d = s1 - s0 > 1 ? int64_t(e[s0 + 1]) - e[s0] : 0;
        auto value = [&](int64_t j) { return (leftSide ? int64_t(runs[j].minx) : int64_t(runs[j].maxx)) - d * j; };
        const int64_t t0 = std::max(tLow, s0), t1 = std::min(tHigh, n + s1 - 2);
        queue.clear();
        size_t head = 0;
        int64_t next = std::max<int64_t>(0, t0 - s1 + 1);
        int32_t *dst = leftSide ? left.data() : right.data();
        for (int64_t t = t0; t <= t1; ++t) {
            for (const int64_t hi = std::min(n - 1, t - s0); next <= hi; ++next) {
                const int64_t v = value(next);
                while (queue.size() > head && (leftSide ? value(queue.back()) >= v : value(queue.back()) <= v))
                    queue.pop_back();
                queue.push_back(next);
                ++weighed;
            }
            while (queue[head] < t - s1 + 1)
                ++head;
            ++weighed;
            const int32_t v = int32_t(value(queue[head]) + e[s0] + d * (t - s0));
            int32_t &out = dst[t - tLow];
            out = leftSide ? std::min(out, v) : std::max(out, v);
        }
    };
    // Pen rows k0 to k1 - 1 of one edge: along its straight runs when it
    // has few, each in one pass down the rows; else curve row by curve row.
    auto sweepEdge = [&](auto side, int64_t k0, int64_t k1) {
        constexpr bool leftSide = decltype(side)::value;
        if (k0 >= k1)
            return;
        const std::vector<int32_t> &starts = leftSide ? pb.leftLines : pb.rightLines;
        const size_t first = size_t(std::upper_bound(starts.begin(), starts.end(), int32_t(k0)) - starts.begin()) - 1;
        const size_t end = size_t(std::lower_bound(starts.begin(), starts.end(), int32_t(k1)) - starts.begin());
        constexpr size_t kFewRuns = 24;
        if (end - first > kFewRuns) {
            sweep(side, k0, k1);
            return;
        }
        for (size_t i = first; i < end; ++i)
            sweepStraight(side, std::max<int64_t>(starts[i], k0), std::min<int64_t>(starts[i + 1], k1));
    };
    // The end of row t from the curve row j, when there is one.
    auto take = [&](bool leftSide, int64_t t, int64_t j) {
        const int64_t k = t - j;
        if (j < 0 || j >= n || k < 0 || k >= m)
            return;
        int32_t &v = (leftSide ? left : right)[size_t(t - tLow)];
        v = leftSide ? std::min(v, runs[j].minx + L[k]) : std::max(v, runs[j].maxx + R[k]);
    };

    // The extreme's row nearest the half that is swept.
    const int64_t kl = pb.leftLowest[xStep <= 0 ? 0 : 1], kr = pb.rightHighest[xStep <= 0 ? 1 : 0];
    if (kl < 0) {
        sweepEdge(std::true_type(), 0, m);
    } else if (xStep <= 0) {
        // Rows below the pen's widest left point: the lowest curve row wins.
        for (int64_t t = tLow; t <= tHigh; ++t)
            take(true, t, std::min(n - 1, t - kl));
        sweepEdge(std::true_type(), 0, kl);
    } else {
        for (int64_t t = tLow; t <= tHigh; ++t)
            take(true, t, std::max<int64_t>(0, t - kl));
        sweepEdge(std::true_type(), kl + 1, m);
    }
    if (kr < 0) {
        sweepEdge(std::false_type(), 0, m);
    } else if (xStep <= 0) {
        for (int64_t t = tLow; t <= tHigh; ++t)
            take(false, t, std::max<int64_t>(0, t - kr));
        sweepEdge(std::false_type(), kr + 1, m);
    } else {
        for (int64_t t = tLow; t <= tHigh; ++t)
            take(false, t, std::min(n - 1, t - kr));
        sweepEdge(std::false_type(), 0, kr);
    }

    penSweepComparisons += weighed;
    penSpanSlabWrites += uint64_t(gather.addRows(int(origin + tLow), left.data(), right.data(), rows));
}

bool Pen::thinLine(int &slope, int64_t &column0, int &firstRow, int &lastRow) const
{
    const std::vector<HorizontalSlab> &slabs = spanSlabs.slabs;
    if (bbox.isEmpty() || slabs.size() < 2)
        return false;
    int top = INT_MAX, bottom = INT_MIN;
    for (const HorizontalSlab &h : slabs) {
        if (h.minx != h.maxx)
            return false;
        top = std::min(top, h.y);
        bottom = std::max(bottom, h.y);
    }
    // One slab a row, every row from the first to the last.
    if (int64_t(bottom) - top + 1 != int64_t(slabs.size()))
        return false;
    std::vector<int> column(slabs.size(), INT_MIN);
    for (const HorizontalSlab &h : slabs) {
        int &c = column[size_t(h.y - top)];
        if (c != INT_MIN)
            return false;
        c = h.minx;
    }
    const int64_t step = int64_t(column[1]) - column[0];
    if (step < -1 || step > 1)
        return false;
    for (size_t k = 1; k < column.size(); ++k)
        if (int64_t(column[k]) - column[k - 1] != step)
            return false;
    slope = int(step);
    column0 = int64_t(column[0]) - step * top;
    firstRow = top;
    lastRow = bottom;
    return true;
}

namespace {

thread_local uint64_t t_sweptLinePoints = 0;

// Rows and columns of points past which a thin line's sweep would take
// more room than stamping them one by one.
constexpr int64_t kLineSweepMax = int64_t(1) << 22;

} // namespace

uint64_t PenRunStamper::sweptLinePoints()
{
    return t_sweptLinePoints;
}

namespace {

// The pieces' run buffers of the stampers gone on this thread, for the next
// ones (a few stampers live at once): a drag's redraws take no block for
// them again. Larger buffers are let go.
constexpr size_t kKeptPieceBuffers = 4;
constexpr size_t kKeptPieceRunsMax = size_t(1) << 18;
thread_local std::vector<std::vector<PenRowUnions::Run>> t_keptPieceRuns;

} // namespace

PenRunStamper::PenRunStamper(const Pen &pen, DrawingParameters &dp)
    : m_pen(pen), m_dp(dp),
      m_gather(!dp.bits && dp.currentSpansImage ? std::make_unique<SpanGather>(*dp.currentSpansImage) : nullptr),
      m_sort(m_gather ? std::make_unique<PenSlabSort>(*dp.currentSpansImage) : nullptr),
      m_sweep(m_gather && pen.sweepsCurves())
{
    m_line = m_gather && pen.thinLine(m_slope, m_column0, m_lineFirst, m_lineLast);
    std::vector<std::vector<PenRowUnions::Run>> &kept = t_keptPieceRuns;
    if (m_sweep && !kept.empty()) {
        m_runs.swap(kept.back());
        kept.pop_back();
    }
}

PenRunStamper::~PenRunStamper()
{
    flush();
    std::vector<std::vector<PenRowUnions::Run>> &kept = t_keptPieceRuns;
    if (m_runs.capacity() != 0 && m_runs.capacity() <= kKeptPieceRunsMax && kept.size() < kKeptPieceBuffers) {
        m_runs.clear();
        kept.push_back(std::move(m_runs));
    }
}

// Far points (beyond a quarter of the int range) are stamped alone: the
// sweep's ends must fit in 32 bits.
void PenRunStamper::addToPiece(int x, int y)
{
    constexpr int kFar = 1 << 29;
    const bool far = x > kFar || x < -kFar || y > kFar || y < -kFar;
    if (m_open && !far) {
        const int dx = x - m_x, dy = y - m_y;
        const bool near = dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
        if (near && (dx == 0 || m_stepX == 0 || dx == m_stepX) && (dy == 0 || m_stepY == 0 || dy == m_stepY)) {
            if (dx != 0)
                m_stepX = dx;
            if (dy != 0) {
                m_stepY = dy;
                m_runs.push_back({x, x});
            } else {
                PenRowUnions::Run &r = m_runs.back();
                r.minx = std::min(r.minx, x);
                r.maxx = std::max(r.maxx, x);
            }
            m_x = x;
            m_y = y;
            return;
        }
    }
    flushPiece();
    if (far) {
        m_pen.stampAt(m_dp, x, y);
        return;
    }
    m_open = true;
    m_runs.assign(1, PenRowUnions::Run{x, x});
    m_firstY = y;
    m_x = x;
    m_y = y;
    m_stepX = m_stepY = 0;
}

void PenRunStamper::flushPiece()
{
    if (!m_open)
        return;
    m_open = false;
    const size_t n = m_runs.size();
    if (n == 1) {
        const PenRowUnions::Run r = m_runs.front();
        if (r.minx == r.maxx)
            m_pen.stampAt(*m_sort, r.minx, m_firstY);
        else
            m_pen.stampRow(*m_sort, r.minx, r.maxx, m_firstY);
        return;
    }
    int first = m_firstY, xStep = m_stepX;
    if (m_stepY < 0) {
        // Walked upwards: the same runs from the top down.
        std::reverse(m_runs.begin(), m_runs.end());
        first = m_firstY - int(n - 1);
        xStep = -xStep;
    }
    if (m_pen.sweepsPieces(xStep)) {
        m_pen.sweepRuns(*m_gather, first, m_runs.data(), n, xStep);
        return;
    }
    // Stamps that need not meet on a row: the piece's points again, by
    // rows and columns, from left to right: each target row then takes its
    // slabs in the order of their columns, at its end, not each in front
    // of those it has (the same stamps in any order are the same pixels).
    for (size_t i = 0; i < n; ++i) {
        const size_t k = xStep >= 0 ? i : n - 1 - i;
        const PenRowUnions::Run &r = m_runs[k];
        const int y = first + int(k);
        for (int64_t x = r.minx; x <= r.maxx; ++x)
            addToRun(int(x), y);
    }
    flushRun();
}

void PenRunStamper::add(int x, int y)
{
    if (m_line)
        m_points.emplace_back(x, y);
    else
        addOne(x, y);
}

void PenRunStamper::addOne(int x, int y)
{
    if (!m_gather)
        m_pen.stampAt(m_dp, x, y);
    else if (m_sweep)
        addToPiece(x, y);
    else
        addToRun(x, y);
}

// A thin line pen stamped at point p puts on row Y, for Y - p.y from the
// pen's first row to its last, the one pixel u + column0 + slope * Y, where
// u = p.x - slope * p.y. Going down the target rows, the points whose stamp
// reaches the row are a window of the points' rows: each point enters and
// leaves a count per u once, and each row is read off the u that have a
// point, as runs in the order of their columns, and joined into the row
// at once. The same pixels as every stamp, with no slab per pen row and
// point.
void PenRunStamper::sweepLine()
{
    if (m_points.empty())
        return;
    std::vector<QPoint> points;
    points.swap(m_points);
    KanvoxSpansImage &img = m_gather->image();
    const int64_t s = m_slope;
    int64_t ylo = INT64_MAX, yhi = INT64_MIN, ulo = INT64_MAX, uhi = INT64_MIN;
    for (const QPoint &p : points) {
        const int64_t u = int64_t(p.x()) - s * p.y();
        ylo = std::min<int64_t>(ylo, p.y());
        yhi = std::max<int64_t>(yhi, p.y());
        ulo = std::min(ulo, u);
        uhi = std::max(uhi, u);
    }
    const int64_t top = std::max<int64_t>(ylo + m_lineFirst, 0);
    const int64_t bottom = std::min<int64_t>(yhi + m_lineLast, int64_t(img.height()) - 1);
    if (top > bottom || img.maxX() < 0)
        return;
    const int64_t rows = yhi - ylo + 1, columns = uhi - ulo + 1;
    if (rows > kLineSweepMax || columns > kLineSweepMax) {
        m_line = false;
        for (const QPoint &p : points)
            addOne(p.x(), p.y());
        m_line = true;
        return;
    }
    t_sweptLinePoints += points.size();
    // The points' u by their rows.
    std::vector<uint32_t> starts(size_t(rows) + 1, 0), us(points.size());
    for (const QPoint &p : points)
        ++starts[size_t(p.y() - ylo) + 1];
    for (size_t r = 1; r < starts.size(); ++r)
        starts[r] += starts[r - 1];
    {
        std::vector<uint32_t> at(starts.begin(), starts.end() - 1);
        for (const QPoint &p : points)
            us[at[size_t(p.y() - ylo)]++] = uint32_t(int64_t(p.x()) - s * p.y() - ulo);
    }
    // A spare zero word past the last u ends every run.
    const size_t words = size_t(columns) / 64 + 2;
    std::vector<uint64_t> bits(words, 0);
    std::vector<uint32_t> count(size_t(columns), 0);
    std::vector<KanvoxSpansImage::Scanline::Run> runs;
    auto pointsOfRow = [&](int64_t py, auto f) {
        if (py < ylo || py > yhi)
            return;
        for (uint32_t k = starts[size_t(py - ylo)]; k < starts[size_t(py - ylo) + 1]; ++k)
            f(us[k]);
    };
    const int64_t maxX = img.maxX();
    for (int64_t Y = ylo + m_lineFirst; Y <= bottom; ++Y) {
        pointsOfRow(Y - m_lineFirst, [&](uint32_t u) {
            if (count[u]++ == 0)
                bits[u >> 6] |= uint64_t(1) << (u & 63);
        });
        pointsOfRow(Y - m_lineLast - 1, [&](uint32_t u) {
            if (--count[u] == 0)
                bits[u >> 6] &= ~(uint64_t(1) << (u & 63));
        });
        if (Y < top)
            continue;
        // Column of index u on this row: u + off; only those on the image.
        const int64_t off = ulo + m_column0 + s * Y;
        const int64_t first = std::max<int64_t>(0, -off), last = std::min<int64_t>(columns - 1, maxX - off);
        if (first > last)
            continue;
        runs.clear();
        size_t i = size_t(first);
        const size_t end = size_t(last) + 1;
        while (i < end) {
            size_t w = i >> 6;
            uint64_t word = bits[w] & (~uint64_t(0) << (i & 63));
            while (!word && (w << 6) + 64 < end)
                word = bits[++w];
            if (!word)
                break;
            const size_t a = (w << 6) + size_t(__builtin_ctzll(word));
            if (a >= end)
                break;
            uint64_t gap = ~bits[w] & (~uint64_t(0) << (a & 63));
            while (!gap)
                gap = ~bits[++w];
            const size_t b = std::min(end, (w << 6) + size_t(__builtin_ctzll(gap)));
            runs.emplace_back(int32_t(int64_t(a) + off), int32_t(int64_t(b) - 1 + off));
            i = b;
        }
        if (runs.empty())
            continue;
        penSpanSlabWrites += runs.size();
        img.row(int(Y)).insertSorted(int(Y), runs.data(), runs.size());
    }
}

void PenRunStamper::addToRun(int x, int y)
{
    if (m_runOpen) {
        // A run not yet given its direction spans its one point.
        const int64_t along = m_direction == None ? 0 : 1;
        auto next = [&](int64_t v, int64_t fixed) {
            const int64_t low = along ? m_low : fixed, high = along ? m_high : fixed;
            return v == high + 1 || v == low - 1;
        };
        const bool rowStep = m_direction != Column && y == m_runY && next(x, m_runX);
        const bool columnStep = m_direction != Row && x == m_runX && next(y, m_runY);
        if (m_direction == None && (rowStep || columnStep)) {
            m_direction = rowStep ? Row : Column;
            m_low = m_high = rowStep ? m_runX : m_runY;
        }
        if (m_direction == Row && rowStep) {
            m_low = std::min(m_low, x);
            m_high = std::max(m_high, x);
            return;
        }
        if (m_direction == Column && columnStep) {
            m_low = std::min(m_low, y);
            m_high = std::max(m_high, y);
            return;
        }
        if (x == m_runX && y == m_runY && m_direction == None)
            return;
        flushRun();
    }
    m_runOpen = true;
    m_direction = None;
    m_runX = x;
    m_runY = y;
}

void PenRunStamper::flushRun()
{
    if (!m_runOpen)
        return;
    m_runOpen = false;
    if (m_direction == Row)
        m_pen.stampRow(*m_sort, m_low, m_high, m_runY);
    else if (m_direction == Column)
        m_pen.stampColumn(*m_sort, m_runX, m_low, m_high);
    else
        m_pen.stampAt(*m_sort, m_runX, m_runY);
}

void PenRunStamper::flush()
{
    sweepLine();
    flushPiece();
    flushRun();
    if (m_gather)
        m_gather->flush();
    if (m_sort)
        m_sort->flush();
}

// ---- Convex body ----

double ConvexPixelBody::slope(const BorderPixel &p, const BorderPixel &q)
{
    if (p.y == q.y)
        return q.x < p.x ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return double(q.x - p.x) / double(p.y - q.y);
}

ConvexPixelBody::ConvexPixelBody(const SetOfHorizontalSlabs &slabSet)
{
    SetOfHorizontalSlabs s = slabSet;
    s.normalize();
    for (const HorizontalSlab &h : s.slabs) {
        BorderPixel l, r;
        l.x = h.minx;
        l.y = h.y;
        l.pixelType = BorderPixel::Minx;
        r.x = h.maxx;
        r.y = h.y;
        r.pixelType = BorderPixel::Maxx;
        sides[0].push_back(l);
        sides[1].push_back(r);
    }
    std::reverse(sides[0].begin(), sides[0].end());

    for (int side = 0; side < 2; ++side) {
        std::vector<BorderPixel> &px = sides[side];
        const size_t n = px.size();
        if (n == 0)
            continue;
        std::vector<size_t> cand;
        cand.push_back(0);
        for (size_t c = 1; c + 1 < n; ++c)
            if (slope(px[c], px[c - 1]) < slope(px[c], px[c + 1]))
                cand.push_back(c);
        if (n > 1)
            cand.push_back(n - 1);

        bool removed = true;
        while (removed && cand.size() > 2) {
            removed = false;
            std::vector<size_t> kept;
            kept.push_back(cand[0]);
            for (size_t k = 1; k + 1 < cand.size(); ++k) {
                BorderPixel &a = px[kept.back()];
                BorderPixel &b = px[cand[k]];
                BorderPixel &c = px[cand[k + 1]];
                double sa = slope(b, a), sc = slope(b, c);
                if (sa < sc) {
                    b.minSlopeOfNormalOfTangent = sa;
                    b.maxSlopeOfNormalOfTangent = sc;
                    kept.push_back(cand[k]);
                } else {
                    removed = true;
                }
            }
            kept.push_back(cand.back());
            cand.swap(kept);
        }
        for (size_t k : cand)
            px[k].isOuterPixel = true;
        for (size_t k = 0; k + 1 < cand.size(); ++k) {
            double sl = slope(px[cand[k]], px[cand[k + 1]]);
            for (size_t j = cand[k] + 1; j < cand[k + 1]; ++j)
                px[j].minSlopeOfNormalOfTangent = px[j].maxSlopeOfNormalOfTangent = sl;
        }
        for (size_t k : cand)
            hulls[side].push_back(&px[k]);
    }
}

const ConvexPixelBody &Pen::convexBody() const
{
    if (!m_convexBody)
        m_convexBody = std::make_unique<ConvexPixelBody>(spanSlabs);
    return *m_convexBody;
}

bool Pen::mirrorSums(int64_t &sumX, int64_t &sumY) const
{
    if (m_mirror == Unknown) {
        // The slabs in row order, each row's apart and in order (as a pen
        // is built; sorted again otherwise).
        auto ordered = [](const HorizontalSlab &a, const HorizontalSlab &b) {
            return a.y < b.y || (a.y == b.y && int64_t(a.maxx) + 1 < int64_t(b.minx));
        };
        const std::vector<HorizontalSlab> &given = spanSlabs.slabs;
        SetOfHorizontalSlabs sorted;
        bool inOrder = true;
        for (size_t i = 1; i < given.size() && inOrder; ++i)
            inOrder = ordered(given[i - 1], given[i]);
        if (!inOrder) {
            sorted = spanSlabs;
            sorted.normalize();
        }
        const std::vector<HorizontalSlab> &v = inOrder ? given : sorted.slabs;
        m_mirror = NotMirrored;
        if (!v.empty()) {
            int64_t xmin = INT64_MAX, xmax = INT64_MIN;
            for (const HorizontalSlab &h : v) {
                xmin = std::min<int64_t>(xmin, h.minx);
                xmax = std::max<int64_t>(xmax, h.maxx);
            }
            m_mirrorX = xmin + xmax;
            m_mirrorY = int64_t(v.front().y) + v.back().y;
            // In row order the mirror across a row is the list backwards,
            // row by row; across a column, each row backwards.
            bool mirrored = true;
            for (size_t i = 0, n = v.size(); i < n && mirrored; ++i) {
                const HorizontalSlab &h = v[i], &m = v[n - 1 - i];
                mirrored = int64_t(h.y) + m.y == m_mirrorY && int64_t(h.minx) + m.maxx == m_mirrorX &&
                           int64_t(h.maxx) + m.minx == m_mirrorX;
            }
            // Across a row alone: row y and row sumY - y hold the same runs.
            for (size_t i = 0, n = v.size(); i < n && mirrored;) {
                size_t j = i;
                while (j < n && v[j].y == v[i].y)
                    ++j;
                // The row mirrored across a row lies as far from the end.
                const size_t mi = n - j;
                for (size_t k = 0; k < j - i && mirrored; ++k)
                    mirrored = v[mi + k].minx == v[i + k].minx && v[mi + k].maxx == v[i + k].maxx;
                i = j;
            }
            if (mirrored)
                m_mirror = Mirrored;
        }
    }
    sumX = m_mirrorX;
    sumY = m_mirrorY;
    return m_mirror == Mirrored;
}

std::vector<const BorderPixel *> Pen::borderPixelsForSlopes(int side, double low, double high) const
{
    std::vector<const BorderPixel *> out;
    if (side < 0 || side > 1)
        return out;
    const std::vector<BorderPixel> &px = convexBody().sides[side];
    size_t lo = 0, hi = px.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (px[mid].maxSlopeOfNormalOfTangent < low)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (size_t i = lo; i < px.size() && px[i].minSlopeOfNormalOfTangent <= high; ++i)
        out.push_back(&px[i]);
    return out;
}

std::ostream &operator<<(std::ostream &os, const BorderPixel &p)
{
    return os << "BorderPixel: {(" << p.x << ", " << p.y << "), pixelType = "
              << (p.pixelType == BorderPixel::Minx ? "minx" : "maxx")
              << ", minSlopeOfNormalOfTangent = " << p.minSlopeOfNormalOfTangent
              << ", maxSlopeOfNormalOfTangent = " << p.maxSlopeOfNormalOfTangent
              << ", isOuterPixel = " << (p.isOuterPixel ? 1 : 0) << "}";
}

// ---- Pen set ----

PenSet &PenSet::operator=(PenSet &&o) noexcept
{
    if (this != &o) {
        filledPen = o.filledPen;
        hollowPen = o.hollowPen;
        zMovePen = o.zMovePen;
        sMovePen = o.sMovePen;
        extraPen = std::move(o.extraPen);
    }
    return *this;
}

void PenSet::fillDiagonalGap(DrawingParameters &dp, QPoint prev, int64_t nextX, int64_t nextY) const
{
    const int64_t dx = nextX - prev.x(), dy = nextY - prev.y();
    if ((dx != 1 && dx != -1) || (dy != 1 && dy != -1))
        return;
    const int minY = int(std::min<int64_t>(prev.y(), nextY));
    if (dx * dy < 0)
        zMovePen.stampAt(dp, int(std::min<int64_t>(prev.x(), nextX)), minY); // along '/'
    else
        sMovePen.stampAt(dp, int(std::max<int64_t>(prev.x(), nextX)), minY); // along '\'
}

void PenSet::fillDiagonalGap(DrawingParameters &dp, QPoint prev, QPoint next) const
{
    fillDiagonalGap(dp, prev, next.x(), next.y());
}

int64_t PenSet::stampReach() const
{
    int64_t margin = 2;
    const Pen *inUse[] = {&filledPen, &hollowPen, extraPen.get(), &zMovePen, &sMovePen};
    for (const Pen *pen : inUse) {
        if (!pen || pen->bbox.isEmpty())
            continue;
        margin = std::max<int64_t>({margin, std::llabs(pen->bbox.xmin) + 2, std::llabs(pen->bbox.xmax) + 2,
                                    std::llabs(pen->bbox.ymin) + 2, std::llabs(pen->bbox.ymax) + 2});
    }
    return margin;
}
