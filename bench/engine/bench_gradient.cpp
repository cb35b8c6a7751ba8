// A whole-layer linear gradient into a 4000 x 4000 8-bit layer with each of
// the ten patterns. The reference is ImageMagick's library in the same
// process, on one thread as ours: a grey gradient of the same size dithered
// to a fixed map of two colours, ordered (8 x 8) and Floyd-Steinberg.
// Before timing, the share of each colour across the ramp is checked to be
// the same in both within a small tolerance.
#include "document/Layer.h"
#include "raster/DiffusedErrors.h"
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"
#include "raster/KanvoxSpansImageSet.h"

#include "MagickGradient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int kSize = MagickGradient::kSize;
const int kStrips = 16;

struct OurGradient {
    Layer layer;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kSize) * kSize, 1);
    KanvoxSpansImageSet spans{kSize, kSize};
    DiffusedErrorsHolder holder;
    DrawToImageParams p;

    explicit OurGradient(int pattern)
    {
        KanvoxSpansImage *img = spans.imageFor(TileTransform());
        for (int y = 0; y < kSize; ++y)
            img->addSlabClipped(HorizontalSlab{y, 0, kSize - 1});
        KanvoxImage weave;
        if (weave.create(8, 8, 8)) {
            const QRgb bw[2] = {0xFFFFFFFFu, 0xFF000000u};
            weave.setColorTable(bw, 2);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    weave.scanLine(y)[x] = uint8_t((x + 2 * y) % 5 == 0);
        }
        p.layer = &layer;
        p.drawKind = GradientKind;
        p.gradientType = LinearHorizontal;
        p.colourChoiceMode = pattern;
        p.clipXEnd = p.clipYEnd = kSize;
        p.imageWidth = p.imageHeight = kSize;
        p.imageBase = pixels.data();
        p.bytesPerLine = kSize;
        p.imageEnd = p.imageBase + pixels.size();
        p.colIndex = 24;
        p.altColIndex = 20;
        p.spansSet = &spans;
        p.weaveImage = weave;
        p.diffusedErrorsHolder = &holder;
    }
    void draw()
    {
        auto s = std::make_unique<DrawToImageState<1>>(p);
        s->setUpLayout();
        s->drawAll();
    }
    // Share of the first colour in each strip across the ramp (columns).
    std::vector<double> profile() const
    {
        std::vector<double> share(kStrips, 0.0);
        for (int y = 0; y < kSize; ++y) {
            const uint8_t *row = pixels.data() + size_t(y) * kSize;
            for (int x = 0; x < kSize; ++x)
                share[size_t(x * kStrips / kSize)] += row[x] == p.colIndex;
        }
        for (double &v : share)
            v /= double(kSize) * kSize / kStrips;
        return share;
    }
};

// The two ramps may run in opposite directions and name their colours the
// other way round; the closest reading must match strip by strip.
double profileDistance(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.size() != b.size() || a.empty())
        return 1.0;
    double best = 1.0;
    for (int flip = 0; flip < 4; ++flip) {
        double worst = 0.0;
        for (size_t i = 0; i < a.size(); ++i) {
            double v = b[(flip & 1) ? b.size() - 1 - i : i];
            if (flip & 2)
                v = 1.0 - v;
            worst = std::max(worst, std::fabs(a[i] - v));
        }
        best = std::min(best, worst);
    }
    return best;
}

bool comparable(int pattern, bool orderedPeer)
{
    OurGradient ours(pattern);
    ours.draw();
    MagickGradient peer(orderedPeer);
    if (!peer.prepare() || !peer.dither())
        return false;
    const double d = profileDistance(ours.profile(), peer.profile(kStrips));
    if (d > 0.05) {
        fprintf(stderr, "pattern %d and ImageMagick's dither differ by %.3f in a strip\n", pattern, d);
        return false;
    }
    return true;
}

void gradientPattern(benchmark::State &state)
{
    OurGradient g(int(state.range(0)));
    for (auto _ : state) {
        g.draw();
        benchmark::DoNotOptimize(g.pixels.data());
    }
}
BENCHMARK(gradientPattern)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->Iterations(2);

// 0: ordered dither, 1: Floyd-Steinberg.
void imageMagick(benchmark::State &state)
{
    MagickGradient g(state.range(0) == 0);
    for (auto _ : state) {
        state.PauseTiming();
        const bool made = g.prepare();
        state.ResumeTiming();
        if (!made || !g.dither()) {
            state.SkipWithError("ImageMagick failed");
            break;
        }
    }
}
BENCHMARK(imageMagick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    MagickGradient::startUp(argv[0]);
    const bool same = comparable(OrderedPattern, true) && comparable(FloydSteinberg, false);
    if (same) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
    }
    MagickGradient::shutDown();
    return same ? 0 : 1;
}
