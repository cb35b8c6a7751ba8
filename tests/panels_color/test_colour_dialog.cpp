// The colour dialog: colour tables, selection, custom colours and their
// store, the live-editor signals and getColor.
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "colour_test_env.h"
#include "panels/ColorDialogPrivate.h"
#include "panels/ColorPickers.h"
#include "panels/ColorWells.h"
#include "panels/VeskColorDialog.h"

using namespace colordialog;

namespace {

const QRgb white = qRgb(255, 255, 255);

// Builds a fresh non-modal dialog for each test and reaches its inner parts through d, which
// belongs to the dialog and is invalid once dlg is reset.
class ColourDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the dialog is built, because its constructor loads the stored custom
        // colours.
        colourtest::resetCustomColours();
        dlg = std::make_unique<VeskColorDialog>(nullptr, "colourDlg", false);
        d = dlg->findChild<QColorDialogPrivate*>();
        ASSERT_TRUE(d);
    }
    void TearDown() override
    {
        // Destroying the dialog writes the custom colours to the store, so the reset that deletes
        // the file has to follow it.
        dlg.reset();
        colourtest::resetCustomColours();
    }
    static QPoint cellCentre(int row, int column)
    {
        // Cells are 28 pixels wide and 24 high, so row 1, column 0 has its centre at (14, 36).
        return QPoint(column * 28 + 14, row * 24 + 12);
    }
    void clickCell(QColorWell* well, int row, int column)
    {
        QTest::mouseClick(well->viewport(), Qt::LeftButton, {}, cellCentre(row, column));
    }
    void clickButton(const char* name)
    {
        auto* b = dlg->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_TRUE(b) << name;
        b->click();
    }

    std::unique_ptr<VeskColorDialog> dlg;
    QColorDialogPrivate* d = nullptr;
};

// Sends the event straight to the widget, so the result can be checked as soon as this returns.
// The position is in widget coordinates, frame included.
void mouse(QWidget* w, QEvent::Type type, const QPoint& p)
{
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST_F(ColourDialogTest, StandardAndCustomTables)
{
    const QRgb* standard = standardColors();
    EXPECT_EQ(standard[0], qRgb(0, 0, 0));
    EXPECT_EQ(standard[2], qRgb(0, 0, 255));
    EXPECT_EQ(standard[47], qRgb(255, 255, 255));
    const int blues[] = {0, 127, 255};
    for (int i = 0; i < standardColorCount; ++i) {
        // The index is 12 * green + 3 * red + blue, with four levels of green and red and three of
        // blue. Entry 47 splits into 3, 3 and 2, which gives 255 for all channels.
        const int g = i / 12, r = i % 12 / 3, b = i % 3;
        EXPECT_EQ(standard[i], qRgb(85 * r, 85 * g, blues[b])) << i;
    }
    for (int i = 0; i < customColorCount; ++i)
        EXPECT_EQ(customColors()[i], white) << i;

    // the well stores by column: row 1, column 0 is entry 1
    d->standard->resize(d->standard->sizeHint());
    const QImage img = d->standard->grab().toImage();
    EXPECT_EQ(img.pixel(cellCentre(1, 0)), qRgb(0, 0, 127));
    // With six rows to a column the entry is row + 6 * column: row 0, column 1 is entry 6, and row
    // 5, column 7 is entry 47, white.
    EXPECT_EQ(img.pixel(cellCentre(0, 1)), standard[6]);
    EXPECT_EQ(img.pixel(cellCentre(5, 7)), white);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Colours"));
}

TEST_F(ColourDialogTest, SelectColorPrefersTheStandardCell)
{
    customColors()[5] = qRgb(0, 0, 255); // also standard entry 2
    customColors()[7] = qRgb(1, 2, 3);
    QSignalSpy spy(dlg.get(), &VeskColorDialog::colorChg);

    EXPECT_TRUE(dlg->selectColor(QColor(0, 0, 255)));
    EXPECT_EQ(d->standard->selectedRow(), 2);
    EXPECT_EQ(d->standard->selectedColumn(), 0);
    // Row -1 means no selection: the standard well is searched first, and a match there leaves the
    // custom well unmarked.
    EXPECT_EQ(d->custom->selectedRow(), -1);
    EXPECT_EQ(dlg->color(), QColor(0, 0, 255));
    EXPECT_GE(spy.count(), 1);

    EXPECT_TRUE(dlg->selectColor(QColor(1, 2, 3)));
    // The custom well has two rows, so entry 7 is 1 + 2 * 3: row 1, column 3.
    EXPECT_EQ(d->custom->selectedRow(), 1);
    EXPECT_EQ(d->custom->selectedColumn(), 3);
    EXPECT_EQ(d->standard->selectedRow(), -1);
    // Selecting a custom cell also makes it the next slot that the add button overwrites.
    EXPECT_EQ(d->nextCust, 7);

    const int emitted = spy.count();
    // A colour found in neither table returns false and leaves selection, colour and signal count
    // as they were.
    EXPECT_FALSE(dlg->selectColor(QColor(9, 9, 9)));
    EXPECT_EQ(d->custom->selectedRow(), 1);
    EXPECT_EQ(d->custom->selectedColumn(), 3);
    EXPECT_EQ(d->standard->selectedRow(), -1);
    EXPECT_EQ(spy.count(), emitted);
    EXPECT_EQ(dlg->color(), QColor(1, 2, 3));
}

TEST_F(ColourDialogTest, AddCustomFillsSlotsInTurn)
{
    // There are 16 slots, so the 17th colour, i = 16, wraps round and replaces the one in slot 0.
    for (int i = 0; i < 17; ++i) {
        dlg->setColor(QColor(i, 100, 200));
        clickButton("qt_add_btn");
    }
    EXPECT_EQ(customColors()[0], qRgb(16, 100, 200));
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(customColors()[i], qRgb(i, 100, 200)) << i;

    // Clicking slot 7 moves the fill position there. The two adds below go to 7 and 8, and slot 9
    // keeps its colour from the loop.
    clickCell(d->custom, 1, 3);
    EXPECT_EQ(d->nextCust, 7);
    dlg->setColor(QColor(1, 1, 1));
    clickButton("qt_add_btn");
    dlg->setColor(QColor(2, 2, 2));
    clickButton("qt_add_btn");
    EXPECT_EQ(customColors()[7], qRgb(1, 1, 1));
    EXPECT_EQ(customColors()[8], qRgb(2, 2, 2));
    EXPECT_EQ(customColors()[9], qRgb(9, 100, 200));
}

TEST_F(ColourDialogTest, CustomColoursOutliveTheDialog)
{
    customColors()[0] = qRgb(10, 20, 30);
    customColors()[15] = qRgba(1, 2, 3, 4);
    dlg.reset(); // stores
    ASSERT_TRUE(QFile::exists(colourtest::storeFile()));
    {
        // The inner scope destroys this object, which writes the edits to the file before the
        // second dialog reads it.
        QSettings store(colourtest::storeFile(), QSettings::IniFormat);
        // A colour is stored as the decimal text of the whole 32-bit value, which is how the alpha
        // of entry 15 survives.
        EXPECT_EQ(store.value(QStringLiteral("Qt/customColors/0")).toString(), QString::number(qRgb(10, 20, 30)));
        store.setValue(QStringLiteral("Qt/customColors/3"), QStringLiteral("not a number"));
        store.remove(QStringLiteral("Qt/customColors/4"));
    }
    // Overwrites the colours in memory, so that a loaded value can be told from a leftover one.
    for (int i = 0; i < customColorCount; ++i)
        customColors()[i] = qRgb(7, 7, 7);

    // Construction loads the store over the table. This dialog is destroyed at the end of the test
    // body, so whatever it stores is deleted by TearDown.
    VeskColorDialog second(nullptr, "second", false);
    EXPECT_EQ(customColors()[0], qRgb(10, 20, 30));
    EXPECT_EQ(customColors()[1], white);
    EXPECT_EQ(customColors()[3], 0u);           // unreadable
    EXPECT_EQ(customColors()[4], qRgb(7, 7, 7)); // missing: kept
    EXPECT_EQ(customColors()[15], qRgba(1, 2, 3, 4));
}

TEST_F(ColourDialogTest, CancelSendsThePushedColourBack)
{
    QSignalSpy spy(dlg.get(), &VeskColorDialog::colorChg);
    // A colour pushed in from outside updates all parts without a signal and becomes the colour
    // that cancel sends back.
    dlg->colorChgSlot(qRgb(255, 0, 0));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(dlg->color(), QColor(255, 0, 0));
    EXPECT_EQ(d->cs->redEdit()->text(), QStringLiteral("255"));
    EXPECT_EQ(d->cp->hue(), 0);
    EXPECT_EQ(d->lp->value(), 255);

    dlg->setColor(QColor(0, 0, 255));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toUInt(), qRgb(0, 0, 255));
    // Announces the pushed red, not the blue chosen since, so the receiver can undo its live
    // preview.
    clickButton("qt_cancel_btn");
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toUInt(), qRgb(255, 0, 0));
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    clickButton("qt_cancel_btn"); // disarmed
    EXPECT_EQ(spy.count(), 2);

    // Pushing a colour arms cancel again. setColor then adds the third signal, and OK accepts
    // without another.
    dlg->colorChgSlot(qRgb(255, 0, 0));
    dlg->setColor(QColor(0, 0, 255));
    clickButton("qt_ok_btn");
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // OK has disarmed cancel as well, so the accepted colour is not taken back.
    clickButton("qt_cancel_btn");
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(ColourDialogTest, EscapeActsAsCancel)
{
    dlg->show();
    // The dialog has to be visible first, or isVisible() being false later would prove nothing
    // about Escape.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get(), 120000));
    QSignalSpy spy(dlg.get(), &VeskColorDialog::colorChg);
    dlg->colorChgSlot(qRgb(0, 255, 0));
    dlg->setColor(QColor(5, 5, 5));
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toUInt(), qRgb(0, 255, 0));
}

TEST_F(ColourDialogTest, EveryUserActionAnnouncesOnce)
{
    dlg->resize(dlg->sizeHint());
    dlg->colorChgSlot(qRgb(200, 40, 40));
    QSignalSpy spy(dlg.get(), &VeskColorDialog::colorChg);
    // Demands exactly one signal that matches the dialog's colour, then clears the spy so the next
    // action is counted from zero.
    auto expectOne = [&](const char* what, QRgb expected) {
        ASSERT_EQ(spy.count(), 1) << what;
        EXPECT_EQ(spy.at(0).at(0).toUInt(), expected) << what;
        EXPECT_EQ(dlg->color().rgb(), expected) << what;
        spy.clear();
    };

    // hueAt and saturationAt count from the corner of the field, but a mouse event counts from the
    // widget, so the frame offset is added for the event alone.
    const QPoint inField = d->cp->contentsRect().topLeft() + QPoint(110, 50);
    mouse(d->cp, QEvent::MouseButtonPress, inField);
    const int h = QColorPicker::hueAt(QPoint(110, 50)), s = QColorPicker::saturationAt(QPoint(110, 50));
    expectOne("field click", QColor::fromHsv(h, s, d->lp->value()).rgb());
    EXPECT_EQ(d->cs->hueEdit()->text(), QString::number(h));

    // At this height the strip runs from y = 4 to y = 104, so both presses below fall inside it.
    d->lp->resize(20, 109);
    mouse(d->lp, QEvent::MouseButtonPress, QPoint(5, 54));
    expectOne("strip press", QColor::fromHsv(h, s, d->lp->valueAt(54)).rgb());
    mouse(d->lp, QEvent::MouseMove, QPoint(5, 80));
    expectOne("strip drag", QColor::fromHsv(h, s, d->lp->valueAt(80)).rgb());

    QLineEdit* red = d->cs->redEdit();
    // With the old text selected, the key replaces it; otherwise the digit would be added to the
    // old number.
    red->selectAll();
    QTest::keyClick(red, Qt::Key_9);
    const QRgb typed = qRgb(9, qGreen(dlg->color().rgb()), qBlue(dlg->color().rgb()));
    expectOne("typed field", typed);
    // A grey has hue -1, while the field holds 0 to 359, hence the bound.
    EXPECT_EQ(d->cp->hue(), qBound(0, QColor(typed).hsvHue(), 359));

    clickCell(d->standard, 3, 4);
    expectOne("well choice", standardColors()[3 + 6 * 4]);
    // An arrow key moves the current cell, here from column 4 to 3, without choosing it; Space
    // makes the choice, entry 3 + 6 * 3 = 21.
    QTest::keyClick(d->standard, Qt::Key_Left);
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(d->standard, Qt::Key_Space);
    expectOne("well key", standardColors()[3 + 6 * 3]);

    QMimeData teal;
    teal.setColorData(QColor(0, 128, 128));
    EXPECT_TRUE(colourtest::dropOn(d->cs->sample(), QPoint(10, 10), &teal));
    expectOne("drop on the sample", qRgb(0, 128, 128));
    EXPECT_EQ(d->cs->greenEdit()->text(), QStringLiteral("128"));

    dlg->colorChgSlot(qRgb(1, 2, 3));
    EXPECT_EQ(spy.count(), 0);
}

TEST(GetColor, ReturnsTheShownColourOnOkAndNothingOnCancel)
{
    colourtest::resetCustomColours();
    struct Case {
        const char* button;
        QColor initial;
        QColor expected;
    };
    // The second colour is standard entry 1, so its cell must be marked when the dialog opens. The
    // first is in neither table, and OK must still return it unchanged.
    const Case cases[] = {{"qt_ok_btn", QColor(10, 20, 30), QColor(10, 20, 30)},
                          {"qt_ok_btn", QColor(0, 0, 127), QColor(0, 0, 127)},
                          {"qt_cancel_btn", QColor(10, 20, 30), QColor()}};
    for (const Case& c : cases) {
        QString title;
        bool marked = false;
        // Has to be queued before getColor, which does not return until the dialog closes; the
        // timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<VeskColorDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            title = dlg->windowTitle();
            auto* d = dlg->findChild<QColorDialogPrivate*>();
            // Read while the dialog is open, since it is no longer available once getColor has
            // returned.
            marked = d->standard->selectedRow() == 1 && d->standard->selectedColumn() == 0;
            dlg->findChild<QPushButton*>(QLatin1String(c.button))->click();
        });
        const QColor got = VeskColorDialog::getColor(c.initial, nullptr, "getColor");
        // An invalid colour is how getColor reports a cancel.
        EXPECT_EQ(got.isValid(), c.expected.isValid()) << c.button;
        if (c.expected.isValid()) {
            EXPECT_EQ(got, c.expected);
        }
        EXPECT_EQ(title, QStringLiteral("Select color"));
        EXPECT_EQ(marked, c.initial == QColor(0, 0, 127));
    }
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                !std::any_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return qobject_cast<VeskColorDialog*>(w); }));
    colourtest::resetCustomColours();
}
