// A Bezier curve in edit mode on the canvas as the X server shows it: the
// anchor markers, the selected anchor's handle blocks, and the mode panel.
#include "CurveFixture.h"

#include "screenshot.h"
#include "tools/BezierTool.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QRadioButton>

#include <gtest/gtest.h>

TEST(Screenshot, BezierCurveInEditMode)
{
    {
        toolstest::CurveRig rig;
        QWidget top;
        auto *layout = new QHBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        rig.view.setParent(&top);
        layout->addWidget(&rig.view, 1);
        BezierToolProp panel("bezierProp");
        layout->addWidget(&panel, 0);
        top.resize(420, 200);
        QObject::connect(&rig.view, &KanvoxView::drawContentsSig, &rig.ctrl, &ToolsCtrl::drawViewContentsSlot);

        BezierTool tool(&rig.win, &rig.ops, &rig.doc, &panel, nullptr);
        panel.tool = &tool;
        QObject::connect(&tool, &BezierTool::repaintSig, &rig.ctrl, qOverload<>(&ToolsCtrl::repaintSlot));
        rig.ctrl.setCurrentTool(&tool, false);
        QPolygon pts;
        pts << QPoint(20, 120) << QPoint(40, 30) << QPoint(80, 30) << QPoint(100, 80) << QPoint(120, 130)
            << QPoint(160, 130) << QPoint(180, 40) << QPoint(190, 30);
        tool.points = pts;
        tool.mode = 1;
        panel.checkEditButton();
        rig.ctrl.repaintSlot();
        tool.selected = 3;
        ASSERT_TRUE(testsupport::showOnScreen(&top, 10, 10));

        const QImage screen = testsupport::grabScreen();
        EXPECT_FALSE(testsupport::saveScreenshot(screen.copy(QRect(top.mapToGlobal(QPoint(0, 0)), top.size())),
                                                 QStringLiteral("bezier_edit"))
                         .isEmpty());
        const QPoint origin = rig.view.inner()->mapToGlobal(QPoint(0, 0));
        auto at = [&](int x, int y) { return screen.pixel(origin.x() + x, origin.y() + y) & 0xFFFFFFu; };
        // anchor markers over the black image
        EXPECT_EQ(at(20 + 3, 120), 0xFF8000u);
        EXPECT_EQ(at(180 + 3, 40), 0xFF8000u);
        EXPECT_EQ(at(180 + 1, 40 - 3), 0xFF8000u);
        EXPECT_EQ(at(180 + 4, 40), 0u) << "outside the marker";
        // the handle blocks of the selected anchor, away from their lines
        EXPECT_EQ(at(120 + 3, 130 + 3), 0x808000u);
        EXPECT_EQ(at(80 - 3, 30 - 3), 0x808000u);
        EXPECT_EQ(at(40 - 3, 30 - 3), 0u) << "no block at another anchor's handle";
        // the curve itself, previewed as a rubber band over the black image
        const QPoint mid = tool.pointAt(0, 0.25f);
        EXPECT_NE(at(mid.x(), mid.y()), 0u);
        EXPECT_EQ(at(mid.x(), mid.y() + 6), 0u);
        // the panel beside it
        EXPECT_TRUE(panel.editButton->isChecked());
        EXPECT_TRUE(panel.isVisible());
        rig.view.setParent(nullptr);
    }
}
