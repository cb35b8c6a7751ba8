// The panels through which the user chooses how to draw: every setting
// reaches the document, the engine and the tools that keep a copy, then the
// pending draw is redrawn with it. Receivers of one signal run in the order
// they are connected here.
#include "mainwindow/KanvoxApp.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "panels/BrushListWidget.h"
#include "panels/ColPaletteDlg.h"
#include "panels/CommonProp.h"
#include "document/KanvoxBrushList.h"
#include "panels/PenBrushUtil.h"
#include "tools/BezierTool.h"
#include "tools/BrushTool.h"
#include "tools/RectTool.h"
#include "tools/SprayTool.h"
#include "tools/StraightLineTool.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

// The engine's setter is connected before redrawPendingDraw for each setting that redraws here, so
// the pending shape is drawn with the new value. A new receiver that the redraw depends on must be
// connected above that redraw.
void KanvoxApp::connectPenColourPanelSignals()
{
    PenBrushUtil* pen = penBrushUtil;

    // Colours and indices go to the layer first, then to the engine.
    connect(pen, &PenBrushUtil::fgChanged, doc, &KanvoxDoc::setFgCol);
    // Must stay above the redraw; connected after it, the pending shape would be drawn once more
    // in the previous colour.
    connect(pen, &PenBrushUtil::fgChanged, draw, &KanvoxDraw::setFgColor);
    connect(pen, &PenBrushUtil::fgChanged, draw, &KanvoxDraw::redrawPendingDraw);
    // By the time this slot runs, the document and the engine both hold the new foreground colour.
    connect(pen, &PenBrushUtil::fgChanged, bezierTool, &BezierTool::fgChangedSlot);
    // The background takes the same path as the foreground, except that the bezier tool is not
    // told.
    connect(pen, &PenBrushUtil::bgChanged, doc, &KanvoxDoc::setBgCol);
    connect(pen, &PenBrushUtil::bgChanged, draw, &KanvoxDraw::setBgColor);
    connect(pen, &PenBrushUtil::bgChanged, draw, &KanvoxDraw::redrawPendingDraw);
    // Palette indices have signals and setters of their own, but keep the order of the colours:
    // document, engine, redraw, and for the foreground the bezier tool last.
    connect(pen, &PenBrushUtil::fgChangedIndx, doc, &KanvoxDoc::setFgIndx);
    connect(pen, &PenBrushUtil::fgChangedIndx, draw, &KanvoxDraw::setFgColorIndx);
    connect(pen, &PenBrushUtil::fgChangedIndx, draw, &KanvoxDraw::redrawPendingDraw);
    connect(pen, &PenBrushUtil::fgChangedIndx, bezierTool, &BezierTool::fgChangedIndxSlot);
    connect(pen, &PenBrushUtil::bgChangedIndx, doc, &KanvoxDoc::setBgIndx);
    connect(pen, &PenBrushUtil::bgChangedIndx, draw, &KanvoxDraw::setBgColorIndx);
    connect(pen, &PenBrushUtil::bgChangedIndx, draw, &KanvoxDraw::redrawPendingDraw);
    // Transparency is the engine's alone.
    connect(pen, &PenBrushUtil::fgTransparentChanged, draw, &KanvoxDraw::setFgTransparent);
    // The redraw is connected separately for foreground and background, so a change to either one
    // shows without waiting for the other.
    connect(pen, &PenBrushUtil::fgTransparentChanged, draw, &KanvoxDraw::redrawPendingDraw);
    connect(pen, &PenBrushUtil::bgTransparentChanged, draw, &KanvoxDraw::setBgTransparent);
    connect(pen, &PenBrushUtil::bgTransparentChanged, draw, &KanvoxDraw::redrawPendingDraw);

    // Of the brush and gradient settings in this block, the style is the one that also goes to the
    // document. Engine, common properties and document all have it before the redraw.
    connect(pen, &PenBrushUtil::brushStyleChangedSig, draw, &KanvoxDraw::brushStyleChangedSlot);
    connect(pen, &PenBrushUtil::brushStyleChangedSig, commonProp, &CommonProp::brushStyleChangedSlot);
    connect(pen, &PenBrushUtil::brushStyleChangedSig, doc, &KanvoxDoc::brushStyleChangedSlot);
    connect(pen, &PenBrushUtil::brushStyleChangedSig, draw, &KanvoxDraw::redrawPendingDraw);
    // The same bezier slot serves style, gradient type, pattern, scale and colours. It is
    // connected last for each of them, when the engine already has the new value.
    connect(pen, &PenBrushUtil::brushStyleChangedSig, bezierTool, &BezierTool::otherDrawParamChangedSlot);
    connect(pen, &PenBrushUtil::gradientTypeChangedSig, draw, &KanvoxDraw::gradientTypeChangedSlot);
    connect(pen, &PenBrushUtil::gradientTypeChangedSig, commonProp, &CommonProp::gradientTypeChangedSlot);
    connect(pen, &PenBrushUtil::gradientTypeChangedSig, draw, &KanvoxDraw::redrawPendingDraw);
    connect(pen, &PenBrushUtil::gradientTypeChangedSig, bezierTool, &BezierTool::otherDrawParamChangedSlot);
    connect(pen, &PenBrushUtil::gradientPatternChangedSig, draw, &KanvoxDraw::gradientPatternChangedSlot);
    connect(pen, &PenBrushUtil::gradientPatternChangedSig, commonProp, &CommonProp::gradientPatternChangedSlot);
    connect(pen, &PenBrushUtil::gradientPatternChangedSig, draw, &KanvoxDraw::redrawPendingDraw);
    connect(pen, &PenBrushUtil::gradientPatternChangedSig, bezierTool, &BezierTool::otherDrawParamChangedSlot);
    // Scale and colours go to the engine and the bezier tool but, unlike type and pattern, not to
    // the common properties.
    connect(pen, &PenBrushUtil::gradientScaleChangedSig, draw, &KanvoxDraw::gradientScaleChangedSlot);
    connect(pen, &PenBrushUtil::gradientScaleChangedSig, draw, &KanvoxDraw::redrawPendingDraw);
    connect(pen, &PenBrushUtil::gradientScaleChangedSig, bezierTool, &BezierTool::otherDrawParamChangedSlot);
    connect(pen, &PenBrushUtil::gradientColorsChangedSig, draw, &KanvoxDraw::gradientColorsChangedSlot);
    connect(pen, &PenBrushUtil::gradientColorsChangedSig, draw, &KanvoxDraw::redrawPendingDraw);
    connect(pen, &PenBrushUtil::gradientColorsChangedSig, bezierTool, &BezierTool::otherDrawParamChangedSlot);
    // Start and end of the foreground part are separate signals, each with its own redraw, so
    // changing both calls redrawPendingDraw twice.
    connect(pen, &PenBrushUtil::fgPartStartOfGradientChangedSig, draw, &KanvoxDraw::setFgPartStartOfGradientSlot);
    connect(pen, &PenBrushUtil::fgPartStartOfGradientChangedSig, draw, &KanvoxDraw::redrawPendingDraw);
    connect(pen, &PenBrushUtil::fgPartEndOfGradientChangedSig, draw, &KanvoxDraw::setFgPartEndOfGradientSlot);
    connect(pen, &PenBrushUtil::fgPartEndOfGradientChangedSig, draw, &KanvoxDraw::redrawPendingDraw);
    // Angle and zoom are kept in two places, the engine and the common properties; both are told
    // before the redraw.
    connect(pen, &PenBrushUtil::brushAngleChangedSig, draw, &KanvoxDraw::setBrushAngleInDegreesSlot);
    connect(pen, &PenBrushUtil::brushAngleChangedSig, commonProp, &CommonProp::brushAngleChangedSlot);
    connect(pen, &PenBrushUtil::brushAngleChangedSig, draw, &KanvoxDraw::redrawPendingDraw);
    connect(pen, &PenBrushUtil::brushZoomChangedSig, draw, &KanvoxDraw::setBrushZoomFactorSlot);
    connect(pen, &PenBrushUtil::brushZoomChangedSig, commonProp, &CommonProp::brushZoomChangedSlot);
    connect(pen, &PenBrushUtil::brushZoomChangedSig, draw, &KanvoxDraw::redrawPendingDraw);
    connect(pen, &PenBrushUtil::transformedBrushSelectedChangedSig, commonProp,
            &CommonProp::transformedBrushSelectedChangedSlot);
    // No redraw is connected to this signal here; the window's slot simply runs after the common
    // properties have been told.
    connect(pen, &PenBrushUtil::transformedBrushSelectedChangedSig, this, &KanvoxApp::setTransformedBrushSelected);

    // Every tool has the new size before the canvas repaints.
    connect(pen, &PenBrushUtil::lineSizeChg, toolsCtrl, &ToolsCtrl::lineSizeChgSlot);
    connect(pen, &PenBrushUtil::lineSizeChg, bezierTool, &BezierTool::lineSizeChgSlot);
    // These two signals bracket a run of size changes: the bezier tool holds its redraws at the
    // first and releases them at the second. They must come in pairs, or the redraws stay held.
    connect(pen, &PenBrushUtil::sizeChangeBegins, bezierTool, &BezierTool::holdRedraws);
    connect(pen, &PenBrushUtil::sizeChangeEnds, bezierTool, &BezierTool::releaseRedraws);
    // The four shape tools are handled as RectTool, so one slot pointer does for all. Another tool
    // of this class has to be added to the list to learn of size changes.
    for (RectTool* t : {circleTool, ellipseTool, rectTool, squareTool})
        connect(pen, &PenBrushUtil::lineSizeChg, t, &RectTool::lineSizeChgSlot);
    connect(pen, &PenBrushUtil::lineSizeChg, brushTool, &BrushTool::lineSizeChgSlot);
    connect(pen, &PenBrushUtil::lineSizeChg, straightLineTool, &StraightLineTool::lineSizeChgSlot);
    // Connected after the tools, so the window's own slot runs when they already have the new
    // size.
    connect(pen, &PenBrushUtil::lineSizeChg, this, &KanvoxApp::lineSizeChgSlot);
    // Keep this the last receiver of lineSizeChg. A tool connected below it would be told of the
    // new size only after the repaint had been called.
    connect(pen, &PenBrushUtil::lineSizeChg, view, &KanvoxView::repaint);
    connect(pen, &PenBrushUtil::penShapeChanged, toolsCtrl, &ToolsCtrl::penShapeChangedSlot);
    connect(pen, &PenBrushUtil::penShapeChanged, bezierTool, &BezierTool::penShapeChangedSlot);
    // The smudge tool shares the class but keeps its shape.
    connect(pen, &PenBrushUtil::penShapeChanged, airbrushTool, &SprayTool::penShapeChangedSlot);
    // As with the line size, the repaint comes after the tools that take the shape.
    connect(pen, &PenBrushUtil::penShapeChanged, view, &KanvoxView::repaint);
    // Panel and palette are wired in both directions, from here to the palette and back through
    // colorChanged and bgFgChanged below. A slot on either side must not answer each change by
    // emitting the opposite signal, or the two would call each other without end.
    connect(pen, &PenBrushUtil::setColorSigIndx, colPaletteDlg, &ColPaletteDlg::setColorPos);
    connect(pen, &PenBrushUtil::setColorSig, colPaletteDlg, &ColPaletteDlg::setColor);
    connect(pen, &PenBrushUtil::lineSizeXYLockChg, commonProp, &CommonProp::lineSizeXYLockChgSlot);

    // The colour map: the swatch first, then an open colour dialog.
    connect(colPaletteDlg, &ColPaletteDlg::colorChanged, pen,
            static_cast<void (PenBrushUtil::*)(QRgb, int)>(&PenBrushUtil::setColorSlot));
    connect(colPaletteDlg, &ColPaletteDlg::bgFgChanged, pen, &PenBrushUtil::setBgFgIndxCol);
    // Runs after the panel's setColorSlot, which is connected to the same signal above, so the
    // panel already shows the new colour.
    connect(colPaletteDlg, &ColPaletteDlg::colorChanged, this, &KanvoxApp::insertColor);
    // The palette's undo data goes straight to the undo object, with a separate slot for colours,
    // protection, transparency and multistep entries.
    connect(colPaletteDlg, &ColPaletteDlg::putColorUndo, unRedo, &KanvoxUnRedo::putColorData);
    connect(colPaletteDlg, &ColPaletteDlg::putColorProtectedUndo, unRedo, &KanvoxUnRedo::putColorProtected);
    connect(colPaletteDlg, &ColPaletteDlg::putColorTransparentUndo, unRedo, &KanvoxUnRedo::putColorTransparent);
    connect(colPaletteDlg, &ColPaletteDlg::putMultistepUndo, unRedo, &KanvoxUnRedo::putMultistep);
}

// For each of the three settings the window is told first and the view repaints last, so the
// picture is painted after every receiver has the new state.
void KanvoxApp::connectCommonPropSignals()
{
    connect(commonProp, &CommonProp::setThickLinesSig, this, &KanvoxApp::setFatLines);
    // The tools controller needs the thick line setting as well and gets it before the repaint.
    connect(commonProp, &CommonProp::setThickLinesSig, toolsCtrl, &ToolsCtrl::setThickLinesSlot);
    connect(commonProp, &CommonProp::setThickLinesSig, view, &KanvoxView::repaint);
    connect(commonProp, &CommonProp::aspectDrawChangedSig, this, &KanvoxApp::setAspectRatioDraw);
    connect(commonProp, &CommonProp::aspectDrawChangedSig, view, &KanvoxView::repaint);
    connect(commonProp, &CommonProp::setAntialiasSig, this, &KanvoxApp::setAntialiasDraw);
    // The pen panel is told too, which makes antialiasing the one setting here that travels from
    // the common properties back to that panel.
    connect(commonProp, &CommonProp::setAntialiasSig, penBrushUtil, &PenBrushUtil::setAntialiasSlot);
    connect(commonProp, &CommonProp::setAntialiasSig, view, &KanvoxView::repaint);
}

// Ties the brush library and its widget to the window and the drawing tools. The library itself
// reports whether it holds brushes; the remaining signals come from the widget.
void KanvoxApp::connectBrushListSignals()
{
    // Brush to layer follows whether the library holds a brush.
    connect(brushList, &KanvoxBrushList::hasBrushes, this, &KanvoxApp::hasBrushes);
    BrushListWidget* list = brushListWidget;
    // Loading a brush and both exchanges between layer and brush check for protection in their
    // slots, so no condition is needed where they are connected.
    connect(list, &BrushListWidget::loadFileBrush, this, &KanvoxApp::loadBrushSlot);
    connect(list, &BrushListWidget::browseFileBrush, this, &KanvoxApp::browseBrushSlot);
    connect(list, &BrushListWidget::layerToBrushSig, this, &KanvoxApp::layerToBrushSlot);
    connect(list, &BrushListWidget::brushToLayerSig, this, &KanvoxApp::brushToLayerSlot);
    // A changed brush redraws at once; a new selection or offset later.
    connect(list, &BrushListWidget::currentBrushIsChanged, draw, &KanvoxDraw::redrawPendingDraw);
    // The brush tool uses one slot for an altered brush and for a new icon selection, so that slot
    // has to cope with both.
    connect(list, &BrushListWidget::currentBrushIsChanged, brushTool, &BrushTool::changedBrushSlot);
    // Goes through the window, which schedules the redraw, instead of calling the engine directly.
    // The pen panel, connected next, can therefore take over the new selection before the redraw
    // happens.
    connect(list, &BrushListWidget::selectedIconChanged, this, &KanvoxApp::scheduleRedrawPendingDraw);
    connect(list, &BrushListWidget::selectedIconChanged, penBrushUtil, &PenBrushUtil::selectedBrushChangedSlot);
    // A different signal from selectedIconChanged: it informs the brush tool and has no redraw
    // connected here.
    connect(list, &BrushListWidget::iconSelectionChangedSig, brushTool, &BrushTool::changedBrushSlot);
    // The three offset signals share one scheduling slot, so dragging through many values does not
    // call the engine's redraw directly for each.
    connect(list, &BrushListWidget::offsetXChangedSig, this, &KanvoxApp::scheduleRedrawPendingDraw);
    connect(list, &BrushListWidget::offsetYChangedSig, this, &KanvoxApp::scheduleRedrawPendingDraw);
    connect(list, &BrushListWidget::absOffsetChangedSig, this, &KanvoxApp::scheduleRedrawPendingDraw);
}
