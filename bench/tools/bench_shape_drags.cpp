// 1,000 drag moves of a 2,000-pixel line (9-pixel pen) and of a rectangle on
// a 4000 x 4000 8-bit layer through the tool controller and the straight-line
// and rectangle tools, beside the same drawing-operation and engine calls
// made directly.
#include "BenchRig.h"

#include "raster/DrawingParameters.h"
#include "tools/RectTool.h"
#include "tools/StraightLineTool.h"


#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// Finds what the tool layer adds to a shape drag by timing the same moves as mouse events and as
// bare drawing calls. Each benchmark builds its own Scene, which readies the pen, tool and end
// points before timing starts. ThroughTool sends them through the controller, DirectCalls through
// direct(), and both report moves per second.
constexpr int kSize = 4000, kMoves = 1000, kPen = 9;

enum Shape { Line = 0, Rect = 1 };

struct Scene : benchrig::Rig {
    RectProp rectPanel{nullptr, "RectToolProp"};
    PropObject rectProps{&rectPanel};
    std::unique_ptr<ToolBase> tool;
    Shape shape;
    QPoint start;
    std::vector<QPoint> ends;
    std::vector<QSharedPointer<KanvoxMouseEventWrapper>> moves;

    explicit Scene(Shape s) : Rig(kSize, kSize, 8, 0xff000000, 16), shape(s)
    {
        ctrl.lineSizeChgSlot(QSize(kPen, kPen));
        if (shape == Line) {
            tool = std::make_unique<StraightLineTool>(&win, &ops, &doc, nullptr);
            start = QPoint(2000, 2000);
            // The ends circle the centre at radius 1990, so they stay within 10 to 3990 and the
            // wide pen stays on the layer: i = 0 gives (3990, 2000), i = 250 gives (2000, 3990).
            for (int i = 0; i < kMoves; ++i) {
                const double a = i * 6.283185307179586 / kMoves;
                ends.emplace_back(2000 + int(1990 * std::cos(a)), 2000 + int(1990 * std::sin(a)));
            }
        } else {
            tool = std::make_unique<RectTool>(&win, &ops, &doc, PaintingTool, RectTool::Rectangle, &rectProps);
            start = QPoint(100, 100);
            // The far corner jumps about within 300 to 3899, right of and below start, so the
            // rectangle never flips: i = 100 gives (400, 2000).
            for (int i = 0; i < kMoves; ++i)
                ends.emplace_back(300 + (i * 37) % 3600, 300 + (i * 53) % 3600);
        }
        ctrl.setCurrentTool(tool.get(), false);
        for (const QPoint &p : ends)
            moves.push_back(benchrig::mouse(QEvent::MouseMove, p, Qt::NoButton));
    }
    void press() { ctrl.handleMousePress(benchrig::mouse(QEvent::MouseButtonPress, start, Qt::LeftButton)); }
    void release() { ctrl.handleMouseRelease(benchrig::mouse(QEvent::MouseButtonRelease, ends.back(), Qt::LeftButton)); }

    // What one move of the tool asks of the drawing operations.
    void direct(const QPoint &end)
    {
        std::shared_ptr<KanvoxQPainter> kp = ctrl.layerPainter();
        // Wipes the shape of the move before, which would otherwise stay under the new one.
        doc.currentLayer()->clearDrawingCanvas();
        DrawingParameters p;
        if (shape == Line) {
            p.resetFromKanvoxQPainter(kp.get());
            ops.drawLine(p, start.x(), start.y(), end.x(), end.y(), true, true, allPreview);
        } else {
            // The mitred pen must be back in the painter before p is filled from it, as drawRect
            // is handed only p.
            QPen pen = kp->painter->pen();
            pen.setJoinStyle(Qt::MiterJoin);
            kp->painter->setPen(pen);
            p.resetFromKanvoxQPainter(kp.get());
            // QRect counts both corners as inside: an end of (300, 300) gives a bottom right of
            // (298, 298) and a width of 199.
            ops.drawRect(p, QRect(start, end - QPoint(2, 2)), true, true, allPreview);
        }
    }
};

void ThroughTool(benchmark::State &state)
{
    Scene s(Shape(state.range(0)));
    for (auto _ : state) {
        s.press();
        for (const auto &m : s.moves)
            s.ctrl.handleMouseMove(m);
        state.PauseTiming();
        s.release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMoves);
}

void DirectCalls(benchmark::State &state)
{
    Scene s(Shape(state.range(0)));
    for (auto _ : state) {
        for (const QPoint &p : s.ends)
            s.direct(p);
        state.PauseTiming();
        // The calls above were all previews, so what they left pending is dropped, untimed, before
        // the next round.
        s.ops.cancelPendingRBand();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMoves);
}

// Argument 0: the line, 1: the rectangle.
BENCHMARK(ThroughTool)->Arg(Line)->Arg(Rect)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectCalls)->Arg(Line)->Arg(Rect)->Unit(benchmark::kMillisecond);

} // namespace
