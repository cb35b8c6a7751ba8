/*
 * Lets several owners read or one owner write, with nested holds, and runs callables under such a
 * hold. The readers map counts the read holds of each owner, writers lists the owners of the write
 * holds, and both change only under the mutex. mayRead and mayWrite decide on a request: the lock
 * calls wait for them, the try calls refuse at once. The runOrSchedule family uses the try calls
 * and hands a refused callable to KanvoxAppBase for a later attempt instead of waiting. A detached
 * hold is kept under Owner{} until a thread attaches it.
 */
#include "core/ReaderWriterMutex.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

#include "core/KanvoxAppBase.h"

// The alive flag lives on the heap because queued retries share it and may run after the mutex is
// gone.
ReaderWriterMutex::ReaderWriterMutex(KanvoxAppBase* window)
    : window(window), alive(std::make_shared<std::atomic<bool>>(true))
{
}

ReaderWriterMutex::~ReaderWriterMutex()
{
    *alive = false;
    if (writeCount != 0 || readCount != 0)
        std::fprintf(stderr, "ReaderWriterMutex: destroyed while held (%lld write, %lld read)\n",
                     static_cast<long long>(writeCount), static_cast<long long>(readCount));
}

bool ReaderWriterMutex::mayRead(const Owner& o) const
{
    // The last entry speaks for the whole list: a write hold is added only to an empty list or by
    // the owner already in it. Call this with the mutex held.
    return writers.empty() || (o.attached && writers.back() == o);
}

bool ReaderWriterMutex::mayWrite(const Owner& o) const
{
    if (!mayRead(o))
        return false;
    // An owner that is the only reader may go on to write, however many read holds it has; a
    // single hold of another owner prevents it.
    return readers.empty() || (readers.size() == 1 && readers.begin()->first == o);
}

bool ReaderWriterMutex::isFree() const
{
    // Unlike mayWrite, this also refuses when the caller itself has a hold.
    return writeCount == 0 && readCount == 0 && readers.empty();
}

// Counts the blocking lock calls of this thread that had to wait, each once however often the
// condition wakes it; the try calls do not count.
thread_local long ReaderWriterMutex::waitsOfThread = 0;

long ReaderWriterMutex::waitsOfThisThread()
{
    return waitsOfThread;
}

void ReaderWriterMutex::lockRead()
{
    const Owner me = current();
    std::unique_lock<std::mutex> lock(mutex);
    if (!mayRead(me)) {
        ++waitsOfThread;
        condition.wait(lock, [&] { return mayRead(me); });
    }
    ++readCount;
    // A first hold creates the entry at zero before it is raised to one.
    ++readers[me];
}

bool ReaderWriterMutex::tryLockRead()
{
    const Owner me = current();
    std::lock_guard<std::mutex> lock(mutex);
    if (!mayRead(me))
        return false;
    ++readCount;
    ++readers[me];
    return true;
}

void ReaderWriterMutex::unlockRead()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = readers.find(current());
        if (it == readers.end()) {
            std::fprintf(stderr, "ReaderWriterMutex::unlockRead: no read hold of this thread\n");
            return;
        }
        --readCount;
        // a reader waiting to upgrade needs to learn that another one left
        if (--it->second == 0) {
            // The entry has to go at zero, because mayWrite counts entries and an empty one would
            // still look like a reader.
            readers.erase(it);
            wake = true;
        }
    }
    // Notifying after the mutex is released lets a woken thread take it straight away.
    if (wake)
        condition.notify_all();
}

void ReaderWriterMutex::lockWrite()
{
    const Owner me = current();
    std::unique_lock<std::mutex> lock(mutex);
    if (!mayWrite(me)) {
        ++waitsOfThread;
        condition.wait(lock, [&] { return mayWrite(me); });
    }
    writers.push_back(me);
    ++writeCount;
}

bool ReaderWriterMutex::tryLockWrite()
{
    const Owner me = current();
    std::lock_guard<std::mutex> lock(mutex);
    if (!mayWrite(me))
        return false;
    writers.push_back(me);
    ++writeCount;
    return true;
}

bool ReaderWriterMutex::tryLockWriteIfFree()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!isFree())
        return false;
    // The new hold is the only one, which is what detachWriteFromCurrentThread requires.
    writers.push_back(current());
    ++writeCount;
    return true;
}

void ReaderWriterMutex::unlockWrite()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (writers.empty()) {
            std::fprintf(stderr, "ReaderWriterMutex::unlockWrite: no write hold\n");
            return;
        }
        writers.pop_back();
        // Waiters are woken only when the last nested hold ends: after two lockWrite calls, the
        // first unlock leaves the count at 1 and others still have to wait.
        wake = --writeCount == 0;
    }
    if (wake)
        condition.notify_all();
}

void ReaderWriterMutex::detachWriteFromCurrentThread()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Only a single write hold of the calling thread is detached; with nested holds nothing
    // changes.
    if (writers.size() == 1 && writers.back() == current())
        writers.back() = Owner{};
}

void ReaderWriterMutex::attachWriteToCurrentThread()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (writers.size() == 1)
        writers.back() = current();
}

void ReaderWriterMutex::detachReadFromCurrentThread()
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = readers.find(current());
    if (it == readers.end()) {
        std::fprintf(stderr, "ReaderWriterMutex::detachReadFromCurrentThread: no read hold of this thread\n");
        return;
    }
    // One hold moves to Owner{} and readCount stays the same: a thread with two read holds keeps
    // one and leaves one detached.
    if (--it->second == 0)
        readers.erase(it);
    ++readers[Owner{}];
}

void ReaderWriterMutex::attachReadToCurrentThread()
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = readers.find(Owner{});
    if (it == readers.end()) {
        std::fprintf(stderr, "ReaderWriterMutex::attachReadToCurrentThread: no detached read hold\n");
        return;
    }
    if (--it->second == 0)
        readers.erase(it);
    ++readers[current()];
}

int ReaderWriterMutex::retryDelayMs(int failedAttempt)
{
    // The delay is 200 ms up to attempt 20, then grows by 10 ms an attempt: 210 ms at 21, 500 ms
    // at 50.
    return std::max(200, 10 * failedAttempt);
}

void ReaderWriterMutex::runOrScheduleForReadAccess(std::function<void()> fn)
{
    runOrSchedule(Access::Read, std::move(fn), 0);
}

void ReaderWriterMutex::runOrScheduleForWriteAccess(std::function<void()> fn)
{
    runOrSchedule(Access::Write, std::move(fn), 0);
}

void ReaderWriterMutex::runOrScheduleForWriteAccessDontUnlock(std::function<void()> fn)
{
    // The hold outlasts the callable, so an unlockWrite has to follow later.
    runOrSchedule(Access::WriteKeep, std::move(fn), 0);
}

void ReaderWriterMutex::runOrScheduleForDetachableWriteAccess(std::function<void()> fn)
{
    runOrSchedule(Access::DetachableWrite, std::move(fn), 0);
}

void ReaderWriterMutex::runOrScheduleForDetachableWriteAccessDontUnlock(std::function<void()> fn)
{
    runOrSchedule(Access::DetachableWriteKeep, std::move(fn), 0);
}

namespace {

// Releases a hold when the callable returns or throws.
class HoldRelease {
public:
    explicit HoldRelease(std::function<void()> release) : release(std::move(release)) {}
    ~HoldRelease()
    {
        // An empty release means that the hold is kept.
        if (release)
            release();
    }

private:
    std::function<void()> release;
};

}  // namespace

void ReaderWriterMutex::runOrSchedule(Access access, std::function<void()> fn, int attempt)
{
    // A callable runs at once on the calling thread when its hold is free, so only a refused one
    // reaches the event loop.
    if (!fn)
        throw std::bad_function_call();
    bool taken = false;
    switch (access) {
    case Access::Read:
        taken = tryLockRead();
        break;
    case Access::Write:
    case Access::WriteKeep:
        taken = tryLockWrite();
        break;
    case Access::DetachableWrite:
    case Access::DetachableWriteKeep:
        taken = tryLockWriteIfFree();
        break;
    }
    if (taken) {
        // This stays empty for the two Keep kinds, whose hold remains after the callable.
        std::function<void()> release;
        if (access == Access::Read)
            release = [this] { unlockRead(); };
        else if (access == Access::Write || access == Access::DetachableWrite)
            release = [this] { unlockWrite(); };
        // The guard exists before the callable runs, so an exception gives the hold back too.
        HoldRelease guard(std::move(release));
        fn();
        return;
    }
    if (!QCoreApplication::instance())
        return;
    // The flag is captured by its shared pointer, apart from self, so that retry can test it
    // without touching a mutex that may be gone.
    auto next = [alive = alive, self = this, access, fn = std::move(fn), attempt]() mutable {
        retry(alive, self, access, std::move(fn), attempt + 1);
    };
    // Attempts 0 and 1 are followed by another as soon as the event loop gets to it; from attempt
    // 2 on a delay comes between, so a long hold does not keep the loop busy.
    if (attempt < 2)
        KanvoxAppBase::executeFromMainLoop(std::move(next), KanvoxNormalPriority, window);
    else
        KanvoxAppBase::executeInMainThreadDelayed(retryDelayMs(attempt), std::move(next), window);
}

void ReaderWriterMutex::retry(std::shared_ptr<std::atomic<bool>> alive, ReaderWriterMutex* self, Access access,
                              std::function<void()> fn, int attempt)
{
    if (!*alive)
        return;
    self->runOrSchedule(access, std::move(fn), attempt);
}
