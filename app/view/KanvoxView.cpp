/*
 * Shows a document or a single fixed image, zoomed, in a scroll area, and passes mouse, key and
 * paint events on as signals. Widget pixels plus the scroll bar values give contents pixels, and
 * these divided by scaleX and scaleY give image pixels. Zoom changes go through applyZoom, which
 * derives the scales, the contents size and the scroll ranges that painting relies on. Refresh
 * requests are in contents pixels; they are painted at once or gathered in pendingRegion until a
 * timer, an old enough last paint or a released hold flushes them. Paint events come in at
 * drawContentsRegion and end in the renderer.
 */
#include "view/KanvoxView.h"

#include "view/KanvoxIO.h"
#include "view/ViewHost.h"

#include "document/KanvoxDoc.h"
#include "engine/KanvoxDraw.h"
#include "image/KanvoxImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

// One flag for all views. While it is set, a mouse move near the edge scrolls without a button
// held.
bool KanvoxView::freeHandPolygonActive = false;

namespace {

// Zoom and position that the 1:1 toggle goes back to; -1 when none.
double rememberedZoomX = -1.0, rememberedZoomY = -1.0;
// As passed to the toggle; divided by the zoom on the way back. Like the zoom above, shared by all
// views.
int rememberedPosX = 0, rememberedPosY = 0;

// Nanoseconds since the first call, so the values are good for differences only.
int64_t monotonicNs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed();
}

double zoomStep(double zoom, bool up)
{
    const double s = int(zoom * 10) / 10.0;
    const double eps = 1e-9;
    if (s <= 0.05 + eps)
        return 0.01;
    if (s < 0.2 - eps)
        return 0.05;
    if (s < 0.2 + eps)
        return up ? 0.1 : 0.05;
    if (s < 1 - eps)
        return 0.1;
    if (s < 1 + eps)
        return up ? 1.0 : 0.1;
    return 1.0;
}

} // namespace

KanvoxView::KanvoxView(ViewWindow *window, QWidget *parent, KanvoxDoc *document)
    : AbstractScrollAreaWithContentsOverrides(parent), m_window(window), m_doc(document)
{
    setObjectName(QStringLiteral("KanvoxView"));
    setAttribute(Qt::WA_StaticContents);
    commonSetUp(0);
    if (m_doc) {
        connect(m_doc, &KanvoxDoc::newDocSig, this, &KanvoxView::documentChangedSlot);
        connect(m_doc, &KanvoxDoc::mainLayerChanged, this, &KanvoxView::documentChangedSlot);
    }
}

// A view for a fixed image, set through setPreviewImage. It has no window yet, so it has no
// renderer until setApplication brings one.
KanvoxView::KanvoxView(QWidget *parent, const char *name) : AbstractScrollAreaWithContentsOverrides(parent)
{
    setObjectName(QString::fromUtf8(name ? name : ""));
    setAttribute(Qt::WA_StaticContents);
    commonSetUp(1);
}

KanvoxView::~KanvoxView()
{
    // Override cursors belong to the application, so one left behind would outlast the view.
    dropOwnOverrideCursor();
}

void KanvoxView::setDrawEngine(KanvoxDraw *engine)
{
    // The old engine is disconnected first, or it would go on receiving the zoom changes of a view
    // it no longer serves.
    if (m_engine)
        disconnect(this, &KanvoxView::zoomChanged, m_engine, &KanvoxDraw::zoomChangedSlot);
    m_engine = engine;
    if (m_engine)
        connect(this, &KanvoxView::zoomChanged, m_engine, &KanvoxDraw::zoomChangedSlot);
}

void KanvoxView::setApplication(ViewWindow *window)
{
    m_window = window;
    if (m_window)
        m_renderer = m_window->viewRenderer();
}

// Shared by both constructors: mode 0 shows the document, mode 1 a fixed image. The renderer is
// taken here, so m_window has to be set before the call.
void KanvoxView::commonSetUp(int mode)
{
    fixedImageMode = mode;
    m_clock = monotonicNs;
    // The view is the timer's context object, so a call still waiting when the view is destroyed
    // is dropped.
    m_schedule = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
    if (m_window)
        m_renderer = m_window->viewRenderer();
    innerWidget = new ScrollAreaInnerWidget<KanvoxView>(this);
    innerWidget->setParent(viewport());
    innerWidget->resize(1200, 800);
    // Qt does not erase the background under this widget, so the paint code has to cover the whole
    // area it is given. That is why the paths with nothing to show fill with grey.
    innerWidget->setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves are wanted without a button down too, for the last mouse position and for tools that
    // follow the pointer.
    innerWidget->setMouseTracking(true);
    innerWidget->setFocusPolicy(Qt::StrongFocus);
    // The canvas shows nothing of its focus: each change paints only what it
    // refreshes, and a focus change repaints nothing.
    innerWidget->repaintOnFocusChange = false;
    connect(this, &KanvoxView::contentsMoving, this, &KanvoxView::contentsMovingSlot);

    const QColor grey(Qt::gray);
    // Builds the colour as two hex digits per channel; Qt::gray is 160, 160, 164 and becomes
    // #a0a0a4. The zero padding keeps small channel values at two digits.
    const QString colour = QStringLiteral("#%1%2%3")
                               .arg(grey.red(), 2, 16, QLatin1Char('0'))
                               .arg(grey.green(), 2, 16, QLatin1Char('0'))
                               .arg(grey.blue(), 2, 16, QLatin1Char('0'));
    setStyleSheet(QStringLiteral("KanvoxView { spacing: 0px; } QAbstractScrollArea { background-color: ") + colour +
                  QStringLiteral("; } QWidget#scrollAreaWidgetContents{background-color: ") + colour +
                  QStringLiteral("; }"));
    QPalette barPalette;
    barPalette.setColor(QPalette::All, QPalette::Window, Qt::darkGray);
    QPalette viewPalette;
    viewPalette.setColor(QPalette::All, QPalette::Window, Qt::gray);
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()}) {
        bar->setPalette(barPalette);
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setTracking(true);
    }
    setPalette(viewPalette);
    setAutoFillBackground(true);
    viewport()->setPalette(viewPalette);
    viewport()->setAutoFillBackground(true);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &KanvoxView::hscrollChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &KanvoxView::vscrollChanged);
    show();
}

// ---- queries ---------------------------------------------------------------

int KanvoxView::contentsX() const { return horizontalScrollBar()->value(); }
int KanvoxView::contentsY() const { return verticalScrollBar()->value(); }

// In contents pixels and not cut to the contents: an image 100 wide in a viewport of 800 gives a
// width of 800.
QRect KanvoxView::visibleRect() const
{
    // The viewport's own area: its visible region leaves out the opaque
    // contents widget.
    const QRect r = viewport()->rect();
    return QRect(contentsX(), contentsY(), r.width(), r.height());
}

// The two branches agree right after applyZoom. They can differ while nothing is shown, when a new
// zoom is stored but the scale is not yet worked out.
double KanvoxView::displayScaleX() const { return integerView ? scaleX : zoomX * aspectX; }
double KanvoxView::displayScaleY() const { return integerView ? scaleY : zoomY * aspectY; }

// Adds one image pixel's worth to the size, so that a pixel cut by the right or bottom edge counts
// as visible. At scale 4 with a scroll of 10 and 100 visible columns of a wide image, left is 2
// and right is 2 + 104 / 4 - 1 = 27, the pixel that holds column 109.
QRect KanvoxView::visibleRectInImageCoords()
{
    const QRect v = visibleRect();
    const int left = int(v.x() / scaleX), top = int(v.y() / scaleY);
    const int right = left + int(std::min(v.width() + int(scaleX), contentsW) / scaleX) - 1;
    const int bottom = top + int(std::min(v.height() + int(scaleY), contentsH) / scaleY) - 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Fractional image position in which whole numbers are pixel centres; the two halves shift from
// corner to centre and back. At scale 4 without scrolling, a pointer at 1.5 gives (1.5 + 0.5) / 4
// - 0.5 = 0, the centre of the first pixel. A wrapper without an event counts as a pointer at the
// widget's origin.
QPointF KanvoxView::imageCoordsOfEvent(const KanvoxMouseEventWrapper &w) const
{
    const QPointF p = w.event ? w.event->localPos() : QPointF();
    return QPointF((storedScrollX + p.x() + 0.5) / scaleX - 0.5, (storedScrollY + p.y() + 0.5) / scaleY - 0.5);
}

QPoint KanvoxView::imagePixelOfEvent(const KanvoxMouseEventWrapper &w) const
{
    // The wrapper's position already contains the scroll offset, so it is just divided: contents
    // column 11 at scale 4 is pixel 2.
    return QPoint(int(w.x / scaleX), int(w.y / scaleY));
}

// ---- zoom ------------------------------------------------------------------

void KanvoxView::scale(double zx, double zy, bool center, int posx, int posy)
{
    zoomX = zx;
    zoomY = zy;
    // With nothing shown the zoom is merely stored; documentChangedSlot or setPreviewImage applies
    // it later.
    if (documentShown)
        applyZoom(zx, zy, center, posx, posy);
}

void KanvoxView::scaleUp(int posx, int posy, bool center)
{
    const double step = zoomStep(zoomX, true);
    const double nx = zoomX + step, ny = zoomY + step;
    // A step past 50 is refused whole instead of being cut to the limit: 49.5 stays at 49.5. Both
    // factors take the step chosen from zoomX, so their difference is kept.
    if (nx > 50 + 1e-9 || ny > 50 + 1e-9)
        return;
    zoomX = nx;
    zoomY = ny;
    // Both at -1 means the last mouse position. That is kept in contents pixels and applyZoom
    // wants a point in the viewport, hence the subtraction.
    if (posx == -1 && posy == -1) {
        posx = lastMousePos.x() - contentsX();
        posy = lastMousePos.y() - contentsY();
    }
    if (documentShown)
        applyZoom(zoomX, zoomY, center, posx, posy);
}

void KanvoxView::scaleDown(int posx, int posy, bool center)
{
    const double step = zoomStep(zoomX, false);
    const double nx = zoomX - step, ny = zoomY - step;
    // Refuses to go below 0.01, so the scale cannot reach zero, by which positions are divided.
    if (nx < 0.01 - 1e-9 || ny < 0.01 - 1e-9)
        return;
    zoomX = nx;
    zoomY = ny;
    if (posx == -1 && posy == -1) {
        posx = lastMousePos.x() - contentsX();
        posy = lastMousePos.y() - contentsY();
    }
    if (documentShown)
        applyZoom(zoomX, zoomY, center, posx, posy);
}

void KanvoxView::scale1toggle(bool center, bool keepPosition, int posx, int posy)
{
    // Goes back only from a zoom of about 1 in both directions and with something remembered. In
    // other cases the present zoom is stored below and replaced by 1.
    if (std::abs(zoomX - 1) < 0.01 && std::abs(zoomY - 1) < 0.01 && rememberedZoomX > 0 && rememberedZoomY > 0) {
        zoomX = rememberedZoomX;
        zoomY = rememberedZoomY;
        if (keepPosition) {
            // The remembered position divided by the zoom being restored gives an image pixel: 300
            // at zoom 4 is pixel 75. A block of ten by ten pixels from there is then scrolled into
            // view.
            const int px = int(rememberedPosX / zoomX), py = int(rememberedPosY / zoomY);
            if (documentShown)
                applyZoom(zoomX, zoomY, false, px, py);
            setVisibleRegion(QRect(QPoint(px, py), QPoint(px + 9, py + 9)));
        } else if (documentShown) {
            applyZoom(zoomX, zoomY, center, posx, posy);
        }
        return;
    }
    rememberedPosX = posx;
    rememberedPosY = posy;
    rememberedZoomX = zoomX;
    rememberedZoomY = zoomY;
    zoomX = zoomY = 1.0;
    if (documentShown)
        applyZoom(1.0, 1.0, center, posx, posy);
}

void KanvoxView::fitToWindow(bool useRepeat)
{
    if (!documentShown || !m_doc || !m_doc->mainLayer)
        return;
    const Layer *l = m_doc->mainLayer;
    const int W = useRepeat && l->useTiles ? l->pos.width() : l->imageWidth();
    const int H = useRepeat && l->useTiles ? l->pos.height() : l->imageHeight();
    const QRect v = visibleRect();
    if (W <= 0 || H <= 0)
        return;
    // The smaller ratio wins, so that both sides fit: an image of 400 x 200 in a viewport of 800 x
    // 600 gives 3 for the height and 2 for the width, and 2 is taken. Outside integer view the
    // aspect factors count as part of the image size.
    const float z = integerView ? std::min(float(v.height()) / float(H), float(v.width()) / float(W))
                                : float(std::min(v.height() / (H * aspectY), v.width() / (W * aspectX)));
    // An empty viewport gives no usable zoom.
    if (!(z > 0) || !std::isfinite(z))
        return;
    zoomX = zoomY = z;
    applyZoom(z, z, false, 0, 0);
}

void KanvoxView::scaleFactorSlot(double fx, double fy)
{
    prevAspectX = aspectX;
    prevAspectY = aspectY;
    // Zero is taken as no correction; as a factor it would make the scale zero, and positions are
    // divided by the scale.
    aspectX = fx == 0 ? 1.0 : fx;
    aspectY = fy == 0 ? 1.0 : fy;
    if (documentShown)
        applyZoom(zoomX, zoomY, true, 0, 0);
}

void KanvoxView::setIntegerView(bool on)
{
    const bool changed = on != integerView;
    integerView = on;
    if (changed && documentShown)
        applyZoom(zoomX, zoomY, true, 0, 0);
}

void KanvoxView::setAntialiasView(bool on)
{
    const bool changed = on != antialiasViewFlag;
    antialiasViewFlag = on;
    if (changed && documentShown)
        applyZoom(zoomX, zoomY, true, 0, 0);
}

// Works out scale, contents size and scroll ranges again from the stored zoom and repaints,
// keeping the centre of the view in place.
void KanvoxView::reapplyZoom()
{
    if (documentShown)
        applyZoom(zoomX, zoomY, true, 0, 0);
}

void KanvoxView::setUpdatesAll(bool on)
{
    setUpdatesEnabled(on);
    innerWidget->setUpdatesEnabled(on);
    if (m_window && m_window->centralContainer())
        m_window->centralContainer()->setUpdatesEnabled(on);
}

// Puts a zoom into effect. The order matters: the old scales are saved before they are
// overwritten, the scroll values are read before the ranges change, and the ranges are set before
// the new scroll position. Updates stay off meanwhile, so no half-changed state is painted. Unless
// center is set, posx and posy name the viewport point that keeps its place.
void KanvoxView::applyZoom(double zx, double zy, bool center, int posx, int posy)
{
    innerWidget->setUpdatesEnabled(false);
    const double oldX = scaleX, oldY = scaleY;
    scaleX = zx * aspectX;
    // Integer view rounds from 1 upwards, 2.4 to 2 and 2.5 to 3. Smaller scales stay as they are,
    // since rounding could turn them into 0.
    if (integerView && scaleX >= 1)
        scaleX = int(scaleX + 0.5);
    scaleY = zy * aspectY;
    if (integerView && scaleY >= 1)
        scaleY = int(scaleY + 0.5);
    contentsW = int(imageW * scaleX);
    contentsH = int(imageH * scaleY);
    // Kept in contents pixels, so it follows the scale: column 200 at scale 2 becomes 400 at scale
    // 4.
    lastMousePos = QPoint(int(lastMousePos.x() / oldX * scaleX), int(lastMousePos.y() / oldY * scaleY));
    // The engine is inactive while the signals below go out. Afterwards it gets its old state
    // back, or stays active if one of their receivers switched it on.
    const bool engineWasActive = m_engine && m_engine->active;
    if (m_engine)
        m_engine->active = false;
    setUpdatesAll(false);
    emit zoomChanged(scaleX, scaleY);
    // Read before updateScrollBars, as a smaller range would clamp the values and lose the point
    // to be kept.
    const int hv = contentsX(), vv = contentsY();
    updateScrollBars();
    if (center)
        keepPointFixed(hv, vv, viewport()->width() / 2, viewport()->height() / 2, oldX, oldY);
    else
        keepPointFixed(hv, vv, posx, posy, oldX, oldY);
    if (m_doc && m_doc->currentLayer()) {
        const KanvoxImage &img = m_doc->currentLayer()->imageBuf;
        emit viewZoomChanged(displayScaleX(), displayScaleY(), img.xMultiplier(), img.yMultiplier());
    }
    emit contentsSizeChanged(contentsW, contentsH);
    // The zoom on screen: integer view rounds what was asked for.
    emit docPropChanged(integerView ? scaleX / aspectX : zoomX, integerView ? scaleY / aspectY : zoomY);
    emit scaleFactorChanged();
    if (m_engine)
        m_engine->active = engineWasActive || m_engine->active;
    setUpdatesAll(true);
    // Regions queued before were in the old zoom's pixels; the whole view
    // is painted anew, so they are dropped rather than flushed later at
    // places of the new zoom.
    dropPendingRefresh();
    innerWidget->update();
}

// Region, flag and timer are reset together: while refreshPending is set, a timer is running to
// flush the region.
void KanvoxView::dropPendingRefresh()
{
    pendingRegion = QRegion();
    refreshPending = false;
    if (refreshTimerId != 0) {
        killTimer(refreshTimerId);
        refreshTimerId = 0;
    }
}

// Scrolls so that the image point under viewport point (px, py) stays there. With scroll 100, px
// 50 and a scale going from 2 to 4, contents column 150 becomes 300 and the new scroll is 250. The
// scroll bars clamp the result, so near the image's edge the point can move.
void KanvoxView::keepPointFixed(int hv, int vv, int px, int py, double oldX, double oldY)
{
    horizontalScrollBar()->setValue(int((hv + px) / oldX * scaleX) - px);
    verticalScrollBar()->setValue(int((vv + py) / oldY * scaleY) - py);
}

void KanvoxView::updateScrollBars()
{
    QScrollBar *hb = horizontalScrollBar(), *vb = verticalScrollBar();
    const int vw = viewport()->width(), vh = viewport()->height();
    // The viewport size reflects the bars visible now, so the space of a bar about to appear or
    // vanish is added or taken off by hand. With a viewport of 800 x 600, contents of 900 x 595
    // and bars 16 thick, the horizontal bar turns an excess height of -5 into 11, so the vertical
    // bar is needed too and the excess width grows from 100 to 116.
    int excessW = contentsW - vw, excessH = contentsH - vh;
    const bool hVisible = hb->isVisible(), vVisible = vb->isVisible();
    if (excessW > 0 && !hVisible)
        excessH += hb->sizeHint().height();
    else if (excessW <= 0 && hVisible)
        excessH -= hb->height();
    if (excessH > 0 && !vVisible)
        excessW += vb->sizeHint().width();
    else if (excessH <= 0 && vVisible)
        excessW -= vb->width();
    if (excessW > 0) {
        hb->setRange(0, excessW);
        hb->setPageStep(vw);
    } else {
        hb->setRange(0, 0);
        hb->setValue(0);
    }
    if (excessH > 0) {
        vb->setRange(0, excessH);
        vb->setPageStep(vh);
    } else {
        vb->setRange(0, 0);
        vb->setValue(0);
    }
    // The widget is no larger than the contents, so the viewport's own grey shows beside a small
    // image.
    innerWidget->resize(std::min(viewport()->width(), contentsW), std::min(viewport()->height(), contentsH));
}

// A scroll bar that appears or goes also resizes the viewport, so the ranges are worked out again
// with the real size.
void KanvoxView::resizeEvent(QResizeEvent *) { updateScrollBars(); }

void KanvoxView::scrollContentsBy(int dx, int dy) { QAbstractScrollArea::scrollContentsBy(dx, dy); }

// ---- shown contents --------------------------------------------------------

void KanvoxView::documentChangedSlot()
{
    if (fixedImageMode != 0 || !m_doc || !m_doc->mainLayer)
        return;
    Layer *l = m_doc->mainLayer;
    // A layer without an image switches the view to nothing shown; the stored zoom remains for the
    // next document.
    if (l->imageBuf.isNull()) {
        documentShown = false;
        return;
    }
    documentShown = true;
    // A tiled main layer counts with its whole placement rectangle, not with the size of a single
    // tile.
    imageW = l->useTiles ? l->pos.width() : l->imageWidth();
    imageH = l->useTiles ? l->pos.height() : l->imageHeight();
    applyZoom(zoomX, zoomY, true, 0, 0);
    emit initView();
}

void KanvoxView::setPreviewImage(KanvoxImage *image)
{
    // Does nothing in a document view. The image is not copied, so it has to live until another
    // one or null is set here.
    if (fixedImageMode != 1)
        return;
    if (image && !image->isNull()) {
        documentShown = true;
        m_fixedImage = image;
        imageW = image->width();
        imageH = image->height();
        applyZoom(zoomX, zoomY, true, 0, 0);
        emit initView();
    } else {
        documentShown = false;
        m_fixedImage = nullptr;
        innerWidget->repaint();
    }
}

// ---- painting --------------------------------------------------------------

void KanvoxView::drawContentsRegion(QPainter *p, const QRegion &region)
{
    // A region of scattered rectangles (a shape's changed rows) renders
    // only its rectangles; Qt clips the paint to the region either way.
    const QRect box = region.boundingRect();
    // Summed in 64 bits and compared with three quarters of the bounding box. Two strips of 100 x
    // 10 in a box of 100 x 100 cover 2000 of 10000 pixels and are drawn one by one; a region that
    // nearly fills its box is drawn as one rectangle.
    int64_t area = 0;
    for (const QRect &r : region)
        area += int64_t(r.width()) * r.height();
    const bool sparse = region.rectCount() > 1 && area * 4 < int64_t(box.width()) * box.height() * 3;
    m_paintRegion = sparse ? &region : nullptr;
    drawContents(p, box);
    // The pointer refers to the caller's region and must not outlive this call.
    m_paintRegion = nullptr;
}

void KanvoxView::drawContents(QPainter *p, const QRect &r)
{
    // Only the outermost call clears the flag, so after a nested one refresh_internal still sees
    // that a paint is going on.
    const bool outer = !inPaint;
    inPaint = true;
    if (toolRepaintPending) {
        // Cleared before the signal, so that a tool calling repaint() from its slot gets another
        // round with the next paint.
        toolRepaintPending = false;
        if (documentShown) {
            // The tools redraw first, so that this paint shows what they drew.
            p->save();
            preparePainter(p);
            emit repaintSig(p);
            p->restore();
        }
    }
    paintContents(p, r);
    if (outer)
        inPaint = false;
}

void KanvoxView::paintContents(QPainter *p, const QRect &r)
{
    m_lastPaint = m_clock();
    m_lastPaintValid = true;
    if (fixedImageMode == 0)
        paintDocument(p, r.x(), r.y(), r.width(), r.height());
    else
        paintFixedImage(p, r.x(), r.y(), r.width(), r.height());
}

void KanvoxView::paintDocument(QPainter *p, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    const int hv = contentsX(), vv = contentsY();
    if (!documentShown || x > contentsW || y > contentsH || !m_doc || m_doc->count < 1 || !m_doc->mainLayer) {
        // Nothing to show, or the area lies beyond the contents: it still has to be filled, as Qt
        // leaves the background alone.
        p->fillRect(x, y, w, h, Qt::gray);
        return;
    }
    emit beforeRefresh(p, hv, vv);
    // The grid's lines are placed from the zoomed image's origin, so at a
    // whole zoom a rectangle that starts and ends on pixel edges draws them
    // as the whole box does; at a fractional zoom a thick line's left
    // column at a rectangle's left edge could be left out.
    const bool gridAlike = !gridShown || (scaleX == std::floor(scaleX) && scaleY == std::floor(scaleY));
    if (m_paintRegion && gridAlike) {
        for (const QRect &r : *m_paintRegion & QRect(x, y, w, h))
            renderDocumentArea(p, r.x(), r.y(), r.width(), r.height());
    } else {
        renderDocumentArea(p, x, y, w, h);
    }
    const int cx = x + hv, cy = y + vv;
    Layer *main = m_doc->mainLayer;
    // The overlays follow the image in a fixed order: tile lines, layer borders, then what the
    // tools draw on drawContentsSig. The pen is reset in between, so that a pen set by one step
    // does not carry over into the next.
    if (main->useTiles && main->drawDelimiterLines) {
        main->drawTileDelimiterLines(p, visibleRect(), hv, vv, scaleX, scaleY);
        p->setPen(QPen());
    }
    if (m_doc->count > 1) {
        // Starts at 1, so layer 0 gets no border; empty slots are skipped.
        for (int i = 1; i < m_doc->count && i < KanvoxDoc::maxLayers; ++i) {
            if (Layer *l = m_doc->layers[i])
                l->drawBorderMain(p, hv, vv, scaleX, scaleY, i == m_doc->currentIndex, m_doc->marchingAntsPhase);
            p->setPen(QPen());
        }
        p->setPen(QPen());
    }
    emit drawContentsSig(p, hv, vv, cx, cy, w, h);
    emit afterRefresh(p, hv, vv);
}

// Widens the widget rectangle to whole image pixels. At scale 4, scroll 2, x 3 and w 10, the
// contents columns 5 to 14 lie in pixels 1 to 3, so x0 is 4 and x1 is 16, and the piece is drawn
// from widget column 2. The far edge is cut at the contents size, and a rectangle fully beyond it
// draws nothing.
void KanvoxView::renderDocumentArea(QPainter *p, int x, int y, int w, int h)
{
    const int hv = contentsX(), vv = contentsY();
    const int cx = x + hv, cy = y + vv;
    const int cw = std::max(0, std::min(w, contentsW - cx)), ch = std::max(0, std::min(h, contentsH - cy));
    const int right = cx + cw, bottom = cy + ch;
    const int col = int(cx / scaleX), row = int(cy / scaleY);
    const int x0 = int(col * scaleX), y0 = int(row * scaleY);
    const int x1 = std::min(contentsW, int((int(right / scaleX) + 1) * scaleX));
    const int y1 = std::min(contentsH, int((int(bottom / scaleY) + 1) * scaleY));
    if (m_renderer && cw > 0 && ch > 0)
        m_renderer->renderArea(this, m_doc, p, x0 - hv, y0 - vv, x0, y0, x1 - x0, y1 - y0, scaleX, scaleY, gridShown,
                               thickLines);
}

// The counterpart of paintDocument for mode 1, without layers, grid or signals.
void KanvoxView::paintFixedImage(QPainter *p, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    if (!documentShown || !m_fixedImage || x > contentsW || y > contentsH) {
        p->fillRect(x, y, w, h, Qt::gray);
        return;
    }
    const int hv = contentsX(), vv = contentsY();
    const int xs = x - hv, ys = y - vv;
    const int cx = xs + hv, cy = ys + vv;
    const int cw = std::max(0, std::min(w, contentsW - cx)), ch = std::max(0, std::min(h, contentsH - cy));
    const int col = int(cx / scaleX), row = int(cy / scaleY);
    const int x0 = int(col * scaleX), y0 = int(row * scaleY);
    const int x1 = std::min(contentsW, int((int((cx + cw) / scaleX) + 1) * scaleX));
    const int y1 = std::min(contentsH, int((int((cy + ch) / scaleY) + 1) * scaleY));
    if (m_renderer)
        m_renderer->renderFixedImage(*m_fixedImage, col + int(hv / scaleX), row + int(vv / scaleY), p, 0, 0,
                                     x1 - x0, y1 - y0, scaleX, scaleY);
}

void KanvoxView::preparePainter(QPainter *p)
{
    // Lets the tools draw in contents pixels: with a scroll of 300, column 310 lands on widget
    // column 10.
    p->translate(-visibleRect().topLeft());
    p->setRenderHint(QPainter::Antialiasing, true);
}

void KanvoxView::repaint()
{
    if (!documentShown)
        return;
    // Qt paints a widget only in its paint event. The tools redraw into the
    // layer and ask for their own areas to be refreshed, so that paint needs
    // to cover no more than one pixel: a tool switch or a new pen size does
    // not render the whole view again.
    toolRepaintPending = true;
    innerWidget->update(QRect(0, 0, 1, 1));
}

// ---- refresh ---------------------------------------------------------------

void KanvoxView::refresh_internal(const QRegion &region)
{
    // Depth of nested calls. repaint() below paints before it returns and may lead back here
    // through a tool's slot; such an inner call starts no further repaint, which Qt does not allow
    // inside a paint event.
    ++refreshNesting;
    if (region.isEmpty()) {
        std::printf("KanvoxView::refresh_internal: Empty region passed to refresh!\n");
        std::fflush(stdout);
    } else {
        // From contents to widget pixels, cut to what is on screen.
        const QRegion moved = region.translated(-contentsX(), -contentsY()) & QRegion(innerWidget->rect());
        if (moved.isEmpty()) {
            // A change scrolled out of sight needs no paint; only a region
            // beside the whole contents is a caller's mistake.
            if ((region & QRegion(0, 0, contentsW, contentsH)).isEmpty()) {
                std::printf("KanvoxView::refresh_internal: Region refresh with wrong offset!\n");
                std::fflush(stdout);
            }
        } else if (refreshNesting == 1 && inPaint) {
            // A tool redrawing from the paint event: the next one shows it.
            innerWidget->update(moved);
        } else if (refreshNesting == 1) {
            innerWidget->repaint(moved);
            // Taken again after the repaint, so the age of the last paint does not include the
            // time it took.
            m_lastPaint = m_clock();
            m_lastPaintValid = true;
        }
    }
    --refreshNesting;
}

// The clock gives nanoseconds and flushAge is in milliseconds; the division drops fractions, so
// 12.9 ms counts as 12. Before the first paint the answer is false, and queued regions wait for
// the timer.
bool KanvoxView::lastPaintOlderThanFlushAge() const
{
    return m_lastPaintValid && (m_clock() - m_lastPaint) / 1000000 > flushAge;
}

void KanvoxView::queueRegion(const QRegion &region)
{
    pendingRegion += region;
    if (!refreshPending) {
        // Only the first region of a batch starts the timer. Later ones join without putting it
        // off, so a steady stream of changes still gets painted.
        refreshPending = true;
        if (refreshTimerId == 0)
            refreshTimerId = startTimer(timerInterval, Qt::CoarseTimer);
    }
}

void KanvoxView::refreshRect(const QRect &r)
{
    // A hold only gathers. Throttling also gathers, but flushes at once when the last paint is old
    // enough, so a single change after a quiet spell shows without waiting for the timer.
    if (throttleRefresh || refreshHold) {
        queueRegion(QRegion(r));
        if (refreshHold)
            return;
        if (lastPaintOlderThanFlushAge() && refreshPending)
            flushPendingRefresh();
        return;
    }
    refresh_internal(QRegion(r));
}

void KanvoxView::refresh(int x, int y, int w, int h)
{
    // Four times -1 stands for the visible area.
    if (x == -1 && y == -1 && w == -1 && h == -1)
        refreshRect(visibleRect());
    else
        refreshRect(QRect(x, y, w, h));
}

void KanvoxView::refresh(const QRegion &region)
{
    // An empty region is normal here and ignored, whereas refresh_internal would report it.
    if (region.isEmpty())
        return;
    if (!throttleRefresh && !refreshHold) {
        refresh_internal(region);
        return;
    }
    queueRegion(region);
    if (!refreshHold && lastPaintOlderThanFlushAge() && refreshPending)
        flushPendingRefresh();
}

void KanvoxView::refresh_visible() { refreshRect(visibleRect()); }

void KanvoxView::refresh_scheduled_region()
{
    if (refreshPending)
        flushPendingRefresh();
}

// A hold keeps the refresh calls from flushing. The interval timer does not look at it and can
// still flush once the event loop runs. Ending the hold paints what was gathered before this call
// returns.
void KanvoxView::setRefreshOnHold(bool on)
{
    refreshHold = on;
    if (!on && refreshPending)
        flushPendingRefresh();
}

void KanvoxView::releaseRefreshHoldToTimer()
{
    refreshHold = false;
    if (!refreshPending)
        return;
    // A full interval from now: a timer started while the hold gathered
    // may be due already and would paint before the next event is seen.
    if (refreshTimerId != 0)
        killTimer(refreshTimerId);
    refreshTimerId = startTimer(timerInterval, Qt::CoarseTimer);
}

void KanvoxView::releaseRefreshHoldToPaintEvent()
{
    // Unlike setRefreshOnHold(false), this leaves the painting to Qt's next paint event, where it
    // merges with other updates. The region is moved to widget pixels with the present scroll
    // values before the queue is emptied.
    refreshHold = false;
    const QRegion region = pendingRegion.translated(-contentsX(), -contentsY()) & QRegion(innerWidget->rect());
    dropPendingRefresh();
    if (!region.isEmpty())
        innerWidget->update(region);
}

void KanvoxView::flushPendingRefresh()
{
    if (pendingRegion.isEmpty())
        return;
    // Copied and taken off the queue before painting, so that regions queued by slots during the
    // paint form a new batch and are not lost.
    const QRegion region = pendingRegion;
    dropPendingRefresh();
    refresh_internal(region);
}

void KanvoxView::timerEvent(QTimerEvent *e)
{
    // The timer repeats by nature; the flush kills it, so it fires once for a batch. Timers of the
    // base class are passed on.
    if (e->timerId() == refreshTimerId && refreshPending)
        flushPendingRefresh();
    else
        QAbstractScrollArea::timerEvent(e);
}

// ---- scrolling -------------------------------------------------------------

void KanvoxView::scrollBy(int dx, int dy)
{
    if (dx != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
    if (dy != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + dy);
}

void KanvoxView::setVisibleRegion(const QRect &r)
{
    // The rectangle is in image pixels and is turned into contents pixels here. One larger than
    // the view changes nothing; otherwise the view moves just far enough. At scale 2, pixels 100
    // to 109 span 200 to 218, so a view of 0 to 150 scrolls by 68.
    const int X1 = int(r.left() * scaleX), X2 = int(r.right() * scaleX);
    const int Y1 = int(r.top() * scaleY), Y2 = int(r.bottom() * scaleY);
    const QRect v = visibleRect();
    const int L = v.x(), T = v.y(), W = v.width(), H = v.height();
    if (X2 - X1 > W || Y2 - Y1 > H)
        return;
    if (X1 < L)
        scrollBy(X1 - L, 0);
    else if (X2 > L + W)
        scrollBy(X2 - (L + W), 0);
    if (Y1 < T)
        scrollBy(0, Y1 - T);
    else if (Y2 > T + H)
        scrollBy(0, Y2 - (T + H));
}

// Scrolls by as much as the point lies inside a border of 5 pixels or beyond it: in a view from 0
// to 800, a pointer at 798 scrolls by 3. The nearer to the edge, the faster it goes.
void KanvoxView::autoScroll(int x, int y)
{
    const QRect v = visibleRect();
    const int L = v.x(), T = v.y(), W = v.width(), H = v.height();
    if (x < L + 5)
        scrollBy(-(L + 5 - x), 0);
    else if (x > L + W - 5)
        scrollBy(x - (L + W - 5), 0);
    if (y < T + 5)
        scrollBy(0, -(T + 5 - y));
    else if (y > T + H - 5)
        scrollBy(0, y - (T + H - 5));
}

void KanvoxView::hscrollChanged(int)
{
    // The inner widget stays in place when scrolling and shows another part of the contents, so it
    // is painted whole.
    innerWidget->update();
    emit contentsMoving(contentsX(), contentsY());
}

void KanvoxView::vscrollChanged(int)
{
    innerWidget->update();
    emit contentsMoving(contentsX(), contentsY());
}

// Keeps the copy of the offset that imageCoordsOfEvent uses in step with the scroll bars.
void KanvoxView::contentsMovingSlot(int x, int y)
{
    storedScrollX = x;
    storedScrollY = y;
    emit viewOffsetChanged(x, y);
}

// ---- cursors ---------------------------------------------------------------

// A cursor asked for while a command at work shows the wait cursor goes
// below the wait cursors: they stay up till their command ends, and the
// tool's cursor shows then.
void KanvoxView::setViewCur(const QCursor &cursor)
{
    innerWidget->setCursor(cursor);
    int waits = 0;
    // Qt changes just the top of its cursor stack, so the wait cursors above are popped and
    // counted, then set again below. With the view's cursor under two wait cursors, two come off,
    // the view's is changed and two go back.
    for (const QCursor *top = QApplication::overrideCursor(); top && top->shape() == Qt::WaitCursor;
         top = QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
        ++waits;
    }
    // The view owns one entry of the stack at most: the first call adds it, later ones change it,
    // so a single restore in dropOwnOverrideCursor is enough.
    if (!m_holdsOverrideCursor) {
        QApplication::setOverrideCursor(cursor);
        m_holdsOverrideCursor = true;
    } else {
        QApplication::changeOverrideCursor(cursor);
    }
    for (; waits > 0; --waits)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void KanvoxView::unsetViewCur()
{
    innerWidget->unsetCursor();
    dropOwnOverrideCursor();
}

// The toolkit takes off only the override cursor set last. Wait cursors
// set over the view's own (a command at work, which may end the tool) are
// taken off, the view's below them, and set again: each is still there for
// the end of its command, and the wait cursor shows till then.
void KanvoxView::dropOwnOverrideCursor()
{
    if (!m_holdsOverrideCursor)
        return;
    // Cleared first, so a second call finds nothing to take off and leaves other cursors alone.
    m_holdsOverrideCursor = false;
    int waits = 0;
    for (const QCursor *top = QApplication::overrideCursor(); top && top->shape() == Qt::WaitCursor;
         top = QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
        ++waits;
    }
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    for (; waits > 0; --waits)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

// ---- mouse, keys, wheel ------------------------------------------------------

MouseEventPtr KanvoxView::wrap(QMouseEvent *e) const
{
    // The position handed to the tools is in contents pixels: a local x of 10.6 with a scroll of
    // 300 gives 311.
    return MouseEventPtr(new KanvoxMouseEventWrapper(e, false, qRound(e->localPos().x()) + contentsX(),
                                                     qRound(e->localPos().y()) + contentsY()));
}

void KanvoxView::contentsMousePressEvent(QMouseEvent *e)
{
    if (!documentShown)
        return;
    MouseEventPtr w = wrap(e);
    // The held flags change before the signal goes out, so a slot that reads them sees the new
    // state.
    if (e->button() == Qt::LeftButton)
        leftHeld = true;
    if (e->button() == Qt::RightButton)
        rightHeld = true;
    emit mousePressSig(w);
}

void KanvoxView::contentsMouseReleaseEvent(QMouseEvent *e)
{
    if (!documentShown)
        return;
    MouseEventPtr w = wrap(e);
    if (e->button() == Qt::LeftButton)
        leftHeld = false;
    if (e->button() == Qt::RightButton)
        rightHeld = false;
    emit mouseReleaseSig(w);
}

void KanvoxView::contentsMouseDoubleClickEvent(QMouseEvent *e)
{
    if (!documentShown)
        return;
    emit mouseDoubleClickSig(wrap(e));
}

void KanvoxView::contentsMouseMoveEvent(QMouseEvent *e)
{
    if (!documentShown)
        return;
    MouseEventPtr w = wrap(e);
    lastMousePos = QPoint(w->x, w->y);
    lastMouseViewPos = QPoint(qRound(e->localPos().x()), qRound(e->localPos().y()));
    // Scrolling comes before the signal, but the wrapper keeps the contents position worked out
    // before the scroll.
    if (autoScrollOn) {
        const bool held = leftHeld || rightHeld;
        if (held || (freeHandPolygonActive && !held))
            autoScroll(w->x, w->y);
    }
    emit mouseMoveSig(w);
}

void KanvoxView::contentsEnterEvent(QEvent *e)
{
    // During a drag, crossing the widget's edge is not reported, so the tool sees one unbroken
    // stroke.
    if (!leftHeld && !rightHeld)
        emit enterEventSig(e);
}

void KanvoxView::contentsLeaveEvent(QEvent *e)
{
    if (!leftHeld && !rightHeld)
        emit leaveEventSig(e);
}

void KanvoxView::keyPressEvent(QKeyEvent *e)
{
    // Sent even with nothing shown; the other key handling needs contents.
    emit hideOutlineSig();
    if (!documentShown)
        return;
    emit keyPressSig(e);
    const QRect v = visibleRect();
    const bool control = e->modifiers() == Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int sign = e->key() == Qt::Key_PageUp ? -1 : 1;
        // With Control the page keys scroll sideways and the event also goes on to the window;
        // without it they scroll up or down and end here.
        if (control) {
            if (v.width() != 0)
                scrollBy(sign * v.width(), 0);
            break; // on to the window
        }
        if (v.height() != 0)
            scrollBy(0, sign * v.height());
        return;
    }
    case Qt::Key_Home:
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    case Qt::Key_Asterisk:
        highlightSelectedColor(false);
        return;
    case Qt::Key_Slash:
        highlightSelectedColor(true);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_doc && m_doc->currentLayer())
            blinkSelectedColor(e->modifiers() == Qt::ShiftModifier);
        return;
    default:
        break;
    }
    // Only the window's main view hands keys to it. In other views the event is ignored, which
    // makes Qt offer it to the parent widget.
    if (m_window && m_window->mainView() == this)
        m_window->windowKeyPressEvent(e);
    else
        e->ignore();
}

void KanvoxView::keyReleaseEvent(QKeyEvent *e)
{
    if (!documentShown)
        return;
    emit keyReleaseSig(e);
    QAbstractScrollArea::keyReleaseEvent(e);
}

void KanvoxView::focusInEvent(QFocusEvent *e) { innerWidget->setFocus(e->reason()); }

void KanvoxView::wheelEvent(QWheelEvent *e)
{
    if (!documentShown)
        return;
    const QPoint delta = e->angleDelta();
    // Control zooms around the pointer and Shift swaps the two scroll directions; each counts only
    // as the sole modifier. A usual wheel notch is 120 units, so it scrolls 120 pixels.
    if (e->modifiers() == Qt::ControlModifier) {
        emit hideOutlineSig();
        const QPointF pos = e->position();
        if (delta.y() > 0)
            scaleUp(int(pos.x()), int(pos.y()), false);
        else
            scaleDown(int(pos.x()), int(pos.y()), false);
    } else if (e->modifiers() == Qt::ShiftModifier) {
        scrollBy(-delta.y(), -delta.x());
    } else {
        scrollBy(-delta.x(), -delta.y());
    }
    e->accept();
}

// ---- grid ------------------------------------------------------------------

void KanvoxView::showGrid(bool on)
{
    gridShown = on;
    // Below a scale of 3 the flag is just stored, without a repaint.
    if (scaleX >= 3 && scaleY >= 3)
        innerWidget->repaint();
}

void KanvoxView::showGrid2(bool on)
{
    thickLines = on;
    if (scaleX >= 3 && scaleY >= 3)
        innerWidget->repaint();
}

void KanvoxView::setGridColor(uchar grey)
{
    // The colour lives in the renderer, so without one the call has no effect. Nothing is
    // repainted here; the next paint uses the new value.
    if (m_renderer)
        m_renderer->gridColor = grey;
}

void KanvoxView::setGridSize(int x, int y)
{
    if (m_renderer) {
        m_renderer->meshPeriodX = x;
        m_renderer->meshPeriodY = y;
    }
}
