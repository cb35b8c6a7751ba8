// The brush tool driven through the controller: strokes, buttons, stamps,
// the sweeper and stamp-mode switches, pending strokes.
#include "PaintToolsFixture.h"
#include "brush_library_double.h"

#include "tools/BrushTool.h"
#include "tools/BrushToolProp.h"

#include <gtest/gtest.h>

using namespace toolstest;

namespace {

// Feeds synthetic press, move and release events through the controller to a BrushTool on a 60 by
// 40 indexed canvas, then reads the pixels back by colour index. In these tests a left stroke
// leaves index 1, a right stroke index 2, a stamp index 3, and untouched canvas stays 0. The rig
// joins the tool to a panel and a substitute brush library, so a test can change a mode on one
// side and check it on the other. Undo records are counted as they are announced, which lets a
// pending stroke be told from a committed one.
struct BrushRig : PaintRig {
    testsupport::BrushLibraryDouble brushes;
    BrushToolProp panel{"brushProp"};
    PropObject props{&panel};
    // Declared after the library, panel and props it is wired to: members are destroyed in reverse
    // order, so the tool goes first while those objects still exist.
    std::unique_ptr<BrushTool> brush;
    int undoRecords = 0;

    BrushRig()
    {
        win.brushes = &brushes.library;
        brush = std::make_unique<BrushTool>(&win, &ops, PaintingTool, &props, &doc);
        ctrl.setCurrentTool(brush.get(), false);
        using Canvas = std::shared_ptr<DrawingCanvas>;
        using State = std::shared_ptr<UnredoToolState>;
        // unRedoData is overloaded, so the cast has to name the signature. The QRect and QRegion
        // forms feed the same counter, and a commit is counted whichever one announces it.
        QObject::connect(&draw,
                         static_cast<void (KanvoxDraw::*)(QRect, QRect, Canvas, Canvas, State, bool)>(
                             &KanvoxDraw::unRedoData),
                         [this] { ++undoRecords; });
        QObject::connect(&draw,
                         static_cast<void (KanvoxDraw::*)(QRegion, QRegion, Canvas, Canvas, State, bool)>(
                             &KanvoxDraw::unRedoData),
                         [this] { ++undoRecords; });
    }
    void useBrush(int w, int h, int index)
    {
        // A failing ASSERT returns from this helper only; the calling test runs on without the
        // brush.
        ASSERT_TRUE(brushes.addBrush(indexedImage(w, h, index)));
    }
};

} // namespace

TEST(BrushTool, ClickPaintsOnePenSizedDot)
{
    struct Case {
        QSize pen;
        QPoint at;
    } const cases[] = {{{1, 1}, {20, 20}}, {{3, 3}, {20, 20}}, {{5, 5}, {30, 10}}};
    for (const Case &c : cases) {
        BrushRig rig;
        rig.ctrl.lineSizeChgSlot(c.pen);
        rig.press(c.at.x(), c.at.y());
        rig.release(c.at.x(), c.at.y());
        const QRect box = rig.boxOf(1);
        EXPECT_EQ(box.size(), c.pen) << c.pen.width();
        EXPECT_TRUE(box.contains(c.at)) << c.pen.width();
        EXPECT_FALSE(rig.brush->strokeActive);
    }
}

TEST(BrushTool, ButtonsDuringAStroke)
{
    {
        // right during left: the left stroke is committed, a background stroke starts
        BrushRig rig;
        rig.press(10, 10);
        rig.move(14, 10);
        rig.press(30, 20, Qt::RightButton);
        // Read while the right button is still down, which shows that the right press itself
        // committed the left stroke.
        EXPECT_EQ(rig.at(10, 10), 1);
        EXPECT_EQ(rig.at(14, 10), 1);
        rig.move(33, 20);
        rig.release(33, 20, Qt::RightButton);
        EXPECT_EQ(rig.at(30, 20), 2);
        EXPECT_EQ(rig.at(33, 20), 2);
    }
    {
        // left during right is ignored
        BrushRig rig;
        rig.press(10, 10, Qt::RightButton);
        rig.press(40, 30, Qt::LeftButton);
        // The tool keeps the button that began the stroke, so only the right release ends it and
        // the left press leaves no pixel at (40, 30).
        EXPECT_EQ(rig.brush->button, int(Qt::RightButton));
        rig.release(10, 10, Qt::RightButton);
        EXPECT_EQ(rig.countOf(1), 0);
        EXPECT_EQ(rig.at(10, 10), 2);
        EXPECT_EQ(rig.at(40, 30), 0);
    }
    {
        BrushRig rig;
        rig.press(10, 10, Qt::MiddleButton);
        rig.release(10, 10, Qt::MiddleButton);
        // The middle button starts no stroke, so all 2400 pixels keep index 0.
        EXPECT_EQ(rig.countOf(0), 60 * 40);
        EXPECT_FALSE(rig.brush->strokeActive);
    }
}

TEST(BrushTool, StampIsCentredAndClippedAtTheEdge)
{
    BrushRig rig;
    rig.useBrush(9, 6, 3);
    rig.panel.setStampModeChecked(true);
    ASSERT_TRUE(rig.brush->stampMode);
    rig.press(20, 20);
    rig.release(20, 20);
    // The corners are inclusive. A 9 by 6 stamp reaches 9 / 2 = 4 pixels left and 6 / 2 = 3 pixels
    // up from the click, giving x 16 to 24 and y 17 to 22.
    EXPECT_EQ(rig.boxOf(3), QRect(QPoint(16, 17), QPoint(24, 22)));
    EXPECT_EQ(rig.countOf(3), 9 * 6);

    BrushRig edge;
    edge.useBrush(9, 6, 3);
    edge.panel.setStampModeChecked(true);
    edge.press(1, 39);
    edge.release(1, 39);
    // Unclipped, the stamp would cover x -3 to 5 and y 36 to 41; the canvas cuts that to x 0 to 5
    // and y 36 to 39.
    EXPECT_EQ(edge.boxOf(3), QRect(QPoint(0, 36), QPoint(5, 39)));
}

TEST(BrushTool, StampFollowsMovesAndFitsColoursOnce)
{
    BrushRig rig;
    rig.useBrush(3, 3, 3);
    rig.brushes.library.adapt = true;
    int fitted = 0;
    // Connected before stamp mode is switched on, so a fit made by the switch or by the preview
    // would be counted too.
    QObject::connect(rig.brush.get(), &BrushTool::colorTableChanged, [&fitted](Layer *) { ++fitted; });
    rig.panel.setStampModeChecked(true);
    rig.move(10, 10);
    EXPECT_EQ(rig.brushes.library.stampRect(), QRect(9, 9, 3, 3)); // the preview
    rig.press(10, 10);
    rig.move(30, 10);
    rig.release(30, 10);
    EXPECT_EQ(fitted, 1);
    EXPECT_FALSE(rig.brushes.library.colorsToAdapt());
    EXPECT_EQ(rig.at(10, 10), 3);
    EXPECT_EQ(rig.at(30, 10), 3);
    EXPECT_EQ(rig.at(20, 10), 0); // nothing between two events
}

TEST(BrushTool, NoBrushesNoStamps)
{
    BrushRig rig;
    rig.useBrush(5, 5, 3);
    // Adding a brush and then clearing the library tests one that has been emptied, with stamp
    // mode still checked.
    rig.brushes.clear();
    rig.panel.setStampModeChecked(true);
    rig.press(20, 20);
    rig.move(25, 22);
    rig.release(25, 22);
    EXPECT_EQ(rig.countOf(0), 60 * 40);
}

TEST(BrushTool, AspectDrawAndStampModeExcludeEachOther)
{
    BrushRig rig;
    rig.win.common.aspectDraw = true;
    rig.panel.setStampModeChecked(true);
    EXPECT_TRUE(rig.brush->stampMode);
    EXPECT_FALSE(rig.win.common.aspectDraw);
    EXPECT_EQ(rig.brush->aspectMode(), CanvasMode::Emulated);
    EXPECT_FALSE(rig.brush->supportsAntialiasing());

    rig.brush->enableAspectDraw(true);
    EXPECT_FALSE(rig.panel.isStampModeChecked());
    EXPECT_FALSE(rig.brush->stampMode);
    EXPECT_EQ(rig.brush->aspectMode(), CanvasMode::Native);
}

TEST(BrushTool, SweeperHidesStampModeAndSwitchingBackRestoresIt)
{
    BrushRig rig;
    rig.panel.setStampModeChecked(true);
    ASSERT_TRUE(rig.brush->switchAlternativeMode(0));
    EXPECT_TRUE(rig.brush->sweeperMode);
    EXPECT_FALSE(rig.brush->stampMode);
    EXPECT_FALSE(rig.panel.isStampModeVisible());
    // The hidden check box keeps its state, and that is what the second switch brings back.
    EXPECT_TRUE(rig.panel.isStampModeChecked());
    // QIcon has no equality operator; equal cache keys show that both icons share the same data.
    EXPECT_EQ(rig.brush->icon().cacheKey(), rig.brush->alternativeIcon.cacheKey());

    ASSERT_TRUE(rig.brush->switchAlternativeMode(0));
    EXPECT_FALSE(rig.brush->sweeperMode);
    EXPECT_TRUE(rig.brush->stampMode);
    EXPECT_TRUE(rig.panel.isStampModeVisible());

    rig.ctrl.deactivateCurrentTool();
    EXPECT_FALSE(rig.brush->switchAlternativeMode(0)); // only while current
}

TEST(BrushTool, SweeperFillsTheFanFromTheStart)
{
    BrushRig rig;
    ASSERT_TRUE(rig.brush->switchAlternativeMode(0));
    rig.press(10, 10);
    rig.move(30, 10);
    rig.move(30, 30);
    // Each move adds the triangle of the start, the previous position and the new one. The first
    // move gives only a line, the second the area between y = 10, x = 30 and the diagonal y = x,
    // so (12, 25) lies outside.
    rig.release(30, 30);
    // inside the triangle (10,10) (30,10) (30,30)
    EXPECT_EQ(rig.at(25, 15), 1);
    EXPECT_EQ(rig.at(28, 25), 1);
    EXPECT_EQ(rig.at(12, 25), 0);
}

TEST(BrushTool, CtrlStrokeStaysPendingUntilFinalised)
{
    BrushRig rig;
    std::vector<bool> announced;
    QObject::connect(&rig.ctrl, &ToolsCtrl::activeToolFinalizeableToSomethingUndoableSig,
                     [&](ToolBase *, bool on) { announced.push_back(on); });
    rig.press(10, 10, Qt::LeftButton, Qt::ControlModifier);
    rig.move(20, 10, Qt::ControlModifier);
    rig.release(20, 10, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(rig.brush->isFinalizeable());
    EXPECT_TRUE(rig.brush->inDrawEditMode());
    // While the stroke is pending, the layer itself is still unpainted.
    EXPECT_EQ(rig.at(15, 10), 0);
    const int before = rig.undoRecords;

    rig.ctrl.finalizeCurrentTool();
    EXPECT_FALSE(rig.brush->isFinalizeable());
    EXPECT_EQ(rig.at(10, 10), 1);
    EXPECT_EQ(rig.at(15, 10), 1);
    EXPECT_EQ(rig.at(20, 10), 1);
    EXPECT_EQ(rig.undoRecords - before, 1);
    // Only the first and last announcements are fixed, so repeats between them are allowed. The
    // ASSERT guards front() and back(), which are undefined on an empty vector.
    ASSERT_FALSE(announced.empty());
    EXPECT_TRUE(announced.front());
    EXPECT_FALSE(announced.back());
}
