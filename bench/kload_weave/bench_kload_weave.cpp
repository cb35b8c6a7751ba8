// Fabric pictures and large weave bitmaps through the loader protocol,
// beside a plain copy of the same picture and zlib's inflation alone.
#include "fx_weave.h"
#include "kload.h"
#include "kplatform.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace weavefx;

namespace {

// Times the loader protocol on generated fabric and weave files and sets it beside two lower
// bounds, a plain memory copy and a bare zlib inflation. The files are built once, on first use,
// in a temporary folder that is removed at exit. A loading benchmark selects its loader by path,
// then keeps to the order try, band, end on each pass, because no handle is passed between the
// three. The fabric benchmarks time the band call alone, while the weave one times all three
// calls.
const int kFabricSide = 8000;
const int kWeaveSide = 16000;

// Sets one cell in eight along a row, five columns further on with each row: x = 0 on row 0, x = 5
// on row 1 (15 + 1 = 16).
Bytes satinBitmap(int side)
{
    return drawdown(side, side, [](int x, int y) { return (x * 3 + y) % 8 == 0; });
}

struct Files {
    std::string dir, planFabric, bitmapFabric, bigWeave;
    Bytes bigBlock; // the packed bitmap of bigWeave
    Files()
    {
        char *d = kp_make_temp_dir("benchweave");
        // Without a folder the saves write nothing, and the loading benchmarks report it when they
        // try the file.
        dir = d ? d : "/nonexistent/";
        free(d);
        if (dir.back() != '/') dir += '/';
        Fabric f;
        // The 4000 + 4000 threads each way must add up to kFabricSide, which fabricBand checks.
        f.warp = "4000a 4000b";
        f.weft = "4000c 4000d";
        // The + 8 keeps the remainder from going negative: s = 0 with p = 7 gives 1, which is
        // below 3, so the cell is set.
        f.weave = Weave()
                      .line("DIM=8 8,8")
                      .line("BITMAP=")
                      .raw(liftingPlan(8, 8, [](int s, int p) { return (s - p + 8) % 8 < 3; }))
                      .end()
                      .bytes;
        planFabric = save("plan.fab", f.bytes());
        f.weave = Weave().line("DIM=8").line("BATMAP=").raw(satinBitmap(8)).end().bytes;
        bitmapFabric = save("bitmap.fab", f.bytes());
        Bytes rows = satinBitmap(kWeaveSide);
        // Kept packed, so that the zlib benchmark inflates the very bytes stored in the weave
        // file.
        bigBlock = zpack(rows);
        Weave w;
        w.line("DIM=" + std::to_string(kWeaveSide)).line("BETMAP=" + std::to_string(bigBlock.size()));
        bigWeave = save("big.weave", w.raw(bigBlock).end().bytes);
    }
    ~Files() { kp_remove_tree(dir.c_str()); }
    std::string save(const char *name, const Bytes &b)
    {
        std::string p = dir + name;
        FILE *f = fopen(p.c_str(), "wb");
        if (f) {
            fwrite(b.data(), 1, b.size(), f);
            fclose(f);
        }
        return p;
    }
};

Files &files()
{
    static Files f;
    return f;
}

int tryLoad(const std::string &path, unsigned char type, int &width, int &height)
{
    unsigned char cmap[768], up, first;
    int xres, yres, mulX, mulY;
    char description[260];
    return getTryLoad()(path.c_str(), &type, &width, &height, &xres, &yres, &mulX, &mulY, cmap, description, &up,
                        &first, 1);
}

void fabricBand(benchmark::State &state, const std::string &path)
{
    returnLoaderFunctions(41, path.c_str());
    std::vector<unsigned char> rows(size_t(kFabricSide) * kFabricSide);
    for (auto _ : state) {
        state.PauseTiming();
        int w = 0, h = 0;
        // rows has room for exactly kFabricSide squared bytes, so a picture of another size must
        // not reach the band call.
        if (tryLoad(path, KLOAD_TYPE_CMAP, w, h) != 0 || w != kFabricSide || h != kFabricSide) {
            state.SkipWithError("fabric did not load");
            break;
        }
        state.ResumeTiming();
        getLoadBand()(rows.data(), h, w);
        benchmark::DoNotOptimize(rows.data());
        state.PauseTiming();
        getEndLoad()();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
}

void BM_FabricPlanBand(benchmark::State &state) { fabricBand(state, files().planFabric); }
void BM_FabricBitmapBand(benchmark::State &state) { fabricBand(state, files().bitmapFabric); }

void BM_MemcpyPicture(benchmark::State &state)
{
    std::vector<unsigned char> from(size_t(kFabricSide) * kFabricSide, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

void BM_WeaveProtocol(benchmark::State &state)
{
    const std::string &path = files().bigWeave;
    returnLoaderFunctions(11, path.c_str());
    // One bit per column: 16000 columns take 2000 bytes, so the whole bitmap takes 32,000,000.
    size_t rowBytes = (kWeaveSide + 7) / 8;
    std::vector<unsigned char> rows(rowBytes * kWeaveSide);
    for (auto _ : state) {
        int w = 0, h = 0;
        if (tryLoad(path, KLOAD_TYPE_RGB, w, h) != 0) {
            state.SkipWithError("weave did not load");
            break;
        }
        getLoadBand()(rows.data(), h, int(rowBytes));
        getEndLoad()();
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_WeaveUncompressAlone(benchmark::State &state)
{
    const Bytes &block = files().bigBlock;
    std::vector<unsigned char> rows(size_t((kWeaveSide + 7) / 8) * kWeaveSide);
    for (auto _ : state) {
        // uncompress() reads the room from n and overwrites it with the size produced, so n is set
        // anew on each pass.
        uLongf n = uLongf(rows.size());
        uncompress(rows.data(), &n, block.data(), uLong(block.size()));
        benchmark::DoNotOptimize(rows.data());
    }
}

BENCHMARK(BM_FabricPlanBand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FabricBitmapBand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeaveProtocol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeaveUncompressAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
