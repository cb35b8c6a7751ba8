// One redraw of the range picture (300 x 60, start and end, error
// diffusion) beside QPainter filling the same three bands with a linear
// gradient into an image of that size. A drag redraws on every move.
#include "panels/GradientRange.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr int W = 300, H = 60;

void BM_RangePictureRedraw(benchmark::State &state)
{
    QObject app;
    VisualSelectGradientStartEnd strip(&app, nullptr, "visual select gradient min max");
    strip.resize(W, H);
    strip.setFgColor(qRgb(200, 30, 30));
    strip.setBgColor(qRgb(20, 40, 200));
    strip.gradientPatternChangedSlot(FloydSteinberg);
    strip.setFgPartStartOfGradientSlot(0.2);
    strip.setFgPartEndOfGradientSlot(0.7);
    strip.setFgPartType(FgPartStartEnd);
    for (auto _ : state)
        strip.drawPreview();
}
BENCHMARK(BM_RangePictureRedraw)->Unit(benchmark::kMicrosecond);

void BM_QPainterThreeBands(benchmark::State &state)
{
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    const QColor fg(200, 30, 30), bg(20, 40, 200);
    auto mix = [&](double share) {
        return QColor::fromRgbF(fg.redF() * share + bg.redF() * (1 - share),
                                fg.greenF() * share + bg.greenF() * (1 - share),
                                fg.blueF() * share + bg.blueF() * (1 - share));
    };
    const int a = H / 3;
    for (auto _ : state) {
        QPainter p(&image);
        QLinearGradient top(0, 0, W - 1, 0);
        top.setColorAt(0, fg);
        top.setColorAt(1, bg);
        p.fillRect(QRect(0, 0, W, a), top);
        p.fillRect(QRect(0, a - 1, W, H - 2 * a + 1), QColor(127, 127, 127));
        QLinearGradient bottom(0, 0, W - 1, 0);
        bottom.setColorAt(0, mix(0.7));
        bottom.setColorAt(1, mix(0.2));
        p.fillRect(QRect(0, H - a, W, a), bottom);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QPainterThreeBands)->Unit(benchmark::kMicrosecond);

} // namespace
