/*
 * Stores a 1-bit image as sorted, separate runs per row: up to four slabs lie in place, more go
 * into a narrow or wide vector, and a Same row takes the runs of a row above it. Rows are made
 * over one unbroken range, and the written range limits clearing and searching. Drawing goes
 * through row() into insert or insertSorted, which join runs that touch; SpanGather first collects
 * one pending run per row. writeBody codes the rows as differences, and parseBody checks a whole
 * body before assign replaces the image.
 */
#include "raster/KanvoxSpansImage.h"

#include "core/BinaryStreamWrapper.h"
#include "raster/ScanlineRuns.h"
#include "raster/SetOfHorizontalSlabs.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

// ---- Scanline ------------------------------------------------------------

void Scanline::copyRunsOf(const Scanline &o)
{
    // A Same row holds no runs itself, so the copy takes them from the row it refers to, marked
    // with this row's y. up and repeats are distances within one image's rows and mean nothing in
    // a copy, so they become 0.
    if (o.state == Same) {
        holdRunsOf(o.runsRow(), o.manyY);
    } else {
        state = o.state;
        narrow = o.narrow;
        fewCount = o.fewCount;
        manyY = o.manyY;
        for (int i = 0; i < 4; ++i)
            fewSpans[i] = o.fewSpans[i];
        manySpans = o.manySpans;
        manyNarrow = o.manyNarrow;
        up = 0;
    }
    repeats = 0;
}

// In-place slabs carry their row, so they are rebuilt with y; the flat runs hold columns alone and
// get the row from manyY.
void Scanline::holdRunsOf(const Scanline &h, int32_t y)
{
    state = h.state;
    narrow = h.narrow;
    fewCount = h.fewCount;
    for (int i = 0; i < h.fewCount && h.state == Few; ++i)
        fewSpans[i] = HorizontalSlab(y, h.fewSpans[i].minx, h.fewSpans[i].maxx);
    manySpans = h.manySpans;
    manyNarrow = h.manyNarrow;
    manyY = y;
    up = 0;
}

void Scanline::freeMany()
{
    RunVector().swap(manySpans);
    NarrowRunVector().swap(manyNarrow);
}

namespace {

using Run = Scanline::Run;

// Joins runs sorted by minx that touch or overlap, in place; returns the
// new count.
template <class R>
size_t coalesceRuns(R *v, size_t n)
{
    if (n == 0)
        return 0;
    // w is the last run kept: 0..2, 3..5, 8..9 become 0..5, 8..9. The + 1 is done in 64 bits,
    // since maxx may be INT32_MAX.
    size_t w = 0;
    for (size_t i = 1; i < n; ++i) {
        if (int64_t(v[i].minx) <= int64_t(v[w].maxx) + 1)
            v[w].maxx = std::max(v[w].maxx, v[i].maxx);
        else
            v[++w] = v[i];
    }
    return w + 1;
}

// Joins one run into a sorted vector and keeps at least one clear pixel between neighbours. For a
// narrow vector the caller has checked that the run fits. Runs that come from left to right take
// the append path without a search.
template <class V>
void insertRun(V &v, int32_t minx, int32_t maxx)
{
    using R = typename V::value_type;
    if (v.empty() || int64_t(minx) > int64_t(v.back().maxx) + 1) {
        v.emplace_back(minx, maxx);
        return;
    }
    // First run that touches or lies past the new one, then the first one
    // past it.
    auto first = std::lower_bound(v.begin(), v.end(), minx,
                                  [](const R &r, int32_t x) { return int64_t(r.maxx) + 1 < int64_t(x); });
    // With 0..2, 5..6, 20..30 and the new run 3..4, first is 0..2 (2 + 1 is not below 3) and last
    // is 20..30, so the first two become 0..6.
    auto last = first;
    while (last != v.end() && int64_t(last->minx) <= int64_t(maxx) + 1)
        ++last;
    if (first == last) {
        v.insert(first, R(minx, maxx));
        return;
    }
    const int32_t a = std::min<int32_t>(first->minx, minx);
    const int32_t b = std::max<int32_t>(maxx, std::prev(last)->maxx);
    *first = R(a, b);
    v.erase(first + 1, last);
}

// Appends or merges n sorted runs into v.
template <class V>
void mergeRuns(V &v, const Run *runs, size_t n)
{
    using R = typename V::value_type;
    // runs must hold at least one run and be sorted by minx.
    const size_t m = v.size();
    if (m == 0 || int64_t(runs[0].minx) > int64_t(v.back().maxx) + 1) {
        v.reserve(m + n);
        for (size_t k = 0; k < n; ++k)
            v.emplace_back(runs[k].minx, runs[k].maxx);
        v.resize(m + coalesceRuns(v.data() + m, n));
        return;
    }
    // Merge from the back into the grown array, then join what touches.
    v.resize(m + n);
    // w stays i + j, so a write lands on a slot already moved or on a new one, never on an unread
    // run. Once the new runs are used up, the i runs left are already in place.
    size_t i = m, j = n, w = m + n;
    while (j > 0) {
        if (i > 0 && int32_t(v[i - 1].minx) > runs[j - 1].minx) {
            v[w - 1] = v[i - 1];
            --i;
        } else {
            v[w - 1] = R(runs[j - 1].minx, runs[j - 1].maxx);
            --j;
        }
        --w;
    }
    v.resize(coalesceRuns(v.data(), v.size()));
    // Joining may leave much idle room: with 10 runs left, a capacity above 36 is given back.
    if (v.capacity() > 2 * v.size() + 16)
        v.shrink_to_fit();
}

template <class V>
void fillFrom(V &v, const Run *runs, size_t n)
{
    v.clear();
    v.reserve(n);
    for (size_t k = 0; k < n; ++k)
        v.emplace_back(runs[k].minx, runs[k].maxx);
}

bool runsFitNarrow(const Run *runs, size_t n)
{
    for (size_t k = 0; k < n; ++k)
        if (!Scanline::NarrowRun::fits(runs[k].minx, runs[k].maxx))
            return false;
    return true;
}

} // namespace

// Rewrites the narrow runs as wide ones and leaves a slot for a run about to be inserted.
void Scanline::widen()
{
    RunVector v;
    v.reserve(manyNarrow.size() + 1);
    for (const NarrowRun &r : manyNarrow)
        v.emplace_back(r.minx, r.maxx);
    manySpans = std::move(v);
    NarrowRunVector().swap(manyNarrow);
    narrow = false;
}

// Copies the runs as they are, without joining, so the caller passes separate ones or joins them
// afterwards. One run that does not fit the narrow form makes the whole row wide. runs must not
// point into this row's vectors, which are freed first.
void Scanline::assignMany(int y, const Run *runs, size_t n)
{
    RunVector().swap(manySpans);
    NarrowRunVector().swap(manyNarrow);
    narrow = runsFitNarrow(runs, n);
    if (narrow)
        fillFrom(manyNarrow, runs, n);
    else
        fillFrom(manySpans, runs, n);
    manyY = y;
    fewCount = 0;
    state = Many;
}

// Takes runs that are already sorted and separate. Up to four go in place, and more go into the
// narrow vector; runs must not lie in this row, which is cleared first.
void Scanline::assignNarrow(int y, const NarrowRun *runs, size_t n)
{
    clear();
    if (n == 0)
        return;
    if (n <= 4) {
        for (size_t i = 0; i < n; ++i)
            fewSpans[i] = HorizontalSlab(y, runs[i].minx, runs[i].maxx);
        fewCount = int(n);
        state = Few;
        return;
    }
    manyNarrow.assign(runs, runs + n);
    narrow = true;
    manyY = y;
    state = Many;
}

// Called when a fifth separate run arrives. The in-place runs are copied out before assignMany
// resets fewCount, and s then goes the ordinary way of a flat row.
void Scanline::toMany(const HorizontalSlab &s)
{
    Run runs[4];
    for (int i = 0; i < fewCount; ++i)
        runs[i] = Run(fewSpans[i].minx, fewSpans[i].maxx);
    const int32_t y = fewCount > 0 ? fewSpans[0].y : s.y;
    assignMany(y, runs, size_t(fewCount));
    insertMany(s);
}

void Scanline::insertMany(HorizontalSlab s)
{
    if (narrow && !NarrowRun::fits(s.minx, s.maxx))
        widen();
    if (narrow)
        insertRun(manyNarrow, s.minx, s.maxx);
    else
        insertRun(manySpans, s.minx, s.maxx);
}

using spans_rows::rowJoins;

// Counts the insert calls and the insertSorted calls that carry runs; an insertSorted that hands
// its runs to insert adds one for each of them as well.
uint64_t KanvoxSpansImage::rowJoinCount()
{
    return rowJoins;
}

// In place, slabs stay sorted with at least one clear pixel between them. The new one is placed
// after the slabs that end well left of it, then either fills a gap or is joined with what it
// touches; a fifth separate slab moves the row to the flat form.
void Scanline::insert(HorizontalSlab s)
{
    // The image gives a row its own runs before it hands it out.
    assert(state != Same);
    ++rowJoins;
    switch (state) {
    case Empty:
        state = Few;
        fewCount = 1;
        fewSpans[0] = s;
        return;
    case Many:
        insertMany(s);
        return;
    default:
        break;
    }
    int i = 0;
    // A slab ending at 4 is passed for s.minx = 6, as column 5 stays clear, but joined for s.minx
    // = 5.
    while (i < fewCount && int64_t(fewSpans[i].maxx) < int64_t(s.minx) - 1)
        ++i;
    if (i == fewCount) {
        if (fewCount == 4)
            toMany(s);
        else
            fewSpans[fewCount++] = s;
        return;
    }
    HorizontalSlab &p = fewSpans[i];
    if (int64_t(s.maxx) < int64_t(p.minx) - 1) {
        if (fewCount == 4) {
            toMany(s);
            return;
        }
        for (int k = fewCount; k > i; --k)
            fewSpans[k] = fewSpans[k - 1];
        fewSpans[i] = s;
        ++fewCount;
        return;
    }
    p.minx = std::min(p.minx, s.minx);
    p.maxx = std::max(p.maxx, s.maxx);
    // The grown slab may now reach later ones: 0..2, 5..6, 9..9 with 3..8 first gives 0..8, then
    // takes in 5..6 and 9..9 and ends as one slab 0..9.
    int j = i + 1;
    while (j < fewCount && int64_t(fewSpans[j].minx) <= int64_t(p.maxx) + 1) {
        p.maxx = std::max(p.maxx, fewSpans[j].maxx);
        ++j;
    }
    int removed = j - i - 1;
    if (removed > 0) {
        for (int k = j; k < fewCount; ++k)
            fewSpans[k - removed] = fewSpans[k];
        fewCount -= removed;
    }
}

// Takes runs sorted by minx, which may touch or overlap. An empty row is built directly, up to
// four runs go through insert, and a longer list is merged in one pass.
void Scanline::insertSorted(int y, const Run *runs, size_t n)
{
    if (n == 0)
        return;
    assert(state != Same);
    ++rowJoins;
    if (state == Empty) {
        // Count the joined runs first so that a short row stays in place
        // and a long one gets exactly its size.
        size_t count = 1;
        // end is the furthest column reached so far, not the last run's maxx, because a run may
        // lie inside an earlier one.
        int64_t end = runs[0].maxx;
        for (size_t i = 1; i < n; ++i) {
            if (int64_t(runs[i].minx) > end + 1)
                ++count;
            end = std::max<int64_t>(end, runs[i].maxx);
        }
        if (count <= 4) {
            fewCount = 0;
            for (size_t i = 0; i < n; ++i) {
                if (fewCount > 0 && int64_t(runs[i].minx) <= int64_t(fewSpans[fewCount - 1].maxx) + 1)
                    fewSpans[fewCount - 1].maxx = std::max(fewSpans[fewCount - 1].maxx, runs[i].maxx);
                else
                    fewSpans[fewCount++] = HorizontalSlab(y, runs[i].minx, runs[i].maxx);
            }
            state = Few;
            return;
        }
        assignMany(y, runs, n);
        if (count < n) {
            if (narrow)
                manyNarrow.resize(coalesceRuns(manyNarrow.data(), n));
            else
                manySpans.resize(coalesceRuns(manySpans.data(), n));
        }
        return;
    }
    if (n <= 4) {
        for (size_t i = 0; i < n; ++i)
            insert(HorizontalSlab(y, runs[i].minx, runs[i].maxx));
        return;
    }
    if (state == Few) {
        // Into the flat form, then merged below.
        Run few[4];
        for (int i = 0; i < fewCount; ++i)
            few[i] = Run(fewSpans[i].minx, fewSpans[i].maxx);
        assignMany(fewSpans[0].y, few, size_t(fewCount));
    }
    if (narrow && !runsFitNarrow(runs, n))
        widen();
    if (narrow)
        mergeRuns(manyNarrow, runs, n);
    else
        mergeRuns(manySpans, runs, n);
}

// Sets the pointers of all three storage forms, with kind naming the one in use, so end() can
// start from the same iterator and move each to its end. The pointers go into this row or the one
// it shares, so a change to that row's runs invalidates them.
Scanline::iterator Scanline::begin() const
{
    if (state == Same)
        return moved(runsRow().begin());
    iterator it;
    it.row = this;
    it.kind = state != Many ? iterator::InPlace : narrow ? iterator::Narrow : iterator::Wide;
    it.y = manyY;
    it.few = fewSpans;
    it.run = manySpans.data();
    it.narrow = manyNarrow.data();
    return it;
}

Scanline::iterator Scanline::end() const
{
    if (state == Same)
        return moved(runsRow().end());
    iterator it = begin();
    it.few = fewSpans + (state == Few ? fewCount : 0);
    it.run = manySpans.data() + manySpans.size();
    it.narrow = manyNarrow.data() + manyNarrow.size();
    return it;
}

// In-place slabs of the shared row carry that row's y, so their kind changes to Moved and y comes
// from this row.
Scanline::iterator Scanline::moved(iterator it) const
{
    it.row = this;
    it.y = manyY;
    if (it.kind == iterator::InPlace)
        it.kind = iterator::Moved;
    return it;
}

// Gives the first run ending at or right of x, which need not contain x. The hint serves in-place
// rows alone; the walk from it goes forward, so a hint must not lie past the run sought.
Scanline::iterator Scanline::iteratorAt(int x, iterator hint) const
{
    if (state == Same)
        return moved(runsRow().iteratorAt(x));
    if (state == Many) {
        iterator it = begin();
        if (narrow) {
            const auto n = std::lower_bound(manyNarrow.begin(), manyNarrow.end(), x,
                                            [](const NarrowRun &r, int xx) { return int(r.maxx) < xx; });
            it.narrow = manyNarrow.data() + (n - manyNarrow.begin());
        } else {
            const auto n = std::lower_bound(manySpans.begin(), manySpans.end(), x,
                                            [](const Run &r, int xx) { return r.maxx < xx; });
            it.run = manySpans.data() + (n - manySpans.begin());
        }
        return it;
    }
    iterator it = hint;
    if (it.row != this || it.kind != iterator::InPlace)
        it = begin();
    iterator e = end();
    while (it != e && it->maxx < x)
        ++it;
    return it;
}

// Sorted runs make the first minx and last maxx the range. On false the two outputs are left
// untouched.
bool Scanline::xRange(int &minx, int &maxx) const
{
    if (state == Same)
        return runsRow().xRange(minx, maxx);
    if (state == Few && fewCount > 0) {
        minx = fewSpans[0].minx;
        maxx = fewSpans[fewCount - 1].maxx;
        return true;
    }
    if (state == Many && narrow && !manyNarrow.empty()) {
        minx = manyNarrow.front().minx;
        maxx = manyNarrow.back().maxx;
        return true;
    }
    if (state == Many && !narrow && !manySpans.empty()) {
        minx = manySpans.front().minx;
        maxx = manySpans.back().maxx;
        return true;
    }
    return false;
}

bool Scanline::contains(int x) const
{
    iterator it = iteratorAt(x);
    return it != end() && it->minx <= x;
}

// Checks the rules the inserts keep: runs lie on row y, ascend and leave at least one clear pixel
// between them, and a Same row refers to a row above that has runs of its own.
bool Scanline::isValid(int y) const
{
    bool first = true;
    int64_t prevMax = 0;
    const Scanline &held = runsRow();
    if (held.state == Few && (held.fewCount < 1 || held.fewCount > 4))
        return false;
    if (state == Same && (up <= 0 || held.state == Empty || held.state == Same))
        return false;
    for (iterator it = begin(), e = end(); it != e; ++it) {
        if (it->y != y || it->minx > it->maxx)
            return false;
        if (!first && int64_t(it->minx) < prevMax + 2)
            return false;
        prevMax = it->maxx;
        first = false;
    }
    return true;
}

std::vector<HorizontalSlab> Scanline::slabs() const
{
    std::vector<HorizontalSlab> v;
    for (iterator it = begin(), e = end(); it != e; ++it)
        v.push_back(*it);
    return v;
}

// ---- KanvoxSpansImage ----------------------------------------------------

KanvoxSpansImage::KanvoxSpansImage()
{
    resize(0, 0);
}

KanvoxSpansImage::KanvoxSpansImage(int width, int height, const TileTransform &transform) : m_transform(transform)
{
    resize(width, height);
}

KanvoxSpansImage::KanvoxSpansImage(const QImage &img, int threshold)
{
    initFromQImage(img, img.rect(), threshold);
}

KanvoxSpansImage::KanvoxSpansImage(const QImage &img, const QRect &rect, int threshold)
{
    initFromQImage(img, rect, threshold);
}

KanvoxSpansImage::KanvoxSpansImage(KanvoxSpansImage &&o) noexcept
    : m_rows(std::move(o.m_rows)), m_firstWritten(o.m_firstWritten), m_lastWritten(o.m_lastWritten),
      m_holdsSame(o.m_holdsSame), m_width(o.m_width), m_height(o.m_height), m_maxX(o.m_maxX),
      m_transform(o.m_transform)
{
    o.m_holdsSame = false;
    o.m_rows.release();
    o.clearWritten();
    o.m_height = 0;
    o.m_maxX = -1;
}

KanvoxSpansImage &KanvoxSpansImage::operator=(KanvoxSpansImage &&o) noexcept
{
    if (this != &o) {
        m_rows = std::move(o.m_rows);
        setWritten(o.m_firstWritten, o.m_lastWritten);
        m_holdsSame = o.m_holdsSame;
        o.m_holdsSame = false;
        m_width = o.m_width;
        m_height = o.m_height;
        m_maxX = o.m_maxX;
        m_transform = o.m_transform;
        o.m_rows.release();
        o.clearWritten();
        o.m_height = 0;
        o.m_maxX = -1;
    }
    return *this;
}

const KanvoxSpansImage::Scanline &KanvoxSpansImage::emptyRow()
{
    static const Scanline empty;
    return empty;
}

void KanvoxSpansImage::resize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    m_rows.release();
    // The rows are made as they are written, in room for them all (so a
    // row handed out never moves while others are written): the image of
    // a tile placement a stroke only passes by holds none, and one it
    // crosses only the rows from the first to the last it is drawn on.
    m_height = height;
    if (height == 0)
        growRows(0, 1, 1);
    clearWritten();
    m_holdsSame = false;
    m_width = width;
    m_height = height;
    m_maxX = width - 1;
}

namespace {
thread_local uint64_t rowsLookedAt = 0;
thread_local uint64_t rowsGrown = 0;
} // namespace

uint64_t KanvoxSpansImage::rowsLookedAtCount()
{
    return rowsLookedAt;
}

uint64_t KanvoxSpansImage::rowsAllocatedCount()
{
    return rowsGrown;
}

uint64_t KanvoxSpansImage::Changes::nextId()
{
    static std::atomic<uint64_t> last{0};
    return ++last;
}

void KanvoxSpansImage::growRows(size_t first, size_t end, size_t room)
{
    ++m_changes.count;
    const size_t before = m_rows.made();
    m_rows.make(first, end, room);
    rowsGrown += m_rows.made() - before;
}

KanvoxSpansImage::RowStore::RowStore(const RowStore &o)
{
    *this = o;
}

// Copies the full room but constructs only the made rows, from m_first up to m_end; the slots
// outside stay raw memory.
KanvoxSpansImage::RowStore &KanvoxSpansImage::RowStore::operator=(const RowStore &o)
{
    if (this == &o)
        return *this;
    release();
    if (o.m_data) {
        m_data = std::allocator<Scanline>().allocate(o.m_room);
        m_room = o.m_room;
        for (size_t y = o.m_first; y < o.m_end; ++y)
            new (m_data + y) Scanline(o.m_data[y]);
        m_first = o.m_first;
        m_end = o.m_end;
    }
    return *this;
}

KanvoxSpansImage::RowStore::RowStore(RowStore &&o) noexcept
    : m_data(o.m_data), m_room(o.m_room), m_first(o.m_first), m_end(o.m_end)
{
    o.m_data = nullptr;
    o.m_room = o.m_first = o.m_end = 0;
}

KanvoxSpansImage::RowStore &KanvoxSpansImage::RowStore::operator=(RowStore &&o) noexcept
{
    if (this != &o) {
        release();
        m_data = o.m_data;
        m_room = o.m_room;
        m_first = o.m_first;
        m_end = o.m_end;
        o.m_data = nullptr;
        o.m_room = o.m_first = o.m_end = 0;
    }
    return *this;
}

// When the block grows, made rows move to the same index in the new one, which the up distances
// rely on; references to rows taken earlier are invalid afterwards.
void KanvoxSpansImage::RowStore::reserve(size_t n)
{
    if (n <= m_room && m_data)
        return;
    n = std::max(n, m_room);
    Scanline *data = std::allocator<Scanline>().allocate(n);
    for (size_t y = m_first; y < m_end; ++y) {
        new (data + y) Scanline(std::move(m_data[y]));
        m_data[y].~Scanline();
    }
    if (m_data)
        std::allocator<Scanline>().deallocate(m_data, m_room);
    m_data = data;
    m_room = n;
}

void KanvoxSpansImage::RowStore::make(size_t first, size_t end, size_t room)
{
    assert(first < end);
    reserve(std::max(room, end));
    if (m_first == m_end) {
        for (size_t y = first; y < end; ++y)
            new (m_data + y) Scanline();
        m_first = first;
        m_end = end;
        return;
    }
    for (size_t y = first; y < m_first; ++y)
        new (m_data + y) Scanline();
    for (size_t y = m_end; y < end; ++y)
        new (m_data + y) Scanline();
    m_first = std::min(m_first, first);
    m_end = std::max(m_end, end);
}

void KanvoxSpansImage::RowStore::release()
{
    if (!m_data)
        return;
    for (size_t y = m_first; y < m_end; ++y)
        m_data[y].~Scanline();
    std::allocator<Scanline>().deallocate(m_data, m_room);
    m_data = nullptr;
    m_room = m_first = m_end = 0;
}

// Cuts row y out of any sharing before it is written. If y is a head at row 5 with repeats 3, rows
// 6 to 8 get copies of its runs before it changes; if y is row 7 of that group, it alone takes a
// copy and 5 still serves 6 and 8.
void KanvoxSpansImage::ownRuns(int y)
{
    Scanline &r = m_rows[size_t(y)];
    if (r.state == Scanline::Same)
        r.holdRunsOf(m_rows[size_t(y - r.up)], y);
    const int64_t last = std::min<int64_t>(int64_t(y) + r.repeats, int64_t(m_rows.end()) - 1);
    for (int64_t j = int64_t(y) + 1; j <= last; ++j) {
        Scanline &s = m_rows[size_t(j)];
        // Rows in reach may refer to another head, so the distance is matched too.
        if (s.state == Scanline::Same && int64_t(s.up) == j - y)
            s.holdRunsOf(r, int32_t(j));
    }
    r.repeats = 0;
}

// Gives rows first..last the runs of head without copying where a row is empty: it becomes Same,
// with up as its distance to head. Rows that already have runs get these merged in. head must lie
// above first and own its runs, and runs must be those same runs. Returns the number of rows that
// now share.
int64_t KanvoxSpansImage::holdRowsAs(int first, int last, int head, const Scanline::Run *runs, size_t n)
{
    if (first > last)
        return 0;
    // Making both ends first makes the rows between as well, so the loop may index m_rows
    // directly.
    row(last);
    row(first);
    int64_t held = 0;
    for (int y = first; y <= last; ++y) {
        Scanline &r = m_rows[size_t(y)];
        if (r.state == Scanline::Empty) {
            r.state = Scanline::Same;
            r.fewCount = -1;
            r.up = y - head;
            r.manyY = y;
            ++held;
            continue;
        }
        // A row that shares or is shared must own its runs before they change, or the rows tied to
        // it would change with it.
        if (r.state == Scanline::Same || r.repeats > 0)
            ownRuns(y);
        r.insertSorted(y, runs, n);
    }
    Scanline &h = m_rows[size_t(head)];
    // repeats is how far down ownRuns looks for sharing rows, so it must cover the lowest of them.
    h.repeats = std::max(h.repeats, last - head);
    spans_rows::rowsHeldAsAbove += uint64_t(held);
    m_holdsSame = m_holdsSame || held > 0;
    return held;
}

// Empties the image for a new size but keeps its allocated rows, so the cost follows the rows
// written and not the height.
void KanvoxSpansImage::reuse(int width, int height)
{
    const int first = std::max(m_firstWritten, 0);
    const int end = int(std::min<int64_t>(int64_t(m_lastWritten) + 1, int64_t(m_rows.end())));
    if (first < end) {
        rowsLookedAt += uint64_t(end - first);
        // The rows written lie among the allocated ones.
        for (Scanline *r = &m_rows[size_t(first)], *e = r + (end - first); r != e; ++r)
            if (!r->isEmpty())
                r->clear();
    }
    clearWritten();
    m_holdsSame = false;
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_maxX = m_width - 1;
}

void KanvoxSpansImage::clear()
{
    const int first = std::max(m_firstWritten, 0);
    const int end = int(std::min<int64_t>(int64_t(m_lastWritten) + 1, int64_t(m_rows.end())));
    if (first < end) {
        rowsLookedAt += uint64_t(end - first);
        // The rows written lie among the allocated ones.
        for (Scanline *r = &m_rows[size_t(first)], *e = r + (end - first); r != e; ++r)
            r->clear();
    }
    clearWritten();
    m_holdsSame = false;
}

// The written range is just an outer bound; a row inside it may still be empty, so the rows are
// looked at.
bool KanvoxSpansImage::isEmpty() const
{
    for (int y = firstWrittenHeld(), n = endWrittenHeld(); y < n; ++y) {
        ++rowsLookedAt;
        if (!m_rows[size_t(y)].isEmpty())
            return false;
    }
    return true;
}

bool KanvoxSpansImage::pixel(int x, int y) const
{
    if (y < firstHeld() || y >= rowsHeld())
        return false;
    return m_rows[size_t(y)].contains(x);
}

// In image coordinates, before the tile transform. r is left untouched when no row has runs.
bool KanvoxSpansImage::localBoundingBox(AxisParallelRect &r) const
{
    bool any = false;
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int y = firstWrittenHeld(), n = endWrittenHeld(); y < n; ++y) {
        ++rowsLookedAt;
        int a, b;
        if (!m_rows[size_t(y)].xRange(a, b))
            continue;
        if (!any) {
            top = y;
            left = a;
            right = b;
            any = true;
        }
        bottom = y;
        left = std::min(left, a);
        right = std::max(right, b);
    }
    if (any)
        r.set(left, top, right, bottom);
    return any;
}

bool KanvoxSpansImage::boundingBox(AxisParallelRect &r) const
{
    AxisParallelRect l;
    if (!localBoundingBox(l))
        return false;
    // A mirroring transform can swap the corners, so minimum and maximum are taken anew.
    QPoint a = m_transform.toLayer(l.xmin, l.ymin);
    QPoint b = m_transform.toLayer(l.xmax, l.ymax);
    r.set(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y()));
    return true;
}

void KanvoxSpansImage::addSlabClipped(const HorizontalSlab &s)
{
    if (s.y < 0 || s.y >= m_height || s.maxx < 0 || s.minx > m_maxX)
        return;
    row(s.y).insert(HorizontalSlab(s.y, std::max(s.minx, 0), std::min(s.maxx, m_maxX)));
}

// For callers that have already checked the row; columns are still clipped here.
void KanvoxSpansImage::addSlabClippedX(const HorizontalSlab &s)
{
    assert(s.y >= 0 && s.y < m_height);
    if (s.maxx < 0 || s.minx > m_maxX)
        return;
    row(s.y).insert(HorizontalSlab(s.y, std::max(s.minx, 0), std::min(s.maxx, m_maxX)));
}

// Nothing is clipped here: the caller picks dx and dy so that the whole set lands inside the
// image.
void KanvoxSpansImage::addSlabsShifted(const SetOfHorizontalSlabs &set, int dx, int dy)
{
    for (const HorizontalSlab &s : set.slabs) {
        HorizontalSlab m(s.y + dy, s.minx + dx, s.maxx + dx);
        assert(m.y >= 0 && m.y < m_height && m.minx >= 0 && m.maxx <= m_maxX && m.minx <= m.maxx);
        row(m.y).insert(m);
    }
}

// Drops slabs outside the rows but inserts columns unclipped, so the shifted set must fit the
// width.
void KanvoxSpansImage::addSlabsShiftedRowChecked(const SetOfHorizontalSlabs &set, int dx, int dy)
{
    for (const HorizontalSlab &s : set.slabs) {
        HorizontalSlab m(s.y + dy, s.minx + dx, s.maxx + dx);
        if (m.y < 0 || m.y >= m_height)
            continue;
        row(m.y).insert(m);
    }
}

// With grow the image extends to the right and downward only: width 100 with another of 50 at dx =
// 80 becomes 130. What falls left of column 0 or above row 0 is cut off.
void KanvoxSpansImage::unite(const KanvoxSpansImage &other, int dx, int dy, bool grow)
{
    ++m_changes.count;
    if (grow) {
        int64_t w = int64_t(dx) + other.m_width;
        if (w > m_width) {
            m_width = int(std::min<int64_t>(w, INT32_MAX));
            m_maxX = m_width - 1;
        }
        int64_t h = int64_t(other.m_height) + dy;
        if (h > m_height) {
            m_height = int(std::min<int64_t>(h, INT32_MAX));
            if (m_rows.room() > 0)
                m_rows.reserve(size_t(m_height));
        }
    }
    // Each row's runs, moved and clipped, are still in order: merged into
    // the row in one pass, not inserted one by one.
    // Only other's rows that land in this image are looked at: a tall image
    // moved onto a short one passes over the rest.
    std::vector<Scanline::Run> runs;
    const int first = int(std::max<int64_t>(other.firstHeld(), -int64_t(dy)));
    const int end = int(std::min<int64_t>(other.rowsHeld(), int64_t(m_height) - dy));
    for (int y = first; y < end; ++y) {
        const int64_t ty = int64_t(y) + dy;
        const Scanline &r = other.m_rows[size_t(y)];
        runs.clear();
        for (Scanline::iterator it = r.begin(), e = r.end(); it != e; ++it) {
            const int64_t a = int64_t(it->minx) + dx, b = int64_t(it->maxx) + dx;
            if (b >= 0 && a <= m_maxX)
                runs.emplace_back(int(std::max<int64_t>(a, 0)), int(std::min<int64_t>(b, m_maxX)));
        }
        if (!runs.empty())
            row(int(ty)).insertSorted(int(ty), runs.data(), runs.size());
    }
}

// A coarse pixel is set when any source pixel of its block is: the run 3..8 with factor 4 becomes
// 0..2. Sizes round down, so a partial block at the right or bottom edge is clipped away.
std::unique_ptr<KanvoxSpansImage> KanvoxSpansImage::downscaled(int factor) const
{
    factor = std::max(factor, 1);
    auto img = std::make_unique<KanvoxSpansImage>(m_width / factor, m_height / factor);
    for (int y = firstHeld(), n = rowsHeld(); y < n; ++y) {
        const Scanline &r = m_rows[size_t(y)];
        for (Scanline::iterator it = r.begin(), e = r.end(); it != e; ++it)
            img->addSlabClipped(HorizontalSlab(y / factor, it->minx / factor, it->maxx / factor));
    }
    return img;
}

// The result has the size of img, but pixels outside rect are not read and stay unset.
void KanvoxSpansImage::initFromQImage(const QImage &img, QRect rect, int threshold)
{
    resize(img.width(), img.height());
    int left = std::max(rect.left(), 0);
    int top = std::max(rect.top(), 0);
    int right = std::min(rect.right(), m_width - 1);
    int bottom = std::min(rect.bottom(), m_height - 1);
    // The loops below write to m_rows directly, so the rows are made and the written range is set
    // here for the whole block.
    if (top <= bottom) {
        growRows(size_t(top), size_t(bottom) + 1, size_t(m_height));
        setWritten(top, bottom);
    }
    if (img.format() == QImage::Format_MonoLSB) {
        for (int y = top; y <= bottom; ++y) {
            const uchar *line = img.constScanLine(y);
            Scanline &row = m_rows[size_t(y)];
            int runStart = -1;
            int x = left;
            while (x <= right) {
                uchar byte = line[x >> 3];
                // Whole bytes are skipped when they cannot change the state: a zero byte outside a
                // run, 0xFF inside one. The byte must start at x and end by right, as bits past
                // right do not count.
                if ((x & 7) == 0 && x + 7 <= right) {
                    if (runStart < 0 && byte == 0) {
                        x += 8;
                        continue;
                    }
                    if (runStart >= 0 && byte == 0xFF) {
                        x += 8;
                        continue;
                    }
                }
                // MonoLSB keeps the leftmost pixel in the lowest bit: x = 10 is bit 2 of byte 1.
                bool set = (byte >> (x & 7)) & 1;
                if (set && runStart < 0) {
                    runStart = x;
                } else if (!set && runStart >= 0) {
                    row.insert(HorizontalSlab(y, runStart, x - 1));
                    runStart = -1;
                }
                ++x;
            }
            if (runStart >= 0)
                row.insert(HorizontalSlab(y, runStart, right));
        }
    } else if (img.format() == QImage::Format_Alpha8) {
        for (int y = top; y <= bottom; ++y) {
            const uchar *line = img.constScanLine(y);
            Scanline &row = m_rows[size_t(y)];
            int runStart = -1;
            for (int x = left; x <= right; ++x) {
                bool set = line[x] >= threshold;
                if (set && runStart < 0) {
                    runStart = x;
                } else if (!set && runStart >= 0) {
                    row.insert(HorizontalSlab(y, runStart, x - 1));
                    runStart = -1;
                }
            }
            if (runStart >= 0)
                row.insert(HorizontalSlab(y, runStart, right));
        }
    } else {
        qWarning("KanvoxSpansImage::initFromQImage: unsupported image format %d", int(img.format()));
    }
}

// ---- File form -------------------------------------------------------------

void KanvoxSpansImage::writeBody(BinaryOStreamWrapper &out) const
{
    // A negative offset is written as its 32-bit pattern, -1 as 4294967295, and parseBody casts it
    // back.
    out.writeUInt32(uint32_t(m_transform.origCoordOffset.x()));
    out.writeUInt32(uint32_t(m_transform.origCoordOffset.y()));
    out.writeInt32(int32_t(m_transform.flags));
    out.writeVarUInt(uint64_t(std::max(m_width, 0)));
    out.writeVarUInt(uint64_t(std::max(m_height, 0)));
    // The rows are encoded into a buffer that goes to the stream in large
    // writes: a write per number costs more than the encoding.
    constexpr size_t kFlushAt = 64 * 1024;
    // The buffer is checked at the start of a row and after a run. At most three numbers fall
    // between checks, the row's count and the first run's two, which sets the slack past kFlushAt.
    std::vector<char> bytes(kFlushAt + 3 * BinaryOStreamWrapper::kMaxVarIntBytes);
    char *const start = bytes.data();
    char *at = start;
    const auto flushIfFull = [&] {
        if (size_t(at - start) >= kFlushAt) {
            out.stream().write(start, std::streamsize(at - start));
            at = start;
        }
    };
    // Rows outside the written ones are empty: a zero count each, laid
    // without looking at them.
    const auto emptyRows = [&](int64_t n) {
        while (n > 0) {
            flushIfFull();
            const size_t k = size_t(std::min<int64_t>(n, int64_t(kFlushAt - size_t(at - start))));
            std::memset(at, 0, k);
            at += k;
            n -= int64_t(k);
        }
    };
    const int height = std::max(m_height, 0);
    // first and end are held within the height, so leading empty rows, encoded rows and trailing
    // empty rows add up to exactly height counts.
    const int first = std::min(firstWrittenHeld(), height);
    const int end = std::max(std::min(endWrittenHeld(), height), first);
    emptyRows(first);
    int64_t rowRef = 0;
    for (int y = first; y < end; ++y) {
        flushIfFull();
        ++rowsLookedAt;
        const Scanline &r = row(y);
        at += BinaryOStreamWrapper::encodeVarUInt(r.slabCount(), at);
        if (r.isEmpty()) {
            rowRef = 0;
            continue;
        }
        // A row's first run is coded against the first run of the row above, later ones against
        // the end of the run before. Rows {100..120, 130..140} and {99..121} give 2, 100, 20, 10,
        // 10 and then 1, -1, 22. An empty row resets the reference to 0.
        int64_t ref = rowRef;
        bool first = true;
        // Read where they lie, not through the iterator: a row of a large
        // shape holds thousands of runs.
        scanline_runs::forEachRun(r, [&](int64_t minx, int64_t maxx) {
            at += BinaryOStreamWrapper::encodeVarInt(minx - ref, at);
            at += BinaryOStreamWrapper::encodeVarUInt(uint64_t(maxx - minx), at);
            if (first)
                rowRef = minx;
            first = false;
            ref = maxx;
            flushIfFull();
        });
    }
    emptyRows(int64_t(height) - end);
    if (at != start)
        out.stream().write(start, std::streamsize(at - start));
}

// Values from 2^31 up are refused, so the later casts to int keep the value.
static bool readBounded(BinaryIStreamWrapper &in, uint64_t &v)
{
    return in.readVarUInt(v) && v < (uint64_t(1) << 31);
}

// Reads a body into out, which is filled only when the whole body has passed. The budget is
// charged along the way, also by a body that fails later, and it limits how many rows and slabs
// the input can claim.
bool KanvoxSpansImage::parseBody(BinaryIStreamWrapper &in, ReadBudget &budget, ParsedBody &out)
{
    uint32_t ox, oy;
    int32_t flags;
    uint64_t w, h;
    if (!in.readUInt32(ox) || !in.readUInt32(oy) || !in.readInt32(flags))
        return false;
    if (flags < 0 || flags > 3)
        return false;
    if (!readBounded(in, w) || !readBounded(in, h))
        return false;
    if (w > uint64_t(kMaxFileDimension) || h > uint64_t(kMaxFileDimension))
        return false;
    const int64_t width = int64_t(w);
    const size_t rowCount = size_t(std::max<uint64_t>(h, 1));
    if (rowCount > budget.declaredRows)
        return false;
    budget.declaredRows -= rowCount;
    // Only the slabs are kept here: empty rows cost nothing until the image
    // is built.
    std::vector<HorizontalSlab> slabs;
    int64_t rowRef = 0;
    for (uint64_t y = 0; y < h; ++y) {
        uint64_t n;
        if (!readBounded(in, n) || int64_t(n) > width)
            return false;
        if (n == 0) {
            rowRef = 0;
            continue;
        }
        // Checked before the runs are read, so the slab list cannot grow past the budget.
        if (budget.spanRows == 0 || n > budget.slabs)
            return false;
        --budget.spanRows;
        budget.slabs -= size_t(n);
        int64_t ref = rowRef;
        int64_t prevMax = 0;
        for (uint64_t k = 0; k < n; ++k) {
            int64_t d;
            uint64_t len;
            if (!in.readVarInt(d) || d >= (int64_t(1) << 31) || d <= -(int64_t(1) << 31))
                return false;
            if (!readBounded(in, len))
                return false;
            int64_t minx = ref + d;
            int64_t maxx = minx + int64_t(len);
            // Runs must lie inside the width, ascend and leave a clear pixel between them: after
            // one ending at 20, the next may start at 22.
            if (minx < 0 || maxx >= width || (k > 0 && minx < prevMax + 2))
                return false;
            slabs.emplace_back(int32_t(y), int32_t(minx), int32_t(maxx));
            if (k == 0)
                rowRef = minx;
            ref = maxx;
            prevMax = maxx;
        }
    }
    out.slabs = std::move(slabs);
    out.width = int(w);
    out.height = int(h);
    out.transform = TileTransform(QPoint(int(int32_t(ox)), int(int32_t(oy))), uint32_t(flags));
    return true;
}

void KanvoxSpansImage::assign(ParsedBody &&body)
{
    // Rows are allocated from the first to the last one holding spans:
    // the empty rows a file declares around them cost nothing.
    m_rows.release();
    m_width = body.width;
    m_height = body.height;
    if (body.slabs.empty())
        growRows(0, 1, 1);
    else
        growRows(size_t(body.slabs.front().y), size_t(body.slabs.back().y) + 1, size_t(body.slabs.back().y) + 1);
    RowStore &rows = m_rows;
    const std::vector<HorizontalSlab> &slabs = body.slabs;
    // Slabs come sorted by row and column and already separate, which parseBody has ensured, so
    // each group of equal y is stored without insert.
    for (size_t i = 0; i < slabs.size();) {
        size_t end = i;
        while (end < slabs.size() && slabs[end].y == slabs[i].y)
            ++end;
        Scanline &row = rows[size_t(slabs[i].y)];
        const size_t n = end - i;
        if (n <= 4) {
            std::copy(slabs.begin() + std::ptrdiff_t(i), slabs.begin() + std::ptrdiff_t(end), row.fewSpans);
            row.state = Scanline::Few;
            row.fewCount = int(n);
        } else {
            std::vector<Scanline::Run> runs;
            runs.reserve(n);
            for (size_t k = i; k < end; ++k)
                runs.emplace_back(slabs[k].minx, slabs[k].maxx);
            row.assignMany(slabs[i].y, runs.data(), n);
        }
        i = end;
    }
    body.slabs = std::vector<HorizontalSlab>();
    m_holdsSame = false;
    // The rows were filled without going through row(), so the written range is set by hand to the
    // made rows.
    setWritten(int(std::min<size_t>(m_rows.first(), size_t(INT_MAX))),
               int(std::min<size_t>(m_rows.end(), size_t(INT_MAX))) - 1);
    m_maxX = m_width - 1;
    m_transform = body.transform;
}

// A failed read leaves the image unchanged, though the stream has moved on. Passing a budget lets
// several bodies share one limit; without it this body gets a fresh one.
bool KanvoxSpansImage::readBody(BinaryIStreamWrapper &in, ReadBudget *readBudget)
{
    ReadBudget ownBudget;
    ParsedBody body;
    if (!parseBody(in, readBudget ? *readBudget : ownBudget, body))
        return false;
    assign(std::move(body));
    return true;
}

static const char kImageTag[] = "KanvoxSpansImage";

void KanvoxSpansImage::write(BinaryOStreamWrapper &out) const
{
    out.writeFixedString(kImageTag, 16);
    out.writeInt32(1);
    writeBody(out);
}

bool KanvoxSpansImage::read(BinaryIStreamWrapper &in)
{
    std::string tag;
    int32_t version;
    if (!in.readFixedString(tag, 16) || tag != kImageTag)
        return false;
    if (!in.readInt32(version) || version != 1)
        return false;
    return readBody(in);
}

// ---- Printers ----------------------------------------------------------------

std::ostream &operator<<(std::ostream &os, const Scanline &row)
{
    os << "Scanline{";
    if (row.isEmpty())
        return os << "Empty}";
    os << (row.state == Scanline::Few ? "Few:\n" : "Many:\n");
    for (Scanline::iterator it = row.begin(), e = row.end(); it != e; ++it)
        os << "  " << *it << "\n";
    return os << "}";
}

std::ostream &operator<<(std::ostream &os, const KanvoxSpansImage &img)
{
    os << "KanvoxSpansImage (" << static_cast<const void *>(&img) << " ) {\n";
    os << "  width = " << img.width() << ", height = " << img.height() << "\n";
    os << "  tileTransform = " << img.tileTransform() << "\n";
    for (int y = 0; y < img.height(); ++y)
        if (!img.row(y).isEmpty())
            os << "  y = " << y << ": " << img.row(y) << "\n";
    return os << "}";
}

// ---- Row span table ------------------------------------------------------------

std::unique_ptr<KanvoxSpansImage> SpanRowTable::toSpansImage(const AxisParallelRect &grow, int first, int last,
                                                             int &yShift) const
{
    // The fields of grow are margins added on the four sides here, not corners.
    const int left = grow.xmin, top = grow.ymin, right = grow.xmax, bottom = grow.ymax;
    int a = std::max(first, firstRow);
    int b = std::min(last, firstRow + rowCount - 1);
    // Table row i lands on image row i + yShift. Rows 5..7 with top 1 and bottom 2 give yShift =
    // -4 and height 6: the rows land on 1..3, with row 0 above and 4..5 below as margin.
    yShift = top - a;
    int w = width + left + right;
    int h = b >= a ? bottom + b + yShift + 1 : 0;
    auto img = std::make_unique<KanvoxSpansImage>(w, h);
    for (int i = a; i <= b; ++i) {
        size_t idx = size_t(i - firstRow);
        if (idx >= rows.size())
            continue;
        for (const DistanceFieldTypes::Span &sp : rows[idx].spans) {
            if (sp.isEmpty())
                continue;
            for (int y = i + yShift - top; y <= i + yShift + bottom; ++y) {
                if (y < 0 || y >= img->height())
                    continue;
                img->row(y).insert(HorizontalSlab(y, sp.slab.minx - left, sp.slab.maxx + right));
            }
        }
    }
    return img;
}

std::unique_ptr<KanvoxSpansImage> SpanRowTable::toSpansImageAll(const AxisParallelRect &grow, int &yShift) const
{
    return toSpansImage(grow, firstRow, firstRow + rowCount - 1, yShift);
}

namespace {

// The rows' slots of gathers that ended on this thread, every slot empty: a
// draw's gathers (a few at once, one after another for every draw of a
// drag) take them instead of clearing a slot for every row of the image
// anew. Slots for up to a million rows are kept.
constexpr size_t kKeptGathers = 8, kKeptGatherRows = size_t(1) << 20;
thread_local std::vector<std::vector<Scanline::Run>> keptHeld;

} // namespace

// A slot with minx > maxx is empty. Kept vectors come back with their slots empty, so just the
// slots added by resize need the value (1, 0).
void SpanGather::takeHeld()
{
    const size_t rows = size_t(std::max(img.height(), 0));
    if (!keptHeld.empty()) {
        held = std::move(keptHeld.back());
        keptHeld.pop_back();
    }
    held.resize(rows, Scanline::Run(1, 0));
}

// flush writes to img, so the image must outlive the gather; it also empties the slots, which a
// kept vector needs for its next user.
SpanGather::~SpanGather()
{
    flush();
    if (!held.empty() && held.size() <= kKeptGatherRows && keptHeld.size() < kKeptGathers)
        keptHeld.push_back(std::move(held));
}

// Holds one pending run per row and sends it to the image only when a separate one arrives. With
// 10..20 held, 21..30 extends it to 10..30, and 40..50 then writes 10..30 and takes its place.
// Until flush the image lacks the held runs. Returns how many runs met the image's columns.
int64_t SpanGather::addRows(int y0, const int32_t *left, const int32_t *right, int64_t count)
{
    if (count <= 0)
        return 0;
    assert(y0 >= 0 && int64_t(y0) + count <= int64_t(img.height()));
    if (held.empty())
        takeHeld();
    const int32_t maxX = img.maxX();
    Scanline::Run *rows = held.data() + y0;
    int64_t added = 0, first = -1, last = -1; // the rows that were empty
    for (int64_t t = 0; t < count; ++t) {
        int32_t a = left[t], b = right[t];
        if (a > b || b < 0 || a > maxX)
            continue;
        ++added;
        a = std::max(a, 0);
        b = std::min(b, maxX);
        Scanline::Run &h = rows[t];
        if (h.minx > h.maxx) {
            h = Scanline::Run(a, b);
            first = first < 0 ? t : first;
            last = t;
        } else if (int64_t(a) <= int64_t(h.maxx) + 1 && int64_t(b) + 1 >= int64_t(h.minx)) {
            h.minx = std::min(h.minx, a);
            h.maxx = std::max(h.maxx, b);
        } else {
            const int y = y0 + int(t);
            img.row(y).insert(HorizontalSlab(y, h.minx, h.maxx));
            h = Scanline::Run(a, b);
        }
    }
    // Rows that already held a run lie within firstHeld..lastHeld, so just newly filled ones can
    // widen it.
    if (first >= 0) {
        firstHeld = std::min(firstHeld, y0 + int(first));
        lastHeld = std::max(lastHeld, y0 + int(last));
    }
    return added;
}

// Writes the held runs, empties their slots and resets the range, so a second flush does nothing.
void SpanGather::flush()
{
    // Writing through a plain pointer passes by the step in which row() gives a row its own runs,
    // so this path needs an image without shared rows.
    if (firstHeld <= lastHeld && !img.mayHoldSameRows()) {
        // Every row holds its own runs: the rows are made once (the last
        // first, so that the first stays put) and written in place, an
        // empty one given its run at once.
        img.row(lastHeld);
        Scanline *rows = &img.row(firstHeld) - firstHeld;
        uint64_t filled = 0;
        for (int y = firstHeld; y <= lastHeld; ++y) {
            Scanline::Run &h = held[size_t(y)];
            if (h.minx <= h.maxx) {
                Scanline &r = rows[y];
                if (r.state == Scanline::Empty) {
                    r.assignFew(y, &h, 1);
                    ++filled;
                } else {
                    r.insert(HorizontalSlab(y, h.minx, h.maxx));
                }
            }
            h = Scanline::Run(1, 0);
        }
        KanvoxSpansImage::countRowsFilledInPlace(filled);
        firstHeld = INT32_MAX;
        lastHeld = -1;
        return;
    }
    for (int y = firstHeld; y <= lastHeld; ++y) {
        Scanline::Run &h = held[size_t(y)];
        if (h.minx <= h.maxx)
            img.row(y).insert(HorizontalSlab(y, h.minx, h.maxx));
        h = Scanline::Run(1, 0);
    }
    firstHeld = INT32_MAX;
    lastHeld = -1;
}
