// The exact repeat search on a 4000 x 4000 8-bit image tiled from a
// 400 x 300 tile, beside one memcmp pass over the image at the offset it
// finds: the lower bound of any search that confirms the repeat.
#include "mainwindow/RepeatSearch.h"

#include <kplatform.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
