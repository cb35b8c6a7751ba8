/*
 * Offers independent helpers for matrices, quadrilaterals, segments, curve sampling and outlines.
 * The matrix edits change their argument in place and act after the map it already holds, so the
 * order of calls matters. mapQuadToRect chains squareToQuad and adjoint to fill a pair of
 * matrices, which multiplyRowVector and mapPointProjective then apply.
 * ParameterControlForRasterization carries state between calls: acceptPoint judges the point at
 * the current parameter and picks the next one, and nextParameter makes that one current.
 */
#include "core/GeometryHelpers.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <iostream>

void translateMatrix(QMatrix &m, double dx, double dy)
{
    // Adding to dx and dy directly shifts the mapped result, unaffected by any scale or rotation
    // already in m.
    m.setMatrix(m.m11(), m.m12(), m.m21(), m.m22(), m.dx() + dx, m.dy() + dy);
}

void scaleMatrix(QMatrix &m, double sx, double sy)
{
    // The translation is scaled as well, because the scaling follows the whole map: a dx of 10
    // with sx = 2 becomes 20.
    m.setMatrix(m.m11() * sx, m.m12() * sy, m.m21() * sx, m.m22() * sy, m.dx() * sx, m.dy() * sy);
}

void rotateMatrixCosSin(QMatrix &m, double c, double s, double aspect)
{
    // The factor enters one sine term and its inverse the other, so turns still add up. With
    // aspect 2 a quarter turn takes (1, 0) to (0, 0.5), and a second one takes that to (-1, 0).
    // The aspect must not be 0.
    const double sk = s * aspect;
    const double sOverK = s / aspect;
    m.setMatrix(m.m11() * c - m.m12() * sk, m.m11() * sOverK + m.m12() * c, m.m21() * c - m.m22() * sk,
                m.m21() * sOverK + m.m22() * c, m.dx() * c - m.dy() * sk, m.dx() * sOverK + m.dy() * c);
}

void rotateMatrix(QMatrix &m, double angle, double aspect)
{
    double c = std::cos(angle);
    double s = std::sin(angle);
    // The cosine of a quarter turn comes out as a tiny non-zero number; snapping it keeps
    // axis-parallel matrices free of such residues.
    if (std::fabs(c) < 0.0002)
        c = 0;
    if (std::fabs(s) < 0.0002)
        s = 0;
    rotateMatrixCosSin(m, c, s, aspect);
}

void rotateMatrixQuarter(QMatrix &m, double aspect)
{
    rotateMatrixCosSin(m, 0, 1, aspect);
}

void rotateMatrixQuarterBack(QMatrix &m, double aspect)
{
    rotateMatrixCosSin(m, 0, -1, aspect);
}

namespace {

// Unit square onto the quadrilateral; -1 when it collapses.
int squareToQuad(const QPointF q[4], double (&r)[3][3])
{
    // Corners 0, 1, 2, 3 are the images of (0,0), (1,0), (1,1), (0,1) in that order.
    const double x0 = q[0].x(), y0 = q[0].y(), x1 = q[1].x(), y1 = q[1].y();
    const double x2 = q[2].x(), y2 = q[2].y(), x3 = q[3].x(), y3 = q[3].y();
    // Both sums vanish for a parallelogram, whose diagonals share a midpoint. The third column is
    // then (0, 0, 1), so W stays 1 and no perspective terms are needed.
    const double px = x0 - x1 + x2 - x3;
    const double py = y0 - y1 + y2 - y3;
    if (std::fabs(px) < 1e-13 && std::fabs(py) < 1e-13) {
        r[0][0] = x1 - x0; r[0][1] = y1 - y0; r[0][2] = 0;
        r[1][0] = x2 - x1; r[1][1] = y2 - y1; r[1][2] = 0;
        r[2][0] = x0;      r[2][1] = y0;      r[2][2] = 1;
        return 0;
    }
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    // This is zero when the two edges meeting at corner 2 are parallel, which leaves g and h
    // undetermined.
    const double del = dx1 * dy2 - dx2 * dy1;
    if (del == 0)
        return -1;
    // Cramer's rule for the perspective terms. The corners (0,0), (2,0), (1,1), (0,1) give px =
    // -1, py = 0, del = -1, hence g = 0 and h = 1; (1,1) then maps to (2, 2, 2), which is the
    // point (1,1).
    const double g = (px * dy2 - dx2 * py) / del;
    const double h = (dx1 * py - px * dy1) / del;
    r[0][0] = x1 - x0 + g * x1; r[0][1] = y1 - y0 + g * y1; r[0][2] = g;
    r[1][0] = x3 - x0 + h * x3; r[1][1] = y3 - y0 + h * y3; r[1][2] = h;
    r[2][0] = x0;               r[2][1] = y0;               r[2][2] = 1;
    return 1;
}

// Cofactor transpose; returns the determinant.
double adjoint(const double (&a)[3][3], double (&b)[3][3])
{
    // The result is the inverse times the determinant; the factor cancels when a point is divided
    // by W. The two arguments must be different matrices, since a is still read while b is
    // written.
    b[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    b[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    b[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    b[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    b[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    b[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    b[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    b[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    b[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    return a[0][0] * b[0][0] + a[0][1] * b[1][0] + a[0][2] * b[2][0];
}

double rowNorm(const double (&r)[3])
{
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

int turnSign(const QPointF &p, const QPointF &k, const QPointF &n)
{
    // Cross product of the edges p-k and k-n. A NaN fails both comparisons and so counts as no
    // turn.
    const double v = (k.x() - p.x()) * (n.y() - k.y()) - (k.y() - p.y()) * (n.x() - k.x());
    if (v > 0)
        return 1;
    if (v < 0)
        return -1;
    return 0; // zero or undefined
}

} // namespace

int mapQuadToRect(double x0, double y0, double x1, double y1, const QPointF quad[4], ProjectiveMatrix &rectToQuad,
                  ProjectiveMatrix &quadToRect)
{
    const double du = x1 - x0;
    const double dv = y1 - y0;
    // Only a zero extent is refused; swapped corners pass and give a mirrored map.
    if (du == 0 || dv == 0)
        return -1;
    double (&w)[3][3] = rectToQuad.m;
    const int kind = squareToQuad(quad, w);
    if (kind < 0)
        return -1;
    // Puts u = (x - x0) / du and v = (y - y0) / dv in front of the unit square map: with x0 = 10
    // and x1 = 30, x = 30 gives u = 1. Rows 0 and 1 have to be divided before row 2 uses them.
    for (int c = 0; c < 3; ++c) {
        w[0][c] /= du;
        w[1][c] /= dv;
        w[2][c] -= x0 * w[0][c] + y0 * w[1][c];
    }
    const double det = adjoint(w, quadToRect.m);
    // A collapsed quadrilateral has no inverse map.
    const double scale = rowNorm(w[0]) * rowNorm(w[1]) * rowNorm(w[2]);
    // The determinant is measured against the product of the row lengths, so the limit does not
    // depend on the size of the coordinates. Both output matrices have been overwritten by now, so
    // callers must check the result before using them.
    if (!std::isfinite(det) || std::fabs(det) <= 1e-12 * scale)
        return -1;
    return kind;
}

// The result must not be the same array as v, because v is read again for each column.
void multiplyRowVector(const double v[3], const ProjectiveMatrix &matrix, double result[3])
{
    const double (&m)[3][3] = matrix.m;
    for (int c = 0; c < 3; ++c)
        result[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c];
}

QPoint mapPointProjective(int x, int y, const ProjectiveMatrix &matrix)
{
    const double v[3] = {double(x), double(y), 1.0};
    double r[3];
    multiplyRowVector(v, matrix, r);
    // The conversion truncates towards zero, so 0.9 and -0.9 both become 0. W must not be 0 for
    // the point.
    return QPoint(int(r[0] / r[2]), int(r[1] / r[2]));
}

bool isConvexQuad(const QPointF quad[4])
{
    int first = 0;
    for (int k = 0; k < 4; ++k) {
        // Adding 3 instead of subtracting 1 keeps the index from going negative: k = 0 looks at
        // corners 3, 0 and 1.
        const int s = turnSign(quad[(k + 3) % 4], quad[k], quad[(k + 1) % 4]);
        if (s == 0)
            return false; // collinear corners: a collapsed shape
        // The first turn sets the expected sign, so either winding direction passes.
        if (k == 0)
            first = s;
        else if (s != first)
            return false;
    }
    return true;
}

namespace {

// Crossing of the segment with the line coord(axis) == value.
bool crossing(const QPointF &a, const QPointF &b, bool xAxis, double value, QPointF &out)
{
    const double ca = xAxis ? a.x() : a.y();
    const double cb = xAxis ? b.x() : b.y();
    if ((ca < value && cb < value) || (ca > value && cb > value))
        return false;
    // A segment lying in the line has no single crossing point.
    if (ca == value && cb == value)
        return false;
    // An end on the line is returned as it is, without the rounding of the interpolation below.
    if (ca == value) {
        out = a;
        return true;
    }
    if (cb == value) {
        out = b;
        return true;
    }
    // The ends lie on opposite sides here, so the divisor is not 0. The coordinate on the axis is
    // then set to the exact value, as a + (b - a) * t may miss it slightly.
    const double t = (value - ca) / (cb - ca);
    out = a + (b - a) * t;
    if (xAxis)
        out.setX(value);
    else
        out.setY(value);
    return true;
}

} // namespace

void IntersectStraightLineSegmentWithRectangle(const QRectF &rect, const QLineF &segment, QLineF &result)
{
    const double l = rect.x(), t = rect.y();
    const double r = rect.x() + rect.width(), b = rect.y() + rect.height();
    // The ends are copied before result is written, so result may be the same object as segment.
    const QPointF p1 = segment.p1(), p2 = segment.p2();
    result = segment;
    if (!(rect.contains(p1) && rect.contains(p2))) {
        QPointF c;
        // Each border is tested against the original ends, not the clipped ones. For the rectangle
        // 0..10 by 0..10, the segment (-5,5)-(15,5) gets p1 = (0,5) here and p2 = (10,5) from the
        // right border. A segment that meets no border is returned unchanged.
        if (crossing(p1, p2, true, l, c) && c.y() >= t && c.y() <= b) {
            if (p1.x() < l)
                result.setP1(c);
            else
                result.setP2(c);
        }
        if (crossing(p1, p2, true, r, c) && c.y() >= t && c.y() <= b) {
            if (p1.x() > r)
                result.setP1(c);
            else
                result.setP2(c);
        }
        if (crossing(p1, p2, false, t, c) && c.x() >= l && c.x() <= r) {
            if (p1.y() < t)
                result.setP1(c);
            else
                result.setP2(c);
        }
        if (crossing(p1, p2, false, b, c) && c.x() >= l && c.x() <= r) {
            if (p1.y() > b)
                result.setP1(c);
            else
                result.setP2(c);
        }
    }
    std::cout << "IntersectStraightLineSegmentWithRectangle:"
              << "\n  rect = l=" << l << ", t=" << t << "\n, r=" << r << ", b=" << b << "  lineSeg = (" << p1.x()
              << "," << p1.y() << ") - (" << p2.x() << "," << p2.y() << ")"
              << "\n  intersected " << result.x1() << "," << result.y1() << ") - (" << result.x2() << ","
              << result.y2() << ")" << std::endl;
}

ParameterControlForRasterization::ParameterControlForRasterization(double tStart, double tEnd, double initialStep,
                                                                   bool hasStart, const QPoint &startPixel,
                                                                   double tolerance, int maxTries)
    : m_tStart(tStart), m_tEnd(tEnd), m_initialStep(initialStep), m_lastPixel(startPixel),
      m_lastPoint(startPixel), m_havePrevious(hasStart), m_tAccepted(tStart), m_step(initialStep),
      m_lower(1 - tolerance), m_upper(1 + tolerance), m_maxTries(maxTries)
{
    // With a start pixel the curve's beginning is already covered, so the walk opens one step
    // further on; otherwise the point at tStart is evaluated first.
    m_t = hasStart ? std::min(tStart + initialStep, tEnd) : tStart;
    m_tNext = m_t;
}

void ParameterControlForRasterization::nextParameter()
{
    // The end is flagged by acceptPoint, so the walk finishes only after the point at tEnd has
    // been judged.
    m_t = m_tNext;
    if (m_endReached)
        m_finished = true;
}

bool ParameterControlForRasterization::acceptPoint(const QPointF &point)
{
    const QPoint pixel(int(std::round(point.x())), int(std::round(point.y())));
    // Without a start pixel the first point only becomes the base for later distances and is not
    // reported for storing.
    if (!m_havePrevious || m_endReached) {
        m_havePrevious = true;
        m_lastPixel = pixel;
        m_lastPoint = point;
        m_tAccepted = m_t;
        m_tries = 0;
        if (!m_endReached)
            m_tNext = std::min(m_t + m_step, m_tEnd);
        return false;
    }
    // The larger axis distance counts, so a diagonal neighbour is also 1 away. It is measured from
    // the last pixel's centre to the unrounded point, which keeps rounding errors from adding up.
    const double d = std::max(std::fabs(point.x() - m_lastPixel.x()), std::fabs(point.y() - m_lastPixel.y()));
    // With tolerance 0.2, distances from 0.8 to 1.2 pass. Once the tries are used up, the next
    // point is taken at any distance, so a jump in the curve cannot stall the walk.
    if (m_tries <= m_maxTries && (d < m_lower || d > m_upper)) {
        search(d);
        return false;
    }
    if (m_t >= m_tEnd) {
        m_endReached = true;
        m_tNext = m_tEnd;
        return false;
    }
    // A point on the same pixel still becomes the new base, but false keeps that pixel from being
    // stored twice.
    const bool moved = pixel != m_lastPixel;
    m_tAccepted = m_t;
    m_tries = 0;
    m_lastPixel = pixel;
    m_lastPoint = point;
    m_tNext = std::min(m_t + m_step, m_tEnd);
    return moved;
}

// Keeps a bracket around distance 1: the farthest parameter found at or below it and the nearest
// at or above it. With m_maxTries = 10, tries 1 to 5 rescale the step, 6 to 10 bisect the bracket,
// and the 11th settles for one of its ends.
void ParameterControlForRasterization::search(double d)
{
    if (m_tries == 0) {
        if (d <= 1) {
            m_belowT = m_t;
            m_belowD = d;
        } else {
            m_belowT = m_tAccepted;
            m_belowD = 0;
        }
        if (d >= 1) {
            m_aboveT = m_t;
            m_aboveD = d;
        } else {
            m_aboveT = m_tEnd;
            m_aboveD = -1000; // none found yet
        }
    } else {
        if (d <= 1 && d > m_belowD) {
            m_belowT = m_t;
            m_belowD = d;
        }
        if (d >= 1 && (m_aboveD < 0 || d < m_aboveD)) {
            m_aboveT = m_t;
            m_aboveD = d;
        }
    }
    ++m_tries;
    if (m_tries <= m_maxTries / 2) {
        // Assumes distance grows in proportion to the parameter: a step of 0.1 that went 4 pixels
        // becomes 0.025. The fixed factor avoids dividing by a distance near 0.
        if (d > 0.001)
            m_step /= d;
        else
            m_step *= 1000;
        // Written as a negation so that NaN is caught along with 0.
        if (!(m_step > 0))
            m_step = m_initialStep;
        m_step = std::min(m_step, m_tEnd - m_tStart);
        m_tNext = m_tAccepted + m_step;
        if (m_tNext > m_tEnd) {
            m_tNext = m_tEnd;
            // The step is cut to what was really taken, since the next rescaling divides it by the
            // distance that step produced.
            m_step = std::max(0.0, m_tEnd - m_tAccepted);
        }
    } else if (m_tries <= m_maxTries) {
        m_tNext = (m_belowT + m_aboveT) / 2;
    } else {
        // Takes the end nearer to 1: distances 0.7 and 1.5 choose the lower. A lower end that
        // hardly moved is refused, and the -1000 marker fails the comparison, leaving tEnd.
        m_tNext = ((m_aboveD - 1) > (1 - m_belowD) && m_belowD > 0.1) ? m_belowT : m_aboveT;
    }
}

void drawDashedOutline(QPainter *painter, double zoomX, double /*zoomY*/, double dashOffset, int style,
                       const std::function<void(QPainter *)> &drawCallback)
{
    static const QColor colours[6] = {QColor(0, 0, 0),     QColor(255, 255, 255), QColor(0, 255, 0),
                                      QColor(0, 255, 255), QColor(255, 0, 255),   QColor(0, 0, 255)};
    QVector<qreal> pattern;
    double step = 8;
    int width = 2;
    if (style == 0) {
        // Dash lengths count in pen widths. One period is 48, six passes of 8, so every colour
        // gets its own sixth; the other pattern has 12, six passes of 2.
        pattern << 4 << 44;
        width = std::max(2, int(zoomX * 0.5));
    } else if (style == 1) {
        // The nearly zero dash shows as a square dot, because the square cap extends it by half a
        // pen width at both ends.
        pattern << 0.001 << 11.999;
        step = 2;
        width = std::max(3, int(zoomX / 1.5));
    }
    for (int k = 0; k < 6; ++k) {
        QPen pen(QBrush(colours[k], Qt::SolidPattern), width, pattern.isEmpty() ? Qt::SolidLine : Qt::DashLine,
                 Qt::SquareCap, Qt::BevelJoin);
        if (!pattern.isEmpty()) {
            pen.setDashPattern(pattern); // custom dash style
            pen.setDashOffset(dashOffset + k * step);
        }
        if (painter)
            painter->setPen(pen);
        if (drawCallback)
            drawCallback(painter);
    }
}

QPolygon diamondPolygon(const AxisParallelRect &rect)
{
    const int xmin = rect.xmin, ymin = rect.ymin, xmax = rect.xmax, ymax = rect.ymax;
    // c and e differ when the extent is odd: 0 to 5 gives 2 and 3, a flat tip of two points, while
    // 0 to 4 gives 2 twice and a single point. The tests below leave out such duplicates.
    const int c = (xmax - xmin) / 2, e = (xmax - xmin + 1) / 2;
    const int f = (ymax - ymin) / 2, h = (ymax - ymin + 1) / 2;
    QPolygon p;
    p << QPoint(xmin + c, ymin);
    if (e != c)
        p << QPoint(xmin + e, ymin);
    p << QPoint(xmax, ymin + f);
    if (h != f)
        p << QPoint(xmax, ymin + h);
    p << QPoint(xmin + e, ymax);
    if (e != c)
        p << QPoint(xmin + c, ymax);
    p << QPoint(xmin, ymin + h);
    if (h != f)
        p << QPoint(xmin, ymin + f);
    // The first point is repeated to close the outline for callers that draw it as a polyline.
    p << QPoint(xmin + c, ymin);
    return p;
}

QPolygonF diamondPolygonF(const AxisParallelRectF &rect)
{
    // e lies 0.5 beyond c whatever the size, and h likewise beyond f, so this form always has nine
    // points.
    const double c = rect.xmin + (rect.xmax - rect.xmin) * 0.5, e = rect.xmin + (rect.xmax - rect.xmin + 1) * 0.5;
    const double f = rect.ymin + (rect.ymax - rect.ymin) * 0.5, h = rect.ymin + (rect.ymax - rect.ymin + 1) * 0.5;
    QPolygonF p;
    p << QPointF(c, rect.ymin) << QPointF(e, rect.ymin) << QPointF(rect.xmax, f) << QPointF(rect.xmax, h)
      << QPointF(e, rect.ymax) << QPointF(c, rect.ymax) << QPointF(rect.xmin, h) << QPointF(rect.xmin, f)
      << QPointF(c, rect.ymin);
    return p;
}
