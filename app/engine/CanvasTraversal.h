// The canvas walks shared by every pixel layout: which path a draw takes,
// the plain-image runs, the canvas nodes of a spans image set and the
// coverage rows of an oversampled node. Included only by the per-layout
// source files, which instantiate it.
#pragma once

#include "document/Layer.h"
#include "raster/DiffusedErrors.h"
#include "engine/DrawPrecomputationsCache.h"
#include "engine/DrawToImageState.h"
#include "engine/KanvoxDraw.h"
#include "engine/PreviewRows.h"
#include "image/RowBands.h"
#include "raster/CoveredRows.h"
#include "raster/DistanceField.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/ScanlineRuns.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

// Made once per draw for the spans-image path.
struct OversamplingAccumulator {
    int32_t n = 1, nn = 1;
    // Where runs start and where they end: sub-column from the clip's left
    // edge, +k (starts) or -k (ends) for k sub-rows. Room for a row's
    // edges, grown to the most a row has had; a row fills the first ones.
    std::vector<std::pair<int64_t, int>> starts, ends;
    std::vector<std::pair<int64_t, int>> spare; // room for one of them put in order
    std::vector<uint8_t> coverageTable;          // k covered sub-samples -> coverage byte
    std::vector<uint8_t> coverageRow;            // one byte per clip column
    const KanvoxSpansImage *image = nullptr;     // the node being drawn
    CoveredRows *rows = nullptr;                 // told the pixels the node covers
    const preview_rows::RowRuns *kept = nullptr; // whole pixels not painted again (see keptWhole)
    // The first of kept's rows not above keptFromY, the last row looked up.
    size_t keptFrom = 0;
    int keptFromY = INT_MIN;

    explicit OversamplingAccumulator(const DrawToImageStateBase &s) : n(s.oversampling), nn(n * n)
    {
        starts.resize(size_t(n) * 64);
        ends.resize(size_t(n) * 64);
        spare.resize(size_t(n) * 64);
        if (n >= 2) {
            coverageTable.resize(size_t(nn) + 1);
            for (int k = 0; k <= nn; ++k)
                coverageTable[size_t(k)] = uint8_t((255 * k + nn / 2) / nn);
            coverageRow.assign(size_t(std::max(0, s.clipWidth)), 0);
        }
    }
};

namespace canvas_traversal {

inline bool supportedOversampling(int n)
{
    // Powers of two up to the text tool's 16.
    return n >= 1 && n <= 16 && (n & (n - 1)) == 0;
}

template <int B>
void drawAll(DrawToImageState<B> &s)
{
    s.clipToImage();
    if (!supportedOversampling(s.oversampling)) {
        qDebug("DrawToImageState::drawAll: unsupported oversampling %d", s.oversampling);
        return;
    }
    if (s.drawKind == GradientKind && s.gradientType == 11 && s.distanceField) {
        if (s.oversampling == 1)
            s.drawContourRows();
    } else if (s.drawKind == GradientKind && s.spansSet && s.colourChoiceMode == ErrorDiffusionMode &&
               s.oversampling == 1) {
        s.prepareRowOrderedRegion();
    } else if (s.spansSet) {
        OversamplingAccumulator acc(s);
        CoveredRows *rows = s.coveredRows;
        if (rows)
            rows->clip = QRect(s.clipXStart + s.columnOffset, s.clipYStart + s.rowOffset, s.clipXEnd - s.clipXStart,
                               s.clipYEnd - s.clipYStart);
        for (const auto &entry : s.spansSet->images()) {
            s.tileTransform = entry.first;
            const TileTransform d = entry.first.dividedOffset(s.oversampling);
            s.tileOffsetX = d.origCoordOffset.x();
            s.tileOffsetY = d.origCoordOffset.y();
            s.tileFlags = d.flags;
            acc.image = entry.second.get();
            if (!acc.image)
                continue;
            if (rows) {
                // Only the sums of an unmoved image's samples say which pixels it covers.
                ++rows->nodes;
                const bool plain = s.oversampling > 1 && entry.first.flags == 0 && entry.first.origCoordOffset == QPoint();
                rows->complete = rows->complete && plain;
                acc.rows = plain ? rows : nullptr;
            }
            s.drawCanvasNode(acc);
        }
    } else if (s.canvasFirstRow) {
        s.drawMaskRuns();
    } else {
        qWarning("drawToImage: no canvas.");
    }
    if (s.coveredRows && !s.spansSet)
        s.coveredRows->complete = false;
    if (s.maskChanged && s.layer)
        s.layer->setFreehandGeometryFromMask();
}

// Runs of a plain canvas painted on each thread.
inline thread_local int64_t t_maskRunsPainted = 0;

template <int B>
void paintRun(DrawToImageState<B> &s, int a, int b)
{
    ++t_maskRunsPainted;
    s.placeMaskCursor(a);
    s.drawSpan(a, b, s.gradientXOf(a));
}

template <int B>
int64_t colourMapRunLength(const DrawToImageState<B> &s)
{
    if constexpr (B == 1)
        return s.gradientOverColourMap == 1 ? int64_t(s.layout.run.size()) : 0;
    else
        return 0;
}

// Paths other than the row-ordered one: error diffusion fills the choices
// of a gradient row over the whole error range before the row is painted,
// once per row, so no painter reads a choice this draw did not make.
template <int B>
void fillChoiceRow(DrawToImageState<B> &s)
{
    if (s.drawKind != GradientKind || s.colourChoiceMode != ErrorDiffusionMode || s.geometryClass == 11 ||
        !s.diffusedErrors || s.gradientY == s.diffusedChoiceRow)
        return;
    const int64_t x0 = s.diffusedErrors->firstX;
    s.diffuseChoiceRow(s.gradientY, x0, x0 + s.diffusedErrors->width - 1, colourMapRunLength(s));
}

// The first column at or after x and before end whose canvas bit is set
// (flip 0) or clear (flip 0xFF), a byte at a time; end when there is none.
inline int nextMaskColumn(const uint8_t *row, int x, int end, uint8_t flip)
{
    while (x < end) {
        const unsigned b = unsigned(row[x >> 3] ^ flip) & (0xFFu << (x & 7)) & 0xFFu;
        if (b)
            return std::min(end, (x & ~7) + __builtin_ctz(b));
        x = (x | 7) + 1;
    }
    return end;
}

// One opaque colour over the canvas rows [yFrom, yEnd), columns [x0, x1):
// the pixels drawSpan gives each run, the rows shared out between threads
// (each row written by one thread alone).
template <int B>
void paintSolidMaskRows(const DrawToImageState<B> &s, int x0, int x1, int yFrom, int yEnd)
{
    uint8_t px[4] = {};
    if constexpr (B == 1)
        px[0] = s.layout.solidCol;
    else {
        px[0] = s.col.red;
        px[1] = s.col.green;
        px[2] = s.col.blue;
        px[3] = s.col.alpha;
    }
    const int64_t bpl = s.canvasBytesPerLine;
    rowbands::forEachBand(yEnd - yFrom, int64_t(yEnd - yFrom) * (x1 - x0), [&](int first, int end) {
        int64_t runs = 0;
        for (int y = yFrom + first; y < yFrom + end; ++y) {
            const uint8_t *row = s.canvasFirstRow + int64_t(y) * bpl;
            uint8_t *target = s.imageBase + (int64_t(y) + s.rowOffset) * s.bytesPerLine + int64_t(s.columnOffset) * B;
            for (int x = nextMaskColumn(row, x0, x1, 0); x < x1; x = nextMaskColumn(row, x, x1, 0)) {
                const int e = nextMaskColumn(row, x + 1, x1, 0xFF);
                uint8_t *p = target + int64_t(x) * B;
                const size_t count = size_t(e - x);
                if constexpr (B == 1) {
                    std::memset(p, px[0], count);
                } else {
                    std::memcpy(p, px, B);
                    // the filled part copied onto what follows it
                    for (size_t done = 1; done < count;) {
                        const size_t k = std::min(done, count - done);
                        std::memcpy(p + done * B, p, k * B);
                        done += k;
                    }
                }
                ++runs;
                x = e;
            }
        }
        t_maskRunsPainted += runs;
    });
}

template <int B>
void drawMaskRuns(DrawToImageState<B> &s)
{
    s.tileTransform = TileTransform();
    s.tileOffsetX = s.tileOffsetY = 0;
    s.tileFlags = 0;
    s.xStep = s.yStep = 1;
    int x0 = s.clipXStart, x1 = s.clipXEnd, y1 = s.clipYEnd;
    // The walk stays inside the canvas bitmap.
    const int64_t bpl = s.canvasBytesPerLine;
    if (s.canvasKind == 0)
        x1 = int(std::min<int64_t>(x1, bpl * 8));
    else if (s.canvasKind == 1)
        x1 = int(std::min<int64_t>(x1, bpl));
    else
        return;
    if (s.canvasBitmap)
        y1 = std::min(y1, s.canvasBitmap->height());
    s.gradientY = s.clipYStart + s.rowOffset;
    s.gradientBeginRow(s.gradientY);
    {
        // an opaque colour (over no protected index): each run filled as
        // drawSpan fills it
        bool plain = true;
        if constexpr (B == 1)
            plain = s.protectedMode == 0;
        if (plain && s.canvasKind == 0 && s.colOpaque == 1 && s.drawKind == SolidColourKind && s.maskMode != 2 &&
            s.imageBase && x1 > x0 && y1 > s.clipYStart) {
            paintSolidMaskRows(s, x0, x1, s.clipYStart, y1);
            s.setRow(y1 - 1);
            s.gradientY += (y1 - s.clipYStart) * s.yStep;
            s.gradientBeginRow(s.gradientY);
            return;
        }
    }
    for (int y = s.clipYStart; y < y1; ++y) {
        fillChoiceRow(s);
        s.setRow(y);
        const uint8_t *row = s.canvasFirstRow + int64_t(y) * bpl;
        if (s.canvasKind == 0) {
            int runStart = -1;
            int x = x0;
            while (x < x1) {
                if ((x & 7) == 0 && x + 8 <= x1) {
                    const uint8_t v = row[x >> 3];
                    if (v == 0) {
                        if (runStart >= 0)
                            paintRun(s, runStart, x - 1);
                        runStart = -1;
                        x += 8;
                        continue;
                    }
                    if (v == 0xFF) {
                        if (runStart < 0)
                            runStart = x;
                        x += 8;
                        continue;
                    }
                }
                if (row[x >> 3] & (1u << (x & 7))) {
                    if (runStart < 0)
                        runStart = x;
                } else if (runStart >= 0) {
                    paintRun(s, runStart, x - 1);
                    runStart = -1;
                }
                ++x;
            }
            if (runStart >= 0)
                paintRun(s, runStart, x1 - 1);
        } else if (x1 > x0) {
            s.target = s.targetAt(x0);
            s.background = s.backgroundAt(x0);
            s.placeMaskCursor(x0);
            s.gradientSeekX(s.gradientXOf(x0));
            s.dispatchCoverageRow(LeftToRight(), row + x0, row + x1 - 1);
        }
        s.gradientY += s.yStep;
        s.gradientBeginRow(s.gradientY);
    }
}

// Clip rows the walks of canvas nodes have gone through on each thread.
inline thread_local int64_t t_nodeRowsWalked = 0;

template <int B>
void drawCanvasNode(DrawToImageState<B> &s, OversamplingAccumulator &acc)
{
    const KanvoxSpansImage &img = *acc.image;
    s.xStep = (s.tileFlags & TileTransform::MirrorHor) ? -1 : 1;
    s.yStep = (s.tileFlags & TileTransform::MirrorVert) ? -1 : 1;
    const int imageY = s.clipYStart + s.rowOffset;
    s.gradientY = s.yStep < 0 ? s.tileOffsetY - imageY : s.tileOffsetY + imageY;
    s.gradientBeginRow(s.gradientY);
    // The caller's runs in place of the canvas's: only for a canvas that
    // is this one image, unmoved.
    const preview_rows::RowRuns *only =
        s.onlyRuns && s.oversampling == 1 && s.spansSet->imageCount() == 1 && s.tileTransform.flags == 0 &&
                s.tileTransform.origCoordOffset == QPoint()
            ? s.onlyRuns
            : nullptr;
    size_t onlyRow = 0;
    // Whole pixels that already hold the colour: only where a whole run
    // writes the colour itself, whatever lies under it (the opaque fill of
    // drawSpan, which a whole pixel of a coverage row gives too), and no
    // mask is read or written.
    acc.kept = s.keptWhole && s.oversampling > 1 && s.spansSet->imageCount() == 1 && s.tileTransform.flags == 0 &&
                       s.tileTransform.origCoordOffset == QPoint() && s.colOpaque == 1 &&
                       s.drawKind == SolidColourKind && s.maskMode != 2 && !(s.maskMode != 0 && s.hasMask)
                   ? s.keptWhole
                   : nullptr;
    acc.keptFrom = 0;
    acc.keptFromY = INT_MIN;
    // An opaque colour over no protected index on 8 bits: each run filled
    // as drawSpan fills it, without its set-up for every run.
    bool fill = false;
    if constexpr (B == 1)
        fill = s.oversampling == 1 && s.colOpaque == 1 && s.drawKind == SolidColourKind && s.maskMode != 2 &&
               s.protectedMode == 0 && s.imageBase;
    auto paint = [&](int a, int b) {
        if constexpr (B == 1) {
            if (fill) {
                ++t_maskRunsPainted;
                const int first = std::max(a, s.clipXStart), last = std::min(b, s.clipXEnd - 1);
                if (first <= last)
                    std::memset(s.targetAt(first), s.layout.solidCol, size_t(last - first) + 1);
                return;
            }
        }
        paintRun(s, a, b);
    };
    // Rows where the image has written nothing paint nothing, and the row
    // state they leave depends on the row alone: the walk goes from the
    // first clip row that meets a written row to the last, and then leaves
    // the state the clip's last row leaves. Not for error diffusion, whose
    // errors roll over row by row, nor for the caller's own runs.
    int yFrom = s.clipYStart, yTo = s.clipYEnd;
    if (!only && !(s.drawKind == GradientKind && s.colourChoiceMode == ErrorDiffusionMode)) {
        const int64_t n = s.oversampling, first = img.firstWrittenHeld(), end = img.endWrittenHeld();
        if (end > first) {
            yFrom = int(std::clamp<int64_t>(first / n, s.clipYStart, s.clipYEnd));
            yTo = int(std::clamp<int64_t>((end + n - 1) / n, yFrom, s.clipYEnd));
        } else {
            yFrom = yTo = s.clipYEnd;
        }
        if (yFrom > s.clipYStart) {
            s.gradientY += (yFrom - s.clipYStart) * s.yStep;
            s.gradientBeginRow(s.gradientY);
        }
    }
    for (int y = yFrom; y < yTo; ++y) {
        ++t_nodeRowsWalked;
        fillChoiceRow(s);
        s.setRow(y);
        if (only) {
            const int64_t rowY = int64_t(y) + s.rowOffset;
            while (onlyRow < only->rowCount() && only->rowY(onlyRow) < rowY)
                ++onlyRow;
            if (onlyRow < only->rowCount() && only->rowY(onlyRow) == rowY) {
                for (const auto *r = only->rowBegin(onlyRow), *e = only->rowEnd(onlyRow); r != e; ++r) {
                    const int64_t a = int64_t(r->minx) - s.columnOffset, b = int64_t(r->maxx) - s.columnOffset;
                    if (b < s.clipXStart)
                        continue;
                    if (a >= s.clipXEnd)
                        break;
                    paint(int(a), int(b));
                }
            }
        } else if (s.oversampling == 1) {
            if (y >= 0 && y < img.height() && size_t(y) < img.rowsAllocated()) {
                const Scanline &row = img.row(y);
                for (auto it = row.iteratorAt(s.clipXStart), e = row.end(); it != e; ++it) {
                    if (it->minx >= s.clipXEnd)
                        break;
                    paint(it->minx, it->maxx);
                }
            }
        } else {
            s.drawCoverageCanvasNode(acc, y);
        }
        s.gradientY += s.yStep;
        s.gradientBeginRow(s.gradientY);
    }
    if (s.clipYEnd > s.clipYStart && (yTo < s.clipYEnd || yFrom == yTo))
        s.setRow(s.clipYEnd - 1);
    if (yTo < s.clipYEnd) {
        s.gradientY += (s.clipYEnd - yTo) * s.yStep;
        s.gradientBeginRow(s.gradientY);
    }
}

// Distinct canvas sub-rows whose runs the coverage rows read on each
// thread; a sub-row the same as the one above it is counted with it.
inline thread_local int64_t t_coverageSubRowsRead = 0;

// Pixels painted as runs covered whole by the coverage rows on each thread.
inline thread_local int64_t t_wholeCoveragePixelsPainted = 0;

// Pixel rows whose coverage edges had to be sorted, on each thread.
inline thread_local int64_t t_coverageRowsSorted = 0;

// Pixels a..b of the current row (the state's columns), every sample of
// each covered: painted, less those the accumulator's kept runs hold.
template <int B>
void paintWholeRun(DrawToImageState<B> &s, OversamplingAccumulator &acc, int a, int b)
{
    const preview_rows::RowRuns *kept = acc.kept;
    auto paint = [&](int f, int l) {
        if (f > l)
            return;
        t_wholeCoveragePixelsPainted += l - f + 1;
        paintRun(s, f, l);
    };
    if (!kept || kept->rowCount() == 0) {
        paint(a, b);
        return;
    }
    const int rowY = s.rowY + s.rowOffset;
    // The rows are painted from the top down: the search goes on from the
    // row the last one found, a few rows stepped over before a halving.
    size_t lo = rowY >= acc.keptFromY ? acc.keptFrom : 0, hi = kept->rowCount();
    for (int step = 0; step < 4 && lo < hi && kept->rowY(lo) < rowY; ++step)
        ++lo;
    if (lo < hi && kept->rowY(lo) < rowY) {
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (kept->rowY(mid) < rowY)
                lo = mid + 1;
            else
                hi = mid;
        }
    }
    acc.keptFrom = lo;
    acc.keptFromY = rowY;
    if (lo == kept->rowCount() || kept->rowY(lo) != rowY) {
        paint(a, b);
        return;
    }
    const int64_t off = s.columnOffset;
    const preview_rows::RowRuns::Run *r = kept->rowBegin(lo), *e = kept->rowEnd(lo);
    r = std::lower_bound(r, e, int64_t(a) + off,
                         [](const preview_rows::RowRuns::Run &run, int64_t x) { return run.maxx < x; });
    int64_t from = a;
    for (; r != e && from <= b; ++r) {
        const int64_t k0 = int64_t(r->minx) - off, k1 = int64_t(r->maxx) - off;
        if (k0 > b)
            break;
        if (k0 > from)
            paint(int(from), int(k0 - 1));
        from = std::max(from, k1 + 1);
    }
    if (from <= b)
        paint(int(from), b);
}

// Coverage bytes a..b (pixels from the clip's left edge) of the current row.
template <int B>
void flushCoverage(DrawToImageState<B> &s, OversamplingAccumulator &acc, int a, int b)
{
    if (b < a)
        return;
    const int x0 = s.clipXStart;
    const uint8_t *cov = acc.coverageRow.data();
    const int start = s.xStep > 0 ? a : b;
    s.target = s.targetAt(x0 + start);
    s.background = s.backgroundAt(x0 + start);
    s.placeMaskCursor(x0 + start);
    s.gradientSeekX(s.gradientXOf(x0 + start));
    if (s.xStep > 0)
        s.dispatchCoverageRow(LeftToRight(), cov + a, cov + b);
    else
        s.dispatchCoverageRow(RightToLeft(), cov + b, cov + a);
}

// Puts n edges in order of their sub-column when neither they nor they
// reversed are: the edges of the first runs of sub-rows with perRow runs
// each (0 when they hold different counts), then those of their second
// runs, and so on, each in order or reversed, are in order all together
// when the runs of one place do not reach past those of the next (the
// sides of an outline); others are sorted, and then it returns true.
inline __attribute__((noinline)) bool orderEdgesByPlace(std::pair<int64_t, int> *list, size_t n, size_t perRow,
                                                        std::pair<int64_t, int> *spare)
{
    using Edge = std::pair<int64_t, int>;
    auto before = [](const Edge &p, const Edge &q) { return p.first < q.first; };
    if (perRow > 1) {
        const size_t count = n / perRow;
        bool placed = true;
        for (size_t j = 0; j < perRow && placed; ++j) {
            Edge *block = spare + j * count, *const blockEnd = block + count;
            for (size_t i = 0; i < count; ++i)
                block[i] = list[i * perRow + j];
            if (!std::is_sorted(block, blockEnd, before)) {
                std::reverse(block, blockEnd);
                placed = std::is_sorted(block, blockEnd, before);
            }
            placed = placed && (j == 0 || !before(*block, block[-1]));
        }
        if (placed) {
            std::copy(spare, spare + n, list);
            return false;
        }
    }
    std::sort(list, list + n, before);
    return true;
}

template <int B>
void drawCoverageCanvasNode(DrawToImageState<B> &s, OversamplingAccumulator &acc, int y)
{
    const KanvoxSpansImage &img = *acc.image;
    const int n = acc.n;
    const int sh = s.oversamplingShift;
    const int64_t mask = s.oversamplingMask;
    const int x0 = s.clipXStart;
    const int64_t C0 = int64_t(x0) * n, C1 = int64_t(s.clipXEnd) * n - 1;
    CoveredRows *rows = acc.rows;
    // The starts and the ends of one distinct sub-row's runs each come in
    // order of their columns when the runs do not overlap.
    int stretches = 0;
    bool ordered = true;
    // The edges of k sub-rows in a row with the same runs count k times:
    // the same sums as each sub-row's own, from one walk of its runs.
    std::pair<int64_t, int> *starts = nullptr, *ends = nullptr;
    size_t edges = 0;
    auto addEdges = [&](const Scanline &row, int k) {
        int64_t lastMax = INT64_MIN;
        const size_t first = edges;
        scanline_runs::forEachHeldRun(row, [&](int64_t minx, int64_t maxx) {
            // Runs that overlap would count a sample twice: its sums no
            // longer say which pixels every sample covers.
            if (minx <= lastMax) {
                ordered = false;
                if (rows)
                    rows->complete = false;
            }
            lastMax = std::max(lastMax, maxx);
            if (minx > C1 || maxx < C0)
                return;
            starts[edges] = {minx > C0 ? minx - C0 : 0, k};
            ends[edges] = {(maxx < C1 ? maxx : C1) - C0 + 1, -k};
            ++edges;
        });
        stretches += edges != first;
    };
    // The distinct sub-rows in order, each with how many sub-rows hold its
    // runs: at most the 16 of the largest oversampling.
    struct Held {
        const Scanline *row;
        int repeats;
        size_t runs; // the runs it holds
    } held[16];
    int distinct = 0;
    const int64_t rBegin = std::max<int64_t>(0, int64_t(y) * n);
    const int64_t rEnd = std::min<int64_t>(
        {int64_t(y) * n + n - 1, int64_t(img.height()) - 1, int64_t(img.rowsAllocated()) - 1});
    // A sub-row holding the runs of the sub-row held is the same at once;
    // a canvas with no such rows is walked without looking for them.
    auto walk = [&](auto sameRows) {
        if (rBegin > rEnd)
            return;
        // The sub-rows above the image's allocated ones are empty: read as
        // one stretch of the empty row; the allocated ones are walked in
        // place.
        const int64_t firstMade = std::min(std::max(rBegin, int64_t(img.firstRowAllocated())), rEnd + 1);
        const Scanline *cur = &img.row(int(rBegin));
        int repeats = int(firstMade - rBegin);
        if (repeats == 0) {
            cur = sameRows && cur->state == Scanline::Same ? &cur->runsRow() : cur;
            repeats = 1;
        }
        const Scanline *sub = nullptr, *subEnd = nullptr;
        if (firstMade <= rEnd) {
            const Scanline *made = &img.row(int(firstMade));
            sub = made + (firstMade > rBegin ? 0 : 1);
            subEnd = made + (rEnd - firstMade + 1);
        }
        for (; sub != subEnd; ++sub) {
            const Scanline *row = sameRows && sub->state == Scanline::Same ? &sub->runsRow() : sub;
            if ((sameRows && row == cur) || scanline_runs::sameHeldRuns(*row, *cur)) {
                ++repeats;
                continue;
            }
            held[distinct++] = Held{cur, repeats, 0};
            cur = row;
            repeats = 1;
        }
        held[distinct++] = Held{cur, repeats, 0};
        t_coverageSubRowsRead += distinct;
    };
    if (img.mayHoldSameRows())
        walk(std::true_type());
    else
        walk(std::false_type());
    size_t room = 0;
    for (int i = 0; i < distinct; ++i)
        room += held[i].runs = held[i].row->slabCount();
    if (acc.starts.size() < room) {
        acc.starts.resize(room);
        acc.ends.resize(room);
        acc.spare.resize(room);
    }
    starts = acc.starts.data();
    ends = acc.ends.data();
    for (int i = 0; i < distinct; ++i)
        addEdges(*held[i].row, held[i].repeats);
    if (edges == 0)
        return;
    // Edges at one sub-column may come in any order: the sums below read
    // the depth only between sub-columns. The starts (and the ends) of a
    // slanted edge's sub-rows, one run each, come in order or the other
    // way round.
    if (!ordered || stretches > 1) {
        using Edge = std::pair<int64_t, int>;
        auto before = [](const Edge &p, const Edge &q) { return p.first < q.first; };
        // The edges each sub-row gave when they all gave as many, the runs
        // they hold (none dropped by the clip); 0 otherwise.
        auto edgesEach = [&]() -> size_t {
            size_t perRow = 0, filled = 0;
            for (int i = 0; i < distinct; ++i) {
                const size_t count = held[i].runs;
                if (count == 0)
                    continue;
                if (perRow != 0 && count != perRow)
                    return 0;
                perRow = count;
                ++filled;
            }
            return ordered && edges == filled * perRow ? perRow : 0;
        };
        size_t each = SIZE_MAX;
        bool sorted = false;
        for (Edge *list : {starts, ends}) {
            Edge *const listEnd = list + edges;
            if (std::is_sorted(list, listEnd, before))
                continue;
            if (std::is_sorted(std::make_reverse_iterator(listEnd), std::make_reverse_iterator(list), before)) {
                std::reverse(list, listEnd);
                continue;
            }
            if (each == SIZE_MAX)
                each = edgesEach();
            sorted = orderEdgesByPlace(list, edges, each, acc.spare.data()) || sorted;
        }
        t_coverageRowsSorted += sorted;
    }
    uint8_t *cov = acc.coverageRow.data();
    const int64_t top = acc.nn;
    auto level = [&](int64_t k) { return acc.coverageTable[size_t(std::min(std::max<int64_t>(k, 0), top))]; };
    // Pixels a..b of the row, from their samples' sum each: covered where
    // it is above 0, whole where it is every sample's.
    const int rowY = y + s.rowOffset, colX = x0 + s.columnOffset;
    auto tell = [&](int64_t a, int64_t b, int64_t sum) {
        if (rows && sum > 0)
            rows->add(rowY, int(colX + a), int(colX + b), sum >= top);
    };
    int64_t d = 0, m = 0, prevX = 0, P = 0;
    // Every run starts before it ends: the first start is the first edge.
    int64_t L = starts[0].first >> sh;
    const std::pair<int64_t, int> *st = starts, *const stEnd = starts + edges;
    const std::pair<int64_t, int> *en = ends, *const enEnd = ends + edges;
    while (en != enEnd) {
        const std::pair<int64_t, int> &ev = st != stEnd && st->first <= en->first ? *st++ : *en++;
        const int64_t x = ev.first, q = x >> sh;
        if (x > prevX) {
            if (q == P) {
                m += d * (x - prevX);
            } else {
                const int64_t sum = m + ((P + 1) * (int64_t(1) << sh) - prevX) * d;
                cov[P] = level(sum);
                tell(P, P, sum);
                if (q - 1 > P) {
                    tell(P + 1, q - 1, n * d);
                    if (d == n && q - 1 > P + 17) {
                        flushCoverage(s, acc, int(L), int(P));
                        paintWholeRun(s, acc, int(x0 + P + 1), int(x0 + q - 1));
                        L = q;
                    } else if (d > 0) {
                        std::fill(cov + P + 1, cov + q, level(n * d));
                    } else {
                        flushCoverage(s, acc, int(L), int(P));
                        L = q;
                    }
                }
                m = (x & mask) * d;
            }
        }
        d += ev.second;
        prevX = x;
        P = q;
    }
    int64_t end = P - 1;
    if (m != 0) {
        cov[P] = level(m);
        tell(P, P, m);
        end = P;
    }
    flushCoverage(s, acc, int(L), int(end));
}

template <int B>
void drawContourRows(DrawToImageState<B> &s)
{
    for (int y = s.bandArea.ymin; y <= s.bandArea.ymax; ++y) {
        // Looked up again per row: the field may be replaced between rows.
        const DistanceField *field = s.distanceField;
        const DistanceFieldRow *row = field ? field->row(y) : nullptr;
        if (!row)
            continue;
        s.gradientBeginRow(row->y);
        for (const DistanceFieldTypes::Span &sp : row->spans) {
            s.drawContourSpanList(sp, sp.first);
            for (const SecondaryCoordSpan &f : sp.further)
                s.drawContourSpanList(sp, f);
        }
    }
}

// One piece of a row unit: its own pixels (layer image coordinates, in its
// direction) with the gradient x of its place in the unit. The mask cursor
// goes to the first pixel painted, also when the piece starts left of the
// clip.
template <int B>
void paintRowOrderedPiece(DrawToImageState<B> &s, const DistanceFieldTypes::Span &unit, const SecondaryCoordSpan &piece)
{
    const HorizontalSlab &p = piece.source;
    if (p.maxx < p.minx || p.y < s.clipYStart || p.y >= s.clipYEnd || p.minx >= s.clipXEnd || p.maxx < s.clipXStart)
        return;
    s.setRow(p.y);
    const int f = std::max(p.minx, s.clipXStart), l = std::min(p.maxx, s.clipXEnd - 1);
    const int start = s.columnOffset + piece.xOffset + unit.slab.minx;
    const int g = piece.reverseDirection ? start + (p.maxx - f) : start + (f - p.minx);
    s.xStep = piece.reverseDirection ? -1 : 1;
    s.placeMaskCursor(f);
    s.drawSpan(f, l, g);
}

// Rows in increasing order: the diffusion walk over the grown region's row
// first, then the table's spans of that row, each with the x direction of
// its record. Rows within the margins outside the band are walked only.
template <int B>
void drawCanvasRowsInOrder(DrawToImageState<B> &s, const SpanRowTable &table)
{
    s.tileTransform = TileTransform();
    s.tileOffsetX = s.tileOffsetY = 0;
    s.tileFlags = 0;
    s.yStep = 1;
    const int64_t runLength = colourMapRunLength(s);
    const bool walk = s.geometryClass != 11;
    const bool above = s.restrictRows && !s.startsAtAreaTop;
    const bool below = s.restrictRows && !s.endsAtAreaBottom;
    const int64_t start = int64_t(s.clipYStart) - (above ? std::max(0, s.topMargin) : 0);
    const int64_t end = int64_t(s.clipYEnd) - 1 + (below ? std::max(0, s.bottomMargin) : 0);
    const KanvoxSpansImage *region = s.rowOrderedSpans;
    for (int64_t y = start; y <= end; ++y) {
        const int64_t r = y + s.rowOrderedRowOffset;
        const bool hasRegionRow = walk && region && r >= 0 && r < region->height() && size_t(r) < region->rowsAllocated();
        const int64_t i = y - table.firstRow;
        const bool painted = y >= s.clipYStart && y < s.clipYEnd;
        const bool hasTableRow = painted && i >= 0 && i < table.rowCount && size_t(i) < table.rows.size();
        if (!hasRegionRow && !hasTableRow)
            continue;
        s.gradientY = int(y) + s.rowOffset;
        s.gradientBeginRow(s.gradientY);
        if (hasRegionRow) {
            for (const HorizontalSlab &sp : region->row(int(r)))
                s.diffuseChoiceRow(s.gradientY, int64_t(sp.minx) + s.columnOffset, int64_t(sp.maxx) + s.columnOffset,
                                   runLength);
        }
        if (!hasTableRow)
            continue;
        for (const DistanceFieldTypes::Span &sp : table.rows[size_t(i)].spans) {
            if (sp.isEmpty())
                continue;
            paintRowOrderedPiece(s, sp, sp.first);
            for (const SecondaryCoordSpan &f : sp.further)
                paintRowOrderedPiece(s, sp, f);
        }
    }
}

template <int B>
void prepareRowOrderedRegion(DrawToImageState<B> &s)
{
    DrawPrecomputationsCache *cache = s.engine ? s.engine->precomputationsCache : nullptr;
    const int mode = s.precomputationsCacheMode;
    const SpanRowTable *table = nullptr;
    SpanRowTable *owned = nullptr;
    const AxisParallelRect everything(0, 0, -1, -1);
    if ((mode == UseCache || mode == UseCacheAndClearIt) && cache) {
        table = cache->spanRowTable.get();
        if (cache->grownSpans) {
            s.rowOrderedSpans = cache->grownSpans.get();
            s.rowOrderedRowOffset = cache->rowOffset;
        }
        if (!table)
            table = owned = s.spansSet->buildRowSpanTable(s.area, everything).release();
    } else {
        std::unique_ptr<SpanRowTable> built = s.spansSet->buildRowSpanTable(s.area, everything);
        if (mode == ComputeAndSaveInCache && cache) {
            cache->spanRowTable = std::move(built);
            table = cache->spanRowTable.get();
        } else {
            table = owned = built.release();
        }
    }
    if (table && !s.rowOrderedSpans) {
        const AxisParallelRect grow(s.margins[0], s.margins[1], s.margins[2], s.margins[3]);
        int yShift = 0;
        s.ownedRowOrderedSpans = table->toSpansImage(grow, s.area.ymin, s.area.ymax, yShift);
        s.rowOrderedSpans = s.ownedRowOrderedSpans.get();
        s.rowOrderedRowOffset = yShift;
    }
    if (table)
        drawCanvasRowsInOrder(s, *table);
    s.rowOrderedSpans = nullptr;
    if (mode == UseCacheAndClearIt && cache)
        s.engine->releasePrecomputationsCache();
    deleteSpanRowTable(&owned);
}

} // namespace canvas_traversal

#define DSN_DEFINE_LAYOUT_TRAVERSAL(B)                                                                             \
    template <>                                                                                                    \
    void DrawToImageState<B>::drawAll()                                                                            \
    {                                                                                                              \
        canvas_traversal::drawAll(*this);                                                                          \
    }                                                                                                              \
    template <>                                                                                                    \
    void DrawToImageState<B>::drawMaskRuns()                                                                       \
    {                                                                                                              \
        canvas_traversal::drawMaskRuns(*this);                                                                     \
    }                                                                                                              \
    template <>                                                                                                    \
    void DrawToImageState<B>::drawCanvasNode(OversamplingAccumulator &acc)                                         \
    {                                                                                                              \
        canvas_traversal::drawCanvasNode(*this, acc);                                                              \
    }                                                                                                              \
    template <>                                                                                                    \
    void DrawToImageState<B>::drawCoverageCanvasNode(OversamplingAccumulator &acc, int y)                          \
    {                                                                                                              \
        canvas_traversal::drawCoverageCanvasNode(*this, acc, y);                                                   \
    }                                                                                                              \
    template <>                                                                                                    \
    void DrawToImageState<B>::prepareRowOrderedRegion()                                                            \
    {                                                                                                              \
        canvas_traversal::prepareRowOrderedRegion(*this);                                                          \
    }                                                                                                              \
    template <>                                                                                                    \
    void DrawToImageState<B>::drawContourRows()                                                                    \
    {                                                                                                              \
        canvas_traversal::drawContourRows(*this);                                                                  \
    }
