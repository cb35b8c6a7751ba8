// View and drawing settings, the deferred commands and the accessors other
// code reaches the window through.
#include "mainwindow/KanvoxAppHost.h"

#include "core/ConfigFile.h"
#include "dialogs/DrawingInRepeatDlg.h"
#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"
#include "files/KanvoxImageIO.h"
#include "files/KanvoxImageUtil.h"
#include "document/KanvoxBrushList.h"
#include "panels/PenBrushUtil.h"
#include "tools/BSplineTool.h"
#include "tools/BezierTool.h"
#include "tools/BrushTool.h"
#include "tools/CleanupTool.h"
#include "tools/ElipArcTool.h"
#include "tools/LineTool.h"
#include "tools/RectTool.h"
#include "tools/SprayTool.h"
#include "tools/StraightLineTool.h"
#include "tools/ToolsCtrl.h"
#include "tools/TransformTool.h"
#include "tools/TextFontSelect.h"
#include "tools/WriteTool.h"
#include "tools/OptionPanels.h"
#include "tools/TransformDialogs.h"
#include "view/KanvoxIO.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include <QAction>
#include <QCheckBox>
#include <QMessageBox>

// Built at the first request and kept, so all callers share one object for the window.
KanvoxImageIO* KanvoxApp::imageIO()
{
    if (!imageIOObject)
        imageIOObject = new KanvoxImageIO(this);
    return imageIOObject;
}

// Gives the window's single filter helper as an untyped pointer, building it and its hooks at the
// first request. The hooks read the window's members each time they are called, so a later change
// of brush list, document or current layer is seen.
void* KanvoxApp::imageOps()
{
    if (!imageUtil) {
        imageUtil = new KanvoxImageUtil(this);
        imageUtil->brushLibraryHook = [this]() -> BrushLibrary* { return brushList; };
        imageUtil->tileCountsHook = [this](int& tx, int& ty) {
            const Layer* l = doc ? doc->currentLayer() : nullptr;
            // On false the two counts are left untouched, so the caller must look at the result
            // before using them.
            if (!l)
                return false;
            tx = l->tilex;
            ty = l->tiley;
            return true;
        };
    }
    // The layers cast it back to the filters' interface.
    return static_cast<LayerFilterHost*>(imageUtil);
}

// The pointer is kept both in windowParts and in the window's own member. Both are set together
// here and must go on naming the same object.
KanvoxIO* KanvoxApp::viewRenderer()
{
    if (!renderer)
        windowParts.renderer = renderer = new KanvoxIO(host);
    return renderer;
}

QRgb KanvoxApp::bgColorRgb() const
{
    return penBrushUtil->bgColor();
}

bool KanvoxApp::antialiasView() const
{
    return view && view->antialiasView();
}

int KanvoxApp::selectTransparencyMode() const
{
    return selectProp->secondTransparencyMode();
}

// Combines the two modes of the selection panel for one layer. If the first is 0, the second
// applies to every layer. If both are set, the first wins. If only the first is set, it applies
// just to layers in the selection set: first 2 and second 0 give 2 for those and 0 for the others.
int KanvoxApp::viewTransparencyMode(Layer* layer)
{
    const int f = selectProp->firstTransparencyMode(), s = selectProp->secondTransparencyMode();
    const bool inSelection = selectionLayers.count(layer) != 0;
    if (f == 0)
        return s;
    if (s != 0)
        return f;
    return inSelection ? f : 0;
}

// Membership feeds viewTransparencyMode(), so a change has to be redrawn. A call that changes
// nothing returns early and spares the redraw.
void KanvoxApp::setLayerInSelectionSet(bool in, Layer* layer)
{
    const bool present = selectionLayers.count(layer) != 0;
    if (present == in)
        return;
    if (in)
        selectionLayers.insert(layer);
    else
        selectionLayers.erase(layer);
    doc->redrawLayers();
}

bool KanvoxApp::isTransformToolActive() const
{
    return transformTool && toolsCtrl && toolsCtrl->currentTool() == transformTool;
}

// Works out how far to move the current layer. The move amounts count towards the left and the
// top: a positive dx lowers the layer's left edge. Kinds 0 to 3 put it against the left, right,
// top and bottom edge, and 4 and 5 centre it across and down. An unknown kind leaves both amounts
// at 0.
void KanvoxApp::alignLayer(int kind)
{
    Layer* layer = doc->currentLayer();
    if (!layer)
        return;
    const int a = layer->pos.left(), b = layer->pos.top(), c = layer->pos.right(), d = layer->pos.bottom();
    const int W = imageRect.xmax - imageRect.xmin + 1, H = imageRect.ymax - imageRect.ymin + 1;
    const int X1 = imageRect.xmin, Y1 = imageRect.ymin, X2 = imageRect.xmax, Y2 = imageRect.ymax;
    int dx = 0, dy = 0;
    switch (kind) {
    case 0:
        // A layer already at the left edge is pushed half out of the image instead. With a = 0 and
        // c = 99, dx is 50 and the left edge goes to -50.
        dx = a != 0 ? a : (c + 1) / 2;
        break;
    case 1:
        // With W = 200 and a layer from 50 to 149, dx is -50 and the layer ends at 199. Called
        // again from 100 to 199, dx is 100 + 50 - 200 = -50, and half of the layer hangs over the
        // right edge.
        dx = c + 1 == W ? a + (c - a + 1) / 2 - W : c - W + 1;
        break;
    case 2:
        dy = b != 0 ? b : (d + 1) / 2;
        break;
    case 3:
        dy = d + 1 == H ? b + (d - b + 1) / 2 - H : d - H + 1;
        break;
    case 4:
        // The layer's old place cancels out. In an image from 0 to 199, a layer from 0 to 99 gives
        // dx = 0 + (99 - 199) / 2 = -50, so its left edge goes to 50.
        dx = a + (c + X1 - a - X2) / 2;
        break;
    case 5:
        dy = b + (d + Y1 - b - Y2) / 2;
        break;
    default:
        break;
    }
    doc->moveCurrentLayerAndRefresh(dx, dy, 2);
}

// Takes a position counted from 1. A left edge at 9 reads as 10, so asking for 15 moves by 10 - 15
// = -5, to a left edge of 14. The main layer and a layer being resized are not moved.
void KanvoxApp::setCurrentLayerPosX(int x)
{
    Layer* layer = doc->currentLayer();
    if (!layer || layer == doc->mainLayer || doc->isCurrentLayerResizeable())
        return;
    const int p = layer->pos.left() + 1;
    if (x != p)
        doc->moveCurrentLayerAndRefresh(p - x, 0, 2);
}

// Counts from 1 upwards from the main layer's bottom edge. With a main layer from 0 to 99 and a
// layer bottom at 89, the position is 11. Asking for 16 moves by 5, which lifts the bottom to 84.
void KanvoxApp::setCurrentLayerPosY(int y)
{
    Layer* layer = doc->currentLayer();
    if (!layer || layer == doc->mainLayer || !doc->mainLayer || doc->isCurrentLayerResizeable())
        return;
    const QRect& m = doc->mainLayer->pos;
    const int p = (m.bottom() - m.top()) - layer->pos.bottom() + 1;
    if (y != p)
        doc->moveCurrentLayerAndRefresh(0, y - p, 2);
}

void KanvoxApp::redrawDocLayers()
{
    doc->redrawLayers();
}

// ---- settings slots ---------------------------------------------------------

void KanvoxApp::setKeepOriginalCmap(bool on)
{
    keepOriginalCmapFlag = on;
}

void KanvoxApp::setCrosshairView(bool on)
{
    crosshairViewFlag = on;
    draw->refreshEverything();
}

// The second grid can only be switched while the first one is on, so its action follows this one.
void KanvoxApp::showViewGrid(bool on)
{
    view->showGrid(on);
    if (viewGrid2Action)
        viewGrid2Action->setEnabled(on);
    viewGridFlag = on;
}

void KanvoxApp::showViewGrid2(bool on)
{
    view->showGrid2(on);
}

void KanvoxApp::setAntialiasView(bool on)
{
    view->setAntialiasView(on);
}

// Dialog and view have to agree on the mode. The repeat mode is then applied again from the
// current layer's own tiling flag, which also brings the delimiter action into step.
void KanvoxApp::setIntegerView(bool on)
{
    resizeDlg->setIntegerView(on);
    view->setIntegerView(on);
    integerViewFlag = on;
    if (Layer* layer = doc->currentLayer())
        setRepeatMode(layer->useTiles);
}

void KanvoxApp::setRepeatDelimiterView(bool on)
{
    if (!doc->mainLayer)
        return;
    doc->mainLayer->drawDelimiterLines = on;
    doc->refreshLayer();
}

// Switches the display of the main layer as repeated tiles. The offsets are read first and handed
// back with the new tiling, so that switching on keeps the existing shift between the tiles.
void KanvoxApp::setRepeatMode(bool on)
{
    Layer* main = doc->mainLayer;
    if (!main)
        return;
    int32_t tx = 1, ty = 1;
    Fraction ox, oy;
    main->getTileConfig(tx, ty, ox, oy);
    // A repeat dialog not built yet shows no preview and repeats once each
    // way, as it will when it is built.
    DrawingInRepeatDlg* repeat = drawingInRepeatDlg.built();
    if (!on) {
        if (repeat)
            repeat->preview()->setChecked(false);
        doc->setMainLayerTilesEnabled(false);
    } else if (!repeat || (repeat->repeatTimesWidth()->value() == 1 && repeat->repeatTimesHeight()->value() == 1)) {
        // A dialog set to 1 by 1 would show no repetition at all, so 10 by 10 tiles are used
        // instead.
        doc->setMainLayerTiling(10, 10, ox, oy, false);
    } else {
        // A view switch never rewrites pixels: only the dialog's tiling.
        repeat->applyTilingOnly();
    }
    // Delimiter lines mark the borders between tiles, so their switch is offered only while the
    // tiles are shown.
    if (repeatDelimiterViewAction)
        repeatDelimiterViewAction->setEnabled(on);
}

// The setting is stored at once, but the rulers wait until showMainLayer() has shown a document.
// Later style changes go straight through.
void KanvoxApp::setMetricUnits(bool metric)
{
    setMetricSystem(metric ? 1 : 0);
    if (documentShown)
        applyRulerStyle(metric ? Ruler::CM : Ruler::INCH);
}

void KanvoxApp::rulerStyleChanged(int style)
{
    if (documentShown)
        applyRulerStyle(style);
}

// Resolutions are divided by 1000 to get the rulers' dpi, so a stored 300000 gives 300. The dpi
// comes from the main layer, while applyRulerScales() takes the multipliers from the current one.
void KanvoxApp::applyRulerStyle(int style)
{
    Layer* main = doc->mainLayer;
    if (!main)
        return;
    horizontalRuler->setMetricStyleAndDpi(style, main->imageBuf.xResolution() / 1000.0);
    verticalRuler->setMetricStyleAndDpi(style, main->imageBuf.yResolution() / 1000.0);
    applyRulerScales();
    rulerInfo->setStyle(style);
}

void KanvoxApp::applyRulerScales()
{
    Layer* current = doc->currentLayer();
    if (!current)
        return;
    horizontalRuler->setScale(view->displayScaleX(), current->imageBuf.xMultiplier(), 1);
    verticalRuler->setScale(view->displayScaleY(), current->imageBuf.yMultiplier(), 0);
}

// The two arguments are ignored and the resolution is read afresh from the main layer, which is
// why showMainLayer() can call this with zeros.
void KanvoxApp::slotAspectChanged(double, double)
{
    Layer* main = doc->mainLayer;
    if (!main)
        return;
    verticalRuler->setDpi(main->imageBuf.yResolution() / 1000.0);
    horizontalRuler->setDpi(main->imageBuf.xResolution() / 1000.0);
    applyRulerScales();
}

void KanvoxApp::penPreview(bool)
{
    view->hideOutline();
}

// The ranges follow the new size before the guides are handled.
void KanvoxApp::viewSizeChanged(int w, int h)
{
    verticalRuler->setRange(0, h);
    horizontalRuler->setRange(0, w);
    horizontalRuler->removeGuides(false);
    verticalRuler->removeGuides(false);
}

void KanvoxApp::viewMoving(int x, int y)
{
    verticalRuler->setOffset(y);
    horizontalRuler->setOffset(x);
}

void KanvoxApp::lineSizeChgSlot(QSize size)
{
    lineSize = size;
    draw->setLineSize(size);
}

void KanvoxApp::setFatLines(bool on)
{
    // Fat lines apply only when at least one side of the line size is below 2: 1x5 qualifies, 2x2
    // does not.
    draw->setFatLines(on && (lineSize.width() < 2 || lineSize.height() < 2));
}

void KanvoxApp::layerMovedSlot(QRect rect)
{
    penBrushUtil->showSizeSlot(rect);
}

void KanvoxApp::setAspectRatioDraw()
{
    double fx = 1.0, fy = 1.0;
    resizeDlg->scaleFactors(fx, fy, true);
    // The aspect goes to the document or to the tool controller, never both.
    if (commonProp->isAspectDrawChecked())
        doc->setAspectRatio(fx, fy);
    else
        doc->setAspectRatio(1.0, 1.0);
}

// Sends the switch to whichever part draws with the selected brush. setTransformedBrushSelected()
// moves it over when the kind of brush changes.
void KanvoxApp::setAntialiasDraw(bool on)
{
    if (penBrushUtil->isTransformedBrushSelected())
        draw->setTransformedBrushAntialiasing(on);
    else
        doc->setAntialiasDraw(on);
}

// Only one of the two antialiasing switches may carry the panel's setting. The side that draws
// gets it and the other is turned off.
void KanvoxApp::setTransformedBrushSelected(bool selected)
{
    const bool a = commonProp->isAntialiasActive();
    if (selected) {
        draw->setTransformedBrushAntialiasing(a);
        doc->setAntialiasDraw(false);
    } else {
        doc->setAntialiasDraw(a);
        draw->setTransformedBrushAntialiasing(false);
    }
}

void KanvoxApp::slotconvertResizeRepeatLayerToNormal()
{
    // The repeated copies become one image of the rectangle's size.
    doc->applyCurrentLayerResize(true);
}

void KanvoxApp::setImagePath(const QString& path)
{
    fileDialogDir = path;
}

void KanvoxApp::slotHelpAbout()
{
    aboutBox->show();
}

// Put off until the main loop is idle. The drawing engine is tested when the function runs rather
// than when it is queued, because it may have gone by then.
void KanvoxApp::scheduleRedrawPendingDraw()
{
    KanvoxAppBase::executeFromMainLoop(
        [this] {
            if (draw)
                draw->redrawPendingDraw();
        },
        KanvoxIdlePriority, this);
}

// Once the main loop gets to it, brings the main layer's delimiter lines back to what the action
// shows. The main layer is looked up at that moment, so a layer replaced in between is handled
// correctly.
void KanvoxApp::InsRemDlgClose()
{
    KanvoxAppBase::executeFromMainLoop(
        [this] {
            if (!doc->mainLayer)
                return;
            doc->mainLayer->drawDelimiterLines = repeatDelimiterViewAction && repeatDelimiterViewAction->isChecked();
            doc->refreshLayer();
        },
        KanvoxNormalPriority, this);
}

