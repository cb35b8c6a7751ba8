// Whole-layer steps of a large design through the real window, offscreen:
// the quarter turn (key Y), the other turn (Alt+Y), the mirrors (F, Shift+F),
// the diagonal mirror that keeps the lower-left triangle, explode (Shift+E)
// and the window's undo and redo actions, on 8-bit, RGB and RGBA designs
// from 4096 x 4096 up to 16384 x 16384 and on a design with floating layers;
// the RGB and RGBA designs near-random (as a design's noise) or photo-like.
//
// Each iteration runs one round of steps on the design and times every step
// by itself: process CPU time and wall time from the key or action until the
// event loop has nothing left to do, and the process's memory high-water mark
// over the step (reset before it), given against the pixel bytes of the
// layer the step changes. The counters are the medians over the iterations
// (the peak: the largest). Before any timing the turn's pixels are checked
// against a plain turn of the design; a difference stops the case.
//
// The size the others are judged by is 4096 x 4096 of the same kind: at the
// end a table gives each step's CPU time against the pixel count's multiple
// of that figure ("linear": 1.0). Buffers from 1 MiB up are mapped apart
// (as glibc does for the large ones by itself), so that the high-water mark
// counts the copies alive, not freed ones the allocator keeps.
//
//   bench/mainwindow/bench_mainwindow_jacquard_steps [--benchmark_filter=...]
//   JACQUARD_ROUNDS=n sets the iterations (7).
#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "mainwindow/KanvoxApp.h"
#include "StepTiming.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using steptiming::median;
using steptiming::processCpuSeconds;

enum Kind { Indexed = 0, Rgb = 1, Rgba = 2, Layered = 3, RgbPhoto = 4, RgbaPhoto = 5 };
const char *const kKindNames[] = {"8bit", "RGB", "RGBA", "8bit+layers", "RGB photo", "RGBA photo"};

enum Step { TurnY, Undo, Redo, TurnAltY, MirrorF, MirrorUndo, MirrorRedo, MirrorShiftF, Diagonal, DiagonalUndo,
            DiagonalRedo, Explode, ExplodeUndo, ExplodeRedo, StepCount };
const char *const kStepNames[] = {"turn",     "turn_undo",   "turn_redo",     "turn_other",
                                  "mirror_x", "mirror_undo", "mirror_redo",   "mirror_y",
                                  "diagonal", "diag_undo",   "diag_redo",     "explode",
                                  "expl_undo", "expl_redo"};

int rounds()
{
    const char *v = std::getenv("JACQUARD_ROUNDS");
    const int n = v ? std::atoi(v) : 7;
    return n > 0 ? n : 7;
}

// A field of /proc/self/status in kB.
long long statusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atoll(line.c_str() + n + 1);
    return -1;
}

// The high-water mark starts again from the memory in use now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

uint32_t patternAt(int x, int y)
{
    uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    return v ^ (v >> 13);
}

// Smooth gradients with a little noise, as a photo's pixels go: a
// synthetic stand-in for a photo of the design's size.
uint32_t photoAt(int x, int y, int side, uint32_t &s)
{
    s = s * 1103515245u + 12345u;
    const int n = int((s >> 16) & 7) - 4;
    const int r = (x * 255 / side + n) & 255, g = (y * 255 / side + n) & 255;
    const int b = ((x + y) * 127 / side + ((x / 97 + y / 61) & 31) + n) & 255;
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(255 - (x * 64 / side)) << 24;
}

void paintPattern(KanvoxImage &img, bool photo)
{
    const int bpp = img.depth() / 8;
    uint32_t s = 12345;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t *row = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t v = photo ? photoAt(x, y, img.width(), s) : patternAt(x, y);
            if (bpp == 1)
                row[x] = uint8_t(v & 15);
            else
                std::memcpy(row + int64_t(x) * bpp, &v, size_t(bpp));
        }
    }
}

// Whether turned is src given a quarter turn clockwise, read pixel by
// pixel; all pixels up to 8192 x 8192, a sample of rows above.
bool isTurned(const KanvoxImage &src, const KanvoxImage &turned)
{
    const int w = src.width(), h = src.height(), bpp = src.depth() / 8;
    if (turned.width() != h || turned.height() != w || turned.type() != src.type())
        return false;
    const int rowStep = int64_t(w) * h > (int64_t(1) << 26) ? 97 : 1;
    for (int r = 0; r < w; r += rowStep) {
        const uint8_t *out = turned.scanLine(r);
        for (int c = 0; c < h; ++c)
            if (std::memcmp(out + int64_t(c) * bpp, src.scanLine(h - 1 - c) + int64_t(r) * bpp, size_t(bpp)) != 0)
                return false;
    }
    return true;
}

struct Window {
    std::unique_ptr<KanvoxApp> win{new KanvoxApp(nullptr, 1)};
    long long baseKb = 0; // the window with a small design

    Window()
    {
        win->document()->newDoc(64, 64, 8, 0xffffffff, 16);
        settle();
        baseKb = statusKb("VmRSS");
    }
    KanvoxDoc *doc() const { return win->document(); }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void key(int k, Qt::KeyboardModifiers m)
    {
        QKeyEvent e(QEvent::KeyPress, k, m);
        QApplication::sendEvent(win.get(), &e);
    }
    void trigger(const char *name)
    {
        if (QAction *a = win->action(name))
            a->trigger();
        else
            std::fprintf(stderr, "no action %s\n", name);
    }
    void run(Step s)
    {
        switch (s) {
        case TurnY: key(Qt::Key_Y, Qt::NoModifier); break;
        case TurnAltY: key(Qt::Key_Y, Qt::AltModifier); break;
        case MirrorF: key(Qt::Key_F, Qt::NoModifier); break;
        case MirrorShiftF: key(Qt::Key_F, Qt::ShiftModifier); break;
        case Diagonal: trigger("mirrorDiagonalSUpAction"); break;
        case Explode: key(Qt::Key_E, Qt::ShiftModifier); break;
        case Undo:
        case MirrorUndo:
        case DiagonalUndo:
        case ExplodeUndo: trigger("editUndoAction"); break;
        case Redo:
        case MirrorRedo:
        case DiagonalRedo:
        case ExplodeRedo: trigger("editRedoAction"); break;
        default: break;
        }
        settle();
    }
};

Window *shared = nullptr;

// Medians of each step's CPU milliseconds by kind and size, for the table.
std::map<std::pair<int, int>, std::vector<double>> medianCpu;

// Makes the design and gives the pixel bytes of the layer the steps change.
int64_t makeDesign(Window &w, Kind kind, int n)
{
    const bool photo = kind == RgbPhoto || kind == RgbaPhoto;
    const int depth = kind == Rgb || kind == RgbPhoto ? 24 : kind == Rgba || kind == RgbaPhoto ? 32 : 8;
    w.doc()->newDoc(n, n, depth, depth == 32 ? 0x00000000 : 0xffffffff, depth == 8 ? 16 : 0);
    Layer *main = w.doc()->mainLayer;
    if (!main || main->imageBuf.isNull() || main->imageBuf.width() != n)
        return 0;
    paintPattern(main->imageBuf, photo);
    if (main->origBuf.data() != main->imageBuf.data())
        main->origBuf = main->imageBuf.clone();
    if (kind == Layered) {
        // Two floating layers of a quarter of the design each; the steps
        // change the main layer.
        w.doc()->createLayerFromLayerArea(main, nullptr, QRect(0, 0, n / 2, n / 2), false, Layer::RectangleG);
        w.doc()->createLayerFromLayerArea(main, nullptr, QRect(n / 2, n / 2, n / 2, n / 2), false,
                                          Layer::RectangleG);
        w.doc()->selectLayer(0);
    }
    w.win->undoStore()->undoStack.clear();
    w.win->undoStore()->redoStack.clear();
    w.settle();
    return main->imageBuf.data()->byteCount();
}

void Steps(benchmark::State &state)
{
    Window &w = *shared;
    const Kind kind = Kind(state.range(0));
    const int n = int(state.range(1));
    const int64_t bytes = makeDesign(w, kind, n);
    if (bytes <= 0) {
        state.SkipWithError("no memory for the design");
        return;
    }
    {
        // The turn's pixels before any timing.
        const KanvoxImage before = w.doc()->mainLayer->imageBuf.clone();
        w.run(TurnY);
        const bool same = isTurned(before, w.doc()->mainLayer->imageBuf);
        w.run(Undo);
        if (!same || !(w.doc()->mainLayer->imageBuf == before)) {
            state.SkipWithError("the turn or its undo gave other pixels");
            return;
        }
        w.win->undoStore()->redoStack.clear();
        w.settle();
    }
    std::vector<double> cpu[StepCount], wall[StepCount];
    double peak[StepCount] = {}, rest = 0;
    const double mb = double(bytes) / 1024.0;
    for (auto _ : state) {
        double total = 0;
        for (int s = 0; s < StepCount; ++s) {
            const long long restKb = statusKb("VmRSS");
            rest = std::max(rest, double(restKb - w.baseKb) / mb);
            resetPeak();
            const double c0 = processCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            w.run(Step(s));
            const auto t1 = std::chrono::steady_clock::now();
            const double c1 = processCpuSeconds();
            const long long hwm = statusKb("VmHWM");
            cpu[s].push_back(1000.0 * (c1 - c0));
            wall[s].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            peak[s] = std::max(peak[s], double(hwm - w.baseKb) / mb);
            total += c1 - c0;
        }
        state.SetIterationTime(total);
        state.PauseTiming();
        w.win->undoStore()->undoStack.clear();
        w.win->undoStore()->redoStack.clear();
        w.settle();
        state.ResumeTiming();
    }
    std::vector<double> medians;
    for (int s = 0; s < StepCount; ++s) {
        const double m = median(cpu[s]);
        medians.push_back(m);
        state.counters[std::string(kStepNames[s]) + "_cpu_ms"] = m;
        state.counters[std::string(kStepNames[s]) + "_wall_ms"] = median(wall[s]);
        state.counters[std::string(kStepNames[s]) + "_peak_x"] = peak[s];
    }
    state.counters["rest_x"] = rest;
    medianCpu[{int(kind), n}] = medians;
    state.SetLabel(std::string(kKindNames[kind]) + " " + std::to_string(n) + "^2");
}

void printLinearity()
{
    bool header = false;
    for (const auto &[key, cpu] : medianCpu) {
        const auto base = medianCpu.find({key.first, 4096});
        if (key.second == 4096 || base == medianCpu.end())
            continue;
        if (!header) {
            std::printf("\nCPU time against (pixels / 4096^2) x the 4096^2 figure of the same kind:\n%-14s",
                        "design");
            for (const char *s : kStepNames)
                std::printf(" %12s", s);
            std::printf("\n");
            header = true;
        }
        const double f = double(key.second) / 4096.0 * double(key.second) / 4096.0;
        std::printf("%-8s%6d", kKindNames[key.first], key.second);
        for (int s = 0; s < StepCount; ++s)
            std::printf(" %12.2f", base->second[size_t(s)] > 0 ? cpu[size_t(s)] / (f * base->second[size_t(s)]) : 0.0);
        std::printf("\n");
    }
}

void designs(benchmark::internal::Benchmark *b)
{
    for (int n : {4096, 8192, 16384})
        b->Args({Indexed, n});
    for (int n : {4096, 8192}) {
        b->Args({Rgb, n});
        b->Args({Rgba, n});
        b->Args({RgbPhoto, n});
        b->Args({RgbaPhoto, n});
    }
    b->Args({Layered, 4096});
    b->Args({Layered, 8192});
    b->Args({Layered, 16384});
}

BENCHMARK(Steps)->Apply(designs)->Iterations(rounds())->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Every image buffer its own mapping at every size, as the large ones
    // are anyway: the high-water mark then counts the live copies, not what
    // the allocator keeps of freed ones.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConfigDefaults();
    Window window;
    shared = &window;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printLinearity();
    shared = nullptr;
    return 0;
}
