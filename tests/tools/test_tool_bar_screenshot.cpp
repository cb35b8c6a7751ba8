// The tool bar as the X server shows it: eleven tools, one checked, one
// marked, one disabled.
#include "ToolsFixture.h"

#include "widgets/KanvoxStyle.h"
#include "screenshot.h"
#include "tools/DrawToolBar.h"

#include <QApplication>
#include <QGridLayout>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// Shows a tool bar of eleven buttons on a real screen and checks the pixels found there. iconFile
// loads rendered icons from the build directory named by an environment variable. The test gives
// them to its tools, selects tool 2, grabs the screen and saves the bar's part of it as a picture.
// Two single pixels then tell a checked button from a plain one.
QPixmap iconFile(const char *name)
{
    return QPixmap(qEnvironmentVariable("DESSINOVA_BINARY_DIR") +
                   QStringLiteral("/bin/common/icons/%1.png").arg(QLatin1String(name)));
}

} // namespace

TEST(Screenshot, ToolBar)
{
    // Set before the bar is created; the application takes ownership of the style object.
    QApplication::setStyle(new KanvoxStyle(QStringLiteral("Fusion")));
    {
        toolstest::Rig rig;
        const char *icons[] = {"go-up", "go-down", "go-next", "go-previous", "list-add", "list-remove",
                               "zoom-in", "zoom-out", "edit-undo", "edit-redo", "color-picker"};
        std::vector<std::unique_ptr<toolstest::RecordingTool>> tools;
        // Declared after tools, so the bar is destroyed before the tools it points to.
        DrawToolBar bar(&rig.win, nullptr, "draw operations", &rig.ctrl);
        for (int i = 0; i < 11; ++i) {
            tools.push_back(rig.tool(i == 7 ? OneShotTool : PaintingTool, "t"));
            tools.back()->setIconAndName(iconFile(icons[i]), "t");
            bar.addTool(tools.back().get(), "tool " + QString::number(i), i == 4);
        }
        rig.win.brush = tools[0].get();
        bar.layoutButtons();
        for (int i = 0; i < 11; ++i)
            bar.setToolEnabled(tools[size_t(i)].get(), i != 9);
        bar.selectTool(tools[2].get(), true);
        ASSERT_TRUE(testsupport::showOnScreen(&bar, 20, 20));
        const QImage screen = testsupport::grabScreen();
        // The grab covers the screen, so the bar's rectangle is needed in global coordinates to
        // cut it out.
        const QRect all(bar.mapToGlobal(QPoint(0, 0)), bar.size());
        EXPECT_FALSE(testsupport::saveScreenshot(screen.copy(all), "toolbar").isEmpty());

        ToolPushButton *checked = bar.buttons[2];
        ASSERT_TRUE(checked->isChecked());
        // a spot of the button's face away from its icon and frame
        const QPoint face = checked->mapToGlobal(QPoint(3, checked->height() / 2));
        EXPECT_EQ(QColor(screen.pixel(face)), QColor(210, 200, 10));
        // Button 3 is enabled, unmarked and unchecked, so the same spot on it must lack the
        // highlight colour.
        const QPoint plain = bar.buttons[3]->mapToGlobal(QPoint(3, bar.buttons[3]->height() / 2));
        EXPECT_NE(QColor(screen.pixel(plain)), QColor(210, 200, 10));
        EXPECT_EQ(bar.gridLayout->rowCount(), 3);
    }
}
