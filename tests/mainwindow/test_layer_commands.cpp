// Layer, brush, flatten, undo and protection commands on a real window.
#include "CommandTestUtil.h"

#include "dialogs/NewFileDlg.h"
#include "panels/BrushListWidget.h"
#include "document/KanvoxBrushList.h"
#include "panels/PenBrushSet.h"
#include "panels/PenBrushUtil.h"
#include "tools/DialogResize.h"
#include "tools/SelectProp.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxIO.h"
#include "view/KanvoxView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace cmdtest;

namespace {

// Delivers events until the condition holds or a generous bound passes.
bool settleUntil(const std::function<bool()>& condition)
{
    // The condition is tested before any events are delivered, so one that already holds returns
    // at once. It is evaluated once more for the result, so it must be free to run repeatedly, and
    // a change made by the very last pass still counts as success.
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

} // namespace

TEST(LoadLayer, WithoutADocumentAddsNothingButMovesTheNextFolder)
{
    auto w = makeWindow();
    const QString path = wintest::writePng("loadlayer.png", 5, 5);
    // Set up before the command runs, because a modal dialog holds the call until something
    // answers it. Any other modal is closed so that the test cannot hang on it.
    wintest::ModalAnswerer answer([&](QWidget* modal) {
        if (auto* d = qobject_cast<QFileDialog*>(modal)) {
            d->selectFile(path);
            // QFileDialog declares accept() protected, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(d, "accept");
        } else {
            modal->close();
        }
    });
    w->slotLayerLoad();
    // No layer appears, yet the choice is still remembered: the folder for the next dialog and the
    // full path of the file.
    EXPECT_EQ(w->document()->count, 0);
    EXPECT_EQ(w->fileDialogFolder(), QFileInfo(path).absolutePath());
    EXPECT_EQ(w->chosenFile(), QFileInfo(path).absoluteFilePath());
}

TEST(LoadLayer, PutsItsTopLeftAtTheVisibleCentre)
{
    auto w = makeWindow();
    newDocument(w.get(), 1500, 1200, 24);
    // Taken before the load, so the expected place does not depend on anything the load does to
    // the view.
    const QPoint centre = visibleCentre(w.get());
    w->loadLayerFile(wintest::writePng("biglayer.png", 900, 800));
    ASSERT_EQ(w->document()->count, 2);
    EXPECT_EQ(w->document()->currentLayer()->pos, QRect(centre, QSize(900, 800)));
    EXPECT_EQ(undoKinds(w.get()).back(), CreateLayer);
}

TEST(LayerToBrush, MovesAFloatingLayerIntoTheLibraryUnlessKept)
{
    struct Case {
        bool floating, keep, removed;
    };
    // A layer that does not float stays where it is, and keepLayerBrush decides only for a
    // floating one: with it off the layer leaves the document, with it on the layer stays.
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << "floating " << c.floating << " keep " << c.keep);
        auto w = makeWindow();
        ASSERT_TRUE(w->brushLibrary());
        w->brushLibrary()->keepLayerBrush = c.keep;
        newDocument(w.get(), 20, 20, 24);
        if (c.floating)
            ASSERT_TRUE(select(w.get(), 2, 2, 5, 5));
        // Both numbers are read after the selection, which adds a layer itself, so the differences
        // below come from the command alone. In the second case the document goes from two layers
        // to one.
        const int count = w->document()->count;
        const size_t before = undoSize(w.get());
        w->layerToBrushSlot();
        EXPECT_EQ(w->document()->count, c.removed ? count - 1 : count);
        if (c.removed) {
            ASSERT_EQ(undoSize(w.get()), before + 1) << "one step";
            EXPECT_EQ(undoKinds(w.get()).back(), DeleteLayer);
        } else {
            EXPECT_EQ(undoSize(w.get()), before);
        }
    }
}

TEST(BrushToLayer, WithoutADocumentTheBrushBecomesTheImage)
{
    auto source = makeWindow();
    // Keeps the selection in the source document; the brush reaches the second window through the
    // brush library, not through this document.
    source->brushLibrary()->keepLayerBrush = true;
    newDocument(source.get(), 30, 30, 24);
    ASSERT_TRUE(select(source.get(), 0, 0, 7, 6));
    source->layerToBrushSlot();

    auto w = makeWindow();
    w->brushLibrary()->keepLayerBrush = true;
    // The list may fill only as events are delivered, so the test waits for a brush to be
    // available before it asks for the current one.
    w->brushListPanel()->updateBrushListSlot();
    ASSERT_TRUE(settleUntil([&] { return w->brushLibrary()->brushesAvailable(); }));
    // Fetched before the command, as the size the new image must have.
    const KanvoxImage brush = w->brushLibrary()->currentBrushImage(false);
    ASSERT_FALSE(brush.isNull());
    w->brushToLayerSlot();
    ASSERT_TRUE(settleUntil([&] { return w->document()->count > 0; }));
    ASSERT_EQ(w->document()->count, 1);
    EXPECT_EQ(w->document()->mainLayer->imageBuf.width(), brush.width());
    EXPECT_EQ(w->document()->mainLayer->imageBuf.height(), brush.height());
    EXPECT_EQ(undoKinds(w.get()), (std::vector<int>{CreateLayer, MoveLayer, CropToSelection}));
}

TEST(BrushToLayer, EnabledWhileTheLibraryHoldsABrush)
{
    // Brushes outlast a window in this folder, so ones left by earlier tests would enable the
    // action from the start. The folder has to be emptied before the first window is made.
    const QDir folder(KanvoxBrushList::brushFolderPath());
    for (const QFileInfo& f : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        QFile::remove(f.absoluteFilePath());
    {
        // This window lives only in this block. It is gone before the next one starts, so the next
        // can learn of the brush only from the folder.
        auto w = makeWindow();
        QAction* toLayer = w->action("brushToLayerAction");
        EXPECT_FALSE(toLayer->isEnabled()) << "no brush yet";
        newDocument(w.get(), 20, 20, 24);
        ASSERT_TRUE(select(w.get(), 2, 2, 5, 5));
        w->layerToBrushSlot();
        EXPECT_TRUE(toLayer->isEnabled());
    }
    // A window started with the brush in the folder.
    auto w = makeWindow();
    QAction* toLayer = w->action("brushToLayerAction");
    ASSERT_TRUE(settleUntil([&] { return toLayer->isEnabled(); }));
    EXPECT_TRUE(w->penBrushPanel()->penBrushSet()->brushStyleAction(CloneBrush)->isVisible())
        << "the pen offers the clone style";
    // Its key makes the brush a layer; with the last brush gone it is off.
    newDocument(w.get(), 20, 20, 24);
    // With keeping off, turning the brush into a layer also takes it out of the library. It is the
    // only brush there, so the action must go off afterwards.
    w->brushLibrary()->keepLayerBrush = false;
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 120000));
    QTest::keyClick(w->centralArea(), Qt::Key_Less);
    ASSERT_TRUE(settleUntil([&] { return w->document()->count == 2; }));
    EXPECT_TRUE(settleUntil([&] { return !toLayer->isEnabled(); }));
}

TEST(Flatten, MergesEachLayerAsItsOwnStep)
{
    auto w = makeWindow();
    newDocument(w.get(), 20, 20, 24);
    // Each selection adds a floating layer, so three of them on top of the main layer give four.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(select(w.get(), i, i, 5, 5));
    ASSERT_EQ(w->document()->count, 4);
    const size_t before = undoSize(w.get());
    w->slotToolsFlatten();
    EXPECT_EQ(w->document()->count, 1);
    // Four layers need three merges, each recorded separately. Three undos therefore bring all
    // four layers back, where a single combined step would need only one.
    EXPECT_EQ(undoSize(w.get()), before + 3);
    for (int i = 0; i < 3; ++i)
        w->slotEditUndo();
    EXPECT_EQ(w->document()->count, 4);
}

// The undo and the redo of a flatten make the layer again or merge it once
// more, which lays the whole view out anew: the view is then painted once,
// the step's own areas with it, not once inside the step and again after it.
TEST(Flatten, ItsUndoAndRedoPaintTheViewOnce)
{
    auto w = makeWindow();
    KanvoxView* view = w->canvasView();
    int64_t now = 0;
    view->setClock([&now] { return now; });
    view->timerInterval = 3600 * 1000; // the test says when the refresh timer fires
    // A window that is not yet exposed gets no paint events, so nothing could be measured before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 120000));
    newDocument(w.get(), 600, 400, 24);
    ASSERT_TRUE(select(w.get(), 100, 80, 300, 200));
    w->slotToolsFlatten();
    wintest::settle();
    ASSERT_EQ(w->document()->count, 1);
    QWidget* inner = view->inner();
    // The most pixels one painting of the whole view may take, with 16 spare in each direction: an
    // inner widget of 600 x 400 would allow 616 x 416 = 256256. A second full painting would go
    // over it.
    const int64_t once = int64_t(inner->width() + 16) * (inner->height() + 16);
    // The floating layer covers 300 x 200 = 60000 pixels. One full painting must exceed that, or
    // the lower and upper bounds below would leave no room between them.
    ASSERT_GT(once, 300 * 200);
    // The order matters: the undo brings the merged layer back, giving two layers, and the redo
    // needs that undo to merge it again into one.
    const struct {
        const char* name;
        void (KanvoxApp::*step)();
        int layers;
    } steps[] = {{"undo", &KanvoxApp::slotEditUndo, 2}, {"redo", &KanvoxApp::slotEditRedo, 1}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Refreshes still pending from earlier work are painted now, before the counter is
        // cleared, so they are not charged to the step.
        view->refresh_scheduled_region();
        wintest::settle();
        now += 1000000000; // a refresh asked for now would paint at once
        view->renderer()->renderedPixels = 0;
        (w.get()->*s.step)();
        wintest::settle();
        // The timer interval is too long to fire during the test, so whatever the step scheduled
        // is painted here and counted together with what it painted directly.
        view->refresh_scheduled_region(); // what the timer does
        wintest::settle();
        EXPECT_EQ(w->document()->count, s.layers);
        // Guards the other side of the bound: a step that painted nothing would also pass the
        // upper limit.
        EXPECT_GT(view->renderer()->renderedPixels, 300 * 200);
        EXPECT_LE(view->renderer()->renderedPixels, once) << "painted more than once";
        // A low pixel count proves nothing if an area was missed, so what is on screen is compared
        // with a fresh painting of the same widget.
        EXPECT_EQ(wintest::shownOnScreen(inner), wintest::paintedAfresh(inner)) << "the screen is stale";
    }
}

// The move tool's position boxes show the current layer: a floating layer's
// own place when it becomes current, and the main layer's corner once a new
// picture, an opened one or a flatten makes the main layer current again,
// never the place the last floating layer had.
TEST(MovePanel, PositionBoxesFollowTheCurrentLayer)
{
    const QString png = wintest::writePng("movepanel.png", 12, 9);
    // Three ways of making the main layer current again while a floating layer was current before;
    // each runs in a window of its own.
    const struct {
        const char* name;
        std::function<void(KanvoxApp*)> run;
    } cases[] = {
        {"new", [](KanvoxApp* w) { newDocument(w, 30, 20, 24); }},
        {"open", [&](KanvoxApp* w) { w->loadDocSlot(png, true); wintest::settle(); }},
        {"flatten", [](KanvoxApp* w) { w->slotToolsFlatten(); wintest::settle(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWindow();
        auto* panel = w->findChild<SelectProp*>(QStringLiteral("SelectToolProp"));
        ASSERT_NE(panel, nullptr);
        newDocument(w.get(), 40, 30, 24);
        // Rows count from the bottom: the lowest row of 6..9 is 20 rows
        // above the picture's last.
        ASSERT_NE(select(w.get(), 5, 6, 4, 4), nullptr);
        wintest::settle();
        // The boxes count from 1 at the top left. Column 5 counted from 0 shows as 6. The layer's
        // top row is row 9 from the bottom of 30, with 30 - 1 - 9 = 20 rows above it, so it shows
        // as 21.
        EXPECT_EQ(panel->posXSpin->value(), 6);
        EXPECT_EQ(panel->posYSpin->value(), 21);
        // Values far from 1, 1, one of them negative, so a box that was not refreshed cannot pass
        // for the main layer's corner.
        panel->setPosX(76);
        panel->setPosY(-33);
        c.run(w.get());
        ASSERT_EQ(w->document()->currentLayer(), w->document()->mainLayer);
        EXPECT_EQ(panel->posXSpin->value(), 1);
        EXPECT_EQ(panel->posYSpin->value(), 1);
    }
}

TEST(Protection, ColourCommandsComeBackOnlyForIndexedLayers)
{
    struct Case {
        int depth;
        bool back;
    };
    for (const Case c : {Case{24, false}, Case{8, true}}) {
        SCOPED_TRACE(c.depth);
        auto w = makeWindow();
        newDocument(w.get(), 10, 10, c.depth);
        // The signal is emitted by hand to put the window into its protected state. Both commands
        // go off at either depth.
        emit w->document()->protectLayerSig(true, false);
        EXPECT_FALSE(w->action("colorRemapDialogAction")->isEnabled());
        EXPECT_FALSE(w->action("toolsContourAction")->isEnabled());
        emit w->document()->protectLayerSig(false, false);
        // Lifting the protection must go by the layer's depth and not simply enable everything: at
        // 8 bits the commands return, at 24 they stay off.
        EXPECT_EQ(w->action("colorRemapDialogAction")->isEnabled(), c.back);
        EXPECT_EQ(w->action("toolsContourAction")->isEnabled(), c.back);
    }
}

TEST(Protection, PasteStaysOffWhenTheWindowNeverCopiedAndUndoWaits)
{
    auto w = makeWindow();
    newDocument(w.get(), 10, 10, 24);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Goes straight to the system clipboard, not through the window's own copy command. Paste is
    // offered at first, but a round of protection leaves it off although the image is still there.
    QApplication::clipboard()->setImage(image);
    wintest::settle();
    EXPECT_TRUE(w->action("editPasteAction")->isEnabled()) << "an image from outside";
    emit w->document()->protectLayerSig(true, false);
    emit w->document()->protectLayerSig(false, false);
    EXPECT_FALSE(w->action("editPasteAction")->isEnabled());

    // The only step on the stack. The undo under protection must leave it there and put nothing on
    // the redo stack; the same undo after release takes the count from 1 to 0.
    w->document()->putUndoStack(ChangeLayerImage);
    emit w->document()->protectLayerSig(true, false);
    w->slotEditUndo();
    EXPECT_EQ(undoSize(w.get()), 1u);
    EXPECT_TRUE(w->undoStore()->redoStack.empty());
    emit w->document()->protectLayerSig(false, false);
    w->slotEditUndo();
    EXPECT_EQ(undoSize(w.get()), 0u);
    emit w->document()->protectLayerSig(true, false);
    // A redo that ran despite the protection would put the step back and make the undo stack 1
    // again.
    w->slotEditRedo();
    EXPECT_EQ(undoSize(w.get()), 0u);
    emit w->document()->protectLayerSig(false, false);
}

TEST(LayerNew, AddsTheLayerOfTheDialogAsAnUndoableStep)
{
    auto w = makeWindow();
    newDocument(w.get(), 30, 30, 24);
    wintest::ModalAnswerer answer([](QWidget* modal) {
        if (auto* d = qobject_cast<NewFileDlg*>(modal)) {
            d->widthBox()->setValue(7);
            d->heightBox()->setValue(5);
            d->accept();
        } else {
            modal->close();
        }
    });
    w->slotLayerNew();
    ASSERT_EQ(w->document()->count, 2);
    EXPECT_EQ(w->document()->currentLayer()->imageBuf.width(), 7);
    EXPECT_EQ(w->document()->currentLayer()->imageBuf.height(), 5);
    EXPECT_EQ(undoKinds(w.get()).back(), CreateLayer);
    w->slotEditUndo();
    EXPECT_EQ(w->document()->count, 1);
}

TEST(LoadBrush, AFileThatDoesNotLoadWarnsAndAddsNoBrush)
{
    auto w = makeWindow();
    newDocument(w.get(), 10, 10, 24);
    // The file exists and has an image suffix, but its content is plain text, so it is the
    // decoding that fails and not the opening.
    const QString bad = wintest::tempFolder() + "/not-an-image.png";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no picture at all");
    f.close();
    // Hidden files are listed too, so a brush stored under a hidden name would also show up in the
    // comparison at the end.
    const QStringList before = QDir(w->brushLibrary()->folder()).entryList(QDir::Files | QDir::Hidden);
    wintest::ModalAnswerer answer([](QWidget* modal) { modal->close(); });
    w->loadBrushFile(bad);
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_EQ(answer.titles.first(), "M9");
    EXPECT_TRUE(answer.texts.first().startsWith("M512 : " + bad)) << answer.texts.first().toStdString();
    EXPECT_EQ(QDir(w->brushLibrary()->folder()).entryList(QDir::Files | QDir::Hidden), before);
}

TEST(ResizeAndRotate, OpenTheDialogInTheirModeWithTheTransformTool)
{
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        // A new window for each mode, so neither the mode nor the tool can be left over from the
        // previous round.
        auto w = makeWindow();
        newDocument(w.get(), 10, 10, 24);
        if (mode == 1)
            w->imageResize();
        else
            w->imageRotate();
        EXPECT_EQ(w->resizeDialog()->mode(), mode);
        EXPECT_EQ(w->toolController()->currentTool(), w->namedTool("transformTool"));
    }
}
