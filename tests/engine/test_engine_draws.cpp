// Edge cases of the old-pixel restore, the rubber band's part modes, giving
// back and committing pixels, merged and tiled direct draws, tool-made
// drawings and clearing a rectangle.
#include "EngineFakes.h"
#include "window_double.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/KanvoxDraw.h"
#include "engine/RegionHelpers.h"
#include "image/RowBands.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImage.h"

#include <QPainter>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

struct FakeClock : EngineClock {
    int64_t now = 100000000;
    int started = 0, killed = 0;
    int64_t nowNs() override { return now; }
    int startTimer(QObject *, int) override { return ++started; }
    void killTimer(QObject *, int) override { ++killed; }
};

struct RegionUndo {
    QRegion canvas, image;
    bool saveIntermediate;
};

// A 16 x 8 layer (8-bit unless said otherwise): origBuf all 1, the drawing
// colours 7 (foreground) and 3 (background).
struct Fixture {
    KanvoxDoc doc;
    RecordingView view;
    testsupport::TestWindow window;
    Layer layer;
    KanvoxDraw engine{&window, &doc, &view};
    FakeClock clock;
    std::vector<RegionUndo> regionUndos;
    std::vector<std::pair<QRect, QRect>> rectUndos;

    explicit Fixture(QPoint pos = QPoint(0, 0), int depth = 8, int w = 16, int h = 8)
    {
        layer.imageBuf.create(w, h, depth);
        std::fill(layer.imageBuf.bits(), layer.imageBuf.bits() + layer.imageBuf.bytesPerLine() * h, 1);
        if (depth == 8) {
            std::vector<QRgb> table(8);
            for (int i = 0; i < 8; ++i)
                table[size_t(i)] = qRgb(i * 30, 0, 0);
            layer.imageBuf.setColorTable(table.data(), 8);
        }
        layer.origBuf = layer.imageBuf.clone();
        layer.pos = QRect(pos, QSize(w, h));
        layer.valid = true;
        layer.drawingCanvas->init(w, h, 1, true, true, 1);
        doc.layers[0] = &layer;
        doc.count = 1;
        engine.active = true;
        engine.setFgColorIndx(7);
        engine.setBgColorIndx(3);
        engine.setClock(&clock);
        clock.now += 100000000; // a pause since the engine started
        QObject::connect(&engine, qOverload<QRegion, QRegion, std::shared_ptr<DrawingCanvas>,
                                            std::shared_ptr<DrawingCanvas>, std::shared_ptr<UnredoToolState>, bool>(
                                      &KanvoxDraw::unRedoData),
                         [this](QRegion c, QRegion i, auto, auto, auto, bool s) { regionUndos.push_back({c, i, s}); });
        QObject::connect(&engine, qOverload<QRect, QRect, std::shared_ptr<DrawingCanvas>,
                                            std::shared_ptr<DrawingCanvas>, std::shared_ptr<UnredoToolState>, bool>(
                                      &KanvoxDraw::unRedoData),
                         [this](QRect c, QRect i, auto, auto, auto, bool) { rectUndos.emplace_back(c, i); });
    }
    ~Fixture()
    {
        doc.layers[0] = nullptr;
        doc.count = 0;
    }
    void tile2x1()
    {
        layer.setTiles(2, 1, Fraction(), Fraction(), 0, 0);
    }
    // Canvas coverage in layer-canvas coordinates.
    void shape(int x0, int y0, int x1, int y1, bool clear = true)
    {
        if (clear)
            layer.clearDrawingCanvas();
        KanvoxSpansImage *img = layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
        for (int y = y0; y <= y1; ++y)
            img->addSlabClipped(HorizontalSlab{y, x0, x1});
    }
    int px(int x, int y) const { return layer.imageBuf.scanLine(y)[x]; }
    int orig(int x, int y) const { return layer.origBuf.scanLine(y)[x]; }
    std::string row(int y, const KanvoxImage &img) const
    {
        std::string s;
        for (int x = 0; x < img.width(); ++x)
            s += char('0' + img.scanLine(y)[x]);
        return s;
    }
    std::string row(int y) const { return row(y, layer.imageBuf); }
    void fillImage(int v) { std::fill(layer.imageBuf.bits(), layer.imageBuf.bits() + layer.imageBuf.bytesPerLine() * layer.imageBuf.height(), uint8_t(v)); }
    bool sameOverImage() const
    {
        for (int y = 0; y < layer.imageBuf.height(); ++y)
            if (row(y) != row(y, layer.origBuf))
                return false;
        return true;
    }
};

QRegion rows(int y0, int y1, int x0, int x1) { return QRegion(QRect(QPoint(x0, y0), QPoint(x1, y1))); }

} // namespace

// ---- the restore outside the shape -----------------------------------------------

TEST(RestoreOutsideShape, GivesBackWhatTheShapeDoesNotCover)
{
    enum Canvas { Spans, Spans4, Mono, Alpha, Argb, NoCanvas };
    struct {
        const char *name;
        Canvas canvas;
        QRegion region;
        std::vector<std::pair<int, HorizontalSlab>> cover; // canvas row, span
        const char *row0, *row2;                           // rows 0 and 2 afterwards
    } const cases[] = {
        {"one-pixel gap between spans", Spans, rows(0, 2, 0, 15), {{0, {0, 2, 5}}, {0, {0, 7, 9}}},
         "1177771777111111", "1111111111111111"},
        {"interval ends before the next span", Spans, rows(0, 0, 0, 3) + rows(0, 0, 8, 9), {{0, {0, 6, 6}}},
         "1111777711777777", "7777777777777777"},
        {"region beyond the image is skipped", Spans, rows(-5, 20, -9, 40), {{2, {2, 0, 15}}}, "1111111111111111",
         "7777777777777777"},
        {"oversampling 4 reduces the spans", Spans4, rows(2, 2, 0, 15), {{9, {9, 5, 6}}}, "7777777777777777",
         "1711111111111111"},
        {"1-bit canvas: set bits cover", Mono, rows(0, 2, 0, 15), {{0, {0, 3, 4}}}, "1117711111111111",
         "1111111111111111"},
        {"alpha canvas: non-zero bytes cover", Alpha, rows(0, 2, 0, 15), {{2, {2, 14, 15}}}, "1111111111111111",
         "1111111111111177"},
        {"another canvas format restores nothing", Argb, rows(0, 2, 0, 15), {}, "7777777777777777",
         "7777777777777777"},
        {"no canvas restores nothing", NoCanvas, rows(0, 2, 0, 15), {}, "7777777777777777", "7777777777777777"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.fillImage(7);
        auto canvas = std::make_shared<DrawingCanvas>();
        std::unique_ptr<KanvoxSpansImage> flat;
        if (c.canvas == Spans || c.canvas == Spans4) {
            const int n = c.canvas == Spans4 ? 4 : 1;
            canvas->init(16 * n, 8 * n, 1, false, true, n);
            flat = std::make_unique<KanvoxSpansImage>(16 * n, 8 * n);
            for (const auto &s : c.cover)
                flat->row(s.first).insert(s.second);
        } else if (c.canvas == Mono || c.canvas == Alpha || c.canvas == Argb) {
            canvas->init(16, 3, c.canvas == Alpha ? 8 : 1, true, false, 1); // rows 3.. lie outside
            if (c.canvas == Argb)
                canvas->image = QImage(16, 3, QImage::Format_ARGB32);
            canvas->image.fill(0);
            for (const auto &s : c.cover)
                for (int x = s.second.minx; x <= s.second.maxx; ++x)
                    if (c.canvas == Mono)
                        canvas->image.scanLine(s.first)[x >> 3] |= uchar(1u << (x & 7));
                    else
                        canvas->image.scanLine(s.first)[x] = 255;
        } else {
            canvas.reset();
        }
        KanvoxDraw::restoreOldDataOutsideShape(engine_regions::exactRegion(c.region), &f.layer, canvas, flat.get());
        EXPECT_EQ(f.row(0), c.row0);
        EXPECT_EQ(f.row(2), c.row2);
        if (c.canvas == Mono || c.canvas == Alpha) { // row 5 is not a row of the canvas image
            EXPECT_EQ(f.row(5), "7777777777777777");
        }
    }
}

TEST(RestoreOutsideShape, EmulatedLayerGetsTheWholeRegionBackAndBilevelNothing)
{
    Fixture f;
    f.fillImage(7);
    f.layer.canvasMode.aspectMode = CanvasMode::Emulated;
    auto canvas = std::make_shared<DrawingCanvas>();
    canvas->init(16, 8, 1, false, true, 1);
    KanvoxSpansImage flat(16, 8);
    flat.row(0).insert(HorizontalSlab{0, 0, 15});
    KanvoxDraw::restoreOldDataOutsideShape(engine_regions::exactRegion(rows(0, 0, 2, 5)), &f.layer, canvas, &flat);
    EXPECT_EQ(f.row(0), "7711117777777777"); // the draw that follows puts the shape in again

    Fixture b(QPoint(0, 0), 1, 16, 8);
    b.layer.origBuf.bits()[0] = 0xFF;
    KanvoxDraw::restoreOldDataOutsideShape(engine_regions::exactRegion(rows(0, 0, 0, 15)), &b.layer, canvas, &flat);
    EXPECT_NE(b.layer.imageBuf.bits()[0], 0xFF);
}

// A shape that leaves many gaps on its rows (a slanted pen walked across its
// slant) gives back every gap, of one pixel or many, and nothing it covers:
// rows of a few spans, of many narrow ones and of many wide ones (a span
// past column 65535), 8 and 32 bits a pixel, regions of several intervals.
TEST(RestoreOutsideShape, RowsOfManySpansGiveBackEveryGap)
{
    std::mt19937 rng(3);
    const int w = 200, h = 12;
    for (int depth : {8, 32}) {
        Fixture f(QPoint(0, 0), depth, w, h);
        const int bpp = depth / 8;
        for (int i = 0; i < f.layer.origBuf.bytesPerLine() * h; ++i)
            f.layer.origBuf.bits()[i] = uint8_t(1 + i % 251);
        std::fill(f.layer.imageBuf.bits(), f.layer.imageBuf.bits() + f.layer.imageBuf.bytesPerLine() * h, 0);
        auto canvas = std::make_shared<DrawingCanvas>();
        canvas->init(w, h, 1, false, true, 1);
        KanvoxSpansImage flat(70000, h);
        for (int y = 0; y < h; ++y) {
            // row 0 empty, rows 1-2 a few spans, then many, every fourth row wide
            const int spans = y == 0 ? 0 : y < 3 ? 3 : 40;
            for (int k = 0; k < spans; ++k) {
                const int a = int(rng() % w), len = int(rng() % 4);
                flat.row(y).insert(HorizontalSlab{y, a, a + len});
            }
            if (y % 4 == 3)
                flat.row(y).insert(HorizontalSlab{y, 66000, 66010});
        }
        const QRegion region = rows(0, h - 1, 3, 60) + rows(0, h - 1, 64, 64) + rows(2, h - 1, 70, 250);
        KanvoxDraw::restoreOldDataOutsideShape(engine_regions::exactRegion(region), &f.layer, canvas, &flat);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool back = region.contains(QPoint(x, y)) && !flat.row(y).contains(x);
                for (int b = 0; b < bpp; ++b) {
                    const int i = y * f.layer.imageBuf.bytesPerLine() + x * bpp + b;
                    ASSERT_EQ(f.layer.imageBuf.bits()[i], back ? f.layer.origBuf.bits()[i] : 0)
                        << "depth " << depth << " at " << x << "," << y;
                }
            }
        }
    }
}

// ---- rubber band: the part modes ---------------------------------------------------

TEST(RubberBand, PartModesCollectPiecesInTheIntermediateBuffer)
{
    Fixture f;
    ASSERT_TRUE(f.layer.intermediateBuf.isNull());
    f.shape(0, 0, 3, 0);
    f.engine.refreshRBand(QRect(0, 0, 4, 1), QRect(), true, partIsFinished);
    ASSERT_FALSE(f.layer.intermediateBuf.isNull());
    EXPECT_EQ(f.row(0), "7777111111111111");
    EXPECT_EQ(f.row(0, f.layer.intermediateBuf), "7777111111111111");
    EXPECT_EQ(f.row(0, f.layer.origBuf), "1111111111111111");
    ASSERT_EQ(f.regionUndos.size(), 1u);
    EXPECT_TRUE(f.regionUndos[0].saveIntermediate);
    EXPECT_EQ(f.regionUndos[0].image, QRegion(0, 0, 4, 1));

    // A preview of the next piece keeps the finished piece on screen.
    f.shape(6, 0, 8, 0);
    f.engine.refreshRBand(QRect(6, 0, 3, 1), QRect(), true, partPreview);
    EXPECT_EQ(f.row(0), "7777117771111111");
    f.shape(6, 0, 7, 0);
    f.engine.refreshRBand(QRect(6, 0, 3, 1), QRect(), true, partPreview);
    EXPECT_EQ(f.row(0), "7777117711111111"); // outside the new shape only

    f.shape(10, 0, 11, 0);
    f.engine.refreshRBand(QRect(10, 0, 2, 1), QRect(), true, allPartsAreFinished);
    EXPECT_EQ(f.row(0), "7777111111771111");
    EXPECT_EQ(f.row(0, f.layer.origBuf), f.row(0));
    EXPECT_TRUE(f.layer.intermediateBuf.isNull());
    EXPECT_TRUE(f.layer.pendingDrawRegion.isEmpty());
    EXPECT_FALSE(f.layer.pendingDrawCanvas);
    ASSERT_EQ(f.regionUndos.size(), 2u);
    EXPECT_EQ(f.regionUndos[1].image, QRegion(0, 0, 4, 1) + QRegion(10, 0, 2, 1));
    EXPECT_EQ(f.engine.pendingDrawKind, 0);
}

TEST(RubberBand, RecordAndGiveBackByMode)
{
    // temporaryDrawing keeps the record; an invalid ref draws nothing but
    // still gives the preview back; finalising a preview changes nothing.
    Fixture f;
    f.shape(0, 0, 3, 3);
    f.engine.refreshRBand(QRect(0, 0, 4, 4), QRect(), true, allPreview);
    EXPECT_EQ(f.engine.pendingDrawKind, 1);
    f.engine.setFgColorIndx(5); // a colour change redraws the preview
    f.engine.redrawPendingDraw();
    EXPECT_EQ(f.px(3, 3), 5);
    f.engine.refreshRBand(QRect(0, 0, 2, 2), QRect(), false, temporaryDrawing);
    EXPECT_EQ(f.engine.pendingDrawKind, 1);
    EXPECT_EQ(f.engine.redrawRBandRef, QRect(0, 0, 4, 4));
    EXPECT_TRUE(f.engine.redrawable);
    EXPECT_EQ(f.px(0, 0), 3);
    EXPECT_EQ(f.px(3, 3), 1);
    f.engine.refreshRBand(QRect(), QRect(), true, allPreview);
    EXPECT_EQ(f.px(0, 0), 1);
    EXPECT_TRUE(f.sameOverImage());

    const KanvoxImage before = f.layer.imageBuf.clone();
    f.shape(0, 0, 15, 7);
    f.engine.finalizeRBand_GivenByRegionInLayerImage(&f.layer, QRegion(0, 0, 16, 8), partPreview);
    EXPECT_TRUE(f.layer.imageBuf == before);
    EXPECT_TRUE(f.regionUndos.empty());
}

TEST(RubberBand, CancelOnAMovedLayerGivesBackUnderThePreview)
{
    Fixture f(QPoint(100, 50));
    f.shape(2, 1, 4, 3);
    f.engine.refreshRBand(QRect(102, 51, 3, 3), QRect(), true, allPreview);
    EXPECT_EQ(f.row(2), "1177711111111111");
    f.engine.cancelPendingRBand();
    EXPECT_TRUE(f.sameOverImage());
    f.engine.refreshRBand(QRect(102, 51, 3, 3), QRect(), true, allIsFinished);
    ASSERT_EQ(f.regionUndos.size(), 1u);
    EXPECT_EQ(f.regionUndos[0].image, QRegion(2, 1, 3, 3)); // layer-image coordinates
    EXPECT_EQ(f.row(2, f.layer.origBuf), "1177711111111111");
}

// ---- giving back and committing pixels --------------------------------------------

TEST(OldPixels, GiveBackWrapsAndCommitChecksSizes)
{
    Fixture f;
    f.fillImage(7);
    f.engine.refreshOldDataInRectInLayerImageCoords(16 + 3, 1, 16 + 8, 2, &f.layer);
    EXPECT_EQ(f.row(1), "7771111177777777");
    EXPECT_EQ(f.row(0), "7777777777777777");
    f.engine.refreshOldDataInRectInLayerImageCoords(-2, 0, 3, 1, &f.layer); // negative: refused
    EXPECT_EQ(f.row(0), "7777777777777777");

    // A height past the layer's rectangle is clamped; a width past the
    // target is refused.
    f.engine.finalizeDraw(0, 6, 4, 10, false);
    EXPECT_EQ(f.row(7, f.layer.origBuf), "7777111111111111");
    EXPECT_FALSE(f.layer.isResizeable);
    f.engine.finalizeDraw(10, 0, 9, 1, false);
    EXPECT_EQ(f.row(0, f.layer.origBuf), "1111111111111111");

    Fixture t(QPoint(0, 0), 24, 4, 2);
    std::memset(t.layer.imageBuf.bits(), 9, size_t(t.layer.imageBuf.bytesPerLine()) * 2);
    testing::internal::CaptureStderr();
    t.engine.finalizeDraw(1, 0, 4, 1, false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("finalizeDraw wrong size 4x1, xs=1, ys=0, origBuf size=4x2"),
              std::string::npos);
    EXPECT_EQ(t.layer.origBuf.scanLine(0)[3], 1);
}

// A large area is committed by bands of rows on other threads, every row of
// it and nothing beside it.
TEST(OldPixels, ALargeCommitCopiesItsRowsByBandsElsewhere)
{
    const int W = 1100, H = 1000;
    rowbands::setThreadCount(4);
    for (const int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        Fixture f(QPoint(0, 0), depth, W, H);
        KanvoxImage &img = f.layer.imageBuf;
        for (int y = 0; y < H; ++y)
            for (int i = 0; i < img.bytesPerLine(); ++i)
                img.scanLine(y)[i] = uint8_t(y * 7 + i);
        const QRect area(5, 3, 1001, 990);
        const int64_t elsewhere = rowbands::bandsRunElsewhere();
        f.engine.finalizeDraw(area.x(), area.y(), area.width(), area.height(), false);
        EXPECT_GT(rowbands::bandsRunElsewhere(), elsewhere);
        const int bpp = depth / 8;
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W * bpp; ++x)
                wrong += f.layer.origBuf.scanLine(y)[x] !=
                         (area.contains(x / bpp, y) ? img.scanLine(y)[x] : uint8_t(1));
        EXPECT_EQ(wrong, 0);
    }
    rowbands::setThreadCount(0);
}

// ---- direct draws --------------------------------------------------------------------

TEST(DirectDraw, DifferingPiecesCommitThePendingOneFirst)
{
    Fixture f;
    f.shape(0, 0, 15, 7);
    f.engine.refreshDirectDraw(QRect(0, 0, 1, 1), true, true, false); // after a pause: at once
    f.clock.now += 5000000;
    f.engine.refreshDirectDraw(QRect(2, 0, 2, 1), true, true, false); // pending
    EXPECT_EQ(f.clock.started, 1);
    f.clock.now += 2000000;
    f.engine.refreshDirectDraw(QRect(6, 0, 2, 1), false, true, false); // other colour, recent
    EXPECT_EQ(f.row(0), "7177111111111111");                           // the pending piece with its colour
    EXPECT_EQ(f.clock.killed, 1);
    EXPECT_EQ(f.clock.started, 2);
    EXPECT_TRUE(f.engine.directDrawPending);
    EXPECT_EQ(f.engine.pendingDirect.ref, QRect(6, 0, 2, 1));
    EXPECT_FALSE(f.engine.pendingDirect.useFg);

    // Immediately: the union with the pending same-flag piece, at once.
    f.clock.now += 1000000;
    f.engine.refreshDirectDraw(QRect(10, 0, 1, 1), false, true, false, true, true);
    EXPECT_EQ(f.row(0), "7177113333311111"); // the bounding rectangle of both
    EXPECT_TRUE(f.engine.pendingDirect.ref.isEmpty());
    f.fillImage(1);
    QTimerEvent ev(f.engine.mergeTimerId);
    f.engine.event(&ev);
    EXPECT_EQ(f.row(0), "1111111111111111"); // the timer finds nothing left

    f.clock.now += 20000000; // 20 ms later, nothing pending: at once
    f.engine.refreshDirectDraw(QRect(14, 0, 1, 1), true, true, false);
    EXPECT_EQ(f.px(14, 0), 7);
    EXPECT_FALSE(f.engine.directDrawPending);
}

TEST(DirectDraw, PendingPieceRedrawsInANewColour)
{
    // A colour change while a direct draw is not final draws all of it in
    // the new colour (its bounding rectangle of the shape) once the merge
    // of the waiting piece ends.
    Fixture f;
    f.shape(0, 0, 15, 7);
    f.engine.refreshDirectDraw(QRect(0, 0, 1, 1), true, true, false);
    f.clock.now += 5000000;
    f.engine.refreshDirectDraw(QRect(2, 0, 2, 1), true, true, false);
    ASSERT_EQ(f.engine.pendingDrawKind, 3);
    f.engine.setFgColorIndx(5);
    f.engine.redrawPendingDraw();
    ASSERT_TRUE(f.engine.directDrawPending);
    QTimerEvent ev(f.engine.mergeTimerId);
    f.engine.event(&ev);
    EXPECT_EQ(f.row(0).substr(0, 5), "55551");
}

// The layer takes another place, size or tiling while a merged piece waits
// for its timer: the piece is not drawn in the new geometry, nothing is read
// or written beyond the images, what the stroke drew before and did not
// commit is given back, and the stroke's end commits what it draws, within
// its undo area.
TEST(DirectDraw, AGeometryChangeWhileAPieceWaitsLeavesNoPixelUncommitted)
{
    struct Case {
        const char *name;
        std::function<void(Fixture &)> change;
    };
    // A new image (and canvas) of w x h, all 1.
    auto resized = [](int w, int h) {
        return [w, h](Fixture &f) {
            f.layer.imageBuf.create(w, h, 8);
            f.fillImage(1);
            f.layer.origBuf = f.layer.imageBuf.clone();
            f.layer.pos.setSize(QSize(w, h));
            f.layer.drawingCanvas->init(w, h, 1, true, true, 1);
        };
    };
    const Case cases[] = {
        {"moved", [](Fixture &f) { f.layer.pos.translate(5, 2); }},
        {"smaller", resized(8, 4)},
        {"larger", resized(40, 20)},
        {"tiled", [](Fixture &f) { f.tile2x1(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.shape(0, 0, 15, 7);
        f.engine.refreshDirectDraw(QRect(0, 2, 2, 2), true, true, false); // drawn at once
        f.clock.now += 5000000;
        f.engine.refreshDirectDraw(QRect(6, 2, 2, 2), true, true, false); // waits
        ASSERT_TRUE(f.engine.directDrawPending);
        c.change(f);
        const KanvoxImage committed = f.layer.origBuf.clone();
        QTimerEvent ev(f.engine.mergeTimerId);
        f.engine.event(&ev);
        EXPECT_FALSE(f.engine.directDrawPending);
        // The waiting piece is not drawn, the one drawn before is given back.
        EXPECT_TRUE(f.sameOverImage());
        EXPECT_TRUE(f.layer.origBuf == committed);
        f.clock.now += 30000000;
        f.shape(0, 0, f.layer.imageWidth() - 1, f.layer.imageHeight() - 1);
        f.engine.refreshDirectDraw(QRect(f.layer.pos.topLeft() + QPoint(1, 1), QSize(2, 1)), true, true, true);
        EXPECT_TRUE(f.sameOverImage());
        QRegion undone;
        for (const RegionUndo &u : f.regionUndos)
            undone += u.image;
        for (const auto &r : f.rectUndos)
            undone += r.second;
        for (int y = 0; y < f.layer.imageHeight(); ++y)
            for (int x = 0; x < f.layer.imageWidth(); ++x)
                if (f.px(x, y) != committed.scanLine(y)[x]) {
                    EXPECT_TRUE(undone.contains(QPoint(x, y))) << x << "," << y;
                }
    }
}

TEST(DirectDraw, MergeStartedWhileDrawsAreOffGetsATimerBack)
{
    Fixture f;
    f.shape(0, 0, 15, 7);
    f.engine.refreshDirectDraw(QRect(0, 0, 1, 1), true, true, false);
    f.clock.now += 5000000;
    f.engine.refreshDirectDraw(QRect(2, 0, 1, 1), true, true, false);
    f.engine.directDrawEnabled = false; // a zoom change
    QTimerEvent ev(f.engine.mergeTimerId);
    f.engine.event(&ev);
    EXPECT_TRUE(f.engine.directDrawPending);
    f.engine.directDrawEnabled = true;
    f.clock.now += 1000000;
    f.engine.refreshDirectDraw(QRect(4, 0, 1, 1), true, true, false);
    ASSERT_NE(f.engine.mergeTimerId, 0);
    QTimerEvent ev2(f.engine.mergeTimerId);
    f.engine.event(&ev2);
    EXPECT_EQ(f.row(0), "7177711111111111");
}

TEST(DirectDraw, TiledStrokeRecordsItsRealUndoArea)
{
    Fixture f;
    f.tile2x1(); // the layer shows its image twice across (0..31)
    // The stroke as a tool rasterises it: per tile copy, in image columns.
    KanvoxSpansImage *left = f.layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
    KanvoxSpansImage *right = f.layer.drawingCanvas->spansImageSet.imageFor(TileTransform(QPoint(16, 0), 0u));
    left->addSlabClipped(HorizontalSlab{1, 14, 15});
    right->addSlabClipped(HorizontalSlab{1, 0, 1});
    right->addSlabClipped(HorizontalSlab{5, 4, 4});
    f.engine.refreshDirectDraw(QRect(14, 1, 4, 1), true, true, false); // over the tile edge
    EXPECT_EQ(f.row(1), "7711111111111177");
    EXPECT_EQ(f.row(1, f.layer.origBuf), "1111111111111111");
    f.clock.now += 30000000;
    f.engine.refreshDirectDraw(QRect(20, 5, 1, 1), true, true, true);
    ASSERT_EQ(f.regionUndos.size(), 1u);
    EXPECT_TRUE(f.rectUndos.empty());
    EXPECT_EQ(f.regionUndos[0].image, QRegion(0, 1, 2, 1) + QRegion(14, 1, 2, 1) + QRegion(4, 5, 1, 1));
    EXPECT_TRUE(f.sameOverImage());
    EXPECT_TRUE(f.layer.pendingDrawRegion.isEmpty());
    EXPECT_FALSE(f.layer.pendingDrawRect.isValid());
}

// ---- drawings made by a tool, clearing a rectangle --------------------------------

TEST(ToolDrawing, RefreshImageDrawCommitsWhatTheToolWrote)
{
    for (bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "untiled");
        Fixture f(QPoint(4, 2));
        if (tiled)
            f.tile2x1();
        f.layer.imageBuf.scanLine(1)[3] = 5;
        f.engine.refreshImageDraw(4 + 3, 2 + 1, 1, 1, false);
        f.layer.imageBuf.scanLine(6)[12] = 5;
        f.engine.refreshImageDraw(4 + 12, 2 + 6, 1, 1, false);
        EXPECT_EQ(f.orig(3, 1), 1);
        EXPECT_FALSE(f.view.nothing());
        f.engine.refreshImageDraw(0, 0, 0, 0, true);
        EXPECT_EQ(f.orig(3, 1), 5);
        EXPECT_EQ(f.orig(12, 6), 5);
        if (tiled) {
            ASSERT_EQ(f.regionUndos.size(), 1u);
            EXPECT_EQ(f.regionUndos[0].image, QRegion(3, 1, 1, 1) + QRegion(12, 6, 1, 1));
        } else {
            ASSERT_EQ(f.rectUndos.size(), 1u);
            EXPECT_EQ(f.rectUndos[0].second, QRect(QPoint(3, 1), QPoint(12, 6)));
        }
        EXPECT_FALSE(f.layer.pendingDrawRect.isValid());
    }
}

TEST(ToolDrawing, ClearRectGivesBackAndErasesTheCanvas)
{
    for (bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "untiled");
        Fixture f(QPoint(4, 2));
        if (tiled)
            f.tile2x1();
        f.fillImage(7);
        f.layer.drawingCanvas->image.fill(1);
        f.view.clear();
        f.engine.clearRectSlot(QRect(4 + 2, 2 + 1, 3, 2), QRect(4 + 2, 2 + 1, 3, 2), false);
        EXPECT_EQ(f.row(1), "7711177777777777");
        EXPECT_EQ(f.row(3), "7777777777777777");
        const QImage &c = f.layer.drawingCanvas->image;
        EXPECT_FALSE(c.constScanLine(1)[0] & (1 << 3));
        EXPECT_TRUE(c.constScanLine(1)[0] & (1 << 5));
        EXPECT_TRUE(c.constScanLine(0)[0] & (1 << 3));
        // An untiled clear refreshes only when asked; a tiled one always.
        EXPECT_EQ(f.view.nothing(), !tiled);
    }
}

TEST(ContourGradient, PaintsTheShapeThroughTheDriver)
{
    for (int depth : {8, 24}) {
        SCOPED_TRACE(depth);
        Fixture f(QPoint(0, 0), depth);
        f.engine.brushStyleChangedSlot(GradientBrush);
        f.engine.gradientTypeChangedSlot(ContourGradient);
        f.engine.gradientPatternChangedSlot(SmoothBlend);
        f.shape(2, 1, 9, 5);
        const KanvoxImage before = f.layer.imageBuf.clone();
        f.engine.refreshRBand(QRect(2, 1, 8, 5), QRect(), true, allPreview);
        if (depth == 8) {
            // The two-colour smooth blend dithers between col (7) and altCol
            // (3) inside the shape and leaves the rest.
            const std::string row = f.row(3);
            EXPECT_EQ(row.substr(0, 2), "11");
            EXPECT_EQ(row.substr(10), "111111");
            const std::string inside = row.substr(2, 8);
            EXPECT_EQ(inside.find_first_not_of("37"), std::string::npos) << row;
            EXPECT_NE(inside.find('3'), std::string::npos) << row;
            EXPECT_NE(inside.find('7'), std::string::npos) << row;
        } else {
            EXPECT_FALSE(f.layer.imageBuf == before);
            EXPECT_EQ(std::memcmp(f.layer.imageBuf.scanLine(0), before.scanLine(0), 48), 0);
        }
    }
}
