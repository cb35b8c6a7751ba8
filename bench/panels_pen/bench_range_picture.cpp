// The range picture (300 x 60, start and end, error diffusion) beside
// QPainter drawing the same picture: the three bands, each gradient band
// dithered to the two colours by Qt's error diffusion, and the marks. A drag
// changes only the range, which leaves the top band as it was; a new colour
// redraws everything. Before timing, both pictures are checked to hold the
// same share of foreground in each band.
#include "panels/GradientRange.h"

#include "document/Layer.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int W = 300, H = 60, A = H / 3;
constexpr QRgb kFg = 0xffc81e1e, kBg = 0xff1428c8, kOtherFg = 0xffc8c81e;
constexpr double kStart = 0.2, kEnd = 0.7;

struct Strip {
    VisualSelectGradientStartEnd strip{nullptr, nullptr, "visual select gradient min max"};
    Strip()
    {
        strip.resize(W, H);
        strip.setFgColor(kFg);
        strip.setBgColor(kBg);
        strip.gradientPatternChangedSlot(FloydSteinberg);
        strip.setFgPartStartOfGradientSlot(kStart);
        strip.setFgPartEndOfGradientSlot(kEnd);
        strip.setFgPartType(FgPartStartEnd);
    }
    QRgb pixel(int x, int y) const { return strip.previewLayer()->imageBuf.pixel(x, y); }
};

// One gradient band: grey from `from` to `to` share of foreground, dithered
// to black and white, then shown in the two colours.
QImage ditheredBand(int w, int h, double from, double to)
{
    QImage grey(w, h, QImage::Format_RGB32);
    QPainter p(&grey);
    QLinearGradient g(0, 0, w - 1, 0);
    g.setColorAt(0, QColor::fromRgbF(from, from, from));
    g.setColorAt(1, QColor::fromRgbF(to, to, to));
    p.fillRect(grey.rect(), g);
    p.end();
    QImage mono = grey.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::DiffuseDither);
    for (int i = 0; i < mono.colorCount(); ++i)
        mono.setColor(i, qGray(mono.color(i)) > 127 ? kFg : kBg);
    return mono;
}

void drawPeer(QImage &image, double start, double end)
{
    QPainter p(&image);
    p.drawImage(0, 0, ditheredBand(W, A, 0.0, 1.0));
    p.fillRect(QRect(0, A - 1, W, H - 2 * A + 1), QColor(127, 127, 127));
    p.drawImage(0, H - A, ditheredBand(W, A, start, end));
    p.setPen(QPen(QColor(255, 255, 255), 3));
    const int sx = int(std::round((W - 1) * start)), ex = int(std::round((W - 1) * end));
    p.drawLine(sx, 0, sx, A - 2);
    p.drawLine(sx, A - 1, 0, H - A - 1);
    p.drawLine(ex, 0, ex, A - 2);
    p.drawLine(ex, A - 1, W - 1, H - A - 1);
    p.end();
}

template <typename Pixel>
double fgShare(const Pixel &pixel, int y1, int y2)
{
    int fg = 0, n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = 0; x < W; ++x) {
            const QRgb c = pixel(x, y) | 0xff000000u;
            if (c == kFg || c == kBg) {
                fg += c == kFg;
                ++n;
            }
        }
    return n ? double(fg) / n : -1.0;
}

bool samePicture()
{
    Strip s;
    QImage peer(W, H, QImage::Format_ARGB32_Premultiplied);
    drawPeer(peer, kStart, kEnd);
    const auto ours = [&](int x, int y) { return s.pixel(x, y); };
    const auto theirs = [&](int x, int y) { return peer.pixel(x, y); };
    for (const auto &band : {std::make_pair(0, A - 2), std::make_pair(H - A, H - 1)}) {
        const double a = fgShare(ours, band.first, band.second), b = fgShare(theirs, band.first, band.second);
        if (a < 0 || std::fabs(a - b) > 0.05) {
            fprintf(stderr, "rows %d-%d: foreground share %.3f beside %.3f\n", band.first, band.second, a, b);
            return false;
        }
    }
    return true;
}

// A drag: each step moves the start mark.
void BM_RangePictureDrag(benchmark::State &state)
{
    Strip s;
    bool flip = false;
    for (auto _ : state) {
        s.strip.setFgPartStartOfGradientSlot(flip ? kStart : kStart + 0.05);
        flip = !flip;
    }
}
BENCHMARK(BM_RangePictureDrag)->Unit(benchmark::kMicrosecond);

// A new colour: the whole picture.
void BM_RangePictureFull(benchmark::State &state)
{
    Strip s;
    bool flip = false;
    for (auto _ : state) {
        s.strip.setFgColor(flip ? kFg : kOtherFg);
        flip = !flip;
    }
}
BENCHMARK(BM_RangePictureFull)->Unit(benchmark::kMicrosecond);

void BM_QPainterDitheredBands(benchmark::State &state)
{
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        drawPeer(image, kStart, kEnd);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QPainterDitheredBands)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!samePicture())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
