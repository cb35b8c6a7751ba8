// What a move of the straight line's preview, pen 999 back-slanted on an
// 8-bit 4000 x 3000 layer, gives back and sends to the screen, worked out
// from the two previews' rows: in one pass a row, beside the way before
// (a comparison of the whole lists for each of give-back, shared pixels and
// changed pixels, then a sort of each band's runs). Both are checked equal
// first. The move alone into the row lists a drag keeps is timed too.
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/DrawOpSet.h"
#include "engine/KanvoxDrawRefresh.h"
#include "engine/PreviewRows.h"
#include "raster/DrawingCanvas.h"
#include "raster/DrawingParameters.h"

#include <benchmark/benchmark.h>

#include <QRegion>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The way before.
// Row runs (one-row rectangles in row order, each row's runs apart and in
// order) of a that b leaves out, or that b shares when keepShared. Only b's
// runs need be apart and in order within a row: a's may overlap (both
// previews' runs at once). Each run of a looks up the first run of b that
// reaches it, so a row of many runs on both sides costs no product of them.
std::vector<QRect> combineRows(const std::vector<QRect> &a, const std::vector<QRect> &b, bool keepShared)
{
    std::vector<QRect> out;
    size_t j = 0;
    for (size_t i = 0; i < a.size();) {
        const int y = a[i].top();
        size_t iEnd = i;
        while (iEnd < a.size() && a[iEnd].top() == y)
            ++iEnd;
        while (j < b.size() && b[j].top() < y)
            ++j;
        size_t jEnd = j;
        while (jEnd < b.size() && b[jEnd].top() == y)
            ++jEnd;
        for (size_t k = i; k < iEnd; ++k) {
            int x = a[k].left();
            const int right = a[k].right();
            const auto first = std::partition_point(b.begin() + std::ptrdiff_t(j), b.begin() + std::ptrdiff_t(jEnd),
                                                    [x](const QRect &c) { return c.right() < x; });
            for (size_t m = size_t(first - b.begin()); m < jEnd && x <= right; ++m) {
                const QRect &c = b[m];
                if (c.left() > right)
                    break;
                if (keepShared) {
                    out.emplace_back(QPoint(std::max(x, c.left()), y), QPoint(std::min(right, c.right()), y));
                } else if (c.left() > x) {
                    out.emplace_back(QPoint(x, y), QPoint(c.left() - 1, y));
                }
                x = c.right() + 1;
            }
            if (!keepShared && x <= right)
                out.emplace_back(QPoint(x, y), QPoint(right, y));
        }
        i = iEnd;
        j = jEnd;
    }
    return out;
}

// Both lists of row runs at once, in row order (runs may overlap).
std::vector<QRect> joinRows(const std::vector<QRect> &a, const std::vector<QRect> &b)
{
    std::vector<QRect> out;
    out.reserve(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out),
               [](const QRect &p, const QRect &q) { return p.top() < q.top(); });
    return out;
}

// Row runs as a region of a few rectangles: the rows in bands of
// kBandRows, each band's runs joined where less than kRunGap apart. It
// covers every run, and little more.
QRegion bandedRegion(const std::vector<QRect> &rows)
{
    constexpr int kBandRows = 16, kRunGap = 32;
    QRegion out;
    std::vector<std::pair<int, int>> runs;
    for (size_t i = 0; i < rows.size();) {
        const int band = rows[i].top() / kBandRows;
        int top = rows[i].top(), bottom = top;
        runs.clear();
        for (; i < rows.size() && rows[i].top() / kBandRows == band; ++i) {
            bottom = std::max(bottom, rows[i].top());
            runs.emplace_back(rows[i].left(), rows[i].right());
        }
        std::sort(runs.begin(), runs.end());
        QRegion bandRegion;
        int a = runs.front().first, b = runs.front().second;
        for (const auto &r : runs) {
            if (r.first > b + kRunGap) {
                bandRegion += QRect(QPoint(a, top), QPoint(b, bottom));
                a = r.first;
            }
            b = std::max(b, r.second);
        }
        bandRegion += QRect(QPoint(a, top), QPoint(b, bottom));
        out += bandRegion;
    }
    return out;
}

struct NoRefresh : KanvoxDrawRefresh {
    void refreshRBand(QRect, QRect, bool, FinishedMode, const QRegion *) override {}
    void refreshDirectDraw(QRect, bool, bool, bool, bool, bool, bool, bool, const QRegion *,
                           std::shared_ptr<DirectDrawConfig>) override
    {
    }
    void cancelPendingRBand() override {}
};

struct Rows {
    preview_rows::RowRuns shape, full;
    std::vector<QRect> shapeRects, fullRects; // the same, one rectangle a run
};

// The rows of the line's preview from (x1, y1) to (x2, y2).
Rows previewRows(int x1, int y1, int x2, int y2)
{
    constexpr int kW = 4000, kH = 3000;
    NoRefresh engine;
    KanvoxDoc doc;
    Layer layer;
    layer.imageBuf.create(kW, kH, 8);
    layer.pos = QRect(0, 0, kW, kH);
    layer.valid = true;
    layer.drawingCanvas->init(kW, kH, 1, false, true, 1);
    doc.layers[0] = &layer;
    doc.count = 1;
    DrawOpSet ops(&doc, &engine);
    DrawingParameters dp;
    dp.initFromDrawingCanvas(layer.drawingCanvas);
    dp.setPenSize(QSize(999, 999));
    dp.penShape = PenShapeBackSlantedLine;
    ops.drawLine(dp, x1, y1, x2, y2, false, true, allPreview);
    Rows r;
    preview_rows::shapeRowsOf(*layer.drawingCanvas, QRect(0, 0, kW, kH), r.shape, r.full);
    r.shapeRects = r.shape.rects();
    r.fullRects = r.shape.coveredWhole() ? r.shapeRects : r.full.rects();
    doc.layers[0] = nullptr;
    doc.count = 0;
    return r;
}

const Rows &before()
{
    static const Rows r = previewRows(600, 2400, 3300, 700);
    return r;
}

const Rows &after()
{
    static const Rows r = previewRows(600, 2400, 3340, 660);
    return r;
}

void oldWay(std::vector<QRect> &back, QRegion &area)
{
    back = combineRows(before().shapeRects, after().shapeRects, false);
    std::vector<QRect> changed = joinRows(before().shapeRects, after().shapeRects);
    changed = combineRows(changed, combineRows(before().fullRects, after().fullRects, true), false);
    area = bandedRegion(changed);
}

void newWay(std::vector<QRect> &back, QRegion &area)
{
    static preview_rows::RowRuns given;
    preview_rows::moveRows(before().shape, after().shape, &before().full, &after().full, given, area);
    back = given.rects();
}

void checkEqual()
{
    static bool checked = false;
    if (checked)
        return;
    std::vector<QRect> b0, b1;
    QRegion a0, a1;
    oldWay(b0, a0);
    newWay(b1, a1);
    if (b0 != b1 || a0 != a1 || b0.empty()) {
        std::fprintf(stderr, "the two ways differ (%zu and %zu runs given back)\n", b0.size(), b1.size());
        std::exit(1);
    }
    checked = true;
}

void BM_MoveRows(benchmark::State &st, void (*way)(std::vector<QRect> &, QRegion &))
{
    checkEqual();
    std::vector<QRect> back;
    QRegion area;
    for (auto _ : st) {
        way(back, area);
        benchmark::DoNotOptimize(back.data());
        benchmark::DoNotOptimize(area);
    }
    st.counters["runs"] = double(before().shape.runCount() + after().shape.runCount());
}

// The move alone, into the row lists it keeps: no rectangle a run.
void BM_MoveRowsKept(benchmark::State &st)
{
    checkEqual();
    preview_rows::RowRuns back;
    QRegion area;
    for (auto _ : st) {
        preview_rows::moveRows(before().shape, after().shape, &before().full, &after().full, back, area);
        benchmark::DoNotOptimize(back.runCount());
        benchmark::DoNotOptimize(area);
    }
    st.counters["runs"] = double(before().shape.runCount() + after().shape.runCount());
}

BENCHMARK_CAPTURE(BM_MoveRows, before, oldWay)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MoveRows, one_pass, newWay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveRowsKept)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
