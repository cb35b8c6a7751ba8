// The unselect, cut and mirror tools on a real document.
#include "EditRig.h"

#include "raster/KanvoxQPainter.h"
#include "tools/ShiftImageTool.h"
#include "tools/SimpleTransformTool.h"
#include "tools/UnselectTool.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace edittest;

namespace {

// Main layer pixels: index = column (byColumn) or row, modulo 4 colours'
// worth of bytes.
void numberPixels(Layer *l, bool byColumn)
{
    // Each pixel holds its own column or row number, so a later read tells where it came from. The
    // cast to a byte keeps numbers distinct only up to 256 columns or rows.
    for (int y = 0; y < l->imageHeight(); ++y)
        for (int x = 0; x < l->imageWidth(); ++x)
            l->imageBuf.scanLine(y)[x] = uint8_t(byColumn ? x : y);
    // Cloned after the fill, so both buffers start with the same numbers.
    l->origBuf = l->imageBuf.clone();
}

// With column numbering, entry i names the original column that now stands at column i. Widening
// to int lets the result be compared with plain number lists.
std::vector<int> rowOf(Layer *l, int y)
{
    std::vector<int> v;
    for (int x = 0; x < l->imageWidth(); ++x)
        v.push_back(l->imageBuf.scanLine(y)[x]);
    return v;
}

// Counterpart of rowOf for images numbered by row.
std::vector<int> columnOf(Layer *l, int x)
{
    std::vector<int> v;
    for (int y = 0; y < l->imageHeight(); ++y)
        v.push_back(l->imageBuf.scanLine(y)[x]);
    return v;
}

// On success the new layer is the current one, which is why callers fetch it with rig.layer()
// straight afterwards.
bool makeSelection(Rig &rig, int x, int y, int w, int h)
{
    return rig.doc.createLayerFromArea(x, y, w, h, SelectionLayer, Layer::RectangleG, false);
}

} // namespace

TEST(ShiftImageTool, ClickedColumnOrRowBecomesTheFirst)
{
    // After a press at 3, position i holds (i + 3) % 10: position 0 shows 3, and position 7 wraps
    // round to 0.
    const std::vector<int> rolled{3, 4, 5, 6, 7, 8, 9, 0, 1, 2};
    for (int mode : {0, 1}) {
        Rig rig(10, 10);
        numberPixels(rig.main(), mode == 0);
        ShiftImageTool tool(&rig.win, &rig.ops, SelectionTool, &rig.doc, mode, nullptr);
        tool.mousePressed(press(3, 3), nullptr);
        EXPECT_EQ(mode == 0 ? rowOf(rig.main(), 5) : columnOf(rig.main(), 5), rolled) << mode;
        EXPECT_EQ(rig.records, std::vector<LayerChangeType>{mode == 0 ? CutLayerX : CutLayerY});
        EXPECT_EQ(mode == 0 ? rig.main()->shiftx : rig.main()->shifty, 3);
        // the committed image follows
        EXPECT_EQ(rig.main()->origBuf.scanLine(mode == 0 ? 5 : 3)[mode == 0 ? 3 : 5], 3 + 3);
    }
}

TEST(ShiftImageTool, PressOutsideTheImageChangesAndRecordsNothing)
{
    for (int mode : {0, 1}) {
        Rig rig(10, 10);
        numberPixels(rig.main(), true);
        ShiftImageTool tool(&rig.win, &rig.ops, SelectionTool, &rig.doc, mode, nullptr);
        // One press lies beyond the far edges of the 10 x 10 image and the next before the near
        // ones, so both ends of the range are tried.
        tool.mousePressed(press(40, 40), nullptr);
        tool.mousePressed(press(-5, -5), nullptr);
        EXPECT_EQ(rowOf(rig.main(), 0), std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_TRUE(rig.records.empty());
        EXPECT_EQ(rig.main()->shiftx, 0);
    }
}

TEST(SimpleTransformTool, QuarterTurnOfTheMainLayerExchangesTheResolutions)
{
    for (bool alternative : {false, true}) {
        Rig rig(300, 200);
        // Both buffers get the same unequal resolutions, so an exchange of the two values can be
        // seen.
        for (KanvoxImage *img : {&rig.main()->imageBuf, &rig.main()->origBuf})
            img->setResolution(100, 50);
        // The marked pixel tells the directions apart, as the size is 200 x 300 after either turn.
        // From (0, 0) it goes to (199, 0) clockwise or to (0, 299) the other way.
        rig.main()->imageBuf.scanLine(0)[0] = 2; // top-left corner
        SimpleTransformTool tool(&rig.win, OneShotTool, 2, &rig.doc);
        tool.doAction(alternative);
        const Layer *l = rig.main();
        EXPECT_EQ(l->imageWidth(), 200);
        EXPECT_EQ(l->imageHeight(), 300);
        EXPECT_EQ(l->imageBuf.xResolution(), 50);
        EXPECT_EQ(l->imageBuf.yResolution(), 100);
        // clockwise the top-left corner goes to the top right
        if (!alternative)
            EXPECT_EQ(l->imageBuf.scanLine(0)[199], 2);
        else
            EXPECT_EQ(l->imageBuf.scanLine(299)[0], 2);
        // An assertion that stops the test, because params[0] is read next.
        ASSERT_EQ(rig.records, std::vector<LayerChangeType>{ChangeLayerFlip});
        auto *p = dynamic_cast<LayerChangeParams_ChangeLayerFlip *>(rig.params[0].get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->direction, alternative ? 2 : 1);
    }
}

TEST(SimpleTransformTool, NonSquarePixelsTurnAFloatingLayerAboutItsCentre)
{
    Rig rig(200, 150);
    ASSERT_TRUE(makeSelection(rig, 50, 50, 40, 40));
    Layer *l = rig.layer();
    ASSERT_NE(l, rig.main());
    // At 100 across and 50 down, 40 x 40 pixels measure 0.4 by 0.8 units. Turned, that is 0.8 by
    // 0.4, or 80 x 20 pixels at the same resolutions.
    for (KanvoxImage *img : {&l->imageBuf, &l->origBuf})
        img->setResolution(100, 50);
    // Copied before the turn, since the layer's position is about to change.
    const QPoint centre = l->pos.center();
    // Drops whatever making the selection recorded, leaving only the turn's own record to compare.
    rig.records.clear();
    SimpleTransformTool tool(&rig.win, OneShotTool, 2, &rig.doc);
    tool.doAction(false);
    ASSERT_EQ(rig.records, std::vector<LayerChangeType>{ChangeLayerImage});
    // Fetched again so that the checks don't depend on the pointer from before the turn.
    l = rig.layer();
    // physical size kept: twice as wide, half as high in pixels
    EXPECT_NEAR(l->pos.width(), 80, 2);
    EXPECT_NEAR(l->pos.height(), 20, 2);
    EXPECT_NEAR(l->pos.center().x(), centre.x(), 1);
    EXPECT_NEAR(l->pos.center().y(), centre.y(), 1);
    EXPECT_EQ(l->imageWidth(), l->pos.width());
    EXPECT_EQ(l->imageHeight(), l->pos.height());
    EXPECT_FALSE(rig.doc.transforming);
}

TEST(SimpleTransformTool, WithTheTransformToolCurrentOnlyTheDialogAngleTurns)
{
    Rig rig(30, 20);
    // With this flag set, the turn goes to the dialog as an angle, +90 for the plain action and
    // -90 for the alternative, and the layer keeps its size.
    rig.win.transformCurrent = true;
    SimpleTransformTool tool(&rig.win, OneShotTool, 2, &rig.doc);
    tool.doAction(false);
    tool.doAction(true);
    EXPECT_EQ(rig.win.dialogTurns, std::vector<int>({90, -90}));
    EXPECT_EQ(rig.main()->imageWidth(), 30);
    EXPECT_TRUE(rig.records.empty());
}

TEST(SimpleTransformTool, StampOrCloneModeChangesTheBrushOnly)
{
    struct Case {
        int mode;
        bool stamp, clone;
        // Name of the single brush call expected for the mode.
        const char *call;
    } cases[] = {{0, true, false, "mirrorY"}, {1, true, false, "mirrorX"}, {3, false, true, "swap"},
                 {2, true, false, "flip1"}};
    for (const Case &c : cases) {
        Rig rig(30, 20);
        numberPixels(rig.main(), true);
        rig.win.brushes.stamp = c.stamp;
        rig.win.brushes.clone = c.clone;
        SimpleTransformTool tool(&rig.win, OneShotTool, c.mode, &rig.doc);
        tool.doAction(false);
        EXPECT_EQ(rig.win.brushes.calls, std::vector<std::string>{c.call}) << c.mode;
        EXPECT_TRUE(rig.records.empty()) << c.mode;
        // Column 1 still holds 1; mirroring the 30 columns would have put 28 there.
        EXPECT_EQ(rig.main()->imageBuf.scanLine(0)[1], 1) << c.mode;
        EXPECT_EQ(rig.main()->imageWidth(), 30) << c.mode;
    }
}

TEST(SimpleTransformTool, MirrorsRecordBeforeTheChange)
{
    struct Case {
        int mode;
        LayerChangeType record;
        bool byColumn;
    } cases[] = {{0, MirrorLayerY, false}, {1, MirrorLayerX, true}};
    for (const Case &c : cases) {
        Rig rig(10, 8);
        numberPixels(rig.main(), c.byColumn);
        rig.win.withBrushes = false; // no library: its flags count as clear
        // A value no pixel can have, so the check below also fails if the signal never comes.
        int cornerAtRecord = -1;
        QObject::connect(&rig.doc, &KanvoxDoc::putUndoStackSig,
                         [&](Layer *l, LayerChangeType, std::shared_ptr<LayerChangeParams>) {
                             // Reads the corner while the signal is being handled, which shows
                             // whether the pixels had already been mirrored at that moment.
                             cornerAtRecord = l->imageBuf.scanLine(0)[0];
                         });
        SimpleTransformTool tool(&rig.win, OneShotTool, c.mode, &rig.doc);
        tool.doAction(false);
        EXPECT_EQ(rig.records, std::vector<LayerChangeType>{c.record});
        EXPECT_EQ(cornerAtRecord, 0);
        // The last column (9 of 0 to 9) or last row (7 of 0 to 7) has moved to the corner.
        EXPECT_EQ(rig.main()->imageBuf.scanLine(0)[0], c.byColumn ? 9 : 7);
    }
}

TEST(SimpleTransformTool, AlternativeMirrorAndProtectionDoNothing)
{
    struct Case {
        int mode;
        bool alternative, protect;
    } cases[] = {{0, true, false}, {1, true, false}, {3, true, false}, {0, false, true},
                 {1, false, true}, {2, false, true}, {3, false, true}, {2, true, true}};
    for (const Case &c : cases) {
        Rig rig(10, 8);
        numberPixels(rig.main(), true);
        rig.doc.setProtectLayer(c.protect, false);
        // Sets the stamp flag for the alternative mode 1 case alone, to show that the brush isn't
        // mirrored either.
        rig.win.brushes.stamp = c.mode == 1 && c.alternative;
        SimpleTransformTool tool(&rig.win, OneShotTool, c.mode, &rig.doc);
        tool.doAction(c.alternative);
        EXPECT_TRUE(rig.records.empty()) << c.mode;
        EXPECT_TRUE(rig.win.brushes.calls.empty()) << c.mode;
        EXPECT_EQ(rig.main()->imageWidth(), 10);
        EXPECT_EQ(rig.main()->imageBuf.scanLine(0)[1], 1) << c.mode;
    }
}

TEST(UnselectTool, DropsTheFloatingLayerAndTheLayerAboveBecomesCurrent)
{
    Rig rig(100, 80);
    UnselectTool tool(&rig.win, OneShotTool, &rig.doc);
    tool.doAction(false); // main layer current: nothing
    EXPECT_EQ(rig.doc.count, 1);
    EXPECT_TRUE(rig.records.empty());

    ASSERT_TRUE(makeSelection(rig, 10, 10, 20, 20));
    ASSERT_TRUE(makeSelection(rig, 40, 40, 20, 20));
    // Kept to identify the survivor once the layer below it is dropped.
    Layer *upper = rig.layer();
    // Index 1 is the lower of the two floating layers, so there is still one above it.
    rig.doc.selectLayer(1);
    rig.doc.setProtectLayer(true, false);
    // Protection blocks the drop, and so does the alternative action further down once protection
    // is off again; the count stays at 3 both times.
    tool.doAction(false);
    EXPECT_EQ(rig.doc.count, 3);
    rig.doc.setProtectLayer(false, false);
    tool.doAction(true);
    EXPECT_EQ(rig.doc.count, 3);

    // With both obstacles gone the lower layer is dropped, and the current layer moves up to the
    // remaining one.
    tool.doAction(false);
    EXPECT_EQ(rig.doc.count, 2);
    EXPECT_EQ(rig.layer(), upper);
    tool.doAction(false); // no layer above: the one below stays current
    EXPECT_EQ(rig.doc.count, 1);
    EXPECT_EQ(rig.layer(), rig.main());
}

TEST(UnselectTool, EndsThePainterHeldOnTheFloatingLayerBeforeDroppingIt)
{
    Rig rig(100, 80);
    UnselectTool tool(&rig.win, OneShotTool, &rig.doc);
    ASSERT_TRUE(makeSelection(rig, 10, 10, 20, 20));
    // Holding a shared pointer keeps the painter object alive past the drop, so its state can
    // still be read afterwards.
    const std::shared_ptr<KanvoxQPainter> held = rig.ctrl.layerPainter();
    ASSERT_TRUE(held && held->painter && held->painter->isActive());
    tool.doAction(false);
    // Qt requires a painter to be ended before the device it paints on is destroyed, so it must be
    // inactive by the time the layer is gone.
    EXPECT_FALSE(held->painter->isActive());
    EXPECT_EQ(rig.doc.count, 1);
    EXPECT_EQ(rig.layer(), rig.main());
}
