// The canvas: a zoomed, scrolled view of a document (or of one fixed image)
// that paints through the window's renderer, throttles repaints and turns
// mouse, key and wheel events into its own signals.
#pragma once

#include "engine/EngineHost.h"
#include "view/ScrollAreaWithContents.h"

#include <QCursor>
#include <QPoint>
#include <QRegion>
#include <QMetaType>
#include <QSharedPointer>

#include <cstdint>
#include <functional>

class KanvoxDoc;
class KanvoxDraw;
class KanvoxIO;
class KanvoxImage;
class Layer;
class ViewWindow;

struct KanvoxMouseEventWrapper {
    QMouseEvent *event = nullptr;
    bool ownsEvent = false;
    int x = 0, y = 0; // contents coordinates

    KanvoxMouseEventWrapper(QMouseEvent *e, bool owns, int x_, int y_) : event(e), ownsEvent(owns), x(x_), y(y_) {}
    ~KanvoxMouseEventWrapper()
    {
        if (ownsEvent)
            delete event;
    }
    KanvoxMouseEventWrapper(const KanvoxMouseEventWrapper &) = delete;
    KanvoxMouseEventWrapper &operator=(const KanvoxMouseEventWrapper &) = delete;
};
using MouseEventPtr = QSharedPointer<KanvoxMouseEventWrapper>;
Q_DECLARE_METATYPE(MouseEventPtr)

class KanvoxView : public AbstractScrollAreaWithContentsOverrides, public EngineView {
    Q_OBJECT

public:
    KanvoxView(ViewWindow *window, QWidget *parent, KanvoxDoc *document);
    KanvoxView(QWidget *parent, const char *name); // fixed-image mode
    ~KanvoxView() override;

    void setApplication(ViewWindow *window);
    // The engine follows the view's zoom.
    void setDrawEngine(KanvoxDraw *engine);
    // Monotonic nanoseconds for the refresh throttle; tests inject their own.
    void setClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    // Runs fn after ms milliseconds on the GUI thread; tests inject their own.
    using Scheduler = std::function<void(int ms, std::function<void()> fn)>;
    void setScheduler(Scheduler s) { m_schedule = std::move(s); }
    // The highlight colours of an indexed table for one highlighted index.
    static void highlightTable(const uint32_t *saved, uint32_t *out, int index, const uint8_t *protectedColors);

    // Set by the lasso while it collects a free-hand polygon.
    static bool freeHandPolygonActive;

    // Contents handlers called by the inner widget.
    void drawContents(QPainter *p, const QRect &r) override;
    void drawContentsRegion(QPainter *p, const QRegion &r) override;
    // What a paint event draws after the tools' pending redraw.
    void paintContents(QPainter *p, const QRect &r);
    void contentsMousePressEvent(QMouseEvent *e) override;
    void contentsMouseReleaseEvent(QMouseEvent *e) override;
    void contentsMouseMoveEvent(QMouseEvent *e) override;
    void contentsMouseDoubleClickEvent(QMouseEvent *e) override;
    void contentsWheelEvent(QWheelEvent *) override {}
    void contentsLeaveEvent(QEvent *e) override;
    void contentsEnterEvent(QEvent *e) override;

    // EngineView
    void refresh(int x, int y, int w, int h) override;
    void refresh(const QRegion &region) override;
    void refresh_scheduled_region() override;
    QRect visibleRectInImageCoords() override;

    int contentsX() const;
    int contentsY() const;
    QRect visibleRect() const;
    double displayScaleX() const;
    double displayScaleY() const;
    QPointF imageCoordsOfEvent(const KanvoxMouseEventWrapper &w) const;
    QPoint imagePixelOfEvent(const KanvoxMouseEventWrapper &w) const;
    bool antialiasView() const { return antialiasViewFlag; }
    bool isDocumentShown() const { return documentShown; }
    QWidget *inner() const { return innerWidget; }
    // Whether the canvas repaints whole when it takes or loses the focus
    // (it does not unless this is set).
    void setRepaintOnFocusChange(bool on) { innerWidget->repaintOnFocusChange = on; }
    KanvoxIO *renderer() const { return m_renderer; }
    void autoScroll(int x, int y);
    void applyZoom(double zx, double zy, bool center, int posx, int posy);
    void updateScrollBars();

    int fixedImageMode = 0;
    bool documentShown = false;
    int imageW = 0, imageH = 0;
    int contentsW = 0, contentsH = 0;
    double zoomX = 1.0, zoomY = 1.0;
    double aspectX = 1.0, aspectY = 1.0, prevAspectX = 1.0, prevAspectY = 1.0;
    double scaleX = 1.0, scaleY = 1.0;
    bool integerView = true;
    bool antialiasViewFlag = false;
    bool gridShown = false, thickLines = false;
    QPoint lastMousePos, lastMouseViewPos;
    int storedScrollX = 0, storedScrollY = 0;
    bool autoScrollOn = false, leftHeld = false, rightHeld = false;
    bool throttleRefresh = true;
    int timerInterval = 30, flushAge = 20;
    QRegion pendingRegion;
    bool refreshPending = false;
    int refreshTimerId = 0;
    bool refreshHold = false;
    int refreshNesting = 0;
    // A tool redraw asked for by repaint(), run by the next paint event.
    bool toolRepaintPending = false;
    // Inside drawContents: refreshes ask for another paint event.
    bool inPaint = false;

public slots:
    void scale(double zx, double zy, bool center, int posx, int posy);
    void scaleUp(int posx, int posy, bool center);
    void scaleDown(int posx, int posy, bool center);
    void scale1toggle(bool center, bool keepPosition, int posx, int posy);
    void fitToWindow(bool useRepeat);
    void scaleFactorSlot(double fx, double fy);
    void setIntegerView(bool on);
    void setAntialiasView(bool on);
    void reapplyZoom();
    void documentChangedSlot();
    void setPreviewImage(KanvoxImage *image);
    void refresh_visible();
    void setRefreshOnHold(bool on);
    // Ends the hold without painting: what it gathered is painted once, when
    // the refresh timer fires, together with what comes before that.
    void releaseRefreshHoldToTimer();
    // Ends the hold without painting: what it gathered joins the next paint
    // event, together with any other area asked for meanwhile (the whole
    // view when the step changed its size).
    void releaseRefreshHoldToPaintEvent();
    void flushPendingRefresh();
    void repaint();
    void scrollBy(int dx, int dy);
    void setVisibleRegion(const QRect &imageRect);
    void setAutoScroll(bool on) { autoScrollOn = on; }
    // The tool's cursor, shown as an override cursor of the view's own.
    // While a command's wait cursor is up it is not set, and taking it off
    // leaves the wait cursor showing.
    void setViewCur(const QCursor &cursor);
    void unsetViewCur();
    void hscrollChanged(int v);
    void vscrollChanged(int v);
    void contentsMovingSlot(int x, int y);
    void hideOutline() { emit hideOutlineSig(); }
    void showGrid(bool on);
    void showGrid2(bool on);
    void setGridColor(uchar grey);
    void setGridSize(int x, int y);
    void highlightSelectedColor(bool toggle);
    void highlightSelColor();
    void toggleHighlightSelColor();
    void blinkSelectedColor(bool scroll);
    void refreshSelColor();

signals:
    void hideOutlineSig();
    void mousePressSig(MouseEventPtr e);
    void mouseReleaseSig(MouseEventPtr e);
    void mouseMoveSig(MouseEventPtr e);
    void mouseDoubleClickSig(MouseEventPtr e);
    void keyPressSig(QKeyEvent *e);
    void keyReleaseSig(QKeyEvent *e);
    void enterEventSig(QEvent *e);
    void leaveEventSig(QEvent *e);
    void initView();
    void zoomChanged(double sx, double sy);
    void viewZoomChanged(double sx, double sy, int xMultiplier, int yMultiplier);
    void contentsSizeChanged(int w, int h);
    void docPropChanged(double zx, double zy);
    void scaleFactorChanged();
    void contentsMoving(int x, int y);
    void viewOffsetChanged(int x, int y);
    void beforeRefresh(QPainter *p, int hv, int vv);
    void afterRefresh(QPainter *p, int hv, int vv);
    void drawContentsSig(QPainter *p, int hv, int vv, int cx, int cy, int w, int h);
    void repaintSig(QPainter *p);

protected:
    void timerEvent(QTimerEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void commonSetUp(int mode);
    void paintDocument(QPainter *p, int x, int y, int w, int h);
    // Renders the picture into contents rectangle (x, y, w, h) of the widget.
    void renderDocumentArea(QPainter *p, int x, int y, int w, int h);
    // While a paint event's region is painted: that region, when it is
    // worth rendering rectangle by rectangle.
    const QRegion *m_paintRegion = nullptr;
    void paintFixedImage(QPainter *p, int x, int y, int w, int h);
    void preparePainter(QPainter *p);
    void refresh_internal(const QRegion &region);
    void refreshRect(const QRect &r);
    void queueRegion(const QRegion &region);
    // Forgets the queued regions and stops their timer.
    void dropPendingRefresh();
    bool lastPaintOlderThanFlushAge() const;
    void keepPointFixed(int hv, int vv, int px, int py, double oldX, double oldY);
    MouseEventPtr wrap(QMouseEvent *e) const;
    void setUpdatesAll(bool on);

    ViewWindow *m_window = nullptr;
    KanvoxDoc *m_doc = nullptr;
    KanvoxIO *m_renderer = nullptr;
    KanvoxDraw *m_engine = nullptr;
    KanvoxImage *m_fixedImage = nullptr;
    ScrollAreaInnerWidget<KanvoxView> *innerWidget = nullptr;
    std::function<int64_t()> m_clock;
    Scheduler m_schedule;
    Layer *highlightLayer();
    bool findMarked(Layer *l, const uint8_t *marks, QPoint *at) const;
    void showTable(Layer *l, const uint32_t *table);
    void endHighlightIfIdle(Layer *l);
    int64_t m_lastPaint = 0;
    bool m_lastPaintValid = false;
    bool m_holdsOverrideCursor = false;
    void dropOwnOverrideCursor();
};

// While this lives the view gathers the refreshes asked for instead of
// painting them; at its end the view's release (releaseRefreshHoldToTimer or
// releaseRefreshHoldToPaintEvent) says when they are painted. A view already
// on hold is left to the holder that put it there.
class HeldRefreshes {
public:
    HeldRefreshes(KanvoxView *v, void (KanvoxView::*release)())
        : view(v && !v->refreshHold ? v : nullptr), releaseBy(release)
    {
        if (view)
            view->setRefreshOnHold(true);
    }
    ~HeldRefreshes()
    {
        if (view)
            (view->*releaseBy)();
    }
    HeldRefreshes(const HeldRefreshes &) = delete;
    HeldRefreshes &operator=(const HeldRefreshes &) = delete;

private:
    KanvoxView *view;
    void (KanvoxView::*releaseBy)();
};
