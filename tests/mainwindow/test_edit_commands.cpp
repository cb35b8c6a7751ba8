// The Edit menu's clipboard and selection commands on a real window.
#include "CommandTestUtil.h"

#include "core/ConfigFile.h"
#include "document/UndoFiles.h"
#include "document/undo/LayerDataUnit.h"
#include "document/KanvoxClipboard.h"
#include "image/MaskUtils.h"
#include "panels/PenBrushUtil.h"
#include "view/KanvoxView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace cmdtest;

namespace {

// Runs clipboard, selection, clear and growth commands on real windows and checks the pixels,
// layers, undo records, beeps and enabled actions they leave. A typical test builds a picture with
// newDocument, makes a selection with select, runs a command and compares the undo stack with its
// earlier size. Several tests fetch mainLayer again after a command or an undo instead of relying
// on the earlier pointer. The record tests share patternedPicture, imageBytes and lastLayerRecord
// to compare whole images and files; they flip the process-wide LayerRecordsWrittenLater switch
// and turn it on again.
int indexAt(const Layer* l, int x, int y)
{
    return l->imageBuf.scanLine(y)[x];
}

// A mask over the left half of a 4 x 4 selection.
void maskLeftHalf(Layer* layer)
{
    // The mask has its own coordinates, starting at the selection's corner. For a selection at x =
    // 2 the set columns 0 and 1 are image columns 2 and 3, while image columns 4 and 5 are
    // selected but unmasked.
    layer->mask = newMonoMask(4, 4);
    layer->mask.fill(0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            layer->mask.setPixel(x, y, 1);
    layer->useMask = true;
}

// Every byte of an image's rows, the bytes past the last pixel included.
std::string imageBytes(const KanvoxImage& img)
{
    // A null image, or one without pixels, gives an empty string, so two such images compare as
    // equal; callers that need real content check the size as well.
    const KanvoxImageData* d = img.isNull() ? nullptr : img.data();
    if (!d || !d->pixels)
        return std::string();
    return std::string(reinterpret_cast<const char*>(d->pixels), size_t(d->bytesPerLine) * size_t(d->height));
}

bool isSet(const QImage& mask, int x, int y)
{
    return isSetIn1BitImage(mask, x, y);
}

// A new picture of the depth given, its bytes a fixed pattern (an indexed
// one through a fixed table of six colours), as the main layer's working
// and committed images, one image for both names when oneImage. before gets
// the committed image's bytes, n the byte count of the working image.
void patternedPicture(KanvoxApp* w, int width, int height, int depth, int type, bool oneImage, std::string& before,
                      int64_t& n)
{
    newDocument(w, width, height, depth, qRgb(255, 255, 255), 6);
    Layer* main = w->document()->mainLayer;
    ASSERT_EQ(main->imageBuf.type(), type);
    KanvoxImage& img = main->imageBuf;
    n = int64_t(img.bytesPerLine()) * img.height();
    // The cast to a byte comes before the remainder, so an indexed picture only gets values 0 to
    // 5, which its table of six covers. For i = 1 the shifted product is 324027, its low byte 187,
    // and 187 % 6 gives 1. The loop runs over whole rows, so any padding bytes are fixed too and
    // pictures made by separate runs can be compared byte for byte.
    for (int64_t i = 0; i < n; ++i)
        img.bits()[i] = uint8_t((i * 2654435761u) >> 13) % (depth == 8 ? 6 : 256);
    if (type == CMAP) {
        // newDoc draws the other entries at random.
        const QRgb table[6] = {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(200, 0, 0),
                               qRgb(0, 200, 0), qRgb(0, 0, 200), qRgb(90, 90, 90)};
        img.setColorTable(table, 6);
    }
    // Plain assignment leaves both names on the same pixels, while clone gives the committed image
    // its own, which a change to the working image does not reach. The caller picks between these
    // two cases with oneImage.
    main->origBuf = oneImage ? img : img.clone();
    before = imageBytes(main->origBuf);
}

// The file of the layer record last put on the undo stack, once written.
void lastLayerRecord(KanvoxApp* w, std::string& record)
{
    // The record may still be on its way to the file from another thread, so the writes are
    // settled before the file is opened. The results go out through references because ASSERT
    // macros need a void function; they leave only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE where the test must stop too.
    w->undoStore()->settleWrites(Undo);
    ASSERT_EQ(undoKinds(w).back(), ChangeLayerImage);
    const auto* d = w->undoStore()->undoStack.back()->as<LayerUndoData>();
    ASSERT_TRUE(d);
    std::ifstream in(localPath(d->fileName), std::ios::binary);
    record = std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(Cut, WithTheMainLayerCurrentChangesNothing)
{
    auto w = makeWindow();
    newDocument(w.get(), 12, 10, 24, qRgb(10, 20, 30));
    const size_t before = undoSize(w.get());
    w->slotEditCut();
    EXPECT_EQ(undoSize(w.get()), before);
    EXPECT_EQ(w->document()->count, 1);
    EXPECT_EQ(w->document()->mainLayer->imageBuf.pixel(3, 3), qRgb(10, 20, 30));
}

TEST(Cut, FreshSelectionLeavesTheBackgroundOfItsTypeAndUndoesAsOneStep)
{
    struct Case {
        int depth;
        bool indexed;
    };
    for (const Case c : {Case{32, false}, Case{8, true}}) {
        SCOPED_TRACE(c.depth);
        auto w = makeWindow();
        newDocument(w.get(), 12, 10, c.depth, qRgba(200, 100, 50, 255), 6);
        Layer* main = w->document()->mainLayer;
        const int bg = w->penBrushPanel()->bgIndex();
        // Any background index from 0 to 5 gives a different drawn index, wrapped within the six
        // colours: a background of 4 gives 1. Without that difference the fill left by the cut
        // could not be told from the picture.
        const int drawn = (bg + 3) % 6;
        if (c.indexed)
            main->fillRect(QRect(0, 0, 12, 10), uint32_t(drawn));
        ASSERT_TRUE(select(w.get(), 2, 3, 4, 5));
        // Counted after the selection is made, so coming back to this size means the cut is undone
        // but the selection is not: the document has two layers again.
        const size_t before = undoSize(w.get());
        w->slotEditCut();
        EXPECT_EQ(w->document()->count, 1);
        EXPECT_EQ(w->lastCutRectangle().xmin, 2);
        // ymax is the last row inside the cut, not the one after it: the selection starts at row 3
        // and is 5 high, so it covers rows 3 to 7.
        EXPECT_EQ(w->lastCutRectangle().ymax, 7);
        if (c.indexed) {
            EXPECT_EQ(indexAt(main, 3, 4), bg);
            EXPECT_EQ(indexAt(main, 0, 0), drawn) << "outside the cut";
        } else {
            EXPECT_EQ(main->imageBuf.pixel(3, 4), 0u) << "transparent black";
            EXPECT_EQ(main->imageBuf.pixel(0, 0), qRgba(200, 100, 50, 255));
        }
        EXPECT_TRUE(w->action("editPasteAction")->isEnabled());
        EXPECT_GT(undoSize(w.get()), before);
        w->slotEditUndo();
        EXPECT_EQ(undoSize(w.get()), before) << "one step undoes the removal and the fill";
        EXPECT_EQ(w->document()->count, 2);
        if (c.indexed)
            EXPECT_EQ(indexAt(w->document()->mainLayer, 3, 4), drawn);
        else
            EXPECT_EQ(w->document()->mainLayer->imageBuf.pixel(3, 4), qRgba(200, 100, 50, 255));
    }
}

TEST(Cut, MaskedSelectionFillsOnlyUnderItsMask)
{
    auto w = makeWindow();
    newDocument(w.get(), 12, 10, 24, qRgb(10, 20, 30));
    Layer* layer = select(w.get(), 2, 2, 4, 4);
    ASSERT_TRUE(layer);
    maskLeftHalf(layer);
    w->slotEditCut();
    const QRgb bg = w->penBrushPanel()->bgColor();
    // If the background had the picture's own colour, the check of the filled pixel would pass
    // without any fill.
    ASSERT_NE(bg & 0xffffff, qRgb(10, 20, 30) & 0xffffff);
    const KanvoxImage& main = w->document()->mainLayer->imageBuf;
    // The selection covers columns 2 to 5 and the mask only 2 and 3. Pixel (4, 3) is therefore
    // inside the selected rectangle, and only the mask keeps it from being filled.
    EXPECT_EQ(main.pixel(3, 3) & 0xffffff, bg & 0xffffff);
    EXPECT_EQ(main.pixel(4, 3), qRgb(10, 20, 30)) << "outside the mask";
}

TEST(Cut, MaskedSelectionOnARepeatFillsTheRepeatedImage)
{
    auto w = makeWindow();
    newDocument(w.get(), 12, 10, 24, qRgb(10, 20, 30));
    w->setRepeatMode(true);
    ASSERT_TRUE(w->document()->mainLayer->useTiles);
    // A selection on the second copy of the repeat, over its pixel (3, 3).
    Layer* layer = select(w.get(), 12 + 2, 10 + 2, 4, 4);
    ASSERT_TRUE(layer);
    maskLeftHalf(layer);
    w->slotEditCut();
    const QRgb bg = w->penBrushPanel()->bgColor();
    const KanvoxImage& main = w->document()->mainLayer->imageBuf;
    ASSERT_EQ(main.width(), 12);
    EXPECT_EQ(main.pixel(3, 3) & 0xffffff, bg & 0xffffff);
    EXPECT_EQ(main.pixel(4, 3), qRgb(10, 20, 30)) << "outside the mask";
}

TEST(Cut, MovedSelectionLeavesTheAreaBelowAndTheLastCutPlace)
{
    auto w = makeWindow();
    newDocument(w.get(), 12, 10, 24, qRgb(10, 20, 30));
    ASSERT_TRUE(select(w.get(), 1, 1, 3, 3));
    w->slotEditCut();
    // Kept as a copy, because the second cut is compared with the place the first one left behind.
    const AxisParallelRect first = w->lastCutRectangle();
    Layer* moved = select(w.get(), 5, 5, 4, 4);
    ASSERT_TRUE(moved);
    // Clearing this flag makes the cut treat the selection as one that no longer belongs to the
    // area below it. The cut still removes the layer, but it neither fills the picture nor moves
    // the remembered cut place from (1, 1) to (5, 5).
    moved->isResizeable = false;
    w->slotEditCut();
    EXPECT_EQ(w->document()->count, 1);
    EXPECT_EQ(w->document()->mainLayer->imageBuf.pixel(6, 6), qRgb(10, 20, 30)) << "nothing filled below";
    EXPECT_EQ(w->lastCutRectangle().xmin, first.xmin);
    EXPECT_EQ(w->lastCutRectangle().ymin, first.ymin);
}

TEST(Paste, ReturnsToTheCutPlaceEvenAfterScrollingOtherSizesGoToTheVisibleCentre)
{
    auto w = makeWindow();
    // The picture is made much larger than the view so that the scroll below has room to move; the
    // old cut place and the centre of the view then differ.
    newDocument(w.get(), 3000, 3000, 24, qRgb(10, 20, 30));
    ASSERT_TRUE(select(w.get(), 20, 30, 40, 50));
    w->slotEditCut();
    ASSERT_EQ(w->document()->count, 1);
    const QRect shownBefore = w->canvasView()->visibleRectInImageCoords();
    w->canvasView()->scrollBy(400, 500);
    wintest::settle();
    EXPECT_NE(w->canvasView()->visibleRectInImageCoords(), shownBefore) << "the view has scrolled";
    w->slotEditPaste();
    ASSERT_EQ(w->document()->count, 2);
    EXPECT_EQ(w->document()->currentLayer()->pos, QRect(20, 30, 40, 50));

    // A copy of another size: its top-left corner at the centre of the view.
    ASSERT_TRUE(select(w.get(), 100, 100, 7, 9));
    // The 7 x 9 copy does not match the 40 x 50 of the last cut, and this mismatch is what sends
    // the paste to the centre instead of to (20, 30).
    w->slotEditCopy();
    w->document()->deleteLayer(w->document()->currentIndex);
    w->document()->selectLayer(0);
    const QPoint centre = visibleCentre(w.get());
    EXPECT_NE(centre, QPoint(20, 30));
    w->slotEditPaste();
    EXPECT_EQ(w->document()->currentLayer()->pos, QRect(centre, QSize(7, 9)));
}

TEST(Paste, IntoAnEmptyWindowMakesANamedMainLayer)
{
    auto source = makeWindow();
    newDocument(source.get(), 6, 5, 24, qRgb(1, 2, 3));
    source->slotEditCopy();
    auto w = makeWindow();
    // The spy is attached before the paste because it only counts signals emitted after it is
    // made.
    QSignalSpy mainChanged(w->document(), &KanvoxDoc::mainLayerChanged);
    w->slotEditPaste();
    ASSERT_EQ(w->document()->count, 1);
    Layer* main = w->document()->mainLayer;
    EXPECT_EQ(main->type, MainLayer);
    EXPECT_EQ(main->filename, getImagePath() + QDir::separator() + "M303");
    EXPECT_EQ(main->imageBuf.name(), main->filename);
    EXPECT_GE(mainChanged.count(), 1);
}

TEST(Paste, IndexedPasteTakesTheTransparentMarksNotTheProtectedOnes)
{
    auto w = makeWindow();
    newDocument(w.get(), 8, 8, 8, qRgb(255, 255, 255), 5);
    w->slotEditCopy();
    Layer* main = w->document()->mainLayer;
    // Both marks are set after the copy, so the transparent mark found on the pasted layer was
    // picked up at the time of the paste. Different indices, 2 and 3, keep the two kinds of mark
    // from being confused.
    main->transColors[2] = 1;
    main->protectedColors[3] = 1;
    w->slotEditPaste();
    Layer* pasted = w->document()->currentLayer();
    ASSERT_NE(pasted, main);
    ASSERT_EQ(pasted->imageBuf.type(), CMAP);
    EXPECT_EQ(pasted->transColors[2], 1);
    EXPECT_EQ(pasted->protectedColors[3], 0);
}

TEST(Paste, TextOnTheClipboardTurnsBothPastesOffProtectionEndRestoresPaste)
{
    auto w = makeWindow();
    newDocument(w.get(), 8, 8, 24);
    w->slotEditCopy();
    QApplication::clipboard()->setText("just text");
    wintest::settle();
    EXPECT_FALSE(w->action("editPasteAction")->isEnabled());
    EXPECT_FALSE(w->action("editMultiplePasteAction")->isEnabled());
    // The pair of signals stands for a tool that starts and ends its protection. The end turns
    // paste on again although the clipboard still holds text, because the window's own earlier
    // copy is what counts there.
    emit w->document()->protectLayerSig(true, false);
    emit w->document()->protectLayerSig(false, false);
    EXPECT_TRUE(w->action("editPasteAction")->isEnabled()) << "the window has copied";
}

TEST(SelectAll, SwitchesRepeatOffFirst)
{
    auto w = makeWindow();
    newDocument(w.get(), 20, 16, 24);
    w->setRepeatMode(true);
    ASSERT_TRUE(w->document()->mainLayer->useTiles);
    w->slotEditSelectAll();
    EXPECT_FALSE(w->document()->mainLayer->useTiles);
    ASSERT_EQ(w->document()->count, 2);
    // The selection has the size of the single 20 x 16 picture, not of the repeated area that was
    // on show before.
    EXPECT_EQ(w->document()->currentLayer()->pos, QRect(0, 0, 20, 16));
    EXPECT_EQ(undoKinds(w.get()).back(), CreateLayer);
}

TEST(Clear, KeepsTheProtectedColours)
{
    auto w = makeWindow();
    newDocument(w.get(), 6, 6, 8, qRgb(255, 255, 255), 6);
    const int fg = w->penBrushPanel()->fgIndex();
    // Three different indices whatever the foreground is: with 5 as the foreground, plain is 0 and
    // kept is 1. Each pixel checked later can thus have only one cause.
    const int plain = (fg + 1) % 6, kept = (fg + 2) % 6;
    Layer* main = w->document()->mainLayer;
    main->fillRect(QRect(0, 0, 6, 6), uint32_t(plain));
    main->fillRect(QRect(0, 0, 2, 2), uint32_t(kept));
    // fillRect was called on the layer directly, so the committed image is brought level with the
    // working one here, before the command runs.
    main->origBuf = main->imageBuf.clone();
    main->protectedColors[kept] = 1;
    w->slotEditClear();
    main = w->document()->mainLayer;
    EXPECT_EQ(indexAt(main, 1, 1), kept);
    EXPECT_EQ(indexAt(main, 4, 4), fg);
    EXPECT_EQ(undoKinds(w.get()).back(), ChangeLayerImage);
}

// The clear's record of the picture as it was is written off the window's
// thread once the clear has ended, byte for byte the record written in the
// clear itself, and its undo gives the picture back; for every kind of
// picture, and with both names of the layer on one image (then written in
// the clear, before the picture changes).
TEST(Clear, TheRecordIsWrittenOffTheWindowThreadAsTheSameBytes)
{
    struct Kind {
        int depth, type;
    } kinds[] = {{8, CMAP}, {24, TRUE_COL}, {32, RGBA}};
    auto w = makeWindow();
    for (const Kind& k : kinds) {
        for (const bool oneImage : {false, true}) {
            // Both arrays are indexed by the later flag: entry 0 comes from the run that writes
            // the record within the clear, entry 1 from the run that puts it off. They are
            // compared once both runs are done.
            std::string record[2], cleared[2];
            for (const bool later : {false, true}) {
                std::string before;
                int64_t n = 0;
                ASSERT_NO_FATAL_FAILURE(patternedPicture(w.get(), 97, 61, k.depth, k.type, oneImage, before, n));
                Layer* main = w->document()->mainLayer;
                // Emptied after the picture is set up, so that the undo stack starts out without
                // any record from making the document.
                w->undoStore()->clearStack(Undo);
                LayerRecordsWrittenLater::setOn(later);
                // The counter is a running total for bytes written on this side, so only the
                // difference across the command means anything. It is read again straight after
                // the command, before lastLayerRecord settles the writes.
                const int64_t here = undoRecordBytesWrittenHere();
                w->slotEditClear();
                const int64_t written = undoRecordBytesWrittenHere() - here;
                // Turned on again before the next ASSERT that could leave the test, so a failure
                // does not hand the switched-off state to later tests.
                LayerRecordsWrittenLater::setOn(true);
                // Only separate images allow the write to be put off: the committed image still
                // holds the old picture after the clear. With one shared image the old bytes would
                // be overwritten, so at least the n bytes of the picture are written at once even
                // when later is set.
                if (later && !oneImage)
                    EXPECT_EQ(written, 0) << k.depth << " " << oneImage;
                else
                    EXPECT_GE(written, n) << k.depth << " " << oneImage;
                main = w->document()->mainLayer;
                cleared[later] = imageBytes(main->imageBuf);
                ASSERT_NO_FATAL_FAILURE(lastLayerRecord(w.get(), record[later]));
                EXPECT_GT(record[later].size(), 0u);
                w->slotEditUndo();
                EXPECT_TRUE(imageBytes(w->document()->mainLayer->imageBuf) == before) << k.depth << " " << oneImage;
            }
            // Compared inside EXPECT_TRUE so that a mismatch reports the depth and the image case
            // instead of printing whole binary records.
            EXPECT_TRUE(record[1] == record[0]) << k.depth << " " << oneImage;
            EXPECT_TRUE(cleared[1] == cleared[0]) << k.depth << " " << oneImage;
        }
    }
}

// The growth commands' record of the picture as it was is written off the
// window's thread once the command has ended, byte for byte the record the
// command wrote itself, and its undo gives the picture back; the grown
// picture is the same. With both names on one image it is written first.
TEST(Growth, TheRecordIsWrittenOffTheWindowThreadAsTheSameBytes)
{
    // The lambdas capture nothing, which is what lets them be stored as plain function pointers; a
    // command that needed local data would not fit this table.
    struct Command {
        const char* name;
        void (*run)(KanvoxDoc*);
    } commands[] = {
        {"duplicate X", [](KanvoxDoc* d) { d->duplicateCurrentLayer(45); }},
        {"duplicate Y", [](KanvoxDoc* d) { d->duplicateCurrentLayer(57); }},
        {"multiply X", [](KanvoxDoc* d) { d->multiplyXCurrentLayer(3); }},
        {"multiply Y", [](KanvoxDoc* d) { d->multiplyYCurrentLayer(2); }},
    };
    struct Kind {
        int depth, type;
    } kinds[] = {{8, CMAP}, {24, TRUE_COL}, {32, RGBA}};
    auto w = makeWindow();
    for (const Command& c : commands) {
        for (const Kind& k : kinds) {
            for (const bool oneImage : {false, true}) {
                std::string record[2], grown[2];
                for (const bool later : {false, true}) {
                    std::string before;
                    int64_t n = 0;
                    ASSERT_NO_FATAL_FAILURE(
                        patternedPicture(w.get(), 53, 31, k.depth, k.type, oneImage, before, n));
                    Layer* main = w->document()->mainLayer;
                    w->undoStore()->clearStack(Undo);
                    LayerRecordsWrittenLater::setOn(later);
                    const int64_t here = undoRecordBytesWrittenHere();
                    c.run(w->document());
                    const int64_t written = undoRecordBytesWrittenHere() - here;
                    LayerRecordsWrittenLater::setOn(true);
                    if (later && !oneImage)
                        EXPECT_EQ(written, 0) << c.name << " " << k.depth;
                    else
                        EXPECT_GE(written, n) << c.name << " " << k.depth << " " << oneImage;
                    main = w->document()->mainLayer;
                    // The start is 53 x 31, or 1643 pixels. A command that did nothing would leave
                    // that number, and the comparisons of the records would then say little about
                    // growth.
                    EXPECT_GT(main->imageBuf.width() * main->imageBuf.height(), 53 * 31) << c.name;
                    // The command has to commit its result: working and committed images hold the
                    // same bytes afterwards, whether or not they began as one image.
                    EXPECT_TRUE(imageBytes(main->origBuf) == imageBytes(main->imageBuf)) << c.name;
                    grown[later] = imageBytes(main->imageBuf);
                    ASSERT_NO_FATAL_FAILURE(lastLayerRecord(w.get(), record[later]));
                    EXPECT_GT(record[later].size(), 0u);
                    w->slotEditUndo();
                    EXPECT_TRUE(imageBytes(w->document()->mainLayer->imageBuf) == before)
                        << c.name << " " << k.depth << " " << oneImage;
                }
                EXPECT_TRUE(record[1] == record[0]) << c.name << " " << k.depth << " " << oneImage;
                EXPECT_TRUE(grown[1] == grown[0]) << c.name << " " << k.depth << " " << oneImage;
            }
        }
    }
}

// Whoever hears of the changed layer may wait for the command's record (the
// free transform tool's reset undoes up to its own step, settling the
// writes): the record is no longer held back for the command's end by then,
// so the wait ends, and the record undoes the command.
TEST(Growth, WhoHearsOfTheChangeCanWaitForTheRecord)
{
    struct Command {
        const char* name;
        void (*run)(KanvoxDoc*);
    } commands[] = {
        {"shrink 2x", [](KanvoxDoc* d) { d->shrink2xCurrentLayer(); }},
        {"shrink 4x", [](KanvoxDoc* d) { d->shrink4xCurrentLayer(); }},
        {"scale 2x", [](KanvoxDoc* d) { d->scale2xCurrentLayer(); }},
        {"multiply X", [](KanvoxDoc* d) { d->multiplyXCurrentLayer(3); }},
        {"duplicate Y", [](KanvoxDoc* d) { d->duplicateCurrentLayer(57); }},
    };
    auto w = makeWindow();
    // Building the picture and undoing also go through the document and may emit the same signals.
    // The flag limits the listener to what is emitted while the command itself runs.
    bool listening = false;
    int heard = 0, heldBack = 0;
    std::string record;
    auto listen = [&] {
        if (!listening)
            return;
        ++heard;
        // waiting for a record held back on this thread would never end
        if (LayerRecordsWrittenLater::current()) {
            ++heldBack;
            return;
        }
        // Runs inside the signal, while the command is still on the call stack, and so does the
        // very wait under test. A failed ASSERT in the helper ends only the helper; the empty
        // record is then caught after the command.
        lastLayerRecord(w.get(), record);
    };
    QObject::connect(w->document(), &KanvoxDoc::layerChanged, w.get(), listen);
    QObject::connect(w->document(), &KanvoxDoc::mainLayerChanged, w.get(), listen);
    for (const Command& c : commands) {
        std::string before;
        int64_t n = 0;
        ASSERT_NO_FATAL_FAILURE(patternedPicture(w.get(), 53, 31, 24, TRUE_COL, false, before, n));
        w->undoStore()->clearStack(Undo);
        heard = heldBack = 0;
        record.clear();
        listening = true;
        c.run(w->document());
        listening = false;
        // Without at least one signal heard, a heldBack of 0 would prove nothing.
        EXPECT_GT(heard, 0) << c.name;
        EXPECT_EQ(heldBack, 0) << c.name;
        EXPECT_GT(record.size(), 0u) << c.name;
        w->slotEditUndo();
        EXPECT_TRUE(imageBytes(w->document()->mainLayer->imageBuf) == before) << c.name;
    }
}

TEST(InvertSelection, GivesTheComplementOverTheMainLayer)
{
    auto w = makeWindow();
    newDocument(w.get(), 10, 8, 24);
    // A mask covering the whole main layer: nothing is left.
    Layer* all = select(w.get(), 0, 0, 10, 8);
    ASSERT_TRUE(all);
    // Inverting a full selection still makes a layer the size of the picture; it is the mask that
    // ends up without a set pixel, not the layer that goes missing.
    all->mask = newMonoMask(10, 8);
    all->mask.fill(1);
    all->useMask = true;
    w->invertLayer();
    Layer* inverted = w->document()->currentLayer();
    ASSERT_EQ(w->document()->count, 2);
    EXPECT_EQ(inverted->pos, QRect(0, 0, 10, 8));
    bool anySet = false;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            anySet = anySet || isSet(inverted->mask, x, y);
    EXPECT_FALSE(anySet);

    // A rectangle without a mask: the main layer minus the rectangle.
    w->document()->deleteLayer(w->document()->currentIndex);
    ASSERT_TRUE(select(w.get(), 2, 3, 4, 2));
    w->invertLayer();
    inverted = w->document()->currentLayer();
    // The rectangle covers columns 2 to 5 and rows 3 to 4, so (2, 3) and (5, 4) are its opposite
    // corners. The three set pixels below lie just outside its left, right and lower edges, which
    // catches a complement that is off by one.
    EXPECT_FALSE(isSet(inverted->mask, 2, 3));
    EXPECT_FALSE(isSet(inverted->mask, 5, 4));
    EXPECT_TRUE(isSet(inverted->mask, 1, 3));
    EXPECT_TRUE(isSet(inverted->mask, 6, 4));
    EXPECT_TRUE(isSet(inverted->mask, 2, 5));
}

TEST(SelectByColour, SelectsTheColourAndBeepsWhenNoPixelHasIt)
{
    auto w = makeWindow();
    newDocument(w.get(), 10, 10, 8, qRgb(255, 255, 255), 5);
    Layer* main = w->document()->mainLayer;
    main->fillRect(QRect(3, 4, 2, 3), 2);
    main->fgNum = 2;
    w->selectByColorSlot();
    ASSERT_EQ(w->document()->count, 2);
    EXPECT_EQ(w->document()->currentLayer()->pos, QRect(3, 4, 2, 3));

    w->document()->deleteLayer(1);
    w->document()->selectLayer(0);
    // Index 4 exists in the table of five colours, but no pixel uses it. The search must then end
    // in one beep, with no layer made and nothing put on the undo stack.
    main->fgNum = 4;
    const int beepsBefore = beeps();
    const size_t undoBefore = undoSize(w.get());
    w->selectByColorSlot();
    EXPECT_EQ(beeps(), beepsBefore + 1);
    EXPECT_EQ(w->document()->count, 1);
    EXPECT_EQ(undoSize(w.get()), undoBefore);

    // By the protected marks instead of the foreground index.
    main->protectedColors[2] = 1;
    w->selectByProtectedColorSlot();
    ASSERT_EQ(w->document()->count, 2);
    EXPECT_EQ(w->document()->currentLayer()->pos, QRect(3, 4, 2, 3));
}

TEST(Protection, CommandsThatChangeTheLayerBeepAndDoNothing)
{
    using Command = std::function<void(KanvoxApp*)>;
    const QString layerFile = wintest::writePng("protected-layer.png", 3, 3);
    struct Case {
        const char* name;
        Command command;
        bool onMain; // run with the main layer current
    };
    const Case cases[] = {
        {"cut", &KanvoxApp::slotEditCut, false},
        {"delete", &KanvoxApp::slotEditDelete, false},
        {"clear", &KanvoxApp::slotEditClear, false},
        {"scale", &KanvoxApp::slotEditScale, false},
        {"invert", &KanvoxApp::invertLayer, false},
        {"duplicate", &KanvoxApp::slotEditDuplicate, false},
        {"select all", &KanvoxApp::slotEditSelectAll, true},
        {"select by colour", &KanvoxApp::selectByColorSlot, true},
        {"select by protected colour", &KanvoxApp::selectByProtectedColorSlot, true},
        {"flatten", &KanvoxApp::slotToolsFlatten, false},
        {"layer to brush", &KanvoxApp::layerToBrushSlot, false},
        {"brush to layer", &KanvoxApp::brushToLayerSlot, false},
        {"colour strip", &KanvoxApp::slotColorCountHorizontal, true},
        {"load layer", [&](KanvoxApp* w) { w->loadLayerFile(layerFile); }, false},
        {"new layer", &KanvoxApp::slotLayerNew, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWindow();
        newDocument(w.get(), 10, 10, 8, qRgb(255, 255, 255), 4);
        Layer* main = w->document()->mainLayer;
        // The whole picture has index 1, which is both the foreground and a protected colour, so
        // both selections by colour would find pixels. Their beep therefore comes from the
        // protection and not from an empty search.
        main->fillRect(QRect(0, 0, 10, 10), 1);
        main->fgNum = 1;
        main->protectedColors[1] = 1;
        ASSERT_TRUE(select(w.get(), 1, 1, 4, 4));
        if (c.onMain)
            w->document()->selectLayer(0);
        // Read after the optional switch to the main layer, since the command must leave the
        // current layer exactly where it was just before the call.
        const int current = w->document()->currentIndex;
        emit w->document()->protectLayerSig(true, false);
        const int beepsBefore = beeps();
        const size_t undoBefore = undoSize(w.get());
        c.command(w.get());
        // Exactly one beep is expected: none would mean the command ignored the protection, and
        // two that it was refused twice.
        EXPECT_EQ(beeps(), beepsBefore + 1);
        EXPECT_EQ(w->document()->count, 2);
        EXPECT_EQ(w->document()->currentIndex, current);
        EXPECT_EQ(undoSize(w.get()), undoBefore);
        EXPECT_EQ(indexAt(w->document()->mainLayer, 2, 2), 1);
        emit w->document()->protectLayerSig(false, false);
    }
}

TEST(Duplicate, CopiesOverTheLayerWithItsMarks)
{
    auto w = makeWindow();
    newDocument(w.get(), 12, 12, 8, qRgb(255, 255, 255), 5);
    Layer* source = select(w.get(), 3, 2, 4, 5);
    ASSERT_TRUE(source);
    source->transColors[1] = 1;
    source->protectedColors[4] = 1;
    w->slotEditDuplicate();
    ASSERT_EQ(w->document()->count, 3);
    Layer* copy = w->document()->currentLayer();
    ASSERT_NE(copy, source);
    // The copy lies exactly over its source, so the position cannot tell them apart; the check on
    // the pointers above shows that a new layer became current.
    EXPECT_EQ(copy->pos, source->pos);
    EXPECT_EQ(copy->transColors[1], 1);
    EXPECT_EQ(copy->protectedColors[4], 1);
    EXPECT_EQ(undoKinds(w.get()).back(), CreateLayer);
}

TEST(DeleteAndCrop, RecordWhatUndoNeeds)
{
    auto w = makeWindow();
    newDocument(w.get(), 12, 12, 24);
    const int beepsBefore = beeps();
    w->slotEditScale();
    EXPECT_EQ(beeps(), beepsBefore + 1) << "nothing to crop to";

    ASSERT_TRUE(select(w.get(), 1, 1, 3, 3));
    w->slotEditDelete();
    EXPECT_EQ(w->document()->count, 1);
    EXPECT_EQ(undoKinds(w.get()).back(), DeleteLayer);

    ASSERT_TRUE(select(w.get(), 2, 3, 5, 4));
    // Counted after the selection is recorded, so kinds[before] is the first entry the crop adds.
    const size_t before = undoSize(w.get());
    w->slotEditScale();
    ASSERT_EQ(w->document()->count, 1);
    EXPECT_EQ(w->document()->mainLayer->imageBuf.width(), 5);
    EXPECT_EQ(w->document()->mainLayer->imageBuf.height(), 4);
    const std::vector<int> kinds = undoKinds(w.get());
    ASSERT_EQ(kinds.size(), before + 2);
    // The crop leaves two records, and their order matters because undo takes them from the end:
    // first the crop itself, then the move.
    EXPECT_EQ(kinds[before], MoveLayer);
    EXPECT_EQ(kinds[before + 1], CropToSelection);
}

TEST(Paste, LayerDataOfThisProgramLeavesThePasteActions)
{
    auto w = makeWindow();
    newDocument(w.get(), 8, 8, 24);
    // The mark is the process's: a foreign image an earlier test put on the
    // clipboard leaves it set until an image is taken in.
    KanvoxClipboard::storeSystemImage(QImage(1, 1, QImage::Format_RGB32));
    ASSERT_FALSE(KanvoxClipboard::systemImageIsPending());
    // Paste is turned off first with plain text. Only from that state does finding it still off
    // show that the layer data did not turn it on.
    QApplication::clipboard()->setText("text");
    wintest::settle();
    ASSERT_FALSE(w->action("editPasteAction")->isEnabled());
    auto* data = new QMimeData;
    data->setData(LayerDrag::mimeType, QByteArray("layer"));
    // The image is offered alongside the layer type on purpose: the program's own type has to win,
    // or the image would be taken as a foreign one and marked as pending.
    data->setImageData(QImage(2, 2, QImage::Format_RGB32));
    // The clipboard takes ownership of data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
    wintest::settle();
    EXPECT_FALSE(w->action("editPasteAction")->isEnabled());
    EXPECT_FALSE(KanvoxClipboard::systemImageIsPending());
}
