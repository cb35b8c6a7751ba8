// Periodic snapshots of a window's document, kept per session folder under
// "kanvox_autosave" in the generic data folder.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KanvoxDoc;
class WorkerThread;

// What the autosaver needs of its window.
class AutoSaveWindow {
public:
    virtual ~AutoSaveWindow() = default;
    virtual bool isShutdownStarted() const = 0;
    // May be null.
    virtual KanvoxDoc *autosaveDocument() = 0;
    // Written into the snapshot's "filename.txt".
    virtual QString autosaveFileName() const = 0;
    // A snapshot for the folder could not be kept (the disk is full, most
    // likely). Called on the GUI thread, once until a snapshot is kept again.
    virtual void autosaveRefused(const QString & /*folder*/) {}
};

// Time and the repeating timer; tests drive both by hand.
class AutoSaveClock {
public:
    virtual ~AutoSaveClock() = default;
    virtual QDateTime currentUtc() = 0;
    // Calls tick every intervalMs until stopTimer.
    virtual void startTimer(int intervalMs, std::function<void()> tick) = 0;
    virtual void stopTimer() = 0;
};
// Wall clock and a QTimer.
std::unique_ptr<AutoSaveClock> makeSystemAutoSaveClock();

// "yyyyMMdd-HHmmss-t" of a time in UTC.
QString snapshotFolderName(const QDateTime &utc);
// Invalid for a folder that is not a snapshot.
QDateTime parseSnapshotTime(const QString &name);

// Writes a snapshot folder "name" in the session folder: "doc" with the
// document's layer-state folders and "filename.txt". It is built under a
// hidden name and renamed into place after the last file (with a worker:
// on the worker, after its queued image files), so the folder never exists
// half written. Every write is checked first: a snapshot with a failed
// write is removed and the failure printed once to standard error. Last
// before the rename the document folder gets its layer count file, and
// every file and folder of the snapshot is flushed to disk; the session
// folder is flushed after the rename. False when it exists already or
// could not be begun. done runs after that, where the rename ran, and is
// told whether the snapshot was put in place.
bool writeSnapshotFolder(const QDir &session, const QString &name, KanvoxDoc *doc, const QString &fileName,
                         WorkerThread *worker, std::function<void(bool placed)> done = nullptr);
// Deletes the earliest snapshot folders beyond keep; other folders stay.
void pruneSnapshotFolder(const QDir &session, int keep);
// Deletes a snapshot folder: it is first renamed to a hidden name, so that
// a deletion cut short never leaves a listed snapshot with files missing.
// False when it could not be taken out of its place.
bool removeSnapshotFolder(const QString &snapshotPath);

// A snapshot folder of some session under the base folder.
struct SnapshotEntry {
    QDateTime time;
    QString path;    // of the snapshot folder
    QString session; // the session folder's name
};
// Every snapshot folder of every session, in directory order.
std::vector<SnapshotEntry> listSnapshotFolders(const QString &basePath);

class AutoSaver : public QObject {
    Q_OBJECT

public:
    // The clock defaults to the system's; baseFolder empty: the generic data
    // folder's "kanvox_autosave". AUTOSAVE_MINUTES of 0 or below: no timer.
    explicit AutoSaver(AutoSaveWindow *window, std::unique_ptr<AutoSaveClock> clock = nullptr,
                       const QString &baseFolder = QString());
    ~AutoSaver() override;

    static constexpr int maxSnapshots = 10;
    // Longest interval the timer can hold, in minutes.
    static constexpr int maxMinutes = 35791;

    void setDocumentChanged(bool changed) { documentChanged = changed; }
    bool isDocumentChanged() const { return documentChanged; }
    QDir sessionFolder() const;
    QDir baseFolder() const { return base; }
    // 0 when the timer is off.
    int intervalMs() const { return interval; }
    WorkerThread *worker() const { return workerThread.get(); }

    // Writes a snapshot; one that is not kept is told to the window (see
    // AutoSaveWindow::autosaveRefused).
    void takeSnapshot();
    // Also after each snapshot, once it is in place.
    void pruneSnapshots();
    // Deletes snapshots more than days calendar days before now, session
    // folders left empty, and hidden half snapshots of ended processes.
    static void cleanOldSessions(const QString &basePath, int days, const QDateTime &now);

public slots:
    void startAutoSave();
    void startNewAutosaveSession();

private:
    // Where a snapshot was put in place or refused (the worker's thread).
    void snapshotPlaced(bool placed, const QString &folder);

    AutoSaveWindow *window;
    std::unique_ptr<AutoSaveClock> clock;
    QDir base;
    QUuid sessionId;
    QDir session;
    mutable std::mutex mutex;
    std::unique_ptr<WorkerThread> workerThread;
    bool documentChanged = true;
    std::atomic<bool> cleanupStarted{false};
    std::atomic<bool> refusalTold{false};
    int interval = 0;
};
