// Explode (each half of the rows and columns changes places) of a
// 4000 x 3000 picture of 1, 3 and 4 bytes a pixel, beside the same roll
// done pixel by pixel through a scratch row; both are checked to give the
// same pixels first.
#include "image/ImageTransform.h"
#include "image/KanvoxImage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

int bytesOf(int type)
{
    return type == CMAP ? 1 : type == TRUE_COL ? 3 : 4;
}

std::vector<uint8_t> picture(int type)
{
    std::vector<uint8_t> p(size_t(kWidth) * kHeight * size_t(bytesOf(type)));
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(i * 2654435761u >> 13);
    return p;
}

void pixelByPixel(uint8_t *pixels, int bpp, int w, int h)
{
    const int64_t bpl = int64_t(w) * bpp;
    std::vector<uint8_t> scratch(static_cast<size_t>(bpl));
    const int t = w / 2, s = h / 2;
    for (int y = 0; y < h; ++y) {
        uint8_t *row = pixels + y * bpl;
        std::memcpy(scratch.data(), row, size_t(bpl));
        for (int x = 0; x < w; ++x) {
            const int from = x + t < w ? x + t : x + t - w;
            std::memcpy(row + int64_t(x) * bpp, scratch.data() + int64_t(from) * bpp, size_t(bpp));
        }
    }
    for (int i = 0; i < s; ++i) {
        std::memcpy(scratch.data(), pixels + i * bpl, size_t(bpl));
        std::memcpy(pixels + i * bpl, pixels + (s + i) * bpl, size_t(bpl));
        std::memcpy(pixels + (s + i) * bpl, scratch.data(), size_t(bpl));
    }
}

void SwapHalves(benchmark::State &state)
{
    const int type = int(state.range(0));
    const bool ours = state.range(1) != 0;
    const int bpp = bytesOf(type);
    std::vector<uint8_t> a = picture(type), b = a;
    swapHalvesPixels(a.data(), type, kWidth, kHeight, kWidth * bpp);
    pixelByPixel(b.data(), bpp, kWidth, kHeight);
    if (a != b) {
        state.SkipWithError("the rolls differ");
        return;
    }
    for (auto _ : state) {
        if (ours)
            swapHalvesPixels(a.data(), type, kWidth, kHeight, kWidth * bpp);
        else
            pixelByPixel(a.data(), bpp, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
}

} // namespace

// picture type (indexed, RGB, RGBA), then 1 for swapHalvesPixels, 0 for the pixel roll
BENCHMARK(SwapHalves)->ArgsProduct({{CMAP, TRUE_COL, RGBA}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
