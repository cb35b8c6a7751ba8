/*
 * Gives drawing tools their default behaviour, a properties panel built on first use, and the
 * integer rectangles behind square, circle and centred shapes. A tool reaches the shared pen
 * settings through its window's controller and tells that controller when it ends. Most event
 * handlers here do nothing, so a tool supplies just those it needs. The shape functions compute in
 * double or 64 bits and clamp at the end, so extreme coordinates do not wrap.
 */
#include "tools/ToolBase.h"

#include "core/IconPath.h"
#include "tools/ToolsCtrl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

PropObject::PropObject(AbstractPropWidget *widget) : QObject(nullptr), propWidget(widget), widgetPresent(widget)
{
}

PropObject::PropObject(std::function<AbstractPropWidget *()> maker)
    : QObject(nullptr), make(std::move(maker)), widgetPresent(bool(make))
{
}

// Builds the panel on the first call, then runs the queued wires on it in the order they were
// added. If the maker returns null, the queue is dropped and later calls return null without
// trying again.
AbstractPropWidget *PropObject::widget() const
{
    if (!propWidget && make) {
        auto maker = std::move(make);
        // A moved-from std::function has an unspecified state, so it is cleared explicitly. Doing
        // this before the maker runs also stops a nested call from building a second panel.
        make = nullptr;
        propWidget = maker();
        auto wires = std::move(wiring);
        wiring.clear();
        if (propWidget)
            for (const auto &wire : wires)
                wire(propWidget);
    }
    return propWidget;
}

// Runs the wire at once if the panel exists and queues it if a maker is still waiting; with
// neither, the wire is discarded.
void PropObject::whenBuilt(std::function<void(AbstractPropWidget *)> wire)
{
    if (propWidget)
        wire(propWidget);
    else if (make)
        wiring.push_back(std::move(wire));
}

void PropObject::show()
{
    // This call to widget() is what builds a deferred panel. When it yields null, shown() is not
    // emitted.
    if (!widgetPresent || !widget())
        return;
    propWidget->showWidget();
    emit shown();
}

// A panel never made is hidden already.
void PropObject::hide()
{
    if (!widgetPresent || !propWidget)
        return;
    propWidget->hideWidget();
    emit hidden();
}

ToolBase::ToolBase(ToolWindow *app, int kind, PropObject *props) : QObject(nullptr), kind(kind), app(app), props(props)
{
    if (ToolsCtrl *ctrl = toolsCtrl())
        connect(this, &ToolBase::ended, ctrl, &ToolsCtrl::toolEnded);
}

// Neither deactivates the tool nor deletes its PropObject.
ToolBase::~ToolBase() = default;

void ToolBase::setIconAndName(const QPixmap &icon, const QString &toolName)
{
    toolIcon = icon;
    name = toolName;
}

void ToolBase::setIconAndName(const char *iconName, const QString &toolName)
{
    setIconAndName(iconPixmapForName(iconName), toolName);
}

void ToolBase::setIcons(const QPixmap &icon, const QPixmap &alternative)
{
    toolIcon = icon;
    alternativeIcon = alternative;
}

void ToolBase::setAspectFactors(double ax, double ay)
{
    aspectX = ax;
    aspectY = ay;
}

ToolsCtrl *ToolBase::toolsCtrl() const
{
    // Without a window there is no controller, and the pen getters fall back to a 1 x 1 circle
    // without antialiasing.
    return app ? app->toolsCtrl() : nullptr;
}

QSize ToolBase::penSize() const
{
    const ToolsCtrl *c = toolsCtrl();
    return c ? c->penSize : QSize(1, 1);
}

PenShape ToolBase::penShape() const
{
    const ToolsCtrl *c = toolsCtrl();
    return c ? c->penShape : PenShapeCircle;
}

bool ToolBase::antialiasing() const
{
    const ToolsCtrl *c = toolsCtrl();
    return c && c->antialias;
}

void ToolBase::updateDrawEditState()
{
    const bool now = inDrawEditMode();
    if (now == drawEditMode)
        return;
    // Stored before the signal goes out, so a slot that calls back in here finds no change and
    // does not emit again.
    drawEditMode = now;
    if (now)
        emit beginDrawEditSig();
    else
        emit endDrawEditSig();
}

std::shared_ptr<UnredoToolState> ToolBase::saveToolState()
{
    return nullptr;
}

void ToolBase::restoreToolState(std::shared_ptr<UnredoToolState>) {}

void ToolBase::activate()
{
    ++activationCounter;
    active = true;
    outlineShown = false;
    onActivate();
}

// The hook runs while active is still true, and ended() comes last, so its receivers see a tool
// that has finished its own cleanup.
void ToolBase::deactivate()
{
    onDeactivate();
    active = false;
    emit ended(this);
}

void ToolBase::reset() {}

// Both factors must be non-zero, since the inverses here and pixelAt divide by them.
void ToolBase::setZoom(double zx, double zy)
{
    prevZoomX = zoomX;
    prevZoomY = zoomY;
    zoomX = zx;
    zoomY = zy;
    invZoomX = 1.0 / zx;
    invZoomY = 1.0 / zy;
}

void ToolBase::doAction(bool) {}
void ToolBase::mousePressed(QSharedPointer<KanvoxMouseEventWrapper>, KanvoxQPainter *) {}
void ToolBase::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper>, KanvoxQPainter *) {}
void ToolBase::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper>, KanvoxQPainter *) {}
void ToolBase::mouseDoubleClicked(QSharedPointer<KanvoxMouseEventWrapper>, KanvoxQPainter *) {}
void ToolBase::keyPressed(QKeyEvent *, KanvoxQPainter *) {}
void ToolBase::keyReleased(QKeyEvent *, KanvoxQPainter *) {}
void ToolBase::beforeRefresh(QPainter *, int, int) {}
void ToolBase::afterRefresh(QPainter *, int, int) {}

bool ToolBase::switchAlternativeMode(int)
{
    return false;
}

QPixmap ToolBase::icon()
{
    return toolIcon;
}

QString ToolBase::toolTip()
{
    return QString();
}

void ToolBase::showProperties(bool show)
{
    if (!props)
        return;
    if (show)
        props->show();
    else
        props->hide();
}

void ToolBase::enableCommonProperties(bool) {}
void ToolBase::repaint(KanvoxQPainter *) {}
void ToolBase::drawViewContents(QPainter *, int, int, int, int) {}

void ToolBase::enterEvent(QEvent *)
{
    mouseInView = true;
}

void ToolBase::leaveEvent(QEvent *)
{
    mouseInView = false;
    hideOutline();
}

void ToolBase::hideOutline()
{
    if (outlineShown)
        clearPenPreview();
}

bool ToolBase::supportsAntialiasing()
{
    return false;
}

bool ToolBase::antialiasesItself()
{
    return false;
}

CanvasMode::AspectMode ToolBase::aspectMode()
{
    return CanvasMode::Emulated;
}

// A missing window or common panel counts as unchecked.
static bool antialiasBoxChecked(ToolWindow *app)
{
    ToolCommonProp *common = app ? app->commonProp() : nullptr;
    return common && common->isAntialiasChecked();
}

// Opposite of usesPixelImage as defined here: a tool without antialiasing support always takes the
// spans, another follows the checkbox.
bool ToolBase::usesSpansImageSet()
{
    return supportsAntialiasing() ? !antialiasBoxChecked(app) : true;
}

bool ToolBase::usesPixelImage()
{
    return supportsAntialiasing() ? antialiasBoxChecked(app) : false;
}

bool ToolBase::useOversamplingForAntialiasing()
{
    return false;
}

bool ToolBase::wantsLayerPainter()
{
    return true;
}

void ToolBase::finalizeToUndoable() {}

bool ToolBase::isFinalizeable()
{
    return false;
}

bool ToolBase::isSelectionTool()
{
    return false;
}

bool ToolBase::ignoresPenSettings()
{
    return false;
}

void ToolBase::onActivate() {}
void ToolBase::onDeactivate() {}

bool ToolBase::inDrawEditMode()
{
    return false;
}

// ---- shape rectangles ----

int toolTruncToInt(double v)
{
    // Converting NaN or an out-of-range double to int is undefined behaviour, so these cases are
    // settled before the cast, which drops the fraction towards zero.
    if (std::isnan(v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

namespace {

double usableFactor(double f)
{
    // Zero, negative, infinite and NaN factors become 1, so the divisions by a factor further down
    // stay defined.
    return std::isfinite(f) && f > 0.0 ? f : 1.0;
}

int clampInt(int64_t v)
{
    return int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, v)));
}

// Both factors divided by the smaller one.
void normaliseFactors(double &fx, double &fy)
{
    fx = usableFactor(fx);
    fy = usableFactor(fy);
    const double m = std::min(fx, fy);
    // The smaller factor becomes 1 and the ratio is kept: 2 and 3 turn into 1 and 1.5.
    if (m > 0.0) {
        fx /= m;
        fy /= m;
    }
}

} // namespace

// Keeps the side that is longer after scaling and derives the other, starting from the smaller x
// and y. With factors 1, corners (10, 10) and (4, 7) give sides 6 and 3, so both become 6 and the
// result runs from (4, 7) to (9, 12), edges included.
AxisParallelRect squareFromCorners(int x1, int y1, int x2, int y2, double fx, double fy)
{
    fx = usableFactor(fx);
    fy = usableFactor(fy);
    const int64_t xmin = std::min(x1, x2), ymin = std::min(y1, y2);
    const int64_t dx = std::llabs(int64_t(x1) - x2), dy = std::llabs(int64_t(y1) - y2);
    int64_t width = dx, height = dy;
    if (double(dx) * fx > double(dy) * fy)
        height = toolTruncToInt(fx / fy * double(dx) + 0.5);
    else
        width = toolTruncToInt(fy / fx * double(dy) + 0.5);
    return AxisParallelRect(clampInt(xmin), clampInt(ymin), clampInt(xmin + width - 1), clampInt(ymin + height - 1));
}

AxisParallelRect squareAroundCentre(int cx, int cy, int x, int y, double fx, double fy)
{
    normaliseFactors(fx, fy);
    // Half the side in scaled units, taken from the axis on which the point lies farther from the
    // centre.
    const double g = std::max(std::fabs((double(y) - cy) * fy), std::fabs((double(x) - cx) * fx));
    const int64_t width = toolTruncToInt(2 * g / fx + 0.5);
    // An odd width puts its extra pixel before the centre: 5 around 10 covers 7 to 11, while 6
    // covers 7 to 12.
    const int64_t xmin = int64_t(cx) - (width + 1) / 2;
    const int64_t height = toolTruncToInt(2 * g / fy + 0.5);
    const int64_t ymin = int64_t(cy) - (height + 1) / 2;
    return AxisParallelRect(clampInt(xmin), clampInt(ymin), clampInt(xmin + width - 1), clampInt(ymin + height - 1));
}

// Bounding box of the circle through (x, y). Centre (10, 10) and point (13, 14) give radius 5 and
// the range 5 to 14 on both axes; with unequal factors the two half-widths differ.
AxisParallelRect circleAroundCentre(int cx, int cy, int x, int y, double fx, double fy)
{
    normaliseFactors(fx, fy);
    const double ddx = (double(x) - cx) * fx, ddy = (double(y) - cy) * fy;
    const double r = std::sqrt(ddx * ddx + ddy * ddy);
    const int64_t m = toolTruncToInt(r / fx + 0.5), o = toolTruncToInt(r / fy + 0.5);
    return AxisParallelRect(clampInt(int64_t(cx) - m), clampInt(int64_t(cy) - o), clampInt(int64_t(cx) + m - 1),
                            clampInt(int64_t(cy) + o - 1));
}

AxisParallelRect rectAroundCentre(int cx, int cy, int x, int y)
{
    // Mirrors the point through the centre for the opposite corner: centre 10 and x 14 give left 6
    // and right 13. 64 bits are needed because doubling a coordinate can overflow an int.
    const int64_t ax = 2 * int64_t(cx) - x, ay = 2 * int64_t(cy) - y;
    const int64_t bx = int64_t(x) - 1, by = int64_t(y) - 1;
    // as QRect::normalized: corners swapped only when the rectangle is
    // inverted, an empty one (right = left - 1) stays
    int64_t l = ax, r = bx, t = ay, b = by;
    if (r < l - 1)
        std::swap(l, r);
    if (b < t - 1)
        std::swap(t, b);
    return AxisParallelRect(clampInt(l), clampInt(t), clampInt(r), clampInt(b));
}

// Maps view coordinates to image pixels: 11 at zoom 4 is pixel 2. Truncation goes towards zero, so
// -3 at that zoom gives pixel 0 as well.
QPoint ToolBase::pixelAt(double x, double y) const
{
    return QPoint(toolTruncToInt(x / zoomX), toolTruncToInt(y / zoomY));
}
