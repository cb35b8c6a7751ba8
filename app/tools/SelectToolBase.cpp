/*
 * Supplies what the selection tools share: modifier codes, arrow-key steps, hit tolerances,
 * outline pens and view scrolling. For an arrow key, arrowStep gives the distance, arrowOffsets
 * turns it into a layer offset and scrollForArrow lets the view follow. The last one and
 * moveBorder also depend on the tool's current zoom.
 */
#include "tools/SelectToolBase.h"

#include "core/UiHooks.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdlib>

SelectToolBase::SelectToolBase(ToolWindow *app, int kind, PropObject *props) : ToolBase(app, kind, props) {}

// The sum matches codes 0 to 3 of SelectionCombineMode, so New (4) cannot come from the modifiers.
int SelectToolBase::combineModeFromModifiers(Qt::KeyboardModifiers m)
{
    const bool shift = m & Qt::ShiftModifier, control = m & Qt::ControlModifier;
    return (shift ? 1 : 0) + (control ? 2 : 0);
}

int SelectToolBase::arrowStep()
{
    return arrowStep(queryKeyboardModifiers());
}

int SelectToolBase::arrowStep(Qt::KeyboardModifiers m)
{
    const bool shift = m & Qt::ShiftModifier, control = m & Qt::ControlModifier;
    // Both keys must be tested before Shift alone; Control alone falls through to 1.
    if (shift && control)
        return 100;
    return shift ? 10 : 1;
}

bool SelectToolBase::arrowOffsets(int key, int step, int &dx, int &dy)
{
    // Cleared first, so the outputs are zero when the key is no arrow.
    dx = dy = 0;
    switch (key) {
    case Qt::Key_Left:
        dx = step;
        return true;
    case Qt::Key_Right:
        dx = -step;
        return true;
    case Qt::Key_Up:
        dy = step;
        return true;
    case Qt::Key_Down:
        dy = -step;
        return true;
    default:
        return false;
    }
}

int SelectToolBase::edgeTolerance(double z)
{
    // The negated test also catches NaN, which would otherwise reach the logarithm.
    if (!(z > 0.0) || !std::isfinite(z))
        return 3;
    if (z < 1.0) {
        // The tolerance grows as the view shrinks: zoom 0.5 gives trunc(-2.08), so 2 and a
        // tolerance of 6; zoom 0.8 gives 0, raised to 1, so 3.
        const int k = std::abs(toolTruncToInt(3.0 * std::log(z)));
        return 3 * std::max(1, k);
    }
    const int t = toolTruncToInt(z);
    if (t <= 5)
        return 3;
    return t <= 7 ? 2 : 1;
}

std::array<QPen, 6> SelectToolBase::outlinePens(double zoomX)
{
    static const QColor colours[6] = {QColor(0, 0, 0),     QColor(255, 255, 255), QColor(0, 255, 0),
                                      QColor(0, 255, 255), QColor(255, 0, 255),   QColor(0, 0, 255)};
    const int width = std::max(2, toolTruncToInt(0.5 * zoomX));
    std::array<QPen, 6> pens;
    for (int i = 0; i < 6; ++i) {
        QPen &p = pens[size_t(i)];
        p.setBrush(QBrush(colours[i], Qt::SolidPattern));
        p.setWidth(width);
        p.setCapStyle(Qt::SquareCap);
        p.setJoinStyle(Qt::BevelJoin);
        p.setStyle(Qt::CustomDashLine);
        // Dash lengths count in pen widths. One period is 48, six times the offset step of 8, so
        // the six pens drawn over the same path show their colours in turn.
        p.setDashPattern(QVector<qreal>{4, 44});
        p.setDashOffset(8 * i);
    }
    return pens;
}

int SelectToolBase::moveBorder() const
{
    // Below zoom 1 the outline's pens, 2 screen pixels wide, reach over
    // several picture pixels.
    if (zoomX > 0 && zoomX < 1)
        return std::max(2, int(std::ceil(2 / zoomX)) + 1);
    return std::max(2, toolTruncToInt(zoomX / 2));
}

void SelectToolBase::scrollForArrow(int key, int step, bool layerMoves)
{
    // With a moving layer, step 10 at zoom 2.5 scrolls 25 view pixels, while step 1 at zoom 0.5
    // truncates to 0.
    auto along = [&](int sign, double zoom) { return layerMoves ? toolTruncToInt(sign * step * zoom) : sign * 20; };
    switch (key) {
    case Qt::Key_Left:
        emit scrollBySig(along(-1, zoomX), 0);
        break;
    case Qt::Key_Right:
        emit scrollBySig(along(1, zoomX), 0);
        break;
    case Qt::Key_Up:
        emit scrollBySig(0, along(-1, zoomY));
        break;
    case Qt::Key_Down:
        emit scrollBySig(0, along(1, zoomY));
        break;
    default:
        break;
    }
}

SelectWindow *SelectToolBase::selectWindow() const
{
    return app ? app->selectWindow() : nullptr;
}

void SelectToolBase::setLayerInSelectionSet(bool add, Layer *layer) const
{
    if (SelectWindow *w = selectWindow())
        w->setLayerInSelectionSet(add, layer);
}
