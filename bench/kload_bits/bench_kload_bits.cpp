// Mirroring the bits of every row as the dobby, UPT, JC4 and Dornier loaders
// do, one call a row: 262,140 rows of 8 bytes (the tallest picture the
// loaders take, 64 ends wide). BM_TableBuiltPerCall is the reference: the
// same work with the 256-entry table built again at every call.
#include "kload.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const int kRows = 262140, kRowBytes = 8;

std::vector<unsigned char> &rows()
{
    static std::vector<unsigned char> r = [] {
        std::vector<unsigned char> v(size_t(kRows) * kRowBytes);
        for (size_t i = 0; i < v.size(); i++)
            v[i] = (unsigned char)(i * 37 + (i >> 8));
        return v;
    }();
    return r;
}

void tableBuiltPerCall(unsigned char *bytes, int length, int negate)
{
    unsigned char table[256];
    for (int i = 0; i < 256; i++) {
        unsigned int r = 0;
        for (int j = 0; j < 8; j++)
            if (i & (1 << j))
                r |= 0x80u >> j;
        table[i] = (unsigned char)(negate ? ~r : r);
    }
    benchmark::DoNotOptimize(table);
    for (int i = 0; i < length; i++)
        bytes[i] = table[bytes[i]];
}

template <void (*Mirror)(unsigned char *, int, int)>
void mirrorEveryRow(benchmark::State &state)
{
    unsigned char *data = rows().data();
    const int negate = int(state.range(0));
    for (auto _ : state) {
        for (int y = 0; y < kRows; y++)
            Mirror(data + size_t(y) * kRowBytes, kRowBytes, negate);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ReverseNegateBytes(benchmark::State &state) { mirrorEveryRow<reverseNegateBytes>(state); }
void BM_TableBuiltPerCall(benchmark::State &state) { mirrorEveryRow<tableBuiltPerCall>(state); }

BENCHMARK(BM_ReverseNegateBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableBuiltPerCall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
