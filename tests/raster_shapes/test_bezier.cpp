#include "ShapeTestUtil.h"

#include "raster/BezierWalk.h"
#include "raster/DrawOp.h"

#include <gtest/gtest.h>

#include <vector>

using namespace shapetest;
using bezier::Point64;

TEST(BezierWalk, InitialParameterByExtent)
{
    struct Case {
        int64_t extent, denominator, step;
    };
    const Case cases[] = {{0, 4096, 256},       {1, 4096, 4096},       {10, 4090, 409},
                          {1023, 4092, 4},      {1024, 1024, 1},       {5000, 5000, 1},
                          {0x400000, 0x400000, 1}, {0x400001, 0x200000, 1}};
    for (const Case &c : cases) {
        const bezier::Parameter p = bezier::initialParameter(c.extent);
        EXPECT_EQ(p.denominator, c.denominator) << c.extent;
        EXPECT_EQ(p.step, c.step) << c.extent;
    }
    const Point64 line[2] = {{3, 7}, {13, 2}};
    EXPECT_EQ(bezier::SegmentWalker(line, 1).extent(), 10);
}

namespace {

std::vector<Point64> walk(std::vector<Point64> pts)
{
    std::vector<Point64> out;
    bezier::SegmentWalker(pts.data(), pts.size() == 2 ? 1 : 3).walk([&](const Point64 &p) { out.push_back(p); });
    return out;
}

} // namespace

// Every walked pixel touches the one before, none repeats it, and the walk
// ends exactly on the end point, also when the end lies far from the rest.
TEST(BezierWalk, ConnectedAndEndsOnTheEndPoint)
{
    const std::vector<std::vector<Point64>> segments = {
        {{0, 0}, {10, 3}},
        {{5, 5}, {5005, 1}},
        {{0, 0}, {30, 80}, {90, -40}, {120, 10}},
        {{0, 0}, {0, 0}, {0, 0}, {3000, -2000}},
        {{-7, 4}, {200, 300}, {-150, 280}, {60, 5}}, // a loop
        {{100, 100}, {101, 100}, {100, 101}, {102, 102}},
        {{0, 0}, {40000, 0}, {-40000, 1}, {1, 1}},
    };
    for (const auto &seg : segments) {
        const std::vector<Point64> px = walk(seg);
        ASSERT_FALSE(px.empty());
        EXPECT_EQ(px.back(), seg.back());
        Point64 last = seg.front();
        for (const Point64 &p : px) {
            EXPECT_EQ(bezier::chebyshev(p, last), 1) << p.x << "," << p.y;
            last = p;
        }
    }
}

TEST(BezierWalk, StraightSegmentFollowsTheLine)
{
    const std::vector<Point64> px = walk({{0, 0}, {10, 4}});
    ASSERT_EQ(px.size(), 10u);
    for (const Point64 &p : px)
        EXPECT_LE(std::llabs(5 * p.y - 2 * p.x), 3) << p.x; // within half a pixel of y = 0.4 x
}

TEST(BezierWalk, CoincidentPointsStayPut)
{
    EXPECT_TRUE(walk({{4, 4}, {4, 4}, {4, 4}, {4, 4}}).empty());
    EXPECT_TRUE(walk({{4, 4}, {4, 4}}).empty());
}

TEST(BezierOp, ChainsAndBadSegmentIndices)
{
    // Two identical points: the filled pen once, nothing else.
    QImage img = clearMono(16, 16);
    DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle);
    BezierOp op;
    std::vector<QPoint> poly{QPoint(5, 6), QPoint(5, 6)};
    op.controlPolygon = &poly;
    op.softwareDraw(dp);
    EXPECT_EQ(setPixels(img), (PixelSet{{5, 6}}));

    // A segment that would need points beyond the polygon is reported and skipped.
    img = clearMono(16, 16);
    dp = paramsFor(img, 1, 1, PenShapeCircle);
    poly = {QPoint(1, 1), QPoint(4, 1), QPoint(8, 1), QPoint(12, 1), QPoint(12, 5), QPoint(12, 9)};
    std::vector<int> starts{0, 3};
    op.segmentStarts = &starts;
    testing::internal::CaptureStdout();
    op.softwareDraw(dp);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "3\n");
    const PixelSet px = setPixels(img);
    EXPECT_EQ(px.size(), 12u); // row 1, columns 1 to 12
    for (const auto &p : px)
        EXPECT_EQ(p.second, 1);
}
