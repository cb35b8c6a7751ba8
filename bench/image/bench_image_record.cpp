#include <benchmark/benchmark.h>

#include <vector>

#include "image/KanvoxImage.h"

namespace {

// An empty 8192-pixel row tested word by word and bit by bit.
void BM_BitRowIsEmpty(benchmark::State& state)
{
    std::vector<uint8_t> row(1024, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(bitRowIsEmpty(row.data(), 8192 - 3, 1024, 0x1FFFFFFFFFFFFFFFull));
}
BENCHMARK(BM_BitRowIsEmpty);

void BM_BitRowBitByBit(benchmark::State& state)
{
    std::vector<uint8_t> row(1024, 0);
    for (auto _ : state) {
        bool empty = true;
        for (int i = 0; i < 8192 - 3 && empty; ++i)
            empty = !((row[size_t(i >> 3)] >> (i & 7)) & 1);
        benchmark::DoNotOptimize(empty);
    }
}
BENCHMARK(BM_BitRowBitByBit);

// Whole-image fill of 4000 x 4000 RGB: equal channels take the byte fill.
void BM_FillRgb(benchmark::State& state)
{
    KanvoxImage img;
    img.create(4000, 4000, 24);
    const uint32_t colour = state.range(0) ? 0x00808080u : 0x00102030u;
    for (auto _ : state) {
        img.fill(colour);
        benchmark::DoNotOptimize(img.bits()[0]);
    }
}
BENCHMARK(BM_FillRgb)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
