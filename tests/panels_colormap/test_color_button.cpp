// The colour button: its swatch, its number and its right click.
#include "colormap_test_env.h"

#include "core/ConfigFile.h"
#include "panels/ColorButton.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace cmaptest;

namespace {

// The button as it paints, against the swatch with the number in that pen
// drawn over a plain fill of the colour.
void expectShows(ColorButton& b, QRgb colour, const QString& text, Qt::GlobalColor pen)
{
    b.resize(30, 30);
    const QImage shown = render(&b);
    // Starting from a copy keeps the border outside the swatch identical, so only the fill and the
    // number can make the images differ.
    QImage wanted = shown.copy();
    {
        QPainter p(&wanted);
        p.fillRect(QRect(2, 2, 26, 26), QColor(colour));
        p.setPen(pen);
        // The number must be drawn in the button's own font, or the glyphs would not match pixel
        // for pixel.
        p.setFont(b.font());
        p.drawText(QRect(0, 0, 30, 30), Qt::AlignCenter, text);
    }
    EXPECT_EQ(shown, wanted) << "should read " << text.toStdString();
    EXPECT_EQ(shown.pixel(4, 4), QColor(colour).rgb());
}

} // namespace

TEST(ColorButton, ShowsItsEntryInContrast)
{
    // With a name the button starts as red with index -1 and a fixed minimum size.
    ColorButton named(nullptr, "swatch");
    EXPECT_EQ(named.objectName(), QStringLiteral("swatch"));
    EXPECT_EQ(named.colorIndex(), -1);
    EXPECT_EQ(named.minimumSize(), QSize(30, 30));
    expectShows(named, qRgb(255, 0, 0), QStringLiteral("-1"), Qt::white);
    // The first palette number is added while painting: the same button now reads -1 + 1 = 0
    // without a new setColor.
    setFirstPaletteColor(1);
    expectShows(named, qRgb(255, 0, 0), QStringLiteral("0"), Qt::white);
    named.setColor(qRgb(255, 255, 255), 5);
    expectShows(named, qRgb(255, 255, 255), QStringLiteral("6"), Qt::black);
    // The setting is shared by the whole test program, so it goes back to 0 for the tests that
    // follow.
    setFirstPaletteColor(0);
    named.setColor(qRgb(100, 100, 100), 5);
    expectShows(named, qRgb(100, 100, 100), QStringLiteral("5"), Qt::white);

    // Without a name the button starts with index 0, no valid colour and no minimum size; 30 x 30
    // is only its hint.
    ColorButton plain(nullptr);
    EXPECT_EQ(plain.colorIndex(), 0);
    EXPECT_FALSE(plain.color().isValid());
    EXPECT_EQ(plain.minimumSize(), QSize(0, 0));
    EXPECT_EQ(plain.sizeHint(), QSize(30, 30));
}

TEST(ColorButton, OnlyARightClickIsAnnounced)
{
    ColorButton b(nullptr, "swatch");
    b.resize(30, 30);
    b.show();
    QSignalSpy right(&b, &ColorButton::rightBtnClicked);
    QTest::mouseClick(&b, Qt::LeftButton);
    QTest::mouseClick(&b, Qt::MiddleButton);
    EXPECT_EQ(right.count(), 0);
    // Left and middle clicks also leave the swatch at its starting red.
    EXPECT_EQ(b.color(), QColor(255, 0, 0));
    QTest::mouseClick(&b, Qt::RightButton);
    EXPECT_EQ(right.count(), 1);
}
