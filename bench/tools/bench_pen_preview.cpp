// 1,000 hovering moves with a circle pen preview on a 4000 x 4000 8-bit
// layer through the tool controller and a painting tool, beside the same
// drawing-operation and engine calls made directly.
#include "BenchRig.h"

#include "raster/DrawingParameters.h"
#include "tools/ToolBase.h"


#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Measures what the tool controller and the tool add to drawing a circle pen preview. Scene
// extends the rig with a tool and a ready list of mouse moves. ThroughTool sends the moves to the
// controller, which has PreviewTool as its current tool, while DirectCalls passes the same moves
// to Scene::direct(), which sets up the parameters and draws by itself. The benchmark argument is
// the pen size in both.
constexpr int kSize = 4000, kMoves = 1000;

// A painting tool that shows the pen outline on every move.
struct PreviewTool : ToolBase {
    using ToolBase::ToolBase;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override
    {
        DrawingParameters p;
        p.initFromKanvoxQPainter(painter);
        // Mouse positions are turned into layer pixels by the inverse zoom, then cut to whole
        // numbers.
        drawPenPreview(app->document(), app->drawOpSet(), p, int(e->x * invZoomX), int(e->y * invZoomY));
    }
};

struct Scene : benchrig::Rig {
    PreviewTool tool{&win, PaintingTool, nullptr};
    std::vector<QSharedPointer<KanvoxMouseEventWrapper>> moves;

    explicit Scene(int pen) : Rig(kSize, kSize, 8, 0xff000000, 16)
    {
        ctrl.lineSizeChgSlot(QSize(pen, pen));
        ctrl.setCurrentTool(&tool, false);
        for (int i = 0; i < kMoves; ++i) {
            // Stays within 200 to 3799, so even the 101 pixel pen lies inside the layer. Move 100
            // goes to (300, 1900). 37 and 53 share no factor with 3600, so no column or row
            // repeats within the 1,000 moves.
            const int x = 200 + (i * 37) % 3600, y = 200 + (i * 53) % 3600;
            moves.push_back(benchrig::mouse(QEvent::MouseMove, QPoint(x, y)));
        }
    }

    // The circle branch of the preview, called directly.
    void direct(const KanvoxMouseEventWrapper &w, int pen)
    {
        std::shared_ptr<KanvoxQPainter> kp = ctrl.layerPainter();
        DrawingParameters p;
        p.initFromKanvoxQPainter(kp.get());
        // Kept so that the flag can be put back after drawing.
        const bool flag = ops.engineModeFlag();
        ops.setEngineModeFlag(false);
        p.painter->save();
        p.setScaledPenSize(pen, pen);
        p.penShape = PenShapeCircle;
        Layer *layer = doc.currentLayer();
        layer->resetDrawingCanvas();
        // The outline itself is drawn one pixel thin; the pen's size survives only in the
        // rectangle below.
        p.setPenSize(QSize(1, 1));
        p.setScaledPenSize(1.0, 1.0);
        if (pen == 1) {
            ops.drawLine(p, w.x, w.y, w.x, w.y, true, true, temporaryDrawing);
        } else {
            // Pen 9 at x = 300 gives l = int(296.25) = 296 and d = 8. QRect includes both corners,
            // so the box spans 296 to 303.
            const int l = int(w.x - (pen - 1) * 0.5 + 0.25), t = int(w.y - (pen - 1) * 0.5 + 0.25);
            const int d = int(pen - 1 + 0.5);
            ops.drawEllipse(p, QRect(QPoint(l, t), QPoint(l + d - 1, t + d - 1)), true, true, temporaryDrawing);
        }
        p.painter->restore();
        ops.setEngineModeFlag(flag);
    }
};

void ThroughTool(benchmark::State &state)
{
    Scene s(int(state.range(0)));
    for (auto _ : state) {
        for (const auto &m : s.moves)
            s.ctrl.handleMouseMove(m);
    }
    // Counts single moves, so the reported rate is moves per second.
    state.SetItemsProcessed(state.iterations() * kMoves);
}

void DirectCalls(benchmark::State &state)
{
    const int pen = int(state.range(0));
    Scene s(pen);
    for (auto _ : state) {
        for (const auto &m : s.moves)
            s.direct(*m, pen);
    }
    state.SetItemsProcessed(state.iterations() * kMoves);
}

BENCHMARK(ThroughTool)->Arg(1)->Arg(9)->Arg(31)->Arg(101)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectCalls)->Arg(1)->Arg(9)->Arg(31)->Arg(101)->Unit(benchmark::kMillisecond);

} // namespace
