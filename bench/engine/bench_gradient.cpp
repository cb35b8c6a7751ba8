// A whole-layer linear gradient into a 4000 x 4000 8-bit layer with each of
// the ten patterns. ImageMagick's ordered dither and Floyd-Steinberg of a
// gradient of the same size, run as a reference process, are the reference.
#include "document/Layer.h"
#include "engine/DiffusedErrors.h"
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"
#include "raster/KanvoxSpansImageSet.h"

#include "kplatform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

const int kSize = 4000;

void gradientPattern(benchmark::State &state)
{
    const int pattern = int(state.range(0));
    Layer layer;
    std::vector<uint8_t> pixels(size_t(kSize) * kSize, 1);
    KanvoxSpansImageSet spans(kSize, kSize);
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
    DiffusedErrorsHolder holder;
    DrawToImageParams p;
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
    for (auto _ : state) {
        auto s = std::make_unique<DrawToImageState<1>>(p);
        s->setUpLayout();
        s->drawAll();
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(gradientPattern)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same size through ImageMagick; output is discarded.
void imageMagick(benchmark::State &state)
{
    const bool ordered = state.range(0) == 0;
    const char *const argvOrdered[] = {"convert", "-size", "4000x4000", "gradient:", "-ordered-dither", "o8x8",
                                       "null:", nullptr};
    const char *const argvFs[] = {"convert", "-size", "4000x4000", "gradient:", "-dither", "FloydSteinberg",
                                  "-colors", "2", "null:", nullptr};
    kp_run_options opt{};
    opt.discard_stderr = 1;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int status = 0;
        const int rc = kp_run("convert", ordered ? argvOrdered : argvFs, &opt, &status);
        const auto t1 = std::chrono::steady_clock::now();
        if (rc != KP_RUN_OK || status != 0) {
            state.SkipWithError("ImageMagick convert did not run");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(imageMagick)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
