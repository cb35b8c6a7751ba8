/*
 * Checks which thread may take, upgrade, hand over and release a ReaderWriterMutex, and how its
 * runOrSchedule calls retry while the lock is busy. Holds belong to threads, so a Peer plays the
 * second owner: run() waits for its result, which fixes the order of steps, while start() is for
 * calls that may block and is watched by mustFinish. The RunOrSchedule fixture ties the lock to a
 * window with a hand-driven clock. A busy call retries first through the event queue and later on
 * timers, and the tests step through both with settle() and advance().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/KanvoxAppBase.h"
#include "core/ReaderWriterMutex.h"
#include "manual_timers.h"

namespace {

// A thread of its own that runs what it is given, one call at a time, so
// that holds stay with one thread id across calls.
class Peer {
public:
    Peer() : thread([this] { loop(); }) {}
    ~Peer()
    {
        post(nullptr);
        thread.join();
    }
    // Waits until f has run on the peer's thread, then returns its result or rethrows what it
    // threw. Called from that thread itself it would wait forever, as loop() could not reach the
    // new call.
    template <class F>
    auto run(F f) -> decltype(f())
    {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }
    // Starts f without waiting for it.
    std::future<void> start(std::function<void()> f)
    {
        // std::function needs a copyable callable and packaged_task can only be moved, hence the
        // shared_ptr. It also keeps the task alive after start returns.
        auto task = std::make_shared<std::packaged_task<void()>>(std::move(f));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result;
    }

private:
    void post(std::function<void()> f)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            queue.push_back(std::move(f));
        }
        cv.notify_one();
    }
    void loop()
    {
        for (;;) {
            std::function<void()> f;
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return !queue.empty(); });
                f = std::move(queue.front());
                queue.pop_front();
            }
            if (!f)
                return;
            f();
        }
    }
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    // Declared last: loop() starts at once and uses the mutex, condition variable and queue, which
    // must exist by then.
    std::thread thread;
};

// A blocked lock call that never returns leaves the test program hung:
// end it with a failure instead.
void mustFinish(std::future<void>& f, const char* what)
{
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: %s\n", what);
        // _Exit runs no destructors; a normal failure would reach ~Peer, whose join would hang on
        // the same blocked thread.
        std::_Exit(1);
    }
    f.get();
}

class Window : public KanvoxAppBase {};

}  // namespace

TEST(RwLock, WriterReentersForReadAndWriteInAnyOrder)
{
    ReaderWriterMutex m(nullptr);
    Peer other;
    m.lockWrite();
    EXPECT_TRUE(m.tryLockRead());
    EXPECT_TRUE(m.tryLockWrite());
    m.lockRead();
    EXPECT_FALSE(other.run([&] { return m.tryLockRead(); }));
    // Fails for the owner too: this form wants a lock with no holds, not even the caller's own.
    // Several tests end with it to show that no hold is left.
    EXPECT_FALSE(m.tryLockWriteIfFree());
    // Two write and two read holds are open here. Dropping one of each leaves one write, so the
    // other thread stays out until the second unlockWrite.
    m.unlockWrite();
    m.unlockRead();
    EXPECT_FALSE(other.run([&] { return m.tryLockRead(); }));
    m.unlockWrite();
    // only a read of this thread is left: the other may read, not write
    EXPECT_TRUE(other.run([&] { bool r = m.tryLockRead(); if (r) m.unlockRead(); return r; }));
    EXPECT_FALSE(other.run([&] { return m.tryLockWrite(); }));
    m.unlockRead();
    EXPECT_TRUE(m.tryLockWriteIfFree());
    m.unlockWrite();
}

TEST(RwLock, SoleReaderUpgradesSecondReaderPrevents)
{
    ReaderWriterMutex m(nullptr);
    Peer other;
    m.lockRead();
    m.lockRead();
    // Two read holds of one thread still make one reader; what stops an upgrade is another
    // thread's read, not the number of holds.
    EXPECT_TRUE(m.tryLockWrite());
    m.unlockWrite();
    other.run([&] { m.lockRead(); });
    EXPECT_FALSE(m.tryLockWrite());
    EXPECT_FALSE(other.run([&] { return m.tryLockWrite(); }));
    other.run([&] { m.unlockRead(); });
    EXPECT_TRUE(m.tryLockWrite());
    m.unlockWrite();
    m.unlockRead();
    m.unlockRead();
    EXPECT_TRUE(m.tryLockWriteIfFree());
    m.unlockWrite();
}

TEST(RwLock, DetachedWriteHoldKeepsEveryoneOutUntilAttached)
{
    ReaderWriterMutex m(nullptr);
    Peer worker, third;
    m.lockWrite();
    m.detachWriteFromCurrentThread();
    for (Peer* p : {&worker, &third})
        EXPECT_FALSE(p->run([&] { return m.tryLockRead() || m.tryLockWrite(); }));
    // Once detached the hold has no owner, so even the thread that took it is shut out; re-entry
    // works again after an attach.
    EXPECT_FALSE(m.tryLockRead());
    EXPECT_FALSE(m.tryLockWrite());
    EXPECT_FALSE(m.tryLockWriteIfFree());

    worker.run([&] { m.attachWriteToCurrentThread(); });
    EXPECT_TRUE(worker.run([&] {
        bool ok = m.tryLockRead() && m.tryLockWrite();
        m.unlockWrite();
        m.unlockRead();
        return ok;
    }));
    EXPECT_FALSE(m.tryLockRead());
    // the worker hands it back: detach there, attach here
    worker.run([&] { m.detachWriteFromCurrentThread(); });
    m.attachWriteToCurrentThread();
    EXPECT_TRUE(m.tryLockRead());
    m.unlockRead();
    m.detachWriteFromCurrentThread();
    // a detached hold may be released by any thread
    third.run([&] { m.unlockWrite(); });
    EXPECT_TRUE(m.tryLockWriteIfFree());
    m.unlockWrite();
}

TEST(RwLock, AttachAndDetachNeedExactlyOneWriteHold)
{
    ReaderWriterMutex m(nullptr);
    Peer other;
    m.lockWrite();
    m.lockWrite();
    // The lock is owned here, so this attach must change nothing; nor may the detach below, as two
    // write holds are open and a hand-over moves exactly one.
    other.run([&] { m.attachWriteToCurrentThread(); });
    EXPECT_FALSE(other.run([&] { return m.tryLockRead(); }));
    m.detachWriteFromCurrentThread();
    EXPECT_TRUE(m.tryLockRead());  // still attached here
    m.unlockRead();
    m.unlockWrite();
    // one hold left but owned here: the other thread cannot detach it
    other.run([&] { m.detachWriteFromCurrentThread(); });
    EXPECT_TRUE(m.tryLockRead());
    m.unlockRead();
    m.unlockWrite();
}

TEST(RwLock, DetachedReadHoldTravelsToAnotherThread)
{
    ReaderWriterMutex m(nullptr);
    Peer job;
    m.lockRead();
    m.detachReadFromCurrentThread();
    EXPECT_FALSE(m.tryLockWrite());  // the detached read is nobody's
    EXPECT_FALSE(m.tryLockWriteIfFree());
    EXPECT_TRUE(m.tryLockRead());
    m.unlockRead();
    // Attaching turns the ownerless read into the job's own, which makes the job the sole reader
    // and lets it upgrade; above, with the same hold detached, the upgrade was refused.
    EXPECT_TRUE(job.run([&] {
        m.attachReadToCurrentThread();
        bool upgraded = m.tryLockWrite();  // now its only reader
        if (upgraded)
            m.unlockWrite();
        m.unlockRead();
        return upgraded;
    }));
    EXPECT_TRUE(m.tryLockWriteIfFree());
    m.unlockWrite();
}

TEST(RwLock, MisuseIsReportedAndIgnored)
{
    ReaderWriterMutex m(nullptr);
    testing::internal::CaptureStderr();
    m.unlockRead();
    m.unlockWrite();
    m.detachReadFromCurrentThread();
    m.attachReadToCurrentThread();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ReaderWriterMutex::unlockWrite"), std::string::npos);
    EXPECT_TRUE(m.tryLockWriteIfFree());
    m.unlockWrite();
}

TEST(RwLock, WaitingUpgradeWakesWhenTheOtherReaderLeaves)
{
    for (int round = 0; round < 200; ++round) {
        ReaderWriterMutex m(nullptr);
        Peer upgrader, reader;
        upgrader.run([&] { m.lockRead(); });
        reader.run([&] { m.lockRead(); });
        std::atomic<bool> entered{false};
        std::future<void> upgraded = upgrader.start([&] {
            entered = true;
            m.lockWrite();
        });
        while (!entered)
            std::this_thread::yield();
        // entered is set before lockWrite, so the upgrader may or may not be waiting yet. Yielding
        // 0 to 7 times, by round, moves the other reader's release around that moment; a wakeup
        // lost in the gap shows up as a hang, which mustFinish ends.
        for (int i = 0; i < round % 8; ++i)
            std::this_thread::yield();
        reader.run([&] { m.unlockRead(); });
        mustFinish(upgraded, "upgrade after the other reader left");
        upgrader.run([&] {
            m.unlockWrite();
            m.unlockRead();
        });
        EXPECT_TRUE(m.tryLockWriteIfFree());
        m.unlockWrite();
    }
}

// A take that had to wait counts on its own thread only. Whether the reader
// got to wait before the writer left is up to the scheduler, so rounds repeat
// until one did.
TEST(RwLock, WaitsAreCountedPerThread)
{
    const long mine = ReaderWriterMutex::waitsOfThisThread();
    Peer writer, waiter;
    bool counted = false;
    for (int round = 0; round < 200 && !counted; ++round) {
        ReaderWriterMutex m(nullptr);
        writer.run([&] { m.lockWrite(); });
        const long before = waiter.run([] { return ReaderWriterMutex::waitsOfThisThread(); });
        std::atomic<bool> entered{false};
        long after = 0;
        std::future<void> read = waiter.start([&] {
            entered = true;
            m.lockRead();
            after = ReaderWriterMutex::waitsOfThisThread();
            m.unlockRead();
        });
        while (!entered)
            std::this_thread::yield();
        for (int i = 0; i < 50; ++i)
            std::this_thread::yield();
        writer.run([&] { m.unlockWrite(); });
        mustFinish(read, "read after the writer left");
        // One take adds at most one to the count. No added wait means the writer left before the
        // reader had to wait, and another round is tried.
        ASSERT_TRUE(after == before || after == before + 1);
        counted = after == before + 1;
    }
    EXPECT_TRUE(counted);
    EXPECT_EQ(ReaderWriterMutex::waitsOfThisThread(), mine);
}

TEST(RwLock, StressReadersWritersAndHandOvers)
{
    ReaderWriterMutex m(nullptr);
    std::atomic<int> readersIn{0}, writersIn{0};
    std::atomic<bool> broken{false};
    long long guarded = 0;  // written only under a write hold

    // The reader raises its counter before looking at writersIn, and write() raises writersIn
    // before looking at readersIn. With sequentially consistent atomics, an overlap is thus seen
    // by at least one side.
    auto checkRead = [&] {
        ++readersIn;
        if (writersIn.load() != 0)
            broken = true;
        volatile long long v = guarded;
        (void)v;
        --readersIn;
    };
    std::atomic<long long> writes{0};
    auto write = [&] {
        if (++writersIn != 1 || readersIn.load() != 0)
            broken = true;
        ++guarded;
        ++writes;
        --writersIn;
    };

    constexpr int rounds = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                switch ((i + t) % 4) {
                case 0:
                    m.lockRead();
                    checkRead();
                    m.unlockRead();
                    break;
                case 1:
                    m.lockWrite();
                    m.lockRead();  // re-entrant
                    write();
                    m.unlockWrite();
                    m.unlockRead();
                    break;
                case 2:
                    if (m.tryLockRead()) {
                        // Two readers that both waited here for an upgrade would each wait for the
                        // other's read to end; trying and giving up avoids that.
                        if (m.tryLockWrite()) {  // upgrade only without waiting
                            write();
                            m.unlockWrite();
                        }
                        m.unlockRead();
                    }
                    break;
                default:
                    m.lockWrite();
                    m.lockWrite();
                    write();
                    m.unlockWrite();
                    m.unlockWrite();
                }
            }
        });

    // hand-overs: a write hold taken here is finished and released by a worker
    Peer worker;
    long long handedOver = 0;
    for (int i = 0; i < rounds / 3; ++i) {
        m.lockWrite();
        m.detachWriteFromCurrentThread();
        worker.run([&] {
            m.attachWriteToCurrentThread();
            write();
            m.unlockWrite();
        });
        ++handedOver;
        ReadLockGuard guard(m);
        checkRead();
    }
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(broken);
    EXPECT_EQ(guarded, writes.load());  // no update lost to a second writer
    // Cases 1 and 3 write whenever they come up: 1500 of 3000 rounds a thread, 4500 for the three.
    // With 1000 hand-overs that is at least 5500; case 2 adds a write when its upgrade succeeds,
    // so there is no exact figure.
    EXPECT_GE(writes.load(), handedOver + 3 * (rounds / 2));
    EXPECT_TRUE(m.tryLockWriteIfFree());
    m.unlockWrite();
}

class RunOrSchedule : public ::testing::Test {
protected:
    void SetUp() override { window.setCommandTimerFactory(clock.factory()); }

    // The order matters: m gets the window's address, and the window's timers take themselves out
    // of clock when freed. Destruction runs backwards, so the lock goes first and the clock last.
    ManualTimers clock;
    Window window;
    ReaderWriterMutex m{&window};
};

TEST_F(RunOrSchedule, FreeLockRunsAtOnceAndEachFormReleasesOrKeeps)
{
    struct Case {
        const char* form;
        void (ReaderWriterMutex::*op)(std::function<void()>);
        bool keepsWrite;
    };
    const Case cases[] = {
        {"read", &ReaderWriterMutex::runOrScheduleForReadAccess, false},
        {"write", &ReaderWriterMutex::runOrScheduleForWriteAccess, false},
        {"write, keep", &ReaderWriterMutex::runOrScheduleForWriteAccessDontUnlock, true},
        {"detachable", &ReaderWriterMutex::runOrScheduleForDetachableWriteAccess, false},
        {"detachable, keep", &ReaderWriterMutex::runOrScheduleForDetachableWriteAccessDontUnlock, true},
    };
    Peer other;
    for (const Case& c : cases) {
        bool ran = false, otherCouldRead = true;
        (m.*c.op)([&] {
            ran = true;
            otherCouldRead = other.run([&] {
                bool r = m.tryLockRead();
                if (r)
                    m.unlockRead();
                return r;
            });
        });
        EXPECT_TRUE(ran) << c.form;
        EXPECT_EQ(otherCouldRead, c.op == &ReaderWriterMutex::runOrScheduleForReadAccess) << c.form;
        EXPECT_EQ(m.tryLockWriteIfFree(), !c.keepsWrite) << c.form;
        // One write hold is open here in both cases: a form that kept its own made the try above
        // fail, and one that released it let the try take a new one.
        m.unlockWrite();
    }
    EXPECT_TRUE(m.tryLockWriteIfFree());
    m.unlockWrite();
    EXPECT_EQ(clock.armed.size(), 0u);
}

TEST_F(RunOrSchedule, ReentrantFormsRunUnderOwnHoldDetachableOnesWait)
{
    m.lockRead();
    int ran = 0;
    m.runOrScheduleForWriteAccess([&] { ++ran; });   // the only reader may write
    m.runOrScheduleForDetachableWriteAccess([&] { ran += 10; });  // needs a free lock
    // Adding 1 and 10 tells the calls apart: 1 means the detachable form is still waiting, 11 that
    // its retry ran once after the read was released.
    EXPECT_EQ(ran, 1);
    m.unlockRead();
    ManualTimers::settle();
    EXPECT_EQ(ran, 11);
}

TEST_F(RunOrSchedule, ReleasesTheHoldWhenTheCallableThrows)
{
    EXPECT_THROW(m.runOrScheduleForWriteAccess([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_THROW(m.runOrScheduleForReadAccess([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_TRUE(m.tryLockWriteIfFree());
    m.unlockWrite();
    EXPECT_THROW(m.runOrScheduleForWriteAccessDontUnlock(nullptr), std::bad_function_call);
    EXPECT_TRUE(m.tryLockWriteIfFree());
    m.unlockWrite();
}

TEST_F(RunOrSchedule, BusyCallFromBackgroundRetriesOnGuiThread)
{
    Peer holder;
    holder.run([&] { m.lockWrite(); });
    std::vector<std::thread::id> ranOn;
    std::thread background([&] {
        m.runOrScheduleForWriteAccess([&] { ranOn.push_back(std::this_thread::get_id()); });
    });
    background.join();
    EXPECT_TRUE(ranOn.empty());
    // attempts 1 and 2 follow through the event queue, then a 200 ms timer
    ManualTimers::settle();
    EXPECT_EQ(clock.armed, std::vector<int>{200});
    EXPECT_EQ(window.pendingCommandCount(), 1u);
    clock.advance(199);
    EXPECT_EQ(clock.armed.size(), 1u);
    clock.advance(1);  // attempt 3 fails too
    EXPECT_EQ(clock.armed, (std::vector<int>{200, 200}));
    // Freeing the lock does not run the callable; the retry comes with its timer. Attempt 3 at 200
    // ms armed the next for 400, so advancing 199 to 399 runs nothing and one more step runs it.
    holder.run([&] { m.unlockWrite(); });
    clock.advance(199);
    EXPECT_TRUE(ranOn.empty());
    clock.advance(1);
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(ranOn[0], std::this_thread::get_id());
    EXPECT_EQ(window.pendingCommandCount(), 0u);
    EXPECT_TRUE(m.tryLockWriteIfFree());
    m.unlockWrite();
}

TEST_F(RunOrSchedule, RetryDelaysGrowAfterTwentyAttempts)
{
    m.lockWrite();
    m.detachWriteFromCurrentThread();  // keeps this thread out as well
    bool ran = false;
    m.runOrScheduleForReadAccess([&] { ran = true; });
    // In the values tested, the delay is 10 ms times the attempt number but at least 200: attempts
    // 2 to 20 give 200, then 21 gives 210 and 25 gives 250, which makes 24 entries.
    std::vector<int> expected;
    for (int n = 2; n <= 20; ++n)
        expected.push_back(200);
    for (int n = 21; n <= 25; ++n)
        expected.push_back(10 * n);
    // Steps of 10 ms are shorter than the smallest delay, so a step starts at most one timer and
    // the loop stops at exactly 24.
    while (clock.armed.size() < expected.size())
        clock.advance(10);
    EXPECT_EQ(clock.armed, expected);
    EXPECT_EQ(ReaderWriterMutex::retryDelayMs(2), 200);
    EXPECT_EQ(ReaderWriterMutex::retryDelayMs(30), 300);
    EXPECT_FALSE(ran);
    m.unlockWrite();
    clock.advance(1000);
    EXPECT_TRUE(ran);
}

TEST_F(RunOrSchedule, RetriesAreDroppedOnShutdown)
{
    m.lockWrite();
    m.detachWriteFromCurrentThread();
    auto held = std::make_shared<int>(0);
    int ran = 0;
    m.runOrScheduleForWriteAccess([&ran, held] { ++ran; });  // waits on a timer
    ManualTimers::settle();
    m.runOrScheduleForReadAccess([&ran, held] { ++ran; });  // waits in the event queue
    // One reference here and one in each waiting callable. Back at 1 later, both were destroyed
    // and not just skipped.
    EXPECT_EQ(held.use_count(), 3);
    window.startShutdown();
    m.unlockWrite();
    clock.advance(10000);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(window.pendingCommandCount(), 0u);
    EXPECT_EQ(clock.armed.size(), 1u);
}

TEST_F(RunOrSchedule, RetryPendingWhenTheLockGoesIsDropped)
{
    auto lock = std::make_unique<ReaderWriterMutex>(&window);
    lock->lockWrite();
    lock->detachWriteFromCurrentThread();
    bool ran = false;
    lock->runOrScheduleForWriteAccess([&] { ran = true; });
    // Released first, so a retry that reached the lock would find it free and set ran. The retry
    // is still in the event queue and is delivered by advance after the lock is gone.
    lock->unlockWrite();
    lock.reset();
    clock.advance(1000);
    EXPECT_FALSE(ran);
}
