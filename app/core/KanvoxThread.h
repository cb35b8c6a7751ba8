// A plain thread with a chosen stack size that runs one callable.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>

class KanvoxThread {
public:
    enum State : std::int32_t { NotStarted = 0, Running = 1, Detached = 2, Failed = 3 };
    static constexpr std::size_t defaultStackSize = 8388608;

    KanvoxThread() = default;
    // Detaches a running thread; never joins.
    ~KanvoxThread();
    KanvoxThread(const KanvoxThread&) = delete;
    KanvoxThread& operator=(const KanvoxThread&) = delete;

    // Runs the callable on a new thread. When no thread can be made, prints
    // the reason on standard error, frees the callable unrun, leaves the
    // state Failed and returns false; the caller then releases whatever it
    // handed to the thread. An empty callable throws std::bad_function_call.
    bool start(std::function<void()> fn, std::size_t stackSize);
    // Running becomes Detached; otherwise nothing.
    void detach();
    std::int32_t getState() const { return state; }

private:
    pthread_t thread{};
    std::int32_t state = NotStarted;
};
