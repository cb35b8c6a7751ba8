// The window's tools: the view the tools and the tool bar have of the
// window, the tools themselves and their registration with the tool bar.
#include "mainwindow/KanvoxAppHost.h"

#include "core/DeferredExecution.h"
#include "core/MessageCatalog.h"
#include "core/WaitCursor.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "panels/CommonProp.h"
#include "document/KanvoxBrushList.h"
#include "panels/PenBrushUtil.h"
#include "tools/BSplineTool.h"
#include "tools/BezierTool.h"
#include "tools/BrushTool.h"
#include "tools/CleanupTool.h"
#include "tools/DrawToolBar.h"
#include "tools/EditToolHost.h"
#include "tools/ElipArcTool.h"
#include "tools/FillTool.h"
#include "tools/FreeHandSelect.h"
#include "tools/FreeTransformTool.h"
#include "tools/UnselectTool.h"
#include "tools/ShiftImageTool.h"
#include "tools/SimpleTransformTool.h"
#include "tools/LineTool.h"
#include "tools/MagicWandTool.h"
#include "tools/ZoomTool.h"
#include "tools/UnRedoTool.h"
#include "tools/OptionPanels.h"
#include "tools/RectTool.h"
#include "tools/SelectTool.h"
#include "tools/LayerMoveTool.h"
#include "tools/SprayTool.h"
#include "tools/StitchTool.h"
#include "tools/StraightLineTool.h"
#include "tools/ToolPenColours.h"
#include "tools/ToolsCtrl.h"
#include "tools/TransformDialogs.h"
#include "tools/TransformTool.h"
#include "tools/TextFontSelect.h"
#include "tools/WriteTool.h"
#include "view/Ruler.h"

#include <QAction>

#include <cstring>
#include <functional>
#include <utility>

namespace {

// Every place on the tool bar is taken by exactly one tool.
constexpr int toolBarPlaces[] = {
#define DSN_TOOL_PLACE(type, member, place, message, key, mark) place,
    DSN_WINDOW_TOOLS(DSN_TOOL_PLACE)
#undef DSN_TOOL_PLACE
};
// The count comes from the list itself, so an entry added to DSN_WINDOW_TOOLS also resizes the
// button array in createTools and widens the check below.
constexpr int toolCount = int(sizeof toolBarPlaces / sizeof toolBarPlaces[0]);

// Counts the holders of each place from 0 up. As there are as many entries as places, one holder
// for each place also rules out values beyond the range: the places 0, 1, 3 fail because place 2
// has no holder, and 0, 2, 2 fail at place 1.
constexpr bool placesTakenOnce()
{
    for (int place = 0; place < toolCount; ++place) {
        int holders = 0;
        for (int p : toolBarPlaces)
            holders += p == place;
        if (holders != 1)
            return false;
    }
    return true;
}
// createTools writes to buttons[place] with no check at run time. This keeps that index in range
// and leaves no button empty.
static_assert(placesTakenOnce(), "the tool-bar places are 0 to the tool count less one, each once");

} // namespace

// Must run before createTools and createProtectTool, since both pass the host on to the tools they
// construct.
void KanvoxApp::createHost()
{
    host = new Host(*this);
}

ToolWindow* KanvoxApp::toolWindow() const
{
    return host;
}

// The constructors are given the document, view, engine, dialogs and property objects as the
// members stand now, so those must be set up before this call. Some property objects serve several
// tools: selectPropObject goes to the select, free-hand, text and layer-move tools. That is why
// handOverTools lists the objects apart from the tools.
void KanvoxApp::createTools()
{
    Host* const app = host;
    // The same host object seen through its pen colour interface; here the text tool is the one
    // that receives it.
    ToolPenColours* const pen = host;

    straightLineTool = new StraightLineTool(app, drawInRepeat, doc, straightLinePropObject);
    bezierTool = new BezierTool(app, drawInRepeat, doc, nullptr, bezierPropObject);
    measureTool = new LineTool(app, drawInRepeat, doc, PaintingTool, 2, measurePropObject);
    // One class serves four tools. The number before the property object tells them apart: 3, 2, 0
    // and 1 in this order.
    circleTool = new RectTool(app, drawInRepeat, doc, PaintingTool, 3, circlePropObject);
    ellipseTool = new RectTool(app, drawInRepeat, doc, PaintingTool, 2, ellipsePropObject);
    rectTool = new RectTool(app, drawInRepeat, doc, PaintingTool, 0, rectPropObject);
    squareTool = new RectTool(app, drawInRepeat, doc, PaintingTool, 1, quadPropObject);
    brushTool = new BrushTool(app, drawInRepeat, PaintingTool, brushPropObject, doc);
    fillTool = new FillTool(app, drawInRepeat, doc, PaintingTool, fillPropObject);
    // Both spray tools share sprayPropObject and differ in the number, 0 or 1.
    airbrushTool = new SprayTool(app, drawInRepeat, PaintingTool, 0, doc, sprayPropObject);
    smudgeTool = new SprayTool(app, drawInRepeat, PaintingTool, 1, doc, sprayPropObject);
    polylineTool = new LineTool(app, drawInRepeat, doc, PaintingTool, 1, nullptr);
    elipArcTool = new ElipArcTool(app, drawInRepeat, doc, PaintingTool, nullptr);
    selectTool = new SelectTool(app, SelectionTool, 0, doc, selectPropObject, false);
    magicWandTool = new MagicWandTool(app, drawInRepeat, doc, SelectionTool, magicWandPropObject);
    transformTool = new TransformTool(app, SelectionTool, doc, nullptr, resizeDlg);
    horizontalCutTool = new ShiftImageTool(app, drawInRepeat, SelectionTool, doc, 0, nullptr);
    verticalCutTool = new ShiftImageTool(app, drawInRepeat, SelectionTool, doc, 1, nullptr);
    freeHandSelectTool = new FreeHandSelect(app, SelectionTool, doc, draw, view, selectPropObject);
    // The number selects the operation and does not follow the order of creation: explodeTool
    // takes 3 and mirrorFlipTool takes 2.
    mirrorYTool = new SimpleTransformTool(app, OneShotTool, 0, doc);
    mirrorXTool = new SimpleTransformTool(app, OneShotTool, 1, doc);
    explodeTool = new SimpleTransformTool(app, OneShotTool, 3, doc);
    mirrorFlipTool = new SimpleTransformTool(app, OneShotTool, 2, doc);
    writeTool = new WriteTool(app, this, SelectionTool, drawInRepeat, doc, view, pen, selectPropObject);
    stitchTool = new StitchTool(app, drawInRepeat, doc, PaintingTool, stitchPropObject);
    zoomInTool = new ZoomTool(app, OneShotTool, 0);
    zoomOutTool = new ZoomTool(app, OneShotTool, 1);
    bSplineTool = new BSplineTool(app, drawInRepeat, doc, PaintingTool, nullptr);
    layerMoveTool = new LayerMoveTool(app, SelectionTool, doc, selectPropObject);
    unselectTool = new UnselectTool(app, OneShotTool, doc);
    cleanupTool = new CleanupTool(app, drawInRepeat, PaintingTool, doc, cleanupPropObject);
    // The tool's dialog is built when the tool first needs it.
    std::function<InsertRemovePixelsDialog*()> insertRemoveDialog = [this] { return insertRemovePixelsDlg.get(); };
    insertRemovePixelsTool =
        new InsertRemovePixelsTool(app, SelectionTool, drawInRepeat, doc, std::move(insertRemoveDialog), nullptr);
    undoTool = new UnRedoTool(app, OneShotTool, 0);
    redoTool = new UnRedoTool(app, OneShotTool, 1);
    freeTransformTool = new FreeTransformTool(app, SelectionTool, doc, freeTransformDlg, nullptr);

    // The buttons in tool-bar order: the tool, its tip's message and key, its corner mark.
    struct Button {
        ToolBase* tool;
        int message;
        const char* key;
        bool mark;
    };
    // Filled by copying the member pointers, so this has to come after the last tool above is
    // created.
    Button buttons[toolCount] = {};
// The place is the index, so the order of the entries in the list does not matter: one with place
// 5 lands in buttons[5] wherever it is listed.
#define DSN_TOOL_BUTTON(type, member, place, message, key, mark) buttons[place] = {member, message, key, mark};
    DSN_WINDOW_TOOLS(DSN_TOOL_BUTTON)
#undef DSN_TOOL_BUTTON
    for (const Button& b : buttons) {
        // The key follows the message after three spaces: a message "Fill" with the key "F" gives
        // "Fill   F".
        const QString tip = getMessage(b.message) + QStringLiteral("   ") + QString::fromLatin1(b.key);
        drawToolBar->addTool(b.tool, tip, b.mark);
    }
    drawToolBar->layoutButtons();
}

// toolBeforeProtect starts out as the protection tool itself, so it points to a real tool until
// handOverTools clears it.
void KanvoxApp::createProtectTool()
{
    protectTool = new ToolBase(host, SelectionTool, nullptr);
    toolBeforeProtect = protectTool;
}

// Finds a tool by the spelling of its member, as in "fillTool". The match is exact and respects
// case, an unknown name gives null, and the name passed in must not be null because strcmp reads
// it.
ToolBase* KanvoxApp::namedTool(const char* member) const
{
    struct NamedTool {
        const char* name;
        ToolBase* tool;
    };
    // Built anew on each call, so it holds the present pointers; a static table would keep those
    // of the first call. The macro turns each member into its name and its value, and protectTool
    // is added by hand.
    const NamedTool tools[] = {
#define DSN_NAMED_TOOL(type, name, place, message, key, mark) {#name, name},
        DSN_WINDOW_TOOLS(DSN_NAMED_TOOL)
#undef DSN_NAMED_TOOL
        {"protectTool", protectTool},
    };
    for (const NamedTool& t : tools)
        if (std::strcmp(t.name, member) == 0)
            return t.tool;
    return nullptr;
}

// The protection tool, the tools, then their panel objects, in this order.
void KanvoxApp::handOverTools()
{
    handOver(protectTool);
    // This second pointer may still refer to the protection tool or to one handed over below, so
    // it is cleared and not handed over itself.
    toolBeforeProtect = nullptr;
#define DSN_HAND_OVER_TOOL(type, member, place, message, key, mark) handOver(member);
    // Runs in list order, not tool-bar order. The loop after it goes through the addresses of the
    // property members, so that handOver is given each member itself and not a copy made for the
    // loop.
    DSN_WINDOW_TOOLS(DSN_HAND_OVER_TOOL)
#undef DSN_HAND_OVER_TOOL
    for (PropObject** p :
         {&sprayPropObject, &stitchPropObject, &cleanupPropObject, &brushPropObject, &fillPropObject,
          &magicWandPropObject, &measurePropObject, &selectPropObject, &rectPropObject, &circlePropObject,
          &ellipsePropObject, &quadPropObject, &straightLinePropObject, &bezierPropObject})
        handOver(*p);
}

void KanvoxApp::handOverToolsCtrl()
{
    handOver(toolsCtrl);
}

// Receives closeSig from the magic wand, transform, text and free-transform tools. The tool sent
// along becomes the selected one; null selects the layer-move tool instead. Without a tool bar
// nothing happens.
void KanvoxApp::toolsDialogCloseSlot(ToolBase* tool)
{
    if (drawToolBar)
        drawToolBar->selectTool(tool ? tool : layerMoveTool, true);
}

void KanvoxApp::mouseMoveSlot(QSharedPointer<KanvoxMouseEventWrapper> e)
{
    if (!e)
        return;
    verticalRuler->setCursorPos(e->y);
    horizontalRuler->setCursorPos(e->x);
}

// A step of the whole picture reads its record back and writes the
// opposite one: the wait cursor shows while it works. A step asks for its
// areas to be refreshed and may also lay the view out anew (a layer made
// again or removed), which asks for the whole view: the step's areas join
// the paint event that follows, so that it is painted once, not once inside
// the step and again after it.
void KanvoxApp::slotEditUndo()
{
    // The current tool is finalized before the wait cursor and the refresh hold begin, so its own
    // work is not done under them.
    if (toolsCtrl)
        toolsCtrl->finalizeCurrentTool();
    // Both locals last until the return and end in reverse order: the refresh hold is released
    // first, the wait cursor after it.
    WaitCursor wait;
    const HeldRefreshes once(view, &KanvoxView::releaseRefreshHoldToPaintEvent);
    if (undoRedoAllowed && unRedo)
        unRedo->undoStep();
}

void KanvoxApp::slotEditRedo()
{
    WaitCursor wait;
    const HeldRefreshes once(view, &KanvoxView::releaseRefreshHoldToPaintEvent);
    if (undoRedoAllowed && unRedo)
        unRedo->redoStep();
}

void KanvoxApp::slotEditUndoAndIncluding(int kind)
{
    if (toolsCtrl)
        toolsCtrl->finalizeCurrentTool();
    // The kind goes to the store as it is; the store decides how many steps that takes back.
    if (undoRedoAllowed && unRedo)
        unRedo->undoUpToKind(kind);
}
