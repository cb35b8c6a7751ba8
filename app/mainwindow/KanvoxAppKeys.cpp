// The window's single-key commands: keys that no shortcut took select tools,
// zoom, size the pen, walk the layers and the colour map.
#include "mainwindow/KanvoxApp.h"

#include "dialogs/LayerSelDlg.h"
#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"
#include "panels/BrushListWidget.h"
#include "panels/ColPaletteDlg.h"
#include "panels/CommonProp.h"
#include "panels/KanvoxBrushList.h"
#include "panels/PenBrushUtil.h"
#include "tools/DialogResize.h"
#include "tools/DrawToolBar.h"
#include "tools/PaintToolPanels.h"
#include "tools/ToolBase.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QTabWidget>

namespace {

// How a row looks at the modifiers. The exact kinds compare all modifier
// bits (so a keypad key never counts as None); the Alone kinds and
// NoShiftCtrlAlt look only at Shift, Ctrl and Alt.
enum class Mods { None, Shift, Ctrl, Alt, CtrlShift, NoneOrShift, NoneOrAlt, Any, CtrlAlone, AltAlone,
                  NoShiftCtrlAlt };

enum KeyAction {
    SelectToolKey,      // tool: the row's tool
    ToolAlternativeKey, // the row's tool, then its alternative mode
    OneShotKey,         // the row's tool acts once (param 1: with Alt held), then the stamp refresh
    ChangeToolKey,
    BrushPageKey,   // param -1 previous, 1 next
    OneToOneKey,    // param 1: keeping the position
    ZoomKey,        // param: the factor
    AspectDrawKey,
    CycleBrushKey,  // param 1 next, 0 first
    FlattenKey,
    PropertiesKey,
    StampModeKey,
    ResizeDialogKey,
    SwapColoursKey,
    GuideKey,       // param 0 vertical ruler, 1 horizontal
    RepaintKey,
    MoveLayerKey,   // param -1 up, 1 down
    SelectLayerKey, // param: the step
    PenWidthKey,    // param: the step
    PenHeightKey,   // param: the step
    DeleteLayerKey,
    ToolPageKey,    // param: the page
    ColourStepKey,  // param: the step
};

struct KeyRow {
    int key;
    Mods mods;
    KeyAction action;
    int param;
    const char* tool;
    // Changes the layer: refused while a dialog protects it.
    bool changesLayer;
};

// Searched in order: the first row of a key whose modifiers match acts.
const KeyRow kKeyRows[] = {
    {Qt::Key_Space, Mods::Ctrl, ChangeToolKey, 0, nullptr, false},
    {Qt::Key_Comma, Mods::NoneOrShift, BrushPageKey, -1, nullptr, false},
    {Qt::Key_Period, Mods::NoneOrShift, BrushPageKey, 1, nullptr, false},
    {Qt::Key_1, Mods::Any, OneToOneKey, 0, nullptr, false},
    {Qt::Key_2, Mods::None, ZoomKey, 2, nullptr, false},
    {Qt::Key_3, Mods::None, ZoomKey, 3, nullptr, false},
    {Qt::Key_4, Mods::None, ZoomKey, 4, nullptr, false},
    {Qt::Key_5, Mods::None, ZoomKey, 5, nullptr, false},
    {Qt::Key_6, Mods::None, ZoomKey, 6, nullptr, false},
    {Qt::Key_7, Mods::None, ZoomKey, 7, nullptr, false},
    {Qt::Key_8, Mods::None, ZoomKey, 8, nullptr, false},
    {Qt::Key_9, Mods::None, ZoomKey, 9, nullptr, false},
    {Qt::Key_0, Mods::None, ZoomKey, 10, nullptr, false},
    {Qt::Key_A, Mods::Alt, AspectDrawKey, 0, nullptr, false},
    {Qt::Key_B, Mods::Shift, SelectToolKey, 0, "bezierTool", false},
    {Qt::Key_B, Mods::None, CycleBrushKey, 1, nullptr, false},
    {Qt::Key_B, Mods::Alt, CycleBrushKey, 0, nullptr, false},
    {Qt::Key_D, Mods::Ctrl, FlattenKey, 0, nullptr, true},
    {Qt::Key_D, Mods::Shift, SelectToolKey, 0, "bSplineTool", false},
    {Qt::Key_D, Mods::None, SelectToolKey, 0, "elipArcTool", false},
    {Qt::Key_E, Mods::Shift, OneShotKey, 0, "explodeTool", true},
    {Qt::Key_E, Mods::None, SelectToolKey, 0, "cleanupTool", true},
    {Qt::Key_F, Mods::Shift, OneShotKey, 0, "mirrorYTool", true},
    {Qt::Key_F, Mods::None, OneShotKey, 0, "mirrorXTool", true},
    {Qt::Key_G, Mods::None, SelectToolKey, 0, "insertRemovePixelsTool", false},
    {Qt::Key_H, Mods::Shift, SelectToolKey, 0, "verticalCutTool", false},
    {Qt::Key_H, Mods::None, SelectToolKey, 0, "horizontalCutTool", false},
    {Qt::Key_I, Mods::Shift, SelectToolKey, 0, "measureTool", false},
    {Qt::Key_I, Mods::None, SelectToolKey, 0, "straightLineTool", false},
    {Qt::Key_I, Mods::Alt, PropertiesKey, 0, nullptr, false},
    {Qt::Key_J, Mods::Shift, SelectToolKey, 0, "smudgeTool", false},
    {Qt::Key_J, Mods::None, SelectToolKey, 0, "airbrushTool", false},
    {Qt::Key_K, Mods::Shift, SelectToolKey, 0, "stitchTool", false},
    {Qt::Key_K, Mods::None, SelectToolKey, 0, "fillTool", false},
    {Qt::Key_L, Mods::None, SelectToolKey, 0, "freeHandSelectTool", false},
    {Qt::Key_M, Mods::None, SelectToolKey, 0, "selectTool", false},
    {Qt::Key_N, Mods::None, SelectToolKey, 0, "polylineTool", false},
    {Qt::Key_O, Mods::Shift, SelectToolKey, 0, "ellipseTool", false},
    {Qt::Key_O, Mods::None, SelectToolKey, 0, "circleTool", false},
    {Qt::Key_P, Mods::None, SelectToolKey, 0, "brushTool", false},
    {Qt::Key_Q, Mods::Shift, SelectToolKey, 0, "squareTool", false},
    {Qt::Key_Q, Mods::Alt, ToolAlternativeKey, 0, "rectTool", false},
    {Qt::Key_Q, Mods::CtrlShift, ToolAlternativeKey, 0, "straightLineTool", false},
    {Qt::Key_Q, Mods::None, SelectToolKey, 0, "rectTool", false},
    {Qt::Key_S, Mods::None, StampModeKey, 0, nullptr, false},
    {Qt::Key_T, Mods::Ctrl, ResizeDialogKey, 0, "transformTool", false},
    {Qt::Key_T, Mods::None, SelectToolKey, 0, "writeTool", false},
    {Qt::Key_U, Mods::Shift, SelectToolKey, 0, "freeTransformTool", false},
    {Qt::Key_V, Mods::None, SelectToolKey, 0, "layerMoveTool", false},
    {Qt::Key_W, Mods::None, SelectToolKey, 0, "magicWandTool", false},
    {Qt::Key_X, Mods::None, SwapColoursKey, 0, nullptr, false},
    {Qt::Key_Y, Mods::NoneOrAlt, OneShotKey, 1, "mirrorFlipTool", true},
    {Qt::Key_Z, Mods::None, GuideKey, 0, nullptr, false},
    {Qt::Key_Z, Mods::Shift, GuideKey, 1, nullptr, false},
    {Qt::Key_Z, Mods::Any, RepaintKey, 0, nullptr, false},
    {Qt::Key_BracketLeft, Mods::CtrlAlone, MoveLayerKey, -1, nullptr, true},
    {Qt::Key_BracketLeft, Mods::AltAlone, SelectLayerKey, -1, nullptr, true},
    {Qt::Key_BracketLeft, Mods::Any, PenWidthKey, -1, nullptr, false},
    {Qt::Key_BracketRight, Mods::CtrlAlone, MoveLayerKey, 1, nullptr, true},
    {Qt::Key_BracketRight, Mods::AltAlone, SelectLayerKey, 1, nullptr, true},
    {Qt::Key_BracketRight, Mods::Any, PenWidthKey, 1, nullptr, false},
    {Qt::Key_BraceLeft, Mods::NoShiftCtrlAlt, PenHeightKey, -1, nullptr, false},
    {Qt::Key_BraceRight, Mods::NoShiftCtrlAlt, PenHeightKey, 1, nullptr, false},
    {Qt::Key_Escape, Mods::Any, OneToOneKey, 1, nullptr, false},
    {Qt::Key_Backspace, Mods::None, DeleteLayerKey, 0, nullptr, true},
    {Qt::Key_Delete, Mods::None, DeleteLayerKey, 0, nullptr, true},
    {Qt::Key_F5, Mods::None, ToolPageKey, 1, nullptr, false},
    {Qt::Key_F6, Mods::None, ToolPageKey, 0, nullptr, false},
    {Qt::Key_F7, Mods::None, ToolPageKey, 2, nullptr, false},
    {Qt::Key_F11, Mods::None, ColourStepKey, -1, nullptr, false},
    {Qt::Key_F12, Mods::None, ColourStepKey, 1, nullptr, false},
};

bool matches(Mods wanted, Qt::KeyboardModifiers m)
{
    const Qt::KeyboardModifiers three = m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (wanted) {
    case Mods::None:
        return m == Qt::NoModifier;
    case Mods::Shift:
        return m == Qt::ShiftModifier;
    case Mods::Ctrl:
        return m == Qt::ControlModifier;
    case Mods::Alt:
        return m == Qt::AltModifier;
    case Mods::CtrlShift:
        return m == (Qt::ControlModifier | Qt::ShiftModifier);
    case Mods::NoneOrShift:
        return m == Qt::NoModifier || m == Qt::ShiftModifier;
    case Mods::NoneOrAlt:
        return m == Qt::NoModifier || m == Qt::AltModifier;
    case Mods::Any:
        return true;
    case Mods::CtrlAlone:
        return three == Qt::ControlModifier;
    case Mods::AltAlone:
        return three == Qt::AltModifier;
    case Mods::NoShiftCtrlAlt:
        return three == Qt::NoModifier;
    }
    return false;
}

} // namespace

void KanvoxApp::keyPressEvent(QKeyEvent* event)
{
    // Never handed on to a parent.
    event->accept();
    // Return or Escape in a field of the tool panel ends the typing: the
    // canvas takes the keys back.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        QWidget* field = focusWidget();
        if (field && toolScroll->isAncestorOf(field)) {
            view->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    int px = 0, py = 0;
    toolsCtrl->lastMousePos(&px, &py);
    const QRect brushRect = brushList->stampRect();
    view->hideOutline();
    const Qt::KeyboardModifiers mods = event->modifiers();
    for (const KeyRow& row : kKeyRows) {
        if (row.key != event->key() || !matches(row.mods, mods))
            continue;
        if (row.changesLayer && refusedWhileProtected())
            return;
        int param = row.param;
        if (row.action == OneShotKey && row.key == Qt::Key_Y)
            param = mods & Qt::AltModifier ? 1 : 0;
        runKeyCommand(row.action, param, row.tool, QPoint(px, py), brushRect);
        return;
    }
}

void KanvoxApp::stampRefresh(const QRect& brushRect)
{
    if (brushProp->isStampModeChecked())
        doc->refreshRect(brushRect);
}

void KanvoxApp::runKeyCommand(int action, int param, const char* toolName, QPoint p, const QRect& brushRect)
{
    ToolBase* tool = toolName ? namedTool(toolName) : nullptr;
    Layer* layer = doc->currentLayer();
    switch (KeyAction(action)) {
    case SelectToolKey:
        drawToolBar->selectTool(tool, true);
        break;
    case ToolAlternativeKey:
        drawToolBar->selectTool(tool, true);
        drawToolBar->changeTool(tool);
        break;
    case OneShotKey:
        tool->doAction(param != 0);
        stampRefresh(brushRect);
        break;
    case ChangeToolKey:
        emit changeToolSig();
        break;
    case BrushPageKey:
        if (param < 0)
            brushListWidget->selectPreviousPage();
        else
            brushListWidget->selectNextPage();
        setFocus(Qt::OtherFocusReason);
        break;
    case OneToOneKey:
        view->scale1toggle(false, param != 0, p.x(), p.y());
        break;
    case ZoomKey:
        view->scale(param, param, false, p.x(), p.y());
        break;
    case AspectDrawKey:
        commonProp->setAspectDraw(!commonProp->isAspectDrawChecked());
        break;
    case CycleBrushKey:
        penBrushUtil->cycleBrushStyle(param != 0);
        break;
    case FlattenKey: {
        doc->flattenCurrentLayer();
        const int target = doc->currentIndex + 1;
        if (target >= 0 && target < doc->count)
            doc->selectLayer(target);
        break;
    }
    case PropertiesKey:
        slotImgProperties();
        break;
    case StampModeKey:
        brushProp->setStampModeChecked(!brushProp->isStampModeChecked());
        break;
    case ResizeDialogKey:
        if (!layer)
            break;
        resizeDlg->ShowDialog(layer);
        resizeDlg->setDialogMode(0);
        drawToolBar->selectTool(tool, true);
        break;
    case SwapColoursKey:
        penBrushUtil->swapColors();
        break;
    case GuideKey:
        (param == 0 ? verticalRuler : horizontalRuler)->toggleGuide(view->lastMouseViewPos);
        draw->refreshEverything();
        break;
    case RepaintKey:
        draw->refreshEverything();
        break;
    case MoveLayerKey:
        if (param < 0)
            layerSelDlg->moveLayerUp();
        else
            layerSelDlg->moveLayerDown();
        setFocus(Qt::OtherFocusReason);
        break;
    case SelectLayerKey: {
        const int target = doc->currentIndex + param;
        if (target >= 0 && target < doc->count)
            doc->selectLayer(target);
        break;
    }
    case PenWidthKey:
        if (param < 0)
            penBrushUtil->decreasePenWidth();
        else
            penBrushUtil->increasePenWidth();
        break;
    case PenHeightKey:
        if (param < 0)
            penBrushUtil->decreasePenHeight();
        else
            penBrushUtil->increasePenHeight();
        break;
    case DeleteLayerKey:
        // Only floating layers: the main layer stays.
        if (layer && doc->currentIndex != 0 && layer != doc->mainLayer) {
            doc->putUndoStack(DeleteLayer);
            doc->deleteLayer(doc->currentIndex);
        }
        break;
    case ToolPageKey:
        toolTab->setCurrentIndex(param);
        break;
    case ColourStepKey: {
        if (!layer || layer->imageBuf.isNull() || layer->imageBuf.type() == TRUE_COL ||
            layer->imageBuf.type() == RGBA)
            break;
        const int n = layer->imageBuf.numColors();
        if (n < 1)
            break;
        const int selected = colPaletteDlg->selectedColorIndex();
        int next = selected + param;
        if (param < 0 && next < 0)
            next = n - 1;
        else if (param > 0)
            next = next % n;
        colPaletteDlg->setColorPos(next);
        break;
    }
    }
}
