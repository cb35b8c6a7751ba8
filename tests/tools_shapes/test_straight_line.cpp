// The straight-line tool and its panel of end points, length and angle.
#include "ShapesFixture.h"

#include "tools/StraightLineTool.h"

#include <QSignalSpy>

#include <cmath>

#include <gtest/gtest.h>

using namespace shapestest;

namespace {

struct LineRig : ShapesRig {
    StraightLineProp panel{nullptr, "StraightLineProp"};
    PropObject props{&panel};
    StraightLineTool tool{&win, &ops, &doc, &props};
};

// Each setValue is a change of its own, so the panel passes through intermediate points, and
// length and angle have to come out right after the last one.
void setPoints(StraightLineProp &p, int x1, int y1, int x2, int y2)
{
    p.x1Box->setValue(x1);
    p.y1Box->setValue(y1);
    p.x2Box->setValue(x2);
    p.y2Box->setValue(y2);
}

} // namespace

TEST(StraightLineProp, EndPointsLengthAndAngleFollowEachOther)
{
    StraightLineProp p(nullptr, "StraightLineProp");
    const struct {
        // Angles run counter-clockwise from the right with y growing upwards, so going from
        // (10,10) to (10,5) is 270. Values are rounded: (1,1) to (2,4) is 1 by 3, giving a length
        // of 3.16, shown as 3, and an angle of 71.57, shown as 72. Two equal points give 0 for
        // both.
        int x1, y1, x2, y2, length, angle;
    } cases[] = {{1, 1, 11, 11, 14, 45},  {10, 10, 5, 10, 5, 180},           {10, 10, 10, 5, 5, 270},
                 {7, 7, 7, 7, 0, 0},      {0, 0, 60000, 0, 60000, 0},        {0, 0, 60000, 60000, 84853, 45},
                 {1, 1, 2, 4, 3, 72}};
    for (const auto &c : cases) {
        setPoints(p, 0, 0, 0, 0);
        setPoints(p, c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(p.lengthBox->value(), c.length) << c.x2 << "," << c.y2;
        EXPECT_EQ(p.angleBox->value(), c.angle) << c.x2 << "," << c.y2;
        EXPECT_EQ(p.x2Box->value(), c.x2) << "the end point is not moved back";
        EXPECT_EQ(p.y2Box->value(), c.y2);
    }
    setPoints(p, 1, 1, 11, 11);
    // The first point is the fixed one. At 90 degrees a length of 10 goes straight up from (1,1),
    // so the end is (1,11).
    p.angleBox->setValue(90);
    p.lengthBox->setValue(10);
    EXPECT_EQ(p.x2Box->value(), 1);
    EXPECT_EQ(p.y2Box->value(), 11);
    EXPECT_EQ(p.angleBox->value(), 90);
    EXPECT_EQ(p.lengthBox->value(), 10);
}

TEST(StraightLineTool, SnappedDragDrawsToTheSnappedEnd)
{
    LineRig rig;
    QSignalSpy points(&rig.tool, &StraightLineTool::setGradientControlPointSig);
    rig.ctrl.setCurrentTool(&rig.tool, false);
    // The switch is accepted only while the tool is current, so this has to come after
    // setCurrentTool.
    ASSERT_TRUE(rig.tool.switchAlternativeMode(0));
    EXPECT_TRUE(rig.tool.snapToAngles);
    rig.drag(0, 0, 10, 3);
    // The pointer at (10,3) is about 17 degrees off the horizontal, and the end is pulled to
    // (10,0). Unlike the rectangle shapes, the line includes its end pixel.
    EXPECT_EQ(rig.boundsOf(1), QRect(QPoint(0, 0), QPoint(10, 0)));
    EXPECT_EQ(rig.panel.x2Box->value(), 11);
    // The panel shows the snapped end: row 0 is 40 - 0 = 40, while the pointer's row 3 would show
    // as 37.
    EXPECT_EQ(rig.panel.y2Box->value(), 40);
    ASSERT_GE(points.count(), 2);
    // Index 0 carries the start of the drag and index 1 its moving end.
    EXPECT_EQ(points.first().at(0).toInt(), 0);
    EXPECT_EQ(points.first().at(1).toPoint(), QPoint(0, 0));
    EXPECT_EQ(points.last().at(0).toInt(), 1);
    EXPECT_EQ(points.last().at(1).toPoint(), QPoint(10, 3)) << "the pointer, not the snapped end";
}

TEST(StraightLineTool, CapFollowsPenWidthAndSnapping)
{
    const struct {
        int pen;
        bool snap;
        // Pens of width 0 and 1 get round caps and the pen of width 3 gets flat ones; snapping
        // makes the cap flat even at width 1.
        Qt::PenCapStyle cap;
    } cases[] = {{0, false, Qt::RoundCap}, {1, false, Qt::RoundCap}, {3, false, Qt::FlatCap}, {1, true, Qt::FlatCap}};
    for (const auto &c : cases) {
        LineRig rig;
        rig.ctrl.lineSizeChgSlot(QSize(c.pen, c.pen));
        rig.ctrl.setCurrentTool(&rig.tool, false);
        if (c.snap)
            rig.tool.switchAlternativeMode(0);
        rig.press(5, 5);
        EXPECT_EQ(rig.tool.capStyle(), c.cap) << c.pen << " " << c.snap;
        rig.release(5, 5);
    }
}

TEST(StraightLineTool, ActivationClearsGradientPointsAndInactiveSwitchFails)
{
    LineRig rig;
    QSignalSpy cleared(&rig.tool, &StraightLineTool::clearAllGradientControlPointsSig);
    EXPECT_FALSE(rig.tool.switchAlternativeMode(0));
    EXPECT_FALSE(rig.tool.snapToAngles);
    rig.ctrl.setCurrentTool(&rig.tool, false);
    // The points are cleared both when the tool becomes current and when it is deactivated, so the
    // count goes up by one each time.
    EXPECT_EQ(cleared.count(), 1);
    rig.ctrl.deactivateCurrentTool();
    EXPECT_EQ(cleared.count(), 2);
    EXPECT_FALSE(rig.tool.switchAlternativeMode(0));
}

TEST(StraightLineTool, ChainedLineIsCommittedByTheNextPressAndApplyDrawsFromTheBoxes)
{
    LineRig rig;
    rig.ctrl.setCurrentTool(&rig.tool, false);
    rig.press(5, 5, Qt::LeftButton, Qt::ControlModifier);
    rig.move(20, 5);
    rig.release(20, 5);
    EXPECT_TRUE(rig.tool.isFinalizeable());
    EXPECT_EQ(rig.px(12, 5), 0) << "still a preview";
    // This press first commits the pending line in the colour it was drawn with, index 1, although
    // the new press is with the right button.
    rig.press(30, 30, Qt::RightButton);
    EXPECT_FALSE(rig.tool.isFinalizeable());
    EXPECT_EQ(rig.px(12, 5), 1);
    rig.release(30, 30, Qt::RightButton);

    // the last release was with the right button: apply uses the background
    setPoints(rig.panel, 6, 35, 16, 35);
    rig.panel.applyButton->click();
    // Boxes 6 and 16 are columns 5 and 15, and y 35 is row 40 - 35 = 5. The single pixel at
    // (30,30) comes from the right-button press and release, so the bounds of colour 2 join the
    // two.
    EXPECT_EQ(rig.boundsOf(2), QRect(QPoint(5, 5), QPoint(15, 5)) | QRect(30, 30, 1, 1));
}

// A drag's move shows the new end point, its length and its angle, and
// works them out once: no box shows a value on the way to a point that is
// neither end, and a move that keeps the end sets nothing.
TEST(StraightLineTool, AMoveSetsTheLengthAndTheAngleOnce)
{
    LineRig rig;
    rig.ctrl.setCurrentTool(&rig.tool, false);
    QSignalSpy lengths(rig.panel.lengthBox, qOverload<int>(&QSpinBox::valueChanged));
    QSignalSpy angles(rig.panel.angleBox, qOverload<int>(&QSpinBox::valueChanged));
    rig.press(2, 2);
    // The boxes count rows up from the picture's bottom: y1 is its height less 2.
    const int bottom = rig.panel.y1Box->value() + 2;
    const struct {
        const char *name;
        int x, y, sets;
    } moves[] = {
        {"both coordinates", 12, 12, 1},
        {"only x", 20, 12, 1},
        {"only y", 20, 4, 1},
        {"the same end", 20, 4, 0},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.name);
        // Both spies are emptied before the move, so the counts exclude the press and earlier
        // moves.
        lengths.clear();
        angles.clear();
        rig.move(m.x, m.y);
        // Picture rows grow downwards while the angle is measured with y upwards, so dy is
        // reversed. Moving to (12,12) gives dx 10 and dy -10, hence -45 degrees; atan2 returns
        // negative values for the lower half, and adding 360 gives 315.
        const double dx = m.x - 2, dy = 2 - m.y;
        double angle = std::atan2(dy, dx) * 57.29577951308232;
        if (angle < 0)
            angle += 360.0;
        EXPECT_EQ(rig.panel.x2Box->value(), m.x + 1);
        EXPECT_EQ(rig.panel.y2Box->value(), bottom - m.y);
        EXPECT_EQ(rig.panel.lengthBox->value(), int(std::lround(std::sqrt(dx * dx + dy * dy))));
        EXPECT_EQ(rig.panel.angleBox->value(), int(std::lround(angle)));
        // An upper limit, because valueChanged is emitted only when the number differs: a move
        // whose rounded length or angle stays the same emits nothing.
        EXPECT_LE(lengths.count(), m.sets);
        EXPECT_LE(angles.count(), m.sets);
    }
    rig.release(20, 4);
}
