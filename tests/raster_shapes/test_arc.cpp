#include "ShapeTestUtil.h"

#include "raster/RealEllipArcOp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace shapetest;

TEST(EllipArc, QuarterCircleFromThreePoints)
{
    RealEllipArcOp op;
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
    RealEllipArcOp op;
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

// The arc of an ellipse with semi-axes a and b, its major axis turned by
// turn, centred offset off the integer centre, between the curve's points
// at angles from and to.
ArcInPixels rotatedArc(double a, double b, double turn, QPointF offset, double from, double to)
{
    ArcInPixels arc;
    arc.a = a;
    arc.b = b;
    arc.ux = std::cos(turn);
    arc.uy = std::sin(turn);
    arc.offset = offset;
    auto at = [&](double t) {
        return arc.offset + QPointF(arc.a * std::cos(t) * arc.ux - arc.b * std::sin(t) * arc.uy,
                                    arc.a * std::cos(t) * arc.uy + arc.b * std::sin(t) * arc.ux);
    };
    arc.realStart = at(from);
    arc.realEnd = at(to);
    arc.start = arc.realStart.toPoint();
    arc.end = arc.realEnd.toPoint();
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
    RealEllipArcOp op;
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
    RealEllipArcOp op;
    op.setFromThreePoints(QPointF(-4e8, 0), QPointF(0, 4e8), QPointF(-3e8, 3e8));
    DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle);
    op.draw(dp);
    EXPECT_TRUE(setPixels(img).empty());
}

namespace {

// Smallest distance from p to the ellipse, by dense sampling.
double distanceToEllipse(QPointF p, QPointF m, double a, double b, double theta)
{
    const double c = std::cos(theta), s = std::sin(theta);
    const int n = int(std::ceil(2 * 3.15 * a / 0.05));
    double best = 1e300;
    for (int i = 0; i < n; ++i) {
        const double t = 6.283185307179586 * i / n;
        const double ex = a * std::cos(t), ey = b * std::sin(t);
        const double x = m.x() + ex * c - ey * s, y = m.y() + ex * s + ey * c;
        best = std::min(best, std::hypot(p.x() - x, p.y() - y));
    }
    return best;
}

} // namespace

// Thin arcs of rotated ellipses are unbroken from end to end and stay on the
// curve, whatever the rotation (the flat/steep hand-over near 45 degrees).
TEST(EllipArc, ThinRotatedArcsAreConnectedAndOnTheCurve)
{
    std::mt19937 rng(16);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int W = 128;
    for (int i = 0; i < 200; ++i) {
        const double a = 4 + 50 * unit(rng), b = 1 + (a - 1) * unit(rng);
        const double theta = 6.283185307179586 * unit(rng), phi = 6.283185307179586 * unit(rng);
        const QPointF m(W / 2 + 4 * unit(rng), W / 2 + 4 * unit(rng));
        const QPointF u(std::cos(theta), std::sin(theta)), v(-u.y(), u.x());
        // Ends of two conjugate semi-diameters and the middle of the quarter.
        const QPointF A = m + a * std::cos(phi) * u + b * std::sin(phi) * v;
        const QPointF B = m - a * std::sin(phi) * u + b * std::cos(phi) * v;
        const QPointF C = ((A + B - m) + (A + B) / 2.0) / 2.0;
        RealEllipArcOp op;
        op.setFromThreePoints(A, B, C);
        QImage img = clearMono(W, W);
        DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle);
        op.draw(dp);
        const PixelSet px = setPixels(img);
        const std::pair<int, int> s(int(std::lround(A.x())), int(std::lround(A.y())));
        const std::pair<int, int> e(int(std::lround(B.x())), int(std::lround(B.y())));
        if (!px.count(e) || !connectedFrom(px, s)) {
            ADD_FAILURE() << "arc " << i << " broken: a=" << a << " b=" << b << " theta=" << theta;
        }
        for (const auto &p : px) {
            const double d = distanceToEllipse(QPointF(p.first, p.second), m, a, b, theta);
            if (d > 1.0) {
                ADD_FAILURE() << "arc " << i << " pixel " << p.first << "," << p.second << " at " << d;
                break;
            }
        }
    }
}

// Columns 17 and 19 were set and nothing in column 18.
TEST(EllipArc, GapNearTheDiagonal)
{
    RealEllipArcOp op;
    op.setFromThreePoints(QPointF(20, 20), QPointF(5, 30), QPointF(15.5, 27));
    QImage img = clearMono(48, 48);
    DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle);
    op.draw(dp);
    const PixelSet px = setPixels(img);
    EXPECT_TRUE(std::any_of(px.begin(), px.end(), [](const std::pair<int, int> &p) { return p.first == 18; }));
    EXPECT_TRUE(connectedFrom(px, {20, 20}));
    EXPECT_TRUE(px.count({5, 30}));
}

// An arc finds the angles of the curve's points within its own box, not
// around the whole ellipse: quarters, a short arc and most of a turn of a
// large rotated ellipse: a few angles per pixel listed (the two passes
// meet on the diagonals, and the box reaches a little past the ends).
TEST(EllipArc, AnArcWeighsThePointsOfItsOwnPartOfTheCurve)
{
    const AxisParallelRect clip(-5000, -5000, 5000, 5000);
    struct Case {
        double from, to; // angles of the real ends
    };
    // the whole ellipse's points: 4.8, 34 and 5.7 angles a pixel for the first three
    const Case cases[] = {{1.6, 0.1}, {0.9, 0.7}, {3.3, 1.8}, {6.0, 0.4}, {2.5, 2.6}};
    for (const Case &c : cases) {
        const ArcInPixels arc = rotatedArc(1500, 700, 0.4, QPointF(0.3, -0.2), c.from, c.to);
        const uint64_t before = ellipticArcAngles();
        const std::vector<QPoint> px = ellipticArcPixels(arc, clip);
        expectChain(px);
        ASSERT_GT(px.size(), 100u) << c.from;
        EXPECT_LE(double(ellipticArcAngles() - before), 3.0 * double(px.size())) << c.from << " to " << c.to;
    }
}

// The pixels of an arc the size of a large pen's curve drawn sixteen times
// finer are put in order along it in a few comparisons each: each branch
// of the two passes comes along the curve one way, so their runs are
// merged, not sorted afresh (a plain sort takes 8-13 a pixel here), and
// their angles are compared without an arc tangent each.
TEST(EllipArc, LargeArcsPixelsComeInOrderFromTheirBranchesRuns)
{
    const AxisParallelRect clip(-40000, -40000, 40000, 40000);
    struct Case {
        double a, b, turn; // semi-axes, angle of the major axis
        double from, to;   // angles of the real ends
    };
    const Case cases[] = {
        {24000, 11000, 0.4, 1.6, 0.1},  // a quarter
        {24000, 11000, 0.4, 6.0, 0.4},  // most of a turn
        {16000, 16000, 0.0, 2.0, 2.0},  // a whole circle: the start pixel alone
        {16000, 16000, 0.0, 2.0, 2.01}, // all but a sliver of it
        {30000, 250, 1.1, 3.0, 0.2},    // thin and steep
    };
    for (const Case &c : cases) {
        const ArcInPixels arc = rotatedArc(c.a, c.b, c.turn, QPointF(0.4, -0.3), c.from, c.to);
        const uint64_t before = ellipticArcOrderComparisons(), trigBefore = ellipticArcTrigCalls();
        const std::vector<QPoint> px = ellipticArcPixels(arc, clip);
        const double perPixel = double(ellipticArcOrderComparisons() - before) / double(std::max<size_t>(px.size(), 1));
        // The ends and the arc's box take arc tangents; the pixels are
        // weighed without any.
        EXPECT_LE(ellipticArcTrigCalls() - trigBefore, 4u) << c.a << " " << c.from << " to " << c.to;
        if (c.from == c.to) {
            EXPECT_EQ(px, std::vector<QPoint>{arc.start});
            continue;
        }
        expectChain(px);
        ASSERT_GT(px.size(), 1000u) << c.a << " " << c.from;
        EXPECT_EQ(px.front(), arc.start);
        EXPECT_LE(perPixel, 5.0) << c.a << " " << c.from << " to " << c.to;
    }
}

// A drag's release commits the arc its last move drew: listed again, the
// same arc comes back without a single angle found afresh. An arc that
// differs in any one of its numbers, or in its clip, is listed anew.
TEST(EllipArc, TheSameArcAgainIsNotListedAfresh)
{
    const AxisParallelRect clip(-3000, -3000, 3000, 3000);
    const ArcInPixels arc = rotatedArc(1500, 700, 0.4, QPointF(0.3, -0.2), 1.6, 0.1);
    const std::vector<QPoint> first = ellipticArcPixels(arc, clip);
    ASSERT_GT(first.size(), 100u);
    uint64_t before = ellipticArcAngles();
    EXPECT_EQ(ellipticArcPixels(arc, clip), first);
    EXPECT_EQ(ellipticArcAngles(), before);

    struct Change {
        const char *what;
        void (*apply)(ArcInPixels &, AxisParallelRect &);
    };
    const Change changes[] = {
        {"start", [](ArcInPixels &a, AxisParallelRect &) { a.start.rx() += 1; }},
        {"end", [](ArcInPixels &a, AxisParallelRect &) { a.end.ry() += 1; }},
        {"real start", [](ArcInPixels &a, AxisParallelRect &) { a.realStart.rx() += 1e-9; }},
        {"real end", [](ArcInPixels &a, AxisParallelRect &) { a.realEnd.ry() += 1e-9; }},
        {"offset", [](ArcInPixels &a, AxisParallelRect &) { a.offset.rx() += 1e-9; }},
        {"axes", [](ArcInPixels &a, AxisParallelRect &) { a.b += 1e-9; }},
        {"turn", [](ArcInPixels &a, AxisParallelRect &) { a.uy += 1e-12; }},
        {"clip", [](ArcInPixels &, AxisParallelRect &c) { c.xmax -= 1; }},
    };
    for (const Change &c : changes) {
        ArcInPixels changed = arc;
        AxisParallelRect changedClip = clip;
        c.apply(changed, changedClip);
        before = ellipticArcAngles();
        ellipticArcPixels(changed, changedClip);
        EXPECT_GT(ellipticArcAngles(), before) << c.what;
        // and the first arc is listed anew after it, as it was
        EXPECT_EQ(ellipticArcPixels(arc, clip), first) << c.what;
    }
}

namespace {

// Each pixel's two coordinates, in the order listed.
uint64_t digestOf(const std::vector<QPoint> &px)
{
    uint64_t h = 1469598103934665603ull;
    for (const QPoint &p : px)
        for (int32_t v : {p.x(), p.y()})
            for (int i = 0; i < 4; ++i) {
                h ^= uint8_t(uint32_t(v) >> (8 * i));
                h *= 1099511628211ull;
            }
    return h;
}

} // namespace

// The pixels and their order are those the walk has always listed: the
// drawn curves, their undo records and the gap fillers between slanted
// pens' stamps depend on both. Thin, flat, steep, huge and tiny ellipses,
// quarters in each quadrant, short arcs and all but whole ones, circles
// whose points tie, and clips that cut the arc.
TEST(EllipArc, ListingsKeepTheirPixelsAndOrder)
{
    struct Case {
        const char *what;
        double a, b, turn;
        QPointF offset;
        double from, to;
        AxisParallelRect clip;
        size_t size;
        uint64_t digest;
    };
    const Case cases[] = {
        {"quarter", 1500, 700, 0.4, {0.3, -0.2}, 1.6, 0.1, {-5000, -5000, 5000, 5000}, 1670, 0xcd469892b3afbe21ull},
        {"most of a turn", 1500, 700, 0.4, {0.3, -0.2}, 6.0, 0.4, {-5000, -5000, 5000, 5000},
         5981, 0xbb25f25463f66112ull},
        {"short", 1500, 700, 0.4, {0.3, -0.2}, 2.5, 2.45, {-5000, -5000, 5000, 5000}, 45, 0x3b2ac5e8b1b1c7f9ull},
        {"all but a sliver", 400, 400, 0.0, {0.4, -0.3}, 2.0, 2.01, {-1000, -1000, 1000, 1000},
         2260, 0x2a826c4efb57b7a0ull},
        {"whole, ends in one pixel", 300, 120, 0.9, {0.1, 0.2}, 1.0, 1.0 + 1e-6, {-1000, -1000, 1000, 1000},
         1195, 0x7143fc766a597dd4ull},
        {"ends in one pixel, the start alone", 300, 120, 0.9, {0.1, 0.2}, 1.0, 1.0 - 1e-6, {-1000, -1000, 1000, 1000},
         1, 0x332b57f93126730bull},
        {"circle on the grid", 500, 500, 0.0, {0, 0}, 3.9, 0.3, {-1000, -1000, 1000, 1000},
         1611, 0x4281651e107a87ddull},
        {"circle on half pixels", 64, 64, 0.0, {0.5, 0.5}, 5.5, 0.2, {-100, -100, 100, 100},
         307, 0x7d4ef0d8877f395bull},
        {"tiny", 3.2, 1.1, 2.0, {0.1, 0.45}, 5.0, 1.0, {-10, -10, 10, 10}, 11, 0x6e2ed5f898df6f72ull},
        {"below a pixel", 0.6, 0.3, 0.0, {0.2, 0.2}, 3.0, 0.5, {-10, -10, 10, 10}, 2, 0x842360170b01e222ull},
        {"thin", 800, 0.8, 0.3, {0.1, 0.2}, 2.0, 5.5, {-1000, -1000, 1000, 1000}, 1261, 0x6b780ee32c71bd8bull},
        {"thin and steep", 30000, 250, 1.1, {0.4, -0.3}, 3.0, 0.2, {-40000, -40000, 40000, 40000},
         52680, 0x5b8192cdc44efe7dull},
        {"steep", 900, 90, 1.5707963267948966, {0.3, 0.1}, 4.0, 1.0, {-1000, -1000, 1000, 1000},
         1708, 0x073f88f14783d5bcull},
        {"huge", 24000, 11000, 0.4, {0.4, -0.3}, 1.6, 0.1, {-40000, -40000, 40000, 40000},
         26609, 0x54d74115b7dd0409ull},
        {"large pen drawn finer", 42236.85, 7091.44, 0.7558, {0, 0}, 2.2, 1.7, {-50000, -50000, 50000, 50000},
         14272, 0x38423c4a7a7c2adbull},
        {"first quadrant", 60, 35, 0.2, {0.25, -0.4}, 1.45, 0.1, {-100, -100, 100, 100}, 62, 0x2725ada60ae013bfull},
        {"second quadrant", 60, 35, 0.2, {0.25, -0.4}, 3.02, 1.67, {-100, -100, 100, 100}, 59, 0xf02a9d1cd84a6681ull},
        {"third quadrant", 60, 35, 0.2, {0.25, -0.4}, 4.59, 3.24, {-100, -100, 100, 100}, 62, 0x256d0fad19879dabull},
        {"fourth quadrant", 60, 35, 0.2, {0.25, -0.4}, 6.16, 4.81, {-100, -100, 100, 100}, 58, 0x4b9f58af86163e22ull},
        {"across the start of the angles", 60, 35, 2.6, {-0.3, 0.15}, 0.7, 5.6, {-100, -100, 100, 100},
         52, 0xc70bb3efede8d320ull},
        {"clip cuts the quarter", 1500, 700, 0.4, {0.3, -0.2}, 1.6, 0.1, {-200, -5000, 900, 800},
         397, 0xd2a533124ffe9259ull},
        {"clip of one column", 1500, 700, 0.4, {0.3, -0.2}, 6.0, 0.4, {100, -5000, 100, 5000},
         2, 0x8e6caf4c55a8fe64ull},
        {"clip of one row", 1500, 700, 0.4, {0.3, -0.2}, 6.0, 0.4, {-5000, 250, 5000, 250}, 2, 0xd48b6ce03112f8b6ull},
        {"clip beside the arc", 1500, 700, 0.4, {0.3, -0.2}, 1.6, 0.1, {-5000, -5000, -3000, -3000},
         0, 0x14650fb0739d0383ull},
        {"clip inside the ellipse", 200, 150, 0.7, {0.1, 0.1}, 6.0, 0.3, {-50, -50, 50, 50}, 0, 0x14650fb0739d0383ull},
    };
    for (const Case &c : cases) {
        const ArcInPixels arc = rotatedArc(c.a, c.b, c.turn, c.offset, c.from, c.to);
        const std::vector<QPoint> px = ellipticArcPixels(arc, c.clip);
        EXPECT_EQ(px.size(), c.size) << c.what;
        EXPECT_EQ(digestOf(px), c.digest) << c.what;
    }
}

// A point of the columns' pass can only meet the pixel of the other point
// of its column, and a point of the rows' pass that of the other point of
// its row or a pixel of the columns' pass: a flat arc, listed mostly by
// columns, looks up few pixels; a steep one at most one a point. (Each
// point looked for its pixel both by column and by row: two look-ups or
// more a pixel.)
TEST(EllipArc, PointsLookUpOnlyThePixelsTheyCanMeet)
{
    struct Case {
        const char *what;
        double a, b, turn, from, to;
        AxisParallelRect clip;
        double mostPerPixel;
    };
    const Case cases[] = {
        {"quarter", 1500, 700, 0.4, 1.6, 0.1, {-5000, -5000, 5000, 5000}, 0.2},
        {"thin", 800, 0.8, 0.3, 2.0, 5.5, {-1000, -1000, 1000, 1000}, 0.2},
        {"huge", 24000, 11000, 0.4, 1.6, 0.1, {-40000, -40000, 40000, 40000}, 0.2},
        {"thin and steep", 30000, 250, 1.1, 3.0, 0.2, {-40000, -40000, 40000, 40000}, 2.2},
    };
    for (const Case &c : cases) {
        const ArcInPixels arc = rotatedArc(c.a, c.b, c.turn, QPointF(0.35, -0.15), c.from, c.to);
        const uint64_t before = ellipticArcLookups();
        const std::vector<QPoint> px = ellipticArcPixels(arc, c.clip);
        ASSERT_GT(px.size(), 1000u) << c.what;
        EXPECT_LE(double(ellipticArcLookups() - before), c.mostPerPixel * double(px.size())) << c.what;
    }
}

// In the columns (rows) the arc's box spans, the ellipse's other branch
// mostly lies beyond the box across them: its points are set aside
// without an angle, and an arc within a quarter finds about one angle a
// pixel. (Before, every point rounded into the clip was weighed: two or
// three a pixel here.)
TEST(EllipArc, PointsBeyondTheArcsBoxAcrossFindNoAngle)
{
    struct Case {
        const char *what;
        double a, b, turn;
        QPointF offset;
        double from, to;
        AxisParallelRect clip;
    };
    const Case cases[] = {
        {"quarter", 1500, 700, 0.4, {0.3, -0.2}, 1.6, 0.1, {-5000, -5000, 5000, 5000}},
        {"huge", 24000, 11000, 0.4, {0.4, -0.3}, 1.6, 0.1, {-40000, -40000, 40000, 40000}},
        {"large pen drawn finer", 42236.85, 7091.44, 0.7558, {0, 0}, 2.2, 1.7, {-50000, -50000, 50000, 50000}},
        {"first quadrant", 60, 35, 0.2, {0.25, -0.4}, 1.45, 0.1, {-100, -100, 100, 100}},
        {"clip cuts the quarter", 1500, 700, 0.4, {0.3, -0.2}, 1.6, 0.1, {-200, -5000, 900, 800}},
    };
    for (const Case &c : cases) {
        const ArcInPixels arc = rotatedArc(c.a, c.b, c.turn, c.offset, c.from, c.to);
        const uint64_t before = ellipticArcAngles();
        const std::vector<QPoint> px = ellipticArcPixels(arc, c.clip);
        ASSERT_GT(px.size(), 50u) << c.what;
        EXPECT_LE(double(ellipticArcAngles() - before), 1.1 * double(px.size())) << c.what;
    }
}
