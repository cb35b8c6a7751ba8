// Helpers shared by the document's source files; not for other folders.
#pragma once

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace docinternal {

// Wait cursor until restored or the object ends, when there is a GUI
// application.
class WaitCursor {
public:
    WaitCursor() : m_on(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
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
    bool m_on;
};

} // namespace docinternal
