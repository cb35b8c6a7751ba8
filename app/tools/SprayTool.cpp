/*
 * Sprays random dots (mode 0) or swaps random neighbouring pixels (other modes) around the pointer
 * while a button is held. A press stores the position and starts a timer; each tick calls sprayAt
 * or mixAt at the latest position. When a tick is overdue, a pointer move queues the same work on
 * the main loop instead. Both actions draw their places from randomPoint and share the panel's
 * radius and point count. The member pressed guards it all: release and deactivation clear it and
 * stop the timer.
 */
#include "tools/SprayTool.h"

#include "core/KanvoxAppBase.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/DrawOpSet.h"
#include "raster/DrawingCanvas.h"
#include "raster/DrawingParameters.h"
#include "tools/SprayOptions.h"

#include <kplatform.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Static, so the count is shared by all spray tools; it holds the moves in a row that came before
// the next tick was due.
int SprayTool::earlyMoves = 0;

namespace {

// Offsets of a 21 by 21 square sorted by distance from the centre, so that the first count[w] of
// them form a round dot of width w.
struct DotTable {
    std::array<QPoint, 441> offsets;
    std::array<int, 51> count{};
    DotTable()
    {
        int i = 0;
        for (int dy = -10; dy <= 10; ++dy)
            for (int dx = -10; dx <= 10; ++dx)
                offsets[size_t(i++)] = QPoint(dx, dy);
        auto d2 = [](const QPoint &p) { return p.x() * p.x() + p.y() * p.y(); };
        // Counts end where the distance changes, so the order among equal distances does not
        // affect a dot's shape.
        std::stable_sort(offsets.begin(), offsets.end(), [&](const QPoint &a, const QPoint &b) { return d2(a) < d2(b); });
        int k = 0;
        // Each step outward to a new distance gives the next width: the first 5 offsets are width
        // 4, the first 9 width 5, the first 13 width 6, up to width 50.
        for (size_t p = 5; p < offsets.size() && k < 47; ++p)
            if (d2(offsets[p]) > d2(offsets[p - 1]))
                count[size_t(4 + k++)] = int(p);
    }
};

// Built on first use and then shared.
const DotTable &dotTable()
{
    static const DotTable t;
    return t;
}

} // namespace

SprayTool::SprayTool(ToolWindow *app, DrawOpSet *ops, int kind, int mode, KanvoxDoc *doc, PropObject *props)
    : ToolBase(app, kind, props), mode(mode), ops(ops), doc(doc)
{
    toolCursor = QCursor(Qt::ArrowCursor);
    setIconAndName(mode == 0 ? "draw-airbrush" : "draw-smudge", tr("Spray Tool"));
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SprayTool::drawOrMixPoints);
    monotonic.start();
    clock = [this] { return monotonic.elapsed(); };
    if (props && props->hasWidget()) {
        setShowsProperties(true);
        // A panel made on first use is set up when it is made.
        props->whenBuilt([this](AbstractPropWidget *made) {
            panel = dynamic_cast<SprayOptions *>(made);
            if (panel) {
                panel->setNumPoints(30);
                panel->setRadius(30);
            }
        });
    }
    autoScroll = false;
}

// At least 1, because randomPoint takes remainders by this value.
int SprayTool::radius() const
{
    needPanel();
    return std::max(panel ? panel->radius() : 30, 1);
}

int SprayTool::numPoints() const
{
    needPanel();
    return std::max(panel ? panel->numPoints() : 30, 1);
}

// Gives the divisors that squeeze the spray circle along each axis: the layer's own scale, or the
// view aspect when that scale is 1 in both directions. Values that are not positive and finite
// become 1, since callers divide by them.
void SprayTool::scaleFactors(double &fx, double &fy) const
{
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    fx = layer ? layer->scaleX : 1.0;
    fy = layer ? layer->scaleY : 1.0;
    if (fx == 1.0 && fy == 1.0) {
        fx = aspectX;
        fy = aspectY;
    }
    if (!(fx > 0) || !std::isfinite(fx))
        fx = 1.0;
    if (!(fy > 0) || !std::isfinite(fy))
        fy = 1.0;
}

// Picks a point in the circle whose diameter is radius(). Returns false, leaving out untouched,
// when the draw falls outside; the caller decides whether to try again.
bool SprayTool::randomPoint(int x, int y, QPoint &out) const
{
    const int R = radius(), half = R / 2;
    double fx, fy;
    scaleFactors(fx, fy);
    // radius() has made the panel if it waited
    if (!panel || panel->fromCenter()) {
        // The angle comes in tenths of a degree.
        const double theta = (kp_rand() % 3600) * M_PI / 1800.0;
        // With R = 30 the distance is 0 to 14. Distances rather than areas are drawn evenly, so
        // points crowd toward the centre.
        const int d = (kp_rand() % R) / 2;
        out = QPoint(x + int(std::sin(theta) * int(d / fx)), y + int(std::cos(theta) * int(d / fy)));
        return true;
    }
    // The other way draws from a square and rejects the corners, which spreads points evenly: R =
    // 30 gives -15 to 14 on each axis, kept when the squared distance is below 225.
    const int a = kp_rand() % R - half, b = kp_rand() % R - half;
    // The lower limit of 1 matters for R = 1: half is 0 and the single draw (0, 0) must pass, or
    // sprayAt would loop forever.
    if (a * a + b * b >= std::max(half * half, 1))
        return false;
    out = QPoint(x + int(a / fx), y + int(b / fy));
    return true;
}

int SprayTool::dotCount(int w)
{
    // Clamped to the filled part of the table; the entries below 4 stay 0.
    return dotTable().count[size_t(std::clamp(w, 4, 50))];
}

// Lists the picture pixels of one dot around (x, y). A pixel may occur more than once.
std::vector<QPoint> SprayTool::dotPixels(PenShape shape, int w, int x, int y)
{
    std::vector<QPoint> px;
    const int h = w / 2;
    switch (shape) {
    case PenShapeCircle:
        // Widths up to 4 are spelled out; wider circles come from the sorted table.
        if (w <= 1) {
            px = {{x, y}};
        } else if (w == 2) {
            px = {{x, y}, {x + 1, y}};
        } else if (w == 3) {
            px = {{x, y}, {x, y + 1}};
        } else if (w == 4) {
            px = {{x, y}, {x + 1, y}, {x, y + 1}, {x + 1, y + 1}};
        } else {
            const DotTable &t = dotTable();
            for (int i = 0; i < dotCount(w); ++i)
                px.emplace_back(x + t.offsets[size_t(i)].x(), y + t.offsets[size_t(i)].y());
        }
        break;
    case PenShapeSquare:
        // The centre comes first, so even a width of 0 yields one pixel.
        px.emplace_back(x, y);
        for (int i = 0; i < w; ++i)
            for (int j = 0; j < w; ++j)
                px.emplace_back(x - h + i, y - h + j);
        break;
    case PenShapeDiamond:
        if (w <= 1) {
            px = {{x, y}};
            break;
        }
        for (int i = 0; i <= w; ++i)
            for (int j = 0; j <= w; ++j)
                if (std::abs(i - h) + std::abs(j - h) < h)
                    px.emplace_back(x + i - h, y + j - h);
        break;
    case PenShapeSlantedLine:
        for (int i = 0; i < w; ++i)
            px.emplace_back(x - h + i, y + h - i);
        break;
    case PenShapeBackSlantedLine:
        for (int i = 0; i < w; ++i)
            px.emplace_back(x - h + i, y - h + i);
        break;
    case PenShapeHorizontalLine:
        for (int i = 0; i < w; ++i)
            px.emplace_back(x - h + i, y + h);
        break;
    case PenShapeVerticalLine:
        for (int i = 0; i < w; ++i)
            px.emplace_back(x + h, y + h - i);
        break;
    default:
        px = {{x, y}};
        break;
    }
    return px;
}

// Marks n random dots in the layer's drawing canvas, then refreshes the area. Does nothing while
// the pointer is outside the layer.
void SprayTool::sprayAt(int x, int y)
{
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (!layer || !layer->pos.contains(x, y) || !layer->drawingCanvas || !ops)
        return;
    DrawingCanvas &canvas = *layer->drawingCanvas;
    DrawingParameters dp;
    dp.initForSpray(nullptr, layer->drawingCanvas);
    if (dp.width == 0 || dp.height == 0) {
        dp.width = canvas.width;
        dp.height = canvas.height;
    }
    const double sx = layer->scaleX > 0 ? layer->scaleX : 1.0, sy = layer->scaleY > 0 ? layer->scaleY : 1.0;
    const PenShape shape = dotWidth >= 5 && dotShape == PenShapeCircle ? PenShapeCircle : dotShape;
    const int n = numPoints();
    // Rejected draws are repeated without a limit, so n dots are placed each time; this relies on
    // randomPoint being able to succeed for every radius.
    for (int accepted = 0; accepted < n;) {
        QPoint p;
        if (!randomPoint(x, y, p))
            continue;
        ++accepted;
        for (const QPoint &d : dotPixels(shape, dotWidth, p.x(), p.y())) {
            const QPoint u = ops->currentLayerMapMainLayerPointToTile(d.x(), d.y());
            // Image to canvas coordinates: at scale 2 the image point (10, 5) marks canvas column
            // 20 in row 10.
            const int cx = int(u.x() * sx), cy = int(u.y() * sy);
            dp.setSpanClipped(cy, cx, cx);
        }
    }
    const int R = radius();
    // Half the radius value plus a full dot width on each side: x = 100, R = 30 and width 4 cover
    // columns 81 to 119, so 39.
    const int x1 = int(x - 0.5 * R - dotWidth), x2 = int(x + 0.5 * R + dotWidth);
    const int y1 = int(y - 0.5 * R - dotWidth), y2 = int(y + 0.5 * R + dotWidth);
    ops->refreshDirectDrawArea(x1, y1, x2 - x1 + 1, y2 - y1 + 1, button == 1, true, false, true, true, true);
}

// Walks through random points and swaps the pixels of each neighbouring pair on the walk. The
// first value is carried along: values 1, 2, 3 at three points end up as 2, 3, 1.
void SprayTool::mixAt(int x, int y)
{
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (!layer || !layer->pos.contains(x, y) || !ops)
        return;
    KanvoxImage &img = layer->imageBuf;
    if (img.isNull())
        return;
    DrawingParameters dp;
    dp.initFromDrawingCanvas(layer->drawingCanvas);
    const double sx = layer->scaleX > 0 ? layer->scaleX : 1.0, sy = layer->scaleY > 0 ? layer->scaleY : 1.0;
    const bool indexed = img.depth() == 8;
    const bool masked = layer->useMask && !layer->mask.isNull();
    const QRect rect = layer->pos;
    // a point clamped into the layer and mapped into its image
    auto place = [&](QPoint p) {
        p.setX(std::clamp(p.x(), rect.left(), rect.right()));
        p.setY(std::clamp(p.y(), rect.top(), rect.bottom()));
        const QPoint u = ops->currentLayerMapMainLayerPointToTile(p.x(), p.y());
        return QPoint(std::clamp(u.x(), 0, img.width() - 1), std::clamp(u.y(), 0, img.height() - 1));
    };
    // A colour index in 8-bit images, otherwise the full pixel value.
    auto value = [&](const QPoint &p) -> uint32_t {
        return indexed ? img.scanLine(p.y())[p.x()] : uint32_t(img.pixel(p.x(), p.y()));
    };
    auto visible = [&](const QPoint &p) { return !masked || isSetIn1BitImage(layer->mask, p.x(), p.y()); };
    // Marks a changed pixel in the canvas, so the refresh knows it.
    auto mark = [&](const QPoint &p) {
        const int cx = int(p.x() * sx), cy = int(p.y() * sy);
        dp.setSpanClipped(cy, cx, cx);
    };
    const int n = numPoints();
    // Bounds the loop, since rejected draws, the first point and hidden sources do not count as
    // accepted.
    const int maxTries = 10 * n;
    bool haveSource = false, reported = false;
    QPoint s;
    for (int tries = 0, accepted = 0; accepted < n && tries < maxTries; ++tries) {
        QPoint q;
        const bool ok = randomPoint(x, y, q);
        if (!haveSource) {
            if (!ok)
                continue;
            // The first accepted point only starts the walk; there is nothing to swap it with yet.
            s = place(q);
            haveSource = true;
            continue;
        }
        if (!ok)
            q = s;
        q = place(q);
        if (!visible(s)) {
            if (!reported) {
                std::printf("point %d %d is not visible\n", s.x(), s.y());
                std::fflush(stdout);
                reported = true;
            }
            // A source hidden by the mask is dropped and the walk goes on from the new point.
            s = q;
            continue;
        }
        const uint32_t vs = value(s);
        if (ok)
            ++accepted;
        if (visible(q)) {
            const uint32_t vq = value(q);
            // In indexed images a pair stays as it is when either colour is protected.
            const bool locked = indexed && protectedColors && (protectedColors[vs & 255] || protectedColors[vq & 255]);
            if (!locked && q != s) {
                // Both values were read beforehand, so the second write still has the source's old
                // value.
                img.setPixel(s.x(), s.y(), vq);
                img.setPixel(q.x(), q.y(), vs);
                mark(s);
                mark(q);
            }
        }
        s = q;
    }
    const int half = radius() / 2;
    ops->refreshDirectDrawArea(x - half, y - half, 2 * half, 2 * half, button == 1, false, true, true, true, true);
}

// Refreshes around the old and the new position, so the circle drawn at the old place disappears
// too. Only a held spray takes the direct-draw path; mixing and hovering refresh the image.
void SprayTool::refreshAround(int oldX, int oldY, bool useFg, bool final)
{
    if (!ops)
        return;
    const int e = std::max(radius(), 1), f = -(e / 2);
    // Two pixels of margin before and one after: R = 30 covers x - 17 to x + 16, both included.
    auto around = [&](int x, int y) { return QRect(QPoint(x + f - 2, y + f - 2), QPoint(x + e + f + 1, y + e + f + 1)); };
    if (pressed && mode == 0) {
        ops->refreshDirectDraw(around(oldX, oldY), useFg, true, false, true, true, true);
        ops->refreshDirectDraw(around(posX, posY), useFg, true, final, true, true, true);
    } else {
        ops->refreshImageDraw(around(oldX, oldY), false);
        ops->refreshImageDraw(around(posX, posY), final);
    }
}

void SprayTool::updatePosition(const KanvoxMouseEventWrapper &e)
{
    posX = toolTruncToInt(e.x / zoomX);
    posY = toolTruncToInt(e.y / zoomY);
}

void SprayTool::restartTimer()
{
    timer->start(tickMs);
    ++timerStarts;
    // Kept beside the timer so that mouseMoved can tell whether a tick is overdue.
    nextTickMs = now() + tickMs;
}

void SprayTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    const int ox = posX, oy = posY;
    updatePosition(*e);
    // Runs before pressed is set, so a first press refreshes through the image path.
    refreshAround(ox, oy, true, false);
    // A second button during a stroke changes nothing; the stroke keeps its first button.
    if (pressed)
        return;
    button = e->event ? int(e->event->button()) : 0;
    if (button == Qt::MiddleButton)
        return;
    pressed = true;
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    // Read once per press and used by mixAt for the whole stroke.
    protectedColors = layer ? layer->protectedColors : nullptr;
    // The upper limit equals the largest width in the dot table.
    dotWidth = std::clamp(painter ? painter->penWidth : 1, 1, 50);
    restartTimer();
}

void SprayTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    const int ox = posX, oy = posY;
    updatePosition(*e);
    refreshAround(ox, oy, true, false);
    if (!pressed) {
        earlyMoves = 0;
        return;
    }
    // No tick is due yet. After earlyMovesBeforeRestart such moves in a row the timer starts over,
    // which also sets a new due time.
    if (now() <= nextTickMs) {
        if (++earlyMoves >= earlyMovesBeforeRestart) {
            restartTimer();
            earlyMoves = 0;
        }
        return;
    }
    earlyMoves = 0;
    // Copied, because posX and posY may have changed by the time the queued call runs.
    const int x = posX, y = posY;
    QPointer<SprayTool> self(this);
    KanvoxAppBase::executeFromMainLoop(
        [self, x, y] {
            // The tool may be gone or the button released before the main loop gets here; either
            // way nothing is drawn.
            if (!self || !self->pressed)
                return;
            self->nextTickMs = self->now() + tickMs;
            if (self->mode == 0)
                self->sprayAt(x, y);
            else
                self->mixAt(x, y);
        },
        KanvoxNormalPriority, app ? app->appBase() : nullptr);
    restartTimer();
}

void SprayTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    const int ox = posX, oy = posY;
    updatePosition(*e);
    // Must come before pressed is cleared, so that the final refresh of a spray still takes the
    // direct-draw path.
    refreshAround(ox, oy, button == 1, true);
    if (pressed) {
        pressed = false;
        timer->stop();
    }
}

void SprayTool::drawOrMixPoints()
{
    // Set before the work, so the time spent drawing counts toward the interval.
    nextTickMs = now() + tickMs;
    if (mode == 0)
        sprayAt(posX, posY);
    else
        mixAt(posX, posY);
}

void SprayTool::drawViewContents(QPainter *painter, int, int, int, int)
{
    if (!mouseInView || !painter)
        return;
    double fx, fy;
    scaleFactors(fx, fy);
    const int R = radius();
    // Half the radius value per axis, truncated in picture pixels and then zoomed: R = 30 with
    // factor 1 at zoom 2 gives 30, an outline 60 view pixels across.
    const int rx = int(int(R / (2 * fx)) * zoomX), ry = int(int(R / (2 * fy)) * zoomY);
    const int left = int(posX * zoomX) - rx, top = int(posY * zoomY) - ry;
    painter->save();
    // XOR keeps the outline visible on light and dark areas alike.
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter->setPen(QColor(128, 128, 0));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(QRect(QPoint(left, top), QPoint(left + 2 * rx - 1, top + 2 * ry - 1)));
    painter->restore();
}

void SprayTool::enterEvent(QEvent *)
{
    mouseInView = true;
}

void SprayTool::leaveEvent(QEvent *)
{
    // Cleared before the refresh, so the repaint leaves the circle out.
    mouseInView = false;
    if (doc)
        doc->refreshLayer();
}

// Turns aspect drawing off while the tool is active and remembers whether it was on.
void SprayTool::onActivate()
{
    ToolCommonProp *common = app ? app->commonProp() : nullptr;
    aspectDrawWasOn = common && common->isAspectDrawChecked();
    if (aspectDrawWasOn)
        common->setAspectDraw(false);
}

void SprayTool::onDeactivate()
{
    // Ends a stroke still running, so the timer cannot draw after the tool is left.
    if (pressed) {
        pressed = false;
        timer->stop();
    }
    ToolCommonProp *common = app ? app->commonProp() : nullptr;
    // Switched back on only if it was on before and is still off now.
    if (common && !common->isAspectDrawChecked() && aspectDrawWasOn)
        common->setAspectDraw(true);
}
