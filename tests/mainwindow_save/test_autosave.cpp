// Autosave snapshots: what the window writes, restoring one, and the Open
// Autosave command.
#include "SaveTestUtil.h"

#include "dialogs/AutoSaveLoadDialog.h"
#include "document/AutoSaver.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "tools/DialogResize.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace savetest;
using wintest::ModalAnswerer;

namespace {

// Records the steps on the resize dialog and the tool bar.
class RecordingWindow : public KanvoxApp {
public:
    // The overrides below don't call the base class, so they only note the order of calls and
    // leave the real dialog and tool bar alone.
    RecordingWindow() : KanvoxApp(nullptr, 1) {}
    QStringList steps;

protected:
    void closeResizeDialog() override { steps << "close resize"; }
    void selectBrushTool() override { steps << "brush"; }
    void setResizePixelSize(int x, int y) override { steps << QString("pixel size %1 %2").arg(x).arg(y); }
};

void writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT returns from this helper only; the calling test runs on with the failure
    // recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A snapshot of a three-layer document of the given file; its folder.
QString threeLayerSnapshot(KanvoxApp* w, const QString& file)
{
    // EXPECT is used throughout because ASSERT can't stand in a function that returns a value.
    EXPECT_TRUE(load(w, file));
    KanvoxDoc* doc = w->document();
    EXPECT_TRUE(doc->createBlankLayer(8, 8, 8, 0xff00ff00, 2));
    // With the layer that came from the file this makes three, the count that the restore tests
    // look for.
    EXPECT_TRUE(doc->createBlankLayer(5, 4, 24, 0xff0000ff, 0));
    doc->selectLayer(0);
    const QString session = freshFolder("session");
    // The session folder is new, so the snapshot should be its only entry; the first test below
    // lists it to prove that.
    const QString snapshot = session + "/20250101-120000-UTC";
    EXPECT_TRUE(w->writeAutosaveSnapshot(QDir(snapshot), nullptr));
    return snapshot;
}

} // namespace

TEST(AutosaveSnapshot, HoldsTheNameAndOneFolderPerLayer)
{
    auto w = makeWindow();
    const QString file = writeDesign("three.png", 30, 20);
    const QString snapshot = threeLayerSnapshot(w.get(), file);
    // The name file holds the document's full path in UTF-8, ended by one newline.
    EXPECT_EQ(bytesOf(snapshot + "/filename.txt"), file.toUtf8() + "\n");
    const QStringList layers = QDir(snapshot + "/doc").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(layers, QStringList({"layer_0", "layer_1", "layer_2"}));
    for (const QString& l : layers)
        EXPECT_TRUE(QFile::exists(snapshot + "/doc/" + l + "/layer.xml"));
    // Nothing half written beside it, and never over an existing one.
    EXPECT_EQ(QDir(QFileInfo(snapshot).path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"20250101-120000-UTC"}));
    // The second call aims at the folder that the helper has just filled, so it has to return
    // false.
    EXPECT_FALSE(w->writeAutosaveSnapshot(QDir(snapshot), nullptr));
}

// A snapshot the autosaver could not keep is told in a box that names the
// folder and leaves the work going on.
TEST(AutosaveSnapshot, ARefusalIsShownWithItsFolder)
{
    auto w = makeWindow();
    const QString folder = freshFolder("refused");
    w->autosaveRefused(folder);
    // The box is found as a child of the window and needs no ModalAnswerer, since it doesn't block
    // the call that shows it.
    const QList<QMessageBox*> boxes = w->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->isVisible());
    EXPECT_FALSE(boxes[0]->isModal());
    EXPECT_EQ(boxes[0]->text(), "M881\n" + QDir::toNativeSeparators(folder));
    boxes[0]->close();
}

TEST(AutosaveRestore, TakesTheFirstLineOfTheNameFile)
{
    struct Case {
        const char* what;
        // Null and empty differ here: a null array removes the name file, while an empty one would
        // write a file of no bytes.
        QByteArray nameFile; // null: no file
        QString caption;
    };
    const QString nonLatin = QString::fromUtf8("/ткань/узор-織物.png");
    const Case cases[] = {
        {"non-Latin", nonLatin.toUtf8() + "\n", nonLatin},
        {"second line", "/a/first.png\n/b/second.png\n", "/a/first.png"},
        {"line end of another system", "/a/dos.png\r\n", "/a/dos.png"},
        {"long", QByteArray(5000, 'x'), QString(4096, 'x')},
        {"no file", QByteArray(), QString()},
    };
    // With this setting the title shows the whole path, so the expected captions can be compared
    // in full. It is set back after the loop for the tests that follow.
    wintest::configure({"#FILENAME_PATH_IN_WINDOW_TITLE=1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case starts with an empty list of steps.
        RecordingWindow w;
        const QString snapshot = threeLayerSnapshot(&w, writeDesign("restore.png", 30, 20));
        if (c.nameFile.isNull())
            QFile::remove(snapshot + "/filename.txt");
        else
            writeText(snapshot + "/filename.txt", c.nameFile);
        // The document in place before the restore has one layer and is 12 wide, so 3 layers and a
        // width of 30 can only come from the snapshot.
        ASSERT_TRUE(load(&w, writeDesign("other.png", 12, 12)));
        makeChange(&w);

        // This would press OK on a box, and the empty title list then proves that none came up.
        // Loading a snapshot doesn't ask about the unsaved change; slotOpenAutosaveFile does that
        // earlier, as the last test shows.
        ModalAnswerer answerer(press("OK"));
        w.slotLoadAutosave(snapshot);
        EXPECT_TRUE(answerer.titles.isEmpty());
        KanvoxDoc* doc = w.document();
        ASSERT_EQ(doc->count, 3);
        EXPECT_EQ(doc->mainLayer->imageBuf.width(), 30);
        // The restored work is in no file yet: the title carries the mark.
        EXPECT_EQ(w.windowTitle(), "Dessinova 6.0.3694: " + c.caption + "  (30x20) 100% M817");
        EXPECT_TRUE(w.undoStore()->isChanged());
        // The resize dialog follows the restored layer.
        const KanvoxImage& restored = doc->currentLayer()->imageBuf;
        // The list covers the window's whole life, so the two loads before the restore must not
        // have set a pixel size either.
        EXPECT_EQ(w.steps, QStringList({QString("pixel size %1 %2")
                                            .arg(restored.xMultiplier())
                                            .arg(restored.yMultiplier())}));
        wintest::settle();
    }
    wintest::configure({});
}

// Quit asks before a restored document goes, also after an edit and its
// undo.
TEST(AutosaveRestore, QuitAsksAboutTheRestoredDocument)
{
    // The pointer turns null if quitting deletes the window, which the check after the event loop
    // has run relies on. No WindowPtr owns this window, so the test deletes it itself.
    QPointer<KanvoxApp> w(new KanvoxApp(nullptr, 1));
    const QString snapshot = threeLayerSnapshot(w, writeDesign("kept.png", 30, 20));
    ASSERT_TRUE(load(w, writeDesign("other.png", 12, 12)));
    {
        ModalAnswerer answerer(press("OK"));
        w->slotLoadAutosave(snapshot);
        EXPECT_TRUE(answerer.titles.isEmpty());
    }
    ASSERT_EQ(w->document()->count, 3);
    makeChange(w);
    // Undoing the only edit empties the undo stack, yet the store still reports changes: the
    // restored state itself counts as unsaved, whatever the stack holds.
    w->slotEditUndo();
    EXPECT_TRUE(w->undoStore()->undoStack.empty());
    EXPECT_TRUE(w->undoStore()->isChanged());
    {
        ModalAnswerer answerer(press("M5"));
        w->slotFileQuit();
        // Exactly one question is expected, and the M5 answer leaves the window and its mark in
        // place.
        EXPECT_EQ(answerer.texts, QStringList({"M504"}));
    }
    wintest::settle();
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(hasMark(w));
    delete w;
    wintest::settle();
}

TEST(AutosaveRestore, TheResizeDialogTakesTheRestoredPixelSize)
{
    auto w = makeWindow();
    const QString snapshot = threeLayerSnapshot(w.get(), writeDesign("pixels.png", 30, 20));
    // The dialog is first given 4 and 5, so values left over from before the restore show up as a
    // mismatch. A plain window is used because RecordingWindow would swallow the call that sets
    // them.
    w->resizeDialog()->setPixelSize(4, 5);
    ModalAnswerer answerer(press("OK"));
    w->slotLoadAutosave(snapshot);
    ASSERT_EQ(w->document()->count, 3);
    // The spin boxes are looked up by object name, so renaming them in the dialog makes the check
    // for null below fail.
    auto* x = w->resizeDialog()->findChild<QSpinBox*>(QStringLiteral("sbSystemX"));
    auto* y = w->resizeDialog()->findChild<QSpinBox*>(QStringLiteral("sbSystemY"));
    ASSERT_TRUE(x && y);
    const KanvoxImage& restored = w->document()->currentLayer()->imageBuf;
    EXPECT_EQ(x->value(), restored.xMultiplier());
    EXPECT_EQ(y->value(), restored.yMultiplier());
}

TEST(AutosaveRestore, AnUnreadableSnapshotKeepsTheDocument)
{
    auto w = makeWindow();
    const QString snapshot = threeLayerSnapshot(w.get(), writeDesign("broken.png", 30, 20));
    // Only the middle layer is broken; layer_0 and layer_2 can still be read. The restore must
    // therefore take all layers or none, and not swap in part of a document.
    ASSERT_TRUE(QFile::remove(snapshot + "/doc/layer_1/layer.xml"));
    ASSERT_TRUE(load(w.get(), writeDesign("current.png", 12, 12)));
    makeChange(w.get());
    // The pointer is kept to show that the very same layer object survives, not an equal copy.
    Layer* before = w->document()->mainLayer;
    const QString title = w->windowTitle();

    ModalAnswerer answerer(press("OK"));
    w->slotLoadAutosave(snapshot);
    EXPECT_EQ(answerer.titles, QStringList({"Open Autosave Failed"}));
    EXPECT_EQ(answerer.texts, QStringList({"Open Autosave \"" + snapshot + "\" Failed"}));
    EXPECT_EQ(w->document()->mainLayer, before);
    EXPECT_EQ(w->document()->count, 1);
    EXPECT_EQ(w->windowTitle(), title);
    EXPECT_TRUE(hasMark(w.get()));

    w->slotLoadAutosave(QString()); // no folder chosen: nothing
    // The answerer gathers titles over both calls, so a size still at 1 means the empty path
    // raised no box.
    EXPECT_EQ(answerer.titles.size(), 1);
}

TEST(OpenAutosave, AsksAboutChangesAfterClosingTheResizeDialogAndTakingTheBrush)
{
    RecordingWindow w;
    ASSERT_TRUE(load(&w, writeDesign("open.png", 20, 20)));
    makeChange(&w);
    Layer* before = w.document()->mainLayer;
    AutoSaveLoadDialog* dialog = w.autoSaveLoadDialog();
    ASSERT_NE(dialog, nullptr);
    {
        ModalAnswerer answerer(press("M5"));
        w.slotOpenAutosaveFile();
        EXPECT_EQ(answerer.texts, QStringList({"M504"}));
    }
    // Both steps are taken before the question, so they stand even though the answer stopped the
    // command.
    EXPECT_EQ(w.steps, QStringList({"close resize", "brush"}));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(w.document()->mainLayer, before);
    EXPECT_TRUE(hasMark(&w));

    // With M2 the command goes on and the slot returns while the dialog is still open, which is
    // why the test hides it at the end.
    ModalAnswerer answerer(press("M2"));
    w.slotOpenAutosaveFile();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(w.document()->mainLayer, before); // the dialog replaces it only once a snapshot is chosen
    dialog->hide();
}
