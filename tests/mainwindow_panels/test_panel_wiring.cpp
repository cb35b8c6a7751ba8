// The pen, colour-map, option and brush panels as the window wires them:
// a drawing setting reaches the engine before the pending draw is redrawn,
// the canvas repaints after every receiver has the new pen, and the brush
// list defers its redraws.
#include "WindowTestUtil.h"

#include "browser/IconList.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/KanvoxDraw.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/BrushListWidget.h"
#include "panels/ColPaletteDlg.h"
#include "document/KanvoxBrushList.h"
#include "panels/CommonProp.h"
#include "panels/PenBrushSet.h"
#include "panels/PenBrushUtil.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImage.h"
#include "raster/PenShape.h"
#include "tools/BezierTool.h"
#include "tools/DrawToolBar.h"
#include "tools/RectTool.h"
#include "tools/SprayTool.h"
#include "tools/StraightLineTool.h"
#include "tools/TextFontSelect.h"
#include "tools/ToolsCtrl.h"
#include "tools/WriteTool.h"
#include "view/KanvoxIO.h"
#include "view/KanvoxView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QSignalSpy>
#include <QSpinBox>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

using namespace wintest;

namespace {

class TestWindow : public KanvoxApp {
public:
    TestWindow() : KanvoxApp(nullptr, 1) {}
    bool mayClose() override { return true; }
};

using WindowPtr = std::unique_ptr<TestWindow, WindowDeleter>;

WindowPtr makeWindow(int depth)
{
    // Each window starts with an empty brush folder.
    QDir(KanvoxBrushList::brushFolderPath()).removeRecursively();
    WindowPtr w(new TestWindow);
    w->resize(800, 600);
    w->document()->newDoc(40, 30, depth, qRgb(255, 255, 255), 16);
    settle();
    return w;
}

Layer* layerOf(KanvoxApp* w)
{
    return w->document()->currentLayer();
}

// Colour index of an 8-bit layer's pixel.
int indexAt(KanvoxApp* w, int x, int y)
{
    return layerOf(w)->imageBuf.scanLine(y)[x];
}

// The drawing canvas holds the rectangle [x0, x1] x [y0, y1].
void shape(KanvoxApp* w, int x0, int y0, int x1, int y1)
{
    Layer* l = layerOf(w);
    l->clearDrawingCanvas();
    l->drawingCanvas->setSpansImageSetInUse(true); // as a shape tool has it
    KanvoxSpansImage* img = l->drawingCanvas->spansImageSet.imageFor(TileTransform());
    for (int y = y0; y <= y1; ++y)
        img->addSlabClipped(HorizontalSlab{y, x0, x1});
}

template <class T>
T* tool(KanvoxApp* w, const char* name)
{
    return dynamic_cast<T*>(w->namedTool(name));
}

// The Bezier tool active: it redraws its curve on every setting it keeps.
BezierTool* editCurve(KanvoxApp* w)
{
    auto* bezier = tool<BezierTool>(w, "bezierTool");
    w->toolController()->setCurrentTool(bezier, false);
    return bezier;
}

// Counts the deferred calls that the event loop runs.
class DeferredCounter : public QObject {
public:
    DeferredCounter() { qApp->installEventFilter(this); }
    ~DeferredCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == qApp && e->type() == QEvent::None)
            ++count;
        return false;
    }
    int count = 0;
};

// Waits until every rebuild of the brush list asked for so far is done:
// a reload of the library that keeps whatever they selected runs after them.
bool brushListSettled(KanvoxApp* w)
{
    bool done = false;
    w->brushLibrary()->updateBrushList(12, false, true, [&done] { done = true; });
    if (!QTest::qWaitFor([&] { return done; }, 120000))
        return false;
    settle();
    return true;
}

} // namespace

TEST(PendingDraw, ANewForegroundShowsAtOnceInThePendingRubberBand)
{
    auto w = makeWindow(8);
    PenBrushUtil* pen = w->penBrushPanel();
    pen->setColorSlot(layerOf(w.get())->imageBuf.color(3), 3);
    shape(w.get(), 2, 2, 5, 4);
    w->drawEngine()->refreshRBand(QRect(2, 2, 4, 3), QRect(), true, allPreview);
    ASSERT_NE(w->drawEngine()->pendingDrawKind, 0);
    ASSERT_EQ(indexAt(w.get(), 3, 3), 3);

    pen->setColorSlot(layerOf(w.get())->imageBuf.color(7), 7);
    EXPECT_EQ(indexAt(w.get(), 3, 3), 7); // no event loop in between
    EXPECT_EQ(indexAt(w.get(), 0, 0), 0);
    EXPECT_EQ(layerOf(w.get())->fgNum, 7);
}

TEST(PendingDraw, TransparencyReachesOnlyTheEngine)
{
    auto w = makeWindow(8);
    PenBrushUtil* pen = w->penBrushPanel();
    pen->setColorSlot(layerOf(w.get())->imageBuf.color(4), 4);
    Layer* layer = layerOf(w.get());
    const int fgNum = layer->fgNum, bgNum = layer->bgNum;
    const QRgb fgCol = layer->fgCol, bgCol = layer->bgCol;
    QSignalSpy curve(editCurve(w.get()), &BezierTool::repaintSig);

    emit pen->fgTransparentChanged(true);
    emit pen->bgTransparentChanged(true);
    EXPECT_TRUE(w->drawEngine()->fgTransparent);
    EXPECT_TRUE(w->drawEngine()->bgTransparent);
    EXPECT_EQ(layer->fgNum, fgNum);
    EXPECT_EQ(layer->bgNum, bgNum);
    EXPECT_EQ(layer->fgCol, fgCol);
    EXPECT_EQ(layer->bgCol, bgCol);
    EXPECT_EQ(curve.count(), 0);

    // A colour does reach the curve.
    pen->setColorSlot(layerOf(w.get())->imageBuf.color(6), 6);
    EXPECT_GT(curve.count(), 0);
    w->toolController()->setCurrentTool(nullptr, false);
}

TEST(Pen, ANewSizeRedrawsTheCurveAndRepaintsOnceEveryToolHasIt)
{
    auto w = makeWindow(8);
    BezierTool* bezier = editCurve(w.get());
    ToolsCtrl* ctrl = w->toolController();
    std::vector<RectTool*> shapes;
    for (const char* name : {"circleTool", "ellipseTool", "rectTool", "squareTool"})
        shapes.push_back(tool<RectTool>(w.get(), name));
    auto* line = tool<StraightLineTool>(w.get(), "straightLineTool");
    const QSize size(5, 3);

    std::vector<std::string> log;
    QObject::connect(bezier, &BezierTool::repaintSig, w.get(), [&] { log.push_back("curve"); });
    QObject::connect(w->canvasView(), &KanvoxView::repaintSig, w.get(), [&](QPainter*) {
        bool all = ctrl->penSize == size && bezier->penSize == size && line->lineSize == size &&
                   w->currentLineSize() == size;
        for (RectTool* t : shapes)
            all = all && t->lineSize == size;
        log.push_back(all ? "canvas with every size" : "canvas");
    });
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 120000));
    settle();
    log.clear();
    w->penBrushPanel()->lineSizeChgSlot(size);
    // The canvas redraws in its next paint event.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.empty() && log.back() != "curve"; }, 60000));
    settle();
    EXPECT_EQ(log.front(), "curve");
    EXPECT_EQ(log.back(), "canvas with every size");
    EXPECT_EQ(std::count(log.begin(), log.end(), "canvas with every size"), 1);
    ctrl->setCurrentTool(nullptr, false);
}

// A size change that also brings the shape in or out draws a pending curve
// once, with both, and after every other listener of the size: the brush
// clears the drawing canvas on a new size, which wiped a curve drawn before.
TEST(Pen, ASizeChangeDrawsThePendingCurveOnceWithTheShapeItBrings)
{
    auto w = makeWindow(8);
    BezierTool* bezier = editCurve(w.get());
    bezier->points = QPolygon({QPoint(4, 4), QPoint(10, 25), QPoint(25, 25), QPoint(34, 6), QPoint(38, 2)});
    PenBrushUtil* pen = w->penBrushPanel();
    pen->penBrushSet()->penShapeSlot(QVariant(int(PenShapeSquare)));
    const struct {
        QSize size;
        int shape;
    } cases[] = {
        {QSize(9, 9), PenShapeSquare},   // the shape comes in
        {QSize(15, 15), PenShapeSquare}, // it stays
        {QSize(0, 0), 0},                // it goes with the one-pixel pen
        {QSize(7, 5), PenShapeSquare},
    };
    // The rubber band as the canvas holds it.
    auto preview = [&] {
        KanvoxSpansImage* img = layerOf(w.get())->drawingCanvas->spansImageSet.imageFor(TileTransform());
        std::vector<bool> on;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                on.push_back(img->pixel(x, y));
        return on;
    };
    std::vector<bool> last;
    for (const auto& c : cases) {
        const int before = bezier->curveDraws;
        pen->lineSizeChgSlot(c.size);
        EXPECT_EQ(bezier->curveDraws - before, 1) << c.size.width();
        EXPECT_EQ(bezier->drawnPenSize, c.size);
        EXPECT_EQ(bezier->drawnPenShape, c.shape) << c.size.width();
        // the same band as the curve drawn afresh with these settings
        const std::vector<bool> shown = preview();
        EXPECT_NE(shown, last) << c.size.width();
        bezier->otherDrawParamChangedSlot();
        EXPECT_EQ(preview(), shown) << c.size.width();
        last = shown;
    }
    // A shape change alone draws it once too.
    const int before = bezier->curveDraws;
    pen->penBrushSet()->penShapeSlot(QVariant(int(PenShapeDiamond)));
    EXPECT_EQ(bezier->curveDraws - before, 1);
    EXPECT_EQ(bezier->drawnPenShape, int(PenShapeDiamond));
    w->toolController()->setCurrentTool(nullptr, false);
}

// Tool buttons take no focus: a click leaves it on the canvas, and a tool
// switch renders far less than the whole view (the tools refresh what they
// redraw themselves).
TEST(ToolBar, AButtonClickKeepsTheCanvasFocusAndRendersLessThanTheView)
{
    auto w = makeWindow(24);
    KanvoxView* view = w->canvasView();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 120000));
    QApplication::setActiveWindow(w.get());
    view->scale(10, 10, true, 0, 0);
    view->inner()->setFocus();
    settle();
    const int64_t shown = int64_t(view->inner()->width()) * view->inner()->height();
    ASSERT_GT(shown, 100000);
    DrawToolBar* bar = w->toolBar();
    for (int place : {14, 15, 5, 14}) { // brush, airbrush, straight line, brush
        SCOPED_TRACE(place);
        view->renderer()->renderedPixels = 0;
        QTest::mouseClick(bar->buttons[place], Qt::LeftButton);
        settle();
        EXPECT_EQ(QApplication::focusWidget(), view->inner());
        EXPECT_LT(view->renderer()->renderedPixels, shown / 4);
    }
    w->toolController()->setCurrentTool(nullptr, false);
}

// A tool button that commits a pending curve paints nothing inside the
// switch, even when the view last painted long ago: the commit's areas and
// the new tool's are painted together, once, when the view's refresh timer
// fires, and the screen then shows the committed curve.
TEST(ToolBar, ACommitByAButtonIsPaintedOnceByTheRefreshTimer)
{
    auto w = makeWindow(24);
    KanvoxView* view = w->canvasView();
    int64_t now = 0;
    view->setClock([&now] { return now; });
    view->timerInterval = 3600 * 1000; // the test says when the refresh timer fires
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 120000));
    view->scale(8, 8, true, 0, 0);
    settle();
    BezierTool* bezier = editCurve(w.get());
    bezier->points = QPolygon({QPoint(4, 4), QPoint(10, 25), QPoint(25, 25), QPoint(34, 6), QPoint(38, 2)});
    bezier->otherDrawParamChangedSlot();
    settle();
    view->refresh_scheduled_region();
    settle();
    const QImage white = opaquePixels(layerOf(w.get())->origBuf);
    now += 1000000000; // a refresh asked for now would paint at once
    KanvoxIO* renderer = view->renderer();
    renderer->renderedPixels = 0;
    QTest::mouseClick(w->toolBar()->buttons[14], Qt::LeftButton); // the brush
    settle();
    EXPECT_EQ(w->toolController()->currentTool(), w->namedTool("brushTool"));
    EXPECT_LT(renderer->renderedPixels, 100) << "painted inside the switch";
    EXPECT_TRUE(view->refreshPending);
    const QImage committed = opaquePixels(layerOf(w.get())->origBuf);
    EXPECT_NE(committed, white) << "the curve is committed";
    // what the timer does
    renderer->renderedPixels = 0;
    view->refresh_scheduled_region();
    settle();
    const QSize shownSize = view->inner()->size();
    EXPECT_GT(renderer->renderedPixels, 1000);
    EXPECT_LE(renderer->renderedPixels, int64_t(shownSize.width() + 16) * (shownSize.height() + 16)) << "more than once";
    QWidget* inner = view->inner();
    EXPECT_EQ(wintest::shownOnScreen(inner), wintest::paintedAfresh(inner)) << "the screen is stale";
    w->toolController()->setCurrentTool(nullptr, false);
}

TEST(Pen, ANewShapeReachesTheAirbrushNotTheSmudgeTool)
{
    auto w = makeWindow(8);
    auto* airbrush = tool<SprayTool>(w.get(), "airbrushTool");
    auto* smudge = tool<SprayTool>(w.get(), "smudgeTool");
    BezierTool* bezier = tool<BezierTool>(w.get(), "bezierTool");
    ASSERT_EQ(smudge->dotShape, PenShapeCircle);
    emit w->penBrushPanel()->penShapeChanged(PenShapeSquare);
    EXPECT_EQ(w->toolController()->penShape, PenShapeSquare);
    EXPECT_EQ(bezier->penShape, int(PenShapeSquare));
    EXPECT_EQ(airbrush->dotShape, PenShapeSquare);
    EXPECT_EQ(smudge->dotShape, PenShapeCircle);
}

// The contour gradients draw unsmoothed spans: the pen panel hides them
// while the text tool is current and its font panel asks for antialiased
// text, and offers them again when it does not.
TEST(Pen, TheTextToolsAntialiasHidesTheContourGradients)
{
    auto w = makeWindow(8);
    auto* text = tool<WriteTool>(w.get(), "writeTool");
    ASSERT_NE(text, nullptr);
    QCheckBox* antialias = text->panel()->antiAliasBox();
    ASSERT_FALSE(antialias->isChecked());
    ASSERT_FALSE(w->commonOptions()->isAntialiasActive());
    w->toolBar()->selectTool(text, true);
    settle();
    ASSERT_EQ(w->toolController()->currentTool(), text);
    PenBrushSet* pen = w->penBrushPanel()->penBrushSet();
    const QList<QAction*> contours = {pen->brushStyleAction(packBrushStyle(GradientBrush, 11, 0)),
                                      pen->brushStyleAction(packBrushStyle(GradientBrush, 11, 1))};
    for (QAction* a : contours) {
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isVisible());
    }
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "antialiased" : "plain");
        antialias->click();
        settle();
        ASSERT_EQ(text->useAntiAlias(), on);
        for (QAction* a : contours)
            EXPECT_EQ(a->isVisible(), !on);
    }
}

TEST(Brushes, EachChangeSchedulesOneLowPriorityRedraw)
{
    auto w = makeWindow(8);
    BrushListWidget* list = w->brushListPanel();
    KanvoxDraw* draw = w->drawEngine();
    w->penBrushPanel()->setColorSlot(layerOf(w.get())->imageBuf.color(3), 3);
    shape(w.get(), 2, 2, 5, 4);
    draw->refreshRBand(QRect(2, 2, 4, 3), QRect(), true, allPreview);
    ASSERT_EQ(indexAt(w.get(), 3, 3), 3);
    // The engine's colour without its redraw: a redraw shows 9.
    draw->setFgColorIndx(9);

    DeferredCounter counter;
    list->sbOffX->setValue(4);
    list->sbOffY->setValue(6);
    list->cbAbs->toggle();
    EXPECT_EQ(indexAt(w.get(), 3, 3), 3); // deferred
    // Normal-priority work posted later still runs first.
    int seenByNormal = -1;
    KanvoxAppBase::executeFromMainLoop([&] { seenByNormal = indexAt(w.get(), 3, 3); }, KanvoxNormalPriority,
                                       w.get());
    settle();
    EXPECT_EQ(seenByNormal, 3);
    EXPECT_EQ(indexAt(w.get(), 3, 3), 9);
    EXPECT_EQ(counter.count, 4); // three redraws and the probe

    // Once shut-down has begun the posted redraw does nothing.
    draw->setFgColorIndx(11);
    list->sbOffX->setValue(8);
    w->startShutdown();
    settle();
    EXPECT_EQ(indexAt(w.get(), 3, 3), 9);
}

TEST(Brushes, SelectingAnotherIconRedrawsLaterAndRebuildsKeepOrLoseIt)
{
    auto w = makeWindow(8);
    KanvoxBrushList* brushes = w->brushLibrary();
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(brushes->layerToBrush(layerOf(w.get())).isEmpty());
    ASSERT_TRUE(brushListSettled(w.get()));
    IconList* icons = w->brushListPanel()->iconList();
    ASSERT_EQ(icons->count(), 3);

    KanvoxDraw* draw = w->drawEngine();
    w->penBrushPanel()->setColorSlot(layerOf(w.get())->imageBuf.color(3), 3);
    shape(w.get(), 2, 2, 5, 4);
    draw->refreshRBand(QRect(2, 2, 4, 3), QRect(), true, allPreview);
    draw->setFgColorIndx(9);
    icons->setSelectedIcon(2, false);
    EXPECT_EQ(indexAt(w.get(), 3, 3), 3);
    settle();
    EXPECT_EQ(indexAt(w.get(), 3, 3), 9);

    const QString chosen = icons->itemPath(2);
    w->brushListPanel()->updateBrushListKeepSelectionSlot();
    ASSERT_TRUE(brushListSettled(w.get()));
    EXPECT_EQ(icons->itemPath(icons->currentIndex()), chosen);

    // Two keeping rebuilds back to back keep it, alone and while a load of
    // the library runs in its own thread.
    for (bool loadRunning : {false, true}) {
        SCOPED_TRACE(loadRunning ? "beside a load" : "alone");
        for (int round = 0; round < 5; ++round) {
            int done = 0;
            std::atomic<bool> loaded{!loadRunning};
            if (loadRunning)
                icons->setToNewDirInternal(KanvoxBrushList::brushFolderPath(), 12, false, true, false, true,
                                           [&loaded](bool) { loaded = true; });
            w->brushListPanel()->updateBrushList([&done] { ++done; });
            w->brushListPanel()->updateBrushList([&done] { ++done; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2 && loaded; }, 60000));
            ASSERT_TRUE(brushListSettled(w.get()));
            EXPECT_EQ(icons->itemPath(icons->currentIndex()), chosen);
        }
    }

    // A change of the library rebuilds the list without the selection.
    emit brushes->listIsChanged();
    ASSERT_TRUE(brushListSettled(w.get()));
    ASSERT_EQ(icons->count(), 3);
    EXPECT_NE(icons->currentIndex(), 2);
}

TEST(Brushes, TheCloneStylePaintsTheLibrarysBrush)
{
    auto w = makeWindow(8);
    KanvoxBrushList* brushes = w->brushLibrary();
    KanvoxDraw* draw = w->drawEngine();
    // The engine the window built draws from the window's own library.
    EXPECT_EQ(draw->brushList, brushes);

    // A brush of colour 5 taken from the layer, then the layer cleared.
    Layer* layer = layerOf(w.get());
    for (int y = 0; y < layer->imageBuf.height(); ++y)
        std::fill_n(layer->imageBuf.scanLine(y), layer->imageBuf.width(), uint8_t(5));
    ASSERT_FALSE(brushes->layerToBrush(layer).isEmpty());
    ASSERT_TRUE(brushListSettled(w.get()));
    ASSERT_TRUE(brushes->brushesAvailable());
    for (int y = 0; y < layer->imageBuf.height(); ++y)
        std::fill_n(layer->imageBuf.scanLine(y), layer->imageBuf.width(), uint8_t(0));

    // The clone style chosen on the pen panel, the foreground another colour.
    QAction* clone = w->penBrushPanel()->penBrushSet()->brushStyleAction(CloneBrush);
    ASSERT_TRUE(clone);
    clone->trigger();
    settle();
    ASSERT_TRUE(brushes->cloneMode());
    ASSERT_EQ(draw->brushStyle, CloneBrush);
    w->penBrushPanel()->setColorSlot(layer->imageBuf.color(9), 9);

    shape(w.get(), 2, 2, 5, 4);
    draw->refreshRBand(QRect(2, 2, 4, 3), QRect(), true, allPreview);
    const QRgb brushColour = layer->imageBuf.color(5) & 0xFFFFFFu;
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 5; ++x) {
            const int painted = indexAt(w.get(), x, y);
            EXPECT_NE(painted, 9) << x << "," << y << ": the foreground, not the brush";
            EXPECT_EQ(layer->imageBuf.color(painted) & 0xFFFFFFu, brushColour) << x << "," << y;
        }
    EXPECT_EQ(indexAt(w.get(), 0, 0), 0) << "outside the shape";
}
