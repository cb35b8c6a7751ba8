#include "ShapeTestUtil.h"

#include "raster/RealEllipArcOp.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shapetest;

TEST(EllipArc, QuarterCircleFromThreePoints)
{
    RealEllipArcOp op(nullptr);
    op.setFromThreePoints(QPointF(10, 0), QPointF(0, 10), QPointF(7.5, 7.5));
    EXPECT_EQ(op.S, QPointF(0, 10));
    EXPECT_EQ(op.E, QPointF(10, 0));
    EXPECT_EQ(op.M, QPointF(0, 0));
    EXPECT_DOUBLE_EQ(op.geometry.a, 10);
    EXPECT_DOUBLE_EQ(op.geometry.b, 10);
    EXPECT_DOUBLE_EQ(op.geometry.ux, 1);
    EXPECT_DOUBLE_EQ(op.geometry.uy, 0);
    EXPECT_DOUBLE_EQ(op.geometry.vx, 0);
    EXPECT_DOUBLE_EQ(op.geometry.vy, -1);
    EXPECT_EQ(op.boundingRect(), QRectF(-10, -10, 20, 20));
}

// Rytz's construction recovers the axes of rotated ellipses from any pair
// of conjugate semi-diameters.
TEST(EllipArc, AxesFromConjugateDiameters)
{
    struct Case {
        double a, b, theta, phi;
    };
    const Case cases[] = {{20, 10, 0, 0},      {20, 10, 0.3, 0.9},   {50, 7, 1.2, -0.4},
                          {30, 29.5, 2.5, 1.7}, {100, 1, -0.7, 0.25}, {15, 15, 0.4, 0.6}};
    const QPointF M(40, -12);
    for (const Case &c : cases) {
        const QPointF u(std::cos(c.theta), std::sin(c.theta)), v(-u.y(), u.x());
        const QPointF p1 = M + c.a * std::cos(c.phi) * u + c.b * std::sin(c.phi) * v;
        const QPointF p2 = M - c.a * std::sin(c.phi) * u + c.b * std::cos(c.phi) * v;
        const EllipseAxes g = computeEllipseAxes(p1, p2, M, p1, p2);
        EXPECT_NEAR(g.a, c.a, 1e-6) << c.theta;
        EXPECT_NEAR(g.b, c.b, 1e-6) << c.theta;
        if (c.a - c.b > 1e-3) { // the major axis direction up to sign
            EXPECT_NEAR(std::fabs(g.ux * u.x() + g.uy * u.y()), 1.0, 1e-6) << c.theta;
        }
        EXPECT_NEAR(g.ux * g.vx + g.uy * g.vy, 0.0, 1e-9);
    }
}

TEST(EllipArc, MiddlePointOnTheChordDrawsAStraightLine)
{
    RealEllipArcOp op(nullptr);
    op.setFromThreePoints(QPointF(2, 3), QPointF(12, 13), QPointF(7, 8));
    EXPECT_EQ(op.M, QPointF(7, 8));
    EXPECT_LE(op.geometry.b, 1e-9);
    QImage img = clearMono(20, 20);
    DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle);
    op.draw(dp);
    const PixelSet px = setPixels(img);
    EXPECT_TRUE(px.count({2, 3}) || px.count({12, 13}));
    EXPECT_GE(px.size(), 6u);
    for (const auto &p : px)
        EXPECT_EQ(p.second - p.first, 1) << p.first << "," << p.second;
}

namespace {

ArcInPixels circleArc(int r, QPoint s, QPoint e)
{
    ArcInPixels arc;
    arc.a = arc.b = r;
    arc.start = s;
    arc.end = e;
    arc.realStart = s;
    arc.realEnd = e;
    return arc;
}

void expectChain(const std::vector<QPoint> &px)
{
    for (size_t i = 1; i < px.size(); ++i) {
        const QPoint d = px[i] - px[i - 1];
        EXPECT_LE(std::max(std::abs(d.x()), std::abs(d.y())), 1) << "step " << i;
        EXPECT_NE(px[i], px[i - 1]);
    }
}

} // namespace

TEST(EllipArc, PixelsRunFromStartToEnd)
{
    const AxisParallelRect clip(-100, -100, 100, 100);
    // Falling angle: from (0, 10) through the quadrant x, y > 0 to (10, 0).
    const std::vector<QPoint> q = ellipticArcPixels(circleArc(10, QPoint(0, 10), QPoint(10, 0)), clip);
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.front(), QPoint(0, 10));
    EXPECT_EQ(q.back(), QPoint(10, 0));
    expectChain(q);
    for (const QPoint &p : q) {
        EXPECT_GE(p.x(), 0);
        EXPECT_GE(p.y(), 0);
        EXPECT_NEAR(std::hypot(p.x(), p.y()), 10.0, 0.75);
    }

    // The other way round takes the long way: three quarters.
    const std::vector<QPoint> rest = ellipticArcPixels(circleArc(10, QPoint(10, 0), QPoint(0, 10)), clip);
    EXPECT_GT(rest.size(), 2 * q.size());
    expectChain(rest);

    // A rotated, flat ellipse closes on itself.
    ArcInPixels arc;
    arc.a = 40;
    arc.b = 6;
    arc.ux = std::cos(0.5);
    arc.uy = std::sin(0.5);
    arc.start = arc.end = QPoint(35, 19);
    arc.realStart = QPointF(35.2, 19.1);
    arc.realEnd = QPointF(35.1, 19.3); // the end lies just before the start: whole ellipse
    const std::vector<QPoint> whole = ellipticArcPixels(arc, clip);
    expectChain(whole);
    const QPoint d = whole.back() - whole.front();
    EXPECT_LE(std::max(std::abs(d.x()), std::abs(d.y())), 1);
    EXPECT_GT(whole.size(), 100u);
}

TEST(EllipArc, CoincidentEnds)
{
    const AxisParallelRect clip(-50, -50, 50, 50);
    ArcInPixels arc = circleArc(10, QPoint(0, 10), QPoint(0, 10));
    arc.realStart = QPointF(-0.1, 10);
    arc.realEnd = QPointF(0.1, 10); // follows the start (falling angle): the start pixel alone
    EXPECT_EQ(ellipticArcPixels(arc, clip), std::vector<QPoint>{QPoint(0, 10)});
    std::swap(arc.realStart, arc.realEnd); // just behind the start: the whole circle
    EXPECT_GT(ellipticArcPixels(arc, clip).size(), 50u);
}

// Mirroring one axis of the tile copy reverses the arc, so the mirrored copy
// covers the mirror image of the same pixels.
TEST(EllipArc, MirroredCopyCoversMirroredPixels)
{
    const int W = 64;
    QImage plain = clearMono(W, W);
    RealEllipArcOp op(nullptr);
    op.setFromThreePoints(QPointF(40, 10), QPointF(12, 50), QPointF(36, 40));
    DrawingParameters dp = paramsFor(plain, 3, 3, PenShapeCircle);
    op.draw(dp);

    QImage mirrored = clearMono(W, W);
    DrawingParameters dm = paramsFor(mirrored, 3, 3, PenShapeCircle);
    dm.setTileTransform(TileTransform(QPoint(W - 1, 0), true, false));
    op.mirrorHor = true;
    op.draw(dm);
    ASSERT_FALSE(setPixels(plain).empty());
    for (int y = 0; y < W; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(bit(plain, x, y), bit(mirrored, W - 1 - x, y)) << x << "," << y;
    // The drawn geometry was taken back for the bounding rectangle.
    op.boundingRect();
    EXPECT_FALSE(op.geometryMirrorHor);
}

TEST(EllipArc, HugeEllipseFarOutsideIsCheap)
{
    QImage img = clearMono(32, 32);
    RealEllipArcOp op(nullptr);
    op.setFromThreePoints(QPointF(-4e8, 0), QPointF(0, 4e8), QPointF(-3e8, 3e8));
    DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle);
    op.draw(dp);
    EXPECT_TRUE(setPixels(img).empty());
}
