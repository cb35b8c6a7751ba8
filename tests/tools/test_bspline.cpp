// The curve tool: handles, parameter steps, samples, segment commits,
// pending finish, the point limit and its tool states.
#include "CurveFixture.h"

#include "engine/KanvoxDrawRefresh.h"
#include "tools/BSplineTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

using namespace toolstest;

namespace {

// Checks BSplineTool at two levels: directly, by filling its point array and calling computeCurve
// with null collaborators, and through the controller with simulated mouse events. Clicks add
// points, each new point yields handles and samples, and finished segments are drawn while the
// open one stays a preview. Where the kind of drawing matters rather than the pixels, a recording
// engine takes the place of the real one and keeps the mode of each rubber band refresh in order.
// Other tests compare the committed pixels. Point i and point i + 1 bound segment i, so a curve of
// n segments has n + 1 points.
struct ModeEngine : KanvoxDrawRefresh {
    std::vector<FinishedMode> modes;
    void refreshRBand(QRect, QRect, bool, FinishedMode m, const QRegion *) override { modes.push_back(m); }
    void cancelPendingRBand() override {}
    void refreshDirectDraw(QRect, bool, bool, bool, bool, bool, bool, bool, const QRegion *,
                           std::shared_ptr<DirectDrawConfig>) override
    {
    }
    int count(FinishedMode m) const { return int(std::count(modes.begin(), modes.end(), m)); }
};

// Consecutive samples lie on the same or a neighbouring pixel.
void expectConnected(const QPolygonF &s, const std::string &what)
{
    // Samples are fractional, so they are rounded to pixels before comparing. Taking the larger of
    // dx and dy lets a diagonal step count as neighbouring. With fewer than two samples there is
    // nothing to compare and the check passes.
    for (int i = 1; i < s.size(); ++i) {
        const int dx = std::abs(int(std::lround(s[i].x())) - int(std::lround(s[i - 1].x())));
        const int dy = std::abs(int(std::lround(s[i].y())) - int(std::lround(s[i - 1].y())));
        ASSERT_LE(std::max(dx, dy), 1) << what << " sample " << i << " (" << s[i - 1].x() << "," << s[i - 1].y()
                                       << ") -> (" << s[i].x() << "," << s[i].y() << ")";
    }
}

// Projects p onto the line through a and b and clamps the parameter t to 0..1, so points past an
// end are measured to that end. The points a and b must differ, or the division is 0 / 0. For (40,
// 31) against (20, 20) to (60, 40), t is 1020 / 2000 = 0.51, the foot is (40.4, 30.2) and the
// distance about 0.89.
double distToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    double t = ((p - a).x() * d.x() + (p - a).y() * d.y()) / (d.x() * d.x() + d.y() * d.y());
    t = std::max(0.0, std::min(1.0, t));
    const QPointF f = a + d * t - p;
    return std::sqrt(f.x() * f.x() + f.y() * f.y());
}

} // namespace

TEST(CurveTool, OneSegmentIsTheStraightLine)
{
    CurveRig rig;
    BSplineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.click(20, 20);
    EXPECT_TRUE(t.curveActive);
    rig.move(60, 40);
    EXPECT_EQ(t.samples, (QPolygonF(QVector<QPointF>{QPointF(20, 20), QPointF(60, 40)})));
    rig.press(60, 40, Qt::RightButton);
    EXPECT_FALSE(t.curveActive);
    const PixelSet c = rig.committed();
    // Without this check an empty result would pass the distance loop below unnoticed.
    ASSERT_FALSE(c.empty());
    EXPECT_TRUE(c.count({20, 20}));
    EXPECT_TRUE(c.count({60, 40}));
    for (const auto &p : c)
        EXPECT_LE(distToSegment(QPointF(p.first, p.second), QPointF(20, 20), QPointF(60, 40)), 1.0)
            << p.first << "," << p.second;
}

TEST(CurveTool, HandlesAreWholePixelsAThirdOfTheChord)
{
    BSplineTool t(nullptr, nullptr, nullptr, PaintingTool, nullptr);
    t.points[0] = QPoint(10, 50);
    t.points[1] = QPoint(20, 50);
    t.points[2] = QPoint(30, 50);
    t.computeCurve(2);
    // leavingHandles[i] belongs to point i and arrivingHandles[i] to point i + 1. Around the
    // middle point at x = 20 the handles sit 3 pixels either side, at 17 and 23; the outer ones
    // are a further 3 pixels away, at 14 and 26.
    EXPECT_EQ(t.arrivingHandles[0], QPointF(17, 50)) << "10/3 truncated to 3";
    EXPECT_EQ(t.leavingHandles[1], QPointF(23, 50));
    EXPECT_EQ(t.leavingHandles[0], QPointF(14, 50)) << "first handle: the arriving one less a third of the chord";
    EXPECT_EQ(t.arrivingHandles[1], QPointF(26, 50));
    EXPECT_EQ(t.samples.first(), QPointF(10, 50));
    EXPECT_EQ(t.samples.last(), QPointF(30, 50));
    expectConnected(t.samples, "straight");
}

TEST(CurveTool, FirstParameterStep)
{
    struct Case {
        QPoint a, b, c;
        int divisor;
    };
    // The expected values fit the earlier chord plus a fifth of the last one, held between 3 and
    // 100. Chords of 1 and 1 give 1 + 0, raised to 3; chords of 300 and 400 give 300 + 80 = 380,
    // cut to 100.
    const Case cases[] = {
        {{0, 0}, {1, 0}, {2, 0}, 3},       // very short chords
        {{0, 0}, {0, 0}, {0, 0}, 3},
        {{0, 0}, {10, 0}, {35, 0}, 15},    // 10 + 25 / 5
        {{0, 0}, {100, 0}, {101, 0}, 100}, // the chord before the last alone
        {{0, 0}, {300, 0}, {300, 400}, 100},
    };
    for (const Case &c : cases) {
        BSplineTool t(nullptr, nullptr, nullptr, PaintingTool, nullptr);
        t.points[0] = c.a;
        t.points[1] = c.b;
        t.points[2] = c.c;
        EXPECT_EQ(t.firstStepDivisor(2), c.divisor) << c.b.x() << "," << c.c.x();
    }
}

TEST(CurveTool, SamplesAreNeighbouringPixelsOverRandomClicks)
{
    // A fixed seed repeats the same clicks on each run with a given standard library, so a failing
    // round can be reproduced.
    std::mt19937 gen(58);
    std::uniform_int_distribution<int> coord(0, 190);
    for (int round = 0; round < 20; ++round) {
        BSplineTool t(nullptr, nullptr, nullptr, PaintingTool, nullptr);
        const int n = 2 + round % 6;
        t.points[0] = QPoint(coord(gen), coord(gen));
        for (int i = 1; i <= n; ++i) {
            t.points[i] = QPoint(coord(gen), coord(gen));
            // Recomputed after each added point, as when a curve grows click by click, so values
            // left by the shorter curve are tested as well.
            t.computeCurve(i);
            if (i == 1)
                continue; // one segment: the two points, drawn as a line
            expectConnected(t.samples, "round " + std::to_string(round) + " segment " + std::to_string(i));
            ASSERT_EQ(t.sampleCount, t.samples.size());
            // The last segment begins after the first sample and within the valid ones; this holds
            // from two segments on.
            ASSERT_GE(t.lastSegmentStart, 1);
            ASSERT_LT(t.lastSegmentStart, t.sampleCount);
        }
    }
}

TEST(CurveTool, MoveOntoThePreviousPointLeavesTheLastPoint)
{
    CurveRig rig;
    BSplineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.click(20, 20);
    rig.move(50, 30);
    rig.click(50, 30);
    rig.move(80, 60);
    ASSERT_EQ(t.segmentCount, 2);
    EXPECT_EQ(t.points[2], QPoint(80, 60));
    rig.move(50, 30);
    // Moving onto point 1 would give the open segment zero length, so the move is ignored and the
    // old end stays. One pixel away is enough to be accepted.
    EXPECT_EQ(t.points[2], QPoint(80, 60));
    rig.move(51, 30);
    EXPECT_EQ(t.points[2], QPoint(51, 30));
}

TEST(CurveTool, EveryLeftPressCommitsTheSegmentBeforeTheLast)
{
    CurveRig rig;
    ModeEngine engine;
    // Handing the tool this set instead of the rig's own sends its refreshes to the recorder.
    DrawOpSet rec{&rig.doc, &engine};
    BSplineTool t(&rig.win, &rec, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.click(20, 20);
    rig.move(50, 30);
    EXPECT_EQ(engine.count(partIsFinished), 0);
    rig.click(50, 30);
    EXPECT_EQ(engine.count(partIsFinished), 1) << "the first point as a finished part";
    for (int i = 0; i < 3; ++i) {
        rig.move(80 + 20 * i, 60);
        rig.click(80 + 20 * i, 60);
        // Finished parts stay one behind segmentCount: 2 against 3, then 3 against 4, then 4
        // against 5. The newest segment remains a preview, and the right press below finishes the
        // whole curve.
        EXPECT_EQ(engine.count(partIsFinished), 2 + i);
        ASSERT_EQ(t.segmentCount, 3 + i);
    }
    EXPECT_EQ(engine.modes.back(), partPreview);
    rig.press(150, 60, Qt::RightButton);
    EXPECT_EQ(engine.modes.back(), allPartsAreFinished);
    EXPECT_FALSE(t.curveActive);
    EXPECT_EQ(t.segmentCount, 0);
}

TEST(CurveTool, CtrlRightKeepsTheCurvePreviewedUntilTheNextPress)
{
    CurveRig rig;
    BSplineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.click(20, 100);
    rig.move(60, 40);
    rig.click(60, 40);
    rig.move(100, 100);
    rig.press(100, 100, Qt::RightButton, Qt::ControlModifier);
    EXPECT_TRUE(t.pending);
    EXPECT_TRUE(t.finishedWhilePending);
    EXPECT_TRUE(t.isFinalizeable());
    EXPECT_TRUE(t.curveActive);
    // Saved before the next press, which commits the pending curve, raises the counter and begins
    // a new curve in one go.
    const uint64_t counter = t.activationCounter;
    rig.move(150, 120);
    EXPECT_EQ(t.points[t.segmentCount], QPoint(100, 100)) << "a finished curve no longer follows the mouse";

    rig.press(150, 120);
    EXPECT_FALSE(t.pending);
    EXPECT_GT(t.activationCounter, counter);
    const PixelSet c = rig.committed();
    EXPECT_TRUE(c.count({20, 100}));
    EXPECT_TRUE(c.count({100, 100}));
    EXPECT_TRUE(t.curveActive) << "the press starts a new curve";
    EXPECT_EQ(t.segmentCount, 1);
}

TEST(CurveTool, FinalizeCommitsAPendingCurve)
{
    CurveRig rig;
    BSplineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.click(20, 100, Qt::LeftButton, Qt::ControlModifier);
    rig.move(60, 40);
    rig.click(60, 40);
    // Ctrl was held only for the first click, yet this plain right press still leaves the curve
    // pending.
    rig.press(60, 40, Qt::RightButton);
    ASSERT_TRUE(t.pending);
    rig.ctrl.finalizeCurrentTool();
    EXPECT_FALSE(t.pending);
    EXPECT_FALSE(t.curveActive);
    EXPECT_TRUE(rig.committed().count({20, 100}));
}

TEST(CurveTool, AtTwoHundredFiftyPointsALeftPressFinishes)
{
    CurveRig rig(300, 60);
    ModeEngine engine;
    DrawOpSet rec{&rig.doc, &engine};
    BSplineTool t(&rig.win, &rec, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.click(1, 10);
    for (int i = 2; i < 250; ++i) {
        // The y values alternate between 10 and 30, so consecutive points never coincide and each
        // click adds exactly one segment.
        rig.click(i, 10 + (i % 2) * 20);
        ASSERT_EQ(t.segmentCount, i) << i;
    }
    // 249 segments use points 0 to 249, which makes 250; the next left press ends the curve
    // instead of adding a point.
    ASSERT_EQ(t.segmentCount, 249);
    ASSERT_TRUE(t.curveActive);
    rig.press(280, 50);
    EXPECT_FALSE(t.curveActive);
    EXPECT_EQ(t.segmentCount, 0);
    EXPECT_EQ(engine.modes.back(), allPartsAreFinished);
}

TEST(CurveTool, StatesOfAnotherActivationAreIgnored)
{
    CurveRig rig;
    BSplineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.click(20, 20);
    rig.move(50, 30);
    rig.click(50, 30);
    std::shared_ptr<UnredoToolState> s = t.saveToolState();
    auto *bs = dynamic_cast<UnredoBSplineToolState *>(s.get());
    ASSERT_NE(bs, nullptr);
    // Two segments need three points, but only two leaving handles, one for each segment.
    EXPECT_EQ(bs->points.size(), 3u);
    EXPECT_EQ(bs->leavingHandles.size(), 2u);
    rig.move(90, 90);
    rig.click(90, 90);
    ASSERT_EQ(t.segmentCount, 3);
    t.restoreToolState(s);
    EXPECT_EQ(t.segmentCount, 2) << "same curve: restored";
    EXPECT_EQ(t.points[2], QPoint(50, 30));

    rig.press(90, 90, Qt::RightButton); // finishing starts a new count
    rig.click(10, 10);
    const int before = t.segmentCount;
    // The saved state belongs to the finished curve, so the new curve keeps both its segment count
    // and its first point.
    t.restoreToolState(s);
    EXPECT_EQ(t.segmentCount, before);
    EXPECT_EQ(t.points[0], QPoint(10, 10));
    // A plain base state carries no curve data and must change nothing either.
    t.restoreToolState(std::make_shared<UnredoToolState>());
    EXPECT_EQ(t.segmentCount, before);
}

TEST(CurveTool, WideLayerKeepsTheShape)
{
    CurveRig rig(40000, 20);
    BSplineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.click(32700, 10);
    rig.move(32800, 10);
    rig.click(32800, 10);
    rig.move(32900, 10);
    // Each chord is 100 long, so the handles sit 33 pixels either side of 32800. The value 32767
    // is the largest that fits a signed 16-bit integer, so only the handle at 32833 would show a
    // narrowing.
    EXPECT_EQ(t.arrivingHandles[0], QPointF(32767, 10));
    EXPECT_EQ(t.leavingHandles[1], QPointF(32833, 10)) << "beyond 16 bits";
    for (const QPointF &p : t.samples) {
        EXPECT_GE(p.x(), 32700 - 0.5);
        EXPECT_LE(p.x(), 32900 + 0.5);
        EXPECT_NEAR(p.y(), 10, 0.5);
    }
    rig.press(32900, 10, Qt::RightButton);
    const PixelSet c = rig.committed();
    // One pixel is taken from each segment: 32890 lies in the second, 32750 in the first. With all
    // points at y = 10, the committed curve must not leave that row.
    EXPECT_TRUE(c.count({32890, 10}));
    EXPECT_TRUE(c.count({32750, 10}));
    for (const auto &p : c)
        EXPECT_EQ(p.second, 10);
}
