/*
 * Builds rectangles from Qt ones or from loose corners, reads fractions from Qt and standard
 * streams, and prints geometry types as text. Both readFraction overloads take "(num,den)" or a
 * bare run of digits and pass the result through acceptFraction. Input that is rejected leaves a
 * default Fraction and returns false, while an opening character of another kind gives the default
 * and true.
 */
#include "core/Geometry.h"

#include <algorithm>

#include <QString>
#include <QTextStream>

AxisParallelRect AxisParallelRect::fromQRect(const QRect &rect, int margin)
{
    // QRect::right() is left + width - 1, so QRect(10, 20, 5, 5) ends at 14 across with margin 0
    // and at 15 with margin 1. Normalizing first keeps a negative width or height from swapping
    // the edges.
    const QRect r = rect.normalized();
    return AxisParallelRect(r.left(), r.top(), r.right() + margin, r.bottom() + margin);
}

AxisParallelRect AxisParallelRect::fromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Corners may come in any order and the larger coordinate is left out: 10 and 2 give 2 to 9.
    // Equal coordinates give a maximum one below the minimum.
    return AxisParallelRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) - 1, std::max(y1, y2) - 1);
}

AxisParallelRectF::AxisParallelRectF(const QRectF &rect, double margin)
{
    const QRectF r = rect.normalized();
    xmin = r.x();
    ymin = r.y();
    // No 1 is taken off here, unlike the integer edges: x 1, width 3 and margin 0.5 give 4.5.
    xmax = r.x() + r.width() + margin;
    ymax = r.y() + r.height() + margin;
}

namespace {

bool acceptFraction(Fraction &f, int64_t num, int64_t den)
{
    // The denominator is kept positive, so the sign lives in the numerator. Nothing is reduced: 2
    // over 4 stays as it is.
    if (den <= 0) {
        f = Fraction();
        return false;
    }
    f.numerator = num;
    f.denominator = den;
    return true;
}

} // namespace

bool readFraction(QTextStream &ts, Fraction &f)
{
    char c = 0;
    ts >> c;
    if (ts.status() != QTextStream::Ok) {
        f = Fraction();
        return false;
    }
    if (c == '(') {
        qint64 num = 0;
        qint64 den = 0;
        char comma = 0, close = 0;
        ts >> num >> comma >> den >> close;
        if (ts.status() != QTextStream::Ok) {
            f = Fraction();
            return false;
        }
        return acceptFraction(f, num, den);
    }
    if (c >= '0' && c <= '9') {
        QString digits = QString(QLatin1Char(c));
        for (;;) {
            char d = 0;
            ts >> d;
            if (ts.status() != QTextStream::Ok) {
                ts.resetStatus(); // end of the text ends the number
                break;
            }
            if (d < '0' || d > '9')
                break; // the character after the digits is consumed
            digits.append(QLatin1Char(d));
        }
        // Fails when the digits exceed 64 bits.
        bool ok = false;
        const qint64 num = digits.toLongLong(&ok);
        if (!ok) {
            f = Fraction();
            return false;
        }
        return acceptFraction(f, num, 1);
    }
    // The character just read is already consumed here, whereas the std::istream overload only
    // peeks and leaves it in place.
    f = Fraction();
    return true;
}

bool readFraction(std::istream &is, Fraction &f)
{
    // Peeking skips no white space, so a leading blank leads to the default fraction. So does the
    // end of the stream, which returns true here but false in the QTextStream overload.
    const int c = is.peek();
    if (c == '(') {
        char open = 0, comma = 0, close = 0;
        long long num = 0, den = 0;
        is >> open >> num >> comma >> den >> close;
        if (!is || !acceptFraction(f, num, den)) {
            f = Fraction();
            // A denominator of zero or less parses well, so the stream must be failed by hand for
            // callers that test it.
            is.setstate(std::ios::failbit);
            return false;
        }
        return true;
    }
    if (c >= '0' && c <= '9') {
        long long num = 0;
        is >> num;
        if (!is) {
            f = Fraction();
            return false;
        }
        return acceptFraction(f, num, 1);
    }
    f = Fraction();
    return true;
}

std::ostream &operator<<(std::ostream &os, const AxisParallelRect &r)
{
    return os << "AxisParallelRect{ xmin = " << r.xmin << ", xmax = " << r.xmax << ", ymin = " << r.ymin
              << ", ymax = " << r.ymax << " }";
}

std::ostream &operator<<(std::ostream &os, const AxisParallelRectF &r)
{
    return os << "AxisParallelRectF{ xmin = " << r.xmin << ", xmax = " << r.xmax << ", ymin = " << r.ymin
              << ", ymax = " << r.ymax << " }";
}

std::ostream &operator<<(std::ostream &os, const QPoint &p)
{
    return os << "(" << p.x() << ", " << p.y() << ")";
}

std::ostream &operator<<(std::ostream &os, const QPointF &p)
{
    return os << "(" << p.x() << ", " << p.y() << ")";
}

std::ostream &operator<<(std::ostream &os, const QRect &r)
{
    // Prints the size, not the far corner: edges 10 to 14 show as 5.
    return os << "QRect(" << r.x() << ", " << r.y() << ", " << (r.right() - r.left() + 1) << ", "
              << (r.bottom() - r.top() + 1) << ")";
}

std::ostream &operator<<(std::ostream &os, const QSize &s)
{
    return os << "QSize(" << s.width() << " x " << s.height() << ")";
}

std::ostream &operator<<(std::ostream &os, const QRegion &r)
{
    os << "QRegion( bbox = " << r.boundingRect() << "rects = (";
    for (const QRect &rect : r)
        os << " " << rect;
    return os << " )";
}

std::ostream &operator<<(std::ostream &os, const std::pair<QRect, QRect> &srcDst)
{
    return os << "{ src = " << srcDst.first << ", dst = " << srcDst.second << " }";
}

// Argument-dependent lookup searches only std for these types, so code in a namespace with its own
// operator<< does not find this one unaided.
std::ostream &operator<<(std::ostream &os, const std::pair<int, int> &offset)
{
    return os << "( " << offset.first << ", " << offset.second << " )";
}
