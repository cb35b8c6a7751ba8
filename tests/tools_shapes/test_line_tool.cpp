// Line, polyline and measure modes of the line tool.
#include "ShapesFixture.h"

#include "tools/LineTool.h"
#include "tools/MeasureToolProp.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace shapestest;

TEST(LineTool, Probe)
{
    ShapesRig rig;
    LineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, LineTool::LineMode, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.drag(5, 5, 15, 5);
    EXPECT_EQ(rig.boundsOf(1), QRect(QPoint(5, 5), QPoint(15, 5)));
    EXPECT_EQ(rig.layer()->imageBuf.scanLine(5)[10], 1);
}
