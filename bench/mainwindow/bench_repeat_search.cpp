// The exact repeat search on a 4000 x 4000 8-bit image tiled from a
// 400 x 300 tile, beside one memcmp pass over the image at the offset it
// finds: the lower bound of any search that confirms the repeat. And one
// round of the sampled search on a wide picture of each depth: one row
// against all its offsets, the cost the time budget is spent in.
#include "mainwindow/RepeatSearch.h"

#include <kplatform.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 4000, kTileW = 400, kTileH = 300;

struct Picture {
    KanvoxImage image;
    std::vector<uint8_t> scratch;
    repeatsearch::PixelGrid grid;

    Picture()
    {
        if (!image.create(kSize, kSize, 8))
            std::abort();
        std::vector<uint8_t> tile(size_t(kTileW) * kTileH);
        kp_srand(87);
        for (uint8_t& p : tile)
            p = uint8_t(kp_rand() & 0xff);
        for (int y = 0; y < kSize; ++y) {
            uint8_t* row = image.scanLine(y);
            for (int x = 0; x < kSize; ++x)
                row[x] = tile[size_t(y % kTileH) * kTileW + size_t(x % kTileW)];
        }
        if (!repeatsearch::gridOf(image, kSize, kSize, scratch, grid))
            std::abort();
    }
};

const Picture& picture()
{
    static const Picture p;
    return p;
}

// Every row against itself shifted by the found offset.
bool rowsRepeatAt(const repeatsearch::PixelGrid& g, int offset)
{
    bool same = true;
    for (int y = 0; y < g.height; ++y)
        same &= std::memcmp(g.row(y), g.row(y) + offset, size_t(g.width - offset)) == 0;
    return same;
}

bool checked()
{
    const Picture& p = picture();
    const QSize found = repeatsearch::findExactRepeat(p.grid);
    if (found != QSize(kTileW, kTileH) || !rowsRepeatAt(p.grid, found.width())) {
        std::fprintf(stderr, "exact search found %dx%d, expected %dx%d\n", found.width(), found.height(), kTileW,
                     kTileH);
        return false;
    }
    return true;
}

void BM_ExactRepeatSearch(benchmark::State& state)
{
    const Picture& p = picture();
    for (auto _ : state)
        benchmark::DoNotOptimize(repeatsearch::findExactRepeat(p.grid));
}
BENCHMARK(BM_ExactRepeatSearch)->Unit(benchmark::kMillisecond);

void BM_OneMemcmpPass(benchmark::State& state)
{
    const Picture& p = picture();
    for (auto _ : state)
        benchmark::DoNotOptimize(rowsRepeatAt(p.grid, kTileW));
}
BENCHMARK(BM_OneMemcmpPass)->Unit(benchmark::kMillisecond);

// A width x 12 picture of noise, of depth 8 (indexed, 256 colours) or 32.
struct WidePicture {
    KanvoxImage image;
    std::vector<uint8_t> scratch;
    std::vector<uint16_t> table;
    repeatsearch::PixelGrid grid;
    repeatsearch::PixelDistance distance;

    WidePicture(int width, int depth)
    {
        if (!image.create(width, 12, depth))
            std::abort();
        if (depth == 8) {
            std::vector<QRgb> colours(256);
            for (int i = 0; i < 256; ++i)
                colours[size_t(i)] = qRgb(i, (i * 7) & 255, (i * 13) & 255);
            image.setColorTable(colours.data(), 256);
        }
        kp_srand(5);
        for (int y = 0; y < image.height(); ++y) {
            uint8_t* row = image.scanLine(y);
            for (int x = 0; x < image.bytesPerLine(); ++x)
                row[x] = uint8_t(kp_rand() & 0xff);
        }
        if (!repeatsearch::gridOf(image, width, 12, scratch, grid) ||
            !repeatsearch::distanceOf(image, table, distance))
            std::abort();
    }
};

// One row, then one column (12 pixels: no search down), per iteration.
void BM_ApproximateOneRound(benchmark::State& state)
{
    const WidePicture p(int(state.range(0)), int(state.range(1)));
    int asked = 0;
    const repeatsearch::SearchClock clock{[&asked] { asked = 0; },
                                          [&asked] { return asked++ >= 1 ? int64_t(1001) : 0; }};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            repeatsearch::findApproximateRepeat(p.grid, p.distance, clock, [] { return kp_rand(); }));
    state.counters["pairs/s"] = benchmark::Counter(
        double(state.iterations()) * double(state.range(0) - state.range(0) / 3) *
            double(state.range(0) - state.range(0) / 3 + 1) / 2,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApproximateOneRound)
    ->Args({4000, 8})
    ->Args({4000, 32})
    ->Args({12000, 8})
    ->Args({12000, 32})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!checked())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
