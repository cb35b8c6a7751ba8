// Building the slabs of a pen set (its filled pen and its hollow pen) for
// pen 999 on an RGB picture, oversampled 16 times, at zoom 1 and 10: what
// the first press after the pen size, shape or zoom changes waits for. Each
// shape is built straight into row runs beside the reference that draws the
// pen into a 1-bit mask of its box and scans it; before any timing both
// must give the same slabs. Beside them, putting the round pen's slabs as
// built in row order, the way its pens do, against a sort of every slab
// followed by the join, checked equal first.
#include "raster/PenFactories.h"
#include "raster/PenShape.h"

#include "SortedSlabs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kPen = 999;
constexpr unsigned kOversampling = 16;

struct PenSlabs {
    SetOfHorizontalSlabs filled, hollow;
    bool operator==(const PenSlabs &o) const
    {
        return filled.slabs == o.filled.slabs && filled.bbox == o.filled.bbox && hollow.slabs == o.hollow.slabs &&
               hollow.bbox == o.hollow.bbox;
    }
};

PenSlabs build(int shape, unsigned scale, PenRaster raster)
{
    const QSizeF size(kPen, kPen);
    return {SpansPen::CreateFilledPen(size, shape, scale, false, false, raster),
            SpansPen::CreateHollowPen(size, shape, scale, false, false, raster)};
}

void Build(benchmark::State &state, int shape, unsigned scale, PenRaster raster)
{
    for (auto _ : state) {
        PenSlabs pens = build(shape, scale, raster);
        benchmark::DoNotOptimize(pens.filled.slabs.data());
        benchmark::DoNotOptimize(pens.hollow.slabs.data());
    }
}

void Order(benchmark::State &state, bool hollow, bool reference)
{
    const QSizeF size(kPen, kPen);
    const SetOfHorizontalSlabs built = hollow ? SpansPen::CreateHollowPen(size, PenShapeCircle, kOversampling, false, false)
                                              : SpansPen::CreateFilledPen(size, PenShapeCircle, kOversampling, false, false);
    for (auto _ : state) {
        if (reference) {
            std::vector<HorizontalSlab> v = sortedAndJoined(built.slabs);
            benchmark::DoNotOptimize(v.data());
        } else {
            SetOfHorizontalSlabs s = built;
            s.normalize();
            benchmark::DoNotOptimize(s.slabs.data());
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    const struct {
        const char *name;
        PenShape shape;
    } shapes[] = {{"round", PenShapeCircle},        {"square", PenShapeSquare},
                  {"diamond", PenShapeDiamond},     {"slanted", PenShapeSlantedLine},
                  {"backslanted", PenShapeBackSlantedLine}, {"horizontal", PenShapeHorizontalLine},
                  {"vertical", PenShapeVerticalLine}};
    for (const auto &s : shapes) {
        for (int zoom : {1, 10}) {
            const unsigned scale = kOversampling * unsigned(zoom);
            if (!(build(s.shape, scale, PenRaster::Rows) == build(s.shape, scale, PenRaster::MaskScan))) {
                std::fprintf(stderr, "%s at zoom %d: the row build and the mask scan differ\n", s.name, zoom);
                return 1;
            }
            const std::string name = std::string("pen_set_999_rgb/") + s.name + "_zoom" + std::to_string(zoom);
            benchmark::RegisterBenchmark((name + "/rows").c_str(), Build, int(s.shape), scale, PenRaster::Rows)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + "/mask_scan").c_str(), Build, int(s.shape), scale,
                                         PenRaster::MaskScan)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (bool hollow : {false, true}) {
        const QSizeF size(kPen, kPen);
        SetOfHorizontalSlabs s = hollow ? SpansPen::CreateHollowPen(size, PenShapeCircle, kOversampling, false, false)
                                        : SpansPen::CreateFilledPen(size, PenShapeCircle, kOversampling, false, false);
        const std::vector<HorizontalSlab> want = sortedAndJoined(s.slabs);
        s.normalize();
        if (s.slabs != want) {
            std::fprintf(stderr, "%s round pen: the row order and the sort differ\n", hollow ? "hollow" : "filled");
            return 1;
        }
        const std::string name = std::string("slab_order_999_zoom1/round_") + (hollow ? "hollow" : "filled");
        benchmark::RegisterBenchmark((name + "/rows").c_str(), Order, hollow, false)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/sort").c_str(), Order, hollow, true)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
