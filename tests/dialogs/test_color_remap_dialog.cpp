// The colour remap dialog: rows built from the window's colour and the
// palette, clicks on the drawn rows, previews rebuilt from the committed
// image, and one undo record when OK changes pixels.
#include "dialogs/ColorRemapDialog.h"

#include "ImageDialogFixture.h"
#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "image/PixelBufferFaults.h"
#include "memory_double.h"
#include "panels/ColorPalette.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using dialogtest::imageBytes;

namespace {

// Indices 0 to 11 occur in the pixels, while entries 12 to 15 exist in the table only. The gap
// lets the tests check that unused colours are not offered.
constexpr int W = 20, H = 10, tableSize = 16, used = 12;

// The constructor body runs after the member initialisers, so the document, the watch and the
// dialog already exist when the layer is made. The dialog picks the layer up when it is shown.
struct RemapSetup {
    RemapSetup()
    {
        layer = dialogtest::makeIndexedLayer(doc, W, H, tableSize, used);
        dlg.resize(460, 263);
    }
    bool messages = dialogtest::loadImageDialogMessages();
    KanvoxDoc doc;
    Layer *layer = nullptr;
    dialogtest::DocWatch watch{doc};
    ColorRemapDialog dlg{nullptr, "color remap dialog", &doc};

    ShowColorRemap *view() const { return dlg.remapView(); }
    ColorPalette *palette() const { return dlg.colorPalette(); }

    // A left click on the palette cell that shows index.
    void clickPalette(int index)
    {
        // Cells are numbered row by row: with 8 columns, cell 11 would be column 3 of row 1. The
        // cell is searched for by the index it shows, because colours taken into a row are no
        // longer shown.
        ColorPalette *p = palette();
        for (int k = 0; k < p->numColumns() * p->numRows(); ++k)
            if (p->indexAtCell(k % p->numColumns(), k / p->numColumns()) == index) {
                QTest::mouseClick(p->innerWidget(), Qt::LeftButton, {}, p->cellRect(k).center());
                return;
            }
        // This marks the test as failed but does not stop it, so the checks after a missed click
        // still run and may fail as well.
        ADD_FAILURE() << "no cell shows " << index;
    }
    void clickRemap(int row, int column, Qt::MouseButton button = Qt::LeftButton)
    {
        // The point lies 5 pixels inside the cell. Column 0 is the main colour, column 1 the
        // arrow, and the nodes start at column 2, so node k is clicked with column 2 + k.
        const QPoint at(column * ShowColorRemap::columnPitch + 5, row * ShowColorRemap::rowPitch + 5);
        QTest::mouseClick(view()->innerWidget(), button, {}, at);
    }
    // Lists the colours that the row maps to its main colour, in the order they were added. Only
    // the first count entries are read; a null row gives an empty list.
    QList<int> nodes(int row) const
    {
        QList<int> out;
        if (auto n = view()->rows().at(row))
            for (int k = 0; k < n->count; ++k)
                out.append(n->nodeColors[k]);
        return out;
    }
    // Every pixel of the working image that held from now holds to.
    void expectWorking(int from, int to) const
    {
        // Pixels are picked by their value in the committed image, since the working image may
        // already hold the new one. Counting them keeps the check from passing when no pixel has
        // the value. The ASSERT leaves only this helper, not the calling test.
        int seen = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (layer->origBuf.scanLine(y)[x] == from) {
                    ++seen;
                    ASSERT_EQ(layer->imageBuf.scanLine(y)[x], to) << x << "," << y;
                }
        EXPECT_GT(seen, 0) << from;
    }
};

} // namespace

TEST(ColorRemapDialog, RowsFromTheWindowColourAndThePalette)
{
    RemapSetup s;
    const QByteArray committed = imageBytes(s.layer->origBuf);
    s.dlg.showForCurrentLayer();
    EXPECT_EQ(s.dlg.windowTitle(), "M194");
    EXPECT_EQ(s.watch.protect.first(), qMakePair(true, false));
    // The palette offers the colours in use only.
    for (int i = 0; i < tableSize; ++i)
        EXPECT_EQ(s.palette()->isShown(i), i < used) << i;

    // Without a row a palette click does nothing.
    s.clickPalette(3);
    // With no row to receive it, the colour must also stay on offer; hiding it would make it
    // impossible to choose later.
    EXPECT_TRUE(s.view()->isEmpty());
    EXPECT_TRUE(s.palette()->isShown(3));

    s.dlg.insertMainColor(5);
    // Both clicks go to the row just inserted, which is the current one. The colours then leave
    // the palette, so that no colour can be mapped twice.
    s.clickPalette(7);
    s.clickPalette(9);
    ASSERT_EQ(s.view()->rows().size(), 1);
    EXPECT_EQ(s.view()->rows().at(0)->mainColor, 5);
    EXPECT_EQ(s.nodes(0), (QList<int>{7, 9}));
    EXPECT_FALSE(s.palette()->isShown(7));
    EXPECT_FALSE(s.palette()->isShown(9));

    s.dlg.btnPreview->click();
    EXPECT_EQ(s.dlg.btnPreview->text(), "M26");
    s.expectWorking(7, 5);
    s.expectWorking(9, 5);
    s.expectWorking(3, 3);
    // Remapping changes the indices in the pixels and leaves the colour table as it was, even
    // though 7 and 9 are no longer used in the preview.
    for (int i = 0; i < tableSize; ++i)
        EXPECT_EQ(s.layer->imageBuf.color(i), s.layer->origBuf.color(i));
    EXPECT_EQ(imageBytes(s.layer->origBuf), committed);

    // The arrow does nothing.
    QSignalSpy removed(s.view(), &ShowColorRemap::colorRemoved);
    // Column 1 is the arrow between the main colour and the nodes. The spy makes sure that no
    // removal is even announced.
    s.clickRemap(0, 1);
    EXPECT_EQ(s.nodes(0), (QList<int>{7, 9}));
    EXPECT_EQ(removed.count(), 0);

    // A click on node 9 gives it back and rebuilds the preview.
    s.clickRemap(0, 3);
    EXPECT_EQ(s.nodes(0), QList<int>{7});
    EXPECT_TRUE(s.palette()->isShown(9));
    s.expectWorking(9, 9);
    s.expectWorking(7, 5);

    // Right click on the main cell, then the menu's action: the row goes.
    s.clickRemap(0, 0, Qt::RightButton);
    EXPECT_TRUE(s.view()->rowMenu()->isVisible());
    EXPECT_EQ(s.view()->removeAction()->text(), "M624");
    // The popup is closed first and the action triggered directly, so the test does not depend on
    // where the menu opened. The row removed is the one the right click chose.
    s.view()->rowMenu()->hide();
    s.view()->removeAction()->trigger();
    EXPECT_TRUE(s.view()->isEmpty());
    EXPECT_TRUE(s.palette()->isShown(7));
    EXPECT_TRUE(s.palette()->isShown(9));
    // The preview was never switched off. With no rows left, its redraw is simply the committed
    // image.
    EXPECT_EQ(imageBytes(s.layer->imageBuf), committed);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

TEST(ColorRemapDialog, RemovingRowsKeepsASelectedRow)
{
    RemapSetup s;
    s.dlg.showForCurrentLayer();
    s.dlg.insertMainColor(1);
    s.dlg.insertMainColor(2);
    // A new row becomes the current one, so the second insertion moves the selection from 0 to 1.
    EXPECT_EQ(s.view()->currentRow(), 1);
    // A main colour that heads a row selects it.
    s.dlg.insertMainColor(1);
    EXPECT_EQ(s.view()->rows().size(), 2);
    EXPECT_EQ(s.view()->currentRow(), 0);
    s.clickRemap(1, 0);
    EXPECT_EQ(s.view()->currentRow(), 1);

    // The current last row goes: the row above is selected.
    s.view()->rMenuClicked();
    EXPECT_EQ(s.view()->rowCount(), 1);
    EXPECT_EQ(s.view()->currentRow(), 0);

    // Row 0 goes while current: 0 stays selected.
    s.dlg.insertMainColor(3);
    s.clickRemap(0, 0);
    s.view()->rMenuClicked();
    EXPECT_EQ(s.view()->rowCount(), 1);
    EXPECT_EQ(s.view()->currentRow(), 0);
    EXPECT_EQ(s.view()->rows().at(0)->mainColor, 3);

    // A clicked palette colour lands in that row.
    s.clickPalette(4);
    EXPECT_EQ(s.nodes(0), QList<int>{4});
}

TEST(ColorRemapDialog, CellNumbersFollowTheFirstPaletteColour)
{
    RemapSetup s;
    struct Case {
        QRgb colour;
        QColor text;
    };
    // Black text once R + G + B exceeds 380.
    const Case cases[] = {{qRgb(255, 255, 255), Qt::black},
                          {qRgb(127, 127, 127), Qt::black},
                          {qRgb(127, 127, 126), Qt::white},
                          {qRgb(20, 20, 20), Qt::white}};
    // The first palette number is a setting shared by the whole program. It is saved here and put
    // back at the end, so that later tests do not inherit the 1.
    const int saved = getFirstPaletteColor();
    setFirstPaletteColor(1);
    s.dlg.showForCurrentLayer();
    s.dlg.insertMainColor(2);
    // Index 0 becomes the first node of the row. With numbering from 1 its cell must read 1, which
    // the expected image below draws.
    s.clickPalette(0);
    for (const Case &c : cases) {
        QRgb table[tableSize];
        for (int i = 0; i < tableSize; ++i)
            table[i] = s.layer->imageBuf.color(i);
        // Only entry 0 is replaced, the colour behind the node cell being compared; the others
        // keep the layer's colours.
        table[0] = c.colour;
        s.view()->setColorTable(table, tableSize);
        s.view()->innerWidget()->resize(200, 40);
        // Both images need the same format, since QImage compares formats as well as pixels.
        const QImage shown = s.view()->innerWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The node cell of index 0 at column 2.
        QImage expected(ShowColorRemap::cellSize, ShowColorRemap::cellSize, QImage::Format_RGB32);
        expected.fill(c.colour);
        {
            QPainter p(&expected);
            // The text is drawn with the widget's own font; another font would give other pixels
            // and fail the exact comparison.
            p.setFont(s.view()->innerWidget()->font());
            p.setPen(c.text);
            p.drawText(expected.rect(), Qt::AlignCenter, QStringLiteral("1"));
        }
        const QImage cell =
            shown.copy(2 * ShowColorRemap::columnPitch, 0, ShowColorRemap::cellSize, ShowColorRemap::cellSize);
        EXPECT_EQ(cell, expected) << std::hex << c.colour;
    }
    setFirstPaletteColor(saved);
}

TEST(ColorRemapDialog, OkAfterPreviewCommitsOnceAndEmptiesTheRows)
{
    RemapSetup s;
    const QByteArray committed = imageBytes(s.layer->origBuf);
    s.dlg.showForCurrentLayer();
    s.dlg.insertMainColor(5);
    s.clickPalette(7);
    s.dlg.btnPreview->click();
    const QByteArray preview = imageBytes(s.layer->imageBuf);
    s.dlg.btnOk->click();
    EXPECT_FALSE(s.dlg.isVisible());
    ASSERT_EQ(s.watch.undoTypes, QList<int>{2});
    EXPECT_EQ(s.watch.committedAtUndo.first(), committed);
    EXPECT_EQ(imageBytes(s.layer->origBuf), preview);
    EXPECT_TRUE(s.view()->isEmpty());
    EXPECT_FALSE(s.layer->previewMode);
    EXPECT_EQ(s.watch.protect.last(), qMakePair(false, false));

    // OK without rows changes nothing and records nothing.
    s.dlg.showForCurrentLayer();
    s.dlg.btnOk->click();
    EXPECT_EQ(s.watch.undoTypes.size(), 1);
}

TEST(ColorRemapDialog, OkWithoutPreviewRemapsBothImages)
{
    RemapSetup s;
    s.dlg.showForCurrentLayer();
    s.dlg.insertMainColor(0);
    // Index 11 is the highest one in use, so there are pixels to change. Without a preview OK has
    // to remap the working and the committed image itself.
    s.clickPalette(11);
    const QByteArray committed = imageBytes(s.layer->origBuf);
    s.dlg.btnOk->click();
    EXPECT_NE(imageBytes(s.layer->origBuf), committed);
    ASSERT_EQ(s.watch.undoTypes, QList<int>{2});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            EXPECT_NE(s.layer->origBuf.scanLine(y)[x], 11);
            EXPECT_EQ(s.layer->origBuf.scanLine(y)[x], s.layer->imageBuf.scanLine(y)[x]);
        }
}

TEST(ColorRemapDialog, CancelAfterPreviewRestoresExactly)
{
    RemapSetup s;
    const QByteArray work = imageBytes(s.layer->imageBuf), committed = imageBytes(s.layer->origBuf);
    s.dlg.showForCurrentLayer();
    s.dlg.insertMainColor(1);
    // One row takes two nodes, so 2 and 3 both become 1. That cannot be undone from the pixels
    // alone, as the two can no longer be told apart, so Cancel must bring back the old image.
    s.clickPalette(2);
    s.clickPalette(3);
    s.dlg.btnPreview->click();
    EXPECT_NE(imageBytes(s.layer->imageBuf), work);
    s.dlg.btnCancel->click();
    EXPECT_EQ(imageBytes(s.layer->imageBuf), work);
    EXPECT_EQ(imageBytes(s.layer->origBuf), committed);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
    EXPECT_FALSE(s.dlg.isActive());
}

// A changed row redraws the preview from the committed image; without
// memory to copy that back the preview shown stays as it was, warned once,
// rather than the new rows remapping it again (7 shown as 5, then 5 as 3).
TEST(ColorRemapDialog, PreviewKeptWhenTheCommittedImageCannotBeCopiedBack)
{
    RemapSetup s;
    const QByteArray committed = imageBytes(s.layer->origBuf);
    s.dlg.showForCurrentLayer();
    s.dlg.insertMainColor(5);
    s.clickPalette(7);
    s.dlg.btnPreview->click();
    ASSERT_TRUE(s.layer->previewMode);
    const QByteArray preview = imageBytes(s.layer->imageBuf);
    ASSERT_NE(preview, committed);
    // A row without nodes maps nothing, so the preview stays the same. The rebuild that is made to
    // fail is the one from the next palette click.
    s.dlg.insertMainColor(3);
    ASSERT_EQ(imageBytes(s.layer->imageBuf), preview);
    testsupport::TestMemory memory(int64_t(1) << 40);
    failNextPixelBuffers(1);
    // The 5 can still be clicked although it heads the first row; only nodes leave the palette.
    // The rows now say 7 to 5 and 5 to 3.
    s.clickPalette(5);
    failNextPixelBuffers(0);
    EXPECT_EQ(memory.warnings(), 1);
    EXPECT_EQ(imageBytes(s.layer->imageBuf), preview);
    EXPECT_EQ(imageBytes(s.layer->origBuf), committed);
    EXPECT_TRUE(s.layer->previewMode);
    // The failure was switched off before this click, so Cancel can get the memory it needs to
    // restore the image.
    s.dlg.btnCancel->click();
    EXPECT_EQ(imageBytes(s.layer->imageBuf), committed);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

TEST(ColorRemapDialog, TrueColourLayersOfferNothing)
{
    for (int depth : {24, 32}) {
        RemapSetup s;
        // The setup already made an indexed layer. The true-colour one made here is what the
        // dialog reads when it is shown, so no colour of the first may remain.
        dialogtest::makeTrueColourLayer(s.doc, 8, 8, depth);
        s.dlg.showForCurrentLayer();
        EXPECT_EQ(s.palette()->numColors(), 0) << depth;
        EXPECT_FALSE(s.dlg.btnOk->isEnabled());
        EXPECT_FALSE(s.dlg.btnPreview->isEnabled());
    }
}

TEST(ColorRemapDialog, ALayerChangeShowsTheNewLayersColours)
{
    RemapSetup s;
    s.dlg.showForCurrentLayer();
    s.dlg.insertMainColor(5);
    s.clickPalette(7);
    // A new 8-bit layer: other colours, only entry 0 in use.
    ASSERT_TRUE(s.doc.createBlankLayer(6, 6, 8, 0xff102030, 15));
    const Layer *added = s.doc.currentLayer();
    ASSERT_NE(added, s.layer);
    EXPECT_TRUE(s.view()->isEmpty());
    EXPECT_EQ(s.palette()->numColors(), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(s.palette()->colorOf(i), added->imageBuf.color(i)) << i;
        EXPECT_EQ(s.palette()->isShown(i), i == 0) << i;
    }
}
