#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <random>

#include "image/ContourFilters.h"
#include "image/KanvoxImage.h"
#include "image/RowBands.h"

namespace {

constexpr int kSide = 4000;

// A photo-like RGB image: smooth gradients with noise.
const KanvoxImage& rgbImage()
{
    static KanvoxImage img = [] {
        KanvoxImage i;
        i.create(kSide, kSide, 24);
        std::mt19937 rng(1);
        for (int y = 0; y < kSide; ++y) {
            uint8_t* row = i.scanLine(y);
            for (int x = 0; x < kSide; ++x) {
                row[3 * x] = uint8_t(x / 16 + rng() % 32);
                row[3 * x + 1] = uint8_t(y / 16 + rng() % 32);
                row[3 * x + 2] = uint8_t((x + y) / 32 + rng() % 32);
            }
        }
        return i;
    }();
    return img;
}

// The same picture reduced to 16 colour areas with 5% stray pixels.
const KanvoxImage& indexedImage()
{
    static KanvoxImage img = [] {
        KanvoxImage i;
        i.create(kSide, kSide, 8);
        i.data()->numColors = 16;
        std::mt19937 rng(2);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                i.scanLine(y)[x] = uint8_t(rng() % 20 == 0 ? rng() % 16 : (x / 97 + y / 131) % 16);
        return i;
    }();
    return img;
}

// The disc of the contour mean as a normalised filter2D kernel.
cv::Mat discKernel(int r)
{
    cv::Mat k = cv::Mat::zeros(2 * r + 1, 2 * r + 1, CV_32F);
    int n = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * r) {
                k.at<float>(dy + r, dx + r) = 1;
                ++n;
            }
    return k / float(n);
}

void BM_ContourMean(benchmark::State& state)
{
    const int r = int(state.range(0));
    KanvoxImage img = rgbImage().clone();
    for (auto _ : state) {
        contourAverageTrueColor(img, false, r, r);
        benchmark::DoNotOptimize(img.bits()[0]);
    }
}
BENCHMARK(BM_ContourMean)->Arg(30)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_OpenCvFilter2DDisc(benchmark::State& state)
{
    cv::setNumThreads(1);
    const int r = int(state.range(0));
    const KanvoxImage& img = rgbImage();
    cv::Mat src(kSide, kSide, CV_8UC3, img.bits(), size_t(img.bytesPerLine()));
    cv::Mat dst;
    const cv::Mat kernel = discKernel(r);
    for (auto _ : state) {
        cv::filter2D(src, dst, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(dst.data[0]);
    }
}
BENCHMARK(BM_OpenCvFilter2DDisc)->Arg(30)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ContourMajority(benchmark::State& state)
{
    const int r = int(state.range(0));
    const KanvoxImage& start = indexedImage();
    KanvoxImage img = start.clone();
    const uint8_t prot[256] = {};
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(img.bits(), start.bits(), size_t(start.data()->byteCount()));
        state.ResumeTiming();
        contourMajorityIndexed(img, prot, false, r, r);
        benchmark::DoNotOptimize(img.bits()[0]);
    }
}
BENCHMARK(BM_ContourMajority)->Arg(10)->Unit(benchmark::kMillisecond);

// The removal of a colour's areas, one rim a pass until none is left: a
// 2000 x 2000 picture holding a disc of the removed colour whose radius is
// the argument, so about that many passes.
void BM_ContourRemove(benchmark::State& state)
{
    const int r = int(state.range(0)), side = 2000;
    KanvoxImage start;
    start.create(side, side, 8);
    start.data()->numColors = 16;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int dx = x - side / 2, dy = y - side / 2;
            start.scanLine(y)[x] = uint8_t(dx * dx + dy * dy <= r * r ? 5 : (x / 97 + y / 131) % 4);
        }
    KanvoxImage img = start.clone();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(img.bits(), start.bits(), size_t(start.data()->byteCount()));
        state.ResumeTiming();
        contourRemove(img, 5, nullptr, false);
        benchmark::DoNotOptimize(img.bits()[0]);
    }
}
BENCHMARK(BM_ContourRemove)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// A whole layer of the patterns the designs hold, 8000 x 8000: 0 indexed
// stripes of 16 colours, the sixteenth removed; 1 a bilevel checkerboard
// of 4 x 3 cells, the white removed; 2 the stripes as RGB; 3 the
// checkerboard of cells 400 x 300, eaten in 150 passes. The second
// argument is the number of threads (0: as many as the machine gives). The
// label is a digest of the result, to compare builds by.
void BM_ContourRemoveLayer(benchmark::State& state)
{
    const int kind = int(state.range(0)), side = 8000;
    rowbands::setThreadCount(int(state.range(1)));
    KanvoxImage start;
    start.create(side, side, kind == 2 ? 24 : 8);
    const bool bilevel = kind == 1 || kind == 3;
    start.data()->numColors = bilevel ? 2 : 16;
    const int depth = kind == 2 ? 3 : 1;
    for (int y = 0; y < side; ++y) {
        uint8_t* row = start.scanLine(y);
        for (int x = 0; x < side; ++x) {
            const int v = kind == 1   ? ((x / 4) ^ (y / 3)) & 1
                          : kind == 3 ? ((x / 400) ^ (y / 300)) & 1
                                      : (x / 6 + y / 5) % 16;
            for (int c = 0; c < depth; ++c)
                row[depth * x + c] = uint8_t(depth == 1 ? v : v * 16 + c);
        }
    }
    const int colour = bilevel ? 1 : kind == 0 ? 15 : (15 * 16) << 16 | (15 * 16 + 1) << 8 | (15 * 16 + 2);
    KanvoxImage img = start.clone();
    uint64_t digest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(img.bits(), start.bits(), size_t(start.data()->byteCount()));
        state.ResumeTiming();
        contourRemove(img, colour, nullptr, false);
        state.PauseTiming();
        digest = 1469598103934665603ull;
        const uint8_t* b = img.bits();
        for (int64_t i = 0; i < img.data()->byteCount(); ++i)
            digest = (digest ^ b[i]) * 1099511628211ull;
        state.ResumeTiming();
    }
    char label[32];
    std::snprintf(label, sizeof label, "%016llx", static_cast<unsigned long long>(digest));
    state.SetLabel(label);
    rowbands::setThreadCount(0);
}
BENCHMARK(BM_ContourRemoveLayer)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
