// A brush stroke of 1,000 moves on a 4000 x 4000 8-bit layer in the real
// window: each move sent through the view's signal and handed on by the
// tool controller (its delayed move flushed per move, so that every move is
// drawn as by the tool alone), beside the same moves given to the brush tool
// directly. Between strokes the event loop runs until the window's delayed
// commands have fired, as it would between a user's strokes. A third run
// sends the moves with the event loop running after each, unflushed: moves
// that come within the controller's delay are dropped, as in use.
#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/PenBrushUtil.h"
#include "tools/ToolBase.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kSize = 4000, kMoves = 1000;

QSharedPointer<KanvoxMouseEventWrapper> event(QEvent::Type type, QPoint p, Qt::MouseButton button,
                                              Qt::MouseButtons buttons)
{
    auto *e = new QMouseEvent(type, QPointF(p), button, buttons, Qt::NoModifier);
    return QSharedPointer<KanvoxMouseEventWrapper>::create(e, true, p.x(), p.y());
}

struct Scene {
    std::unique_ptr<KanvoxApp> win{new KanvoxApp(nullptr, 1)};
    ToolsCtrl *ctrl = nullptr;
    ToolBase *brush = nullptr;
    QSharedPointer<KanvoxMouseEventWrapper> press, release;
    std::vector<QSharedPointer<KanvoxMouseEventWrapper>> moves;

    Scene()
    {
        win->document()->newDoc(kSize, kSize, 8, 0xffffffff, 16);
        win->canvasView()->documentChangedSlot();
        ctrl = win->toolController();
        brush = win->namedTool("brushTool");
        ctrl->setCurrentTool(brush, false);
        const KanvoxImage &img = win->document()->currentLayer()->imageBuf;
        win->penBrushPanel()->setBgFgIndxCol(1, img.color(1), 0, img.color(0));
        press = event(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < kMoves; ++i) {
            const int x = 100 + (i * 37) % 3800, y = 100 + (i * 3) % 3800;
            moves.push_back(event(QEvent::MouseMove, QPoint(x, y), Qt::NoButton, Qt::LeftButton));
        }
        release = event(QEvent::MouseButtonRelease, QPoint(moves.back()->x, moves.back()->y), Qt::LeftButton,
                        Qt::NoButton);
    }
    // Undo records of the last stroke are dropped outside the timing.
    void dropUndo() { win->undoStore()->undoStack.clear(); }
    // Runs the event loop until no delayed command of the window and no
    // timer of the controller is left; false when they do not all fire.
    bool waiting() const { return win->pendingCommandCount() > 0 || ctrl->timersRunning(); }
    bool settle()
    {
        for (int round = 0; round < 10000 && waiting(); ++round)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return !waiting();
    }

    void throughView()
    {
        KanvoxView *view = win->canvasView();
        emit view->mousePressSig(press);
        for (const auto &m : moves) {
            emit view->mouseMoveSig(m);
            ctrl->flushMoves();
        }
        emit view->mouseReleaseSig(release);
    }
    // The moves as they come in use: the event loop runs after each and the
    // controller's delayed move fires when it is due.
    void throughLoop()
    {
        KanvoxView *view = win->canvasView();
        emit view->mousePressSig(press);
        for (const auto &m : moves) {
            emit view->mouseMoveSig(m);
            QCoreApplication::processEvents();
        }
        emit view->mouseReleaseSig(release);
    }
    void direct()
    {
        std::shared_ptr<KanvoxQPainter> painter = ctrl->layerPainter();
        brush->mousePressed(press, painter.get());
        for (const auto &m : moves)
            brush->mouseMoved(m, painter.get());
        brush->mouseReleased(release, painter.get());
    }
    // The drawn pixels of the layer.
    int strokePixels() const
    {
        const KanvoxImage &img = win->document()->currentLayer()->imageBuf;
        int n = 0;
        for (int y = 0; y < img.height(); ++y) {
            const uint8_t *row = img.scanLine(y);
            for (int x = 0; x < img.width(); ++x)
                n += row[x] != 0;
        }
        return n;
    }
};

// Both paths must draw the same stroke before either is timed.
bool samePixels()
{
    Scene a, b;
    a.throughView();
    b.direct();
    const int n = a.strokePixels();
    return n > 0 && n == b.strokePixels();
}

// Times the stroke; between strokes its undo records go and the event loop
// runs until the delayed moves have fired.
void timeStrokes(benchmark::State &state, void (Scene::*stroke)())
{
    Scene s;
    for (auto _ : state) {
        (s.*stroke)();
        state.PauseTiming();
        s.dropUndo();
        if (!s.settle()) {
            state.SkipWithError("delayed moves did not fire");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMoves);
}

void ThroughViewAndController(benchmark::State &state)
{
    timeStrokes(state, &Scene::throughView);
}

void DirectToTool(benchmark::State &state)
{
    timeStrokes(state, &Scene::direct);
}

void ThroughEventLoop(benchmark::State &state)
{
    timeStrokes(state, &Scene::throughLoop);
}

BENCHMARK(ThroughViewAndController)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectToTool)->Unit(benchmark::kMillisecond);
BENCHMARK(ThroughEventLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConfigDefaults();
    if (!samePixels()) {
        fprintf(stderr, "the two paths draw different strokes\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
