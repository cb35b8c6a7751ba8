// One 1354 x 950 repaint of a 4000 x 3000 picture (8-bit, RGB, RGBA) at
// zoom 1 and 10 through the layer renderer onto a window's opaque surface:
// its rows drawn in bands on the kept row workers, beside all of them drawn
// on the calling thread; the buffer's opaque rows copied onto the surface,
// beside all of them blended. Every side's screen is checked equal before
// anything is timed.
#include "RenderBenchWindow.h"

#include "document/KanvoxDoc.h"
#include "image/KanvoxImage.h"
#include "image/RowBands.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kW = 4000, kH = 3000, kViewW = 1354, kViewH = 950;

using Window = RenderBenchWindow;

struct Scene {
    Window win;
    KanvoxDoc doc{&win};
    // As a window's surface is.
    QImage target{kViewW, kViewH, QImage::Format_RGB32};

    explicit Scene(int depth)
    {
        KanvoxImage img;
        img.create(kW, kH, depth);
        if (depth == 8) {
            QRgb colours[16];
            for (int i = 0; i < 16; ++i)
                colours[i] = qRgb(i * 16, 255 - i * 16, (i * 97) & 255);
            img.setColorTable(colours, 16);
        }
        const int bpp = depth / 8;
        for (int y = 0; y < kH; ++y) {
            uint8_t *row = img.scanLine(y);
            for (int x = 0; x < kW * bpp; ++x)
                row[x] = uint8_t(depth == 8 ? ((x / 7) ^ (y / 5)) & 15 : (x * 31 + y * 17 + (x ^ y)) & 255);
        }
        doc.createNewLayer(img, nullptr, 0, 0);
    }

    // The area the repaint of a window scrolled to the picture's middle shows.
    void render(double zoom)
    {
        QPainter p(&target);
        const int x = int(kW * zoom) / 2 - kViewW / 2, y = int(kH * zoom) / 2 - kViewH / 2;
        win.viewRenderer()->renderArea(nullptr, &doc, &p, 0, 0, x, y, kViewW, kViewH, zoom, zoom, false, false);
    }
};

Scene &scene(int depth)
{
    static Scene s8(8), s24(24), s32(32);
    return depth == 8 ? s8 : depth == 24 ? s24 : s32;
}

void checkSame(int depth, double zoom)
{
    Scene &s = scene(depth);
    KanvoxIO *io = s.win.viewRenderer();
    rowbands::setThreadCount(1);
    io->opaqueDraws = false;
    s.target.fill(0u);
    s.render(zoom);
    const QImage one = s.target.copy();
    rowbands::setThreadCount(0);
    for (bool opaque : {false, true}) {
        io->opaqueDraws = opaque;
        s.target.fill(0u);
        s.render(zoom);
        if (one != s.target) {
            std::fprintf(stderr, "depth %d zoom %g: the screen banded, %s, differs\n", depth, zoom,
                         opaque ? "copied" : "blended");
            std::abort();
        }
    }
}

// Arguments: depth, zoom, bands (0: one thread, 1: bands on the kept
// workers), opaque (0: every pixel blended onto the surface, 1: opaque rows
// copied).
void BM_Repaint(benchmark::State &state)
{
    const int depth = int(state.range(0));
    const double zoom = double(state.range(1));
    checkSame(depth, zoom);
    rowbands::setThreadCount(state.range(2) ? 0 : 1);
    scene(depth).win.viewRenderer()->opaqueDraws = state.range(3) != 0;
    for (auto _ : state)
        scene(depth).render(zoom);
    rowbands::setThreadCount(0);
    scene(depth).win.viewRenderer()->opaqueDraws = true;
}

BENCHMARK(BM_Repaint)
    ->ArgNames({"depth", "zoom", "bands", "opaque"})
    ->ArgsProduct({{8, 24, 32}, {1, 10}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The whole picture fitted to the view and shown antialiased: each screen
// pixel the mean of about 3 x 3 picture pixels. Arguments: depth, kept (0:
// a thread started for each band of each repaint, 1: the kept workers).
void BM_FittedRepaint(benchmark::State &state)
{
    const int depth = int(state.range(0));
    Scene &s = scene(depth);
    const double zoom = double(kViewW) / kW;
    auto repaint = [&] {
        QPainter p(&s.target);
        s.win.viewRenderer()->renderArea(nullptr, &s.doc, &p, 0, 0, 0, 0, kViewW, int(kH * zoom), zoom, zoom, false,
                                         false);
    };
    s.win.antialias = true;
    rowbands::setKeptWorkers(false);
    repaint();
    const QImage started = s.target.copy();
    rowbands::setKeptWorkers(true);
    repaint();
    if (started != s.target) {
        std::fprintf(stderr, "depth %d: the fitted screen on kept workers differs\n", depth);
        std::abort();
    }
    rowbands::setKeptWorkers(state.range(1) != 0);
    for (auto _ : state)
        repaint();
    rowbands::setKeptWorkers(true);
}

BENCHMARK(BM_FittedRepaint)->ArgNames({"depth", "kept"})->ArgsProduct({{8, 24, 32}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
