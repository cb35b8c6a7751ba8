// The outline of a curve drawn with a 999-pixel slanted pen into the spans
// of a 4000 x 3000 picture, as a move of the B-spline tool draws its last
// two segments: samples a fraction of a pixel apart. Along most of the
// curve the slanted pen goes across its slant, where its stamps leave gaps
// on every row; the back-slanted pen goes along its slant. Beside it the
// reference: the pen stamped at every pixel of the same walk (walked once,
// before timing), each stamp's slabs joined into their rows one by one.
// Both give the same rows, checked first; times per draw.
#include "raster/DrawingParameters.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/Pen.h"
#include "raster/PenShape.h"
#include "raster/SetOfPolygonsOp.h"

#include <benchmark/benchmark.h>

#include <QPoint>
#include <QPointF>
#include <QPolygonF>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

QPointF cubicAt(QPointF p0, QPointF h1, QPointF h2, QPointF p3, double t)
{
    const double u = 1 - t;
    return p0 * (u * u * u) + h1 * (3 * t * u * u) + h2 * (3 * t * t * u) + p3 * (t * t * t);
}

// Two cubic segments from (34, 502) to (1995, 1587), samples about a third
// of a pixel apart.
QPolygonF curve()
{
    const QPointF p[] = {{34, 502}, {1329, 1121}, {1995, 1587}};
    const QPointF h[] = {{480, 700}, {900, 1010}, {1760, 1232}, {1840, 1480}};
    QPolygonF samples;
    for (int s = 0; s < 2; ++s)
        for (int i = s == 0 ? 0 : 1; i <= 2500; ++i)
            samples << cubicAt(p[s], h[2 * s], h[2 * s + 1], p[s + 1], i / 2500.0);
    return samples;
}

struct Target {
    KanvoxSpansImageSet set{kWidth, kHeight};
    DrawingParameters dp;
    explicit Target(int pen, int shape)
    {
        dp.spansImageSet = &set;
        dp.currentSpansImage = set.imageFor(TileTransform());
        dp.width = kWidth;
        dp.height = kHeight;
        dp.penWidth = dp.penHeight = pen;
        dp.scaledPenWidth = dp.scaledPenHeight = pen;
        dp.penShape = PenShape(shape);
        dp.zoom = 1;
    }
    KanvoxSpansImage &image() { return *dp.currentSpansImage; }
};

void drawOutline(DrawingParameters &dp, const QPolygonF &path)
{
    SetOfPolygonsOp<QPolygonF> op;
    op.setFillRule(2);
    op.setPolygons({path});
    op.softwareDraw(dp);
}

// The pixels of the outline drawn one pixel wide.
std::vector<QPoint> walkOf(const QPolygonF &path)
{
    Target thin(1, PenShapeSquare);
    drawOutline(thin.dp, path);
    std::vector<QPoint> points;
    for (int y = 0; y < kHeight; ++y)
        for (const HorizontalSlab &s : thin.image().row(y).slabs())
            for (int x = s.minx; x <= s.maxx; ++x)
                points.emplace_back(x, y);
    return points;
}

void stampEach(Target &t, const Pen &pen, const std::vector<QPoint> &walk)
{
    for (const QPoint &p : walk)
        pen.stampAt(t.dp, p.x(), p.y());
}

std::vector<std::vector<HorizontalSlab>> rowsOf(const KanvoxSpansImage &img)
{
    std::vector<std::vector<HorizontalSlab>> rows(size_t(img.height()));
    for (int y = 0; y < img.height(); ++y)
        rows[size_t(y)] = img.row(y).slabs();
    return rows;
}

void checkEqual(int shape)
{
    static bool checked[8] = {};
    if (checked[shape])
        return;
    checked[shape] = true;
    const QPolygonF path = curve();
    Target drawn(999, shape), stamped(999, shape);
    drawOutline(drawn.dp, path);
    const PenSet pens(stamped.dp);
    stampEach(stamped, pens.filledPen, walkOf(path));
    if (rowsOf(drawn.image()) != rowsOf(stamped.image())) {
        std::fprintf(stderr, "shape %d: the outline differs from the stamps of its walk\n", shape);
        std::exit(1);
    }
}

void countRows(benchmark::State &state, KanvoxSpansImage &img)
{
    size_t slabs = 0;
    int rows = 0;
    for (int y = 0; y < img.height(); ++y) {
        slabs += img.row(y).slabCount();
        rows += !img.row(y).isEmpty();
    }
    state.counters["slabs_per_row"] = double(slabs) / std::max(rows, 1);
}

// range(0): the pen shape.
void BM_Outline(benchmark::State &state)
{
    const int shape = int(state.range(0));
    checkEqual(shape);
    const QPolygonF path = curve();
    Target t(999, shape);
    drawOutline(t.dp, path); // builds the pens
    for (auto _ : state) {
        state.PauseTiming();
        t.image().clear();
        state.ResumeTiming();
        drawOutline(t.dp, path);
        benchmark::DoNotOptimize(t.dp.currentSpansImage);
    }
    countRows(state, t.image());
}

void BM_EachStampJoined(benchmark::State &state)
{
    const int shape = int(state.range(0));
    checkEqual(shape);
    const std::vector<QPoint> walk = walkOf(curve());
    Target t(999, shape);
    const PenSet pens(t.dp);
    for (auto _ : state) {
        state.PauseTiming();
        t.image().clear();
        state.ResumeTiming();
        stampEach(t, pens.filledPen, walk);
        benchmark::DoNotOptimize(t.dp.currentSpansImage);
    }
    countRows(state, t.image());
}

BENCHMARK(BM_Outline)->ArgName("shape")->Arg(PenShapeSlantedLine)->Arg(PenShapeBackSlantedLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EachStampJoined)
    ->ArgName("shape")
    ->Arg(PenShapeSlantedLine)
    ->Arg(PenShapeBackSlantedLine)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
