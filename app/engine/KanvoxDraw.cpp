/*
 * Ties one engine to its document and view, holds the current drawing settings, and decides what
 * happens to an unfinished stroke when layers change. Document signals arrive here: some go
 * straight to screen repaints, others check whether the stroke's state still fits the current
 * layer. The settings setters only store values; the last methods read those values to decide
 * whether earlier pieces of a direct draw need redrawing and how the updater ends its work.
 * Changes of layer geometry pass through one method, which gives back uncommitted pixels before it
 * forgets where they were.
 */
#include "engine/KanvoxDraw.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/BackgroundUpdaterOfPreviousDirectDraws.h"
#include "engine/DrawPrecomputationsCache.h"
#include "engine/EngineHost.h"
#include "raster/DrawingCanvas.h"

#include <stdexcept>

KanvoxDraw::KanvoxDraw(EngineWindow *app_, KanvoxDoc *doc_, EngineView *view_)
    : QObject(nullptr), app(app_), doc(doc_), view(view_)
{
    if (!doc)
        throw std::invalid_argument("KanvoxDraw: no document");
    if (!view)
        throw std::invalid_argument("KanvoxDraw: no view");
    // The screenRefresh slots are overloaded, so qOverload names the exact parameter list; the
    // bare name would be ambiguous to the compiler.
    connect(doc, &KanvoxDoc::layerChanged, this, &KanvoxDraw::layerChangedSlot);
    connect(doc, &KanvoxDoc::beforeDeleteLayer, this, &KanvoxDraw::beforeDeleteLayerSlot);
    connect(doc, &KanvoxDoc::refreshSig, this, qOverload<int, int, int, int>(&KanvoxDraw::screenRefresh));
    connect(doc, &KanvoxDoc::refreshLayerSig, this, qOverload<QRect, QRect, int>(&KanvoxDraw::screenRefresh));
    connect(doc, &KanvoxDoc::mainLayerChanged, this, &KanvoxDraw::followLayerGeometry);
    if (Layer *layer = currentLayer()) {
        layer->clearDrawingCanvas();
        rbandRegion = QRegion();
        rbandDrawn = false;
        rbandShapeKnown = false;
    }
    // mergeClock is built with a null source, so it gets the current clock here before it is
    // started.
    mergeClock.setSource(m_clock);
    mergeClock.start();
}

void KanvoxDraw::setClock(EngineClock *c)
{
    // The merge clock is restarted because a time measured from the previous source means nothing
    // on the new one.
    m_clock = c ? c : &m_steadyClock;
    mergeClock.setSource(m_clock);
    mergeClock.start();
}

KanvoxDraw::~KanvoxDraw()
{
    // The updater is stopped explicitly because its pointer is shared: reset only drops this
    // reference and need not end the object.
    stopBackgroundUpdater();
    backgroundUpdater.reset();
    releasePrecomputationsCache();
}

Layer *KanvoxDraw::currentLayer() const
{
    return doc ? doc->currentLayer() : nullptr;
}

void KanvoxDraw::stopBackgroundUpdater()
{
    if (backgroundUpdater)
        backgroundUpdater->stop();
}

void KanvoxDraw::releasePrecomputationsCache()
{
    if (!precomputationsCache)
        return;
    precomputationsCache->clear();
    delete precomputationsCache;
    // Cleared so that a second release returns at the null test instead of deleting twice.
    precomputationsCache = nullptr;
}

void KanvoxDraw::setPrecomputationsCache(DrawPrecomputationsCache *cache)
{
    // Without this test, setting the cache already held would delete it and then store the
    // dangling pointer.
    if (cache == precomputationsCache)
        return;
    releasePrecomputationsCache();
    precomputationsCache = cache;
}

void KanvoxDraw::reportIllegalWeaveImage(const KanvoxImage &img)
{
    // Images are told apart by their data pointer, not by their pixels, so an equal picture in
    // another buffer is reported again.
    if (illegalWeaveReported && lastIllegalWeaveImage.data() == img.data())
        return;
    illegalWeaveReported = true;
    lastIllegalWeaveImage = img;
    emit illegalImageForWeave(img);
}

// ---- settings --------------------------------------------------------------

void KanvoxDraw::setFgColorIndx(int indx)
{
    // Only the low eight bits are kept: 256 becomes 0 and -1 becomes 255.
    fgColorIndx = uint8_t(indx & 0xff);
}

void KanvoxDraw::setBgColorIndx(int indx)
{
    bgColorIndx = uint8_t(indx & 0xff);
}

// The packed colour and its three channels have to change together, so fgColor should not be
// written on its own. For 0xff204080 the channels become 32, 64 and 128.
void KanvoxDraw::setFgColor(QRgb rgb)
{
    fgColor = rgb;
    fgRed = qRed(rgb);
    fgGreen = qGreen(rgb);
    fgBlue = qBlue(rgb);
}

void KanvoxDraw::setBgColor(QRgb rgb)
{
    bgColor = rgb;
    bgRed = qRed(rgb);
    bgGreen = qGreen(rgb);
    bgBlue = qBlue(rgb);
}

void KanvoxDraw::setFgTransparent(bool on)
{
    fgTransparent = on;
}

void KanvoxDraw::setBgTransparent(bool on)
{
    bgTransparent = on;
}

void KanvoxDraw::setFatLines(bool enable)
{
    fatLines = enable;
}

void KanvoxDraw::setLineSize(QSize arg_lineSize)
{
    lineSize = arg_lineSize;
}

void KanvoxDraw::brushStyleChangedSlot(BrushStyle style)
{
    brushStyle = style;
}

void KanvoxDraw::gradientTypeChangedSlot(GradientType type)
{
    gradientType = type;
}

void KanvoxDraw::gradientPatternChangedSlot(GradientPattern pattern)
{
    // Choosing the same pattern again keeps the report suppressed; only a real change lets the
    // same image be reported once more.
    if (pattern != gradientPattern)
        illegalWeaveReported = false;
    gradientPattern = pattern;
}

void KanvoxDraw::gradientScaleChangedSlot(GradientScale scale)
{
    gradientScale = scale;
}

void KanvoxDraw::gradientColorsChangedSlot(GradientColors arg_gradientColors)
{
    gradientColors = arg_gradientColors;
}

void KanvoxDraw::setGradientControlPointSlot(int pointNum, QPoint controlPoint)
{
    // Adds the point or overwrites the one with the same number; numbers may come in any order and
    // leave gaps.
    gradientControlPoints[pointNum] = controlPoint;
}

void KanvoxDraw::clearAllGradientControlPointsSlot()
{
    gradientControlPoints.clear();
}

void KanvoxDraw::setFgPartStartOfGradientSlot(double arg_fgPartStartOfGradient)
{
    fgPartStartOfGradient = arg_fgPartStartOfGradient;
}

void KanvoxDraw::setFgPartEndOfGradientSlot(double arg_fgPartEndOfGradient)
{
    fgPartEndOfGradient = arg_fgPartEndOfGradient;
}

void KanvoxDraw::setBrushAngleInDegreesSlot(double angleInDegrees)
{
    brushAngleInDegrees = angleInDegrees;
}

void KanvoxDraw::setBrushZoomFactorSlot(double zoomFactor)
{
    brushZoomFactor = zoomFactor;
}

void KanvoxDraw::setTransformedBrushAntialiasing(bool enabled)
{
    transformedBrushAntialiasing = enabled;
}

// ---- layers, tools, zoom -----------------------------------------------------

void KanvoxDraw::followLayerGeometry()
{
    Layer *layer = currentLayer();
    if (!layer)
        return;
    StrokeGeometry now;
    now.layerId = layer->id;
    now.image = QSize(layer->imageWidth(), layer->imageHeight());
    now.rect = layer->pos;
    // Without a drawing canvas the size keeps QSize's invalid default, so gaining or losing a
    // canvas also counts as a change of geometry.
    if (layer->drawingCanvas)
        now.canvas = QSize(layer->drawingCanvas->width, layer->drawingCanvas->height);
    now.useTiles = layer->useTiles;
    now.tiling = {layer->tilex,
                  layer->tiley,
                  layer->tileOffx.numerator,
                  layer->tileOffx.denominator,
                  layer->tileOffy.numerator,
                  layer->tileOffy.denominator,
                  layer->tileOriginX,
                  layer->tileOriginY};
    if (now == strokeGeometry)
        return;
    const StrokeGeometry before = strokeGeometry;
    // Stored before any pixels are given back or repainted, so a nested call with unchanged
    // geometry returns at the comparison above.
    strokeGeometry = now;
    // Another layer keeps its own areas; the engine's state follows the
    // current layer's id.
    if (now.layerId != before.layerId)
        return;
    if (now.image == before.image) {
        // The image kept its pixels where they were: what the stroke drew
        // there and did not commit comes back from the committed picture
        // (areas of the old place, main-layer coordinates, and the preview's).
        const QPoint oldOrigin = before.rect.topLeft();
        // Pending areas are in main-layer coordinates, so the old origin is subtracted. With the
        // layer formerly at (100, 50), an area starting at (120, 60) starts at (20, 10) in the
        // image. The rubber band is already in image coordinates and is added unshifted.
        QRegion drawn = layer->pendingDrawRegion.translated(-oldOrigin);
        drawn += layer->pendingDrawRect.translated(-oldOrigin);
        if (rbandDrawn)
            drawn += rbandRegion;
        // Pending areas may reach past the image's edge; only pixels the image has are given back.
        drawn &= QRect(QPoint(0, 0), now.image);
        if (!drawn.isEmpty()) {
            refreshOldDataInRegionInLayerImageCoords(drawn, layer);
            refreshLayerRegionAndExtra(drawn, QRegion());
        }
    }
    // The stroke state is dropped only from here on, because the give-back above still needs the
    // rubber band's region and the layer's pending areas. An image of another size skips the
    // give-back but still loses this state.
    if (directDrawPending)
        dropPendingDirectDraw();
    if (backgroundUpdater) {
        backgroundUpdater->stop();
        backgroundUpdater.reset();
    }
    rbandRegion = QRegion();
    rbandDrawn = false;
    rbandShapeKnown = false;
    rbandShapeRows.clear();
    rbandRectValid = false;
    pendingDrawKind = 0;
    redrawable = false;
    resetLayerStrokeState(layer);
}

void KanvoxDraw::layerChangedSlot(Layer *sel)
{
    // Runs first, so that state from an old geometry is gone before the merged piece is checked
    // against the selected layer.
    followLayerGeometry();
    active = sel && sel->valid;
    // A merged piece waiting for another layer can no longer be drawn: the
    // driver paints the current layer only.
    if (directDrawPending && pendingDirectLayer != sel)
        dropPendingDirectDraw();
}

void KanvoxDraw::beforeDeleteLayerSlot(Layer *sel)
{
    // The piece holds a raw layer pointer, so it and its timer must go before the layer does;
    // otherwise the timer could fire for a deleted layer.
    if (directDrawPending && pendingDirectLayer == sel) {
        if (mergeTimerId)
            m_clock->killTimer(this, mergeTimerId);
        mergeTimerId = 0;
        directDrawPending = false;
    }
    // Dropped, not kept: the next stroke makes a new one.
    if (backgroundUpdater && sel && backgroundUpdater->layer == sel) {
        backgroundUpdater->stop();
        // Other holders of the shared updater may outlive this reset, so its pointer to the dying
        // layer is cleared first.
        backgroundUpdater->layer = nullptr;
        backgroundUpdater.reset();
    }
}

void KanvoxDraw::activeToolSlot(ToolBase *tool)
{
    // Only the loss of a tool ends the updater; switching from one tool to another keeps it.
    if (!tool) {
        stopBackgroundUpdater();
        backgroundUpdater.reset();
    }
}

void KanvoxDraw::zoomChangedSlot(double zx, double zy)
{
    zoomX = zx;
    zoomY = zy;
}

void KanvoxDraw::resetGlobalMaxRefs()
{
    if (Layer *layer = currentLayer()) {
        layer->pendingDrawRect = QRect();
        layer->pendingDrawCanvasRect = QRect();
    }
    doc->resetGlobalMaxRefs();
}

bool KanvoxDraw::foregroundPartIsWholeRange() const
{
    // NaN compares unequal, so it counts as a part.
    return fgPartStartOfGradient == 0.0 && fgPartEndOfGradient == 1.0;
}

bool KanvoxDraw::needsBackgroundUpdate() const
{
    switch (brushStyle) {
    case CloneBrush:
        return true;
    case GradientBrush:
        // At this scale a contour gradient needs earlier pieces redrawn only for error diffusion
        // patterns; every other gradient always does.
        if (gradientType == ContourGradient && gradientScale == HalfPenScale)
            return isErrorDiffusionPattern(gradientPattern);
        return true;
    case SolidColorBrush:
        // Only a foreground part that ends below 1 is dithered by the driver.
        return fgPartEndOfGradient < 1;
    default:
        return false;
    }
}

// The order of the tests matters: an error diffusion gradient gives 2 even with a transparent
// foreground. For a solid brush with only the background transparent, a foreground part of 0 to
// 0.5 needs the update and gives 1, while 0.5 to 1 needs none and gives 0.
int KanvoxDraw::updaterFinishKind(bool needsUpdate) const
{
    if (!needsUpdate)
        return 0;
    if (brushStyle == GradientBrush && isErrorDiffusionPattern(gradientPattern))
        return 2;
    if (fgTransparent)
        return 1;
    if (bgTransparent) {
        if (brushStyle == GradientBrush)
            return 1;
        if (brushStyle == SolidColorBrush)
            return foregroundPartIsWholeRange() ? 0 : 1;
        return 0;
    }
    return 0;
}
