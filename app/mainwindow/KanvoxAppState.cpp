// The window follows its document: caption, shown main layer, enabled
// actions and menus, undo and redo availability.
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
#include <QMenu>

void KanvoxApp::showDocCaption()
{
    QString text = QString::fromLatin1(productName);
    if (instanceNo > 1)
        text += QStringLiteral(" - %1").arg(instanceNo);
    if (imageRect.xmin != imageRect.xmax + 1) {
        const QString name = getFilenamePathInWindowTitle() ? captionFileName : lastPathComponent(captionFileName);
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
    // A hair above, so that a zoom stored as 0.29 still reads 29 %.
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
    // The mark follows the layer without applying the repeat settings; other
    // receivers of the toggle still hear it.
    disconnect(repeatModeAction, &QAction::toggled, this, &KanvoxApp::setRepeatMode);
    repeatModeAction->setChecked(layer->useTiles);
    connect(repeatModeAction, &QAction::toggled, this, &KanvoxApp::setRepeatMode);
    documentShown = true;
}

void KanvoxApp::setEnabledFollowingProtection(QAction* action, bool on)
{
    if (on && layerProtected && protectionDisabled.contains(action))
        return;
    action->setEnabled(on);
}

void KanvoxApp::setEnabledFollowingProtection(QMenu* menu, bool on)
{
    if (on && layerProtected && protectionDisabled.contains(menu))
        return;
    menu->setEnabled(on);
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

    const bool indexed = !layer->imageBuf.isNull() && layer->imageBuf.type() == CMAP;
    for (QAction* a : {menuItem(220), menuItem(221), menuItem(2), colorCountHorizontalAction,
                       colorCountVerticalAction, menuItem(9)})
        setEnabledFollowingProtection(a, indexed);
    updateConvertActions();
    setEnabledFollowingProtection(toolsContourAction, indexed);
    setEnabledFollowingProtection(contourMenu, indexed);
    for (QAction* a : {menuItem(3), imageToVectorSvgAction, imageToVectorPdfAction, menuItem(153)})
        setEnabledFollowingProtection(a, indexed);
    for (QMenu* m : {despeckleMenu, noiseMenu, coralMenu, filterPair765Menu, filterPair766Menu})
        setEnabledFollowingProtection(m, indexed);
    for (QAction* a : {menuItem(20), menuItem(21), menuItem(22), selectByColorAction, selectByProtectedColorAction})
        setEnabledFollowingProtection(a, indexed);
    for (QMenu* m : {transparentColorsMenu, protectedColorsMenu, colorSortMenu})
        setEnabledFollowingProtection(m, indexed);
}

void KanvoxApp::updateConvertActions()
{
    Layer* current = doc->currentLayer();
    const bool off = convertOpsDisabled;
    const bool hasImage = current && !current->imageBuf.isNull();
    const int type = hasImage ? current->imageBuf.type() : -1;
    // Each conversion is off while a curve is edited and for the layer's own type.
    setEnabledFollowingProtection(colorTrueToCmapAction, !off && type != CMAP);
    setEnabledFollowingProtection(colorCmapToTrueAction, !off && type != TRUE_COL);
    setEnabledFollowingProtection(toRgbaAction, !off && type != RGBA);
    setEnabledFollowingProtection(colorGreyscaleAction, type != RGBA);
    const bool dialogs = !layerProtected && !off;
    setEnabledFollowingProtection(colorConvertMenu, dialogs);
    setEnabledFollowingProtection(colNumDlgAction, dialogs);
    setEnabledFollowingProtection(reduceColDlgAction, dialogs);
    setEnabledFollowingProtection(colorRemapDialogAction, dialogs && type == CMAP);
}

void KanvoxApp::layerOp()
{
    const int n = doc->count;
    Layer* main = doc->mainLayer;
    Layer* current = doc->currentLayer();
    if ((n > 1) != multiLayerOpsEnabled) {
        multiLayerOpsEnabled = n > 1;
        for (QAction* a : {editCutAction, layerSaveAction, editDeleteAction, editScaleAction, editMultiplePasteAction})
            setEnabledFollowingProtection(a, multiLayerOpsEnabled);
        // The layer-move button follows once the tool bar exists.
    }
    setEnabledFollowingProtection(editCopyAction, n != 0);
    // own = multiLayerOpsEnabled and current != main: the selection panel's
    // layer controls and the unselect button follow once they exist.
    setEnabledFollowingProtection(invertLayerAction, n > 1 && doc->isCurrentLayerResizeable());
    setEnabledFollowingProtection(toolsFlattenAction, n > 1);
    setEnabledFollowingProtection(editDuplicateAction, current != main);
}

void KanvoxApp::emptyUndo(bool empty)
{
    undoStackEmpty = empty;
    updateCanUndo();
}

void KanvoxApp::updateCanUndo()
{
    // Without a tool controller no tool has work to finish.
    canUndo = !undoStackEmpty;
    setEnabledFollowingProtection(editUndoAction, canUndo);
}

void KanvoxApp::emptyRedo(bool empty)
{
    canRedo = !empty;
    setEnabledFollowingProtection(editRedoAction, canRedo);
}

void KanvoxApp::activeToolFinalizeableToSomethingUndoableSlot(ToolBase*, bool)
{
    updateCanUndo();
}

void KanvoxApp::hasBrushes(bool has)
{
    setEnabledFollowingProtection(brushToLayerAction, has);
}

void KanvoxApp::updateActiveBrushStylesAndGradients()
{
}

void KanvoxApp::disableConvertImageOps()
{
    convertOpsDisabled = true;
    updateConvertActions();
}

void KanvoxApp::enableConvertImageOps()
{
    convertOpsDisabled = false;
    updateConvertActions();
}

void KanvoxApp::protectLayer(bool, bool)
{
}

void KanvoxApp::newDocSlot()
{
    undoRedoAllowed = true;
    setRepeatMode(false);
    for (QMenu* m : {editMenu, colorsMenu, toolsMenu, filtersMenu, viewMenu, imageMenu})
        setEnabledFollowingProtection(m, true);
    for (QAction* a : {editSelectAllAction, editUndoAction, editRedoAction, editClearAction, editCopyAction})
        setEnabledFollowingProtection(a, true);
    undoStackEmpty = true;
    canUndo = false;
    setEnabledFollowingProtection(editUndoAction, canUndo);
    canRedo = false;
    editRedoAction->setEnabled(false);
    for (QAction* a : {layerLoadAction, fileSaveAction, fileSaveAsAction})
        setEnabledFollowingProtection(a, true);
    setEnabledFollowingProtection(recentLayersMenu, true);
    for (QAction* a : {layerBrowseAction, filePrintAction})
        setEnabledFollowingProtection(a, true);
    horizontalRuler->removeGuides(true);
    verticalRuler->removeGuides(true);
}
