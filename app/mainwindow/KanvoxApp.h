// The main window of a process: it builds its parts (WindowMembers) in
// order, wires them, and runs the menu commands through their families.
// Its parts reach it only through the host interfaces its private Host
// answers.
#pragma once

#include "core/KanvoxAppBase.h"
#include "mainwindow/WindowMembers.h"
#include "mainwindow/WindowText.h"
#include "view/KanvoxView.h"

#include <QDir>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

class ImagePreload;
class KanvoxImageIO;
class KanvoxIO;
class QFileDialog;
class ToolWindow;
class WorkerThread;
struct KanvoxActionRow;
struct WindowCommands;

class KanvoxApp : public QWidget, public KanvoxAppBase, public WindowMembers {
    Q_OBJECT

public:
    static const char* const productName; // "Dessinova 6.0.3694"

    KanvoxApp(QWidget* parent, int instanceNo);
    ~KanvoxApp() override;

    // Services of the window (the image IO, the filters' image operations
    // and the renderer are made on first use and kept).
    void startShutdown(); KanvoxImageIO* imageIO(); void* imageOps(); KanvoxIO* viewRenderer();
    // Runs fn later on the GUI thread, dropped once the window shuts down.
    void executeFromMainLoop(std::function<void()> fn);
    using KanvoxAppBase::executeFromMainLoop; // the form with priority and window
    QRgb bgColorRgb() const; bool antialiasView() const; QSize windowSize() const { return size(); }
    // The select panel's and the selection set's answers, and its commands
    // on the current layer (positions count from 1, y from the bottom row).
    int selectTransparencyMode() const; int viewTransparencyMode(Layer* layer);
    void setLayerInSelectionSet(bool in, Layer* layer); bool isTransformToolActive() const;
    void alignLayer(int kind); void setCurrentLayerPosX(int x); void setCurrentLayerPosY(int y); void redrawDocLayers();
    // The window as its tools see it; a tool by its member name
    // ("brushTool", "protectTool"), null for other names.
    ToolWindow* toolWindow() const;
    ToolBase* namedTool(const char* member) const;
    // The named actions and menus by member name (null for other names),
    // and all of them in creation order.
    QAction* action(const char* name) const; QMenu* menu(const char* name) const;
    QList<QAction*> namedActions() const; QList<QMenu*> namedMenus() const;
    // The resize dialog with its controls made; the measure panel and the
    // histogram dialog made if they wait for their first use.
    DialogResize* resizeDialog() const; MeasureToolProp* measureOptions() const; HistogramDlg* histogramDialog() const;
    // The properties box's text for the current layer (empty without one);
    // the area the last Cut cleared; the command the repeat-last-filter
    // commands run again (-1 before any).
    QString imagePropertiesText(); AxisParallelRect lastCutRectangle() const; int lastFilterCommand() const;
    // True when a command must stop: a dialog protects the current layer
    // (a beep), or the path is there but is no plain file (a pipe, a device,
    // a folder: a warning that names it, before anything opens it).
    bool refusedWhileProtected(); bool refusedAsIrregularFile(const QString& path);

    // The window's file dialog and its questions; warnings, the save dialog
    // and the overwrite question are the document's and commands' too.
    QFileDialog* getFileDialog();
    QString fileDialog_getOpenFileName(const QString& title, const QString& dir, const QString& filter);
    QString fileDialog_getSaveFileName(const QString& title, const QString& dir, const QString& fileName,
                                       const QString& filter, QString* selectedFilter);
    virtual bool askOverwriteOk(const QString& path);
    virtual QString getSaveFileName(const QString& title, const QString& folder, const QString& file,
                                    const QString& filters, QString* selectedFilter);
    virtual void showWarning(const QString& title, const QString& text, const QString& button);
    // A beep; the keys the canvas leaves to the window.
    void beep(); void windowKeyPressEvent(QKeyEvent* event);

    // True when the window may drop its document: asks about unsaved
    // changes; answer 0 saves (a failed save refuses), 1 discards, any other
    // answer refuses.
    virtual bool mayClose();
    // Warning boxes of buttons 1, 2, 5; the index of the pressed button, -1
    // when the box was closed another way.
    static int askSaveChanges(QWidget* parent); static int askRevertToSaved(QWidget* parent);
    // True when a colour-table entry repeats an earlier used one; unless
    // quiet a warning lists them.
    bool checkImageEqualColors(bool quiet);
    // Writes the document's layer states and the shown file name to
    // snapshotDir, which must not exist yet (it appears whole or not at all);
    // reads them back (on failure the document stays as it was).
    bool writeAutosaveSnapshot(QDir snapshotDir, WorkerThread* worker); bool readAutosaveSnapshot(QDir snapshotDir);
    // A box that does not stop the work: the snapshot was not kept.
    void autosaveRefused(const QString& folder);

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
    void openStartFile(const QString& path, ImagePreload* ahead = nullptr);
    void importDocSlot(const QString& path, bool asLayers);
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
    // Steps on the resize dialog and the tool bar; nothing while the window has none.
    virtual void closeResizeDialog(); virtual void selectBrushTool(); virtual void setResizePixelSize(int x, int y);
    // The filter commands' one way to the document's layer filter.
    virtual void applyFilterToCurrentLayer(uint32_t code, int fg, int bg, int x, int y, int n, bool option1,
                                           bool option2, bool option3);
    void keyPressEvent(QKeyEvent* event) override; void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override; void dropEvent(QDropEvent* event) override;

private:
    class Host;
    class CommandLink;
    // The window's answers to the host interfaces of its parts; the commands
    // by menu family and the window's answers to their call-backs.
    Host* host = nullptr;
    std::unique_ptr<CommandLink> commandLink;
    std::unique_ptr<WindowCommands> commands;
    friend const KanvoxActionRow* kanvoxActionRows(int* count);

    // Construction, in this order, and the hand-over of the parts at the end.
    void createActions(); void createMenus(); void createHost(); void createWidgets(); void createTools();
    void createProtectTool(); void fillCommandPanels(); void addShortcutActions(); void connectSignals();
    void connectPenColourPanelSignals(); void connectCommonPropSignals(); void connectBrushListSignals();
    void handOverTools(); void handOverToolsCtrl();
    // Dialogs made on first use are wired when first built.
    void wireImageBrowser(); void wireGridDialog(GridPropDlg* dialog);
    void wireRepeatDialog(DrawingInRepeatDlg* dialog);
    QMessageBox* buildAboutBox(); QIcon iconNamed(const char* name);
    // Enables or disables; never enables what protection mode turned off
    // while a layer is protected.
    void setEnabledFollowingProtection(QAction* action, bool on);
    void setEnabledFollowingProtection(QMenu* menu, bool on);
    void updateConvertActions();
    // Makes the imported pages the document (asLayers false: the first page)
    // or layers of it, stepping towards the visible centre; deletes them.
    // False when the first page could not become the document.
    bool placeImportedPages(QList<QPixmap*>& pages, const QString& path, bool asLayers);
    void setImportResolution(int x, int y);
    // The browse commands: the browser in mode at the last folder, offering
    // the folders of the history file.
    void browseInMode(int mode);
    void runKeyCommand(int action, int param, const char* tool, QPoint mouse, const QRect& brushRect);
    void pickColorUnderCursor();
    // Repaints the brush rectangle while the brush panel stamps.
    void stampRefresh(const QRect& brushRect);
    void showMainLayer(Layer* layer); void applyRulerScales(); void applyRulerStyle(int style);
    bool saveDocument(bool saveAs);
};
