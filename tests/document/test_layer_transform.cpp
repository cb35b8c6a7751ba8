#include "TransformTestUtil.h"

#include "heap_peak.h"
#include "image/PixelRelease.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace doctest;

namespace {

using Lines = std::vector<std::string>;
constexpr uint32_t kFill = 255; // an index no grid pixel has

// Expects imageBuf to hold the 10 x 10 grid shifted by (ox, oy) and the
// fill everywhere else.
void expectShiftedGrid(const KanvoxImage &img, int ox, int oy, const std::string &what)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int sx = x - ox, sy = y - oy;
            const int want = sx >= 0 && sx < 10 && sy >= 0 && sy < 10 ? sx + 16 * sy : int(kFill);
            ASSERT_EQ(indexAt(img, x, y), want) << what << " at " << x << "," << y;
        }
}

struct Doc {
    KanvoxDoc doc;
    SignalLog log{doc};
    Doc() { ensureApp(); }
    Layer *add(const KanvoxImage &img, int x = 0, int y = 0)
    {
        EXPECT_TRUE(doc.createNewLayer(img, nullptr, x, y));
        log.clear();
        return doc.currentLayer();
    }
};

} // namespace

TEST(LayerCanvas, ResizeCanvasPlacesTheCommittedImageByAnchor)
{
    struct Case {
        int w, h, anchor, ox, oy; // where source (0, 0) lands
    } cases[] = {
        {13, 13, 0, 1, 2}, // the odd spare row goes above, the spare column right
        {8, 8, 0, -1, -1}, {12, 12, 0, 1, 1},  {12, 12, 1, 0, 2},  {8, 8, 1, 0, -2},
        {12, 12, 2, 2, 2}, {8, 8, 2, -2, -2},  {12, 12, 3, 2, 0},  {8, 8, 3, -2, 0},
        {12, 12, 4, 0, 0}, {8, 8, 4, 0, 0},    {13, 7, 0, 1, -1},  {3, 12, 2, -7, 2},
    };
    for (const Case &c : cases) {
        KanvoxDoc doc;
        auto l = makeLayer(&doc, SelectionLayer, gridImage(10, 10), 5, 5);
        const KanvoxImage committed = l->origBuf;
        l->resizeCanvas(c.w, c.h, kFill, c.anchor);
        const std::string what =
            std::to_string(c.w) + "x" + std::to_string(c.h) + " anchor " + std::to_string(c.anchor);
        ASSERT_EQ(l->imageBuf.width(), c.w) << what;
        ASSERT_EQ(l->imageBuf.height(), c.h) << what;
        expectShiftedGrid(l->imageBuf, c.ox, c.oy, what);
        // Not committed until the transform ends.
        EXPECT_TRUE(l->transformed);
        EXPECT_EQ(l->origBuf.data(), committed.data());
        EXPECT_EQ(l->origBuf.width(), 10);
    }
}

TEST(LayerCanvas, ResizeCanvasRectangle)
{
    struct Case {
        LayerType type;
        int anchor;
        QRect want;
    } cases[] = {
        {SelectionLayer, 0, QRect(QPoint(3, 3), QPoint(15, 15))},
        {SelectionLayer, 1, QRect(QPoint(5, 2), QPoint(17, 14))},
        {SelectionLayer, 2, QRect(QPoint(2, 2), QPoint(14, 14))},
        {SelectionLayer, 3, QRect(QPoint(2, 5), QPoint(14, 17))},
        {SelectionLayer, 4, QRect(QPoint(5, 5), QPoint(17, 17))},
        {MainLayer, 0, QRect(0, 0, 13, 13)},
        {MainLayer, 2, QRect(0, 0, 13, 13)},
        {MainLayer, 3, QRect(0, 0, 13, 13)},
    };
    for (const Case &c : cases) {
        KanvoxDoc doc;
        auto l = makeLayer(&doc, c.type, gridImage(10, 10), 5, 5);
        if (c.type == SelectionLayer) {
            ASSERT_EQ(l->pos, QRect(5, 5, 10, 10));
        }
        l->resizeCanvas(13, 13, kFill, c.anchor);
        EXPECT_EQ(l->pos, c.want) << int(c.type) << " anchor " << c.anchor;
    }

    // A zero size changes nothing.
    KanvoxDoc doc;
    auto l = makeLayer(&doc, SelectionLayer, gridImage(10, 10), 5, 5);
    const KanvoxImage before = l->imageBuf;
    l->resizeCanvas(0, 13, kFill, 0);
    l->resizeCanvas(13, 0, kFill, 0);
    EXPECT_FALSE(l->transformed);
    EXPECT_EQ(l->imageBuf.data(), before.data());
    EXPECT_EQ(l->pos, QRect(5, 5, 10, 10));
}

TEST(LayerCanvas, CanvasCommandStartsFromTheSavedStateAndCommitsAtTheEnd)
{
    KanvoxDoc doc;
    auto l = makeLayer(&doc, SelectionLayer, gridImage(10, 10), 5, 5);
    l->beginTransform(QPolygon(QRect(5, 5, 10, 10)));
    for (int i = 0; i < 2; ++i) { // the same size twice gives the same result
        l->resizeCanvas(12, 12, kFill, 2);
        EXPECT_EQ(l->pos, QRect(QPoint(3, 3), QPoint(14, 14)));
        expectShiftedGrid(l->imageBuf, 2, 2, "resize");
    }
    EXPECT_EQ(l->transMatrix, QTransform());
    l->resetTransform();
    EXPECT_EQ(l->origBuf, l->imageBuf);
    EXPECT_EQ(l->drawingCanvas->width, 12);
}

TEST(LayerCanvas, AddMargins)
{
    KanvoxDoc doc;
    auto l = makeLayer(&doc, MainLayer, gridImage(10, 10));
    l->addMargins(1, 2, 3, 0, kFill);
    ASSERT_EQ(l->imageBuf.width(), 13);
    ASSERT_EQ(l->imageBuf.height(), 13);
    expectShiftedGrid(l->imageBuf, 1, 3, "margins");
    EXPECT_EQ(l->pos, QRect(0, 0, 13, 13));
    EXPECT_TRUE(l->transformed);

    // Nothing to make: only the mark.
    auto e = makeLayer(&doc, MainLayer, gridImage(10, 10));
    e->pos = QRect(0, 0, 0, 0);
    const KanvoxImage before = e->imageBuf;
    e->addMargins(0, 0, 2, 2, kFill);
    EXPECT_TRUE(e->transformed);
    EXPECT_EQ(e->imageBuf.data(), before.data());
}

TEST(LayerCanvas, InsertAndRemoveColumnsAndRowsCommitAtOnce)
{
    struct Case {
        bool rgb, useBackground, rows;
        uint32_t want;
    } cases[] = {
        {false, true, false, 7},          {false, false, false, 9},          {true, true, false, 0xff102030},
        {true, false, false, 0xff405060}, {false, true, true, 7},            {true, true, true, 0xff102030},
    };
    for (const Case &c : cases) {
        KanvoxDoc doc;
        auto l = makeLayer(&doc, SelectionLayer, c.rgb ? rgbImage(6, 4, 0) : gridImage(6, 4), 2, 3);
        l->bgNum = 7;
        l->fgNum = 9;
        l->bgCol = 0xff102030;
        l->fgCol = 0xff405060;
        if (c.rows)
            l->insertRemoveRows(1, 2, true, c.useBackground, false, nullptr);
        else
            l->insertRemoveColumns(1, 2, true, c.useBackground, false, nullptr);
        const int w = c.rows ? 6 : 8, h = c.rows ? 6 : 4;
        ASSERT_EQ(l->imageBuf.width(), w);
        ASSERT_EQ(l->imageBuf.height(), h);
        const uint32_t got = c.rgb ? l->imageBuf.pixel(c.rows ? 0 : 1, c.rows ? 1 : 0) | 0xff000000u
                                   : uint32_t(indexAt(l->imageBuf, c.rows ? 0 : 1, c.rows ? 1 : 0));
        EXPECT_EQ(got, c.want) << c.rgb << c.useBackground << c.rows;
        EXPECT_EQ(l->pos, QRect(2, 3, w, h));
        EXPECT_EQ(l->origBuf, l->imageBuf);
        EXPECT_NE(l->origBuf.data(), l->imageBuf.data());
        EXPECT_EQ(l->drawingCanvas->width, w);
    }

    KanvoxDoc doc;
    auto l = makeLayer(&doc, SelectionLayer, gridImage(6, 4), 2, 3);
    l->insertRemoveColumns(1, 2, false, true, false, nullptr);
    ASSERT_EQ(l->imageBuf.width(), 4);
    EXPECT_EQ(indexAt(l->imageBuf, 1, 0), 3);
    EXPECT_EQ(l->pos, QRect(2, 3, 4, 4));
}

// A cut of a photo-sized layer is made in the committed picture's buffer
// and the committed copy in the old working picture's, each resized where
// it lies: no picture is let go (a new buffer for the cut let the old
// working picture go), and both pictures are the cut made in new buffers.
TEST(LayerCanvas, ACutOfAPhotoKeepsTheLayersTwoBuffers)
{
    struct Case {
        const char *name;
        bool rows, insert;
        int position, count;
    };
    const Case cases[] = {
        {"columns inserted", false, true, 700, 3},
        {"columns removed", false, false, 2090, 20},
        {"rows inserted", true, true, 0, 2},
        {"rows removed", true, false, 1500, 4},
    };
    // 2100 x 4096 RGBA: 34 MB, past the size from which buffers are resized
    // in place, before and after each cut.
    KanvoxImage photo;
    ASSERT_TRUE(photo.create(2100, 4096, 32));
    // Every row a run of bytes that differ, shifted by a few bytes a row.
    std::vector<uint8_t> run(size_t(photo.bytesPerLine()) + 64);
    for (size_t i = 0; i < run.size(); ++i)
        run[i] = uint8_t(i * 31 + i / 251);
    for (int y = 0; y < photo.height(); ++y)
        std::memcpy(photo.scanLine(y), run.data() + y % 61, size_t(photo.bytesPerLine()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KanvoxDoc doc;
        auto l = makeLayer(&doc, SelectionLayer, photo.clone(), 0, 0);
        l->bgCol = 0xff102030;
        ASSERT_NE(l->origBuf.data(), l->imageBuf.data());
        KanvoxImage want = l->imageBuf.clone();
        if (c.rows)
            KanvoxImage::insertRemoveRows(want, c.count, c.position, 0, l->bgCol, c.insert, false, nullptr);
        else
            KanvoxImage::insertRemoveColumns(want, c.count, c.position, 0, l->bgCol, c.insert, false, nullptr);
        pixelrelease::waitForReleases();
        const int64_t before = pixelrelease::releasedElsewhere();
        if (c.rows)
            l->insertRemoveRows(c.position, c.count, c.insert, true, false, nullptr);
        else
            l->insertRemoveColumns(c.position, c.count, c.insert, true, false, nullptr);
        pixelrelease::waitForReleases();
        EXPECT_EQ(pixelrelease::releasedElsewhere() - before, 0);
        EXPECT_TRUE(l->imageBuf == want);
        EXPECT_TRUE(l->origBuf == want);
        EXPECT_NE(l->origBuf.data(), l->imageBuf.data());
    }
}

TEST(LayerCanvas, ApplyResizeCropsToTheRectangle)
{
    KanvoxDoc doc;
    KanvoxImage img;
    img.create(100, 80, 8);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            img.setPixel(x, y, uint32_t(x));
    const QImage m = maskOf(100, 80, [](int x, int) { return x % 2 == 0; });
    auto l = makeLayer(&doc, SelectionLayer, img, 0, 0, &m);
    l->geometry = Layer::Freehand;

    l->pos = QRect(0, 0, 120, 80);
    EXPECT_FALSE(l->applyResize());
    EXPECT_EQ(l->imageBuf.width(), 100);
    EXPECT_EQ(l->mask.width(), 100);

    l->pos = QRect(0, 0, 60, 80);
    ASSERT_TRUE(l->applyResize());
    ASSERT_EQ(l->imageBuf.width(), 60);
    ASSERT_EQ(l->imageBuf.height(), 80);
    for (int x = 0; x < 60; ++x)
        ASSERT_EQ(indexAt(l->imageBuf, x, 79), x);
    EXPECT_EQ(l->origBuf, l->imageBuf);
    ASSERT_EQ(l->mask.width(), 60);
    EXPECT_TRUE(bitAt(l->mask, 58, 0));
    EXPECT_FALSE(bitAt(l->mask, 59, 0));
    EXPECT_EQ(l->drawingCanvas->width, 60);

    EXPECT_TRUE(l->applyResize()); // already matching
}

TEST(LayerCanvas, ApplyLayerResizeRecordsOnlyWhatItChanges)
{
    Doc d;
    d.add(gridImage(10, 10));
    Layer *f = d.add(gridImage(10, 10), 2, 2);

    EXPECT_FALSE(d.doc.applyLayerResize(nullptr, true));
    EXPECT_FALSE(d.doc.applyLayerResize(d.doc.mainLayer, true));
    EXPECT_TRUE(d.log.lines.empty());

    EXPECT_TRUE(d.doc.applyLayerResize(f, false));
    EXPECT_FALSE(f->resizeApplied);
    EXPECT_TRUE(d.doc.applyCurrentLayerResize(true));
    EXPECT_TRUE(f->resizeApplied);
    EXPECT_TRUE(d.log.lines.empty());

    f->resizeApplied = false;
    f->pos = QRect(2, 2, 6, 10);
    EXPECT_TRUE(d.doc.applyLayerResize(f, true));
    EXPECT_EQ(d.log.lines, (Lines{"beforePutUndoStackSig L1 3", "putUndoStackSig L1 3", "layerChanged L1"}));
    EXPECT_EQ(f->imageBuf.width(), 6);
    EXPECT_TRUE(f->resizeApplied);

    // A crop that cannot be made keeps its undo step but announces no change.
    d.log.clear();
    f->pos = QRect(2, 2, 20, 10);
    EXPECT_FALSE(d.doc.applyLayerResize(f, true));
    EXPECT_EQ(d.log.lines, (Lines{"beforePutUndoStackSig L1 3", "putUndoStackSig L1 3"}));
}

TEST(LayerCanvas, ApplyResizeOfATiledLayerMakesTheRepeatItsImage)
{
    // A 4 x 3 tile repeated over 10 x 7: 3 x 3 tiles, the bottom row on the
    // bottom edge (origin (0, -2)). Its mask holds the first two pixels of
    // the tile's top row.
    const QImage m = maskOf(4, 3, [](int x, int y) { return x < 2 && y == 0; });
    auto inRepeat = [](int x, int y) { return QPoint(x % 4, (y + 2) % 3); };
    struct Case {
        std::string name;
        Layer::GeometryType geometry;
        bool masked;
    } cases[] = {
        {"traced", Layer::FreehandSegment, true},
        {"rectangle", Layer::RectangleG, true},
        {"no mask", Layer::RectangleG, false},
    };
    for (const Case &c : cases) {
        Doc d;
        d.add(gridImage(12, 12));
        ASSERT_TRUE(d.doc.createNewLayer(gridImage(4, 3), c.masked ? &m : nullptr, 10, 20));
        Layer *l = d.doc.currentLayer();
        l->geometry = c.geometry;
        l->setRectWithRepeat(QRect(10, 20, 10, 7));
        ASSERT_TRUE(l->useTiles) << c.name;
        d.log.clear();

        ASSERT_TRUE(d.doc.applyLayerResize(l, true)) << c.name;
        EXPECT_EQ(d.log.lines, (Lines{"beforePutUndoStackSig L1 3", "putUndoStackSig L1 3", "layerChanged L1"}))
            << c.name;
        EXPECT_FALSE(l->useTiles) << c.name;
        EXPECT_EQ(l->tilex, 1) << c.name;
        EXPECT_EQ(l->tiley, 1) << c.name;
        ASSERT_EQ(l->tileList.size(), 1u) << c.name;
        EXPECT_EQ(l->pos, QRect(10, 20, 10, 7)) << c.name;
        ASSERT_EQ(l->imageBuf.width(), 10) << c.name;
        ASSERT_EQ(l->imageBuf.height(), 7) << c.name;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 10; ++x) {
                const QPoint s = inRepeat(x, y);
                ASSERT_EQ(indexAt(l->imageBuf, x, y), s.x() + 16 * s.y()) << c.name << " " << x << "," << y;
            }
        EXPECT_EQ(l->origBuf, l->imageBuf) << c.name;
        EXPECT_NE(l->origBuf.data(), l->imageBuf.data()) << c.name;
        EXPECT_EQ(l->drawingCanvas->width, 10) << c.name;
        EXPECT_TRUE(l->resizeApplied) << c.name;

        // A rectangle needs no mask; a traced outline is the repeated
        // mask's, so rebuilding the mask from it gives the same bits.
        EXPECT_EQ(l->geometry, c.geometry) << c.name;
        ASSERT_EQ(l->useMask, c.geometry == Layer::FreehandSegment) << c.name;
        if (!l->useMask)
            continue;
        ASSERT_EQ(l->mask.size(), QSize(10, 7)) << c.name;
        const QImage repeated = l->mask;
        l->setMask(false);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool want = m.pixelIndex(inRepeat(x, y)) != 0;
                ASSERT_EQ(bitAt(repeated, x, y), want) << c.name << " " << x << "," << y;
                ASSERT_EQ(bitAt(l->mask, x, y), want) << c.name << " rebuilt " << x << "," << y;
            }
    }
}

TEST(LayerCanvas, TiledApplyResizeWithoutMemoryKeepsTheRepeat)
{
    // 100000 x 60000 RGB pixels are past the largest buffer an image takes.
    KanvoxDoc doc;
    auto l = makeLayer(&doc, SelectionLayer, rgbImage(1000, 1000, 0x123456), 0, 0);
    l->setRectWithRepeat(QRect(0, 0, 100000, 60000));
    const KanvoxImage before = l->imageBuf;
    EXPECT_FALSE(l->applyResize());
    EXPECT_TRUE(l->useTiles);
    EXPECT_EQ(l->tilex, 100);
    EXPECT_EQ(l->tiley, 60);
    EXPECT_EQ(l->imageBuf.data(), before.data());
    EXPECT_EQ(l->pos, QRect(0, 0, 100000, 60000));
}

TEST(LayerTransform, PixelArtCodesKeepTheMainLayerTiled)
{
    // Code 7 enlarges, resamples and reduces: the tile list ends up built
    // for the reduced tile, not the enlarged one.
    Doc d;
    Layer *main = d.add(gridImage(4, 3));
    main->setTiles(3, 2, Fraction(), Fraction(), 0, 0);
    d.doc.setTransformPolygon(QPolygon(QRect(0, 0, 4, 3)));
    d.doc.transformCurrentLayer(QTransform(), 0, 4, 3, true, 4, false, 7);
    ASSERT_EQ(main->imageBuf.width(), 4);
    EXPECT_TRUE(main->useTiles);
    EXPECT_EQ(main->pos, QRect(0, 0, 12, 6));
    ASSERT_EQ(main->tileList.size(), 6u);
    EXPECT_EQ(main->tileList[5].posMain, QRect(8, 3, 4, 3));
}

TEST(LayerTransform, WhichAnglesRotate)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double angle;
        bool rotates;
    } cases[] = {
        {0.0, false},   {6.2833, false}, {6.28318, false},   {0.0003, true}, {0.5, true},
        {6.2836, true}, {std::nan(""), false}, {inf, false}, {-inf, false},
    };
    for (const Case &c : cases) {
        Doc d;
        d.add(gridImage(10, 10));
        Layer *l = d.add(gridImage(10, 10), 4, 4);
        d.doc.setTransformPolygon(QPolygon(l->pos));
        QTransform m;
        d.doc.transformCurrentLayer(m, c.angle, 10, 10, false, 0, false, 0);
        EXPECT_EQ(l->geometry == Layer::Freehand, c.rotates) << c.angle;
        if (!c.rotates) {
            EXPECT_EQ(l->geometry, Layer::RectangleG) << c.angle;
            EXPECT_EQ(l->imageBuf, l->origBuf) << c.angle;
            EXPECT_EQ(l->pos, QRect(4, 4, 10, 10)) << c.angle;
        }
    }
}

TEST(LayerTransform, EveryCallStartsFromTheSavedState)
{
    // Plain resampling and the pixel-art codes, which enlarge before
    // resampling and reduce after it.
    for (int code : {0, 3, 7, 8, 9}) {
        Doc d;
        d.add(gridImage(12, 12));
        Layer *l = d.add(gridImage(6, 4), 3, 3);
        const KanvoxImage committed = l->origBuf.clone();
        d.doc.transformCurrentLayer(QTransform(), 0, 12, 8, true, 0, false, code);
        EXPECT_EQ(l->imageBuf, committed) << "not transforming: " << code;

        d.doc.setTransformPolygon(QPolygon(l->pos));
        const QTransform m = QTransform::fromScale(2, 2);
        d.doc.transformCurrentLayer(m, 0, 12, 8, true, 0, false, code);
        ASSERT_EQ(l->imageBuf.width(), 12) << code;
        ASSERT_EQ(l->imageBuf.height(), 8) << code;
        const KanvoxImage first = l->imageBuf.clone();
        d.doc.transformCurrentLayer(m, 0, 12, 8, true, 0, false, code);
        d.doc.transformCurrentLayer(m, 0, 12, 8, true, 0, false, code);
        EXPECT_EQ(l->imageBuf, first) << code;
        EXPECT_EQ(l->origBuf, committed) << code;
        EXPECT_EQ(l->pos, QRect(6, 6, 12, 8)) << code;
        // Doubling the grid keeps each source pixel as a 2 x 2 block.
        if (code == 0 || code == 7 || code == 9) {
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 12; ++x)
                    ASSERT_EQ(indexAt(l->imageBuf, x, y), x / 2 + 16 * (y / 2)) << code << " " << x << "," << y;
        }

        d.doc.endTransform();
        EXPECT_EQ(l->origBuf, first) << code;
        EXPECT_FALSE(d.doc.transforming);
    }
}

namespace {

// A 700 x 500 RGB layer at (3, 3), current, held by the layer alone.
Layer *addBigRgbLayer(Doc &d)
{
    KanvoxImage big;
    EXPECT_TRUE(big.create(700, 500, 24));
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 700; ++x)
            big.setPixel(x, y, uint32_t(x * 7 + y * 131));
    return d.add(big, 3, 3);
}

} // namespace

// A step at the layer's own size without a turn (the one the transform
// tool makes as it takes a layer up), and the commit at the end, copy into
// the buffers the layer already has: no whole-picture allocation for them,
// and the images stay copies of their own.
TEST(LayerTransform, StepsAtTheOwnSizeAndTheCommitReuseTheLayersBuffers)
{
    Doc d;
    d.add(rgbImage(40, 30, 0xff000000));
    Layer *l = addBigRgbLayer(d);
    const KanvoxImage committed = l->origBuf.clone();
    const int64_t picture = int64_t(l->imageBuf.bytesPerLine()) * l->imageBuf.height();
    d.doc.setTransformPolygon(QPolygon(l->pos));
    heappeak::start();
    d.doc.transformCurrentLayer(QTransform(), 0, 700, 500, true, 0, false, 0);
    d.doc.transformCurrentLayer(QTransform(), 0, 700, 500, true, 0, false, 3);
    d.doc.endTransform();
    EXPECT_LT(heappeak::stop(), picture / 4);
    EXPECT_EQ(l->imageBuf, committed);
    EXPECT_EQ(l->origBuf, committed);
    EXPECT_NE(l->imageBuf.data(), l->origBuf.data());
}

// A turn at the layer's own size reads the committed image as it is: the
// step allocates the turned picture (and its mask), not a copy to turn too.
TEST(LayerTransform, ATurnAtTheOwnSizeMakesNoCopyToTurn)
{
    for (int code : {0, 3}) {
        Doc d;
        d.add(rgbImage(40, 30, 0xff000000));
        Layer *l = addBigRgbLayer(d);
        const KanvoxImage committed = l->origBuf.clone();
        d.doc.setTransformPolygon(QPolygon(l->pos));
        const double angle = 0.3;
        // The turned picture as the turn alone makes it from the committed one.
        QImage noMask;
        const KanvoxImage alone = KanvoxImage::rotate(committed, angle, code != 0, false, noMask, l->bgCol);
        const int64_t turned = int64_t(alone.bytesPerLine()) * alone.height();
        heappeak::start();
        d.doc.transformCurrentLayer(QTransform().rotateRadians(angle), angle, 700, 500, true, 0, false, code);
        const long long peak = heappeak::stop();
        ASSERT_EQ(l->imageBuf.width(), alone.width()) << code;
        EXPECT_EQ(std::memcmp(l->imageBuf.bits(), alone.bits(), size_t(turned)), 0) << code;
        // the turned picture, its masks and the outline, but no second picture
        EXPECT_LT(peak, turned + int64_t(l->origBuf.bytesPerLine()) * l->origBuf.height() / 3) << code;
        EXPECT_EQ(l->origBuf, committed) << code;
    }
}

// The end of a transform that turned the layer to another size lets the
// old committed image go before it makes the committed copy of the turned
// one: the heap grows by no more than the difference of the two.
TEST(LayerTransform, TheEndOfATurnLetsTheOldCommittedImageGoFirst)
{
    Doc d;
    d.add(rgbImage(40, 30, 0xff000000));
    Layer *l = addBigRgbLayer(d);
    d.doc.setTransformPolygon(QPolygon(l->pos));
    const double angle = 0.3;
    d.doc.transformCurrentLayer(QTransform().rotateRadians(angle), angle, 700, 500, true, 0, false, 0);
    const KanvoxImage turned = l->imageBuf.clone();
    const int64_t turnedBytes = int64_t(turned.bytesPerLine()) * turned.height();
    const int64_t committedBytes = int64_t(l->origBuf.bytesPerLine()) * l->origBuf.height();
    ASSERT_GT(turnedBytes, committedBytes);
    heappeak::start();
    d.doc.endTransform();
    const long long peak = heappeak::stop();
    EXPECT_LT(peak, turnedBytes - committedBytes + committedBytes / 8);
    EXPECT_EQ(l->origBuf, turned);
    EXPECT_EQ(l->imageBuf, turned);
    EXPECT_NE(l->imageBuf.data(), l->origBuf.data());
}

TEST(LayerTransform, ScaleModeKeepsTheCommittedColours)
{
    // Indices 2 and 3 repeat the colours of 0 and 1; the committed image
    // uses 2 and 1. Any code but 0 maps the result back onto the table,
    // even when the size did not change.
    KanvoxImage img = indexedImage(4, 4, {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(0, 0, 255)});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            img.setPixel(x, y, x < 2 ? 2 : 1);
    Doc d;
    d.add(gridImage(12, 12));
    Layer *l = d.add(img, 1, 1);
    d.doc.setTransformPolygon(QPolygon(l->pos));
    d.doc.transformCurrentLayer(QTransform(), 0, 4, 4, true, 0, false, 0);
    EXPECT_EQ(indexAt(l->imageBuf, 0, 0), 2);
    d.doc.transformCurrentLayer(QTransform(), 0, 4, 4, true, 0, false, 3);
    ASSERT_EQ(l->imageBuf.type(), CMAP);
    // Mapped onto the table: red takes its first entry.
    EXPECT_EQ(indexAt(l->imageBuf, 0, 0), 0);
    EXPECT_EQ(l->imageBuf.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(l->imageBuf.pixel(3, 3), qRgb(0, 0, 255));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(l->imageBuf.color(i), img.color(i));
}

TEST(LayerTransform, RotatedCircleInCanvasMode)
{
    struct Case {
        int w, h;
        Layer::GeometryType want;
    } cases[] = {{10, 10, Layer::CircleG}, {14, 10, Layer::Freehand}, {10, 1, Layer::Freehand}};
    for (const Case &c : cases) {
        Doc d;
        d.add(gridImage(15, 15));
        Layer *l = d.add(gridImage(10, 10), 2, 2);
        l->geometry = Layer::CircleG;
        l->setMask(false);
        d.doc.setTransformPolygon(QPolygon(l->pos));
        const double angle = 0.3;
        QTransform m;
        m.translate(7, 7).rotateRadians(angle).translate(-7, -7);
        d.doc.transformCurrentLayer(m, angle, c.w, c.h, false, 0, false, 0);
        EXPECT_EQ(l->geometry, c.want) << c.w << "x" << c.h;
        if (c.want != Layer::Freehand)
            continue;
        const QPolygon &p = l->freehandBorder;
        ASSERT_GT(p.size(), 3) << c.w << "x" << c.h;
        for (int i = 1; i < p.size(); ++i)
            ASSERT_NE(p[i], p[i - 1]) << i;
        // The ellipse of the saved rectangle, turned: every point lies on
        // its outline within rounding.
        for (const QPoint &q : p) {
            qreal x = 0, y = 0;
            m.inverted().map(qreal(q.x()), qreal(q.y()), &x, &y);
            const double e = std::hypot((x - 7) / 5, (y - 7) / 5);
            ASSERT_NEAR(e, 1.0, 0.2) << q.x() << "," << q.y();
        }
        EXPECT_TRUE(l->useMask);
        EXPECT_EQ(l->pos.width(), l->imageBuf.width());
    }
}

TEST(LayerTransform, RotationGivesARectangleLayerAMaskAndTurnsIt)
{
    Doc d;
    d.add(gridImage(15, 15));
    Layer *l = d.add(gridImage(8, 4), 3, 3);
    ASSERT_FALSE(l->useMask);
    d.doc.setTransformPolygon(QPolygon(l->pos));
    const double angle = M_PI / 2 + 0.01;
    d.doc.transformCurrentLayer(QTransform(), angle, 8, 4, true, 0, false, 0);
    ASSERT_TRUE(l->useMask);
    // Turned by about a quarter: taller than wide, and so is the mask.
    EXPECT_GT(l->imageBuf.height(), l->imageBuf.width());
    EXPECT_EQ(l->mask.size(), QSize(l->imageBuf.width(), l->imageBuf.height()));
    EXPECT_EQ(l->pos.size(), l->mask.size());
    EXPECT_EQ(l->saveMask.size(), QSize(8, 4));
    d.doc.endTransform();
    EXPECT_EQ(l->origBuf, l->imageBuf);

    // Interrupted by nothing: with no current layer nothing happens.
    d.doc.currentIndex = 5;
    d.doc.transforming = true;
    d.log.clear();
    d.doc.transformCurrentLayer(QTransform(), 0, 4, 4, true, 0, false, 0);
    d.doc.setTransformPolygon(QPolygon());
    EXPECT_TRUE(d.log.lines.empty());
}

TEST(LayerTransform, MainLayerTransformAnnouncesTheMainLayer)
{
    Doc d;
    Layer *main = d.add(gridImage(10, 10));
    d.doc.setTransformPolygon(QPolygon(main->pos));
    d.doc.transformCurrentLayer(QTransform::fromScale(1.5, 1), 0, 15, 10, true, 0, false, 0);
    EXPECT_EQ(d.log.lines, (Lines{"mainLayerChanged"}));
    EXPECT_EQ(main->pos, QRect(0, 0, 15, 10));
    EXPECT_FALSE(main->useMask);
}

TEST(LayerTransform, CanvasModeMovesTheOutlinesFromTheSavedState)
{
    const QImage m = maskOf(6, 4, [](int x, int) { return x < 3; });
    const QTransform shift = QTransform::fromTranslate(5, 7);
    struct Case {
        Layer::GeometryType geometry;
    } cases[] = {{Layer::Freehand}, {Layer::FreehandSegment}};
    for (const Case &c : cases) {
        Doc d;
        d.add(gridImage(15, 15));
        ASSERT_TRUE(d.doc.createNewLayer(gridImage(6, 4), &m, 2, 2));
        Layer *l = d.doc.currentLayer();
        l->geometry = c.geometry;
        l->freehandBorder = QPolygon({QPoint(2, 2), QPoint(4, 2), QPoint(2, 5)});
        l->numBoundSeg = 1;
        l->ptsBoundary.reset(new BoundSeg[1]);
        l->ptsBoundary[0] = BoundSeg{2, 2, 5, 2, true, true};
        d.doc.setTransformPolygon(QPolygon(l->pos));
        for (int i = 0; i < 2; ++i) // twice: the outline is not moved twice
            d.doc.transformCurrentLayer(shift, 0, 6, 4, false, 4, false, 0);
        EXPECT_EQ(l->geometry, c.geometry);
        EXPECT_EQ(l->pos, QRect(7, 9, 6, 4));
        if (c.geometry == Layer::Freehand) {
            EXPECT_EQ(l->freehandBorder, QPolygon({QPoint(7, 9), QPoint(9, 9), QPoint(7, 12)}));
        } else {
            ASSERT_EQ(l->numBoundSeg, 1);
            EXPECT_EQ(l->ptsBoundary[0].x1, 7);
            EXPECT_EQ(l->ptsBoundary[0].y1, 9);
            EXPECT_EQ(l->ptsBoundary[0].x2, 10);
        }
        // Only the pixels under the saved mask are carried over.
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(indexAt(l->imageBuf, x, 1), x < 3 ? x + 16 : 0) << x;
        EXPECT_EQ(l->transMatrix, shift);
    }
}

TEST(LayerTransform, AResultTooLargeForMemoryIsNotCommitted)
{
    // Each channel of 200000 x 100000 is past the largest buffer.
    Doc d;
    Layer *main = d.add(gridImage(10, 10));
    d.doc.setTransformPolygon(QPolygon(main->pos));
    d.doc.transformCurrentLayer(QTransform::fromScale(2, 2), 0, 20, 20, true, 0, false, 0);
    const KanvoxImage last = main->imageBuf;
    d.doc.transformCurrentLayer(QTransform::fromScale(20000, 10000), 0, 200000, 100000, true, 0, false, 3);
    EXPECT_EQ(main->imageBuf.data(), last.data());
    EXPECT_EQ(main->pos, QRect(0, 0, 20, 20));
    d.doc.endTransform();
    EXPECT_EQ(main->origBuf, last);
}
