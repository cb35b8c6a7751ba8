// A large WIF (8,000 ends x 8,000 picks, 32 shafts and treadles) through the
// loader protocol, beside reading the same file's lines alone.
#include "kload.h"
#include "kplatform.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times a full load of a generated WIF against merely splitting the same file into lines, and
// reports the memory one load needs at its peak. The file is written once, on first use, and
// removed at exit. fullLoad runs the try, band and end steps for the timed loop and also for a
// forked child, whose kernel high-water mark becomes the peak figure. The file has to exist and
// the child has to run before the parent does any load of its own.
const int kEnds = 8000, kPicks = 8000, kShafts = 32;

struct File {
    std::string dir, path;
    File()
    {
        char *d = kp_make_temp_dir("benchwif");
        dir = d ? d : "/nonexistent/";
        free(d);
        if (dir.back() != '/') dir += '/';
        path = dir + "big.wif";
        std::string s = "[WIF]\r\nVersion=1.1\r\n\r\n[CONTENTS]\r\nTHREADING=yes\r\nTIEUP=yes\r\nTREADLING=yes\r\n\r\n";
        s += "[WEAVING]\r\nShafts=32\r\nTreadles=32\r\nRising Shed=yes\r\n\r\n";
        s += "[WARP]\r\nThreads=" + std::to_string(kEnds) + "\r\n\r\n[WEFT]\r\nThreads=" + std::to_string(kPicks) +
             "\r\n\r\n[THREADING]\r\n";
        // a point draw
        for (int x = 0; x < kEnds; x++) {
            // The threading runs up and down without repeating the turning shafts, over a period
            // of 62: x = 31 gives shaft 32, x = 32 gives 63 - 32 = 31, x = 61 gives 2 and x = 62
            // starts again at 1.
            int p = x % (2 * kShafts - 2);
            s += std::to_string(x + 1) + "=" + std::to_string(p < kShafts ? p + 1 : 2 * kShafts - 1 - p) + "\r\n";
        }
        s += "\r\n[TIEUP]\r\n";
        for (int t = 0; t < kShafts; t++) {
            s += std::to_string(t + 1) + "=";
            // Twelve neighbouring shafts per treadle, wrapping past the last: treadle 32 gets 32,
            // 1, 2 and so on up to 11.
            for (int k = 0; k < 12; k++) s += std::to_string((t + k) % kShafts + 1) + (k < 11 ? "," : "");
            s += "\r\n";
        }
        s += "\r\n[TREADLING]\r\n";
        // Steps of 5 share no factor with 32, so 32 picks in a row use 32 different treadles: 1,
        // 6, 11 and so on.
        for (int y = 0; y < kPicks; y++) s += std::to_string(y + 1) + "=" + std::to_string((y * 5) % kShafts + 1) + "\r\n";
        FILE *f = fopen(path.c_str(), "wb");
        if (f) {
            fwrite(s.data(), 1, s.size(), f);
            fclose(f);
        }
    }
    ~File() { kp_remove_tree(dir.c_str()); }
};

const File &file()
{
    static File f;
    return f;
}

long long residentKiB(const char *key)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long long v = 0;
    size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0) v = std::atoll(line + n);
    std::fclose(f);
    return v;
}

int fullLoad(std::vector<unsigned char> &rows);

// Memory one load adds at its peak, the caller's rows included: measured in
// a child process with its high-water mark reset.
double peakMiB()
{
    int fd[2];
    if (pipe(fd) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        FILE *f = std::fopen("/proc/self/clear_refs", "w");
        bool reset = f && std::fputs("5", f) >= 0;
        // The write is buffered and may fail only at the close, so the reset counts only if both
        // succeed.
        if (f) reset = std::fclose(f) == 0 && reset;
        long long base = residentKiB("VmRSS:");
        std::vector<unsigned char> rows;
        int ok = fullLoad(rows) >= 0;
        long long kib = ok && reset ? residentKiB("VmHWM:") - base : -1024;
        ssize_t w = write(fd[1], &kib, sizeof kib);
        // _exit() skips the static destructors; a normal exit would delete the folder the parent
        // still reads from.
        _exit(w == sizeof kib ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies early makes read() return 0 instead of
    // blocking for good.
    close(fd[1]);
    long long kib = -1024;
    if (pid < 0 || read(fd[0], &kib, sizeof kib) != sizeof kib) kib = -1024;
    close(fd[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return double(kib) / 1024.0;
}

// The caller's rows are made once: the load fills them.
int fullLoad(std::vector<unsigned char> &rows)
{
    const std::string &p = file().path;
    returnLoaderFunctions(22, p.c_str());
    unsigned char type = 0, cmap[768], bottomUp, firstPart;
    int w = 0, h = 0, xr, yr, mx, my;
    char description[300];
    if (getTryLoad()(p.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, description, &bottomUp, &firstPart, 1) != 0)
        return -1;
    int stride = (w + 7) / 8;
    // Only the first load allocates; later ones find the size unchanged.
    rows.resize(size_t(stride) * size_t(h));
    getLoadBand()(rows.data(), h, stride);
    getEndLoad()();
    // Never negative, so callers can tell it from the -1 of a failed load.
    return rows[size_t(stride) * 5] + h;
}

void BM_WifFullLoad(benchmark::State &state)
{
    // Built before the fork, or the child would build the file itself inside its measurement.
    file();
    std::vector<unsigned char> rows;
    // once, before this process's heap keeps freed rows resident
    static const double peak = peakMiB();
    if (fullLoad(rows) < 0) {
        state.SkipWithError("the generated WIF did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(fullLoad(rows));
    state.counters["peak_MiB"] = peak;
    state.counters["drawdown_MiB"] = double(kEnds / 8) * kPicks / (1 << 20);
}

void BM_LinesAlone(benchmark::State &state)
{
    std::vector<char> line(49153);
    for (auto _ : state) {
        FILE *f = fopen(file().path.c_str(), "rb");
        if (!f) {
            state.SkipWithError("the generated WIF cannot be read");
            return;
        }
        // A false return before the end of the file still counts as a line.
        long n = 0;
        while (fgetsDosMac(line.data(), 49153, f) || !feof(f)) n++;
        fclose(f);
        benchmark::DoNotOptimize(n);
    }
}

} // namespace

BENCHMARK(BM_WifFullLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesAlone)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
