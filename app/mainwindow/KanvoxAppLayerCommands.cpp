// The layer commands: new, load, save and flatten; the exchange of layers
// and brushes with the brush library; resize, rotate and print.
#include "mainwindow/KanvoxApp.h"

#include "browser/IconViewDlg.h"
#include "core/MessageCatalog.h"
#include "core/ReaderWriterMutex.h"
#include "dialogs/ImageOperationDialogs.h"
#include "dialogs/NewFileDlg.h"
#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"
#include "files/ImageFiles.h"
#include "files/ui/PrintDialog.h"
#include "panels/BrushListWidget.h"
#include "panels/KanvoxBrushList.h"
#include "tools/DialogResize.h"
#include "tools/DrawToolBar.h"
#include "tools/SelectTool.h"
#include "tools/TransformTool.h"
#include "view/KanvoxView.h"

#include <QFileInfo>
#include <QPointer>

#include <memory>

// The file filter of the layer and brush open dialogs.
const char* const kLayerFileFilters =
    "All files (*);;Any image (*.png *.gif *.tif *.tiff *.jpg *.jpeg *.webp *.bmp *.pcx);;PNG files (*.png);;JPEG "
    "files (*.jpg *.jpeg);;WebP files (*.webp);;TIFF files (*.tif *.tiff);;GIF files (*.gif);;BMP files "
    "(*.bmp);;PCX files (*.pcx);;";

// The CreateLayer step is recorded only when execNewLayer returns true, so a false result leaves
// the undo stack as it was.
void KanvoxApp::slotLayerNew()
{
    if (refusedWhileProtected() || !newFileDlg)
        return;
    if (newFileDlg->execNewLayer())
        doc->putUndoStack(CreateLayer);
}

// Shared by the layer and brush commands: it checks for protection, asks for a file and hands the
// path to the member function passed in.
void KanvoxApp::openLayerFile(void (KanvoxApp::*load)(const QString&))
{
    if (refusedWhileProtected())
        return;
    chosenFileName = fileDialog_getOpenFileName(getMessage(604), fileDialogDir, QString::fromLatin1(kLayerFileFilters));
    if (chosenFileName.isEmpty())
        return;
    // A local copy, because load takes a reference and chosenFileName is a member that another
    // file dialog could overwrite while load is running.
    const QString path = chosenFileName;
    (this->*load)(path);
    // load returns nothing, so the folder is kept even after a failed load. For /a/b/c.png that is
    // /a/b.
    fileDialogDir = QFileInfo(path).absolutePath();
}

void KanvoxApp::slotLayerLoad()
{
    openLayerFile(&KanvoxApp::loadLayerFile);
}

// dropEvent calls this directly, without going through openLayerFile, so the protection check has
// to be made here as well.
void KanvoxApp::loadLayerFile(const QString& path)
{
    if (refusedWhileProtected() || refusedAsIrregularFile(path))
        return;
    const QPoint at = visibleCentre();
    if (!doc->loadLayerFile(path))
        return;
    // This acts on the current layer, so it must follow a successful load, which makes the new
    // layer current.
    doc->moveCurrentLayerTo(at.x(), at.y());
    doc->putUndoStack(CreateLayer);
    draw->refreshEverything();
    drawToolBar->selectTool(layerMoveTool, true);
}

void KanvoxApp::slotLayerSave()
{
    doc->saveCurrentLayer();
}

void KanvoxApp::slotFilePrint()
{
    if (!printDlg)
        return;
    printDlg->setDocumentName();
    printDlg->activateWindow();
}

// Hands the current layer to the brush library, then takes it out of the document unless
// keepLayerBrush is set or it is the main layer.
void KanvoxApp::layerToBrushSlot()
{
    if (refusedWhileProtected())
        return;
    Layer* layer = doc->currentLayer();
    if (!layer || !brushList)
        return;
    brushList->layerToBrush(layer);
    if (brushList->keepLayerBrush || layer->type == MainLayer)
        return;
    // Recorded before the deletion, while the layer is still in the document.
    doc->putUndoStack(DeleteLayer);
    doc->deleteLayer(doc->currentIndex);
}

void KanvoxApp::brushToLayerSlot()
{
    if (refusedWhileProtected() || !brushList)
        return;
    // The lambda may run later, once write access is granted, and the window may be gone by then.
    // QPointer turns null when the window is destroyed; isShutdownStarted covers a window that is
    // closing but still waits for its deferred deletion.
    QPointer<KanvoxApp> self(this);
    brushList->iconLock().runOrScheduleForWriteAccess([self] {
        if (self && !self->isShutdownStarted())
            self->brushToLayer();
    });
}

// Expects write access to the icon lock, which brushToLayerSlot obtains, because it reads the
// current brush and may remove it.
void KanvoxApp::brushToLayer()
{
    // Without a current layer a placeholder document is made first, and the brush layer then
    // becomes its main layer at the end.
    const bool fresh = !doc->currentLayer();
    if (fresh)
        doc->newDoc(1, 1, 24, 0, 1);
    bool added = false;
    if (brushList->brushesAvailable()) {
        const QPoint at = visibleCentre();
        const KanvoxImage image = brushList->currentBrushImage(false);
        const QImage mask = brushList->currentBrushMask();
        // A null mask or one without area is passed on as nullptr, not as an empty image.
        const bool useMask = !mask.isNull() && mask.width() > 0 && mask.height() > 0;
        if (!image.isNull() && doc->createNewLayer(image, useMask ? &mask : nullptr, at.x(), at.y())) {
            added = true;
            doc->putUndoStack(CreateLayer);
            doc->refreshLayer();
            if (!brushList->keepLayerBrush && brushListWidget)
                brushListWidget->removeBrush();
        }
    }
    if (!fresh)
        drawToolBar->selectTool(layerMoveTool, true);
    else if (added)
        floatingLayerToMainLayer();
}

void KanvoxApp::loadBrushSlot()
{
    openLayerFile(&KanvoxApp::loadBrushFile);
}

void KanvoxApp::loadBrushFile(const QString& path)
{
    if (path.isEmpty() || !brushList)
        return;
    // The layer is just a temporary carrier for the image. It is destroyed on every return, so
    // nothing may keep the pointer once layerToBrush is done.
    const auto layer = std::make_unique<Layer>(this, doc, readImageFile(path, false, this), path, ImageLayer,
                                               doc->aspectX, doc->aspectY);
    if (!layer->validDraw || layer->imageBuf.isNull()) {
        showWarning(getMessage(9), QStringLiteral("%1 : %2").arg(getMessage(512), path), getMessage(3));
        return;
    }
    if (iconViewDlg)
        iconViewDlg->close();
    brushList->layerToBrush(layer.get());
}

void KanvoxApp::slotToolsFlatten()
{
    if (refusedWhileProtected())
        return;
    // Read once, since the count falls as layers are merged. Four layers take three passes; none
    // or one takes no pass.
    const int n = doc->count;
    for (int i = 0; i < n - 1; ++i) {
        // Index 1 is chosen again in every pass, because after a merge the next layer has moved
        // down to that place.
        doc->setCurrentLayerIndex(1);
        doc->flattenCurrentLayer();
    }
}

void KanvoxApp::imageResize()
{
    showResizeDialog(1);
}

void KanvoxApp::imageRotate()
{
    showResizeDialog(2);
}

// The mode is 1 for resizing and 2 for rotating; both work on the current layer with the transform
// tool selected.
void KanvoxApp::showResizeDialog(int mode)
{
    if (refusedWhileProtected())
        return;
    Layer* layer = doc->currentLayer();
    if (!layer || !resizeDlg)
        return;
    resizeDlg->ShowDialog(layer);
    resizeDlg->setDialogMode(mode);
    drawToolBar->selectTool(transformTool, true);
}
