// The rectangle, square, ellipse and circle tools and their panel.
#include "ShapesFixture.h"

#include "tools/DrawToolBar.h"
#include "tools/LineTool.h"
#include "tools/RectTool.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace shapestest;

namespace {

// The tool is given pointers to props and props to panel. Members are destroyed in reverse order
// of declaration, so the tool goes first and its pointers stay valid for its lifetime.
struct RectRig : ShapesRig {
    RectProp panel{nullptr, "RectToolProp"};
    PropObject props{&panel};
    RectTool tool;
    explicit RectRig(int mode = RectTool::Rectangle) : tool(&win, &ops, &doc, PaintingTool, mode, &props) {}
};

} // namespace

TEST(RectTool, CornerDragCommitsTheOutlineUpToThePointer)
{
    RectRig rig;
    rig.ctrl.setCurrentTool(&rig.tool, false);
    QSignalSpy cleared(&rig.tool, &RectTool::clearSize);
    rig.drag(10, 10, 20, 14);
    // The pointer's own column and row are left out: a drag to (20,14) ends at pixel (19,13).
    EXPECT_EQ(rig.boundsOf(1), QRect(QPoint(10, 10), QPoint(19, 13)));
    EXPECT_EQ(rig.px(15, 12), 0) << "outline only";
    // The x boxes count from 1 and the y boxes count up from the bottom of the 40-row picture.
    // Column 10 shows as 11 and row 10 as 40 - 10 = 30. The second corner shows the pointer, 20 +
    // 1 = 21 and 40 - 14 = 26, so the box differences equal the drawn size.
    EXPECT_EQ(rig.panel.x1Box->value(), 11);
    EXPECT_EQ(rig.panel.x2Box->value(), 21);
    EXPECT_EQ(rig.panel.y1Box->value(), 30);
    EXPECT_EQ(rig.panel.y2Box->value(), 26);
    EXPECT_EQ(rig.panel.widthBox->value(), 10);
    EXPECT_EQ(rig.panel.heightBox->value(), 4);
    EXPECT_EQ(cleared.count(), 1);
}

TEST(RectTool, TypedSizeThenApplyDrawsThatSize)
{
    RectRig rig;
    rig.ctrl.setCurrentTool(&rig.tool, false);
    rig.panel.x1Box->setValue(11);
    rig.panel.y1Box->setValue(30);
    rig.panel.x2Box->setValue(12);
    rig.panel.y2Box->setValue(29);
    // A typed width keeps x1 when x2 lies to its right: 11 + 7 = 18.
    rig.panel.widthBox->setValue(7);
    rig.panel.heightBox->setValue(3);
    EXPECT_EQ(rig.panel.x2Box->value(), 18);
    EXPECT_EQ(rig.panel.widthBox->value(), 7);
    rig.panel.applyButton->click();
    const QRect b = rig.boundsOf(1);
    EXPECT_EQ(b.width(), 7);
    EXPECT_EQ(b.height(), 3);
    // Box value 11 is column 10. In y the second corner, 29, is below the first, 30, so height 3
    // keeps 29 and moves the first to 32. That is row 40 - 32 = 8, and the shape covers rows 8 to
    // 10.
    EXPECT_EQ(b.topLeft(), QPoint(10, 8));
    // the second corner left of the first moves the first
    rig.panel.x1Box->setValue(20);
    rig.panel.x2Box->setValue(15);
    rig.panel.widthBox->setValue(4);
    // x2 is the smaller value, so it stays and x1 becomes 15 + 4 = 19.
    EXPECT_EQ(rig.panel.x1Box->value(), 19);
    EXPECT_EQ(rig.panel.x2Box->value(), 15);
}

TEST(RectTool, FromTheCentre)
{
    RectRig rig;
    rig.panel.fromCenterBox->setChecked(true);
    // The press point is the centre and the pointer gives half the size: 3 across and 2 down. The
    // rectangle runs from 10 - 3 = 7 and 10 - 2 = 8 up to, but not including, 13 and 12.
    EXPECT_EQ(rig.tool.shapeRect(10, 10, 13, 12), AxisParallelRect(7, 8, 12, 11));
    // Both halves grow together, so the width changes in steps of two; the drag below gives 2 * 3
    // = 6.
    EXPECT_EQ(rig.panel.widthBox->singleStep(), 2);
    rig.ctrl.setCurrentTool(&rig.tool, false);
    rig.drag(10, 10, 13, 12);
    EXPECT_EQ(rig.boundsOf(1), QRect(QPoint(7, 8), QPoint(12, 11)));
    EXPECT_EQ(rig.panel.widthBox->value(), 6);
    EXPECT_EQ(rig.panel.heightBox->value(), 4);

    rig.panel.x1Box->setValue(10);
    rig.panel.x2Box->setValue(12);
    // Half of 7 is rounded down to 3, so x2 becomes 10 + 3 = 13. The box must keep the typed 7 and
    // not fall back to 6.
    rig.panel.widthBox->setValue(7);
    EXPECT_EQ(rig.panel.x2Box->value(), 13);
    EXPECT_EQ(rig.panel.widthBox->value(), 7);
    rig.panel.x2Box->setValue(8);
    // x2 stays on its side of the centre: it was left of 10, so half of 6 puts it at 10 - 3 = 7.
    rig.panel.widthBox->setValue(6);
    EXPECT_EQ(rig.panel.x2Box->value(), 7);
}

TEST(RectTool, ThinDragsDrawLines)
{
    const struct {
        int x0, y0, x1, y1;
        QRect drawn;
    } cases[] = {
        {10, 5, 10, 12, QRect(QPoint(10, 5), QPoint(10, 12))}, // empty across: the line to ymax + 1
        {10, 5, 11, 12, QRect(QPoint(10, 5), QPoint(10, 11))}, // one pixel wide
        {5, 20, 15, 21, QRect(QPoint(5, 20), QPoint(14, 20))}, // one pixel high
    };
    for (const auto &c : cases) {
        // A new rig for each case gives an empty picture, so the bounds hold this one drag only.
        RectRig rig;
        rig.ctrl.setCurrentTool(&rig.tool, false);
        rig.drag(c.x0, c.y0, c.x1, c.y1);
        const QRect b = rig.boundsOf(1);
        EXPECT_EQ(b, c.drawn) << c.x1 << "," << c.y1;
        // As many pixels as the bounding box has area means that the line has no gaps.
        EXPECT_EQ(rig.pixelsOf(1).size(), size_t(b.width() * b.height()));
    }
}

TEST(RectTool, FullWidthAndFullHeight)
{
    RectRig rig;
    rig.ctrl.setCurrentTool(&rig.tool, false);
    rig.panel.fullXBox->setChecked(true);
    rig.drag(10, 10, 20, 14);
    // Only the columns are replaced, by the picture's full 0 to 59; the rows still come from the
    // drag.
    EXPECT_EQ(rig.boundsOf(1), QRect(QPoint(0, 10), QPoint(59, 13)));
    // The two boxes exclude each other: checking either one unchecks the other.
    rig.panel.fullYBox->setChecked(true);
    EXPECT_FALSE(rig.panel.fullXBox->isChecked());
    rig.panel.fullXBox->setChecked(true);
    EXPECT_FALSE(rig.panel.fullYBox->isChecked());

    RectRig square(RectTool::Square);
    // The panels are not shown here, so isVisible would be false for both. isHidden tells whether
    // the box itself was hidden.
    EXPECT_TRUE(square.panel.fullXBox->isHidden());
    EXPECT_FALSE(rig.panel.fullXBox->isHidden());
}

TEST(RectTool, MiddlePressStartsNothingAndNoPanelGivesEmpty)
{
    RectRig rig;
    rig.ctrl.setCurrentTool(&rig.tool, false);
    rig.press(10, 10, Qt::MiddleButton);
    EXPECT_FALSE(rig.tool.dragging);
    // The button is remembered even though the press starts no drag.
    EXPECT_EQ(rig.tool.lastButton, int(Qt::MiddleButton));
    rig.move(20, 20);
    rig.release(20, 20, Qt::MiddleButton);
    EXPECT_TRUE(rig.pixelsOf(1).empty());
    EXPECT_TRUE(rig.pixelsOf(2).empty());

    for (int mode = 0; mode < 5; ++mode) {
        RectTool bare(&rig.win, &rig.ops, &rig.doc, PaintingTool, mode, nullptr);
        // Without a panel to read options from, the result is the empty rectangle, its right and
        // bottom edges one before its left and top.
        EXPECT_EQ(bare.shapeRect(1, 2, 10, 12), AxisParallelRect(0, 0, -1, -1)) << mode;
    }
    // The constructor refuses a null operations object or document by throwing, whereas a null
    // panel was accepted above.
    EXPECT_THROW(RectTool(&rig.win, nullptr, &rig.doc, PaintingTool, 0, nullptr), std::bad_alloc);
    EXPECT_THROW(RectTool(&rig.win, &rig.ops, nullptr, PaintingTool, 0, nullptr), std::bad_alloc);
}

TEST(RectTool, OneSwitchTurnsAllShapesAndThePolylineFilled)
{
    ShapesRig rig;
    DrawToolBar bar(&rig.win, nullptr, "draw operations", &rig.ctrl);
    RectProp panels[4] = {{nullptr, "a"}, {nullptr, "b"}, {nullptr, "c"}, {nullptr, "d"}};
    // Held by pointer so that the addresses given out survive the vector's growth. Declaring props
    // before shapes makes the tools go before the objects they point to.
    std::vector<std::unique_ptr<PropObject>> props;
    std::vector<std::unique_ptr<RectTool>> shapes;
    for (int mode = 0; mode < 4; ++mode) {
        props.push_back(std::make_unique<PropObject>(&panels[mode]));
        shapes.push_back(std::make_unique<RectTool>(&rig.win, &rig.ops, &rig.doc, PaintingTool, mode,
                                                    props.back().get()));
        bar.addTool(shapes.back().get(), "shape", false);
    }
    LineTool polyline(&rig.win, &rig.ops, &rig.doc, PaintingTool, LineTool::PolylineMode, nullptr);
    bar.addTool(&polyline, "polyline", false);
    rig.win.brush = shapes[0].get();
    bar.layoutButtons();

    QSignalSpy repaint(shapes[0].get(), &RectTool::repaintSig);
    // No tool has been made current yet, so the switch is refused and the fill state stays as it
    // was.
    EXPECT_FALSE(shapes[0]->switchAlternativeMode(0));
    EXPECT_EQ(shapes[0]->filled, 0);
    // One call for the third shape has to reach the other three and the polyline too.
    bar.changeTool(shapes[2].get());
    for (auto &s : shapes)
        EXPECT_EQ(s->filled, 1) << s->mode;
    EXPECT_EQ(polyline.filled, 1);
    // The signal is watched on the first shape although the third was the one passed in, and it
    // must come once, not once per shape changed.
    EXPECT_EQ(repaint.count(), 1);

    // a filled drag fills
    rig.ctrl.setCurrentTool(shapes[0].get(), false);
    rig.drag(10, 10, 20, 14);
    // The same inner pixel stays 0 in the outline test with the same drag.
    EXPECT_EQ(rig.px(15, 12), 1);
}

TEST(RectTool, ChainedShapeIsCommittedAtFinalize)
{
    RectRig rig;
    rig.ctrl.setCurrentTool(&rig.tool, false);
    // Control held at the press leaves the shape pending after the release. The right button
    // selects colour index 2, which is why the checks look there.
    rig.press(10, 10, Qt::RightButton, Qt::ControlModifier);
    rig.move(20, 14);
    rig.release(20, 14, Qt::RightButton);
    EXPECT_TRUE(rig.tool.isFinalizeable());
    EXPECT_TRUE(rig.tool.inDrawEditMode());
    EXPECT_TRUE(rig.pixelsOf(2).empty()) << "a preview";
    rig.tool.finalizeToUndoable();
    EXPECT_FALSE(rig.tool.isFinalizeable());
    EXPECT_EQ(rig.boundsOf(2), QRect(QPoint(10, 10), QPoint(19, 13)));
}

TEST(RectTool, EveryShapeEndsBeforeThePointer)
{
    const struct {
        // The square and the circle take the longer side of the drag for both directions: 10
        // across and 4 down gives 10 by 10, so they end at (19,19) instead of (19,13).
        int mode;
        QRect bounds;
    } cases[] = {{RectTool::Rectangle, QRect(QPoint(10, 10), QPoint(19, 13))},
                 {RectTool::Square, QRect(QPoint(10, 10), QPoint(19, 19))},
                 {RectTool::Ellipse, QRect(QPoint(10, 10), QPoint(19, 13))},
                 {RectTool::Circle, QRect(QPoint(10, 10), QPoint(19, 19))}};
    for (const auto &c : cases) {
        RectRig rig(c.mode);
        rig.ctrl.setCurrentTool(&rig.tool, false);
        rig.drag(10, 10, 20, 14);
        EXPECT_EQ(rig.boundsOf(1), c.bounds) << c.mode;
    }
}
