// Rectangle and ellipse selection and the layer move tool on a real
// document: hit zones, shapes and combines, moves, arrows, right clicks.
#include "SelectFixture.h"

#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "tools/SelectTool.h"
#include "tools/LayerMoveTool.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace seltest;

namespace {

// Turns a braced list of record types into the vector the rig keeps. The parentheses of the call
// hold the list together inside EXPECT_EQ, where bare braces would let its commas split the macro
// arguments.
std::vector<int> recs(std::initializer_list<int> l)
{
    return std::vector<int>(l);
}

} // namespace

// The left edge is at column 40, and it is hit at distances smaller than the tolerance. At zoom 1
// the tolerance is 3: columns 38 to 42 are the edge, 37 is outside and 43 inside. Row 60 is far
// enough from the top and bottom edges even for a tolerance of 12.
TEST(SelectHitTest, EdgeToleranceByZoom)
{
    // The tolerance is in image pixels. At 0.5 and 0.25 it grows to 6 and 12, which is 3 pixels on
    // the screen in both cases.
    struct Case {
        double zoom;
        int tolerance;
    } cases[] = {{1, 3}, {6, 2}, {8, 1}, {0.5, 6}, {0.25, 12}, {0.9, 3}};
    for (const Case &c : cases) {
        SelectRig rig;
        ASSERT_TRUE(rig.doc.createLayerFromArea(40, 40, 60, 50, SelectionLayer, Layer::RectangleG, true));
        SelectTool tool(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
        tool.setZoom(c.zoom, c.zoom);
        // The tool is built after the selection, so it has to be told of the current layer before
        // it can hit anything.
        tool.layerChangedSlot(nullptr);
        ASSERT_EQ(tool.editMode, SelectEditMode::Define);
        EXPECT_EQ(SelectToolBase::edgeTolerance(c.zoom), c.tolerance) << c.zoom;
        tool.hitTest(40 - (c.tolerance - 1), 60, 0);
        EXPECT_EQ(tool.hitZone, SelectHitZone::LeftEdge) << c.zoom;
        tool.hitTest(40 + (c.tolerance - 1), 60, 0);
        EXPECT_EQ(tool.hitZone, SelectHitZone::LeftEdge) << c.zoom;
        tool.hitTest(40 - c.tolerance, 60, 0);
        EXPECT_EQ(tool.hitZone, SelectHitZone::None) << c.zoom;
        tool.hitTest(40 + c.tolerance, 60, 0);
        EXPECT_EQ(tool.hitZone, SelectHitZone::Inside) << c.zoom;
    }
}

// The point (40, 40) lies on the left and the top edge at once. The select tool, which redefines
// the selection, answers with the left edge, and the move tool with the top one.
TEST(SelectHitTest, CornerActsAsOneEdgeByMode)
{
    SelectRig rig;
    ASSERT_TRUE(rig.doc.createLayerFromArea(40, 40, 60, 50, SelectionLayer, Layer::RectangleG, true));
    SelectTool define(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
    LayerMoveTool mover(&rig.win, SelectionTool, &rig.doc, nullptr);
    define.layerChangedSlot(nullptr);
    mover.layerChangedSlot(nullptr);
    define.hitTest(40, 40, 0);
    EXPECT_EQ(define.hitZone, SelectHitZone::LeftEdge);
    // An edge hover redefines from the selection's own rectangle.
    EXPECT_EQ(define.definedRect(), QRect(40, 40, 60, 50));
    mover.hitTest(40, 40, 0);
    EXPECT_EQ(mover.hitZone, SelectHitZone::TopEdge);
    // Modifiers over an unmoved selection: no move cursor.
    define.hitTest(60, 60, 1);
    // The 1 is the combine mode of Shift. A press would then start a shape to be combined, not a
    // move, so the inside does not count as a hit.
    EXPECT_EQ(define.hitZone, SelectHitZone::None);
    define.hitTest(60, 60, 0);
    EXPECT_EQ(define.hitZone, SelectHitZone::Inside);
}

// Both ends of a drag belong to the selection, whichever way it is drawn: (10, 10) to (30, 20)
// gives 21 x 11 pixels, and a click without a move gives a single one.
TEST(SelectRectangle, DirectionClickAndEllipse)
{
    struct Case {
        int shape;
        QPoint from, to;
        QRect expected;
    } cases[] = {
        {0, {10, 10}, {30, 20}, QRect(QPoint(10, 10), QPoint(30, 20))},
        {0, {30, 20}, {10, 10}, QRect(QPoint(10, 10), QPoint(30, 20))},
        {0, {5, 7}, {5, 7}, QRect(5, 7, 1, 1)},
        {1, {10, 10}, {49, 29}, QRect(QPoint(10, 10), QPoint(49, 29))},
        // a drag beyond the image stops at its last column and row
        {0, {190, 140}, {400, 300}, QRect(QPoint(190, 140), QPoint(199, 149))},
    };
    for (const Case &c : cases) {
        SelectRig rig;
        SelectTool tool(&rig.win, SelectionTool, c.shape, &rig.doc, nullptr);
        drag(tool, c.from.x(), c.from.y(), c.to.x(), c.to.y());
        ASSERT_EQ(rig.layerCount(), 2);
        Layer *l = rig.doc.currentLayer();
        EXPECT_EQ(l->type, SelectionLayer);
        EXPECT_EQ(l->pos, c.expected) << c.from.x() << "," << c.from.y();
        // Shape 0 makes a rectangle and any other value here an ellipse; the area of the layer is
        // the dragged rectangle in both cases.
        EXPECT_EQ(l->geometry, c.shape ? Layer::CircleG : Layer::RectangleG);
        EXPECT_EQ(rig.records, recs({CreateLayer}));
    }
}

TEST(SelectRectangle, ModifiersCombineWithTheSelection)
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
        SelectRig rig;
        SelectTool tool(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
        drag(tool, 40, 40, 99, 89);
        // Drops the record of the first drag, so that the list below holds the combine alone.
        rig.records.clear();
        // The drag starts inside the selection, where a plain press would move it; the modifiers
        // make it combine. It covers columns 80 to 119 and rows 60 to 69, so (110, 65) is in the
        // new part alone, (50, 50) in the old alone and (85, 65) in both.
        drag(tool, 80, 60, 119, 69, c.mods);
        EXPECT_EQ(rig.layerCount(), 2);
        EXPECT_EQ(rig.doc.pointVisible(110, 65), c.addedPart) << int(c.mods);
        EXPECT_EQ(rig.doc.pointVisible(50, 50), c.keptPart) << int(c.mods);
        EXPECT_EQ(rig.doc.pointVisible(85, 65), c.overlap) << int(c.mods);
        // the prior shape is recorded, no new layer
        EXPECT_EQ(rig.records, recs({ChangeLayerImage}));
    }
}

// The ellipse touches the sides of columns 20 to 59 and rows 40 to 79, about 20 pixels around (40,
// 60). The points (21, 41) and (58, 78) are inside that box but some 26 pixels from the centre, so
// they stay unselected. The first rectangle does not touch the box and has to survive.
TEST(SelectRectangle, EllipseCombineIsInscribed)
{
    SelectRig rig;
    SelectTool tool(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
    drag(tool, 10, 10, 30, 30);
    tool.shape = 1;
    drag(tool, 20, 40, 59, 79, Qt::ShiftModifier);
    EXPECT_TRUE(rig.doc.pointVisible(40, 60));
    EXPECT_FALSE(rig.doc.pointVisible(21, 41));
    EXPECT_FALSE(rig.doc.pointVisible(58, 78));
    EXPECT_TRUE(rig.doc.pointVisible(20, 20));
}

// A plain drag beside the selection gives the same layer a new rectangle and adds none. A press
// inside starts a move, which is recorded once at the press and not again by later moves or the
// release.
TEST(SelectRectangle, PlainDragOutsideReshapesAndPressInsideMoves)
{
    SelectRig rig;
    SelectTool tool(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
    drag(tool, 40, 40, 99, 89);
    Layer *sel = rig.doc.currentLayer();
    drag(tool, 150, 100, 170, 120);
    EXPECT_EQ(rig.layerCount(), 2);
    EXPECT_EQ(rig.doc.currentLayer(), sel);
    EXPECT_EQ(sel->pos, QRect(QPoint(150, 100), QPoint(170, 120)));
    EXPECT_EQ(rig.records, recs({CreateLayer, ChangeLayerImage}));

    // The hover sets the hit zone, which the press then acts on.
    move(tool, 160, 110);
    EXPECT_EQ(tool.hitZone, SelectHitZone::Inside);
    press(tool, 160, 110);
    EXPECT_EQ(rig.records, recs({CreateLayer, ChangeLayerImage, MoveLayer}));
    // The layer is in the selection set for the time of the move, from the press until the release
    // takes it out.
    EXPECT_EQ(rig.select.selectionSet.count(sel), 1u);
    move(tool, 165, 112);
    // The layer was grabbed 10 pixels right of and below its corner, and this distance is kept:
    // (165, 112) puts the corner at (155, 102).
    EXPECT_EQ(sel->pos.topLeft(), QPoint(155, 102));
    // a move is limited only at 0
    move(tool, -100, -100);
    // The pointer is what stops at 0, not the layer: (0, 0) less the grab distance of 10 leaves
    // the corner at (-10, -10). On the far side the layer may leave the image altogether.
    EXPECT_EQ(sel->pos.topLeft(), QPoint(-10, -10));
    move(tool, 400, 300);
    EXPECT_EQ(sel->pos.topLeft(), QPoint(390, 290));
    release(tool, 400, 300);
    EXPECT_EQ(rig.select.selectionSet.count(sel), 0u);
    EXPECT_EQ(rig.records, recs({CreateLayer, ChangeLayerImage, MoveLayer}));
}

// Column 59 is the right edge of a layer 20 pixels wide. Pulling it 20 pixels further doubles the
// area, while the pixel buffer keeps its width of 20. The record is therefore one of the rectangle
// and not of the image.
TEST(SelectRectangle, MovedLayerResizesWithRepeatByItsEdge)
{
    SelectRig rig;
    LayerMoveTool tool(&rig.win, SelectionTool, &rig.doc, nullptr);
    ASSERT_TRUE(rig.doc.createLayerFromArea(40, 40, 20, 20, SelectionLayer, Layer::RectangleG, true));
    tool.layerChangedSlot(nullptr);
    Layer *l = rig.doc.currentLayer();
    drag(tool, 59, 50, 79, 50);
    EXPECT_EQ(l->pos, QRect(40, 40, 40, 20));
    EXPECT_EQ(l->imageBuf.width(), 20);
    EXPECT_EQ(rig.records, recs({ChangeLayerRect}));
}

// With the document full the drag ends in one beep, and no record may be left for a layer that was
// not made.
TEST(SelectRectangle, TwentyLayersRefuseWithoutRecord)
{
    SelectRig rig;
    rig.fillLayers(20);
    SelectTool tool(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
    tool.layerChangedSlot(nullptr);
    drag(tool, 10, 10, 30, 30);
    EXPECT_EQ(rig.layerCount(), 20);
    EXPECT_TRUE(rig.records.empty());
    EXPECT_EQ(rig.beeps, 1);
}

// After a drag the tool is still in define mode. The first arrow key switches it to move mode and
// scrolls, but leaves the layer where it is; from the second key on the layer moves. None of these
// keys leaves an undo record.
TEST(SelectArrows, FirstLeavesDefineModeThenStepsMove)
{
    SelectRig rig;
    SelectTool tool(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
    tool.setZoom(2, 2);
    // Tool positions are in zoomed pixels, so at zoom 2 the drag from 80 puts the corner at 40.
    drag(tool, 80, 80, 119, 99);
    Layer *l = rig.doc.currentLayer();
    const QPoint start = l->pos.topLeft();
    ASSERT_EQ(start, QPoint(40, 40));
    rig.records.clear();
    QSignalSpy scroll(&tool, &SelectTool::scrollBySig);
    rig.held = Qt::ShiftModifier;
    key(tool, Qt::Key_Left);
    EXPECT_EQ(l->pos.topLeft(), start);
    EXPECT_EQ(tool.editMode, SelectEditMode::Move);
    // A step is 1 pixel, 10 with Shift and 100 with Shift and Ctrl. The scroll is the step times
    // the zoom of 2, so Shift and Down move the layer by 10 and the view by 20.
    struct Step {
        Qt::KeyboardModifiers held;
        int key;
        QPoint shift, scroll;
    } steps[] = {
        {Qt::NoModifier, Qt::Key_Left, {-1, 0}, {-2, 0}},
        {Qt::ShiftModifier, Qt::Key_Down, {0, 10}, {0, 20}},
        {Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Right, {100, 0}, {200, 0}},
        {Qt::NoModifier, Qt::Key_Up, {0, -1}, {0, -2}},
    };
    // The shifts add up from step to step, so the corner goes through (39, 40), (39, 50) and (139,
    // 50) to (139, 49).
    QPoint at = start;
    for (const Step &s : steps) {
        rig.held = s.held;
        key(tool, s.key);
        at += s.shift;
        EXPECT_EQ(l->pos.topLeft(), at) << s.key;
        EXPECT_EQ(scroll.last().at(0).toInt(), s.scroll.x()) << s.key;
        EXPECT_EQ(scroll.last().at(1).toInt(), s.scroll.y()) << s.key;
    }
    EXPECT_EQ(scroll.first().at(0).toInt(), -20); // the first key: trunc(2 x -10)
    EXPECT_TRUE(rig.records.empty());

    // With the main layer current the arrows only scroll, by 20 even though the last step left no
    // modifier held.
    rig.doc.selectLayer(0);
    scroll.clear();
    for (int k : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_A})
        key(tool, k);
    // Five keys but four signals: a key that is no arrow scrolls nothing.
    ASSERT_EQ(scroll.size(), 4);
    const QPoint expected[] = {{-20, 0}, {0, -20}, {20, 0}, {0, 20}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(QPoint(scroll[i][0].toInt(), scroll[i][1].toInt()), expected[i]);
}

namespace {

// Main layer and three floating layers at (0,0), (50,50), (100,100), 20 x 20.
void threeLayers(SelectRig &rig, Layer *out[3])
{
    // A new layer becomes current, which is how its pointer is fetched. The main layer is number 0
    // in the document, so out[i] is layer i + 1. A failed assertion leaves this helper but not the
    // test that called it.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.doc.createLayerFromArea(50 * i, 50 * i, 20, 20, SelectionLayer, Layer::RectangleG, true));
        out[i] = rig.doc.currentLayer();
    }
}

} // namespace

// After dropping the middle layer the move tool goes on to the one above it, and the select tool
// to the one below. When the move tool drops the topmost there is none above, so it takes the one
// below.
TEST(SelectRightClick, DropsAndChoosesTheNextLayer)
{
    struct Case {
        bool moveTool;
        int current;  // index of the layer dropped
        int expected; // which of the three becomes current
    } cases[] = {{true, 1, 2}, {true, 2, 1}, {false, 1, 0}};
    for (const Case &c : cases) {
        SelectRig rig;
        Layer *l[3];
        threeLayers(rig, l);
        rig.doc.selectLayer(c.current + 1);
        std::unique_ptr<SelectTool> tool;
        if (c.moveTool)
            tool = std::make_unique<LayerMoveTool>(&rig.win, SelectionTool, &rig.doc, nullptr);
        else
            tool = std::make_unique<SelectTool>(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
        tool->layerChangedSlot(nullptr);
        // The point (180, 30) lies outside all three layers. This matters for the move tool, which
        // would otherwise make the layer under the pointer current and then drop that one.
        move(*tool, 180, 30);
        press(*tool, 180, 30, Qt::RightButton);
        release(*tool, 180, 30, Qt::RightButton);
        EXPECT_EQ(rig.layerCount(), 3) << c.moveTool << c.current;
        EXPECT_EQ(rig.doc.currentLayer(), l[c.expected]) << c.moveTool << c.current;
    }
}

// The layer made last is current at first. Hovering with the move tool over (5, 5) switches to the
// first one, while the select tool over the second layer changes nothing.
TEST(SelectRightClick, MoveToolHoverChoosesAnotherLayer)
{
    SelectRig rig;
    Layer *l[3];
    threeLayers(rig, l);
    LayerMoveTool tool(&rig.win, SelectionTool, &rig.doc, nullptr);
    tool.layerChangedSlot(nullptr);
    move(tool, 5, 5);
    EXPECT_EQ(rig.doc.currentLayer(), l[0]);
    EXPECT_EQ(tool.hitZone, SelectHitZone::Inside);
    SelectTool plain(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
    plain.layerChangedSlot(nullptr);
    move(plain, 55, 55);
    EXPECT_EQ(rig.doc.currentLayer(), l[0]);
}

// The pattern is in units of the pen width: 4 drawn and 44 left out make 48, room for six pens 8
// apart. An offset starts further into the pattern, so the pen with offset 8 first draws at 40.
// Along a line the colours thus come as black, blue, magenta, cyan, green and white, the reverse
// of the order after black.
TEST(SelectOutline, SixPens)
{
    // The widths agree with half the zoom, cut to a whole number and at least 2: 9.5 gives 4 and 1
    // gives 2.
    struct Case {
        double zoom;
        int width;
    } cases[] = {{1, 2}, {4, 2}, {6, 3}, {9.5, 4}};
    const QColor colours[6] = {Qt::black, Qt::white, QColor(0, 255, 0), QColor(0, 255, 255), QColor(255, 0, 255),
                               QColor(0, 0, 255)};
    for (const Case &c : cases) {
        const auto pens = SelectToolBase::outlinePens(c.zoom);
        for (int i = 0; i < 6; ++i) {
            const QPen &p = pens[size_t(i)];
            EXPECT_EQ(p.width(), c.width) << c.zoom;
            EXPECT_EQ(p.color(), colours[i]) << i;
            EXPECT_EQ(p.style(), Qt::CustomDashLine);
            EXPECT_EQ(p.dashPattern(), QVector<qreal>({4, 44}));
            EXPECT_EQ(p.dashOffset(), 8.0 * i);
            EXPECT_EQ(p.capStyle(), Qt::SquareCap);
            EXPECT_EQ(p.joinStyle(), Qt::BevelJoin);
        }
    }
}

// Shift counts 1 and Ctrl 2, so both give 3. Other modifiers are ignored: Shift with Alt is still
// 1.
TEST(SelectTool, CombineModeIconsAndNames)
{
    struct Case {
        Qt::KeyboardModifiers m;
        int mode;
    } cases[] = {{Qt::NoModifier, 0},
                 {Qt::ShiftModifier, 1},
                 {Qt::ControlModifier, 2},
                 {Qt::ShiftModifier | Qt::ControlModifier, 3},
                 {Qt::AltModifier | Qt::MetaModifier, 0},
                 {Qt::ShiftModifier | Qt::AltModifier, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(SelectToolBase::combineModeFromModifiers(c.m), c.mode) << int(c.m);

    SelectRig rig;
    SelectTool tool(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
    LayerMoveTool mover(&rig.win, SelectionTool, &rig.doc, nullptr);
    EXPECT_TRUE(tool.isSelectionTool());
    EXPECT_FALSE(tool.wantsLayerPainter());
    EXPECT_EQ(mover.name, QStringLiteral("Move Tool"));
    EXPECT_FALSE(tool.switchAlternativeMode(0)); // not active
    // Set directly, because switching is refused while a tool is not active. The select tool then
    // changes from rectangle to ellipse, but the move tool refuses even when active.
    tool.active = true;
    EXPECT_TRUE(tool.switchAlternativeMode(0));
    EXPECT_EQ(tool.shape, 1);
    mover.active = true;
    EXPECT_FALSE(mover.switchAlternativeMode(0));
}

// An edge drag moves that edge alone. The first one takes the left edge from 40 to 30 and ignores
// the 10 rows the pointer also went down; the second takes the bottom edge from its last row 89 to
// 120. Both work on the existing layer.
TEST(SelectRectangle, EdgeDragRedefinesASelectionMadeElsewhere)
{
    SelectRig rig;
    ASSERT_TRUE(rig.doc.createLayerFromArea(40, 40, 60, 50, SelectionLayer, Layer::RectangleG, true));
    Layer *l = rig.doc.currentLayer();
    SelectTool tool(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
    tool.layerChangedSlot(nullptr);
    drag(tool, 40, 60, 30, 70);
    EXPECT_EQ(rig.doc.currentLayer(), l);
    EXPECT_EQ(l->pos, QRect(QPoint(30, 40), QPoint(99, 89)));
    drag(tool, 60, 89, 60, 120);
    EXPECT_EQ(l->pos, QRect(QPoint(30, 40), QPoint(99, 120)));
    // Each new rectangle is recorded with the area and pixels it replaces.
    EXPECT_EQ(rig.records, recs({ChangeLayerImage, ChangeLayerImage}));
}

// With the main layer current a right click beside the floating layers drops nothing, so the count
// stays at 4.
TEST(SelectRightClick, MoveToolKeepsTheMainLayer)
{
    SelectRig rig;
    Layer *l[3];
    threeLayers(rig, l);
    rig.doc.selectLayer(0);
    LayerMoveTool tool(&rig.win, SelectionTool, &rig.doc, nullptr);
    tool.layerChangedSlot(nullptr);
    move(tool, 180, 30);
    press(tool, 180, 30, Qt::RightButton);
    release(tool, 180, 30, Qt::RightButton);
    EXPECT_EQ(rig.layerCount(), 4);
    EXPECT_EQ(rig.doc.currentLayer(), rig.doc.mainLayer);
}

TEST(SelectRectangle, RedefinedSelectionIsOneUndoStep)
{
    SelectRig rig;
    // A pattern that changes from place to place, so that the pixels under the two rectangles
    // differ and a restore from the wrong place would show.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            rig.doc.mainLayer->imageBuf.setPixel(x, y, uint32_t((x / 7 + y / 5) % 4));
    rig.doc.mainLayer->origBuf = rig.doc.mainLayer->imageBuf.clone();
    toolstest::SilentUndoPanel panel;
    testsupport::TestWindow window;
    KanvoxUnRedo store(&window, &rig.doc, nullptr, &panel);
    store.newDocSlot();
    SelectTool tool(&rig.win, SelectionTool, 0, &rig.doc, nullptr);
    drag(tool, 40, 40, 99, 89);
    Layer *sel = rig.doc.currentLayer();
    const QRect firstPos = sel->pos;
    // Copied before the second drag, which replaces the area and pixels of this same layer.
    const auto firstPixels = toolstest::imageBytes(sel->origBuf);
    drag(tool, 150, 100, 170, 120); // outside: a new rectangle for the same layer
    ASSERT_EQ(rig.doc.currentLayer(), sel);
    const QRect secondPos = sel->pos;
    const auto secondPixels = toolstest::imageBytes(sel->origBuf);
    // If both rectangles were equal, the checks after the undo would prove nothing.
    ASSERT_NE(secondPos, firstPos);

    // One step back has to bring the first rectangle and its pixels, and the count of 2 shows that
    // the creation of the layer is not undone with it.
    store.undoStep();
    ASSERT_EQ(rig.doc.count, 2);
    // The layer is looked up in the document again and not through sel, so the check does not
    // depend on the undo keeping the same object.
    EXPECT_EQ(rig.doc.layers[1]->pos, firstPos);
    EXPECT_EQ(toolstest::imageBytes(rig.doc.layers[1]->origBuf), firstPixels);
    store.redoStep();
    EXPECT_EQ(rig.doc.layers[1]->pos, secondPos);
    EXPECT_EQ(toolstest::imageBytes(rig.doc.layers[1]->origBuf), secondPixels);
}
