// Span writer and painters of 24-bit RGB layers.
#include "engine/TrueColourPainters.h"

template <>
void DrawToImageState<3>::drawSpanRgb24(int x0, int x1, int gx)
{
    truecolour::drawSpan(*this, x0, x1, gx);
}

DSN_TRUE_COLOUR_MEMBERS(3)
