// The window wires its objects to one another, once, after all exist.
// The tool controller and the tools have not landed: their rows are
// connected where they stand once they do.
#include "mainwindow/KanvoxApp.h"

#include "browser/IconViewDlg.h"
#include "dialogs/DrawingInRepeatDlg.h"
#include "dialogs/ImageOperationDialogs.h"
#include "dialogs/LayerSelDlg.h"
#include "document/AutoSaver.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "panels/PenBrushUtil.h"
#include "tools/OptionPanels.h"
#include "tools/TransformDialogs.h"
#include "view/GridPropDlg.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include <QMenu>

void KanvoxApp::connectSignals()
{
    // The view.
    connect(view, &KanvoxView::docPropChanged, this, &KanvoxApp::slotShowCaption);
    connect(view, &KanvoxView::contentsSizeChanged, this, &KanvoxApp::viewSizeChanged);
    connect(view, &KanvoxView::viewOffsetChanged, this, &KanvoxApp::viewMoving);

    // The document.
    connect(doc, &KanvoxDoc::layerChanged, this, &KanvoxApp::layerChangedSlot);
    connect(doc, &KanvoxDoc::mainLayerChanged, this, &KanvoxApp::mainLayerChangedSlot);
    connect(doc, &KanvoxDoc::mainLayerChanged, gridPropDlg, &GridPropDlg::imageOrLayerChangedSlot);
    connect(doc, &KanvoxDoc::layerChanged, commonProp, &CommonProp::layerChangedSlot);
    connect(doc, &KanvoxDoc::layerChanged, gridPropDlg, &GridPropDlg::imageOrLayerChangedSlot);
    connect(doc, &KanvoxDoc::layerChanged, selectProp, &SelectProp::layerChangedSlot);
    connect(doc, &KanvoxDoc::layerMovedStatusChanged, selectProp, &SelectProp::layerChangedSlot);
    connect(doc, &KanvoxDoc::newDocSig, this, &KanvoxApp::newDocSlot);
    connect(doc, &KanvoxDoc::newDocSig, commonProp, &CommonProp::newDocSlot);
    connect(doc, &KanvoxDoc::newDocSig, gridPropDlg, &GridPropDlg::imageOrLayerChangedSlot);
    connect(doc, &KanvoxDoc::layerChanged, resizeDlg, &DialogResize::layerChangedSlot);
    connect(doc, &KanvoxDoc::layerChanged, penBrushUtil, &PenBrushUtil::layerChangedSlot);
    connect(doc, &KanvoxDoc::layerMovedSig, this, &KanvoxApp::layerMovedSlot);
    connect(doc, &KanvoxDoc::putLayerNum, unRedo, &KanvoxUnRedo::putLayerNum);
    connect(doc, &KanvoxDoc::newLayerSig, layerSelDlg, &LayerSelDlg::refreshLayerTab);
    connect(doc, &KanvoxDoc::removeLayer, layerSelDlg, &LayerSelDlg::removeLayerSlot);
    connect(doc, &KanvoxDoc::newLayerSig, layerSelSimpleWid, &LayerSelSimpleWid::newLayerSlot);
    connect(doc, &KanvoxDoc::removeLayer, layerSelSimpleWid, &LayerSelSimpleWid::removeLayerSlot);
    connect(doc, &KanvoxDoc::layerChanged, histogramDlg, &HistogramDlg::layerChanged);
    connect(doc, &KanvoxDoc::protectLayerSig, this, &KanvoxApp::protectLayer);
    connect(doc, &KanvoxDoc::beforeFreeLayers, autoSaver, &AutoSaver::startNewAutosaveSession);
    connect(doc, &KanvoxDoc::tilesEnabledSig, penBrushUtil, &PenBrushUtil::updateActiveBrushStylesAndGradients);
    connect(doc, &KanvoxDoc::putColorProtectedUndo, unRedo, &KanvoxUnRedo::putColorProtected);
    connect(doc, &KanvoxDoc::putColorTransparentUndo, unRedo, &KanvoxUnRedo::putColorTransparent);
    connect(doc, &KanvoxDoc::putMultistepUndo, unRedo, &KanvoxUnRedo::putMultistep);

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
    connect(draw, static_cast<RectDraw>(&KanvoxDraw::unRedoData), unRedo,
            static_cast<RectRecord>(&KanvoxUnRedo::putImageData));
    connect(draw, static_cast<RegionDraw>(&KanvoxDraw::unRedoData), unRedo,
            static_cast<RegionRecord>(&KanvoxUnRedo::putImageData));
    // A refused weave image: the pattern falls back to random dots.
    // The window is the context, so the lambda never outlives it.
    connect(
        draw, &KanvoxDraw::illegalImageForWeave, this,
        [this](KanvoxImage) { penBrushUtil->setGradientPattern(0); },
        Qt::DirectConnection);

    // The undo store.
    connect(unRedo, &KanvoxUnRedo::refresh, draw,
            static_cast<void (KanvoxDraw::*)(int, int, int, int, int)>(&KanvoxDraw::screenRefresh));
    connect(unRedo, static_cast<void (KanvoxUnRedo::*)(int, int, int, int)>(&KanvoxUnRedo::refreshRepeat), draw,
            static_cast<void (KanvoxDraw::*)(int, int, int, int)>(&KanvoxDraw::screenRefreshRepeat));
    connect(unRedo, static_cast<void (KanvoxUnRedo::*)(Layer*, QList<QRect>)>(&KanvoxUnRedo::refreshRepeat), draw,
            static_cast<void (KanvoxDraw::*)(Layer*, QList<QRect>)>(&KanvoxDraw::screenRefreshRepeat));
    // The store's state signals (it does not connect them itself).
    connect(unRedo, &KanvoxUnRedo::emptyUndo, this, &KanvoxApp::emptyUndo);
    connect(unRedo, &KanvoxUnRedo::emptyRedo, this, &KanvoxApp::emptyRedo);
    connect(unRedo, &KanvoxUnRedo::documentChanged, this, &KanvoxApp::documentChanged);

    connectPenColourPanelSignals();

    // The resize dialog.
    connect(resizeDlg, &DialogResize::scaleFactor, view, &KanvoxView::scaleFactorSlot);
    connect(resizeDlg, &DialogResize::scaleFactor, this, &KanvoxApp::slotAspectChanged);
    connect(resizeDlg, &DialogResize::scaleFactorChanged, this, &KanvoxApp::setAspectRatioDraw);

    // The menus that pass numbered items to the command switch.
    for (QMenu* m : {colorsMenu, colorConvertMenu, protectedColorsMenu, transparentColorsMenu, colorInvertMenu,
                     colorSortMenu, colorCountMenu, editMenu, duplicateXMenu, duplicateYMenu, multiplyXMenu,
                     multiplyYMenu, toolsMenu, filtersMenu, despeckleMenu, helpMenu, viewMenu, imageMenu, fileMenu})
        connect(m, &QMenu::triggered, this, qOverload<QAction*>(&KanvoxApp::menuActivated));

    // Dialogs and small widgets.
    connect(gridPropDlg, &GridPropDlg::okBtnClicked, this, &KanvoxApp::setGridProp);
    connect(layerSelDlg, &LayerSelDlg::putLayerNum, unRedo, &KanvoxUnRedo::putLayerNum);
    connect(layerSelDlg, &LayerSelDlg::loadLayerSig, this, &KanvoxApp::slotLayerLoad);
    connect(layerSelDlg, &LayerSelDlg::browseLayerSig, this, &KanvoxApp::slotLayerBrowse);
    connect(layerSelDlg, &LayerSelDlg::newLayerSig, this, &KanvoxApp::slotLayerNew);
    connect(layerSelSimpleWid, &LayerSelSimpleWid::putLayerNum, unRedo, &KanvoxUnRedo::putLayerNum);
    connectCommonPropSignals();
    connect(selectProp, &SelectProp::signalConvertResizeRepeatLayerToNormal, this,
            &KanvoxApp::slotconvertResizeRepeatLayerToNormal);
    connect(rulerInfo, &RulerInfo::styleChanged, this, &KanvoxApp::rulerStyleChanged);

    // The image browser.
    connect(iconViewDlg, &IconViewDlg::loadLayerSig, this, &KanvoxApp::loadLayerFile);
    connect(iconViewDlg, &IconViewDlg::loadBrushSig, this, &KanvoxApp::loadBrushFile);
    connect(iconViewDlg, &IconViewDlg::setImagePathSig, this, &KanvoxApp::setImagePath);
    connect(iconViewDlg, &IconViewDlg::loadDocSig, this, qOverload<const QString&>(&KanvoxApp::loadDocSlot));
    // A vector file replaces the document only after the unsaved-changes
    // question, as a loaded one does.
    connect(
        iconViewDlg, &IconViewDlg::importDocSig, this,
        [this](const QString& path) {
            if (doc->currentLayer() && !mayClose())
                return;
            importDocSlot(path, false);
        },
        Qt::DirectConnection);
    connect(iconViewDlg, &IconViewDlg::loadRepeatImage_ForDrawingInRepeat, drawingInRepeatDlg,
            &DrawingInRepeatDlg::loadRepeatImageSlot);
    connect(iconViewDlg, &IconViewDlg::loadRepeatImage_ForRepeatLayer, multiplePasteDlg,
            &MultiplePasteDlg::loadRepeatImageSlot);
    connect(insertRemovePixelsDlg, &InsertRemovePixelsDialog::closeSig, this, &KanvoxApp::InsRemDlgClose);
    connect(insertRemovePixelsDlg, &QDialog::rejected, this, &KanvoxApp::InsRemDlgClose);
    connectBrushListSignals();

    // The first title, revert and the autosaver's changed mark.
    documentChanged(false);

    connect(drawingInRepeatDlg, &DrawingInRepeatDlg::browseRepeatImage, this,
            &KanvoxApp::slotBrowseRepeatImage_ForDrawingInRepeat);
    connect(multiplePasteDlg, &MultiplePasteDlg::browseRepeatImage, this,
            &KanvoxApp::slotBrowseRepeatImage_ForRepeatLayer);
}
