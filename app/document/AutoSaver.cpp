/*
 * Saves timed snapshots of the document into a session folder and clears away old ones. A timer
 * tick passes the work to the main loop, where takeSnapshot writes or queues the files in a hidden
 * partial folder. The last task on the worker thread checks, flushes and renames that folder, so a
 * snapshot gets its final name only when whole, and then prunes the session. The first tick also
 * starts a separate thread that cleans up old sessions. The session folder is guarded by a mutex,
 * and file system work is shared between processes through names that carry the process id.
 */
#include "document/AutoSaver.h"

#include "document/KanvoxDoc.h"

#include "core/ConfigFile.h"
#include "core/DeferredExecution.h"
#include "core/KanvoxThread.h"
#include "core/WorkerThread.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hidden names, never listed: a snapshot being written, and one being
// deleted. Both carry the process id, so that the clean-up can remove what
// an ended process left.
const QString partialPrefix = QStringLiteral(".partial-");
const QString removingPrefix = QStringLiteral(".removing-");

class SystemClock : public AutoSaveClock {
public:
    QDateTime currentUtc() override { return QDateTime::currentDateTimeUtc(); }
    void startTimer(int intervalMs, std::function<void()> tick) override
    {
        // Replacing the pointer deletes an earlier timer, so a second start does not leave two
        // running. The timer needs the event loop of the thread that starts it.
        timer.reset(new QTimer);
        timer->setInterval(intervalMs);
        QObject::connect(timer.get(), &QTimer::timeout, std::move(tick));
        timer->start();
    }
    void stopTimer() override
    {
        if (timer)
            timer->stop();
    }

private:
    std::unique_ptr<QTimer> timer;
};

QString partialName(const QString &name)
{
    return partialPrefix + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') + name;
}

// The counter keeps names apart when the same snapshot name is removed more than once by this
// process; it is atomic because pruning and clean-up run on different threads.
QString removingName(const QString &name)
{
    static std::atomic<unsigned> serial{0};
    return removingPrefix + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
           QString::number(serial++) + QLatin1Char('-') + name;
}

// Signal 0 delivers nothing and only tests whether the process exists; EPERM means that it does
// but may not be signalled. Values of 0 and below are refused first, since kill would take them as
// process groups. A process id that could not be parsed arrives as 0 and counts as ended.
bool processAlive(qint64 pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QStringList subfolders(const QDir &dir)
{
    // Hidden entries are included so that the clean-up sees the partial and removing folders.
    return dir.entryList(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
}

// O_NOFOLLOW makes the open fail on a link, and O_DIRECTORY on anything but a folder. A failing
// close counts as a failed flush.
bool syncPath(const QByteArray &path, bool folder)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// Flushes every file of a folder tree to disk, then each folder after what
// it holds, so that a power cut after the rename that follows finds the
// snapshot whole. Links are not followed. False when anything failed.
bool syncTree(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    // In the updates of ok below, the call stands left of &&, so the remaining entries are still
    // flushed after one has failed.
    bool ok = true;
    while (const dirent *e = ::readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        const QByteArray path = folder + '/' + e->d_name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            ok = false;
        else if (S_ISDIR(st.st_mode))
            ok = syncTree(path) && ok;
        else if (S_ISREG(st.st_mode))
            ok = syncPath(path, false) && ok;
    }
    ::closedir(dir);
    return syncPath(folder, true) && ok;
}

} // namespace

std::unique_ptr<AutoSaveClock> makeSystemAutoSaveClock()
{
    return std::make_unique<SystemClock>();
}

QString snapshotFolderName(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-t"));
}

// Reads names with or without a zone; without one the time is UTC. The stamp takes 8 + 1 + 6 = 15
// characters, so a zone is introduced by a dash at index 15 and starts at 16. Anything else gives
// an invalid time, which callers use to pass over folders that are not snapshots, the hidden ones
// included.
QDateTime parseSnapshotTime(const QString &name)
{
    QString zone = QStringLiteral("UTC");
    QString stamp = name;
    if (name.size() > 15 && name.at(15) == QLatin1Char('-')) {
        zone = name.mid(16);
        stamp = name.left(15);
    }
    QDateTime t = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmmss"));
    if (!t.isValid())
        return QDateTime();
    const QTimeZone tz(zone.toUtf8());
    if (!tz.isValid())
        return QDateTime();
    // Keeps the clock reading and only says which zone it belongs to; nothing is converted.
    t.setTimeZone(tz);
    return t;
}

// An early false means nothing was begun, and done is not called. After that done is called in any
// case, on the worker thread if there is one, and tells whether the snapshot was kept.
bool writeSnapshotFolder(const QDir &session, const QString &name, KanvoxDoc *doc, const QString &fileName,
                         WorkerThread *worker, std::function<void(bool placed)> done)
{
    if (!doc || session.exists(name))
        return false;
    const QString partial = partialName(name);
    const QString partialPath = session.filePath(partial);
    if (QFileInfo::exists(partialPath) || !session.mkpath(partial + QStringLiteral("/doc"))) {
        std::fprintf(stderr, "Autosave: snapshot %s not begun\n", QFile::encodeName(session.filePath(name)).constData());
        return false;
    }
    const QString docPath = partialPath + QStringLiteral("/doc");
    // The failures of the files queued from here on are this snapshot's.
    if (worker)
        worker->scheduleTask([worker] { worker->beginFailureBatch(); });
    bool ok = doc->saveState(QDir(docPath), worker);
    QFile text(session.filePath(partial + QStringLiteral("/filename.txt")));
    if (ok && text.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QByteArray bytes = (fileName + QLatin1Char('\n')).toUtf8();
        // A short write, a failed flush or an error left after closing each spoil the snapshot.
        ok = text.write(bytes) == bytes.size() && text.flush();
        text.close();
        ok = ok && text.error() == QFileDevice::NoError;
    } else {
        ok = false;
    }
    const QString sessionPath = session.absolutePath();
    const QString finalPath = session.filePath(name);
    // Read now and captured by value, because the task may run after the document has changed.
    const int layers = doc->count;
    // After the queued files of this snapshot.
    auto place = [ok, sessionPath, partial, partialPath, docPath, finalPath, name, layers, worker, done] {
        QString failed;
        // Called even if ok is already false, so the batch opened above is closed either way.
        const int failures = worker ? worker->endFailureBatch(&failed) : 0;
        // The order matters: the layer count is written before the flush so that it is flushed
        // too, and the rename comes last so that the final name never stands for unflushed files.
        // The first failure skips the rest.
        const char *why = nullptr;
        if (!ok || failures > 0)
            why = "a file could not be written";
        else if (!KanvoxDoc::writeLayerCount(QDir(docPath), layers))
            why = "its layer count could not be written";
        else if (!syncTree(QFile::encodeName(partialPath)))
            why = "it could not be flushed to disk";
        else if (QFileInfo::exists(finalPath) || !QDir(sessionPath).rename(partial, name))
            why = "it could not be put in place";
        if (why) {
            QDir(partialPath).removeRecursively();
            std::fprintf(stderr, "Autosave: snapshot %s not kept: %s%s%s\n", QFile::encodeName(finalPath).constData(),
                         why, failed.isEmpty() ? "" : ": ", failed.toLocal8Bit().constData());
        } else {
            // The rename itself lasts once the session folder is on disk.
            syncPath(QFile::encodeName(sessionPath), true);
        }
        if (done)
            done(!why);
        return !why;
    };
    if (worker)
        worker->scheduleTask(place);
    else
        place();
    return ok;
}

AutoSaver::AutoSaver(AutoSaveWindow *window_, std::unique_ptr<AutoSaveClock> clock_, const QString &baseFolder)
    : window(window_), clock(clock_ ? std::move(clock_) : makeSystemAutoSaveClock()),
      workerThread(std::make_unique<WorkerThread>())
{
    QString basePath = baseFolder;
    if (basePath.isEmpty())
        basePath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                   QStringLiteral("/kanvox_autosave");
    base = QDir(QDir::cleanPath(basePath));
    base.mkpath(QStringLiteral("."));
    startNewAutosaveSession();
    const int minutes = getAutosaveMinutes();
    // 0 or below switches autosave off; long intervals are clamped.
    if (minutes > 0) {
        // Clamped before multiplying, which keeps the product in range; 10 minutes, if within the
        // maximum, become 600000 ms.
        interval = std::min(minutes, maxMinutes) * 60000;
        clock->startTimer(interval, [this] { startAutoSave(); });
    }
}

// The timer stops first so that no new tick comes, then the worker is waited for without a time
// limit, as its queued tasks call back into this object.
AutoSaver::~AutoSaver()
{
    clock->stopTimer();
    WorkerThread::quitAndWait(workerThread.get(), ULONG_MAX);
}

// Returns a copy, so the caller keeps a steady folder even if a new session starts meanwhile.
QDir AutoSaver::sessionFolder() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return session;
}

void AutoSaver::startNewAutosaveSession()
{
    std::lock_guard<std::mutex> lock(mutex);
    sessionId = QUuid::createUuid();
    const QString text = sessionId.toString();
    // Cuts the braces off the id's text: 38 characters become the 36 in the middle. The folder
    // itself is made with the first snapshot.
    session = QDir(base.absoluteFilePath(text.mid(1, text.size() - 2)));
}

void AutoSaver::startAutoSave()
{
    if (QCoreApplication::instance()) {
        // The object may be gone by the time the main loop runs this, so the call checks a guarded
        // pointer.
        QPointer<AutoSaver> self(this);
        executeFromMainLoop(
            [self] {
                if (!self || (self->window && self->window->isShutdownStarted()))
                    return;
                if (self->documentChanged)
                    self->takeSnapshot();
            },
            KanvoxNormalPriority);
    }
    // The exchange returns the old value, so only the first tick gets past here to start the
    // clean-up.
    if (cleanupStarted.exchange(true))
        return;
    const int days = getClearIconCacheDays();
    // The detached thread may outlive this object and therefore gets copies only.
    const QString basePath = base.absolutePath();
    KanvoxThread thread;
    if (thread.start([basePath, days] { cleanOldSessions(basePath, days, QDateTime::currentDateTime()); },
                     8388608))
        thread.detach();
}

void AutoSaver::takeSnapshot()
{
    const QDir folder = sessionFolder();
    KanvoxDoc *doc = window ? window->autosaveDocument() : nullptr;
    if (!doc || doc->count < 1)
        return;
    const QString name = snapshotFolderName(clock->currentUtc());
    // First made with this snapshot: its own entry must last as well.
    const bool newFolder = !folder.exists();
    folder.mkpath(QStringLiteral("."));
    if (newFolder)
        syncPath(QFile::encodeName(base.absolutePath()), true);
    // The callback captures the folder rather than asking for it again, so it prunes the session
    // this snapshot was written to.
    writeSnapshotFolder(folder, name, doc, window->autosaveFileName(), workerThread.get(),
                        [this, folder](bool placed) {
                            pruneSnapshotFolder(folder, maxSnapshots);
                            snapshotPlaced(placed, folder.absolutePath());
                        });
}

void AutoSaver::snapshotPlaced(bool placed, const QString &folder)
{
    // Told once until a snapshot is kept again, not at every tick.
    if (placed) {
        refusalTold = false;
        return;
    }
    // Only the first failure in a row finds the flag unset and goes on. This runs on the worker
    // thread, so the window is told through the main loop.
    if (refusalTold.exchange(true) || !QCoreApplication::instance())
        return;
    QPointer<AutoSaver> self(this);
    executeFromMainLoop(
        [self, folder] {
            if (self && self->window && !self->window->isShutdownStarted())
                self->window->autosaveRefused(folder);
        },
        KanvoxNormalPriority);
}

void AutoSaver::pruneSnapshots()
{
    pruneSnapshotFolder(sessionFolder(), maxSnapshots);
}

// The map sorts by time, so its first entry is the oldest: with 5 snapshots and keep at 3, the two
// oldest go. A negative keep counts as 0 and removes them all. Folders whose names give no time
// are left alone.
void pruneSnapshotFolder(const QDir &folder, int keep)
{
    std::map<QDateTime, QString> snapshots;
    for (const QString &name : folder.entryList(QDir::AllDirs, QDir::NoSort)) {
        const QDateTime t = parseSnapshotTime(name);
        if (t.isValid())
            snapshots.emplace(t, name);
    }
    while (snapshots.size() > size_t(std::max(keep, 0))) {
        removeSnapshotFolder(folder.filePath(snapshots.begin()->second));
        snapshots.erase(snapshots.begin());
    }
}

bool removeSnapshotFolder(const QString &snapshotPath)
{
    const QFileInfo info(snapshotPath);
    const QString name = info.fileName();
    if (name.isEmpty() || !info.isDir() || info.isSymLink())
        return false;
    QDir session = info.dir();
    const QString hidden = removingName(name);
    // Renamed before deleting, so an interrupted deletion leaves no half snapshot under a valid
    // name. From here on the result is true; remains of the hidden folder are left to
    // cleanOldSessions.
    if (!session.rename(name, hidden))
        return false;
    QDir(session.filePath(hidden)).removeRecursively();
    return true;
}

// Session folders are known by a name that is a UUID once its braces are put back. The result is
// in directory order, not sorted by time.
std::vector<SnapshotEntry> listSnapshotFolders(const QString &basePath)
{
    std::vector<SnapshotEntry> out;
    QDirIterator sessions((QDir(basePath)));
    while (sessions.hasNext()) {
        sessions.next();
        const QFileInfo session = sessions.fileInfo();
        if (!session.isDir() || QUuid(QLatin1Char('{') + session.fileName() + QLatin1Char('}')).isNull())
            continue;
        QDirIterator snapshots(session.filePath());
        while (snapshots.hasNext()) {
            snapshots.next();
            const QFileInfo snap = snapshots.fileInfo();
            const QDateTime t = parseSnapshotTime(snap.fileName());
            if (t.isValid() && snap.isDir())
                out.push_back(SnapshotEntry{t, snap.filePath(), session.fileName()});
        }
    }
    return out;
}

void AutoSaver::cleanOldSessions(const QString &basePath, int days, const QDateTime &now)
{
    const QDir baseDir(basePath);
    // Zero or fewer days switches the clean-up off. A relative path or the root is refused so that
    // nothing outside a proper base folder is deleted.
    if (days <= 0 || baseDir.isRelative() || baseDir.isRoot() || baseDir.absolutePath().isEmpty())
        return;
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (const QString &sessionName : subfolders(baseDir)) {
        if (QUuid(QLatin1Char('{') + sessionName + QLatin1Char('}')).isNull())
            continue;
        QDir sessionDir(baseDir.filePath(sessionName));
        if (QFileInfo(sessionDir.path()).isSymLink())
            continue;
        const QStringList entries = subfolders(sessionDir);
        bool allRemoved = true;
        for (const QString &entry : entries) {
            const bool partial = entry.startsWith(partialPrefix), removing = entry.startsWith(removingPrefix);
            if (partial || removing) {
                // Left by a process that ended while writing or deleting it.
                const int from = (partial ? partialPrefix : removingPrefix).size();
                // The process id stands between the prefix and the next dash: ".removing-4711-3-"
                // followed by a name gives 4711.
                const qint64 pid = entry.mid(from).section(QLatin1Char('-'), 0, 0).toLongLong();
                if (pid != ownPid && !processAlive(pid))
                    QDir(sessionDir.filePath(entry)).removeRecursively();
                else
                    allRemoved = false;
                continue;
            }
            const QDateTime t = parseSnapshotTime(entry);
            if (!t.isValid())
                continue;
            // With days at 30, a snapshot 30 days old stays and one of 31 days goes; one dated in
            // the future gives a negative count and stays.
            if (t.daysTo(now) > days)
                removeSnapshotFolder(sessionDir.filePath(entry));
            else
                allRemoved = false;
        }
        // rmdir removes only an empty folder, so a session that still holds files, unknown folders
        // or a snapshot that could not be removed survives.
        if (allRemoved)
            baseDir.rmdir(sessionName);
    }
}
