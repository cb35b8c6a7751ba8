// Resampling of a 6000 x 4000 RGB image to 50 % and 200 % and rotation of
// an 8000 x 8000 indexed image by 17 degrees, beside QImage's own scaling
// and transformation of the same pixels.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QTransform>

#include <cmath>
#include <cstring>

#include "image/KanvoxImage.h"

namespace {

constexpr int kRgbW = 6000, kRgbH = 4000, kIdx = 8000;
constexpr double kAngle = 17.0;

// Smooth noise, so that filters do real work without flat runs.
KanvoxImage rgbImage()
{
    static KanvoxImage img;
    if (img.isNull()) {
        img.create(kRgbW, kRgbH, 24);
        uint32_t seed = 7;
        for (int y = 0; y < kRgbH; ++y) {
            uint8_t* p = img.scanLine(y);
            for (int x = 0; x < 3 * kRgbW; ++x) {
                seed = seed * 1103515245u + 12345u;
                p[x] = uint8_t(((x / 3) ^ y) + (seed >> 28));
            }
        }
    }
    return img;
}

KanvoxImage indexedImage()
{
    static KanvoxImage img;
    if (img.isNull()) {
        img.create(kIdx, kIdx, 8);
        for (int i = 0; i < 256; ++i)
            img.data()->colorTable[i] = qRgb(i, (i * 7) & 255, 255 - i);
        img.data()->numColors = 256;
        for (int y = 0; y < kIdx; ++y) {
            uint8_t* p = img.scanLine(y);
            for (int x = 0; x < kIdx; ++x)
                p[x] = uint8_t((x / 16 + y / 16) * 13);
        }
    }
    return img;
}

QImage asQImage(const KanvoxImage& img)
{
    const bool indexed = img.type() == CMAP;
    QImage q(img.width(), img.height(), indexed ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(q.scanLine(y), img.scanLine(y), size_t(img.bytesPerLine()));
    if (indexed) {
        QVector<QRgb> table(256);
        for (int i = 0; i < 256; ++i)
            table[i] = img.colorTable()[i];
        q.setColorTable(table);
    }
    return q;
}

// range(0): filter code, range(1): percent.
void BM_Resample(benchmark::State& state)
{
    const KanvoxImage src = rgbImage();
    const int pct = int(state.range(1));
    QImage none;
    for (auto _ : state) {
        KanvoxImage r = KanvoxImage::resample(src, kRgbW * pct / 100, kRgbH * pct / 100, int(state.range(0)), false,
                                              none);
        benchmark::DoNotOptimize(r.bits());
    }
    state.SetLabel(state.range(0) == 3 ? "bilinear" : state.range(0) == 5 ? "catmull-rom" : "lanczos3");
}

// range(0): 0 fast, 1 smooth; range(1): percent.
void BM_QImageScaled(benchmark::State& state)
{
    const QImage src = asQImage(rgbImage());
    const int pct = int(state.range(1));
    const Qt::TransformationMode mode = state.range(0) ? Qt::SmoothTransformation : Qt::FastTransformation;
    for (auto _ : state) {
        QImage r = src.scaled(kRgbW * pct / 100, kRgbH * pct / 100, Qt::IgnoreAspectRatio, mode);
        benchmark::DoNotOptimize(r.constBits());
    }
    state.SetLabel(state.range(0) ? "smooth" : "fast");
}

// range(0): 0 nearest, 1 bilinear.
void BM_Rotate(benchmark::State& state)
{
    const KanvoxImage src = indexedImage();
    QImage none;
    for (auto _ : state) {
        KanvoxImage r = KanvoxImage::rotate(src, kAngle * M_PI / 180, state.range(0) != 0, false, none, 0);
        benchmark::DoNotOptimize(r.bits());
    }
    state.SetLabel(state.range(0) ? "bilinear" : "nearest");
}

void BM_QImageTransformed(benchmark::State& state)
{
    const QImage src = asQImage(indexedImage());
    const Qt::TransformationMode mode = state.range(0) ? Qt::SmoothTransformation : Qt::FastTransformation;
    QTransform t;
    t.rotate(kAngle);
    for (auto _ : state) {
        QImage r = src.transformed(t, mode);
        benchmark::DoNotOptimize(r.constBits());
    }
    state.SetLabel(state.range(0) ? "smooth" : "fast");
}

}  // namespace

BENCHMARK(BM_Resample)
    ->ArgsProduct({{3, 5, 6}, {50, 200}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_QImageScaled)->ArgsProduct({{0, 1}, {50, 200}})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Rotate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_QImageTransformed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
