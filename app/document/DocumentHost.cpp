/*
 * Gives a document window its fallback answers for dialogs it does not provide, and holds one
 * process-wide callback to which recent-file reports go. A saved file is reported through the same
 * path as any other, under list 0. While the callback is null, reports are dropped without an
 * error.
 */
#include "document/DocumentHost.h"

#include <QtGlobal>

#include <atomic>

void DocumentWindow::showWarning(const QString &title, const QString &text, const QString &)
{
    qWarning("%s: %s", qUtf8Printable(title), qUtf8Printable(text));
}

QString DocumentWindow::getSaveFileName(const QString &, const QString &, const QString &, const QString &,
                                        QString *)
{
    return QString();
}

bool DocumentWindow::askOverwriteOk(const QString &)
{
    return false;
}

QString DocumentWindow::documentName() const
{
    return QString();
}

int DocumentWindow::selectTransparencyMode() const
{
    return 0;
}

void DocumentWindow::beep() {}

namespace {
std::atomic<RecentFileRecorder> g_recentFileRecorder{nullptr};
} // namespace

void setRecentFileRecorder(RecentFileRecorder recorder)
{
    g_recentFileRecorder.store(recorder);
}

void recordRecentFile(const QString &path, int list)
{
    // The pointer is loaded once into r, so a change from another thread between test and call
    // cannot make the call go through null.
    if (RecentFileRecorder r = g_recentFileRecorder.load())
        r(path, list);
}

void recordSavedFile(const QString &path)
{
    recordRecentFile(path, 0);
}
