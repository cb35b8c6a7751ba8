// The colour swatches (signals, geometry) and the pointer read-out.
#include "panels/ColorChangeBtn.h"

#include "PenFixture.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "panels/PenBrushSet.h"
#include "panels/VeskColorDialog.h"
#include "testsupport.h"
#include "tools/OptionPanels.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <QSpinBox>

#include <gtest/gtest.h>

using namespace pentest;

namespace {

// Builds a swatch button tied to a selector set and records the button's signals in order as
// "name:value" strings, so a test can compare a whole sequence at once. Members are constructed in
// the order declared: the set needs the window and the button needs the set. Tests usually put the
// button into a known state, clear the log so the setup's signals drop out, act once, and then
// compare the entries. The click helpers take their points from the button's current layout, so
// they stay valid when its geometry changes.
struct SwatchRig {
    FakeWindow win;
    PenBrushSet set{&win, nullptr, "penBrushSet"};
    ColorChangeBtn btn{nullptr, "ColorChangeBtn", &set};
    SignalLog log;

    SwatchRig()
    {
        btn.resize(60, 50);
        log.watch(&btn, &ColorChangeBtn::fgChanged, "fg");
        log.watch(&btn, &ColorChangeBtn::bgChanged, "bg");
        log.watch(&btn, &ColorChangeBtn::fgChangedIndx, "fgIndx");
        log.watch(&btn, &ColorChangeBtn::bgChangedIndx, "bgIndx");
        log.watch(&btn, &ColorChangeBtn::fgTransparentChanged, "fgT");
        log.watch(&btn, &ColorChangeBtn::bgTransparentChanged, "bgT");
        log.watch(&btn, &ColorChangeBtn::setColorSigIndx, "active");
        log.watch(&btn, &ColorChangeBtn::setColorSig, "colour");
    }
    QPoint inFg() { return btn.currentLayout().fg.topLeft() + QPoint(2, 2); }
    // Measured from the bottom right corner because the foreground covers the background's top
    // left, where a click would hit the wrong side.
    QPoint inBg() { return btn.currentLayout().bg.bottomRight() - QPoint(2, 2); }
};

} // namespace

TEST(ColorChangeBtn, StartsBlackOnWhiteWithoutIndices)
{
    SwatchRig rig;
    EXPECT_EQ(rig.btn.foreground(), 0xff000000u);
    EXPECT_EQ(rig.btn.background(), 0xffffffffu);
    // An index of -1 means the side holds a plain colour with no palette entry.
    EXPECT_EQ(rig.btn.fgIndex(), -1);
    EXPECT_EQ(rig.btn.bgIndex(), -1);
    // Side 0 is the foreground and side 1 the background.
    EXPECT_EQ(rig.btn.activeSide(), 0);
}

TEST(ColorChangeBtn, RightClickMakesOneSideTransparentAndTheOtherOpaque)
{
    SwatchRig rig;
    // The background starts out transparent so that the click has something to undo on the other
    // side.
    rig.btn.setBgTransparent(true);
    rig.log.clear();
    QTest::mouseClick(&rig.btn, Qt::RightButton, Qt::NoModifier, rig.inFg());
    // The clicked side is announced first, then the side turned opaque.
    EXPECT_EQ(rig.log.entries, QStringList({"fgT:true", "bgT:false"}));
    EXPECT_TRUE(rig.btn.fgTransparent());
    EXPECT_FALSE(rig.btn.bgTransparent());
    // a left click on the background makes it active and announces its index
    rig.btn.setBgFgIndxCol(3, 0xff000000, 5, 0xffffffff);
    rig.log.clear();
    QTest::mouseClick(&rig.btn, Qt::LeftButton, Qt::NoModifier, rig.inBg());
    EXPECT_EQ(rig.btn.activeSide(), 1);
    EXPECT_EQ(rig.log.entries, QStringList({"active:5"}));
}

TEST(ColorChangeBtn, DialogColourWithOneSharedIndexSetsBoth)
{
    SwatchRig rig;
    // Both sides point at entry 7, so a new colour for that entry has to show on both, with one
    // "colour" signal for each.
    rig.btn.setBgFgIndxCol(7, 0xff010203, 7, 0xff010203);
    rig.log.clear();
    rig.btn.colorChgSlot(0xff102030);
    EXPECT_EQ(rig.btn.foreground(), 0xff102030u);
    EXPECT_EQ(rig.btn.background(), 0xff102030u);
    EXPECT_EQ(rig.log.named("colour").size(), 2);

    // different indices: only the active side
    rig.btn.setBgFgIndxCol(2, 0xff000000, 4, 0xffffffff);
    rig.log.clear();
    rig.btn.colorChgSlot(0xff405060);
    // No click has moved the active side, so it is still the foreground that takes the colour.
    EXPECT_EQ(rig.btn.foreground(), 0xff405060u);
    EXPECT_EQ(rig.btn.background(), 0xffffffffu);
    EXPECT_EQ(rig.log.named("colour").size(), 1);
}

// The colour dialog is built when first asked for, beside the swatches, and
// starts from the colour last picked; Cancel gives that colour back.
TEST(ColorChangeBtn, ColourDialogBuiltOnFirstAskStartsFromThePickedColour)
{
    FakeWindow win;
    PenBrushSet set{&win, nullptr, "penBrushSet"};
    QWidget holder;
    // The holder owns the button through Qt's parent link, and the dialog too, which becomes the
    // button's sibling and not its child.
    auto* btn = new ColorChangeBtn(&holder, "ColorChangeBtn", &set);
    btn->setColorSlot(0xff112233);
    // setForeground changes the swatch without counting as a pick. The two colours differ so that
    // the reject below shows which one the dialog started from: 0xff112233, the picked one.
    btn->setForeground(QColor(0xff445566));
    EXPECT_EQ(holder.findChild<VeskColorDialog*>(), nullptr);

    VeskColorDialog* dialog = btn->colorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent(), &holder);
    EXPECT_EQ(btn->colorDialog(), dialog);
    dialog->reject();
    EXPECT_EQ(btn->foreground(), 0xff112233u);

    // Once built, later picks reach it directly.
    btn->setColorSlot(0xff778899);
    // Moves the foreground away from the pick again, so that getting 0xff778899 back can only come
    // from the dialog.
    btn->setForeground(QColor(0xff000000));
    dialog->reject();
    EXPECT_EQ(btn->foreground(), 0xff778899u);
    EXPECT_EQ(holder.findChildren<VeskColorDialog*>().size(), 1);
}

TEST(ColorChangeBtn, ColourMapEntryEqualToTheOtherSideSetsBoth)
{
    SwatchRig rig;
    rig.btn.setBgFgIndxCol(2, 0xff000000, 4, 0xffffffff);
    QSignalSpy current(&rig.btn, &ColorChangeBtn::setCurrentColor);
    // The active foreground moves from entry 2 to entry 4, which the background already uses, so
    // the background takes the new colour as well. The spy was made after the setup, so all three
    // signals counted below come from this one call.
    rig.btn.setColorSlot(0xffaa0000, 4);
    EXPECT_EQ(rig.btn.foreground(), 0xffaa0000u);
    EXPECT_EQ(rig.btn.background(), 0xffaa0000u);
    EXPECT_EQ(rig.btn.activeSide(), 0);
    EXPECT_EQ(current.count(), 3);
    // a plain colour keeps the index
    rig.btn.setColorSlot(0xff00bb00);
    EXPECT_EQ(rig.btn.fgIndex(), 4);
    EXPECT_EQ(rig.btn.foreground(), 0xff00bb00u);
}

TEST(ColorChangeBtn, RefreshDropsIndicesOnlyWhenBothAreValid)
{
    struct Case {
        int fg, bg, fgAfter, bgAfter;
    } cases[] = {{3, -1, 3, -1}, {3, 4, -1, -1}, {-1, -1, -1, -1}};
    // Each case gets a new rig, so no index carries over from the case before.
    for (const Case &c : cases) {
        SwatchRig rig;
        rig.btn.setBgFgIndxCol(c.fg, 0xff000000, c.bg, 0xffffffff);
        rig.log.clear();
        rig.btn.refresh(0);
        EXPECT_EQ(rig.btn.fgIndex(), c.fgAfter);
        EXPECT_EQ(rig.btn.bgIndex(), c.bgAfter);
        // Colours are logged as unsigned decimals: 4278190080 is 0xff000000 and 4294967295 is
        // 0xffffffff. All four signals are sent even when the indices stay as they were.
        EXPECT_EQ(rig.log.entries, QStringList({"fg:4278190080", "bg:4294967295", QString("fgIndx:%1").arg(c.fgAfter),
                                                QString("bgIndx:%1").arg(c.bgAfter)}));
    }
}

TEST(ColorChangeBtn, SwapExchangesColoursIndicesAndTransparency)
{
    // The swap is tried with either side active, because the last signal depends on it.
    for (int side : {0, 1}) {
        SwatchRig rig;
        rig.btn.setBgFgIndxCol(2, 0xff111111, 9, 0xff999999);
        rig.btn.setFgTransparent(true);
        if (side == 1)
            QTest::mouseClick(&rig.btn, Qt::LeftButton, Qt::NoModifier, rig.inBg());
        rig.log.clear();
        rig.btn.swap();
        EXPECT_EQ(rig.btn.fgIndex(), 9);
        EXPECT_EQ(rig.btn.bgIndex(), 2);
        EXPECT_EQ(rig.btn.foreground(), 0xff999999u);
        EXPECT_FALSE(rig.btn.fgTransparent());
        EXPECT_TRUE(rig.btn.bgTransparent());
        // 4288256409 is 0xff999999 and 4279308561 is 0xff111111. The active side itself does not
        // move; it announces the index it has just received, so the foreground reports 9 and the
        // background 2.
        EXPECT_EQ(rig.log.entries,
                  QStringList({"fg:4288256409", "bg:4279308561", "fgIndx:9", "bgIndx:2", "fgT:false", "bgT:true",
                               side == 0 ? "active:9" : "active:2"}));
    }
    // a click on the arrow swaps too
    SwatchRig rig;
    rig.btn.setBgFgIndxCol(1, 0xff000000, 6, 0xffffffff);
    QTest::mouseClick(&rig.btn, Qt::LeftButton, Qt::NoModifier, rig.btn.currentLayout().arrow.center());
    EXPECT_EQ(rig.btn.fgIndex(), 6);
}

TEST(ColorChangeBtn, SizesFollowTheTextBox)
{
    // The scales are ratios of the text box to fixed unit sizes: 21 / 33 is about 0.636, 21 / 34
    // about 0.618 and 17 / 41 about 0.415.
    const swatches::Scales s = swatches::scalesFor(QSize(21, 17));
    EXPECT_DOUBLE_EQ(s.preferred, 21.0 / 33);
    EXPECT_DOUBLE_EQ(s.minimumX, 21.0 / 34);
    EXPECT_DOUBLE_EQ(s.minimumY, 17.0 / 41);
    // These sizes fit a drawing of 50 x 42 units with fractions cut off: 50 * 0.636 gives 31 and
    // 42 * 0.636 gives 26. A span of 0 sets no limit, and a span of 30 is already taller than 26,
    // so neither changes the result.
    EXPECT_EQ(swatches::sizeFor(s.preferred, s.preferred, s, 0), QSize(31, 26));
    EXPECT_EQ(swatches::sizeFor(s.preferred, s.preferred, s, 30), QSize(31, 26));
    // a shorter selector: shrunk, but not below the minimum scales
    EXPECT_EQ(swatches::sizeFor(s.preferred, s.preferred, s, 20), QSize(30, 20));
    EXPECT_EQ(swatches::sizeFor(s.minimumX, s.minimumY, s, 0), QSize(30, 17));

    // the widget measures "999" in its own font
    const QFont former = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    ColorChangeBtn alone(nullptr, "ColorChangeBtn", nullptr); // no selector: no span
    const QRect text = QFontMetrics(alone.font()).boundingRect(QStringLiteral("999"));
    // Put back before the ASSERT below, which leaves the test on failure and would otherwise pass
    // the font on to later tests.
    QApplication::setFont(former);
    ASSERT_GT(text.width(), 0);
    const swatches::Scales own = swatches::scalesFor(text.size());
    EXPECT_EQ(alone.minimumSizeHint(), alone.minimumSize());
    EXPECT_EQ(alone.minimumSize(), swatches::sizeFor(own.minimumX, own.minimumY, own, 0));
    EXPECT_EQ(alone.sizeHint(), swatches::sizeFor(own.preferred, own.preferred, own, 0));
}

TEST(ColorChangeBtn, PaintingRectanglesFollowTheWidgetSize)
{
    struct Case {
        QSize widget;
        int span;
        QRect fg, bg, arrow;
    } cases[] = {
        {{50, 42}, 0, {0, 0, 35, 25}, {15, 17, 35, 25}, {37, 3, 11, 11}},
        {{100, 84}, 84, {0, 0, 70, 50}, {30, 34, 70, 50}, {75, 6, 22, 22}}, // span above 42 units
        {{25, 21}, 0, {0, 0, 17, 12}, {7, 8, 17, 12}, {17, 1, 5, 5}},       // narrower and lower
    };
    for (const Case &c : cases) {
        const swatches::Layout l = swatches::layoutFor(c.widget, c.span, 1.0);
        EXPECT_EQ(l.fg, c.fg) << c.widget.width();
        EXPECT_EQ(l.bg, c.bg) << c.widget.width();
        EXPECT_EQ(l.arrow, c.arrow) << c.widget.width();
    }
}

TEST(CoordsWidget, CountsColumnsFromTheLeftAndRowsFromTheBottom)
{
    CoordsWidget w(nullptr, "coords widget");
    w.showCoords(5, 5); // no frame yet
    EXPECT_TRUE(w.xText().isEmpty());
    // A QRect built from two points includes both, so this frame is 100 columns by 50 rows.
    w.setCoordinateFrame(QRect(QPoint(0, 0), QPoint(99, 49)));
    // Both counts start at 1. Row 49 is the lowest and reads 1, while row 0 reads 49 - 0 + 1 = 50.
    w.showCoords(0, 49);
    EXPECT_EQ(w.xText(), "1");
    EXPECT_EQ(w.yText(), "1");
    w.showCoords(99, 0);
    EXPECT_EQ(w.xText(), "100");
    EXPECT_EQ(w.yText(), "50");
    // One step beyond the right, left and bottom edges: a point outside the frame leaves the last
    // reading in place.
    for (QPoint outside : {QPoint(100, 0), QPoint(-1, 3), QPoint(3, 50)}) {
        w.showCoords(outside.x(), outside.y());
        EXPECT_EQ(w.xText(), "100");
        EXPECT_EQ(w.yText(), "50");
    }
}

TEST(CoordsWidget, SelectionSizeGoesToTheSelectionPanel)
{
    CoordsWidget w(nullptr, "coords widget");
    w.setCoordinateFrame(QRect(0, 0, 100, 50));
    w.showSelection(QRect(QPoint(10, 5), QPoint(19, 14))); // no panel: only the text
    EXPECT_EQ(w.infoText(), "10x10");
    SelectProp panel(nullptr, nullptr, nullptr, "SelectToolProp");
    w.setSelectProp(&panel);
    w.showSelection(QRect(QPoint(10, 5), QPoint(19, 14)));
    // The panel gets the selection's lower left corner in the same counting as the pointer: column
    // 10 + 1 = 11, and row 14 of a frame ending at 49 gives 49 - 14 + 1 = 36.
    EXPECT_EQ(panel.posXSpin->value(), 11);
    EXPECT_EQ(panel.posYSpin->value(), 36);
    w.clearSelection();
    EXPECT_TRUE(w.infoText().isEmpty());
}

TEST(CoordsWidget, ColourReadOut)
{
    // The first palette number is global state, so it is saved here and restored at the end.
    const int first = getFirstPaletteColor();
    setFirstPaletteColor(1);
    CoordsWidget w(nullptr, "coords widget");
    struct Case {
        uchar r, g, b, a;
        int indx;
        // The index is passed counting from 1, and 0 means there is none. A colour that is not
        // fully opaque uses the RGBA form and leaves the index out.
        const char *text;
    } cases[] = {
        {255, 0, 0, 255, 12, "12-RGB(255,0,0)"},
        {10, 20, 30, 128, 12, "RGBA(10,20,30,128)"},
        {10, 20, 30, 128, 0, "RGBA(10,20,30,128)"},
        {1, 2, 3, 255, 0, "RGB(1,2,3)"},
    };
    for (const Case &c : cases) {
        w.setRGBA(c.r, c.g, c.b, c.a, c.indx);
        EXPECT_EQ(w.infoText(), c.text);
    }
    // the same colour again after a selection size, or under another
    // first palette number, is written again
    w.setRGBA(255, 0, 0, 255, 12);
    w.showSelection(QRect(0, 0, 4, 3));
    EXPECT_EQ(w.infoText(), "4x3");
    w.setRGBA(255, 0, 0, 255, 12);
    EXPECT_EQ(w.infoText(), "12-RGB(255,0,0)");
    w.clearSelection();
    w.setRGBA(255, 0, 0, 255, 12);
    EXPECT_EQ(w.infoText(), "12-RGB(255,0,0)");
    setFirstPaletteColor(0);
    w.setRGBA(255, 0, 0, 255, 12);
    // The printed number is the passed index less 1 plus the first palette number: 12 - 1 + 0 =
    // 11, where a first number of 1 gave 12.
    EXPECT_EQ(w.infoText(), "11-RGB(255,0,0)");
    setFirstPaletteColor(first);
}

TEST(CoordsWidget, RightToLeftMirrorsTheCaptions)
{
    testsupport::TempDir dir;
    // Entry 0 of the catalog carries the reading direction: 1 for right to left, 0 for left to
    // right.
    testsupport::writeFile(dir.file("rtl.msg"), "#0\n1\n");
    testsupport::writeFile(dir.file("ltr.msg"), "#0\n0\n");
    MessageCatalog::clear();
    ASSERT_TRUE(MessageCatalog::loadFile(QString::fromStdString(dir.file("rtl.msg"))));
    ASSERT_TRUE(isRightToLeft());
    // A caption takes its direction when the widget is built. This one is checked only after the
    // other catalog is loaded, and must still be mirrored.
    CoordsWidget rtl(nullptr, "coords widget");
    MessageCatalog::clear();
    ASSERT_TRUE(MessageCatalog::loadFile(QString::fromStdString(dir.file("ltr.msg"))));
    CoordsWidget ltr(nullptr, "coords widget");
    EXPECT_EQ(rtl.xCaption()->text(), " :X");
    EXPECT_EQ(rtl.yCaption()->text(), " :Y");
    EXPECT_TRUE(rtl.xCaption()->alignment() & Qt::AlignLeft);
    EXPECT_EQ(ltr.xCaption()->text(), "X: ");
    EXPECT_TRUE(ltr.xCaption()->alignment() & Qt::AlignRight);
    // The catalog is shared by the whole process, so it is emptied for the tests that follow.
    MessageCatalog::clear();
}
