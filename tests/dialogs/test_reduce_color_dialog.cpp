// The colour reduction dialog: the layer's own colours picked into the
// palette, palettes loaded from indexed files, black and white by a
// threshold, previews that leave the committed image alone and one undo
// record per accepted change.
#include "dialogs/ReduceColorDlg.h"

#include "ImageDialogFixture.h"
#include "browser/IconViewDlg.h"
#include "core/UiHooks.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "panels/ColorPalette.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

using dialogtest::imageBytes;

namespace {

// doc is declared first because the watch, the browser and the dialog all take it. beeps precedes
// oldBeep, whose initialiser installs the hook that counts into it. The destructor puts the former
// hook back before any member goes away, as the installed one captures this.
struct ReduceSetup {
    bool messages = dialogtest::loadImageDialogMessages();
    KanvoxDoc doc;
    dialogtest::DocWatch watch{doc};
    IconViewDlg browser{nullptr, nullptr, "iconViewDialog", &doc};
    ReduceColorDlg dlg{nullptr, nullptr, "reduce color dialog", &doc, &browser};
    int beeps = 0;
    // setBeepHook hands back the hook it replaces, which is kept for the destructor.
    BeepHook oldBeep = setBeepHook([this] { ++beeps; });
    ~ReduceSetup() { setBeepHook(oldBeep); }

    Layer *layer() { return doc.currentLayer(); }
};

// An 8-bit indexed PNG whose pixels use every entry of the table once.
QString writePalette(const testsupport::TempDir &dir, const char *name, const std::vector<QRgb> &colours)
{
    // One column for each colour and two rows: three colours make a 3 by 2 image in which column x
    // holds index x.
    QImage img(int(colours.size()), 2, QImage::Format_Indexed8);
    QVector<QRgb> table(colours.begin(), colours.end());
    // The table has to be set before the pixels, because setPixel on an indexed image takes an
    // index and rejects one that lies outside the table.
    img.setColorTable(table);
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < 2; ++y)
            img.setPixel(x, y, uint(x));
    const QString path = QString::fromStdString(dir.file(name));
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

// Alpha is forced on so that colours compare by red, green and blue alone. Being a set, the result
// hides repeated entries; where their number matters, numColors() has to be checked as well.
QSet<QRgb> tableOf(const KanvoxImage &img)
{
    QSet<QRgb> out;
    for (int i = 0; i < img.numColors(); ++i)
        out.insert(img.color(i) | 0xff000000u);
    return out;
}

// The colours the pixels of an indexed image show.
QSet<QRgb> usedColours(const KanvoxImage &img)
{
    // Unlike tableOf(), this leaves out table entries that no pixel points to, so it suits results
    // whose table may be larger than the colours in use.
    QSet<QRgb> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            out.insert(img.pixel(x, y) | 0xff000000u);
    return out;
}

// The squared distance is enough because results are only compared with each other. Pure red
// against pure green gives 255 * 255 * 2 = 130050.
int distance(QRgb a, QRgb b)
{
    const int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), bl = qBlue(a) - qBlue(b);
    return r * r + g * g + bl * bl;
}

// Runs fn on the dialog's file dialog once it is open.
void whenFileDialogOpens(ReduceColorDlg &dlg, std::function<void(QFileDialog *)> fn)
{
    // Call this before the click that opens the file dialog, since that click blocks until the
    // file dialog ends; the timer fires in its event loop. fn is captured by value because it runs
    // after this function has returned.
    QTimer::singleShot(0, &dlg, [&dlg, fn] {
        auto *d = dlg.findChild<QFileDialog *>();
        ASSERT_NE(d, nullptr);
        fn(d);
    });
}

const std::vector<QRgb> kRgb = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};

} // namespace

TEST(ReduceColorDialog, ConstructedInColourModeWithItsTexts)
{
    ReduceSetup s;
    ReduceColorDlg &d = s.dlg;
    // The expected texts are message keys, some with a suffix added by the dialog: "..." on the
    // two buttons that open something, and the current threshold after the M180 title.
    struct Text {
        QString actual, expected;
    } texts[] = {
        {d.windowTitle(), "M176"},        {d.bgType->title(), "M179"},       {d.rbColor->text(), "M178"},
        {d.rbBW->text(), "M139"},         {d.gbColTab->title(), "M623"},     {d.cbDithering->text(), "M140"},
        {d.gbLoadPalette->title(), "M61"}, {d.btnLoad->text(), "M676..."},   {d.btnBrowse->text(), "M657..."},
        {d.btnClear->toolTip(), "M745"},  {d.gbBWSet->title(), "M180 : 128"}, {d.btnOk->text(), "M3"},
        {d.btnPreview->text(), "M158"},   {d.btnCancel->text(), "M86"},
    };
    for (const Text &t : texts)
        EXPECT_EQ(t.actual, t.expected);
    EXPECT_EQ(d.objectName(), "reduce color dialog");
    EXPECT_TRUE(d.rbColor->isChecked());
    EXPECT_EQ(d.currentMode(), 0);
    EXPECT_EQ(d.blackWhiteBorder(), 128);
    // Without tracking the slider reports its value on release and not during a drag, which the
    // threshold test below relies on.
    EXPECT_FALSE(d.sldBW->hasTracking());
    // isHidden() is used because the dialog is never shown here, and isVisible() would be false
    // for every child whatever its own state.
    EXPECT_TRUE(d.gbBWSet->isHidden());
    EXPECT_FALSE(d.gbColTab->isHidden());
    EXPECT_FALSE(d.gbLoadPalette->isHidden());
    EXPECT_TRUE(d.colorPalette()->deleteHidesColor);
}

// Follows one preview from opening to Cancel. origBuf is the committed image and must never
// change, while imageBuf is the working one that the preview rewrites.
TEST(ReduceColorDialog, PickedColoursOfAnIndexedLayerAreThePaletteOfThePreview)
{
    ReduceSetup s;
    Layer *l = dialogtest::makeIndexedLayer(s.doc, 8, 8, 16, 16);
    const QByteArray committed = imageBytes(l->origBuf);
    ColorPalette *p = s.dlg.colorPalette();

    // A pick before the dialog is open is not the dialog's.
    s.dlg.setColorIndxSlot(4);
    // The palette starts with all 16 entries hidden, so a shown count of 0 afterwards also proves
    // that the earlier pick of entry 4 was dropped.
    s.dlg.showForCurrentLayer();
    // Exactly one protect signal on opening; Cancel has to send the matching pair of false values,
    // checked at the end of the test.
    EXPECT_EQ(s.watch.protect, (QList<QPair<bool, bool>>{{true, true}}));
    EXPECT_TRUE(s.dlg.isActive());
    EXPECT_EQ(p->numColors(), 16);
    EXPECT_EQ(p->shownColorCount(), 0);
    EXPECT_TRUE(s.dlg.gbDither->isHidden());
    EXPECT_TRUE(s.dlg.rbBW->isEnabled());

    // Nothing shown: Preview does nothing.
    s.dlg.btnPreview->click();
    EXPECT_FALSE(s.dlg.isPreviewActive());
    EXPECT_EQ(imageBytes(l->imageBuf), committed);

    // An entry can be shown by a pick through the slot or directly by showColor(); both routes
    // count alike.
    s.dlg.setColorIndxSlot(2);
    s.dlg.showColor(9);
    EXPECT_EQ(p->shownColorCount(), 2);
    // Read from origBuf, because the preview may give imageBuf another table.
    const QRgb a = l->origBuf.color(2), b = l->origBuf.color(9);
    s.dlg.btnPreview->click();
    ASSERT_TRUE(s.dlg.isPreviewActive());
    EXPECT_EQ(s.dlg.btnPreview->text(), "M26");
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The expected pixel is worked out from the committed image, so it does not depend on
            // what the preview has already written.
            const QRgb old = l->origBuf.pixel(x, y);
            // The nearer of the two shown colours wins, and a tie goes to a, the entry with the
            // lower index.
            const QRgb want = distance(old, a) <= distance(old, b) ? a : b;
            EXPECT_EQ(l->imageBuf.pixel(x, y) | 0xff000000u, want | 0xff000000u) << x << y;
        }
    EXPECT_EQ(imageBytes(l->origBuf), committed);

    // A pick during the preview is not shown.
    s.dlg.setColorIndxSlot(5);
    EXPECT_FALSE(p->isShown(5));

    // Cancel gives the layer back without an undo record.
    s.dlg.btnCancel->click();
    EXPECT_FALSE(s.dlg.isVisible());
    EXPECT_FALSE(s.dlg.isActive());
    EXPECT_EQ(imageBytes(l->imageBuf), committed);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
    EXPECT_EQ(s.watch.protect.last(), qMakePair(false, false));
}

TEST(ReduceColorDialog, DeleteHidesTheSelectedEntryAndAnEmptyPaletteKeepsThePreview)
{
    ReduceSetup s;
    Layer *l = dialogtest::makeIndexedLayer(s.doc, 8, 8, 16, 16);
    const QByteArray committed = imageBytes(l->origBuf);
    ColorPalette *p = s.dlg.colorPalette();
    s.dlg.showForCurrentLayer();
    s.dlg.showColor(3);
    s.dlg.btnPreview->click();
    ASSERT_TRUE(s.dlg.isPreviewActive());
    // Kept so the test can show that hiding the last entry leaves this preview standing instead of
    // falling back to the committed image.
    const QByteArray previewed = imageBytes(l->imageBuf);
    // If the preview looked like the committed image, the comparisons below could not tell a kept
    // preview from a dropped one.
    EXPECT_NE(previewed, committed);

    // The only shown entry fills the first cell.
    p->setFocus();
    // Nothing has been clicked in the palette. Hidden entries take up no cell, so the first cell
    // stands for entry 3 and the key must hide that entry, not entry 0.
    QTest::keyClick(p, Qt::Key_Delete);
    EXPECT_FALSE(p->isShown(3));
    EXPECT_EQ(p->shownColorCount(), 0);
    EXPECT_TRUE(s.dlg.isPreviewActive());
    EXPECT_EQ(imageBytes(l->imageBuf), previewed);
    // Preview does nothing until an entry is shown again.
    s.dlg.btnPreview->click();
    EXPECT_TRUE(s.dlg.isPreviewActive());
    EXPECT_EQ(imageBytes(l->imageBuf), previewed);

    s.dlg.btnCancel->click();
    EXPECT_EQ(imageBytes(l->imageBuf), committed);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

TEST(ReduceColorDialog, OkCommitsOnceAndWithoutShownColoursChangesNothing)
{
    // OK has to give the same result whether it computes the reduction itself or follows a preview
    // that has already changed the working image.
    for (bool previewFirst : {false, true}) {
        SCOPED_TRACE(previewFirst);
        ReduceSetup s;
        Layer *l = dialogtest::makeIndexedLayer(s.doc, 8, 8, 16, 16);
        const QByteArray committed = imageBytes(l->origBuf);
        const QRgb first = l->origBuf.color(0) | 0xff000000u, last = l->origBuf.color(15) | 0xff000000u;
        s.dlg.showForCurrentLayer();
        // No colour shown: OK closes without a change.
        s.dlg.btnOk->click();
        EXPECT_FALSE(s.dlg.isVisible());
        EXPECT_TRUE(s.watch.undoTypes.isEmpty());
        EXPECT_EQ(imageBytes(l->origBuf), committed);

        // The same dialog is opened again after the empty OK, so this also shows that closing it
        // that way leaves it usable.
        s.dlg.showForCurrentLayer();
        s.dlg.showColor(0);
        s.dlg.showColor(15);
        if (previewFirst)
            s.dlg.btnPreview->click();
        s.dlg.btnOk->click();
        EXPECT_FALSE(s.dlg.isVisible());
        EXPECT_FALSE(s.dlg.isPreviewActive());
        // The empty OK left no record, so this single one belongs to the second OK. A preview must
        // not add one of its own.
        EXPECT_EQ(s.watch.undoTypes, QList<int>{2});
        // The undo record has to be taken while origBuf still holds the old image. value(0) gives
        // an empty array if nothing was recorded, so the check fails without a crash.
        EXPECT_EQ(s.watch.committedAtUndo.value(0), committed);
        EXPECT_EQ(imageBytes(l->imageBuf), imageBytes(l->origBuf));
        // Nothing may be left over once the two picked colours are removed. This rules out foreign
        // colours but does not demand that both are in use.
        EXPECT_TRUE(usedColours(l->origBuf).subtract({first, last}).isEmpty());
    }
}

TEST(ReduceColorDialog, BlackAndWhiteThresholdsTheTable)
{
    ReduceSetup s;
    Layer *l = dialogtest::makeIndexedLayer(s.doc, 8, 8, 16, 16);
    const QByteArray committed = imageBytes(l->origBuf);
    s.dlg.showForCurrentLayer();
    s.dlg.rbBW->click();
    EXPECT_EQ(s.dlg.currentMode(), 1);
    EXPECT_FALSE(s.dlg.gbBWSet->isHidden());
    EXPECT_TRUE(s.dlg.gbColTab->isHidden());
    EXPECT_TRUE(s.dlg.gbLoadPalette->isHidden());

    // The value arrives when the handle is released.
    s.dlg.sldBW->setSliderDown(true);
    s.dlg.sldBW->setSliderPosition(100);
    EXPECT_EQ(s.dlg.blackWhiteBorder(), 128);
    s.dlg.sldBW->setSliderDown(false);
    EXPECT_EQ(s.dlg.blackWhiteBorder(), 100);
    EXPECT_EQ(s.dlg.gbBWSet->title(), "M180 : 100");

    // Preview, then Cancel: the table is back, no undo record.
    s.dlg.btnPreview->click();
    ASSERT_TRUE(s.dlg.isPreviewActive());
    // During the preview each table entry is either black or white, but the table may still have
    // repeated entries; their number is checked only after OK.
    for (int i = 0; i < l->imageBuf.numColors(); ++i) {
        const QRgb c = l->imageBuf.color(i) | 0xff000000u;
        EXPECT_TRUE(c == 0xff000000u || c == 0xffffffffu) << i;
    }
    EXPECT_EQ(imageBytes(l->origBuf), committed);
    s.dlg.btnCancel->click();
    EXPECT_EQ(imageBytes(l->imageBuf), committed);
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());

    // Preview, a new threshold, OK: one record, one black and one white entry.
    s.dlg.showForCurrentLayer();
    // The dialog keeps black and white mode over closing and reopening, so the button is not
    // clicked again.
    EXPECT_EQ(s.dlg.currentMode(), 1);
    s.dlg.btnPreview->click();
    // The threshold changes while a preview is active. OK must commit the value 140 with one
    // record, and that record must hold the original image, not the first preview.
    s.dlg.sldBW->setValue(140);
    s.dlg.btnOk->click();
    EXPECT_EQ(s.watch.undoTypes, QList<int>{2});
    EXPECT_EQ(s.watch.committedAtUndo.value(0), committed);
    EXPECT_EQ(tableOf(l->origBuf), (QSet<QRgb>{0xff000000u, 0xffffffffu}));
    // tableOf() would also accept a table that repeats black or white, so the entry count is
    // checked separately.
    EXPECT_EQ(l->origBuf.numColors(), 2);
    EXPECT_EQ(imageBytes(l->imageBuf), imageBytes(l->origBuf));
}

TEST(ReduceColorDialog, TrueColourLayersOfferDitheringAndNoBlackAndWhite)
{
    ReduceSetup s;
    // Starts with an indexed layer because black and white can only be chosen for one; the mode
    // must be 1 before the switch for the return to 0 to mean anything.
    dialogtest::makeIndexedLayer(s.doc, 8, 8, 16, 16);
    s.dlg.showForCurrentLayer();
    s.dlg.rbBW->click();
    ASSERT_EQ(s.dlg.currentMode(), 1);
    // A true-colour layer becomes current: back to colour mode.
    dialogtest::makeTrueColourLayer(s.doc, 20, 10, 24);
    // Emitted by hand for the layer that is now current, so the open dialog reads the layer again.
    emit s.doc.layerChanged(s.layer());
    EXPECT_EQ(s.dlg.currentMode(), 0);
    EXPECT_TRUE(s.dlg.rbColor->isChecked());
    EXPECT_FALSE(s.dlg.rbBW->isEnabled());
    EXPECT_FALSE(s.dlg.gbDither->isHidden());
    EXPECT_FALSE(s.dlg.gbColTab->isHidden());
}

TEST(ReduceColorDialog, ColourMapCommandsApplyTheLoadedColoursOnce)
{
    testsupport::TempDir dir;
    const QString file = writePalette(dir, "rgb.png", kRgb);
    const QSet<QRgb> loaded = {0xffff0000u, 0xff00ff00u, 0xff0000ffu};
    // The commands must work with the dialog closed as well as open, and with dithering.
    struct Case {
        bool shown, dither;
    } cases[] = {{false, false}, {true, false}, {false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.shown << c.dither);
        // A new setup for each case keeps the undo list and the beep count from carrying over.
        ReduceSetup s;
        Layer *l = dialogtest::makeTrueColourLayer(s.doc, 30, 20, 32);
        const QByteArray committed = imageBytes(l->origBuf);
        if (c.shown)
            s.dlg.showForCurrentLayer();
        if (c.dither)
            s.dlg.loadPaletteDitherOK(file);
        else
            s.dlg.loadPaletteOK(file);
        EXPECT_EQ(s.beeps, 0);
        // The command itself sets the check box, so the box shows which of the two commands ran
        // last.
        EXPECT_EQ(s.dlg.cbDithering->isChecked(), c.dither);
        // The palette now comes from the file, so the dialog no longer holds the table of the
        // layer.
        EXPECT_FALSE(s.dlg.holdsLayerTable());
        EXPECT_EQ(s.dlg.colorPalette()->shownColorCount(), 3);
        // The 32-bit layer has become an indexed one whose table holds just the three loaded
        // colours.
        EXPECT_EQ(l->origBuf.type(), CMAP);
        EXPECT_EQ(tableOf(l->origBuf), loaded);
        EXPECT_EQ(imageBytes(l->imageBuf), imageBytes(l->origBuf));
        EXPECT_EQ(s.watch.undoTypes, QList<int>{2});
        EXPECT_EQ(s.watch.committedAtUndo.value(0), committed);
    }
}

TEST(ReduceColorDialog, ColourMapCommandLeftInBlackAndWhiteStillLoadsTheColours)
{
    testsupport::TempDir dir;
    const QString file = writePalette(dir, "rgb.png", kRgb);
    ReduceSetup s;
    Layer *l = dialogtest::makeIndexedLayer(s.doc, 8, 8, 16, 16);
    s.dlg.showForCurrentLayer();
    s.dlg.rbBW->click();
    // Closes the dialog in black and white mode, which it keeps. The command therefore has to
    // switch back to colour mode by itself.
    s.dlg.close();
    s.dlg.loadPaletteOK(file);
    EXPECT_EQ(s.dlg.currentMode(), 0);
    EXPECT_TRUE(s.dlg.rbColor->isChecked());
    EXPECT_EQ(s.watch.undoTypes, QList<int>{2});
    // Only colours of the file may appear. A threshold result would bring in black and white and
    // fail here.
    EXPECT_TRUE(usedColours(l->origBuf).subtract({0xffff0000u, 0xff00ff00u, 0xff0000ffu}).isEmpty());
}

TEST(ReduceColorDialog, PaletteFilesThatAreNoIndexedImageBeep)
{
    testsupport::TempDir dir;
    // A readable PNG without a colour table: loading has to refuse it for its format, not because
    // reading fails.
    QImage rgb(4, 4, QImage::Format_RGB888);
    rgb.fill(Qt::red);
    const QString rgbFile = QString::fromStdString(dir.file("rgb.png"));
    ASSERT_TRUE(rgb.save(rgbFile, "PNG"));
    testsupport::writeFile(dir.file("junk.png"), "not an image at all");
    // Four ways to fail: no path, a true-colour image, a file that is no image, and a file that
    // does not exist.
    const QString paths[] = {QString(), rgbFile, QString::fromStdString(dir.file("junk.png")),
                             QString::fromStdString(dir.file("missing.png"))};
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        ReduceSetup s;
        Layer *l = dialogtest::makeIndexedLayer(s.doc, 8, 8, 16, 16);
        const QByteArray committed = imageBytes(l->origBuf);
        s.dlg.showForCurrentLayer();
        // Each of the three entry points must beep once, which makes the three beeps expected
        // below.
        s.dlg.loadPalette(path);
        s.dlg.loadPaletteOK(path);
        s.dlg.loadPaletteDitherOK(path);
        EXPECT_EQ(s.beeps, 3);
        // A failed load leaves the palette as it was, still holding the 16 hidden entries of the
        // layer.
        EXPECT_TRUE(s.dlg.holdsLayerTable());
        EXPECT_EQ(s.dlg.colorPalette()->numColors(), 16);
        EXPECT_EQ(s.dlg.colorPalette()->shownColorCount(), 0);
        EXPECT_EQ(imageBytes(l->origBuf), committed);
        EXPECT_TRUE(s.watch.undoTypes.isEmpty());
    }
}

TEST(ReduceColorDialog, LoadedPaletteRebuildsThePreviewAndTakesNoPicks)
{
    testsupport::TempDir dir;
    const QString file = writePalette(dir, "rgb.png", kRgb);
    ReduceSetup s;
    Layer *l = dialogtest::makeTrueColourLayer(s.doc, 30, 20, 24);
    const QByteArray committed = imageBytes(l->origBuf);
    s.dlg.showForCurrentLayer();
    // Loading alone shows all three colours, so Preview works at once without any pick.
    s.dlg.loadPalette(file);
    EXPECT_FALSE(s.dlg.holdsLayerTable());
    EXPECT_EQ(s.dlg.colorPalette()->shownColorCount(), 3);
    s.dlg.btnPreview->click();
    ASSERT_TRUE(s.dlg.isPreviewActive());
    EXPECT_EQ(tableOf(l->imageBuf), (QSet<QRgb>{0xffff0000u, 0xff00ff00u, 0xff0000ffu}));
    EXPECT_EQ(imageBytes(l->origBuf), committed);

    // A palette of two colours replaces the preview.
    s.dlg.loadPalette(writePalette(dir, "bw.png", {qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    EXPECT_TRUE(s.dlg.isPreviewActive());
    EXPECT_EQ(tableOf(l->imageBuf), (QSet<QRgb>{0xff000000u, 0xffffffffu}));

    // Clear ends the preview and hides every entry; picks stay unshown.
    s.dlg.btnClear->click();
    EXPECT_FALSE(s.dlg.isPreviewActive());
    EXPECT_EQ(imageBytes(l->imageBuf), committed);
    EXPECT_EQ(s.dlg.colorPalette()->shownColorCount(), 0);
    // The entries still come from a file and not from the layer, so a pick in the picture has no
    // matching entry to show.
    s.dlg.setColorIndxSlot(0);
    EXPECT_FALSE(s.dlg.colorPalette()->isShown(0));
    EXPECT_TRUE(s.watch.undoTypes.isEmpty());
}

TEST(ReduceColorDialog, FileDialogMovesThePaletteFolderAcceptedOrNot)
{
    testsupport::TempDir dir;
    const QString file = writePalette(dir, "rgb.png", kRgb);
    // Made absolute through QDir so that it is written in the same form as the folder the dialog
    // reports.
    const QString folder = QDir(QString::fromStdString(dir.path())).absolutePath();
    ReduceSetup s;
    dialogtest::makeIndexedLayer(s.doc, 8, 8, 16, 16);
    s.dlg.showForCurrentLayer();

    // Set up before the click on Load, which does not return until the file dialog is closed.
    whenFileDialogOpens(s.dlg, [&](QFileDialog *d) {
        EXPECT_EQ(d->windowTitle(), "M61");
        // Moves to the folder and then rejects: the folder must be remembered although no file was
        // chosen and the palette did not change.
        d->setDirectory(folder);
        d->reject();
    });
    s.dlg.btnLoad->click();
    EXPECT_EQ(s.dlg.currentPaletteFolder(), folder);
    EXPECT_TRUE(s.dlg.lastPaletteFile().isEmpty());
    EXPECT_TRUE(s.dlg.holdsLayerTable());

    whenFileDialogOpens(s.dlg, [&](QFileDialog *d) {
        EXPECT_EQ(d->directory().absolutePath(), folder);
        // fileNameEdit is the object name of the line edit in Qt's own file dialog, so this works
        // only while the native one is not used.
        auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("rgb.png"));
        // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
        // compile, and virtual dispatch still runs the file dialog's version.
        static_cast<QDialog *>(d)->accept();
    });
    s.dlg.btnLoad->click();
    EXPECT_EQ(s.dlg.lastPaletteFile(), file);
    EXPECT_FALSE(s.dlg.holdsLayerTable());
    EXPECT_EQ(s.dlg.colorPalette()->shownColorCount(), 3);
}

TEST(ReduceColorDialog, HidingClosesTheBrowserAndALayerChangeRereadsTheLayer)
{
    ReduceSetup s;
    Layer *l = dialogtest::makeIndexedLayer(s.doc, 8, 8, 16, 16);
    s.dlg.showForCurrentLayer();
    s.dlg.showColor(1);
    s.dlg.btnPreview->click();
    ASSERT_TRUE(s.dlg.isPreviewActive());

    // A change from elsewhere drops the preview mark and resets the palette.
    emit s.doc.layerChanged(l);
    EXPECT_FALSE(s.dlg.isPreviewActive());
    EXPECT_EQ(s.dlg.btnPreview->text(), "M158");
    EXPECT_EQ(s.dlg.colorPalette()->shownColorCount(), 0);

    s.browser.show();
    s.dlg.hide();
    // Waits in a running event loop, because the browser need not be hidden yet when hide()
    // returns; the wait ends as soon as it is.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.browser.isHidden(); }, 60000));
    EXPECT_FALSE(s.dlg.isActive());
    EXPECT_EQ(s.watch.protect.last(), qMakePair(false, false));
}
