// The selection options panel: transparency modes, the repeat-resize box,
// the position boxes and the alignment buttons, on a real document.
#include "SelectFixture.h"

#include "tools/SelectProp.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace seltest;

namespace {

// A shown panel wired to the document by hand, so that it follows a change of the current layer or
// of its moved state. The panel is declared after the base and so is destroyed before the document
// it points to.
struct PropRig : SelectRig {
    SelectProp panel{&select, &doc, nullptr, "SelectToolProp"};
    PropRig()
    {
        QObject::connect(&doc, &KanvoxDoc::layerChanged, &panel, &SelectProp::layerChangedSlot);
        QObject::connect(&doc, &KanvoxDoc::layerMovedStatusChanged, &panel, &SelectProp::layerChangedSlot);
        panel.show();
    }
};

} // namespace

// The radio buttons choose the blend and each box decides whether its mode applies: 0 when
// unchecked, otherwise 1 for average, 2 for add and 3 for difference. A new panel has average for
// the first and nothing for the second.
TEST(SelectProp, TransparencyModes)
{
    PropRig rig;
    EXPECT_EQ(rig.panel.objectName(), QStringLiteral("SelectToolProp"));
    EXPECT_EQ(rig.panel.firstTransparencyMode(), 1);
    EXPECT_EQ(rig.panel.secondTransparencyMode(), 0);
    struct Case {
        QRadioButton *button;
        bool first, second;
        int firstMode, secondMode;
    } cases[] = {
        {rig.panel.blendDifferenceButton, true, true, 3, 3},
        {rig.panel.blendDifferenceButton, false, true, 0, 3},
        {rig.panel.blendAddButton, true, false, 2, 0},
        {rig.panel.blendAverageButton, false, false, 0, 0},
    };
    for (const Case &c : cases) {
        c.button->setChecked(true);
        rig.panel.firstTransparencyBox->setChecked(c.first);
        rig.panel.secondTransparencyBox->setChecked(c.second);
        EXPECT_EQ(rig.panel.firstTransparencyMode(), c.firstMode);
        EXPECT_EQ(rig.panel.secondTransparencyMode(), c.secondMode);
    }
    // a toggle redraws the floating layers at once
    ASSERT_TRUE(rig.doc.createLayerFromArea(10, 10, 5, 5, SelectionLayer, Layer::RectangleG, true));
    // The spy is made after the layer, so refreshes from its creation are not counted. The last
    // case left the first box unchecked, so checking it is a real change.
    QSignalSpy refresh(&rig.doc, &KanvoxDoc::refreshSig);
    rig.panel.firstTransparencyBox->setChecked(true);
    EXPECT_EQ(refresh.size(), 1);
    // Without a focus policy a click on the button leaves the keyboard focus where it was.
    EXPECT_EQ(rig.panel.blendAverageButton->focusPolicy(), Qt::NoFocus);
}

TEST(SelectProp, RepeatResizeBox)
{
    PropRig rig;
    QSignalSpy convert(&rig.panel, &SelectProp::signalConvertResizeRepeatLayerToNormal);
    ASSERT_TRUE(rig.doc.createLayerFromArea(10, 10, 20, 20, SelectionLayer, Layer::CircleG, true));
    Layer *ellipse = rig.doc.currentLayer();
    QCheckBox *box = rig.panel.repeatResizeBox;
    ASSERT_TRUE(box->isEnabled());
    box->click();
    // The box does not turn an ellipse into a moved layer, as it does with the rectangle below.
    EXPECT_FALSE(ellipse->isMoved());
    box->click();
    EXPECT_EQ(convert.size(), 1);

    ASSERT_TRUE(rig.doc.createLayerFromArea(40, 40, 20, 20, SelectionLayer, Layer::RectangleG, true));
    Layer *rect = rig.doc.currentLayer();
    // Puts the box into a known state, so that the next click is sure to check it.
    box->setChecked(false);
    box->click();
    EXPECT_TRUE(rect->isMoved());
    EXPECT_TRUE(box->isChecked());
    // a moved layer keeps its position boxes, a resizeable unmoved one not
    EXPECT_TRUE(rig.panel.posXSpin->isEnabled());
    box->click();
    // The spy counts through the whole test: one request from the ellipse and one from the
    // rectangle.
    EXPECT_EQ(convert.size(), 2);

    // The main layer has nothing to resize but keeps its position boxes, until
    // setLayerControlsEnabled turns off the position and alignment controls together.
    rig.doc.selectLayer(0);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(rig.panel.posXSpin->isEnabled());
    EXPECT_TRUE(rig.panel.posYSpin->isEnabled());
    rig.panel.setLayerControlsEnabled(false);
    for (QWidget *w : {static_cast<QWidget *>(rig.panel.posXSpin), static_cast<QWidget *>(rig.panel.posYSpin),
                       static_cast<QWidget *>(rig.panel.alignLeftButton),
                       static_cast<QWidget *>(rig.panel.alignCenterYButton)})
        EXPECT_FALSE(w->isEnabled());
}

TEST(SelectProp, ShownPositionsAreNoEdits)
{
    PropRig rig;
    // A position of 262140 in either direction is shown as 0, while one pixel less is shown as it
    // is.
    rig.panel.setPosX(262140);
    rig.panel.setPosY(-262140);
    EXPECT_EQ(rig.panel.posXSpin->value(), 0);
    EXPECT_EQ(rig.panel.posYSpin->value(), 0);
    rig.panel.setPosX(262139);
    rig.panel.setPosY(-262139);
    EXPECT_EQ(rig.panel.posXSpin->value(), 262139);
    EXPECT_EQ(rig.panel.posYSpin->value(), -262139);
    // a rubber band shown in the read-out moves nothing
    EXPECT_TRUE(rig.select.calls.empty());

    // The old number is selected so that the typed digits replace it. Only the last command is
    // compared, since the first digit may already send one of its own.
    rig.panel.posYSpin->selectAll();
    QTest::keyClicks(rig.panel.posYSpin, "10");
    EXPECT_EQ(rig.select.calls.back(), "y10");
    rig.panel.posXSpin->selectAll();
    QTest::keyClicks(rig.panel.posXSpin, "7");
    EXPECT_EQ(rig.select.calls.back(), "x7");
}

// The order of the buttons is the order of the command numbers, from 0 for left to 5 for the
// vertical centre. Comparing the whole list also shows that a click sends exactly one command, and
// that the buttons work with just the main layer.
TEST(SelectProp, AlignmentButtons)
{
    PropRig rig;
    QPushButton *buttons[] = {rig.panel.alignLeftButton, rig.panel.alignRightButton, rig.panel.alignTopButton,
                              rig.panel.alignBottomButton, rig.panel.alignCenterXButton,
                              rig.panel.alignCenterYButton};
    for (QPushButton *b : buttons)
        QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(rig.select.calls,
              std::vector<std::string>({"align0", "align1", "align2", "align3", "align4", "align5"}));
}
