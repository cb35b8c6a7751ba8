// Distance field of a disc of radius 1,500 and of a 4000 x 4000 random blob,
// beside OpenCV's exact Euclidean distance transform of the same shapes
// (single-threaded and with OpenCV's default threads). Counters give the
// covered pixels and the peak resident memory one computation adds.
#include "raster/DistanceField.h"
#include "raster/KanvoxSpansImageSet.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Shape {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> mask; // row by row, 1 covered
    size_t covered = 0;
};

Shape disc()
{
    const int r = 1500;
    Shape s;
    s.width = s.height = 2 * r + 5;
    s.mask.assign(size_t(s.width) * size_t(s.height), 0);
    const int c = s.width / 2;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if ((x - c) * (x - c) + (y - c) * (y - c) <= r * r) {
                s.mask[size_t(y) * size_t(s.width) + size_t(x)] = 1;
                ++s.covered;
            }
    return s;
}

// Smooth random field on a coarse grid, interpolated and cut at its median
// level: one large blob with bays, islands and holes; the frame stays free.
Shape blob()
{
    const int n = 4000, g = 48;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> coarse(size_t(g + 1) * size_t(g + 1));
    for (double &v : coarse)
        v = u(rng);
    Shape s;
    s.width = s.height = n;
    s.mask.assign(size_t(n) * size_t(n), 0);
    const double step = double(n) / g;
    for (int y = 2; y < n - 2; ++y) {
        const double fy = y / step;
        const int iy = std::min(int(fy), g - 1);
        const double ty = fy - iy;
        for (int x = 2; x < n - 2; ++x) {
            const double fx = x / step;
            const int ix = std::min(int(fx), g - 1);
            const double tx = fx - ix;
            auto at = [&](int a, int b) { return coarse[size_t(b) * size_t(g + 1) + size_t(a)]; };
            const double v = (1 - ty) * ((1 - tx) * at(ix, iy) + tx * at(ix + 1, iy)) +
                             ty * ((1 - tx) * at(ix, iy + 1) + tx * at(ix + 1, iy + 1));
            if (v > 0.45) {
                s.mask[size_t(y) * size_t(n) + size_t(x)] = 1;
                ++s.covered;
            }
        }
    }
    return s;
}

const Shape &shape(int which)
{
    static const Shape d = disc();
    static const Shape b = blob();
    return which == 0 ? d : b;
}

KanvoxSpansImageSet toSpans(const Shape &s)
{
    KanvoxSpansImageSet set(s.width, s.height);
    KanvoxSpansImage *img = set.imageFor(TileTransform());
    for (int y = 0; y < s.height; ++y) {
        const uint8_t *row = &s.mask[size_t(y) * size_t(s.width)];
        for (int x = 0; x < s.width;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int a = x;
            while (x < s.width && row[x])
                ++x;
            img->row(y).insert(HorizontalSlab(y, a, x - 1));
        }
    }
    return set;
}

cv::Mat toMat(const Shape &s)
{
    cv::Mat m(s.height, s.width, CV_8UC1);
    std::memcpy(m.data, s.mask.data(), s.mask.size());
    return m;
}

// Peak resident memory since the last reset, in bytes (0 where the kernel
// does not allow resetting it).
long long residentKiB(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0)
            return std::atoll(line.c_str() + n);
    return 0;
}

bool resetPeak()
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

template <typename F>
double peakMiB(F &&run)
{
    if (!resetPeak())
        return 0;
    const long long base = residentKiB("VmRSS:");
    run();
    return double(residentKiB("VmHWM:") - base) / 1024.0;
}

void BM_DistanceField(benchmark::State &state)
{
    const Shape &s = shape(int(state.range(0)));
    const KanvoxSpansImageSet set = toSpans(s);
    const AxisParallelRect rect(0, 0, s.width - 1, s.height - 1);
    const bool precise = state.range(1) != 0;
    auto run = [&] {
        DistanceFieldRequest req;
        req.precise = precise;
        auto f = set.buildDistanceField(rect, req);
        benchmark::DoNotOptimize(f->maxDistance());
    };
    const double peak = peakMiB(run);
    for (auto _ : state)
        run();
    state.counters["peak_MiB"] = peak;
    state.counters["covered_Mpx"] = double(s.covered) / 1e6;
}

void BM_OpenCvDistanceTransform(benchmark::State &state)
{
    const Shape &s = shape(int(state.range(0)));
    const cv::Mat src = toMat(s);
    const int threads = int(state.range(1));
    const int before = cv::getNumThreads();
    if (threads > 0)
        cv::setNumThreads(threads);
    auto run = [&] {
        cv::Mat dst;
        cv::distanceTransform(src, dst, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
        double maxv = 0;
        cv::minMaxLoc(dst, nullptr, &maxv);
        benchmark::DoNotOptimize(maxv);
    };
    const double peak = peakMiB(run);
    for (auto _ : state)
        run();
    cv::setNumThreads(before);
    state.counters["peak_MiB"] = peak;
    state.counters["threads"] = threads > 0 ? threads : before;
}

} // namespace

// shape: 0 disc, 1 blob; second argument: precise form
BENCHMARK(BM_DistanceField)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
// second argument: OpenCV threads, 0 for its default
BENCHMARK(BM_OpenCvDistanceTransform)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
