// Solid spans and coverage rows into a 4096 x 4096 RGBA layer, beside
// memset and pixman's OVER of a solid colour through an a8 mask.
#include "engine/DrawToImageState.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Times solid-colour drawing by the engine against two yardsticks, a plain memset and pixman's
// masked OVER. The engine cases build a state over one shared layer, then walk it row by row,
// selecting a row before drawing in it. All cases write into the same pixel buffer and none
// restores it, so each starts from what the previous one left. Throughput is reported as target
// bytes only, whatever else a case reads.
constexpr int kSize = 4096;

struct Layer {
    std::vector<uint8_t> pixels, background, coverage;
    // Members are built in declaration order, so pixels already has its 67,108,864 bytes when
    // background takes its size.
    Layer() : pixels(size_t(kSize) * kSize * 4), background(pixels.size()), coverage(size_t(kSize) * kSize)
    {
        std::mt19937 rng(1);
        // Bytes 3, 7, 11 and so on are alpha and stay 255, so the backdrop is opaque; the fixed
        // seed repeats the same noise every run.
        for (size_t i = 0; i < background.size(); ++i)
            background[i] = i % 4 == 3 ? 255 : uint8_t(rng());
        for (auto &c : coverage)
            c = uint8_t(rng());
        pixels = background;
    }
};

Layer &layer()
{
    // Built on first use and kept until exit, so the raw pointers that states and pixman images
    // hold into its vectors stay valid as long as nothing resizes them.
    static Layer l;
    return l;
}

std::unique_ptr<DrawToImageState<4>> makeState(uint8_t opacity)
{
    Layer &l = layer();
    DrawToImageParams p;
    p.clipXEnd = kSize;
    p.clipYEnd = kSize;
    p.imageWidth = kSize;
    p.imageHeight = kSize;
    p.bytesPerPixel = 4;
    p.imageBase = l.pixels.data();
    p.bytesPerLine = kSize * 4;
    p.imageEnd = p.imageBase + l.pixels.size();
    p.backgroundBase = l.background.data();
    p.backgroundEnd = p.backgroundBase + l.background.size();
    p.col = ColourRecord{200, 40, 90, 255, opacity};
    auto s = std::make_unique<DrawToImageState<4>>(p);
    s->backgroundBase = l.background.data();
    s->setUpLayout();
    return s;
}

void spans(benchmark::State &st, uint8_t opacity)
{
    auto s = makeState(opacity);
    for (auto _ : st) {
        for (int y = 0; y < kSize; ++y) {
            s->setRow(y);
            s->drawSpan(0, kSize - 1, 0);
        }
        benchmark::ClobberMemory();
    }
    // Widened first because 32 iterations of 67,108,864 bytes already exceed a 32-bit int.
    st.SetBytesProcessed(int64_t(st.iterations()) * kSize * kSize * 4);
}

void BM_OpaqueSpans(benchmark::State &st) { spans(st, 255); }
void BM_TranslucentSpans(benchmark::State &st) { spans(st, 128); }

void BM_CoverageRows(benchmark::State &st)
{
    auto s = makeState(255);
    const uint8_t *cov = layer().coverage.data();
    for (auto _ : st) {
        for (int y = 0; y < kSize; ++y) {
            s->setRow(y);
            // The coverage call receives only a direction and mask pointers, so both positions are
            // set again after each setRow.
            s->target = s->targetAt(0);
            s->background = s->backgroundAt(0);
            const uint8_t *row = cov + int64_t(y) * kSize;
            // The end pointer is the row's last coverage byte, row + 4095, not one past it.
            s->dispatchCoverageRow(LeftToRight(), row, row + kSize - 1);
        }
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * kSize * kSize * 4);
}

void BM_Memset(benchmark::State &st)
{
    Layer &l = layer();
    for (auto _ : st) {
        std::memset(l.pixels.data(), 0x5a, l.pixels.size());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * kSize * kSize * 4);
}

void BM_PixmanOverSolidA8(benchmark::State &st)
{
    Layer &l = layer();
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, kSize, kSize,
                                                   reinterpret_cast<uint32_t *>(l.pixels.data()), kSize * 4);
    // One byte a pixel gives a stride of 4096, a multiple of four as pixman requires.
    pixman_image_t *mask = pixman_image_create_bits(PIXMAN_a8, kSize, kSize,
                                                    reinterpret_cast<uint32_t *>(l.coverage.data()), kSize);
    // Multiplying by 257 widens 8 bits to 16 exactly: 200 becomes 51400 and 255 would become
    // 65535.
    const pixman_color_t colour = {200 * 257, 40 * 257, 90 * 257, 0xffff};
    pixman_image_t *src = pixman_image_create_solid_fill(&colour);
    for (auto _ : st) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kSize, kSize);
        benchmark::ClobberMemory();
    }
    // Drops only pixman's image objects; the pixel and coverage memory still belongs to the layer.
    pixman_image_unref(src);
    pixman_image_unref(mask);
    pixman_image_unref(dst);
    st.SetBytesProcessed(int64_t(st.iterations()) * kSize * kSize * 4);
}

} // namespace

BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpaqueSpans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanOverSolidA8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslucentSpans)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoverageRows)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
