// The brush list panel with twelve brushes as the X server shows it.
#include "panels/BrushListWidget.h"

#include "BrushTestUtil.h"

#include "browser/IconListView.h"
#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "view/KanvoxIconIO.h"

#include "screenshot.h"

#include <QApplication>
#include <QTimer>

#include <kplatform.h>

#include <gtest/gtest.h>

using namespace brushtest;

namespace brushtest {
void restoreDefaults()
{
    setConfigDefaults();
}
} // namespace brushtest

TEST(Screenshot, PanelWithTwelveBrushes)
{
    DataHome home;
    setConfigDefaults();
    // Messages are loaded before the panel is built, so that its labels can pick up their texts.
    MessageCatalog::loadFile(QString::fromStdString(testsupport::sourceDir() + "/msg/kanvox.eng.msg"));
    kp_srand(11);

    FakeWindow w;
    Library brushes(&w);
    ASSERT_TRUE(brushes.folderUsable());
    for (int i = 0; i < 12; ++i) {
        // Each brush has its own size and number of colours, from 40 x 30 with 3 to 84 x 52 with
        // 14. The pattern is 5 x 5 blocks: for i = 0, pixel (7, 12) gives (1 + 2 + 0) % 3 = 0.
        const int n = 3 + i;
        auto layer = layerOf(indexed(40 + 4 * i, 30 + 2 * i, n, [=](int x, int y) { return ((x / 5) + (y / 5) + i) % n; }));
        ASSERT_FALSE(brushes.layerToBrush(layer.get()).isEmpty());
    }
    BrushListWidget panel(&w, nullptr, "brush list widget", nullptr, &brushes, brushes.iconList());
    panel.resize(617, 342);
    ASSERT_TRUE(pumpUntil([&] { return panel.updateTimer() != nullptr; }));
    // Without the timer no periodic reload can replace the items while their icons load and the
    // screen is grabbed.
    panel.updateTimer()->stop();
    ASSERT_TRUE(testsupport::showOnScreen(&panel, 0, 0));
    panel.iconView()->updateLayout(true);
    IconList *list = brushes.iconList();
    ASSERT_EQ(list->count(), 12);
    ASSERT_TRUE(pumpUntil([&] {
        panel.iconView()->contentsWidget()->update();
        // The running count is also zero before a load has started, so each item must report its
        // icon ready too.
        bool ready = list->iconRenderer()->runningCount() == 0;
        for (int i = 0; i < list->count(); ++i)
            ready = ready && list->item(i)->iconReady();
        return ready;
    }));
    // Works off pending paint events so the finished icons are on screen before the grab.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    const QImage screen = testsupport::grabScreen();
    EXPECT_FALSE(testsupport::saveScreenshot(screen, QStringLiteral("brush_list_panel")).isEmpty());

    // The first cell holds coloured pixels of its brush.
    IconItem *first = list->item(0);
    ASSERT_NE(first, nullptr);
    // iconRect() is relative to the contents widget, while the grab covers the screen, so this
    // origin is added to each pixel position.
    const QPoint origin = panel.iconView()->contentsWidget()->mapToGlobal(QPoint(0, 0));
    int coloured = 0;
    const QRect cell = first->iconRect();
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QRgb p = screen.pixel(origin.x() + x, origin.y() + y);
            // Black, white and greys have three equal channels and are not counted.
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                ++coloured;
        }
    EXPECT_GT(coloured, 100);
}
