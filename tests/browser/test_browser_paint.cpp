// The grid painted over a real folder: icons made by background jobs and
// moved into their records, and a GUI thread that never stalls while a
// large folder loads under it.
#include "BrowserTestUtil.h"

#include "browser/DetailFileTable.h"
#include "browser/IconListView.h"

#include "core/ConfigFile.h"
#include "core/ReaderWriterMutex.h"
#include "view/KanvoxIconIO.h"

#include <QStackedWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace browsertest;

namespace {

// Folders, bilevel, indexed, RGB, RGBA and a vector file.
void writeFixture(const testsupport::TempDir &dir)
{
    ::mkdir(dir.file("designs").c_str(), 0700);
    ::mkdir(dir.file("weaves").c_str(), 0700);
    writeImage(dir.file("bilevel.png"), QImage::Format_Mono, 40, 30);
    writeImage(dir.file("indexed.png"), QImage::Format_Indexed8, 40, 30);
    writeImage(dir.file("rgb.png"), QImage::Format_RGB888, 40, 30);
    writeImage(dir.file("rgba.png"), QImage::Format_ARGB32, 40, 30);
    testsupport::writeFile(dir.file("motif.svg"),
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                           "<rect width=\"10\" height=\"10\"/></svg>\n");
}

bool allIconsReady(IconList &list)
{
    for (int i = 0; i < list.count(); ++i) {
        IconItem *it = list.item(i);
        if (!it || (it->kind() == IconItemImage && !it->iconReady()))
            return false;
    }
    return list.iconRenderer()->runningCount() == 0;
}

TEST(BrowserPaint, CellsLoadTheirIconsInTheBackground)
{
    testsupport::TempDir dir;
    writeFixture(dir);
    FakeWindow w;
    IconList list(&w, 4, 40, 40);
    IconListView view(&w, nullptr, "listView");
    view.resize(800, 600);
    view.setIconList(&list);
    view.show();
    bool done = false;
    ASSERT_TRUE(list.mutex().tryLockWrite());
    list.setToNewDirInternal(QString::fromStdString(dir.path()), view.fontMetrics().height(), true, false, true,
                             true, [&](bool) {
                                 done = true;
                                 view.updateLayout(true);
                             });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i)
        names.push_back(list.itemName(i).toStdString());
    // No loader takes vector documents yet: the file is not an image.
    EXPECT_EQ(names, (std::vector<std::string>{"designs", "weaves", "bilevel.png", "indexed.png", "rgb.png",
                                               "rgba.png"}));
    view.contentsWidget()->repaint();
    ASSERT_TRUE(pumpUntil([&] {
        view.contentsWidget()->update();
        return allIconsReady(list);
    }));
    int made = 0;
    for (int i = 0; i < list.count(); ++i) {
        IconItem *it = list.item(i);
        if (it->kind() == IconItemImage && it->record->iconData)
            ++made;
    }
    EXPECT_GE(made, 4); // the four raster images
    const QImage shot = view.contentsWidget()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The first image cell shows something other than paper.
    IconItem *first = list.item(2);
    ASSERT_NE(first, nullptr);
    int inked = 0;
    const QRect r = first->iconRect() & shot.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (shot.pixel(x, y) != qRgb(255, 255, 255))
                ++inked;
    EXPECT_GT(inked, 20);
}

// The test works the views during a large background load; the GUI thread
// never has to wait for a lock meanwhile.
TEST(BrowserPaint, NoStallWhileALargeFolderLoads)
{
    testsupport::TempDir dir;
    writeManyImages(dir, 2000);
    FakeWindow w;
    IconList list(&w, 4, 40, 40);
    QStackedWidget stack;
    auto *view = new IconListView(&w, &stack, "listView");
    auto *table = new DetailFileTable(&stack);
    stack.addWidget(view);
    stack.addWidget(table);
    view->setIconList(&list);
    table->setIconList(&list);
    stack.resize(600, 400);
    stack.show();

    // A first load gives the views items, so icon jobs run during the second.
    ASSERT_TRUE(loadNow(list, dir.path()));
    view->updateLayout(true);

    // Every take of a lock on this thread must succeed at once.
    const long waitsBefore = ReaderWriterMutex::waitsOfThisThread();

    bool done = false;
    ASSERT_TRUE(list.mutex().tryLockWrite());
    view->clearContents();
    list.setToNewDirInternal(QString::fromStdString(dir.path()), 12, true, true, true, true,
                             [&](bool) { done = true; });
    int step = 0;
    while (!done && step < 4000) {
        switch (step % 6) {
        case 0: stack.resize(500 + step % 200, 400); break;
        case 1: {
            QMouseEvent e(QEvent::MouseMove, QPoint(20 + step % 300, 30), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
            view->contentsMouseMoveEvent(&e);
            break;
        }
        case 2: view->pageDown(); break;
        case 3: stack.setCurrentIndex(1); table->updateTable(true); break;
        case 4: table->viewport()->repaint(); stack.setCurrentIndex(0); break;
        case 5: view->contentsWidget()->repaint(); break;
        }
        ++step;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    view->updateLayout(true);
    table->updateTable(true);
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(ReaderWriterMutex::waitsOfThisThread(), waitsBefore) << "the GUI thread waited for a lock";
    EXPECT_EQ(list.count(), 2000);
    EXPECT_EQ(table->tableModel()->rowCount(), 2000);
    // Let the icon jobs end before the list goes.
    list.iconRenderer()->cancelAllRunningJobs([] {});
    pumpUntil([&] { return list.iconRenderer()->runningCount() == 0; });
}

} // namespace
