// The frieze strip of a 2000 x 1000 RGBA layer with a mask ("p2mm", eight
// copies resized over 8,000 pixels) beside QPainter drawing the same
// mirrored, stretched copies into an image of the strip's size; and weave
// guessing on a 2000 x 2000 indexed image on all cores beside one thread.
#include "dialogs/GuessWeaveDialog.h"
#include "dialogs/RepeatLayerOneDirection.h"
#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

namespace {

// Each copy gets 8000 / 8 = 1000 pixels of the strip, half the layer's width, so the copies really
// are rescaled.
constexpr int layerW = 2000, layerH = 1000, copies = 8, stripLength = 8000;

KanvoxImage rgbaLayer()
{
    KanvoxImage img;
    img.create(layerW, layerH, 32);
    for (int y = 0; y < layerH; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(img.scanLine(y));
        // An opaque pattern that varies in both directions; BM_FriezeQPainter fills its image by
        // the same formula, so both sides work on equal pixels.
        for (int x = 0; x < layerW; ++x)
            row[x] = qRgba(x & 255, y & 255, (x ^ y) & 255, 255);
    }
    return img;
}

QImage layerMask()
{
    QImage m = newMonoMask(layerW, layerH);
    // Sets each mask bit, so the mask covers the whole layer.
    m.fill(0xff);
    return m;
}

void BM_FriezeCompute(benchmark::State &state)
{
    const KanvoxImage img = rgbaLayer();
    const QImage mask = layerMask();
    uint8_t trans[256] = {};
    for (auto _ : state) {
        // Built anew in each pass, so the set-up is timed along with compute(). The image, mask
        // and table are passed by address and outlive it.
        RepeatLayerOneDirection e(nullptr, &img, &mask, trans);
        e.setRepeatType(RepeatType::p2mm());
        e.setTimes(copies);
        e.setPixels(stripLength);
        e.setResize(true);
        benchmark::DoNotOptimize(e.compute());
        benchmark::DoNotOptimize(e.resultImage().bits());
    }
    // The strip is two layers high: 8000 x 2 x 1000 = 16,000,000 pixels.
    state.counters["pixels"] = double(stripLength) * 2 * layerH;
}
BENCHMARK(BM_FriezeCompute)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FriezeQPainter(benchmark::State &state)
{
    QImage img(layerW, layerH, QImage::Format_ARGB32);
    for (int y = 0; y < layerH; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < layerW; ++x)
            row[x] = qRgba(x & 255, y & 255, (x ^ y) & 255, 255);
    }
    const QImage mask = layerMask();
    for (auto _ : state) {
        // Bit 0 of the index mirrors left to right, bit 1 top to bottom; the drawing loop builds
        // its index the same way. Mirroring is inside the timed loop.
        QImage variants[4] = {img, img.mirrored(true, false), img.mirrored(false, true), img.mirrored(true, true)};
        QImage maskVariants[4] = {mask, mask.mirrored(true, false), mask.mirrored(false, true),
                                  mask.mirrored(true, true)};
        QImage out(stripLength, 2 * layerH, QImage::Format_ARGB32);
        out.fill(0);
        QImage outMask(stripLength, 2 * layerH, QImage::Format_MonoLSB);
        outMask.fill(0);
        {
            // Both painters end with this block, before bits() is called on the images they draw
            // into.
            QPainter p(&out);
            QPainter pm(&outMask);
            // Replaces the target pixels, alpha included, instead of blending them with the
            // cleared image.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            const double step = double(stripLength) / copies;
            for (int k = 0; k < copies; ++k) {
                // Both edges are rounded from the same products, so one copy's x1 is the next
                // one's x0 and no gap or overlap appears. Copy 3 runs from 3000 to 4000.
                const int x0 = int(k * step + 0.5), x1 = int((k + 1) * step + 0.5);
                for (int j = 0; j < 2; ++j) {
                    // Odd copies are mirrored left to right and the lower row top to bottom: k =
                    // 3, j = 1 gives 3, mirrored both ways.
                    const int v = (k & 1) | (j << 1);
                    const QRect target(x0, j * layerH, x1 - x0, layerH);
                    p.drawImage(target, variants[v]);
                    pm.drawImage(target, maskVariants[v]);
                }
            }
        }
        benchmark::DoNotOptimize(out.bits());
        benchmark::DoNotOptimize(outMask.bits());
    }
}
BENCHMARK(BM_FriezeQPainter)->Unit(benchmark::kMillisecond)->UseRealTime();

KanvoxImage weaveImage()
{
    KanvoxImage img;
    img.create(2000, 2000, 8);
    QRgb table[256];
    // Red equals the index, so no two of the 256 colours are the same.
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, (i * 37) & 255, (i * 101) & 255);
    img.setColorTable(table, 256);
    // Blocks 16 wide and 20 high, with 5 added where x * y is a multiple of 17. At x = 20, y = 45
    // the index is 1 * 7 + 2 * 13 = 33.
    for (int y = 0; y < 2000; ++y)
        for (int x = 0; x < 2000; ++x)
            img.scanLine(y)[x] = uint8_t(((x / 16) * 7 + (y / 20) * 13 + ((x * y) % 17 == 0 ? 5 : 0)) & 255);
    return img;
}

void BM_GuessWeave(benchmark::State &state)
{
    // The image is made once, outside the timed loop, and the guess is only timed, not checked.
    const KanvoxImage img = weaveImage();
    const int threads = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(GuessWeaveDialog::guessWeave(img, 3, 3, threads));
}
// 0: one thread per core; 1: the plain one-thread loop.
BENCHMARK(BM_GuessWeave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
