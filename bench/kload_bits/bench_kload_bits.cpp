// Mirroring the bits of every row as the dobby, UPT, JC4 and Dornier loaders
// do, one call a row: 262,140 rows of 8 bytes (the tallest picture the
// loaders take, 64 ends wide). BM_TableBuiltPerCall is the reference: the
// same work with the 256-entry table built again at every call.
//
// Then the loaders themselves through the loader protocol, each beside
// reading its file and copying its rows with memcpy (BM_ReadAndCopy), on the
// tallest file each format can describe: UPT and DoStyle count rows in 16
// bits (65,535 rows of 64 ends), JC4 in 32 (262,140 picks of 1344 hooks).
// Each loader's rows are checked against the file's rows, mirrored, before
// it is timed (JC4's against its design); the ratios are printed at the end.
#include "fx_dobby.h"
#include "fx_staubli.h"
#include "fx_textile.h"
#include "kload.h"
#include "kplatform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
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

// ---- the loaders -------------------------------------------------------------------

using fixtures::Bytes;

// One loader's file: where its rows start, how many and how long, and the
// rows as they should come out.
struct LoaderFile {
    const char *name;
    int loader;
    std::string path;
    size_t offset = 0;
    int height = 0, rowBytes = 0;
    Bytes expected;
};

// The bytes with their bits mirrored, as the dobby and UPT loaders deliver
// their rows.
Bytes mirrorAll(Bytes b)
{
    for (unsigned char &v : b) {
        unsigned char r = 0;
        for (int j = 0; j < 8; j++)
            if (v & (1 << j))
                r |= (unsigned char)(0x80u >> j);
        v = r;
    }
    return b;
}

Bytes rowBytes(int height, int length, unsigned seed)
{
    Bytes b(size_t(height) * size_t(length));
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)((i * 37 + (i >> 9) * 11 + seed) ^ (i >> 3));
    return b;
}

struct Files {
    std::string dir;
    std::vector<LoaderFile> all;
    Files()
    {
        char *d = kp_make_temp_dir("benchkloadbits");
        dir = d ? d : "/nonexistent/";
        free(d);
        if (dir.back() != '/')
            dir += '/';

        const int tall16 = 65535;
        Bytes upt = rowBytes(tall16, 8, 1);
        Bytes uptFile = textilefx::upt(64, tall16, 8, 18, upt);
        add("UPT", 42, "rows.upt", uptFile, uptFile.size() - upt.size(), tall16, 8, mirrorAll(upt));

        std::vector<dobbyfx::Pick> picks(tall16);
        Bytes doRows = rowBytes(tall16, 8, 2);
        for (int p = 0; p < tall16; p++)
            memcpy(picks[size_t(p)].data(), doRows.data() + size_t(p) * 8, 8);
        // records of six picks: the rows are not contiguous in the file
        add("DoStyle", 45, "rows.dostyle", dobbyfx::doStyle(picks), 0, tall16, 8, mirrorAll(doRows));

        // JC4 rows are in the order of the heads' hooks: the design comes
        // back from them, not the file's bytes mirrored
        const int hooks = 1344;
        Bytes jc4 = staublifx::headRows(hooks, kRows, hooks, false, staublifx::pattern);
        Bytes jc4File = staublifx::jc4(hooks, kRows, jc4);
        Bytes design(jc4.size(), 0);
        for (int y = 0; y < kRows; y++)
            for (int x = 0; x < hooks; x++)
                if (staublifx::pattern(x, y))
                    design[size_t(y) * (hooks / 8) + size_t(x / 8)] |= (unsigned char)(0x80u >> (x % 8));
        add("JC4", 13, "rows.jc4", jc4File, jc4File.size() - jc4.size(), kRows, hooks / 8, design);
    }
    ~Files() { kp_remove_tree(dir.c_str()); }

    void add(const char *name, int loader, const char *file, const Bytes &bytes, size_t offset, int height,
             int length, const Bytes &expected)
    {
        LoaderFile f;
        f.name = name;
        f.loader = loader;
        f.path = dir + file;
        f.offset = offset;
        f.height = height;
        f.rowBytes = length;
        f.expected = expected;
        FILE *out = fopen(f.path.c_str(), "wb");
        if (out) {
            fwrite(bytes.data(), 1, bytes.size(), out);
            fclose(out);
        }
        all.push_back(f);
    }
};

Files &files()
{
    static Files f;
    return f;
}

std::map<std::string, double> loaderTime, copyTime;

// One full load into pixels; the status, 0 when every row came.
int loadRows(const LoaderFile &f, std::vector<unsigned char> &pixels)
{
    returnLoaderFunctions(f.loader, f.path.c_str());
    TryLoadFunc tryLoad = getTryLoad();
    if (!tryLoad)
        return -1;
    unsigned char type = 2, bottomUp = 0, firstPart = 0, cmap[768];
    int w, h, xr, yr, mx, my;
    char desc[500];
    int st = tryLoad(f.path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bottomUp, &firstPart, 1);
    if (st != 0 || h != f.height || (w + 7) / 8 != f.rowBytes) {
        if (st == 0)
            getEndLoad()();
        return st ? st : -2;
    }
    st = getLoadBand()(pixels.data(), h, f.rowBytes);
    getEndLoad()();
    return st;
}

void BM_Loader(benchmark::State &state)
{
    const LoaderFile &f = files().all[size_t(state.range(0))];
    state.SetLabel(f.name);
    std::vector<unsigned char> pixels(f.expected.size());
    int st = loadRows(f, pixels);
    if (st != 0 || pixels != f.expected) {
        state.SkipWithError(st != 0 ? "the load failed" : "the rows differ from the file's");
        return;
    }
    double best = 1e9;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        loadRows(f, pixels);
        benchmark::DoNotOptimize(pixels.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    }
    loaderTime[f.name] = best;
    state.SetItemsProcessed(state.iterations() * f.height);
}

// The reference: the whole file read into memory, its rows copied out.
void BM_ReadAndCopy(benchmark::State &state)
{
    const LoaderFile &f = files().all[size_t(state.range(0))];
    state.SetLabel(f.name);
    std::vector<unsigned char> file, pixels(f.expected.size());
    auto readAndCopy = [&]() {
        FILE *in = fopen(f.path.c_str(), "rb");
        if (!in)
            return false;
        fseek(in, 0, SEEK_END);
        file.resize(size_t(ftell(in)));
        fseek(in, 0, SEEK_SET);
        size_t got = fread(file.data(), 1, file.size(), in);
        fclose(in);
        if (got != file.size() || f.offset + pixels.size() > file.size())
            return false;
        for (int y = 0; y < f.height; y++)
            memcpy(pixels.data() + size_t(y) * f.rowBytes, file.data() + f.offset + size_t(y) * f.rowBytes,
                   size_t(f.rowBytes));
        benchmark::DoNotOptimize(pixels.data());
        return true;
    };
    // Once untimed, as the loader's check load: a single timed run of the
    // tall JC4 file would otherwise time the first touch of both buffers.
    if (!readAndCopy()) {
        state.SkipWithError("cannot read the file");
        return;
    }
    double best = 1e9;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        readAndCopy();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    }
    copyTime[f.name] = best;
    state.SetItemsProcessed(state.iterations() * f.height);
}

BENCHMARK(BM_Loader)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCopy)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const LoaderFile &f : files().all) {
        auto l = loaderTime.find(f.name), c = copyTime.find(f.name);
        if (l != loaderTime.end() && c != copyTime.end() && c->second > 0)
            printf("%s, %d rows: loader %.3f ms, read and memcpy %.3f ms: ratio %.2f (aim 1.5)\n", f.name, f.height,
                   1000 * l->second, 1000 * c->second, l->second / c->second);
    }
    return 0;
}
