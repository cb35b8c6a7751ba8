// The 32-bit layout of the painting state.
#include "engine/DrawToImageState.h"

template <>
void DrawToImageState<4>::setUpLayout()
{
    setUpTrueColourLayout(*this, layout, 4);
}

template class DrawToImageState<4>;
