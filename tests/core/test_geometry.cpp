/*
 * Checks how rectangles, points, regions and pairs are printed, how a rectangle is built from Qt's
 * own, and how a fraction is read from text. The printing checks go through print(), which uses
 * the type's stream operator, so the expected strings pin its output character by character. The
 * two fraction tests run tables of inputs and compare the return value, the fraction left behind
 * and where the stream stands.
 */
#include "core/Geometry.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTextStream>
#include <sstream>

namespace {

template <typename T> std::string print(const T &v)
{
    std::ostringstream os;
    os << v;
    return os.str();
}

} // namespace

TEST(Geometry, RectangleConstructionAndPrinting)
{
    EXPECT_EQ(print(AxisParallelRect()), "AxisParallelRect{ xmin = 0, xmax = -1, ymin = 0, ymax = -1 }");
    EXPECT_TRUE(AxisParallelRect().isEmpty());
    // Both edges belong to the rectangle, so width 4 from x = 2 ends at 2 + 4 - 1 = 5. The second
    // argument pushes the far edges out: with 1 they become 6 and 8.
    EXPECT_EQ(AxisParallelRect::fromQRect(QRect(2, 3, 4, 5), 0), AxisParallelRect(2, 3, 5, 7));
    EXPECT_EQ(AxisParallelRect::fromQRect(QRect(2, 3, 4, 5), 1), AxisParallelRect(2, 3, 6, 8));
    // A rectangle given with negative size is normalised first.
    EXPECT_EQ(AxisParallelRect::fromQRect(QRect(QPoint(5, 7), QPoint(2, 3)), 0), AxisParallelRect(2, 3, 5, 7));
    EXPECT_EQ(AxisParallelRect::fromPoint(QPoint(4, -2)), AxisParallelRect(4, -2, 4, -2));

    // In floating point no 1 is taken off: xmax = 1.5 + 3 + 1 = 5.5, the last 1 being the second
    // argument.
    AxisParallelRectF f(QRectF(1.5, 2, 3, 4), 1);
    EXPECT_EQ(print(f), "AxisParallelRectF{ xmin = 1.5, xmax = 5.5, ymin = 2, ymax = 7 }");
    EXPECT_EQ(f.toQRectF(), QRectF(1.5, 2, 4, 5));
    EXPECT_EQ(print(AxisParallelRectF()), "AxisParallelRectF{ xmin = 0, xmax = -1, ymin = 0, ymax = -1 }");
}

TEST(Geometry, QtDebugPrinters)
{
    EXPECT_EQ(print(QPoint(3, -4)), "(3, -4)");
    EXPECT_EQ(print(QPointF(0.5, 2)), "(0.5, 2)");
    EXPECT_EQ(print(QRect(1, 2, 3, 4)), "QRect(1, 2, 3, 4)");
    EXPECT_EQ(print(QSize(640, 480)), "QSize(640 x 480)");
    EXPECT_EQ(print(std::make_pair(QRect(0, 0, 1, 1), QRect(5, 5, 2, 2))),
              "{ src = QRect(0, 0, 1, 1), dst = QRect(5, 5, 2, 2) }");
    EXPECT_EQ(print(std::make_pair(7, -3)), "( 7, -3 )");
    QRegion region(QRect(0, 0, 2, 2));
    region += QRect(10, 0, 2, 2);
    EXPECT_EQ(print(region), "QRegion( bbox = QRect(0, 0, 12, 2)rects = ( QRect(0, 0, 2, 2) QRect(10, 0, 2, 2) )");
}

TEST(Geometry, ReadFractionFromTextStream)
{
    const struct {
        const char *text;
        bool ok;
        int64_t num, den;
        // What is left unread. For "-5" the minus is gone and the 5 remains.
        const char *rest;
    } cases[] = {
        {"(3,4)", true, 3, 4, ""},
        {"(-3,4)x", true, -3, 4, "x"},
        {"12", true, 12, 1, ""},
        {"12x7", true, 12, 1, "7"},
        {"-5", true, 0, 1, "5"},
        {"(3,0)", false, 0, 1, ""},
        {"(3,-2)", false, 0, 1, ""},
        {"99999999999999999999", false, 0, 1, ""},
    };
    for (const auto &c : cases) {
        QString text = QString::fromLatin1(c.text);
        QTextStream ts(&text);
        Fraction f;
        // No case expects 42, so a reader that leaves the fraction untouched on failure is caught:
        // it must be set to 0/1.
        f.numerator = 42;
        EXPECT_EQ(readFraction(ts, f), c.ok) << c.text;
        EXPECT_EQ(f.numerator, c.num) << c.text;
        EXPECT_EQ(f.denominator, c.den) << c.text;
        EXPECT_EQ(ts.readAll(), QString::fromLatin1(c.rest)) << c.text;
    }
}

TEST(Geometry, ReadFractionFromStdStream)
{
    const struct {
        const char *text;
        bool ok;
        int64_t num, den;
        int next;
    } cases[] = {
        {"(3,4)z", true, 3, 4, 'z'},
        {"12x7", true, 12, 1, 'x'},
        {"-5", true, 0, 1, '-'}, // nothing consumed
        {"(1,0)", false, 0, 1, EOF},
    };
    for (const auto &c : cases) {
        std::istringstream is(c.text);
        Fraction f;
        EXPECT_EQ(readFraction(is, f), c.ok) << c.text;
        EXPECT_EQ(f.numerator, c.num) << c.text;
        EXPECT_EQ(f.denominator, c.den) << c.text;
        // The next character means something only after success; a failed stream gives EOF from
        // peek() whatever is left in it.
        if (c.ok)
            EXPECT_EQ(is.peek(), c.next) << c.text;
        else
            EXPECT_TRUE(is.fail()) << c.text;
    }
}
