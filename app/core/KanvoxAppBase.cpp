/*
 * Hands callables to the GUI thread on behalf of a window, as posted events or through timers, and
 * drops them once the window shuts down or goes. Events, delayed commands and WindowTimers share
 * the window's KanvoxAppLife, which can outlive the window and tells them whether to go on. A
 * delayed command stays in the window's table from registerDelayed until its timer fires and
 * takePending removes it, or until cancelPendingCommands deletes it.
 */
#include "core/KanvoxAppBase.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimerEvent>

#include <utility>
#include <vector>

#include "core/DeferredEvent.h"

namespace {

class BasicCommandTimer : public CommandTimer {
public:
    void start(int delayMs, QObject* receiver) override { timer.start(delayMs, receiver); }
    void stop() override { timer.stop(); }
    bool isActive() const override { return timer.isActive(); }

private:
    QBasicTimer timer;
};

bool onGuiThread(const QCoreApplication* app)
{
    return QThread::currentThread() == app->thread();
}

}  // namespace

// A delayed callable, owned by the window's table until it fires or the
// window cancels it.
class DelayedCommand : public QObject {
public:
    DelayedCommand(KanvoxAppBase* window, std::function<void()> fn, std::unique_ptr<CommandTimer> timer)
        : window(window), life(window->life), fn(std::move(fn)), timer(std::move(timer))
    {
    }
    ~DelayedCommand() override
    {
        // The timer is null here when the command is deleted from its own timerEvent.
        if (timer)
            timer->stop();
    }

    CommandTimer* handle() const { return timer.get(); }

protected:
    void timerEvent(QTimerEvent*) override
    {
        if (!timer)
            return;
        // QBasicTimer repeats until it is stopped, so stopping it first makes the command
        // single-shot.
        timer->stop();
        // The alive flag is tested first, so the window pointer is not followed once the window is
        // gone. The timer's address is the table key and must still be valid here, hence the reset
        // only afterwards.
        const bool found = life->alive && window->takePending(timer.get());
        timer.reset();
        // The callable and the decision move to locals because deleting the command destroys its
        // members. Running the callable last lets it even delete the window, as nothing of the
        // command or the window is used after it.
        std::function<void()> run = std::move(fn);
        const bool runIt = found && !life->shutdown;
        delete this;
        if (runIt)
            run();
    }

private:
    KanvoxAppBase* window;
    std::shared_ptr<KanvoxAppLife> life;
    std::function<void()> fn;
    std::unique_ptr<CommandTimer> timer;
};

KanvoxAppBase::KanvoxAppBase() : life(std::make_shared<KanvoxAppLife>()) {}

KanvoxAppBase::~KanvoxAppBase()
{
    // Commands point back to this window, so they are deleted while its table still exists.
    // Clearing alive then stops the WindowTimers that outlive the window.
    cancelPendingCommands();
    life->alive = false;
}

void KanvoxAppBase::startShutdown()
{
    life->shutdown = true;
}

bool KanvoxAppBase::isShutdownStarted() const
{
    return life->shutdown;
}

void KanvoxAppBase::executeFromMainLoop(std::function<void()> fn, KanvoxEventPriority priority,
                                        KanvoxAppBase* window)
{
    // An empty callable throws even when there is no application object to post to.
    if (!fn)
        throw std::bad_function_call();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    std::shared_ptr<const KanvoxAppLife> bound;
    if (window)
        bound = window->life;
    // The event queue owns the event from here on. With a null window, bound stays empty and ties
    // the callable to no window.
    QCoreApplication::postEvent(app, new DeferredEvent(std::move(fn), std::move(bound)), priority);
}

void KanvoxAppBase::executeInMainThreadDelayed(int delayMs, std::function<void()> fn, KanvoxAppBase* window)
{
    if (!fn)
        throw std::bad_function_call();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !window)
        return;
    // A timer has to be started in the thread its receiver lives in, so another thread posts the
    // registration instead. The delay then counts from the delivery of that event, not from this
    // call.
    if (onGuiThread(app)) {
        window->registerDelayed(delayMs, std::move(fn));
        return;
    }
    // the window outlives its bound events, so the pointer is safe when this runs
    executeFromMainLoop([window, delayMs, fn = std::move(fn)]() mutable {
        window->registerDelayed(delayMs, std::move(fn));
    }, KanvoxNormalPriority, window);
}

std::unique_ptr<CommandTimer> KanvoxAppBase::newCommandTimer() const
{
    // The result is never null: a factory that is unset or returns null gives way to the toolkit
    // timer, and callers use the timer without a check.
    std::unique_ptr<CommandTimer> timer = timerFactory ? timerFactory() : nullptr;
    if (!timer)
        timer = std::make_unique<BasicCommandTimer>();
    return timer;
}

void KanvoxAppBase::registerDelayed(int delayMs, std::function<void()> fn)
{
    auto* command = new DelayedCommand(this, std::move(fn), newCommandTimer());
    {
        std::lock_guard<std::mutex> lock(pendingCommandsMutex);
        // The entry is made before the timer starts, so that a firing command finds itself in the
        // table; one that does not would be deleted without running.
        pendingCommands.emplace(command->handle(), command);
    }
    command->handle()->start(delayMs < 0 ? 0 : delayMs, command);
}

bool KanvoxAppBase::takePending(CommandTimer* timer)
{
    std::lock_guard<std::mutex> lock(pendingCommandsMutex);
    return pendingCommands.erase(timer) != 0;
}

void KanvoxAppBase::setCommandTimerFactory(CommandTimerFactory factory)
{
    timerFactory = std::move(factory);
}

std::unique_ptr<WindowTimer> KanvoxAppBase::newWindowTimer(std::function<void()> fn)
{
    if (!fn)
        throw std::bad_function_call();
    // The constructor is private to WindowTimer and its friend KanvoxAppBase, which rules out
    // std::make_unique.
    return std::unique_ptr<WindowTimer>(new WindowTimer(life, newCommandTimer(), std::move(fn)));
}

WindowTimer::WindowTimer(std::shared_ptr<const KanvoxAppLife> life, std::unique_ptr<CommandTimer> timer,
                         std::function<void()> fn)
    : life(std::move(life)), timer(std::move(timer)), fn(std::move(fn))
{
}

WindowTimer::~WindowTimer()
{
    timer->stop();
}

void WindowTimer::start(int delayMs)
{
    // With start(100) at 0 ms and again at 40 ms, the callable runs at about 100 ms, not 140.
    if (!timer->isActive())
        timer->start(delayMs < 0 ? 0 : delayMs, this);
}

void WindowTimer::stop()
{
    timer->stop();
}

bool WindowTimer::isActive() const
{
    return timer->isActive();
}

void WindowTimer::timerEvent(QTimerEvent*)
{
    // a stopped timer's event still queued is dropped
    if (!timer->isActive())
        return;
    // Stopping before the call lets the callable start this same timer again.
    timer->stop();
    if (life->alive && !life->shutdown)
        fn();
}

std::size_t KanvoxAppBase::pendingCommandCount() const
{
    std::lock_guard<std::mutex> lock(pendingCommandsMutex);
    return pendingCommands.size();
}

void KanvoxAppBase::cancelPendingCommands()
{
    // Until the table stays empty: a command registered while the taken ones
    // are deleted is cancelled too.
    for (;;) {
        std::unordered_map<CommandTimer*, DelayedCommand*> taken;
        {
            std::lock_guard<std::mutex> lock(pendingCommandsMutex);
            if (pendingCommands.empty())
                return;
            // The entries are swapped out so that the deletes happen without the mutex: destroying
            // a callable may destroy captured objects whose destructors come back to this table,
            // and the mutex is not recursive.
            taken.swap(pendingCommands);
        }
        // the command's destructor stops and frees its timer; its callable never runs
        for (auto& entry : taken)
            delete entry.second;
    }
}
