/*
 * Passes the view's mouse, key, enter, leave and paint events to the current tool and lends it
 * painters over the current layer's drawing canvas. Moves are coalesced on a timer, and the other
 * input slots flush them first, so a tool meets events in the order they happened. Event handlers
 * re-read the current layer before they use it, because it can change between two events. Painters
 * come from handOut, which keeps one open for a whole stroke and shares it with nested calls.
 * Colour picking, pixel read-outs and the pen, zoom and aspect settings rest on the same cached
 * layer and last pointer position.
 */
#include "tools/ToolsCtrl.h"

#include "core/IconPath.h"
#include "core/KanvoxAppBase.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/KanvoxDraw.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxQPainter.h"
#include "tools/ToolBase.h"
#include "tools/ToolHost.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Falls back to the stock cross cursor when the icon cannot be loaded, so the pick mode still has
// a visible pointer.
QCursor makePickCursor()
{
    const QPixmap pixmap(iconPathForName("color-picker"));
    if (pixmap.isNull())
        return QCursor(Qt::CrossCursor);
    // The hot spot is the pixel at the left edge, row 15 counted from 0, not the centre that Qt
    // would take by default.
    return QCursor(pixmap, 0, 15);
}

// imagePixel divides by the zoom, so zero, negative, infinite and NaN values must not get into
// zoomX or zoomY.
bool usableZoom(double z)
{
    return std::isfinite(z) && z > 0.0;
}

// A copy that owns its own event.
QSharedPointer<KanvoxMouseEventWrapper> copyMove(const QSharedPointer<KanvoxMouseEventWrapper> &w)
{
    // Qt's event ends with its handler, while a coalesced move is handled later from a timer, so
    // the event is cloned. A wrapper without an event keeps just its position.
    QMouseEvent *copy = w->event ? new QMouseEvent(*w->event) : nullptr;
    return QSharedPointer<KanvoxMouseEventWrapper>::create(copy, true, w->x, w->y);
}

// A painter over the layer's drawing canvas; without a QPainter when there
// are no pixels or another painter paints them (never two on one canvas).
std::shared_ptr<KanvoxQPainter> canvasPainter(Layer *layer)
{
    const std::shared_ptr<DrawingCanvas> &canvas = layer->drawingCanvas;
    if (!canvas || canvas->image.isNull() || canvas->image.paintingActive())
        return std::make_shared<KanvoxQPainter>(canvas, nullptr, false);
    return std::make_shared<KanvoxQPainter>(canvas);
}

} // namespace

ToolsCtrl::ToolsCtrl(ToolWindow *app, DrawOpSet *drawOpSet, KanvoxDoc *doc, KanvoxDraw *draw, KanvoxView *view)
    : QObject(nullptr), app(app), pickCursor(makePickCursor()), drawOpSet(drawOpSet), doc(doc), draw(draw), view(view)
{
    // These four are used later mostly without a null test, so construction fails at once. app may
    // be null: moves are then handled without delay.
    if (!drawOpSet || !doc || !draw || !view)
        throw std::invalid_argument("ToolsCtrl needs the drawing operations, document, engine and view");
    // Gives penSize and outlinePen matching values before the first painter is set up.
    lineSizeChgSlot(QSize(1, 1));
}

// The timers go with the controller; their callables never run after it.
ToolsCtrl::~ToolsCtrl()
{
    closeStrokePainter();
}

// Refreshes currentLayerCache from the document and returns it, or null without a current layer.
// Helpers such as emitPixelInfo and clearCanvasAndRedraw read the cache directly, so their callers
// run this first.
Layer *ToolsCtrl::rereadLayer()
{
    currentLayerCache = doc->currentLayer();
    return currentLayerCache;
}

// Turns view contents pixels into an image pixel by dividing by the zoom and cutting off the
// fraction. At zoom 4, x = 11 gives 2.75 and so pixel 2. Cutting goes towards zero, so x = -3
// gives pixel 0 and not -1.
QPoint ToolsCtrl::imagePixel(int x, int y) const
{
    return QPoint(toolTruncToInt(x / zoomX), toolTruncToInt(y / zoomY));
}

// ---- painters ----

std::shared_ptr<KanvoxQPainter> ToolsCtrl::layerPainter()
{
    Layer *layer = rereadLayer();
    if (!layer)
        return nullptr;
    return handOut(layer, false);
}

// Records which pixel data a painter began on, for paintsPixelsOf to compare later. Only weak
// references are kept, so the list does not prolong a painter's life, and expired entries are
// dropped here to keep it short.
void ToolsCtrl::track(const std::shared_ptr<KanvoxQPainter> &p)
{
    handedOut.erase(std::remove_if(handedOut.begin(), handedOut.end(),
                                   [](const HandedOut &h) { return h.painter.expired(); }),
                    handedOut.end());
    // The upper half of QImage's cache key identifies the pixel data, the lower half counts
    // changes to it. Shifting by 32 drops the counter, which painting itself moves on.
    if (p && p->painter && p->canvas)
        handedOut.push_back({p, p->canvas->image.cacheKey() >> 32});
}

// Tells whether held can still draw on this canvas's present pixels. Comparing the device address
// is not enough: assigning a new image to canvas->image keeps the address but replaces the data,
// so the serial noted by track has to match too.
bool ToolsCtrl::paintsPixelsOf(const KanvoxQPainter &held, const std::shared_ptr<DrawingCanvas> &canvas) const
{
    QPainter *qp = held.painter;
    if (!canvas || held.canvas != canvas || !qp || !qp->isActive() || !canvas->image.paintingActive() ||
        qp->device() != &canvas->image)
        return false;
    // the canvas's pixels are still those the painter began on
    for (const HandedOut &h : handedOut)
        if (h.painter.lock().get() == &held)
            return h.imageSerial == (canvas->image.cacheKey() >> 32);
    return false;
}

// Ends the tracked painters that are still active on this layer's pixels. Locking the weak
// reference keeps each one alive while it is being ended.
void ToolsCtrl::endLayerPainters(Layer *layer)
{
    if (!layer || !layer->drawingCanvas)
        return;
    for (const HandedOut &h : handedOut)
        if (const std::shared_ptr<KanvoxQPainter> p = h.painter.lock(); p && paintsPixelsOf(*p, layer->drawingCanvas))
            p->end();
}

// livePainter is weak, so its use count is the number of owners. The controller's own
// strokePainter accounts for one of them: a count of 1 between two moves of a stroke means idle,
// while 2 means a tool call is running with it. This relies on livePainter referring to
// strokePainter whenever that is set.
bool ToolsCtrl::painterInUse() const
{
    return livePainter.use_count() > (strokePainter ? 1 : 0);
}

// Chooses the painter for one call. If an outer call still holds one, a nested call borrows it
// when it paints the same pixels, and otherwise gets a separate painter. With none in use, a
// stroke gets the kept painter and other calls get one that lasts for that call.
std::shared_ptr<KanvoxQPainter> ToolsCtrl::handOut(Layer *layer, bool stroke)
{
    if (painterInUse()) {
        const std::shared_ptr<KanvoxQPainter> held = livePainter.lock();
        if (held && paintsPixelsOf(*held, layer->drawingCanvas))
            return sharedPainter(held);
        // livePainter is left alone here, so it goes on standing for the outer call's painter.
        return ownPainter(layer);
    }
    if (stroke)
        return strokePainterFor(layer);
    // The idle stroke painter has to end first. While it is active on the canvas, canvasPainter
    // would return a painter without a QPainter.
    closeStrokePainter();
    std::shared_ptr<KanvoxQPainter> p = ownPainter(layer);
    livePainter = p;
    return p;
}

// Lends the QPainter of an outer call to a nested one. Its state is saved here and restored when
// the loan is released, so the outer call finds its pen, brush and transform unchanged. Loans must
// therefore be released in reverse order, which nested calls do by scope.
std::shared_ptr<KanvoxQPainter> ToolsCtrl::sharedPainter(const std::shared_ptr<KanvoxQPainter> &held)
{
    QPainter *qp = held->painter;
    qp->save();
    // the corner's offset is set again, not added
    qp->resetTransform();
    auto *lent = new KanvoxQPainter(held->canvas, qp, false);
    setupPainter(lent);
    // The deleter captures held, so the borrowed QPainter outlives the loan and painterInUse stays
    // true until the loan is gone.
    return std::shared_ptr<KanvoxQPainter>(lent, [held](KanvoxQPainter *k) {
        // The painter may have been ended during the loan, by endLayerPainters for example, and
        // then there is no saved state to restore.
        if (k->painter->isActive())
            k->painter->restore();
        delete k;
    });
}

std::shared_ptr<KanvoxQPainter> ToolsCtrl::ownPainter(Layer *layer)
{
    std::shared_ptr<KanvoxQPainter> p = canvasPainter(layer);
    track(p);
    setupPainter(p.get());
    return p;
}

// Gives up the controller's share of the stroke painter. It may be called at any time, also when
// no stroke painter exists.
void ToolsCtrl::closeStrokePainter()
{
    // held by a call still running: ended by its last holder
    if (strokePainter && !painterInUse())
        strokePainter->end();
    strokePainter.reset();
    strokeLayer = nullptr;
}

// Keeps one painter across the press, moves and release of a stroke, so a move need not begin a
// new one. The kept painter is replaced when it no longer fits the canvas, reused with only fresh
// numbers when its set-up is untouched, and otherwise reset and set up again.
std::shared_ptr<KanvoxQPainter> ToolsCtrl::strokePainterFor(Layer *layer)
{
    const std::shared_ptr<DrawingCanvas> &canvas = layer->drawingCanvas;
    QPainter *qp = strokePainter ? strokePainter->painter : nullptr;
    // Still painting this layer's canvas and its very pixels: a canvas or an
    // image replaced, or pixels now shared with a copy, take a new painter
    // (whose start gives the copy its own pixels).
    bool same = strokePainter && strokeLayer == layer && strokePainter->canvas == canvas;
    if (same && qp)
        same = canvas && qp->isActive() && canvas->image.isDetached() &&
               (canvas->image.cacheKey() >> 32) == strokeImageSerial;
    else if (same)
        same = !canvas || canvas->image.isNull();
    if (!same) {
        // The old painter must end before canvasPainter runs, which gives no QPainter for an image
        // that is still being painted.
        closeStrokePainter();
        strokePainter = canvasPainter(layer);
        track(strokePainter);
        livePainter = strokePainter;
        strokeLayer = layer;
        qp = strokePainter->painter;
        if (qp)
            strokeImageSerial = canvas->image.cacheKey() >> 32;
    } else if (qp && strokePainterIsSetUp(layer)) {
        // as set up for the last call and not changed since: only the
        // numbers the tool reads are given again
        setPenNumbers(strokePainter.get());
        return strokePainter;
    } else if (qp) {
        // the corner's offset is set again below, not added
        qp->resetTransform();
    }
    setupPainter(strokePainter.get());
    if (qp) {
        // Two pairs are remembered. The From pair shows later whether the controller's settings
        // changed, and the pair read back from the QPainter shows whether a tool changed the
        // painter itself.
        setupPenFrom = outlinePen;
        setupBrushFrom = outlineBrush;
        setupPen = qp->pen();
        setupBrush = qp->brush();
    }
    return strokePainter;
}

// Needs a stroke painter that has a QPainter; strokePainterFor tests this before the call.
bool ToolsCtrl::strokePainterIsSetUp(Layer *layer) const
{
    const QPainter *qp = strokePainter->painter;
    // pens and brushes that share their data compare at once
    if (!(setupPenFrom == outlinePen) || !(setupBrushFrom == outlineBrush) || !(qp->pen() == setupPen) ||
        !(qp->brush() == setupBrush) || qp->testRenderHint(QPainter::Antialiasing) != layer->antialiasDraw)
        return false;
    const QPoint corner = layer->bboxInMainLayerCoords().topLeft();
    // Exactly one shift by the layer's corner is expected. A moved layer, or a scale or extra
    // offset left by a tool, fails here and leads to a full set-up.
    return qp->worldTransform() == QTransform::fromTranslate(-corner.x(), -corner.y());
}

// Height, shape and thick lines are not part of outlinePen, so strokePainterIsSetUp cannot notice
// when they change. That is why they are copied even when the rest of the set-up is skipped.
void ToolsCtrl::setPenNumbers(KanvoxQPainter *painter) const
{
    painter->penWidth = penSize.width();
    painter->penHeight = penSize.height();
    painter->penShape = penShape;
    painter->thickLines = thickLines;
}

// Expects an untransformed QPainter, because the corner's offset is added to whatever transform it
// has. The offset comes from the document's current layer, so the painter should be over that
// layer's canvas.
void ToolsCtrl::setupPainter(KanvoxQPainter *painter)
{
    Layer *layer = rereadLayer();
    if (!layer || !painter)
        return;
    if (QPainter *qp = painter->painter) {
        QPen pen = outlinePen;
        QBrush brush = outlineBrush;
        // Pen and brush are forced to white, whatever colour outlinePen and outlineBrush carry;
        // only their other properties are taken over.
        pen.setColor(Qt::white);
        brush.setColor(Qt::white);
        qp->setPen(pen);
        qp->setBrush(brush);
        qp->setRenderHint(QPainter::Antialiasing, layer->antialiasDraw);
        const QPoint corner = layer->bboxInMainLayerCoords().topLeft();
        // Tools draw in main layer coordinates while the canvas starts at the layer's corner. With
        // the corner at (10, 20), a point drawn at (12, 25) lands on canvas pixel (2, 5).
        qp->translate(-corner.x(), -corner.y());
    }
    setPenNumbers(painter);
}

// ---- small operations for others ----

void ToolsCtrl::hideOutlineIfActive()
{
    if (active)
        hideOutlineSlot();
}

void ToolsCtrl::announceToolChanged(ToolBase *t)
{
    emit toolChangedItselfSig(t);
}

void ToolsCtrl::notifyFinalizeable(ToolBase *t, bool finalizeable)
{
    // News from a tool that is no longer current is dropped, so listeners hear only about the
    // active one.
    if (t && t == tool)
        emit activeToolFinalizeableToSomethingUndoableSig(t, finalizeable);
}

void ToolsCtrl::lastMousePos(int *x, int *y) const
{
    if (x)
        *x = lastPos.x();
    if (y)
        *y = lastPos.y();
}

bool ToolsCtrl::hasDocumentAspect() const
{
    if (!doc)
        return false;
    return !(doc->aspectX == 1.0) || !(doc->aspectY == 1.0);
}

// ---- move coalescing ----

void ToolsCtrl::mouseMoveSlot(QSharedPointer<KanvoxMouseEventWrapper> w)
{
    // Keeps the first move of a burst and the newest, dropping those between. If A, B, C and D
    // arrive before the timer fires, A is pending, B and C are replaced in turn, and A and then D
    // are handled. A null wrapper just clears the queued move.
    queuedMove.reset();
    if (!w)
        return;
    QSharedPointer<KanvoxMouseEventWrapper> copy = copyMove(w);
    if (movePending) {
        queuedMove = copy;
        return;
    }
    KanvoxAppBase *base = app ? app->appBase() : nullptr;
    if (!base) {
        // no window to delay through: handled at once
        handleMouseMove(copy);
        return;
    }
    movePending = true;
    pendingMove = copy;
    makeTimers(base);
    // still running from an earlier burst: that start serves this one too
    moveTimer->start(kMoveDelayMs);
}

// True means a timer is running, not that work is waiting: flushMoves handles the pending move
// without stopping moveTimer.
bool ToolsCtrl::timersRunning() const
{
    return (moveTimer && moveTimer->isActive()) || (readOutTimer && readOutTimer->isActive());
}

void ToolsCtrl::makeTimers(KanvoxAppBase *base)
{
    // Both timers are made together on the first delayed move, so testing one is enough.
    if (moveTimer)
        return;
    moveTimer = base->newWindowTimer([this] { processPendingMove(); });
    readOutTimer = base->newWindowTimer([this] { applyReadOuts(); });
}

// movePending stays set while the move is handled, so a move arriving meanwhile goes to queuedMove
// and is taken right afterwards. When the timer fires after a flush, the flag is already clear and
// nothing happens twice.
void ToolsCtrl::processPendingMove()
{
    if (movePending && pendingMove) {
        QSharedPointer<KanvoxMouseEventWrapper> move = pendingMove;
        handleMove(move, true);
        pendingMove.reset();
        processQueuedMove();
    }
    movePending = false;
}

void ToolsCtrl::processQueuedMove()
{
    if (!queuedMove)
        return;
    QSharedPointer<KanvoxMouseEventWrapper> move = queuedMove;
    // Emptied before handling, so that a move queued during the call is not wiped afterwards.
    queuedMove.reset();
    handleMove(move, true);
}

// The second call picks up a move that was queued while the first was handling its own.
void ToolsCtrl::flushMoves()
{
    processPendingMove();
    processQueuedMove();
}

// ---- mouse ----

void ToolsCtrl::handleMouseMove(const QSharedPointer<KanvoxMouseEventWrapper> &w)
{
    handleMove(w, false);
}

// Shows the waiting read-out now, either from the timer or early at a mouse release. Clearing the
// flag and stopping the timer keep it from being shown again.
void ToolsCtrl::applyReadOuts()
{
    if (!readOutPending)
        return;
    readOutPending = false;
    if (readOutTimer)
        readOutTimer->stop();
    if (Layer *layer = rereadLayer())
        reportPixel(layer, readOutPos.x(), readOutPos.y());
}

void ToolsCtrl::reportPixel(Layer *layer, int x, int y)
{
    const QPoint p = imagePixel(x, y);
    emit coordsPos(p.x(), p.y());
    // Where no pixel can be read, for instance outside the layer's image, the layer's rectangle is
    // announced instead.
    if (!emitPixelInfo(x, y))
        emit showSize(layer->pos);
}

void ToolsCtrl::handleMove(const QSharedPointer<KanvoxMouseEventWrapper> &w, bool readOutsPerFrame)
{
    Layer *layer = rereadLayer();
    if (!layer || !w)
        return;
    // Stored before the early return below, so colour picking by command knows the exact position
    // even when the tool was not told of the move.
    lastPos = QPoint(w->x, w->y);
    const QPoint p = imagePixel(w->x, w->y);
    // Moves inside one image pixel are skipped: at zoom 8, view x 16 to 23 are all pixel 2. An
    // antialiased layer gets them all, since positions within a pixel matter there.
    if (p == lastPixel && !layer->antialiasDraw)
        return;
    lastPixel = p;
    if (readOutsPerFrame && readOutTimer) {
        readOutPending = true;
        readOutPos = lastPos;
        readOutTimer->start(kFrameMs);
    } else {
        // a move shown now is newer than one waiting for the frame
        readOutPending = false;
        reportPixel(layer, w->x, w->y);
    }
    if (active && tool) {
        // the pointer is asked where it is when the cursor is next drawn, once
        // a frame and not once a move
        cursorPosStale = true;
        if (tool->kind == PaintingTool || tool->kind == SelectionTool) {
            if (tool->wantsLayerPainter()) {
                const std::shared_ptr<KanvoxQPainter> painter =
                    handOut(layer, strokeOpen && tool->kind == PaintingTool);
                tool->mouseMoved(w, painter.get());
            } else {
                tool->mouseMoved(w, nullptr);
            }
        }
        // panStart stays where the button went down. A press at x = 100 followed by a move to 105
        // asks for a scroll of -5, so the picture follows the pointer.
        if (panning)
            emit scrollBySig(panStart.x() - w->x, panStart.y() - w->y);
    }
    if (app && app->crosshairView())
        doc->refreshLayer();
}

// Announces the colour under a view position and returns false, with nothing emitted, when there
// is none to read.
bool ToolsCtrl::emitPixelInfo(int x, int y)
{
    Layer *layer = currentLayerCache;
    if (!layer)
        return false;
    const QPoint pixel = imagePixel(x, y);
    const QPoint q = drawOpSet->currentLayerWrapMainLayerPoint(pixel.x(), pixel.y());
    int r = 0, g = 0, b = 0, a = 0;
    if (!layer->pixelColorAt(q.x(), q.y(), r, g, b, a))
        return false;
    // the image is read at the point relative to the layer's corner
    const QPoint l = q - layer->pos.topLeft();
    const KanvoxImage &img = layer->origBuf;
    if (l.x() < 0 || l.y() < 0 || l.x() >= img.width() || l.y() >= img.height())
        return false;
    // Palette indices are announced counting from 1, so entry 4 is sent as 5, and 0 stands for an
    // image without a palette.
    const int index = img.type() == CMAP ? img.scanLine(l.y())[l.x()] + 1 : 0;
    emit curRGBA(uchar(r), uchar(g), uchar(b), uchar(a), index);
    return true;
}

void ToolsCtrl::handleMousePress(const QSharedPointer<KanvoxMouseEventWrapper> &w)
{
    Layer *layer = rereadLayer();
    if (!layer || !w || !w->event)
        return;
    const QMouseEvent *e = w->event;
    // The modifiers must be Shift alone; Ctrl+Shift+left goes to the tool as an ordinary press.
    // Picking works without an active tool too, while other presses then end here.
    if (e->button() == Qt::LeftButton && e->modifiers() == Qt::ShiftModifier) {
        const bool toTool = active && tool && tool->kind == SelectionTool && !tool->shiftPicksColor;
        if (!toTool) {
            pickColorAt(w->x, w->y);
            return;
        }
    } else if (!active) {
        return;
    }
    if (!tool)
        return;
    // Closes a stroke whose release never arrived before a new press begins.
    closeStrokePainter();
    strokeOpen = false;
    switch (tool->kind) {
    case PaintingTool:
        emit drawStarted();
        // Set for a press outside the layer as well. The tool does not get that press, but it does
        // get the moves that follow, with the stroke painter if it wants one.
        strokeOpen = true;
        if (layer->pos.contains(imagePixel(w->x, w->y))) {
            if (tool->wantsLayerPainter()) {
                const std::shared_ptr<KanvoxQPainter> painter = handOut(layer, true);
                tool->mousePressed(w, painter.get());
            } else {
                tool->mousePressed(w, nullptr);
            }
        }
        break;
    case SelectionTool:
        // Unlike a painting tool, a selection tool also receives presses outside the layer.
        if (tool->wantsLayerPainter()) {
            const std::shared_ptr<KanvoxQPainter> painter = handOut(layer, false);
            tool->mousePressed(w, painter.get());
        } else {
            tool->mousePressed(w, nullptr);
        }
        break;
    default:
        break;
    }
    // Panning comes on top of the tool's own handling of the press, and lasts until the next
    // release of any button.
    if (e->button() == Qt::MiddleButton) {
        panning = true;
        panStart = QPoint(w->x, w->y);
        emit setCur(QCursor(Qt::SizeAllCursor));
    }
}

void ToolsCtrl::handleMouseRelease(const QSharedPointer<KanvoxMouseEventWrapper> &w)
{
    Layer *layer = rereadLayer();
    if (!layer || !w)
        return;
    const bool stroke = strokeOpen;
    // Cleared before the tool runs, with the old value kept for this call, so nested calls no
    // longer see an open stroke while the release still gets the stroke's painter.
    strokeOpen = false;
    // The position is not tested against the layer, so a stroke that ends outside it is still
    // finished.
    if (active && tool && (tool->kind == PaintingTool || tool->kind == SelectionTool)) {
        if (tool->wantsLayerPainter()) {
            const std::shared_ptr<KanvoxQPainter> painter = handOut(layer, stroke && tool->kind == PaintingTool);
            tool->mouseReleased(w, painter.get());
        } else {
            tool->mouseReleased(w, nullptr);
        }
    }
    closeStrokePainter();
    if (panning) {
        panning = false;
        emit unsetCur();
    }
    // A fill or stroke changed the pixel under the mouse: the read-out shows
    // it, after the last move's coordinates. A selection tool's size stays
    // shown.
    applyReadOuts();
    if (rereadLayer() && active && tool && tool->kind == PaintingTool)
        emitPixelInfo(w->x, w->y);
}

void ToolsCtrl::handleDoubleClick(const QSharedPointer<KanvoxMouseEventWrapper> &w)
{
    Layer *layer = rereadLayer();
    if (!layer || !w || !active || !tool || tool->kind != PaintingTool)
        return;
    const std::shared_ptr<KanvoxQPainter> painter = handOut(layer, false);
    if (layer->pos.contains(imagePixel(w->x, w->y)))
        tool->mouseDoubleClicked(w, painter.get());
}

void ToolsCtrl::mousePressSlot(QSharedPointer<KanvoxMouseEventWrapper> w)
{
    flushMoves();
    handleMousePress(w);
}

void ToolsCtrl::mouseReleaseSlot(QSharedPointer<KanvoxMouseEventWrapper> w)
{
    flushMoves();
    handleMouseRelease(w);
}

void ToolsCtrl::mouseDoubleClickSlot(QSharedPointer<KanvoxMouseEventWrapper> w)
{
    flushMoves();
    handleDoubleClick(w);
}

// ---- keys ----

void ToolsCtrl::clearCanvasAndRedraw()
{
    // Uses the cached layer, which the caller must have re-read.
    Layer *layer = currentLayerCache;
    if (!layer)
        return;
    layer->clearDrawingCanvas();
    draw->refreshDirectDraw(layer->bboxInMainLayerCoords(), true, true, false, true, false, true, true, nullptr,
                            std::make_shared<DirectDrawConfig>());
}

void ToolsCtrl::handleKeyPress(QKeyEvent *e)
{
    Layer *layer = rereadLayer();
    if (!layer || !e)
        return;
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (e->key() == Qt::Key_Shift && mods != Qt::ControlModifier && mods != Qt::AltModifier &&
        mods != (Qt::ControlModifier | Qt::ShiftModifier) && mods != (Qt::AltModifier | Qt::ShiftModifier)) {
        colorPickMode = true;
        // A selection tool gets the Shift press itself, with no pick cursor, and the return keeps
        // the key from being delivered a second time below.
        if (active && tool && tool->kind == SelectionTool) {
            const std::shared_ptr<KanvoxQPainter> painter = handOut(layer, false);
            tool->keyPressed(e, painter.get());
            return;
        }
        emit setCur(pickCursor);
        if (!active || !tool || tool->kind == OneShotTool)
            return;
        // Set before the redraw, so that a tool asked to draw during it already knows the pen
        // preview is off.
        tool->colorPickKeyDown = true;
        clearCanvasAndRedraw();
    } else if ((e->key() == Qt::Key_Control || e->key() == Qt::Key_Meta || e->key() == Qt::Key_Alt) &&
               colorPickMode) {
        // Ctrl, Meta or Alt pressed while Shift is held ends the pick mode and takes its cursor
        // back.
        colorPickMode = false;
        emit unsetCur();
        emit clearSize();
    }
    if (!active || !tool)
        return;
    if (tool->kind == PaintingTool) {
        const std::shared_ptr<KanvoxQPainter> painter = handOut(layer, false);
        // With a painting tool the arrow keys scroll by 20 and are not passed on; a selection tool
        // receives them like other keys.
        switch (e->key()) {
        case Qt::Key_Left:
            emit scrollBySig(-20, 0);
            break;
        case Qt::Key_Up:
            emit scrollBySig(0, -20);
            break;
        case Qt::Key_Right:
            emit scrollBySig(20, 0);
            break;
        case Qt::Key_Down:
            emit scrollBySig(0, 20);
            break;
        default:
            tool->keyPressed(e, painter.get());
            break;
        }
    } else if (tool->kind == SelectionTool) {
        const std::shared_ptr<KanvoxQPainter> painter = handOut(layer, false);
        tool->keyPressed(e, painter.get());
    }
}

void ToolsCtrl::handleKeyRelease(QKeyEvent *e)
{
    Layer *layer = rereadLayer();
    if (!layer || !e)
        return;
    if (e->key() == Qt::Key_Shift) {
        // Done whatever other modifiers are down, so the pick mode cannot outlast the Shift key.
        colorPickMode = false;
        emit unsetCur();
        emit clearSize();
        if (active && tool && tool->kind == PaintingTool)
            tool->colorPickKeyDown = false;
    }
    if (active && tool && (tool->kind == PaintingTool || tool->kind == SelectionTool)) {
        const std::shared_ptr<KanvoxQPainter> painter = handOut(layer, false);
        tool->keyReleased(e, painter.get());
    }
}

void ToolsCtrl::keyPressSlot(QKeyEvent *e)
{
    flushMoves();
    handleKeyPress(e);
}

void ToolsCtrl::keyReleaseSlot(QKeyEvent *e)
{
    flushMoves();
    handleKeyRelease(e);
}

// ---- enter, leave, painting ----

void ToolsCtrl::leaveEventSlot(QEvent *e)
{
    flushMoves();
    if (active && tool)
        tool->leaveEvent(e);
}

void ToolsCtrl::enterEventSlot(QEvent *e)
{
    flushMoves();
    if (active && tool)
        tool->enterEvent(e);
}

void ToolsCtrl::beforeRefreshSlot(QPainter *p, int x, int y)
{
    if (active && tool)
        tool->beforeRefresh(p, x, y);
}

void ToolsCtrl::afterRefreshSlot(QPainter *p, int x, int y)
{
    if (active && tool)
        tool->afterRefresh(p, x, y);
}

void ToolsCtrl::drawViewContentsSlot(QPainter *p, int offsetX, int offsetY, int clipX, int clipY, int clipW,
                                     int clipH)
{
    if (!rereadLayer() || !active || !tool || !p)
        return;
    p->save();
    // Lets the tool draw in contents coordinates: with an offset of 300, contents x 310 appears at
    // 10. The restore comes before drawCursor, which receives the offset as an argument.
    p->translate(-offsetX, -offsetY);
    tool->drawViewContents(p, clipX, clipY, clipW, clipH);
    p->restore();
    // Asked again only after a handled move. The global pointer position is mapped into the widget
    // and the scroll position added, so widget x 40 with contentsX 300 gives 340.
    if (cursorPosStale) {
        cursorPosStale = false;
        if (QWidget *inner = view->inner())
            cursorPos = inner->mapFromGlobal(QCursor::pos()) + QPoint(view->contentsX(), view->contentsY());
    }
    tool->drawCursor(p, QPoint(offsetX, offsetY), cursorPos.x(), cursorPos.y());
}

void ToolsCtrl::repaintSlot(QPainter *)
{
    repaintSlot();
}

void ToolsCtrl::repaintSlot()
{
    // A redraw refreshes its area at once, and that paint may run the
    // redraw the view has waiting: the tool is drawing that same state
    // already, so the inner one would only draw it a second time.
    if (redrawingTool)
        return;
    Layer *layer = rereadLayer();
    if (!layer || !active || !tool || tool->kind != PaintingTool)
        return;
    const std::shared_ptr<KanvoxQPainter> painter = handOut(layer, false);
    redrawingTool = true;
    // Resets the flag on leaving the scope, also by an exception; otherwise later redraws would
    // all be refused.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{redrawingTool};
    tool->repaint(painter.get());
}

void ToolsCtrl::hideOutlineSlot()
{
    // the cached layer may have been freed since (a new document frees its
    // layers before it announces itself)
    if (currentLayerCache && !doc->containsLayer(currentLayerCache))
        currentLayerCache = nullptr;
    if (!tool || tool->kind != PaintingTool || !currentLayerCache)
        return;
    // the canvas stays alive while the tool clears it
    const std::shared_ptr<DrawingCanvas> canvas = currentLayerCache->drawingCanvas;
    if (canvas && canvas->width != 0 && canvas->height != 0)
        tool->hideOutline();
}

// ---- colour picking ----

void ToolsCtrl::pickColorAt(int x, int y)
{
    Layer *layer = rereadLayer();
    if (!layer)
        return;
    const QPoint pixel = imagePixel(x, y);
    const QPoint p = drawOpSet->currentLayerWrapMainLayerPoint(pixel.x(), pixel.y());
    if (!layer->pos.contains(p))
        return;
    const QPoint q = p - layer->pos.topLeft();
    const KanvoxImage &img = layer->imageBuf;
    // The rectangle test above already rules out negative coordinates, so only the upper bounds
    // are left to check against the image.
    if (img.isNull() || q.x() >= img.width() || q.y() >= img.height())
        return;
    const uint8_t *row = img.scanLine(q.y());
    switch (img.type()) {
    case CMAP:
        // Sent counting from 0, unlike the index in the pixel read-out.
        emit setColorSigIndx(row[q.x()]);
        break;
    case TRUE_COL: {
        // Three bytes per pixel: x = 5 starts at byte 15. There is no alpha byte, so the colour is
        // sent as opaque.
        const uint8_t *px = row + 3 * q.x();
        emit setColorSig(qRgba(px[0], px[1], px[2], 255));
        break;
    }
    case RGBA: {
        const uint8_t *px = row + 4 * q.x();
        emit setColorSig(qRgba(px[0], px[1], px[2], px[3]));
        break;
    }
    default:
        break;
    }
}

void ToolsCtrl::guiAction_selectColor()
{
    // The colour under the newest position of the pointer.
    flushMoves();
    // The order matters: the outline is hidden and the canvas cleared first, then the pending
    // drawings are committed, and only then is the layer's image read for the colour.
    hideOutlineSlot();
    if (active && tool && tool->kind == PaintingTool && rereadLayer())
        clearCanvasAndRedraw();
    draw->commitPendingDirectDraws();
    pickColorAt(lastPos.x(), lastPos.y());
}

// ---- settings ----

void ToolsCtrl::lineSizeChgSlot(QSize s)
{
    penSize = s;
    // Only the width goes into the QPen; the height is kept in penSize. A changed pen also makes
    // strokePainterIsSetUp fail, so a running stroke picks it up at its next event.
    outlinePen = QPen(QBrush(Qt::white, Qt::SolidPattern), s.width(), Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
}

void ToolsCtrl::penShapeChangedSlot(PenShape shape)
{
    penShape = shape;
}

void ToolsCtrl::setThickLinesSlot(bool on)
{
    thickLines = on;
}

void ToolsCtrl::slotZoomChanged(double zx, double zy)
{
    // Both factors are checked before either is stored, so a bad pair leaves the old zoom whole.
    if (!usableZoom(zx) || !usableZoom(zy))
        return;
    zoomX = zx;
    zoomY = zy;
    if (active && tool)
        tool->setZoom(zx, zy);
}

void ToolsCtrl::slotAspectChanged(double ax, double ay)
{
    aspectX = ax;
    aspectY = ay;
    // The tool is told even when it is not active, and gets the factors before it is asked for its
    // aspect mode.
    if (tool) {
        tool->setAspectFactors(ax, ay);
        doc->setAspectMode(tool->aspectMode());
    }
}

void ToolsCtrl::slotAntialiasingChanged(bool on)
{
    if (doc && tool)
        doc->setAspectMode(tool->aspectMode());
    antialias = on;
}
