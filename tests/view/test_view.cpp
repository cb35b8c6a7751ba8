// The canvas view: zoom steps, scrolling, events and the refresh throttle.
#include "ViewTestUtil.h"

#include "core/WaitCursor.h"
#include "engine/KanvoxDraw.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace viewtest;

namespace {

const std::vector<QRgb> kColours = {0xFF102030, 0xFF405060};

// Counts paint events of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct ViewFixture {
    FakeWindow win;
    KanvoxDoc doc{&win};
    std::unique_ptr<KanvoxView> view;
    int64_t nowNs = 1000000000;

    explicit ViewFixture(int w = 400, int h = 300, int vw = 200, int vh = 150)
    {
        doc.createNewLayer(indexedImage(w, h, kColours, [](int x, int y) { return (x + y) & 1; }), nullptr, 0, 0);
        view = std::make_unique<KanvoxView>(&win, nullptr, &doc);
        win.main = view.get();
        view->setClock([this] { return nowNs; });
        view->resize(vw, vh);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), 120000));
        view->documentChangedSlot();
    }
    void advanceMs(int ms) { nowNs += int64_t(ms) * 1000000; }
    // One immediate paint, which starts the flush clock, then throttled
    // refreshes.
    void paintOnceThenThrottle()
    {
        view->throttleRefresh = false;
        view->refresh(0, 0, 10, 10);
        view->throttleRefresh = true;
    }
    QMouseEvent moveAt(QPointF p, Qt::MouseButtons b = Qt::NoButton)
    {
        return QMouseEvent(QEvent::MouseMove, p, Qt::NoButton, b, Qt::NoModifier);
    }
};

} // namespace

TEST(ViewZoom, StepTable)
{
    ViewFixture f;
    struct Case {
        double from, in, out;
    };
    for (const Case &c : {Case{1.0, 2.0, 0.9}, Case{0.2, 0.3, 0.15}, Case{0.05, 0.06, 0.04}, Case{3.0, 4.0, 2.0},
                          Case{0.5, 0.6, 0.4}, Case{0.1, 0.15, 0.05}}) {
        f.view->scale(c.from, c.from, true, 0, 0);
        f.view->scaleUp(0, 0, true);
        EXPECT_NEAR(f.view->zoomX, c.in, 1e-9) << c.from;
        f.view->scale(c.from, c.from, true, 0, 0);
        f.view->scaleDown(0, 0, true);
        EXPECT_NEAR(f.view->zoomX, c.out, 1e-9) << c.from;
    }
    f.view->scale(49.5, 49.5, true, 0, 0);
    f.view->scaleUp(0, 0, true);
    EXPECT_DOUBLE_EQ(f.view->zoomX, 49.5);
    f.view->scale(0.01, 0.01, true, 0, 0);
    f.view->scaleDown(0, 0, true);
    EXPECT_DOUBLE_EQ(f.view->zoomX, 0.01);
}

TEST(ViewZoom, IntegerViewRoundsScalesFromOne)
{
    ViewFixture f;
    f.view->scaleFactorSlot(1.5, 1.5);
    f.view->scale(1, 1, true, 0, 0);
    EXPECT_DOUBLE_EQ(f.view->scaleX, 2.0);
    f.view->scale(0.5, 0.5, true, 0, 0);
    EXPECT_DOUBLE_EQ(f.view->scaleX, 0.75);
    f.view->setIntegerView(false);
    f.view->scale(1, 1, true, 0, 0);
    EXPECT_DOUBLE_EQ(f.view->scaleX, 1.5);
    EXPECT_EQ(f.view->contentsW, 600);
}

TEST(ViewZoom, ZoomAboutTheMouseKeepsItsPixel)
{
    ViewFixture f;
    f.view->scale(2, 2, true, 0, 0);
    f.view->scrollBy(37, 21);
    QMouseEvent move = f.moveAt(QPointF(60, 40));
    f.view->contentsMouseMoveEvent(&move);
    const int ix = int((60 + f.view->contentsX()) / f.view->scaleX);
    const int iy = int((40 + f.view->contentsY()) / f.view->scaleY);
    f.view->scaleUp(-1, -1, false);
    ASSERT_DOUBLE_EQ(f.view->scaleX, 3.0);
    EXPECT_EQ(int((60 + f.view->contentsX()) / f.view->scaleX), ix);
    EXPECT_EQ(int((40 + f.view->contentsY()) / f.view->scaleY), iy);
}

TEST(ViewZoom, OneToOneToggleRemembersTheZoom)
{
    ViewFixture f;
    f.view->scale(4, 4, true, 0, 0);
    for (double expected : {1.0, 4.0, 1.0}) {
        f.view->scale1toggle(true, false, 0, 0);
        EXPECT_DOUBLE_EQ(f.view->zoomX, expected);
    }
}

TEST(ViewZoom, FitToWindowAndEmptyViewport)
{
    ViewFixture f;
    f.view->fitToWindow(false);
    const QRect v = f.view->visibleRect();
    EXPECT_NEAR(f.view->zoomX, std::min(float(v.height()) / 300.0f, float(v.width()) / 400.0f), 1e-6);
    // An empty viewport leaves the zoom as it was.
    f.view->scale(2, 2, true, 0, 0);
    f.view->viewport()->setFixedSize(0, 0);
    f.view->fitToWindow(false);
    EXPECT_DOUBLE_EQ(f.view->zoomX, 2.0);
}

TEST(ViewEvents, ControlWheelZoomsOutOnZeroOrNegativeDelta)
{
    ViewFixture f;
    f.view->scale(2, 2, true, 0, 0);
    QSignalSpy hide(f.view.get(), &KanvoxView::hideOutlineSig);
    for (int delta : {0, -120}) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.view->viewport(), &e);
    }
    EXPECT_NEAR(f.view->zoomX, 0.9, 1e-9); // 2 - 1, then 1 - 0.1
    EXPECT_EQ(hide.count(), 2);
}

TEST(ViewEvents, AutoScrollNearTheEdges)
{
    ViewFixture f;
    f.view->scale(4, 4, true, 0, 0);
    f.view->horizontalScrollBar()->setValue(100);
    f.view->verticalScrollBar()->setValue(100);
    const QRect v = f.view->visibleRect();
    const int L = v.x(), W = v.width(), midY = v.y() + v.height() / 2;
    struct Case {
        int x, dx;
    };
    for (const Case &c : {Case{L + W - 1 - 2, 2}, Case{L + W - 1, 4}, Case{L + W - 1 + 10, 14}, Case{L, -5}}) {
        f.view->horizontalScrollBar()->setValue(100);
        f.view->autoScroll(c.x, midY);
        EXPECT_EQ(f.view->contentsX() - 100, c.dx) << c.x - L;
    }
}

TEST(ViewEvents, MouseWrapperAndNothingShown)
{
    ViewFixture f;
    f.view->scale(3, 3, true, 0, 0);
    f.view->scrollBy(30, 20);
    QSignalSpy press(f.view.get(), &KanvoxView::mousePressSig);
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(10.6, 5.4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    f.view->contentsMousePressEvent(&e);
    ASSERT_EQ(press.count(), 1);
    const MouseEventPtr w = press.at(0).at(0).value<MouseEventPtr>();
    EXPECT_EQ(w->x, 11 + f.view->contentsX());
    EXPECT_EQ(w->y, 5 + f.view->contentsY());
    EXPECT_EQ(f.view->imagePixelOfEvent(*w), QPoint(int(w->x / 3.0), int(w->y / 3.0)));

    f.doc.mainLayer->imageBuf = KanvoxImage();
    f.view->documentChangedSlot();
    QSignalSpy move(f.view.get(), &KanvoxView::mouseMoveSig);
    QMouseEvent m = f.moveAt(QPointF(3, 3));
    f.view->contentsMousePressEvent(&e);
    f.view->contentsMouseMoveEvent(&m);
    EXPECT_EQ(press.count(), 1);
    EXPECT_EQ(move.count(), 0);
}

TEST(ViewEvents, PageKeys)
{
    ViewFixture f;
    f.view->scale(4, 4, true, 0, 0);
    f.view->horizontalScrollBar()->setValue(0);
    f.view->verticalScrollBar()->setValue(0);
    const QRect v = f.view->visibleRect();
    QTest::keyClick(f.view.get(), Qt::Key_PageDown);
    EXPECT_EQ(f.view->contentsY(), v.height());
    EXPECT_EQ(f.win.windowKeys, 0);
    QKeyEvent ctrlPageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::ControlModifier);
    QApplication::sendEvent(f.view.get(), &ctrlPageDown);
    EXPECT_EQ(f.view->contentsX(), v.width());
    EXPECT_EQ(f.win.windowKeys, 1);
    QTest::keyClick(f.view.get(), Qt::Key_End);
    EXPECT_EQ(f.view->contentsX(), f.view->horizontalScrollBar()->maximum());
    QTest::keyClick(f.view.get(), Qt::Key_Home);
    EXPECT_EQ(f.view->contentsX(), 0);
}

TEST(ViewEvents, PageDownWithNoVisibleHeightDoesNothing)
{
    ViewFixture f(400, 300, 200, 150);
    f.view->scale(4, 4, true, 0, 0);
    f.view->verticalScrollBar()->setValue(10);
    f.view->viewport()->setFixedHeight(0);
    QTest::keyClick(f.view.get(), Qt::Key_PageDown);
    EXPECT_EQ(f.view->contentsY(), 10);
}

TEST(ViewRefresh, ThrottledByTimerOrFlushedWhenOld)
{
    ViewFixture f;
    PaintCounter counter;
    f.view->inner()->installEventFilter(&counter);
    f.paintOnceThenThrottle();
    ASSERT_EQ(counter.paints, 1);

    f.advanceMs(5);
    f.view->refresh(0, 0, 10, 10);
    EXPECT_EQ(counter.paints, 1);
    EXPECT_TRUE(f.view->refreshPending);
    QTimerEvent tick(f.view->refreshTimerId);
    QApplication::sendEvent(f.view.get(), &tick);
    EXPECT_EQ(counter.paints, 2);
    EXPECT_FALSE(f.view->refreshPending);
    EXPECT_EQ(f.view->refreshTimerId, 0);

    f.advanceMs(10);
    f.view->refresh(20, 20, 5, 5); // queued
    f.advanceMs(15);               // 25 ms after the paint
    f.view->refresh(QRegion(40, 40, 5, 5));
    EXPECT_EQ(counter.paints, 3);
    EXPECT_TRUE(f.view->pendingRegion.isEmpty());
}

// A 400 x 300 picture in a 200 x 150 view: a change in the part out of
// sight paints nothing and says nothing; only a region beside the whole
// picture is reported.
TEST(ViewRefresh, ChangeOutOfSightIsQuietRegionBesideThePictureIsReported)
{
    ViewFixture f;
    f.view->throttleRefresh = false;
    PaintCounter counter;
    f.view->inner()->installEventFilter(&counter);
    struct Case {
        QRect area;
        bool reported;
    } cases[] = {
        {QRect(350, 250, 20, 20), false}, // in the picture, scrolled out of sight
        {QRect(390, 0, 10, 300), false},
        {QRect(500, 400, 10, 10), true}, // beside the picture
        {QRect(-40, -40, 10, 10), true},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        f.view->refresh(QRegion(c.area));
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.find("wrong offset") != std::string::npos, c.reported) << said;
    }
    EXPECT_EQ(counter.paints, 0);
}

// A refresh queued at one zoom is not flushed after the zoom has changed:
// its pixels were the old zoom's (here beside the new, smaller contents),
// and the zoom paints the whole view anew anyway.
TEST(ViewRefresh, AZoomDropsTheRefreshesQueuedBeforeIt)
{
    ViewFixture f;
    PaintCounter counter;
    f.view->inner()->installEventFilter(&counter);
    f.paintOnceThenThrottle();
    f.advanceMs(5);
    f.view->refresh(350, 250, 40, 40); // the picture's corner at zoom 1: queued
    ASSERT_TRUE(f.view->refreshPending);
    f.view->scale(0.5, 0.5, false, 0, 0); // contents 200 x 150
    EXPECT_FALSE(f.view->refreshPending);
    EXPECT_TRUE(f.view->pendingRegion.isEmpty());
    EXPECT_EQ(f.view->refreshTimerId, 0);
    testing::internal::CaptureStdout();
    f.view->refresh_scheduled_region();
    f.advanceMs(30);
    f.view->refresh(0, 0, 10, 10); // a new change still paints
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 2);
}

TEST(ViewRefresh, EmptyRegionAndNestedRefresh)
{
    ViewFixture f;
    f.view->throttleRefresh = false;
    testing::internal::CaptureStdout();
    f.view->refresh(0, 0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KanvoxView::refresh_internal: Empty region passed to refresh!\n");

    PaintCounter counter;
    f.view->inner()->installEventFilter(&counter);
    int nested = 0;
    QObject::connect(f.view.get(), &KanvoxView::afterRefresh, [&] {
        if (nested++ == 0)
            f.view->refresh(0, 0, 10, 10);
    });
    f.view->refresh(0, 0, 10, 10);
    EXPECT_EQ(counter.paints, 1);
}

TEST(ViewRefresh, HoldQueuesUntilReleased)
{
    ViewFixture f;
    PaintCounter counter;
    f.view->inner()->installEventFilter(&counter);
    f.view->setRefreshOnHold(true);
    f.view->throttleRefresh = false;
    f.advanceMs(100);
    f.view->refresh(0, 0, 10, 10);
    EXPECT_EQ(counter.paints, 0);
    f.view->setRefreshOnHold(false);
    EXPECT_EQ(counter.paints, 1);
}

TEST(ViewPaint, RendersTheDocumentIntoTheViewport)
{
    ViewFixture f;
    f.view->scale(2, 2, true, 0, 0);
    f.view->horizontalScrollBar()->setValue(3);
    f.view->verticalScrollBar()->setValue(0);
    const QImage shot = f.view->inner()->grab().toImage();
    // Contents x 3 is image pixel 1 of row 0: colour 1; contents x 4 pixel 2.
    EXPECT_EQ(shot.pixel(0, 0), kColours[1]);
    EXPECT_EQ(shot.pixel(1, 0), kColours[0]);
}

// The canvas looks the same with and without the focus: taking or losing
// it paints nothing, unless the whole repaint is asked for.
TEST(ViewPaint, AFocusChangePaintsNothing)
{
    for (const bool repaint : {false, true}) {
        SCOPED_TRACE(repaint ? "whole repaint asked for" : "by default");
        ViewFixture f;
        if (repaint)
            f.view->setRepaintOnFocusChange(true);
        QCoreApplication::processEvents();
        PaintCounter counter;
        f.view->inner()->installEventFilter(&counter);
        for (const QEvent::Type type : {QEvent::FocusIn, QEvent::FocusOut}) {
            QFocusEvent e(type, Qt::TabFocusReason);
            QCoreApplication::sendEvent(f.view->inner(), &e);
            QCoreApplication::processEvents();
        }
        f.view->inner()->removeEventFilter(&counter);
        if (repaint)
            EXPECT_GE(counter.paints, 1);
        else
            EXPECT_EQ(counter.paints, 0);
    }
}

TEST(ViewZoom, EngineFollowsAndPausesDuringTheChange)
{
    ViewFixture f;
    KanvoxDraw engine(&f.win, &f.doc, f.view.get());
    f.view->setDrawEngine(&engine);
    engine.active = true;
    bool activeDuring = true;
    QObject::connect(f.view.get(), &KanvoxView::contentsSizeChanged, [&] { activeDuring = engine.active; });
    f.view->scale(3, 3, true, 0, 0);
    EXPECT_FALSE(activeDuring);
    EXPECT_TRUE(engine.active);
    EXPECT_DOUBLE_EQ(engine.zoomX, 3.0);
}

TEST(ViewPaint, ToolRedrawsRunInThePaintEventOnTheWidgetsPainter)
{
    ViewFixture f;
    QStringList warnings;
    static QStringList* seen = nullptr;
    seen = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { seen->append(text); });
    struct Call {
        bool active;
        QPaintDevice* device;
    };
    std::vector<Call> calls;
    QObject::connect(f.view.get(), &KanvoxView::repaintSig, [&](QPainter* p) {
        calls.push_back({p && p->isActive(), p ? p->device() : nullptr});
    });
    f.view->repaint();
    f.view->repaint(); // two requests before the paint: one redraw
    EXPECT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 20000));
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);
    seen = nullptr;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].active);
    EXPECT_EQ(calls[0].device, f.view->inner());
    EXPECT_TRUE(warnings.filter("paintEngine").isEmpty()) << warnings.join('|').toStdString();
}

// A redraw request of the tools renders only what the tools refresh while
// they redraw, not the whole view: tool switches and pen changes ask for it.
TEST(ViewPaint, ToolRedrawsRenderOnlyWhatTheToolsRefresh)
{
    ViewFixture f;
    f.view->throttleRefresh = false;
    f.view->refresh(f.view->visibleRect());
    QCoreApplication::processEvents();
    KanvoxIO *r = f.view->renderer();
    int redraws = 0;
    QObject::connect(f.view.get(), &KanvoxView::repaintSig, [&](QPainter *) {
        ++redraws;
        f.view->refresh(f.view->visibleRect().topLeft().x() + 50, f.view->visibleRect().topLeft().y() + 40, 10, 10);
    });
    r->renderedPixels = 0;
    f.view->repaint();
    f.view->repaint();
    EXPECT_TRUE(QTest::qWaitFor([&] { return redraws > 0 && r->renderedPixels >= 100; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(redraws, 1);
    // the tool's 10 x 10 (widened to whole pixels) and the paint that ran
    // the redraw; the view is 200 x 150
    EXPECT_LT(r->renderedPixels, 200);
}

// The view's painter is redirected to its window's buffer, where the view
// lies at an offset: outlines of a selection are drawn alike however the
// view is painted, up to its far edges (polygons that cannot reach the
// paint are skipped, so where they reach must be known in the buffer's
// pixels).
TEST(ViewPaint, SelectionOutlinesAreDrawnWhereverTheViewLiesInItsWindow)
{
    FakeWindow win;
    KanvoxDoc doc{&win};
    doc.createNewLayer(indexedImage(400, 300, kColours, [](int x, int y) { return (x / 7 + y / 5) & 1; }), nullptr,
                       0, 0);
    QWidget host;
    host.resize(400, 300);
    auto *view = new KanvoxView(&win, &host, &doc);
    win.main = view;
    view->setGeometry(60, 50, 200, 150);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 120000));
    view->documentChangedSlot();
    QApplication::processEvents();
    const QSize inner = view->inner()->size();
    ASSERT_GT(inner.width(), 20);
    // small squares by the right and bottom edges of what the view shows,
    // and one in its middle
    QImage mask(400, 300, QImage::Format_MonoLSB);
    mask.fill(0);
    for (const QPoint at : {QPoint(inner.width() - 4, 10), QPoint(10, inner.height() - 4),
                            QPoint(inner.width() / 2, inner.height() / 2)})
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                mask.setPixel(at.x() + x, at.y() + y, 1);
    ASSERT_TRUE(doc.createLayerFromMainLayerArea(&mask, QRect(0, 0, 400, 300)));
    ASSERT_EQ(doc.currentLayer()->geometry, Layer::FreehandSegment);
    view->inner()->repaint();
    // what the window's buffer holds, and the view painted on its own
    const QPoint corner = view->inner()->mapTo(&host, QPoint(0, 0));
    const QImage inWindow = QGuiApplication::primaryScreen()
                                ->grabWindow(host.winId(), corner.x(), corner.y(), inner.width(), inner.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    const QImage alone = view->inner()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(alone.size(), inWindow.size());
    int differ = 0;
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width(); ++x)
            differ += alone.pixel(x, y) != inWindow.pixel(x, y);
    EXPECT_EQ(differ, 0);
}

// A region of scattered rectangles renders only its rectangles, each where
// it belongs; the rest of the window keeps what it showed. A region that
// is mostly its bounding box renders the box.
TEST(ViewPaint, ScatteredRegionRendersOnlyItsRectangles)
{
    struct Case {
        const char *name;
        double zoom;
        QRegion region;
        int64_t rendered;
    };
    const QRegion corners = QRegion(2, 3, 10, 10) + QRegion(150, 100, 20, 10);
    const QRegion nearlyBox = QRegion(0, 0, 100, 50) + QRegion(0, 50, 90, 50);
    // Each rectangle is widened to whole picture pixels, and by one more
    // on the right and at the bottom.
    const Case cases[] = {
        {"two corners", 1, corners, 11 * 11 + 21 * 11},
        {"two corners at zoom 2", 2, corners, 12 * 12 + 22 * 12},
        {"nearly its box", 1, nearlyBox, 101 * 101},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        f.view->scale(c.zoom, c.zoom, true, 0, 0);
        f.view->throttleRefresh = false;
        f.view->refresh(f.view->visibleRect());
        KanvoxImage &img = f.doc.mainLayer->imageBuf;
        for (int y = 0; y < img.height(); ++y)
            std::fill(img.scanLine(y), img.scanLine(y) + img.width(), uint8_t(1));
        KanvoxIO *r = f.view->renderer();
        r->renderedPixels = 0;
        f.view->refresh(c.region.translated(f.view->visibleRect().topLeft()));
        EXPECT_EQ(r->renderedPixels, c.rendered);
        QWidget *inner = f.view->inner();
        const QPoint at = inner->mapTo(inner->window(), QPoint(0, 0));
        const QImage shown = inner->window()
                                 ->windowHandle()
                                 ->screen()
                                 ->grabWindow(inner->window()->winId(), at.x(), at.y(), inner->width(),
                                              inner->height())
                                 .toImage();
        int wrong = 0;
        for (int y = 0; y < 150 && y < shown.height(); ++y)
            for (int x = 0; x < 200 && x < shown.width(); ++x) {
                const int px = int((x + f.view->contentsX()) / c.zoom), py = int((y + f.view->contentsY()) / c.zoom);
                const QRgb old = kColours[size_t((px + py) & 1)];
                wrong += shown.pixel(x, y) != (c.region.contains(QPoint(x, y)) ? kColours[1] : old);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A command at work may end the tool, which takes the tool's cursor off
// the view: the wait cursor set over it stays up till the command ends,
// however many are set, also when the view goes, and none is left after.
TEST(ViewCursor, TakingTheToolsCursorOffKeepsTheWaitCursorOfACommandAtWork)
{
    const auto top = [] {
        const QCursor *c = QGuiApplication::overrideCursor();
        return c ? int(c->shape()) : -1;
    };
    const struct {
        const char *name;
        int waits;
        bool viewGoes;
    } cases[] = {{"one wait", 1, false}, {"nested waits", 2, false}, {"the view closed", 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto f = std::make_unique<ViewFixture>();
        f->view->setViewCur(QCursor(Qt::CrossCursor));
        ASSERT_EQ(top(), int(Qt::CrossCursor));
        {
            std::vector<std::unique_ptr<WaitCursor>> waits;
            for (int i = 0; i < c.waits; ++i)
                waits.push_back(std::make_unique<WaitCursor>());
            // Not set while the command works.
            f->view->setViewCur(QCursor(Qt::PointingHandCursor));
            EXPECT_EQ(top(), int(Qt::WaitCursor));
            if (c.viewGoes)
                f.reset();
            else
                f->view->unsetViewCur();
            for (int i = c.waits; i > 0; --i) {
                EXPECT_EQ(top(), int(Qt::WaitCursor)) << i;
                waits.pop_back();
            }
        }
        EXPECT_EQ(top(), -1);
    }
}

// With the grid shown, a scattered region at a whole zoom still renders only
// its rectangles, and shows within them exactly what a repaint of the whole
// window shows, grid lines and thick lines included; at a fractional zoom,
// where a rectangle's edge could move a line, it renders its box.
TEST(ViewPaint, ScatteredRegionWithTheGridShowsWhatTheWholeWindowShows)
{
    struct Case {
        const char *name;
        double zoom;
        bool thick;
        int64_t rendered;
    };
    // Picture pixels (1, 1)-(2, 2) and (14, 9), each widened by one pixel to
    // the right and below.
    const Case cases[] = {
        {"zoom 10", 10, false, 3 * 3 * 100 + 2 * 2 * 100},
        {"zoom 10, thick lines", 10, true, 3 * 3 * 100 + 2 * 2 * 100},
        {"zoom 4, thick lines", 4, true, 3 * 3 * 16 + 2 * 2 * 16},
        {"zoom 3.5: the box", 3.5, true, -1},
    };
    auto grab = [](QWidget *inner) {
        const QPoint at = inner->mapTo(inner->window(), QPoint(0, 0));
        return inner->window()
            ->windowHandle()
            ->screen()
            ->grabWindow(inner->window()->winId(), at.x(), at.y(), inner->width(), inner->height())
            .toImage();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        f.view->showGrid(true);
        f.view->thickLines = c.thick;
        f.view->setGridSize(4, 4);
        f.view->setIntegerView(false);
        f.view->scale(c.zoom, c.zoom, true, 0, 0);
        f.view->throttleRefresh = false;
        ASSERT_TRUE(f.view->gridShown);
        ASSERT_EQ(f.view->scaleX, c.zoom);
        f.view->refresh(f.view->visibleRect());
        KanvoxImage &img = f.doc.mainLayer->imageBuf;
        for (int y = 0; y < img.height(); ++y)
            std::fill(img.scanLine(y), img.scanLine(y) + img.width(), uint8_t(1));
        // The region in the window's coordinates: whole picture pixels of
        // the part shown, away from its scrolled-off edge.
        const QPoint origin(int(std::ceil(f.view->contentsX() / c.zoom)), int(std::ceil(f.view->contentsY() / c.zoom)));
        auto pixels = [&](int x, int y, int w, int h) {
            const int x0 = int(std::ceil((origin.x() + x) * c.zoom)), y0 = int(std::ceil((origin.y() + y) * c.zoom));
            const int x1 = int(std::ceil((origin.x() + x + w) * c.zoom)), y1 = int(std::ceil((origin.y() + y + h) * c.zoom));
            return QRegion(x0, y0, x1 - x0, y1 - y0);
        };
        const QRegion region = pixels(1, 1, 2, 2) + pixels(14, 9, 1, 1);
        KanvoxIO *r = f.view->renderer();
        r->renderedPixels = 0;
        f.view->refresh(region);
        const int64_t rendered = r->renderedPixels;
        const QImage part = grab(f.view->inner());
        f.view->refresh(f.view->visibleRect());
        const QImage whole = grab(f.view->inner());
        if (c.rendered >= 0)
            EXPECT_EQ(rendered, c.rendered);
        else
            EXPECT_GE(rendered, int64_t(region.boundingRect().width()) * region.boundingRect().height());
        int wrong = 0, inside = 0;
        const QRegion shown = region.translated(-f.view->contentsX(), -f.view->contentsY());
        for (const QRect &q : shown)
            for (int y = q.top(); y <= q.bottom(); ++y)
                for (int x = q.left(); x <= q.right(); ++x) {
                    ++inside;
                    wrong += part.pixel(x, y) != whole.pixel(x, y);
                }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(wrong, 0);
    }
}
