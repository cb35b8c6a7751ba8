// Rows of the spans image against a plain coverage array: single and
// sorted batch inserts, both forms, and the queries over them.
#include "raster/KanvoxSpansImage.h"
#include "raster/ScanlineRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using SpanRun = Scanline::Run;
using Slabs = std::vector<HorizontalSlab>;

// Inserted runs start in kLo..kHi and reach at most kTop.
constexpr int kLo = -20, kHi = 300, kTop = kHi + 16;

// Plain model of one row: one flag per column, kLo..kTop inclusive. Touching or overlapping runs
// blend into one stretch here, so a row under test must join them too if its slabs are to match.
struct Reference {
    std::vector<char> cover = std::vector<char>(size_t(kTop - kLo + 1), 0);
    // Does no bounds check, so callers must keep a and b within kLo..kTop. The random test does:
    // its largest last column is 303, below kTop at 316.
    void add(int a, int b)
    {
        for (int x = a; x <= b; ++x)
            cover[size_t(x - kLo)] = 1;
    }
    // Columns outside the array count as uncovered, which lets slabs() look one past kTop and
    // expectSame() probe one before kLo.
    bool at(int x) const { return x >= kLo && x <= kTop && cover[size_t(x - kLo)]; }
    Slabs slabs(int y) const
    {
        Slabs v;
        for (int x = kLo; x <= kTop; ++x) {
            if (!at(x))
                continue;
            int e = x;
            while (at(e + 1))
                ++e;
            v.emplace_back(y, x, e);
            // Resumes at the run's last column; the loop's ++x then steps to e + 1, already known
            // to be uncovered.
            x = e;
        }
        return v;
    }
};

// Compares one row with the model through each query. A failing ASSERT returns from this helper
// only, so the calling test carries on with its next step.
void expectSame(const Scanline &row, const Reference &ref, int y, const char *what)
{
    const Slabs want = ref.slabs(y);
    ASSERT_EQ(row.slabs(), want) << what;
    ASSERT_TRUE(row.isValid(y)) << what;
    EXPECT_EQ(row.slabCount(), want.size());
    int a = 0, b = 0;
    // xRange reports false for an empty row, and then a and b are not looked at.
    ASSERT_EQ(row.xRange(a, b), !want.empty());
    if (!want.empty()) {
        EXPECT_EQ(a, want.front().minx);
        EXPECT_EQ(b, want.back().maxx);
    }
    for (int x = kLo - 1; x <= kTop + 1; x += 3) {
        ASSERT_EQ(row.contains(x), ref.at(x)) << what << " x=" << x;
        // The iterator expected for x is the first run ending at or after x: the run holding x,
        // else the next one to the right, else end(). With runs 2..5 and 8..9, x = 6 gives 8..9
        // and x = 10 gives end().
        size_t k = 0;
        while (k < want.size() && want[k].maxx < x)
            ++k;
        const Scanline::iterator it = row.iteratorAt(x);
        if (k == want.size())
            ASSERT_TRUE(it == row.end()) << what << " x=" << x;
        else
            ASSERT_EQ(*it, want[k]) << what << " x=" << x;
    }
}

} // namespace

TEST(ScanlineRuns, RandomInsertsMatchACoverageArray)
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        const int y = round % 9;
        Scanline row;
        Reference ref;
        const int ops = 1 + int(rng() % 12);
        for (int op = 0; op < ops; ++op) {
            if (rng() % 3 == 0) {
                const int a = kLo + int(rng() % unsigned(kHi - kLo - 10));
                const int b = a + int(rng() % 9);
                row.insert(HorizontalSlab(y, a, b));
                ref.add(a, b);
                expectSame(row, ref, y, "insert");
                continue;
            }
            // A batch sorted by its first columns; runs may touch, overlap
            // or nest, and land before, between or past what is there.
            std::vector<SpanRun> batch(rng() % 14);
            // A span of 40 crowds the batch so that many runs collide; the other, 310, scatters it
            // over nearly the whole row. Both leave a nonzero modulus for base, 280 or 10.
            const int span = rng() % 2 ? 40 : kHi - kLo - 10;
            const int base = kLo + int(rng() % unsigned(kHi - kLo - span));
            for (SpanRun &r : batch) {
                r.minx = base + int(rng() % unsigned(span));
                r.maxx = r.minx + int(rng() % 6);
            }
            std::sort(batch.begin(), batch.end(), [](const SpanRun &p, const SpanRun &q) { return p.minx < q.minx; });
            // The batch size is 0 to 13, so this also covers an empty batch, which must leave the
            // row unchanged.
            row.insertSorted(y, batch.data(), batch.size());
            for (const SpanRun &r : batch)
                ref.add(r.minx, r.maxx);
            expectSame(row, ref, y, "insertSorted");
        }
        // The copy is checked after the source is cleared, so it must hold its own runs.
        Scanline copy = row;
        row.clear();
        EXPECT_TRUE(row.isEmpty());
        EXPECT_TRUE(row.begin() == row.end());
        expectSame(copy, ref, y, "copy");
    }
}

TEST(ScanlineRuns, BatchSizesAroundTheInPlaceLimit)
{
    struct Case {
        std::vector<std::pair<int, int>> batch;
        size_t count;
        Scanline::State state;
    };
    // The form follows the number of runs left after joining, not the batch size: four stay Few,
    // five become Many. In the last case 3..4 lies inside 0..9 and must not shorten it, or 5..20
    // would no longer join into a single 0..20.
    const Case cases[] = {
        {{{0, 0}, {2, 2}, {4, 4}, {6, 6}}, 4, Scanline::Few},
        {{{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}}, 5, Scanline::Many},
        // Six runs that join into four stay in place.
        {{{0, 1}, {2, 2}, {4, 4}, {5, 6}, {8, 8}, {10, 12}}, 4, Scanline::Few},
        {{{0, 9}, {3, 4}, {5, 20}}, 1, Scanline::Few},
    };
    for (const Case &c : cases) {
        std::vector<SpanRun> runs;
        for (auto &p : c.batch)
            runs.emplace_back(p.first, p.second);
        Scanline row;
        row.insertSorted(3, runs.data(), runs.size());
        EXPECT_EQ(row.slabCount(), c.count);
        EXPECT_EQ(row.state, c.state);
        EXPECT_TRUE(row.isValid(3));
    }
}

TEST(ScanlineRuns, ManyRowsGiveTheirRowThroughIterators)
{
    Scanline row;
    for (int x = 0; x < 20; x += 2)
        row.insert(HorizontalSlab(6, x, x));
    ASSERT_EQ(row.state, Scanline::Many);
    int n = 0;
    for (const HorizontalSlab &s : row) {
        EXPECT_EQ(s, HorizontalSlab(6, 2 * n, 2 * n));
        ++n;
    }
    EXPECT_EQ(n, 10);
    // A batch into the middle of a long row merges in place and joins.
    const SpanRun mid[] = {{1, 1}, {3, 3}, {5, 6}, {9, 9}, {11, 11}};
    // 1, 3 and 5..6 close the gaps from 0 to 6, and 9 and 11 those from 8 to 12. Columns 7 and 13
    // stay uncovered, so ten runs shrink to five.
    row.insertSorted(6, mid, 5);
    EXPECT_EQ(row.slabs(), Slabs({HorizontalSlab(6, 0, 6), HorizontalSlab(6, 8, 12), HorizontalSlab(6, 14, 14),
                                  HorizontalSlab(6, 16, 16), HorizontalSlab(6, 18, 18)}));
    EXPECT_TRUE(row.isValid(6));
}

// Two rows hold the same runs whatever form each holds them in, and on
// whatever rows they lie: empty, emptied, in place (inserted or filled),
// flat wide and flat narrow.
TEST(ScanlineRuns, SameRunsWhateverFormEachRowHoldsThem)
{
    const SpanRun two[] = {{2, 5}, {8, 9}}, five[] = {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}};
    const Scanline::NarrowRun narrowFive[] = {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}};
    const SpanRun far[] = {{2, 5}, {8, 70000}};
    // Equal groups by index are 0-1 (empty), 2-3-10, 4-5-6, 8-9 and 11-12. Row 7 stands alone,
    // differing from row 2 only in its last column.
    std::vector<Scanline> rows(13);
    rows[1].assignMany(3, five, 5);
    rows[1].clear();
    rows[2].insert(HorizontalSlab(3, 2, 5));
    rows[3].insert(HorizontalSlab(7, 2, 5));
    rows[4].insertSorted(3, two, 2);
    rows[5].assignFew(4, two, 2);
    rows[6].assignMany(3, two, 2);
    rows[7].insert(HorizontalSlab(3, 2, 6));
    rows[8].assignMany(3, five, 5);
    rows[9].assignNarrow(5, narrowFive, 5);
    // The count of 1 takes just the first run, 2..5.
    rows[10].assignFew(3, two, 1);
    rows[11].assignMany(3, far, 2);
    rows[12].insertSorted(6, far, 2);
    // These checks make sure the rows really are in different forms; otherwise the comparison
    // below could pass without mixing them.
    ASSERT_EQ(rows[6].state, Scanline::Many);
    ASSERT_EQ(rows[9].state, Scanline::Many);
    ASSERT_EQ(rows[5].state, Scanline::Few);
    ASSERT_TRUE(rows[11].state == Scanline::Many && !rows[11].narrow);
    // Drops the row number, since sameRuns must ignore it.
    auto runsOf = [](const Scanline &row) {
        std::vector<std::pair<int, int>> v;
        for (const HorizontalSlab &s : row.slabs())
            v.emplace_back(s.minx, s.maxx);
        return v;
    };
    // Goes through both orders of each pair and each row against itself, so an answer that depends
    // on argument order shows up.
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows.size(); ++j)
            EXPECT_EQ(scanline_runs::sameRuns(rows[i], rows[j]), runsOf(rows[i]) == runsOf(rows[j]))
                << "rows " << i << " and " << j;
}
