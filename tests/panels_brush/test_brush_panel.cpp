// The brush list panel: timer reloads, kept selection, buttons, offsets,
// the keep flag, and reloads while brushes come and go.
#include "BrushTestUtil.h"

#include "panels/BrushListWidget.h"

#include "browser/IconListView.h"
#include "core/ConfigFile.h"
#include "core/ReaderWriterMutex.h"
#include "view/KanvoxIconIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <kplatform.h>

using namespace brushtest;

namespace {

// Two libraries share one data folder: brushes feeds the panel, while other writes files without
// telling it. A brush made by addBrush therefore reaches the panel through a reload, as it would
// from a second window.
class BrushPanel : public ::testing::Test {
protected:
    DataHome home;
    FakeWindow w;
    FakeWindow otherWindow;
    std::unique_ptr<Library> brushes;
    // Another window of the same user, sharing the folder.
    std::unique_ptr<Library> other;
    std::unique_ptr<BrushListWidget> panel;

    void SetUp() override
    {
        kp_srand(3);
        brushes = std::make_unique<Library>(&w);
        other = std::make_unique<Library>(&otherWindow);
    }
    void TearDown() override
    {
        // The panel was given raw pointers to brushes and its icon list, so it has to be destroyed
        // before the library they belong to.
        panel.reset();
        brushes.reset();
        other.reset();
        restoreDefaults();
    }
    // Saves a small image filled with one colour index through the other library and returns the
    // path of the new file.
    QString addBrush(int colour)
    {
        auto layer = layerOf(indexed(6, 4, 8, [colour](int, int) { return colour; }));
        return other->layerToBrush(layer.get());
    }
    void open()
    {
        panel = std::make_unique<BrushListWidget>(&w, nullptr, "brush list widget", nullptr, brushes.get(),
                                                  brushes->iconList());
        // The fake window has to be answering before events are pumped below, because the first
        // load runs while open() waits.
        w.answerFor(*panel);
        panel->resize(400, 300);
        // updateTimer() stays null until the first load is done, so waiting for it means the list
        // can be read afterwards.
        ASSERT_TRUE(pumpUntil([&] { return panel->updateTimer() != nullptr; }));
    }
    // Runs a timer tick and waits until its reload, if any, is done.
    void tick()
    {
        // Calls the timer's slot directly, so a test need not wait out the 1000 ms interval.
        panel->updateBrushListTimerActionSlot();
        pumpEvents();
    }
    std::vector<QString> listed()
    {
        std::vector<QString> v;
        for (int i = 0; i < brushes->iconList()->count(); ++i)
            v.push_back(brushes->iconList()->itemPath(i));
        // Sorted so that the result can be compared with inFolder() whatever order the icon list
        // uses.
        std::sort(v.begin(), v.end());
        return v;
    }
    std::vector<QString> inFolder()
    {
        std::vector<QString> v;
        // The name is appended without a separator, so folder() has to end in a slash for these
        // paths to match those of the list.
        for (const QString &n : QDir(brushes->folder()).entryList(QDir::Files))
            v.push_back(brushes->folder() + n);
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(BrushPanel, TheFirstLoadStartsTheSecondTimer)
{
    addBrush(1);
    open();
    EXPECT_EQ(panel->updateTimer()->interval(), 1000);
    EXPECT_TRUE(panel->updateTimer()->isActive());
    EXPECT_EQ(brushes->brushCount(), 1);
    EXPECT_EQ(panel->iconView()->objectName(), QStringLiteral("iconViewList2"));
    EXPECT_EQ(panel->cbKeep->text(), QStringLiteral("m823"));
    EXPECT_EQ(panel->lbOffset->text(), QStringLiteral("m100:"));
    EXPECT_EQ(panel->btnDelete->toolTip(), QStringLiteral("m732"));
    EXPECT_EQ(panel->sbOffX->maximum(), 262140);
}

TEST_F(BrushPanel, TicksReloadOnlyAChangedFolderAndNeverDuringARubberBand)
{
    addBrush(1);
    open();
    // A brush from another window.
    const QString added = addBrush(2);
    // The folder already holds two files here, yet the count stays at 1 while the flag is set. The
    // skipped change is not lost: the next tick with the flag cleared finds it.
    w.rubberBand = true;
    tick();
    EXPECT_EQ(brushes->brushCount(), 1);
    w.rubberBand = false;
    tick();
    EXPECT_EQ(brushes->brushCount(), 2);
    // Unchanged: the list is not read again (its hold stays free).
    std::thread([&] {
        // The read hold is detached so that it outlives the helper thread and does not belong to
        // the main thread during the tick. A reload that needed the list for writing would run
        // into it.
        brushes->iconLock().lockRead();
        brushes->iconLock().detachReadFromCurrentThread();
    }).join();
    tick();
    EXPECT_EQ(brushes->iconList()->count(), 2);
    // The main thread has to adopt the hold before it can release it, and must do so before the
    // next tick, which does reload.
    brushes->iconLock().attachReadToCurrentThread();
    brushes->iconLock().unlockRead();
    QFile::remove(added);
    tick();
    EXPECT_EQ(brushes->brushCount(), 1);
}

TEST_F(BrushPanel, KeptSelectionFindsTheBrushAgainOrFallsBackToTheFirst)
{
    for (int c = 1; c <= 3; ++c)
        addBrush(c);
    open();
    IconList *list = brushes->iconList();
    list->setSelectedIcon(2, false);
    const QString chosen = list->itemPath(2);
    addBrush(4);
    tick();
    ASSERT_EQ(list->count(), 4);
    // Compared by path and not by index, because the fourth brush may be sorted in ahead of the
    // chosen one.
    EXPECT_EQ(list->itemPath(list->currentIndex()), chosen);

    // Renamed by someone else: not found again.
    ASSERT_TRUE(QFile::rename(chosen, chosen + QStringLiteral("x")));
    // The old path is gone after the rename, so the lookup fails and the selection falls back to
    // index 0.
    tick();
    EXPECT_EQ(list->currentIndex(), 0);
}

TEST_F(BrushPanel, DeleteKeyAndButtonRemoveTheCurrentBrush)
{
    addBrush(1);
    addBrush(2);
    open();
    // Emitting the signal stands in for the key press. After this removal another brush must have
    // become current, or the button click below would have nothing to delete.
    emit panel->iconView()->deleteImageSig();
    EXPECT_EQ(brushes->brushCount(), 1);
    panel->btnDelete->click();
    EXPECT_EQ(brushes->brushCount(), 0);
    EXPECT_TRUE(inFolder().empty());
}

TEST_F(BrushPanel, OpenInANewWindowPassesTheAbsolutePath)
{
    open();
    // With an empty list the click must open nothing.
    panel->btnOpenWithPaint->click();
    EXPECT_TRUE(w.opened.empty());
    const QString path = addBrush(1);
    tick();
    panel->btnOpenWithPaint->click();
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0], QFileInfo(path).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(w.opened[0]).isAbsolute());
}

TEST_F(BrushPanel, OffsetsAndTheKeepFlag)
{
    open();
    QSignalSpy x(panel.get(), &BrushListWidget::offsetXChangedSig);
    QSignalSpy abs(panel.get(), &BrushListWidget::absOffsetChangedSig);
    QSignalSpy keep(panel.get(), &BrushListWidget::keepChangedSig);
    panel->sbOffX->setValue(17);
    EXPECT_EQ(brushes->offsetX, 17);
    EXPECT_EQ(brushes->brushOffset(), QPoint(17, 0));
    ASSERT_EQ(x.count(), 1);
    EXPECT_EQ(x[0][0].toInt(), 17);
    // The spin box cuts 300000 to its maximum of 262140 before the library sees it.
    panel->sbOffY->setValue(300000);
    EXPECT_EQ(brushes->offsetY, 262140);
    panel->cbAbs->setChecked(true);
    EXPECT_TRUE(brushes->anchoredAtImage());
    EXPECT_EQ(abs.count(), 1);
    // Setting the opposite of the present state guarantees a toggle; setting the same state again
    // would emit no signal.
    const bool before = getPaintKeepLayerBrush();
    panel->cbKeep->setChecked(!before);
    EXPECT_EQ(getPaintKeepLayerBrush(), !before);
    EXPECT_EQ(brushes->keepLayerBrush, !before);
    EXPECT_EQ(keep.count(), 1);
}

TEST_F(BrushPanel, ReloadsWhileBrushesComeAndGoAndIconsLoad)
{
    open();
    panel->show();
    std::vector<QString> made;
    // Multiples of 3 add a brush, 67 in all; multiples of 7 that are not multiples of 3 remove the
    // oldest, 19 in all. That leaves 48 paths in made.
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0) {
            made.push_back(addBrush(i % 8));
        } else if (i % 7 == 0 && !made.empty()) {
            QFile::remove(made.front());
            QFile::remove(KanvoxBrushList::maskPathFor(made.front()));
            made.erase(made.begin());
        }
        tick();
        panel->iconView()->contentsWidget()->repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    tick();
    // Lets the icon loads started by the repaints finish before the final comparison.
    ASSERT_TRUE(pumpUntil([&] { return brushes->iconList()->iconRenderer()->runningCount() == 0; }));
    // Reloads without asking whether the folder changed, so the comparison does not depend on the
    // timer's change check.
    panel->updateBrushListKeepSelectionSlot();
    pumpEvents();
    EXPECT_EQ(listed(), inFolder());
}

} // namespace
