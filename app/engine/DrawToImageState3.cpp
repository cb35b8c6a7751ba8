// The 24-bit layout of the painting state.
#include "engine/DrawToImageState.h"

template <>
void DrawToImageState<3>::setUpLayout()
{
    setUpTrueColourLayout(*this, layout, 3);
}

template class DrawToImageState<3>;
