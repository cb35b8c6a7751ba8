// Draws the cells of the image browser's icon list; icons not ready yet are
// loaded by background jobs and their cells repainted when done.
#pragma once

#include "view/KanvoxIO.h"

#include <QFontMetrics>
#include <QPointer>
#include <QRect>
#include <QRunnable>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

class IconListModel;
class IconListItem;
class IconLoadResult;
class KanvoxIconIO;
class ReaderWriterMutex;

class LoadAndDrawImageInBackground : public QRunnable {
public:
    LoadAndDrawImageInBackground(KanvoxIconIO *renderer, IconListModel *list, ViewWindow *window, IconListItem *item,
                                 QWidget *widget, const QFontMetrics &fm, const QRect &iconRect, const QRect &clip);
    ~LoadAndDrawImageInBackground() override;

    void run() override;
    void processCancel();
    void cancel() { cancelled.store(true); }
    bool isCancelled() const { return cancelled.load(); }

    KanvoxIconIO *renderer;
    IconListModel *list;
    ReaderWriterMutex *lock;
    bool holdsRead = false;
    ViewWindow *window;
    IconListItem *item;
    QPointer<QWidget> widget;
    QFontMetrics fontMetrics;
    QRect iconRect, clipRect;

private:
    friend class KanvoxIconIO;
    void handleResult();
    void post(void (LoadAndDrawImageInBackground::*handler)());

    std::atomic<bool> cancelled{false};
    std::unique_ptr<IconLoadResult> result;
    std::weak_ptr<int> rendererAlive;
};

class KanvoxIconIO : public KanvoxIOBase {
public:
    explicit KanvoxIconIO(ViewWindow *window);
    // Cancels every job and waits until none runs on a job thread any more;
    // the list must outlive the renderer.
    ~KanvoxIconIO() override;

    void drawCells(IconListModel *list, QWidget *widget, QPainter *painter, const QFontMetrics &fm, const QRect &clip);
    void drawIconCell(IconListModel *list, int index, QWidget *widget, QPainter *painter, const QFontMetrics &fm,
                      const QRect &clip);
    void cancelAllRunningJobs(std::function<void()> fn);
    void jobFinished(LoadAndDrawImageInBackground *job);
    void runPendingFunctions();

    // Hands a job to another thread; false when no thread can be had, and
    // the job then runs on the calling thread. The renderers' own job threads
    // (as many at once as the global thread pool allows) unless tests set
    // their own.
    void setJobStarter(std::function<bool(QRunnable *)> starter) { m_starter = std::move(starter); }

    size_t runningCount();
    size_t cancelledCount();

private:
    friend class LoadAndDrawImageInBackground;
    void startJob(LoadAndDrawImageInBackground *job);
    void runEnded();

    std::mutex m_mutex;
    std::unordered_set<LoadAndDrawImageInBackground *> running, cancelled, all;
    std::vector<std::function<void()>> pending;
    int activeRuns = 0;
    std::condition_variable runsDone;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    std::function<bool(QRunnable *)> m_starter;
};
