// The 24-bit and 32-bit layouts of the painting state.
#include "engine/DrawToImageState.h"

namespace {

uint32_t packed(const ColourRecord &c)
{
    // Red takes the lowest byte: red 255, green 0, blue 0, alpha 255 gives 0xFF0000FF.
    return uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16 | uint32_t(c.alpha) << 24;
}

} // namespace

void setUpTrueColourLayout(DrawToImageStateBase &s, TrueColourLayout &l, int bytesPerPixel)
{
    l.colColour = l.colColour2 = packed(s.col);
    l.altColColour = l.altColColour2 = packed(s.altCol);
    l.colOpacity = l.colOpacity2 = s.col.opacity;
    l.altColOpacity = l.altColOpacity2 = s.altCol.opacity;
    l.bandCount = ~uint64_t(0);
    l.lastBand = ~uint64_t(0) - 1;
    l.bandCountD = double(l.bandCount);
    l.lastBandD = double(l.lastBand);
    if (bytesPerPixel == 3) {
        const uint8_t rgb[3] = {s.col.red, s.col.green, s.col.blue};
        for (int i = 0; i < 16; ++i)
            l.pattern16[i] = rgb[i % 3];
        // Eight bytes end inside a pixel, so each phase k starts on its own channel; pattern8[0]
        // is continued by pattern8[2], since 8 % 3 = 2.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 8; ++i)
                l.pattern8[k][i] = rgb[(k + i) % 3];
    } else {
        l.pattern64 = uint64_t(l.colColour) | uint64_t(l.colColour) << 32;
    }

    bool setsBits = s.setDrawnNontransparentPixelsInMask;
    switch (s.drawKind) {
    case SolidColourKind:
        // Opacity alone decides: at 255 even a colour with alpha 0 replaces the pixel, which is
        // why alpha 0 asks for mask updates below.
        s.colOpaque = s.col.opacity == 255;
        setsBits = setsBits || s.col.alpha == 0;
        break;
    case GradientKind:
        s.colOpaque = s.col.opacity == 255 && s.altCol.opacity == 255;
        setsBits = setsBits || s.gradientOverColourMap || s.col.alpha == 0 || s.altCol.alpha == 0;
        break;
    default:
        s.colOpaque = 0;
        break;
    }
    // Mode 2 changes mask bits pixel by pixel; mode 1 only keeps the mask cursor in step with the
    // painting.
    s.maskMode = s.hasMask ? (setsBits ? 2 : 1) : 0;
}
