/*
 * Keeps a pixel set as disjoint stripes of rows in a map keyed by last row, so lower_bound(y)
 * finds the first stripe ending at or after row y. fromRect makes a one-stripe region and unite
 * merges it in, splitting stripes where row ranges differ; fromQRegion and the grown and snapped
 * copies are built from those two. The fast-access forms flatten a finished region into vectors
 * and do not follow later changes to it.
 */
#include "raster/KanvoxRegion.h"

#include <algorithm>
#include <iostream>

namespace {

// Division truncates toward zero, so a negative value with a remainder needs one step down:
// floorTo(-5, 4) has q = -1, then -2, and gives -8.
int64_t floorTo(int64_t v, int64_t block)
{
    int64_t q = v / block;
    if (v % block != 0 && v < 0)
        --q;
    return q * block;
}

int64_t ceilTo(int64_t v, int64_t block)
{
    int64_t q = v / block;
    if (v % block != 0 && v > 0)
        ++q;
    return q * block;
}

int clampInt(int64_t v)
{
    return int(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

} // namespace

// ---- KanvoxRegion ----------------------------------------------------------------

KanvoxRegion::RectIterator::RectIterator(StripeMap::const_iterator s, StripeMap::const_iterator e)
    : stripe(s), end(e)
{
    if (stripe != end)
        interval = stripe->second.intervals.begin();
    skipEmpty();
}

// Moves on until the iterator stands on a real interval or at the end; operator* relies on this
// and reads both iterators unchecked.
void KanvoxRegion::RectIterator::skipEmpty()
{
    while (stripe != end && interval == stripe->second.intervals.end()) {
        ++stripe;
        if (stripe != end)
            interval = stripe->second.intervals.begin();
    }
}

AxisParallelRect KanvoxRegion::RectIterator::operator*() const
{
    return AxisParallelRect(interval->x1, stripe->second.miny, interval->x2, stripe->first);
}

KanvoxRegion::RectIterator &KanvoxRegion::RectIterator::operator++()
{
    ++interval;
    skipEmpty();
    return *this;
}

// The corners are stored as given, so the caller passes x1 <= x2 and y1 <= y2; unite skips a
// stripe with miny greater than its key.
KanvoxRegion KanvoxRegion::fromRect(int x1, int y1, int x2, int y2)
{
    KanvoxRegion r;
    Stripe &s = r.m_stripes[y2];
    s.miny = y1;
    s.intervals.insert(Interval{x1, x2});
    return r;
}

KanvoxRegion KanvoxRegion::fromQRegion(const QRegion &q)
{
    KanvoxRegion r;
    for (const QRect &rect : q) {
        const QRect n = rect.normalized();
        r.unite(fromRect(n.left(), n.top(), n.right() + 1, n.bottom() + 1));
    }
    return r;
}

void KanvoxRegion::uniteRect(const QRect &r)
{
    unite(fromRect(r.left(), r.top(), r.right(), r.bottom()));
}

// Intervals are ordered by x2, so the search finds the first one that ends at or right of a.x1.
// Adding 3..9 to {0..4, 8..12} swallows both and leaves 0..12. Intervals that merely touch, such
// as 0..4 and 5..9, stay separate.
void KanvoxRegion::uniteIntervals(IntervalSet &into, const IntervalSet &add)
{
    for (const Interval &a : add) {
        Interval merged = a;
        auto it = into.lower_bound(Interval{a.x1, a.x1});
        while (it != into.end() && it->x1 <= a.x2) {
            merged.x1 = std::min(merged.x1, it->x1);
            merged.x2 = std::max(merged.x2, it->x2);
            it = into.erase(it);
        }
        into.insert(it, merged);
    }
}

// The existing node keeps its key and becomes the lower rows, so it stays valid; a new node takes
// the upper ones. Stripe 0..9 split at y = 3 gives 0..3 and 4..9. Needs miny <= y < key.
KanvoxRegion::StripeMap::iterator KanvoxRegion::splitAfter(StripeMap::iterator it, int y)
{
    Stripe upper{it->second.miny, it->second.intervals};
    it->second.miny = y + 1;
    return m_stripes.emplace_hint(it, y, std::move(upper));
}

// Walks each stripe of other down the stripes here, cutting them at its first and last row. With
// rows 0..9 here and 5..14 added, the result is 0..4 unchanged, 5..9 with both interval sets and
// 10..14 with the new one.
void KanvoxRegion::unite(const KanvoxRegion &other)
{
    // A union with itself changes nothing, and the loop below would alter the map it is walking.
    if (&other == this)
        return;
    for (const auto &entry : other.m_stripes) {
        const int sMin = entry.second.miny, sMax = entry.first;
        const IntervalSet &add = entry.second.intervals;
        if (sMin > sMax)
            continue;
        auto it = m_stripes.lower_bound(sMin);
        if (it != m_stripes.end() && it->second.miny < sMin && it->second.miny <= sMax)
            splitAfter(it, sMin - 1);
        // row is the first row still to be covered; it has 64 bits because sMax + 1 may pass
        // INT32_MAX.
        int64_t row = sMin;
        while (it != m_stripes.end() && it->second.miny <= sMax) {
            if (it->second.miny > row)
                m_stripes.emplace_hint(it, it->second.miny - 1, Stripe{int(row), add});
            if (it->first > sMax) {
                auto upper = splitAfter(it, sMax);
                uniteIntervals(upper->second.intervals, add);
                row = int64_t(sMax) + 1;
                break;
            }
            uniteIntervals(it->second.intervals, add);
            row = int64_t(it->first) + 1;
            ++it;
        }
        if (row <= sMax)
            m_stripes.emplace_hint(it, sMax, Stripe{int(row), add});
    }
}

std::vector<QRect> KanvoxRegion::rects() const
{
    std::vector<QRect> out;
    for (const AxisParallelRect &r : *this)
        out.emplace_back(QPoint(r.xmin, r.ymin), QPoint(r.xmax, r.ymax));
    return out;
}

// setRects expects disjoint rectangles sorted by top and then left, with one height per band,
// which is the order the stripe walk gives.
QRegion KanvoxRegion::toQRegion() const
{
    const std::vector<QRect> rs = rects();
    QRegion q;
    q.setRects(rs.data(), int(rs.size()));
    return q;
}

bool KanvoxRegion::boundingBox(AxisParallelRect &r) const
{
    r = AxisParallelRect();
    if (m_stripes.empty())
        return false;
    bool first = true;
    for (const auto &e : m_stripes)
        for (const Interval &i : e.second.intervals) {
            r.xmin = first ? i.x1 : std::min(r.xmin, i.x1);
            r.xmax = first ? i.x2 : std::max(r.xmax, i.x2);
            first = false;
        }
    r.ymin = m_stripes.begin()->second.miny;
    r.ymax = m_stripes.rbegin()->first;
    return true;
}

// Starts at the first stripe ending at or after ymin and trims both ends: stripe 0..9 with the
// range 3..5 becomes 3..5, keyed by 5. Trimmed keys stay ascending, so the end is the right
// insertion hint.
KanvoxRegion KanvoxRegion::rowRangeCopy(const KanvoxRegion &other, int ymin, int ymax)
{
    KanvoxRegion r;
    for (auto it = other.m_stripes.lower_bound(ymin); it != other.m_stripes.end() && it->second.miny <= ymax; ++it) {
        Stripe s = it->second;
        s.miny = std::max(s.miny, ymin);
        r.m_stripes.emplace_hint(r.m_stripes.end(), std::min(it->first, ymax), std::move(s));
    }
    return r;
}

KanvoxRegion KanvoxRegion::scaledCopy(const KanvoxRegion &other, int factor)
{
    KanvoxRegion r;
    for (const auto &e : other.m_stripes) {
        Stripe s;
        s.miny = clampInt(int64_t(e.second.miny) * factor);
        for (const Interval &i : e.second.intervals)
            s.intervals.insert(Interval{clampInt(int64_t(i.x1) * factor), clampInt(int64_t(i.x2) * factor)});
        r.m_stripes[clampInt(int64_t(e.first) * factor)] = std::move(s);
    }
    return r;
}

KanvoxRegion KanvoxRegion::grownCopy(const KanvoxRegion &other, int d)
{
    KanvoxRegion r;
    for (const AxisParallelRect &a : other)
        r.unite(fromRect(clampInt(int64_t(a.xmin) - d), clampInt(int64_t(a.ymin) - d), clampInt(int64_t(a.xmax) + d),
                         clampInt(int64_t(a.ymax) + d)));
    return r;
}

// Pushes the stored edges outward to multiples of block: 3..10 with block 8 becomes 0..16. A block
// of zero or less copies the region unchanged.
KanvoxRegion KanvoxRegion::snappedCopy(const KanvoxRegion &other, int block)
{
    if (block <= 0)
        return other;
    KanvoxRegion r;
    for (const AxisParallelRect &a : other)
        r.unite(fromRect(clampInt(floorTo(a.xmin, block)), clampInt(floorTo(a.ymin, block)),
                         clampInt(ceilTo(a.xmax, block)), clampInt(ceilTo(a.ymax, block))));
    return r;
}

bool KanvoxRegion::stripesAreProperlySorted() const
{
    const Stripe *prev = nullptr;
    int prevMax = 0;
    for (const auto &e : m_stripes) {
        if (prev) {
            if (e.first < prevMax) {
                std::cerr << "KanvoxRegion::stripesAreProperlySorted: maxy sort error: " << e.first << " < " << prevMax
                          << std::endl;
                return false;
            }
            if (e.second.miny <= prevMax) {
                std::cerr << "KanvoxRegion::stripesAreProperlySorted: stripes overlap: "
                          << "(" << e.second.miny << ", " << e.first << ") overlaps prev (" << prev->miny << ", "
                          << prevMax << ")" << std::endl;
                return false;
            }
        }
        prev = &e.second;
        prevMax = e.first;
    }
    return true;
}

std::ostream &operator<<(std::ostream &os, const KanvoxRegion &r)
{
    os << "KanvoxRegion {\n";
    for (const auto &e : r.stripes()) {
        os << "  Stripe( y = " << e.second.miny << " - " << e.first << " ) { ";
        for (const KanvoxRegion::Interval &i : e.second.intervals)
            os << "( x = " << i.x1 << " - " << i.x2 << " ) ";
        os << "\n";
    }
    return os << "}";
}

// ---- Fast-access forms -------------------------------------------------------------

KanvoxFastAccessRegion::KanvoxFastAccessRegion(const KanvoxRegion &r)
{
    m_stripes.reserve(r.stripes().size());
    bool firstInterval = true;
    for (const auto &e : r.stripes()) {
        Stripe s;
        s.miny = e.second.miny;
        s.maxy = e.first;
        s.intervals.reserve(e.second.intervals.size());
        for (const KanvoxRegion::Interval &i : e.second.intervals) {
            s.intervals.push_back(Interval{i.x1, i.x2});
            m_bbox.xmin = firstInterval ? i.x1 : std::min(m_bbox.xmin, i.x1);
            m_bbox.xmax = firstInterval ? i.x2 : std::max(m_bbox.xmax, i.x2);
            firstInterval = false;
        }
        if (m_stripes.empty()) {
            m_bbox.ymin = s.miny;
            m_bbox.ymax = s.maxy;
        } else {
            m_bbox.ymin = std::min(m_bbox.ymin, s.miny);
            m_bbox.ymax = std::max(m_bbox.ymax, s.maxy);
        }
        m_stripes.push_back(std::move(s));
    }
}

KanvoxFastAccessRegion::~KanvoxFastAccessRegion() = default;

// Stripes are sorted by maxy, so the search gives the first one ending at or after y; the miny
// test rejects a y that falls in a gap between stripes.
const KanvoxFastAccessRegion::Stripe *KanvoxFastAccessRegion::stripeAt(int y) const
{
    auto it = std::lower_bound(m_stripes.begin(), m_stripes.end(), y,
                               [](const Stripe &s, int row) { return s.maxy < row; });
    return it != m_stripes.end() && it->miny <= y ? &*it : nullptr;
}

std::ostream &operator<<(std::ostream &os, const KanvoxFastAccessRegion &r)
{
    os << "KanvoxFastAccessRegion {\n";
    os << "  bbox = " << r.bbox() << "\n";
    for (const KanvoxFastAccessRegion::Stripe &s : r.stripes()) {
        os << "  Stripe( y = " << s.miny << " - " << s.maxy << " ) { ";
        for (const KanvoxFastAccessRegion::Interval &i : s.intervals)
            os << "( x = " << i.x1 << " - " << i.x2 << " ) ";
        os << "\n";
    }
    return os << "}";
}

KanvoxFastAccessRegionWithFastYLookup::KanvoxFastAccessRegionWithFastYLookup(const KanvoxRegion &r)
    : KanvoxFastAccessRegion(r)
{
    if (m_stripes.empty())
        return;
    // One pointer for each row of the bounding box, counted in 64 bits as the box may span the
    // whole int range. The trailing () sets them to null, which is what gap rows keep.
    const int64_t n = int64_t(m_bbox.ymax) - m_bbox.ymin + 1;
    m_rowTable.reset(new const Stripe *[size_t(n)]());
    // The table points into m_stripes, so that vector must not change after this.
    for (const Stripe &s : m_stripes)
        for (int64_t y = s.miny; y <= s.maxy; ++y)
            m_rowTable[size_t(y - m_bbox.ymin)] = &s;
}

std::pair<const KanvoxFastAccessRegion::Interval *, const KanvoxFastAccessRegion::Interval *>
intervalsMeeting(const KanvoxFastAccessRegion::Stripe &s, int x1, int x2)
{
    // Intervals are disjoint and sorted, so those ending left of x1 are skipped by binary search
    // and the rest run on until one starts past x2. With no match first equals last.
    const KanvoxFastAccessRegion::Interval *b = s.intervals.data(), *e = b + s.intervals.size();
    const auto *first = std::lower_bound(b, e, x1, [](const KanvoxFastAccessRegion::Interval &i, int x) { return i.x2 < x; });
    const auto *last = first;
    while (last != e && last->x1 <= x2)
        ++last;
    return {first, last};
}
