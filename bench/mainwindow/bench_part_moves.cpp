// The preview move of the tools that draw a shape part by part (the curve,
// the polyline, the Bezier curve) in the real window (1600 x 1000) on a
// 4000 x 3000 picture, after 2 and after 20 parts were finished by clicks
// (the Bezier curve at pen 31 fitted also after 40): each on the RGB
// picture beside the same on the 8-bit picture, at zoom 1 (the Bezier
// curve with the picture fitted to the window too). A move's
// cost should follow what the preview draws, not the parts before it.
// Before any timing every case draws its parts and a preview on both
// pictures, and the two must have drawn over the same rows (the RGB picture
// antialiased, to within a pixel).
//
// With DESSINOVA_PART_MOVES_TABLE=1 it prints instead, for each tool, pen
// (31, 255, 999), picture and zoom (1 and fitted), the main thread's CPU
// time of a preview move (median of 5, after one more that follows the
// last part's click) after 2, 5, 10, 20 and 40 parts, the most rows of the
// finished parts' canvas the engine copied for one of those moves, and the
// CPU time of the last part's click (press, move, release and the repaint)
// (DESSINOVA_PART_MOVES_TOOL, _PEN and _DEPTH, 8 or 24: one tool's, one
// pen size's, one picture's alone).
// With DESSINOVA_PART_MOVES_CLICKS=1 it prints instead the CPU time of each
// Bezier curve click from the 36th part to the 45th and their median, at
// zoom 1 and fitted (_PEN and _DEPTH as above; pen 31 on RGB if not given).
// With DESSINOVA_PART_MOVES_DIGESTS=1 it prints digests of the picture
// after three preview moves after 2, 6, 20 and 40 parts and once the shape is
// committed, undone and redone, to compare builds.
#include "DrawWindow.h"

#include "core/ConfigFile.h"
#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "engine/KanvoxDraw.h"
#include "mainwindow/KanvoxApp.h"
#include "tools/ToolsCtrl.h"
#include "view/KanvoxView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Scene : drawwindow::DrawWindow {
    std::string tool;
    QPoint origin;
    int parts = 0;

    Scene(const char *t, int pen, int d, bool fitted) : DrawWindow(kWidth, kHeight, d, t, pen), tool(t)
    {
        if (fitted)
            view->fitToWindow(false);
        QEvent enter(QEvent::Enter);
        ctrl->enterEventSlot(&enter);
        settle();
        origin = QPoint(view->contentsX(), view->contentsY());
    }
    bool bezier() const { return tool == "bezierTool"; }
    // The k-th point of a zigzag across the visible part of the picture;
    // past 21 points a second zigzag goes back over the first.
    QPoint pointAt(int k) const
    {
        if (k > 21)
            return origin + QPoint(1410 - 60 * (k - 21), k % 2 ? 700 : 200);
        return origin + QPoint(150 + 60 * k, k % 2 ? 750 : 150);
    }
    // Clicks until the shape has n parts finished (one point more).
    // lastClickMs: the main thread's CPU time of the last click.
    double lastClickMs = 0;
    void finishPartsUpTo(int n)
    {
        for (; parts <= n; ++parts) {
            const QPoint p = pointAt(parts);
            const double t0 = threadCpuMs();
            send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
            if (bezier())
                send(QEvent::MouseMove, p + QPoint(20, 10), Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, bezier() ? p + QPoint(20, 10) : p, Qt::LeftButton, Qt::NoButton);
            view->refresh_scheduled_region();
            lastClickMs = threadCpuMs() - t0;
            settle();
        }
    }
    // The i-th preview move after the last point.
    QPoint previewAt(int i) const { return pointAt(parts - 1) + QPoint(40 + 23 * (i % 6), 300 - 17 * (i % 6)); }
    void previewMove(int i)
    {
        send(QEvent::MouseMove, previewAt(i), Qt::NoButton, Qt::NoButton);
        view->refresh_scheduled_region();
    }
    void end()
    {
        const QPoint p = previewAt(0);
        for (int clicks = bezier() ? 2 : 1; clicks > 0; --clicks) {
            send(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
            send(QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
        }
        settle();
        parts = 0;
    }
    void undoAll()
    {
        Layer *l = win->document()->currentLayer();
        l->imageBuf.fill(depth == 8 ? 0u : 0xff000000u);
        l->origBuf.fill(depth == 8 ? 0u : 0xff000000u);
        win->undoStore()->undoStack.clear();
        win->document()->refreshLayer();
        settle();
    }
    // First and last rows holding a drawn pixel.
    std::pair<int, int> drawnRows() const
    {
        const KanvoxImage &img = win->document()->currentLayer()->imageBuf;
        int first = -1, last = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (depth == 8 ? img.scanLine(y)[x] != 0 : (img.rgbPixel(x, y) & 0xffffff) != 0) {
                    first = first < 0 ? y : first;
                    last = y;
                    break;
                }
        return {first, last};
    }
};

const char *const kTools[] = {"bSplineTool", "polylineTool", "bezierTool"};

// The main thread's CPU time of one preview move after the parts, median of 5.
double medianMoveMs(Scene &s, int64_t &rowsCopied)
{
    std::vector<double> ms;
    rowsCopied = 0;
    // The first preview after a finished part starts from the new parts.
    s.previewMove(5);
    for (int i = 0; i < 5; ++i) {
        const int64_t rows = KanvoxDraw::partPreviewRowsCopied();
        const double t0 = threadCpuMs();
        s.previewMove(i);
        ms.push_back(threadCpuMs() - t0);
        rowsCopied = std::max(rowsCopied, KanvoxDraw::partPreviewRowsCopied() - rows);
    }
    std::sort(ms.begin(), ms.end());
    return ms[2];
}

void printTable()
{
    const QByteArray only = qgetenv("DESSINOVA_PART_MOVES_TOOL");
    const int onlyPen = qEnvironmentVariableIntValue("DESSINOVA_PART_MOVES_PEN");
    const int onlyDepth = qEnvironmentVariableIntValue("DESSINOVA_PART_MOVES_DEPTH");
    std::printf("tool pen picture zoom: CPU ms of a preview move [canvas rows copied] (the last click's CPU ms) "
                "after 2 / 5 / 10 / 20 / 40 parts\n");
    for (const char *tool : kTools) {
        if (!only.isEmpty() && only != tool)
            continue;
        for (const int pen : {31, 255, 999})
            for (const int depth : {8, 24})
                for (const bool fitted : {false, true}) {
                    if ((onlyPen && pen != onlyPen) || (onlyDepth && depth != onlyDepth))
                        continue;
                    Scene s(tool, pen, depth, fitted);
                    std::string line = std::string(tool) + " " + std::to_string(pen) + (depth == 8 ? " 8-bit" : " RGB") +
                                       (fitted ? " fitted:" : " zoom 1:");
                    for (const int n : {2, 5, 10, 20, 40}) {
                        s.finishPartsUpTo(n);
                        int64_t rows = 0;
                        const double ms = medianMoveMs(s, rows);
                        char cell[64];
                        std::snprintf(cell, sizeof cell, " %.1f [%lld] (click %.1f)", ms, (long long)rows,
                                      s.lastClickMs);
                        line += cell;
                    }
                    std::printf("%s\n", line.c_str());
                    std::fflush(stdout);
                    s.end();
                }
    }
}

void printClicks()
{
    const int pen = qEnvironmentVariableIntValue("DESSINOVA_PART_MOVES_PEN");
    const int depth = qEnvironmentVariableIntValue("DESSINOVA_PART_MOVES_DEPTH");
    for (const bool fitted : {false, true}) {
        Scene s("bezierTool", pen ? pen : 31, depth ? depth : 24, fitted);
        s.finishPartsUpTo(35);
        std::vector<double> ms;
        std::string line = std::string("bezierTool clicks 36..45") + (fitted ? " fitted:" : " zoom 1:");
        for (int n = 36; n <= 45; ++n) {
            s.finishPartsUpTo(n);
            ms.push_back(s.lastClickMs);
            char cell[32];
            std::snprintf(cell, sizeof cell, " %.1f", s.lastClickMs);
            line += cell;
        }
        std::sort(ms.begin(), ms.end());
        char cell[48];
        std::snprintf(cell, sizeof cell, "  median %.1f", (ms[4] + ms[5]) / 2);
        std::printf("%s%s\n", line.c_str(), cell);
        std::fflush(stdout);
        s.end();
    }
}

void printDigests()
{
    for (const char *tool : kTools)
        for (const int pen : {31, 999})
            for (const int depth : {8, 24, 32})
                for (const bool fitted : {false, true}) {
                    Scene s(tool, pen, depth, fitted);
                    std::string line = std::string(tool) + " " + std::to_string(pen) + " " + std::to_string(depth) +
                                       (fitted ? " fitted" : " zoom1");
                    for (const int n : {2, 6, 20, 40}) {
                        s.finishPartsUpTo(n);
                        for (int i = 0; i < 3; ++i) {
                            s.previewMove(i);
                            line += " " + std::to_string(s.pictureDigest() % 1000000007);
                        }
                    }
                    s.end();
                    line += " commit " + std::to_string(s.pictureDigest() % 1000000007);
                    s.ctrl->setCurrentTool(s.win->namedTool("undoTool"), false);
                    s.settle();
                    line += " undo " + std::to_string(s.pictureDigest() % 1000000007);
                    s.ctrl->setCurrentTool(s.win->namedTool("redoTool"), false);
                    s.settle();
                    line += " redo " + std::to_string(s.pictureDigest() % 1000000007);
                    std::printf("%s\n", line.c_str());
                    std::fflush(stdout);
                }
}

struct Case {
    const char *name;
    const char *tool;
    int pen;
    int parts;
    bool fitted;
};

const Case kCases[] = {
    {"bspline_999_after_2", "bSplineTool", 999, 2, false},
    {"bspline_999_after_20", "bSplineTool", 999, 20, false},
    {"polyline_999_after_2", "polylineTool", 999, 2, false},
    {"polyline_999_after_20", "polylineTool", 999, 20, false},
    {"bezier_255_after_2", "bezierTool", 255, 2, false},
    {"bezier_255_after_20", "bezierTool", 255, 20, false},
    {"bezier_31_fitted_after_2", "bezierTool", 31, 2, true},
    {"bezier_31_fitted_after_20", "bezierTool", 31, 20, true},
    {"bezier_31_fitted_after_40", "bezierTool", 31, 40, true},
    {"bezier_999_fitted_after_2", "bezierTool", 999, 2, true},
    {"bezier_999_fitted_after_20", "bezierTool", 999, 20, true},
};

std::vector<std::unique_ptr<Scene>> &scenes()
{
    static std::vector<std::unique_ptr<Scene>> all;
    return all;
}

void PreviewMove(benchmark::State &state, Scene *s)
{
    int i = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = threadCpuMs();
        s->previewMove(i++);
        cpu += threadCpuMs() - t0;
    }
    state.counters["main_cpu_ms"] = benchmark::Counter(cpu / double(std::max<int64_t>(state.iterations(), 1)));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setConfigDefaults();
    if (qEnvironmentVariableIntValue("DESSINOVA_PART_MOVES_TABLE") == 1) {
        printTable();
        return 0;
    }
    if (qEnvironmentVariableIntValue("DESSINOVA_PART_MOVES_CLICKS") == 1) {
        printClicks();
        return 0;
    }
    if (qEnvironmentVariableIntValue("DESSINOVA_PART_MOVES_DIGESTS") == 1) {
        printDigests();
        return 0;
    }
    for (const Case &c : kCases) {
        scenes().push_back(std::make_unique<Scene>(c.tool, c.pen, 24, c.fitted));
        Scene *rgb = scenes().back().get();
        scenes().push_back(std::make_unique<Scene>(c.tool, c.pen, 8, c.fitted));
        Scene *indexed = scenes().back().get();
        for (Scene *s : {rgb, indexed}) {
            s->finishPartsUpTo(c.parts);
            s->previewMove(0);
        }
        const auto a = rgb->drawnRows(), b = indexed->drawnRows();
        if (a.first < 0 || std::abs(a.first - b.first) > 1 || std::abs(a.second - b.second) > 1) {
            std::fprintf(stderr, "%s: the RGB and the 8-bit previews drew over different rows\n", c.name);
            scenes().clear();
            return 1;
        }
        benchmark::RegisterBenchmark((std::string(c.name) + "/rgb").c_str(), PreviewMove, rgb)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(c.name) + "/8bit").c_str(), PreviewMove, indexed)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    scenes().clear();
    return 0;
}
