// The PDF and PostScript page dialogs: the linked resolution, pixel and
// centimetre arithmetic, the size controls of the selected pages, the
// selection order and OK without a page.
#include "files/ui/ImportPDFDialog.h"
#include "files/ui/ImportPSDialog.h"

#include "dialog_test_util.h"

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QVector>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using importtest::PageForm;

// Page sizes in points, which are also pixels at 72 dpi. In centimetres A4 is 595 / 72 * 2.54 =
// 20.99 by 29.70, and Letter is 21.59 by 27.94.
const QSize a4(595, 842), letter(612, 792);

// One user action: 'x' / 'y' a resolution typed in the unit shown, 'w' /
// 'h' a pixel size, 'u' the unit index, 'l' the link button checked (1,
// unlinked) or not (0).
struct Step {
    char what;
    // Cut to an int for 'w', 'h' and 'u'; for 'l' any value but 0 means checked.
    double value;
};

// Holds one PDF dialog and the pointers to its widgets. A test calls open() first, then acts
// through form or apply() and reads the outcome from dialog. Calling open() again starts over with
// a new dialog, which the table tests do for each case so that nothing carries over.
class PageDialogTest : public ::testing::Test {
protected:
    void SetUp() override { importtest::loadMessages(); }
    // Filled as the import fills it: 72 x 72, sizes, name, previews.
    void open(const QList<QSize> &sizes)
    {
        // This destroys the previous dialog and its widgets, so pointers taken from the earlier
        // form are dead from here until form is rebuilt below.
        dialog = std::make_unique<ImportPDFDialog>();
        dialog->setXResolution(72);
        dialog->setYResolution(72);
        dialog->setPageSizes(sizes);
        dialog->setFileName(QStringLiteral("plan.pdf"));
        dialog->setPagePreviews(importtest::pagePreviews(sizes));
        form = std::make_unique<PageForm>(*dialog);
    }
    // The steps go through the widgets' setters, so the dialog reacts to the same value signals as
    // it does to typing.
    void apply(const Step &s)
    {
        switch (s.what) {
        case 'x': form->x->setValue(s.value); break;
        case 'y': form->y->setValue(s.value); break;
        case 'w': form->width->setValue(int(s.value)); break;
        case 'h': form->height->setValue(int(s.value)); break;
        case 'u': form->unit->setCurrentIndex(int(s.value)); break;
        case 'l': form->unlink->setChecked(s.value != 0); break;
        }
    }
    std::unique_ptr<ImportPDFDialog> dialog;
    // Declared after dialog and so destroyed before it; it holds plain pointers and frees no
    // widgets.
    std::unique_ptr<PageForm> form;
};

TEST_F(PageDialogTest, ResolutionPixelAndCentimetreArithmetic)
{
    struct Case {
        QSize page;
        std::vector<Step> steps;
        int width, height;
        // The texts as displayed: x and y in the chosen unit, the two lengths in centimetres.
        const char *x, *y, *widthCm, *heightCm;
        // Pixels per inch whatever unit is shown: 118.11 per centimetre is stored as 118.11 * 2.54
        // = 299.9994.
        double xStored, yStored;
    };
    // Pixels follow from page size and resolution and are cut, not rounded: 595 * 200 / 72 =
    // 1652.8 gives 1652. Typing a width sets the resolution instead: 1000 * 72 / 595 = 121.008.
    // The linked height becomes 1415, a whole number, so its resolution is 1415 * 72 / 842 =
    // 120.998 and the two differ slightly. In the relinked case the ratio 150 / 300 is kept, so x
    // = 200 gives y = 100. The 14.10 cm in the unlinked 283 x 400 case comes from the cut height,
    // 555 / 100 * 2.54.
    const Case cases[] = {
        {a4, {}, 595, 842, "72.00", "72.00", "20.99", "29.70", 72, 72},
        {a4, {{'u', 1}}, 595, 842, "28.35", "28.35", "20.99", "29.70", 72, 72},
        {a4, {{'x', 300}}, 2479, 3508, "300.00", "300.00", "20.99", "29.70", 300, 300},
        {a4, {{'x', 300}, {'x', 72}, {'w', 1000}}, 1000, 1415, "121.01", "121.00", "20.99", "29.70",
         121.00843, 120.99760},
        {a4, {{'y', 144}}, 1190, 1684, "144.00", "144.00", "20.99", "29.70", 144, 144},
        {a4, {{'h', 1684}}, 1190, 1684, "144.00", "144.00", "20.99", "29.70", 144, 144},
        {a4, {{'u', 1}, {'x', 118.11}}, 2479, 3508, "118.11", "118.11", "20.99", "29.70", 299.9994, 299.9994},
        {a4, {{'u', 1}, {'w', 1000}}, 1000, 1415, "47.64", "47.64", "20.99", "29.70", 121.00843, 120.99760},
        {letter, {}, 612, 792, "72.00", "72.00", "21.59", "27.94", 72, 72},
        {letter, {{'x', 300}}, 2550, 3300, "300.00", "300.00", "21.59", "27.94", 300, 300},
        // unlinked the axes part; linked again they keep the new ratio
        {a4, {{'l', 1}, {'x', 300}}, 2479, 842, "300.00", "72.00", "20.99", "29.70", 300, 72},
        {a4, {{'l', 1}, {'x', 300}, {'y', 150}, {'l', 0}, {'x', 200}}, 1652, 1169, "200.00", "100.00", "20.99",
         "29.70", 200, 100},
        {QSize(283, 400), {{'x', 100}}, 393, 555, "100.00", "100.00", "9.98", "14.11", 100, 100},
        {QSize(283, 400), {{'x', 100}, {'l', 1}, {'w', 500}}, 500, 555, "127.21", "100.00", "9.98", "14.10",
         127.20848, 100},
        // below 10 pixels nothing else follows, on either axis
        {a4, {{'w', 5}}, 5, 842, "72.00", "72.00", "20.99", "29.70", 72, 72},
        {a4, {{'h', 5}}, 595, 5, "72.00", "72.00", "20.99", "29.70", 72, 72},
        {a4, {{'l', 1}, {'h', 5}}, 595, 5, "72.00", "72.00", "20.99", "29.70", 72, 72},
    };
    for (const Case &c : cases) {
        std::string trace;
        // Builds a label such as "x300.000000 w1000.000000 ", so that a failure names the case it
        // came from.
        for (const Step &s : c.steps)
            trace += std::string(1, s.what) + std::to_string(s.value) + " ";
        SCOPED_TRACE(trace);
        open({c.page});
        for (const Step &s : c.steps)
            apply(s);
        EXPECT_EQ(dialog->imageWidth(), c.width);
        EXPECT_EQ(dialog->imageHeight(), c.height);
        EXPECT_EQ(form->x->text(), c.x);
        EXPECT_EQ(form->y->text(), c.y);
        EXPECT_EQ(form->widthCm->text(), c.widthCm);
        EXPECT_EQ(form->heightCm->text(), c.heightCm);
        // The expected values carry five decimals at most, so the comparison allows for their
        // rounding.
        EXPECT_NEAR(dialog->xResolution(), c.xStored, 5e-5);
        EXPECT_NEAR(dialog->yResolution(), c.yStored, 5e-5);
    }
}

TEST_F(PageDialogTest, ASizeCountsAsTypedUntilTheResolutionOrThePageChanges)
{
    struct Case {
        std::vector<Step> steps;
        bool edited;
    };
    // Typing a width or height sets the mark, even at 5 pixels where nothing else follows. A new
    // resolution clears it. Switching the unit changes the numbers in the resolution boxes but
    // must neither set nor clear it.
    const Case cases[] = {
        {{}, false},
        {{{'x', 300}, {'u', 1}}, false},
        {{{'w', 1000}}, true},
        {{{'h', 1684}}, true},
        {{{'l', 1}, {'w', 5}}, true},
        {{{'w', 1000}, {'x', 150}}, false},
        {{{'w', 1000}, {'u', 1}}, true},
    };
    for (const Case &c : cases) {
        std::string trace;
        for (const Step &s : c.steps)
            trace += std::string(1, s.what) + std::to_string(s.value) + " ";
        SCOPED_TRACE(trace);
        open({a4, letter});
        for (const Step &s : c.steps)
            apply(s);
        EXPECT_EQ(dialog->sizeEdited(), c.edited);
    }
    // another dialog page proposes its own size again
    open({a4, letter});
    apply({'w', 1000});
    // Page 1 has to be deselected, since the lowest selected page is the dialog page and it would
    // otherwise stay in charge.
    form->list->clearSelection();
    form->list->setCurrentRow(1, QItemSelectionModel::Select);
    EXPECT_FALSE(dialog->sizeEdited());
}

TEST_F(PageDialogTest, KeysTypedIntoTheBoxesGiveTheSameValues)
{
    open({a4});
    dialog->show();
    // Focus and key events need a window that is really shown; the wait allows up to two minutes.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), 120000));
    auto type = [](QAbstractSpinBox *box, const char *text) {
        box->setFocus();
        // Selecting the old text makes the first key replace it rather than add to it. The Tab at
        // the end moves the focus away, which finishes the entry.
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(text));
        QTest::keyClick(box, Qt::Key_Tab);
    };
    // every key is a value: 1, 10, 100 and 1000 all pass through
    type(form->width, "1000");
    // On the way the width 10 gives a height of 14. Scaling from that rounded pair would end at
    // 1400, so 1415 shows that the page's own ratio is used.
    EXPECT_EQ(dialog->imageHeight(), 1415);
    EXPECT_EQ(form->x->text(), "121.01");
    EXPECT_EQ(form->heightCm->text(), "29.70");
    type(form->x, "300");
    EXPECT_EQ(dialog->imageWidth(), 2479);
    EXPECT_EQ(dialog->imageHeight(), 3508);
    // After the width of 1000 the stored resolutions are 121.008 and 120.998. Carrying that ratio
    // over would show 299.97 here, so the linked axes must count as equal.
    EXPECT_EQ(form->y->text(), "300.00");
}

TEST_F(PageDialogTest, ZeroSizesAndResolutionsStayFiniteAndInRange)
{
    // A page without width, without height or without both puts zeros where sizes are divided; A4
    // is the ordinary case beside them.
    const QList<QList<QSize>> documents = {{QSize(0, 0)}, {QSize(0, 842)}, {QSize(595, 0)}, {a4}};
    // The scripts ask for zero resolutions and then unlink and relink, which takes a new ratio
    // from whatever the boxes hold. The last one pushes sizes and resolutions to the upper limits
    // of the boxes.
    const std::vector<std::vector<Step>> scripts = {
        {{'w', 500}, {'h', 700}, {'x', 90}, {'y', 50}},
        {{'x', 0}, {'w', 500}, {'l', 1}, {'l', 0}, {'y', 30}, {'h', 20}},
        {{'y', 0}, {'l', 1}, {'l', 0}, {'x', 20}, {'w', 0}, {'l', 1}, {'l', 0}, {'h', 300}, {'w', 40}},
        {{'w', 262140}, {'h', 262140}, {'x', 999999999}, {'u', 1}, {'y', 999999999}, {'l', 1}, {'w', 262140}},
    };
    for (const QList<QSize> &pages : documents)
        for (const std::vector<Step> &script : scripts) {
            open(pages);
            for (const Step &s : script) {
                apply(s);
                // Checked after every step, because a later step could replace a bad intermediate
                // value and hide it.
                EXPECT_TRUE(std::isfinite(dialog->xResolution()));
                EXPECT_TRUE(std::isfinite(dialog->yResolution()));
                // Qt prints numbers that are not finite as "nan" or "inf", so a bad length would
                // show in the label text.
                for (const QString &t : {form->widthCm->text(), form->heightCm->text()})
                    EXPECT_FALSE(t.contains(QLatin1String("nan")) || t.contains(QLatin1String("inf")))
                        << t.toStdString();
                EXPECT_GE(dialog->imageWidth(), 0);
                EXPECT_LE(dialog->imageWidth(), ImportPageDialog::maxPixels);
            }
        }
}

TEST_F(PageDialogTest, SizeControlsFollowTheLowestSelectedPage)
{
    const QSize a5(420, 595);
    // Rows 1 and 2 share a size and so do rows 0 and 4, which lets the test tell a page's size
    // apart from its being selected.
    open({a4, letter, letter, a5, a4});
    // The widgets that describe a single page's size. The resolution boxes are left out because
    // they stay visible without a selection.
    QWidget *controls[] = {form->width, form->height, form->widthCm, form->heightCm, form->unlink};
    EXPECT_FALSE(dialog->allPagesSameSize());
    // page 1 is selected on opening
    EXPECT_EQ(dialog->selectedPages(), QList<int>({0}));
    EXPECT_TRUE(dialog->sizeControlsShown());
    EXPECT_EQ(dialog->imageWidth(), 595);

    form->list->clearSelection();
    EXPECT_FALSE(dialog->sizeControlsShown());
    for (QWidget *w : controls)
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_FALSE(form->x->isHidden());
    // Rows -1 and 5 lie just outside the five pages and must answer false like the others, as no
    // page sets the size now.
    for (int i = -1; i <= 5; ++i)
        EXPECT_FALSE(dialog->pageHasDialogSize(i)) << i;

    // pages 5 and 3: page 3 is the dialog page, whatever the order
    form->list->setCurrentRow(4, QItemSelectionModel::Select);
    form->list->setCurrentRow(2, QItemSelectionModel::Select);
    EXPECT_TRUE(dialog->sizeControlsShown());
    for (QWidget *w : controls)
        EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_EQ(dialog->imageWidth(), 612);
    EXPECT_EQ(dialog->imageHeight(), 792);
    EXPECT_EQ(form->widthCm->text(), "21.59");
    // The entries stand for rows -1 to 5, hence the index i + 1. Row 1 is true without being
    // selected, because its size equals that of row 2.
    const bool expected[] = {false, false, true, true, false, false, false};
    for (int i = -1; i <= 5; ++i)
        EXPECT_EQ(dialog->pageHasDialogSize(i), expected[i + 1]) << i;

    // one size for all: the controls stay for page 1
    open({letter, letter, letter});
    EXPECT_TRUE(dialog->allPagesSameSize());
    // With a single size for all pages no selection is needed to know which size is meant, so the
    // controls must survive this.
    form->list->clearSelection();
    EXPECT_TRUE(dialog->sizeControlsShown());
    EXPECT_FALSE(form->width->isHidden());
    EXPECT_EQ(dialog->imageWidth(), 612);
    // Nothing is selected here; the third page matches because its size equals that of page 1.
    EXPECT_TRUE(dialog->pageHasDialogSize(2));
}

TEST_F(PageDialogTest, SelectedPagesKeepTheOrderOfSelection)
{
    // QList in Qt 5 has no constructor for repeated values, so the ten pages are made through
    // QVector.
    open(QVector<QSize>(10, a4).toList());
    form->selectAll->click();
    // Select all yields the rows in ascending order, in contrast to the clicks below.
    EXPECT_EQ(dialog->selectedPages(), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), 120000));
    auto click = [&](int row, Qt::KeyboardModifiers keys) {
        QListWidgetItem *item = form->list->item(row);
        // The item's rectangle is in viewport coordinates, so the row must be scrolled into view
        // for the click to land on it.
        form->list->scrollToItem(item);
        QTest::mouseClick(form->list->viewport(), Qt::LeftButton, keys, form->list->visualItemRect(item).center());
    };
    // A plain click replaces the selection of all ten pages by row 6; the click with Ctrl then
    // adds row 1.
    click(6, Qt::NoModifier);
    click(1, Qt::ControlModifier);
    // The order is that of the clicks, not of the rows, although the size shown comes from the
    // lowest row.
    EXPECT_EQ(dialog->selectedPages(), QList<int>({6, 1}));
    EXPECT_EQ(dialog->imageWidth(), 595);
}

TEST_F(PageDialogTest, OkWithoutAPageShowsTheInformationAndStaysOpen)
{
    open({a4, letter});
    dialog->show();
    form->list->clearSelection();
    QString title, text;
    // The message box runs its own event loop inside click(), which returns only once the box is
    // closed. The timer must therefore be started beforehand; it fires in that loop, copies the
    // texts and presses OK.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    form->ok->click();
    EXPECT_EQ(title, "M9");
    EXPECT_EQ(text, "M830");
    // A dialog that has not finished also reports Rejected as its result, so being visible is what
    // shows that it stayed open.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);

    form->list->setCurrentRow(1, QItemSelectionModel::Select);
    // With page 2 selected the same button now accepts and closes the dialog, and the selection
    // can still be read afterwards.
    form->ok->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->selectedPages(), QList<int>({1}));
}

TEST_F(PageDialogTest, FormOfBothDialogs)
{
    QPixmap red(30, 40), blue(40, 30);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    // The PostScript dialog takes its previews as pointers to pixmaps, while the PDF dialog takes
    // images. The pixmaps are declared before ps and so outlive it.
    const QList<QPixmap *> loaderPages = {&red, &blue};
    ImportPSDialog ps;
    ps.setXResolution(72);
    ps.setYResolution(72);
    ps.setPageSizes({QSize(30, 40), QSize(40, 30)});
    ps.setPagePreviews(loaderPages);
    open({a4});
    // The casts give both dialogs their common base type, which the list needs, so one set of
    // checks covers the two.
    for (ImportPageDialog *d : {static_cast<ImportPageDialog *>(dialog.get()), static_cast<ImportPageDialog *>(&ps)}) {
        PageForm f(*d);
        SCOPED_TRACE(d->objectName().toStdString());
        EXPECT_EQ(d->windowTitle(), "M831");
        EXPECT_EQ(f.list->viewMode(), QListView::IconMode);
        EXPECT_EQ(f.list->iconSize(), QSize(94, 94));
        EXPECT_EQ(f.list->gridSize(), QSize(118, 118));
        EXPECT_EQ(f.list->spacing(), 12);
        EXPECT_EQ(f.list->movement(), QListView::Static);
        EXPECT_EQ(f.list->selectionMode(), QAbstractItemView::ExtendedSelection);
        ASSERT_EQ(f.unit->count(), 2);
        EXPECT_EQ(f.unit->itemText(0), "M196");
        EXPECT_EQ(f.unit->itemText(1), "M188");
        EXPECT_EQ(f.width->maximum(), 262140);
        EXPECT_EQ(f.height->maximum(), 262140);
        EXPECT_EQ(f.x->maximum(), 999999999.0);
        EXPECT_EQ(f.x->decimals(), 2);
        EXPECT_TRUE(f.unlink->isCheckable() && f.unlink->isFlat() && !f.unlink->isChecked());
        // The link button needs a picture for both of its states: Off while the axes are linked
        // and On once it is checked.
        EXPECT_FALSE(f.unlink->icon().pixmap(22, QIcon::Normal, QIcon::Off).isNull());
        EXPECT_FALSE(f.unlink->icon().pixmap(22, QIcon::Normal, QIcon::On).isNull());
        EXPECT_TRUE(f.ok->isDefault());
        EXPECT_FALSE(f.ok->autoDefault());
        EXPECT_EQ(f.ok->text(), "M3");
        EXPECT_EQ(f.cancel->text(), "M5");
        QListWidgetItem *first = f.list->item(0);
        // Message 832 followed by the page number, which counts from 1 while the rows count from
        // 0.
        EXPECT_EQ(first->text(), "M832 1");
        // The exact set matters: an item that could also be edited, dragged or dropped on would
        // fail here.
        EXPECT_EQ(first->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        EXPECT_EQ(first->background().color(), QColor(Qt::white));
        EXPECT_FALSE(first->icon().isNull());
    }
    EXPECT_EQ(dialog->objectName(), "ImportPDFDialog");
    EXPECT_EQ(ps.objectName(), "ImportPSDialog");
    PageForm f(ps);
    ASSERT_EQ(f.list->count(), 2);
    EXPECT_EQ(f.list->item(1)->text(), "M832 2");
    // The first page is selected on opening in this dialog too, so its 30 x 40 is shown and not
    // the second page's 40 x 30.
    EXPECT_EQ(ps.imageWidth(), 30);
    EXPECT_EQ(ps.imageHeight(), 40);
    f.cancel->click();
    EXPECT_EQ(ps.result(), QDialog::Rejected);
}

} // namespace
