// The font panel: lines, measures, the font it builds, its options and
// buttons, and the family, style and size lists.
#include "TextFixture.h"

#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace texttest;

// Names are compared by how many leading characters they share with the text. Among equals the
// shortest name wins, then the first one; an empty list gives -1.
TEST(FontMatch, BestMatchAndResnap)
{
    const QStringList ari{"Arial", "Arial Black", "Arimo"};
    struct Case {
        QStringList names;
        QString text;
        int row;
    } cases[] = {
        {ari, "ari", 0},                      // all agree in three, Arial is shortest
        {ari, "ARIAL b", 1},                  // case is ignored
        {ari, "arim", 2},
        {{"Bbbbb", "Aaa", "Ccc"}, "z", 1},    // nothing in common: shortest, first of equal length
        {{}, "x", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fontBestMatch(c.names, c.text), c.row) << c.text.toStdString();

    // The row is that of the first size not below the wanted one, so 13 goes to 14 in row 1. A
    // size beyond the largest, such as 20, takes the last row.
    const QVector<int> sizes{12, 14, 16};
    EXPECT_EQ(fontResnapRow(sizes, 13), 1);
    EXPECT_EQ(fontResnapRow(sizes, 20), 2);
    EXPECT_EQ(fontResnapRow(sizes, 0), 0);
    EXPECT_EQ(fontResnapRow(sizes, 16), 2);
    EXPECT_EQ(fontResnapRow({}, 5), -1);
}

TEST(FontPanel, LinesAndBoundingRect)
{
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    panel.textEditor()->clear();
    // Each line gets a space on both sides, so an empty text is still one line of two spaces and
    // has a measurable box.
    EXPECT_EQ(panel.textLines(), QStringList{"  "});
    EXPECT_FALSE(panel.textBoundingRect(false, nullptr).isEmpty());

    panel.textEditor()->setPlainText("ab\n");
    // The newline at the end opens a further, empty line, which is kept.
    EXPECT_EQ(panel.textLines(), (QStringList{" ab ", "  "}));

    panel.textEditor()->setPlainText("a\nlonger line");
    QVector<QSize> sizes;
    const QRect r = panel.textBoundingRect(true, &sizes);
    ASSERT_EQ(sizes.size(), 2);
    const QFontMetrics m(panel.currentFont());
    // The expected size is the padded text's size plus two pixels in width and the font's descent
    // in height.
    EXPECT_EQ(sizes[1], QSize(m.size(0, " longer line ").width() + 2, m.size(0, " longer line ").height() + m.descent()));
    // Lines are stacked: the box is as wide as the widest line and as high as all of them
    // together.
    EXPECT_EQ(r, QRect(0, 0, std::max(sizes[0].width(), sizes[1].width()), sizes[0].height() + sizes[1].height()));
}

TEST(FontPanel, SpacingKeepsOneOfTheTwo)
{
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    // A font has only one letter spacing type, so setting either box puts the other back to its
    // neutral value: 0 for absolute, 100 for percentage.
    panel.absoluteSpacing()->setValue(5);
    panel.percentageSpacing()->setValue(120);
    EXPECT_EQ(panel.absoluteSpacing()->value(), 0);
    QFont f = panel.currentFont();
    EXPECT_EQ(f.letterSpacingType(), QFont::PercentageSpacing);
    EXPECT_DOUBLE_EQ(f.letterSpacing(), 120.0);

    panel.absoluteSpacing()->setValue(-3);
    EXPECT_EQ(panel.percentageSpacing()->value(), 100);
    f = panel.currentFont();
    EXPECT_EQ(f.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_DOUBLE_EQ(f.letterSpacing(), -3.0);
}

TEST(FontPanel, AntialiasForcesTransparentAndEmitsEachClick)
{
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    EXPECT_FALSE(panel.useAntiAlias());
    panel.show();
    QSignalSpy spy(&panel, &TextFontSelect::useAntiAliasChanged);
    // Choosing the background colour first makes the panel opaque, so the switch to transparent
    // below can only come from the antialias box.
    panel.bgColorOption()->click();
    EXPECT_FALSE(panel.transparentBackground());

    panel.antiAliasBox()->click();
    EXPECT_TRUE(panel.useAntiAlias());
    EXPECT_TRUE(panel.transparentOption()->isChecked());
    EXPECT_TRUE(panel.transparentBackground());
    // The strategy is a set of flags, so the one of interest is masked out instead of comparing
    // the whole value.
    EXPECT_EQ(panel.currentFont().styleStrategy() & QFont::PreferAntialias, QFont::PreferAntialias);

    panel.antiAliasBox()->click();
    EXPECT_FALSE(panel.useAntiAlias());
    // Turning antialiasing off does not bring back the earlier background choice; the panel stays
    // transparent.
    EXPECT_TRUE(panel.transparentBackground());
    EXPECT_TRUE(panel.currentFont().styleStrategy() & QFont::NoAntialias);
    // The count is asserted because the next lines index into the recorded signals.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_FALSE(spy[1][0].toBool());
}

TEST(FontPanel, AlignmentButtonsInsertAndKeepOneOn)
{
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    panel.show();
    QSignalSpy inserts(&panel, &TextFontSelect::insertBtnClicked);
    // Until a button is clicked the alignment is 0, which is none of the four values below.
    EXPECT_EQ(panel.alignment(), 0);
    QTest::mouseClick(panel.alignButton(2), Qt::LeftButton);
    QTest::mouseClick(panel.alignButton(2), Qt::LeftButton); // already on
    // Clicking a button that is already on changes no alignment but still asks for an insert. With
    // the four clicks of the loop and the insert button, the total below is 2 + 4 + 1 = 7.
    EXPECT_EQ(inserts.count(), 2);
    EXPECT_EQ(panel.alignment(), int(Qt::AlignCenter));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel.alignButton(i)->isChecked(), i == 2) << i;

    // The order of the buttons: centre is the third, after right.
    const int values[4] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignCenter, Qt::AlignJustify};
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(panel.alignButton(i), Qt::LeftButton);
        EXPECT_EQ(panel.alignment(), values[i]);
    }
    QTest::mouseClick(panel.insertButton(), Qt::LeftButton);
    EXPECT_EQ(inserts.count(), 7);
}

TEST(FontPanel, CloseButtonEscapeAndFrameEmitClose)
{
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    panel.show();
    QSignalSpy closes(&panel, &TextFontSelect::closeSig);
    QTest::mouseClick(panel.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_TRUE(panel.isVisible()); // the tool hides it, not the button
    panel.close();
    // Closing the window by its frame may emit more than once, so only a lower limit is checked.
    EXPECT_GE(closes.count(), 2);
    const int before = closes.count();
    // The panel is shown again after close so that the key goes to a visible window.
    panel.show();
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_GT(closes.count(), before);
    EXPECT_EQ(panel.closeButton()->text(), getMessage(86));
}

TEST(FontPanel, FontSizeInPixelsAndAspectStretch)
{
    // The document is declared before the panel, which is given a pointer to it, so it is
    // destroyed after the panel.
    KanvoxDoc doc;
    TextFontSelect panel(nullptr, "fontDlg", false, {}, &doc);
    chooseDejaVu(panel, 20);
    EXPECT_EQ(panel.currentFont().family(), QString(kFamily));
    EXPECT_EQ(panel.currentFont().pointSize(), 20);
    // The box changes the unit, not the number: the same 20 now counts pixels.
    panel.sizeInPixelsBox()->setChecked(true);
    EXPECT_EQ(panel.currentFont().pixelSize(), 20);

    struct Case {
        double ax, ay;
        // The expected stretch is 100 * ay / ax. An aspect of 2:1 gives 50 and 1:3 gives 300, so
        // the letters are narrowed or widened against the shape of the pixels.
        int stretch;
    } cases[] = {{1, 1, 100}, {2, 1, 50}, {1, 3, 300}, {1, 2, 200}};
    for (const Case &c : cases) {
        doc.aspectX = c.ax;
        doc.aspectY = c.ay;
        // The aspect is changed on the document without telling the panel, so currentFont has to
        // read it anew at each call.
        EXPECT_EQ(panel.currentFont().stretch(), c.stretch) << c.ax << ":" << c.ay;
    }

    // Not a number: nothing changes; empty or 0 renders at 12.
    panel.sizeChanged("abc");
    EXPECT_EQ(panel.sizeText(), QString("20"));
    // Back to points, because pointSize returns -1 for a font whose size was set in pixels.
    panel.sizeInPixelsBox()->setChecked(false);
    panel.sizeChanged("0");
    EXPECT_EQ(panel.currentFont().pointSize(), 12);
}

TEST(FontLists, FirstShowingSelectsFirstEntries)
{
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    panel.showPanel();
    // Asserted, since first() on an empty list is not allowed; the same goes for the style and
    // size lists, whose first items are used below.
    ASSERT_FALSE(panel.familyNames().isEmpty());
    EXPECT_EQ(panel.family(), panel.familyNames().first());
    EXPECT_EQ(panel.familyList()->currentRow(), 0);
    EXPECT_EQ(panel.familyEdit()->text(), panel.familyNames().first());
    ASSERT_GT(panel.styleList()->count(), 0);
    EXPECT_EQ(panel.style(), panel.styleList()->item(0)->text());
    ASSERT_GT(panel.sizeList()->count(), 0);
    EXPECT_EQ(panel.sizeList()->currentRow(), 0);
    EXPECT_EQ(panel.sizeText(), panel.sizeList()->item(0)->text());
    EXPECT_EQ(panel.sizeSpin()->value(), panel.sizeText().toInt());
    EXPECT_EQ(panel.scriptCombo()->count(), panel.writingSystemNames().size());

    // A second showing fills the family list no second time.
    const int families = panel.familyList()->count();
    // The panel keeps its lists while hidden, so the row count must be the same afterwards and not
    // doubled.
    panel.hide();
    panel.showPanel();
    EXPECT_EQ(panel.familyList()->count(), families);
}

TEST(FontLists, TypingPicksFamilyAndIgnoresCase)
{
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    panel.showPanel();
    // Setting the text acts like typing. Several families can share this beginning: DejaVu Sans
    // has 11 characters and DejaVu Serif 12, so the shorter one is taken.
    panel.familyEdit()->setText("dejavu s");
    EXPECT_EQ(panel.family(), QString(kFamily)); // shortest of the DejaVu Sans names
    const int row = panel.familyList()->currentRow();
    EXPECT_EQ(panel.familyNames()[row], QString(kFamily));
    // The list's current row has moved, but familyIndex changes only when a row is chosen, as
    // familyHighlighted does next.
    EXPECT_EQ(panel.familyIndex(), 0); // typing leaves the remembered row

    panel.familyHighlighted(row);
    // The full name in lower case matches the chosen row, so neither the row nor the family moves.
    panel.familyEdit()->setText("dejavu sans");
    EXPECT_EQ(panel.familyList()->currentRow(), row);
    EXPECT_EQ(panel.family(), QString(kFamily));
}

TEST(FontLists, StyleChoiceResnapsSize)
{
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    chooseDejaVu(panel, 13);
    QVector<int> sizes;
    // The sizes on offer depend on the installed font, so the expected row is worked out from the
    // list itself.
    for (int i = 0; i < panel.sizeList()->count(); ++i)
        sizes << panel.sizeList()->item(i)->text().toInt();
    ASSERT_GT(sizes.size(), 2);
    panel.sizeChanged("13");
    // A new style rebuilds the choice of size: the wanted 13 moves to the first size that is not
    // smaller, or stays if 13 is listed.
    panel.styleHighlighted(QString("Bold"));
    EXPECT_EQ(panel.style(), QString("Bold"));
    EXPECT_EQ(panel.sizeList()->currentRow(), fontResnapRow(sizes, 13));
    EXPECT_GE(panel.sizeText().toInt(), 13);
    // No size reaches 5000, so the style change falls back to the last row.
    panel.sizeChanged("5000");
    panel.styleHighlighted(QString("Book"));
    EXPECT_EQ(panel.sizeList()->currentRow(), panel.sizeList()->count() - 1);
}

TEST(FontLists, UnknownWritingSystemIndexIsIgnored)
{
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    panel.showPanel();
    const QString before = panel.writingSystem();
    // The added entry has a row in the combo box but no writing system behind it. Its index, and
    // -1 for no row at all, must leave the current system as it was.
    panel.scriptCombo()->addItem("typed by the user");
    panel.scriptHighlighted(panel.scriptCombo()->count() - 1);
    panel.scriptHighlighted(-1);
    EXPECT_EQ(panel.writingSystem(), before);
}

// The parameter is the style's select-all hint, which decides whether a key in the family edit
// only moves the list or also takes the family over.
class FontListKeys : public ::testing::TestWithParam<bool> {};

TEST_P(FontListKeys, KeysInEditsMoveTheirList)
{
    const bool hint = GetParam();
    // Set before the panel is created, so the panel has this style from the start.
    useSelectAllHint(hint);
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    chooseDejaVu(panel, 12);
    panel.activateWindow();
    // Keyboard focus needs an active window. The limit is two minutes in milliseconds, for slow
    // displays; the wait ends as soon as the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, 120000));
    const QString family = panel.family();
    const int familyRow = panel.familyList()->currentRow();

    panel.familyEdit()->setFocus();
    QTest::keyClick(panel.familyEdit(), Qt::Key_Down);
    EXPECT_EQ(panel.familyList()->currentRow(), familyRow + 1);
    // With the hint on, the row moved to becomes the family and its name is selected in the edit,
    // so typing replaces it. With it off, only the highlighted row moves and the family stays.
    if (hint) {
        EXPECT_EQ(panel.family(), panel.familyNames()[familyRow + 1]);
        EXPECT_EQ(panel.familyIndex(), familyRow + 1);
        EXPECT_EQ(panel.familyEdit()->selectedText(), panel.family());
    } else {
        EXPECT_EQ(panel.family(), family);
    }
    QTest::keyClick(panel.familyEdit(), Qt::Key_Up);
    EXPECT_EQ(panel.familyList()->currentRow(), familyRow);

    // Each step is compared with the row before it, not with fixed numbers, because the list's
    // length depends on the font. Going down first leaves room for the two steps back up.
    const int sizeRow = panel.sizeList()->currentRow();
    struct Step {
        Qt::Key key;
        bool forward;
    } steps[] = {{Qt::Key_Down, true}, {Qt::Key_PageDown, true}, {Qt::Key_Up, false}, {Qt::Key_PageUp, false}};
    int row = sizeRow;
    for (const Step &s : steps) {
        QTest::keyClick(panel.sizeSpin(), s.key);
        const int now = panel.sizeList()->currentRow();
        EXPECT_TRUE(s.forward ? now > row : now < row) << s.key;
        // The size list always carries the size with it.
        EXPECT_EQ(panel.sizeText(), panel.sizeList()->currentItem()->text());
        row = now;
    }
    // The style belongs to the application and outlives this test, so the hint is left off for
    // those that follow.
    useSelectAllHint(false);
}

// Bool() supplies both false and true, so the test runs once for each hint.
INSTANTIATE_TEST_SUITE_P(SelectAllHint, FontListKeys, ::testing::Bool());

TEST(FontLists, ClickOnStyleViewportFocusesEditAndSelectsRow)
{
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    chooseDejaVu(panel, 12);
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, 120000));
    QListWidget *styles = panel.styleList();
    ASSERT_GT(styles->count(), 1);
    // visualItemRect is in viewport coordinates, which is also why the click is sent to the
    // viewport and not to the list.
    const QPoint at = styles->visualItemRect(styles->item(1)).center();
    QTest::mouseClick(styles->viewport(), Qt::LeftButton, {}, at);
    // The list passes the focus on to its line edit while the click still selects the row.
    EXPECT_EQ(QApplication::focusWidget(), panel.styleEdit());
    EXPECT_EQ(styles->currentRow(), 1);
    EXPECT_EQ(panel.style(), styles->item(1)->text());
}

// Counts the size hints the width adjustment asks for.
class CountingDelegate : public FontItemDelegate {
public:
    using FontItemDelegate::FontItemDelegate;
    // Mutable because sizeHint is const. A set of rows makes repeated questions about one row
    // count once.
    mutable QSet<int> asked;
    QSize sizeHint(const QStyleOptionViewItem &o, const QModelIndex &i) const override
    {
        if (!o.widget) // the view's own layout asks with its widget
            asked.insert(i.row());
        return FontItemDelegate::sizeHint(o, i);
    }
};

TEST(FontLists, WidthAdjustmentSkipsRowsWithStoredHint)
{
    TextFontSelect panel(nullptr, "fontDlg", false, {}, nullptr);
    panel.showPanel();
    QListWidget *list = panel.familyList();
    // setItemDelegate does not take ownership, so the list is made the delegate's parent and
    // deletes it.
    auto *counting = new CountingDelegate(list);
    list->setItemDelegate(counting);
    // Showing the panel may already have stored hints. Removing them makes the rows unmeasured
    // again, and row 0 then gets the only hint, one that is easy to recognise.
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setData(Qt::SizeHintRole, QVariant());
    list->item(0)->setSizeHint(QSize(5, 5));
    // The view lays itself out here, asking with its widget set, so those questions stay out of
    // the recorded set.
    list->doItemsLayout();
    panel.adjustFamilyListWidth();
    // A copy, because the delegate's own set is emptied before the second call.
    const QSet<int> first = counting->asked;
    EXPECT_FALSE(first.isEmpty());
    EXPECT_FALSE(first.contains(0));
    EXPECT_EQ(list->item(0)->sizeHint(), QSize(5, 5));
    counting->asked.clear();
    panel.adjustFamilyListWidth();
    // The second call may still measure other rows, so the check is only that no row from the
    // first call is asked about again.
    EXPECT_FALSE(counting->asked.intersects(first)); // those rows hold a hint now
    EXPECT_GE(list->minimumWidth(), QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// Ink columns of one delegate row painted 400 pixels wide.
static std::pair<int, int> inkSpan(FontItemDelegate &delegate)
{
    // The list only supplies a model with one row and a widget to take the option's defaults from;
    // the painting goes straight to the image.
    QListWidget list;
    list.addItem(QString(texttest::kFamily));
    QImage img(400, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.rect = QRect(0, 0, 400, 40);
    option.text = QString(texttest::kFamily);
    option.palette.setColor(QPalette::Text, Qt::black);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter p(&img);
        delegate.paint(&p, option, list.model()->index(0, 0));
    }
    // Starting values from outside the image: a row without ink returns 400 and -1, which fails
    // the checks on either side.
    int lo = 400, hi = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 400; ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return {lo, hi};
}

TEST(FontLists, SampleSitsRightOrAtLeftEdgeRightToLeft)
{
    // One delegate serves both directions, so it has to ask for the direction when it paints and
    // not when it is built.
    FontItemDelegate delegate(nullptr);
    const auto ltr = inkSpan(delegate);
    EXPECT_GT(ltr.second, 350); // the sample ends at the row's right end
    EXPECT_TRUE(delegate.paintedRows.contains(0));

    QTemporaryDir dir;
    const QString path = dir.filePath("rtl.msg");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#0\n1\n");
    // Closing writes the buffered text out, so that the catalogue can read the whole file.
    f.close();
    ASSERT_TRUE(MessageCatalog::loadFile(path));
    ASSERT_TRUE(isRightToLeft());
    const auto rtl = inkSpan(delegate);
    // Cleared before the checks, since the image has been measured by now and the direction is
    // shared by the whole process.
    MessageCatalog::clear();
    EXPECT_LT(rtl.first, 4);
    EXPECT_LT(rtl.second, 250); // nothing at the right end
}
