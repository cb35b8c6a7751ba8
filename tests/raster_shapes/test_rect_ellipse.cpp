#include "ShapeTestUtil.h"

#include "raster/DrawOp.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/Pen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

using namespace shapetest;

namespace {

PixelSet drawRect(QImage &img, AxisParallelRect r, int pen, PenShape shape, bool fill = false)
{
    DrawingParameters dp = paramsFor(img, pen, pen, shape, fill);
    RectOp op;
    op.shapeRect = r;
    op.softwareDraw(dp);
    return setPixels(img);
}

PixelSet outlineOf(int x0, int y0, int x1, int y1)
{
    PixelSet s;
    for (int x = x0; x <= x1; ++x)
        s.insert({x, y0}), s.insert({x, y1});
    for (int y = y0; y <= y1; ++y)
        s.insert({x0, y}), s.insert({x1, y});
    return s;
}

} // namespace

TEST(RectOp, SquarePenOutlines)
{
    QImage img = clearMono(16, 16);
    EXPECT_EQ(drawRect(img, AxisParallelRect(2, 2, 5, 5), 1, PenShapeSquare), outlineOf(2, 2, 6, 6));

    img = clearMono(16, 16);
    const PixelSet got = drawRect(img, AxisParallelRect(2, 2, 5, 5), 3, PenShapeSquare);
    PixelSet want;
    for (int y = 1; y <= 7; ++y)
        for (int x = 1; x <= 7; ++x)
            if (y != 4 || x <= 3 || x >= 5)
                want.insert({x, y});
    EXPECT_EQ(got, want);
}

// The span path of square pens equals stamping the square pen at every
// outline pixel, for odd and even pens, filled or not, and clipped.
TEST(RectOp, SquareSpansEqualStampedPen)
{
    struct Case {
        AxisParallelRect r;
        int pen;
        bool fill;
    };
    const Case cases[] = {{{4, 5, 12, 9}, 3, false}, {{4, 5, 12, 9}, 4, false}, {{-3, -2, 8, 30}, 5, false},
                          {{6, 6, 7, 7}, 6, false},  {{3, 4, 13, 9}, 2, true},  {{20, 1, 40, 3}, 4, false}};
    for (const Case &c : cases) {
        QImage a = clearMono(24, 20);
        const PixelSet got = drawRect(a, c.r, c.pen, PenShapeSquare, c.fill);

        QImage b = clearMono(24, 20);
        DrawingParameters dp = paramsFor(b, c.pen, c.pen, PenShapeSquare, c.fill);
        const Pen pen = Pen::createFilled(dp);
        const int x0 = c.r.xmin, y0 = c.r.ymin, x1 = c.r.xmax + 1, y1 = c.r.ymax + 1;
        for (int x = x0; x <= x1; ++x)
            pen.stampAt(dp, x, y0), pen.stampAt(dp, x, y1);
        for (int y = y0; y <= y1; ++y)
            pen.stampAt(dp, x0, y), pen.stampAt(dp, x1, y);
        if (c.fill)
            for (int y = y0; y <= y1; ++y)
                dp.setSpanClipped(y, x0, x1);
        EXPECT_EQ(got, setPixels(b)) << c.r << " pen " << c.pen;
    }
}

TEST(RectOp, PenPathAndClipping)
{
    // A 1x1 circle pen stamps the same outline as the square pen.
    QImage img = clearMono(16, 16);
    EXPECT_EQ(drawRect(img, AxisParallelRect(2, 2, 5, 5), 1, PenShapeCircle), outlineOf(2, 2, 6, 6));

    // Partly outside: only what lies inside; wholly outside: nothing.
    img = clearMono(8, 8);
    const PixelSet part = drawRect(img, AxisParallelRect(-3, 4, 20, 20), 3, PenShapeCircle);
    EXPECT_FALSE(part.empty());
    for (const auto &p : part)
        EXPECT_GE(p.second, 3);
    for (PenShape s : {PenShapeCircle, PenShapeSquare}) {
        img = clearMono(8, 8);
        EXPECT_TRUE(drawRect(img, AxisParallelRect(100, 100, 4000000, 4000000), 5, s).empty());
        img = clearMono(8, 8);
        EXPECT_TRUE(drawRect(img, AxisParallelRect(-50, -40, -10, -9), 3, s, true).empty());
    }
}

namespace {

bool onEllipse(const std::pair<int, int> &p, const AxisParallelRect &r)
{
    return ellipseWithin(p, r.xmin, r.ymin, r.xmax, r.ymax, 0.5);
}

} // namespace

// A 1-pixel pen draws the ellipse of the shape rectangle grown by one column
// and row: the outline is one 8-connected ring on that ellipse, symmetric and
// touching the four sides; filled, every row is one symmetric run out to the
// outline.
TEST(EllipseOp, ThinPenDrawsTheEllipse)
{
    for (const AxisParallelRect shape : {AxisParallelRect(3, 2, 14, 9), AxisParallelRect(5, 4, 30, 29)}) {
        const AxisParallelRect walked(shape.xmin, shape.ymin, shape.xmax + 1, shape.ymax + 1);
        SCOPED_TRACE(testing::Message() << shape);
        PixelSet ring;
        for (bool fill : {false, true}) {
            QImage img = clearMono(40, 40);
            DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle, fill);
            EllipseOp op;
            op.shapeRect = shape;
            op.softwareDraw(dp);
            const PixelSet px = setPixels(img);
            ASSERT_FALSE(px.empty());
            std::map<int, std::pair<int, int>> rows; // y -> leftmost, rightmost
            for (const auto &p : px) {
                EXPECT_TRUE(px.count({walked.xmin + walked.xmax - p.first, p.second})) << p.first << "," << p.second;
                EXPECT_TRUE(px.count({p.first, walked.ymin + walked.ymax - p.second})) << p.first << "," << p.second;
                auto it = rows.find(p.second);
                if (it == rows.end())
                    rows[p.second] = {p.first, p.first};
                else
                    it->second = {std::min(it->second.first, p.first), std::max(it->second.second, p.first)};
            }
            EXPECT_EQ(rows.begin()->first, walked.ymin);
            EXPECT_EQ(rows.rbegin()->first, walked.ymax);
            EXPECT_EQ(int(rows.size()), walked.ymax - walked.ymin + 1);
            if (!fill) {
                ring = px;
                EXPECT_TRUE(eightConnected(px));
                int left = walked.xmax, right = walked.xmin;
                for (const auto &p : px) {
                    EXPECT_TRUE(onEllipse(p, walked)) << p.first << "," << p.second;
                    left = std::min(left, p.first);
                    right = std::max(right, p.first);
                }
                EXPECT_EQ(left, walked.xmin);
                EXPECT_EQ(right, walked.xmax);
                continue;
            }
            for (const auto &[y, span] : rows) {
                for (int x = span.first; x <= span.second; ++x)
                    EXPECT_TRUE(px.count({x, y})) << x << "," << y;
                // the run ends where the outline of that row does
                int ol = walked.xmax + 1, orr = walked.xmin - 1;
                for (const auto &p : ring)
                    if (p.second == y) {
                        ol = std::min(ol, p.first);
                        orr = std::max(orr, p.first);
                    }
                EXPECT_EQ(span, std::make_pair(ol, orr)) << "row " << y;
            }
        }
    }
}

// The 1-bit image and the spans image of one draw cover the same pixels;
// a small ellipse (filled pen) and a large one (hollow pen) alike.
TEST(EllipseOp, ThickPenBitsMatchSpans)
{
    for (AxisParallelRect shape : {AxisParallelRect(20, 20, 24, 23), AxisParallelRect(5, 8, 50, 40)}) {
        QImage img = clearMono(64, 64);
        KanvoxSpansImageSet set(64, 64);
        DrawingParameters dp = paramsFor(img, 11, 11, PenShapeCircle);
        dp.spansImageSet = &set;
        dp.selectCurrentSpansImage();
        EllipseOp op;
        op.shapeRect = shape;
        op.softwareDraw(dp);
        int count = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                ASSERT_EQ(bit(img, x, y), set.pixel(x, y)) << x << "," << y;
                count += bit(img, x, y);
            }
        EXPECT_GT(count, 0);
        // The centre of the small one lies under the filled pen.
        if (shape.xmax - shape.xmin < 10)
            EXPECT_TRUE(bit(img, 22, 22));
        else
            EXPECT_FALSE(bit(img, 28, 24)); // the large one stays hollow
    }
}

// Slanted line pens with thick lines add the gap pens: the same ring plus
// the gap pixels, written alike into both targets.
TEST(EllipseOp, SlantedPenGapFillers)
{
    for (PenShape shape : {PenShapeSlantedLine, PenShapeBackSlantedLine}) {
        PixelSet plain, withGaps;
        for (bool thick : {false, true}) {
            QImage img = clearMono(80, 80);
            KanvoxSpansImageSet set(80, 80);
            DrawingParameters dp = paramsFor(img, 6, 6, shape);
            dp.thickLines = thick;
            dp.spansImageSet = &set;
            dp.selectCurrentSpansImage();
            EllipseOp op;
            op.shapeRect = AxisParallelRect(10, 12, 65, 60);
            op.softwareDraw(dp);
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 80; ++x)
                    ASSERT_EQ(bit(img, x, y), set.pixel(x, y)) << x << "," << y;
            (thick ? withGaps : plain) = setPixels(img);
        }
        EXPECT_FALSE(plain.empty());
        for (const auto &p : plain)
            EXPECT_TRUE(withGaps.count(p));
        EXPECT_GT(withGaps.size(), plain.size()) << "shape " << shape;
    }
}
