#include "image/RowBands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace rowbands {

// Named, not anonymous: the state of a task run ahead holds them.
namespace pooled {

// A task handed over, for taking it back while its worker has not begun it.
struct Ticket {
    uint64_t serial = 0;  // 0: not handed over
};

// The bands still running of one call, and the first exception one threw.
struct Latch {
    std::mutex mutex;
    std::condition_variable done;
    int left = 0;
    std::exception_ptr failure;

    void fail(std::exception_ptr e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure)
            failure = e;
    }
    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (--left == 0)
            done.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return left == 0; });
    }
};

// A job of bands that a thread waiting for it may join: join takes pieces
// while any is left. The joiner counts in the job's latch.
struct Joinable {
    std::function<void()> join;
    Latch* latch;
};

// Where a task run ahead shows the job of bands it is running to the
// thread that waits for it.
struct Board {
    std::mutex mutex;
    std::condition_variable changed;
    Joinable* job = nullptr;
    uint64_t posted = 0;
};

}  // namespace pooled

using namespace pooled;

namespace {

std::atomic<int> g_threads{0};
// Bands of this thread's jobs that ran on other threads.
thread_local int64_t t_elsewhere = 0;
std::atomic<int64_t> g_started{0};
std::atomic<int> g_running{0};
std::atomic<bool> g_kept{true};
std::atomic<int64_t> g_coreQueries{0};
std::atomic<int64_t> g_takenBack{0};

// Below this many pixels a band costs less than handing it over.
constexpr int64_t kPixelsPerBand = 1 << 18;
constexpr int kMostBands = 8;
constexpr int kPiecesPerBand = 4;

int bandsFor(int rows, int64_t pixels)
{
    const int forced = g_threads.load(std::memory_order_relaxed);
    if (forced > 0)
        return std::max(1, std::min(forced, rows));
    const int64_t bySize = std::max<int64_t>(1, pixels / kPixelsPerBand);
    if (bySize == 1 || rows == 1)
        return 1;
    // The library asks the system each time (a file read on Linux): once
    // is enough, and a small job never asks.
    static const int cores = [] {
        g_coreQueries.fetch_add(1, std::memory_order_relaxed);
        return int(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return int(std::max<int64_t>(1, std::min<int64_t>({int64_t(cores), int64_t(kMostBands), bySize, int64_t(rows)})));
}

// Workers that each run one task at a time and then wait for the next.
// A task is given with what tells its caller it has run (done), which the
// worker calls once it is ready for the next task: a caller that goes on at
// once to its next job finds the worker idle, and starts no other thread.
// A task is given to an idle worker, or to one started for it: every task
// has a thread of its own while it runs, so a task that waits for others
// (a band that shares out rows of its own) never waits for itself.
// Made once and never destroyed, so that a job late in the program's end
// still finds it; shutDown ends its threads.
class Pool {
public:
    // False when no worker can be had; the task is then the caller's. A
    // task catches what it runs; done throws nothing.
    bool give(std::function<void()>& task, std::function<void()>& done, Ticket* ticket = nullptr)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ending)
            return false;
        Worker* w = nullptr;
        if (!m_idle.empty()) {
            w = m_idle.back();
            m_idle.pop_back();
        } else {
            try {
                auto made = std::make_unique<Worker>();
                m_workers.reserve(m_workers.size() + 1);
                m_idle.reserve(m_workers.size() + 1);
                w = made.get();
                w->thread = std::thread([this, w] { run(w); });
                m_workers.push_back(std::move(made));  // cannot throw: reserved
            } catch (const std::system_error&) {
                return false;
            } catch (const std::bad_alloc&) {
                return false;
            }
            g_started.fetch_add(1, std::memory_order_relaxed);
        }
        w->task = std::move(task);
        w->done = std::move(done);
        w->serial = ++m_serial;
        if (ticket)
            ticket->serial = w->serial;
        w->wake.notify_one();
        return true;
    }

    // Gives back a task its worker has not begun, with its done, and leaves
    // the worker idle; false once the worker has begun it (or when it never
    // had it). A waiting caller runs such a task itself instead of waiting
    // for a worker the machine has not scheduled yet.
    bool takeBack(const Ticket& ticket, std::function<void()>& task, std::function<void()>& done)
    {
        if (ticket.serial == 0)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Looked up, not kept: shutDown ends workers (each after its task).
        Worker* w = nullptr;
        for (auto& u : m_workers)
            if (u->serial == ticket.serial)
                w = u.get();
        if (!w)
            return false;
        task = std::move(w->task);
        done = std::move(w->done);
        w->task = nullptr;
        w->done = nullptr;
        w->serial = 0;
        m_idle.push_back(w);  // reserved: a worker with a task is not there
        g_takenBack.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    void hold(bool held)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = held;
        if (!held)
            for (auto& w : m_workers)
                w->wake.notify_one();
    }

    void shutDown()
    {
        std::vector<std::unique_ptr<Worker>> workers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
            for (auto& w : m_workers)
                w->wake.notify_one();
            workers.swap(m_workers);
        }
        for (auto& w : workers)
            w->thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.clear();
        m_ending = false;
    }

private:
    struct Worker {
        std::thread thread;
        std::condition_variable wake;
        std::function<void()> task, done;
        uint64_t serial = 0;  // of the task it holds, 0 for none
    };

    void run(Worker* w)
    {
        g_running.fetch_add(1, std::memory_order_relaxed);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            w->wake.wait(lock, [this, w] { return (w->task && !m_held) || m_ending; });
            if (!w->task)
                break;
            std::function<void()> task = std::move(w->task), done = std::move(w->done);
            w->task = nullptr;
            w->done = nullptr;
            w->serial = 0;
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            const bool ending = m_ending;
            if (!ending)
                m_idle.push_back(w);
            lock.unlock();
            done();
            done = nullptr;
            lock.lock();
            if (ending)
                break;
        }
        g_running.fetch_sub(1, std::memory_order_release);
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Worker>> m_workers;
    // Each worker is either here or running a task; reserved to the
    // number of workers, so a push never allocates.
    std::vector<Worker*> m_idle;
    uint64_t m_serial = 0;
    bool m_ending = false;
    bool m_held = false;
};

Pool& pool()
{
    static Pool* p = [] {
        auto* made = new Pool;
        std::atexit([] { rowbands::shutDown(); });
        return made;
    }();
    return *p;
}

// The board of the task run ahead on this thread, if any.
thread_local Board* t_board = nullptr;

// As bands ran before workers were kept: one thread started for each band
// but the first, a band each, joined at the end.
void bandsOnThreadsOfTheirOwn(int rows, int bands, const std::function<void(int, int)>& job)
{
    auto first = [rows, bands](int i) { return int(int64_t(rows) * i / bands); };
    std::vector<std::thread> threads;
    std::vector<int> here;
    std::atomic<int> ran{0};
    for (int i = 1; i < bands; ++i) {
        try {
            threads.emplace_back([&job, &first, &ran, i] {
                job(first(i), first(i + 1));
                ran.fetch_add(1, std::memory_order_relaxed);
            });
        } catch (const std::system_error&) {
            here.push_back(i);
        }
    }
    job(0, first(1));
    for (int i : here)
        job(first(i), first(i + 1));
    for (std::thread& t : threads)
        t.join();
    t_elsewhere += ran.load(std::memory_order_relaxed);
}

}  // namespace

void forEachBand(int rows, int64_t pixels, const std::function<void(int, int)>& job)
{
    if (rows <= 0)
        return;
    const int bands = bandsFor(rows, pixels);
    if (bands == 1) {
        job(0, rows);
        return;
    }
    if (!g_kept.load(std::memory_order_relaxed)) {
        bandsOnThreadsOfTheirOwn(rows, bands, job);
        return;
    }
    // The rows go in pieces, a few a band, that each thread takes while any
    // is left: a thread the machine keeps waiting leaves its share to the
    // others instead of holding up the caller. With a thread count set
    // (tests, benchmarks) band t takes pieces t, t + bands, ... alone, so
    // what each thread runs does not hang on how the machine schedules them.
    const int pieces = int(std::min<int64_t>(rows, int64_t(bands) * kPiecesPerBand));
    const bool fixedShares = g_threads.load(std::memory_order_relaxed) > 0;
    auto first = [rows, pieces](int i) { return int(int64_t(rows) * i / pieces); };
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    auto take = [&](int band) {
        try {
            if (fixedShares) {
                for (int i = band; i < pieces && !stop.load(std::memory_order_relaxed); i += bands)
                    job(first(i), first(i + 1));
            } else {
                for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
                    job(first(i), first(i + 1));
            }
        } catch (...) {
            // the others begin no more
            next.store(pieces, std::memory_order_relaxed);
            stop.store(true, std::memory_order_relaxed);
            throw;
        }
    };
    Latch latch;
    std::atomic<int> ran{0};
    std::vector<int> callers = {0};
    std::vector<Ticket> given(static_cast<size_t>(bands));
    for (int i = 1; i < bands; ++i) {
        {
            std::lock_guard<std::mutex> lock(latch.mutex);
            ++latch.left;
        }
        std::function<void()> band = [&take, &latch, &ran, i] {
            try {
                take(i);
                ran.fetch_add(1, std::memory_order_relaxed);
            } catch (...) {
                latch.fail(std::current_exception());
            }
        };
        std::function<void()> done = [&latch] { latch.finish(); };
        if (!pool().give(band, done, &given[size_t(i)])) {
            std::lock_guard<std::mutex> lock(latch.mutex);
            --latch.left;
            callers.push_back(i);
        }
    }
    // A thread waiting for the task run ahead that runs this job takes
    // pieces too, instead of sitting idle. Jobs its pieces run do not show.
    Board* const board = fixedShares ? nullptr : std::exchange(t_board, nullptr);
    Joinable joinable{[&take, &latch, &ran] {
                          try {
                              take(0);
                              ran.fetch_add(1, std::memory_order_relaxed);
                          } catch (...) {
                              latch.fail(std::current_exception());
                          }
                      },
                      &latch};
    if (board) {
        std::lock_guard<std::mutex> lock(board->mutex);
        if (!board->job) {
            board->job = &joinable;
            ++board->posted;
            board->changed.notify_all();
        }
    }
    std::exception_ptr failure;
    try {
        for (int band : callers)
            take(band);
    } catch (...) {
        failure = std::current_exception();
    }
    // Every piece is taken by now (or none is begun after a throw): a band
    // whose worker has not begun it has nothing left, and is not waited for.
    if (!fixedShares)
        for (const Ticket& t : given) {
            std::function<void()> band, done;
            if (pool().takeBack(t, band, done)) {
                band = nullptr;
                done();
            }
        }
    if (board) {
        std::lock_guard<std::mutex> lock(board->mutex);
        if (board->job == &joinable)
            board->job = nullptr;
    }
    t_board = board;
    latch.wait();
    t_elsewhere += ran.load(std::memory_order_relaxed);
    if (!failure)
        failure = latch.failure;
    if (failure)
        std::rethrow_exception(failure);
}

void setThreadCount(int n)
{
    g_threads.store(std::max(0, n), std::memory_order_relaxed);
}

int threadCount()
{
    return g_threads.load(std::memory_order_relaxed);
}

void setKeptWorkers(bool on)
{
    g_kept.store(on, std::memory_order_relaxed);
}

int64_t bandsRunElsewhere()
{
    return t_elsewhere;
}

int64_t bandsTakenBack()
{
    return g_takenBack.load(std::memory_order_relaxed);
}

void holdWorkers(bool held)
{
    pool().hold(held);
}

// ---- a task run ahead -------------------------------------------------------

struct Ahead::State : Board {
    bool running = false;
    std::exception_ptr failure;
    Ticket ticket;
};

Ahead::Ahead() : m_state(std::make_shared<State>()) {}

Ahead::~Ahead()
{
    try {
        wait();
    } catch (...) {
        // what the task threw goes with it when nobody asked
    }
}

bool Ahead::start(std::function<void()> task)
{
    std::shared_ptr<State> s = m_state;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->running)
            return false;
        s->running = true;
        s->failure = nullptr;
        s->ticket = Ticket();
    }
    std::function<void()> run = [s, task = std::move(task)] {
        Board* const outer = std::exchange(t_board, s.get());
        try {
            task();
        } catch (...) {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->failure = std::current_exception();
        }
        t_board = outer;
    };
    std::function<void()> done = [s] {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->running = false;
        s->changed.notify_all();
    };
    Ticket ticket;
    if (!pool().give(run, done, &ticket)) {
        run();
        done();
        return true;
    }
    std::lock_guard<std::mutex> lock(s->mutex);
    s->ticket = ticket;
    return true;
}

void Ahead::wait()
{
    State& s = *m_state;
    Ticket ticket;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ticket = std::exchange(s.ticket, Ticket());
    }
    // Not begun yet: it runs here rather than waiting for its worker.
    std::function<void()> task, done;
    if (pool().takeBack(ticket, task, done)) {
        task();
        done();
    }
    // Begun: the bands of the job it runs are joined while any is left.
    std::unique_lock<std::mutex> lock(s.mutex);
    uint64_t joined = 0;  // a job is posted as 1 or more
    for (;;) {
        s.changed.wait(lock, [&] { return !s.running || (s.job && s.posted != joined); });
        if (!s.running)
            break;
        joined = s.posted;
        Joinable* job = s.job;
        {
            std::lock_guard<std::mutex> counted(job->latch->mutex);
            ++job->latch->left;
        }
        lock.unlock();
        job->join();
        job->latch->finish();
        lock.lock();
    }
    if (std::exception_ptr failure = std::exchange(s.failure, nullptr))
        std::rethrow_exception(failure);
}

bool Ahead::running() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->running;
}

int64_t coreCountQueries()
{
    return g_coreQueries.load(std::memory_order_relaxed);
}

int64_t threadsStarted()
{
    return g_started.load(std::memory_order_relaxed);
}

int threadsRunning()
{
    return g_running.load(std::memory_order_acquire);
}

void shutDown()
{
    pool().shutDown();
}

}  // namespace rowbands
