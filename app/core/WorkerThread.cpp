/*
 * Runs callables in turn on a thread owned by the object. scheduleTask puts each on the heap and
 * emits a signal, whose queued connection brings it to runTask in the worker's event loop.
 * Failures reported by tasks are printed or, between beginFailureBatch and endFailureBatch,
 * counted. Stopping is itself a queued task.
 */
#include "core/WorkerThread.h"

#include <QThread>

#include <climits>
#include <cstdio>
#include <memory>

WorkerThread::WorkerThread()
{
    // A queued connection can only carry argument types known to the meta-type system.
    static const int registered = qRegisterMetaType<WorkerTask*>("WorkerTask*");
    (void)registered;
    ownThread = new QThread();
    moveToThread(ownThread);
    // Queued even when a task schedules another, so the new one waits its turn instead of running
    // nested.
    connect(this, &WorkerThread::scheduleTaskSignal, this, &WorkerThread::runTask, Qt::QueuedConnection);
    ownThread->start(QThread::InheritPriority);
}

WorkerThread::~WorkerThread()
{
    if (ownThread && ownThread->isRunning() && QThread::currentThread() != ownThread)
        quitAndWait(this, ULONG_MAX);
    delete ownThread;
}

void WorkerThread::scheduleTask(WorkerTask task)
{
    // Checked before queuing, so the exception reaches the caller and not the worker's event loop.
    if (!task)
        throw std::bad_function_call();
    emit scheduleTaskSignal(new WorkerTask(std::move(task)));
}

void WorkerThread::runTask(WorkerTask* task)
{
    // Takes over the task allocated in scheduleTask and frees it even if it throws.
    std::unique_ptr<WorkerTask> owned(task);
    (*owned)();
}

bool WorkerThread::runOrScheduleTask(WorkerThread* worker, std::function<bool()> fn, const QString& what)
{
    if (!fn)
        throw std::bad_function_call();
    if (!worker)
        return fn();
    worker->scheduleTask([fn = std::move(fn), worker, what] {
        if (!fn())
            worker->noteFailure(what);
    });
    return true;
}

void WorkerThread::noteFailure(const QString& what, const char* who)
{
    if (batchOpen) {
        if (batchFailures++ == 0)
            batchFirst = what;
        return;
    }
    if (what.isEmpty())
        std::fprintf(stderr, "%s: a queued task failed\n", who);
    else
        std::fprintf(stderr, "%s: cannot write %s\n", who, what.toLocal8Bit().constData());
}

void WorkerThread::beginFailureBatch()
{
    batchOpen = true;
    batchFailures = 0;
    batchFirst.clear();
}

int WorkerThread::endFailureBatch(QString* first)
{
    batchOpen = false;
    if (first)
        *first = batchFirst;
    // Saved before the reset: after three failures this returns 3, with the first one's text in
    // first.
    const int n = batchFailures;
    batchFailures = 0;
    batchFirst.clear();
    return n;
}

bool WorkerThread::quitAndWait(WorkerThread* worker, unsigned long timeoutMs)
{
    if (!worker || !worker->ownThread)
        return true;
    QThread* thread = worker->ownThread;
    if (!thread->isRunning())
        return true;
    // quit runs as a task, so those queued earlier finish first.
    worker->scheduleTask([thread] { thread->quit(); });
    return thread->wait(timeoutMs);
}

bool SaveQImage(const QImage& image, const QString& path, WorkerThread* worker)
{
    if (!worker)
        return image.save(path);
    // The image is captured by value, so the caller may change or drop its own before the save
    // runs.
    worker->scheduleTask([image, path, worker] {
        if (image.save(path))
            return;
        worker->noteFailure(path, "SaveQImage");
        emit worker->saveFailedSig(path);
    });
    return true;
}
