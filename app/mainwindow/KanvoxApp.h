// The main window of a process: it owns the document, its view, the drawing
// engine, the undo store, the tools, panels and dialogs, and the window's
// actions and menus. Other code reaches it through the accessors below and
// through the host interfaces it implements.
#pragma once

#include "browser/BrowserHost.h"
#include "core/Geometry.h"
#include "core/KanvoxAppBase.h"
#include "core/OnFirstUse.h"
#include "document/AutoSaver.h"
#include "document/DocumentHost.h"
#include "document/UndoHost.h"
#include "engine/EngineHost.h"
#include "panels/PanelHost.h"
#include "mainwindow/KanvoxActions.h"
#include "mainwindow/KanvoxTools.h"
#include "mainwindow/WindowParts.h"
#include "tools/ToolHost.h"
#include "view/KanvoxView.h"
#include "view/ViewHost.h"

#include <QDir>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <set>

class AutoSaveLoadDialog;
class BrowserWindow;
class DrawOpSet;
class DrawingInRepeatDlg;
class GridPropDlg;
class ImagePreload;
class KanvoxDoc;
class KanvoxDraw;
class KanvoxIO;
class KanvoxImageIO;
class KanvoxUnRedo;

class Layer;
class NewFileDlg;
class QAction;
class QFileDialog;
class QGridLayout;
class QMenu;
class QMenuBar;
class QMessageBox;
class QScrollArea;
class QTabWidget;
class QTimer;
class Ruler;
class RulerInfo;
class VerticalyAlignedWidget;
class WorkerThread;

// Parts other code supplies; null until their classes land, and every step
// that needs one skips it while it is null.
class IconViewDlg;
class LayerSelDlg;
class LayerSelSimpleWid;
class BezierToolProp;
class BrushToolProp;
class CleanupProp;
class ColorRemapDialog;
class CommonProp;
class FillToolProp;
class FreeTransformDialog;
class HistogramDlg;
class InsertRemovePixelsDialog;
class MagicToolProp;
class MeasureToolProp;
class MultiplePasteDlg;
class NewFileDlg;
class ReduceColorDlg;
class SelectProp;
class SprayPropWid;
class StitchPropWid;
class BrushListWidget;
class ColPaletteDlg;
class DialogResize;
class DrawToolBar;
class KanvoxBrushList;
class KanvoxImageUtil;
class PenBrushUtil;
class ToolBase;
class ToolsCtrl;
class PropObject;
class BSplineTool;
class BezierTool;
class BrushTool;
class CleanupTool;
class ElipArcTool;
class FillTool;
class FreeHandSelect;
class FreeTransformTool;
class InsertRemovePixelsTool;
class LayerMoveTool;
class LineTool;
class MagicWandTool;
class RectTool;
class SelectTool;
class ShiftImageTool;
class SimpleTransformTool;
class SprayTool;
class StitchTool;
class StraightLineTool;
class TransformTool;
class UnRedoTool;
class UnselectTool;
class WriteTool;
class ZoomTool;
class ToolWindow;

// The filter lists of the file dialogs.
extern const char* const kOpenImageFilters;
extern const char* const kStandardImageFilters;
extern const char* const kImportFilters;

// True for names ending, in any case, in ".svg", ".svgz", ".pdf", ".ps" or ".eps".
bool isVectorFileName(const QString& name);

// Warning box on parent: title message 510, text message 500.
void warnOutOfMemory(QWidget* parent);

// n with a dot between groups of three digits; negative numbers ungrouped.
QString formatThousands(qint64 n);

// The rectangle of a colour list strip n lines deep over a width x height
// image: along the top (columns) or the left edge (rows) of the visible
// area, but never beyond the image.
QRect colourStripRect(const QRect& visible, int width, int height, int n, bool columns);

// Puts path on top of the recently read files of the history file.
void recordRecentReadFile(const QString& path);
// Makes the document's loads and saves reach the history file.
void installRecentFileRecorder();

struct KanvoxActionRow;
struct WindowCommands;

class KanvoxApp : public QWidget,
                  public KanvoxAppBase,
                  public DocumentWindow,
                  public EngineWindow,
                  public BrowserWindow,
                  public AutoSaveWindow,
                  public SelectWindow,
                  public PanelWindow {
    Q_OBJECT

public:
    static const char* const productName; // "Dessinova 6.0.3694"

    KanvoxApp(QWidget* parent, int instanceNo);
    ~KanvoxApp() override;

    // ---- accessors other subsystems use ----
    // PanelWindow
    ToolBase* panelCurrentTool() override;
    KanvoxDoc* panelDocument() override { return doc; }
    CommonProp* panelCommonProp() override { return commonProp; }
    bool panelHasBrushLibrary() override { return brushList; }
    bool panelBrushesAvailable() override;
    KanvoxImage panelCurrentBrushImage() override;
    void panelSetCloneStyle(bool on) override;
    ToolBase* panelTool(PanelTool which) override;
    bool panelTextToolAntialias() override;
    KanvoxIO* panelRenderer() override { return viewRenderer(); }
    KanvoxAppBase* panelAppBase() override { return this; }
    DocumentWindow* panelDocumentWindow() override { return this; }
    EngineWindow* panelEngineWindow() override { return this; }
    // BrowserWindow: the image browser and its preview.
    KanvoxAppBase* appBase() override { return this; }
    QString browserFolder() const override { return QString(); }
    DocumentWindow* documentWindow() override { return this; }
    bool isShutdownStarted() const override { return KanvoxAppBase::isShutdownStarted(); }
    void startShutdown();
    KanvoxImageIO* imageIO();
    void* imageOps() override;
    KanvoxIO* viewRenderer() override;
    QRgb bgColorRgb() const override;
    bool crosshairView() const override { return crosshairViewFlag; }
    bool keepOriginalCmap() const { return keepOriginalCmapFlag; }
    bool viewGridShown() const { return viewGridFlag; }
    bool integerView() const { return integerViewFlag; }
    QSize windowSize() const { return size(); }
    bool antialiasView() const override;
    int selectTransparencyMode() const override;
    int viewTransparencyMode(Layer* layer) override;
    void setLayerInSelectionSet(bool in, Layer* layer) override;
    bool isTransformToolActive() const;
    void alignLayer(int kind) override;
    KanvoxDoc* selectDocument() override { return doc; }
    void setLayerXPosition(int v) override { setCurrentLayerPosX(v); }
    void setLayerYPosition(int v) override { setCurrentLayerPosY(v); }
    void setCurrentLayerPosX(int x);
    void setCurrentLayerPosY(int y);
    void redrawDocLayers();

    // ---- the window's file dialog and its questions ----
    QFileDialog* getFileDialog();
    QString fileDialog_getOpenFileName(const QString& title, const QString& dir, const QString& filter);
    QString fileDialog_getSaveFileName(const QString& title, const QString& dir, const QString& fileName,
                                       const QString& filter, QString* selectedFilter);
    bool askOverwriteOk(const QString& path) override;

    // ---- saving, new document, revert, quit, autosave and closing ----
    // True when the window may drop its document: asks about unsaved
    // changes; answer 0 saves (a failed save refuses), 1 discards, any other
    // answer refuses.
    virtual bool mayClose();
    // Warning boxes of buttons 1, 2, 5; the index of the pressed button, -1
    // when the box was closed another way.
    static int askSaveChanges(QWidget* parent);
    static int askRevertToSaved(QWidget* parent);
    // True when a colour-table entry repeats an earlier used one; unless
    // quiet a warning lists them.
    bool checkImageEqualColors(bool quiet);
    // The document's layer states and the shown file name in snapshotDir,
    // which must not exist yet; it appears whole or not at all.
    bool writeAutosaveSnapshot(QDir snapshotDir, WorkerThread* worker);
    // The document and the shown name from a snapshot; on failure the
    // document stays as it was.
    bool readAutosaveSnapshot(QDir snapshotDir);
    // The single-shot timer of continuous saving; null until first used.
    QTimer* continuousSaveTimerObject() const { return continuousSaveTimer; }
    NewFileDlg* newFileDialog() const { return newFileDlg; }

    // What the window owns, for its neighbours and tests.
    const WindowParts& parts() const { return windowParts; }
    KanvoxDoc* document() const { return doc; }
    KanvoxView* canvasView() const { return view; }
    KanvoxDraw* drawEngine() const { return draw; }
    KanvoxUnRedo* undoStore() const { return unRedo; }
    AutoSaver* autoSaverObject() const { return autoSaver; }
    Ruler* horizontalRulerWidget() const { return horizontalRuler; }
    Ruler* verticalRulerWidget() const { return verticalRuler; }
    RulerInfo* rulerCorner() const { return rulerInfo; }
    QWidget* centralArea() const { return centralWidget; }
    QGridLayout* centralGrid() const { return centralLayout; }
    QWidget* toolPanelWidget() const;
    QTabWidget* toolTabWidget() const { return toolTab; }
    QMessageBox* aboutBoxWidget() const { return aboutBox; }
    AutoSaveLoadDialog* autoSaveLoadDialog() const { return autoSaveLoadDlg; }
    DrawingInRepeatDlg* drawingInRepeatDialog() const { return drawingInRepeatDlg; }
    GridPropDlg* gridPropDialog() const { return gridPropDlg; }
    QMenuBar* windowMenuBar() const { return menuBar; }
    IconViewDlg* imageBrowser() const { return iconViewDlg; }
    PenBrushUtil* penBrushPanel() const { return penBrushUtil; }
    CommonProp* commonOptions() const { return commonProp; }
    SelectProp* selectOptions() const { return selectProp; }
    // The resize dialog with its controls made.
    DialogResize* resizeDialog() const;
    InsertRemovePixelsDialog* insertRemovePixelsDialog() const { return insertRemovePixelsDlg; }
    LayerSelDlg* layerList() const { return layerSelDlg; }
    LayerSelSimpleWid* compactLayerSelector() const { return layerSelSimpleWid; }
    BrushListWidget* brushListPanel() const { return brushListWidget; }
    KanvoxBrushList* brushLibrary() const { return brushList; }
    ToolsCtrl* toolController() const { return toolsCtrl; }
    DrawToolBar* toolBar() const { return drawToolBar; }
    ColPaletteDlg* colorMapPanel() const { return colPaletteDlg; }
    ReduceColorDlg* reduceColorDialog() const { return reduceColorDlg; }
    HistogramDlg* histogramDialog() const;
    ColorRemapDialog* colorRemapDialog() const { return colorRemapDlg; }
    // The window as its tools see it.
    ToolWindow* toolWindow() const;
    // A tool by its member name ("brushTool", "protectTool"); null for
    // other names.
    ToolBase* namedTool(const char* member) const;
    // The numbered menu item of a command id; null for other ids.
    QAction* menuItem(int id) const { return commandItems.value(id); }
    // The properties box's rich text for the current layer; empty without
    // a layer or image.
    QString imagePropertiesText();
    bool undoOffered() const { return canUndo; }
    bool redoOffered() const { return canRedo; }
    bool isLayerProtected() const { return layerProtected; }
    AxisParallelRect lastCutRectangle() const;
    // While a dialog protects the current layer, a command that would change
    // it beeps and does nothing: true when it must stop.
    bool refusedWhileProtected();
    // A path that is there but is no plain file (a pipe, a device, a folder)
    // is refused before anything opens it, with a warning that names it:
    // true when it must stop.
    bool refusedAsIrregularFile(const QString& path);
    // The command the repeat-last-filter commands run again; -1 before any.
    int lastFilterCommand() const;
    // The measure panel, made if it waits for its first use.
    MeasureToolProp* measureOptions() const;
    BrushToolProp* brushOptions() const { return brushProp; }
    QString chosenFile() const { return chosenFileName; }
    QString fileDialogFolder() const { return fileDialogDir; }
    QString windowCaption() const { return caption; }
    int instanceNumber() const { return instanceNo; }
    QSize currentLineSize() const { return lineSize; }
    const std::set<Layer*>& layersInSelection() const { return selectionLayers; }
    bool isDocumentShown() const { return documentShown; }
    // The named actions and menus by member name (null for other names),
    // and all actions in creation order.
    QAction* action(const char* name) const;
    QMenu* menu(const char* name) const;
    QList<QAction*> namedActions() const;
    QList<QMenu*> namedMenus() const;

    // ---- DocumentWindow, EngineWindow, ViewWindow, AutoSaveWindow ----
    KanvoxApp* imageOwner() override { return this; }
    void followLayerList(KanvoxDoc* document) override;
    QMetaObject::Connection connectShutdownStarted(QObject* context, std::function<void()> fn) override;
    bool hasCurrentTool() override;
    bool currentToolNeedsPixelImage() override;
    bool currentToolNeedsSpansImageSet() override;
    void showWarning(const QString& title, const QString& text, const QString& button) override;
    QString getSaveFileName(const QString& title, const QString& folder, const QString& file,
                            const QString& filters, QString* selectedFilter) override;
    QString documentName() const override;
    void beep() override;
    KanvoxView* mainView() override { return view; }
    void windowKeyPressEvent(QKeyEvent* event) override;
    QWidget* centralContainer() override { return centralWidget; }
    bool isShuttingDown() const override { return isShutdownStarted(); }
    void executeFromMainLoop(std::function<void()> fn) override;
    using KanvoxAppBase::executeFromMainLoop; // the form with priority and window
    KanvoxDoc* autosaveDocument() override { return doc; }
    QString autosaveFileName() const override { return captionFileName; }
    // A box that does not stop the work: the snapshot was not kept.
    void autosaveRefused(const QString& folder) override;

signals:
    void changeToolSig();
    void shutdownStartedSig();

public slots:
    // Opening documents.
    void slotFileOpen(); void slotImport(); void loadDocSlot(const QString& path);
    void loadDocLoadDocAlreadyConfirmedSlot(const QString& path);
    // ahead: the file read on a worker while the window was built, if any.
    void loadDocSlot(const QString& path, bool alreadyConfirmed, ImagePreload* ahead = nullptr);
    // The picture named at start: a vector file is imported, anything else
    // (or a vector file the import leaves unopened) goes to the loaders,
    // whose failure names the file and the reason.
    void openStartFile(const QString& path, ImagePreload* ahead = nullptr); void importDocSlot(const QString& path, bool asLayers);
    void loadLayerFile(const QString& path); void slotFileBrowse(); QString setImageFilters();
    QString setStandardImageFilters(); void clipBChanged(); void slotLoadAutosave(const QString& folder);

    // Caption and window state.
    void showDocCaption(); void slotShowCaption(double sx, double sy); void setSizeCaption(QRect rect);
    void documentChanged(bool changed); void mainLayerChangedSlot(); void layerChangedSlot(Layer* layer);
    void newDocSlot(); void layerOp(); void emptyUndo(bool empty); void updateCanUndo(); void emptyRedo(bool empty);
    void activeToolFinalizeableToSomethingUndoableSlot(ToolBase* tool, bool finalizeable); void hasBrushes(bool has);
    void updateActiveBrushStylesAndGradients(); void disableConvertImageOps(); void enableConvertImageOps();
    void protectLayer(bool enable, bool enableColorSelect);

    // Wiring of dialogs and the browser.
    void importDocSlot(const QString& path); void loadBrushFile(const QString& path); void loadBrushSlot();
    void browseBrushSlot(); void insertColor(QRgb colour, int index); void slotLayerNew();
    void slotBrowseRepeatImage_ForDrawingInRepeat(); void slotBrowseRepeatImage_ForRepeatLayer();

    // View and drawing settings.
    void setKeepOriginalCmap(bool on); void setCrosshairView(bool on); void showViewGrid(bool on);
    void showViewGrid2(bool on); void setAntialiasView(bool on); void setIntegerView(bool on);
    void setRepeatDelimiterView(bool on); void setRepeatMode(bool on); void setMetricUnits(bool metric);
    void rulerStyleChanged(int style); void penPreview(bool on); void setGridProp(); void slotRemoveGuides();
    void zoomInBtnClicked(); void zoomOutBtnClicked(); void fitToWindowBtnClicked(); void viewSizeChanged(int w, int h);
    void viewMoving(int x, int y); void slotAspectChanged(double, double); void lineSizeChgSlot(QSize size);
    void setFatLines(bool on); void setAspectRatioDraw(); void setAntialiasDraw(bool on);
    void setTransformedBrushSelected(bool selected); void slotconvertResizeRepeatLayerToNormal();
    void layerMovedSlot(QRect rect); void setImagePath(const QString& path); void slotHelpAbout();
    void scheduleRedrawPendingDraw(); void InsRemDlgClose();
    // Selects the tool on the tool bar; the layer-move tool when null.
    void toolsDialogCloseSlot(ToolBase* tool);
    // The cursor marks of both rulers.
    void mouseMoveSlot(QSharedPointer<KanvoxMouseEventWrapper> e); void slotEditUndoAndIncluding(int kind);

    // The command switch and the menus' ways into it.
    void menuActivated(QAction* action); virtual void menuActivated(int id); void slotRecent();
    void slotRecentFile(QAction* entry); void slotRecentLayer(QAction* entry);

    // Commands of the action table, by menu family.
    // Colours.
    void setFirstPalleteColor(bool on); void showColNumDlg(); void showColorRemapDialog(); void showReduceColDlg();
    void slotColorBlink(); void slotColorBlinkScroll(); void slotColorClearProtected();
    void slotColorClearTransparent(); void slotColorCmapToTrue(); void slotColorCountHorizontal();
    void slotColorCountVertical(); void slotColorEdit(); void slotColorGreyscale(); void slotColorHighlight();
    void slotColorHighlightToggle(); void slotColorInvertAll(); void slotColorInvertBlue(); void slotColorInvertCyan();
    void slotColorInvertGreen(); void slotColorInvertGrey(); void slotColorInvertMagenta();
    void slotColorInvertProtected(); void slotColorInvertRed(); void slotColorInvertSaturation();
    void slotColorInvertTransparent(); void slotColorInvertYellow(); void slotColorSwapGB();
    void slotColorSwapPalette(); void slotColorSwapRB(); void slotColorSwapRG(); void slotColorSwapRGB_BRG();
    void slotColorSwapRGB_GBR(); void slotColorSwapSL(); void slotColorTrueToCmap(); void slotColorsHue();
    void slotColorsLightness(); void slotColorsPopylarity(); void slotColorsSaturation(); void slotColorsSimilarity();
    void slotContrastStretch(); void slotLoadColormap(); void slotLoadColormapDither(); void slotToRGBA();
    void slotToolsContour();
    // Filters and geometry (most name a fixed command id).
    void imageResize(); void imageRotate(); void slotAddBorderFromSelection_All();
    void slotAddBorderFromSelection_Bottom(); void slotAddBorderFromSelection_Left();
    void slotAddBorderFromSelection_Right(); void slotAddBorderFromSelection_Top(); void slotContourPrune();
    void slotContourRemove(); void slotContourThin(); void slotDuplicateX1(); void slotDuplicateX10();
    void slotDuplicateX2(); void slotDuplicateX3(); void slotDuplicateX4(); void slotDuplicateX5();
    void slotDuplicateX6(); void slotDuplicateX7(); void slotDuplicateX8(); void slotDuplicateX9();
    void slotDuplicateY1(); void slotDuplicateY10(); void slotDuplicateY2(); void slotDuplicateY3();
    void slotDuplicateY4(); void slotDuplicateY5(); void slotDuplicateY6(); void slotDuplicateY7();
    void slotDuplicateY8(); void slotDuplicateY9(); void slotFiltersContourAverage();
    void slotFiltersContourDespecleAll(); void slotFiltersContourDespecleSelected(); void slotFiltersRepeatLast1();
    void slotFiltersRepeatLast10(); void slotFindExactRepeat(); void slotFindRepeat(); void slotHalveX();
    void slotHalveY(); void slotImageToVectorPDF(); void slotImageToVectorSVG(); void slotMirrorDiagonalSDown();
    void slotMirrorDiagonalSUp(); void slotMirrorDiagonalZDown(); void slotMirrorDiagonalZUp(); void slotMultiplyX10();
    void slotMultiplyX2(); void slotMultiplyX3(); void slotMultiplyX4(); void slotMultiplyX5(); void slotMultiplyX6();
    void slotMultiplyX7(); void slotMultiplyX8(); void slotMultiplyX9(); void slotMultiplyY10(); void slotMultiplyY2();
    void slotMultiplyY3(); void slotMultiplyY4(); void slotMultiplyY5(); void slotMultiplyY6(); void slotMultiplyY7();
    void slotMultiplyY8(); void slotMultiplyY9(); void slotReduceSelBorder(); void slotScale2X(); void slotScale3X();
    void slotScale4X(); void slotShrink2X(); void slotShrink3X(); void slotShrink4X(); void slotShrinkX();
    void slotShrinkY();
    // Edit.
    void invertLayer(); void selectByColorSlot(); void selectByProtectedColorSlot(); void slotEditClear();
    void slotEditCopy(); void slotEditCut(); void slotEditDelete(); void slotEditDuplicate();
    void slotEditMultiplePaste(); void slotEditPaste(); void slotEditRedo(); void slotEditRepeatLayerOneDirection();
    void slotEditScale(); void slotEditSelectAll(); void slotEditUndo();
    // Layers and brushes.
    void brushToLayerSlot(); void layerToBrushSlot(); void slotLayerBrowse(); void slotLayerLoad();
    void slotLayerSave(); void slotToolsFlatten();
    // File and view.
    void revertToSaved(); void setFileSaveContinuous(bool on); void showRuler(bool on); void slotFileNew();
    void slotFilePrint(); void slotFileQuit(); bool slotFileSave(); void slotFileSaveAs(); void slotImgProperties();
    void slotOpenAutosaveFile(); void slotViewRepeat(); void slotViewToolBar(bool on); void slotWindowNew();
    void fileSaveContinuous();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Steps on the resize dialog and the tool bar; nothing while the window
    // has none.
    virtual void closeResizeDialog();
    virtual void selectBrushTool();
    virtual void setResizePixelSize(int x, int y);
    // The filter commands' one way to the document's layer filter.
    virtual void applyFilterToCurrentLayer(uint32_t code, int fg, int bg, int x, int y, int n, bool option1,
                                           bool option2, bool option3);
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Makes the imported pages the document (asLayers false: the first page)
    // or layers of it, stepping towards the visible centre; deletes them.
    // False when the first page could not become the document.
    bool placeImportedPages(QList<QPixmap*>& pages, const QString& path, bool asLayers);
    void setImportResolution(int x, int y);
    class BrushLink;
    class ToolLink;
    class CommandLink;
    // The commands by menu family, and the window's answers to them.
    std::unique_ptr<CommandLink> commandLink;
    std::unique_ptr<WindowCommands> commands;
    void fillCommandPanels();

    friend const KanvoxActionRow* kanvoxActionRows(int* count);
    void createActions();
    void createMenus();
    void addShortcutActions();
    void pickColorUnderCursor();
    QIcon iconNamed(const char* name);
    void createWidgets();
    void createToolLink();
    void createTools();
    void createProtectTool();
    void handOverTools();
    void handOverToolsCtrlAndLink();
    void connectSignals();
    // The pen and brush panel, then the colour-map panel.
    void connectPenColourPanelSignals();
    void connectCommonPropSignals();
    void connectBrushListSignals();
    void updateConvertActions();
    // Enables or disables; never enables what protection mode turned off
    // while a layer is protected.
    void setEnabledFollowingProtection(QAction* action, bool on);
    void setEnabledFollowingProtection(QMenu* menu, bool on);
    QMessageBox* buildAboutBox();
    // The connections of the image browser, made when it is first built.
    void wireImageBrowser();
    void wireGridDialog(GridPropDlg* dialog);
    void wireRepeatDialog(DrawingInRepeatDlg* dialog);
    // The browse commands: the browser in mode at the last folder, offering
    // the folders of the history file.
    void browseInMode(int mode);
    void runKeyCommand(int action, int param, const char* tool, QPoint mouse, const QRect& brushRect);
    // Repaints the brush rectangle while the brush panel stamps.
    void stampRefresh(const QRect& brushRect);
    void showMainLayer(Layer* layer);
    void applyRulerScales();
    void applyRulerStyle(int style);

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
    WindowParts windowParts;
    KanvoxImageUtil* imageUtil = nullptr;
    QFileDialog* fileDialog = nullptr;
    BrowserWindow* brushLink = nullptr;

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
    DSN_WINDOW_TOOLS(DSN_DECLARE_TOOL)
#undef DSN_DECLARE_TOOL
    // Current while a layer is protected; toolBeforeProtect is not owned.
    ToolBase* protectTool = nullptr;
    ToolBase* toolBeforeProtect = nullptr;
    // The window as the tools and the tool bar see it.
    ToolLink* toolLink = nullptr;

    // Dialogs.
    OnFirstUse<IconViewDlg> iconViewDlg;
    OnFirstUse<AutoSaveLoadDialog> autoSaveLoadDlg;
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
    QSize lineSize{1, 1};
    bool documentShown = false;
    bool undoRedoAllowed = true;
    bool multiLayerOpsEnabled = true;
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
    QHash<int, QAction*> commandItems;

    // What protection mode disabled; stays off until protection ends.
    QSet<QObject*> protectionDisabled;

    // Saving and closing.
    bool saveDocument(bool saveAs);
    QTimer* continuousSaveTimer = nullptr;
};
