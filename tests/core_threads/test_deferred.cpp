/*
 * Posts callables, deletions and delayed commands, and checks when, in what order and on which
 * thread they take effect. Posted events lie queued until a test calls sendPostedEvents, so a test
 * can look at its variables before and after delivery. The Delayed fixture gives its window timers
 * from ManualTimers, whose clock stands still between calls to advance(); the last test sets no
 * such timers and waits in the real event loop. Where a callable captures a shared_ptr by value, a
 * use count back at 1 shows that the dropped callable was freed and not merely skipped.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/DeferredExecution.h"
#include "core/KanvoxAppBase.h"
#include "manual_timers.h"

namespace {

// A window as the main window will be: the base plus its own destructor.
class Window : public KanvoxAppBase {
public:
    using KanvoxAppBase::cancelPendingCommands;
};

struct Tracked {
    explicit Tracked(bool* gone) : gone(gone) {}
    ~Tracked() { *gone = true; }
    bool* gone;
};

// A default-made thread id in deletedOn means not yet deleted; the destructor overwrites it
// through the pointer, so the id must outlive the object.
class TrackedObject : public QObject {
public:
    explicit TrackedObject(std::thread::id* deletedOn) : deletedOn(deletedOn) {}
    ~TrackedObject() override { *deletedOn = std::this_thread::get_id(); }
    std::thread::id* deletedOn;
};

}  // namespace

TEST(Deferred, PostingOrderAndIdlePriority)
{
    std::vector<std::string> order;
    auto post = [&](const char* tag, KanvoxEventPriority p) {
        executeFromMainLoop([&order, tag] { order.push_back(tag); }, p);
    };
    post("idle1", KanvoxIdlePriority);
    post("a", KanvoxNormalPriority);
    post("b", KanvoxNormalPriority);
    Window w;
    KanvoxAppBase::executeFromMainLoop([&] { order.push_back("bound"); }, KanvoxNormalPriority, &w);
    post("idle2", KanvoxIdlePriority);
    post("c", KanvoxNormalPriority);
    EXPECT_TRUE(order.empty());
    // The normal events go first, in posting order, with the window's one in its place between b
    // and c; idle1 waits behind them although it was posted first.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "bound", "c", "idle1", "idle2"}));
}

TEST(Deferred, CallablesFromOtherThreadsRunOnGuiThread)
{
    Window w;
    const std::thread::id gui = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i)
            executeFromMainLoop([&] { ranOn.push_back(std::this_thread::get_id()); }, KanvoxNormalPriority);
        KanvoxAppBase::executeFromMainLoop([&] { ranOn.push_back(std::this_thread::get_id()); },
                                           KanvoxIdlePriority, &w);
    });
    poster.join();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(ranOn.size(), 4u);
    for (auto id : ranOn)
        EXPECT_EQ(id, gui);
}

// Covers two ways a window stops taking calls: still alive but shutting down, and gone before
// delivery. One flush of the queue handles both events.
TEST(Deferred, WindowBoundCallableDroppedAfterShutdownOrDeletion)
{
    int ran = 0;
    auto held = std::make_shared<int>(0);
    Window shuttingDown;
    KanvoxAppBase::executeFromMainLoop([&ran, held] { ++ran; }, KanvoxNormalPriority, &shuttingDown);
    EXPECT_FALSE(shuttingDown.isShutdownStarted());
    shuttingDown.startShutdown();
    EXPECT_TRUE(shuttingDown.isShutdownStarted());

    // deleted before its event arrives: the event must not reach into it
    auto deleted = std::make_unique<Window>();
    KanvoxAppBase::executeFromMainLoop([&ran, held] { ++ran; }, KanvoxIdlePriority, deleted.get());
    deleted.reset();

    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(held.use_count(), 1);  // the dropped callables are freed
}

// The refusal comes from the posting call itself, where the caller can still see it, and leaves no
// half-made command in the window's table.
TEST(Deferred, EmptyCallableIsRefusedWhenPosted)
{
    Window w;
    EXPECT_THROW(executeFromMainLoop(std::function<void()>(), KanvoxNormalPriority), std::bad_function_call);
    EXPECT_THROW(KanvoxAppBase::executeFromMainLoop(nullptr, KanvoxNormalPriority, &w), std::bad_function_call);
    EXPECT_THROW(KanvoxAppBase::executeInMainThreadDelayed(1, nullptr, &w), std::bad_function_call);
    EXPECT_EQ(w.pendingCommandCount(), 0u);
}

TEST(Deferred, DeleteFromMainLoopDeletesLaterOnGuiThread)
{
    bool plainGone = false;
    std::thread::id objectGoneOn;
    auto* plain = new Tracked(&plainGone);
    QObject* object = new TrackedObject(&objectGoneOn);
    std::thread other([&] {
        deleteFromMainLoop(plain);
        deleteFromMainLoop(object);
        deleteFromMainLoop(static_cast<Tracked*>(nullptr));
    });
    other.join();
    EXPECT_FALSE(plainGone);
    EXPECT_EQ(objectGoneOn, std::thread::id());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(plainGone);
    EXPECT_EQ(objectGoneOn, std::this_thread::get_id());
}

class Delayed : public ::testing::Test {
protected:
    void SetUp() override { window.setCommandTimerFactory(clock.factory()); }
    // Declared before window so that it is destroyed after it: a timer freed by the window's
    // destructor still takes itself out of clock.timers.
    ManualTimers clock;
    Window window;
};

TEST_F(Delayed, RunsOnceAfterItsDelay)
{
    std::vector<long long> ranAt;
    KanvoxAppBase::executeInMainThreadDelayed(50, [&] { ranAt.push_back(clock.now); }, &window);
    KanvoxAppBase::executeInMainThreadDelayed(20, [&] { ranAt.push_back(clock.now); }, &window);
    EXPECT_EQ(window.pendingCommandCount(), 2u);
    clock.advance(19);
    EXPECT_TRUE(ranAt.empty());
    // Time stands at 19 here. Moving to 119 fires the 20 ms command, then the 50 ms one; the clock
    // stops at each due time, so the callables record 20 and 50, not 119.
    clock.advance(100);
    EXPECT_EQ(ranAt, (std::vector<long long>{20, 50}));
    EXPECT_EQ(window.pendingCommandCount(), 0u);
    EXPECT_EQ(clock.freed, 2);
    clock.advance(1000);
    EXPECT_EQ(ranAt.size(), 2u);
}

TEST_F(Delayed, FiringAfterShutdownLeavesTableWithoutRunning)
{
    auto held = std::make_shared<int>(0);
    int ran = 0;
    KanvoxAppBase::executeInMainThreadDelayed(10, [&ran, held] { ++ran; }, &window);
    window.startShutdown();
    // Reaching the due time after shutdown must empty the table and free the timer and the
    // callable, yet not run it.
    clock.advance(10);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(window.pendingCommandCount(), 0u);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(clock.freed, 1);
    window.cancelPendingCommands();  // must not touch the deleted command again
    EXPECT_EQ(clock.freed, 1);
}

TEST_F(Delayed, PendingAtDestructionNeverRuns)
{
    auto held = std::make_shared<int>(0);
    int ran = 0;
    {
        auto w = std::make_unique<Window>();
        w->setCommandTimerFactory(clock.factory());
        KanvoxAppBase::executeInMainThreadDelayed(10, [&ran, held] { ++ran; }, w.get());
        KanvoxAppBase::executeInMainThreadDelayed(30, [&ran, held] { ++ran; }, w.get());
        EXPECT_EQ(clock.activeCount(), 2);
    }
    EXPECT_EQ(clock.freed, 2);  // stopped and freed
    EXPECT_TRUE(clock.timers.empty());
    EXPECT_EQ(held.use_count(), 1);
    clock.advance(100);
    EXPECT_EQ(ran, 0);
}

TEST_F(Delayed, RegisteredWhileCancellingIsCancelledToo)
{
    int ran = 0;
    // Freeing the first callable registers another command on the window.
    std::shared_ptr<int> trigger(new int(0), [this, &ran](int* p) {
        delete p;
        KanvoxAppBase::executeInMainThreadDelayed(5, [&ran] { ++ran; }, &window);
    });
    KanvoxAppBase::executeInMainThreadDelayed(10, [&ran, trigger] { ++ran; }, &window);
    // The callable now holds the last reference, so the deleter above runs inside
    // cancelPendingCommands, while the table is being emptied. Clearing just the commands present
    // at the start would leave the new one: the table must end empty, with both timers freed.
    trigger.reset();
    window.cancelPendingCommands();
    EXPECT_EQ(window.pendingCommandCount(), 0u);
    EXPECT_EQ(clock.freed, 2);
    clock.advance(100);
    EXPECT_EQ(ran, 0);
}

TEST_F(Delayed, ScheduledFromAnotherThreadRegistersOnGuiThread)
{
    std::thread::id ranOn;
    std::thread other([&] {
        KanvoxAppBase::executeInMainThreadDelayed(5, [&] { ranOn = std::this_thread::get_id(); }, &window);
    });
    other.join();
    // The other thread has only posted a request; the table is filled on this thread when events
    // are delivered. With the clock still at 0, the command is then due at 5.
    EXPECT_EQ(window.pendingCommandCount(), 0u);
    clock.advance(0);  // delivers the registration
    EXPECT_EQ(window.pendingCommandCount(), 1u);
    clock.advance(5);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(DelayedToolkitTimer, FiresFromTheEventLoop)
{
    Window w;
    bool ran = false;
    // Even a delay of 0 does not run the callable inside the call: it stays pending until the loop
    // turns.
    KanvoxAppBase::executeInMainThreadDelayed(0, [&] { ran = true; }, &w);
    EXPECT_EQ(w.pendingCommandCount(), 1u);
    // The cap only ends a wait that never would.
    for (QDeadlineTimer cap(60000); !ran && !cap.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_TRUE(ran);
    EXPECT_EQ(w.pendingCommandCount(), 0u);

    bool cancelled = true;
    KanvoxAppBase::executeInMainThreadDelayed(0, [&] { cancelled = false; }, &w);
    w.cancelPendingCommands();
    QCoreApplication::processEvents();
    EXPECT_TRUE(cancelled);
}
