/*
 * These tests run KanvoxThread, WorkerThread and SaveQImage on real threads and check states,
 * return values, output on stderr and the results left behind. Promises and shared futures fix the
 * order of events, so the tests need no sleeps: a callable or the first queued task blocks until
 * the test opens its gate. Results written by queued tasks are compared only after
 * WorkerThread::quitAndWait has returned. Failures are provoked with impossible stack sizes, empty
 * callables and a path that cannot exist.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QThread>

#include <pthread.h>

#include <climits>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/KanvoxThread.h"
#include "core/WorkerThread.h"
#include "testsupport.h"

namespace {

// Asks the running thread for its own attributes, so it must be called inside the thread being
// measured. If the query fails the result is 0, which makes the caller's lower bound check fail
// instead of passing unnoticed.
std::size_t currentStackSize()
{
    pthread_attr_t attr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

}  // namespace

TEST(KanvoxThreadTest, RunsOnOwnThreadWithItsStackAndDetaches)
{
    // Both promises live outside the inner block because the callable still uses them after the
    // KanvoxThread object is gone.
    std::promise<std::pair<std::thread::id, std::size_t>> seen;
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    auto result = seen.get_future();
    {
        KanvoxThread thread;
        EXPECT_EQ(thread.getState(), KanvoxThread::NotStarted);
        thread.detach();  // nothing to detach yet
        EXPECT_EQ(thread.getState(), KanvoxThread::NotStarted);
        // The callable holds its own copy of the shared future but only a reference to seen, so
        // the test has to wait for the result before it returns.
        ASSERT_TRUE(thread.start([&seen, released] {
            released.wait();
            seen.set_value({std::this_thread::get_id(), currentStackSize()});
        }, KanvoxThread::defaultStackSize));
        EXPECT_EQ(thread.getState(), KanvoxThread::Running);
        // going out of scope while the callable still waits detaches it
    }
    // The thread object is already destroyed here, so a result can only arrive if the callable
    // runs on without it.
    go.set_value();
    auto [id, stack] = result.get();
    EXPECT_NE(id, std::this_thread::get_id());
    // Only a lower bound, so a system that grants more stack than requested still passes.
    EXPECT_GE(stack, KanvoxThread::defaultStackSize);

    KanvoxThread second;
    std::promise<void> done;
    ASSERT_TRUE(second.start([&done] { done.set_value(); }, KanvoxThread::defaultStackSize));
    second.detach();
    EXPECT_EQ(second.getState(), KanvoxThread::Detached);
    second.detach();
    EXPECT_EQ(second.getState(), KanvoxThread::Detached);
    done.get_future().wait();
}

TEST(KanvoxThreadTest, FailedStartReportsAndFreesTheCallable)
{
    // The use count tells whether the callable was freed: its captured copy raises the count to 2,
    // and a return to 1 means that copy is gone.
    auto held = std::make_shared<int>(0);
    bool ran = false;
    KanvoxThread thread;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(thread.start([held, &ran] { ran = true; }, 1));  // below the system's minimum stack
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(thread.getState(), KanvoxThread::Failed);
    // 22 is EINVAL on Linux, the code pthread_attr_setstacksize returns for a stack below the
    // minimum.
    EXPECT_EQ(err, "KanvoxThread: pthread_attr_setstacksize failed, error code = 22\n");
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_FALSE(ran);
    thread.detach();
    EXPECT_EQ(thread.getState(), KanvoxThread::Failed);

    // An empty function is a separate case from a failed start: it throws instead of returning
    // false, here on an object that is already in the Failed state.
    EXPECT_THROW(thread.start(std::function<void()>(), KanvoxThread::defaultStackSize), std::bad_function_call);
}

TEST(KanvoxThreadTest, FailedCreateIsReportedAsSuch)
{
    // a stack larger than the address space cannot be mapped
    auto held = std::make_shared<int>(0);
    KanvoxThread thread;
    testing::internal::CaptureStderr();
    // 2^52 bytes is 4 PiB. The attribute call accepts that number, so the failure comes one step
    // later than in the test above, from pthread_create.
    EXPECT_FALSE(thread.start([held] {}, std::size_t(1) << 52));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(thread.getState(), KanvoxThread::Failed);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test that leaves the error number open.
    EXPECT_EQ(err.rfind("KanvoxThread: pthread_create failed, error code = ", 0), 0u) << err;
    EXPECT_EQ(held.use_count(), 1);
}

using Worker = ::testing::Test;

TEST_F(Worker, TasksRunInOrderOnItsOwnThreadAndQuitWaitsForThem)
{
    auto* worker = new WorkerThread();
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    worker->scheduleTask([open] { open.wait(); });  // holds the queue until all are in
    for (int i = 1; i <= 3; ++i)
        worker->scheduleTask([&, i] {
            std::lock_guard<std::mutex> lock(m);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    // Read without the lock: the first task still holds the worker's only thread, so none of the
    // three can have run.
    EXPECT_TRUE(order.empty());
    gate.set_value();
    // ULONG_MAX is what QThread::wait takes as no time limit. Once this returns true the tasks are
    // done, and order and threads can be read without the lock.
    EXPECT_TRUE(WorkerThread::quitAndWait(worker, ULONG_MAX));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[1], threads[2]);
    EXPECT_TRUE(WorkerThread::quitAndWait(worker, 0));  // already stopped
    // quitAndWait leaves the object alive, so the test still owns it and deletes it.
    delete worker;
    EXPECT_TRUE(WorkerThread::quitAndWait(nullptr, 0));
}

TEST_F(Worker, TasksFromSeveralThreadsKeepEachThreadsOrder)
{
    WorkerThread worker;
    std::mutex m;
    std::vector<int> seen[3];
    std::vector<std::thread> posters;
    for (int p = 0; p < 3; ++p)
        posters.emplace_back([&, p] {
            // Each poster numbers its tasks 0 to 199 in its own list. The three sequences may
            // interleave freely; only the order within one list is checked.
            for (int i = 0; i < 200; ++i)
                worker.scheduleTask([&, p, i] {
                    std::lock_guard<std::mutex> lock(m);
                    seen[p].push_back(i);
                });
        });
    // Joining first makes sure that all 600 tasks are queued before the worker is told to quit.
    for (auto& t : posters)
        t.join();
    EXPECT_TRUE(WorkerThread::quitAndWait(&worker, ULONG_MAX));
    for (auto& s : seen) {
        ASSERT_EQ(s.size(), 200u);
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(s[i], i);
    }
    EXPECT_THROW(worker.scheduleTask(WorkerTask()), std::bad_function_call);
}

TEST_F(Worker, RunOrScheduleTask)
{
    int calls = 0;
    // With no worker the task runs at once in the caller and its own result is passed back, false
    // here and true on the next line.
    EXPECT_FALSE(WorkerThread::runOrScheduleTask(nullptr, [&] { ++calls; return false; }));
    EXPECT_TRUE(WorkerThread::runOrScheduleTask(nullptr, [&] { ++calls; return true; }));
    EXPECT_EQ(calls, 2);

    WorkerThread worker;
    std::atomic<int> queued{0};
    // With a worker the result only says that the task was queued: the task returns false, yet the
    // call returns true.
    EXPECT_TRUE(WorkerThread::runOrScheduleTask(&worker, [&] { ++queued; return false; }));
    EXPECT_TRUE(WorkerThread::quitAndWait(&worker, ULONG_MAX));
    EXPECT_EQ(queued, 1);
}

TEST_F(Worker, SaveQImageReportsFailures)
{
    testsupport::TempDir dir;
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    const QString good = QString::fromStdString(dir.file("now.png"));
    // A regular file used as a folder makes the path impossible to create, whatever rights the
    // user running the tests has.
    ASSERT_TRUE(testsupport::writeFile(dir.file("plain"), std::string("x")));
    const QString bad = QString::fromStdString(dir.file("plain")) + QStringLiteral("/under-a-file.png");

    EXPECT_TRUE(SaveQImage(image, good, nullptr));
    // PNG is lossless, so the last pixel of the 4 x 3 image must match exactly.
    EXPECT_EQ(QImage(good).pixel(3, 2), qRgb(10, 200, 30));
    EXPECT_FALSE(SaveQImage(image, bad, nullptr));

    WorkerThread worker;
    std::mutex m;
    std::vector<QString> failed;
    // The direct connection runs the lambda in the thread that emits. A queued one would wait for
    // an event loop that this test never runs.
    QObject::connect(&worker, &WorkerThread::saveFailedSig, &worker, [&](const QString& path) {
        std::lock_guard<std::mutex> lock(m);
        failed.push_back(path);
    }, Qt::DirectConnection);
    const QString later = QString::fromStdString(dir.file("later.jpg"));
    QImage copy = image;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(SaveQImage(copy, later, &worker));
    // Queuing succeeds even for the bad path; the failure shows up later through the signal and on
    // stderr.
    EXPECT_TRUE(SaveQImage(copy, bad, &worker));
    copy.fill(Qt::black);  // the queued save keeps its own copy
    EXPECT_TRUE(WorkerThread::quitAndWait(&worker, ULONG_MAX));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, std::vector<QString>{bad});
    EXPECT_NE(err.find("SaveQImage: cannot write "), std::string::npos);
    const QImage saved(later);
    ASSERT_FALSE(saved.isNull());
    // The original green is 200 and black would give 0, so 150 leaves room for JPEG loss and still
    // tells the two apart.
    EXPECT_GT(qGreen(saved.pixel(1, 1)), 150);  // JPEG: near the original, not black
}
