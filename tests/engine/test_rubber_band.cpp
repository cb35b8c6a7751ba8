// Rubber-band and direct draws on an 8-bit layer.
#include "EngineFakes.h"
#include "window_double.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/KanvoxDraw.h"
#include "engine/PreviewRows.h"
#include "raster/DrawingCanvas.h"

#include <QTimerEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct FakeClock : EngineClock {
    int64_t now = 0;
    int started = 0, killed = 0;
    int64_t nowNs() override { return now; }
    int startTimer(QObject *, int) override { return ++started; }
    void killTimer(QObject *, int) override { ++killed; }
};

struct Fixture {
    KanvoxDoc doc;
    RecordingView view;
    testsupport::TestWindow window;
    Layer layer;
    KanvoxDraw engine{&window, &doc, &view};
    FakeClock clock;
    int regionUndos = 0, rectUndos = 0;

    int n;

    // An 8-bit layer, or an RGB one whose canvas is oversampled n times.
    explicit Fixture(int depth = 8, int n_ = 1, int w = 16, int h = 8) : n(n_)
    {
        layer.imageBuf.create(w, h, depth);
        std::fill(layer.imageBuf.bits(), layer.imageBuf.bits() + layer.imageBuf.bytesPerLine() * h, 1);
        layer.origBuf = layer.imageBuf.clone();
        layer.pos = QRect(0, 0, w, h);
        layer.valid = true;
        layer.drawingCanvas->init(w * n, h * n, n > 1 ? 8 : 1, n == 1, true, n);
        doc.layers[0] = &layer;
        doc.count = 1;
        engine.active = true;
        engine.setFgColorIndx(7);
        engine.setFgColor(qRgb(200, 10, 10));
        engine.setClock(&clock);
        QObject::connect(&engine, qOverload<QRegion, QRegion, std::shared_ptr<DrawingCanvas>,
                                            std::shared_ptr<DrawingCanvas>, std::shared_ptr<UnredoToolState>, bool>(
                                      &KanvoxDraw::unRedoData),
                         [this](QRegion, QRegion, auto, auto, auto, bool) { ++regionUndos; });
        QObject::connect(&engine, qOverload<QRect, QRect, std::shared_ptr<DrawingCanvas>,
                                            std::shared_ptr<DrawingCanvas>, std::shared_ptr<UnredoToolState>, bool>(
                                      &KanvoxDraw::unRedoData),
                         [this](QRect, QRect, auto, auto, auto, bool) { ++rectUndos; });
    }
    ~Fixture()
    {
        doc.layers[0] = nullptr;
        doc.count = 0;
    }
    void shape(int x0, int y0, int x1, int y1)
    {
        layer.clearDrawingCanvas();
        add(x0, y0, x1, y1);
    }
    // Pixels x0..x1 of rows y0..y1, in canvas units.
    void add(int x0, int y0, int x1, int y1)
    {
        KanvoxSpansImage *img = layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
        for (int y = y0 * n; y < (y1 + 1) * n; ++y)
            img->addSlabClipped(HorizontalSlab{y, x0 * n, (x1 + 1) * n - 1});
    }
    int px(int x, int y) const { return layer.imageBuf.scanLine(y)[x]; }
    int orig(int x, int y) const { return layer.origBuf.scanLine(y)[x]; }
    bool changed(int x, int y) const
    {
        const int bpp = layer.imageBuf.depth() / 8;
        return std::memcmp(layer.imageBuf.scanLine(y) + x * bpp, layer.origBuf.scanLine(y) + x * bpp, size_t(bpp)) != 0;
    }
};

} // namespace

TEST(RubberBand, FinishedShapeGivesBackThePreviewAndCommitsOnce)
{
    Fixture f;
    f.shape(0, 0, 3, 3);
    f.engine.refreshRBand(QRect(0, 0, 4, 4), QRect(), true, allPreview);
    EXPECT_EQ(f.px(1, 1), 7);
    EXPECT_EQ(f.orig(1, 1), 1);
    f.shape(8, 2, 10, 4);
    f.engine.refreshRBand(QRect(8, 2, 3, 3), QRect(), true, allIsFinished);
    EXPECT_EQ(f.px(1, 1), 1); // previous preview given back
    EXPECT_EQ(f.regionUndos, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(f.px(x, y), f.orig(x, y)) << x << "," << y;
            EXPECT_EQ(f.px(x, y), x >= 8 && x <= 10 && y >= 2 && y <= 4 ? 7 : 1) << x << "," << y;
        }
    EXPECT_EQ(f.engine.pendingDrawKind, 0);
}

TEST(DirectDraw, PiecesWithinElevenMsAreMergedUntilTheTimer)
{
    Fixture f;
    f.shape(0, 0, 15, 7);
    f.clock.now = 100000000; // a pause since the engine started
    f.engine.refreshDirectDraw(QRect(0, 0, 2, 1), true, true, false);
    EXPECT_EQ(f.px(0, 0), 7); // drawn at once
    f.clock.now += 5000000;
    f.engine.refreshDirectDraw(QRect(4, 0, 2, 1), true, true, false);
    f.clock.now += 5000000;
    f.engine.refreshDirectDraw(QRect(8, 0, 2, 1), true, true, false);
    EXPECT_EQ(f.clock.started, 1);
    EXPECT_EQ(f.px(4, 0), 1);
    EXPECT_EQ(f.px(8, 0), 1);
    EXPECT_TRUE(f.engine.directDrawPending);
    EXPECT_EQ(f.engine.pendingDirect.ref, QRect(4, 0, 6, 1));
    QTimerEvent ev(f.engine.mergeTimerId);
    f.engine.event(&ev);
    EXPECT_FALSE(f.engine.directDrawPending);
    for (int x = 4; x < 10; ++x)
        EXPECT_EQ(f.px(x, 0), 7) << x;
    EXPECT_EQ(f.orig(4, 0), 1); // not final yet
    f.clock.now += 30000000;
    f.engine.refreshDirectDraw(QRect(12, 0, 1, 1), true, true, true);
    EXPECT_EQ(f.rectUndos, 1);
    EXPECT_EQ(f.orig(4, 0), 7);
}

// A preview gives back only the pixels its predecessor drew (a ring leaves
// its hole alone), unless the canvas cannot tell them; either way the layer
// shows the new preview alone.
TEST(RubberBand, NextPreviewGivesBackOnlyWhatThePreviousDrew)
{
    struct Case {
        const char *name;
        int depth, n;
        bool fatLines;
        int64_t restored;
    };
    const Case cases[] = {
        {"8-bit", 8, 1, false, 32},
        {"RGB oversampled", 24, 4, false, 33},
        {"fat lines: the whole box", 8, 1, true, 6 * 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.depth, c.n);
        f.engine.fatLines = c.fatLines;
        // A 6 x 6 ring round a 2 x 2 hole, in a 6 x 7 box; oversampled,
        // a sliver of the row below the ring as well.
        f.layer.clearDrawingCanvas();
        f.add(0, 0, 5, 1);
        f.add(0, 4, 5, 5);
        f.add(0, 2, 1, 3);
        f.add(4, 2, 5, 3);
        if (c.n > 1)
            f.layer.drawingCanvas->spansImageSet.imageFor(TileTransform())->addSlabClipped(
                HorizontalSlab{6 * c.n, 2 * c.n + 1, 2 * c.n + 2});
        f.engine.refreshRBand(QRect(0, 0, 6, 7), QRect(), true, allPreview);
        EXPECT_TRUE(f.changed(0, 0));
        EXPECT_FALSE(f.changed(2, 2));
        EXPECT_EQ(f.changed(2, 6), c.n > 1);
        f.shape(10, 2, 12, 4);
        f.engine.refreshRBand(QRect(10, 2, 3, 3), QRect(), true, allPreview);
        EXPECT_EQ(f.engine.rbandRestoredPixels, c.restored);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_FALSE(f.changed(x, y)) << x << "," << y;
        EXPECT_TRUE(f.changed(10, 2));
        EXPECT_TRUE(f.changed(12, 4));
    }
}

// A preview overlapping the one before gives back only what it does not
// draw itself, and sends to the screen only what can have changed: not the
// pixels both cover whole in the same solid colour, unless the colour
// changed or protected colours make a draw keep what it draws over. Either
// way the layer is the new preview drawn on the committed picture, and
// every pixel that changed on the layer is sent to the screen.
TEST(RubberBand, OverlappingPreviewsGiveBackAndShowOnlyWhatChanged)
{
    struct Case {
        const char *name;
        int depth, n;
        bool newColour, protectedColour;
        int64_t restored; // of the first preview's 100 x 36
        bool fewerShown;
    };
    const int64_t first = 100 * 36, fresh = first - 96 * 34;
    const Case cases[] = {
        {"8-bit", 8, 1, false, false, fresh, true},
        {"RGB oversampled", 24, 4, false, false, fresh, true},
        {"RGB, another colour", 24, 4, true, false, fresh, false},
        {"8-bit, a protected colour", 8, 1, false, true, first, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int W = 128, H = 40;
        Fixture f(c.depth, c.n, W, H);
        if (c.protectedColour)
            f.layer.protectedColors[3] = 1;
        f.shape(0, 0, 99, 35);
        f.engine.refreshRBand(QRect(0, 0, 100, 36), QRect(), true, allPreview);
        const KanvoxImage before = f.layer.imageBuf.clone();
        if (c.newColour)
            f.engine.setFgColor(qRgb(10, 200, 10));
        f.view.clear();
        f.shape(4, 2, 103, 37);
        f.engine.refreshRBand(QRect(4, 2, 100, 36), QRect(), true, allPreview);
        EXPECT_EQ(f.engine.rbandRestoredPixels, c.restored);

        Fixture alone(c.depth, c.n, W, H);
        if (c.protectedColour)
            alone.layer.protectedColors[3] = 1;
        if (c.newColour)
            alone.engine.setFgColor(qRgb(10, 200, 10));
        alone.shape(4, 2, 103, 37);
        alone.engine.refreshRBand(QRect(4, 2, 100, 36), QRect(), true, allPreview);
        const int bpp = c.depth / 8;
        const QRegion shown = f.view.all();
        int64_t shownPixels = 0;
        for (const QRect &r : shown)
            shownPixels += int64_t(r.width()) * r.height();
        EXPECT_EQ(shownPixels, f.engine.rbandRefreshedPixels);
        int stale = 0, wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t *now = f.layer.imageBuf.scanLine(y) + x * bpp;
                wrong += std::memcmp(now, alone.layer.imageBuf.scanLine(y) + x * bpp, size_t(bpp)) != 0;
                stale += std::memcmp(now, before.scanLine(y) + x * bpp, size_t(bpp)) != 0 && !shown.contains(QPoint(x, y));
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(stale, 0);
        // Both boxes together; what changed is a frame round the 96 x 34 they share.
        const int64_t boxes = 2 * first - 96 * 34;
        if (c.fewerShown)
            EXPECT_LT(f.engine.rbandRefreshedPixels, boxes * 2 / 3);
        else
            EXPECT_GE(f.engine.rbandRefreshedPixels, boxes);
    }
}

// On an oversampled canvas the draw tells the preview's rows as it sums
// their samples: a move reads the canvas once, to draw it, and still gives
// back only what the move before drew outside the new preview.
TEST(RubberBand, AnOversampledPreviewTakesItsRowsFromItsDraw)
{
    constexpr int n = 16;
    Fixture f(24, n, 48, 24);
    auto ring = [&](int x0, int y0) {
        f.layer.clearDrawingCanvas();
        KanvoxSpansImage *img = f.layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
        // A 20 x 16 frame, 4 pixels thick, its outer edges at sub-pixels.
        for (int r = y0 * n + 3; r < (y0 + 16) * n - 5; ++r) {
            const int y = r / n - y0;
            if (y < 4 || y >= 12) {
                img->addSlabClipped(HorizontalSlab{r, x0 * n + 7, (x0 + 20) * n - 9});
            } else {
                img->addSlabClipped(HorizontalSlab{r, x0 * n + 7, (x0 + 4) * n - 1});
                img->addSlabClipped(HorizontalSlab{r, (x0 + 16) * n, (x0 + 20) * n - 9});
            }
        }
    };
    int64_t restored[2] = {};
    for (int move = 0; move < 3; ++move) {
        ring(2 + 3 * move, 1 + move);
        const uint64_t read = preview_rows::subRowsRead();
        f.engine.refreshRBand(QRect(2 + 3 * move, 1 + move, 20, 16), QRect(), true, allPreview);
        EXPECT_EQ(preview_rows::subRowsRead() - read, 0u) << "move " << move;
        if (move > 0)
            restored[move - 1] = f.engine.rbandRestoredPixels;
    }
    // What each move gives back: the old frame's pixels the new one leaves,
    // fewer than the old frame's (16 x 20 less its 8 x 12 hole).
    EXPECT_GT(restored[0], 0);
    EXPECT_LT(restored[0], 16 * 20 - 8 * 12);
    EXPECT_EQ(restored[1], restored[0]);
    Fixture alone(24, n, 48, 24);
    std::swap(alone.layer.drawingCanvas, f.layer.drawingCanvas);
    alone.engine.refreshRBand(QRect(8, 3, 20, 16), QRect(), true, allPreview);
    std::swap(alone.layer.drawingCanvas, f.layer.drawingCanvas);
    int wrong = 0;
    for (int y = 0; y < 24; ++y)
        wrong += std::memcmp(f.layer.imageBuf.scanLine(y), alone.layer.imageBuf.scanLine(y), 48 * 3) != 0;
    EXPECT_EQ(wrong, 0);
}

// A drag of a preview of many runs a row (a comb) keeps its rows in the
// same room from move to move: once the previews before have sized it, a
// move allocates no room for its rows, its give-back or its full pixels,
// on 8-bit and oversampled layers; the layer is the last preview alone.
TEST(RubberBand, MovesOfAPreviewReuseTheRoomOfItsRows)
{
    struct Case {
        const char *name;
        int depth, n;
    };
    for (const Case &c : {Case{"8-bit", 8, 1}, Case{"RGB oversampled", 24, 2}}) {
        SCOPED_TRACE(c.name);
        const int W = 260, H = 60;
        Fixture f(c.depth, c.n, W, H);
        // Teeth of two pixels three apart, the comb moved a pixel each move.
        auto comb = [&](int shift) {
            f.layer.clearDrawingCanvas();
            for (int x = shift; x + 1 < W; x += 5)
                f.add(x, 2, x + 1, H - 3);
        };
        uint64_t room = 0;
        for (int move = 0; move < 6; ++move) {
            comb(move % 3);
            const uint64_t before = preview_rows::RowRuns::roomAllocated();
            f.engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, allPreview);
            if (move >= 3)
                room += preview_rows::RowRuns::roomAllocated() - before;
            EXPECT_TRUE(f.engine.rbandShapeKnown);
        }
        EXPECT_EQ(room, 0u);
        Fixture alone(c.depth, c.n, W, H);
        for (int x = 2; x + 1 < W; x += 5)
            alone.add(x, 2, x + 1, H - 3);
        alone.engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, allPreview);
        int wrong = 0;
        const int bpp = c.depth / 8;
        for (int y = 0; y < H; ++y)
            wrong += std::memcmp(f.layer.imageBuf.scanLine(y), alone.layer.imageBuf.scanLine(y), size_t(W * bpp)) != 0;
        EXPECT_EQ(wrong, 0);
    }
}

// Between the finished pieces of a shape, a piece's preview gives back the
// pixels of the preview before outside what the canvas now covers. A canvas
// of several images (tile placements) is joined over that preview's rows
// only, not over the whole canvas; a canvas of one image is read as it is.
TEST(RubberBand, APartPreviewJoinsOnlyTheCanvasRowsOfWhatItGivesBack)
{
    struct Case {
        const char *name;
        int depth, n;
        bool twoImages;
    };
    const Case cases[] = {{"8-bit", 8, 1, true},
                          {"RGB oversampled", 24, 4, true},
                          {"8-bit, one image", 8, 1, false},
                          {"RGB oversampled, one image", 24, 4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int W = 16, H = 64;
        Fixture f(c.depth, c.n, W, H);
        if (c.twoImages) // another placement's image, empty
            f.layer.drawingCanvas->spansImageSet.imageFor(TileTransform(QPoint(W, 0), true, false));
        const int64_t joined = c.twoImages ? 2 * c.n : 0; // the first preview's rows
        f.shape(0, 0, 3, 1);
        f.engine.refreshRBand(QRect(0, 0, 4, 2), QRect(), true, partIsFinished);
        f.shape(0, 60, 3, 61);
        f.engine.refreshRBand(QRect(0, 60, 4, 2), QRect(), true, partIsFinished);

        f.shape(6, 30, 9, 31);
        f.engine.refreshRBand(QRect(6, 30, 4, 2), QRect(), true, partPreview);
        EXPECT_EQ(f.engine.rbandFlattenedRows, 0); // a finished piece leaves nothing to give back
        f.shape(6, 30, 7, 32);
        f.engine.refreshRBand(QRect(6, 30, 2, 3), QRect(), true, partPreview);
        EXPECT_EQ(f.engine.rbandFlattenedRows, joined);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool piece = x <= 3 && (y <= 1 || y == 60 || y == 61);
                const bool preview = x >= 6 && x <= 7 && y >= 30 && y <= 32;
                EXPECT_EQ(f.changed(x, y), piece || preview) << x << "," << y;
            }
        // Above the image, nothing is read.
        f.shape(6, 40, 7, 40);
        f.engine.rbandRegion = QRegion(0, -5, 4, 3);
        f.engine.refreshRBand(QRect(6, 40, 2, 1), QRect(), true, partPreview);
        EXPECT_EQ(f.engine.rbandFlattenedRows, 0);
    }
}

// The part previews of one shape draw from one canvas made once and filled
// again each move, with the same pixels as from a canvas made afresh.
TEST(RubberBand, PartPreviewsOfAShapeReuseOneCanvas)
{
    for (const int n : {1, 4}) {
        SCOPED_TRACE(n);
        Fixture f(n == 1 ? 8 : 24, n, 32, 16), fresh(n == 1 ? 8 : 24, n, 32, 16);
        const int64_t made = f.engine.partPreviewCanvasesMade;
        struct Step {
            int x0, y0, x1, y1;
            FinishedMode mode;
        };
        const Step steps[] = {{0, 0, 5, 2, partIsFinished}, {4, 2, 9, 5, partPreview},   {6, 3, 12, 8, partPreview},
                              {5, 1, 8, 9, partPreview},    {8, 4, 14, 6, partIsFinished}, {13, 5, 20, 12, partPreview},
                              {14, 2, 18, 7, partPreview}};
        for (const Step &s : steps) {
            for (Fixture *g : {&f, &fresh}) {
                if (g == &fresh)
                    g->engine.partPreviewCanvas.reset();
                g->shape(s.x0, s.y0, s.x1, s.y1);
                g->engine.refreshRBand(QRect(QPoint(s.x0, s.y0), QPoint(s.x1, s.y1)), QRect(), true, s.mode);
            }
            EXPECT_TRUE(f.layer.imageBuf == fresh.layer.imageBuf) << s.x0 << "," << s.y0;
        }
        EXPECT_EQ(f.engine.partPreviewCanvasesMade - made, 1);
        f.shape(20, 10, 22, 12);
        f.engine.refreshRBand(QRect(20, 10, 3, 3), QRect(), true, allPartsAreFinished);
        EXPECT_FALSE(f.engine.partPreviewCanvas); // let go with the shape
    }
}

// A shape's finished pieces go into a copy of the committed picture. The
// next shape's copy is made in the last one's buffer, whose pages are
// already touched, even when a picture of the same size was made between
// them, and holds what a copy made afresh holds.
TEST(RubberBand, TheNextShapesPiecesGoIntoTheLastShapesPicture)
{
    for (const int n : {1, 4}) {
        SCOPED_TRACE(n);
        Fixture f(n == 1 ? 8 : 24, n, 32, 16);
        f.shape(0, 0, 5, 2);
        f.engine.refreshRBand(QRect(0, 0, 6, 3), QRect(), true, partIsFinished);
        const uint8_t *first = f.layer.intermediateBuf.bits();
        ASSERT_NE(first, nullptr);
        f.shape(4, 2, 9, 5);
        f.engine.refreshRBand(QRect(4, 2, 6, 4), QRect(), true, allPartsAreFinished);
        EXPECT_TRUE(f.layer.intermediateBuf.isNull());
        const KanvoxImage between = f.layer.origBuf.clone();

        f.shape(12, 6, 20, 9);
        f.engine.refreshRBand(QRect(12, 6, 9, 4), QRect(), true, partIsFinished);
        EXPECT_EQ(f.layer.intermediateBuf.bits(), first);
        EXPECT_TRUE(f.layer.intermediateBuf == f.layer.imageBuf);
        f.shape(14, 8, 24, 12);
        f.engine.refreshRBand(QRect(14, 8, 11, 5), QRect(), true, allPartsAreFinished);
        EXPECT_TRUE(f.layer.intermediateBuf.isNull());
        EXPECT_TRUE(f.layer.origBuf == f.layer.imageBuf);
    }
}

// The preview before a shape's first finished piece readies the picture
// that piece goes into, off the window's thread: a buffer of the layer's
// size and type, not the committed one. While the layer holds pieces, and
// once a spare that fits is kept, a preview readies nothing.
TEST(RubberBand, APreviewReadiesThePictureOfTheFirstPiece)
{
    for (const int n : {1, 4}) {
        SCOPED_TRACE(n);
        Fixture f(n == 1 ? 8 : 24, n, 32, 16);
        auto draw = [&f](QRect r, FinishedMode mode) {
            f.shape(r.left(), r.top(), r.right(), r.bottom());
            f.engine.refreshRBand(r, QRect(), true, mode);
        };
        const KanvoxImage &readied = f.engine.readyingIntermediate;
        draw(QRect(0, 0, 6, 3), temporaryDrawing);
        const uint8_t *ready = readied.bits();
        ASSERT_NE(ready, nullptr);
        EXPECT_NE(ready, f.layer.origBuf.bits());
        EXPECT_EQ(readied.rect(), f.layer.origBuf.rect());
        EXPECT_EQ(readied.type(), f.layer.origBuf.type());

        draw(QRect(0, 0, 6, 3), partIsFinished);
        EXPECT_EQ(f.layer.intermediateBuf.bits(), ready);
        EXPECT_TRUE(f.layer.intermediateBuf == f.layer.imageBuf);
        EXPECT_TRUE(readied.isNull());
        draw(QRect(4, 2, 6, 4), partPreview);
        EXPECT_TRUE(readied.isNull());
        draw(QRect(4, 2, 6, 4), allPartsAreFinished);
        EXPECT_TRUE(f.layer.origBuf == f.layer.imageBuf);

        draw(QRect(12, 6, 9, 4), allPreview);
        EXPECT_TRUE(readied.isNull());
        EXPECT_EQ(f.engine.spareIntermediate.bits(), ready);
    }
}

// A part preview refills only the canvas rows the preview before it and
// its own spans cover, however many pieces the shape has finished, and
// draws what a canvas made afresh from the pieces and the preview draws.
// A change made to the pieces' canvas where it is (as an undo makes it)
// and counted on the layer makes the next preview start afresh.
TEST(RubberBand, PartPreviewsRefillOnlyTheRowsTheyCover)
{
    struct Case {
        const char *name;
        int depth, n, pieces;
    };
    const Case cases[] = {{"8-bit, 2 pieces", 8, 1, 2},
                          {"8-bit, 20 pieces", 8, 1, 20},
                          {"RGB oversampled, 2 pieces", 24, 4, 2},
                          {"RGB oversampled, 20 pieces", 24, 4, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int W = 32, H = 64;
        Fixture f(c.depth, c.n, W, H), fresh(c.depth, c.n, W, H);
        for (Fixture *g : {&f, &fresh}) // spans alone, as the window's tools draw
            g->layer.drawingCanvas->init(W * c.n, H * c.n, c.n > 1 ? 8 : 1, false, true, c.n);
        // The same draw on both, the fresh one's canvas made anew; the rows
        // the kept canvas copied.
        auto both = [&](int x0, int y0, int x1, int y1, FinishedMode mode, QRect ref = QRect()) {
            int64_t copied = 0;
            for (Fixture *g : {&f, &fresh}) {
                if (g == &fresh)
                    g->engine.partPreviewCanvas.reset();
                g->shape(x0, y0, x1, y1);
                const int64_t before = KanvoxDraw::partPreviewRowsCopied();
                g->engine.refreshRBand(ref.isNull() ? QRect(QPoint(x0, y0), QPoint(x1, y1)) : ref, QRect(), true, mode);
                if (g == &f)
                    copied = KanvoxDraw::partPreviewRowsCopied() - before;
            }
            return copied;
        };
        for (int i = 0; i < c.pieces; ++i)
            both(i % 24, (i * 7) % 56, i % 24 + 6, (i * 7) % 56 + 2, partIsFinished);
        // Each preview covers 3 picture rows: the refill copies the rows of
        // the last preview and of this one, not the canvas.
        const int previewRows = 3 * c.n;
        const struct {
            int x0, y0;
        } moves[] = {{3, 10}, {5, 11}, {9, 30}, {2, 29}, {20, 60}, {20, 61}};
        bool first = true;
        for (const auto &m : moves) {
            const int64_t copied = both(m.x0, m.y0, m.x0 + 5, m.y0 + 2, partPreview);
            // The first is made from the whole pieces' canvas.
            if (!first) {
                EXPECT_LE(copied, 2 * previewRows) << m.x0 << "," << m.y0;
            }
            first = false;
            ASSERT_TRUE(f.layer.imageBuf == fresh.layer.imageBuf) << m.x0 << "," << m.y0;
        }

        // The pieces changed where they are, on rows the preview's area
        // takes in beside its spans: the next preview shows them.
        for (Fixture *g : {&f, &fresh}) {
            KanvoxSpansImage *img = g->layer.pendingDrawCanvas->spansImageSet.imageFor(TileTransform());
            for (int y = 47 * c.n; y < 49 * c.n; ++y)
                img->addSlabClipped(HorizontalSlab{y, 0, 30 * c.n});
            ++g->layer.pendingDrawCanvasChanges;
        }
        const QRect wide(0, 44, 31, 6);
        both(9, 44, 14, 46, partPreview, wide);
        ASSERT_TRUE(f.layer.imageBuf == fresh.layer.imageBuf);
        EXPECT_TRUE(f.changed(25, 47));
        EXPECT_LE(both(9, 45, 14, 46, partPreview, wide), 2 * previewRows);
        ASSERT_TRUE(f.layer.imageBuf == fresh.layer.imageBuf);
        both(20, 10, 30, 12, allPartsAreFinished);
        EXPECT_TRUE(f.layer.imageBuf == fresh.layer.imageBuf);
        EXPECT_TRUE(f.layer.origBuf == fresh.layer.origBuf);
    }
}

// A canvas n times finer than the fixture's W x H layer, whose previews
// the rubber band is told change little from one to the next.
static void initChangingLittle(Fixture &g, int W, int H, int n)
{
    g.layer.drawingCanvas->init(W * n, H * n, n > 1 ? 8 : 1, false, true, n);
    g.engine.previewChangesLittle = true;
}

// The two canvases the moves over a comb are tried on: whole pixels on
// 8-bit, four sub-samples a side on RGB.
struct CanvasKind {
    const char *name;
    int depth, n;
};
constexpr CanvasKind kCanvasKinds[] = {{"8-bit", 8, 1}, {"RGB oversampled", 24, 4}};

// A whole preview of a shape that changes little from one to the next
// reads its canvas again only in the rows and columns where the canvas
// changed: the moving piece's, however many rows the rest covers. The runs
// it keeps from the last preview, cut where the columns read begin and
// end, give the pixels a preview read whole gives, partly covered pixels
// included. A canvas whose spans pass the box it is drawn in is read whole.
TEST(RubberBand, APreviewReadsItsCanvasOnlyWhereItChanged)
{
    struct Case {
        const char *name;
        int depth, n, boxWidth;
        bool bounded;
    };
    const Case cases[] = {{"8-bit", 8, 1, 64, false},
                          {"RGB oversampled", 24, 4, 64, true},
                          {"RGB oversampled, spans past the box", 24, 4, 56, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int W = 64, H = 96, n = c.n;
        Fixture f(c.depth, n, W, H), whole(c.depth, n, W, H);
        for (Fixture *g : {&f, &whole})
            initChangingLittle(*g, W, H, n);
        // Stacked bars ending inside pixels, a column across them and the
        // moving piece at x, y, its edges inside pixels too. The second
        // fixture reads every preview whole.
        auto preview = [&](int x, int y, FinishedMode mode = allPreview) {
            uint64_t subRows = 0;
            for (Fixture *g : {&f, &whole}) {
                g->layer.clearDrawingCanvas();
                KanvoxSpansImage *img = g->layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
                for (int i = 0; i < 20; ++i)
                    for (int r = (2 + 4 * i) * n; r < (4 + 4 * i) * n; ++r)
                        img->addSlabClipped(HorizontalSlab{r, 2 * n + i % 3, 62 * n - 1 - i % 2});
                g->add(30, 0, 31, H - 1);
                for (int r = y * n + 1; r < (y + 6) * n - 1; ++r)
                    img->addSlabClipped(HorizontalSlab{r, x * n + 1, (x + 5) * n - 2});
                if (g == &whole)
                    g->engine.rbandCoverage.reset();
                const uint64_t read = preview_rows::subRowsRead();
                g->engine.refreshRBand(QRect(0, 0, c.boxWidth, H), QRect(), true, mode);
                if (g == &f)
                    subRows = preview_rows::subRowsRead() - read;
            }
            return subRows;
        };
        struct Move {
            int x, y;
        };
        const Move moves[] = {{24, 40}, {26, 41}, {28, 43}, {28, 43}, {33, 44}, {0, 60}, {58, 61}, {10, 86}};
        Move was = moves[0];
        preview(was.x, was.y);
        for (const Move &m : moves) {
            const uint64_t read = preview(m.x, m.y);
            ASSERT_TRUE(f.layer.imageBuf == whole.layer.imageBuf) << m.x << "," << m.y;
            // The sub-rows of the piece's rows before and after.
            const int rows = std::max(was.y, m.y) + 6 - std::min(was.y, m.y);
            if (c.bounded) {
                EXPECT_LE(read, uint64_t(n * rows)) << m.x << "," << m.y;
            }
            was = m;
        }
        for (Fixture *g : {&f, &whole})
            g->engine.setFgColor(qRgb(20, 200, 10)), g->engine.setFgColorIndx(5);
        preview(12, 30);
        ASSERT_TRUE(f.layer.imageBuf == whole.layer.imageBuf);
        preview(13, 31);
        ASSERT_TRUE(f.layer.imageBuf == whole.layer.imageBuf);
        preview(13, 31, allIsFinished);
        EXPECT_TRUE(f.layer.origBuf == whole.layer.origBuf);
        EXPECT_TRUE(f.layer.imageBuf == whole.layer.imageBuf);
    }
}

// A slanted piece moving over a comb of columns (the Bezier curve's last
// segment across the ones before it) changes a few columns on each row,
// other ones from row to row: a preview reads its canvas again by bands
// of rows, each in the columns it changed in, not in the box of the whole
// change; it shows what a preview read whole shows.
TEST(RubberBand, ASlantedPieceIsReadAgainInTheColumnsOfEachBand)
{
    for (const CanvasKind &c : kCanvasKinds) {
        SCOPED_TRACE(c.name);
        const int W = 96, H = 96, n = c.n;
        Fixture f(c.depth, n, W, H), whole(c.depth, n, W, H);
        for (Fixture *g : {&f, &whole})
            initChangingLittle(*g, W, H, n);
        // Columns two pixels wide every eight, and the piece at x: on
        // picture rows 8..87, four pixels wide, a pixel further right
        // every other row, its edges inside pixels.
        auto preview = [&](int x) {
            int64_t read = 0;
            for (Fixture *g : {&f, &whole}) {
                g->layer.clearDrawingCanvas();
                KanvoxSpansImage *img = g->layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
                for (int r = 0; r < H * n; ++r) {
                    for (int k = 0; k < W / 8; ++k)
                        img->addSlabClipped(HorizontalSlab{r, 8 * k * n, (8 * k + 2) * n - 1});
                    if (r >= 8 * n && r < 88 * n) {
                        const int at = (x + (r / n - 8) / 2) * n;
                        img->addSlabClipped(HorizontalSlab{r, at + 1, at + 4 * n - 2});
                    }
                }
                if (g == &whole)
                    g->engine.rbandCoverage.reset();
                const int64_t before = KanvoxDraw::previewPixelsReadAgain();
                g->engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, allPreview);
                if (g == &f)
                    read = KanvoxDraw::previewPixelsReadAgain() - before;
            }
            return read;
        };
        int was = 5;
        preview(was);
        for (const int x : {6, 8, 11, 11, 7, 30, 3}) {
            const int64_t read = preview(x);
            ASSERT_TRUE(f.layer.imageBuf == whole.layer.imageBuf) << x;
            // Per row the piece's columns before and after, a band's rows
            // moving it four pixels on, and a pixel each side.
            const int dx = std::abs(x - was);
            EXPECT_LE(read, int64_t(80) * (dx + 4 + 4 + 2)) << x;
            was = x;
        }
    }
}

// The same slanted piece going back and forth over the comb: once the
// moves before have sized it, a move that reads its canvas again allocates
// no room for the rows it reads, band by band or all of them, nor for the
// rows it makes of them and the last preview's.
TEST(RubberBand, ReadingAgainReusesTheRoomOfTheRowsRead)
{
    for (const CanvasKind &c : kCanvasKinds) {
        SCOPED_TRACE(c.name);
        const int W = 96, H = 96, n = c.n;
        Fixture f(c.depth, n, W, H);
        initChangingLittle(f, W, H, n);
        auto preview = [&](int x) {
            f.layer.clearDrawingCanvas();
            KanvoxSpansImage *img = f.layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
            for (int r = 0; r < H * n; ++r) {
                for (int k = 0; k < W / 8; ++k)
                    img->addSlabClipped(HorizontalSlab{r, 8 * k * n, (8 * k + 2) * n - 1});
                if (r >= 8 * n && r < 88 * n) {
                    const int at = (x + (r / n - 8) / 2) * n;
                    img->addSlabClipped(HorizontalSlab{r, at + 1, at + 4 * n - 2});
                }
            }
            f.engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, allPreview);
        };
        uint64_t room = 0;
        int64_t read = 0;
        for (int move = 0; move < 8; ++move) {
            const uint64_t before = preview_rows::RowRuns::roomAllocated();
            const int64_t readBefore = KanvoxDraw::previewPixelsReadAgain();
            preview(move % 2 ? 9 : 5);
            if (move >= 4) {
                room += preview_rows::RowRuns::roomAllocated() - before;
                read += KanvoxDraw::previewPixelsReadAgain() - readBefore;
            }
        }
        EXPECT_GT(read, 0);
        EXPECT_EQ(room, 0u);
    }
}

// A slanted piece over a comb on its rows alone, the comb moving a pixel
// with it (a wide slanted pen's curve, whose every row changes across its
// width): every row of the last preview changes, so its rows are read as
// they are and the rows made again become the new preview's rows. The bands
// read go straight into the rows read: no list copies another's runs (a
// window taken out and put back, a band put after the last). It shows what a
// preview read whole shows, and so does its commit.
TEST(RubberBand, AMoveOverAllItsRowsCopiesNoRunsBetweenLists)
{
    for (const CanvasKind &c : kCanvasKinds) {
        SCOPED_TRACE(c.name);
        const int W = 96, H = 64, n = c.n;
        Fixture f(c.depth, n, W, H), whole(c.depth, n, W, H);
        for (Fixture *g : {&f, &whole})
            initChangingLittle(*g, W, H, n);
        auto preview = [&](int x, FinishedMode mode = allPreview) {
            uint64_t copied = 0;
            for (Fixture *g : {&f, &whole}) {
                g->layer.clearDrawingCanvas();
                KanvoxSpansImage *img = g->layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
                for (int r = 8 * n; r < 56 * n; ++r) {
                    for (int k = 0; k < W / 8; ++k)
                        img->addSlabClipped(HorizontalSlab{r, (8 * k + x % 2) * n, (8 * k + x % 2 + 2) * n - 1});
                    const int at = (x + (r / n - 8) / 2) * n;
                    img->addSlabClipped(HorizontalSlab{r, at + 1, at + 4 * n - 2});
                }
                if (g == &whole)
                    g->engine.rbandCoverage.reset();
                const uint64_t before = preview_rows::RowRuns::runsCopied();
                g->engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, mode);
                if (g == &f)
                    copied = preview_rows::RowRuns::runsCopied() - before;
            }
            return copied;
        };
        preview(6);
        const int moves[] = {5, 8, 7, 10, 5, 8};
        for (int move = 0; move < 6; ++move) {
            const int64_t readBefore = KanvoxDraw::previewPixelsReadAgain();
            const uint64_t copied = preview(moves[move]);
            ASSERT_TRUE(f.layer.imageBuf == whole.layer.imageBuf) << move;
            EXPECT_GT(KanvoxDraw::previewPixelsReadAgain(), readBefore) << move;
            EXPECT_EQ(copied, 0u) << move;
        }
        preview(9, allIsFinished);
        EXPECT_TRUE(f.layer.origBuf == whole.layer.origBuf);
        EXPECT_TRUE(f.layer.imageBuf == whole.layer.imageBuf);
    }
}

// A small piece moving over a tall comb (the Bezier curve's last segment
// beside the many before it, all of them across the same rows): a preview
// works out what it gives back and shows, and makes its rows from the last
// preview's and those read again, only on the rows where its canvas
// changed, not on every row the comb covers; it shows what a preview read
// whole shows, and so does its commit.
TEST(RubberBand, AMoveWorksOnlyOnTheRowsWhereItsCanvasChanged)
{
    for (const CanvasKind &c : kCanvasKinds) {
        SCOPED_TRACE(c.name);
        const int W = 64, H = 160, n = c.n;
        Fixture f(c.depth, n, W, H), whole(c.depth, n, W, H);
        for (Fixture *g : {&f, &whole})
            initChangingLittle(*g, W, H, n);
        // Columns two pixels wide every eight on rows 2 .. H - 3, and the
        // piece at x, y: six rows, five pixels wide, its edges inside pixels.
        struct Counts {
            uint64_t moved;
            int64_t joined;
        };
        auto preview = [&](int x, int y, FinishedMode mode = allPreview) {
            Counts counts{0, 0};
            for (Fixture *g : {&f, &whole}) {
                g->layer.clearDrawingCanvas();
                for (int k = 0; k < W / 8; ++k)
                    g->add(8 * k, 2, 8 * k + 1, H - 3);
                KanvoxSpansImage *img = g->layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
                for (int r = y * n + 1; r < (y + 6) * n - 1; ++r)
                    img->addSlabClipped(HorizontalSlab{r, x * n + 1, (x + 5) * n - 2});
                if (g == &whole)
                    g->engine.rbandCoverage.reset();
                const uint64_t moved = preview_rows::rowsMoved();
                const int64_t joined = KanvoxDraw::previewRowsJoined();
                g->engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, mode);
                if (g == &f)
                    counts = Counts{preview_rows::rowsMoved() - moved, KanvoxDraw::previewRowsJoined() - joined};
            }
            return counts;
        };
        struct Move {
            int x, y;
        };
        const Move moves[] = {{24, 40}, {27, 41}, {27, 41}, {5, 60}, {50, 3}, {12, 150}, {13, 152}};
        Move was = moves[0];
        preview(was.x, was.y);
        for (const Move &m : moves) {
            const Counts counts = preview(m.x, m.y);
            ASSERT_TRUE(f.layer.imageBuf == whole.layer.imageBuf) << m.x << "," << m.y;
            // The rows from the piece's first before or after to its last.
            const bool still = m.x == was.x && m.y == was.y;
            const int rows = still ? 0 : std::max(was.y, m.y) + 6 - std::min(was.y, m.y);
            EXPECT_LE(counts.moved, uint64_t(rows)) << m.x << "," << m.y;
            EXPECT_LE(counts.joined, int64_t(rows)) << m.x << "," << m.y;
            was = m;
        }
        preview(13, 152, allIsFinished);
        EXPECT_TRUE(f.layer.origBuf == whole.layer.origBuf);
        EXPECT_TRUE(f.layer.imageBuf == whole.layer.imageBuf);
    }
}

// On 8-bit every pixel a preview covers it covers whole: its rows are their
// own full rows, so a move that reads its canvas again joins the last
// preview's rows with those read once, not a second time into full rows.
// Tried with every row changing (a slanted piece over a comb moving with
// it) and with a few of many (a small piece over a tall comb); it shows
// what a preview read whole shows, and so does its commit.
TEST(RubberBand, AMoveOnWholePixelsJoinsItsRowsOnce)
{
    struct Case {
        const char *name;
        int h;
        bool slanted;
        std::vector<int> moves; // x, y pairs
    };
    const Case cases[] = {{"every row", 64, true, {6, 0, 5, 0, 8, 0, 7, 0, 10, 0}},
                          {"a few rows", 160, false, {24, 40, 27, 41, 5, 60, 50, 3, 12, 150}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int W = 96, H = c.h;
        Fixture f(8, 1, W, H), whole(8, 1, W, H);
        for (Fixture *g : {&f, &whole})
            initChangingLittle(*g, W, H, 1);
        auto preview = [&](int x, int y, FinishedMode mode = allPreview) {
            int64_t joined = 0;
            for (Fixture *g : {&f, &whole}) {
                g->layer.clearDrawingCanvas();
                if (c.slanted) {
                    for (int r = 8; r < 56; ++r) {
                        for (int k = 0; k < W / 8; ++k)
                            g->add(8 * k + x % 2, r, 8 * k + x % 2 + 2, r);
                        const int at = x + (r - 8) / 2;
                        g->add(at, r, at + 3, r);
                    }
                } else {
                    for (int k = 0; k < W / 8; ++k)
                        g->add(8 * k, 2, 8 * k + 1, H - 3);
                    g->add(x, y, x + 4, y + 5);
                }
                if (g == &whole)
                    g->engine.rbandCoverage.reset();
                const int64_t before = KanvoxDraw::previewRunsJoined();
                g->engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, mode);
                if (g == &f)
                    joined = KanvoxDraw::previewRunsJoined() - before;
            }
            return joined;
        };
        // The new preview's runs on the rows the move can change: all the
        // slanted piece's, the small piece's before and after.
        auto runsOn = [&](int y0, int y1) {
            const preview_rows::RowRuns &rows = f.engine.rbandShapeRows;
            int64_t runs = 0;
            for (size_t r = 0; r < rows.rowCount(); ++r)
                if (rows.rowY(r) >= y0 && rows.rowY(r) < y1)
                    runs += rows.rowEnd(r) - rows.rowBegin(r);
            return runs;
        };
        preview(c.moves[0], c.moves[1]);
        for (size_t i = 2; i < c.moves.size(); i += 2) {
            const int64_t readBefore = KanvoxDraw::previewPixelsReadAgain();
            const int64_t joined = preview(c.moves[i], c.moves[i + 1]);
            ASSERT_TRUE(f.layer.imageBuf == whole.layer.imageBuf) << i;
            EXPECT_GT(KanvoxDraw::previewPixelsReadAgain(), readBefore) << i;
            EXPECT_GT(joined, 0) << i;
            const int was = c.moves[i - 1], now = c.moves[i + 1];
            EXPECT_LE(joined, c.slanted ? runsOn(0, H) : runsOn(std::min(was, now), std::max(was, now) + 6)) << i;
        }
        preview(c.moves[0], c.moves[1], allIsFinished);
        EXPECT_TRUE(f.layer.origBuf == whole.layer.origBuf);
        EXPECT_TRUE(f.layer.imageBuf == whole.layer.imageBuf);
    }
}

// A whole preview of a shape that changes little from one to the next
// (the Bezier curve's last segment moving beside the ones before it) whose
// canvas changed only in one place draws and shows only the box of the
// change, however much else it covers, in a solid colour; it draws what a
// preview drawn whole draws. A new colour draws the whole preview again.
TEST(RubberBand, APreviewDrawsOnlyWhereItsCanvasChanged)
{
    struct Case {
        const char *name;
        int depth, n, bars;
    };
    const Case cases[] = {{"8-bit, 2 bars", 8, 1, 2},
                          {"8-bit, 12 bars", 8, 1, 12},
                          {"RGB oversampled, 12 bars", 24, 4, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int W = 64, H = 32;
        Fixture f(c.depth, c.n, W, H), whole(c.depth, c.n, W, H);
        for (Fixture *g : {&f, &whole}) {
            g->layer.drawingCanvas->init(W * c.n, H * c.n, c.n > 1 ? 8 : 1, false, true, c.n);
            g->engine.previewChangesLittle = true;
        }
        // Bars 0 .. bars - 2 stay, the last one moves to x; the ref is the
        // box of them all. The second fixture draws every preview whole.
        auto preview = [&](int x) {
            for (Fixture *g : {&f, &whole}) {
                g->layer.clearDrawingCanvas();
                for (int i = 0; i + 1 < c.bars; ++i)
                    g->add(2 + 4 * i, 2, 3 + 4 * i, 29);
                g->add(x, 4 + x % 5, x + 1, 20 + x % 7);
                if (g == &whole)
                    g->engine.rbandCoverage.reset();
                g->engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, allPreview);
            }
            return f.engine.rbandDrawnPixels;
        };
        const int start = 2 + 4 * (c.bars - 1);
        preview(start);
        for (const int x : {start + 1, start + 3, start + 2, start + 6, start + 6}) {
            const int64_t drawn = preview(x);
            // The moving bar's boxes before and after, a pixel around them.
            EXPECT_LE(drawn, 10 * 30) << x;
            ASSERT_TRUE(f.layer.imageBuf == whole.layer.imageBuf) << x;
            EXPECT_LE(f.engine.rbandRefreshedPixels, 10 * 30) << x;
        }
        for (Fixture *g : {&f, &whole})
            g->engine.setFgColor(qRgb(20, 200, 10)), g->engine.setFgColorIndx(5);
        EXPECT_EQ(preview(start + 4), int64_t(W) * H);
        ASSERT_TRUE(f.layer.imageBuf == whole.layer.imageBuf);
        EXPECT_LE(preview(start + 5), 10 * 30);
        ASSERT_TRUE(f.layer.imageBuf == whole.layer.imageBuf);
        // Finished: the committed shape is the one drawn whole.
        for (Fixture *g : {&f, &whole}) {
            g->layer.clearDrawingCanvas();
            g->add(2, 2, 3, 29);
            g->engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, allIsFinished);
        }
        EXPECT_TRUE(f.layer.origBuf == whole.layer.origBuf);
        EXPECT_TRUE(f.layer.imageBuf == whole.layer.imageBuf);
    }
}

// A preview in one solid colour on an 8-bit layer leaves the pixels the
// last preview drew where both cover them: a move paints only the runs of
// pixels the new one adds, a commit of the same shape paints none, and a
// change of colour or a preview given back by a cancel has it all painted
// again. The picture is always the shape drawn alone, the committed one too.
TEST(RubberBand, ASolidPreviewPaintsOnlyThePixelsItAdds)
{
    const int W = 200, H = 40;
    Fixture f(8, 1, W, H);
    // Teeth two pixels wide five apart from x = shift, rows from 2 + shift
    // to H - 3: each move adds a column of each tooth and some rows.
    auto covers = [&](int shift, int x, int y) {
        return x >= shift && (x - shift) % 5 < 2 && x - (x - shift) % 5 + 1 < W && y >= 2 + shift && y <= H - 3;
    };
    auto comb = [&](Fixture &g, int shift) {
        g.layer.clearDrawingCanvas();
        for (int x = shift; x + 1 < W; x += 5)
            g.add(x, 2 + shift, x + 1, H - 3);
    };
    auto runsOf = [&](auto in) {
        int64_t runs = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                runs += in(x, y) && (x == 0 || !in(x - 1, y));
        return runs;
    };
    auto pixelsOf = [&](auto in) {
        int64_t n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                n += in(x, y);
        return n;
    };
    struct Step {
        const char *name;
        int shift;
        FinishedMode mode;
        bool newColour, cancelled;
    };
    const Step steps[] = {{"first", 0, allPreview, false, false},
                          {"a pixel right", 1, allPreview, false, false},
                          {"two more", 3, allPreview, false, false},
                          {"back", 2, allPreview, false, false},
                          {"after a cancel", 2, allPreview, false, true},
                          {"another colour", 2, allPreview, true, false},
                          {"moved again", 4, allPreview, false, false},
                          {"committed", 4, allIsFinished, false, false}};
    int last = -1, colour = 7;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        if (s.newColour)
            f.engine.setFgColorIndx(colour = 5);
        if (s.cancelled)
            f.engine.cancelPendingRBand();
        comb(f, s.shift);
        const int64_t painted = KanvoxDraw::maskRunsPaintedHere();
        f.engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, s.mode);
        const int64_t runs = KanvoxDraw::maskRunsPaintedHere() - painted;
        auto now = [&](int x, int y) { return covers(s.shift, x, y); };
        auto added = [&](int x, int y) { return now(x, y) && (last < 0 || !covers(last, x, y)); };
        if (last < 0 || s.newColour || s.cancelled) {
            EXPECT_EQ(runs, runsOf(now));
        } else {
            EXPECT_EQ(runs, runsOf(added));
            EXPECT_EQ(f.engine.rbandDrawnPixels, pixelsOf(added));
        }
        Fixture alone(8, 1, W, H);
        alone.engine.setFgColorIndx(colour);
        comb(alone, s.shift);
        alone.engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, s.mode);
        EXPECT_TRUE(f.layer.imageBuf == alone.layer.imageBuf);
        EXPECT_TRUE(f.layer.origBuf == alone.layer.origBuf);
        last = s.shift;
    }
}

// An antialiased preview in one opaque colour on an RGB or RGBA layer
// (canvas oversampled 16 times) leaves the pixels the last preview covered
// whole where this one covers them whole too: its runs of whole pixels are
// painted only where the last one's were not, and a change of colour, a
// preview given back by a cancel or one drawn over only part of its box
// (a gap across the frame, which it leaves as it was) has them all painted
// again. The picture is always the shape drawn alone, the committed one too.
TEST(RubberBand, AnOversampledSolidPreviewPaintsOnlyTheWholePixelsItAdds)
{
    constexpr int n = 16, W = 120, H = 48;
    // A frame: outer box x..x + w, y..y + 30 pixels, sides 22 pixels and
    // bands 7 rows thick, every edge inside a pixel.
    struct Frame {
        int x, y, w;
    };
    auto runsOf = [&](const Frame &f, int r, std::vector<std::pair<int, int>> &runs) {
        runs.clear();
        const int top = f.y * n + 5, bottom = (f.y + 30) * n - 6;
        if (r < top || r > bottom)
            return;
        const int left = f.x * n + 7, right = (f.x + f.w) * n - 9;
        if (r < (f.y + 7) * n + 3 || r > (f.y + 23) * n - 4) {
            runs.emplace_back(left, right);
        } else {
            runs.emplace_back(left, (f.x + 22) * n - 9);
            runs.emplace_back((f.x + f.w - 22) * n + 7, right);
        }
    };
    // Whole pixels: every sample of the pixel covered.
    auto wholeOf = [&](const Frame &f) {
        std::vector<uint8_t> whole(size_t(W) * H, 1);
        std::vector<std::pair<int, int>> runs;
        for (int y = 0; y < H; ++y)
            for (int r = y * n; r < (y + 1) * n; ++r) {
                runsOf(f, r, runs);
                for (int x = 0; x < W; ++x) {
                    const bool in = std::any_of(runs.begin(), runs.end(), [&](const std::pair<int, int> &run) {
                        return run.first <= x * n && run.second >= (x + 1) * n - 1;
                    });
                    if (!in)
                        whole[size_t(y) * W + size_t(x)] = 0;
                }
            }
        return whole;
    };
    // The draw paints whole pixels as runs where more than 17 of them lie
    // side by side (shorter ones go with the row's edge pixels): the
    // pixels of such runs that painted is 1 for.
    auto wholeRunPixels = [&](const std::vector<uint8_t> &whole, const std::vector<uint8_t> *kept) {
        int64_t count = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W;) {
                int e = x;
                while (e < W && whole[size_t(y) * W + size_t(e)])
                    ++e;
                if (e - x > 17)
                    for (int k = x; k < e; ++k)
                        count += !kept || !(*kept)[size_t(y) * W + size_t(k)];
                x = e + 1;
            }
        return count;
    };
    auto draw = [&](Fixture &g, const Frame &fr) {
        g.layer.clearDrawingCanvas();
        KanvoxSpansImage *img = g.layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
        std::vector<std::pair<int, int>> runs;
        for (int r = 0; r < H * n; ++r) {
            runsOf(fr, r, runs);
            for (const auto &run : runs)
                img->addSlabClipped(HorizontalSlab{r, run.first, run.second});
        }
    };
    struct Step {
        const char *name;
        Frame frame;
        FinishedMode mode;
        bool newColour, cancelled;
        bool gap = false;
    };
    const Step steps[] = {{"first", {4, 3, 60}, allPreview, false, false},
                          {"two pixels right", {6, 3, 60}, allPreview, false, false},
                          {"grown", {6, 4, 75}, allPreview, false, false},
                          {"drawn beside a gap", {6, 7, 75}, allPreview, false, false, true},
                          {"after the gap", {6, 7, 75}, allPreview, false, false},
                          {"after a cancel", {6, 4, 75}, allPreview, false, true},
                          {"another colour", {6, 4, 75}, allPreview, true, false},
                          {"moved back", {3, 2, 70}, allPreview, false, false},
                          {"committed", {3, 2, 70}, allIsFinished, false, false}};
    for (int depth : {24, 32}) {
        SCOPED_TRACE(depth);
        Fixture f(depth, n, W, H);
        QRgb colour = qRgb(200, 10, 10);
        std::vector<uint8_t> last;
        for (const Step &s : steps) {
            SCOPED_TRACE(s.name);
            if (s.newColour)
                f.engine.setFgColor(colour = qRgb(20, 200, 10));
            if (s.cancelled) {
                f.engine.cancelPendingRBand();
                last.clear();
            }
            draw(f, s.frame);
            const std::vector<uint8_t> whole = wholeOf(s.frame);
            // Columns 40 to 49 left out of the area drawn.
            const QRegion area = s.gap ? QRegion(0, 0, 40, H) | QRegion(50, 0, W - 50, H) : QRegion(0, 0, W, H);
            const int64_t before = KanvoxDraw::wholeCoveragePixelsPaintedHere();
            f.engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, s.mode, &area);
            const int64_t painted = KanvoxDraw::wholeCoveragePixelsPaintedHere() - before;
            if (s.gap) {
                // What lies in the gap is the last preview's: nothing to
                // compare with a draw alone.
                last.clear();
                continue;
            }
            const bool again = last.empty() || s.newColour;
            EXPECT_EQ(painted, wholeRunPixels(whole, again ? nullptr : &last));
            if (!again)
                EXPECT_LT(painted, wholeRunPixels(whole, nullptr) / 2);
            Fixture alone(depth, n, W, H);
            alone.engine.setFgColor(colour);
            draw(alone, s.frame);
            alone.engine.refreshRBand(QRect(0, 0, W, H), QRect(), true, s.mode, &area);
            EXPECT_TRUE(f.layer.imageBuf == alone.layer.imageBuf);
            EXPECT_TRUE(f.layer.origBuf == alone.layer.origBuf);
            last = whole;
        }
    }
}
