// The file steps of a design at jacquard scale in the real window: open a
// PNG design, save it under a new name (Save As, the name given where the
// window asks for it), fill its ground with the fill tool (a press and a
// release through the view's signals) and save it again (Save). Each
// repetition runs the whole cycle once on one shared window; between cycles
// the window holds a 1 x 1 document, so each open starts from the same
// state.
//
// Each step is timed in process CPU and wall time, and its memory high-water
// mark is read from the kernel (reset before the step) and given relative to
// the design's pixel bytes, over the process's size with the 1 x 1 document
// (buffers of a MiB and more are mapped by themselves, so a freed copy no
// longer counts).
// At rest a design takes two copies (the layer's image and its committed
// copy), so 2.0 is the least a step can show.
//
// Growth: the summary at the end gives each step's median CPU time beside
// the 4096 x 4096 figure of its kind times the pixel ratio; the sizes run
// interleaved with --benchmark_enable_random_interleaving=true.
//
// The window's saved file is checked, before any timing, to load back equal
// to the window's filled layer, and each fill is checked to have coloured
// the point it was given.
#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "files/ImageFiles.h"
#include "files/KanvoxImageIO.h"
#include "mainwindow/KanvoxApp.h"
#include "panels/PenBrushUtil.h"
#include "tools/ToolBase.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>

namespace {

// What a design is made of: its depth (8, 24 or 32 bits) and whether a
// floating layer lies over it when it is saved.
enum Kind { Mapped8, Rgb24, Rgba32, Layered8 };

const char *kindName(Kind k)
{
    switch (k) {
    case Mapped8: return "8bit";
    case Rgb24: return "rgb";
    case Rgba32: return "rgba";
    case Layered8: return "8bit_layered";
    }
    return "?";
}

int depthOf(Kind k)
{
    return k == Rgb24 ? 24 : k == Rgba32 ? 32 : 8;
}

int bytesPerPixel(Kind k)
{
    return depthOf(k) / 8;
}

// The window the benchmark drives; the save dialog answers with the name
// set here and the overwrite question with yes.
class BenchWindow : public KanvoxApp {
public:
    BenchWindow() : KanvoxApp(nullptr, 1) {}
    QString saveAsName;
    QString getSaveFileName(const QString &, const QString &, const QString &, const QString &,
                            QString *) override
    {
        return saveAsName;
    }
    bool askOverwriteOk(const QString &) override { return true; }
};

constexpr QRgb kGround = 0xfff4f0e6u, kFigure = 0xff8a1c2bu, kOutline = 0xff1f3a68u;

// A ground with figures every 64 pixels: 6 x 6 blocks with a 1-pixel outline
// of a second colour.
bool writeDesign(const QString &path, Kind kind, int side)
{
    KanvoxImage img;
    if (!img.create(side, side, depthOf(kind)))
        return false;
    const QRgb colours[3] = {kGround, kFigure, kOutline};
    if (kind == Mapped8 || kind == Layered8)
        img.setColorTable(colours, 3);
    for (int y = 0; y < side; ++y) {
        uint8_t *row = img.scanLine(y);
        for (int x = 0; x < side; ++x) {
            const int fx = (x + 29) % 64, fy = (y + 29) % 64;
            int c = 0;
            if (fx < 8 && fy < 8)
                c = fx == 0 || fy == 0 || fx == 7 || fy == 7 ? 2 : 1;
            const QRgb rgb = colours[c];
            switch (bytesPerPixel(kind)) {
            case 1: row[x] = uint8_t(c); break;
            case 3:
                row[3 * x] = uint8_t(qRed(rgb));
                row[3 * x + 1] = uint8_t(qGreen(rgb));
                row[3 * x + 2] = uint8_t(qBlue(rgb));
                break;
            default:
                // a translucent ground: the alpha channel is kept
                row[4 * x] = uint8_t(qRed(rgb));
                row[4 * x + 1] = uint8_t(qGreen(rgb));
                row[4 * x + 2] = uint8_t(qBlue(rgb));
                row[4 * x + 3] = c == 0 ? 200 : 255;
                break;
            }
        }
    }
    return saveImageFile(img, path);
}

// ---- the process's memory --------------------------------------------------

long statusKb(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::atol(line + n + 1);
            break;
        }
    std::fclose(f);
    return value;
}

// Freed memory goes back to the system, then the high-water mark is set to
// what the process holds now.
void resetHighWater()
{
    malloc_trim(0);
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (f) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double processCpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// ---- the window and the steps ------------------------------------------------

QSharedPointer<KanvoxMouseEventWrapper> mouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons)
{
    auto *e = new QMouseEvent(type, QPointF(p), Qt::LeftButton, buttons, Qt::NoModifier);
    return QSharedPointer<KanvoxMouseEventWrapper>::create(e, true, p.x(), p.y());
}

struct Scene {
    std::unique_ptr<BenchWindow> win{new BenchWindow};
    QTemporaryDir dir;

    bool waiting() const { return win->pendingCommandCount() > 0 || win->toolController()->timersRunning(); }
    bool settle()
    {
        for (int round = 0; round < 10000 && waiting(); ++round)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        return !waiting();
    }
    // The design is dropped, with its undo steps and the loader's handle
    // of the last image it read (which it keeps until its next load).
    void rest()
    {
        win->document()->newDoc(1, 1, 8, 0xffffffff, 2);
        imageIOFor(win.get())->takeImage();
        win->canvasView()->documentChangedSlot();
        win->undoStore()->undoStack.clear();
        win->undoStore()->setSaved();
        settle();
    }
    QString designPath(Kind kind, int side) const
    {
        return dir.filePath(QStringLiteral("design-%1-%2.png").arg(kindName(kind)).arg(side));
    }
    QString workPath() const { return dir.filePath(QStringLiteral("work.png")); }
    QString layerPath(int side) const { return dir.filePath(QStringLiteral("layer-%1.png").arg(side)); }

    bool open(const QString &path)
    {
        win->loadDocSlot(path, true);
        win->canvasView()->documentChangedSlot();
        settle();
        Layer *l = win->document()->mainLayer;
        return l && l->imageBuf.name() == path;
    }
    bool saveAs(const QString &path)
    {
        win->saveAsName = path;
        win->slotFileSaveAs();
        settle();
        return win->document()->mainLayer->filename == path;
    }
    bool save()
    {
        const bool ok = win->slotFileSave();
        settle();
        return ok;
    }
    // A fill of the ground in the figure colour, at a point of the ground.
    bool fill()
    {
        Layer *l = win->document()->currentLayer();
        const KanvoxImage &img = l->imageBuf;
        const QPoint at(1, 1);
        const QRgb before = img.pixel(at.x(), at.y());
        const int index = img.type() == CMAP ? 1 : 0;
        win->penBrushPanel()->setBgFgIndxCol(index, kFigure, 0, kGround);
        ToolsCtrl *ctrl = win->toolController();
        ctrl->setCurrentTool(win->namedTool("fillTool"), false);
        KanvoxView *view = win->canvasView();
        const QPoint p = at + l->pos.topLeft();
        emit view->mousePressSig(mouse(QEvent::MouseButtonPress, p, Qt::LeftButton));
        emit view->mouseReleaseSig(mouse(QEvent::MouseButtonRelease, p, Qt::NoButton));
        settle();
        const QRgb after = win->document()->currentLayer()->imageBuf.pixel(at.x(), at.y());
        return after != before && (after & 0xffffffu) == (kFigure & 0xffffffu);
    }
    // A quarter-sized floating layer over the design.
    bool addLayer(int side)
    {
        const QString path = layerPath(side);
        if (!QFile::exists(path) && !writeDesign(path, Rgb24, side / 2))
            return false;
        return win->document()->loadLayerFile(path) && win->document()->count == 2;
    }
};

Scene *scene = nullptr;

struct StepFigure {
    double cpuMs = 0, wallMs = 0, peak = 0, after = 0, rest = 0;
};

// The figures of every repetition: [step][kind/size] -> list.
std::map<std::string, std::map<std::string, std::vector<StepFigure>>> figures;

const char *const kSteps[] = {"open", "save_as", "fill", "save"};

void Cycle(benchmark::State &state)
{
    const Kind kind = Kind(state.range(0));
    const int side = int(state.range(1));
    Scene &s = *scene;
    const QString design = s.designPath(kind, side);
    if (!QFile::exists(design) && !writeDesign(design, kind == Layered8 ? Mapped8 : kind, side)) {
        state.SkipWithError("design not written");
        return;
    }
    const double pixelBytes = double(side) * side * bytesPerPixel(kind);
    const std::string key = std::string(kindName(kind)) + "/" + std::to_string(side);
    for (auto _ : state) {
        state.PauseTiming();
        s.rest();
        QFile::remove(s.workPath());
        resetHighWater();
        const long baseKb = statusKb("VmRSS");
        StepFigure fig[4];
        bool ok = true;
        double wholeWall = 0;
        for (int step = 0; step < 4 && ok; ++step) {
            if (step == 2 && kind == Layered8) {
                // The floating layer is put on before the fill; the fill
                // then goes to it.
                ok = s.addLayer(side);
                if (!ok)
                    break;
            }
            resetHighWater();
            fig[step].rest = double(statusKb("VmRSS") - baseKb) * 1024.0 / pixelBytes;
            QElapsedTimer wall;
            const double cpu0 = processCpuMs();
            wall.start();
            switch (step) {
            case 0: ok = s.open(design); break;
            case 1: ok = s.saveAs(s.workPath()); break;
            case 2: ok = s.fill(); break;
            default: ok = s.save(); break;
            }
            fig[step].wallMs = double(wall.nsecsElapsed()) / 1e6;
            fig[step].cpuMs = processCpuMs() - cpu0;
            fig[step].peak = double(statusKb("VmHWM") - baseKb) * 1024.0 / pixelBytes;
            fig[step].after = double(statusKb("VmRSS") - baseKb) * 1024.0 / pixelBytes;
            wholeWall += fig[step].wallMs;
        }
        if (!ok) {
            state.SkipWithError("a step failed");
            break;
        }
        state.SetIterationTime(wholeWall / 1e3);
        for (int step = 0; step < 4; ++step) {
            const std::string name = kSteps[step];
            state.counters[name + "_cpu_ms"] = fig[step].cpuMs;
            state.counters[name + "_wall_ms"] = fig[step].wallMs;
            state.counters[name + "_peak_x"] = fig[step].peak;
            state.counters[name + "_after_x"] = fig[step].after;
            state.counters[name + "_rest_x"] = fig[step].rest;
            figures[name][key].push_back(fig[step]);
        }
        state.ResumeTiming();
    }
    s.rest();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Per step and kind: the median CPU and wall time, the largest high-water
// mark, the median size before the step (the design at rest) and after it
// (all over the pixel bytes), and the CPU time over the 4096 x 4096 figure
// times the pixel ratio.
void printSummary()
{
    std::printf("\n%-8s %-18s %10s %10s %8s %8s %8s %8s %8s\n", "step", "design", "cpu_ms", "wall_ms", "rest_x",
                "peak_x", "after_x", "cpu_lin", "wall_lin");
    for (const char *step : kSteps) {
        for (const auto &entry : figures[step]) {
            const std::string &key = entry.first;
            std::vector<double> cpu, wall, after, rest;
            double peak = 0;
            for (const StepFigure &f : entry.second) {
                cpu.push_back(f.cpuMs);
                wall.push_back(f.wallMs);
                after.push_back(f.after);
                rest.push_back(f.rest);
                peak = std::max(peak, f.peak);
            }
            const std::string kind = key.substr(0, key.find('/'));
            const double side = std::atof(key.c_str() + key.find('/') + 1);
            double cpuLin = 0, wallLin = 0;
            const auto base = figures[step].find(kind + "/4096");
            if (base != figures[step].end() && !base->second.empty()) {
                std::vector<double> bc, bw;
                for (const StepFigure &f : base->second) {
                    bc.push_back(f.cpuMs);
                    bw.push_back(f.wallMs);
                }
                const double ratio = side * side / (4096.0 * 4096.0);
                cpuLin = median(cpu) / (median(bc) * ratio);
                wallLin = median(wall) / (median(bw) * ratio);
            }
            std::printf("%-8s %-18s %10.1f %10.1f %8.2f %8.2f %8.2f %8.2f %8.2f\n", step, key.c_str(), median(cpu),
                        median(wall), median(rest), peak, median(after), cpuLin, wallLin);
        }
    }
}

// The window's saved file holds the filled layer; false when it does not or
// a step failed.
bool savedEqualsLayer()
{
    Scene &s = *scene;
    for (Kind kind : {Mapped8, Rgb24, Rgba32}) {
        const QString design = s.dir.filePath(QStringLiteral("check-%1.png").arg(kindName(kind)));
        if (!writeDesign(design, kind, 300) || !s.open(design) || !s.saveAs(s.workPath()) || !s.fill() ||
            !s.save())
            return false;
        KanvoxImage saved(s.win.get());
        const KanvoxImage &layer = s.win->document()->mainLayer->imageBuf;
        if (!loadImageFile(saved, s.workPath(), true) || saved.width() != layer.width() ||
            saved.height() != layer.height())
            return false;
        for (int y = 0; y < layer.height(); ++y)
            for (int x = 0; x < layer.width(); ++x)
                if (saved.pixel(x, y) != layer.pixel(x, y))
                    return false;
        s.rest();
    }
    return true;
}

// JACQUARD_ROUNDS=n sets the repetitions (7).
int repetitions()
{
    const char *v = std::getenv("JACQUARD_ROUNDS");
    const int n = v ? std::atoi(v) : 7;
    return n > 0 ? n : 7;
}

void registerCycles()
{
    const struct {
        Kind kind;
        std::vector<int> sides;
    } plan[] = {
        {Mapped8, {4096, 8192, 16384}},
        {Rgb24, {4096, 8192}},
        {Rgba32, {4096}},
        {Layered8, {4096, 8192, 16384}},
    };
    for (const auto &p : plan)
        for (int side : p.sides)
            benchmark::RegisterBenchmark((std::string("JacquardFiles/") + kindName(p.kind)).c_str(), Cycle)
                ->Args({p.kind, side})
                ->Iterations(1)
                ->Repetitions(repetitions())
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    // Every large buffer is mapped on its own and goes back to the system
    // when freed, so that the high-water mark counts live copies only, not
    // freed ones the allocator kept.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConfigDefaults();
    Scene s;
    if (!s.dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    scene = &s;
    if (!savedEqualsLayer()) {
        std::fprintf(stderr, "the saved design differs from the window's layer\n");
        return 1;
    }
    registerCycles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    scene = nullptr;
    return 0;
}
