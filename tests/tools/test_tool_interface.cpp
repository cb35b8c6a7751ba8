// The tool record, its defaults as the controller drives them, the option
// panel holder and the shape-rectangle functions.
#include "ToolsFixture.h"

#include <QGroupBox>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace toolstest;

// Checks what a tool does when it is activated, ended, shown or sent events, and then the
// functions that compute shape rectangles. The tool tests set public fields of a tool by hand,
// call it directly or through the controller, and read the shared log or a signal spy. A saved
// state carries its owner and the activation counter at the time of saving, and it counts as
// current while both still match. The shape tests need no rig and compare plain rectangles.
TEST(ToolInterface, ActivationCounterTiesAStateToOneActivation)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    EXPECT_EQ(t->activationCounter, 1u);
    rig.ctrl.setCurrentTool(t.get(), false);
    EXPECT_EQ(t->activationCounter, 2u);
    EXPECT_TRUE(t->isActive());
    std::shared_ptr<UnredoToolState> s = rig.ctrl.saveCurrentToolState();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->owner, t.get());
    EXPECT_EQ(s->activationCounter, 2u);
    EXPECT_TRUE(rig.ctrl.isCurrentToolState(s));

    rig.ctrl.deactivateCurrentTool();
    // The owner is the same but the activation is new: the state holds 2 while the counter is now
    // 3, so the state is refused.
    rig.ctrl.setCurrentTool(t.get(), false);
    EXPECT_EQ(t->activationCounter, 3u);
    EXPECT_FALSE(rig.ctrl.isCurrentToolState(s));
    EXPECT_FALSE(rig.ctrl.isCurrentToolState(nullptr));
}

TEST(ToolInterface, ActivateAndDeactivateRunTheToolsOwnHooksInOrder)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    // Set by hand so that activation has something to clear.
    t->outlineShown = true;
    QSignalSpy ended(t.get(), &ToolBase::ended);
    // Called without the controller, so the log holds just the tool's two hooks and none of the
    // common(on) and common(off) entries seen when the controller switches tools.
    t->activate();
    EXPECT_FALSE(t->outlineShown);
    // a tool that is not current still says it ended
    t->deactivate();
    EXPECT_FALSE(t->isActive());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"t:onActivate", "t:onDeactivate"}));
}

TEST(ToolInterface, PropertiesShownOnlyWithAWidget)
{
    // Counts the calls that reach it. Its widget() answers null and it is still shown and hidden,
    // so what matters is that the PropObject has a panel object.
    struct Panel : AbstractPropWidget {
        int shows = 0, hides = 0;
        QWidget *widget() override { return nullptr; }
        void showWidget() override { ++shows; }
        void hideWidget() override { ++hides; }
    } panel;
    PropObject empty(nullptr);
    PropObject full(&panel);
    QSignalSpy emptyShown(&empty, &PropObject::shown), emptyHidden(&empty, &PropObject::hidden);
    QSignalSpy fullShown(&full, &PropObject::shown), fullHidden(&full, &PropObject::hidden);
    // Covers three cases: a property object without a panel, one with a panel, and no property
    // object at all.
    ToolBase a(nullptr, SelectionTool, &empty), b(nullptr, SelectionTool, &full), c(nullptr, SelectionTool, nullptr);
    for (ToolBase *t : {&a, &b, &c}) {
        t->showProperties(true);
        t->showProperties(false);
    }
    EXPECT_EQ(emptyShown.count() + emptyHidden.count(), 0);
    EXPECT_EQ(fullShown.count(), 1);
    EXPECT_EQ(fullHidden.count(), 1);
    EXPECT_EQ(panel.shows, 1);
    EXPECT_EQ(panel.hides, 1);
}

TEST(ToolInterface, CanvasKindFollowsTheAntialiasBoxForToolsThatSupportIt)
{
    Rig rig;
    struct Case {
        bool supports, checked, spans, pixel;
    };
    // The pixel image needs both a tool that supports antialiasing and a checked box. A checked
    // box alone leaves the tool on spans.
    for (const Case &c : {Case{false, false, true, false}, Case{false, true, true, false},
                          Case{true, false, true, false}, Case{true, true, false, true}}) {
        auto t = rig.tool(PaintingTool, "t");
        t->supportsAA = c.supports;
        rig.win.common.antialiasChecked = c.checked;
        EXPECT_EQ(t->usesSpansImageSet(), c.spans) << c.supports << c.checked;
        EXPECT_EQ(t->usesPixelImage(), c.pixel) << c.supports << c.checked;
        if (c.supports) {
            EXPECT_NE(t->usesSpansImageSet(), t->usesPixelImage());
        }
    }
}

TEST(ToolInterface, DrawEditStateSignalsOncePerChange)
{
    auto t = std::make_unique<RecordingTool>(nullptr, PaintingTool, nullptr, "t");
    QSignalSpy begin(t.get(), &ToolBase::beginDrawEditSig), end(t.get(), &ToolBase::endDrawEditSig);
    // The edit mode is still off, so there is no change to report.
    t->updateDrawEditState();
    EXPECT_EQ(begin.count() + end.count(), 0);
    t->editMode = true;
    t->updateDrawEditState();
    // Repeats the call with the edit mode unchanged. The signal belongs to the change and not to
    // the call, so the count stays at 1.
    t->updateDrawEditState();
    EXPECT_EQ(begin.count(), 1);
    t->editMode = false;
    t->updateDrawEditState();
    t->updateDrawEditState();
    EXPECT_EQ(end.count(), 1);
    EXPECT_EQ(begin.count(), 1);
}

TEST(ToolInterface, PressOutsideTheLayerReachesOnlyASelectionTool)
{
    Rig rig(40, 30);
    for (int kind : {PaintingTool, SelectionTool}) {
        auto t = rig.tool(kind, "t");
        rig.ctrl.setCurrentTool(t.get(), false);
        rig.clearLog();
        // The rig's layer is 40 by 30, so the point 100, 100 lies outside it.
        rig.ctrl.mousePressSlot(mouse(QEvent::MouseButtonPress, 100, 100, Qt::LeftButton));
        const bool reached = std::find(rig.log.begin(), rig.log.end(), "t:pressedL") != rig.log.end();
        EXPECT_EQ(reached, kind == SelectionTool) << kind;
        rig.ctrl.deactivateCurrentTool();
    }
}

TEST(ToolInterface, LeavingTheViewHidesTheOutline)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    rig.ctrl.enterEventSlot(nullptr);
    EXPECT_TRUE(t->mouseInView);
    // Set after the mouse has entered, so it is the leave event that has to clear it.
    t->outlineShown = true;
    rig.ctrl.leaveEventSlot(nullptr);
    EXPECT_FALSE(t->mouseInView);
    EXPECT_FALSE(t->outlineShown);
}

TEST(PropWidgetWrapper, PanelAnswersItselfAndShowsAndHides)
{
    QWidget holder; // outlives the panel it holds
    PropWidgetWrapper<QGroupBox> box;
    PropWidgetWrapper<QWidget> plain;
    // Uses the abstract interface, the type through which a PropObject is given its panel. The
    // answer must be the wrapper itself, seen as a QWidget.
    AbstractPropWidget *a = &box, *b = &plain;
    EXPECT_EQ(a->widget(), static_cast<QWidget *>(&box));
    EXPECT_EQ(b->widget(), static_cast<QWidget *>(&plain));
    auto *layout = new QVBoxLayout(&holder);
    // Makes holder the parent of box, and a QWidget deletes its children. box is a local variable
    // declared later, so it is destroyed first and leaves its parent in time.
    layout->addWidget(a->widget());
    EXPECT_EQ(box.parentWidget(), &holder);
    holder.show();
    a->hideWidget();
    EXPECT_FALSE(box.isVisible());
    a->showWidget();
    EXPECT_TRUE(box.isVisible());
}

// The rectangles around a centre depend on the side the point lies on. From centre 10 to 13 the
// half width is 3 and x runs from 7 to 12. From 10 to 7 the point's own pixel is included, the
// half width is 4 and x runs from 6 to 13.
TEST(ShapeRectangles, CornerAndCentreFormulas)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *what;
        // Both bounds belong to the rectangle. fromCorners puts the corners in order and leaves
        // out the larger coordinate, so 20 and 10 become 10 to 19.
        AxisParallelRect got, want;
    };
    // The square takes the larger of the two distances times their factors, then divides by each
    // factor. For 10 by 4 with factors 1 and 2 that is max(10, 8) = 10, so 10 wide and 5 high. The
    // circle does the same with the distance to the point: 3 and 4 give radius 5 and x from 45 to
    // 54. With factors 2 and 1 it is the root of 36 + 16, about 7.2, which gives radii of 4 and 7
    // after rounding.
    const Case cases[] = {
        {"fromCorners", AxisParallelRect::fromCorners(20, 14, 10, 10), {10, 10, 19, 13}},
        {"square 1:1", squareFromCorners(10, 10, 20, 14, 1, 1), {10, 10, 19, 19}},
        {"square 1:2", squareFromCorners(10, 10, 20, 14, 1, 2), {10, 10, 19, 14}},
        {"square dragged up-left", squareFromCorners(20, 14, 10, 10, 1, 1), {10, 10, 19, 19}},
        {"square tall", squareFromCorners(10, 10, 12, 20, 1, 1), {10, 10, 19, 19}},
        {"circle", circleAroundCentre(50, 50, 53, 54, 1, 1), {45, 45, 54, 54}},
        {"circle 2:1", circleAroundCentre(50, 50, 53, 54, 2, 1), {46, 43, 53, 56}},
        {"rect around centre", rectAroundCentre(10, 10, 13, 12), {7, 8, 12, 11}},
        {"rect around centre, point above-left", rectAroundCentre(10, 10, 7, 8), {6, 7, 13, 12}},
        {"square around centre", squareAroundCentre(50, 50, 53, 54, 1, 1), {46, 46, 53, 53}},
        // factors that are not positive finite numbers act as 1
        {"square f 0", squareFromCorners(10, 10, 20, 14, 0, 0), {10, 10, 19, 19}},
        {"square f -1", squareFromCorners(10, 10, 20, 14, -1, 1), {10, 10, 19, 19}},
        {"square f NaN", squareFromCorners(10, 10, 20, 14, nan, nan), {10, 10, 19, 19}},
        {"circle f 0", circleAroundCentre(50, 50, 53, 54, 0, 1), {45, 45, 54, 54}},
        {"circle f -1", circleAroundCentre(50, 50, 53, 54, -1, -1), {45, 45, 54, 54}},
        {"circle f NaN", circleAroundCentre(50, 50, 53, 54, 1, nan), {45, 45, 54, 54}},
        {"square around f inf", squareAroundCentre(50, 50, 53, 54, inf, 1), {46, 46, 53, 53}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what << ": " << c.got.xmin << "," << c.got.ymin << "," << c.got.xmax << ","
                                 << c.got.ymax;
}

TEST(ShapeRectangles, ExtremeCornersStayInsideTheIntRange)
{
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    // The distance between these corners does not fit in an int, and 1e-300 is positive and
    // finite, so it is not replaced by 1. Just the order of the bounds is checked.
    const AxisParallelRect s = squareFromCorners(small, small, big, 0, 1, 1e-300);
    EXPECT_LE(s.xmin, s.xmax);
    // The true radius would be about 1.41 times big. The expected bounds are those of a radius
    // held at big: 0 - big and 0 + big - 1.
    const AxisParallelRect c = circleAroundCentre(0, 0, big, big, 1, 1);
    EXPECT_EQ(c.xmax, big - 1);
    EXPECT_EQ(c.xmin, -big);
    // The centre sits at the top of the range, so the bounds have to stop at the int limits
    // instead of wrapping round.
    const AxisParallelRect r = rectAroundCentre(big, big, small, small);
    EXPECT_EQ(r.xmax, big);
    EXPECT_EQ(r.xmin, small);
}
