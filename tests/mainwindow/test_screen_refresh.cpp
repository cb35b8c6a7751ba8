// What the real window's canvas shows after a tool's action: the areas the
// action changed are painted again, so the screen equals a fresh paint of
// the whole canvas. The canvas repaints nothing on a focus change here, so
// no whole repaint covers a refresh that fell short.
#include "WindowTestUtil.h"
#include "document/KanvoxDoc.h"
#include "mainwindow/KanvoxApp.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace wintest;

namespace {

using WindowPtr = std::unique_ptr<KanvoxApp, WindowDeleter>;

// Canvas pixels where the screen and a fresh paint differ.
int stalePixels(QWidget* canvas)
{
    const QImage shown = shownOnScreen(canvas), fresh = paintedAfresh(canvas);
    if (shown.size() != fresh.size())
        return -1;
    int differ = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differ += (shown.pixel(x, y) ^ fresh.pixel(x, y)) & 0xffffffu ? 1 : 0;
    return differ;
}

// A shown 700 x 500 window over a 400 x 300 RGB picture of stripes, at
// zoom 1; the marching ants hold still and the canvas keeps its pixels on a
// focus change.
struct Canvas {
    WindowPtr w{new KanvoxApp(nullptr, 1)};

    Canvas()
    {
        w->resize(700, 500);
        w->show();
        QApplication::setActiveWindow(w.get());
        KanvoxDoc* doc = w->document();
        doc->newDoc(400, 300, 24, 0xff000000, 0);
        KanvoxImage& img = doc->currentLayer()->imageBuf;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                img.setPixel(x, y, (x + y) / 20 % 2 ? 0xff3060c0u : 0xffc0a040u);
        w->canvasView()->documentChangedSlot();
        w->canvasView()->setRepaintOnFocusChange(false);
        doc->marchingAntsTimer->stop();
        doc->refreshLayer();
        settleView();
    }
    QWidget* canvas() const { return w->canvasView()->inner(); }
    void settleView()
    {
        settle();
        w->toolController()->flushMoves();
        w->canvasView()->flushPendingRefresh();
        settle();
    }
    void use(const char* tool)
    {
        w->toolController()->setCurrentTool(w->namedTool(tool), false);
        settleView();
    }
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, QPointF(at), QPointF(canvas()->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &e);
        settleView();
    }
    void press(QPoint at, Qt::MouseButton b = Qt::LeftButton) { send(QEvent::MouseButtonPress, at, b, b); }
    void release(QPoint at, Qt::MouseButton b = Qt::LeftButton) { send(QEvent::MouseButtonRelease, at, b, {}); }
    void move(QPoint at, Qt::MouseButtons held = {}) { send(QEvent::MouseMove, at, Qt::NoButton, held); }
    void drag(std::initializer_list<QPoint> path)
    {
        press(*path.begin());
        for (const QPoint& p : path)
            move(p, Qt::LeftButton);
        release(*(path.end() - 1));
    }
};

} // namespace

TEST(ScreenRefresh, EachToolActionLeavesTheScreenAsAFreshPaint)
{
    const struct Case {
        const char* name;
        const char* tool;
        std::function<void(Canvas&)> act;
        int layers; // the picture's layers after it
    } cases[] = {
        // The right click closes the outline into a selection: its closing
        // edge and its border appear where no move painted.
        {"lasso closed by a right click", "freeHandSelectTool",
         [](Canvas& c) {
             c.drag({{60, 40}, {200, 60}, {220, 180}});
             c.move({120, 200});
             c.press({120, 200}, Qt::RightButton);
             c.release({120, 200}, Qt::RightButton);
         },
         2},
        // A click without a move adds an edge to the open outline.
        {"lasso edge added by a click", "freeHandSelectTool",
         [](Canvas& c) {
             c.drag({{60, 40}, {200, 60}, {220, 180}});
             c.press({100, 220});
             c.release({100, 220});
         },
         1},
        // Another tool drops the open outline and its rubber line to the
        // pointer.
        {"lasso left open for another tool", "freeHandSelectTool",
         [](Canvas& c) {
             c.drag({{60, 40}, {200, 60}, {220, 180}});
             c.move({330, 260});
             c.use("selectTool");
         },
         1},
        // Zoomed out, the outline pens reach over several picture pixels
        // past the rectangle: a drag that shrinks it wipes the old edges.
        {"rectangle selection shrunk while zoomed out", "selectTool",
         [](Canvas& c) {
             c.w->canvasView()->scale(0.3, 0.3, true, 0, 0);
             c.settleView();
             c.press({30, 20});
             c.move({100, 80}, Qt::LeftButton);
             c.move({60, 50}, Qt::LeftButton);
             c.release({60, 50});
         },
         2},
        // The rubber band ends at the release. With the last paint long
        // past, the release's refresh paints at once and must not show it.
        {"rectangle selection released with the refresh painted at once", "selectTool",
         [](Canvas& c) {
             c.w->canvasView()->scale(0.317, 0.317, true, 0, 0);
             c.settleView();
             c.w->canvasView()->setClock([t = int64_t(0)]() mutable { return t += 1000000000; });
             c.drag({{30, 20}, {70, 50}, {90, 60}});
         },
         2},
        // Redefining a current selection, the drag moves the band's edge
        // nearer the pointer: back towards the press, the anchor's side
        // moves and its old edge is wiped, also where neither the new band
        // nor the selection reaches.
        {"selection redefined back towards its anchor", "selectTool",
         [](Canvas& c) {
             c.drag({{300, 20}, {340, 40}, {380, 60}});
             c.move({100, 150});
             c.press({100, 150});
             c.move({200, 250}, Qt::LeftButton);
             c.move({120, 170}, Qt::LeftButton);
             c.release({120, 170});
         },
         2},
        // A moved selection resizes from its edge: narrowed, the columns
        // it left are wiped over its whole height.
        {"moved selection narrowed from its right edge", "selectTool",
         [](Canvas& c) {
             c.drag({{30, 20}, {100, 80}, {150, 160}});
             c.move({80, 90});
             c.drag({{80, 90}, {100, 100}, {120, 110}});
             c.move({190, 120});
             c.drag({{190, 120}, {170, 130}, {150, 140}});
         },
         2},
        // Zoomed out, a selection's outline reaches past the picture
        // pixels around it: a new selection shows all of its outline.
        {"wand selection while zoomed out", "magicWandTool",
         [](Canvas& c) {
             // a 16 x 12 patch of its own colour for the wand to take
             const int x0 = 100, y0 = 80;
             KanvoxImage& img = c.w->document()->currentLayer()->imageBuf;
             for (int y = y0; y < y0 + 12; ++y)
                 for (int x = x0; x < x0 + 16; ++x)
                     img.setPixel(x, y, 0xff20a020u);
             c.w->document()->refreshLayer();
             c.w->canvasView()->scale(0.317, 0.317, true, 0, 0);
             c.settleView();
             const QPoint at(int((x0 + 8) * 0.317), int((y0 + 6) * 0.317));
             c.press(at);
             c.release(at);
         },
         2},
        // The measure line is drawn over the whole picture, whatever layer
        // is current: dragged beside a selection, then dropped for another
        // tool.
        {"measure line beside a selection", "selectTool",
         [](Canvas& c) {
             c.drag({{30, 20}, {60, 40}, {80, 60}});
             c.use("measureTool");
             c.drag({{200, 100}, {260, 160}, {300, 220}});
         },
         2},
        {"measure line beside a selection left for another tool", "selectTool",
         [](Canvas& c) {
             c.drag({{30, 20}, {60, 40}, {80, 60}});
             c.use("measureTool");
             c.drag({{200, 100}, {260, 160}, {300, 220}});
             c.use("selectTool");
         },
         2},
        // The frame's corner handles reach past the canvas's edges; the
        // screen paints them into the window, not into a canvas-sized
        // picture, and must still show what a fresh paint shows.
        {"free transform frame over the whole picture", "selectTool",
         [](Canvas& c) {
             c.use("freeTransformTool");
             c.drag({{398, 298}, {380, 280}, {360, 270}});
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas win;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get(), 120000));
        win.use(c.tool);
        ASSERT_EQ(stalePixels(win.canvas()), 0) << "stale before the action";
        c.act(win);
        win.settleView();
        EXPECT_EQ(win.w->document()->count, c.layers);
        EXPECT_EQ(stalePixels(win.canvas()), 0) << "the screen is stale";
    }
}

// Each window's measure line follows its own panel: another window's tool
// change neither hides it nor shows it.
TEST(ScreenRefresh, AMeasureLineKeepsToItsOwnWindow)
{
    Canvas a;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.w.get(), 120000));
    a.use("measureTool");
    a.drag({{60, 40}, {200, 60}, {220, 180}});
    Canvas b;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(b.w.get(), 120000));
    b.use("measureTool");
    b.use("selectTool");
    a.settleView();
    EXPECT_EQ(stalePixels(a.canvas()), 0) << "the screen is stale";
}

// A transform tool's release asks for the picture's old and new areas,
// then for its border, to be refreshed; an insert or remove pixels release
// for the layer, then for the view that its size changed; the free
// transform's commit (a right click) for the picture, the frame's areas and
// the view, then the tool's end for them again. Each is painted in one
// paint, which shows what a fresh paint shows. The view's clock moves a
// second at each reading, so that a refresh asked for alone would paint at
// once.
TEST(ScreenRefresh, AnActionThatChangesThePictureIsPaintedOnce)
{
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    };
    const struct Case {
        const char* name;
        const char* tool;
        double zoom;
        // a drag in picture pixels; with rightClick, released before the
        // count, which is of a right click there
        QPoint from, to;
        bool rightClick;
        int width; // at least the picture's after the action
    } cases[] = {
        // a straighten line over the main layer, which the release turns
        {"transform, zoom 1", "transformTool", 1.0, {50, 50}, {150, 62}, false, 420},
        {"transform, zoom 0.3", "transformTool", 0.3, {50, 50}, {150, 62}, false, 420},
        // a band of columns inserted
        {"insert columns", "insertRemovePixelsTool", 1.0, {50, 50}, {90, 50}, false, 440},
        // a corner of the frame pulled in, then the commit
        {"free transform, zoom 1", "freeTransformTool", 1.0, {398, 298}, {360, 270}, true, 409},
        {"free transform, zoom 0.3", "freeTransformTool", 0.3, {398, 298}, {360, 270}, true, 409},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas win;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get(), 120000));
        win.w->canvasView()->scale(k.zoom, k.zoom, true, 0, 0);
        win.use(k.tool);
        int64_t now = 0;
        win.w->canvasView()->setClock([&now] { return now += 1000000000; });
        const QPoint from(int(k.from.x() * k.zoom), int(k.from.y() * k.zoom));
        const QPoint to(int(k.to.x() * k.zoom), int(k.to.y() * k.zoom));
        win.move(from);
        win.press(from);
        win.move(to, Qt::LeftButton);
        if (k.rightClick)
            win.release(to);
        PaintCounter counter;
        win.canvas()->installEventFilter(&counter);
        if (k.rightClick) {
            win.press(to, Qt::RightButton);
            win.release(to, Qt::RightButton);
        } else {
            win.release(to);
        }
        win.canvas()->removeEventFilter(&counter);
        EXPECT_GE(win.w->document()->currentLayer()->imageBuf.width(), k.width);
        EXPECT_EQ(counter.paints, 1);
        EXPECT_EQ(stalePixels(win.canvas()), 0) << "the screen is stale";
    }
}
