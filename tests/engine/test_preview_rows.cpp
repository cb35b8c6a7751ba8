// The rows of a spans preview at pixel resolution: what every sample says,
// and how many canvas sub-rows it takes to find it.
#include "engine/PreviewRows.h"

#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImageSet.h"
#include "random_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Slab {
    int row, minx, maxx;
};

// A pixel covered by any sample is in the rows, one covered by every
// sample is in the full rows: read from the samples one by one.
void referenceRows(const KanvoxSpansImageSet &set, int n, const QRect &box, std::vector<QRect> &out,
                   std::vector<QRect> &full)
{
    out.clear();
    full.clear();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<QRect> &dst = pass == 0 ? out : full;
            int start = -1;
            for (int x = box.left(); x <= box.right() + 1; ++x) {
                bool in = false;
                if (x <= box.right()) {
                    int count = 0;
                    for (int sy = 0; sy < n; ++sy)
                        for (int sx = 0; sx < n; ++sx)
                            count += set.pixel(x * n + sx, y * n + sy) ? 1 : 0;
                    in = pass == 0 ? count > 0 : count == n * n;
                }
                if (in && start < 0)
                    start = x;
                if (!in && start >= 0) {
                    dst.emplace_back(QPoint(start, y), QPoint(x - 1, y));
                    start = -1;
                }
            }
        }
}

TEST(PreviewRows, ShapeRowsReadEachDifferentSubRowOnce)
{
    constexpr int n = 16, pixels = 6;
    struct Case {
        const char *name;
        std::vector<Slab> slabs;
        int wantSubRows; // sub-rows read over the pixel rows 0..5
    };
    std::vector<Slab> band, slant, holes;
    for (int r = 16; r < 64; ++r)
        band.push_back({r, 8, 40}); // three pixel rows of one run: one read each
    for (int r = 0; r < pixels * n; ++r)
        slant.push_back({r, r, r + 20}); // every sub-row moves
    for (int r = 0; r < pixels * n; ++r)
        if (r % 16 != 7) {
            holes.push_back({r, 0, 15});
            holes.push_back({r, 33, 70});
        }
    const std::vector<Case> cases = {
        {"band of whole rows", band, 6},
        {"slanted edge", slant, pixels * n},
        {"a missing sub-row in each pixel row", holes, pixels * 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DrawingCanvas canvas;
        canvas.spansImageSetInUse = true;
        canvas.oversampling = n;
        canvas.spansImageSet.reset(10 * n, pixels * n);
        KanvoxSpansImage *img = canvas.spansImageSet.imageFor(TileTransform());
        for (const Slab &s : c.slabs)
            img->row(s.row).insert(HorizontalSlab(s.row, s.minx, s.maxx));
        const QRect box(0, 0, 10, pixels);
        preview_rows::RowRuns rows, full;
        std::vector<QRect> wantRows, wantFull;
        const uint64_t before = preview_rows::subRowsRead();
        ASSERT_TRUE(preview_rows::shapeRowsOf(canvas, box, rows, full));
        EXPECT_EQ(preview_rows::subRowsRead() - before, uint64_t(c.wantSubRows));
        referenceRows(canvas.spansImageSet, n, box, wantRows, wantFull);
        EXPECT_EQ(rows.rects(), wantRows);
        EXPECT_EQ(full.rects(), wantFull);
    }
}

// Runs scattered over the sub-rows, touching, overlapping, crossing and
// filling pixels, alone or several a row: every sample says the same as
// the rows.
TEST(PreviewRows, ShapeRowsSayWhatEverySampleSays)
{
    constexpr int pixels = 8, width = 12;
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        // One sample a pixel too, where each row's runs are read straight.
        const int n = round < 40 ? 16 : 1;
        DrawingCanvas canvas;
        // Some pixel rows of one repeated sub-row, others of every kind.
        testsupport::fillRandomCanvas(canvas, rng, n, width, pixels);
        const QRect box(1, 0, width - 2, pixels);
        preview_rows::RowRuns rows, full;
        std::vector<QRect> wantRows, wantFull;
        ASSERT_TRUE(preview_rows::shapeRowsOf(canvas, box, rows, full));
        referenceRows(canvas.spansImageSet, n, box, wantRows, wantFull);
        ASSERT_EQ(rows.rects(), wantRows) << "round " << round;
        ASSERT_EQ((rows.coveredWhole() ? rows : full).rects(), wantFull) << "round " << round;
        ASSERT_EQ(rows.coveredWhole(), n == 1);
    }
}

} // namespace

namespace {

using Pixels = std::vector<std::vector<bool>>; // [row][column]

// Random runs on the rows of a width x height grid, apart and in order:
// rows of none, one or many runs, touching neighbours left apart by one.
Pixels randomPixels(std::mt19937 &rng, int width, int height)
{
    Pixels p(size_t(height), std::vector<bool>(size_t(width), false));
    for (int y = 0; y < height; ++y)
        for (int k = int(rng() % 6); k > 0; --k) {
            const int a = int(rng() % unsigned(width)), len = int(rng() % 9);
            for (int x = a; x <= std::min(a + len, width - 1); ++x)
                p[size_t(y)][size_t(x)] = true;
        }
    return p;
}

// The grid's runs, every odd row moved right by far.
preview_rows::RowRuns runsOf(const Pixels &p, int far = 0)
{
    preview_rows::RowRuns out;
    for (size_t y = 0; y < p.size(); ++y)
        for (size_t x = 0; x < p[y].size(); ++x)
            if (p[y][x] && (x == 0 || !p[y][x - 1])) {
                size_t e = x;
                while (e + 1 < p[y].size() && p[y][e + 1])
                    ++e;
                const int dx = y % 2 ? far : 0;
                out.add(int(y), int(x) + dx, int(e) + dx);
            }
    return out;
}

} // namespace

// Moves between random previews, some rows the same on both sides, with
// full rows of their own, covered whole, or none: what comes back is every
// pixel the old preview has and the new one lacks, as minimal runs; the
// area holds every pixel that can change and keeps within the box of
// those pixels of each band of 16 rows. Rows side by side, of a few runs
// each, merge no run one by one with the other preview's; rows far apart
// (every odd one 4 M pixels right) still do, and say the same.
TEST(PreviewRows, MovesGiveBackAndShowWhatEveryPixelSays)
{
    constexpr int width = 90, height = 40;
    enum Fulls { None, OwnRows, CoveredWhole };
    const struct {
        const char *name;
        int far;
    } layouts[] = {{"side by side", 0}, {"far apart", 1 << 22}};
    for (const auto &layout : layouts) {
        std::mt19937 rng(11);
        const int far = layout.far;
        for (int round = 0; round < 60; ++round) {
            const Fulls fulls = Fulls(round % 3);
            SCOPED_TRACE(testing::Message() << layout.name << ", round " << round << ", fulls " << fulls);
            const Pixels before = randomPixels(rng, width, height);
            Pixels after = randomPixels(rng, width, height);
            for (int y = 0; y < height; ++y)
                if (rng() % 3 == 0)
                    after[size_t(y)] = before[size_t(y)]; // drawn alike
            // Full pixels: a part of each preview's pixels.
            Pixels fullBefore = before, fullAfter = after;
            for (Pixels *f : {&fullBefore, &fullAfter})
                for (auto &row : *f)
                    for (size_t x = 0; x < row.size(); ++x)
                        if (fulls == OwnRows && rng() % 4 == 0)
                            row[x] = false;
            preview_rows::RowRuns b = runsOf(before, far), a = runsOf(after, far), fb = runsOf(fullBefore, far),
                                  fa = runsOf(fullAfter, far);
            preview_rows::RowRuns noRows;
            if (fulls == CoveredWhole) {
                b.setCoveredWhole(true);
                a.setCoveredWhole(true);
            }
            preview_rows::RowRuns back, fresh;
            QRegion area;
            const bool given = fulls != None;
            const uint64_t merged = preview_rows::runsMerged();
            preview_rows::moveRows(b, a, given ? (fulls == OwnRows ? &fb : &noRows) : nullptr,
                                   given ? (fulls == OwnRows ? &fa : &noRows) : nullptr, back, area, &fresh);
            if (far == 0)
                EXPECT_EQ(preview_rows::runsMerged() - merged, 0u);
            else
                EXPECT_GT(preview_rows::runsMerged() - merged, 0u);
            Pixels wantBack(size_t(height), std::vector<bool>(size_t(width), false)), wantFresh = wantBack;
            // Per band of 16 rows, the box of the pixels that can change.
            std::vector<QRect> bandBox(size_t(height / 16 + 1));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const size_t Y = size_t(y), X = size_t(x);
                    const int at = x + (y % 2 ? far : 0);
                    wantBack[Y][X] = before[Y][X] && !after[Y][X];
                    wantFresh[Y][X] = after[Y][X] && !before[Y][X];
                    const bool either = before[Y][X] || after[Y][X];
                    const bool stays = given && fullBefore[Y][X] && fullAfter[Y][X];
                    if (either && !stays) {
                        ASSERT_TRUE(area.contains(QPoint(at, y))) << at << "," << y;
                        bandBox[size_t(y / 16)] |= QRect(at, y, 1, 1);
                    }
                }
            EXPECT_EQ(back.rects(), runsOf(wantBack, far).rects());
            EXPECT_EQ(fresh.rects(), runsOf(wantFresh, far).rects());
            for (const QRect &r : area)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        ASSERT_TRUE(bandBox[size_t(y / 16)].contains(x, y)) << x << "," << y;
        }
    }
}

// Two rows covered whole that share runs at their starts or ends (a curve's
// last segment moving among the runs of the ones before it): the move marks
// as bits only the runs between those shared, and gives back, adds and shows
// what every pixel says. With full rows of their own, the shared runs still
// count: only the pixels both cover whole stay.
TEST(PreviewRows, RowsCoveredWholeAreWorkedBetweenTheRunsTheyShare)
{
    using Run = std::pair<int, int>;
    const struct {
        const char *name;
        std::vector<Run> before, after;
        uint64_t marked; // covered whole
    } cases[] = {
        {"shared at both ends", {{0, 2}, {10, 12}, {20, 22}, {40, 42}}, {{0, 2}, {14, 15}, {20, 22}, {40, 42}}, 2},
        {"shared at the start", {{0, 2}, {10, 12}, {20, 22}}, {{0, 2}, {11, 13}, {24, 30}}, 4},
        {"shared at the end", {{3, 5}, {10, 12}, {20, 22}}, {{0, 2}, {10, 12}, {20, 22}}, 2},
        {"a run more at the end", {{0, 2}, {10, 12}}, {{0, 2}, {10, 12}, {30, 33}}, 1},
        {"a run less in the middle", {{0, 2}, {10, 12}, {20, 22}}, {{0, 2}, {20, 22}}, 1},
        {"a run grown into a gap", {{0, 2}, {4, 6}, {20, 22}}, {{0, 2}, {4, 8}, {20, 22}}, 2},
        {"nothing shared", {{0, 2}, {10, 12}}, {{1, 2}, {10, 13}}, 4},
    };
    constexpr int width = 64;
    for (const auto &c : cases) {
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (whole ? ", covered whole" : ", full rows of their own"));
            // Rows 3 and 5 the case's; row 4 the same on both sides.
            Pixels before(8, std::vector<bool>(width, false)), after = before;
            for (const int y : {3, 5}) {
                for (const Run &r : c.before)
                    for (int x = r.first; x <= r.second; ++x)
                        before[size_t(y)][size_t(x)] = true;
                for (const Run &r : c.after)
                    for (int x = r.first; x <= r.second; ++x)
                        after[size_t(y)][size_t(x)] = true;
            }
            for (int x = 5; x < 9; ++x)
                before[4][size_t(x)] = after[4][size_t(x)] = true;
            // Own full rows: the pixels of each run but its first.
            Pixels fullBefore = before, fullAfter = after;
            for (Pixels *f : {&fullBefore, &fullAfter})
                for (auto &row : *f)
                    for (size_t x = row.size() - 1; x > 0; --x)
                        row[x] = row[x] && row[x - 1];
            preview_rows::RowRuns b = runsOf(before), a = runsOf(after), fb = runsOf(fullBefore),
                                  fa = runsOf(fullAfter);
            b.setCoveredWhole(whole);
            a.setCoveredWhole(whole);
            preview_rows::RowRuns back, fresh;
            QRegion area;
            const uint64_t marked = preview_rows::runsMarked();
            preview_rows::moveRows(b, a, &fb, &fa, back, area, &fresh);
            if (whole) {
                EXPECT_EQ(preview_rows::runsMarked() - marked, 2 * c.marked);
            }
            // Every pixel that can change is in the area, which keeps
            // within their box.
            Pixels wantBack(8, std::vector<bool>(width, false)), wantFresh = wantBack;
            QRect box;
            for (size_t y = 0; y < 8; ++y)
                for (size_t x = 0; x < size_t(width); ++x) {
                    wantBack[y][x] = before[y][x] && !after[y][x];
                    wantFresh[y][x] = after[y][x] && !before[y][x];
                    const bool stays = whole ? before[y][x] == after[y][x] : fullBefore[y][x] && fullAfter[y][x];
                    if ((before[y][x] || after[y][x]) && !stays) {
                        EXPECT_TRUE(area.contains(QPoint(int(x), int(y)))) << x << "," << y;
                        box |= QRect(int(x), int(y), 1, 1);
                    }
                }
            EXPECT_TRUE(box.contains(area.boundingRect())) << area.boundingRect().x() << "," << area.boundingRect().width();
            EXPECT_EQ(back.rects(), runsOf(wantBack).rects());
            EXPECT_EQ(fresh.rects(), runsOf(wantFresh).rects());
        }
    }
}

// A list's rows in a range taken out, put after another list's rows, and
// put in place of another's: the rows before and after stay as they were
// and each row keeps its own runs (read row by row), whether the new rows
// hold more runs or fewer.
TEST(PreviewRows, RowsOfARangeAreTakenAndPutBackInPlace)
{
    using preview_rows::RowRuns;
    auto listOf = [](const std::vector<QRect> &rects) {
        RowRuns r;
        r.assignRects(rects);
        return r;
    };
    auto run = [](int y, int a, int b) { return QRect(QPoint(a, y), QPoint(b, y)); };
    // Rows 2, 3, 5 (two runs), 8 and 9 (three runs).
    const std::vector<QRect> rows = {run(2, 0, 4),   run(3, 1, 2),   run(5, 0, 1),   run(5, 6, 9),
                                     run(8, 3, 3),   run(9, 0, 0),   run(9, 2, 2),   run(9, 4, 8)};
    struct Case {
        const char *name;
        int first, end;
        std::vector<QRect> with, want;
    };
    const std::vector<Case> cases = {
        {"middle rows, more runs", 3, 6, {run(4, 0, 0), run(4, 2, 2), run(4, 4, 4), run(5, 7, 7)},
         {run(2, 0, 4), run(4, 0, 0), run(4, 2, 2), run(4, 4, 4), run(5, 7, 7), run(8, 3, 3), run(9, 0, 0),
          run(9, 2, 2), run(9, 4, 8)}},
        {"middle rows, fewer runs", 4, 9, {run(6, 1, 1)},
         {run(2, 0, 4), run(3, 1, 2), run(6, 1, 1), run(9, 0, 0), run(9, 2, 2), run(9, 4, 8)}},
        {"middle rows, none", 3, 9, {}, {run(2, 0, 4), run(9, 0, 0), run(9, 2, 2), run(9, 4, 8)}},
        {"rows with none before", 6, 8, {run(6, 5, 5), run(7, 5, 6)},
         {run(2, 0, 4), run(3, 1, 2), run(5, 0, 1), run(5, 6, 9), run(6, 5, 5), run(7, 5, 6), run(8, 3, 3),
          run(9, 0, 0), run(9, 2, 2), run(9, 4, 8)}},
        {"the first rows", 0, 3, {run(0, 1, 1)},
         {run(0, 1, 1), run(3, 1, 2), run(5, 0, 1), run(5, 6, 9), run(8, 3, 3), run(9, 0, 0), run(9, 2, 2),
          run(9, 4, 8)}},
        {"the last rows", 9, 20, {run(12, 0, 3)},
         {run(2, 0, 4), run(3, 1, 2), run(5, 0, 1), run(5, 6, 9), run(8, 3, 3), run(12, 0, 3)}},
        {"an empty range", 5, 5, {}, rows},
        {"all rows", 0, 20, {run(1, 1, 1)}, {run(1, 1, 1)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RowRuns list = listOf(rows);
        list.setCoveredWhole(true);
        RowRuns taken;
        taken.assignRowsOf(list, c.first, c.end);
        std::vector<QRect> inRange;
        for (const QRect &r : rows)
            if (r.top() >= c.first && r.top() < c.end)
                inRange.push_back(r);
        EXPECT_EQ(taken.rects(), inRange);
        EXPECT_TRUE(taken.coveredWhole());
        list.replaceRows(c.first, c.end, listOf(c.with));
        EXPECT_EQ(list.rects(), c.want);
        size_t wantRows = 0;
        for (size_t i = 0; i < c.want.size(); ++i)
            wantRows += i == 0 || c.want[i].top() != c.want[i - 1].top();
        EXPECT_EQ(list.rowCount(), wantRows);
    }
}

// Rows of many runs read in a narrow box (the banded re-read of a curve's
// segment that crosses the ones before it): only the runs that reach into
// the box's columns are taken in, not every run of each canvas row, and
// the rows are what every sample says. Runs held in 16 bits and in 32.
TEST(PreviewRows, ShapeRowsTakeInOnlyTheRunsOverTheBox)
{
    struct Case {
        const char *name;
        int n, width;
    };
    const Case cases[] = {{"one sample a pixel", 1, 400}, {"16 samples", 16, 400}, {"16 samples, wide", 16, 6000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.n, height = 4, teeth = 40;
        DrawingCanvas canvas;
        canvas.init(c.width * n, height * n, n > 1 ? 8 : 1, n == 1, true, n);
        KanvoxSpansImage *img = canvas.spansImageSet.imageFor(TileTransform());
        // Teeth a few pixels wide spread over the width, every sub-row a
        // sample further right than the one above.
        const int step = c.width / teeth;
        for (int r = 0; r < height * n; ++r)
            for (int k = 0; k < teeth; ++k)
                img->addSlabClipped(HorizontalSlab{r, (k * step + 1) * n + r % n, (k * step + 3) * n + r % n});
        // Three teeth's columns, cut inside the first and the last.
        const QRect box(QPoint(10 * step + 2, 0), QPoint(12 * step + 2, height - 1));
        preview_rows::RowRuns rows, full;
        const uint64_t subRows = preview_rows::subRowsRead(), runs = preview_rows::runsRead();
        ASSERT_TRUE(preview_rows::shapeRowsOf(canvas, box, rows, full));
        const uint64_t read = preview_rows::runsRead() - runs;
        const uint64_t rowsRead = n == 1 ? uint64_t(height) : preview_rows::subRowsRead() - subRows;
        EXPECT_GT(read, 0u);
        EXPECT_LE(read, rowsRead * 3);
        std::vector<QRect> wantRows, wantFull;
        referenceRows(canvas.spansImageSet, n, box, wantRows, wantFull);
        EXPECT_EQ(rows.rects(), wantRows);
        EXPECT_EQ((rows.coveredWhole() ? rows : full).rects(), wantFull);
    }
}
