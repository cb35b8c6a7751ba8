// Stamping a circle pen along 1,000 unit steps into a 4096 x 4096 MonoLSB
// image and into a spans set; times are per stamp. The plain slab drawing
// of the same footprint is the reference for the precompiled word masks.
#include "raster/DrawingParameters.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/Pen.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>

namespace {

const int kSize = 4096;
// Stamps run from x = 1000 to 1999 at y = 2000, so even the 101-pixel pen, reaching 50 pixels each
// way, stays inside the image.
const int kSteps = 1000;

// A d x d disc centred on the stamp position.
SetOfHorizontalSlabs circle(int d)
{
    SetOfHorizontalSlabs s;
    // Row i spans c - h to c + h. For d = 9, c is 4 and r is 4.5; row 0 has h of about 2.06,
    // giving columns 2 to 6, stored as row -4, -2 to 2.
    const double c = (d - 1) / 2.0, r = d / 2.0;
    const int o = d / 2;
    for (int i = 0; i < d; ++i) {
        double y = i - c;
        double h = std::sqrt(std::max(0.0, r * r - y * y));
        // The small margin keeps a pixel whose centre lies on the edge from being lost to
        // rounding.
        int a = int(std::ceil(c - h - 1e-9)), b = int(std::floor(c + h + 1e-9));
        // A row that catches no pixel centre still gets one pixel, so no row is left out.
        if (a > b)
            a = b = int(c);
        s.add(i - o, std::max(a, 0) - o, std::min(b, d - 1) - o);
    }
    s.convex = true;
    return s;
}

QImage monoTarget()
{
    QImage img(kSize, kSize, QImage::Format_MonoLSB);
    img.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    // A new QImage has undefined pixels.
    img.fill(0);
    return img;
}

void setCounters(benchmark::State &state)
{
    // Multiplies by the iterations, divides by the time and inverts: a 2 ms pass shows as 2 us per
    // stamp.
    state.counters["per_stamp"] =
        benchmark::Counter(kSteps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StampMonoWords(benchmark::State &state)
{
    QImage img = monoTarget();
    DrawingParameters dp;
    dp.initFromImage(&img);
    // Built outside the loop, so preparing the pen is not timed.
    Pen pen(dp, circle(int(state.range(0))));
    for (auto _ : state) {
        for (int k = 0; k < kSteps; ++k)
            pen.stampAt(dp, 1000 + k, 2000);
        benchmark::DoNotOptimize(img.constBits());
    }
    setCounters(state);
}

void BM_StampMonoSlabs(benchmark::State &state)
{
    QImage img = monoTarget();
    DrawingParameters dp;
    dp.initFromImage(&img);
    SetOfHorizontalSlabs s = circle(int(state.range(0)));
    for (auto _ : state) {
        for (int k = 0; k < kSteps; ++k)
            s.drawAt(dp, 1000 + k, 2000);
        benchmark::DoNotOptimize(img.constBits());
    }
    setCounters(state);
}

void BM_StampSpans(benchmark::State &state)
{
    KanvoxSpansImageSet set(kSize, kSize);
    DrawingParameters dp;
    dp.initFromSpansImageSet(nullptr, &set);
    Pen pen(dp, circle(int(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied untimed before each pass; otherwise later passes would meet the slabs of earlier
        // ones. dp is not set up again, so its image pointer must outlast the clearing.
        set.clearImages();
        state.ResumeTiming();
        for (int k = 0; k < kSteps; ++k)
            pen.stampAt(dp, 1000 + k, 2000);
        benchmark::DoNotOptimize(dp.currentSpansImage);
    }
    setCounters(state);
}

} // namespace

// The same diameters in all three, so their times compare size by size.
BENCHMARK(BM_StampMonoWords)->Arg(1)->Arg(9)->Arg(31)->Arg(101);
BENCHMARK(BM_StampMonoSlabs)->Arg(1)->Arg(9)->Arg(31)->Arg(101);
BENCHMARK(BM_StampSpans)->Arg(1)->Arg(9)->Arg(31)->Arg(101);

BENCHMARK_MAIN();
