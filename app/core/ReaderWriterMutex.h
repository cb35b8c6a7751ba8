// Re-entrant reader/writer lock whose holds can leave one thread and be taken
// up by another, with non-blocking run-or-schedule forms for the GUI thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class KanvoxAppBase;

class ReaderWriterMutex {
public:
    // Busy run-or-schedule calls retry through the window until it starts to
    // shut down; without a window they give up after the immediate retries.
    explicit ReaderWriterMutex(KanvoxAppBase* window);
    // Nothing may be held; retries still pending are dropped.
    virtual ~ReaderWriterMutex();
    ReaderWriterMutex(const ReaderWriterMutex&) = delete;
    ReaderWriterMutex& operator=(const ReaderWriterMutex&) = delete;

    // A thread holding write may read and write again; the only reader may
    // write. A detached write hold keeps every thread out.
    void lockRead();
    bool tryLockRead();
    void unlockRead();
    void lockWrite();
    bool tryLockWrite();
    // Only when nobody holds anything (not re-entrant).
    bool tryLockWriteIfFree();
    // Releases the newest write hold, whoever owns it.
    void unlockWrite();

    // With exactly one write hold (attached to this thread for detach):
    // moves it off this thread, or onto it. Otherwise nothing.
    void detachWriteFromCurrentThread();
    void attachWriteToCurrentThread();
    void detachReadFromCurrentThread();
    void attachReadToCurrentThread();

    // Run the callable now when the hold can be had without waiting, else
    // retry from the GUI thread: twice through the event queue, then every
    // max(200, 10 n) ms, until it runs or the window starts to shut down.
    // The DontUnlock forms leave the hold for the callable to release.
    void runOrScheduleForReadAccess(std::function<void()> fn);
    void runOrScheduleForWriteAccess(std::function<void()> fn);
    void runOrScheduleForWriteAccessDontUnlock(std::function<void()> fn);
    void runOrScheduleForDetachableWriteAccess(std::function<void()> fn);
    void runOrScheduleForDetachableWriteAccessDontUnlock(std::function<void()> fn);

    // Delay before retry attempt n + 1 after attempt n failed (n >= 2).
    static int retryDelayMs(int failedAttempt);
    // How often the calling thread had to wait in lockRead or lockWrite, over
    // all locks: a GUI thread that must never block checks it stays put.
    static long waitsOfThisThread();

private:
    struct Owner {
        std::thread::id thread;
        bool attached = false;
        bool operator==(const Owner& o) const { return thread == o.thread && attached == o.attached; }
    };
    struct OwnerHash {
        std::size_t operator()(const Owner& o) const
        {
            return o.attached ? std::hash<std::thread::id>()(o.thread) : 0;
        }
    };
    enum class Access { Read, Write, WriteKeep, DetachableWrite, DetachableWriteKeep };

    static thread_local long waitsOfThread;
    static Owner current() { return Owner{std::this_thread::get_id(), true}; }
    bool mayRead(const Owner& o) const;
    bool mayWrite(const Owner& o) const;
    bool isFree() const;
    void runOrSchedule(Access access, std::function<void()> fn, int attempt);
    static void retry(std::shared_ptr<std::atomic<bool>> alive, ReaderWriterMutex* self, Access access,
                      std::function<void()> fn, int attempt);

    KanvoxAppBase* window;
    std::shared_ptr<std::atomic<bool>> alive;
    std::mutex mutex;
    std::condition_variable condition;
    std::int64_t writeCount = 0;
    std::vector<Owner> writers;
    std::int64_t readCount = 0;
    std::unordered_map<Owner, std::int64_t, OwnerHash> readers;
};

// A scoped read hold.
class ReadLockGuard {
public:
    explicit ReadLockGuard(ReaderWriterMutex& mutex) : mutex(&mutex) { mutex.lockRead(); }
    ~ReadLockGuard() { unlock(); }
    ReadLockGuard(const ReadLockGuard&) = delete;
    ReadLockGuard& operator=(const ReadLockGuard&) = delete;

    void unlock()
    {
        if (!held)
            return;
        held = false;
        mutex->unlockRead();
    }

private:
    ReaderWriterMutex* mutex;
    bool held = true;
};
