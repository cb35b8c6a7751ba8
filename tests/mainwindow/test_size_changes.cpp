// Strokes after the commands that change the picture's size, through the
// real window: the engine's rubber band, its redraw record and merged piece,
// the layer's pending-draw areas and the drawing canvas follow every new size.
#include "WindowTestUtil.h"

#include "ToolsFixture.h"

#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/PenBrushUtil.h"
#include "tools/DialogResize.h"
#include "tools/DrawToolBar.h"
#include "tools/InsertRemovePixelsDialog.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace wintest;

namespace {

using WindowPtr = std::unique_ptr<KanvoxApp, WindowDeleter>;

constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kStroke = 0xffc80000;

// A shown window over a white 500 x 300 true-colour picture, the brush
// chosen, painting in kStroke.
struct SizeWin {
    MergingClock clock;             // outlives the window's engine
    toolstest::ManualTimers timers; // outlives the window's delayed commands
    WindowPtr w;
    SizeWin()
    {
        w.reset(new KanvoxApp(nullptr, 1));
        w->resize(900, 700);
        w->show();
        w->document()->newDoc(500, 300, 24, kWhite, 4);
        w->canvasView()->documentChangedSlot();
        w->setCommandTimerFactory(timers.factory());
        w->drawEngine()->setClock(&clock);
        w->penBrushPanel()->setBgFgIndxCol(0, kStroke, 0, kWhite);
        settle();
    }
    KanvoxApp* operator->() const { return w.get(); }
    Layer* layer() const { return w->document()->currentLayer(); }
    QWidget* inner() const { return w->canvasView()->inner(); }
    void use(const char* tool) { w->toolBar()->selectTool(w->namedTool(tool), true); }

    // The canvas point that shows the image pixel.
    QPoint at(QPoint p) const
    {
        const KanvoxView* v = w->canvasView();
        return QPoint(int(std::lround((p.x() + 0.5) * v->scaleX - 0.5)) - v->storedScrollX,
                      int(std::lround((p.y() + 0.5) * v->scaleY - 0.5)) - v->storedScrollY);
    }
    void move(QPoint p, Qt::MouseButtons buttons)
    {
        const QPoint q = at(p);
        QMouseEvent e(QEvent::MouseMove, QPointF(q), QPointF(inner()->mapToGlobal(q)), Qt::NoButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(inner(), &e);
        timers.fireAll();
    }
    // The pointer comes to the start, then drags to the end.
    void drag(QPoint from, QPoint to)
    {
        move(from, Qt::NoButton);
        QTest::mousePress(inner(), Qt::LeftButton, Qt::NoModifier, at(from));
        timers.fireAll();
        for (int i = 1; i <= 8; ++i)
            move(from + (to - from) * i / 8, Qt::LeftButton);
        QTest::mouseRelease(inner(), Qt::LeftButton, Qt::NoModifier, at(to));
        timers.fireAll();
        settle();
    }
    // What a person does before a command: the pen's outline follows the
    // pointer to the picture's far corner, and Shift, held for a key of
    // the command, redraws the picture as a piece the merge timer draws.
    void beforeCommand()
    {
        for (int x = 400; x <= 490; x += 30)
            move(QPoint(x, 290), Qt::NoButton);
        QTest::keyPress(w->canvasView(), Qt::Key_Shift, Qt::ShiftModifier);
        w->drawEngine()->commitPendingDirectDraws();
        QTest::keyRelease(w->canvasView(), Qt::Key_Shift, Qt::NoModifier);
        settle();
    }
};

QSize pictureSize(const SizeWin& win)
{
    const Layer* l = win.w->document()->mainLayer;
    return QSize(l->imageBuf.width(), l->imageBuf.height());
}

// The Resize or Rotate dialog through its own controls, then OK.
void resizeDialog(SizeWin& win, bool rotate, int width)
{
    if (rotate)
        win->imageRotate();
    else
        win->imageResize();
    settle();
    DialogResize* d = win->resizeDialog();
    if (rotate)
        d->btnRotate[2]->click(); // 90 degrees
    else
        d->sbWid->setValue(width);
    d->pushButton->click();
    settle();
    win.use("brushTool");
}

// The insert and remove tool's dialog: type, position, count, OK.
void insertRemove(SizeWin& win, QRadioButton* InsertRemovePixelsDialogUI::*type, int position, int count)
{
    win.use("insertRemovePixelsTool");
    InsertRemovePixelsDialog* d = win->insertRemovePixelsDialog();
    (d->ui.*type)->click();
    d->ui.sbPos->setValue(position);
    d->ui.sbNumPix->setValue(count);
    d->ui.btnOK->click();
    settle();
    win.use("brushTool");
}

} // namespace

// Each command that changes the picture's size, done, undone and redone;
// then a brush stroke and a rectangle dragged over it. The stroke is in the
// committed pixels and in the saved file, and nothing is reported.
TEST(SizeChangeStrokes, TheStrokeAfterEveryNewSizeIsCommittedAndKept)
{
    const struct {
        const char* name;
        std::function<void(SizeWin&)> change;
        QSize size;
    } cases[] = {
        {"shrink /2", [](SizeWin& win) { win->slotShrink2X(); }, {250, 150}},
        {"shrink /3", [](SizeWin& win) { win->slotShrink3X(); }, {166, 100}},
        {"scale 2X", [](SizeWin& win) { win->slotScale2X(); }, {1000, 600}},
        {"duplicate X", [](SizeWin& win) { win->slotDuplicateX1(); }, {1000, 300}},
        {"duplicate Y half drop", [](SizeWin& win) { win->slotDuplicateY6(); }, {500, 600}},
        {"multiply Y 3", [](SizeWin& win) { win->slotMultiplyY3(); }, {500, 900}},
        {"halve X", [](SizeWin& win) { win->slotHalveX(); }, {250, 300}},
        {"every second row", [](SizeWin& win) { win->slotShrinkY(); }, {500, 150}},
        {"resize dialog", [](SizeWin& win) { resizeDialog(win, false, 400); }, {400, 240}},
        {"rotate dialog", [](SizeWin& win) { resizeDialog(win, true, 0); }, {300, 500}},
        {"crop to a selection",
         [](SizeWin& win) {
             win.use("selectTool");
             win.drag(QPoint(5, 5), QPoint(204, 154));
             win->slotEditScale();
             settle();
             win.use("brushTool");
         },
         {200, 150}},
        {"remove columns",
         [](SizeWin& win) { insertRemove(win, &InsertRemovePixelsDialogUI::rbRemoveHor, 300, 150); },
         {350, 300}},
        {"insert rows",
         [](SizeWin& win) { insertRemove(win, &InsertRemovePixelsDialogUI::rbInsertVert, 100, 60); },
         {500, 360}},
    };
    enum Step { Done, Undone, Redone };
    int serial = 0;
    for (const auto& c : cases) {
        for (Step step : {Done, Undone, Redone}) {
            SCOPED_TRACE(std::string(c.name) + (step == Done ? "" : step == Undone ? ", undone" : ", redone"));
            SizeWin win;
            ASSERT_EQ(win.w->toolController()->currentTool(), win->namedTool("brushTool"));
            // Stopped before the stroke when a size is not the expected
            // one: the pixels looked at would lie outside the picture.
            std::vector<QSize> sizes, expected{c.size};
            OutputCapture out;
            win.beforeCommand();
            c.change(win);
            sizes.push_back(pictureSize(win));
            if (step != Done) {
                win.beforeCommand();
                win->slotEditUndo();
                settle();
                sizes.push_back(pictureSize(win));
                expected.push_back(QSize(500, 300));
            }
            if (step == Redone) {
                win.beforeCommand();
                win->slotEditRedo();
                settle();
                sizes.push_back(pictureSize(win));
                expected.push_back(c.size);
            }
            if (sizes != expected) {
                EXPECT_EQ(programOutput(out), QString());
                ASSERT_EQ(sizes, expected);
            }
            win.drag(QPoint(20, 40), QPoint(120, 40));
            win.use("rectTool");
            win.drag(QPoint(10, 20), QPoint(140, 70));
            QString saved;
            win->document()->mainLayer->filename = tempFolder() + QStringLiteral("/size-%1.png").arg(++serial);
            const bool written = win->document()->saveDoc(false, saved);
            EXPECT_EQ(programOutput(out), QString());

            // The layer painted on may be a floating one (the undone crop).
            const Layer* l = win.layer();
            const auto committed = [l](int x, int y) { return l->origBuf.pixel(x - l->pos.left(), y - l->pos.top()); };
            EXPECT_EQ(committed(70, 40), kStroke) << "the stroke is committed";
            EXPECT_EQ(committed(70, 20), kStroke) << "the rectangle is committed";
            EXPECT_EQ(committed(70, 90), kWhite);
            EXPECT_EQ(l->imageBuf.pixel(70 - l->pos.left(), 40 - l->pos.top()), kStroke) << "and shown";
            ASSERT_TRUE(written);
            const QImage file(win->document()->mainLayer->filename);
            ASSERT_EQ(file.size(), pictureSize(win));
            EXPECT_EQ(file.pixel(70, 40), kStroke) << "the stroke is in the file";
        }
    }
}
