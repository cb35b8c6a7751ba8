/*
 * Builds and ends the main windows of the process and keeps the set of open ones. A request that
 * finds the set empty builds a window here, places it, shows it and then opens the file or the
 * browser; otherwise the program is started again with the file as its argument. Ending a window
 * takes it out of the set before its deletion, and when the set is empty the application is told
 * to quit.
 */
#include "mainwindow/KanvoxAppManager.h"

#include "core/ConfigFile.h"
#include "core/DeferredExecution.h"
#include "files/ImageFiles.h"
#include "mainwindow/KanvoxApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>

KanvoxAppManager& KanvoxAppManager::instance()
{
    static KanvoxAppManager manager;
    return manager;
}

void KanvoxAppManager::setProcessStarter(ProcessStarter s)
{
    starter = std::move(s);
}

QPoint KanvoxAppManager::centredPosition(const QRect& screen, const QSize& window)
{
    // Measured from the screen's own origin, so it also works on a second screen: 800 by 600 on a
    // 1920 by 1080 screen at (1920, 0) gives (2480, 240).
    return QPoint(screen.left() + (screen.width() - window.width()) / 2,
                  screen.top() + (screen.height() - window.height()) / 2);
}

void KanvoxAppManager::openWindow(const QString& file, bool openWithBrowse)
{
    if (!windows.empty()) {
        // The program's own file, never a name looked up in the current
        // folder, and the file as an absolute path so that it cannot pass
        // for an option.
        const QString program = QCoreApplication::applicationFilePath();
        const QString argument = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
        if (starter)
            starter(program, {argument});
        else
            QProcess::startDetached(program, {argument});
        return;
    }
    // The picture is read on a worker while the window is built.
    ImagePreload ahead(file);
    auto* window = new KanvoxApp(nullptr, ++windowCounter);
    window->setImagePath(getImagePath());
    QSettings settings(QStringLiteral("Selvik"), QStringLiteral("Dessinova"));
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    // restoreGeometry returns false for data it cannot use, and the window is then centred as if
    // nothing had been stored.
    if (geometry.isEmpty() || !window->restoreGeometry(geometry)) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (!screens.isEmpty())
            window->move(centredPosition(screens.first()->geometry(), window->size()));
    }
    window->show();
    if (!file.isEmpty()) {
        window->openStartFile(file, &ahead);
    } else if (openWithBrowse) {
        window->slotFileBrowse();
    }
    windows.insert(window);
}

void KanvoxAppManager::terminateApp(KanvoxApp* window)
{
    windows.erase(window);
    window->startShutdown();
    // The object lives on until control is back in the event loop, so a window may ask for its own
    // end from one of its handlers.
    window->deleteLater();
    if (windows.empty() && QCoreApplication::instance())
        executeFromMainLoop([] { QCoreApplication::quit(); }, KanvoxNormalPriority);
}

void KanvoxAppManager::closeAll()
{
    // terminateApp erases the entry, so begin() is fetched anew in each round and no iterator is
    // kept.
    while (!windows.empty())
        terminateApp(*windows.begin());
}
