// 1,000 hovering moves with a circle pen preview on a 4000 x 4000 8-bit
// layer through the tool controller and a painting tool, beside the same
// drawing-operation and engine calls made directly.
#include "document/DocumentHost.h"
#include "document/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "engine/EngineHost.h"
#include "engine/KanvoxDraw.h"
#include "raster/DrawingParameters.h"
#include "tools/ToolBase.h"
#include "tools/ToolHost.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxIO.h"
#include "view/KanvoxView.h"
#include "view/ViewHost.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kSize = 4000, kMoves = 1000;

struct Window : ToolWindow, ViewWindow, DocumentWindow, EngineWindow {
    ToolsCtrl *ctrl = nullptr;
    KanvoxDoc *doc = nullptr;
    DrawOpSet *ops = nullptr;
    KanvoxDraw *draw = nullptr;
    KanvoxView *view = nullptr;
    std::unique_ptr<KanvoxIO> io;

    KanvoxAppBase *appBase() override { return nullptr; }
    ToolsCtrl *toolsCtrl() override { return ctrl; }
    KanvoxDoc *document() override { return doc; }
    DrawOpSet *drawOpSet() override { return ops; }
    KanvoxDraw *engine() override { return draw; }
    KanvoxView *mainView() override { return view; }
    ToolCommonProp *commonProp() override { return nullptr; }
    ToolBrushList *toolBrushList() override { return nullptr; }
    ToolBase *brushTool() override { return nullptr; }
    bool crosshairView() const override { return false; }
    bool penPreview() const override { return true; }
    KanvoxIO *viewRenderer() override
    {
        if (!io)
            io = std::make_unique<KanvoxIO>(this);
        return io.get();
    }
    bool antialiasView() const override { return false; }
    int viewTransparencyMode(Layer *) override { return 0; }
    void windowKeyPressEvent(QKeyEvent *) override {}
    QWidget *centralContainer() override { return nullptr; }
    bool isShuttingDown() const override { return false; }
    void executeFromMainLoop(std::function<void()> fn) override { fn(); }
    KanvoxApp *imageOwner() override { return nullptr; }
    QObject *windowObject() override { return nullptr; }
    QRgb bgColorRgb() const override { return 0xffffffff; }
    void *imageOps() override { return nullptr; }
    bool hasCurrentTool() override { return ctrl && ctrl->currentTool(); }
    bool currentToolNeedsPixelImage() override { return false; }
    bool currentToolNeedsSpansImageSet() override { return true; }
};

// A painting tool that shows the pen outline on every move.
struct PreviewTool : ToolBase {
    using ToolBase::ToolBase;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter) override
    {
        DrawingParameters p;
        p.initFromKanvoxQPainter(painter);
        drawPenPreview(app->document(), app->drawOpSet(), p, int(e->x * invZoomX), int(e->y * invZoomY));
    }
};

struct Scene {
    Window win;
    KanvoxDoc doc{&win};
    KanvoxView view{&win, nullptr, &doc};
    KanvoxDraw draw{&win, &doc, &view};
    DrawOpSet ops{&doc, &draw};
    ToolsCtrl ctrl{&win, &ops, &doc, &draw, &view};
    PreviewTool tool{&win, PaintingTool, nullptr};
    std::vector<QSharedPointer<KanvoxMouseEventWrapper>> moves;

    explicit Scene(int pen)
    {
        win.ctrl = &ctrl;
        win.doc = &doc;
        win.ops = &ops;
        win.draw = &draw;
        win.view = &view;
        doc.newDoc(kSize, kSize, 8, 0xff000000, 16);
        view.documentChangedSlot();
        draw.active = true;
        ctrl.lineSizeChgSlot(QSize(pen, pen));
        ctrl.setCurrentTool(&tool, false);
        for (int i = 0; i < kMoves; ++i) {
            const int x = 200 + (i * 37) % 3600, y = 200 + (i * 53) % 3600;
            auto *e = new QMouseEvent(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            moves.push_back(QSharedPointer<KanvoxMouseEventWrapper>::create(e, true, x, y));
        }
    }

    // The circle branch of the preview, called directly.
    void direct(const KanvoxMouseEventWrapper &w, int pen)
    {
        std::shared_ptr<KanvoxQPainter> kp = ctrl.layerPainter();
        DrawingParameters p;
        p.initFromKanvoxQPainter(kp.get());
        const bool flag = ops.engineModeFlag();
        ops.setEngineModeFlag(false);
        p.painter->save();
        p.setScaledPenSize(pen, pen);
        p.penShape = PenShapeCircle;
        Layer *layer = doc.currentLayer();
        layer->resetDrawingCanvas();
        p.setPenSize(QSize(1, 1));
        p.setScaledPenSize(1.0, 1.0);
        if (pen == 1) {
            ops.drawLine(p, w.x, w.y, w.x, w.y, true, true, temporaryDrawing);
        } else {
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

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
