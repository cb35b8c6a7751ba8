// Save, continuous saving, the unsaved-changes question, New, New Window,
// Revert to Saved, Quit and the equal-colours check.
#include "SaveTestUtil.h"

#include "core/UiHooks.h"
#include "dialogs/NewFileDlg.h"
#include "document/KanvoxClipboard.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "mainwindow/KanvoxAppManager.h"

#include <QAction>
#include <QButtonGroup>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSet>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace savetest;
using wintest::ModalAnswerer;

namespace {

// The spin box a form row labels with the text; a box of its own when none
// does, so that a wrong label fails the size check rather than crash.
QSpinBox* labelledBox(QWidget* dialog, const QString& text)
{
    // Goes through each row of the forms found and compares the label's whole text, colon
    // included, so "M23" would not match "M23:". A row may lack an item in either role, hence the
    // null tests before widget() and before the field is used.
    for (QFormLayout* form : dialog->findChildren<QFormLayout*>())
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)
                                                    ? form->itemAt(row, QFormLayout::LabelRole)->widget()
                                                    : nullptr);
            QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
            if (label && field && label->text() == text)
                if (auto* box = qobject_cast<QSpinBox*>(field->widget()))
                    return box;
        }
    // ADD_FAILURE marks the test as failed but lets it run on, so the caller still needs a box it
    // can call setValue() on.
    ADD_FAILURE() << "no box labelled " << text.toStdString();
    static QSpinBox* spare = new QSpinBox; // outlives no application: never deleted
    return spare;
}

// The continuous-save tick, by hand: false when none was armed.
bool tick(KanvoxApp* w)
{
    // True means that a tick was armed and has been run, not that anything was saved; callers look
    // at the file for that.
    QTimer* t = w->continuousSaveTimerObject();
    if (!t || !t->isActive())
        return false;
    EXPECT_TRUE(t->isSingleShot());
    EXPECT_EQ(t->interval(), 1000);
    // The timer is stopped before the save is called directly. Without this it could fire again by
    // itself, and a later isActive() would not show whether fileSaveContinuous() had armed the
    // next tick.
    t->stop();
    w->fileSaveContinuous();
    return true;
}

} // namespace

// ---- quit and the unsaved-changes question ----------------------------------

TEST(Quit, AnswersToTheSaveQuestion)
{
    // One answer to the question and its outcome: whether the write is made to fail, whether the
    // window goes away, and the texts of the boxes in order. %1 stands for the file's path, which
    // is known only once the design is written.
    struct Case {
        const char* button;
        bool failWrite;
        bool closes;
        QStringList texts;
    };
    const Case cases[] = {
        {"M5", false, false, {"M504"}},
        {"M2", false, true, {"M504"}},
        {"M1", true, false, {"M504", "M509\n%1\nM344"}},
        {"M1", false, true, {"M504"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.failWrite ? " failing" : ""));
        const QString file = writeDesign("quit.png", 300, 200, true);
        // The QPointer turns null when the window is destroyed, which is how the test sees that
        // quitting closed it. It does not own the window.
        QPointer<KanvoxApp> w(new KanvoxApp(nullptr, 1));
        ASSERT_TRUE(load(w, file));
        makeChange(w);
        ASSERT_TRUE(hasMark(w));
        const QByteArray before = bytesOf(file);
        // The design must be well above the 1024 bytes of the limit used below, or the write meant
        // to fail could succeed.
        ASSERT_GT(before.size(), 4096);
        ageFile(file);
        {
            ModalAnswerer answerer(press(c.button));
            // A noisy image cannot be written under a 1 KiB limit.
            std::unique_ptr<FileSizeLimit> limit(c.failWrite ? new FileSizeLimit(1024) : nullptr);
            w->slotFileQuit();
            // The limit covers the quit alone and is lifted before anything else is done. In the
            // other cases the pointer is null and reset() does nothing.
            limit.reset();
            QStringList texts = c.texts;
            // Only the failing case holds a %1: "M509\n%1\nM344" becomes the message, the path
            // with native separators and the reason, on three lines.
            texts.replaceInStrings("%1", QDir::toNativeSeparators(file));
            EXPECT_EQ(answerer.texts, texts);
            EXPECT_EQ(answerer.titles.size(), c.texts.size());
            EXPECT_EQ(answerer.titles.count("M9"), answerer.titles.size());
        }
        wintest::settle();
        EXPECT_EQ(w.isNull(), c.closes);
        // Comparing with a QString compares the characters; two plain char pointers would be
        // compared by address.
        const bool saved = c.button == QString("M1") && !c.failWrite;
        EXPECT_EQ(modifiedSinceAged(file), saved);
        if (!saved) {
            EXPECT_EQ(bytesOf(file), before); // byte for byte, also after a failed write
        }
        // A window that stayed open must still show its change, and has to be deleted here because
        // the QPointer will not do it.
        if (w) {
            EXPECT_TRUE(hasMark(w));
            delete w;
            wintest::settle();
        }
    }
}

// The answer M5 keeps a window open, as the cases above show, so a question asked here by mistake
// would fail both checks: a title would be recorded and the window would remain.
TEST(Quit, WithoutChangesAsksNothing)
{
    QPointer<KanvoxApp> w(new KanvoxApp(nullptr, 1));
    ASSERT_TRUE(load(w, writeDesign("plain.png", 40, 30)));
    ModalAnswerer answerer(press("M5"));
    w->slotFileQuit();
    wintest::settle();
    EXPECT_TRUE(answerer.titles.isEmpty());
    EXPECT_TRUE(w.isNull());
}

TEST(MayClose, OnlyDiscardGoesOnWithoutSaving)
{
    auto w = makeWindow();
    ASSERT_TRUE(load(w.get(), writeDesign("ask.png", 40, 30)));
    makeChange(w.get());
    // A box closed without a button (Escape, window manager) keeps the work.
    {
        // done(0) ends the dialog with the result of a rejection and no button clicked. The cast
        // relies on the widget being a QDialog.
        ModalAnswerer answerer([](QWidget* widget) { static_cast<QDialog*>(widget)->done(0); });
        EXPECT_FALSE(w->mayClose());
    }
    {
        ModalAnswerer answerer(press("M2"));
        EXPECT_TRUE(w->mayClose());
    }
    // Save chosen on an untitled document whose save dialog is cancelled.
    w->document()->newDoc(10, 10, 8, 0xffffffff, 15);
    // The new document gets a change of its own, so that mayClose() has something to ask about.
    makeChange(w.get());
    ModalAnswerer answerer(press("M1"));
    EXPECT_FALSE(w->mayClose());
    // The question M9 comes first and the save dialog M13 second. Cancelling the second must make
    // mayClose() false too, or the work would be lost.
    EXPECT_EQ(answerer.titles, QStringList({"M9", "M13"}));
}

// ---- save ------------------------------------------------------------------

TEST(Save, WithoutChangesWritesAgain)
{
    auto w = makeWindow();
    const QString file = writeDesign("again.png", 40, 30);
    ASSERT_TRUE(load(w.get(), file));
    // Ageing comes right before the save, so that modifiedSinceAged() reports this write and not
    // the one that created the design.
    ageFile(file);
    ModalAnswerer answerer(press("OK"));
    EXPECT_TRUE(w->slotFileSave());
    EXPECT_TRUE(modifiedSinceAged(file));
    EXPECT_TRUE(answerer.titles.isEmpty());
}

TEST(Save, SaveAsShowsTheNewNameWithoutMark)
{
    auto w = makeWindow();
    ASSERT_TRUE(load(w.get(), writeDesign("first.png", 40, 30)));
    makeChange(w.get());
    // The target lies in a folder of its own, apart from first.png, so its existence afterwards
    // shows that this save wrote it.
    const QString target = freshFolder("saveas") + "/second.png";
    ModalAnswerer answerer(press("OK", target));
    w->slotFileSaveAs();
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(w->windowTitle().contains(": second.png  (40x30)")) << w->windowTitle().toStdString();
    EXPECT_FALSE(hasMark(w.get()));
}

// A suffix in the typed name wins: x.gif under the PNG filter is written as GIF. A name without
// one takes the filter's: y under the BMP filter becomes y.bmp.
TEST(Save, ATypedWriterSuffixDecidesTheFormatOverTheFilter)
{
    const QString folder = freshFolder("typedsuffix");
    const struct {
        // The magic is the start of the file's content. It catches a file that has the right name
        // but was written in another format.
        const char *typed, *filter, *written, *magic;
    } cases[] = {
        {"x.gif", "PNG files (*.png)", "x.gif", "GIF8"},
        {"y", "BMP files (*.bmp)", "y.bmp", "BM"},
        {"z", "PNG files (*.png)", "z.png", "\x89PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto w = makeWindow();
        ASSERT_TRUE(load(w.get(), writeDesign("typed.png", 40, 30)));
        const QString filter = QString::fromLatin1(c.filter);
        const QString typed = folder + "/" + c.typed;
        ModalAnswerer answerer([&](QWidget* widget) {
            if (auto* d = qobject_cast<QFileDialog*>(widget)) {
                // As a user does it: the filter first, then the name typed.
                d->setDirectory(folder);
                d->selectNameFilter(filter);
                d->selectFile(QFileInfo(typed).fileName());
                // accept() is protected in QFileDialog but public in QDialog, hence the cast. The
                // call is virtual, so the file dialog's own handling of the typed name still runs.
                static_cast<QDialog*>(d)->accept();
            } else {
                press("OK")(widget);
            }
        });
        w->slotFileSaveAs();
        QFile file(folder + "/" + c.written);
        // On failure the message lists the files that were written and the boxes that were shown,
        // which tells a wrong name from a save that stopped early.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << QDir(folder).entryList(QDir::Files).join(' ').toStdString()
                                                     << " | " << answerer.titles.join(' ').toStdString();
        const QByteArray magic(c.magic);
        EXPECT_TRUE(file.read(magic.size()) == magic);
        const QString stem = QString::fromLatin1(c.typed).section('.', 0, 0);
        // The folder is shared by the three cases, so the listing is narrowed to the stem. For
        // "x.gif" the stem is "x", and a stray x.gif.png or x.png would show up beside x.gif.
        EXPECT_EQ(QDir(folder).entryList({stem + ".*"}, QDir::Files), QStringList{c.written});
    }
}

TEST(Save, AFailedWriteNamesTheFileAndTheReason)
{
    // The document's folder went, or a file took its place, before Ctrl+S.
    struct Spoiled {
        const char* what;
        bool fileInItsPlace;
        const char* reason;
    };
    for (const Spoiled& c : {Spoiled{"folder removed", false, "M341"}, Spoiled{"a file instead", true, "M342"}}) {
        SCOPED_TRACE(c.what);
        auto w = makeWindow();
        const QString file = writeDesign("gone.png", 40, 30);
        ASSERT_TRUE(load(w.get(), file));
        makeChange(w.get());
        const QString folder = QFileInfo(file).absolutePath();
        // This removes the design along with its folder, so the save finds its whole destination
        // gone.
        ASSERT_TRUE(QDir(folder).removeRecursively());
        if (c.fileInItsPlace) {
            // The plain file takes the very path the folder had. It is closed at the end of this
            // block, before the save runs.
            QFile f(folder);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("a file");
        }
        ModalAnswerer answerer(press("OK"));
        EXPECT_FALSE(w->slotFileSave());
        // The box names the file and then the reason, which differs by cause: M341 when the folder
        // is missing, M342 when a file stands where the folder was.
        EXPECT_EQ(answerer.texts, QStringList({"M509\n" + QDir::toNativeSeparators(file) + "\n" + c.reason}));
        EXPECT_TRUE(hasMark(w.get()));
        // Clears away the plain file that took the folder's place. In the first case nothing is
        // there and the ignored result is false.
        QFile::remove(folder);
    }

    // Past the size a file may have, in every format, as a new file: no
    // partial file stays.
    for (const char* name : {"new.png", "new.gif", "new.jpg", "new.tif", "new.bmp", "new.webp"}) {
        SCOPED_TRACE(name);
        auto w = makeWindow();
        const QString file = writeDesign("limit.png", 300, 200, true);
        ASSERT_TRUE(load(w.get(), file));
        // The new file goes beside the design, so the listing below shows whatever a failed write
        // left in that folder.
        const QString target = QFileInfo(file).absolutePath() + "/" + name;
        ModalAnswerer answerer(press("OK", target));
        {
            FileSizeLimit limit(1024);
            w->slotFileSaveAs();
        }
        EXPECT_EQ(answerer.texts, QStringList({"M509\n" + QDir::toNativeSeparators(target) + "\nM344"}));
        // Hidden files are listed as well, so that a temporary file with a leading dot would also
        // be noticed.
        EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"limit.png"});
    }
}

// ---- continuous saving -------------------------------------------------------

TEST(ContinuousSave, SavesOnlyImagesBelowNineMillionPixels)
{
    struct Case {
        int w, h;
        bool saves;
    };
    // The two sizes lie on either side of the bound: 3000 x 3000 is exactly 9,000,000 and is
    // skipped, while 2999 x 3001 is 8,999,999 and is saved.
    for (const Case& c : {Case{3000, 3000, false}, Case{2999, 3001, true}}) {
        SCOPED_TRACE(c.w);
        auto w = makeWindow();
        const QString file = writeDesign("big.png", c.w, c.h);
        ASSERT_TRUE(load(w.get(), file));
        w->action("fileSaveContinuousAction")->setChecked(true);
        makeChange(w.get());
        ageFile(file);
        ASSERT_TRUE(tick(w.get())); // the first tick comes one second after switching on
        EXPECT_EQ(modifiedSinceAged(file), c.saves);
        EXPECT_EQ(hasMark(w.get()), !c.saves);
        EXPECT_TRUE(tick(w.get())); // and the chain goes on either way
    }
}

// Each obstacle is set up and taken away in turn while the same unsaved change waits. A skipped
// tick must arm the next one, which is why every later tick() is expected to return true.
TEST(ContinuousSave, SkipsTicksAndTriesAgain)
{
    auto w = makeWindow();
    const QString file = writeDesign("skip.png", 60, 40);
    ASSERT_TRUE(load(w.get(), file));
    QAction* action = w->action("fileSaveContinuousAction");
    action->setChecked(true);
    makeChange(w.get());
    ageFile(file);

    // A held button: no save in the middle of a stroke.
    Qt::MouseButtons held = Qt::LeftButton;
    // The hook reads held by reference, so the test can release the button later by changing the
    // variable. The previous hook is kept and put back once the saves are done.
    MouseButtonsHook old = setMouseButtonsHook([&] { return held; });
    ASSERT_TRUE(tick(w.get()));
    EXPECT_FALSE(modifiedSinceAged(file));
    held = Qt::NoButton;

    // Two layers.
    ASSERT_TRUE(w->document()->createBlankLayer(10, 10, 8, 0xff000000, 2));
    ASSERT_TRUE(tick(w.get()));
    EXPECT_FALSE(modifiedSinceAged(file));
    // Back to a single layer, so that the dialog is the only obstacle left for the next tick.
    w->document()->deleteLayer(1);

    // A modal dialog open: the tick never runs inside its loop.
    bool savedDuringDialog = true;
    QDialog dialog(w.get());
    // The zero timer fires once exec() runs its event loop, so the tick happens while the dialog
    // is open. savedDuringDialog starts as true, so the check below passes only if this lambda ran
    // and found no write. reject() then ends exec().
    QTimer::singleShot(0, &dialog, [&] {
        tick(w.get());
        savedDuringDialog = modifiedSinceAged(file);
        dialog.reject();
    });
    dialog.exec();
    EXPECT_FALSE(savedDuringDialog);

    // No new change is made here: what gets saved is the change from the start, which shows that
    // the skipped ticks did not lose it.
    ASSERT_TRUE(tick(w.get()));
    EXPECT_TRUE(modifiedSinceAged(file));
    EXPECT_FALSE(hasMark(w.get()));
    setMouseButtonsHook(old);

    // Unchecked: the next tick ends the chain.
    action->setChecked(false);
    makeChange(w.get());
    ageFile(file);
    // Unchecking leaves the armed timer running, so this tick still returns true. It saves nothing
    // and arms no successor, so the tick after it returns false.
    ASSERT_TRUE(tick(w.get()));
    EXPECT_FALSE(modifiedSinceAged(file));
    EXPECT_FALSE(tick(w.get()));
}

TEST(ContinuousSave, OffAndOnWithinASecondKeepsOneChain)
{
    auto w = makeWindow();
    const QString file = writeDesign("chain.png", 60, 40);
    ASSERT_TRUE(load(w.get(), file));
    QAction* action = w->action("fileSaveContinuousAction");
    action->setChecked(true);
    action->setChecked(false);
    action->setChecked(true);
    // Switching on twice must not leave two timers, as each would keep its own chain and save on
    // its own.
    EXPECT_EQ(w->findChildren<QTimer*>("continuousSaveTimer").size(), 1);
    int saves = 0;
    for (int second = 0; second < 3; ++second) {
        makeChange(w.get());
        ageFile(file);
        ASSERT_TRUE(tick(w.get()));
        // The bool counts as 0 or 1. Each round makes a change and ages the file anew, so three
        // rounds must add up to exactly 3.
        saves += modifiedSinceAged(file);
        // Nothing else is armed: one save per second.
        EXPECT_EQ(w->findChildren<QTimer*>("continuousSaveTimer").size(), 1);
    }
    EXPECT_EQ(saves, 3);

    // Loading a file switches it off.
    ASSERT_TRUE(load(w.get(), writeDesign("other.png", 20, 20)));
    EXPECT_FALSE(action->isChecked());
}

TEST(ContinuousSave, UntitledDocumentAsksOnceAndCancelSwitchesOff)
{
    auto w = makeWindow();
    w->document()->newDoc(30, 20, 8, 0xffffffff, 15);
    QAction* action = w->action("fileSaveContinuousAction");
    action->setChecked(true);
    makeChange(w.get());
    // No path is given to press() here, unlike in the Save As tests, and the save dialog ends
    // without a file to save to.
    ModalAnswerer answerer(press("OK"));
    ASSERT_TRUE(tick(w.get()));
    EXPECT_EQ(answerer.titles, QStringList({"M13"}));
    EXPECT_FALSE(action->isChecked());
    // Switching off also breaks the chain: no tick is armed, so the user is not asked again every
    // second.
    EXPECT_FALSE(tick(w.get()));
    EXPECT_EQ(answerer.titles.size(), 1);
}

// ---- revert ------------------------------------------------------------------

TEST(Revert, ReloadsTheFileOnlyWhenChangedAndConfirmed)
{
    auto w = makeWindow();
    const QString file = writeDesign("revert.png", 40, 30);
    ASSERT_TRUE(load(w.get(), file));
    KanvoxDoc* doc = w->document();
    {
        // M1 is the answer that confirms. If the question came up with nothing changed, the layer
        // would be replaced and the title recorded.
        ModalAnswerer answerer(press("M1"));
        Layer* before = doc->mainLayer;
        w->revertToSaved();
        EXPECT_TRUE(answerer.titles.isEmpty());
        EXPECT_EQ(doc->mainLayer, before);
    }
    const uint8_t original = doc->mainLayer->imageBuf.scanLine(0)[0];
    for (const char* button : {"M2", "M5", "M1"}) {
        SCOPED_TRACE(button);
        // Flips the lowest bit in each round. From an original of 0 the byte goes 1, 0, 1 over the
        // three rounds, so it differs from the file just before the confirmed reload, and the
        // check after the loop proves that the reload restored it.
        doc->mainLayer->imageBuf.scanLine(0)[0] ^= 1;
        makeChange(w.get());
        Layer* before = doc->mainLayer;
        ModalAnswerer answerer(press(button));
        w->revertToSaved();
        EXPECT_EQ(answerer.texts, QStringList({"M759"}));
        const bool reloaded = QString(button) == "M1";
        // A reload makes a new main layer, so a changed pointer stands for a reload. The pointer
        // is taken afresh in each round.
        EXPECT_EQ(doc->mainLayer != before, reloaded);
        EXPECT_EQ(hasMark(w.get()), !reloaded);
    }
    EXPECT_EQ(doc->mainLayer->imageBuf.scanLine(0)[0], original); // as on disk
}

// A Copy with the main layer current writes the clipboard file from the
// layer's image, which keeps the design's name: Revert to Saved reloads the
// design, not the clipboard file holding the change.
TEST(Revert, AfterACopyReloadsTheDesign)
{
    KanvoxClipboard::init();
    ASSERT_TRUE(KanvoxClipboard::folderOk());
    auto w = makeWindow();
    const QString file = writeDesign("copied.png", 40, 30);
    ASSERT_TRUE(load(w.get(), file));
    KanvoxDoc* doc = w->document();
    const uint8_t original = doc->mainLayer->imageBuf.scanLine(0)[0];
    // The changed pixel makes the clipboard file differ from the design, so the last check can
    // tell which of the two was reloaded.
    doc->mainLayer->imageBuf.scanLine(0)[0] ^= 1;
    makeChange(w.get());
    ASSERT_EQ(doc->currentLayer(), doc->mainLayer);
    // Any image from an earlier copy is removed, so that the file found below must come from this
    // one.
    QFile::remove(KanvoxClipboard::folder() + "image");
    w->slotEditCopy();
    // The copy's file has to be complete before the test looks for it, so pending writes are
    // finished first.
    KanvoxClipboard::finishWrites();
    ASSERT_TRUE(QFile::exists(KanvoxClipboard::folder() + "image"));
    EXPECT_EQ(doc->mainLayer->imageBuf.name(), file);
    EXPECT_EQ(doc->mainLayer->origBuf.name(), file);

    ModalAnswerer answerer(press("M1"));
    w->revertToSaved();
    EXPECT_EQ(answerer.texts, QStringList({"M759"}));
    EXPECT_EQ(doc->mainLayer->filename, file);
    EXPECT_EQ(doc->mainLayer->imageBuf.name(), file);
    EXPECT_EQ(doc->mainLayer->imageBuf.scanLine(0)[0], original);
}

// ---- new image and new window ------------------------------------------------

TEST(New, CancelledQuestionKeepsTheDocument)
{
    auto w = makeWindow();
    ASSERT_TRUE(load(w.get(), writeDesign("keep.png", 40, 30)));
    QAction* action = w->action("fileSaveContinuousAction");
    action->setChecked(true);
    makeChange(w.get());
    Layer* before = w->document()->mainLayer;
    ModalAnswerer answerer(press("M5"));
    w->slotFileNew();
    EXPECT_EQ(answerer.titles, QStringList({"M9"}));
    EXPECT_EQ(w->document()->mainLayer, before);
    // Continuous saving is switched off even though the question was cancelled and the document
    // stayed.
    EXPECT_FALSE(action->isChecked());
    EXPECT_TRUE(hasMark(w.get()));
}

TEST(New, MakesTheImageTheDialogAsksFor)
{
    auto w = makeWindow();
    ASSERT_TRUE(load(w.get(), writeDesign("old.png", 40, 30)));
    makeChange(w.get());
    w->undoStore()->setSaved(); // saved with one step on the stack
    {
        ModalAnswerer answerer([](QWidget* widget) {
            if (auto* d = qobject_cast<NewFileDlg*>(widget)) {
                // As the user sees them: the box labelled Width (23), then Height (22).
                labelledBox(d, "M23:")->setValue(64);
                labelledBox(d, "M22:")->setValue(48);
                // The button with id 1 in the depth group is the one expected to give a 24-bit
                // image.
                d->depthGroup()->button(1)->click();
                d->okButton()->click();
            }
        });
        w->slotFileNew();
        // M10 alone: as the undo store was marked saved, no M9 question comes before the dialog.
        EXPECT_EQ(answerer.titles, QStringList({"M10"}));
    }
    Layer* main = w->document()->mainLayer;
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->imageBuf.width(), 64);
    EXPECT_EQ(main->imageBuf.height(), 48);
    EXPECT_EQ(main->imageBuf.depth(), 24);
    EXPECT_FALSE(hasMark(w.get()));

    // Cancel: nothing new, the sizes shown are remembered.
    ModalAnswerer cancel([](QWidget* widget) {
        if (auto* d = qobject_cast<NewFileDlg*>(widget)) {
            // The width is altered before cancelling, so lastWidth() can be 5 only if a cancelled
            // dialog also stores its values.
            d->widthBox()->setValue(5);
            d->cancelButton()->click();
        }
    });
    w->slotFileNew();
    EXPECT_EQ(w->document()->mainLayer, main);
    EXPECT_EQ(w->newFileDialog()->lastWidth(), 5);
}

TEST(NewWindow, StartsOneProcessAndAsksNothing)
{
    // The run's registered window (see main).
    KanvoxAppManager& manager = KanvoxAppManager::instance();
    // Windows the other tests make do not count here; this test needs the one that is registered
    // with the manager.
    ASSERT_EQ(manager.windowCount(), 1);
    KanvoxApp* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* k = qobject_cast<KanvoxApp*>(top))
            if (manager.contains(k))
                w = k;
    ASSERT_NE(w, nullptr);
    QList<QStringList> started;
    // The starter records the arguments instead of launching a process. It refers to the local
    // list, so it must be taken out again before the test returns.
    manager.setProcessStarter([&](const QString&, const QStringList& args) { started << args; });
    ASSERT_TRUE(load(w, writeDesign("window.png", 20, 20)));
    makeChange(w);
    ModalAnswerer answerer(press("M5"));
    w->slotWindowNew();
    manager.setProcessStarter(nullptr);
    EXPECT_TRUE(answerer.titles.isEmpty());
    EXPECT_EQ(started, QList<QStringList>({QStringList({QString()})}));
    // The new window belongs to another process, so the count in this one stays the same.
    EXPECT_EQ(manager.windowCount(), 1);
    // This window outlives the test, so its change is marked as saved and leaves no question for
    // later.
    w->undoStore()->setSaved();
}

// ---- equal colours -----------------------------------------------------------

TEST(EqualColours, ListsLaterTwinsOfUsedEntries)
{
    struct Case {
        const char* first;
        QString line;
    };
    // The setting shifts the numbers shown, not the entries compared. Entry 1 with twins 3, 7 and
    // 9 reads "1=3,7,9" when counting from 0 and "2=4,8,10" when counting from 1.
    const Case cases[] = {{"#FIRST_PALETTE_COLOR=0", "M252\n1=3,7,9"}, {"#FIRST_PALETTE_COLOR=1", "M252\n2=4,8,10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // The setting is put in place before the window is made, and cleared after the loop so
        // that it does not reach other tests.
        wintest::configure({c.first});
        auto w = makeWindow();
        KanvoxDoc* doc = w->document();
        doc->newDoc(4, 2, 8, 0xffffffff, 12);
        KanvoxImage& image = doc->mainLayer->imageBuf;
        for (int i = 0; i < 12; ++i)
            image.setColor(i, qRgb(i * 20, 5, 5));
        // The loop above gave all twelve entries different colours, with reds from 0 to 220, so
        // the only repeats are the ones set here.
        const QRgb twin = qRgb(1, 2, 3), unusedTwin = qRgb(9, 9, 9);
        for (int i : {1, 3, 7, 9})
            image.setColor(i, twin);
        // Entry 5 repeats only entry 4, which no pixel uses.
        image.setColor(4, unusedTwin);
        image.setColor(5, unusedTwin);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                image.scanLine(y)[x] = uint8_t(x % 2); // entries 0 and 1 in use

        // With true the result comes back without a box, so no answerer is needed yet. With false
        // the same finding is also shown to the user.
        EXPECT_TRUE(w->checkImageEqualColors(true));
        ModalAnswerer answerer(press("OK"));
        EXPECT_TRUE(w->checkImageEqualColors(false));
        EXPECT_EQ(answerer.texts, QStringList({c.line}));
        EXPECT_EQ(answerer.titles, QStringList({"M9"}));

        // Without a repeat of a used entry: false and no box.
        image.setColor(3, qRgb(50, 50, 50));
        image.setColor(7, qRgb(51, 50, 50));
        image.setColor(9, qRgb(52, 50, 50));
        // Entries 4 and 5 are still equal, but no pixel uses 4, so the result is false. The text
        // count of 1 is the box from before.
        EXPECT_FALSE(w->checkImageEqualColors(false));
        EXPECT_EQ(answerer.texts.size(), 1);
    }
    wintest::configure({});
}
