// Blits and colour operations on large images against plain memory copies
// and against blitting through a whole-image RGBA round trip.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/BitBlt.h"
#include "image/KanvoxImage.h"
#include "kload_helpers.h"

namespace {

KanvoxImage noise(int w, int h, int depth, unsigned seed)
{
    KanvoxImage img;
    img.create(w, h, depth);
    uint8_t* p = img.bits();
    for (int64_t i = 0; i < img.data()->byteCount(); ++i) {
        seed = seed * 1103515245u + 12345u;
        p[i] = uint8_t(seed >> 16);
    }
    return img;
}

KanvoxImage indexedNoise(int w, int h, int colours, int offset, unsigned seed)
{
    KanvoxImage img = noise(w, h, 8, seed);
    for (int64_t i = 0; i < img.data()->byteCount(); ++i)
        img.bits()[i] = uint8_t(img.bits()[i] % colours);
    for (int i = 0; i < colours; ++i)
        img.data()->colorTable[i] = qRgb((i * 37 + offset) & 255, (i * 11 + 3 * offset) & 255, offset & 255);
    img.data()->numColors = colours;
    return img;
}

void BM_MemcpyRgb(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<uint8_t> a(size_t(n) * n * 3, 1), b(size_t(n) * n * 3);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
}

void BM_BlitRgb(benchmark::State& state)
{
    const int n = int(state.range(0));
    KanvoxImage src = noise(n, n, 24, 1), dst = noise(n, n, 24, 2);
    for (auto _ : state)
        bitBlt(&dst, nullptr, 0, 0, &src);
}

void BM_BlitIndexedMerged(benchmark::State& state)
{
    const int n = int(state.range(0));
    KanvoxImage src = indexedNoise(n, n, 50, 1, 1);
    KanvoxImage base = indexedNoise(n, n, 50, 2, 2);
    for (auto _ : state) {
        state.PauseTiming();
        KanvoxImage dst = base.clone();
        state.ResumeTiming();
        bitBlt(&dst, nullptr, 0, 0, &src);
    }
}

// 200 new colours into a destination of 100: the overflow path.
void BM_BlitIndexedOverflow(benchmark::State& state)
{
    const int n = int(state.range(0));
    KanvoxImage src = indexedNoise(n, n, 200, 5, 1);
    KanvoxImage base = indexedNoise(n, n, 100, 200, 2);
    for (auto _ : state) {
        state.PauseTiming();
        KanvoxImage dst = base.clone();
        state.ResumeTiming();
        bitBlt(&dst, nullptr, n / 4, n / 4, &src, 0, 0, n / 2, n / 2);
    }
}

// The same through a whole-image RGBA round trip with re-quantisation.
void BM_BlitIndexedRoundTrip(benchmark::State& state)
{
    const int n = int(state.range(0));
    KanvoxImage src = indexedNoise(n, n, 200, 5, 1);
    KanvoxImage base = indexedNoise(n, n, 100, 200, 2);
    for (auto _ : state) {
        state.PauseTiming();
        KanvoxImage dst = base.clone();
        state.ResumeTiming();
        dst.convertToType(RGBA);
        bitBlt(&dst, nullptr, n / 4, n / 4, &src, 0, 0, n / 2, n / 2);
        dst.convertToType(CMAP, nullptr, 256);
    }
}

void BM_ColorOperationHsl(benchmark::State& state)
{
    const int n = int(state.range(0));
    KanvoxImage img = noise(n, n, 24, 3);
    for (auto _ : state)
        img.colorOperation(14, nullptr);
}

// A photograph's kind of picture: smooth gradients with a little grain, so
// that colours repeat near each other without two neighbours being alike.
KanvoxImage photo(int w, int h, unsigned seed)
{
    KanvoxImage img;
    img.create(w, h, 24);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int(seed >> 16) & 7;
            p[0] = uint8_t(int64_t(x) * 200 / w + grain);
            p[1] = uint8_t(int64_t(y) * 180 / h + (grain >> 1));
            p[2] = uint8_t((int64_t(x) + y) * 120 / (w + h) + 60 + (grain & 3));
        }
    }
    return img;
}

// One colour through the HSL code, as the colour commands convert it.
KloadRGB convertedAlone(KloadRGB rgb, int code)
{
    KloadHSL hsl;
    RGBtoHSL(&rgb, &hsl);
    if (code == 7)
        hsl.lightness = 1000 - hsl.lightness;
    else if (code == 8)
        hsl.saturation = 1000 - hsl.saturation;
    else
        std::swap(hsl.saturation, hsl.lightness);
    HSLtoRGB(&hsl, &rgb);
    return rgb;
}

// The HSL code converted one pixel at a time, each pixel alike its left
// neighbour taken from it: the reference the whole-row path is checked
// against, every rowStep-th row.
bool sameAsEachPixelAlone(const KanvoxImage& source, const KanvoxImage& done, int code, int rowStep)
{
    for (int y = 0; y < source.height(); y += rowStep) {
        const uint8_t* p = source.scanLine(y);
        const uint8_t* q = done.scanLine(y);
        for (int x = 0; x < source.width(); ++x, p += 3, q += 3) {
            const KloadRGB rgb = convertedAlone(KloadRGB{p[0], p[1], p[2]}, code);
            if (q[0] != rgb.red || q[1] != rgb.green || q[2] != rgb.blue)
                return false;
        }
    }
    return true;
}

// A layer's two equal images through the HSL code (saturation inverted),
// on a photograph of range(0) x range(1) pixels.
void BM_ColorOperationHslLayer(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const KanvoxImage source = photo(w, h, 5);
    KanvoxImage a = source.clone(), b = source.clone();
    KanvoxImage::colorOperationOnBoth(a, b, 8, nullptr);
    if (!sameAsEachPixelAlone(source, a, 8, h > 4000 ? 97 : 1) ||
        std::memcmp(a.bits(), b.bits(), size_t(a.bytesPerLine()) * size_t(h)) != 0) {
        std::fprintf(stderr, "the HSL rows differ from each pixel converted alone\n");
        std::exit(1);
    }
    for (auto _ : state)
        KanvoxImage::colorOperationOnBoth(a, b, 8, nullptr);
}

// The same as the loop the layer ran before: each image alone, a pixel at
// a time on the calling thread, converting each colour unlike its left
// neighbour's.
void eachPixelAlone(KanvoxImage& img, int code)
{
    uint32_t lastIn = 0xFFFFFFFFu, lastOut = 0;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x, p += 3) {
            const uint32_t in = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
            if (in != lastIn) {
                const KloadRGB rgb = convertedAlone(KloadRGB{p[0], p[1], p[2]}, code);
                lastIn = in;
                lastOut = uint32_t(rgb.red) << 16 | uint32_t(rgb.green) << 8 | uint32_t(rgb.blue);
            }
            p[0] = uint8_t(lastOut >> 16), p[1] = uint8_t(lastOut >> 8), p[2] = uint8_t(lastOut);
        }
    }
}

void BM_ColorOperationHslLayerEachPixel(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const KanvoxImage source = photo(w, h, 5);
    KanvoxImage a = source.clone(), b = source.clone(), c = source.clone(), d = source.clone();
    KanvoxImage::colorOperationOnBoth(a, b, 8, nullptr);
    eachPixelAlone(c, 8);
    if (std::memcmp(a.bits(), c.bits(), size_t(a.bytesPerLine()) * size_t(h)) != 0) {
        std::fprintf(stderr, "the HSL rows differ from the loop a pixel at a time\n");
        std::exit(1);
    }
    for (auto _ : state) {
        eachPixelAlone(c, 8);
        eachPixelAlone(d, 8);
    }
}

}  // namespace

BENCHMARK(BM_MemcpyRgb)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitRgb)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitIndexedMerged)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitIndexedOverflow)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitIndexedRoundTrip)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorOperationHsl)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorOperationHslLayer)->Args({4000, 3000})->Args({16000, 12000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorOperationHslLayerEachPixel)->Args({4000, 3000})->Args({16000, 12000})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
