// A 2688-hook JC4 design of 20,000 picks through the loader protocol (module
// choice and head mapping) beside reading the same rows and unpacking them
// with reverseNegateBytes alone.
#include "fx_staubli.h"
#include "kload.h"
#include "kplatform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One bit a hook: 2688 / 8 = 336 bytes a row, 6,720,000 for all the picks.
const int kHooks = 2688, kPicks = 20000, kRowBytes = kHooks / 8;

struct Design {
    std::string dir, path;
    Design()
    {
        char *d = kp_make_temp_dir("benchstaubli");
        dir = d ? d : "/nonexistent/";
        free(d);
        path = dir + "design.jc4";
        staublifx::Bytes rows = staublifx::headRows(kHooks, kPicks, 1344, false, staublifx::pattern);
        staublifx::Bytes file = staublifx::jc4(kHooks, kPicks, rows);
        // A file that cannot be opened is passed over here; the benchmarks report it when they
        // fail to read the path.
        FILE *f = fopen(path.c_str(), "wb");
        if (f) {
            fwrite(file.data(), 1, file.size(), f);
            fclose(f);
        }
    }
    ~Design() { kp_remove_tree(dir.c_str()); }
};

Design &design()
{
    static Design d;
    return d;
}

std::vector<unsigned char> &pixels()
{
    // Exactly the size of the packed rows, which BM_PlainUnpack also uses as the length to read.
    static std::vector<unsigned char> px(size_t(kRowBytes) * kPicks);
    return px;
}

void BM_Jc4Protocol(benchmark::State &state)
{
    // Taking the path first builds the design outside the timed loop.
    const std::string &path = design().path;
    for (auto _ : state) {
        returnLoaderFunctions(13, path.c_str());
        unsigned char type = 2, bottomUp, firstPart, cmap[768];
        int w, h, xr, yr, mx, my;
        char desc[500];
        int st = getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bottomUp, &firstPart, 1);
        // The buffer and the stride are fixed by the constants, so a design of another size must
        // not reach the band call.
        if (st != 0 || w != kHooks || h != kPicks) {
            state.SkipWithError("try failed");
            return;
        }
        st = getLoadBand()(pixels().data(), h, kRowBytes);
        // Runs before the status check, so the load is ended even when the band failed.
        getEndLoad()();
        if (st != 0) {
            state.SkipWithError("band failed");
            return;
        }
        benchmark::DoNotOptimize(pixels().data());
    }
}

void BM_PlainUnpack(benchmark::State &state)
{
    const std::string &path = design().path;
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "rb");
        // Skips the 64 bytes ahead of the rows, then wants all 6,720,000; a short read counts as a
        // failure.
        if (!f || fseek(f, 64, SEEK_SET) != 0 || fread(pixels().data(), 1, pixels().size(), f) != pixels().size()) {
            // The handle is null when fopen itself was the test that failed.
            if (f) fclose(f);
            state.SkipWithError("read failed");
            return;
        }
        fclose(f);
        // The rows are contiguous, so one call covers the whole design in place, with no head
        // mapping.
        reverseNegateBytes(pixels().data(), int(pixels().size()), 1);
        benchmark::DoNotOptimize(pixels().data());
    }
}

BENCHMARK(BM_Jc4Protocol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainUnpack)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
