// What the deferred calls and the lock's retries do with no application
// object, and with events still queued when it goes: a program of its own,
// as every other thread test shares one application object (main.cpp).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

#include "core/DeferredExecution.h"
#include "core/KanvoxAppBase.h"
#include "core/ReaderWriterMutex.h"

namespace {

// The one application object of this program, made by one test alone.
class App {
public:
    App() : app(argc, argv) {}

private:
    int argc = 1;
    char name[8] = "threads";
    char* argv[2] = {name, nullptr};
    QCoreApplication app;
};

class Window : public KanvoxAppBase {};

struct Tracked {
    explicit Tracked(bool* gone) : gone(gone) {}
    ~Tracked() { *gone = true; }
    bool* gone;
};

}  // namespace

TEST(Deferred, BoundEventsDestroyedAtTeardownAfterTheirWindow)
{
    int ran = 0;
    {
        App app;
        auto w = std::make_unique<Window>();
        KanvoxAppBase::executeFromMainLoop([&] { ++ran; }, KanvoxIdlePriority, w.get());
        w.reset();
        // the event is still queued when the application object goes
    }
    EXPECT_EQ(ran, 0);
}

TEST(Deferred, NoApplicationObject)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    auto held = std::make_shared<int>(0);
    int ran = 0;
    executeFromMainLoop([&ran, held] { ++ran; }, KanvoxNormalPriority);
    Window w;
    KanvoxAppBase::executeFromMainLoop([&ran, held] { ++ran; }, KanvoxNormalPriority, &w);
    KanvoxAppBase::executeInMainThreadDelayed(10, [&ran, held] { ++ran; }, &w);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(w.pendingCommandCount(), 0u);

    bool gone = false;
    auto* t = new Tracked(&gone);
    deleteFromMainLoop(t);
    EXPECT_FALSE(gone);
    delete t;
}

TEST(RunOrScheduleWithoutApp, BusyCallIsDropped)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    ReaderWriterMutex m(nullptr);
    m.lockWrite();
    m.detachWriteFromCurrentThread();
    bool ran = false;
    m.runOrScheduleForWriteAccess([&] { ran = true; });
    m.unlockWrite();
    EXPECT_FALSE(ran);
}
