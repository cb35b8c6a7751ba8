// A draw left open on the canvas (a curve between its clicks, a Ctrl-held
// pending stroke) while the pen size changes, through the real window: the
// screen keeps showing it, and the stroke it commits is the one the same
// draw makes without the change (with the new pen, for the draws that are
// redrawn on a new pen).
#include "WindowTestUtil.h"

#include "ToolsFixture.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/KanvoxDraw.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/PenBrushSet.h"
#include "panels/PenBrushUtil.h"
#include "raster/PenShape.h"
#include "tools/BezierTool.h"
#include "tools/DrawToolBar.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QVariant>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace wintest;

namespace {

using WindowPtr = std::unique_ptr<KanvoxApp, WindowDeleter>;

constexpr QRgb kPaper = 0xffffffff;
constexpr QRgb kInk = 0xff1040c0;

// A shown window over a white 160 x 120 true-colour picture at zoom 2. The
// view's refresh throttle reads a clock of the test's: standing still, a
// refresh waits for the view's timer; a second later at every reading, a
// refresh paints at once. Either way a run does the same on every machine.
struct PenWin {
    MergingClock clock;
    toolstest::ManualTimers timers;
    WindowPtr w;
    explicit PenWin(bool paintsAtOnce = false, int depth = 24)
    {
        w.reset(new KanvoxApp(nullptr, 1));
        w->resize(900, 700);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get(), 120000));
        w->document()->newDoc(160, 120, depth, kPaper, depth == 8 ? 16 : 4);
        if (depth == 8) {
            // A table of the test's own: a new picture's other entries are random.
            Layer* l = w->document()->mainLayer;
            for (KanvoxImage* img : {&l->imageBuf, &l->origBuf})
                for (int i = 1; i < 16; ++i)
                    img->setColor(i, qRgb(16 * i, 255 - 16 * i, (97 * i) % 256));
        }
        w->canvasView()->documentChangedSlot();
        w->canvasView()->scale(2, 2, true, 0, 0);
        w->setCommandTimerFactory(timers.factory());
        w->drawEngine()->setClock(&clock);
        if (paintsAtOnce)
            w->canvasView()->setClock([t = int64_t(0)]() mutable { return t += 1000000000; });
        else
            w->canvasView()->setClock([] { return int64_t(0); });
        ink(2);
        settle();
    }
    // The pen's colour: entry i of an indexed picture's table, or a colour of
    // its own for each i on a true-colour one.
    void ink(int i)
    {
        const KanvoxImage& img = w->document()->mainLayer->imageBuf;
        if (img.depth() == 8)
            w->penBrushPanel()->setBgFgIndxCol(i, img.color(i), 0, img.color(0));
        else
            w->penBrushPanel()->setBgFgIndxCol(0, i == 2 ? kInk : qRgb(200, 30, 20 * i), 0, kPaper);
        settle();
    }
    QWidget* inner() const { return w->canvasView()->inner(); }
    void use(const char* tool)
    {
        w->toolBar()->selectTool(w->namedTool(tool), true);
        settle();
    }
    void penSize(int size)
    {
        w->penBrushPanel()->penBrushSet()->xSpinBox()->setValue(size);
        settle();
    }
    QPoint at(QPoint p) const
    {
        const KanvoxView* v = w->canvasView();
        return QPoint(int(std::lround((p.x() + 0.5) * v->scaleX - 0.5)) - v->storedScrollX,
                      int(std::lround((p.y() + 0.5) * v->scaleY - 0.5)) - v->storedScrollY);
    }
    void move(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        const QPoint q = at(p);
        QMouseEvent e(QEvent::MouseMove, QPointF(q), QPointF(inner()->mapToGlobal(q)), Qt::NoButton, buttons, keys);
        QApplication::sendEvent(inner(), &e);
        timers.fireAll();
    }
    void click(QPoint p)
    {
        move(p, Qt::NoButton);
        QTest::mousePress(inner(), Qt::LeftButton, Qt::NoModifier, at(p));
        QTest::mouseRelease(inner(), Qt::LeftButton, Qt::NoModifier, at(p));
        timers.fireAll();
        settle();
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers keys)
    {
        move(from, Qt::NoButton, keys);
        QTest::mousePress(inner(), Qt::LeftButton, keys, at(from));
        for (int i = 1; i <= 6; ++i)
            move(from + (to - from) * i / 6, Qt::LeftButton, keys);
        QTest::mouseRelease(inner(), Qt::LeftButton, keys, at(to));
        timers.fireAll();
        settle();
    }
    // The canvas as the window shows it once the engine's merge timer and
    // the view's refresh timer have run, and as it paints afresh.
    QImage onScreen() const
    {
        w->drawEngine()->commitPendingDirectDraws();
        w->canvasView()->refresh_scheduled_region();
        settle();
        return wintest::shownOnScreen(inner());
    }
    QImage paintedAfresh() const { return wintest::paintedAfresh(inner()); }
    QImage committed() const
    {
        const Layer* l = w->document()->mainLayer;
        return opaquePixels(l->origBuf);
    }
};

int inkPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) != kPaper;
    return n;
}

int pixelsApart(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

// For every tool that keeps a draw open between events: the draw made at
// pen 5, then the pen's size or shape changed, the screen looked at, and the
// draw committed. The references make the same draw without a change,
// with the old pen or, where the tool redraws on a new one, the new pen.
TEST(PendingDrawOnAPenChange, StaysOnScreenAndCommitsTheSameStroke)
{
    const QPoint a(20, 20), b(60, 90), c(130, 30), d(140, 100);
    struct Pen {
        int size;
        PenShape shape;
    };
    const Pen before{5, PenShapeCircle};
    const Pen changes[] = {{11, PenShapeCircle}, {5, PenShapeSquare}};
    const auto choose = [](PenWin& win, Pen pen) {
        win.penSize(pen.size);
        win.w->penBrushPanel()->penBrushSet()->penShapeSlot(QVariant(int(pen.shape)));
        settle();
    };
    const auto anotherTool = [](PenWin& win) { win.use("layerMoveTool"); };
    const struct {
        const char* tool;
        bool previewRedrawn, commitRedrawn; // with the new pen
        std::function<void(PenWin&)> draw, commit;
    } cases[] = {
        {"bSplineTool", false, false,
         [&](PenWin& win) {
             win.click(a);
             win.move(b, Qt::NoButton);
             win.click(b);
             win.move(c, Qt::NoButton);
             win.click(c);
             win.move(d, Qt::NoButton);
         },
         anotherTool},
        {"polylineTool", false, false,
         [&](PenWin& win) {
             win.click(a);
             win.move(b, Qt::NoButton);
             win.click(b);
             win.move(c, Qt::NoButton);
         },
         anotherTool},
        // between the second and the third click
        {"elipArcTool", false, true,
         [&](PenWin& win) {
             win.click(a);
             win.click(c);
             win.move(b, Qt::NoButton);
         },
         [&](PenWin& win) { win.click(b); }},
        {"bezierTool", true, true,
         [&](PenWin& win) {
             win.drag(a, b, Qt::NoModifier);
             win.drag(c, b, Qt::NoModifier);
         },
         anotherTool},
        // Ctrl held: pending until the next press
        {"straightLineTool", true, true, [&](PenWin& win) { win.drag(a, c, Qt::ControlModifier); }, anotherTool},
        {"rectTool", true, true, [&](PenWin& win) { win.drag(a, b, Qt::ControlModifier); }, anotherTool},
        {"ellipseTool", true, true, [&](PenWin& win) { win.drag(a, c, Qt::ControlModifier); }, anotherTool},
        {"brushTool", true, true, [&](PenWin& win) { win.drag(b, c, Qt::ControlModifier); }, anotherTool},
    };
    for (const bool atOnce : {false, true}) {
        for (const auto& k : cases) {
            for (const Pen& after : changes) {
                SCOPED_TRACE(std::string(k.tool) + (after.size != before.size ? ", new size" : ", new shape") +
                             (atOnce ? ", refreshes painted at once" : ", refreshes on the view's timer"));
                // the changed draw, then the references with the old and the new pen
                QImage shown[3], done[3];
                for (int run : {0, 1, 2}) {
                    PenWin win(atOnce);
                    choose(win, run == 2 ? after : before);
                    win.use(k.tool);
                    k.draw(win);
                    if (run == 0)
                        choose(win, after);
                    shown[run] = win.onScreen();
                    EXPECT_EQ(pixelsApart(shown[run], win.paintedAfresh()), 0) << "the screen is stale";
                    k.commit(win);
                    done[run] = win.committed();
                }
                EXPECT_GT(inkPixels(done[0]), 100);
                EXPECT_NE(pixelsApart(done[1], done[2]), 0) << "the two pens draw alike";
                EXPECT_EQ(pixelsApart(shown[0], shown[k.previewRedrawn ? 2 : 1]), 0) << "the open draw on screen";
                EXPECT_EQ(pixelsApart(done[0], done[k.commitRedrawn ? 2 : 1]), 0) << "the committed stroke";
            }
        }
    }
}

// A new pen size or shape while a curve is open draws the curve once with
// the new pen, also when its refresh paints at once: that paint runs the
// redraw the view has waiting, which must not draw the curve a second time
// inside the first draw.
TEST(PendingDrawOnAPenChange, TheOpenCurveIsDrawnOnceWhenItsRefreshPaintsAtOnce)
{
    const QPoint a(20, 20), b(60, 90), c(130, 30);
    const struct {
        const char* change;
        std::function<void(PenWin&)> apply;
    } cases[] = {
        {"size", [](PenWin& win) { win.penSize(11); }},
        {"shape",
         [](PenWin& win) {
             win.w->penBrushPanel()->penBrushSet()->penShapeSlot(QVariant(int(PenShapeSquare)));
             settle();
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.change);
        int64_t now = 0; // outlives the window that reads it
        PenWin win;
        win.penSize(5);
        win.use("bezierTool");
        win.drag(a, b, Qt::NoModifier);
        win.drag(c, b, Qt::NoModifier);
        // long after the last paint: the first refresh paints at once
        win.w->canvasView()->setClock([&now] { return now; });
        now += 1000000000;
        const auto* bezier = dynamic_cast<const BezierTool*>(win.w->namedTool("bezierTool"));
        ASSERT_NE(bezier, nullptr);
        const int before = bezier->curveDraws;
        k.apply(win);
        EXPECT_EQ(bezier->curveDraws - before, 1);
        EXPECT_EQ(pixelsApart(win.onScreen(), win.paintedAfresh()), 0) << "the screen is stale";
    }
}

// A redo while a draw is open (the elliptic arc between its clicks on an
// indexed picture, the Bezier curve between its anchors on a true-colour
// one) changes the picture under the draw. Its next preview and its commit
// lie over the redone picture, as when the redo came before the draw: no
// pixel of the redone stroke is left over the draw, on screen or committed.
TEST(OpenDrawAndRedo, TheDrawLiesOverThePictureTheRedoGave)
{
    const QPoint a(20, 20), b(60, 90), c(130, 30), d(100, 70);
    const struct {
        const char* tool;
        int depth;
        std::function<void(PenWin&)> open, next, commit;
    } cases[] = {
        {"elipArcTool", 8,
         [&](PenWin& win) {
             win.click(a);
             win.click(c);
             win.move(b, Qt::NoButton);
         },
         [&](PenWin& win) { win.move(b + QPoint(1, 1), Qt::NoButton); }, [&](PenWin& win) { win.click(b + QPoint(1, 1)); }},
        {"bezierTool", 24,
         [&](PenWin& win) {
             win.drag(a, b, Qt::NoModifier);
             win.drag(c, b, Qt::NoModifier);
             win.move(d, Qt::NoButton);
         },
         [&](PenWin& win) { win.move(d + QPoint(2, 1), Qt::NoButton); }, [&](PenWin& win) { win.use("layerMoveTool"); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.tool);
        QImage shown[2], done[2];
        for (const bool redoWhileOpen : {true, false}) {
            PenWin win(false, k.depth);
            // A broad stroke across the draw's path, undone: the redo gives it back.
            win.ink(3);
            win.penSize(41);
            win.use("straightLineTool");
            win.drag(QPoint(0, 60), QPoint(159, 60), Qt::NoModifier);
            win.w->slotEditUndo();
            settle();
            if (!redoWhileOpen) {
                win.w->slotEditRedo();
                settle();
            }
            win.ink(2);
            win.penSize(5);
            win.use(k.tool);
            k.open(win);
            if (redoWhileOpen) {
                win.w->slotEditRedo();
                settle();
            }
            k.next(win);
            shown[redoWhileOpen] = win.onScreen();
            EXPECT_EQ(pixelsApart(shown[redoWhileOpen], win.paintedAfresh()), 0) << "the screen is stale";
            k.commit(win);
            done[redoWhileOpen] = win.committed();
        }
        EXPECT_GT(inkPixels(done[0]), 1000);
        EXPECT_EQ(pixelsApart(shown[1], shown[0]), 0) << "the open draw on screen";
        EXPECT_EQ(pixelsApart(done[1], done[0]), 0) << "the committed picture";
    }
}
