// PNG and JPEG loading through the loader protocol beside the same library
// calls alone, on 4096 x 4096 pictures made at start-up; and eight smaller
// files loaded on one thread and on eight, through the protocol and through
// the libraries alone, with the scaling of each side printed at the end.
#include "kload.h"
#include "kplatform.h"

#include <benchmark/benchmark.h>

#include <png.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

const int kSide = 4096;

struct Files {
    std::string dir, rgbPng, rgbaPng, jpeg;
    Files();
    ~Files() { kp_remove_tree(dir.c_str()); }
};

// Gradients with some noise, like a scanned design.
std::vector<unsigned char> picture(int side, int channels, uint32_t seed = 12345)
{
    std::vector<unsigned char> px(size_t(side) * side * size_t(channels));
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            seed = seed * 1103515245u + 12345u;
            int noise = int((seed >> 16) & 15) - 8;
            unsigned char *p = &px[(size_t(y) * side + size_t(x)) * size_t(channels)];
            p[0] = (unsigned char)std::min(255, std::max(0, (x >> 4) + noise));
            p[1] = (unsigned char)std::min(255, std::max(0, (y >> 4) + noise));
            p[2] = (unsigned char)(((x + y) >> 5) & 255);
            if (channels == 4)
                p[3] = (unsigned char)((x ^ y) >> 4);
        }
    return px;
}

void writePng(const std::string &path, int channels, int side = kSide, uint32_t seed = 12345, bool adam7 = false)
{
    std::vector<unsigned char> px = picture(side, channels, seed);
    FILE *f = fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(static_cast<size_t>(side));
    for (int y = 0; y < side; y++)
        rows[size_t(y)] = &px[size_t(y) * side * size_t(channels)];
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

void writeJpeg(const std::string &path, int side = kSide, uint32_t seed = 12345)
{
    std::vector<unsigned char> px = picture(side, 3, seed);
    FILE *f = fopen(path.c_str(), "wb");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(side);
    c.image_height = JDIMENSION(side);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &px[size_t(c.next_scanline) * size_t(side) * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(f);
}

Files::Files()
{
    char *d = kp_make_temp_dir("bench-png-");
    dir = d ? d : "./";
    free(d);
    rgbPng = dir + "rgb.png";
    rgbaPng = dir + "rgba.png";
    jpeg = dir + "photo.jpg";
    writePng(rgbPng, 3);
    writePng(rgbaPng, 4);
    writeJpeg(jpeg);
}

Files &files()
{
    static Files f;
    return f;
}

// The rows a load fills. Kept, one buffer serves every load of a file, as
// in a loop that decodes into the same memory; otherwise each load gets
// rows of its own, as the program gives each picture it opens.
struct Pixels {
    std::unique_ptr<unsigned char[]> data;
    size_t capacity = 0, used = 0;
    bool keep = true;

    unsigned char *reserve(size_t n)
    {
        if (!keep || n > capacity) {
            data.reset();
            data.reset(new unsigned char[n ? n : 1]);
            capacity = n;
        }
        used = n;
        return data.get();
    }
};

// A whole load through the protocol with the given loader (KLOAD_DETECT:
// the one detection picks). Returns the first status that is not KLOAD_OK.
int protocolDecode(int loader, const std::string &path, Pixels &buffer)
{
    int found = returnLoaderFunctions(loader, path.c_str());
    if (loader == KLOAD_DETECT && (found < 1 || found > KLOAD_NUM_LOADERS))
        return KLOAD_NOT_FORMAT;
    unsigned char type = KLOAD_TYPE_RGB, cmap[768], bottomUp, firstPart;
    int w, h, xr, yr, mx, my;
    char desc[500];
    int st = getTryLoad()(path.c_str(), &type, &w, &h, &xr, &yr, &mx, &my, cmap, desc, &bottomUp, &firstPart,
                          KLOAD_MODE_FULL);
    if (st != KLOAD_OK)
        return st;
    int stride = type == KLOAD_TYPE_RGBA ? 4 * w : 3 * w;
    st = getLoadBand()(buffer.reserve(size_t(stride) * size_t(h)), h, stride);
    getEndLoad()();
    return st;
}

void protocolLoad(benchmark::State &state, int loader, const std::string &path)
{
    Pixels buffer;
    for (auto _ : state) {
        if (protocolDecode(loader, path, buffer) != KLOAD_OK) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data.get());
    }
}

// The calls the PNG loader makes, without the protocol. Returns false when
// the file is no PNG.
bool libpngDecode(const std::string &path, Pixels &buffer, std::vector<png_bytep> &rows)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char sig[8];
    if (fread(sig, 1, 8, f) != 8 || png_sig_cmp(sig, 0, 8)) {
        fclose(f);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_set_invert_mono(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    int h = int(png_get_image_height(png, info));
    unsigned char *px = buffer.reserve(rowBytes * size_t(h));
    rows.resize(size_t(h));
    for (int y = 0; y < h; y++)
        rows[size_t(y)] = px + size_t(y) * rowBytes;
    for (int p = 0; p < passes; p++)
        png_read_rows(png, rows.data(), nullptr, png_uint_32(h));
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

// The calls the JPEG loader makes, without the protocol.
bool libjpegDecode(const std::string &path, Pixels &buffer)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_save_markers(&c, JPEG_APP0 + 1, 0xFFFF);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_RGB;
    c.dither_mode = JDITHER_NONE;
    jpeg_start_decompress(&c);
    size_t stride = size_t(c.output_width) * 3;
    unsigned char *px = buffer.reserve(stride * c.output_height);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = px + c.output_scanline * stride;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    fclose(f);
    return true;
}

void libpngAlone(benchmark::State &state, const std::string &path)
{
    Pixels buffer;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        if (!libpngDecode(path, buffer, rows)) {
            state.SkipWithError("not a PNG");
            break;
        }
        benchmark::DoNotOptimize(buffer.data.get());
    }
}

void libjpegAlone(benchmark::State &state, const std::string &path)
{
    Pixels buffer;
    for (auto _ : state) {
        libjpegDecode(path, buffer);
        benchmark::DoNotOptimize(buffer.data.get());
    }
}

// The machine is shared: the fastest run is the steadiest figure.
double minOf(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

void BM_PngRgb_Protocol(benchmark::State &s) { protocolLoad(s, 2, files().rgbPng); }
void BM_PngRgb_Library(benchmark::State &s) { libpngAlone(s, files().rgbPng); }
void BM_PngRgba_Protocol(benchmark::State &s) { protocolLoad(s, 2, files().rgbaPng); }
void BM_PngRgba_Library(benchmark::State &s) { libpngAlone(s, files().rgbaPng); }
void BM_JpegQ90_Protocol(benchmark::State &s) { protocolLoad(s, 4, files().jpeg); }
void BM_JpegQ90_Library(benchmark::State &s) { libjpegAlone(s, files().jpeg); }

BENCHMARK(BM_PngRgb_Protocol)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);
BENCHMARK(BM_PngRgb_Library)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);
BENCHMARK(BM_PngRgba_Protocol)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);
BENCHMARK(BM_PngRgba_Library)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);
BENCHMARK(BM_JpegQ90_Protocol)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);
BENCHMARK(BM_JpegQ90_Library)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", minOf);

// ---- eight files on one thread and on eight ------------------------------------

const int kThreadFiles = 8;
const int kThreadSide = 2048;
enum Format { kPngFiles, kInterlacedFiles, kJpegFiles, kFormats };
enum Side { kOurs, kLibrary };

// Eight pictures of each format (PNG, interlaced PNG, JPEG), alike in size
// but not in content, and a digest of each one's pixels as the library
// alone decodes it.
struct ThreadFiles {
    std::string dir;
    std::vector<std::string> paths[kFormats];
    std::vector<uint64_t> digests[kFormats];
    ThreadFiles();
    ~ThreadFiles() { kp_remove_tree(dir.c_str()); }
};

uint64_t digest(const Pixels &pixels)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < pixels.used; i++)
        h = (h ^ pixels.data[i]) * 1099511628211ull;
    return h ^ pixels.used;
}

// One whole load of a file by the given side; false when it failed.
bool decode(Side side, Format format, const std::string &path, Pixels &buffer, std::vector<png_bytep> &rows)
{
    if (side == kOurs)
        return protocolDecode(KLOAD_DETECT, path, buffer) == KLOAD_OK;
    return format == kJpegFiles ? libjpegDecode(path, buffer) : libpngDecode(path, buffer, rows);
}

ThreadFiles::ThreadFiles()
{
    char *d = kp_make_temp_dir("bench-threads-");
    dir = d ? d : "./";
    free(d);
    std::vector<std::thread> writers;
    for (int i = 0; i < kThreadFiles; i++) {
        paths[kPngFiles].push_back(dir + "t" + std::to_string(i) + ".png");
        paths[kInterlacedFiles].push_back(dir + "a" + std::to_string(i) + ".png");
        paths[kJpegFiles].push_back(dir + "t" + std::to_string(i) + ".jpg");
    }
    for (int i = 0; i < kThreadFiles; i++)
        writers.emplace_back([this, i] {
            writePng(paths[kPngFiles][size_t(i)], 3, kThreadSide, 1000u + unsigned(i));
            writePng(paths[kInterlacedFiles][size_t(i)], 3, kThreadSide, 3000u + unsigned(i), true);
            writeJpeg(paths[kJpegFiles][size_t(i)], kThreadSide, 2000u + unsigned(i));
        });
    for (std::thread &t : writers)
        t.join();
    Pixels buffer;
    std::vector<png_bytep> rows;
    for (int f = 0; f < kFormats; f++)
        for (const std::string &path : paths[f])
            digests[f].push_back(decode(kLibrary, Format(f), path, buffer, rows) ? digest(buffer) : 0);
}

ThreadFiles &threadFiles()
{
    static ThreadFiles f;
    return f;
}

// Workers that stay for a whole benchmark run, so each round only wakes
// them: worker t loads files t, t + n, t + 2n, ...
class Workers {
public:
    Workers(int n, std::function<void(int)> job) : job_(std::move(job))
    {
        for (int t = 0; t < n; t++)
            threads_.emplace_back([this, t] { loop(t); });
    }
    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_)
            t.join();
    }
    // One round: every worker runs the job once; returns when all are done.
    void round()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        pending_ = int(threads_.size());
        generation_++;
        wake_.notify_all();
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void loop(int t)
    {
        unsigned seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_)
                    return;
                seen = generation_;
            }
            job_(t);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0)
                done_.notify_one();
        }
    }
    std::function<void(int)> job_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    unsigned generation_ = 0;
    int pending_ = 0;
    bool quit_ = false;
};

// Loads the eight files of a format on `threads` workers per iteration,
// into rows kept from round to round or new for every load.
// The first round, untimed, checks every file's pixels against the
// library's own decode; wall time is the round's, CPU time the process's.
void threadedLoad(benchmark::State &state, Format format, Side side, int threads, bool keepRows)
{
    ThreadFiles &files = threadFiles();
    const std::vector<std::string> &paths = files.paths[format];
    std::vector<Pixels> buffers(paths.size());
    for (Pixels &b : buffers)
        b.keep = keepRows;
    std::vector<std::vector<png_bytep>> rows(paths.size());
    std::vector<int> failed(paths.size(), 0);
    bool check = true;
    Workers workers(threads, [&](int t) {
        for (size_t i = size_t(t); i < paths.size(); i += size_t(threads)) {
            bool ok = decode(side, format, paths[i], buffers[i], rows[i]);
            if (!ok || (check && digest(buffers[i]) != files.digests[format][i]))
                failed[i] = 1;
        }
    });
    workers.round();
    check = false;
    for (size_t i = 0; i < paths.size(); i++)
        if (failed[i] || files.digests[format][i] == 0) {
            state.SkipWithError(("the pixels of " + paths[i] + " differ from the library's").c_str());
            return;
        }
    for (auto _ : state) {
        workers.round();
        benchmark::DoNotOptimize(buffers.data());
    }
    for (int f : failed)
        if (f) {
            state.SkipWithError("a load failed");
            return;
        }
    state.SetItemsProcessed(state.iterations() * int64_t(paths.size()));
}

const char *const kFormatNames[kFormats] = {"png", "png_adam7", "jpeg"};
const char *const kSideNames[2] = {"ours", "library"};
const char *const kRowNames[2] = {"new_rows", "kept_rows"};

std::string threadedName(int format, int keepRows, int side, int threads)
{
    return std::string("Threads/") + kFormatNames[format] + "/" + kRowNames[keepRows] + "/" + kSideNames[side] + "/" +
           std::to_string(threads);
}

// The console report, then each side's scaling from one thread to eight:
// how many times faster the round is in wall time, and how much more CPU
// it takes, from the median of the repetitions.
class ScalingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                times_[r.benchmark_name()].wall.push_back(r.GetAdjustedRealTime());
                times_[r.benchmark_name()].cpu.push_back(r.GetAdjustedCPUTime());
            }
    }
    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        for (int f = 0; f < kFormats; f++)
            for (int k = 0; k < 2; k++)
                printScaling(f, k);
    }

private:
    struct Times {
        std::vector<double> wall, cpu;
    };

    void printScaling(int f, int k) const
    {
        double wall[2] = {0, 0}, cpu[2] = {0, 0};
        for (int s = 0; s < 2; s++) {
            const Times *one = find(threadedName(f, k, s, 1)), *eight = find(threadedName(f, k, s, kThreadFiles));
            if (!one || !eight)
                return;
            wall[s] = median(one->wall) / median(eight->wall);
            cpu[s] = median(eight->cpu) / median(one->cpu);
        }
        std::printf("%s, %s, 8 threads against 1: wall speed-up ours %.2f, library %.2f (ours/library %.3f); "
                    "CPU growth ours %.3f, library %.3f (ours/library %.3f)\n",
                    kFormatNames[f], kRowNames[k], wall[kOurs], wall[kLibrary], wall[kOurs] / wall[kLibrary],
                    cpu[kOurs], cpu[kLibrary], cpu[kOurs] / cpu[kLibrary]);
    }

    const Times *find(const std::string &prefix) const
    {
        for (const auto &e : times_)
            if (e.first.compare(0, prefix.size(), prefix) == 0 &&
                (e.first.size() == prefix.size() || e.first[prefix.size()] == '/'))
                return &e.second;
        return nullptr;
    }
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }
    std::map<std::string, Times> times_;
};

void registerThreaded()
{
    for (int f = 0; f < kFormats; f++)
        for (int k = 0; k < 2; k++)
            for (int threads : {1, kThreadFiles})
                for (int s = 0; s < 2; s++)
                    benchmark::RegisterBenchmark(threadedName(f, k, s, threads).c_str(), threadedLoad, Format(f),
                                                 Side(s), threads, k == 1)
                        ->MeasureProcessCPUTime()
                        ->UseRealTime()
                        ->Iterations(threads == 1 ? 1 : 4)
                        ->Repetitions(5)
                        ->Unit(benchmark::kMillisecond);
}

} // namespace

// Run the threaded cases with --benchmark_filter=Threads/
// --benchmark_enable_random_interleaving=true so that each side's rounds
// alternate with the other's.
int main(int argc, char **argv)
{
    registerThreaded();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ScalingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
