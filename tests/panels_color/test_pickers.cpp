// Hue/saturation field, value strip, numeric fields and their validator.
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include "panels/ColorPickers.h"

using namespace colordialog;

namespace {

// Also used for moves: the left button is passed as held, so a move counts as a drag.
void press(QWidget* w, const QPoint& p, QEvent::Type type = QEvent::MouseButtonPress)
{
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

bool isBlack(QRgb p)
{
    // Masks out the alpha byte, because an opaque black pixel is 0xff000000 and not 0.
    return (p & 0xffffff) == 0;
}

} // namespace

TEST(ColorPicker, CrossSitsAtTheHueAndSaturation)
{
    // The positions below hold for the full-size field; a compact dialog built earlier in the same
    // process would change them.
    ASSERT_EQ(pickerFieldSize(), QSize(220, 200));
    QColorPicker cp(nullptr, "qt_colorpicker");
    cp.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    cp.resize(cp.minimumSize());
    // Hue falls from left to right: 180 lies at 180 * 219 / 360 = 109.5, cut to 109. Full
    // saturation is the top row.
    EXPECT_EQ(QColorPicker::pointOf(180, 255), QPoint(109, 0));
    cp.setCol(180, 255);
    const QImage img = cp.grab().toImage();
    const QPoint c = cp.contentsRect().topLeft();
    // The horizontal arm is probed at x = 100 and x = 119 and must have ended by x = 120.
    EXPECT_TRUE(isBlack(img.pixel(c + QPoint(109 - 9, 0))));
    EXPECT_TRUE(isBlack(img.pixel(c + QPoint(109 + 10, 1))));
    EXPECT_TRUE(isBlack(img.pixel(c + QPoint(110, 10))));
    EXPECT_FALSE(isBlack(img.pixel(c + QPoint(109 + 11, 0))));
    // the field itself: hue 0 at the right edge, grey at the bottom, value 200
    const int bottom = cp.contentsRect().height() - 1;
    // The field is painted at value 200 whatever the colour. In row 199 the saturation is 255 -
    // 199 * 255 / 199 = 0, a grey.
    EXPECT_EQ(img.pixel(c + QPoint(30, bottom)),
              QColor::fromHsv(QColorPicker::hueAt(QPoint(30, 0)), 255 - bottom * 255 / 199, 200).rgb());
    int h, s, v;
    QColor(img.pixel(c + QPoint(40, 50))).getHsv(&h, &s, &v);
    EXPECT_NEAR(v, 200, 1);
    // 40 * 360 / 219 is 65 in whole numbers, so hue 295 is expected; the tolerance covers the
    // rounding in the trip through RGB.
    EXPECT_NEAR(h, 360 - 40 * 360 / 219, 2);
}

TEST(ColorPicker, PointsAndColoursAgreeWithinOneStep)
{
    for (int y = 0; y < 200; y += 3)
        for (int x = 0; x < 220; x += 3) {
            // The left edge works out as hue 360, which is bounded to 359 because that is the
            // highest hue the field holds.
            const int h = qBound(0, QColorPicker::hueAt(QPoint(x, y)), 359);
            const int s = QColorPicker::saturationAt(QPoint(x, y));
            const QPoint back = QColorPicker::pointOf(h, s);
            // Both conversions cut to whole numbers, so the way back may miss by one pixel.
            ASSERT_LE(std::abs(back.x() - x), 1) << x << "," << y;
            ASSERT_LE(std::abs(back.y() - y), 1) << x << "," << y;
        }
}

TEST(ColorPicker, PressAndMoveAnnounceTheClampedColour)
{
    QColorPicker cp(nullptr, "qt_colorpicker");
    cp.resize(cp.minimumSize());
    QSignalSpy spy(&cp, &QColorPicker::newCol);
    press(&cp, QPoint(0, 0));
    // Below the field the saturation stops at 0, while the hue still follows x: 360 - 109 * 360 /
    // 219 = 181.
    press(&cp, QPoint(109, 250), QEvent::MouseMove);
    press(&cp, QPoint(-20, 10), QEvent::MouseMove);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0), (QList<QVariant>{359, 255}));
    EXPECT_EQ(spy.at(1), (QList<QVariant>{360 - 109 * 360 / 219, 0}));
    EXPECT_EQ(spy.at(2).at(0).toInt(), 359);
    EXPECT_EQ(cp.hue(), 359);
    // setCol clamps and announces nothing
    cp.setCol(500, -4);
    EXPECT_EQ(cp.hue(), 359);
    EXPECT_EQ(cp.saturation(), 0);
    EXPECT_EQ(spy.count(), 3);
}

TEST(ColorLuminancePicker, ValuesAlongTheStrip)
{
    QColorLuminancePicker lp(nullptr, "qt_luminance_picker");
    // Height 109 leaves 100 steps between y = 4, value 255, and y = 104, value 0.
    lp.resize(20, 109);
    EXPECT_EQ(lp.valueAt(4), 255);
    EXPECT_EQ(lp.valueAt(104), 0);
    EXPECT_EQ(lp.yOf(255), 4);
    EXPECT_EQ(lp.yOf(0), 104);

    lp.setCol(0, 255, 100);
    QSignalSpy spy(&lp, &QColorLuminancePicker::newHsv);
    press(&lp, QPoint(5, 4));
    press(&lp, QPoint(5, 104), QEvent::MouseMove);
    press(&lp, QPoint(5, 150), QEvent::MouseMove); // below the strip: clamped to 0
    // The third event is announced although the value was already 0: every press or move sends a
    // signal, changed or not.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0), (QList<QVariant>{0, 255, 255}));
    EXPECT_EQ(spy.at(1), (QList<QVariant>{0, 255, 0}));
    EXPECT_EQ(spy.at(2), (QList<QVariant>{0, 255, 0}));

    lp.setCol(0, 255, 255);
    const QImage img = lp.grab().toImage();
    // Two rows below the top the value is 255 - 2 * 255 / 100 = 250.
    EXPECT_EQ(img.pixel(8, 6), QColor::fromHsv(0, 255, 250).rgb()); // gradient row 2
    EXPECT_EQ(img.pixel(18, 4), lp.palette().windowText().color().rgb()); // arrow at y 4
}

TEST(ColorLuminancePicker, TinyStripsPaintAndTakePresses)
{
    // Height 109 gives 100 steps, so height 9 leaves none and the others fewer still. Painting and
    // valueAt must not divide by that number.
    for (int h : {9, 5, 0}) {
        QColorLuminancePicker lp(nullptr, "qt_luminance_picker");
        lp.resize(20, h);
        lp.setCol(120, 200, 50);
        lp.grab();
        // Covers points above, inside and below the tiny strip.
        for (int y = -2; y < 12; ++y)
            press(&lp, QPoint(3, y));
        EXPECT_GE(lp.value(), 0);
        EXPECT_LE(lp.value(), 255);
    }
}

TEST(ColIntValidator, NumbersBeyondTheTopBecomeTheTop)
{
    struct Case {
        int top;
        const char* in;
        const char* out;
        int pos;
        QValidator::State state;
    };
    // A number over the top is rewritten to the top and the cursor moves from 2 to the end, 3, yet
    // the state is still Intermediate. Text within range or empty keeps its cursor, and a minus
    // sign is invalid because the range starts at 0.
    const Case cases[] = {{255, "300", "255", 3, QValidator::Intermediate},
                          {360, "361", "360", 3, QValidator::Intermediate},
                          {255, "999", "255", 3, QValidator::Intermediate},
                          {255, "200", "200", 2, QValidator::Acceptable},
                          {255, "", "", 2, QValidator::Intermediate},
                          {255, "-5", "-5", 2, QValidator::Invalid}};
    for (const Case& c : cases) {
        QColIntValidator v(0, c.top, nullptr);
        QString s = QString::fromLatin1(c.in);
        int pos = 2;
        EXPECT_EQ(v.validate(s, pos), c.state) << c.in;
        EXPECT_EQ(s, QString::fromLatin1(c.out)) << c.in;
        EXPECT_EQ(pos, c.pos) << c.in;
    }
    QColNumLineEdit edit(nullptr);
    EXPECT_EQ(edit.sizeHint().width(), 45);
    EXPECT_EQ(edit.maxLength(), 3);
}

namespace {

struct Fields {
    QColorShower cs{nullptr, "qt_colorshower"};
    // The order hue, saturation, value, red, green, blue is the one that the numbers() lists below
    // rely on.
    QList<QLineEdit*> all() const
    {
        return {cs.hueEdit(), cs.satEdit(), cs.valEdit(), cs.redEdit(), cs.greenEdit(), cs.blueEdit()};
    }
    QStringList texts() const
    {
        QStringList t;
        for (QLineEdit* e : all())
            t << e->text();
        return t;
    }
    // The last of the three with its signal, as typing does.
    void type(QLineEdit* a, QLineEdit* b, QLineEdit* c, int x, int y, int z)
    {
        {
            // Without the blockers the first two texts would each trigger a conversion, rewriting
            // other fields halfway and sending extra signals. The blockers end with the inner
            // scope, before the last text is set.
            const QSignalBlocker ba(a), bb(b);
            a->setText(QString::number(x));
            b->setText(QString::number(y));
        }
        c->setText(QString::number(z));
    }
};

QStringList numbers(std::initializer_list<int> l)
{
    QStringList t;
    for (int n : l)
        t << QString::number(n);
    return t;
}

} // namespace

TEST(ColorShower, SetRgbFillsEveryFieldSilently)
{
    Fields f;
    QSignalSpy spy(&f.cs, &QColorShower::newCol);
    f.cs.setRgb(qRgb(255, 0, 0));
    EXPECT_EQ(f.texts(), numbers({0, 255, 255, 255, 0, 0}));
    f.cs.setRgb(qRgb(90, 90, 90));
    // A grey has no hue and shows -1, with saturation 0.
    EXPECT_EQ(f.texts(), numbers({-1, 0, 90, 90, 90, 90}));
    EXPECT_EQ(f.cs.sample()->color(), QColor(90, 90, 90));
    f.cs.showHsv(240, 255, 128);
    EXPECT_EQ(f.cs.currentColor(), QColor::fromHsv(240, 255, 128).rgb());
    EXPECT_EQ(f.texts(), numbers({240, 255, 128, 0, 0, 128}));
    EXPECT_EQ(spy.count(), 0);
}

TEST(ColorShower, TypedFieldsAgreeWithTheToolkitConversion)
{
    const QRgb table[] = {qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(0, 0, 255),     qRgb(12, 200, 99),
                          qRgb(250, 250, 1), qRgb(1, 2, 3),     qRgb(128, 128, 128), qRgb(0, 0, 0),
                          qRgb(255, 255, 255), qRgb(77, 13, 201), qRgb(200, 100, 150)};
    for (QRgb rgb : table) {
        Fields f;
        QSignalSpy spy(&f.cs, &QColorShower::newCol);
        f.type(f.cs.redEdit(), f.cs.greenEdit(), f.cs.blueEdit(), qRed(rgb), qGreen(rgb), qBlue(rgb));
        int h, s, v;
        QColor(rgb).getHsv(&h, &s, &v);
        EXPECT_EQ(f.texts(), numbers({h, s, v, qRed(rgb), qGreen(rgb), qBlue(rgb)})) << std::hex << rgb;
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toUInt(), rgb);

        // Hue -1 marks a grey, and it is not a number that can be typed into the hue field, so the
        // way back is left out.
        if (h < 0)
            continue;
        // A fresh set of fields, so nothing left from the RGB half can make the HSV half pass.
        Fields g;
        QSignalSpy spyHsv(&g.cs, &QColorShower::newCol);
        g.type(g.cs.hueEdit(), g.cs.satEdit(), g.cs.valEdit(), h, s, v);
        // Converted again from HSV, because rounding to whole numbers may not lead back to exactly
        // the same RGB.
        const QRgb expect = QColor::fromHsv(h, s, v).rgb();
        EXPECT_EQ(g.cs.currentColor(), expect) << std::hex << rgb;
        EXPECT_EQ(g.texts(), numbers({h, s, v, qRed(expect), qGreen(expect), qBlue(expect)}));
        ASSERT_EQ(spyHsv.count(), 1);
    }
}

TEST(ColorShower, OutOfRangeTextsStillGiveAValidColour)
{
    Fields f;
    // Hue is set last and so triggers the conversion; 360 is a full turn and comes out as hue 0,
    // pure red.
    f.type(f.cs.satEdit(), f.cs.valEdit(), f.cs.hueEdit(), 255, 255, 360);
    EXPECT_EQ(f.cs.currentColor(), QColor::fromHsv(0, 255, 255).rgb());
    EXPECT_EQ(f.cs.hue(), 0);
    // the field turns red 300 into 255; an empty field is 0
    f.type(f.cs.greenEdit(), f.cs.blueEdit(), f.cs.redEdit(), 9, 7, 300);
    EXPECT_EQ(f.cs.redEdit()->text(), QStringLiteral("255"));
    EXPECT_EQ(f.cs.currentColor(), qRgb(255, 9, 7));
    // No blocker here, so clearing green alone recomputes the colour at once, with red and blue
    // kept.
    f.cs.greenEdit()->setText(QString());
    EXPECT_EQ(f.cs.currentColor(), qRgb(255, 0, 7));
}
