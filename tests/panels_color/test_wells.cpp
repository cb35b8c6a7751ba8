// Colour wells: cursor and chosen cell, keys, drag payloads and drops.
#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "colour_test_env.h"
#include "panels/ColorWells.h"

using namespace colordialog;

namespace {

// Holds a well of 2 rows and 3 columns over an array that belongs to the fixture. Tests send real
// events to the well and then read its cursor, its signals, its pixels or the array itself,
// because drops write straight into that array.
class WellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Entry 5 becomes (50, 100, 150), so a wrong index shows up as a wrong colour. The loop
        // stops before the guard entry, which stays 0.
        for (int i = 0; i < 6; ++i)
            colours[i] = qRgb(10 * i, 20 * i, 30 * i);
        well = std::make_unique<QColorWell>(nullptr, 2, 3, colours);
        well->setCellWidth(28);
        well->setCellHeight(24);
        // The size becomes 84 x 48, exactly the grid, so positions in a grabbed image match
        // centre().
        well->resize(well->sizeHint());
        well->setAcceptDrops(true);
        // The tests send their drops to the viewport, so it has to accept them as well as the
        // well.
        well->viewport()->setAcceptDrops(true);
    }
    // Row 1, column 2 gives (2 * 28 + 14, 1 * 24 + 12) = (70, 36). The factors must match the cell
    // size set in SetUp.
    QPoint centre(int row, int column) const { return QPoint(column * 28 + 14, row * 24 + 12); }
    void click(int row, int column) { QTest::mouseClick(well->viewport(), Qt::LeftButton, {}, centre(row, column)); }
    // Sends the key to the well directly, so no focus or visible window is needed. A key event
    // starts out accepted, so false means that the well ignored it.
    bool key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, k, m);
        QApplication::sendEvent(well.get(), &e);
        return e.isAccepted();
    }

    QRgb colours[6 + 1] = {}; // one guard entry after the table
    // Declared after colours, so it is destroyed first and never outlives the array it works on.
    std::unique_ptr<QColorWell> well;
};

} // namespace

TEST_F(WellTest, CellsAreSizedAndColoursStoredByColumn)
{
    EXPECT_EQ(well->columnWidth(2), 28);
    EXPECT_EQ(well->rowHeight(1), 24);
    EXPECT_EQ(well->sizeHint(), QSize(3 * 28, 2 * 24));
    // cellAt returns the row in x and the column in y, the reverse of a pixel position.
    EXPECT_EQ(well->cellAt(centre(1, 2)), QPoint(1, 2));
    // x = 89 lies past the right edge at 84, and (-1, -1) stands for no cell.
    EXPECT_EQ(well->cellAt(QPoint(3 * 28 + 5, 5)), QPoint(-1, -1));

    const QImage img = well->grab().toImage();
    // cell (row 1, column 2) shows entry 1 + 2 * 2
    EXPECT_EQ(img.pixel(centre(1, 2)), colours[5]);
    EXPECT_EQ(img.pixel(centre(0, 1)), colours[2]);
}

TEST(WellArray, SizeHintIsCapped)
{
    // 40 columns of 24 px and 30 rows of 21 px would need 960 x 630, so both directions hit the
    // cap.
    QWellArray wide(nullptr, "wide", 30, 40);
    EXPECT_EQ(wide.sizeHint(), QSize(640, 480));
}

TEST(WellArray, CellsWithoutBrushesShowACrossThenTheirBrush)
{
    QWellArray well(nullptr, "plain", 1, 2);
    well.resize(well.sizeHint());
    QImage img = well.grab().toImage();
    // interior (5, 5)..(18, 15) of a 24 x 21 cell: white with black diagonals
    EXPECT_EQ(img.pixel(5, 5) & 0xffffff, 0u);
    // At y = 6 the diagonals are still close to the left and right edges, so x = 12 falls on the
    // white between them.
    EXPECT_EQ(img.pixel(12, 6) & 0xffffff, 0xffffffu);
    well.setCellFill(0, 1, QBrush(QColor(1, 2, 3)));
    well.setCellFill(5, 5, QBrush(Qt::red)); // outside: ignored
    img = well.grab().toImage();
    EXPECT_EQ(img.pixel(24 + 12, 10), qRgb(1, 2, 3));
}

TEST_F(WellTest, ClickChoosesOnceAndOutlinesTheCell)
{
    QSignalSpy spy(well.get(), &QWellArray::selected);
    click(1, 2);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 2);
    // Clicking the cell that is already chosen emits nothing; coming back to it after another cell
    // counts as a new choice.
    click(1, 2);
    EXPECT_EQ(spy.count(), 1);
    click(0, 0);
    EXPECT_EQ(spy.count(), 2);
    click(1, 2);
    EXPECT_EQ(spy.count(), 3);

    const QImage img = well->grab().toImage();
    EXPECT_EQ(img.pixel(2 * 28 + 2, 24 + 12) & 0xffffff, 0u); // outline of the chosen cell
    EXPECT_NE(img.pixel(2, 12) & 0xffffff, 0u);               // none on the others
}

TEST_F(WellTest, CursorKeysStopAtTheEdges)
{
    struct Step {
        int key;
        int row, column;
    };
    // Each step names a key and the cell expected after it, starting from (0, 0). With 2 rows and
    // 3 columns the second Down stays on row 1 and the third Right on column 2.
    const Step steps[] = {{Qt::Key_Up, 0, 0},   {Qt::Key_Left, 0, 0},  {Qt::Key_Down, 1, 0},
                          {Qt::Key_Down, 1, 0}, {Qt::Key_Right, 1, 1}, {Qt::Key_Right, 1, 2},
                          {Qt::Key_Right, 1, 2}, {Qt::Key_Up, 0, 2}};
    QSignalSpy spy(well.get(), &QWellArray::selected);
    for (const Step& s : steps) {
        // The key is accepted even when the cursor cannot move, so it does not travel on to a
        // parent widget.
        EXPECT_TRUE(key(s.key)) << s.key;
        EXPECT_EQ(well->currentRow(), s.row);
        EXPECT_EQ(well->currentColumn(), s.column);
    }
    // Moving the cursor is not choosing, so selected stays silent.
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(WellTest, SpaceReturnAndEnterChooseOnlyWithoutModifiers)
{
    QSignalSpy spy(well.get(), &QWellArray::selected);
    EXPECT_FALSE(key(Qt::Key_Return, Qt::ControlModifier));
    EXPECT_FALSE(key(Qt::Key_Space, Qt::ShiftModifier));
    EXPECT_FALSE(key(Qt::Key_A));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_EQ(spy.count(), 1);
    // The cursor moves between the choosing keys so that each one meets a cell not yet chosen;
    // choosing the same cell again might emit nothing.
    key(Qt::Key_Right);
    // The Enter key of the number pad carries KeypadModifier by itself, so that modifier must not
    // block the choice.
    EXPECT_TRUE(key(Qt::Key_Enter, Qt::KeypadModifier));
    key(Qt::Key_Down);
    EXPECT_TRUE(key(Qt::Key_Space));
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(well->selectedRow(), 1);
    EXPECT_EQ(well->selectedColumn(), 1);
}

TEST_F(WellTest, DragCarriesTheColourUnderThePointer)
{
    QTest::mousePress(well->viewport(), Qt::LeftButton, {}, centre(0, 0));
    // The payload belongs to the caller, hence the unique_ptr. It follows the given position,
    // entry 1 + 2 * 2 = 5, and not the pressed cell.
    std::unique_ptr<QMimeData> over(well->dragPayload(centre(1, 2)));
    ASSERT_TRUE(over && over->hasColor());
    EXPECT_EQ(qvariant_cast<QColor>(over->colorData()).rgb(), colours[5]);
    // Outside the grid the payload falls back to the colour of the pressed cell, entry 0.
    std::unique_ptr<QMimeData> outside(well->dragPayload(QPoint(500, 500)));
    ASSERT_TRUE(outside);
    EXPECT_EQ(qvariant_cast<QColor>(outside->colorData()).rgb(), colours[0]);
}

TEST_F(WellTest, DropsWriteOnlyTheCellUnderThePointer)
{
    QSignalSpy spy(well.get(), &QWellArray::selected);
    // The copy includes the guard entry, so a write just past the table is noticed too.
    const QRgb before[7] = {colours[0], colours[1], colours[2], colours[3], colours[4], colours[5], colours[6]};
    QMimeData red;
    red.setColorData(QColor(Qt::red));

    // outside every cell: refused, nothing written (also not past the table)
    for (const QPoint& p : {QPoint(3 * 28 + 2, 5), QPoint(5, 2 * 24 + 3), QPoint(-3, -3)})
        EXPECT_FALSE(colourtest::dropOn(well->viewport(), p, &red)) << p.x() << "," << p.y();
    QMimeData text;
    text.setText(QStringLiteral("red"));
    EXPECT_FALSE(colourtest::dropOn(well->viewport(), centre(0, 0), &text));
    QMimeData noColour;
    // The format name promises a colour but two bytes do not make one, so the well has to look at
    // the decoded value before it accepts.
    noColour.setData(QStringLiteral("application/x-color"), QByteArray("\x01\x02", 2));
    EXPECT_FALSE(colourtest::dropOn(well->viewport(), centre(0, 0), &noColour));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(colours[i], before[i]) << i;

    EXPECT_TRUE(colourtest::dropOn(well->viewport(), centre(1, 1), &red));
    // Row 1, column 1 is entry 1 + 2 * 1 = 3.
    EXPECT_EQ(colours[3], qRgb(255, 0, 0));
    // A drop changes the table without choosing the cell, so there is no selection and no signal.
    EXPECT_EQ(well->selectedRow(), -1);
    EXPECT_EQ(spy.count(), 0);
}
