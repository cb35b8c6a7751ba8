// The whole-image resamples shared out between threads by rows: at every
// thread count each one gives the bytes and mask of the one-thread run,
// and the rows are really shared out.
#include <gtest/gtest.h>

#include <QImage>
#include <QMatrix>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "image/ImageTransform.h"
#include "image/KanvoxImage.h"
#include "image/RowBands.h"

namespace {

using namespace geomtest;

struct Result {
    KanvoxImage image;
    QImage mask;
};

// An operation of a source image and its mask (useMask says whether the
// mask goes in).
using Operation = std::function<Result(const KanvoxImage&, const QImage&, bool useMask)>;

struct Case {
    const char* name;
    Operation run;
};

constexpr double kPi = 3.141592653589793;

// Ends every test at the default thread count, whatever it asserted.
struct ThreadCountGuard {
    ~ThreadCountGuard() { rowbands::setThreadCount(0); }
};

std::vector<Case> cases()
{
    auto rotate = [](double degrees, bool interpolate) {
        return [=](const KanvoxImage& src, const QImage& mask, bool useMask) {
            Result r{KanvoxImage(), mask};
            if (interpolate && src.type() == BILEVEL)
                return r;  // bits are not blended
            r.image = KanvoxImage::rotate(src, degrees * kPi / 180.0, interpolate, useMask, r.mask, 0x00405060u);
            return r;
        };
    };
    auto resample = [](int w, int h, int filter) {
        return [=](const KanvoxImage& src, const QImage& mask, bool useMask) {
            Result r{KanvoxImage(), mask};
            r.image = KanvoxImage::resample(src, w, h, filter, useMask, r.mask);
            return r;
        };
    };
    auto warp = [](int maskMode) {
        return [=](const KanvoxImage& src, const QImage& mask, bool useMask) {
            // A mild perspective with part of the result outside the source.
            const double m[9] = {0.9, 0.12, 0.0004, -0.2, 1.1, 0.0007, 3.5, -2.25, 1.0};
            Result r;
            r.image = KanvoxImage::warpPerspective(&src, 61, 47, m, useMask ? maskMode : 0, mask, r.mask);
            return r;
        };
    };
    auto columns = [](bool insert) {
        return [=](const KanvoxImage& src, const QImage&, bool) {
            if (src.type() == BILEVEL)
                return Result();  // bits have no columns to move
            Result r{src.clone(), QImage()};
            KanvoxImage::insertRemoveColumns(r.image, 9, 13, 3, 0x80112233u, insert, false, nullptr);
            return r;
        };
    };
    // Rows from data are numbered bytes, so that a row taken from the wrong
    // place shows.
    auto rows = [](int count, int position, bool insert, bool useData) {
        return [=](const KanvoxImage& src, const QImage&, bool) {
            Result r{src.clone(), QImage()};
            std::vector<uint8_t> data(size_t(count * src.bytesPerLine()));
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = uint8_t(i * 7 + 1);
            KanvoxImage::insertRemoveRows(r.image, count, position, 3, 0x80112233u, insert, useData, data.data());
            return r;
        };
    };
    return {
        {"rotate 17 nearest", rotate(17, false)},
        {"rotate 90 nearest", rotate(90, false)},
        {"rotate -33 bilinear", rotate(-33, true)},
        {"affine matrix", [](const KanvoxImage& src, const QImage& mask, bool useMask) {
             Result r{KanvoxImage(), mask};
             r.image = KanvoxImage::transformed(src, QMatrix(0.8, 0.3, -0.45, 1.2, 2, 1), 0, 0, useMask, r.mask);
             return r;
         }},
        {"scale nearest", [](const KanvoxImage& src, const QImage& mask, bool useMask) {
             Result r{KanvoxImage(), mask};
             r.image = KanvoxImage::scaled(src, 71, 29, useMask, r.mask);
             return r;
         }},
        {"resample bilinear larger", resample(83, 61, 3)},
        {"resample Lanczos smaller", resample(19, 23, 6)},
        {"resample B-spline wider", resample(70, 20, 2)},
        {"warp perspective", warp(2)},
        {"warp perspective, all set", warp(1)},
        {"quarter turn clockwise", [](const KanvoxImage& src, const QImage&, bool) {
             if (src.type() == BILEVEL)
                 return Result();  // bits are turned whole
             KanvoxImage r = src;
             r.rotateQuarter(1);
             return Result{r, QImage()};
         }},
        {"quarter turn counter-clockwise", [](const KanvoxImage& src, const QImage&, bool) {
             if (src.type() == BILEVEL)
                 return Result();
             KanvoxImage r = src;
             r.rotateQuarter(2);
             return Result{r, QImage()};
         }},
        {"copy into a new buffer", [](const KanvoxImage& src, const QImage&, bool) {
             KanvoxImage donor = numbered(5, 4, 8);  // of another size: not taken
             return Result{copyInBufferOf(src, &donor), QImage()};
         }},
        {"insert columns", columns(true)},
        {"remove columns", columns(false)},
        {"insert rows", rows(9, 13, true, false)},
        {"insert rows from data", rows(9, 13, true, true)},
        {"insert rows at the end", rows(5, 29, true, false)},
        {"remove rows", rows(9, 13, false, false)},
        {"remove rows past the end", rows(9, 25, false, false)},
    };
}

std::string differences(const Result& a, const Result& b)
{
    if (a.image.width() != b.image.width() || a.image.height() != b.image.height() ||
        a.image.type() != b.image.type())
        return "size or type";
    for (int y = 0; y < a.image.height(); ++y)
        for (int x = 0; x < a.image.width(); ++x)
            if (raw(a.image, x, y) != raw(b.image, x, y))
                return "pixel " + std::to_string(x) + ", " + std::to_string(y);
    if (a.mask.isNull() != b.mask.isNull() || a.mask.size() != b.mask.size())
        return "mask size";
    for (int y = 0; y < a.mask.height(); ++y)
        for (int x = 0; x < a.mask.width(); ++x)
            if (bit(a.mask, x, y) != bit(b.mask, x, y))
                return "mask bit " + std::to_string(x) + ", " + std::to_string(y);
    return "";
}

TEST(RowBands, EveryThreadCountGivesTheOneThreadResult)
{
    ThreadCountGuard guard;
    const int depths[] = {1, 8, 24, 32};
    for (const Case& c : cases())
        for (int depth : depths)
            for (bool useMask : {false, true}) {
                KanvoxImage src = numbered(37, 29, depth);
                if (depth == 32)
                    for (int y = 0; y < src.height(); ++y)
                        for (int x = 0; x < src.width(); ++x)
                            setRaw(src, x, y, raw(src, x, y) ^ uint32_t((x * 11 + y * 5) & 255) << 24);
                const QImage mask = patternMask(37, 29);
                rowbands::setThreadCount(1);
                const Result one = c.run(src, mask, useMask);
                if (one.image.isNull())
                    continue;  // an operation that takes no such pixels
                for (int threads : {2, 3, 7, 40}) {
                    rowbands::setThreadCount(threads);
                    const int64_t before = rowbands::bandsRunElsewhere();
                    const Result many = c.run(src, mask, useMask);
                    SCOPED_TRACE(std::string(c.name) + ", depth " + std::to_string(depth) +
                                 (useMask ? ", mask" : "") + ", " + std::to_string(threads) + " threads");
                    EXPECT_EQ(differences(one, many), "");
                    EXPECT_GT(rowbands::bandsRunElsewhere(), before) << "the rows were not shared out";
                }
            }
}

TEST(RowBands, BandsCoverEveryRowOnce)
{
    ThreadCountGuard guard;
    for (int rows : {1, 2, 5, 8, 9, 1000})
        for (int threads : {0, 1, 3, 8, 20}) {
            rowbands::setThreadCount(threads);
            std::vector<int> seen(size_t(rows), 0);
            rowbands::forEachBand(rows, int64_t(rows) << 20, [&](int first, int end) {
                for (int y = first; y < end; ++y)
                    ++seen[size_t(y)];
            });
            EXPECT_EQ(seen, std::vector<int>(size_t(rows), 1)) << rows << " rows, " << threads << " threads";
        }
}

// With a thread count set, the calling thread runs its own share of the
// rows and no more, however the machine schedules the workers: the tests
// that count the work a caller kept rely on it.
TEST(RowBands, ASetThreadCountLeavesTheCallerItsOwnShare)
{
    ThreadCountGuard guard;
    for (int threads : {2, 4}) {
        rowbands::setThreadCount(threads);
        const int rows = 400;
        for (int round = 0; round < 20; ++round) {
            const std::thread::id caller = std::this_thread::get_id();
            std::vector<char> mine(size_t(rows), 0);
            rowbands::forEachBand(rows, int64_t(rows) << 20, [&](int first, int end) {
                const bool here = std::this_thread::get_id() == caller;
                for (int y = first; y < end; ++y)
                    mine[size_t(y)] = here;
            });
            int kept = 0;
            for (char m : mine)
                kept += m;
            ASSERT_EQ(kept, rows / threads) << threads << " threads, round " << round;
        }
    }
}

// The count of bands run elsewhere is the caller's own: jobs another
// thread runs at the same time (a record written in the background, a
// render started ahead) leave it as it is, so a caller can count the
// bands of its own work.
TEST(RowBands, BandsRunElsewhereCountsOnlyTheCallersJobs)
{
    ThreadCountGuard guard;
    rowbands::setThreadCount(2);
    const int64_t before = rowbands::bandsRunElsewhere();
    int64_t otherCount = -1;
    std::thread other([&otherCount] {
        const int64_t start = rowbands::bandsRunElsewhere();
        for (int round = 0; round < 5; ++round)
            rowbands::forEachBand(64, int64_t(64) << 20, [](int, int) {});
        otherCount = rowbands::bandsRunElsewhere() - start;
    });
    other.join();
    EXPECT_EQ(otherCount, 5) << "one band of each of its jobs ran off that thread";
    EXPECT_EQ(rowbands::bandsRunElsewhere(), before) << "another thread's jobs were counted";
    rowbands::forEachBand(64, int64_t(64) << 20, [](int, int) {});
    EXPECT_EQ(rowbands::bandsRunElsewhere() - before, 1);
    // The same holds with a thread started for each band.
    rowbands::setKeptWorkers(false);
    std::thread unkept([] { rowbands::forEachBand(64, int64_t(64) << 20, [](int, int) {}); });
    unkept.join();
    rowbands::forEachBand(64, int64_t(64) << 20, [](int, int) {});
    rowbands::setKeptWorkers(true);
    EXPECT_EQ(rowbands::bandsRunElsewhere() - before, 2);
}

TEST(RowBands, SmallJobsStayOnTheCallingThread)
{
    ThreadCountGuard guard;
    rowbands::setThreadCount(0);
    const int64_t before = rowbands::bandsRunElsewhere();
    const KanvoxImage src = numbered(64, 64, 24);
    QImage none;
    EXPECT_FALSE(KanvoxImage::rotate(src, 0.3, false, false, none, 0).isNull());
    EXPECT_EQ(rowbands::bandsRunElsewhere(), before);
}

// The view renders each rectangle of a scattered refresh through a job of
// its own: asking the machine for its cores (a file read) per job cost more
// than the rendering. Small jobs never ask, large ones ask once in all.
TEST(RowBands, TheCoreCountIsAskedForOnceAndNotForSmallJobs)
{
    ThreadCountGuard guard;
    rowbands::setThreadCount(0);
    const int64_t before = rowbands::coreCountQueries();
    for (int i = 0; i < 100; ++i)
        rowbands::forEachBand(10, 1000, [](int, int) {});
    EXPECT_EQ(rowbands::coreCountQueries(), before);
    for (int i = 0; i < 20; ++i)
        rowbands::forEachBand(64, int64_t(64) << 20, [](int, int) {});
    EXPECT_LE(rowbands::coreCountQueries(), 1);
}

}  // namespace

namespace {

// Each row of [0, rows) counted once per call, from every thread at once.
struct RowCounts {
    explicit RowCounts(int rows) : seen(size_t(rows)) {}
    void add(int first, int end)
    {
        for (int y = first; y < end; ++y)
            seen[size_t(y)].fetch_add(1);
    }
    bool each(int times) const
    {
        for (const auto& n : seen)
            if (n.load() != times)
                return false;
        return true;
    }
    std::vector<std::atomic<int>> seen;
};

// The workers a job starts wait for the next job: jobs after the first
// start no thread, a band that shares out rows of its own gets threads
// for them instead of waiting for itself, what a piece throws reaches the
// caller once every piece begun has ended, and shutDown leaves no worker
// running.
TEST(RowBands, WorkersAreKeptForTheNextJobAndEndWhenShutDown)
{
    ThreadCountGuard guard;
    rowbands::shutDown();
    ASSERT_EQ(rowbands::threadsRunning(), 0);
    rowbands::setThreadCount(4);
    RowCounts counts(400);
    auto job = [&] { rowbands::forEachBand(400, 400 << 20, [&](int f, int e) { counts.add(f, e); }); };
    const int64_t started = rowbands::threadsStarted(), elsewhere = rowbands::bandsRunElsewhere();
    for (int k = 0; k < 6; ++k)
        job();
    EXPECT_TRUE(counts.each(6));
    EXPECT_EQ(rowbands::bandsRunElsewhere() - elsewhere, 18);
    // A worker done with its band before the next is handed out takes that
    // one too, so a job may need fewer than three.
    EXPECT_LE(rowbands::threadsStarted() - started, 3) << "threads were started per job";
    EXPECT_EQ(rowbands::threadsRunning(), rowbands::threadsStarted() - started);

    RowCounts nested(64);
    rowbands::forEachBand(4, 4 << 20, [&](int f, int e) {
        for (int b = f; b < e; ++b)
            rowbands::forEachBand(16, 16 << 20, [&](int g, int h) { nested.add(b * 16 + g, b * 16 + h); });
    });
    EXPECT_TRUE(nested.each(1));
    EXPECT_LE(rowbands::threadsRunning(), 3 + 3 * 4);

    RowCounts thrown(40);
    std::atomic<int> active{0};
    EXPECT_THROW(rowbands::forEachBand(40, 40 << 20,
                                       [&](int f, int e) {
                                           ++active;
                                           struct Leave {
                                               std::atomic<int>& n;
                                               ~Leave() { --n; }
                                           } leave{active};
                                           thrown.add(f, e);
                                           if (f > 0)
                                               throw std::runtime_error("band");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(active.load(), 0) << "the caller returned before every piece begun had ended";
    for (const auto& n : thrown.seen)
        EXPECT_LE(n.load(), 1);

    rowbands::shutDown();
    EXPECT_EQ(rowbands::threadsRunning(), 0);
    job();
    EXPECT_TRUE(counts.each(7));
    EXPECT_GE(rowbands::threadsRunning(), 1);
    EXPECT_LE(rowbands::threadsRunning(), 3);
    rowbands::shutDown();
    EXPECT_EQ(rowbands::threadsRunning(), 0);
}

// A task run ahead runs while its caller waits for it to begin, starts no
// second task meanwhile, and gives what it threw to wait.
TEST(RowBands, ATaskRunAheadRunsWhileItsCallerGoesOn)
{
    std::mutex m;
    std::condition_variable cv;
    bool began = false, go = false;
    rowbands::Ahead ahead;
    ASSERT_TRUE(ahead.start([&] {
        std::unique_lock<std::mutex> lock(m);
        began = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
    }));
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return began; });  // it runs before anything is waited for
        EXPECT_TRUE(ahead.running());
        EXPECT_FALSE(ahead.start([] {}));
        go = true;
        cv.notify_all();
    }
    ahead.wait();
    EXPECT_FALSE(ahead.running());
    ASSERT_TRUE(ahead.start([] { throw std::runtime_error("ahead"); }));
    EXPECT_THROW(ahead.wait(), std::runtime_error);
    int ran = 0;
    ASSERT_TRUE(ahead.start([&] { ++ran; }));
    ahead.wait();
    EXPECT_EQ(ran, 1);
}

// Holds the pool's workers for a scope, as a machine too busy to schedule
// them does.
struct HeldWorkers {
    HeldWorkers() { rowbands::holdWorkers(true); }
    ~HeldWorkers() { rowbands::holdWorkers(false); }
};

// Who ran each row of a job: the calling thread, another thread, or both.
struct RowThreads {
    explicit RowThreads(int rows) : here(size_t(rows)), elsewhere(size_t(rows)) {}
    void add(int first, int end, std::thread::id caller)
    {
        const bool mine = std::this_thread::get_id() == caller;
        for (int y = first; y < end; ++y)
            (mine ? here : elsewhere)[size_t(y)].fetch_add(1);
    }
    int onCaller() const
    {
        int n = 0;
        for (const auto& c : here)
            n += c.load();
        return n;
    }
    bool eachOnce() const
    {
        for (size_t y = 0; y < here.size(); ++y)
            if (here[y].load() + elsewhere[y].load() != 1)
                return false;
        return true;
    }
    std::vector<std::atomic<int>> here, elsewhere;
};

// A thread that waits for bands or for a task run ahead does what no
// worker has begun instead of waiting for the machine to schedule one:
// with every worker held, a job of bands, a task run ahead and a warp run
// ahead all end on the calling thread, each row done once and the warp as
// one made at once.
TEST(RowBands, AWaiterRunsWhatNoWorkerHasBegun)
{
    ThreadCountGuard guard;
    rowbands::setThreadCount(0);
    const bool shared = std::thread::hardware_concurrency() > 1;
    const std::thread::id caller = std::this_thread::get_id();
    const int rows = 64;
    {
        HeldWorkers held;
        const int64_t before = rowbands::bandsTakenBack();
        RowThreads ran(rows);
        rowbands::forEachBand(rows, int64_t(rows) << 20, [&](int f, int e) { ran.add(f, e, caller); });
        EXPECT_TRUE(ran.eachOnce());
        EXPECT_EQ(ran.onCaller(), rows);
        EXPECT_EQ(rowbands::bandsTakenBack() > before, shared) << "the held bands were not taken back";
    }
    {
        HeldWorkers held;
        const int64_t before = rowbands::bandsTakenBack();
        RowThreads ran(rows);
        rowbands::Ahead ahead;
        ASSERT_TRUE(ahead.start([&] {
            rowbands::forEachBand(rows, int64_t(rows) << 20, [&](int f, int e) { ran.add(f, e, caller); });
        }));
        ahead.wait();
        EXPECT_TRUE(ran.eachOnce());
        EXPECT_EQ(ran.onCaller(), rows);
        EXPECT_GT(rowbands::bandsTakenBack(), before) << "the task ran on a worker";
        ASSERT_TRUE(ahead.start([] { throw std::runtime_error("ahead"); }));
        EXPECT_THROW(ahead.wait(), std::runtime_error);
    }
    {
        const KanvoxImage src = numbered(1024, 768, 8);
        const double m[9] = {1.05, 0.03, 0.0004, -0.02, 0.97, 0.0002, -1.5, 0.7, 1};
        QImage plainMask, mask;
        const KanvoxImage plain = KanvoxImage::warpPerspective(&src, 1030, 770, m, 1, QImage(), plainMask);
        HeldWorkers held;
        WarpAhead ahead;
        ASSERT_TRUE(ahead.start(src, 1030, 770, m, 1));
        const KanvoxImage made = ahead.take(src, 1030, 770, m, 1, mask);
        EXPECT_TRUE(made == plain);
        EXPECT_EQ(mask, plainMask);
    }
}

// While a task run ahead has begun on a worker, the thread waiting for it
// takes pieces of the job of bands it runs: here the task's own first
// piece ends only once the waiter has run one, and the job's other workers
// are held.
TEST(RowBands, AWaiterJoinsTheBandsOfATaskRunAhead)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: a job is one band";
    ThreadCountGuard guard;
    rowbands::setThreadCount(0);
    const std::thread::id caller = std::this_thread::get_id();
    const int rows = 64;
    RowThreads ran(rows);
    std::mutex m;
    std::condition_variable cv;
    bool began = false, go = false, waiterRan = false;
    rowbands::Ahead ahead;
    ASSERT_TRUE(ahead.start([&] {
        {
            std::unique_lock<std::mutex> lock(m);
            began = true;
            cv.notify_all();
            cv.wait(lock, [&] { return go; });
        }
        rowbands::forEachBand(rows, int64_t(rows) << 20, [&](int f, int e) {
            ran.add(f, e, caller);
            std::unique_lock<std::mutex> lock(m);
            if (std::this_thread::get_id() == caller) {
                waiterRan = true;
                cv.notify_all();
            } else {
                cv.wait(lock, [&] { return waiterRan; });
            }
        });
    }));
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return began; });
    }
    HeldWorkers held;
    {
        std::lock_guard<std::mutex> lock(m);
        go = true;
        cv.notify_all();
    }
    ahead.wait();
    EXPECT_TRUE(ran.eachOnce());
    EXPECT_GT(ran.onCaller(), 0);
}

}  // namespace
