// The tool bar driven by clicks, right clicks and double clicks.
#include "ToolsFixture.h"

#include "tools/DrawToolBar.h"
#include "tools/ZoomTool.h"

#include <QGridLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace toolstest;

namespace {

// Drives a real DrawToolBar with simulated mouse events and compares the controller's current
// tool, the bar's checkedIndex and the check marks of the buttons. BarRig fills the bar with
// recording tools, lays out and enables the buttons, selects tool 0 and then empties the log, so
// that a test sees just the calls it causes itself. The tests click a button or call the bar's
// slots, then read the outcome through the rig. swatch and iconColour are a pair for icon checks:
// one makes a pixmap of a single colour, the other reads a pixel of it back from a button.
QPixmap swatch(QColor c)
{
    QPixmap p(22, 22);
    p.fill(c);
    return p;
}

// One pixel near the middle is enough because swatch fills its pixmap evenly. The pixmap is taken
// in QIcon's default normal, off state, so a disabled or checked button gives the same reading.
QRgb iconColour(const QAbstractButton *b)
{
    return b->icon().pixmap(22, 22).toImage().pixel(10, 10);
}

struct BarRig : Rig {
    // Declared before bar and therefore destroyed after it, which keeps the raw pointers given to
    // addTool valid until the bar is gone.
    std::vector<std::unique_ptr<RecordingTool>> owned;
    DrawToolBar bar{&win, nullptr, "draw operations", &ctrl};

    // brush (painting), select (selection), one (one-shot), then painting tools
    explicit BarRig(int n = 11)
    {
        for (int i = 0; i < n; ++i) {
            // Index 1 is the selection tool and index 2 the one-shot tool. A rig of 3 thus has one
            // of each kind, a rig of 1 just a painting tool.
            const int kind = i == 1 ? SelectionTool : i == 2 ? OneShotTool : PaintingTool;
            owned.push_back(tool(kind, "t" + std::to_string(i)));
            bar.addTool(owned.back().get(), "tip " + QString::number(i), false);
        }
        // The tool that becomes current again when another tool ends itself.
        win.brush = owned[0].get();
        bar.layoutButtons();
        // layoutButtons leaves the buttons disabled, and a disabled button ignores clicks.
        for (ToolPushButton *b : bar.buttons)
            b->setEnabled(true);
        // Five columns and three rows of 40 pixels, 200 by 120, hold the default eleven buttons.
        bar.resize(5 * 40, 3 * 40);
        bar.show();
        bar.selectTool(owned[0].get(), true);
        clearLog();
    }
    RecordingTool *t(int i) { return owned[size_t(i)].get(); }
    ToolPushButton *b(int i) { return bar.buttons[i]; }
    // Returns the checks in button order, so one comparison notices a second checked button as
    // well as a missing one.
    std::vector<bool> checks()
    {
        std::vector<bool> v;
        for (ToolPushButton *b : bar.buttons)
            v.push_back(b->isChecked());
        return v;
    }
};

} // namespace

TEST(ToolBar, ElevenToolsInRowsOfFive)
{
    BarRig rig;
    ASSERT_TRUE(rig.bar.gridLayout);
    EXPECT_EQ(rig.bar.gridLayout->rowCount(), 3);
    std::vector<int> perRow(3, 0);
    for (int i = 0; i < 11; ++i) {
        int row = -1, col = -1, rs = 0, cs = 0;
        rig.bar.gridLayout->getItemPosition(rig.bar.gridLayout->indexOf(rig.b(i)), &row, &col, &rs, &cs);
        // The column is the index modulo 5: button 7 belongs in column 2 of the second row.
        EXPECT_EQ(col, i % 5);
        ++perRow[size_t(row)];
    }
    EXPECT_EQ(perRow, (std::vector<int>{5, 5, 1}));
    EXPECT_EQ(rig.b(3)->toolTip(), "tip 3");
    // Button 2 belongs to the one-shot tool, which does not stay selected and so has no checked
    // state to show.
    EXPECT_FALSE(rig.b(2)->isCheckable());
    EXPECT_EQ(rig.b(0)->focusPolicy(), Qt::NoFocus);

    // This bar skips the rig's enabling loop and shows what layoutButtons leaves by itself: a
    // disabled button, with no tip when a null string was given.
    DrawToolBar fresh(&rig.win, nullptr, "x", &rig.ctrl);
    fresh.addTool(rig.t(4), QString(), false);
    fresh.layoutButtons();
    EXPECT_FALSE(fresh.buttons[0]->isEnabled());
    EXPECT_TRUE(fresh.buttons[0]->toolTip().isEmpty());
}

TEST(ToolBar, ClickMakesTheToolCurrentAndMovesTheCheck)
{
    BarRig rig;
    EXPECT_EQ(rig.ctrl.currentTool(), rig.t(0));
    EXPECT_EQ(rig.bar.checkedIndex, 0);
    QTest::mouseClick(rig.b(3), Qt::LeftButton);
    EXPECT_EQ(rig.ctrl.currentTool(), rig.t(3));
    EXPECT_EQ(rig.bar.checkedIndex, 3);
    // The whole row is compared, so the test also fails if button 0 keeps its check after button 3
    // has gained one.
    std::vector<bool> want(11, false);
    want[3] = true;
    EXPECT_EQ(rig.checks(), want);
    EXPECT_EQ(rig.b(3)->palette().color(rig.b(3)->backgroundRole()), QColor(210, 200, 10));
    EXPECT_NE(rig.b(0)->palette().color(rig.b(0)->backgroundRole()), QColor(210, 200, 10));

    // the current tool's button stays checked and the tool is not re-activated
    const uint64_t counter = rig.t(3)->activationCounter;
    // By default Qt unchecks a checkable button on a second click. The check has to survive that,
    // and the equal counter shows that no new activation took place.
    QTest::mouseClick(rig.b(3), Qt::LeftButton);
    EXPECT_TRUE(rig.b(3)->isChecked());
    EXPECT_EQ(rig.t(3)->activationCounter, counter);
    EXPECT_EQ(rig.bar.checkedIndex, 3);
}

TEST(ToolBar, LockedBarChangesNothing)
{
    BarRig rig;
    rig.bar.enableToolChange(false);
    const std::vector<bool> before = rig.checks();
    QTest::mouseClick(rig.b(4), Qt::LeftButton);
    // Running a one-shot tool would leave the current tool alone, so for this click the empty log
    // at the end is the telling check.
    QTest::mouseClick(rig.b(2), Qt::LeftButton);
    EXPECT_EQ(rig.checks(), before);
    EXPECT_EQ(rig.ctrl.currentTool(), rig.t(0));
    // The four methods get four different tools, 5 to 8, so a method that ignored the lock would
    // give itself away by the tool it made current.
    rig.bar.selectTool(rig.t(5), true);
    rig.bar.activateTool(rig.t(6));
    rig.bar.activateToolAlternative(rig.t(7));
    rig.bar.changeTool(rig.t(8));
    EXPECT_EQ(rig.ctrl.currentTool(), rig.t(0));
    EXPECT_EQ(rig.checks(), before);
    EXPECT_TRUE(rig.log.empty());
}

TEST(ToolBar, OneShotButtonRunsOnceAndLeavesTheCurrentTool)
{
    BarRig rig;
    QTest::mouseClick(rig.b(2), Qt::LeftButton);
    // doAction is the sole entry, so tool 0 was neither deactivated nor activated again around the
    // one-shot run.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"t2:doAction"}));
    EXPECT_EQ(rig.ctrl.currentTool(), rig.t(0));
    EXPECT_TRUE(rig.t(0)->isActive());
    EXPECT_EQ(rig.bar.checkedIndex, 0);
    EXPECT_TRUE(rig.b(0)->isChecked());
    EXPECT_FALSE(rig.b(2)->isChecked());
}

TEST(ToolBar, RightClickActivatesWithoutMovingTheCheck)
{
    BarRig rig;
    QSignalSpy clicked(rig.b(1), &QAbstractButton::clicked);
    QTest::mouseClick(rig.b(1), Qt::RightButton);
    // QAbstractButton emits clicked for the left button, so the change of tool has to come by a
    // separate right-click route.
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(rig.ctrl.currentTool(), rig.t(1));
    // Here the check and the current tool part ways: tool 1 is current while checkedIndex remains
    // 0.
    EXPECT_EQ(rig.bar.checkedIndex, 0);
    EXPECT_TRUE(rig.b(0)->isChecked());
    EXPECT_FALSE(rig.b(1)->isChecked());
    // a right click on a one-shot tool runs its alternative action
    QTest::mouseClick(rig.b(2), Qt::RightButton);
    // Just the last entry is compared, since the first right click has already logged the switch
    // to tool 1.
    EXPECT_EQ(rig.log.back(), "t2:doAction(alt)");
}

TEST(ToolBar, DoubleClickSwitchesTheGroupAndItsIcons)
{
    BarRig rig;
    for (int i : {4, 6, 7}) {
        rig.t(i)->setIcons(swatch(Qt::red), swatch(Qt::blue));
        // Tools 4 and 6 share group 1. Tool 7 is alone in group 2 and shows whether a switch
        // spills over.
        rig.t(i)->modeGroup = i == 7 ? 2 : 1;
        rig.t(i)->group = rig.t(i)->modeGroup;
        // The buttons were made before these icons were set, so the bar is told of the change.
        rig.bar.toolChangedItselfSlot(rig.t(i));
    }
    QTest::mouseDClick(rig.b(4), Qt::LeftButton);
    EXPECT_EQ(rig.ctrl.currentTool(), rig.t(4));
    EXPECT_EQ(iconColour(rig.b(4)), QColor(Qt::blue).rgb());
    EXPECT_EQ(iconColour(rig.b(6)), QColor(Qt::blue).rgb());
    EXPECT_EQ(iconColour(rig.b(7)), QColor(Qt::red).rgb()) << "another group";
    // the controller's change request goes the same way
    emit rig.ctrl.changeToolSig(rig.t(6));
    // A second switch of group 1 brings back red, so the two icons alternate instead of staying at
    // the blue one.
    EXPECT_EQ(iconColour(rig.b(4)), QColor(Qt::red).rgb());
    EXPECT_EQ(rig.ctrl.currentTool(), rig.t(6));
}

TEST(ToolBar, ToolEndingItselfFallsBackToTheBrushTool)
{
    BarRig rig;
    QTest::mouseClick(rig.b(5), Qt::LeftButton);
    ASSERT_EQ(rig.ctrl.currentTool(), rig.t(5));
    // Called on the tool and not through the controller, which is what makes it a tool ending
    // itself. The selection then goes to win.brush, tool 0 here.
    rig.t(5)->deactivate();
    EXPECT_EQ(rig.ctrl.currentTool(), rig.t(0));
    EXPECT_TRUE(rig.t(0)->isActive());
    EXPECT_TRUE(rig.b(0)->isChecked());
    EXPECT_FALSE(rig.b(5)->isChecked());
    EXPECT_EQ(rig.bar.checkedIndex, 0);

    const uint64_t counter = rig.t(0)->activationCounter;
    // The brush tool is itself the one to fall back to. It stays current and checked, and the
    // equal counter shows that it is not started again.
    rig.t(0)->deactivate();
    EXPECT_EQ(rig.ctrl.currentTool(), rig.t(0));
    EXPECT_EQ(rig.t(0)->activationCounter, counter);
    EXPECT_TRUE(rig.b(0)->isChecked());
}

TEST(ToolBar, ChangedToolGetsItsNewIconAndToolTip)
{
    BarRig rig;
    struct Tipped : RecordingTool {
        using RecordingTool::RecordingTool;
        QString tip;
        QString toolTip() override { return tip; }
    } tipped(&rig.win, PaintingTool, nullptr, "x");
    rig.bar.addTool(&tipped, "first", false);
    tipped.setIconAndName(swatch(Qt::green), "x");
    rig.ctrl.announceToolChanged(&tipped);
    EXPECT_EQ(iconColour(rig.bar.buttons.back()), QColor(Qt::green).rgb());
    // The tool's own tip is still empty at this point, so the text given to addTool stays. Once
    // the tool answers "second", that text replaces it.
    EXPECT_EQ(rig.bar.buttons.back()->toolTip(), "first");
    tipped.tip = "second";
    rig.ctrl.announceToolChanged(&tipped);
    EXPECT_EQ(rig.bar.buttons.back()->toolTip(), "second");
}

TEST(ToolBar, EnablingATwiceAddedToolTouchesItsFirstButton)
{
    BarRig rig(3);
    // Tool 1 now has two buttons, index 1 from the rig and index 3 from here. setToolEnabled stops
    // at the first match, so 3 stays enabled. The last argument sets its marked flag.
    rig.bar.addTool(rig.t(1), QString(), true);
    ASSERT_EQ(rig.bar.buttons.size(), 4);
    rig.bar.setToolEnabled(rig.t(1), false);
    EXPECT_FALSE(rig.b(1)->isEnabled());
    EXPECT_TRUE(rig.b(3)->isEnabled());
    EXPECT_TRUE(rig.b(3)->marked);
    RecordingTool stranger(&rig.win, PaintingTool, nullptr, "s");
    // A tool without a button must change nothing. Button 1 is left out of the loop because it was
    // disabled above.
    rig.bar.setToolEnabled(&stranger, false);
    for (int i : {0, 2, 3})
        EXPECT_TRUE(rig.b(i)->isEnabled());
}

TEST(ToolBar, ZoomButtonZoomsWhileTheBrushToolStays)
{
    BarRig rig(1);
    ZoomTool zoomIn(&rig.win, OneShotTool, 0);
    rig.bar.addTool(&zoomIn, QString(), false);
    QSignalSpy up(&zoomIn, &ZoomTool::scaleUp);
    // Read after the rig has activated the brush tool, so a restart caused by the zoom click would
    // show as a higher number.
    const uint64_t counter = rig.t(0)->activationCounter;
    QTest::mouseClick(rig.bar.buttons.back(), Qt::LeftButton);
    ASSERT_EQ(up.count(), 1);
    EXPECT_EQ(up[0][0].toInt(), 0);
    EXPECT_EQ(up[0][1].toInt(), 0);
    EXPECT_TRUE(up[0][2].toBool());
    EXPECT_EQ(rig.ctrl.currentTool(), rig.t(0));
    EXPECT_TRUE(rig.t(0)->isActive());
    EXPECT_EQ(rig.t(0)->activationCounter, counter);
}
