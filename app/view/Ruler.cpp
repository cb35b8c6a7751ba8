/*
 * Paints a ruler along the canvas and lets the pointer place, drag and remove guide lines over the
 * view. Changes of scale, dpi, range and offset end in changed(), which schedules a repaint and
 * moves the guide widgets; painting then asks ticks() for positions spaced unit * tickZoom *
 * tickFactor apart. Pointer positions carry the scroll offset, while a guide keeps an unscaled
 * canvas coordinate and gets its screen place from scale and offset. The vertical ruler owns the
 * horizontal guides and the horizontal ruler the vertical ones. The unit box asks for another unit
 * through a signal.
 */
#include "view/Ruler.h"

#include "view/KanvoxView.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <climits>
#include <cmath>
#include <sstream>

namespace {

// Hundredths of a pixel, so that the divisions by the callers round only once. A zoom of 100 gives
// 3000: thickness 30 and ticks of 10, 7 and 5 pixels. A zoom of zero or less counts as 100.
int tickUnitE()
{
    const int z = getInterfaceZoom();
    return 30 * (z > 0 ? z : 100);
}

} // namespace

// ---- guides ----------------------------------------------------------------

Guide::Guide(QAbstractScrollArea *area_, int orientation, double scale_)
    : QWidget(area_->viewport()), guideOrientation(orientation), area(area_), scale(scale_)
{
    setObjectName(QString());
}

// Maps a zoomed position, scroll offset included, to the canvas pixel under it: position 7 at
// scale 2 gives int(7.5 / 2) = 3.
void Guide::setPixelCoordFromWidgetPos(int position) { pixelCoordInRuler = int((position + 0.5) / scale); }

// Places the guide at the middle of its canvas pixel: coordinate 3 at scale 4 and offset 10 gives
// floor(12 + 2) - 10 = 4. It has to run again whenever the coordinate, scale or offset changes.
void Guide::updateWidgetPos(int offset)
{
    const int p = int(std::floor(pixelCoordInRuler * scale + scale * 0.5)) - offset;
    move(guideOrientation == 1 ? QPoint(0, p) : QPoint(p, 0));
}

std::string Guide::toString() const
{
    std::ostringstream os;
    os << "guideOrientation: " << guideOrientation << ", pixelCoordInRuler: " << pixelCoordInRuler
       << ", scale: " << scale << ", widgetPos: ( " << x() << ", " << y() << " )";
    return os.str();
}

void Guide::paintEvent(QPaintEvent *e)
{
    QWidget *vp = area->viewport();
    // The guide takes its length from the viewport on each paint, so it follows a resized view
    // without being told.
    if (guideOrientation == 2) {
        setMaximumWidth(2);
        resize(2, 2 * vp->height());
    } else {
        setMaximumHeight(2);
        resize(vp->width(), 2);
    }
    // The two colours swap with the parity of the current second, so a repaint in another second
    // can show them exchanged. The dots go over the solid line, which shows through their gaps.
    const bool odd = QDateTime::currentSecsSinceEpoch() % 2 == 1;
    QPen solid(odd ? Qt::red : Qt::blue, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    QPen dotted(odd ? Qt::blue : Qt::red, 2, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
    QPainter p(this);
    const QRect r = e->rect();
    for (const QPen &pen : {solid, dotted}) {
        p.setPen(pen);
        if (guideOrientation == 1)
            p.drawLine(0, 0, r.right(), 0);
        else
            p.drawLine(0, r.top(), 0, r.bottom());
    }
}

// ---- ruler -----------------------------------------------------------------

int Ruler::thickness() { return tickUnitE() / 100; }

int Ruler::tickLength(int kind)
{
    const int e = tickUnitE();
    return kind == Large ? e / 300 : kind == Medium ? e / 400 : e / 600;
}

Ruler::Ruler(KanvoxView *view_, Qt::Orientation o, QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QFrame(parent, flags), orientation(o), view(view_)
{
    if (name)
        setObjectName(QString::fromUtf8(name));
    if (orientation == Qt::Horizontal)
        setFixedHeight(thickness());
    else
        setFixedWidth(thickness());
    initDefaults();
    setMouseTracking(true);
}

Ruler::~Ruler()
{
    // Guides gone with the view's widgets have left the lists already.
    QList<Guide *> guides = horizontalGuides + verticalGuides;
    // Deleting a guide fires the destroyed handler from toggleGuide, which removes it from both
    // lists. Emptying them first and deleting from a copy keeps that handler from changing a list
    // being walked.
    horizontalGuides.clear();
    verticalGuides.clear();
    qDeleteAll(guides);
}

// The ruler's own repaint is only scheduled, but the guide widgets move at once.
void Ruler::changed()
{
    update();
    updateGuides();
}

void Ruler::initDefaults()
{
    smallTicks = mediumTicks = true;
    guideZoomX = guideZoomY = 1.0;
    largeTicks = true;
    model.setRange(0, 0);
    model.setValue(0);
    tickFactor = 1;
    tracking = true;
    countFromEnd = false;
    endMargin = 0;
    offset = 0;
    // The style must be set before setDpi and setScale, since both branch on it. The dpi of 0
    // selects the default of 100, and the two setScale calls reset the guides of both axes to
    // scale 1.
    style = PIXEL;
    setDpi(0);
    setScale(1, 1, 1);
    setScale(1, 1, 0);
    divisions = 10;
    halfDivisions = 5;
    setDpi(dpi);
    repaintPending = false;
    changed();
}

void Ruler::setMetricStyleAndDpi(int s, double d)
{
    // setDpi derives unit from the style, so the style goes first. tickZoom and the tick flags
    // still follow the old style until setScale runs, so a change of unit takes both calls.
    style = s;
    setDpi(d);
}

void Ruler::computeTickFactor()
{
    const double v = unit * tickZoom;
    tickFactor = 1;
    // Nothing to scale without a finite positive step.
    if (!(v > 0) || !std::isfinite(v))
        return;
    if (int(v) >= 30) {
        do
            tickFactor /= 10;
        while (tickFactor * v >= 30);
    } else if (v < 3) {
        do
            tickFactor *= 10;
        while (tickFactor * v < 3);
    }
}

void Ruler::setDpi(double d)
{
    // Zero, negative, infinite and NaN values all fall back to 100 dpi, so unit stays finite and
    // positive.
    if (d == 0 || !std::isfinite(d) || d < 0) {
        dpi = 100;
        dotsPerCm = 39.37007874015748;
    } else {
        dpi = d;
        dotsPerCm = d / 2.54;
    }
    if (style == INCH) {
        unit = dpi / divisions;
        computeTickFactor();
    } else if (style == CM) {
        unit = dotsPerCm / divisions;
        computeTickFactor();
    } else {
        // In pixel style the step doesn't depend on the dpi; 5 is the step setScale uses for zooms
        // from 1 to below 3.
        unit = 5;
    }
    changed();
}

// Axis 1 is the vertical one and sets the scale of the horizontal guides; any other value sets
// that of the vertical guides. Guides take the full zoom, while inch and centimetre ticks take it
// divided by the multiplier: zoom 8 with multiplier 2 gives a tickZoom of 4.
void Ruler::setScale(double zoom, int multiplier, int axis)
{
    // Multipliers below 1 count as 1.
    const int m = multiplier < 1 ? 1 : multiplier;
    tickZoom = style == PIXEL ? zoom : zoom / m;
    if (axis == 1) {
        guideZoomY = zoom;
        for (Guide *g : horizontalGuides)
            g->scale = zoom;
    } else {
        guideZoomX = zoom;
        for (Guide *g : verticalGuides)
            g->scale = zoom;
    }
    if (style != PIXEL) {
        // The step has to be recomputed here because tickFactor depends on the tickZoom just set.
        setDpi(dpi);
        computeTickFactor();
        const double s = unit * tickZoom * tickFactor;
        // A positive finite step has been brought to 3 pixels or more, so both flags are set; a
        // zoom of 0 gives 0 and clears both.
        smallTicks = s >= 2;
        mediumTicks = s > 0.4;
    } else {
        tickFactor = 1;
        // A coarser step at small zooms keeps ticks apart: zoom 0.1 takes 80 canvas pixels, 8 on
        // screen, zoom 1 takes 5, and zoom 4 takes 3, which is 12 on screen.
        const double z = tickZoom;
        if (z <= 0.1)
            unit = 80;
        else if (z < 0.3)
            unit = 40;
        else if (z <= 0.5)
            unit = 20;
        else if (z < 1)
            unit = 10;
        else if (z < 3)
            unit = 5;
        else if (z <= 5)
            unit = 3;
        else
            unit = 1;
        smallTicks = z >= 1;
        mediumTicks = z > 0.5;
    }
    largeTicks = true;
    changed();
}

// Can be called on either ruler of the pair: each zoom goes to the ruler of its direction, and one
// without a partner sets only itself.
void Ruler::setScales(double zoomX, double zoomY, int multiplierX, int multiplierY)
{
    Ruler *h = orientation == Qt::Horizontal ? this : partner;
    Ruler *v = orientation == Qt::Vertical ? this : partner;
    if (h)
        h->setScale(zoomX, multiplierX, 0);
    if (v)
        v->setScale(zoomY, multiplierY, 1);
}

void Ruler::setRange(int min, int max)
{
    model.setRange(min, max);
    changed();
}

void Ruler::setOffset(int o)
{
    offset = o;
    changed();
}

void Ruler::setCursorPos(int position)
{
    // A position outside the range is dropped rather than clamped, so the mark stays at the last
    // place inside it.
    if (position < model.minimum() || position > model.maximum() || position == model.value())
        return;
    model.setValue(position);
    // The value is stored at once but painted later. Moves that arrive while the timer runs start
    // no second one, so a burst of them costs one repaint, showing the latest position.
    if (tracking && !repaintPending) {
        timerId = startTimer(20, Qt::CoarseTimer);
        repaintPending = true;
    }
}

void Ruler::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != timerId) {
        QFrame::timerEvent(e);
        return;
    }
    changed();
    // Qt timers repeat, so this one is stopped after its first shot; clearing repaintPending then
    // lets the next move start another.
    killTimer(timerId);
    timerId = 0;
    repaintPending = false;
}

int Ruler::viewportShift() const
{
    QWidget *inner = view ? view->inner() : nullptr;
    // mapTo needs a common ancestor, which the shared window provides. If the canvas starts at x
    // 31 and the ruler at x 30 in that window, the shift is 1.
    if (!inner || inner->window() != window())
        return 0;
    const QPoint d = inner->mapTo(window(), QPoint()) - mapTo(window(), QPoint());
    return orientation == Qt::Horizontal ? d.x() : d.y();
}

QVector<Ruler::Tick> Ruler::ticks() const
{
    QVector<Tick> out;
    // Screen pixels between neighbouring ticks; without a finite positive step there are no ticks.
    const double d = unit * tickZoom * tickFactor;
    if (!(d > 0) || !std::isfinite(d))
        return out;
    // Takes the tick's pixel and its running number. With 10 divisions, tick 15 is small and
    // medium, and tick 20 is large as well.
    auto add = [&](int pos, int t) {
        Tick tick{pos, 0, QString()};
        if (smallTicks)
            tick.kinds |= Small;
        if (mediumTicks && t % halfDivisions == 0)
            tick.kinds |= Medium;
        if (largeTicks && t % divisions == 0) {
            tick.kinds |= Large;
            if (tickZoom > 0) {
                // Tick 20 with a unit of 5 is labelled 100 in pixel style. In the other styles
                // tick 30 with a factor of 0.1 is labelled 0.3.
                const double n = style == PIXEL ? double(t) * int(unit) * tickFactor
                                                : double(t / divisions) * tickFactor;
                tick.number = QStringLiteral("%1").arg(n, 0, 'g', 6);
            }
        }
        if (tick.kinds)
            out.push_back(tick);
    };
    const QRect cr = contentsRect();
    // Counts upwards from the end of the range and sets a tick wherever the whole number of steps
    // changes. With maximum 100, offset 0 and a step of 5, the count turns from 0 to 1 at y 96, so
    // tick 1 goes to 97.
    if (orientation == Qt::Vertical && countFromEnd) {
        const int start = std::min(height() - endMargin, model.maximum() + 1 - offset);
        bool first = true;
        long long prev = 0;
        for (int y = start; y >= std::max(model.minimum(), cr.top()); --y) {
            const long long t = (long long)((model.maximum() - y - offset + 1) / d);
            if (first || t != prev)
                add(y + 1, int(t));
            first = false;
            prev = t;
        }
        return out;
    }
    // A tick goes where the grid draws the leading edge of the pixel it
    // counts: the view's columns at ceil(k * zoom), its rows at
    // floor(k * zoom), both from the viewport's origin.
    const bool horizontal = orientation == Qt::Horizontal;
    const int shift = viewportShift();
    const int from = std::max(model.minimum(), horizontal ? cr.left() : cr.top());
    const int to = horizontal ? std::min(width() - endMargin, model.maximum() + 2 - offset)
                              : std::min(height() - endMargin, model.maximum() + 1 - offset);
    // Keeps a quotient that rounding left just beside a whole number from slipping to the wrong
    // tick.
    constexpr double slack = 1e-9;
    for (int pos = from; pos <= to; ++pos) {
        // Distance from the canvas origin in zoomed pixels; nothing is counted before the origin.
        const long long c = (long long)pos - shift + offset;
        if (c < 0)
            continue;
        // With a step of 7.5, tick 1 falls on column 8, since 7.5 > 8 - 1, but on row 7, since 7.5
        // < 7 + 1. The neighbouring pixels fail the test, so a tick is drawn once.
        long long t;
        if (horizontal) {
            t = (long long)std::floor(c / d + slack);
            if (!(t * d > c - 1 + slack))
                continue;
        } else {
            t = (long long)std::ceil(c / d - slack);
            if (!(t * d < c + 1 - slack))
                continue;
        }
        if (t >= 0 && t <= INT_MAX)
            add(pos, int(t));
    }
    return out;
}

void Ruler::paintEvent(QPaintEvent *e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    const int T = thickness();
    const QFontMetrics fm(font());
    const QRect cr = contentsRect();
    p.setPen(palette().color(QPalette::WindowText));
    for (const Tick &t : ticks()) {
        // A tick of several kinds is drawn once, at the length of its largest kind.
        const int len = t.kinds & Large ? tickLength(Large) : t.kinds & Medium ? tickLength(Medium) : tickLength(Small);
        if (orientation == Qt::Horizontal) {
            p.drawLine(t.pos, T - len, t.pos, T);
            if (!t.number.isEmpty()) {
                const int w = fm.horizontalAdvance(t.number);
                const int x = t.pos - 1;
                // Labels are centred on the tick, except that one at x 0 is moved right by its
                // width, so its left half isn't cut off.
                p.drawText(x == 0 ? w : x - w / 2, fm.height() + cr.top(), t.number);
            }
        } else {
            p.drawLine(T - len, t.pos, T, t.pos);
            if (!t.number.isEmpty()) {
                const int y = t.pos - 1;
                // The baseline is at least one font height down, which keeps the topmost label in
                // sight.
                p.drawText(cr.left(), y < fm.height() ? fm.height() : y, t.number);
            }
        }
    }
    drawCursorMark(p, model.value());
}

void Ruler::drawCursorMark(QPainter &p, int value)
{
    if (!tracking)
        return;
    const double d = unit * tickZoom * tickFactor;
    if (!(d > 0))
        return;
    const int T = thickness();
    p.save();
    p.setClipRect(contentsRect());
    // The value includes the scroll offset, as alongRuler adds it, so it is taken off again for
    // painting.
    const int pos = value - offset;
    QPolygonF tri;
    if (orientation == Qt::Horizontal)
        tri << QPointF(pos - 6, T - 10) << QPointF(pos + 6, T - 10) << QPointF(pos, T - 4);
    else
        tri << QPointF(T - 10, pos - 6) << QPointF(T - 10, pos + 6) << QPointF(T - 2, pos);
    const QColor olive(128, 128, 0);
    p.setPen(olive);
    p.setBrush(olive);
    // XOR keeps ticks and numbers visible under the cursor mark. The guide marks below are painted
    // normally, so the mode is set back first.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.drawPolygon(tri);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(QBrush(Qt::blue));
    p.setPen(Qt::blue);
    for (const Guide *g : ownGuides()) {
        const double c = int(g->pixelCoordInRuler * g->scale + g->scale * 0.5) - offset;
        QPolygonF m;
        if (g->guideOrientation == 1)
            m << QPointF(T - 10, c - 4.5) << QPointF(T - 10, c + 7.5) << QPointF(T - 4, c + 1.5);
        else
            m << QPointF(c - 4.5, T - 10) << QPointF(c + 7.5, T - 10) << QPointF(c + 1.5, T - 4);
        p.drawPolygon(m);
    }
    p.restore();
}

// The position includes the scroll offset. A guide is hit within 3 screen pixels of its middle or
// anywhere on its canvas pixel, which matters at high zoom: at zoom 20 guide 3 has its middle at
// 70, and position 62 still hits because int(62.5 / 20) is 3. The first match in the list wins,
// and -1 means none.
int Ruler::findGuideAt(int position, const QList<Guide *> &list) const
{
    const double zoom = orientation == Qt::Horizontal ? guideZoomX : guideZoomY;
    for (int i = 0; i < list.size(); ++i) {
        const Guide *g = list[i];
        if (std::abs(g->pixelCoordInRuler * g->scale + g->scale * 0.5 - position) <= 3 ||
            int((position + 0.5) / zoom) == g->pixelCoordInRuler)
            return i;
    }
    return -1;
}

int Ruler::alongRuler(const QPointF &p) const
{
    return (orientation == Qt::Vertical ? qRound(p.y()) : qRound(p.x())) + offset;
}

void Ruler::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    draggedIndex = findGuideAt(alongRuler(e->localPos()), ownGuides());
    dragging = draggedIndex != -1;
}

void Ruler::mouseMoveEvent(QMouseEvent *e)
{
    const int q = alongRuler(e->localPos());
    // These are the class's own signals, not QWidget's functions of the same names, so a receiver
    // has to apply the cursor. During a drag the arrow isn't sent, which keeps the drag shape.
    if (!dragging)
        emit setCursor(arrowCursor);
    if (findGuideAt(q, ownGuides()) != -1)
        emit setCursor(orientation == Qt::Vertical ? verCursor : horCursor);
    // A guide can vanish during a drag, when the view destroys it, so the index is checked on each
    // move. Only the coordinate changes here; the widget follows at the next changed(), usually
    // from the timer that setCursorPos starts.
    if (dragging && draggedIndex >= 0 && draggedIndex < ownGuides().size())
        ownGuides()[draggedIndex]->setPixelCoordFromWidgetPos(q);
    setCursorPos(q);
}

void Ruler::mouseReleaseEvent(QMouseEvent *)
{
    dragging = false;
    draggedIndex = -1;
}

void Ruler::leaveEvent(QEvent *) { emit unsetCursor(); }

void Ruler::mouseDoubleClickEvent(QMouseEvent *e) { toggleGuide(e->localPos().toPoint()); }

// Removes the guide under the point, or adds one there if there is none. Without a view nothing
// can be added.
void Ruler::toggleGuide(const QPoint &pt)
{
    const int q = (orientation == Qt::Vertical ? pt.y() : pt.x()) + offset;
    QList<Guide *> &list = ownGuides();
    const int i = findGuideAt(q, list);
    if (i != -1) {
        if (draggedIndex == i) {
            dragging = false;
            draggedIndex = -1;
        }
        delete list.takeAt(i);
    } else if (view) {
        // The guide is a child of the view's viewport and may be destroyed with it. The destroyed
        // handler then takes the pointer out of the lists, so that the ruler doesn't delete it
        // again.
        Guide *g = orientation == Qt::Vertical ? new Guide(view, 1, guideZoomY) : new Guide(view, 2, guideZoomX);
        g->setPixelCoordFromWidgetPos(q);
        list.append(g);
        connect(g, &QObject::destroyed, this, [this, g] {
            horizontalGuides.removeAll(g);
            verticalGuides.removeAll(g);
        });
        g->updateWidgetPos(offset);
        // A child added to a visible parent stays hidden until it is shown.
        g->show();
    }
    repaint();
}

void Ruler::removeGuides(bool all)
{
    // Removal shifts the indices, so a running drag is ended first.
    dragging = false;
    draggedIndex = -1;
    for (QList<Guide *> *list : {&horizontalGuides, &verticalGuides}) {
        // Walks backwards because takeAt moves the later entries down. Without all, only guides
        // past the range go: with maximum 500, guide 260 at scale 2 lies at 521 and is deleted.
        for (int i = list->size() - 1; i >= 0; --i) {
            const Guide *g = (*list)[i];
            if (all || g->pixelCoordInRuler * g->scale + g->scale * 0.5 > model.maximum())
                delete list->takeAt(i);
        }
    }
    repaint();
}

void Ruler::updateGuides()
{
    for (Guide *g : horizontalGuides)
        g->updateWidgetPos(offset);
    for (Guide *g : verticalGuides)
        g->updateWidgetPos(offset);
}

// ---- unit box --------------------------------------------------------------

RulerInfo::RulerInfo(QWidget *parent, const char *name, int s) : QFrame(parent), style(s)
{
    if (name)
        setObjectName(QString::fromUtf8(name));
    setStyleSheet(QStringLiteral("RulerInfo { spacing: 0px; margin: 0px; }"));
}

void RulerInfo::setStyle(int s)
{
    style = s;
    repaint();
}

// The numbers are those of Ruler::MetricStyle; an unknown style gives an empty text.
QString RulerInfo::text() const
{
    switch (style) {
    case 1: return QStringLiteral("inch");
    case 2: return QStringLiteral("cm");
    case 0: return getMessage(713);
    default: return QString();
    }
}

void RulerInfo::paintEvent(QPaintEvent *e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    // Only the size is set; the rest comes from the painter's font. A copy
    // of that font would carry its family as set, and Qt then looks the
    // same face up again under a family list of its own, making a second
    // engine beside the rulers' one.
    QFont f;
    if (getFontSmallPt() > 0)
        f.setPointSize(getFontSmallPt());
    p.setFont(f);
    p.drawText(1, fontMetrics().height(), text());
}

// Pixels switch to centimetres or inches by the measurement setting, and either of those switches
// back to pixels. The box keeps its own style until setStyle is called.
void RulerInfo::mousePressEvent(QMouseEvent *)
{
    if (style != 0)
        emit styleChanged(0);
    else
        emit styleChanged(getMetricSystem() ? 2 : 1);
}
