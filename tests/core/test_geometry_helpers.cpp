/*
 * Checks the matrix edits, the quad and segment geometry, the curve walker and the outline drawing
 * against values that can be worked out by hand. The matrix tests push points through a matrix,
 * with mapped() doing the division a projective map needs and expectNear() allowing for rounding.
 * The curve test drives the walker in a fixed order: take the current parameter, offer its point,
 * then advance. The dashed outline test records the pen of each pass instead of looking at pixels.
 */
#include "core/GeometryHelpers.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

namespace {

// Treats the point as the row vector (x, y, 1) and divides by the third component. Without the
// division the result is wrong wherever that component is not 1, as happens under perspective.
QPointF mapped(const ProjectiveMatrix &m, double x, double y)
{
    const double v[3] = {x, y, 1};
    double r[3];
    multiplyRowVector(v, m, r);
    return QPointF(r[0] / r[2], r[1] / r[2]);
}

void expectNear(const QPointF &a, const QPointF &b)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-9);
    EXPECT_NEAR(a.y(), b.y(), 1e-9);
}

} // namespace

TEST(MatrixHelpers, EditsApplyAfterTheMatrix)
{
    QMatrix m(1, 0, 0, 1, 0, 0);
    translateMatrix(m, 5, -2);
    scaleMatrix(m, 2, 3);
    // (1, 1) goes to (6, -1) and then to (12, -3). If the scale came before the translation, the
    // result would be (7, 1).
    EXPECT_EQ(m.map(QPointF(1, 1)), QPointF((1 + 5) * 2, (1 - 2) * 3));

    // A quarter turn by angle has no residue: exactly (0, 1).
    QMatrix r;
    rotateMatrix(r, M_PI / 2, 1.0);
    EXPECT_EQ(r.m11(), 0.0);
    EXPECT_EQ(r.m12(), 1.0);
    EXPECT_EQ(r.m21(), -1.0);
    EXPECT_EQ(r.m22(), 0.0);
    QMatrix q;
    rotateMatrixQuarter(q, 1.0);
    EXPECT_EQ(q, r);

    // With aspect 2, x' = c x - s k y and y' = (s / k) x + c y.
    QMatrix a;
    translateMatrix(a, 1, 0);
    rotateMatrixQuarter(a, 2.0);
    // The point first moves to (1, 3), then turns: x' = -2 * 3 = -6 and y' = 1 / 2. Turning back
    // removes only the rotation, so (1, 3) remains.
    EXPECT_EQ(a.map(QPointF(0, 3)), QPointF(-3 * 2, 1 / 2.0));
    rotateMatrixQuarterBack(a, 2.0);
    EXPECT_EQ(a.map(QPointF(0, 3)), QPointF(1, 3));
}

TEST(MatrixHelpers, QuadToRectMaps)
{
    ProjectiveMatrix toQuad, toRect;
    const QPointF square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A square is a parallelogram, so an affine map is enough and the result is 0. The quad below
    // needs perspective and gives 1: its x values alternate to 2 - 20 + 17 - 1 = -2, where a
    // parallelogram gives 0.
    ASSERT_EQ(mapQuadToRect(0, 0, 10, 10, square, toQuad, toRect), 0);
    for (const QPointF &c : square)
        expectNear(mapped(toRect, c.x(), c.y()), c);

    // A projective quad: its corners land on the rectangle's corners.
    const QPointF quad[4] = {{2, 1}, {20, 3}, {17, 14}, {1, 9}};
    ASSERT_EQ(mapQuadToRect(0, 0, 100, 50, quad, toQuad, toRect), 1);
    const QPointF rect[4] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    for (int k = 0; k < 4; ++k) {
        expectNear(mapped(toRect, quad[k].x(), quad[k].y()), rect[k]);
        expectNear(mapped(toQuad, rect[k].x(), rect[k].y()), quad[k]);
    }
    // Integer form truncates each coordinate.
    const QPointF mid = mapped(toQuad, 50, 25);
    EXPECT_EQ(mapPointProjective(50, 25, toQuad), QPoint(int(mid.x()), int(mid.y())));

    // A quad without area or a rectangle without width or height has no map in both directions,
    // which is reported as -1.
    const struct {
        QPointF q[4];
        double w, h;
    } bad[] = {
        {{{0, 0}, {10, 0}, {20, 0}, {30, 0}}, 10, 10}, // collinear, projective branch
        {{{0, 0}, {10, 0}, {10, 0}, {0, 0}}, 10, 10},  // collapsed, affine branch
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0, 10}, // empty rectangle
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 10, 0},
    };
    for (const auto &b : bad)
        EXPECT_EQ(mapQuadToRect(0, 0, b.w, b.h, b.q, toQuad, toRect), -1);
}

TEST(MatrixHelpers, ConvexQuads)
{
    // The turn at each corner must have the same sign all the way round. Bow-tie and dent change
    // sign, collinear points do not turn at all, and comparisons with NaN are false.
    const struct {
        QPointF q[4];
        bool convex;
    } cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
        {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true}, // other winding
        {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false}, // bow-tie
        {{{0, 0}, {10, 0}, {3, 3}, {0, 10}}, false},   // dent
        {{{0, 0}, {10, 0}, {20, 0}, {30, 0}}, false},  // all collinear
        {{{0, 0}, {10, 0}, {NAN, 5}, {0, 10}}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isConvexQuad(c.q), c.convex);
}

TEST(MatrixHelpers, SegmentClipping)
{
    const QRectF rect(0, 0, 10, 10);
    const struct {
        QLineF in, out;
    } cases[] = {
        {QLineF(-5, 5, 5, 5), QLineF(0, 5, 5, 5)},
        {QLineF(5, 5, -5, 5), QLineF(5, 5, 0, 5)},     // direction kept
        {QLineF(-5, 5, 15, 5), QLineF(0, 5, 10, 5)},
        {QLineF(5, -5, 5, 15), QLineF(5, 0, 5, 10)},
        {QLineF(2, 2, 8, 8), QLineF(2, 2, 8, 8)},      // inside
        {QLineF(-5, -5, 5, 5), QLineF(0, 0, 5, 5)},    // through a corner
    };
    for (const auto &c : cases) {
        QLineF result;
        // The function prints a report to stdout. Google Test allows one stdout capture at a time,
        // so each is taken back before the next begins.
        testing::internal::CaptureStdout();
        IntersectStraightLineSegmentWithRectangle(rect, c.in, result);
        const std::string report = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.out) << report;
        EXPECT_EQ(report.rfind("IntersectStraightLineSegmentWithRectangle:\n  rect = l=0, t=0\n, r=10, b=10", 0), 0u);
    }
    QLineF result;
    testing::internal::CaptureStdout();
    IntersectStraightLineSegmentWithRectangle(rect, QLineF(-5, 5, 5, 5), result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "IntersectStraightLineSegmentWithRectangle:\n  rect = l=0, t=0\n, r=10, b=10  lineSeg = (-5,5) - (5,5)"
              "\n  intersected 0,5) - (5,5)\n");
}

TEST(ParameterControl, WalksCurvesOnePixelPerStep)
{
    // The first steps lie on both sides of one pixel: 0.5 on the line jumps 20 pixels in x, while
    // 0.001 on the arc moves about 30 * pi * 0.001 = 0.09 pixel. The walker has to adapt to both.
    const struct {
        const char *name;
        std::function<QPointF(double)> curve;
        double step;
    } curves[] = {
        {"line", [](double t) { return QPointF(3 + 40 * t, 2 + 17 * t); }, 0.5},
        {"circle arc", [](double t) { return QPointF(30 * std::cos(t * M_PI), 30 * std::sin(t * M_PI)); }, 0.001},
        {"cubic", [](double t) { return QPointF(100 * t * t * t, 50 * t * (1 - t)); }, 0.3},
    };
    for (const auto &c : curves) {
        const QPointF start = c.curve(0);
        const QPoint startPixel(int(std::round(start.x())), int(std::round(start.y())));
        ParameterControlForRasterization pc(0, 1, c.step, true, startPixel, 0.0625, 20);
        // The walker is given the start pixel in its constructor, so the list has to begin with it
        // for the first distance to be checked.
        std::vector<QPoint> pixels{startPixel};
        // Bounds the loop, so a walker that never finishes fails the assertion below instead of
        // hanging.
        int guard = 0;
        while (!pc.isFinished() && ++guard < 100000) {
            const QPointF p = c.curve(pc.current());
            if (pc.acceptPoint(p))
                pixels.push_back(QPoint(int(std::round(p.x())), int(std::round(p.y()))));
            pc.nextParameter();
        }
        ASSERT_TRUE(pc.isFinished()) << c.name;
        ASSERT_GT(pixels.size(), 10u) << c.name;
        for (size_t i = 1; i < pixels.size(); ++i) {
            const QPoint d = pixels[i] - pixels[i - 1];
            // Neighbours may touch by a side or a corner, so a step of (1, 1) passes, but a gap or
            // the same pixel twice does not.
            EXPECT_LE(std::max(std::abs(d.x()), std::abs(d.y())), 1) << c.name << " at " << i;
            EXPECT_NE(d, QPoint(0, 0)) << c.name << " at " << i;
        }
        const QPointF end = c.curve(1);
        const QPoint last = pixels.back();
        // The last accepted pixel may be a neighbour of the end pixel rather than the end itself.
        EXPECT_LE(std::max(std::abs(last.x() - std::round(end.x())), std::abs(last.y() - std::round(end.y()))), 1.0)
            << c.name;
    }
}

TEST(Outlines, DashedOutlineSixPasses)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name};
    QGuiApplication app(argc, argv);
    QImage image(50, 50, QImage::Format_ARGB32);
    QPainter painter(&image);
    std::vector<QPen> pens;
    drawDashedOutline(&painter, 8.0, 8.0, 1.0, 0, [&](QPainter *p) {
        pens.push_back(p->pen());
        p->drawRect(5, 5, 30, 30);
    });
    ASSERT_EQ(pens.size(), 6u);
    const QColor colours[6] = {Qt::black, Qt::white, QColor(0, 255, 0), Qt::cyan, Qt::magenta, QColor(0, 0, 255)};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(pens[k].color(), colours[k]);
        EXPECT_EQ(pens[k].width(), 4);
        EXPECT_EQ(pens[k].style(), Qt::CustomDashLine);
        EXPECT_EQ(pens[k].capStyle(), Qt::SquareCap);
        EXPECT_EQ(pens[k].joinStyle(), Qt::BevelJoin);
        // Each pass moves the pattern on by 8, and six passes make 48, the length of one dash and
        // gap (4 + 44), so the six colours divide one period evenly.
        EXPECT_DOUBLE_EQ(pens[k].dashOffset(), 1.0 + 8 * k);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(pens[k].dashPattern(), (QVector<qreal>{4, 44}));
    }
    pens.clear();
    drawDashedOutline(&painter, 4.5, 0.0, 1, [&](QPainter *p) { pens.push_back(p->pen()); });
    ASSERT_EQ(pens.size(), 6u);
    EXPECT_EQ(pens[0].width(), 3);
    EXPECT_DOUBLE_EQ(pens[5].dashOffset(), 10.0);
    pens.clear();
    drawDashedOutline(&painter, 30.0, 0, 7, [&](QPainter *p) { pens.push_back(p->pen()); });
    ASSERT_EQ(pens.size(), 6u);
    EXPECT_EQ(pens[0].width(), 2);
}

TEST(Outlines, Diamonds)
{
    // The edges are inclusive, so 0 to 3 is four pixels with no middle one, and each tip takes two
    // points. From 0 to 2 there is a middle pixel, and one point is enough.
    const QPolygon even = diamondPolygon(AxisParallelRect(0, 0, 3, 3));
    EXPECT_EQ(even, (QPolygon(QVector<QPoint>{{1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}, {1, 0}})));
    const QPolygon odd = diamondPolygon(AxisParallelRect(0, 0, 2, 2));
    EXPECT_EQ(odd, (QPolygon(QVector<QPoint>{{1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 0}})));
    // 5 pixels wide and 4 high: one point each at top and bottom, two each at left and right, and
    // the first again to close, 1 + 1 + 2 + 2 + 1 = 7.
    EXPECT_EQ(diamondPolygon(AxisParallelRect(10, 20, 14, 23)).size(), 7);
    EXPECT_EQ(diamondPolygonF(AxisParallelRectF(0, 0, 2, 2)).size(), 9);
}
