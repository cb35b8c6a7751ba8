// Closing the frame and the window's end: geometry, the undo store, the
// objects handed to the event loop, deferred and delayed work.
#include "SaveTestUtil.h"

#include "core/ReaderWriterMutex.h"
#include "document/AutoSaver.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>

#include <gtest/gtest.h>

using namespace savetest;
using wintest::ModalAnswerer;

TEST(CloseFrame, CancelKeepsWindowMarkAndHistory)
{
    auto w = makeWindow();
    ASSERT_TRUE(load(w.get(), writeDesign("close.png", 20, 20)));
    w->show();
    makeChange(w.get());
    makeChange(w.get());
    KanvoxUnRedo* undo = w->undoStore();
    ModalAnswerer answerer(press("M5"));
    EXPECT_FALSE(w->close());
    EXPECT_EQ(answerer.texts, QStringList({"M504"}));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(hasMark(w.get()));
    EXPECT_EQ(w->undoStore(), undo);
    EXPECT_EQ(undo->undoStack.size(), 2u);
}

TEST(CloseFrame, StoresTheGeometryAndDropsTheUndoStore)
{
    QSettings(QStringLiteral("Selvik"), QStringLiteral("Dessinova")).remove(QStringLiteral("geometry"));
    QPointer<KanvoxUnRedo> undo;
    QPointer<KanvoxDoc> doc;
    {
        auto w = makeWindow();
        ASSERT_TRUE(load(w.get(), writeDesign("geometry.png", 20, 20)));
        w->setGeometry(123, 87, 900, 700); // above the tool panel's least height
        w->show();
        undo = w->undoStore();
        ModalAnswerer answerer(press("M5"));
        EXPECT_TRUE(w->close());
        EXPECT_TRUE(answerer.titles.isEmpty());
        EXPECT_TRUE(undo.isNull()); // at once
        EXPECT_EQ(w->undoStore(), nullptr);
        EXPECT_FALSE(hasMark(w.get()));
        doc = w->document();
        // The window's end hands on what it owns; with the undo store gone
        // already, a second hand-over would delete it twice.
    }
    EXPECT_TRUE(doc.isNull());

    const QSettings settings(QStringLiteral("Selvik"), QStringLiteral("Dessinova"));
    const QByteArray stored = settings.value(QStringLiteral("geometry")).toByteArray();
    ASSERT_FALSE(stored.isEmpty());
    QWidget other;
    ASSERT_TRUE(other.restoreGeometry(stored));
    EXPECT_EQ(other.geometry().size(), QSize(900, 700));
}

TEST(Destruction, AnnouncesOnceThenDeletesFromTheLoop)
{
    auto* w = new KanvoxApp(nullptr, 1);
    ASSERT_TRUE(load(w, writeDesign("end.png", 20, 20)));
    QPointer<KanvoxDoc> doc(w->document());
    QPointer<KanvoxUnRedo> undo(w->undoStore());
    int announced = 0;
    bool autosaverGone = false;
    QObject::connect(w, &KanvoxApp::shutdownStartedSig, qApp, [&] {
        ++announced;
        autosaverGone = w->autoSaverObject() == nullptr;
    });

    // Pending at destruction: never runs.
    auto held = std::make_shared<int>(0);
    bool ran = false;
    KanvoxAppBase::executeInMainThreadDelayed(3600000, [&ran, held] { ran = true; }, w);
    ASSERT_EQ(w->pendingCommandCount(), 1u);

    w->startShutdown();
    delete w;
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(autosaverGone);
    EXPECT_EQ(held.use_count(), 1); // the command and its callable are gone
    // Still there until the loop deletes them.
    EXPECT_FALSE(doc.isNull());
    EXPECT_FALSE(undo.isNull());
    wintest::settle();
    EXPECT_TRUE(doc.isNull());
    EXPECT_TRUE(undo.isNull());
    EXPECT_FALSE(ran);
}

TEST(Shutdown, DeferredWorkAfterTheFlagDoesNothing)
{
    auto w = makeWindow();
    ASSERT_TRUE(load(w.get(), writeDesign("late.png", 20, 20)));
    makeChange(w.get());
    AutoSaver* saver = w->autoSaverObject();
    ASSERT_NE(saver, nullptr);
    saver->setDocumentChanged(true);

    // A lock that is busy when asked and free once the window shuts down.
    ReaderWriterMutex lock(w.get());
    lock.lockWrite();
    lock.detachWriteFromCurrentThread();
    bool ranLocked = false;
    lock.runOrScheduleForWriteAccess([&] { ranLocked = true; });
    saver->startAutoSave();

    w->startShutdown();
    lock.unlockWrite();
    wintest::settle();
    EXPECT_FALSE(ranLocked);
    EXPECT_FALSE(saver->sessionFolder().exists()); // no snapshot was taken
}
