// The frieze dialog: how the length follows the fix buttons, previews that
// always start from the layer as loaded and are taken back, one undo entry
// per accepted change, and the group buttons' pictures.
#include "dialogs/RepeatLayerOneDirectionDlg.h"

#include "FriezeWeaveFixture.h"
#include "core/IconPath.h"
#include "memory_double.h"
#include "ImageDialogFixture.h"
#include "dialogs/RepeatLayerOneDirection.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

using dialogtest::imageBytes;

namespace {

// Drives the dialog through its own widgets and compares the layer's bytes with strips computed
// separately by the engine. FriezeSetup gives each test a document whose current layer is 40 x 30
// in a 500 x 300 main image, with copies of the layer's state from before the dialog exists. The
// dialog works on a layer only after showForCurrentLayer(), so the tests call that before they
// preview, accept or close. DocWatch collects the undo entries and protect signals along the way.
// Members are built top down and destroyed bottom up: the document must stay above the watch and
// the dialog that refer to it.
struct FriezeSetup {
    // First member, so the messages are loaded before dlg is built further down.
    bool messages = friezetest::loadMessages();
    KanvoxDoc doc;
    Layer *layer = friezetest::addIndexedLayer(doc, 500, 300, 40, 30, 10, 20);
    QByteArray before = imageBytes(layer->imageBuf);
    QImage beforeMask = layer->mask;
    dialogtest::DocWatch watch{doc};
    RepeatLayerOneDirectionDlg dlg{nullptr, nullptr, "repeat layer one direction dlg", 0, &doc};
};

// The strip the engine makes from the layer as it was loaded.
QByteArray expectedStrip(const KanvoxImage &image, const QImage &mask, const uint8_t *trans,
                         std::shared_ptr<RepeatType> type, int times, int pixels, bool resize, int direction)
{
    // The background is not set here, so gap pixels hold the engine's defaults. That matters for 3
    // copies of 40 in 130 pixels: starts 0, 45 and 90 leave columns 40 to 44 and 85 to 89
    // uncovered.
    RepeatLayerOneDirection e(nullptr, &image, &mask, trans);
    e.setRepeatType(std::move(type));
    e.setTimes(times);
    e.setPixels(pixels);
    e.setResize(resize);
    e.setDirection(direction);
    // A refused strip gives an empty array, which cannot equal the bytes of a layer with pixels,
    // so a refusal here fails the comparison.
    return e.compute() ? imageBytes(e.resultImage()) : QByteArray();
}

// Looks a group button up by object name and gives null for an unknown name; a caller that clicks
// the result at once relies on the name existing.
QRadioButton *groupButton(RepeatLayerOneDirectionDlg &dlg, const char *name)
{
    for (QRadioButton *b : dlg.groupButtons())
        if (b->objectName() == QLatin1String(name))
            return b;
    return nullptr;
}

} // namespace

TEST(FriezeDialog, LengthFollowsTheFixButtons)
{
    FriezeSetup s;
    // The document already has its layer, but the dialog shows none until showForCurrentLayer() is
    // called.
    EXPECT_EQ(s.dlg.lbSelectionSize->text(), "<no layer>");
    EXPECT_EQ(s.dlg.windowTitle(), "M260");
    EXPECT_EQ(s.dlg.groupButtons().size(), 7u);
    EXPECT_EQ(s.dlg.currentRepeatType()->name, "p1");
    s.dlg.showForCurrentLayer();
    EXPECT_EQ(s.dlg.lbSelectionSize->text(), "40");

    // Times x the layer's extent, also after a direction change.
    s.dlg.pbFixPixelsAsSelectionMultNumRepeats->setChecked(true);
    // Four copies are the starting value: 4 x 40 = 160. Turning to vertical swaps the extent to
    // the height, so 4 x 30 = 120.
    EXPECT_EQ(s.dlg.sbPixels->value(), 160);
    s.dlg.rbVertical->click();
    EXPECT_EQ(s.dlg.lbSelectionSize->text(), "30");
    EXPECT_EQ(s.dlg.sbPixels->value(), 120);
    EXPECT_EQ(s.dlg.currentFixMode(), FixSelectionMultNumRepeats);
    s.dlg.sbTimes->setValue(5);
    EXPECT_EQ(s.dlg.sbPixels->value(), 150);
    // Here the dialog itself rewrote the length, 5 x 30 = 150. That write must not count as
    // typing, which would uncheck the button.
    EXPECT_TRUE(s.dlg.pbFixPixelsAsSelectionMultNumRepeats->isChecked());

    // Typing a length unchecks the button.
    s.dlg.sbPixels->setValue(77);
    EXPECT_FALSE(s.dlg.pbFixPixelsAsSelectionMultNumRepeats->isChecked());
    EXPECT_EQ(s.dlg.currentFixMode(), FixNone);
    EXPECT_EQ(s.dlg.currentPixels(), 77);

    // The main image's size stays when the copies change.
    s.dlg.pbFixPixelsAsMainImageSize->setChecked(true);
    // The direction is still vertical, so the length is the main image's height; the click on
    // horizontal below switches it to the width, 500.
    EXPECT_EQ(s.dlg.sbPixels->value(), 300);
    s.dlg.sbTimes->setValue(9);
    EXPECT_EQ(s.dlg.sbPixels->value(), 300);
    EXPECT_TRUE(s.dlg.pbFixPixelsAsMainImageSize->isChecked());
    s.dlg.rbHorizontal->click();
    EXPECT_EQ(s.dlg.sbPixels->value(), 500);
    s.dlg.pbFixPixelsAsSelectionMultNumRepeats->setChecked(true);
    // The two fix buttons exclude each other. With nine copies still set, the length becomes 9 x
    // 40 = 360.
    EXPECT_FALSE(s.dlg.pbFixPixelsAsMainImageSize->isChecked());
    EXPECT_EQ(s.dlg.sbPixels->value(), 360);
}

TEST(FriezeDialog, LengthBeyondTheBoxKeepsTheFixMode)
{
    FriezeSetup s;
    // 99 copies of a 2,000-pixel layer would need 198,000 pixels.
    s.layer = friezetest::addIndexedLayer(s.doc, 3000, 300, 2000, 10, 0, 0);
    // From here the setup's before and beforeMask describe the first layer, not the one now
    // loaded.
    s.dlg.showForCurrentLayer();
    s.dlg.pbFixPixelsAsSelectionMultNumRepeats->setChecked(true);
    s.dlg.sbTimes->setValue(99);
    // The spin box cuts 198,000 down to its maximum. The cut value differs from the product, yet
    // it must not be taken for a typed length.
    EXPECT_EQ(s.dlg.sbPixels->value(), 100000);
    EXPECT_EQ(s.dlg.currentPixels(), 100000);
    EXPECT_TRUE(s.dlg.pbFixPixelsAsSelectionMultNumRepeats->isChecked());
    EXPECT_EQ(s.dlg.currentFixMode(), FixSelectionMultNumRepeats);
}

TEST(FriezeDialog, PreviewChangesComputeFromTheLayerAsLoaded)
{
    FriezeSetup s;
    // Deep copies, because the preview rewrites the layer's own image and mask; the expected
    // strips need the untouched source.
    const KanvoxImage original = s.layer->imageBuf.clone();
    const QImage mask = s.layer->mask.copy();
    s.dlg.showForCurrentLayer();
    s.dlg.sbPixels->setValue(100);
    s.dlg.btnPreview->click();
    EXPECT_EQ(s.dlg.btnPreview->text(), "M26");
    EXPECT_EQ(imageBytes(s.layer->imageBuf), expectedStrip(original, mask, s.layer->transColors, RepeatType::p1(), 4,
                                                           100, false, 0));
    // Each change replaces the preview, made from the original layer.
    groupButton(s.dlg, "p2mm")->click();
    EXPECT_EQ(s.dlg.currentRepeatType()->name, "p2mm");
    EXPECT_EQ(imageBytes(s.layer->imageBuf), expectedStrip(original, mask, s.layer->transColors, RepeatType::p2mm(),
                                                           4, 100, false, 0));
    // Two rows of 30. If the next change started from this preview instead of the original, the
    // height would double again to 120.
    EXPECT_EQ(s.layer->imageBuf.height(), 60);
    s.dlg.sbTimes->setValue(3);
    EXPECT_EQ(imageBytes(s.layer->imageBuf), expectedStrip(original, mask, s.layer->transColors, RepeatType::p2mm(),
                                                           3, 100, false, 0));
    s.dlg.sbPixels->setValue(130);
    EXPECT_EQ(imageBytes(s.layer->imageBuf), expectedStrip(original, mask, s.layer->transColors, RepeatType::p2mm(),
                                                           3, 130, false, 0));
    s.dlg.cbResize->setChecked(true);
    // With resize on, the three copies share the 130 pixels as 43, 44 and 43 columns, without
    // gaps.
    EXPECT_EQ(imageBytes(s.layer->imageBuf), expectedStrip(original, mask, s.layer->transColors, RepeatType::p2mm(),
                                                           3, 130, true, 0));
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());

    // Preview again: image and mask as before, nothing recorded.
    s.dlg.btnPreview->click();
    // The same button switches the preview off again, and geometry has to be right afterwards as
    // well as pixels and mask.
    EXPECT_FALSE(s.dlg.isPreviewOn());
    EXPECT_EQ(imageBytes(s.layer->imageBuf), s.before);
    EXPECT_EQ(s.layer->mask, s.beforeMask);
    EXPECT_EQ(s.layer->geometry, Layer::RectangleG);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

// The preview follows each key typed into the length; a strip the memory
// cannot hold is refused before it is made, with the warning, and the layer
// keeps the last preview. The next key's length is previewed again.
TEST(FriezeDialog, TypedLengthBeyondTheMemoryIsRefusedWithAWarning)
{
    FriezeSetup s;
    const KanvoxImage original = s.layer->imageBuf.clone();
    const QImage mask = s.layer->mask.copy();
    // The limit is 1,048,576: the 300,000 bytes of the first strip fit, the 3,000,000 of the typed
    // one do not.
    const testsupport::TestMemory memory(1 << 20);
    s.dlg.showForCurrentLayer();
    s.dlg.sbPixels->setValue(10000); // 10000 x 30, a byte a pixel
    s.dlg.btnPreview->click();
    const QByteArray strip = expectedStrip(original, mask, s.layer->transColors, RepeatType::p1(), 4, 10000, false, 0);
    ASSERT_EQ(imageBytes(s.layer->imageBuf), strip);
    // End puts the cursor behind the last digit, so the typed 0 turns 10000 into 100000, still
    // within the box's range.
    QTest::keyClick(s.dlg.sbPixels, Qt::Key_End);
    QTest::keyClick(s.dlg.sbPixels, Qt::Key_0); // 100000 x 30: 3 MB
    EXPECT_EQ(s.dlg.sbPixels->value(), 100000);
    EXPECT_EQ(imageBytes(s.layer->imageBuf), strip);
    EXPECT_EQ(testsupport::TestMemory::warnings(), 1);
    QTest::keyClick(s.dlg.sbPixels, Qt::Key_Backspace);
    EXPECT_EQ(imageBytes(s.layer->imageBuf), strip);
    // Back at 10000 the strip fits, so the count stays at the one warning from the refused length.
    EXPECT_EQ(testsupport::TestMemory::warnings(), 1);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

TEST(FriezeDialog, OkRecordsOneEntryHoldingTheLayerFromBefore)
{
    // Without a preview OK has to compute the strip itself; with one, the layer already holds a
    // strip that must not end up in the undo entry as the old state.
    for (bool previewFirst : {false, true}) {
        FriezeSetup s;
        s.dlg.showForCurrentLayer();
        s.dlg.sbPixels->setValue(120);
        if (previewFirst) {
            s.dlg.btnPreview->click();
            s.dlg.sbTimes->setValue(2);
        }
        s.dlg.btnOK->click();
        EXPECT_FALSE(s.dlg.isVisible());
        // Exactly one entry, even after two previews. The assertion stops the test before front()
        // is read from an empty list.
        ASSERT_EQ(s.watch.undoTypes, QList<int>{int(ChangeLayerImage)}) << previewFirst;
        // The entry holds the layer from before: that is what undo gives back.
        EXPECT_EQ(s.watch.committedAtUndo.front(), s.before) << previewFirst;
        EXPECT_EQ(s.layer->imageBuf.width(), 120);
        // Accepting makes the strip the layer's committed image too, so both buffers agree.
        EXPECT_EQ(imageBytes(s.layer->origBuf), imageBytes(s.layer->imageBuf));
        EXPECT_EQ(s.watch.protect.back(), qMakePair(false, false));
    }
    // Nothing to repeat: nothing changes, nothing is recorded.
    for (const char *zero : {"sbTimes", "sbPixels"}) {
        FriezeSetup s;
        s.dlg.showForCurrentLayer();
        // Each zero gets a fresh setup, so one box is 0 while the other keeps its starting value.
        s.dlg.findChild<QSpinBox *>(zero)->setValue(0);
        s.dlg.btnPreview->click();
        s.dlg.btnOK->click();
        EXPECT_TRUE(s.watch.undoTypes.isEmpty()) << zero;
        EXPECT_EQ(imageBytes(s.layer->imageBuf), s.before) << zero;
    }
}

TEST(FriezeDialog, CloseTakesThePreviewBackAndFollowsTheCurrentLayer)
{
    FriezeSetup s;
    s.dlg.showForCurrentLayer();
    EXPECT_EQ(s.watch.protect, (QList<QPair<bool, bool>>{{true, false}}));
    s.dlg.btnPreview->click();
    // Proves that the preview really changed the layer; otherwise the equality after closing would
    // show nothing.
    EXPECT_NE(imageBytes(s.layer->imageBuf), s.before);
    s.dlg.btnClose->click();
    EXPECT_EQ(imageBytes(s.layer->imageBuf), s.before);
    EXPECT_EQ(s.layer->mask, s.beforeMask);
    // Opening signalled (true, false); closing must end with both flags off.
    EXPECT_EQ(s.watch.protect.back(), qMakePair(false, false));
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());

    // A layerChanged naming another layer still loads the current one.
    s.dlg.showForCurrentLayer();
    // The signal names the 500-pixel main layer while the 40-pixel layer stays current. The label
    // and the OK below must both go by the current one.
    emit s.doc.layerChanged(s.doc.mainLayer);
    EXPECT_EQ(s.dlg.lbSelectionSize->text(), "40");
    s.dlg.btnOK->click();
    EXPECT_EQ(s.doc.mainLayer->imageBuf.width(), 500);
    // No length was set, so this is the starting length of 400.
    EXPECT_EQ(s.layer->imageBuf.width(), 400);
}

TEST(FriezeDialog, GroupButtonsShowTheirPattern)
{
    FriezeSetup s;
    const QImage motif(iconPathForName("repeatDraw"));
    struct Case {
        const char *name;
        int rows;
        // Per shown cell (column-major, up to four columns): mirrored along,
        // mirrored across.
        std::vector<std::pair<bool, bool>> cells;
    };
    // p2mg needs four columns to show its period: plain, half-turn, mirrored across, mirrored
    // along. In the two-row groups each pair is one column, upper cell first.
    const std::vector<Case> cases = {
        {"p1", 1, {{false, false}, {false, false}, {false, false}, {false, false}}},
        {"p2mg", 1, {{false, false}, {true, true}, {false, true}, {true, false}}},
        {"p11m", 2, {{false, false}, {false, true}, {false, false}, {false, true}, {false, false}, {false, true},
                     {false, false}, {false, true}}},
        {"p2mm", 2, {{false, false}, {false, true}, {true, false}, {true, true}, {false, false}, {false, true},
                     {true, false}, {true, true}}},
    };
    for (const Case &c : cases) {
        QRadioButton *b = groupButton(s.dlg, c.name);
        ASSERT_NE(b, nullptr) << c.name;
        const QImage icon = b->icon().pixmap(b->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(motif.isNull());
        const int w = motif.width(), h = motif.height();
        // Must stop here on a mismatch, since the loops below read icon pixels by these
        // dimensions.
        ASSERT_EQ(icon.size(), QSize(4 * w, c.rows * h)) << c.name;
        for (size_t k = 0; k < c.cells.size(); ++k) {
            // With two rows, k = 5 is column 2, row 1.
            const int i = int(k) / c.rows, j = int(k) % c.rows;
            const QImage want =
                motif.mirrored(c.cells[k].first, c.cells[k].second).convertToFormat(QImage::Format_ARGB32);
            // Only fully opaque motif pixels are compared; elsewhere the ground shows through and
            // the icon's colour may differ, so those count as matching.
            int same = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    same += qAlpha(want.pixel(x, y)) < 255 || icon.pixel(i * w + x, j * h + y) == want.pixel(x, y);
            EXPECT_EQ(same, w * h) << c.name << " cell " << i << "," << j;
        }
    }
}
