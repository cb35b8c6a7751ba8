// The airbrush and the smudge: dot shapes, the timer against early moves
// on an injected clock, protected colours, the circle, masked sources.
#include "PaintToolsFixture.h"

#include "tools/SprayOptions.h"
#include "widgets/SpinBoxTrampoline.h"
#include "tools/SprayPropWid.h"
#include "tools/SprayTool.h"

#include <kplatform.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

using namespace toolstest;

namespace {

// Plain fields take the place of the widgets, so a test can set the options directly and also read
// what the tool writes back through the setters.
struct FakeSprayPanel : PropWidgetWrapper<QWidget>, SprayOptions {
    int points = 0, rad = 0;
    bool centre = true;
    int numPoints() const override { return points; }
    int radius() const override { return rad; }
    bool fromCenter() const override { return centre; }
    void setNumPoints(int n) override { points = n; }
    void setRadius(int r) override { rad = r; }
};

using Pixels = std::set<std::pair<int, int>>;

// The members are declared in the order they depend on each other: props points at panel and the
// tool at props, so the tool is destroyed first. Mode 0 sprays colour and mode 1 smudges.
struct SprayRig : PaintRig {
    FakeSprayPanel panel;
    PropObject props{&panel};
    std::unique_ptr<SprayTool> spray;
    int64_t now = 0;

    explicit SprayRig(int mode = 0) : PaintRig(60, 40)
    {
        spray = std::make_unique<SprayTool>(&win, &ops, PaintingTool, mode, &doc, &props);
        // Time advances only when a test assigns now, so whether a move is early or late does not
        // depend on the speed of the machine.
        spray->clock = [this] { return now; };
        ctrl.setCurrentTool(spray.get(), false);
        // A fixed seed gives the same random dots on each run.
        kp_srand(1234);
    }
    // The argument must be a clone taken beforehand, since this reads the live origBuf. One byte
    // is compared per pixel, which suits the 8-bit layer used here.
    Pixels changed(const KanvoxImage &before)
    {
        Pixels s;
        const KanvoxImage &img = layer()->origBuf;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.scanLine(y)[x] != before.scanLine(y)[x])
                    s.insert({x, y});
        return s;
    }
    // Colours 0 to 3 are laid so that direct neighbours always differ: a step right adds 7 and a
    // step down adds 3, both 3 modulo 4. Row 0 starts 0, 3, 2, 1. Both buffers get the same
    // values, so the smudge starts from a consistent layer.
    void pattern()
    {
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                layer()->imageBuf.scanLine(y)[x] = layer()->origBuf.scanLine(y)[x] = uint8_t((x * 7 + y * 3) % 4);
    }
};

// Order and duplicates are dropped, so only the covered pixels are compared.
Pixels asSet(const std::vector<QPoint> &v)
{
    Pixels s;
    for (const QPoint &p : v)
        s.insert({p.x(), p.y()});
    return s;
}

// Both corners are included: block(9, 9, 10, 10) is four pixels.
Pixels block(int x0, int y0, int x1, int y1)
{
    Pixels s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            s.insert({x, y});
    return s;
}

} // namespace

// The fake panel starts at 0 for both, so the 30s must have been written by the tool.
TEST(SprayTool, PanelStartsAtThirtyPointsAndRadius)
{
    SprayRig rig;
    EXPECT_EQ(rig.panel.points, 30);
    EXPECT_EQ(rig.panel.rad, 30);
}

TEST(SprayTool, DotShapes)
{
    EXPECT_EQ(SprayTool::dotCount(4), 5);
    EXPECT_EQ(SprayTool::dotCount(5), 9);
    EXPECT_EQ(SprayTool::dotCount(6), 13);
    // Even widths cannot be centred, so the table pins which side gets the extra pixel. A square
    // starts at 10 - w / 2: width 5 covers 8 to 12 and width 6 covers 7 to 12. Straight lines are
    // shifted off the mouse pixel by w / 2, so a horizontal line of width 3 lies on row 11.
    struct Case {
        PenShape shape;
        int w;
        Pixels want;
    } const cases[] = {
        {PenShapeCircle, 1, {{10, 10}}},
        {PenShapeCircle, 2, {{10, 10}, {11, 10}}},
        {PenShapeCircle, 3, {{10, 10}, {10, 11}}},
        {PenShapeCircle, 4, block(10, 10, 11, 11)},
        {PenShapeCircle, 5, block(9, 9, 11, 11)},
        {PenShapeSquare, 1, {{10, 10}}},
        {PenShapeSquare, 2, block(9, 9, 10, 10)},
        {PenShapeSquare, 5, block(8, 8, 12, 12)},
        {PenShapeSquare, 6, block(7, 7, 12, 12)},
        {PenShapeDiamond, 1, {{10, 10}}},
        {PenShapeDiamond, 2, {{10, 10}}},
        {PenShapeDiamond, 5, {{10, 10}, {9, 10}, {11, 10}, {10, 9}, {10, 11}}},
        {PenShapeSlantedLine, 4, {{8, 12}, {9, 11}, {10, 10}, {11, 9}}},
        {PenShapeBackSlantedLine, 4, {{8, 8}, {9, 9}, {10, 10}, {11, 11}}},
        {PenShapeHorizontalLine, 3, {{9, 11}, {10, 11}, {11, 11}}},
        {PenShapeVerticalLine, 3, {{11, 9}, {11, 10}, {11, 11}}},
        {PenShapeHorizontalLine, 1, {{10, 10}}},
        {PenShapeVerticalLine, 6, {{13, 13}, {13, 12}, {13, 11}, {13, 10}, {13, 9}, {13, 8}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(asSet(SprayTool::dotPixels(c.shape, c.w, 10, 10)), c.want) << int(c.shape) << " w " << c.w;
    // The raw vector is counted here, not a set, so a pixel listed twice would show.
    EXPECT_EQ(SprayTool::dotPixels(PenShapeDiamond, 6, 10, 10).size(), 13u);
    // For lines the set is counted, which proves that a width of w gives w distinct pixels with no
    // repeats.
    for (int w = 1; w <= 6; ++w)
        for (PenShape s : {PenShapeSlantedLine, PenShapeBackSlantedLine, PenShapeHorizontalLine, PenShapeVerticalLine})
            EXPECT_EQ(asSet(SprayTool::dotPixels(s, w, 10, 10)).size(), size_t(w)) << int(s) << " w " << w;
}

TEST(SprayTool, RadiusOnePutsEveryDotOnTheMousePixel)
{
    for (bool centre : {true, false}) {
        SprayRig rig;
        rig.panel.rad = 1;
        rig.panel.centre = centre;
        const KanvoxImage before = rig.layer()->origBuf.clone();
        rig.press(20, 15);
        // Calling the tick directly replaces waiting for the timer. Each tick places 30 dots, the
        // panel's starting value, and all of them must fall on the pressed pixel.
        rig.spray->drawOrMixPoints();
        rig.spray->drawOrMixPoints();
        rig.release(20, 15);
        EXPECT_EQ(rig.changed(before), Pixels({{20, 15}})) << centre;
        EXPECT_EQ(rig.at(20, 15), 1);
    }
}

// The press at time 0 starts the timer. Moves that arrive before the next tick is due are only
// counted, so a fast mouse cannot add paint; the 100th restarts the timer, and a move after the
// due time sprays by itself.
TEST(SprayTool, EarlyMovesWaitForTheTimer)
{
    SprayRig rig;
    rig.press(20, 15);
    EXPECT_TRUE(rig.spray->timer->isActive());
    EXPECT_EQ(rig.spray->timerStarts, 1);
    const KanvoxImage before = rig.layer()->origBuf.clone();
    rig.now = 10;
    for (int i = 0; i < 99; ++i)
        rig.move(20 + i % 3, 15);
    // Posted events are delivered now, so a spray queued by one of the moves would show up in the
    // checks that follow.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rig.spray->timerStarts, 1);
    EXPECT_TRUE(rig.changed(before).empty());
    rig.move(21, 15); // the 100th early move restarts the timer
    EXPECT_EQ(rig.spray->timerStarts, 2);
    // The counter is static and therefore shared by all spray tools. It has to be back at 0 after
    // the restart, or the next one would come too soon.
    EXPECT_EQ(SprayTool::earlyMoves, 0);
    // The restart happened at 10 and the tick is due 25 ms later, at 35, which makes the move at
    // 40 a late one.
    EXPECT_EQ(rig.spray->nextTickMs, 35);

    rig.now = 40; // late: this move sprays
    rig.move(22, 15);
    EXPECT_EQ(rig.spray->timerStarts, 3);
    QCoreApplication::sendPostedEvents();
    rig.release(22, 15);
    EXPECT_FALSE(rig.spray->timer->isActive());
    EXPECT_FALSE(rig.changed(before).empty());
}

TEST(SprayTool, SmudgeKeepsProtectedColoursAndStaysInItsCircle)
{
    for (bool centre : {true, false}) {
        SprayRig rig(1);
        rig.pattern();
        uint8_t marks[256] = {};
        // Colour 3 is protected, and the pattern gives it to a quarter of the pixels, so the
        // smudge keeps running into it.
        marks[3] = 1;
        rig.layer()->setProtectedColors(marks);
        rig.panel.rad = 10;
        rig.panel.points = 200;
        rig.panel.centre = centre;
        const KanvoxImage before = rig.layer()->origBuf.clone();
        rig.press(30, 20);
        for (int i = 0; i < 5; ++i)
            rig.spray->drawOrMixPoints();
        rig.release(30, 20);
        const Pixels moved = rig.changed(before);
        // Without this check, a smudge that did nothing would pass the loop below.
        EXPECT_FALSE(moved.empty()) << centre;
        for (const auto &p : moved) {
            const int dx = p.first - 30, dy = p.second - 20;
            // The panel's value works as a diameter: 10 reaches 5 pixels from the mouse, and 5 * 5
            // = 25.
            EXPECT_LE(dx * dx + dy * dy, 25) << centre << " " << p.first << "," << p.second;
            // Protection works both ways: a pixel of colour 3 is not overwritten, and colour 3 is
            // not carried to another pixel.
            EXPECT_NE(before.scanLine(p.second)[p.first], 3);
            EXPECT_NE(rig.at(p.first, p.second), 3);
        }
    }
}

TEST(SprayTool, HiddenSourceEndsTheTick)
{
    SprayRig rig(1);
    rig.pattern();
    Layer *l = rig.layer();
    // An all-zero mask hides the whole layer, so no visible source pixel can ever be found and the
    // search has to give up by itself.
    l->mask = QImage(60, 40, QImage::Format_MonoLSB);
    l->mask.fill(0);
    l->useMask = true;
    rig.panel.rad = 8;
    rig.panel.points = 50;
    const KanvoxImage before = l->origBuf.clone();
    rig.press(30, 20);
    testing::internal::CaptureStdout();
    rig.spray->drawOrMixPoints(); // ends after a bounded number of tries
    const std::string out = testing::internal::GetCapturedStdout();
    rig.release(30, 20);
    // The first and last occurrence coincide, so the message is printed at most once although 50
    // points were asked for. The two are also equal when the text is absent, which is why the next
    // check is needed.
    EXPECT_EQ(out.find("is not visible"), out.rfind("is not visible"));
    EXPECT_NE(out.find("is not visible"), std::string::npos);
    EXPECT_TRUE(rig.changed(before).empty());
}

TEST(SprayTool, CircleIsDrawnOnlyWhileTheMouseIsInTheView)
{
    SprayRig rig;
    rig.panel.rad = 10;
    rig.move(20, 15);
    QImage canvas(80, 60, QImage::Format_RGB32);
    // The canvas is cleared before each painting, so a circle left from the previous one cannot
    // affect the result.
    auto paint = [&] {
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        rig.spray->drawViewContents(&p, 0, 0, 80, 60);
    };
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    rig.ctrl.enterEventSlot(&enter);
    paint();
    // The mouse is at (20, 15) and the size is 10, so the outline passes 5 pixels above it,
    // matching the reach of the spray.
    EXPECT_NE(canvas.pixel(20, 10), qRgb(255, 255, 255)); // on the circle's top
    EXPECT_EQ(canvas.pixel(20, 15), qRgb(255, 255, 255)); // not its centre
    rig.ctrl.leaveEventSlot(&leave);
    paint();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(canvas.pixel(x, y), qRgb(255, 255, 255));
}

// The same path as with the fake panel, but through real widgets: the tool's starting values must
// reach the spin boxes, and edits in the boxes must reach the tool.
TEST(SprayTool, ReadsTheRealPanel)
{
    PaintRig rig(60, 40);
    SprayPropWid panel("Spray prop.");
    EXPECT_TRUE(panel.fromCenter());
    PropObject props{&panel};
    SprayTool spray(&rig.win, &rig.ops, PaintingTool, 0, &rig.doc, &props);
    spray.clock = [] { return int64_t(0); };
    rig.ctrl.setCurrentTool(&spray, false);
    EXPECT_EQ(panel.ui.sbNumPoints->value(), 30);
    EXPECT_EQ(panel.ui.sbRadius->value(), 30);

    // radius 1 from the spin box: every dot lands on the mouse pixel
    panel.ui.sbRadius->setValue(1);
    panel.ui.sbNumPoints->setValue(5);
    panel.ui.cbFromCenter->setChecked(false);
    EXPECT_EQ(panel.radius(), 1);
    EXPECT_EQ(panel.numPoints(), 5);
    EXPECT_FALSE(panel.fromCenter());
    const KanvoxImage before = rig.layer()->origBuf.clone();
    rig.press(20, 15);
    spray.drawOrMixPoints();
    rig.release(20, 15);
    const KanvoxImage &img = rig.layer()->origBuf;
    int changed = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            changed += img.scanLine(y)[x] != before.scanLine(y)[x];
    // Five dots were placed with centring off, yet a single pixel may differ from the clone.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(rig.at(20, 15), 1);
}
