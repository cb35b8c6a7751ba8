// The pen size and brush-style selector: packed values, pen size and link,
// and which entries it offers with its fallbacks.
#include "panels/PenBrushSet.h"

#include "PenFixture.h"
#include "brush_library_double.h"

#include "core/IconPath.h"
#include "panels/CommonProp.h"
#include "widgets/KanvoxIconCombobox.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pentest;

namespace {

// The tests need only the depth, so the size is arbitrary. The colour table is set for 8 bits
// alone, since a 24-bit image stores its colours in the pixels.
KanvoxImage imageOfDepth(int depth)
{
    KanvoxImage img;
    img.create(4, 3, depth);
    if (depth == 8) {
        QRgb colours[2] = {0xff000000, 0xffffffff};
        img.setColorTable(colours, 2);
    }
    return img;
}

// The member order matters. The set takes the window's address when it is built, so the window
// comes first. Destruction runs backwards, so the log and the set are gone before the window, and
// the window before the library it points into.
struct SetRig {
    std::unique_ptr<testsupport::BrushLibraryDouble> lib;
    FakeWindow win;
    PenBrushSet set{&win, nullptr, "penBrushSet"};
    SignalLog log;

    SetRig()
    {
        // Watching begins once the set exists, so anything it emits while being built is not
        // logged. All signals share one log, which lets a test compare the order across different
        // signals.
        log.watch(&set, &PenBrushSet::brushStyleChangedSig, "kind");
        log.watch(&set, &PenBrushSet::gradientTypeChangedSig, "type");
        log.watch(&set, &PenBrushSet::gradientScaleChangedSig, "scale");
        log.watch(&set, &PenBrushSet::gradientPatternChangedSig, "pattern");
        log.watch(&set, &PenBrushSet::gradientColorsChangedSig, "colours");
        log.watch(&set, &PenBrushSet::lineSizeChg, "size");
        log.watch(&set, &PenBrushSet::lineSizeXYLockChg, "locked");
    }
    // Only the window's pointer changes; the set is not told, so a test that needs its entries
    // adjusted calls updateActiveBrushStylesAndGradients(). A failing ASSERT_TRUE leaves this
    // helper, not the test, and the window is then not pointed at the new library. Calling it
    // again replaces the earlier library.
    void withBrushes(int depth = 8)
    {
        lib = std::make_unique<testsupport::BrushLibraryDouble>();
        ASSERT_TRUE(lib->addBrush(imageOfDepth(depth)));
        win.brushes = &lib->library;
    }
    // A library made once for many rigs.
    void withBrushes(testsupport::BrushLibraryDouble &shared) { win.brushes = &shared.library; }
    // Moves the box itself, so the change runs through the same signals as a choice made in the
    // panel.
    void select(int value) { set.brushStyleBox()->setCurrentData(value); }
    int style() const { return set.brushStyleBox()->currentData().toInt(); }
    int pattern() const { return set.patternBox()->currentData().toInt(); }
};

} // namespace

// A packed value is scale * 1000000 + type * 1000 + kind, so 1011002 splits into scale 1, type 11
// and kind 2. Only kind 2 announces a type and a scale. The kind has to come first, and the logs
// are compared whole, so an extra signal would fail the test too.
TEST(PenBrushSet, PackedEntriesAnnounceKindTypeAndScaleInOrder)
{
    struct Case {
        int value;
        QStringList announced;
    } cases[] = {
        {1011002, {"kind:2", "type:11", "scale:1"}},
        {3002, {"kind:2", "type:3", "scale:0"}},
        {1, {"kind:1"}},
        {0, {"kind:0"}},
    };
    for (const Case &c : cases) {
        SetRig rig;
        rig.withBrushes();
        // The box starts at freehand, and choosing the current entry again would announce nothing.
        // Moving away first makes the choice of 0 a real change.
        if (c.value == 0)
            rig.select(3002);
        rig.log.clear();
        rig.select(c.value);
        EXPECT_EQ(rig.log.entries, c.announced) << c.value;
        // Choosing the clone entry also raises the flag in the library, and the other styles leave
        // it down.
        EXPECT_EQ(rig.lib->library.cloneStyle, c.value == 1);
    }
    EXPECT_EQ(packBrushStyle(2, 11, 1), 1011002);
}

// Three separate conditions withdraw the contour entries, 11002 and 1011002. Each block uses a
// fresh rig and has a contour style chosen before the condition sets in, so the fallback acts on a
// current entry and not merely on a hidden one.
TEST(PenBrushSet, ContourFallsBackToFreehand)
{
    // a tool that draws without spans
    {
        SetRig rig;
        TestTool pixels;
        pixels.spans = false;
        rig.select(11002);
        ASSERT_EQ(rig.set.brushKind(), 2);
        rig.set.activeToolSlot(&pixels);
        EXPECT_EQ(rig.style(), 0);
        EXPECT_EQ(rig.set.brushKind(), 0);
        EXPECT_FALSE(rig.set.brushStyleAction(11002)->isVisible());
        EXPECT_FALSE(rig.set.brushStyleAction(1011002)->isVisible());
        // Gradients of other types stay on offer, so a tool without spans loses the contour
        // entries alone.
        EXPECT_TRUE(rig.set.brushStyleAction(3002)->isVisible());
    }
    // the antialias box checked and active
    {
        SetRig rig;
        KanvoxDoc doc(&rig.win);
        doc.newDoc(8, 8, 24, 0xff000000, 2);
        TestTool tool;
        CommonProp common(&rig.win, nullptr, "commonProp");
        rig.win.doc = &doc;
        rig.win.current = &tool;
        rig.win.commonPanel = &common;
        common.show();
        common.updateAntialiasOption();
        rig.select(1011002);
        ASSERT_EQ(rig.style(), 1011002);
        common.antialiasBox()->setChecked(true);
        // Asserted first so that the fallback below can only be put down to an antialias box that
        // is really in effect.
        ASSERT_TRUE(common.isAntialiasActive());
        rig.set.updateActiveBrushStylesAndGradients();
        EXPECT_EQ(rig.style(), 0);
    }
    // the text tool drawing antialiased
    {
        SetRig rig;
        TestTool text;
        rig.win.tools[PanelTool::Text] = &text;
        // With antialiasing off the text tool accepts a contour, which shows that the tool alone
        // is not the cause.
        rig.set.activeToolSlot(&text);
        rig.select(11002);
        EXPECT_EQ(rig.style(), 11002);
        rig.win.textAntialias = true;
        // The flag is a plain field of the window, so the set has to be asked to look at it again.
        rig.set.updateActiveBrushStylesAndGradients();
        EXPECT_EQ(rig.style(), 0);
    }
}

// Both tools are tried with a gradient and with the clone style. Each combination needs its own
// rig, because the fallback moves the box to 0 and would spoil the starting point of the next one.
TEST(PenBrushSet, SmudgeAndCleanUpOfferNoGradientsAndNoClone)
{
    for (PanelTool which : {PanelTool::Smudge, PanelTool::Cleanup}) {
        for (int value : {3002, 1}) {
            SetRig rig;
            rig.withBrushes();
            TestTool tool;
            rig.win.tools[which] = &tool;
            // Chosen before the tool becomes active, while the entry is still offered; afterwards
            // it could not be the starting point.
            rig.select(value);
            ASSERT_EQ(rig.style(), value);
            rig.set.activeToolSlot(&tool);
            EXPECT_EQ(rig.style(), 0) << value;
            EXPECT_EQ(rig.set.brushKind(), 0);
            EXPECT_FALSE(rig.set.brushStyleAction(1)->isVisible());
            for (int g : {3002, 9002, 11002, 1011002})
                EXPECT_FALSE(rig.set.brushStyleAction(g)->isVisible()) << g;
            // another tool brings them back
            TestTool other;
            // This tool is not registered as smudge or clean-up, so the restrictions lift. Only
            // the visibility of the entries is checked, not whether the earlier style returns.
            rig.set.activeToolSlot(&other);
            EXPECT_TRUE(rig.set.brushStyleAction(1)->isVisible());
            EXPECT_TRUE(rig.set.brushStyleAction(3002)->isVisible());
        }
    }
}

TEST(PenBrushSet, ColourSourceBoxFollowsIndicesAndTransparency)
{
    SetRig rig;
    // The box needs both an indexed layer and a gradient, so both are set up before the indices
    // vary.
    rig.set.setLayerIndexed(true);
    rig.select(3002);
    // Indices 5 and 6 are neighbours with no entry between them, so the colour map has nothing to
    // add. 5 and 7 have 6 in between, in either direction. A transparent foreground rules the box
    // out even then.
    struct Case {
        int fg, bg;
        bool fgTransparent;
        bool shown;
    } cases[] = {{5, 6, false, false}, {5, 7, false, true}, {7, 5, false, true}, {5, 7, true, false}};
    for (const Case &c : cases) {
        rig.set.fgChangedIndxSlot(c.fg);
        rig.set.bgChangedIndxSlot(c.bg);
        rig.set.fgTransparentChangedSlot(c.fgTransparent);
        // The set itself is never shown, so isVisible() would be false throughout. isHidden()
        // tells whether the box was hidden explicitly.
        EXPECT_EQ(!rig.set.coloursBox()->isHidden(), c.shown) << c.fg << " " << c.bg << " " << c.fgTransparent;
    }
    // a withdrawn colour-map source falls back to foreground to background
    rig.set.fgTransparentChangedSlot(false);
    rig.set.coloursBox()->setCurrentData(1);
    ASSERT_EQ(rig.set.gradientColors(), 1);
    rig.log.clear();
    // The last case left the foreground at 5, so a background of 6 makes the two neighbours and
    // withdraws the chosen source.
    rig.set.bgChangedIndxSlot(6);
    EXPECT_TRUE(rig.set.coloursBox()->isHidden());
    EXPECT_EQ(rig.set.gradientColors(), 0);
    EXPECT_EQ(rig.log.entries, QStringList({"colours:0"}));
    // on a true-colour layer it is never offered
    rig.set.bgChangedIndxSlot(9);
    rig.set.setLayerIndexed(false);
    EXPECT_TRUE(rig.set.coloursBox()->isHidden());
}

TEST(PenBrushSet, FreehandShowsPatternsOnlyForAPartialShare)
{
    SetRig rig;
    rig.set.fgPartEndOfGradientChangedSlot(0.6);
    EXPECT_FALSE(rig.set.patternBox()->isHidden());
    rig.set.fgPartEndOfGradientChangedSlot(1.0);
    EXPECT_TRUE(rig.set.patternBox()->isHidden());
    // The end share is still 1.0 here: a gradient mixes colours over its length and so needs a
    // pattern regardless.
    rig.select(3002);
    EXPECT_FALSE(rig.set.patternBox()->isHidden());
}

TEST(PenBrushSet, WeaveNeedsAnIndexedBrush)
{
    SetRig rig;
    rig.withBrushes(8);
    rig.set.updateActiveBrushStylesAndGradients();
    EXPECT_TRUE(rig.set.patternAction(3)->isVisible());
    rig.set.patternBox()->setCurrentData(3);
    ASSERT_EQ(rig.set.gradientPattern(), 3);

    // The added 24-bit brush is expected to become the current one. Both the box and the stored
    // pattern must then leave the weave, or they would disagree.
    ASSERT_TRUE(rig.lib->addBrush(imageOfDepth(24)));
    rig.set.updateActiveBrushStylesAndGradients();
    EXPECT_FALSE(rig.set.patternAction(3)->isVisible());
    EXPECT_EQ(rig.pattern(), 0);
    EXPECT_EQ(rig.set.gradientPattern(), 0);

    // Pattern 4 does not depend on the brush, so it has to survive an update that withdraws
    // pattern 3.
    rig.set.patternBox()->setCurrentData(4);
    rig.set.updateActiveBrushStylesAndGradients();
    EXPECT_EQ(rig.pattern(), 4);

    // no brushes: no clone and no weave
    rig.lib->clear();
    rig.set.updateActiveBrushStylesAndGradients();
    EXPECT_FALSE(rig.set.brushStyleAction(1)->isVisible());
    EXPECT_FALSE(rig.set.patternAction(3)->isVisible());
}

TEST(PenBrushSet, IndexedLayerWithdrawsSmoothBlend)
{
    SetRig rig;
    // Pattern 2 is chosen while the layer is still true-colour, so that the switch to indexed has
    // to replace a current entry.
    rig.set.patternBox()->setCurrentData(2);
    rig.log.clear();
    rig.set.setLayerIndexed(true);
    EXPECT_EQ(rig.pattern(), 0);
    // Comparing the pattern entries only leaves room for other signals, but the fallback must be
    // announced exactly once.
    EXPECT_EQ(rig.log.named("pattern"), QStringList({"pattern:0"}));
    EXPECT_FALSE(rig.set.patternAction(2)->isVisible());
    rig.set.setLayerIndexed(false);
    EXPECT_TRUE(rig.set.patternAction(2)->isVisible());
}

TEST(PenBrushSet, PenSizeAndLink)
{
    SetRig rig;
    // The sizes start out linked, so setting the width alone gives 5x5.
    rig.set.xSpinBox()->setValue(5);
    EXPECT_EQ(rig.log.last("size"), "5x5");
    // A size of 1 is announced as 0, while lineSize() still reports 1. Listeners and callers of
    // the getter therefore see different numbers for the thinnest pen.
    rig.set.xSpinBox()->setValue(1);
    EXPECT_EQ(rig.log.last("size"), "0x0");
    EXPECT_EQ(rig.set.lineSize(), QSize(1, 1));
    EXPECT_EQ(rig.set.ySpinBox()->value(), 1);

    // unlinked: Y is its own
    rig.log.clear();
    // The button works the other way round from its name: checked means unlinked, hence
    // locked:false and a visible height box.
    rig.set.linkButton()->setChecked(true);
    EXPECT_EQ(rig.log.named("locked"), QStringList({"locked:false"}));
    EXPECT_FALSE(rig.set.ySpinBox()->isHidden());
    rig.set.ySpinBox()->setValue(7);
    // The 1-to-0 rule applies to each axis by itself: the width is still 1 and goes out as 0,
    // while the height goes out as 7.
    EXPECT_EQ(rig.log.last("size"), "0x7");
    rig.set.xSpinBox()->setValue(3);
    EXPECT_EQ(rig.log.last("size"), "3x7");
    EXPECT_EQ(rig.set.lineSize(), QSize(3, 7));
    rig.set.increasePenHeight(1);
    EXPECT_EQ(rig.set.lineSize(), QSize(3, 8));

    // linked again: Y follows X
    rig.log.clear();
    rig.set.linkButton()->setChecked(false);
    EXPECT_EQ(rig.log.named("locked"), QStringList({"locked:true"}));
    EXPECT_TRUE(rig.set.ySpinBox()->isHidden());
    EXPECT_EQ(rig.set.ySpinBox()->value(), 3);
    // While linked, a height step does nothing, since the height only follows the width. A width
    // step moves both.
    rig.set.increasePenHeight(1);
    EXPECT_EQ(rig.set.lineSize(), QSize(3, 3));
    rig.set.increasePenWidth(1);
    EXPECT_EQ(rig.log.last("size"), "4x4");
    EXPECT_EQ(rig.set.lineSize(), QSize(4, 4));

    // the link button is the drawn size of its icon
    const QSize linkSize = QPixmap(iconPathForName("link")).size();
    // A missing icon would give an empty size, and the two comparisons below would then say
    // little.
    ASSERT_FALSE(linkSize.isEmpty());
    EXPECT_EQ(rig.set.linkButton()->size(), linkSize);
    EXPECT_EQ(rig.set.linkButton()->iconSize(), linkSize);
}

TEST(PenBrushSet, InitAnnouncesFreehandAndAOnePixelPen)
{
    SetRig rig;
    rig.select(3002);
    rig.set.xSpinBox()->setValue(6);
    rig.log.clear();
    // The starting values are announced without touching the boxes. Listeners hear freehand and
    // 0x0, although the box stays on 3002 and the stored size on 6x6.
    rig.set.initPenBrush();
    // Only the first and the last entry are pinned down: the kind leads and the size ends the
    // sequence.
    EXPECT_EQ(rig.log.entries.first(), "kind:0");
    EXPECT_EQ(rig.log.entries.last(), "size:0x0");
    EXPECT_EQ(rig.style(), 3002); // the box is not moved
    EXPECT_EQ(rig.set.lineSize(), QSize(6, 6));
}

TEST(PenBrushSet, CyclingPastTheLastEntryReturnsToFreehand)
{
    SetRig rig;
    rig.select(1011002);
    // 1011002 is the last entry, so a forward step wraps round to the first one, freehand.
    rig.set.cycleBrushStyle(true);
    EXPECT_EQ(rig.style(), 0);
    EXPECT_EQ(rig.set.brushKind(), 0);
    // without brushes the clone entry reached next is replaced by freehand
    rig.set.cycleBrushStyle(true);
    EXPECT_EQ(rig.style(), 0);
    rig.select(3002);
    // Going backwards is held to the same rule: the step must not stop on an entry that is not
    // offered.
    rig.set.cycleBrushStyle(false);
    EXPECT_EQ(rig.style(), 0);
}

// Passing true shows the shape box and announces its choice again; passing false hides it and
// announces the circle, 0. The three logged entries are the choice of 4, its repeat for true, and
// the 0 for false.
TEST(PenBrushSet, PenShapeOption)
{
    SetRig rig;
    rig.log.watch(&rig.set, &PenBrushSet::penShapeChangedSig, "shape");
    rig.set.applyPenShapeOption(false);
    EXPECT_TRUE(rig.log.entries.isEmpty()); // circle: nothing to re-announce
    rig.set.penShapeBox()->setCurrentData(4);
    rig.set.applyPenShapeOption(true);
    EXPECT_FALSE(rig.set.penShapeBox()->isHidden());
    rig.set.applyPenShapeOption(false);
    EXPECT_TRUE(rig.set.penShapeBox()->isHidden());
    EXPECT_EQ(rig.log.entries, QStringList({"shape:4", "shape:4", "shape:0"}));
}

// Every entry under every tool, layer and brush case ends on offered
// entries (and the re-entering fallbacks end).
TEST(PenBrushSet, EveryEntryEndsOnOfferedEntries)
{
    // The low three digits give the kind, so this list holds freehand, clone and the kind 2
    // gradients. With 6 tool cases, 2 layer kinds, 3 brush cases and 4 patterns it makes 14 * 6 *
    // 2 * 3 * 4 = 2016 runs.
    const int styles[] = {0, 1, 3002, 4002, 5002, 6002, 1002, 2002, 9002, 10002, 7002, 8002, 11002, 1011002};
    enum ToolCase { NoTool, Spans, Pixels, Smudge, Cleanup, AntialiasedText, ToolCases };
    // Declared outside the loops so that they outlive the rigs pointing at them and are filled
    // only once.
    testsupport::BrushLibraryDouble indexedBrush, trueColourBrush;
    ASSERT_TRUE(indexedBrush.addBrush(imageOfDepth(8)));
    ASSERT_TRUE(trueColourBrush.addBrush(imageOfDepth(24)));
    for (int toolCase = NoTool; toolCase < ToolCases; ++toolCase)
        for (bool indexed : {false, true})
            for (int brush : {0, 8, 24}) // none, indexed, true-colour
                for (int value : styles)
                    for (int pattern : {0, 2, 3, 8}) {
                        SetRig rig;
                        TestTool tool;
                        tool.spans = toolCase != Pixels;
                        if (toolCase == Smudge)
                            rig.win.tools[PanelTool::Smudge] = &tool;
                        if (toolCase == Cleanup)
                            rig.win.tools[PanelTool::Cleanup] = &tool;
                        if (toolCase == AntialiasedText) {
                            rig.win.tools[PanelTool::Text] = &tool;
                            rig.win.textAntialias = true;
                        }
                        if (brush)
                            rig.withBrushes(brush == 8 ? indexedBrush : trueColourBrush);
                        // Without a tool the window's pointer stays null, so the set also has to
                        // cope with having no current tool.
                        rig.win.current = toolCase == NoTool ? nullptr : &tool;
                        // The pattern goes in first, before the layer kind, style and brush are
                        // considered, so each later step may have to withdraw it.
                        rig.set.patternBox()->setCurrentData(pattern);
                        rig.set.setLayerIndexed(indexed);
                        rig.select(value);
                        // activeToolSlot() is not called here, so this update is what brings the
                        // tool and the brush to bear on the entries.
                        rig.set.updateActiveBrushStylesAndGradients();
                        SCOPED_TRACE(testing::Message() << toolCase << " " << indexed << " " << brush << " "
                                                        << value << " " << pattern);
                        EXPECT_TRUE(rig.set.brushStyleAction(rig.style())->isVisible());
                        EXPECT_TRUE(rig.set.patternAction(rig.pattern())->isVisible());
                        // The stored kind must match the low three digits of the shown entry. A
                        // fallback that moved the box but not the kind would fail here.
                        EXPECT_EQ(rig.set.brushKind(), rig.style() % 1000);
                    }
}

// The entry icons are read from their files only when drawn: each offers
// the set's one size and draws that file's pixels (the box's button shows
// its first entry).
TEST(PenBrushSet, EntryIconsDrawTheirFiles)
{
    SetRig rig;
    const std::pair<KanvoxIconCombobox *, const char *> boxes[] = {
        {rig.set.brushStyleBox(), "draw-freehand"},
        {rig.set.patternBox(), "gradient-pattern-random-dots"},
        {rig.set.coloursBox(), "gradient-colors-fgbg"},
        {rig.set.penShapeBox(), "draw-circle-filled"},
    };
    for (const auto &[box, first] : boxes) {
        SCOPED_TRACE(first);
        // Direct children only, so actions that belong to nested widgets are not taken for
        // entries.
        const QList<QAction *> actions = box->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_FALSE(actions.isEmpty());
        for (QAction *a : actions) {
            // One size of 22 by 22 must be reported even though the file has not been drawn yet.
            EXPECT_EQ(a->icon().availableSizes(), QList<QSize>({QSize(22, 22)}));
            EXPECT_FALSE(a->icon().pixmap(22, 22).isNull());
        }
        auto *button = box->findChild<QToolButton *>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(button);
        // QImage comparison depends on the format as well as the pixels, so all sides are
        // converted to ARGB32 first.
        const QImage want = QPixmap(iconPathForName(first)).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(button->icon().pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32), want);
        EXPECT_EQ(actions.first()->icon().pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32), want);
    }
}
