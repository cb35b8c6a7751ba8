#include "document/AutoSaver.h"

#include "document/KanvoxDoc.h"

#include "core/ConfigFile.h"
#include "core/DeferredExecution.h"
#include "core/KanvoxThread.h"
#include "core/WorkerThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <map>
#include <signal.h>

namespace {

const QString partialPrefix = QStringLiteral(".partial-");

class SystemClock : public AutoSaveClock {
public:
    QDateTime currentUtc() override { return QDateTime::currentDateTimeUtc(); }
    void startTimer(int intervalMs, std::function<void()> tick) override
    {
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

bool processAlive(qint64 pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Every layer folder has its description and its image.
bool snapshotComplete(const QDir &docFolder)
{
    for (int i = 0; i < KanvoxDoc::maxLayers; ++i) {
        const QDir layer(docFolder.filePath(QStringLiteral("layer_%1").arg(i)));
        if (!layer.exists())
            return i > 0;
        if (!layer.exists(QStringLiteral("layer.xml")) ||
            (!layer.exists(QStringLiteral("imageAndOrigBuf.png")) && !layer.exists(QStringLiteral("imageBuf.png"))))
            return false;
    }
    return true;
}

QStringList subfolders(const QDir &dir)
{
    return dir.entryList(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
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
    t.setTimeZone(tz);
    return t;
}

bool writeSnapshotFolder(const QDir &session, const QString &name, KanvoxDoc *doc, const QString &fileName,
                         WorkerThread *worker, std::function<void()> done)
{
    if (!doc || session.exists(name))
        return false;
    const QString partial = partialName(name);
    const QString partialPath = session.filePath(partial);
    if (QFileInfo::exists(partialPath) || !session.mkpath(partial + QStringLiteral("/doc")))
        return false;
    const QDir docFolder(partialPath + QStringLiteral("/doc"));
    bool ok = doc->saveState(docFolder, worker);
    QFile text(session.filePath(partial + QStringLiteral("/filename.txt")));
    if (ok && text.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ok = text.write((fileName + QLatin1Char('\n')).toUtf8()) >= 0;
        text.close();
        ok = ok && text.error() == QFileDevice::NoError;
    } else {
        ok = false;
    }
    const QString sessionPath = session.absolutePath();
    const QString finalPath = session.filePath(name);
    // After the queued files of this snapshot.
    WorkerThread::runOrScheduleTask(worker, [ok, sessionPath, partial, partialPath, finalPath, name, done] {
        QDir s(sessionPath);
        const bool placed = ok && snapshotComplete(QDir(partialPath + QStringLiteral("/doc"))) &&
                            !QFileInfo::exists(finalPath) && s.rename(partial, name);
        if (!placed)
            QDir(partialPath).removeRecursively();
        if (done)
            done();
        return placed;
    });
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
        interval = std::min(minutes, maxMinutes) * 60000;
        clock->startTimer(interval, [this] { startAutoSave(); });
    }
}

AutoSaver::~AutoSaver()
{
    clock->stopTimer();
    WorkerThread::quitAndWait(workerThread.get(), ULONG_MAX);
}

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
    session = QDir(base.absoluteFilePath(text.mid(1, text.size() - 2)));
}

void AutoSaver::startAutoSave()
{
    if (QCoreApplication::instance()) {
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
    if (cleanupStarted.exchange(true))
        return;
    const int days = getClearIconCacheDays();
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
    folder.mkpath(QStringLiteral("."));
    writeSnapshotFolder(folder, name, doc, window->autosaveFileName(), workerThread.get(),
                        [folder] { pruneSnapshotFolder(folder, maxSnapshots); });
}

void AutoSaver::pruneSnapshots()
{
    pruneSnapshotFolder(sessionFolder(), maxSnapshots);
}

void pruneSnapshotFolder(const QDir &folder, int keep)
{
    std::map<QDateTime, QString> snapshots;
    for (const QString &name : folder.entryList(QDir::AllDirs, QDir::NoSort)) {
        const QDateTime t = parseSnapshotTime(name);
        if (t.isValid())
            snapshots.emplace(t, name);
    }
    while (snapshots.size() > size_t(std::max(keep, 0))) {
        QDir(folder.filePath(snapshots.begin()->second)).removeRecursively();
        snapshots.erase(snapshots.begin());
    }
}

void AutoSaver::cleanOldSessions(const QString &basePath, int days, const QDateTime &now)
{
    const QDir baseDir(basePath);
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
            if (entry.startsWith(partialPrefix)) {
                // Left by a process that ended while writing it.
                const qint64 pid = entry.mid(partialPrefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong();
                if (pid != ownPid && !processAlive(pid))
                    QDir(sessionDir.filePath(entry)).removeRecursively();
                else
                    allRemoved = false;
                continue;
            }
            const QDateTime t = parseSnapshotTime(entry);
            if (!t.isValid())
                continue;
            if (t.daysTo(now) > days)
                QDir(sessionDir.filePath(entry)).removeRecursively();
            else
                allRemoved = false;
        }
        if (allRemoved)
            baseDir.rmdir(sessionName);
    }
}
