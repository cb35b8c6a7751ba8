// The Colours menu: colour operations, colour-table sorts, the protected and
// transparent sets, conversions, contour filters, highlighting and the
// colour dialogs.
#include "mainwindow/KanvoxApp.h"

#include "browser/IconViewDlg.h"
#include "core/ConfigFile.h"
#include "dialogs/ColNumDlg.h"
#include "dialogs/ColorRemapDialog.h"
#include "dialogs/DialogContour.h"
#include "dialogs/DrawingInRepeatDlg.h"
#include "dialogs/ImageOperationDialogs.h"
#include "document/KanvoxDoc.h"
#include "panels/PenBrushUtil.h"
#include "view/KanvoxView.h"

#include <QAction>

namespace {

// The codes of the document's colour operations.
enum ColorOpCode {
    // The numbers are handed unchanged to the document's colorOp(), so a value may not be
    // renumbered here alone: SwapRb has to stay 12 for as long as colorOp() reads 12 as that swap.
    InvertAll = 0,
    InvertRed = 1,
    InvertGreen = 2,
    InvertBlue = 3,
    InvertCyan = 4,
    InvertYellow = 5,
    InvertMagenta = 6,
    InvertGrey = 7,
    InvertSaturation = 8,
    SwapRgbGbr = 9,
    SwapRgbBrg = 10,
    SwapRg = 11,
    SwapRb = 12,
    SwapGb = 13,
    SwapSl = 14,
    SwapPalette = 15,
};

// The orders of the colour table.
enum SortMode { ByPopularity = 0, ByHue = 1, BySaturation = 2, ByLightness = 3, BySimilarity = 4 };

// The remembered ids of the contour filters outside the command switch.
enum ContourFilterId { ContourAverageId = 0, DespeckleAllId = 6, DespeckleSelectedId = 7 };

// Despeckle of every colour rather than of one index.
constexpr int kEveryColour = -1;

// False without a document, without a current layer, or for a layer whose image is null, so
// callers need no test of their own for these. The order of the tests matters: the type is read
// only from a layer and an image known to exist.
bool currentLayerIndexed(const KanvoxDoc* doc)
{
    const Layer* l = doc ? doc->currentLayer() : nullptr;
    return l && !l->imageBuf.isNull() && l->imageBuf.type() == CMAP;
}

} // namespace

// ---- colour operations ----

void KanvoxApp::colorOperation(int code)
{
    // Shared by the invert and swap slots below. A refusal stops the command before the document
    // is reached. No undo step is put here, unlike in convertImageType().
    if (!refusedWhileProtected())
        doc->colorOp(code);
}

void KanvoxApp::slotColorInvertAll()
{
    colorOperation(InvertAll);
}

void KanvoxApp::slotColorInvertRed()
{
    colorOperation(InvertRed);
}

void KanvoxApp::slotColorInvertGreen()
{
    colorOperation(InvertGreen);
}

void KanvoxApp::slotColorInvertBlue()
{
    colorOperation(InvertBlue);
}

void KanvoxApp::slotColorInvertCyan()
{
    colorOperation(InvertCyan);
}

void KanvoxApp::slotColorInvertYellow()
{
    colorOperation(InvertYellow);
}

void KanvoxApp::slotColorInvertMagenta()
{
    colorOperation(InvertMagenta);
}

void KanvoxApp::slotColorInvertGrey()
{
    colorOperation(InvertGrey);
}

void KanvoxApp::slotColorInvertSaturation()
{
    colorOperation(InvertSaturation);
}

void KanvoxApp::slotColorSwapRGB_GBR()
{
    colorOperation(SwapRgbGbr);
}

void KanvoxApp::slotColorSwapRGB_BRG()
{
    colorOperation(SwapRgbBrg);
}

void KanvoxApp::slotColorSwapRG()
{
    colorOperation(SwapRg);
}

void KanvoxApp::slotColorSwapRB()
{
    colorOperation(SwapRb);
}

void KanvoxApp::slotColorSwapGB()
{
    colorOperation(SwapGb);
}

void KanvoxApp::slotColorSwapSL()
{
    colorOperation(SwapSl);
}

void KanvoxApp::slotColorSwapPalette()
{
    // The document beeps and records nothing on a true-colour layer.
    colorOperation(SwapPalette);
}

// ---- colour-table sorts (the document sorts indexed layers only) ----

void KanvoxApp::sortColorTable(int mode)
{
    // The mode goes to the document as a plain int, so the SortMode values have to agree with what
    // sortColors() expects; hue, for instance, travels as 1.
    if (!refusedWhileProtected())
        doc->sortColors(mode);
}

void KanvoxApp::slotColorsPopylarity()
{
    sortColorTable(ByPopularity);
}

void KanvoxApp::slotColorsHue()
{
    sortColorTable(ByHue);
}

void KanvoxApp::slotColorsSaturation()
{
    sortColorTable(BySaturation);
}

void KanvoxApp::slotColorsLightness()
{
    sortColorTable(ByLightness);
}

void KanvoxApp::slotColorsSimilarity()
{
    sortColorTable(BySimilarity);
}

// ---- protected and transparent sets (indexed layers only) ----

void KanvoxApp::slotColorInvertProtected()
{
    if (!refusedWhileProtected())
        doc->invertProtectedColors();
}

void KanvoxApp::slotColorClearProtected()
{
    if (!refusedWhileProtected())
        doc->clearProtectedColors();
}

void KanvoxApp::slotColorInvertTransparent()
{
    if (!refusedWhileProtected())
        doc->invertTransparentColors();
}

void KanvoxApp::slotColorClearTransparent()
{
    if (!refusedWhileProtected())
        doc->clearTransparentColors();
}

// ---- conversions ----

void KanvoxApp::convertImageType(int type)
{
    // Done before the checks, so the outline goes even when the conversion is then refused.
    view->hideOutline();
    if (refusedWhileProtected() || !doc->currentLayer())
        return;
    // The undo step has to come before the conversion, because afterwards the layer no longer
    // holds its old image. The early return lies above it, so a refused command leaves no empty
    // step behind.
    doc->putUndoStack(ChangeLayerImage);
    doc->convertCurrentLayer(type, false);
}

void KanvoxApp::slotColorTrueToCmap()
{
    convertImageType(CMAP);
}

void KanvoxApp::slotColorCmapToTrue()
{
    convertImageType(TRUE_COL);
}

void KanvoxApp::slotToRGBA()
{
    convertImageType(RGBA);
}

void KanvoxApp::slotColorGreyscale()
{
    convertImageType(GREYSCALE);
}

// ---- contour filters ----

void KanvoxApp::slotFiltersContourAverage()
{
    if (refusedWhileProtected() || !doc->currentLayer())
        return;
    // The pen's width and height both count here, while despeckle() takes only the width: a pen 3
    // wide and 5 high gives contourAverage(3, 5) but contourDespeckle(colour, 3).
    const QSize pen = penBrushUtil->lineSize();
    doc->putUndoStack(ChangeLayerImage);
    doc->contourAverage(pen.width(), pen.height());
    // Set only once the filter has been applied: a refusal or a missing layer returns earlier and
    // keeps the previous id.
    lastFilterId = ContourAverageId;
}

// colour is one palette index, or -1 for all of them. rememberAs is the id left in lastFilterId, 6
// for all colours and 7 for the selected one, so the two commands stay distinguishable afterwards.
void KanvoxApp::despeckle(int colour, int rememberAs)
{
    // Only indexed layers have speckles to remove: elsewhere nothing is
    // recorded and the last filter stays.
    if (refusedWhileProtected() || !currentLayerIndexed(doc))
        return;
    doc->putUndoStack(ChangeLayerImage);
    doc->contourDespeckle(colour, penBrushUtil->lineSize().width());
    lastFilterId = rememberAs;
}

void KanvoxApp::slotFiltersContourDespecleAll()
{
    despeckle(kEveryColour, DespeckleAllId);
}

void KanvoxApp::slotFiltersContourDespecleSelected()
{
    // The foreground index is read before despeckle() looks at the layer; when the layer is not
    // indexed, the value is simply dropped.
    despeckle(penBrushUtil->fgIndex(), DespeckleSelectedId);
}

void KanvoxApp::slotContrastStretch()
{
    if (!refusedWhileProtected())
        doc->stretchContrast();
}

// ---- showing colours ----

void KanvoxApp::slotColorEdit()
{
    penBrushUtil->showColorDialog();
}

void KanvoxApp::slotColorHighlight()
{
    view->highlightSelectedColor(false);
}

void KanvoxApp::slotColorHighlightToggle()
{
    view->highlightSelectedColor(true);
}

void KanvoxApp::slotColorBlink()
{
    view->blinkSelectedColor(false);
}

void KanvoxApp::slotColorBlinkScroll()
{
    view->blinkSelectedColor(true);
}

void KanvoxApp::setFirstPalleteColor(bool on)
{
    // Only how indices are numbered on screen: nothing is recorded.
    firstPaletteColorFlag = on;
    // The flag becomes a number, 1 or 0. It has to be set before the layer is announced and
    // refreshed below, or whatever redraws then would still use the old numbering.
    setFirstPaletteColor(on ? 1 : 0);
    // Layers of other types hold no palette indices, so they need no redraw when the numbering
    // changes.
    if (currentLayerIndexed(doc)) {
        doc->emitLayerChanged(true, false);
        doc->refreshLayer();
    }
}

// ---- the colour dialogs and the colour-map browser ----

void KanvoxApp::showColNumDlg()
{
    if (!refusedWhileProtected())
        colNumDlg->showForCurrentLayer();
}

void KanvoxApp::showReduceColDlg()
{
    if (!refusedWhileProtected())
        reduceColorDlg->showForCurrentLayer();
}

void KanvoxApp::showColorRemapDialog()
{
    if (!refusedWhileProtected())
        colorRemapDlg->showForCurrentLayer();
}

void KanvoxApp::slotLoadColormap()
{
    // Both colour-map commands open the same browser at the window's current file folder; only the
    // mode passed along tells them apart.
    if (!refusedWhileProtected())
        iconViewDlg->showAndActivate(fileDialogDir, BrowseColormap);
}

void KanvoxApp::slotLoadColormapDither()
{
    if (!refusedWhileProtected())
        iconViewDlg->showAndActivate(fileDialogDir, BrowseColormapDither);
}

void KanvoxApp::slotToolsContour()
{
    if (refusedWhileProtected())
        return;
    // The palette is read anew on each call, so the dialog does not come up with colours from an
    // earlier opening.
    contourDlg->takeColorsFromPalette();
    contourDlg->activateWindow();
}

void KanvoxApp::slotViewRepeat()
{
    if (refusedWhileProtected())
        return;
    drawingInRepeatDlg->showDialog();
    drawingInRepeatDlg->activateWindow();
    // Reached only when the dialog was asked to show; a refusal above leaves the action as it was.
    repeatDelimiterViewAction->setEnabled(true);
}
