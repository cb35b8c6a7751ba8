// Listing a folder of 2,000 images and 200 text files, beside ImageMagick:
// (a, b) identify -ping of the images and the first listing into an empty
// cache, run in turn, (c) the second listing as the browser makes it: the
// same list again (its context and listing job, a new load job, the
// records handed back), and, for comparison, (c2) the second listing of a
// new list over the same cache; (d) icons of the large images beside
// convert -thumbnail 120x120 of the same files. Without ImageMagick the
// peer's runs are skipped. (e) A folder of the 1,500 large images alone,
// whose every icon the cache keeps once made: its first listing into an
// empty cache and its second listing with every icon cached, in the same
// run. (f) The same mix at 2,000 and 20,000 images: identify -ping and our
// first and second listings at each size, in turn. Each listing case runs
// ten times (f three); the summary gives medians.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kiconio.h"
#include "kplatform.h"

namespace {

const int DISTINCT = 100, COPIES = 5, TEXT_FILES = 200, ICON = 120;

const int REPEATS = 10, SCALE_REPEATS = 3;
const int SCALE_SMALL = 2000, SCALE_LARGE = 20000;

struct Folder {
    std::string root, images, texts, data, large, pictures;
    std::vector<std::string> imageFiles, largeFiles;
};
Folder folder;

std::string identifyProgram, convertProgram;
double timeD = 0, timeDPeer = 0, timeText = 0;
// Wall and CPU seconds of each run of a case: thread CPU for ours, the
// child's user and system time for a peer.
struct Times {
    std::vector<double> wall, cpu;
};
Times timesA, timesB, timesC, timesC2, timesFirstCached, timesSecondCached;
// (f) by size: identify, first and second listing.
Times timesScale[2][3];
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

// Waits for the next second of the clock: files written or linked in the
// second a listing starts are read again by the next listing of the same
// list, as they may still change unseen; a folder a designer opens is older.
void waitForTheNextSecond()
{
    const time_t now = time(nullptr);
    while (time(nullptr) == now)
        usleep(10000);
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
    folder.pictures = pictures;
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
    waitForTheNextSecond();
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

double childSeconds()
{
    rusage r;
    getrusage(RUSAGE_CHILDREN, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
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

// A list as the browser keeps one: its context and listing job live as long
// as the list; each listing gets a new load job and hands back the records
// of the last one.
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
        browseIOLoadJob_delete(job);
        job = browseIOLoadJob_new(dir);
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

// One listing of where by l, its time added to times; its records, which
// must equal expected unless that is empty, are described untimed.
std::vector<std::string> timedListing(benchmark::State &state, Listing &l, const std::string &where, Times &times,
                                      const std::vector<std::string> &expected, const char *mismatch)
{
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

std::vector<std::string> timedListing(benchmark::State &state, const std::string &where, Times &times,
                                      const std::vector<std::string> &expected, const char *mismatch)
{
    Listing l;
    return timedListing(state, l, where, times, expected, mismatch);
}

// identify -ping of files, its times added to times; false when it failed.
bool timedIdentify(const std::vector<std::string> &files, Times &times)
{
    std::vector<std::string> args{identifyProgram, "-ping"};
    args.insert(args.end(), files.begin(), files.end());
    auto t = std::chrono::steady_clock::now();
    double cpu = childSeconds();
    bool ok = runPeer(args) == 0;
    times.cpu.push_back(childSeconds() - cpu);
    times.wall.push_back(seconds(t));
    return ok;
}

// The cache folder of the mixed folder's last first listing, and the list
// that made it, kept for its second listings.
std::string mixedCache;
std::unique_ptr<Listing> browserList;

// identify -ping and our first listing into an empty cache, in turn; the
// peer's run is left out without ImageMagick.
void BM_ab_FirstListingBesideIdentify(benchmark::State &state)
{
    for (auto _ : state) {
        if (!identifyProgram.empty() && !timedIdentify(folder.imageFiles, timesA))
            state.SkipWithError("identify failed");
        state.PauseTiming();
        mixedCache = useNewCache(); // new and empty
        browserList = std::make_unique<Listing>();
        state.ResumeTiming();
        firstRecords =
            timedListing(state, *browserList, folder.images, timesB, firstRecords, "two first listings differ");
    }
}

// Every cache file is there: the first listing wrote them. (c) lists again
// with the list of the last first listing, as the browser does; (c2) with a
// new list each time. Run alone, the first listing is made here, untimed.
void prepareSecondListing()
{
    if (firstRecords.empty() || !browserList) {
        mixedCache = useNewCache();
        browserList = std::make_unique<Listing>();
        browserList->list(folder.images);
        firstRecords = describe(*browserList);
    }
    useCache(mixedCache);
}

void BM_c_SecondListing(benchmark::State &state)
{
    prepareSecondListing();
    for (auto _ : state)
        timedListing(state, *browserList, folder.images, timesC, firstRecords,
                     "the second listing differs from the first");
}

void BM_c2_SecondListingOfANewList(benchmark::State &state)
{
    prepareSecondListing();
    for (auto _ : state)
        timedListing(state, folder.images, timesC2, firstRecords, "a new list's listing differs from the first");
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

// The mixed folder's make-up at a number of images (a multiple of 400):
// the same pictures under more names, and a text file for every ten images.
std::string scaleFolder(int images, std::vector<std::string> &files)
{
    std::string where = folder.root + "scale" + std::to_string(images);
    mkdir(where.c_str(), 0700);
    const char *kinds[] = {"photo", "indexed", "small", "scan"};
    const char *suffixes[] = {".jpg", ".png", ".png", ".tif"};
    const int copies = images / (4 * DISTINCT);
    for (int i = 0; i < DISTINCT; i++)
        for (int k = 0; k < 4; k++) {
            std::string p = folder.pictures + kinds[k] + std::to_string(i) + suffixes[k];
            for (int c = 0; c < copies; c++) {
                std::string name =
                    where + "/" + kinds[k] + std::to_string(i) + "-" + std::to_string(c) + suffixes[k];
                link(p.c_str(), name.c_str());
                files.push_back(name);
            }
        }
    for (int i = 0; i < images / 10; i++) {
        FILE *f = fopen((where + "/notes" + std::to_string(i) + ".txt").c_str(), "w");
        for (int r = 0; r < 20; r++)
            fprintf(f, "Notes on design %d: warp and weft counts, yarns.\n", i);
        fclose(f);
    }
    return where;
}

// Each repetition: at each size, identify -ping, our first listing into an
// empty cache and the second listing of the same list; the second must give
// the first one's records.
void BM_f_ListingAtScale(benchmark::State &state)
{
    static std::string where[2];
    static std::vector<std::string> files[2];
    const int sizes[2] = {SCALE_SMALL, SCALE_LARGE};
    if (where[0].empty()) {
        for (int s = 0; s < 2; s++)
            where[s] = scaleFolder(sizes[s], files[s]);
        waitForTheNextSecond();
    }
    for (auto _ : state) {
        for (int s = 0; s < 2; s++) {
            if (!identifyProgram.empty() && !timedIdentify(files[s], timesScale[s][0]))
                state.SkipWithError("identify failed");
            state.PauseTiming();
            std::string cache = useNewCache();
            std::vector<std::string> first;
            {
                Listing l;
                state.ResumeTiming();
                first = timedListing(state, l, where[s], timesScale[s][1], {}, "");
                timedListing(state, l, where[s], timesScale[s][2], first, "the second listing differs at scale");
                state.PauseTiming();
            }
            if (first.size() != files[s].size())
                state.SkipWithError("not every image listed");
            kp_remove_tree(cache.c_str());
            state.ResumeTiming();
        }
    }
}

} // namespace

BENCHMARK(BM_ab_FirstListingBesideIdentify)->Iterations(1)->Repetitions(REPEATS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_c_SecondListing)->Iterations(1)->Repetitions(REPEATS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_c2_SecondListingOfANewList)->Iterations(1)->Repetitions(REPEATS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_e_AllCachedFirstListing)->Iterations(1)->Repetitions(REPEATS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_e_AllCachedSecondListing)->Iterations(1)->Repetitions(REPEATS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFilesOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_d_MakeIcons)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_d_ConvertThumbnail)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_f_ListingAtScale)->Iterations(1)->Repetitions(SCALE_REPEATS)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    findPeer();
    if (identifyProgram.empty())
        printf("ImageMagick not found: its runs are skipped\n");
    makeFolder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double timeB = median(timesB.wall), timeC = median(timesC.wall), timeC2 = median(timesC2.wall);
    const double cpuB = median(timesB.cpu), cpuC = median(timesC.cpu), cpuC2 = median(timesC2.cpu);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    printf("\n(b) first listing %.3f s wall, %.3f s CPU; (c) second, the same list %.3f s, %.3f s CPU: "
           "(c)/(b) wall %.3f, CPU %.3f (aim 0.25); medians of %zu and %zu\n",
           timeB, cpuB, timeC, cpuC, ratio(timeC, timeB), ratio(cpuC, cpuB), timesB.wall.size(), timesC.wall.size());
    printf("(c2) second listing of a new list %.3f s, %.3f s CPU: (c2)/(b) wall %.3f, CPU %.3f\n", timeC2, cpuC2,
           ratio(timeC2, timeB), ratio(cpuC2, cpuB));
    const double first = median(timesFirstCached.wall), second = median(timesSecondCached.wall);
    const double cpuFirst = median(timesFirstCached.cpu), cpuSecond = median(timesSecondCached.cpu);
    printf("(e) every icon cached: first listing %.3f s, second %.3f s: second/first wall %.3f, CPU %.3f / %.3f s "
           "= %.3f (aim 0.25), medians of %zu and %zu\n",
           first, second, ratio(second, first), cpuSecond, cpuFirst, ratio(cpuSecond, cpuFirst),
           timesFirstCached.wall.size(), timesSecondCached.wall.size());
    if (!timesA.wall.empty()) {
        const double timeA = median(timesA.wall), cpuA = median(timesA.cpu);
        printf("(a) identify -ping %.3f s wall, %.3f s CPU: (b)/(a) wall %.3f, CPU %.3f (aim 1.5)\n", timeA, cpuA,
               ratio(timeB, timeA), ratio(cpuB, cpuA));
    }
    if (!timesScale[0][1].wall.empty()) {
        const char *what[3] = {"identify -ping", "first listing", "second listing"};
        printf("(f) %d and %d images, medians of %zu:\n", SCALE_SMALL, SCALE_LARGE, timesScale[0][1].wall.size());
        for (int k = 0; k < 3; k++) {
            if (timesScale[0][k].wall.empty())
                continue;
            const double w0 = median(timesScale[0][k].wall), w1 = median(timesScale[1][k].wall);
            const double c0 = median(timesScale[0][k].cpu), c1 = median(timesScale[1][k].cpu);
            printf("    %-15s %8.3f s / %8.3f s wall: %.2fx; CPU %8.3f s / %8.3f s: %.2fx%s\n", what[k], w0, w1,
                   ratio(w1, w0), c0, c1, ratio(c1, c0), k ? " (aim 10.5)" : "");
        }
        printf("    second/first at %d: CPU %.3f\n", SCALE_LARGE,
               ratio(median(timesScale[1][2].cpu), median(timesScale[1][1].cpu)));
    }
    printf("text files alone: %.3f ms per file (aim 2)\n", 1000 * timeText / TEXT_FILES);
    printf("(d) %d icons %.3f s, %.2f ms each", largeCount, timeD, largeCount ? 1000 * timeD / largeCount : 0);
    if (timeDPeer > 0)
        printf("; convert -thumbnail %.3f s, %.2f ms each: ratio %.3f", timeDPeer,
               1000 * timeDPeer / folder.largeFiles.size(), timeD / timeDPeer);
    printf("\n");
    kp_remove_tree(folder.root.c_str());
    return 0;
}
