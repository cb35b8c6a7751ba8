#include "LinesTestUtil.h"

#include "raster/PenFactories.h"
#include "raster/Pen.h"

#include <gtest/gtest.h>

namespace {

std::vector<HorizontalSlab> sorted(SetOfHorizontalSlabs s)
{
    s.normalize();
    return s.slabs;
}

SetOfHorizontalSlabs filled(double w, double h, int shape, unsigned scale = 1, bool mh = false, bool mv = false)
{
    return SpansPen::CreateFilledPen(QSizeF(w, h), shape, scale, mh, mv);
}

} // namespace

TEST(PenFactories, OnePixelPensAreTheHotSpot)
{
    for (int shape : {0, 1, 3, 4, 5, 6}) {
        SCOPED_TRACE(shape);
        EXPECT_EQ(sorted(filled(1.0, 1.0, shape)), (std::vector<HorizontalSlab>{{0, 0, 0}}));
        // Below half a pixel still gives one pixel.
        EXPECT_EQ(sorted(filled(0.2, 0.2, shape)), (std::vector<HorizontalSlab>{{0, 0, 0}}));
    }
}

TEST(PenFactories, FilledShapesAndHotSpots)
{
    EXPECT_EQ(sorted(filled(5, 5, PenShapeCircle)),
              (std::vector<HorizontalSlab>{{-2, -1, 1}, {-1, -2, 2}, {0, -2, 2}, {1, -2, 2}, {2, -1, 1}}));
    EXPECT_EQ(sorted(filled(4, 4, PenShapeSquare)),
              (std::vector<HorizontalSlab>{{-2, -2, 1}, {-1, -2, 1}, {0, -2, 1}, {1, -2, 1}}));
    // Mirrored copies of an even pen move it one pixel the other way.
    EXPECT_EQ(sorted(filled(4, 4, PenShapeSquare, 1, true, true)),
              (std::vector<HorizontalSlab>{{-1, -1, 2}, {0, -1, 2}, {1, -1, 2}, {2, -1, 2}}));
    // Pixels (3,0) (2,1) (1,2) (0,3) with the hot spot moved onto (1,2).
    EXPECT_EQ(sorted(filled(4, 4, PenShapeSlantedLine)),
              (std::vector<HorizontalSlab>{{-2, 2, 2}, {-1, 1, 1}, {0, 0, 0}, {1, -1, -1}}));
    EXPECT_EQ(sorted(filled(3, 3, PenShapeBackSlantedLine)),
              (std::vector<HorizontalSlab>{{-1, -1, -1}, {0, 0, 0}, {1, 1, 1}}));
    EXPECT_EQ(sorted(filled(5, 5, PenShapeDiamond)),
              (std::vector<HorizontalSlab>{{-2, 0, 0}, {-1, -1, 1}, {0, -2, 2}, {1, -1, 1}, {2, 0, 0}}));
    EXPECT_EQ(sorted(filled(5, 3, PenShapeHorizontalLine)), (std::vector<HorizontalSlab>{{0, -2, 2}}));
    EXPECT_EQ(sorted(filled(3, 4, PenShapeVerticalLine)),
              (std::vector<HorizontalSlab>{{-2, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 0, 0}}));
    // Oversampled: a 2x2 pen at scale 3 is a 6x6 square centred to whole units.
    SetOfHorizontalSlabs sq = filled(2, 2, PenShapeSquare, 3);
    EXPECT_EQ(sq.bbox, AxisParallelRect(-3, -3, 2, 2));
    // A horizontal line pen at scale 2 is one scale unit (two rows) high.
    EXPECT_EQ(sorted(filled(3, 3, PenShapeHorizontalLine, 2)),
              (std::vector<HorizontalSlab>{{0, -2, 3}, {1, -2, 3}}));
}

TEST(PenFactories, ConvexFlags)
{
    for (int shape = 0; shape <= 6; ++shape) {
        SCOPED_TRACE(shape);
        EXPECT_TRUE(filled(9, 9, shape).convex);
        EXPECT_EQ(SpansPen::CreateHollowPen(QSizeF(12, 12), shape, 1, false, false).convex, shape >= 3);
        const bool outlineConvex = shape == 5 || shape == 6;
        EXPECT_EQ(SpansPen::CreateOutlinePen(QSizeF(12, 12), shape, 1, false, false).convex, outlineConvex);
    }
    // A small circle outline is the filled circle.
    EXPECT_TRUE(SpansPen::CreateOutlinePen(QSizeF(3, 3), 0, 1, false, false).convex);
}

TEST(PenFactories, HollowPens)
{
    std::vector<HorizontalSlab> want;
    for (int y = 0; y < 12; ++y) {
        if (y >= 3 && y <= 8) {
            want.push_back({y - 6, -6, -4});
            want.push_back({y - 6, 3, 5});
        } else {
            want.push_back({y - 6, -6, 5});
        }
    }
    EXPECT_EQ(sorted(SpansPen::CreateHollowPen(QSizeF(12, 12), PenShapeSquare, 1, false, false)), want);
    EXPECT_EQ(sorted(SpansPen::CreateHollowPen(QSizeF(8, 12), PenShapeSquare, 1, false, false)),
              sorted(filled(8, 12, PenShapeSquare)));

    // Every hollow pen lies inside its filled pen, and a big round one is a ring.
    for (int shape = 0; shape <= 6; ++shape) {
        SCOPED_TRACE(shape);
        const PixelSet full = pixelsOf(filled(21, 21, shape));
        const PixelSet hollow = pixelsOf(SpansPen::CreateHollowPen(QSizeF(21, 21), shape, 1, false, false));
        EXPECT_FALSE(hollow.empty());
        for (const auto &p : hollow)
            EXPECT_TRUE(full.count(p)) << p.first << "," << p.second;
        if (shape <= 2)
            EXPECT_FALSE(hollow.count({0, 0}));
        else
            EXPECT_EQ(hollow, full);
    }
}

TEST(PenFactories, OutlinePenIsARing)
{
    for (unsigned s : {1u, 2u}) {
        SCOPED_TRACE(s);
        const QSizeF size(15, 11);
        const PixelSet outer = pixelsOf(SpansPen::CreateFilledPen(size, 0, s, false, false));
        const PixelSet ring = pixelsOf(SpansPen::CreateOutlinePen(size, 0, s, false, false));
        EXPECT_FALSE(ring.empty());
        for (const auto &p : ring)
            EXPECT_TRUE(outer.count(p));
        EXPECT_FALSE(ring.count({0, 0}));
        EXPECT_LT(ring.size(), outer.size());
    }
    const PixelSet sq = pixelsOf(SpansPen::CreateOutlinePen(QSizeF(6, 6), PenShapeSquare, 1, false, false));
    EXPECT_EQ(sq.size(), 20u); // 36 less the 4x4 inside
}

TEST(PenFactories, GapPens)
{
    QImage img = clearMono(8, 8);
    DrawingParameters dp = paramsFor(img, 3, 3, PenShapeBackSlantedLine);
    EXPECT_EQ(sorted(CreatefillGapsFromDiagnonalZMovePen(dp)), (std::vector<HorizontalSlab>{{0, 0, 0}, {1, 1, 1}}));
    EXPECT_TRUE(CreateFillGapsFromDiagonalSMovePen(dp).isEmpty());
    EXPECT_FALSE(CreatefillGapsFromDiagnonalZMovePen(dp).convex);

    dp.penShape = PenShapeSlantedLine;
    EXPECT_TRUE(CreatefillGapsFromDiagnonalZMovePen(dp).isEmpty());
    // Lines (2,0)(1,1)(0,2) and (3,1)(2,2)(1,3): gaps (2,1) and (1,2), moved by (-2,-1).
    EXPECT_EQ(sorted(CreateFillGapsFromDiagonalSMovePen(dp)), (std::vector<HorizontalSlab>{{0, 0, 0}, {1, -1, -1}}));

    dp.penShape = PenShapeCircle;
    EXPECT_TRUE(CreatefillGapsFromDiagnonalZMovePen(dp).isEmpty());
}

TEST(PenFactories, UnsupportedShape)
{
    MessageCapture cap;
    SetOfHorizontalSlabs f = filled(5, 5, 7);
    EXPECT_TRUE(f.isEmpty());
    EXPECT_FALSE(f.convex);
    EXPECT_TRUE(SpansPen::CreateHollowPen(QSizeF(5, 5), 7, 1, false, false).isEmpty());
    QImage img = clearMono(16, 16);
    DrawingParameters dp = paramsFor(img, 5, 5, 7);
    EXPECT_TRUE(CreatefillGapsFromDiagnonalZMovePen(dp).isEmpty());
    ASSERT_GE(cap.lines.size(), 3u);
    EXPECT_EQ(cap.lines[0], "SetOfHorizontalSlabs::CreateFilledPen: penShape 7 not supported");
    EXPECT_EQ(cap.lines[1], "SetOfHorizontalSlabs::CreateHollowPen: penShape 7 not supported");
    EXPECT_EQ(cap.lines[2], "SetOfHorizontalSlabs::CreatefillGapsFromDiagnonalZMovePen: penShape 7 not supported");
    Pen pen = Pen::createFilled(dp);
    pen.stampAt(dp, 8, 8);
    EXPECT_TRUE(pixelsOf(img).empty());
}

TEST(PenFactories, PenSetMembers)
{
    QImage img = clearMono(64, 64);
    DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle);
    {
        PenSet set(dp);
        EXPECT_FALSE(set.extraPen);
        EXPECT_TRUE(set.zMovePen.bitSlabs.isEmpty());
    }
    dp.zoom = 2;
    {
        PenSet set(dp);
        ASSERT_TRUE(set.extraPen);
        EXPECT_EQ(sorted(set.extraPen->spanSlabs), (std::vector<HorizontalSlab>{{0, 0, 1}, {1, 0, 1}}));
    }
    dp.zoom = 1;
    dp.scaledPenWidth = dp.scaledPenHeight = 3;
    dp.penShape = PenShapeBackSlantedLine;
    EXPECT_TRUE(PenSet(dp).zMovePen.bitSlabs.isEmpty()); // thick lines off
    dp.thickLines = true;
    PenSet set(dp);
    EXPECT_FALSE(set.zMovePen.bitSlabs.isEmpty());
    EXPECT_TRUE(set.sMovePen.bitSlabs.isEmpty());
    // The hollow pen stamps its ring into pixels and the whole pen into spans.
    dp.penShape = PenShapeSquare;
    dp.scaledPenWidth = dp.scaledPenHeight = 12;
    Pen hollow = Pen::createHollow(dp);
    EXPECT_EQ(pixelsOf(hollow.spanSlabs).size(), 144u);
    EXPECT_EQ(pixelsOf(hollow.bitSlabs).size(), 144u - 36u);
    // The preview pen of a shape is its outline.
    EXPECT_EQ(pixelsOf(Pen::createForShape(dp, QSizeF(6, 6), PenShapeSquare).bitSlabs).size(), 20u);
    EXPECT_EQ(pixelsOf(Pen::createFilledForShape(dp, QSizeF(6, 6), PenShapeSquare).bitSlabs).size(), 36u);
}

namespace {

struct PenKind {
    const char *name;
    SetOfHorizontalSlabs (*make)(QSizeF, int, unsigned, bool, bool, PenRaster);
};

const PenKind kPenKinds[] = {
    {"filled", SpansPen::CreateFilledPen},
    {"hollow", SpansPen::CreateHollowPen},
    {"outline", SpansPen::CreateOutlinePen},
};

// Same slabs in the same order, the same box and the same convex flag.
void expectSameRaster(QSizeF size, int shape, unsigned scale, bool mh, bool mv)
{
    for (const PenKind &kind : kPenKinds) {
        const SetOfHorizontalSlabs rows = kind.make(size, shape, scale, mh, mv, PenRaster::Rows);
        const SetOfHorizontalSlabs mask = kind.make(size, shape, scale, mh, mv, PenRaster::MaskScan);
        const bool same = rows.slabs == mask.slabs && rows.bbox == mask.bbox && rows.convex == mask.convex;
        EXPECT_TRUE(same) << kind.name << " shape " << shape << " size " << size.width() << "x" << size.height()
                          << " scale " << scale << " mirrored " << mh << mv << ": " << rows.slabs.size()
                          << " slabs from rows, " << mask.slabs.size() << " from the mask";
        if (!same)
            return;
    }
}

} // namespace

// Pens drawn straight into rows are the pens the scanned mask gives.
TEST(PenFactories, RowRasterMatchesMaskScan)
{
    for (int shape = PenShapeCircle; shape <= PenShapeVerticalLine; ++shape) {
        for (unsigned scale : {1u, 3u, 16u}) {
            for (int d = 1; d <= 64; ++d)
                for (int m = 0; m < 4; ++m)
                    expectSameRaster(QSizeF(d, d), shape, scale, m & 1, m & 2);
            // Pens wider than tall and taller than wide, and between whole pixels.
            for (QSizeF size : {QSizeF(7, 12), QSizeF(40, 9), QSizeF(12.5, 30.25), QSizeF(2.4, 1.6)})
                for (int m = 0; m < 4; ++m)
                    expectSameRaster(size, shape, scale, m & 1, m & 2);
            for (int d : {255, 999})
                for (bool mirrored : {false, true})
                    expectSameRaster(QSizeF(d, d), shape, scale, mirrored, mirrored);
        }
    }
}

// The pens of the largest oversampled sizes are built without a mask of
// their box (thick lines off: the diagonal gap pens are found in a mask
// of the pen's size in layer pixels).
TEST(PenFactories, LargePenSetsScanNoMask)
{
    DrawingParameters dp;
    dp.penWidth = dp.penHeight = 999;
    dp.scaledPenWidth = dp.scaledPenHeight = 999;
    for (int zoom : {16, 160}) {
        dp.zoom = zoom;
        for (int shape = PenShapeCircle; shape <= PenShapeVerticalLine; ++shape) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << " shape " << shape);
            dp.penShape = PenShape(shape);
            const uint64_t before = SpansPen::maskPixelsScanned();
            PenSet set(dp);
            Pen preview = Pen::createForShape(dp, QSizeF(999, 999), shape);
            EXPECT_EQ(SpansPen::maskPixelsScanned() - before, 0u);
            EXPECT_FALSE(set.filledPen.spanSlabs.isEmpty());
            EXPECT_FALSE(preview.bitSlabs.isEmpty());
        }
    }
    // The mask route counts every pixel of the box it scans.
    const uint64_t before = SpansPen::maskPixelsScanned();
    SpansPen::CreateFilledPen(QSizeF(999, 999), PenShapeDiamond, 16, false, false, PenRaster::MaskScan);
    EXPECT_EQ(SpansPen::maskPixelsScanned() - before, 15984u * 15984u);
}

// A pen set puts its pens' slabs in row order as they are built, row by
// row, not by weighing every slab against the others: at pen 999
// oversampled 16 times that was near twenty comparisons a slab.
TEST(PenFactories, PenSetsOrderTheirSlabsRowByRow)
{
    DrawingParameters dp;
    dp.penWidth = dp.penHeight = 999;
    dp.scaledPenWidth = dp.scaledPenHeight = 999;
    dp.zoom = 16;
    for (int shape = PenShapeCircle; shape <= PenShapeVerticalLine; ++shape) {
        SCOPED_TRACE(testing::Message() << "shape " << shape);
        dp.penShape = PenShape(shape);
        const QSizeF size(999, 999);
        const size_t built = SpansPen::CreateFilledPen(size, shape, 16, false, false).slabs.size() +
                             SpansPen::CreateHollowPen(size, shape, 16, false, false).slabs.size();
        const uint64_t before = SetOfHorizontalSlabs::normalizeComparisons();
        PenSet set(dp);
        // What the first draw asks of them too.
        set.filledPen.sweepsCurves();
        set.hollowPen.sweepsCurves();
        const uint64_t made = SetOfHorizontalSlabs::normalizeComparisons() - before;
        EXPECT_LE(made, 4 * built) << made << " comparisons for " << built << " slabs";
    }
}
