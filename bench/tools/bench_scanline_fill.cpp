// The fill tool's flood fill beside OpenCV's floodFill (one thread, mask
// only, fixed range, difference 0) on the same pictures; each case first
// checks that both give the same pixels. The mazes and the dither report
// the peak memory of a fill, the brick repeat its untiled fill as the
// reference.
#include "document/Layer.h"
#include "raster/DrawingCanvas.h"
#include "tools/ScanlineFill.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

// Allocation counts for the peak memory of a fill.
static std::atomic<int64_t> g_live{0}, g_peak{0};

void *operator new(size_t n)
{
    void *p = std::malloc(n + 16);
    if (!p)
        throw std::bad_alloc();
    *static_cast<size_t *>(p) = n;
    const int64_t now = g_live += int64_t(n);
    int64_t peak = g_peak;
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char *>(p) + 16;
}
void operator delete(void *p) noexcept
{
    if (!p)
        return;
    char *b = static_cast<char *>(p) - 16;
    g_live -= int64_t(*reinterpret_cast<size_t *>(b));
    std::free(b);
}
void operator delete(void *p, size_t) noexcept { operator delete(p); }

namespace {

struct Case {
    std::unique_ptr<Layer> layer;
    cv::Mat picture;
    QPoint seed;
    bool eight = false;
};

std::unique_ptr<Layer> makeLayer(int w, int h, int depth)
{
    auto l = std::make_unique<Layer>();
    l->imageBuf.create(w, h, depth);
    l->pos = QRect(0, 0, w, h);
    l->drawingCanvas->init(w, h, 1, true, true, 1);
    if (depth == 8) {
        QRgb table[4] = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(200, 0, 0), qRgb(0, 0, 200)};
        l->imageBuf.setColorTable(table, 4);
    }
    return l;
}

// The layer's pixels as an OpenCV picture (shared, no copy).
cv::Mat matOf(Layer &l)
{
    const int type = l.imageBuf.depth() == 8 ? CV_8UC1 : CV_8UC3;
    return cv::Mat(l.imageBuf.height(), l.imageBuf.width(), type, l.imageBuf.bits(), size_t(l.imageBuf.bytesPerLine()));
}

// The canvas must be clear; the timed runs clear it while paused.
QRegion ourFill(Layer &l, QPoint seed, bool eight)
{
    QRegion region;
    bool ready = false;
    FillToolFields tool;
    tool.fill8way = eight;
    tool.region = &region;
    tool.regionReady = &ready;
    fillNewScanline(tool, &l, seed, false, 0);
    return region;
}

// The mask must be clear.
cv::Mat cvFill(const cv::Mat &picture, QPoint seed, bool eight, cv::Mat &mask)
{
    const int flags = (eight ? 8 : 4) | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (1 << 8);
    cv::floodFill(picture, mask, cv::Point(seed.x(), seed.y()), cv::Scalar(), nullptr, cv::Scalar::all(0),
                  cv::Scalar::all(0), flags);
    return mask;
}

bool sameMarks(const Layer &l, const cv::Mat &mask)
{
    const QImage &img = l.drawingCanvas->image;
    for (int y = 0; y < img.height(); ++y) {
        const uint8_t *bits = img.constScanLine(y), *m = mask.ptr<uint8_t>(y + 1) + 1;
        for (int x = 0; x < img.width(); ++x)
            if (bool((bits[x >> 3] >> (x & 7)) & 1) != bool(m[x]))
                return false;
    }
    return true;
}

Case uniform()
{
    Case c;
    c.layer = makeLayer(4096, 4096, 8);
    std::memset(c.layer->imageBuf.bits(), 0, size_t(c.layer->imageBuf.bytesPerLine()) * 4096);
    c.seed = QPoint(2048, 2048);
    return c;
}

// One-pixel path: open rows joined at alternating ends by one pixel.
Case maze()
{
    Case c;
    const int n = 4096;
    c.layer = makeLayer(n, n, 8);
    for (int y = 0; y < n; ++y) {
        uint8_t *row = c.layer->imageBuf.scanLine(y);
        const bool open = y % 2 == 0;
        std::memset(row, open ? 0 : 1, size_t(n));
        if (!open)
            row[(y / 2) % 2 ? 0 : n - 1] = 0;
    }
    c.seed = QPoint(0, 0);
    return c;
}

// A maze of random corridors: cells on odd columns and rows of 1-pixel
// walls, carved by a depth-first walk that takes a random unvisited
// neighbour, so that every corridor pixel (about 8.4 million) is reached.
Case realMaze()
{
    Case c;
    const int n = 4096, cells = (n - 2) / 2;
    c.layer = makeLayer(n, n, 8);
    for (int y = 0; y < n; ++y)
        std::memset(c.layer->imageBuf.scanLine(y), 1, size_t(n));
    auto open = [&](int x, int y) { c.layer->imageBuf.scanLine(y)[x] = 0; };
    auto isOpen = [&](int cx, int cy) { return c.layer->imageBuf.scanLine(2 * cy + 1)[2 * cx + 1] == 0; };
    std::mt19937 rng(11);
    std::vector<int32_t> path{0};
    open(1, 1);
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    while (!path.empty()) {
        const int cx = path.back() % cells, cy = path.back() / cells;
        int choices[4], k = 0;
        for (int d = 0; d < 4; ++d) {
            const int nx = cx + dx[d], ny = cy + dy[d];
            if (nx >= 0 && nx < cells && ny >= 0 && ny < cells && !isOpen(nx, ny))
                choices[k++] = d;
        }
        if (k == 0) {
            path.pop_back();
            continue;
        }
        const int d = choices[rng() % unsigned(k)];
        open(2 * cx + 1 + dx[d], 2 * cy + 1 + dy[d]);
        open(2 * (cx + dx[d]) + 1, 2 * (cy + dy[d]) + 1);
        path.push_back((cy + dy[d]) * cells + cx + dx[d]);
    }
    c.seed = QPoint(1, 1);
    return c;
}

Case dither()
{
    Case c;
    const int n = 4096;
    c.layer = makeLayer(n, n, 8);
    std::mt19937 rng(3);
    for (int y = 0; y < n; ++y) {
        uint8_t *row = c.layer->imageBuf.scanLine(y);
        for (int x = 0; x < n; ++x)
            row[x] = rng() & 1;
    }
    c.layer->imageBuf.scanLine(n / 2)[n / 2] = 0;
    c.seed = QPoint(n / 2, n / 2);
    c.eight = true;
    return c;
}

// A background with a few hundred coloured shapes on it.
void paintPicture(Layer &l, int depth, unsigned seed)
{
    const int w = l.imageBuf.width(), h = l.imageBuf.height();
    cv::Mat m = matOf(l);
    m.setTo(cv::Scalar::all(0));
    std::mt19937 rng(seed);
    for (int i = 0; i < w / 16; ++i) {
        const cv::Scalar colour = depth == 8 ? cv::Scalar(1 + rng() % 3) : cv::Scalar(rng() % 256, rng() % 256, 1 + rng() % 255);
        const cv::Point p(int(rng() % unsigned(w)), int(rng() % unsigned(h)));
        const int r = 4 + int(rng() % unsigned(w / 40));
        if (i % 2)
            cv::circle(m, p, r, colour, cv::FILLED);
        else
            cv::rectangle(m, cv::Rect(p.x, p.y, 2 * r, r), colour, cv::FILLED);
    }
}

Case picture24()
{
    Case c;
    c.layer = makeLayer(4096, 4096, 24);
    paintPicture(*c.layer, 24, 5);
    c.seed = QPoint(0, 0);
    c.layer->imageBuf.scanLine(0)[0] = c.layer->imageBuf.scanLine(0)[1] = c.layer->imageBuf.scanLine(0)[2] = 0;
    return c;
}

void checkOnce(Case &c)
{
    cv::Mat picture = matOf(*c.layer);
    cv::Mat mask = cv::Mat::zeros(picture.rows + 2, picture.cols + 2, CV_8UC1);
    c.layer->drawingCanvas->clear();
    ourFill(*c.layer, c.seed, c.eight);
    cvFill(picture, c.seed, c.eight, mask);
    if (!sameMarks(*c.layer, mask)) {
        std::fprintf(stderr, "bench_scanline_fill: the two fills differ\n");
        std::abort();
    }
}

void runOurs(benchmark::State &st, Case (*make)())
{
    Case c = make();
    checkOnce(c);
    int64_t peak = 0;
    for (auto _ : st) {
        st.PauseTiming();
        c.layer->drawingCanvas->clear();
        c.layer->drawingCanvas->spansImageSet.deleteImages();
        const int64_t base = g_live;
        g_peak = base;
        st.ResumeTiming();
        benchmark::DoNotOptimize(ourFill(*c.layer, c.seed, c.eight));
        peak = std::max<int64_t>(peak, g_peak - base);
    }
    st.counters["peak_MiB"] = double(peak) / (1 << 20);
}

void runOpenCV(benchmark::State &st, Case (*make)())
{
    cv::setNumThreads(1);
    Case c = make();
    checkOnce(c);
    cv::Mat picture = matOf(*c.layer);
    cv::Mat mask(picture.rows + 2, picture.cols + 2, CV_8UC1);
    int64_t peak = 0;
    for (auto _ : st) {
        st.PauseTiming();
        mask.setTo(0);
        const int64_t base = g_live;
        g_peak = base;
        st.ResumeTiming();
        cvFill(picture, c.seed, c.eight, mask);
        peak = std::max<int64_t>(peak, g_peak - base);
    }
    st.counters["peak_MiB"] = double(peak) / (1 << 20);
}

// A 1024 x 1024 image alone and in a 4 x 4 brick repeat: a picture with
// shapes (its areas reached from several tile copies) and a plain one.
void runBrick(benchmark::State &st, bool tiled, bool picture)
{
    auto l = makeLayer(1024, 1024, 8);
    if (picture)
        paintPicture(*l, 8, 9);
    else
        std::memset(l->imageBuf.bits(), 0, size_t(l->imageBuf.bytesPerLine()) * 1024);
    l->imageBuf.scanLine(0)[0] = 0;
    if (tiled)
        l->setTiles(4, 4, Fraction{512, 1}, Fraction(), 0, 0);
    for (auto _ : st) {
        st.PauseTiming();
        l->drawingCanvas->clear();
        l->drawingCanvas->spansImageSet.deleteImages();
        st.ResumeTiming();
        benchmark::DoNotOptimize(ourFill(*l, QPoint(0, 0), false));
    }
    int64_t marks = 0;
    const QImage &img = l->drawingCanvas->image;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            marks += (img.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
    st.counters["marked"] = double(marks);
}

} // namespace

BENCHMARK_CAPTURE(runOurs, uniform8_4conn, uniform)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOpenCV, uniform8_4conn, uniform)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOurs, maze_4conn, maze)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOpenCV, maze_4conn, maze)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOurs, real_maze_4conn, realMaze)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOpenCV, real_maze_4conn, realMaze)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOurs, dither_8conn, dither)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOpenCV, dither_8conn, dither)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOurs, picture24_exact, picture24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runOpenCV, picture24_exact, picture24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runBrick, untiled_1024_picture, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runBrick, brick4x4_1024_picture, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runBrick, untiled_1024_plain, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runBrick, brick4x4_1024_plain, true, false)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
