/*
 * Checks the guard that decides whether a draw operation runs, the mirroring helpers, and the
 * filling of a mask into a canvas. A target reaches an operation through DrawingParameters, set up
 * from a plain image or from a shared canvas. The fill tests then read the canvas back in both its
 * 1-bit image and its spans, which must agree.
 */
#include "raster/DrawOp.h"
#include "raster/DrawingCanvas.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct CountingOp : DrawOp {
    int draws = 0;
    void softwareDraw(const DrawingParameters &) override { ++draws; }
};

QImage clearMono(int w, int h)
{
    QImage m(w, h, QImage::Format_MonoLSB);
    m.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    m.fill(0);
    return m;
}

} // namespace

TEST(DrawOp, TargetGuard)
{
    // The count stays at 0 for an Alpha8 target. It rises once a spans set is attached, and again
    // for a 1-bit image with no spans, so either form is enough.
    CountingOp op;
    QImage a8(8, 8, QImage::Format_Alpha8);
    a8.fill(0);
    DrawingParameters dp;
    dp.initFromImage(&a8);
    op.draw(dp);
    op.drawTilePart(dp, QRect(), QRect(), QRect(), false);
    EXPECT_EQ(op.draws, 0);
    KanvoxSpansImageSet set(8, 8);
    dp.spansImageSet = &set;
    op.draw(dp);
    QImage mono = clearMono(8, 8);
    DrawingParameters mp;
    mp.initFromImage(&mono);
    op.drawTilePart(mp, QRect(), QRect(), QRect(), true);
    EXPECT_EQ(op.draws, 2);
}

TEST(DrawOp, MirrorPointsAndHelpers)
{
    DrawOp op;
    op.shapeRect = AxisParallelRect(2, 0, 10, 0);
    op.mirrorHor = true;
    // Mirroring reflects about the rectangle's middle, min + max - value: 2 + 10 - 3 = 9. The y
    // stays 5 because just mirrorHor is set here.
    EXPECT_EQ(op.mirrorPoint(3, 5), QPoint(9, 5));
    EXPECT_EQ(op.mirrorPoint(QPointF(3.5, 0)), QPointF(8.5, 0));
    op.mirrorVert = true;
    op.ref = AxisParallelRect(0, 0, 4, 4);
    EXPECT_EQ(op.mirrorPointInRef(QPointF(1, 1)), QPointF(3, 3));
    EXPECT_EQ(op.mirrorPoint(1, 1, AxisParallelRect(0, 0, 10, 20)), QPoint(9, 19));

    // The box's corners come in descending order and it shares a single point with the rectangle,
    // which counts as meeting. The next box ends at x = 4, one short of 5.
    EXPECT_TRUE(DrawOp::segmentBoxMeetsRect(5, 5, 0, 0, AxisParallelRect(5, 5, 9, 9)));
    EXPECT_FALSE(DrawOp::segmentBoxMeetsRect(0, 0, 4, 9, AxisParallelRect(5, 5, 9, 9)));

    op.setScale(2.0, 3.0);
    EXPECT_TRUE(op.scaleInUse);
    op.resetScale();
    EXPECT_FALSE(op.scaleInUse);
    EXPECT_EQ(op.scaleY, 1.0);

    LineOp line;
    line.setLineF(1.5, 2, 3, 4);
    EXPECT_TRUE(line.useDoubles);
    line.setLine(1, 2, 3, 4);
    EXPECT_FALSE(line.useDoubles);
    EXPECT_TRUE(line.stampStart);

    std::ostringstream os;
    os << allPartsAreFinished << " " << FinishedMode(9);
    EXPECT_EQ(os.str(), "allPartsAreFinished <invalid FinishedMode with value 9>");
}

TEST(FillOp, DrawsTheMaskIntoBothFormsAndCachesMirrors)
{
    QImage mask = clearMono(4, 2);
    // Bits run from the lowest upwards, so 0x0C sets columns 2 and 3. With the fill at (5, 3),
    // mask pixel (2, 1) lands on canvas pixel (7, 4).
    mask.scanLine(0)[0] = 0x01; // (0, 0)
    mask.scanLine(1)[0] = 0x0C; // (2, 1), (3, 1)
    auto canvas = std::make_shared<DrawingCanvas>();
    ASSERT_TRUE(canvas->init(20, 10, 1, true, true, 1));
    canvas->image.scanLine(3)[0] = 0x80; // existing coverage is kept

    FillOp op;
    op.fillRect = QRect(5, 3, 4, 2);
    op.fillImage = &mask;
    DrawingParameters dp;
    dp.initFromDrawingCanvas(canvas);
    op.draw(dp);
    EXPECT_EQ(canvas->image.pixelIndex(5, 3), 1);
    EXPECT_EQ(canvas->image.pixelIndex(7, 4), 1);
    EXPECT_EQ(canvas->image.pixelIndex(8, 4), 1);
    EXPECT_EQ(canvas->image.pixelIndex(6, 3), 0);
    // Mask pixel (2, 0) is clear, yet column 7 keeps the bit set beforehand: the fill adds pixels
    // and erases none.
    EXPECT_EQ(canvas->image.pixelIndex(7, 3), 1);
    EXPECT_TRUE(canvas->spansImageSet.pixel(5, 3));
    EXPECT_TRUE(canvas->spansImageSet.pixel(8, 4));
    EXPECT_FALSE(canvas->spansImageSet.pixel(6, 4));

    // Mirrored placement: the copy is built once and reused.
    canvas->clear();
    DrawingParameters mp;
    mp.initFromDrawingCanvas(canvas);
    mp.selectTileTransform(QPoint(19, 0), true, false);
    op.fillRect = QRect(0, 0, 4, 2); // maps to columns 16..19
    op.draw(mp);
    ASSERT_FALSE(op.mirroredImages[0].isNull());
    // An equal cache key after the second draw shows that the mirrored copy was neither rebuilt
    // nor modified.
    const qint64 key = op.mirroredImages[0].cacheKey();
    op.draw(mp);
    EXPECT_EQ(op.mirroredImages[0].cacheKey(), key);
    EXPECT_TRUE(op.mirroredImages[1].isNull());
    EXPECT_EQ(canvas->image.pixelIndex(19, 0), 1);
    EXPECT_EQ(canvas->image.pixelIndex(16, 1), 1);
    EXPECT_EQ(canvas->image.pixelIndex(17, 1), 1);
    EXPECT_EQ(canvas->image.pixelIndex(18, 1), 0);
    op.resetMirroredImages();
    EXPECT_TRUE(op.mirroredImages[0].isNull());

    op.fillImage = nullptr;
    canvas->clear();
    op.draw(dp);
    AxisParallelRect r;
    EXPECT_FALSE(canvas->boundingBox(r));
}
