// The autosave list: rows from the folder tree, sorting, loading and
// deleting, driven through the dialog's own buttons.
#include "dialogs/AutoSaveLoadDialog.h"

#include "AutosaveFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

using dialogtest::AutosaveFolder;

// Answers the next question box with the given button.
void answerNextQuestion(QMessageBox::StandardButton button, QString *text = nullptr)
{
    // Call this before the click that opens the question: the click blocks in the box's own event
    // loop, and the timer fires there. The string behind text must still exist at that moment.
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Joins the question, the two button labels and the default button, so that one comparison
        // covers them all.
        if (text)
            *text = box->text() + QLatin1Char('|') + box->button(QMessageBox::Yes)->text() + QLatin1Char('|') +
                    box->button(QMessageBox::Cancel)->text() + QLatin1Char('|') +
                    (box->defaultButton() == box->button(QMessageBox::Cancel) ? "cancel-default" : "yes-default");
        box->button(button)->click();
    });
}

// Reads the display texts in the current row order, so it also shows the effect of sorting.
QStringList column(const AutoSaveLoadDialog &d, int c)
{
    QStringList out;
    for (int r = 0; r < d.tableModel()->rowCount(); ++r)
        out << d.tableModel()->index(r, c).data().toString();
    return out;
}

// Each test gets a new fixture object and with it a new folder tree, so deletions in one test
// cannot affect another.
class AutosaveDialog : public ::testing::Test {
protected:
    void SetUp() override { dialogtest::loadMessages(); }
    void selectRows(AutoSaveLoadDialog &d, int first, int last)
    {
        d.tableView()->clearSelection();
        // The range spans all three columns because the view selects whole rows.
        const QModelIndex a = d.tableModel()->index(first, 0), b = d.tableModel()->index(last, 2);
        d.tableView()->selectionModel()->select(QItemSelection(a, b), QItemSelectionModel::Select);
    }
    AutosaveFolder folder;
};

TEST_F(AutosaveDialog, FormAndTexts)
{
    AutoSaveLoadDialog d;
    EXPECT_EQ(d.objectName(), QStringLiteral("AutoSaveLoadDialog"));
    EXPECT_EQ(d.size(), QSize(803, 632));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("TITLE"));
    EXPECT_NE(d.findChild<QGridLayout *>(QStringLiteral("gridLayout")), nullptr);
    EXPECT_NE(d.findChild<QTableView *>(QStringLiteral("tableView")), nullptr);
    EXPECT_EQ(d.tableView()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(d.tableView()->selectionMode(), QAbstractItemView::ExtendedSelection);
    QStringList texts;
    for (QAbstractButton *b : d.buttonBox()->buttons())
        texts << b->text();
    // The order of buttons in a QDialogButtonBox depends on the style, so the labels are compared
    // sorted.
    texts.sort();
    EXPECT_EQ(texts, QStringList({"DEL-ALL", "DEL-SEL", "NO-CANCEL", "YES-OK"}));
    // A button with the action role triggers neither accepted nor rejected, so clicking it does
    // not by itself close the dialog.
    EXPECT_EQ(d.buttonBox()->buttonRole(d.deleteSelected()), QDialogButtonBox::ActionRole);
}

TEST_F(AutosaveDialog, RowsOfEverySessionNewestFirst)
{
    AutoSaveLoadDialog d;
    d.showForFolder(folder.base);
    ASSERT_EQ(d.tableModel()->rowCount(), 5);
    EXPECT_EQ(d.tableModel()->columnCount(), 3);
    QStringList expected;
    // The fixture lists its times oldest first and in UTC, while the dialog shows them newest
    // first and in local time.
    for (int i = 4; i >= 0; --i)
        expected << folder.times[i].toLocalTime().toString(Qt::TextDate);
    EXPECT_EQ(column(d, 0), expected);
    // The name ends at the first dot, so rose.v1.png and rose.v2.png both read "rose". The fourth
    // row is the snapshot without filename.txt.
    EXPECT_EQ(column(d, 1), QStringList({"rose", "aster", "rose", "UNKNOWN", "tulip"}));
    EXPECT_EQ(d.tableModel()->index(0, 2).data().toString(), QStringLiteral("/designs"));
    EXPECT_EQ(d.tableModel()->snapshotPathOfRow(0), folder.pathOf(4));
    // Row 5 is one past the end and gives an empty path.
    EXPECT_EQ(d.tableModel()->snapshotPathOfRow(5), QString());
    const auto *m = d.tableModel();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("WHEN"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("NAME"));
    EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("FOLDER"));
    EXPECT_FALSE(m->headerData(0, Qt::Vertical).isValid());
    EXPECT_EQ(m->index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(m->index(0, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(d.tableView()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    d.hide();
}

TEST_F(AutosaveDialog, SortingIsStableAndRemembered)
{
    AutoSaveLoadDialog d;
    d.showForFolder(folder.base);
    QHeaderView *header = d.tableView()->horizontalHeader();
    // Clicks 5 pixels into the name column's header at half its height, in viewport coordinates.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(d.lastSortColumn(), 1);
    const Qt::SortOrder first = d.lastSortOrder();
    const QStringList firstNames = column(d, 1);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_NE(d.lastSortOrder(), first);
    // The direction of the first click is left open; whichever of the two listings is ascending
    // gets compared. UNKNOWN comes before aster because capitals sort ahead of small letters.
    QStringList ascending = first == Qt::AscendingOrder ? firstNames : column(d, 1);
    EXPECT_EQ(ascending, QStringList({"UNKNOWN", "aster", "rose", "rose", "tulip"}));

    // Equal names keep their previous order: from newest first, rose.v2
    // stays ahead of rose.v1 both ways.
    d.tableView()->sortByColumn(0, Qt::DescendingOrder);
    // Newest first the names are rose (v2), aster, rose (v1), UNKNOWN, tulip. Ascending, the two
    // roses land in rows 2 and 3 with v2 still ahead.
    d.tableView()->sortByColumn(1, Qt::AscendingOrder);
    EXPECT_EQ(d.tableModel()->snapshotPathOfRow(2), folder.pathOf(4));
    EXPECT_EQ(d.tableModel()->snapshotPathOfRow(3), folder.pathOf(2));
    // Descending puts tulip in row 0 and the roses in rows 1 and 2. Merely reversing the ascending
    // list would have put v1 first.
    d.tableView()->sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(d.tableModel()->snapshotPathOfRow(1), folder.pathOf(4));
    EXPECT_EQ(d.tableModel()->snapshotPathOfRow(2), folder.pathOf(2));

    // The next showing sorts the same way.
    d.showForFolder(folder.base);
    // Sorting by name descending starts with tulip, whereas the initial newest first order would
    // start with rose.
    EXPECT_EQ(column(d, 1).first(), QStringLiteral("tulip"));
    d.hide();
}

TEST_F(AutosaveDialog, OkAndActivationChooseASnapshot)
{
    AutoSaveLoadDialog d;
    QSignalSpy chosen(&d, &AutoSaveLoadDialog::autosaveChosen);
    d.showForFolder(folder.base);
    // OK without a selection still closes the dialog but emits no choice.
    d.buttonBox()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(chosen.count(), 0); // nothing selected
    EXPECT_FALSE(d.isVisible());

    d.showForFolder(folder.base);
    selectRows(d, 1, 1);
    d.buttonBox()->button(QDialogButtonBox::Ok)->click();
    ASSERT_EQ(chosen.count(), 1);
    // Row 1 is the second newest, snapshot 3. takeFirst also empties the spy, so the next count
    // starts from 0 again.
    EXPECT_EQ(chosen.takeFirst().at(0).toString(), folder.pathOf(3));
    EXPECT_EQ(d.result(), int(QDialog::Accepted));

    d.showForFolder(folder.base);
    d.tableView()->setFocus();
    d.tableView()->setCurrentIndex(d.tableModel()->index(4, 0));
    // The signal is emitted directly because the click or key that activates a row depends on the
    // platform. Row 4 is the oldest, snapshot 0.
    emit d.tableView()->activated(d.tableModel()->index(4, 0));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.takeFirst().at(0).toString(), folder.pathOf(0));
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), 1);

    d.showForFolder(folder.base);
    d.buttonBox()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(chosen.count(), 0);
}

TEST_F(AutosaveDialog, DeleteSelectedAsksAndRemovesEmptiedSession)
{
    AutoSaveLoadDialog d;
    d.showForFolder(folder.base);
    selectRows(d, 0, 2); // the three of session A

    QString question;
    // Cancelling comes first, to show that neither the rows nor the folders change until the
    // question is answered with Yes.
    answerNextQuestion(QMessageBox::Cancel, &question);
    d.deleteSelected()->click();
    EXPECT_EQ(question, QStringLiteral("DELETE SOME?|YES-OK|NO-CANCEL|cancel-default"));
    EXPECT_EQ(d.tableModel()->rowCount(), 5);
    EXPECT_TRUE(QDir(folder.pathOf(4)).exists());

    // Selects again, so that the second round does not depend on the selection surviving the
    // cancelled one.
    selectRows(d, 0, 2);
    answerNextQuestion(QMessageBox::Yes);
    d.deleteSelected()->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.tableModel()->rowCount(), 2);
    // Rows 0 to 2 were snapshots 4, 3 and 2, which are all that session A holds.
    for (int i = 2; i < 5; ++i)
        EXPECT_FALSE(QDir(folder.pathOf(i)).exists()) << i;
    // The session folder goes along with its last snapshot, while session B, which was not
    // selected, keeps its own.
    EXPECT_FALSE(QDir(folder.sessionA).exists());
    EXPECT_TRUE(QDir(folder.pathOf(1)).exists());
    d.hide();
}

// Unlike deleting a selection, deleting all leaves the session folders in place, even session A,
// which has nothing left in it. The folder that is not a session stays as well.
TEST_F(AutosaveDialog, DeleteAllKeepsSessionFolders)
{
    AutoSaveLoadDialog d;
    d.showForFolder(folder.base);
    QString question;
    answerNextQuestion(QMessageBox::Yes, &question);
    d.deleteAll()->click();
    // Only the start is compared, since the button labels and the default button follow the
    // question in the same string.
    EXPECT_TRUE(question.startsWith(QStringLiteral("DELETE ALL?")));
    EXPECT_EQ(d.tableModel()->rowCount(), 0);
    for (const QString &p : folder.snapshots)
        EXPECT_FALSE(QDir(p).exists());
    EXPECT_TRUE(QDir(folder.sessionA).exists());
    EXPECT_TRUE(QDir(folder.sessionB).exists());
    EXPECT_TRUE(QDir(folder.base + "/not-a-session").exists());
    d.hide();
}

} // namespace
