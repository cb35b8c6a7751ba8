#include "ShapeTestUtil.h"

#include "raster/DrawOp.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/Pen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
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

// An ellipse laid into many small tile placements, some mirrored, gets in
// each the pixels it has there when drawn whole into one large target,
// in a 1-bit image with spans beside it and in spans alone; each placement
// stamps only the points near it, so all of them together stamp a few
// times what one whole draw does, not the whole outline each, and the
// placements share the ellipse's walk.
TEST(EllipseOp, TilePlacementsStampOnlyThePointsNearThem)
{
    struct Case {
        const char *name;
        int pen;
        PenShape shape;
        bool thick, fill;
        AxisParallelRect shape_;
    };
    const AxisParallelRect big(10, 5, 330, 250);
    const Case cases[] = {
        {"circle pen", 9, PenShapeCircle, false, false, big},
        {"large circle pen, filled", 41, PenShapeCircle, false, true, big},
        {"square pen", 5, PenShapeSquare, false, false, big},
        {"slanted pen with gaps", 6, PenShapeSlantedLine, true, false, big},
        {"filled pen on a small ellipse", 41, PenShapeCircle, false, false, AxisParallelRect(60, 60, 80, 75)},
        {"quarters mirrored", 5, PenShapeCircle, false, false, AxisParallelRect(40, 30, 100, 56)},
    };
    constexpr int W = 64, H = 48;
    // Placements showing the layer's boxes from (a, b), W x H each, apart.
    std::vector<TileTransform> placements;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const int a = -30 + 80 * i, b = -20 + 70 * j;
            const bool mh = i & 1, mv = j & 1;
            placements.emplace_back(QPoint(mh ? a + W - 1 : a, mv ? b + H - 1 : b), mh, mv);
        }
    // The whole target: layer box (-60, -60) to (419, 339), mirrored alike.
    constexpr int BW = 480, BH = 400;
    auto whole = [&](const TileTransform &t) {
        return TileTransform(QPoint(t.mirrorHor() ? 419 : -60, t.mirrorVert() ? 339 : -60), t.mirrorHor(),
                             t.mirrorVert());
    };
    // Layer pixel of target pixel (x, y) under t.
    auto layerOf = [](const TileTransform &t, int x, int y) {
        const QPoint o = t.origCoordOffset;
        return QPoint(t.mirrorHor() ? o.x() - x : o.x() + x, t.mirrorVert() ? o.y() - y : o.y() + y);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EllipseOp op;
        op.shapeRect = c.shape_;
        auto params = [&](QImage *img, KanvoxSpansImageSet &set, const TileTransform &t) {
            DrawingParameters dp;
            if (img)
                dp = paramsFor(*img, c.pen, c.pen, c.shape, c.fill);
            dp.penWidth = dp.penHeight = dp.scaledPenWidth = dp.scaledPenHeight = c.pen;
            dp.penShape = c.shape;
            dp.fill = c.fill;
            dp.thickLines = c.thick;
            dp.selectTileTransform(t);
            dp.spansImageSet = &set;
            dp.selectCurrentSpansImage();
            return dp;
        };
        for (bool withBits : {true, false}) {
            SCOPED_TRACE(withBits ? "1-bit image and spans" : "spans alone");
            // The placements of one draw.
            std::vector<QImage> images;
            std::vector<std::unique_ptr<KanvoxSpansImageSet>> sets;
            const uint64_t stamps0 = EllipseOp::outlineStamps(), walks0 = EllipseOp::outlineWalks();
            op.beginPlacements();
            for (const TileTransform &t : placements) {
                images.push_back(clearMono(W, H));
                sets.push_back(std::make_unique<KanvoxSpansImageSet>(W, H));
                DrawingParameters dp = params(withBits ? &images.back() : nullptr, *sets.back(), t);
                op.softwareDraw(dp);
            }
            op.endPlacements();
            const uint64_t stamped = EllipseOp::outlineStamps() - stamps0;
            const uint64_t walks = EllipseOp::outlineWalks() - walks0;
            uint64_t wholeStamps = 0;
            size_t drawn = 0;
            for (size_t k = 0; k < placements.size(); ++k) {
                const TileTransform &t = placements[k];
                const QImage &img = images[k];
                const KanvoxSpansImageSet &set = *sets[k];
                QImage bigImg = clearMono(BW, BH);
                KanvoxSpansImageSet bigSet(BW, BH);
                DrawingParameters bigDp = params(withBits ? &bigImg : nullptr, bigSet, whole(t));
                const uint64_t before = EllipseOp::outlineStamps();
                op.softwareDraw(bigDp);
                wholeStamps = EllipseOp::outlineStamps() - before;
                const TileTransform w = whole(t);
                bool any = false;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const QPoint p = layerOf(t, x, y);
                        const int bx = w.mirrorHor() ? w.origCoordOffset.x() - p.x() : p.x() - w.origCoordOffset.x();
                        const int by = w.mirrorVert() ? w.origCoordOffset.y() - p.y() : p.y() - w.origCoordOffset.y();
                        const bool want = bigSet.pixel(bx, by);
                        ASSERT_EQ(set.pixel(x, y), want) << x << "," << y << " placement at " << p.x() << "," << p.y();
                        if (withBits) {
                            ASSERT_EQ(bit(img, x, y), bit(bigImg, bx, by)) << x << "," << y;
                        }
                        any |= want;
                    }
                drawn += any;
            }
            EXPECT_GE(drawn, c.shape_.xmax - c.shape_.xmin > 100 ? 10u : 1u);
            EXPECT_GT(wholeStamps, 0u);
            // A point whose pen reaches two placements is stamped in both.
            EXPECT_LE(3 * stamped, placements.size() * wholeStamps) << "of " << wholeStamps << " for a whole draw";
            // One walk moved to each placement; mirrored ones may need
            // their own where the centre's sign differs.
            EXPECT_LE(walks, 4u);
        }
    }
}
