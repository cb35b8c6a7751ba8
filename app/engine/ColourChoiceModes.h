// The colour-choice modes of a gradient draw, listed once. A painter family
// gives one template per mode; dispatchColourChoiceMode calls it with the
// state's mode as a compile-time argument. A mode added to the enum makes
// the compiler name this switch (it has no default), and every family's
// template that has no rule for it.
#pragma once

#include "engine/DrawingStyles.h"

#include <cstdint>
#include <type_traits>

enum ColourChoiceMode : int32_t {
    RandomDotsMode = 0,
    IsoLinesMode = 1,
    SmoothBlendMode = 2,
    ThresholdWindowMode = 10,
    ErrorDiffusionMode = 11
};

template <ColourChoiceMode M>
using ColourChoiceModeTag = std::integral_constant<ColourChoiceMode, M>;

// The mode a gradient pattern chooses by. A value that is no pattern stays:
// 10 and 11 are modes already (11 is what stored settings may carry for
// error diffusion), any other value paints nothing.
constexpr int32_t colourChoiceModeOf(int32_t pattern)
{
    switch (GradientPattern(pattern)) {
    case RandomDots:
        return RandomDotsMode;
    case IsoLines:
        return IsoLinesMode;
    case SmoothBlend:
        return SmoothBlendMode;
    case WeavePattern:
    case OrderedPattern:
        return ThresholdWindowMode;
    case FloydSteinberg:
    case Atkinson:
    case Burkes:
    case JarvisJudiceNinke:
    case Stucki:
        return ErrorDiffusionMode;
    }
    return pattern;
}

// Calls paint(ColourChoiceModeTag<M>{}) for mode M; a value that is no mode
// paints nothing. The families: the indexed gradient spans, the true-colour
// span and coverage painters, the contour span lists of every layout, the
// gradient cursor's steps, and the true-colour contour pixel writer.
//
// Every family paints every mode but one, named here with its reason: the
// true-colour contour pixel writer makes the choice of one pixel where that
// choice needs the pixel's own writer (threshold window, error diffusion)
// and blends (smooth blend); random dots and iso-lines of contour rows are
// painted by the contour span lists, whose loops choose along the span.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
template <class Paint>
inline void dispatchColourChoiceMode(int32_t mode, Paint &&paint)
{
    switch (ColourChoiceMode(mode)) {
    case RandomDotsMode:
        return paint(ColourChoiceModeTag<RandomDotsMode>{});
    case IsoLinesMode:
        return paint(ColourChoiceModeTag<IsoLinesMode>{});
    case SmoothBlendMode:
        return paint(ColourChoiceModeTag<SmoothBlendMode>{});
    case ThresholdWindowMode:
        return paint(ColourChoiceModeTag<ThresholdWindowMode>{});
    case ErrorDiffusionMode:
        return paint(ColourChoiceModeTag<ErrorDiffusionMode>{});
    }
}
#pragma GCC diagnostic pop

// The modes the true-colour contour pixel writer paints (above).
constexpr bool contourPixelWriterPaints(ColourChoiceMode m)
{
    return m != RandomDotsMode && m != IsoLinesMode;
}
