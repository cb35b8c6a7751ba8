// Large record files written stored and compressed afterwards in the
// background: the steps of a whole-picture cut compress nothing themselves
// and read what the stored files hold; a compression that fails keeps the
// stored file; the store's end leaves no file behind.
#include "UndoTestUtil.h"

#include "document/UndoFiles.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace undotest;

namespace {

constexpr int kW = 1200, kH = 1200; // 4.3 MB of RGB: read through the large buffer

// Stored first from 1 MiB, the compressions held until released; both
// undone at the end of the test.
struct Background {
    Background()
    {
        setUndoStoredFirstBytes(int64_t(1) << 20);
        holdUndoRecordRewrites(true);
    }
    ~Background()
    {
        holdUndoRecordRewrites(false);
        finishUndoRecordRewrites();
        setUndoStoredFirstBytes(0);
    }
};

struct CutFixture : Fixture {
    CutFixture() : Fixture(kW, kH, 24, true)
    {
        paintPhoto(*doc.mainLayer);
        addLayer(doc.mainLayer->imageBuf.clone(), 0, 0);
        store.undoStack.clear();
    }
};

// The cut undone gives before, done again gives cut.
void expectUndoAndRedo(Fixture &f, const std::string &before, const std::string &cut)
{
    f.store.undoStep();
    EXPECT_EQ(documentSnapshot(f.doc), before);
    f.store.redoStep();
    EXPECT_EQ(documentSnapshot(f.doc), cut);
}

int64_t fileSize(const QString &path)
{
    struct stat st;
    return ::stat(localPath(path).c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

} // namespace

TEST(UndoBackgroundFiles, ACutItsUndoAndRedoCompressNothingThemselvesAndTheFilesEndCompressed)
{
    Background bg;
    CutFixture f;
    const std::string before = documentSnapshot(f.doc);
    const int64_t deflated = undoBytesDeflatedInForeground();
    const int done = undoRecordRewritesDone();

    cutWholePicture(f);
    const std::string cut = documentSnapshot(f.doc);
    ASSERT_EQ(f.store.undoStack.size(), 3u);
    // Served from the stored files: no compression has run yet.
    expectUndoAndRedo(f, before, cut);
    EXPECT_EQ(undoBytesDeflatedInForeground(), deflated);
    EXPECT_EQ(undoRecordRewritesDone(), done);

    // Released, the files of the records on the stack are compressed and
    // hold the same bytes; undo and redo read them as before.
    const std::vector<uint8_t> layerRecord = gunzipFile(f.undoFile(0));
    const int64_t stored = fileSize(f.undoFile(0));
    holdUndoRecordRewrites(false);
    finishUndoRecordRewrites();
    EXPECT_GT(undoRecordRewritesDone(), done);
    EXPECT_LT(fileSize(f.undoFile(0)), stored / 2);
    EXPECT_EQ(gunzipFile(f.undoFile(0)), layerRecord);
    expectUndoAndRedo(f, before, cut);
}

TEST(UndoBackgroundFiles, ACompressionThatFailsKeepsTheStoredFileAndSaysSo)
{
    // The compression writes under a file-size limit it cannot keep to.
    Background bg;
    CutFixture f;
    const std::string before = documentSnapshot(f.doc);
    cutWholePicture(f);
    const std::string cut = documentSnapshot(f.doc);
    const int failed = undoRecordRewritesFailed();

    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    holdUndoRecordRewrites(false);
    finishUndoRecordRewrites();
    const std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(undoRecordRewritesFailed(), failed + 2) << err;
    EXPECT_NE(err.find("could not be compressed, kept as written"), std::string::npos) << err;
    // No file of a failed compression is left beside the records.
    for (const QString &name : QDir(f.store.tmpPath).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.startsWith(".rewrite")) << name.toStdString();
    expectUndoAndRedo(f, before, cut);
}

TEST(UndoBackgroundFiles, TheStoreEndsWithCompressionsPendingAndLeavesNoFile)
{
    // Even with a record kept past the store's end: its compression, still
    // waiting, is stopped with the store and never looks for its file.
    Background bg;
    const int failed = undoRecordRewritesFailed();
    UnRedoEntryPtr kept;
    QString folder;
    {
        CutFixture f;
        cutWholePicture(f);
        f.store.undoStep();
        f.store.redoStep();
        folder = f.store.tmpPath;
        kept = f.store.undoStack.front();
    }
    struct stat st;
    EXPECT_NE(::stat(localPath(folder).c_str(), &st), 0);
    holdUndoRecordRewrites(false);
    finishUndoRecordRewrites();
    EXPECT_EQ(undoRecordRewritesFailed(), failed);
    kept.reset();
    finishUndoRecordRewrites();
    EXPECT_NE(::stat(localPath(folder).c_str(), &st), 0);
}
