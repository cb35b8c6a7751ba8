// The whole-layer resamples of the transform tools and of inserting pixel
// columns, on 4000 x 3000 RGB, RGBA and 8-bit pictures: each as it ran
// before, on one thread with quarter turns sampled, beside the same call
// with its rows shared out between threads and quarter turns given to the
// quarter-turn kernel. Before any timing, both ways of a case must give the
// same bytes.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstring>
#include <string>

#include "image/ImageTransform.h"
#include "image/KanvoxImage.h"
#include "image/RowBands.h"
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

enum Step { ScaleNearest, Rotate17, Rotate90, Rotate17Bilinear, ResampleBilinear, Perspective, InsertColumns, Steps };
const char* const kSteps[] = {"scale nearest to 110 %", "turn 17 degrees", "turn 90 degrees",
                              "turn 17 degrees, bilinear", "resample bilinear to 110 %",
                              "perspective warp", "insert 100 columns"};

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
    default: {
        KanvoxImage r = src;
        KanvoxImage::insertRemoveColumns(r, 100, kW / 2, 7, 0xff336699u, true, false, nullptr);
        return r;
    }
    }
}


// range(0): 0 as before, 1 now; range(1): step; range(2): picture kind.
void BM_WholeLayer(benchmark::State& state)
{
    const Step step = Step(state.range(1));
    const KanvoxImage& src = source(int(state.range(2)));
    const bool shared = state.range(0) != 0;
    static bool checked[Steps][3], agree[Steps][3];
    bool& done = checked[step][state.range(2)];
    auto asBefore = [](bool before) {
        rowbands::setThreadCount(before ? 1 : 0);
        setQuarterTurnShortcut(!before);
    };
    if (!done) {
        asBefore(true);
        const KanvoxImage one = run(step, src);
        asBefore(false);
        agree[step][state.range(2)] = samePixels(one, run(step, src));
        done = true;
    }
    if (!agree[step][state.range(2)]) {
        state.SkipWithError("the result differs from the one made as before");
        return;
    }
    asBefore(!shared);
    for (auto _ : state) {
        KanvoxImage r = run(step, src);
        benchmark::DoNotOptimize(r.bits());
    }
    asBefore(false);
    state.SetLabel(std::string(kSteps[step]) + ", " + kKinds[state.range(2)] + (shared ? ", now" : ", as before"));
}

}  // namespace

BENCHMARK(BM_WholeLayer)
    ->ArgsProduct({{0, 1},
                   {ScaleNearest, Rotate17, Rotate90, Rotate17Bilinear, ResampleBilinear, Perspective, InsertColumns},
                   {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3);

BENCHMARK_MAIN();
