#include "raster/RealEllipArcOp.h"

#include "raster/Pen.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;

double length(QPointF p)
{
    return std::sqrt(p.x() * p.x() + p.y() * p.y());
}

// Nearest integer, halves away from zero; clamped far beyond any target.
// Below 2^52 the fraction left by truncating is exact, so comparing it
// with a half rounds as llround does, without its call.
inline __attribute__((always_inline)) int64_t roundAway(double v)
{
    constexpr double lim = 4.0e15;
    if (!(v == v))
        return 0;
    v = std::max(-lim, std::min(lim, v));
    int64_t i = int64_t(v);
    const double fraction = v - double(i);
    if (fraction >= 0.5)
        ++i;
    else if (fraction <= -0.5)
        --i;
    return i;
}

int clampInt(int64_t v)
{
    constexpr int64_t lim = int64_t(1) << 30;
    return int(std::max(-lim, std::min(lim, v)));
}

// Pixels to numbers: an open-addressing table for the tens of thousands of
// pixels of a large arc, made for the pixels expected (at most a few
// thousand at first) and grown when half full.
class PixelNumbers {
public:
    explicit PixelNumbers(size_t expected)
    {
        size_t size = 16;
        while (size < 2 * expected && size < (size_t(1) << 13))
            size *= 2;
        m_keys.assign(size, 0);
        m_values.assign(size, -1);
        m_mask = size - 1;
    }
    // The pixel's number, or -1.
    int64_t find(int64_t x, int64_t y) const
    {
        const uint64_t key = keyOf(x, y);
        for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            if (m_values[i] < 0)
                return -1;
            if (m_keys[i] == key)
                return m_values[i];
        }
    }
    // False when the pixel has a number already.
    bool insert(int64_t x, int64_t y, int64_t value)
    {
        if (2 * (m_count + 1) > m_keys.size())
            grow();
        return place(keyOf(x, y), value);
    }

private:
    bool place(uint64_t key, int64_t value)
    {
        for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            if (m_values[i] < 0) {
                m_keys[i] = key;
                m_values[i] = value;
                ++m_count;
                return true;
            }
            if (m_keys[i] == key)
                return false;
        }
    }
    void grow()
    {
        std::vector<uint64_t> keys(2 * m_keys.size(), 0);
        std::vector<int64_t> values(2 * m_keys.size(), -1);
        keys.swap(m_keys);
        values.swap(m_values);
        m_mask = m_keys.size() - 1;
        m_count = 0;
        for (size_t i = 0; i < keys.size(); ++i)
            if (values[i] >= 0)
                place(keys[i], values[i]);
    }
    static uint64_t keyOf(int64_t x, int64_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }
    size_t slotOf(uint64_t key) const
    {
        key ^= key >> 31;
        key *= 0x9e3779b97f4a7c15ull;
        key ^= key >> 29;
        return size_t(key) & m_mask;
    }
    std::vector<uint64_t> m_keys;
    std::vector<int64_t> m_values;
    size_t m_mask = 0;
    size_t m_count = 0;
};

thread_local uint64_t arcLookups = 0;

// The pixels listed so far by the arc's two passes: the first lists at
// most two in each of its columns, the second at most two in each of its
// rows, and the ends come last. A pixel is looked for in its column's and
// its row's slots alone.
class ListedPixels {
public:
    // Up to two values at each key from low to high, in buffers the caller
    // keeps.
    struct Slots {
        std::vector<int32_t> values; // two a key
        std::vector<uint8_t> counts;
        int64_t low = 0;
        void reset(int64_t lo, int64_t hi)
        {
            low = lo;
            const size_t n = hi >= lo ? size_t(hi - lo + 1) : 0;
            if (values.size() < 2 * n)
                values.resize(2 * n);
            counts.assign(n, 0);
        }
        bool has(int64_t key, int64_t v) const
        {
            ++arcLookups;
            if (key < low || key - low >= int64_t(counts.size()))
                return false;
            const size_t k = size_t(key - low);
            for (uint8_t i = 0; i < counts[k]; ++i)
                if (values[2 * k + i] == v)
                    return true;
            return false;
        }
        void add(int64_t key, int64_t v)
        {
            const size_t k = size_t(key - low);
            assert(key >= low && k < counts.size() && counts[k] < 2);
            values[2 * k + counts[k]++] = int32_t(v);
        }
    };
    ListedPixels(Slots &columns, Slots &rows) : m_columns(columns), m_rows(rows) {}
    bool has(int64_t x, int64_t y) const
    {
        if (m_columns.has(x, y) || m_rows.has(y, x))
            return true;
        for (const QPoint &p : m_ends)
            if (p.x() == x && p.y() == y)
                return true;
        return false;
    }
    void addInColumn(int64_t x, int64_t y) { m_columns.add(x, y); }
    void addInRow(int64_t x, int64_t y) { m_rows.add(y, x); }
    void addEnd(int64_t x, int64_t y) { m_ends.push_back(QPoint(int(x), int(y))); }

private:
    Slots &m_columns, &m_rows;
    std::vector<QPoint> m_ends;
};

// A listed pixel: its angle from the start, and its place in the order
// the passes listed it, which settles equal angles.
struct ListedPixel {
    double dlt;
    uint32_t order;
    QPoint p;
};

thread_local uint64_t arcOrderComparisons = 0;

// What one listing needs, kept by each thread for its next arc: a large
// pen's arc drawn finer lists some hundred thousand pixels at every move.
struct ArcBuffers {
    ListedPixels::Slots columns, rows;
    std::vector<ListedPixel> branches[5]; // each pass's two branches, the ends
    std::vector<ListedPixel> pixels, other;
    std::vector<uint8_t> taken;
    // The last arc listed and its pixels: the release of a drag commits
    // the arc its last move drew, and lists it once more.
    bool haveLast = false;
    ArcInPixels lastArc;
    AxisParallelRect lastClip;
    std::vector<QPoint> last;
};
thread_local ArcBuffers arcBuffers;

// The same numbers, bit for bit: the same listing.
bool sameArc(const ArcInPixels &l, const AxisParallelRect &lc, const ArcInPixels &r, const AxisParallelRect &rc)
{
    auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    auto samePoint = [&](QPointF p, QPointF q) { return same(p.x(), q.x()) && same(p.y(), q.y()); };
    return l.start == r.start && l.end == r.end && samePoint(l.realStart, r.realStart) &&
           samePoint(l.realEnd, r.realEnd) && samePoint(l.offset, r.offset) && same(l.a, r.a) && same(l.b, r.b) &&
           same(l.ux, r.ux) && same(l.uy, r.uy) && lc.xmin == rc.xmin && lc.ymin == rc.ymin && lc.xmax == rc.xmax &&
           lc.ymax == rc.ymax;
}

bool listedBefore(const ListedPixel &l, const ListedPixel &r)
{
    ++arcOrderComparisons;
    return l.dlt < r.dlt || (l.dlt == r.dlt && l.order < r.order);
}

// The pixels of each branch of a pass, in the order listed, in order of
// angle: each branch moves one way round the curve and wraps at most once
// at the start, so its pixels form a few rising or falling runs, which are
// merged.
void sortByAngle(std::vector<ListedPixel> &v, std::vector<ListedPixel> &other, const std::vector<size_t> &branchEnds)
{
    if (std::any_of(v.begin(), v.end(), [](const ListedPixel &l) { return std::isnan(l.dlt); })) {
        // Angles that compare with nothing: in the order listed, as the
        // plain sort by angle leaves them.
        std::sort(v.begin(), v.end(), [](const ListedPixel &l, const ListedPixel &r) { return l.order < r.order; });
        std::stable_sort(v.begin(), v.end(), [](const ListedPixel &l, const ListedPixel &r) { return l.dlt < r.dlt; });
        return;
    }
    std::vector<size_t> runEnds;
    size_t begin = 0;
    for (size_t branchEnd : branchEnds) {
        while (begin < branchEnd) {
            size_t end = begin + 1;
            if (end < branchEnd && listedBefore(v[end], v[begin])) {
                while (end + 1 < branchEnd && listedBefore(v[end + 1], v[end]))
                    ++end;
                ++end;
                std::reverse(v.begin() + std::ptrdiff_t(begin), v.begin() + std::ptrdiff_t(end));
            } else {
                while (end < branchEnd && !listedBefore(v[end], v[end - 1]))
                    ++end;
            }
            runEnds.push_back(end);
            begin = end;
        }
    }
    other.resize(v.size());
    while (runEnds.size() > 1) {
        std::vector<size_t> merged;
        size_t from = 0;
        for (size_t i = 0; i < runEnds.size(); i += 2) {
            const size_t mid = runEnds[i], to = i + 1 < runEnds.size() ? runEnds[i + 1] : mid;
            std::merge(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(mid),
                       v.begin() + std::ptrdiff_t(mid), v.begin() + std::ptrdiff_t(to),
                       other.begin() + std::ptrdiff_t(from), listedBefore);
            merged.push_back(to);
            from = to;
        }
        v.swap(other);
        runEnds.swap(merged);
    }
}

} // namespace

EllipseAxes computeEllipseAxes(QPointF start, QPointF end, QPointF centre, QPointF p1, QPointF p2)
{
    EllipseAxes g;
    g.start = start;
    g.end = end;
    g.centre = centre;
    const QPointF M = centre;
    const QPointF R = M + QPointF(p1.y() - M.y(), -(p1.x() - M.x()));
    const QPointF K = (R + p2) / 2.0;
    const double t = length(K - M);
    const double v = length(R - p2);
    // Equal, perpendicular conjugate semi-diameters (either turn): a circle.
    if (v < 1e-8 || t < 1e-8) {
        g.a = g.b = length(p1 - M);
        g.ux = 1;
        g.uy = 0;
        g.vx = 0;
        g.vy = -1;
        return g;
    }
    const QPointF d = (R - p2) / v;
    const QPointF Q1 = K - t * d, Q2 = K + t * d;
    const QPointF q1 = Q1 - M, q2 = Q2 - M;
    const double c1 = length(q1), c2 = length(q2);
    if (c1 > c2) {
        g.ux = q1.x() / c1;
        g.uy = q1.y() / c1;
        g.vx = q1.y() / c1;
        g.vy = -q1.x() / c1;
    } else {
        g.ux = -q2.y() / c2;
        g.uy = q2.x() / c2;
        g.vx = q2.x() / c2;
        g.vy = q2.y() / c2;
    }
    const double F = length(Q1 - p2), G = length(Q2 - p2);
    if (F > G) {
        g.a = F;
        g.b = G;
        const double ox = g.ux, oy = g.uy;
        g.ux = g.vx;
        g.uy = g.vy;
        g.vx = -ox;
        g.vy = -oy;
    } else {
        g.a = G;
        g.b = F;
    }
    return g;
}

namespace {
thread_local uint64_t arcAngles = 0;
thread_local uint64_t arcTrigCalls = 0;

// The angle of (x, y) measured in quarter turns along the edges of the
// diamond |x| + |y| = 1: from -2 to 2, in the same order as atan2(y, x)
// and with its signs of zero, without its cost.
double quarterTurns(double y, double x)
{
    const double sum = std::fabs(x) + std::fabs(y);
    if (sum == 0)
        return std::signbit(x) ? (std::signbit(y) ? -2.0 : 2.0) : (std::signbit(y) ? -0.0 : 0.0);
    const double r = y / sum; // sine-like, -1 to 1
    if (!std::signbit(x))
        return r;
    return std::signbit(y) ? -2.0 - r : 2.0 - r;
}
} // namespace

uint64_t ellipticArcTrigCalls()
{
    return arcTrigCalls;
}

uint64_t ellipticArcAngles()
{
    return arcAngles;
}

uint64_t ellipticArcOrderComparisons()
{
    return arcOrderComparisons;
}

uint64_t ellipticArcLookups()
{
    return arcLookups;
}

// ellipticArcPixels into out; false (out empty) when the columns and rows
// it would walk number more than maxWalk.
static bool listArcPixels(const ArcInPixels &arc, const AxisParallelRect &clip, int64_t maxWalk,
                          std::vector<QPoint> &out)
{
    out.clear();
    const double a = arc.a, b = arc.b;
    if (!(a > 0) || !(b > 0) || clip.isEmpty())
        return true;
    ArcBuffers &kept = arcBuffers;
    if (kept.haveLast && sameArc(kept.lastArc, kept.lastClip, arc, clip)) {
        out = kept.last;
        return true;
    }
    // Conic A X^2 + B X Y + C Y^2 = K around the true centre, which lies
    // (ox, oy) off the integer centre.
    const double ox = arc.offset.x(), oy = arc.offset.y();
    const double fx = std::sqrt(std::max(a * a - b * b, 0.0)) * arc.ux;
    const double fy = std::sqrt(std::max(a * a - b * b, 0.0)) * arc.uy;
    const double A = a * a - fx * fx, B = -2 * fx * fy, C = a * a - fy * fy, K = a * a * b * b;
    // Right-handed frame of the axes: the angle grows with the polar angle.
    const double wx = -arc.uy, wy = arc.ux;
    auto frame = [&](double x, double y, double &along, double &side) {
        x -= ox;
        y -= oy;
        side = (x * wx + y * wy) / b;
        along = (x * arc.ux + y * arc.uy) / a;
    };
    auto angle = [&](double x, double y) {
        double along, side;
        frame(x, y, along, side);
        ++arcTrigCalls;
        return std::atan2(side, along);
    };
    auto fromStart = [&](double phiStart, double phi) {
        double dlt = std::fmod(phiStart - phi, kTwoPi);
        if (dlt < 0)
            dlt += kTwoPi;
        return dlt;
    };
    // The pixels are weighed by a measure of the angle that grows with it
    // and needs no arc tangent: a quarter turn is 1.
    auto turns = [&](double x, double y) {
        double along, side;
        frame(x, y, along, side);
        return quarterTurns(side, along);
    };
    auto turnsFromStart = [&](double turnsStart, double t) {
        // Both lie from -2 to 2: the difference is a whole turn or less,
        // and a whole turn is none.
        double dlt = turnsStart - t;
        if (std::fabs(dlt) == 4.0)
            dlt = std::copysign(0.0, dlt);
        if (dlt < 0)
            dlt += 4.0;
        return dlt;
    };

    // The arc is judged on the curve itself: by the real ends, and for each
    // pixel by the point of the curve it was rounded from. The rounded ends
    // lie off the curve, where the angle of a thin ellipse is far out.
    const double phiS = angle(arc.realStart.x(), arc.realStart.y());
    double span = fromStart(phiS, angle(arc.realEnd.x(), arc.realEnd.y()));
    const double turnsS = turns(arc.realStart.x(), arc.realStart.y());
    double turnsSpan = turnsFromStart(turnsS, turns(arc.realEnd.x(), arc.realEnd.y()));
    if (arc.start == arc.end) {
        const bool whole = !(span < kTwoPi / 2);
        span = whole ? kTwoPi : 0.0;
        turnsSpan = whole ? 4.0 : 0.0;
    }

    // Half extents of the ellipse's box.
    const double hx = std::sqrt(a * a * arc.ux * arc.ux + b * b * arc.uy * arc.uy);
    const double hy = std::sqrt(a * a * arc.uy * arc.uy + b * b * arc.ux * arc.ux);
    // The box of the arc itself, two pixels wider each way: a point of the
    // curve beyond it lies outside the arc's angles, so its columns and rows
    // are not walked. The point at angle t is a cos t (ux, uy) + b sin t
    // (wx, wy); an extreme lies at an end or where a coordinate turns.
    double boxLow[2] = {-hx, -hy}, boxHigh[2] = {hx, hy};
    if (span < kTwoPi - 1e-6) {
        const double along[2] = {arc.ux, arc.uy}, side[2] = {wx, wy};
        for (int c = 0; c < 2; ++c) {
            auto at = [&](double t) { return a * std::cos(t) * along[c] + b * std::sin(t) * side[c]; };
            double low = std::min(at(phiS), at(phiS - span)), high = std::max(at(phiS), at(phiS - span));
            ++arcTrigCalls;
            const double turn = std::atan2(b * side[c], a * along[c]);
            for (double t : {turn, turn + kTwoPi / 2}) {
                if (fromStart(phiS, t) <= span) {
                    low = std::min(low, at(t));
                    high = std::max(high, at(t));
                }
            }
            boxLow[c] = std::max(boxLow[c], low - 2);
            boxHigh[c] = std::min(boxHigh[c], high + 2);
        }
    }
    // Each pass walks the columns (then the rows) of the ellipse's box
    // within the clip and the arc's own box.
    int64_t passLow[2], passHigh[2];
    for (int pass = 0; pass < 2; ++pass) {
        const double h = pass == 0 ? hx : hy;
        const double o0 = pass == 0 ? ox : oy;
        passLow[pass] = std::max<int64_t>({pass == 0 ? clip.xmin : clip.ymin, int64_t(std::floor(o0 - h)),
                                           int64_t(std::floor(o0 + boxLow[pass]))});
        passHigh[pass] = std::min<int64_t>({pass == 0 ? clip.xmax : clip.ymax, int64_t(std::ceil(o0 + h)),
                                            int64_t(std::ceil(o0 + boxHigh[pass]))});
    }
    if (std::max<int64_t>(passHigh[0] - passLow[0] + 1, 0) + std::max<int64_t>(passHigh[1] - passLow[1] + 1, 0) >
        maxWalk)
        return false;
    kept.columns.reset(passLow[0], passHigh[0]);
    kept.rows.reset(passLow[1], passHigh[1]);
    ListedPixels seen(kept.columns, kept.rows);
    // The pixels of each pass's two branches are kept apart, in the order
    // listed (each with its place in that order), and merged by angle.
    std::vector<ListedPixel>(&branches)[5] = kept.branches;
    for (std::vector<ListedPixel> &branch : branches)
        branch.clear();
    uint32_t listed = 0;
    // A pixel listed already refuses every later point rounded to it,
    // whatever its angle: the angle is found only for new pixels.
    auto add = [&](std::vector<ListedPixel> &to, int64_t x, int64_t y, int pass, auto angleFromStart) {
        if (x < clip.xmin || x > clip.xmax || y < clip.ymin || y > clip.ymax)
            return;
        if (seen.has(x, y))
            return;
        const double dlt = x == arc.start.x() && y == arc.start.y() ? 0.0 : angleFromStart();
        if (dlt > turnsSpan)
            return;
        if (pass == 0)
            seen.addInColumn(x, y);
        else if (pass == 1)
            seen.addInRow(x, y);
        else
            seen.addEnd(x, y);
        to.push_back({dlt, listed++, QPoint(int(x), int(y))});
    };

    // Columns where the curve is flatter than the diagonal, then rows where
    // it is steeper: one pixel per column or row and branch. Both passes
    // reach past the diagonal (slope up to 2) so that the hand-over between
    // them leaves no column or row out; the overlap mostly gives the same
    // pixels twice.
    //
    // The loop does what add does, with what each pass knows: a column's
    // pixels are listed by its own two points alone, so in the first pass
    // a point is refused only by the other point of its column; in the
    // second, by that of its row or by the first pass's pixel in its column.
    const double twoA = 2 * A, twoC = 2 * C;
    for (int pass = 0; pass < 2; ++pass) {
        const double o0 = pass == 0 ? ox : oy;
        // Quadratic in the other coordinate: qa o^2 + qb o + qc = 0.
        const double qa = pass == 0 ? C : A;
        const double qdrive = pass == 0 ? A : C;
        const double o1 = pass == 0 ? oy : ox;
        const double twoQa = 2 * qa;
        // The clip across the pass (the walk keeps within it along).
        const int64_t acrossLow = pass == 0 ? clip.ymin : clip.xmin, acrossHigh = pass == 0 ? clip.ymax : clip.xmax;
        // The arc's own box across: a point beyond it, on the branch that
        // does not hold the arc in these columns or rows, is none of the
        // arc's but for the start pixel, which the arc always holds.
        const int64_t boxAcrossLow = int64_t(std::floor(o1 + boxLow[1 - pass]));
        const int64_t boxAcrossHigh = int64_t(std::ceil(o1 + boxHigh[1 - pass]));
        const int64_t startAlong = pass == 0 ? arc.start.x() : arc.start.y();
        const int64_t startAcross = pass == 0 ? arc.start.y() : arc.start.x();
        ListedPixels::Slots &own = pass == 0 ? kept.columns : kept.rows;
        for (int64_t k = passLow[pass]; k <= passHigh[pass]; ++k) {
            const double dk = double(k) - o0;
            const double qb = B * dk, qc = qdrive * dk * dk - K;
            const double disc = qb * qb - 4 * qa * qc;
            if (disc < 0)
                continue;
            const double root = std::sqrt(disc);
            bool firstListed = false;
            int64_t firstAt = 0;
            for (int sgn = -1; sgn <= 1; sgn += 2) {
                const double o = (-qb + sgn * root) / twoQa;
                const int64_t r = roundAway(o + o1);
                if ((r < boxAcrossLow || r > boxAcrossHigh) && o == o && (k != startAlong || r != startAcross)) {
                    if (root == 0)
                        break;
                    continue;
                }
                const double x = pass == 0 ? dk : o, y = pass == 0 ? o : dk;
                const double gx = std::fabs(twoA * x + B * y), gy = std::fabs(B * x + twoC * y);
                const double along = pass == 0 ? gy : gx, across = pass == 0 ? gx : gy;
                if (across > 2 * along) {
                    if (root == 0)
                        break;
                    continue;
                }
                const int64_t px = pass == 0 ? k : r, py = pass == 0 ? r : k;
                if (r >= acrossLow && r <= acrossHigh && !(firstListed && r == firstAt) &&
                    !(pass == 1 && kept.columns.has(r, k))) {
                    double dlt = 0.0;
                    if (px != arc.start.x() || py != arc.start.y()) {
                        ++arcAngles;
                        dlt = turnsFromStart(turnsS, turns(x + ox, y + oy));
                    }
                    if (!(dlt > turnsSpan)) {
                        own.add(k, r);
                        firstListed = true;
                        firstAt = r;
                        branches[2 * pass + (sgn > 0)].push_back({dlt, listed++, QPoint(int(px), int(py))});
                    }
                }
                if (root == 0)
                    break;
            }
        }
    }
    add(branches[4], arc.start.x(), arc.start.y(), 2, [] { return 0.0; });
    if (span > 0)
        add(branches[4], arc.end.x(), arc.end.y(), 2, [&] { return turnsSpan; });
    std::vector<ListedPixel> &pixels = kept.pixels;
    pixels.clear();
    std::vector<size_t> branchEnds;
    for (const std::vector<ListedPixel> &branch : branches) {
        pixels.insert(pixels.end(), branch.begin(), branch.end());
        branchEnds.push_back(pixels.size());
    }
    sortByAngle(pixels, kept.other, branchEnds);
    // Pixels off the curve can sort out of order: chain them instead, each
    // step to the untaken 8-neighbour that comes first along the arc, or
    // when none is left to the first untaken pixel. Mostly the first
    // untaken pixel is a neighbour, and then it is the one: the pixels'
    // numbers are looked up only when it is not.
    std::unique_ptr<PixelNumbers> index;
    std::vector<uint8_t> &taken = kept.taken;
    taken.assign(pixels.size(), 0);
    out.reserve(pixels.size());
    size_t firstUntaken = 0;
    size_t cur = 0;
    for (size_t n = 0; n < pixels.size(); ++n) {
        taken[cur] = 1;
        out.push_back(pixels[cur].p);
        while (firstUntaken < pixels.size() && taken[firstUntaken])
            ++firstUntaken;
        if (firstUntaken == pixels.size())
            break;
        const QPoint c = pixels[cur].p, f = pixels[firstUntaken].p;
        if (std::abs(int64_t(f.x()) - c.x()) <= 1 && std::abs(int64_t(f.y()) - c.y()) <= 1) {
            cur = firstUntaken;
            continue;
        }
        if (!index) {
            index = std::make_unique<PixelNumbers>(pixels.size());
            for (size_t i = 0; i < pixels.size(); ++i)
                index->insert(pixels[i].p.x(), pixels[i].p.y(), int64_t(i));
        }
        size_t best = firstUntaken;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int64_t found = index->find(int64_t(c.x()) + dx, int64_t(c.y()) + dy);
                if (found >= 0 && !taken[size_t(found)] && (best == firstUntaken || size_t(found) < best))
                    best = size_t(found);
            }
        cur = best;
    }
    kept.haveLast = true;
    kept.lastArc = arc;
    kept.lastClip = clip;
    kept.last = out;
    return true;
}

std::vector<QPoint> ellipticArcPixels(const ArcInPixels &arc, const AxisParallelRect &clip)
{
    std::vector<QPoint> out;
    listArcPixels(arc, clip, INT64_MAX, out);
    return out;
}

void RealEllipArcOp::setFromThreePoints(QPointF A, QPointF B, QPointF C)
{
    const QPointF Cc = 2.0 * C - (A + B) / 2.0;
    const QPointF G = A + B - Cc;
    if ((Cc.y() - G.y()) * (A.x() - G.x()) > (Cc.x() - G.x()) * (A.y() - G.y()))
        std::swap(A, B);
    S = A;
    E = B;
    M = G;
    P1 = A;
    P2 = B;
    geometryMirrorHor = geometryMirrorVert = false;
    computeAxes(S, E, M, P1, P2);
}

void RealEllipArcOp::computeAxes(QPointF start, QPointF end, QPointF centre, QPointF p1, QPointF p2)
{
    geometry = computeEllipseAxes(start, end, centre, p1, p2);
}

void RealEllipArcOp::updateGeometry()
{
    if (mirrorHor == mirrorVert)
        computeAxes(S, E, M, P1, P2);
    else
        computeAxes(E, S, M, P1, P2);
    geometryMirrorHor = mirrorHor;
    geometryMirrorVert = mirrorVert;
}

QRectF RealEllipArcOp::boundingRect()
{
    if (geometryMirrorHor || geometryMirrorVert) {
        computeAxes(S, E, M, P1, P2);
        geometryMirrorHor = geometryMirrorVert = false;
    }
    const double r = std::max(geometry.a, geometry.b);
    return QRectF(geometry.centre.x() - r, geometry.centre.y() - r, 2 * r, 2 * r);
}

void RealEllipArcOp::draw(const DrawingParameters &dp)
{
    updateGeometry();
    if (hasTarget(dp))
        softwareDraw(dp);
}

RefreshRequest RealEllipArcOp::cancel()
{
    RefreshRequest q;
    q.kind = RefreshRequest::CancelRubberBand;
    return q;
}

void RealEllipArcOp::softwareDraw(const DrawingParameters &params)
{
    const EllipseAxes &g = geometry;
    if (g.b <= 1e-9) {
        // Flat: a straight line from the farther end to the vertex.
        const QPointF V = g.centre + g.a * QPointF(g.ux, g.uy);
        auto manhattan = [&](QPointF p) { return std::fabs(p.x() - V.x()) + std::fabs(p.y() - V.y()); };
        const QPointF from = manhattan(g.start) >= manhattan(g.end) ? g.start : g.end;
        LineOp line;
        line.shapeRect = shapeRect;
        line.mirrorHor = mirrorHor;
        line.mirrorVert = mirrorVert;
        line.setLineF(from.x(), from.y(), V.x(), V.y());
        line.softwareDraw(params);
        return;
    }

    DrawingParameters dp = params;
    const QPoint off = dp.tileTransform.origCoordOffset;
    const bool mh = !dp.targetCoordinates && dp.tileTransform.mirrorHor();
    const bool mv = !dp.targetCoordinates && dp.tileTransform.mirrorVert();
    const double z = dp.targetCoordinates ? 1.0 : double(dp.zoom);
    auto mapX = [&](double x) {
        return dp.targetCoordinates ? x : z * (mh ? off.x() - x : x - off.x());
    };
    auto mapY = [&](double y) {
        return dp.targetCoordinates ? y : z * (mv ? off.y() - y : y - off.y());
    };
    ArcInPixels arc;
    arc.cx = roundAway(mapX(g.centre.x()));
    arc.cy = roundAway(mapY(g.centre.y()));
    const int64_t sx = roundAway(mapX(g.start.x())), sy = roundAway(mapY(g.start.y()));
    const int64_t ex = roundAway(mapX(g.end.x())), ey = roundAway(mapY(g.end.y()));
    arc.start = QPoint(clampInt(sx - arc.cx), clampInt(sy - arc.cy));
    arc.end = QPoint(clampInt(ex - arc.cx), clampInt(ey - arc.cy));
    arc.offset = QPointF(mapX(g.centre.x()) - double(arc.cx), mapY(g.centre.y()) - double(arc.cy));
    arc.realStart = QPointF(mapX(g.start.x()) - double(arc.cx), mapY(g.start.y()) - double(arc.cy));
    arc.realEnd = QPointF(mapX(g.end.x()) - double(arc.cx), mapY(g.end.y()) - double(arc.cy));
    arc.a = g.a * z;
    arc.b = g.b * z;
    arc.ux = mh ? -g.ux : g.ux;
    arc.uy = mv ? -g.uy : g.uy;

    const std::shared_ptr<const PenSet> penSet = PenSet::forParams(dp);
    const PenSet &pens = *penSet;
    pens.filledPen.stampAt(dp, clampInt(sx), clampInt(sy));
    pens.filledPen.stampAt(dp, clampInt(ex), clampInt(ey));

    // Only pixels whose pen can reach the target are walked.
    const AxisParallelRect &pb = pens.hollowPen.bbox;
    const int64_t mx = pb.isEmpty() ? 0 : std::max(std::abs(pb.xmin), std::abs(pb.xmax)) + 1;
    const int64_t my = pb.isEmpty() ? 0 : std::max(std::abs(pb.ymin), std::abs(pb.ymax)) + 1;
    const int64_t lim = int64_t(1) << 30;
    auto clampRel = [&](int64_t v) { return int32_t(std::max(-lim, std::min(lim, v))); };
    const AxisParallelRect clip(clampRel(-mx - arc.cx), clampRel(-my - arc.cy),
                                clampRel(int64_t(dp.width) - 1 + mx - arc.cx),
                                clampRel(int64_t(dp.height) - 1 + my - arc.cy));
    const bool gaps = dp.needsGapFillers();
    // The gap fillers join the pixels in their order along the arc, which
    // only a listing within the clip gives; stamps are the same in any order.
    const std::vector<QPoint> *placed = m_placing && !gaps ? placedArcPixels(arc, clip) : nullptr;
    const std::vector<QPoint> pixels = placed ? std::vector<QPoint>() : ellipticArcPixels(arc, clip);
    const std::vector<QPoint> &walk = placed ? *placed : pixels;
    if (walk.empty())
        return;
    QPoint prev;
    bool havePrev = false;
    PenRunStamper stamps(pens.hollowPen, dp);
    for (const QPoint &p : walk) {
        const QPoint q(clampInt(p.x() + arc.cx), clampInt(p.y() + arc.cy));
        stamps.add(q.x(), q.y());
        if (gaps && havePrev)
            pens.fillDiagonalGap(dp, prev, q);
        prev = q;
        havePrev = true;
    }
    if (gaps) {
        const QPoint first(clampInt(pixels.front().x() + arc.cx), clampInt(pixels.front().y() + arc.cy));
        pens.fillDiagonalGap(dp, prev, first);
    }
}

void RealEllipArcOp::beginPlacements()
{
    m_placing = true;
    m_placed.clear();
}

void RealEllipArcOp::endPlacements()
{
    m_placing = false;
    m_placed.clear();
    m_inClip.clear();
    m_inClip.shrink_to_fit();
}

static bool sameArcAnywhere(const ArcInPixels &l, const ArcInPixels &r)
{
    return l.start == r.start && l.end == r.end && l.realStart == r.realStart && l.realEnd == r.realEnd &&
           l.offset == r.offset && l.a == r.a && l.b == r.b && l.ux == r.ux && l.uy == r.uy;
}

const std::vector<QPoint> *RealEllipArcOp::placedArcPixels(const ArcInPixels &arc, const AxisParallelRect &clip)
{
    constexpr size_t kPiece = 256;
    auto it = std::find_if(m_placed.begin(), m_placed.end(),
                           [&](const PlacedArc &p) { return sameArcAnywhere(p.arc, arc); });
    if (it == m_placed.end()) {
        // A pixel whose clip leaves it out is left out alone: the arc listed
        // without a clip holds every pixel of each placement's listing.
        // The whole arc's columns and rows are walked and its pixels kept,
        // so an arc that reaches far past the targets is listed per
        // placement, within its clip.
        constexpr int32_t lim = 1 << 30;
        constexpr int64_t kMostWalked = 1 << 21;
        PlacedArc p;
        p.arc = arc;
        p.listed = listArcPixels(arc, AxisParallelRect(-lim, -lim, lim, lim), kMostWalked, p.pixels);
        for (size_t i = 0; i < p.pixels.size(); i += kPiece) {
            AxisParallelRect box(p.pixels[i].x(), p.pixels[i].y(), p.pixels[i].x(), p.pixels[i].y());
            for (size_t j = i + 1; j < std::min(i + kPiece, p.pixels.size()); ++j) {
                box.xmin = std::min(box.xmin, p.pixels[j].x());
                box.xmax = std::max(box.xmax, p.pixels[j].x());
                box.ymin = std::min(box.ymin, p.pixels[j].y());
                box.ymax = std::max(box.ymax, p.pixels[j].y());
            }
            p.pieceBoxes.push_back(box);
        }
        m_placed.push_back(std::move(p));
        it = m_placed.end() - 1;
    }
    if (!it->listed)
        return nullptr;
    m_inClip.clear();
    for (size_t k = 0; k < it->pieceBoxes.size(); ++k) {
        const AxisParallelRect &b = it->pieceBoxes[k];
        if (b.xmax < clip.xmin || b.xmin > clip.xmax || b.ymax < clip.ymin || b.ymin > clip.ymax)
            continue;
        const size_t end = std::min((k + 1) * kPiece, it->pixels.size());
        for (size_t i = k * kPiece; i < end; ++i) {
            const QPoint &q = it->pixels[i];
            if (q.x() >= clip.xmin && q.x() <= clip.xmax && q.y() >= clip.ymin && q.y() <= clip.ymax)
                m_inClip.push_back(q);
        }
    }
    return &m_inClip;
}
