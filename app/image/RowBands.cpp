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

namespace {

std::atomic<int> g_threads{0};
// Bands of this thread's jobs that ran on other threads.
thread_local int64_t t_elsewhere = 0;
std::atomic<int64_t> g_started{0};
std::atomic<int> g_running{0};
std::atomic<bool> g_kept{true};
std::atomic<int64_t> g_coreQueries{0};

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
    bool give(std::function<void()>& task, std::function<void()>& done)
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
        w->wake.notify_one();
        return true;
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
    };

    void run(Worker* w)
    {
        g_running.fetch_add(1, std::memory_order_relaxed);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            w->wake.wait(lock, [this, w] { return bool(w->task) || m_ending; });
            if (!w->task)
                break;
            std::function<void()> task = std::move(w->task), done = std::move(w->done);
            w->task = nullptr;
            w->done = nullptr;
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
    bool m_ending = false;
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
        if (!pool().give(band, done)) {
            std::lock_guard<std::mutex> lock(latch.mutex);
            --latch.left;
            callers.push_back(i);
        }
    }
    std::exception_ptr failure;
    try {
        for (int band : callers)
            take(band);
    } catch (...) {
        failure = std::current_exception();
    }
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

// ---- a task run ahead -------------------------------------------------------

struct Ahead::State {
    std::mutex mutex;
    std::condition_variable done;
    bool running = false;
    std::exception_ptr failure;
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
    }
    std::function<void()> run = [s, task = std::move(task)] {
        try {
            task();
        } catch (...) {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->failure = std::current_exception();
        }
    };
    std::function<void()> done = [s] {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->running = false;
        s->done.notify_all();
    };
    if (!pool().give(run, done)) {
        run();
        done();
    }
    return true;
}

void Ahead::wait()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->done.wait(lock, [this] { return !m_state->running; });
    if (std::exception_ptr failure = std::exchange(m_state->failure, nullptr))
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
