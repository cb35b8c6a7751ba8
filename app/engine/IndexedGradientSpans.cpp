// Gradient spans of 8-bit indexed layers: one loop per geometry class,
// colour-choice mode, colour source and direction; col opaque, mask mode
// and protected-colour mode are read once per span.
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"
#include "engine/IsoLinesChoice.h"

#include "kplatform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using State8 = DrawToImageState<1>;
using Entry = ColourMapRunEntry;

using isolines::classLevel;

// The colours go over as pointers into s.layout, so the returned entry is part of the layout and
// lasts only as long as its runs or pair stay in place.
template <int Class, bool Map>
const Entry &isoLinesColor(const State8 &s)
{
    const IndexedLayout &l = s.layout;
    if constexpr (Map)
        return isolines::isoLinesColor<Class>(s, isolines::BandColours<Entry>{l.run.data(), l.bandCountD, l.lastBand});
    else
        return isolines::isoLinesColor<Class>(s, isolines::PairColours<Entry>{&l.colEntry, &l.altColEntry});
}

// The record a pixel gets; draws random numbers and diffuses errors.
template <int Class, int Mode, bool Map>
const Entry &choose(State8 &s)
{
    const IndexedLayout &l = s.layout;
    if constexpr (Mode == IsoLinesMode) {
        return isoLinesColor<Class, Map>(s);
    } else {
        const int64_t L = classLevel<Class>(s);
        if constexpr (Mode == SmoothBlendMode) {
            if constexpr (Map) {
                uint64_t pos;
                const uint64_t band = colourMapBand(L, l.bandCount, pos);
                // Band 2 lies between runs 2 and 3, and a position above the threshold takes run
                // 3, so run must have an entry at band + 1.
                return int64_t(pos) > blendThreshold(s, l) ? l.run[size_t(band + 1)] : l.run[size_t(band)];
            } else {
                return L > blendThreshold(s, l) ? l.colEntry : l.altColEntry;
            }
        } else {
            int64_t q = L;
            uint64_t band = 0;
            if constexpr (Map) {
                uint64_t pos;
                band = colourMapBand(L, l.bandCount, pos);
                q = int64_t(bandCloseness(band, pos));
            }
            bool col;
            if constexpr (Mode == RandomDotsMode) {
                col = int64_t(kp_rand()) < q;
            } else if constexpr (Mode == ThresholdWindowMode) {
                const ThresholdCell &c = s.thresholds.at(s.cell);
                // At or below low and at or above high the answer is fixed and no random number is
                // drawn. In between the chance grows with q: with low 100, range 50 and q 110 the
                // test is rand * 50 < 327670, so draws up to 6553 give col.
                if (q <= c.low)
                    col = false;
                else if (q >= c.high)
                    col = true;
                else
                    col = int64_t(kp_rand()) * c.range < (q - c.low) * 32767;
            } else {
                static_assert(Mode == ErrorDiffusionMode, "a colour-choice mode without a rule");
                // A contour gradient works its choice out here from q. Other types read a choice
                // stored by gradientX, which is why advance must step gradientX in this mode.
                const IsColOrAltCol ch =
                    s.gradientType == ContourGradient ? s.errorDiffusionChoice(q) : s.choiceRowAt(s.gradientX);
                col = ch != IsColOrAltCol::altCol;
            }
            if constexpr (Map) {
                // col stands for the odd run of the band's two. Band 2 has runs 2 and 3, band 3
                // has runs 3 and 4, and col gives run 3 in both, so the two sides do not swap
                // roles where the bands meet.
                const size_t odd = (band & 1) ? size_t(band) : size_t(band + 1);
                const size_t even = (band & 1) ? size_t(band + 1) : size_t(band);
                return col ? l.run[odd] : l.run[even];
            } else {
                return col ? l.colEntry : l.altColEntry;
            }
        }
    }
}

// One pixel on, forward whatever the painting direction.
template <int Class, int Mode>
inline void advance(State8 &s)
{
    // The cells of one table row repeat along the span; the wrap tests for equality, so the cursor
    // has to start inside the row.
    if constexpr (Mode == ThresholdWindowMode) {
        if (++s.cell == s.cellRowEnd)
            s.cell = s.cellRowStart;
    }
    if constexpr (Mode == ErrorDiffusionMode || Class == 11)
        ++s.gradientX;
    if constexpr (Class == 1 || Class == 2 || Class == 14) {
        ++s.gdx;
    } else if constexpr (Class == 12) {
        ++s.columnIndex;
        // Only the iso-lines choice reads the column boundaries, so the other modes leave this
        // index alone.
        if constexpr (Mode == IsoLinesMode)
            ++s.boundaryIndex;
    } else if constexpr (Class == 15) {
        if constexpr (Mode == IsoLinesMode) {
            s.doubledDx += 2;
        } else {
            // D2 grows as the square of the doubled distance, without a multiplication. From dx 3
            // to 4 it goes from 36 to 64, and 28 is 8 * 3 + 4. eightfoldDx must be raised after
            // its old value was added.
            s.D2 += s.eightfoldDx + 4;
            s.eightfoldDx += 8;
        }
    }
}

template <int Class, int Mode, bool Map, class Dir>
void paintSpan(State8 &s, uint8_t *end)
{
    constexpr int d = Dir::step;
    // end is the last pixel to paint, not one past it. The loop tests for it only after painting,
    // so an empty span has to leave here.
    if (d > 0 ? s.target > end : s.target < end)
        return;
    // The threshold window needs a table and the cursor on its row.
    if constexpr (Mode == ThresholdWindowMode) {
        if (s.thresholds.isEmpty() || s.cell < s.cellRowStart || s.cell >= s.cellRowEnd)
            return;
    }
    const int maskMode = s.maskMode;
    if ((maskMode < 0 || maskMode > 2) || (s.protectedMode != 0 && s.protectedMode != 1))
        return;
    const IndexedLayout &l = s.layout;
    // Entries of a colour map each carry their own transparent flag, so only the pair can take the
    // short path that never reads the background.
    const bool opaque = !Map && s.colOpaque == 1;
    const bool prot = s.protectedMode == 1;
    const bool mask = maskMode != 0 && s.hasMask;
    const bool perPixel = mask && maskMode == 2;
    const bool setBits = s.setDrawnNontransparentPixelsInMask;
    for (;;) {
        // The choice comes first, also for pixels that stay as they are.
        const Entry &e = choose<Class, Mode, Map>(s);
        uint8_t *t = s.target;
        bool drawn;
        if (opaque) {
            // Without a background the target itself holds the old pixel: the protected test reads
            // it there, and a pixel not drawn is simply left.
            drawn = !(prot && l.protectedTable[*t]);
        } else {
            drawn = !e.transparent && !(prot && l.protectedTable[*s.background]);
            if (!drawn)
                *t = *s.background;
        }
        if (drawn) {
            *t = e.index;
            // Bits change in mask mode 2 only. An entry that clears the mask wins over the wish to
            // set bits for drawn pixels.
            if (perPixel) {
                if (e.clearsMask)
                    s.clearMaskBit();
                else if (setBits)
                    s.setMaskBit();
            }
        }
        // The mask cursor moves for undrawn pixels too, or it would drift away from the target.
        if (mask) {
            if constexpr (d > 0)
                s.maskCursorStepForward();
            else
                s.maskCursorStepBack();
        }
        advance<Class, Mode>(s);
        // The test uses the pixel just painted, while the cursors still move on. They end one
        // pixel beyond the span, where a coverage row goes on with its next piece.
        const bool lastPixel = t == end;
        s.target += d;
        if (!opaque)
            s.background += d;
        if (lastPixel)
            break;
    }
}

template <int Class, bool Map, class Dir>
void byMode(State8 &s, uint8_t *end)
{
    // The mode arrives as a type with a constant value, so paintSpan is built once per mode and
    // its mode tests cost nothing per pixel.
    dispatchColourChoiceMode(s.colourChoiceMode,
                             [&](auto mode) { paintSpan<Class, decltype(mode)::value, Map, Dir>(s, end); });
}

template <bool Map, class Dir>
void byClass(State8 &s, uint8_t *end)
{
    switch (s.geometryClass) {
    case 0:
        return byMode<0, Map, Dir>(s, end);
    case 1:
        return byMode<1, Map, Dir>(s, end);
    case 2:
        return byMode<2, Map, Dir>(s, end);
    case 11:
        return byMode<11, Map, Dir>(s, end);
    case 12:
        return byMode<12, Map, Dir>(s, end);
    case 13:
        return byMode<13, Map, Dir>(s, end);
    case 14:
        return byMode<14, Map, Dir>(s, end);
    case 15:
        return byMode<15, Map, Dir>(s, end);
    default:
        return;
    }
}

template <class Dir>
void dispatchGradient(State8 &s, uint8_t *end)
{
    // Values other than 0 and 1 leave the pixels and all cursors untouched.
    if (s.colOpaque != 0 && s.colOpaque != 1)
        return;
    if (s.gradientOverColourMap == 0)
        return byClass<false, Dir>(s, end);
    // A run needs two entries; the layout drops shorter ones.
    if (s.gradientOverColourMap == 1 && s.layout.run.size() >= 2)
        return byClass<true, Dir>(s, end);
}

} // namespace

template <>
void DrawToImageState<1>::dispatchGradientSpan(LeftToRight, uint8_t *last)
{
    dispatchGradient<LeftToRight>(*this, last);
}

template <>
void DrawToImageState<1>::dispatchGradientSpan(RightToLeft, uint8_t *first)
{
    dispatchGradient<RightToLeft>(*this, first);
}
