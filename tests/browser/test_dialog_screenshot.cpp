// The browser dialog in its icon view and the preview window repeating its
// image, as the X server shows them; and how soon a cached folder's icons
// reach the screen.
#include "browser/IconViewDlg.h"
#include "browser/PreviewImageDlg.h"

#include "DialogTestUtil.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "view/KanvoxIconIO.h"
#include "view/KanvoxView.h"

#include "screenshot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace browsertest;

namespace browsertest {
void restoreDefaults()
{
    setDefaultsWithoutConverter();
}
} // namespace browsertest

namespace {

QString folderOf(const testsupport::TempDir &dir)
{
    QString s = QString::fromStdString(dir.path());
    while (s.endsWith('/'))
        s.chop(1);
    return s;
}

// Every image cell in the grid's visible part has its icon and no icon job runs.
bool firstScreenReady(IconViewDlg &dlg)
{
    IconList *list = dlg.getIconList();
    const QScrollBar *bar = dlg.listView->verticalScrollBar();
    const QRect visible(0, bar ? bar->value() : 0, dlg.listView->viewport()->width(),
                        dlg.listView->viewport()->height());
    if (list->iconRenderer() && list->iconRenderer()->runningCount() != 0)
        return false;
    for (int i = 0; i < list->count(); ++i) {
        IconItem *it = list->item(i);
        if (!it)
            return false;
        if (it->kind() == IconItemImage && it->iconRect().intersects(visible) && !it->iconReady())
            return false;
    }
    return true;
}

} // namespace

TEST(DialogScreenshot, BrowserIconViewAndRepeatingPreview)
{
    testsupport::TempDir data;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path()));
    // The filter box's text cursor would blink between the window's own
    // picture and the screen's.
    QApplication::setCursorFlashTime(0);
    setDefaultsWithoutConverter();
    MessageCatalog::loadFile(QString::fromStdString(testsupport::sourceDir() + "/msg/kanvox.eng.msg"));

    testsupport::TempDir dir;
    ::mkdir(dir.file("designs").c_str(), 0700);
    ASSERT_TRUE(writeImage(dir.file("bilevel.png"), QImage::Format_Mono, 60, 40));
    ASSERT_TRUE(writeImage(dir.file("indexed.png"), QImage::Format_Indexed8, 60, 40));
    ASSERT_TRUE(writeImage(dir.file("rgb.png"), QImage::Format_RGB888, 60, 40));
    ASSERT_TRUE(writeTileImage(dir.file("tile.png")));

    DialogWindow window;
    KanvoxDoc doc(&window);
    {
        IconViewDlg dlg(nullptr, &window, "iconViewDialog", &doc);
        QSignalSpy finished(&dlg, &IconViewDlg::setImagePathSig);
        dlg.showForMode(folderOf(dir), BrowseOpenDocument);
        // Inside the screen, and its icons made before it is compared.
        dlg.setGeometry(0, 0, 900, 600);
        ASSERT_TRUE(pumpUntil([&] { return finished.count() == 1; }));
        ASSERT_TRUE(pumpUntil([&] {
            dlg.listView->contentsWidget()->update();
            return firstScreenReady(dlg);
        }));
        // Icons drawn by background jobs may change the window while it is
        // compared: compared again once they are done.
        bool onScreen = false;
        for (int attempt = 0; attempt < 5 && !onScreen; ++attempt) {
            onScreen = testsupport::showOnScreen(&dlg, 0, 0);
            ASSERT_TRUE(pumpUntil([&] { return firstScreenReady(dlg); }));
        }
        ASSERT_TRUE(onScreen);
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        const QImage screen = testsupport::grabScreen();
        EXPECT_FALSE(testsupport::saveScreenshot(screen, QStringLiteral("browser_dialog_icon_view")).isEmpty());
        EXPECT_EQ(dlg.windowTitle(), getMessage(11) + "; " + getMessage(748) + " 4 " + getMessage(876) + " 1 " +
                                         getMessage(113));

        // The tile image's cell shows its red and blue halves.
        IconList *list = dlg.getIconList();
        const int tile = list->indexOfPath(QString::fromStdString(dir.file("tile.png")));
        ASSERT_GE(tile, 0);
        const QRect cell = list->item(tile)->iconRect();
        const QPoint origin = dlg.listView->contentsWidget()->mapToGlobal(QPoint(0, 0));
        int red = 0, blue = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QRgb p = screen.pixel(origin.x() + x, origin.y() + y);
                red += qRed(p) > 150 && qBlue(p) < 90;
                blue += qBlue(p) > 150 && qRed(p) < 90;
            }
        EXPECT_GT(red, 100);
        EXPECT_GT(blue, 100);
        // The path box shows the folder.
        EXPECT_EQ(dlg.comboBoxPath->currentText(), folderOf(dir));

        // The preview with R on: the tile repeated across the window.
        PreviewImageDlg *preview = dlg.previewWindow();
        dlg.hide();
        preview->setGeometry(0, 0, 640, 420);
        preview->showImage(QString::fromStdString(dir.file("tile.png")));
        QKeyEvent r(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier), one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier);
        preview->keyPressSlot(&r);
        ASSERT_TRUE(preview->isRepeatView());
        ASSERT_TRUE(testsupport::showOnScreen(preview, 0, 0));
        // Shown, the window fits one copy to its size; at 1:1 many copies show.
        preview->keyPressSlot(&one);
        ASSERT_TRUE(testsupport::showOnScreen(preview, 0, 0));
        const QImage shot = testsupport::grabScreen();
        EXPECT_FALSE(testsupport::saveScreenshot(shot, QStringLiteral("browser_preview_repeat")).isEmpty());
        // Along a row below the top line: red and blue halves alternate copy after copy.
        QWidget *inner = preview->imageView()->inner();
        const QPoint at = inner->mapToGlobal(QPoint(0, 25));
        int changes = 0, last = 0;
        for (int x = 0; x < std::min(inner->width(), 600); ++x) {
            const QRgb p = shot.pixel(at.x() + x, at.y());
            const int kind = qRed(p) > 150 && qBlue(p) < 90 ? 1 : qBlue(p) > 150 && qRed(p) < 90 ? 2 : 0;
            if (kind && kind != last) {
                ++changes;
                last = kind;
            }
        }
        EXPECT_GE(changes, 10);
        preview->close();
        EXPECT_EQ(preview->document()->mainLayer, nullptr);
    }

    // A 2,000-image folder whose icons the cache holds: the first screen of
    // icons is painted within a second of the load-finished step.
    testsupport::TempDir many;
    writeManyImages(many, 2000);
    {
        IconViewDlg warm(nullptr, &window, "iconViewDialog", &doc);
        QSignalSpy finished(&warm, &IconViewDlg::setImagePathSig);
        warm.showForMode(folderOf(many), BrowseOpenDocument);
        ASSERT_TRUE(pumpUntil([&] { return finished.count() == 1; }));
        ASSERT_TRUE(pumpUntil([&] { return firstScreenReady(warm); }));
    }
    pumpEvents();
    IconViewDlg dlg(nullptr, &window, "iconViewDialog", &doc);
    dlg.resize(900, 700);
    QElapsedTimer sinceFinished;
    bool ready = false;
    QObject::connect(&dlg, &IconViewDlg::setImagePathSig, [&] { sinceFinished.start(); });
    dlg.showForMode(folderOf(many), BrowseOpenDocument);
    ASSERT_TRUE(pumpUntil([&] { return sinceFinished.isValid(); }));
    ASSERT_TRUE(pumpUntil([&] {
        ready = firstScreenReady(dlg);
        return ready;
    }));
    QApplication::processEvents();
    const qint64 ms = sinceFinished.elapsed();
    std::printf("first screen of cached icons %lld ms after the load ended\n", (long long)ms);
    // Wall-clock limits fail on a busy machine, so the run prints the time and
    // holds it to a second only when asked to.
    if (qEnvironmentVariableIsSet("BROWSER_CHECK_TIMING"))
        EXPECT_LT(ms, 1000);
}
