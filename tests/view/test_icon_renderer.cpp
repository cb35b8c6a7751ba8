// Icon cells and their background load jobs: results, cancels and shutdown.
#include "view/IconList.h"
#include "view/KanvoxIconIO.h"

#include "ViewTestUtil.h"

#include "core/ReaderWriterMutex.h"

#include <QCoreApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <thread>

using namespace viewtest;

namespace {

// Runs KanvoxIconIO against a fake list whose items count what happens to them. Drawing a cell
// without an icon starts a load job, which the fixture's starter only queues; runJobs() runs it on
// another thread, and its result comes back as a posted event that drain() delivers on the main
// thread, where the item takes it. A started job holds the list's lock until its result or its
// cancel has been handled, so lockFree() tells whether the holds are gone. The tests vary the
// order of these steps: cancel before or after the load, shutdown, and a starter that has no
// thread.
struct LoadedIcon : IconLoadResult {
    QRgb colour;
    explicit LoadedIcon(QRgb c) : colour(c) {}
};

struct FakeItem : IconListItem {
    int kindValue = ImageFile;
    // The icon area runs from (10, 10) to (49, 49), so the pixel (20, 20) that the tests read lies
    // inside it.
    QRect icon{10, 10, 40, 40}, text{10, 52, 40, 20};
    bool prepared = false, loading = false;
    // Atomic because the job's thread raises it.
    std::atomic<int> loads{0};
    std::thread::id loadedOn;
    int taken = 0;
    QRgb colour = 0;

    int kind() const override { return kindValue; }
    QRect iconRect() const override { return icon; }
    QRect textRect() const override { return text; }
    bool isPrepared() const override { return prepared; }
    bool isLoading() const override { return loading; }
    void setLoading(bool on) override { loading = on; }
    bool isKnownImage() const override { return true; }
    bool hasRepeat() const override { return false; }
    bool renderPreview(QImage &buffer) override
    {
        buffer.fill(colour);
        return true;
    }
    // The cancel flag is ignored here, so a count of 0 loads after a cancel means that the job
    // stopped before it called this.
    std::unique_ptr<IconLoadResult> loadIcon(const std::atomic<bool> &) const override
    {
        // The interface makes loading const, as a job must not change the item; only the test's
        // own counters get round that.
        ++const_cast<FakeItem *>(this)->loads;
        const_cast<FakeItem *>(this)->loadedOn = std::this_thread::get_id();
        return std::make_unique<LoadedIcon>(0xFF123456u);
    }
    void takeIcon(std::unique_ptr<IconLoadResult> r) override
    {
        ++taken;
        // The cast holds because loadIcon() above makes LoadedIcon and nothing else.
        colour = static_cast<LoadedIcon *>(r.get())->colour;
        prepared = true;
    }
    QString name() const override { return "name"; }
    QString fileName() const override { return "rose.png"; }
    QString subFolderText() const override { return QString(); }
    QString infoText() const override { return QString(); }
    QString detailText() const override { return "10x10"; }
    int subDirCount() const override { return 0; }
    int fileCount() const override { return 0; }
    int imageType() const override { return 1; }
    int loaderIndex() const override { return 1; }
};

struct FakeList : IconListModel {
    ReaderWriterMutex lock{nullptr};
    std::vector<std::unique_ptr<FakeItem>> items;
    ReaderWriterMutex &mutex() override { return lock; }
    int count() const override { return int(items.size()); }
    IconListItem *item(int i) override { return i >= 0 && i < count() ? items[size_t(i)].get() : nullptr; }
    int currentIndex() const override { return -1; }
    QRect freeArea() const override { return QRect(); }
    bool hideDetails() const override { return true; }
    QPixmap folderPicture() const override { return QPixmap(); }
    QPixmap placeholderPicture() const override { return QPixmap(); }
};

struct IconFixture {
    FakeWindow win;
    FakeList list;
    // Held by pointer so that a test can destroy it while the list is still there to be looked at.
    // Declared after the window and the list, it also goes before them.
    std::unique_ptr<KanvoxIconIO> io = std::make_unique<KanvoxIconIO>(&win);
    std::vector<QRunnable *> queued;
    QWidget widget;
    QImage target{100, 100, QImage::Format_ARGB32};

    explicit IconFixture(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            list.items.push_back(std::make_unique<FakeItem>());
        // Returning true tells the renderer that the job was accepted and will run later.
        io->setJobStarter([this](QRunnable *r) {
            queued.push_back(r);
            return true;
        });
    }
    void draw()
    {
        QPainter p(&target);
        io->drawCells(&list, &widget, &p, QFontMetrics(widget.font()), QRect(0, 0, 100, 100));
    }
    // Runs the queued jobs on a pool-like thread of their own.
    void runJobs()
    {
        std::vector<QRunnable *> jobs;
        // The queue is emptied first, so no job is run twice by a second call.
        jobs.swap(queued);
        std::thread t([&] {
            for (QRunnable *r : jobs)
                r->run();
        });
        // After the join the counters written by the jobs can be read here without a race.
        t.join();
    }
    void drain()
    {
        QCoreApplication::sendPostedEvents();
    }
    // Trying for the write lock fails while any hold is left. When it succeeds the lock is given
    // back at once, so the check changes nothing.
    bool lockFree() { return list.lock.tryLockWriteIfFree() && (list.lock.unlockWrite(), true); }
};

} // namespace

TEST(IconJobs, CancelWithoutJobsRunsAtOnce)
{
    IconFixture f;
    int runs = 0;
    // With no job to wait for, the callback runs inside the call and no event is needed.
    f.io->cancelAllRunningJobs([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST(IconJobs, CellStartsOneJobAndTheResultReachesTheItem)
{
    IconFixture f;
    f.draw();
    f.draw(); // loading already: no second job
    ASSERT_EQ(f.queued.size(), 1u);
    EXPECT_EQ(f.io->runningCount(), 1u);
    f.runJobs();
    EXPECT_EQ(f.list.items[0]->taken, 0); // the pool thread leaves the item alone
    f.drain();
    FakeItem &item = *f.list.items[0];
    EXPECT_EQ(item.taken, 1);
    EXPECT_FALSE(item.loading);
    EXPECT_EQ(f.io->runningCount(), 0u);
    EXPECT_TRUE(f.lockFree());
    f.draw(); // prepared now: the icon is drawn from the preview
    // The colour has gone the whole way: made by loadIcon(), stored by takeIcon(), and filled into
    // the buffer by renderPreview().
    EXPECT_EQ(f.target.pixel(20, 20), 0xFF123456u);
}

TEST(IconJobs, CancelWaitsForTheCancelledJobs)
{
    IconFixture f(2);
    f.draw();
    ASSERT_EQ(f.queued.size(), 2u);
    int runs = 0;
    // One callback stands for both jobs. It runs neither here nor when the jobs end on their
    // thread, but once the main thread has handled the last of them.
    f.io->cancelAllRunningJobs([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    f.runJobs();
    EXPECT_EQ(runs, 0);
    f.drain();
    EXPECT_EQ(runs, 1);
    for (auto &item : f.list.items) {
        EXPECT_EQ(item->taken, 0);
        EXPECT_EQ(item->loads, 0);
        // The flag has to be cleared although no icon came, or the cell would count as loading and
        // not be asked for again.
        EXPECT_FALSE(item->loading);
    }
    EXPECT_TRUE(f.lockFree());
}

TEST(IconJobs, CancelAfterTheResultWasPostedEndsThroughTheCancelPath)
{
    IconFixture f;
    f.draw();
    f.runJobs();
    int runs = 0;
    // The load is finished and its result is waiting as an event, so the cancel comes too late for
    // the job but still in time for the item.
    f.io->cancelAllRunningJobs([&] { ++runs; });
    f.drain(); // the result handler sees the cancel
    EXPECT_EQ(f.list.items[0]->taken, 0);
    EXPECT_EQ(runs, 0);
    // An event posted while events are being sent waits for the next pass, so the callback needs
    // this second drain.
    f.drain(); // the cancel handler
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(f.io->cancelledCount(), 0u);
    EXPECT_TRUE(f.lockFree());
}

TEST(IconJobs, ShutdownDropsPostedHandlersAndFreesTheHolds)
{
    IconFixture f;
    f.draw();
    f.runJobs();
    // From here the handlers still in the queue do nothing, so the item gets no icon and the job's
    // hold stays until the renderer is destroyed.
    f.win.startShutdown();
    f.drain();
    EXPECT_EQ(f.list.items[0]->taken, 0);
    EXPECT_FALSE(f.lockFree()); // the job still holds the list
    f.io.reset();
    EXPECT_TRUE(f.lockFree());
}

TEST(IconJobs, JobWithoutAThreadIsLoadedOnTheCallingThread)
{
    // Closing with the results handled, and at once, as the window does.
    for (bool handleFirst : {true, false}) {
        SCOPED_TRACE(handleFirst ? "results handled, then closed" : "closed at once");
        IconFixture f(2);
        // As the pool when it cannot make a thread: the job is kept by a
        // thread that never runs.
        std::vector<QRunnable *> kept;
        f.io->setJobStarter([&](QRunnable *r) {
            kept.push_back(r);
            // False means that no thread could be had. The renderer must then load the icon itself
            // before drawing returns, and must not count on the kept job being run.
            return false;
        });
        f.draw();
        ASSERT_EQ(kept.size(), 2u);
        bool loaded = true;
        for (auto &item : f.list.items) {
            EXPECT_EQ(item->loads, 1);
            EXPECT_EQ(item->loadedOn, std::this_thread::get_id());
            EXPECT_EQ(item->taken, 0); // the result still comes through the main loop
            loaded = loaded && item->loads == 1;
        }
        if (!loaded) {
            // Lost jobs: run them so that closing below cannot wait for ever.
            for (QRunnable *r : kept)
                r->run();
            continue;
        }
        if (handleFirst) {
            f.drain();
            for (auto &item : f.list.items) {
                EXPECT_EQ(item->taken, 1);
                EXPECT_FALSE(item->loading);
            }
            EXPECT_EQ(f.io->runningCount(), 0u);
            EXPECT_TRUE(f.lockFree());
            f.draw();
            EXPECT_EQ(f.target.pixel(20, 20), 0xFF123456u);
        }
        f.io.reset();
        // When closed at once, the results were posted but not handled. Sending what is left after
        // the renderer has gone must do no harm.
        f.drain();
        EXPECT_TRUE(f.lockFree());
    }
}

// The writer lets go only after draw() has returned, so a draw that waited for the lock would hang
// here for ever. This is why the main thread may only try for it.
TEST(IconCells, BusyListIsNotWaitedFor)
{
    IconFixture f;
    std::atomic<bool> held{false}, release{false};
    std::thread writer([&] {
        f.list.lock.lockWrite();
        held = true;
        while (!release)
            std::this_thread::yield();
        f.list.lock.unlockWrite();
    });
    // Drawing must not start before the writer really has the lock.
    while (!held)
        std::this_thread::yield();
    f.draw(); // returns at once
    EXPECT_TRUE(f.queued.empty());
    // The cell's area is painted white without the item being asked for its icon.
    EXPECT_EQ(f.target.pixel(20, 20), 0xFFFFFFFFu);
    release = true;
    writer.join();
}
