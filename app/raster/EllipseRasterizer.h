// Integer midpoint walk of the ellipse inscribed in a rectangle. Each step is
// reported once as a rectangle standing for its four mirror-image pixels
// (and the two row spans [xmin, xmax] on rows ymin and ymax).
#pragma once

#include "core/Geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace ellipse_detail {

struct Walk {
    int64_t A, B, Cx, Cy;

    // Rectangle of a step at doubled centre offsets (X, Y).
    AxisParallelRect rect(int64_t X, int64_t Y) const
    {
        const int64_t x = std::min(X, A), y = std::min(Y, B);
        return AxisParallelRect(int32_t((Cx - x) / 2), int32_t((Cy - y) / 2), int32_t((Cx + x) / 2),
                                int32_t((Cy + y) / 2));
    }
};

} // namespace ellipse_detail

// span(const AxisParallelRect &, int tag); gap(const AxisParallelRect &earlier,
// const AxisParallelRect &later, int tag). Tags: 0/1 for the pass, 2 for
// filler columns; informative only.
template <typename SpanFn, typename GapFn>
void rasterizeEllipse(const AxisParallelRect &r, SpanFn &&span, bool gapFlag, GapFn &&gap)
{
    const int64_t A = int64_t(r.xmax) - r.xmin, B = int64_t(r.ymax) - r.ymin;
    const int64_t Cx = int64_t(r.xmin) + r.xmax, Cy = int64_t(r.ymin) + r.ymax;
    if (A < 0 || B < 0)
        return;
    if (A == 0 && B == 0) {
        span(r, 0);
        return;
    }
    if (A == 0) {
        for (int64_t i = Cy % 2; i <= B; i += 2)
            span(AxisParallelRect(r.xmin, int32_t((Cy - i) / 2), r.xmax, int32_t((Cy + i) / 2)), 0);
        return;
    }
    if (B == 0) {
        for (int64_t i = Cx % 2; i <= A; i += 2)
            span(AxisParallelRect(int32_t((Cx - i) / 2), r.ymin, int32_t((Cx + i) / 2), r.ymax), 1);
        return;
    }

    const ellipse_detail::Walk w{A, B, Cx, Cy};
    const int64_t KA = 2 * A * A, KB = 2 * B * B;
    bool reported[2] = {false, false};
    int64_t lastX[2] = {0, 0}, lastY[2] = {0, 0};

    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 rises in X from the top; pass 1 rises in Y from the side.
        const int64_t rise2 = pass == 0 ? KB : KA;       // added to e1 and s per step
        const int64_t fall2 = pass == 0 ? KA : KB;       // taken from e2, added to e3
        const int64_t riseExtent = pass == 0 ? A : B;
        const int64_t fallExtent = pass == 0 ? B : A;
        const int64_t fallSq = fallExtent * fallExtent;  // B² in pass 0
        const int64_t riseSq = riseExtent * riseExtent;  // A² in pass 0
        const bool odd = (pass == 0 ? Cx : Cy) % 2 != 0;

        int64_t rise = 0, fall = fallExtent;
        int64_t s = fallSq, e1 = 0, e2 = fallExtent * fall2, e3 = (1 - 2 * fallExtent) * riseSq, h = 0;
        if (odd) {
            rise = 1;
            e1 = rise2;
            h = fallSq;
            s = fallSq + rise2;
        }
        AxisParallelRect prev;
        while (e1 <= e2) {
            if (rise > riseExtent)
                break;
            const int64_t X = pass == 0 ? rise : fall, Y = pass == 0 ? fall : rise;
            const AxisParallelRect cur = w.rect(X, Y);
            span(cur, pass);
            if (gapFlag && reported[pass] && std::llabs(X - lastX[pass]) == 2 && std::llabs(Y - lastY[pass]) == 2)
                gap(prev, cur, pass);
            reported[pass] = true;
            lastX[pass] = X;
            lastY[pass] = Y;
            prev = cur;

            h += 2 * s;
            rise += 2;
            e1 += 2 * rise2;
            s += 2 * rise2;
            if (e3 + h > 0) {
                fall -= 2;
                h += 2 * e3;
                e2 -= 2 * fall2;
                e3 += 2 * fall2;
            }
        }
    }

    const int64_t X0 = lastX[0], Y0 = lastY[0], X1 = lastX[1], Y1 = lastY[1];
    if (reported[0] && reported[1]) {
        const int64_t D = std::llabs(X1 - X0), W = std::llabs(Y1 - Y0);
        const int64_t xlo = std::min(X0, X1), xhi = std::max(X0, X1);
        const int64_t ylo = std::min(Y0, Y1), yhi = std::max(Y0, Y1);
        if (D >= 3 && W <= 2) {
            for (int64_t x = xlo + 2; x <= xhi - 2; x += 2)
                span(w.rect(x, ylo), 2);
            if (Y0 != Y1 && gapFlag) {
                const bool p0 = Y0 > Y1; // P: the last point of larger Y
                const int64_t PX = p0 ? X0 : X1, PY = p0 ? Y0 : Y1;
                const int64_t F = PX == xlo ? xlo + 2 : xhi - 2;
                gap(w.rect(PX, PY), w.rect(F, ylo), 0);
            }
        } else if (D < 3 && W > 2) {
            for (int64_t y = ylo + 2; y <= yhi - 2; y += 2)
                span(w.rect(xlo, y), 0);
            if (X0 != X1 && gapFlag) {
                const bool p0 = X0 > X1; // P: the last point of larger X
                const int64_t PX = p0 ? X0 : X1, PY = p0 ? Y0 : Y1;
                const int64_t F = PY == ylo ? ylo + 2 : yhi - 2;
                gap(w.rect(PX, PY), w.rect(xlo, F), 1);
            }
        } else if (D == 2 && W == 2) {
            gap(w.rect(X0, Y0), w.rect(X1, Y1), 0);
        }
    } else if (reported[0]) {
        for (int64_t y = Cy % 2; y <= Y0 - 2; y += 2)
            span(w.rect(X0, y), 0);
    } else if (reported[1]) {
        for (int64_t x = Cx % 2; x <= X1 - 2; x += 2)
            span(w.rect(x, Y1), 0);
    }
}

// Without gap callbacks.
template <typename SpanFn>
void rasterizeEllipse(const AxisParallelRect &r, SpanFn &&span)
{
    rasterizeEllipse(r, span, false, [](const AxisParallelRect &, const AxisParallelRect &, int) {});
}
