/*
 * Pairs one process-wide mutex with a per-thread flag: a nested guard sees the flag, skips the
 * lock and, not owning it, releases nothing.
 */
#include "files/ImageWriteLock.h"

#include <mutex>

namespace {

std::mutex& writeMutex()
{
    static std::mutex m;
    return m;
}

thread_local bool heldHere = false;

}  // namespace

ImageWriteGuard::ImageWriteGuard()
{
    if (heldHere)
        return;
    writeMutex().lock();
    heldHere = true;
    held = true;
}

ImageWriteGuard::~ImageWriteGuard()
{
    if (!held)
        return;
    heldHere = false;
    writeMutex().unlock();
}

bool imageWriteHeldByThisThread()
{
    return heldHere;
}
