// Span writer of 24-bit RGB layers. The painters of the colour sources and
// gradients go behind dispatchSpan and dispatchCoverageRow; until they
// exist only the one-pass opaque solid fill paints.
#include "engine/DrawToImageState.h"

#include <algorithm>
#include <cstring>

template <>
void DrawToImageState<3>::drawSpanRgb24(int x0, int x1, int gx)
{
    // One range check per span: the row and columns lie in the clip, which
    // lies in the image.
    if (x1 < clipXStart || x0 >= clipXEnd || x1 < x0 || !targetRowStart || rowY < clipYStart || rowY >= clipYEnd)
        return;
    const int first = std::max(x0, clipXStart);
    const int last = std::min(x1, clipXEnd - 1);
    const int n = last - first;
    target = targetAt(first);
    if (colOpaque != 1)
        background = backgroundAt(first);
    if (colOpaque == 1 && drawKind == SolidColourKind && maskMode != 2) {
        const uint8_t px[4] = {col.red, col.green, col.blue, col.alpha};
        uint8_t *p = target;
        for (int i = 0; i <= n; ++i, p += 3)
            std::memcpy(p, px, 3);
        return;
    }
    const int skip = first - x0;
    if (xStep > 0) {
        gradientSeekX(gx + skip);
        if (maskMode != 0 && hasMask)
            placeMaskCursor(first);
        dispatchSpan(LeftToRight(), targetAt(last));
    } else {
        target = targetAt(last);
        if (colOpaque != 1)
            background = backgroundAt(last);
        if (maskMode != 0 && hasMask)
            placeMaskCursor(last);
        gradientSeekX(gx - skip - n);
        dispatchSpan(RightToLeft(), targetAt(first));
    }
}

template <>
void DrawToImageState<3>::dispatchSpan(LeftToRight, uint8_t *)
{
}

template <>
void DrawToImageState<3>::dispatchSpan(RightToLeft, uint8_t *)
{
}

template <>
void DrawToImageState<3>::dispatchCoverageRow(LeftToRight, const uint8_t *, const uint8_t *)
{
}

template <>
void DrawToImageState<3>::dispatchCoverageRow(RightToLeft, const uint8_t *, const uint8_t *)
{
}
