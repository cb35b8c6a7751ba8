// Folder loads of the icon list on a thread of their own, and the folder
// counts of tooltips.
#include "browser/IconList.h"

#include "core/ConfigFile.h"
#include "core/DeferredExecution.h"
#include "core/KanvoxThread.h"
#include "core/ReaderWriterMutex.h"

#include <QCoreApplication>

#include <cstring>
#include <thread>

struct IconList::LoadJob {
    QString folder; // without the trailing separator
    bool showFolders = true;
    bool keepSelection = false;
    int selectedAtStart = 0;
    bool inBackground = false;
    DoneFunction done;
};

namespace {

// Icon colour entries of every folder listing.
BrowseColorEntry listingColours[256];

// The folder with exactly one trailing separator, and without it.
void splitFolder(const QString &text, QString *current, QString *listed)
{
    QString f = text;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    if (f == QLatin1String("/")) {
        *current = f;
        *listed = f;
        return;
    }
    *listed = f;
    *current = f + QLatin1Char('/');
}

} // namespace

void IconList::setToNewDirInternal(const QString &folder, int lineHeight, bool showFolders, bool keepSelection,
                                   bool writeLockHeld, bool inBackground, DoneFunction done)
{
    auto job = std::make_shared<LoadJob>();
    job->showFolders = showFolders;
    job->keepSelection = keepSelection;
    job->inBackground = inBackground;
    job->done = std::move(done);
    QString current, listed;
    splitFolder(folder, &current, &listed);
    job->folder = listed;

    // Under the write hold: the state a load starts from.
    auto prepare = [this, job, lineHeight, current, listed] {
        job->selectedAtStart = selected.load();
        lineH = std::max(1, lineHeight);
        folderText = current;
        browseIO_setBrowsePath(browse, listed.toLocal8Bit().constData());
        cancelFlag.store(false);
    };

    if (!inBackground) {
        // The GUI thread never waits for the hold: the load runs once it is free.
        auto run = [this, job, prepare] {
            prepare();
            runFolderLoad(job);
        };
        if (writeLockHeld)
            run();
        else
            lock->runOrScheduleForWriteAccessDontUnlock(run);
        return;
    }

    loadState.store(1);
    auto thread = std::make_unique<KanvoxThread>();
    bool started;
    if (writeLockHeld) {
        prepare();
        lock->detachWriteFromCurrentThread();
        started = thread->start([this, job] { runFolderLoad(job); }, 0x800000);
    } else {
        started = thread->start(
            [this, job, prepare] {
                lock->lockWrite();
                prepare();
                lock->detachWriteFromCurrentThread();
                runFolderLoad(job);
            },
            0x800000);
    }
    if (started) {
        thread->detach();
        return;
    }
    // No thread: the list is rebuilt from what it holds.
    loadState.store(0);
    if (writeLockHeld) {
        lock->attachWriteToCurrentThread();
        job->inBackground = false;
        finishLoading(job);
    } else if (job->done) {
        job->done(false);
    }
}

void IconList::runFolderLoad(std::shared_ptr<LoadJob> job)
{
    if (job->inBackground)
        lock->attachWriteToCurrentThread();
    passCommandsOncePerThread();
    // The listing replaces the records the items point to.
    items.clear();
    sorted.clear();
    loadProgress.store(0);
    BrowseIOLoadJob *loadJob = browseIOLoadJob_new(listingJob);
    if (loadJob) {
        imageInfo *recs = records;
        int n = images.load();
        directoryInfo *table = folderTable;
        const QByteArray path = job->folder.toLocal8Bit();
        browseIOLoadDirJob_loadImageIcons(listingJob, loadJob, path.constData(), &recs, &n, &table, listingColours,
                                          getBrowseImageDisplay());
        records = recs;
        images.store(recs ? n : 0);
        folderTable = table;
        browseIOLoadJob_delete(loadJob);
        if (getClearIconCacheDays() > 0)
            browseIO_clearIconCacheSometimes(browse, browse->iconCachePath, "image icons", 1);
    }
    if (!job->inBackground) {
        finishLoading(job);
        return;
    }
    lock->detachWriteFromCurrentThread();
    std::lock_guard<std::mutex> g(loadMutex);
    if (QCoreApplication::instance()) {
        std::weak_ptr<int> guard = alive;
        executeFromMainLoop(
            [this, job, guard] {
                if (!guard.expired())
                    finishLoading(job);
            },
            KanvoxNormalPriority);
        loadState.store(2);
    } else {
        loadState.store(0);
    }
    // Nothing of the list is touched after this.
    loadDone.notify_all();
}

void IconList::finishLoading(std::shared_ptr<LoadJob> job)
{
    if (job->inBackground)
        lock->attachWriteToCurrentThread();
    loadState.store(0);
    const int nFolders = folderTable ? folderTable->count : 0;
    folders.store(job->showFolders ? nFolders : 0);
    files.store(folderTable ? folderTable->regularFileCount : 0);
    shownCount.store(folders.load() + images.load());
    rebuildFromRecords();
    // A selection lost when the last item went (-1) starts again at 0.
    if (!job->keepSelection || job->selectedAtStart >= shownCount.load() || job->selectedAtStart < 0)
        setSelectedIcon(0, true);
    else
        setSelectedIcon(job->selectedAtStart, true);
    lock->unlockWrite();
    if (job->done)
        job->done(true);
}

int IconList::progressCallback(int imageCount, void *data)
{
    auto *list = static_cast<IconList *>(data);
    if (!list)
        return 0;
    if (list->cancelFlag.load())
        return 1;
    list->loadProgress.store(imageCount);
    const UpdateContinuation answer = list->updateFunction(imageCount);
    return list->cancelFlag.load() || answer == Stop ? 1 : 0;
}

bool IconItem::countFilesInBackground(std::function<void(int, int)> result) const
{
    if (itemKind != IconItemFolder || !folder || !folder->name || !browse || !result)
        return false;
    if (getBrowseImageDisplay() & 0x100)
        return false;
    std::string path = browse->browsePath;
    path += '/';
    path += folder->name;
    try {
        std::thread([path, result] {
            passCommandsOncePerThread();
            int subFolders = 0, files = 0;
            countDirFiles(path.c_str(), &subFolders, &files);
            result(subFolders, files);
        }).detach();
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}
