// Whole-image kernels shared out between threads by bands of rows. Every
// row is computed by one thread alone, exactly as the single-threaded loop
// computes it, so a result never depends on how many threads there were.
//
// The bands run on workers kept for the program's life: a worker started
// for one job waits for the next, so a job starts no thread once as many
// workers as it needs have been started. Each band of a job other than the
// caller's has a worker of its own while it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace rowbands {

// Calls job(first, end) for pieces of rows covering [0, rows) and returns
// when all have run. The pieces are shared by the calling thread and a
// band of workers, each taking the next piece while any is left; the caller
// alone takes them when no worker can be had, and waits only for the
// workers that have begun their band. pixels is the work of the
// whole call: small jobs stay on the calling thread. A job must write only
// its own rows and call nothing that detaches a shared QImage. An exception
// a piece throws reaches the caller once every piece begun has ended; the
// pieces not begun are left.
void forEachBand(int rows, int64_t pixels, const std::function<void(int, int)>& job);

// 0 (the default): as many bands as the machine has cores, at most 8, for
// jobs large enough. n > 0: n bands (or one per row when fewer) whatever
// the size of the job.
void setThreadCount(int n);
int threadCount();

// Benchmarks: false runs each band but the first on a thread started for
// it, the rows cut in one band a thread, as before workers were kept.
void setKeptWorkers(bool on);

// Bands of the jobs the calling thread has run that were handed to other
// threads and ran there, since the thread started. Jobs other threads run
// at the same time do not count.
int64_t bandsRunElsewhere();

// Bands and tasks handed to a worker that the thread waiting for them took
// back before the worker began them, since the program started: a waiter
// runs what no worker has begun instead of waiting for the machine to
// schedule one. With a thread count set no band is taken back.
int64_t bandsTakenBack();

// Tests: while held, no worker begins a band or task handed to it, as on
// a machine too busy to schedule them; what a caller waits for it takes
// back and runs itself.
void holdWorkers(bool held);

// A task run on a worker while its caller goes on; wait() (or the end of
// the object) returns once it has run. A task no worker can be had for
// runs in start itself; one its worker has not begun runs in wait, and
// while it runs a job of bands, wait takes pieces of that job too.
class Ahead {
public:
    Ahead();
    ~Ahead();
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    // False when a task started before has not been waited for.
    bool start(std::function<void()> task);
    // Rethrows what the task threw.
    void wait();
    bool running() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Times the machine's core count was asked for since the program started.
int64_t coreCountQueries();

// Workers started since the program started, and those running now (busy
// or waiting for a job).
int64_t threadsStarted();
int threadsRunning();

// Ends every worker once its band is done and waits for them; run at the
// program's exit. A job after it starts workers again.
void shutDown();

}  // namespace rowbands
