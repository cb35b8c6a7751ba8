// The window's single-key commands: keys that no shortcut took select tools,
// zoom, size the pen, walk the layers and the colour map.
#include "mainwindow/KanvoxApp.h"
#include "mainwindow/ShortcutList.h"

#include "dialogs/LayerSelDlg.h"
#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"
#include "panels/BrushListWidget.h"
#include "panels/ColPaletteDlg.h"
#include "panels/CommonProp.h"
#include "document/KanvoxBrushList.h"
#include "panels/PenBrushUtil.h"
#include "tools/DialogResize.h"
#include "tools/DrawToolBar.h"
#include "tools/BrushToolProp.h"
#include "tools/FillToolProp.h"
#include "tools/SprayOptions.h"
#include "tools/StitchOptions.h"
#include "tools/ToolBase.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollArea>
#include <QTabWidget>

namespace {

// How a row looks at the modifiers. The exact kinds compare all modifier
// bits (so a keypad key never counts as None); the Alone kinds and
// NoShiftCtrlAlt look only at Shift, Ctrl and Alt.
enum class Mods { None, Shift, Ctrl, Alt, CtrlShift, NoneOrShift, NoneOrAlt, Any, CtrlAlone, AltAlone,
                  NoShiftCtrlAlt };

// Unscoped on purpose of use: a row's action converts to the int that runKeyCommand takes, and is
// cast back there, as this enum is known only inside this file.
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

// One row ties a key and its modifiers to a command. The same rows drive keyPressEvent and the
// list that singleKeys() gives out, so a change to a row reaches both.
struct KeyRow {
    int key;
    Mods mods;
    KeyAction action;
    // Its meaning depends on the action, as noted at each KeyAction; actions without a note ignore
    // it.
    int param;
    // The name that runKeyCommand looks up with namedTool(); null for commands that need no tool.
    const char* tool;
    // Changes the layer: refused while a dialog protects it.
    bool changesLayer;
    // What the key does, as the shortcuts card prints it.
    const char* help;
};

// Searched in order: the first row of a key whose modifiers match acts.
const KeyRow kKeyRows[] = {
    {Qt::Key_Space, Mods::Ctrl, ChangeToolKey, 0, nullptr, false, "Switch the current tool to its other mode"},
    {Qt::Key_Comma, Mods::NoneOrShift, BrushPageKey, -1, nullptr, false, "Previous brush page"},
    {Qt::Key_Period, Mods::NoneOrShift, BrushPageKey, 1, nullptr, false, "Next brush page"},
    {Qt::Key_1, Mods::Any, OneToOneKey, 0, nullptr, false, "Zoom 1:1 and back"},
    {Qt::Key_2, Mods::None, ZoomKey, 2, nullptr, false, "Zoom 2x"},
    {Qt::Key_3, Mods::None, ZoomKey, 3, nullptr, false, "Zoom 3x"},
    {Qt::Key_4, Mods::None, ZoomKey, 4, nullptr, false, "Zoom 4x"},
    {Qt::Key_5, Mods::None, ZoomKey, 5, nullptr, false, "Zoom 5x"},
    {Qt::Key_6, Mods::None, ZoomKey, 6, nullptr, false, "Zoom 6x"},
    {Qt::Key_7, Mods::None, ZoomKey, 7, nullptr, false, "Zoom 7x"},
    {Qt::Key_8, Mods::None, ZoomKey, 8, nullptr, false, "Zoom 8x"},
    {Qt::Key_9, Mods::None, ZoomKey, 9, nullptr, false, "Zoom 9x"},
    {Qt::Key_0, Mods::None, ZoomKey, 10, nullptr, false, "Zoom 10x"},
    {Qt::Key_A, Mods::Alt, AspectDrawKey, 0, nullptr, false, "Keep the aspect ratio while drawing on or off"},
    {Qt::Key_B, Mods::Shift, SelectToolKey, 0, "bezierTool", false, "Bezier curve tool"},
    {Qt::Key_B, Mods::None, CycleBrushKey, 1, nullptr, false, "Next brush style"},
    {Qt::Key_B, Mods::Alt, CycleBrushKey, 0, nullptr, false, "First brush style"},
    {Qt::Key_D, Mods::Ctrl, FlattenKey, 0, nullptr, true, "Flatten the layer"},
    {Qt::Key_D, Mods::Shift, SelectToolKey, 0, "bSplineTool", false, "B-spline curve tool"},
    {Qt::Key_D, Mods::None, SelectToolKey, 0, "elipArcTool", false, "Elliptic arc tool"},
    {Qt::Key_E, Mods::Shift, OneShotKey, 0, "explodeTool", true, "Explode the layer into pieces"},
    {Qt::Key_E, Mods::None, SelectToolKey, 0, "cleanupTool", true, "Clean-up tool"},
    {Qt::Key_F, Mods::Shift, OneShotKey, 0, "mirrorYTool", true, "Mirror the layer vertically"},
    {Qt::Key_F, Mods::None, OneShotKey, 0, "mirrorXTool", true, "Mirror the layer horizontally"},
    {Qt::Key_G, Mods::None, SelectToolKey, 0, "insertRemovePixelsTool", false, "Insert or remove pixel rows and columns"},
    {Qt::Key_H, Mods::Shift, SelectToolKey, 0, "verticalCutTool", false, "Vertical cut tool"},
    {Qt::Key_H, Mods::None, SelectToolKey, 0, "horizontalCutTool", false, "Horizontal cut tool"},
    {Qt::Key_I, Mods::Shift, SelectToolKey, 0, "measureTool", false, "Measure tool"},
    {Qt::Key_I, Mods::None, SelectToolKey, 0, "straightLineTool", false, "Straight line tool"},
    {Qt::Key_I, Mods::Alt, PropertiesKey, 0, nullptr, false, "Image properties"},
    {Qt::Key_J, Mods::Shift, SelectToolKey, 0, "smudgeTool", false, "Smudge tool"},
    {Qt::Key_J, Mods::None, SelectToolKey, 0, "airbrushTool", false, "Airbrush tool"},
    {Qt::Key_K, Mods::Shift, SelectToolKey, 0, "stitchTool", false, "Stitch tool"},
    {Qt::Key_K, Mods::None, SelectToolKey, 0, "fillTool", false, "Fill tool"},
    {Qt::Key_L, Mods::None, SelectToolKey, 0, "freeHandSelectTool", false, "Free-hand selection"},
    {Qt::Key_M, Mods::None, SelectToolKey, 0, "selectTool", false, "Rectangle selection"},
    {Qt::Key_N, Mods::None, SelectToolKey, 0, "polylineTool", false, "Polyline tool"},
    {Qt::Key_O, Mods::Shift, SelectToolKey, 0, "ellipseTool", false, "Ellipse tool"},
    {Qt::Key_O, Mods::None, SelectToolKey, 0, "circleTool", false, "Circle tool"},
    {Qt::Key_P, Mods::None, SelectToolKey, 0, "brushTool", false, "Brush tool"},
    {Qt::Key_Q, Mods::Shift, SelectToolKey, 0, "squareTool", false, "Square tool"},
    {Qt::Key_Q, Mods::Alt, ToolAlternativeKey, 0, "rectTool", false, "Rectangle tool, other mode"},
    {Qt::Key_Q, Mods::CtrlShift, ToolAlternativeKey, 0, "straightLineTool", false, "Straight line tool, other mode"},
    {Qt::Key_Q, Mods::None, SelectToolKey, 0, "rectTool", false, "Rectangle tool"},
    {Qt::Key_S, Mods::None, StampModeKey, 0, nullptr, false, "Stamp mode on or off"},
    {Qt::Key_T, Mods::Ctrl, ResizeDialogKey, 0, "transformTool", false, "Transform dialog"},
    {Qt::Key_T, Mods::None, SelectToolKey, 0, "writeTool", false, "Text tool"},
    {Qt::Key_U, Mods::Shift, SelectToolKey, 0, "freeTransformTool", false, "Free transform tool"},
    {Qt::Key_V, Mods::None, SelectToolKey, 0, "layerMoveTool", false, "Layer move tool"},
    {Qt::Key_W, Mods::None, SelectToolKey, 0, "magicWandTool", false, "Magic wand"},
    {Qt::Key_X, Mods::None, SwapColoursKey, 0, nullptr, false, "Swap the pen colours"},
    {Qt::Key_Y, Mods::NoneOrAlt, OneShotKey, 1, "mirrorFlipTool", true, "Quarter turn of the layer (Alt: the other way)"},
    {Qt::Key_Z, Mods::None, GuideKey, 0, nullptr, false, "Vertical guide at the cursor"},
    {Qt::Key_Z, Mods::Shift, GuideKey, 1, nullptr, false, "Horizontal guide at the cursor"},
    {Qt::Key_Z, Mods::Any, RepaintKey, 0, nullptr, false, "Redraw the picture"},
    {Qt::Key_BracketLeft, Mods::CtrlAlone, MoveLayerKey, -1, nullptr, true, "Move the layer up"},
    {Qt::Key_BracketLeft, Mods::AltAlone, SelectLayerKey, -1, nullptr, true, "Select the layer above"},
    {Qt::Key_BracketLeft, Mods::Any, PenWidthKey, -1, nullptr, false, "Thinner pen"},
    {Qt::Key_BracketRight, Mods::CtrlAlone, MoveLayerKey, 1, nullptr, true, "Move the layer down"},
    {Qt::Key_BracketRight, Mods::AltAlone, SelectLayerKey, 1, nullptr, true, "Select the layer below"},
    {Qt::Key_BracketRight, Mods::Any, PenWidthKey, 1, nullptr, false, "Wider pen"},
    {Qt::Key_BraceLeft, Mods::NoShiftCtrlAlt, PenHeightKey, -1, nullptr, false, "Lower pen"},
    {Qt::Key_BraceRight, Mods::NoShiftCtrlAlt, PenHeightKey, 1, nullptr, false, "Taller pen"},
    {Qt::Key_Escape, Mods::Any, OneToOneKey, 1, nullptr, false, "Zoom 1:1 and back, keeping the place"},
    {Qt::Key_Backspace, Mods::None, DeleteLayerKey, 0, nullptr, true, "Delete the floating layer"},
    {Qt::Key_Delete, Mods::None, DeleteLayerKey, 0, nullptr, true, "Delete the floating layer"},
    {Qt::Key_F5, Mods::None, ToolPageKey, 1, nullptr, false, "Tool page 2"},
    {Qt::Key_F6, Mods::None, ToolPageKey, 0, nullptr, false, "Tool page 1"},
    {Qt::Key_F7, Mods::None, ToolPageKey, 2, nullptr, false, "Tool page 3"},
    {Qt::Key_F11, Mods::None, ColourStepKey, -1, nullptr, false, "Previous colour of the colour map"},
    {Qt::Key_F12, Mods::None, ColourStepKey, 1, nullptr, false, "Next colour of the colour map"},
};

bool matches(Mods wanted, Qt::KeyboardModifiers m)
{
    // Other bits, such as the keypad one, are dropped here for the Alone kinds. Ctrl on a keypad
    // key therefore matches CtrlAlone but not Ctrl, which compares the full set.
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
    // Accepts every combination, so a row of this kind has to stand after the more specific rows
    // of its key, or they would never be reached.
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

// The modifiers of a row as the user reads them.
QString modifierText(Mods m)
{
    // Exact and Alone kinds read the same to the user, since they differ only in bits such as the
    // keypad one. Square brackets mark a modifier that may be held or left out.
    switch (m) {
    case Mods::Shift:
        return QStringLiteral("Shift+");
    case Mods::Ctrl:
    case Mods::CtrlAlone:
        return QStringLiteral("Ctrl+");
    case Mods::Alt:
    case Mods::AltAlone:
        return QStringLiteral("Alt+");
    case Mods::CtrlShift:
        return QStringLiteral("Ctrl+Shift+");
    case Mods::NoneOrShift:
        return QStringLiteral("[Shift+]");
    case Mods::NoneOrAlt:
        return QStringLiteral("[Alt+]");
    // These kinds print the bare key, also where Any accepts it with modifiers held.
    case Mods::None:
    case Mods::Any:
    case Mods::NoShiftCtrlAlt:
        break;
    }
    return QString();
}

} // namespace

QList<ShortcutEntry> singleKeys()
{
    QList<ShortcutEntry> list;
    // Entries keep the order of the table. The row for B with Shift becomes "Shift+B" with its
    // help text. The modifier text is put in front by hand because forms such as "[Shift+]" are no
    // part of a key sequence.
    for (const KeyRow& row : kKeyRows)
        list.append({modifierText(row.mods) + QKeySequence(row.key).toString(QKeySequence::PortableText),
                     QString::fromUtf8(row.help)});
    return list;
}

// Looks the key up in kKeyRows and runs the first row that fits through runKeyCommand. Before that
// come the exit from a panel field and the gathering of the mouse position and stamp rectangle
// that some commands need. A key without a fitting row does nothing more.
void KanvoxApp::keyPressEvent(QKeyEvent* event)
{
    // Never handed on to a parent.
    event->accept();
    // Return or Escape in a field of the tool panel ends the typing: the
    // canvas takes the keys back.
    const int key = event->key();
    // Escape has two uses: inside the tool panel it only returns the focus, and elsewhere it goes
    // on to its row in the table and toggles the zoom. Return and Enter have no row, so outside
    // the panel they run no command.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        QWidget* field = focusWidget();
        if (field && toolScroll->isAncestorOf(field)) {
            view->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    int px = 0, py = 0;
    toolsCtrl->lastMousePos(&px, &py);
    // Taken before the command runs, so that a one-shot tool's refresh covers the place where the
    // stamp was when the key went down.
    const QRect brushRect = brushList->stampRect();
    // Hidden for each key that gets this far, even if no row fits it afterwards.
    view->hideOutline();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // The order of the rows decides. Ctrl+Z fails the None and Shift rows of Z and lands on the
    // Any row, which redraws. The left bracket with Ctrl moves the layer and with Alt selects the
    // one above, but with Ctrl and Alt together it fits neither Alone row and makes the pen
    // thinner.
    for (const KeyRow& row : kKeyRows) {
        if (row.key != event->key() || !matches(row.mods, mods))
            continue;
        // A refusal ends the search as well, so a protected layer does not make the key fall
        // through to a later row.
        if (row.changesLayer && refusedWhileProtected())
            return;
        // One row serves Y with and without Alt, so its param is replaced by the state of the key:
        // 0 for plain Y, 1 for Alt+Y. All other rows pass their param unchanged.
        int param = row.param;
        if (row.action == OneShotKey && row.key == Qt::Key_Y)
            param = mods & Qt::AltModifier ? 1 : 0;
        runKeyCommand(row.action, param, row.tool, QPoint(px, py), brushRect);
        return;
    }
}

void KanvoxApp::stampRefresh(const QRect& brushRect)
{
    // Outside stamp mode nothing is refreshed here.
    if (brushProp->isStampModeChecked())
        doc->refreshRect(brushRect);
}

// Carries out one row of the table. The position p is the last mouse position known to the tools
// and serves the zoom commands; brushRect serves only the one-shot tools.
void KanvoxApp::runKeyCommand(int action, int param, const char* toolName, QPoint p, const QRect& brushRect)
{
    // Null for rows without a name. The commands that use tool rely on their row naming one.
    ToolBase* tool = toolName ? namedTool(toolName) : nullptr;
    // Can be null. The commands that work on the layer itself test it first and then do nothing.
    Layer* layer = doc->currentLayer();
    switch (KeyAction(action)) {
    case SelectToolKey:
        drawToolBar->selectTool(tool, true);
        break;
    case ToolAlternativeKey:
        // The tool is made current first, and only then is its mode changed.
        drawToolBar->selectTool(tool, true);
        drawToolBar->changeTool(tool);
        break;
    case OneShotKey:
        // The tool acts without being selected, so the user's current tool stays as it is.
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
        // The window takes the focus back, so that the next single key arrives in keyPressEvent
        // again and not in the brush list.
        setFocus(Qt::OtherFocusReason);
        break;
    case OneToOneKey:
        // The keys 1 and Escape share this command; a param other than 0 is the variant that keeps
        // the position.
        view->scale1toggle(false, param != 0, p.x(), p.y());
        break;
    case ZoomKey:
        // The same factor goes to both directions, so the pixels keep their proportions.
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
        // The index is read after the flattening. If it is 2 and four layers are left, layer 3
        // gets selected; if it is already 3, the target 4 is out of range and the selection stays.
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
        // Without a layer neither the dialog nor the transform tool is brought up.
        if (!layer)
            break;
        // The mode is set on the dialog once it has been shown for this layer, and the tool is
        // selected last.
        resizeDlg->ShowDialog(layer);
        resizeDlg->setDialogMode(0);
        drawToolBar->selectTool(tool, true);
        break;
    case SwapColoursKey:
        penBrushUtil->swapColors();
        break;
    // The guide goes to the last mouse position in view coordinates, not to p. The full redraw
    // afterwards brings the changed guide to the screen.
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
        // As with the brush pages, the focus returns to the window so that the next key is handled
        // here.
        setFocus(Qt::OtherFocusReason);
        break;
    case SelectLayerKey: {
        // The step does not wrap around: from layer 0 a step of -1 gives -1, which is out of
        // range, and the selection stays. The colour step below does wrap.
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
            // The undo step is recorded while the layer still exists; after the deletion its
            // content would be gone.
            doc->putUndoStack(DeleteLayer);
            doc->deleteLayer(doc->currentIndex);
        }
        break;
    case ToolPageKey:
        // The pages count from 0 here, while the help texts of the table count from 1.
        toolTab->setCurrentIndex(param);
        break;
    case ColourStepKey: {
        // True colour and RGBA images hold their colours in the pixels and not in a map, so there
        // is nothing to step through.
        if (!layer || layer->imageBuf.isNull() || layer->imageBuf.type() == TRUE_COL ||
            layer->imageBuf.type() == RGBA)
            break;
        const int n = layer->imageBuf.numColors();
        // An empty map has to leave here, as the remainder below would divide by zero.
        if (n < 1)
            break;
        const int selected = colPaletteDlg->selectedColorIndex();
        // The step wraps at both ends. In a map of 16 colours, 15 + 1 = 16 becomes 16 % 16 = 0,
        // and 0 - 1 = -1 becomes 15. The negative case is handled apart because % in C++ keeps the
        // sign, so -1 % 16 would stay -1.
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
