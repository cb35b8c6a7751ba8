// Folder loads in the foreground and on a thread of their own, cancel,
// kept selection and the folder counts of tooltips.
#include "BrowserTestUtil.h"

#include "core/ConfigFile.h"
#include "core/ReaderWriterMutex.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sys/stat.h>

using namespace browsertest;

namespace {

// The tests load real temporary folders into an icon list and check the state before, during and
// after a load. A background load returns at once and reports through a completion function that
// runs while the test pumps events, so results are read only after a flag shows that it ran. The
// list's lock is the shared state: the caller either takes the write hold and passes it to the
// load, or leaves that to the load.
class FolderLoad : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    FakeWindow w;
};

TEST_F(FolderLoad, BackgroundLoadWithTheHoldTakenKeepsTheListHeldUntilTheCompletion)
{
    writeManyImages(dir, 6);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    IconList list(&w, 4, 40, 40);
    int doneCalls = 0;
    bool result = false;
    ASSERT_TRUE(list.mutex().tryLockWrite());
    // The extra slashes must be gone from currentFolder(), which is compared with the plain path
    // below.
    list.setToNewDirInternal(QString::fromStdString(dir.path() + "//"), 12, true, false, true, true,
                             [&](bool ok) {
                                 ++doneCalls;
                                 result = ok;
                             });
    // Returned at once; the hold now belongs to the load.
    EXPECT_EQ(doneCalls, 0);
    EXPECT_FALSE(list.mutex().tryLockRead());
    // item() answers null while the load holds the list, so a caller has to check the pointer.
    EXPECT_EQ(list.item(0), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return doneCalls > 0; }));
    EXPECT_EQ(doneCalls, 1);
    EXPECT_TRUE(result);
    ASSERT_TRUE(list.mutex().tryLockRead());
    list.mutex().unlockRead();
    EXPECT_EQ(list.currentFolder(), QString::fromStdString(dir.path()));
    EXPECT_EQ(list.imageCount(), 6);
    EXPECT_EQ(list.folderCount(), 1);
    // The one folder comes before the six images, so item 0 is "sub" and the first image is item
    // 1.
    EXPECT_EQ(list.count(), 7);
    // The items name what they show at once, not only once laid out.
    for (bool laidOut : {false, true}) {
        SCOPED_TRACE(laidOut ? "laid out" : "before any layout");
        if (laidOut)
            list.layoutItems(4, 40, 40);
        ASSERT_NE(list.item(0), nullptr);
        EXPECT_EQ(list.item(0)->kind(), int(IconItemFolder));
        EXPECT_EQ(list.itemName(0), QStringLiteral("sub"));
        EXPECT_EQ(list.itemPath(1), QString::fromStdString(dir.file("img1000.png")));
    }
}

// Here the third argument is false and the caller takes no hold first, unlike the test above,
// which locks and passes true.
TEST_F(FolderLoad, BackgroundLoadTakesTheHoldOnItsOwnThread)
{
    writeManyImages(dir, 3);
    IconList list(&w, 4, 40, 40);
    bool done = false;
    list.setToNewDirInternal(QString::fromStdString(dir.path()), 12, false, false, false, true,
                             [&](bool) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(list.count(), 3);
    EXPECT_TRUE(list.isLoaded());
}

TEST_F(FolderLoad, KeptSelectionBeyondTheNewItemsFallsBackToTheFirst)
{
    writeManyImages(dir, 5);
    IconList list(&w, 4, 40, 40);
    ASSERT_TRUE(loadNow(list, dir.path()));
    // Five images give the indices 0 to 4, so 7 cannot be kept. The spy is made afterwards, so it
    // counts only what the reload emits.
    list.setSelectedIcon(7, true);
    QSignalSpy spy(&list, &IconList::selectedIconChanged);
    ASSERT_TRUE(loadNow(list, dir.path(), true));
    EXPECT_EQ(list.currentIndex(), 0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 0);

    list.setSelectedIcon(3, false);
    // The signal comes once after a reload even though the index stays 3.
    spy.clear();
    ASSERT_TRUE(loadNow(list, dir.path(), true));
    EXPECT_EQ(list.currentIndex(), 3);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 3);
}

TEST_F(FolderLoad, CancelStopsALargeListingButStillCompletes)
{
    writeManyImages(dir, 5000);
    IconList *listPtr = nullptr;
    // Atomic, since the update function may run on the loading thread while the test thread reads
    // the count.
    std::atomic<int> calls{0};
    IconList list(&w, 4, 40, 40, [&](int count) {
        ++calls;
        if (count >= 20)
            listPtr->requestCancel();
        // Still answers Continue, so the listing can end early only through requestCancel().
        return IconList::Continue;
    });
    listPtr = &list;
    bool done = false, result = false;
    list.setToNewDirInternal(QString::fromStdString(dir.path()), 12, true, false, false, true, [&](bool ok) {
        done = true;
        result = ok;
    });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    // A cancelled load still reports success and keeps the images found so far. Where exactly it
    // stops depends on timing, hence only the bounds.
    EXPECT_TRUE(result);
    EXPECT_GT(list.imageCount(), 0);
    EXPECT_LT(list.imageCount(), 5000);
    EXPECT_GT(calls.load(), 0);

    // The update function may stop the listing too; the next load starts afresh.
    IconList stopping(&w, 4, 40, 40, [](int count) { return count >= 10 ? IconList::Stop : IconList::Continue; });
    ASSERT_TRUE(loadNow(stopping, dir.path()));
    EXPECT_LT(stopping.imageCount(), 5000);
}

TEST_F(FolderLoad, ListDestroyedDuringABackgroundLoad)
{
    writeManyImages(dir, 300);
    auto list = std::make_unique<IconList>(&w, 4, 40, 40);
    bool done = false;
    list->setToNewDirInternal(QString::fromStdString(dir.path()), 12, true, false, false, true,
                              [&](bool) { done = true; });
    // Destroying the list must drop the completion, which would otherwise write to captured
    // variables of a caller that may be gone. Pumping events gives a queued one the chance to show
    // up.
    list.reset();
    pumpEvents();
    EXPECT_FALSE(done);
}

// With display bit 0x100 set the count is refused and returns false; with it clear the answer
// arrives later through the function passed in.
TEST_F(FolderLoad, FolderCountsRunOnlyWithoutListingCounts)
{
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("sub/inner").c_str(), 0700), 0);
    testsupport::writeFile(dir.file("sub/a.txt"), "a");
    testsupport::writeFile(dir.file("sub/b.txt"), "b");
    IconList list(&w, 4, 40, 40);
    ASSERT_TRUE(loadNow(list, dir.path()));
    list.layoutItems(4, 40, 40);
    IconItem *folder = list.item(0);
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(folder->kind(), int(IconItemFolder));

    const bool had = getBrowseImageDisplay() & 0x100;
    setBrowseImageDisplayFlag(0x100, true);
    EXPECT_FALSE(folder->countFilesInBackground([](int, int) {}));
    setBrowseImageDisplayFlag(0x100, false);
    // Shared with the callback by value, so a late answer still has somewhere to go after this
    // test has returned. -1 means no answer yet.
    auto answer = std::make_shared<std::atomic<int>>(-1);
    ASSERT_TRUE(folder->countFilesInBackground([answer](int subFolders, int files) {
        answer->store(subFolders * 100 + files);
    }));
    EXPECT_TRUE(pumpUntil([&] { return answer->load() >= 0; }));
    // One subfolder and two files: 1 * 100 + 2 = 102.
    EXPECT_EQ(answer->load(), 102);
    setBrowseImageDisplayFlag(0x100, had);
}

} // namespace
