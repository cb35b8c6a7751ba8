// The autosave list as the X server shows it: five snapshot rows, the
// newest selected, and the four buttons below.
#include "dialogs/AutoSaveLoadDialog.h"

#include "AutosaveFixture.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStyleFactory>
#include <QTableView>

using testsupport::countDark;
using testsupport::countNear;
using testsupport::onScreen;

// Takes a single grab of the screen and runs every check on it, counting pixels near a palette
// colour or dark ones inside widget areas.
TEST(Screenshot, AutosaveListWithSelection)
{
    // A fixed style keeps colours and frames independent of the desktop the test runs on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The dialog takes its texts when it is constructed, so the messages have to be loaded first.
    dialogtest::loadMessages();
    dialogtest::AutosaveFolder folder;

    AutoSaveLoadDialog d;
    d.showForFolder(folder.base);
    d.tableView()->selectRow(0);
    ASSERT_TRUE(testsupport::showOnScreen(&d, 0, 0));
    const QImage screen = testsupport::grabScreen();
    testsupport::saveScreenshot(screen, QStringLiteral("autosave_dialog"));

    QTableView *view = d.tableView();
    ASSERT_EQ(view->model()->rowCount(), 5);
    // The active colour group is used because a view in an inactive window may paint its selection
    // differently.
    const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = view->palette().color(QPalette::Active, QPalette::Base);
    for (int row = 0; row < 5; ++row) {
        const QRect r = onScreen(view->viewport(), view->visualRect(view->model()->index(row, 1)));
        // Checked before counting, so that a row outside the grabbed image fails here and not as a
        // puzzling pixel count.
        ASSERT_TRUE(screen.rect().contains(r)) << row;
        const int selected = countNear(screen, r, highlight.rgb(), 12);
        if (row == 0)
            EXPECT_GT(selected, r.width() * r.height() / 2) << "newest row highlighted";
        else
            EXPECT_EQ(selected, 0) << row;
        // Each row shows its file name.
        const int textPixels = row == 0 ? r.width() * r.height() - selected : countDark(screen, r);
        // Text on the highlight need not be dark, so in row 0 every pixel that is not highlight
        // colour counts as text.
        EXPECT_GT(textPixels, 8) << row;
    }
    // Below the last row the table is empty.
    const QRect last = view->visualRect(view->model()->index(4, 1));
    // A band 40 pixels high across the whole viewport, starting 4 pixels below the last row to
    // stay clear of its edge.
    const QRect empty = onScreen(view->viewport(), QRect(0, last.bottom() + 4, view->viewport()->width(), 40));
    EXPECT_EQ(countNear(screen, empty, base.rgb(), 6), empty.width() * empty.height());
    // Column headers and the four buttons carry text.
    QHeaderView *header = view->horizontalHeader();
    EXPECT_GT(countDark(screen, onScreen(header, QRect(0, 0, header->width(), header->height()))), 20);
    // Trimming 4 pixels from each side keeps the button's frame out of the count, so the dark
    // pixels come from the label.
    for (QAbstractButton *b : d.buttonBox()->buttons())
        EXPECT_GT(countDark(screen, onScreen(b, b->rect().adjusted(4, 4, -4, -4))), 10)
            << b->text().toStdString();
}
