#include "core/WorkerThread.h"

#include <QThread>

#include <climits>
#include <cstdio>
#include <memory>

WorkerThread::WorkerThread()
{
    static const int registered = qRegisterMetaType<WorkerTask*>("WorkerTask*");
    (void)registered;
    ownThread = new QThread();
    moveToThread(ownThread);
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
    if (!task)
        throw std::bad_function_call();
    emit scheduleTaskSignal(new WorkerTask(std::move(task)));
}

void WorkerThread::runTask(WorkerTask* task)
{
    std::unique_ptr<WorkerTask> owned(task);
    (*owned)();
}

bool WorkerThread::runOrScheduleTask(WorkerThread* worker, std::function<bool()> fn)
{
    if (!fn)
        throw std::bad_function_call();
    if (!worker)
        return fn();
    worker->scheduleTask([fn = std::move(fn)] { fn(); });
    return true;
}

bool WorkerThread::quitAndWait(WorkerThread* worker, unsigned long timeoutMs)
{
    if (!worker || !worker->ownThread)
        return true;
    QThread* thread = worker->ownThread;
    if (!thread->isRunning())
        return true;
    worker->scheduleTask([thread] { thread->quit(); });
    return thread->wait(timeoutMs);
}

bool SaveQImage(const QImage& image, const QString& path, WorkerThread* worker)
{
    if (!worker)
        return image.save(path);
    worker->scheduleTask([image, path, worker] {
        if (image.save(path))
            return;
        std::fprintf(stderr, "SaveQImage: cannot write %s\n", path.toLocal8Bit().constData());
        emit worker->saveFailedSig(path);
    });
    return true;
}
