#include "ShapeTestUtil.h"

#include "document/KanvoxDoc.h"
#include "engine/KanvoxDrawRefresh.h"
#include "engine/DrawOpSet.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxQPainter.h"
#include "raster/KanvoxSpansImageSet.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <vector>

using namespace shapetest;

namespace {

struct RecordingDraw : KanvoxDrawRefresh {
    struct Call {
        QRect ref, drawArea;
        int mode = -1;
        bool hasRegion = false;
        QRegion region;
    };
    std::vector<Call> calls;
    QRect cleared[2];
    // Runs inside every refresh, while the draw that asked for it is going on.
    std::function<void()> during;

    void refreshRBand(QRect ref, QRect drawArea, bool, FinishedMode m, const QRegion *region) override
    {
        Call c;
        c.ref = ref;
        c.drawArea = drawArea;
        c.mode = m;
        c.hasRegion = region != nullptr;
        if (region)
            c.region = *region;
        calls.push_back(c);
        if (during)
            during();
    }
    void clearRectSlot(QRect imgArea, QRect drawArea, bool) override
    {
        cleared[0] = imgArea;
        cleared[1] = drawArea;
    }
    void refreshDirectDraw(QRect, bool, bool, bool, bool, bool, bool, bool, const QRegion *,
                           std::shared_ptr<DirectDrawConfig>) override
    {
        if (during)
            during();
    }
    void cancelPendingRBand() override {}
};

// Counts draws and keeps the tile transform of each.
struct RecordingOp : RubberBandOp {
    std::vector<TileTransform> transforms;
    void draw(const DrawingParameters &dp) override { transforms.push_back(dp.tileTransform); }
};

// A 10 x 10 tile repeated twice across (pos 0..19 x 0..9); tile 1 mirrored.
struct Fixture {
    RecordingDraw engine;
    KanvoxDoc doc;
    Layer layer;
    DrawOpSet set{&doc, &engine};

    explicit Fixture(bool tiled = true, bool mirrorSecond = false)
    {
        layer.imageBuf.create(10, 10, 8);
        doc.layers[0] = &layer;
        doc.count = 1;
        if (tiled) {
            layer.pos = QRect(0, 0, 20, 10);
            layer.useTiles = true;
            layer.tilex = 2;
            layer.tileList.resize(2);
            layer.tileList[0].posMain = QRect(0, 0, 10, 10);
            layer.tileList[1].posMain = QRect(10, 0, 10, 10);
            layer.tileList[1].mirrorHor = mirrorSecond;
            for (Tile &t : layer.tileList)
                t.posSecond = QRect(QPoint(0, 0), QPoint(-1, -1));
        } else {
            layer.pos = QRect(0, 0, 10, 10);
        }
    }
    // The layer is the fixture's, not the document's.
    ~Fixture()
    {
        doc.layers[0] = nullptr;
        doc.count = 0;
    }
};

} // namespace

TEST(DrawOpSet, BoxesAndMargins)
{
    EXPECT_EQ(DrawOpSet::boxOfPoints(5, 5, 5, 5), AxisParallelRect(5, 5, 5, 5));
    EXPECT_EQ(DrawOpSet::boxOfPoints(0, 0, 10, 3), AxisParallelRect(0, 0, 9, 2));
    EXPECT_EQ(DrawOpSet::boxOfPoints(10, 3, 0, 0), AxisParallelRect(0, 0, 9, 2));
    EXPECT_EQ(DrawOpSet::boxOfPointsF(1.5, 2.5, 1.5, 2.5), AxisParallelRect(1, 2, 3, 4));

    Fixture f(true);
    DrawingParameters dp;
    EXPECT_EQ(f.set.expandRect(dp, AxisParallelRect(10, 10, 20, 20), true), AxisParallelRect(8, 8, 23, 23));
    Fixture u(false); // untiled: clipped to pos
    EXPECT_EQ(u.set.expandRect(dp, AxisParallelRect(2, 3, 4, 5), false), AxisParallelRect(0, 1, 7, 8));
    EXPECT_THROW(DrawOpSet(nullptr, &f.engine), std::bad_alloc);
}

TEST(DrawOpSet, EmptyAreaRefreshesOnlyWhenFinishing)
{
    Fixture f(false);
    DrawingParameters dp;
    // A rectangle wholly outside an untiled layer has an empty area.
    f.set.drawRect(dp, QRect(100, 100, 5, 5), true, true, allPreview);
    EXPECT_TRUE(f.engine.calls.empty());
    f.set.drawRect(dp, QRect(100, 100, 5, 5), true, true, allIsFinished);
    ASSERT_EQ(f.engine.calls.size(), 1u);
    EXPECT_FALSE(f.engine.calls[0].hasRegion);
    EXPECT_EQ(f.engine.calls[0].mode, allIsFinished);

    // Without a current layer nothing at all.
    f.doc.layers[0] = nullptr;
    f.set.drawRect(dp, QRect(1, 1, 5, 5), true, true, allIsFinished);
    f.set.clearRect(2, 1, 1, 4, 4, true);
    EXPECT_EQ(f.engine.calls.size(), 1u);
    EXPECT_TRUE(f.engine.cleared[0].isNull());
}

// One draw per tile placement the area touches, and the changed region in
// layer-image coordinates.
TEST(DrawOpSet, TiledLayerDrawsOncePerPlacement)
{
    struct Case {
        AxisParallelRect ref;
        bool mirrored;
        std::vector<TileTransform> transforms;
        QRegion region;
    };
    const Case cases[] = {
        {{2, 2, 5, 5}, false, {TileTransform(QPoint(0, 0), 0u)}, QRegion(QRect(2, 2, 4, 4))},
        {{8, 2, 12, 5}, false, {TileTransform(QPoint(0, 0), 0u), TileTransform(QPoint(10, 0), 0u)},
         QRegion(QRect(8, 2, 2, 4)) + QRegion(QRect(0, 2, 3, 4))},
        {{8, 2, 12, 5}, true, {TileTransform(QPoint(0, 0), 0u), TileTransform(QPoint(19, 0), true, false)},
         QRegion(QRect(8, 2, 2, 4)) + QRegion(QRect(7, 2, 3, 4))},
        // Into the next repeat block on the right: its first tile.
        {{21, 2, 23, 3}, false, {TileTransform(QPoint(20, 0), 0u)}, QRegion(QRect(1, 2, 3, 2))},
    };
    for (const Case &c : cases) {
        Fixture f(true, c.mirrored);
        RecordingOp op;
        op.ref = op.drawArea = c.ref;
        DrawingParameters dp;
        f.set.drawOp(dp, op, true, true, allPreview);
        EXPECT_EQ(op.transforms, c.transforms) << c.ref;
        ASSERT_EQ(f.engine.calls.size(), 1u);
        EXPECT_TRUE(f.engine.calls[0].hasRegion);
        EXPECT_EQ(f.engine.calls[0].region, c.region) << c.ref;
    }
}

// A real rectangle across the tile boundary lands in both placements' spans
// images; one inside a single tile in one image.
TEST(DrawOpSet, RectangleIntoSpansOfTiles)
{
    for (bool across : {false, true}) {
        Fixture f(true);
        auto canvas = std::make_shared<DrawingCanvas>();
        canvas->init(10, 10, 1, false, true, 1);
        DrawingParameters dp;
        dp.initFromDrawingCanvas(canvas);
        dp.penShape = PenShapeSquare;
        const QRect r = across ? QRect(7, 3, 5, 3) : QRect(2, 3, 4, 3);
        f.set.drawRect(dp, r, true, true, allIsFinished);
        const auto &images = canvas->spansImageSet.images();
        size_t nonEmpty = 0;
        for (const auto &e : images)
            nonEmpty += !e.second->isEmpty();
        EXPECT_EQ(nonEmpty, across ? 2u : 1u);
        const KanvoxSpansImage *second = canvas->spansImageSet.findImage(TileTransform(QPoint(10, 0), 0u));
        if (across) {
            ASSERT_TRUE(second);
            EXPECT_TRUE(second->pixel(0, 3)); // main-layer (10, 3)
            EXPECT_TRUE(second->pixel(2, 6)); // the far corner (12, 6)
        }
    }
}

// An arc across many tile placements, some mirrored, each placement's
// canvas larger than a tile (so that each holds much of the arc): every
// placement gets the pixels it gets drawn alone, and the arc's curve is
// walked about once for each kind of placement, not once for each of them.
TEST(DrawOpSet, ArcAcrossPlacementsIsListedOnceAndDrawnAsAlone)
{
    struct Case {
        int pen;
        PenShape shape;
        double centreX; // a centre off the pixel grid too
    };
    for (const Case &c : {Case{1, PenShapeCircle, 10}, Case{3, PenShapeCircle, 10.4}, Case{5, PenShapeSquare, 10.4},
                          Case{4, PenShapeSlantedLine, 10}, Case{6, PenShapeDiamond, 10.4},
                          Case{5, PenShapeHorizontalLine, 10}, Case{5, PenShapeVerticalLine, 10.4}}) {
        Fixture f(true, true);
        // A 40 x 40 canvas drawn through p with the case's pen.
        auto canvasWithPen = [&](std::shared_ptr<DrawingCanvas> &canvas, DrawingParameters &p) {
            canvas = std::make_shared<DrawingCanvas>();
            const bool made = canvas->init(40, 40, 1, false, true, 1);
            p.initFromDrawingCanvas(canvas);
            p.penWidth = p.penHeight = c.pen;
            p.penShape = c.shape;
            return made;
        };
        std::shared_ptr<DrawingCanvas> drawn;
        DrawingParameters dp;
        ASSERT_TRUE(canvasWithPen(drawn, dp));
        const double cx = c.centreX, cy = 5, r = 30;
        const QPointF from(cx + r, cy), to(cx, cy + r), mid(cx + 0.75 * r, cy + 0.75 * r);
        const uint64_t before = ellipticArcAngles();
        f.set.drawEllipArc(dp, from, to, mid, false, true, allIsFinished);
        const uint64_t strokeAngles = ellipticArcAngles() - before;

        // The same placements drawn one by one.
        RealEllipArcOp &op = *f.set.ellipArcOp;
        std::shared_ptr<DrawingCanvas> alone;
        DrawingParameters ap;
        ASSERT_TRUE(canvasWithPen(alone, ap));
        ap.scalePenFor(&op);
        int placements = 0;
        const uint64_t aloneBefore = ellipticArcAngles();
        DrawOpSet::forEachTilePlacement(&f.layer, op.ref, [&](const Tile &t, const TileTransform &tt, const QRect &) {
            op.mirrorHor = t.mirrorHor;
            op.mirrorVert = t.mirrorVert;
            ap.selectTileTransform(tt);
            op.draw(ap);
            ++placements;
        });
        const uint64_t aloneAngles = ellipticArcAngles() - aloneBefore;
        ASSERT_GT(placements, 50);

        const KanvoxSpansImageSet &got = drawn->spansImageSet, &want = alone->spansImageSet;
        ASSERT_EQ(got.imageCount(), want.imageCount());
        size_t nonEmpty = 0;
        for (const auto &e : want.images()) {
            const KanvoxSpansImage *g = got.findImage(e.first);
            ASSERT_NE(g, nullptr) << e.first;
            nonEmpty += !e.second->isEmpty();
            for (int y = 0; y < 40; ++y) {
                const KanvoxSpansImage &w = *e.second;
                ASSERT_EQ(g->row(y).slabs(), w.row(y).slabs()) << e.first << " row " << y << " pen " << c.pen;
            }
        }
        EXPECT_GT(nonEmpty, 20u);
        // One placement drawn alone walks its share of the curve; the stroke
        // walks the whole curve once for each mirror.
        EXPECT_LT(strokeAngles * 4, aloneAngles) << strokeAngles << " against " << aloneAngles;
    }
}

// An arc across many tile placements of a tall canvas: each placement's
// image holds only the rows from the first to the last the arc is drawn
// on, not a row for every row of the canvas.
TEST(DrawOpSet, ArcAcrossPlacementsOfATallCanvasHoldsOnlyTheRowsItDraws)
{
    constexpr int kHeight = 20000;
    Fixture f(true, true);
    auto drawn = std::make_shared<DrawingCanvas>();
    ASSERT_TRUE(drawn->init(40, kHeight, 1, false, true, 1));
    DrawingParameters dp;
    dp.initFromDrawingCanvas(drawn);
    dp.penWidth = dp.penHeight = 3;
    const double cx = 10, cy = 5, r = 30;
    const uint64_t before = KanvoxSpansImage::rowsAllocatedCount();
    f.set.drawEllipArc(dp, QPointF(cx + r, cy), QPointF(cx, cy + r), QPointF(cx + 0.75 * r, cy + 0.75 * r), false,
                       true, allIsFinished);
    const uint64_t made = KanvoxSpansImage::rowsAllocatedCount() - before;

    uint64_t boxRows = 0;
    size_t drawnInto = 0;
    for (const auto &e : drawn->spansImageSet.images()) {
        const KanvoxSpansImage &img = *e.second;
        AxisParallelRect box;
        if (!img.localBoundingBox(box)) {
            EXPECT_EQ(img.rowsAllocated(), img.firstRowAllocated()) << e.first;
            continue;
        }
        ++drawnInto;
        const size_t rows = size_t(box.ymax - box.ymin + 1);
        EXPECT_EQ(img.firstRowAllocated(), size_t(box.ymin)) << e.first;
        EXPECT_EQ(img.rowsAllocated(), size_t(box.ymax) + 1) << e.first;
        EXPECT_TRUE(img.row(box.ymin - 1).isEmpty());
        EXPECT_FALSE(img.pixel(0, box.ymax + 1));
        boxRows += rows;
    }
    EXPECT_GT(drawnInto, 20u);
    EXPECT_EQ(made, boxRows);
    EXPECT_LT(made, uint64_t(kHeight)) << drawnInto << " images drawn into";
}

// The canvas's pixels are replaced while a rectangle is drawn (a refresh that
// changes the canvas mode): the painter the draw saved stays open until its
// owner ends it, and comes back with the state it had before the draw.
TEST(DrawOpSet, RectangleWhoseCanvasIsReplacedDuringTheDraw)
{
    const struct {
        const char *name;
        QRect rect;
        FinishedMode mode;
    } cases[] = {
        {"flat, previewed", QRect(2, 2, 0, 5), allPreview},
        {"flat, finished", QRect(2, 2, 0, 5), allIsFinished},
        {"square, previewed", QRect(2, 2, 4, 4), allPreview},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(false);
        auto canvas = std::make_shared<DrawingCanvas>();
        ASSERT_TRUE(canvas->init(10, 10, 1, true, false, 1));
        f.layer.drawingCanvas = canvas;
        {
            KanvoxQPainter kp(canvas);
            ASSERT_TRUE(kp.painter && kp.painter->isActive());
            kp.painter->setPen(QPen(QBrush(Qt::white), 3));
            kp.penWidth = kp.penHeight = 3;
            int replaced = 0;
            f.engine.during = [&] {
                ++replaced;
                canvas->init(12, 12, 1, true, false, 1);
            };
            DrawingParameters dp;
            dp.resetFromKanvoxQPainter(&kp);
            f.set.drawRect(dp, c.rect, true, true, c.mode);
            ASSERT_GT(replaced, 0) << "the draw asked for no refresh";
            EXPECT_TRUE(kp.painter->isActive()) << "the painter was ended inside the draw";
            EXPECT_EQ(kp.painter->pen().width(), 3) << "the saved state was not restored";
            EXPECT_EQ(canvas->image.width(), 12);
            f.engine.during = nullptr;
            // the owner ends it; a new painter opens on the new pixels
            kp.end();
            EXPECT_FALSE(canvas->image.paintingActive());
            KanvoxQPainter next(canvas);
            EXPECT_TRUE(next.painter->isActive());
        }
        f.layer.drawingCanvas.reset();
    }
}

TEST(DrawOpSet, RepeatOriginsAreBounded)
{
    Fixture f(true);
    auto origins = [&](AxisParallelRect a) { return DrawOpSet::repeatOrigins(&f.layer, a); };
    // Inside pos: only the base block.
    EXPECT_EQ(origins({2, 2, 5, 5}), (DrawOpSet::OriginSet{QPoint(0, 0)}));
    // Starting exactly on the first pixel of the block to the left.
    EXPECT_EQ(origins({-20, 2, -15, 5}), (DrawOpSet::OriginSet{QPoint(0, 0), QPoint(-20, 0)}));
    // Far below a short tile: rows limited by the repeat limit 3.
    const auto far = origins({2, 2, 5, 100000});
    EXPECT_EQ(far.size(), 4u);
    EXPECT_EQ(far.rbegin()->y(), 30);
    // Beyond the limit on every side: nothing more.
    EXPECT_EQ(origins({1000, 1000, 1010, 1010}).size(), 1u);
    // Ordered by y, then x.
    const auto grid = origins({-5, -5, 25, 15});
    EXPECT_EQ(grid.size(), 9u);
    EXPECT_EQ(*grid.begin(), QPoint(-20, -10));
    EXPECT_EQ(*std::next(grid.begin()), QPoint(0, -10));
}

TEST(DrawOpSet, PointMapping)
{
    // 3 x 2 tiles of 10 x 10 with rows shifted by 5: row 1's last tile wraps.
    Layer layer;
    layer.imageBuf.create(10, 10, 8);
    layer.pos = QRect(0, 0, 30, 20);
    layer.useTiles = true;
    layer.tilex = 3;
    layer.tiley = 2;
    layer.tileOffx = Fraction{5, 1};
    layer.tileList.assign(6, Tile());
    for (int i = 0; i < 6; ++i) {
        Tile &t = layer.tileList[size_t(i)];
        const int row = i / 3, col = i % 3, x = col * 10 + row * 5, y = row * 10;
        t.secondHor = true;
        t.posMain = QRect(QPoint(x, y), QPoint(std::min(x + 9, 29), y + 9));
        t.posSecond = x + 9 > 29 ? QRect(QPoint(0, y), QPoint(x + 9 - 30, y + 9)) : QRect(QPoint(0, 0), QPoint(-1, -1));
    }
    EXPECT_EQ(mapMainLayerPointToTile(&layer, 4, 15), QPoint(9, 5));  // right edge of the wrap
    EXPECT_EQ(mapMainLayerPointToTile(&layer, 0, 12), QPoint(5, 2));  // its left edge
    EXPECT_EQ(mapMainLayerPointToTile(&layer, 27, 15), QPoint(2, 5)); // main part of that tile
    EXPECT_EQ(mapMainLayerPointToTile(&layer, 33, 4), QPoint(3, 4));  // next block, first tile
    layer.tileList[5].mirrorHor = true;
    EXPECT_EQ(mapMainLayerPointToTile(&layer, 4, 15), QPoint(0, 5));
    EXPECT_EQ(DrawOpSet::wrapMainLayerPoint(&layer, 33, 4), QPoint(3, 4));
    EXPECT_EQ(mapMainLayerPointToTile(nullptr, 7, 8), QPoint(7, 8));

    Layer plain;
    plain.pos = QRect(5, 6, 10, 10);
    EXPECT_EQ(mapMainLayerPointToTile(&plain, 7, 8), QPoint(2, 2));
    EXPECT_EQ(DrawOpSet::wrapMainLayerPoint(&plain, 7, 8), QPoint(7, 8));
}

TEST(DrawOpSet, EmulatedAspect)
{
    Fixture f(false);
    f.layer.canvasMode.aspectMode = CanvasMode::Emulated;
    f.layer.aspectFactorX = 2.0;
    f.layer.pos = QRect(0, 0, 100, 100);
    f.layer.drawingCanvas->init(200, 100, 1, false, false, 1);
    DrawingParameters dp;
    f.set.drawRect(dp, QRect(QPoint(10, 10), QPoint(19, 19)), true, true, allIsFinished);
    ASSERT_EQ(f.engine.calls.size(), 1u);
    // Canvas rectangle (20, 10)-(39, 19) padded by 2 and 3, and its main-layer form.
    EXPECT_EQ(f.engine.calls[0].drawArea, QRect(QPoint(18, 8), QPoint(42, 22)));
    EXPECT_EQ(f.engine.calls[0].ref, QRect(QPoint(9, 8), QPoint(20, 22)));

    // Floating-point polygons are not drawn on an Emulated layer.
    f.set.drawPolygonF(dp, QPolygonF(QVector<QPointF>{QPointF(1, 1), QPointF(5, 5)}), true, true, allIsFinished, 0);
    EXPECT_EQ(f.engine.calls.size(), 1u);

    f.set.clearRect(1, 2, 3, 6, 8, false);
    EXPECT_EQ(f.engine.cleared[1], QRect(QPoint(3, 2), QPoint(13, 9)));
    EXPECT_EQ(f.engine.cleared[0], QRect(QPoint(1, 2), QPoint(5, 9)));
}

TEST(DrawOpSet, BezierCurveSegmentsAndBox)
{
    Fixture f(false);
    f.layer.pos = QRect(0, 0, 64, 64);
    auto canvas = std::make_shared<DrawingCanvas>();
    canvas->init(64, 64, 1, true, false, 1);
    KanvoxQPainter painter(canvas);
    QList<int> segments{99};

    const QPolygon chain(QVector<QPoint>{QPoint(10, 10), QPoint(20, 0), QPoint(30, 20), QPoint(40, 10),
                                         QPoint(45, 20), QPoint(50, 30), QPoint(55, 40)});
    f.set.drawBezierCurve(&painter, chain, segments, QPoint(1, 1), allPreview);
    painter.end();
    EXPECT_EQ(segments, (QList<int>{0, 3}));
    ASSERT_EQ(f.engine.calls.size(), 1u);
    // The first segment reaches y 3..17 between x 10 and 40; the second ends at (55, 40).
    const QRect ref = f.engine.calls[0].ref;
    EXPECT_EQ(ref.left(), 10 - 2 - 8);
    EXPECT_EQ(ref.bottom(), 40 - 1 + 2 + 9);
    EXPECT_TRUE(canvas->pixel(10, 10));
    EXPECT_TRUE(canvas->pixel(40, 10));
    EXPECT_TRUE(canvas->pixel(55, 40));

    // Two points: a straight segment and no segment list.
    f.set.drawBezierCurve(&painter, QPolygon(QVector<QPoint>{QPoint(1, 2), QPoint(6, 2)}), segments, QPoint(0, 0),
                          allIsFinished);
    EXPECT_TRUE(segments.isEmpty());
    EXPECT_EQ(f.engine.calls.back().ref, QRect(QPoint(-7, -6), QPoint(15, 11)));
}

TEST(DrawOpSet, EllipticArcThroughTheSet)
{
    Fixture f(false);
    f.layer.pos = QRect(0, 0, 32, 32);
    QImage img = clearMono(32, 32);
    DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle);
    f.set.drawEllipArc(dp, QPointF(20, 5), QPointF(5, 20), QPointF(16.25, 16.25), true, true, allPreview);
    ASSERT_EQ(f.engine.calls.size(), 1u);
    // Centre (5, 5), radius 15: the square around it padded by the pen margin.
    EXPECT_EQ(f.engine.calls[0].ref, QRect(QPoint(0, 0), QPoint(22, 22)));
    const PixelSet px = setPixels(img);
    EXPECT_TRUE(px.count({20, 5}));
    EXPECT_TRUE(px.count({5, 20}));
    for (const auto &p : px)
        EXPECT_NEAR(std::hypot(p.first - 5, p.second - 5), 15.0, 0.75);
    f.set.cancelEllipseArc();
}

namespace {

// A 10 x 16 picture repeated as six tiles (3 x 2), mirrored every way.
struct SmallRepeat {
    RecordingDraw engine;
    KanvoxDoc doc;
    Layer layer;
    DrawOpSet set{&doc, &engine};

    SmallRepeat()
    {
        layer.imageBuf.create(10, 16, 8);
        doc.layers[0] = &layer;
        doc.count = 1;
        layer.pos = QRect(0, 0, 30, 32);
        layer.useTiles = true;
        layer.tilex = 3;
        layer.tileList.resize(6);
        const bool mirrors[6][2] = {{false, false}, {true, false}, {false, true}, {true, true}, {false, false}, {true, false}};
        for (int i = 0; i < 6; ++i) {
            Tile &t = layer.tileList[size_t(i)];
            t.posMain = QRect((i % 3) * 10, (i / 3) * 16, 10, 16);
            t.posSecond = QRect(QPoint(0, 0), QPoint(-1, -1));
            t.mirrorHor = mirrors[i][0];
            t.mirrorVert = mirrors[i][1];
        }
    }
    ~SmallRepeat()
    {
        doc.layers[0] = nullptr;
        doc.count = 0;
    }
};

using SpansRows = std::map<TileTransform, std::vector<std::vector<HorizontalSlab>>>;

SpansRows rowsOfSet(const KanvoxSpansImageSet &set)
{
    SpansRows rows;
    for (const auto &e : set.images()) {
        std::vector<std::vector<HorizontalSlab>> &r = rows[e.first];
        for (int y = 0; y < e.second->height(); ++y)
            r.push_back(e.second->row(y).slabs());
    }
    return rows;
}

// Params into canvas's spans with a pen of the shape and size.
DrawingParameters penParams(const std::shared_ptr<DrawingCanvas> &canvas, PenShape shape, int pen, bool fill)
{
    DrawingParameters dp;
    dp.initFromDrawingCanvas(canvas);
    dp.penShape = shape;
    dp.penWidth = dp.penHeight = pen;
    dp.scaledPenWidth = dp.scaledPenHeight = pen;
    dp.fill = fill;
    return dp;
}

} // namespace

// A shape on a small repeat is drawn once for all the placements of the
// same mirrors, and each placement takes its part: every placement's spans
// are those of the shape drawn at that placement alone. The ellipse, hollow
// and filled, and the line; round, square, diamond and slanted pens of
// several sizes; at the layer's scale and oversampled; over tiles mirrored
// every way, the shape inside the repeat and across many blocks of it. A
// pen that reaches across the tile draws once for each of the four mirrors.
TEST(DrawOpSet, PlacementsOfTheSameMirrorsShareOneDraw)
{
    enum Shape { Ellipse, FilledEllipse, Line };
    for (int over : {1, 4}) {
        for (int pen : {1, 5, 31, 90}) {
            for (PenShape shape : {PenShapeCircle, PenShapeSquare, PenShapeDiamond, PenShapeSlantedLine}) {
                for (Shape kind : {Ellipse, FilledEllipse, Line}) {
                    for (const QRect &r : {QRect(3, 4, 20, 18), QRect(-35, -50, 130, 110)}) {
                        SCOPED_TRACE(testing::Message() << "oversampling " << over << " pen " << pen << " shape "
                                                        << shape << " kind " << kind << " rect " << r.x() << ","
                                                        << r.y() << " " << r.width() << "x" << r.height());
                        SmallRepeat f;
                        auto canvas = std::make_shared<DrawingCanvas>();
                        canvas->init(10 * over, 16 * over, 1, false, true, over);
                        DrawingParameters dp = penParams(canvas, shape, pen, kind == FilledEllipse);
                        const uint64_t draws = DrawOpSet::placementDraws();
                        DrawOp *op = nullptr;
                        if (kind != Line) {
                            f.set.drawEllipse(dp, r, false, true, allPreview);
                            op = f.set.ellipseOp.get();
                        } else {
                            f.set.drawLine(dp, r.left(), r.top(), r.right(), r.bottom(), false, true, allPreview);
                            op = f.set.lineOp.get();
                        }
                        const uint64_t drawn = DrawOpSet::placementDraws() - draws;
                        // Each placement drawn alone, into spans of its own.
                        auto alone = std::make_shared<DrawingCanvas>();
                        alone->init(10 * over, 16 * over, 1, false, true, over);
                        DrawingParameters adp = penParams(alone, shape, pen, kind == FilledEllipse);
                        std::vector<TileTransform> placed;
                        DrawOpSet::forEachTilePlacement(&f.layer, op->ref,
                                                        [&](const Tile &, const TileTransform &tt, const QRect &) {
                                                            placed.push_back(tt);
                                                        });
                        ASSERT_GT(placed.size(), 4u);
                        for (const TileTransform &tt : placed)
                            DrawOpSet::drawPlacements(adp, *op, {tt});
                        ASSERT_EQ(rowsOfSet(canvas->spansImageSet), rowsOfSet(alone->spansImageSet));
                        // A pen that reaches across the tile: one draw for
                        // each of the four mirrors; a smaller one stamps only
                        // near each placement, each drawn on its own.
                        if (pen >= 10)
                            EXPECT_LE(drawn, 4u);
                        else
                            EXPECT_EQ(drawn, placed.size());
                    }
                }
            }
        }
    }
}
