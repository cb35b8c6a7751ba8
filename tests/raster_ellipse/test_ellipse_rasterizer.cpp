#include "raster/EllipseRasterizer.h"
#include "pixel_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <random>
#include <utility>
#include <vector>

namespace {

// Widest span each row gets from the reported rectangles.
using RowCover = std::map<int, std::pair<int, int>>;

struct Recorder {
    RowCover rows;
    std::vector<AxisParallelRect> rects;
    std::vector<std::pair<AxisParallelRect, AxisParallelRect>> gaps;

    void addRow(int y, int x0, int x1)
    {
        auto it = rows.find(y);
        if (it == rows.end())
            rows[y] = {x0, x1};
        else
            it->second = {std::min(it->second.first, x0), std::max(it->second.second, x1)};
    }
    void run(const AxisParallelRect &r, bool gapFlag = false)
    {
        rasterizeEllipse(
            r,
            [&](const AxisParallelRect &s, int) {
                rects.push_back(s);
                addRow(s.ymin, s.xmin, s.xmax);
                addRow(s.ymax, s.xmin, s.xmax);
            },
            gapFlag, [&](const AxisParallelRect &a, const AxisParallelRect &b, int) { gaps.push_back({a, b}); });
    }
};

} // namespace

TEST(EllipseRasterizer, FiveByFiveCircle)
{
    Recorder rec;
    rec.run(AxisParallelRect(0, 0, 4, 4));
    RowCover expected = {{0, {1, 3}}, {1, {0, 4}}, {2, {0, 4}}, {3, {0, 4}}, {4, {1, 3}}};
    EXPECT_EQ(rec.rows, expected);
}

TEST(EllipseRasterizer, DegenerateRectangles)
{
    Recorder one;
    one.run(AxisParallelRect(3, 7, 3, 7));
    ASSERT_EQ(one.rects.size(), 1u);
    EXPECT_EQ(one.rects[0], AxisParallelRect(3, 7, 3, 7));

    // one pixel wide: row pairs from the middle outwards
    Recorder column;
    column.run(AxisParallelRect(2, 0, 2, 4));
    std::vector<AxisParallelRect> expected = {{2, 2, 2, 2}, {2, 1, 2, 3}, {2, 0, 2, 4}};
    EXPECT_EQ(column.rects, expected);

    Recorder even;
    even.run(AxisParallelRect(2, 0, 2, 3));
    expected = {{2, 1, 2, 2}, {2, 0, 2, 3}};
    EXPECT_EQ(even.rects, expected);

    Recorder row;
    row.run(AxisParallelRect(0, 5, 3, 5));
    expected = {{1, 5, 2, 5}, {0, 5, 3, 5}};
    EXPECT_EQ(row.rects, expected);

    Recorder empty;
    empty.run(AxisParallelRect(5, 0, 4, 3));
    empty.run(AxisParallelRect(0, 5, 3, 4));
    EXPECT_TRUE(empty.rects.empty());
}

// Over random rectangles: every row of the rectangle is covered, nothing lies
// outside it, the cover is mirror-symmetric and reaches all four sides.
TEST(EllipseRasterizer, RandomRectanglesFillTheirBox)
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pos(-50, 50), size(0, 120);
    for (int n = 0; n < 400; ++n) {
        const int x0 = pos(rng), y0 = pos(rng);
        const AxisParallelRect r(x0, y0, x0 + size(rng), y0 + size(rng));
        Recorder rec;
        rec.run(r, true);
        SCOPED_TRACE(testing::Message() << r);
        ASSERT_EQ(int(rec.rows.size()), r.ymax - r.ymin + 1);
        int left = r.xmax, right = r.xmin;
        for (const auto &[y, span] : rec.rows) {
            ASSERT_GE(y, r.ymin);
            ASSERT_LE(y, r.ymax);
            ASSERT_GE(span.first, r.xmin);
            ASSERT_LE(span.second, r.xmax);
            // mirror row and mirror columns
            const auto &m = rec.rows.at(r.ymin + r.ymax - y);
            ASSERT_EQ(m, span);
            ASSERT_EQ(span.first - r.xmin, r.xmax - span.second);
            left = std::min(left, span.first);
            right = std::max(right, span.second);
        }
        EXPECT_EQ(left, r.xmin);
        EXPECT_EQ(right, r.xmax);
    }
}

TEST(EllipseRasterizer, GapsOnlyWhenAsked)
{
    Recorder with, without;
    with.run(AxisParallelRect(0, 0, 40, 20), true);
    without.run(AxisParallelRect(0, 0, 40, 20), false);
    EXPECT_FALSE(with.gaps.empty());
    EXPECT_EQ(with.rects, without.rects);
    for (const auto &g : with.gaps) {
        // the two steps of a gap are one pixel apart on both axes
        EXPECT_EQ(std::abs(g.first.xmin - g.second.xmin), 1);
        EXPECT_EQ(std::abs(g.first.ymin - g.second.ymin), 1);
    }
}

namespace {

using Pixels = PixelSet;

Pixels outline(const AxisParallelRect &r)
{
    Pixels px;
    rasterizeEllipse(r, [&](const AxisParallelRect &s, int) {
        px.insert({s.xmin, s.ymin});
        px.insert({s.xmax, s.ymin});
        px.insert({s.xmin, s.ymax});
        px.insert({s.xmax, s.ymax});
    });
    return px;
}

bool curveWithin(const std::pair<int, int> &p, const AxisParallelRect &r, double d)
{
    return ellipseWithin(p, r.xmin, r.ymin, r.xmax, r.ymax, d);
}

void expectRing(const Pixels &px, const AxisParallelRect &r)
{
    EXPECT_TRUE(eightConnected(px));
    for (const auto &p : px) {
        EXPECT_TRUE(px.count({r.xmin + r.xmax - p.first, p.second})) << p.first << "," << p.second;
        EXPECT_TRUE(px.count({p.first, r.ymin + r.ymax - p.second})) << p.first << "," << p.second;
    }
}

} // namespace

// Checked against the curve rather than the walker's own steps: the outline
// is one 8-connected ring, symmetric about both axes of the rectangle. The
// curve passes through every pixel of circles and near-circles; where long
// ellipses join their two passes the walk may stray by less than a pixel.
TEST(EllipseRasterizer, OutlineFollowsTheEllipse)
{
    for (int a = 1; a <= 100; ++a)
        for (int extra : {0, 1}) {
            const AxisParallelRect r(-7, 3, -7 + a, 3 + a + extra);
            SCOPED_TRACE(testing::Message() << r);
            const Pixels px = outline(r);
            expectRing(px, r);
            for (const auto &p : px)
                EXPECT_TRUE(curveWithin(p, r, 0.5)) << p.first << "," << p.second;
        }
    std::mt19937 rng(319);
    std::uniform_int_distribution<int> pos(-20, 20), size(1, 90);
    for (int n = 0; n < 400; ++n) {
        const int x0 = pos(rng), y0 = pos(rng);
        const AxisParallelRect r(x0, y0, x0 + size(rng), y0 + size(rng));
        SCOPED_TRACE(testing::Message() << r);
        const Pixels px = outline(r);
        expectRing(px, r);
        for (const auto &p : px)
            EXPECT_TRUE(curveWithin(p, r, 0.9)) << p.first << "," << p.second;
    }
}
