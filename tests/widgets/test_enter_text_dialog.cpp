/*
 * Drives askForText from start to end without a user. A zero-delay timer, queued before the call,
 * fires inside the modal loop, copies what the dialog shows into a Seen record and then runs an
 * action that ends the dialog. The tests compare that record, the returned flag and the in-out
 * value. The fixture loads button texts into the global message catalog and clears them again. A
 * last test builds the form directly, without a modal loop.
 */
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "core/MessageCatalog.h"
#include "widgets/EnterTextDialog.h"
#include "testsupport.h"

namespace {

struct Seen {
    // A QPointer turns null when its object is destroyed, so a null here after the call shows that
    // askForText left no dialog behind.
    QPointer<EnterTextDialog> dialog;
    bool infoVisible = false, labelVisible = false, editVisible = false;
    QString info, label, text, title, ok, cancel;
};

// Runs askForText and drives its modal loop with `act` from a timer.
bool runDialog(const QString& label, const QString& info, QString& value,
               std::function<void(EnterTextDialog*)> act, Seen& seen)
{
    // It has to be queued first, because askForText does not return until the dialog has ended.
    // Capturing by reference works for the same reason: the arguments outlive the nested loop.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<EnterTextDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        seen.dialog = d;
        // Everything is copied before act runs, since act closes the dialog and the widgets are
        // gone once askForText returns.
        seen.infoVisible = d->lbInfo->isVisible();
        seen.labelVisible = d->lbText->isVisible();
        seen.editVisible = d->leText->isVisible();
        seen.info = d->lbInfo->text();
        seen.label = d->lbText->text();
        seen.text = d->leText->text();
        seen.title = d->windowTitle();
        seen.ok = d->btnOK->text();
        seen.cancel = d->btnCancel->text();
        act(d);
    });
    return askForText(nullptr, QStringLiteral("Rename"), label, info, value);
}

class EnterTextDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Entries 3 and 5 are the texts the tests expect on the OK and Cancel buttons. They differ
        // from the usual wording, so a built-in caption could not pass for a catalog one.
        ASSERT_TRUE(testsupport::writeFile(dir.file("kanvox.eng.msg"), std::string("#3\nOkay\n#5\nAbort\n")));
        ASSERT_TRUE(MessageCatalog::loadFile(QString::fromStdString(dir.file("kanvox.eng.msg"))));
    }
    void TearDown() override { MessageCatalog::clear(); }
    testsupport::TempDir dir;
};

} // namespace

TEST_F(EnterTextDialogTest, ShowsWhatItIsGiven)
{
    Seen seen;
    QString value = QStringLiteral("old");
    EXPECT_TRUE(runDialog(QStringLiteral("Name:"), QStringLiteral("Give a new name"), value,
                          [](EnterTextDialog* d) { d->accept(); }, seen));
    EXPECT_TRUE(seen.infoVisible);
    EXPECT_TRUE(seen.labelVisible);
    EXPECT_EQ(seen.info, QStringLiteral("Give a new name"));
    EXPECT_EQ(seen.label, QStringLiteral("Name:"));
    EXPECT_EQ(seen.text, QStringLiteral("old"));
    EXPECT_EQ(seen.title, QStringLiteral("Rename"));
    EXPECT_EQ(seen.ok, QStringLiteral("Okay"));
    EXPECT_EQ(seen.cancel, QStringLiteral("Abort"));
    EXPECT_EQ(value, QStringLiteral("old"));
    EXPECT_TRUE(seen.dialog.isNull());
}

TEST_F(EnterTextDialogTest, EmptyLabelAndInfoHideBoth)
{
    Seen seen;
    QString value;
    EXPECT_TRUE(runDialog(QString(), QString(), value, [](EnterTextDialog* d) { d->accept(); }, seen));
    EXPECT_FALSE(seen.infoVisible);
    EXPECT_FALSE(seen.labelVisible);
    EXPECT_TRUE(seen.editVisible);
    EXPECT_TRUE(value.isEmpty());
}

TEST_F(EnterTextDialogTest, EndingTheDialog)
{
    struct Case {
        // Each run starts from "old". An accepted dialog yields the edited text, while a rejected
        // one is expected to leave the value empty rather than at "old".
        const char* how;
        std::function<void(EnterTextDialog*)> act;
        bool accepted;
        const char* value;
    };
    const Case cases[] = {
        {"Enter after editing",
         [](EnterTextDialog* d) {
             d->leText->setFocus();
             // End drops any selection and puts the cursor behind "old", so typing "er" appends
             // and gives "older" instead of replacing the text.
             QTest::keyClick(d->leText, Qt::Key_End);
             QTest::keyClicks(d->leText, "er");
             QTest::keyClick(d->leText, Qt::Key_Return);
         },
         true, "older"},
        {"OK unedited", [](EnterTextDialog* d) { QTest::mouseClick(d->btnOK, Qt::LeftButton); }, true, "old"},
        {"Cancel", [](EnterTextDialog* d) {
             // The text is changed before cancelling to show that an abandoned edit does not reach
             // the caller.
             d->leText->setText(QStringLiteral("new"));
             QTest::mouseClick(d->btnCancel, Qt::LeftButton);
         },
         false, ""},
        {"Escape", [](EnterTextDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false, ""},
        {"closed", [](EnterTextDialog* d) { d->close(); }, false, ""},
    };
    for (const Case& c : cases) {
        Seen seen;
        QString value = QStringLiteral("old");
        EXPECT_EQ(runDialog(QString(), QString(), value, c.act, seen), c.accepted) << c.how;
        EXPECT_EQ(value, QString::fromLatin1(c.value)) << c.how;
        EXPECT_TRUE(seen.dialog.isNull()) << c.how;
    }
}

TEST_F(EnterTextDialogTest, FormLayout)
{
    EnterTextDialog named(nullptr, "renameDlg", false);
    EXPECT_EQ(named.objectName(), QStringLiteral("renameDlg"));
    EXPECT_FALSE(named.isModal());
    EXPECT_TRUE(named.btnOK->isDefault());
    // With a null name the form falls back to a fixed object name, and the last argument decides
    // whether it is modal.
    EnterTextDialog unnamed(nullptr, nullptr, true);
    EXPECT_EQ(unnamed.objectName(), QStringLiteral("EnterTextDialogUI"));
    EXPECT_TRUE(unnamed.isModal());
    EXPECT_EQ(unnamed.size(), QSize(295, 119));
}
