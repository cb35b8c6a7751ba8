// The window follows its document: caption, shown main layer, layer-count
// and changed state.
#include "mainwindow/KanvoxApp.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "core/Utilities.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include <QAction>
#include <QDebug>

void KanvoxApp::showDocCaption()
{
    QString text = QString::fromLatin1(productName);
    if (instanceNo > 1)
        text += QStringLiteral(" - %1").arg(instanceNo);
    if (imageRect.xmin != imageRect.xmax + 1) {
        const QString name =
            getFilenamePathInWindowTitle() ? captionFileName : lastPathComponent(captionFileName);
        text += QStringLiteral(": %1  (%2x%3) %4%")
                    .arg(name)
                    .arg(imageRect.xmax - imageRect.xmin + 1)
                    .arg(imageRect.ymax - imageRect.ymin + 1)
                    .arg(zoomPercent);
    }
    if (unRedo && unRedo->isChanged())
        text += QLatin1Char(' ') + getMessage(817);
    caption = text;
    setWindowTitle(caption);
}

void KanvoxApp::slotShowCaption(double sx, double)
{
    // A hair above so that a zoom stored as 0.29 still reads 29 %.
    zoomPercent = int(sx * 100.0 + 1e-9);
    showDocCaption();
}

void KanvoxApp::setSizeCaption(QRect rect)
{
    imageRect = AxisParallelRect(rect.left(), rect.top(), rect.right(), rect.bottom());
    showDocCaption();
}

void KanvoxApp::documentChanged(bool changed)
{
    if (autoSaver)
        autoSaver->setDocumentChanged(changed);
    if (revertToSavedAction)
        revertToSavedAction->setEnabled(changed && doc->mainLayer && !doc->mainLayer->filename.isEmpty());
    showDocCaption();
}

void KanvoxApp::mainLayerChangedSlot()
{
    if (doc->mainLayer && doc->mainLayer->type == MainLayer)
        showMainLayer(doc->mainLayer);
}

void KanvoxApp::showMainLayer(Layer* layer)
{
    captionFileName = layer->imageBuf.name();
    const int x = layer->pos.left(), y = layer->pos.top();
    imageRect = AxisParallelRect(x, y, x + layer->imageBuf.width() - 1, y + layer->imageBuf.height() - 1);
    showDocCaption();
    view->reapplyZoom();
    slotAspectChanged(0, 0);
    if (repeatModeAction) {
        // The mark follows the layer without applying the repeat settings.
        disconnect(repeatModeAction, &QAction::toggled, this, &KanvoxApp::setRepeatMode);
        repeatModeAction->setChecked(layer->useTiles);
        connect(repeatModeAction, &QAction::toggled, this, &KanvoxApp::setRepeatMode, Qt::UniqueConnection);
    }
    documentShown = true;
}

void KanvoxApp::layerChangedSlot(Layer* layer)
{
    if (!layer) {
        qDebug("Layer is null: Kanvox\n");
        return;
    }
    setFocus(Qt::OtherFocusReason);
    if (layer->type == MainLayer)
        showMainLayer(layer);
}

void KanvoxApp::newDocSlot()
{
    undoRedoAllowed = true;
    setRepeatMode(false);
    undoStackEmpty = true;
    canUndo = false;
    canRedo = false;
    horizontalRuler->removeGuides(true);
    verticalRuler->removeGuides(true);
}

void KanvoxApp::layerOp()
{
    const int n = doc->count;
    Layer* main = doc->mainLayer;
    Layer* current = doc->currentLayer();
    if ((n > 1) != multiLayerOpsEnabled) {
        multiLayerOpsEnabled = n > 1;
        for (QAction* a : {editCutAction, layerSaveAction, editDeleteAction, editScaleAction, editMultiplePasteAction})
            if (a)
                a->setEnabled(multiLayerOpsEnabled);
    }
    if (editCopyAction)
        editCopyAction->setEnabled(n != 0);
    if (invertLayerAction)
        invertLayerAction->setEnabled(n > 1 && doc->isCurrentLayerResizeable());
    if (toolsFlattenAction)
        toolsFlattenAction->setEnabled(n > 1);
    if (editDuplicateAction)
        editDuplicateAction->setEnabled(current != main);
}
