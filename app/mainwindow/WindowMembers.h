// What a window is made of: its document, view and engine, its panels,
// tools and dialogs, its actions and menus and the values it keeps, with
// the accessors its neighbours and tests read them by. The window class
// builds and wires them; only it and its own sources change them.
#pragma once

#include "core/Geometry.h"
#include "core/OnFirstUse.h"
#include "document/AutoSaver.h"
#include "mainwindow/KanvoxActions.h"
#include "mainwindow/KanvoxTools.h"
#include "mainwindow/WindowParts.h"
#include "tools/ToolHost.h"

#include <QFont>
#include <QHash>
#include <QSet>
#include <QSize>
#include <QString>

#include <set>

// Declarations are enough for the pointers below. A source that calls into one of these classes,
// or converts its pointer to a base class, has to include that class's own header.
class AutoSaveLoadDialog;
class BSplineTool;
class BezierTool;
class BezierToolProp;
class BrushListWidget;
class BrushTool;
class BrushToolProp;
class CleanupProp;
class CleanupTool;
class ColPaletteDlg;
class ColorRemapDialog;
class CommonProp;
class DialogResize;
class DrawOpSet;
class DrawToolBar;
class DrawingInRepeatDlg;
class ElipArcTool;
class FillTool;
class FillToolProp;
class FreeHandSelect;
class FreeTransformDialog;
class FreeTransformTool;
class GridPropDlg;
class HistogramDlg;
class IconViewDlg;
class ImagePreload;
class InsertRemovePixelsDialog;
class InsertRemovePixelsTool;
class KanvoxBrushList;
class KanvoxDoc;
class KanvoxDraw;
class KanvoxIO;
class KanvoxImageIO;
class KanvoxImageUtil;
class KanvoxUnRedo;
class Layer;
class LayerMoveTool;
class LayerSelDlg;
class LayerSelSimpleWid;
class LineTool;
class MagicToolProp;
class MagicWandTool;
class MeasureToolProp;
class MultiplePasteDlg;
class NewFileDlg;
class PenBrushUtil;
class PropObject;
class QAction;
class QFileDialog;
class QGridLayout;
class QMenu;
class QMenuBar;
class QMessageBox;
class QScrollArea;
class QTabWidget;
class QTimer;
class RectTool;
class ReduceColorDlg;
class Ruler;
class RulerInfo;
class SelectProp;
class SelectTool;
class ShiftImageTool;
class SimpleTransformTool;
class SprayPropWid;
class SprayTool;
class StitchPropWid;
class StitchTool;
class StraightLineTool;
class ToolBase;
class ToolsCtrl;
class TransformTool;
class UnRedoTool;
class UnselectTool;
class VerticalyAlignedWidget;
class WorkerThread;
class WriteTool;
class ZoomTool;

// State lives in protected members and leaves through read-only accessors, so a derived class does
// the building. The raw pointers are not deleted by this class: it declares no destructor, and
// whoever derives from it has to see to their end.
class WindowMembers {
public:
    // Every pointer starts null and every value at its initialiser below, so the accessors can be
    // called before the window is built; callers must then expect null.
    WindowMembers() = default;
    // A copy would hold the same raw pointers as the first object, two windows' worth of state
    // over one set of parts, so copying and assigning are ruled out.
    WindowMembers(const WindowMembers&) = delete;
    WindowMembers& operator=(const WindowMembers&) = delete;

    // Handed out by reference, so a holder sees parts that are filled in later. A copy taken early
    // would keep null for the parts made late, such as the undo store.
    const WindowParts& parts() const { return windowParts; }
    // The const here covers the pointer, not what it points to: a caller with a const window may
    // still change the document. The same holds for the other pointer accessors.
    KanvoxDoc* document() const { return doc; }
    KanvoxView* canvasView() const { return view; }
    KanvoxDraw* drawEngine() const { return draw; }
    KanvoxUnRedo* undoStore() const { return unRedo; }
    KanvoxBrushList* brushLibrary() const { return brushList; }
    ToolsCtrl* toolController() const { return toolsCtrl; }
    AutoSaver* autoSaverObject() const { return autoSaver; }
    Ruler* horizontalRulerWidget() const { return horizontalRuler; }
    Ruler* verticalRulerWidget() const { return verticalRuler; }
    RulerInfo* rulerCorner() const { return rulerInfo; }
    QWidget* centralArea() const { return centralWidget; }
    QGridLayout* centralGrid() const { return centralLayout; }
    // Defined in a source file, unlike its neighbours: toolPanel is a VerticalyAlignedWidget,
    // which is only declared here, and turning its pointer into a QWidget pointer needs the full
    // class.
    QWidget* toolPanelWidget() const;
    QTabWidget* toolTabWidget() const { return toolTab; }
    QMenuBar* windowMenuBar() const { return menuBar; }
    DrawToolBar* toolBar() const { return drawToolBar; }
    PenBrushUtil* penBrushPanel() const { return penBrushUtil; }
    CommonProp* commonOptions() const { return commonProp; }
    SelectProp* selectOptions() const { return selectProp; }
    BrushToolProp* brushOptions() const { return brushProp; }
    ColPaletteDlg* colorMapPanel() const { return colPaletteDlg; }
    LayerSelDlg* layerList() const { return layerSelDlg; }
    LayerSelSimpleWid* compactLayerSelector() const { return layerSelSimpleWid; }
    BrushListWidget* brushListPanel() const { return brushListWidget; }
    // Dialogs made on first use are made by asking for them.
    IconViewDlg* imageBrowser() const { return iconViewDlg; }
    QMessageBox* aboutBoxWidget() const { return aboutBox; }
    AutoSaveLoadDialog* autoSaveLoadDialog() const { return autoSaveLoadDlg; }
    DrawingInRepeatDlg* drawingInRepeatDialog() const { return drawingInRepeatDlg; }
    GridPropDlg* gridPropDialog() const { return gridPropDlg; }
    InsertRemovePixelsDialog* insertRemovePixelsDialog() const { return insertRemovePixelsDlg; }
    ReduceColorDlg* reduceColorDialog() const { return reduceColorDlg; }
    ColorRemapDialog* colorRemapDialog() const { return colorRemapDlg; }
    NewFileDlg* newFileDialog() const { return newFileDlg; }
    // The single-shot timer of continuous saving; null until first used.
    QTimer* continuousSaveTimerObject() const { return continuousSaveTimer; }
    // The numbered menu item of a command id; null for other ids.
    QAction* menuItem(int id) const { return commandItems.value(id); }
    // The member carries the Flag suffix because a class cannot have a data member and a function
    // of the same name.
    bool crosshairView() const { return crosshairViewFlag; }
    bool keepOriginalCmap() const { return keepOriginalCmapFlag; }
    bool viewGridShown() const { return viewGridFlag; }
    bool integerView() const { return integerViewFlag; }
    bool undoOffered() const { return canUndo; }
    bool redoOffered() const { return canRedo; }
    bool isLayerProtected() const { return layerProtected; }
    bool isDocumentShown() const { return documentShown; }
    // Returned by value: the caller keeps the name as it was at the call, even when the window
    // changes it later. Qt shares the text between copies, so this costs little.
    QString chosenFile() const { return chosenFileName; }
    QString fileDialogFolder() const { return fileDialogDir; }
    QString windowCaption() const { return caption; }
    int instanceNumber() const { return instanceNo; }
    QSize currentLineSize() const { return lineSize; }
    // This is the live set, not a snapshot: changing the selection while walking it can invalidate
    // the iterator. It is ordered by pointer value, so the walk does not follow the layer order,
    // and it does not keep the layers alive.
    const std::set<Layer*>& layersInSelection() const { return selectionLayers; }

protected:
    // Document, view and engine.
    KanvoxDoc* doc = nullptr;
    KanvoxView* view = nullptr;
    KanvoxDraw* draw = nullptr;
    DrawOpSet* drawInRepeat = nullptr;
    ToolsCtrl* toolsCtrl = nullptr;
    KanvoxUnRedo* unRedo = nullptr;
    KanvoxBrushList* brushList = nullptr;
    AutoSaver* autoSaver = nullptr;
    KanvoxImageIO* imageIOObject = nullptr;
    KanvoxIO* renderer = nullptr;
    // Holds a second set of pointers to parts that also have members here: doc, view, draw,
    // toolsCtrl, unRedo, brushList and renderer. document() reads doc while parts().document reads
    // this struct, so code that sets or clears one must do the same to the other.
    WindowParts windowParts;
    KanvoxImageUtil* imageUtil = nullptr;
    QFileDialog* fileDialog = nullptr;

    // Layout.
    QMenuBar* menuBar = nullptr;
    QWidget* centralWidget = nullptr;
    QGridLayout* centralLayout = nullptr;
    Ruler* verticalRuler = nullptr;
    Ruler* horizontalRuler = nullptr;
    RulerInfo* rulerInfo = nullptr;
    VerticalyAlignedWidget* toolPanel = nullptr;
    QScrollArea* toolScroll = nullptr;
    DrawToolBar* drawToolBar = nullptr;
    PenBrushUtil* penBrushUtil = nullptr;
    QTabWidget* toolTab = nullptr;
    ColPaletteDlg* colPaletteDlg = nullptr;
    LayerSelDlg* layerSelDlg = nullptr;
    LayerSelSimpleWid* layerSelSimpleWid = nullptr;
    BrushListWidget* brushListWidget = nullptr;

    // Tool option panels.
    CommonProp* commonProp = nullptr;
    BrushToolProp* brushProp = nullptr;
    SelectProp* selectProp = nullptr;

    // The option panels as the tools hold them.
    PropObject* sprayPropObject = nullptr;
    PropObject* stitchPropObject = nullptr;
    PropObject* cleanupPropObject = nullptr;
    PropObject* brushPropObject = nullptr;
    PropObject* fillPropObject = nullptr;
    PropObject* magicWandPropObject = nullptr;
    PropObject* measurePropObject = nullptr;
    PropObject* selectPropObject = nullptr;
    PropObject* rectPropObject = nullptr;
    PropObject* circlePropObject = nullptr;
    PropObject* ellipsePropObject = nullptr;
    PropObject* quadPropObject = nullptr;
    PropObject* straightLinePropObject = nullptr;
    PropObject* bezierPropObject = nullptr;

    // The tools, in the order they are built.
#define DSN_DECLARE_TOOL(type, member, place, message, key, mark) type* member = nullptr;
    // Each row of the tool list becomes one member: a row with type LineTool and member name x
    // gives "LineTool* x = nullptr;". The other four arguments are unused here. A new tool's type
    // must be declared above this point, and the semicolon comes from the macro, so none follows
    // the list.
    DSN_WINDOW_TOOLS(DSN_DECLARE_TOOL)
#undef DSN_DECLARE_TOOL
    // Current while a layer is protected; toolBeforeProtect is not owned.
    ToolBase* protectTool = nullptr;
    ToolBase* toolBeforeProtect = nullptr;

    // Dialogs.
    OnFirstUse<IconViewDlg> iconViewDlg;
    OnFirstUse<AutoSaveLoadDialog> autoSaveLoadDlg;
    // A plain pointer among the first-use holders: reading it makes nothing, so it stays null
    // until something assigns it. freeTransformDlg below is the same.
    DialogResize* resizeDlg = nullptr;
    OnFirstUse<ReduceColorDlg> reduceColorDlg;
    OnFirstUse<ColorRemapDialog> colorRemapDlg;
    OnFirstUse<InsertRemovePixelsDialog> insertRemovePixelsDlg;
    FreeTransformDialog* freeTransformDlg = nullptr;
    OnFirstUse<MultiplePasteDlg> multiplePasteDlg;
    OnFirstUse<NewFileDlg> newFileDlg;
    OnFirstUse<GridPropDlg> gridPropDlg;
    OnFirstUse<DrawingInRepeatDlg> drawingInRepeatDlg;
    OnFirstUse<QMessageBox> aboutBox;

    // The named actions and the menus.
#define DSN_DECLARE_ACTION(name) QAction* name = nullptr;
    // As with the tools, one null pointer for each name in the list. Being real members, the
    // actions are checked by the compiler, so a misspelt name fails to build instead of failing a
    // lookup at run time.
    DSN_WINDOW_ACTIONS(DSN_DECLARE_ACTION)
#undef DSN_DECLARE_ACTION
#define DSN_DECLARE_MENU(name) QMenu* name = nullptr;
    DSN_WINDOW_MENUS(DSN_DECLARE_MENU)
#undef DSN_DECLARE_MENU

    // Values.
    std::set<Layer*> selectionLayers;
    QString chosenFileName;
    QString fileDialogDir;
    QString caption;
    QString captionFileName;
    AxisParallelRect imageRect{0, 0, -1, -1};
    int zoomPercent = 100;
    // A default QSize is -1 x -1, which is invalid; starting at 1 x 1 gives currentLineSize() a
    // usable answer before anything has set it.
    QSize lineSize{1, 1};
    bool documentShown = false;
    bool undoRedoAllowed = true;
    bool multiLayerOpsEnabled = true;
    // The start values agree with each other: the stack is empty, so neither undo nor redo is
    // offered, though both are allowed. undoOffered() and redoOffered() report canUndo and canRedo
    // alone and do not look at undoRedoAllowed.
    bool canUndo = false;
    bool undoStackEmpty = true;
    bool canRedo = false;
    bool crosshairViewFlag = false;
    bool keepOriginalCmapFlag = false;
    bool viewGridFlag = false;
    bool integerViewFlag = false;
    bool layerProtected = false;
    bool convertOpsDisabled = false;
    QFont smallFont;
    int instanceNo = 1;
    // Keyed by command id, with one action for each id: inserting a second under the same id
    // replaces the first. menuItem() reads with value(), which gives null for an unknown id and
    // adds no entry, as operator[] on a non-const hash would.
    QHash<int, QAction*> commandItems;

    // What protection mode disabled; stays off until protection ends.
    QSet<QObject*> protectionDisabled;

    QTimer* continuousSaveTimer = nullptr;
};
