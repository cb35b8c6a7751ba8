/*
 * Keeps the layers of one document in a fixed array and tells the rest of the program about
 * changes through signals. The first count slots are in use, slot 0 is the main layer, and hit
 * tests search from the highest index down. Many methods act on the current layer and do nothing
 * when there is none. The document owns its layers, and a layer leaving the list is announced with
 * beforeDeleteLayer while its pointer is still good. Changes to the canvas mode can be collected
 * under a CanvasHold and are then applied once, when the last hold ends.
 */
#include "document/KanvoxDoc.h"

#include "core/DeferredExecution.h"
#include "core/WaitCursor.h"
#include "document/DocumentHost.h"
#include "document/KanvoxBrushList.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <utility>

// With connectToApp the document redraws its layers on its own newDocSig and the window follows
// its layer list. The shutdown notice is hooked up whenever there is a window, whatever
// connectToApp says.
KanvoxDoc::KanvoxDoc(DocumentWindow *app_, QWidget *viewWidget_, KanvoxBrushList *brushList_,
                     bool connectToApp)
    : app(app_), viewWidget(viewWidget_), m_brushList(brushList_)
{
    if (m_brushList)
        m_brushList->setDocument(this);
    if (connectToApp) {
        connect(this, &KanvoxDoc::newDocSig, this, &KanvoxDoc::redrawLayers);
        if (app)
            app->followLayerList(this);
    }
    if (app)
        app->connectShutdownStarted(this, [this] { shutdownStartedSlot(); });
    marchingAntsTimer = new QTimer(this);
    marchingAntsTimer->setInterval(500);
    marchingAntsTimer->setSingleShot(false);
    // The connection is kept so that shutdownStartedSlot can cut exactly this one.
    marchingAntsConnection = connect(marchingAntsTimer, &QTimer::timeout, this, &KanvoxDoc::onMarchingAntsTimer);
    // Timers need the event loop of an application.
    if (QCoreApplication::instance())
        marchingAntsTimer->start();
}

// freeLayers still sends its signals here. QObject drops the connections only in its own
// destructor, which runs later, so receivers can let go of each layer before it is deleted.
KanvoxDoc::~KanvoxDoc()
{
    delete previewImage;
    previewImage = nullptr;
    freeLayers();
}

KanvoxApp *KanvoxDoc::imageOwner() const
{
    return app ? app->imageOwner() : nullptr;
}

// ---- slots ---------------------------------------------------------------

void KanvoxDoc::setBgIndx(int index)
{
    if (Layer *l = currentLayer())
        l->bgNum = index;
}

void KanvoxDoc::setBgCol(QRgb colour)
{
    if (Layer *l = currentLayer())
        l->bgCol = colour;
}

void KanvoxDoc::setFgIndx(int index)
{
    if (Layer *l = currentLayer())
        l->fgNum = index;
}

void KanvoxDoc::setFgCol(QRgb colour)
{
    if (Layer *l = currentLayer())
        l->fgCol = colour;
}

// The ratio is stored as well as applied, because layers made later are constructed with aspectX
// and aspectY.
void KanvoxDoc::setAspectRatio(double x, double y)
{
    aspectX = x;
    aspectY = y;
    for (int i = 0; i < count; ++i)
        if (layers[i])
            layers[i]->setAspect(x, y, true);
}

// Needs a window, which it uses unchecked. Both callers in this file first test app and that a
// tool is current.
void KanvoxDoc::applyToolCanvasNeeds()
{
    setPixelImageInUse(app->currentToolNeedsPixelImage());
    setSpansImageSetInUse(app->currentToolNeedsSpansImageSet());
}

void KanvoxDoc::setAntialiasDraw(bool on)
{
    const bool hasTool = app && app->hasCurrentTool();
    antialiasDraw = on;
    // Under a CanvasHold only the flag is stored, and the end of the last hold brings the layers
    // up to it. The tool's needs and the signal below are not held back.
    if (canvasHolds == 0)
        for (int i = 0; i < count; ++i)
            if (layers[i])
                layers[i]->setAntialiasDraw(on);
    if (hasTool)
        applyToolCanvasNeeds();
    emit antialiasingChangedSig(on);
}

// Holds nest by counting. With two holds open, ending the inner one takes canvasHolds from 2 to 1
// and changes nothing; ending the outer one reaches 0 and applies what was collected. A null
// document makes the hold do nothing.
KanvoxDoc::CanvasHold::CanvasHold(KanvoxDoc *d) : doc(d)
{
    if (doc)
        ++doc->canvasHolds;
}

KanvoxDoc::CanvasHold::~CanvasHold()
{
    if (!doc || --doc->canvasHolds > 0)
        return;
    // Taking the held mode also clears it, so a later hold does not apply it again. If no aspect
    // mode was asked for during the hold, the value is empty and each layer keeps the one it has.
    const std::optional<CanvasMode::AspectMode> aspect = std::exchange(doc->heldAspectMode, std::nullopt);
    for (int i = 0; i < doc->count; ++i) {
        Layer *l = doc->layers[i];
        if (!l)
            continue;
        // A layer whose canvas already has the outcome's mode keeps it.
        l->setAntialiasAndAspect(doc->antialiasDraw, aspect.value_or(l->canvasMode.aspectMode));
        // Fetched after the mode was set, so the setting goes to the canvas the layer holds now.
        std::shared_ptr<DrawingCanvas> canvas = l->drawingCanvas;
        if (canvas)
            canvas->setPixelImageInUse(doc->pixelImageInUse);
    }
}

void KanvoxDoc::brushStyleChangedSlot(int)
{
    if (app && app->hasCurrentTool())
        applyToolCanvasNeeds();
}

void KanvoxDoc::setUseOversamplingForAntialiasing(bool on)
{
    for (int i = 0; i < count; ++i) {
        Layer *l = layers[i];
        if (!l)
            continue;
        // The wish is stored on each layer in any case. Only a layer that is drawing antialiased,
        // with no hold open, is switched at once.
        l->useOversamplingForAntialiasing = on;
        if (l->antialiasDraw && canvasHolds == 0)
            l->setOversampling(on);
    }
}

void KanvoxDoc::setAspectMode(CanvasMode::AspectMode mode)
{
    if (canvasHolds > 0) {
        // Only the last mode asked for during a hold survives, and it reaches the layers when the
        // last hold ends.
        heldAspectMode = mode;
        return;
    }
    for (int i = 0; i < count; ++i)
        if (layers[i])
            layers[i]->setAspectMode(mode);
}

void KanvoxDoc::setPixelImageInUse(bool on)
{
    pixelImageInUse = on;
    if (canvasHolds > 0)
        return;
    for (int i = 0; i < count; ++i) {
        if (!layers[i])
            continue;
        // Held for the call: the engine shares the canvas.
        std::shared_ptr<DrawingCanvas> canvas = layers[i]->drawingCanvas;
        if (canvas)
            canvas->setPixelImageInUse(on);
    }
}

// Takes effect even during a CanvasHold, unlike setPixelImageInUse, since it only sets a flag on
// each canvas.
void KanvoxDoc::setSpansImageSetInUse(bool on)
{
    spansImageSetInUse = on;
    for (int i = 0; i < count; ++i) {
        if (!layers[i])
            continue;
        std::shared_ptr<DrawingCanvas> canvas = layers[i]->drawingCanvas;
        if (canvas)
            canvas->spansImageSetInUse = on;
    }
}

void KanvoxDoc::shutdownStartedSlot()
{
    // Cuts the tick rather than stopping the timer. The timer may go on firing, but the phase
    // stands still and no more MarchAnts are sent from it.
    disconnect(marchingAntsConnection);
}

void KanvoxDoc::onMarchingAntsTimer()
{
    // The phase climbs to 41 before it wraps: 40 becomes 41, and 41 becomes 0. A full round is
    // thus 42 ticks, or 21 seconds at 500 ms each. It advances even while no selection is current;
    // only the signal depends on that.
    if (marchingAntsPhase > 40.0)
        marchingAntsPhase = 0.0;
    else
        marchingAntsPhase += 1.0;
    const Layer *l = currentLayer();
    if (l && l->type == SelectionLayer)
        emit MarchAnts();
}

// ---- list queries and selection ------------------------------------------

Layer *KanvoxDoc::getLayer(int index) const
{
    // An index outside the list gives null, so the -1 of a failed indexOfLayer can be passed
    // straight in.
    return index >= 0 && index < count && index < maxLayers ? layers[index] : nullptr;
}

bool KanvoxDoc::containsLayer(const Layer *layer) const
{
    return layer && indexOfLayer(layer) >= 0;
}

// Compares pointers without following them, so it can also be asked about a layer that may already
// be gone. A null argument would match an empty slot, which is why containsLayer rules null out
// first.
int KanvoxDoc::indexOfLayer(const Layer *layer) const
{
    for (int i = 0; i < count; ++i)
        if (layers[i] == layer)
            return i;
    return -1;
}

int KanvoxDoc::indexOfLayerId(uint64_t id) const
{
    for (int i = 0; i < count; ++i)
        if (layers[i] && layers[i]->id == id)
            return i;
    return -1;
}

Layer *KanvoxDoc::layerAt(int x, int y) const
{
    // Goes from the top layer down, so where layers overlap the upper one wins. The main layer at
    // index 0 is left out, and a point that hits only the main layer gives null.
    for (int i = count - 1; i >= 1; --i)
        if (layers[i] && layers[i]->pointVisible(x, y))
            return layers[i];
    return nullptr;
}

void KanvoxDoc::selectLayer(int index)
{
    if (index < 0 || index >= count)
        return;
    // The layer left ends its preview; without memory for that it keeps
    // the preview (and says so) and the other layer is chosen still.
    Layer *old = currentLayer();
    // The preview must end before currentIndex moves on, while the old layer is still the current
    // one. Choosing the layer that is already current also ends its preview and sends the signals
    // again.
    if (old && old->previewMode)
        old->cancelPreview();
    currentIndex = index;
    emit layerSelected(index);
    emit layerChanged(layers[index]);
    redrawLayers();
}

void KanvoxDoc::selectLayerAt(int x, int y)
{
    if (count < 2)
        return;
    int chosen = -1;
    for (int i = count - 1; i >= 1; --i) {
        if (layers[i] && layers[i]->pointVisible(x, y)) {
            chosen = i;
            break;
        }
    }
    // A miss keeps the present selection, and a hit on the current layer changes nothing.
    if (chosen < 0 || chosen == currentIndex)
        return;
    // Sent before the switch, so receivers get the index of the layer being left.
    emit putLayerNum(currentIndex);
    selectLayer(chosen);
}

// Only moves the index and reports it: unlike selectLayer it checks no range, ends no preview and
// redraws nothing. The caller has to pass an index inside the list.
void KanvoxDoc::setCurrentLayerIndex(int index)
{
    currentIndex = index;
    emit layerSelected(index);
}

void KanvoxDoc::emitLayerChanged(bool layer, bool main)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    if (layer)
        emit layerChanged(l);
    if (main)
        emit mainLayerChanged();
}

// ---- refresh -------------------------------------------------------------

void KanvoxDoc::emitRefresh(const QRect &r)
{
    // Sends x, y, width and height with two pixels added on every side. QRect's right edge is
    // inclusive, so right - left + 5 is the width plus 4: columns 10 to 19 go out as x = 8 and
    // width 14, which covers 8 to 21.
    emit refreshSig(r.left() - 2, r.top() - 2, r.right() - r.left() + 5, r.bottom() - r.top() + 5);
}

void KanvoxDoc::refreshLayer()
{
    const Layer *l = currentLayer();
    if (!l)
        return;
    const QRect r = l->pos;
    // A call made while refreshSig is being delivered finds a depth above 0 and takes the deferred
    // branch, which keeps receivers from recursing without end. Every call puts back the depth it
    // found, so the outermost one leaves it as it was.
    const int32_t before = refreshDepth++;
    if (before <= 0) {
        emitRefresh(r);
    } else {
        // A receiver of refreshSig asked again: deliver it after the loop ran.
        QPointer<KanvoxDoc> self(this);
        // The rectangle is captured by value, since the layer may have moved or gone by the time
        // this runs. The QPointer turns null if the document is deleted first.
        executeFromMainLoop([self, r] {
            if (self)
                self->emitRefresh(r);
        }, KanvoxNormalPriority);
    }
    refreshDepth = before;
}

void KanvoxDoc::refreshRect(const QRect &r)
{
    if (currentLayer())
        emitRefresh(r);
}

void KanvoxDoc::emitRefreshLayer(const QRect &oldRect, const QRect &newRect, int border)
{
    if (currentLayer())
        emit refreshLayerSig(oldRect, newRect, border);
}

void KanvoxDoc::redrawLayers()
{
    if (!currentLayer())
        return;
    // Starts at 1, so the main layer's own area is not asked for.
    for (int i = 1; i < count; ++i)
        if (layers[i])
            emitRefresh(layers[i]->pos);
}

// ---- current-layer accessors ---------------------------------------------

bool KanvoxDoc::currentLayerIntersectsMainLayer() const
{
    const Layer *l = currentLayer();
    return l && mainLayer && l->pos.intersects(mainLayer->pos);
}

bool KanvoxDoc::pointVisible(int x, int y) const
{
    const Layer *l = currentLayer();
    // The main layer never counts here, even where it covers the point.
    return l && l != mainLayer && l->pointVisible(x, y);
}

LayerType KanvoxDoc::currentLayerType() const
{
    const Layer *l = currentLayer();
    return l ? l->type : MainLayer;
}

void KanvoxDoc::setCurrentLayerType(LayerType type)
{
    if (Layer *l = currentLayer())
        l->setTypeAndName(type);
}

const QRgb *KanvoxDoc::currentColorTable() const
{
    const Layer *l = currentLayer();
    return l ? l->imageBuf.colorTable() : nullptr;
}

int KanvoxDoc::currentColorCount() const
{
    const Layer *l = currentLayer();
    if (!l)
        return 0;
    return l->imageBuf.type() == CMAP ? l->imageBuf.numColors() : l->imageBuf.countColors();
}

double KanvoxDoc::currentImageResolutionRatio() const
{
    const Layer *l = currentLayer();
    // A resolution of 0 on either axis gives a neutral 1.0 and avoids dividing by zero. Otherwise
    // 300 by 150 gives 2.0.
    if (!l || l->imageBuf.xResolution() == 0 || l->imageBuf.yResolution() == 0)
        return 1.0;
    return double(l->imageBuf.xResolution()) / double(l->imageBuf.yResolution());
}

void KanvoxDoc::setCurrentLayerResizeable(bool on)
{
    if (Layer *l = currentLayer())
        l->isResizeable = on;
}

bool KanvoxDoc::isCurrentLayerResizeable() const
{
    const Layer *l = currentLayer();
    return l && l->isResizeable;
}

Layer *KanvoxDoc::clearCurrentLayerResizeable()
{
    Layer *l = currentLayer();
    if (l)
        l->isResizeable = false;
    return l;
}

void KanvoxDoc::setCurrentLayerValidDraw(bool on)
{
    if (Layer *l = currentLayer())
        l->validDraw = on;
}

void KanvoxDoc::setCurrentLayerFreehandBorder(const QPolygon &polygon)
{
    Layer *l = currentLayer();
    if (!l || l->geometry != Layer::Freehand)
        return;
    // The caches are cleared even when the polygon turns out to be the same.
    l->clearBoundaryCaches();
    if (polygon != l->freehandBorder)
        l->freehandBorder = polygon;
}

void KanvoxDoc::remapCurrentLayerPixels(const uint8_t *table, bool preview)
{
    Layer *l = currentLayer();
    if (!l || !table)
        return;
    l->imageBuf.remapPixels(table);
    if (!preview) {
        l->isResizeable = false;
        // origBuf may share its pixels with imageBuf. Remapping shared pixels again would apply
        // the table twice: with 1 to 2 and 2 to 3, a pixel of 1 would end as 3. A preview leaves
        // origBuf alone, so the pixels from before it are still there unless the two share data.
        if (l->origBuf.data() != l->imageBuf.data())
            l->origBuf.remapPixels(table);
    }
    l->previewMode = preview;
    refreshLayer();
}

void KanvoxDoc::setProtectLayer(bool enable, bool enableColorSelect)
{
    protectLayer = enable;
    emit protectLayerSig(enable, enableColorSelect);
}

// ---- moves ---------------------------------------------------------------

void KanvoxDoc::moveCurrentLayerBy(int dx, int dy)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    l->moveBack(dx, dy);
    emit layerMovedSig(l->pos, l);
}

void KanvoxDoc::moveCurrentLayerTo(int x, int y)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    // moveBack takes the distance to go back, so the target is subtracted from the position: from
    // left = 30 to x = 10 it gets 20. The main layer stays where it is, but layerMovedSig is sent
    // for it too.
    if (l->type != MainLayer)
        l->moveBack(l->pos.left() - x, l->pos.top() - y);
    emit layerMovedSig(l->pos, l);
}

void KanvoxDoc::moveCurrentLayerAndRefresh(int dx, int dy, int border)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    // A copy, because the move changes pos and the refresh needs both the old and the new
    // rectangle.
    const QRect old = l->pos;
    moveCurrentLayerBy(dx, dy);
    emitRefreshLayer(old, l->pos, border);
}

void KanvoxDoc::adjustCurrentLayerRect(int dx, int dy, int dw, int dh)
{
    const Layer *l = currentLayer();
    if (!l)
        return;
    const int x1 = l->pos.left(), y1 = l->pos.top(), x2 = l->pos.right(), y2 = l->pos.bottom();
    int nx1, nx2, ny1, ny2;
    // When the change takes more than the whole width, the edges swap and the rectangle grows on
    // the other side. Columns 10 to 19 with dx = 0 and dw = -15 would be -5 wide, and become 5 to
    // 9. With dw = -10 the width is exactly 0 and the normal branch gives the empty 10 to 9. The
    // height works the same way.
    if (x2 - x1 + 1 + dw < 0) {
        nx1 = x2 + dx + dw + 1;
        nx2 = x1 + dx - 1;
    } else {
        nx1 = x1 + dx;
        nx2 = x2 + dx + dw;
    }
    if (y2 - y1 + 1 + dh < 0) {
        ny1 = y2 + dy + dh + 1;
        ny2 = y1 + dy - 1;
    } else {
        ny1 = y1 + dy;
        ny2 = y2 + dy + dh;
    }
    setCurrentLayerRect(QRect(QPoint(nx1, ny1), QPoint(nx2, ny2)));
}

void KanvoxDoc::setCurrentLayerRect(const QRect &r)
{
    Layer *l = currentLayer();
    if (!l || l->type == MainLayer)
        return;
    l->setRectWithRepeat(r);
    emit layerChanged(l);
}

void KanvoxDoc::bringLayerIntoView(Layer *layer)
{
    if (!layer || !mainLayer || layer == mainLayer)
        return;
    const int W = mainLayer->pos.width(), H = mainLayer->pos.height();
    // Puts the top-left corner at two thirds of the main layer's width and height, so with a width
    // of 300 the layer starts at x = 200.
    if (layer->type != MainLayer)
        layer->moveBack(layer->pos.left() - (2 * W) / 3, layer->pos.top() - (2 * H) / 3);
    emit layerChanged(layer);
    redrawLayers();
}

void KanvoxDoc::endTransform()
{
    Layer *l = currentLayer();
    if (!l || !transforming)
        return;
    // Read before resetTransform, which may clear it, so that layerChanged is sent only if there
    // was something to undo.
    const bool wasTransformed = l->transformed;
    l->resetTransform();
    if (wasTransformed)
        emit layerChanged(l);
    transforming = false;
}

void KanvoxDoc::resetGlobalMaxRefs()
{
    for (int i = 0; i < count; ++i)
        if (layers[i])
            layers[i]->clearPendingDrawAreas();
}

void KanvoxDoc::putUndoStack(LayerChangeType type, std::shared_ptr<LayerChangeParams> params)
{
    putUndoStackForLayer(currentLayer(), type, std::move(params));
}

void KanvoxDoc::putUndoStackForLayer(Layer *layer, LayerChangeType type, std::shared_ptr<LayerChangeParams> params)
{
    if (!layer)
        return;
    // Both signals carry the same params object, so whatever a receiver of the first one changes
    // in it is seen by receivers of the second.
    emit beforePutUndoStackSig(layer, type, params);
    emit putUndoStackSig(layer, type, params);
}

void KanvoxDoc::setPreviewImage(const KanvoxImage &image)
{
    delete previewImage;
    // The document owns this copy and frees it at the next call or in its destructor.
    previewImage = new KanvoxImage(image);
}

// ---- adding, replacing, deleting -----------------------------------------

void KanvoxDoc::finishAddingLayer(Layer *layer)
{
    layers[currentIndex] = layer;
    if (currentIndex == 0)
        mainLayer = layer;
    ++count;
}

bool KanvoxDoc::createNewLayerWithMode(const KanvoxImage &image, const QImage *mask, int x, int y, CanvasMode mode)
{
    if (count >= maxLayers)
        return false;
    const int oldIndex = currentIndex;
    currentIndex = count;
    Layer *layer;
    // Without a main layer this refers to the image itself, just to have something to bind to; the
    // condition below tests mainLayer before using it.
    const KanvoxImage &mainImage = mainLayer ? mainLayer->imageBuf : image;
    // When the main layer's palette already holds all colours of the new image, the pixels are
    // renumbered to that palette, so an index means the same colour in both layers.
    if (mainLayer && image.type() == CMAP && mainImage.type() == CMAP && image.colorsContainedIn(mainImage)) {
        // Mapped on a copy: the caller's image stays as it was.
        KanvoxImage mapped = image.clone();
        // The copy failed for want of memory, so the index goes back and the list is as it was.
        if (mapped.isNull() && !image.isNull()) {
            currentIndex = oldIndex;
            return false;
        }
        mapped.mapToPalette(mainImage.colorTable(), mainImage.numColors());
        layer = new Layer(imageOwner(), this, mapped, x, y, mask, SelectionLayer, aspectX, aspectY, mode);
        layer->copyColorsFrom(*mainLayer);
    } else {
        // The first layer of an empty document becomes its main layer, and later ones become
        // selections.
        layer = new Layer(imageOwner(), this, image, x, y, mask, mainLayer ? SelectionLayer : MainLayer, aspectX,
                          aspectY, mode);
    }
    finishAddingLayer(layer);
    emit newLayerSig(layer);
    emit layerChanged(layer);
    // A new main layer means a new document, announced only after the layer itself has been.
    if (layer == mainLayer)
        emit newDocSig();
    return true;
}

bool KanvoxDoc::createNewLayer(const KanvoxImage &image, const QImage *mask, int x, int y)
{
    CanvasMode mode;
    mode.pixelValueMode = antialiasDraw ? AntiAlias8Bit : Draw1Bit;
    return createNewLayerWithMode(image, mask, x, y, mode);
}

bool KanvoxDoc::createBlankLayer(int width, int height, int depth, QRgb colour, int numColors)
{
    // A blank layer is only added on top of an existing document; newDoc makes the first one.
    if (count >= maxLayers || count == 0)
        return false;
    WaitCursor wait;
    const int oldIndex = currentIndex;
    currentIndex = count;
    Layer *layer = new Layer(imageOwner(), this, width, height, depth, colour, numColors, ImageLayer, aspectX,
                             aspectY);
    layers[currentIndex] = layer;
    // The slot is filled before this check but count is not yet raised, so a failed layer only
    // needs its slot emptied and the old index put back. Receivers still hear of it before it is
    // deleted.
    if (!layer->valid) {
        emit beforeDeleteLayer(layer);
        delete layer;
        layers[currentIndex] = nullptr;
        currentIndex = oldIndex;
        return false;
    }
    layer->filename.clear();
    layer->setMask(false);
    ++count;
    emit newLayerSig(layer);
    emit layerChanged(layer);
    refreshLayer();
    return true;
}

void KanvoxDoc::setCurrentLayerImage(const KanvoxImage &image, const QImage *mask)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    l->replaceImageAndOutline(image, mask, plainCanvasMode());
    emit layerChanged(l);
    if (l == mainLayer)
        emit mainLayerChanged();
}

void KanvoxDoc::setCurrentLayerImageAt(const KanvoxImage &image, int x, int y, const QImage *mask)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    l->setImage(image, x, y, mask, plainCanvasMode());
    emit layerChanged(l);
    if (l == mainLayer)
        emit mainLayerChanged();
}

// On success the document owns newLayer. On the early returns the caller still does. No
// layerChanged is sent from here, so announcing the new layer is up to the caller.
void KanvoxDoc::replaceLayer(int index, Layer *newLayer)
{
    if (index < 0 || index >= count)
        return;
    Layer *old = layers[index];
    // A null layer or one already in the list would leave the slot empty,
    // dangling or owned twice.
    if (!newLayer || containsLayer(newLayer))
        return;
    // A tiled picture keeps its tile settings and its drawing colours when a new main layer takes
    // its place.
    if (old && old->useTiles && newLayer->type == MainLayer) {
        old->copyTileSettingsTo(*newLayer);
        newLayer->bgCol = old->bgCol;
        newLayer->fgCol = old->fgCol;
        newLayer->bgNum = old->bgNum;
        newLayer->fgNum = old->fgNum;
    }
    if (old) {
        emit beforeDeleteLayer(old);
        delete old;
    }
    layers[index] = newLayer;
    if (index == 0)
        mainLayer = newLayer;
}

void KanvoxDoc::deleteLayer(int index)
{
    // The main layer cannot be deleted this way; freeLayers and replaceLayer deal with slot 0.
    if (index <= 0 || index >= count || !layers[index])
        return;
    Layer *layer = layers[index];
    emit beforeDeleteLayer(layer);
    delete layer;
    for (int i = index; i + 1 < count; ++i)
        layers[i] = layers[i + 1];
    layers[count - 1] = nullptr;
    --count;
    emit removeLayer(index);
    // Deleting the current layer selects the one below it, which always exists because index is at
    // least 1. Deleting a lower one only shifts the index: with layer 3 current, removing layer 1
    // makes it 2, which is still the same layer.
    if (index == currentIndex) {
        currentIndex = index - 1;
        emit layerChanged(layers[currentIndex]);
        redrawLayers();
    } else if (index < currentIndex) {
        --currentIndex;
    }
}

bool KanvoxDoc::deleteCurrentLayerIfEmpty()
{
    const Layer *l = currentLayer();
    if (!l)
        return false;
    if (!l->pos.isEmpty())
        return false;
    deleteLayer(currentIndex);
    return true;
}

void KanvoxDoc::freeLayers()
{
    emit beforeFreeLayers();
    // Every layer is announced before the first is deleted, so a receiver can still look at the
    // other layers. The loop below goes over all slots, not just the first count, and deleting a
    // null one does nothing.
    for (int i = 0; i < count; ++i)
        if (layers[i])
            emit beforeDeleteLayer(layers[i]);
    for (int i = 0; i < maxLayers; ++i) {
        delete layers[i];
        layers[i] = nullptr;
    }
    currentIndex = 0;
    count = 0;
    mainLayer = nullptr;
}

void KanvoxDoc::newDoc(int width, int height, int depth, QRgb colour, int numColors)
{
    WaitCursor wait;
    // Built first: without memory for it the old document stays.
    Layer *layer = new Layer(imageOwner(), this, width, height, depth, colour, numColors, MainLayer, aspectX, aspectY);
    if (layer->imageBuf.isNull() || layer->origBuf.isNull()) {
        // This layer never entered the list, so no beforeDeleteLayer is sent for it.
        delete layer;
        return;
    }
    // Sent while the old layers still exist, so receivers can finish with them before freeLayers
    // deletes them.
    emit endDocSig();
    freeLayers();
    layers[0] = layer;
    mainLayer = layer;
    count = 1;
    currentIndex = 0;
    layer->filename.clear();
    // By now the list, the index and mainLayer all describe the new document, so receivers of
    // these signals can query it.
    emit newLayerSig(layer);
    emit layerChanged(layer);
    emit newDocSig();
}
