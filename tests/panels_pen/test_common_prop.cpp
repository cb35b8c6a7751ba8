// The common option row: when antialiasing is offered and enabled, and the
// thick-lines and aspect boxes.
#include "panels/CommonProp.h"

#include "PenFixture.h"

#include <QCheckBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pentest;

namespace {

// Checks when the common option row offers antialiasing and what it announces, and how the
// thick-lines and aspect boxes behave when hidden or disabled. CommonRig puts a document, a
// switchable tool and the panel behind a window double. A test sets the tool, box or brush values,
// calls one of the panel's slots, and then reads the box and the signal log. The depth picks the
// kind of document: 8 is indexed, 24 and 32 are true colour.
struct CommonRig {
    FakeWindow win;
    KanvoxDoc doc{&win};
    TestTool tool;
    CommonProp prop{&win, nullptr, "commonProp"};
    SignalLog log;

    explicit CommonRig(int depth)
    {
        // The panel finds its document and tool through the window, so these pointers are set
        // before newDoc. Tests later change or clear them to alter what the panel sees.
        win.doc = &doc;
        win.commonPanel = &prop;
        win.current = &tool;
        doc.newDoc(20, 10, depth, 0xff000000, 4);
        prop.show();
        // The log is attached last, so signals sent during setup are not in it.
        log.watch(&prop, &CommonProp::setAntialiasSig, "aa");
    }
    QCheckBox *aa() { return prop.antialiasBox(); }
};

} // namespace

TEST(CommonProp, IndexedFreehandShowsTheBoxDisabledAndEndsWithOff)
{
    CommonRig rig(8);
    // The box is ticked first so that ending with off is a real change and not just the initial
    // state.
    rig.aa()->setChecked(true);
    rig.log.clear();
    rig.prop.activeToolSlot(&rig.tool);
    EXPECT_TRUE(rig.aa()->isVisible());
    EXPECT_FALSE(rig.aa()->isEnabled());
    // Calling last() on an empty list is invalid, so the test has to stop here if nothing was
    // announced.
    ASSERT_FALSE(rig.log.entries.isEmpty());
    EXPECT_EQ(rig.log.entries.last(), "aa:false");
    EXPECT_FALSE(rig.prop.isAntialiasActive());
    EXPECT_FALSE(rig.prop.isAntialiasChecked());
}

TEST(CommonProp, BrushSettingsOnTrueColourDecideWhetherTheBoxIsEnabled)
{
    struct Case {
        int style, type, pattern;
        bool enabled;
    } cases[] = {
        {0, 3, 0, true},   // freehand
        {2, 11, 0, false}, // contour
        {2, 1, 9, true},   {2, 1, 8, false}, {2, 1, 5, false}, {2, 1, 4, true},
        {1, 3, 0, false},  // clone without a transformed brush
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.style << " " << c.type << " " << c.pattern);
        // Each case gets its own rig, so no brush setting carries over from the one before.
        CommonRig rig(24);
        rig.aa()->setChecked(true);
        // Type and pattern go in before the log is cleared, so the entries checked below come from
        // the style change, which has to take both into account.
        rig.prop.gradientTypeChangedSlot(GradientType(c.type));
        rig.prop.gradientPatternChangedSlot(GradientPattern(c.pattern));
        rig.log.clear();
        rig.prop.brushStyleChangedSlot(BrushStyle(c.style));
        EXPECT_TRUE(rig.aa()->isVisible());
        EXPECT_EQ(rig.aa()->isEnabled(), c.enabled);
        EXPECT_EQ(rig.log.entries.last(), c.enabled ? "aa:true" : "aa:false");
        EXPECT_EQ(rig.prop.isAntialiasActive(), c.enabled);
    }
}

TEST(CommonProp, TransformedBrushOffersAntialiasingEvenIndexedAndCloned)
{
    CommonRig rig(8);
    rig.tool.aa = false; // not even the tool's support matters
    rig.aa()->setChecked(true);
    rig.prop.brushStyleChangedSlot(CloneBrush);
    EXPECT_FALSE(rig.aa()->isVisible());
    rig.prop.transformedBrushSelectedChangedSlot(true);
    EXPECT_TRUE(rig.aa()->isVisible());
    EXPECT_TRUE(rig.aa()->isEnabled());
    // The box was ticked before it was hidden and is not ticked again, so announcing true shows
    // that the tick survived.
    EXPECT_EQ(rig.log.entries.last(), "aa:true");
    rig.prop.transformedBrushSelectedChangedSlot(false);
    EXPECT_FALSE(rig.aa()->isVisible());
    EXPECT_EQ(rig.log.entries.last(), "aa:false");
}

TEST(CommonProp, ToolThatAntialiasesItselfHidesTheBoxWithoutAnnouncing)
{
    for (int depth : {8, 24}) {
        CommonRig rig(depth);
        // Other hidden cases announce false. Here the tool does the work itself, so nothing may be
        // sent, whatever the depth.
        rig.tool.itself = true;
        rig.aa()->setChecked(true);
        rig.log.clear();
        rig.prop.activeToolSlot(&rig.tool);
        EXPECT_FALSE(rig.aa()->isVisible()) << depth;
        EXPECT_TRUE(rig.log.entries.isEmpty()) << depth << " " << rig.log.entries.join(' ').toStdString();
    }
}

TEST(CommonProp, NoToolOrNoDocument)
{
    CommonRig rig(24);
    rig.win.current = nullptr;
    rig.aa()->setChecked(true);
    rig.log.clear();
    rig.prop.updateAntialiasOption();
    EXPECT_FALSE(rig.aa()->isVisible());
    EXPECT_EQ(rig.log.entries.last(), "aa:false");

    // Without a document both calls have to return without announcing anything, unlike the missing
    // tool above, which sends false.
    rig.win.doc = nullptr;
    rig.log.clear();
    rig.prop.updateAntialiasOption();
    rig.prop.newDocSlot();
    EXPECT_TRUE(rig.log.entries.isEmpty());
}

TEST(CommonProp, NewDocumentChecksTheBoxOnTrueColourOnly)
{
    CommonRig rgba(32);
    ASSERT_EQ(rgba.doc.mainLayer->imageBuf.type(), RGBA);
    rgba.prop.newDocSlot();
    EXPECT_TRUE(rgba.aa()->isChecked());
    EXPECT_TRUE(rgba.doc.antialiasDraw);
    EXPECT_EQ(rgba.log.entries.last(), "aa:true");

    CommonRig indexed(8);
    // The box and the document's flag are both switched on first, so that the test can see
    // newDocSlot clear the two together.
    indexed.aa()->setChecked(true);
    indexed.doc.setAntialiasDraw(true);
    indexed.prop.newDocSlot();
    EXPECT_FALSE(indexed.aa()->isChecked());
    EXPECT_FALSE(indexed.doc.antialiasDraw);
}

TEST(CommonProp, HidingThickLinesClearsAndShowingRestores)
{
    CommonRig rig(8);
    QSignalSpy spy(&rig.prop, &CommonProp::setThickLinesSig);
    rig.prop.showThickLinesOption(true);
    rig.prop.thickLinesBox()->setChecked(true);
    spy.clear();
    rig.prop.showThickLinesOption(false);
    EXPECT_TRUE(rig.prop.thickLinesBox()->isHidden());
    EXPECT_FALSE(rig.prop.thickLinesBox()->isChecked());
    // Hiding announces the cleared value exactly once, so that drawing does not go on with an
    // option the user can no longer see.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.last().at(0).toBool());
    // a second hide keeps the remembered state
    rig.prop.showThickLinesOption(false);
    // Had the second hide stored the box again, it would have stored the cleared state and this
    // call would bring back an unticked box.
    rig.prop.showThickLinesOption(true);
    EXPECT_TRUE(rig.prop.thickLinesBox()->isChecked());
    EXPECT_TRUE(spy.last().at(0).toBool());
}

TEST(CommonProp, UnlinkingThePenClearsAndDisablesAspectDrawing)
{
    CommonRig rig(8);
    rig.prop.showAspectDrawOption(true);
    SignalLog log;
    log.watch(&rig.prop, &CommonProp::setAspectDrawSig, "aspect");
    log.watch(&rig.prop, &CommonProp::aspectDrawChangedSig, "changed");

    // The box does not toggle here, yet the value and the change are still announced.
    rig.prop.lineSizeXYLockChgSlot(false); // already unchecked
    EXPECT_EQ(log.entries, QStringList({"aspect:false", "changed"}));
    EXPECT_FALSE(rig.prop.drawAspect()->isEnabled());

    rig.prop.lineSizeXYLockChgSlot(true);
    EXPECT_TRUE(rig.prop.drawAspect()->isEnabled());
    log.clear();
    rig.prop.setAspectDraw(true);
    EXPECT_TRUE(rig.prop.isAspectDrawChecked());
    // The exact list fixes count and order: the value is sent twice, then the change once.
    EXPECT_EQ(log.entries, QStringList({"aspect:true", "aspect:true", "changed"}));
    log.clear();
    rig.prop.lineSizeXYLockChgSlot(false);
    EXPECT_FALSE(rig.prop.isAspectDrawChecked());
    // The change signal comes last, so its receivers run after the new value has been sent.
    EXPECT_EQ(log.entries.last(), "changed");
    EXPECT_EQ(log.last("aspect"), "false");
}
