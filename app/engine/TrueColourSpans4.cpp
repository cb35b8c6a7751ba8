// Span writer and painters of 32-bit RGBA layers.
#include "engine/TrueColourPainters.h"

template <>
void DrawToImageState<4>::drawSpanArgb32(int x0, int x1, int gx)
{
    truecolour::drawSpan(*this, x0, x1, gx);
}

DSN_TRUE_COLOUR_MEMBERS(4)
