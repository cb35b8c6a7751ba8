/*
 * Paints the icon list's cells on the GUI thread and hands unprepared image files to background
 * jobs. drawIconCell marks such an item as loading, takes an extra read hold on the list and gives
 * that hold to a job. The job's run() loads the icon, then posts a handler to the main loop, which
 * stores the result, asks for a repaint and lets jobFinished delete the job. The hold crosses
 * threads by a detach on one side and an attach on the other, in that order. m_mutex guards the
 * job sets, the pending callbacks and activeRuns.
 */
#include "view/KanvoxIconIO.h"

#include "view/IconList.h"
#include "view/ViewHost.h"

#include "core/ConfigFile.h"
#include "core/JobThreads.h"
#include "core/KanvoxAppBase.h"
#include "core/KanvoxThread.h"
#include "core/MessageCatalog.h"
#include "core/ReaderWriterMutex.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QThreadPool>

#include <algorithm>

namespace {

// A size of zero or less keeps the size the configured font already has, since Qt takes only point
// sizes above zero.
QFont configFont(int pointSize)
{
    QFont f(getFontXft());
    if (pointSize > 0)
        f.setPointSize(pointSize);
    return f;
}

// The tests run in order of precedence: the current item is yellow whatever its type, and the
// loader index is looked at before the image type.
QColor textBackground(const IconListItem *item, bool current)
{
    if (current)
        return Qt::yellow;
    if (item->loaderIndex() == 60)
        return QColor(255, 224, 255);
    switch (item->imageType()) {
    case 0: return QColor(224, 224, 224);
    case 2: return QColor(255, 224, 224);
    case 7: return QColor(224, 224, 255);
    default: return Qt::white;
    }
}

// Shared by every renderer; never destroyed, as jobs may still end while
// the program exits.
JobThreads &iconJobThreads()
{
    static JobThreads *threads =
        new JobThreads([] { return QThreadPool::globalInstance()->maxThreadCount(); },
                       JobThreads::plainThreads(KanvoxThread::defaultStackSize));
    return *threads;
}

} // namespace

// ---- jobs ------------------------------------------------------------------

LoadAndDrawImageInBackground::LoadAndDrawImageInBackground(KanvoxIconIO *renderer_, IconListModel *list_,
                                                           ViewWindow *window_, IconListItem *item_, QWidget *widget_,
                                                           const QFontMetrics &fm, const QRect &iconRect_,
                                                           const QRect &clip)
    : renderer(renderer_), list(list_), lock(&list_->mutex()), window(window_), item(item_), widget(widget_),
      fontMetrics(fm), iconRect(iconRect_), clipRect(clip), rendererAlive(renderer_->alive)
{
    // Jobs are deleted by jobFinished or by the renderer's destructor. A thread pool that deleted
    // them after run() would leave the posted handler with a dead object.
    setAutoDelete(false);
}

LoadAndDrawImageInBackground::~LoadAndDrawImageInBackground()
{
    // The renderer's destructor resets its token before it deletes the leftover jobs, so in that
    // case neither its mutex nor its sets are touched from here.
    if (!rendererAlive.expired()) {
        std::lock_guard<std::mutex> g(renderer->m_mutex);
        renderer->running.erase(this);
        renderer->cancelled.erase(this);
        renderer->all.erase(this);
    }
    // Still set when the job is deleted before a handler ran. run() left the hold detached, so it
    // has to be attached to this thread before it can be unlocked.
    if (holdsRead) {
        lock->attachReadToCurrentThread();
        lock->unlockRead();
        holdsRead = false;
    }
}

void LoadAndDrawImageInBackground::post(void (LoadAndDrawImageInBackground::*handler)())
{
    if (!window)
        return;
    std::weak_ptr<int> alive = rendererAlive;
    // Bound to the window, so dropped once it shuts down; dropped too once
    // the renderer is gone.
    KanvoxAppBase::executeFromMainLoop(
        [this, alive, handler] {
            // The lambda tests its own copy of the token. Once the renderer is gone this job is
            // deleted as well, so none of its members may be read before the test.
            if (!alive.expired())
                (this->*handler)();
        },
        KanvoxNormalPriority, window->appBase());
}

void LoadAndDrawImageInBackground::run()
{
    // Once a handler is posted the GUI thread may delete this job.
    KanvoxIconIO *const r = renderer;
    lock->attachReadToCurrentThread();
    // A job cancelled while it waited for a thread skips the load and goes straight to the cancel
    // path.
    if (!cancelled.load()) {
        result = item->loadIcon(cancelled);
    }
    // The hold goes back to the GUI thread, which resets the item's marks.
    lock->detachReadFromCurrentThread();
    if (cancelled.load()) {
        {
            std::lock_guard<std::mutex> g(renderer->m_mutex);
            renderer->cancelled.erase(this);
        }
        post(&LoadAndDrawImageInBackground::processCancel);
    } else {
        post(&LoadAndDrawImageInBackground::handleResult);
    }
    // Goes through the local pointer, as the members may be gone by now. The renderer itself is
    // still there, because its destructor waits for this call.
    r->runEnded();
}

void LoadAndDrawImageInBackground::handleResult()
{
    // The cancel can arrive after run() tested the flag but before the main loop got here. The job
    // then still sits in the cancelled set and has to leave it, or the pending callbacks would
    // keep waiting.
    if (cancelled.load()) {
        {
            std::lock_guard<std::mutex> g(renderer->m_mutex);
            renderer->cancelled.erase(this);
        }
        post(&LoadAndDrawImageInBackground::processCancel);
        return;
    }
    lock->attachReadToCurrentThread();
    item->takeIcon(std::move(result));
    item->setLoading(false);
    if (widget)
        widget->update(item->iconRect() | item->textRect());
    lock->unlockRead();
    // Cleared so that the destructor, which runs inside jobFinished, does not unlock a second
    // time.
    holdsRead = false;
    renderer->jobFinished(this);
}

// The loaded result is dropped with the job. With the loading mark gone and the item still
// unprepared, the next paint of its cell starts a new job.
void LoadAndDrawImageInBackground::processCancel()
{
    if (holdsRead) {
        lock->attachReadToCurrentThread();
        item->setLoading(false);
        lock->unlockRead();
        holdsRead = false;
    }
    renderer->jobFinished(this);
}

// ---- renderer --------------------------------------------------------------

KanvoxIconIO::KanvoxIconIO(ViewWindow *window) : KanvoxIOBase(window, new KanvoxIOPrivateForIcons)
{
    running.max_load_factor(1.0f);
    cancelled.max_load_factor(1.0f);
    // Not the pool itself: a runnable it cannot start a thread for stays
    // with a thread that never runs, and nothing tells.
    m_starter = [](QRunnable *r) { return iconJobThreads().post([r] { r->run(); }); };
}

KanvoxIconIO::~KanvoxIconIO()
{
    cancelAllRunningJobs([] {});
    std::vector<LoadAndDrawImageInBackground *> left;
    {
        std::unique_lock<std::mutex> g(m_mutex);
        // Waits for the run() calls alone, not for their handlers, which need the main loop that
        // this thread may be blocking. The jobs whose handlers have not run are deleted below,
        // after the token is reset.
        runsDone.wait(g, [this] { return activeRuns == 0; });
        left.assign(all.begin(), all.end());
        all.clear();
    }
    alive.reset(); // posted handlers of these jobs now do nothing
    for (LoadAndDrawImageInBackground *job : left)
        delete job;
}

// Counts a job until it is deleted, so one whose load has ended but whose handler is still queued
// is included. Cancelled jobs have moved to the other set.
size_t KanvoxIconIO::runningCount()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return running.size();
}

size_t KanvoxIconIO::cancelledCount()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return cancelled.size();
}

// The job is registered and counted before it is started, since it may finish before the starter
// returns and activeRuns would then be decremented too early. The mutex is free again by then,
// because a job run on this thread locks it too.
void KanvoxIconIO::startJob(LoadAndDrawImageInBackground *job)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        running.insert(job);
        all.insert(job);
        ++activeRuns;
    }
    // No thread to be had: loaded here; the result comes through the main
    // loop all the same.
    if (!m_starter(job))
        job->run();
}

void KanvoxIconIO::runEnded()
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Notified with the mutex held: the destructor cannot leave its wait, and so destroy the
    // condition variable, while the notification is under way.
    if (--activeRuns == 0)
        runsDone.notify_all();
}

// Runs fn at once when no job is running or cancelled; otherwise fn waits in pending. With three
// running jobs, all three move to cancelled, each leaves it as it notices its flag, and the first
// jobFinished that finds both sets empty runs fn.
void KanvoxIconIO::cancelAllRunningJobs(std::function<void()> fn)
{
    std::unordered_set<LoadAndDrawImageInBackground *> moved;
    size_t cancelledSize;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        pending.push_back(std::move(fn));
        for (LoadAndDrawImageInBackground *job : running)
            cancelled.insert(job);
        cancelledSize = cancelled.size();
        moved.swap(running);
    }
    if (cancelledSize != 0 || !moved.empty()) {
        for (LoadAndDrawImageInBackground *job : moved)
            job->cancel();
    } else {
        runPendingFunctions();
    }
}

void KanvoxIconIO::jobFinished(LoadAndDrawImageInBackground *job)
{
    bool cancelledEmpty;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        running.erase(job);
        cancelledEmpty = cancelled.empty();
    }
    // Deleted outside the mutex, because the job's destructor locks it and std::mutex is not
    // recursive.
    delete job;
    bool idle;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        idle = running.empty();
    }
    if (cancelledEmpty && idle)
        runPendingFunctions();
}

void KanvoxIconIO::runPendingFunctions()
{
    // The callbacks are taken out of the list first and called without the mutex, so one of them
    // may call cancelAllRunningJobs, which locks it and appends to pending.
    std::vector<std::function<void()>> fns;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        fns.swap(pending);
    }
    for (auto &fn : fns)
        fn();
}

// ---- drawing ---------------------------------------------------------------

void KanvoxIconIO::drawCells(IconListModel *list, QWidget *widget, QPainter *painter, const QFontMetrics &fm,
                             const QRect &clip)
{
    if (!clip.isValid() || d->bytesPerPixel < 2 || !list)
        return;
    ReaderWriterMutex &lock = list->mutex();
    // The GUI thread never waits for the list: busy, the cells are painted
    // again once a read hold can be had.
    if (!lock.tryLockRead()) {
        painter->fillRect(clip, Qt::white);
        // Guarded pointer, as the widget may be destroyed before the lock comes free.
        QPointer<QWidget> w(widget);
        lock.runOrScheduleForReadAccess([w, clip] {
            if (w)
                w->update(clip);
        });
        return;
    }
    for (int i = 0; i < list->count(); ++i)
        drawIconCell(list, i, widget, painter, fm, clip);
    const QRect freeRect = list->freeArea() & clip;
    if (!freeRect.isEmpty())
        painter->fillRect(freeRect, QGuiApplication::palette().color(QPalette::Window));
    lock.unlockRead();
}

void KanvoxIconIO::drawIconCell(IconListModel *list, int index, QWidget *widget, QPainter *painter,
                                const QFontMetrics &fm, const QRect &clip)
{
    // A hold of its own, on top of the one drawCells has, so the cell can also be drawn by a
    // direct call.
    ReaderWriterMutex &lock = list->mutex();
    if (!lock.tryLockRead())
        return;
    struct Release {
        ReaderWriterMutex &m;
        ~Release() { m.unlockRead(); }
    } release{lock};

    IconListItem *item = list->item(index);
    if (!item)
        return;
    const QRect icon = item->iconRect();
    const QRect cell = (icon | item->textRect()).adjusted(-penMargin, -penMargin, penMargin, penMargin);
    if (!clip.intersects(cell))
        return;
    const int displayBits = getBrowseImageDisplay();
    const QRect I = clip & icon;
    if (!I.isEmpty()) {
        const int midY = icon.top() + icon.height() / 2;
        auto centred = [&](const QPixmap &pm) {
            painter->drawPixmap(icon.left() + (icon.width() - pm.width()) / 2,
                                icon.top() + (icon.height() - pm.height()) / 2, pm);
        };
        if (item->kind() == IconListItem::ImageFile && !item->isPrepared() && !item->isLoading()) {
            painter->fillRect(I, Qt::white);
            painter->setFont(configFont(getFontSmallPt()));
            painter->setPen(Qt::darkGreen);
            painter->drawText(icon.left() + 4, midY, getMessage(299) + QStringLiteral("..."));
            // Marked before the job exists, so that a repaint during the load does not start a
            // second one. The mark is taken back when no hold can be had, and the next paint tries
            // again.
            item->setLoading(true);
            if (lock.tryLockRead()) {
                auto *job = new LoadAndDrawImageInBackground(this, list, app, item, widget, fm, icon, clip);
                lock.detachReadFromCurrentThread();
                // Set before the start, after which the job belongs to another thread and this
                // function no longer touches it.
                job->holdsRead = true;
                startJob(job);
            } else {
                item->setLoading(false);
            }
        } else if (item->kind() == IconListItem::ImageFile && !item->isKnownImage() && !item->hasRepeat() &&
                   !(displayBits & 0x200)) {
            painter->fillRect(I, Qt::white);
            centred(list->placeholderPicture());
        } else if (item->kind() == IconListItem::ImageFile) {
            QImage &buf = d->displayImage;
            // The one preview buffer serves every cell; without the fill, pixels that a preview
            // leaves alone would show the cell drawn before.
            buf.fill(0xFFFFFFFFu);
            if (item->renderPreview(buf)) {
                painter->save();
                painter->setClipRect(I);
                painter->drawImage(icon.topLeft(), buf);
                painter->restore();
            } else {
                painter->fillRect(I, Qt::white);
                painter->setPen(Qt::red);
                painter->drawText(icon.left() + 4, midY, getMessage(163));
            }
        } else {
            painter->fillRect(I, Qt::white);
            const QPixmap pm = list->folderPicture();
            centred(pm);
            if (!list->hideDetails() && (displayBits & 0x100)) {
                // Two pixels right of the centred picture: with the icon at 0, 100 wide, and a
                // picture of 40, the picture ends at 70 and the text starts at 72. The ascent is
                // added below because drawText takes the baseline.
                const int px = icon.left() + (icon.width() + pm.width()) / 2 + 2;
                const int py = icon.top() + (icon.height() - pm.height()) / 2 + 2;
                painter->setPen(Qt::black);
                painter->drawText(px, py + fm.ascent(), QStringLiteral("%1").arg(item->subDirCount()));
                painter->drawText(px, py + pm.height() + fm.ascent(), QStringLiteral("%1").arg(item->fileCount()));
            }
        }
    }

    // Text lines under the icon: sub-folder, name, date and time, image
    // size, file size.
    QStringList lines;
    if ((displayBits & 0x4) && !item->subFolderText().isEmpty())
        lines << item->subFolderText();
    if (displayBits & 0x80)
        lines << item->name();
    if (displayBits & 0x10)
        lines << item->dateText();
    if (displayBits & 0x20)
        lines << item->detailText();
    if (displayBits & 0x40)
        lines << item->infoText();
    const QRect text = item->textRect();
    painter->fillRect(text & clip, textBackground(item, index == list->currentIndex()));
    painter->setFont(configFont(getFontNormalPt()));
    const QFontMetrics tm(painter->font());
    painter->setPen(Qt::black);
    int y = text.top();
    for (const QString &line : lines) {
        // Stops at the first line that does not fit whole. QRect::bottom() is the last row inside,
        // hence the + 1: in a 30-row text area, lines of 14 rows fit twice, to row 28, and a third
        // would reach 42.
        if (y + tm.height() > text.bottom() + 1)
            break;
        QString shown = line;
        if (tm.horizontalAdvance(shown) > text.width())
            shown = QStringLiteral("%1").arg(tm.elidedText(line, Qt::ElideRight, text.width()));
        painter->drawText(QRect(text.left(), y, text.width(), tm.height()), Qt::AlignHCenter, shown);
        y += tm.height();
    }
    painter->setPen(pens[2]);
    painter->setBrush(Qt::NoBrush);
    // An outline drawn with a one-pixel pen covers one column and row more than the rectangle's
    // size, so a cell 102 wide is passed as 101 to stay inside it.
    painter->drawRect(cell.adjusted(0, 0, -1, -1));
}
