// The store: recording, the saved mark, stack signals, record files and the
// sweep of folders left by earlier runs.
#include "UndoTestUtil.h"

#include "document/UndoFiles.h"
#include "kplatform.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace undotest;
using Lines = std::vector<std::string>;

// The document here never gets newDoc. The color, layer number and multistep puts must then leave
// the undo stack empty, while putSpecificData pushes its entry even so.
TEST(UndoStore, NothingIsRecordedBeforeTheFirstDocument)
{
    ensureApp();
    Panel panel;
    KanvoxDoc doc;
    KanvoxUnRedo store(nullptr, &doc, nullptr, &panel);
    // Stops the test early if the store has no folder, so that the empty stack checked below is
    // not put down to that.
    ASSERT_TRUE(store.tmpDirValid);
    store.putColorData(qRgb(1, 2, 3), 4);
    store.putLayerNum(0);
    store.putMultistep(2);
    EXPECT_TRUE(store.undoStack.empty());
    store.putSpecificData();
    ASSERT_EQ(store.undoStack.size(), 1u);
    EXPECT_EQ(store.undoStack.back()->kind, SpecificData);
}

TEST(UndoStore, NullColourPanelFailsTheConstruction)
{
    KanvoxDoc doc;
    // The first and third arguments are null in stores that do get built elsewhere in these tests,
    // so the throw here comes from the fourth one, the panel.
    EXPECT_THROW(KanvoxUnRedo(nullptr, &doc, nullptr, nullptr), std::bad_alloc);
}

// The mark is a place in the undo stack, not a flag cleared by the next action. It is set at three
// records, so undoing to two makes the document changed and redoing to three makes it unchanged
// again.
TEST(UndoStore, SavedMarkFollowsTheUndoStack)
{
    Fixture f;
    for (int i = 0; i < 3; ++i)
        f.store.putColorData(qRgb(i, 0, 0), i);
    EXPECT_TRUE(f.store.isChanged());
    // The event lists are compared whole and in order, so earlier events must be dropped before
    // each step that is checked.
    f.events.clear();
    f.store.setSaved();
    EXPECT_FALSE(f.store.isChanged());
    EXPECT_EQ(f.events, (Lines{"documentChanged 0"}));
    f.events.clear();
    f.store.undoStep();
    // The first undo fills an empty redo stack, hence "emptyRedo 0". No emptyUndo event comes,
    // since two records are still there to undo.
    EXPECT_EQ(f.events, (Lines{"documentChanged 1", "emptyRedo 0", "undo"}));
    EXPECT_TRUE(f.store.isChanged());
    f.events.clear();
    f.store.redoStep();
    // Redoing the one undone record empties the redo stack, and that is signaled before the saved
    // mark is reached.
    EXPECT_EQ(f.events, (Lines{"emptyRedo 1", "documentChanged 0", "redo"}));
    EXPECT_FALSE(f.store.isChanged());
}

TEST(UndoStore, PutAfterUndoEmptiesTheRedoStackFirst)
{
    Fixture f;
    f.store.putColorData(qRgb(1, 1, 1), 1);
    f.store.undoStep();
    ASSERT_EQ(f.store.redoStack.size(), 1u);
    f.events.clear();
    f.store.putColorData(qRgb(2, 2, 2), 2);
    // After the undo the undo stack is empty and the redo stack holds one record, so this put
    // turns both states around. Listeners must hear that redo is gone before they hear that undo
    // is there.
    EXPECT_EQ(f.events, (Lines{"emptyRedo 1", "emptyUndo 0", "documentChanged 1"}));
    EXPECT_TRUE(f.store.redoStack.empty());
}

TEST(UndoStore, NewDocumentClearsBothStacks)
{
    Fixture f;
    f.store.putColorData(qRgb(1, 1, 1), 1);
    f.store.putColorData(qRgb(1, 1, 1), 2);
    // Two puts and one undo leave a record on each stack, so newDoc has something to clear in
    // both.
    f.store.undoStep();
    f.doc.newDoc(4, 4, 8, 0, 2);
    EXPECT_TRUE(f.store.undoStack.empty());
    EXPECT_TRUE(f.store.redoStack.empty());
    // Clearing the stacks must not leave recording turned off, or edits to the new document would
    // go unrecorded.
    EXPECT_TRUE(f.store.recording);
}

TEST(UndoStore, InsertRemoveFilesHoldTheRemovedPixels)
{
    // The byte counts are of unpacked pixels. Removing 3 columns of 100 rows at 1 byte a pixel
    // gives 300, and removing 2 rows of 40 pixels at 3 bytes gives 240. An insert removes nothing,
    // so its file unpacks to 0 bytes.
    struct Case {
        bool horizontal;
        int pos, num, depth, w, h;
        bool insert;
        size_t bytes;
    } cases[] = {
        {true, 10, 3, 8, 20, 100, false, 300},
        {false, 5, 2, 24, 40, 10, false, 240},
        {true, 1, 2, 8, 20, 10, true, 0},
    };
    for (const Case &c : cases) {
        Fixture f(c.w, c.h, c.depth);
        KanvoxImage &img = f.doc.currentLayer()->imageBuf;
        // The pattern gives neighboring columns and rows different bytes, so a record taken from a
        // place one off does not match.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.bytesPerLine(); ++x)
                img.scanLine(y)[x] = uint8_t(x + 7 * y);
        // This call records the pixels and leaves the image as it is, which is why the expected
        // bytes can still be read from the image afterwards.
        f.store.putInsRemData(c.horizontal, c.pos, c.num, c.insert);
        ASSERT_EQ(f.store.undoStack.size(), 1u);
        const auto *d = f.store.undoStack.back()->as<InsRemUndoData>();
        EXPECT_EQ(d->fileName, f.undoFile(0));
        EXPECT_EQ(size_t(d->dataSize), c.bytes);
        const std::vector<uint8_t> got = gunzipFile(d->fileName);
        ASSERT_EQ(got.size(), c.bytes);
        std::vector<uint8_t> want;
        // Columns are cut out by byte offset, so pos and num are scaled by the bytes of a pixel.
        // The first case takes bytes 10 to 12 of each row. Removed rows are taken whole, by
        // bytesPerLine.
        const int b = img.depth() / 8;
        if (!c.insert && c.horizontal)
            for (int y = 0; y < img.height(); ++y)
                want.insert(want.end(), img.scanLine(y) + c.pos * b, img.scanLine(y) + (c.pos + c.num) * b);
        else if (!c.insert)
            for (int y = c.pos; y < c.pos + c.num; ++y)
                want.insert(want.end(), img.scanLine(y), img.scanLine(y) + img.bytesPerLine());
        EXPECT_EQ(got, want);
        // Undo writes the opposite record to the first redo name.
        f.store.undoStep();
        ASSERT_EQ(f.store.redoStack.size(), 1u);
        EXPECT_EQ(f.store.redoStack.back()->as<InsRemUndoData>()->fileName, f.store.tmpPath + "/redo0");
        // With its one record undone, the undo count is back at 0.
        EXPECT_EQ(f.store.undoCount, 0);
    }
}

namespace {

// The record files in the store's folder, and the files the live records
// of both stacks name, by name.
std::set<std::string> recordFilesInFolder(const Fixture &f)
{
    std::set<std::string> out;
    // The folder also holds files that belong to no record, such as the lock and the pid, so names
    // are filtered by prefix.
    for (const QString &n : QDir(f.store.tmpPath).entryList(QDir::Files | QDir::Hidden))
        if (n.startsWith("undo") || n.startsWith("redo"))
            out.insert(n.toStdString());
    return out;
}

std::set<std::string> filesOfLiveRecords(const Fixture &f)
{
    std::set<std::string> out;
    // The folder's path is dropped, because the listing this set is compared with has bare names.
    auto add = [&](const QString &path) { out.insert(QFileInfo(path).fileName().toStdString()); };
    for (const auto *stack : {&f.store.undoStack, &f.store.redoStack})
        for (const UnRedoEntryPtr &e : *stack) {
            // as gives null for a record of another type, so the chain finds the one that fits. A
            // record of none of these three types adds no name.
            if (const auto *d = e->as<UnRedoImageData>())
                add(d->fileName);
            else if (const auto *d = e->as<LayerUndoData>())
                add(d->fileName);
            else if (const auto *d = e->as<InsRemUndoData>())
                add(d->fileName);
        }
    return out;
}

} // namespace

// A record's file goes with the record: undone, redone, or dropped with
// the redo stack when a new edit comes.
TEST(UndoStore, TheFolderHoldsOnlyTheFilesOfLiveRecords)
{
    struct Case {
        const char *kind;
        std::function<void(Fixture &, int)> edit;
    };
    const Case cases[] = {
        {"image data",
         [](Fixture &f, int i) {
             f.store.putImageData(QRect(i, 0, 2, 2), QRect(i, 0, 2, 2), nullptr, nullptr, nullptr, false,
                                  f.doc.mainLayer, true);
         }},
        {"layer data", [](Fixture &f, int) { f.store.putLayerData(f.doc.currentLayer(), ChangeLayerImage); }},
        {"insert and remove", [](Fixture &f, int i) { f.store.putInsRemData(true, i, 1, false); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Fixture f(24, 16, 8, true);
        // The names are gathered in a set, so two records sharing one file would make it smaller
        // than the record count. The last comparison finds both a file left behind and a file
        // missing.
        auto check = [&](size_t records, const char *when) {
            EXPECT_EQ(f.store.undoStack.size() + f.store.redoStack.size(), records) << when;
            EXPECT_EQ(filesOfLiveRecords(f).size(), records) << when;
            EXPECT_EQ(recordFilesInFolder(f), filesOfLiveRecords(f)) << when;
        };
        // The undo and redo stacks go from 3 and 0 to 1 and 2 after two undos, then to 2 and 1
        // after one redo. Records move between the stacks, so the total stays 3.
        for (int i = 0; i < 3; ++i)
            c.edit(f, i);
        check(3, "three edits");
        f.store.undoStep();
        f.store.undoStep();
        check(3, "two undone");
        f.store.redoStep();
        check(3, "one redone");
        // The one record left to redo is dropped and the new one joins the two on the undo stack,
        // so the total is 3 again. A file kept for the dropped record would show as a fourth name.
        c.edit(f, 5);
        ASSERT_TRUE(f.store.redoStack.empty());
        check(3, "a new edit");
        f.doc.newDoc(8, 8, 8, 0, 2);
        check(0, "a new document");
    }
}

TEST(UndoStore, ClearSpecificDataStopsAtOtherRecords)
{
    Fixture f;
    f.store.putColorData(0, 1);
    f.store.putSpecificData();
    f.store.putSpecificData();
    // Pushed straight onto the redo stack and after the puts, because a put empties that stack.
    f.store.pushEntry(std::make_shared<UnRedoEntry>(SpecificData), Redo);
    f.store.clearSpecificData();
    // The two specific records on top are taken off and the color record below them ends the
    // clearing. The redo stack holds nothing else, so it ends up empty.
    ASSERT_EQ(f.store.undoStack.size(), 1u);
    EXPECT_EQ(f.store.undoStack[0]->kind, ColorData);
    EXPECT_TRUE(f.store.redoStack.empty());
}

TEST(UndoStore, FolderIsPrivateAndGoesWithTheStore)
{
    ensureApp();
    Panel panel;
    QString path;
    {
        KanvoxDoc doc;
        KanvoxUnRedo store(nullptr, &doc, nullptr, &panel);
        // The path is copied out of the block, since the store is destroyed at the block's end and
        // the last check needs it.
        path = store.tmpPath;
        struct stat st;
        // lstat does not follow links, so a link to a folder would fail the S_ISDIR check.
        ASSERT_EQ(::lstat(localPath(path).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith("dessinova6"));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

namespace {

// Noon local time keeps the time well inside the wanted day. utime sets the access and the
// modification time alike.
void setChanged(const std::string &path, const QDate &changed)
{
    const time_t t = QDateTime(changed, QTime(12, 0)).toSecsSinceEpoch();
    struct utimbuf times = {t, t};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// Making a file in the folder later moves its modification time to now, so a test that needs the
// old date must call setChanged again.
void makeFolder(const std::string &path, const QDate &changed)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    setChanged(path, changed);
}

} // namespace

// A folder is stale when it was changed in an earlier month or year, or more than 7 days ago.
// February 28 is just 5 days before March 5 and December 30 just 3 before January 2, yet both go,
// while March 1 stays after 4 days.
TEST(UndoStore, SweepRemovesOnlyStaleFoldersOfThisUser)
{
    struct Case {
        const char *name;
        QDate changed, today;
        bool removed;
    } cases[] = {
        {"dessinova6-feb28", QDate(2026, 2, 28), QDate(2026, 3, 5), true},  // earlier month
        {"dessinova6-mar01", QDate(2026, 3, 1), QDate(2026, 3, 5), false},
        {"dessinova6-mar12", QDate(2026, 3, 12), QDate(2026, 3, 20), true}, // 8 days
        {"dessinova6-mar13", QDate(2026, 3, 13), QDate(2026, 3, 20), false}, // 7 days
        {"dessinova6-y2025", QDate(2025, 12, 30), QDate(2026, 1, 2), true},  // earlier year
        {"other-mar01", QDate(2026, 1, 1), QDate(2026, 3, 20), false},       // another prefix
    };
    for (const Case &c : cases) {
        // Each case has its own base folder, since the cases differ in today's date and a sweep
        // looks at all of its base.
        testsupport::TempDir base;
        const std::string path = base.file(c.name);
        makeFolder(path, c.changed);
        const auto removed = sweepStaleUndoFolders(QString::fromStdString(base.path()), c.today);
        EXPECT_EQ(removed.size(), c.removed ? 1u : 0u) << c.name;
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(path)), !c.removed) << c.name;
    }
}

TEST(UndoStore, SweepSkipsLinksLiveFoldersAndOtherOwners)
{
    testsupport::TempDir base, outside;
    const QDate old(2020, 1, 1), today(2026, 3, 20);
    // A link to an old folder elsewhere: neither the link nor its target go.
    const std::string target = outside.file("victim");
    makeFolder(target, old);
    ASSERT_EQ(::symlink(target.c_str(), base.file("dessinova6-link").c_str()), 0);
    // A folder whose store still runs.
    const std::string live = base.file("dessinova6-live");
    makeFolder(live, old);
    const int fd = ::open((live + "/lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file, not to the process, so the sweep's own open of this
    // lock is refused even though it runs in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Creating the lock file renewed the folder's modification time. Without setting it back, the
    // folder would stay for being recent and the lock would not be tested.
    setChanged(live, old);
    // A plain file of the name.
    testsupport::writeFile(base.file("dessinova6-file"), std::string("x"));
    EXPECT_TRUE(sweepStaleUndoFolders(QString::fromStdString(base.path()), today).empty());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(target)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(live)));
    // Another account's stale folder stays: swept as that other account.
    testsupport::TempDir others;
    const std::string foreign = others.file("dessinova6-foreign");
    makeFolder(foreign, old);
    // The folder really belongs to this user. Passing a different user id makes it foreign to the
    // sweep without needing a second account.
    EXPECT_TRUE(sweepStaleUndoFolders(QString::fromStdString(others.path()), today, ::geteuid() + 1).empty());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(foreign)));
    // Once the store is gone the folder is stale.
    ::close(fd);
    // Closing the descriptor released the lock, so the live folder is now just old. The count of 1
    // also shows that the link and the plain file are still passed over.
    EXPECT_EQ(sweepStaleUndoFolders(QString::fromStdString(base.path()), today).size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(live)));
}

// This sweep takes no date. It goes by the process id in the folder's pid file and by the lock, so
// a folder changed just now can go too.
TEST(UndoStore, FoldersOfEndedRunsGoAtOnceOthersStay)
{
    // A process that has ended: a child reaped before the sweep.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running the exit handlers or flushing the buffers it shares by
    // copy with the test process.
    if (child == 0)
        ::_exit(0);
    // Until it is waited for, an ended child still has an entry in the process table and its id
    // would still seem to be in use.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // The parent of the test process serves as the other run that is still alive. The text is the
    // decimal id and a newline, as makeUndoFolder writes it.
    const std::string ended = std::to_string(child) + "\n", live = std::to_string(::getppid()) + "\n";

    testsupport::TempDir base;
    const QDate today(2026, 3, 20);
    struct Case {
        const char *name;
        const char *pid; // nullptr: no record
        bool locked, removed;
    } cases[] = {
        {"dessinova6-ended", ended.c_str(), false, true},
        {"dessinova6-live", live.c_str(), false, false},   // another process still runs
        {"dessinova6-held", ended.c_str(), true, false},   // its store holds the lock
        {"dessinova6-norecord", nullptr, false, false},    // an older run's, or being made
        {"dessinova6-garbage", "12ab\n", false, false},
        {"dessinova6-zero", "0\n", false, false},
        {"other-ended", ended.c_str(), false, false},      // another prefix
    };
    // The descriptors are kept open until after the sweep, because closing one would release its
    // lock.
    std::vector<int> locks;
    for (const Case &c : cases) {
        makeFolder(base.file(c.name), today);
        if (c.pid)
            testsupport::writeFile(base.file(c.name) + "/pid", std::string(c.pid));
        if (c.locked) {
            const int fd = ::open((base.file(c.name) + "/lock").c_str(), O_RDWR | O_CREAT, 0600);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    // One folder goes: right prefix, a readable id of an ended process and no lock held. Each
    // other case fails one of these conditions.
    EXPECT_EQ(sweepFoldersOfEndedRuns(QString::fromStdString(base.path())).size(), 1u);
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(base.file(c.name))), !c.removed) << c.name;
    // Another account's folders are never its own.
    for (int fd : locks)
        ::close(fd);
    // With its lock released, the held folder now meets the other conditions for removal, so the
    // owner check alone keeps it.
    EXPECT_TRUE(sweepFoldersOfEndedRuns(QString::fromStdString(base.path()), ::geteuid() + 1).empty());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(base.file("dessinova6-held"))));
}

TEST(UndoStore, AFolderRecordsTheProcessThatMadeIt)
{
    UndoFolder folder = makeUndoFolder();
    ASSERT_FALSE(folder.path.isEmpty());
    const std::vector<unsigned char> pid = testsupport::readFile(localPath(folder.path) + "/pid");
    EXPECT_EQ(std::string(pid.begin(), pid.end()), std::to_string(::getpid()) + "\n");
    releaseUndoFolder(folder);
    kp_remove_tree(localPath(folder.path).c_str());
}

TEST(UndoStore, ASweepTryingTheLockAsAFolderIsMadeLeavesItToTheStore)
{
    // Another run's sweep tries the lock of every folder it finds, and may
    // come just as a store makes its folder; the store still gets its
    // folder, locked, and the sweep finds it in use.
    static int probe = -1;
    setUndoFolderLockHook([](const std::string &lock) {
        probe = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        // If the probe gets the lock, it keeps it while the folder is being made, as a sweep would
        // at the worst moment. If it is refused, it lets go of the descriptor and -1 marks that
        // there is nothing to close.
        if (probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0) {
            ::close(probe);
            probe = -1;
        }
    });
    UndoFolder folder = makeUndoFolder();
    // The hook is global, so it is removed before other folders are made.
    setUndoFolderLockHook(nullptr);
    // The probe must be closed before the check below. Otherwise its own lock could be what
    // refuses the second try, and the test would pass without the store holding anything.
    if (probe >= 0)
        ::close(probe);
    ASSERT_FALSE(folder.path.isEmpty());
    const int other = ::open((localPath(folder.path) + "/lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // A nonzero result means the lock is refused, so the folder still holds it. LOCK_NB makes the
    // call return at once instead of waiting.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    // No file of this interim name may stay behind in the finished folder.
    EXPECT_FALSE(QFileInfo::exists(folder.path + "/lock.new"));
    releaseUndoFolder(folder);
    kp_remove_tree(localPath(folder.path).c_str());
}
