// The wait cursor while an object lives (or until restored), when there is
// a GUI application.
#pragma once

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <atomic>

class WaitCursor {
public:
    WaitCursor() : m_on(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            shown().fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Whether the calling thread is the one a wait cursor may be shown
    // from: the GUI application's own.
    static bool onWindowThread()
    {
        QCoreApplication *app = QCoreApplication::instance();
        return qobject_cast<QGuiApplication *>(app) != nullptr && QThread::currentThread() == app->thread();
    }
    // Tests: wait cursors shown since the program started.
    static int shownCount() { return shown().load(std::memory_order_relaxed); }
    ~WaitCursor() { restore(); }
    void restore()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
        m_on = false;
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    static std::atomic<int> &shown()
    {
        static std::atomic<int> n{0};
        return n;
    }
    bool m_on;
};
