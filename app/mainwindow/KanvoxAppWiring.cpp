// The window wires its objects to one another, once, after all exist.
// Receivers of one signal run in the order they are connected here.
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/KanvoxAppManager.h"

#include "browser/IconViewDlg.h"
#include "dialogs/DrawingInRepeatDlg.h"
#include "dialogs/ImageOperationDialogs.h"
#include "dialogs/LayerSelDlg.h"
#include "document/AutoSaver.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "panels/ColPaletteDlg.h"
#include "panels/CommonProp.h"
#include "panels/PenBrushUtil.h"
#include "tools/BSplineTool.h"
#include "tools/BezierTool.h"
#include "tools/BrushTool.h"
#include "tools/CleanupTool.h"
#include "tools/ElipArcTool.h"
#include "tools/FreeHandSelect.h"
#include "tools/FreeTransformTool.h"
#include "tools/LineTool.h"
#include "tools/MagicWandTool.h"
#include "tools/ZoomTool.h"
#include "tools/UnRedoTool.h"
#include "tools/RectTool.h"
#include "tools/LayerMoveTool.h"
#include "tools/SelectTool.h"
#include "tools/ToolsCtrl.h"
#include "tools/TransformTool.h"
#include "tools/TextFontSelect.h"
#include "tools/WriteTool.h"
#include "tools/OptionPanels.h"
#include "tools/TransformDialogs.h"
#include "view/GridPropDlg.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include <QMenu>

// To be run once: these are plain connections, so a second run would call each slot twice per
// signal. The order of the blocks matters wherever one signal has several receivers, so moving a
// line can change which object reacts first.
void KanvoxApp::connectSignals()
{
    // The view: input and paint passes to the tool controller.
    connect(view, &KanvoxView::docPropChanged, this, &KanvoxApp::slotShowCaption);
    // The controller is connected to the mouse moves before the window, whose ruler slot follows
    // further down, so a tool handles a move before the ruler marks are set.
    connect(view, &KanvoxView::mouseMoveSig, toolsCtrl, &ToolsCtrl::mouseMoveSlot);
    connect(view, &KanvoxView::mousePressSig, toolsCtrl, &ToolsCtrl::mousePressSlot);
    connect(view, &KanvoxView::mouseReleaseSig, toolsCtrl, &ToolsCtrl::mouseReleaseSlot);
    connect(view, &KanvoxView::mouseDoubleClickSig, toolsCtrl, &ToolsCtrl::mouseDoubleClickSlot);
    connect(view, &KanvoxView::drawContentsSig, toolsCtrl, &ToolsCtrl::drawViewContentsSlot);
    connect(view, &KanvoxView::hideOutlineSig, toolsCtrl, &ToolsCtrl::hideOutlineSlot);
    // The slot is overloaded, so the painter version is named explicitly. The two lambdas below
    // call this same slot with a null painter when a tool, not the view, asks for the repaint.
    connect(view, &KanvoxView::repaintSig, toolsCtrl, qOverload<QPainter*>(&ToolsCtrl::repaintSlot));
    // The controller repaints the current tool's preview; the window is the
    // context, so neither lambda outlives it.
    connect(
        bezierTool, &BezierTool::repaintSig, this, [this] { toolsCtrl->repaintSlot(nullptr); }, Qt::DirectConnection);
    // A direct connection runs the repaint inside the tool's emit, so the preview has been handled
    // by the time the tool goes on.
    connect(
        rectTool, &RectTool::repaintSig, this, [this] { toolsCtrl->repaintSlot(nullptr); }, Qt::DirectConnection);
    connect(view, &KanvoxView::beforeRefresh, toolsCtrl, &ToolsCtrl::beforeRefreshSlot);
    connect(view, &KanvoxView::afterRefresh, toolsCtrl, &ToolsCtrl::afterRefreshSlot);
    connect(view, &KanvoxView::leaveEventSig, toolsCtrl, &ToolsCtrl::leaveEventSlot);
    connect(view, &KanvoxView::enterEventSig, toolsCtrl, &ToolsCtrl::enterEventSlot);
    connect(view, &KanvoxView::zoomChanged, toolsCtrl, &ToolsCtrl::slotZoomChanged);
    // Second receiver of zoomChanged: the controller has already been told of the new zoom when
    // the engine's slot runs.
    connect(view, &KanvoxView::zoomChanged, draw, &KanvoxDraw::zoomChangedSlot);
    // Each call sets both rulers' scales.
    connect(view, &KanvoxView::viewZoomChanged, verticalRuler, &Ruler::setScales);
    connect(view, &KanvoxView::viewZoomChanged, horizontalRuler, &Ruler::setScales);
    connect(view, &KanvoxView::keyPressSig, toolsCtrl, &ToolsCtrl::keyPressSlot);
    connect(view, &KanvoxView::keyReleaseSig, toolsCtrl, &ToolsCtrl::keyReleaseSlot);
    // Size and offset changes go to the window rather than straight to the rulers, which get only
    // their scales directly from the view.
    connect(view, &KanvoxView::contentsSizeChanged, this, &KanvoxApp::viewSizeChanged);
    connect(view, &KanvoxView::viewOffsetChanged, this, &KanvoxApp::viewMoving);
    // After the controller: the ruler marks follow every move, the tool the
    // latest one.
    connect(view, &KanvoxView::mouseMoveSig, this, &KanvoxApp::mouseMoveSlot);

    // The document.
    connect(doc, &KanvoxDoc::layerChanged, this, &KanvoxApp::layerChangedSlot);
    connect(doc, &KanvoxDoc::mainLayerChanged, this, &KanvoxApp::mainLayerChangedSlot);
    // The window's own layerChangedSlot is connected first and so runs before these panels and
    // tools. It cannot count on them having caught up with the new layer. The resize dialog and
    // the pen and brush panel are connected further down and come last.
    connect(doc, &KanvoxDoc::layerChanged, commonProp, &CommonProp::layerChangedSlot);
    connect(doc, &KanvoxDoc::layerChanged, selectProp, &SelectProp::layerChangedSlot);
    connect(doc, &KanvoxDoc::layerChanged, transformTool, &TransformTool::layerChangedSlot);
    connect(doc, &KanvoxDoc::layerChanged, cleanupTool, &CleanupTool::layerChangedSlot);
    // Separate from layerChanged: this one is sent ahead of the deletion, and the transform tool
    // is the object connected to it here.
    connect(doc, &KanvoxDoc::beforeDeleteLayer, transformTool, &TransformTool::beforeDeleteLayerSlot);
    // The selection panel uses one slot for two signals, so a change of the moved state updates it
    // just as a change of layer does.
    connect(doc, &KanvoxDoc::layerMovedStatusChanged, selectProp, &SelectProp::layerChangedSlot);
    connect(doc, &KanvoxDoc::layerMovedStatusChanged, freeTransformTool, &FreeTransformTool::layerChangedSlot);
    connect(doc, &KanvoxDoc::layerMovedStatusChanged, selectTool, &SelectTool::layerMovedStatusChangedSlot);
    // LayerMoveTool derives from SelectTool and uses the inherited slot. Connections belong to
    // objects, not classes, so connecting selectTool above does nothing for this one.
    connect(doc, &KanvoxDoc::layerMovedStatusChanged, layerMoveTool, &SelectTool::layerMovedStatusChangedSlot);
    connect(doc, &KanvoxDoc::endDocSig, toolsCtrl, &ToolsCtrl::endDocSlot);
    // On a new document the window's slot runs first, then the Bezier tool, the controller and the
    // common panel. A slot that needs another's result has to stand after it in this order.
    connect(doc, &KanvoxDoc::newDocSig, this, &KanvoxApp::newDocSlot);
    connect(doc, &KanvoxDoc::newDocSig, bezierTool, &BezierTool::newDocSlot);
    connect(doc, &KanvoxDoc::newDocSig, toolsCtrl, &ToolsCtrl::newDocSlot);
    connect(doc, &KanvoxDoc::newDocSig, commonProp, &CommonProp::newDocSlot);
    connect(doc, &KanvoxDoc::layerChanged, resizeDlg, &DialogResize::layerChangedSlot);
    connect(doc, &KanvoxDoc::layerChanged, penBrushUtil, &PenBrushUtil::layerChangedSlot);
    connect(doc, &KanvoxDoc::layerMovedSig, this, &KanvoxApp::layerMovedSlot);
    // Three senders share this undo slot: the document here, and the layer dialog and the small
    // layer widget further down. A change to the slot's arguments affects all three.
    connect(doc, &KanvoxDoc::putLayerNum, unRedo, &KanvoxUnRedo::putLayerNum);
    // The layer dialog and the small layer widget are kept in step by the same two signals, the
    // dialog first. refreshLayerTab is overloaded, so the version taking a layer is picked out.
    connect(doc, &KanvoxDoc::newLayerSig, layerSelDlg, QOverload<Layer*>::of(&LayerSelDlg::refreshLayerTab));
    connect(doc, &KanvoxDoc::removeLayer, layerSelDlg, &LayerSelDlg::removeLayerSlot);
    connect(doc, &KanvoxDoc::newLayerSig, layerSelSimpleWid, &LayerSelSimpleWid::newLayerSlot);
    connect(doc, &KanvoxDoc::removeLayer, layerSelSimpleWid, &LayerSelSimpleWid::removeLayerSlot);
    connect(doc, &KanvoxDoc::protectLayerSig, this, &KanvoxApp::protectLayer);
    connect(doc, &KanvoxDoc::antialiasingChangedSig, toolsCtrl, &ToolsCtrl::slotAntialiasingChanged);
    connect(doc, &KanvoxDoc::beforeFreeLayers, autoSaver, &AutoSaver::startNewAutosaveSession);
    // The text tool's useAntiAliasChanged, connected further down, leads to this same slot, so the
    // brush styles and gradients are updated from two sources.
    connect(doc, &KanvoxDoc::tilesEnabledSig, penBrushUtil, &PenBrushUtil::updateActiveBrushStylesAndGradients);
    // The document does not call the undo store for these three records but emits a signal for
    // each, so without these lines the changes would leave no such record in the store.
    connect(doc, &KanvoxDoc::putColorProtectedUndo, unRedo, &KanvoxUnRedo::putColorProtected);
    connect(doc, &KanvoxDoc::putColorTransparentUndo, unRedo, &KanvoxUnRedo::putColorTransparent);
    connect(doc, &KanvoxDoc::putMultistepUndo, unRedo, &KanvoxUnRedo::putMultistep);
    // The cast gives both list entries one type; a braced list of two different pointer types
    // would not compile in this loop.
    for (SelectTool* t : {selectTool, static_cast<SelectTool*>(layerMoveTool)}) {
        // Begin and end have to be connected as a pair: with only the first, steps joined by a
        // tool would never be closed by it.
        connect(t, &SelectTool::joinUndoStepsBegin, unRedo, &KanvoxUnRedo::beginJoinedSteps);
        connect(t, &SelectTool::joinUndoStepsEnd, unRedo, &KanvoxUnRedo::endJoinedSteps);
    }

    // The drawing engine.
    using RectRecord = void (KanvoxUnRedo::*)(const QRect&, const QRect&, std::shared_ptr<DrawingCanvas>,
                                              std::shared_ptr<DrawingCanvas>, std::shared_ptr<UnredoToolState>, bool);
    using RegionRecord = void (KanvoxUnRedo::*)(const QRegion&, const QRegion&, std::shared_ptr<DrawingCanvas>,
                                                std::shared_ptr<DrawingCanvas>, std::shared_ptr<UnredoToolState>,
                                                bool);
    using RectDraw = void (KanvoxDraw::*)(QRect, QRect, std::shared_ptr<DrawingCanvas>, std::shared_ptr<DrawingCanvas>,
                                          std::shared_ptr<UnredoToolState>, bool);
    using RegionDraw = void (KanvoxDraw::*)(QRegion, QRegion, std::shared_ptr<DrawingCanvas>,
                                            std::shared_ptr<DrawingCanvas>, std::shared_ptr<UnredoToolState>, bool);
    // Signal and slot are both overloaded, so the casts choose the rectangle versions on each
    // side. Keep the shapes matched: a QRect converts to a QRegion by itself, so joining the
    // rectangle signal to the region slot would compile and record through the wrong overload
    // without any message.
    connect(draw, static_cast<RectDraw>(&KanvoxDraw::unRedoData), unRedo,
            static_cast<RectRecord>(&KanvoxUnRedo::putImageData));
    // The region pair, for areas that are not a single rectangle. The engine emits one form or the
    // other and the store has a slot for each.
    connect(draw, static_cast<RegionDraw>(&KanvoxDraw::unRedoData), unRedo,
            static_cast<RegionRecord>(&KanvoxUnRedo::putImageData));
    // The palette has no slot of its own for a new colour table; it treats one like a change of
    // layer. The brush tool's colorTableChanged is connected to the same slot further down.
    connect(draw, &KanvoxDraw::colorTableChanged, colPaletteDlg, &ColPaletteDlg::layerChangedSlot);
    // A refused weave image: the pattern falls back to random dots.
    // The window is the context, so the lambda never outlives it.
    connect(
        draw, &KanvoxDraw::illegalImageForWeave, this,
        [this](KanvoxImage) { penBrushUtil->setGradientPattern(0); },
        Qt::DirectConnection);

    // The undo store.
    connect(unRedo, &KanvoxUnRedo::refresh, draw,
            static_cast<void (KanvoxDraw::*)(int, int, int, int, int)>(&KanvoxDraw::screenRefresh));
    // refreshRepeat exists in two forms, four numbers or a layer with a list of rectangles. Each
    // is joined to the engine's slot of the same form, and the casts are needed to tell them
    // apart.
    connect(unRedo, static_cast<void (KanvoxUnRedo::*)(int, int, int, int)>(&KanvoxUnRedo::refreshRepeat), draw,
            static_cast<void (KanvoxDraw::*)(int, int, int, int)>(&KanvoxDraw::screenRefreshRepeat));
    connect(unRedo, static_cast<void (KanvoxUnRedo::*)(Layer*, QList<QRect>)>(&KanvoxUnRedo::refreshRepeat), draw,
            static_cast<void (KanvoxDraw::*)(Layer*, QList<QRect>)>(&KanvoxDraw::screenRefreshRepeat));
    // The Bezier tool and the store are linked both ways: the store tells the tool of each undo
    // and redo, and the tool puts its own data on the store's stacks or clears it through the two
    // connections that follow.
    connect(unRedo, &KanvoxUnRedo::redo, bezierTool, &BezierTool::slotRedo);
    connect(unRedo, &KanvoxUnRedo::undo, bezierTool, &BezierTool::slotUndo);
    connect(bezierTool, &BezierTool::putToStack, unRedo, &KanvoxUnRedo::putSpecificData);
    connect(bezierTool, &BezierTool::clearStacks, unRedo, &KanvoxUnRedo::clearSpecificData);
    // The store's state signals (it does not connect them itself).
    connect(unRedo, &KanvoxUnRedo::emptyUndo, this, &KanvoxApp::emptyUndo);
    connect(unRedo, &KanvoxUnRedo::emptyRedo, this, &KanvoxApp::emptyRedo);
    // The same slot is called directly near the end of this function with false, so the window has
    // its first state before the store has sent anything.
    connect(unRedo, &KanvoxUnRedo::documentChanged, this, &KanvoxApp::documentChanged);

    // The tool controller: cursor, scrolling and read-outs, picked colours,
    // the active tool.
    connect(toolsCtrl, &ToolsCtrl::setCur, view, &KanvoxView::setViewCur);
    // Setting and unsetting the cursor are separate signals and both need connecting, or a cursor
    // set by a tool would stay on the view.
    connect(toolsCtrl, &ToolsCtrl::unsetCur, view, &KanvoxView::unsetViewCur);
    connect(toolsCtrl, &ToolsCtrl::scrollBySig, view, &KanvoxView::scrollBy);
    connect(toolsCtrl, &ToolsCtrl::setAutoScroll, view, &KanvoxView::setAutoScroll);
    // The read-out has a second source: measureTool sends its corrected position to this slot too,
    // through a connection further down.
    connect(toolsCtrl, &ToolsCtrl::coordsPos, penBrushUtil, &PenBrushUtil::showCoords);
    connect(toolsCtrl, &ToolsCtrl::curRGBA, penBrushUtil, &PenBrushUtil::setRGBA);
    connect(toolsCtrl, &ToolsCtrl::clearSize, penBrushUtil, &PenBrushUtil::clearSizeSlot);
    connect(toolsCtrl, &ToolsCtrl::showSize, penBrushUtil, &PenBrushUtil::showSizeSlot);
    // A picked colour can travel two ways: as an RGB value to the pen and brush panel here, or as
    // an index to the palette in the next connection. The slot is overloaded, hence the explicit
    // type.
    connect(toolsCtrl, &ToolsCtrl::setColorSig, penBrushUtil, qOverload<QRgb>(&PenBrushUtil::setColorSlot));
    connect(toolsCtrl, &ToolsCtrl::setColorSigIndx, colPaletteDlg, &ColPaletteDlg::setColorPos);
    connect(toolsCtrl, &ToolsCtrl::drawStarted, colPaletteDlg, &ColPaletteDlg::disableUsedColors);
    // When the active tool changes, the common panel is told first, then the pen and brush panel,
    // then the engine. The aliasing signal that follows is a separate one and reaches only the
    // common panel from here.
    connect(toolsCtrl, &ToolsCtrl::activeTool, commonProp, &CommonProp::activeToolSlot);
    connect(toolsCtrl, &ToolsCtrl::activeToolChangedAliasingSupport, commonProp,
            &CommonProp::activeToolChangedAliasingSupportSlot);
    // Second receiver of activeTool, so the common panel has already switched to the new tool when
    // this slot runs.
    connect(toolsCtrl, &ToolsCtrl::activeTool, penBrushUtil, &PenBrushUtil::activeToolSlot);
    connect(toolsCtrl, &ToolsCtrl::activeTool, draw, &KanvoxDraw::activeToolSlot);
    connect(toolsCtrl, &ToolsCtrl::clearAllGradientControlPointsSig, draw,
            &KanvoxDraw::clearAllGradientControlPointsSlot);
    // The window is told whether finalizing the active tool would leave something to undo. This
    // matters to slotEditUndo, which finalizes the current tool before it takes a step back.
    connect(toolsCtrl, &ToolsCtrl::activeToolFinalizeableToSomethingUndoableSig, this,
            &KanvoxApp::activeToolFinalizeableToSomethingUndoableSlot);

    // The rectangle and square tools clear the size read-out when finished.
    connect(rectTool, &RectTool::clearSize, penBrushUtil, &PenBrushUtil::clearSizeSlot);
    connect(squareTool, &RectTool::clearSize, penBrushUtil, &PenBrushUtil::clearSizeSlot);

    // The pen and brush panel, then the colour-map panel.
    connectPenColourPanelSignals();

    // Selection, free-hand selection, magic wand and transform tools.
    connect(selectTool, &SelectToolBase::setCursor, view, &KanvoxView::setViewCur);
    // The selection tools drive the view's cursor and scrolling themselves, besides the
    // controller's connections to the same view slots above. Each tool object needs its own set of
    // these lines.
    connect(selectTool, &SelectToolBase::unsetCursor, view, &KanvoxView::unsetViewCur);
    connect(selectTool, &SelectTool::showSize, penBrushUtil, &PenBrushUtil::showSizeSlot);
    connect(selectTool, &SelectToolBase::scrollBySig, view, &KanvoxView::scrollBy);
    // The free-hand and magic wand tools are connected through signals of SelectToolBase; unlike
    // selectTool, they have no size read-out connected here.
    connect(freeHandSelectTool, &SelectToolBase::setCursor, view, &KanvoxView::setViewCur);
    connect(freeHandSelectTool, &SelectToolBase::unsetCursor, view, &KanvoxView::unsetViewCur);
    connect(freeHandSelectTool, &SelectToolBase::scrollBySig, view, &KanvoxView::scrollBy);
    connect(magicWandTool, &SelectToolBase::setCursor, view, &KanvoxView::setViewCur);
    connect(magicWandTool, &SelectToolBase::unsetCursor, view, &KanvoxView::unsetViewCur);
    connect(magicWandTool, &SelectToolBase::scrollBySig, view, &KanvoxView::scrollBy);
    // Sends along the tool to go back to; toolsDialogCloseSlot selects the layer-move tool when
    // that is null. The transform, text and free-transform tools use the same slot.
    connect(magicWandTool, &MagicWandTool::closeSig, this, &KanvoxApp::toolsDialogCloseSlot);
    // The transform tool has its own kind of undo record and passes it to the store directly, not
    // by way of the document or the engine.
    connect(transformTool, &TransformTool::putUndoStack, unRedo, &KanvoxUnRedo::putTransformData);
    connect(transformTool, &TransformTool::setCursor, view, &KanvoxView::setViewCur);
    connect(transformTool, &TransformTool::unsetCursor, view, &KanvoxView::unsetViewCur);
    connect(transformTool, &TransformTool::closeSig, this, &KanvoxApp::toolsDialogCloseSlot);

    // The resize dialog.
    connect(resizeDlg, &DialogResize::scaleFactor, view, &KanvoxView::scaleFactorSlot);
    // Second receiver of scaleFactor: the view has already taken the new factor when the window's
    // slot runs. scaleFactorChanged in the next line is a different signal, with a slot of its
    // own.
    connect(resizeDlg, &DialogResize::scaleFactor, this, &KanvoxApp::slotAspectChanged);
    connect(resizeDlg, &DialogResize::scaleFactorChanged, this, &KanvoxApp::setAspectRatioDraw);
    // Shares the coordinate read-out with the controller's coordsPos, so the text shown comes from
    // whichever of the two was sent last.
    connect(measureTool, &LineTool::correctedCoordsPos, penBrushUtil, &PenBrushUtil::showCoords);

    // The menus that pass numbered items to the command switch.
    for (QMenu* m : {colorsMenu, colorConvertMenu, protectedColorsMenu, transparentColorsMenu, colorInvertMenu,
                     colorSortMenu, colorCountMenu, editMenu, duplicateXMenu, duplicateYMenu, multiplyXMenu,
                     multiplyYMenu, toolsMenu, filtersMenu, despeckleMenu, helpMenu, viewMenu, imageMenu, fileMenu})
        connect(m, &QMenu::triggered, this, qOverload<QAction*>(&KanvoxApp::menuActivated));

    // The text tool.
    connect(writeTool, &WriteTool::setCursor, view, &KanvoxView::setViewCur);
    connect(writeTool, &WriteTool::closeSig, this, &KanvoxApp::toolsDialogCloseSlot);
    connect(writeTool, &WriteTool::useAntiAliasChanged, penBrushUtil,
            &PenBrushUtil::updateActiveBrushStylesAndGradients);

    // Dialogs and small widgets.
    connect(layerSelDlg, &LayerSelDlg::putLayerNum, unRedo, &KanvoxUnRedo::putLayerNum);
    // The layer dialog does not load, browse or create layers by itself; it asks the window to,
    // through these three signals.
    connect(layerSelDlg, &LayerSelDlg::loadLayerSig, this, &KanvoxApp::slotLayerLoad);
    connect(layerSelDlg, &LayerSelDlg::browseLayerSig, this, &KanvoxApp::slotLayerBrowse);
    connect(layerSelDlg, &LayerSelDlg::newLayerSig, this, &KanvoxApp::slotLayerNew);
    connect(layerSelSimpleWid, &LayerSelSimpleWid::putLayerNum, unRedo, &KanvoxUnRedo::putLayerNum);
    // Both zoom tools are of one class that has both signals. Each object is connected only for
    // its own direction, scaleUp here and scaleDown in the next line.
    connect(zoomInTool, &ZoomTool::scaleUp, view, &KanvoxView::scaleUp);
    connect(zoomOutTool, &ZoomTool::scaleDown, view, &KanvoxView::scaleDown);
    // Makes its connections at this point, so for a signal that is also connected in this function
    // its receivers run after those above and before those below.
    connectCommonPropSignals();
    connect(selectProp, &SelectProp::signalConvertResizeRepeatLayerToNormal, this,
            &KanvoxApp::slotconvertResizeRepeatLayerToNormal);
    connect(rulerInfo, &RulerInfo::styleChanged, this, &KanvoxApp::rulerStyleChanged);

    // The layer-move tool, and the tools whose edits take several steps:
    // the image conversions wait until those end.
    connect(layerMoveTool, &SelectToolBase::setCursor, view, &KanvoxView::setViewCur);
    // Repeats for the layer-move tool what selectTool got above: cursor, size read-out and
    // scrolling. It is a separate object, so it inherits the signals but not the connections.
    connect(layerMoveTool, &SelectToolBase::unsetCursor, view, &KanvoxView::unsetViewCur);
    connect(layerMoveTool, &SelectTool::showSize, penBrushUtil, &PenBrushUtil::showSizeSlot);
    connect(layerMoveTool, &SelectToolBase::scrollBySig, view, &KanvoxView::scrollBy);
    // The list type is written out because the tools have different classes and the compiler could
    // not deduce a common one.
    for (ToolBase* t : std::initializer_list<ToolBase*>{bezierTool, bSplineTool, polylineTool, elipArcTool}) {
        // The two signals work as a pair: after a begin the conversions stay disabled until the
        // matching end arrives, so a tool in this list has to send an end for every begin.
        connect(t, &ToolBase::beginDrawEditSig, this, &KanvoxApp::disableConvertImageOps);
        connect(t, &ToolBase::endDrawEditSig, this, &KanvoxApp::enableConvertImageOps);
    }

    // Removing or inserting pixels has its own undo record, passed straight from the tool to the
    // store.
    connect(insertRemovePixelsTool, &InsertRemovePixelsTool::putUndo, unRedo, &KanvoxUnRedo::putInsRemData);

    // The brush tool, then the brush list.
    connect(brushTool, &BrushTool::colorTableChanged, colPaletteDlg, &ColPaletteDlg::layerChangedSlot);
    // Changes of the stamp mode reach the pen and brush panel directly from the brush tool.
    connect(brushTool, &BrushTool::stampModeChangedSig, penBrushUtil, &PenBrushUtil::stampModeChangedSlot);
    connectBrushListSignals();

    // The undo, redo and free-transform tools.
    connect(undoTool, &UnRedoTool::doUndo, this, &KanvoxApp::slotEditUndo);
    // The undo and redo tools are two objects of one class. Only doUndo of the first and doRedo of
    // the second are connected, so each button reaches just its own slot of the window.
    connect(redoTool, &UnRedoTool::doRedo, this, &KanvoxApp::slotEditRedo);
    connect(freeTransformTool, &FreeTransformTool::closeSig, this, &KanvoxApp::toolsDialogCloseSlot);

    // The first title, revert and the autosaver's changed mark.
    documentChanged(false);

    // The repeat dialog keeps the tiling that a loaded state brings while
    // it is hidden; a state loaded before it is built builds it.
    connect(doc, &KanvoxDoc::tileConfigOfLayerChangedOutsideDialog, this, [this](Layer* layer) {
        // Forwards only while the dialog does not exist. The arrow builds it for this call, so
        // later changes no longer pass through here and the branch is skipped.
        if (!drawingInRepeatDlg.built())
            drawingInRepeatDlg->tileConfigChangedOutsideDialog(layer);
    });
    // Lets the window ask for another tool by signal; the controller carries out the change.
    connect(this, &KanvoxApp::changeToolSig, toolsCtrl, &ToolsCtrl::changeCurrentToolSlot);
}

// Needs the document to exist, and is to be called once for a dialog, as a repeated call would
// double its slots. Only signals sent after the call arrive, so the dialog has to get the state of
// the moment in another way.
void KanvoxApp::wireGridDialog(GridPropDlg* dialog)
{
    // Three different document signals end in one slot, so the dialog handles a new main layer, a
    // changed layer and a new document alike.
    connect(doc, &KanvoxDoc::mainLayerChanged, dialog, &GridPropDlg::imageOrLayerChangedSlot);
    connect(doc, &KanvoxDoc::layerChanged, dialog, &GridPropDlg::imageOrLayerChangedSlot);
    connect(doc, &KanvoxDoc::newDocSig, dialog, &GridPropDlg::imageOrLayerChangedSlot);
    // The dialog does not change the grid itself; the window does when OK is clicked.
    connect(dialog, &GridPropDlg::okBtnClicked, this, &KanvoxApp::setGridProp);
}

// Like wireGridDialog, takes the dialog as an argument and is to be called once for it.
void KanvoxApp::wireRepeatDialog(DrawingInRepeatDlg* dialog)
{
    connect(dialog, &DrawingInRepeatDlg::browseRepeatImage, this,
            &KanvoxApp::slotBrowseRepeatImage_ForDrawingInRepeat);
    // A repeat expansion that failed takes back the entry it recorded just
    // before; only a store that records has pushed one.
    connect(dialog, &DrawingInRepeatDlg::takeBackUndoEntry, this, [this] {
        // Checked when the signal arrives, not when it is connected, as the store's state may have
        // changed since. If the store did not record, the newest entry belongs to an earlier step,
        // and popping it would lose that step.
        if (unRedo && unRedo->recording && unRedo->tmpDirValid)
            unRedo->popEntry(Undo);
    });
}

// Needs the browser to exist already. The browser only reports which path was chosen and for what
// purpose; the window or one of its dialogs does the loading.
void KanvoxApp::wireImageBrowser()
{
    connect(iconViewDlg, &IconViewDlg::loadLayerSig, this, &KanvoxApp::loadLayerFile);
    connect(iconViewDlg, &IconViewDlg::loadBrushSig, this, &KanvoxApp::loadBrushFile);
    connect(iconViewDlg, &IconViewDlg::setImagePathSig, this, &KanvoxApp::setImagePath);
    // The lambda uses nothing of this window, since the manager opens the new one. The window is
    // still given as context, so the connection ends with it.
    connect(iconViewDlg, &IconViewDlg::openInNewWindowSig, this,
            [](const QString& path) { KanvoxAppManager::instance().openWindow(path, false); });
    // loadDocSlot is overloaded, and the version taking a path is chosen here.
    connect(iconViewDlg, &IconViewDlg::loadDocSig, this, qOverload<const QString&>(&KanvoxApp::loadDocSlot));
    // A vector file replaces the document only after the unsaved-changes
    // question, as a loaded one does.
    connect(
        iconViewDlg, &IconViewDlg::importDocSig, this,
        [this](const QString& path) {
            // The file is checked first, so nobody is asked about unsaved changes for a file that
            // is refused anyway. The question comes only when there is a current layer, and a
            // refusal leaves the document as it is.
            if (refusedAsIrregularFile(path) || (doc->currentLayer() && !mayClose()))
                return;
            importDocSlot(path, false);
        },
        Qt::DirectConnection);
    // The arrow builds the repeat dialog if it does not exist yet, so an image can be chosen for
    // it before it was ever opened.
    connect(iconViewDlg, &IconViewDlg::loadRepeatImage_ForDrawingInRepeat, this,
            [this](const QString& path) { drawingInRepeatDlg->loadRepeatImageSlot(path); });
    // The browser is opened for a repeat layer from the multiple paste
    // dialog; building the browser does not build that dialog.
    connect(iconViewDlg, &IconViewDlg::loadRepeatImage_ForRepeatLayer, this,
            [this](const QString& path) { multiplePasteDlg->loadRepeatImageSlot(path); });
}
