// The window's tools, one line each, in the order the window builds and
// releases them; expanded inside KanvoxApp. Columns: the tool's class, its
// member (also its name for namedTool), its place on the tool bar, the
// message of its button's tool tip, the key the tip shows and whether the
// button has a corner mark.
#pragma once

#define DSN_WINDOW_TOOLS(X) \
    X(StraightLineTool, straightLineTool, 5, 688, "I", true) \
    X(BezierTool, bezierTool, 9, 792, "Shift+B", false) \
    X(LineTool, measureTool, 28, 769, "Shift+I", true) \
    X(RectTool, circleTool, 10, 693, "O", true) \
    X(RectTool, ellipseTool, 11, 694, "Shift+O", true) \
    X(RectTool, rectTool, 12, 695, "Q", true) \
    X(RectTool, squareTool, 13, 696, "Shift+Q", true) \
    X(BrushTool, brushTool, 14, 692, "P", true) \
    X(FillTool, fillTool, 29, 668, "K", false) \
    X(SprayTool, airbrushTool, 15, 697, "J", false) \
    X(SprayTool, smudgeTool, 16, 698, "Shift+J", false) \
    X(LineTool, polylineTool, 6, 689, "N", true) \
    X(ElipArcTool, elipArcTool, 7, 690, "D", false) \
    X(SelectTool, selectTool, 0, 683, "M", true) \
    X(MagicWandTool, magicWandTool, 2, 728, "W", false) \
    X(TransformTool, transformTool, 25, 687, "Ctrl+T", false) \
    X(ShiftImageTool, horizontalCutTool, 18, 700, "H", false) \
    X(ShiftImageTool, verticalCutTool, 19, 701, "Shift+H", false) \
    X(FreeHandSelect, freeHandSelectTool, 1, 684, "L", false) \
    X(SimpleTransformTool, mirrorYTool, 21, 703, "Shift+F", false) \
    X(SimpleTransformTool, mirrorXTool, 22, 704, "F", false) \
    X(SimpleTransformTool, explodeTool, 32, 809, "Shift+E", false) \
    X(SimpleTransformTool, mirrorFlipTool, 20, 702, "Y", false) \
    X(WriteTool, writeTool, 24, 708, "T", false) \
    X(StitchTool, stitchTool, 23, 202, "Shift+K", false) \
    X(ZoomTool, zoomInTool, 30, 601, "+", false) \
    X(ZoomTool, zoomOutTool, 31, 602, "-", false) \
    X(BSplineTool, bSplineTool, 8, 691, "Shift+D", false) \
    X(LayerMoveTool, layerMoveTool, 4, 686, "V", false) \
    X(UnselectTool, unselectTool, 3, 685, "Ctrl+D", false) \
    X(CleanupTool, cleanupTool, 17, 699, "E", false) \
    X(InsertRemovePixelsTool, insertRemovePixelsTool, 27, 680, "G", false) \
    X(UnRedoTool, undoTool, 33, 26, "Ctrl+Z", false) \
    X(UnRedoTool, redoTool, 34, 600, "Ctrl+Y", false) \
    X(FreeTransformTool, freeTransformTool, 26, 736, "Shift+U", true)
