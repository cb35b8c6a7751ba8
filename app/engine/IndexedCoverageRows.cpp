// Coverage rows of 8-bit indexed layers: a pixel with any coverage is
// painted as a full pixel, uncovered pixels only move the cursors.
#include "engine/DrawToImageState.h"

namespace {

using State8 = DrawToImageState<1>;

// Moves every cursor over k uncovered pixels in the painting direction.
void skipPixels(State8 &s, int step, int64_t k)
{
    s.target += step * k;
    s.background += step * k;
    if (s.maskMode != 0 && s.hasMask) {
        if (step > 0)
            s.maskCursorSkip(k);
        else
            for (int64_t i = 0; i < k; ++i)
                s.maskCursorStepBack();
    }
    s.advanceGradientByPixels(int(k));
}

} // namespace

template <>
void DrawToImageState<1>::dispatchCoverageRow(LeftToRight, const uint8_t *first, const uint8_t *last)
{
    const uint8_t *c = first;
    while (c <= last) {
        const uint8_t *z = c;
        while (z <= last && *z == 0)
            ++z;
        if (z > c)
            skipPixels(*this, 1, z - c);
        if (z > last)
            break;
        const uint8_t *e = z;
        while (e <= last && *e != 0)
            ++e;
        currentCoverage = e[-1];
        dispatchSpan(LeftToRight(), target + (e - z) - 1);
        c = e;
    }
}

template <>
void DrawToImageState<1>::dispatchCoverageRow(RightToLeft, const uint8_t *last, const uint8_t *first)
{
    int64_t c = last - first; // walked down to 0
    while (c >= 0) {
        int64_t z = c;
        while (z >= 0 && first[z] == 0)
            --z;
        if (z < c)
            skipPixels(*this, -1, c - z);
        if (z < 0)
            break;
        int64_t e = z;
        while (e >= 0 && first[e] != 0)
            --e;
        currentCoverage = first[e + 1];
        dispatchSpan(RightToLeft(), target - (z - e) + 1);
        c = e;
    }
}
