// Gradient spans of 8-bit indexed layers, by geometry class.
#include "engine/DrawToImageState.h"

// The class dispatchers (0, 1, 2, 11, 12, 13, 14, 15) go here; until they
// exist a gradient span paints nothing and moves no cursor.
template <>
void DrawToImageState<1>::dispatchGradientSpan(LeftToRight, uint8_t *)
{
}

template <>
void DrawToImageState<1>::dispatchGradientSpan(RightToLeft, uint8_t *)
{
}
