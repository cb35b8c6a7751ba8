// Nothing a preview draws stays in the picture once the preview has moved
// on, been cancelled or been committed: for every kind of draw, the layer
// (and the committed picture) must be what the last preview alone gives on
// the untouched picture. The shapes are drawn through the drawing
// operations as the tools draw them, so their areas are the ones the tools
// hand to the rubber band.
#include "EngineFakes.h"
#include "window_double.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/BackgroundUpdaterOfPreviousDirectDraws.h"
#include "engine/DrawOpSet.h"
#include "engine/KanvoxDraw.h"
#include "raster/DrawingCanvas.h"
#include "raster/DrawingParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct StillClock : EngineClock {
    int64_t now = 100000000;
    int64_t nowNs() override { return now; }
    int startTimer(QObject *, int) override { return 1; }
    void killTimer(QObject *, int) override {}
};

// How a case sets up its layer and engine.
struct Kind {
    Kind(const char *name_, int depth_, int n_, std::function<void(Layer &, KanvoxDraw &)> prepare_)
        : name(name_), depth(depth_), n(n_), prepare(std::move(prepare_))
    {
    }
    const char *name;
    int depth = 8, n = 1;
    std::function<void(Layer &, KanvoxDraw &)> prepare;
    QPoint pos{0, 0};
    int tilesX = 1, tilesY = 1;
    Fraction tileOffX, tileOffY; // in pixels
    bool emulated = false;
    bool diffusesErrors = false;
};

// A 48 x 32 layer over a picture whose every pixel differs from its
// neighbours, drawn on with a pen of 7 back-slanted lines by default.
struct Stage {
    KanvoxDoc doc;
    RecordingView view;
    testsupport::TestWindow window;
    Layer layer;
    KanvoxDraw engine{&window, &doc, &view};
    DrawOpSet ops{&doc, &engine};
    StillClock clock;
    std::vector<QRegion> undoAreas;
    // Steps the updater posts, from this thread or from its own.
    std::mutex postedMutex;
    std::deque<std::function<void()>> posted;
    std::vector<std::weak_ptr<BackgroundUpdaterOfPreviousDirectDraws>> updaters;
    int w = 48, h = 32;

    explicit Stage(const Kind &s)
    {
        layer.imageBuf.create(w, h, s.depth);
        for (int y = 0; y < h; ++y) {
            uint8_t *row = layer.imageBuf.scanLine(y);
            for (int i = 0; i < layer.imageBuf.bytesPerLine(); ++i)
                row[i] = uint8_t(s.depth == 8 ? 1 + (i + 3 * y) % 5 : 40 + (i * 7 + y * 13) % 150);
        }
        if (s.depth == 8) {
            std::vector<QRgb> table(16);
            for (int i = 0; i < 16; ++i)
                table[size_t(i)] = qRgb(i * 15, 255 - i * 15, i * 7);
            layer.imageBuf.setColorTable(table.data(), 16);
        }
        layer.origBuf = layer.imageBuf.clone();
        layer.pos = QRect(s.pos, QSize(w, h));
        layer.valid = true;
        if (s.emulated) {
            layer.setAspect(2.0, 1.0, false);
            CanvasMode m;
            m.aspectMode = CanvasMode::Emulated;
            doc.setSpansImageSetInUse(true);
            doc.setPixelImageInUse(true);
            layer.doc = &doc;
            layer.setCanvasMode(w, h, m);
        } else {
            layer.drawingCanvas->init(w * s.n, h * s.n, 1, false, true, s.n);
        }
        if (s.tilesX * s.tilesY > 1)
            layer.setTiles(s.tilesX, s.tilesY, s.tileOffX, s.tileOffY, 0, 0);
        doc.layers[0] = &layer;
        doc.count = 1;
        engine.active = true;
        engine.setFgColorIndx(9);
        engine.setBgColorIndx(12);
        engine.setFgColor(qRgb(200, 10, 10));
        engine.setBgColor(qRgb(10, 10, 220));
        engine.setClock(&clock);
        if (s.prepare)
            s.prepare(layer, engine);
        // The redraw of earlier pieces runs its posted steps when settle() says.
        engine.makeBackgroundUpdater = [this](KanvoxDraw *e, Layer *l, bool useFg) {
            auto u = std::make_shared<BackgroundUpdaterOfPreviousDirectDraws>(e, l, useFg);
            u->post = [this](std::function<void()> f) {
                std::lock_guard<std::mutex> lock(postedMutex);
                posted.push_back(std::move(f));
            };
            updaters.push_back(u);
            return u;
        };
        QObject::connect(&engine, qOverload<QRegion, QRegion, std::shared_ptr<DrawingCanvas>,
                                            std::shared_ptr<DrawingCanvas>, std::shared_ptr<UnredoToolState>, bool>(
                                      &KanvoxDraw::unRedoData),
                         [this](QRegion, QRegion image, auto, auto, auto, bool) { undoAreas.push_back(image); });
        QObject::connect(&engine, qOverload<QRect, QRect, std::shared_ptr<DrawingCanvas>,
                                            std::shared_ptr<DrawingCanvas>, std::shared_ptr<UnredoToolState>, bool>(
                                      &KanvoxDraw::unRedoData),
                         [this](QRect, QRect image, auto, auto, auto, bool) { undoAreas.push_back(image); });
    }
    ~Stage()
    {
        // A preparation still running hands its result over before the
        // queue goes.
        settle();
        for (const auto &weak : updaters)
            if (auto u = weak.lock())
                u->post = [](std::function<void()>) {};
        doc.layers[0] = nullptr;
        doc.count = 0;
    }
    // Runs the updater's steps (and waits for its preparation) until it has
    // nothing left to do. Only the steps run are counted: a preparation
    // thread is waited for however late the machine schedules it.
    void settle()
    {
        for (int step = 0; step < 100000;) {
            std::function<void()> f;
            {
                std::lock_guard<std::mutex> lock(postedMutex);
                if (!posted.empty()) {
                    f = std::move(posted.front());
                    posted.pop_front();
                }
            }
            if (f) {
                f();
                ++step;
                continue;
            }
            // A running preparation posts its result before it counts as done.
            if (std::none_of(updaters.begin(), updaters.end(), [](const auto &weak) {
                    auto u = weak.lock();
                    return u && u->threadRunning();
                }))
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ADD_FAILURE() << "the updater did not settle";
    }
    // A back-slanted pen line in main-layer coordinates, as the line tool
    // previews and commits it.
    void line(QLine l, FinishedMode mode, int pen = 7)
    {
        layer.clearDrawingCanvas();
        DrawingParameters dp;
        dp.initFromDrawingCanvas(layer.drawingCanvas);
        dp.setPenSize(QSize(pen, pen));
        dp.penShape = PenShapeBackSlantedLine;
        ops.drawLine(dp, l.x1(), l.y1(), l.x2(), l.y2(), true, true, mode);
    }
};

// Pixels where two images of one size and type differ.
int differing(const KanvoxImage &a, const KanvoxImage &b)
{
    const int bpp = a.depth() / 8;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += std::memcmp(a.scanLine(y) + x * bpp, b.scanLine(y) + x * bpp, size_t(bpp)) != 0;
    return count;
}

// Pixels that differ between a and b outside region.
int differingOutside(const KanvoxImage &a, const KanvoxImage &b, const QRegion &region)
{
    const int bpp = a.depth() / 8;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += !region.contains(QPoint(x, y)) &&
                     std::memcmp(a.scanLine(y) + x * bpp, b.scanLine(y) + x * bpp, size_t(bpp)) != 0;
    return count;
}

// Pixels of the layer that changed since before but whose place on the
// screen was not (wholly) refreshed.
int unshown(const Stage &st, const KanvoxImage &before)
{
    const KanvoxImage &now = st.layer.imageBuf;
    const QRegion shown = st.view.all();
    const int bpp = now.depth() / 8;
    const QPoint pos = st.layer.pos.topLeft();
    int count = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            if (std::memcmp(now.scanLine(y) + x * bpp, before.scanLine(y) + x * bpp, size_t(bpp)) != 0) {
                const QRect place = st.engine.imageRectToScreen(pos.x() + x, pos.y() + y, 1, 1);
                count += QRegion(place).subtracted(shown).isEmpty() ? 0 : 1;
            }
    return count;
}

std::vector<Kind> kinds()
{
    auto gradient = [](GradientType type, GradientPattern pattern) {
        return [type, pattern](Layer &, KanvoxDraw &e) {
            e.brushStyleChangedSlot(GradientBrush);
            e.gradientTypeChangedSlot(type);
            e.gradientPatternChangedSlot(pattern);
        };
    };
    std::vector<Kind> s;
    s.push_back({"8-bit, solid", 8, 1, nullptr});
    s.push_back({"RGB 4x oversampled, solid", 24, 4, nullptr});
    s.push_back({"RGBA, solid", 32, 1, nullptr});
    s.push_back({"8-bit, linear gradient", 8, 1, gradient(LinearHorizontal, SmoothBlend)});
    s.push_back({"RGB, linear gradient", 24, 1, gradient(LinearVertical, SmoothBlend)});
    s.push_back({"RGB 4x oversampled, radial gradient", 24, 4, gradient(Circular, SmoothBlend)});
    s.push_back({"8-bit, fat lines", 8, 1, [](Layer &, KanvoxDraw &e) { e.setFatLines(true); }});
    s.push_back({"RGB, fat lines", 24, 1, [](Layer &, KanvoxDraw &e) { e.setFatLines(true); }});
    s.push_back({"8-bit, contour gradient", 8, 1, gradient(ContourGradient, SmoothBlend)});
    s.push_back({"8-bit, contour gradient at half the pen", 8, 1, [gradient](Layer &l, KanvoxDraw &e) {
                     gradient(ContourGradient, SmoothBlend)(l, e);
                     e.gradientScaleChangedSlot(HalfPenScale);
                     e.setLineSize(QSize(7, 7));
                 }});
    for (Kind k : {Kind("8-bit, error-diffusion gradient", 8, 1, gradient(LinearVertical, FloydSteinberg)),
                   Kind("RGB, error-diffusion gradient", 24, 1, gradient(LinearHorizontal, Atkinson))}) {
        k.diffusesErrors = true;
        s.push_back(k);
    }
    s.push_back({"8-bit, a protected colour", 8, 1,
                 [](Layer &l, KanvoxDraw &) { l.protectedColors[3] = 1; }});
    auto tiled = [&](const char *name, int tx, int ty, int offX, int offY) {
        Kind t{name, 8, 1, nullptr};
        t.tilesX = tx;
        t.tilesY = ty;
        t.tileOffX = Fraction{offX, 1};
        t.tileOffY = Fraction{offY, 1};
        s.push_back(t);
    };
    tiled("8-bit, tiled 2 x 1", 2, 1, 0, 0);
    tiled("8-bit, tiled 2 x 2, columns 13 rows apart", 2, 2, 0, 13);
    tiled("8-bit, tiled 2 x 2, rows 19 columns apart", 2, 2, 19, 0);
    Kind aspect{"8-bit, 2:1 aspect emulated", 8, 1, nullptr};
    aspect.emulated = true;
    s.push_back(aspect);
    Kind floating{"8-bit, floating layer, pen over its edge", 8, 1, nullptr};
    floating.pos = QPoint(6, 4);
    s.push_back(floating);
    return s;
}

// Two previews apart and overlapping, the second partly over the layer's
// edge (main-layer coordinates).
const QLine kFirst(4, 3, 30, 20), kSecond(14, 10, 52, 36), kPiece(40, 2, 20, 28);

} // namespace

// Preview A, then B (a move; the pen outline under a pointer moved without a
// button; a cancel; a commit): the layer must be B drawn alone on the
// untouched picture, and the committed picture and its undo area too.
TEST(RubberBandLeftovers, EveryKindOfPreviewLeavesOnlyTheLastOne)
{
    for (const Kind &s : kinds()) {
        SCOPED_TRACE(s.name);
        for (FinishedMode preview : {allPreview, temporaryDrawing})
            for (double zoom : {1.0, 10.0, 0.37}) {
                SCOPED_TRACE(preview == allPreview ? "move" : "pen outline");
                SCOPED_TRACE(zoom);
                Stage moved(s);
                moved.engine.zoomChangedSlot(zoom, zoom);
                moved.line(kFirst, preview);
                const KanvoxImage afterFirst = moved.layer.imageBuf.clone();
                moved.view.clear();
                moved.line(kSecond, preview);
                Stage alone(s);
                alone.line(kSecond, preview);
                EXPECT_NE(differing(afterFirst, moved.layer.origBuf), 0);
                EXPECT_EQ(differing(moved.layer.imageBuf, alone.layer.imageBuf), 0);
                EXPECT_EQ(differing(moved.layer.origBuf, alone.layer.origBuf), 0);
                // Every pixel the move changed is sent to the screen whole.
                EXPECT_EQ(unshown(moved, afterFirst), 0);
            }
        {
            SCOPED_TRACE("cancel");
            Stage cancelled(s);
            const KanvoxImage untouched = cancelled.layer.imageBuf.clone();
            cancelled.line(kFirst, allPreview);
            cancelled.line(kSecond, allPreview);
            cancelled.engine.cancelPendingRBand();
            EXPECT_EQ(differing(cancelled.layer.imageBuf, untouched), 0);
        }
        {
            SCOPED_TRACE("commit");
            Stage committed(s);
            const KanvoxImage untouched = committed.layer.imageBuf.clone();
            committed.line(kFirst, allPreview);
            committed.line(kSecond, allPreview);
            committed.line(kSecond, allIsFinished);
            Stage alone(s);
            alone.line(kSecond, allIsFinished);
            EXPECT_EQ(differing(committed.layer.imageBuf, alone.layer.imageBuf), 0);
            EXPECT_EQ(differing(committed.layer.origBuf, alone.layer.origBuf), 0);
            // An undo gives back the undo area: nothing changed beyond it.
            ASSERT_EQ(committed.undoAreas.size(), 1u);
            QRegion undoArea = committed.undoAreas[0];
            EXPECT_EQ(differingOutside(committed.layer.origBuf, untouched, undoArea), 0);
        }
        {
            // A polyline: a finished piece, then its next piece moved from A
            // to B, then all pieces committed.
            SCOPED_TRACE("pieces");
            Stage pieces(s);
            const KanvoxImage untouched = pieces.layer.imageBuf.clone();
            pieces.line(kPiece, partIsFinished);
            pieces.line(kFirst, partPreview);
            pieces.line(kSecond, partPreview);
            Stage alone(s);
            alone.line(kPiece, partIsFinished);
            alone.line(kSecond, partPreview);
            // The earlier pieces are redrawn by idle steps after each move;
            // once they are done the path must not show. Error diffusion
            // carries its errors from pass to pass, so only its commit,
            // which redraws every row, is the last piece's alone.
            pieces.settle();
            alone.settle();
            if (!s.diffusesErrors) {
                EXPECT_EQ(differing(pieces.layer.imageBuf, alone.layer.imageBuf), 0);
            }
            pieces.line(kSecond, partIsFinished);
            alone.line(kSecond, partIsFinished);
            pieces.ops.refreshRBand(QRect(QPoint(0, 0), QPoint(-1, -1)), true, allPartsAreFinished);
            alone.ops.refreshRBand(QRect(QPoint(0, 0), QPoint(-1, -1)), true, allPartsAreFinished);
            EXPECT_EQ(differing(pieces.layer.imageBuf, alone.layer.imageBuf), 0);
            EXPECT_EQ(differing(pieces.layer.origBuf, alone.layer.origBuf), 0);
            QRegion undoArea;
            for (const QRegion &r : pieces.undoAreas)
                undoArea += r;
            EXPECT_EQ(differingOutside(pieces.layer.origBuf, untouched, undoArea), 0);
        }
    }
}
