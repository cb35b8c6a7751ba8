/*
 * Builds one editor window and wires its parts together. The constructor makes the command
 * objects, actions and menus, calls createWidgets for the document, canvas, drawing engine, tools
 * and panels, and then sets the starting marks of the actions from stored settings. Parts needed
 * at once are made directly. Many dialogs and option panels are registered as maker functions that
 * run on first use, often with a second function that connects the new object. windowParts is
 * filled as the pieces appear, so the order of creation matters throughout. The short methods at
 * the end answer requests through the host interfaces.
 */
#include "mainwindow/KanvoxAppCommandLink.h"
#include "mainwindow/KanvoxAppHost.h"

#include "core/ConfigFile.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "core/OutOfMemoryWarning.h"
#include "core/UiHooks.h"
#include "browser/BrowserHost.h"
#include "browser/IconViewDlg.h"
#include "dialogs/AutoSaveLoadDialog.h"
#include "dialogs/ImageOperationDialogs.h"
#include "dialogs/NewFileDlg.h"
#include "dialogs/LayerSelDlg.h"
#include "dialogs/DrawingInRepeatDlg.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "files/ImageFiles.h"
#include "files/KanvoxImageIO.h"
#include "files/ui/PrintDialog.h"
#include "mainwindow/KanvoxAppManager.h"
#include "document/KanvoxBrushList.h"
#include "panels/BrushIcons.h"
#include "panels/BrushListWidget.h"
#include "panels/PenBrushUtil.h"
#include "widgets/MarginAndSpacing.h"
#include "tools/MeasureToolProp.h"
#include "tools/CleanupTool.h"
#include "tools/MagicWandTool.h"
#include "tools/OptionPanels.h"
#include "tools/BezierTool.h"
#include "tools/DrawToolBar.h"
#include "tools/ToolsCtrl.h"
#include "panels/ColPaletteDlg.h"
#include "tools/RectTool.h"
#include "tools/StraightLineTool.h"
#include "tools/TransformDialogs.h"
#include "tools/TransformTool.h"
#include "widgets/SharedWidgets.h"
#include "view/GridPropDlg.h"
#include "view/KanvoxIO.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"

#include "kplatform.h"
#include "kprint.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFileDialog>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QSysInfo>
#include <QTabWidget>

#include <ctime>

// Exported by the toolkit's GUI library.
extern void qt_set_sequence_auto_mnemonic(bool enable);

// Passed to the platform library as the software name and shown as the first line of the about
// box, so a change here shows in both.
const char* const KanvoxApp::productName = "Dessinova 6.0.3694";

namespace {

using PlainBoxLayout = MarginAndSpacing<QBoxLayout, 0, 0, 0, 0, 0, 0>;
using PlainTabWidget = MarginAndSpacing<QTabWidget, 0, 0, 0, 0, 0, 0>;

// The window's image IO and colour-map choice for image code that only
// knows the owning window.
KanvoxImageIO* windowImageIO(KanvoxApp* window)
{
    // Image code may have no owning window; it then gets a null image IO and has to cope with that
    // itself.
    return window ? window->imageIO() : nullptr;
}

bool windowKeepsColorMap(KanvoxApp* window)
{
    // A window's own flag wins over the stored setting. The flag starts as a copy of that setting
    // in the constructor, so the two differ only after one of them changes.
    return window ? window->keepOriginalCmap() : getKeepColormap();
}

void windowOutOfMemory(KanvoxApp* window)
{
    // Without a window there is nothing to attach the warning to, so the call does nothing.
    if (window)
        warnOutOfMemory(window);
}

} // namespace

// The order of the steps is the main rule here. Commands, actions and menus come first, because
// createWidgets puts dialog makers into commands. The widgets come next, because the lines that
// follow dereference view, doc, resizeDlg and the rulers. The initial marks come last, since
// switching an action on runs slots that may reach those widgets.
KanvoxApp::KanvoxApp(QWidget* parent, int instanceNo_) : QWidget(parent)
{
    instanceNo = instanceNo_;
    static bool servicesInstalled = false;
    // The handlers are plain functions that receive the window as an argument, so one installation
    // serves every window. The static flag makes later constructions skip it.
    if (!servicesInstalled) {
        ImageWindowServices services;
        services.imageIO = &windowImageIO;
        services.keepOriginalCmap = &windowKeepsColorMap;
        setImageWindowServices(services);
        setOutOfMemoryHandler(&windowOutOfMemory);
        servicesInstalled = true;
    }

    // The title is rebuilt from the document at the end of construction.
    showDocCaption();
    setGeometry(0, 0, getDefSizeMainWidth(), getDefSizeMainHeight());
    kp_srand(unsigned(std::time(nullptr)));
    setSoftwareNamePlib(productName);

    // Only the icon's loading is queued for the main loop; the lambda uses this, which is also
    // passed along as the last argument.
    KanvoxAppBase::executeFromMainLoop(
        [this] { setWindowIcon(QIcon(iconPixmapForName("Dessinova6-one"))); }, KanvoxNormalPriority,
        this);
    // Turns off Qt's automatic Alt+letter shortcuts taken from an ampersand in labels. The switch
    // belongs to the whole process, not to this window.
    qt_set_sequence_auto_mnemonic(false);

    // The link must exist before WindowCommands, which takes it by dereferencing the pointer.
    // windowParts is still without its document, view and engine at this point; createWidgets
    // fills those in.
    commandLink = std::make_unique<CommandLink>(*this);
    commands = std::make_unique<WindowCommands>(windowParts, *commandLink);
    createActions();
    createMenus();

    // These flags are this window's working copies of the stored settings. They are read once here
    // and used further down to set the matching actions, the view and the resize dialog.
    keepOriginalCmapFlag = getKeepColormap();
    viewGridFlag = getImageGridView();
    integerViewFlag = getPaintIntegerView();

    createWidgets();
    fillCommandPanels();
    addShortcutActions();
    connectSignals();

    view->setFocusPolicy(Qt::StrongFocus);
    // Focus given to the window itself passes on to the canvas, so key presses go there without a
    // click first.
    setFocusProxy(view);
    penBrushUtil->initPenBrush();

    // Initial marks; the slots of the actions switched on run now.
    antialiasViewAction->setChecked(false);
    repeatDelimiterViewAction->setChecked(false);
    crosshairViewFlag = false;
    crosshairViewAction->setChecked(false);
    keepOriginalCmapAction->setChecked(keepOriginalCmapFlag);
    firstPaletteColorAction->setChecked(commands->colour.firstPaletteColour());
    fileSaveContinuousAction->setChecked(false);
    // Two actions stand for the same grid setting, so both are set from the one flag and start in
    // agreement.
    viewGridAction->setChecked(viewGridFlag);
    viewGrid2Action->setChecked(viewGridFlag);
    integerViewAction->setChecked(integerViewFlag);
    // An action that is already off emits nothing when it is set to off. With a false flag the
    // action alone would therefore tell nobody, so the dialog and the view are given the value
    // directly.
    resizeDlg->setIntegerView(integerViewFlag);
    view->setIntegerView(integerViewFlag);
    if (Layer* layer = doc->currentLayer())
        setRepeatMode(layer->useTiles);

    viewToolBarAction->setChecked(true);
    // Everything starts from a known state with the rulers off and hidden. The stored preference
    // is applied further down by toggling the action, so that the action's own slot does the
    // showing.
    rulerAction->setChecked(false);
    verticalRuler->hide();
    horizontalRuler->hide();
    penPreviewAction->setChecked(false);
    repeatModeAction->setChecked(false);

    // Besides the rulers, the image browser takes this font, but only when it is first made, which
    // is why setting it after createWidgets is early enough.
    smallFont = QFont(font().family(), getFontSmallPt());
    horizontalRuler->setFont(smallFont);
    verticalRuler->setFont(smallFont);
    rulerInfo->setFont(smallFont);

    // toggle flips the mark and so is sure to emit the signal. The isChecked test keeps it from
    // switching off something that is already on. The pen preview and metric units below follow
    // the same pattern.
    if (getRulerOn() && !rulerAction->isChecked())
        rulerAction->toggle();
    if (getPaintPenPreview() && !penPreviewAction->isChecked())
        penPreviewAction->toggle();
    if (getMetricSystem() && !metricUnitsAction->isChecked())
        metricUnitsAction->toggle();

    if (QClipboard* clip = QGuiApplication::clipboard())
        connect(clip, &QClipboard::dataChanged, this, &KanvoxApp::clipBChanged);
    // dataChanged reports only later changes, so the slot is called once by hand to take in what
    // the clipboard holds at the start.
    clipBChanged();
    setAcceptDrops(true);
}

// Each object here is passed to the ones made after it, so lines can't be moved freely: host, then
// brush list, document, view, engine and tools, then the panels, and the undo object after the
// tools. Lambdas given to setMaker capture this and read the members when they run, not when they
// are registered.
void KanvoxApp::createWidgets()
{
    createHost();
    auto icons = std::make_unique<BrushIcons>(host);
    // The list has to be taken before the next line moves icons into the brush list, because the
    // unique_ptr is null afterwards. The brush list widget later receives the same list through
    // host.
    host->brushIcons = icons->list();
    brushList = new KanvoxBrushList(std::move(icons), this);
    doc = new KanvoxDoc(host, this, brushList, true);
    windowParts.deferred = this;
    windowParts.brushLibrary = brushList;
    windowParts.document = doc;

    centralWidget = new QWidget(this);
    // Tells Qt that the contents stay anchored at the top left, so enlarging the widget repaints
    // only the newly exposed part.
    centralWidget->setAttribute(Qt::WA_StaticContents);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralLayout = new QGridLayout(centralWidget);
    centralLayout->setSpacing(0);
    centralLayout->setContentsMargins(0, 0, 0, 0);

    view = new KanvoxView(host, centralWidget, doc);
    windowParts.view = view;
    if (::isRightToLeft()) // the message file's flag, not the widget's
        view->setLayoutDirection(Qt::LeftToRight);

    // Dialogs are built when first used: most runs open few of them, and
    // building them all took much of the start.
    iconViewDlg.setMaker([this] { return new IconViewDlg(this, host, "iconViewDialog", doc); },
                         [this](IconViewDlg* browser) {
                             // Runs when the browser is made, not here. smallFont is still unset
                             // at this point and gets its size later in the constructor.
                             browser->setListFont(smallFont);
                             wireImageBrowser();
                         });
    autoSaveLoadDlg.setMaker([this] { return new AutoSaveLoadDialog(this); },
                             [this](AutoSaveLoadDialog* dialog) {
                                 connect(dialog, &AutoSaveLoadDialog::autosaveChosen, this,
                                         &KanvoxApp::slotLoadAutosave);
                             });

    verticalRuler = new Ruler(view, Qt::Vertical, centralWidget);
    verticalRuler->setEndMargin(0);
    horizontalRuler = new Ruler(view, Qt::Horizontal, centralWidget);
    horizontalRuler->setEndMargin(0);
    // Each ruler needs a pointer to the other, so the two are linked only after both exist.
    verticalRuler->setPartner(horizontalRuler);
    horizontalRuler->setPartner(verticalRuler);
    rulerInfo = new RulerInfo(centralWidget, "rInfo", 0);

    // Chooses the grid columns so that the vertical ruler changes sides with the message file's
    // direction. Left to right gives ruler column 0 and view column 1: corner at (0,0), horizontal
    // ruler at (0,1), vertical ruler at (1,0), view at (1,1). Right to left swaps the columns, and
    // the corner moves to (0,1) and the view to (1,0).
    const bool rtl = ::isRightToLeft();
    const int rulerColumn = rtl ? 1 : 0;
    const int viewColumn = rtl ? 0 : 1;
    centralLayout->addWidget(rulerInfo, 0, rulerColumn);
    centralLayout->addWidget(horizontalRuler, 0, viewColumn);
    centralLayout->addWidget(verticalRuler, 1, rulerColumn);
    centralLayout->addWidget(view, 1, viewColumn);

    // The rulers don't change the canvas cursor themselves; they ask for it by signal, and each
    // request to set it has a matching one to undo it.
    connect(horizontalRuler, &Ruler::setCursor, view, &KanvoxView::setViewCur);
    connect(verticalRuler, &Ruler::setCursor, view, &KanvoxView::setViewCur);
    connect(horizontalRuler, &Ruler::unsetCursor, view, &KanvoxView::unsetViewCur);
    connect(verticalRuler, &Ruler::unsetCursor, view, &KanvoxView::unsetViewCur);

    // The engine needs the view in its constructor and the view needs the engine, so the view is
    // made first and receives the engine through setDrawEngine.
    draw = new KanvoxDraw(host, doc, view);
    // The clone and weave styles draw from the window's brush library.
    draw->brushList = brushList;
    view->setDrawEngine(draw);
    drawInRepeat = new DrawOpSet(doc, draw);
    toolsCtrl = new ToolsCtrl(toolWindow(), drawInRepeat, doc, draw, view);
    windowParts.engine = draw;
    windowParts.tools = toolsCtrl;

    // The resize dialog follows the main layer for the view's scale factors
    // from the start; its controls wait until it is first shown.
    resizeDlg = new DialogResize(doc, draw, this, true);
    commands->colour.colNumDlg.setMaker([this] { return new ColNumDlg(this, "color num dialog", doc); });
    // The file dialog is handed over as a function, so making this dialog does not fetch it yet.
    reduceColorDlg.setMaker(
        [this] { return new ReduceColorDlg(
                this, [this] { return getFileDialog(); }, "reduce color dialog", doc, iconViewDlg); },
        [this](ReduceColorDlg* dialog) {
            // The connections to the tools can be made only once the dialog exists, so they stand
            // in the second function; from then on colours picked with a tool reach it.
            connect(toolsCtrl, &ToolsCtrl::setColorSig, dialog, &ReduceColorDlg::setColorSlot);
            connect(toolsCtrl, &ToolsCtrl::setColorSigIndx, dialog, &ReduceColorDlg::setColorIndxSlot);
        });
    colorRemapDlg.setMaker([this] { return new ColorRemapDialog(this, "color remap dialog", doc); });

    toolPanel = new VerticalyAlignedWidget(this, "vertical align");
    // The zoom is a percentage of a 200 pixel base width: 100 gives 200, 150 gives 300, and 133
    // gives 266. A fraction of a pixel is cut off.
    toolPanel->setFixedWidth(int(getInterfaceZoom() * 200 / 100.0));
    // The panel scrolls when its option panels are taller than the window:
    // they never push the window's minimum height up. It is put in its place
    // while empty: moving the filled panel there polished all of it again.
    toolScroll = new QScrollArea(this);
    toolScroll->setObjectName(QStringLiteral("tool panel scroll"));
    // Tab reaches it, but a click on a tool button, which takes no focus,
    // leaves the focus where it was (on the canvas) instead of handing it to
    // the scroll area around the button.
    toolScroll->setFocusPolicy(Qt::TabFocus);
    toolScroll->setFrameShape(QFrame::NoFrame);
    toolScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    toolScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    toolScroll->setWidgetResizable(true);
    toolScroll->setWidget(toolPanel);
    // Copies the panel's width, so this has to follow the setFixedWidth call on the panel.
    toolScroll->setFixedWidth(toolPanel->width());
    toolScroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    drawToolBar = new DrawToolBar(toolWindow(), toolPanel, "draw operations", toolsCtrl);
    penBrushUtil = new MarginAndSpacing<PenBrushUtil, 0, 0, 0, 0, 0, 0>(host, toolPanel, "colorPos", doc);
    toolTab = new PlainTabWidget(toolPanel);
    toolTab->setObjectName(QStringLiteral("toolTab"));
    toolTab->setContentsMargins(0, 0, 0, 0);
    toolTab->setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border: 0; }QTabWidget::tab-bar { alignment: left; }QTabBar::tab { padding-top: 0px; "
        "padding-bottom: -2px; margin-top: 0px; margin-bottom: 0px; alignment: center; }QTabBar::tab::!selected "
        "{ background-color: grey; }QTabBar { padding-top: 0px; padding-bottom: 0px; margin-top: 0px; "
        "margin-bottom: 0px; }"));
    toolPanel->addWidget(drawToolBar);
    toolPanel->addWidget(penBrushUtil);

    // The pages are made where they stay, in the tab widget's page stack: a
    // page moved there by addTab had all its widgets styled a second time.
    QWidget* pageStack = toolTab->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // The stack is an inner child of QTabWidget found by type. If the search finds none, the pages
    // get the tab widget as parent and addTab moves them, which costs the second styling but still
    // works.
    if (!pageStack)
        pageStack = toolTab;
    colPaletteDlg = new ColPaletteDlg(pageStack, "ColorPalette", doc);
    layerSelDlg = new LayerSelDlg(pageStack, "layer selection dialog", doc);
    // Has the panel as its parent and not the page stack, because it is placed above the tabs
    // instead of being one of them.
    layerSelSimpleWid = new LayerSelSimpleWid(toolPanel, "layer selection simple", doc);
    brushListWidget = new BrushListWidget(host, pageStack, "brush list widget", doc, brushList, host->brushIcons);
    // A rubber band drawn but not yet committed.
    brushListWidget->rubberBandPending = [this] {
        return draw && (draw->pendingDrawKind == 1 || draw->pendingDrawKind == 2);
    };
    // Keeps the widget free of any knowledge of the window manager: it calls this function with a
    // path, and the manager does the opening.
    brushListWidget->openWindow = [](const QString& path) { KanvoxAppManager::instance().openWindow(path, false); };

    // One row for each tab. message is a catalogue number, and key is text appended to the tooltip
    // with its leading spaces as the gap; it binds no shortcut here.
    struct TabSpec {
        QWidget* page;
        const char* icon;
        int message;
        const char* key;
    };
    // The order of the rows is the order of the tabs.
    const TabSpec tabs[] = {
        {colPaletteDlg, "applications-graphics", 61, "   F6"},
        {layerSelDlg, "layers", 645, "   F5"},
        {brushListWidget, "draw-clone", 722, "   F7"},
    };
    for (const TabSpec& t : tabs) {
        // The tab text is empty, so the icon and the tooltip are all that tells the tabs apart.
        // addTab returns the index that the tooltip call needs.
        const int index = toolTab->addTab(t.page, QIcon(iconPixmapForName(t.icon)), QString());
        toolTab->setTabToolTip(index, getMessage(t.message) + QString::fromLatin1(t.key));
    }
    toolPanel->addWidget(layerSelSimpleWid);
    toolPanel->addWidget(toolTab);
    // The toolbar and the pen panel keep their own height, and the tab widget is the one that
    // takes up the height left over.
    drawToolBar->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    penBrushUtil->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    toolTab->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    toolPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    // Made without a parent because it is nested in hbox below. hbox is given this window and so
    // becomes its layout: menu bar above canvas in one column, with the tool panel beside both at
    // full height.
    auto* vboxlay = new PlainBoxLayout(QBoxLayout::TopToBottom);
    vboxlay->setObjectName(QStringLiteral("vboxlay"));
    vboxlay->addWidget(menuBar);
    vboxlay->addWidget(centralWidget);
    auto* hbox = new PlainBoxLayout(QBoxLayout::LeftToRight, this);
    hbox->addLayout(vboxlay, 0);
    // Tab reaches the scroll area after the panel's widgets, as when it was
    // made after them.
    for (QWidget* w = previousInFocusChain(); w && w != this; w = w->previousInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus) {
            // The loop walks backwards from the window through the circular focus chain, so the
            // first widget that accepts focus is the last one in Tab order. The scroll area is put
            // behind it, unless it is that widget already, and the walk stops.
            if (w != toolScroll)
                QWidget::setTabOrder(w, toolScroll);
            break;
        }
    hbox->addWidget(toolScroll, 0);

    // The option panels below the pen and colour panel, all in the plain
    // margin form; only the common and the selection options stay shown.
    // Made in the pen and colour panel that lays them out, for the same
    // reason as the tab pages.
    commonProp = new MarginAndSpacing<CommonProp, 0, 0, 0, 0, 0, 0>(host, penBrushUtil, "commonProp");
    brushProp = new MarginAndSpacing<BrushToolProp, 0, 0, 0, 0, 0, 0>("brushProp", penBrushUtil);
    selectProp = new MarginAndSpacing<SelectProp, 0, 0, 0, 0, 0, 0>(host, doc, penBrushUtil, "SelectToolProp");
    // The pen and colour panel keeps a pointer to the selection options, so they have to be made
    // before this call.
    penBrushUtil->setSelectProp(selectProp);
    // The panels of the tools not current at start are made when their tool
    // is first chosen or a command first reads them, in their place in the
    // column.
    const auto panelOnFirstUse = [this](auto make) {
        // addPanelMaker reserves a place in the column and returns its number. The PropObject
        // keeps only that number and asks panelAt for the widget when someone needs it. make is
        // captured by value because the stored function outlives this call. The panel is hidden as
        // soon as it is made, so a command that merely reads its options does not make it appear.
        const int place = penBrushUtil->addPanelMaker([make]() -> QWidget* {
            auto* panel = make();
            panel->hide();
            return panel;
        });
        return new PropObject([this, place]() -> AbstractPropWidget* {
            // The panel comes back as a QWidget, and the cast finds its AbstractPropWidget side.
            // It gives null if the widget has none.
            return dynamic_cast<AbstractPropWidget*>(penBrushUtil->panelAt(place));
        });
    };
    penBrushUtil->addPanelWidget(commonProp);
    // The sequence of addPanelWidget and panelOnFirstUse calls fixes the column's order, whichever
    // panel is made first: common, spray, stitch, cleanup, brush, fill, measure, selection and so
    // on. Moving a call moves the panel on screen.
    sprayPropObject =
        panelOnFirstUse([] { return new MarginAndSpacing<SprayPropWid, 0, 0, 0, 0, 0, 0>("Spray prop."); });
    stitchPropObject =
        panelOnFirstUse([] { return new MarginAndSpacing<StitchPropWid, 0, 0, 0, 0, 0, 0>("stitchProp"); });
    cleanupPropObject = panelOnFirstUse(
        [] { return new MarginAndSpacing<CleanupProp, 0, 0, 0, 0, 0, 0>(nullptr, "cleanupProp"); });
    penBrushUtil->addPanelWidget(brushProp);
    fillPropObject = panelOnFirstUse([] { return new MarginAndSpacing<FillToolProp, 0, 0, 0, 0, 0, 0>("fillProp"); });
    // The measuring panel starts commands by number through this callback, so it goes the same way
    // as a menu choice.
    measurePropObject = panelOnFirstUse([this] {
        return new MarginAndSpacing<MeasureToolProp, 0, 0, 0, 0, 0, 0>([this](int id) { menuActivated(id); }, doc,
                                                                       nullptr, "measureProp");
    });
    penBrushUtil->addPanelWidget(selectProp);
    using ShapePanel = MarginAndSpacing<RectProp, 0, 0, 0, 0, 0, 0>;
    rectPropObject = panelOnFirstUse([] { return new ShapePanel(nullptr, "RectToolProp"); });
    circlePropObject = panelOnFirstUse([] { return new ShapePanel(nullptr, "CircleToolProp"); });
    ellipsePropObject = panelOnFirstUse([] { return new ShapePanel(nullptr, "EllipseToolProp"); });
    quadPropObject = panelOnFirstUse([] { return new ShapePanel(nullptr, "QuadToolProp"); });
    straightLinePropObject = panelOnFirstUse(
        [] { return new MarginAndSpacing<StraightLineProp, 0, 0, 0, 0, 0, 0>(nullptr, "StraightLineProp"); });
    // selectProp is read from the window when the maker runs; it already exists then because the
    // selection options are made at once.
    magicWandPropObject = panelOnFirstUse([this] {
        return new MarginAndSpacing<MagicToolProp, 0, 0, 0, 0, 0, 0>(nullptr, "magicWandProp", selectProp);
    });
    bezierPropObject =
        panelOnFirstUse([] { return new MarginAndSpacing<BezierToolProp, 0, 0, 0, 0, 0, 0>("bezierProp"); });
    // The brush options are made at once, without a maker that would hide them, so they are hidden
    // by hand.
    brushProp->hide();

    brushPropObject = new PropObject(brushProp);
    selectPropObject = new PropObject(selectProp);

    insertRemovePixelsDlg.setMaker([this] { return new InsertRemovePixelsDialog(this, "InsertRemovePixelsDialog"); },
                                   [this](InsertRemovePixelsDialog* dialog) {
                                       // The dialog can end through its own closeSig or through a
                                       // plain rejection such as the Escape key, and both have to
                                       // reach the same clean-up slot.
                                       connect(dialog, &InsertRemovePixelsDialog::closeSig, this,
                                               &KanvoxApp::InsRemDlgClose);
                                       connect(dialog, &QDialog::rejected, this, &KanvoxApp::InsRemDlgClose);
                                   });
    freeTransformDlg = new FreeTransformDialog(this, "FreeTransform dialog");

    createTools();

    // Stands after createTools because it takes transformTool, and it also needs the palette and
    // the tool controller made above.
    unRedo = new KanvoxUnRedo(host, doc, transformTool, colPaletteDlg, toolsCtrl);
    windowParts.undo = unRedo;

    multiplePasteDlg.setMaker([this] { return new MultiplePasteDlg(this, host, "multiple paste dlg", 0, doc); },
                              [this](MultiplePasteDlg* dialog) {
                                  connect(dialog, &MultiplePasteDlg::browseRepeatImage, this,
                                          &KanvoxApp::slotBrowseRepeatImage_ForRepeatLayer);
                              });
    commands->edit.repeatLayerOneDirectionDlg.setMaker(
        [this] { return new RepeatLayerOneDirectionDlg(this, this, "repeat layer one direction dlg", 0, doc); });
    newFileDlg.setMaker([this] { return new NewFileDlg(this, "new file dlg", 1, doc, penBrushUtil); });
    gridPropDlg.setMaker(
        [this] {
            auto* dialog = new GridPropDlg(this, "gridProperties", doc);
            // The spin boxes are looked up by object name, so renaming them in the dialog would
            // silently leave the stored grid thickness unapplied.
            if (auto* w = dialog->findChild<QSpinBox*>(QStringLiteral("sbWid")))
                w->setValue(getImageMeshThick1());
            if (auto* h = dialog->findChild<QSpinBox*>(QStringLiteral("sbHei")))
                h->setValue(getImageMeshThick2());
            // What the document's changes would have shown since the start.
            dialog->imageOrLayerChangedSlot();
            return dialog;
        },
        [this](GridPropDlg* dialog) { wireGridDialog(dialog); });
    drawingInRepeatDlg.setMaker([this] { return new DrawingInRepeatDlg(this, host, "DrawingInRepeatDlg", doc); },
                                [this](DrawingInRepeatDlg* dialog) { wireRepeatDialog(dialog); });
    commands->colour.histogramDlg.setMaker(
        [this] {
            auto* dialog = new HistogramDlg(this, this, "HistoDlg", doc);
            // The zoom the view announced last.
            dialog->zoomChanged(view->scaleX, view->scaleY);
            return dialog;
        },
        [this](HistogramDlg* dialog) {
            // The maker hands over the zoom as it stands, and this connection brings the later
            // changes. Both are needed for a dialog opened in the middle of a session.
            connect(view, &KanvoxView::zoomChanged, dialog, &HistogramDlg::zoomChanged);
            connect(doc, &KanvoxDoc::layerChanged, dialog, &HistogramDlg::layerChanged);
        });

    aboutBox.setMaker([this] { return buildAboutBox(); });

    commands->colour.contourDlg.setMaker(
        [this] { return new DialogContour(this, "ContouR Dialog", doc, colPaletteDlg); });
    commands->filter.guessWeaveDlg.setMaker(
        [this] { return new GuessWeaveDialog(this, this, doc, "GuessWeaveDialog"); });
    commands->file.printDlg.setMaker([this] { return new PrintDialog(this, host, "PrintDialog", doc); });

    createProtectTool();
    autoSaver = new AutoSaver(host);
}

// Returns null if the panel object has not been created yet or its widget is of another type, so
// callers have to test the result. Calling it can create the panel as a side effect.
MeasureToolProp* KanvoxApp::measureOptions() const
{
    // Asking the panel object for its widget makes the panel if it waits.
    AbstractPropWidget* made = measurePropObject ? measurePropObject->widget() : nullptr;
    return made ? dynamic_cast<MeasureToolProp*>(made->widget()) : nullptr;
}

// The local variable hides the member of the same name, which is the holder that runs this
// function; the holder gets the box through the return value.
QMessageBox* KanvoxApp::buildAboutBox()
{
    auto* aboutBox = new QMessageBox(this);
    aboutBox->setObjectName(QStringLiteral("aboutBox"));
    aboutBox->setWindowTitle(getMessage(56));
    aboutBox->setIconPixmap(iconPixmapForName("klogo"));
    QString text = QString::fromLatin1(productName) + QLatin1Char('\n');
    text += QSysInfo::prettyProductName() + QLatin1Char('\n');
    // Sets the architecture the Qt library was built for beside that of the machine running it.
    // The two can differ, for instance under emulation.
    text += QSysInfo::buildCpuArchitecture() + QStringLiteral(" runtime ") + QSysInfo::currentCpuArchitecture() +
            QLatin1Char('\n');
    text += QStringLiteral("using %1 cores X %2 threads\n").arg(getMultiProcessorSupport()).arg(getThreadMultiplier());
    // The first version is the one of the headers at build time, the second that of the Qt library
    // loaded now; they differ when the library was replaced without a rebuild.
    text += QStringLiteral("Qt ") + QStringLiteral(QT_VERSION_STR) + QStringLiteral(" runtime ") +
            QString::fromLatin1(qVersion());
    // The date and time are those of compiling this source file, so a build that does not
    // recompile it keeps the old ones.
    text += QStringLiteral("\n") + QStringLiteral(__DATE__ " " __TIME__) + QStringLiteral("\n");
    text += QStringLiteral("Raster painting for textile design.");
    aboutBox->setInformativeText(text);
    return aboutBox;
}

// Callers who want to show or read the dialog go through here, because ensureForm sees to the
// controls that were left out at the start. The constructor uses resizeDlg directly for the
// integer view flag and so avoids that work. Before createWidgets has run the result is null.
DialogResize* KanvoxApp::resizeDialog() const
{
    if (resizeDlg)
        resizeDlg->ensureForm();
    return resizeDlg;
}

// ---- host interfaces -------------------------------------------------------

void KanvoxApp::showWarning(const QString& title, const QString& text, const QString& button)
{
    // The box lives on the stack and exec waits for the answer, so the caller goes on only after
    // the user has closed it.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, this);
    // The box is made with NoButton, so this is its one button. An empty label becomes OK.
    box.addButton(button.isEmpty() ? QStringLiteral("OK") : button, QMessageBox::AcceptRole);
    box.exec();
}

QString KanvoxApp::getSaveFileName(const QString& title, const QString& folder, const QString& file,
                                   const QString& filters, QString* selectedFilter)
{
    return fileDialog_getSaveFileName(title, folder, file, filters, selectedFilter);
}

// The leading colons select the global function; without them the method would call itself without
// end.
void KanvoxApp::beep()
{
    ::beep();
}

// QWidget keeps keyPressEvent protected, so this gives code that knows only the host interface a
// way to pass a key to the window.
void KanvoxApp::windowKeyPressEvent(QKeyEvent* event)
{
    keyPressEvent(event);
}

// The base class name is needed because this one-argument form hides the base function with the
// same name. It adds normal priority and this window to the request.
void KanvoxApp::executeFromMainLoop(std::function<void()> fn)
{
    KanvoxAppBase::executeFromMainLoop(std::move(fn), KanvoxNormalPriority, this);
}

void KanvoxApp::resizeEvent(QResizeEvent* event)
{
    // The base class handles the event first. view is tested as well, since a window without its
    // widgets has no canvas to refresh.
    QWidget::resizeEvent(event);
    // Without a picture the canvas has nothing to redraw (and no area yet).
    if (view && view->isDocumentShown())
        view->refresh(-1, -1, -1, -1);
}

QWidget* WindowMembers::toolPanelWidget() const
{
    // Gives the inner panel and not the scroll area around it. Hiding the returned widget alone
    // would leave the fixed-width scroll area in the layout.
    return toolPanel;
}
