// The pen sweep of a drag's tenth move on a true-colour layer, at the
// sixteenfold oversampling of its antialiased edges, beside the same draw
// at the 8-bit picture's scale: a 4000 x 3000 picture, round and
// back-slanted pens of 255 and 999 pixels, the line, the brush's one-move
// segment, the circle, the elliptic arc and the Bezier curve.
#include "raster/DrawOp.h"
#include "raster/DrawingParameters.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/Pen.h"
#include "raster/PenShape.h"
#include "raster/RealEllipArcOp.h"

#include <benchmark/benchmark.h>

#include <QPoint>
#include <QPointF>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

enum Figure { Line, BrushMove, Circle, Arc, Bezier };

void drawFigure(Figure f, DrawingParameters &dp)
{
    switch (f) {
    case Line: {
        LineOp op;
        op.setLine(300, 200, 1400, 850);
        op.softwareDraw(dp);
        break;
    }
    case BrushMove: {
        LineOp op;
        op.setLine(1290, 785, 1400, 850);
        op.softwareDraw(dp);
        break;
    }
    case Circle: {
        EllipseOp op;
        op.shapeRect = AxisParallelRect(300, 200, 1400, 1300);
        op.softwareDraw(dp);
        break;
    }
    case Arc: {
        RealEllipArcOp op;
        op.setFromThreePoints(QPointF(300, 200), QPointF(1200, 200), QPointF(1400, 850));
        op.softwareDraw(dp);
        break;
    }
    case Bezier: {
        const std::vector<QPoint> polygon = {{300, 700}, {1200, 650}, {1400, 850}, {400, 250}};
        const std::vector<int> starts = {0};
        BezierOp op;
        op.controlPolygon = &polygon;
        op.segmentStarts = &starts;
        op.softwareDraw(dp);
        break;
    }
    }
}

// range(0): figure, range(1): pen size, range(2): shape, range(3): oversampling.
void BM_Sweep(benchmark::State &state)
{
    const int zoom = int(state.range(3));
    KanvoxSpansImageSet set(kWidth * zoom, kHeight * zoom);
    DrawingParameters dp;
    dp.spansImageSet = &set;
    dp.currentSpansImage = set.imageFor(TileTransform());
    dp.width = kWidth * zoom;
    dp.height = kHeight * zoom;
    dp.penWidth = dp.penHeight = int(state.range(1));
    dp.scaledPenWidth = dp.scaledPenHeight = double(state.range(1));
    dp.penShape = PenShape(state.range(2));
    dp.zoom = zoom;
    drawFigure(Figure(state.range(0)), dp); // builds the pens
    int rows = 0;
    size_t drawn = 0;
    for (int y = 0; y < dp.height; ++y) {
        rows += !dp.currentSpansImage->row(y).isEmpty();
        drawn += dp.currentSpansImage->row(y).slabs().size();
    }
    const uint64_t slabs = Pen::spanSlabWrites(), joins = KanvoxSpansImage::rowJoinCount(),
                   weighed = Pen::sweepComparisons();
    for (auto _ : state) {
        state.PauseTiming();
        dp.currentSpansImage->clear();
        state.ResumeTiming();
        drawFigure(Figure(state.range(0)), dp);
        benchmark::DoNotOptimize(dp.currentSpansImage);
    }
    // Slabs laid, row joins and pen row ends weighed per covered row, per
    // draw, and the slabs a covered row ends with.
    const double draws = double(state.iterations()) * std::max(rows, 1);
    state.counters["slabs_per_row"] = double(Pen::spanSlabWrites() - slabs) / draws;
    state.counters["joins_per_row"] = double(KanvoxSpansImage::rowJoinCount() - joins) / draws;
    state.counters["drawn_per_row"] = double(drawn) / std::max(rows, 1);
    state.counters["weighed_per_row"] = double(Pen::sweepComparisons() - weighed) / draws;
}

void cases(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"figure", "pen", "shape", "zoom"});
    const int back = PenShapeBackSlantedLine, round = PenShapeCircle;
    const int rows[][3] = {{Line, 255, back},  {BrushMove, 999, back}, {Circle, 255, back}, {Arc, 999, back},
                           {Bezier, 255, back}, {Circle, 999, round},  {Circle, 255, round}};
    for (const auto &r : rows)
        for (int zoom : {16, 1})
            b->Args({r[0], r[1], r[2], zoom});
}

BENCHMARK(BM_Sweep)->Apply(cases)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
