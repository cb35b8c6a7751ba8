// 24-bit and 32-bit span and coverage-row painters against a per-pixel
// reference painter; the compositing rule on known values; the exactness
// of the opaque-over-opaque shortcut.
#include "engine/TrueColourPainters.h"
#include "engine/DrawingStyles.h"

#include "kplatform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// The image is a single row of 40 pixels, whose mask takes 5 bytes. Clip columns 3 to 34 land in
// image columns 5 to 36, leaving unpainted pixels at both ends.
constexpr int kWidth = 40, kGuard = 8, kMaskBytes = kWidth / 8;
// The gradient row is 1 while the canvas row is 0, so a painter that mixes up the two picks the
// wrong row of a tiled source.
constexpr int kColumnOffset = 2, kClipStart = 3, kClipEnd = 35, kTileX = 50, kGradientRow = 1;
constexpr int kSrcW = 5, kSrcH = 3;

struct Rgba {
    uint8_t r, g, b, a;
};

// The source-over rule written out in 64 bits: weight w = opacity x coverage.
Rgba referenceOver(Rgba k, int opacity, int coverage, Rgba b, int bpp)
{
    // Runs from 0 to 65025, which is 255 * 255; the background gets the remaining weight.
    const uint64_t w = uint64_t(opacity) * coverage;
    if (bpp == 3)
        b.a = 255;
    if (w == 0)
        return b;
    // Full weight stores the colour whole, even with alpha 0. The formula below would lose it:
    // with k.a = 0 and no background weight F is 0, and {1, 2, 3, 0} would come out as zeros.
    if (w == 65025)
        return k;
    // S and D weigh each side by its alpha, so a transparent background adds nothing to the
    // colour. Opaque red at coverage 128 over white has w = 32640, S = 8323200 and D = 8258175;
    // green becomes (F / 2 + 255 * D) / F = 127. F is 0 only when neither side contributes alpha.
    const uint64_t S = k.a * w, D = b.a * (65025 - w), F = S + D;
    auto ch = [&](uint8_t kc, uint8_t bc) { return F ? uint8_t((F / 2 + S * kc + D * bc) / F) : uint8_t(0); };
    return {ch(k.r, b.r), ch(k.g, b.g), ch(k.b, b.b), uint8_t((S + D + 32512) / 65025)};
}

// One combination of painter modes. choiceMode holds the state's own mode value, which runCase
// writes after set-up, and not the pattern value that goes into the params.
struct Case {
    int bpp;
    int drawKind;
    int choiceMode; // gradients of constant level
    bool hasMask, setDrawn, coverage;
    int forcedMaskMode; // -1: what the set-up chooses
    int direction;
};

// Buffers and colours of one run, filled from the seed alone: two benches with the same case and
// seed start out identical. One goes to the painter and the other to the reference. params() hands
// out pointers into the vectors, so they must not be resized afterwards.
struct Bench {
    std::vector<uint8_t> target, background, mask, source, sourceMask;
    ColourRecord col, altCol;
    int level;
    int bpp, srcBpp;

    Bench(const Case &c, uint32_t seed) : bpp(c.bpp)
    {
        std::mt19937 rng(seed);
        auto byte = [&] { return uint8_t(rng()); };
        // Alphas and opacities from the edges and the middle of their range.
        auto edgy = [&] {
            const uint8_t v[] = {0, 1, 127, 128, 254, 255, 255};
            // Two times out of three the value comes from the table, otherwise from the whole byte
            // range. The special cases at 0 and 255 would be rare with plain random bytes.
            return rng() % 3 ? v[rng() % 7] : byte();
        };
        target.resize(size_t((kWidth + 2 * kGuard) * bpp));
        background.resize(target.size());
        for (auto &v : target)
            v = byte();
        for (size_t i = 0; i < background.size(); ++i)
            background[i] = (bpp == 4 && i % 4 == 3) ? edgy() : byte();
        // One extra byte on each side of the mask serves as its guard, which is why the mask base
        // is mask.data() + 1.
        mask.resize(kMaskBytes + 2);
        for (auto &v : mask)
            v = byte();
        col = ColourRecord{byte(), byte(), byte(), edgy(), edgy()};
        altCol = ColourRecord{byte(), byte(), byte(), edgy(), edgy()};
        // Levels run from 0 to 32767, the scale on which the blend weighs L against 32767 - L.
        level = int(rng() % 32768);
        srcBpp = rng() % 2 ? 3 : 4;
        source.resize(size_t(kSrcW * kSrcH * srcBpp));
        for (auto &v : source)
            v = rng() % 2 ? edgy() : byte();
        // One mask byte for each source row; the low five bits are the columns of the source.
        sourceMask.resize(kSrcH);
        for (auto &v : sourceMask)
            v = byte();
    }

    DrawToImageParams params(const Case &c)
    {
        DrawToImageParams p;
        p.drawKind = c.drawKind;
        p.clipXStart = kClipStart;
        p.clipXEnd = kClipEnd;
        p.clipYStart = 0;
        p.clipYEnd = 1;
        p.targetX = kColumnOffset;
        p.imageWidth = kWidth;
        p.imageHeight = 1;
        p.bytesPerPixel = bpp;
        p.imageBase = target.data() + kGuard * bpp;
        p.bytesPerLine = kWidth * bpp;
        p.imageEnd = p.imageBase + p.bytesPerLine;
        if (c.hasMask) {
            p.maskBase = mask.data() + 1;
            p.maskBytesPerLine = kMaskBytes;
            p.maskEnd = p.maskBase + kMaskBytes;
        }
        p.col = col;
        p.altCol = altCol;
        p.setDrawnNontransparentPixelsInMask = c.setDrawn;
        p.sourceWidth = kSrcW;
        p.sourceHeight = kSrcH;
        p.sourceBytesPerLine = kSrcW * srcBpp;
        p.sourceBitsPerPixel = 8 * srcBpp;
        p.sourceBytesPerPixel = srcBpp;
        p.sourcePixels = source.data();
        p.sourceMask = sourceMask.data();
        p.sourceMaskBytesPerLine = 1;
        // Nonzero offsets and anchor move the tile's origin away from the canvas origin. The
        // reference takes that origin from the state after set-up.
        p.sourceOffsetX = 3;
        p.sourceOffsetY = 1;
        p.sourceAnchor = 2;
        return p;
    }

    // ix is an image column, counted after the guard. Three-byte pixels report alpha 255, so the
    // reference treats them as opaque.
    Rgba pixel(const std::vector<uint8_t> &v, int ix) const
    {
        const uint8_t *p = v.data() + (kGuard + ix) * bpp;
        return {p[0], p[1], p[2], bpp == 4 ? p[3] : uint8_t(255)};
    }
    void store(int ix, Rgba c)
    {
        uint8_t *p = target.data() + (kGuard + ix) * bpp;
        const uint8_t b[4] = {c.r, c.g, c.b, c.a};
        std::memcpy(p, b, size_t(bpp));
    }
};

struct SpanArg {
    int x0, x1;
};
// The last two spans lie wholly outside the clip, one starting exactly at its exclusive end, and
// must paint nothing and use no random draws. The others keep columns 3 to 7, 10 to 15, 17, and 23
// to 34.
const SpanArg kSpans[] = {{kClipStart - 3, kClipStart + 4}, {kClipStart + 7, kClipStart + 12},
                          {kClipStart + 14, kClipStart + 14}, {kClipStart + 20, kClipEnd + 3},
                          {kClipEnd, kClipEnd + 5}, {kClipStart - 9, kClipStart - 1}};

int positiveMod(int v, int m)
{
    // The % operator keeps the sign of the dividend: -1 % 5 is -1, which must become 4 for columns
    // left of the tile's origin.
    const int r = v % m;
    return r < 0 ? r + m : r;
}

// The colour and opacity of a pixel at gradient x gx; draws rand as the painter does.
std::pair<Rgba, int> referenceColour(const Case &c, const Bench &b, const DrawToImageStateBase &s, int gx)
{
    const Rgba col{b.col.red, b.col.green, b.col.blue, b.col.alpha};
    const Rgba alt{b.altCol.red, b.altCol.green, b.altCol.blue, b.altCol.alpha};
    if (c.drawKind == SolidColourKind)
        return {col, b.col.opacity};
    if (c.drawKind == TiledSourceKind) {
        const int x = positiveMod(gx - s.sourceOriginX, kSrcW), y = positiveMod(kGradientRow - s.sourceOriginY, kSrcH);
        // A clear bit in the source mask gives opacity 0, so the background shows through and the
        // canvas mask bit is left as it is.
        if (!(b.sourceMask[size_t(y)] & (1u << x)))
            return {Rgba{0, 0, 0, 0}, 0};
        const uint8_t *p = b.source.data() + (y * kSrcW + x) * b.srcBpp;
        // The fourth source byte acts as opacity, not as the colour's alpha: alpha stays 255, so a
        // tiled source does not erase.
        return {Rgba{p[0], p[1], p[2], 255}, b.srcBpp == 4 ? p[3] : 255};
    }
    const uint64_t L = uint64_t(b.level);
    if (c.choiceMode == SmoothBlendMode) {
        // Each colour counts by level, alpha and opacity together, so a transparent end of the
        // gradient does not tint the mix. The products need 64 bits: a weight reaches about 2.1
        // billion before it is multiplied by a channel.
        const uint64_t w1 = L * b.col.alpha * b.col.opacity, w2 = (32767 - L) * b.altCol.alpha * b.altCol.opacity;
        auto ch = [&](uint8_t x, uint8_t y) { return w1 + w2 ? uint8_t((w1 * x + w2 * y + (w1 + w2) / 2) / (w1 + w2)) : 0; };
        // Opacity is mixed by level alone, and alpha by level and opacity. With L = 16384,
        // opacities 255 and 0 and both alphas 255, t is 4177920, the opacity rounds to 128 and the
        // alpha stays 255.
        const uint64_t t = L * b.col.opacity + (32767 - L) * b.altCol.opacity;
        const uint8_t a = t ? uint8_t((w1 + w2 + t / 2) / t) : 0;
        return {Rgba{uint8_t(ch(col.r, alt.r)), uint8_t(ch(col.g, alt.g)), uint8_t(ch(col.b, alt.b)), a}, int((t + 16383) / 32767)};
    }
    // One draw for each painted pixel, even if both colours are equal. The comparison is strict,
    // so level 0 always gives altCol.
    const bool isCol = uint64_t(kp_rand()) < L;
    return isCol ? std::make_pair(col, int(b.col.opacity)) : std::make_pair(alt, int(b.altCol.opacity));
}

// Paints a case on one bench, replays the recorded pixels through the reference on the other, and
// compares targets, masks, the maskChanged flag and the number of random draws.
template <int B>
void runCase(const Case &c, uint32_t seed)
{
    Bench fast(c, seed), slow(c, seed);
    DrawToImageParams p = fast.params(c);
    if (c.drawKind == GradientKind) {
        p.gradientType = ConstantGradient;
        p.colourChoiceMode = c.choiceMode == SmoothBlendMode ? SmoothBlend : RandomDots;
    }
    auto state = std::make_unique<DrawToImageState<B>>(p);
    DrawToImageState<B> &s = *state;
    s.backgroundBase = fast.background.data() + kGuard * B;
    s.setUpLayout();
    // Overrides what setUpLayout chose, so it must come after it; the same holds for the gradient
    // fields and xStep below.
    if (c.forcedMaskMode >= 0 && c.hasMask)
        s.maskMode = c.forcedMaskMode;
    if (c.drawKind == GradientKind) {
        // Pins the gradient to a constant level, so these cases test how a colour is chosen and
        // written rather than how a level is computed.
        s.geometryClass = 0;
        s.colourChoiceMode = c.choiceMode;
        s.currentLevel = fast.level;
    }
    s.xStep = c.direction;
    const int maskMode = s.maskMode;

    // What each canvas column gets: coverage and gradient x, in painting order.
    struct Px {
        int x, gx, coverage;
    };
    std::vector<Px> order;
    // Coverage comes from a generator of its own, so producing it does not advance kp_rand, whose
    // sequence is replayed for the reference.
    std::mt19937 rng(seed ^ 0x5bd1e995u);
    kp_srand(seed);
    s.setRow(0);
    s.gradientBeginRow(kGradientRow);
    if (!c.coverage) {
        for (const SpanArg &a : kSpans) {
            const int gx = c.direction > 0 ? a.x0 + kColumnOffset : kTileX - (a.x0 + kColumnOffset);
            s.drawSpan(a.x0, a.x1, gx);
            // Clips as the painter has to; a span outside the clip gives l < f, and the loop below
            // records nothing.
            const int f = std::max(a.x0, kClipStart), l = std::min(a.x1, kClipEnd - 1);
            for (int i = 0; i <= l - f; ++i) {
                // Right-to-left painting starts at the right end. The order matters because each
                // random choice takes the next draw.
                const int x = c.direction > 0 ? f + i : l - i;
                // gx belongs to a.x0, so the clipped part still counts: going right, x0 = 0 has gx
                // 2 and the first visible column 3 has 5. Mirrored, x0 = 10 has 50 - 12 = 38 and
                // column 15 has 33.
                order.push_back({x, gx + (x - a.x0) * c.direction, 255});
            }
        }
    } else {
        // About a third of the bytes are 0 and two ninths are 255, so skipped and fully covered
        // pixels occur between partial ones.
        std::vector<uint8_t> cov(kWidth);
        for (auto &v : cov)
            v = rng() % 3 == 0 ? 0 : rng() % 3 == 0 ? 255 : uint8_t(rng());
        const int f = kClipStart, l = kClipEnd - 1;
        const int start = c.direction > 0 ? f : l;
        const int gStart = c.direction > 0 ? start + kColumnOffset : kTileX - (start + kColumnOffset);
        // dispatchCoverageRow starts from the cursors as they stand, so target, background, mask
        // and gradient must all be placed on the first painted pixel, which is the right end when
        // going left.
        s.target = s.targetAt(start);
        s.background = s.backgroundAt(start);
        s.placeMaskCursor(start);
        s.gradientSeekX(gStart);
        if (c.direction > 0)
            s.dispatchCoverageRow(LeftToRight(), cov.data() + f, cov.data() + l);
        else
            s.dispatchCoverageRow(RightToLeft(), cov.data() + l, cov.data() + f);
        for (int i = 0; i <= l - f; ++i) {
            const int x = c.direction > 0 ? f + i : l - i;
            // Gradient x rises by one for each painted pixel in both directions, since a mirrored
            // row is walked from right to left.
            order.push_back({x, gStart + i, cov[size_t(x)]});
        }
    }
    // Takes one draw more after painting. The reference does the same at the end, and the two
    // values agree when both sides have used equally many draws.
    const int drawsAfter = kp_rand();

    kp_srand(seed);
    bool changed = false;
    uint8_t *m = slow.mask.data() + 1;
    for (const Px &px : order) {
        // Coverage 0 skips the pixel before any colour is chosen: no draw, no write and no mask
        // change.
        if (px.coverage == 0)
            continue;
        const int ix = px.x + kColumnOffset;
        const auto [k, opacity] = referenceColour(c, slow, s, px.gx);
        const Rgba out = referenceOver(k, opacity, px.coverage, slow.pixel(slow.background, ix), B);
        slow.store(ix, out);
        // Only mask mode 2 changes bits, and a pixel of opacity 0 counts as not drawn although its
        // background has been copied to the target.
        if (opacity == 0 || !c.hasMask || maskMode != 2)
            continue;
        // The resulting alpha decides, not the colour's: an erasing colour blended over an opaque
        // background leaves some alpha and so does not clear the bit.
        if (out.a == 0)
            m[ix / 8] &= uint8_t(~(1u << (ix % 8)));
        else if (c.setDrawn)
            m[ix / 8] |= uint8_t(1u << (ix % 8));
        else
            continue;
        // Set whenever a bit is written, even if it already had that value; the painter's flag is
        // held to the same rule.
        changed = true;
    }
    // The comparison includes the guards and the columns outside the clip, so any stray write
    // fails here.
    EXPECT_EQ(fast.target, slow.target);
    EXPECT_EQ(fast.mask, slow.mask);
    EXPECT_EQ(s.maskChanged, changed);
    EXPECT_EQ(drawsAfter, kp_rand()) << "random draws";
}

} // namespace

TEST(TrueColourPainters, EveryModeMatchesThePerPixelReference)
{
    int n = 0;
    for (int bpp : {3, 4})
        for (int kind : {int(SolidColourKind), int(TiledSourceKind), GradientKind + 100, int(GradientKind)})
            for (int maskSetup = 0; maskSetup < 5; ++maskSetup)
                for (bool coverage : {false, true})
                    for (int direction : {1, -1}) {
                        Case c{};
                        c.bpp = bpp;
                        // The value GradientKind + 100 exists only in this loop and stands for the
                        // smooth blend; it is turned back into the real kind before use. Solid and
                        // tiled cases ignore choiceMode.
                        c.drawKind = kind == GradientKind + 100 ? GradientKind : kind;
                        c.choiceMode = kind == GradientKind ? RandomDotsMode : SmoothBlendMode;
                        // no mask; set-up mask mode without and with marking; forced 1 and 2
                        c.hasMask = maskSetup != 0;
                        c.setDrawn = maskSetup == 2 || maskSetup == 4;
                        c.forcedMaskMode = maskSetup == 3 ? 1 : maskSetup == 4 ? 2 : -1;
                        c.coverage = coverage;
                        c.direction = direction;
                        for (uint32_t seed = 1; seed <= 6; ++seed) {
                            SCOPED_TRACE(testing::Message() << "bpp " << bpp << " kind " << c.drawKind << " mode "
                                                            << c.choiceMode << " mask " << maskSetup << " cov "
                                                            << coverage << " dir " << direction << " seed " << seed);
                            if (bpp == 3)
                                runCase<3>(c, seed);
                            else
                                runCase<4>(c, seed);
                            ++n;
                        }
                    }
    // 960 runs; the count fails if a combination is skipped or a list above changes without it.
    EXPECT_EQ(n, 2 * 4 * 5 * 2 * 2 * 6);
}

namespace {

// One 32-bit pixel painted over background bg, as a span (coverage -1) or
// as a one-byte coverage row.
std::array<uint8_t, 4> paintOne(Rgba k, int opacity, int coverage, Rgba bg, bool setDrawn, uint8_t &mask)
{
    // The bytes 9 are neither a background nor an expected result in the table, so a pixel left
    // unpainted is recognised.
    std::array<uint8_t, 4> px = {9, 9, 9, 9};
    const uint8_t b[4] = {bg.r, bg.g, bg.b, bg.a};
    DrawToImageParams p;
    p.clipXEnd = 1;
    p.clipYEnd = 1;
    p.imageWidth = 1;
    p.imageHeight = 1;
    p.bytesPerPixel = 4;
    p.imageBase = px.data();
    p.bytesPerLine = 4;
    p.imageEnd = px.data() + 4;
    p.backgroundBase = b;
    p.backgroundEnd = b + 4;
    p.maskBase = &mask;
    p.maskBytesPerLine = 1;
    p.maskEnd = &mask + 1;
    p.col = ColourRecord{k.r, k.g, k.b, k.a, uint8_t(opacity)};
    p.setDrawnNontransparentPixelsInMask = setDrawn;
    auto s = std::make_unique<DrawToImageState<4>>(p);
    s->backgroundBase = b;
    s->setUpLayout();
    // Forced so that the mask rule runs for each colour, whatever mode set-up would choose for it.
    s->maskMode = 2;
    s->setRow(0);
    if (coverage < 0) {
        s->drawSpan(0, 0, 0);
    } else {
        const uint8_t cov = uint8_t(coverage);
        // A coverage row needs its cursors placed by the caller, unlike drawSpan above, which is
        // given the column.
        s->target = s->targetAt(0);
        s->background = s->backgroundAt(0);
        s->placeMaskCursor(0);
        s->dispatchCoverageRow(LeftToRight(), &cov, &cov);
    }
    return px;
}

} // namespace

TEST(TrueColourPainters, SourceOverOnKnownPixels)
{
    struct Known {
        Rgba k;
        int opacity, coverage;
        Rgba bg;
        bool setDrawn;
        std::array<uint8_t, 4> out;
        // Meant for a bit that starts at 1. The loop also starts from 0 and works out the expected
        // bit from this field and setDrawn.
        uint8_t mask; // bit 0 after, from 0x01
    };
    const Rgba red{255, 0, 0, 255}, white{255, 255, 255, 255}, blue{0, 0, 255, 255};
    // The last row shows the arithmetic: the weight is 200 * 100 = 20000, S = 255 * 20000 =
    // 5100000 and D = 7 * 45025 = 315175. Red is then 240 and alpha (5415175 + 32512) / 65025 =
    // 83.
    const Known cases[] = {
        {red, 255, 128, white, false, {255, 127, 127, 255}, 1},
        {red, 255, 128, Rgba{10, 20, 30, 0}, false, {255, 0, 0, 128}, 1},
        {red, 128, 255, blue, false, {128, 0, 127, 255}, 1},
        {red, 128, -1, blue, false, {128, 0, 127, 255}, 1},
        // A span over a transparent pixel keeps the colour's bytes: the same
        // rule as the coverage row, no dark fringe.
        {Rgba{10, 20, 30, 255}, 128, -1, Rgba{200, 100, 50, 0}, false, {10, 20, 30, 128}, 1},
        {Rgba{10, 20, 30, 255}, 128, 255, Rgba{200, 100, 50, 0}, false, {10, 20, 30, 128}, 1},
        // An erasing colour stored whole, and blended over nothing.
        {Rgba{1, 2, 3, 0}, 255, 255, blue, false, {1, 2, 3, 0}, 0},
        {Rgba{1, 2, 3, 0}, 255, 200, Rgba{4, 5, 6, 0}, false, {0, 0, 0, 0}, 0},
        {Rgba{7, 7, 7, 255}, 1, 1, blue, true, {0, 0, 255, 255}, 1},
        // Opacity 0 and coverage 0 leave the background and the bit.
        {red, 0, -1, Rgba{4, 5, 6, 0}, false, {4, 5, 6, 0}, 1},
        {red, 0, 200, Rgba{4, 5, 6, 0}, true, {4, 5, 6, 0}, 1},
        {red, 255, 0, Rgba{4, 5, 6, 0}, true, {9, 9, 9, 9}, 1},
        {red, 200, 100, Rgba{4, 5, 6, 7}, true, {240, 0, 0, 83}, 1},
    };
    for (const Known &c : cases) {
        SCOPED_TRACE(testing::Message() << "opacity " << c.opacity << " coverage " << c.coverage << " alpha "
                                        << int(c.k.a) << "/" << int(c.bg.a));
        for (uint8_t start : {uint8_t(0), uint8_t(1)}) {
            uint8_t mask = start;
            EXPECT_EQ(paintOne(c.k, c.opacity, c.coverage, c.bg, c.setDrawn, mask), c.out);
            // Coverage -1 marks a span and is not 0, so spans count as drawn unless the opacity is
            // 0. Otherwise a clearing case ends at 0 from either start, and a bit that is not
            // cleared becomes 1 only with setDrawn.
            const bool undrawn = c.opacity == 0 || c.coverage == 0;
            EXPECT_EQ(mask, undrawn ? start : (c.mask == 0 ? 0 : (c.setDrawn ? 1 : start)));
        }
    }
}

// Opaque over opaque divides the 65025-scale mix directly; both forms
// depend only on X = w K + (65025 - w) B, so every X is checked.
TEST(TrueColourPainters, OpaqueShortcutIsExactOverTheWholeRange)
{
    const uint64_t F = 255u * 65025u;
    for (uint64_t X = 0; X <= 65025u * 255u; ++X) {
        // The general rule with S + D equal to F for an opaque result. The rounding step falls at
        // the same X in both forms: 32512 gives 0 and 32513 gives 1.
        const uint64_t general = (F / 2 + 255 * X) / F;
        const uint64_t shortcut = (X + 32512) / 65025;
        if (general != shortcut)
            FAIL() << X;
    }
    // And through the painter, against the 64-bit general rule.
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        // The modulus leaves out the full weight 65025, at which the colour is stored whole
        // instead of mixed.
        const uint32_t w = rng() % 65025, k = rng() & 0xFF, b = rng() & 0xFF;
        uint8_t t[4];
        const uint8_t bg[4] = {uint8_t(b), 0, 0, 255};
        // Colours are packed with red in the lowest byte and alpha in the highest, so k is the red
        // channel of an opaque colour and t[0] its result.
        truecolour::composite<4>(t, bg, k | 0xFF000000u, w);
        ASSERT_EQ(t[0], truecolour::compositeChannelReference(k, 255, b, 255, w)) << w << " " << k << " " << b;
    }
}

// The mix divided by 255 first, used where the weight is a multiple of 255,
// against the general rule at every weight, colour and background byte.
TEST(TrueColourPainters, OpaqueMixByTwoFiftyFiveIsExactOverTheWholeRange)
{
    // 65025 is the largest sum k * p + b * (255 - p) can reach, so the whole input range is
    // checked. The rounding turns 127 into 0 and 128 into 1.
    for (uint32_t m = 0; m <= 65025; ++m)
        if (truecolour::div255Round(m) != (m + 127) / 255)
            FAIL() << m;
    for (uint32_t p = 0; p <= 255; ++p)
        for (uint32_t k = 0; k <= 255; ++k)
            for (uint32_t b = 0; b <= 255; ++b)
                if (truecolour::mixOpaque(k, b, p) != truecolour::compositeChannelReference(k, 255, b, 255, 255 * p))
                    FAIL() << p << " " << k << " " << b;
}

// Long rows of a solid colour, where groups of pixels are painted at once:
// backgrounds with runs of opaque and translucent pixels, coverage with runs
// of 0 and 255, against the per-pixel rule, both directions, with the mask
// cursor kept in step.
TEST(TrueColourPainters, LongSolidRowsMatchThePerPixelRule)
{
    // An odd length, so groups of two, four or more pixels leave a remainder that must be painted
    // singly in both directions.
    constexpr int kLong = 203;
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        // The digits of round select the case: coverage alternates, direction changes every 2
        // rounds, the mask every 4 and the opacity every 8. Round 12 is a left-to-right span with
        // a mask and opacity 128. Coverage rounds use opacity 255 throughout.
        const bool coverage = round % 2;
        const int direction = (round / 2) % 2 ? -1 : 1;
        const bool withMask = (round / 4) % 2;
        const uint8_t opacities[] = {255, 128, 1, 254};
        const uint8_t opacity = coverage ? 255 : opacities[(round / 8) % 4];
        const Rgba k{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
        std::vector<uint8_t> target(size_t(kLong) * 4), background(target.size()), cov(kLong);
        for (auto &v : target)
            v = uint8_t(rng());
        for (int x = 0; x < kLong;) {
            // Runs of 1 to 9 pixels make opaque and translucent backgrounds meet inside a group as
            // well as at its edges.
            const int run = 1 + int(rng() % 9);
            const bool opaque = rng() % 3 != 0;
            for (int i = 0; i < run && x < kLong; ++i, ++x) {
                for (int ch = 0; ch < 3; ++ch)
                    background[size_t(4 * x + ch)] = uint8_t(rng());
                background[size_t(4 * x + 3)] = opaque ? 255 : uint8_t(rng() % 3 ? rng() : 0);
                const uint32_t r = rng() % 10;
                cov[size_t(x)] = r == 0 ? 0 : r == 1 ? 255 : uint8_t(rng());
            }
        }
        // Must be copied before painting, which overwrites target. Pixels of coverage 0 keep these
        // random bytes, so a painter that writes the background there fails.
        std::vector<uint8_t> expected = target;
        for (int x = 0; x < kLong; ++x) {
            const int c = coverage ? cov[size_t(x)] : 255;
            if (c == 0)
                continue;
            const uint8_t *b = background.data() + 4 * x;
            const Rgba out = referenceOver(k, opacity, c, Rgba{b[0], b[1], b[2], b[3]}, 4);
            const uint8_t bytes[4] = {out.r, out.g, out.b, out.a};
            std::memcpy(expected.data() + 4 * x, bytes, 4);
        }

        uint8_t mask[32] = {};
        DrawToImageParams p;
        p.clipXEnd = kLong;
        p.clipYEnd = 1;
        p.imageWidth = kLong;
        p.imageHeight = 1;
        p.bytesPerPixel = 4;
        p.imageBase = target.data();
        p.bytesPerLine = kLong * 4;
        p.imageEnd = p.imageBase + target.size();
        if (withMask) {
            p.maskBase = mask;
            p.maskBytesPerLine = 32;
            p.maskEnd = mask + 32;
        }
        p.col = ColourRecord{k.r, k.g, k.b, k.a, opacity};
        auto s = std::make_unique<DrawToImageState<4>>(p);
        s->backgroundBase = background.data();
        s->setUpLayout();
        SCOPED_TRACE(testing::Message() << "round " << round << " coverage " << coverage << " direction "
                                        << direction << " opacity " << int(opacity));
        // An opaque colour without marking cannot change a bit, so set-up picks mode 1: the mask
        // cursor moves along but the bytes stay as they are. This keeps the long rows in the mode
        // under test.
        ASSERT_EQ(s->maskMode, withMask ? 1 : 0);
        s->xStep = direction;
        s->setRow(0);
        const int start = direction > 0 ? 0 : kLong - 1;
        s->target = s->targetAt(start);
        s->background = s->backgroundAt(start);
        s->placeMaskCursor(start);
        // The row functions take the first and last coverage byte in painting order, both
        // inclusive; spans take the address of the last target pixel instead.
        if (coverage && direction > 0)
            s->dispatchCoverageRow(LeftToRight(), cov.data(), cov.data() + kLong - 1);
        else if (coverage)
            s->dispatchCoverageRow(RightToLeft(), cov.data() + kLong - 1, cov.data());
        else if (direction > 0)
            s->dispatchSpan(LeftToRight(), s->targetAt(kLong - 1));
        else
            s->dispatchSpan(RightToLeft(), s->targetAt(0));
        EXPECT_EQ(target, expected);
        // cursors one past the row in the painting direction
        EXPECT_EQ(s->target, target.data() + (direction > 0 ? 4 * kLong : -4));
        if (withMask) {
            // 203 gives byte 25 and bit 3. -1 gives byte -1 and bit 7, the last bit of the byte
            // before the row.
            const int past = direction > 0 ? kLong : -1;
            // compared as addresses: one before the row is no element of it
            EXPECT_EQ(reinterpret_cast<intptr_t>(s->maskByte), reinterpret_cast<intptr_t>(mask) + (past >> 3));
            EXPECT_EQ(s->maskBit, uint8_t(1u << (past & 7)));
        }
        for (uint8_t m : mask)
            EXPECT_EQ(m, 0);
    }
}
