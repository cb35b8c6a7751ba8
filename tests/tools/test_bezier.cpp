// The Bezier tool: geometry, entering, editing, its history through the
// undo store, and the mode panel.
#include "CurveFixture.h"

#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "engine/KanvoxDrawRefresh.h"
#include "engine/PreviewRows.h"
#include "raster/DrawOp.h"
#include "tools/BezierTool.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace toolstest;

namespace {

// Stands in for the real engine behind a DrawOpSet. It draws nothing and keeps the FinishedMode of
// the rubber band refreshes in call order, so a test can tell commits from previews by counting
// allIsFinished.
struct ModeEngine : KanvoxDrawRefresh {
    std::vector<FinishedMode> modes;
    void refreshRBand(QRect, QRect, bool, FinishedMode m, const QRegion *) override { modes.push_back(m); }
    void cancelPendingRBand() override {}
    void refreshDirectDraw(QRect, bool, bool, bool, bool, bool, bool, bool, const QRegion *,
                           std::shared_ptr<DirectDrawConfig>) override
    {
    }
    int count(FinishedMode m) const { return int(std::count(modes.begin(), modes.end(), m)); }
};

// Gives KanvoxUnRedo a colour panel to talk to, so that colour records can sit in the store
// without a window.
struct NoColours : UndoColorPanel {
    QRgb colorAt(int) override { return 0; }
    void setColorPos(int) override {}
    void setColorWithoutUndo(QRgb) override {}
};

QPolygon poly(std::initializer_list<QPoint> pts)
{
    QPolygon p;
    for (const QPoint &q : pts)
        p << q;
    return p;
}

// Searches a square, not a circle: with r = 1 a pixel at (x + 1, y + 1) still counts. The slack
// absorbs rounding in the curve's coordinates. An empty set gives false, so a negative check on
// committed pixels says little unless a positive one goes with it.
bool near(const PixelSet &s, int x, int y, int r = 1)
{
    for (const auto &p : s)
        if (std::abs(p.first - x) <= r && std::abs(p.second - y) <= r)
            return true;
    return false;
}

// The tool made current on the rig, its repaints wired as the window does.
struct BezierRig : CurveRig {
    // Declared before the tool, which receives its address, so the panel is built first and
    // destroyed last.
    BezierToolProp panel;
    BezierTool tool;
    // The parameter hides the rig's own member of the same name, hence this->ops. A null argument,
    // the default, selects the rig's real drawing operations.
    explicit BezierRig(DrawOpSet *ops = nullptr) : tool(&win, ops ? ops : &this->ops, &doc, &panel, nullptr)
    {
        // The panel exists before the tool does, so its link back can be set only here.
        panel.tool = &tool;
        // The tool asks for a redraw by signal. Without this connection a slot such as
        // lineSizeChgSlot would change the tool's state while the layer kept the old preview. The
        // empty qOverload picks the repaintSlot that takes no arguments.
        QObject::connect(&tool, &BezierTool::repaintSig, &ctrl, qOverload<>(&ToolsCtrl::repaintSlot));
        ctrl.setCurrentTool(&tool, false);
        tool.enterEvent(nullptr);
    }
    // Press at a, drag to b, release there, then hover to next.
    void anchor(QPoint a, QPoint b, QPoint next)
    {
        // Once a first anchor is placed, a following anchor trails the pointer. Hovering to a
        // first brings it under the coming press.
        move(a.x(), a.y());
        press(a.x(), a.y());
        // The left button is passed as held, which makes this move a drag of the new anchor and
        // not a hover.
        move(b.x(), b.y(), Qt::LeftButton);
        release(b.x(), b.y());
        move(next.x(), next.y());
    }
    // Puts a curve in place without mouse entry. Points lie flat in the polygon: anchors at 0, 3,
    // 6 and so on, the leaving handle after its anchor, the arriving handle before it. n anchors
    // take 3n - 1 points, so arch, with two anchors, has 5. The tool's selected index is not
    // touched and may be left over from earlier steps.
    void setCurve(const QPolygon &pts, int mode)
    {
        tool.points = pts;
        tool.mode = mode;
        ctrl.repaintSlot();
    }
};

// One segment, bulging up; its middle (t = 0.5) is (100, 40), where it runs
// horizontally.
const QPolygon arch = poly({QPoint(20, 100), QPoint(60, 20), QPoint(140, 20), QPoint(180, 100), QPoint(200, 120)});

} // namespace

// The geometry methods work on the public points, selected and dragged fields alone, so a tool
// built from null pointers is enough here.
TEST(BezierGeometry, PointsLinesInsertsAndPicks)
{
    BezierTool t(nullptr, nullptr, nullptr, nullptr, nullptr);
    // Two points make a straight line and not a cubic. Halfway, x is (10 + 21) / 2 = 15.5, which
    // must give 16.
    t.points = poly({QPoint(10, 20), QPoint(21, 40)});
    EXPECT_EQ(t.pointAt(0, 0.0f), QPoint(10, 20));
    EXPECT_EQ(t.pointAt(0, 0.5f), QPoint(16, 30)) << "5.5 rounds away from zero";
    EXPECT_EQ(t.pointAt(0, 1.0f), QPoint(21, 40));
    t.points = arch;
    EXPECT_EQ(t.pointAt(0, 0.0f), QPoint(20, 100));
    EXPECT_EQ(t.pointAt(0, 0.5f), QPoint(100, 40));
    EXPECT_EQ(t.pointAt(0, 1.0f), QPoint(180, 100));
    // A cubic starting at 3 would need points 3 to 6, and arch ends at 4. Such an index, like a
    // negative one, must give (0, 0) and not read outside the polygon.
    EXPECT_EQ(t.pointAt(3, 0.5f), QPoint(0, 0)) << "no segment starts at 3";
    EXPECT_EQ(t.pointAt(-1, 0.5f), QPoint(0, 0));
    // In float arithmetic INT_MAX becomes 2147483648, one past the largest int. The expected
    // INT_MIN pins down what a coordinate that does not fit turns into.
    t.points = poly({QPoint(2147483000, 0), QPoint(INT_MAX, 0), QPoint(INT_MAX, 0), QPoint(INT_MAX, 0)});
    EXPECT_EQ(t.pointAt(0, 0.9f).x(), INT_MIN) << "outside the int range";

    // A marker value no call here would compute: if it is still there afterwards, the method left
    // the parameter alone.
    float s = 7.0f;
    // A line of length zero has no direction to project on. The distance is then the one to the
    // point itself, 5 for an offset of (3, 4), and the parameter is set to the middle.
    t.points = poly({QPoint(5, 5), QPoint(5, 5)});
    EXPECT_FLOAT_EQ(t.nearestOnLine(QPoint(8, 9), &s), 5.0f);
    EXPECT_FLOAT_EQ(s, 0.5f);
    t.points = poly({QPoint(0, 0), QPoint(10, 0)});
    // The foot would lie at parameter 1.5. The result 10 means a miss, not a distance: the line's
    // end is only about 5.1 away. Callers compare against this same 10 to decide whether a press
    // hit.
    EXPECT_FLOAT_EQ(t.nearestOnLine(QPoint(15, 1), &s), 10.0f) << "foot beyond the end";
    EXPECT_FLOAT_EQ(t.nearestOnLine(QPoint(4, 3), &s), 3.0f);
    EXPECT_FLOAT_EQ(s, 0.4f);
    t.points = arch;
    s = 7.0f;
    EXPECT_FLOAT_EQ(t.nearestOnLine(QPoint(4, 3), &s), 10.0f);
    EXPECT_FLOAT_EQ(s, 7.0f) << "untouched without exactly two points";

    // One case of insertPointAt: the polygon and selection before, the point inserted, and both
    // afterwards.
    struct Insert {
        std::vector<QPoint> before;
        int selected;
        QPoint p;
        std::vector<QPoint> after;
        int selectedAfter;
    };
    // An empty polygon gets an anchor with its handle on the same spot. A line becomes a cubic:
    // the handles are the midpoints from each end to the press, (5, 5) and (15, 5), and the last
    // handle mirrors the arriving one about (20, 0), giving (25, -5). A cubic is split by repeated
    // halving: (40, 60), (100, 20), (160, 60), then (70, 40), (130, 40), then (100, 40), which
    // lands at index 3 and becomes the selection.
    const Insert inserts[] = {
        {{}, -1, {7, 8}, {{7, 8}, {7, 8}}, -1},
        {{{0, 0}, {20, 0}}, 1, {10, 10}, {{0, 0}, {5, 5}, {15, 5}, {20, 0}, {25, -5}}, -1},
        // split at t = 0.5 of the arch
        {std::vector<QPoint>(arch.begin(), arch.end()), 1, {100, 40}, {{20, 100}, {40, 60}, {70, 40}, {100, 40}, {130, 40}, {160, 60}, {180, 100}, {200, 120}}, 3},
    };
    for (const Insert &c : inserts) {
        t.points = QPolygon(QVector<QPoint>(c.before.begin(), c.before.end()));
        t.selected = c.selected;
        t.insertPointAt(c.p, 0.5f);
        EXPECT_EQ(std::vector<QPoint>(t.points.begin(), t.points.end()), c.after) << c.before.size();
        EXPECT_EQ(t.selected, c.selectedAfter) << c.before.size();
    }

    // ties keep the earlier candidate
    t.points = poly({QPoint(0, 0), QPoint(10, 0)});
    // Both points are 5 pixels from the press, so index 0 wins only if a later candidate has to be
    // strictly nearer.
    t.selected = -1;
    t.pickPoint(QPoint(5, 0));
    EXPECT_EQ(t.dragged, 0);
    t.points = poly({QPoint(0, 0), QPoint(0, 30), QPoint(10, 30), QPoint(8, 0), QPoint(8, -30), QPoint(0, -30),
                        QPoint(0, 0), QPoint(4, 4)});
    // Moves the third anchor out of the way, as at (0, 0) it would tie as well. The anchors at 0
    // and 3 are now both 4 pixels from the press at (4, 0).
    t.points[6] = QPoint(40, 40);
    t.selected = -1;
    t.pickPoint(QPoint(4, 0));
    EXPECT_EQ(t.selected, 0);
    EXPECT_EQ(t.dragged, 0);
    EXPECT_EQ(t.points[0], QPoint(4, 0)) << "the picked anchor moves to the press";
    EXPECT_EQ(t.points[1], QPoint(4, 30)) << "with its handle";
}

TEST(BezierGeometry, DragThroughAndOutOfRangeParameters)
{
    BezierTool t(nullptr, nullptr, nullptr, nullptr, nullptr);
    t.points = arch;
    float s = -1;
    // The arch passes (100, 40) at its middle, so this point is 9 pixels off and still a hit.
    // Besides the parameter the call sets selected to the segment's first handle, and
    // dragCurveThrough relies on that to know which segment to bend.
    ASSERT_LT(t.nearestOnCurve(QPoint(100, 31), &s), 10.0f);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_EQ(t.selected, 1);
    // Both handles shift by the same vector. At t = 0.5 they carry 3/8 + 3/8 = 3/4 of the weight,
    // so raising the curve by 9 takes a shift of 12: their y goes from 20 to 8, and (100 + 24 + 24
    // + 100) / 8 = 31.
    t.dragCurveThrough(QPoint(100, 31), s);
    EXPECT_LE((t.pointAt(0, 0.5f) - QPoint(100, 31)).manhattanLength(), 2) << "up to the rounded terms";
    EXPECT_EQ(t.points[2] - t.points[1], arch[2] - arch[1]) << "the handles keep their vector";
    // At 0 and 1 the handles have no weight, so no shift of them could move the curve there. NAN
    // compares false with everything and so slips past a check written as two rejecting
    // comparisons. All of these must leave the points as they are.
    for (float bad : {0.0f, 1.0f, -0.5f, 2.0f, NAN}) {
        const QPolygon before = t.points;
        t.dragCurveThrough(QPoint(0, 0), bad);
        EXPECT_EQ(t.points, before) << bad;
    }
    // None of the three editing methods may touch the polygon when the selection points at no
    // segment or anchor.
    t.selected = 6; // past the last segment
    const QPolygon before = t.points;
    t.dragCurveThrough(QPoint(0, 0), 0.5f);
    t.insertPointAt(QPoint(0, 0), 0.5f);
    t.deleteSelectedAnchor();
    EXPECT_EQ(t.points, before);
}

TEST(BezierTool, EnteringThreeAnchorsThenTwoRightPresses)
{
    ModeEngine engine;
    CurveRig base;
    BezierRig rig(nullptr);
    rig.anchor({20, 100}, {30, 80}, {80, 40});
    // Two points for the placed anchor and three more for the following one with its handles.
    EXPECT_EQ(rig.tool.points.size(), 5);
    rig.anchor({80, 40}, {90, 40}, {150, 100});
    EXPECT_EQ(rig.tool.points.size(), 8);
    // Later anchors are dragged differently from the first. The first stays at its press while the
    // drag pulls out its handle; here the press fixes the arriving handle, the drag carries the
    // anchor, and the leaving handle is 2 * (90, 40) - (80, 40) = (100, 40).
    EXPECT_EQ(rig.tool.points[2], QPoint(80, 40)) << "arriving handle at the press";
    EXPECT_EQ(rig.tool.points[3], QPoint(90, 40)) << "anchor dragged";
    EXPECT_EQ(rig.tool.points[4], QPoint(100, 40)) << "leaving handle mirrored";
    rig.anchor({150, 100}, {160, 110}, {170, 120});
    EXPECT_EQ(rig.tool.points.size(), 3 * 3 + 2);
    EXPECT_TRUE(rig.tool.inDrawEditMode());
    EXPECT_TRUE(rig.committed().empty());
    EXPECT_TRUE(near(rig.shown(), 90, 40)) << "previewed";

    // The first right press ends entering: the following anchor goes, 11 points become 8, and the
    // curve stays an uncommitted preview in edit mode.
    rig.press(170, 120, Qt::RightButton);
    EXPECT_EQ(rig.tool.points.size(), 3 * 2 + 2);
    EXPECT_EQ(rig.tool.mode, 1);
    EXPECT_TRUE(rig.panel.editButton->isChecked());
    rig.release(170, 120, Qt::RightButton);

    // In edit mode a right press commits the curve and returns the tool to entering.
    rig.press(170, 120, Qt::RightButton);
    EXPECT_TRUE(rig.tool.points.isEmpty()) << "committed and reset";
    EXPECT_EQ(rig.tool.mode, 0);
    EXPECT_TRUE(rig.panel.enterButton->isChecked());
    EXPECT_FALSE(rig.tool.inDrawEditMode());
    const PixelSet c = rig.committed();
    EXPECT_TRUE(near(c, 20, 100));
    EXPECT_TRUE(near(c, 90, 40));
    EXPECT_TRUE(near(c, 160, 110));
    EXPECT_FALSE(near(c, 170, 120, 3)) << "the following anchor is dropped";

    // the finish is the only commit
    CurveRig r2;
    // The tool draws through the recording engine here, while the rig's controller still delivers
    // the events. That makes commits countable, which the pixels of the layer would not.
    DrawOpSet rec{&r2.doc, &engine};
    BezierToolProp panel;
    BezierTool t(&r2.win, &rec, &r2.doc, &panel, nullptr);
    QObject::connect(&t, &BezierTool::repaintSig, &r2.ctrl, qOverload<>(&ToolsCtrl::repaintSlot));
    r2.ctrl.setCurrentTool(&t, false);
    for (QPoint p : {QPoint(20, 100), QPoint(80, 40)}) {
        r2.press(p.x(), p.y());
        r2.move(p.x() + 10, p.y(), Qt::LeftButton);
        r2.release(p.x() + 10, p.y());
    }
    r2.press(80, 40, Qt::RightButton);
    r2.press(80, 40, Qt::RightButton);
    EXPECT_EQ(engine.count(allIsFinished), 1);
    // No curve is left by now, so a further right press must not commit again.
    r2.press(80, 40, Qt::RightButton);
    EXPECT_EQ(engine.count(allIsFinished), 1);
}

TEST(BezierTool, DeactivatingCommitsUpToTheLastFixedAnchorAndDropsALine)
{
    {
        BezierRig rig;
        rig.anchor({20, 100}, {30, 80}, {80, 40});
        rig.anchor({80, 40}, {90, 40}, {170, 120});
        ASSERT_EQ(rig.tool.points.size(), 8);
        // Switching the tool away finishes the curve as the right presses do: the two placed
        // anchors are committed and the one still following the pointer is not.
        rig.ctrl.deactivateCurrentTool();
        const PixelSet c = rig.committed();
        EXPECT_TRUE(near(c, 20, 100));
        EXPECT_TRUE(near(c, 90, 40));
        EXPECT_FALSE(near(c, 170, 120, 5));
        EXPECT_TRUE(rig.tool.points.isEmpty());
    }
    {
        BezierRig rig;
        rig.anchor({20, 100}, {60, 60}, {80, 40});
        rig.press(80, 40, Qt::RightButton);
        // A single anchor and its handle are left, too few points for a cubic, so deactivating has
        // nothing to commit.
        ASSERT_EQ(rig.tool.points.size(), 2);
        rig.ctrl.deactivateCurrentTool();
        EXPECT_TRUE(rig.committed().empty());
    }
}

TEST(BezierTool, EditingBendsInsertsAndRemoves)
{
    BezierRig rig;
    rig.setCurve(arch, 1);
    const size_t states = rig.tool.undoStates.size();

    // Exactly 10 pixels is a miss, since a hit must be nearer than that. A missed press must also
    // leave no state behind, or the user would get an undo step that does nothing.
    rig.press(100, 30); // 10 pixels from the curve
    rig.release(100, 30);
    EXPECT_EQ(rig.tool.points, arch);
    EXPECT_EQ(rig.tool.undoStates.size(), states);

    rig.press(100, 31); // 9 pixels
    rig.release(100, 31);
    EXPECT_LE((rig.tool.pointAt(0, 0.5f) - QPoint(100, 31)).manhattanLength(), 2);
    // Press and release together record one state, so one undo takes back the whole bend.
    EXPECT_EQ(rig.tool.undoStates.size(), states + 1);
    EXPECT_TRUE(near(rig.shown(), 100, 31));

    // a middle press on the curve splits it without changing its shape
    rig.setCurve(arch, 1);
    // The bend above left a selection, which setCurve keeps. It is cleared because a middle press
    // on a selected anchor removes it, while this one is meant to split the segment.
    rig.tool.selected = -1;
    const QPolygon old = rig.tool.points;
    rig.press(100, 40, Qt::MiddleButton);
    rig.release(100, 40, Qt::MiddleButton);
    ASSERT_EQ(rig.tool.points.size(), 8);
    EXPECT_EQ(rig.tool.selected, 3);
    EXPECT_EQ(rig.tool.points[3], QPoint(100, 40));
    // Tools without a window serve as calculators: probe holds the curve before the split, now the
    // one after it.
    BezierTool probe(nullptr, nullptr, nullptr, nullptr, nullptr);
    probe.points = old;
    std::vector<QPoint> split;
    BezierTool now(nullptr, nullptr, nullptr, nullptr, nullptr);
    now.points = rig.tool.points;
    // The two halves start at points 0 and 3. With 65 samples for each, they are sampled twice as
    // densely as the old curve.
    for (int s : {0, 3})
        for (int i = 0; i <= 64; ++i)
            split.push_back(now.pointAt(s, i / 64.0f));
    for (int i = 0; i <= 64; ++i) {
        const QPoint p = probe.pointAt(0, i / 64.0f);
        int best = INT_MAX;
        for (const QPoint &q : split)
            best = std::min(best, std::max(std::abs(q.x() - p.x()), std::abs(q.y() - p.y())));
        // The split points are rounded to whole pixels and only samples are compared, so the old
        // curve is met within a few pixels and not exactly.
        EXPECT_LE(best, 4) << i;
    }

    // a middle press on the selected anchor removes it and its handles
    rig.press(100, 40, Qt::MiddleButton);
    rig.release(100, 40, Qt::MiddleButton);
    // Removing the anchor at 3 takes its handles at 2 and 4 along. The outer handles keep the
    // shortened lengths from the split, so the arch does not come back. now.points still holds the
    // eight points from before the press.
    EXPECT_EQ(rig.tool.points, (poly({now.points[0], now.points[1], now.points[5], now.points[6], now.points[7]})));
    EXPECT_EQ(rig.tool.dragged, -1);
}

TEST(BezierTool, PenSizeChangeRecordsAStateAndRedraws)
{
    BezierRig rig;
    rig.setCurve(arch, 1);
    const size_t thin = rig.shown().size();
    QSignalSpy repaints(&rig.tool, &BezierTool::repaintSig);
    const size_t states = rig.tool.undoStates.size();
    rig.tool.lineSizeChgSlot(QSize(5, 5));
    EXPECT_EQ(rig.tool.undoStates.size(), states + 1);
    EXPECT_EQ(rig.tool.undoStates.back()->penSize, QSize(5, 5));
    EXPECT_EQ(repaints.count(), 1);
    // The preview on the layer was drawn with the new pen, not merely the field changed.
    EXPECT_EQ(rig.tool.drawnPenSize, QSize(5, 5));
    EXPECT_GT(rig.shown().size(), 2 * thin);
}

TEST(BezierTool, HistoryThroughTheUndoStore)
{
    BezierRig rig;
    NoColours colours;
    // The store and the tool keep histories in step. The tool emits putToStack for a new state and
    // clearStacks on a reset; the store answers its own undo and redo steps with signals that make
    // the tool move through undoStates.
    KanvoxUnRedo store(nullptr, &rig.doc, nullptr, &colours);
    BezierTool &t = rig.tool;
    QObject::connect(&t, &BezierTool::putToStack, &store, &KanvoxUnRedo::putSpecificData);
    QObject::connect(&t, &BezierTool::clearStacks, &store, &KanvoxUnRedo::clearSpecificData);
    QObject::connect(&store, &KanvoxUnRedo::undo, &t, &BezierTool::slotUndo);
    QObject::connect(&store, &KanvoxUnRedo::redo, &t, &BezierTool::slotRedo);
    store.putColorData(qRgb(1, 2, 3), 1); // a record of another kind below
    const size_t below = store.undoStack.size();
    // The reset leaves one base state in the tool with no counterpart in the store. The tool
    // therefore holds one state more than the store has records for it.
    t.reset();
    EXPECT_EQ(store.undoStack.size(), below) << "the base state has no record";

    for (int w : {2, 3, 4})
        t.lineSizeChgSlot(QSize(w, w));
    ASSERT_EQ(store.undoStack.size(), below + 3);
    // Undoing shows the state before the last one: from widths 2, 3, 4 it goes to 3, then 2, then
    // the base.
    store.undoStep();
    EXPECT_EQ(t.penSize, QSize(3, 3)) << "the second state";
    store.undoStep();
    store.undoStep();
    EXPECT_EQ(t.penSize, QSize(0, 0)) << "the base state";
    // Called past the store, with the base state alone left. It has to stay, as there would be no
    // state to show without it.
    t.slotUndo();
    EXPECT_EQ(t.undoStates.size(), 1u) << "the base state stays";
    EXPECT_EQ(t.penSize, QSize(0, 0));
    std::vector<QSize> redone;
    for (int i = 0; i < 3; ++i) {
        store.redoStep();
        redone.push_back(t.penSize);
    }
    EXPECT_EQ(redone, (std::vector<QSize>{{2, 2}, {3, 3}, {4, 4}}));

    store.undoStep();
    ASSERT_EQ(store.redoStack.size(), 1u);
    // The reset discards the tool's records from both stacks, including the one waiting for redo.
    // The colour record underneath belongs to someone else and must survive.
    t.reset();
    EXPECT_EQ(store.undoStack.size(), below) << "tool records off the top of the undo stack";
    EXPECT_TRUE(store.redoStack.empty());

    // not current: ignored
    t.lineSizeChgSlot(QSize(6, 6));
    // The store's signals reach the tool even while another one is in use, so both slots must do
    // nothing when it is not current.
    t.current = false;
    t.slotUndo();
    EXPECT_EQ(t.penSize, QSize(6, 6));
    t.current = true;
    t.slotUndo();
    t.current = false;
    t.slotRedo();
    // The last reset happened at width 3 and took that as its base, not the initial size of 0. The
    // redo just before was ignored, otherwise 6 would be back.
    EXPECT_EQ(t.penSize, QSize(3, 3)) << "the base state of the last reset";
}

TEST(BezierTool, DeactivatingDropsTheEditingStepsBeforeTheCurveIsRecorded)
{
    // Dropped after the curve's pixel record, the editing steps stay below
    // it on the undo stack, each an undo that changes nothing.
    BezierRig rig;
    std::vector<std::string> log;
    QObject::connect(&rig.tool, &BezierTool::clearStacks, [&] { log.push_back("clear"); });
    // The engine may announce a pixel record with rectangles or with regions. Both overloads are
    // logged under one name, so the check holds whichever is used.
    QObject::connect(&rig.draw, qOverload<QRect, QRect, std::shared_ptr<DrawingCanvas>, std::shared_ptr<DrawingCanvas>,
                                          std::shared_ptr<UnredoToolState>, bool>(&KanvoxDraw::unRedoData),
                     [&] { log.push_back("image"); });
    QObject::connect(&rig.draw, qOverload<QRegion, QRegion, std::shared_ptr<DrawingCanvas>,
                                          std::shared_ptr<DrawingCanvas>, std::shared_ptr<UnredoToolState>, bool>(
                                    &KanvoxDraw::unRedoData),
                     [&] { log.push_back("image"); });
    rig.anchor({20, 100}, {30, 80}, {80, 40});
    rig.anchor({80, 40}, {90, 40}, {170, 120});
    // Entering may log entries of its own; what counts is the order during deactivation.
    log.clear();
    rig.ctrl.deactivateCurrentTool();
    ASSERT_FALSE(rig.committed().empty()) << "the curve was committed";
    const auto image = std::find(log.begin(), log.end(), "image");
    ASSERT_NE(image, log.end());
    // The search stops at the first image entry and returns that position if no clear came before
    // it.
    EXPECT_NE(std::find(log.begin(), image, "clear"), image) << "the steps are dropped before the curve's record";
}

TEST(BezierToolPanel, ButtonsSwitchTheModes)
{
    BezierRig rig;
    QSignalSpy repaints(&rig.tool, &BezierTool::repaintSig);
    EXPECT_TRUE(rig.panel.enterButton->isChecked());
    EXPECT_FALSE(rig.panel.editButton->isChecked());

    // nothing entered: no edit mode
    QTest::mouseClick(rig.panel.editButton, Qt::LeftButton);
    EXPECT_EQ(rig.tool.mode, 0);

    // A click checks a radio button by itself, even though the tool stayed in its mode. The check
    // mark is put back before the entering starts.
    rig.panel.checkEnterButton();
    rig.anchor({20, 100}, {30, 80}, {80, 40});
    rig.anchor({80, 40}, {90, 40}, {150, 100});
    ASSERT_EQ(rig.tool.points.size(), 8);
    repaints.clear();
    QTest::mouseClick(rig.panel.editButton, Qt::LeftButton);
    EXPECT_EQ(rig.tool.mode, 1);
    // Switching to editing by button drops the following anchor just as the right press does.
    EXPECT_EQ(rig.tool.points.size(), 5);
    EXPECT_TRUE(rig.panel.editButton->isChecked());
    EXPECT_FALSE(rig.panel.enterButton->isChecked());
    EXPECT_EQ(repaints.count(), 1);

    // Going back to entering finishes the edited curve: the layer keeps it and the tool starts
    // empty.
    QTest::mouseClick(rig.panel.enterButton, Qt::LeftButton);
    EXPECT_TRUE(rig.panel.enterButton->isChecked());
    EXPECT_FALSE(rig.panel.editButton->isChecked());
    EXPECT_TRUE(rig.tool.points.isEmpty()) << "committed by the repaint";
    EXPECT_TRUE(near(rig.committed(), 90, 40));
}

// A preview draw asks the view to repaint only what it changed: the curve's
// pixels (the rubber band's refresh) and the overlay marks that moved, came
// or went; a release, the old and the new preview and the marks. Every view pixel that a full repaint shows differently lies in
// the region asked for, and the region stays far below the whole layer.
TEST(BezierTool, APreviewDrawRepaintsOnlyWhatItChangedInTheView)
{
    // Mouse events at image pixels, through the view's zoom.
    struct Mouse {
        BezierRig &r;
        double z;
        // Aims at the middle of the zoomed pixel, so truncation cannot slip to its neighbour: at
        // zoom 3 pixel 20 covers 60 to 62 and gives 61.
        int at(int v) const { return int(v * z + z / 2); }
        void move(int x, int y, Qt::MouseButtons held = Qt::NoButton) { r.move(at(x), at(y), held); }
        void press(int x, int y, Qt::MouseButton b = Qt::LeftButton) { r.press(at(x), at(y), b); }
        void release(int x, int y, Qt::MouseButton b = Qt::LeftButton) { r.release(at(x), at(y), b); }
        void drag(QPoint a, QPoint b)
        {
            press(a.x(), a.y());
            move(b.x(), b.y(), Qt::LeftButton);
            release(b.x(), b.y());
        }
    };
    // bounded: a preview move, whose repaint stays small, or a release,
    // which empties the canvas before its draw and repaints what the old and
    // the new preview cover (their boxes), not the layer; unmoved: the step
    // draws the curve as it was
    struct Step {
        const char *what;
        bool bounded;
        std::function<void(Mouse &)> act;
        bool release = false, unmoved = false;
    };
    // The order matters: a step starts from the curve and the picture its predecessor left, so
    // coordinates such as (96, 50) are valid only after the drag before them.
    const std::vector<Step> steps = {
        {"hover the following anchor", true, [](Mouse &m) { m.move(120, 60); }},
        {"hover it further", true, [](Mouse &m) { m.move(124, 70); }},
        {"hover off the picture", true, [](Mouse &m) { m.move(260, 200); }},
        {"hover back", true, [](Mouse &m) { m.move(124, 70); }},
        {"pull the following anchor's handle", true,
         [](Mouse &m) { m.press(124, 70), m.move(140, 84, Qt::LeftButton); }},
        {"release it: the anchor placed, a new one follows", true, [](Mouse &m) { m.release(150, 90); }, true},
        {"click without moving: another anchor there", true, [](Mouse &m) { m.press(150, 90), m.release(150, 90); }, true},
        {"right press: edit mode, the following anchor dropped", false,
         [](Mouse &m) { m.press(124, 70, Qt::RightButton), m.release(124, 70, Qt::RightButton); }},
        {"drag an anchor with its handles", true, [](Mouse &m) { m.press(90, 40), m.move(96, 50, Qt::LeftButton); }},
        {"release it", true, [](Mouse &m) { m.release(96, 50); }, true, true},
        {"a wider pen", false, [](Mouse &m) { m.r.tool.lineSizeChgSlot(QSize(7, 7)); }},
        {"click the anchor without moving it", true, [](Mouse &m) { m.press(96, 50), m.release(96, 50); }, true, true},
        {"drag it back and release it", true, [](Mouse &m) { m.drag(QPoint(96, 50), QPoint(90, 40)); }, true},
        {"drag a handle", true, [](Mouse &m) { m.press(30, 80), m.move(40, 60, Qt::LeftButton); }},
    };
    for (double zoom : {1.0, 0.5, 3.0}) {
        std::vector<QRect> docRefreshes; // outlives the document
        BezierRig rig;
        // Lets the controller draw the overlay marks when the view paints. Without it the grabbed
        // images would lack them and changes to the marks would go unchecked.
        QObject::connect(&rig.view, &KanvoxView::drawContentsSig, &rig.ctrl, &ToolsCtrl::drawViewContentsSlot);
        rig.view.resize(700, 560);
        // the tools and the engine follow the view's zoom, as the window ties them
        QObject::connect(&rig.view, &KanvoxView::zoomChanged, &rig.ctrl, &ToolsCtrl::slotZoomChanged);
        QObject::connect(&rig.view, &KanvoxView::zoomChanged, &rig.draw, &KanvoxDraw::zoomChangedSlot);
        rig.view.applyZoom(zoom, zoom, false, 0, 0);
        ASSERT_EQ(rig.tool.zoomX, zoom);
        Mouse m{rig, zoom};
        for (QPoint a : {QPoint(20, 100), QPoint(80, 40)}) {
            m.move(a.x(), a.y());
            // The first anchor's handle goes to (30, 80) and the second anchor to (90, 40), the
            // spots the later steps grab.
            m.drag(a, a + QPoint(10, a.y() == 100 ? -20 : 0));
        }
        m.move(110, 70);
        ASSERT_EQ(rig.tool.points.size(), 8);
        QObject::connect(&rig.doc, &KanvoxDoc::refreshSig,
                         [&](int x, int y, int w, int h) { docRefreshes.push_back(QRect(x, y, w, h)); });
        QWidget *inner = rig.view.inner();
        // A grab renders the whole widget, whatever region was asked for, so it shows what a full
        // repaint would.
        QImage before = inner->grab().toImage();
        for (const Step &s : steps) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << ": " << s.what);
            // Emptied so that it collects this step's requests alone.
            rig.view.pendingRegion = QRegion();
            docRefreshes.clear();
            const QPolygon was = rig.tool.drawnPoints;
            s.act(m);
            if (s.bounded && !s.unmoved)
                EXPECT_NE(rig.tool.drawnPoints, was) << "the step draws another preview";
            // The pending region is in contents coordinates, the grabbed image in widget
            // coordinates; the scroll offset lies between them.
            const QRegion asked = rig.view.pendingRegion.translated(-rig.view.contentsX(), -rig.view.contentsY());
            const QImage after = inner->grab().toImage();
            ASSERT_EQ(after.size(), before.size());
            int changed = 0, missed = 0;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x)
                    if (after.pixel(x, y) != before.pixel(x, y)) {
                        ++changed;
                        missed += !asked.contains(QPoint(x, y));
                    }
            EXPECT_EQ(missed, 0) << "view pixels changed outside the repainted region";
            for (const QRect &r : docRefreshes)
                EXPECT_TRUE(r.intersects(QRect(0, 0, 200, 150)))
                    << "a refresh beside the picture " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            // Done before the size checks are skipped, as the next step needs this picture to
            // compare with even after an unbounded one.
            before = after;
            if (!s.bounded)
                continue;
            if (!s.unmoved)
                EXPECT_GT(changed, 0);
            long area = 0;
            // The rectangles of a QRegion do not overlap, so their areas add up without counting a
            // pixel twice. At zoom 0.5 the layer has 100 * 75 = 7500 pixels, which allows less
            // than 2500 for a preview and 5625 for a release.
            for (const QRect &r : asked)
                area += long(r.width()) * r.height();
            const long layerArea = long(200 * zoom) * long(150 * zoom);
            EXPECT_LT(area, s.release ? layerArea * 3 / 4 : layerArea / 3)
                << "repainted " << area << " of a layer of " << layerArea;
        }
    }
}

// Anchors placed down a long curve: each click's draws (the hover, the
// press, the handle's drag, the release) change the canvas left by the last
// draw where the curve moved, so the rows of kept coverage they copy, and
// the canvas rows the rubber band compares with the last preview's, stay
// those of the last segments, however many anchors came before; the old
// way emptied the canvas at every draw, copied back every row of the curve
// and compared every one. What the layer shows is the preview a fresh tool
// draws.
TEST(BezierTool, AClickCopiesTheRowsOfTheLastSegmentsNotOfTheWholeCurve)
{
    BezierRig rig;
    rig.doc.newDoc(200, 420, 8, 0xff000000, 4);
    rig.view.documentChangedSlot();
    // Zigzags between x = 30 and x = 170, 20 rows further down each time. The last following
    // anchor, at(20), lies at y = 410, which is why the document is 420 high.
    auto at = [](int a) { return QPoint(a % 2 ? 170 : 30, 10 + 20 * a); };
    rig.anchor(at(0), at(0) + QPoint(20, 0), at(1));
    // A segment spans 20 rows, its handles none more: a click's draws
    // touch at most the last two segments' rows, a few times. So do the
    // rows its previews' moves are worked out on and made again from the
    // last preview's.
    const int64_t limit = 4 * 2 * (20 + 4);
    for (int a = 1; a < 20; ++a) {
        SCOPED_TRACE("anchor " + std::to_string(a));
        // The counters are running totals shared by all tools and engines, so differences around
        // one click are what can be checked.
        const int64_t before = BezierOp::keptRowsCopied(), compared = KanvoxDraw::previewRowsCompared();
        const int64_t moved = int64_t(preview_rows::rowsMoved()), joined = KanvoxDraw::previewRowsJoined();
        rig.anchor(at(a), at(a) + QPoint(a % 2 ? -20 : 20, 0), at(a + 1));
        EXPECT_LE(BezierOp::keptRowsCopied() - before, limit);
        const int64_t rows = KanvoxDraw::previewRowsCompared() - compared;
        // Guards against a counter that never runs, which would satisfy the upper limit without
        // proving anything.
        EXPECT_GT(rows, 0);
        EXPECT_LE(rows, limit);
        EXPECT_LE(int64_t(preview_rows::rowsMoved()) - moved, limit);
        EXPECT_LE(KanvoxDraw::previewRowsJoined() - joined, limit);
    }
    BezierRig fresh;
    fresh.doc.newDoc(200, 420, 8, 0xff000000, 4);
    fresh.view.documentChangedSlot();
    // Draws the finished polygon in one go. Equal pixels and canvas show that the many partial
    // updates left neither gaps nor remains.
    fresh.setCurve(rig.tool.points, 0);
    EXPECT_EQ(rig.shown(), fresh.shown());
    EXPECT_EQ(rig.canvas(), fresh.canvas());
}

// Undone back to no curve, the tool shows nothing of it: no preview on the
// layer or in its canvas and no anchor marks. Redone, the state's preview
// is what a fresh tool shows for it.
TEST(BezierTool, UndoingTheWholeCurveLeavesNothingShown)
{
    BezierRig rig;
    const PixelSet blank = rig.shown();
    rig.anchor(QPoint(30, 30), QPoint(50, 30), QPoint(90, 60));
    rig.anchor(QPoint(90, 60), QPoint(110, 60), QPoint(150, 100));
    // The tool's own slot is called, with no store attached. The bound of 20 ends the loop if
    // undoing never empties the curve, and the assertion below then reports it.
    for (int i = 0; i < 20 && !rig.tool.points.isEmpty(); ++i)
        rig.tool.slotUndo();
    ASSERT_TRUE(rig.tool.points.isEmpty());
    EXPECT_EQ(rig.shown(), blank);
    EXPECT_TRUE(rig.canvas().empty());
    EXPECT_TRUE(rig.tool.drawnPoints.isEmpty()) << "the marks drawn over the view";
    EXPECT_TRUE(rig.tool.shownMarks.empty());
    rig.tool.slotRedo();
    ASSERT_FALSE(rig.tool.points.isEmpty());
    BezierRig fresh;
    // The mode is copied along with the points, so that both tools show the redone state under the
    // same conditions.
    fresh.setCurve(rig.tool.points, rig.tool.mode);
    EXPECT_EQ(rig.shown(), fresh.shown());
    EXPECT_EQ(rig.tool.shownMarks, fresh.tool.shownMarks);
}
