#include "ShapeTestUtil.h"

#include "raster/DrawOp.h"
#include "raster/EllipseRasterizer.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/Pen.h"

#include <gtest/gtest.h>

using namespace shapetest;

namespace {

PixelSet drawRect(QImage &img, AxisParallelRect r, int pen, PenShape shape, bool fill = false)
{
    DrawingParameters dp = paramsFor(img, pen, pen, shape, fill);
    RectOp op(nullptr);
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

TEST(EllipseOp, ThinPenSetsTheWalkersPixels)
{
    const AxisParallelRect shape(3, 2, 14, 9);
    const AxisParallelRect walked(3, 2, 15, 10); // one more column and row
    for (bool fill : {false, true}) {
        QImage img = clearMono(20, 16);
        DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle, fill);
        EllipseOp op(nullptr);
        op.shapeRect = shape;
        op.softwareDraw(dp);

        PixelSet want;
        rasterizeEllipse(walked, [&](const AxisParallelRect &r, int) {
            if (fill) {
                for (int x = r.xmin; x <= r.xmax; ++x)
                    want.insert({x, r.ymin}), want.insert({x, r.ymax});
            } else {
                want.insert({r.xmin, r.ymin}), want.insert({r.xmax, r.ymin});
                want.insert({r.xmin, r.ymax}), want.insert({r.xmax, r.ymax});
            }
        });
        EXPECT_EQ(setPixels(img), want) << "fill " << fill;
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
        EllipseOp op(nullptr);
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
            EllipseOp op(nullptr);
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
