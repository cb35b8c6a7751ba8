// Test helper: releases undo record writes held by holdUndoRecordWrites(true)
// once another thread has begun to wait for one, or at its own end. It
// notes the application's cursor as the wait began.
#pragma once

#include "document/UndoFiles.h"

#include <QCursor>
#include <QGuiApplication>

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
            // The waiting thread is held in its wait: nothing changes the
            // cursor meanwhile.
            if (m_sawAWait && QGuiApplication::instance()) {
                const QCursor *c = QGuiApplication::overrideCursor();
                m_cursor = c ? int(c->shape()) : -1;
            }
            holdUndoRecordWrites(false);
        });
    }
    ~ReleaseWhenAwaited() { end(); }
    ReleaseWhenAwaited(const ReleaseWhenAwaited &) = delete;
    ReleaseWhenAwaited &operator=(const ReleaseWhenAwaited &) = delete;
    // The shape of the application's override cursor when the wait began
    // (-1: none), once end() has returned true.
    int cursorAtTheWait() const { return m_cursor; }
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
    int m_cursor = -1;
    std::thread m_thread;
};
