/*
 * Checks what DrawToImageState works out from a DrawToImageParams before anything is painted:
 * levels, thresholds, areas, margins, source origin and pixel layout. Each test fills the
 * parameters, builds states from them and reads their fields; the layout tests must also call
 * setUpLayout before they read the layout. Two things outlive a state and link one draw to the
 * next, the held error rows and the engine's precomputation cache, so in those tests the states
 * have to be built in the order shown.
 */
#include "EngineFakes.h"
#include "StateFixture.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "raster/DiffusedErrors.h"
#include "engine/DrawPrecomputationsCache.h"
#include "engine/KanvoxDraw.h"
#include "raster/DistanceField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

// Fractions are scaled by 32767 and rounded to the nearest level, while the exact value is kept
// beside it: 0.25 gives 8191.75 and level 8192. A NaN start counts as 0 and a NaN end as 1, so a
// pair of them gives the whole range.
TEST(PaintingState, LevelsFromTheForegroundPart)
{
    struct Case {
        double start, end;
        int startLevel, endLevel;
        double exactStart, exactEnd;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {0.0, 1.0, 0, 32767, 0.0, 32767.0},
        {0.25, 1.0, 8192, 32767, 8191.75, 32767.0},
        {1.0, 0.5, 32767, 16384, 32767.0, 16383.5},
        // Clamped before any conversion.
        {nan, nan, 0, 32767, 0.0, 32767.0},
        {-0.5, 2.0, 0, 32767, 0.0, 32767.0},
    };
    for (const Case &c : cases) {
        DrawToImageParams p = gradientParams(LinearHorizontal, RandomDots, 0, 0, 9, 9);
        p.startFraction = c.start;
        p.endFraction = c.end;
        DrawToImageState<1> s(p);
        SCOPED_TRACE(testing::Message() << c.start << " " << c.end);
        EXPECT_EQ(s.startLevel, c.startLevel);
        EXPECT_EQ(s.endLevel, c.endLevel);
        EXPECT_DOUBLE_EQ(s.exactStartLevel, c.exactStart);
        EXPECT_DOUBLE_EQ(s.exactEndLevel, c.exactEnd);
    }
    DrawToImageParams p = gradientParams(LinearHorizontal, RandomDots, 0, 0, 9, 9);
    // 0.8 down to 0.3 runs backwards over 0.5 of the gradient, hence a span factor of 1 / 0.5 = 2,
    // and the half lies inside. Two equal fractions would divide by zero, so the factor stays 1.
    p.startFraction = 0.8;
    p.endFraction = 0.3;
    DrawToImageState<1> s(p);
    EXPECT_TRUE(s.reversed);
    EXPECT_TRUE(s.crossesHalf);
    EXPECT_DOUBLE_EQ(s.spanFactor, 2.0);
    p.endFraction = 0.8;
    DrawToImageState<1> z(p);
    EXPECT_TRUE(z.zeroSpan);
    EXPECT_DOUBLE_EQ(z.spanFactor, 1.0);
    EXPECT_FALSE(z.crossesHalf);
}

TEST(PaintingState, OrderedTableIsBuiltOnce)
{
    const DrawToImageParams p = gradientParams(LinearHorizontal, OrderedPattern, 0, 0, 9, 9);
    DrawToImageState<1> a(p);
    DrawToImageState<3> b(p);
    EXPECT_EQ(a.colourChoiceMode, ThresholdWindowMode);
    ASSERT_EQ(a.thresholds.width, 256);
    ASSERT_EQ(a.thresholds.height, 256);
    EXPECT_EQ(a.thresholds.cells.get(), b.thresholds.cells.get());
    int64_t lo = 1 << 20, hi = -1;
    for (const ThresholdCell &c : *a.thresholds.cells) {
        EXPECT_EQ(c.low, c.high);
        EXPECT_EQ(c.range, 0);
        lo = std::min(lo, c.low);
        hi = std::max(hi, c.high);
    }
    EXPECT_EQ(lo, 0);
    // The highest rank, 65535, scaled and rounded gives 32766, below the top level, so a test for
    // a level above the threshold picks col everywhere at 32767 and nowhere at 0.
    EXPECT_EQ(hi, (65535 * 32767 + 16383) / 65536);
    EXPECT_EQ(hi, 32766);
}

TEST(PaintingState, ErrorDiffusionReshapesTheHeldRows)
{
    DiffusedErrorsHolder holder;
    DrawToImageParams p = gradientParams(LinearHorizontal, Burkes, 20, 5, 59, 14);
    EXPECT_THROW(DrawToImageState<1>{p}, std::logic_error);
    p.diffusedErrorsHolder = &holder;
    {
        DrawToImageState<1> s(p);
        EXPECT_EQ(s.colourChoiceMode, ErrorDiffusionMode);
        EXPECT_EQ(s.leftMargin, 10);
        EXPECT_EQ(s.topMargin, 30);
        EXPECT_EQ(s.rightMargin, 10);
        EXPECT_EQ(s.bottomMargin, 0);
        // The margins widen the row on both sides: 20 - 10 = 10 for its start, and 40 + 10 + 10 =
        // 60 for its width.
        EXPECT_EQ(s.X0, 10);
        EXPECT_EQ(s.widenedWidth, 60);
        EXPECT_EQ(s.errorDivisor, 32);
        EXPECT_EQ(s.roundingBias, 16);
        ASSERT_TRUE(holder);
        EXPECT_EQ(s.diffusedErrors, holder.get());
        EXPECT_EQ(holder->firstX, 10);
        EXPECT_EQ(holder->width, 60);
        EXPECT_EQ(holder->rows.size(), 2u);
        holder->rows[0][15] = 42; // x = 25
    }
    // The next draw through the same holder continues the diffusion.
    p.clipXStart = 25;
    // The kept row is shifted, not cleared: it now starts at 25 - 10 = 15, so the error of x = 25
    // moves from index 15 to index 10.
    DrawToImageState<1> s(p);
    EXPECT_EQ(holder->firstX, 15);
    EXPECT_EQ(holder->rows[0][10], 42);

    // Other patterns leave the margins at 0.
    DrawToImageState<1> plain(gradientParams(LinearHorizontal, RandomDots, 20, 5, 59, 14));
    EXPECT_EQ(plain.X0, 20);
    EXPECT_EQ(plain.widenedWidth, 40);
}

TEST(PaintingState, AreasFromSpansAndClip)
{
    // With a spans set the gradient area is its bounding box divided by n.
    KanvoxSpansImageSet spans = filledSpans(64, 64, 9, 12, 30, 40);
    DrawToImageParams p = gradientParams(LinearHorizontal, RandomDots, 0, 0, 15, 15);
    p.spansSet = &spans;
    p.oversampling = 4;
    p.restrictRows = true;
    p.firstRow = 4;
    p.lastRow = 20;
    p.targetX = 100;
    p.canvasX = 3;
    DrawToImageState<1> s(p);
    EXPECT_TRUE(s.hasShape);
    EXPECT_EQ(s.shapeBox, AxisParallelRect(9, 12, 30, 40));
    // Sample coordinates divided by 4 and rounded down: 9, 12, 30, 40 give 2, 3, 7, 10. The row
    // limit 4..20 then cuts only the top of the band, since the shape already ends at row 10.
    EXPECT_EQ(s.area, AxisParallelRect(2, 3, 7, 10));
    EXPECT_EQ(s.bandArea, AxisParallelRect(2, 4, 7, 10));
    EXPECT_EQ(s.oversamplingShift, 2);
    EXPECT_EQ(s.oversamplingMask, 3);
    EXPECT_EQ(s.columnOffset, 97);
    EXPECT_EQ(s.osClipRect, AxisParallelRect(0, 0, 63, 63));

    // An empty shape makes the clip the area.
    KanvoxSpansImageSet empty(64, 64);
    p.spansSet = &empty;
    DrawToImageState<1> e(p);
    EXPECT_FALSE(e.hasShape);
    EXPECT_EQ(e.area, AxisParallelRect(0, 0, 15, 15));
    // Here the corners are the clip's pixel corners times 4, so the last is 15 * 4 = 60 and not
    // the last sample, 63, as in osClipRect.
    EXPECT_EQ(e.shapeBox, AxisParallelRect(0, 0, 60, 60));

    // A contour gradient without spans paints solid colour.
    DrawToImageState<1> c(gradientParams(ContourGradient, RandomDots, 0, 0, 5, 5));
    EXPECT_EQ(c.drawKind, SolidColourKind);
}

// A solid colour is drawn from the canvas's runs over the clip: nothing is
// placed by the shape's box, so the canvas's rows are not walked for it.
// Every other kind, and a stored error-diffusion mode whose margins are
// set from the box, still finds it.
TEST(PaintingState, OnlyWhatIsPlacedByTheShapeLooksForItsBox)
{
    KanvoxSpansImageSet spans = filledSpans(64, 64, 9, 12, 30, 40);
    struct Case {
        const char *name;
        int32_t kind, mode;
        bool looks;
    };
    const Case cases[] = {
        {"solid", SolidColourKind, RandomDotsMode, false},
        {"solid, stored diffusion", SolidColourKind, ErrorDiffusionMode, true},
        {"gradient", GradientKind, RandomDots, true},
        {"tiled source", TiledSourceKind, RandomDotsMode, true},
        {"transformed source", TransformedSourceKind, RandomDotsMode, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DrawToImageParams p = gradientParams(LinearHorizontal, c.mode, 0, 0, 15, 15);
        p.drawKind = c.kind;
        p.spansSet = &spans;
        p.oversampling = 4;
        DiffusedErrorsHolder holder;
        p.diffusedErrorsHolder = &holder;
        // The count runs on across states, so only its growth over one construction says what that
        // state read. Finding the box takes at least its 29 rows, 12..40.
        const uint64_t before = KanvoxSpansImage::rowsLookedAtCount();
        DrawToImageState<1> s(p);
        const uint64_t looked = KanvoxSpansImage::rowsLookedAtCount() - before;
        EXPECT_EQ(s.hasShape, c.looks);
        if (c.looks) {
            EXPECT_GE(looked, uint64_t(40 - 12 + 1));
            EXPECT_EQ(s.area, AxisParallelRect(2, 3, 7, 10));
        } else {
            EXPECT_EQ(looked, 0u);
            EXPECT_EQ(s.area, AxisParallelRect(0, 0, 15, 15));
        }
    }
}

TEST(PaintingState, ContourFieldAndTheEngineCache)
{
    KanvoxDoc doc;
    RecordingView view;
    KanvoxDraw engine(nullptr, &doc, &view);
    KanvoxSpansImageSet spans = filledSpans(32, 32, 4, 4, 14, 14);
    DrawToImageParams p = gradientParams(ContourGradient, RandomDots, 0, 0, 31, 31);
    p.engine = &engine;
    p.spansSet = &spans;

    p.precomputationsCacheMode = WithoutCache;
    double width;
    {
        DrawToImageState<1> s(p);
        ASSERT_TRUE(s.distanceField);
        EXPECT_EQ(s.ownedDistanceField.get(), s.distanceField);
        EXPECT_EQ(s.geometryClass, 11);
        width = s.contourWidth;
        EXPECT_GT(width, 0);
        EXPECT_EQ(s.gradientLength, width);
        EXPECT_EQ(engine.precomputationsCache, nullptr);
    }
    // Now the cache owns the field and the state only borrows it. The inner block ends the state,
    // so the checks after it show that the cache keeps the field.
    p.precomputationsCacheMode = ComputeAndSaveInCache;
    DistanceField *cached;
    {
        DrawToImageState<1> s(p);
        ASSERT_TRUE(engine.precomputationsCache);
        cached = engine.precomputationsCache->distanceField.get();
        EXPECT_EQ(s.distanceField, cached);
        EXPECT_FALSE(s.ownedDistanceField);
        EXPECT_EQ(engine.precomputationsCache->largestDistance, width);
    }
    ASSERT_TRUE(engine.precomputationsCache);
    EXPECT_EQ(engine.precomputationsCache->distanceField.get(), cached);

    // A wider cached length wins in mode 1, and the cache stays.
    engine.precomputationsCache->largestDistance = 99;
    p.precomputationsCacheMode = OnlyUseGradientLengthFromCacheAndNoCacheUpdate;
    {
        // Only the length comes from the cache: the state computes a field of its own, and the
        // cached 99 replaces the smaller width found there.
        DrawToImageState<1> s(p);
        EXPECT_EQ(s.contourWidth, 99);
        EXPECT_NE(s.distanceField, cached);
    }
    p.precomputationsCacheMode = UseCacheAndClearIt;
    {
        // Ownership passes from the cache to this state, so cached must not be followed once the
        // block ends.
        DrawToImageState<1> s(p);
        EXPECT_EQ(s.distanceField, cached);
        EXPECT_EQ(s.ownedDistanceField.get(), cached);
        EXPECT_EQ(s.contourWidth, 99);
        EXPECT_EQ(engine.precomputationsCache, nullptr);
    }
    // Half pen: the pen gives the width.
    p.precomputationsCacheMode = WithoutCache;
    p.gradientScale = HalfPenScale;
    p.penWidth = 6;
    p.penHeight = 9;
    p.oversampling = 1;
    // Half the larger pen side: 9 / 2 = 4.5, not 6 / 2.
    DrawToImageState<1> h(p);
    EXPECT_EQ(h.contourWidth, 4.5);
}

TEST(PaintingState, SourceOrigin)
{
    struct Case {
        int kind, anchor, offX, offY;
        int originX, originY;
    };
    // Tiled origins are remainders by the source size, brought into range when negative: -3 mod 10
    // is 7 and -5 mod 16 is 11. A y offset counts upwards, so 2 lowers 84 to 82. Vertically,
    // anchor 0 starts from the image's bottom edge, 1 from the area's and 2 from the coordinate
    // origin.
    const Case cases[] = {
        {TiledSourceKind, 0, 0, 0, 0, 4},  // 100 - 16 = 84, mod 16
        {TiledSourceKind, 0, -3, 2, 7, 2}, // -3 mod 10, 82 mod 16
        {TiledSourceKind, 1, 1, 0, 6, 13}, // area (5, 20) .. (24, 60): 61 - 16 = 45
        {TiledSourceKind, 2, 4, 5, 4, 11}, // -5 mod 16
        {TransformedSourceKind, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        DrawToImageParams p;
        p.drawKind = c.kind;
        p.clipXStart = 5;
        p.clipYStart = 20;
        p.clipXEnd = 25;
        p.clipYEnd = 61;
        p.imageHeight = 100;
        p.sourceWidth = 10;
        p.sourceHeight = 16;
        p.sourceBytesPerPixel = 1;
        p.sourceAnchor = c.anchor;
        p.sourceOffsetX = c.offX;
        p.sourceOffsetY = c.offY;
        DrawToImageState<1> s(p);
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.anchor);
        EXPECT_EQ(s.sourceOriginX, c.originX);
        EXPECT_EQ(s.sourceOriginY, c.originY);
        // A transformed source takes no remainder; its transform carries the offset instead: with
        // a height of 16 its top left lies at 100 - 16 = 84 in the image.
        if (c.kind == TransformedSourceKind) {
            EXPECT_EQ(s.sourceTransform.map(QPointF(0, 84)), QPointF(0, 0));
        }
    }
}

TEST(PaintingState, IndexedLayout)
{
    Layer layer;
    DrawToImageParams p;
    p.layer = &layer;
    p.colIndex = 5;
    p.altColIndex = 9;
    {
        DrawToImageState<1> s(p);
        s.setUpLayout();
        EXPECT_EQ(s.protectedMode, 0);
        EXPECT_TRUE(s.layout.twoPixelTranslation.empty());
        EXPECT_EQ(s.layout.fill8, 0x0505050505050505ull);
        EXPECT_EQ(s.layout.bandCount, 1u); // two colours: one band from altCol to col
        EXPECT_EQ(s.colOpaque, 1);
        EXPECT_EQ(s.maskMode, 0); // no mask
    }
    layer.protectedColors[7] = 1;
    uint8_t maskByte = 0;
    p.maskBase = &maskByte;
    DrawToImageState<1> s(p);
    s.setUpLayout();
    EXPECT_EQ(s.protectedMode, 1);
    // A protected index maps to itself in both tables, so writing the translated value leaves such
    // a pixel as it was.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(s.layout.colTranslation[i], i == 7 ? 7 : 5);
        EXPECT_EQ(s.layout.altColTranslation[i], i == 7 ? 7 : 9);
    }
    ASSERT_EQ(s.layout.twoPixelTranslation.size(), 65536u);
    // Each byte of the pair is translated on its own: in 0x0703 the low byte 3 becomes 5 and the
    // high byte 7, protected, stays.
    EXPECT_EQ(s.layout.twoPixelTranslation[0x0703], 0x0705);
    EXPECT_EQ(s.layout.twoPixelTranslation[0x0307], 0x0507);
    EXPECT_EQ(s.maskMode, 1);

    // Mask mode and col opaque by draw kind.
    struct Case {
        int kind;
        bool colT, altT, colClears, overMap, setDrawn;
        int opaque, maskMode;
    } cases[] = {
        {SolidColourKind, true, false, false, false, false, 0, 1},
        {SolidColourKind, false, false, true, false, false, 1, 2},
        {GradientKind, false, true, false, false, false, 0, 1},
        {GradientKind, false, false, false, true, false, 0, 2},
        {GradientKind, false, false, false, false, true, 1, 2},
        {TiledSourceKind, false, false, true, false, false, 0, 1},
        {TransformedSourceKind, false, false, false, false, true, 0, 2},
    };
    // Mask mode 2 comes from a clearing colour or from setDrawnNontransparentPixelsInMask, and a
    // gradient over a colour map gets it with neither. A tiled source ignores colClearsMask and
    // stays at 1. Neither source kind counts as opaque here, though no colour is transparent.
    for (const Case &c : cases) {
        DrawToImageParams q;
        q.maskBase = &maskByte;
        q.drawKind = c.kind;
        q.clipXEnd = q.clipYEnd = 4;
        q.colTransparent = c.colT;
        q.altColTransparent = c.altT;
        q.colClearsMask = c.colClears;
        q.gradientOverColourMap = c.overMap;
        if (c.overMap)
            q.colourMapRun.assign(3, ColourMapRunEntry{});
        q.setDrawnNontransparentPixelsInMask = c.setDrawn;
        DrawToImageState<1> t(q);
        t.setUpLayout();
        EXPECT_EQ(t.colOpaque, c.opaque) << c.kind;
        EXPECT_EQ(t.maskMode, c.maskMode) << c.kind;
    }
}

TEST(PaintingState, TrueColourLayouts)
{
    uint8_t maskByte = 0;
    DrawToImageParams p;
    p.maskBase = &maskByte;
    // The fourth value is the alpha that is written and the fifth the opacity: 0 in the fourth
    // still draws opaque, while 128 in the fifth does not.
    p.col = ColourRecord{1, 2, 3, 0, 255};
    DrawToImageState<4> s(p);
    s.setUpLayout();
    EXPECT_EQ(s.maskMode, 2); // col of alpha 0
    EXPECT_EQ(s.colOpaque, 1);
    EXPECT_EQ(s.layout.colColour, 0x00030201u);
    EXPECT_EQ(s.layout.pattern64, 0x0003020100030201ull);

    p.col = ColourRecord{1, 2, 3, 255, 128};
    DrawToImageState<3> t(p);
    t.setUpLayout();
    EXPECT_EQ(t.maskMode, 1);
    EXPECT_EQ(t.colOpaque, 0);
    // Sixteen bytes hold five 3-byte pixels and the first byte of a sixth, so the pattern cannot
    // simply be repeated end to end; pattern8[1] and pattern8[2] start one and two bytes into the
    // pixel.
    const uint8_t expected16[16] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1};
    EXPECT_EQ(std::vector<uint8_t>(t.layout.pattern16, t.layout.pattern16 + 16),
              std::vector<uint8_t>(expected16, expected16 + 16));
    EXPECT_EQ(t.layout.pattern8[1][0], 2);
    EXPECT_EQ(t.layout.pattern8[2][0], 3);
    EXPECT_EQ(t.layout.pattern8[2][1], 1);

    p.drawKind = GradientKind;
    p.gradientType = ConstantGradient;
    p.col = ColourRecord{1, 2, 3, 255, 255};
    p.altCol = ColourRecord{1, 2, 3, 255, 254};
    DrawToImageState<4> g(p);
    g.setUpLayout();
    EXPECT_EQ(g.colOpaque, 0);
    EXPECT_EQ(g.maskMode, 1);
}
