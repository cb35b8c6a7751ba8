// The whole-layer resamples of the transform tools and of inserting pixel
// columns and rows, on 4000 x 3000 RGB, RGBA and 8-bit pictures: each as it
// ran before, on one thread with quarter turns sampled, beside the same call
// with its rows shared out between threads and quarter turns given to the
// quarter-turn kernel, and beside that again with a thread started for each
// band of each call and the rows cut in one band a thread, as they were
// shared out before the workers were kept. Before any timing, every way of
// a case must give the same bytes.
//
// The exchange of halves of the explode, on one thread beside the pieces
// shared out, and the two mirrors as before beside their bands of rows.
//
// The doublings of a bilevel picture, into a buffer made once: the plain,
// mirrored and shifted copies of its rows.
//
// Then the pictures the free transform's commit makes and lets go on a
// photo: the committed picture warped into one 9 pixels larger each way,
// which becomes the working picture (the old working one let go), and its
// copy made the committed one (the old committed buffer given for it). As
// before, every buffer is freed where it is let go and the copy gets a new
// buffer; now, large buffers are freed on the releasing thread and the old
// committed buffer is resized for the copy. Timed on the calling thread,
// which is what the commit's event waits for; both ways give the same
// bytes first.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstring>
#include <string>
#include <vector>

#include "image/ImageTransform.h"
#include "image/KanvoxImage.h"
#include "image/PixelRelease.h"
#include "image/RowBands.h"
#include "kiconio.h"
#include "../SamePixels.h"

namespace {

constexpr int kW = 4000, kH = 3000;
constexpr double kPi = 3.141592653589793;

// Smooth noise, so that no run is flat.
KanvoxImage picture(int depth)
{
    KanvoxImage img;
    img.create(kW, kH, depth);
    if (depth == 8) {
        for (int i = 0; i < 256; ++i)
            img.data()->colorTable[i] = qRgb(i, (i * 7) & 255, 255 - i);
        img.data()->numColors = 256;
    }
    uint32_t seed = 11;
    const int rowBytes = kW * depth / 8;
    for (int y = 0; y < kH; ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < rowBytes; ++x) {
            seed = seed * 1103515245u + 12345u;
            p[x] = uint8_t(((x / 3) ^ y) + (seed >> 28));
        }
    }
    return img;
}

const KanvoxImage& source(int kind)
{
    static const KanvoxImage pictures[3] = {picture(24), picture(32), picture(8)};
    return pictures[kind];
}

const char* const kKinds[] = {"RGB", "RGBA", "8-bit"};

enum Step {
    ScaleNearest,
    Rotate17,
    Rotate90,
    Rotate17Bilinear,
    ResampleBilinear,
    Perspective,
    InsertColumns,
    InsertRows,
    Steps
};
const char* const kSteps[] = {"scale nearest to 110 %", "turn 17 degrees", "turn 90 degrees",
                              "turn 17 degrees, bilinear", "resample bilinear to 110 %",
                              "perspective warp", "insert 100 columns", "insert 100 rows"};

KanvoxImage run(Step step, const KanvoxImage& src)
{
    QImage none;
    switch (step) {
    case ScaleNearest: return KanvoxImage::scaled(src, kW * 11 / 10, kH * 11 / 10);
    case Rotate17: return KanvoxImage::rotate(src, 17 * kPi / 180, false, false, none, 0);
    case Rotate90: return KanvoxImage::rotate(src, kPi / 2, false, false, none, 0);
    case Rotate17Bilinear: return KanvoxImage::rotate(src, 17 * kPi / 180, true, false, none, 0);
    case ResampleBilinear: return KanvoxImage::resample(src, kW * 11 / 10, kH * 11 / 10, 3, false, none);
    case Perspective: {
        const double m[9] = {0.95, 0.02, 0.00001, -0.03, 1.02, 0.00002, 40, -25, 1.0};
        return KanvoxImage::warpPerspective(&src, kW, kH, m, 0, QImage(), none);
    }
    case InsertColumns: {
        KanvoxImage r = src;
        KanvoxImage::insertRemoveColumns(r, 100, kW / 2, 7, 0xff336699u, true, false, nullptr);
        return r;
    }
    default: {
        KanvoxImage r = src;
        KanvoxImage::insertRemoveRows(r, 100, kH / 2, 7, 0xff336699u, true, false, nullptr);
        return r;
    }
    }
}


// range(0): 0 as before, 1 now, 2 now but with a thread started for each
// band of each call (as the rows were shared out before workers were
// kept), 3 now but with the new pictures in ordinary pages (as before they
// asked for huge pages, which they do only while the kernel has them free);
// range(1): step; range(2): picture kind.
void BM_WholeLayer(benchmark::State& state)
{
    const Step step = Step(state.range(1));
    const KanvoxImage& src = source(int(state.range(2)));
    const int mode = int(state.range(0));
    static bool checked[Steps][3], agree[Steps][3];
    bool& done = checked[step][state.range(2)];
    auto setMode = [](int m) {
        rowbands::setThreadCount(m == 0 ? 1 : 0);
        setQuarterTurnShortcut(m != 0);
        rowbands::setKeptWorkers(m != 2);
        pixelrelease::setLargePages(m != 3);
    };
    if (!done) {
        setMode(0);
        const KanvoxImage one = run(step, src);
        setMode(2);
        const KanvoxImage started = run(step, src);
        setMode(3);
        const KanvoxImage small = run(step, src);
        setMode(1);
        agree[step][state.range(2)] =
            samePixels(one, run(step, src)) && samePixels(one, started) && samePixels(one, small);
        done = true;
    }
    if (!agree[step][state.range(2)]) {
        state.SkipWithError("the result differs from the one made as before");
        return;
    }
    setMode(mode);
    for (auto _ : state) {
        KanvoxImage r = run(step, src);
        benchmark::DoNotOptimize(r.bits());
    }
    setMode(1);
    static const char* const kModes[] = {", as before", ", now", ", now with threads started per call",
                                         ", now in ordinary pages"};
    // Huge pages are asked for only while the kernel has them free.
    const std::string free = mode == 1 ? ", " + std::to_string(pixelrelease::freeHugePageBytes() >> 20) +
                                             " MiB free in huge pages"
                                       : std::string();
    state.SetLabel(std::string(kSteps[step]) + ", " + kKinds[state.range(2)] + kModes[mode] + free);
}

// The commit's pictures: working and committed in, working and committed out.
struct Commit {
    KanvoxImage working, committed;
};

Commit commitOf(const KanvoxImage& src)
{
    Commit c{src.clone(), src.clone()};
    const double m[9] = {0.95, 0.02, 0.00001, -0.03, 1.02, 0.00002, 40, -25, 1.0};
    QImage none;
    c.working = KanvoxImage::warpPerspective(&c.committed, kW + 9, kH + 9, m, 0, QImage(), none);
    assignCopyOf(c.committed, c.working);
    return c;
}

// range(0): 0 as before, 1 now, 2 now with a thread started for each band
// of each call, 3 with the copy written beside the warp's rows; range(1):
// picture kind.
void BM_CommitPictures(benchmark::State& state)
{
    const KanvoxImage& src = source(int(state.range(1)));
    const bool now = state.range(0) != 0;
    rowbands::setKeptWorkers(state.range(0) != 2);
    static bool checked[3], agree[3];
    if (!checked[state.range(1)]) {
        pixelrelease::setReleasingElsewhere(false);
        const Commit before = commitOf(src);
        pixelrelease::setReleasingElsewhere(true);
        const Commit after = commitOf(src);
        agree[state.range(1)] = samePixels(before.working, after.working) && samePixels(before.committed, after.committed);
        checked[state.range(1)] = true;
    }
    if (!agree[state.range(1)]) {
        state.SkipWithError("the pictures differ from the ones made as before");
        return;
    }
    pixelrelease::setReleasingElsewhere(now);
    for (auto _ : state) {
        state.PauseTiming();
        pixelrelease::waitForReleases();
        Commit c{src.clone(), src.clone()};
        const double m[9] = {0.95, 0.02, 0.00001, -0.03, 1.02, 0.00002, 40, -25, 1.0};
        QImage none;
        state.ResumeTiming();
        if (state.range(0) == 3) {
            // the copy written beside the warp's rows, in the old working
            // picture's buffer
            KanvoxImage copy = c.working;
            c.working = KanvoxImage();
            c.working = KanvoxImage::warpPerspective(&c.committed, kW + 9, kH + 9, m, 0, QImage(), none, &copy);
            c.committed = copy;
        } else {
            c.working = KanvoxImage::warpPerspective(&c.committed, kW + 9, kH + 9, m, 0, QImage(), none);
            assignCopyOf(c.committed, c.working);
        }
        benchmark::DoNotOptimize(c.committed.bits());
        state.PauseTiming();
        c = Commit();
        pixelrelease::waitForReleases();
        state.ResumeTiming();
    }
    pixelrelease::setReleasingElsewhere(true);
    rowbands::setKeptWorkers(true);
    static const char* const kModes[] = {", as before", ", now", ", now with threads started per call",
                                         ", the copy written beside the warp"};
    state.SetLabel(std::string("free-transform commit pictures, ") + kKinds[state.range(1)] + kModes[state.range(0)]);
}

// The explode's exchange of halves, in place, on one thread as it ran
// before beside the pieces shared out between threads; both give the same
// bytes first.
void BM_SwapHalves(benchmark::State& state)
{
    const bool shared = state.range(0) != 0;
    const int kind = int(state.range(1));
    KanvoxImage one = source(kind).clone(), many = source(kind).clone();
    rowbands::setThreadCount(1);
    one.swapHalves();
    rowbands::setThreadCount(0);
    many.swapHalves();
    if (!samePixels(one, many)) {
        state.SkipWithError("the pieces gave other bytes than one thread");
        return;
    }
    rowbands::setThreadCount(shared ? 0 : 1);
    for (auto _ : state)
        many.swapHalves();
    rowbands::setThreadCount(0);
    state.SetLabel(std::string("exchange of halves, ") + kKinds[kind] + (shared ? ", by pieces" : ", one thread"));
}

// The mirrors across and up and down, in place: the rows reversed on one
// thread as before beside the bands of rows; both give the same bytes
// first.
void BM_Mirror(benchmark::State& state)
{
    const bool bands = state.range(0) != 0, across = state.range(1) != 0;
    const int kind = int(state.range(2));
    const auto before = [across](KanvoxImage& img) {
        KanvoxImageData* d = img.data();
        if (across)
            reverseImageX(d->pixels, d->type, d->width, d->height, int(d->bytesPerLine));
        else
            reverseImageY(d->pixels, d->height, int(d->bytesPerLine));
    };
    const auto now = [across](KanvoxImage& img) {
        if (across)
            img.reverseX();
        else
            img.reverseY();
    };
    KanvoxImage one = source(kind).clone(), many = source(kind).clone();
    before(one);
    now(many);
    if (!samePixels(one, many)) {
        state.SkipWithError("the bands gave other bytes than before");
        return;
    }
    for (auto _ : state)
        bands ? now(many) : before(many);
    state.SetLabel(std::string(across ? "mirror across, " : "mirror up and down, ") + kKinds[kind] +
                   (bands ? ", bands" : ", as before"));
}

void BM_BilevelDoubling(benchmark::State& state)
{
    static const KanvoxImage src = picture(1);
    const char c = ",-.;<9:"[state.range(0)];
    int rw = 0, rh = 0;
    doubledSize(c, kW, kH, rw, rh);
    std::vector<uint8_t> out(size_t((rw + 7) / 8) * size_t(rh));
    for (auto _ : state) {
        doublePixelsWithSymmetry(c, src.bits(), out.data(), src.type(), kW, kH, src.bytesPerLine());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string("bilevel doubling '") + c + "'");
}

}  // namespace

BENCHMARK(BM_BilevelDoubling)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->MinTime(0.3);

BENCHMARK(BM_Mirror)->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);

BENCHMARK(BM_SwapHalves)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);

BENCHMARK(BM_CommitPictures)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->MinTime(0.3);

BENCHMARK(BM_WholeLayer)
    ->ArgsProduct({{0, 1, 2, 3},
                   {ScaleNearest, Rotate17, Rotate90, Rotate17Bilinear, ResampleBilinear, Perspective, InsertColumns,
                    InsertRows},
                   {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);

BENCHMARK_MAIN();
