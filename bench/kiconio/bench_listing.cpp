// Listing a folder of 2,000 images and 200 text files, beside ImageMagick:
// (a) identify -ping of the images, (b) the first listing into an empty
// cache, (c) the second listing, (d) icons of the large images beside
// convert -thumbnail 120x120 of the same files. Without ImageMagick the
// peer's runs are skipped. (e) A folder of the 1,500 large images alone,
// whose every icon the cache keeps once made: its first listing into an
// empty cache and its second listing with every icon cached, in the same
// run. Each listing case runs ten times; the summary gives medians.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kiconio.h"
#include "kplatform.h"

namespace {

const int DISTINCT = 100, COPIES = 5, TEXT_FILES = 200, ICON = 120;

const int REPEATS = 10;

struct Folder {
    std::string root, images, texts, data, large;
    std::vector<std::string> imageFiles, largeFiles;
};
Folder folder;

std::string identifyProgram, convertProgram;
double timeA = 0, timeD = 0, timeDPeer = 0, timeText = 0;
// Wall and thread CPU seconds of each run of a listing case.
struct Times {
    std::vector<double> wall, cpu;
};
Times timesB, timesC, timesFirstCached, timesSecondCached;
int largeCount = 0;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Points the icon cache of contexts made from now on at a folder of its own
// below the benchmark's root; a new name gives an empty cache.
int cacheCount = 0;
std::string useNewCache()
{
    std::string where = folder.root + "data" + std::to_string(++cacheCount);
    mkdir(where.c_str(), 0700);
    setenv("XDG_DATA_HOME", where.c_str(), 1);
    return where;
}
void useCache(const std::string &where)
{
    setenv("XDG_DATA_HOME", where.c_str(), 1);
}

std::string onPath(const std::string &name)
{
    const char *path = getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        std::string candidate = all.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// ImageMagick 6 under its own names first; plain names only as a pair from
// one folder, so that another program called convert is never taken.
void findPeer()
{
    identifyProgram = onPath("identify-im6.q16");
    convertProgram = onPath("convert-im6.q16");
    if (!identifyProgram.empty() && !convertProgram.empty())
        return;
    std::string i = onPath("identify"), c = onPath("convert");
    if (!i.empty() && !c.empty() && i.substr(0, i.rfind('/')) == c.substr(0, c.rfind('/'))) {
        identifyProgram = i;
        convertProgram = c;
        return;
    }
    identifyProgram.clear();
    convertProgram.clear();
}

// A picture with stripes, gradients and some noise, varied by seed.
std::vector<unsigned char> picture(int w, int h, int seed)
{
    std::vector<unsigned char> v((size_t)w * h * 3);
    uint32_t s = (uint32_t)seed * 2654435761u + 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            s = s * 1664525u + 1013904223u;
            unsigned char *p = &v[((size_t)y * w + x) * 3];
            int stripe = (((x + seed) / 9 + y / 7) & 1) * 40;
            p[0] = (unsigned char)(x * 200 / w + stripe);
            p[1] = (unsigned char)(y * 200 / h + (s >> 29));
            p[2] = (unsigned char)((x + y + seed) * 100 / (w + h) + 100 - stripe);
        }
    return v;
}

void writeJpeg(const std::string &path, int seed)
{
    const int w = 1600, h = 1200;
    std::vector<unsigned char> px = picture(w, h, seed);
    FILE *f = fopen(path.c_str(), "wb");
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &px[(size_t)c.next_scanline * w * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(f);
}

void writePng(const std::string &path, int w, int h, bool indexed, int seed)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)w;
    image.height = (png_uint_32)h;
    if (indexed) {
        image.format = PNG_FORMAT_RGB_COLORMAP;
        image.colormap_entries = 64;
        std::vector<unsigned char> map(64 * 3), px((size_t)w * h);
        for (int i = 0; i < 64; i++) {
            map[3 * i] = (unsigned char)(i * 4);
            map[3 * i + 1] = (unsigned char)(255 - i * 3 - seed);
            map[3 * i + 2] = (unsigned char)(i * 9 + seed);
        }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                px[(size_t)y * w + x] = (unsigned char)(((x + seed) / 13 * 7 + y / 11 * 3) & 63);
        png_image_write_to_file(&image, path.c_str(), 0, px.data(), w, map.data());
    } else {
        image.format = PNG_FORMAT_RGB;
        std::vector<unsigned char> px = picture(w, h, seed);
        png_image_write_to_file(&image, path.c_str(), 0, px.data(), w * 3, nullptr);
    }
}

void writeTiff(const std::string &path, int seed)
{
    const int w = 1200, h = 900;
    std::vector<unsigned char> px = picture(w, h, seed);
    TIFF *t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    for (int y = 0; y < h; y++)
        TIFFWriteScanline(t, &px[(size_t)y * w * 3], (uint32_t)y, 0);
    TIFFClose(t);
}

void readOnce(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return;
    static char buffer[1 << 16];
    while (fread(buffer, 1, sizeof buffer, f) == sizeof buffer) {
    }
    fclose(f);
}

// 100 pictures of each kind, each under five names (hard links: the
// folder would otherwise take gigabytes), and the text files.
void makeFolder()
{
    char *root = kp_make_temp_dir("bench-listing-");
    folder.root = root;
    free(root);
    folder.images = folder.root + "images";
    folder.texts = folder.root + "texts";
    folder.data = folder.root + "data";
    folder.large = folder.root + "large";
    mkdir(folder.images.c_str(), 0700);
    mkdir(folder.large.c_str(), 0700);
    mkdir(folder.texts.c_str(), 0700);
    mkdir(folder.data.c_str(), 0700);
    std::string pictures = folder.root + "pictures/";
    mkdir(pictures.c_str(), 0700);
    const char *kinds[] = {"photo", "indexed", "small", "scan"};
    const char *suffixes[] = {".jpg", ".png", ".png", ".tif"};
    for (int i = 0; i < DISTINCT; i++) {
        for (int k = 0; k < 4; k++) {
            std::string p = pictures + kinds[k] + std::to_string(i) + suffixes[k];
            if (k == 0)
                writeJpeg(p, i);
            else if (k == 1)
                writePng(p, 2000, 2000, true, i);
            else if (k == 2)
                writePng(p, 100, 100, false, i);
            else
                writeTiff(p, i);
            for (int c = 0; c < COPIES; c++) {
                std::string name = folder.images + "/" + kinds[k] + std::to_string(i) + "-" + std::to_string(c) +
                                   suffixes[k];
                link(p.c_str(), name.c_str());
                folder.imageFiles.push_back(name);
                if (k != 2) {
                    folder.largeFiles.push_back(name);
                    std::string alone = folder.large + name.substr(folder.images.size());
                    link(p.c_str(), alone.c_str());
                }
            }
        }
    }
    std::vector<std::string> texts;
    for (int i = 0; i < TEXT_FILES; i++) {
        std::string text = "Notes on design " + std::to_string(i) + ": warp and weft counts, yarns.\n";
        for (const std::string &dir : {folder.images, folder.texts}) {
            std::string p = dir + "/notes" + std::to_string(i) + ".txt";
            FILE *f = fopen(p.c_str(), "w");
            for (int r = 0; r < 20; r++)
                fputs(text.c_str(), f);
            fclose(f);
            readOnce(p);
        }
    }
    for (const auto &p : folder.imageFiles)
        readOnce(p);
    setenv("XDG_DATA_HOME", folder.data.c_str(), 1);
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int runPeer(const std::vector<std::string> &args)
{
    std::vector<const char *> argv;
    for (const auto &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    kp_run_options opt{};
    opt.output_file = "/dev/null";
    opt.discard_stderr = 1;
    int status = -1;
    return kp_run(args[0].c_str(), argv.data(), &opt, &status) == KP_RUN_OK ? status : -1;
}

struct Listing {
    BrowseIO *ctx = nullptr;
    BrowseIOLoadDirJob *dir = nullptr;
    BrowseIOLoadJob *job = nullptr;
    imageInfo *images = nullptr;
    int count = 0;
    BrowseColorEntry colors[256];

    Listing()
    {
        ctx = browseIO_new();
        browseIO_setImageIconSize(ctx, ICON);
        dir = browseIOLoadDirJob_new(ctx);
        job = browseIOLoadJob_new(dir);
    }
    ~Listing()
    {
        for (int i = 0; i < count; i++)
            freeImageI(images + i);
        free(images);
        browseIOLoadJob_delete(job);
        browseIOLoadDirJob_delete(dir);
        browseIO_delete(ctx);
    }
    int list(const std::string &where)
    {
        browseIO_setBrowsePath(ctx, where.c_str());
        directoryInfo *table = nullptr;
        browseIOLoadDirJob_loadImageIcons(dir, job, where.c_str(), &images, &count, &table, colors, 0);
        return count;
    }
};

// What a listing tells of each image, in name order: the second listing
// must give the records the first one made.
std::vector<std::string> describe(const Listing &l)
{
    std::vector<std::string> out;
    for (int i = 0; i < l.count; i++) {
        const imageInfo &r = l.images[i];
        std::string d = std::string(r.name ? r.name : "") + ' ' + std::to_string(r.width) + 'x' +
                        std::to_string(r.height) + ' ' + std::to_string(r.imageType) + ' ' +
                        std::to_string(r.loader) + ' ' + std::to_string(r.iconState) + ' ' +
                        std::to_string(r.iconWidth) + 'x' + std::to_string(r.iconHeight) + ' ' +
                        std::to_string(r.colorCount) + ' ' + std::to_string(r.colorMapCount) + ' ' +
                        std::to_string(r.xResolution) + ',' + std::to_string(r.yResolution) + ' ' +
                        std::to_string(r.repeatX) + ',' + std::to_string(r.repeatY) + ' ' +
                        std::to_string(r.multiplierX) + ',' + std::to_string(r.multiplierY) + ' ' +
                        std::to_string(r.iconDataLength) + ' ';
        if (r.iconData)
            d.append(reinterpret_cast<const char *>(r.iconData), r.iconDataLength);
        if (r.colorMap)
            d.append(reinterpret_cast<const char *>(r.colorMap), 3 * size_t(r.colorMapCount ? r.colorMapCount : 256));
        out.push_back(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> firstRecords;

// One listing of where, its time added to times; its records, which must
// equal expected unless that is empty, are described untimed.
std::vector<std::string> timedListing(benchmark::State &state, const std::string &where, Times &times,
                                      const std::vector<std::string> &expected, const char *mismatch)
{
    Listing l;
    auto t = std::chrono::steady_clock::now();
    double cpu = threadSeconds();
    int n = l.list(where);
    times.cpu.push_back(threadSeconds() - cpu);
    times.wall.push_back(seconds(t));
    state.counters["images"] = n;
    state.PauseTiming();
    std::vector<std::string> records = describe(l);
    if (!expected.empty() && records != expected)
        state.SkipWithError(mismatch);
    state.ResumeTiming();
    return records;
}

void BM_a_IdentifyPing(benchmark::State &state)
{
    if (identifyProgram.empty()) {
        state.SkipWithError("ImageMagick identify not found");
        return;
    }
    std::vector<std::string> args{identifyProgram, "-ping"};
    args.insert(args.end(), folder.imageFiles.begin(), folder.imageFiles.end());
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        if (runPeer(args) != 0)
            state.SkipWithError("identify failed");
        timeA = seconds(t);
    }
}

// The cache folder of the mixed folder's last first listing.
std::string mixedCache;

void BM_b_FirstListing(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        mixedCache = useNewCache(); // new and empty
        state.ResumeTiming();
        firstRecords = timedListing(state, folder.images, timesB, firstRecords, "two first listings differ");
    }
}

// Every icon is in the cache: the first listing filled it. Run alone, the
// first listing is made here, untimed.
void BM_c_SecondListing(benchmark::State &state)
{
    if (firstRecords.empty()) {
        mixedCache = useNewCache();
        Listing l;
        l.list(folder.images);
        firstRecords = describe(l);
    }
    useCache(mixedCache);
    for (auto _ : state)
        timedListing(state, folder.images, timesC, firstRecords, "the second listing differs from the first");
}

// The large images alone: a cache holding every icon, made once (list, then
// make each icon as the browser does), and the records a first listing and a
// second one give, checked before anything is timed.
struct AllCached {
    std::string cache;
    std::vector<std::string> first, second;
    bool ready = false, failed = false;
} allCached;

void prepareAllCached()
{
    if (allCached.ready || allCached.failed)
        return;
    allCached.failed = true;
    allCached.cache = useNewCache();
    {
        Listing l;
        if (l.list(folder.large) != (int)folder.largeFiles.size())
            return;
        allCached.first = describe(l);
        for (int i = 0; i < l.count; i++) {
            int stride = 0;
            if (l.images[i].imageType != KICONIO_TYPE_LARGE ||
                !browseIOLoadJob_loadImageMakeIcon(l.job, l.images + i, l.colors, &stride, 1))
                return;
        }
        allCached.second = describe(l);
    }
    Listing again;
    again.list(folder.large);
    for (int i = 0; i < again.count; i++)
        if (again.images[i].imageType == KICONIO_TYPE_LARGE || !again.images[i].iconData)
            return; // an icon the cache did not give
    if (describe(again) != allCached.second)
        return;
    std::string empty = useNewCache();
    Listing fresh;
    fresh.list(folder.large);
    if (describe(fresh) != allCached.first)
        return;
    kp_remove_tree(empty.c_str());
    allCached.failed = false;
    allCached.ready = true;
}

void BM_e_AllCachedFirstListing(benchmark::State &state)
{
    prepareAllCached();
    if (allCached.failed) {
        state.SkipWithError("the cached folder's listings do not match");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::string empty = useNewCache();
        state.ResumeTiming();
        timedListing(state, folder.large, timesFirstCached, allCached.first, "a first listing differs");
        state.PauseTiming();
        kp_remove_tree(empty.c_str());
        state.ResumeTiming();
    }
}

void BM_e_AllCachedSecondListing(benchmark::State &state)
{
    prepareAllCached();
    if (allCached.failed) {
        state.SkipWithError("the cached folder's listings do not match");
        return;
    }
    useCache(allCached.cache);
    for (auto _ : state)
        timedListing(state, folder.large, timesSecondCached, allCached.second,
                     "the second listing differs from the cached icons");
}

void BM_TextFilesOnly(benchmark::State &state)
{
    for (auto _ : state) {
        Listing l;
        auto t = std::chrono::steady_clock::now();
        l.list(folder.texts);
        timeText = seconds(t);
    }
}

void BM_d_MakeIcons(benchmark::State &state)
{
    useCache(mixedCache.empty() ? useNewCache() : mixedCache);
    for (auto _ : state) {
        Listing l;
        l.list(folder.images);
        largeCount = 0;
        auto t = std::chrono::steady_clock::now();
        for (int i = 0; i < l.count; i++) {
            if (l.images[i].imageType != KICONIO_TYPE_LARGE)
                continue;
            int stride = 0;
            browseIOLoadJob_loadImageMakeIcon(l.job, l.images + i, l.colors, &stride, 1);
            largeCount++;
        }
        timeD = seconds(t);
        state.counters["icons"] = largeCount;
    }
}

void BM_d_ConvertThumbnail(benchmark::State &state)
{
    if (convertProgram.empty()) {
        state.SkipWithError("ImageMagick convert not found");
        return;
    }
    std::string out = folder.root + "thumb.png";
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        for (const auto &f : folder.largeFiles)
            runPeer({convertProgram, f, "-thumbnail", "120x120", out});
        timeDPeer = seconds(t);
    }
}

} // namespace

BENCHMARK(BM_a_IdentifyPing)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_b_FirstListing)->Iterations(1)->Repetitions(REPEATS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_c_SecondListing)->Iterations(1)->Repetitions(REPEATS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_e_AllCachedFirstListing)->Iterations(1)->Repetitions(REPEATS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_e_AllCachedSecondListing)->Iterations(1)->Repetitions(REPEATS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFilesOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_d_MakeIcons)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_d_ConvertThumbnail)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    findPeer();
    if (identifyProgram.empty())
        printf("ImageMagick not found: its runs are skipped\n");
    makeFolder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double timeB = median(timesB.wall), timeC = median(timesC.wall);
    printf("\n(b) first listing %.3f s, (c) second %.3f s: (c)/(b) = %.3f (aim 0.25), medians of %zu and %zu\n",
           timeB, timeC, timeB > 0 ? timeC / timeB : 0, timesB.wall.size(), timesC.wall.size());
    const double first = median(timesFirstCached.wall), second = median(timesSecondCached.wall);
    printf("(e) every icon cached: first listing %.3f s, second %.3f s: second/first = %.3f (aim 0.25), "
           "medians of %zu and %zu\n",
           first, second, first > 0 ? second / first : 0, timesFirstCached.wall.size(),
           timesSecondCached.wall.size());
    const double cpuB = median(timesB.cpu), cpuC = median(timesC.cpu);
    const double cpuFirst = median(timesFirstCached.cpu), cpuSecond = median(timesSecondCached.cpu);
    printf("CPU time, medians: (c)/(b) %.3f / %.3f s = %.3f; every icon cached %.3f / %.3f s = %.3f\n", cpuC, cpuB,
           cpuB > 0 ? cpuC / cpuB : 0, cpuSecond, cpuFirst, cpuFirst > 0 ? cpuSecond / cpuFirst : 0);
    if (timeA > 0)
        printf("(a) identify -ping %.3f s: (b)/(a) = %.3f (aim 1.5)\n", timeA, timeB / timeA);
    printf("text files alone: %.3f ms per file (aim 2)\n", 1000 * timeText / TEXT_FILES);
    printf("(d) %d icons %.3f s, %.2f ms each", largeCount, timeD, largeCount ? 1000 * timeD / largeCount : 0);
    if (timeDPeer > 0)
        printf("; convert -thumbnail %.3f s, %.2f ms each: ratio %.3f", timeDPeer,
               1000 * timeDPeer / folder.largeFiles.size(), timeD / timeDPeer);
    printf("\n");
    kp_remove_tree(folder.root.c_str());
    return 0;
}
