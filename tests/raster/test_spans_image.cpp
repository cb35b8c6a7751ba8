#include "raster/Tile.h"
#include "core/BinaryStreamWrapper.h"
#include "raster/KanvoxSpansImage.h"
#include "raster/ScanlineRuns.h"
#include "raster/SetOfHorizontalSlabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>

using Slabs = std::vector<HorizontalSlab>;

static Slabs rowOf(std::initializer_list<std::pair<int, int>> spans, int y = 0)
{
    Slabs v;
    for (auto &p : spans)
        v.emplace_back(y, p.first, p.second);
    return v;
}

static Scanline makeRow(std::initializer_list<std::pair<int, int>> spans)
{
    Scanline r;
    for (auto &p : spans)
        r.insert(HorizontalSlab(0, p.first, p.second));
    return r;
}

TEST(Scanline, MergeInsertCases)
{
    struct Case {
        std::vector<std::pair<int, int>> in;
        std::vector<std::pair<int, int>> out;
    };
    const Case cases[] = {
        {{{0, 2}, {3, 5}}, {{0, 5}}},                        // touching joins
        {{{0, 2}, {4, 5}}, {{0, 2}, {4, 5}}},                // one free column keeps them apart
        {{{0, 10}, {3, 4}}, {{0, 10}}},                      // inside an existing slab
        {{{10, 12}, {0, 2}, {5, 6}}, {{0, 2}, {5, 6}, {10, 12}}}, // sorted insertion
        {{{0, 1}, {4, 5}, {8, 9}, {2, 7}}, {{0, 9}}},        // one slab bridges three
        {{{0, 1}, {4, 5}, {8, 9}, {-3, 4}}, {{-3, 5}, {8, 9}}},
    };
    for (const Case &c : cases) {
        Scanline r;
        for (auto &p : c.in)
            r.insert(HorizontalSlab(0, p.first, p.second));
        Slabs want;
        for (auto &p : c.out)
            want.emplace_back(0, p.first, p.second);
        EXPECT_EQ(r.slabs(), want);
        EXPECT_TRUE(r.isValid(0));
        EXPECT_EQ(r.state, Scanline::Few);
    }
}

TEST(Scanline, FifthSlabMakesManyAndStaysMany)
{
    Scanline r = makeRow({{0, 0}, {2, 2}, {4, 4}, {6, 6}});
    EXPECT_EQ(r.state, Scanline::Few);
    r.insert(HorizontalSlab(0, 8, 8));
    EXPECT_EQ(r.state, Scanline::Many);
    EXPECT_EQ(r.slabCount(), 5u);
    r.insert(HorizontalSlab(0, 1, 7));
    EXPECT_EQ(r.slabs(), rowOf({{0, 8}}));
    EXPECT_EQ(r.state, Scanline::Many);

    // A fifth slab in front of four also switches.
    Scanline s = makeRow({{10, 10}, {12, 12}, {14, 14}, {16, 16}});
    s.insert(HorizontalSlab(0, 0, 1));
    EXPECT_EQ(s.state, Scanline::Many);
    EXPECT_EQ(s.slabs(), rowOf({{0, 1}, {10, 10}, {12, 12}, {14, 14}, {16, 16}}));
    s.insert(HorizontalSlab(0, 13, 13));
    EXPECT_EQ(s.slabs(), rowOf({{0, 1}, {10, 10}, {12, 14}, {16, 16}}));
    EXPECT_TRUE(s.isValid(0));
}

TEST(Scanline, QueriesInBothForms)
{
    for (bool many : {false, true}) {
        Scanline r = makeRow({{2, 4}, {8, 9}, {20, 30}});
        if (many) {
            r.insert(HorizontalSlab(0, 40, 40));
            r.insert(HorizontalSlab(0, 50, 50));
            ASSERT_EQ(r.state, Scanline::Many);
        }
        EXPECT_FALSE(r.contains(1));
        EXPECT_TRUE(r.contains(2));
        EXPECT_TRUE(r.contains(4));
        EXPECT_FALSE(r.contains(5));
        EXPECT_TRUE(r.contains(25));
        EXPECT_EQ(r.iteratorAt(5)->minx, 8);
        EXPECT_EQ(r.iteratorAt(9)->minx, 8);
        EXPECT_EQ(r.iteratorAt(10)->minx, 20);
        int a, b;
        ASSERT_TRUE(r.xRange(a, b));
        EXPECT_EQ(a, 2);
        EXPECT_EQ(b, many ? 50 : 30);
        EXPECT_TRUE(r.iteratorAt(1000) == r.end());
    }
    Scanline e;
    int a, b;
    EXPECT_FALSE(e.xRange(a, b));
    EXPECT_TRUE(e.begin() == e.end());
}

TEST(SpansImage, ClippedInsertAndEmptyImage)
{
    KanvoxSpansImage img(10, 3);
    img.addSlabClipped(HorizontalSlab(0, -5, 3));
    img.addSlabClipped(HorizontalSlab(1, 12, 20));
    img.addSlabClipped(HorizontalSlab(2, 8, 15));
    img.addSlabClipped(HorizontalSlab(3, 0, 5));
    img.addSlabClipped(HorizontalSlab(-1, 0, 5));
    EXPECT_EQ(img.row(0).slabs(), rowOf({{0, 3}}, 0));
    EXPECT_TRUE(img.row(1).isEmpty());
    EXPECT_EQ(img.row(2).slabs(), rowOf({{8, 9}}, 2));

    KanvoxSpansImage flat(5, 0);
    EXPECT_EQ(flat.rowsAllocated(), 1u);
    EXPECT_TRUE(flat.isEmpty());
    EXPECT_FALSE(flat.pixel(0, 0));
    AxisParallelRect r(1, 2, 3, 4);
    EXPECT_FALSE(flat.localBoundingBox(r));
    EXPECT_EQ(r, AxisParallelRect(1, 2, 3, 4));
}

TEST(SpansImage, BoundingBoxesThroughTransform)
{
    KanvoxSpansImage img(20, 20, TileTransform(QPoint(100, 50), true, false));
    img.addSlabClipped(HorizontalSlab(3, 5, 7));
    img.addSlabClipped(HorizontalSlab(6, 2, 4));
    AxisParallelRect l, b;
    ASSERT_TRUE(img.localBoundingBox(l));
    EXPECT_EQ(l, AxisParallelRect(2, 3, 7, 6));
    ASSERT_TRUE(img.boundingBox(b));
    EXPECT_EQ(b, AxisParallelRect(93, 53, 98, 56));
}

TEST(SpansImage, UniteWithGrowth)
{
    KanvoxSpansImage a(4, 2);
    KanvoxSpansImage b(8, 4);
    b.addSlabClipped(HorizontalSlab(0, 0, 7)); // lands above row 0: dropped
    b.addSlabClipped(HorizontalSlab(1, 0, 7));
    b.addSlabClipped(HorizontalSlab(3, 1, 2));
    a.unite(b, -3, -1, true);
    EXPECT_EQ(a.height(), 3); // never grows upwards
    EXPECT_EQ(a.width(), 5);
    EXPECT_EQ(a.row(0).slabs(), rowOf({{0, 4}}, 0)); // -3..4 stored as 0..4
    EXPECT_TRUE(a.row(1).isEmpty());
    EXPECT_TRUE(a.row(2).isEmpty()); // 1..2 moved to -2..-1
    for (int y = 0; y < a.height(); ++y)
        EXPECT_TRUE(a.row(y).isValid(y));

    KanvoxSpansImage c(4, 2);
    c.unite(b, 2, 1, true);
    EXPECT_EQ(c.width(), 10);
    EXPECT_EQ(c.height(), 5);
    EXPECT_EQ(c.row(4).slabs(), rowOf({{3, 4}}, 4));

    KanvoxSpansImage d(4, 2);
    d.unite(b, 0, 0, false);
    EXPECT_EQ(d.width(), 4);
    EXPECT_EQ(d.row(1).slabs(), rowOf({{0, 3}}, 1));
}

// Uniting images of many runs a row, moved every way and clipped at both
// ends, into an empty image and into one with runs of its own, gives the
// rows of the same runs added one by one, each row joined in a few steps.
TEST(SpansImage, UniteMergesEachRowOnceIntoTheRowsOfItsRunsAddedOneByOne)
{
    std::mt19937 rng(3);
    auto scattered = [&](int w, int h, int runs) {
        KanvoxSpansImage img(w, h);
        for (int y = 0; y < h; ++y)
            for (int k = 0; k < runs; ++k) {
                const int a = int(rng() % unsigned(w)), len = int(rng() % 9);
                img.addSlabClipped(HorizontalSlab(y, a, std::min(a + len, w - 1)));
            }
        return img;
    };
    const KanvoxSpansImage source = scattered(300, 40, 60);
    struct Case {
        int dx, dy;
        bool grow, ownRuns;
    };
    const Case cases[] = {{0, 0, false, false}, {0, 0, true, true},    {-37, 5, false, true}, {150, -9, true, false},
                          {250, 20, false, true}, {-299, 0, true, true}, {400, 0, true, false}, {3, -45, false, true}};
    for (const Case &c : cases) {
        KanvoxSpansImage united = c.ownRuns ? scattered(280, 50, 3) : KanvoxSpansImage(280, 50);
        KanvoxSpansImage added(united);
        const uint64_t joins = KanvoxSpansImage::rowJoinCount();
        united.unite(source, c.dx, c.dy, c.grow);
        // a row of up to four runs may take them one by one
        EXPECT_LE(KanvoxSpansImage::rowJoinCount() - joins, 4u * 40) << c.dx << " " << c.dy;
        if (c.grow)
            added.unite(KanvoxSpansImage(source.width() + c.dx, source.height() + c.dy), 0, 0, true);
        for (int y = 0; y < source.height(); ++y)
            for (const HorizontalSlab &h : source.row(y).slabs())
                added.addSlabClipped(HorizontalSlab(y + c.dy, h.minx + c.dx, h.maxx + c.dx));
        ASSERT_EQ(united.width(), added.width());
        ASSERT_EQ(united.height(), added.height());
        for (int y = 0; y < united.height(); ++y) {
            ASSERT_EQ(united.row(y).slabs(), added.row(y).slabs()) << c.dx << " " << c.dy << " row " << y;
            ASSERT_TRUE(united.row(y).isValid(y));
        }
    }
}

TEST(SpansImage, MoveAndCopy)
{
    KanvoxSpansImage a(10, 2);
    for (int x = 0; x < 10; x += 2)
        a.addSlabClipped(HorizontalSlab(1, x, x));
    ASSERT_EQ(a.row(1).state, Scanline::Many);
    KanvoxSpansImage copy(a);
    a.addSlabClipped(HorizontalSlab(1, 0, 9));
    EXPECT_EQ(copy.row(1).slabCount(), 5u);
    KanvoxSpansImage moved(std::move(a));
    EXPECT_EQ(a.height(), 0);
    EXPECT_EQ(a.maxX(), -1);
    EXPECT_EQ(a.rowsAllocated(), 0u);
    EXPECT_TRUE(moved.pixel(5, 1));
}

TEST(SpansImage, Downscaled)
{
    KanvoxSpansImage a(8, 8);
    a.addSlabClipped(HorizontalSlab(5, 2, 5));
    a.addSlabClipped(HorizontalSlab(4, 6, 7));
    auto d = a.downscaled(2);
    EXPECT_EQ(d->width(), 4);
    EXPECT_EQ(d->height(), 4);
    EXPECT_EQ(d->row(2).slabs(), rowOf({{1, 3}}, 2));

    KanvoxSpansImage odd(5, 5); // factor does not divide: rows beyond are dropped
    odd.addSlabClipped(HorizontalSlab(4, 4, 4));
    auto o = odd.downscaled(2);
    EXPECT_TRUE(o->isEmpty());
}

static QImage monoImage(int w, int h)
{
    QImage img(w, h, QImage::Format_MonoLSB);
    img.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    img.fill(0);
    return img;
}

static void setBit(QImage &img, int x, int y)
{
    img.scanLine(y)[x >> 3] |= uchar(1u << (x & 7));
}

TEST(SpansImage, FromQImageFormats)
{
    QImage m = monoImage(40, 3);
    for (int x = 3; x <= 5; ++x)
        setBit(m, x, 0); // run ends inside the first byte
    for (int x = 7; x <= 33; ++x)
        setBit(m, x, 1); // crosses whole 0xFF bytes
    setBit(m, 39, 2);    // open at the right edge
    KanvoxSpansImage a(m, 1);
    EXPECT_EQ(a.row(0).slabs(), rowOf({{3, 5}}, 0));
    EXPECT_EQ(a.row(1).slabs(), rowOf({{7, 33}}, 1));
    EXPECT_EQ(a.row(2).slabs(), rowOf({{39, 39}}, 2));

    KanvoxSpansImage part(m, QRect(QPoint(4, 1), QPoint(20, 2)), 1);
    EXPECT_TRUE(part.row(0).isEmpty());
    EXPECT_EQ(part.row(1).slabs(), rowOf({{7, 20}}, 1));
    EXPECT_TRUE(part.row(2).isEmpty());

    QImage al(6, 1, QImage::Format_Alpha8);
    const uchar v[6] = {0, 10, 200, 9, 10, 255};
    memcpy(al.scanLine(0), v, 6);
    KanvoxSpansImage b(al, 10);
    EXPECT_EQ(b.row(0).slabs(), rowOf({{1, 2}, {4, 5}}, 0));

    KanvoxSpansImage c(QImage(4, 4, QImage::Format_RGB32), 1);
    EXPECT_EQ(c.width(), 4);
    EXPECT_TRUE(c.isEmpty());
}

TEST(SpansImage, ShiftedSlabSets)
{
    SetOfHorizontalSlabs pen;
    pen.add(0, -1, 1);
    pen.add(1, 0, 0);
    KanvoxSpansImage img(10, 3);
    img.addSlabsShifted(pen, 5, 1);
    EXPECT_EQ(img.row(1).slabs(), rowOf({{4, 6}}, 1));
    EXPECT_EQ(img.row(2).slabs(), rowOf({{5, 5}}, 2));
    img.addSlabsShiftedRowChecked(pen, 2, 2); // row 3 skipped
    EXPECT_EQ(img.row(2).slabs(), rowOf({{1, 3}, {5, 5}}, 2));
}

TEST(TileTransform, OrderEqualityAndMapping)
{
    TileTransform a(QPoint(0, -1), 0u), b(QPoint(0, 5), 0u), c(QPoint(3, 5), 0u), d(QPoint(3, 5), 1u);
    EXPECT_TRUE(b < a); // negative y sorts after all non-negative
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(c < d);
    EXPECT_FALSE(d < c);
    EXPECT_TRUE(TileTransform(QPoint(-2, 0), 0u) < TileTransform(QPoint(0, 1), 0u));
    EXPECT_TRUE(TileTransform(QPoint(5, 0), 0u) < TileTransform(QPoint(-2, 0), 0u));
    EXPECT_EQ(c, TileTransform(QPoint(3, 5), false, false));

    Tile t;
    t.posMain = QRect(QPoint(20, 10), QPoint(29, 19));
    t.posSecond = QRect(QPoint(0, 10), QPoint(4, 19));
    t.mirrorHor = true;
    QSize size(10, 10);
    TileTransform m = TileTransform::mapPoint(QPoint(100, 200), t, size);
    EXPECT_EQ(m.origCoordOffset, QPoint(129, 210));
    EXPECT_EQ(m.flags, 1u);
    TileTransform r = TileTransform::fromTileRect(QPoint(0, 0), t, QRect(1, 2, 3, 4), size);
    EXPECT_EQ(r.origCoordOffset, QPoint(10, 2));
    TileTransform k = TileTransform::fromTileCorner(QPoint(0, 0), t, size);
    EXPECT_EQ(k.origCoordOffset, QPoint(4, 10)); // mirrored x: corner; y: corner - size + 1
    EXPECT_EQ(m.layerToLocal(QRect(QPoint(120, 210), QPoint(125, 212))), QRect(QPoint(4, 0), QPoint(9, 2)));
    bool rev = false;
    HorizontalSlab s = m.mapSlab(HorizontalSlab(1, 2, 4), rev);
    EXPECT_TRUE(rev);
    EXPECT_EQ(s, HorizontalSlab(211, 125, 127));
    EXPECT_EQ(TileTransform(QPoint(7, -7), 3u).dividedOffset(2).origCoordOffset, QPoint(3, -3));

    std::ostringstream os;
    os << TileTransform(QPoint(1, -2), 2u);
    EXPECT_EQ(os.str(), "TileTransform{origCoordOffset=( 1, -2 ), mirrorHor=0, mirrorVert=1}");
}

TEST(SpanRowTable, GrowsRowsAndColumns)
{
    SpanRowTable t;
    t.width = 10;
    t.firstRow = 5;
    t.rowCount = 2;
    t.rows.resize(2);
    t.rows[0].y = 5;
    t.rows[0].spans.resize(1);
    t.rows[0].spans[0].slab = HorizontalSlab(5, 3, 4);
    t.rows[1].y = 6;
    t.rows[1].spans.resize(1);
    t.rows[1].spans[0].slab = HorizontalSlab(6, 6, 6);
    int yShift = 0;
    auto img = t.toSpansImageAll(AxisParallelRect(1, 1, 1, 1), yShift);
    EXPECT_EQ(yShift, -4);
    EXPECT_EQ(img->width(), 12);
    EXPECT_EQ(img->height(), 4);
    EXPECT_EQ(img->row(0).slabs(), rowOf({{2, 5}}, 0));
    EXPECT_EQ(img->row(1).slabs(), rowOf({{2, 7}}, 1));
    EXPECT_EQ(img->row(2).slabs(), rowOf({{2, 7}}, 2));
    EXPECT_EQ(img->row(3).slabs(), rowOf({{5, 7}}, 3));
}

// A tall image (a 3000-row canvas drawn 16 times finer) that a stroke
// wrote on a few rows: clearing it, reusing it, testing it for emptiness
// and finding its box look at those rows, not at every row, however the
// rows were written; rows written after a clear are found again.
TEST(SpansImage, ClearsAndBoxesLookAtTheRowsWrittenAlone)
{
    constexpr int kRows = 48000;
    KanvoxSpansImage piece(60, 4);
    piece.addSlabClipped(HorizontalSlab(1, 3, 9));
    QImage mask(40, kRows, QImage::Format_Alpha8);
    mask.fill(0);
    mask.scanLine(20004)[7] = 255;
    struct Way {
        const char *name;
        void (*write)(KanvoxSpansImage &, const KanvoxSpansImage &, const QImage &);
        AxisParallelRect box;
    };
    const Way ways[] = {
        {"clipped slabs",
         [](KanvoxSpansImage &img, const KanvoxSpansImage &, const QImage &) {
             img.addSlabClipped(HorizontalSlab(20000, 5, 9));
             img.addSlabClipped(HorizontalSlab(20010, 2, 3));
         },
         AxisParallelRect(2, 20000, 9, 20010)},
        {"a row", [](KanvoxSpansImage &img, const KanvoxSpansImage &,
                     const QImage &) { img.row(30000).insert(HorizontalSlab(30000, 0, 0)); },
         AxisParallelRect(0, 30000, 0, 30000)},
        {"united", [](KanvoxSpansImage &img, const KanvoxSpansImage &p,
                      const QImage &) { img.unite(p, 10, 25000, false); },
         AxisParallelRect(13, 25001, 19, 25001)},
        {"from a mask", [](KanvoxSpansImage &img, const KanvoxSpansImage &,
                           const QImage &m) { img.initFromQImage(m, QRect(0, 20000, 40, 10), 128); },
         AxisParallelRect(7, 20004, 7, 20004)},
        {"moved", [](KanvoxSpansImage &img, const KanvoxSpansImage &p,
                     const QImage &) {
             KanvoxSpansImage other(1000, kRows);
             other.unite(p, 0, 40000, false);
             img = std::move(other);
             EXPECT_TRUE(other.isEmpty());
         },
         AxisParallelRect(3, 40001, 9, 40001)},
        {"copied", [](KanvoxSpansImage &img, const KanvoxSpansImage &p,
                      const QImage &) {
             KanvoxSpansImage other(1000, kRows);
             other.unite(p, 0, 100, false);
             img = other;
         },
         AxisParallelRect(3, 101, 9, 101)},
    };
    for (const Way &w : ways) {
        KanvoxSpansImage img(1000, kRows);
        const uint64_t before = KanvoxSpansImage::rowsLookedAtCount();
        w.write(img, piece, mask);
        AxisParallelRect box;
        ASSERT_TRUE(img.localBoundingBox(box)) << w.name;
        EXPECT_EQ(box, w.box) << w.name;
        EXPECT_FALSE(img.isEmpty()) << w.name;
        img.clear();
        EXPECT_TRUE(img.isEmpty()) << w.name;
        EXPECT_FALSE(img.localBoundingBox(box)) << w.name;
        // Written again at both ends after the clear, then reused.
        img.addSlabClipped(HorizontalSlab(3, 1, 1));
        img.addSlabClipped(HorizontalSlab(kRows - 2, 4, 4));
        ASSERT_TRUE(img.localBoundingBox(box)) << w.name;
        EXPECT_EQ(box, AxisParallelRect(1, 3, 4, kRows - 2)) << w.name;
        img.reuse(1000, kRows);
        EXPECT_TRUE(img.isEmpty()) << w.name;
        EXPECT_FALSE(img.pixel(1, 3) || img.pixel(4, kRows - 2)) << w.name;
        // The rows of the first write, four times; those between both ends
        // twice (a look at every row: seven times).
        EXPECT_LE(KanvoxSpansImage::rowsLookedAtCount() - before, uint64_t(4 * 11 + 2 * kRows)) << w.name;
    }
}

// Rows held once, as the runs of a row above them, read as rows of their
// own everywhere (slabs on their own y, queries, copies, unions, the file
// form) and take runs of their own when written: a write into the row
// they hold leaves them as they were, a write into one of them leaves the
// others. Each way is checked against the same image with every row
// holding its runs itself.
TEST(SpansImage, RowsHeldOnceReadAndWriteAsRowsOfTheirOwn)
{
    constexpr int kW = 40, kH = 16;
    const Scanline::Run two[] = {{2, 5}, {8, 9}};
    const Scanline::Run six[] = {{0, 0}, {3, 4}, {7, 7}, {10, 12}, {20, 22}, {30, 31}};
    // Rows 2 to 6 hold row 2's two runs, rows 9 to 11 row 8's six, row 12
    // has runs of its own between row 8's and one more of row 8's.
    auto build = [&](bool held) {
        KanvoxSpansImage img(kW, kH);
        img.row(2).assignFew(2, two, 2);
        img.row(8).insertSorted(8, six, 6);
        img.row(12).insertSorted(12, two, 1);
        for (int y : {3, 4, 5, 6, 9, 10, 11, 13}) {
            const int head = y < 8 ? 2 : 8;
            if (held) {
                EXPECT_TRUE(img.holdAsRow(y, head));
            } else if (head == 2) {
                img.row(y).assignFew(y, two, 2);
            } else {
                img.row(y).insertSorted(y, six, 6);
            }
        }
        // A row holding runs is not made to hold another's.
        EXPECT_FALSE(img.holdAsRow(12, 8));
        return img;
    };
    auto rowsOf = [](const KanvoxSpansImage &img) {
        std::vector<Slabs> rows;
        for (int y = 0; y < img.height(); ++y)
            rows.push_back(img.row(y).slabs());
        return rows;
    };
    auto expectSameImage = [&](const KanvoxSpansImage &got, const KanvoxSpansImage &want, const char *way) {
        SCOPED_TRACE(way);
        ASSERT_EQ(rowsOf(got), rowsOf(want));
        AxisParallelRect a, b;
        ASSERT_EQ(got.boundingBox(a), want.boundingBox(b));
        EXPECT_EQ(a, b);
        EXPECT_EQ(got.isEmpty(), want.isEmpty());
        for (int y = 0; y < got.height(); ++y) {
            const Scanline &g = got.row(y), &w = want.row(y);
            EXPECT_TRUE(g.isValid(y)) << "row " << y;
            EXPECT_EQ(g.slabCount(), w.slabCount()) << "row " << y;
            int ga = 0, gb = 0, wa = 0, wb = 0;
            EXPECT_EQ(g.xRange(ga, gb), w.xRange(wa, wb)) << "row " << y;
            EXPECT_EQ(std::make_pair(ga, gb), std::make_pair(wa, wb)) << "row " << y;
            std::vector<std::pair<int, int>> gr, wr;
            scanline_runs::forEachRunWithin(g, 4, 21, [&](int a0, int b0) { gr.emplace_back(a0, b0); });
            scanline_runs::forEachRunWithin(w, 4, 21, [&](int a0, int b0) { wr.emplace_back(a0, b0); });
            EXPECT_EQ(gr, wr) << "row " << y;
            for (int x = -1; x <= kW; ++x) {
                ASSERT_EQ(got.pixel(x, y), want.pixel(x, y)) << "row " << y << " x " << x;
                const Scanline::iterator gi = g.iteratorAt(x), wi = w.iteratorAt(x);
                ASSERT_EQ(gi == g.end(), wi == w.end()) << "row " << y << " x " << x;
                if (wi != w.end()) {
                    ASSERT_EQ(*gi, *wi) << "row " << y << " x " << x;
                }
            }
            for (int z = 0; z < got.height(); ++z)
                EXPECT_EQ(scanline_runs::sameRuns(g, got.row(z)), scanline_runs::sameRuns(w, want.row(z)))
                    << "rows " << y << " and " << z;
        }
    };
    {
        const KanvoxSpansImage held = build(true), own = build(false);
        EXPECT_TRUE(held.row(5).heldWith(held.row(2)) && held.row(11).heldWith(held.row(9)));
        expectSameImage(held, own, "as built");
    }
    struct Way {
        const char *name;
        std::function<void(KanvoxSpansImage &)> change;
    };
    const Way ways[] = {
        {"a slab into the row held", [](KanvoxSpansImage &img) { img.addSlabClipped(HorizontalSlab(2, 15, 17)); }},
        {"a slab into a row holding another's",
         [](KanvoxSpansImage &img) { img.addSlabClipped(HorizontalSlab(4, 6, 7)); }},
        {"many runs into a row held",
         [&](KanvoxSpansImage &img) { img.row(8).insertSorted(8, two, 2); }},
        {"a holding row cleared", [](KanvoxSpansImage &img) { img.row(10).clear(); }},
        {"cleared", [](KanvoxSpansImage &img) { img.clear(); }},
        {"reused", [](KanvoxSpansImage &img) { img.reuse(kW, kH); }},
        {"copied, then the copy written",
         [](KanvoxSpansImage &img) {
             KanvoxSpansImage copy(img);
             copy.addSlabClipped(HorizontalSlab(2, 30, 30));
             copy.addSlabClipped(HorizontalSlab(9, 0, 39));
         }},
        {"assigned over", [](KanvoxSpansImage &img) {
             KanvoxSpansImage other(kW, kH);
             other.addSlabClipped(HorizontalSlab(1, 0, 1));
             other = img;
             img = std::move(other);
         }},
        {"united into another, shifted",
         [](KanvoxSpansImage &img) {
             KanvoxSpansImage other(kW, kH + 2);
             other.unite(img, 1, 2, false);
             img = other;
         }},
        {"united with another", [&](KanvoxSpansImage &img) {
             KanvoxSpansImage other(kW, kH);
             other.row(3).assignFew(3, two, 1);
             img.unite(other, 3, 0, false);
         }},
        {"rows copied one by one into another, without the rows they hold",
         [](KanvoxSpansImage &img) {
             KanvoxSpansImage other(kW, kH);
             other.addSlabClipped(HorizontalSlab(2, 30, 33));
             other.addSlabClipped(HorizontalSlab(8, 1, 3));
             const KanvoxSpansImage &from = img;
             for (int y : {4, 5, 6, 10, 11, 13})
                 other.row(y) = from.row(y);
             img = std::move(other);
         }},
        {"downscaled", [](KanvoxSpansImage &img) { img = *img.downscaled(2); }},
        {"written and read back",
         [](KanvoxSpansImage &img) {
             std::ostringstream os;
             BinaryOStreamWrapper out(os);
             img.write(out);
             std::istringstream is(os.str());
             BinaryIStreamWrapper in(is);
             KanvoxSpansImage back;
             ASSERT_TRUE(back.read(in));
             img = back;
         }},
    };
    for (const Way &way : ways) {
        KanvoxSpansImage held = build(true), own = build(false);
        way.change(held);
        way.change(own);
        expectSameImage(held, own, way.name);
    }
}

// Rows given to a gather at once are the same slabs as each given by add:
// rows with none, rows past either side of the image's columns, runs that
// join the run a row holds back and runs apart from it, into an image that
// holds runs on some rows, before and after slabs given one by one, and
// gathered again before the flush. What reaches the image is the same, row
// for row, and the count is the rows that meet the columns.
TEST(SpanGather, RowsGivenAtOnceAreTheSlabsGivenOneByOne)
{
    std::mt19937 rng(5);
    const int w = 90, h = 60;
    for (int round = 0; round < 40; ++round) {
        KanvoxSpansImage atOnce(w, h), oneByOne(w, h);
        for (int i = 0; i < 20; ++i) {
            const int y = int(rng() % h), a = int(rng() % w);
            const HorizontalSlab s(y, a, std::min(a + int(rng() % 12), w - 1));
            atOnce.addSlabClippedX(s);
            oneByOne.addSlabClippedX(s);
        }
        {
            SpanGather fast(atOnce), slow(oneByOne);
            for (int pass = 0; pass < 3; ++pass) {
                const int y0 = int(rng() % h), count = 1 + int(rng() % (h - y0));
                std::vector<int32_t> left(static_cast<size_t>(count)), right(static_cast<size_t>(count));
                int64_t meeting = 0;
                for (int t = 0; t < count; ++t) {
                    left[size_t(t)] = int32_t(rng() % (w + 40)) - 20;
                    right[size_t(t)] = left[size_t(t)] + int32_t(rng() % 30) - 4; // some with none
                    meeting += left[size_t(t)] <= right[size_t(t)] && right[size_t(t)] >= 0 && left[size_t(t)] < w;
                }
                // a slab given alone, before the rows and joining or not
                const int y = int(rng() % h), a = int(rng() % w);
                fast.add(y, a, a + 5);
                slow.add(y, a, a + 5);
                EXPECT_EQ(fast.addRows(y0, left.data(), right.data(), count), meeting);
                for (int t = 0; t < count; ++t)
                    slow.add(y0 + t, left[size_t(t)], right[size_t(t)]);
            }
        }
        for (int y = 0; y < h; ++y) {
            ASSERT_EQ(atOnce.row(y).slabs(), oneByOne.row(y).slabs()) << "round " << round << " row " << y;
            ASSERT_TRUE(atOnce.row(y).isValid(y));
        }
    }
}

// A flush lays each row's gathered run as an insert would: an empty row is
// given it in place (counted), a row holding runs, few or many, takes it in
// a join. An image whose rows may hold the runs of a row above them is
// written row by row as before, each such row getting runs of its own.
TEST(SpanGather, AFlushFillsEmptyRowsInPlace)
{
    const int w = 120, h = 40;
    for (bool sameRows : {false, true}) {
        SCOPED_TRACE(sameRows ? "rows holding the runs of a row above" : "rows holding their own runs");
        KanvoxSpansImage gathered(w, h), inserted(w, h);
        std::vector<bool> heldBefore(size_t(h), false);
        for (int y = 2; y < h; y += 5) {
            // four runs on some rows, six (many) on others
            for (int k = 0; k < (y % 2 ? 4 : 6); ++k)
                for (KanvoxSpansImage *img : {&gathered, &inserted})
                    img->addSlabClippedX(HorizontalSlab(y, 3 + 18 * k, 9 + 18 * k));
            heldBefore[size_t(y)] = true;
        }
        if (sameRows)
            for (KanvoxSpansImage *img : {&gathered, &inserted}) {
                ASSERT_TRUE(img->holdAsRow(3, 2));
                heldBefore[3] = true;
            }
        uint64_t expected = 0;
        const uint64_t before = KanvoxSpansImage::rowsFilledInPlaceCount();
        {
            SpanGather gather(gathered);
            for (int y = 1; y < h - 3; ++y) {
                const int a = (y * 13) % (w - 30) - 6, b = a + 8 + y % 5;
                gather.add(y, a, b);
                gather.add(y, b + 1, b + 4); // joined to the first
                inserted.addSlabClippedX(HorizontalSlab(y, std::max(a, 0), b + 4));
                expected += !heldBefore[size_t(y)];
            }
        }
        const uint64_t filled = KanvoxSpansImage::rowsFilledInPlaceCount() - before;
        for (int y = 0; y < h; ++y) {
            ASSERT_EQ(gathered.row(y).slabs(), inserted.row(y).slabs()) << "row " << y;
            ASSERT_TRUE(gathered.row(y).isValid(y)) << "row " << y;
        }
        EXPECT_EQ(filled, sameRows ? 0 : expected);
        EXPECT_GT(expected, uint64_t(20));
    }
}
