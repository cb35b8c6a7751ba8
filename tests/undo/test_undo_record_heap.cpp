// The heap an image-data record takes while it is written, beside the layer
// it is taken from: the record of a fill over the whole layer (a spans canvas
// over a ground with small figures, or over a comb) holds a small part of
// the record's size, and gives the pixels back on undo; a large layer-data
// record of bytes held where they lie takes no copy of them, compressed or
// stored, and a merge's is compressed on more threads than copied bytes may
// take; the undo of a whole-picture cut holds no fourth picture.
#include "UndoTestUtil.h"

#include "document/UndoFiles.h"
#include "heap_peak.h"
#include "raster/DrawingCanvas.h"

#include <gtest/gtest.h>

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace undotest;

namespace {

// A ground with a figure of 8 x 8 pixels every 64 (a design), or a comb of
// one-pixel teeth (the finest structure a fill leaves); the spans cover the
// ground, as the fill of it leaves them.
bool isFigure(bool comb, int x, int y)
{
    return comb ? x % 2 == 1 : x % 64 < 8 && y % 64 < 8;
}

void paintGround(Layer &l, bool comb)
{
    KanvoxImage &img = l.imageBuf;
    const int bpp = img.depth() / 8;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t *row = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x)
            for (int b = 0; b < bpp; ++b)
                row[x * bpp + b] = uint8_t(isFigure(comb, x, y) ? 2 + b : 1);
    }
    l.origBuf = img.clone();
}

std::shared_ptr<DrawingCanvas> groundSpans(int w, int h, bool comb)
{
    auto c = std::make_shared<DrawingCanvas>();
    c->init(w, h, 1, false, true, 1);
    KanvoxSpansImage *s = c->spansImageSet.imageFor(TileTransform());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            int e = x;
            while (e < w && !isFigure(comb, e, y))
                ++e;
            if (e > x)
                s->addSlabClipped(HorizontalSlab(y, x, e - 1));
            x = e + 1;
        }
    return c;
}

} // namespace

TEST(UndoRecordHeap, AFillOverTheWholeLayerHoldsASmallPartOfItsRecordWhileItIsWritten)
{
    // A quarter of the record's pixel bytes and 1.5 MiB at most: the chunk
    // being filled and one on its way with its compressor for a small
    // record, a few more for a larger one. The spans are walked where they
    // are (the comb's take 2 MiB).
    struct Case {
        int side, depth;
        bool comb;
    } cases[] = {{4096, 8, false}, {2048, 8, false}, {1024, 24, false}, {1024, 8, true}};
    for (const Case &c : cases) {
        const std::string what = std::to_string(c.side) + " depth " + std::to_string(c.depth) +
                                 (c.comb ? " comb" : " design");
        Fixture f(c.side, c.side, c.depth, true);
        Layer *main = f.doc.currentLayer();
        ASSERT_NE(main, nullptr) << what;
        paintGround(*main, c.comb);
        main->drawingCanvas = groundSpans(c.side, c.side, c.comb);
        const std::string before = documentSnapshot(f.doc);
        const long long limit = (long long)c.side * c.side * (c.depth / 8) / 4 + 3 * (1 << 19);

        heappeak::start();
        f.store.putImageData(QRegion(), QRegion(main->imageBuf.rect()), nullptr, nullptr, nullptr, false, main);
        const long long peak = heappeak::stop();
        ASSERT_EQ(f.store.undoStack.size(), 1u) << what;
        EXPECT_LT(peak, limit) << what;

        // The fill (every row's ground), then its undo.
        for (int y = 0; y < c.side; ++y)
            for (int x = 0; x < c.side; ++x)
                if (!isFigure(c.comb, x, y))
                    std::memset(main->imageBuf.scanLine(y) + x * (c.depth / 8), 5, size_t(c.depth / 8));
        main->origBuf = main->imageBuf.clone();
        f.store.undoStep();
        EXPECT_EQ(documentSnapshot(f.doc), before) << what;
    }
}

namespace {

// The heap a record of the bytes, held where they lie, takes while it is
// written; the file gives them back.
long long peakOfHeldRecord(const std::vector<uint8_t> &bytes, const QString &path)
{
    heappeak::start();
    UndoRecordWriter w;
    const bool opened = w.open(localPath(path), int64_t(bytes.size()));
    w.writeHeld(bytes.data(), int64_t(bytes.size()));
    const bool closed = w.close();
    const long long peak = heappeak::stop();
    EXPECT_TRUE(opened && closed);
    EXPECT_TRUE(gunzipFile(path) == bytes);
    return peak;
}

} // namespace

TEST(UndoRecordHeap, ALargeRecordOfHeldBytesTakesNoChunkToGatherThem)
{
    // Held bytes are compressed where they lie: beside its compressor the
    // record holds the compressor's output room and one finished member,
    // each a chunk and its framing at most, and no chunk of its own for
    // bytes that never come. Bytes that hardly compress make the member as
    // large as it gets.
    heappeak::start();
    libdeflate_compressor *c = libdeflate_alloc_compressor(UndoGzWriteBuf::kFastLevel);
    const long long compressor = heappeak::stop();
    ASSERT_NE(c, nullptr);
    libdeflate_free_compressor(c);

    const size_t n = size_t(UndoRecordWriter::kFastRecordBytes);
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t h = uint32_t(i) * 2654435761u;
        h ^= h >> 15;
        h *= 2246822519u;
        bytes[i] = uint8_t(h >> 24);
    }
    Fixture f;
    EXPECT_LT(peakOfHeldRecord(bytes, f.store.tmpPath + "/held"),
              compressor + 5 * (long long)UndoGzWriteBuf::kChunkBytes / 2);
}

TEST(UndoRecordHeap, TheDeleteOfALayerOverTheWholePictureCopiesNoMainImage)
{
    // A floating layer over all of an RGB picture (select all, then cut):
    // its record keeps the layer and the main image under it, both
    // compressed where they lie, and holds less than one of them beside
    // them. Undone and done again, the document is as it was each time.
    Fixture f(1024, 1024, 24, true);
    Layer *main = f.doc.mainLayer;
    paintGround(*main, false);
    Layer *l = f.addLayer(main->imageBuf.clone(), 0, 0);
    ASSERT_NE(l, nullptr);
    f.store.undoStack.clear();
    const std::string before = documentSnapshot(f.doc);
    const long long picture = 1024LL * 1024 * 3;

    heappeak::start();
    f.doc.putUndoStack(DeleteLayer);
    const long long peak = heappeak::stop();
    ASSERT_EQ(f.store.undoStack.size(), 1u);
    EXPECT_LT(peak, picture);
    f.doc.deleteLayer(1);
    const std::string deleted = documentSnapshot(f.doc);
    f.store.undoStep();
    EXPECT_EQ(documentSnapshot(f.doc), before);
    f.store.redoStep();
    EXPECT_EQ(documentSnapshot(f.doc), deleted);
}

TEST(UndoRecordHeap, ALargeRecordWrittenStoredGathersNoCopyOfItsBytes)
{
    // From the stored-first size up a record is written in stored blocks
    // before the call returns, its bytes sent to the file from where they
    // lie: no member of them is gathered beside them.
    setUndoStoredFirstBytes(int64_t(1) << 20);
    holdUndoRecordRewrites(true);
    const size_t n = 8 * UndoGzWriteBuf::kChunkBytes;
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t((i * 2654435761u) >> 13);
    Fixture f;
    EXPECT_LT(peakOfHeldRecord(bytes, f.store.tmpPath + "/stored"), (long long)UndoGzWriteBuf::kChunkBytes / 8);
    holdUndoRecordRewrites(false);
    finishUndoRecordRewrites();
    setUndoStoredFirstBytes(0);
}

TEST(UndoRecordHeap, TheUndoOfAWholePictureCutHoldsNoFourthPicture)
{
    // Undone, the cut of a floating layer over all of an RGB picture gives
    // the layer back, its image and committed copy (two pictures that stay),
    // and the main image, read into one buffer beside them; the main layer's
    // committed copy is made again in its own buffer, not in a fourth one.
    constexpr int w = 3000, h = 2000;
    Fixture f(w, h, 24, true);
    Layer *main = f.doc.mainLayer;
    paintPhoto(*main);
    ASSERT_NE(f.addLayer(main->imageBuf.clone(), 0, 0), nullptr);
    f.store.undoStack.clear();
    const std::string before = documentSnapshot(f.doc);
    cutWholePicture(f);
    const long long picture = (long long)w * h * 3;
    // The cut's large record is compressed again at the lowest priority; on
    // a busy machine that job still runs, with its buffers, when the step
    // starts. It is no part of the step.
    finishUndoRecordRewrites();

    heappeak::start();
    f.store.undoStep();
    const long long peak = heappeak::stop();
    EXPECT_EQ(documentSnapshot(f.doc), before);
    EXPECT_LT(peak, 3 * picture + picture / 2);
}

TEST(UndoRecordHeap, TheUndoAndRedoOfALayerSnapshotHoldOnePictureBesideTheLayers)
{
    // A new image over the whole of an RGB picture (the transform tool's
    // record), undone and redone: beside the layer's working image and
    // committed copy, a step holds one picture at most (the snapshot read
    // in, the committed copy made again), each record's opposite written
    // before its buffer takes the snapshot.
    constexpr int w = 3000, h = 2000;
    const long long picture = (long long)w * h * 3;
    Fixture f(w, h, 24, true);
    Layer *main = f.doc.mainLayer;
    paintPhoto(*main);
    f.store.undoStack.clear();
    const std::string before = documentSnapshot(f.doc);
    f.doc.putUndoStack(ChangeLayerImage);
    KanvoxImage edited;
    ASSERT_TRUE(edited.create(w, h, 24));
    edited.fill(0x204060);
    f.doc.setCurrentLayerImageAt(edited, 0, 0, nullptr);
    f.doc.mainLayer->origBuf = f.doc.mainLayer->imageBuf.clone();
    const std::string after = documentSnapshot(f.doc);
    finishUndoRecordRewrites();
    for (const bool undoing : {true, false}) {
        heappeak::start();
        if (undoing)
            f.store.undoStep();
        else
            f.store.redoStep();
        awaitUndoRecordWrites(std::string());
        const long long peak = heappeak::stop();
        EXPECT_EQ(documentSnapshot(f.doc), undoing ? before : after) << undoing;
        EXPECT_LT(peak, picture + picture / 2) << undoing;
        finishUndoRecordRewrites();
    }
}

TEST(UndoRecordHeap, AMergeIntoAnIndexedPictureCompressesItsRecordOnTheThreadsItsRoomAllows)
{
    // A floating layer merged into a 4000 x 3000 indexed picture: the record
    // keeps the layer and the whole main image, 12 MB of bytes held where
    // they lie, and so does the opposite its undo writes. Such a record has
    // four chunks on their way at once where the machine has the threads
    // for them, not the two a record of copied bytes of its size may have,
    // and holds less than a third of its size beside it. The undo gives the
    // document back as it was.
    constexpr int w = 4000, h = 3000;
    Fixture f(w, h, 8, true);
    Layer *main = f.doc.mainLayer;
    paintGround(*main, false);
    ASSERT_NE(f.addLayer(main->imageBuf.copy(100, 200, 300, 200), 1500, 900), nullptr);
    f.store.undoStack.clear();
    const std::string before = documentSnapshot(f.doc);
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t threads = std::min<size_t>(UndoGzWriteBuf::kMaxCompressing, cores > 1 ? cores - 1 : 1);
    const size_t wanted = std::min<size_t>(threads, 4);

    heappeak::start();
    f.doc.flattenCurrentLayer();
    const long long peak = heappeak::stop();
    ASSERT_EQ(f.doc.count, 1);
    ASSERT_EQ(f.store.undoStack.size(), 1u);
    EXPECT_GE(undoChunksOnTheirWayInLastRecordHere(), wanted) << "the merge";
    EXPECT_LT(peak, (long long)w * h / 3);

    f.store.undoStep();
    EXPECT_GE(undoChunksOnTheirWayInLastRecordHere(), wanted) << "its undo";
    EXPECT_EQ(documentSnapshot(f.doc), before);
}
