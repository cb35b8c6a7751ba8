// A brush stroke of 1,000 moves on a 4000 x 4000 8-bit layer in the real
// window: each move sent through the view's signal and handed on by the
// tool controller (its delayed move flushed per move, so that every move is
// drawn as by the tool alone), beside the same moves given to the brush tool
// directly. Between strokes the event loop runs until the window's delayed
// commands have fired, as it would between a user's strokes. A third run
// sends the moves with the event loop running after each, unflushed: moves
// that come within the controller's delay are dropped, as in use.
//
// All of them share one window, made once and warmed by every path before
// any timing, so that each path meets the same layer pages, the same state
// of the allocator (the undo records dropped between strokes) and the same
// parts of the window made on first use; which benchmark runs first then no
// longer decides how fast the next one is. WindowBesideTool runs the view's
// path and the tool alone by turns within each iteration (their order
// swapped each time) and reports both, for the moves alone and for the
// whole stroke, with their ratios.
#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/EngineClock.h"
#include "engine/KanvoxDraw.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/PenBrushUtil.h"
#include "tools/ToolBase.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kSize = 4000, kMoves = 1000;

using Clock = std::chrono::steady_clock;

// Where a stroke notes the moment its last move was handled; null: nowhere.
void stamp(Clock::time_point *at)
{
    if (at)
        *at = Clock::now();
}

QSharedPointer<KanvoxMouseEventWrapper> event(QEvent::Type type, QPoint p, Qt::MouseButton button,
                                              Qt::MouseButtons buttons)
{
    auto *e = new QMouseEvent(type, QPointF(p), button, buttons, Qt::NoModifier);
    return QSharedPointer<KanvoxMouseEventWrapper>::create(e, true, p.x(), p.y());
}

// The engine's clock. Direct draws that come within the engine's merge
// window of the last one wait to be merged; so the first moves of a stroke
// made soon after the last stroke's work would be drawn differently from
// those of a stroke made after a user's pause, and how long the untimed
// work between strokes took would decide how much a stroke draws. A pause
// moves this clock on by a second; its timers stay the toolkit's. One clock
// serves every window: a window's engine goes only after its deferred
// deletion, which may come after the window's scene.
class PausingClock : public EngineClock {
public:
    PausingClock() { timer.start(); }
    int64_t nowNs() override { return timer.nsecsElapsed() + paused; }
    void pause() { paused += 1000000000; }

private:
    QElapsedTimer timer;
    int64_t paused = 0;
};

PausingClock &pausingClock()
{
    static PausingClock clock;
    return clock;
}

struct Scene {
    std::unique_ptr<KanvoxApp> win{new KanvoxApp(nullptr, 1)};
    ToolsCtrl *ctrl = nullptr;
    ToolBase *brush = nullptr;
    QSharedPointer<KanvoxMouseEventWrapper> press, release;
    std::vector<QSharedPointer<KanvoxMouseEventWrapper>> moves;

    Scene()
    {
        win->drawEngine()->setClock(&pausingClock());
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

    void throughView() { throughView(nullptr); }
    void throughView(Clock::time_point *movesDone)
    {
        KanvoxView *view = win->canvasView();
        emit view->mousePressSig(press);
        for (const auto &m : moves) {
            emit view->mouseMoveSig(m);
            ctrl->flushMoves();
        }
        stamp(movesDone);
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
    void direct() { direct(nullptr); }
    void direct(Clock::time_point *movesDone)
    {
        std::shared_ptr<KanvoxQPainter> painter = ctrl->layerPainter();
        brush->mousePressed(press, painter.get());
        for (const auto &m : moves)
            brush->mouseMoved(m, painter.get());
        stamp(movesDone);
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

// The window every benchmark strokes through; made and warmed in main.
Scene *shared = nullptr;

// What follows a stroke in every path: its undo records go, the event loop
// runs until the delayed moves have fired and the user pauses.
bool afterStroke(Scene &s)
{
    s.dropUndo();
    const bool settled = s.settle();
    pausingClock().pause();
    return settled;
}

// Each path strokes a few times, so that whatever the window, the layer or
// the allocator make on first use is made before any timing.
bool warm(Scene &s)
{
    using Stroke = void (Scene::*)();
    const Stroke strokes[] = {&Scene::throughView, &Scene::direct, &Scene::throughLoop};
    for (int round = 0; round < 3; ++round) {
        for (Stroke stroke : strokes) {
            (s.*stroke)();
            if (!afterStroke(s))
                return false;
        }
    }
    return true;
}

// Times the stroke on the shared window.
void timeStrokes(benchmark::State &state, void (Scene::*stroke)())
{
    Scene &s = *shared;
    for (auto _ : state) {
        (s.*stroke)();
        state.PauseTiming();
        if (!afterStroke(s)) {
            state.SkipWithError("delayed moves did not fire");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMoves);
}

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The view's path and the tool alone by turns on the same window, each
// timed for its press and moves and for its whole stroke. The iteration's
// time is the two strokes together.
void WindowBesideTool(benchmark::State &state)
{
    Scene &s = *shared;
    double viewMoves = 0, viewWhole = 0, toolMoves = 0, toolWhole = 0;
    bool viewFirst = true;
    for (auto _ : state) {
        double both = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool view = (turn == 0) == viewFirst;
            Clock::time_point movesDone;
            const Clock::time_point start = Clock::now();
            if (view)
                s.throughView(&movesDone);
            else
                s.direct(&movesDone);
            const Clock::time_point end = Clock::now();
            (view ? viewMoves : toolMoves) += msBetween(start, movesDone);
            (view ? viewWhole : toolWhole) += msBetween(start, end);
            both += msBetween(start, end);
            if (!afterStroke(s)) {
                state.SkipWithError("delayed moves did not fire");
                return;
            }
        }
        viewFirst = !viewFirst;
        state.SetIterationTime(both / 1000.0);
    }
    const double n = double(state.iterations());
    if (n == 0 || toolMoves <= 0 || toolWhole <= 0)
        return;
    state.counters["view_moves_ms"] = viewMoves / n;
    state.counters["tool_moves_ms"] = toolMoves / n;
    state.counters["moves_ratio"] = viewMoves / toolMoves;
    state.counters["view_stroke_ms"] = viewWhole / n;
    state.counters["tool_stroke_ms"] = toolWhole / n;
    state.counters["stroke_ratio"] = viewWhole / toolWhole;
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
BENCHMARK(WindowBesideTool)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    Scene scene;
    if (!warm(scene)) {
        fprintf(stderr, "delayed moves did not fire while warming\n");
        return 1;
    }
    shared = &scene;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    shared = nullptr;
    return 0;
}
