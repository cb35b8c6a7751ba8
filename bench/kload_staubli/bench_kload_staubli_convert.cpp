// 262,140 head-order rows of 1344 hooks turned into design rows, with each
// way the conversion can run on this machine, given at once or read a piece
// at a time, beside copying the same rows.
#include "staubli_convert.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int kHooks = 1344, kRows = 262140, kRowBytes = kHooks / 8;

struct Rows {
    std::vector<unsigned char> file, pixels;
    uint32_t *table = nullptr;
    size_t length = 0;
    Rows() : file(size_t(kRowBytes) * kRows), pixels(file.size())
    {
        uint32_t s = 12345;
        for (unsigned char &b : file) {
            s = s * 1103515245u + 12345u;
            b = (unsigned char)(s >> 16);
        }
        table = kl_staubli_table(kHooks, 1, 0, &length);
    }
    ~Rows() { free(table); }
};

Rows &rows()
{
    static Rows r;
    return r;
}

// A plan converting the way the benchmark's argument names; null, the
// benchmark skipped, when this machine cannot convert that way.
KlStaubliPlan *planFor(benchmark::State &state, const Rows &r)
{
    KlStaubliPlan *plan = kl_staubli_plan_make(r.table, r.length, kHooks, kRowBytes);
    if (!plan || kl_staubli_plan_use_vectors(plan, int(state.range(0))) != state.range(0)) {
        kl_staubli_plan_free(plan);
        state.SkipWithError("not on this machine");
        return nullptr;
    }
    return plan;
}

void BM_Convert(benchmark::State &state)
{
    Rows &r = rows();
    KlStaubliPlan *plan = planFor(state, r);
    if (!plan)
        return;
    for (auto _ : state) {
        kl_staubli_plan_convert(plan, r.pixels.data(), kRows, kRowBytes, r.file.data(), int64_t(r.file.size()));
        benchmark::DoNotOptimize(r.pixels.data());
    }
    kl_staubli_plan_free(plan);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The same rows given a piece at a time, each thread copying its own out of
// the file's bytes as the JC4 loader reads them from a plain file.
int readFromFile(void *context, unsigned char *buffer, size_t length, int64_t offset)
{
    const std::vector<unsigned char> &file = *static_cast<const std::vector<unsigned char> *>(context);
    if (offset < 0 || size_t(offset) > file.size() || length > file.size() - size_t(offset))
        return 0;
    memcpy(buffer, file.data() + offset, length);
    return 1;
}

void BM_ReadConvert(benchmark::State &state)
{
    Rows &r = rows();
    KlStaubliPlan *plan = planFor(state, r);
    if (!plan)
        return;
    for (auto _ : state) {
        if (kl_staubli_plan_read_convert(plan, r.pixels.data(), kRows, kRowBytes, readFromFile, &r.file) != 0) {
            state.SkipWithError("a read failed");
            break;
        }
        benchmark::DoNotOptimize(r.pixels.data());
    }
    kl_staubli_plan_free(plan);
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_CopyRows(benchmark::State &state)
{
    Rows &r = rows();
    for (auto _ : state) {
        for (int y = 0; y < kRows; y++)
            memcpy(r.pixels.data() + size_t(y) * kRowBytes, r.file.data() + size_t(y) * kRowBytes, kRowBytes);
        benchmark::DoNotOptimize(r.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_Convert)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadConvert)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
