// Where the selected colour is used: timed and lasting highlight and blink.
// They change only what the renderer shows, never the image's colours.
#include "ViewTestUtil.h"

#include "core/UiHooks.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

using namespace viewtest;

namespace {

// Drives a KanvoxView by key presses and compares the colour table the renderer shows with the one
// the image holds. The fixture replaces the view's timer with a list of scheduled calls and the
// beep with a counter, so tick() moves time on by hand and nothing waits. A highlight or blink has
// ended when shown() is the image's own table again, which is checked by pointer and not by
// colour.
struct HighlightFixture {
    FakeWindow win;
    KanvoxDoc doc{&win};
    std::unique_ptr<KanvoxView> view;
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    int beeps = 0;
    BeepHook oldBeep;
    uint32_t original[256];

    HighlightFixture()
    {
        // Colours 0 and 1 alternate over the image, 2 is at one pixel far from the origin, and 3
        // is in the table but used by no pixel.
        doc.createNewLayer(indexedImage(400, 100, {0xFF202020, 0xFFC8C8C8, 0xFF0000FF, 0xFF00FF00},
                                        [](int x, int y) { return x == 300 && y == 40 ? 2 : (x + y) % 2; }),
                           nullptr, 0, 0);
        view = std::make_unique<KanvoxView>(&win, nullptr, &doc);
        view->setScheduler([this](int ms, std::function<void()> fn) { scheduled.emplace_back(ms, std::move(fn)); });
        view->resize(120, 80);
        view->documentChangedSlot();
        oldBeep = setBeepHook([this] { ++beeps; });
        std::memcpy(original, layer()->imageBuf.colorTable(), sizeof original);
    }
    // The hook captures this fixture, so it must be gone before the fixture is.
    ~HighlightFixture() { setBeepHook(oldBeep); }
    Layer *layer() { return doc.mainLayer; }
    const uint32_t *shown() { return win.viewRenderer()->colorTableFor(layer()->imageBuf); }
    bool imageUnchanged() { return std::memcmp(original, layer()->imageBuf.colorTable(), sizeof original) == 0; }
    // Runs the oldest scheduled call.
    void tick()
    {
        ASSERT_FALSE(scheduled.empty());
        // The call is copied and taken off the list before it runs, as it may schedule the next
        // one and so change the vector.
        auto fn = scheduled.front().second;
        scheduled.erase(scheduled.begin());
        fn();
    }
};

} // namespace

TEST(Highlight, ColoursForLightAndDarkSelections)
{
    uint32_t saved[256] = {}, out[256];
    saved[0] = qRgb(200, 200, 200); // lum 200
    saved[1] = qRgb(100, 50, 20);
    saved[2] = qRgb(40, 40, 40); // lum 40
    KanvoxView::highlightTable(saved, out, 0, nullptr);
    // The selected light colour goes a quarter of the way to white: 55 * 0.75 is cut to 41, giving
    // 214. The others drop to a fifth, 100, 50, 20 to 20, 10, 4.
    EXPECT_EQ(out[0], qRgb(255 - int(55 * 0.75), 255 - int(55 * 0.75), 255 - int(55 * 0.75)));
    EXPECT_EQ(out[1], qRgb(20, 10, 4));
    KanvoxView::highlightTable(saved, out, 2, nullptr);
    // A dark selection works the other way: it keeps three quarters, 40 to 30, and the others move
    // to a fifth of their distance from white, 100 to 224.
    EXPECT_EQ(out[2], qRgb(30, 30, 30));
    EXPECT_EQ(out[1], qRgb(255 - 155 / 5, 255 - 205 / 5, 255 - 235 / 5));
    uint8_t prot[256] = {};
    prot[1] = 1;
    KanvoxView::highlightTable(saved, out, 2, prot);
    // A protected colour is treated like the selected one: 100, 50, 20 times 0.75, cut to whole
    // numbers.
    EXPECT_EQ(out[1], qRgb(75, 37, 15));
}

TEST(Highlight, TimedHighlightLastsTwoTicksAndLeavesTheImage)
{
    HighlightFixture f;
    f.layer()->fgNum = 1;
    QTest::keyClick(f.view.get(), Qt::Key_Asterisk);
    EXPECT_NE(f.shown()[0], f.original[0]);
    EXPECT_TRUE(f.imageUnchanged());
    ASSERT_EQ(f.scheduled.size(), 1u);
    EXPECT_EQ(f.scheduled[0].first, 1000);
    QTest::keyClick(f.view.get(), Qt::Key_Asterisk); // one second more
    f.tick();
    EXPECT_NE(f.shown()[0], f.original[0]);
    f.tick();
    EXPECT_NE(f.shown()[0], f.original[0]);
    f.tick(); // restores
    EXPECT_EQ(f.shown(), f.layer()->imageBuf.colorTable());
    EXPECT_TRUE(f.scheduled.empty());
    EXPECT_TRUE(f.imageUnchanged());
}

TEST(Highlight, LastingHighlightTogglesBack)
{
    HighlightFixture f;
    f.layer()->fgNum = 0;
    QTest::keyClick(f.view.get(), Qt::Key_Slash);
    EXPECT_NE(f.shown()[1], f.original[1]);
    QTest::keyClick(f.view.get(), Qt::Key_Slash);
    EXPECT_EQ(f.shown(), f.layer()->imageBuf.colorTable());
    EXPECT_TRUE(f.imageUnchanged());
}

TEST(Highlight, BlinkFourStepsAndBeeps)
{
    HighlightFixture f;
    f.layer()->fgNum = 3; // not in the image
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    EXPECT_EQ(f.beeps, 1);
    EXPECT_TRUE(f.scheduled.empty());

    // At zoom 2 the 120 x 80 view shows at most 60 x 40 image pixels, so (300, 40) starts out of
    // sight and Shift has to scroll to it.
    f.view->scale(2, 2, true, 0, 0);
    f.layer()->fgNum = 2; // only at (300, 40)
    QTest::keyClick(f.view.get(), Qt::Key_Return, Qt::ShiftModifier);
    const QRect shown = f.view->visibleRectInImageCoords();
    EXPECT_TRUE(shown.contains(QRect(300, 40, 10, 10))) << shown.x() << "," << shown.y();
    // The mask flips the top bit of red, green and blue and leaves alpha: 0xFF0000FF becomes
    // 0xFF80807F.
    EXPECT_EQ(f.shown()[2], f.original[2] ^ 0x808080u);
    // The first step is shown at once and the other three are scheduled together.
    ASSERT_EQ(f.scheduled.size(), 3u);
    QTest::keyClick(f.view.get(), Qt::Key_Return); // a blink is running
    EXPECT_EQ(f.beeps, 2);
    for (int i = 0; i < 3; ++i)
        f.tick();
    EXPECT_EQ(f.shown(), f.layer()->imageBuf.colorTable());
    EXPECT_TRUE(f.imageUnchanged());
}

TEST(Highlight, NotIndexedDoesNothing)
{
    HighlightFixture f;
    f.layer()->imageBuf = trueImage(4, 4, 24, [](int, int) { return qRgb(1, 2, 3); });
    f.view->highlightSelectedColor(false);
    f.view->blinkSelectedColor(false);
    EXPECT_EQ(f.beeps, 0);
    EXPECT_TRUE(f.scheduled.empty());
}
