// A QObject on a thread of its own that runs queued tasks one after another.
#pragma once

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

class QThread;

using WorkerTask = std::function<void()>;
Q_DECLARE_METATYPE(WorkerTask*)

class WorkerThread : public QObject {
    Q_OBJECT

public:
    // Starts its thread at once, at the creator's priority.
    WorkerThread();
    // Deletes the thread; stop it with quitAndWait first (a thread still
    // running is stopped here after its queue, without a time limit).
    ~WorkerThread() override;

    // Queues the task; safe from any thread. Tasks queued from one thread run
    // in that order. An empty task throws std::bad_function_call.
    void scheduleTask(WorkerTask task);

    // With a worker: queues the callable and returns true; a false result is
    // reported through noteFailure with what. Without: runs it now and
    // returns its result.
    static bool runOrScheduleTask(WorkerThread* worker, std::function<bool()> fn, const QString& what = QString());

    // Called by a queued task whose write failed (what: the file, or empty).
    // Printed to standard error at once, unless a failure batch is open:
    // then it is only counted, for the batch's owner to report.
    // who names the writer in the printed line.
    void noteFailure(const QString& what, const char* who = "WorkerThread");
    // A batch of tasks whose failures are collected; begin and end are
    // called from tasks of this worker, so the batch spans the tasks queued
    // between them. endFailureBatch gives the number of failures and the
    // first failure's text.
    void beginFailureBatch();
    int endFailureBatch(QString* first = nullptr);

    // Queues a stop behind the tasks queued so far and waits up to timeoutMs
    // (ULONG_MAX: no limit); true when the thread finished or there is none.
    static bool quitAndWait(WorkerThread* worker, unsigned long timeoutMs);

signals:
    void scheduleTaskSignal(WorkerTask* task);
    // A save queued by SaveQImage failed; emitted on the worker's thread.
    void saveFailedSig(const QString& path);

private slots:
    void runTask(WorkerTask* task);

private:
    QThread* ownThread = nullptr;
    // Touched only on the worker's thread.
    bool batchOpen = false;
    int batchFailures = 0;
    QString batchFirst;
};

// Saves the image with the format its suffix names. Without a worker it
// saves now and returns the result; with one it queues the save and returns
// true, and a failed save is noted on the worker and reported by
// saveFailedSig.
bool SaveQImage(const QImage& image, const QString& path, WorkerThread* worker);
