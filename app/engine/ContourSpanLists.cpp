// Contour-gradient span lists of every layout: one span of a distance-field
// row record painted into the layer image and its drawn-pixel mask. The
// level comes from each pixel's distance to the contour; iso-lines vote on
// the distances at the pixel's four corners, which a precise field keeps.
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"
#include "engine/IsoLinesChoice.h"
#include "engine/TrueColourPainters.h"

#include "kplatform.h"

#include <algorithm>
#include <cstdint>

namespace {

// Whether a two-colour choice of the mode gives col for q (the level, or
// the closeness to the band's odd entry on a colour-map run).
template <int Mode>
inline bool choosesCol(DrawToImageStateBase &s, int64_t q)
{
    if constexpr (Mode == RandomDotsMode)
        return int64_t(kp_rand()) < q;
    else if constexpr (Mode == ThresholdWindowMode)
        return !truecolour::patternWindowAlt(s, uint64_t(q));
    else {
        static_assert(Mode == ErrorDiffusionMode, "a colour-choice mode without a rule");
        return s.errorDiffusionChoice(q) == IsColOrAltCol::col;
    }
}

template <int B>
struct ContourPainter {
    DrawToImageState<B> &s;
    const DistanceFieldTypes::Span &row;
    double scale = 0; // iso-lines only

    void stepMask(int d)
    {
        if (s.maskMode == 0 || !s.hasMask)
            return;
        if (d > 0)
            s.maskCursorStepForward();
        else
            s.maskCursorStepBack();
    }

    template <int Mode>
    void advance(int d)
    {
        ++s.gradientX;
        if constexpr (Mode == ThresholdWindowMode) {
            if (++s.cell == s.cellRowEnd)
                s.cell = s.cellRowStart;
        }
        s.target += d * B;
        s.background += d * B;
    }

    // What a mode needs before it paints: the threshold window a table,
    // iso-lines the corners that a precise field keeps (and their scale).
    template <int Mode>
    bool prepare()
    {
        if constexpr (Mode == ThresholdWindowMode)
            return !s.thresholds.isEmpty();
        if constexpr (Mode == IsoLinesMode) {
            if (!row.corners)
                return false;
            scale = isoScale();
        }
        return true;
    }

    int64_t level(int64_t k) const
    {
        double w = 0;
        return s.contourDistanceLevel(row.pixels[k], w);
    }

    // ---- iso-lines --------------------------------------------------------

    // The iso-line scale of the contour: its width over the signed span of
    // the foreground part.
    double isoScale() const { return s.contourWidth * (s.fractionSpan == 0 ? 1.0 : 1.0 / s.fractionSpan); }

    // The sample of corner (i, j) for the pixel at the gradient x: the level
    // and position of the corner's distance, and the direction from the
    // pixel's centre to the nearest point of the contour.
    template <class Colours>
    isolines::IsoSample<typename Colours::Entry> cornerSample(const Colours &colours, int64_t i, int64_t j,
                                                               const DistanceFieldTypes::CornerSample &c) const
    {
        double position = 0;
        const DistanceFieldTypes::PixelRecord d{DistanceFieldTypes::cornerDist2(i, j, c), c.x, c.y};
        const int64_t L = s.contourDistanceLevel(d, position);
        const double dx = DistanceFieldTypes::cornerNearest(i, c.x) - double(s.gradientX);
        const double dy = DistanceFieldTypes::cornerNearest(j, c.y) - double(row.slab.y);
        return isolines::isoLineSample(s, colours, double(L), position, dx, dy, scale);
    }

    // The vote of the four corners of the pixel of record k; where the band's
    // middle crosses the pixel it takes the lower colour.
    template <class Colours>
    const typename Colours::Entry &isoLinesColour(const Colours &colours, int64_t k) const
    {
        const DistanceFieldTypes::CornerRecord &left = row.corners[k], &right = row.corners[k + 1];
        const int64_t i = int64_t(row.slab.minx) + k, y = row.slab.y;
        isolines::IsoSample<typename Colours::Entry> c[4] = {
            cornerSample(colours, i, y, left.above), cornerSample(colours, i, y + 1, left.below),
            cornerSample(colours, i + 1, y, right.above), cornerSample(colours, i + 1, y + 1, right.below)};
        return *isolines::isoLinesVote(c, -1);
    }

    // ---- 8-bit indexed -------------------------------------------------

    template <int Mode, bool Map>
    const ColourMapRunEntry &chooseIndexed(int64_t k)
    {
        const IndexedLayout &l = s.layout;
        if constexpr (Mode == IsoLinesMode) {
            if constexpr (Map)
                return isoLinesColour(isolines::BandColours<ColourMapRunEntry>{l.run.data(), l.bandCountD, l.lastBand}, k);
            else
                return isoLinesColour(isolines::PairColours<ColourMapRunEntry>{&l.colEntry, &l.altColEntry}, k);
        } else {
            return chooseIndexedByLevel<Mode, Map>(level(k));
        }
    }

    template <int Mode, bool Map>
    const ColourMapRunEntry &chooseIndexedByLevel(int64_t L)
    {
        const IndexedLayout &l = s.layout;
        if constexpr (!Map) {
            // The blend dithers between the pair as the other 8-bit painters do.
            if constexpr (Mode == SmoothBlendMode)
                return L > blendThreshold(s, l) ? l.colEntry : l.altColEntry;
            else
                return choosesCol<Mode>(s, L) ? l.colEntry : l.altColEntry;
        } else {
            uint64_t pos;
            const uint64_t band = colourMapBand(L, l.bandCount, pos);
            const size_t odd = (band & 1) ? size_t(band) : size_t(band + 1);
            const size_t even = (band & 1) ? size_t(band + 1) : size_t(band);
            // The blend runs through every entry: it dithers between the band's two.
            if constexpr (Mode == SmoothBlendMode)
                return int64_t(pos) > blendThreshold(s, l) ? l.run[size_t(band + 1)] : l.run[size_t(band)];
            else
                return choosesCol<Mode>(s, int64_t(bandCloseness(band, pos))) ? l.run[odd] : l.run[even];
        }
    }

    template <int Mode, bool Map>
    void paintIndexed(int64_t k, int64_t count, int d)
    {
        if (!prepare<Mode>())
            return;
        const IndexedLayout &l = s.layout;
        const bool prot = s.protectedMode == 1;
        const bool perPixel = s.maskMode == 2 && s.hasMask;
        for (int64_t i = 0; i < count; ++i, ++k) {
            // The choice comes first, also for pixels left as they are.
            const ColourMapRunEntry &e = chooseIndexed<Mode, Map>(k);
            if (e.transparent || (prot && l.protectedTable[*s.background])) {
                if (s.backgroundCopy)
                    *s.target = *s.background;
            } else {
                *s.target = e.index;
                if (perPixel) {
                    if (e.clearsMask)
                        s.clearMaskBit();
                    else if (s.setDrawnNontransparentPixelsInMask)
                        s.setMaskBit();
                }
            }
            stepMask(d);
            advance<Mode>(d);
        }
    }

    // ---- 24-bit and 32-bit ----------------------------------------------

    // The colour (bits 0-31) and opacity (bits 32-39) of the pixel.
    template <int Mode>
    uint64_t chooseTrueColour(int64_t k)
    {
        const TrueColourLayout &l = s.layout;
        if constexpr (Mode == IsoLinesMode) {
            const uint64_t entries[2] = {truecolour::withOpacity(l.colColour, l.colOpacity),
                                         truecolour::withOpacity(l.altColColour, l.altColOpacity)};
            return isoLinesColour(isolines::PairColours<uint64_t>{&entries[0], &entries[1]}, k);
        } else {
            const int64_t L = level(k);
            if constexpr (Mode == SmoothBlendMode)
                return truecolour::smoothBlend(l.colColour, l.colOpacity, l.altColColour, l.altColOpacity,
                                               uint64_t(std::clamp<int64_t>(L, 0, 32767)));
            else
                return choosesCol<Mode>(s, L) ? truecolour::withOpacity(l.colColour, l.colOpacity)
                                              : truecolour::withOpacity(l.altColColour, l.altColOpacity);
        }
    }

    template <int Mode>
    void paintTrueColour(int64_t k, int64_t count, int d)
    {
        if (!prepare<Mode>())
            return;
        for (int64_t i = 0; i < count; ++i, ++k) {
            truecolour::writeCoveredPixel(s, chooseTrueColour<Mode>(k));
            stepMask(d);
            advance<Mode>(d);
        }
    }

    template <bool Map>
    void byMode(int64_t k, int64_t count, int d)
    {
        dispatchColourChoiceMode(s.colourChoiceMode, [&](auto mode) {
            if constexpr (B == 1)
                paintIndexed<decltype(mode)::value, Map>(k, count, d);
            else
                paintTrueColour<decltype(mode)::value>(k, count, d);
        });
    }

    void paint(const SecondaryCoordSpan &span)
    {
        const HorizontalSlab &sl = span.source;
        const int y = sl.y;
        if (y < s.clipYStart || y >= s.clipYEnd || sl.minx >= s.clipXEnd || sl.maxx < s.clipXStart)
            return;
        if (!row.pixels)
            return;
        const int first = std::max(sl.minx, s.clipXStart);
        const int last = std::min(sl.maxx, s.clipXEnd - 1);
        int64_t k = span.xOffset;
        const bool reversed = span.reverseDirection;
        if (!reversed && sl.minx < s.clipXStart)
            k += int64_t(s.clipXStart) - sl.minx;
        if (reversed && sl.maxx >= s.clipXEnd)
            k += int64_t(sl.maxx) - (s.clipXEnd - 1);
        const int64_t count = int64_t(last) - first + 1;
        // The records a span reads lie inside its row record.
        if (k < 0 || k + count > row.length())
            return;
        s.setRow(y);
        const int start = reversed ? last : first;
        s.target = s.targetAt(start);
        s.background = s.backgroundAt(start);
        if (s.maskMode != 0)
            s.placeMaskCursor(start);
        s.gradientSeekX(int(int64_t(row.slab.minx) + k));
        if (s.maskMode < 0 || s.maskMode > 2 || (s.protectedMode != 0 && s.protectedMode != 1))
            return;
        const int d = reversed ? -1 : 1;
        if (s.gradientOverColourMap == 0)
            byMode<false>(k, count, d);
        else if constexpr (B == 1) {
            if (s.gradientOverColourMap == 1 && s.layout.bandCount >= 1)
                byMode<true>(k, count, d);
        }
    }
};

} // namespace

template <>
void DrawToImageState<1>::drawContourSpanList(const DistanceFieldTypes::Span &span, const SecondaryCoordSpan &piece)
{
    ContourPainter<1>{*this, span}.paint(piece);
}

template <>
void DrawToImageState<3>::drawContourSpanList(const DistanceFieldTypes::Span &span, const SecondaryCoordSpan &piece)
{
    ContourPainter<3>{*this, span}.paint(piece);
}

template <>
void DrawToImageState<4>::drawContourSpanList(const DistanceFieldTypes::Span &span, const SecondaryCoordSpan &piece)
{
    ContourPainter<4>{*this, span}.paint(piece);
}
