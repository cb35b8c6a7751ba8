// The pen, brush and colour panel: transformed brush, pen options, colours,
// visibility and deferred steps; brush parameters and preview; the range
// controls and the range strip.
#include "panels/PenBrushUtil.h"

#include "PenFixture.h"
#include "brush_library_double.h"

#include "panels/BrushParams.h"
#include "panels/ColorChangeBtn.h"
#include "panels/PenBrushSet.h"
#include "widgets/KanvoxIconCombobox.h"
#include "widgets/SpinBoxTrampoline.h"
#include "view/KanvoxIO.h"
#include "view/ViewHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace pentest;

namespace {

// Several passes, because a step run from the event queue may post another one.
void runPosted()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The panel is declared after everything it is given, so it is destroyed before them; the log goes
// first of all. The common panel is a plain member here and is not handed to the pen panel, so it
// is not deleted twice.
struct PanelRig {
    testsupport::BrushLibraryDouble brushes;
    FakeWindow win;
    KanvoxDoc doc{&win};
    CommonProp common{&win, nullptr, "commonProp"};
    PenBrushUtil panel{&win, nullptr, "colorPos", &doc};
    SignalLog log;

    // The members are already built when this body runs, so the panel was made before these window
    // pointers were set. It must therefore read them when it needs them and not keep what it saw
    // while being built.
    explicit PanelRig(int depth = 8)
    {
        win.doc = &doc;
        win.commonPanel = &common;
        // An entry in the library keeps the clone style on offer; with none, style(1) would fall
        // back to freehand.
        brushes.addUnreadable();
        win.brushes = &brushes.library;
        doc.newDoc(20, 10, depth, 0xff000000, 16);
        // Connected last, so neither the building of the panel nor newDoc() leaves anything in the
        // log.
        log.watch(&panel, &PenBrushUtil::transformedBrushSelectedChangedSig, "transformed");
        log.watch(&panel, &PenBrushUtil::brushStyleChangedSig, "kind");
        log.watch(&panel, &PenBrushUtil::lineSizeChg, "size");
        log.watch(&panel, &PenBrushUtil::penShapeChanged, "shape");
        log.watch(&panel, &PenBrushUtil::fgChanged, "fg");
        log.watch(&panel, &PenBrushUtil::fgChangedIndx, "fgIndx");
        log.watch(&panel, &PenBrushUtil::bgChangedIndx, "bgIndx");
        log.watch(&panel, &PenBrushUtil::fgPartStartOfGradientChangedSig, "start");
        log.watch(&panel, &PenBrushUtil::fgPartEndOfGradientChangedSig, "end");
        log.watch(&panel, &PenBrushUtil::brushAngleChangedSig, "angle");
        log.watch(&panel, &PenBrushUtil::brushZoomChangedSig, "zoom");
    }
    void style(int value) { panel.penBrushSet()->brushStyleBox()->setCurrentData(value); }
};

} // namespace

// A brush counts as transformed only while the clone style is chosen, so an angle set in freehand
// announces nothing about it until the style changes.
TEST(PenBrushUtil, CloneWithAnAngleIsATransformedBrush)
{
    PanelRig rig;
    rig.panel.brushAngleChangedSlot(45); // freehand: only stored
    EXPECT_EQ(rig.log.named("transformed"), QStringList());
    rig.style(1);
    ASSERT_GE(rig.log.entries.size(), 2);
    // Takes the two entries right after the angle's own. The transformed state must come before
    // the kind, so that a listener hearing of the clone style already knows which brush to use.
    EXPECT_EQ(rig.log.entries.mid(rig.log.entries.indexOf("angle:45") + 1, 2),
              QStringList({"transformed:true", "kind:1"}));
    EXPECT_TRUE(rig.panel.isTransformedBrushSelected());
    rig.log.clear();
    rig.style(0);
    EXPECT_EQ(rig.log.entries.mid(0, 2), QStringList({"transformed:false", "kind:0"}));
    EXPECT_FALSE(rig.panel.isTransformedBrushSelected());
}

// Zoom is a factor, and 1.0 leaves the brush as it is. Going to 2.0 and back therefore switches
// the state on and off when there is no angle.
TEST(PenBrushUtil, ZoomTransformsTheCloneBrushOnlyWithoutAngle)
{
    PanelRig rig;
    rig.style(1);
    rig.log.clear();
    rig.panel.brushZoomChangedSlot(2.0);
    rig.panel.brushZoomChangedSlot(1.0);
    EXPECT_EQ(rig.log.named("transformed"), QStringList({"transformed:true", "transformed:false"}));
    rig.panel.brushAngleChangedSlot(30);
    rig.log.clear();
    // With the angle at 30 the brush is transformed whatever the zoom, so only the zoom values are
    // announced and the state is not repeated.
    rig.panel.brushZoomChangedSlot(2.0);
    rig.panel.brushZoomChangedSlot(1.0);
    EXPECT_TRUE(rig.log.named("transformed").isEmpty());
    EXPECT_EQ(rig.log.named("zoom"), QStringList({"zoom:2", "zoom:1"}));
    // The zoom is back at 1.0, so removing the angle takes away the last reason for the
    // transformed state.
    rig.panel.brushAngleChangedSlot(0);
    EXPECT_EQ(rig.log.named("transformed"), QStringList({"transformed:false"}));
}

TEST(PenBrushUtil, CloneStaysTransformedWhileAngleOrZoomIsSetAndSaysSoFirst)
{
    PanelRig rig;
    rig.style(1);
    rig.log.clear();
    // Angle 30 switches the state on, and zoom 2 adds nothing new. Angle 0 leaves the zoom in
    // force, and only zoom 1 switches the state off. At both switches the state is announced
    // before the value that caused it.
    rig.panel.brushAngleChangedSlot(30);
    rig.panel.brushZoomChangedSlot(2.0);
    rig.panel.brushAngleChangedSlot(0);
    EXPECT_TRUE(rig.panel.isTransformedBrushSelected());
    rig.panel.brushZoomChangedSlot(1.0);
    EXPECT_EQ(rig.log.entries, QStringList({"transformed:true", "angle:30", "zoom:2", "angle:0", "transformed:false",
                                            "zoom:1"}));
}

TEST(PenBrushUtil, PenSizeAndShapeDecideThickLines)
{
    PanelRig rig;
    QCheckBox *thick = rig.common.thickLinesBox();
    // Uneven sizes such as 0x5 enable the box even with shape 0. For an even 3x3 the shape
    // decides: 3 and 4 enable it, 0 and 1 do not.
    struct Case {
        QSize size;
        int shape;
        bool enabled;
    } cases[] = {{{0, 5}, 0, true}, {{3, 3}, 0, false}, {{3, 3}, 4, true}, {{3, 3}, 3, true}, {{3, 3}, 1, false}};
    for (const Case &c : cases) {
        // The shape is set before the size, so the check after the second call sees both new
        // values.
        rig.panel.penShapeChangedSlot(PenShape(c.shape));
        rig.panel.lineSizeChgSlot(c.size);
        EXPECT_EQ(thick->isEnabled(), c.enabled) << c.size.width() << "x" << c.size.height() << " " << c.shape;
    }
}

// The shape box depends on the window's current tool, which lineSizeChgSlot() looks up on each
// call. The brush is registered under its tool kind, while the fill tool is only made current and
// so counts as a tool without shapes.
TEST(PenBrushUtil, PenShapeBoxOnlyForShapeTools)
{
    PanelRig rig;
    TestTool brush, fill;
    rig.win.tools[PanelTool::Brush] = &brush;
    KanvoxIconCombobox *shapes = rig.panel.penBrushSet()->penShapeBox();
    shapes->setCurrentData(4);
    rig.win.current = &brush;
    rig.log.clear();
    rig.panel.lineSizeChgSlot(QSize(5, 5));
    EXPECT_FALSE(shapes->isHidden());
    EXPECT_EQ(rig.log.named("shape"), QStringList({"shape:4"}));
    rig.win.current = &fill;
    rig.log.clear();
    rig.panel.lineSizeChgSlot(QSize(5, 5));
    EXPECT_TRUE(shapes->isHidden());
    // Shape 4 was chosen, yet a tool without shapes must be told 0, or it would go on drawing with
    // the earlier shape.
    EXPECT_EQ(rig.log.named("shape"), QStringList({"shape:0"}));
    // with the circle chosen nothing is re-announced
    shapes->setCurrentData(0);
    rig.log.clear();
    rig.panel.lineSizeChgSlot(QSize(5, 5));
    EXPECT_TRUE(rig.log.named("shape").isEmpty());
}

TEST(PenBrushUtil, LineSizeReportsSpinValues)
{
    PanelRig rig;
    rig.panel.penBrushSet()->xSpinBox()->setValue(4);
    // Setting 1 straight away might be no change and stay silent; going through 4 first makes sure
    // it is announced.
    rig.panel.penBrushSet()->xSpinBox()->setValue(1);
    EXPECT_EQ(rig.log.last("size"), "0x0");
    EXPECT_EQ(rig.panel.lineSize(), QSize(1, 1));
    rig.panel.increasePenWidth();
    EXPECT_EQ(rig.panel.lineSize(), QSize(2, 2));
    rig.panel.decreasePenWidth();
    rig.panel.decreasePenWidth(); // kept at 1
    EXPECT_EQ(rig.panel.lineSize(), QSize(1, 1));
}

TEST(PenBrushUtil, SetBgFgIndxColKeepsTransparencyAndActivatesTheForeground)
{
    PanelRig rig;
    rig.panel.resize(200, 200);
    ColorChangeBtn *btn = rig.panel.swatches();
    // The panel is not shown, so no layout has sized the button. The size is given by hand so that
    // the swatches have areas to click.
    btn->resize(60, 50);
    // Clicks two pixels inside the lower right corner of the background swatch, which makes side
    // 1, the background, active.
    QTest::mouseClick(btn, Qt::LeftButton, Qt::NoModifier, btn->currentLayout().bg.bottomRight() - QPoint(2, 2));
    ASSERT_EQ(btn->activeSide(), 1);
    btn->setFgTransparent(true);
    rig.log.clear();
    rig.panel.setBgFgIndxCol(3, 0xff112233, 5, 0xff445566);
    // Setting the colours brings the foreground, side 0, back to active, whatever was clicked
    // before. Transparency is a separate state and stays as it was.
    EXPECT_EQ(btn->activeSide(), 0);
    EXPECT_TRUE(rig.panel.fgTransparent());
    EXPECT_FALSE(rig.panel.bgTransparent());
    EXPECT_EQ(rig.panel.fgColor(), 0xff112233u);
    EXPECT_EQ(rig.panel.bgColor(), 0xff445566u);
    // the swatches' own announcements, then the panel's
    EXPECT_EQ(rig.log.named("fgIndx"), QStringList({"fgIndx:3", "fgIndx:3"}));
    EXPECT_EQ(rig.log.entries.last(), "bgIndx:5");
}

// An index means something only on an indexed layer. Both depths run through the same steps, so
// the 8-bit run shows that the indices go because of the depth and not because of the layer
// change.
TEST(PenBrushUtil, TrueColourLayerDropsTheIndices)
{
    for (int depth : {8, 24}) {
        PanelRig rig;
        rig.panel.setBgFgIndxCol(3, 0xff000000, 5, 0xffffffff);
        // The new document replaces the rig's own, and the log is cleared afterwards so that only
        // the slot's signals count.
        rig.doc.newDoc(30, 12, depth, 0xff000000, 16);
        rig.log.clear();
        rig.panel.layerChangedSlot(rig.doc.mainLayer);
        if (depth == 24) {
            EXPECT_EQ(rig.panel.fgIndex(), -1);
            EXPECT_EQ(rig.panel.bgIndex(), -1);
            // Listeners are told -1, and the colour is announced once with it, since from now on
            // the colour itself is what they must use.
            EXPECT_EQ(rig.log.named("fgIndx"), QStringList({"fgIndx:-1"}));
            EXPECT_EQ(rig.log.named("fg").size(), 1);
        } else {
            EXPECT_EQ(rig.panel.fgIndex(), 3);
            EXPECT_EQ(rig.panel.bgIndex(), 5);
            // On an indexed layer the same colours remain valid, so no colour is announced.
            EXPECT_TRUE(rig.log.named("fg").isEmpty());
        }
        // the read-out takes the main layer as its frame
        EXPECT_EQ(rig.panel.coordsWidget()->coordinateFrame(), rig.doc.mainLayer->pos);
    }
    PanelRig rig;
    rig.panel.layerChangedSlot(nullptr); // ignored
}

TEST(PenBrushUtil, RangePreviewInFreehandFollowsTheEndShare)
{
    PanelRig rig;
    // isVisible() is false for children of a window that is not shown, so the panel has to be
    // shown first.
    rig.panel.show();
    // At a share of 1.0 freehand has no range to display. At 0.6 the strip appears with 40 rows,
    // fewer than the 60 it gets for a gradient.
    rig.panel.fgPartEndOfGradientChangedSlot(1.0);
    EXPECT_FALSE(rig.panel.rangePreview()->isVisible());
    rig.panel.fgPartEndOfGradientChangedSlot(0.6);
    EXPECT_TRUE(rig.panel.rangePreview()->isVisible());
    EXPECT_EQ(rig.panel.rangePreview()->minimumHeight(), 40);
    // a gradient over part of the range: 60 rows
    rig.style(3002);
    EXPECT_TRUE(rig.panel.rangePreview()->isVisible());
    EXPECT_EQ(rig.panel.rangePreview()->minimumHeight(), 60);
    // a selection tool ignores pen settings
    struct SelectTool : TestTool {
        bool isSelectionTool() override { return true; }
    } select;
    // The window's pointer and the slot's argument must name the same tool, because some steps of
    // the panel read the window instead of the argument.
    rig.win.current = &select;
    rig.panel.activeToolSlot(&select);
    EXPECT_FALSE(rig.panel.rangePreview()->isVisible());
    EXPECT_FALSE(rig.panel.penBrushSet()->isVisible());
}

// initPenBrush() announces freehand at once but posts the change of the range controls, so there
// is a short time in which the kind and the controls do not match.
TEST(PenBrushUtil, InitShowsOnlyTheEndControlAfterTheLoopTurn)
{
    PanelRig rig;
    rig.panel.show();
    GradientStartEnd *range = rig.panel.gradientRange();
    rig.style(3002);
    // Lets the steps posted by the gradient choice finish, so that they cannot be confused with
    // those of initPenBrush().
    runPosted();
    EXPECT_FALSE(range->startSpinBox()->isHidden());
    rig.log.clear();
    rig.panel.initPenBrush();
    EXPECT_EQ(rig.log.named("kind"), QStringList({"kind:0"}));
    EXPECT_FALSE(range->startSpinBox()->isHidden()); // not yet: posted
    runPosted();
    EXPECT_TRUE(range->startSpinBox()->isHidden());
    EXPECT_TRUE(range->dashLabel()->isHidden());
    EXPECT_FALSE(range->endSpinBox()->isHidden());
    EXPECT_FALSE(range->captionLabel()->isHidden());
    EXPECT_EQ(rig.panel.rangePreview()->partType(), FgPartEndOnly);
}

TEST(PenBrushUtil, PanelGoneBeforeItsPostedStepIsNotTouched)
{
    FakeWindow win;
    // Made on the heap so that it can be deleted while its posted steps are still waiting. The
    // null document shows that the panel can be built without one.
    auto *panel = new PenBrushUtil(&win, nullptr, "colorPos", nullptr);
    // This call and the next one each leave a step for the event loop, and neither may run on a
    // deleted object.
    panel->setFgPartType(FgPartStartEnd);
    panel->brushPreview()->selectedBrushChanged();
    delete panel;
    runPosted(); // ASan reports a use after free here
    // There is no value to compare; reaching this line without a crash is the result.
    SUCCEED();
}

// The angle box holds the size of the angle and the direction box its sign. With direction 1, 30
// is announced as -30; direction 0 announces 30 again without changing the number in the box.
TEST(BrushParams, DirectionSignsTheAngle)
{
    PanelRig rig;
    BrushParams *p = rig.panel.brushParams();
    p->directionBox()->setCurrentData(1);
    p->angleSpinBox()->setValue(30);
    EXPECT_EQ(rig.log.last("angle"), "-30");
    rig.log.clear();
    p->directionBox()->setCurrentData(0);
    EXPECT_EQ(rig.log.named("angle"), QStringList({"angle:30"}));
    EXPECT_DOUBLE_EQ(p->angleSpinBox()->value(), 30);
}

TEST(BrushParams, ResetAnnouncesZoomThenAngle)
{
    PanelRig rig;
    BrushParams *p = rig.panel.brushParams();
    // The box works in percent and the signal in factors, so 250 stands for 2.5 and the reset
    // value 100 is announced as 1.
    p->zoomSpinBox()->setValue(250);
    p->angleSpinBox()->setValue(30);
    rig.log.clear();
    p->resetButton()->click();
    // The two lists are joined, so this line proves one announcement each but not their order; the
    // next line compares the positions.
    EXPECT_EQ(rig.log.named("zoom") + rig.log.named("angle"), QStringList({"zoom:1", "angle:0"}));
    EXPECT_LT(rig.log.entries.indexOf("zoom:1"), rig.log.entries.indexOf("angle:0"));
}

// The box accepts 0.01 to 1000000 percent, which is announced as 0.0001 to 10000. Values beyond
// either end are pulled back to it.
TEST(BrushParams, ZoomKeepsItsRange)
{
    PanelRig rig;
    BrushParams *p = rig.panel.brushParams();
    p->zoomSpinBox()->setValue(0.01);
    EXPECT_EQ(rig.log.last("zoom"), "0.0001");
    p->zoomSpinBox()->setValue(0.001);
    EXPECT_DOUBLE_EQ(p->zoomSpinBox()->value(), 0.01);
    p->zoomSpinBox()->setValue(2000000);
    EXPECT_DOUBLE_EQ(p->zoomSpinBox()->value(), 1000000);
    EXPECT_EQ(rig.log.last("zoom"), "10000");
}

// A plain step is 1 and a step with Shift is 0.1. The keys lead from 30 to 30.1, then by two steps
// down to 29.9, and a plain step up gives 30.9. Tenths are not exact in binary, hence the small
// tolerance.
TEST(BrushParams, ShiftStepsTheAngleByATenth)
{
    PanelRig rig;
    DoubleSpinBoxTrampoline *angle = rig.panel.brushParams()->angleSpinBox();
    angle->setValue(30);
    QTest::keyClick(angle, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_NEAR(angle->value(), 30.1, 1e-9);
    EXPECT_EQ(rig.log.last("angle"), "30.1");
    QTest::keyClick(angle, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(angle, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_NEAR(angle->value(), 29.9, 1e-9);
    QTest::keyClick(angle, Qt::Key_Up);
    EXPECT_NEAR(angle->value(), 30.9, 1e-9);
    EXPECT_EQ(rig.log.last("angle"), "30.9");
}

TEST(BrushParams, SelectorRowControlsGoWithTheParameters)
{
    PanelRig rig;
    rig.panel.show();
    BrushParams *p = rig.panel.brushParams();
    rig.style(1);
    ASSERT_TRUE(p->isVisible());
    // The direction box and the reset button sit in the selector's row and not inside the
    // parameters, so hiding the parameters would not hide them by itself. They have to be switched
    // along with it.
    EXPECT_TRUE(p->directionBox()->isVisible());
    EXPECT_TRUE(p->resetButton()->isVisible());
    EXPECT_FALSE(rig.panel.swatches()->isVisible());
    EXPECT_TRUE(rig.panel.brushPreview()->isVisible());
    rig.style(0);
    EXPECT_FALSE(p->isVisible());
    EXPECT_FALSE(p->directionBox()->isVisible());
    EXPECT_FALSE(p->resetButton()->isVisible());
    EXPECT_TRUE(rig.panel.swatches()->isVisible());
}

TEST(BrushPreview, BrushIsScaledToFitAndCentred)
{
    testsupport::TestWindow view;
    KanvoxIO renderer(&view);
    testsupport::BrushLibraryDouble brushes;
    FakeWindow win;
    win.renderer = &renderer;
    PenBrushSet set(&win, nullptr, "penBrushSet");
    BrushPreview preview(nullptr, "BrushPreview", &set);
    // A square preview and a brush twice as wide as high make the width the limit: the scale is
    // 100 / 40 = 2.5, which gives 100x50. Centring leaves (100 - 50) / 2 = 25 rows above, so the
    // brush covers rows 25 to 74.
    preview.resize(100, 100);
    preview.updatePixmap();
    EXPECT_TRUE(preview.previewPixmap().isNull()); // no library

    win.brushes = &brushes.library;
    KanvoxImage brush;
    ASSERT_TRUE(brush.create(40, 20, 32));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            reinterpret_cast<uint32_t *>(brush.scanLine(y))[x] = 0xffff0000;
    ASSERT_TRUE(brushes.addBrush(brush));
    preview.updatePixmap();
    ASSERT_EQ(preview.previewPixmap().size(), QSize(100, 50));
    const QImage grab = preview.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The centre pixel serves as the reference, so the rows are compared with what was really
    // drawn and not with a fixed colour.
    const QRgb drawn = grab.pixel(50, 50);
    EXPECT_EQ(qAlpha(drawn), 255);
    // First and last row of the brush; the next loop takes the rows just outside, so a shift of a
    // single row would be noticed.
    for (int row : {25, 74})
        EXPECT_EQ(grab.pixel(50, row), drawn) << row;
    for (int row : {24, 75})
        EXPECT_NE(grab.pixel(50, row), drawn) << row;

    brushes.clear();
    brushes.library.currentBrushImage(true);
    // With the library emptied, the old picture must go and not stay behind as if the brush still
    // existed.
    preview.updatePixmap();
    EXPECT_TRUE(preview.previewPixmap().isNull());
}

TEST(GradientStartEnd, OwnChangeIsAnnouncedOnceAndItsEchoIgnored)
{
    PanelRig rig;
    GradientStartEnd *range = rig.panel.gradientRange();
    // The change travels to the panel and comes back to this widget as an echo. If the echo were
    // handled as a new change, the value would be announced twice or be altered by rounding.
    range->startSpinBox()->setValue(30);
    EXPECT_EQ(rig.log.named("start"), QStringList({"start:0.3"}));
    EXPECT_EQ(range->startSpinBox()->value(), 30);
    // from elsewhere (the strip) the box follows
    rig.panel.fgPartEndOfGradientChangedSlot(0.456);
    // The box shows whole percents, so 0.456 is rounded to 46.
    EXPECT_EQ(range->endSpinBox()->value(), 46);
}

TEST(GradientStartEnd, PartTypeDecidesTheControls)
{
    FakeWindow win;
    GradientStartEnd range(&win, nullptr, "gradient min max");
    struct Case {
        FgPartType type;
        bool caption, start, dash, end;
    } cases[] = {{FgPartEndOnly, true, false, false, true},
                 {FgPartNone, false, false, false, false},
                 {FgPartStartEnd, true, true, true, true}};
    // One widget goes through all types in turn, so the last case also shows that controls hidden
    // by FgPartNone come back.
    for (const Case &c : cases) {
        range.setFgPartType(c.type);
        EXPECT_EQ(!range.captionLabel()->isHidden(), c.caption) << c.type;
        EXPECT_EQ(!range.startSpinBox()->isHidden(), c.start) << c.type;
        EXPECT_EQ(!range.dashLabel()->isHidden(), c.dash) << c.type;
        EXPECT_EQ(!range.endSpinBox()->isHidden(), c.end) << c.type;
    }
}

TEST(VisualSelectGradientStartEnd, PressPicksTheNearerMarkAndDragsInPercents)
{
    FakeWindow win;
    VisualSelectGradientStartEnd strip(&win, nullptr, "visual select gradient min max");
    // 101 pixels give 100 steps, so an x position equals its percentage: the marks lie at 20 and
    // 80.
    strip.resize(101, 60);
    strip.setFgPartType(FgPartStartEnd);
    strip.setFgPartStartOfGradientSlot(0.2);
    strip.setFgPartEndOfGradientSlot(0.8);
    SignalLog log;
    log.watch(&strip, &VisualSelectGradientStartEnd::fgPartStartOfGradientChanged, "start");
    log.watch(&strip, &VisualSelectGradientStartEnd::fgPartEndOfGradientChanged, "end");

    // The press is equally far from both marks, and the tie goes to the start, which jumps to the
    // pressed place at once.
    QTest::mousePress(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10)); // 30 and 30: the start
    QTest::mouseRelease(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    EXPECT_EQ(log.entries, QStringList({"start:0.5"}));
    EXPECT_DOUBLE_EQ(strip.startValue(), 0.5);
    strip.setFgPartStartOfGradientSlot(0.2);
    log.clear();
    // 60 is 40 away from the start, now back at 20, and 20 away from the end, so the end is taken
    // and moves to 0.6.
    QTest::mousePress(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10)); // nearer the end
    // Builds the move by hand so that it carries the left button as held, and sends it directly,
    // so it is handled before the call returns.
    auto drag = [&](int x) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&strip, &move);
    };
    // Positions beyond the strip are held to its range: -7 gives 0 and 500 gives 1. The drag keeps
    // hold of the end mark even at 0, where it has passed the start at 0.2.
    drag(-7);
    drag(500);
    drag(33);
    EXPECT_EQ(log.entries, QStringList({"end:0.6", "end:0", "end:1", "end:0.33"}));
    EXPECT_DOUBLE_EQ(strip.endValue(), 0.33);

    // the end only: any press moves the end
    strip.setFgPartType(FgPartEndOnly);
    log.clear();
    // Close to the left edge, where the start mark would win if both were in use; with the end
    // alone it becomes 0.02.
    QTest::mousePress(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(2, 10));
    EXPECT_EQ(log.entries, QStringList({"end:0.02"}));
    // no share: presses are ignored
    strip.setFgPartType(FgPartNone);
    log.clear();
    QTest::mousePress(&strip, Qt::LeftButton, Qt::NoModifier, QPoint(2, 10));
    EXPECT_TRUE(log.entries.isEmpty());
}

// What the panel does not show at first is made on first use: not made
// when the panel is made and shown, made and wired when first needed.
TEST(PenBrushUtil, HiddenPartsAreMadeOnFirstUse)
{
    // One row for each part made late: made asks whether it exists without creating it, use does
    // what should bring it about, and check proves that it is connected.
    struct Part {
        const char *name;
        std::function<bool(PanelRig &)> made;
        std::function<void(PanelRig &)> use;
        std::function<void(PanelRig &)> check;
    };
    const Part parts[] = {
        {"range picture", [](PanelRig &r) { return r.panel.rangePreview()->pictureMade(); },
         [](PanelRig &r) { r.panel.fgPartEndOfGradientChangedSlot(0.5); },
         [](PanelRig &r) {
             VisualSelectGradientStartEnd *strip = r.panel.rangePreview();
             EXPECT_TRUE(strip->isVisible());
             EXPECT_EQ(strip->endValue(), 0.5);
             // wired: a later change draws at once
             const int drawn = strip->updateCount();
             r.panel.setBgFgIndxCol(1, 0xffff0000, 2, 0xff0000ff);
             EXPECT_GT(strip->updateCount(), drawn);
         }},
        {"pen height box", [](PanelRig &r) { return r.panel.penBrushSet()->ySpinBoxMade(); },
         [](PanelRig &r) {
             r.panel.penBrushSet()->xSpinBox()->setValue(4);
             // Checking the button unlinks the sizes, which is the first time a separate height
             // box is needed. It has to take over the width's 4.
             r.panel.penBrushSet()->linkButton()->setChecked(true);
         },
         [](PanelRig &r) {
             SpinBoxTrampoline *y = r.panel.penBrushSet()->ySpinBox();
             EXPECT_TRUE(y->isVisible());
             EXPECT_EQ(y->value(), 4);
             // Two steps along the focus chain: the first reaches the width box's inner edit, the
             // second must reach the height box although it was made much later.
             EXPECT_EQ(r.panel.penBrushSet()->xSpinBox()->nextInFocusChain()->nextInFocusChain(), y)
                 << "tab goes from the width box (and its edit) to the height box";
             r.log.clear();
             y->setValue(6);
             EXPECT_EQ(r.log.named("size"), QStringList({"size:4x6"}));
         }},
    };
    for (const Part &p : parts) {
        SCOPED_TRACE(p.name);
        PanelRig rig;
        rig.panel.initPenBrush();
        rig.panel.show();
        runPosted();
        // Building, initialising and showing the panel must not create the part, even after the
        // posted steps have run.
        EXPECT_FALSE(p.made(rig));
        p.use(rig);
        runPosted();
        EXPECT_TRUE(p.made(rig));
        p.check(rig);
    }
}

// Linked sizes reach the tools while the height box is not made yet.
TEST(PenBrushUtil, LinkedSizesWithoutTheHeightBox)
{
    PanelRig rig;
    PenBrushSet *set = rig.panel.penBrushSet();
    set->xSpinBox()->setValue(5);
    set->increasePenHeight(1); // linked: the height follows the width only
    // Has to be asked before ySpinBox() is called below, because that call creates the box.
    EXPECT_FALSE(set->ySpinBoxMade());
    EXPECT_EQ(rig.panel.lineSize(), QSize(5, 5));
    EXPECT_EQ(set->storedSize(), QSize(5, 5));
    EXPECT_EQ(rig.log.named("size").last(), "size:5x5");
    EXPECT_EQ(set->ySpinBox()->value(), 5); // made with the kept value
}
