// 8-bit gradient span painters against a per-pixel reference: every
// geometry class x colour-choice mode x colour source x direction, with
// protected colours, transparent colours and the drawn-pixel mask.
#include "document/Layer.h"
#include "raster/DiffusedErrors.h"
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"

#include "StateFixture.h"
#include "kplatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// The clip runs from kClipStart up to but not including kClipEnd, and kColumnOffset turns a clip
// column into an image column: 3..39 become 5..41, so the painted part ends inside a 48-pixel row.
constexpr int kW = 48, kH = 8, kGuard = 8, kRow = 3, kColumnOffset = 2, kClipStart = 3, kClipEnd = 40;
constexpr int kTileX = 60;

struct SpanArg {
    int x0, x1;
};
// The first and last spans hang over the clip on the left and right (1..8 and 23..42 against
// 3..39), the third is a single pixel, and the gaps between them must come out untouched.
const SpanArg kSpans[] = {{kClipStart - 2, kClipStart + 5}, {kClipStart + 8, kClipStart + 15},
                          {kClipStart + 17, kClipStart + 17}, {kClipStart + 20, kClipEnd + 2}};

// One gradient type per geometry class.
const int kTypes[] = {ConstantGradient, LinearAnyDirection, BilinearAnyDirection, ContourGradient,
                      LinearHorizontal,  LinearVertical,     Elliptic,             Circular};
const int kPatterns[] = {RandomDots, IsoLines, SmoothBlend, OrderedPattern, FloydSteinberg};

struct Case {
    int type, pattern;
    bool map;
    int direction;
    int variant; // 0 opaque, 1 opaque with mask and protection, 2 transparent altCol, 3 clears mask
};

// Holds the buffers that the parameters point into, so a bench must outlive any state made from
// it. Two benches built from the same case and seed hold the same bytes, which lets the results of
// different painters be compared.
struct Bench {
    Layer layer;
    std::vector<uint8_t> target, background, mask;
    KanvoxSpansImageSet spans;
    DiffusedErrorsHolder holder;

    Bench(const Case &c, uint32_t seed) : spans(filledSpans(kW, kH, kClipStart, 0, kClipEnd - 1, kH - 1))
    {
        std::mt19937 rng(seed);
        const uint8_t palette[] = {1, 3, 5, 9, 12, 20, 21, 22, 23, 24};
        target.resize(size_t(kW * kH + 2 * kGuard));
        background.resize(target.size());
        for (auto &v : target)
            v = palette[rng() % 10];
        for (auto &v : background)
            v = palette[rng() % 10];
        mask.resize(size_t(kW / 8 * kH + 2));
        for (auto &v : mask)
            v = uint8_t(rng());
        if (c.variant != 0) {
            layer.protectedColors[3] = layer.protectedColors[21] = 1;
        }
    }

    DrawToImageParams params(const Case &c)
    {
        DrawToImageParams p = gradientParams(c.type, c.pattern, kClipStart, 0, kClipEnd - 1, kH - 1);
        p.layer = &layer;
        p.targetX = kColumnOffset;
        p.imageWidth = kW;
        p.imageHeight = kH;
        p.imageBase = target.data() + kGuard;
        p.bytesPerLine = kW;
        p.imageEnd = p.imageBase + kW * kH;
        if (c.variant != 0) {
            p.maskBase = mask.data() + 1;
            p.maskBytesPerLine = kW / 8;
            p.maskEnd = p.maskBase + kW / 8 * kH;
        }
        p.colIndex = 24;
        p.altColIndex = 20;
        p.altColTransparent = c.variant == 2;
        p.colClearsMask = c.variant == 3;
        p.setDrawnNontransparentPixelsInMask = c.variant != 3;
        if (c.map) {
            p.gradientOverColourMap = 1;
            // Five entries give four bands. Index 22 is transparent in variant 2 alone, while
            // index 23 clears the mask in each variant painted over the map.
            for (int i = 20; i <= 24; ++i)
                p.colourMapRun.push_back(ColourMapRunEntry{uint8_t(i), c.variant == 2 && i == 22, i == 23});
        }
        if (c.type == ContourGradient)
            p.spansSet = &spans;
        p.startFraction = 0.1;
        p.endFraction = 0.9;
        p.diffusedErrorsHolder = &holder;
        return p;
    }
};

std::unique_ptr<DrawToImageState<1>> makeState(Bench &b, const Case &c, uint32_t seed)
{
    auto s = std::make_unique<DrawToImageState<1>>(b.params(c));
    s->backgroundBase = b.background.data() + kGuard;
    s->setUpLayout();
    s->xStep = c.direction;
    if (s->diffusedErrors) {
        // Stored choices are filled from a generator of their own, seeded alike in each state of a
        // case, so that they agree without drawing from kp_rand.
        std::mt19937 rng(seed * 7 + 1);
        for (auto &v : s->diffusedErrors->pixelAltCol)
            v = IsColOrAltCol(rng() & 1);
    }
    s->setRow(kRow);
    s->gradientBeginRow(kRow);
    return s;
}

// Gives the gradient column of clip column x. Leftwards it is mirrored: x = 3 gives 60 - 5 = 55
// and x = 4 gives 54.
int gradientXOf(const Case &c, int x)
{
    return c.direction > 0 ? x + kColumnOffset : kTileX - (x + kColumnOffset);
}

void paintSpans(DrawToImageState<1> &s, const Case &c)
{
    for (const SpanArg &a : kSpans) {
        s.placeMaskCursor(a.x0);
        s.drawSpanIndexed8(a.x0, a.x1, gradientXOf(c, a.x0));
    }
}

// The record of one pixel by the rules, from a state seeked to the pixel.
// Iso-lines and the draw-time diffusion of a contour come from the painter
// itself run on a one-pixel span.
const ColourMapRunEntry *referenceEntry(DrawToImageState<1> &r, const Case &c, int gx)
{
    const IndexedLayout &l = r.layout;
    r.gradientSeekX(gx);
    // A contour is judged at the middle of its two levels: 3277 and 29490 here give 16383.
    int64_t L = r.geometryClass == 11 ? (int64_t(r.startLevel) + r.endLevel) >> 1 : r.levelAtCursor();
    const int64_t B = c.map ? 4 : 1;
    // The caps keep the top level inside the last band and pos within range. Over four bands, L =
    // 16383 gives band 1, and (16383 - 8191) * 4 = 32768 is cut to 32767.
    const int64_t band = std::min<int64_t>(B - 1, L * B / 32767);
    const int64_t pos = std::min<int64_t>(32767, (L - band * 32767 / B) * B);
    const ColourMapRunEntry *lo = &l.run[size_t(band)], *hi = &l.run[size_t(band + 1)];
    if (r.colourChoiceMode == SmoothBlendMode) {
        const int64_t x = r.target - r.targetRowStart;
        const int64_t t = ThresholdTable::ordered().at(((kRow + r.rowOffset) & 255) * 256 + (x & 255)).low;
        return (c.map ? pos : L) > t ? hi : lo;
    }
    // Under a colour map col stands for the odd entries and altCol for the even ones, so in an odd
    // band the odd entry is the lower one and the position has to be mirrored: pos = 8000 in band
    // 1 gives q = 24767 in favour of entry 1.
    const int64_t q = c.map ? ((band & 1) ? 32767 - pos : pos) : L;
    const ColourMapRunEntry *odd = (band & 1) ? lo : hi, *even = (band & 1) ? hi : lo;
    bool col;
    if (r.colourChoiceMode == RandomDotsMode) {
        // One draw a pixel, so the caller must visit the pixels in the painter's order.
        col = kp_rand() < q;
    } else if (r.colourChoiceMode == ThresholdWindowMode) {
        const ThresholdCell &cell = r.thresholds.at(r.cell);
        col = q > cell.low; // the ordered table has no window
    } else {
        col = r.choiceRowAt(gx) == IsColOrAltCol::col;
    }
    return col ? odd : even;
}

void runCase(const Case &c, uint32_t seed)
{
    Bench fast(c, seed), slow(c, seed), single(c, seed);
    auto s = makeState(fast, c, seed);
    auto r = makeState(slow, c, seed);
    auto one = makeState(single, c, seed);
    const bool viaPainter = c.pattern == IsoLines || (c.type == ContourGradient && c.pattern == FloydSteinberg);

    kp_srand(seed);
    paintSpans(*s, c);
    // The next number after painting tells how far the generator has moved; the reference, started
    // from the same seed, must arrive at the same one.
    const int drawsAfter = kp_rand();

    kp_srand(seed);
    const int64_t row = int64_t(kRow) * kW;
    uint8_t *t = slow.target.data() + kGuard + row;
    const uint8_t *bg = slow.background.data() + kGuard + row;
    uint8_t *m = slow.mask.data() + 1 + kRow * (kW / 8);
    const bool opaque = r->colOpaque == 1;
    bool changed = false;
    for (const SpanArg &a : kSpans) {
        const int lo = std::max(a.x0, kClipStart), hi = std::min(a.x1, kClipEnd - 1);
        for (int k = 0; k <= hi - lo; ++k) {
            // Leftwards the pixels are visited from the right end, so random draws fall on the
            // same pixels as in the painter.
            const int x = c.direction > 0 ? lo + k : hi - k;
            const int ix = x + kColumnOffset;
            const int gx = gradientXOf(c, a.x0) + (x - a.x0) * c.direction;
            r->target = t + ix;
            r->targetRowStart = t;
            const ColourMapRunEntry *e;
            ColourMapRunEntry painted;
            if (viaPainter) {
                // The painter on a one-pixel span of a fresh state, seeked to x.
                one->target = one->targetRowStart + ix;
                one->background = one->backgroundRowStart + ix;
                one->gradientSeekX(gx);
                const uint8_t keep = *one->target;
                uint8_t *oneBg = single.background.data() + kGuard + row + ix;
                const uint8_t keepBg = *oneBg;
                *oneBg = 0xEE; // never a painted index: marks an undrawn pixel
                // Protection and mask are switched off so that the painter gives the bare choice;
                // the reference applies both rules itself below.
                const int prot = one->protectedMode;
                one->protectedMode = 0;
                const int mm = one->maskMode;
                one->maskMode = 0;
                if (c.direction > 0)
                    one->dispatchGradientSpan(LeftToRight(), one->target);
                else
                    one->dispatchGradientSpan(RightToLeft(), one->target);
                // The painter has moved its cursor one step on, so the painted pixel lies one
                // behind it.
                painted.index = one->target[c.direction > 0 ? -1 : 1];
                painted.transparent = painted.index == 0xEE;
                painted.clearsMask = painted.index == 23 && c.map;
                if (!c.map && painted.index == 24)
                    painted.clearsMask = c.variant == 3;
                one->target[c.direction > 0 ? -1 : 1] = keep;
                *oneBg = keepBg;
                one->protectedMode = prot;
                one->maskMode = mm;
                e = &painted;
            } else {
                e = referenceEntry(*r, c, gx);
            }
            // An opaque draw leaves a protected target pixel alone. Otherwise the pixel is
            // composed over the background, so protection looks at the background's colour, and a
            // transparent or protected pixel takes that colour over.
            if (opaque) {
                if (r->protectedMode && slow.layer.protectedColors[t[ix]])
                    continue;
            } else if (e->transparent || (r->protectedMode && slow.layer.protectedColors[bg[ix]])) {
                t[ix] = bg[ix];
                continue;
            }
            t[ix] = e->index;
            // The leftmost pixel has the lowest bit: ix = 13 is bit 5 of byte 1. A clearing entry
            // wins over setDrawnNontransparentPixelsInMask, and changed is noted even when the bit
            // already had that value.
            if (r->hasMask && r->maskMode == 2 && (e->clearsMask || r->setDrawnNontransparentPixelsInMask)) {
                if (e->clearsMask)
                    m[ix / 8] &= uint8_t(~(1u << (ix % 8)));
                else
                    m[ix / 8] |= uint8_t(1u << (ix % 8));
                changed = true;
            }
        }
    }
    // Whole buffers are compared, so guard bytes, other rows and the gaps between spans count too.
    EXPECT_EQ(fast.target, slow.target);
    EXPECT_EQ(fast.mask, slow.mask);
    EXPECT_EQ(s->maskChanged, changed);
    if (!viaPainter) {
        EXPECT_EQ(drawsAfter, kp_rand()) << "random draws";
    }
}

} // namespace

TEST(IndexedGradientSpans, EveryClassModeAndSourceMatchesThePerPixelReference)
{
    uint32_t seed = 1;
    for (int type : kTypes)
        for (int pattern : kPatterns)
            for (bool map : {false, true})
                for (int dir : {1, -1})
                    for (int variant = 0; variant < 4; ++variant, ++seed) {
                        const Case c{type, pattern, map, dir, variant};
                        SCOPED_TRACE(testing::Message() << "type " << type << " pattern " << pattern << " map "
                                                        << map << " dir " << dir << " variant " << variant
                                                        << " seed " << seed);
                        runCase(c, seed);
                    }
}
