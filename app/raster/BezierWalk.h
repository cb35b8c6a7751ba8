// Pixel walk of a straight or cubic Bezier segment with an exact rational
// curve parameter t = n / d whose step adapts so that every accepted point
// moves about one pixel. Points are exact: de Casteljau on the rational
// parameter with 128-bit products, rounded to the nearest pixel with halves
// away from zero.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using Int128 = __int128;

namespace bezier {

constexpr int64_t kMaxDenominator = 0x4000000;  // 2^26: d^3 * 2^36 stays inside 128 bits
constexpr int64_t kDirectExtentLimit = 0x400000; // beyond: denominator e / (e >> 21)

struct Parameter {
    int64_t denominator = 4096;
    int64_t step = 256;
};

// The parameter a segment of the given extent starts with.
inline Parameter initialParameter(int64_t extent)
{
    Parameter p;
    if (extent <= 0) {
        p.denominator = 4096;
        p.step = 256;
    } else if (extent <= 1023) {
        p.step = 4096 / extent;
        p.denominator = extent * p.step;
    } else if (extent <= kDirectExtentLimit) {
        p.denominator = extent;
        p.step = 1;
    } else {
        p.denominator = extent / (extent >> 21);
        p.step = 1;
    }
    return p;
}

struct Point64 {
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const Point64 &o) const { return x == o.x && y == o.y; }
    bool operator!=(const Point64 &o) const { return !(*this == o); }
};

inline int64_t chebyshev(const Point64 &a, const Point64 &b)
{
    return std::max(std::llabs(a.x - b.x), std::llabs(a.y - b.y));
}

// Extent of a straight segment: the larger coordinate difference.
inline int64_t lineExtent(const Point64 &a, const Point64 &b)
{
    return chebyshev(a, b);
}

// Extent of a cubic: the largest Chebyshev distance between two of its
// control points.
inline int64_t cubicExtent(const Point64 p[4])
{
    int64_t e = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            e = std::max(e, chebyshev(p[i], p[j]));
    return e;
}

inline Int128 abs128(Int128 v)
{
    return v < 0 ? -v : v;
}

// 128-bit divisions made by the walks on this thread so far.
inline thread_local int64_t wideDivisions = 0;

// int64_t(num / den) for num >= 0 and den > 0: a quotient estimated in
// floating point and made exact from its remainder, a 128-bit division only
// for a quotient near the end of 64 bits.
inline int64_t floorDivide(Int128 num, Int128 den)
{
    const double e = double(num) / double(den);
    if (e < 0x1p60) {
        int64_t q = int64_t(e);
        Int128 r = num - Int128(q) * den;
        while (r < 0) {
            --q;
            r += den;
        }
        while (r >= den) {
            ++q;
            r -= den;
        }
        return q;
    }
    ++wideDivisions;
    return int64_t(num / den);
}

// num / den rounded to the nearest integer, halves away from zero (den > 0).
inline int64_t roundDiv(Int128 num, Int128 den)
{
    if (num >= -INT64_MAX / 4 && num <= INT64_MAX / 4 && den <= INT64_MAX / 4) {
        const int64_t n = int64_t(num), e = int64_t(den);
        return n >= 0 ? (2 * n + e) / (2 * e) : -((-2 * n + e) / (2 * e));
    }
    if (num >= 0)
        return floorDivide(2 * num + den, 2 * den);
    return -floorDivide(-2 * num + den, 2 * den);
}

// roundDiv(num, den) for num = k * den + r with a whole k, from the
// remainder r: k plus at most one, which compares instead of dividing.
// half is set when num / den lies exactly halfway between two integers.
inline int64_t roundNear(Int128 num, Int128 den, int64_t k, Int128 r, bool &half)
{
    // For num >= 0 the result is k + floor((2r + den) / 2den), for num < 0
    // it is k - floor((-2r + den) / 2den).
    const Int128 a = (num >= 0 ? 2 * r : -2 * r) + den, twice = 2 * den;
    int64_t q;
    if (a >= 0 && a < twice)
        q = 0;
    else if (a >= twice && a < 2 * twice)
        q = 1;
    else if (a < 0 && a >= -twice)
        q = -1;
    else {
        q = roundDiv(num, den);
        half = half || (num >= 0 ? 2 * num + den == q * twice : -2 * num + den == -q * twice);
        return q;
    }
    half = half || a == 0 || a == twice || a == -twice;
    return num >= 0 ? k + q : k - q;
}

// One segment: order 1 (two points) or 3 (four points).
class SegmentWalker {
public:
    SegmentWalker(const Point64 *points, int order) : m_order(order == 3 ? 3 : 1)
    {
        for (int i = 0; i <= m_order; ++i)
            m_p[i] = points[i];
        m_extent = m_order == 3 ? cubicExtent(m_p) : lineExtent(m_p[0], m_p[1]);
    }

    int64_t extent() const { return m_extent; }

    // Calls pixel(Point64) for every new pixel after the first control point,
    // in curve order; consecutive pixels differ and touch (8-neighbours).
    // The last pixel reported is the last control point unless the segment
    // never leaves its first pixel. Returns whether no point the walk looked
    // at lay exactly halfway between two pixels: then the walk of the same
    // segment moved by whole pixels, or mirrored, gives these pixels moved or
    // mirrored alike (the rounding, halves away from zero, is the one thing
    // a move could change).
    template <typename PixelFn>
    bool walk(PixelFn &&pixel) const
    {
        return walkWith<false>(pixel);
    }

    // The same walk rounding every point by a division.
    template <typename PixelFn>
    void walkDividing(PixelFn &&pixel) const
    {
        walkWith<true>(pixel);
    }

private:
    template <bool Dividing, typename PixelFn>
    bool walkWith(PixelFn &pixel) const
    {
        const Parameter init = initialParameter(m_extent);
        int64_t d = init.denominator, s = init.step, n = 0;
        Point64 last = m_p[0];
        const Point64 end = m_p[m_order];
        bool half = false;

        // The curve at c / d as the nearest pixel, and its move from the
        // last pixel as mnum / D.
        auto locate = [&](int64_t c, Point64 &pix, Int128 &mnum, Int128 &D) {
            Int128 X, Y;
            evaluate(c, d, X, Y, D);
            const Int128 rx = X - Int128(last.x) * D, ry = Y - Int128(last.y) * D;
            if (Dividing) {
                pix.x = roundDiv(X, D);
                pix.y = roundDiv(Y, D);
            } else {
                pix.x = roundNear(X, D, last.x, rx, half);
                pix.y = roundNear(Y, D, last.y, ry, half);
            }
            mnum = std::max(abs128(rx), abs128(ry));
        };

        while (n < d) {
            int64_t lo = 0, hi = 0; // steps known to stay on the pixel / to jump over one
            Point64 pix;
            Int128 mnum = 0, D = 1;
            int64_t c = 0;
            for (;;) {
                c = std::min(n + s, d);
                locate(c, pix, mnum, D);
                const int64_t pd = chebyshev(pix, last);
                if (pd == 1)
                    break;
                if (pd == 0) {
                    if (c == d)
                        break;
                    lo = s;
                    if (hi == 0) {
                        s = std::min(2 * s, d - n);
                    } else if (hi - lo > 1) {
                        s = lo + (hi - lo) / 2;
                    } else if (!refine(n, d, s, lo, hi)) {
                        s = hi; // finest resolution: take the jump
                        c = std::min(n + s, d);
                        Int128 unused;
                        locate(c, pix, unused, D);
                        break;
                    }
                    continue;
                }
                // Jumped over a pixel: a shorter step.
                hi = s;
                if (hi - lo > 1) {
                    s = lo + (hi - lo) / 2;
                } else if (!refine(n, d, s, lo, hi)) {
                    break; // finest resolution: take the jump
                }
            }
            n = c;
            if (pix != last) {
                pixel(pix);
                last = pix;
            }
            if (n >= d)
                break;
            adapt(n, d, s, mnum, D);
        }
        if (last != end)
            pixel(end);
        return !half;
    }

private:
    // The curve at t = c / d as X / D and Y / D.
    void evaluate(int64_t c, int64_t d, Int128 &X, Int128 &Y, Int128 &D) const
    {
        const Int128 t = c, u = d - c;
        if (m_order == 1) {
            X = u * m_p[0].x + t * m_p[1].x;
            Y = u * m_p[0].y + t * m_p[1].y;
            D = d;
            return;
        }
        const Int128 u2 = u * u, t2 = t * t;
        const Int128 w0 = u2 * u, w1 = 3 * u2 * t, w2 = 3 * u * t2, w3 = t2 * t;
        X = w0 * m_p[0].x + w1 * m_p[1].x + w2 * m_p[2].x + w3 * m_p[3].x;
        Y = w0 * m_p[0].y + w1 * m_p[1].y + w2 * m_p[2].y + w3 * m_p[3].y;
        D = Int128(d) * d * d;
    }

    // Doubles the resolution of the parameter; false at the cap.
    static bool refine(int64_t &n, int64_t &d, int64_t &s, int64_t &lo, int64_t &hi)
    {
        if (d * 2 > kMaxDenominator)
            return false;
        n *= 2;
        d *= 2;
        lo *= 2;
        hi *= 2;
        s = lo + 1;
        return true;
    }

    static int64_t roundMulDiv(int64_t a, int64_t b, int64_t c)
    {
        return roundDiv(Int128(a) * b, c);
    }

    // Rescales the parameter by the move m = mnum / D of the accepted step
    // so that the same step moves about one pixel next time.
    void adapt(int64_t &n, int64_t &d, int64_t &s, Int128 mnum, Int128 D) const
    {
        if (16 * mnum <= 17 * D && 16 * mnum >= 15 * D)
            return;
        if (mnum == 0)
            return;
        if (s <= 63) {
            const int64_t f = 64 / s;
            if (d * f <= kMaxDenominator) {
                s *= f;
                n *= f;
                d *= f;
            }
        }
        int64_t nd = roundDiv(Int128(d) * mnum, D);
        nd = std::min(std::max<int64_t>(nd, 1), kMaxDenominator);
        int64_t nn = roundMulDiv(n, nd, d);
        d = nd;
        n = std::min(nn, d);
        renormalize(n, d, s);
    }

    void renormalize(int64_t &n, int64_t &d, int64_t &s) const
    {
        if (d <= 1023) {
            const int64_t f = 4096 / d;
            d *= f;
            n *= f;
            s *= f;
        }
        const int64_t limit = std::max<int64_t>(16 * m_extent, 8192);
        if (s > 64 && d > 16 * m_extent && d > limit) {
            const int64_t ns = std::max<int64_t>(roundMulDiv(s, limit, d), 1);
            n = std::min(roundMulDiv(n, limit, d), limit);
            s = ns;
            d = limit;
        }
        s = std::max<int64_t>(s, 1);
    }

    Point64 m_p[4];
    int m_order;
    int64_t m_extent = 0;
};

} // namespace bezier
