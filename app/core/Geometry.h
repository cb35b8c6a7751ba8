// Small geometry value types shared by the rasterisation code, the engine,
// the tools and the layers, and debug printers for Qt geometry.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <cstdint>
#include <istream>
#include <ostream>
#include <utility>

class QTextStream;

// Integer rectangle with inclusive bounds; empty is (0, 0, -1, -1).
struct AxisParallelRect {
    int32_t xmin = 0;
    int32_t ymin = 0;
    int32_t xmax = -1;
    int32_t ymax = -1;

    AxisParallelRect() = default;
    AxisParallelRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) : xmin(x0), ymin(y0), xmax(x1), ymax(y1) {}

    // margin 0: inclusive bounds; margin 1: one past the right and bottom edge.
    static AxisParallelRect fromQRect(const QRect &rect, int margin = 0);
    // The rectangle a drag from one corner to the other spans: the larger
    // corner is exclusive.
    static AxisParallelRect fromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    static AxisParallelRect fromPoint(const QPoint &p) { return fromPoint(p.x(), p.y()); }
    static AxisParallelRect fromPoint(int32_t x, int32_t y) { return AxisParallelRect(x, y, x, y); }

    void set(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        xmin = x0;
        ymin = y0;
        xmax = x1;
        ymax = y1;
    }
    bool isEmpty() const { return xmax < xmin || ymax < ymin; }
    bool operator==(const AxisParallelRect &o) const
    {
        return xmin == o.xmin && ymin == o.ymin && xmax == o.xmax && ymax == o.ymax;
    }
    bool operator!=(const AxisParallelRect &o) const { return !(*this == o); }
};

struct AxisParallelRectF {
    double xmin = 0;
    double ymin = 0;
    double xmax = -1;
    double ymax = -1;

    AxisParallelRectF() = default;
    AxisParallelRectF(double x0, double y0, double x1, double y1) : xmin(x0), ymin(y0), xmax(x1), ymax(y1) {}
    AxisParallelRectF(const QRectF &rect, double margin);
    explicit AxisParallelRectF(const QPointF &p) : xmin(p.x()), ymin(p.y()), xmax(p.x()), ymax(p.y()) {}

    void set(double x0, double y0, double x1, double y1)
    {
        xmin = x0;
        ymin = y0;
        xmax = x1;
        ymax = y1;
    }
    QRectF toQRectF() const { return QRectF(xmin, ymin, xmax - xmin, ymax - ymin); }
    operator QRectF() const { return toQRectF(); }
};

// Tile offsets of the layers: "(n,d)" or a plain integer.
struct Fraction {
    int64_t numerator = 0;
    int64_t denominator = 1;
};

// Both readers give 0/1 and false for a denominator of 0 or below (and for
// a number that does not fit); the stream form then also sets failbit.
bool readFraction(QTextStream &ts, Fraction &f);
bool readFraction(std::istream &is, Fraction &f);

std::ostream &operator<<(std::ostream &os, const AxisParallelRect &r);
std::ostream &operator<<(std::ostream &os, const AxisParallelRectF &r);

std::ostream &operator<<(std::ostream &os, const QPoint &p);
std::ostream &operator<<(std::ostream &os, const QPointF &p);
std::ostream &operator<<(std::ostream &os, const QRect &r);
std::ostream &operator<<(std::ostream &os, const QSize &s);
std::ostream &operator<<(std::ostream &os, const QRegion &r);
// A source and target rectangle pair.
std::ostream &operator<<(std::ostream &os, const std::pair<QRect, QRect> &srcDst);
// An integer offset pair, as the tile transforms hold them.
std::ostream &operator<<(std::ostream &os, const std::pair<int, int> &offset);
