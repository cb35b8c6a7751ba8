// Layer-data records: snapshots, re-created layers and replayed operations.
#include "UndoTestUtil.h"

#include "document/KanvoxClipboard.h"
#include "document/UndoFiles.h"
#include "image/MaskUtils.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace undotest;

namespace {

// A 24-bit picture whose colour depends on the position, so a pixel that comes back in the wrong
// place shows up in a comparison. qRgb keeps the low 8 bits of each part. As 7 and 13 are odd,
// columns differ in red and rows in green for the first 256 of each: column 99 gives 693, kept as
// 181.
KanvoxImage rgb(int w, int h)
{
    KanvoxImage img;
    img.create(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 7, y * 13, x ^ y));
    return img;
}

// Packs the rows of a 1-bit mask without the padding QImage puts after them, whose bytes mean
// nothing and would upset a comparison. A row takes its width rounded up to whole bytes: 5 pixels
// give (5 + 7) / 8 = 1 byte, though QImage aligns the row to 4.
std::vector<uint8_t> maskBytes(const QImage &m)
{
    std::vector<uint8_t> v;
    for (int y = 0; y < m.height(); ++y)
        v.insert(v.end(), m.constScanLine(y), m.constScanLine(y) + (m.width() + 7) / 8);
    return v;
}

} // namespace

TEST(UndoLayer, CreatedLayerIsDeletedAndComesBackWhole)
{
    Fixture f;
    QImage mask = newMonoMask(5, 4);
    mask.fill(0);
    mask.setPixel(1, 1, 1);
    mask.setPixel(3, 2, 1);
    ASSERT_TRUE(f.doc.createNewLayer(rgb(5, 4), &mask, 6, 3));
    // The record of a creation is put after the layer exists, unlike that of a deletion, which has
    // to be put while the layer is still there.
    f.doc.putUndoStack(CreateLayer);
    Layer *l = f.doc.currentLayer();
    // These marks are set after the record was put, so the redo can only give them back if the
    // undo takes the layer's state at the moment it removes it.
    l->transColors[4] = 1;
    l->protectedColors[9] = 1;
    // What the redo must give back is copied out here, since the undo takes the layer out of the
    // document; l is fetched again from the list after the redo.
    const uint64_t id = l->id;
    const QRect pos = l->pos;
    const auto pixels = imageBytes(l->origBuf);
    const auto bits = maskBytes(l->mask);
    const bool useMask = l->useMask;

    f.store.undoStep();
    ASSERT_EQ(f.doc.count, 1);
    f.store.redoStep();
    ASSERT_EQ(f.doc.count, 2);
    l = f.doc.layers[1];
    EXPECT_EQ(l->id, id);
    EXPECT_EQ(l->pos, pos);
    EXPECT_EQ(l->type, SelectionLayer);
    EXPECT_EQ(imageBytes(l->origBuf), pixels);
    EXPECT_EQ(l->useMask, useMask);
    EXPECT_EQ(maskBytes(l->mask), bits);
    EXPECT_EQ(l->transColors[4], 1);
    EXPECT_EQ(l->protectedColors[9], 1);
}

TEST(UndoLayer, DeletedLayerReturnsToItsPlaceAndTheMainImageUnderIt)
{
    Fixture f;
    ASSERT_TRUE(f.doc.createNewLayer(rgb(4, 4), nullptr, 2, 2));
    const uint64_t first = f.doc.currentLayer()->id;
    ASSERT_TRUE(f.doc.createNewLayer(rgb(3, 3), nullptr, 0, 0));
    // The layer to delete sits at index 1, between the main layer and the second one. It is made
    // current first, because the record is put for the current layer.
    f.doc.selectLayer(1);
    f.doc.putUndoStack(DeleteLayer);
    f.doc.deleteLayer(1);
    Layer *main = f.doc.mainLayer;
    // Taken after the deletion: bringing the floating layer back must not alter a byte of the main
    // image beneath it.
    const auto mainBefore = imageBytes(main->origBuf);
    f.store.undoStep();
    ASSERT_EQ(f.doc.count, 3);
    EXPECT_EQ(f.doc.layers[1]->id, first);
    EXPECT_EQ(f.doc.layers[1]->pos, QRect(2, 2, 4, 4));
    EXPECT_EQ(imageBytes(f.doc.mainLayer->origBuf), mainBefore);
    f.store.redoStep();
    ASSERT_EQ(f.doc.count, 2);
    EXPECT_EQ(f.doc.indexOfLayerId(first), -1);
}

TEST(UndoLayer, CutShiftsBackByTheComplement)
{
    Fixture f(120, 4, 24);
    ASSERT_TRUE(f.doc.createNewLayer(rgb(100, 3), nullptr, 0, 0));
    Layer *l = f.doc.currentLayer();
    const auto plain = imageBytes(l->origBuf);
    l->setShiftX(30);
    const auto shifted = imageBytes(l->origBuf);
    // Put once the shift is done, this record holds the shift that undoes it and not the one made.
    // On a layer 100 wide, 30 is undone by 100 - 30 = 70, as 30 + 70 is a full turn and brings
    // each column home.
    f.doc.putUndoStack(CutLayerX);
    EXPECT_EQ(f.store.undoStack.back()->as<LayerUndoData>()->shiftWidth, 70);
    f.store.undoStep();
    EXPECT_EQ(imageBytes(l->origBuf), plain);
    // The opposite record is the complement again, 100 - 70 = 30, so undo and redo can alternate
    // without the pixels drifting.
    EXPECT_EQ(f.store.redoStack.back()->as<LayerUndoData>()->shiftWidth, 30);
    f.store.redoStep();
    EXPECT_EQ(imageBytes(l->origBuf), shifted);
    f.store.undoStep();
    EXPECT_EQ(imageBytes(l->origBuf), plain);
}

TEST(UndoLayer, ColourTableRecordKeepsThePixels)
{
    Fixture f;
    Layer *main = f.doc.currentLayer();
    const QRgb old = main->origBuf.color(2);
    f.doc.putUndoStack(ChangeColorTable);
    main->origBuf.setColor(2, qRgb(1, 2, 3));
    main->imageBuf.setColor(2, qRgb(1, 2, 3));
    // The pixel is written after the record, in both buffers. The undo has to put the old colour
    // back in the table and still leave index 3 here.
    main->imageBuf.setPixel(0, 0, 3);
    main->origBuf.setPixel(0, 0, 3);
    f.store.undoStep();
    EXPECT_EQ(main->origBuf.color(2), old);
    EXPECT_EQ(main->imageBuf.color(2), old);
    EXPECT_EQ(main->origBuf.scanLine(0)[0], 3);
}

TEST(UndoLayer, SnapshotRestoresImageAndMoveRestoresPlace)
{
    Fixture f;
    ASSERT_TRUE(f.doc.createNewLayer(rgb(4, 3), nullptr, 1, 1));
    Layer *l = f.doc.currentLayer();
    const auto before = imageBytes(l->origBuf);
    f.doc.putUndoStack(ChangeLayerImage);
    l->imageBuf.fill(0x123456);
    l->origBuf = l->imageBuf.clone();
    const auto after = imageBytes(l->origBuf);
    // The second record goes on top of the image snapshot, so the first undo reverts only the move
    // and the second one the pixels; the redos then run in the opposite order.
    f.doc.putUndoStack(MoveLayer);
    f.doc.moveCurrentLayerTo(7, 5);
    f.store.undoStep();
    EXPECT_EQ(l->pos.topLeft(), QPoint(1, 1));
    f.store.undoStep();
    EXPECT_EQ(imageBytes(f.doc.currentLayer()->origBuf), before);
    f.store.redoStep();
    EXPECT_EQ(imageBytes(f.doc.currentLayer()->origBuf), after);
    f.store.redoStep();
    EXPECT_EQ(f.doc.currentLayer()->pos.topLeft(), QPoint(7, 5));
}

TEST(UndoLayer, MissingOrDamagedFileChangesNothing)
{
    Fixture f;
    ASSERT_TRUE(f.doc.createNewLayer(rgb(4, 3), nullptr, 1, 1));
    Layer *l = f.doc.currentLayer();
    f.doc.putUndoStack(MoveLayer);
    f.doc.moveCurrentLayerTo(7, 5);
    // With its file gone the record can't be applied, and the layer has to stay where the move
    // left it.
    std::remove(localPath(f.store.undoStack.back()->as<LayerUndoData>()->fileName).c_str());
    f.store.undoStep();
    EXPECT_EQ(l->pos.topLeft(), QPoint(7, 5));

    f.doc.putUndoStack(ChangeLayerImage);
    const QString name = f.store.undoStack.back()->as<LayerUndoData>()->fileName;
    auto bytes = gunzipFile(name);
    // Half of the unpacked content is dropped and the rest packed again as a complete gzip stream.
    // Unpacking therefore succeeds, and the damage only shows in the content being too short.
    bytes.resize(bytes.size() / 2);
    gzFile g = gzopen(localPath(name).c_str(), "wb");
    gzwrite(g, bytes.data(), unsigned(bytes.size()));
    gzclose(g);
    // The picture is changed after the record was put, so even a partial restore from the
    // shortened file would differ from the bytes kept in now.
    l->imageBuf.fill(0);
    l->origBuf = l->imageBuf.clone();
    const auto now = imageBytes(l->origBuf);
    testing::internal::CaptureStderr();
    f.store.undoStep();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("damaged"), std::string::npos);
    EXPECT_EQ(imageBytes(f.doc.currentLayer()->origBuf), now);
}

TEST(UndoLayer, SwapRedoExchangesThePairOfItsOwnRecord)
{
    Fixture f;
    Layer *main = f.doc.currentLayer();
    // Reads the first 16 colours afresh at each call, so the same lambda gives the table before,
    // between and after the steps.
    const auto table = [&] { return std::vector<QRgb>(main->origBuf.colorTable(), main->origBuf.colorTable() + 16); };
    const auto start = table();
    for (auto pair : {std::make_pair(1, 2), std::make_pair(3, 4)}) {
        // The pair is set on the layer before the record is put. After the loop the layer still
        // holds 3 and 4, so each redo must take the pair from its own record: swapping 3 and 4
        // twice would cancel out and leave the table as it was at the start.
        main->swapColor1 = pair.first;
        main->swapColor2 = pair.second;
        f.doc.putUndoStack(SwapColors);
        main->imageBuf.swapColors(pair.first, pair.second);
        main->origBuf = main->imageBuf.clone();
    }
    const auto end = table();
    f.store.undoStep();
    f.store.undoStep();
    EXPECT_EQ(table(), start);
    f.store.redoStep();
    f.store.redoStep();
    EXPECT_EQ(table(), end);
}

TEST(UndoLayer, MaskSectionWiderThanItsMaskGivesAFullMask)
{
    Fixture f;
    QImage mask = newMonoMask(5, 4);
    mask.fill(0);
    mask.setPixel(2, 2, 1);
    ASSERT_TRUE(f.doc.createNewLayer(rgb(5, 4), &mask, 1, 1));
    f.doc.putUndoStack(DeleteLayer);
    f.doc.deleteLayer(1);
    auto *d = f.store.undoStack.back()->as<LayerUndoData>();
    ASSERT_TRUE(d->useMask);
    // Rows of 8 more bytes than a mask of that width holds.
    auto bytes = gunzipFile(d->fileName);
    // The mask's bytes come first in the file, so this is also the offset where its section ends.
    // The 8 * 4 = 32 zero bytes go in there, ahead of what follows.
    const size_t maskSize = size_t(d->maskBytesPerLine) * size_t(d->maskHeight);
    bytes.insert(bytes.begin() + long(maskSize), size_t(8 * d->maskHeight), uint8_t(0));
    // The record's row length grows along with the file, so the two agree on the section's size
    // and only the mask's width contradicts it.
    d->maskBytesPerLine += 8;
    gzFile g = gzopen(localPath(d->fileName).c_str(), "wb");
    gzwrite(g, bytes.data(), unsigned(bytes.size()));
    gzclose(g);
    testing::internal::CaptureStderr();
    f.store.undoStep();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(f.doc.count, 2);
    const Layer *l = f.doc.layers[1];
    // Only pixel (2, 2) was set in the original mask. Finding all 20 set shows that the layer came
    // back with a full mask, not with misread rows.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_TRUE(isSetIn1BitImage(l->mask, x, y)) << x << "," << y;
}

TEST(UndoLayer, UndoneCreationLeavesTheMarksOfTheNextCurrentLayer)
{
    Fixture f;
    ASSERT_TRUE(f.doc.createNewLayer(rgb(3, 3), nullptr, 0, 0));
    // Marks are put on the floating layer alone. When the undo removes it the main layer becomes
    // current, and they must not pass to it.
    f.doc.currentLayer()->transColors[5] = 1;
    f.doc.currentLayer()->protectedColors[6] = 1;
    f.doc.putUndoStack(CreateLayer);
    f.store.undoStep();
    ASSERT_EQ(f.doc.count, 1);
    EXPECT_EQ(f.doc.mainLayer->transColors[5], 0);
    EXPECT_EQ(f.doc.mainLayer->protectedColors[6], 0);
}

TEST(UndoLayer, IndexedLayerComesBackWithItsOwnTableAndIndices)
{
    // A floating indexed layer whose colours are all in the main table, in
    // another order: deleted or flattened, then undone.
    for (LayerChangeType ctyp : {DeleteLayer, MergeLayer}) {
        Fixture f(24, 16, 8, true);
        Layer *main = f.doc.mainLayer;
        KanvoxImage img;
        img.create(5, 3, 8);
        const QRgb table[] = {main->origBuf.color(4), main->origBuf.color(1), main->origBuf.color(3)};
        img.setColorTable(table, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                img.setPixel(x, y, uint32_t((x + y) % 3));
        ASSERT_TRUE(f.doc.createNewLayer(img, nullptr, 4, 5));
        Layer *l = f.doc.currentLayer();
        // Both buffers are set again after the creation, so the layer surely holds the
        // three-colour table and indices 0 to 2, whatever the creation made of them.
        l->imageBuf = img.clone();
        l->origBuf = img.clone();
        const std::string before = documentSnapshot(f.doc);

        if (ctyp == DeleteLayer) {
            f.doc.putUndoStack(DeleteLayer);
            f.doc.deleteLayer(1);
        } else {
            // No record is put by the test here: flattening puts its own, which the undo below
            // relies on.
            f.doc.flattenCurrentLayer();
        }
        ASSERT_EQ(f.doc.count, 1) << ctyp;
        f.store.undoStep();
        ASSERT_EQ(f.doc.count, 2) << ctyp;
        const Layer *back = f.doc.layers[1];
        EXPECT_EQ(imageBytes(back->origBuf), imageBytes(img)) << ctyp;
        ASSERT_EQ(back->origBuf.numColors(), 3) << ctyp;
        EXPECT_EQ(back->origBuf.color(0), table[0]) << ctyp;
        EXPECT_EQ(documentSnapshot(f.doc), before) << ctyp;
        f.store.redoStep();
        EXPECT_EQ(f.doc.count, 1) << ctyp;
        // This second undo works from the record the redo has just written, so the table and
        // indices must survive that round trip too.
        f.store.undoStep();
        EXPECT_EQ(documentSnapshot(f.doc), before) << ctyp;
    }
}

TEST(UndoLayer, PasteOverAFloatingLayerIsOneStep)
{
    Fixture f(24, 16, 24, true);
    KanvoxClipboard::init();
    ASSERT_TRUE(KanvoxClipboard::folderOk());
    Layer *src = f.addLayer(rgb(5, 4), 2, 2);
    ASSERT_TRUE(src);
    KanvoxClipboard::putToClipboard(src);
    const std::string before = documentSnapshot(f.doc);
    // The paste merges one layer and adds another, so the layer count stays at 2. A single undo
    // must bring the stack back to this size, with no record of the merge left over.
    const size_t records = f.store.undoStack.size();
    // The current floating layer goes into the main layer first.
    ASSERT_TRUE(KanvoxClipboard::getFromClipboard(&f.doc, 9, 9));
    ASSERT_EQ(f.doc.count, 2);
    const std::string after = documentSnapshot(f.doc);
    // Without a visible change the comparisons after the undo would pass even if it did nothing.
    ASSERT_NE(after, before);
    f.store.undoStep();
    EXPECT_EQ(documentSnapshot(f.doc), before);
    EXPECT_EQ(f.store.undoStack.size(), records);
    f.store.redoStep();
    EXPECT_EQ(documentSnapshot(f.doc), after);
    f.store.undoStep();
    EXPECT_EQ(documentSnapshot(f.doc), before);
}

// A crop of a floating layer whose rectangle was narrowed leaves a main
// layer whose rectangle is narrower than its image until the crop is done.
// A snapshot's undo gives that rectangle back, whatever the change did to
// the image.
TEST(UndoLayer, SnapshotGivesTheMainLayerItsNarrowerRectangleBack)
{
    for (const LayerChangeType ctyp : {MirrorLayerDiagonal0, MirrorLayerDiagonal3, ChangeLayerImage}) {
        SCOPED_TRACE(int(ctyp));
        Fixture f(6, 13, 24, true);
        Layer *main = f.doc.mainLayer;
        main->imageBuf = rgb(6, 13);
        main->origBuf = main->imageBuf.clone();
        // QRect's right edge is inclusive, so the rectangle now covers columns 0 to 2, a width of
        // 3 over an image 6 wide.
        main->pos.setRight(2);
        main->clearBoundaryCaches();
        const std::string before = documentSnapshot(f.doc);
        f.doc.putUndoStack(ctyp);
        if (ctyp == ChangeLayerImage)
            f.doc.setCurrentLayerImageAt(rgb(9, 4), 0, 0, nullptr);
        else
            f.docOps.mirrorDiagonal(ctyp - MirrorLayerDiagonal0, 0, 0);
        ASSERT_NE(documentSnapshot(f.doc), before);
        f.store.undoStep();
        EXPECT_EQ(documentSnapshot(f.doc), before);
        // The rectangle is also checked directly: 3 wide and 13 high, neither widened to the
        // image's 6 columns nor left as the change made it.
        EXPECT_EQ(main->pos, QRect(0, 0, 3, 13));
    }
}
