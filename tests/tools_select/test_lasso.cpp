// The lasso on a real document: outline points, closing, odd-even shapes,
// combines, cancelling, moves and the in-progress flag.
#include "SelectFixture.h"

#include "tools/FreeHandSelect.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace seltest;

namespace {

// A lasso on the document of the rig. lassoInProgress outlives the tool, so the destructor resets
// it; otherwise a test that ends in the middle of an outline would leave it set for the next one.
struct LassoRig : SelectRig {
    FreeHandSelect lasso{&win, SelectionTool, &doc, &draw, &view, nullptr};
    LassoRig() { lasso.layerChangedSlot(nullptr); }
    ~LassoRig() { lassoInProgress = false; }
    void click(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        move(lasso, x, y, m);
        press(lasso, x, y, Qt::LeftButton, m);
        release(lasso, x, y, Qt::LeftButton, m);
    }
    // Sends no move first. A test that needs the tool to know what lies under the pointer has to
    // move there itself.
    void rightClick(int x, int y)
    {
        press(lasso, x, y, Qt::RightButton);
        release(lasso, x, y, Qt::RightButton);
    }
};

} // namespace

// At zoom 4 the contents position is divided by 4 and rounded to the nearest pixel corner, halves
// upwards: 10 gives 2.5 and so 3, 9 gives 2.25 and so 2, 6 gives 1.5 and so 2.
TEST(Lasso, PointsLieOnTheNearestCorner)
{
    struct Case {
        int contents, point;
    } cases[] = {{10, 3}, {9, 2}, {5, 1}, {6, 2}};
    for (const Case &c : cases) {
        LassoRig rig;
        rig.lasso.setZoom(4, 4);
        press(rig.lasso, c.contents, c.contents);
        ASSERT_EQ(rig.lasso.points.size(), 1);
        EXPECT_EQ(rig.lasso.points[0], QPoint(c.point, c.point)) << c.contents;
        EXPECT_TRUE(lassoInProgress);
    }
}

// Points are corners between pixels, so a 200 x 150 image allows 200 and 150, one more than its
// last column and row. While the outline is open, a move shifts its last point.
TEST(Lasso, MovesClampToTheImageCorners)
{
    LassoRig rig;
    press(rig.lasso, 10, 10);
    struct Case {
        QPoint to, point;
    } cases[] = {{{500, 400}, {200, 150}}, {{200, 150}, {200, 150}}, {{199, 149}, {199, 149}}, {{-5, -7}, {0, 0}}};
    for (const Case &c : cases) {
        move(rig.lasso, c.to.x(), c.to.y());
        EXPECT_EQ(rig.lasso.points.last(), c.point) << c.to.x();
    }
}

// The slanted side runs along x + y = 70: (15, 15) lies inside it and (50, 50) beyond it. The
// layer count of 2 is the main layer and the new selection.
TEST(Lasso, ThreeClicksAndARightClickCloseATriangle)
{
    LassoRig rig;
    rig.click(10, 10);
    rig.click(60, 10);
    rig.click(10, 60);
    rig.rightClick(100, 100);
    ASSERT_EQ(rig.layerCount(), 2);
    Layer *l = rig.doc.currentLayer();
    EXPECT_EQ(l->type, SelectionLayer);
    EXPECT_EQ(l->geometry, Layer::Freehand);
    EXPECT_EQ(l->pos.topLeft(), QPoint(10, 10));
    EXPECT_TRUE(rig.doc.pointVisible(15, 15));
    EXPECT_FALSE(rig.doc.pointVisible(50, 50));
    EXPECT_EQ(rig.records, std::vector<int>({CreateLayer}));
    EXPECT_FALSE(lassoInProgress);
    EXPECT_EQ(rig.lasso.moveMode, 1);
    EXPECT_TRUE(rig.lasso.points.isEmpty());
}

TEST(Lasso, SelfCrossingOutlineSelectsOddCoveredParts)
{
    LassoRig rig;
    // A pentagram: its centre is covered twice, its tips once.
    const double pi = std::acos(-1.0);
    // Stepping by two fifths of a turn visits the tips in the order 0, 2, 4, 1, 3, which makes the
    // sides cross. The first tip is at (100, 25), so (100, 35) lies inside a tip.
    for (int k = 0; k < 5; ++k) {
        const double a = -pi / 2 + (k * 2 % 5) * 2 * pi / 5;
        rig.click(int(std::lround(100 + 50 * std::cos(a))), int(std::lround(75 + 50 * std::sin(a))));
    }
    rig.rightClick(0, 0);
    ASSERT_EQ(rig.layerCount(), 2);
    EXPECT_FALSE(rig.doc.pointVisible(100, 75));
    EXPECT_TRUE(rig.doc.pointVisible(100, 35));
}

// Two points enclose no area, so the right click drops the outline and leaves neither a layer nor
// an undo record.
TEST(Lasso, TwoPointsAndARightClickCancel)
{
    LassoRig rig;
    rig.click(10, 10);
    rig.click(60, 10);
    rig.rightClick(0, 0);
    EXPECT_EQ(rig.layerCount(), 1);
    EXPECT_TRUE(rig.records.empty());
    EXPECT_TRUE(rig.lasso.points.isEmpty());
    EXPECT_FALSE(rig.lasso.captureInProgress);
    EXPECT_FALSE(lassoInProgress);
}

// The selection covers columns 40 to 99 and rows 40 to 89, the outline columns 80 to 139 and rows
// 60 to 69. So (120, 65) lies in the outline alone, (50, 50) in the selection alone and (85, 65)
// in both. Shift joins the two, Ctrl subtracts and both keys together intersect.
TEST(Lasso, ModifiersCombineWithAnUnmovedSelection)
{
    struct Case {
        Qt::KeyboardModifiers mods;
        bool addedPart, keptPart, overlap;
    } cases[] = {
        {Qt::ShiftModifier, true, true, true},
        {Qt::ControlModifier, false, true, false},
        {Qt::ShiftModifier | Qt::ControlModifier, false, false, true},
    };
    for (const Case &c : cases) {
        LassoRig rig;
        ASSERT_TRUE(rig.doc.createLayerFromArea(40, 40, 60, 50, SelectionLayer, Layer::RectangleG, true));
        ASSERT_EQ(rig.lasso.moveMode, 1);
        // The modifiers go with the first click alone, which fixes the combine mode for the whole
        // outline. They also make the press start an outline where a plain one would not.
        rig.click(80, 60, c.mods);
        EXPECT_EQ(rig.lasso.moveMode, 0);
        rig.click(140, 60);
        rig.click(140, 70);
        rig.click(80, 70);
        rig.rightClick(0, 0);
        EXPECT_EQ(rig.layerCount(), 2);
        EXPECT_EQ(rig.doc.pointVisible(120, 65), c.addedPart) << int(c.mods);
        EXPECT_EQ(rig.doc.pointVisible(50, 50), c.keptPart) << int(c.mods);
        EXPECT_EQ(rig.doc.pointVisible(85, 65), c.overlap) << int(c.mods);
        // the prior shape is recorded; no layer creation is
        EXPECT_EQ(rig.records, std::vector<int>({ChangeLayerImage}));
    }
}

TEST(Lasso, PlainPressMovesOrDoesNothing)
{
    LassoRig rig;
    ASSERT_TRUE(rig.doc.createLayerFromArea(40, 40, 60, 50, SelectionLayer, Layer::RectangleG, true));
    Layer *l = rig.doc.currentLayer();
    // beside the selection: no outline, nothing recorded
    rig.click(150, 120);
    EXPECT_FALSE(rig.lasso.captureInProgress);
    EXPECT_TRUE(rig.lasso.points.isEmpty());
    EXPECT_TRUE(rig.records.empty());
    // over it: a move
    move(rig.lasso, 50, 50);
    press(rig.lasso, 50, 50);
    // The move is recorded at the press, before the layer has changed its place.
    EXPECT_EQ(rig.records, std::vector<int>({MoveLayer}));
    move(rig.lasso, 60, 45);
    release(rig.lasso, 60, 45);
    // The pointer went from (50, 50) to (60, 45), so the corner goes from (40, 40) to (50, 35).
    EXPECT_EQ(l->pos.topLeft(), QPoint(50, 35));
    EXPECT_EQ(rig.layerCount(), 2);
    // a right click beside it drops it
    move(rig.lasso, 180, 140);
    rig.rightClick(180, 140);
    EXPECT_EQ(rig.layerCount(), 1);
    EXPECT_EQ(rig.lasso.moveMode, 0);
}

// Shift makes the step 10 image pixels, and the view scrolls by the step times the zoom, 10 x 2 =
// 20. The step size follows the held keys of the hook, since the key event itself carries no
// modifiers. Arrow moves leave no undo record.
TEST(Lasso, ArrowsMoveAFloatingLayerAndScroll)
{
    LassoRig rig;
    rig.lasso.setZoom(2, 2);
    ASSERT_TRUE(rig.doc.createLayerFromArea(40, 40, 20, 20, SelectionLayer, Layer::RectangleG, true));
    Layer *l = rig.doc.currentLayer();
    QSignalSpy scroll(&rig.lasso, &FreeHandSelect::scrollBySig);
    rig.held = Qt::ShiftModifier;
    key(rig.lasso, Qt::Key_Right);
    EXPECT_EQ(l->pos.topLeft(), QPoint(50, 40));
    ASSERT_EQ(scroll.size(), 1);
    EXPECT_EQ(scroll[0][0].toInt(), 20);
    EXPECT_TRUE(rig.records.empty());
}

TEST(Lasso, DeactivationAndLayerChangesEndTheCapture)
{
    LassoRig rig;
    rig.lasso.activate();
    rig.click(10, 10);
    rig.click(20, 10);
    ASSERT_TRUE(lassoInProgress);
    rig.lasso.deactivate();
    EXPECT_FALSE(lassoInProgress);
    EXPECT_TRUE(rig.lasso.points.isEmpty());

    rig.lasso.activate();
    rig.click(10, 10);
    rig.click(20, 10);
    // The new layer becomes current in the middle of an outline, and the lasso has to give up its
    // points.
    ASSERT_TRUE(rig.doc.createLayerFromArea(40, 40, 20, 20, SelectionLayer, Layer::RectangleG, true));
    EXPECT_TRUE(rig.lasso.points.isEmpty());
    EXPECT_FALSE(rig.lasso.captureInProgress);
    // Back to the main layer, because a plain click beside a floating selection starts no outline.
    rig.doc.selectLayer(0);
    rig.click(100, 100);
    EXPECT_EQ(rig.lasso.points.size(), 1);
}

// fillLayers leaves the main layer current, so the outline can be drawn in full. The refusal comes
// when it is closed: one beep, no record, and the progress flag is cleared all the same.
TEST(Lasso, TwentyLayersRefuseWithoutRecord)
{
    LassoRig rig;
    rig.fillLayers(20);
    rig.click(10, 10);
    rig.click(60, 10);
    rig.click(10, 60);
    rig.rightClick(0, 0);
    EXPECT_EQ(rig.layerCount(), 20);
    EXPECT_TRUE(rig.records.empty());
    EXPECT_EQ(rig.beeps, 1);
    EXPECT_FALSE(lassoInProgress);
}
