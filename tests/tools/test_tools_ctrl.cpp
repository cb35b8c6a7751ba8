// View events through the tool controller: move coalescing, pixel reports,
// colour picking, panning, keys and double clicks, on a real document.
#include "ToolsFixture.h"

#include "core/UiHooks.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxQPainter.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace toolstest;

namespace {

// Calls the controller's slot directly with an event on the stack, so the key is handled before
// this returns, without widget focus or the event loop. Every type other than KeyPress goes to the
// release slot.
void key(ToolsCtrl &c, QEvent::Type type, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(type, k, mods);
    if (type == QEvent::KeyPress)
        c.keyPressSlot(&e);
    else
        c.keyReleaseSlot(&e);
}

} // namespace

// The moves run from (1, 2) to (50, 51). Nothing reaches the tool until the timer fires. Then it
// gets just the two ends of the burst, so a stroke keeps its true starting point and its latest
// position while the 48 moves between are dropped.
TEST(Coalescing, BurstReachesTheToolAsFirstAndLast)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    for (int i = 0; i < 50; ++i)
        rig.ctrl.mouseMoveSlot(mouse(QEvent::MouseMove, 1 + i, 2 + i));
    // Even the first move of a burst waits; it is stored, not handed on at once.
    EXPECT_TRUE(t->moves.empty());
    const int delay = ToolsCtrl::kMoveDelayMs;
    // Only the first move may start the timer. A restart on every move would count 50 here, and in
    // real use would put off delivery for as long as the pointer kept moving.
    EXPECT_EQ(rig.timers.startsOf(delay), 1) << "one delayed move for the burst";
    rig.timers.fireAll();
    EXPECT_EQ(t->moves, (std::vector<QPoint>{{1, 2}, {50, 51}}));
    EXPECT_FALSE(rig.ctrl.movePending);
    // the timer found nothing more to do and a new burst starts it again
    rig.ctrl.mouseMoveSlot(mouse(QEvent::MouseMove, 70, 70));
    EXPECT_EQ(rig.timers.startsOf(delay), 2);
    EXPECT_EQ(rig.timers.made, 2) << "the move's and the read-outs' timers, kept from burst to burst";
}

// Order matters to a tool: a press must not overtake the move that led to it. The press slot
// therefore hands on the waiting move before it handles its own event, and the timer that is still
// running must not deliver that move a second time.
TEST(Coalescing, LaterEventFirstHandsOnTheWaitingMove)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    // Emptied so that the list expected below starts with the move, whatever choosing the tool
    // wrote to the log.
    rig.clearLog();
    rig.ctrl.mouseMoveSlot(mouse(QEvent::MouseMove, 10, 10));
    rig.ctrl.mousePressSlot(mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton));
    EXPECT_EQ(rig.log, (std::vector<std::string>{"t:moved", "t:pressedL"}));
    rig.clearLog();
    rig.timers.fireAll(); // the 10 ms command finds the move gone
    EXPECT_TRUE(rig.log.empty());
}

// The timer may outlive the controller that started it, so its callback has to cope with the
// controller being gone. Firing it after the reset must neither touch the dead object nor deliver
// the move.
TEST(Coalescing, MovePendingWhenTheControllerGoesIsDropped)
{
    auto rig = std::make_unique<Rig>();
    auto t = rig->tool(PaintingTool, "t");
    // A second controller over the rig's own window, document and view, because the rig's member
    // cannot be destroyed on its own. The window's pointer follows it, and goes back to the rig's
    // controller before the timers fire so that it never dangles then.
    auto ctrl = std::make_unique<ToolsCtrl>(&rig->win, &rig->ops, &rig->doc, &rig->draw, &rig->view);
    rig->win.ctrl = ctrl.get();
    ctrl->setCurrentTool(t.get(), false);
    ctrl->mouseMoveSlot(mouse(QEvent::MouseMove, 5, 5));
    ctrl.reset();
    rig->win.ctrl = &rig->ctrl;
    rig->timers.fireAll();
    EXPECT_TRUE(t->moves.empty());
}

// At zoom 8 the view positions 80 to 87 all fall in image pixel 10. Without antialiasing a move
// that stays in the pixel is skipped altogether: no tool call, no coordinates, no scrolling. An
// antialiased layer needs positions finer than a pixel, so there each move goes through.
TEST(PixelReports, MovesInsideOnePixelCostNothingUnlessAntialiased)
{
    for (bool antialiased : {false, true}) {
        Rig rig;
        auto t = rig.tool(PaintingTool, "t");
        rig.ctrl.slotZoomChanged(8, 8);
        rig.ctrl.setCurrentTool(t.get(), false);
        rig.layer()->antialiasDraw = antialiased;
        QSignalSpy coords(&rig.ctrl, &ToolsCtrl::coordsPos), scroll(&rig.ctrl, &ToolsCtrl::scrollBySig);
        rig.ctrl.mousePressSlot(mouse(QEvent::MouseButtonPress, 80, 80, Qt::MiddleButton));
        // handleMouseMove acts at once, without the slot's delay, so the counts can be read
        // straight after each call. This first move enters the pixel and is handled in both modes,
        // which gives the baseline for the six that follow.
        rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 81, 81)); // pixel (10, 10)
        const int toolMoves = int(t->moves.size());
        const int coordsBefore = coords.count();
        for (int i = 2; i < 8; ++i)
            rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 80 + i, 80 + i));
        if (antialiased) {
            // Positions 82 to 87 are six further moves. With the one at 81 they make the seven
            // scrolls expected next.
            EXPECT_EQ(int(t->moves.size()), toolMoves + 6);
            EXPECT_EQ(scroll.count(), 7);
        } else {
            EXPECT_EQ(int(t->moves.size()), toolMoves);
            EXPECT_EQ(coords.count(), coordsBefore);
            EXPECT_EQ(scroll.count(), 1);
        }
        // 88 / 8 = 11 and 80 / 8 = 10, so this move enters a new pixel and is reported in both
        // modes. The pan is press point minus pointer: 80 - 88 = -8 across and 80 - 80 = 0 down.
        rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 88, 80)); // pixel (11, 10)
        ASSERT_FALSE(coords.isEmpty());
        EXPECT_EQ(coords.last()[0].toInt(), 11);
        EXPECT_EQ(coords.last()[1].toInt(), 10);
        // panning moves the view by the way back to the press point
        EXPECT_EQ(scroll.last()[0].toInt(), -8);
        EXPECT_EQ(scroll.last()[1].toInt(), 0);
    }
}

// The layer covers x 100 to 119 and y 100 to 109 of the main layer. A pointer at (105, 103)
// therefore reads the layer's own pixel (5, 3), the one set to 2 here. The pointer's main-layer
// position must not be used as an index into the layer's image.
TEST(PixelReports, FloatingLayerReportsThePixelUnderThePointer)
{
    Rig rig;
    KanvoxImage img = indexedImage(20, 10, 1);
    img.scanLine(3)[5] = 2;
    ASSERT_TRUE(rig.doc.createNewLayer(img, nullptr, 100, 100));
    QSignalSpy rgba(&rig.ctrl, &ToolsCtrl::curRGBA), size(&rig.ctrl, &ToolsCtrl::showSize);
    rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 105, 103));
    ASSERT_EQ(rgba.count(), 1);
    EXPECT_EQ(rgba[0][0].value<uchar>(), 0);
    EXPECT_EQ(rgba[0][1].value<uchar>(), 255);
    EXPECT_EQ(rgba[0][2].value<uchar>(), 0);
    EXPECT_EQ(rgba[0][3].value<uchar>(), 255);
    // The raw pixel 2 comes out as 3 in this argument, whereas the colour picks tested further
    // down report the raw value unchanged. Keep the two apart when changing either.
    EXPECT_EQ(rgba[0][4].toInt(), 3);
    EXPECT_EQ(size.count(), 0);
    // (50, 50) lies outside the layer, so there is no pixel to report and the layer's rectangle is
    // sent instead. A move gives one of the two reports, not both.
    rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 50, 50));
    EXPECT_EQ(rgba.count(), 1);
    ASSERT_EQ(size.count(), 1);
    EXPECT_EQ(size[0][0].toRect(), rig.layer()->pos);
}

// Separates two rates: how often the tool gets moves and how often the read-outs are refreshed.
// Handing moves on by flushMoves must not drive the read-outs. They wait for their own timer and
// then show only the newest position.
TEST(PixelReports, MovesThroughTheSlotReportTheLastMoveOncePerFrame)
{
    Rig rig;
    KanvoxImage img = indexedImage(20, 10, 1);
    img.scanLine(3)[5] = 2;
    ASSERT_TRUE(rig.doc.createNewLayer(img, nullptr, 100, 100));
    auto t = rig.tool(PaintingTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    QSignalSpy coords(&rig.ctrl, &ToolsCtrl::coordsPos), rgba(&rig.ctrl, &ToolsCtrl::curRGBA),
        size(&rig.ctrl, &ToolsCtrl::showSize);
    // Checks that exactly one report of each kind arrived, and for the last move, then empties
    // both spies for the next round. The size spy is not touched, so the callers check it
    // themselves.
    auto lastReport = [&] {
        EXPECT_EQ(coords.count(), 1);
        EXPECT_EQ(rgba.count(), 1);
        // EXPECT_EQ does not stop the test, so this guard keeps the indexing below away from an
        // empty spy.
        if (coords.count() != 1 || rgba.count() != 1)
            return;
        EXPECT_EQ(QPoint(coords[0][0].toInt(), coords[0][1].toInt()), QPoint(105, 103));
        EXPECT_EQ(rgba[0][1].value<uchar>(), 255) << "the green under the last move";
        EXPECT_EQ(rgba[0][4].toInt(), 3);
        coords.clear();
        rgba.clear();
    };

    // Every move handed on at once, as when the window is slow: the tool
    // has them all, the read-outs wait for the frame and show the last.
    for (int i = 0; i < 20; ++i) {
        // x runs from 120 down to 101. Each move is flushed before the next arrives, so none is
        // merged: these twenty and the one at (105, 103) make the 21 the tool must have.
        rig.ctrl.mouseMoveSlot(mouse(QEvent::MouseMove, 120 - i, 100));
        rig.ctrl.flushMoves();
    }
    rig.ctrl.mouseMoveSlot(mouse(QEvent::MouseMove, 105, 103));
    rig.ctrl.flushMoves();
    EXPECT_EQ(t->moves.size(), 21u);
    // Counts cannot be negative, so a sum of zero proves that all three signals stayed silent.
    EXPECT_EQ(coords.count() + rgba.count() + size.count(), 0);
    rig.timers.fireAll();
    lastReport();
    // A second firing without a new move shows that the waiting report was used up by the first.
    rig.timers.fireAll();
    EXPECT_EQ(coords.count() + rgba.count() + size.count(), 0) << "nothing new, nothing shown";

    // Coalesced moves: first and last reach the tool, one report per frame.
    for (const QPoint p : {QPoint(50, 50), QPoint(111, 104), QPoint(105, 103)})
        rig.ctrl.mouseMoveSlot(mouse(QEvent::MouseMove, p.x(), p.y()));
    rig.timers.fireAll();
    lastReport();
    EXPECT_EQ(size.count(), 0) << "the first move outside the layer was never shown";

    // A release shows the waiting coordinates, then its own pixel; no
    // later frame brings back the older move.
    rig.ctrl.mouseMoveSlot(mouse(QEvent::MouseMove, 50, 50));
    rig.ctrl.flushMoves();
    // The waiting move at (50, 50) supplies the coordinates and, being outside the layer, the size
    // report. The colour comes from the release's own pixel at (105, 103). The release adds no
    // coordinates of its own, so that count stays at one.
    rig.ctrl.mouseReleaseSlot(mouse(QEvent::MouseButtonRelease, 105, 103, Qt::LeftButton));
    ASSERT_EQ(coords.count(), 1);
    EXPECT_EQ(coords[0][0].toInt(), 50);
    ASSERT_EQ(size.count(), 1);
    ASSERT_EQ(rgba.count(), 1);
    EXPECT_EQ(rgba[0][4].toInt(), 3);
    rig.timers.fireAll();
    EXPECT_EQ(coords.count(), 1);
    EXPECT_EQ(rgba.count(), 1);

    // A window shutting down shows nothing more.
    rig.ctrl.mouseMoveSlot(mouse(QEvent::MouseMove, 106, 103));
    rig.ctrl.flushMoves();
    // A report for (106, 103) is already waiting at this point. Shutdown has to stop it when the
    // timer fires, not just refuse new moves, so the coordinate count stays at one.
    rig.win.startShutdown();
    rig.timers.fireAll();
    EXPECT_EQ(coords.count(), 1);
}

// Each row presses once on a fresh rig and checks four results: whether the tool was called, the
// picked palette index, the picked colour, and whether drawing was announced. A press can announce
// drawing without reaching the tool, as the "painting outside" row does.
TEST(Presses, ShiftPicksColoursAndOtherPressesByToolKind)
{
    struct Case {
        const char *what;
        // Bits per pixel, except that 3 marks an 8-bit image whose type is set to GREYSCALE.
        int depth;
        int kind;
        // Copied to the tool's shiftPicksColor. It decides whether Shift picks a colour for a
        // selection tool, which otherwise receives the Shift press itself.
        bool shiftPicks;
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        QPoint at;
        bool reachesTool;
        int indexPick;     // -1: none
        // Wider than QRgb on purpose: an opaque colour such as 0xff102030 uses all 32 bits, so -1
        // stays free to mean no pick.
        qint64 colourPick; // -1: none
        int drawStarted;
    };
    const qint64 none = -1;
    const Case cases[] = {
        {"shift 8-bit", 8, PaintingTool, false, Qt::LeftButton, Qt::ShiftModifier, {3, 4}, false, 2, none, 0},
        {"shift RGB", 24, PaintingTool, false, Qt::LeftButton, Qt::ShiftModifier, {3, 4}, false, -1, 0xff102030, 0},
        {"shift RGBA", 32, PaintingTool, false, Qt::LeftButton, Qt::ShiftModifier, {3, 4}, false, -1, 0x40102030, 0},
        {"shift grey", 3, PaintingTool, false, Qt::LeftButton, Qt::ShiftModifier, {3, 4}, false, -1, none, 0},
        {"shift 1-bit", 1, PaintingTool, false, Qt::LeftButton, Qt::ShiftModifier, {3, 4}, false, -1, none, 0},
        {"shift selection", 8, SelectionTool, false, Qt::LeftButton, Qt::ShiftModifier, {3, 4}, true, -1, none, 0},
        {"shift selection picking", 8, SelectionTool, true, Qt::LeftButton, Qt::ShiftModifier, {3, 4}, false, 2, none,
         0},
        {"shift outside", 8, PaintingTool, false, Qt::LeftButton, Qt::ShiftModifier, {50, 4}, false, -1, none, 0},
        {"painting outside", 8, PaintingTool, false, Qt::LeftButton, Qt::NoModifier, {50, 4}, false, -1, none, 1},
        {"painting inside", 8, PaintingTool, false, Qt::LeftButton, Qt::NoModifier, {3, 4}, true, -1, none, 1},
        {"one-shot", 8, OneShotTool, false, Qt::LeftButton, Qt::NoModifier, {3, 4}, false, -1, none, 0},
    };
    for (const Case &c : cases) {
        // At 10 by 10 pixels, (3, 4) is inside the image and the rows with x = 50 are outside it.
        Rig rig(10, 10);
        if (c.depth == 8) {
            // Rows are addressed by scan line, so this is x = 3, y = 4, the point the inside rows
            // press on.
            rig.layer()->imageBuf.scanLine(4)[3] = 2;
        } else {
            KanvoxImage img;
            img.create(10, 10, c.depth == 3 ? 8 : c.depth);
            if (c.depth == 3)
                img.data()->type = GREYSCALE;
            if (c.depth >= 24) {
                // Steps over three whole pixels to reach x = 3: 9 bytes at 24 bits and 12 at 32.
                // The bytes are in red, green, blue order, which gives 0x102030. The fourth byte
                // is the alpha, and without one the pick reports 0xff.
                uint8_t *p = img.scanLine(4) + (c.depth / 8) * 3;
                p[0] = 0x10, p[1] = 0x20, p[2] = 0x30;
                if (c.depth == 32)
                    p[3] = 0x40;
            }
            rig.layer()->imageBuf = img;
        }
        auto t = rig.tool(c.kind, "t");
        t->shiftPicksColor = c.shiftPicks;
        rig.ctrl.setCurrentTool(t.get(), false);
        // From here on an entry in the log can only come from the press, so a log that is not
        // empty means the press reached the tool.
        rig.clearLog();
        QSignalSpy indx(&rig.ctrl, &ToolsCtrl::setColorSigIndx), started(&rig.ctrl, &ToolsCtrl::drawStarted);
        std::vector<QRgb> col;
        // The lambda's parameter c is the colour and hides the loop's case of the same name.
        QObject::connect(&rig.ctrl, &ToolsCtrl::setColorSig, [&col](QRgb c) { col.push_back(c); });
        rig.ctrl.mousePressSlot(mouse(QEvent::MouseButtonPress, c.at.x(), c.at.y(), c.button, c.mods));
        EXPECT_EQ(!rig.log.empty(), c.reachesTool) << c.what;
        // ASSERT, because the lines below index the spy and must not run on an empty one.
        ASSERT_EQ(indx.count(), c.indexPick >= 0 ? 1 : 0) << c.what;
        if (c.indexPick >= 0) {
            EXPECT_EQ(indx[0][0].toInt(), c.indexPick) << c.what;
        }
        ASSERT_EQ(col.size(), c.colourPick != none ? 1u : 0u) << c.what;
        if (c.colourPick != none) {
            EXPECT_EQ(col[0], QRgb(c.colourPick)) << c.what;
        }
        EXPECT_EQ(started.count(), c.drawStarted) << c.what;
    }
}

// The middle button does two jobs at once: a painting tool still gets the press and release, while
// the controller pans the view. Panning ends only with a release that finds a current layer.
TEST(Presses, MiddleButtonReachesThePaintingToolAndPans)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    QSignalSpy scroll(&rig.ctrl, &ToolsCtrl::scrollBySig), cur(&rig.ctrl, &ToolsCtrl::setCur),
        unset(&rig.ctrl, &ToolsCtrl::unsetCur);
    rig.ctrl.mousePressSlot(mouse(QEvent::MouseButtonPress, 40, 30, Qt::MiddleButton));
    EXPECT_EQ(rig.log.back(), "t:pressedM");
    EXPECT_TRUE(rig.ctrl.panning);
    ASSERT_EQ(cur.count(), 1);
    EXPECT_EQ(cur[0][0].value<QCursor>().shape(), Qt::SizeAllCursor);
    rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 45, 37));
    ASSERT_EQ(scroll.count(), 1);
    // The scroll is the press point minus the pointer: 40 - 45 = -5 and 30 - 37 = -7.
    EXPECT_EQ(scroll[0][0].toInt(), -5);
    EXPECT_EQ(scroll[0][1].toInt(), -7);

    // a release without a current layer leaves panning on
    Layer *saved = rig.doc.layers[0];
    // The layer is taken out of the list just for one release and put back before the next, which
    // then ends the pan normally. The single unsetCur counted at the end shows that the first
    // release did not restore the cursor either.
    rig.doc.layers[0] = nullptr;
    rig.ctrl.mouseReleaseSlot(mouse(QEvent::MouseButtonRelease, 45, 37, Qt::MiddleButton));
    EXPECT_TRUE(rig.ctrl.panning);
    rig.doc.layers[0] = saved;
    rig.ctrl.mouseReleaseSlot(mouse(QEvent::MouseButtonRelease, 45, 37, Qt::MiddleButton));
    EXPECT_FALSE(rig.ctrl.panning);
    EXPECT_EQ(unset.count(), 1);
    EXPECT_EQ(rig.log.back(), "t:releasedM");
}

// Whether a tool gets a layer painter depends on its own wish, not on its kind. Both kinds are
// tried with both answers, and the press, the move and the release must each agree with it.
TEST(Presses, PaintersFollowWantsLayerPainter)
{
    Rig rig;
    for (bool wants : {true, false}) {
        for (int kind : {PaintingTool, SelectionTool}) {
            auto t = rig.tool(kind, "t");
            t->painter = wants;
            rig.ctrl.setCurrentTool(t.get(), false);
            // The rig is shared by all passes and its log keeps growing, so each pass moves to a
            // pixel not used before. A repeated position could be skipped as a move inside the
            // same pixel, and the tool would then get two calls instead of three.
            const int at = 4 + int(rig.log.size());
            rig.ctrl.mousePressSlot(mouse(QEvent::MouseButtonPress, 3, 3, Qt::LeftButton));
            rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, at, at));
            rig.ctrl.mouseReleaseSlot(mouse(QEvent::MouseButtonRelease, at, at, Qt::LeftButton));
            EXPECT_EQ(t->painters, std::vector<bool>(3, wants)) << kind;
            // The tool goes out of scope at the end of the pass, so the controller has to let go
            // of it first.
            rig.ctrl.deactivateCurrentTool();
        }
    }
}

// Tools draw in main-layer coordinates whatever layer they are on. The painter carries the shift:
// with the layer at (100, 100), the point (105, 103) lands on canvas pixel (5, 3).
TEST(Presses, PainterDrawsInMainLayerCoordinatesOnTheLayersCanvas)
{
    Rig rig;
    ASSERT_TRUE(rig.doc.createNewLayer(indexedImage(20, 10, 1), nullptr, 100, 100));
    rig.ctrl.lineSizeChgSlot(QSize(3, 5));
    rig.ctrl.penShapeChangedSlot(PenShapeDiamond);
    rig.ctrl.setThickLinesSlot(true);
    std::shared_ptr<KanvoxQPainter> kp = rig.ctrl.layerPainter();
    ASSERT_TRUE(kp && kp->painter);
    EXPECT_EQ(kp->canvas, rig.layer()->drawingCanvas);
    // The pen settings are given twice, here as plain numbers beside the painter and below in the
    // QPainter's own pen. The QPainter's pen takes only the width, 3, so the height, 5, is
    // available just from here.
    EXPECT_EQ(kp->penWidth, 3);
    EXPECT_EQ(kp->penHeight, 5);
    EXPECT_EQ(kp->penShape, PenShapeDiamond);
    EXPECT_TRUE(kp->thickLines);
    EXPECT_EQ(kp->painter->pen().color(), QColor(Qt::white));
    EXPECT_EQ(kp->painter->pen().width(), 3);
    EXPECT_EQ(kp->painter->brush().style(), Qt::NoBrush);
    EXPECT_EQ(kp->painter->transform().map(QPoint(105, 103)), QPoint(5, 3));
}

// Shift alone starts picking; Shift with Control does not, and Control pressed later ends it. The
// mode and the tool's colorPickKeyDown are separate states: the first may end early, while the
// second is checked again once Shift is released.
TEST(Keys, ShiftPickModeAndItsEnd)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    QSignalSpy cur(&rig.ctrl, &ToolsCtrl::setCur), unset(&rig.ctrl, &ToolsCtrl::unsetCur),
        clear(&rig.ctrl, &ToolsCtrl::clearSize);

    key(rig.ctrl, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(rig.ctrl.colorPickMode);
    EXPECT_FALSE(t->colorPickKeyDown);
    EXPECT_EQ(cur.count(), 0);

    // Puts something on the canvas over pixel (3, 2), so that the check after the key press can
    // tell that starting the mode takes the preview away.
    rig.layer()->drawingCanvas->spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab{2, 2, 4});
    key(rig.ctrl, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(rig.ctrl.colorPickMode);
    EXPECT_TRUE(t->colorPickKeyDown);
    ASSERT_EQ(cur.count(), 1);
    // The cursor's active point is at its left edge, 15 pixels down, not at its top left corner.
    // The pixel picked is the one under that point.
    EXPECT_EQ(cur[0][0].value<QCursor>().hotSpot(), QPoint(0, 15));
    EXPECT_FALSE(rig.layer()->drawingCanvas->pixel(3, 2)) << "the preview leaves the canvas";

    key(rig.ctrl, QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(rig.ctrl.colorPickMode);
    EXPECT_EQ(unset.count(), 1);
    EXPECT_EQ(clear.count(), 1);

    key(rig.ctrl, QEvent::KeyRelease, Qt::Key_Shift);
    EXPECT_FALSE(t->colorPickKeyDown);
    // The release asks for the normal cursor again although Control has already ended the mode, so
    // the count goes from one to two.
    EXPECT_EQ(unset.count(), 2);
}

// An arrow key moves the view by 20 for a painting tool and sends nothing to it. A selection tool
// gets the key itself and the view stays put. A letter reaches both kinds.
TEST(Keys, ArrowsScrollForPaintingToolsAndReachSelectionTools)
{
    struct Arrow {
        int key, dx, dy;
    };
    const Arrow arrows[] = {{Qt::Key_Left, -20, 0}, {Qt::Key_Up, 0, -20}, {Qt::Key_Right, 20, 0}, {Qt::Key_Down, 0, 20}};
    for (int kind : {PaintingTool, SelectionTool}) {
        Rig rig;
        auto t = rig.tool(kind, "t");
        rig.ctrl.setCurrentTool(t.get(), false);
        rig.clearLog();
        QSignalSpy scroll(&rig.ctrl, &ToolsCtrl::scrollBySig);
        for (const Arrow &a : arrows)
            key(rig.ctrl, QEvent::KeyPress, a.key);
        if (kind == PaintingTool) {
            EXPECT_TRUE(rig.log.empty());
            ASSERT_EQ(scroll.count(), 4);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(scroll[i][0].toInt(), arrows[i].dx);
                EXPECT_EQ(scroll[i][1].toInt(), arrows[i].dy);
            }
        } else {
            EXPECT_EQ(scroll.count(), 0);
            EXPECT_EQ(rig.log.size(), 4u);
        }
        key(rig.ctrl, QEvent::KeyPress, Qt::Key_A);
        // For the painting tool this is the first entry in the log, as the arrows left it empty.
        EXPECT_EQ(rig.log.back(), "t:key" + std::to_string(Qt::Key_A));
    }
}

// Four widget events become five tool calls, because the controller turns the double click into a
// press followed by doubleClicked. A tool that only knows presses and releases thus still sees
// them in pairs.
TEST(DoubleClick, ArrivesAsPressReleasePressDoubleRelease)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    // The events start at the view's inner widget here, so its signals are connected to the
    // controller's slots by hand. The other tests call the slots themselves.
    QObject::connect(&rig.view, &KanvoxView::mousePressSig, &rig.ctrl, &ToolsCtrl::mousePressSlot);
    QObject::connect(&rig.view, &KanvoxView::mouseReleaseSig, &rig.ctrl, &ToolsCtrl::mouseReleaseSlot);
    QObject::connect(&rig.view, &KanvoxView::mouseDoubleClickSig, &rig.ctrl, &ToolsCtrl::mouseDoubleClickSlot);
    rig.ctrl.setCurrentTool(t.get(), false);
    rig.clearLog();
    QWidget *inner = rig.view.inner();
    const QPointF at(5, 6);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // The second button argument is the state after the event, so a release has no button held
        // any more.
        QMouseEvent e(type, at, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        // sendEvent delivers before it returns, so the log is complete when the loop ends.
        QCoreApplication::sendEvent(inner, &e);
    }
    EXPECT_EQ(rig.log, (std::vector<std::string>{"t:pressedL", "t:releasedL", "t:presseddblL", "t:doubleClickeddblL",
                                                 "t:releasedL"}));
}

// A zoom factor must be finite and above zero. If either of the two is not, the pair is refused as
// a whole: slotZoomChanged(3, bad) must not leave zoomX at 3.
TEST(Settings, ZoomKeepsTheOldValueForUnusableFactors)
{
    Rig rig;
    auto t = rig.tool(PaintingTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    rig.ctrl.slotZoomChanged(4, 2);
    for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        rig.ctrl.slotZoomChanged(bad, 3);
        rig.ctrl.slotZoomChanged(3, bad);
    }
    EXPECT_EQ(rig.ctrl.zoomX, 4);
    EXPECT_EQ(rig.ctrl.zoomY, 2);
    EXPECT_EQ(t->zoomX, 4);
    // The tool keeps the inverse as well, here 1 / 2, and it has to stay in step with the zoom.
    EXPECT_EQ(t->invZoomY, 0.5);
    // Positions are divided by the zoom and cut to whole pixels: 9 / 4 gives 2 and 9 / 2 gives 4.
    EXPECT_EQ(rig.ctrl.imagePixel(9, 9), QPoint(2, 4));
}

// A menu action has no pointer position of its own, so the controller uses the one stored at the
// last move. That move must come first.
TEST(Settings, PickByMenuUsesTheLastPointerPosition)
{
    Rig rig(10, 10);
    rig.layer()->imageBuf.scanLine(7)[6] = 3;
    // Both buffers get the same value, so the expected index does not depend on which of them the
    // pick reads.
    rig.layer()->origBuf.scanLine(7)[6] = 3;
    auto t = rig.tool(PaintingTool, "t");
    rig.ctrl.setCurrentTool(t.get(), false);
    rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 6, 7));
    QSignalSpy indx(&rig.ctrl, &ToolsCtrl::setColorSigIndx);
    rig.ctrl.guiAction_selectColor();
    ASSERT_EQ(indx.count(), 1);
    EXPECT_EQ(indx[0][0].toInt(), 3);
    // inside the rectangle but outside the image: nothing
    rig.layer()->pos = QRect(0, 0, 20, 20);
    // The layer's rectangle is now 20 by 20 but its image still 10 by 10. A check against the
    // rectangle alone would let (15, 15) through and read beyond the pixels, so the image's own
    // size has to be checked too.
    rig.ctrl.pickColorAt(15, 15);
    EXPECT_EQ(indx.count(), 1);
}

// The overlay is drawn with the painter shifted by minus the contents offset, so the tool can use
// contents coordinates. The cursor is drawn afterwards, on top, with the shift undone and the
// offset passed as an argument instead.
TEST(ViewPainting, OverlayInViewCoordinatesThenTheCursor)
{
    Rig rig;
    struct Painting : RecordingTool {
        using RecordingTool::RecordingTool;
        QPoint overlayOrigin, cursorOffset;
        QRect clip;
        void drawViewContents(QPainter *p, int x, int y, int w, int h) override
        {
            overlayOrigin = p->transform().map(QPoint(0, 0));
            clip = QRect(x, y, w, h);
            note("overlay");
        }
        void drawCursor(QPainter *p, QPoint offset, int, int) override
        {
            EXPECT_EQ(p->transform().map(QPoint(0, 0)), QPoint(0, 0)) << "restored before the cursor";
            cursorOffset = offset;
            note("cursor");
        }
    } t(&rig.win, SelectionTool, &rig.log, "t");
    QImage target(50, 50, QImage::Format_RGB32);
    QPainter p(&target);
    rig.ctrl.drawViewContentsSlot(&p, 30, 40, 1, 2, 3, 4);
    EXPECT_TRUE(rig.log.empty()) << "no active tool";
    rig.ctrl.setCurrentTool(&t, false);
    rig.clearLog();
    rig.ctrl.drawViewContentsSlot(&p, 30, 40, 1, 2, 3, 4);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"t:overlay", "t:cursor"}));
    // With the view scrolled to (30, 40), the contents origin lies 30 left of and 40 above the
    // target's corner.
    EXPECT_EQ(t.overlayOrigin, QPoint(-30, -40));
    EXPECT_EQ(t.clip, QRect(1, 2, 3, 4));
    EXPECT_EQ(t.cursorOffset, QPoint(30, 40));
    // The tool is declared after the rig and so destroyed before it. Letting go here keeps the
    // controller from holding a dead pointer.
    rig.ctrl.deactivateCurrentTool();
}

namespace {

// Notes the painter of every call, whether it was open and its offset.
struct PainterProbe : RecordingTool {
    using RecordingTool::RecordingTool;
    // Kept only to compare addresses. The painters may be gone by the time the test looks, so
    // these must not be dereferenced.
    std::vector<KanvoxQPainter *> seen;
    std::vector<bool> open;
    std::vector<qreal> offsets;
    void record(KanvoxQPainter *p)
    {
        seen.push_back(p);
        // The state has to be noted during the call, as the painter is closed once the stroke
        // ends.
        open.push_back(p && p->painter && p->painter->isActive());
        offsets.push_back(p && p->painter ? p->painter->transform().dx() : 0);
    }
    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *p) override
    {
        RecordingTool::mousePressed(e, p);
        record(p);
    }
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *p) override
    {
        RecordingTool::mouseMoved(e, p);
        record(p);
    }
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *p) override
    {
        RecordingTool::mouseReleased(e, p);
        record(p);
    }
};

} // namespace

// One painter serves the whole stroke, since opening one for each move would be repeated work.
// QImage allows a single active painter at a time, so whatever else needs the canvas has to make
// the controller close or share this one.
TEST(StrokePainter, OnePainterFromPressToReleaseAndNeverTwoOnTheCanvas)
{
    Rig rig;
    PainterProbe t(&rig.win, PaintingTool, &rig.log, "t");
    rig.ctrl.setCurrentTool(&t, false);
    std::shared_ptr<DrawingCanvas> canvas = rig.layer()->drawingCanvas;
    ASSERT_TRUE(canvas);
    // Gives the canvas a real QImage to paint on. The paintingActive and isDetached checks below
    // are made on that image.
    canvas->setPixelImageInUse(true);
    ASSERT_FALSE(canvas->image.isNull());

    rig.ctrl.handleMousePress(mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton));
    for (int i = 1; i <= 3; ++i)
        rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 10 + i, 10));
    rig.ctrl.handleMouseRelease(mouse(QEvent::MouseButtonRelease, 13, 10, Qt::LeftButton));
    // One press, three moves and one release.
    ASSERT_EQ(t.seen.size(), 5u);
    for (size_t i = 0; i < t.seen.size(); ++i) {
        EXPECT_EQ(t.seen[i], t.seen[0]) << i;
        EXPECT_TRUE(t.open[i]) << i;
        // Adding the layer's shift again on each call, instead of setting it, would make this
        // value drift from move to move.
        EXPECT_EQ(t.offsets[i], t.offsets[0]) << "the offset is set, not added, call " << i;
    }
    EXPECT_FALSE(canvas->image.paintingActive()) << "closed after the release";

    // another painter asked for mid-stroke, or the canvas pixels replaced:
    // the open painter is closed first and the next move gets an open one
    struct Case {
        const char *what;
        std::function<void()> between;
    } cases[] = {
        {"a painter for the tool", [&] { EXPECT_TRUE(rig.ctrl.layerPainter()->painter->isActive()); }},
        {"new pixels", [&] { ASSERT_TRUE(canvas->allocatePixelImage()); }},
        {"pixels shared with a copy", [&] {
             // Static, so the copy outlives the lambda and still exists when the next move is
             // handled. A local one would be gone before that move.
             static QImage copy;
             copy = canvas->image;
         }},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so that open.back() speaks of this case's last move, the one
        // after the interruption.
        t.seen.clear();
        t.open.clear();
        rig.ctrl.handleMousePress(mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton));
        rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 11, 10));
        c.between();
        rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 12, 10));
        EXPECT_TRUE(t.open.back()) << c.what;
        EXPECT_TRUE(canvas->image.paintingActive()) << c.what;
        // True only if no other QImage shares these pixels, so strokes drawn now cannot show up in
        // a copy.
        EXPECT_TRUE(canvas->image.isDetached()) << c.what;
        rig.ctrl.handleMouseRelease(mouse(QEvent::MouseButtonRelease, 12, 10, Qt::LeftButton));
        EXPECT_FALSE(canvas->image.paintingActive()) << c.what;
    }
}

namespace {

// What the painter of each move looked like when the tool got it; the tool
// may change the painter on its first move.
struct SetupProbe : RecordingTool {
    using RecordingTool::RecordingTool;
    // Values copied when the move arrives, before the tool's own change. A pointer to the painter
    // would show its later state instead. The order of the fields must match the braces in
    // mouseMoved.
    struct Seen {
        qreal penWidth = 0;
        QColor penColour;
        bool antialiased = false;
        QTransform transform;
        // The width held beside the QPainter, which must agree with the width of its pen.
        int numbersWidth = 0;
    };
    std::vector<Seen> seen;
    // Runs once, after the first move has been recorded, and leaves the painter changed for the
    // controller to put right before the next move.
    std::function<void(QPainter *)> onFirstMove;
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *p) override
    {
        RecordingTool::mouseMoved(e, p);
        // A failed ASSERT leaves only this function. The move is then missing from the list, and
        // the test's count of three catches it.
        ASSERT_TRUE(p && p->painter);
        QPainter *qp = p->painter;
        seen.push_back({qp->pen().widthF(), qp->pen().color(), qp->testRenderHint(QPainter::Antialiasing),
                        qp->worldTransform(), p->penWidth});
        if (seen.size() == 1 && onFirstMove)
            onFirstMove(qp);
    }
};

} // namespace

// A stroke's painter is set up once; each later move still gets it as the
// controller sets it up, whatever the tool did to it or the settings and
// layer changed in between.
TEST(StrokePainter, EveryMoveGetsThePainterAsSetUp)
{
    // byTool changes the painter from inside the first move; between changes the settings or the
    // layer after that move. The width and antialiasing are what the second and third moves must
    // find: the tool's changes are undone, while the controller's new settings are taken up in
    // mid-stroke.
    struct Case {
        const char *what;
        std::function<void(QPainter *)> byTool;
        std::function<void(Rig &)> between;
        qreal width;
        bool antialiased;
    } cases[] = {
        {"nothing changed", nullptr, nullptr, 3, false},
        {"the tool's own pen", [](QPainter *qp) { qp->setPen(QPen(Qt::red, 9)); }, nullptr, 3, false},
        {"the tool's own brush", [](QPainter *qp) { qp->setBrush(Qt::red); }, nullptr, 3, false},
        {"the tool moved the origin", [](QPainter *qp) { qp->translate(5, 7); }, nullptr, 3, false},
        {"the tool's antialiasing", [](QPainter *qp) { qp->setRenderHint(QPainter::Antialiasing, true); },
         nullptr, 3, false},
        {"a new line size", nullptr, [](Rig &r) { r.ctrl.lineSizeChgSlot(QSize(6, 6)); }, 6, false},
        {"antialiased layer", nullptr, [](Rig &r) { r.layer()->antialiasDraw = true; }, 3, true},
        {"layer moved", nullptr, [](Rig &r) { r.layer()->pos.translate(4, 2); }, 3, false},
    };
    for (const Case &c : cases) {
        Rig rig;
        SetupProbe t(&rig.win, PaintingTool, &rig.log, "t");
        rig.ctrl.setCurrentTool(&t, false);
        rig.ctrl.lineSizeChgSlot(QSize(3, 3));
        ASSERT_TRUE(rig.layer()->drawingCanvas);
        rig.layer()->drawingCanvas->setPixelImageInUse(true);
        t.onFirstMove = c.byTool;
        rig.ctrl.handleMousePress(mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton));
        rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 11, 10));
        if (c.between)
            c.between(rig);
        rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 12, 10));
        rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 13, 10));
        ASSERT_EQ(t.seen.size(), 3u) << c.what;
        // what a painter freshly set up for the stroke now would have
        const QPoint corner = rig.layer()->bboxInMainLayerCoords().topLeft();
        // Starts at the second move, because both kinds of change come during or just after the
        // first.
        for (size_t i = 1; i < t.seen.size(); ++i) {
            const SetupProbe::Seen &s = t.seen[i];
            EXPECT_EQ(s.penWidth, c.width) << c.what << ", move " << i;
            EXPECT_EQ(s.numbersWidth, int(c.width)) << c.what << ", move " << i;
            EXPECT_EQ(s.penColour, QColor(Qt::white)) << c.what << ", move " << i;
            EXPECT_EQ(s.antialiased, c.antialiased) << c.what << ", move " << i;
            // The corner is read after the change, so a moved layer must shift the painter as
            // well. A corner that goes from (0, 0) to (4, 2) calls for a shift of (-4, -2).
            EXPECT_EQ(s.transform, QTransform::fromTranslate(-corner.x(), -corner.y())) << c.what << ", move " << i;
        }
        rig.ctrl.handleMouseRelease(mouse(QEvent::MouseButtonRelease, 13, 10, Qt::LeftButton));
    }
}

namespace {

// Holds the painter it is given, with a state of its own saved on it, across
// a call that asks the controller for a painter; then draws on.
struct HoldingTool : RecordingTool {
    using RecordingTool::RecordingTool;
    // The nested request, run while the tool still holds its painter.
    std::function<void()> inside;
    struct Seen {
        bool open;
        qreal width;
    };
    // One entry for each outer call: whether the held painter was still open after the nested
    // request, and its pen width.
    std::vector<Seen> after;
    // Whether each painter handed out by a nested request, or to repaint and keyPressed, was open.
    std::vector<bool> innerOpen;
    // The nested request may call this same tool again through repaint or keyPressed. Without the
    // flag, hold would run inside once more and never come to an end.
    bool holding = false;
    static bool open(const KanvoxQPainter *p) { return p && p->painter && p->painter->isActive(); }
    void hold(KanvoxQPainter *p)
    {
        if (!inside || holding || !p || !p->painter)
            return;
        holding = true;
        QPainter *qp = p->painter;
        qp->save();
        // A width of 7 differs from the pen of 2 that one nested request sets, so a state leaking
        // from one holder to the other shows up.
        qp->setPen(QPen(Qt::white, 7));
        inside();
        // Read before restore, which would bring back the pen from before the save and hide the
        // result.
        after.push_back({qp->isActive(), qp->pen().widthF()});
        // Must match the save above. If the nested request had unbalanced the painter's state
        // stack, this would take off the wrong level.
        qp->restore();
        holding = false;
    }
    void mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *p) override
    {
        RecordingTool::mousePressed(e, p);
        hold(p);
    }
    void mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *p) override
    {
        RecordingTool::mouseMoved(e, p);
        hold(p);
    }
    void mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *p) override
    {
        RecordingTool::mouseReleased(e, p);
        hold(p);
    }
    void repaint(KanvoxQPainter *p) override
    {
        innerOpen.push_back(open(p));
        hold(p);
    }
    void keyPressed(QKeyEvent *e, KanvoxQPainter *p) override
    {
        RecordingTool::keyPressed(e, p);
        innerOpen.push_back(open(p));
        hold(p);
    }
};

} // namespace

// A painter in a tool's hands is never ended or replaced under it: a request
// for another painter on the same canvas while the tool draws shares the one
// it holds (its own state kept apart), never opens a second one, and the
// stroke's painter is closed only after the last holder let go of it. The
// same inside a stroke (press, move, release) and inside a key's call.
TEST(StrokePainter, APainterInUseOutlivesEveryRequestForAnother)
{
    struct Case {
        const char *what;
        std::function<void(Rig &, HoldingTool &)> inside;
    } cases[] = {
        {"a painter for the tool",
         [](Rig &r, HoldingTool &t) {
             std::shared_ptr<KanvoxQPainter> p = r.ctrl.layerPainter();
             t.innerOpen.push_back(HoldingTool::open(p.get()));
             if (p && p->painter)
                 p->painter->setPen(QPen(Qt::white, 2));
         }},
        {"the tools' redraw", [](Rig &r, HoldingTool &) { r.ctrl.repaintSlot(); }},
        {"a key for the tool", [](Rig &r, HoldingTool &) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
             r.ctrl.handleKeyPress(&key);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        HoldingTool t(&rig.win, PaintingTool, &rig.log, "t");
        rig.ctrl.setCurrentTool(&t, false);
        std::shared_ptr<DrawingCanvas> canvas = rig.layer()->drawingCanvas;
        ASSERT_TRUE(canvas);
        canvas->setPixelImageInUse(true);
        // Captures the case, rig and tool of this pass by reference, which holds because it is
        // called only within the pass.
        t.inside = [&] { c.inside(rig, t); };
        rig.ctrl.handleMousePress(mouse(QEvent::MouseButtonPress, 10, 10, Qt::LeftButton));
        rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 11, 10));
        rig.ctrl.handleMouseRelease(mouse(QEvent::MouseButtonRelease, 11, 10, Qt::LeftButton));
        // Sent after the release, so this key needs a painter of its own instead of the stroke's.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier);
        rig.ctrl.handleKeyPress(&key);
        // Press, move, release and key. The nested calls add nothing, because hold returns early
        // for them.
        ASSERT_EQ(t.after.size(), 4u);
        for (size_t i = 0; i < t.after.size(); ++i) {
            EXPECT_TRUE(t.after[i].open) << "call " << i;
            EXPECT_EQ(t.after[i].width, 7) << "the tool's saved state, call " << i;
        }
        // one for each call of the stroke, two for the key's (its own and the inner one)
        ASSERT_EQ(t.innerOpen.size(), 5u);
        for (size_t i = 0; i < t.innerOpen.size(); ++i)
            EXPECT_TRUE(t.innerOpen[i]) << "painter " << i;
        EXPECT_FALSE(canvas->image.paintingActive()) << "closed after the last call";
        // The controller must drop the tool before this pass destroys it.
        rig.ctrl.setCurrentTool(nullptr, false);
    }
}

// The tool's cursor is drawn where the pointer is when the view is painted,
// not where it was at the last move.
TEST(ViewPainting, CursorFollowsThePointerAtPaintAfterAMove)
{
    Rig rig;
    // Records only the position passed in, which is what the two paints are compared on.
    struct Cursor : RecordingTool {
        using RecordingTool::RecordingTool;
        std::vector<QPoint> at;
        void drawCursor(QPainter *, QPoint, int mx, int my) override { at.emplace_back(mx, my); }
    } t(&rig.win, PaintingTool, &rig.log, "t");
    rig.ctrl.setCurrentTool(&t, false);
    QWidget *inner = rig.view.inner();
    ASSERT_TRUE(inner);
    QImage target(20, 20, QImage::Format_RGB32);
    QPainter p(&target);
    // The tool gets its cursor position in contents coordinates, so the view's scroll offset is
    // added to the widget position.
    const QPoint offset(rig.view.contentsX(), rig.view.contentsY());

    QCursor::setPos(inner->mapToGlobal(QPoint(3, 4)));
    rig.ctrl.handleMouseMove(mouse(QEvent::MouseMove, 3, 4));
    QCursor::setPos(inner->mapToGlobal(QPoint(8, 9)));
    rig.ctrl.drawViewContentsSlot(&p, 0, 0, 0, 0, 20, 20);
    // without a move since, the pointer keeps its place for the tool
    QCursor::setPos(inner->mapToGlobal(QPoint(15, 1)));
    rig.ctrl.drawViewContentsSlot(&p, 0, 0, 0, 0, 20, 20);
    // The first paint follows a move, so it reads the pointer afresh and finds (8, 9), not the
    // move's (3, 4). The second has no move before it, so it keeps (8, 9) although the pointer is
    // now at (15, 1).
    EXPECT_EQ(t.at, (std::vector<QPoint>{QPoint(8, 9) + offset, QPoint(8, 9) + offset}));
    rig.ctrl.deactivateCurrentTool();
}
