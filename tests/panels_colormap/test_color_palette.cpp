// The colour cell grid: layout, numbering, hidden entries, selection and
// the undo signal.
#include "colormap_test_env.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "panels/ColorPalette.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace cmaptest;

namespace {

// Owns a palette that is already visible, sized and filled, so a test can ask for cells and send
// clicks at once. At the usual width of 200 and zoom 100 it has 6 columns, which the cell numbers
// in the tests below rely on.
struct Shown {
    std::unique_ptr<ColorPalette> palette;
    explicit Shown(int width, int height = 200, const std::vector<QRgb>& colours = ramp(10))
        : palette(std::make_unique<ColorPalette>(nullptr, "grid"))
    {
        palette->setColorTable(colours.data(), int(colours.size()));
        palette->show();
        palette->resize(width, height);
        // Lets the pending show and resize events run, so the grid is laid out before a test reads
        // it.
        QApplication::processEvents();
    }
    ColorPalette* operator->() const { return palette.get(); }
};

QPoint cellCentre(const ColorPalette* p, int k)
{
    return p->cellRect(k).center();
}

// The cell as drawCellNumber paints it, and as the number should read.
void expectNumber(ColorPalette* p, int index, const QString& text, Qt::GlobalColor pen)
{
    const QRect cell(0, 0, 27, 27);
    QImage drawn(cell.size(), QImage::Format_RGB32), wanted(cell.size(), QImage::Format_RGB32);
    // Both images start with the entry's own colour, so a difference can come only from the digits
    // or their pen.
    drawn.fill(p->colorOf(index));
    wanted.fill(p->colorOf(index));
    {
        // The inner block ends both painters before the images are compared.
        QPainter a(&drawn);
        p->drawCellNumber(&a, cell, index);
        QPainter b(&wanted);
        b.setPen(pen);
        b.drawText(cell, Qt::AlignCenter, text);
    }
    EXPECT_EQ(drawn, wanted) << "entry " << index << " should read " << text.toStdString();
}

} // namespace

TEST(ColorPalette, LaysCellsOutOnTheirPitchAndWithinTheViewport)
{
    struct Case {
        // The cell side is 27 px scaled by the zoom and rounded down: 50 gives 13 and 500 gives
        // 135. At 45 px the division gives (45 - 18) div 28 = 0, yet one column must remain.
        int zoom, width, cell, columns;
    };
    // 200 px: (200 - 18) div 28; 45 px is narrower than 27 + 18 + 1.
    for (const Case c : {Case{100, 200, 27, 6}, Case{100, 45, 27, 1}, Case{50, 174, 13, 11}, Case{500, 300, 135, 1}}) {
        setIconZoom(c.zoom);
        Shown p(c.width, 40, ramp(40));
        EXPECT_EQ(p->cellWidth(), c.cell) << c.zoom;
        EXPECT_EQ(p->cellHeight(), c.cell);
        EXPECT_EQ(p->numColumns(), c.columns) << c.zoom << " at " << c.width;
        // Rounds up so that a partly filled row counts: 40 colours in 6 columns give 45 div 6 = 7
        // rows.
        EXPECT_EQ(p->numRows(), (40 + c.columns - 1) / c.columns);
        // Cells are one pixel apart, so at zoom 100 cell 1 starts at x = 28, or at y = 28 when
        // there is a single column.
        EXPECT_EQ(p->cellRect(1).topLeft(), c.columns > 1 ? QPoint(c.cell + 1, 0) : QPoint(0, c.cell + 1));
        // the horizontal bar is off: every column must be reachable
        EXPECT_TRUE(p->verticalScrollBar()->isVisible()) << c.zoom << " at " << c.width;
        EXPECT_LE(p->innerWidget()->width(), p->viewport()->width()) << c.zoom << " at " << c.width;
        EXPECT_EQ(p->innerWidget()->height(), p->numRows() * (c.cell + 1));
    }
    // The zoom is shared by the tests, and later ones count on 27 px cells.
    setIconZoom(100);
}

TEST(ColorPalette, NumbersCellsInContrastAndFromTheFirstPaletteColour)
{
    // The first two colours differ by one step of green and lie on either side of the switch from
    // white to black digits.
    const std::vector<QRgb> colours{qRgb(120, 130, 130), qRgb(120, 131, 130), qRgb(255, 255, 255)};
    Shown p(200, 100, colours);
    expectNumber(p.palette.get(), 0, QStringLiteral("0"), Qt::white);
    expectNumber(p.palette.get(), 1, QStringLiteral("1"), Qt::black);
    setFirstPaletteColor(1);
    expectNumber(p.palette.get(), 0, QStringLiteral("1"), Qt::white);
    expectNumber(p.palette.get(), 2, QStringLiteral("3"), Qt::black);
    setFirstPaletteColor(0);
}

TEST(ColorPalette, HiddenEntriesCloseUpAndLeaveTheTailEmpty)
{
    const auto colours = ramp(10);
    Shown p(200, 200, colours);
    // Hiding removes the entry from the shown sequence, so later entries move up one cell: cell 6,
    // at column 0 of row 1, now shows entry 7.
    p->hideColor(3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(p->indexAtCell(k, 0), k);
    for (int k = 3; k < 9; ++k)
        EXPECT_EQ(p->indexAtCell(k % 6, k / 6), k + 1);
    // indexAtCell takes the column first. Column 3 of row 1 is cell 9, which held the last entry
    // before and is now empty.
    EXPECT_EQ(p->indexAtCell(3, 1), -1);
    EXPECT_EQ(p->shownColorCount(), 9);
    std::vector<QRgb> nine(colours);
    nine.erase(nine.begin() + 3);
    // The shown table is the packed copy without the hidden entry, while the indices above still
    // refer to the full table.
    EXPECT_EQ(std::vector<QRgb>(p->shownColorTable(), p->shownColorTable() + 9), nine);
    p->hideColor(300); // ignored
    p->showColor(3);
    EXPECT_EQ(p->shownColorCount(), 10);

    bool none[256] = {};
    // With nothing shown, selectedColor falls back to entry 0 of the full table and overwrites the
    // 7 in index.
    p->setShownColors(none);
    EXPECT_EQ(p->shownColorCount(), 0);
    int index = 7;
    EXPECT_EQ(p->selectedColor(&index), colours[0]);
    EXPECT_EQ(index, 0);
}

TEST(ColorPalette, DeleteHidesTheSelectedEntryOnlyWhileAllowed)
{
    Shown p(200, 200, ramp(10));
    // The click makes entry 4 current. Delete then does nothing, because deleteHidesColor has not
    // been switched on yet.
    QTest::mouseClick(p->innerWidget(), Qt::LeftButton, Qt::NoModifier, cellCentre(p.palette.get(), 4));
    QTest::keyClick(p->innerWidget(), Qt::Key_Delete);
    EXPECT_EQ(p->shownColorCount(), 10);
    p->deleteHidesColor = true;
    QTest::keyClick(p->innerWidget(), Qt::Key_Delete);
    EXPECT_FALSE(p->isShown(4));
    EXPECT_EQ(p->shownColorCount(), 9);
    // the current cell stays and now shows the next entry
    int index = -1;
    p->selectedColor(&index);
    // The cursor belongs to a cell and not to an entry: cell 4 stays current and entry 5 has moved
    // into it.
    EXPECT_EQ(index, 5);
}

TEST(ColorPalette, PressesSelectInsideTheGridOnly)
{
    const auto colours = ramp(10);
    Shown p(200, 200, colours);
    QSignalSpy changed(p.palette.get(), &ColorPalette::colorChanged);
    QTest::mouseClick(p->innerWidget(), Qt::LeftButton, Qt::NoModifier, cellCentre(p.palette.get(), 7));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QRgb>(), colours[7]);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 7);
    // the empty tail of the last row stands for entry 0
    QTest::mouseClick(p->innerWidget(), Qt::LeftButton, Qt::NoModifier, cellCentre(p.palette.get(), 11));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).value<QRgb>(), colours[0]);
    EXPECT_EQ(changed.at(1).at(1).toInt(), 0);
    // The cursor stays on the clicked cell 11, at column 5 of row 1, even though the signal named
    // entry 0.
    EXPECT_EQ(p->currentColumn(), 5);
    EXPECT_EQ(p->currentRow(), 1);
    // outside the grid's rows: nothing (the contents widget is grown for it)
    p->innerWidget()->resize(p->innerWidget()->width(), 200);
    // Two rows of 28 px end at y = 56, so y = 61 is below the grid. The press must neither emit a
    // signal nor move the cursor.
    QTest::mouseClick(p->innerWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 2 * 28 + 5));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(p->currentRow(), 1);
}

TEST(ColorPalette, SetColorRecordsOncePerSelection)
{
    const auto colours = ramp(10);
    Shown p(200, 200, colours);
    QSignalSpy undo(p.palette.get(), &ColorPalette::putColorUndo);
    QSignalSpy changed(p.palette.get(), &ColorPalette::colorChanged);
    // Selecting the entry clears the flag, so the next recorded change announces the old colour.
    p->setColorPos(2);
    p->setColor(qRgb(1, 2, 3), true);
    p->setColor(qRgb(4, 5, 6), true);
    // The second change is silent because the first already announced colours[2]. Undo therefore
    // returns to the colour from before the whole series, not to (1, 2, 3).
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.at(0).at(0).value<QRgb>(), colours[2]);
    EXPECT_EQ(undo.at(0).at(1).toInt(), 2);
    EXPECT_EQ(p->colorOf(2), qRgb(4, 5, 6));
    EXPECT_EQ(changed.last().at(0).value<QRgb>(), qRgb(4, 5, 6));
    // a new table keeps the flag; a selection clears it
    p->setColor(qRgb(7, 7, 7), false);
    p->setColorPos(2);
    p->setColor(qRgb(8, 8, 8), true);
    // The unrecorded change to (7, 7, 7) emitted nothing, but it is the old colour that the next
    // recorded change reports.
    EXPECT_EQ(undo.count(), 2);
    EXPECT_EQ(undo.at(1).at(0).value<QRgb>(), qRgb(7, 7, 7));
}

TEST(ColorPalette, SetColorPosIgnoresNegativeIndicesAndFallsBackToTheFirstCell)
{
    Shown p(200, 200, ramp(10));
    QSignalSpy changed(p.palette.get(), &ColorPalette::colorChanged);
    p->setColorPos(8);
    EXPECT_EQ(p->currentIndex(), 8);
    p->setColorPos(-1);
    EXPECT_EQ(p->currentIndex(), 8);
    // The one signal comes from selecting entry 8; the negative index was dropped without a
    // signal.
    EXPECT_EQ(changed.count(), 1);
    // Entry 40 is not among the 10 shown, so the cursor goes to the first cell instead of staying
    // at 8.
    p->setColorPos(40);
    EXPECT_EQ(p->currentColumn(), 0);
    EXPECT_EQ(p->currentRow(), 0);
}

TEST(ColorPalette, TablesAreCappedAndEmptyOnesArePresent)
{
    // Before a table is set, selectedColor returns 0 and leaves the caller's index untouched, so
    // the 5 survives.
    ColorPalette p(nullptr, "grid");
    int index = 5;
    EXPECT_EQ(p.selectedColor(&index), 0u);
    EXPECT_EQ(index, 5);
    QSignalSpy undo(&p, &ColorPalette::putColorUndo);
    p.setColor(qRgb(1, 1, 1), true); // no table: nothing
    EXPECT_EQ(undo.count(), 0);

    const auto many = ramp(300);
    // Entries past 256 are dropped from the full and the shown table alike.
    p.setColorTable(many.data(), 300);
    EXPECT_EQ(p.numColors(), 256);
    EXPECT_EQ(p.shownColorCount(), 256);
    // An empty table still counts as a table: the colour is again 0, but index is now written as
    // 0.
    p.setColorTable(nullptr, 0);
    EXPECT_TRUE(p.hasColorTable());
    EXPECT_EQ(p.selectedColor(&index), 0u);
    EXPECT_EQ(index, 0);
}

TEST(ColorPalette, ControlPressExchangesEntriesOnlyWithADocument)
{
    const auto colours = ramp(6);
    Shown p(200, 200, colours);
    p->setColorPos(1);
    // Without a document the Control press is an ordinary selection: the cursor moves to entry 4
    // and the colours stay.
    QTest::mouseClick(p->innerWidget(), Qt::LeftButton, Qt::ControlModifier, cellCentre(p.palette.get(), 4));
    EXPECT_EQ(p->currentIndex(), 4);
    EXPECT_EQ(p->colorOf(1), colours[1]);

    auto doc = indexedDoc(colours);
    // One pixel for each of the two entries makes it visible that the exchange renumbers pixels as
    // well as colours.
    setPixel(doc->mainLayer, 0, 0, 1);
    setPixel(doc->mainLayer, 1, 0, 4);
    std::vector<LayerChangeType> undo;
    QObject::connect(doc.get(), &KanvoxDoc::putUndoStackSig,
                     [&](Layer*, LayerChangeType t, std::shared_ptr<LayerChangeParams>) { undo.push_back(t); });
    p->setDocument(doc.get());
    // only exactly Control exchanges
    QTest::mouseClick(p->innerWidget(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
                      cellCentre(p.palette.get(), 1));
    // The press with Shift records nothing but does make entry 1 current, so the next press
    // exchanges 1 with 4.
    EXPECT_TRUE(undo.empty());
    QTest::mouseClick(p->innerWidget(), Qt::LeftButton, Qt::ControlModifier, cellCentre(p.palette.get(), 4));
    // The exchange is one undo step, not one for each entry.
    ASSERT_EQ(undo, std::vector<LayerChangeType>{SwapColors});
    const KanvoxImage& img = doc->mainLayer->imageBuf;
    EXPECT_EQ(img.colorTable()[1], colours[4]);
    EXPECT_EQ(img.colorTable()[4], colours[1]);
    // The first pixel changed from index 1 to 4, and entry 4 now holds the old colour 1, so the
    // picture looks the same as before.
    EXPECT_EQ(img.scanLine(0)[0], 4);
    EXPECT_EQ(img.scanLine(0)[1], 1);
    // The layer's second image has to follow, or its table would disagree with imageBuf.
    EXPECT_EQ(doc->mainLayer->origBuf.colorTable()[4], colours[1]);
}

// A new colour table is painted with the window's next paint, not at once:
// painting it at once painted everything else of the window that was
// waiting too (a picture view whose change was still to be shown), which
// then painted again when it showed the change itself.
TEST(ColorPalette, ANewTablePaintsNothingOfTheWindowAtOnce)
{
    // Stands in for a neighbour in the same window and only counts how often it is painted.
    struct Counting : QWidget {
        int paints = 0;
        void paintEvent(QPaintEvent*) override { ++paints; }
    };
    QWidget window;
    window.resize(400, 300);
    auto* palette = new ColorPalette(&window, "grid");
    palette->setGeometry(0, 0, 200, 300);
    auto* other = new Counting;
    other->setParent(&window);
    other->setGeometry(200, 0, 200, 300);
    window.show();
    // Gets the first paints of the new window out of the way, so that the count can start from 0.
    QApplication::processEvents();
    const std::vector<QRgb> colours = ramp(40);
    other->paints = 0;
    // Leaves a paint waiting for the neighbour. If setColorTable painted at once, this one would
    // be carried out with it and the count would already be 1.
    other->update();
    palette->setColorTable(colours.data(), int(colours.size()));
    EXPECT_EQ(other->paints, 0);
    QApplication::processEvents();
    // The waiting update is painted once by the event loop, together with the palette's own.
    EXPECT_EQ(other->paints, 1);
    EXPECT_EQ(palette->colorOf(39), colours[39]);
}
