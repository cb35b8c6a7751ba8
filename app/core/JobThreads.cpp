/*
 * Runs queued tasks on threads that are started on demand and end when the queue is empty. post
 * queues a task and decides under the same lock whether another thread is needed, and serve is the
 * body of each thread.
 */
#include "core/JobThreads.h"

#include "core/KanvoxThread.h"

#include <algorithm>
#include <new>

JobThreads::Spawn JobThreads::plainThreads(std::size_t stackSize)
{
    return [stackSize](std::function<void()> fn) {
        try {
            KanvoxThread thread;
            if (!thread.start(std::move(fn), stackSize))
                return false;
            thread.detach();
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    };
}

JobThreads::JobThreads(std::function<int()> most, Spawn spawn) : m_most(std::move(most)), m_spawn(std::move(spawn))
{
}

JobThreads::~JobThreads()
{
    std::unique_lock<std::mutex> g(m_mutex);
    // Queued tasks are still run, since threads leave only once the queue is empty.
    m_ended.wait(g, [this] { return m_threads == 0; });
}

int JobThreads::threadCount()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_threads;
}

bool JobThreads::post(std::function<void()> task)
{
    std::lock_guard<std::mutex> g(m_mutex);
    try {
        m_tasks.push_back(std::move(task));
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Threads between two tasks take the next ones queued.
    const size_t free = size_t(m_threads - m_busy);
    // With 3 threads, 2 of them busy, a second queued task starts a fourth if allowed. m_most runs
    // under the lock, so it must not call back into this object.
    if (m_tasks.size() > free && m_threads < std::max(1, m_most())) {
        ++m_threads; // the new thread waits for this lock
        if (!m_spawn([this] { serve(); }))
            --m_threads;
    }
    if (m_threads == 0) {
        // Nothing else can be queued: a set without threads has drained.
        m_tasks.pop_back();
        return false;
    }
    return true;
}

void JobThreads::serve()
{
    std::unique_lock<std::mutex> g(m_mutex);
    while (!m_tasks.empty()) {
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_busy;
        g.unlock();
        task();
        task = nullptr; // what it holds goes outside the lock
        g.lock();
        --m_busy;
    }
    // Notifying under the lock keeps the destructor from completing before this call is done with
    // m_ended.
    if (--m_threads == 0)
        m_ended.notify_all();
}
