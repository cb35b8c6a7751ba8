/*
 * Drives the paint program's main window through Google Test and checks what it shows and which
 * child widgets it has built. A test makes its own window, loads or creates a picture, then calls
 * slots, triggers actions or emits the signals of panels directly. The Caption tests read the
 * title, the State tests read enabled actions, undo steps and layer data, and the Wiring tests
 * look up children to see when dialogs and panels come into being and whether they are connected.
 * Where work is posted rather than done at once, settle() has to run before the result is read.
 */
#include "AnsweringWindow.h"
#include "WindowTestUtil.h"

#include "browser/IconViewDlg.h"
#include "dialogs/AutoSaveLoadDialog.h"
#include "core/ConfigFile.h"
#include "dialogs/ColorRemapDialog.h"
#include "dialogs/DrawingInRepeatDlg.h"
#include "dialogs/HistogramDlg.h"
#include "dialogs/LayerSelDlg.h"
#include "dialogs/MultiplePasteDlg.h"
#include "dialogs/ReduceColorDlg.h"
#include "document/AutoSaver.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "mainwindow/ActionWithID.h"
#include "mainwindow/KanvoxApp.h"
#include "engine/KanvoxDraw.h"
#include "panels/ColPaletteDlg.h"
#include "panels/PenBrushSet.h"
#include "panels/PenBrushUtil.h"
#include "tools/DialogResize.h"
#include "tools/DrawToolBar.h"
#include "tools/InsertRemovePixels.h"
#include "tools/InsertRemovePixelsTool.h"
#include "tools/InsertRemovePixelsDialog.h"
#include "tools/RectTool.h"
#include "tools/StraightLineTool.h"
#include "tools/TextFontSelect.h"
#include "tools/BezierTool.h"
#include "tools/CleanupTool.h"
#include "tools/FillTool.h"
#include "tools/LineTool.h"
#include "tools/MagicWandTool.h"
#include "tools/MeasureToolProp.h"
#include "tools/BrushToolProp.h"
#include "tools/FillToolProp.h"
#include "tools/StitchOptions.h"
#include "tools/SprayOptions.h"
#include "tools/SelectProp.h"
#include "tools/SprayTool.h"
#include "tools/StitchTool.h"
#include "tools/ToolsCtrl.h"
#include "tools/TransformDialogs.h"
#include "view/GridPropDlg.h"
#include "widgets/SpinBoxTrampoline.h"
#include "view/KanvoxView.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QDialog>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace wintest;

namespace {

// A window whose unsaved-changes answer and command switch a test sets
// and counts.
class TestWindow : public AnsweringWindow {
public:
    // Records the id instead of running the command, so a test can see what reached the switch
    // without its effects. A test that wants the real command writes KanvoxApp::menuActivated(id):
    // the qualified call bypasses this override.
    void menuActivated(int id) override { commands << id; }
    using KanvoxApp::setResizePixelSize;
    // Ids in the order they arrived. Nothing clears the list by itself, so a test that checks in
    // stages must clear it in between.
    QList<int> commands;
};

using TestWindowPtr = std::unique_ptr<TestWindow, WindowDeleter>;

// Hands the caller a fresh window with no document opened by the test yet. The pointer carries
// WindowDeleter, so the window is taken down by that deleter and not by a plain delete.
TestWindowPtr makeWindow()
{
    return TestWindowPtr(new TestWindow);
}

// The name must belong to an existing action, because the result of the lookup is dereferenced at
// once. Callers inside loops add the name to the failure text, since this helper reports only a
// bool.
bool enabled(KanvoxApp* w, const char* action)
{
    return w->action(action)->isEnabled();
}

// Gathers the window's descendants of type T as plain QObject pointers. With the type erased, the
// instantiations for different dialogs share one signature and fit the same function pointer in a
// table of cases.
template <class T>
QObjectList dialogsOf(KanvoxApp* w)
{
    QObjectList found;
    for (T* d : w->findChildren<T*>())
        found << d;
    return found;
}

} // namespace

// Takes one window through its titles in turn: no document, new picture, loaded file, changed,
// saved. The strings are compared whole, so the two blanks before the size and the single one
// before the zoom count as well.
TEST(Caption, FollowsTheDocument)
{
    auto w = makeWindow();
    EXPECT_EQ(w->windowTitle(), "Dessinova 6.0.3694");
    // A new image is named by message 10: a name without any separator.
    w->document()->newDoc(1, 1, 8, qRgb(255, 255, 255), 2);
    // Message texts show up here as the letter M and their number, so M10 stands where the
    // picture's name goes, and M817 further down is the mark of a change.
    EXPECT_EQ(w->windowTitle(), "Dessinova 6.0.3694: M10  (1x1) 100%");

    w->loadDocSlot(writePng("a.png", 800, 600), false);
    EXPECT_EQ(w->windowTitle(), "Dessinova 6.0.3694: a.png  (800x600) 100%");
    // An unsaved change: the blank and message 817, gone once saved.
    KanvoxUnRedo* undo = w->undoStore();
    w->layerList()->pickLayer(0); // the current layer: nothing recorded
    EXPECT_FALSE(undo->isChanged());
    // Recording an undo step is enough to mark the document as changed; no pixel has to differ.
    // The assertion after it stops the test early if the step did not register, so a wrong title
    // is not blamed for it.
    w->document()->putUndoStack(LayerChangeType(2));
    ASSERT_TRUE(undo->isChanged());
    EXPECT_EQ(w->windowTitle(), "Dessinova 6.0.3694: a.png  (800x600) 100% M817");
    undo->setSaved();
    EXPECT_EQ(w->windowTitle(), "Dessinova 6.0.3694: a.png  (800x600) 100%");
}

// Fit to window: the title shows the zoom the view shows. Integer view
// rounds a fit of about 1.31 down to 1:1 and leaves a fit below 1 as it is.
TEST(Caption, FitToWindowShowsTheZoomOnScreen)
{
    auto w = makeWindow();
    // The view gets its real size only once the window is shown and the pending events have run.
    // The picture sizes below are computed from that size, so these steps come first.
    w->resize(1280, 900);
    w->show();
    settle();
    w->document()->newDoc(8, 8, 24, qRgb(255, 255, 255), 0);
    settle();
    KanvoxView* view = w->canvasView();
    const QSize v = view->visibleRect().size();
    // The picture sizes are cut to whole pixels, and a small view would make that cut matter. At
    // 300 pixels and a fit of 1.31 the picture is 229 wide, where one pixel changes the fit by
    // less than half a percent.
    ASSERT_GT(v.width(), 300);
    ASSERT_GT(v.height(), 300);
    w->setIntegerView(true);
    const struct {
        double fit;
        const char* shown; // empty: the exact fit
    } cases[] = {{1.31, " 100%"}, {0.5, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fit);
        // Dividing the view by the wanted fit gives a picture of the right size. For a view 1000
        // wide, a fit of 0.5 needs a picture of 2000 pixels and a fit of 1.31 one of 763.
        const int width = int(v.width() / c.fit), height = int(v.height() / c.fit);
        w->loadDocSlot(writePng("fit.png", width, height), false);
        // What the fit measures: scroll bars of the loaded picture may take
        // some of the view.
        const QSize at = view->visibleRect().size();
        w->action("fitToWindowAction")->trigger();
        // The smaller ratio wins, because both sides of the picture have to fit. It is taken again
        // from the view as it is after loading, as c.fit is only the target the picture was sized
        // for.
        const float fit = std::min(float(at.height()) / float(height), float(at.width()) / float(width));
        // The percentage is cut, not rounded. The tiny addition keeps a product such as
        // 56.99999999999 from being cut to 56 when 57 is meant.
        const QString expected = *c.shown ? QString(c.shown) : QStringLiteral(" %1%").arg(int(fit * 100.0 + 1e-9));
        EXPECT_TRUE(w->windowTitle().endsWith(expected)) << w->windowTitle().toStdString();
        // The first check compares the title with the computed fit; this one compares it with the
        // scale the view reports. Both are needed, as a title could match the calculation while
        // the view shows something else.
        EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" %1%").arg(int(view->displayScaleX() * 100 + 1e-9))))
            << w->windowTitle().toStdString();
    }
}

// Opening a file, a new picture and choosing the curve tool change
// nothing: no title on the way shows the picture as changed, and the
// autosaver is never told it was.
TEST(Caption, NeverShowsAnUnchangedPictureAsChanged)
{
    auto w = makeWindow();
    w->show();
    QStringList titles;
    // Collects the titles as they are set, not just the last one. A change mark that appears and
    // vanishes again within one step would be missed by reading the title afterwards.
    QObject::connect(w.get(), &QWidget::windowTitleChanged, [&](const QString& t) { titles << t; });
    // The first argument of this signal tells whether the document counts as changed. Emissions
    // with false are allowed in the steps below; one with true fails the test.
    QSignalSpy changed(w->undoStore(), &KanvoxUnRedo::documentChanged);
    const struct {
        const char* step;
        std::function<void()> run;
    } steps[] = {
        {"open", [&] { w->loadDocSlot(writePng("plain.png", 30, 20), false); }},
        {"curve tool", [&] { w->toolController()->setCurrentTool(w->namedTool("bezierTool"), false); }},
        {"brush", [&] { w->toolController()->setCurrentTool(w->namedTool("brushTool"), false); }},
        {"open again", [&] { w->loadDocSlot(writePng("again.png", 40, 20), true); }},
        {"new picture", [&] { w->document()->newDoc(8, 8, 8, qRgb(255, 255, 255), 2); }},
    };
    // The steps share one window and run in the order listed, so each starts from what the
    // previous one left, such as the curve tool still being chosen when the brush step begins.
    // Titles and signals are emptied first so that a failure belongs to the step named in the
    // trace.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        titles.clear();
        changed.clear();
        s.run();
        EXPECT_FALSE(w->undoStore()->isChanged());
        for (const QString& t : titles)
            EXPECT_FALSE(t.endsWith(" M817")) << t.toStdString();
        for (const QList<QVariant>& args : changed)
            EXPECT_FALSE(args.at(0).toBool());
    }
}

// The action needs two things at once: a changed document and a file name. The test tries changed
// without a name, changed with a name, and unchanged with a name; only the second may enable it.
TEST(State, RevertNeedsAFileName)
{
    auto w = makeWindow();
    w->document()->newDoc(4, 4, 8, qRgb(255, 255, 255), 2);
    // A new picture already carries a name, as its title shows, so it has to be cleared to get the
    // nameless case.
    w->document()->mainLayer->filename.clear();
    // Announces the change by calling the slot directly, so no edit or undo step is needed to
    // reach the state.
    w->documentChanged(true);
    EXPECT_FALSE(enabled(w.get(), "revertToSavedAction"));
    w->loadDocSlot(writePng("revert.png", 4, 4), false);
    w->documentChanged(true);
    EXPECT_TRUE(enabled(w.get(), "revertToSavedAction"));
    w->documentChanged(false);
    EXPECT_FALSE(enabled(w.get(), "revertToSavedAction"));
}

// Checks what is on offer right after a picture has been loaded and nothing edited: the menus and
// the actions that need a picture are on, while undo and redo are off because there is no step to
// take back or repeat. Repeat mode starts unchecked.
TEST(State, NewDocumentEnablesMenusAndClearsGuides)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("menus.png", 10, 10), false);
    for (const char* m : {"editMenu", "colorsMenu", "toolsMenu", "filtersMenu", "viewMenu", "imageMenu",
                          "recentLayersMenu"})
        EXPECT_TRUE(w->menu(m)->isEnabled()) << m;
    for (const char* a : {"layerLoadAction", "fileSaveAction", "fileSaveAsAction", "layerBrowseAction",
                          "filePrintAction", "editSelectAllAction", "editClearAction", "editCopyAction"})
        EXPECT_TRUE(enabled(w.get(), a)) << a;
    EXPECT_FALSE(enabled(w.get(), "editUndoAction"));
    EXPECT_FALSE(enabled(w.get(), "editRedoAction"));
    EXPECT_FALSE(w->action("repeatModeAction")->isChecked());
}

// Goes from one layer to two and back, checking the group at each count. The duplicate action is
// checked apart from the group, as it depends on which layer is current and not just on how many
// there are.
TEST(State, LayerCountSwitchesTheGroupOnChangesOnly)
{
    auto w = makeWindow();
    KanvoxDoc* doc = w->document();
    w->loadDocSlot(writePng("layers.png", 40, 30), false);
    // Save layer as needs a layer besides the main one, as the others do.
    const char* group[] = {"editCutAction", "layerSaveAction", "editDeleteAction", "editScaleAction",
                           "editMultiplePasteAction"};
    for (const char* a : group)
        EXPECT_FALSE(enabled(w.get(), a)) << a;

    KanvoxImage piece(w.get());
    piece.create(5, 5, 24);
    ASSERT_TRUE(doc->createNewLayer(piece, nullptr, 3, 3));
    // Makes the main layer current again before the checks. The group must be on even so, which
    // shows that it follows the number of layers and not the selection.
    doc->selectLayer(0);
    ASSERT_EQ(doc->count, 2);
    for (const char* a : group)
        EXPECT_TRUE(enabled(w.get(), a)) << a;
    EXPECT_FALSE(enabled(w.get(), "editDuplicateAction")); // the main layer is current
    EXPECT_TRUE(enabled(w.get(), "toolsFlattenAction"));

    doc->selectLayer(1);
    EXPECT_TRUE(enabled(w.get(), "editDuplicateAction"));
    // Takes the count from two back to one, the change that has to switch the group and flattening
    // off again.
    doc->deleteLayer(1);
    ASSERT_EQ(doc->count, 1);
    for (const char* a : group)
        EXPECT_FALSE(enabled(w.get(), a)) << a;
    EXPECT_FALSE(enabled(w.get(), "toolsFlattenAction"));
    // A further change with one layer leaves the group alone.
    w->action("editCutAction")->setEnabled(true);
    // The count is still one, while the cut action has just been switched on by hand. If the
    // window set the group on every layer operation, the action would go off here.
    w->layerOp();
    EXPECT_TRUE(enabled(w.get(), "editCutAction"));
}

// Walks through the image types and compares the enabled conversions with a table. Some entries
// are not what one might expect: greyscale and bilevel pictures keep all four conversions,
// including the one to greyscale.
TEST(State, ConversionsFollowTheLayerType)
{
    auto w = makeWindow();
    KanvoxDoc* doc = w->document();
    const char* conversions[] = {"colorTrueToCmapAction", "colorCmapToTrueAction", "toRgbaAction",
                                 "colorGreyscaleAction"};
    // The four flags stand in the order of the conversions array above. For RGBA, {true, true,
    // false, false} means that converting to RGBA and to greyscale is off. A new entry in one
    // array needs its counterpart in the other.
    struct Case {
        int type;
        bool expected[4];
    } cases[] = {
        {CMAP, {false, true, true, true}},   {TRUE_COL, {true, false, true, true}},
        {RGBA, {true, true, false, false}},  {GREYSCALE, {true, true, true, true}},
        {BILEVEL, {true, true, true, true}},
    };
    doc->newDoc(6, 6, 24, qRgb(255, 255, 255), 0);
    for (const Case& c : cases) {
        // Overwrites just the type field of the image header; the pixels stay those of the 24-bit
        // picture made above. That is enough here because the actions are read and nothing is
        // drawn or converted on purpose. The slot is then called by hand, since writing the field
        // announces nothing.
        doc->mainLayer->imageBuf.data()->type = uint8_t(c.type);
        w->layerChangedSlot(doc->mainLayer);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(enabled(w.get(), conversions[i]), c.expected[i]) << c.type << " " << conversions[i];
        EXPECT_EQ(enabled(w.get(), "colorRemapDialogAction"), c.type == CMAP);
        EXPECT_EQ(enabled(w.get(), "selectByColorAction"), c.type == CMAP);
        EXPECT_EQ(w->menu("noiseMenu")->isEnabled(), c.type == CMAP);
        EXPECT_EQ(w->menuItem(220)->isEnabled(), c.type == CMAP);
    }
    // While a curve is edited only greyscale stays, and not for RGBA.
    for (int type : {int(CMAP), int(RGBA)}) {
        doc->mainLayer->imageBuf.data()->type = uint8_t(type);
        w->disableConvertImageOps();
        // Stops at three because the fourth entry is the greyscale conversion, which follows its
        // own rule and is checked on the next line.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(enabled(w.get(), conversions[i])) << type;
        EXPECT_EQ(enabled(w.get(), "colorGreyscaleAction"), type != RGBA);
        EXPECT_FALSE(w->menu("colorConvertMenu")->isEnabled());
        for (const char* a : {"colNumDlgAction", "reduceColDlgAction", "colorRemapDialogAction"})
            EXPECT_FALSE(enabled(w.get(), a)) << a;
        w->enableConvertImageOps();
        EXPECT_TRUE(w->menu("colorConvertMenu")->isEnabled());
        EXPECT_TRUE(enabled(w.get(), "colNumDlgAction"));
    }
    // Puts back the type that matches the 24-bit pixels, so the window is not taken down with a
    // picture whose header and data disagree.
    doc->mainLayer->imageBuf.data()->type = uint8_t(TRUE_COL);
}

// The first half sets the two offers directly and checks that the actions follow. The second half
// makes real undo steps by picking layers in the two selectors, and checks that either one adds
// exactly one step and moves the current layer.
TEST(State, UndoAndRedoOffers)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("undo.png", 8, 8), false);
    EXPECT_FALSE(w->undoOffered());
    // The argument says whether the stack is empty, so false turns the offer on and true turns it
    // off. No step is recorded here; only the announcement is tried.
    w->emptyUndo(false);
    EXPECT_TRUE(w->undoOffered());
    EXPECT_TRUE(enabled(w.get(), "editUndoAction"));
    w->emptyRedo(false);
    EXPECT_TRUE(w->redoOffered());
    EXPECT_TRUE(enabled(w.get(), "editRedoAction"));
    w->emptyUndo(true);
    w->emptyRedo(true);
    EXPECT_FALSE(enabled(w.get(), "editUndoAction"));
    EXPECT_FALSE(enabled(w.get(), "editRedoAction"));
    // A layer pick in either list records one layer-number step.
    KanvoxImage piece(w.get());
    piece.create(2, 2, 24);
    ASSERT_TRUE(w->document()->createNewLayer(piece, nullptr, 1, 1));
    KanvoxUnRedo* undo = w->undoStore();
    // Taken after the layer was created, so that whatever the creation recorded is not counted.
    // From here the size must grow by one with each pick: to before + 1, then before + 2.
    const size_t before = undo->undoStack.size();
    w->layerList()->pickLayer(0);
    EXPECT_EQ(undo->undoStack.size(), before + 1);
    EXPECT_EQ(w->document()->currentIndex, 0);
    // Picks the other layer this time. Picking the one that is already current would record
    // nothing, as the caption test relies on.
    w->compactLayerSelector()->pickLayer(1);
    EXPECT_EQ(undo->undoStack.size(), before + 2);
    EXPECT_EQ(w->document()->currentIndex, 1);
    EXPECT_TRUE(enabled(w.get(), "editUndoAction"));
}

// The window keeps the repeat action in step with the main layer, and the same action applies the
// dialog's numbers when a user toggles it. The test makes sure the first does not set off the
// second.
TEST(State, MainLayerChangeKeepsTheRepeatSettings)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("keep.png", 10, 10), false);
    DrawingInRepeatDlg* dialog = w->drawingInRepeatDialog();
    dialog->repeatTimesWidth()->setValue(3);
    dialog->repeatTimesHeight()->setValue(2);
    QAction* repeat = w->action("repeatModeAction");
    repeat->toggle();
    Layer* main = w->document()->mainLayer;
    ASSERT_EQ(main->tilex, 3);
    // Makes the dialog and the layer differ: the dialog now says 4 while the layer still has 3. If
    // the coming change of the main layer applied the dialog again, tilex would turn to 4 and give
    // it away.
    dialog->repeatTimesWidth()->setValue(4);
    w->document()->setMainLayerTiling(3, 2, Fraction(), Fraction(), true); // emits mainLayerChanged
    EXPECT_TRUE(repeat->isChecked());
    EXPECT_EQ(main->tilex, 3); // not re-applied
    // Other receivers of the toggle still hear it, and the window's slot runs
    // again on a real toggle.
    QSignalSpy toggles(repeat, &QAction::toggled);
    // Switching off and on again is a real toggle, so this time the waiting 4 must reach the
    // layer. The two toggles must also give two signals, which shows that the action's signals are
    // not left blocked.
    repeat->toggle();
    EXPECT_FALSE(main->useTiles);
    repeat->toggle();
    EXPECT_EQ(main->tilex, 4);
    EXPECT_EQ(toggles.count(), 2);
}

// Loading a second picture frees the layers of the first. The test looks at the autosave folder at
// that very moment, since looking after the load could not tell which of the two happened first.
TEST(Wiring, FreeingLayersStartsANewAutosaveSessionFirst)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("first.png", 5, 5), false);
    const QString before = w->autoSaverObject()->sessionFolder().path();
    QString atDeletion;
    QObject::connect(w->document(), &KanvoxDoc::beforeDeleteLayer, w.get(), [&](Layer*) {
        // Keeps the folder seen at the first deletion only. Later deletions in the same load would
        // overwrite it and hide a session that was started between them.
        if (atDeletion.isEmpty())
            atDeletion = w->autoSaverObject()->sessionFolder().path();
    });
    w->loadDocSlot(writePng("second.png", 5, 5), false);
    // Without this the test could pass for nothing: if no layer had been deleted, the path would
    // never be filled in and would differ from the old one too.
    ASSERT_FALSE(atDeletion.isEmpty());
    EXPECT_NE(atDeletion, before);
}

// The getters build on the first call and return the same object afterwards. The count of children
// is checked besides the pointer, because a second dialog could be made and left unused without
// the pointer changing.
TEST(Wiring, DialogsAreBuiltWhenFirstUsedAndOnlyOnce)
{
    auto w = makeWindow();
    EXPECT_EQ(w->findChild<IconViewDlg*>(), nullptr);
    EXPECT_EQ(w->findChild<AutoSaveLoadDialog*>(), nullptr);
    EXPECT_EQ(w->findChild<QMessageBox*>(QStringLiteral("aboutBox")), nullptr);

    IconViewDlg* browser = w->imageBrowser();
    ASSERT_NE(browser, nullptr);
    // As a child of the window the browser is deleted by Qt together with it.
    EXPECT_EQ(browser->parent(), w.get());
    EXPECT_EQ(w->imageBrowser(), browser);
    EXPECT_EQ(w->findChildren<IconViewDlg*>().size(), 1);

    AutoSaveLoadDialog* restore = w->autoSaveLoadDialog();
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(w->autoSaveLoadDialog(), restore);
    EXPECT_EQ(w->findChildren<AutoSaveLoadDialog*>().size(), 1);
    EXPECT_NE(w->aboutBoxWidget(), nullptr);
    // Searched by object name as well as type, since QMessageBox is a general class and the window
    // could own others.
    EXPECT_EQ(w->findChildren<QMessageBox*>(QStringLiteral("aboutBox")).size(), 1);
}

// Picking a colour in the colour map passes it to the reduction dialog only
// when that dialog exists; the pick must not build it (nor the browser it
// brings with it).
TEST(Wiring, ColourPickLeavesUnbuiltReductionDialogUnbuilt)
{
    auto w = makeWindow();
    emit w->colorMapPanel()->colorChanged(qRgb(10, 20, 30), 1);
    EXPECT_EQ(w->findChild<ReduceColorDlg*>(), nullptr);
    EXPECT_EQ(w->findChild<IconViewDlg*>(), nullptr);
    ReduceColorDlg* reduce = w->reduceColorDialog();
    ASSERT_NE(reduce, nullptr);
    // The same pick with the dialog now in place must reach the existing one and not lead to a
    // second.
    emit w->colorMapPanel()->colorChanged(qRgb(10, 20, 30), 1);
    EXPECT_EQ(w->findChildren<ReduceColorDlg*>().size(), 1);
}

// The text tool's font panel and the multiple paste dialog wait for their
// first use; each is built once, with its wiring.
TEST(Wiring, TextPanelAndPasteDialogWaitForFirstUse)
{
    auto w = makeWindow();
    EXPECT_EQ(w->findChild<TextFontSelect*>(), nullptr);
    EXPECT_EQ(w->findChild<MultiplePasteDlg*>(), nullptr);
    // Announces a layer change without any edit, as the paste dialog would want to hear of it once
    // built. Hearing nothing must not be a reason to build it.
    emit w->document()->layerChanged(w->document()->currentLayer());
    EXPECT_EQ(w->findChild<MultiplePasteDlg*>(), nullptr);

    w->loadDocSlot(writePng("paste.png", 6, 4), false);
    // Calls the slot directly. The picture has a single layer, and with one layer the action
    // itself is disabled, so triggering the action would do nothing.
    w->slotEditMultiplePaste();
    auto* paste = w->findChild<MultiplePasteDlg*>();
    ASSERT_NE(paste, nullptr);
    // Its browse button still reaches the window's browser.
    emit paste->browseRepeatImage();
    EXPECT_NE(w->findChild<IconViewDlg*>(), nullptr);
    w->slotEditMultiplePaste();
    EXPECT_EQ(w->findChildren<MultiplePasteDlg*>().size(), 1);
    paste->hide();
    w->imageBrowser()->hide();
}

// The dialogs a first window does not show wait for their first use: a
// new document, a zoom and a layer change build none of them; the command
// that opens one builds it once, with its wiring and with what the window
// announced before it existed.
TEST(Wiring, DialogsNotShownAtStartAreBuiltByTheirCommand)
{
    using Find = QObjectList (*)(KanvoxApp*);
    // One dialog to check: find lists the instances, open runs the command that shows it, wired
    // tests the connections of the one that was built. The loop calls open twice on the same
    // window, so it must be repeatable.
    struct Case {
        const char* name;
        Find find;
        std::function<void(TestWindow*)> open;
        std::function<void(TestWindow*, QObject*)> wired;
    };
    const Case cases[] = {
        {"colour remap", dialogsOf<ColorRemapDialog>,
         [](TestWindow* w) { w->showColorRemapDialog(); },
         [](TestWindow* w, QObject* o) {
             auto* remap = static_cast<ColorRemapDialog*>(o);
             EXPECT_EQ(w->colorRemapDialog(), remap);
             emit w->colorMapPanel()->colorChanged(0xff000000, 5);
             // One row and not two: the loop picked index 3 before the dialog existed, and that
             // pick must not turn up here. The row belongs to index 5, picked just above.
             ASSERT_EQ(remap->remapView()->rows().size(), 1);
             EXPECT_EQ(remap->remapView()->rows().at(0)->mainColor, 5);
             remap->close();
         }},
        {"histogram", dialogsOf<HistogramDlg>,
         [](TestWindow* w) { w->KanvoxApp::menuActivated(2); },
         [](TestWindow* w, QObject* o) {
             auto* histogram = static_cast<HistogramDlg*>(o);
             EXPECT_EQ(w->histogramDialog(), histogram);
             EXPECT_TRUE(histogram->active);
             // the zoom set before the dialog existed
             EXPECT_DOUBLE_EQ(histogram->zoomX, w->canvasView()->scaleX);
             EXPECT_DOUBLE_EQ(histogram->zoomY, w->canvasView()->scaleY);
             // Guards the two comparisons before it. The loop has zoomed in, so a dialog that
             // merely kept a scale of 1 cannot pass for one that took over the zoom.
             EXPECT_NE(histogram->zoomX, 1.0);
             emit w->canvasView()->zoomChanged(0.25, 2.0);
             EXPECT_DOUBLE_EQ(histogram->histogram2->zoomX, 0.25);
             histogram->closeDlg();
         }},
        {"grid", dialogsOf<GridPropDlg>,
         [](TestWindow* w) { w->KanvoxApp::menuActivated(1); },
         [](TestWindow* w, QObject* o) {
             auto* grid = static_cast<GridPropDlg*>(o);
             EXPECT_EQ(w->gridPropDialog(), grid);
             auto* width = grid->findChild<QSpinBox*>(QStringLiteral("sbWid"));
             ASSERT_NE(width, nullptr);
             const int before = getImageMeshThick1();
             EXPECT_EQ(width->value(), before);
             width->setValue(before + 3); // reaches the window's grid
             EXPECT_EQ(getImageMeshThick1(), before + 3);
             // The thickness is read through a free function and not from this window, so the old
             // value is put back for the windows that follow.
             width->setValue(before);
             grid->hide();
         }},
        {"drawing in repeat", dialogsOf<DrawingInRepeatDlg>,
         [](TestWindow* w) { w->slotViewRepeat(); },
         [](TestWindow* w, QObject* o) {
             auto* repeat = static_cast<DrawingInRepeatDlg*>(o);
             EXPECT_EQ(w->drawingInRepeatDialog(), repeat);
             emit repeat->browseRepeatImage();
             EXPECT_NE(w->findChild<IconViewDlg*>(), nullptr);
             w->imageBrowser()->hide();
             repeat->hide();
         }},
        {"resize form",
         [](KanvoxApp* w) {
             // Looks for a spin box inside the form and not for the DialogResize object, so what
             // is tracked is the making of the form's contents.
             QObjectList found;
             for (QSpinBox* box : w->findChildren<QSpinBox*>(QStringLiteral("sbSystemX")))
                 found << box;
             return found;
         },
         [](TestWindow* w) { w->imageResize(); },
         [](TestWindow* w, QObject* o) {
             auto* multiplier = static_cast<QSpinBox*>(o);
             DialogResize* resize = w->resizeDialog();
             EXPECT_TRUE(resize->isAncestorOf(multiplier));
             EXPECT_TRUE(resize->isVisible());
             // The width of the 7 by 5 picture that the loop creates before opening the dialog.
             EXPECT_EQ(resize->sbWid->value(), 7);
             // the multipliers set while the form was not made
             EXPECT_EQ(multiplier->value(), 2);
             EXPECT_EQ(resize->sbSystemY->value(), 3);
             multiplier->setValue(4);
             EXPECT_EQ(resize->multiplierX(), 4);
             resize->close();
         }},
        {"insert and remove pixels", dialogsOf<InsertRemovePixelsDialog>,
         [](TestWindow* w) { w->toolBar()->selectTool(w->namedTool("insertRemovePixelsTool"), true); },
         [](TestWindow* w, QObject* o) {
             auto* insert = static_cast<InsertRemovePixelsDialog*>(o);
             EXPECT_EQ(w->insertRemovePixelsDialog(), insert);
             EXPECT_TRUE(insert->isVisible());
             // the size of the layer loaded before the dialog existed
             EXPECT_EQ(insert->layerWidth, 7);
             EXPECT_EQ(insert->layerHeight, 5);
             w->document()->mainLayer->drawDelimiterLines = true;
             // The window reacts to this signal through a posted event, so settle() must run
             // before the flag is read. The flag was set by hand just above, to have something for
             // the closing to switch off.
             emit insert->closeSig();
             settle();
             EXPECT_FALSE(w->document()->mainLayer->drawDelimiterLines);
             w->toolBar()->selectTool(w->namedTool("brushTool"), true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWindow();
        EXPECT_TRUE(c.find(w.get()).isEmpty());
        w->document()->newDoc(7, 5, 8, 0xffffffff, 16);
        // Zooms while none of the dialogs exists. The histogram case later checks that its dialog
        // starts with this zoom although it never received the signal for it.
        w->canvasView()->scaleUp(0, 0, true);
        emit w->document()->layerChanged(w->document()->currentLayer());
        // the repeat switch reads a dialog not built yet as a new one
        QAction* repeatMode = w->action("repeatModeAction");
        repeatMode->setChecked(true);
        EXPECT_EQ(w->document()->mainLayer->tilex, 10);
        repeatMode->setChecked(false);
        emit w->colorMapPanel()->colorChanged(0xff000000, 3);
        // the scale factors follow the multipliers without the resize form
        w->setResizePixelSize(2, 3);
        // The multipliers 2 and 3 give the ratio 3 / 2 = 1.5 between the vertical and horizontal
        // factors. The ratio is compared because it does not depend on how the two factors are
        // scaled in common.
        EXPECT_DOUBLE_EQ(w->canvasView()->aspectY / w->canvasView()->aspectX, 1.5);
        // Asked again after the new document, zoom, layer change, repeat switch, colour pick and
        // multipliers: none of them may have built the dialog.
        EXPECT_TRUE(c.find(w.get()).isEmpty());

        c.open(w.get());
        const QObjectList built = c.find(w.get());
        ASSERT_EQ(built.size(), 1);
        c.open(w.get());
        // Compares the lists of pointers, so the second command must find the same object and not
        // a replacement.
        EXPECT_EQ(c.find(w.get()), built);
        c.wired(w.get(), built.front());
    }
}

// The shape and straight line panels wait for their tool: none is made with
// the window or by a new picture; choosing the tool makes its panel in its
// place, shown and wired both ways, and what is typed in it reaches the tool.
TEST(Wiring, ShapePanelsAreBuiltWhenTheirToolIsChosen)
{
    // The comparison operator lets a single EXPECT_EQ check all four values at once.
    struct Corners {
        int x0, y0, x1, y1;
        bool operator==(const Corners& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
    };
    // These small functions hide that four of the tools share RectTool and RectProp while the line
    // has its own pair. The casts are dereferenced unchecked, so a case must be given the
    // functions that fit its tool's class.
    const auto rectPanel = [](ToolBase* t) -> QWidget* { return qobject_cast<RectTool*>(t)->panel; };
    const auto rectOwner = [](QWidget* p) -> ToolBase* { return qobject_cast<RectProp*>(p)->tool; };
    const auto rectCorners = [](ToolBase* t) {
        auto* r = qobject_cast<RectTool*>(t);
        return Corners{r->startX, r->startY, r->endX, r->endY};
    };
    const auto linePanel = [](ToolBase* t) -> QWidget* { return qobject_cast<StraightLineTool*>(t)->panel; };
    const auto lineOwner = [](QWidget* p) -> ToolBase* { return qobject_cast<StraightLineProp*>(p)->tool; };
    const auto lineCorners = [](ToolBase* t) {
        auto* l = qobject_cast<StraightLineTool*>(t);
        return Corners{l->startX, l->startY, l->endX, l->endY};
    };
    const struct {
        const char* tool;
        const char* panel;
        std::function<QWidget*(ToolBase*)> held;
        std::function<ToolBase*(QWidget*)> heldBy;
        std::function<Corners(ToolBase*)> corners;
    } cases[] = {
        {"rectTool", "RectToolProp", rectPanel, rectOwner, rectCorners},
        {"squareTool", "QuadToolProp", rectPanel, rectOwner, rectCorners},
        {"ellipseTool", "EllipseToolProp", rectPanel, rectOwner, rectCorners},
        {"circleTool", "CircleToolProp", rectPanel, rectOwner, rectCorners},
        {"straightLineTool", "StraightLineProp", linePanel, lineOwner, lineCorners},
    };
    auto w = makeWindow();
    w->show();
    w->loadDocSlot(writePng("shapes.png", 20, 10), false);
    w->namedTool("magicWandTool")->needPanel(); // the panel below theirs
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        // Asked inside the loop, on a window that already holds the panels of the earlier cases.
        // It thereby shows that choosing one shape does not build the panels of the others.
        EXPECT_EQ(w->findChild<QWidget*>(QString::fromLatin1(c.panel)), nullptr);
        ToolBase* tool = w->namedTool(c.tool);
        ASSERT_NE(tool, nullptr);
        w->toolController()->setCurrentTool(tool, false);
        auto* panel = w->findChild<QWidget*>(QString::fromLatin1(c.panel));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->parentWidget(), w->penBrushPanel());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(c.held(tool), panel);
        EXPECT_EQ(c.heldBy(panel), tool);
        // Between the selection options and the magic wand's, as before.
        QLayout* column = w->penBrushPanel()->layout();
        ASSERT_NE(column, nullptr);
        // indexOf returns -1 for a widget that is not in the layout, so a panel that was never
        // inserted fails here instead of slipping through. The wand's panel was made beforehand to
        // give the second comparison a neighbour.
        EXPECT_GT(column->indexOf(panel),
                  column->indexOf(w->findChild<QWidget*>(QStringLiteral("SelectToolProp"))));
        EXPECT_LT(column->indexOf(panel),
                  column->indexOf(w->findChild<QWidget*>(QStringLiteral("magicWandProp"))));

        // Corners typed in the panel and applied: the tool draws from them.
        const std::pair<const char*, int> typed[] = {{"x1Box", 3}, {"y1Box", 8}, {"x2Box", 12}, {"y2Box", 2}};
        for (const auto& [name, value] : typed) {
            auto* box = panel->findChild<QSpinBox*>(QString::fromLatin1(name));
            ASSERT_NE(box, nullptr) << name;
            box->setValue(value);
        }
        auto* apply = panel->findChild<QPushButton*>(QStringLiteral("applyButton"));
        ASSERT_NE(apply, nullptr);
        apply->click();
        // The boxes count from 1 at the lower left, the tool from 0 at the upper left. In the 20
        // by 10 picture x goes from 3 to 2 and from 12 to 11, while y becomes 10 - 8 = 2 and 10 -
        // 2 = 8.
        EXPECT_EQ(c.corners(tool), (Corners{2, 2, 11, 8}));
    }
    // Choosing another tool hides them again.
    w->toolController()->setCurrentTool(w->namedTool("selectTool"), false);
    for (const auto& c : cases)
        EXPECT_FALSE(w->findChild<QWidget*>(QString::fromLatin1(c.panel))->isVisible()) << c.panel;
    // Rectangle, square, ellipse and circle each have a panel of their own, though the class is
    // the same; the line adds the single one of its class.
    EXPECT_EQ(w->findChildren<RectProp*>().size(), 4);
    EXPECT_EQ(w->findChildren<StraightLineProp*>().size(), 1);
}

// Follows the browser's choice of a file through the question about unsaved changes. The picture
// widths 7, 9 and 11 differ so that the width alone tells which file, if any, was loaded.
TEST(Wiring, BrowserOpensThroughTheQuestion)
{
    auto w = makeWindow();
    IconViewDlg* browser = w->imageBrowser();
    const QString first = writePng("browse1.png", 7, 7), second = writePng("browse2.png", 9, 9);
    browser->chooseDocument(first); // no document yet: no question
    EXPECT_EQ(w->questions, 0);
    ASSERT_EQ(w->document()->mainLayer->imageWidth(), 7);

    // From here the window answers the question with a refusal. The counter goes up all the same,
    // which shows that it was asked.
    w->allowClose = false;
    browser->chooseDocument(second);
    EXPECT_EQ(w->questions, 1);
    EXPECT_EQ(w->document()->mainLayer->imageWidth(), 7); // refused: the document stays
    // the import's size dialog of the missing SVG files is cancelled
    ModalAnswerer cancelImports([](QWidget* d) {
        if (auto* dialog = qobject_cast<QDialog*>(d))
            dialog->reject();
    });
    for (const char* name : {"x.svgz", "x.pdf", "x.ps", "x.eps", "x.SVG"}) {
        browser->chooseDocument(tempFolder() + "/" + name);
        EXPECT_EQ(w->document()->mainLayer->imageWidth(), 7) << name;
    }
    // One question for the refused picture and one for each of the five vector names make six. The
    // name ending in capitals is counted too, so the spelling of the ending does not avoid the
    // question.
    EXPECT_EQ(w->questions, 6);

    // Agreed: a vector file goes to the import, never the load.
    w->allowClose = true;
    // The file holds a valid PNG 11 pixels wide under a PDF name. If it were loaded by its
    // contents, the width would become 11; staying at 7 shows that the ending decided.
    const QString fakeVector = writePng("looks-raster.pdf", 11, 11);
    browser->chooseDocument(fakeVector);
    EXPECT_EQ(w->questions, 7);
    EXPECT_EQ(w->document()->mainLayer->imageWidth(), 7);
    browser->chooseDocument(second);
    EXPECT_EQ(w->document()->mainLayer->imageWidth(), 9);

    emit browser->setImagePathSig("/some/folder");
    EXPECT_EQ(w->fileDialogFolder(), "/some/folder");
}

// Emits the menus' signals by hand to imitate what Qt does for a click in a submenu. An item with
// an id must reach the switch once, even though several menus report it.
TEST(Wiring, MenusReachTheCommandSwitch)
{
    auto w = makeWindow();
    // A filter item of a submenu: the toolkit passes the submenu's signal to
    // the menus above it; only the listed menu reaches the switch.
    QAction* noise = w->menuItem(21);
    ASSERT_NE(noise, nullptr);
    // The submenu's own signal must leave the list empty. The filters menu then delivers id 21 a
    // single time.
    emit w->menu("noiseMenu")->triggered(noise);
    EXPECT_TRUE(w->commands.isEmpty());
    emit w->menu("filtersMenu")->triggered(noise);
    EXPECT_EQ(w->commands, QList<int>({21}));

    // A plain action in a listed submenu and its parent only hides the outline, twice.
    w->commands.clear();
    QSignalSpy outline(w->canvasView(), &KanvoxView::hideOutlineSig);
    QAction* grey = w->action("colorGreyscaleAction");
    emit w->menu("colorConvertMenu")->triggered(grey);
    emit w->menu("colorsMenu")->triggered(grey);
    // Both the submenu and its parent are listed, so one click is reported through two menus and
    // the outline is hidden twice. The action has no command id to pass on, hence the empty list.
    EXPECT_EQ(outline.count(), 2);
    EXPECT_TRUE(w->commands.isEmpty());

    // A language item through the help menu.
    emit w->menu("helpMenu")->triggered(w->menuItem(215));
    EXPECT_EQ(w->commands, QList<int>({215}));
}

TEST(Wiring, RefusedWeaveImageFallsBackToRandomDots)
{
    auto w = makeWindow();
    w->penBrushPanel()->setGradientPattern(4);
    // Confirms that pattern 4 was really taken. Otherwise the 0 at the end could be the starting
    // value and prove nothing about the signal.
    ASSERT_EQ(w->penBrushPanel()->penBrushSet()->gradientPattern(), 4);
    emit w->drawEngine()->illegalImageForWeave(KanvoxImage());
    EXPECT_EQ(w->penBrushPanel()->penBrushSet()->gradientPattern(), 0);
}

// Closing the dialog sets the delimiter lines to what the view action says: off while it is
// unchecked, on once it is checked. Both ways are tried, the first by the signal and the second by
// rejecting the dialog.
TEST(Wiring, InsertRemovePixelsCloseIsDeferredOncePerSignal)
{
    auto w = makeWindow();
    w->loadDocSlot(writePng("insrem.png", 6, 6), false);
    w->document()->mainLayer->drawDelimiterLines = true;
    emit w->insertRemovePixelsDialog()->closeSig();
    EXPECT_TRUE(w->document()->mainLayer->drawDelimiterLines); // not yet: posted
    settle();
    EXPECT_FALSE(w->document()->mainLayer->drawDelimiterLines);
    w->action("repeatDelimiterViewAction")->setChecked(true);
    // Cleared by hand after the action was checked, so the true read at the end can come only from
    // the closing.
    w->document()->mainLayer->drawDelimiterLines = false;
    w->insertRemovePixelsDialog()->reject();
    settle();
    EXPECT_TRUE(w->document()->mainLayer->drawDelimiterLines);
}

// The option panels of the tools not current at start wait for their tool
// or the first reader: none is made with the window or by a new picture;
// choosing the tool makes its panel, shown, held by the tool and wired,
// and the made panels keep the column's order whatever order they come in.
TEST(Wiring, ToolPanelsAreBuiltWhenTheirToolIsChosen)
{
    using Check = std::function<void(KanvoxApp*, ToolBase*, QWidget*)>;
    // Shared by the airbrush and smudge cases, which use one and the same panel. The tool's
    // pointer must be that panel, and radius and number of points must both start at 30.
    const Check sprayStartsAt30 = [](KanvoxApp*, ToolBase* t, QWidget* p) {
        EXPECT_EQ(dynamic_cast<SprayOptions*>(p), qobject_cast<SprayTool*>(t)->panel);
        EXPECT_EQ(qobject_cast<SprayTool*>(t)->panel->radius(), 30);
        EXPECT_EQ(qobject_cast<SprayTool*>(t)->panel->numPoints(), 30);
    };
    const struct {
        const char* tool;
        const char* panel;
        Check wired;
    } cases[] = {
        {"fillTool", "fillProp",
         [](KanvoxApp*, ToolBase* t, QWidget* p) {
             auto* fill = qobject_cast<FillTool*>(t);
             EXPECT_EQ(fill->panel, p);
             // A click and not setChecked, so the box behaves as under the mouse. It must reach
             // the tool's flag and also disable the whole-image box beside it.
             fill->panel->eightWayBox->click();
             EXPECT_TRUE(fill->fill8way);
             EXPECT_FALSE(fill->panel->wholeImageBox->isEnabled());
         }},
        {"bezierTool", "bezierProp",
         [](KanvoxApp*, ToolBase* t, QWidget* p) {
             auto* bezier = qobject_cast<BezierTool*>(t);
             EXPECT_EQ(bezier->panel, p);
             EXPECT_EQ(bezier->panel->tool, bezier);
             EXPECT_TRUE(bezier->panel->enterButton->isChecked());
         }},
        {"cleanupTool", "cleanupProp",
         [](KanvoxApp*, ToolBase* t, QWidget* p) {
             auto* cleanup = qobject_cast<CleanupTool*>(t);
             EXPECT_EQ(cleanup->panel, p);
             // made after a full-colour picture came: smoothing is off
             EXPECT_FALSE(cleanup->panel->cbSmooth->isEnabled());
         }},
        {"airbrushTool", "Spray prop.", sprayStartsAt30},
        {"smudgeTool", "Spray prop.", sprayStartsAt30},
        {"magicWandTool", "magicWandProp",
         [](KanvoxApp* w, ToolBase* t, QWidget* p) {
             EXPECT_EQ(qobject_cast<MagicWandTool*>(t)->panel, p);
             // The wand shows two panels: its own and the general selection options, which must
             // appear with it.
             EXPECT_TRUE(w->selectOptions()->isVisible());
         }},
        {"stitchTool", "stitchProp",
         [](KanvoxApp*, ToolBase* t, QWidget* p) {
             EXPECT_EQ(dynamic_cast<QWidget*>(qobject_cast<StitchTool*>(t)->panel), p);
         }},
        {"measureTool", "measureProp",
         [](KanvoxApp* w, ToolBase* t, QWidget* p) {
             EXPECT_EQ(qobject_cast<LineTool*>(t)->measurePanel, p);
             EXPECT_EQ(static_cast<QWidget*>(w->measureOptions()), p);
         }},
    };
    // The full order of the column from top to bottom. The common, brush and selection panels are
    // no case of their own but count for the order as soon as they are in the layout.
    const QStringList columnOrder = {"commonProp", "Spray prop.", "stitchProp", "cleanupProp", "brushProp",
                                     "fillProp", "measureProp", "SelectToolProp", "magicWandProp", "bezierProp"};
    auto w = makeWindow();
    w->show();
    w->loadDocSlot(writePng("panels.png", 20, 10), false);
    // Checked for all cases before the first tool is chosen. Inside the loop it would fail for the
    // smudge tool, whose panel the airbrush has already made.
    for (const auto& c : cases)
        EXPECT_EQ(w->findChild<QWidget*>(QString::fromLatin1(c.panel)), nullptr) << c.panel;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        ToolBase* tool = w->namedTool(c.tool);
        ASSERT_NE(tool, nullptr);
        w->toolController()->setCurrentTool(tool, false);
        const QList<QWidget*> made = w->findChildren<QWidget*>(QString::fromLatin1(c.panel));
        // Exactly one, also for the smudge tool: it has to reuse the spray panel and not add a
        // second under the same name.
        ASSERT_EQ(made.size(), 1);
        QWidget* panel = made.front();
        EXPECT_EQ(panel->parentWidget(), w->penBrushPanel());
        EXPECT_TRUE(panel->isVisible());
        c.wired(w.get(), tool, panel);

        QLayout* column = w->penBrushPanel()->layout();
        // Reads the known panels in layout order. An item of a layout can be a spacer or a nested
        // layout without a widget, hence the null check before its name is used.
        QStringList seen;
        for (int i = 0; i < column->count(); ++i)
            if (QWidget* item = column->itemAt(i)->widget(); item && columnOrder.contains(item->objectName()))
                seen << item->objectName();
        QStringList expected = columnOrder;
        // Cuts the full order down to the panels present so far. If fillProp and bezierProp are
        // there but measureProp is not, measureProp drops out and the others keep their places;
        // seen then matches only if the panels were inserted in that relative order.
        expected.erase(std::remove_if(expected.begin(), expected.end(), [&](const QString& name) {
                           return !seen.contains(name);
                       }),
                       expected.end());
        EXPECT_EQ(seen, expected);
    }
    w->toolController()->setCurrentTool(w->namedTool("selectTool"), false);
    // The lookup still finds the panels after the change of tool, so they are hidden and kept,
    // ready to be shown again.
    for (const auto& c : cases)
        EXPECT_FALSE(w->findChild<QWidget*>(QString::fromLatin1(c.panel))->isVisible()) << c.panel;
}

