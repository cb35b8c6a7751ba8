/*
 * Exercises the engine object's own state rather than the pixels it draws: construction, setters,
 * the decisions derived from brush settings, reactions to document signals, and ownership of
 * helpers. EngineFixture joins a document, a recording view and one layer to an engine, while the
 * two construction tests build their own objects. Tests call slots or emit the document's signals,
 * which arrive synchronously, then read the engine's public fields or what the view recorded.
 */
#include "EngineFakes.h"
#include "window_double.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/BackgroundUpdaterOfPreviousDirectDraws.h"
#include "engine/DrawPrecomputationsCache.h"
#include "engine/DrawToImageState.h"
#include "engine/KanvoxDraw.h"
#include "raster/KanvoxSpansImageSet.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

// Members are destroyed in reverse order, so the engine goes before the window, layer, view and
// document it was given. No layerChanged is emitted here, so the engine starts inactive even
// though slot 0 holds a valid layer.
struct EngineFixture {
    KanvoxDoc doc;
    RecordingView view;
    testsupport::TestWindow window;
    Layer layer;
    KanvoxDraw engine{&window, &doc, &view};

    EngineFixture()
    {
        layer.imageBuf.create(10, 10, 8);
        layer.valid = true;
        doc.layers[0] = &layer;
        doc.count = 1;
    }
    // The document outlives the layer, a plain member it only points to, so the slot is emptied
    // before the layer is destroyed.
    ~EngineFixture()
    {
        doc.layers[0] = nullptr;
        doc.count = 0;
    }
};

} // namespace

TEST(KanvoxDraw, RefusesMissingDocumentOrView)
{
    KanvoxDoc doc;
    RecordingView view;
    // The window is null in both calls, but that alone is accepted: the last test constructs
    // engines without a window. The exception therefore comes from the missing document here and
    // the missing view below.
    EXPECT_THROW(KanvoxDraw(nullptr, nullptr, &view), std::invalid_argument);
    EXPECT_THROW(KanvoxDraw(nullptr, &doc, nullptr), std::invalid_argument);
    // No connection was left behind: the document's signals reach nobody.
    emit doc.refreshSig(0, 0, 5, 5);
    EXPECT_TRUE(view.nothing());
}

TEST(KanvoxDraw, DefaultsAndSetters)
{
    EngineFixture f;
    KanvoxDraw &e = f.engine;
    EXPECT_FALSE(e.active);
    EXPECT_TRUE(e.gradientDrawEnabled());
    EXPECT_TRUE(e.directDrawEnabled);
    EXPECT_EQ(e.lineSize, QSize(-1, -1));
    EXPECT_EQ(e.gradientType, LinearHorizontal);
    EXPECT_EQ(e.diffusionMargins[0], 10);
    EXPECT_EQ(e.diffusionMargins[1], 30);
    EXPECT_EQ(e.diffusionMargins[2], 10);
    EXPECT_EQ(e.diffusionMargins[3], 0);
    // QRect counts its bottom right corner as inside, so these corners give a width of -1 - 0 + 1
    // = 0: an empty rectangle, meaning that no piece waits.
    EXPECT_EQ(e.pendingDirect.ref, QRect(QPoint(0, 0), QPoint(-1, -1)));
    EXPECT_EQ(e.redrawFinishedMode, allIsFinished);

    // The index keeps only its low 8 bits: 300 - 256 = 44.
    e.setFgColorIndx(300);
    EXPECT_EQ(e.fgColorIndx, 44);
    e.setFgColor(qRgba(255, 64, 32, 128));
    EXPECT_EQ(e.fgRed, 255);
    EXPECT_EQ(e.fgGreen, 64);
    EXPECT_EQ(e.fgBlue, 32);
    EXPECT_EQ(qAlpha(e.fgColor), 128);

    e.setGradientControlPointSlot(2, QPoint(1, 1));
    // Setting an index that already has a point replaces the point, so the map still holds one
    // entry.
    e.setGradientControlPointSlot(2, QPoint(7, 8));
    ASSERT_EQ(e.gradientControlPoints.size(), 1u);
    EXPECT_EQ(e.gradientControlPoints.at(2), QPoint(7, 8));
    e.clearAllGradientControlPointsSlot();
    EXPECT_TRUE(e.gradientControlPoints.empty());
}

TEST(KanvoxDraw, BackgroundUpdateNeeds)
{
    EngineFixture f;
    KanvoxDraw &e = f.engine;
    // The first eight fields are inputs; needs and finish are the expected results of
    // needsBackgroundUpdate and updaterFinishKind.
    struct Case {
        BrushStyle style;
        GradientType type;
        GradientScale scale;
        GradientPattern pattern;
        double start, end;
        bool fgT, bgT;
        bool needs;
        int finish;
    };
    const double nan = std::nan("");
    // For a solid colour the end of the foreground part decides: 0.25 to 1 needs no update, 0 to
    // 0.75 does. Transparency alone does not ask for one. In the finish column, error diffusion
    // takes precedence over transparency: Burkes with a transparent foreground gives 2, not 1.
    const Case cases[] = {
        {SolidColorBrush, LinearHorizontal, NormalScale, RandomDots, 0.0, 1.0, false, false, false, 0},
        // a solid colour whose foreground part ends at 1 is painted plainly
        {SolidColorBrush, LinearHorizontal, NormalScale, RandomDots, 0.25, 1.0, false, false, false, 0},
        {SolidColorBrush, LinearHorizontal, NormalScale, RandomDots, nan, 1.0, false, true, false, 0},
        {SolidColorBrush, LinearHorizontal, NormalScale, RandomDots, 0.0, 0.75, false, false, true, 0},
        {SolidColorBrush, LinearHorizontal, NormalScale, RandomDots, 0.25, 0.75, false, true, true, 1},
        {SolidColorBrush, LinearHorizontal, NormalScale, RandomDots, 0.0, 1.0, false, true, false, 0},
        {CloneBrush, LinearHorizontal, NormalScale, RandomDots, 0.0, 1.0, false, false, true, 0},
        {CloneBrush, LinearHorizontal, NormalScale, RandomDots, 0.0, 1.0, true, false, true, 1},
        {CloneBrush, LinearHorizontal, NormalScale, RandomDots, 0.0, 1.0, false, true, true, 0},
        {GradientBrush, ContourGradient, HalfPenScale, OrderedPattern, 0.0, 1.0, false, false, false, 0},
        {GradientBrush, ContourGradient, HalfPenScale, FloydSteinberg, 0.0, 1.0, false, false, true, 2},
        {GradientBrush, ContourGradient, NormalScale, OrderedPattern, 0.0, 1.0, false, true, true, 1},
        {GradientBrush, Circular, NormalScale, Burkes, 0.0, 1.0, true, false, true, 2},
        {GradientBrush, Circular, NormalScale, GradientPattern(11), 0.0, 1.0, false, false, true, 2},
        {BrushStyle(3), Circular, NormalScale, RandomDots, 0.0, 1.0, true, false, false, 0},
    };
    // One engine serves all the rows, so the loop sets all eight inputs again; otherwise a value
    // such as the NaN start would leak into the next row.
    for (const Case &c : cases) {
        e.brushStyleChangedSlot(c.style);
        e.gradientTypeChangedSlot(c.type);
        e.gradientScaleChangedSlot(c.scale);
        e.gradientPatternChangedSlot(c.pattern);
        e.setFgPartStartOfGradientSlot(c.start);
        e.setFgPartEndOfGradientSlot(c.end);
        e.setFgTransparent(c.fgT);
        e.setBgTransparent(c.bgT);
        SCOPED_TRACE(testing::Message() << "style " << c.style << " type " << c.type << " pattern " << c.pattern
                                        << " start " << c.start);
        EXPECT_EQ(e.needsBackgroundUpdate(), c.needs);
        EXPECT_EQ(e.updaterFinishKind(e.needsBackgroundUpdate()), c.finish);
    }
    EXPECT_EQ(e.updaterFinishKind(false), 0);
}

TEST(KanvoxDraw, ActiveFollowsTheReportedLayer)
{
    EngineFixture f;
    emit f.doc.layerChanged(&f.layer);
    EXPECT_TRUE(f.engine.active);
    emit f.doc.refreshSig(1, 2, 3, 4);
    EXPECT_EQ(f.view.all(), QRegion(1, 2, 3, 4));

    // The layer pointer stays the same and only its flag changes, so the engine has to look at
    // valid as well as at null.
    f.layer.valid = false;
    emit f.doc.layerChanged(&f.layer);
    EXPECT_FALSE(f.engine.active);
    f.view.clear();
    emit f.doc.refreshSig(1, 2, 3, 4);
    emit f.doc.refreshLayerSig(QRect(0, 0, 5, 5), QRect(2, 2, 5, 5), 0);
    EXPECT_TRUE(f.view.nothing());

    emit f.doc.layerChanged(nullptr);
    EXPECT_FALSE(f.engine.active);
}

TEST(KanvoxDraw, DeletingALayerDropsItsMergedDrawAndDetachesTheUpdater)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    // QObject timers need the event dispatcher that the application object creates; without it
    // startTimer returns 0. It is declared before the fixture so that it outlives the engine, and
    // after argc and argv, which it keeps using.
    QCoreApplication qapp(argc, argv);
    EngineFixture f;
    KanvoxDraw &e = f.engine;
    // This layer is in no document slot; only the pointers stored below tie it to the engine.
    Layer other;
    e.directDrawPending = true;
    e.pendingDirectLayer = &other;
    e.mergeTimerId = e.startTimer(10);
    ASSERT_NE(e.mergeTimerId, 0);
    e.backgroundUpdater = std::make_shared<BackgroundUpdaterOfPreviousDirectDraws>();
    e.backgroundUpdater->active = e.backgroundUpdater->followUpPending = true;
    e.backgroundUpdater->layer = &other;

    emit f.doc.beforeDeleteLayer(&f.layer); // another layer: nothing changes
    EXPECT_TRUE(e.directDrawPending);
    EXPECT_TRUE(e.backgroundUpdater->active);

    // A second owner keeps the updater alive once the engine lets go of it, so its fields can
    // still be read.
    std::shared_ptr<BackgroundUpdaterOfPreviousDirectDraws> held = e.backgroundUpdater;
    emit f.doc.beforeDeleteLayer(&other);
    EXPECT_FALSE(e.directDrawPending);
    EXPECT_EQ(e.mergeTimerId, 0);
    // Stopped, detached and dropped: the next stroke makes a new one.
    EXPECT_FALSE(e.backgroundUpdater);
    EXPECT_FALSE(held->active);
    EXPECT_FALSE(held->followUpPending);
    EXPECT_EQ(held->layer, nullptr);

    // A null tool drops it too.
    e.backgroundUpdater = held;
    held->active = true;
    e.activeToolSlot(nullptr);
    EXPECT_FALSE(held->active);
    EXPECT_FALSE(e.backgroundUpdater);
}

TEST(KanvoxDraw, ResetGlobalMaxRefs)
{
    EngineFixture f;
    f.layer.pendingDrawRect = QRect(1, 1, 4, 4);
    f.layer.pendingDrawCanvasRect = QRect(2, 2, 8, 8);
    f.layer.pendingDrawRegion = QRegion(0, 0, 3, 3);
    f.layer.pendingDrawRects.emplace_back(QRect(0, 0, 1, 1), QRect(0, 0, 1, 1));
    // The engine was built before the layer entered the document and was never activated, yet the
    // reset reaches the layer's pending areas.
    f.engine.resetGlobalMaxRefs();
    EXPECT_TRUE(f.layer.pendingDrawRect.isEmpty());
    EXPECT_TRUE(f.layer.pendingDrawCanvasRect.isEmpty());
    EXPECT_TRUE(f.layer.pendingDrawRegion.isEmpty());
    EXPECT_TRUE(f.layer.pendingDrawRects.empty());
}

TEST(KanvoxDraw, PrecomputationsCacheIsReplacedAndReleased)
{
    EngineFixture f;
    auto *a = new DrawPrecomputationsCache;
    EXPECT_EQ(a->largestDistance, -1.0);
    EXPECT_FALSE(a->hasShape);
    f.engine.setPrecomputationsCache(a);
    // The engine owns the cache it is handed and deletes the previous one, so a must not be used
    // from here on.
    f.engine.setPrecomputationsCache(new DrawPrecomputationsCache); // frees a (ASan)
    f.engine.releasePrecomputationsCache();
    EXPECT_EQ(f.engine.precomputationsCache, nullptr);
    // A second release finds a null pointer and must do nothing, not delete twice.
    f.engine.releasePrecomputationsCache();
}

TEST(KanvoxDraw, IllegalWeaveImageIsReportedOncePerChange)
{
    EngineFixture f;
    struct {
        int n = 0;
        int count() const { return n; }
    } spy;
    QObject::connect(&f.engine, &KanvoxDraw::illegalImageForWeave, [&spy](KanvoxImage) { ++spy.n; });
    KanvoxImage rgb;
    rgb.create(4, 4, 24);
    DrawToImageParams p;
    p.engine = &f.engine;
    p.drawKind = GradientKind;
    p.gradientType = LinearHorizontal;
    p.colourChoiceMode = WeavePattern;
    p.clipXEnd = p.clipYEnd = 4;
    p.weaveImage = rgb;
    // The state object is new on each pass, so what was already reported is remembered outside it.
    // Three passes with the same 24-bit image fall back to a threshold window of width 1 but emit
    // one signal.
    for (int i = 0; i < 3; ++i) {
        DrawToImageState<1> s(p);
        EXPECT_EQ(s.colourChoiceMode, ThresholdWindowMode);
        EXPECT_EQ(s.thresholds.width, 1);
    }
    EXPECT_EQ(spy.count(), 1);

    // Another image, or the pattern chosen again, is a change.
    KanvoxImage rgb2;
    // Size and depth equal the first image's, so it is the image itself that counts as changed,
    // not its format.
    rgb2.create(4, 4, 24);
    p.weaveImage = rgb2;
    { DrawToImageState<1> s(p); }
    EXPECT_EQ(spy.count(), 2);
    // The image stays rgb2; choosing another pattern and then the weave again is enough to make
    // the engine report it once more, from 2 to 3.
    f.engine.gradientPatternChangedSlot(OrderedPattern);
    f.engine.gradientPatternChangedSlot(WeavePattern);
    { DrawToImageState<1> s(p); }
    EXPECT_EQ(spy.count(), 3);

    // An 8-bit image is not reported.
    KanvoxImage indexed;
    indexed.create(4, 4, 8);
    p.weaveImage = indexed;
    { DrawToImageState<1> s(p); }
    EXPECT_EQ(spy.count(), 3);
}

TEST(KanvoxDraw, ConstructionClearsTheCurrentLayersCanvas)
{
    KanvoxDoc doc;
    RecordingView view;
    Layer layer;
    layer.drawingCanvas->init(8, 8, 1, false, true, 1);
    // Covers columns 1 to 5 of row 2, so the canvas is known to hold something before the second
    // engine is constructed.
    layer.drawingCanvas->spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab{2, 1, 5});
    ASSERT_FALSE(layer.drawingCanvas->spansImageSet.isEmpty());

    // An empty current slot: nothing to clear.
    KanvoxDraw before(nullptr, &doc, &view);
    EXPECT_TRUE(before.rbandRegion.isEmpty());
    EXPECT_FALSE(before.rbandDrawn);

    doc.layers[0] = &layer;
    doc.count = 1;
    KanvoxDraw after(nullptr, &doc, &view);
    EXPECT_TRUE(layer.drawingCanvas->spansImageSet.isEmpty());
    doc.layers[0] = nullptr;
    doc.count = 0;
}
