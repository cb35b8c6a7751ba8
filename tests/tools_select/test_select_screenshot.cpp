// The selection panel and a view at zoom 4 with a rectangle rubber band
// and a lasso outline in progress, as the X server shows them.
#include "SelectFixture.h"

#include "core/MessageCatalog.h"
#include "widgets/KanvoxStyle.h"
#include "screenshot.h"
#include "tools/FreeHandSelect.h"
#include "tools/SelectProp.h"
#include "tools/SelectTool.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace seltest;

namespace {

void connectView(SelectRig &rig)
{
    // grey, so that the black and white dashes show
    rig.doc.newDoc(200, 150, 24, 0xff808080, 0);
    rig.view.documentChangedSlot();
    QObject::connect(&rig.view, &KanvoxView::drawContentsSig, &rig.ctrl, &ToolsCtrl::drawViewContentsSlot);
    QObject::connect(&rig.view, &KanvoxView::beforeRefresh, &rig.ctrl, &ToolsCtrl::beforeRefreshSlot);
    QObject::connect(&rig.view, &KanvoxView::afterRefresh, &rig.ctrl, &ToolsCtrl::afterRefreshSlot);
    rig.view.resize(400, 300);
    rig.view.scale(4, 4, false, 0, 0);
}

// Screen colours along a line from (x0, y) to the right at the middle of
// each 8-pixel dash: the outline starts with black at x0.
std::vector<QRgb> dashColours(const QImage &screen, QPoint origin, int x0, int y)
{
    std::vector<QRgb> out;
    for (int i = 0; i < 6; ++i) {
        out.push_back(screen.pixel(origin.x() + x0 + 16 * i + 4, origin.y() + y) & 0xFFFFFFu);
        // the gap after each dash shows the image
        EXPECT_EQ(screen.pixel(origin.x() + x0 + 16 * i + 12, origin.y() + y) & 0xFFFFFFu, 0x808080u) << i;
    }
    return out;
}

const std::vector<QRgb> sixColours = {0x000000u, 0x0000FFu, 0xFF00FFu, 0x00FFFFu, 0x00FF00u, 0xFFFFFFu};

} // namespace

TEST(Screenshot, SelectionPanelRubberBandAndLasso)
{
    QApplication::setStyle(new KanvoxStyle(QStringLiteral("Fusion")));

    {
        SelectRig rig;
        // the program's texts, for the picture only
        MessageCatalog::loadFile(qEnvironmentVariable("DESSINOVA_SOURCE_DIR") + "/msg/kanvox.eng.msg");
        SelectProp panel(&rig.select, &rig.doc, nullptr, "SelectToolProp");
        ASSERT_TRUE(testsupport::showOnScreen(&panel, 20, 20));
        const QImage screen = testsupport::grabScreen();
        EXPECT_FALSE(
            testsupport::saveScreenshot(screen.copy(QRect(panel.mapToGlobal(QPoint(0, 0)), panel.size())),
                                        "select_panel")
                .isEmpty());
        // the alignment icons are drawn: some of the icon blue in the button
        QPushButton *b = panel.alignLeftButton;
        const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
        int blue = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((screen.pixel(x, y) & 0xFFFFFFu) == 0x3465A4u)
                    ++blue;
        EXPECT_GT(blue, 10);
        MessageCatalog::clear();
        EXPECT_LT(panel.posXLabel->mapToGlobal(QPoint(0, 0)).x(), panel.posXSpin->mapToGlobal(QPoint(0, 0)).x());
    }
    {
        SelectRig rig;
        connectView(rig);
        SelectTool tool(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
        rig.ctrl.setCurrentTool(&tool, false);
        tool.setZoom(4, 4);
        move(tool, 40, 40);
        press(tool, 40, 40);
        move(tool, 300, 120);
        ASSERT_TRUE(testsupport::showOnScreen(&rig.view, 20, 20));
        rig.view.inner()->repaint();
        const QImage screen = testsupport::grabScreen();
        EXPECT_FALSE(testsupport::saveScreenshot(screen, "select_rubber_band").isEmpty());
        const QPoint origin = rig.view.inner()->mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(dashColours(screen, origin, 40, 40), sixColours);
    }
    {
        SelectRig rig;
        connectView(rig);
        FreeHandSelect lasso(&rig.win, SelectionTool, &rig.doc, &rig.draw, &rig.view, nullptr);
        rig.ctrl.setCurrentTool(&lasso, false);
        lasso.setZoom(4, 4);
        press(lasso, 40, 40);
        release(lasso, 40, 40);
        press(lasso, 360, 40);
        release(lasso, 360, 40);
        move(lasso, 360, 200);
        ASSERT_TRUE(lassoInProgress);
        ASSERT_TRUE(testsupport::showOnScreen(&rig.view, 20, 20));
        rig.view.inner()->repaint();
        const QImage screen = testsupport::grabScreen();
        EXPECT_FALSE(testsupport::saveScreenshot(screen, "select_lasso").isEmpty());
        const QPoint origin = rig.view.inner()->mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(dashColours(screen, origin, 40, 40), sixColours);
        lassoInProgress = false;
    }
}
