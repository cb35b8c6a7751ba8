// The icon grid and the detail table over a fixture folder as the X server
// shows them.
#include "browser/DetailFileTable.h"
#include "browser/IconListView.h"

#include "BrowserTestUtil.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "view/KanvoxIconIO.h"

#include "screenshot.h"

#include <QApplication>
#include <QHBoxLayout>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace browsertest;

namespace browsertest {
// Puts the grid and the detail table side by side over one shared list, shows them on the X screen
// and checks pixels of the grabbed picture. The steps depend on their order: settings and messages
// come first, then the folder is loaded, the window is shown and the icons are awaited. Each
// view's layout changes the shared list, so the grid is laid out last before the grab. The
// function here resets the settings for helpers that call it by this name.
void restoreDefaults()
{
    setDefaultsWithoutConverter();
}
} // namespace browsertest

TEST(Screenshot, GridAndTableOverAFixtureFolder)
{
    // The icon cache goes to a folder of this test, never the user's.
    testsupport::TempDir data;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path()));
    setDefaultsWithoutConverter();
    MessageCatalog::loadFile(QString::fromStdString(testsupport::sourceDir() + "/msg/kanvox.eng.msg"));

    testsupport::TempDir dir;
    ::mkdir(dir.file("designs").c_str(), 0700);
    ::mkdir(dir.file("weaves").c_str(), 0700);
    ASSERT_TRUE(writeImage(dir.file("bilevel.png"), QImage::Format_Mono, 60, 40));
    ASSERT_TRUE(writeImage(dir.file("indexed.png"), QImage::Format_Indexed8, 60, 40));
    ASSERT_TRUE(writeImage(dir.file("rgb.png"), QImage::Format_RGB888, 60, 40));
    ASSERT_TRUE(writeImage(dir.file("rgba.png"), QImage::Format_ARGB32, 60, 40));
    testsupport::writeFile(dir.file("motif.svg"),
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"/>\n");

    FakeWindow w;
    IconList list(&w, 4, 40, 40);
    // Owns both views as children. Being declared after the list, it is destroyed first, so
    // neither view outlives the list it points to.
    QWidget top;
    auto *layout = new QHBoxLayout(&top);
    auto *view = new IconListView(&w, &top, "listView");
    auto *table = new DetailFileTable(&top);
    layout->addWidget(view, 1);
    layout->addWidget(table, 1);
    view->setIconList(&list);
    table->setIconList(&list);
    top.resize(1000, 600);
    bool done = false;
    QFont captionFont(getFontXft());
    captionFont.setPointSize(getFontNormalPt());
    // The callback writes to a local, so the wait below must see it run before the test goes on.
    list.setToNewDirInternal(QString::fromStdString(dir.path()), QFontMetrics(captionFont).height(), true, false, false,
                             true, [&](bool) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_TRUE(testsupport::showOnScreen(&top, 0, 0));
    view->updateLayout(true);
    // An idle renderer alone is not enough, as it may not have started yet, so each image item
    // must also have its icon. Folders are not waited for.
    ASSERT_TRUE(pumpUntil([&] {
        view->contentsWidget()->update();
        bool ready = list.iconRenderer()->runningCount() == 0;
        for (int i = 0; i < list.count(); ++i)
            if (list.item(i)->kind() == IconItemImage && !list.item(i)->iconReady())
                ready = false;
        return ready;
    }));
    // The table lays the shared list out in one column; the grid again after it.
    table->updateTable(true);
    // The icon rectangles read below come from the list, so they match the screen only if the
    // grid's layout was the last one.
    view->updateLayout(true);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    const QImage screen = testsupport::grabScreen();
    EXPECT_FALSE(testsupport::saveScreenshot(screen, QStringLiteral("browser_grid_and_table")).isEmpty());

    // The indexed image's cell holds its colours; the RGB row its pink.
    IconItem *indexed = list.item(3);
    ASSERT_NE(indexed, nullptr);
    const QPoint origin = view->contentsWidget()->mapToGlobal(QPoint(0, 0));
    int coloured = 0;
    const QRect cell = indexed->iconRect();
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QRgb p = screen.pixel(origin.x() + x, origin.y() + y);
            // Grey has three equal channels, so 0x808080 is not counted while 0xFFE0E0 is.
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                ++coloured;
        }
    EXPECT_GT(coloured, 100);
    const QRect row = table->visualRect(table->tableModel()->index(4, 1));
    // Samples a quarter of the way in from the cell's left edge, at mid-height. The mask then
    // drops alpha, leaving only the colour to compare.
    const QPoint rowAt = table->viewport()->mapToGlobal(row.center() - QPoint(row.width() / 4, 0));
    EXPECT_EQ(screen.pixel(rowAt) & 0xFFFFFFu, 0xFFE0E0u);
}
