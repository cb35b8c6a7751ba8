// The spray and stitch forms and the wand panel.
#include "widgets/SpinBoxTrampoline.h"
#include "tools/MagicWandTool.h"
#include "tools/SprayStitchForms.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A panel with slots named after the forms' controls.
class NamedSlotsPanel : public QWidget {
    Q_OBJECT
public:
    int lenChanges = 0, wholeImageToggles = 0, radiusChanges = 0;
public slots:
    // Qt connects a slot by name when it reads on_, the control's object name, an underscore and
    // the signal, so renaming either the control or the slot leaves the counter at zero.
    void on_sbLen_valueChanged(int) { ++lenChanges; }
    void on_cbWholeImage_toggled(bool) { ++wholeImageToggles; }
    void on_sbRadius_valueChanged(int) { ++radiusChanges; }
};

} // namespace

TEST(StitchForm, OneTypeChosenOverBothColumns)
{
    QWidget panel;
    StitchPropWidgetUI ui;
    ui.setupUi(&panel);
    // The panel came without an object name, so setupUi gives it the form's.
    EXPECT_EQ(panel.objectName(), "StitchPropWidgetUI");
    EXPECT_EQ(panel.size(), QSize(163, 203));
    QRadioButton *all[] = {ui.rbLeft, ui.rbRight, ui.rbLeftRight, ui.rbLeftRight2,
                           ui.rbUp,   ui.rbDown,  ui.rbUpDown,    ui.rbUpDown2};
    EXPECT_TRUE(ui.rbLeft->isChecked());
    EXPECT_EQ(ui.bgType->buttons().size(), 8);
    ui.rbLeftRight2->setChecked(true);
    // Checking a second button of the same group must uncheck rbLeftRight2, so the loop expects
    // exactly one of the eight to be on.
    ui.rbUpDown2->setChecked(true);
    for (QRadioButton *b : all)
        EXPECT_EQ(b->isChecked(), b == ui.rbUpDown2) << b->objectName().toStdString();
    EXPECT_EQ(ui.bgType->checkedButton(), ui.rbUpDown2);
}

TEST(Forms, SpinBoxRanges)
{
    QWidget stitchPanel, sprayPanel;
    StitchPropWidgetUI stitch;
    stitch.setupUi(&stitchPanel);
    SprayPropWidgetUI spray;
    spray.setupUi(&sprayPanel);
    struct Case {
        QSpinBox *box;
        int lo, hi;
    } cases[] = {{stitch.sbLen, 2, 1000}, {spray.sbNumPoints, 1, 999}, {spray.sbRadius, 1, 999}};
    // The starting length is read first, since the loop below leaves the box at its upper limit.
    EXPECT_EQ(stitch.sbLen->value(), 5);
    for (const Case &c : cases) {
        // Out-of-range values are clamped, not refused: for sbLen, 2 - 5 = -3 becomes 2 and 1000 +
        // 5 becomes 1000. The step down from the lower limit must stay there, so wrapping has to
        // be off.
        c.box->setValue(c.lo - 5);
        EXPECT_EQ(c.box->value(), c.lo) << c.box->objectName().toStdString();
        c.box->stepBy(-1);
        EXPECT_EQ(c.box->value(), c.lo);
        c.box->setValue(c.hi + 5);
        EXPECT_EQ(c.box->value(), c.hi);
    }
    EXPECT_EQ(sprayPanel.size(), QSize(203, 77));
}

TEST(Forms, SlotsByNameConnectToEveryControl)
{
    NamedSlotsPanel stitchPanel, sprayPanel;
    stitchPanel.setObjectName("stitchProp"); // a name of its own is kept
    StitchPropWidgetUI stitch;
    stitch.setupUi(&stitchPanel);
    SprayPropWidgetUI spray;
    spray.setupUi(&sprayPanel);
    EXPECT_EQ(stitchPanel.objectName(), "stitchProp");
    // A spin box signals only when its value changes, so the values set here must differ from the
    // starting ones; sbLen starts at 5, and 9 gives one call.
    stitch.sbLen->setValue(9);
    stitch.cbWholeImage->setChecked(true);
    spray.sbRadius->setValue(20);
    EXPECT_EQ(stitchPanel.lenChanges, 1);
    EXPECT_EQ(stitchPanel.wholeImageToggles, 1);
    EXPECT_EQ(sprayPanel.radiusChanges, 1);
}

TEST(MagicToolProp, ShowsAndHidesTheSelectionPanelWithItAndReemits)
{
    QWidget selectProp;
    MagicToolProp panel(nullptr, "magicWandProp", &selectProp);
    EXPECT_EQ(panel.objectName(), "magicWandProp");
    EXPECT_EQ(panel.toleranceSpin->minimum(), 0);
    EXPECT_EQ(panel.toleranceSpin->maximum(), 128);
    panel.showWidget();
    EXPECT_TRUE(selectProp.isVisible());
    EXPECT_TRUE(panel.isVisible());
    panel.hideWidget();
    EXPECT_FALSE(selectProp.isVisible());
    EXPECT_FALSE(panel.isVisible());

    // The spies are attached after the showing and hiding, so a count of one belongs to the edits
    // below.
    QSignalSpy values(&panel, &MagicToolProp::valueChanged);
    QSignalSpy whole(&panel, &MagicToolProp::selectWholeImage);
    panel.toleranceSpin->setValue(7);
    panel.wholeImageBox->setChecked(true);
    // This has to stop the test on failure, as at(0) of an empty spy would be out of range.
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(0).toInt(), 7);
    ASSERT_EQ(whole.count(), 1);
    EXPECT_TRUE(whole.at(0).at(0).toBool());
    EXPECT_EQ(panel.tolerance(), 7);
}

#include "test_option_forms.moc"
