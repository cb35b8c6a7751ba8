/*
 * Checks the document's colour commands: channel and table operations, sorting, colour reduction
 * with previews, marks on table entries, contour and filter calls, and putting back a main layer.
 * A typical test builds a Doc, adds layers, clears the log, runs a command and then looks at the
 * layer's working image imageBuf, its committed image origBuf and the recorded signals. A preview
 * changes imageBuf alone; a committed change is expected in both images. The log is cleared after
 * the layers are added, because adding them emits signals too.
 */
#include "DocOpsUtil.h"

#include "document/KanvoxDoc.h"
#include "image/PixelBufferFaults.h"
#include "memory_double.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace doctest;
using namespace docops;

namespace {

using Lines = std::vector<std::string>;

// The member order matters: doc takes the address of win, and log connects to doc. context comes
// last, so it is destroyed first and its connections end before marks, log and doc go away.
struct Doc {
    OpsWindow win;
    KanvoxDoc doc{&win};
    SignalLog log{doc};
    Lines marks; // mark records and multistep records
    QObject context;
    Doc()
    {
        ensureApp();
        loadOpsMessages();
        QObject::connect(&doc, &KanvoxDoc::putColorProtectedUndo, &context,
                         [this](bool on, int i) { marks.push_back("P" + std::to_string(i) + "=" + (on ? "1" : "0")); });
        QObject::connect(&doc, &KanvoxDoc::putColorTransparentUndo, &context,
                         [this](bool on, int i) { marks.push_back("T" + std::to_string(i) + "=" + (on ? "1" : "0")); });
        QObject::connect(&doc, &KanvoxDoc::putMultistepUndo, &context,
                         [this](int n) { marks.push_back("multi " + std::to_string(n)); });
        QObject::connect(&doc, &KanvoxDoc::tilesEnabledSig, &context, [this](Layer *l, bool on) {
            log.lines.push_back(std::string("tilesEnabledSig ") + (l == doc.mainLayer ? "L0 " : "? ") +
                                (on ? "1" : "0"));
        });
    }
    // The first layer added to an empty document becomes its main layer; later ones lie above it
    // and become current. The document owns the returned layer.
    Layer *add(const KanvoxImage &img, int x = 0, int y = 0)
    {
        EXPECT_TRUE(doc.createNewLayer(img, nullptr, x, y));
        return doc.currentLayer();
    }
    // The undo types recorded since the log was cleared.
    std::vector<int> undoTypes() const
    {
        // Lines look like "putUndoStackSig L0 5", and the number after the last space is the type.
        // Matching at position 0 leaves out the "beforePutUndoStackSig" lines, so a recorded
        // change counts once.
        std::vector<int> t;
        for (const std::string &s : log.lines)
            if (s.rfind("putUndoStackSig", 0) == 0)
                t.push_back(std::stoi(s.substr(s.rfind(' ') + 1)));
        return t;
    }
};

// The steps differ per channel so that the small tables used here have no equal entries: entry 2
// is (34, 229, 54). A table with equal colours would hide a wrong exchange or a wrong order.
std::vector<QRgb> ramp(int n)
{
    std::vector<QRgb> c;
    for (int i = 0; i < n; ++i)
        c.push_back(qRgb(17 * i % 256, 255 - 13 * i % 256, 40 + 7 * i));
    return c;
}

// Channel values stay within a byte up to 7 x 6 pixels (6 * 40 = 240, 5 * 50 = 250). In a wider or
// taller image qRgb would wrap them and the colours could repeat.
KanvoxImage rgbRamp(int w, int h)
{
    KanvoxImage img = rgbImage(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 40, y * 50, 255 - x * 30));
    return img;
}

// Copies the entries out, so the result keeps its values when a later command rewrites the image's
// table.
std::vector<QRgb> table(const KanvoxImage &img)
{
    return std::vector<QRgb>(img.colorTable(), img.colorTable() + img.numColors());
}

} // namespace

TEST(ColorOps, UndoTableOfTheColourOperations)
{
    // An inverse of -1 means that the code cannot be undone by another code, and in these rows
    // such codes go with ChangeLayerImage. Codes 9 and 10 undo each other; the other invertible
    // ones undo themselves.
    struct Row {
        int code;
        LayerChangeType undo;
        int inverse;
    } rows[] = {{0, ColorOp0, 0},         {1, ColorOp1, 1},         {6, ColorOp6, 6},
                {7, ChangeLayerImage, -1}, {8, ChangeLayerImage, -1}, {9, ColorOp9, 10},
                {10, ColorOp10, 9},       {11, ColorOp11, 11},      {13, ColorOp13, 13},
                {14, ChangeLayerImage, -1}, {15, ChangeLayerImage, -1}, {16, ChangeLayerImage, -1}};
    for (const Row &r : rows) {
        EXPECT_EQ(KanvoxDoc::colorOpUndoType(r.code), r.undo) << r.code;
        EXPECT_EQ(KanvoxDoc::colorOpInverse(r.code), r.inverse) << r.code;
    }
}

// Each code with an inverse code is undone exactly by it, on an RGB floating
// layer and on an indexed main layer, in both images.
TEST(ColorOps, InverseCodesRestoreExactly)
{
    // Codes that the table test has no row for are covered here as well if they report an inverse.
    for (int code = 0; code <= 13; ++code) {
        const int inverse = KanvoxDoc::colorOpInverse(code);
        if (inverse < 0)
            continue;
        for (bool indexed : {false, true}) {
            SCOPED_TRACE("code " + std::to_string(code) + (indexed ? " indexed" : " rgb"));
            Doc d;
            d.add(indexedImage(8, 2, ramp(8)));
            // The indexed case works on the main layer itself. The RGB case puts a second layer at
            // (2, 2), which is then the current one that colorOp changes.
            if (!indexed)
                d.add(rgbRamp(6, 5), 2, 2);
            Layer *l = d.doc.currentLayer();
            const KanvoxImage before = l->imageBuf.clone();
            d.log.clear();
            d.doc.colorOp(code);
            EXPECT_EQ(d.undoTypes(), std::vector<int>{int(KanvoxDoc::colorOpUndoType(code))});
            // Without this an operation that did nothing would pass the restore checks below.
            EXPECT_FALSE(sameLook(l->imageBuf, before));
            EXPECT_TRUE(l->origBuf == l->imageBuf);
            d.doc.colorOp(inverse);
            EXPECT_TRUE(sameLook(l->imageBuf, before));
            EXPECT_TRUE(sameLook(l->origBuf, before));
        }
    }
}

TEST(ColorOps, RotationNineThenTenOnRgb)
{
    Doc d;
    d.add(rgbImage(1, 1, qRgb(10, 20, 30)));
    d.doc.colorOp(9);
    // Code 9 moves each channel one place: red takes the old green, green the old blue and blue
    // the old red, so (10, 20, 30) becomes (20, 30, 10). The mask leaves the alpha byte out of the
    // comparison.
    EXPECT_EQ(d.doc.mainLayer->imageBuf.pixel(0, 0) & 0xffffff, qRgb(20, 30, 10) & 0xffffff);
    d.doc.colorOp(10);
    EXPECT_EQ(d.doc.mainLayer->imageBuf.pixel(0, 0) & 0xffffff, qRgb(10, 20, 30) & 0xffffff);
}

TEST(ColorOps, PaletteSwapRefusedOnRgbAndProtectedEntriesKept)
{
    {
        Doc d;
        d.add(rgbRamp(4, 4));
        const KanvoxImage before = d.doc.currentLayer()->imageBuf.clone();
        d.log.clear();
        // Code 15 exchanges table entries, which an RGB layer does not have. The refusal is one
        // beep, without an undo record or a repaint, and swapColors refuses in the same way. The
        // beep count runs on from 1 to 2.
        d.doc.colorOp(15);
        EXPECT_EQ(d.win.beeps, 1);
        EXPECT_TRUE(d.log.lines.empty());
        EXPECT_TRUE(sameLook(d.doc.currentLayer()->imageBuf, before));
        d.doc.swapColors(0, 1);
        EXPECT_EQ(d.win.beeps, 2);
        EXPECT_TRUE(d.log.lines.empty());
    }
    {
        Doc d;
        Layer *l = d.add(indexedImage(8, 1, ramp(8)));
        d.log.clear();
        d.doc.colorOp(15);
        EXPECT_EQ(d.win.beeps, 0);
        EXPECT_EQ(d.undoTypes(), std::vector<int>{ChangeLayerImage});
        // One random exchange for both images.
        EXPECT_EQ(table(l->imageBuf), table(l->origBuf));
        // Set after the random exchange, so the mark protects whatever colour stands in entry 3 by
        // now.
        l->protectedColors[3] = 1;
        const QRgb entry3 = l->imageBuf.color(3);
        d.doc.colorOp(1);
        EXPECT_EQ(l->imageBuf.color(3), entry3);
        EXPECT_EQ(l->origBuf.color(3), entry3);
        EXPECT_EQ(l->imageBuf.color(2), l->origBuf.color(2));
    }
}

// With valid off, the commands still send their undo records, in order, but leave the pixels as
// they were. A record is therefore no proof that the image changed.
TEST(ColorOps, InvalidLayerRecordsButKeepsItsImages)
{
    Doc d;
    Layer *l = d.add(indexedImage(8, 1, ramp(8)));
    l->valid = false;
    const KanvoxImage before = l->imageBuf.clone();
    d.log.clear();
    d.doc.colorOp(0);
    d.doc.stretchContrast();
    EXPECT_EQ(d.undoTypes(), (std::vector<int>{ColorOp0, ChangeLayerImage}));
    EXPECT_TRUE(sameLook(l->imageBuf, before));
}

// Sorting by the same key again reverses the order, and sorting by another key in between starts
// over in the normal direction. The calls 1, 1, 2, 1 thus give the order, its mirror, a different
// order and the first order again. The six colours all differ, so the mirror is exact.
TEST(ColorOps, SortingAlternatesPerKey)
{
    Doc d;
    Layer *l = d.add(indexedImage(6, 1, {qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0),
                                         qRgb(255, 0, 255), qRgb(0, 255, 255)}));
    const KanvoxImage look = l->imageBuf.clone();
    d.doc.sortColors(1);
    const std::vector<QRgb> hue = table(l->imageBuf);
    d.doc.sortColors(1);
    std::vector<QRgb> reversed = table(l->imageBuf);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, hue);
    d.doc.sortColors(2);
    d.doc.sortColors(1);
    EXPECT_EQ(table(l->imageBuf), hue);
    EXPECT_TRUE(table(l->origBuf) == hue);
    // The image keeps its look.
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(l->imageBuf.pixel(x, 0), look.pixel(x, 0));
}

TEST(ColorOps, SortBySimilarityPutsTheForegroundFirst)
{
    Doc d;
    Layer *l = d.add(indexedImage(5, 1, {qRgb(0, 0, 0), qRgb(50, 50, 50), qRgb(200, 10, 10), qRgb(100, 100, 100),
                                         qRgb(255, 255, 255)}));
    l->fgNum = 2;
    d.log.clear();
    // Key 4 orders by likeness to the foreground colour, here entry 2. That colour moves to entry
    // 0 and fgNum goes with it.
    d.doc.sortColors(4);
    EXPECT_EQ(d.undoTypes(), std::vector<int>{ChangeLayerImage});
    EXPECT_EQ(l->imageBuf.color(0) & 0xffffff, qRgb(200, 10, 10) & 0xffffff);
    EXPECT_EQ(l->fgNum, 0);
    // The repeated sort reverses the order, so the former foreground colour ends up last, in entry
    // 4. fgNum is 0 again and now names a different colour.
    d.doc.sortColors(4);
    EXPECT_EQ(l->fgNum, 0);
    EXPECT_EQ(l->imageBuf.color(4) & 0xffffff, qRgb(200, 10, 10) & 0xffffff);
}

// There is no table to sort, so not even an undo record is sent.
TEST(ColorOps, SortingAnRgbLayerDoesNothing)
{
    Doc d;
    d.add(rgbRamp(3, 3));
    d.log.clear();
    d.doc.sortColors(0);
    EXPECT_TRUE(d.log.lines.empty());
}

TEST(ColorOps, ColourCountClearsMarksOnlyWhenCommitted)
{
    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview" : "committed");
        Doc d;
        Layer *l = d.add(indexedImage(10, 1, ramp(10)));
        for (int i = 0; i < 10; ++i)
            l->transColors[i] = l->protectedColors[i] = 1;
        const KanvoxImage orig = l->origBuf.clone();
        // Reducing ten colours to four leaves entries 4 to 9 without a colour. A committed
        // reduction clears their marks; a preview keeps all ten, because abandoning it brings the
        // ten colours back.
        l->setColorCount(4, preview);
        EXPECT_EQ(l->imageBuf.numColors(), 4);
        EXPECT_EQ(l->previewMode, preview);
        for (int i = 0; i < 10; ++i) {
            const int want = (preview || i < 4) ? 1 : 0;
            EXPECT_EQ(l->transColors[i], want) << i;
            EXPECT_EQ(l->protectedColors[i], want) << i;
        }
        // The committed image stays the same exactly when the call was a preview.
        EXPECT_EQ(sameLook(l->origBuf, orig), preview);
    }
}

TEST(ColorOps, PreviewAcceptedOrAbandoned)
{
    Doc d;
    d.add(indexedImage(4, 4, ramp(4)));
    Layer *l = d.add(rgbRamp(4, 4), 1, 1);
    const KanvoxImage committed = l->origBuf.clone();
    // The last argument asks for a preview: the working image becomes indexed while the committed
    // one stays RGB.
    d.doc.setColorCountOfCurrentLayer(2, 0, false, true);
    EXPECT_EQ(l->imageBuf.type(), CMAP);
    EXPECT_TRUE(sameLook(l->origBuf, committed));
    // A first argument of false gives the preview up, and the working image is made again from the
    // committed one.
    d.doc.finishColorPreview(false, true);
    EXPECT_TRUE(sameLook(l->imageBuf, committed));
    EXPECT_FALSE(l->previewMode);
    d.doc.setColorCountOfCurrentLayer(2, 0, false, true);
    // Committing is the other way out: the previewed image becomes the committed one and the
    // preview mode ends.
    d.doc.commitCurrentLayer();
    EXPECT_EQ(l->origBuf.type(), CMAP);
    EXPECT_TRUE(l->origBuf == l->imageBuf);
    EXPECT_FALSE(l->previewMode);
}

// Every way back from a preview, and a conversion, makes the layer's
// working image again from the committed one. When that copy cannot be
// had the layer keeps the image it had, with its pixels, and the warning
// is shown once, whether or not the copy itself warned through the
// images' window.
TEST(ColorOps, WorkingImageKeptWhenItsCopyCannotBeMade)
{
    struct Case {
        const char *name;
        bool preview; // the layer is in a colour preview first, and stays so
        std::function<void(Doc &, Layer *)> run;
    } cases[] = {
        {"preview cancelled", true, [](Doc &, Layer *l) { EXPECT_FALSE(l->cancelPreview()); }},
        {"colour preview finished", true,
         [](Doc &d, Layer *) { EXPECT_FALSE(d.doc.finishColorPreview(false, true)); }},
        {"other layer selected", true,
         [](Doc &d, Layer *) {
             d.doc.selectLayer(0);
             EXPECT_EQ(d.doc.currentIndex, 0);
         }},
        {"converted", false, [](Doc &d, Layer *) { d.doc.convertCurrentLayer(CMAP, false); }},
        {"conversion previewed", false,
         [](Doc &d, Layer *) { d.doc.setColorCountOfCurrentLayer(2, 0, false, true); }},
    };
    static char window; // only passed on to the warning
    for (const Case &c : cases) {
        for (bool owned : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(owned ? "images of a window" : "images of no window");
            Doc d;
            d.add(indexedImage(4, 4, ramp(4)));
            Layer *l = d.add(rgbRamp(5, 3), 1, 1);
            if (c.preview)
                d.doc.setColorCountOfCurrentLayer(2, 0, false, true);
            ASSERT_EQ(l->previewMode, c.preview);
            // Both images get the owner, so whichever one the failing copy is made from warns
            // through it. This must still add up to one warning.
            if (owned)
                l->origBuf.data()->owner = l->imageBuf.data()->owner = reinterpret_cast<KanvoxApp *>(&window);
            // Kept to show that the layer holds the very same image record afterwards, not an
            // equal replacement.
            const KanvoxImageData *record = l->imageBuf.data();
            // These copies need pixel buffers of their own, so they are made before the failure is
            // armed; otherwise they would use it up.
            const KanvoxImage image = l->imageBuf.clone(), committed = l->origBuf.clone();
            ASSERT_FALSE(image.isNull());
            testsupport::TestMemory memory(int64_t(1) << 40);
            failNextPixelBuffers(1);
            c.run(d, l);
            // Disarms a failure that the case did not use, so that it cannot hit the next one.
            failNextPixelBuffers(0);
            EXPECT_EQ(memory.warnings(), 1);
            EXPECT_EQ(l->imageBuf.data(), record);
            EXPECT_FALSE(l->imageBuf.isNull());
            EXPECT_TRUE(l->imageBuf == image);
            EXPECT_TRUE(l->origBuf == committed);
            // Sharing one record would let later drawing on the working image change the committed
            // one.
            EXPECT_NE(l->origBuf.data(), l->imageBuf.data());
            EXPECT_EQ(l->previewMode, c.preview);
        }
    }
}

TEST(ColorOps, InvertingAndClearingMarks)
{
    Doc d;
    Layer *l = d.add(indexedImage(16, 1, ramp(16)));
    l->protectedColors[2] = 7; // any non-zero byte is a set mark
    l->protectedColors[5] = 1;
    d.doc.invertProtectedColors();
    // One record for each of the 16 entries, then a line that joins them into one undo step. The
    // asserted size also guards the indexing below.
    ASSERT_EQ(d.marks.size(), 17u);
    EXPECT_EQ(d.marks[0], "P0=0");
    // The records carry the state before the inversion, reduced to on or off: entry 2 held 7 and
    // is recorded as 1.
    EXPECT_EQ(d.marks[2], "P2=1");
    EXPECT_EQ(d.marks[15], "P15=0");
    EXPECT_EQ(d.marks[16], "multi 16");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(l->protectedColors[i], (i == 2 || i == 5) ? 0 : 1) << i;
    d.marks.clear();
    l->transColors[3] = 1;
    // Clearing records the old marks as well, so entry 3 appears as set although it is 0
    // afterwards.
    d.doc.clearTransparentColors();
    EXPECT_EQ(d.marks[3], "T3=1");
    EXPECT_EQ(d.marks.back(), "multi 16");
    EXPECT_EQ(l->transColors[3], 0);
    // Not on an RGB layer.
    d.add(rgbRamp(2, 2), 1, 1);
    d.marks.clear();
    d.doc.invertTransparentColors();
    EXPECT_TRUE(d.marks.empty());
}

TEST(ColorOps, MarkSettersAndTheirSignals)
{
    Doc d;
    Layer *l = d.add(indexedImage(4, 1, ramp(4)));
    Lines sigs;
    QObject ctx;
    QObject::connect(&d.doc, &KanvoxDoc::transProtColorsChanged, &ctx, [&] { sigs.push_back("all"); });
    QObject::connect(&d.doc, &KanvoxDoc::transProtColorChanged, &ctx,
                     [&](int i) { sigs.push_back("one " + std::to_string(i)); });
    d.log.clear();
    d.doc.setColorTransparent(2, 1);
    EXPECT_EQ(l->transColors[2], 1);
    EXPECT_EQ(sigs, (Lines{"all", "one 2"}));
    // The main layer is refreshed too.
    EXPECT_EQ(d.log.lines, (Lines{"refreshSig -2,-2,8,5"}));
    uint8_t marks[256] = {};
    marks[1] = 1;
    sigs.clear();
    // The whole array is replaced, so the mark set on entry 2 above is gone. The two calls
    // together emit a single "all".
    d.doc.setTransparentColors(marks);
    d.doc.setProtectedColors(marks);
    EXPECT_EQ(l->transColors[2], 0);
    EXPECT_EQ(l->protectedColors[1], 1);
    EXPECT_EQ(sigs, (Lines{"all"}));
    d.doc.setColorProtected(300, 1); // outside the table: nothing
    EXPECT_EQ(sigs, (Lines{"all"}));
}

TEST(ColorOps, SwapColoursStoresThePairBeforeTheRecord)
{
    Doc d;
    Layer *l = d.add(indexedImage(3, 1, ramp(3)));
    // Start at -1, which is no table index, so a swap record that never arrives fails the checks.
    int seen1 = -1, seen2 = -1;
    QObject ctx;
    // A listener reads the pair from the layer while the record is being sent, so swapColors has
    // to store both numbers before it emits the signal.
    QObject::connect(&d.doc, &KanvoxDoc::putUndoStackSig, &ctx, [&](Layer *layer, LayerChangeType t, std::shared_ptr<LayerChangeParams>) {
        if (t == SwapColors) {
            seen1 = layer->swapColor1;
            seen2 = layer->swapColor2;
        }
    });
    const KanvoxImage before = l->imageBuf.clone();
    d.doc.swapColors(0, 2);
    EXPECT_EQ(seen1, 0);
    EXPECT_EQ(seen2, 2);
    EXPECT_EQ(l->imageBuf.color(0), before.color(2));
    // Pixel (0, 0) had index 0 and now has index 2, where its old colour went, so it looks the
    // same.
    EXPECT_EQ(l->imageBuf.pixel(0, 0), before.pixel(0, 0)); // pixels follow
    EXPECT_TRUE(l->origBuf == l->imageBuf);
}

TEST(ColorOps, ContourAndFilterHandOff)
{
    Doc d;
    KanvoxImage img = indexedImage(8, 8, {qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // A 2 x 2 block of colour 1 in the middle, with room around it for a contour.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            img.setPixel(x, y, (x >= 3 && x < 5 && y >= 3 && y < 5) ? 1 : 0);
    Layer *l = d.add(img);
    l->isResizeable = true;
    const KanvoxImage before = l->imageBuf.clone();
    d.log.clear();
    // With 0 as third and fourth argument the call has no effect: it keeps the pixels and
    // isResizeable, and the two images stay separate records.
    l->contourOp(1, 255, 0, 0, 0, false, false, false, false, false);
    EXPECT_TRUE(sameLook(l->imageBuf, before));
    EXPECT_TRUE(l->origBuf.data() != l->imageBuf.data());
    EXPECT_TRUE(l->isResizeable); // nothing at all
    d.doc.contourOp(1, 255, 1, 1, 0, false, false, false, false, false);
    EXPECT_FALSE(sameLook(l->imageBuf, before));
    EXPECT_TRUE(l->origBuf == l->imageBuf);
    EXPECT_FALSE(l->isResizeable);
    // The repaint covers 8 + 2 * 2 = 12 pixels each way. A main layer is refreshed directly here
    // as well, without layerChanged.
    EXPECT_EQ(d.log.lines, (Lines{"refreshSig -2,-2,12,12"}));
    EXPECT_TRUE(d.undoTypes().empty()); // the callers record
    // Despeckle leaves non-indexed layers alone.
    Layer *rgb = d.add(rgbRamp(4, 4), 1, 1);
    const KanvoxImage rgbBefore = rgb->imageBuf.clone();
    d.doc.contourDespeckle(-1, 2);
    EXPECT_TRUE(sameLook(rgb->imageBuf, rgbBefore));
}

TEST(ColorOps, RestoreMainLayer)
{
    Doc d;
    d.add(rgbImage(6, 6, 0));
    Layer *a = d.add(rgbImage(1, 1, 0), 1, 1);
    Layer *b = d.add(rgbImage(1, 1, 0), 2, 2);
    Layer *oldMain = d.doc.mainLayer;
    // Made with new because the document takes the layer over when the call succeeds.
    auto *restored = new Layer(nullptr, &d.doc, 8, 8, 24, 0, 0, MainLayer, 1.0, 1.0);
    restored->useMask = true;
    d.log.clear();
    ASSERT_TRUE(d.doc.restoreMainLayer(restored));
    EXPECT_EQ(d.doc.count, 4);
    // The restored layer goes to the bottom and the others move up by one: main, a, b becomes
    // restored, main, a, b. The old main layer turns into a selection layer, takes that type's
    // name and becomes current.
    EXPECT_EQ(d.doc.layers[0], restored);
    EXPECT_EQ(d.doc.mainLayer, restored);
    EXPECT_FALSE(restored->useMask);
    EXPECT_EQ(d.doc.layers[1], oldMain);
    EXPECT_EQ(d.doc.layers[2], a);
    EXPECT_EQ(d.doc.layers[3], b);
    EXPECT_EQ(d.doc.currentIndex, 1);
    EXPECT_EQ(oldMain->type, SelectionLayer);
    EXPECT_EQ(oldMain->name, QStringLiteral("SEL"));
    EXPECT_EQ(d.log.lines, (Lines{"mainLayerChanged", "layerChanged L1", "newLayerSig L1"}));
    // Refused: not a main layer, or no room; the layer stays the caller's.
    Layer floating(nullptr, &d.doc, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
    EXPECT_FALSE(d.doc.restoreMainLayer(&floating));
    EXPECT_FALSE(d.doc.restoreMainLayer(nullptr));
    EXPECT_EQ(d.doc.count, 4);
}

TEST(ColorOps, MainLayerTilesNeedMoreThanOneTile)
{
    Doc d;
    d.add(rgbImage(4, 3, 0));
    Layer *m = d.doc.mainLayer;
    d.log.clear();
    // A single tile is nothing to repeat, so the request is turned down. The signals are sent all
    // the same, and listeners learn from the 0 that tiling stayed off.
    d.doc.setMainLayerTilesEnabled(true);
    EXPECT_FALSE(m->useTiles);
    EXPECT_EQ(d.log.lines, (Lines{"tilesEnabledSig L0 0", "layerChanged L0", "mainLayerChanged"}));
    m->tilex = 3;
    d.doc.setMainLayerTilesEnabled(true);
    EXPECT_TRUE(m->useTiles);
    // The layer's rectangle grows with the tiles: 3 across at width 4 gives 12, while the height
    // stays 3.
    EXPECT_EQ(m->pos, QRect(0, 0, 12, 3));
}

// Each recording command records before it changes the layer, so that the
// undo store keeps the old image; the others record nothing.
TEST(ColorOps, CommandsRecordBeforeTheyChange)
{
    struct Case {
        const char *name;
        std::function<void(KanvoxDoc &)> run;
        std::vector<int> undo;
    } cases[] = {
        {"sort", [](KanvoxDoc &doc) { doc.sortColors(3); }, {ChangeLayerImage}},
        {"invert", [](KanvoxDoc &doc) { doc.colorOp(0); }, {ColorOp0}},
        {"lightness", [](KanvoxDoc &doc) { doc.colorOp(7); }, {ChangeLayerImage}},
        {"swap", [](KanvoxDoc &doc) { doc.swapColors(0, 1); }, {SwapColors}},
        {"contrast", [](KanvoxDoc &doc) { doc.stretchContrast(); }, {ChangeLayerImage}},
        {"grade", [](KanvoxDoc &doc) { doc.gradeColors(0, 5); }, {ChangeLayerImage}},
        {"distinct", [](KanvoxDoc &doc) { doc.makeColorsDistinct(); }, {ChangeColorTable}},
        {"count", [](KanvoxDoc &doc) { doc.setColorCountOfCurrentLayer(3, 0, false, false); }, {}},
        {"threshold", [](KanvoxDoc &doc) { doc.thresholdCurrentLayer(128, false); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        Layer *l = d.add(indexedImage(6, 2, {qRgb(10, 200, 30), qRgb(100, 20, 30), qRgb(5, 5, 5), qRgb(60, 60, 200),
                                             qRgb(200, 200, 200), qRgb(90, 10, 250)}));
        const KanvoxImage before = l->imageBuf.clone();
        bool unchangedAtRecord = true;
        QObject ctx;
        QObject::connect(&d.doc, &KanvoxDoc::beforePutUndoStackSig, &ctx,
                         [&](Layer *layer, LayerChangeType, std::shared_ptr<LayerChangeParams>) {
                             // Combined over all records of a command, so one late record is
                             // enough to fail. A command that sends none leaves it true, and for
                             // those the empty undo list is the check that counts.
                             unchangedAtRecord = unchangedAtRecord && sameLook(layer->imageBuf, before);
                         });
        d.log.clear();
        c.run(d.doc);
        EXPECT_EQ(d.undoTypes(), c.undo);
        EXPECT_TRUE(unchangedAtRecord);
        // The main layer is repainted through layerChanged.
        EXPECT_EQ(d.log.lines.back(), "layerChanged L0");
    }
}

TEST(ColorOps, FiltersRefreshEvenTheMainLayerAndCommit)
{
    Doc d;
    Layer *l = d.add(indexedImage(6, 2, {qRgb(1, 1, 1), qRgb(200, 0, 0)}));
    l->isResizeable = true;
    d.log.clear();
    d.doc.applyLayerFilter(0, 1, 0, 1, 1, 1, false, false, false);
    // Unlike the table commands, a filter refreshes the main layer's area directly, 6 + 4 by 2 + 4
    // pixels, and sends no layerChanged.
    EXPECT_EQ(d.log.lines, (Lines{"refreshSig -2,-2,10,6"}));
    EXPECT_FALSE(l->isResizeable);
    EXPECT_TRUE(l->origBuf == l->imageBuf);
}

TEST(ColorOps, TableCommandsLeaveOtherLayersAlone)
{
    Doc d;
    d.add(indexedImage(4, 1, {qRgb(1, 1, 1), qRgb(2, 2, 2), qRgb(3, 3, 3), qRgb(4, 4, 4)}));
    Layer *l = d.add(indexedImage(4, 1, {qRgb(1, 1, 1), qRgb(1, 1, 1), qRgb(9, 9, 9), qRgb(250, 250, 250)}), 0, 0);
    const KanvoxImage mainBefore = d.doc.mainLayer->imageBuf.clone();
    // The first two entries are equal, so four colours become three. The main layer must not
    // follow, although it lies beneath and is indexed too.
    d.doc.mergeEqualColors();
    EXPECT_EQ(l->imageBuf.numColors(), 3);
    EXPECT_EQ(l->origBuf.numColors(), 3);
    d.doc.mapCurrentLayerToColorTable(nullptr, 4, false, false); // nothing
    const QRgb two[] = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    // A preview again: 250 goes to the nearer of the two colours, 255, in the working image, while
    // the committed one keeps 250.
    d.doc.mapCurrentLayerToColorTable(two, 2, false, true);
    EXPECT_TRUE(l->previewMode);
    EXPECT_EQ(l->imageBuf.pixel(3, 0), qRgb(255, 255, 255));
    EXPECT_EQ(l->origBuf.pixel(3, 0), qRgb(250, 250, 250));
    d.doc.finishColorPreview(false, false);
    EXPECT_EQ(l->imageBuf.pixel(3, 0), qRgb(250, 250, 250));
    // Without a preview the conversion reaches both images.
    d.doc.convertCurrentLayer(TRUE_COL, false);
    EXPECT_EQ(l->imageBuf.type(), TRUE_COL);
    EXPECT_EQ(l->origBuf.type(), TRUE_COL);
    EXPECT_EQ(l->imageBuf.pixel(2, 0), qRgb(9, 9, 9));
    EXPECT_TRUE(sameLook(d.doc.mainLayer->imageBuf, mainBefore));
}

TEST(ColorOps, CompactingAndMergingKeepTheMarksOnTheirColours)
{
    const QRgb a = qRgb(1, 1, 1), b = qRgb(2, 2, 2), c = qRgb(3, 3, 3);
    {
        SCOPED_TRACE("compact");
        Doc d;
        // Entry 1 is unused; entries 2 and 3 move down.
        KanvoxImage img = indexedImage(3, 1, {a, qRgb(9, 9, 9), b, c});
        // Pixels 0, 1 and 2 get the indexes 0, 2 and 3, which leaves entry 1 without a pixel.
        for (int x = 0; x < 3; ++x)
            img.setPixel(x, 0, uint32_t(x == 0 ? 0 : x + 1));
        Layer *l = d.add(img);
        l->transColors[2] = 1;
        l->protectedColors[3] = 1;
        d.doc.compactColors();
        ASSERT_EQ(l->imageBuf.numColors(), 3);
        EXPECT_EQ(l->imageBuf.color(1), b);
        EXPECT_EQ(l->transColors[1], 1);
        EXPECT_EQ(l->protectedColors[2], 1);
        // The marks have to move, not be copied: the slots they came from must be clear, or
        // another colour would inherit them.
        EXPECT_EQ(l->transColors[2] + l->protectedColors[1] + l->protectedColors[3], 0);
        EXPECT_TRUE(sameLook(l->origBuf, l->imageBuf));
    }
    {
        SCOPED_TRACE("merge");
        Doc d;
        Layer *l = d.add(indexedImage(4, 1, {a, b, b, c}));
        l->transColors[2] = 1; // the second copy of b
        l->protectedColors[3] = 1;
        d.doc.mergeEqualColors();
        ASSERT_EQ(l->imageBuf.numColors(), 3);
        // The two copies of b become entry 1, which is marked because one of them was. Colour c
        // moves from entry 3 to 2 and takes its protection along.
        EXPECT_EQ(l->transColors[1], 1);
        EXPECT_EQ(l->protectedColors[2], 1);
        EXPECT_EQ(l->imageBuf.pixel(2, 0), b);
    }
    {
        SCOPED_TRACE("sort and swap");
        Doc d;
        Layer *l = d.add(indexedImage(3, 1, {c, a, b}));
        l->transColors[0] = 1; // colour c
        l->protectedColors[2] = 1; // colour b
        d.doc.sortColors(2);
        d.doc.sortColors(3); // a new key: luminance in the normal order, a, b, c
        ASSERT_EQ(l->imageBuf.color(2) & 0xffffff, c & 0xffffff);
        EXPECT_EQ(l->transColors[2], 1);
        EXPECT_EQ(l->protectedColors[1], 1);
        EXPECT_EQ(l->transColors[0] + l->transColors[1] + l->protectedColors[0] + l->protectedColors[2], 0);
        // Exchanging entries 1 and 2 exchanges their marks too, so c stays transparent and b stays
        // protected.
        d.doc.swapColors(1, 2);
        EXPECT_EQ(l->transColors[1], 1);
        EXPECT_EQ(l->protectedColors[2], 1);
    }
}
