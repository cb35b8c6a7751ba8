// The opposite record of a whole-picture step, written on a thread of its
// own from the committed pixels the step replaces: the calling thread writes
// none of it, the record gives the picture back byte for byte, a write that
// fails leaves no record behind, steps in quick succession and a store that
// ends while a write is held wait for it.
#include "UndoTestUtil.h"

#include "core/WaitCursor.h"
#include "document/UndoFiles.h"
#include "file_size_limit.h"
#include "record_writes_released.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace undotest;

namespace {

constexpr int kPictureW = 640, kPictureH = 480;

// Bytes of every pixel from a hash: no two neighbours alike.
void paintNoise(Layer &l, unsigned seed)
{
    KanvoxImage &img = l.imageBuf;
    const int rowBytes = img.width() * img.depth() / 8;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t *row = img.scanLine(y);
        for (int i = 0; i < rowBytes; ++i) {
            uint32_t h = (uint32_t(y) * 40503u + uint32_t(i)) * 2654435761u + seed;
            h ^= h >> 13;
            row[i] = uint8_t(h * 2246822519u >> 24);
        }
    }
}

// A record of every pixel of the main layer, then the layer painted over
// and committed, as a whole-picture filter leaves it. oneImage: the layer's
// committed copy is its image.
struct WholePicture {
    Fixture f;
    std::string before, after;

    WholePicture(int depth, bool oneImage, int width = kPictureW, int height = kPictureH)
        : f(width, height, depth, true)
    {
        Layer *main = f.doc.mainLayer;
        paintNoise(*main, 1);
        main->origBuf = oneImage ? main->imageBuf : main->imageBuf.clone();
        f.store.undoStack.clear();
        before = documentSnapshot(f.doc);
        const QRect r = main->imageBuf.rect();
        f.store.putImageData(r, r, nullptr, nullptr, nullptr, false, main, true);
        paintNoise(*main, 2);
        if (!oneImage)
            main->origBuf = main->imageBuf.clone();
        after = documentSnapshot(f.doc);
    }
};

bool onDisk(const QString &path)
{
    struct stat st;
    return ::stat(localPath(path).c_str(), &st) == 0;
}

} // namespace

TEST(UndoOppositeWrites, AWholePictureStepWritesItsOppositeOffTheCallingThread)
{
    // Held, the writes show that the step returned without them; released,
    // the records give each picture back.
    for (int depth : {8, 24, 32}) {
        WholePicture w(depth, false);
        Fixture &f = w.f;
        holdUndoRecordWrites(true);
        const int64_t here = undoRecordBytesWrittenHere();
        f.store.undoStep();
        EXPECT_LT(undoRecordBytesWrittenHere() - here, 4096) << depth;
        EXPECT_EQ(documentSnapshot(f.doc), w.before) << depth;
        EXPECT_EQ(f.store.redoStack.size(), 1u) << depth;
        holdUndoRecordWrites(false);

        f.store.redoStep();
        EXPECT_EQ(documentSnapshot(f.doc), w.after) << depth;
        f.store.undoStep();
        EXPECT_EQ(documentSnapshot(f.doc), w.before) << depth;
        ASSERT_FALSE(f.store.isStackEmpty(Redo)) << depth;
        f.store.redoStep();
        EXPECT_EQ(documentSnapshot(f.doc), w.after) << depth;
    }
}

TEST(UndoOppositeWrites, AStackWithAWrittenRecordIsNotEmptyWithoutWaiting)
{
    // A small step undone (its opposite written at once), then a whole
    // picture (its opposite held): the redo stack's answer needs no write.
    // Released, both redo.
    WholePicture w(24, false);
    Fixture &f = w.f;
    Layer *main = f.doc.mainLayer;
    f.store.putImageData(QRect(0, 0, 8, 8), QRect(0, 0, 8, 8), nullptr, nullptr, nullptr, false, main, true);
    holdUndoRecordWrites(true);
    bool waited = true;
    {
        ReleaseWhenAwaited release;
        f.store.undoStep();
        f.store.undoStep();
        ASSERT_EQ(f.store.redoStack.size(), 2u);
        EXPECT_FALSE(f.store.isStackEmpty(Redo));
        EXPECT_TRUE(f.store.isStackEmpty(Undo));
        waited = release.end();
    }
    EXPECT_FALSE(waited);
    EXPECT_EQ(documentSnapshot(f.doc), w.before);
    f.store.redoStep();
    f.store.redoStep();
    EXPECT_EQ(documentSnapshot(f.doc), w.after);
}

// A step of the window's thread that has to wait for a record still being
// written shows the wait cursor while it waits, whichever wait it is (for
// one file, for a folder, for the writes that hold pictures); a wait that
// finds the write ended, and a wait on another thread, show none.
TEST(UndoOppositeWrites, TheWindowThreadWaitsForARecordUnderTheWaitCursor)
{
    const struct {
        const char *what;
        std::function<void(Fixture &)> wait;
    } waits[] = {
        {"the stack's answer", [](Fixture &f) { EXPECT_FALSE(f.store.isStackEmpty(Redo)); }},
        {"the folder's writes", [](Fixture &f) { awaitUndoRecordWrites(localPath(f.store.tmpPath)); }},
        {"the writes holding pictures", [](Fixture &) { awaitStartedUndoRecordWrites(); }},
    };
    for (const auto &c : waits) {
        SCOPED_TRACE(c.what);
        WholePicture w(24, false, 64, 48);
        Fixture &f = w.f;
        ASSERT_TRUE(WaitCursor::onWindowThread());
        holdUndoRecordWrites(true);
        f.store.undoStep();
        const int shown = WaitCursor::shownCount();
        {
            ReleaseWhenAwaited release;
            c.wait(f);
            ASSERT_TRUE(release.end());
            EXPECT_EQ(release.cursorAtTheWait(), int(Qt::WaitCursor));
        }
        EXPECT_EQ(WaitCursor::shownCount(), shown + 1);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // The write has ended: nothing to wait for.
        c.wait(f);
        EXPECT_EQ(WaitCursor::shownCount(), shown + 1);
        f.store.redoStep();
        EXPECT_EQ(documentSnapshot(f.doc), w.after);
    }

    // Another thread waits: the window's cursor stays.
    WholePicture w(24, false, 64, 48);
    holdUndoRecordWrites(true);
    w.f.store.undoStep();
    const int shown = WaitCursor::shownCount();
    {
        ReleaseWhenAwaited release;
        std::thread([&] { awaitUndoRecordWrites(localPath(w.f.store.tmpPath)); }).join();
        ASSERT_TRUE(release.end());
        EXPECT_EQ(release.cursorAtTheWait(), -1);
    }
    EXPECT_EQ(WaitCursor::shownCount(), shown);
}

TEST(UndoOppositeWrites, AnOppositeThatCannotBeWrittenLeavesNoRecord)
{
    // As when it is written on the calling thread (a layer whose committed
    // copy is its image): the step is done, the opposite is neither on the
    // stack nor on disk, and the error stream says so.
    for (bool oneImage : {false, true}) {
        WholePicture w(24, oneImage);
        Fixture &f = w.f;
        testing::internal::CaptureStderr();
        {
            testsupport::FileSizeLimit limit(64 * 1024);
            f.store.undoStep();
            EXPECT_TRUE(f.store.isStackEmpty(Redo)) << oneImage;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(documentSnapshot(f.doc), w.before) << oneImage;
        EXPECT_FALSE(onDisk(f.store.tmpPath + "/redo0")) << oneImage;
        if (!oneImage) {
            EXPECT_NE(err.find("could not be written"), std::string::npos) << err;
        }
        // With room again, the next step keeps its opposite.
        f.store.undoStep();
        f.store.putImageData(QRect(0, 0, kPictureW, kPictureH), QRect(0, 0, kPictureW, kPictureH), nullptr, nullptr, nullptr, false,
                             f.doc.mainLayer, true);
        f.store.undoStep();
        EXPECT_EQ(f.store.redoStack.size(), 1u) << oneImage;
    }
}

TEST(UndoOppositeWrites, AnUndoRightAfterARedoTakesThePixelsItsRecordIsWrittenFrom)
{
    // The redo's opposite is written (held) from the committed pixels the
    // redo replaced. The undo right after waits for that write and takes
    // those pixels from it instead of reading them back from the file, and
    // gives the picture back byte for byte. A write that fails leaves no
    // record, as always: the undo then changes nothing.
    for (int depth : {8, 24, 32})
        for (bool fails : {false, true}) {
            WholePicture w(depth, false);
            Fixture &f = w.f;
            f.store.undoStep();
            awaitUndoRecordWrites(localPath(f.store.tmpPath));
            holdUndoRecordWrites(true);
            f.store.redoStep();
            ASSERT_EQ(f.store.undoStack.size(), 1u) << depth;
            const int64_t read = undoPixelBytesReadHere();
            testing::internal::CaptureStderr();
            {
                std::optional<testsupport::FileSizeLimit> limit;
                if (fails)
                    limit.emplace(64 * 1024);
                ReleaseWhenAwaited release;
                f.store.undoStep();
                EXPECT_TRUE(release.end()) << depth;
            }
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(undoPixelBytesReadHere() - read, 0) << depth << fails;
            if (fails) {
                EXPECT_EQ(documentSnapshot(f.doc), w.after) << depth;
                EXPECT_TRUE(f.store.undoStack.empty()) << depth;
                EXPECT_TRUE(f.store.redoStack.empty()) << depth;
                EXPECT_FALSE(onDisk(f.store.tmpPath + "/undo0")) << depth;
                EXPECT_NE(err.find("could not be written"), std::string::npos) << err;
                continue;
            }
            EXPECT_EQ(documentSnapshot(f.doc), w.before) << depth;
            f.store.redoStep();
            EXPECT_EQ(documentSnapshot(f.doc), w.after) << depth;
            f.store.undoStep();
            EXPECT_EQ(documentSnapshot(f.doc), w.before) << depth;
        }
}

TEST(UndoOppositeWrites, UndoAndRedoInQuickSuccessionReadWhatTheWritesLeave)
{
    // A whole-picture cut, stored first and compressed in the background:
    // each step reads the record the step before is still writing.
    setUndoStoredFirstBytes(int64_t(1) << 20);
    {
        Fixture f(1200, 900, 24, true);
        paintPhoto(*f.doc.mainLayer);
        ASSERT_NE(f.addLayer(f.doc.mainLayer->imageBuf.clone(), 0, 0), nullptr);
        f.store.undoStack.clear();
        const std::string before = documentSnapshot(f.doc);
        cutWholePicture(f);
        const std::string cut = documentSnapshot(f.doc);
        for (int round = 0; round < 4; ++round) {
            f.store.undoStep();
            EXPECT_EQ(documentSnapshot(f.doc), before) << round;
            f.store.redoStep();
            EXPECT_EQ(documentSnapshot(f.doc), cut) << round;
        }
    }
    finishUndoRecordRewrites();
    setUndoStoredFirstBytes(0);
}

TEST(UndoOppositeWrites, AStoreThatEndsWaitsForTheWritesAndLeavesNoFile)
{
    // The writes are held until the store's end waits for them; a record
    // kept past the end has no file left either.
    QString folder;
    UnRedoEntryPtr kept;
    holdUndoRecordWrites(true);
    ReleaseWhenAwaited release;
    {
        WholePicture w(24, false);
        w.f.store.undoStep();
        folder = w.f.store.tmpPath;
        kept = w.f.store.redoStack.front();
    }
    EXPECT_TRUE(release.end());
    EXPECT_FALSE(onDisk(folder));
    kept.reset();
    EXPECT_FALSE(onDisk(folder));
}

TEST(UndoOppositeWrites, ANewStepDropsTheRedoRecordsWithoutWaitingForTheirWrites)
{
    // An undone whole-picture step whose opposite is still being written
    // (held), then a new step, which empties the redo stack: it goes on
    // without waiting, and the opposite's file goes as its write ends, also
    // when the store ends first. The new step's record undoes as before.
    for (bool endWhileHeld : {false, true}) {
        QString folder;
        int deferred = 0;
        bool waited = false;
        holdUndoRecordWrites(true);
        {
            ReleaseWhenAwaited release;
            WholePicture w(24, false);
            Fixture &f = w.f;
            folder = f.store.tmpPath;
            f.store.undoStep();
            ASSERT_EQ(f.store.redoStack.size(), 1u);
            const int discards = undoRecordDiscardsDeferred();
            Layer *main = f.doc.mainLayer;
            f.store.putImageData(QRect(0, 0, 8, 8), QRect(0, 0, 8, 8), nullptr, nullptr, nullptr, false, main, true);
            deferred = undoRecordDiscardsDeferred() - discards;
            EXPECT_TRUE(f.store.redoStack.empty()) << endWhileHeld;
            if (!endWhileHeld) {
                waited = release.end();
                awaitUndoRecordWrites(localPath(folder));
                EXPECT_FALSE(onDisk(folder + "/redo0"));
                main->imageBuf.scanLine(0)[0] ^= 0xff;
                main->origBuf = main->imageBuf.clone();
                f.store.undoStep();
                EXPECT_EQ(documentSnapshot(f.doc), w.before);
            }
        }
        if (endWhileHeld) {
            // The store's end is what waited.
            EXPECT_FALSE(onDisk(folder));
        } else {
            EXPECT_FALSE(waited);
        }
        EXPECT_EQ(deferred, 1) << endWhileHeld;
        holdUndoRecordWrites(false);
    }
}

namespace {

// A floating layer over the whole of an RGB photo, cut: the layer's record,
// the main image's, their group.
struct WholeCut {
    Fixture f{1200, 900, 24, true};
    std::string before, cut;

    WholeCut()
    {
        paintPhoto(*f.doc.mainLayer);
        f.addLayer(f.doc.mainLayer->imageBuf.clone(), 0, 0);
        f.store.undoStack.clear();
        before = documentSnapshot(f.doc);
        cutWholePicture(f);
        cut = documentSnapshot(f.doc);
    }
};

} // namespace

TEST(UndoOppositeWrites, AWholePictureCutsUndoAndRedoWriteNoRecordOnTheCallingThread)
{
    // Two pictures of opposite records for the undo (the main image twice),
    // three for the redo (the layer and the main image twice), all written
    // on threads of their own; each step gives its picture back.
    WholeCut w;
    Fixture &f = w.f;
    const int64_t picture = 1200 * 900 * 3;
    for (int round = 0; round < 2; ++round) {
        int64_t here = undoRecordBytesWrittenHere();
        f.store.undoStep();
        EXPECT_LT(undoRecordBytesWrittenHere() - here, picture / 16) << round;
        EXPECT_EQ(documentSnapshot(f.doc), w.before) << round;
        here = undoRecordBytesWrittenHere();
        f.store.redoStep();
        EXPECT_LT(undoRecordBytesWrittenHere() - here, picture / 16) << round;
        EXPECT_EQ(documentSnapshot(f.doc), w.cut) << round;
    }
}

TEST(UndoOppositeWrites, AGroupComesOffWithoutWaitingForTheWritesOfItsRecords)
{
    // The cut redone with the writes held: the layer's record and the image
    // record are both still being written under their group. Taking the
    // group off waits for neither; each is waited for as it is taken, and
    // the undo gives the picture back.
    WholeCut w;
    Fixture &f = w.f;
    f.store.undoStep();
    awaitUndoRecordWrites(localPath(f.store.tmpPath));
    holdUndoRecordWrites(true);
    f.store.redoStep();
    ASSERT_EQ(f.store.undoStack.size(), 3u);
    bool waited = true;
    {
        ReleaseWhenAwaited release;
        const UnRedoEntryPtr group = f.store.popEntry(Undo);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->kind, Multistep);
        waited = release.end();
        f.store.pushEntry(group, Undo);
    }
    EXPECT_FALSE(waited);
    f.store.undoStep();
    EXPECT_EQ(documentSnapshot(f.doc), w.before);
    f.store.redoStep();
    EXPECT_EQ(documentSnapshot(f.doc), w.cut);
}

TEST(UndoOppositeWrites, ACutUndoneWithoutRoomForTheLayersOppositeKeepsTheRest)
{
    // As when every record was written on the calling thread: the cut is
    // undone; the opposite of the image record (the cut's plain fill, a
    // small file) is kept, that of the layer record (the photo) is neither
    // kept nor left on disk, and their group stays.
    WholeCut w;
    Fixture &f = w.f;
    testing::internal::CaptureStderr();
    {
        testsupport::FileSizeLimit limit(64 * 1024);
        f.store.undoStep();
        ASSERT_NE(f.store.topEntry(Redo), nullptr);
    }
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(f.store.redoStack.size(), 2u);
    EXPECT_EQ(f.store.redoStack[0]->kind, ImageData);
    EXPECT_EQ(f.store.redoStack[1]->kind, Multistep);
    EXPECT_EQ(documentSnapshot(f.doc), w.before);
    EXPECT_EQ(QDir(f.store.tmpPath).entryList({"redo*"}, QDir::Files), QStringList{"redo0"});
}
