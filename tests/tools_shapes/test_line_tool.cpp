// Line, polyline and measure modes of the line tool.
#include "ShapesFixture.h"

#include "raster/DrawingCanvas.h"
#include "tools/LineTool.h"
#include "tools/MeasureToolProp.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace shapestest;

namespace {

// Unites one-pixel rectangles of the nonzero canvas pixels. A null QRect takes on the first
// rectangle joined to it, so an untouched canvas gives a null result. The canvas pointer is
// dereferenced unchecked, so a layer passed here must already have one.
QRect canvasBounds(Layer *layer)
{
    QRect r;
    const DrawingCanvas &c = *layer->drawingCanvas;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.pixel(x, y))
                r |= QRect(x, y, 1, 1);
    return r;
}

// The draws that are not the moving preview of one part.
std::vector<FinishedMode> finishing(const std::vector<FinishedMode> &modes)
{
    std::vector<FinishedMode> v;
    // Order and repeats are kept, so comparing the result with a one-element vector also proves
    // that the draw happened exactly once.
    for (FinishedMode m : modes)
        if (m != partPreview && m != temporaryDrawing)
            v.push_back(m);
    return v;
}

} // namespace

TEST(SnapTo45Degrees, NearestOfAxesAndDiagonals)
{
    // Each row holds an offset and the point expected for it. For (10, 9) the nearest point of the
    // diagonal is (9.5, 9.5), and 9 is expected: halves are cut towards zero, which also turns
    // (10, -9) into (9, -9).
    const struct {
        int x, y, ex, ey;
    } cases[] = {{10, 3, 10, 0}, {3, 10, 0, 10}, {10, 9, 9, 9}, {10, -9, 9, -9}, {5, 5, 5, 5}, {-7, 7, -7, 7},
                 {0, 0, 0, 0}};
    for (const auto &c : cases) {
        // Starting at -1 makes the (0, 0) row fail if the outputs are left unwritten.
        int x = -1, y = -1;
        snapTo45Degrees(0, 0, c.x, c.y, x, y);
        EXPECT_EQ(QPoint(x, y), QPoint(c.ex, c.ey)) << c.x << "," << c.y;
    }
    // far beyond 46,340 pixels the squares do not overflow
    int x, y;
    snapTo45Degrees(0, 0, 100000, 99990, x, y);
    // The mean of 100000 and 99990 is 99995, the same diagonal rule as in the table.
    EXPECT_EQ(QPoint(x, y), QPoint(99995, 99995));
    // The angle is taken from the start point: the offset here is (10, 3), so y falls back to the
    // start's 100.
    snapTo45Degrees(100, 100, 110, 103, x, y);
    EXPECT_EQ(QPoint(x, y), QPoint(110, 100));
}

TEST(LineTool, DragCommitsTheLineAndASecondPressWhileHeldDoesNothing)
{
    ShapesRig rig;
    LineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, LineTool::LineMode, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    rig.press(5, 5);
    rig.move(12, 5);
    rig.press(30, 30); // second left press while the first is held
    // The refused press must neither move the start nor end the drag, or the release would commit
    // a line from (30, 30).
    EXPECT_EQ(QPoint(t.startX, t.startY), QPoint(5, 5));
    EXPECT_TRUE(t.dragging);
    rig.release(12, 5);
    EXPECT_EQ(rig.boundsOf(1), QRect(QPoint(5, 5), QPoint(12, 5)));
    EXPECT_EQ(rig.px(30, 30), 0);
    EXPECT_FALSE(t.inDrawEditMode());
    // the right button draws with the background colour
    rig.drag(5, 20, 9, 20, Qt::RightButton);
    EXPECT_EQ(rig.boundsOf(2), QRect(QPoint(5, 20), QPoint(9, 20)));
}

TEST(Polyline, ChainedDrawsStayPreviewsUntilFinalized)
{
    ShapesRig rig;
    // Drawing goes through the recording operations, so the finished mode of each draw can be read
    // back from rig.recorder.
    LineTool t(&rig.win, &rig.recording, &rig.doc, PaintingTool, LineTool::PolylineMode, nullptr);
    rig.ctrl.setCurrentTool(&t, false);
    QSignalSpy announced(&rig.ctrl, &ToolsCtrl::activeToolFinalizeableToSomethingUndoableSig);
    rig.press(5, 5, Qt::LeftButton, Qt::ControlModifier);
    rig.move(15, 5);
    rig.press(15, 5);
    rig.move(15, 15);
    rig.press(15, 15, Qt::RightButton);
    // An explicit repaint comes before the modes are collected, so redrawing the ended but still
    // open chain is held to the preview modes as well.
    t.repaint(rig.ctrl.layerPainter().get());
    const std::vector<FinishedMode> before = finishing(rig.recorder.modes);
    ASSERT_FALSE(before.empty());
    for (FinishedMode m : before)
        EXPECT_TRUE(m == allPreview || m == partIsFinished) << m;
    EXPECT_TRUE(t.isFinalizeable());
    EXPECT_TRUE(t.inDrawEditMode());
    ASSERT_GE(announced.count(), 1);
    // The signal's second argument tells whether there is something to finalize; it must be true
    // here and false after finalizing.
    EXPECT_TRUE(announced.last().at(1).toBool());

    const uint64_t counter = t.activationCounter;
    // Emptying the record leaves just the draws of the finalizing call, which must be a single
    // allIsFinished.
    rig.recorder.modes.clear();
    t.finalizeToUndoable();
    EXPECT_EQ(finishing(rig.recorder.modes), std::vector<FinishedMode>{allIsFinished});
    EXPECT_EQ(t.activationCounter, counter + 1);
    EXPECT_FALSE(t.isFinalizeable());
    EXPECT_FALSE(announced.last().at(1).toBool());
    rig.recorder.modes.clear();
    t.finalizeToUndoable(); // nothing left to end
    EXPECT_TRUE(rig.recorder.modes.empty());
}

TEST(Polyline, FilledWithTwoVerticesPreviewsASegmentWithThePenSize)
{
    ShapesRig rig;
    LineTool t(&rig.win, &rig.recording, &rig.doc, PaintingTool, LineTool::PolylineMode, nullptr);
    ASSERT_TRUE(t.switchAlternativeMode(1));
    rig.ctrl.lineSizeChgSlot(QSize(3, 3));
    rig.ctrl.setCurrentTool(&t, false);
    // One press and a move give two vertices, the pressed point and the mouse. They enclose no
    // area to fill, so a plain segment is expected, and its height of 3 shows that the pen size
    // reached it.
    rig.press(5, 10);
    rig.move(25, 10);
    ASSERT_FALSE(rig.recorder.modes.empty());
    EXPECT_EQ(rig.recorder.modes.back(), allPreview);
    // The bounds come from the drawing canvas because a preview is not yet in the committed image.
    const QRect b = canvasBounds(rig.layer());
    EXPECT_EQ(b.height(), 3) << "pen of 3";
    EXPECT_GE(b.width(), 20);
}

TEST(Polyline, MiddleButtonEndsOutlineWithoutLastSegmentAndFillsFilledWithIt)
{
    {
        ShapesRig rig;
        LineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, LineTool::PolylineMode, nullptr);
        rig.ctrl.setCurrentTool(&t, false);
        rig.press(5, 5);
        rig.move(15, 5);
        rig.press(15, 5);
        rig.move(15, 15);
        rig.press(15, 15, Qt::MiddleButton);
        EXPECT_FALSE(t.dragging);
        EXPECT_TRUE(t.segmentClosed);
        rig.press(40, 30); // the next polyline cancels the last segment's preview
        EXPECT_EQ(rig.layer()->imageBuf.scanLine(5)[10], 1) << "first segment kept";
        // (15, 12) lies on the segment from (15, 5) to (15, 15), which was previewed when the
        // middle button ended the outline.
        EXPECT_EQ(rig.layer()->imageBuf.scanLine(12)[15], 0) << "last segment not drawn";
    }
    {
        ShapesRig rig;
        LineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, LineTool::PolylineMode, nullptr);
        t.switchAlternativeMode(1);
        rig.ctrl.setCurrentTool(&t, false);
        rig.press(5, 5);
        rig.move(25, 5);
        rig.press(25, 5);
        rig.move(25, 25);
        rig.press(25, 25, Qt::MiddleButton);
        EXPECT_FALSE(t.dragging);
        // The vertices are (5, 5), (25, 5) and (25, 25), so the slanted side is y = x and the
        // inside has x greater than y. That holds for (22, 15) and not for (8, 20). px reads the
        // committed image, so the middle press alone must commit the fill.
        EXPECT_EQ(rig.px(22, 15), 1) << "inside the triangle up to the mouse vertex";
        EXPECT_EQ(rig.px(8, 20), 0) << "outside";
    }
}

TEST(Polyline, AlternativeModeAndToolStates)
{
    ShapesRig rig;
    LineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, LineTool::PolylineMode, nullptr);
    // Equal cache keys mean the same icon, which lets the test see the icon change with the mode
    // and come back.
    const qint64 outline = t.icon().cacheKey();
    EXPECT_FALSE(t.switchAlternativeMode(2));
    EXPECT_EQ(t.filled, 0);
    EXPECT_TRUE(t.switchAlternativeMode(1));
    EXPECT_EQ(t.filled, 1);
    EXPECT_EQ(t.currentBrush.style(), Qt::SolidPattern);
    EXPECT_NE(t.icon().cacheKey(), outline);
    // Mode 1 toggles, so this second call returns to the outline and the polyline below is
    // unfilled.
    EXPECT_TRUE(t.switchAlternativeMode(1));
    EXPECT_EQ(t.icon().cacheKey(), outline);

    rig.ctrl.setCurrentTool(&t, false);
    rig.press(3, 4);
    rig.move(9, 9);
    rig.press(9, 9, Qt::RightButton); // ends the polyline: a new activation count
    std::shared_ptr<UnredoToolState> s = t.saveToolState();
    // Overwriting all four coordinates shows which of them the restore writes back.
    t.startX = t.startY = t.endX = t.endY = 30;
    t.restoreToolState(s);
    EXPECT_EQ(QPoint(t.startX, t.startY), QPoint(3, 4));
    EXPECT_EQ(QPoint(t.endX, t.endY), QPoint(30, 30)) << "the end is not restored";
    // Leaving and re-entering the tool makes the saved state stale; restoring it must then leave
    // the start alone.
    rig.ctrl.deactivateCurrentTool();
    rig.ctrl.setCurrentTool(&t, false); // a new activation
    t.startX = 30;
    t.restoreToolState(s);
    EXPECT_EQ(t.startX, 30);
    // A plain base-class state carries no line coordinates and must be ignored.
    t.restoreToolState(std::make_shared<UnredoToolState>());
    EXPECT_EQ(t.startX, 30);
}

// ---- measure -----------------------------------------------------------------

TEST(MeasurePanel, ShowsPixelsCentimetresAndInches)
{
    MeasureToolProp panel(nullptr, nullptr, nullptr, "measureProp");
    // Lengths count both end pixels: (10, 0) gives 11, and (3, 4) gives 5 + 1, shown as 6.0.
    // Slanted lines show one decimal, straight ones none. In the last row the squares sum to
    // 5,000,000,000, too much for a 32-bit int.
    const struct {
        int dx, dy;
        const char *pixels;
    } cases[] = {{10, 0, "11"}, {3, 4, "6.0"}, {0, 0, "1"}, {10, 10, "15.1"}, {0, -7, "8"},
                 {50000, 50000, "70711.7"}};
    for (const auto &c : cases) {
        panel.showMeasurement(c.dx, c.dy, 0, 0);
        EXPECT_EQ(panel.lengthLabel->text().toStdString(), c.pixels) << c.dx << "," << c.dy;
    }
    // The resolution is in thousandths of a dot per inch, so 100000 means 100 dpi and 100 pixels
    // make one inch. The extra end pixel is not counted here, or the label would read 1.01.
    panel.showMeasurement(100, 0, 100000, 100000);
    EXPECT_EQ(panel.cmLabel->text(), QStringLiteral("2.54"));
    EXPECT_EQ(panel.inchLabel->text(), QStringLiteral("1.00"));
    panel.showMeasurement(300, 400, 0, 100000); // no resolution: labels kept
    EXPECT_EQ(panel.cmLabel->text(), QStringLiteral("2.54"));
    EXPECT_EQ(panel.inchLabel->text(), QStringLiteral("1.00"));
}

TEST(MeasurePanel, XorLineDrawnTwiceRestoresTheImage)
{
    MeasureToolProp panel(nullptr, nullptr, nullptr, "measureProp");
    QImage img(80, 60, QImage::Format_RGB32);
    img.fill(qRgb(10, 200, 30));
    const QImage before = img.copy();
    {
        QPainter p(&img);
        panel.drawMeasureLine(&p, 5, 5, 30, 20, 2.0, 2.0);
    }
    EXPECT_NE(img, before);
    // At zoom 2 pixel 5 starts at 10 and its centre is at 11. The XOR flips bit 128 of red and
    // green and leaves blue alone, so a second pass cancels the first.
    EXPECT_EQ(img.pixel(11, 11), qRgb(10 ^ 128, 200 ^ 128, 30)) << "at the first end's centre";
    {
        QPainter p(&img);
        panel.drawMeasureLine(&p, 5, 5, 30, 20, 2.0, 2.0);
        // A null painter must be tolerated and change nothing.
        panel.drawMeasureLine(nullptr, 5, 5, 30, 20, 2.0, 2.0);
    }
    EXPECT_EQ(img, before);
}

namespace {

class CommandWindow : public QObject {
    Q_OBJECT
public:
    std::vector<int> ids;
public slots:
    void menuActivated(int id) { ids.push_back(id); }
};

} // namespace

TEST(MeasurePanel, ButtonsSendTheirCommandsAndHidingRemovesTheOverlay)
{
    ShapesRig rig;
    CommandWindow window;
    // The callback holds the window by reference, so the window is declared first and outlives the
    // panel.
    MeasureToolProp panel([&window](int id) { window.menuActivated(id); }, &rig.doc, nullptr, "measureProp");
    QPushButton *table[] = {panel.moveLeftButton,      panel.moveRightButton,     panel.moveUpButton,
                            panel.moveDownButton,      panel.tiltRightButton,     panel.tiltLeftButton,
                            panel.tiltUpButton,        panel.tiltDownButton,      panel.splitVerticalButton,
                            panel.joinVerticalButton,  panel.splitHorizontalButton, panel.joinHorizontalButton};
    for (QPushButton *b : table)
        b->click();
    // The ids are in the click order of the table, so reordering the table means reordering this
    // list.
    EXPECT_EQ(window.ids, (std::vector<int>{31, 32, 33, 34, 24, 23, 26, 25, 28, 30, 27, 29}));
    EXPECT_EQ(panel.findChild<QPushButton *>(QStringLiteral("tiltLeft")), panel.tiltRightButton);

    panel.show();
    EXPECT_FALSE(panel.overlayHidden);
    // The spy is created after the first show, so the refresh it counts comes from hiding the
    // panel.
    QSignalSpy refreshed(&rig.doc, &KanvoxDoc::refreshSig);
    panel.hide();
    EXPECT_TRUE(panel.overlayHidden);
    EXPECT_GE(refreshed.count(), 1);
    panel.show();
    EXPECT_FALSE(panel.overlayHidden);
}

TEST(MeasureTool, DragLeavingTheImageEndsOnTheBorder)
{
    ShapesRig rig;
    MeasureToolProp panel(nullptr, &rig.doc, nullptr, "measureProp");
    PropObject props(&panel);
    LineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, LineTool::MeasureMode, &props);
    // The constructor is given PaintingTool, yet measure mode ends up as a selection tool.
    EXPECT_EQ(t.kind, SelectionTool);
    rig.ctrl.setCurrentTool(&t, false);
    QSignalSpy corrected(&t, &LineTool::correctedCoordsPos);
    rig.press(10, 10);
    rig.move(30, 20);
    EXPECT_EQ(corrected.count(), 0);
    EXPECT_EQ(QPoint(t.endX, t.endY), QPoint(30, 20));
    // The image is 60 pixels wide, so its last column is 59. The line then runs from 10 to 59,
    // which reads as 50 with both ends counted.
    rig.move(200, 10);
    ASSERT_EQ(corrected.count(), 1);
    EXPECT_EQ(corrected.at(0).at(0).toInt(), 59);
    EXPECT_EQ(corrected.at(0).at(1).toInt(), 10);
    EXPECT_EQ(QPoint(t.endX, t.endY), QPoint(59, 10));
    EXPECT_EQ(panel.lengthLabel->text(), QStringLiteral("50"));
    rig.release(200, 10);
    EXPECT_TRUE(rig.pixelsOf(1).empty()) << "measuring draws nothing";
}

TEST(MeasureTool, SnapToAnglesTogglesOnlyWhileActive)
{
    ShapesRig rig;
    MeasureToolProp panel(nullptr, &rig.doc, nullptr, "measureProp");
    PropObject props(&panel);
    LineTool t(&rig.win, &rig.ops, &rig.doc, PaintingTool, LineTool::MeasureMode, &props);
    // Before activation the switch is refused and the setting stays as it was.
    EXPECT_FALSE(t.switchAlternativeMode(1));
    EXPECT_EQ(t.snapToAngles, 0);
    rig.ctrl.setCurrentTool(&t, false);
    const qint64 plain = t.icon().cacheKey();
    // Measure mode toggles on 7 too, whereas the polyline refuses mode 2.
    EXPECT_TRUE(t.switchAlternativeMode(7));
    EXPECT_EQ(t.snapToAngles, 1);
    EXPECT_NE(t.icon().cacheKey(), plain);
    rig.press(10, 10);
    rig.move(20, 13);
    // The offset (10, 3) is nearest to the horizontal axis, so y returns to the start's 10.
    EXPECT_EQ(QPoint(t.endX, t.endY), QPoint(20, 10));
    rig.ctrl.deactivateCurrentTool();
    EXPECT_FALSE(t.switchAlternativeMode(1));
    // Deactivating the tool does not reset snapping; it merely blocks further toggling.
    EXPECT_EQ(t.snapToAngles, 1);
}

#include "test_line_tool.moc"
