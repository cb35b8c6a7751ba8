// 1,000 segments of 100 pixels with circle pens, and a 10,000-vertex star
// filled even-odd and non-zero, each beside QPainter drawing the same shapes
// without antialiasing on a Format_Mono image.
#include "raster/DrawOp.h"
#include "raster/DrawingParameters.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/Pen.h"
#include "raster/SetOfPolygonsOp.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Times LineOp and SetOfPolygonsOp on a one-bit image, LineOp again on a spans set, and QPainter
// on the same coordinates. The line cases read one shared segment list, so their rows for equal
// pen sizes compare directly. The image cases keep drawing over the same target from one iteration
// to the next, while the spans case starts each iteration with a new set. The benchmark argument
// is the pen diameter for lines and the fill rule for the star, 0 being even-odd.
const int kLineTarget = 4096;
const int kSegments = 1000;
const int kStarTarget = 8192;
const int kStarVertices = 10000;

struct Segment {
    int x0, y0, x1, y1;
};

const std::vector<Segment> &segments()
{
    // The fixed seed repeats the same list from run to run, and the static builds it once, at the
    // first call. Starts lie between 200 and 3896 and ends at most 100 pixels away, so within 100
    // to 3996; even the 101-pixel pen, reaching about 50 further, stays inside the 4096 target.
    static std::vector<Segment> s = [] {
        std::vector<Segment> v;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> pos(200, kLineTarget - 200), ang(0, 2 * M_PI);
        for (int i = 0; i < kSegments; ++i) {
            const double x = pos(rng), y = pos(rng), a = ang(rng);
            v.push_back({int(x), int(y), int(std::lround(x + 100 * std::cos(a))), int(std::lround(y + 100 * std::sin(a)))});
        }
        return v;
    }();
    return s;
}

QImage monoLsb(int size)
{
    QImage img(size, size, QImage::Format_MonoLSB);
    img.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    // A new QImage holds uninitialised pixels, so this fill is what sets the whole target to index
    // 0.
    img.fill(0);
    return img;
}

void BM_LineOpMono(benchmark::State &state)
{
    const int d = int(state.range(0));
    QImage img = monoLsb(kLineTarget);
    DrawingParameters dp;
    dp.initFromImage(&img);
    dp.penWidth = dp.penHeight = d;
    dp.scaledPenWidth = dp.scaledPenHeight = d;
    PenSet pens(dp); // one set for the stroke, as a brush stroke keeps it
    LineOp op;
    op.lentPenSet = &pens;
    for (auto _ : state) {
        for (const Segment &s : segments()) {
            op.setLine(s.x0, s.y0, s.x1, s.y1);
            op.softwareDraw(dp);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSegments);
}

void BM_LineOpSpans(benchmark::State &state)
{
    const int d = int(state.range(0));
    for (auto _ : state) {
        // A new set keeps the spans of one iteration from changing the work of the next, and the
        // pause leaves its setup out of the time. The destructors run at the end of the body, with
        // the timer on again.
        state.PauseTiming();
        KanvoxSpansImageSet set(kLineTarget, kLineTarget);
        DrawingParameters dp;
        dp.initFromSpansImageSet(nullptr, &set);
        dp.penWidth = dp.penHeight = d;
        dp.scaledPenWidth = dp.scaledPenHeight = d;
        PenSet pens(dp);
        LineOp op;
        op.lentPenSet = &pens;
        state.ResumeTiming();
        for (const Segment &s : segments()) {
            op.setLine(s.x0, s.y0, s.x1, s.y1);
            op.softwareDraw(dp);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSegments);
}

void BM_QPainterLines(benchmark::State &state)
{
    const int d = int(state.range(0));
    QImage img(kLineTarget, kLineTarget, QImage::Format_Mono);
    img.fill(0);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::color1, d, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (auto _ : state) {
        for (const Segment &s : segments())
            p.drawLine(s.x0, s.y0, s.x1, s.y1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSegments);
}

QPolygon star()
{
    QPolygon p;
    const double c = kStarTarget / 2.0;
    for (int i = 0; i < kStarVertices; ++i) {
        // Radii alternate between about 3932 and 2458 around the centre 4096, which keeps the
        // points inside the target. Each step turns 37/10000 of a circle, about 1.33 degrees, so
        // the path goes round 37 times. That count is odd, so both rules fill the core and differ
        // only among the crossing spikes.
        const double r = (i % 2 == 0 ? 0.48 : 0.30) * kStarTarget;
        // Each spike steps over several others so that edges cross.
        const double a = 2 * M_PI * double(i) * 37.0 / kStarVertices;
        p << QPoint(int(c + r * std::cos(a)), int(c + r * std::sin(a)));
    }
    return p;
}

void BM_PolygonFill(benchmark::State &state)
{
    const int rule = int(state.range(0));
    QImage img = monoLsb(kStarTarget);
    DrawingParameters dp;
    dp.initFromImage(&img);
    dp.penWidth = dp.penHeight = 0;
    dp.fill = true;
    SetOfPolygonsOp<QPolygon> op;
    op.setPolygons({star()});
    op.setFillRule(rule);
    for (auto _ : state) {
        op.softwareDraw(dp);
        benchmark::ClobberMemory();
    }
}

void BM_QPainterPolygonFill(benchmark::State &state)
{
    const int rule = int(state.range(0));
    QImage img(kStarTarget, kStarTarget, QImage::Format_Mono);
    img.fill(0);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    const QPolygon poly = star();
    for (auto _ : state) {
        p.drawPolygon(poly, rule == 0 ? Qt::OddEvenFill : Qt::WindingFill);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_LineOpMono)->Arg(1)->Arg(9)->Arg(31)->Arg(101)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterLines)->Arg(1)->Arg(9)->Arg(31)->Arg(101)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineOpSpans)->Arg(1)->Arg(9)->Arg(31)->Arg(101)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterPolygonFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
