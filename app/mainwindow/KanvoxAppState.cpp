// The window follows its document: caption, shown main layer, enabled
// actions and menus, undo and redo availability.
#include "mainwindow/KanvoxAppCommandLink.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "core/Utilities.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "dialogs/LayerSelDlg.h"
#include "panels/ColPaletteDlg.h"
#include "panels/PenBrushUtil.h"
#include "tools/BSplineTool.h"
#include "tools/BezierTool.h"
#include "tools/BrushTool.h"
#include "tools/CleanupTool.h"
#include "tools/DrawToolBar.h"
#include "tools/ElipArcTool.h"
#include "tools/FillTool.h"
#include "tools/FreeHandSelect.h"
#include "tools/FreeTransformTool.h"
#include "tools/ShiftImageTool.h"
#include "tools/SimpleTransformTool.h"
#include "tools/UnselectTool.h"
#include "tools/LineTool.h"
#include "tools/MagicWandTool.h"
#include "tools/UnRedoTool.h"
#include "tools/ZoomTool.h"
#include "tools/RectTool.h"
#include "tools/LayerMoveTool.h"
#include "tools/SelectTool.h"
#include "tools/SprayTool.h"
#include "tools/StitchTool.h"
#include "tools/StraightLineTool.h"
#include "tools/ToolsCtrl.h"
#include "tools/TransformDialogs.h"
#include "tools/TransformTool.h"
#include "tools/TextFontSelect.h"
#include "tools/WriteTool.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include <QAction>
#include <QDebug>
#include <QMenu>

// Rebuilds the whole title from the window's current state, so callers update the fields first and
// then call this. For a second window with a changed 640x480 image at 50 % the parts are the
// product name, " - 2", ": pic.png  (640x480) 50%" and message 817. The first window carries no
// number.
void KanvoxApp::showDocCaption()
{
    QString text = QString::fromLatin1(productName);
    if (instanceNo > 1)
        text += QStringLiteral(" - %1").arg(instanceNo);
    // With inclusive edges, a left edge one past the right edge means zero width. There is then no
    // image to describe, and name, size and zoom are left out.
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

// Only the horizontal zoom is shown. The conversion cuts off rather than rounds: 0.29 * 100 comes
// out slightly below 29 and would read 28 without the small addition, while 0.335 reads 33.
void KanvoxApp::slotShowCaption(double sx, double)
{
    // A hair above, so that a zoom stored as 0.29 still reads 29 %.
    zoomPercent = int(sx * 100.0 + 1e-9);
    showDocCaption();
}

// QRect's right and bottom are inclusive like the edges of imageRect, so they are copied
// unchanged. An empty QRect has right = left - 1, which showDocCaption() takes as no image.
void KanvoxApp::setSizeCaption(QRect rect)
{
    imageRect = AxisParallelRect(rect.left(), rect.top(), rect.right(), rect.bottom());
    showDocCaption();
}

// Passes the changed state to the automatic saving, the Revert to Saved action and the caption.
// Reverting is offered only when there are changes and the main layer has a file to go back to.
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

// Makes the window follow the given main layer. Name and rectangle are set before the caption is
// built from them, and the rulers follow after the zoom.
void KanvoxApp::showMainLayer(Layer* layer)
{
    captionFileName = layer->imageBuf.name();
    const int x = layer->pos.left(), y = layer->pos.top();
    // Edges are inclusive: a layer 640 wide at x = 0 runs from 0 to 639.
    imageRect = AxisParallelRect(x, y, x + layer->imageBuf.width() - 1, y + layer->imageBuf.height() - 1);
    showDocCaption();
    view->reapplyZoom();
    slotAspectChanged(0, 0);
    // The mark follows the layer without applying the repeat settings; other
    // receivers of the toggle still hear it.
    disconnect(repeatModeAction, &QAction::toggled, this, &KanvoxApp::setRepeatMode);
    repeatModeAction->setChecked(layer->useTiles);
    connect(repeatModeAction, &QAction::toggled, this, &KanvoxApp::setRepeatMode);
    // From here on setMetricUnits() and rulerStyleChanged() may touch the rulers, which need a
    // main layer's resolution.
    documentShown = true;
}

// Enables or disables an action without undoing the layer protection. While a layer is protected,
// enabling anything that protectLayer() put into protectionDisabled is dropped; disabling goes
// through. A dropped request is not remembered, so protectLayer() works out the states afresh when
// protection ends. Code that updates actions should come through here.
void KanvoxApp::setEnabledFollowingProtection(QAction* action, bool on)
{
    if (on && layerProtected && protectionDisabled.contains(action))
        return;
    action->setEnabled(on);
}

// The same rule for menus, which share the one set with the actions.
void KanvoxApp::setEnabledFollowingProtection(QMenu* menu, bool on)
{
    if (on && layerProtected && protectionDisabled.contains(menu))
        return;
    menu->setEnabled(on);
}

// Brings focus, palette and actions into line with the layer that has become current. A main layer
// also updates caption, zoom and rulers through showMainLayer().
void KanvoxApp::layerChangedSlot(Layer* layer)
{
    if (!layer) {
        qDebug("Layer is null: Kanvox\n");
        return;
    }
    setFocus(Qt::OtherFocusReason);
    colPaletteDlg->layerChangedSlot(layer);
    if (layer->type == MainLayer)
        showMainLayer(layer);

    // The actions and menus below work on a colour table, so they are offered only for an image of
    // type CMAP. A null image counts as not indexed, and the null test has to come before the type
    // is asked.
    const bool indexed = !layer->imageBuf.isNull() && layer->imageBuf.type() == CMAP;
    for (QAction* a : {menuItem(220), menuItem(221), menuItem(2), colorCountHorizontalAction,
                       colorCountVerticalAction, menuItem(9)})
        setEnabledFollowingProtection(a, indexed);
    // Reads the document's current layer rather than the argument, so the document must already
    // have switched to the new layer.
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

// Works out the conversion actions from the current layer's type, convertOpsDisabled and the
// protection. It can be called whenever one of them has changed, since it keeps no state of its
// own.
void KanvoxApp::updateConvertActions()
{
    Layer* current = doc->currentLayer();
    const bool off = convertOpsDisabled;
    const bool hasImage = current && !current->imageBuf.isNull();
    // Without an image the type is -1, so the remap dialog, which needs CMAP, stays off.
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
    // Remapping needs a colour table as well. On a CMAP layer the conversion to CMAP is therefore
    // off while the remap dialog is available; on an RGBA layer it is the other way round.
    setEnabledFollowingProtection(colorRemapDialogAction, dialogs && type == CMAP);
}

// Adjusts the layer actions to the number of layers and to which one is current.
void KanvoxApp::layerOp()
{
    const int n = doc->count;
    Layer* main = doc->mainLayer;
    Layer* current = doc->currentLayer();
    // This group changes only when the count passes between one and several layers. Going from 1
    // to 2 switches it on, and going from 2 to 3 does nothing. The flag is also what
    // protectLayer() reads to restore the multiple paste action.
    if ((n > 1) != multiLayerOpsEnabled) {
        multiLayerOpsEnabled = n > 1;
        for (QAction* a : {editCutAction, layerSaveAction, editDeleteAction, editScaleAction, editMultiplePasteAction})
            setEnabledFollowingProtection(a, multiLayerOpsEnabled);
        drawToolBar->setToolEnabled(layerMoveTool, multiLayerOpsEnabled);
    }
    setEnabledFollowingProtection(editCopyAction, n != 0);
    // own = multiLayerOpsEnabled and current != main: the selection panel's
    // layer controls and the unselect button follow once they exist.
    setEnabledFollowingProtection(invertLayerAction, n > 1 && doc->isCurrentLayerResizeable());
    setEnabledFollowingProtection(toolsFlattenAction, n > 1);
    // The main layer itself cannot be duplicated this way, only a layer lying over it.
    setEnabledFollowingProtection(editDuplicateAction, current != main);
}

// The stack's state is kept because undo also depends on the current tool, and updateCanUndo() has
// to combine the two again when only the tool changes.
void KanvoxApp::emptyUndo(bool empty)
{
    undoStackEmpty = empty;
    updateCanUndo();
}

void KanvoxApp::updateCanUndo()
{
    // A tool with work to finish makes undo available on an empty stack.
    canUndo = !undoStackEmpty || toolsCtrl->isCurrentToolFinalizeable();
    // The toolbar's undo button follows at once, while the menu action is held back during
    // protection. canUndo still records the true state, and protectLayer() uses it at the end.
    drawToolBar->setToolEnabled(undoTool, canUndo);
    setEnabledFollowingProtection(editUndoAction, canUndo);
}

// Redo depends on the stack alone, so no tool is asked. canRedo is kept for the same restoring
// step.
void KanvoxApp::emptyRedo(bool empty)
{
    canRedo = !empty;
    drawToolBar->setToolEnabled(redoTool, canRedo);
    setEnabledFollowingProtection(editRedoAction, canRedo);
}

// Which tool reported and what it reported are ignored: the controller is asked about the current
// tool, the only one that counts for undo.
void KanvoxApp::activeToolFinalizeableToSomethingUndoableSlot(ToolBase*, bool)
{
    updateCanUndo();
}

void KanvoxApp::hasBrushes(bool has)
{
    setEnabledFollowingProtection(brushToLayerAction, has);
    penBrushUtil->updateActiveBrushStyles(has);
}

void KanvoxApp::updateActiveBrushStylesAndGradients()
{
}

// The flag outlasts this call, so later layer changes and the end of protection keep the
// conversions off until enableConvertImageOps() is called.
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

// For commands that must not run on a protected layer. True means refused, with a beep as the only
// notice, and the caller should stop there.
bool KanvoxApp::refusedWhileProtected()
{
    if (!layerProtected)
        return false;
    beep();
    return true;
}

// Starts or ends the protection of the current layer. Starting swaps in protectTool, blocks tool
// changes and disables the commands that could alter the image. Ending puts the earlier tool back
// and works out each command's state from the present layer and flags, because these may have
// changed in between.
void KanvoxApp::protectLayer(bool protect, bool colourSelect)
{
    // Set before anything else, since setEnabledFollowingProtection() and the continuous save
    // depend on it even when there is no current layer.
    layerProtected = protect;
    if (!doc->currentLayer())
        return;
    undoRedoAllowed = !protect;
    layerSelDlg->setEnabled(!protect);
    QList<QAction*> actions{colNumDlgAction, reduceColDlgAction, colorRemapDialogAction};
    // The order matters: colorConvertMenu must stay first, because the end of protection treats it
    // apart and enables the rest by skipping one entry.
    QList<QMenu*> menus{colorConvertMenu, selfAvoidingPlacementMenu, randomPlacementMenu, spacePlacementMenu,
                        noiseMenu};
    const QList<QAction*> items{menuItem(20), menuItem(21), menuItem(22), menuItem(14), menuItem(15)};
    const QList<QAction*> later{toolsContourAction, menuItem(3),      editMultiplePasteAction, viewRepeatAction,
                                editPasteAction,    imageRotateAction, editScaleAction,         editUndoAction,
                                editRedoAction};
    if (protect) {
        // The tool is noted before protectTool replaces it, so that ending the protection can go
        // back to it.
        toolBeforeProtect = toolsCtrl->currentTool();
        protectTool->shiftPicksColor = colourSelect;
        toolsCtrl->setCurrentTool(protectTool, false);
        drawToolBar->enableToolChange(false);
        for (QAction* a : actions + items + later)
            if (a) {
                a->setEnabled(false);
                // Entered in the set so that updates arriving during protection, such as a new
                // undo state, cannot enable it again.
                protectionDisabled.insert(a);
            }
        for (QMenu* m : menus)
            if (m) {
                m->setEnabled(false);
                protectionDisabled.insert(m);
            }
        return;
    }
    // Emptied before the tool is changed back, so that updates set off by that change are no
    // longer held back.
    protectionDisabled.clear();
    protectTool->shiftPicksColor = false;
    toolsCtrl->setCurrentTool(toolBeforeProtect, false);
    drawToolBar->enableToolChange(true);
    Layer* layer = doc->currentLayer();
    if (!layer)
        return;
    const int type = layer->imageBuf.isNull() ? -1 : layer->imageBuf.type();
    // A null image has type -1 and so does not count as true colour.
    const bool trueColour = type == TRUE_COL || type == RGBA;
    colorRemapDialogAction->setEnabled(!trueColour && !convertOpsDisabled);
    toolsContourAction->setEnabled(!trueColour);
    if (QAction* a = menuItem(3))
        a->setEnabled(!trueColour);
    colNumDlgAction->setEnabled(!convertOpsDisabled);
    reduceColDlgAction->setEnabled(!convertOpsDisabled);
    colorConvertMenu->setEnabled(!convertOpsDisabled);
    // Skips colorConvertMenu, which was just set according to convertOpsDisabled and must not be
    // enabled regardless.
    for (QMenu* m : menus.mid(1))
        m->setEnabled(true);
    for (QAction* a : items)
        if (a)
            a->setEnabled(true);
    editMultiplePasteAction->setEnabled(multiLayerOpsEnabled);
    viewRepeatAction->setEnabled(true);
    // Paste depends on what can be pasted now, which may have changed during protection, so it is
    // asked anew.
    editPasteAction->setEnabled(commands->edit.pasteOffered());
    imageRotateAction->setEnabled(true);
    editScaleAction->setEnabled(true);
    // Undo and redo take the states that updateCanUndo() and emptyRedo() went on recording while
    // the actions were held back.
    editUndoAction->setEnabled(canUndo);
    editRedoAction->setEnabled(canRedo);
}

// Prepares the window for a new document: repeat display off, commands and tools on, undo and redo
// empty, all guides removed. The brush is chosen only when no tool is active yet, so a tool in use
// is kept.
void KanvoxApp::newDocSlot()
{
    if (!toolsCtrl->currentTool())
        drawToolBar->selectTool(brushTool, true);
    // A colour position makes sense only with a colour table, so other image types are left alone.
    if (Layer* layer = doc->currentLayer())
        if (!layer->imageBuf.isNull() && layer->imageBuf.type() == CMAP)
            colPaletteDlg->setColorPos(1);
    undoRedoAllowed = true;
    setRepeatMode(false);
    for (QMenu* m : {editMenu, colorsMenu, toolsMenu, filtersMenu, viewMenu, imageMenu})
        setEnabledFollowingProtection(m, true);
    // Undo and redo are switched on here with the rest and set to their real states just below.
    // That order must stay, or both would be offered with nothing to undo.
    for (QAction* a : {editSelectAllAction, editUndoAction, editRedoAction, editClearAction, editCopyAction})
        setEnabledFollowingProtection(a, true);
    undoStackEmpty = true;
    // The stack is empty, so only a current tool with work to finish can make undo available.
    canUndo = toolsCtrl->isCurrentToolFinalizeable();
    drawToolBar->setToolEnabled(undoTool, canUndo);
    setEnabledFollowingProtection(editUndoAction, canUndo);
    canRedo = false;
    drawToolBar->setToolEnabled(redoTool, false);
    // Disabling needs no look at the protection, so the action is set directly.
    editRedoAction->setEnabled(false);
    // Save layer as follows the layer count (layerOp).
    for (QAction* a : {layerLoadAction, fileSaveAction, fileSaveAsAction})
        setEnabledFollowingProtection(a, true);
    setEnabledFollowingProtection(recentLayersMenu, true);
    for (QAction* a : {layerBrowseAction, filePrintAction})
        setEnabledFollowingProtection(a, true);
    // The list type is written out so that pointers to different tool classes all convert to
    // ToolBase*. layerMoveTool is not in the list because layerOp() enables it by the number of
    // layers, and undo and redo were set above.
    for (ToolBase* t : std::initializer_list<ToolBase*>{
             selectTool, freeHandSelectTool, magicWandTool, straightLineTool, polylineTool, elipArcTool, bSplineTool,
             bezierTool, circleTool, ellipseTool, rectTool, squareTool, brushTool, airbrushTool, smudgeTool,
             cleanupTool, horizontalCutTool, verticalCutTool, mirrorFlipTool, mirrorYTool, mirrorXTool, stitchTool,
             writeTool, transformTool, freeTransformTool, insertRemovePixelsTool, measureTool, fillTool, zoomInTool,
             zoomOutTool, explodeTool})
        drawToolBar->setToolEnabled(t, true);
    horizontalRuler->removeGuides(true);
    verticalRuler->removeGuides(true);
}
