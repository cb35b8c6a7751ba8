// Ruler ticks and numbers for the three units, guides and the cursor mark.
#include "view/Ruler.h"

#include "core/ConfigFile.h"

#include "ViewTestUtil.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace viewtest;

namespace {

struct Ticks {
    // One tick can stand in several lists, because its kinds are bits. The entries of numbered and
    // numbers belong together by index.
    std::vector<int> small, medium, numbered;
    QStringList numbers;
};

Ticks ticksOf(const Ruler &r)
{
    Ticks t;
    for (const Ruler::Tick &k : r.ticks()) {
        if (k.kinds & Ruler::Small)
            t.small.push_back(k.pos);
        if (k.kinds & Ruler::Medium)
            t.medium.push_back(k.pos);
        if (!k.number.isEmpty()) {
            t.numbered.push_back(k.pos);
            t.numbers << k.number;
        }
    }
    return t;
}

struct RulerFixture {
    Ruler ruler{nullptr, Qt::Horizontal};
    RulerFixture()
    {
        ruler.resize(200, Ruler::thickness());
        // The range is far longer than the 200 pixel widget, so the widget's size and not the end
        // of the range limits the ticks.
        ruler.setRange(0, 10000);
    }
};

} // namespace

TEST(RulerTicks, PixelStyle)
{
    RulerFixture f;
    f.ruler.setScale(1, 1, 0);
    Ticks t = ticksOf(f.ruler);
    ASSERT_GE(t.small.size(), 4u);
    // Spacings are compared between the second and third tick, which leaves the first one out of
    // the measurement.
    EXPECT_EQ(t.small[2] - t.small[1], 5);
    EXPECT_EQ(t.medium[2] - t.medium[1], 25);
    EXPECT_EQ(t.numbers.mid(0, 3), (QStringList{"0", "50", "100"}));
    EXPECT_EQ(t.numbered[2] - t.numbered[1], 50);

    f.ruler.setScale(8, 1, 0);
    t = ticksOf(f.ruler);
    // At zoom 8 each image pixel gets its own small tick, and the numbers go up by 10 image
    // pixels, which is 80 on screen.
    EXPECT_EQ(t.small[2] - t.small[1], 8);
    EXPECT_EQ(t.numbers.mid(0, 3), (QStringList{"0", "10", "20"}));
    EXPECT_EQ(t.numbered[2] - t.numbered[1], 80);
}

TEST(RulerTicks, InchStyleFactors)
{
    RulerFixture f;
    // At zoom 1 and 100 dpi the number 3 stands about 300 pixels in, so the fixture's width of 200
    // would be too short.
    f.ruler.resize(400, Ruler::thickness());
    f.ruler.setMetricStyleAndDpi(Ruler::INCH, 100);
    struct Case {
        double zoom;
        QStringList numbers; // after the 0 at the start
        int spacing;         // screen pixels between small ticks
    };
    // The numbering step follows the zoom, with ten small ticks to a step. At zoom 0.1 an inch is
    // 10 pixels, so the step is 10 inches or 100 pixels; at zoom 5 an inch is 500 pixels and the
    // step is 0.1 inch or 50 pixels.
    for (const Case &c : {Case{1, {"1", "2", "3"}, 10}, Case{0.1, {"10", "20"}, 10}, Case{5, {"0.1", "0.2"}, 5}}) {
        f.ruler.setScale(c.zoom, 1, 0);
        const Ticks t = ticksOf(f.ruler);
        ASSERT_GE(t.numbers.size(), c.numbers.size() + 1) << c.zoom;
        EXPECT_EQ(t.numbers.mid(1, c.numbers.size()), c.numbers) << c.zoom;
        ASSERT_GE(t.small.size(), 3u);
        EXPECT_EQ(t.small[2] - t.small[1], c.spacing) << c.zoom;
    }
}

TEST(RulerTicks, ZeroResolutionAndMultiplierAreSafe)
{
    RulerFixture f;
    f.ruler.setMetricStyleAndDpi(Ruler::CM, 0);
    EXPECT_DOUBLE_EQ(f.ruler.dpi, 100);
    f.ruler.setScale(2, 0, 0); // a multiplier of 0 counts as 1
    EXPECT_DOUBLE_EQ(f.ruler.tickZoom, 2);
    f.ruler.setScale(0, 1, 0); // no step: no ticks, and no endless factor search
    EXPECT_TRUE(f.ruler.ticks().isEmpty());
}

TEST(RulerTicks, CountFromEndNumbersTheBottomZero)
{
    Ruler r(nullptr, Qt::Vertical);
    r.resize(Ruler::thickness(), 300);
    r.setRange(0, 200);
    // Counting from the end puts the zero at the far end of the range, so the first tick lies near
    // 200 and not at the top.
    r.setCountFromEnd(true);
    r.setScale(1, 1, 1);
    const QVector<Ruler::Tick> ticks = r.ticks();
    ASSERT_FALSE(ticks.isEmpty());
    EXPECT_EQ(ticks.front().number, "0");
    EXPECT_EQ(ticks.front().pos, 202);
}

TEST(RulerGuides, DoubleClickMakesAndRemovesGuides)
{
    FakeWindow win;
    KanvoxDoc doc{&win};
    KanvoxView view(&win, nullptr, &doc);
    Ruler r(&view, Qt::Horizontal);
    r.setRange(0, 1000);
    r.setScale(4, 1, 0);
    r.toggleGuide(QPoint(41, 0));
    ASSERT_EQ(r.verticalGuides.size(), 1);
    // Position 41 at zoom 4 falls in image pixel 10, since 41 / 4 = 10.25. The guide keeps that
    // image pixel, not the screen position.
    EXPECT_EQ(r.verticalGuides[0]->pixelCoordInRuler, 10);
    EXPECT_EQ(r.verticalGuides[0]->pos().x(), 42); // floor(10 * 4 + 2)
    r.toggleGuide(QPoint(48, 0)); // 6 px from the line: a second guide
    EXPECT_EQ(r.verticalGuides.size(), 2);
    r.toggleGuide(QPoint(45, 0)); // within 3 px of the first
    ASSERT_EQ(r.verticalGuides.size(), 1);
    // The guide at 42 is gone and the one made at 48 (48 / 4 = 12) is left, so the click removed
    // the near guide and added none.
    EXPECT_EQ(r.verticalGuides[0]->pixelCoordInRuler, 12);

    r.setScale(2, 1, 0); // the guide stays on its image pixel
    r.updateGuides();
    // The line stands in the middle of its image pixel: 12 * 2 + 1 = 25 at zoom 2.
    EXPECT_EQ(r.verticalGuides[0]->pos().x(), 25);
    r.setRange(0, 20);
    // At 25 the guide lies past the new end of the range at 20.
    r.removeGuides(false);
    EXPECT_TRUE(r.verticalGuides.isEmpty());
}

TEST(RulerCursor, OutsideTheRangeIsIgnored)
{
    RulerFixture f;
    f.ruler.setRange(0, 100);
    f.ruler.setCursorPos(50);
    EXPECT_EQ(f.ruler.model.value(), 50);
    EXPECT_TRUE(f.ruler.repaintPending);
    f.ruler.setCursorPos(101);
    // 101 is just past the end, so the last accepted position stays.
    EXPECT_EQ(f.ruler.model.value(), 50);
}

TEST(RulerInfoBox, TextsAndStyleRequests)
{
    RulerInfo box(nullptr, "rInfo", 1);
    EXPECT_EQ(box.text(), "inch");
    box.setStyle(2);
    EXPECT_EQ(box.text(), "cm");
    // A style without a text of its own leaves the box empty.
    box.setStyle(5);
    EXPECT_EQ(box.text(), "");
}

TEST(RulerInfoBox, DrawsInTheWidgetsFontAtTheSmallSize)
{
    // Family, weight and slant stay the box's own; only the size changes.
    RulerInfo box(nullptr, "rInfo", 1);
    const QFont font(QStringLiteral("DejaVu Sans"), 20, QFont::Bold, true);
    // If both sizes were equal, the comparison below could not tell which one the box used.
    ASSERT_NE(getFontSmallPt(), font.pointSize());
    box.setFont(font);
    box.resize(90, 40);
    const QImage shown = box.grab().toImage();
    box.setStyle(5); // no text
    // The empty box supplies the background, and the text is then painted over it by hand. Using
    // the same format keeps the two images comparable.
    QImage expected = box.grab().toImage().convertToFormat(shown.format());
    {
        QPainter p(&expected);
        QFont small = font;
        small.setPointSize(getFontSmallPt());
        p.setFont(small);
        p.setPen(box.palette().color(QPalette::WindowText));
        // The baseline comes from the height of the box's own 20 point font, although the text is
        // drawn in the small one.
        p.drawText(1, QFontMetrics(font).height(), QStringLiteral("inch"));
    }
    // The box has no text at this point, so this rules out a match between two blank images.
    EXPECT_NE(shown, box.grab().toImage().convertToFormat(shown.format()));
    EXPECT_EQ(shown, expected);
}

TEST(RulerGuides, ViewDeletedBeforeTheRuler)
{
    FakeWindow win;
    KanvoxDoc doc{&win};
    // Held by pointer so that the view can be destroyed while the ruler is still alive, the
    // reverse of the usual order on the stack.
    auto view = std::make_unique<KanvoxView>(&win, nullptr, &doc);
    Ruler r(view.get(), Qt::Vertical);
    r.setRange(0, 100);
    r.toggleGuide(QPoint(0, 10));
    ASSERT_EQ(r.horizontalGuides.size(), 1);
    view.reset(); // takes its guides along
    // The ruler must drop the guides from its list when they go, or it would keep pointers to
    // deleted objects.
    EXPECT_TRUE(r.horizontalGuides.isEmpty());
}
