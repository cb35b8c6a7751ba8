// The real window's painting path: the view and the tool controller, the
// tools' requests and the tool bar's tools.
#include "WindowTestUtil.h"

#include "ToolsFixture.h"

#include "browser/IconViewDlg.h"
#include "core/WaitCursor.h"
#include "dialogs/ImageOperationDialogs.h"
#include "dialogs/LayerSelDlg.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/BackgroundUpdaterOfPreviousDirectDraws.h"
#include "engine/KanvoxDraw.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/ColPaletteDlg.h"
#include "panels/ColorChangeBtn.h"
#include "panels/ColorPalette.h"
#include "panels/CommonProp.h"
#include "panels/PenBrushSet.h"
#include "panels/PenBrushUtil.h"
#include "tools/DrawToolBar.h"
#include "tools/FreeHandSelect.h"
#include "tools/MagicWandTool.h"
#include "tools/UnRedoTool.h"
#include "tools/FillToolProp.h"
#include "tools/RectTool.h"
#include "tools/LayerMoveTool.h"
#include "tools/SelectTool.h"
#include "tools/ToolsCtrl.h"
#include "tools/TransformTool.h"
#include "tools/TextFontSelect.h"
#include "tools/WriteTool.h"
#include "view/KanvoxView.h"
#include "view/Ruler.h"
#include "testsupport.h"

#include <QAction>
#include <QFileDialog>
#include <QImage>
#include <QTimer>
#include <QApplication>
#include <QScrollBar>
#include <QSpinBox>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace wintest;
using toolstest::mouse;

namespace {

using WindowPtr = std::unique_ptr<KanvoxApp, WindowDeleter>;

// A shown window over a new w x h document of the given depth.
struct Win {
    // Members are destroyed in reverse order of declaration, so with the timers declared first the
    // window goes before them. Swapping the two members would leave the window alive with a timer
    // factory whose owner is gone.
    toolstest::ManualTimers timers; // outlives the window's delayed commands
    WindowPtr w;
    // The defaults give an indexed document of 200 x 150 pixels; several expected values below are
    // derived from that size. The window is shown before the document is made, the view is then
    // told of the change by hand, and settle() comes last so that a test starts after that work.
    explicit Win(int depth = 8, int width = 200, int height = 150)
    {
        w.reset(new KanvoxApp(nullptr, 1));
        w->resize(900, 700);
        w->show();
        w->document()->newDoc(width, height, depth, 0xff000000, 4);
        w->canvasView()->documentChangedSlot();
        settle();
    }
    // The arrow reaches the window itself and the dot reaches these helpers: win->toolBar() is a
    // call on KanvoxApp, win.ctrl() one on Win.
    KanvoxApp* operator->() const { return w.get(); }
    ToolsCtrl* ctrl() const { return w->toolController(); }
    // The document is asked on each call, so the answer changes when a layer is added, picked or
    // dropped. A test that needs one particular layer throughout has to keep the pointer.
    Layer* layer() const { return w->document()->currentLayer(); }
    // After this call a mouse move stays held in the controller until timers.fireAll() or
    // something else hands it on. Call it before the first move is sent.
    void useManualTimers() { w->setCommandTimerFactory(timers.factory()); }
};

QAction* windowAction(KanvoxApp* w, const char* name)
{
    return w->action(name);
}

} // namespace

TEST(WiringMouse, RulersFollowEveryMoveTheToolTheNewest)
{
    Win win;
    win.useManualTimers();
    std::vector<std::string> log;
    toolstest::RecordingTool tool(win->toolWindow(), SelectionTool, &log, "t");
    win.ctrl()->setCurrentTool(&tool, false);
    Ruler* h = win->horizontalRulerWidget();
    Ruler* v = win->verticalRulerWidget();
    // The range covers each coordinate sent below, so a value read back is the position itself and
    // not one cut off at the end of the range.
    h->model.setRange(0, 1000);
    v->model.setRange(0, 1000);

    const QPoint moves[] = {{10, 20}, {30, 40}, {50, 60}, {70, 80}};
    for (const QPoint& p : moves) {
        // The signal is emitted directly instead of sending a mouse event to the widget, so the
        // test covers what is connected to the view and not how the view reads events.
        emit win->canvasView()->mouseMoveSig(mouse(QEvent::MouseMove, p.x(), p.y()));
        // the marks move at once, while the controller still holds the move
        EXPECT_EQ(h->model.value(), p.x());
        EXPECT_EQ(v->model.value(), p.y());
        EXPECT_TRUE(tool.moves.empty());
    }
    win.timers.fireAll();
    // the first and the newest move; those in between are dropped
    EXPECT_EQ(tool.moves, (std::vector<QPoint>{{10, 20}, {70, 80}}));
    // The tool lives on this function's stack and is destroyed before the window, so the
    // controller has to let go of it here. Otherwise it would be left with a pointer to a dead
    // object.
    win.ctrl()->setCurrentTool(nullptr, false);
}

TEST(WiringZoom, ReachesControllerEngineHistogramAndRulers)
{
    Win win;
    HistogramDlg* histogram = win->histogramDialog();
    // The first half of the test covers the closed dialog, so it has to start hidden; an open one
    // would react to the zoom at once.
    ASSERT_FALSE(histogram->isVisible());
    // The two axes get different values, one above 1 and one below, so that swapped axes show up
    // and the limit on magnifying can be told from a plain copy.
    emit win->canvasView()->zoomChanged(3.0, 0.5);
    EXPECT_DOUBLE_EQ(win.ctrl()->zoomX, 3.0);
    EXPECT_DOUBLE_EQ(win.ctrl()->zoomY, 0.5);
    EXPECT_DOUBLE_EQ(win->drawEngine()->zoomX, 3.0);
    EXPECT_DOUBLE_EQ(win->drawEngine()->zoomY, 0.5);
    // closed: stored as sent, the views not recounted
    EXPECT_DOUBLE_EQ(histogram->zoomX, 3.0);
    EXPECT_DOUBLE_EQ(histogram->zoomY, 0.5);
    EXPECT_FALSE(histogram->histogram2->hasData);
    histogram->showForCurrentLayer();
    ASSERT_TRUE(histogram->active);
    // the column and row views never magnify
    EXPECT_DOUBLE_EQ(histogram->histogram2->zoomX, 1.0);
    // The stored 3.0 is cut to 1.0 for the x axis above, while 0.5 already shrinks and passes
    // unchanged.
    EXPECT_DOUBLE_EQ(histogram->histogram3->zoomY, 0.5);
    // The dialog is now active, so the same signal goes through to the views at once, without
    // another showForCurrentLayer().
    emit win->canvasView()->zoomChanged(0.25, 2.0);
    EXPECT_DOUBLE_EQ(histogram->zoomX, 0.25);
    EXPECT_DOUBLE_EQ(histogram->histogram2->zoomX, 0.25);
    // At zoom 0.25 four image columns share one line of the view, so the document's width of 200
    // gives 50 lines.
    EXPECT_EQ(histogram->histogram2->lines, 200 / 4);
    histogram->closeDlg();
    EXPECT_FALSE(histogram->active);

    // each ruler gets its own axis from one signal
    emit win->canvasView()->viewZoomChanged(4.0, 2.0, 1, 1);
    EXPECT_DOUBLE_EQ(win->horizontalRulerWidget()->tickZoom, 4.0);
    EXPECT_DOUBLE_EQ(win->verticalRulerWidget()->tickZoom, 2.0);
}

TEST(WiringLayers, ListsFollowTheDocumentAndTheirPicksAreUndone)
{
    Win win;
    LayerSelDlg* list = win->layerList();
    LayerSelSimpleWid* compact = win->compactLayerSelector();
    ASSERT_EQ(list->table->rowCount(), 1);
    EXPECT_TRUE(compact->isHidden());
    KanvoxImage piece(win.w.get());
    piece.create(8, 8, 8);
    ASSERT_TRUE(win->document()->createNewLayer(piece, nullptr, 2, 2));
    EXPECT_EQ(list->table->rowCount(), 2);
    // The new layer is selected as it is made, and it takes row 0, above the layer that was there.
    EXPECT_EQ(list->table->currentRow(), 0);
    EXPECT_FALSE(compact->isHidden());
    // A pick in the table is one undo step back to the layer before.
    KanvoxUnRedo* undo = win->undoStore();
    const size_t before = undo->undoStack.size();
    // Table rows run against the document's indexes: with two layers, row 1 stands for index 0.
    // The compact selector counts from 1, so the same layer reads 1 there.
    list->table->setCurrentCell(1, 0);
    EXPECT_EQ(win->document()->currentIndex, 0);
    EXPECT_EQ(undo->undoStack.size(), before + 1);
    EXPECT_EQ(compact->spinBox->value(), 1);
    // The undo entry is put on the stack before the layer is deleted, while the document still
    // holds what has to come back.
    win->document()->putUndoStack(DeleteLayer);
    win->document()->deleteLayer(1);
    EXPECT_EQ(list->table->rowCount(), 1);
    EXPECT_TRUE(compact->isHidden());
}

TEST(WiringColourPick, IndexedLayerSelectsTheCellOnly)
{
    Win win(8);
    // The dialog has to be showing for a pick to reach its palette; the second half of the test
    // hides it to cover the other case.
    win->reduceColorDialog()->showForCurrentLayer();
    // An 8-bit row has one byte per pixel, so this is the pixel at x = 7, y = 5. pickColorAt()
    // takes x first.
    win.layer()->imageBuf.scanLine(5)[7] = 2;
    QSignalSpy rgbPicks(win.ctrl(), &ToolsCtrl::setColorSig);
    win.ctrl()->pickColorAt(7, 5);
    EXPECT_EQ(win->colorMapPanel()->selectedColorIndex(), 2);
    ColorPalette* reduction = win->reduceColorDialog()->colorPalette();
    EXPECT_TRUE(reduction->isShown(2));
    EXPECT_EQ(reduction->shownColorCount(), 1);
    // the index travels alone: no RGB value reaches the swatches
    EXPECT_EQ(rgbPicks.count(), 0);
    win->reduceColorDialog()->hide();
    // A different index at another pixel tells the new pick from the old one: the colour map panel
    // moves on to 3 while the hidden dialog stays at 2.
    win.layer()->imageBuf.scanLine(6)[7] = 3;
    win.ctrl()->pickColorAt(7, 6);
    EXPECT_EQ(win->colorMapPanel()->selectedColorIndex(), 3);
    EXPECT_TRUE(reduction->isShown(2)) << "a hidden dialog keeps its palette";
    EXPECT_FALSE(reduction->isShown(3));
}

TEST(WiringColourPick, TrueColourLayersSetTheActiveSwatchOnly)
{
    struct Case {
        int depth;
        // The bytes are in the order red, green, blue, alpha. The 24-bit case copies just the
        // first three, so its fourth value is unused and the picked colour has to come out with
        // alpha 255.
        uint8_t px[4];
        QRgb expected;
    };
    const Case cases[] = {
        {24, {10, 200, 30, 0}, qRgba(10, 200, 30, 255)},
        {32, {10, 200, 30, 77}, qRgba(10, 200, 30, 77)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        Win win(c.depth);
        win->reduceColorDialog()->showForCurrentLayer();
        const int bytes = c.depth / 8;
        uint8_t* row = win.layer()->imageBuf.scanLine(3);
        // The pixel at x = 4 starts at byte 3 * 4 = 12 in a 24-bit row and at byte 4 * 4 = 16 in a
        // 32-bit one.
        std::copy(c.px, c.px + bytes, row + bytes * 4);
        const int cellBefore = win->colorMapPanel()->selectedColorIndex();
        win.ctrl()->pickColorAt(4, 3);
        PenBrushUtil* pen = win->penBrushPanel();
        ColorChangeBtn* swatches = pen->swatches();
        // Which of the two swatches is active is read from the button and not assumed; side 0 is
        // the foreground.
        const QRgb active = swatches->activeSide() == 0 ? swatches->foreground() : swatches->background();
        EXPECT_EQ(active, c.expected);
        EXPECT_EQ(win->colorMapPanel()->selectedColorIndex(), cellBefore);
        EXPECT_EQ(win->reduceColorDialog()->colorPalette()->shownColorCount(), 0);
        win->reduceColorDialog()->hide();
    }
}

// The reduction dialog asks for palettes with the window's one file dialog,
// and the browser's colour-map answers reach it.
TEST(WiringColourReduction, SharedFileDialogAndBrowserColourMaps)
{
    Win win(24);
    ReduceColorDlg* reduce = win->reduceColorDialog();
    QFileDialog* shared = win->getFileDialog();
    bool sharedOpened = false;
    // The timer has to be set before the palette button's slot is called: the slot shows the
    // dialog and does not return until it is closed, so this lambda runs inside that call. It
    // notes that the shared dialog is up and then rejects it, without which the test would hang.
    QTimer::singleShot(0, shared, [&] {
        sharedOpened = shared->isVisible();
        shared->reject();
    });
    reduce->loadBtnPalette();
    EXPECT_TRUE(sharedOpened);
    // The reduction dialog has no file dialog among its children, so it did not make one of its
    // own beside the window's.
    EXPECT_EQ(reduce->findChild<QFileDialog*>(), nullptr);

    testsupport::TempDir dir;
    // The smallest image that uses two colours: one red and one blue pixel, each through its own
    // palette entry. The counts of 2 below come from it.
    QImage two(2, 1, QImage::Format_Indexed8);
    two.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    two.setPixel(0, 0, 0);
    two.setPixel(1, 0, 1);
    const QString path = QString::fromStdString(dir.file("two.png"));
    ASSERT_TRUE(two.save(path, "PNG"));
    // The first answer turns the 24-bit layer into an indexed one with the file's two colours and
    // leaves dithering off. The order matters for the next check, which has to see the box go from
    // unchecked to checked.
    emit win->imageBrowser()->loadColormapImage(path);
    EXPECT_EQ(win.layer()->origBuf.type(), CMAP);
    EXPECT_EQ(win.layer()->origBuf.numColors(), 2);
    EXPECT_FALSE(reduce->cbDithering->isChecked());
    emit win->imageBrowser()->loadColormapDitherImage(path);
    EXPECT_TRUE(reduce->cbDithering->isChecked());
    emit win->imageBrowser()->loadColorPImage(path);
    EXPECT_EQ(reduce->colorPalette()->shownColorCount(), 2);
}

TEST(WiringActiveTool, NullToolReachesOptionsPenPanelThenEngine)
{
    Win win;
    KanvoxDraw* draw = win->drawEngine();
    // The updater is planted as a marker: the engine drops it when it handles the null tool, so
    // whether it is still there tells if the engine has had its turn.
    draw->backgroundUpdater = std::make_shared<BackgroundUpdaterOfPreviousDirectDraws>();
    std::vector<std::string> order;
    QObject probe;
    QObject::connect(win->commonOptions(), &CommonProp::setAntialiasSig, &probe, [&](bool) {
        // The options may send the signal several times for one change of tool. Repeats in a row
        // are folded into one entry, since the order of the receivers is tested and not the number
        // of signals.
        if (order.empty() || order.back() != "common")
            order.push_back("common");
    });
    QObject::connect(win->penBrushPanel(), &PenBrushUtil::activeToolSig, &probe, [&](ToolBase* t) {
        order.push_back(t ? "pen(tool)" : "pen");
        // This entry records the engine's state as seen from inside the pen panel's signal.
        // "engine-later" means the updater is still there, so the panel was told before the
        // engine.
        order.push_back(draw->backgroundUpdater ? "engine-later" : "engine-before");
    });
    // Qt calls the slots of a signal in the order they were connected. This probe is connected
    // after the window was built, so it runs behind the window's own receivers and sees what they
    // have done.
    QObject::connect(win.ctrl(), &ToolsCtrl::activeTool, &probe, [&](ToolBase*) {
        order.push_back(draw->backgroundUpdater ? "engine-kept" : "engine");
    });
    emit win.ctrl()->activeTool(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"common", "pen", "engine-later", "engine"}));
}

// A switch through the tool bar sets the layer's drawing canvas up for the
// new tool's antialiasing once at most, not for the old tool's end and then
// again for the new start; the canvas ends as before.
TEST(WiringActiveTool, ASwitchSetsTheCanvasUpForTheNewToolOnly)
{
    Win win(24);
    ASSERT_TRUE(win->commonOptions()->isAntialiasChecked());
    DrawToolBar* bar = win->toolBar();
    auto click = [&](const char* name) {
        // The bar's tools and buttons are parallel lists, so the index of the tool is also that of
        // its button. indexOf() gives -1 for a tool that is not on the bar, and the assertion
        // stops before that is used as an index.
        const int i = int(bar->tools.indexOf(win->namedTool(name)));
        ASSERT_GE(i, 0) << name;
        QTest::mouseClick(bar->buttons[i], Qt::LeftButton);
        settle();
    };
    const struct {
        const char *from, *to;
        // How often the canvas may be set up by the click on the second tool alone. Zero means
        // that the canvas of the first tool is kept as it is.
        uint64_t setUps;
        bool antialiased;
        int oversampling;
    } cases[] = {
        {"circleTool", "rectTool", 0, true, 16},     // both draw antialiased: the canvas stays
        {"circleTool", "selectTool", 1, false, 1},   // antialiasing off
        {"selectTool", "circleTool", 1, true, 16},   // and on again
        {"circleTool", "writeTool", 1, false, 1},    // a tool that antialiases on its own
        {"writeTool", "straightLineTool", 1, true, 16},
        {"circleTool", "fillTool", 1, false, 1},     // a tool that draws into a pixel image
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        click(c.from);
        // The counter belongs to the class and keeps growing, so just the difference across the
        // click counts. It is read after the first tool is selected, which leaves that tool's own
        // set-up out of the result.
        const uint64_t before = Layer::canvasSetUps();
        click(c.to);
        EXPECT_EQ(Layer::canvasSetUps() - before, c.setUps);
        EXPECT_EQ(win.layer()->antialiasDraw, c.antialiased);
        EXPECT_EQ(win->document()->antialiasDraw, c.antialiased);
        EXPECT_EQ(win.layer()->canvasOversampling(), c.oversampling);
        const DrawingCanvas& canvas = *win.layer()->drawingCanvas;
        // The canvas and the document each hold this flag, and they have to agree after every
        // switch. When a pixel image is in use it must also have the canvas's own size.
        EXPECT_EQ(canvas.pixelImageInUse, win->document()->pixelImageInUse);
        if (canvas.pixelImageInUse) {
            EXPECT_EQ(canvas.image.size(), QSize(canvas.width, canvas.height));
        }
    }
    click("selectTool");
}

TEST(WiringTools, RectangleAndSquareClearTheSizeReadOut)
{
    Win win;
    const struct {
        const char* tool;
        bool clears;
    } cases[] = {{"rectTool", true}, {"squareTool", true}, {"circleTool", false}, {"ellipseTool", false}};
    CoordsWidget* coords = win->penBrushPanel()->coordsWidget();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        // The read-out is filled again for each tool, because the case before may have cleared it
        // and the comparison needs a text that can go away.
        win->penBrushPanel()->showSizeSlot(QRect(1, 2, 30, 40));
        const QString shown = coords->infoText();
        ASSERT_FALSE(shown.isEmpty());
        // All four names have to give a RectTool, circle and ellipse included. They offer the same
        // signal, and the difference tested lies in which of them have it connected to the
        // read-out.
        auto* tool = qobject_cast<RectTool*>(win->namedTool(c.tool));
        ASSERT_NE(tool, nullptr);
        emit tool->clearSize();
        EXPECT_EQ(coords->infoText() != shown, c.clears);
    }
}

TEST(WiringTools, OnlyTheFourCurveToolsHoldTheConversions)
{
    Win win;
    QAction* convert = windowAction(win.w.get(), "colorTrueToCmapAction");
    ASSERT_NE(convert, nullptr);
    // A 24-bit document takes the place of the default indexed one. The action must be enabled to
    // begin with, or the checks that the other 31 tools leave it alone would mean nothing.
    win->document()->newDoc(50, 40, 24, 0xff000000, 0);
    ASSERT_TRUE(convert->isEnabled());
    const QSet<QString> holding{"bezierTool", "bSplineTool", "polylineTool", "elipArcTool"};
    const DrawToolBar* bar = win->toolBar();
    // The number and the order of the buttons are both fixed here. A tool added to the bar needs
    // its name at the same place in the list below, and both uses of 35 have to change with it.
    ASSERT_EQ(bar->tools.size(), 35);
    static const char* const names[] = {
        "selectTool", "freeHandSelectTool", "magicWandTool", "unselectTool", "layerMoveTool", "straightLineTool",
        "polylineTool", "elipArcTool", "bSplineTool", "bezierTool", "circleTool", "ellipseTool", "rectTool",
        "squareTool", "brushTool", "airbrushTool", "smudgeTool", "cleanupTool", "horizontalCutTool",
        "verticalCutTool", "mirrorFlipTool", "mirrorYTool", "mirrorXTool", "stitchTool", "writeTool",
        "transformTool", "freeTransformTool", "insertRemovePixelsTool", "measureTool", "fillTool", "zoomInTool",
        "zoomOutTool", "explodeTool", "undoTool", "redoTool"};
    for (int i = 0; i < 35; ++i) {
        SCOPED_TRACE(names[i]);
        ToolBase* t = win->namedTool(names[i]);
        ASSERT_EQ(bar->tools[i], t) << "button order";
        // Begin and end are sent as a pair for each tool, so that the next one starts with the
        // action enabled again.
        emit t->beginDrawEditSig();
        EXPECT_EQ(convert->isEnabled(), !holding.contains(QString::fromLatin1(names[i])));
        emit t->endDrawEditSig();
        EXPECT_TRUE(convert->isEnabled());
    }
}

TEST(WiringTools, CloseWithoutAToolSelectsTheLayerMoveTool)
{
    Win win;
    ToolBase* move = win->namedTool("layerMoveTool");
    ToolBase* brush = win->namedTool("brushTool");
    ASSERT_EQ(win.ctrl()->currentTool(), brush) << "a new document starts with the brush";
    auto* wand = qobject_cast<MagicWandTool*>(win->namedTool("magicWandTool"));
    // The argument names the tool to go back to. Null falls back to the layer move tool, while a
    // given tool, as the brush below, is selected itself.
    emit wand->closeSig(nullptr);
    EXPECT_EQ(win.ctrl()->currentTool(), move);
    auto* transform = qobject_cast<TransformTool*>(win->namedTool("transformTool"));
    emit transform->closeSig(brush);
    EXPECT_EQ(win.ctrl()->currentTool(), brush);
}

TEST(WiringTools, UndoAndRedoToolsRunTheCommandsUnlessProtected)
{
    Win win;
    win.useManualTimers();
    KanvoxDoc* doc = win->document();
    KanvoxView* view = win->canvasView();
    ASSERT_EQ(win.ctrl()->currentTool(), win->namedTool("brushTool"));
    const KanvoxImage& img = win.layer()->imageBuf;
    // Index 2 becomes the foreground, which the stroke is drawn in, and 0 the other colour. The
    // untouched layer is 0 as well, so a pixel of 2 can have come from nowhere but the stroke.
    win->penBrushPanel()->setBgFgIndxCol(2, img.color(2), 0, img.color(0));
    // A stroke along row 40 through the view's signals.
    emit view->mousePressSig(mouse(QEvent::MouseButtonPress, 20, 40, Qt::LeftButton));
    for (int x = 25; x <= 120; x += 5) {
        // The timers are fired after each move because the controller passes on just the first and
        // the newest move of a burst; without it the brush would miss the points between.
        emit view->mouseMoveSig(mouse(QEvent::MouseMove, x, 40, Qt::NoButton));
        win.timers.fireAll();
    }
    emit view->mouseReleaseSig(mouse(QEvent::MouseButtonRelease, 120, 40, Qt::LeftButton));
    // The pixel is reached through the document each time, not through a row pointer kept from
    // before, as undo and redo may change the layer or its buffer. x = 70 lies on the stroke from
    // 20 to 120.
    auto pixel = [&] { return win.layer()->imageBuf.scanLine(40)[70]; };
    const uint8_t drawn = pixel();
    ASSERT_EQ(drawn, 2) << "the stroke reached the layer in the foreground colour";
    KanvoxUnRedo* store = win->undoStore();
    // There has to be something to undo, or the refusal under protection below would prove
    // nothing.
    ASSERT_FALSE(store->undoStack.empty());
    auto* undo = qobject_cast<UnRedoTool*>(win->namedTool("undoTool"));
    auto* redo = qobject_cast<UnRedoTool*>(win->namedTool("redoTool"));

    emit doc->protectLayerSig(true, false);
    undo->doAction(false);
    EXPECT_EQ(pixel(), drawn) << "no undo while protected";
    emit doc->protectLayerSig(false, false);
    EXPECT_EQ(win.ctrl()->currentTool(), win->namedTool("brushTool")) << "the tool before protection is back";

    undo->doAction(false);
    EXPECT_EQ(pixel(), 0);
    // Redo is tried under protection right after an undo that worked, so there is a step waiting
    // that it could have brought back.
    emit doc->protectLayerSig(true, false);
    redo->doAction(false);
    EXPECT_EQ(pixel(), 0) << "no redo while protected";
    emit doc->protectLayerSig(false, false);
    redo->doAction(false);
    EXPECT_EQ(pixel(), drawn);
}

TEST(WiringTools, SelectionToolsAskForCursorSizeAndScroll)
{
    // The document is far larger than the 900 x 700 window, so both scroll bars have room to move.
    // With the default size the values set below would be cut back to the bars' end.
    Win win(8, 2000, 2000);
    KanvoxView* view = win->canvasView();
    CoordsWidget* coords = win->penBrushPanel()->coordsWidget();
    const struct {
        const char* tool;
        bool size;
    } cases[] = {{"selectTool", true}, {"layerMoveTool", true}, {"freeHandSelectTool", false},
                 {"magicWandTool", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        auto* t = qobject_cast<SelectToolBase*>(win->namedTool(c.tool));
        ASSERT_NE(t, nullptr);
        emit t->setCursor(QCursor(Qt::PointingHandCursor));
        EXPECT_EQ(view->inner()->cursor().shape(), Qt::PointingHandCursor);
        emit t->unsetCursor();
        EXPECT_NE(view->inner()->cursor().shape(), Qt::PointingHandCursor);
        // scrollBySig() is relative, so both bars start from 0 in each round; then 0 + 12 and 0 +
        // 34 are the positions to expect.
        view->horizontalScrollBar()->setValue(0);
        view->verticalScrollBar()->setValue(0);
        emit t->scrollBySig(12, 34);
        EXPECT_EQ(view->horizontalScrollBar()->value(), 12);
        EXPECT_EQ(view->verticalScrollBar()->value(), 34);
        if (auto* s = qobject_cast<SelectTool*>(t)) {
            // The read-out is emptied first so that a size left by an earlier case cannot be
            // mistaken for the new one.
            win->penBrushPanel()->clearSizeSlot();
            const QString before = coords->infoText();
            emit s->showSize(QRect(0, 0, 21, 13));
            EXPECT_EQ(coords->infoText() != before, c.size);
        }
    }
    // Override cursors are kept on a stack for the whole application and outlive the window. The
    // stack is emptied here because the next test expects none to be left at its end.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

TEST(WiringTools, ACursorAskedForUnderTheWaitCursorShowsOnceTheWaitEnds)
{
    // A tool asks for its cursor while a command at work shows the wait
    // cursor (the view holding a cursor of its own or not, under one wait
    // or two): the wait cursor stays up till the command ends, then the
    // tool's shows, over the application and on the canvas.
    const auto top = [] {
        // The result is -1 when no override cursor is set. Zero could not stand for that, since it
        // is the value of Qt::ArrowCursor.
        const QCursor* c = QApplication::overrideCursor();
        return c ? int(c->shape()) : -1;
    };
    const struct {
        const char* name;
        bool cursorBefore;
        int waits;
    } cases[] = {{"none before", false, 1}, {"one before", true, 1}, {"nested waits", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Win win;
        KanvoxView* view = win->canvasView();
        auto* t = qobject_cast<SelectToolBase*>(win->namedTool("selectTool"));
        ASSERT_NE(t, nullptr);
        if (c.cursorBefore)
            emit t->setCursor(QCursor(Qt::CrossCursor));
        {
            // The wait cursors are held in a vector so that they can be ended one at a time, the
            // newest first, as nested commands end.
            std::vector<std::unique_ptr<WaitCursor>> waits;
            for (int i = 0; i < c.waits; ++i)
                waits.push_back(std::make_unique<WaitCursor>());
            emit t->setCursor(QCursor(Qt::PointingHandCursor));
            // i is the number of waits still running. With two, the wait cursor is checked at 2
            // and again at 1, so the end of the inner wait must not let the tool's cursor through
            // early.
            for (int i = c.waits; i > 0; --i) {
                EXPECT_EQ(top(), int(Qt::WaitCursor)) << i;
                waits.pop_back();
            }
        }
        EXPECT_EQ(top(), int(Qt::PointingHandCursor));
        EXPECT_EQ(view->inner()->cursor().shape(), Qt::PointingHandCursor);
        emit t->unsetCursor();
        // No override cursor may be left once the tool gives its own back; one that the waits had
        // stacked twice would show here.
        EXPECT_EQ(top(), -1);
    }
}

TEST(WiringTools, UnselectDropsARectangleSelectionFromItsButtonAndItsKey)
{
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey);
        Win win;
        win.useManualTimers();
        KanvoxDoc* doc = win->document();
        KanvoxView* view = win->canvasView();
        win->toolBar()->selectTool(win->namedTool("selectTool"), true);
        ASSERT_EQ(win.ctrl()->currentTool(), win->namedTool("selectTool"));
        // The drag goes from (20, 20) to (60, 50) and both end pixels belong to the selection,
        // which makes it 60 - 20 + 1 = 41 wide and 50 - 20 + 1 = 31 high.
        emit view->mousePressSig(mouse(QEvent::MouseButtonPress, 20, 20, Qt::LeftButton));
        emit view->mouseMoveSig(mouse(QEvent::MouseMove, 60, 50, Qt::LeftButton));
        win.timers.fireAll();
        emit view->mouseReleaseSig(mouse(QEvent::MouseButtonRelease, 60, 50, Qt::LeftButton));
        settle();
        // A selection counts as a layer of the document, so the count goes from 1 to 2 here and
        // back to 1 when it is dropped.
        ASSERT_EQ(doc->count, 2) << "the rectangle made a selection";
        CoordsWidget* coords = win->penBrushPanel()->coordsWidget();
        EXPECT_EQ(coords->infoText(), "41x31");
        // In the round with the button the main layer is made current first, so unselecting must
        // also work when the selection is not the current layer.
        if (!byKey) {
            doc->selectLayer(0); // the main layer chosen in the layer list: the selection stays
            ASSERT_EQ(doc->currentLayer(), doc->mainLayer);
            ASSERT_EQ(doc->count, 2);
        }

        if (byKey) {
            // The key press is meant for the window's shortcut, and Qt matches a shortcut of this
            // kind just in the active window, so the test waits for that before sending it.
            QApplication::setActiveWindow(win.w.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(win.w.get(), 120000));
            QTest::keyClick(win->canvasView(), Qt::Key_D, Qt::ControlModifier);
        } else {
            emit win->namedTool("unselectTool")->activated(win->namedTool("unselectTool"));
        }
        settle();
        EXPECT_EQ(doc->count, 1) << "the selection is dropped";
        EXPECT_EQ(doc->currentLayer(), doc->mainLayer);
        EXPECT_EQ(win.ctrl()->currentTool(), win->namedTool("selectTool")) << "a one-shot tool leaves the tool";
        EXPECT_EQ(coords->infoText(), "") << "no selection size once it is gone";

        // A stroke outside where the selection was reaches the layer.
        win->toolBar()->selectTool(win->namedTool("brushTool"), true);
        const KanvoxImage& img = win.layer()->imageBuf;
        win->penBrushPanel()->setBgFgIndxCol(2, img.color(2), 0, img.color(0));
        emit view->mousePressSig(mouse(QEvent::MouseButtonPress, 100, 100, Qt::LeftButton));
        for (int x = 105; x <= 150; x += 5) {
            emit view->mouseMoveSig(mouse(QEvent::MouseMove, x, 100, Qt::LeftButton));
            win.timers.fireAll();
        }
        emit view->mouseReleaseSig(mouse(QEvent::MouseButtonRelease, 150, 100, Qt::LeftButton));
        settle();
        // The row and column lie in the middle of the stroke, which runs from (100, 100) to (150,
        // 100), well outside the old selection.
        EXPECT_EQ(win.layer()->imageBuf.scanLine(100)[125], 2);
    }
}

TEST(WiringTools, ReadOutsShowABurstsLastMoveFormattedOncePerFrame)
{
    Win win;
    win.useManualTimers();
    KanvoxView* view = win->canvasView();
    CoordsWidget* coords = win->penBrushPanel()->coordsWidget();
    win->toolBar()->selectTool(win->namedTool("brushTool"), true);
    const KanvoxImage& img = win.layer()->imageBuf;
    win->penBrushPanel()->setBgFgIndxCol(2, img.color(2), 0, img.color(0));
    const int before = coords->formattedCount();
    emit view->mousePressSig(mouse(QEvent::MouseButtonPress, 20, 40, Qt::LeftButton));
    // every move handed on at once, as when each takes longer than its delay
    for (int x = 21; x <= 120; ++x) {
        // The line zigzags over three rows so that the position changes in both directions. The
        // last move has 120 % 3 = 0 and so ends at (120, 40).
        emit view->mouseMoveSig(mouse(QEvent::MouseMove, x, 40 + x % 3, Qt::LeftButton));
        // The held move is handed to the tool at once, but no timer is fired. The tool therefore
        // gets all hundred moves, while the read-outs wait for their frame.
        win.ctrl()->flushMoves();
    }
    EXPECT_EQ(coords->formattedCount(), before) << "nothing formatted between frames";
    win.timers.fireAll();
    // The read-out counts columns from 1, so x = 120 is shown as 121. Rows are counted from the
    // bottom edge: in a document 150 high, y = 40 is shown as 150 - 40 = 110.
    EXPECT_EQ(coords->xText(), "121");
    EXPECT_EQ(coords->yText(), "110");
    EXPECT_TRUE(coords->infoText().startsWith("0-RGB")) << coords->infoText().toStdString();
    const int frame = coords->formattedCount();
    EXPECT_EQ(frame, before + 2) << "the coordinates and the colour, once each";

    // A frame that ends on the pixel already shown formats nothing.
    for (const QPoint p : {QPoint(60, 60), QPoint(120, 40)}) {
        // The first move leaves the shown pixel and the second comes back to it. What counts is
        // the position when the frame fires, not that the pointer was elsewhere in between.
        emit view->mouseMoveSig(mouse(QEvent::MouseMove, p.x(), p.y(), Qt::LeftButton));
        win.ctrl()->flushMoves();
    }
    win.timers.fireAll();
    EXPECT_EQ(coords->formattedCount(), frame);
    emit view->mouseReleaseSig(mouse(QEvent::MouseButtonRelease, 120, 40, Qt::LeftButton));
    settle();
    EXPECT_EQ(coords->xText(), "121");
    // At x = 80 the zigzag has 80 % 3 = 2, so the stroke passes through row 42 there.
    EXPECT_EQ(win.layer()->imageBuf.scanLine(42)[80], 2) << "the stroke was drawn";
}

TEST(WiringTools, ThePixelReadOutShowsTheFilledColourAtOnce)
{
    Win win;
    win.useManualTimers();
    KanvoxView* view = win->canvasView();
    CoordsWidget* coords = win->penBrushPanel()->coordsWidget();
    const KanvoxImage& img = win.layer()->imageBuf;
    win->penBrushPanel()->setBgFgIndxCol(2, img.color(2), 0, img.color(0));
    win->toolBar()->selectTool(win->namedTool("fillTool"), true);
    // A move without a button fills the read-out before the click, and its text begins with the
    // pixel's index, 0. No move follows the click, so the change to 2 has to come from the fill
    // itself.
    emit view->mouseMoveSig(mouse(QEvent::MouseMove, 30, 30, Qt::NoButton));
    win.timers.fireAll();
    ASSERT_TRUE(coords->infoText().startsWith("0-RGB")) << coords->infoText().toStdString();
    emit view->mousePressSig(mouse(QEvent::MouseButtonPress, 30, 30, Qt::LeftButton));
    emit view->mouseReleaseSig(mouse(QEvent::MouseButtonRelease, 30, 30, Qt::LeftButton));
    settle();
    ASSERT_EQ(win.layer()->imageBuf.scanLine(30)[30], 2) << "the fill reached the layer";
    EXPECT_TRUE(coords->infoText().startsWith("2-RGB")) << coords->infoText().toStdString();
}

TEST(WiringBrowser, BrowseCommandsOpenTheBrowserInTheirModeAtTheImageFolder)
{
    loadTestMessages();
    Win w;
    const QString folder = tempFolder();
    QString plain = folder;
    // The path is handed over without a slash at its end. The browser and the window both give it
    // back with exactly one, which the checks below add.
    while (plain.endsWith('/'))
        plain.chop(1);
    IconViewDlg* browser = w->imageBrowser();
    QSignalSpy finished(browser, &IconViewDlg::setImagePathSig);
    const struct {
        void (KanvoxApp::*command)();
        int mode;
    } commands[] = {
        {&KanvoxApp::slotFileBrowse, BrowseOpenDocument},
        {&KanvoxApp::slotLayerBrowse, BrowseLayer},
        {&KanvoxApp::browseBrushSlot, BrowseBrush},
        {&KanvoxApp::slotBrowseRepeatImage_ForDrawingInRepeat, BrowseRepeatForDrawingInRepeat},
        {&KanvoxApp::slotBrowseRepeatImage_ForRepeatLayer, BrowseRepeatForRepeatLayer},
    };
    int loads = 0;
    for (const auto& c : commands) {
        SCOPED_TRACE(c.mode);
        w->setImagePath(plain);
        (w.w.get()->*c.command)();
        EXPECT_TRUE(browser->isVisible());
        EXPECT_EQ(browser->currentBrowseMode(), c.mode);
        EXPECT_EQ(browser->currentFolder(), plain + "/");
        // loads counts the rounds already done, so this waits for one finish signal more than
        // those gave. The loader has to be idle too, so that the next command does not start while
        // this load is running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > loads && !browser->isLoadRunning(); }, 20000));
        ++loads;
        // The finished load hands its folder back to the window.
        EXPECT_EQ(w->fileDialogFolder(), plain + "/");
    }
    browser->close();
    settle();
    EXPECT_FALSE(browser->isVisible());
}

namespace {

void activate(KanvoxApp* w)
{
    QApplication::setActiveWindow(w);
    // The wait may last up to two minutes. A failed ASSERT leaves just this helper, and the caller
    // goes on after it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, 120000));
}

bool canvasHasFocus(KanvoxApp* w)
{
    QWidget* f = QApplication::focusWidget();
    // The focus may be on the view or on a widget inside it, and both count. With no focus widget
    // at all the answer is false.
    return f && (f == w->canvasView() || w->canvasView()->isAncestorOf(f));
}

} // namespace

TEST(WiringKeys, SpaceTakesTheColourUnderThePointer)
{
    Win win(24);
    win.useManualTimers();
    activate(win.w.get());
    // A 24-bit row has three bytes per pixel, so x = 30 starts at byte 90.
    uint8_t* px = win.layer()->imageBuf.scanLine(20) + 3 * 30;
    px[0] = 10;
    px[1] = 200;
    px[2] = 30;
    // The pointer is put in the middle of the pixel, at 30.5 and 20.5 times the zoom, so that
    // cutting the result to whole numbers stays inside it. At zoom 2, for instance, x is 61, and
    // 61 / 2 still falls in column 30.
    const double z = win.ctrl()->zoomX;
    // The move is still held by the controller when the key comes.
    emit win->canvasView()->mouseMoveSig(mouse(QEvent::MouseMove, int(30.5 * z), int(20.5 * z)));
    // The timers are not fired before the key, so the pick has to use the held position. The key
    // goes to the central area and not to the canvas.
    QTest::keyClick(win->centralArea(), Qt::Key_Space);
    ColorChangeBtn* swatches = win->penBrushPanel()->swatches();
    EXPECT_EQ(swatches->activeSide() == 0 ? swatches->foreground() : swatches->background(), qRgba(10, 200, 30, 255));
}

TEST(WiringKeys, AfterATypedPanelValueTheKeysAreTheWindowsAgain)
{
    struct Case {
        const char* name;
        const char* tool; // selected first
        // A function and not a pointer, because each case builds its own window and the field
        // exists just from then on.
        std::function<QSpinBox*(KanvoxApp*)> field;
    } const cases[] = {
        {"pen width", "brushTool", [](KanvoxApp* w) { return w->penBrushPanel()->penBrushSet()->xSpinBox(); }},
        {"fill tolerance", "fillTool",
         [](KanvoxApp* w) { return w->findChild<FillToolProp*>()->toleranceBox; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Win win;
        activate(win.w.get());
        win->toolBar()->selectTool(win->namedTool(c.tool), true);
        QSpinBox* box = c.field(win.w.get());
        ASSERT_TRUE(box && box->isVisible());
        auto type = [&](const char* digits) {
            box->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(box->hasFocus());
            // Selecting the old text makes the digits replace it; otherwise they would be added to
            // the value already there.
            box->selectAll();
            QTest::keyClicks(box, digits);
        };
        // Escape ends the typing just as Return does: the typed 9 stays as the value and the focus
        // goes back to the canvas.
        for (Qt::Key end : {Qt::Key_Return, Qt::Key_Escape}) {
            type("9");
            QTest::keyClick(box, end);
            EXPECT_EQ(box->value(), 9);
            EXPECT_TRUE(canvasHasFocus(win.w.get())) << "after " << end;
        }
        // A letter of the window's keys chooses its tool, and stays out of the field.
        type("12");
        QTest::keyClick(box, Qt::Key_M);
        EXPECT_EQ(win.ctrl()->currentTool(), win->namedTool("selectTool"));
        EXPECT_EQ(box->cleanText(), "12");
    }
}

namespace {

// T, then an antialiased "Ab" inserted from the text panel; the text layer.
Layer* insertText(Win& win)
{
    QTest::keyClick(win->canvasView(), Qt::Key_T);
    EXPECT_EQ(win.ctrl()->currentTool(), win->namedTool("writeTool"));
    auto* panel = win->findChild<TextFontSelect*>();
    // The function returns a pointer, so it cannot use the ASSERT macros, which need a void
    // function. It reports failure as null, and the callers assert on that.
    if (!panel)
        return nullptr;
    panel->textEditor()->setPlainText("Ab");
    // A click toggles the box, so it is clicked just when unchecked.
    if (!panel->antiAliasBox()->isChecked())
        panel->antiAliasBox()->click();
    // The insertion counts as done if the document has gained exactly one layer. That layer is
    // then the current one, which is what the function returns.
    const int before = win->document()->count;
    panel->insertButton()->click();
    settle();
    return win->document()->count == before + 1 ? win.layer() : nullptr;
}

// The alpha of each pixel of a 32-bit layer: where the text covers it (the
// gradient's colours are dithered at random).
std::vector<uint8_t> coverage(const KanvoxImage& img)
{
    // The image has to have four bytes per pixel with alpha as the last: the alpha of x = 2 is
    // byte 4 * 2 + 3 = 11 of its row.
    std::vector<uint8_t> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            out.push_back(img.scanLine(y)[4 * x + 3]);
    return out;
}

} // namespace

TEST(WiringQuiet, TextAfterAGradientFillDrawsOnlyItsOwnArea)
{
    auto linearGradient = [](Win& win) {
        const KanvoxImage& img = win.layer()->imageBuf;
        win->penBrushPanel()->setBgFgIndxCol(1, img.color(1), 2, img.color(2));
        win->penBrushPanel()->brushStyleChangedSlot(GradientBrush);
        win->penBrushPanel()->gradientTypeChangedSlot(LinearAnyDirection);
    };
    // The same text without a fill before it.
    QRect refPos;
    // The reference window lives in its own block and is gone before the second one is built. Just
    // the text's position and its alpha values are kept for the comparison.
    std::vector<uint8_t> refPixels;
    {
        Win win;
        activate(win.w.get());
        linearGradient(win);
        Layer* text = insertText(win);
        ASSERT_TRUE(text);
        ASSERT_EQ(text->imageBuf.type(), RGBA);
        refPos = text->pos;
        refPixels = coverage(text->imageBuf);
    }

    Win win;
    activate(win.w.get());
    linearGradient(win);
    KanvoxView* view = win->canvasView();
    Layer* main = win.layer();
    win->toolBar()->selectTool(win->namedTool("fillTool"), true);
    // The committed image is copied before the click. The wait below compares with it, since a
    // preview can change the shown image without anything being committed.
    const std::vector<uint8_t> unfilled = toolstest::imageBytes(main->origBuf);

    // Output is captured from here on, so the fill, the colour changes and the text insertion all
    // have to run without the program printing anything.
    OutputCapture out;
    // A click: the press shows the fill, the release commits it.
    emit view->mousePressSig(mouse(QEvent::MouseButtonPress, 20, 20, Qt::LeftButton));
    emit view->mouseReleaseSig(mouse(QEvent::MouseButtonRelease, 20, 20, Qt::LeftButton));
    // Done when the fill is in the committed image and the shown one is it.
    QTRY_VERIFY_WITH_TIMEOUT(toolstest::imageBytes(main->origBuf) != unfilled &&
                                 toolstest::imageBytes(main->imageBuf) == toolstest::imageBytes(main->origBuf),
                             20000);
    const std::vector<uint8_t> filled = toolstest::imageBytes(main->imageBuf);

    // Another colour redraws no committed fill.
    const KanvoxImage& img = main->imageBuf;
    win->penBrushPanel()->setBgFgIndxCol(3, img.color(3), 2, img.color(2));
    // The gradient's own colours are put back, so that the text is inserted with the same settings
    // as in the reference window.
    win->penBrushPanel()->setBgFgIndxCol(1, img.color(1), 2, img.color(2));
    settle();
    EXPECT_TRUE(toolstest::imageBytes(main->imageBuf) == filled);

    Layer* text = insertText(win);
    ASSERT_TRUE(text);
    EXPECT_EQ(programOutput(out), QString());
    EXPECT_EQ(text->pos, refPos);
    EXPECT_TRUE(coverage(text->imageBuf) == refPixels);
    EXPECT_TRUE(toolstest::imageBytes(main->imageBuf) == filled) << "the fill stays as it was";
}

TEST(WiringQuiet, CtrlShiftHDrawsNothingOnTheNewStrip)
{
    MergingClock clock;
    Win win;
    // The engine is given a pointer to the clock, which is declared ahead of the window so that it
    // is destroyed after it.
    win->drawEngine()->setClock(&clock);
    activate(win.w.get());
    OutputCapture out;
    // Shift first, as a keyboard gives it: the colour pick redraws the canvas
    // as a piece that waits to be merged.
    QTest::keyClick(win->canvasView(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(win->document()->count, 2) << "the strip is made";
    win->drawEngine()->commitPendingDirectDraws(); // as the merge timer does
    settle();
    EXPECT_EQ(programOutput(out), QString());
    win->drawEngine()->setClock(nullptr);
}

namespace {

// A move over the canvas with the buttons and keys held, as the window
// system sends it.
void moveOnCanvas(QWidget* inner, QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    // A move is caused by no button, hence Qt::NoButton, while the buttons held down are passed
    // separately. QTest::mouseMove() takes neither buttons nor modifiers, so the event is built by
    // hand; sendEvent() handles it before returning, which lets it live on the stack.
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(inner->mapToGlobal(p)), Qt::NoButton, buttons, mods);
    QApplication::sendEvent(inner, &e);
}

} // namespace

// A stroke held pending with Ctrl is finished by the next press, which asks
// for a painter of its own while the press's painter is in the brush's hands;
// the press goes on drawing with the painter it was given.
TEST(WiringStrokePainter, PressAfterACtrlStrokeFinishesItAndDrawsOn)
{
    Win win;
    win.useManualTimers();
    ASSERT_EQ(win.ctrl()->currentTool(), win->namedTool("brushTool"));
    const KanvoxImage& img = win.layer()->imageBuf;
    win->penBrushPanel()->setBgFgIndxCol(2, img.color(2), 0, img.color(0));
    QWidget* inner = win->canvasView()->inner();
    win->canvasView()->setFocus();

    // Ctrl is sent as a key press and also set on each mouse event, since a handler may follow
    // either. It is released after the button, so the stroke ends with Ctrl still down and stays
    // pending.
    QTest::keyPress(win->canvasView(), Qt::Key_Control, Qt::ControlModifier);
    QTest::mousePress(inner, Qt::LeftButton, Qt::ControlModifier, QPoint(20, 30));
    for (int x = 25; x <= 60; x += 5) {
        moveOnCanvas(inner, QPoint(x, 30), Qt::LeftButton, Qt::ControlModifier);
        win.timers.fireAll();
    }
    QTest::mouseRelease(inner, Qt::LeftButton, Qt::ControlModifier, QPoint(60, 30));
    QTest::keyRelease(win->canvasView(), Qt::Key_Control, Qt::NoModifier);

    QTest::mousePress(inner, Qt::LeftButton, Qt::NoModifier, QPoint(20, 80));
    for (int x = 25; x <= 60; x += 5) {
        moveOnCanvas(inner, QPoint(x, 80), Qt::LeftButton, Qt::NoModifier);
        win.timers.fireAll();
    }
    QTest::mouseRelease(inner, Qt::LeftButton, Qt::NoModifier, QPoint(60, 80));
    settle();

    // The committed image is read and not the shown one, so a stroke that is still a preview does
    // not pass.
    const KanvoxImage& committed = win.layer()->origBuf;
    EXPECT_EQ(committed.scanLine(30)[40], 2) << "the pending stroke was finished";
    EXPECT_EQ(committed.scanLine(80)[40], 2) << "the press after it drew its own stroke";
    // Row 55 lies halfway between the strokes at 30 and 80. It has to be untouched, or the second
    // press would have drawn a line on from the first stroke.
    EXPECT_EQ(committed.scanLine(55)[40], 0);
}

// A rectangle's drag whose preview refresh paints the view at once (the last
// paint is long past) while the tools owe it a redraw: the redraw asks for a
// painter in the middle of the rectangle's draw, which goes on with the
// painter it saved.
TEST(WiringStrokePainter, RectangleDragRedrawnInsideItsOwnPreview)
{
    int64_t now = 0; // outlives the window
    Win win;
    win.useManualTimers();
    // Each reading of the clock moves it on by a large step, so no refresh finds the last paint
    // recent enough to put its own off.
    win->canvasView()->setClock([&now] { return now += 1000000000; });
    auto* rect = qobject_cast<RectTool*>(win->namedTool("rectTool"));
    ASSERT_NE(rect, nullptr);
    win.ctrl()->setCurrentTool(rect, false);
    const KanvoxImage& img = win.layer()->imageBuf;
    win->penBrushPanel()->setBgFgIndxCol(2, img.color(2), 0, img.color(0));
    QWidget* inner = win->canvasView()->inner();

    // on screen, so that a refresh paints at once
    QApplication::processEvents();
    // Qt paints nothing for a window that is not exposed, and the paint in the middle of the drag,
    // which this test is about, would then not happen.
    ASSERT_TRUE(win->windowHandle() && win->windowHandle()->isExposed());
    QTest::mousePress(inner, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    for (int x = 30; x <= 70; x += 10) {
        win->canvasView()->repaint();
        moveOnCanvas(inner, QPoint(x, x), Qt::LeftButton, Qt::NoModifier);
        win.timers.fireAll();
    }
    win->canvasView()->repaint();
    // The last move is not followed by fireAll(), so the release comes right behind it and has to
    // end the rectangle at (80, 70) all the same.
    moveOnCanvas(inner, QPoint(80, 70), Qt::LeftButton, Qt::NoModifier);
    QTest::mouseRelease(inner, Qt::LeftButton, Qt::NoModifier, QPoint(80, 70));
    settle();

    const KanvoxImage& committed = win.layer()->origBuf;
    // The rectangle runs from (20, 20) to (80, 70), so (50, 20) is in the middle of its top edge
    // and (50, 45) is its centre, which an outline leaves empty.
    EXPECT_EQ(committed.scanLine(20)[50], 2) << "the rectangle's outline reached the layer";
    EXPECT_EQ(committed.scanLine(45)[50], 0) << "an outline only";
}
