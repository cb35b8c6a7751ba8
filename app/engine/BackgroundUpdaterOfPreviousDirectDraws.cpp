/*
 * Redraws a stroke band by band while further pieces of it arrive. addDraw takes over a piece's
 * canvas and area, and init starts a pass over the rows. Where the gradient needs precomputations,
 * a detached thread builds them first and takeResult hands them to the engine. After that
 * executeStepAndScheduleNextStepIfApplicable draws a band and posts itself again until the pass
 * has ended and no follow-up is pending. The thread shares m_threadRunning and m_cancelRequested
 * with the rest, under m_mutex.
 */
#include "engine/BackgroundUpdaterOfPreviousDirectDraws.h"

#include "core/DeferredExecution.h"
#include "core/KanvoxThread.h"
#include "document/Layer.h"
#include "raster/DiffusedErrors.h"
#include "engine/DrawPrecomputationsCache.h"
#include "engine/KanvoxDraw.h"
#include "engine/RegionHelpers.h"
#include "raster/DistanceField.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImageSet.h"

#include <algorithm>
#include <cmath>

namespace {

// Brings a box from oversampled canvas units to layer pixels: 0 to 11 at n = 4 becomes 0 to 2.
AxisParallelRect divided(const AxisParallelRect &r, int n)
{
    if (n <= 1)
        return r;
    return AxisParallelRect(r.xmin / n, r.ymin / n, r.xmax / n, r.ymax / n);
}

} // namespace

// A copy of the engine's settings, so a cache can be built on a thread without reading the engine.
PrecomputationSettings PrecomputationSettings::of(const KanvoxDraw &e)
{
    PrecomputationSettings s;
    s.brushStyle = e.brushStyle;
    s.gradientType = e.gradientType;
    s.gradientPattern = e.gradientPattern;
    s.gradientScale = e.gradientScale;
    std::copy(e.diffusionMargins, e.diffusionMargins + 4, s.diffusionMargins);
    return s;
}

// The caller owns the result. Null means there is nothing to cache: another brush than the
// gradient one, or a set without a bounding box. Contour gradients get a distance field and error
// diffusion patterns a table of row spans; other gradients get just the box and the area.
DrawPrecomputationsCache *buildPrecomputationsCache(const KanvoxSpansImageSet &set, int n,
                                                    const PrecomputationSettings &s)
{
    if (s.brushStyle != GradientBrush)
        return nullptr;
    n = std::max(n, 1);
    auto cache = std::make_unique<DrawPrecomputationsCache>();
    cache->hasShape = set.boundingBox(cache->shapeBox);
    if (!cache->hasShape)
        return nullptr;
    cache->area = divided(cache->shapeBox, n);
    if (s.gradientType == ContourGradient) {
        DistanceFieldRequest request;
        request.init();
        request.precise = s.gradientPattern == IsoLines;
        cache->distanceField = set.buildDistanceField(cache->shapeBox, request);
        request.release();
        if (s.gradientScale != HalfPenScale && cache->distanceField)
            cache->largestDistance = cache->distanceField->maxDistance();
    } else if (isErrorDiffusionPattern(s.gradientPattern)) {
        // The same table the row-ordered traversal would build for itself.
        cache->spanRowTable = set.buildRowSpanTable(cache->area, AxisParallelRect(0, 0, -1, -1));
        if (cache->spanRowTable) {
            const AxisParallelRect grow(s.diffusionMargins[0], s.diffusionMargins[1], s.diffusionMargins[2],
                                        s.diffusionMargins[3]);
            int yShift = 0;
            cache->grownSpans = cache->spanRowTable->toSpansImage(grow, cache->area.ymin, cache->area.ymax, yShift);
            cache->rowOffset = yShift;
        }
    }
    return cache.release();
}

BackgroundUpdaterOfPreviousDirectDraws::BackgroundUpdaterOfPreviousDirectDraws(KanvoxDraw *e, Layer *l, bool fg)
    : engine(e), layer(l), useFg(fg)
{
    if (!e)
        return;
    needsPrecomputation = e->brushStyle == GradientBrush &&
                          (e->gradientType == ContourGradient || isErrorDiffusionPattern(e->gradientPattern));
    // The outer pointer is a holder that outlives a pass: init empties it, and executeStep hands
    // its address to the draws, so errors can carry over from one band to the next.
    if (isErrorDiffusionPattern(e->gradientPattern))
        diffusionState = std::make_unique<std::unique_ptr<DiffusedErrors>>();
}

BackgroundUpdaterOfPreviousDirectDraws::BackgroundUpdaterOfPreviousDirectDraws() = default;
BackgroundUpdaterOfPreviousDirectDraws::~BackgroundUpdaterOfPreviousDirectDraws() = default;

bool BackgroundUpdaterOfPreviousDirectDraws::threadRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threadRunning;
}

void BackgroundUpdaterOfPreviousDirectDraws::postCall(std::function<void()> fn)
{
    if (post)
        post(std::move(fn));
    else
        executeFromMainLoop(std::move(fn), KanvoxIdlePriority);
}

void BackgroundUpdaterOfPreviousDirectDraws::takeCanvas()
{
    // The canvas given to addDraw goes before the layer's own; with neither, the one already held
    // stays.
    if (newCanvas)
        canvas = newCanvas;
    else if (layer && layer->drawingCanvas)
        canvas = layer->drawingCanvas;
}

void BackgroundUpdaterOfPreviousDirectDraws::flattenCanvas()
{
    if (!canvas || !canvas->spansImageSetInUse)
        return;
    // The flat shape is what executeStep later compares earlier pieces with; an empty image stands
    // in when flatten gives nothing.
    std::unique_ptr<KanvoxSpansImage> flat = canvas->spansImageSet.flatten();
    flatSpans = flat ? std::move(*flat) : KanvoxSpansImage(0, 0);
}

AxisParallelRect BackgroundUpdaterOfPreviousDirectDraws::referenceRect() const
{
    // Once setRows has taken the cache's area, that counts; before, the layer's pending rectangle
    // does. Both bounds are inclusive, so ymax is the last row.
    if (hasArea)
        return area;
    if (!layer || !layer->pendingDrawRect.isValid())
        return AxisParallelRect();
    const QRect &g = layer->pendingDrawRect;
    return AxisParallelRect(g.left(), g.top(), g.right(), g.bottom());
}

void BackgroundUpdaterOfPreviousDirectDraws::addDraw(bool finalPiece, std::shared_ptr<DrawingCanvas> c,
                                                     const KanvoxRegion &region, const AxisParallelRect &rect)
{
    newCanvas = std::move(c);
    takeCanvas();
    flattenCanvas();
    if (!region.isEmpty())
        previousRegion |= region.toQRegion();
    // Unlike the areas here, rect excludes its right and bottom edge: 0 to 10 covers the pixels 0
    // to 9.
    if (rect.xmin < rect.xmax && rect.ymin < rect.ymax)
        previousRects |= QRect(QPoint(rect.xmin, rect.ymin), QPoint(rect.xmax - 1, rect.ymax - 1));
    // The last piece starts no pass here; it makes the draws from now on go out as allIsFinished.
    if (finalPiece) {
        finalPieceSeen = true;
        return;
    }
    // The running pass goes on with the new canvas, but the rows above nextRow were drawn without
    // this piece. restartRow remembers where that part ends, for a follow-up pass.
    if (active) {
        followUpPending = true;
        restartRow = nextRow;
        return;
    }
    const int r = init(false);
    if (r == 0)
        executeStepAndScheduleNextStepIfApplicable();
    else if (r == 2)
        stop();
}

void BackgroundUpdaterOfPreviousDirectDraws::setRows()
{
    const DrawPrecomputationsCache *cache = engine ? engine->precomputationsCache : nullptr;
    if (cache && cache->hasShape) {
        // hasArea also switches referenceRect and executeStep over to the cache's area.
        hasArea = true;
        area = cache->area;
        nextRow = area.ymin;
        passEndRow = area.ymax;
        return;
    }
    const AxisParallelRect g = referenceRect();
    nextRow = g.ymin;
    passEndRow = g.ymax;
}

// Starts a pass and says how it goes on. 0: the rows are set and drawing can begin. 1: the cache
// is left to the thread. 2: there is nothing to draw, and the callers here stop.
int BackgroundUpdaterOfPreviousDirectDraws::init(bool synchronous)
{
    if (!layer || !engine)
        return 2;
    // Errors left from the former pass must not run into the first row of this one.
    if (diffusionState)
        diffusionState->reset();
    active = true;
    hasArea = false;
    if (!needsPrecomputation) {
        nextRow = referenceRect().ymin;
        // A follow-up draws just the rows the interrupted pass had done before the new piece came:
        // with restartRow 40 it ends at row 39.
        if (followUpPending) {
            passEndRow = restartRow - 1;
            followUpPending = false;
        } else {
            passEndRow = referenceRect().ymax;
        }
        return 0;
    }
    // The old cache was built from the stroke as it was before, so it goes before a new one is
    // made.
    engine->releasePrecomputationsCache();
    passEndRow = referenceRect().ymax;
    // The new pass covers the piece that asked for it.
    followUpPending = false;
    takeCanvas();
    if (!canvas || !canvas->spansImageSetInUse)
        return 2;
    flattenCanvas();
    const int n = layer->canvasOversampling();
    const PrecomputationSettings settings = PrecomputationSettings::of(*engine);
    if (synchronous) {
        {
            // This cache is built on the calling thread. A thread still at work is told to drop
            // its result, which would otherwise replace this one later.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_threadRunning)
                m_cancelRequested = true;
        }
        DrawPrecomputationsCache *cache = buildPrecomputationsCache(canvas->spansImageSet, n, settings);
        if (!cache && canvas->spansImageSet.isEmpty())
            return 2;
        engine->setPrecomputationsCache(cache);
        if (!cache)
            engine->releasePrecomputationsCache();
        setRows();
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tested and set under one lock, so two builders never run at once.
        const bool running = m_threadRunning;
        m_threadRunning = true;
        if (running)
            return 1;
    }
    // The thread reads only what it is handed here and posts its result.
    std::shared_ptr<BackgroundUpdaterOfPreviousDirectDraws> self = shared_from_this();
    // The thread gets its own copy of the spans, since the canvas may change while it reads. The
    // captured pointers keep the updater and the canvas alive until the work is done.
    auto copy = std::make_shared<KanvoxSpansImageSet>(canvas->spansImageSet);
    std::shared_ptr<DrawingCanvas> keep = canvas;
    KanvoxThread thread;
    if (thread.start(
            [self, copy, keep, n, settings] {
                // A std::function must be copyable, so the unique_ptr travels inside a shared_ptr;
                // if the posted call is dropped, the cache is freed with it.
                auto result = std::make_shared<std::unique_ptr<DrawPrecomputationsCache>>(
                    buildPrecomputationsCache(*copy, n, settings));
                {
                    std::lock_guard<std::mutex> lock(self->m_mutex);
                    // Nothing is posted for an empty shape or a cancelled build, so the flags are
                    // reset here and not in takeResult.
                    if ((!*result && copy->isEmpty()) || self->m_cancelRequested) {
                        self->m_cancelRequested = false;
                        self->m_threadRunning = false;
                        return;
                    }
                }
                // Posted after the lock is released: takeResult takes the same mutex, and a post
                // hook might run the call at once.
                self->postCall([self, result] { self->takeResult(result); });
            },
            KanvoxThread::defaultStackSize))
        thread.detach();
    return 1;
}

void BackgroundUpdaterOfPreviousDirectDraws::takeResult(
    const std::shared_ptr<std::unique_ptr<DrawPrecomputationsCache>> &result)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Dropped or cancelled: the result goes with the callable.
        if (!active || m_cancelRequested) {
            m_cancelRequested = false;
            m_threadRunning = false;
            return;
        }
    }
    if (!engine || !layer)
        return;
    // The engine must hold the cache before setRows, which reads the area from there.
    engine->setPrecomputationsCache(result->release());
    setRows();
    {
        // Cleared after the cache and rows are in place, and before the step below, which returns
        // at once while the flag is set.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threadRunning = false;
    }
    executeStepAndScheduleNextStepIfApplicable();
}

void BackgroundUpdaterOfPreviousDirectDraws::executeStepAndScheduleNextStepIfApplicable()
{
    if (threadRunning())
        return;
    // The pass has ended with a piece still waiting: its follow-up starts here.
    if (!active && followUpPending) {
        const int r = init(false);
        if (r == 1)
            return;
        if (r == 2) {
            stop();
            return;
        }
    }
    if (executeStep(UpdaterStep::OneRow) == 2) {
        stop();
        return;
    }
    if (!active && !followUpPending)
        return;
    // Keeps the updater alive until the posted call runs. The call checks the state again, as it
    // may have changed in between.
    std::shared_ptr<BackgroundUpdaterOfPreviousDirectDraws> self = shared_from_this();
    postCall([self] {
        if ((self->active || self->followUpPending) && !self->threadRunning())
            self->executeStepAndScheduleNextStepIfApplicable();
    });
}

// Draws the next band or the rest of the pass, then gives back what earlier pieces drew outside
// the present shape. Returns 2 without a layer or an engine, else 0, also when the pass turns out
// to be over.
int BackgroundUpdaterOfPreviousDirectDraws::executeStep(UpdaterStep range)
{
    if (!layer || !engine)
        return 2;
    if (!active)
        return 0;
    const AxisParallelRect ref = referenceRect();
    const int top = ref.ymin, bottom = ref.ymax;
    // With a piece waiting, the pass runs to the bottom whatever its own end was, so the rows from
    // restartRow on get the new canvas too.
    const int limit = followUpPending || range == UpdaterStep::AllRows ? bottom : passEndRow;
    if (nextRow > limit) {
        active = false;
        return 0;
    }
    const bool fromTop = range == UpdaterStep::FromTopToLimit || range == UpdaterStep::AllRows;
    int first = nextRow;
    // OneRow means a band of rowsPerStep rows, cut at the limit: from row 100 with 8 rows and
    // limit 105 it ends at 105, not 107. The 64-bit sum cannot overflow.
    const int last = range == UpdaterStep::OneRow
                         ? int(std::min<int64_t>(int64_t(first) + std::max(rowsPerStep, 1) - 1, limit))
                         : limit;
    if (fromTop)
        first = top;

    DrawToImageConfig config;
    config.precomputationsCacheMode = UseCache;
    config.pieceLeavesMask = true;
    config.canvas = canvas;
    config.diffusedErrorsHolder = diffusionState.get();
    config.startsAtAreaTop = fromTop || first == top;
    config.endsAtAreaBottom = last == bottom;

    const QPoint pos = layer->pos.topLeft();
    std::vector<std::pair<QRect, QRect>> pairs;
    QRegion redrawn; // layer-image coordinates
    if (hasArea) {
        config.restrictRows = true;
        config.firstRow = first;
        config.lastRow = last;
        const QRect rows(QPoint(area.xmin, first), QPoint(area.xmax, last));
        redrawn = layer->refreshRegionInLayerImageCoords(rows);
        QRegion canvasRegion;
        layer->regionInCanvasCoords(redrawn, pairs, canvasRegion);
    } else {
        const QRect cref = layer->pendingDrawCanvasRect;
        const int64_t h = int64_t(ref.ymax) - ref.ymin + 1, ch = int64_t(cref.bottom()) - cref.top() + 1;
        int64_t c1, c2;
        if (ref.ymax < ref.ymin || h <= 0) {
            const int64_t n = layer->canvasOversampling();
            c1 = cref.top() + n * (int64_t(first) - ref.ymin);
            c2 = cref.top() + n * (int64_t(last) + 1 - ref.ymin) - 1;
        } else {
            // Layer rows map to canvas rows in proportion: with 10 layer rows over 40 canvas rows,
            // rows 2 to 3 become 8 to 15 from the canvas top. The end is one before the next
            // band's start, so bands leave no gap and do not overlap.
            c1 = cref.top() + (int64_t(first) - ref.ymin) * ch / h;
            c2 = cref.top() + (int64_t(last) + 1 - ref.ymin) * ch / h - 1;
        }
        const QRect mainRect(QPoint(ref.xmin, first), QPoint(ref.xmax, last));
        pairs.emplace_back(QRect(QPoint(cref.left(), int(c1)), QPoint(cref.right(), int(c2))), mainRect);
        redrawn = QRegion(mainRect.translated(-pos));
    }
    nextRow = last + 1;

    EngineClock *clock = engine->clock();
    const int64_t started = clock ? clock->nowNs() : 0;
    engine->drawToImage(pairs, useFg, finalPieceSeen ? allIsFinished : partIsFinished, false, &config);
    // The band adapts to the time it took: under half the budget it doubles, up to the height of
    // the area, and over twice the budget it halves, down to one row. In between it stays, so the
    // size does not swing back and forth.
    if (clock && range == UpdaterStep::OneRow) {
        const int64_t spent = clock->nowNs() - started;
        if (spent < stepBudgetNs / 2)
            rowsPerStep = int(std::min<int64_t>(int64_t(rowsPerStep) * 2, std::max(bottom - top + 1, 1)));
        else if (spent > stepBudgetNs * 2)
            rowsPerStep = std::max(rowsPerStep / 2, 1);
    }

    QRegion changed;
    if (hasArea) {
        // No earlier piece left pixels to take back, so showing the new band is enough.
        if (previousRects.isEmpty()) {
            engine->refreshLayerRegionAndExtra(redrawn, QRegion());
            return 0;
        }
        // Cuts the earlier pieces down to the rows of this band, whatever their x; other bands see
        // to their own rows.
        const QRegion band = previousRects & QRect(QPoint(INT32_MIN / 2, first), QPoint(INT32_MAX / 2, last));
        for (const QRect &r : band)
            changed |= layer->refreshRegionInLayerImageCoords(r);
    } else {
        if (previousRegion.isEmpty()) {
            const QRect r(QPoint(ref.xmin, first), QPoint(ref.xmax, last));
            if (layer->useTiles)
                engine->screenRefreshRepeat(layer, QRegion(r.translated(-pos)));
            else if (engine->active)
                engine->refreshScreenRect(r.x(), r.y(), r.width(), r.height(), 0);
            return 0;
        }
        // previousRegion is in layer-image coordinates, so the layer's top is taken off: rows 30
        // to 33 of a layer at y = 20 are its rows 10 to 13.
        changed = previousRegion &
                  QRect(QPoint(INT32_MIN / 2, first - pos.y()), QPoint(INT32_MAX / 2, last - pos.y()));
    }
    // Follows the draw: where earlier pieces had drawn but the flat shape does not reach, the old
    // data comes back. The refresh after it then shows both changes together.
    KanvoxDraw::restoreOldDataOutsideShape(engine_regions::exactRegion(changed), layer, canvas, &flatSpans);
    engine->refreshLayerRegionAndExtra(changed | redrawn, QRegion());
    return 0;
}
