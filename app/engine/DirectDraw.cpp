// Direct draws: freehand pieces drawn for good as they come, pieces that
// follow within 11 ms merged and drawn by a 10 ms timer; the final piece
// commits the stroke with one undo record. Also the redraw of the recorded
// draw, tool-made drawings and the clearing of a rectangle.
#include "engine/KanvoxDraw.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/BackgroundUpdaterOfPreviousDirectDraws.h"
#include "engine/EngineHost.h"
#include "engine/RegionHelpers.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxRegion.h"

#include <QDebug>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace engine_regions;

namespace {

// Compared with <=, so a piece counts as recent while fewer than 11,000,000 ns have passed since
// mergeClock was last restarted.
constexpr int64_t kRecentNs = 10999999;
constexpr int kMergeIntervalMs = 10;

// Clears the coverage of r (canvas-image coordinates) in a 1-bit or alpha
// canvas image.
void eraseCoverage(DrawingCanvas *canvas, const QRect &r)
{
    if (!canvas || canvas->image.isNull())
        return;
    QImage &img = canvas->image;
    // The scanLine writes below have no bounds check, so the rectangle is cut to the image first;
    // one wholly outside leaves nothing to do.
    const QRect c = r & img.rect();
    if (c.isEmpty())
        return;
    for (int y = c.top(); y <= c.bottom(); ++y) {
        uchar *line = img.scanLine(y);
        if (img.format() == QImage::Format_MonoLSB) {
            // One bit per pixel with the lowest bit leftmost: x = 10 lies in byte 1 at bit 2, and
            // the mask 0xFB clears that bit alone.
            for (int x = c.left(); x <= c.right(); ++x)
                line[x >> 3] &= uchar(~(1u << (x & 7)));
        } else if (img.format() == QImage::Format_Alpha8 || img.format() == QImage::Format_Grayscale8) {
            std::memset(line + c.left(), 0, size_t(c.width()));
        } else {
            return;
        }
    }
}

QRect aspectScaled(const Layer *layer, const QRect &r)
{
    if (layer->canvasMode.aspectMode != CanvasMode::Emulated)
        return r;
    const int x0 = int(std::trunc(r.left() * layer->scaleX)), y0 = int(std::trunc(r.top() * layer->scaleY));
    return QRect(x0, y0, int(std::trunc(r.width() * layer->scaleX)), int(std::trunc(r.height() * layer->scaleY)));
}

} // namespace

void KanvoxDraw::refreshDirectDraw(QRect ref, bool useFg, bool doDraw, bool finalDraw, bool globalRectUpdate,
                                   bool immediately, bool undo, bool refreshOld, const QRegion *,
                                   std::shared_ptr<DirectDrawConfig> config)
{
    refreshDirectDraw(
        DirectDrawRequest{ref, useFg, doDraw, finalDraw, globalRectUpdate, immediately, undo, refreshOld, config});
}

// Notes a non-final request for redrawPendingDraw, then either draws at once with the area merged
// so far or leaves the piece to the merge timer. The note is made before the directDrawEnabled
// test, so a piece that arrives while direct draws are off can still be redrawn.
void KanvoxDraw::refreshDirectDraw(DirectDrawRequest q)
{
    followLayerGeometry();
    if (!q.config)
        q.config = std::make_shared<DirectDrawConfig>();
    if (!q.finalDraw) {
        pendingDrawKind = 3;
        redrawLayerId = currentLayer() ? currentLayer()->id : 0;
        redrawDirect = q;
    } else {
        pendingDrawKind = 0;
    }
    redrawable = !q.finalDraw;

    Layer *layer = currentLayer();
    if (!directDrawEnabled || !active || !layer)
        return;
    // Read before the flush below, because directDrawCore restarts mergeClock; read afterwards,
    // the new piece would look recent right after a flush.
    const bool recent = mergeClock.nsecsElapsed() <= kRecentNs;

    // A waiting piece of another layer, or one whose request does not merge with q, is drawn first
    // as it was asked for and then dropped with its timer, so that its area does not flow into q.
    if (directDrawPending && (pendingDirectLayer != layer || !pendingDirect.mergesWith(q))) {
        directDrawCore(pendingDirectLayer, pendingDirect);
        dropPendingDirectDraw();
    }

    pendingDirect.ref = pendingDirect.ref.isEmpty() ? q.ref : pendingDirect.ref | q.ref;

    if (!recent || q.immediately || q.finalDraw) {
        // Drawn now with everything merged so far; the old pixels come back
        // under the drawing only.
        DirectDrawRequest now = q;
        now.ref = pendingDirect.ref;
        now.refreshOldInWholeBBoxBeyondDrawing = false;
        directDrawCore(layer, now);
        // The pending flag and a running timer stay as they are: the tick finds an invalid ref and
        // draws nothing, or draws a further piece merged in the meantime.
        pendingDirect.ref = QRect();
        return;
    }
    if (!directDrawPending) {
        pendingDirectLayer = layer;
        pendingDirect = q; // neither final nor immediate
        directDrawPending = true;
        mergeTimerId = m_clock->startTimer(this, kMergeIntervalMs);
    } else if (!mergeTimerId) {
        // The timer fired while direct draws were off: without a new one the
        // merged piece would wait for the next piece that is not recent.
        mergeTimerId = m_clock->startTimer(this, kMergeIntervalMs);
    }
}

// pendingDirectLayer keeps its old value here and has a meaning only while directDrawPending is
// set.
void KanvoxDraw::dropPendingDirectDraw()
{
    if (mergeTimerId)
        m_clock->killTimer(this, mergeTimerId);
    mergeTimerId = 0;
    directDrawPending = false;
    pendingDirect.ref = QRect();
}

// Serves both the timer and commitPendingDirectDraws. While direct draws are off it returns before
// clearing anything, so the waiting piece is kept for a later call.
void KanvoxDraw::drawMergedDirectDraw()
{
    followLayerGeometry();
    if (!directDrawEnabled)
        return;
    if (directDrawPending && pendingDirect.ref.isValid()) {
        directDrawCore(pendingDirectLayer, pendingDirect);
        view->refresh_scheduled_region();
    }
    directDrawPending = false;
    pendingDirect.ref = QRect();
}

void KanvoxDraw::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    m_clock->killTimer(this, id);
    if (id != mergeTimerId)
        return;
    // Zeroed before the draw, so that a piece left waiting while direct draws are off gets a new
    // timer from refreshDirectDraw.
    mergeTimerId = 0;
    drawMergedDirectDraw();
}

// The timer is not stopped here; once the piece has been drawn, its tick finds nothing pending and
// draws nothing.
void KanvoxDraw::commitPendingDirectDraws()
{
    drawMergedDirectDraw();
}

// Paints one piece, adds it to the stroke's pending area if globalRectUpdate is set, and refreshes
// the screen. A final piece then turns the whole pending area into an undo record, finalizes it
// and empties it. Tiled layers gather regions, since a piece may fall on several rectangles; plain
// layers gather one rectangle.
void KanvoxDraw::directDrawCore(Layer *L, const DirectDrawRequest &request)
{
    const QRect ref = request.ref;
    const bool useFg = request.useFg, doDraw = request.doDraw, finalDraw = request.finalDraw;
    const bool globalRectUpdate = request.globalRectUpdate, undo = request.undo;
    const bool refreshOld = request.refreshOldInWholeBBoxBeyondDrawing;
    const std::shared_ptr<DirectDrawConfig> &config = request.config;
    // Restarted ahead of the checks, so a piece refused below also counts for the recent test.
    mergeClock.restart();
    if (!L)
        return;
    if (L != currentLayer()) {
        // The driver paints the current layer only; another layer's piece
        // would land on it.
        qDebug() << "KanvoxDraw::directDrawCore: layer is not the current layer";
        return;
    }
    // Worked on as a copy: the regions and cache settings written below belong to this draw alone,
    // while the request's config is shared.
    DirectDrawConfig local = config ? *config : DirectDrawConfig();
    const CoreQuantities q =
        coreQuantities(!local.noBackgroundUpdate, finalDraw, std::max(ref.width(), ref.height()));
    local.precomputationsCacheMode = q.cacheMode;
    local.pieceLeavesMask = q.needsUpdate;
    const int m = q.widening;
    const int n = L->drawingCanvas ? std::max(L->drawingCanvas->oversampling, 1) : 1;
    const bool emulated = L->canvasMode.aspectMode == CanvasMode::Emulated;
    // One extra canvas pixel when the scaling enlarges: with oversampling 2, a scaleX of 0.75
    // gives 1.5 and an extra pixel, while 0.5 gives 1.0 and none.
    const int xExtra = emulated && n * L->scaleX > 1 ? 1 : 0;
    const int yExtra = emulated && n * L->scaleY > 1 ? 1 : 0;
    const int lx = L->pos.left(), ly = L->pos.top();
    const bool contour = brushStyle == GradientBrush && gradientType == ContourGradient;
    const FinishedMode mode = finalDraw ? allPartsAreFinished : partIsFinished;
    const QRect refRect = q.blockAlign ? blockAligned(ref) : ref;

    if (L->useTiles) {
        const QRegion refRegion = L->refreshRegionInLayerImageCoords(refRect);
        // The same area grown by m on each side, used as the contour gradient's compute area; it
        // stays empty when no widening is asked for.
        const QRegion growRegion =
            m > 0 ? L->refreshRegionInLayerImageCoords(refRect.adjusted(-m, -m, m, m)) : QRegion();
        std::vector<std::pair<QRect, QRect>> pairs;
        QList<QRect> refreshList;
        for (const QRect &r : refRegion) {
            const QRect main = r.translated(lx, ly);
            const QRect canvas = canvasRectOf(L, main);
            // The final commit below reads these pending regions, so a piece drawn without this
            // flag adds nothing to the undo record.
            if (globalRectUpdate) {
                L->pendingDrawRegion |= main;
                L->pendingDrawCanvasRegion |= canvas;
                extendGlobalMaxRefs(main, canvas);
                L->pendingDrawRects.emplace_back(canvas, main);
            }
            pairs.emplace_back(canvas, main);
            refreshList.append(r);
        }
        if (doDraw) {
            // The old pixels go back before the new ones are painted; the other way round they
            // would wipe out the drawing.
            if (refreshOld)
                refreshOldDataInRegionInLayerImageCoords(refRegion, L);
            if (contour) {
                local.clipRegionImgCoords = std::make_shared<KanvoxRegion>(exactRegion(refRegion));
                local.gradientComputeAreaInLayerImageCoords = std::make_shared<KanvoxRegion>(exactRegion(growRegion));
            }
            if (!pairs.empty())
                drawToImage(pairs, useFg, mode, true, &local);
            if (q.needsUpdate)
                feedBackgroundUpdater(L, useFg, finalDraw, nullptr, KanvoxRegion(), AxisParallelRect());
        }
        screenRefreshRepeat(L, refreshList);
        if (finalDraw) {
            if (q.needsUpdate && backgroundUpdater)
                finishBackgroundUpdater(q.finishKind);
            const QRegion drawn = L->pendingDrawRegion;
            emitRegionUndo(L->pendingDrawCanvasRegion, drawn.translated(-lx, -ly), nullptr, nullptr, false, undo);
            for (const QRect &r : drawn)
                finalizeDrawInMainLayerCoords(r);
            // The next stroke has to start with empty areas; left in place, the old ones would
            // enter its undo record.
            L->pendingDrawRegion = QRegion();
            L->pendingDrawCanvasRegion = QRegion();
            L->pendingDrawRects.clear();
            L->pendingDrawRect = QRect();
            L->pendingDrawCanvasRect = QRect();
        }
    } else {
        // A piece outside the layer draws nothing, but a final one still runs the commit further
        // down for the earlier pieces.
        const QRect r = refRect & L->pos;
        if (!r.isEmpty()) {
            const QRect cr = canvasRectOf(L, r, xExtra, yExtra);
            if (globalRectUpdate)
                extendGlobalMaxRefs(r, cr);
            if (doDraw) {
                const QRect ir = r.translated(-lx, -ly);
                // With widening, the gradient is computed m pixels beyond the piece while painting
                // stays clipped to it; a block-aligned piece without widening gets the clip alone.
                if (m > 0) {
                    local.gradientComputeAreaInLayerImageCoords =
                        std::make_shared<KanvoxRegion>(exactRegion(QRegion(ir.adjusted(-m, -m, m, m))));
                    local.clipRegionImgCoords = std::make_shared<KanvoxRegion>(exactRegion(QRegion(ir)));
                } else if (q.blockAlign) {
                    local.clipRegionImgCoords = std::make_shared<KanvoxRegion>(exactRegion(QRegion(ir)));
                }
                if (refreshOld) {
                    if (local.clipRegionImgCoords)
                        refreshOldDataInRegionInLayerImageCoords(local.clipRegionImgCoords->toQRegion(), L);
                    else
                        refreshOldDataInRectOfRegion(ir, L);
                }
                QRect target = r;
                drawToImageRect(cr, target, useFg, mode, true, &local);
                // A scaled pair comes back in layer-image coordinates.
                if (target != r && active && target.isValid()) {
                    const QRect t = target.translated(lx, ly);
                    refreshScreenRect(t.x(), t.y(), t.width(), t.height(), 0);
                }
                if (q.needsUpdate)
                    feedBackgroundUpdater(L, useFg, finalDraw, nullptr, KanvoxRegion(), AxisParallelRect());
            }
            if (active)
                refreshScreenRect(r.x(), r.y(), r.width(), r.height(), 0);
        }
        if (finalDraw) {
            if (backgroundUpdater)
                finishBackgroundUpdater(q.finishKind);
            if (L->pendingDrawRect.isValid()) {
                const QRect maxRef = L->pendingDrawRect;
                emitRectUndo(L->pendingDrawCanvasRect, maxRef, undo);
                finalizeDrawInMainLayerCoords(maxRef);
            }
            L->pendingDrawRect = QRect();
            L->pendingDrawCanvasRect = QRect();
        }
    }
    // The precomputations are kept between the pieces of a stroke and released with its final one.
    if (finalDraw)
        releasePrecomputationsCache();
}

// Replays the last unfinished draw, chosen by pendingDrawKind, on the layer it was made for; if
// another layer is current by now, nothing happens.
void KanvoxDraw::redrawPendingDraw()
{
    followLayerGeometry();
    Layer *layer = currentLayer();
    if (!layer || layer->id != redrawLayerId)
        return;
    switch (pendingDrawKind) {
    case 1: {
        const QRect rect = layer->pendingDrawRegion.boundingRect() | redrawRBandRef;
        const bool useFg = redrawUseFg;
        const FinishedMode mode = redrawFinishedMode;
        refreshRBand(rect, QRect(), useFg, mode, nullptr);
        refreshEverything();
        break;
    }
    case 2: {
        const QRegion region = redrawRBandRegion;
        refreshRBand_GivenByRegionInLayerImage(layer, region, redrawUseFg, redrawFinishedMode);
        refreshEverything();
        break;
    }
    case 3: {
        // refreshDirectDraw stores non-final requests only, so the replay repaints the stroke
        // without committing it. Its area is widened to the rectangle pending on the layer.
        DirectDrawRequest again = redrawDirect;
        again.ref = layer->pendingDrawRect | redrawDirect.ref;
        refreshDirectDraw(again);
        break;
    }
    default:
        break;
    }
}

// Draws nothing itself: it adds the area to the pending ones, refreshes the screen and, on the
// final call, commits what is pending with an undo record.
void KanvoxDraw::refreshImageDraw(int x, int y, int wid, int hei, bool finalDraw)
{
    followLayerGeometry();
    Layer *L = currentLayer();
    if (!active || !L)
        return;
    const QRect r = QRect(x, y, wid, hei) & L->pos;
    const QRect cr = aspectScaled(L, r);
    const int lx = L->pos.left(), ly = L->pos.top();
    if (L->useTiles) {
        const QRegion area = r.isEmpty() ? QRegion() : L->refreshRegionInLayerImageCoords(r);
        for (const QRect &a : area) {
            const QRect main = a.translated(lx, ly);
            const QRect canvas = aspectScaled(L, main);
            L->pendingDrawRegion |= main;
            L->pendingDrawCanvasRegion |= canvas;
            extendGlobalMaxRefs(main, canvas);
        }
        screenRefreshRepeat(L, area);
        if (finalDraw) {
            // The region form: the rectangles of a tiled draw may lie apart.
            const QRegion drawn = L->pendingDrawRegion;
            if (!drawn.isEmpty())
                emitRegionUndo(L->pendingDrawCanvasRegion, drawn.translated(-lx, -ly), nullptr, nullptr, false, true);
            for (const QRect &d : drawn)
                finalizeDrawInMainLayerCoords(d);
            L->pendingDrawRegion = QRegion();
            L->pendingDrawCanvasRegion = QRegion();
            L->pendingDrawRect = QRect();
            L->pendingDrawCanvasRect = QRect();
        }
        return;
    }
    if (!r.isEmpty()) {
        extendGlobalMaxRefs(r, cr);
        refreshScreenRect(r.x(), r.y(), r.width(), r.height(), 0);
    }
    if (finalDraw) {
        if (L->pendingDrawRect.isValid()) {
            const QRect maxRef = L->pendingDrawRect;
            emitRectUndo(L->pendingDrawCanvasRect, maxRef, true);
            finalizeDrawInMainLayerCoords(maxRef);
        }
        L->pendingDrawRect = QRect();
        L->pendingDrawCanvasRect = QRect();
    }
}

// Puts the old pixels back and erases the drawing's coverage in the canvas image. The tiled branch
// works out the canvas part from each image rectangle and does not use drawArea.
void KanvoxDraw::clearRectSlot(QRect imgArea, QRect drawArea, bool refreshScreen)
{
    followLayerGeometry();
    Layer *L = currentLayer();
    if (!active || !L)
        return;
    const QRect ia = imgArea & L->pos;
    const QRect bbox = L->bboxInMainLayerCoords();
    const QRect da = drawArea & bbox;
    DrawingCanvas *canvas = L->drawingCanvas.get();
    if (L->useTiles) {
        QList<QRect> collected;
        if (!ia.isEmpty())
            for (const QRect &r : L->refreshRectsInLayerImageCoords(ia)) {
                refreshOldDataInRectOfRegion(r, L);
                eraseCoverage(canvas, aspectScaled(L, r));
                collected.append(r);
            }
        screenRefreshRepeat(L, collected);
        return;
    }
    refreshOldDataInRectInMainLayerCoords(ia, L);
    if (refreshScreen && !ia.isEmpty())
        refreshScreenRect(ia.x(), ia.y(), ia.width(), ia.height(), 0);
    // The canvas image starts at the layer's box.
    eraseCoverage(canvas, da.translated(-bbox.topLeft()));
}
