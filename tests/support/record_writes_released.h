// Test helper: releases undo record writes held by holdUndoRecordWrites(true)
// once another thread has begun to wait for one, or at its own end.
#pragma once

#include "document/UndoFiles.h"

#include <atomic>
#include <thread>

class ReleaseWhenAwaited {
public:
    ReleaseWhenAwaited() : m_waits(undoRecordWriteWaits())
    {
        m_thread = std::thread([this] {
            while (!m_ending && undoRecordWriteWaits() == m_waits)
                std::this_thread::yield();
            m_sawAWait = undoRecordWriteWaits() != m_waits;
            holdUndoRecordWrites(false);
        });
    }
    ~ReleaseWhenAwaited() { end(); }
    ReleaseWhenAwaited(const ReleaseWhenAwaited &) = delete;
    ReleaseWhenAwaited &operator=(const ReleaseWhenAwaited &) = delete;
    // Whether a wait released the writes.
    bool end()
    {
        m_ending = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_sawAWait;
    }

private:
    int m_waits;
    std::atomic<bool> m_ending{false}, m_sawAWait{false};
    std::thread m_thread;
};
