// Autosave snapshots: writing the document and its shown name for the
// autosaver, restoring a chosen snapshot, the Open Autosave command.
#include "mainwindow/KanvoxApp.h"

#include "core/MessageCatalog.h"
#include "dialogs/AutoSaveLoadDialog.h"
#include "document/AutoSaver.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <sys/stat.h>

namespace {

const QString snapshotNameFile = QStringLiteral("filename.txt");
// Longest first line read from it.
constexpr qint64 maxNameBytes = 4096;

// The first line of a regular file, without its line end; empty when the
// file is missing or not a plain file (a pipe would block the read).
QString readFirstLine(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.read(maxNameBytes);
    const int end = bytes.indexOf('\n');
    if (end >= 0)
        bytes.truncate(end);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace

bool KanvoxApp::writeAutosaveSnapshot(QDir snapshotDir, WorkerThread* worker)
{
    if (!doc)
        return false;
    // Built beside its place and renamed into it once complete.
    const QString path = QDir::cleanPath(snapshotDir.absolutePath());
    const QFileInfo info(path);
    return writeSnapshotFolder(QDir(info.absolutePath()), info.fileName(), doc, captionFileName, worker);
}

void KanvoxApp::autosaveRefused(const QString& folder)
{
    auto* box = new QMessageBox(QMessageBox::Warning, getMessage(9),
                                getMessage(881) + QLatin1Char('\n') + QDir::toNativeSeparators(folder), QMessageBox::Ok,
                                this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

bool KanvoxApp::readAutosaveSnapshot(QDir snapshotDir)
{
    if (!doc || !doc->loadState(QDir(snapshotDir.filePath(QStringLiteral("doc")))))
        return false;
    // Without the name file the layers stay restored under no name.
    captionFileName = readFirstLine(snapshotDir.filePath(snapshotNameFile));
    showDocCaption();
    return true;
}

void KanvoxApp::slotLoadAutosave(const QString& folder)
{
    if (folder.isEmpty())
        return;
    if (!readAutosaveSnapshot(QDir(folder))) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Open Autosave Failed"),
                        QStringLiteral("Open Autosave \"") + folder + QStringLiteral("\" Failed"), QMessageBox::Ok,
                        this);
        box.exec();
        return;
    }
    if (Layer* layer = doc->currentLayer())
        setResizePixelSize(layer->imageBuf.xMultiplier(), layer->imageBuf.yMultiplier());
    // The restored work is in no file yet: Quit and Open ask about it.
    if (unRedo)
        unRedo->setChanged();
}

void KanvoxApp::slotOpenAutosaveFile()
{
    closeResizeDialog();
    selectBrushTool();
    if (doc->currentLayer() && !mayClose())
        return;
    if (autoSaveLoadDlg && autoSaver)
        autoSaveLoadDlg->showForFolder(autoSaver->baseFolder().absolutePath());
}
