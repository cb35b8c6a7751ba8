/*
 * Moves pictures between files, the brush library and the document's layers. The open dialogs
 * share openLayerFile, which asks for a path and passes it to the loader it was given; the loader
 * makes either a layer or a brush. Most commands first ask whether the document is protected. Undo
 * steps follow one order: a created layer is recorded once it exists, a deleted one before it
 * goes.
 */
#include "mainwindow/commands/LayerCommands.h"

#include "mainwindow/commands/EditCommands.h"

#include "browser/IconViewDlg.h"
#include "core/KanvoxAppBase.h"
#include "core/MessageCatalog.h"
#include "core/ReaderWriterMutex.h"
#include "dialogs/NewFileDlg.h"
#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"
#include "files/ImageFiles.h"
#include "panels/BrushListWidget.h"
#include "document/KanvoxBrushList.h"
#include "tools/DrawToolBar.h"
#include "tools/SelectTool.h"
#include "view/KanvoxView.h"

#include <QFileInfo>
#include <QPointer>

#include <memory>

// The file filter of the layer and brush open dialogs.
const char* const kLayerFileFilters =
    "All files (*);;Any image (*.png *.gif *.tif *.tiff *.jpg *.jpeg *.webp *.bmp *.pcx);;PNG files (*.png);;JPEG "
    "files (*.jpg *.jpeg);;WebP files (*.webp);;TIFF files (*.tif *.tiff);;GIF files (*.gif);;BMP files "
    "(*.bmp);;PCX files (*.pcx);;";

LayerCommands::LayerCommands(const CommandContext& context) : c(context)
{
}

void LayerCommands::newLayer()
{
    if (c.calls.refusedWhileProtected())
        return;
    NewFileDlg* dialog = *c.panels.newFileDlg;
    if (dialog && dialog->execNewLayer())
        c.parts.document->putUndoStack(CreateLayer);
}

// The loader comes in as a member pointer, so layers and brushes share the dialog and its filters.
// Loaders return nothing, so the folder is remembered even when the file could not be loaded. An
// empty path, as from a cancelled dialog, changes nothing.
void LayerCommands::openLayerFile(void (LayerCommands::*load)(const QString&))
{
    if (c.calls.refusedWhileProtected())
        return;
    const QString path = c.calls.askOpenFileName(getMessage(604), QString::fromLatin1(kLayerFileFilters));
    if (path.isEmpty())
        return;
    (this->*load)(path);
    c.calls.setFileFolder(QFileInfo(path).absolutePath());
}

void LayerCommands::chooseLayerFile()
{
    openLayerFile(&LayerCommands::loadLayerFile);
}

void LayerCommands::loadLayerFile(const QString& path)
{
    KanvoxDoc* doc = c.parts.document;
    // Tested here as well as in openLayerFile, so a direct call with a path is refused too.
    if (c.calls.refusedWhileProtected() || c.calls.refusedAsIrregularFile(path))
        return;
    const QPoint at = visibleCentre(c.parts.view);
    if (!doc->loadLayerFile(path))
        return;
    // Moved before the undo step is stored, so the step is taken with the layer at the centre of
    // the view.
    doc->moveCurrentLayerTo(at.x(), at.y());
    doc->putUndoStack(CreateLayer);
    c.parts.engine->refreshEverything();
    c.panels.toolBar->selectTool(c.panels.layerMoveTool, true);
}

void LayerCommands::saveLayer()
{
    c.parts.document->saveCurrentLayer();
}

void LayerCommands::layerToBrush()
{
    KanvoxDoc* doc = c.parts.document;
    if (c.calls.refusedWhileProtected())
        return;
    Layer* layer = doc->currentLayer();
    if (!layer || !c.parts.brushLibrary)
        return;
    c.parts.brushLibrary->layerToBrush(layer);
    // The main layer stays even when the library does not keep layers turned into brushes.
    if (c.parts.brushLibrary->keepLayerBrush || layer->type == MainLayer)
        return;
    doc->putUndoStack(DeleteLayer);
    doc->deleteLayer(doc->currentIndex);
}

void LayerCommands::brushToLayer()
{
    if (c.calls.refusedWhileProtected() || !c.parts.brushLibrary)
        return;
    // The window owns these commands: while it lives, they do.
    QPointer<QWidget> window(c.panels.window);
    // The work may be put off until the lock is free, so it checks again that it may run. The
    // window has to be tested first: c belongs to this object, which is gone when the window is.
    c.parts.brushLibrary->iconLock().runOrScheduleForWriteAccess([this, window] {
        if (window && !c.parts.deferred->isShutdownStarted())
            placeBrush();
    });
}

void LayerCommands::placeBrush()
{
    KanvoxDoc* doc = c.parts.document;
    KanvoxBrushList* library = c.parts.brushLibrary;
    const bool fresh = !doc->currentLayer();
    // Without a layer there is no document to put the brush in, so one of a single pixel is made.
    // Once the brush is placed as a floating layer, floatingLayerToMainLayer below makes it the
    // main layer.
    if (fresh)
        doc->newDoc(1, 1, 24, 0, 1);
    bool added = false;
    if (library->brushesAvailable()) {
        const QPoint at = visibleCentre(c.parts.view);
        const KanvoxImage image = library->currentBrushImage(false);
        const QImage mask = library->currentBrushMask();
        // A brush without a usable mask is passed on with a null pointer rather than an empty
        // mask.
        const bool useMask = !mask.isNull() && mask.width() > 0 && mask.height() > 0;
        if (!image.isNull() && doc->createNewLayer(image, useMask ? &mask : nullptr, at.x(), at.y())) {
            added = true;
            doc->putUndoStack(CreateLayer);
            doc->refreshLayer();
            // The brush leaves the list only after its layer was created; a failed creation leaves
            // it there.
            if (!library->keepLayerBrush && c.panels.brushListWidget)
                c.panels.brushListWidget->removeBrush();
        }
    }
    if (!fresh)
        c.panels.toolBar->selectTool(c.panels.layerMoveTool, true);
    else if (added)
        floatingLayerToMainLayer(c.parts);
}

void LayerCommands::chooseBrushFile()
{
    openLayerFile(&LayerCommands::loadBrushFile);
}

void LayerCommands::loadBrushFile(const QString& path)
{
    if (path.isEmpty() || !c.parts.brushLibrary)
        return;
    KanvoxDoc* doc = c.parts.document;
    // A temporary layer that carries the file's picture to the library. It is owned here and freed
    // on return, also on the way out through the warning.
    const auto layer =
        std::make_unique<Layer>(c.panels.layerOwner, doc, readImageFile(path, false, c.panels.layerOwner), path,
                                ImageLayer, doc->aspectX, doc->aspectY);
    if (!layer->validDraw || layer->imageBuf.isNull()) {
        c.calls.showWarning(getMessage(9), QStringLiteral("%1 : %2").arg(getMessage(512), path), getMessage(3));
        return;
    }
    // The browser closes only once the file proved readable; after a failure it stays open.
    if (IconViewDlg* browser = *c.panels.browser)
        browser->close();
    c.parts.brushLibrary->layerToBrush(layer.get());
}

void LayerCommands::flatten()
{
    KanvoxDoc* doc = c.parts.document;
    if (c.calls.refusedWhileProtected())
        return;
    // The count is read once, so the number of rounds is fixed while the stack shrinks: four
    // layers take three rounds, one or none takes no round. Each round selects index 1 again
    // instead of i, relying on the next layer having moved down into that place.
    const int n = doc->count;
    for (int i = 0; i < n - 1; ++i) {
        doc->setCurrentLayerIndex(1);
        doc->flattenCurrentLayer();
    }
}

