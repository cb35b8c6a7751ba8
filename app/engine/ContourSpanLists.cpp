// Contour-gradient span lists of every layout. The writers of the pieces
// go here; until they exist a contour gradient paints nothing.
#include "engine/DrawToImageState.h"

template <>
void DrawToImageState<1>::drawContourSpanList(const DistanceFieldTypes::Span &, const SecondaryCoordSpan &)
{
}

template <>
void DrawToImageState<3>::drawContourSpanList(const DistanceFieldTypes::Span &, const SecondaryCoordSpan &)
{
}

template <>
void DrawToImageState<4>::drawContourSpanList(const DistanceFieldTypes::Span &, const SecondaryCoordSpan &)
{
}
