// Pens kept between draws, pens swept along rows and columns in one pass,
// and pen masks read into slabs.
#include "raster/DrawOp.h"
#include "raster/DrawingParameters.h"
#include "raster/KanvoxSpansImage.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/Pen.h"
#include "raster/PenFactories.h"
#include "raster/PenShape.h"
#include "raster/RealEllipArcOp.h"
#include "raster/ScanlineRuns.h"
#include "raster/SetOfPolygonsOp.h"

#include <gtest/gtest.h>

#include <QPointF>
#include <QPolygon>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The target of one draw: a spans image set of w x h pixels, no 1-bit image.
struct SpansTarget {
    KanvoxSpansImageSet set;
    DrawingParameters dp;

    SpansTarget(int w, int h, double pen, int shape, int zoom) : set(w, h)
    {
        dp.spansImageSet = &set;
        dp.currentSpansImage = set.imageFor(TileTransform());
        dp.width = w;
        dp.height = h;
        dp.penWidth = dp.penHeight = int(pen);
        dp.scaledPenWidth = dp.scaledPenHeight = pen;
        dp.penShape = PenShape(shape);
        dp.zoom = zoom;
    }
    KanvoxSpansImage &image() { return *dp.currentSpansImage; }
};

std::vector<std::vector<HorizontalSlab>> rowsOf(const KanvoxSpansImage &img)
{
    std::vector<std::vector<HorizontalSlab>> rows;
    for (int y = 0; y < img.height(); ++y)
        rows.push_back(img.row(y).slabs());
    return rows;
}

// A row or a column of stamps swept in one pass gives the rows, slab for
// slab, of the same stamps made one by one: every pen shape, filled and
// hollow, at zooms 1 and 3, runs of every length, wholly inside, across the
// edges and wholly outside the target.
TEST(PenRuns, RowsAndColumnsGiveTheStampsOfEveryPoint)
{
    std::mt19937 rng(11);
    const int w = 140, h = 100;
    for (int shape = PenShapeCircle; shape <= PenShapeVerticalLine; ++shape) {
        for (double size : {1.0, 2.0, 5.0, 12.0, 37.0}) {
            for (int zoom : {1, 3}) {
                SpansTarget fast(w, h, size, shape, zoom), slow(w, h, size, shape, zoom);
                const PenSet pens(fast.dp);
                for (const Pen *pen : {&pens.filledPen, &pens.hollowPen}) {
                    for (int trial = 0; trial < 12; ++trial) {
                        const int a = int(rng() % 260) - 60, b = int(rng() % 220) - 60;
                        const int length = trial == 0 ? 1 : int(rng() % 170);
                        if (trial % 2 == 0) {
                            pen->stampRow(fast.dp, a, a + length - 1, b);
                            for (int x = a; x < a + length; ++x)
                                pen->stampAt(slow.dp, x, b);
                        } else {
                            pen->stampColumn(fast.dp, a, b, b + length - 1);
                            for (int y = b; y < b + length; ++y)
                                pen->stampAt(slow.dp, a, y);
                        }
                        ASSERT_EQ(rowsOf(fast.image()), rowsOf(slow.image()))
                            << "shape " << shape << " size " << size << " zoom " << zoom << " trial " << trial;
                    }
                }
                for (int y = 0; y < h; ++y)
                    ASSERT_TRUE(fast.image().row(y).isValid(y));
            }
        }
    }
}

// A walk of points, each a step to a neighbour (or the same point) that
// keeps its way for a while, with now and then a jump.
std::vector<QPoint> randomWalk(std::mt19937 &rng, int length)
{
    std::vector<QPoint> walk;
    QPoint p(int(rng() % 260) - 60, int(rng() % 220) - 60);
    int dx = int(rng() % 3) - 1, dy = int(rng() % 3) - 1;
    for (int i = 0; i < length; ++i) {
        walk.push_back(p);
        const unsigned r = rng() % 100;
        if (r < 2)
            p = QPoint(int(rng() % 260) - 60, int(rng() % 220) - 60);
        else if (r < 25)
            dx = int(rng() % 3) - 1;
        else if (r < 45)
            dy = int(rng() % 3) - 1;
        p += QPoint(dx, dy);
    }
    return walk;
}

// Walked through a stamper, the points of a curve give the rows, slab for
// slab, of the pen stamped at every point: every pen shape, filled and
// hollow, mirrored, at zooms 1 and 3 and at the oversampling of true-colour
// layers (small pens there), along random walks that turn, stand, jump and
// leave the target, along straight rows, columns and diagonals, along
// steep and shallow lines both ways, and along the quarters of an ellipse
// larger than the pen. Pieces the slanted pens sweep are among them.
TEST(PenRuns, CurvesGiveTheStampsOfEveryPoint)
{
    std::mt19937 rng(23);
    const int w = 140, h = 100;
    std::vector<std::vector<QPoint>> walks;
    for (int i = 0; i < 10; ++i)
        walks.push_back(randomWalk(rng, 40 + int(rng() % 200)));
    for (QPoint step : {QPoint(1, 0), QPoint(0, -1), QPoint(1, 1), QPoint(-1, 1), QPoint(1, -1)}) {
        std::vector<QPoint> line;
        for (int i = 0; i < 90; ++i)
            line.push_back(QPoint(30, 50) + (i - 20) * step);
        walks.push_back(line);
    }
    // Bresenham walks of 2:1 and 1:3 slopes, down-right and down-left.
    for (QPoint end : {QPoint(100, 50), QPoint(-100, 50), QPoint(30, 90), QPoint(-30, 90)}) {
        std::vector<QPoint> line;
        const int steps = std::max(std::abs(end.x()), std::abs(end.y()));
        for (int i = 0; i <= steps; ++i)
            line.push_back(QPoint(70, 5) + QPoint(int(std::lround(double(end.x()) * i / steps)),
                                                  int(std::lround(double(end.y()) * i / steps))));
        walks.push_back(line);
    }
    // Four quarters, each walked from both of its ends, as the ellipse walks them.
    for (int q = 0; q < 4; ++q) {
        std::vector<QPoint> quarter;
        for (int i = 0; i <= 200; ++i) {
            const double t = 1.5707963267948966 * (q + i / 200.0);
            quarter.push_back(QPoint(70 + int(std::lround(85 * std::cos(t))), 45 + int(std::lround(60 * std::sin(t)))));
        }
        if (q % 2)
            std::reverse(quarter.begin(), quarter.end());
        walks.push_back(quarter);
    }
    struct Scale {
        int zoom;
        std::vector<double> sizes;
    };
    const Scale scales[] = {
        {1, {1.0, 2.0, 5.0, 12.0, 37.0}}, {3, {1.0, 2.0, 5.0, 12.0, 37.0}}, {16, {1.0, 2.5, 4.0, 11.0}}};
    int slantedSweeps = 0, slantedSomeWays = 0;
    for (int shape = PenShapeCircle; shape <= PenShapeVerticalLine; ++shape) {
        for (const Scale &scale : scales) {
            for (double size : scale.sizes) {
                const int zoom = scale.zoom;
                for (bool mirror : {false, true}) {
                    SpansTarget fast(w, h, size, shape, zoom), slow(w, h, size, shape, zoom);
                    if (mirror)
                        fast.dp.tileTransform = slow.dp.tileTransform = TileTransform(QPoint(w, h), true, true);
                    const PenSet pens(fast.dp);
                    for (const Pen *pen : {&pens.filledPen, &pens.hollowPen}) {
                        if (shape == PenShapeSlantedLine || shape == PenShapeBackSlantedLine) {
                            slantedSweeps += pen->sweepsCurves();
                            slantedSomeWays += pen->sweepsCurves() && !pen->sweepsEveryWay();
                        }
                        for (size_t i = 0; i < walks.size(); ++i) {
                            {
                                PenRunStamper stamps(*pen, fast.dp);
                                for (QPoint p : walks[i])
                                    stamps.add(p.x(), p.y());
                            }
                            for (QPoint p : walks[i])
                                pen->stampAt(slow.dp, p.x(), p.y());
                            ASSERT_EQ(rowsOf(fast.image()), rowsOf(slow.image()))
                                << "shape " << shape << " size " << size << " zoom " << zoom << " mirror " << mirror
                                << " walk " << i;
                            fast.image().clear();
                            slow.image().clear();
                        }
                    }
                }
            }
        }
    }
    // The slanted pens take the sweep, some of them not for every way.
    EXPECT_GT(slantedSweeps, 50);
    EXPECT_GT(slantedSomeWays, 5);
}

// Runs stamped through a gather give the rows of the same runs stamped one
// by one: every pen shape at sizes from one pixel to
// wider than the target, zooms 1 and 3, rows and columns, runs inside,
// across the edges and outside, into a target that already holds slabs.
TEST(PenRuns, GatheredRunsGiveTheRowsOfEachRunStamped)
{
    std::mt19937 rng(23);
    const int w = 150, h = 110;
    for (int shape = PenShapeCircle; shape <= PenShapeVerticalLine; ++shape) {
        for (double size : {1.0, 4.0, 19.0, 170.0}) {
            for (int zoom : {1, 3}) {
                SpansTarget gathered(w, h, size, shape, zoom), single(w, h, size, shape, zoom);
                for (int i = 0; i < 40; ++i) {
                    const int y = int(rng() % h), a = int(rng() % w), b = a + int(rng() % 30);
                    const HorizontalSlab before(y, a, std::min(b, w - 1));
                    gathered.image().addSlabClippedX(before);
                    single.image().addSlabClippedX(before);
                }
                const PenSet pens(gathered.dp);
                const Pen &pen = pens.filledPen;
                for (bool columns : {false, true}) {
                    SpanGather gather(gathered.image());
                    // a walk's runs, one after the other, leaving the target and coming back
                    int along = -70, across = int(rng() % 180) - 40;
                    for (int run = 0; run < 60; ++run) {
                        const int length = 1 + int(rng() % 9);
                        if (columns) {
                            pen.stampColumn(gather, across, along, along + length - 1);
                            pen.stampColumn(single.dp, across, along, along + length - 1);
                        } else {
                            pen.stampRow(gather, along, along + length - 1, across);
                            pen.stampRow(single.dp, along, along + length - 1, across);
                        }
                        along += length;
                        across += rng() % 2 ? 1 : -1;
                    }
                }
                ASSERT_EQ(rowsOf(gathered.image()), rowsOf(single.image()))
                    << "shape " << shape << " size " << size << " zoom " << zoom;
                for (int y = 0; y < h; ++y)
                    ASSERT_TRUE(gathered.image().row(y).isValid(y));
            }
        }
    }
}

// A curve drawn into spans with a pen far larger than a pixel lays a few
// slabs on each row it covers, not the pen's rows at each of its points:
// the ellipse, the elliptic arc and the Bezier curve.
TEST(PenRuns, ACurveLaysAFewSlabsARow)
{
    const int w = 900, h = 700, pen = 150;
    SpansTarget t(w, h, pen, PenShapeCircle, 1);
    auto slabsPerRow = [&](auto draw) {
        t.image().clear();
        const uint64_t before = Pen::spanSlabWrites();
        draw();
        int rows = 0;
        for (int y = 0; y < h; ++y)
            rows += t.image().row(y).isEmpty() ? 0 : 1;
        EXPECT_GT(rows, pen);
        return double(Pen::spanSlabWrites() - before) / std::max(rows, 1);
    };
    EllipseOp ellipse;
    ellipse.shapeRect = AxisParallelRect(150, 120, 750, 560);
    EXPECT_LT(slabsPerRow([&] { ellipse.softwareDraw(t.dp); }), 16);
    RealEllipArcOp arc;
    arc.setFromThreePoints(QPointF(200, 500), QPointF(700, 450), QPointF(430, 150));
    EXPECT_LT(slabsPerRow([&] { arc.softwareDraw(t.dp); }), 16);
    const std::vector<QPoint> polygon = {{150, 550}, {300, 50}, {600, 650}, {750, 150}};
    const std::vector<int> starts = {0};
    BezierOp bezier;
    bezier.controlPolygon = &polygon;
    bezier.segmentStarts = &starts;
    EXPECT_LT(slabsPerRow([&] { bezier.softwareDraw(t.dp); }), 16);
}

// Drawn into spans at the oversampling of true-colour layers, where a
// slanted pen is a staircase of blocks or a thick slanted line, a curve or
// a line lays a few slabs on each row it covers and joins each row a few
// times, not the pen's rows at each point of the walk, and weighs a few
// pen row ends for each row's ends, not the pen rows that could reach it
// from each curve row: the ellipse, the elliptic arc, the Bezier curve and
// lines along and across the slant.
TEST(PenRuns, SlantedPensLayAFewSlabsARowWhenOversampled)
{
    const int zoom = 16, w = 1300, h = 1000;
    struct Counts {
        double slabs, joins, weighed;
    };
    for (int shape : {PenShapeSlantedLine, PenShapeBackSlantedLine}) {
        SpansTarget t(w, h, 12, shape, zoom);
        auto perRow = [&](auto draw) {
            t.image().clear();
            const uint64_t slabs = Pen::spanSlabWrites(), joins = KanvoxSpansImage::rowJoinCount(),
                           weighed = Pen::sweepComparisons();
            draw();
            int rows = 0;
            for (int y = 0; y < h; ++y)
                rows += t.image().row(y).isEmpty() ? 0 : 1;
            EXPECT_GT(rows, 12 * zoom);
            return Counts{double(Pen::spanSlabWrites() - slabs) / std::max(rows, 1),
                          double(KanvoxSpansImage::rowJoinCount() - joins) / std::max(rows, 1),
                          double(Pen::sweepComparisons() - weighed) / std::max(rows, 1)};
        };
        std::vector<std::pair<std::string, Counts>> counts;
        EllipseOp ellipse;
        ellipse.shapeRect = AxisParallelRect(15, 12, 65, 50);
        counts.emplace_back("ellipse", perRow([&] { ellipse.softwareDraw(t.dp); }));
        RealEllipArcOp arc;
        arc.setFromThreePoints(QPointF(18, 50), QPointF(62, 45), QPointF(40, 15));
        counts.emplace_back("arc", perRow([&] { arc.softwareDraw(t.dp); }));
        const std::vector<QPoint> polygon = {{15, 55}, {30, 10}, {55, 58}, {68, 15}};
        const std::vector<int> starts = {0};
        BezierOp bezier;
        bezier.controlPolygon = &polygon;
        bezier.segmentStarts = &starts;
        counts.emplace_back("bezier", perRow([&] { bezier.softwareDraw(t.dp); }));
        LineOp line;
        // along the slant of each shape: up to the right, down to the right
        if (shape == PenShapeSlantedLine)
            line.setLine(15, 55, 60, 20);
        else
            line.setLine(15, 20, 60, 55);
        counts.emplace_back("line along", perRow([&] { line.softwareDraw(t.dp); }));
        if (shape == PenShapeSlantedLine)
            line.setLine(15, 20, 60, 55);
        else
            line.setLine(15, 55, 60, 20);
        counts.emplace_back("line across", perRow([&] { line.softwareDraw(t.dp); }));
        for (const auto &c : counts) {
            EXPECT_LT(c.second.slabs, 6) << "shape " << shape << " " << c.first;
            EXPECT_LT(c.second.joins, 6) << "shape " << shape << " " << c.first;
            EXPECT_LT(c.second.weighed, 20) << "shape " << shape << " " << c.first;
        }
    }
}

// A polygon's outline, whose segments' walks go on as one, gives the rows
// of the same segments drawn each as a polygon of its own: every pen shape
// at the oversampling of true-colour layers and at zoom 3, open and closed,
// along a path of short and long segments that turns every way and leaves
// the target.
TEST(PenRuns, AnOutlineGivesTheRowsOfItsSegmentsDrawnApart)
{
    const int w = 400, h = 300;
    const QPolygon path(QVector<QPoint>{{2, 3}, {5, 4}, {9, 4}, {12, 9}, {12, 14}, {8, 18}, {3, 15}, {-4, 12},
                                        {1, 6}, {6, 2}, {14, -3}, {20, 8}, {18, 9}});
    for (int shape = PenShapeCircle; shape <= PenShapeVerticalLine; ++shape) {
        for (int zoom : {3, 16}) {
            for (bool closed : {false, true}) {
                SpansTarget whole(w, h, 2.5, shape, zoom), apart(w, h, 2.5, shape, zoom);
                SetOfPolygonsOp<QPolygon> outline;
                outline.setClosed(closed);
                outline.setFillRule(2);
                outline.setPolygons({path});
                outline.softwareDraw(whole.dp);
                std::vector<QPolygon> segments;
                for (int i = closed ? 0 : 1; i < path.size(); ++i)
                    segments.push_back(QPolygon() << path[i == 0 ? path.size() - 1 : i - 1] << path[i]);
                SetOfPolygonsOp<QPolygon> pieces;
                pieces.setFillRule(2);
                pieces.setPolygons(std::move(segments));
                pieces.softwareDraw(apart.dp);
                ASSERT_EQ(rowsOf(whole.image()), rowsOf(apart.image()))
                    << "shape " << shape << " zoom " << zoom << " closed " << closed;
            }
        }
    }
}

namespace {

// A draw into spans with a pen beside the same draw one pixel wide, that
// pen stamped at each of its pixels: the rows of both, the slabs the draw
// wrote and the rows it covers.
struct BesideStamps {
    std::vector<std::vector<HorizontalSlab>> drawn, stamped;
    uint64_t writes = 0;
    int rows = 0;
    bool sweeps = false; // the pen sweeps pieces going every way
};

template <class Draw>
BesideStamps drawBesideStamps(int w, int h, double size, int shape, int zoom, bool targetCoordinates, Draw draw)
{
    SpansTarget t(w, h, size, shape, zoom), thin(w, h, 1, PenShapeSquare, 1), stamped(w, h, size, shape, zoom);
    t.dp.targetCoordinates = thin.dp.targetCoordinates = targetCoordinates;
    BesideStamps out;
    const uint64_t before = Pen::spanSlabWrites();
    draw(t.dp);
    out.writes = Pen::spanSlabWrites() - before;
    draw(thin.dp);
    const PenSet pens(stamped.dp);
    out.sweeps = pens.filledPen.sweepsEveryWay();
    for (int y = 0; y < h; ++y) {
        out.rows += !t.image().row(y).isEmpty();
        for (const HorizontalSlab &s : thin.image().row(y).slabs())
            for (int x = s.minx; x <= s.maxx; ++x)
                pens.filledPen.stampAt(stamped.dp, x, y);
    }
    out.drawn = rowsOf(t.image());
    out.stamped = rowsOf(stamped.image());
    return out;
}

} // namespace

// Outlines of many short segments, as a traced curve gives them, drawn
// into spans: the pen stamped at every pixel of the same outline drawn one
// pixel wide, whatever the pen shape and size, along segments of every
// length, in every direction, steps of one pixel among them, open and
// closed; with a pen far larger than the segments a few slabs a row, not
// the pen's rows at the end of every segment.
TEST(PenRuns, AnOutlineOfShortSegmentsGivesThePenAtEachPointInAFewSlabsARow)
{
    const int w = 900, h = 700;
    std::vector<QPolygonF> outlines;
    QPolygonF traced; // a spiral, sampled 1 to 25 pixels apart
    std::mt19937 rng(5);
    for (double t = 0; t < 9.0;) {
        traced << QPointF(450 + (60 + 25 * t) * std::cos(t), 350 + (50 + 20 * t) * std::sin(t));
        t += (1 + rng() % 25) / (60 + 25 * t);
    }
    outlines.push_back(traced);
    QPolygonF zigzag; // long and short segments, every way
    zigzag << QPointF(200, 200) << QPointF(700, 260) << QPointF(690, 250) << QPointF(689, 251) << QPointF(300, 500)
           << QPointF(305, 480) << QPointF(320, 620) << QPointF(250, 150) << QPointF(251, 150) << QPointF(640, 600);
    outlines.push_back(zigzag);
    QPolygonF fine; // a B-spline's points at zoom 1: a fraction of a pixel apart
    for (double t = 0; t < 5.0; t += (0.2 + 0.1 * (rng() % 9)) / 260)
        fine << QPointF(450 + 300 * std::cos(t), 350 + 220 * std::sin(t));
    outlines.push_back(fine);
    for (int shape = PenShapeCircle; shape <= PenShapeVerticalLine; ++shape) {
        for (double size : {1.0, 12.0, 150.0}) {
            for (bool closed : {false, true}) {
                for (size_t i = 0; i < outlines.size(); ++i) {
                    SetOfPolygonsOp<QPolygonF> op;
                    op.setClosed(closed);
                    op.setPolygons({outlines[i]});
                    auto draw = [&](DrawingParameters &dp) { op.softwareDraw(dp); };
                    const BesideStamps b = drawBesideStamps(w, h, size, shape, 1, false, draw);
                    ASSERT_EQ(b.drawn, b.stamped)
                        << "shape " << shape << " size " << size << " closed " << closed << " outline " << i;
                    if (size == 150 && b.sweeps)
                        EXPECT_LT(double(b.writes) / b.rows, 16) << "shape " << shape << " outline " << i;
                }
            }
        }
    }
}

// A curve far longer than its target, as a repeat's placement sees one: the
// segments that neither end nor pen bring into the target are not walked,
// and the target gets what a target reaching over the whole curve gets
// there. Moved and mirrored placements, several pens, at the layer's scale
// and oversampled, open and closed, real and whole-pixel points.
TEST(PenRuns, AnOutlineWalksOnlyTheSegmentsThatReachItsTarget)
{
    const int w = 24, h = 30;
    QPolygonF curve;
    for (int i = 0; i <= 80; ++i)
        curve << QPointF(-300 + i * 8.35, 14 + 60 * std::sin(i * 0.37) + (i % 3) * 0.5);
    for (int zoom : {1, 4})
        for (double pen : {1.0, 7.0, 40.0})
            for (int shape : {PenShapeCircle, PenShapeDiamond, PenShapeSlantedLine})
                for (const TileTransform &tt : {TileTransform(), TileTransform(QPoint(-40, 5), true, false),
                                                TileTransform(QPoint(60, 20), false, true)})
                    for (bool closed : {false, true})
                        for (bool whole : {false, true}) {
                            SCOPED_TRACE(testing::Message() << "zoom " << zoom << " pen " << pen << " shape " << shape
                                                            << " at " << tt.origCoordOffset.x() << " flags "
                                                            << tt.flags << (closed ? " closed" : "")
                                                            << (whole ? " whole" : ""));
                            auto draw = [&](int tw, int th, uint64_t &walked) {
                                SpansTarget t(tw, th, pen, shape, zoom);
                                t.dp.tileTransform = tt;
                                const uint64_t before = SetOfPolygonsOp<QPolygonF>::segmentsWalked() +
                                                        SetOfPolygonsOp<QPolygon>::segmentsWalked();
                                if (whole) {
                                    SetOfPolygonsOp<QPolygon> op;
                                    op.setClosed(closed);
                                    op.setFillRule(2);
                                    op.setPolygons({curve.toPolygon()});
                                    op.softwareDraw(t.dp);
                                } else {
                                    SetOfPolygonsOp<QPolygonF> op;
                                    op.setClosed(closed);
                                    op.setFillRule(2);
                                    op.setPolygons({curve});
                                    op.softwareDraw(t.dp);
                                }
                                walked = SetOfPolygonsOp<QPolygonF>::segmentsWalked() +
                                         SetOfPolygonsOp<QPolygon>::segmentsWalked() - before;
                                // the rows of the small target's part
                                std::vector<std::vector<HorizontalSlab>> rows;
                                for (int y = 0; y < h * zoom; ++y) {
                                    std::vector<HorizontalSlab> row;
                                    for (const HorizontalSlab &sl : t.image().row(y).slabs())
                                        if (sl.minx < w * zoom)
                                            row.push_back(
                                                HorizontalSlab(sl.y, sl.minx, std::min(sl.maxx, w * zoom - 1)));
                                    rows.push_back(row);
                                }
                                return rows;
                            };
                            uint64_t walked = 0, walkedOverAll = 0;
                            const auto rows = draw(w * zoom, h * zoom, walked);
                            const auto reference = draw(4000, 4000, walkedOverAll);
                            ASSERT_EQ(rows, reference);
                            // the target spans a few of the 80 segments' columns
                            EXPECT_LT(walked, 40u);
                        }
}

// A polyline of many short segments, as a B-spline curve is drawn, with a
// slanted pen at the oversampling of true-colour layers lays a few slabs on
// each row it covers, not one for each segment whose pen reaches the row.
TEST(PenRuns, AnOutlineOfShortSegmentsLaysAFewSlabsARow)
{
    const int zoom = 16, w = 1300, h = 1000;
    QPolygonF curve;
    for (int i = 0; i <= 120; ++i) {
        const double t = i / 120.0;
        curve << QPointF(12 + 55 * t, 40 - 25 * std::sin(3.0 * t));
    }
    for (int shape : {PenShapeSlantedLine, PenShapeBackSlantedLine}) {
        SpansTarget t(w, h, 12, shape, zoom);
        SetOfPolygonsOp<QPolygonF> outline;
        outline.setFillRule(2);
        outline.setPolygons({curve});
        const uint64_t slabs = Pen::spanSlabWrites(), joins = KanvoxSpansImage::rowJoinCount();
        outline.softwareDraw(t.dp);
        int rows = 0;
        for (int y = 0; y < h; ++y)
            rows += t.image().row(y).isEmpty() ? 0 : 1;
        EXPECT_GT(rows, 12 * zoom);
        EXPECT_LT(double(Pen::spanSlabWrites() - slabs) / rows, 6) << "shape " << shape;
        EXPECT_LT(double(KanvoxSpansImage::rowJoinCount() - joins) / rows, 6) << "shape " << shape;
    }
}

// A slanted pen of one pixel a row walked across its slant leaves gaps on
// every row, so each row it covers gets many slabs. Drawn into spans as a
// B-spline curve is drawn (samples within a pixel of each other) and as a
// polyline of long segments, it is the pen stamped at every pixel of the
// same outline drawn one pixel wide, and each row is joined a few times,
// not once for each slab it gets: both slants, the walk going right and
// going left.
TEST(PenRuns, ASlantedPenWalkedAcrossItsSlantJoinsEachRowAFewTimes)
{
    const int w = 320, h = 280;
    struct Case {
        int shape;
        QPointF from, to; // across the pen's slant
    };
    const Case cases[] = {
        {PenShapeSlantedLine, {40, 50}, {230, 200}},
        {PenShapeSlantedLine, {230, 200}, {40, 50}},
        {PenShapeBackSlantedLine, {40, 200}, {230, 50}},
        {PenShapeBackSlantedLine, {230, 50}, {40, 200}},
    };
    for (const Case &c : cases) {
        // A bowed curve sampled a fraction of a pixel apart, and the same
        // path in three long segments.
        QPolygonF sampled, segments;
        const QPointF bow(-(c.to - c.from).y() * 0.15, (c.to - c.from).x() * 0.15);
        for (int i = 0; i <= 600; ++i) {
            const double t = i / 600.0;
            sampled << c.from + (c.to - c.from) * t + bow * (4 * t * (1 - t));
        }
        segments << sampled[0] << sampled[200] << sampled[400] << sampled[600];
        for (const QPolygonF &path : {sampled, segments}) {
            const std::string where = "shape " + std::to_string(c.shape) + " from " + std::to_string(c.from.x()) +
                                      (path.size() == 4 ? " segments" : " sampled");
            SetOfPolygonsOp<QPolygonF> outline;
            outline.setFillRule(2);
            outline.setPolygons({path});
            uint64_t joins = 0;
            const BesideStamps b = drawBesideStamps(w, h, 61, c.shape, 1, false, [&](DrawingParameters &dp) {
                const uint64_t before = KanvoxSpansImage::rowJoinCount();
                outline.softwareDraw(dp);
                if (dp.penWidth > 1)
                    joins = KanvoxSpansImage::rowJoinCount() - before;
            });
            ASSERT_EQ(b.drawn, b.stamped) << where;
            size_t slabs = 0;
            for (const auto &row : b.drawn)
                slabs += row.size();
            // the gaps are there: many slabs a row
            EXPECT_GT(double(slabs) / b.rows, 10) << where;
            EXPECT_LT(double(joins) / b.rows, 4) << where;
        }
    }
}

// A line drawn into spans with a large round pen, far shorter than the pen
// is wide as a brush stroke's move gives it or far longer, is the pen
// stamped at every pixel of the same line drawn one pixel wide, laid in a
// few slabs a row, not the pen's rows for every run of its walk: every
// direction, at zooms 1 and 3.
TEST(PenRuns, ALineWithALargePenIsThePenAtEachPointInAFewSlabsARow)
{
    const int w = 1200, h = 1000;
    const QPoint ends[] = {{28, 28}, {-28, 17}, {9, -28}, {-28, -28}, {25, 0}, {500, 230}, {-170, -480}, {0, 450}};
    for (int zoom : {1, 3}) {
        for (QPoint d : ends) {
            LineOp line;
            line.setLine(600, 500, 600 + d.x(), 500 + d.y());
            const BesideStamps b = drawBesideStamps(w, h, 301, PenShapeCircle, zoom, true,
                                                    [&](DrawingParameters &dp) { line.softwareDraw(dp); });
            const std::string where = "zoom " + std::to_string(zoom) + " to " + std::to_string(d.x()) + "," +
                                      std::to_string(d.y());
            ASSERT_EQ(b.drawn, b.stamped) << where;
            EXPECT_GT(b.rows, 300) << where;
            EXPECT_LT(double(b.writes) / b.rows, 4) << where;
        }
    }
}

// A line drawn with a slanted pen along the pen's own slant, whose stamps
// are never swept into one body but overlap from one run of the walk to the
// next on every row, joins each target row a few times, not once per run
// and pen row: walks along rows and along columns.
TEST(PenRuns, ASlantedPenLineAlongItsSlantJoinsEachRowAFewTimes)
{
    struct Line {
        int shape, x1, y1, x2, y2;
    };
    const Line lines[] = {
        {PenShapeSlantedLine, 10, 150, 290, 20},
        {PenShapeBackSlantedLine, 10, 20, 290, 150},
        {PenShapeSlantedLine, 140, 10, 30, 190},
        {PenShapeBackSlantedLine, 30, 10, 140, 190},
    };
    for (const Line &l : lines) {
        SpansTarget t(300, 200, 60, l.shape, 1);
        LineOp line;
        line.setLine(l.x1, l.y1, l.x2, l.y2);
        const uint64_t before = KanvoxSpansImage::rowJoinCount();
        line.softwareDraw(t.dp);
        const uint64_t joins = KanvoxSpansImage::rowJoinCount() - before;
        int drawnRows = 0;
        for (int y = 0; y < t.image().height(); ++y)
            drawnRows += !t.image().row(y).isEmpty();
        EXPECT_GT(drawnRows, 100) << "shape " << l.shape << " to " << l.x2;
        // a few per row, and the single stamps of the line's ends
        EXPECT_LE(joins, uint64_t(3 * 200 + 2 * 120)) << "shape " << l.shape << " to " << l.x2;
    }
}

// An ellipse drawn into spans alone gives the rows, slab for slab, of the
// same ellipse drawn into spans beside a 1-bit image, where every point of
// its outline is stamped on its own: every pen shape (those that are their
// own mirror image and those that are not), odd and even pen sizes at
// zoom 1, small pens at zoom 16, filled and not, ellipses inside the target, across each edge,
// wider than it, of odd and even sizes, smaller than the pen, mirrored
// tiles.
TEST(PenRuns, AnEllipseGivesTheStampsOfEveryPoint)
{
    const int w = 120, h = 90;
    const AxisParallelRect shapes[] = {{20, 15, 90, 70}, {21, 16, 90, 70}, {-30, 10, 50, 60}, {60, 40, 150, 120},
                                       {-20, -25, 140, 110}, {50, 40, 53, 44}, {10, -40, 70, 20}};
    int mirroredPens = 0;
    for (int shape = PenShapeCircle; shape <= PenShapeVerticalLine; ++shape) {
        for (const auto &[zoom, sizes] : {std::pair{1, std::vector<double>{2.0, 5.0, 12.0, 31.0}},
                                          std::pair{16, std::vector<double>{1.0, 3.5}}}) {
            for (double size : sizes) {
                for (int variant = 0; variant < 3; ++variant) {
                    SpansTarget spans(w * zoom, h * zoom, size, shape, zoom),
                        both(w * zoom, h * zoom, size, shape, zoom);
                    const int bpl = (w * zoom + 63) / 64 * 8;
                    std::vector<uint8_t> bits(size_t(bpl) * size_t(h * zoom));
                    both.dp.bits = bits.data();
                    both.dp.bitsEnd = bits.data() + bits.size();
                    both.dp.bytesPerLine = bpl;
                    for (SpansTarget *t : {&spans, &both}) {
                        t->dp.fill = variant == 1;
                        if (variant == 2)
                            t->dp.tileTransform = TileTransform(QPoint(w, h), true, true);
                    }
                    mirroredPens += zoom == 16 && variant == 0 && shape == PenShapeCircle;
                    for (const AxisParallelRect &r : shapes) {
                        EllipseOp op;
                        op.shapeRect = r;
                        op.softwareDraw(spans.dp);
                        op.softwareDraw(both.dp);
                        ASSERT_EQ(rowsOf(spans.image()), rowsOf(both.image()))
                            << "shape " << shape << " size " << size << " zoom " << zoom << " variant " << variant
                            << " ellipse " << r.xmin << "," << r.ymin << " " << r.xmax << "," << r.ymax;
                        spans.image().clear();
                        both.image().clear();
                    }
                }
            }
        }
    }
    EXPECT_GT(mirroredPens, 0);
}

// The four quarters of an ellipse's outline drawn with a round pen at the
// oversampling of true-colour layers are mirror images: the pen is swept
// along one of them, and its rows are laid four times, mirrored. The pen
// row ends weighed for the ends of the rows and the slabs laid, per
// covered row, are about a quarter of sweeping each quarter; a row and the
// row it mirrors are made from the quarter once, each quarter row read once.
// The quarter's points are stamped in the order of one walk along it.
TEST(PenRuns, AnOversampledEllipseSweepsOneQuarter)
{
    const int zoom = 16, w = 700, h = 500;
    for (double pen : {60.0, 61.0}) {
        SpansTarget t(w * zoom, h * zoom, pen, PenShapeCircle, zoom);
        const uint64_t slabs = Pen::spanSlabWrites(), weighed = Pen::sweepComparisons();
        const uint64_t reads = EllipseOp::mirroredRowReads();
        EllipseOp op;
        op.shapeRect = AxisParallelRect(100, 80, 600, 420);
        op.softwareDraw(t.dp);
        int rows = 0;
        for (int y = 0; y < t.image().height(); ++y)
            rows += !t.image().row(y).isEmpty();
        ASSERT_GT(rows, 340 * zoom);
        EXPECT_LT(double(Pen::sweepComparisons() - weighed) / rows, 20) << pen;
        EXPECT_LT(double(Pen::spanSlabWrites() - slabs) / rows, 1.5) << pen;
        // The quarter reaches the middle row and the pen's half beyond it.
        EXPECT_LE(double(EllipseOp::mirroredRowReads() - reads), (rows / 2 + pen * zoom / 2 + 2)) << pen;
        EXPECT_GT(EllipseOp::mirroredRowReads() - reads, uint64_t(rows / 2)) << pen;
        // The quarter is walked as one piece, from its top to its side: no
        // quarter row is laid twice.
        EXPECT_LE(Pen::spanSlabWrites() - slabs, EllipseOp::mirroredRowReads() - reads) << pen;
    }
}

// Thin line pens (slanted, back-slanted and vertical, one pixel thick)
// walked through a stamper, across their slant and along it, in and out of
// the target: the rows of the pen stamped at every point, laid as the
// rows' runs, each row joined once, not a slab per pen row and point.
TEST(PenRuns, AThinLinePenLaysEachRowsRunsOnce)
{
    const int w = 400, h = 300;
    struct Walk {
        const char *name;
        QPoint from, step;
        int length;
    };
    const Walk walks[] = {
        {"across the slant, up and right", {20, 280}, {1, -1}, 260},
        {"across the back slant, down and right", {20, 10}, {1, 1}, 260},
        {"along a row, out of the target", {-80, 150}, {1, 0}, 560},
        {"a column", {200, -30}, {0, 1}, 330},
    };
    for (int shape : {PenShapeSlantedLine, PenShapeBackSlantedLine, PenShapeVerticalLine}) {
        for (const Walk &walk : walks) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << ", " << walk.name);
            SpansTarget fast(w, h, 121, shape, 1), slow(w, h, 121, shape, 1);
            const PenSet pens(fast.dp);
            int slope = 0, first = 0, last = 0;
            int64_t column0 = 0;
            ASSERT_TRUE(pens.hollowPen.thinLine(slope, column0, first, last));
            EXPECT_EQ(last - first + 1, 121);
            const uint64_t writes = Pen::spanSlabWrites(), joins = KanvoxSpansImage::rowJoinCount();
            const uint64_t swept = PenRunStamper::sweptLinePoints();
            {
                PenRunStamper stamps(pens.hollowPen, fast.dp);
                for (int i = 0; i < walk.length; ++i) {
                    const QPoint p = walk.from + i * walk.step;
                    stamps.add(p.x(), p.y());
                }
            }
            EXPECT_EQ(PenRunStamper::sweptLinePoints() - swept, uint64_t(walk.length));
            const uint64_t wrote = Pen::spanSlabWrites() - writes, joined = KanvoxSpansImage::rowJoinCount() - joins;
            for (int i = 0; i < walk.length; ++i) {
                const QPoint p = walk.from + i * walk.step;
                pens.hollowPen.stampAt(slow.dp, p.x(), p.y());
            }
            const auto rows = rowsOf(fast.image());
            ASSERT_EQ(rows, rowsOf(slow.image()));
            size_t slabs = 0, covered = 0;
            for (const auto &row : rows) {
                slabs += row.size();
                covered += !row.empty();
            }
            EXPECT_EQ(wrote, slabs);
            EXPECT_EQ(joined, covered);
        }
    }
}

// A rectangle's four sides drawn into spans: the rows of the pen swept
// along each side on its own, for every pen shape, at zoom 1 and at 16
// (corners on whole pixels and, in target coordinates, on sub-pixels),
// thinner than the pen, across the edges and outside the target; each row
// of the image is joined once, not once per side that reaches it. A pen
// with two runs on some rows takes the column unions run by run.
TEST(PenRuns, ARectangleJoinsEachRowOnceWithAllItsSides)
{
    struct Rect {
        AxisParallelRect r;
        bool targetCoordinates;
    };
    const Rect rects[] = {
        {{10, 8, 40, 30}, false},      {{20, 10, 22, 30}, false},     {{-5, -3, 30, 20}, false},
        {{30, 20, 70, 50}, false},     {{25, 15, 25, 15}, false},     {{200, 150, 300, 200}, false},
        {{161, 97, 503, 389}, true},   {{-40, -17, 333, 700}, true},  {{7, 9, 8, 600}, true},
    };
    const int w = 60, h = 40;
    for (int zoom : {1, 16}) {
        for (int shape = PenShapeCircle; shape <= PenShapeVerticalLine; ++shape) {
            for (double size : {3.0, 4.5}) {
                for (const Rect &c : rects) {
                    if (c.targetCoordinates && zoom == 1)
                        continue;
                    SCOPED_TRACE(testing::Message() << "zoom " << zoom << " shape " << shape << " size " << size
                                                    << " rect " << c.r);
                    SpansTarget fast(w * zoom, h * zoom, size, shape, zoom), slow(w * zoom, h * zoom, size, shape, zoom);
                    fast.dp.targetCoordinates = slow.dp.targetCoordinates = c.targetCoordinates;
                    // Built before the count: building a pen joins rows of its own.
                    const std::shared_ptr<const PenSet> kept = PenSet::forParams(fast.dp);
                    const uint64_t joins = KanvoxSpansImage::rowJoinCount();
                    RectOp op;
                    op.shapeRect = c.r;
                    op.softwareDraw(fast.dp);
                    const uint64_t joined = KanvoxSpansImage::rowJoinCount() - joins;
                    // The sides, each swept on its own.
                    const int z = c.targetCoordinates ? 1 : zoom;
                    const int x0 = z * c.r.xmin, y0 = z * c.r.ymin, x1 = z * c.r.xmax + z, y1 = z * c.r.ymax + z;
                    const PenSet pens(slow.dp);
                    pens.filledPen.stampRow(slow.dp, x0, x1, y0);
                    pens.filledPen.stampRow(slow.dp, x0, x1, y1);
                    pens.filledPen.stampColumn(slow.dp, x0, y0 + 1, y1 - 1);
                    pens.filledPen.stampColumn(slow.dp, x1, y0 + 1, y1 - 1);
                    const auto rows = rowsOf(fast.image());
                    ASSERT_EQ(rows, rowsOf(slow.image()));
                    uint64_t covered = 0;
                    for (const auto &row : rows)
                        covered += !row.empty();
                    // A square pen at zoom 1 lays each side's whole spans by themselves.
                    if (shape != PenShapeSquare || zoom != 1)
                        EXPECT_EQ(joined, covered);
                }
            }
        }
    }
    // A pen of two runs on its middle rows, its column unions not one run.
    SpansTarget fast(300, 200, 1, PenShapeCircle, 1), slow(300, 200, 1, PenShapeCircle, 1);
    SetOfHorizontalSlabs ring;
    ring.add(-3, -2, 2);
    for (int y = -2; y <= 2; ++y) {
        ring.add(y, -9, -6);
        ring.add(y, 6, 9);
    }
    ring.add(3, -2, 2);
    const Pen pen(fast.dp, ring);
    const int rows[] = {20, 150}, columns[] = {-4, 30, 290};
    pen.stampFrame(fast.image(), -4, 290, rows, 2, 21, 149, columns, 3);
    for (int y : rows)
        pen.stampRow(slow.dp, -4, 290, y);
    for (int x : columns)
        pen.stampColumn(slow.dp, x, 21, 149);
    EXPECT_EQ(rowsOf(fast.image()), rowsOf(slow.image()));
    // Side lengths of one row or column, none, and a column run shorter than the pen.
    const int shortRows[] = {60};
    pen.stampFrame(fast.image(), 100, 100, shortRows, 1, 70, 72, columns + 1, 1);
    pen.stampFrame(fast.image(), 5, 4, shortRows, 1, 9, 8, columns, 3);
    pen.stampRow(slow.dp, 100, 100, 60);
    pen.stampColumn(slow.dp, 30, 70, 72);
    EXPECT_EQ(rowsOf(fast.image()), rowsOf(slow.image()));
}

// A frame fills the empty rows it lays in place, without looking for runs
// to join, and joins its runs into rows already holding some: the rows of
// its sides stamped each on its own, for a hollow frame and one smaller
// than its pen (every row meeting both of its rows' stamps), a round and a
// square pen, into an empty image and over runs on every third row. It
// works out the runs of a stretch of equal rows once, and into an empty
// image the stretch holds them once.
TEST(PenRuns, AFrameFillsItsEmptyRowsInPlace)
{
    const AxisParallelRect rects[] = {AxisParallelRect(60, 50, 620, 600), AxisParallelRect(200, 180, 330, 260)};
    for (int shape : {PenShapeCircle, PenShapeSquare}) {
        for (const AxisParallelRect &rect : rects) {
            for (bool over : {false, true}) {
                SCOPED_TRACE(testing::Message() << "shape " << shape << " over " << over << " rect " << rect);
                // zoom 2: a square pen at zoom 1 lays its sides' spans by themselves
                SpansTarget fast(1400, 1300, 301, shape, 2), slow(1400, 1300, 301, shape, 2);
                if (over)
                    for (int y = 0; y < 1300; y += 3)
                        for (SpansTarget *t : {&fast, &slow})
                            t->image().addSlabClipped(HorizontalSlab(y, (y * 7) % 1300, (y * 7) % 1300 + 40));
                const std::shared_ptr<const PenSet> kept = PenSet::forParams(fast.dp);
                const uint64_t before = KanvoxSpansImage::rowsFilledInPlaceCount();
                const uint64_t workedBefore = Pen::frameRowsWorkedOut();
                RectOp op;
                op.shapeRect = rect;
                op.softwareDraw(fast.dp);
                const uint64_t filled = KanvoxSpansImage::rowsFilledInPlaceCount() - before;
                const uint64_t workedOut = Pen::frameRowsWorkedOut() - workedBefore;
                const int x0 = 2 * rect.xmin, y0 = 2 * rect.ymin, x1 = 2 * rect.xmax + 2, y1 = 2 * rect.ymax + 2;
                const PenSet pens(slow.dp);
                pens.filledPen.stampRow(slow.dp, x0, x1, y0);
                pens.filledPen.stampRow(slow.dp, x0, x1, y1);
                pens.filledPen.stampColumn(slow.dp, x0, y0 + 1, y1 - 1);
                pens.filledPen.stampColumn(slow.dp, x1, y0 + 1, y1 - 1);
                ASSERT_EQ(rowsOf(fast.image()), rowsOf(slow.image()));
                // The rows the frame reaches: those it lays into an empty image.
                SpansTarget alone(1400, 1300, 301, shape, 2);
                op.softwareDraw(alone.dp);
                size_t reached = 0, reachedHeld = 0, changes = 0;
                const KanvoxSpansImage &laid = alone.image();
                for (int y = 0; y < 1300; ++y) {
                    const Scanline &row = laid.row(y);
                    if (row.isEmpty())
                        continue;
                    ++reached;
                    reachedHeld += over && y % 3 == 0;
                    const Scanline &above = laid.row(y - 1);
                    const bool same = y > 0 && scanline_runs::sameRuns(row, above);
                    changes += !same;
                    // Into an empty image, a stretch of equal rows is held once.
                    if (!over) {
                        ASSERT_EQ(y > 0 && row.heldWith(above), same) << "row " << y;
                    }
                }
                EXPECT_GT(reached, 600u);
                EXPECT_EQ(filled, reached - reachedHeld);
                // Each stretch of equal rows is worked out once when every row
                // meets both of a round pen's row stamps, a few times at most
                // otherwise.
                if (&rect == &rects[1] && shape == PenShapeCircle) {
                    EXPECT_EQ(workedOut, changes);
                } else {
                    EXPECT_LE(workedOut, reached / 20);
                }
            }
        }
    }
}

// A frame far larger than its target, as a repeat tile's placements see a
// large shape, weighs only the pen rows the target's rows reach for its
// columns, not every pen row before them: the target in the middle of a
// column, where the column's ends are within the pen's reach, at the
// corners and outside the frame, for a round and a square pen, filled and
// hollow. It gives the rows of its sides stamped each on its own.
TEST(PenRuns, AFrameWeighsOnlyThePenRowsItsTargetReaches)
{
    const int w = 10, h = 16, size = 1501;
    const int offsets[] = {-2400, -1500, -760, -750, -745, -20, 0, 6, 15, 700, 760};
    for (int shape : {PenShapeCircle, PenShapeSquare}) {
        SpansTarget probe(w, h, size, shape, 1);
        const PenSet pens(probe.dp);
        for (const Pen *pen : {&pens.filledPen, &pens.hollowPen}) {
            for (int top : offsets) {
                for (int left : offsets) {
                    SCOPED_TRACE(testing::Message() << "shape " << shape << " hollow " << (pen == &pens.hollowPen)
                                                    << " top " << top << " left " << left);
                    SpansTarget fast(w, h, size, shape, 1), slow(w, h, size, shape, 1);
                    const int x0 = left, x1 = left + 3000, y0 = top, y1 = top + 4000;
                    const int rows[] = {y0, y1}, columns[] = {x0, x1};
                    const uint64_t before = Pen::frameColumnRowsWeighed();
                    pen->stampFrame(fast.image(), x0, x1, rows, 2, y0 + 1, y1 - 1, columns, 2);
                    EXPECT_LE(Pen::frameColumnRowsWeighed() - before, uint64_t(4 * h));
                    for (int y : rows)
                        pen->stampRow(slow.dp, x0, x1, y);
                    for (int x : columns)
                        pen->stampColumn(slow.dp, x, y0 + 1, y1 - 1);
                    ASSERT_EQ(rowsOf(fast.image()), rowsOf(slow.image()));
                }
            }
        }
    }
}

// A drag redraws its shape at every move with one pen: the pens are built
// for the first draw and kept for the later ones, by every operation, until
// the pen changes.
TEST(PenSets, ADragBuildsItsPensOnce)
{
    SpansTarget t(400, 300, 25, PenShapeDiamond, 4);
    LineOp line;
    RectOp rect;
    EllipseOp ellipse;
    // The first draws may find the pens of earlier tests or build them.
    auto drawAll = [&](int i) {
        line.setLine(10, 10, 20 + i, 30 + 2 * i);
        line.softwareDraw(t.dp);
        rect.shapeRect = AxisParallelRect(5, 5, 40 + i, 30 + i);
        rect.softwareDraw(t.dp);
        ellipse.shapeRect = AxisParallelRect(5, 5, 40 + i, 30 + i);
        ellipse.softwareDraw(t.dp);
    };
    drawAll(0);
    uint64_t before = PenSet::buildCount();
    for (int i = 1; i <= 10; ++i)
        drawAll(i);
    EXPECT_EQ(PenSet::buildCount(), before);

    // Another size, shape or zoom is another pen, kept in its turn (the
    // line pens' masks are drawn with pens of their own).
    auto change = [&](const char *what, auto set) {
        set();
        const uint64_t first = PenSet::buildCount();
        drawAll(1);
        EXPECT_GT(PenSet::buildCount(), first) << what;
        const uint64_t kept = PenSet::buildCount();
        for (int i = 2; i <= 4; ++i)
            drawAll(i);
        EXPECT_EQ(PenSet::buildCount(), kept) << what;
    };
    change("size", [&] { t.dp.scaledPenWidth = 26; });
    // Back to the first pen, as a tiled draw turns between mirrored pens:
    // still kept.
    before = PenSet::buildCount();
    t.dp.scaledPenWidth = 25;
    drawAll(1);
    EXPECT_EQ(PenSet::buildCount(), before);
    change("shape", [&] { t.dp.penShape = PenShapeSlantedLine; });
    change("zoom", [&] { t.dp.zoom = 5; });
    change("mirror", [&] { t.dp.tileTransform = TileTransform(QPoint(400, 0), true, false); });
}

// The runs of a mask read a word at a time are those read pixel by pixel:
// widths around word ends, runs ending on and crossing word ends, rows
// wholly set and wholly clear.
TEST(SlabSets, MaskRunsMatchAPixelWalk)
{
    std::mt19937 rng(5);
    for (int width : {1, 7, 8, 63, 64, 65, 127, 128, 130, 200}) {
        QImage m(width, 12, QImage::Format_MonoLSB);
        m.fill(0);
        for (int y = 0; y < m.height(); ++y) {
            uchar *line = m.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const bool set = y == 1 ? true : y == 2 ? false : y < 6 ? (x / 64) % 2 == 0 : rng() % 3 != 0;
                if (set)
                    line[x >> 3] |= uchar(1u << (x & 7));
            }
        }
        std::vector<HorizontalSlab> want;
        for (int y = 0; y < m.height(); ++y) {
            int start = -1;
            for (int x = 0; x <= width; ++x) {
                const bool set = x < width && ((m.constScanLine(y)[x >> 3] >> (x & 7)) & 1);
                if (set && start < 0)
                    start = x;
                if (!set && start >= 0) {
                    want.emplace_back(y + 3, start - 4, x - 1 - 4);
                    start = -1;
                }
            }
        }
        SetOfHorizontalSlabs s;
        s.fromMonoImage(m, QPoint(-4, 3));
        EXPECT_EQ(s.slabs, want) << "width " << width;
    }
}

} // namespace

// The mirrored outline of an ellipse lays each target row once: an empty
// row that takes four or fewer runs is filled in place, any other row
// takes its runs in a join. The rows, slab for slab, are those of every
// point stamped on its own (into spans beside a 1-bit image): round,
// square and vertical line pens, oversampled and not, across the target's
// edges and wider than it; into an empty target and over runs on every
// third row.
TEST(PenRuns, AMirroredEllipseFillsItsEmptyRowsInPlace)
{
    struct Case {
        const char *name;
        int w, h, shape, zoom;
        double pen;
        AxisParallelRect rect;
    };
    const Case cases[] = {
        {"round, oversampled", 90, 70, PenShapeCircle, 16, 3.5, {10, 8, 80, 60}},
        {"round, across the top edge", 160, 120, PenShapeCircle, 1, 21, {20, -30, 140, 90}},
        {"square, oversampled, across the left edge", 90, 70, PenShapeSquare, 16, 2.5, {-20, 10, 60, 50}},
        {"vertical line, flat", 300, 60, PenShapeVerticalLine, 1, 12, {10, 20, 290, 34}},
        {"vertical line, wider than the target", 200, 60, PenShapeVerticalLine, 1, 9, {-60, 18, 260, 40}},
    };
    for (const Case &c : cases) {
        for (bool over : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (over ? ", over runs" : ""));
            const int W = c.w * c.zoom, H = c.h * c.zoom;
            SpansTarget spans(W, H, c.pen, c.shape, c.zoom), both(W, H, c.pen, c.shape, c.zoom);
            const int bpl = (W + 63) / 64 * 8;
            std::vector<uint8_t> bits(size_t(bpl) * size_t(H));
            both.dp.bits = bits.data();
            both.dp.bitsEnd = bits.data() + bits.size();
            both.dp.bytesPerLine = bpl;
            std::vector<bool> heldBefore(size_t(H), false);
            if (over)
                for (int y = 0; y < H; y += 3) {
                    for (SpansTarget *t : {&spans, &both})
                        t->image().addSlabClipped(HorizontalSlab(y, (y * 7) % W, (y * 7) % W + 5));
                    heldBefore[size_t(y)] = true;
                }
            EllipseOp op;
            op.shapeRect = c.rect;
            const uint64_t reads = EllipseOp::mirroredRowReads();
            const uint64_t before = KanvoxSpansImage::rowsFilledInPlaceCount();
            op.softwareDraw(spans.dp);
            const uint64_t filled = KanvoxSpansImage::rowsFilledInPlaceCount() - before;
            ASSERT_GT(EllipseOp::mirroredRowReads(), reads) << "not drawn as mirrored quarters";
            op.softwareDraw(both.dp);
            ASSERT_EQ(rowsOf(spans.image()), rowsOf(both.image()));
            uint64_t fresh = 0;
            for (int y = 0; y < H; ++y) {
                const size_t n = spans.image().row(y).slabCount();
                fresh += n > 0 && n <= 4 && !heldBefore[size_t(y)];
            }
            EXPECT_GT(fresh, uint64_t(10));
            // the quarter's own rows may be filled in place too
            EXPECT_GE(filled, fresh);
        }
    }
}
