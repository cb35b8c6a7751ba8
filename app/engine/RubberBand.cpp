// Rubber-band draws: give the previous preview back, draw the new one, and
// commit finished shapes with their undo record. Also the pixel give-back,
// the commit into origBuf and the undo signals that direct draws share.
#include "engine/KanvoxDraw.h"

#include "core/OutOfMemoryWarning.h"
#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "document/UndoHost.h"
#include "engine/BackgroundUpdaterOfPreviousDirectDraws.h"
#include "engine/EngineHost.h"
#include "engine/PreviewRows.h"
#include "engine/RegionHelpers.h"
#include "image/ImageTransform.h"
#include "image/RowBands.h"
#include "raster/CoveredRows.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxRegion.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/ScanlineRuns.h"
#include "raster/SpansChange.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using namespace engine_regions;
using preview_rows::moveRows;
using preview_rows::shapeRowsOf;

namespace {

thread_local int64_t rowsCopiedForPartPreviews = 0;
thread_local int64_t pixelsReadAgain = 0;
thread_local int64_t rowsCompared = 0;
thread_local int64_t rowsJoined = 0;
thread_local int64_t runsJoined = 0;

template <class Rects>
int64_t pixelsOf(const Rects &rects)
{
    int64_t sum = 0;
    for (const QRect &r : rects)
        sum += int64_t(r.width()) * r.height();
    return sum;
}

// The rows [first, end) of a canvas's images that hold spans.
void spannedRows(const DrawingCanvas &canvas, int &first, int &end)
{
    first = end = 0;
    for (const auto &e : canvas.spansImageSet.images()) {
        AxisParallelRect r;
        if (!e.second->localBoundingBox(r))
            continue;
        first = end > first ? std::min(first, r.ymin) : r.ymin;
        end = std::max(end, r.ymax + 1);
    }
}

// Rows [first, end) of into made those of from again.
int64_t copyRows(KanvoxSpansImage &into, const KanvoxSpansImage &from, int first, int end)
{
    int64_t rows = 0;
    for (int y = std::max(first, 0), n = std::min(end, into.height()); y < n; ++y) {
        if (size_t(y) < into.rowsAllocated() || !from.row(y).isEmpty()) {
            into.row(y) = from.row(y);
            ++rows;
        }
    }
    return rows;
}

// from's spans on rows [first, end) joined into the same rows of into, as
// KanvoxSpansImage::unite does them.
void uniteRows(KanvoxSpansImage &into, const KanvoxSpansImage &from, int first, int end)
{
    std::vector<Scanline::Run> runs;
    for (int y = std::max(first, 0), n = std::min({end, from.height(), into.height()}); y < n; ++y) {
        const Scanline &r = from.row(y);
        runs.clear();
        for (Scanline::iterator it = r.begin(), e = r.end(); it != e; ++it)
            if (it->maxx >= 0 && it->minx <= into.maxX())
                runs.emplace_back(std::max(it->minx, 0), std::min(it->maxx, into.maxX()));
        if (!runs.empty())
            into.row(y).insertSorted(y, runs.data(), runs.size());
    }
}

// Whether the canvas is spans of one image, neither moved nor mirrored.
bool oneUnmovedSpansImage(const DrawingCanvas &canvas)
{
    const KanvoxSpansImageSet &set = canvas.spansImageSet;
    return canvas.spansImageSetInUse && set.imageCount() == 1 && set.images().begin()->first.flags == 0 &&
           set.images().begin()->first.origCoordOffset == QPoint();
}

// Rows of the picture taken by a band of the canvas compared with the last
// one, and the columns [x0, x1] where its canvas rows differ (none while
// x0 > x1).
constexpr int kReadBandRows = 8;
struct ReadBand {
    int x0 = INT_MAX, x1 = INT_MIN;
};

// The rows of box as shapeRowsOf reads them from the canvas, where the
// canvas holds the last preview's spans but in the columns of bands of
// rows [first, end), kReadBandRows each: read there, the last preview's
// elsewhere. read holds the rows read, in room kept from one move to the
// next.
void rowsReadIn(const DrawingCanvas &canvas, const QRect &box, int first, int end, const std::vector<ReadBand> &bands,
                const preview_rows::RowRuns &lastRows, const preview_rows::RowRuns &lastFull,
                KanvoxDraw::RowsRead &read, preview_rows::RowRuns &rows, preview_rows::RowRuns &full)
{
    using preview_rows::RowRuns;
    RowRuns &readRows = read.rows, &readFull = read.full;
    readRows.clear();
    readFull.clear();
    // Bands covered whole are their own full rows: the canvas reads the
    // same way in each.
    bool readWhole = false;
    for (size_t b = 0; b < bands.size(); ++b) {
        const int y0 = first + int(b) * kReadBandRows, y1 = std::min(end, y0 + kReadBandRows) - 1;
        if (bands[b].x0 > bands[b].x1 || y0 > y1)
            continue;
        const QRect in = box & QRect(QPoint(bands[b].x0, y0), QPoint(bands[b].x1, y1));
        if (in.isEmpty())
            continue;
        // The bands' rows follow one another: each band's go after the last.
        appendShapeRowsOf(canvas, in, readRows, readFull);
        readWhole = readRows.coveredWhole();
        pixelsReadAgain += int64_t(in.width()) * in.height();
    }
    // The columns read on row y, none while x0 > x1.
    auto readAt = [&](int y) {
        return y >= first && y < end ? bands[size_t((y - first) / kReadBandRows)] : ReadBand();
    };
    auto join = [&](const RowRuns &last, const RowRuns &now, RowRuns &into) {
        into.clear();
        // A row takes its runs of now and of last, one of which the
        // columns read may split in two.
        into.reserveRuns(last.runCount() + now.runCount() + last.rowCount());
        size_t i = 0, j = 0;
        while (i < last.rowCount() || j < now.rowCount()) {
            const int yl = i < last.rowCount() ? last.rowY(i) : INT_MAX;
            const int yn = j < now.rowCount() ? now.rowY(j) : INT_MAX;
            const int y = std::min(yl, yn);
            const ReadBand at = readAt(y);
            const bool inRead = at.x0 <= at.x1;
            const int x0 = at.x0, x1 = at.x1;
            const RowRuns::Run *l = yl == y ? last.rowBegin(i) : nullptr, *le = yl == y ? last.rowEnd(i) : nullptr;
            const RowRuns::Run *n = yn == y ? now.rowBegin(j) : nullptr, *ne = yn == y ? now.rowEnd(j) : nullptr;
            RowRuns::Run *out = into.beginRow(y, size_t(le - l) + (l != le ? 1 : 0) + size_t(ne - n));
            size_t k = 0;
            auto put = [&](int minx, int maxx) {
                if (k > 0 && minx <= out[k - 1].maxx + 1)
                    out[k - 1].maxx = std::max(out[k - 1].maxx, maxx);
                else
                    out[k++] = RowRuns::Run(minx, maxx);
            };
            // Runs apart and in order, all right of those put but the first,
            // which may touch them: the rest are copied as they are.
            auto putAll = [&](const RowRuns::Run *from, const RowRuns::Run *to) {
                if (from == to)
                    return;
                put(from->minx, from->maxx);
                std::copy(from + 1, to, out + k);
                k += size_t(to - from - 1);
            };
            if (!inRead) {
                putAll(l, le);
                for (; n != ne; ++n)
                    put(n->minx, n->maxx);
            } else {
                // The last preview's runs left of the columns read (one of
                // them cut at x0), those read, the last preview's right of
                // them (one of them cut at x1); its runs within them are
                // left out.
                auto firstEndingAfter = [&](int x) {
                    return std::partition_point(l, le, [x](const RowRuns::Run &r) { return r.maxx <= x; });
                };
                const RowRuns::Run *cut = firstEndingAfter(x0 - 1);
                putAll(l, cut);
                if (cut != le && cut->minx < x0)
                    put(cut->minx, x0 - 1);
                putAll(n, ne);
                const RowRuns::Run *right = firstEndingAfter(x1);
                if (right != le) {
                    put(std::max(right->minx, x1 + 1), right->maxx);
                    putAll(right + 1, le);
                }
            }
            into.endRow(k);
            if (yl == y)
                ++i;
            if (yn == y)
                ++j;
        }
    };
    join(lastRows, readRows, rows);
    // Rows covered whole are their own full rows: none are kept for them
    // (as shapeRowsOf leaves them), and none are read in their place.
    if (lastRows.coveredWhole())
        full.clear();
    else
        join(lastFull, readWhole ? readRows : readFull, full);
    rowsJoined += int64_t(rows.rowCount());
    runsJoined += int64_t(rows.runCount() + full.runCount());
    rows.setCoveredWhole(lastRows.coveredWhole());
}

// A row's runs by their place in it, however the row holds them.
class RunsOfRow {
public:
    explicit RunsOfRow(const Scanline &of) : row(of.runsRow()), count(row.slabCount()) {}
    size_t size() const { return count; }
    int minx(size_t i) const
    {
        return row.state == Scanline::Few ? row.fewSpans[i].minx
               : row.narrow             ? int(row.manyNarrow[i].minx)
                                        : row.manySpans[i].minx;
    }
    int maxx(size_t i) const
    {
        return row.state == Scanline::Few ? row.fewSpans[i].maxx
               : row.narrow             ? int(row.manyNarrow[i].maxx)
                                        : row.manySpans[i].maxx;
    }
    // Whether run i here is run j of o.
    bool same(size_t i, const RunsOfRow &o, size_t j) const { return minx(i) == o.minx(j) && maxx(i) == o.maxx(j); }

private:
    const Scanline &row;
    size_t count;
};

// The box, in canvas units, of the runs on which the rows of now and last
// differ (false when none do); last is made the same as now on those rows.
// lastBox: the box of last's runs, inLast whether it has any. nowBox: the
// box of now's runs, nowAny whether it has any. rows: each row where they
// differ, with the columns from the first to the last run they differ by.
// told: what the draw changed since now was last, when it tells it: only
// its rows are compared, and its box is now's.
bool differingBox(const KanvoxSpansImage &now, KanvoxSpansImage &last, bool inLast, const AxisParallelRect &lastBox,
                  const SpansChange *told, AxisParallelRect &box, bool &nowAny, AxisParallelRect &nowBox,
                  std::vector<HorizontalSlab> &rows)
{
    rows.clear();
    AxisParallelRect a;
    const AxisParallelRect &b = lastBox;
    const bool inNow = told ? told->any : now.localBoundingBox(a);
    if (told)
        a = told->box;
    nowAny = inNow;
    nowBox = a;
    if (!inNow && !inLast)
        return false;
    int first = inNow && inLast ? std::min(a.ymin, b.ymin) : inNow ? a.ymin : b.ymin;
    int end = (inNow && inLast ? std::max(a.ymax, b.ymax) : inNow ? a.ymax : b.ymax) + 1;
    if (told) {
        first = std::max(first, told->firstRow);
        end = std::min(end, told->endRow);
    }
    const KanvoxSpansImage &was = last;
    bool any = false;
    rowsCompared += std::max(end - first, 0);
    for (int y = first; y < end; ++y) {
        const Scanline &nr = now.row(y), &wr = was.row(y);
        // Most rows are those of the last preview: compared in place.
        if (scanline_runs::sameRuns(nr, wr))
            continue;
        const RunsOfRow r(nr), w(wr);
        // The runs both rows share at their starts and at their ends.
        size_t front = 0, back = 0;
        const size_t n = std::min(r.size(), w.size());
        while (front < n && r.same(front, w, front))
            ++front;
        if (front == r.size() && front == w.size())
            continue;
        while (back < n - front && r.same(r.size() - 1 - back, w, w.size() - 1 - back))
            ++back;
        int lo = INT_MAX, hi = INT_MIN;
        for (const RunsOfRow *v : {&r, &w}) {
            if (front + back >= v->size())
                continue;
            lo = std::min(lo, v->minx(front));
            hi = std::max(hi, v->maxx(v->size() - 1 - back));
        }
        if (lo > hi) // one row's runs between the shared ones, none of the other's
            lo = hi = front < r.size() ? r.minx(front) : w.minx(front);
        box = any ? AxisParallelRect(std::min(box.xmin, lo), box.ymin, std::max(box.xmax, hi), y)
                  : AxisParallelRect(lo, y, hi, y);
        any = true;
        rows.push_back(HorizontalSlab(y, lo, hi));
        last.row(y) = now.row(y);
    }
    return any;
}

int64_t floorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Picture rows a give-back joins at a time when the canvas rows of all of
// them cannot be had together.
constexpr int kGiveBackBandRows = 64;

// What the give-back outside a shape does with all of set's rows joined at
// once, made a band of picture rows [top, bottom] at a time: the same
// pixels come back, and only a band's canvas rows (sub each) are held. A
// band whose rows cannot be joined either is given back whole; the draw
// that follows puts the shape in again. The canvas rows joined.
int64_t giveBackOutsideByBands(const QRegion &region, Layer *L, const std::shared_ptr<DrawingCanvas> &canvas,
                               const KanvoxSpansImageSet &set, int top, int bottom, int64_t sub)
{
    const QRect box = region.boundingRect();
    int64_t joined = 0;
    for (int y = top; y <= bottom; y += kGiveBackBandRows) {
        const int last = int(std::min<int64_t>(int64_t(y) + kGiveBackBandRows - 1, bottom));
        const QRegion band = region & QRect(QPoint(box.left(), y), QPoint(box.right(), last));
        if (band.isEmpty())
            continue;
        const int first = int(std::min<int64_t>(y * sub, INT_MAX));
        std::unique_ptr<KanvoxSpansImage> flat;
        try {
            flat = set.flattenRows(first, int(std::min<int64_t>((int64_t(last) + 1) * sub, INT_MAX)));
            joined += flat->height();
        } catch (const std::bad_alloc &) {
            flat.reset();
        }
        KanvoxDraw::restoreOldDataOutsideShape(exactRegion(band), L, canvas, flat.get(), first);
    }
    return joined;
}

} // namespace

int64_t KanvoxDraw::partPreviewRowsCopied()
{
    return rowsCopiedForPartPreviews;
}

int64_t KanvoxDraw::previewRowsCompared()
{
    return rowsCompared;
}

int64_t KanvoxDraw::previewRowsJoined()
{
    return rowsJoined;
}

int64_t KanvoxDraw::previewRunsJoined()
{
    return runsJoined;
}

int64_t KanvoxDraw::previewPixelsReadAgain()
{
    return pixelsReadAgain;
}

bool KanvoxDraw::refillPartPreviewCanvas(Layer *L)
{
    if (!partPreviewCanvas || partPreviewCanvas.use_count() > 1 || partPreviewPieces.lock() != L->pendingDrawCanvas ||
        partPreviewPiecesChanges != L->pendingDrawCanvasChanges)
        return false;
    DrawingCanvas &kept = *partPreviewCanvas;
    const DrawingCanvas &pieces = *L->pendingDrawCanvas, &preview = *L->drawingCanvas;
    // Spans alone: the pixel image is joined over a box, not by rows.
    if (kept.pixelImageInUse || pieces.pixelImageInUse || !kept.spansImageSetInUse || !pieces.spansImageSetInUse ||
        !preview.spansImageSetInUse)
        return false;
    const KanvoxSpansImageSet &P = pieces.spansImageSet, &V = preview.spansImageSet;
    KanvoxSpansImageSet &K = kept.spansImageSet;
    if (K.width() != P.width() || K.height() != P.height() || V.width() != P.width() || V.height() != P.height() ||
        K.imageCount() != P.imageCount())
        return false;
    // The same images as the pieces' of the same sizes, none the preview adds:
    // a join then grows nothing.
    for (const auto &e : P.images()) {
        const KanvoxSpansImage *k = K.findImage(e.first);
        if (!k || k->width() != e.second->width() || k->height() != e.second->height() || k->maxX() != e.second->maxX())
            return false;
    }
    for (const auto &e : V.images()) {
        const KanvoxSpansImage *p = P.findImage(e.first);
        if (!p || p->width() != e.second->width() || p->height() != e.second->height())
            return false;
    }
    int first = 0, end = 0;
    spannedRows(preview, first, end);
    // The two row ranges, each row once.
    const int lastFirst = partPreviewFirstRow, lastEnd = partPreviewEndRow;
    const bool apart = lastEnd <= lastFirst || end <= first || lastEnd < first || end < lastFirst;
    for (const auto &e : P.images()) {
        KanvoxSpansImage &k = *K.findImage(e.first);
        if (apart) {
            rowsCopiedForPartPreviews += copyRows(k, *e.second, lastFirst, lastEnd);
            rowsCopiedForPartPreviews += copyRows(k, *e.second, first, end);
        } else {
            rowsCopiedForPartPreviews +=
                copyRows(k, *e.second, std::min(lastFirst, first), std::max(lastEnd, end));
        }
    }
    for (const auto &e : V.images())
        uniteRows(*K.findImage(e.first), *e.second, first, end);
    // The rest of what a copy and a join would give.
    kept.width = std::max(pieces.width, preview.width);
    kept.height = std::max(pieces.height, preview.height);
    kept.depth = pieces.depth;
    kept.oversampling = pieces.oversampling;
    kept.image = pieces.image;
    kept.retiredImages = pieces.retiredImages;
    partPreviewFirstRow = first;
    partPreviewEndRow = end;
    return true;
}

// ---- quantities of a core run --------------------------------------------------

KanvoxDraw::CoreQuantities KanvoxDraw::coreQuantities(bool evaluateUpdate, bool finalPiece, int referenceSize) const
{
    CoreQuantities q;
    if (evaluateUpdate) {
        q.needsUpdate = needsBackgroundUpdate();
        q.finishKind = updaterFinishKind(q.needsUpdate);
    }
    if (brushStyle == GradientBrush && gradientType == ContourGradient) {
        if (gradientScale == HalfPenScale) {
            q.widening = (std::max(lineSize.width(), lineSize.height()) + 1) / 2;
        } else {
            q.cacheMode = OnlyUseGradientLengthFromCacheAndNoCacheUpdate;
            q.widening = referenceSize;
        }
        q.widening = std::max(q.widening, 0);
    }
    q.blockAlign = brushStyle == GradientBrush && isErrorDiffusionPattern(gradientPattern) && !finalPiece;
    return q;
}

QRect KanvoxDraw::canvasRectOf(const Layer *layer, const QRect &r, int xExtra, int yExtra)
{
    const int n = layer->drawingCanvas ? std::max(layer->drawingCanvas->oversampling, 1) : 1;
    if (layer->canvasMode.aspectMode != CanvasMode::Emulated && n <= 1)
        return r;
    const double sx = n * layer->scaleX, sy = n * layer->scaleY;
    const int x0 = int(std::trunc(r.left() * sx)), y0 = int(std::trunc(r.top() * sy));
    const int x1 = x0 + int(std::trunc(r.width() * sx)) - 1 + xExtra;
    const int y1 = y0 + int(std::trunc(r.height() * sy)) - 1 + yExtra;
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

void KanvoxDraw::feedBackgroundUpdater(Layer *layer, bool useFg, bool finalPiece, std::shared_ptr<DrawingCanvas> canvas,
                                       const KanvoxRegion &previousRegion, const AxisParallelRect &previousRect)
{
    if (!backgroundUpdater) {
        backgroundUpdater = makeBackgroundUpdater
                                ? makeBackgroundUpdater(this, layer, useFg)
                                : std::make_shared<BackgroundUpdaterOfPreviousDirectDraws>(this, layer, useFg);
        if (!backgroundUpdater)
            return;
        backgroundUpdater->layer = layer;
        backgroundUpdater->useFg = useFg;
    }
    backgroundUpdater->addDraw(finalPiece, std::move(canvas), previousRegion, previousRect);
}

void KanvoxDraw::finishBackgroundUpdater(int k)
{
    std::shared_ptr<BackgroundUpdaterOfPreviousDirectDraws> u = backgroundUpdater;
    if (!u)
        return;
    if (k == 2) {
        u->finalPieceSeen = true;
        u->init(true);
        u->executeStep(UpdaterStep::AllRows);
    } else {
        if (u->active)
            u->executeStep(UpdaterStep::RestOfRows);
        u->finalPieceSeen = true;
        if (u->followUpPending || k == 1) {
            u->init(true);
            u->executeStep(UpdaterStep::FromTopToLimit);
        }
    }
    u->stop();
    backgroundUpdater.reset();
}

// ---- stroke bookkeeping and undo signals ---------------------------------------

void KanvoxDraw::forgetRubberBand()
{
    if (Layer *layer = currentLayer())
        layer->clearDrawingCanvas();
    rbandRegion = QRegion();
    rbandDrawn = false;
    rbandShapeKnown = false;
    rbandShapeRows.clear();
    rbandSolidKnown = false;
    rbandFullRows.clear();
    rbandCoverage.reset();
    rbandPixelsIn = nullptr;
}

void KanvoxDraw::extendGlobalMaxRefs(const QRect &mainRect, const QRect &canvasRect)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    layer->pendingDrawRect = layer->pendingDrawRect.isEmpty() ? mainRect : layer->pendingDrawRect | mainRect;
    layer->pendingDrawCanvasRect =
        layer->pendingDrawCanvasRect.isEmpty() ? canvasRect : layer->pendingDrawCanvasRect | canvasRect;
}

void KanvoxDraw::keepSpareIntermediate(Layer *layer)
{
    if (layer->intermediateBuf.isNull())
        return;
    KanvoxImage pieces = layer->intermediateBuf;
    layer->intermediateBuf = KanvoxImage(doc && doc->window() ? doc->window()->imageOwner() : nullptr);
    spareIntermediate = pieces.data()->byteCount() <= kSpareIntermediateBytes ? pieces : KanvoxImage();
}

namespace {

// Whether spare, a handle no other holds, can take a copy of src in place.
bool holdsCopyOf(const KanvoxImage &spare, const KanvoxImage &src)
{
    return !spare.isNull() && spare.data()->refCount == 1 && spare.type() == src.type() &&
           spare.width() == src.width() && spare.height() == src.height() &&
           spare.bytesPerLine() == src.bytesPerLine();
}

} // namespace

void KanvoxDraw::readySpareIntermediate(const Layer *layer)
{
    const KanvoxImage &committed = layer->origBuf;
    if (!layer->intermediateBuf.isNull() || committed.isNull() ||
        committed.data()->byteCount() > kSpareIntermediateBytes || holdsCopyOf(spareIntermediate, committed) ||
        holdsCopyOf(readyingIntermediate, committed))
        return;
    readying.wait();
    readyingIntermediate = KanvoxImage();
    spareIntermediate = KanvoxImage();
    // Made without an owner: a picture asked for ahead that cannot be had
    // is not one the user asked for, and warns of nothing.
    KanvoxImage ready;
    if (!ready.create(committed.width(), committed.height(), committed.depth()))
        return;
    if (committed.type() == GREYSCALE)
        ready.data()->type = GREYSCALE;
    if (!holdsCopyOf(ready, committed))
        return;
    // By bands, as a copy touches a new buffer: a first piece that comes
    // before the worker is done takes bands of it too.
    uint8_t *const pixels = ready.bits();
    const int rows = ready.height();
    const int64_t bpl = ready.bytesPerLine(), area = int64_t(ready.width()) * rows;
    readyingIntermediate = ready;
    readying.start([pixels, rows, bpl, area] {
        try {
            rowbands::forEachBand(rows, area, [&](int first, int end) {
                std::memset(pixels + first * bpl, 0, size_t(bpl * (end - first)));
            });
        } catch (...) {
            // Pages left untouched are touched by the copy.
        }
    });
}

KanvoxImage KanvoxDraw::takeSpareIntermediate()
{
    readying.wait();
    KanvoxImage pieces = spareIntermediate.isNull() ? readyingIntermediate : spareIntermediate;
    spareIntermediate = KanvoxImage();
    readyingIntermediate = KanvoxImage();
    return pieces;
}

void KanvoxDraw::resetLayerStrokeState(Layer *layer)
{
    if (!layer)
        return;
    layer->pendingDrawCanvas.reset();
    partPreviewCanvas.reset();
    keepSpareIntermediate(layer);
    layer->pendingDrawRegion = QRegion();
    layer->pendingDrawCanvasRegion = QRegion();
    layer->pendingDrawRect = QRect();
    layer->pendingDrawCanvasRect = QRect();
    layer->pendingDrawRects.clear();
}

void KanvoxDraw::emitRegionUndo(const QRegion &canvasRegion, const QRegion &imageRegion,
                                std::shared_ptr<DrawingCanvas> cumulativeCanvas,
                                std::shared_ptr<DrawingCanvas> oldCumulativeCanvas, bool saveIntermediate, bool send)
{
    Layer *layer = currentLayer();
    if (send && layer) {
        const QPoint origin = layer->bboxInMainLayerCoords().topLeft();
        std::shared_ptr<UnredoToolState> state = toolsCtrl ? toolsCtrl->saveCurrentToolState() : nullptr;
        emit unRedoData(canvasRegion.translated(-origin), imageRegion, std::move(cumulativeCanvas),
                        std::move(oldCumulativeCanvas), std::move(state), saveIntermediate);
    }
    forgetRubberBand();
}

void KanvoxDraw::emitRectUndo(const QRect &canvasRect, const QRect &mainRect, bool send)
{
    Layer *layer = currentLayer();
    if (send && layer) {
        const QPoint origin = layer->bboxInMainLayerCoords().topLeft();
        emit unRedoData(canvasRect.translated(-origin), mainRect.translated(-layer->pos.topLeft()), nullptr, nullptr,
                        nullptr, false);
    }
    forgetRubberBand();
}

// ---- giving back old pixels ------------------------------------------------------

void KanvoxDraw::refreshOldDataInRectInLayerImageCoords(int x1, int y1, int x2, int y2, Layer *layer)
{
    if (!layer)
        return;
    KanvoxImage &img = layer->imageBuf;
    const KanvoxImage &orig = layer->origBuf;
    if (img.isNull()) {
        qDebug() << "KanvoxDraw::refreshOldDataInRectInLayerImageCoords() - imageBuf is Null.";
        return;
    }
    if (orig.isNull()) {
        qDebug() << "KanvoxDraw::refreshOldDataInRectInLayerImageCoords() - origBuf is Null.";
        return;
    }
    const int W = img.width(), H = img.height();
    const int bpp = img.depth() / 8;
    // Both images must be alike, or rows of origBuf would be over-read.
    if (W <= 0 || H <= 0 || orig.type() != img.type() || orig.width() != W || orig.height() != H)
        return;
    const int xa = x1 % W, ya = y1 % H, xb = ((x2 - 1) % W) + 1, yb = ((y2 - 1) % H) + 1;
    const int64_t bytes = int64_t(xb - xa) * bpp;
    if (xa < 0 || ya < 0 || bytes > img.bytesPerLine() || bytes > orig.bytesPerLine() || bytes < 0 || yb - ya < 0) {
        qDebug() << "KanvoxDraw::refreshOldDataInRectInLayerImageCoords() - Wrong dimensions for refresh.";
        qDebug().noquote() << QString::asprintf("(x1, y1, x2, y2) = (%d, %d, %d, %d)", xa, ya, xb, yb);
        return;
    }
    for (int y = ya; y < yb; ++y)
        std::memcpy(img.scanLine(y) + int64_t(xa) * bpp, orig.scanLine(y) + int64_t(xa) * bpp, size_t(bytes));
}

void KanvoxDraw::refreshOldDataInRectOfRegion(QRect r, Layer *layer)
{
    refreshOldDataInRectInLayerImageCoords(r.left(), r.top(), r.right() + 1, r.bottom() + 1, layer);
}

void KanvoxDraw::refreshOldDataInRegionInLayerImageCoords(QRegion region, Layer *layer)
{
    if (!layer || layer->imageBuf.isNull())
        return;
    for (const QRect &r : region & layer->imageBuf.rect())
        refreshOldDataInRectOfRegion(r, layer);
}

void KanvoxDraw::refreshOldDataInRectInMainLayerCoords(int x1, int y1, int x2, int y2, Layer *layer)
{
    if (!layer)
        return;
    const QPoint p = layer->pos.topLeft();
    refreshOldDataInRectInLayerImageCoords(x1 - p.x(), y1 - p.y(), x2 - p.x(), y2 - p.y(), layer);
}

void KanvoxDraw::refreshOldDataInRectInMainLayerCoords(QRect r, Layer *layer)
{
    if (r.isEmpty())
        return;
    refreshOldDataInRectInMainLayerCoords(r.left(), r.top(), r.right() + 1, r.bottom() + 1, layer);
}

void KanvoxDraw::refreshOldDataInRegionInMainLayerCoords(const QRegion &region, Layer *layer)
{
    if (!layer)
        return;
    for (const QRect &r : region)
        refreshOldDataInRectOfRegion(r.translated(-layer->pos.topLeft()), layer);
}

// ---- committing pixels -----------------------------------------------------------

void KanvoxDraw::finalizeDraw(int xs, int ys, int w, int h, bool finalizeToIntermediateBuf)
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    layer->isResizeable = false;
    KanvoxImage &target = finalizeToIntermediateBuf ? layer->intermediateBuf : layer->origBuf;
    if (finalizeToIntermediateBuf && target.isNull()) {
        qDebug() << "KanvoxDraw::finalizeDrawInRectInLayerImageCoords: intermediateBuf is NULL, but "
                    "finalizeToIntermediateBuf is true";
        return;
    }
    if (target.isNull()) {
        qDebug() << "KanvoxDraw::finalizeDraw() - origBuf isNull.";
        return;
    }
    const KanvoxImage &img = layer->imageBuf;
    if (img.isNull()) {
        qDebug() << "KanvoxDraw::finalizeDraw() - imageBuf isNull.";
        return;
    }
    if (xs < 0 || ys < 0) {
        qDebug() << "KanvoxDraw::finalizeDraw() - Wrong dimensions for refresh.";
        qDebug().noquote() << QString::asprintf("(xs, ys) = (%d, %d)", xs, ys);
        return;
    }
    // Clamped by the target itself: an aspect-scaled layer's rectangle is
    // not the size of its images.
    if (int64_t(ys) + h > target.height())
        h = target.height() - ys;
    if (int64_t(xs) + w > target.width() || int64_t(ys) + h > target.height()) {
        std::fprintf(stderr, "finalizeDraw wrong size %dx%d, xs=%d, ys=%d, origBuf size=%dx%d\n", w, h, xs, ys,
                     target.width(), target.height());
        return;
    }
    int bpp = 0;
    switch (target.type()) {
    case CMAP:
        bpp = 1;
        break;
    case TRUE_COL:
        bpp = 3;
        break;
    case RGBA:
        bpp = 4;
        break;
    default:
        return;
    }
    const int count = std::min(w, target.width() - xs);
    if (count <= 0 || h <= 0)
        return;
    // The working image must match, or its rows would be over-read.
    if (img.type() != target.type() || img.width() < xs + count || img.height() < ys + h)
        return;
    // a large area's rows by bands on several threads
    rowbands::forEachBand(h, int64_t(count) * h, [&](int first, int end) {
        for (int y = ys + first; y < ys + end; ++y)
            std::memcpy(target.scanLine(y) + int64_t(xs) * bpp, img.scanLine(y) + int64_t(xs) * bpp,
                        size_t(count) * size_t(bpp));
    });
}

void KanvoxDraw::finalizeDraw(const QRect &r, bool finalizeToIntermediateBuf)
{
    finalizeDraw(r.x(), r.y(), r.width(), r.height(), finalizeToIntermediateBuf);
}

void KanvoxDraw::finalizeDrawInMainLayerCoords(const QRect &r)
{
    Layer *layer = currentLayer();
    if (!layer || r.isEmpty())
        return;
    finalizeDraw(r.translated(-layer->pos.topLeft()), false);
}

void KanvoxDraw::finalizeDraw(const QRegion &region, bool finalizeToIntermediateBuf)
{
    Layer *layer = currentLayer();
    if (!layer || layer->imageBuf.isNull())
        return;
    for (const QRect &r : region & layer->imageBuf.rect())
        finalizeDraw(r, finalizeToIntermediateBuf);
}

// ---- the rubber band ---------------------------------------------------------------

void KanvoxDraw::refreshRBand(QRect ref, QRect, bool useFg, FinishedMode finishedMode,
                              const QRegion *layerImageRefreshArea)
{
    followLayerGeometry();
    const bool oldRedrawable = redrawable;
    redrawable = true;
    Layer *layer = currentLayer();
    if (active && layer) {
        QRegion area;
        if (layerImageRefreshArea)
            area = *layerImageRefreshArea;
        else if (ref.isValid())
            area = layer->refreshRegionInLayerImageCoords(ref);
        rubberBandCore(layer, ref, area, useFg, finishedMode, true);
    }
    if (finishedMode == temporaryDrawing) {
        redrawable = oldRedrawable;
        return;
    }
    if (finishedMode == allIsFinished || finishedMode == allPartsAreFinished) {
        pendingDrawKind = 0;
        redrawable = false;
        return;
    }
    pendingDrawKind = 1;
    redrawLayerId = layer ? layer->id : 0;
    redrawRBandRef = ref;
    redrawFinishedMode = finishedMode;
    redrawUseFg = useFg;
    redrawable = true;
}

void KanvoxDraw::refreshRBand_GivenByRegionInLayerImage(Layer *selLayer, QRegion area, bool useFg,
                                                        FinishedMode finishedMode)
{
    followLayerGeometry();
    if (!selLayer)
        return;
    rubberBandCore(selLayer, QRect(), area, useFg, finishedMode, true);
    redrawFinishedMode = finishedMode;
    redrawUseFg = useFg;
    redrawRBandRegion = area;
    redrawLayerId = selLayer->id;
    const bool ends = finishedMode == allIsFinished || finishedMode == allPartsAreFinished;
    pendingDrawKind = ends ? 0 : 2;
    redrawable = !ends && finishedMode != temporaryDrawing;
}

void KanvoxDraw::finalizeRBand_GivenByRegionInLayerImage(Layer *selLayer, QRegion area, FinishedMode finishedMode)
{
    followLayerGeometry();
    if (!selLayer)
        return;
    rubberBandCore(selLayer, QRect(), area, true, finishedMode, false);
    // The committed shape leaves no preview to redraw.
    if (finishedMode == allIsFinished || finishedMode == allPartsAreFinished) {
        pendingDrawKind = 0;
        redrawable = false;
    }
}

bool KanvoxDraw::joinPiece(Layer *L, const QRect &over, std::shared_ptr<DrawingCanvas> &oldCumulative)
{
    // Out of memory the piece is still committed, without what could not
    // be copied. The first piece's canvas is its drawing canvas: without a
    // copy of it the piece is drawn and recorded from that canvas, and the
    // next piece begins the shape's canvas anew. A later piece's undo record
    // goes without the canvas as it was, and undone drops the shape's canvas
    // as the first piece's does.
    if (!L->pendingDrawCanvas) {
        try {
            L->pendingDrawCanvas = std::make_shared<DrawingCanvas>(*L->drawingCanvas);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    bool ok = true;
    try {
        oldCumulative = std::make_shared<DrawingCanvas>(*L->pendingDrawCanvas);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    try {
        L->pendingDrawCanvas->accumulate(*L->drawingCanvas, over);
    } catch (const std::bad_alloc &) {
        // Joined in part: the canvas as it was comes back, and the piece is
        // left out (given back where its preview was). With no copy of it
        // the shape's canvas is dropped: the piece is drawn from its own.
        L->pendingDrawCanvas = std::move(oldCumulative);
        ok = false;
    }
    ++L->pendingDrawCanvasChanges;
    return ok;
}

void KanvoxDraw::rubberBandCore(Layer *L, QRect ref, const QRegion &A, bool useFg, FinishedMode mode,
                                bool restoreOld)
{
    if (!L)
        return;
    if (L != currentLayer()) {
        // The driver paints the current layer only.
        qDebug() << "KanvoxDraw::rubberBandCore: layer is not the current layer";
        return;
    }
    // A preview comes before the first piece: the time to ready its picture.
    if (mode == temporaryDrawing || mode == allPreview || mode == partPreview)
        readySpareIntermediate(L);
    const int lx = L->pos.left(), ly = L->pos.top();
    const int n = L->drawingCanvas ? std::max(L->drawingCanvas->oversampling, 1) : 1;
    const int cx = int(std::trunc(n * L->scaleX * lx)), cy = int(std::trunc(n * L->scaleY * ly));
    const bool part = mode == partPreview || mode == partIsFinished || mode == allPartsAreFinished;
    const QRect box = A.boundingRect();
    const CoreQuantities q = coreQuantities(part, mode == allIsFinished, std::max(box.width(), box.height()));
    DrawToImageConfig config;
    config.precomputationsCacheMode = q.cacheMode;

    rbandRestoredPixels = rbandRefreshedPixels = rbandFlattenedRows = 0;
    // Only a preview drawn from a plain spans canvas in solid colour, a
    // clone brush or a gradient without grown or diffused areas writes
    // exactly the pixels its spans cover, each from the committed picture
    // and its colours alone.
    const std::shared_ptr<DrawingCanvas> &drawn = L->drawingCanvas;
    // Where the canvas holds the last whole preview's spans, a solid colour
    // drawn from the committed picture leaves the pixels as that preview
    // left them: the draw and the screen keep to the box where it changed.
    // Only for shapes that change little from one preview to the next: for
    // the others the comparison would cost more than it saves.
    const KanvoxSpansImage *single = nullptr;
    if (previewChangesLittle && mode == allPreview && restoreOld && drawn && drawn->spansImageSetInUse && !drawn->pixelImageInUse &&
        drawn->spansImageSet.imageCount() == 1 && !L->useTiles && L->scaleX == 1.0 && L->scaleY == 1.0 &&
        L->canvasMode.aspectMode == CanvasMode::Native) {
        const KanvoxSpansImage &img = *drawn->spansImageSet.images().begin()->second;
        if (img.tileTransform().origCoordOffset == QPoint() && img.tileTransform().flags == 0)
            single = &img;
    }
    preview_rows::RowRuns &shapeRows = rbandNextShapeRows, &fullRows = rbandNextFullRows;
    shapeRows.clear();
    fullRows.clear();
    bool shapeKnown = false;
    // An oversampled canvas of one unmoved image: its rows are told by the
    // draw as it sums their samples, not read from the canvas beforehand.
    bool rowsFromDraw = false, deferRows = false;
    QRect shapeBox;
    if (restoreOld && !part && drawn && !fatLines && q.widening == 0 && !q.blockAlign && !q.needsUpdate &&
        !L->useTiles && L->canvasMode.aspectMode == CanvasMode::Native &&
        !(brushStyle == GradientBrush && isErrorDiffusionPattern(gradientPattern))) {
        // The box the draw below is given.
        shapeBox = (A & QRect(0, 0, L->imageWidth(), L->imageHeight())).boundingRect();
        rowsFromDraw = drawn->oversampling > 1 && !shapeBox.isEmpty() && oneUnmovedSpansImage(*drawn);
        // Those of a canvas compared with the last one are read below, once
        // the rows where they differ are known.
        deferRows = single && rbandCoverage && !rowsFromDraw && !shapeBox.isEmpty();
        shapeKnown = rowsFromDraw || deferRows || shapeRowsOf(*drawn, shapeBox, shapeRows, fullRows);
    }
    // The draw reads what lies under it from the committed picture, unless
    // protected colours make it keep the pixel it draws over.
    const KanvoxImage &orig = L->origBuf;
    const bool drawsFromOrig = shapeKnown && !orig.isNull() && orig.type() == L->imageBuf.type() &&
                               orig.width() == L->imageBuf.width() && orig.height() == L->imageBuf.height() &&
                               orig.bytesPerLine() == L->imageBuf.bytesPerLine() &&
                               std::none_of(std::begin(L->protectedColors), std::end(L->protectedColors),
                                            [](uint8_t v) { return v != 0; });
    // A solid colour's whole pixel is the same whoever covers it whole.
    const std::array<int, 11> colour{fgColorIndx, bgColorIndx, fgRed,         fgGreen,       fgBlue,  bgRed,
                                     bgGreen,     bgBlue,      fgTransparent, bgTransparent, L->type};
    const bool solid = drawsFromOrig && brushStyle == SolidColorBrush && fgPartEndOfGradient >= 1;
    // What the new preview draws it writes anew: the rest of the old one is given back.
    const bool overlapKnown = rbandDrawn && rbandShapeKnown && drawsFromOrig;

    // With the previous preview's rows known, what this move gives back and
    // what it changes on the screen.
    preview_rows::RowRuns &back = rbandBackRows;
    back.clear();
    QRegion changedArea;
    // Pixels both cover whole in the same solid colour stay as they are,
    // where nothing has written over the last preview since it was drawn
    // (an undo or redo step taken while the draw is open).
    const bool lastStillThere = rbandDrawn && rbandPixelsIn == L && rbandPixelsAt == L->imageBuf.scanLine(0) &&
                                rbandUndoRedoSteps == (doc ? doc->undoRedoSteps : 0);
    const bool sameSolid = overlapKnown && solid && rbandSolidKnown && rbandSolidColour == colour &&
                           rbandUseFg == useFg && lastStillThere;
    // With both previews covered whole in the same solid colour, and the
    // last one's pixels still in this layer's image, the pixels both cover
    // stay as the last one drew them: the draw paints only those of this
    // one the last left out (from one unmoved spans image, which the rows
    // read whole). Not where the draw may also write the layer's mask (a
    // commit onto a masked or selection layer).
    preview_rows::RowRuns &fresh = rbandFreshRows;
    fresh.clear();
    bool boxKnown = false; // the draw is kept to the box where the canvas changed
    QRect changedBox;
    const bool freshOnly =
        sameSolid && !rowsFromDraw && restoreOld && !part && rbandShapeRows.coveredWhole() && shapeRows.coveredWhole() &&
        drawn && oneUnmovedSpansImage(*drawn) &&
        (mode == allPreview || mode == temporaryDrawing ||
         (mode == allIsFinished && L->mask.isNull() && L->type != SelectionLayer));
    // The rows the move is worked out on: all of both previews', or on a
    // canvas compared with the last one only those where it changed.
    const preview_rows::RowRuns *movedFrom = &rbandShapeRows, *movedFullFrom = &rbandFullRows;
    const preview_rows::RowRuns *movedTo = &shapeRows, *movedFullTo = &fullRows;
    auto giveBack = [&]() {
        moveRows(*movedFrom, *movedTo, sameSolid ? movedFullFrom : nullptr, sameSolid ? movedFullTo : nullptr, back,
                 changedArea, freshOnly && !boxKnown ? &fresh : nullptr);
        preview_rows::giveBack(back, L->imageBuf, L->origBuf);
        rbandRestoredPixels = back.pixelCount();
    };

    // The canvas's spans and, on a canvas compared with the last one, the
    // rows [readFirst, readEnd) and columns [readLeft, readRight] where
    // they differ.
    const int64_t sub = drawn ? std::max(drawn->oversampling, 1) : 1;
    bool spansAny = false;
    AxisParallelRect spansBox;
    int readFirst = 0, readEnd = 0;
    std::vector<ReadBand> readBands;
    if (!single) {
        rbandCoverage.reset();
    } else if (rbandCoverage && sameSolid && rbandCoverage->width() == single->width() &&
               rbandCoverage->height() == single->height() && rbandCoverage->maxX() == single->maxX()) {
        boxKnown = true;
        AxisParallelRect c;
        std::vector<HorizontalSlab> differing;
        // What the draw changed in the canvas rbandCoverage equals, when it
        // tells it and nothing else changed the canvas before or after.
        const SpansChange *told = previewSpansChange;
        if (told && !(told->known && told->from == rbandCoverageStamp && told->to == single->changeStamp()))
            told = nullptr;
        const bool changes = differingBox(*single, *rbandCoverage, rbandCoverageAny, rbandCoverageBox, told, c,
                                          spansAny, spansBox, differing);
        // Made the same as the canvas on every row.
        rbandCoverageAny = spansAny;
        rbandCoverageBox = spansBox;
        rbandCoverageStamp = single->changeStamp();
        if (changes) {
            changedBox = QRect(QPoint(int(floorDiv(c.xmin, sub) - lx - 1), int(floorDiv(c.ymin, sub) - ly - 1)),
                               QPoint(int(floorDiv(c.xmax, sub) - lx + 1), int(floorDiv(c.ymax, sub) - ly + 1)));
            readFirst = int(floorDiv(c.ymin, sub));
            readEnd = int(floorDiv(c.ymax, sub)) + 1;
            readBands.resize(size_t((readEnd - readFirst + kReadBandRows - 1) / kReadBandRows));
            for (const HorizontalSlab &d : differing) {
                ReadBand &b = readBands[size_t((floorDiv(d.y, sub) - readFirst) / kReadBandRows)];
                b.x0 = std::min(b.x0, int(floorDiv(d.minx, sub)));
                b.x1 = std::max(b.x1, int(floorDiv(d.maxx, sub)));
            }
        }
    } else {
        // Out of memory the next move has nothing to compare with and
        // draws its preview whole, as the first one does.
        try {
            rbandCoverage = std::make_shared<KanvoxSpansImage>(*single);
        } catch (const std::bad_alloc &) {
            rbandCoverage.reset();
        }
        spansAny = single->localBoundingBox(spansBox);
        rbandCoverageAny = spansAny;
        rbandCoverageBox = spansBox;
        rbandCoverageStamp = single->changeStamp();
    }
    // The canvas's spans inside the box its rows are read in: the rows
    // where it is the last preview's canvas are that preview's rows.
    const QRect spansPixels(QPoint(int(floorDiv(spansBox.xmin, sub)), int(floorDiv(spansBox.ymin, sub))),
                            QPoint(int(floorDiv(spansBox.xmax, sub)), int(floorDiv(spansBox.ymax, sub))));
    const bool rowsInBox = single && !shapeBox.isEmpty() && (!spansAny || shapeBox.contains(spansPixels));
    const bool keepRows = boxKnown && rowsInBox && rbandRowsInBox && rbandShapeKnown;
    auto readRows = [&]() {
        if (keepRows) {
            // Elsewhere than rows [readFirst, readEnd) the canvas is the
            // last preview's, and so are the rows: only those are made
            // again, then put in place of the last preview's, and the
            // move is worked out on them alone. Its changed area is kept
            // to changedBox, which lies within them but for a pixel each
            // side, where the canvas and so the pixels are as they were.
            // A list whose rows all lie within them is its own window: it
            // is read as it is, and the rows made again are the new list,
            // with no window taken out of it and put back.
            // Rows covered whole keep no full rows: nothing of those to take
            // out or put back.
            const bool rowsAll = rbandShapeRows.rowsLieWithin(readFirst, readEnd);
            const bool fullAll = rbandShapeRows.coveredWhole() || rbandFullRows.rowsLieWithin(readFirst, readEnd);
            if (!rowsAll)
                rbandLastWindow.assignRowsOf(rbandShapeRows, readFirst, readEnd);
            if (!fullAll)
                rbandLastWindowFull.assignRowsOf(rbandFullRows, readFirst, readEnd);
            const preview_rows::RowRuns &lastRows = rowsAll ? rbandShapeRows : rbandLastWindow;
            const preview_rows::RowRuns &lastFull = fullAll ? rbandFullRows : rbandLastWindowFull;
            preview_rows::RowRuns &nextRows = rowsAll ? shapeRows : rbandNextWindow;
            preview_rows::RowRuns &nextFull = fullAll ? fullRows : rbandNextWindowFull;
            rowsReadIn(*drawn, shapeBox, readFirst, readEnd, readBands, lastRows, lastFull, rbandRowsRead, nextRows,
                       nextFull);
            if (!rowsAll) {
                std::swap(shapeRows, rbandShapeRows);
                shapeRows.replaceRows(readFirst, readEnd, nextRows);
            }
            if (!fullAll) {
                std::swap(fullRows, rbandFullRows);
                fullRows.replaceRows(readFirst, readEnd, nextFull);
            }
            shapeRows.setCoveredWhole(lastRows.coveredWhole());
            fullRows.setCoveredWhole(false);
            movedFrom = &lastRows;
            movedFullFrom = &lastFull;
            movedTo = &nextRows;
            movedFullTo = &nextFull;
        } else {
            shapeRowsOf(*drawn, shapeBox, shapeRows, fullRows);
        }
    };
    if (deferRows)
        readRows();

    if (restoreOld && rbandDrawn && !part) {
        // Only what the previous preview drew, where its canvas told it.
        // Over the new preview's rows, given back once the draw has told
        // them: the draw reads the committed picture, never this one.
        if (overlapKnown) {
            if (!rowsFromDraw)
                giveBack();
        } else if (rbandShapeKnown) {
            preview_rows::giveBack(rbandShapeRows, L->imageBuf, L->origBuf);
            rbandRestoredPixels = rbandShapeRows.pixelCount();
        } else {
            refreshOldDataInRegionInLayerImageCoords(rbandRegion, L);
            rbandRestoredPixels = pixelsOf(rbandRegion & QRect(0, 0, L->imageWidth(), L->imageHeight()));
        }
    }

    QRegion D = q.widening > 0 ? grown(A, q.widening) : A;
    QRect R = q.widening > 0 ? ref.adjusted(-q.widening, -q.widening, q.widening, q.widening) : ref;
    if (q.blockAlign) {
        D = blockAligned(A);
        R = blockAligned(ref);
    }
    // Only the image is drawn on: the part of an area beyond it (a pen
    // outline over the edge of a floating layer) is left out here.
    if (!L->useTiles)
        D &= QRect(0, 0, L->imageWidth(), L->imageHeight());

    std::vector<std::pair<QRect, QRect>> pairs;
    QRegion C;
    L->regionInCanvasCoords(D, pairs, C);

    std::shared_ptr<DrawingCanvas> oldCumulative;
    const bool finishesPiece = mode == partIsFinished || mode == allPartsAreFinished;
    bool draw = restoreOld;
    bool restoreOutside = false;
    if (finishesPiece) {
        L->pendingDrawRegion |= D.translated(lx, ly);
        L->pendingDrawCanvasRegion |= C;
        const int cw = L->drawingCanvas ? L->drawingCanvas->width : 0;
        const int ch = L->drawingCanvas ? L->drawingCanvas->height : 0;
        L->pendingDrawCanvasRect = L->pendingDrawCanvasRegion.boundingRect() & QRect(cx, cy, cw, ch);
        L->pendingDrawRect = L->pendingDrawRegion.boundingRect() & QRect(lx, ly, L->imageWidth(), L->imageHeight());
        if (L->drawingCanvas && !joinPiece(L, L->pendingDrawCanvasRegion.boundingRect().translated(-cx, -cy),
                                           oldCumulative))
            showOutOfMemoryWarning(doc && doc->window() ? doc->window()->imageOwner() : nullptr);
        if (restoreOld) {
            config.canvas = L->pendingDrawCanvas;
            restoreOutside = true;
        }
    } else if (mode == partPreview) {
        if (!restoreOld)
            return;
        if (L->pendingDrawCanvas && L->drawingCanvas) {
            // Made in the canvas the last part preview drew from, unless
            // something still holds that one: no fresh memory each move.
            // Only the rows the last preview and this one cover are
            // filled again where the kept canvas allows it.
            // Out of memory the preview shows the piece in progress alone:
            // the finished pieces are in the picture, and the next piece
            // to finish draws them again from their own canvas.
            try {
                if (!refillPartPreviewCanvas(L)) {
                    if (!partPreviewCanvas || partPreviewCanvas.use_count() > 1) {
                        partPreviewCanvas = std::make_shared<DrawingCanvas>(*L->pendingDrawCanvas);
                        ++partPreviewCanvasesMade;
                    } else {
                        partPreviewCanvas->copyFrom(*L->pendingDrawCanvas);
                    }
                    for (const auto &e : L->pendingDrawCanvas->spansImageSet.images())
                        rowsCopiedForPartPreviews += int64_t(e.second->rowsAllocated());
                    const QRect over = L->pendingDrawCanvasRegion.boundingRect() | C.boundingRect();
                    partPreviewCanvas->accumulate(*L->drawingCanvas, over.translated(-cx, -cy));
                    partPreviewPieces = L->pendingDrawCanvas;
                    partPreviewPiecesChanges = L->pendingDrawCanvasChanges;
                    spannedRows(*L->drawingCanvas, partPreviewFirstRow, partPreviewEndRow);
                }
            } catch (const std::bad_alloc &) {
                qDebug("KanvoxDraw::rubberBandCore: out of memory, the preview shows the piece alone");
                partPreviewCanvas.reset();
                partPreviewPieces.reset();
            }
            config.canvas = partPreviewCanvas;
        }
        restoreOutside = true;
    } else if (!restoreOld && mode != allIsFinished) {
        return;
    }

    if (draw) {
        if (restoreOutside && rbandDrawn) {
            std::shared_ptr<DrawingCanvas> canvas = config.canvas ? config.canvas : L->drawingCanvas;
            std::unique_ptr<KanvoxSpansImage> flat;
            const KanvoxSpansImage *spans = nullptr;
            int flatFirst = 0;
            bool byBands = false;
            if (canvas && canvas->spansImageSetInUse) {
                const KanvoxSpansImageSet &set = canvas->spansImageSet;
                // Only the canvas rows the give-back reads: the sub-rows of
                // the previous preview's rows on the picture. One image is
                // its own union, read where it is.
                const QRect box = rbandRegion.boundingRect();
                const int top = std::max(box.top(), 0), bottom = std::min(box.bottom(), L->imageBuf.height() - 1);
                const int64_t sub = std::max(canvas->oversampling, 1);
                if (set.imageCount() == 1) {
                    spans = set.images().begin()->second.get();
                } else if (!box.isEmpty() && top <= bottom) {
                    flatFirst = int(std::min<int64_t>(top * sub, INT_MAX));
                    // Out of memory the rows are joined and given back a
                    // band at a time.
                    try {
                        flat = set.flattenRows(flatFirst,
                                               int(std::min<int64_t>((int64_t(bottom) + 1) * sub, INT_MAX)));
                    } catch (const std::bad_alloc &) {
                        byBands = true;
                        rbandFlattenedRows = giveBackOutsideByBands(rbandRegion, L, canvas, set, top, bottom, sub);
                    }
                } else {
                    flat = std::make_unique<KanvoxSpansImage>(set.width(), 0);
                }
                if (flat) {
                    spans = flat.get();
                    rbandFlattenedRows = flat->height();
                }
            }
            if (!byBands)
                restoreOldDataOutsideShape(exactRegion(rbandRegion), L, canvas, spans, flatFirst);
        }
        CoveredRows told;
        bool wholeTold = false;
        if (rowsFromDraw)
            config.coveredRows = &told;
        // An oversampled canvas of one unmoved image in the same solid
        // colour, after a preview whose draw told the pixels it left whole:
        // those hold that colour, and this one's whole runs leave them as
        // they are.
        if (sameSolid && rbandWholeTold && rowsFromDraw && !part && !config.canvas &&
            (mode == allPreview || mode == temporaryDrawing ||
             (mode == allIsFinished && L->mask.isNull() && L->type != SelectionLayer)))
            rbandKeptWhole = rbandShapeRows.coveredWhole() ? &rbandShapeRows : &rbandFullRows;
        if (boxKnown) {
            const QRegion inBox = D & changedBox;
            if (!inBox.isEmpty()) {
                std::vector<std::pair<QRect, QRect>> boxPairs;
                QRegion boxC;
                L->regionInCanvasCoords(inBox, boxPairs, boxC);
                drawToImage(boxPairs, useFg, mode, false, &config);
            }
            rbandDrawnPixels = pixelsOf(inBox);
        } else if (freshOnly) {
            drawToImage(pairs, useFg, mode, false, &config, &fresh);
            rbandDrawnPixels = fresh.pixelCount();
        } else {
            drawToImage(pairs, useFg, mode, false, &config);
            rbandDrawnPixels = pixelsOf(D);
        }
        config.coveredRows = nullptr;
        rbandKeptWhole = nullptr;
        if (rowsFromDraw) {
            // What the draw could not tell (a draw kept to the changed box
            // tells only that box's rows) is read from the canvas.
            if (told.usable() && told.clip == shapeBox) {
                shapeRows.assignRects(told.covered);
                fullRows.assignRects(told.whole);
                // Drawn over the whole box, the full rows are the pixels
                // the draw left whole in its colour; read from the canvas
                // they may also hold pixels outside the area drawn.
                wholeTold = D.rectCount() == 1 && D.boundingRect() == shapeBox;
            } else {
                readRows();
            }
            if (overlapKnown)
                giveBack();
        }
        if (q.needsUpdate)
            feedBackgroundUpdater(L, useFg, mode == allIsFinished || mode == allPartsAreFinished, config.canvas,
                                  rbandDrawn ? exactRegion(rbandRegion) : KanvoxRegion(),
                                  rbandRectValid ? rbandRect : AxisParallelRect());
        QRegion area;
        if (overlapKnown) {
            // Only the pixels that can have changed: those either preview
            // touches, less those both cover whole in the same solid colour.
            area = boxKnown ? changedArea & changedBox : changedArea;
        } else {
            area = rbandDrawn ? D | rbandRegion : D;
        }
        rbandRefreshedPixels = pixelsOf(area);
        refreshLayerRegionAndExtra(area, QRegion());
        rbandRegion = D;
        rbandDrawn = true;
        rbandPixelsIn = L;
        rbandPixelsAt = L->imageBuf.scanLine(0);
        rbandUndoRedoSteps = doc ? doc->undoRedoSteps : 0;
        // The next move gives back only what this one drew.
        rbandShapeKnown = shapeKnown && !config.canvas;
        rbandRowsInBox = rowsInBox;
        std::swap(rbandShapeRows, shapeRows);
        if (!rbandShapeKnown)
            rbandShapeRows.clear();
        rbandSolidKnown = rbandShapeKnown && solid;
        rbandWholeTold = rbandSolidKnown && wholeTold;
        std::swap(rbandFullRows, fullRows);
        if (!rbandSolidKnown)
            rbandFullRows.clear();
        rbandSolidColour = colour;
        rbandUseFg = useFg;
        rbandRect = AxisParallelRect(R.left(), R.top(), R.right() + 1, R.bottom() + 1);
        rbandRectValid = true;
        if (mode == temporaryDrawing || mode == allPreview || mode == partPreview)
            return;
    }

    // Commit.
    if (q.needsUpdate && backgroundUpdater)
        finishBackgroundUpdater(q.finishKind);
    if (mode == allIsFinished) {
        emitRegionUndo(C, D, nullptr, nullptr, false, true);
        finalizeDraw(D, false);
        resetLayerStrokeState(L);
        return;
    }
    if (mode == partIsFinished && L->intermediateBuf.isNull()) {
        KanvoxImage pieces = takeSpareIntermediate();
        assignCopyOf(pieces, L->origBuf);
        L->intermediateBuf = pieces;
    }
    const bool saveIntermediate = !L->intermediateBuf.isNull();
    const QRegion imageArea = L->pendingDrawRegion.translated(-lx, -ly) & QRect(0, 0, L->imageWidth(), L->imageHeight());
    const int cw = L->drawingCanvas ? L->drawingCanvas->width : 0;
    const int ch = L->drawingCanvas ? L->drawingCanvas->height : 0;
    const QRegion canvasArea = L->pendingDrawCanvasRegion & QRect(cx, cy, cw, ch);
    if (mode == partIsFinished) {
        emitRegionUndo(canvasArea, imageArea, L->pendingDrawCanvas, oldCumulative, saveIntermediate, true);
        finalizeDraw(imageArea, true);
        return;
    }
    emitRegionUndo(canvasArea, imageArea, L->pendingDrawCanvas, oldCumulative, saveIntermediate, true);
    finalizeDraw(imageArea, false);
    resetLayerStrokeState(L);
}

void KanvoxDraw::cancelPendingRBand()
{
    followLayerGeometry();
    Layer *layer = currentLayer();
    if (!active || !layer)
        return;
    if (backgroundUpdater) {
        backgroundUpdater->stop();
        backgroundUpdater.reset();
    }
    rbandCoverage.reset();
    rbandPixelsIn = nullptr; // given back below
    const QRect rect = rbandRectValid ? QRect(QPoint(rbandRect.xmin, rbandRect.ymin),
                                              QPoint(rbandRect.xmax - 1, rbandRect.ymax - 1))
                                      : QRect();
    if (!rbandRegion.isEmpty()) {
        refreshOldDataInRegionInLayerImageCoords(rbandRegion, layer);
        refreshLayerRegionAndExtra(rbandRegion, QRegion());
    } else if (layer->useTiles) {
        const QRegion area = rect.isValid() ? layer->refreshRegionInLayerImageCoords(rect) : QRegion();
        refreshOldDataInRegionInLayerImageCoords(area, layer);
        refreshLayerRegionAndExtra(area, QRegion());
    } else {
        const QRect rr = layer->pos & rect;
        if (!rr.isEmpty()) {
            refreshOldDataInRectInMainLayerCoords(rr, layer);
            refreshMainLayerRectRepeat(rr);
        }
    }
    resetLayerStrokeState(layer);
}
