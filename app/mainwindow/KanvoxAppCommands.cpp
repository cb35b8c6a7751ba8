// The window's command slots: each passes its command to the family that
// runs it, or names a fixed command id for the command switch.
#include "mainwindow/KanvoxAppCommandLink.h"

#include "browser/IconViewDlg.h"
#include "core/WaitCursor.h"
#include "dialogs/ImageOperationDialogs.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

// Colours.
void KanvoxApp::slotColorInvertAll() { commands->colour.colorOperation(ColourCommands::InvertAll); }
// The colour slots call their family directly and do not pass through menuActivated(). The
// switch's own steps, hiding the outline and testing for a layer and for protection, therefore do
// not run on this path.
void KanvoxApp::slotColorInvertRed() { commands->colour.colorOperation(ColourCommands::InvertRed); }
void KanvoxApp::slotColorInvertGreen() { commands->colour.colorOperation(ColourCommands::InvertGreen); }
void KanvoxApp::slotColorInvertBlue() { commands->colour.colorOperation(ColourCommands::InvertBlue); }
void KanvoxApp::slotColorInvertCyan() { commands->colour.colorOperation(ColourCommands::InvertCyan); }
void KanvoxApp::slotColorInvertYellow() { commands->colour.colorOperation(ColourCommands::InvertYellow); }
void KanvoxApp::slotColorInvertMagenta() { commands->colour.colorOperation(ColourCommands::InvertMagenta); }
void KanvoxApp::slotColorInvertGrey() { commands->colour.colorOperation(ColourCommands::InvertGrey); }
void KanvoxApp::slotColorInvertSaturation() { commands->colour.colorOperation(ColourCommands::InvertSaturation); }
void KanvoxApp::slotColorSwapRGB_GBR() { commands->colour.colorOperation(ColourCommands::SwapRgbGbr); }
void KanvoxApp::slotColorSwapRGB_BRG() { commands->colour.colorOperation(ColourCommands::SwapRgbBrg); }
void KanvoxApp::slotColorSwapRG() { commands->colour.colorOperation(ColourCommands::SwapRg); }
void KanvoxApp::slotColorSwapRB() { commands->colour.colorOperation(ColourCommands::SwapRb); }
void KanvoxApp::slotColorSwapGB() { commands->colour.colorOperation(ColourCommands::SwapGb); }
void KanvoxApp::slotColorSwapSL() { commands->colour.colorOperation(ColourCommands::SwapSl); }
void KanvoxApp::slotColorSwapPalette() { commands->colour.colorOperation(ColourCommands::SwapPalette); }
// The five sorts differ only in the order they name; a new order needs a constant in
// ColourCommands and a slot like these.
void KanvoxApp::slotColorsPopylarity() { commands->colour.sortColorTable(ColourCommands::ByPopularity); }
void KanvoxApp::slotColorsHue() { commands->colour.sortColorTable(ColourCommands::ByHue); }
void KanvoxApp::slotColorsSaturation() { commands->colour.sortColorTable(ColourCommands::BySaturation); }
void KanvoxApp::slotColorsLightness() { commands->colour.sortColorTable(ColourCommands::ByLightness); }
void KanvoxApp::slotColorsSimilarity() { commands->colour.sortColorTable(ColourCommands::BySimilarity); }
void KanvoxApp::slotColorInvertProtected() { commands->colour.invertProtected(); }
void KanvoxApp::slotColorClearProtected() { commands->colour.clearProtected(); }
void KanvoxApp::slotColorInvertTransparent() { commands->colour.invertTransparent(); }
void KanvoxApp::slotColorClearTransparent() { commands->colour.clearTransparent(); }
// One conversion method serves all four targets, and the slot names only the type wanted, not the
// type the layer has now.
void KanvoxApp::slotColorTrueToCmap() { commands->colour.convertImageType(CMAP); }
void KanvoxApp::slotColorCmapToTrue() { commands->colour.convertImageType(TRUE_COL); }
void KanvoxApp::slotToRGBA() { commands->colour.convertImageType(RGBA); }
// The switch also lists a greyscale command, id 5, in the colour family; this slot does not use
// that id.
void KanvoxApp::slotColorGreyscale() { commands->colour.convertImageType(GREYSCALE); }
void KanvoxApp::slotContrastStretch() { commands->colour.contrastStretch(); }
void KanvoxApp::slotColorEdit() { commands->colour.editColour(); }
// The flag is what separates the plain command from its variant, here and in the blink pair below.
void KanvoxApp::slotColorHighlight() { commands->colour.highlight(false); }
void KanvoxApp::slotColorHighlightToggle() { commands->colour.highlight(true); }
void KanvoxApp::slotColorBlink() { commands->colour.blink(false); }
void KanvoxApp::slotColorBlinkScroll() { commands->colour.blink(true); }
void KanvoxApp::setFirstPalleteColor(bool on) { commands->colour.setFirstPaletteColour(on); }
void KanvoxApp::showColNumDlg() { commands->colour.showColourCountDialog(); }
void KanvoxApp::showReduceColDlg() { commands->colour.showReduceDialog(); }
void KanvoxApp::showColorRemapDialog() { commands->colour.showRemapDialog(); }
// The two differ only in the browse mode, which has to travel with the request because both use
// the same method.
void KanvoxApp::slotLoadColormap() { commands->colour.browseColourMap(BrowseColormap); }
void KanvoxApp::slotLoadColormapDither() { commands->colour.browseColourMap(BrowseColormapDither); }
void KanvoxApp::slotToolsContour() { commands->colour.showContourDialog(); }
// True stands for the horizontal strip, false for the vertical one.
void KanvoxApp::slotColorCountHorizontal() { commands->colour.colourListStrip(true); }
void KanvoxApp::slotColorCountVertical() { commands->colour.colourListStrip(false); }

// Filters and geometry.
void KanvoxApp::slotFiltersContourAverage() { commands->filter.contourAverage(); }
// The contour filters here have no id in the switch's table, so its remember() step is not run for
// them.
void KanvoxApp::slotFiltersContourDespecleAll() { commands->filter.despeckleAll(); }
void KanvoxApp::slotFiltersContourDespecleSelected() { commands->filter.despeckleSelected(); }
// The argument is the number of repeats. The switch supplies the command to repeat: after
// slotDuplicateX2() has run, id 45 lies in a remembered row, so remember(45) is called. A command
// from a row that is not remembered, such as id 4, does not replace it, and neither does one whose
// run() returned false.
void KanvoxApp::slotFiltersRepeatLast1() { commands->filter.repeatLast(1); }
void KanvoxApp::slotFiltersRepeatLast10() { commands->filter.repeatLast(10); }
// Resize and rotate share one dialog method; the number, 1 or 2, is all that tells it which was
// asked for.
void KanvoxApp::imageResize() { commands->geometry.showResizeDialog(1); }
void KanvoxApp::imageRotate() { commands->geometry.showResizeDialog(2); }

// Edit.
// On a large picture each may take longer than a click: the wait cursor
// shows while they work.
void KanvoxApp::slotEditCopy()
{
    // Declared before the work and kept as a named local, so it lives until the slot returns. An
    // unnamed temporary would be destroyed at the end of its own statement, before the copy began.
    WaitCursor wait;
    commands->edit.copy();
}
void KanvoxApp::slotEditCut()
{
    WaitCursor wait;
    commands->edit.cut();
}
void KanvoxApp::slotEditPaste()
{
    WaitCursor wait;
    commands->edit.paste();
}
void KanvoxApp::clipBChanged() { commands->edit.clipboardChanged(); }
void KanvoxApp::slotEditDuplicate() { commands->edit.duplicate(); }
void KanvoxApp::slotEditSelectAll() { commands->edit.selectAll(); }
void KanvoxApp::slotEditDelete() { commands->edit.deleteLayer(); }
void KanvoxApp::slotEditClear() { commands->edit.clear(); }
void KanvoxApp::slotEditScale() { commands->edit.scale(); }
void KanvoxApp::invertLayer() { commands->edit.invertLayer(); }
// False selects by colour, true by the protected colours.
void KanvoxApp::selectByColorSlot() { commands->edit.selectByColour(false); }
void KanvoxApp::selectByProtectedColorSlot() { commands->edit.selectByColour(true); }
void KanvoxApp::slotEditMultiplePaste() { commands->edit.multiplePaste(); }
void KanvoxApp::slotEditRepeatLayerOneDirection() { commands->edit.repeatLayerOneDirection(); }

// Layers and brushes.
void KanvoxApp::slotLayerNew() { commands->layer.newLayer(); }
// Choosing and loading are separate steps: this slot takes no path, while loadLayerFile() below is
// for callers that already have one. The brush pair further down is split the same way.
void KanvoxApp::slotLayerLoad() { commands->layer.chooseLayerFile(); }
void KanvoxApp::loadLayerFile(const QString& path) { commands->layer.loadLayerFile(path); }
void KanvoxApp::slotLayerSave() { commands->layer.saveLayer(); }
void KanvoxApp::layerToBrushSlot() { commands->layer.layerToBrush(); }
void KanvoxApp::brushToLayerSlot() { commands->layer.brushToLayer(); }
void KanvoxApp::loadBrushSlot() { commands->layer.chooseBrushFile(); }
void KanvoxApp::loadBrushFile(const QString& path) { commands->layer.loadBrushFile(path); }
void KanvoxApp::slotToolsFlatten() { commands->layer.flatten(); }

// File and view.
void KanvoxApp::slotFilePrint() { commands->file.print(); }
void KanvoxApp::showRuler(bool on) { commands->view.showRulers(on); }
void KanvoxApp::slotViewRepeat() { commands->view.showRepeatDialog(); }
void KanvoxApp::zoomInBtnClicked() { commands->view.zoomIn(); }
void KanvoxApp::zoomOutBtnClicked() { commands->view.zoomOut(); }
void KanvoxApp::fitToWindowBtnClicked() { commands->view.fitToWindow(); }
void KanvoxApp::slotRemoveGuides() { commands->view.removeGuides(); }
void KanvoxApp::setGridProp() { commands->view.applyGridSettings(); }

// Fixed ids of the command switch.
void KanvoxApp::slotAddBorderFromSelection_All() { menuActivated(314); }
// The border ids run left 310, right 311, top 312, bottom 313 and all sides 314. Their row is not
// remembered, so adding a border leaves the last repeatable filter in place.
void KanvoxApp::slotAddBorderFromSelection_Bottom() { menuActivated(313); }
void KanvoxApp::slotAddBorderFromSelection_Left() { menuActivated(310); }
void KanvoxApp::slotAddBorderFromSelection_Right() { menuActivated(311); }
void KanvoxApp::slotAddBorderFromSelection_Top() { menuActivated(312); }
// Ids 41 to 43 are remove, thin and prune. They belong to the filter family and are remembered
// once they have run.
void KanvoxApp::slotContourPrune() { menuActivated(43); }
void KanvoxApp::slotContourRemove() { menuActivated(41); }
void KanvoxApp::slotContourThin() { menuActivated(42); }
// The X ids are 43 plus the count, so X1 is 44 and X10 is 53. The slots stand in alphabetical
// order, which puts X10 before X2; go by the id, not by the position.
void KanvoxApp::slotDuplicateX1() { menuActivated(44); }
void KanvoxApp::slotDuplicateX10() { menuActivated(53); }
void KanvoxApp::slotDuplicateX2() { menuActivated(45); }
void KanvoxApp::slotDuplicateX3() { menuActivated(46); }
void KanvoxApp::slotDuplicateX4() { menuActivated(47); }
void KanvoxApp::slotDuplicateX5() { menuActivated(48); }
void KanvoxApp::slotDuplicateX6() { menuActivated(49); }
void KanvoxApp::slotDuplicateX7() { menuActivated(50); }
void KanvoxApp::slotDuplicateX8() { menuActivated(51); }
void KanvoxApp::slotDuplicateX9() { menuActivated(52); }
// The Y ids follow straight on from X, at 53 plus the count: Y1 is 54 and Y10 is 63. The whole run
// 44 to 63 is one table row, so neither half can grow without running into ids already taken.
void KanvoxApp::slotDuplicateY1() { menuActivated(54); }
void KanvoxApp::slotDuplicateY10() { menuActivated(63); }
void KanvoxApp::slotDuplicateY2() { menuActivated(55); }
void KanvoxApp::slotDuplicateY3() { menuActivated(56); }
void KanvoxApp::slotDuplicateY4() { menuActivated(57); }
void KanvoxApp::slotDuplicateY5() { menuActivated(58); }
void KanvoxApp::slotDuplicateY6() { menuActivated(59); }
void KanvoxApp::slotDuplicateY7() { menuActivated(60); }
void KanvoxApp::slotDuplicateY8() { menuActivated(61); }
void KanvoxApp::slotDuplicateY9() { menuActivated(62); }
// Both searches end in findRepeat(): id 119 passes true for the exact search and id 8 passes
// false. Neither is remembered for repeating.
void KanvoxApp::slotFindExactRepeat() { menuActivated(119); }
void KanvoxApp::slotFindRepeat() { menuActivated(8); }
// Ids 112 and 113 close the geometry row that starts at 88.
void KanvoxApp::slotHalveX() { menuActivated(112); }
void KanvoxApp::slotHalveY() { menuActivated(113); }
// The switch tests only for 65, which gives PDF; 64, the other id that reaches that branch, gives
// SVG.
void KanvoxApp::slotImageToVectorPDF() { menuActivated(65); }
void KanvoxApp::slotImageToVectorSVG() { menuActivated(64); }
// The four diagonal mirrors have a remembered row of their own, 300 to 303, with the up variant
// before the down variant in each pair.
void KanvoxApp::slotMirrorDiagonalSDown() { menuActivated(301); }
void KanvoxApp::slotMirrorDiagonalSUp() { menuActivated(300); }
void KanvoxApp::slotMirrorDiagonalZDown() { menuActivated(303); }
void KanvoxApp::slotMirrorDiagonalZUp() { menuActivated(302); }
// The X ids are 86 plus the factor, so X2 is 88 and X10 is 96. There is no factor 1, which is why
// the run starts at 2.
void KanvoxApp::slotMultiplyX10() { menuActivated(96); }
void KanvoxApp::slotMultiplyX2() { menuActivated(88); }
void KanvoxApp::slotMultiplyX3() { menuActivated(89); }
void KanvoxApp::slotMultiplyX4() { menuActivated(90); }
void KanvoxApp::slotMultiplyX5() { menuActivated(91); }
void KanvoxApp::slotMultiplyX6() { menuActivated(92); }
void KanvoxApp::slotMultiplyX7() { menuActivated(93); }
void KanvoxApp::slotMultiplyX8() { menuActivated(94); }
void KanvoxApp::slotMultiplyX9() { menuActivated(95); }
// The Y ids are 95 plus the factor, from 97 for Y2 to 105 for Y10.
void KanvoxApp::slotMultiplyY10() { menuActivated(105); }
void KanvoxApp::slotMultiplyY2() { menuActivated(97); }
void KanvoxApp::slotMultiplyY3() { menuActivated(98); }
void KanvoxApp::slotMultiplyY4() { menuActivated(99); }
void KanvoxApp::slotMultiplyY5() { menuActivated(100); }
void KanvoxApp::slotMultiplyY6() { menuActivated(101); }
void KanvoxApp::slotMultiplyY7() { menuActivated(102); }
void KanvoxApp::slotMultiplyY8() { menuActivated(103); }
void KanvoxApp::slotMultiplyY9() { menuActivated(104); }
// Runs through the geometry family like the scalings below, but from a row that is not remembered.
void KanvoxApp::slotReduceSelBorder() { menuActivated(4); }
// Scaling uses 104 plus the factor, 106 to 108, and the shrinks below use 107 plus the factor, 109
// to 111.
void KanvoxApp::slotScale2X() { menuActivated(106); }
void KanvoxApp::slotScale3X() { menuActivated(107); }
void KanvoxApp::slotScale4X() { menuActivated(108); }
void KanvoxApp::slotShrink2X() { menuActivated(109); }
void KanvoxApp::slotShrink3X() { menuActivated(110); }
void KanvoxApp::slotShrink4X() { menuActivated(111); }
// The one-direction shrinks have their own row, because ids 114 and 115 before them are mirror
// filters of another family.
void KanvoxApp::slotShrinkX() { menuActivated(116); }
void KanvoxApp::slotShrinkY() { menuActivated(117); }

void KanvoxApp::pickColorUnderCursor()
{
    // Without a tools controller the command does nothing.
    if (toolsCtrl)
        toolsCtrl->guiAction_selectColor();
}

void KanvoxApp::slotViewToolBar(bool)
{
}

// Offers a picked colour to the dialogs that can use it. Only the palette index is passed on; the
// RGB value is ignored. Both dialogs are tried in turn, so one pick can reach both of them.
void KanvoxApp::insertColor(QRgb, int index)
{
    // Gives the keyboard back to the drawing view first, whether or not a dialog then takes the
    // colour.
    view->setFocus(Qt::OtherFocusReason);
    // The reduction dialog shows it only while it is open for a layer; one
    // never opened has nothing to show and is not built for it.
    if (auto* d = reduceColorDlg.built())
        d->setColorIndxSlot(index);
    // The remap dialog takes it as a main colour while it is open for a layer.
    // A dialog not built yet is not open.
    if (ColorRemapDialog* remap = colorRemapDlg.built(); remap && remap->isActive())
        remap->insertMainColor(index);
}
