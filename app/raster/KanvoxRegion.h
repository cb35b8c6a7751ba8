// Pixel sets as stripes of rows, each with sorted column intervals, and
// flattened read-only copies of them for fast row queries.
#pragma once

#include "core/Geometry.h"

#include <QRect>
#include <QRegion>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

class KanvoxRegion {
public:
    struct Interval {
        int x1 = 0;
        int x2 = 0;
        bool operator<(const Interval &o) const { return x2 < o.x2; }
        bool operator==(const Interval &o) const { return x1 == o.x1 && x2 == o.x2; }
    };
    using IntervalSet = std::set<Interval>;
    struct Stripe {
        int miny = 0;
        IntervalSet intervals;
    };
    // Keyed by the stripe's last row.
    using StripeMap = std::map<int, Stripe>;

    // Walks the region as rectangles (x1, miny, x2, maxy).
    class RectIterator {
    public:
        AxisParallelRect operator*() const;
        RectIterator &operator++();
        bool operator==(const RectIterator &o) const { return stripe == o.stripe && (atEnd() || interval == o.interval); }
        bool operator!=(const RectIterator &o) const { return !(*this == o); }

    private:
        friend class KanvoxRegion;
        RectIterator(StripeMap::const_iterator s, StripeMap::const_iterator e);
        bool atEnd() const { return stripe == end; }
        void skipEmpty();
        StripeMap::const_iterator stripe, end;
        IntervalSet::const_iterator interval;
    };

    KanvoxRegion() = default;
    KanvoxRegion(const KanvoxRegion &) = default;
    KanvoxRegion &operator=(const KanvoxRegion &) = default;
    KanvoxRegion(KanvoxRegion &&o) noexcept : m_stripes(std::move(o.m_stripes)) { o.m_stripes.clear(); }
    KanvoxRegion &operator=(KanvoxRegion &&o) noexcept
    {
        if (this != &o) {
            m_stripes = std::move(o.m_stripes);
            o.m_stripes.clear();
        }
        return *this;
    }

    static KanvoxRegion fromRect(int x1, int y1, int x2, int y2);
    // Every rectangle is stored with right + 1 and bottom + 1 as its last
    // column and row.
    static KanvoxRegion fromQRegion(const QRegion &r);
    static KanvoxRegion rowRangeCopy(const KanvoxRegion &other, int ymin, int ymax);
    static KanvoxRegion scaledCopy(const KanvoxRegion &other, int factor);
    static KanvoxRegion grownCopy(const KanvoxRegion &other, int d);
    static KanvoxRegion snappedCopy(const KanvoxRegion &other, int block);

    void uniteRect(const QRect &r);
    void unite(const KanvoxRegion &other);

    std::vector<QRect> rects() const;
    QRegion toQRegion() const;
    // False and the empty rectangle for an empty region.
    bool boundingBox(AxisParallelRect &r) const;
    bool isEmpty() const { return m_stripes.empty(); }
    bool stripesAreProperlySorted() const;

    const StripeMap &stripes() const { return m_stripes; }
    RectIterator begin() const { return RectIterator(m_stripes.begin(), m_stripes.end()); }
    RectIterator end() const { return RectIterator(m_stripes.end(), m_stripes.end()); }

private:
    static void uniteIntervals(IntervalSet &into, const IntervalSet &add);
    // Splits the stripe keyed by maxy so that one ends at row y; returns the
    // upper part.
    StripeMap::iterator splitAfter(StripeMap::iterator it, int y);

    StripeMap m_stripes;
};

std::ostream &operator<<(std::ostream &os, const KanvoxRegion &r);

class KanvoxFastAccessRegion {
public:
    struct Interval {
        int x1 = 0;
        int x2 = 0;
    };
    struct Stripe {
        int miny = 0;
        int maxy = 0;
        std::vector<Interval> intervals;
    };

    explicit KanvoxFastAccessRegion(const KanvoxRegion &r);
    virtual ~KanvoxFastAccessRegion();

    const AxisParallelRect &bbox() const { return m_bbox; }
    const std::vector<Stripe> &stripes() const { return m_stripes; }
    // The stripe covering row y, or null (a binary search over the stripes).
    const Stripe *stripeAt(int y) const;

protected:
    AxisParallelRect m_bbox;
    std::vector<Stripe> m_stripes;
};

std::ostream &operator<<(std::ostream &os, const KanvoxFastAccessRegion &r);

class KanvoxFastAccessRegionWithFastYLookup : public KanvoxFastAccessRegion {
public:
    explicit KanvoxFastAccessRegionWithFastYLookup(const KanvoxRegion &r);

    bool hasRowTable() const { return m_rowTable != nullptr; }
    // Valid for bbox().ymin <= y <= bbox().ymax; null where no stripe is.
    const Stripe *rowStripe(int y) const { return m_rowTable[size_t(y - m_bbox.ymin)]; }
    const Stripe *stripeAt(int y) const
    {
        return m_rowTable && y >= m_bbox.ymin && y <= m_bbox.ymax ? rowStripe(y) : nullptr;
    }

private:
    std::unique_ptr<const Stripe *[]> m_rowTable;
};

// The intervals of a stripe whose columns meet x1 .. x2: [first, last).
std::pair<const KanvoxFastAccessRegion::Interval *, const KanvoxFastAccessRegion::Interval *>
intervalsMeeting(const KanvoxFastAccessRegion::Stripe &s, int x1, int x2);
