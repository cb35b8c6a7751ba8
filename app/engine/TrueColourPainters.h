// Span and coverage-row painters of 24-bit and 32-bit layers. One template
// serves both layouts, both directions, every colour source and mask mode;
// spans are coverage rows whose every byte is 255.
#pragma once

#include "engine/DrawToImageState.h"
#include "raster/DiffusedErrors.h"
#include "engine/DrawingStyles.h"
#include "engine/IsoLinesChoice.h"

#include "kplatform.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace truecolour {

// Source-over of colour K (R, G, B, A from bit 0) with weight w = opacity x
// coverage (0..65025) over background b, not premultiplied. Writes the
// pixel and returns the resulting alpha; a 3-byte background is opaque.
// Sums stay below 2^32: (F >> 1) + 255 F <= 4,236,541,312.
template <int B>
inline unsigned composite(uint8_t *t, const uint8_t *b, uint32_t K, uint32_t w)
{
    const uint32_t k3 = K >> 24;
    const uint32_t b3 = B == 4 ? b[3] : 255u;
    const uint32_t S = k3 * w;
    const uint32_t D = b3 * (65025u - w);
    const uint32_t F = S + D;
    if (k3 == 255 && b3 == 255) {
        // Both opaque: F = 255 x 65025, and the quotient equals the rounded
        // division of the 65025-scale mix.
        for (int i = 0; i < 3; ++i)
            t[i] = uint8_t((w * ((K >> (8 * i)) & 0xFF) + (65025u - w) * b[i] + 32512u) / 65025u);
    } else if (F == 0) {
        t[0] = t[1] = t[2] = 0;
    } else {
        for (int i = 0; i < 3; ++i)
            t[i] = uint8_t(((F >> 1) + S * ((K >> (8 * i)) & 0xFF) + D * b[i]) / F);
    }
    const unsigned alpha = (S + D + 32512u) / 65025u;
    if constexpr (B == 4)
        t[3] = uint8_t(alpha);
    return alpha;
}

// The general rule with no shortcut, for tests of the shortcut.
inline uint8_t compositeChannelReference(uint32_t k, uint32_t k3, uint32_t b, uint32_t b3, uint32_t w)
{
    const uint64_t S = uint64_t(k3) * w, D = uint64_t(b3) * (65025u - w), F = S + D;
    return F == 0 ? 0 : uint8_t(((F >> 1) + S * k + D * b) / F);
}

// floor((m + 127) / 255) for m = 0 .. 65025 without a division; the tests
// check every m.
inline uint32_t div255Round(uint32_t m)
{
    const uint32_t y = m + 128;
    return (y + (y >> 8)) >> 8;
}

// composite of an opaque colour byte k over an opaque background byte b
// when the weight is p x 255 (the opacity or the coverage is 255 and p is
// the other): the 65025-scale mix divided by 255 first, exact over the
// whole range (the tests check every p, k and b).
inline uint8_t mixOpaque(uint32_t k, uint32_t b, uint32_t p)
{
    return uint8_t(div255Round(p * k + (255 - p) * b));
}

// Smooth blend of the pair at level L (0..32767): colour bytes weighted by
// level x alpha x opacity, alpha and opacity level-weighted means.
inline uint64_t smoothBlend(uint32_t c, uint32_t co, uint32_t a, uint32_t ao, uint64_t L)
{
    const uint64_t L2 = 32767 - L;
    const uint64_t W1 = L * (c >> 24) * co, W2 = L2 * (a >> 24) * ao, W = W1 + W2;
    uint64_t out = 0;
    if (W > 0)
        for (int i = 0; i < 3; ++i)
            out |= ((W1 * ((c >> (8 * i)) & 0xFF) + W2 * ((a >> (8 * i)) & 0xFF) + W / 2) / W) << (8 * i);
    const uint64_t T = L * co + L2 * ao;
    if (T > 0)
        out |= ((W1 + W2 + T / 2) / T) << 24;
    out |= ((T + 16383) / 32767) << 32;
    return out;
}

enum class Src { Solid, Tiled, Transformed, Gradient };

inline uint64_t withOpacity(uint32_t c, uint8_t o)
{
    return uint64_t(c) | uint64_t(o) << 32;
}

// The choice-table rule at level L; draws a random number only inside the
// cell's window (without a table: random dots).
inline bool patternWindowAlt(const DrawToImageStateBase &s, uint64_t L)
{
    if (s.thresholds.isEmpty())
        return !(uint64_t(kp_rand()) < L);
    const ThresholdCell &c = s.thresholds.at(s.cell);
    const int64_t lv = int64_t(L);
    if (lv <= c.low)
        return true;
    if (lv >= c.high)
        return false;
    return int64_t(kp_rand()) * c.range >= (lv - c.low) * 32767;
}

// The colour (bits 0-31) and opacity (bits 32-39) of the current pixel.
template <int B, Src S, int Mode>
inline uint64_t colourAt(DrawToImageState<B> &s)
{
    const TrueColourLayout &l = s.layout;
    if constexpr (S == Src::Solid)
        return withOpacity(l.colColour, l.colOpacity);
    else if constexpr (S == Src::Tiled)
        return s.tiledSourceColor();
    else if constexpr (S == Src::Transformed)
        return s.transformedSourceColor();
    else {
        if constexpr (Mode == IsoLinesMode) {
            const uint64_t entries[2] = {withOpacity(l.colColour2, l.colOpacity2),
                                         withOpacity(l.altColColour2, l.altColOpacity2)};
            return isolines::isoLinesColorOfClass(s, isolines::PairColours<uint64_t>{&entries[0], &entries[1]});
        } else {
            // A span of the contour class takes the middle level, as on 8-bit layers.
            const int64_t level = s.geometryClass == 11 ? isolines::classLevel<11>(s) : s.levelAtCursor();
            const uint64_t L = uint64_t(std::clamp<int64_t>(level, 0, DrawToImageStateBase::maxLevel));
            bool alt;
            if constexpr (Mode == SmoothBlendMode) {
                return smoothBlend(l.colColour2, l.colOpacity2, l.altColColour2, l.altColOpacity2, L);
            } else if constexpr (Mode == RandomDotsMode) {
                alt = !(uint64_t(kp_rand()) < L);
            } else if constexpr (Mode == ThresholdWindowMode) {
                alt = patternWindowAlt(s, L);
            } else {
                static_assert(Mode == ErrorDiffusionMode, "a colour-choice mode without a rule");
                if (s.gradientType == ContourGradient) {
                    // A contour diffuses as it paints.
                    alt = s.errorDiffusionChoice(int64_t(L)) != IsColOrAltCol::col;
                } else {
                    // Error diffusion from the row chosen in order; outside it altCol.
                    const DiffusedErrors *e = s.diffusedErrors;
                    const int64_t i = e ? int64_t(s.gradientX) - e->firstX : -1;
                    alt = i < 0 || !e || i >= int64_t(e->pixelAltCol.size()) ||
                          e->pixelAltCol[size_t(i)] != IsColOrAltCol::col;
                }
            }
            return alt ? withOpacity(l.altColColour2, l.altColOpacity2) : withOpacity(l.colColour2, l.colOpacity2);
        }
    }
}

// Writes colour and opacity ka at coverage c > 0 over bg into t. Weight 0
// takes the background and keeps the mask bit; in mask mode 2 a drawn pixel
// clears its bit when its alpha is 0 and sets it when the draw marks drawn
// pixels.
template <int B, int MaskMode>
inline void writePixel(DrawToImageState<B> &s, uint8_t *t, const uint8_t *bg, uint64_t ka, uint32_t c, bool setBits)
{
    const uint32_t K = uint32_t(ka), a = uint32_t(ka >> 32) & 0xFF;
    const uint32_t w = a * c;
    if (w == 0) {
        std::memcpy(t, bg, B);
        return;
    }
    unsigned alpha;
    if (w == 65025) {
        std::memcpy(t, &K, B);
        alpha = K >> 24;
    } else if ((K >> 24) == 255 && (B == 3 || bg[B - 1] == 255) && (a == 255 || c == 255)) {
        const uint32_t p = a == 255 ? c : a;
        for (int ch = 0; ch < 3; ++ch)
            t[ch] = mixOpaque((K >> (8 * ch)) & 0xFF, bg[ch], p);
        if constexpr (B == 4)
            t[3] = 255;
        alpha = 255;
    } else {
        alpha = composite<B>(t, bg, K, w);
    }
    if constexpr (MaskMode == 2) {
        if (alpha == 0)
            s.clearMaskBit();
        else if (setBits)
            s.setMaskBit();
    }
}

// Writes colour and opacity ka into the fully covered pixel at the target
// and background cursors, with the drawn-pixel mask rule of mask mode 2
// when the state keeps a mask. The cursors stay.
template <int B>
inline void writeCoveredPixel(DrawToImageState<B> &s, uint64_t ka)
{
    if (s.maskMode == 2 && s.hasMask)
        writePixel<B, 2>(s, s.target, s.background, ka, 255, s.setDrawnNontransparentPixelsInMask);
    else
        writePixel<B, 0>(s, s.target, s.background, ka, 255, false);
}

// Paints n + 1 pixels from the cursors, with coverage cov[0], cov[d], ...
// (null: every pixel fully covered). A pixel of weight 0 takes the
// background and keeps its mask bit; in mask mode 2 a drawn pixel clears
// its bit when its alpha is 0 and sets it when the draw marks drawn pixels.
template <int B, class Dir, Src S, int Mode, int MaskMode, bool Coverage>
void paintRow(DrawToImageState<B> &s, const uint8_t *cov, int64_t n)
{
    constexpr int d = Dir::step;
    uint8_t *t = s.target;
    const uint8_t *bg = s.background;
    const bool setBits = s.setDrawnNontransparentPixelsInMask;
    // A solid colour is read once: the pixel stores may alias the state.
    const uint64_t solid = S == Src::Solid ? colourAt<B, S, Mode>(s) : 0;
    for (int64_t i = 0; i <= n; ++i) {
        const uint32_t c = Coverage ? cov[i * d] : 255u;
        if (c != 0) {
            const uint64_t ka = S == Src::Solid ? solid : colourAt<B, S, Mode>(s);
            writePixel<B, MaskMode>(s, t, bg, ka, c, setBits);
        }
        if constexpr (MaskMode != 0) {
            if constexpr (d > 0)
                s.maskCursorStepForward();
            else
                s.maskCursorStepBack();
        }
        if constexpr (S != Src::Solid)
            s.stepOnePixel();
        t += d * B;
        bg += d * B;
    }
    s.target = t;
    s.background = bg;
}

#if defined(__SSE2__)
// Four pixels of an opaque colour over opaque backgrounds, weights p0..p3
// (x 255) in 16-bit lanes: mixOpaque on every byte; the alpha bytes mix
// 255 with 255 and stay 255.
inline __m128i mixOpaque4(__m128i bg, __m128i kLo, __m128i kHi, __m128i pLo, __m128i pHi)
{
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    auto half = [&](__m128i b, __m128i k, __m128i p) {
        __m128i m = _mm_add_epi16(_mm_mullo_epi16(p, k), _mm_mullo_epi16(_mm_sub_epi16(c255, p), b));
        m = _mm_add_epi16(m, c128);
        return _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_epi16(m, 8)), 8);
    };
    return _mm_packus_epi16(half(_mm_unpacklo_epi8(bg, zero), kLo, pLo), half(_mm_unpackhi_epi8(bg, zero), kHi, pHi));
}
#endif

// A solid colour into a 32-bit row, pixels in memory order (each pixel
// stands alone, so the painting direction does not change them): groups of
// four opaque-background pixels at once, the rest as paintRow does them.
// colour: K with alpha 255; opacity a > 0; with coverage, a is 255.
template <bool Coverage>
void solidRunRgba(uint8_t *t, const uint8_t *bg, const uint8_t *cov, int64_t count, uint32_t K, uint32_t a)
{
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(int(K)), zero = _mm_setzero_si128();
    const __m128i kLo = _mm_unpacklo_epi8(k, zero), kHi = _mm_unpackhi_epi8(k, zero);
    const __m128i pSpan = _mm_set1_epi16(int16_t(a));
#endif
    int64_t i = 0;
    while (i < count) {
#if defined(__SSE2__)
        if (i + 4 <= count) {
            uint32_t b4[4];
            std::memcpy(b4, bg + 4 * i, 16);
            const uint8_t *c = Coverage ? cov + i : nullptr;
            if ((b4[0] & b4[1] & b4[2] & b4[3]) >> 24 == 255 && (!Coverage || (c[0] && c[1] && c[2] && c[3]))) {
                __m128i pLo = pSpan, pHi = pSpan;
                if constexpr (Coverage) {
                    pLo = _mm_setr_epi16(c[0], c[0], c[0], c[0], c[1], c[1], c[1], c[1]);
                    pHi = _mm_setr_epi16(c[2], c[2], c[2], c[2], c[3], c[3], c[3], c[3]);
                }
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bg + 4 * i));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(t + 4 * i), mixOpaque4(b, kLo, kHi, pLo, pHi));
                i += 4;
                continue;
            }
        }
#endif
        const uint32_t c = Coverage ? cov[i] : 255u;
        if (c != 0) {
            uint8_t *px = t + 4 * i;
            const uint8_t *b = bg + 4 * i;
            const uint32_t w = a * c;
            if (w == 65025) {
                std::memcpy(px, &K, 4);
            } else if (b[3] == 255) {
                const uint32_t p = a == 255 ? c : a;
                for (int ch = 0; ch < 3; ++ch)
                    px[ch] = mixOpaque((K >> (8 * ch)) & 0xFF, b[ch], p);
                px[3] = 255;
            } else {
                composite<4>(px, b, K, w);
            }
        }
        ++i;
    }
}

template <int B, class Dir, Src S, int Mode, bool Coverage>
void byMaskMode(DrawToImageState<B> &s, const uint8_t *cov, int64_t n)
{
    if constexpr (B == 4 && S == Src::Solid) {
        // An opaque colour without per-pixel mask bits: the whole row at once.
        const TrueColourLayout &l = s.layout;
        const uint32_t K = l.colColour, a = l.colOpacity;
        if (s.maskMode != 2 && (K >> 24) == 255 && a != 0 && (!Coverage || a == 255)) {
            constexpr int d = Dir::step;
            const int64_t first = d > 0 ? 0 : -n;
            solidRunRgba<Coverage>(s.target + 4 * first, s.background + 4 * first, Coverage ? cov + first : nullptr,
                                   n + 1, K, a);
            s.target += d * 4 * (n + 1);
            s.background += d * 4 * (n + 1);
            if (s.maskMode == 1)
                for (int64_t i = 0; i <= n; ++i) {
                    if constexpr (d > 0)
                        s.maskCursorStepForward();
                    else
                        s.maskCursorStepBack();
                }
            return;
        }
    }
    switch (s.maskMode) {
    case 0:
        paintRow<B, Dir, S, Mode, 0, Coverage>(s, cov, n);
        break;
    case 1:
        paintRow<B, Dir, S, Mode, 1, Coverage>(s, cov, n);
        break;
    case 2:
        paintRow<B, Dir, S, Mode, 2, Coverage>(s, cov, n);
        break;
    default:
        break;
    }
}

template <int B, class Dir, bool Coverage>
void paint(DrawToImageState<B> &s, const uint8_t *cov, int64_t n)
{
    if (n < 0 || s.protectedMode < 0 || s.protectedMode > 1)
        return;
    switch (s.drawKind) {
    case SolidColourKind:
        byMaskMode<B, Dir, Src::Solid, 0, Coverage>(s, cov, n);
        return;
    case TiledSourceKind:
        if (s.sourceRow && s.sourcePixel)
            byMaskMode<B, Dir, Src::Tiled, 0, Coverage>(s, cov, n);
        return;
    case TransformedSourceKind:
        byMaskMode<B, Dir, Src::Transformed, 0, Coverage>(s, cov, n);
        return;
    case GradientKind:
        break;
    default:
        return;
    }
    // Two-colour gradients only.
    if (s.gradientOverColourMap != 0)
        return;
    switch (s.geometryClass) {
    case 0: case 1: case 2: case 11: case 12: case 13: case 14: case 15:
        break;
    default:
        return;
    }
    dispatchColourChoiceMode(s.colourChoiceMode, [&](auto mode) {
        byMaskMode<B, Dir, Src::Gradient, decltype(mode)::value, Coverage>(s, cov, n);
    });
}

// One pixel of a contour span list at the level of its distance record:
// the choice table (mode 10), error diffusion as it paints (11) or the
// smooth blend (2), written by the span rule with the span's mask rule.
// The cursors (target, background, mask, choice-table cell) stay; the
// span-list writer moves them. The modes it leaves to the span lists are
// named with the list of modes.
template <int B, ColourChoiceMode Mode>
uint64_t contourPixelColour(DrawToImageState<B> &s, const DistanceFieldTypes::PixelRecord &d)
{
    double weight;
    const uint64_t L =
        uint64_t(std::clamp<int64_t>(s.contourDistanceLevel(d, weight), 0, DrawToImageStateBase::maxLevel));
    const TrueColourLayout &l = s.layout;
    bool alt;
    if constexpr (Mode == SmoothBlendMode) {
        return smoothBlend(l.colColour2, l.colOpacity2, l.altColColour2, l.altColOpacity2, L);
    } else if constexpr (Mode == ThresholdWindowMode) {
        alt = patternWindowAlt(s, L);
    } else {
        static_assert(Mode == ErrorDiffusionMode, "a colour-choice mode without a rule");
        alt = s.errorDiffusionChoice(int64_t(L)) != IsColOrAltCol::col;
    }
    return alt ? withOpacity(l.altColColour2, l.altColOpacity2) : withOpacity(l.colColour2, l.colOpacity2);
}

template <int B>
void paintContourPixel(DrawToImageState<B> &s, const DistanceFieldTypes::PixelRecord &d)
{
    if (!s.target || !s.background)
        return;
    dispatchColourChoiceMode(s.colourChoiceMode, [&](auto mode) {
        if constexpr (contourPixelWriterPaints(decltype(mode)::value))
            writeCoveredPixel(s, contourPixelColour<B, decltype(mode)::value>(s, d));
    });
}

// count copies of a 32-bit pixel from p on.
inline void fill32(uint8_t *p, uint32_t word, size_t count)
{
#if defined(__GNUC__) && defined(__x86_64__)
    // the string store writes whole cache lines without reading them first
    asm volatile("rep stosl" : "+D"(p), "+c"(count) : "a"(word) : "memory");
#else
    for (size_t i = 0; i < count; ++i, p += 4)
        std::memcpy(p, &word, 4);
#endif
}

// The span writer of both layouts: reject, clip, the one-pass opaque fill,
// otherwise the cursors on the first painted pixel and the painter.
template <int B>
void drawSpan(DrawToImageState<B> &s, int x0, int x1, int gx)
{
    if (x1 < s.clipXStart || x0 >= s.clipXEnd || x1 < x0 || !s.targetRowStart || s.rowY < s.clipYStart ||
        s.rowY >= s.clipYEnd)
        return;
    const int first = std::max(x0, s.clipXStart);
    const int last = std::min(x1, s.clipXEnd - 1);
    const int n = last - first;
    if (s.colOpaque == 1 && s.drawKind == SolidColourKind && s.maskMode != 2) {
        const uint8_t px[4] = {s.col.red, s.col.green, s.col.blue, s.col.alpha};
        uint8_t *p = s.targetAt(first);
        if constexpr (B == 4) {
            uint32_t word;
            std::memcpy(&word, px, 4);
            fill32(p, word, size_t(n) + 1);
        } else {
            // One pixel, then the filled part copied onto what follows it.
            const size_t count = size_t(n) + 1;
            std::memcpy(p, px, B);
            for (size_t done = 1; done < count;) {
                const size_t k = std::min(done, count - done);
                std::memcpy(p + done * B, p, k * B);
                done += k;
            }
        }
        return;
    }
    const int skip = first - x0;
    const bool mask = s.maskMode != 0 && s.hasMask;
    if (s.xStep > 0) {
        s.target = s.targetAt(first);
        s.background = s.backgroundAt(first);
        if (mask)
            s.placeMaskCursor(first);
        s.gradientSeekX(gx + skip);
        s.dispatchSpan(LeftToRight(), s.targetAt(last));
    } else {
        s.target = s.targetAt(last);
        s.background = s.backgroundAt(last);
        if (mask)
            s.placeMaskCursor(last);
        s.gradientSeekX(gx - skip - n);
        s.dispatchSpan(RightToLeft(), s.targetAt(first));
    }
}

} // namespace truecolour

// The layout's members, defined once for B = 3 and B = 4.
#define DSN_TRUE_COLOUR_MEMBERS(B)                                                                                 \
    template <>                                                                                                    \
    void DrawToImageState<B>::dispatchSpan(LeftToRight, uint8_t *last)                                             \
    {                                                                                                              \
        truecolour::paint<B, LeftToRight, false>(*this, nullptr, (last - target) / B);                            \
    }                                                                                                              \
    template <>                                                                                                    \
    void DrawToImageState<B>::dispatchSpan(RightToLeft, uint8_t *first)                                            \
    {                                                                                                              \
        truecolour::paint<B, RightToLeft, false>(*this, nullptr, (target - first) / B);                           \
    }                                                                                                              \
    template <>                                                                                                    \
    void DrawToImageState<B>::dispatchCoverageRow(LeftToRight, const uint8_t *first, const uint8_t *last)         \
    {                                                                                                              \
        truecolour::paint<B, LeftToRight, true>(*this, first, last - first);                                      \
    }                                                                                                              \
    template <>                                                                                                    \
    void DrawToImageState<B>::dispatchCoverageRow(RightToLeft, const uint8_t *last, const uint8_t *first)         \
    {                                                                                                              \
        truecolour::paint<B, RightToLeft, true>(*this, last, last - first);                                       \
    }
