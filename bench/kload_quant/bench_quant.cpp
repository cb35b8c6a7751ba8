// Colour reduction of a large photograph-like picture: time and PSNR.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kload_quantize.h"

namespace {

const int W = 4096, H = 4096;

// Smooth gradients in all three channels, a few soft blobs and per-pixel noise.
const std::vector<unsigned char> &photo()
{
    static std::vector<unsigned char> px = [] {
        std::vector<unsigned char> v((size_t)W * H * 3);
        uint32_t s = 12345;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                s = s * 1664525u + 1013904223u;
                int n = (int)(s >> 27) - 16; // -16 to 15
                double fx = x / (double)W, fy = y / (double)H;
                double blob = 60.0 * std::exp(-((fx - 0.3) * (fx - 0.3) + (fy - 0.6) * (fy - 0.6)) * 20.0);
                double c[3] = {200.0 * fx + 30.0 * std::sin(fy * 9.0) + blob,
                               180.0 * fy + 40.0 * std::cos(fx * 7.0 + fy * 3.0),
                               120.0 + 90.0 * std::sin((fx + fy) * 5.0) - blob};
                unsigned char *p = &v[((size_t)y * W + x) * 3];
                for (int k = 0; k < 3; k++) {
                    int t = (int)c[k] + n;
                    p[k] = (unsigned char)(t < 0 ? 0 : t > 255 ? 255 : t);
                }
            }
        return v;
    }();
    return px;
}

double psnr(const std::vector<unsigned char> &src, const std::vector<unsigned char> &idx, const unsigned char *cmap)
{
    double se = 0.0;
    for (size_t i = 0; i < idx.size(); i++)
        for (int k = 0; k < 3; k++) {
            double d = (double)src[3 * i + k] - cmap[3 * idx[i] + k];
            se += d * d;
        }
    double mse = se / (3.0 * (double)idx.size());
    return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

void BM_Quantize(benchmark::State &state)
{
    const auto &src = photo();
    std::vector<unsigned char> idx((size_t)W * H);
    unsigned char cmap[768];
    int count = 0;
    double ms = 0.0;
    for (auto _ : state) {
        count = (int)state.range(0);
        auto t0 = std::chrono::steady_clock::now();
        colorQuantize(src.data(), W * 3, idx.data(), W, W, H, cmap, &count);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ms"] = ms / (double)state.iterations();
    state.counters["colours"] = count;
    state.counters["PSNR_dB"] = psnr(src, idx, cmap);
}

void BM_DitherFS(benchmark::State &state)
{
    const auto &src = photo();
    std::vector<unsigned char> idx((size_t)W * H);
    unsigned char cmap[768];
    int count = 256;
    colorQuantize(src.data(), W * 3, nullptr, 0, W, H, cmap, &count);
    double ms = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        colorQuantizeDitherFS(src.data(), W * 3, idx.data(), W, W, H, W, H, cmap, count, 16, 0);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ms"] = ms / (double)state.iterations();
    state.counters["colours"] = count;
    state.counters["PSNR_dB"] = psnr(src, idx, cmap);
}

} // namespace

BENCHMARK(BM_Quantize)->Arg(256)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DitherFS)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
