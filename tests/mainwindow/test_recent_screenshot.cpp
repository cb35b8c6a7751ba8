// The recent-files menu on screen: each entry shows its image's thumbnail
// beside its name.
#include "WindowTestUtil.h"

#include "core/ConfigFile.h"
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/RecentFiles.h"
#include "screenshot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>
#include <kiconio_browse.h>

TEST(RecentOnScreen, MenuEntriesShowTheirThumbnails)
{
    // A history file and icon cache of the test's own, never the user's.
    const QString home = wintest::tempFolder();
    // The folders exist before the variables point to them, and the variables are set before
    // anything asks for the path of the history file.
    QDir().mkpath(home + "/data");
    QDir().mkpath(home + "/config");
    qputenv("XDG_DATA_HOME", (home + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toLocal8Bit());
    QApplication::setStyle(QStringLiteral("Fusion"));
    setConfigDefaults();
    wintest::configure({"#RECENT_FILE_WITH_PATH=0", "#SHOW_RECENT_FILES_DETAIL=0", "#SHOW_RECENT_FILES_DATE=0"});
    const QByteArray history = recentFilesFile().toLocal8Bit();
    // Stops the test before its first write if the path does not lie under the temporary folder.
    ASSERT_TRUE(history.startsWith(QFile::encodeName(home)));
    // Red and green differ by about 200 between the two colours, far more than the tolerance of
    // 12, so no pixel can count for both.
    const QRgb magenta = qRgb(230, 20, 210), cyan = qRgb(20, 210, 230);
    QDir().mkpath(wintest::tempFolder() + "/shown");
    // one larger than an icon, one that fits it
    const QString first = wintest::writePng("shown/magenta.png", 300, 200, magenta);
    const QString second = wintest::writePng("shown/cyan.png", 40, 40, cyan);
    ASSERT_TRUE(saveRecentFile(first.toLocal8Bit().constData(), 0, history.constData(), 10));
    ASSERT_TRUE(saveRecentFile(second.toLocal8Bit().constData(), 1, history.constData(), 10));
    {
        KanvoxApp w(nullptr, 1);
        w.resize(600, 400);
        ASSERT_TRUE(testsupport::showOnScreen(&w, 0, 0));
        QMenu* menu = w.menu("recentFilesMenu");
        // popup() returns at once, unlike exec(), and emits aboutToShow itself, which fills the
        // menu.
        menu->popup(QPoint(200, 150));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 120000));
        // One saved entry, the separator and one read entry.
        ASSERT_EQ(menu->actions().size(), 3);
        int magentaPixels = 0, cyanPixels = 0, dark = 0;
        // The counters are captured by reference and keep the values of the last grab, so the
        // checks below report real figures even if the condition was never met. The menu's area is
        // worked out again for each grab.
        const QImage screen = testsupport::grabScreenUntil([&](const QImage& shown) {
            const QRect area = testsupport::onScreen(menu);
            magentaPixels = testsupport::countNear(shown, area, magenta, 12);
            cyanPixels = testsupport::countNear(shown, area, cyan, 12);
            dark = testsupport::countDark(shown, area);
            return magentaPixels >= 100 && cyanPixels >= 100 && dark >= 20;
        });
        // Saved ahead of the checks, so the picture is there when one of them fails.
        testsupport::saveScreenshot(screen.copy(testsupport::onScreen(menu)), "recent-files-menu");
        EXPECT_GE(magentaPixels, 100) << "the saved entry's thumbnail";
        EXPECT_GE(cyanPixels, 100) << "the read entry's thumbnail";
        EXPECT_GE(dark, 20) << "the entries' names";
        menu->hide();
    }
    wintest::settle();
}
