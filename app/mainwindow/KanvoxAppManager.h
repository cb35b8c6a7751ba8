// The main windows of this process: the first is built here, every further
// one is a new process of the program.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <unordered_set>

class KanvoxApp;

class KanvoxAppManager {
public:
    static KanvoxAppManager& instance();

    // Starts a further process with the program file and its arguments;
    // tests replace it. The default is QProcess::startDetached.
    using ProcessStarter = std::function<void(const QString& program, const QStringList& arguments)>;
    void setProcessStarter(ProcessStarter starter);

    void openWindow(const QString& file, bool openWithBrowse);
    void terminateApp(KanvoxApp* window);
    void closeAll();

    int windowCount() const { return int(windows.size()); }
    bool contains(KanvoxApp* window) const { return windows.count(window) != 0; }

    // Top-left corner that centres a frame of the given size on a screen's
    // available area.
    static QPoint centredPosition(const QRect& screen, const QSize& window);

private:
    KanvoxAppManager() = default;

    std::unordered_set<KanvoxApp*> windows;
    int windowCounter = 0;
    ProcessStarter starter;
};
