// Opening documents: the file dialog and its questions, Open, Import, the
// load routine, drag and drop.
#include "mainwindow/KanvoxApp.h"

#include "browser/IconViewDlg.h"

#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "files/ImageFiles.h"
#include "tools/TransformDialogs.h"
#include "view/KanvoxView.h"
#include "widgets/SharedWidgets.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

// Unlike kStandardImageFilters, this list also offers PDF, SVG, PS and EPS, which slotFileOpen
// sends to the import.
const char* const kOpenImageFilters =
    "All files (*);;Any image (*.png *.gif *.tif *.tiff *.jpg *.jpeg *.webp *.bmp *.pcx *.pdf *.svg *.ps *.eps);;"
    "PNG files (*.png);;JPEG files (*.jpg *.jpeg);;WebP files (*.webp);;TIFF files (*.tif *.tiff);;GIF files "
    "(*.gif);;BMP files (*.bmp);;PCX files (*.pcx);;PDF files (*.pdf);;SVG files (*.svg);;PS files (*.ps *.eps);;";
const char* const kStandardImageFilters =
    "All files (*);;Any image (*.png *.gif *.tif *.tiff *.jpg *.jpeg *.webp *.bmp *.pcx);;PNG files (*.png);;JPEG "
    "files (*.jpg *.jpeg);;WebP files (*.webp);;TIFF files (*.tif *.tiff);;GIF files (*.gif);;BMP files "
    "(*.bmp);;PCX files (*.pcx);;";
const char* const kImportFilters =
    "Any files (*.svg *.pdf *.svgz *.ps *.eps);;SVG files (*.svg);;PDF files (*.pdf);;SVGZ files (*.svgz);;PS "
    "files (*.ps *.eps);;";

// Goes by the ending alone, ignoring case, and does not look into the file: "Plan.SVGZ" matches,
// "plan.svg.png" does not. Callers use the result to choose between importing and loading.
bool isVectorFileName(const QString& name)
{
    static const char* const suffixes[] = {".svg", ".svgz", ".pdf", ".ps", ".eps"};
    for (const char* s : suffixes)
        if (name.endsWith(QLatin1String(s), Qt::CaseInsensitive))
            return true;
    return false;
}

void warnOutOfMemory(QWidget* parent)
{
    QMessageBox::warning(parent, getMessage(510), getMessage(500), QMessageBox::Ok);
}

// One dialog, made on first use and owned by the window, serves both opening and saving. Settings
// from the last use stay in it, so a caller must set whatever it depends on before exec.
QFileDialog* KanvoxApp::getFileDialog()
{
    if (!fileDialog)
        fileDialog = new QFileDialog(this, QStringLiteral("fileDialog"));
    return fileDialog;
}

// An empty string means that the user cancelled or nothing was selected; callers test for it
// before going on.
QString KanvoxApp::fileDialog_getOpenFileName(const QString& title, const QString& dir, const QString& filter)
{
    QFileDialog* d = getFileDialog();
    d->setWindowTitle(title);
    d->setDirectory(dir);
    d->setNameFilter(filter);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setFileMode(QFileDialog::ExistingFile);
    if (d->exec() != QDialog::Accepted || d->selectedFiles().isEmpty())
        return QString();
    return d->selectedFiles().first();
}

QString KanvoxApp::fileDialog_getSaveFileName(const QString& title, const QString& dir, const QString& fileName,
                                              const QString& filter, QString* selectedFilter)
{
    QFileDialog* d = getFileDialog();
    d->setWindowTitle(title);
    d->setDirectory(dir);
    d->setNameFilter(filter);
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setFileMode(QFileDialog::AnyFile);
    // The dialog's own question about replacing a file is turned off, so a caller that must not
    // overwrite silently has to ask, for instance through askOverwriteOk.
    d->setOptions(QFileDialog::DontConfirmOverwrite);
    if (!fileName.isEmpty())
        d->selectFile(fileName);
    if (d->exec() != QDialog::Accepted || d->selectedFiles().isEmpty())
        return QString();
    // Optional, and written only after acceptance; on cancel the caller's string keeps its old
    // value.
    if (selectedFilter)
        *selectedFilter = d->selectedNameFilter();
    return d->selectedFiles().first();
}

bool KanvoxApp::askOverwriteOk(const QString& path)
{
    return askReplaceFile(this, path);
}

// True means stop: the user has already been told, so the caller just returns.
bool KanvoxApp::refusedAsIrregularFile(const QString& path)
{
    if (!isIrregularFile(path))
        return false;
    // All three texts go into a single arg call, so a path that contains something like %3 is not
    // mistaken for a place marker.
    showWarning(getMessage(9), QStringLiteral("%1 : %2\n%3").arg(getMessage(512), path, getMessage(340)),
                getMessage(3));
    return true;
}

QString KanvoxApp::setImageFilters()
{
    return QString::fromLatin1(kOpenImageFilters);
}

QString KanvoxApp::setStandardImageFilters()
{
    return QString::fromLatin1(kStandardImageFilters);
}

void KanvoxApp::slotFileOpen()
{
    // The question about the open document comes before the file dialog, so declining it spares
    // the user the choice of a file.
    if (doc->currentLayer() && !mayClose())
        return;
    chosenFileName = fileDialog_getOpenFileName(getMessage(11), fileDialogDir, QString::fromLatin1(kOpenImageFilters));
    if (chosenFileName.isEmpty())
        return;
    // mayClose has been dealt with above, so loadDocSlot gets true and does not ask a second time.
    if (isVectorFileName(chosenFileName))
        importDocSlot(chosenFileName, false);
    else
        loadDocSlot(chosenFileName, true);
    fileDialogDir = QFileInfo(chosenFileName).absolutePath();
}

void KanvoxApp::slotImport()
{
    if (doc->currentLayer() && !mayClose())
        return;
    chosenFileName = fileDialog_getOpenFileName(getMessage(831), fileDialogDir, QString::fromLatin1(kImportFilters));
    if (chosenFileName.isEmpty())
        return;
    importDocSlot(chosenFileName, false);
    fileDialogDir = QFileInfo(chosenFileName).absolutePath();
}

// Without a prior confirmation, an open document goes through mayClose before it is replaced.
void KanvoxApp::loadDocSlot(const QString& path)
{
    loadDocSlot(path, false);
}

// For callers that have already settled the question of the open document.
void KanvoxApp::loadDocLoadDocAlreadyConfirmedSlot(const QString& path)
{
    loadDocSlot(path, true);
}

// Replaces the document with the file at path. An irregular file is refused before anything is
// touched; ahead is passed through to loadDoc and comes from openStartFile when a window is built
// with a file.
void KanvoxApp::loadDocSlot(const QString& path, bool alreadyConfirmed, ImagePreload* ahead)
{
    if (refusedAsIrregularFile(path))
        return;
    if (!resizeDlg->isHidden())
        resizeDlg->close();
    if (fileSaveContinuousAction)
        fileSaveContinuousAction->setChecked(false);
    if (!alreadyConfirmed && doc->currentLayer() && !mayClose())
        return;
    // Both view flags are copied before the load, since it replaces the document and the old layer
    // must not be read afterwards. They are applied again to the new document below.
    Layer* before = doc->currentLayer();
    const bool useTiles = before && before->useTiles;
    const bool delimiterLines = before && before->drawDelimiterLines;
    // A failed load ends here, before the saved mark, the dialog folder and the view flags are
    // touched.
    if (!doc->loadDoc(path, false, false, true, ahead))
        return;
    resizeDlg->setPixelSize(doc->mainLayer->imageBuf.xMultiplier(), doc->mainLayer->imageBuf.yMultiplier());
    // The document now matches its file, so the undo state is marked as saved; this has to follow
    // the load.
    unRedo->setSaved();
    fileDialogDir = QFileInfo(path).absolutePath();
    if (delimiterLines && doc->mainLayer)
        doc->mainLayer->drawDelimiterLines = true;
    if (useTiles)
        setRepeatMode(true);
}

void KanvoxApp::openStartFile(const QString& path, ImagePreload* ahead)
{
    if (path.isEmpty() || refusedAsIrregularFile(path))
        return;
    if (isVectorFileName(path)) {
        importDocSlot(path, false);
        // If the import left the document without layers, the same path is tried as an ordinary
        // image instead.
        if (doc->count > 0)
            return;
    }
    loadDocSlot(path, false, ahead);
}

// Accepts a single URL of whatever kind; whether it is a local file is decided on the drop.
void KanvoxApp::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls() && data->urls().size() == 1)
        event->acceptProposedAction();
}

void KanvoxApp::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return;
    // toLocalFile gives an empty string for a URL that is not a local file, so a dragged web link
    // is accepted on entry but ignored here.
    const QString path = data->urls().first().toLocalFile();
    if (path.isEmpty() || refusedAsIrregularFile(path))
        return;
    // With no layers the dropped file becomes the document. Otherwise it is added to the open one,
    // so mayClose is not asked: a vector file is imported with true instead of false, and an image
    // goes to loadLayerFile.
    if (doc->count == 0) {
        if (isVectorFileName(path))
            importDocSlot(path, false);
        else
            loadDocSlot(path, false);
        return;
    }
    view->hideOutline();
    if (isVectorFileName(path))
        importDocSlot(path, true);
    else
        loadLayerFile(path);
}
