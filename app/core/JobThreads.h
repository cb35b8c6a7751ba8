// A bounded set of threads that run queued tasks in their order of queueing.
// A thread is started when a task comes and fewer than the most run; it ends
// once nothing is queued. A task no thread can take is given back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class JobThreads {
public:
    // Starts a thread that runs the callable; false, with the callable unrun,
    // when no thread can be made.
    using Spawn = std::function<bool(std::function<void()>)>;
    // Detached KanvoxThreads of that stack size.
    static Spawn plainThreads(std::size_t stackSize);

    // most() is read at each post: the number of threads allowed at once
    // (at least one).
    JobThreads(std::function<int()> most, Spawn spawn);
    // Waits until every thread of the set has ended; nothing may be posted
    // meanwhile.
    ~JobThreads();
    JobThreads(const JobThreads &) = delete;
    JobThreads &operator=(const JobThreads &) = delete;

    // Queues the task for a thread of the set. False when no thread of the
    // set runs and none can be started: the task is dropped unrun and its
    // work is the caller's.
    bool post(std::function<void()> task);
    // Threads of the set that have not ended yet.
    int threadCount();

private:
    void serve();

    std::function<int()> m_most;
    Spawn m_spawn;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::deque<std::function<void()>> m_tasks;
    int m_threads = 0;
    int m_busy = 0; // threads inside a task
};
