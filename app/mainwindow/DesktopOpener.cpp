/*
 * Starts xdg-open for an address and watches for its end from the event loop, so the caller is not
 * held up. openWithDesktop() builds the command and starts it, and a timer then polls the child
 * until it has ended. Failure at either point goes through one guard, which drops the callback
 * when its context is gone. The running count goes up after a start and down at the observed end.
 */
#include "mainwindow/DesktopOpener.h"

#include "kplatform.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace {

// How often a running opener is asked whether it has ended.
constexpr int kPollMs = 50;

int running = 0;

} // namespace

QStringList desktopOpenCommand(const QUrl& url)
{
    const QString target = url.isLocalFile() ? QFileInfo(url.toLocalFile()).absoluteFilePath()
                                             : url.toString(QUrl::FullyEncoded);
    return {QStringLiteral("xdg-open"), target};
}

void openWithDesktop(const QUrl& url, QObject* context, std::function<void()> failed)
{
    const QStringList command = desktopOpenCommand(url);
    std::vector<QByteArray> words;
    for (const QString& word : command)
        words.push_back(QFile::encodeName(word));
    // argv borrows the bytes held in words, so words must be complete first and outlive
    // kp_start().
    std::vector<const char*> argv;
    for (const QByteArray& word : words)
        argv.push_back(word.constData());
    argv.push_back(nullptr);

    QPointer<QObject> owner(context);
    // Remembers whether a context was given, since a null QPointer alone cannot tell a destroyed
    // context from none.
    const bool owned = context != nullptr;
    const auto fail = [owner, owned, failed] {
        if ((owner || !owned) && failed)
            failed();
    };
    kp_run_options options = {};
    int pid = -1;
    if (kp_start(argv[0], argv.data(), &options, &pid) != KP_RUN_OK) {
        fail();
        return;
    }
    // The timer belongs to the application, so that the child is collected
    // even when the window that asked is gone.
    ++running;
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(kPollMs);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, pid, fail] {
        int status = -1;
        const int result = kp_poll(pid, &status);
        if (result == KP_RUN_RUNNING)
            return;
        poll->stop();
        poll->deleteLater();
        --running;
        if (result != KP_RUN_OK || status != 0)
            fail();
    });
    poll->start();
}

int desktopOpenersRunning()
{
    return running;
}
