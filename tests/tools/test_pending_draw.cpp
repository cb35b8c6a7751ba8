// The pending draw the line, shape, arc, curve, brush and fill tools share:
// what it announces to the controller and the painter it finishes with.
#include "ToolsFixture.h"

#include "raster/KanvoxQPainter.h"
#include "tools/PendingDraw.h"

#include <gtest/gtest.h>

using namespace toolstest;

namespace {

// What the controller tells the window, in order.
struct Announcements {
    std::vector<std::pair<ToolBase *, bool>> seen;

    explicit Announcements(ToolsCtrl &ctrl)
    {
        // The connection has no receiver object, so the lambda runs directly inside the emit and
        // seen is up to date when the call returns. It also keeps this, so the object must not be
        // moved and the controller must not emit once it is gone.
        QObject::connect(&ctrl, &ToolsCtrl::activeToolFinalizeableToSomethingUndoableSig,
                         [this](ToolBase *t, bool on) { seen.emplace_back(t, on); });
    }
    std::vector<bool> states() const
    {
        std::vector<bool> v;
        for (const auto &s : seen)
            v.push_back(s.second);
        return v;
    }
};

} // namespace

TEST(PendingDraw, AnnouncesWhatTheToolsRelyOn)
{
    // Each step and what it answers (end only; the others answer true).
    enum Step { Set, Clear, Begin, End, Forget };
    // Only End adds to answers. In the third case the first End finds nothing and answers false in
    // silence, Set announces true, the next End answers true and announces false, and the last one
    // is silent again: answers false, true, false, announced true, false.
    const struct {
        const char *what;
        std::vector<Step> steps;
        std::vector<bool> answers;
        std::vector<bool> announced;
        bool pendingAfter;
    } cases[] = {
        {"set announces even without a change", {Set, Set, Clear, Clear}, {}, {true, true, false, false}, false},
        {"begin announces only the change", {Begin, Begin}, {}, {true}, true},
        {"end finishes only what is pending", {End, Set, End, End}, {false, true, false}, {true, false}, false},
        {"forget is silent", {Begin, Forget}, {}, {true}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        auto t = rig.tool(PaintingTool, "t");
        // The tool must be current or nothing would be announced, and this comes before the
        // recorder is connected so that the change of tool cannot add an entry.
        rig.ctrl.setCurrentTool(t.get(), false);
        PendingDraw pending(t.get());
        Announcements told(rig.ctrl);
        std::vector<bool> answers;
        for (Step s : c.steps) {
            switch (s) {
            case Set: pending.set(true); break;
            case Clear: pending.set(false); break;
            case Begin: pending.begin(); break;
            case End: answers.push_back(pending.end()); break;
            case Forget: pending.forget(); break;
            }
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(told.states(), c.announced);
        // The state is checked apart from the announcements, because forget() drops it without
        // telling anyone.
        EXPECT_EQ(bool(pending), c.pendingAfter);
        for (const auto &s : told.seen)
            EXPECT_EQ(s.first, t.get());
    }
}

TEST(PendingDraw, CtrlDecidesAndOnlyTheCurrentToolIsAnnounced)
{
    Rig rig;
    auto current = rig.tool(PaintingTool, "current");
    auto other = rig.tool(PaintingTool, "other");
    rig.ctrl.setCurrentTool(current.get(), false);
    Announcements told(rig.ctrl);

    PendingDraw pending(current.get());
    // Without Ctrl this is not the same as set(false), which announces even when nothing changes:
    // the list is still empty below.
    pending.setIfCtrl(*mouse(QEvent::MouseButtonPress, 5, 5, Qt::LeftButton));
    EXPECT_FALSE(pending) << "no Ctrl, nothing pending";
    pending.beginIfCtrl(*mouse(QEvent::MouseMove, 5, 5, Qt::NoButton, Qt::ShiftModifier));
    EXPECT_FALSE(pending);
    EXPECT_TRUE(told.seen.empty());
    pending.beginIfCtrl(*mouse(QEvent::MouseMove, 6, 5, Qt::NoButton, Qt::ControlModifier));
    // The second move with Ctrl held adds no announcement, so a drag does not repeat itself at
    // every move.
    pending.beginIfCtrl(*mouse(QEvent::MouseMove, 7, 5, Qt::NoButton, Qt::ControlModifier));
    EXPECT_TRUE(pending);
    EXPECT_EQ(told.states(), std::vector<bool>{true});
    // Unlike beginIfCtrl(), this announces again although the draw is already pending, hence the
    // second true.
    pending.setIfCtrl(*mouse(QEvent::MouseButtonRelease, 7, 5, Qt::LeftButton, Qt::ControlModifier));
    EXPECT_EQ(told.states(), (std::vector<bool>{true, true}));
    // A wrapper around no event at all counts as Ctrl not held.
    KanvoxMouseEventWrapper noEvent(nullptr, false, 1, 1);
    EXPECT_FALSE(PendingDraw::ctrlHeld(noEvent));

    // a tool that is not current keeps its state but tells the window nothing
    PendingDraw elsewhere(other.get());
    elsewhere.set(true);
    EXPECT_TRUE(elsewhere);
    // Still the two entries from the current tool.
    EXPECT_EQ(told.seen.size(), 2u);
}

TEST(PendingDraw, FinishesWithTheGivenPainterOrTheLayers)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    PendingDraw pending(t.get());
    std::shared_ptr<KanvoxQPainter> given = rig.ctrl.layerPainter();
    ASSERT_NE(given, nullptr);
    std::shared_ptr<KanvoxQPainter> own;
    // A given painter is passed straight through and own is left untouched.
    EXPECT_EQ(pending.painter(given.get(), own), given.get());
    EXPECT_EQ(own, nullptr) << "no layer painter made when one is given";
    given.reset(); // one painter on the canvas at a time
    // With none given, the layer's painter is put into own and returned as a raw pointer, which is
    // good only as long as something holds the shared one.
    KanvoxQPainter *made = pending.painter(nullptr, own);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, own.get()) << "the caller keeps the layer painter alive";

    // a tool whose window has no controller yet: nothing to announce to or paint with
    FakeWindow lone;
    RecordingTool alone(&lone, PaintingTool, nullptr, "alone");
    PendingDraw early(&alone);
    // The state works without a controller: set() and end() answer as usual, only the announcement
    // is dropped.
    early.set(true);
    EXPECT_TRUE(early);
    EXPECT_TRUE(early.end());
    std::shared_ptr<KanvoxQPainter> none;
    // Callers must be ready for null here, as there is no layer painter to fall back on.
    EXPECT_EQ(early.painter(nullptr, none), nullptr);
}
