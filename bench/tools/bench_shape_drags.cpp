// 1,000 drag moves of a 2,000-pixel line (9-pixel pen) and of a rectangle on
// a 4000 x 4000 8-bit layer through the tool controller and the straight-line
// and rectangle tools, beside the same drawing-operation and engine calls
// made directly.
#include "document/DocumentHost.h"
#include "document/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "engine/EngineHost.h"
#include "engine/KanvoxDraw.h"
#include "raster/DrawingParameters.h"
#include "tools/RectTool.h"
#include "tools/StraightLineTool.h"
#include "tools/ToolHost.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxIO.h"
#include "view/KanvoxView.h"
#include "view/ViewHost.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kSize = 4000, kMoves = 1000, kPen = 9;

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

QSharedPointer<KanvoxMouseEventWrapper> event(QEvent::Type type, QPoint p, Qt::MouseButton b)
{
    auto *e = new QMouseEvent(type, QPointF(p), b, b, Qt::NoModifier);
    return QSharedPointer<KanvoxMouseEventWrapper>::create(e, true, p.x(), p.y());
}

enum Shape { Line = 0, Rect = 1 };

struct Scene {
    Window win;
    KanvoxDoc doc{&win};
    KanvoxView view{&win, nullptr, &doc};
    KanvoxDraw draw{&win, &doc, &view};
    DrawOpSet ops{&doc, &draw};
    ToolsCtrl ctrl{&win, &ops, &doc, &draw, &view};
    RectProp rectPanel{nullptr, "RectToolProp"};
    PropObject rectProps{&rectPanel};
    std::unique_ptr<ToolBase> tool;
    Shape shape;
    QPoint start;
    std::vector<QPoint> ends;
    std::vector<QSharedPointer<KanvoxMouseEventWrapper>> moves;

    explicit Scene(Shape s) : shape(s)
    {
        win.ctrl = &ctrl;
        win.doc = &doc;
        win.ops = &ops;
        win.draw = &draw;
        win.view = &view;
        doc.newDoc(kSize, kSize, 8, 0xff000000, 16);
        view.documentChangedSlot();
        draw.active = true;
        ctrl.lineSizeChgSlot(QSize(kPen, kPen));
        if (shape == Line) {
            tool = std::make_unique<StraightLineTool>(&win, &ops, &doc, nullptr);
            start = QPoint(2000, 2000);
            for (int i = 0; i < kMoves; ++i) {
                const double a = i * 6.283185307179586 / kMoves;
                ends.emplace_back(2000 + int(1990 * std::cos(a)), 2000 + int(1990 * std::sin(a)));
            }
        } else {
            tool = std::make_unique<RectTool>(&win, &ops, &doc, PaintingTool, RectTool::Rectangle, &rectProps);
            start = QPoint(100, 100);
            for (int i = 0; i < kMoves; ++i)
                ends.emplace_back(300 + (i * 37) % 3600, 300 + (i * 53) % 3600);
        }
        ctrl.setCurrentTool(tool.get(), false);
        for (const QPoint &p : ends)
            moves.push_back(event(QEvent::MouseMove, p, Qt::NoButton));
    }
    void press() { ctrl.handleMousePress(event(QEvent::MouseButtonPress, start, Qt::LeftButton)); }
    void release() { ctrl.handleMouseRelease(event(QEvent::MouseButtonRelease, ends.back(), Qt::LeftButton)); }

    // What one move of the tool asks of the drawing operations.
    void direct(const QPoint &end)
    {
        std::shared_ptr<KanvoxQPainter> kp = ctrl.layerPainter();
        doc.currentLayer()->clearDrawingCanvas();
        DrawingParameters p;
        if (shape == Line) {
            p.resetFromKanvoxQPainter(kp.get());
            ops.drawLine(p, start.x(), start.y(), end.x(), end.y(), true, true, allPreview);
        } else {
            QPen pen = kp->painter->pen();
            pen.setJoinStyle(Qt::MiterJoin);
            kp->painter->setPen(pen);
            p.resetFromKanvoxQPainter(kp.get());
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
        s.ops.cancelPendingRBand();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMoves);
}

// Argument 0: the line, 1: the rectangle.
BENCHMARK(ThroughTool)->Arg(Line)->Arg(Rect)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectCalls)->Arg(Line)->Arg(Rect)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
