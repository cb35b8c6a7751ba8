// 8-bit span writer and span painters against a per-pixel reference
// painter, for every mode combination of the solid, tiled and transformed
// colour sources, both directions, spans with gaps and clipped ends.
#include "SourceWrap.h"

#include "document/Layer.h"
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"

#include "kplatform.h"

#include <gtest/gtest.h>

#include <QTransform>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Paints spans into one-row images with DrawToImageState and checks every byte around them. For
// the comparison runs, Bench makes two identical sets of buffers from one seed: drawSpanIndexed8()
// paints the first, runCase() works out the second pixel by pixel through referenceSource(), and
// then targets, masks, the maskChanged flag and the random generator must agree. The later tests
// pin single rules with literal values, through rowState() for 8-bit rows and trueColourFill() for
// 3 and 4 bytes per pixel. The order of calls matters: mode flags, setUpLayout(), setRow(), the
// mask cursor, then the span.
constexpr int kWidth = 40, kGuard = 8, kMaskBytes = kWidth / 8;
// Image column = span x + kColumnOffset, and kClipEnd is exclusive, so x 3..34 can be painted,
// which is columns 5..36 of the 40.
constexpr int kColumnOffset = 2, kClipStart = 3, kClipEnd = 35;
constexpr uint8_t kCol = 7;
// Both widths stay below 8, so one mask byte covers a source row.
constexpr int kSrcW = 5, kSrcH = 3, kTSrcW = 6, kTSrcH = 4;

// One combination of modes; direction is 1 for left to right and -1 for right to left.
struct Case {
    int drawKind;
    bool colTransparent, clearsMask, setDrawn, hasMask, prot, sourceMask, antialias;
    int direction;
};

// Owns the buffers of one run. params() hands out pointers into them, so a Bench has to outlive
// its state and its vectors must not be resized afterwards.
struct Bench {
    Layer layer;
    std::vector<uint8_t> target, background, mask;
    std::vector<uint8_t> source, sourceMask;
    uint8_t indexMap[256];
    int srcW = kSrcW, srcH = kSrcH;

    explicit Bench(const Case &c, uint32_t seed)
    {
        // One generator fills everything in a fixed order, which is what makes two benches with
        // the same case and seed equal.
        std::mt19937 rng(seed);
        // Few values, so that the protected indices 3 and 9 and the drawing colour itself turn up
        // often in target and background.
        const uint8_t palette[] = {1, 3, 5, 9, 12, kCol};
        auto pick = [&] { return palette[rng() % 6]; };
        // The guard bytes on both sides get random contents too and take part in the final
        // comparison, which exposes writes outside the row.
        target.resize(kWidth + 2 * kGuard);
        background.resize(kWidth + 2 * kGuard);
        for (auto &v : target)
            v = pick();
        for (auto &v : background)
            v = pick();
        // One spare byte before and one after the row's mask serve as its guards.
        mask.resize(kMaskBytes + 2);
        for (auto &v : mask)
            v = uint8_t(rng());
        if (c.prot) {
            layer.protectedColors[3] = 1;
            layer.protectedColors[9] = 1;
        }
        if (c.drawKind == TransformedSourceKind) {
            srcW = kTSrcW;
            srcH = kTSrcH;
        }
        source.resize(size_t(srcW * srcH));
        for (auto &v : source)
            v = uint8_t(rng() % 8);
        sourceMask.resize(size_t(srcH));
        for (auto &v : sourceMask)
            v = uint8_t(rng());
        // Multiplying by the odd number 7 keeps the entries distinct modulo 256. Source values
        // 0..7 become 1, 8, 15 up to 50, so an unmapped index would show.
        for (int i = 0; i < 256; ++i)
            indexMap[i] = uint8_t(i * 7 + 1);
    }

    DrawToImageParams params(const Case &c)
    {
        DrawToImageParams p;
        p.layer = &layer;
        p.drawKind = c.drawKind;
        p.clipXStart = kClipStart;
        p.clipXEnd = kClipEnd;
        p.clipYStart = 0;
        p.clipYEnd = 1;
        p.targetX = kColumnOffset;
        p.imageWidth = kWidth;
        p.imageHeight = 1;
        p.imageBase = target.data() + kGuard;
        p.bytesPerLine = kWidth;
        p.imageEnd = p.imageBase + kWidth;
        // Without a mask the three mask fields keep their defaults.
        if (c.hasMask) {
            p.maskBase = mask.data() + 1;
            p.maskBytesPerLine = kMaskBytes;
            p.maskEnd = p.maskBase + kMaskBytes;
        }
        p.colIndex = kCol;
        p.altColIndex = 1;
        p.colTransparent = c.colTransparent;
        p.colClearsMask = c.clearsMask;
        p.setDrawnNontransparentPixelsInMask = c.setDrawn;
        p.sourceWidth = srcW;
        p.sourceHeight = srcH;
        p.sourceBytesPerLine = srcW;
        p.sourceBitsPerPixel = 8;
        p.sourceBytesPerPixel = 1;
        p.sourcePixels = source.data();
        p.sourceMask = c.sourceMask ? sourceMask.data() : nullptr;
        p.sourceMaskBytesPerLine = 1;
        p.sourceIndexMap = indexMap;
        p.sourceOffsetX = 3;
        p.sourceOffsetY = 1;
        p.sourceAnchor = 2;
        // A rotation with a scale of 0.7 puts neighbouring pixels less than one source pixel apart
        // and off the source's grid, so rounding and wrapping both come into play.
        p.sourceTransform = QTransform().rotate(30).scale(0.7, 0.7);
        p.sourceAntialiasing = c.antialias;
        return p;
    }
};

// Both ends are inclusive: {17, 17} is one pixel.
struct SpanArg {
    int x0, x1;
};
// Gaps, a start left of the clip, an end right of it, one pixel, and two
// spans outside the clip.
const SpanArg kSpans[] = {{kClipStart - 3, kClipStart + 4}, {kClipStart + 7, kClipStart + 12},
                          {kClipStart + 14, kClipStart + 14}, {kClipStart + 20, kClipEnd + 3},
                          {kClipEnd, kClipEnd + 5}, {kClipStart - 9, kClipStart - 1}};
// Right-to-left runs count source positions down from kTileX: a span at x 0 starts at 50 - (0 + 2)
// = 48.
constexpr int kTileX = 50, kGradientRow = 1;

// Remainder in 0..m-1 for a positive m. The % operator takes the sign of v, so -1 % 5 is -1 and
// becomes 4 here.
int positiveMod(int64_t v, int64_t m)
{
    const int64_t r = v % m;
    return int(r < 0 ? r + m : r);
}

// The source value of a pixel at source position (gx, gy): index, or -1 hidden.
int referenceSource(const Case &c, const Bench &b, const DrawToImageState<1> &s, int gx, int gy)
{
    // Wraps a transformed point into the source and returns the mapped index, or -1 where the
    // source mask hides it.
    auto sample = [&](double sx, double sy) {
        const int col = referenceSourceWrap(sx, b.srcW), row = referenceSourceWrap(sy, b.srcH);
        if (c.sourceMask && !(b.sourceMask[size_t(row)] & (1u << col)))
            return -1;
        return int(b.indexMap[b.source[size_t(row * b.srcW + col)]]);
    };
    // A solid colour does not depend on the position; a transparent one counts as hidden
    // everywhere.
    if (c.drawKind == SolidColourKind)
        return c.colTransparent ? -1 : kCol;
    if (c.drawKind == TiledSourceKind) {
        // The origin is read from the painter's own state, so the comparison covers the walk along
        // the row and not how the origin is derived.
        const int col = positiveMod(gx - s.sourceOriginX, b.srcW), row = positiveMod(gy - s.sourceOriginY, b.srcH);
        if (c.sourceMask && !(b.sourceMask[size_t(row)] & (1u << col)))
            return -1;
        return b.indexMap[b.source[size_t(row * b.srcW + col)]];
    }
    // Without antialiasing the pixel takes one sample, at its own position with no offset.
    if (!c.antialias) {
        const QPointF p = s.sourceTransform.map(QPointF(gx, gy));
        return sample(p.x(), p.y());
    }
    int votes[256] = {}, hidden = 0;
    // params() leaves sourceSupersampling at its default, which has to match this 4 x 4 grid with
    // offsets from -0.375 to 0.375.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const QPointF p = s.sourceTransform.map(QPointF(gx + (i + 0.5) / 4 - 0.5, gy + (j + 0.5) / 4 - 0.5));
            const int v = sample(p.x(), p.y());
            if (v < 0)
                ++hidden;
            else
                ++votes[v];
        }
    // Nine hidden samples of 16 hide the pixel; eight do not.
    if (hidden > 8)
        return -1;
    // Votes are counted on mapped indices, and a tie goes to the lowest of them.
    int best = 0;
    for (int i = 1; i < 256; ++i)
        if (votes[i] > votes[best])
            best = i;
    return best;
}

// Paints kSpans with the state on one bench and by the plain rules on the other, then compares
// everything the painter may have touched.
void runCase(const Case &c, uint32_t seed)
{
    Bench fast(c, seed), slow(c, seed);
    auto state = std::make_unique<DrawToImageState<1>>(fast.params(c));
    DrawToImageState<1> &s = *state;
    // The background needs the same guard offset as the target, so that both are addressed by the
    // same column.
    s.backgroundBase = fast.background.data() + kGuard;
    s.setUpLayout();
    s.xStep = c.direction;

    // Seeding here and again before the comparison shows whether the painter used the shared
    // random generator.
    kp_srand(seed);
    s.setRow(0);
    s.gradientBeginRow(kGradientRow);
    std::vector<int> gxs;
    for (const SpanArg &a : kSpans) {
        // gx belongs to the unclipped start of the span. For x 0..7 the first painted pixel is x
        // 3, so the painter has to move its source on by three steps before writing.
        const int gx = c.direction > 0 ? a.x0 + kColumnOffset : kTileX - (a.x0 + kColumnOffset);
        gxs.push_back(gx);
        s.placeMaskCursor(a.x0);
        s.drawSpanIndexed8(a.x0, a.x1, gx);
    }
    // The first number after the spans. It equals the first number after a fresh seed only if the
    // spans drew none.
    const int drawsAfter = kp_rand();

    // The reference, pixel by pixel.
    bool changed = false;
    uint8_t *t = slow.target.data() + kGuard;
    const uint8_t *bg = slow.background.data() + kGuard;
    uint8_t *m = slow.mask.data() + 1;
    // Opaque solid fills follow a different protection rule from the other sources, as the two
    // branches below show.
    const bool opaque = c.drawKind == SolidColourKind && !c.colTransparent;
    for (size_t k = 0; k < std::size(kSpans); ++k) {
        const SpanArg &a = kSpans[k];
        // The same clipping as the painter's: {23, 38} is cut to 23..34, and the two spans outside
        // the clip give empty loops.
        for (int x = std::max(a.x0, kClipStart); x <= std::min(a.x1, kClipEnd - 1); ++x) {
            const int ix = x + kColumnOffset;
            const int v = referenceSource(c, slow, s, gxs[k] + (x - a.x0) * c.direction, kGradientRow);
            const bool clears = c.drawKind == SolidColourKind && c.clearsMask;
            if (opaque) {
                // An opaque fill looks at the index already in the target and leaves a protected
                // pixel as it is.
                if (c.prot && slow.layer.protectedColors[t[ix]])
                    continue;
            } else if (v < 0 || (c.prot && slow.layer.protectedColors[bg[ix]])) {
                // Here protection depends on the background's index, and hidden or protected
                // pixels are restored from the background. Their mask bits stay untouched.
                t[ix] = bg[ix];
                continue;
            }
            t[ix] = uint8_t(v);
            // Clearing wins over setting when both are asked for. With neither, the mask is left
            // alone.
            if (c.hasMask && (clears || c.setDrawn)) {
                if (clears)
                    m[ix / 8] &= uint8_t(~(1u << (ix % 8)));
                else
                    m[ix / 8] |= uint8_t(1u << (ix % 8));
                // The flag goes up on a write to the mask even if the bit already had that value.
                changed = true;
            }
        }
    }
    kp_srand(seed);
    // Whole vectors are compared, guards included.
    EXPECT_EQ(fast.target, slow.target);
    EXPECT_EQ(fast.mask, slow.mask);
    EXPECT_EQ(s.maskChanged, changed);
    EXPECT_EQ(drawsAfter, kp_rand()) << "random draws";
}

} // namespace

TEST(IndexedSpanWriter, EveryModeMatchesThePerPixelReference)
{
    std::vector<Case> cases;
    for (int dir : {1, -1})
        for (bool mask : {false, true})
            for (bool prot : {false, true})
                for (bool setDrawn : {false, true}) {
                    // Transparency and mask clearing are varied for the solid colour alone, source
                    // masks for the tiled and transformed sources. That makes 10 cases for each of
                    // 16 outer combinations.
                    for (bool transparent : {false, true})
                        for (bool clears : {false, true})
                            cases.push_back({SolidColourKind, transparent, clears, setDrawn, mask, prot, false, false, dir});
                    for (bool srcMask : {false, true}) {
                        cases.push_back({TiledSourceKind, false, false, setDrawn, mask, prot, srcMask, false, dir});
                        for (bool aa : {false, true})
                            cases.push_back({TransformedSourceKind, false, false, setDrawn, mask, prot, srcMask, aa, dir});
                    }
                }
    uint32_t seed = 1;
    // 160 cases in three rounds use the seeds 1 to 480, so no two runs share their random
    // contents.
    for (const Case &c : cases)
        for (int round = 0; round < 3; ++round, ++seed) {
            // The trace names the mode values and the seed, enough to repeat a failing run alone.
            SCOPED_TRACE(testing::Message() << "kind " << c.drawKind << " transparent " << c.colTransparent
                                            << " clears " << c.clearsMask << " setDrawn " << c.setDrawn << " mask "
                                            << c.hasMask << " prot " << c.prot << " srcMask " << c.sourceMask
                                            << " aa " << c.antialias << " dir " << c.direction << " seed " << seed);
            runCase(c, seed);
        }
}

namespace {

// A one-row 8-bit state over caller buffers, columns 0.. of the row.
std::unique_ptr<DrawToImageState<1>> rowState(Layer &layer, uint8_t *row, int width, uint8_t *mask = nullptr)
{
    DrawToImageParams p;
    p.layer = &layer;
    p.clipXEnd = width;
    p.clipYEnd = 1;
    p.imageWidth = width;
    p.imageHeight = 1;
    p.imageBase = row;
    p.bytesPerLine = width;
    p.imageEnd = row + width;
    p.maskBase = mask;
    p.maskBytesPerLine = (width + 7) / 8;
    // The end pointer stays null without a mask, so no offset is added to a null pointer.
    p.maskEnd = mask ? mask + p.maskBytesPerLine : nullptr;
    p.colIndex = kCol;
    auto s = std::make_unique<DrawToImageState<1>>(p);
    // The state comes back with its layout derived and row 0 selected. A test that changes a mode
    // flag afterwards has to call setUpLayout() again.
    s->setUpLayout();
    s->setRow(0);
    return s;
}

} // namespace

TEST(IndexedSpanWriter, ProtectedPixelsKeepTheirIndexAtEveryStartAddress)
{
    Layer layer;
    layer.protectedColors[3] = layer.protectedColors[9] = 1;
    for (int offset = 0; offset < 8; ++offset) {
        // The alignment makes offset the address modulo 8, so the run begins at every position
        // within an 8-byte word.
        alignas(16) uint8_t row[32] = {};
        uint8_t *start = row + offset;
        const uint8_t before[7] = {1, 2, 3, 4, 5, 9, 6};
        std::copy(before, before + 7, start);
        auto s = rowState(layer, row, 32);
        ASSERT_EQ(s->protectedMode, 1);
        s->drawSpanIndexed8(offset, offset + 6, 0);
        // The third and sixth pixels hold the protected indices 3 and 9 and keep them; the other
        // five take kCol.
        const uint8_t expected[7] = {kCol, kCol, 3, kCol, kCol, 9, kCol};
        SCOPED_TRACE(offset);
        EXPECT_TRUE(std::equal(expected, expected + 7, start));
        EXPECT_EQ(start[7], 0); // nothing past the run
        for (int i = 0; i < offset; ++i)
            EXPECT_EQ(row[i], 0);
    }
}

TEST(IndexedSpanWriter, SinglePixelWritersAndTheMaskFlag)
{
    Layer layer;
    layer.protectedColors[4] = 1;
    uint8_t row[8] = {0, 4, 0, 0, 0, 0, 0, 0};
    auto plain = rowState(layer, row, 8);
    // These writers work at the current target and mask cursor, which the test places by hand
    // because no span does it.
    plain->target = row;
    plain->writeIndexedPixel(0x125, 1); // low byte only; no mask to clear
    EXPECT_EQ(row[0], 0x25);
    EXPECT_FALSE(plain->maskChanged);

    uint8_t mask[1] = {0xFF};
    auto masked = rowState(layer, row, 8, mask);
    masked->target = row + 1;
    masked->placeMaskCursor(1);
    masked->writeIndexedPixelUnlessProtected(9, 1);
    // A protected target pixel keeps its index, its mask bit and the flag.
    EXPECT_EQ(row[1], 4);
    EXPECT_EQ(mask[0], 0xFF);
    EXPECT_FALSE(masked->maskChanged);
    masked->target = row + 2;
    masked->placeMaskCursor(2);
    masked->writeIndexedPixelUnlessProtected(9, 1);
    EXPECT_EQ(row[2], 9);
    // Column 2 is bit 2, so 0xFF loses 0x04 and becomes 0xFB.
    EXPECT_EQ(mask[0], 0xFB);
    EXPECT_TRUE(masked->maskChanged);
}

TEST(IndexedSpanWriter, OpaqueFillLeavesMaskAndCursorsAlone)
{
    Layer layer;
    uint8_t row[16] = {};
    uint8_t mask[2] = {0x0F, 0xF0};
    auto s = rowState(layer, row, 16, mask);
    // Mode 1: a mask is present, but the colour neither clears nor sets its bits.
    ASSERT_EQ(s->maskMode, 1);
    s->placeMaskCursor(0);
    uint8_t *const byteBefore = s->maskByte;
    // The span 2..12 reaches into both mask bytes, so a stray mask write in either would show.
    s->drawSpanIndexed8(2, 12, 0);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(row[x], x >= 2 && x <= 12 ? kCol : 0) << x;
    EXPECT_EQ(mask[0], 0x0F);
    EXPECT_EQ(mask[1], 0xF0);
    EXPECT_EQ(s->maskByte, byteBefore);
    EXPECT_FALSE(s->maskChanged);
}

TEST(IndexedSpanWriter, RightToLeftMaskCursorCrossesBytes)
{
    Layer layer;
    uint8_t row[16] = {}, mask[2] = {};
    auto s = rowState(layer, row, 16, mask);
    s->setDrawnNontransparentPixelsInMask = true;
    // rowState() derived the layout before the flag was set; this second call is what brings
    // maskMode to 2.
    s->setUpLayout();
    ASSERT_EQ(s->maskMode, 2);
    s->xStep = -1;
    // Columns 8..15 right to left: the cursor ends one pixel left of 8.
    s->placeMaskCursor(8);
    s->drawSpanIndexed8(8, 15, 0);
    EXPECT_EQ(mask[0], 0);
    EXPECT_EQ(mask[1], 0xFF);
    EXPECT_EQ(s->maskByte, mask);
    // Column 7 is the top bit of byte 0, so the cursor has stepped back over the byte boundary.
    EXPECT_EQ(s->maskBit, 0x80);
    EXPECT_EQ(s->target, row + 7);
}

namespace {

// Fills pixels first..last of a 64-pixel row that starts offset bytes into a zeroed buffer, and
// returns the whole buffer so that stray bytes are visible. The 16 spare bytes leave room for
// offsets up to 7 at 4 bytes per pixel.
template <int B>
std::vector<uint8_t> trueColourFill(int offset, int first, int last)
{
    alignas(16) uint8_t buf[64 * 4 + 16] = {};
    DrawToImageParams p;
    p.clipXEnd = 64;
    p.clipYEnd = 1;
    p.imageWidth = 64;
    p.imageHeight = 1;
    p.imageBase = buf + offset;
    p.bytesPerLine = 64 * B;
    p.bytesPerPixel = B;
    p.imageEnd = p.imageBase + p.bytesPerLine;
    // Distinct channel values reveal a wrong byte order or phase; with 3 bytes per pixel the 4
    // must not appear.
    p.col = ColourRecord{1, 2, 3, 4, 255};
    DrawToImageState<B> s(p);
    s.setUpLayout();
    s.setRow(0);
    s.drawSpan(first, last, 0);
    return std::vector<uint8_t>(buf, buf + sizeof buf);
}

} // namespace

TEST(TrueColourSpanWriter, OpaqueFillWritesExactlyTheClippedPixels)
{
    struct Case {
        int first, last;
    };
    const Case cases[] = {{0, 10}, {3, 13}, {5, 5}, {7, 8}, {60, 70}};
    for (int offset = 0; offset < 8; ++offset)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << offset << " " << c.first << ".." << c.last);
            // The clip ends at 64, so {60, 70} paints pixels 60..63.
            const int last = std::min(c.last, 63);
            const std::vector<uint8_t> rgb = trueColourFill<3>(offset, c.first, c.last);
            const std::vector<uint8_t> rgba = trueColourFill<4>(offset, c.first, c.last);
            for (int i = 0; i < int(rgb.size()); ++i) {
                const int x3 = (i - offset) / 3, x4 = (i - offset) / 4;
                // With offset 2 and the pixel 5 alone, bytes 17, 18 and 19 must hold 1, 2 and 3.
                const bool in3 = i >= offset + 3 * c.first && i < offset + 3 * (last + 1);
                const bool in4 = i >= offset + 4 * c.first && i < offset + 4 * (last + 1);
                ASSERT_EQ(rgb[size_t(i)], in3 ? (i - offset) % 3 + 1 : 0) << i << " " << x3;
                ASSERT_EQ(rgba[size_t(i)], in4 ? (i - offset) % 4 + 1 : 0) << i << " " << x4;
            }
        }
}

TEST(IndexedPlainSpans, SmoothBlendPlainSpanAdvancesItsClass)
{
    struct Case {
        int geometryClass;
        int64_t DrawToImageStateBase::*field; // the state that moves, or null
    };
    // Classes 0 and 13 have no state to check, 12 moves columnIndex, and 1 and 2 move gdx.
    const Case cases[] = {{0, nullptr},
                          {13, nullptr},
                          {12, &DrawToImageStateBase::columnIndex},
                          {1, &DrawToImageStateBase::gdx},
                          {2, &DrawToImageStateBase::gdx}};
    for (const Case &c : cases)
        for (int dir : {1, -1}) {
            Layer layer;
            layer.protectedColors[9] = 1;
            uint8_t row[16] = {}, background[16] = {}, mask[2] = {};
            // Pixel 5 has a protected background and must come out as 9. Pixel 6 has an
            // unprotected one and is painted over.
            background[5] = 9;
            background[6] = 4;
            DrawToImageParams p;
            p.layer = &layer;
            p.drawKind = GradientKind;
            p.gradientType = LinearHorizontal;
            p.colourChoiceMode = SmoothBlend;
            p.clipXEnd = 16;
            p.clipYEnd = 1;
            p.imageWidth = 16;
            p.imageHeight = 1;
            p.imageBase = row;
            p.bytesPerLine = 16;
            p.imageEnd = row + 16;
            p.maskBase = mask;
            p.maskBytesPerLine = 2;
            p.maskEnd = mask + 2;
            p.colIndex = kCol;
            p.setDrawnNontransparentPixelsInMask = true;
            DrawToImageState<1> s(p);
            s.setUpLayout();
            ASSERT_EQ(s.maskMode, 2);
            // Assigned after setUpLayout(), so the class under test is the one in force while
            // painting.
            s.geometryClass = c.geometryClass;
            s.backgroundBase = background;
            s.setRow(0);
            // Columns 3..8.
            const int start = dir > 0 ? 3 : 8;
            // Target, background and mask cursor must all start on the same pixel: the left end
            // going right, the right end going left.
            s.target = s.targetAt(start);
            s.background = s.backgroundAt(start);
            s.placeMaskCursor(start);
            const int64_t before = c.field ? s.*(c.field) : 0;
            const int gxBefore = s.gradientX;
            if (dir > 0)
                s.paintPlainSpan(LeftToRight(), s.targetAt(8));
            else
                s.paintPlainSpan(RightToLeft(), s.targetAt(3));
            SCOPED_TRACE(testing::Message() << c.geometryClass << " " << dir);
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(row[x], x == 5 ? 9 : (x >= 3 && x <= 8 ? kCol : 0)) << x;
            // Every written pixel but the protected one sets its bit.
            EXPECT_EQ(mask[0], 0xD8);
            // Columns 3, 4, 6 and 7 make 0xD8 in the first byte, and column 8 is the lowest bit of
            // the second.
            EXPECT_EQ(mask[1], 0x01);
            if (c.field) {
                // Six pixels are six steps in either direction; the protected pixel counts too.
                EXPECT_EQ(s.*(c.field), before + 6);
            }
            EXPECT_EQ(s.gradientX, gxBefore);
            // The target stops one pixel beyond the last one painted, at 9 going right and at 2
            // going left.
            EXPECT_EQ(s.target, dir > 0 ? row + 9 : row + 2);
        }
}

TEST(IndexedSpanWriter, ModeValuesOutsideTheirRangePaintNothing)
{
    Layer layer;
    uint8_t row[8] = {}, mask[1] = {};
    for (int variant = 0; variant < 3; ++variant) {
        // The odd values are assigned after rowState() has run setUpLayout(), so they reach the
        // span writer as given.
        auto s = rowState(layer, row, 8, mask);
        s->colOpaque = 0;
        if (variant == 0)
            s->maskMode = 3;
        else if (variant == 1)
            s->protectedMode = 2;
        else {
            s->drawKind = GradientKind;
            s->geometryClass = 3;
        }
        s->drawSpanIndexed8(0, 7, 0);
        // An unmoved target shows that the span was not walked at all, beyond leaving row and mask
        // at zero.
        EXPECT_EQ(s->target, row) << variant;
        for (uint8_t v : row)
            EXPECT_EQ(v, 0) << variant;
        EXPECT_EQ(mask[0], 0) << variant;
    }
}
