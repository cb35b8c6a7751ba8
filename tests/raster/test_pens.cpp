/*
 * Checks horizontal slabs and the pens built from them, mostly by drawing small shapes and
 * comparing pixels. The usual path is a slab list turned into a set, a Pen built from that set and
 * the drawing parameters, and a stamp into a one-bit image, a spans image or both. Parameters must
 * be initialised from the image before the Pen is made, since its word list depends on the row
 * length. Randomised tests compare against a simpler route to the same result, and use fixed seeds
 * so that a failure repeats. The death tests at the end cover preconditions that exist as
 * assertions only.
 */
#include "raster/DrawingParameters.h"
#include "raster/KanvoxSpansImage.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/Pen.h"

#include "SortedSlabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

static QImage clearMono(int w, int h)
{
    QImage m(w, h, QImage::Format_MonoLSB);
    m.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    m.fill(0);
    return m;
}

// Calls add() alone, in the order given. Joining and sorting are left to the caller, so a test can
// look at the set before and after normalize().
static SetOfHorizontalSlabs slabsOf(std::initializer_list<HorizontalSlab> list)
{
    SetOfHorizontalSlabs s;
    for (const HorizontalSlab &h : list)
        s.add(h);
    return s;
}

// Reads 64 columns of a row at once. In MonoLSB the lowest bit is the leftmost pixel, so on a
// little-endian machine column c is bit c % 64 of word c / 64. The row must hold at least 8 * w +
// 8 bytes.
static uint64_t word(const QImage &img, int y, int w)
{
    uint64_t v;
    memcpy(&v, img.constScanLine(y) + 8 * w, 8);
    return v;
}

TEST(SlabSets, NormalizeAndCallbacks)
{
    // A slab is row, first column, last column, both ends included. In row 0, 0..2 and 3..5 touch
    // and 1..1 lies inside, so they join to 0..5; in row 1, column 1 is missing, so 0..0 and 2..3
    // stay apart.
    SetOfHorizontalSlabs s = slabsOf({{1, 0, 0}, {0, 3, 5}, {0, 0, 2}, {0, 1, 1}, {1, 2, 3}});
    EXPECT_EQ(s.bbox, AxisParallelRect(0, 0, 5, 1));
    s.normalize();
    std::vector<HorizontalSlab> want = {{0, 0, 5}, {1, 0, 0}, {1, 2, 3}};
    EXPECT_EQ(s.slabs, want);
    SetOfHorizontalSlabs t = slabsOf({{0, 0, 2}, {0, 4, 5}});
    t.normalize();
    EXPECT_EQ(t.slabs.size(), 2u);

    SetOfHorizontalSlabs r;
    // The offset is added to both axes: columns 1..4 become 11..14, rows 2 and 6 become 22 and 26.
    // The bottom row is added first, so the set is not in row order until it is normalized.
    r.addRectangleRows(1, 2, 4, 6, QPoint(10, 20));
    EXPECT_EQ(r.slabs, (std::vector<HorizontalSlab>{{26, 11, 14}, {22, 11, 14}}));
    SetOfHorizontalSlabs h;
    h.addHollowRectangleRows(0, 0, 11, 3, QPoint(0, 0), 10);
    EXPECT_EQ(h.slabs, (std::vector<HorizontalSlab>{{3, 0, 4}, {0, 0, 4}, {3, 7, 11}, {0, 7, 11}}));
    SetOfHorizontalSlabs h2;
    h2.addHollowRectangleRows(0, 0, 11, 3, QPoint(0, 0), 6); // too close to the bottom: full rows
    EXPECT_EQ(h2.slabs.size(), 2u);

    QImage m = clearMono(10, 2);
    // Bits 1 and 2 are columns 1..2; the offset (-1, 5) moves them to columns 0..1 of row 5.
    m.scanLine(0)[0] = 0x06;
    m.scanLine(1)[1] = 0x02; // column 9
    SetOfHorizontalSlabs f;
    f.fromMonoImage(m, QPoint(-1, 5));
    EXPECT_EQ(f.slabs, (std::vector<HorizontalSlab>{{5, 0, 1}, {6, 8, 8}}));
    EXPECT_FALSE(f.convex);

    std::ostringstream os;
    os << slabsOf({{1, 2, 3}});
    EXPECT_EQ(os.str(), "SetOfHorizontalSlabs{\n slab{ y=1, minx = 2, maxx = 3}\n}");
}

// Row order by whatever route the set takes: already in order, rows close
// together (dealt into rows; long rows sorted), rows spread far apart.
TEST(SlabSets, NormalizeMatchesASortedJoin)
{
    const struct {
        const char *name;
        int rows, perRow, rowStep, width;
        bool inOrder;
    } cases[] = {
        {"in order", 40, 3, 1, 200, true},     {"close rows", 300, 2, 1, 60, false},
        {"long rows", 20, 40, 1, 500, false},  {"rows far apart", 30, 2, 1 << 20, 80, false},
        {"one slab", 1, 1, 1, 10, false},      {"nested and touching", 50, 6, 1, 12, false},
    };
    std::mt19937 rng(7);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HorizontalSlab> v;
        for (int r = 0; r < c.rows; ++r)
            for (int k = 0; k < c.perRow; ++k) {
                // Starts fall on both sides of column 0 and rows begin at -1000, so ordering has
                // to work for negative values too.
                const int a = int(rng() % unsigned(c.width)) - c.width / 2;
                v.emplace_back(-1000 + r * c.rowStep, a, a + int(rng() % 9));
            }
        // The ordered case is joined beforehand, so normalize() must hand back exactly what it was
        // given.
        if (c.inOrder)
            v = sortedAndJoined(v);
        else
            std::shuffle(v.begin(), v.end(), rng);
        SetOfHorizontalSlabs s;
        for (const HorizontalSlab &h : v)
            s.add(h);
        // The box is complete once the slabs are added; joining covers the same pixels and must
        // not change it.
        const AxisParallelRect box = s.bbox;
        s.normalize();
        EXPECT_EQ(s.slabs, sortedAndJoined(v));
        EXPECT_EQ(s.bbox, box);
    }
}

TEST(Pens, WordListLayout)
{
    QImage img = clearMono(256, 4);
    DrawingParameters dp;
    dp.initFromImage(&img);
    ASSERT_EQ(dp.bytesPerLine, 32);

    // Columns 60..67 straddle a word boundary: the top four bits of word 0 and the lowest four of
    // word 1.
    Pen wide(dp, slabsOf({{0, 60, 67}}));
    ASSERT_EQ(wide.wordMasks[0].size(), 2u);
    EXPECT_EQ(wide.wordMasks[0][0].wordIndex, 0);
    EXPECT_EQ(wide.wordMasks[0][0].mask, 0xFull << 60);
    EXPECT_EQ(wide.wordMasks[0][1].wordIndex, 1);
    EXPECT_EQ(wide.wordMasks[0][1].mask, 0xFull);
    EXPECT_EQ(wide.wordMasks[0][1].firstColumn, 64);

    Pen two(dp, slabsOf({{0, 1, 2}, {0, 5, 6}, {1, -1, 0}}));
    ASSERT_EQ(two.wordMasks[0].size(), 3u); // row 0 folds into one entry
    EXPECT_EQ(two.wordMasks[0][0].mask, 0x66ull);
    // Word indices run on from row to row. A row is 32 bytes, or 4 words, so column -1 of row 1 is
    // bit 63 of word 3, and column 0 is bit 0 of word 4.
    EXPECT_EQ(two.wordMasks[0][1].wordIndex, 32 / 8 - 1); // row 1, column -1
    EXPECT_EQ(two.wordMasks[0][1].mask, 1ull << 63);
    EXPECT_EQ(two.wordMasks[0][2].wordIndex, 4);
    EXPECT_EQ(two.wordMasks[0][2].mask, 1ull);
}

TEST(Pens, SinglePixelStamps)
{
    QImage img = clearMono(256, 4);
    DrawingParameters dp;
    dp.initFromImage(&img);
    Pen dot(dp, slabsOf({{0, 0, 0}}));
    dot.stampAt(dp, 70, 2);
    EXPECT_EQ(word(img, 2, 1), 1ull << 6);
    EXPECT_EQ(word(img, 2, 0), 0u);
    dot.stampAt(dp, 0, 0); // touching column 0: clipped path
    EXPECT_EQ(img.constScanLine(0)[0], 0x01);
    dot.stampAt(dp, 255, 3);
    EXPECT_EQ(img.constScanLine(3)[31], 0x80);
    // Rows have no padding here, so an unclipped column 256 of row 1 would set the first pixel of
    // row 2, and column -1 the last pixel of row 0. Comparing whole images catches such spills.
    QImage before = img.copy();
    dot.stampAt(dp, 10, 4); // one row below
    dot.stampAt(dp, 10, -1);
    dot.stampAt(dp, 256, 1);
    dot.stampAt(dp, -1, 1);
    EXPECT_EQ(img, before);
}

// A pen with many shapes stamped everywhere must give the pixels of the
// plain slab drawing, on both word and slab paths and into spans.
TEST(Pens, StampMatchesSlabDrawingEverywhere)
{
    std::mt19937 rng(7);
    // 150: 20-byte rows take the slab fallback; 64: a stamp's row running
    // past the right edge ends in the word that starts its next row.
    for (int width : {150, 190, 64}) {
        for (int trial = 0; trial < 20; ++trial) {
            SetOfHorizontalSlabs s;
            int rows = 1 + int(rng() % 5);
            for (int y = 0; y < rows; ++y) {
                // One slab per row, 1 to 70 columns long and starting at -40..39, so a pen can
                // cross several words or be wider than the narrowest image.
                int a = int(rng() % 80) - 40;
                s.add(y - 2, a, a + int(rng() % 70));
            }
            QImage img = clearMono(width, 12), ref = clearMono(width, 12);
            KanvoxSpansImageSet set(width, 12), refSet(width, 12);
            DrawingParameters dp, rp;
            dp.initFromImage(&img);
            dp.spansImageSet = &set;
            dp.currentSpansImage = set.imageFor(TileTransform());
            rp.initFromImage(&ref);
            rp.spansImageSet = &refSet;
            rp.currentSpansImage = refSet.imageFor(TileTransform());
            Pen pen(dp, s);
            for (int k = 0; k < 6; ++k) {
                // Positions reach 50 columns and 3 rows past the edges, so stamps may be cut on
                // any side or miss the image. The six stamps pile up in the same targets, which
                // also tests drawing over pixels already set.
                int x = int(rng() % (width + 100)) - 50, y = int(rng() % 18) - 3;
                pen.stampAt(dp, x, y);
                s.drawAt(rp, x, y);
            }
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(img.pixelIndex(x, y), ref.pixelIndex(x, y)) << width << " " << x << "," << y;
                    ASSERT_EQ(set.pixel(x, y), refSet.pixel(x, y)) << x << "," << y;
                }
            // Equal pixels would not reveal a badly stored row, so the row structure is checked
            // separately.
            for (int y = 0; y < 12; ++y)
                ASSERT_TRUE(dp.currentSpansImage->row(y).isValid(y));
        }
    }
}

TEST(Pens, UncheckedStampIntoBothTargets)
{
    QImage img = clearMono(128, 8);
    KanvoxSpansImageSet set(128, 8);
    DrawingParameters dp;
    dp.initFromImage(&img);
    dp.spansImageSet = &set;
    dp.currentSpansImage = set.imageFor(TileTransform());
    Pen pen(dp, slabsOf({{-1, -1, 1}, {0, -2, 2}, {1, -1, 1}}));
    // The unchecked call needs the whole stamp inside the image: here columns 61..65 and rows 3..5
    // of 128 by 8. Column 63 makes every row of the pen cross from word 0 into word 1.
    pen.stampAtUnchecked(dp, 63, 4);
    for (int x = 61; x <= 65; ++x)
        EXPECT_EQ(img.pixelIndex(x, 4), 1) << x;
    EXPECT_EQ(img.pixelIndex(60, 4), 0);
    EXPECT_EQ(img.pixelIndex(62, 3), 1);
    EXPECT_EQ(img.pixelIndex(61, 3), 0);
    EXPECT_TRUE(set.pixel(65, 4));
    EXPECT_TRUE(set.pixel(64, 5));
    EXPECT_FALSE(set.pixel(65, 5));
}

TEST(Pens, ConvexBodyOfADisc)
{
    // No image is attached, as the convex body comes from the slabs alone.
    DrawingParameters none;
    // 4-row disc: rows 1..2 wide, 0 and 3 narrow.
    Pen pen(none, slabsOf({{0, 1, 2}, {1, 0, 3}, {2, 0, 3}, {3, 1, 2}}));
    const ConvexPixelBody &body = pen.convexBody();
    EXPECT_EQ(&body, &pen.convexBody()); // built once
    // Side 1 holds the right end of each row from top to bottom; side 0 holds the left ends from
    // bottom to top, so the two together go round the shape.
    ASSERT_EQ(body.sides[1].size(), 4u);
    EXPECT_EQ(body.sides[1][0].x, 2);
    EXPECT_EQ(body.sides[1][0].y, 0);
    EXPECT_EQ(body.sides[0][0].y, 3); // side 0 runs back up
    for (int side = 0; side < 2; ++side) {
        ASSERT_EQ(body.hulls[side].size(), 4u);
        for (const BorderPixel &p : body.sides[side])
            EXPECT_TRUE(p.isOuterPixel);
    }
    // The edge from (2, 0) to (3, 1) has the outward normal (1, -1), slope -1; the edge on to (3,
    // 2) is vertical, with normal slope 0. Those two slopes bound the range of this pixel.
    const BorderPixel &b = body.sides[1][1]; // (3, 1)
    EXPECT_DOUBLE_EQ(b.minSlopeOfNormalOfTangent, -1.0);
    EXPECT_DOUBLE_EQ(b.maxSlopeOfNormalOfTangent, 0.0);
    // -0.5 lies inside the range of (3, 1), yet the pixel before it, (2, 0), is returned as well.
    auto facing = pen.borderPixelsForSlopes(1, -0.5, -0.5);
    ASSERT_EQ(facing.size(), 2u);
    EXPECT_EQ(facing[0]->y, 0);
    EXPECT_EQ(facing[1]->y, 1);
    EXPECT_EQ(pen.borderPixelsForSlopes(1, -0.5, 5.0).size(), 4u);

    // A square: the middle of a straight side is not an outer pixel.
    Pen sq(none, slabsOf({{0, 0, 2}, {1, 0, 2}, {2, 0, 2}}));
    const ConvexPixelBody &s = sq.convexBody();
    EXPECT_FALSE(s.sides[1][1].isOuterPixel);
    EXPECT_EQ(s.hulls[1].size(), 2u);

    // A copied pen gives out a body of its own, so a reference taken from one pen is not the body
    // of the other.
    Pen copy(pen);
    EXPECT_NE(&copy.convexBody(), &pen.convexBody());

    std::ostringstream os;
    os << body.sides[1][3];
    EXPECT_EQ(os.str(), "BorderPixel: {(2, 3), pixelType = maxx, minSlopeOfNormalOfTangent = -inf, "
                        "maxSlopeOfNormalOfTangent = inf, isOuterPixel = 1}");
}

TEST(Pens, DiagonalGapFilling)
{
    QImage img = clearMono(64, 16);
    DrawingParameters dp;
    dp.initFromImage(&img);
    PenSet set;
    // The two pens differ in size so that the pixel count tells which was used: one pixel for Z,
    // two for S.
    set.zMovePen = Pen(dp, slabsOf({{0, 0, 0}}));
    set.sMovePen = Pen(dp, slabsOf({{0, 0, 1}}));
    struct Case {
        QPoint a, b;
        std::vector<QPoint> set;
    };
    const Case cases[] = {
        {{5, 5}, {6, 6}, {{6, 5}, {7, 5}}}, // '\': S pen at (6, 5)
        {{6, 6}, {5, 5}, {{6, 5}, {7, 5}}},
        {{5, 5}, {6, 4}, {{5, 4}}},         // '/': Z pen at (5, 4)
        {{6, 4}, {5, 5}, {{5, 4}}},
        {{5, 5}, {7, 6}, {}},
        {{5, 5}, {6, 5}, {}},
    };
    for (const Case &c : cases) {
        img.fill(0);
        set.fillDiagonalGap(dp, c.a, c.b);
        // Pixel indices are 0 or 1, so their sum is the number of pixels set. Matching it as well
        // as the listed points rules out stray pixels, and gives the steps that are not diagonal
        // an empty image to match.
        int count = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x)
                count += img.pixelIndex(x, y);
        EXPECT_EQ(count, int(c.set.size()));
        for (QPoint p : c.set)
            EXPECT_EQ(img.pixelIndex(p.x(), p.y()), 1) << p.x() << "," << p.y();
    }
    img.fill(0);
    set.fillDiagonalGap(dp, QPoint(5, 5), int64_t(6), int64_t(6));
    EXPECT_EQ(img.pixelIndex(6, 5), 1);

    PenSet other;
    other.extraPen = std::make_unique<Pen>(dp, slabsOf({{0, 0, 0}}));
    other.filledPen = Pen(dp, slabsOf({{0, 0, 3}}));
    // The move must carry the owned extra pen across and leave the source without one, while the
    // filled pen arrives with its slabs.
    set = std::move(other);
    EXPECT_TRUE(set.extraPen);
    EXPECT_FALSE(other.extraPen);
    EXPECT_EQ(set.filledPen.bitSlabs.slabs.size(), 1u);
}

#ifndef NDEBUG
// Compiled only where assert() is active; with NDEBUG these calls would not stop the process.
TEST(UncheckedPathsDeathTest, PreconditionsAreAsserted)
{
    // This style runs the test binary afresh for each death check instead of continuing from a
    // plain fork.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    QImage img = clearMono(64, 4);
    DrawingParameters dp;
    dp.initFromImage(&img);
    // Each call breaks one rule of a 64 by 4 image: row 4 is past the last row, column 64 past the
    // last column, and 6..5 ends before it starts.
    EXPECT_DEATH(dp.setSpan(4, 0, 1), "");
    EXPECT_DEATH(dp.setSpan(0, 5, 64), "");
    EXPECT_DEATH(dp.setSpan(0, 6, 5), "");
    KanvoxSpansImage spans(10, 2);
    EXPECT_DEATH(spans.addSlabsShifted(slabsOf({{0, 8, 12}}), 0, 0), "");
    // The slab itself fits in row 0; only the shift by 2 takes it out of the two rows.
    EXPECT_DEATH(spans.addSlabsShifted(slabsOf({{0, 0, 1}}), 0, 2), "");
    Pen pen(dp, slabsOf({{0, 0, 0}}));
    EXPECT_DEATH(pen.stampAtUnchecked(dp, 10, 4), "");
}
#endif
