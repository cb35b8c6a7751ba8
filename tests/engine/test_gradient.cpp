/*
 * Checks how a raster state turns a pixel position into a gradient level from 0 to 32767. The
 * geometry tests build a state from a clip rectangle and control points, look at the derived
 * origin, direction and tables, then probe pixels at, between and beyond the gradient's ends. Many
 * probes come in pairs because a position within the gradient gives a truncated blend, while one
 * beyond an end gives that end's rounded level. The cursor tests move a state sideways and compare
 * a long jump with single steps and a direct seek. In all of them the row is begun before the
 * column is sought.
 */
#include "StateFixture.h"

#include "raster/DiffusedErrors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The level depends on both coordinates, so the row is begun and the column sought before the
// read. The cursor stays at (x, y) afterwards.
int64_t levelAt(DrawToImageStateBase &s, int x, int y)
{
    s.gradientBeginRow(y);
    s.gradientSeekX(x);
    return s.levelAtCursor();
}

// Fractions whose truncated and rounded levels differ at both ends.
DrawToImageParams withFractions(DrawToImageParams p)
{
    p.startFraction = 0.25; // 8191.75: interpolate(0) 8191, start level 8192
    p.endFraction = 0.8;    // 26213.6: interpolate(1) 26213, end level 26214
    return p;
}

} // namespace

TEST(GradientGeometry, LinearAnyDirection)
{
    // Without control points the gradient starts at the lower right corner of the clip and ends at
    // the upper left, so the direction is (0 - 100, 0 - 50).
    DrawToImageState<1> s(withFractions(gradientParams(LinearAnyDirection, RandomDots, 0, 0, 100, 50)));
    EXPECT_EQ(s.geometryClass, 1);
    EXPECT_EQ(s.x0, 100);
    EXPECT_EQ(s.y0, 50);
    EXPECT_EQ(s.ux, -100);
    EXPECT_EQ(s.uy, -50);
    // The factor is the square root of 1 plus the squared ratio of the shorter to the longer
    // component: 50 / 100 gives 1 + 0.25.
    EXPECT_DOUBLE_EQ(s.directionFactor, std::sqrt(1.25));
    EXPECT_DOUBLE_EQ(s.gradientLength, std::sqrt(12500.0));
    // Position 0 lies on the start and still blends, 8191.75 truncated to 8191. Pixel (101, 51)
    // has position -150 / 12500, below 0, and so takes the rounded 8192. At the far end (0, 0) is
    // exactly 1 and (-1, -1) is 12650 / 12500.
    EXPECT_EQ(levelAt(s, 100, 50), 8191);
    EXPECT_EQ(levelAt(s, 0, 0), 26213);
    EXPECT_EQ(levelAt(s, -1, -1), 26214);
    EXPECT_EQ(levelAt(s, 101, 51), 8192);
    EXPECT_EQ(levelAt(s, 50, 25), int64_t(0.5 * 8191.75 + 0.5 * 26213.6));

    // Equal control points: no direction, the end level everywhere.
    for (int type : {LinearAnyDirection, BilinearAnyDirection}) {
        DrawToImageParams p = withFractions(gradientParams(type, RandomDots, 0, 0, 20, 20));
        // Coinciding points give a direction of length 0, for which a projection would divide by
        // zero.
        p.controlPoints = {{0, QPoint(5, 5)}, {1, QPoint(5, 5)}};
        DrawToImageState<1> e(p);
        EXPECT_EQ(levelAt(e, 5, 5), 26214);
        EXPECT_EQ(levelAt(e, 0, 17), 26214);
    }
}

TEST(GradientGeometry, BilinearAnyDirection)
{
    DrawToImageParams p = withFractions(gradientParams(BilinearAnyDirection, RandomDots, 0, 0, 20, 20));
    p.controlPoints = {{0, QPoint(0, 0)}, {1, QPoint(10, 0)}};
    DrawToImageState<1> s(p);
    EXPECT_EQ(s.geometryClass, 2);
    // Both points are ends and the start lies midway at x = 5, so the length is half their
    // distance. The position is |x - 5| / 5: 0 at x = 5, 1 at x = 0 and x = 10, and 1.2 at x = -1.
    EXPECT_DOUBLE_EQ(s.gradientLength, 5.0);
    EXPECT_EQ(levelAt(s, 5, 0), 8191);   // the midpoint: start level
    EXPECT_EQ(levelAt(s, 5, 9), 8191);   // same distance along the direction
    EXPECT_EQ(levelAt(s, 0, 0), 26213);  // both points: end
    EXPECT_EQ(levelAt(s, 10, 0), 26213);
    EXPECT_EQ(levelAt(s, -1, 0), 26214); // beyond
    EXPECT_EQ(levelAt(s, 11, 0), 26214);

    // Point 1 alone sets the direction from the default origin.
    p.controlPoints = {{1, QPoint(0, 20)}};
    // The missing point 0 falls back to the lower right corner (20, 20), and the direction to (0,
    // 20) is therefore (-20, 0).
    DrawToImageState<1> t(p);
    EXPECT_EQ(t.x0, 20);
    EXPECT_EQ(t.ux, -20);
    EXPECT_EQ(t.uy, 0);
}

TEST(GradientGeometry, EllipticAndCircular)
{
    DrawToImageParams p = gradientParams(Elliptic, RandomDots, 0, 0, 40, 40);
    p.controlPoints = {{0, QPoint(10, 10)}, {1, QPoint(30, 20)}};
    DrawToImageState<1> e(p);
    EXPECT_EQ(e.geometryClass, 14);
    EXPECT_EQ(e.cx, 20);
    EXPECT_EQ(e.cy, 15);
    // The half extents are 10 and 5, and each semi-axis is that times the square root of 2. The
    // ellipse then passes through the corners of the box: at (10, 10) the sum is 0.5 + 0.5 = 1,
    // the end of the gradient.
    EXPECT_DOUBLE_EQ(e.a, 20 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(e.b, 10 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(e.directionFactor, 1.189207115002721);
    EXPECT_EQ(levelAt(e, 10, 10), 32767);
    EXPECT_EQ(levelAt(e, 20, 15), 0);

    // Zero semi-axes: the truncated exact start level everywhere.
    DrawToImageParams z = withFractions(gradientParams(EllipticFromLowerLeft, RandomDots, 0, 0, 9, 9));
    z.controlPoints = {{0, QPoint(4, 4)}, {1, QPoint(4, 4)}};
    DrawToImageState<1> ez(z);
    EXPECT_EQ(levelAt(ez, 0, 9), 8191);

    DrawToImageParams c = withFractions(gradientParams(CircularFromLowerLeft, RandomDots, 0, 0, 9, 9));
    c.controlPoints = {{0, QPoint(0, 0)}, {1, QPoint(3, 4)}};
    DrawToImageState<1> s(c);
    EXPECT_EQ(s.geometryClass, 15);
    EXPECT_DOUBLE_EQ(s.r, 5.0);
    // The radius is the 3-4-5 distance between the points. Squared distances are kept in doubled
    // coordinates, hence (2 * 5)^2. At x = 5 the doubled distance squared equals 100 and still
    // blends to 26213; at x = 6 it is 144 and the rounded end level applies.
    EXPECT_EQ(s.R2, 100);
    EXPECT_DOUBLE_EQ(s.gradientLength, 5.0);
    EXPECT_EQ(levelAt(s, 5, 0), 26213); // on the radius
    EXPECT_EQ(levelAt(s, 6, 0), 26214);
    EXPECT_EQ(levelAt(s, 0, 0), 8191);

    // Radius 0: the constant end level.
    c.controlPoints = {{0, QPoint(3, 3)}, {1, QPoint(3, 3)}};
    // A radius of 0 turns the whole state into a constant gradient, changing both its type and its
    // class, so no division by the radius is left to do. A circle over a one-pixel clip ends up
    // the same way.
    DrawToImageState<1> r0(c);
    EXPECT_EQ(r0.geometryClass, 0);
    EXPECT_EQ(r0.gradientType, ConstantGradient);
    EXPECT_EQ(levelAt(r0, 3, 3), 26214);
    DrawToImageState<1> one(withFractions(gradientParams(Circular, RandomDots, 4, 4, 4, 4)));
    EXPECT_EQ(one.geometryClass, 0);
    EXPECT_EQ(levelAt(one, 4, 4), 26214);
}

TEST(GradientGeometry, HorizontalTables)
{
    // Linear over x 0 .. 4, with error-diffusion margins of 10.
    DiffusedErrorsHolder holder;
    DrawToImageParams p = gradientParams(LinearHorizontal, FloydSteinberg, 0, 0, 4, 0);
    p.diffusedErrorsHolder = &holder;
    DrawToImageState<1> s(p);
    // Five columns plus 10 on either side make 25 entries, so column k sits at index 10 + k.
    // Boundaries lie between columns and beyond both outer ones, which takes one entry more.
    ASSERT_EQ(s.columnTable.size(), 25u);
    ASSERT_EQ(s.columnBoundaryTable.size(), 26u);
    const int64_t e = 32767;
    for (int k = 0; k <= 4; ++k) {
        EXPECT_EQ(s.columnTable[size_t(10 + k)].level, e * (4 - k) / 4);
        EXPECT_DOUBLE_EQ(s.columnTable[size_t(10 + k)].position, (4 - k) / 4.0);
    }
    EXPECT_EQ(s.columnTable[9].level, e);
    EXPECT_EQ(s.columnTable[9].position, 1.0);
    EXPECT_EQ(s.columnTable[15].level, 0);
    EXPECT_EQ(s.columnTable[15].position, 0.0);
    // Boundary i is the left edge of column entry i. Index 11 lies between columns 0 and 1, at 3.5
    // / 4 = 7/8, and index 14 at 0.5 / 4 = 1/8. The outer edges at 10 and 15 would be at 9/8 and
    // -1/8 and are held to the end levels.
    EXPECT_EQ(s.columnBoundaryTable[10].level, e);
    EXPECT_EQ(s.columnBoundaryTable[11].level, e * 7 / 8);
    EXPECT_EQ(s.columnBoundaryTable[14].level, e * 1 / 8);
    EXPECT_EQ(s.columnBoundaryTable[15].level, 0);
    EXPECT_EQ(s.columnTable[3].directionX, 1.0);
    EXPECT_EQ(levelAt(s, 1, 0), e * 3 / 4);

    // Bilinear over x 0 .. 9: T = 4, the far half mirrored; margins (end, 0).
    DrawToImageState<1> b(gradientParams(BilinearHorizontal, RandomDots, 0, 0, 9, 0));
    // Columns 0 to 4 fall from the end level to the start level in quarters and 5 to 9 climb back.
    // Columns 4 and 5 both hold 0, as an even number of columns has no single middle one.
    const int64_t expected[10] = {e, e * 3 / 4, e * 2 / 4, e / 4, 0, 0, e / 4, e * 2 / 4, e * 3 / 4, e};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(b.columnTable[size_t(k)].level, expected[k]) << k;
    EXPECT_EQ(b.columnBoundaryTable[0].position, 0.0);
    EXPECT_EQ(b.columnBoundaryTable[10].position, 0.0);
    EXPECT_EQ(b.columnBoundaryTable[1].level, e * 7 / 8);
    EXPECT_DOUBLE_EQ(b.gradientLength, 4.5);

    // One column: the end level with position 1.
    DrawToImageState<1> one(gradientParams(LinearHorizontal, RandomDots, 3, 0, 3, 5));
    for (const auto *t : {&one.columnTable, &one.columnBoundaryTable})
        for (const GradientLevelRecord &r : *t) {
            EXPECT_EQ(r.level, e);
            EXPECT_EQ(r.position, 1.0);
        }
}

TEST(GradientGeometry, VerticalTablesAndRowsOutside)
{
    const int64_t e = 32767;
    DrawToImageState<1> s(gradientParams(LinearVertical, RandomDots, 0, 10, 0, 14));
    EXPECT_EQ(levelAt(s, 0, 10), e);
    EXPECT_EQ(levelAt(s, 0, 14), 0);
    s.gradientBeginRow(11);
    // Rows count down from 14, so row 11 is at (14 - 11) / 4 = 3/4. Its upper and lower edges are
    // half a row away, an eighth more and an eighth less.
    EXPECT_EQ(s.rowAbove.level, e * 7 / 8);
    EXPECT_EQ(s.rowCentre.level, e * 3 / 4);
    EXPECT_EQ(s.rowBelow.level, e * 5 / 8);
    EXPECT_EQ(s.rowCentre.directionY, 1.0);
    s.gradientBeginRow(8); // two rows above: V = 4, (4 + 2) / 4
    EXPECT_EQ(s.rowCentre.level, e);
    // Outside the clip the level is held at an end but the position runs on past 0 or 1, unlike
    // the margin entries of the column table, where the position is held too.
    EXPECT_DOUBLE_EQ(s.rowAbove.position, 1.5);
    s.gradientBeginRow(16); // (4 - 6) / 4
    EXPECT_EQ(s.rowBelow.level, 0);
    EXPECT_DOUBLE_EQ(s.rowCentre.position, -0.5);

    // A repeated row does nothing; another row and back recomputes it.
    s.gradientBeginRow(11);
    // No real level is -1, so finding it again proves that the second call for row 11 left the
    // record alone.
    s.rowCentre.level = -1;
    s.gradientBeginRow(11);
    EXPECT_EQ(s.rowCentre.level, -1);
    s.gradientBeginRow(12);
    s.gradientBeginRow(11);
    EXPECT_EQ(s.rowCentre.level, e * 3 / 4);

    // Three rows of a bilinear gradient: end level, position 1 throughout,
    // also outside (no division by a zero T).
    DrawToImageState<1> b(gradientParams(BilinearVertical, RandomDots, 0, 0, 4, 2));
    for (const auto *t : {&b.rowTable, &b.rowBoundaryTable})
        for (const GradientLevelRecord &r : *t) {
            EXPECT_EQ(r.level, e);
            EXPECT_EQ(r.position, 1.0);
        }
    for (int y : {-3, 5}) {
        b.gradientBeginRow(y);
        EXPECT_EQ(b.rowCentre.level, e);
        EXPECT_EQ(b.rowCentre.position, 1.0);
    }
}

TEST(GradientCursor, AdvanceEqualsSingleSteps)
{
    KanvoxSpansImageSet spans = filledSpans(64, 64, 2, 2, 60, 40);
    const int patterns[] = {RandomDots,     IsoLines, SmoothBlend, WeavePattern,      OrderedPattern,
                            FloydSteinberg, Atkinson, Burkes,      JarvisJudiceNinke, Stucki};
    for (int type = 0; type <= 11; ++type)
        for (int pattern : patterns)
            for (int n : {1, 7, 600}) {
                // The seek to -5 starts left of the clip 0 to 63. One step stays outside, 7 steps
                // end at x = 2, and 600 steps cross the whole clip and end far beyond its right
                // edge.
                DrawToImageParams p = withFractions(gradientParams(type, pattern, 0, 0, 63, 63));
                p.spansSet = &spans;
                if (type == LinearAnyDirection || type == Circular)
                    p.controlPoints = {{0, QPoint(7, 9)}, {1, QPoint(50, 31)}};
                // Each of the two compared states gets its own holder, so that they share no error
                // rows.
                DiffusedErrorsHolder h1, h2;
                p.diffusedErrorsHolder = &h1;
                DrawToImageState<1> a(p);
                p.diffusedErrorsHolder = &h2;
                DrawToImageState<1> b(p);
                for (DrawToImageStateBase *s : {static_cast<DrawToImageStateBase *>(&a), static_cast<DrawToImageStateBase *>(&b)}) {
                    s->gradientBeginRow(13);
                    s->gradientSeekX(-5);
                }
                a.advanceGradientByPixels(n);
                for (int i = 0; i < n; ++i)
                    b.stepOnePixel();
                SCOPED_TRACE(testing::Message() << "type " << type << " pattern " << pattern << " n " << n);
                EXPECT_EQ(a.gradientX, b.gradientX);
                EXPECT_EQ(a.gdx, b.gdx);
                EXPECT_EQ(a.doubledDx, b.doubledDx);
                EXPECT_EQ(a.eightfoldDx, b.eightfoldDx);
                EXPECT_EQ(a.D2, b.D2);
                EXPECT_EQ(a.columnIndex, b.columnIndex);
                EXPECT_EQ(a.boundaryIndex, b.boundaryIndex);
                EXPECT_EQ(a.cell, b.cell);
                EXPECT_EQ(a.levelAtCursor(), b.levelAtCursor());
                // And the same as seeking there directly.
                DrawToImageState<1> c(p);
                c.gradientBeginRow(13);
                c.gradientSeekX(-5 + n);
                // Circular iso-lines are exempt from the comparison with a direct seek; for them
                // only the jump and the single steps must agree.
                if (a.geometryClass != 15 || a.colourChoiceMode != IsoLinesMode) {
                    EXPECT_EQ(a.levelAtCursor(), c.levelAtCursor());
                }
                if (a.colourChoiceMode == ThresholdWindowMode) {
                    EXPECT_EQ(a.cell, c.cell);
                }
            }
}

TEST(GradientCursor, SourceAndMaskCursors)
{
    // A 10-pixel tiled source with a mask of two bytes per row.
    uint8_t pixels[2 * 10];
    uint8_t mask[2 * 2] = {};
    DrawToImageParams p;
    p.drawKind = TiledSourceKind;
    p.clipXEnd = p.clipYEnd = 20;
    p.sourceWidth = 10;
    p.sourceHeight = 2;
    p.sourceBytesPerPixel = 1;
    p.sourceBytesPerLine = 10;
    p.sourcePixels = pixels;
    p.sourceMask = mask;
    p.sourceMaskBytesPerLine = 2;
    p.sourceAnchor = 2;
    DrawToImageState<1> s(p);
    s.gradientBeginRow(3);
    // Row 3 of a source two rows high is its row 1, which begins 10 bytes in. Only addresses are
    // compared, so the pixel bytes need no values.
    EXPECT_EQ(s.sourceRow, pixels + 10);
    s.gradientSeekX(7);
    EXPECT_EQ(s.sourcePixel, pixels + 17);
    // Mask bits run from the lowest up: column 7 is 0x80 of the row's first byte and column 8 is
    // bit 1 of the next.
    EXPECT_EQ(s.sourceMaskBit, 0x80);
    s.stepOnePixel();
    EXPECT_EQ(s.sourceMaskByte, mask + 3);
    EXPECT_EQ(s.sourceMaskBit, 1);
    s.advanceGradientByPixels(2); // past column 9: back to column 0
    EXPECT_EQ(s.sourcePixel, pixels + 10);
    EXPECT_EQ(s.sourceMaskByte, mask + 2);
    EXPECT_EQ(s.sourceMaskBit, 1);
    s.advanceGradientByPixels(-4); // nothing for n <= 0
    EXPECT_EQ(s.sourcePixel, pixels + 10);

    // The drawn-pixel mask cursor across a byte edge, both ways.
    uint8_t drawn[2] = {0, 0};
    DrawToImageParams m;
    m.maskBase = drawn;
    DrawToImageState<1> t(m);
    // The cursor is placed by hand on the last bit of byte 0, so one step forward must move to
    // byte 1 and start again at bit 1.
    t.maskByte = drawn;
    t.maskBit = 0x80;
    t.setMaskBit();
    EXPECT_TRUE(t.maskChanged);
    t.maskCursorStepForward();
    EXPECT_EQ(t.maskByte, drawn + 1);
    EXPECT_EQ(t.maskBit, 1);
    t.setMaskBit();
    t.maskCursorStepBack();
    EXPECT_EQ(t.maskByte, drawn);
    EXPECT_EQ(t.maskBit, 0x80);
    t.clearMaskBit();
    EXPECT_EQ(drawn[0], 0);
    // The bit set in the second byte survives, so clearing touches only the bit under the cursor.
    EXPECT_EQ(drawn[1], 1);
    // Without a mask the cursor stays.
    const DrawToImageParams none;
    DrawToImageState<1> u(none);
    u.maskCursorStepForward();
    EXPECT_EQ(u.maskByte, nullptr);
}
