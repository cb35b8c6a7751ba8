#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/JobThreads.h"
#include "core/KanvoxThread.h"

namespace {

// Threads the test starts by hand: each spawned callable runs when the test
// calls it, on the test's thread. A false in the plan is a thread that
// cannot be made.
struct HandThreads {
    std::vector<bool> plan;
    size_t asked = 0;
    std::vector<std::function<void()>> started;

    JobThreads::Spawn spawn()
    {
        return [this](std::function<void()> fn) {
            const bool ok = asked >= plan.size() || plan[asked];
            ++asked;
            if (ok)
                started.push_back(std::move(fn));
            return ok;
        };
    }
    void runAll()
    {
        for (size_t i = 0; i < started.size(); ++i)
            started[i]();
        started.clear();
    }
};

} // namespace

TEST(JobThreadsTest, TasksRunInTheirOrderOnAtMostTheThreadsAllowed)
{
    HandThreads hand;
    std::vector<int> order;
    {
        JobThreads set([] { return 2; }, hand.spawn());
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(set.post([&order, i] { order.push_back(i); }));
        EXPECT_EQ(hand.asked, 2u);
        EXPECT_EQ(set.threadCount(), 2);
        EXPECT_TRUE(order.empty());
        hand.started[0](); // the first thread takes everything queued
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_EQ(set.threadCount(), 1);
        hand.started[1](); // finds nothing and ends
        EXPECT_EQ(set.threadCount(), 0);
        hand.started.clear();
        EXPECT_TRUE(set.post([&order] { order.push_back(5); }));
        EXPECT_EQ(hand.asked, 3u); // a thread again once the others have ended
        hand.runAll();
        EXPECT_EQ(order.back(), 5);
    }
}

TEST(JobThreadsTest, ATaskNoThreadCanTakeIsGivenBack)
{
    struct Case {
        const char *what;
        std::vector<bool> plan;
        std::vector<bool> accepted; // by post, task by task
        std::vector<int> ran;
    } cases[] = {
        {"no thread at all", {false, false}, {false, false}, {}},
        {"the first thread only", {true, false, false}, {true, true, true}, {0, 1, 2}},
        {"a thread again after a failure", {false, true}, {false, true}, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandThreads hand;
        hand.plan = c.plan;
        std::vector<int> ran;
        JobThreads set([] { return 4; }, hand.spawn());
        std::vector<bool> accepted;
        for (size_t i = 0; i < c.accepted.size(); ++i)
            accepted.push_back(set.post([&ran, i] { ran.push_back(int(i)); }));
        EXPECT_EQ(accepted, c.accepted);
        hand.runAll();
        EXPECT_EQ(ran, c.ran); // a task given back never runs
        EXPECT_EQ(set.threadCount(), 0);
    }
}

// A thread ends when it finds the queue empty and a later task starts
// another, so the tasks may run on more than three threads in turn: at
// most three are ever there at once.
TEST(JobThreadsTest, PlainThreadsRunEveryTaskOnceAndEnd)
{
    std::mutex m;
    std::condition_variable cv;
    int done = 0, mostThreads = 0;
    std::set<std::thread::id> threads;
    {
        JobThreads set([] { return 3; }, JobThreads::plainThreads(KanvoxThread::defaultStackSize));
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(set.post([&] {
                const int count = set.threadCount();
                std::lock_guard<std::mutex> g(m);
                mostThreads = std::max(mostThreads, count);
                threads.insert(std::this_thread::get_id());
                ++done;
                cv.notify_all();
            }));
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return done == 40; });
    } // waits for the threads to end
    EXPECT_EQ(done, 40);
    EXPECT_GE(mostThreads, 1);
    EXPECT_LE(mostThreads, 3);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

    // A stack larger than the address space: no thread can be made.
    JobThreads none([] { return 3; }, JobThreads::plainThreads(std::size_t(1) << 52));
    bool ran = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(none.post([&ran] { ran = true; }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("KanvoxThread: pthread_create failed, error code = ", 0), 0u) << err;
    EXPECT_FALSE(ran);
    EXPECT_EQ(none.threadCount(), 0);
}
