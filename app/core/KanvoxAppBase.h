// What every main window offers to deferred work: the shut-down flag, the
// window-bound form of executeFromMainLoop and delayed commands that the
// window cancels when it goes. KanvoxApp inherits it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/DeferredExecution.h"

#include <QObject>

class DelayedCommand;

// Shared with events and commands, so that they can tell when their window
// is gone.
struct KanvoxAppLife {
    std::atomic<bool> alive{true};
    std::atomic<bool> shutdown{false};
};

// Single-shot timer of a delayed command; its timer event goes to the
// receiver. The default one is a toolkit timer; tests install their own.
class CommandTimer {
public:
    virtual ~CommandTimer() = default;
    virtual void start(int delayMs, QObject* receiver) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

using CommandTimerFactory = std::function<std::unique_ptr<CommandTimer>()>;

// A single-shot timer kept and started again, of the kind the window's
// delayed commands get. Starting it while it runs leaves it running, so a
// burst of starts fires once, the delay after the first. The callable runs
// on the GUI thread unless the window has started to shut down or is gone.
class WindowTimer : public QObject {
public:
    ~WindowTimer() override;
    void start(int delayMs);
    void stop();
    bool isActive() const;

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    friend class KanvoxAppBase;
    WindowTimer(std::shared_ptr<const KanvoxAppLife> life, std::unique_ptr<CommandTimer> timer,
                std::function<void()> fn);
    std::shared_ptr<const KanvoxAppLife> life;
    std::unique_ptr<CommandTimer> timer;
    std::function<void()> fn;
};

class KanvoxAppBase {
public:
    KanvoxAppBase();
    // Cancels the pending commands; window-bound events still queued no
    // longer run.
    virtual ~KanvoxAppBase();
    KanvoxAppBase(const KanvoxAppBase&) = delete;
    KanvoxAppBase& operator=(const KanvoxAppBase&) = delete;

    // Set before the window's deletion is scheduled; never undone.
    void startShutdown();
    bool isShutdownStarted() const;

    // As the plain executeFromMainLoop, but the callable is dropped when it
    // is delivered after the window started to shut down or was deleted. A
    // null window binds nothing.
    static void executeFromMainLoop(std::function<void()> fn, KanvoxEventPriority priority,
                                    KanvoxAppBase* window);

    // Runs the callable once on the GUI thread after the delay, unless the
    // window has started to shut down by then or cancels it first. Called
    // off the GUI thread, the command is registered from the event loop.
    // Nothing happens without an application object or a window.
    static void executeInMainThreadDelayed(int delayMs, std::function<void()> fn, KanvoxAppBase* window);

    // Timers for the commands registered from now on; null: toolkit timers.
    void setCommandTimerFactory(CommandTimerFactory factory);
    // A reusable timer for work that would otherwise register a delayed
    // command again and again; its timer comes from the factory set now.
    std::unique_ptr<WindowTimer> newWindowTimer(std::function<void()> fn);
    std::size_t pendingCommandCount() const;

protected:
    // Stops, frees and deletes every pending command without running it.
    void cancelPendingCommands();

private:
    friend class DelayedCommand;
    void registerDelayed(int delayMs, std::function<void()> fn);
    std::unique_ptr<CommandTimer> newCommandTimer() const;
    // Removes the entry of a firing command; false when it was not there.
    bool takePending(CommandTimer* timer);

    std::shared_ptr<KanvoxAppLife> life;
    mutable std::mutex pendingCommandsMutex;
    std::unordered_map<CommandTimer*, DelayedCommand*> pendingCommands;
    CommandTimerFactory timerFactory;
};
