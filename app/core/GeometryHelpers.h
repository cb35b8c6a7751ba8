// Matrix edits with a pixel aspect factor, the projective map of a
// quadrilateral onto a rectangle, segment clipping, the parameter walk of
// rasterised curves, dashed outlines and inscribed diamonds.
#pragma once

#include "core/Geometry.h"

#include <QLineF>
#include <QMatrix>
#include <QPoint>
#include <QPointF>
#include <QPolygon>
#include <QPolygonF>
#include <QRectF>
#include <functional>

class QPainter;

void translateMatrix(QMatrix &m, double dx, double dy);
void scaleMatrix(QMatrix &m, double sx, double sy);
// m followed by the rotation (cos, sin / aspect, -sin * aspect, cos).
void rotateMatrixCosSin(QMatrix &m, double cosA, double sinA, double aspect);
// Angle in radians; sine and cosine below 0.0002 in magnitude become 0.
void rotateMatrix(QMatrix &m, double angle, double aspect);
void rotateMatrixQuarter(QMatrix &m, double aspect);
void rotateMatrixQuarterBack(QMatrix &m, double aspect);

// 3 x 3 matrix for row vectors: (x, y, 1) * m = (X, Y, W), point (X/W, Y/W).
struct ProjectiveMatrix {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// rectToQuad gets the map of the rectangle (x0, y0)-(x1, y1) onto the
// quadrilateral (corners in order around it), quadToRect its inverse up to a
// scale factor. 0: affine, 1: projective, -1: empty rectangle or singular map.
int mapQuadToRect(double x0, double y0, double x1, double y1, const QPointF quad[4], ProjectiveMatrix &rectToQuad,
                  ProjectiveMatrix &quadToRect);
void multiplyRowVector(const double vector[3], const ProjectiveMatrix &matrix, double result[3]);
QPoint mapPointProjective(int x, int y, const ProjectiveMatrix &matrix);

// True when the four corner turns have the same non-zero sign.
bool isConvexQuad(const QPointF quad[4]);

// Clips the segment to the rectangle, keeping its direction; reports the
// call on standard output.
void IntersectStraightLineSegmentWithRectangle(const QRectF &rect, const QLineF &segment, QLineF &result);
inline void IntersectStraightLineSegmentWithRectangle(const QRectF &rect, const QPointF &a, const QPointF &b,
                                                      QLineF &result)
{
    IntersectStraightLineSegmentWithRectangle(rect, QLineF(a, b), result);
}

// Walks a curve parameter from tStart to tEnd so that successive points lie
// about one pixel apart. Loop: while (!isFinished()) { p = curve(current());
// if (acceptPoint(p)) store p; nextParameter(); }
class ParameterControlForRasterization {
public:
    ParameterControlForRasterization(double tStart, double tEnd, double initialStep, bool hasStart,
                                     const QPoint &startPixel, double tolerance, int maxTries);
    virtual ~ParameterControlForRasterization() {}

    bool isFinished() const { return m_finished; }
    double current() const { return m_t; }
    void nextParameter();
    bool acceptPoint(const QPointF &point);

    bool done() const { return isFinished(); }
    bool accept(double x, double y) { return acceptPoint(QPointF(x, y)); }
    void advance() { nextParameter(); }

private:
    void search(double d);

    double m_tStart;
    double m_tEnd;
    double m_initialStep;
    QPoint m_lastPixel;
    QPointF m_lastPoint;
    bool m_havePrevious;
    double m_t;
    double m_tAccepted;
    double m_step;
    int m_tries = 0;
    double m_tNext;
    double m_belowT = 0, m_belowD = 0;
    double m_aboveT = 0, m_aboveD = -1000;
    bool m_endReached = false;
    bool m_finished = false;
    double m_lower;
    double m_upper;
    int m_maxTries;
};

// Six passes of coloured, offset dashes; drawCallback draws the outline with
// the painter's current pen.
void drawDashedOutline(QPainter *painter, double zoomX, double zoomY, double dashOffset, int style,
                       const std::function<void(QPainter *)> &drawCallback);
inline void drawDashedOutline(QPainter *painter, double zoom, double dashOffset, int style,
                              const std::function<void(QPainter *)> &drawCallback)
{
    drawDashedOutline(painter, zoom, zoom, dashOffset, style, drawCallback);
}

QPolygon diamondPolygon(const AxisParallelRect &rect);
QPolygonF diamondPolygonF(const AxisParallelRectF &rect);
