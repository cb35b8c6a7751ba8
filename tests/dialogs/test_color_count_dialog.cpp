// The colour count dialog on indexed, true-colour and greyscale layers: the
// counts shown, previews that leave the committed image alone, and one undo
// record per accepted change.
#include "dialogs/ColNumDlg.h"

#include "ImageDialogFixture.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "image/PixelBufferFaults.h"
#include "memory_double.h"
#include "widgets/SpinBoxTrampoline.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using dialogtest::imageBytes;

namespace {

// Members are built in the order written: the messages are loaded before the dialog sets its
// texts, and the document exists before the watch and the dialog that point at it. Destruction
// runs backwards, so the dialog goes before its document.
struct CountSetup {
    bool messages = dialogtest::loadImageDialogMessages();
    KanvoxDoc doc;
    dialogtest::DocWatch watch{doc};
    ColNumDlg dlg{nullptr, "color num dialog", &doc};
};

} // namespace

// No layer is made and the dialog is never shown, so the values checked are the ones the
// constructor leaves behind.
TEST(ColorCountDialog, ConstructedEmptyWithMessages)
{
    CountSetup s;
    EXPECT_EQ(s.dlg.windowTitle(), "M19");
    EXPECT_EQ(s.dlg.lbMaxUsedCol->text(), "M18:");
    EXPECT_EQ(s.dlg.lbUsedCol->text(), "M17:");
    EXPECT_EQ(s.dlg.lbNoise->text(), "M607:");
    EXPECT_EQ(s.dlg.lbNum->text(), "0");
    // The target 0 shows as the minimum.
    EXPECT_EQ(s.dlg.sbMaxVal->value(), 1);
    EXPECT_EQ(s.dlg.btnPreview->text(), "M158");
}

TEST(ColorCountDialog, IndexedLayerShowsUsedAndTableCounts)
{
    CountSetup s;
    // The layer is 40 x 30 with a table of 200 entries, of which 37 occur in the pixels. The two
    // numbers differ so that the test can tell which one goes to the label and which to the spin
    // box.
    dialogtest::makeIndexedLayer(s.doc, 40, 30, 200, 37);
    s.dlg.showForCurrentLayer();
    EXPECT_EQ(s.dlg.lbNum->text(), "37");
    EXPECT_EQ(s.dlg.sbMaxVal->value(), 200);
    EXPECT_TRUE(s.dlg.lbNoise->isHidden());
    EXPECT_TRUE(s.dlg.sbNoise->isHidden());
    EXPECT_TRUE(s.dlg.cbDither->isHidden());
    EXPECT_TRUE(s.dlg.btnOk->isEnabled());
    s.dlg.hide();
    // Each pair is one protect notice from the document: showing the dialog gives the first,
    // hiding it the second. A missing or repeated notice fails the comparison too.
    EXPECT_EQ(s.watch.protect, (QList<QPair<bool, bool>>{{true, false}, {false, false}}));
    EXPECT_FALSE(s.dlg.isActive());
}

TEST(ColorCountDialog, TrueColourLayersOfferNoiseAndDither)
{
    for (int depth : {24, 32}) {
        CountSetup s;
        dialogtest::makeTrueColourLayer(s.doc, 30, 20, depth);
        s.dlg.showForCurrentLayer();
        // True-colour layers get a message in place of a number, and the target starts at 256
        // because there is no table size to take it from.
        EXPECT_EQ(s.dlg.lbNum->text(), "M613") << depth;
        EXPECT_EQ(s.dlg.sbMaxVal->value(), 256);
        EXPECT_FALSE(s.dlg.lbNoise->isHidden());
        EXPECT_FALSE(s.dlg.sbNoise->isHidden());
        EXPECT_FALSE(s.dlg.cbDither->isHidden());

        // Noise and dithering exclude each other. Ticking dither sets the 30 back to 0 and locks
        // the field; clearing it unlocks the field, but the 30 does not return.
        s.dlg.sbNoise->setValue(30);
        s.dlg.cbDither->setChecked(true);
        EXPECT_EQ(s.dlg.sbNoise->value(), 0);
        EXPECT_FALSE(s.dlg.sbNoise->isEnabled());
        EXPECT_FALSE(s.dlg.lbNoise->isEnabled());
        s.dlg.cbDither->setChecked(false);
        EXPECT_TRUE(s.dlg.sbNoise->isEnabled());
        EXPECT_EQ(s.dlg.sbNoise->value(), 0);
    }
}

TEST(ColorCountDialog, PreviewThenCancelLeavesTheLayerAsItWas)
{
    for (bool indexed : {true, false}) {
        CountSetup s;
        Layer *l = indexed ? dialogtest::makeIndexedLayer(s.doc, 40, 30, 200, 37)
                           : dialogtest::makeTrueColourLayer(s.doc, 40, 30, 24);
        // Both images are copied before the dialog is shown, so anything that showing or
        // previewing alters by mistake turns up in the comparisons after Cancel.
        const QByteArray work = imageBytes(l->imageBuf), committed = imageBytes(l->origBuf);
        s.dlg.showForCurrentLayer();
        s.dlg.sbMaxVal->setValue(8);
        s.dlg.btnPreview->click();
        EXPECT_TRUE(s.dlg.isPreviewActive());
        EXPECT_EQ(s.dlg.btnPreview->text(), "M26");
        // The preview is a colour-mapped image even when the layer was true colour. Cancel
        // therefore has to bring back the old pixel format as well as the pixels.
        EXPECT_EQ(l->imageBuf.type(), CMAP);
        EXPECT_LE(l->imageBuf.numColors(), 8);
        EXPECT_EQ(imageBytes(l->origBuf), committed);
        s.dlg.btnCancel->click();
        EXPECT_FALSE(s.dlg.isVisible());
        EXPECT_EQ(imageBytes(l->imageBuf), work) << indexed;
        EXPECT_EQ(imageBytes(l->origBuf), committed);
        EXPECT_TRUE(s.watch.undoTypes.isEmpty());
        EXPECT_FALSE(l->previewMode);
        EXPECT_EQ(s.watch.protect.last(), qMakePair(false, false));
    }
}

TEST(ColorCountDialog, PreviewChangedTwiceThenOkCommitsTheLastPreviewOnce)
{
    for (bool indexed : {true, false}) {
        CountSetup s;
        Layer *l = indexed ? dialogtest::makeIndexedLayer(s.doc, 40, 30, 200, 37)
                           : dialogtest::makeTrueColourLayer(s.doc, 40, 30, 32);
        const QByteArray committed = imageBytes(l->origBuf);
        s.dlg.showForCurrentLayer();
        // The first preview uses the starting target, 200 for the indexed layer and 256 for the
        // true-colour one. The two changes after it redraw the working image while the preview is
        // on.
        s.dlg.btnPreview->click();
        s.dlg.sbMaxVal->setValue(20);
        s.dlg.sbMaxVal->setValue(10);
        EXPECT_EQ(imageBytes(l->origBuf), committed);
        const QByteArray preview = imageBytes(l->imageBuf);
        EXPECT_NE(preview, committed);
        EXPECT_TRUE(s.watch.undoTypes.isEmpty());
        s.dlg.btnOk->click();
        EXPECT_FALSE(s.dlg.isVisible());
        // Three previews were drawn, yet a single record may exist. ASSERT is needed here because
        // first() below must not be called on an empty list.
        ASSERT_EQ(s.watch.undoTypes, QList<int>{2}) << indexed;
        // Recorded before the committed image changed.
        EXPECT_EQ(s.watch.committedAtUndo.first(), committed);
        EXPECT_EQ(imageBytes(l->origBuf), preview);
        EXPECT_EQ(imageBytes(l->imageBuf), preview);
        // Ten is the last number typed, so neither the starting target nor the 20 in between
        // reached the committed image.
        EXPECT_EQ(l->origBuf.numColors(), 10);
        EXPECT_FALSE(l->previewMode);
    }
}

// A new count redraws the preview from the committed image; without
// memory to copy that back the preview shown stays as it was, warned once,
// and the next count with memory is drawn from the committed image again.
TEST(ColorCountDialog, PreviewKeptWhenTheCommittedImageCannotBeCopiedBack)
{
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "indexed" : "true colour");
        CountSetup s;
        Layer *l = indexed ? dialogtest::makeIndexedLayer(s.doc, 40, 30, 200, 37)
                           : dialogtest::makeTrueColourLayer(s.doc, 40, 30, 24);
        const QByteArray committed = imageBytes(l->origBuf);
        s.dlg.showForCurrentLayer();
        s.dlg.sbMaxVal->setValue(8);
        s.dlg.btnPreview->click();
        ASSERT_TRUE(l->previewMode);
        const QByteArray preview = imageBytes(l->imageBuf);
        // All 256 entries are kept, beyond the 8 at most that the preview uses, so a redraw that
        // fails halfway cannot leave a changed table unnoticed.
        const std::vector<QRgb> table(l->imageBuf.colorTable(), l->imageBuf.colorTable() + 256);
        const int colours = l->imageBuf.numColors();
        testsupport::TestMemory memory(int64_t(1) << 40);
        // The failure is armed only now, after the first preview has its buffers, so that it hits
        // the redraw caused by the 16. Setting it back to 0 afterwards lets the later redraws
        // succeed.
        failNextPixelBuffers(1);
        s.dlg.sbMaxVal->setValue(16);
        failNextPixelBuffers(0);
        EXPECT_EQ(memory.warnings(), 1);
        EXPECT_EQ(imageBytes(l->imageBuf), preview);
        EXPECT_EQ(l->imageBuf.numColors(), colours);
        EXPECT_EQ(std::vector<QRgb>(l->imageBuf.colorTable(), l->imageBuf.colorTable() + 256), table);
        EXPECT_EQ(imageBytes(l->origBuf), committed);
        EXPECT_TRUE(l->previewMode);
        // The target goes from 16 to 9 and then to 8, the number of the first preview. Equal bytes
        // show that the 8 was reduced from the committed image and not from the 9-colour preview
        // before it.
        s.dlg.sbMaxVal->setValue(9);
        s.dlg.sbMaxVal->setValue(8);
        EXPECT_EQ(imageBytes(l->imageBuf), preview);
        EXPECT_EQ(memory.warnings(), 1);
    }
}

TEST(ColorCountDialog, OkWithoutPreviewRecordsThenChanges)
{
    CountSetup s;
    Layer *l = dialogtest::makeIndexedLayer(s.doc, 40, 30, 200, 37);
    const QByteArray committed = imageBytes(l->origBuf);
    s.dlg.showForCurrentLayer();
    // Preview was never pressed, so the new number alone must not touch the layer; the reduction
    // happens inside OK, which also has to leave the working and committed images equal.
    s.dlg.sbMaxVal->setValue(12);
    s.dlg.btnOk->click();
    EXPECT_FALSE(s.dlg.isVisible());
    ASSERT_EQ(s.watch.undoTypes, QList<int>{2});
    EXPECT_EQ(s.watch.committedAtUndo.first(), committed);
    EXPECT_EQ(l->origBuf.numColors(), 12);
    EXPECT_EQ(imageBytes(l->imageBuf), imageBytes(l->origBuf));
}

TEST(ColorCountDialog, EndingAPreviewKeepsTheTypedNumber)
{
    CountSetup s;
    Layer *l = dialogtest::makeIndexedLayer(s.doc, 40, 30, 200, 37);
    const QByteArray work = imageBytes(l->imageBuf);
    s.dlg.showForCurrentLayer();
    s.dlg.btnPreview->click();
    s.dlg.sbMaxVal->setValue(50);
    // The same button starts and ends a preview. Ending it restores the working image, but the
    // target stays at 50 and does not fall back to the table size of 200.
    s.dlg.btnPreview->click();
    EXPECT_FALSE(s.dlg.isPreviewActive());
    EXPECT_EQ(s.dlg.btnPreview->text(), "M158");
    EXPECT_EQ(s.dlg.sbMaxVal->value(), 50);
    EXPECT_EQ(s.dlg.targetColors(), 50);
    EXPECT_EQ(imageBytes(l->imageBuf), work);
}

TEST(ColorCountDialog, GreyscaleLayerCannotBeChanged)
{
    CountSetup s;
    Layer *l = dialogtest::makeIndexedLayer(s.doc, 20, 10, 256, 256);
    // The type is switched on both images before the dialog is shown, as that is when it reads the
    // layer and decides which buttons to enable.
    l->imageBuf.data()->type = GREYSCALE;
    l->origBuf.data()->type = GREYSCALE;
    s.dlg.showForCurrentLayer();
    EXPECT_FALSE(s.dlg.btnOk->isEnabled());
    EXPECT_FALSE(s.dlg.btnPreview->isEnabled());
    s.dlg.close();
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());

    // An indexed layer afterwards can be changed again.
    dialogtest::makeIndexedLayer(s.doc, 20, 10, 16, 4);
    s.dlg.showForCurrentLayer();
    EXPECT_TRUE(s.dlg.btnOk->isEnabled());
    EXPECT_TRUE(s.dlg.btnPreview->isEnabled());
    EXPECT_EQ(s.dlg.lbNum->text(), "4");
}

TEST(ColorCountDialog, ALayerChangeFromElsewhereEndsThePreviewMarkAndRereads)
{
    CountSetup s;
    Layer *l = dialogtest::makeIndexedLayer(s.doc, 40, 30, 200, 37);
    s.dlg.showForCurrentLayer();
    s.dlg.sbMaxVal->setValue(8);
    s.dlg.btnPreview->click();
    ASSERT_TRUE(s.dlg.isPreviewActive());
    // Only the signal is sent; the pixels are not touched. The working image still holds the
    // preview of at most 8 colours, so the counts read again come from that and not from the
    // original 200 and 37.
    emit s.doc.layerChanged(l);
    EXPECT_FALSE(s.dlg.isPreviewActive());
    EXPECT_EQ(s.dlg.btnPreview->text(), "M158");
    // The counts of the working image as it is now.
    EXPECT_EQ(s.dlg.sbMaxVal->value(), l->imageBuf.numColors());
    EXPECT_LE(s.dlg.lbNum->text().toInt(), 8);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}
