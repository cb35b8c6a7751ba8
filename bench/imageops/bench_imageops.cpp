// Blits and colour operations on large images against plain memory copies
// and against blitting through a whole-image RGBA round trip.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "image/BitBlt.h"
#include "image/KanvoxImage.h"

namespace {

KanvoxImage noise(int w, int h, int depth, unsigned seed)
{
    KanvoxImage img;
    img.create(w, h, depth);
    uint8_t* p = img.bits();
    for (int64_t i = 0; i < img.data()->byteCount(); ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = uint8_t(seed >> 16);
    }
    return img;
}

KanvoxImage indexedNoise(int w, int h, int colours, int offset, unsigned seed)
{
    KanvoxImage img = noise(w, h, 8, seed);
    for (int64_t i = 0; i < img.data()->byteCount(); ++i)
        img.bits()[i] = uint8_t(img.bits()[i] % colours);
    for (int i = 0; i < colours; ++i)
        img.data()->colorTable[i] = qRgb((i * 37 + offset) & 255, (i * 11 + 3 * offset) & 255, offset & 255);
    img.data()->numColors = colours;
    return img;
}

void BM_MemcpyRgb(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<uint8_t> a(size_t(n) * n * 3, 1), b(size_t(n) * n * 3);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
}

void BM_BlitRgb(benchmark::State& state)
{
    const int n = int(state.range(0));
    KanvoxImage src = noise(n, n, 24, 1), dst = noise(n, n, 24, 2);
    for (auto _ : state)
        bitBlt(&dst, nullptr, 0, 0, &src);
}

void BM_BlitIndexedMerged(benchmark::State& state)
{
    const int n = int(state.range(0));
    KanvoxImage src = indexedNoise(n, n, 50, 1, 1);
    KanvoxImage base = indexedNoise(n, n, 50, 2, 2);
    for (auto _ : state) {
        state.PauseTiming();
        KanvoxImage dst = base.clone();
        state.ResumeTiming();
        bitBlt(&dst, nullptr, 0, 0, &src);
    }
}

// 200 new colours into a destination of 100: the overflow path.
void BM_BlitIndexedOverflow(benchmark::State& state)
{
    const int n = int(state.range(0));
    KanvoxImage src = indexedNoise(n, n, 200, 5, 1);
    KanvoxImage base = indexedNoise(n, n, 100, 200, 2);
    for (auto _ : state) {
        state.PauseTiming();
        KanvoxImage dst = base.clone();
        state.ResumeTiming();
        bitBlt(&dst, nullptr, n / 4, n / 4, &src, 0, 0, n / 2, n / 2);
    }
}

// The same through a whole-image RGBA round trip with re-quantisation.
void BM_BlitIndexedRoundTrip(benchmark::State& state)
{
    const int n = int(state.range(0));
    KanvoxImage src = indexedNoise(n, n, 200, 5, 1);
    KanvoxImage base = indexedNoise(n, n, 100, 200, 2);
    for (auto _ : state) {
        state.PauseTiming();
        KanvoxImage dst = base.clone();
        state.ResumeTiming();
        dst.convertToType(RGBA);
        bitBlt(&dst, nullptr, n / 4, n / 4, &src, 0, 0, n / 2, n / 2);
        dst.convertToType(CMAP, nullptr, 256);
    }
}

void BM_ColorOperationHsl(benchmark::State& state)
{
    const int n = int(state.range(0));
    KanvoxImage img = noise(n, n, 24, 3);
    for (auto _ : state)
        img.colorOperation(14, nullptr);
}

}  // namespace

BENCHMARK(BM_MemcpyRgb)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitRgb)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitIndexedMerged)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitIndexedOverflow)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitIndexedRoundTrip)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorOperationHsl)->Arg(2000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
