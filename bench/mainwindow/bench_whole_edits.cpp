// The whole-picture edits of a day's work through the real window,
// offscreen, on a 4000 x 3000 RGB photo beside the same on an 8-bit design
// of that size: copy of the whole picture, paste of it (a floating layer of
// the whole picture), the undo and the redo of the paste; then, with the
// paste undone, select all, cut of the selection (the picture filled with
// the background), the undo and the redo of the cut, and the undo again
// right after that redo.
//
// A second benchmark times the edits that change the whole layer in place
// or give it a new size, each with its undo and its redo: mirror X, mirror
// Y and the quarter turn (their tool buttons), the resize (the transform
// tool's width arrow, then the tool left), the free transform (a corner
// dragged, then the dialog's OK) and the saturation inverted (a colour
// command of the HSL kind), on an RGBA photo too. Before any timing
// each is checked once: the edit changes the picture, its undo gives back
// the picture it had, byte for byte and at its size, and its redo the
// edited picture.
//
// Each iteration runs one round and times every step by itself: process CPU
// time, the main thread's own CPU time and wall time from the action until
// the event loop has nothing left to do. The counters are the medians over the iterations. Before any timing
// one round is checked: the pasted layer holds the copied pixels, the undo
// of the paste leaves one layer, its redo brings the layer back with the
// same pixels, the cut clears the picture, its undo gives it back as it was
// and its redo clears it again.
//
//   bench/mainwindow/bench_mainwindow_whole_edits [--benchmark_filter=...]
//   WHOLE_ROUNDS=n sets the iterations (5).
// To profile one step alone: WHOLE_PROFILE_STEP names it (cut_undo, ...),
// WHOLE_PERF_CTL and WHOLE_PERF_ACK the control and answer fifos of
//   perf record -D -1 --control=fifo:CTL,ACK ...
// which is then switched on for that step of every timed round only.
#include "core/ConfigFile.h"
#include "document/KanvoxClipboard.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "document/UndoRecords.h"
#include "kplatform.h"
#include "mainwindow/KanvoxApp.h"
#include "tools/DialogResize.h"
#include "tools/DrawToolBar.h"
#include "tools/FreeTransformTool.h"
#include "view/KanvoxView.h"
#include "widgets/SpinBoxTrampoline.h"
#include "StepTiming.h"
#include "../SamePixels.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using steptiming::median;
using steptiming::processCpuSeconds;
using steptiming::threadCpuSeconds;

enum Kind { Indexed = 0, RgbPhoto = 1, RgbaPhoto = 2 };
const char *const kKindNames[] = {"8bit", "RGB photo", "RGBA photo"};

enum Step {
    Copy,
    Paste,
    PasteUndo,
    PasteRedo,
    PasteUndoAgain,
    SelectAll,
    Cut,
    CutUndo,
    CutRedo,
    CutUndoAgain,
    StepCount
};
const char *const kStepNames[] = {"copy", "paste", "paste_undo", "paste_redo", "paste_undo_again",
                                  "select_all", "cut", "cut_undo", "cut_redo", "cut_undo_again"};
static_assert(sizeof kStepNames / sizeof *kStepNames == StepCount, "a name for every step");
const char *const kStepActions[] = {"editCopyAction", "editPasteAction", "editUndoAction",
                                    "editRedoAction", "editUndoAction",  "editSelectAllAction",
                                    "editCutAction",  "editUndoAction",  "editRedoAction",
                                    "editUndoAction"};
static_assert(sizeof kStepActions / sizeof *kStepActions == StepCount, "an action for every step");

constexpr int kWidth = 4000, kHeight = 3000;

int rounds()
{
    const char *v = std::getenv("WHOLE_ROUNDS");
    const int n = v ? std::atoi(v) : 5;
    return n > 0 ? n : 5;
}

// Smooth gradients with a little noise, as a photo's pixels go.
uint32_t photoAt(int x, int y, uint32_t &s)
{
    s = s * 1103515245u + 12345u;
    const int n = int((s >> 16) & 7) - 4;
    const int r = (x * 255 / kWidth + n) & 255, g = (y * 255 / kHeight + n) & 255;
    const int b = ((x + y) * 127 / kWidth + ((x / 97 + y / 61) & 31) + n) & 255;
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

void paint(KanvoxImage &img)
{
    const int bpp = img.depth() / 8;
    uint32_t s = 12345;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t *row = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t v = photoAt(x, y, s) | (bpp == 4 ? 0xff000000u : 0u);
            if (bpp == 1)
                row[x] = uint8_t((x / 50 + y / 40) & 15);
            else
                std::memcpy(row + int64_t(x) * bpp, &v, size_t(bpp));
        }
    }
}


struct Window {
    std::unique_ptr<KanvoxApp> win{new KanvoxApp(nullptr, 1)};

    Window()
    {
        win->document()->newDoc(64, 64, 8, 0xffffffff, 16);
        settle();
    }
    KanvoxDoc *doc() const { return win->document(); }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void run(Step s)
    {
        if (QAction *a = win->action(kStepActions[s]))
            a->trigger();
        else
            std::fprintf(stderr, "no action %s\n", kStepActions[s]);
        settle();
    }
    // Each round starts with no record still being written: a write left
    // from the last round's end would be timed in the next steps.
    void clearUndo()
    {
        win->undoStore()->undoStack.clear();
        win->undoStore()->redoStack.clear();
        awaitUndoRecordWrites(std::string());
        settle();
    }
};

Window *shared = nullptr;

// perf's recording switched on and off around one step (see above).
struct ProfiledStep {
    int step = -1;
    std::string control, ack;

    ProfiledStep()
    {
        const char *name = std::getenv("WHOLE_PROFILE_STEP");
        const char *ctl = std::getenv("WHOLE_PERF_CTL");
        const char *answer = std::getenv("WHOLE_PERF_ACK");
        if (!name || !ctl || !answer)
            return;
        for (int s = 0; s < StepCount; ++s)
            if (std::strcmp(kStepNames[s], name) == 0)
                step = s;
        control = ctl;
        ack = answer;
    }
    void send(int s, const char *command) const
    {
        if (s != step)
            return;
        std::ofstream(control) << command << std::endl;
        std::string reply;
        std::ifstream(ack) >> reply;
    }
};

bool makeDesign(Window &w, Kind kind)
{
    const int depth = kind == RgbPhoto ? 24 : kind == RgbaPhoto ? 32 : 8;
    w.doc()->newDoc(kWidth, kHeight, depth, 0xffffffff, depth == 8 ? 16 : 0);
    Layer *main = w.doc()->mainLayer;
    if (!main || main->imageBuf.isNull() || main->imageBuf.width() != kWidth)
        return false;
    paint(main->imageBuf);
    if (main->origBuf.data() != main->imageBuf.data())
        main->origBuf = main->imageBuf.clone();
    w.clearUndo();
    return true;
}

// One round with the results looked at; empty when all is as it should be.
std::string checkRound(Window &w)
{
    KanvoxDoc *doc = w.doc();
    const KanvoxImage before = doc->mainLayer->imageBuf.clone();
    w.run(Copy);
    w.run(Paste);
    if (doc->count != 2 || !samePixels(doc->currentLayer()->imageBuf, before))
        return "the paste did not give the copied picture";
    w.run(PasteUndo);
    if (doc->count != 1)
        return "the undo of the paste left a layer";
    w.run(PasteRedo);
    if (doc->count != 2 || !samePixels(doc->currentLayer()->imageBuf, before))
        return "the redo of the paste did not give the layer back";
    w.run(PasteUndoAgain);
    w.run(SelectAll);
    if (doc->count != 2 || !samePixels(doc->currentLayer()->imageBuf, before))
        return "select all did not take the whole picture";
    w.run(Cut);
    if (doc->count != 1 || samePixels(doc->mainLayer->imageBuf, before))
        return "the cut did not clear its area";
    const KanvoxImage cut = doc->mainLayer->imageBuf.clone();
    w.run(CutUndo);
    if (doc->count != 2 || !samePixels(doc->mainLayer->imageBuf, before) ||
        !samePixels(doc->currentLayer()->imageBuf, before))
        return "the undo of the cut did not give the picture back";
    w.run(CutRedo);
    if (doc->count != 1 || !samePixels(doc->mainLayer->imageBuf, cut))
        return "the redo of the cut did not clear the area again";
    w.run(CutUndoAgain);
    if (doc->count != 2 || !samePixels(doc->mainLayer->imageBuf, before) ||
        !samePixels(doc->currentLayer()->imageBuf, before))
        return "the undo after the redo of the cut did not give the picture back";
    w.run(PasteUndo);
    if (doc->count != 1 || !samePixels(doc->mainLayer->imageBuf, before))
        return "undoing the round did not give the picture back";
    return std::string();
}

void Edits(benchmark::State &state)
{
    Window &w = *shared;
    const Kind kind = Kind(state.range(0));
    if (!makeDesign(w, kind)) {
        state.SkipWithError("no memory for the design");
        return;
    }
    const std::string fault = checkRound(w);
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    w.clearUndo();
    std::vector<double> cpu[StepCount], mainCpu[StepCount], wall[StepCount];
    const ProfiledStep profiled;
    for (auto _ : state) {
        double total = 0;
        for (int s = 0; s < StepCount; ++s) {
            profiled.send(s, "enable");
            const double c0 = processCpuSeconds(), m0 = threadCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            w.run(Step(s));
            const auto t1 = std::chrono::steady_clock::now();
            const double c1 = processCpuSeconds(), m1 = threadCpuSeconds();
            profiled.send(s, "disable");
            cpu[s].push_back(1000.0 * (c1 - c0));
            mainCpu[s].push_back(1000.0 * (m1 - m0));
            const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
            wall[s].push_back(ms);
            total += ms / 1000.0;
        }
        state.SetIterationTime(total);
        state.PauseTiming();
        // Back to the one picture: the selection undone.
        w.run(PasteUndo);
        w.clearUndo();
        state.ResumeTiming();
    }
    for (int s = 0; s < StepCount; ++s) {
        state.counters[std::string(kStepNames[s]) + "_cpu_ms"] = median(cpu[s]);
        state.counters[std::string(kStepNames[s]) + "_main_cpu_ms"] = median(mainCpu[s]);
        state.counters[std::string(kStepNames[s]) + "_wall_ms"] = median(wall[s]);
    }
    state.SetLabel(std::string(kKindNames[kind]) + " 4000x3000");
}

BENCHMARK(Edits)->Arg(Indexed)->Arg(RgbPhoto)->Iterations(rounds())->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- edits of the whole layer ------------------------------------------------

enum LayerEdit { MirrorX, MirrorY, QuarterTurn, Resize, FreeTransform, Saturation, LayerEditCount };
const char *const kLayerEditNames[] = {"mirror_x", "mirror_y", "flip", "resize", "free_transform", "saturation"};
// The saturation inverted is a colour command, not a tool.
const char *const kLayerEditTools[] = {"mirrorXTool",       "mirrorYTool", "mirrorFlipTool", "transformTool",
                                       "freeTransformTool", nullptr};

// The parts of one edit that are timed: the edit itself, its end (the tool
// left or the dialog's OK; nothing for a button), its undo and its redo.
enum LayerStep { Do, End, Undo, Redo, LayerStepCount };
const char *const kLayerStepNames[] = {"do", "end", "undo", "redo"};

QSharedPointer<KanvoxMouseEventWrapper> mouseAt(QEvent::Type type, QPoint p, Qt::MouseButton button)
{
    auto *e = new QMouseEvent(type, QPointF(p), button, button, Qt::NoModifier);
    return QSharedPointer<KanvoxMouseEventWrapper>::create(e, true, p.x(), p.y());
}

void clickTool(Window &w, const char *name)
{
    DrawToolBar *bar = w.win->toolBar();
    ToolBase *tool = w.win->namedTool(name);
    for (int i = 0; i < bar->tools.size(); ++i)
        if (bar->tools[i] == tool)
            QTest::mouseClick(bar->buttons[i], Qt::LeftButton);
    w.settle();
}

void runLayerStep(Window &w, LayerEdit edit, LayerStep step)
{
    switch (step) {
    case Do:
        if (edit == Resize) {
            QTest::keyClick(w.win->resizeDialog()->sbWid, Qt::Key_Up);
        } else if (edit == FreeTransform) {
            // The top-left corner dragged in by (40, 30) at zoom 1.
            KanvoxView *view = w.win->canvasView();
            const QPoint a(0, 0), b(40, 30);
            emit view->mouseMoveSig(mouseAt(QEvent::MouseMove, a, Qt::NoButton));
            emit view->mousePressSig(mouseAt(QEvent::MouseButtonPress, a, Qt::LeftButton));
            w.settle();
            emit view->mouseMoveSig(mouseAt(QEvent::MouseMove, b, Qt::LeftButton));
            w.settle();
            emit view->mouseReleaseSig(mouseAt(QEvent::MouseButtonRelease, b, Qt::LeftButton));
        } else if (edit == Saturation) {
            w.win->slotColorInvertSaturation();
        } else {
            clickTool(w, kLayerEditTools[edit]);
        }
        break;
    case End:
        if (edit == Resize)
            clickTool(w, "brushTool");
        else if (edit == FreeTransform)
            qobject_cast<FreeTransformTool *>(w.win->namedTool("freeTransformTool"))->finalizeTransformAndClose();
        break;
    case Undo:
        w.run(CutUndo);
        break;
    case Redo:
        w.run(CutRedo);
        break;
    default:
        break;
    }
    w.settle();
}

// The tool an edit is made with, picked before its timed steps.
void pickFor(Window &w, LayerEdit edit)
{
    if (edit == Resize || edit == FreeTransform)
        clickTool(w, kLayerEditTools[edit]);
}

bool samePicture(const KanvoxImage &a, const KanvoxImage &b)
{
    return a.width() == b.width() && a.height() == b.height() && samePixels(a, b);
}

std::string checkLayerEdit(Window &w, LayerEdit edit, KanvoxImage *made = nullptr)
{
    Layer *main = w.doc()->mainLayer;
    const KanvoxImage before = main->imageBuf.clone();
    pickFor(w, edit);
    runLayerStep(w, edit, Do);
    runLayerStep(w, edit, End);
    const KanvoxImage edited = w.doc()->mainLayer->imageBuf.clone();
    if (made)
        *made = edited;
    if (samePicture(edited, before))
        return "the edit left the picture as it was";
    if (!samePicture(w.doc()->mainLayer->origBuf, edited))
        return "the edit was not committed";
    runLayerStep(w, edit, Undo);
    if (!samePicture(w.doc()->mainLayer->imageBuf, before) || !samePicture(w.doc()->mainLayer->origBuf, before))
        return "the undo did not give the picture back";
    runLayerStep(w, edit, Redo);
    if (!samePicture(w.doc()->mainLayer->imageBuf, edited) || !samePicture(w.doc()->mainLayer->origBuf, edited))
        return "the redo did not give the edited picture back";
    runLayerStep(w, edit, Undo);
    if (!samePicture(w.doc()->mainLayer->imageBuf, before))
        return "the second undo did not give the picture back";
    return std::string();
}

void LayerEdits(benchmark::State &state)
{
    Window &w = *shared;
    const Kind kind = Kind(state.range(0));
    const LayerEdit edit = LayerEdit(state.range(1));
    w.win->resize(1600, 1000);
    w.win->show();
    if (!makeDesign(w, kind)) {
        state.SkipWithError("no memory for the design");
        return;
    }
    w.doc()->refreshLayer();
    w.win->canvasView()->documentChangedSlot();
    w.settle();
    // Third argument 0: the commit's record written before it returns, as
    // before; the edit is checked to make the same picture both ways.
    const bool later = state.range(2) != 0;
    KanvoxImage edited, reference;
    LayerRecordsWrittenLater::setOn(true);
    std::string fault = checkLayerEdit(w, edit, &edited);
    if (fault.empty() && !later) {
        LayerRecordsWrittenLater::setOn(false);
        fault = checkLayerEdit(w, edit, &reference);
        if (fault.empty() && !samePicture(edited, reference))
            fault = "the record written before the commit returns changed the picture";
    }
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        LayerRecordsWrittenLater::setOn(true);
        return;
    }
    LayerRecordsWrittenLater::setOn(later);
    w.clearUndo();
    std::vector<double> mainCpu[LayerStepCount], wall[LayerStepCount];
    for (auto _ : state) {
        state.PauseTiming();
        pickFor(w, edit);
        state.ResumeTiming();
        double total = 0;
        for (int s = 0; s < LayerStepCount; ++s) {
            const double m0 = threadCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            runLayerStep(w, edit, LayerStep(s));
            const auto t1 = std::chrono::steady_clock::now();
            mainCpu[s].push_back(1000.0 * (threadCpuSeconds() - m0));
            const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
            wall[s].push_back(ms);
            total += ms / 1000.0;
        }
        state.SetIterationTime(total);
        state.PauseTiming();
        runLayerStep(w, edit, Undo);
        w.clearUndo();
        state.ResumeTiming();
    }
    for (int s = 0; s < LayerStepCount; ++s) {
        state.counters[std::string(kLayerStepNames[s]) + "_main_cpu_ms"] = median(mainCpu[s]);
        state.counters[std::string(kLayerStepNames[s]) + "_wall_ms"] = median(wall[s]);
    }
    state.SetLabel(std::string(kKindNames[kind]) + " " + kLayerEditNames[edit] + (later ? "" : " record here"));
    LayerRecordsWrittenLater::setOn(true);
    w.win->hide();
}

BENCHMARK(LayerEdits)
    ->ArgsProduct({{Indexed, RgbPhoto, RgbaPhoto}, {MirrorX, MirrorY, QuarterTurn, Resize, FreeTransform}, {1}})
    ->Iterations(rounds())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LayerEdits)
    ->ArgsProduct({{RgbPhoto, RgbaPhoto}, {Saturation}, {1}})
    ->Iterations(rounds())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LayerEdits)
    ->ArgsProduct({{Indexed, RgbPhoto, RgbaPhoto}, {FreeTransform}, {0}})
    ->Iterations(rounds())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The clipboard folder in a private folder of this run, not the user's.
    char *data = kp_make_temp_dir("dessinova6-bench-data-");
    if (!data)
        return 1;
    qputenv("XDG_DATA_HOME", data);
    QApplication app(argc, argv);
    setConfigDefaults();
    KanvoxClipboard::init();
    int result = 0;
    {
        Window window;
        shared = &window;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        shared = nullptr;
    }
    KanvoxClipboard::cleanup();
    kp_remove_tree(data);
    std::free(data);
    return result;
}
