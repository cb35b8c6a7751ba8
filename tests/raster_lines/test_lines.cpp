/*
 * Draws lines with LineOp into 1-bit images and spans images, reads the result back as a set of
 * pixels and compares it with a known answer. Short lines have their pixels written out; random
 * and very long ones are compared with a pen stamped at each point of walk(), a second, simpler
 * computation of the same path. Further cases cover coordinate mapping, targets that are refused
 * with a message, and the filling of diagonal gaps. The last test draws a ScreenLineOp through a
 * QPainter and probes single screen pixels.
 */
#include "LinesTestUtil.h"

#include "raster/DrawOp.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/Pen.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstdlib>
#include <random>

namespace {

// The canvas is 40x40 and only pixels on it are returned, so cases that list all their pixels must
// stay within 0 to 39.
PixelSet drawLine(int ax, int ay, int bx, int by, double penSize = 1, int shape = PenShapeCircle)
{
    QImage img = clearMono(40, 40);
    DrawingParameters dp = paramsFor(img, penSize, penSize, shape);
    LineOp op;
    op.setLine(ax, ay, bx, by);
    op.softwareDraw(dp);
    return pixelsOf(img);
}

// Walked pixels: from the end of smaller major coordinate, minor coordinate
// rounded with ties to the start's side.
std::vector<std::pair<int, int>> walk(int ax, int ay, int bx, int by)
{
    // The comparison is strict, so an exact diagonal walks along x.
    const bool yMajor = std::abs(bx - ax) < std::abs(by - ay);
    // Ordering the ends first makes a line and its reverse give the same points, including at
    // ties.
    if ((yMajor ? by < ay : bx < ax)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const int64_t dM = yMajor ? by - ay : bx - ax;
    const int64_t dmSigned = yMajor ? bx - ax : by - ay;
    // The sign is taken off before rounding and put back afterwards, so ties fall towards the
    // start for rising and falling lines alike.
    const int64_t dm = std::llabs(dmSigned), sgn = dmSigned < 0 ? -1 : 1;
    std::vector<std::pair<int, int>> out;
    for (int64_t t = 0; t <= dM; ++t) {
        // Rounds t * dm / dM to the nearest integer, with exact halves going down. For (0,0) to
        // (4,2), dM is 4 and dm is 2: t = 1 gives (4 + 3) / 8 = 0 and t = 2 gives (8 + 3) / 8 = 1,
        // so the half at x = 1 stays on row 0. A one-point line has dM = 0 and must not reach the
        // division.
        const int64_t m = dM == 0 ? 0 : (2 * t * dm + dM - 1) / (2 * dM);
        const int minor = int((yMajor ? ax : ay) + sgn * m);
        const int major = int((yMajor ? ay : ax) + t);
        out.push_back(yMajor ? std::make_pair(minor, major) : std::make_pair(major, minor));
    }
    return out;
}

} // namespace

TEST(Lines, BresenhamPixelsAndReverse)
{
    struct Case {
        int ax, ay, bx, by;
        PixelSet want;
    };
    const std::vector<Case> cases = {
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
        {0, 4, 4, 0, {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 0}}},
        {5, 5, 5, 5, {{5, 5}}},
        {2, 7, 6, 7, {{2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}}},
    };
    // Each case is drawn from both ends. The slopes of one half hit exact ties, where rounding
    // that depended on the drawing direction would give different pixels.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay << " " << c.bx << "," << c.by);
        EXPECT_EQ(drawLine(c.ax, c.ay, c.bx, c.by), c.want);
        EXPECT_EQ(drawLine(c.bx, c.by, c.ax, c.ay), c.want);
    }
}

TEST(Lines, OnePointLineStampsOnce)
{
    const PixelSet p = drawLine(10, 10, 10, 10, 3, PenShapeSquare);
    // A 3x3 pen centred on (10,10) covers 9 to 11 on both axes, which is nine pixels.
    EXPECT_EQ(p.size(), 9u);
    EXPECT_TRUE(p.count({9, 9}) && p.count({11, 11}));
}

TEST(Lines, MappingThroughZoomAndMirror)
{
    QImage img = clearMono(40, 40);
    DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle);
    dp.tileTransform = TileTransform(QPoint(20, 0), true, false);
    LineOp op;
    op.setLineF(10.5, 2.0, 14.4, 2.0); // x' = 20 - x: 9.5 -> 10 (half away), 5.6 -> 6
    op.softwareDraw(dp);
    // The mapped ends are 10 and 6, so the line now runs right to left and covers five columns.
    // Row 2 is unchanged because only x is mirrored.
    EXPECT_EQ(pixelsOf(img), (PixelSet{{6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 2}}));

    QImage z = clearMono(40, 40);
    DrawingParameters dz = paramsFor(z, 1, 1, PenShapeCircle);
    dz.zoom = 2;
    LineOp zop;
    zop.setLine(1, 1, 4, 1); // (2,2) to (8,2), a one-pixel pen covers whole 2x2 pixels at the ends
    zop.softwareDraw(dz);
    const PixelSet zp = pixelsOf(z);
    for (int x = 2; x <= 8; ++x)
        EXPECT_TRUE(zp.count({x, 2})) << x;
    // The end point (8,2) fills the block from (8,2) to (9,3) and the start fills the one from
    // (2,2) to (3,3). Column 1 lies just left of the first block and stays clear.
    EXPECT_TRUE(zp.count({9, 3}) && zp.count({2, 3}));
    EXPECT_FALSE(zp.count({1, 2}));
}

TEST(Lines, TargetChecks)
{
    // The capture has to exist before the draws, since it only sees messages sent while it is
    // alive.
    MessageCapture cap;
    QImage grey(20, 20, QImage::Format_Grayscale8);
    grey.fill(0);
    DrawingParameters dp;
    dp.initFromImage(&grey);
    LineOp op;
    op.setLine(0, 0, 10, 10);
    op.softwareDraw(dp);
    // Default parameters have neither an image nor a spans image set, which leads to the second
    // message.
    DrawingParameters none;
    op.softwareDraw(none);
    // This must be an ASSERT, because the next lines index into the vector.
    ASSERT_EQ(cap.lines.size(), 2u);
    EXPECT_EQ(cap.lines[0], "LineOp::softwareDraw: paintImage depth is not 1");
    EXPECT_EQ(cap.lines[1], "LineOp::softwareDraw: paintImage and spansImageSet are both NULL");
    // A refused target has to keep its pixels as well as produce the message.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(qGray(grey.pixel(x, y)), 0);
}

TEST(Lines, DiagonalGapFilling)
{
    for (int shape : {PenShapeBackSlantedLine, PenShapeSlantedLine}) {
        SCOPED_TRACE(shape);
        QImage img = clearMono(40, 40);
        DrawingParameters dp = paramsFor(img, 3, 3, shape);
        // The gap pens are only built when thick lines are on.
        dp.thickLines = true;
        LineOp op;
        op.setLine(10, 20, 15, 15); // along '/'
        op.softwareDraw(dp);

        QImage ref = clearMono(40, 40);
        DrawingParameters dr = paramsFor(ref, 3, 3, shape);
        dr.thickLines = true;
        PenSet pens(dr);
        // The line has six points and five steps between them, hence the different bounds of the
        // two loops.
        for (int i = 0; i <= 5; ++i)
            pens.filledPen.stampAt(dr, 10 + i, 20 - i);
        // This copy has to be taken before the gap pen is stamped into the same image; the other
        // branch and the size check need the plain stamps.
        const PixelSet stampsOnly = pixelsOf(ref);
        // Step i goes from (10 + i, 20 - i) to (11 + i, 19 - i), so its smaller x is 10 + i and
        // its smaller y is 19 - i.
        for (int i = 0; i < 5; ++i)
            pens.zMovePen.stampAt(dr, 10 + i, 19 - i); // (min x, min y) of each step
        if (shape == PenShapeBackSlantedLine) {
            EXPECT_EQ(pixelsOf(img), pixelsOf(ref));
            // Without this check an empty gap pen would also pass the comparison above.
            EXPECT_GT(pixelsOf(ref).size(), stampsOnly.size());
        } else {
            // A '/' pen moved along '/' slides along its own direction and leaves no gaps, so the
            // line must add nothing to the stamps.
            EXPECT_EQ(pixelsOf(img), stampsOnly);
        }
    }
}

// Into a spans image, long lines of tall convex pens are swept row by row;
// the result must equal the pen stamped at every walked pixel. Into a 1-bit
// image, the hollow pen between the ends must give the same pixels.
TEST(Lines, SweptAndHollowStrokesEqualStampUnion)
{
    // The fixed seed gives the same engine output on each run, and the trace below names the pen
    // and both ends of a failing line.
    std::mt19937 rng(1234);
    // The range goes 20 beyond each side of the 100x100 target, so some strokes are cut off at its
    // edges.
    std::uniform_int_distribution<int> coord(-20, 120);
    struct PenCase {
        double w, h;
        int shape;
    };
    const std::vector<PenCase> pens = {{5, 5, 0},  {9, 9, 0},  {12, 7, 0}, {31, 31, 0}, {6, 6, 1},
                                       {9, 13, 1}, {7, 7, 2},  {15, 11, 2}, {8, 5, 5},  {5, 9, 6}};
    for (const PenCase &pc : pens) {
        for (int k = 0; k < 12; ++k) {
            int ax = coord(rng), ay = coord(rng), bx = coord(rng), by = coord(rng);
            // Random ends would rarely give exactly horizontal or vertical lines, so the first two
            // rounds force them.
            if (k == 0) // no minor movement
                by = ay;
            if (k == 1)
                bx = ax;
            SCOPED_TRACE(testing::Message() << "pen " << pc.w << "x" << pc.h << " shape " << pc.shape << " line "
                                            << ax << "," << ay << " " << bx << "," << by);
            KanvoxSpansImageSet set(100, 100);
            DrawingParameters dp;
            dp.initFromSpansImageSet(nullptr, &set);
            dp.penWidth = int(pc.w);
            dp.penHeight = int(pc.h);
            dp.scaledPenWidth = pc.w;
            dp.scaledPenHeight = pc.h;
            dp.penShape = PenShape(pc.shape);
            LineOp op;
            op.setLine(ax, ay, bx, by);
            op.softwareDraw(dp);

            KanvoxSpansImageSet refSet(100, 100);
            // The copy still points at the first set until it is given refSet. The pen fields are
            // then written again, so both sides draw with the same pen whatever the init call does
            // to them.
            DrawingParameters dr = dp;
            dr.initFromSpansImageSet(nullptr, &refSet);
            dr.penWidth = dp.penWidth;
            dr.penHeight = dp.penHeight;
            dr.scaledPenWidth = pc.w;
            dr.scaledPenHeight = pc.h;
            dr.penShape = dp.penShape;
            Pen pen = Pen::createFilled(dr);
            // walk() also yields points outside the target, so stampAt has to cope with pens that
            // are partly or wholly off it.
            for (const auto &p : walk(ax, ay, bx, by))
                pen.stampAt(dr, p.first, p.second);
            ASSERT_EQ(pixelsOf(*dp.currentSpansImage), pixelsOf(*dr.currentSpansImage));

            QImage img = clearMono(100, 100);
            DrawingParameters di = paramsFor(img, pc.w, pc.h, pc.shape);
            // The same op draws again into the other kind of target, so the first draw must not
            // have changed its line.
            op.softwareDraw(di);
            QImage refImg = clearMono(100, 100);
            DrawingParameters dri = paramsFor(refImg, pc.w, pc.h, pc.shape);
            Pen bitPen = Pen::createFilled(dri);
            for (const auto &p : walk(ax, ay, bx, by))
                bitPen.stampAt(dri, p.first, p.second);
            ASSERT_EQ(pixelsOf(img), pixelsOf(refImg));
        }
    }
}

// Steps far outside the target are skipped; what reaches it is unchanged.
TEST(Lines, LongLinesThroughASmallTarget)
{
    std::mt19937 rng(99);
    // One coordinate runs far past the 64-pixel target while the other stays within about ten
    // pixels of it, so many of these lines cross or graze it.
    std::uniform_int_distribution<int> far(-6000, 6000), near(-10, 74);
    for (double pen : {1.0, 9.0}) {
        for (int k = 0; k < 20; ++k) {
            int ax = far(rng), ay = near(rng), bx = far(rng), by = near(rng);
            // Odd rounds exchange x and y, which makes the long direction vertical.
            if (k % 2)
                std::swap(ax, ay), std::swap(bx, by);
            SCOPED_TRACE(testing::Message() << pen << " " << ax << "," << ay << " " << bx << "," << by);
            for (bool spans : {false, true}) {
                KanvoxSpansImageSet set(64, 64), refSet(64, 64);
                QImage img = clearMono(64, 64), refImg = clearMono(64, 64);
                DrawingParameters dp = paramsFor(img, pen, pen, PenShapeCircle);
                DrawingParameters dr = paramsFor(refImg, pen, pen, PenShapeCircle);
                if (spans) {
                    dp.initFromSpansImageSet(nullptr, &set);
                    dr.initFromSpansImageSet(nullptr, &refSet);
                    // The scaled sizes are set again after the switch to the spans sets, so both
                    // parameters hold the intended pen size.
                    dp.scaledPenWidth = dp.scaledPenHeight = dr.scaledPenWidth = dr.scaledPenHeight = pen;
                }
                LineOp op;
                op.setLine(ax, ay, bx, by);
                op.softwareDraw(dp);
                Pen p = Pen::createFilled(dr);
                for (const auto &q : walk(ax, ay, bx, by))
                    p.stampAt(dr, q.first, q.second);
                if (spans)
                    ASSERT_EQ(pixelsOf(*dp.currentSpansImage), pixelsOf(*dr.currentSpansImage));
                else
                    ASSERT_EQ(pixelsOf(img), pixelsOf(refImg));
            }
        }
    }
    // A line of a billion steps only walks the part near the target.
    QImage img = clearMono(64, 64);
    DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle);
    LineOp op;
    // The ends are 2,000,000,000 apart, which still fits a 32-bit int. Walking each step would
    // make the test very slow; the expected result is one pixel in each of the 64 columns.
    op.setLine(-1000000000, 10, 1000000000, 10);
    op.softwareDraw(dp);
    EXPECT_EQ(pixelsOf(img).size(), 64u);
}

TEST(Lines, ScreenPreviewSplitsAtTheWrap)
{
    QImage screen(40, 10, QImage::Format_RGB32);
    screen.fill(Qt::black);
    QPainter painter(&screen);
    painter.setPen(QPen(Qt::white, 0));
    DrawingParameters dp;
    dp.painter = &painter;
    ScreenLineOp op;
    op.setLine(3, 2, 7, 2);
    op.visibleRect = QRect(0, 0, 40, 10);
    // The image's columns 0-4 are shown at x 20, its wrapped columns 5-9 at x 0.
    op.drawTilePart(dp, QRect(), QRect(20, 0, 5, 10), QRect(0, 0, 5, 10), true);
    // Painting has to be finished before the image is read.
    painter.end();
    auto lit = [&](int x, int y) { return qGray(screen.pixel(x, y)) > 128; };
    // Columns 3 and 4 appear at 23 and 24, and the first piece also reaches 25, the edge where the
    // image wraps. Columns 5 to 7 continue at 0 to 2.
    EXPECT_TRUE(lit(23, 2) && lit(24, 2) && lit(25, 2));
    EXPECT_TRUE(lit(0, 2) && lit(1, 2) && lit(2, 2));
    EXPECT_FALSE(lit(26, 2) || lit(3, 2) || lit(10, 2) || lit(23, 3));

    // Outside the visible rectangle nothing is drawn.
    QImage s2(40, 10, QImage::Format_RGB32);
    s2.fill(Qt::black);
    QPainter p2(&s2);
    p2.setPen(QPen(Qt::white, 0));
    dp.painter = &p2;
    // The line would appear at x 3 to 7, left of this rectangle, which starts at 30.
    op.visibleRect = QRect(30, 0, 10, 10);
    op.drawTilePart(dp, QRect(), QRect(0, 0, 10, 10), QRect(), true);
    p2.end();
    EXPECT_EQ(qGray(s2.pixel(5, 2)), 0);
}
