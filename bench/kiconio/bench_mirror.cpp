// The left-right mirror of a 4000 x 3000 picture's rows (1, 3 and 4 bytes a
// pixel) beside a plain byte-by-byte swap of each pixel's bytes; both are
// checked to give the same rows first.
#include "kiconio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

int bytesOf(int type)
{
    return type == 1 ? 1 : type == 2 ? 3 : 4;
}

std::vector<unsigned char> picture(int type)
{
    std::vector<unsigned char> p(size_t(kWidth) * kHeight * size_t(bytesOf(type)));
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = (unsigned char)(i * 2654435761u >> 13);
    return p;
}

void byteSwapMirror(unsigned char *pixels, int bpp, int width, int height, int stride)
{
    for (int y = 0; y < height; y++) {
        unsigned char *l = pixels + int64_t(y) * stride, *r = l + int64_t(width - 1) * bpp;
        for (int j = 0; j < width / 2; j++, l += bpp, r -= bpp)
            for (int c = 0; c < bpp; c++) {
                const unsigned char t = l[c];
                l[c] = r[c];
                r[c] = t;
            }
    }
}

void Mirror(benchmark::State &state)
{
    const int type = int(state.range(0));
    const bool ours = state.range(1) != 0;
    const int bpp = bytesOf(type), stride = kWidth * bpp;
    std::vector<unsigned char> a = picture(type), b = a;
    reverseImageX(a.data(), type, kWidth, kHeight, stride);
    byteSwapMirror(b.data(), bpp, kWidth, kHeight, stride);
    if (a != b) {
        state.SkipWithError("the mirrors differ");
        return;
    }
    for (auto _ : state) {
        if (ours)
            reverseImageX(a.data(), type, kWidth, kHeight, stride);
        else
            byteSwapMirror(a.data(), bpp, kWidth, kHeight, stride);
        benchmark::ClobberMemory();
    }
}

} // namespace

// type (1 indexed, 2 RGB, 7 RGBA), then 1 for reverseImageX, 0 for the byte swap
BENCHMARK(Mirror)->ArgsProduct({{1, 2, 7}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
