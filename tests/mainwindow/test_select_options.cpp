// The selection options panel as the window builds and answers it: the
// position boxes count from 1, y from the image's bottom row.
#include "WindowTestUtil.h"

#include "document/KanvoxDoc.h"
#include "mainwindow/KanvoxApp.h"
#include "tools/SelectProp.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace wintest;

namespace {


void type(QSpinBox* box, const QString& text)
{
    box->selectAll();
    QTest::keyClicks(box, text);
}

} // namespace

TEST(SelectOptions, PositionBoxesMoveTheFloatingLayer)
{
    std::unique_ptr<KanvoxApp, WindowDeleter> w(new KanvoxApp(nullptr, 1));
    w->loadDocSlot(writePng("select-options.png", 50, 100), false);
    KanvoxDoc* doc = w->document();
    ASSERT_TRUE(doc->createLayerFromArea(10, 90, 10, 10, SelectionLayer, Layer::RectangleG, true));
    Layer* l = doc->currentLayer();
    SelectProp* panel = w->selectOptions();

    // a selection still being defined has no position to edit
    EXPECT_FALSE(panel->posYSpin->isEnabled());
    w->setCurrentLayerPosY(5);
    EXPECT_EQ(l->pos.bottom(), 99);

    doc->setCurrentLayerResizeable(false);
    doc->emitLayerChanged(true, false);
    ASSERT_TRUE(panel->posYSpin->isEnabled());
    type(panel->posYSpin, "1");
    EXPECT_EQ(l->pos.bottom(), 99); // its bottom row 99 is y 1
    type(panel->posYSpin, "10");
    EXPECT_EQ(l->pos.bottom(), 90);
    type(panel->posXSpin, "3");
    EXPECT_EQ(l->pos.left(), 2);

    // a position only shown moves nothing
    panel->setPosX(30);
    panel->setPosY(40);
    EXPECT_EQ(l->pos.topLeft(), QPoint(2, 81));
}

TEST(SelectOptions, UntickingRepeatResizeMakesTheLayerNormal)
{
    std::unique_ptr<KanvoxApp, WindowDeleter> w(new KanvoxApp(nullptr, 1));
    w->loadDocSlot(writePng("select-repeat.png", 50, 50), false);
    KanvoxDoc* doc = w->document();
    ASSERT_TRUE(doc->createLayerFromArea(10, 10, 10, 10, SelectionLayer, Layer::RectangleG, true));
    Layer* l = doc->currentLayer();
    QCheckBox* box = w->selectOptions()->repeatResizeBox;
    box->click();
    ASSERT_TRUE(l->isMoved());
    doc->adjustCurrentLayerRect(0, 0, 15, 0);
    ASSERT_EQ(l->imageBuf.width(), 10);
    box->click();
    EXPECT_FALSE(l->isMoved());
    EXPECT_EQ(l->imageBuf.width(), 25);
    EXPECT_EQ(l->pos.width(), 25);
}
