/*
 * Lets the brush library use an IconList through the BrushIconList interface. Most calls go
 * straight to the list; removing an item also lays out the rest again, and loading a folder first
 * stops the icon renderer and then waits for write access to the list.
 */
#include "panels/BrushIcons.h"

#include "browser/IconList.h"
#include "core/ReaderWriterMutex.h"
#include "view/KanvoxIconIO.h"

#include <QPointer>

#include <algorithm>

BrushIcons::BrushIcons(BrowserWindow *window)
    : icons(std::make_unique<IconList>(window, 1, 100, 100, [](int) { return IconList::Continue; }))
{
    icons->setFileKind(1);
    icons->setSortKeyAndSort(3);
}

BrushIcons::~BrushIcons() = default;

ReaderWriterMutex &BrushIcons::mutex()
{
    return icons->mutex();
}

int BrushIcons::count() const
{
    return icons->count();
}

int BrushIcons::currentIndex() const
{
    return icons->currentIndex();
}

QString BrushIcons::itemPath(int index)
{
    return icons->itemPath(index);
}

bool BrushIcons::removeItem(int index)
{
    if (!icons->removeItem(index))
        return false;
    // The column count is raised to at least 1, so the layout also works for a list with 0
    // columns.
    icons->layoutItems(std::max(1, icons->columns()), icons->cellWidth(), icons->cellHeight());
    return true;
}

void BrushIcons::loadFolder(const QString &folder, int textHeight, bool first, bool keepSelection,
                            std::function<void()> started)
{
    // The list goes with its library: a step that outlives it does nothing.
    QPointer<IconList> list(icons.get());
    // The list is checked again in both steps, since either may run later, when the list is gone;
    // started is then not called.
    auto load = [list, folder, textHeight, first, keepSelection, started] {
        if (!list)
            return;
        list->mutex().runOrScheduleForWriteAccessDontUnlock([list, folder, textHeight, first, keepSelection,
                                                             started] {
            if (!list)
                return;
            list->setToNewDirInternal(folder, textHeight, first, keepSelection, true, false, [](bool) {});
            started();
        });
    };
    // With a renderer the load is handed over as the step to follow the cancelling; without one it
    // runs directly.
    if (KanvoxIconIO *renderer = icons->iconRenderer())
        renderer->cancelAllRunningJobs(load);
    else
        load();
}

void BrushIcons::onSelectedIconChanged(std::function<void(int)> listener)
{
    // The list is also the context object, so the connection ends with it.
    QObject::connect(icons.get(), &IconList::selectedIconChanged, icons.get(), std::move(listener));
}
