/*
 * Fills and outlines polygons with SetOfPolygonsOp on small 1-bit images and compares the pixels
 * with sets built from rectangles. Filling is tested without a pen, for the fill rules,
 * overlapping squares, sampling at row tops or centres, and fractional points. Outlines are tested
 * open and closed, with single-point and empty polygons, and at zoom 2. The last test compares a
 * traced diagonal path with pens stamped by hand.
 */
#include "LinesTestUtil.h"

#include "raster/SetOfPolygonsOp.h"

#include <gtest/gtest.h>

namespace {

QPolygon poly(std::initializer_list<QPoint> pts)
{
    QPolygon p;
    for (const QPoint &q : pts)
        p << q;
    return p;
}

// Filled, the square covers x0 to x1 - 1 and y0 to y1 - 1, whereas rect() below includes its last
// row and column. So square(0, 0, 4, 4) matches rect(0, 0, 3, 3). The point order matters only for
// the non-zero rule.
QPolygon square(int x0, int y0, int x1, int y1, bool clockwise = true)
{
    return clockwise ? poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) : poly({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

PixelSet rect(int x0, int y0, int x1, int y1)
{
    PixelSet s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            s.insert({x, y});
    return s;
}

// Fill alone: no pen.
PixelSet fillOnly(std::vector<QPolygon> polys, int rule, bool centres = false)
{
    QImage img = clearMono(32, 32);
    // A pen of size 0 keeps the outline out of the result, so only the fill rule decides the
    // pixels.
    DrawingParameters dp = paramsFor(img, 0, 0, PenShapeCircle);
    dp.fill = true;
    SetOfPolygonsOp<QPolygon> op;
    op.setPolygons(std::move(polys));
    op.setFillRule(rule);
    op.setPixelCentres(centres);
    op.softwareDraw(dp);
    return pixelsOf(img);
}

PixelSet unite(PixelSet a, const PixelSet &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

PixelSet minus(PixelSet a, const PixelSet &b)
{
    for (const auto &p : b)
        a.erase(p);
    return a;
}

} // namespace

TEST(Polygons, SquareFillRules)
{
    const PixelSet sq = rect(0, 0, 3, 3);
    // Rule 0 is even-odd and rule 1 is non-zero. A single square fills alike under both, in either
    // orientation, while the value 2 fills nothing.
    EXPECT_EQ(fillOnly({square(0, 0, 4, 4)}, 0), sq);
    EXPECT_EQ(fillOnly({square(0, 0, 4, 4, false)}, 1), sq);
    EXPECT_TRUE(fillOnly({square(0, 0, 4, 4)}, 2).empty());
    // Partly above and left of the target.
    EXPECT_EQ(fillOnly({square(-3, -3, 2, 2)}, 0), rect(0, 0, 1, 1));

    // Overlap of two squares: a hole under even-odd, solid under non-zero with
    // the same orientation, a hole again with opposite orientations.
    const PixelSet a = rect(0, 0, 5, 5), b = rect(3, 3, 8, 8), both = rect(3, 3, 5, 5);
    EXPECT_EQ(fillOnly({square(0, 0, 6, 6), square(3, 3, 9, 9)}, 0), minus(unite(a, b), both));
    EXPECT_EQ(fillOnly({square(0, 0, 6, 6), square(3, 3, 9, 9)}, 1), unite(a, b));
    // In the overlap the two windings are +1 and -1. They sum to zero, which counts as outside.
    EXPECT_EQ(fillOnly({square(0, 0, 6, 6), square(3, 3, 9, 9, false)}, 1), minus(unite(a, b), both));

    // A triangle sampled at row tops and at row centres.
    const QPolygon tri = poly({{0, 0}, {8, 8}, {0, 8}});
    PixelSet top, mid;
    // The slanted edge is x = y. Sampled at the top of row 3 it is crossed at 3, filling columns 0
    // to 2; sampled at the centre it is crossed at 3.5, which rounds to 4 and adds column 3. Row 0
    // is therefore empty in the first set only.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < y; ++x)
            top.insert({x, y});
        for (int x = 0; x < y + 1; ++x) // x = y + 0.5 rounds up
            mid.insert({x, y});
    }
    EXPECT_EQ(fillOnly({tri}, 0), top);
    EXPECT_EQ(fillOnly({tri}, 0, true), mid);
}

TEST(Polygons, FloatInstanceRoundsMappedPoints)
{
    QImage img = clearMono(32, 32);
    DrawingParameters dp = paramsFor(img, 0, 0, PenShapeCircle);
    dp.fill = true;
    SetOfPolygonsOp<QPolygonF> op;
    QPolygonF p;
    // Rounding gives 0.4 to 0, 0.5 to 1, 4.49 to 4 and 4.6 to 5. The last column and row are then
    // left out as for integer squares. The final point repeats the first.
    p << QPointF(0.4, 0.5) << QPointF(4.49, 0.5) << QPointF(4.49, 4.6) << QPointF(0.4, 4.6) << QPointF(0.4, 0.5);
    op.setPolygons({p});
    op.softwareDraw(dp);
    EXPECT_EQ(pixelsOf(img), rect(0, 1, 3, 4)); // (0,1)-(4,5)
}

TEST(Polygons, OutlinesAndPens)
{
    auto draw = [](std::vector<QPolygon> polys, bool closed, bool fill, double pen, bool thick, int zoom = 1) {
        QImage img = clearMono(32, 32);
        DrawingParameters dp = paramsFor(img, pen, pen, PenShapeSquare);
        dp.fill = fill;
        dp.thickLines = thick;
        dp.zoom = zoom;
        SetOfPolygonsOp<QPolygon> op;
        op.setPolygons(std::move(polys));
        op.setClosed(closed);
        op.softwareDraw(dp);
        return pixelsOf(img);
    };
    const QPolygon sq = square(2, 2, 6, 6);
    EXPECT_EQ(draw({sq}, true, true, 0, false), rect(2, 2, 5, 5));
    // Thick lines give the filled square its one-pixel outline.
    EXPECT_EQ(draw({sq}, true, true, 0, true), rect(2, 2, 6, 6));
    // The outline includes the right and bottom edges that the fill leaves out: 25 pixels less the
    // inner 9. When the closing edge is missing, only rows 3 to 5 of column 2 go, because the
    // corners belong to the neighbouring edges.
    PixelSet ring = minus(rect(2, 2, 6, 6), rect(3, 3, 5, 5));
    EXPECT_EQ(draw({sq}, true, false, 1, false), ring);
    // Open: the closing edge is missing.
    EXPECT_EQ(draw({sq}, false, false, 1, false), minus(ring, rect(2, 3, 2, 5)));

    // A single point has no edge, so an open polygon draws nothing, while a closed one stamps the
    // pen once. An empty polygon draws nothing even when closed.
    EXPECT_TRUE(draw({poly({{5, 5}})}, false, false, 3, false).empty());
    EXPECT_EQ(draw({poly({{5, 5}})}, true, false, 3, false), rect(4, 4, 6, 6));
    EXPECT_TRUE(draw({QPolygon()}, true, false, 3, false).empty());

    // A traced path one pixel apart, and the same at zoom 2 where every piece
    // is a line of whole 2x2 pixels.
    const QPolygon path = poly({{1, 1}, {2, 1}, {3, 2}, {4, 2}});
    EXPECT_EQ(draw({path}, false, false, 1, false), (PixelSet{{1, 1}, {2, 1}, {3, 2}, {4, 2}}));
    const PixelSet z = draw({path}, false, false, 1, false, 2);
    // The points map to (2,2), (4,2), (6,4) and (8,4), each the top left of a 2x2 block. So (5,3)
    // ends the second block and (9,5) the last, while (1,2) and (10,4) lie just outside the path.
    EXPECT_TRUE(z.count({2, 2}) && z.count({5, 3}) && z.count({9, 5}) && z.count({6, 4}));
    EXPECT_FALSE(z.count({1, 2}) || z.count({10, 4}));
}

TEST(Polygons, DiagonalGapsOfTracedPaths)
{
    QImage img = clearMono(32, 32);
    DrawingParameters dp = paramsFor(img, 3, 3, PenShapeBackSlantedLine);
    dp.thickLines = true;
    SetOfPolygonsOp<QPolygon> op;
    // Both pieces are single diagonal steps, so this checks gap filling between traced points one
    // pixel apart.
    op.setPolygons({poly({{10, 20}, {11, 19}, {12, 18}})});
    op.softwareDraw(dp);

    QImage ref = clearMono(32, 32);
    DrawingParameters dr = paramsFor(ref, 3, 3, PenShapeBackSlantedLine);
    dr.thickLines = true;
    PenSet pens(dr);
    for (int i = 0; i <= 2; ++i)
        pens.filledPen.stampAt(dr, 10 + i, 20 - i);
    // The gap pen goes to the smaller x and smaller y of each step: (10,20) to (11,19) gives
    // (10,19), and the next step gives (11,18).
    pens.zMovePen.stampAt(dr, 10, 19);
    pens.zMovePen.stampAt(dr, 11, 18);
    EXPECT_EQ(pixelsOf(img), pixelsOf(ref));
}

