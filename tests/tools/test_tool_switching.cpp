// Making tools current, ending them, one-shot tools and the tool states the
// undo store asks about.
#include "ToolsFixture.h"

#include "tools/ZoomTool.h"
#include "tools/UnRedoTool.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace toolstest;

namespace {

// Checks how ToolsCtrl passes from one tool to the next and what it reports on the way. The tool
// in use is ended before another is activated, while a one-shot tool just runs its action and
// leaves the current tool in place. The tests watch this through the rig's log, which keeps the
// tools' hooks in call order, and through signals of the controller and the tools. activeTools
// turns a spy on activeTool into a plain list, in which a null entry marks the moment without a
// tool.
std::vector<ToolBase *> activeTools(const QSignalSpy &spy)
{
    std::vector<ToolBase *> v;
    for (const QList<QVariant> &args : spy)
        v.push_back(args[0].value<ToolBase *>());
    return v;
}

} // namespace

TEST(Switching, ReselectingTheCurrentToolStartsANewActivation)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    const auto old = rig.ctrl.saveCurrentToolState();
    QSignalSpy spy(&rig.ctrl, &ToolsCtrl::activeTool);
    rig.clearLog();
    rig.ctrl.setCurrentTool(t.get(), false);
    EXPECT_EQ(t->activationCounter, old->activationCounter + 1);
    // Choosing the same tool again runs the full cycle, so listeners first hear of no tool and
    // then of the tool.
    EXPECT_EQ(activeTools(spy), (std::vector<ToolBase *>{nullptr, t.get()}));
    EXPECT_FALSE(rig.ctrl.isCurrentToolState(old));
    EXPECT_TRUE(rig.ctrl.isCurrentToolState(rig.ctrl.saveCurrentToolState()));
    // The order is mirrored: the tool's own hook runs before the common part on the way out and
    // after it on the way in.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"t:onDeactivate", "t:common(off)", "t:common(on)", "t:onActivate"}));
}

TEST(Switching, DeactivationSignalsInOrder)
{
    Rig rig;
    auto t = rig.tool(SelectionTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    // The four signals write into one list, because separate spies would give their counts but not
    // their order among each other.
    std::vector<std::string> order;
    QObject::connect(&rig.ctrl, &ToolsCtrl::unsetCur, [&] { order.push_back("unsetCur"); });
    QObject::connect(&rig.ctrl, &ToolsCtrl::clearAllGradientControlPointsSig, [&] { order.push_back("clearPoints"); });
    QObject::connect(&rig.ctrl, &ToolsCtrl::setAutoScroll, [&](bool on) { order.push_back(on ? "scroll on" : "scroll off"); });
    QObject::connect(&rig.ctrl, &ToolsCtrl::activeTool, [&](ToolBase *x) { order.push_back(x ? "tool" : "no tool"); });
    rig.ctrl.deactivateCurrentTool();
    EXPECT_EQ(order, (std::vector<std::string>{"unsetCur", "clearPoints", "scroll off", "no tool"}));
    EXPECT_EQ(rig.ctrl.currentTool(), nullptr);
    EXPECT_FALSE(rig.ctrl.active);
    EXPECT_FALSE(t->isActive());
}

TEST(Switching, OneShotToolsRunWithoutBecomingCurrent)
{
    Rig rig;
    auto brush = rig.tool(PaintingTool, "brush");
    rig.ctrl.setCurrentTool(brush.get(), false);
    const uint64_t counter = brush->activationCounter;
    // Mode 0 zooms in and mode 1 zooms out. Mode 5 is neither: it emits no signal and leaves the
    // name and the icon empty.
    ZoomTool in(&rig.win, OneShotTool, 0), out(&rig.win, OneShotTool, 1), odd(&rig.win, OneShotTool, 5);
    UnRedoTool undo(&rig.win, OneShotTool, 0), redo(&rig.win, OneShotTool, 1);
    QSignalSpy up(&in, &ZoomTool::scaleUp), down(&out, &ZoomTool::scaleDown), undos(&undo, &UnRedoTool::doUndo),
        redos(&redo, &UnRedoTool::doRedo), oddUp(&odd, &ZoomTool::scaleUp), oddDown(&odd, &ZoomTool::scaleDown);
    // The element type is spelled out because pointers to two different classes do not let the
    // compiler deduce one.
    for (ToolBase *t : std::initializer_list<ToolBase *>{&in, &out, &undo, &redo, &odd}) {
        rig.ctrl.setCurrentTool(t, false);
        rig.ctrl.setCurrentTool(t, true); // the alternative activation does nothing
    }
    ASSERT_EQ(up.count(), 1);
    EXPECT_EQ(up[0][0].toInt(), 0);
    EXPECT_EQ(up[0][1].toInt(), 0);
    EXPECT_TRUE(up[0][2].toBool());
    ASSERT_EQ(down.count(), 1);
    EXPECT_TRUE(down[0][2].toBool());
    EXPECT_EQ(undos.count(), 1);
    EXPECT_EQ(redos.count(), 1);
    EXPECT_EQ(oddUp.count() + oddDown.count(), 0);
    EXPECT_EQ(rig.ctrl.currentTool(), brush.get());
    EXPECT_TRUE(brush->isActive());
    EXPECT_EQ(brush->activationCounter, counter);
    // Still the starting value: running a one-shot tool does not count as an activation.
    EXPECT_EQ(in.activationCounter, 1u);
    EXPECT_EQ(in.name, "Zoom in");
    EXPECT_EQ(redo.name, "Redo op");
    EXPECT_FALSE(in.icon().isNull());
    EXPECT_TRUE(odd.name.isEmpty());
    EXPECT_TRUE(odd.icon().isNull());
}

TEST(Switching, NewDocumentReactivatesTheCurrentTool)
{
    Rig rig;
    // With these two connections newDoc reaches the controller through the document's own signals,
    // as no slot is called directly here.
    QObject::connect(&rig.doc, &KanvoxDoc::newDocSig, &rig.ctrl, &ToolsCtrl::newDocSlot);
    QObject::connect(&rig.doc, &KanvoxDoc::endDocSig, &rig.ctrl, &ToolsCtrl::endDocSlot);
    auto t = rig.tool(PaintingTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    const auto old = rig.ctrl.saveCurrentToolState();
    rig.doc.newDoc(30, 20, 8, 0xff000000, 2);
    EXPECT_EQ(rig.ctrl.currentTool(), t.get());
    EXPECT_TRUE(t->isActive());
    // Asks for a higher counter and not for exactly one more, so it stays open how many
    // activations a new document takes.
    EXPECT_GT(t->activationCounter, old->activationCounter);
    EXPECT_FALSE(rig.ctrl.isCurrentToolState(old));
}

TEST(Switching, StatesGoBackOnlyToTheirOwnTool)
{
    Rig rig;
    auto a = rig.tool(PaintingTool, "a"), b = rig.tool(PaintingTool, "b");
    rig.ctrl.setCurrentTool(b.get(), false);
    const auto ofB = rig.ctrl.saveCurrentToolState();
    rig.ctrl.setCurrentTool(a.get(), false);
    // The state belongs to b while a is current, so neither tool receives it. A null state is
    // passed over in the same way.
    rig.ctrl.restoreToolState(ofB);
    rig.ctrl.restoreToolState(nullptr);
    EXPECT_FALSE(a->restored);
    EXPECT_FALSE(b->restored);
    const auto ofA = rig.ctrl.saveCurrentToolState();
    rig.ctrl.restoreToolState(ofA, 1);
    EXPECT_EQ(a->restored, ofA);

    rig.ctrl.deactivateCurrentTool();
    // Without a current tool there is nothing to save, and the state of a no longer counts
    // although a has not been activated again.
    EXPECT_FALSE(rig.ctrl.saveCurrentToolState());
    EXPECT_FALSE(rig.ctrl.isCurrentToolState(ofA));
}

TEST(Switching, OnlyAToolEndingItselfIsReported)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t"), other = rig.tool(PaintingTool, "o");
    rig.ctrl.setCurrentTool(t.get(), false);
    // Three endings follow: by the controller, by a tool that is not current, and by the current
    // tool itself. Just the last one is reported.
    QSignalSpy ended(&rig.ctrl, &ToolsCtrl::toolEndedItselfSig);
    rig.ctrl.deactivateCurrentTool(); // its ended() comes while the controller deactivates
    EXPECT_EQ(ended.count(), 0);
    rig.ctrl.setCurrentTool(t.get(), false);
    other->deactivate(); // not current
    EXPECT_EQ(ended.count(), 0);
    t->deactivate();
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(ended[0][0].value<ToolBase *>(), t.get());
}

TEST(Switching, DocumentFollowsTheToolsCanvasAnswers)
{
    Rig rig;
    auto sel = rig.tool(SelectionTool, "s");
    // These answers are chosen to differ from those of the plain tool below, so each switch has to
    // change the document and the layer visibly.
    sel->supportsAA = true;
    sel->aspect = CanvasMode::Native;
    sel->oversampling = true;
    rig.win.common.antialiasChecked = true;
    rig.ctrl.setCurrentTool(sel.get(), false);
    EXPECT_TRUE(rig.doc.pixelImageInUse);
    EXPECT_FALSE(rig.doc.spansImageSetInUse);
    EXPECT_EQ(rig.layer()->canvasMode.aspectMode, CanvasMode::Native);
    EXPECT_TRUE(rig.layer()->useOversamplingForAntialiasing);

    // The antialias box is still checked, but this tool does not support it, so the document
    // returns to spans. The answers are thus read again when the tool changes.
    auto plain = rig.tool(PaintingTool, "p");
    rig.ctrl.setCurrentTool(plain.get(), false);
    EXPECT_FALSE(rig.doc.pixelImageInUse);
    EXPECT_TRUE(rig.doc.spansImageSetInUse);
    EXPECT_EQ(rig.layer()->canvasMode.aspectMode, CanvasMode::Emulated);
    EXPECT_FALSE(rig.layer()->useOversamplingForAntialiasing);
}

TEST(Switching, WithoutALayerTheActiveToolIsEndedFirst)
{
    Rig rig;
    auto a = rig.tool(PaintingTool, "a"), b = rig.tool(PaintingTool, "b");
    rig.ctrl.setCurrentTool(a.get(), false);
    // The pointer is kept so that the layer can go back into the document for the last part of the
    // test.
    Layer *saved = rig.doc.layers[0];
    rig.doc.layers[0] = nullptr;
    rig.clearLog();
    rig.ctrl.setCurrentTool(b.get(), false);
    // a was active and gets its full ending. b was not, so its own hook runs without the common
    // part.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"a:onDeactivate", "a:common(off)", "b:onDeactivate"}));
    EXPECT_FALSE(a->isActive());
    EXPECT_FALSE(rig.ctrl.active);
    EXPECT_EQ(rig.ctrl.currentTool(), a.get()) << "the controller still remembers it";
    // events are ignored now
    rig.clearLog();
    // currentTool still points to a, so it is the cleared active flag that tells that the press
    // has to be dropped.
    rig.ctrl.mousePressSlot(mouse(QEvent::MouseButtonPress, 3, 3, Qt::LeftButton));
    EXPECT_TRUE(rig.log.empty());
    // with no active tool left, a tool given now is only ended
    rig.ctrl.setCurrentTool(a.get(), false);
    // There is no common(off) this time, because that part was already done when a was ended
    // above.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"a:onDeactivate"}));
    EXPECT_FALSE(rig.ctrl.active);
    rig.doc.layers[0] = saved;
    rig.ctrl.setCurrentTool(a.get(), false);
    EXPECT_TRUE(a->isActive());
    EXPECT_TRUE(rig.ctrl.active);
}

TEST(Switching, FinalizingAndTheFinalizeableReport)
{
    Rig rig;
    // Has something pending until finalizeToUndoable clears it, so the controller's answer can be
    // seen to change from true to false.
    struct Pending : RecordingTool {
        using RecordingTool::RecordingTool;
        bool pending = true;
        int finalized = 0;
        void finalizeToUndoable() override { ++finalized, pending = false; }
        bool isFinalizeable() override { return pending; }
    } t(&rig.win, PaintingTool, nullptr, "t");
    auto other = rig.tool(PaintingTool, "o");
    EXPECT_FALSE(rig.ctrl.isCurrentToolFinalizeable());
    // There is no current tool yet, so this call has nothing to pass on and must simply return.
    rig.ctrl.finalizeCurrentTool();
    rig.ctrl.setCurrentTool(&t, false);
    EXPECT_TRUE(rig.ctrl.isCurrentToolFinalizeable());
    rig.ctrl.finalizeCurrentTool();
    EXPECT_EQ(t.finalized, 1);
    EXPECT_FALSE(rig.ctrl.isCurrentToolFinalizeable());
    QSignalSpy spy(&rig.ctrl, &ToolsCtrl::activeToolFinalizeableToSomethingUndoableSig);
    // Comes from a tool that is not current and is dropped, so the one signal counted below
    // carries t.
    rig.ctrl.notifyFinalizeable(other.get(), true);
    rig.ctrl.notifyFinalizeable(&t, true);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<ToolBase *>(), &t);
    // t is a local object declared after rig and is destroyed first, so the controller lets go of
    // it while it still exists.
    rig.ctrl.deactivateCurrentTool();
}
