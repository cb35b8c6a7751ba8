/*
 * Checks region set operations (union, clipping, scaling, snapping, growing, conversion, printing)
 * and the flattened lookup form built from a region. Most tests compare a region through one of
 * two views: its exact stripe and interval structure, or the plain set of pixels it covers. The
 * structural view pins how rows are split and intervals joined, which the pixel view can't see.
 * All coordinates are inclusive, so a rectangle from 0 to 3 covers four columns.
 */
#include "raster/KanvoxRegion.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <tuple>

namespace {

// (miny, maxy, x1, x2) per interval, in stripe order.
using Layout = std::vector<std::tuple<int, int, int, int>>;

// Each map entry is keyed by the stripe's last row, while the first row sits in the value, so the
// tuple takes miny from second and maxy from first.
Layout layoutOf(const KanvoxRegion &r)
{
    Layout l;
    for (const auto &e : r.stripes())
        for (const auto &i : e.second.intervals)
            l.emplace_back(e.second.miny, e.first, i.x1, i.x2);
    return l;
}

// Loops run up to and including xmax and ymax. The set drops repeats, so overlapping rectangles
// would go unnoticed here; the random test checks intervals separately for that.
std::set<std::pair<int, int>> pixelsOf(const KanvoxRegion &r)
{
    std::set<std::pair<int, int>> s;
    for (const AxisParallelRect &a : r)
        for (int y = a.ymin; y <= a.ymax; ++y)
            for (int x = a.xmin; x <= a.xmax; ++x)
                s.emplace(x, y);
    return s;
}

} // namespace

TEST(KanvoxRegion, UnionSplitsStripes)
{
    KanvoxRegion r;
    r.uniteRect(QRect(QPoint(0, 5), QPoint(3, 7)));
    // The wider rectangle spans rows 0-10 and the stored stripe only 5-7, so the result is cut at
    // 5 and 8. In the middle stripe 0-3 and 2-8 share columns 2 and 3 and become 0-8.
    r.uniteRect(QRect(QPoint(2, 0), QPoint(8, 10)));
    EXPECT_EQ(layoutOf(r), (Layout{{0, 4, 2, 8}, {5, 7, 0, 8}, {8, 10, 2, 8}}));
    EXPECT_TRUE(r.stripesAreProperlySorted());
    AxisParallelRect bb;
    EXPECT_TRUE(r.boundingBox(bb));
    EXPECT_EQ(bb, AxisParallelRect(0, 0, 8, 10));
}

TEST(KanvoxRegion, IntervalsJoinOnlyWhenSharingAColumn)
{
    struct Case {
        int a1, a2, b1, b2;
        Layout expect;
    };
    const Case cases[] = {
        {0, 3, 4, 6, {{0, 0, 0, 3}, {0, 0, 4, 6}}}, // touching stays apart
        {0, 3, 3, 6, {{0, 0, 0, 6}}},
        {0, 1, 5, 6, {{0, 0, 0, 1}, {0, 0, 5, 6}}},
        {5, 6, 0, 1, {{0, 0, 0, 1}, {0, 0, 5, 6}}},
    };
    for (const Case &c : cases) {
        KanvoxRegion r = KanvoxRegion::fromRect(c.a1, 0, c.a2, 0);
        r.unite(KanvoxRegion::fromRect(c.b1, 0, c.b2, 0));
        EXPECT_EQ(layoutOf(r), c.expect) << c.a1 << "-" << c.a2 << " + " << c.b1 << "-" << c.b2;
    }
    // one interval bridging three
    KanvoxRegion r = KanvoxRegion::fromRect(0, 0, 1, 0);
    r.unite(KanvoxRegion::fromRect(4, 0, 5, 0));
    r.unite(KanvoxRegion::fromRect(8, 0, 9, 0));
    // At this point the row holds 0-1, 4-5 and 8-9. The new 1-8 shares column 1 with the first and
    // column 8 with the last and covers the middle one, leaving 0-9.
    r.unite(KanvoxRegion::fromRect(1, 0, 8, 0));
    EXPECT_EQ(layoutOf(r), (Layout{{0, 0, 0, 9}}));
}

TEST(KanvoxRegion, RandomUnionsMatchPixelSets)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> c(-20, 40), len(0, 12);
    for (int round = 0; round < 40; ++round) {
        KanvoxRegion r;
        std::set<std::pair<int, int>> expect;
        for (int k = 0; k < 12; ++k) {
            const int x1 = c(rng), y1 = c(rng), x2 = x1 + len(rng), y2 = y1 + len(rng);
            KanvoxRegion piece = KanvoxRegion::fromRect(x1, y1, x2, y2);
            // Odd pieces gain a second rectangle that starts on the first one's last row, y2, so
            // the united pieces have several stripes. Since x2 >= x1, x1 + 3 stays below x2 + 5
            // and the rectangle is never inverted.
            if (k % 2)
                piece.unite(KanvoxRegion::fromRect(x1 + 3, y2, x2 + 5, y2 + 4));
            for (const AxisParallelRect &a : piece)
                for (int y = a.ymin; y <= a.ymax; ++y)
                    for (int x = a.xmin; x <= a.xmax; ++x)
                        expect.emplace(x, y);
            r.unite(piece);
        }
        ASSERT_TRUE(r.stripesAreProperlySorted());
        ASSERT_EQ(pixelsOf(r), expect) << r;
        // no two intervals of a stripe share a column
        for (const auto &e : r.stripes()) {
            int prev = INT32_MIN;
            for (const auto &i : e.second.intervals) {
                // Strictly greater rejects a shared column but accepts x1 == prev + 1, since
                // touching intervals stay separate.
                EXPECT_GT(i.x1, prev);
                prev = i.x2;
            }
        }
    }
}

TEST(KanvoxRegion, Copies)
{
    KanvoxRegion one = KanvoxRegion::fromRect(3, 0, 9, 100);
    EXPECT_EQ(layoutOf(KanvoxRegion::rowRangeCopy(one, 10, 20)), (Layout{{10, 20, 3, 9}}));

    KanvoxRegion two = KanvoxRegion::fromRect(0, 0, 3, 4);
    two.unite(KanvoxRegion::fromRect(5, 10, 9, 12));
    two.unite(KanvoxRegion::fromRect(0, 20, 1, 30));
    // Rows 2-11 trim the first stripe to 2-4 and the second to 10-11, and drop the third. Rows 5-9
    // below fall wholly in a gap, so nothing remains.
    EXPECT_EQ(layoutOf(KanvoxRegion::rowRangeCopy(two, 2, 11)), (Layout{{2, 4, 0, 3}, {10, 11, 5, 9}}));
    EXPECT_TRUE(KanvoxRegion::rowRangeCopy(two, 5, 9).isEmpty());

    // Both inclusive edges are multiplied as they stand: columns 0-3 become 0-6, not 0-7.
    EXPECT_EQ(layoutOf(KanvoxRegion::scaledCopy(two, 2)), (Layout{{0, 8, 0, 6}, {20, 24, 10, 18}, {40, 60, 0, 2}}));

    EXPECT_EQ(layoutOf(KanvoxRegion::snappedCopy(KanvoxRegion::fromRect(5, 5, 130, 20), 128)),
              (Layout{{0, 128, 0, 256}}));
    // Low edges round down and high edges up, also below zero: -5 goes to -128, -130 to -256 and
    // -1 to 0. An edge already on a multiple, 128, stays.
    EXPECT_EQ(layoutOf(KanvoxRegion::snappedCopy(KanvoxRegion::fromRect(-5, -130, -1, 128), 128)),
              (Layout{{-256, 128, -128, 0}}));

    // grown by 1, rectangles one column apart overlap and join; two apart
    // only touch and stay separate
    KanvoxRegion apart = KanvoxRegion::fromRect(0, 0, 2, 0);
    apart.unite(KanvoxRegion::fromRect(4, 0, 6, 0));
    EXPECT_EQ(layoutOf(KanvoxRegion::grownCopy(apart, 1)), (Layout{{-1, 1, -1, 7}}));
    KanvoxRegion further = KanvoxRegion::fromRect(0, 0, 2, 0);
    further.unite(KanvoxRegion::fromRect(5, 0, 7, 0));
    EXPECT_EQ(layoutOf(KanvoxRegion::grownCopy(further, 1)), (Layout{{-1, 1, -1, 3}, {-1, 1, 4, 8}}));

    KanvoxRegion moved(std::move(two));
    EXPECT_TRUE(two.isEmpty());
    EXPECT_EQ(moved.stripes().size(), 3u);
}

TEST(KanvoxRegion, QRegionConversionStoresOnePastEdges)
{
    const KanvoxRegion r = KanvoxRegion::fromQRegion(QRegion(QRect(QPoint(0, 0), QPoint(9, 9))));
    EXPECT_EQ(layoutOf(r), (Layout{{0, 10, 0, 10}}));
    EXPECT_EQ(r.toQRegion(), QRegion(QRect(QPoint(0, 0), QPoint(10, 10))));

    KanvoxRegion u;
    // uniteRect keeps the QRect's inclusive edges, so 9 comes back as 9, unlike the 10 stored by
    // fromQRegion above.
    u.uniteRect(QRect(QPoint(0, 0), QPoint(9, 9)));
    EXPECT_EQ(u.toQRegion(), QRegion(QRect(QPoint(0, 0), QPoint(9, 9))));
    EXPECT_EQ(u.rects(), (std::vector<QRect>{QRect(QPoint(0, 0), QPoint(9, 9))}));

    // Filled with other values first, to show that a failed call still overwrites the output with
    // the empty rectangle.
    AxisParallelRect bb(1, 2, 3, 4);
    EXPECT_FALSE(KanvoxRegion().boundingBox(bb));
    EXPECT_EQ(bb, AxisParallelRect(0, 0, -1, -1));
}

TEST(KanvoxRegion, PrintersAndSortCheck)
{
    KanvoxRegion r = KanvoxRegion::fromRect(0, 0, 3, 4);
    r.unite(KanvoxRegion::fromRect(6, 0, 7, 4));
    std::ostringstream os;
    os << r;
    EXPECT_EQ(os.str(), "KanvoxRegion {\n  Stripe( y = 0 - 4 ) { ( x = 0 - 3 ) ( x = 6 - 7 ) \n}");
    std::ostringstream fs;
    fs << KanvoxFastAccessRegion(r);
    EXPECT_EQ(fs.str().substr(0, 32), "KanvoxFastAccessRegion {\n  bbox ");
    EXPECT_NE(fs.str().find("  Stripe( y = 0 - 4 ) { ( x = 0 - 3 ) ( x = 6 - 7 ) \n}"), std::string::npos);

    // stored values are not normalised: an inverted rectangle lets a later
    // stripe overlap it, which the check reports
    KanvoxRegion bad = KanvoxRegion::fromRect(0, 9, 1, 4);
    // Stripes are ordered by last row, so (9, 4) comes before (3, 8). Row 3 is not past the
    // previous last row 4, hence the overlap.
    bad.unite(KanvoxRegion::fromRect(0, 3, 1, 8));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bad.stripesAreProperlySorted());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KanvoxRegion::stripesAreProperlySorted: stripes overlap: (3, 8) overlaps prev (9, 4)\n");
}

TEST(KanvoxFastAccessRegion, FlattensWithRowTable)
{
    KanvoxRegion r = KanvoxRegion::fromRect(0, 0, 3, 4);
    r.unite(KanvoxRegion::fromRect(5, 10, 9, 12));
    r.unite(KanvoxRegion::fromRect(12, 11, 14, 11));
    KanvoxFastAccessRegionWithFastYLookup f(r);
    EXPECT_EQ(f.bbox(), AxisParallelRect(0, 0, 14, 12));
    ASSERT_TRUE(f.hasRowTable());
    for (int y = 0; y <= 12; ++y) {
        const KanvoxFastAccessRegion::Stripe *s = f.rowStripe(y);
        if (y >= 5 && y <= 9) {
            EXPECT_EQ(s, nullptr) << y;
            continue;
        }
        ASSERT_NE(s, nullptr) << y;
        EXPECT_TRUE(s->miny <= y && y <= s->maxy);
        // The qualified call runs the base class lookup, which must reach the same Stripe object
        // as the row table.
        EXPECT_EQ(s, f.KanvoxFastAccessRegion::stripeAt(y));
    }
    EXPECT_EQ(f.stripeAt(-1), nullptr);
    EXPECT_EQ(f.stripeAt(13), nullptr);
    const KanvoxFastAccessRegion::Stripe &row11 = *f.rowStripe(11);
    ASSERT_EQ(row11.intervals.size(), 2u);
    // Columns 9-12 touch the last column of 5-9 and the first of 12-14, so both intervals are
    // returned. Columns 10-11 lie between them and give an empty range.
    auto hit = intervalsMeeting(row11, 9, 12);
    EXPECT_EQ(hit.second - hit.first, 2);
    hit = intervalsMeeting(row11, 10, 11);
    EXPECT_EQ(hit.second - hit.first, 0);

    // Braces are needed: with parentheses this line would declare a function.
    KanvoxFastAccessRegionWithFastYLookup empty{KanvoxRegion()};
    EXPECT_EQ(empty.bbox(), AxisParallelRect(0, 0, -1, -1));
    EXPECT_FALSE(empty.hasRowTable());
    EXPECT_EQ(empty.stripeAt(0), nullptr);
}
