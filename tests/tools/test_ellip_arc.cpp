// The ellipse arc tool through the controller: points, crosses, commit,
// pending with Ctrl and leaving the tool.
#include "CurveFixture.h"

#include "engine/KanvoxDrawRefresh.h"
#include "tools/ElipArcTool.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace toolstest;

namespace {

// Stands in for the drawing engine and only records the calls it gets, so a test can compare the
// exact rectangles, borders and cancels a tool asks for.
struct CallEngine : KanvoxDrawRefresh {
    std::vector<QRect> refreshed;
    std::vector<int> borders;
    int cancels = 0;
    std::vector<FinishedMode> modes;
    void refreshRBand(QRect, QRect, bool, FinishedMode m, const QRegion *) override { modes.push_back(m); }
    // Each call adds one entry to both vectors, so the same index in refreshed and borders belongs
    // to one call.
    void screenRefresh(int x, int y, int w, int h, int border) override
    {
        refreshed.emplace_back(x, y, w, h);
        borders.push_back(border);
    }
    void cancelPendingRBand() override { ++cancels; }
    void refreshDirectDraw(QRect, bool, bool, bool, bool, bool, bool, bool, const QRegion *,
                           std::shared_ptr<DirectDrawConfig>) override
    {
    }
};

// Looks for a pixel within r columns and r rows, a square and not a circle: r = 1 accepts the 3 x
// 3 block around (x, y). An empty set gives false.
bool near(const PixelSet &s, int x, int y, int r = 1)
{
    for (const auto &p : s)
        if (std::abs(p.first - x) <= r && std::abs(p.second - y) <= r)
            return true;
    return false;
}

// Draws the tool's own marks on a black image, so a pixel that is not black was painted by
// drawViewContents.
QImage overlay(ElipArcTool &t)
{
    QImage img(200, 150, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    t.drawViewContents(&p, 0, 0, 200, 150);
    return img;
}

} // namespace

TEST(EllipseArcTool, ThreeClicksCommitTheArcThroughThePoints)
{
    CurveRig rig;
    ElipArcTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.click(20, 80);
    rig.click(60, 40);
    EXPECT_TRUE(t.inProgress);
    EXPECT_TRUE(rig.committed().empty());
    // The button stays down here, which splits the third click into its preview and its commit.
    rig.press(100, 80);
    EXPECT_TRUE(rig.committed().empty()) << "only a preview before the release";
    EXPECT_FALSE(rig.shown().empty());
    rig.release(100, 80);
    const PixelSet c = rig.committed();
    EXPECT_GT(c.size(), 60u);
    // the arc operation runs through the first two points and passes the
    // third one closely
    EXPECT_TRUE(near(c, 20, 80));
    EXPECT_TRUE(near(c, 60, 40));
    EXPECT_TRUE(near(c, 100, 80, 10));
    // The third point is 40 columns to the left, so a hit here would mean that the arc runs on
    // well past its end.
    EXPECT_FALSE(near(c, 140, 80, 10));
    EXPECT_EQ(t.count, 0);
    EXPECT_FALSE(t.inProgress);
    EXPECT_FALSE(t.pending);
}

TEST(EllipseArcTool, MiddlePressAddsNoPoint)
{
    CurveRig rig;
    ElipArcTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.click(20, 20, Qt::MiddleButton);
    EXPECT_EQ(t.count, 0);
    // One left click first, so that the next middle click is also tried with a point already set.
    rig.click(20, 20);
    rig.click(40, 40, Qt::MiddleButton);
    EXPECT_EQ(t.count, 1);
}

TEST(EllipseArcTool, LeavingAfterTwoClicksCommitsNothingAndRemovesTheCrosses)
{
    CurveRig rig;
    ElipArcTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.click(20, 80);
    rig.click(60, 40);
    rig.move(90, 70);
    rig.ctrl.deactivateCurrentTool();
    EXPECT_TRUE(rig.committed().empty());
    EXPECT_EQ(t.count, 0);
    EXPECT_FALSE(t.inProgress);

    // the same with recorded engine calls
    CallEngine engine;
    // Same document, but the refresh calls now go to the recorder.
    DrawOpSet rec{&rig.doc, &engine};
    ElipArcTool u(&rig.win, &rec, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&u, false);
    rig.click(20, 80);
    rig.click(60, 40);
    rig.ctrl.deactivateCurrentTool();
    // One single-pixel rectangle per clicked point, in click order. The border of 15 equals the
    // arm length of a cross, so the refresh covers the arms too.
    EXPECT_EQ(engine.refreshed, (std::vector<QRect>{QRect(20, 80, 1, 1), QRect(60, 40, 1, 1)}));
    EXPECT_EQ(engine.borders, (std::vector<int>{15, 15}));
    EXPECT_EQ(engine.cancels, 1);
}

TEST(EllipseArcTool, CtrlOnTheThirdClickKeepsTheArcPendingUntilTheNextArc)
{
    // The spy stores signal arguments as QVariants, which needs the pointer type registered by
    // name.
    qRegisterMetaType<ToolBase *>("ToolBase*");
    CurveRig rig;
    ElipArcTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    QSignalSpy spy(&rig.ctrl, &ToolsCtrl::activeToolFinalizeableToSomethingUndoableSig);
    rig.click(20, 80);
    rig.click(60, 40);
    rig.click(100, 80, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(t.pending);
    EXPECT_TRUE(t.isFinalizeable());
    ASSERT_GE(spy.count(), 1);
    // Argument 1 is the flag telling whether the tool now has something to finalize.
    EXPECT_TRUE(spy.last().at(1).toBool());
    EXPECT_TRUE(rig.committed().empty());
    EXPECT_TRUE(near(rig.shown(), 60, 40)) << "previewed";

    // Another press settles the pending arc before its own point counts, so the commit is already
    // visible without a release.
    rig.press(150, 100);
    EXPECT_FALSE(t.pending);
    EXPECT_FALSE(spy.last().at(1).toBool());
    const PixelSet c = rig.committed();
    EXPECT_TRUE(near(c, 20, 80));
    EXPECT_TRUE(near(c, 60, 40));
    EXPECT_TRUE(near(c, 100, 80, 10));
    EXPECT_EQ(t.count, 1) << "the press starts the next arc";
}

TEST(EllipseArcTool, CrossesOnlyAtTheFirstTwoPoints)
{
    CurveRig rig;
    ElipArcTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    const QRgb mark = qRgb(128, 128, 0), black = qRgb(0, 0, 0);
    EXPECT_EQ(overlay(t).pixel(30, 30), black);
    rig.click(30, 30);
    QImage one = overlay(t);
    EXPECT_EQ(one.pixel(15, 30), mark);
    EXPECT_EQ(one.pixel(45, 30), mark);
    EXPECT_EQ(one.pixel(30, 15), mark);
    EXPECT_EQ(one.pixel(30, 45), mark);
    // One step off diagonally misses both arms, and column 14 lies just beyond the left arm, which
    // ends at 30 - 15 = 15.
    EXPECT_EQ(one.pixel(31, 31), black);
    EXPECT_EQ(one.pixel(14, 30), black);
    rig.click(100, 60);
    // Held down, because the release would commit the arc and reset the points.
    rig.press(160, 110);
    const QImage three = overlay(t);
    EXPECT_EQ(three.pixel(100, 50), mark);
    EXPECT_EQ(three.pixel(15, 30), mark);
    EXPECT_EQ(three.pixel(150, 110), black) << "no cross at the third point";
    EXPECT_EQ(three.pixel(160, 100), black);

    // zoomed view: the centre of the pixel
    ElipArcTool z(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    // At zoom 3 pixel 10 covers view columns 30 to 32, so its centre is 31. The arms stay 15 view
    // pixels long and end at 16 and 46.
    z.setZoom(3.0, 3.0);
    z.count = 1;
    z.pointX[0] = 10;
    z.pointY[0] = 10;
    const QImage zi = overlay(z);
    EXPECT_EQ(zi.pixel(31, 31 - 15), mark);
    EXPECT_EQ(zi.pixel(31 + 15, 31), mark);
}
