// The layer-data record of a whole RGB or RGBA layer (what the diagonal
// mirror, its undo and its redo each write, and the undo and redo read back)
// at 4096 x 4096 and 8192 x 8192, through the record writer and reader of the
// undo store beside the one-member zlib record it replaced (gzopen "wb3",
// gzwrite, gzread). Two pictures: near-random pixels (as the jacquard steps
// benchmark paints them) and a photo-like one (smooth gradients with a
// little noise; a synthetic stand-in for a photo). Before any timing each
// side's record is read back and checked against the pixels, and the two
// records' bytes are checked equal once unpacked.
//
// Counters: cpu_s, the process CPU time of one write or read (all threads),
// and wall_s, its wall time; the ratio to the zlib record is given by the
// pair of cases beside each other.
//
//   bench/bench_undo_layer_record [--benchmark_filter=...]
#include "document/UndoFiles.h"
#include "kplatform.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<uint8_t> picture(int side, int bpp, bool photo)
{
    std::vector<uint8_t> px(size_t(side) * size_t(side) * size_t(bpp));
    uint32_t s = 12345;
    for (int y = 0; y < side; ++y) {
        uint8_t *row = px.data() + size_t(y) * size_t(side) * size_t(bpp);
        for (int x = 0; x < side; ++x) {
            uint32_t v;
            if (photo) {
                s = s * 1103515245u + 12345u;
                const int n = int((s >> 16) & 7) - 4;
                const int r = (x * 255 / side + n) & 255, g = (y * 255 / side + n) & 255;
                const int b = ((x + y) * 127 / side + ((x / 97 + y / 61) & 31) + n) & 255;
                v = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(255 - (x * 64 / side)) << 24;
            } else {
                v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
                v ^= v >> 13;
            }
            std::memcpy(row + size_t(x) * size_t(bpp), &v, size_t(bpp));
        }
    }
    return px;
}

// A private folder, removed at exit.
std::string folder()
{
    static struct Folder {
        std::string path;
        Folder()
        {
            char *made = kp_make_temp_dir("dessinova6-bench-");
            if (!made)
                std::abort();
            path = made;
            std::free(made);
        }
        ~Folder() { kp_remove_tree(path.c_str()); }
    } dir;
    return dir.path;
}

bool writeRecord(bool fast, const std::string &path, const std::vector<uint8_t> &px)
{
    if (fast) {
        UndoRecordWriter w;
        if (!w.open(path, int64_t(px.size())))
            return false;
        w.writeHeld(px.data(), int64_t(px.size()));
        return w.close();
    }
    gzFile f = gzopen(path.c_str(), "wb3");
    if (!f)
        return false;
    const bool ok = gzWriteAll(f, px.data(), int64_t(px.size()));
    return gzclose(f) == Z_OK && ok;
}

bool readRecord(bool fast, const std::string &path, std::vector<uint8_t> &out)
{
    if (fast) {
        UndoGzReader r;
        return r.open(path) && r.readAll(out.data(), int64_t(out.size()));
    }
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f)
        return false;
    const bool ok = gzReadAll(f, out.data(), int64_t(out.size()));
    gzclose(f);
    return ok;
}

struct Picture {
    std::vector<uint8_t> px;
    bool checked = false;
};

Picture &pictureFor(int side, int bpp, bool photo)
{
    static std::map<int, Picture> pictures;
    const int key = side * 16 + bpp * 2 + (photo ? 1 : 0);
    Picture &p = pictures[key];
    if (p.px.empty()) {
        pictures.clear();
        Picture &q = pictures[key];
        q.px = picture(side, bpp, photo);
        return q;
    }
    return p;
}

// Each record read back gives the pixels; the two hold the same bytes.
bool check(const Picture &p)
{
    std::vector<uint8_t> back(p.px.size());
    for (bool fast : {false, true}) {
        const std::string path = folder() + (fast ? "/check-fast" : "/check-zlib");
        if (!writeRecord(fast, path, p.px))
            return false;
        std::fill(back.begin(), back.end(), uint8_t(0));
        if (!readRecord(fast, path, back) || back != p.px)
            return false;
        // Either reader reads the other's record.
        std::fill(back.begin(), back.end(), uint8_t(0));
        if (!readRecord(!fast, path, back) || back != p.px)
            return false;
        std::remove(path.c_str());
    }
    return true;
}

// args: side, bytes per pixel, photo, fast, read
void BM_LayerRecord(benchmark::State &state)
{
    const int side = int(state.range(0)), bpp = int(state.range(1));
    const bool photo = state.range(2) != 0, fast = state.range(3) != 0, reading = state.range(4) != 0;
    Picture &p = pictureFor(side, bpp, photo);
    if (!p.checked) {
        if (!check(p)) {
            state.SkipWithError("the records do not give the pixels back");
            return;
        }
        p.checked = true;
    }
    const std::string path = folder() + "/record";
    std::vector<uint8_t> back(reading ? p.px.size() : 0);
    if (reading && !writeRecord(fast, path, p.px)) {
        state.SkipWithError("record not written");
        return;
    }
    double cpu = 0, wall = 0;
    long long fileBytes = 0;
    for (auto _ : state) {
        const double c0 = processCpuSeconds(), w0 = wallSeconds();
        const bool ok = reading ? readRecord(fast, path, back) : writeRecord(fast, path, p.px);
        const double w = wallSeconds() - w0;
        cpu += processCpuSeconds() - c0;
        wall += w;
        state.SetIterationTime(w);
        if (!ok) {
            state.SkipWithError("record failed");
            return;
        }
    }
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        fileBytes = std::ftell(f);
        std::fclose(f);
    }
    std::remove(path.c_str());
    const double n = double(state.iterations());
    state.counters["cpu_s"] = cpu / n;
    state.counters["wall_s"] = wall / n;
    state.counters["file_to_pixels"] = double(fileBytes) / double(p.px.size());
    state.SetLabel(std::string(bpp == 3 ? "RGB " : "RGBA ") + (photo ? "photo-like " : "near-random ") +
                   (fast ? "chunked libdeflate" : "zlib one member") + (reading ? " read" : " write"));
}

void cases(benchmark::internal::Benchmark *b)
{
    // The zlib record beside the chunked one, for each kind, in one batch.
    for (int side : {4096, 8192})
        for (int bpp : {3, 4})
            for (int photo : {0, 1})
                for (int reading : {0, 1})
                    for (int fast : {0, 1})
                        b->Args({side, bpp, photo, fast, reading});
}

BENCHMARK(BM_LayerRecord)->Apply(cases)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
