#include "image/RowBands.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace rowbands {

namespace {

std::atomic<int> g_threads{0};
std::atomic<int64_t> g_elsewhere{0};

// Below this many pixels a band costs less than starting its thread.
constexpr int64_t kPixelsPerBand = 1 << 18;
constexpr int kMostBands = 8;

int bandsFor(int rows, int64_t pixels)
{
    const int forced = g_threads.load(std::memory_order_relaxed);
    if (forced > 0)
        return std::max(1, std::min(forced, rows));
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int64_t bySize = std::max<int64_t>(1, pixels / kPixelsPerBand);
    return int(std::max<int64_t>(1, std::min<int64_t>({int64_t(cores), int64_t(kMostBands), bySize, int64_t(rows)})));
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
    auto first = [rows, bands](int i) { return int(int64_t(rows) * i / bands); };
    std::vector<std::thread> threads;
    std::vector<int> here;
    for (int i = 1; i < bands; ++i) {
        try {
            threads.emplace_back([&job, &first, i] {
                job(first(i), first(i + 1));
                g_elsewhere.fetch_add(1, std::memory_order_relaxed);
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
}

void setThreadCount(int n)
{
    g_threads.store(std::max(0, n), std::memory_order_relaxed);
}

int threadCount()
{
    return g_threads.load(std::memory_order_relaxed);
}

int64_t bandsRunElsewhere()
{
    return g_elsewhere.load(std::memory_order_relaxed);
}

}  // namespace rowbands
