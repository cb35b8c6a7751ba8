// The drawing settings that the colour panels hand to the engine.
#pragma once

#include <cstdint>

enum BrushStyle : int32_t { SolidColorBrush = 0, CloneBrush = 1, GradientBrush = 2 };

enum GradientType : int32_t {
    ConstantGradient = 0,
    LinearAnyDirection = 1,
    BilinearAnyDirection = 2,
    LinearHorizontal = 3,
    BilinearHorizontal = 4,
    LinearVertical = 5,
    BilinearVertical = 6,
    Elliptic = 7,
    EllipticFromLowerLeft = 8,
    Circular = 9,
    CircularFromLowerLeft = 10,
    ContourGradient = 11
};

enum GradientPattern : int32_t {
    RandomDots = 0,
    IsoLines = 1,
    SmoothBlend = 2,
    WeavePattern = 3,
    OrderedPattern = 4,
    FloydSteinberg = 5,
    Atkinson = 6,
    Burkes = 7,
    JarvisJudiceNinke = 8,
    Stucki = 9
};

enum GradientScale : int32_t { NormalScale = 0, HalfPenScale = 1 };

enum GradientColors : int32_t { ForegroundToBackground = 0, OverColorMap = 1 };

// Patterns 5 to 9, and the value 11 that stored settings may still carry.
inline bool isErrorDiffusionPattern(int32_t p)
{
    return (p >= FloydSteinberg && p <= Stucki) || p == 11;
}
