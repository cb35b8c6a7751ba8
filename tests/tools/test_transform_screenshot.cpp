// The resize dialog as the X server shows it in its three modes.
#include "ToolsFixture.h"

#include "panels/widgets/KanvoxStyle.h"
#include "screenshot.h"
#include "tools/DialogResize.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Some pixel of the widget's screen area has this colour.
bool shows(const QImage &screen, const QWidget *w, QRgb colour)
{
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (screen.valid(x, y) && (screen.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

} // namespace

TEST(Screenshot, ResizeDialogModes)
{
    int argc = 1;
    char name[] = "test_transform_screenshot";
    char *argv[] = {name};
    QApplication app(argc, argv);
    QApplication::setStyle(new KanvoxStyle(QStringLiteral("Fusion")));
    {
        toolstest::Rig rig;
        DialogResize dlg(&rig.doc, &rig.draw, nullptr);
        dlg.ShowDialog(rig.doc.mainLayer);
        int heights[3] = {};
        for (int mode = 0; mode < 3; ++mode) {
            dlg.setDialogMode(mode);
            dlg.adjustSize();
            ASSERT_TRUE(testsupport::showOnScreen(&dlg, 20, 20)) << mode;
            const QImage screen = testsupport::grabScreen();
            const QRect all(dlg.mapToGlobal(QPoint(0, 0)), dlg.size());
            EXPECT_FALSE(testsupport::saveScreenshot(screen.copy(all), "resize_dialog_mode" + QString::number(mode))
                             .isEmpty());
            heights[mode] = dlg.height();
            if (mode != 2) {
                // The open canvas lock shows its green body, the closed measure lock none.
                EXPECT_TRUE(shows(screen, dlg.pushButtonCanvasLock, qRgb(0x73, 0xd2, 0x16))) << mode;
                EXPECT_FALSE(shows(screen, dlg.pushButtonMeasureLock, qRgb(0x73, 0xd2, 0x16))) << mode;
            }
            EXPECT_EQ(dlg.groupBoxScale->isVisible(), mode != 2);
            EXPECT_EQ(dlg.widgetRotate->isVisible(), mode != 1);
            dlg.hide();
        }
        EXPECT_GT(heights[0], heights[1]);
        EXPECT_GT(heights[0], heights[2]);
    }
}
