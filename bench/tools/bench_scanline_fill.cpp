// The fill tool's flood fill beside OpenCV's floodFill (one thread, mask
// only, fixed range, difference 0) on the same pictures, at 4096 and 8192
// pixels a side; each picture is checked once, before either side is
// timed, for the same marks from both. Every case is one family whose last
// argument picks the side (0 ours, 1 OpenCV), so that with
// --benchmark_enable_random_interleaving and repetitions the two run
// alternately in one process. Each side reports the peak heap of a fill,
// its marks included: OpenCV's mask is allocated inside the counted stretch,
// the 1-bit canvas the fill marks (allocated with the layer) is added. Each
// side's set-up (OpenCV's fresh mask, the clear of our marks) is inside its
// timed stretch.
// The brick repeat reports its untiled fill as the reference.
#include "document/Layer.h"
#include "raster/DrawingCanvas.h"
#include "tools/ScanlineFill.h"

#include "heap_peak.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

struct Case {
    std::unique_ptr<Layer> layer;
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
void cvFill(const cv::Mat &picture, QPoint seed, bool eight, cv::Mat &mask)
{
    const int flags = (eight ? 8 : 4) | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (1 << 8);
    cv::floodFill(picture, mask, cv::Point(seed.x(), seed.y()), cv::Scalar(), nullptr, cv::Scalar::all(0),
                  cv::Scalar::all(0), flags);
}

bool sameMarks(const Layer &l, const cv::Mat &mask, int64_t &count)
{
    const QImage &img = l.drawingCanvas->image;
    const int w = img.width(), h = img.height();
    count = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t *bits = img.constScanLine(y), *m = mask.ptr<uint8_t>(y + 1) + 1;
        for (int x = 0; x < w; ++x) {
            const bool ours = (bits[x >> 3] >> (x & 7)) & 1;
            if (ours != bool(m[x]))
                return false;
            count += ours;
        }
    }
    return true;
}

Case uniform(int n)
{
    Case c;
    c.layer = makeLayer(n, n, 8);
    std::memset(c.layer->imageBuf.bits(), 0, size_t(c.layer->imageBuf.bytesPerLine()) * size_t(n));
    c.seed = QPoint(n / 2, n / 2);
    return c;
}

// One-pixel path: open rows joined at alternating ends by one pixel.
Case serpentine(int n)
{
    Case c;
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

// Mazes of 1-pixel corridors: cells on odd columns and rows, 1-pixel walls
// (index 1) between them, every cell reached from the first one.
struct MazeGrid {
    Layer &l;
    int cells;
    explicit MazeGrid(Layer &layer) : l(layer), cells((layer.imageBuf.width() - 2) / 2)
    {
        for (int y = 0; y < l.imageBuf.height(); ++y)
            std::memset(l.imageBuf.scanLine(y), 1, size_t(l.imageBuf.width()));
    }
    void open(int x, int y) { l.imageBuf.scanLine(y)[x] = 0; }
    bool isOpen(int cx, int cy) const { return l.imageBuf.scanLine(2 * cy + 1)[2 * cx + 1] == 0; }
    bool inside(int cx, int cy) const { return cx >= 0 && cx < cells && cy >= 0 && cy < cells; }
    // Opens cell (cx, cy) and the wall towards it from the cell beside it in direction d.
    void carve(int cx, int cy, int d)
    {
        open(2 * cx + 1 - kDx[d], 2 * cy + 1 - kDy[d]);
        open(2 * cx + 1, 2 * cy + 1);
    }
    static constexpr int kDx[4] = {1, -1, 0, 0}, kDy[4] = {0, 0, 1, -1};
};

// Long winding corridors: a depth-first walk that takes a random unvisited
// neighbour.
Case depthFirstMaze(int n)
{
    Case c;
    c.layer = makeLayer(n, n, 8);
    MazeGrid g(*c.layer);
    std::mt19937 rng(11);
    std::vector<int32_t> path{0};
    g.open(1, 1);
    while (!path.empty()) {
        const int cx = path.back() % g.cells, cy = path.back() / g.cells;
        int choices[4], k = 0;
        for (int d = 0; d < 4; ++d)
            if (g.inside(cx + MazeGrid::kDx[d], cy + MazeGrid::kDy[d]) &&
                !g.isOpen(cx + MazeGrid::kDx[d], cy + MazeGrid::kDy[d]))
                choices[k++] = d;
        if (k == 0) {
            path.pop_back();
            continue;
        }
        const int d = choices[rng() % unsigned(k)];
        g.carve(cx + MazeGrid::kDx[d], cy + MazeGrid::kDy[d], d);
        path.push_back((cy + MazeGrid::kDy[d]) * g.cells + cx + MazeGrid::kDx[d]);
    }
    c.seed = QPoint(1, 1);
    return c;
}

// Short branching corridors: Prim's growth from a random frontier wall.
Case primMaze(int n)
{
    Case c;
    c.layer = makeLayer(n, n, 8);
    MazeGrid g(*c.layer);
    std::mt19937 rng(17);
    std::vector<std::pair<int32_t, int8_t>> frontier; // cell, direction it is entered in
    auto addFrontier = [&](int cx, int cy) {
        for (int d = 0; d < 4; ++d) {
            const int nx = cx + MazeGrid::kDx[d], ny = cy + MazeGrid::kDy[d];
            if (g.inside(nx, ny) && !g.isOpen(nx, ny))
                frontier.emplace_back(ny * g.cells + nx, int8_t(d));
        }
    };
    g.open(1, 1);
    addFrontier(0, 0);
    while (!frontier.empty()) {
        const size_t i = rng() % frontier.size();
        const auto f = frontier[i];
        frontier[i] = frontier.back();
        frontier.pop_back();
        const int cx = f.first % g.cells, cy = f.first / g.cells;
        if (g.isOpen(cx, cy))
            continue;
        g.carve(cx, cy, f.second);
        addFrontier(cx, cy);
    }
    c.seed = QPoint(1, 1);
    return c;
}

Case dither(int n)
{
    Case c;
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

Case picture24(int n)
{
    Case c;
    c.layer = makeLayer(n, n, 24);
    paintPicture(*c.layer, 24, 5);
    c.seed = QPoint(0, 0);
    c.layer->imageBuf.scanLine(0)[0] = c.layer->imageBuf.scanLine(0)[1] = c.layer->imageBuf.scanLine(0)[2] = 0;
    return c;
}

// A photograph's stand-in posterised to three levels a channel: smooth
// colour noise of octaves from 1024 down to 2 pixels, so that its regions
// have ragged edges and holes at every scale. The seed lies in the largest
// region found from a few points.
Case posterised(int n)
{
    Case c;
    c.layer = makeLayer(n, n, 24);
    cv::Mat sum(n, n, CV_32FC3, cv::Scalar::all(0));
    cv::RNG rng(23);
    float weight = 1.0f;
    for (int cell = 1024; cell >= 2; cell /= 2, weight *= 0.6f) {
        cv::Mat coarse(n / cell + 2, n / cell + 2, CV_32FC3), fine;
        rng.fill(coarse, cv::RNG::UNIFORM, -1.0, 1.0);
        cv::resize(coarse, fine, cv::Size(n + 2 * cell, n + 2 * cell), 0, 0, cv::INTER_CUBIC);
        sum += weight * fine(cv::Rect(cell, cell, n, n));
    }
    cv::Mat levels;
    sum.convertTo(levels, CV_8UC3, 50.0, 128.0);
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        lut.at<uint8_t>(i) = uint8_t(i < 100 ? 40 : i < 156 ? 128 : 215);
    cv::Mat picture = matOf(*c.layer);
    cv::LUT(levels, lut, picture);
    int64_t best = -1;
    for (int i = 0; i < 16; ++i) {
        const QPoint p(n / 8 + (i % 4) * n / 4, n / 8 + (i / 4) * n / 4);
        cv::Mat mask = cv::Mat::zeros(n + 2, n + 2, CV_8UC1);
        cvFill(picture, p, false, mask);
        const int64_t area = cv::countNonZero(mask);
        if (area > best)
            best = area, c.seed = p;
    }
    return c;
}

// The pictures, made and checked once each, kept for both sides.
struct Checked {
    Case c;
    int64_t marked = 0;
};

Checked &pictureFor(Case (*make)(int), int n)
{
    static std::map<std::pair<Case (*)(int), int>, std::unique_ptr<Checked>> made;
    auto &slot = made[{make, n}];
    if (slot)
        return *slot;
    slot = std::make_unique<Checked>();
    slot->c = make(n);
    Case &c = slot->c;
    cv::Mat picture = matOf(*c.layer);
    cv::Mat mask = cv::Mat::zeros(picture.rows + 2, picture.cols + 2, CV_8UC1);
    c.layer->drawingCanvas->clear();
    ourFill(*c.layer, c.seed, c.eight);
    cvFill(picture, c.seed, c.eight, mask);
    if (!sameMarks(*c.layer, mask, slot->marked)) {
        std::fprintf(stderr, "bench_scanline_fill: the two fills differ\n");
        std::abort();
    }
    return *slot;
}

void runFill(benchmark::State &st, Case (*make)(int))
{
    const int n = int(st.range(0));
    const bool opencv = st.range(1) != 0;
    Checked &pic = pictureFor(make, n);
    Case &c = pic.c;
    cv::setNumThreads(1);
    cv::Mat picture = matOf(*c.layer);
    const QImage &canvas = c.layer->drawingCanvas->image;
    cv::Mat mask;
    long long peak = 0;
    for (auto _ : st) {
        // Each side's set-up is timed with its fill: OpenCV's fresh mask, as
        // a caller filling a new picture makes one, and the clear of our
        // marks canvas.
        st.PauseTiming();
        mask.release();
        heappeak::start();
        st.ResumeTiming();
        if (opencv) {
            mask = cv::Mat::zeros(picture.rows + 2, picture.cols + 2, CV_8UC1);
            cvFill(picture, c.seed, c.eight, mask);
        } else {
            c.layer->drawingCanvas->clear();
            c.layer->drawingCanvas->spansImageSet.deleteImages();
            benchmark::DoNotOptimize(ourFill(*c.layer, c.seed, c.eight));
        }
        st.PauseTiming();
        peak = std::max(peak, heappeak::stop() + (opencv ? 0 : (long long)canvas.sizeInBytes()));
        st.ResumeTiming();
    }
    st.counters["peak_MiB"] = double(peak) / (1 << 20);
    st.counters["marked"] = double(pic.marked);
    st.SetLabel(opencv ? "opencv" : "ours");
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

// Arguments: side in pixels, side of the comparison (0 ours, 1 OpenCV).
void bothSides(benchmark::internal::Benchmark *b, std::initializer_list<int> sizes)
{
    for (int n : sizes)
        for (int side : {0, 1})
            b->Args({n, side});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(runFill, prim_maze_4conn, primMaze)->Apply([](auto *b) { bothSides(b, {4096, 8192}); });
BENCHMARK_CAPTURE(runFill, dfs_maze_4conn, depthFirstMaze)->Apply([](auto *b) { bothSides(b, {4096, 8192}); });
BENCHMARK_CAPTURE(runFill, posterised_photo, posterised)->Apply([](auto *b) { bothSides(b, {4096, 8192}); });
BENCHMARK_CAPTURE(runFill, dither_8conn, dither)->Apply([](auto *b) { bothSides(b, {4096, 8192}); });
BENCHMARK_CAPTURE(runFill, serpentine_4conn, serpentine)->Apply([](auto *b) { bothSides(b, {4096}); });
BENCHMARK_CAPTURE(runFill, uniform_4conn, uniform)->Apply([](auto *b) { bothSides(b, {4096}); });
BENCHMARK_CAPTURE(runFill, shapes24_exact, picture24)->Apply([](auto *b) { bothSides(b, {4096}); });
BENCHMARK_CAPTURE(runBrick, untiled_1024_picture, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runBrick, brick4x4_1024_picture, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runBrick, untiled_1024_plain, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runBrick, brick4x4_1024_plain, true, false)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
