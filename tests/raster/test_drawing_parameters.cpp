/*
 * Checks how DrawingParameters takes its target from an image, a canvas or a KanvoxQPainter, and
 * where spans then land. Pixel and spans targets can be attached together and must receive the
 * same columns. Selecting a tile transform switches the current spans image within the canvas's
 * set, so the order of selecting and drawing decides which image gets a slab. The remaining tests
 * cover the scaled pen size and when spans images allocate their rows.
 */
#include "raster/DrawOp.h"
#include "raster/DrawingCanvas.h"
#include "raster/DrawingParameters.h"
#include "raster/KanvoxQPainter.h"

#include <QPainter>

#include <gtest/gtest.h>

// The fill is needed because a new QImage holds undefined bits. Index 0 is black and index 1 is
// white.
static QImage clearMono(int w, int h)
{
    QImage m(w, h, QImage::Format_MonoLSB);
    m.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    m.fill(0);
    return m;
}

TEST(DrawingParameters, SetSpanByteMasks)
{
    QImage img = clearMono(64, 3);
    DrawingParameters dp;
    dp.initFromImage(&img);
    ASSERT_EQ(dp.bytesPerLine, 8);
    // The lowest bit is the leftmost pixel. Columns 6 and 7 are the top two bits of byte 0, giving
    // 0xC0, and columns 8 and 9 are the low two bits of byte 1, giving 0x03.
    dp.setSpan(1, 6, 9);
    EXPECT_EQ(img.constScanLine(1)[0], 0xC0);
    EXPECT_EQ(img.constScanLine(1)[1], 0x03);
    // Start and end fall into the same byte, so both masks must apply to it together, leaving bit
    // 3 alone.
    dp.setSpan(0, 3, 3);
    EXPECT_EQ(img.constScanLine(0)[0], 0x08);
    EXPECT_EQ(img.constScanLine(0)[1], 0x00);
    // Columns 5 to 7 give 0xE0, two whole bytes follow, and columns 24 to 30 give 0x7F. Column 31
    // and the next byte stay clear.
    dp.setSpan(2, 5, 30);
    EXPECT_EQ(img.constScanLine(2)[0], 0xE0);
    EXPECT_EQ(img.constScanLine(2)[1], 0xFF);
    EXPECT_EQ(img.constScanLine(2)[2], 0xFF);
    EXPECT_EQ(img.constScanLine(2)[3], 0x7F);
    EXPECT_EQ(img.constScanLine(2)[4], 0x00);
}

TEST(DrawingParameters, SetSpanClippedCases)
{
    struct Case {
        int y, x1, x2;
        int first, last; // expected covered columns, first > last: none
    };
    // The image is 16 by 2. Spans that reach over an edge are cut to columns 0 to 15. Spans wholly
    // beside the image, in rows -1 or 2, or with their start after their end draw nothing.
    const Case cases[] = {
        {0, -5, 2, 0, 2}, {0, 10, 30, 10, 15}, {0, -9, -1, 1, 0}, {-1, 0, 5, 1, 0},
        {2, 0, 5, 1, 0},  {0, 16, 20, 1, 0},   {0, 4, 3, 1, 0},
    };
    for (const Case &c : cases) {
        QImage img = clearMono(16, 2);
        KanvoxSpansImageSet set(16, 2);
        DrawingParameters dp;
        dp.initFromImage(&img);
        dp.spansImageSet = &set;
        // The set is assigned directly here, so the current image has to be chosen by hand as
        // well. Both targets are then compared pixel by pixel, which also catches a span in the
        // wrong row.
        dp.currentSpansImage = set.imageFor(TileTransform());
        dp.setSpanClipped(c.y, c.x1, c.x2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 16; ++x) {
                bool want = y == c.y && x >= c.first && x <= c.last;
                EXPECT_EQ(img.pixelIndex(x, y) == 1, want) << c.x1 << ".." << c.x2 << " at " << x;
                EXPECT_EQ(set.pixel(x, y), want);
            }
    }
}

TEST(DrawingParameters, ScaledPenSize)
{
    struct Case {
        int w, h;
        double sx, sy;
        double ew, eh;
    };
    // The ratio of the two scales counts: the pen shrinks along the axis with the larger scale, so
    // 0.5 by 1 gives 10 by 5 just as 1 by 2 does. The results for zero and negative scales are
    // those of a scale of 1 in their place, so 2 by 0 gives 5 by 10. A side does not fall below 1,
    // as the pen of size 1 at scale 3 shows.
    const Case cases[] = {
        {10, 10, 2.0, 1.0, 5.0, 10.0}, {10, 10, 1.0, 2.0, 10.0, 5.0}, {1, 1, 3.0, 1.0, 1.0, 1.0},
        {10, 10, 0.0, 1.0, 10.0, 10.0}, {10, 10, 2.0, 0.0, 5.0, 10.0}, {10, 10, -2.0, -1.0, 10.0, 10.0},
        {10, 10, 0.5, 1.0, 10.0, 5.0},
    };
    for (const Case &c : cases) {
        DrawingParameters dp;
        dp.penWidth = c.w;
        dp.penHeight = c.h;
        const double scale[2] = {c.sx, c.sy};
        dp.setScaledPenSizeFromScale(scale);
        EXPECT_DOUBLE_EQ(dp.scaledPenWidth, c.ew) << c.sx << "," << c.sy;
        EXPECT_DOUBLE_EQ(dp.scaledPenHeight, c.eh) << c.sx << "," << c.sy;
    }
    DrawOp op;
    op.setScale(2.0, 1.0);
    DrawingParameters dp;
    dp.penWidth = dp.penHeight = 10;
    dp.scalePenFor(&op);
    EXPECT_DOUBLE_EQ(dp.scaledPenWidth, 5.0);
    op.resetScale();
    // The scaled size is worked out afresh from penWidth. Starting from the earlier 5 would not
    // lead back to 10.
    dp.scalePenFor(&op);
    EXPECT_DOUBLE_EQ(dp.scaledPenWidth, 10.0);

    dp.thickLines = true;
    dp.penShape = PenShapeSlantedLine;
    EXPECT_TRUE(dp.needsGapFillers());
    // Thick lines and the slanted pen stay set, so the smaller scaled height alone turns the
    // answer round.
    dp.scaledPenHeight = 1.5;
    EXPECT_FALSE(dp.needsGapFillers());
}

TEST(DrawingParameters, TileSelectionKeysAtZoom)
{
    auto canvas = std::make_shared<DrawingCanvas>();
    ASSERT_TRUE(canvas->init(90, 60, 1, false, true, 3));
    DrawingParameters dp;
    dp.initFromDrawingCanvas(canvas);
    EXPECT_EQ(dp.zoom, 3);
    EXPECT_EQ(dp.image, nullptr);
    EXPECT_EQ(dp.width, 90);
    // Offsets are multiplied by the zoom, and a mirrored axis gets zoom - 1 more: 10 * 3 + 2 = 32
    // here, but 30 without mirroring. The vertical mirror below gives 2 * 3 + 2 = 8.
    dp.selectTileTransform(QPoint(10, 0), true, false);
    EXPECT_EQ(dp.currentSpansImage->tileTransform().origCoordOffset, QPoint(32, 0));
    dp.selectTileTransform(QPoint(10, 0), false, false);
    EXPECT_EQ(dp.currentSpansImage->tileTransform().origCoordOffset, QPoint(30, 0));
    dp.setTileTransform(TileTransform(QPoint(1, 2), false, true));
    EXPECT_EQ(dp.currentSpansImage->tileTransform().origCoordOffset, QPoint(3, 8));
    EXPECT_EQ(canvas->spansImageSet.imageCount(), 4u); // with (0, 0) from attaching

    // Mapping through the transform and the zoom.
    dp.selectTileTransform(QPoint(10, 4), true, false);
    // Columns are mirrored about 10, so 4 and 2 become 6 and 8, then 18 and 24 at zoom 3. Rows 5
    // and 6 less the offset 4 become 1 and 2, then 3 and 6.
    EXPECT_EQ(dp.mapRect(AxisParallelRect(2, 5, 4, 6)), AxisParallelRect(18, 3, 24, 6));
    dp.targetCoordinates = true;
    // In target coordinates neither offset nor zoom applies, but corners given in reverse are
    // still put in order.
    EXPECT_EQ(dp.mapRect(AxisParallelRect(4, 6, 2, 5)), AxisParallelRect(2, 5, 4, 6));
}

TEST(DrawingParameters, PainterAndKanvoxQPainter)
{
    auto canvas = std::make_shared<DrawingCanvas>();
    ASSERT_TRUE(canvas->init(32, 8, 1, true, true, 1));
    std::weak_ptr<DrawingCanvas> weak = canvas;
    auto kp = std::make_unique<KanvoxQPainter>(canvas);
    kp->penWidth = 4;
    kp->penHeight = 3;
    kp->penShape = 2;
    kp->thickLines = true;
    kp->painter->setRenderHint(QPainter::Antialiasing);
    kp->painter->setBrush(Qt::white);
    kp->painter->translate(5, 7);
    canvas.reset();
    ASSERT_FALSE(weak.expired()); // the painter keeps the canvas

    DrawingParameters dp;
    dp.resetFromKanvoxQPainter(kp.get());
    EXPECT_EQ(dp.penWidth, 4);
    EXPECT_EQ(dp.penHeight, 3);
    EXPECT_EQ(dp.penShape, PenShapeDiamond);
    EXPECT_TRUE(dp.thickLines);
    EXPECT_TRUE(dp.fill);
    EXPECT_TRUE(dp.antialias);
    // The offset is the painter's translation with its sign turned. The same holds the other way
    // below, where selecting x = 3 gives the painter a shift of -3.
    EXPECT_EQ(dp.tileTransform.origCoordOffset, QPoint(-5, -7));
    ASSERT_NE(dp.image, nullptr);
    EXPECT_EQ(dp.bytesPerLine, dp.image->bytesPerLine());
    ASSERT_NE(dp.currentSpansImage, nullptr);
    EXPECT_DOUBLE_EQ(dp.scaledPenWidth, 4.0);

    // Setters called after the reset also act on the painter itself. Its pen has a single width,
    // which becomes 9 for a size of 2 by 9.
    dp.setPenSize(QSize(2, 9));
    EXPECT_EQ(kp->painter->pen().width(), 9);
    dp.setFill(false);
    EXPECT_EQ(kp->painter->brush().style(), Qt::NoBrush);
    dp.selectTileTransform(QPoint(3, 1), false, false);
    EXPECT_EQ(kp->painter->worldTransform().dx(), -3);

    kp->end();
    kp.reset();
    // dp is still alive here, so the expired pointer also shows that it holds no share in the
    // canvas.
    EXPECT_TRUE(weak.expired());
}

TEST(DrawingParameters, EightBitImageHasNoBitTarget)
{
    QImage a8(8, 8, QImage::Format_Alpha8);
    a8.fill(0);
    DrawingParameters dp;
    dp.initFromImage(&a8);
    EXPECT_EQ(dp.width, 8);
    // An 8-bit image leaves bits null, and drawing a span must then do nothing instead of writing
    // bit masks into alpha values.
    EXPECT_EQ(dp.bits, nullptr);
    dp.setSpanClipped(0, 0, 7);
    EXPECT_EQ(a8.constScanLine(0)[0], 0);
}

// A stroke over a tall tiled layer meets many tile placements, each with a
// spans image of the whole set's size, and draws into few of them (its box
// meets a tile, its curve passes by): an image holds no rows until it is
// drawn into, then all of them at once (a row handed out stays where it
// is while others are written), and reads, copies and flattens as before.
TEST(DrawingParameters, TilePlacementsHoldRowsOnceDrawnInto)
{
    constexpr int kWidth = 40, kHeight = 20000, kPlacements = 30;
    auto canvas = std::make_shared<DrawingCanvas>();
    ASSERT_TRUE(canvas->init(kWidth, kHeight, 1, false, true, 1));
    DrawingParameters dp;
    dp.initFromDrawingCanvas(canvas);
    // The counter belongs to the class, not to one image, so only its growth from here on is
    // compared.
    const uint64_t before = KanvoxSpansImage::rowsAllocatedCount();
    for (int i = 0; i < kPlacements; ++i) {
        dp.selectTileTransform(QPoint(0, i * 7), i % 2 == 1, false);
        ASSERT_EQ(dp.height, kHeight);
        // This holds for i = 3, 13 and 23, so three of the thirty placements get one slab each, in
        // rows 8, 18 and 28.
        if (i % 10 == 3)
            dp.currentSpansImage->addSlabClipped(HorizontalSlab(5 + i, i, i + 2));
    }
    const KanvoxSpansImageSet &set = canvas->spansImageSet;
    ASSERT_EQ(set.imageCount(), size_t(kPlacements)); // the first is the one attached
    EXPECT_EQ(KanvoxSpansImage::rowsAllocatedCount() - before, 3u); // one row each
    for (const auto &e : set.images()) {
        const KanvoxSpansImage &img = *e.second;
        EXPECT_EQ(img.height(), kHeight);
        EXPECT_FALSE(img.pixel(1, kHeight - 1));
        EXPECT_TRUE(img.row(kHeight - 1).isEmpty());
    }
    const KanvoxSpansImageSet copy(set);
    size_t copied = 0;
    for (const auto &e : copy.images())
        copied += e.second->rowsAllocated() - e.second->firstRowAllocated();
    EXPECT_EQ(copied, 3u);
    const std::unique_ptr<KanvoxSpansImage> flat = copy.flatten();
    EXPECT_EQ(flat->height(), kHeight);
    AxisParallelRect box;
    ASSERT_TRUE(flat->localBoundingBox(box));
    // The box runs from column 3 of the first slab to column 25 of the last, and from row 8 to row
    // 28. The placements' offsets are not applied.
    EXPECT_EQ(box, AxisParallelRect(3, 8, 25, 28));
    for (int i : {3, 13, 23})
        EXPECT_EQ(flat->row(5 + i).slabs(), std::vector<HorizontalSlab>{HorizontalSlab(5 + i, i, i + 2)}) << i;

    // An image not drawn into yet: a row read stays empty, a row written
    // makes the rows from it to those made before, and the rows handed out
    // before stay put, whether the new rows lie above or below them.
    KanvoxSpansImage *idle = set.findImage(TileTransform(QPoint(0, 0), false, false));
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->rowsAllocated(), 0u);
    // Asking for a row through the non-const image allocates it. The range is now 10000 up to, but
    // not including, 10001.
    Scanline &mid = idle->row(kHeight / 2);
    EXPECT_EQ(idle->firstRowAllocated(), size_t(kHeight / 2));
    EXPECT_EQ(idle->rowsAllocated(), size_t(kHeight / 2 + 1));
    Scanline &top = idle->row(1);
    // The slab ends at column 45 and is cut to 39. This grows the rows once more while the
    // references top and mid are still held, and the inserts below must reach the image through
    // them.
    idle->addSlabClipped(HorizontalSlab(kHeight - 1, 0, kWidth + 5));
    EXPECT_EQ(idle->firstRowAllocated(), 1u);
    EXPECT_EQ(idle->rowsAllocated(), size_t(kHeight));
    top.insert(HorizontalSlab(1, 2, 4));
    mid.insert(HorizontalSlab(kHeight / 2, 7, 7));
    EXPECT_TRUE(idle->pixel(kWidth - 1, kHeight - 1));
    EXPECT_TRUE(idle->pixel(3, 1));
    EXPECT_TRUE(idle->pixel(7, kHeight / 2));
    EXPECT_FALSE(idle->pixel(3, 0));
    // Row 0 lies just above the first allocated row, so it stands for a read outside the range,
    // which must give an empty row.
    EXPECT_TRUE(idle->row(0).isEmpty());
    idle->clear();
    EXPECT_TRUE(idle->isEmpty());
}
