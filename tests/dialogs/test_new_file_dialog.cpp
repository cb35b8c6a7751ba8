// The new-image dialog run for a new document and for a new layer: the
// remembered sizes, the depth and fill choices and what reaches the document.
#include "dialogs/NewFileDlg.h"

#include "ImageDialogFixture.h"
#include "memory_double.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "panels/PenBrushUtil.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Members are built in declaration order: the messages are loaded before the dialog is
// constructed, and the document exists before the two members that take its address. The
// constructor body runs last, so the 10 by 10 document is made while the dialog already points at
// it.
struct NewFileSetup {
    NewFileSetup() { doc.newDoc(10, 10, 8, 0xffffffff, 4); }
    bool messages = dialogtest::loadImageDialogMessages();
    KanvoxDoc doc;
    PenBrushUtil colours{nullptr, nullptr, "colorPos", &doc};
    NewFileDlg dlg{nullptr, "new file dlg", true, &doc, &colours};
};

// Runs run() (a modal run of the dialog); whileOpen acts on the shown
// dialog and must end it.
void withDialog(NewFileDlg &dlg, const std::function<void()> &whileOpen, const std::function<void()> &run)
{
    // Stays false if the zero timer never fires. Without this flag a run() that returned at once
    // would skip the expectations in whileOpen and the test would still pass.
    bool called = false;
    // The timer has to be queued before run(), which blocks until the dialog ends; it then fires
    // inside the dialog's own event loop.
    QTimer::singleShot(0, &dlg, [&] {
        called = true;
        EXPECT_TRUE(dlg.isVisible());
        whileOpen();
        // Ends a dialog that whileOpen left open, since run() would otherwise never return and the
        // test would hang.
        if (dlg.isVisible())
            dlg.cancelButton()->click();
    });
    run();
    EXPECT_TRUE(called);
}

} // namespace

TEST(NewFileDialog, FirstRunDefaultsAndCancelRemembersTheSizes)
{
    NewFileSetup s;
    // Kept to compare by address: after Cancel the document must still hold the very same layer
    // object, not an equal one.
    Layer *before = s.doc.mainLayer;
    QSignalSpy newDocs(&s.doc, &KanvoxDoc::newDocSig);
    EXPECT_EQ(s.dlg.windowTitle(), "M10");
    withDialog(
        s.dlg,
        [&] {
            // The first-run sizes are fixed defaults and do not follow the 10 by 10 document of
            // the setup.
            EXPECT_EQ(s.dlg.wid->value(), 1200);
            EXPECT_EQ(s.dlg.hei->value(), 800);
            EXPECT_TRUE(s.dlg.rbColorPalette->isChecked());
            EXPECT_TRUE(s.dlg.rbWhite->isChecked());
            EXPECT_FALSE(s.dlg.rbTransparent->isEnabled());
            // Values other than 1200 and 800, so that the remembered sizes checked after Cancel
            // cannot be mistaken for the defaults.
            s.dlg.wid->setValue(300);
            s.dlg.hei->setValue(200);
            s.dlg.cancelButton()->click();
        },
        [&] { s.dlg.execNewFile(); });
    EXPECT_EQ(newDocs.count(), 0);
    EXPECT_EQ(s.doc.mainLayer, before);
    EXPECT_EQ(s.dlg.lastWidth(), 300);
    EXPECT_EQ(s.dlg.lastHeight(), 200);

    // A box showing 0 when the dialog opens shows the remembered value.
    s.dlg.wid->setValue(0);
    // Only the width box was zeroed, so the width has to come back from the remembered 300 while
    // the height still has its 200.
    withDialog(
        s.dlg,
        [&] {
            EXPECT_EQ(s.dlg.wid->value(), 300);
            EXPECT_EQ(s.dlg.hei->value(), 200);
            s.dlg.cancelButton()->click();
        },
        [&] { s.dlg.execNewFile(); });
}

// Checks the size boxes at their upper limit first, then accepts a zero width for a new document
// and a zero height for a new layer. Both runs must end without a change to the document.
TEST(NewFileDialog, ZeroOrTooLargeSizesMakeNothing)
{
    NewFileSetup s;
    Layer *before = s.doc.mainLayer;
    QSignalSpy newDocs(&s.doc, &KanvoxDoc::newDocSig);
    QSignalSpy layers(&s.doc, &KanvoxDoc::newLayerSig);
    withDialog(
        s.dlg,
        [&] {
            // Typed beyond the limit: the last digit is refused.
            s.dlg.wid->selectAll();
            // The selected text is replaced digit by digit. 26214 is accepted, but a further 1
            // would give 262141, one above the limit, so the box keeps the five digits.
            QTest::keyClicks(s.dlg.wid, "262141");
            EXPECT_EQ(s.dlg.wid->value(), 26214);
            s.dlg.wid->selectAll();
            QTest::keyClicks(s.dlg.wid, "262140");
            EXPECT_EQ(s.dlg.wid->value(), NewFileDlg::maxSize);
            // setValue clamps where typing refuses: one above the limit ends at the limit itself
            // rather than at a shorter number.
            s.dlg.wid->setValue(NewFileDlg::maxSize + 1);
            EXPECT_EQ(s.dlg.wid->value(), NewFileDlg::maxSize);
            s.dlg.wid->setValue(0);
            s.dlg.okButton()->click();
        },
        [&] { s.dlg.execNewFile(); });
    EXPECT_EQ(newDocs.count(), 0);
    EXPECT_EQ(s.doc.mainLayer, before);

    // Starts at -1 so that the 0 expected below must have been returned by execNewLayer.
    int result = -1;
    withDialog(
        s.dlg,
        [&] {
            // A valid width beside the zero height shows that one bad side is enough to refuse the
            // layer.
            s.dlg.wid->setValue(20);
            s.dlg.hei->setValue(0);
            s.dlg.okButton()->click();
        },
        [&] { result = s.dlg.execNewLayer(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(layers.count(), 0);
    EXPECT_EQ(s.doc.count, 1);
}

// A new picture needs its size twice (the working and the committed
// image): with less than that to be had it is refused with the memory
// warning before anything is made, for a new document and a new layer, at
// every depth; with that much it is made.
TEST(NewFileDialog, APictureTheMachineCannotHoldTwiceIsRefused)
{
    // Pointers to members, because each round builds its own dialog and its buttons do not exist
    // yet when this table is made.
    const struct {
        QRadioButton *NewFileDlg::*depth;
        int bytesPerPixel;
    } depths[] = {{&NewFileDlg::rbColorPalette, 1}, {&NewFileDlg::rbTrueColor1, 3}, {&NewFileDlg::rbRGBA, 4}};
    for (const auto &d : depths) {
        // For 90 by 70, which is 6300 pixels, this gives 12600, 37800 and 50400 bytes at 1, 3 and
        // 4 bytes a pixel.
        const int64_t twice = 2 * int64_t(90) * 70 * d.bytesPerPixel;
        // Both sides of the boundary: one byte short must fail and the exact amount must be
        // enough.
        for (const int64_t budget : {twice - 1, twice}) {
            SCOPED_TRACE(testing::Message() << d.bytesPerPixel << " bytes a pixel, " << budget << " to be had");
            NewFileSetup s;
            Layer *before = s.doc.mainLayer;
            QSignalSpy newDocs(&s.doc, &KanvoxDoc::newDocSig);
            // Set up after NewFileSetup, so the 10 by 10 document is already made when the budget
            // comes into force.
            testsupport::TestMemory memory(budget);
            // Shared by both runs, so the document and the layer are asked for with the same depth
            // and size under the same budget.
            const auto answer = [&] {
                (s.dlg.*d.depth)->click();
                s.dlg.wid->setValue(90);
                s.dlg.hei->setValue(70);
                s.dlg.okButton()->click();
            };
            withDialog(s.dlg, answer, [&] { s.dlg.execNewFile(); });
            int layers = -1;
            withDialog(s.dlg, answer, [&] { layers = s.dlg.execNewLayer(); });
            const bool fits = budget >= twice;
            // Each refused run warns once, so the document and the layer together make two.
            EXPECT_EQ(testsupport::TestMemory::warnings(), fits ? 0 : 2);
            EXPECT_EQ(newDocs.count(), fits ? 1 : 0);
            EXPECT_EQ(s.doc.mainLayer != before, fits);
            EXPECT_EQ(layers, fits ? 1 : 0);
            // With enough memory the new document holds one layer and the new layer makes two;
            // when refused, only the layer of the setup remains.
            EXPECT_EQ(s.doc.count, fits ? 2 : 1);
        }
    }
}

TEST(NewFileDialog, DepthWithoutAlphaTurnsATransparentFillWhite)
{
    for (QRadioButton *NewFileDlg::*depth : {&NewFileDlg::rbColorPalette, &NewFileDlg::rbTrueColor1}) {
        NewFileSetup s;
        // RGBA has to be chosen first, because Transparent is disabled at the other depths and a
        // click on a disabled button does nothing.
        s.dlg.rbRGBA->click();
        EXPECT_TRUE(s.dlg.rbTransparent->isEnabled());
        s.dlg.rbTransparent->click();
        EXPECT_EQ(s.dlg.fillId(), NewFileDlg::fillTransparent);
        (s.dlg.*depth)->click();
        EXPECT_FALSE(s.dlg.rbTransparent->isEnabled());
        EXPECT_TRUE(s.dlg.rbWhite->isChecked());
        // fillId(), the radio button and the button group must agree, or the dialog would show one
        // fill and apply another.
        EXPECT_EQ(s.dlg.fillId(), NewFileDlg::fillWhite);
        EXPECT_EQ(s.dlg.fillGroup()->checkedId(), NewFileDlg::fillWhite);
    }
}

TEST(NewFileDialog, FillsTakeTheColoursCurrentAtOk)
{
    // early differs from both final colours, so a fill taken too soon would show up as green.
    constexpr QRgb fg = 0xff123456, bg = 0xff654321, early = 0xff00ff00;
    struct Case {
        QRadioButton *NewFileDlg::*depth;
        QRadioButton *NewFileDlg::*fill;
        int type;
        QRgb expected; // entry 0 for indexed images, every pixel otherwise
    };
    const Case cases[] = {
        {&NewFileDlg::rbColorPalette, &NewFileDlg::rbFg, CMAP, fg},
        {&NewFileDlg::rbTrueColor1, &NewFileDlg::rbBg, TRUE_COL, bg},
        {&NewFileDlg::rbRGBA, &NewFileDlg::rbTransparent, RGBA, 0x00000000},
        {&NewFileDlg::rbTrueColor1, &NewFileDlg::rbWhite, TRUE_COL, 0xffffffff},
    };
    for (const Case &c : cases) {
        NewFileSetup s;
        // Foreground and background both start as green; the real colours are set only after the
        // fill has been chosen.
        s.colours.setBgFgIndxCol(1, early, 2, early);
        withDialog(
            s.dlg,
            [&] {
                s.dlg.wid->setValue(7);
                s.dlg.hei->setValue(5);
                (s.dlg.*c.depth)->click();
                (s.dlg.*c.fill)->click();
                // Changed after the choice, before OK.
                s.colours.setBgFgIndxCol(1, fg, 2, bg);
                s.dlg.okButton()->click();
            },
            [&] { s.dlg.execNewFile(); });
        Layer *main = s.doc.mainLayer;
        ASSERT_NE(main, nullptr);
        const KanvoxImage &img = main->imageBuf;
        ASSERT_EQ(img.width(), 7);
        ASSERT_EQ(img.height(), 5);
        ASSERT_EQ(img.type(), c.type);
        // An indexed image carries its fill in table entry 0 with all pixels at index 0. The alpha
        // byte is forced on, so only red, green and blue are compared.
        if (c.type == CMAP) {
            EXPECT_EQ(img.numColors(), 15);
            EXPECT_EQ(img.color(0) | 0xff000000u, c.expected);
        }
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                // Reads the raw index from the scan line here, since pixel() would hide which
                // table entry is used.
                if (c.type == CMAP)
                    EXPECT_EQ(img.scanLine(y)[x], 0) << x << "," << y;
                else
                    EXPECT_EQ(img.pixel(x, y), c.expected) << x << "," << y;
            }
    }
}

TEST(NewFileDialog, NewLayerUpToTwentyLayers)
{
    NewFileSetup s;
    int result = 0;
    withDialog(
        s.dlg,
        [&] {
            s.dlg.wid->setValue(12);
            s.dlg.hei->setValue(9);
            s.dlg.rbTrueColor1->click();
            s.dlg.okButton()->click();
        },
        [&] { result = s.dlg.execNewLayer(); });
    EXPECT_NE(result, 0);
    ASSERT_EQ(s.doc.count, 2);
    EXPECT_EQ(s.doc.currentLayer()->imageBuf.width(), 12);
    EXPECT_EQ(s.doc.currentLayer()->imageBuf.type(), TRUE_COL);

    // Fills the document directly, without the dialog. The assertion also ends the loop if a layer
    // cannot be made, which would otherwise repeat without end.
    while (s.doc.count < KanvoxDoc::maxLayers)
        ASSERT_TRUE(s.doc.createBlankLayer(4, 4, 8, 0xffffffff, 15));
    // Created after the filling, so its count covers the refused run alone.
    QSignalSpy layers(&s.doc, &KanvoxDoc::newLayerSig);
    Layer *current = s.doc.currentLayer();
    // result is still nonzero from the first run, so the 0 expected next has to come from this
    // call.
    withDialog(s.dlg, [&] { s.dlg.okButton()->click(); }, [&] { result = s.dlg.execNewLayer(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(layers.count(), 0);
    EXPECT_EQ(s.doc.count, KanvoxDoc::maxLayers);
    EXPECT_EQ(s.doc.currentLayer(), current);
}
