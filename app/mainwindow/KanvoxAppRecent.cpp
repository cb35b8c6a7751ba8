// The history of recently written and read files.
#include "mainwindow/KanvoxApp.h"

#include "core/ConfigFile.h"
#include "document/DocumentHost.h"

#include <kiconio_browse.h>

namespace {

void saveToHistory(const QString& path, int list)
{
    const char* iconPath = getImageIconPath();
    if (!iconPath || path.isEmpty())
        return;
    const QByteArray history = QByteArray(iconPath) + "/history";
    saveRecentFile(path.toLocal8Bit().constData(), list, history.constData(), getNumRecentFiles());
}

} // namespace

void recordRecentReadFile(const QString& path)
{
    saveToHistory(path, 1);
}

void installRecentFileRecorder()
{
    setRecentFileRecorder(saveToHistory);
}

void KanvoxApp::importDocSlot(const QString& path)
{
    importDocSlot(path, false);
}
