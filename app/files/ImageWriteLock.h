// The process-wide lock held by every image write and print, from the
// registration of the output with libKprint to the writer's end callback.
#pragma once

// Holds the lock for its lifetime when owns() is true. A thread that already
// holds it (the GUI thread while a print processes events, say) does not wait
// for itself: the guard comes back without the lock and the write must give up.
class ImageWriteGuard {
public:
    ImageWriteGuard();
    ~ImageWriteGuard();
    ImageWriteGuard(const ImageWriteGuard&) = delete;
    ImageWriteGuard& operator=(const ImageWriteGuard&) = delete;

    bool owns() const { return held; }

private:
    bool held = false;
};

// True while the calling thread holds the lock (commands that would write
// can be disabled with it).
bool imageWriteHeldByThisThread();
