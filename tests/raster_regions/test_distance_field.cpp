/*
 * Checks distance fields built from span image sets against answers found by exhaustive search or
 * plain geometry. expectExact is the shared path: it renders the set into a grid with coverage,
 * builds the field, compares each pixel with the brute-force functions and leaves corner records
 * to expectCorners. Three squared distances are in play: centre to centre, centre to pixel square,
 * and corner to pixel square. The later tests look at the rows themselves: how pieces from several
 * tile transforms join into spans, and what limiting and clipping do to them.
 */
#include "raster/DistanceField.h"
#include "raster/KanvoxRegion.h"
#include "raster/KanvoxSpansImageSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace {

using Grid = std::vector<std::vector<bool>>; // [y][x]

// Covered pixels of a set in layer coordinates, over w x h.
Grid coverage(const KanvoxSpansImageSet &set, int w, int h)
{
    // The grid starts uncovered and is only ever set to true, so pixels covered by several
    // overlapping images count once.
    Grid g(size_t(h), std::vector<bool>(size_t(w), false));
    for (const auto &e : set.images())
        for (int y = 0; y < e.second->height(); ++y)
            for (const HorizontalSlab &s : e.second->row(y))
                for (int x = s.minx; x <= s.maxx; ++x) {
                    // Slabs are stored in image coordinates; a mirrored or shifted image reaches
                    // its place in the layer only through its transform, and may land partly
                    // outside the grid, hence the bounds test.
                    const QPoint p = e.first.toLayer(x, y);
                    if (p.x() >= 0 && p.y() >= 0 && p.x() < w && p.y() < h)
                        g[size_t(p.y())][size_t(p.x())] = true;
                }
    return g;
}

// Inserts one single-pixel slab per covered pixel, so neighbouring pixels of a row arrive as
// separate slabs rather than as a ready-made run.
void addShape(KanvoxSpansImage *img, const Grid &shape)
{
    for (size_t y = 0; y < shape.size(); ++y)
        for (size_t x = 0; x < shape[y].size(); ++x)
            if (shape[y][x])
                img->row(int(y)).insert(HorizontalSlab(int(y), int(x), int(x)));
}

Grid randomBlob(std::mt19937 &rng, int w, int h)
{
    Grid g(size_t(h), std::vector<bool>(size_t(w), false));
    // The radius limit is kept at 2 or more so that the range starting at 1 stays valid however
    // small the grid is.
    std::uniform_int_distribution<int> cx(0, w - 1), cy(0, h - 1), rad(1, std::max(2, std::min(w, h) / 3));
    for (int k = 0; k < 6; ++k) {
        const int x0 = cx(rng), y0 = cy(rng), r = rad(rng);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x - x0) * (x - x0) + (y - y0) * (y - y0) <= r * r)
                    g[size_t(y)][size_t(x)] = true;
    }
    // These w * h / 8 random writes can set or clear a pixel, which makes distances change
    // abruptly inside the discs and leaves lone pixels outside them.
    for (int k = 0; k < w * h / 8; ++k) // holes and specks
        g[size_t(cy(rng))][size_t(cx(rng))] = rng() % 2;
    return g;
}

// Anything outside the grid counts as uncovered. The bounds are tested before the lookup, so
// callers may pass -1 or the width and height themselves.
bool coveredAt(const Grid &g, int x, int y)
{
    return y >= 0 && x >= 0 && y < int(g.size()) && x < int(g[0].size()) && g[size_t(y)][size_t(x)];
}

// Nearest uncovered pixel, by search; outside the grid nothing is covered.
uint64_t bruteSquared(const Grid &g, int x, int y)
{
    // The largest value stands for "nothing found yet". It is always replaced, because the search
    // includes a ring of pixels around the grid and coveredAt reports that ring as uncovered.
    uint64_t best = ~uint64_t(0);
    const int h = int(g.size()), w = int(g[0].size());
    // One pixel beyond each side is enough: for a pixel inside the grid, anything farther out is
    // no nearer than some pixel of this ring.
    for (int v = -1; v <= h; ++v)
        for (int u = -1; u <= w; ++u)
            if (!coveredAt(g, u, v))
                best = std::min(best, uint64_t((u - x) * (u - x) + (v - y) * (v - y)));
    return best;
}

// Pixel centre to the nearest point of an uncovered pixel square.
double brutePrecise(const Grid &g, int x, int y)
{
    double best = 1e300;
    const int h = int(g.size()), w = int(g[0].size());
    for (int v = -1; v <= h; ++v)
        for (int u = -1; u <= w; ++u)
            if (!coveredAt(g, u, v)) {
                // A pixel square reaches half a pixel from its centre, so each axis gap shrinks by
                // 0.5 and stops at zero. Three columns away in the same row gives 2.5 and 0, so
                // 6.25; a diagonal neighbour gives 0.25 + 0.25 = 0.5.
                const double dx = std::max(std::abs(u - x) - 0.5, 0.0), dy = std::max(std::abs(v - y) - 0.5, 0.0);
                best = std::min(best, dx * dx + dy * dy);
            }
    return best;
}

// Corner (i, j) (the top-left corner of pixel (i, j)) to the nearest
// uncovered pixel square.
uint64_t bruteCorner(const Grid &g, int i, int j)
{
    uint64_t best = ~uint64_t(0);
    const int h = int(g.size()), w = int(g[0].size());
    for (int v = -1; v <= h; ++v)
        for (int u = -1; u <= w; ++u)
            if (!coveredAt(g, u, v)) {
                // Pixel u spans corner coordinates u to u + 1. For corner i = 4, pixel 6 is 2 away
                // (6 - 4), pixel 1 is also 2 away (4 - 1 - 1), and pixels 3 and 4 touch the corner
                // and give 0.
                const int64_t gx = std::max({int64_t(u) - i, int64_t(i) - 1 - u, int64_t(0)});
                const int64_t gy = std::max({int64_t(v) - j, int64_t(j) - 1 - v, int64_t(0)});
                best = std::min(best, uint64_t(gx * gx + gy * gy));
            }
    return best;
}

// Every corner record of a precise field names an uncovered pixel nearest
// to its corner: the two corners of the left edge of every pixel and of the
// right edge of a span's last pixel.
void expectCorners(const DistanceField &field, const Grid &g, const std::string &what)
{
    // Distances are compared rather than pixel positions, so when several uncovered pixels are
    // equally near, a record may name whichever of them it likes.
    for (const DistanceFieldRow &r : field.rows())
        for (const DistanceFieldTypes::Span &sp : r.spans) {
            // Must come before the loop, which reads through this pointer. A fatal failure here
            // leaves only this function; the caller carries on.
            ASSERT_NE(sp.corners, nullptr) << what;
            // The bound is inclusive because n pixels in a row have n + 1 vertical edges, so a
            // span holds one more corner record than it has pixels.
            for (int k = 0; k <= sp.length(); ++k) {
                const int i = sp.slab.minx + k;
                for (int below = 0; below < 2; ++below) {
                    const DistanceFieldTypes::CornerSample &c = below ? sp.corners[k].below : sp.corners[k].above;
                    // Corner rows are numbered by the pixel row beneath them: "above" is the top
                    // edge at r.y, "below" the bottom edge at r.y + 1.
                    const int j = r.y + below;
                    ASSERT_FALSE(coveredAt(g, c.x, c.y)) << what << " corner " << i << "," << j;
                    ASSERT_EQ(DistanceFieldTypes::cornerDist2(i, j, c), bruteCorner(g, i, j))
                        << what << " corner " << i << "," << j;
                }
            }
        }
}

// Compares a whole field with the brute-force answers. The set must fit in w x h with its origin
// at 0, 0, since both the reference grid and the requested rectangle cover just that area.
void expectExact(const KanvoxSpansImageSet &set, int w, int h, bool precise, const std::string &what)
{
    const Grid g = coverage(set, w, h);
    DistanceFieldRequest req;
    req.precise = precise;
    // The rectangle's bounds are inclusive, hence w - 1 and h - 1.
    auto field = set.buildDistanceField(AxisParallelRect(0, 0, w - 1, h - 1), req);
    uint64_t maxD = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const DistanceFieldTypes::PixelRecord *p = field->pixel(x, y);
            // A record must exist exactly where the reference is covered; a null pointer is the
            // field's answer for an uncovered pixel.
            ASSERT_EQ(p != nullptr, g[size_t(y)][size_t(x)]) << what << " at " << x << "," << y;
            if (!p)
                continue;
            const uint64_t expect = bruteSquared(g, x, y);
            ASSERT_EQ(p->dist2, expect) << what << " at " << x << "," << y;
            // the nearest point is uncovered and at that distance
            EXPECT_FALSE(coveredAt(g, p->x, p->y)) << what << " at " << x << "," << y;
            // Recomputes the distance from the recorded position, so a right dist2 paired with a
            // wrong nearest pixel is still caught.
            EXPECT_EQ(uint64_t((p->x - x) * (p->x - x) + (p->y - y) * (p->y - y)), expect);
            maxD = std::max(maxD, expect);
            if (precise) {
                const DistanceFieldTypes::PrecisePixelRecord *q = field->precisePixel(x, y);
                ASSERT_NE(q, nullptr);
                const double e = brutePrecise(g, x, y);
                ASSERT_DOUBLE_EQ(q->dist2, e) << what << " at " << x << "," << y;
                // The precise record's position is a point on the pixel square's boundary, not a
                // pixel index, so it is checked in floating point.
                EXPECT_DOUBLE_EQ((q->x - x) * (q->x - x) + (q->y - y) * (q->y - y), e);
            }
        }
    // The maximum is the unsquared centre-to-centre distance, even for a precise field, and 0 when
    // no pixel is covered.
    EXPECT_DOUBLE_EQ(field->maxDistance(), std::sqrt(double(maxD)));
    if (precise)
        expectCorners(*field, g, what);
}

// Builds a w x h set holding one rectangle in a single unshifted image, one slab per row. Both
// corners of the rectangle are inclusive.
KanvoxSpansImageSet rectSet(int w, int h, int x0, int y0, int x1, int y1)
{
    KanvoxSpansImageSet set(w, h);
    KanvoxSpansImage *img = set.imageFor(TileTransform());
    for (int y = y0; y <= y1; ++y)
        img->row(y).insert(HorizontalSlab(y, x0, x1));
    return set;
}

} // namespace

TEST(DistanceField, SmallShapes)
{
    struct Case {
        const char *name;
        int x0, y0, x1, y1; // covered rectangle in a 9 x 9 set
        int px, py;
        uint64_t dist2;
        // Squared, measured from the pixel centre to the nearest uncovered pixel square.
        double precise;
        // Not squared, and taken over the whole shape rather than at (px, py).
        double maxDistance;
    };
    // In the 5 x 5 square covering 2..6, the centre at 4 has its nearest uncovered columns at 1
    // and 7, three away: 9 squared, 2.5 * 2.5 = 6.25 to the edge, and a maximum of 3. One step
    // left, at 3, column 1 is two away: 4 and 2.25.
    const Case cases[] = {
        {"single pixel", 4, 4, 4, 4, 4, 4, 1, 0.25, 1},
        {"row of five", 2, 4, 6, 4, 4, 4, 1, 0.25, 1},
        {"5 x 5 square", 2, 2, 6, 6, 4, 4, 9, 6.25, 3},
        {"5 x 5 square, corner", 2, 2, 6, 6, 2, 2, 1, 0.25, 3},
        {"5 x 5 square, beside the centre", 2, 2, 6, 6, 3, 4, 4, 2.25, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const KanvoxSpansImageSet set = rectSet(9, 9, c.x0, c.y0, c.x1, c.y1);
        DistanceFieldRequest req;
        req.precise = true;
        auto f = set.buildDistanceField(AxisParallelRect(0, 0, 8, 8), req);
        ASSERT_NE(f->pixel(c.px, c.py), nullptr);
        EXPECT_EQ(f->pixel(c.px, c.py)->dist2, c.dist2);
        EXPECT_DOUBLE_EQ(f->precisePixel(c.px, c.py)->dist2, c.precise);
        EXPECT_DOUBLE_EQ(f->maxDistance(), c.maxDistance);
        // Pixel (0, 0) lies outside every rectangle in the table, so it has no record.
        EXPECT_EQ(f->pixel(0, 0), nullptr);
    }
}

// Shapes where nearest-point propagation from neighbours goes wrong still
// get the exact distance.
TEST(DistanceField, RandomShapesMatchBruteForce)
{
    // The fixed seed makes a failing round repeatable; the round number in the message identifies
    // it.
    std::mt19937 rng(2024);
    for (int round = 0; round < 24; ++round) {
        const int w = 8 + int(rng() % 40), h = 8 + int(rng() % 30);
        KanvoxSpansImageSet set(w, h);
        addShape(set.imageFor(TileTransform()), randomBlob(rng, w, h));
        // With both mirror flags the offset (w - 1, h - 1) maps x to w - 1 - x and y to h - 1 - y,
        // so the copy stays inside the set.
        if (round % 3 == 0) // a mirrored copy overlapping the first
            addShape(set.imageFor(TileTransform(QPoint(w - 1, h - 1), true, true)), randomBlob(rng, w, h));
        // Precise fields alternate with plain ones while mirrored copies come every third round,
        // so rounds 0, 6, 12 and 18 have both.
        expectExact(set, w, h, round % 2 == 0, "round " + std::to_string(round));
    }
}

TEST(DistanceField, BigDiscIsExact)
{
    // The side of 65 puts the centre at 32 and leaves two uncovered pixels beyond the disc, which
    // spans 2..62.
    const int r = 30, n = 2 * r + 5;
    KanvoxSpansImageSet set(n, n);
    KanvoxSpansImage *img = set.imageFor(TileTransform());
    for (int y = 0; y < n; ++y) {
        const int dy = y - n / 2;
        // Skips the rows past the radius, where the square root below would be taken of a negative
        // number.
        if (dy * dy > r * r)
            continue;
        // Truncation gives the widest half-run still inside the circle: for dy = 18, 900 - 324 =
        // 576 and dx = 24.
        const int dx = int(std::sqrt(double(r * r - dy * dy)));
        img->row(y).insert(HorizontalSlab(y, n / 2 - dx, n / 2 + dx));
    }
    expectExact(set, n, n, true, "disc");
}

// Big enough to be computed in parts on several threads: a rectangle with
// pin holes, whose distances follow from the rectangle's sides and the
// holes alone.
TEST(DistanceField, LargeFieldIsExact)
{
    const int w = 900, h = 700, x0 = 3, y0 = 2, x1 = 880, y1 = 690;
    std::mt19937 rng(9);
    std::vector<std::pair<int, int>> holes;
    // Holes are drawn independently, so two may share a row or even a pixel; the row splitting
    // below has to cope with both.
    for (int k = 0; k < 25; ++k)
        holes.emplace_back(x0 + int(rng() % (x1 - x0 + 1)), y0 + int(rng() % (y1 - y0 + 1)));
    KanvoxSpansImageSet set(w, h);
    KanvoxSpansImage *img = set.imageFor(TileTransform());
    for (int y = y0; y <= y1; ++y) {
        std::vector<int> cuts;
        for (auto &p : holes)
            if (p.second == y)
                cuts.push_back(p.first);
        std::sort(cuts.begin(), cuts.end());
        // a is where the next run starts. A run is inserted only if it has pixels, so cuts at 10,
        // 10 and 11 give 3..9 and then 12..880: the repeated cut and the adjacent one each find
        // nothing left to insert.
        int a = x0;
        for (int c : cuts) {
            if (c > a)
                img->row(y).insert(HorizontalSlab(y, a, c - 1));
            a = c + 1;
        }
        // A hole at x1 moves a past the end of the row, and then no last run is left.
        if (a <= x1)
            img->row(y).insert(HorizontalSlab(y, a, x1));
    }
    DistanceFieldRequest req;
    req.precise = true;
    auto f = set.buildDistanceField(AxisParallelRect(0, 0, w - 1, h - 1), req);
    uint64_t most = 0;
    int wrong = 0, wrongPrecise = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            // Steps to the nearest row or column outside the rectangle. A pixel on the border is 1
            // away, not 0, because the distance runs to the next pixel's centre.
            const int64_t side = std::min({x - x0 + 1, x1 - x + 1, y - y0 + 1, y1 - y + 1});
            uint64_t d = uint64_t(side * side);
            // The edge of that outside pixel is half a pixel nearer than its centre. The holes
            // below can only lower both values.
            double e = (side - 0.5) * (side - 0.5);
            bool isHole = false;
            for (auto &p : holes) {
                const int64_t dx = p.first - x, dy = p.second - y;
                isHole |= dx == 0 && dy == 0;
                d = std::min(d, uint64_t(dx * dx + dy * dy));
                const double ex = std::max(std::abs(double(dx)) - 0.5, 0.0), ey = std::max(std::abs(double(dy)) - 0.5, 0.0);
                e = std::min(e, ex * ex + ey * ey);
            }
            const DistanceFieldTypes::PixelRecord *p = f->pixel(x, y);
            if (isHole) {
                EXPECT_EQ(p, nullptr);
                continue;
            }
            ASSERT_NE(p, nullptr);
            // Mismatches are counted and checked once after the loop, since a message per pixel
            // could run to some 600,000 lines.
            wrong += p->dist2 != d;
            // Comparing doubles exactly works here because each expected value is a multiple of
            // 0.25 and is represented without rounding.
            wrongPrecise += f->precisePixel(x, y)->dist2 != e;
            most = std::max(most, d);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrongPrecise, 0);
    EXPECT_DOUBLE_EQ(f->maxDistance(), std::sqrt(double(most)));

    // the corners too, computed in parts of the field
    int wrongCorner = 0, corners = 0;
    for (const DistanceFieldRow &r : f->rows())
        for (const DistanceFieldTypes::Span &sp : r.spans)
            for (int k = 0; k <= sp.length(); ++k)
                for (int below = 0; below < 2; ++below) {
                    const int64_t i = sp.slab.minx + k, j = r.y + below;
                    // Corner x0 lies on the edge of the uncovered column before it, so the gap
                    // there is 0. On the far side the edge is at x1 + 1.
                    const int64_t side = std::min({i - x0, x1 + 1 - i, j - y0, y1 + 1 - j});
                    uint64_t d = uint64_t(side * side);
                    for (auto &p : holes) {
                        // The gap is zero for the two corner columns that touch the hole's pixel,
                        // as in bruteCorner.
                        const int64_t gx = DistanceFieldTypes::cornerGap(i, p.first);
                        const int64_t gy = DistanceFieldTypes::cornerGap(j, p.second);
                        d = std::min(d, uint64_t(gx * gx + gy * gy));
                    }
                    const DistanceFieldTypes::CornerSample &c = below ? sp.corners[k].below : sp.corners[k].above;
                    wrongCorner += DistanceFieldTypes::cornerDist2(i, j, c) != d;
                    ++corners;
                }
    EXPECT_EQ(wrongCorner, 0);
    // Without this lower bound, a field with no rows or spans would pass the check above having
    // compared nothing.
    EXPECT_GT(corners, 2 * (x1 - x0) * (y1 - y0));
}

TEST(DistanceField, TileCopiesJoinIntoSpans)
{
    // two copies of a 4-pixel run, end to end, then a mirrored one
    KanvoxSpansImageSet set(20, 6);
    // Each offset selects an image of its own. The second image's columns 0..3 land on layer 4..7,
    // directly after the first image's run.
    set.imageFor(TileTransform(QPoint(0, 0), 0u))->row(1).insert(HorizontalSlab(1, 0, 3));
    set.imageFor(TileTransform(QPoint(4, 0), 0u))->row(1).insert(HorizontalSlab(1, 0, 3));
    // Mirrored both ways about (11, 5), columns 0..2 land on 11 - 2 = 9 to 11.
    set.imageFor(TileTransform(QPoint(11, 5), true, true))->row(1).insert(HorizontalSlab(1, 0, 2));

    DistanceFieldRequest req;
    auto f = set.buildDistanceField(AxisParallelRect(0, 0, 19, 5), req);
    ASSERT_EQ(f->rowCount(), 6);
    const DistanceFieldRow &row1 = *f->row(1);
    ASSERT_EQ(row1.spans.size(), 1u);
    const DistanceFieldTypes::Span &s = row1.spans[0];
    EXPECT_EQ(s.slab, HorizontalSlab(1, 0, 7));
    // The joined span remembers its pieces: the earliest in first, the others in further. A
    // piece's source stays in its own image's coordinates, while xOffset says where in the span it
    // begins.
    ASSERT_EQ(s.further.size(), 1u);
    EXPECT_EQ(s.first.xOffset, 0);
    EXPECT_EQ(s.further[0].xOffset, 4);
    EXPECT_EQ(s.further[0].source, HorizontalSlab(1, 0, 3));

    // the vertically mirrored tile's row 1 lands on layer row 5 - 1
    const DistanceFieldRow &row4 = *f->row(4);
    ASSERT_EQ(row4.spans.size(), 1u);
    EXPECT_EQ(row4.spans[0].slab, HorizontalSlab(4, 9, 11));
    EXPECT_TRUE(row4.spans[0].first.reverseDirection);
    EXPECT_EQ(row4.spans[0].first.source, HorizontalSlab(1, 0, 2));

    std::ostringstream os;
    os << s;
    EXPECT_EQ(os.str(), "DistanceFieldTypes::Span{ y=1, minx = 0, maxx = 7, SecondaryCoordSpan{ y=1, minx = 0, maxx = 3, "
                        "reverseDirection = 0, xOffset = 0 }, SecondaryCoordSpan{ y=1, minx = 0, maxx = 3, "
                        "reverseDirection = 0, xOffset = 4 } }");
}

TEST(DistanceField, OverlappingAndBridgingPiecesKeepEveryPixel)
{
    // pieces arriving out of order: inside, overlapping, bridging
    KanvoxSpansImageSet set(30, 1);
    set.imageFor(TileTransform(QPoint(0, 0), 0u))->row(0).insert(HorizontalSlab(0, 10, 14));
    set.imageFor(TileTransform(QPoint(0, 0), 0u))->row(0).insert(HorizontalSlab(0, 20, 22));
    set.imageFor(TileTransform(QPoint(1, 0), 0u))->row(0).insert(HorizontalSlab(0, 10, 11)); // inside 10..14
    set.imageFor(TileTransform(QPoint(2, 0), 0u))->row(0).insert(HorizontalSlab(0, 0, 4));   // 2..6
    set.imageFor(TileTransform(QPoint(3, 0), 0u))->row(0).insert(HorizontalSlab(0, 9, 18));  // 12..21 bridges
    // The second rectangle ends before it starts, and the row still keeps its spans; a real one
    // restricts the rows, as RowSpanTableClipsSourceRows shows.
    auto t = set.buildRowSpanTable(AxisParallelRect(0, 0, 29, 0), AxisParallelRect(0, 0, -1, -1));
    ASSERT_EQ(t->rowCount, 1);
    std::vector<HorizontalSlab> got;
    for (const auto &s : t->rows[0].spans)
        got.push_back(s.slab);
    // The bridge 12..21 touches both 10..14 and 20..22, so the three merge into 10..22, while 2..6
    // stays apart because columns 7..9 are uncovered.
    EXPECT_EQ(got, (std::vector<HorizontalSlab>{{0, 2, 6}, {0, 10, 22}}));
    const DistanceFieldTypes::Span &joined = t->rows[0].spans[1];
    // 10..14 first, then 20..22 at 10, then the bridge 12..21 at 2
    ASSERT_EQ(joined.further.size(), 2u);
    // Offsets count from the joined span's start at 10: 20 - 10 = 10 and 12 - 10 = 2. The piece at
    // 11..12 adds no pixel and is not recorded.
    EXPECT_EQ(joined.first.xOffset, 0);
    EXPECT_EQ(joined.further[0].xOffset, 10);
    EXPECT_EQ(joined.further[1].xOffset, 2);
}

TEST(DistanceField, RowSpanTableClipsSourceRows)
{
    KanvoxSpansImageSet set = rectSet(10, 10, 1, 0, 3, 9);
    // The first rectangle sets which rows the table has, 2..7. The second lets only rows 4 and 5
    // contribute spans; these are indices 2 and 3, and the other rows exist but are empty.
    auto t = set.buildRowSpanTable(AxisParallelRect(0, 2, 9, 7), AxisParallelRect(0, 4, 9, 5));
    EXPECT_EQ(t->firstRow, 2);
    EXPECT_EQ(t->rowCount, 6);
    EXPECT_EQ(t->width, 10);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t->rows[size_t(i)].spans.size(), (i == 2 || i == 3) ? 1u : 0u) << i;
    int yShift = 0;
    // The call fills yShift, which has to be added to a layer row to find it in the image; row 4
    // is the first that holds a span.
    auto img = t->toSpansImageAll(AxisParallelRect(0, 0, 0, 0), yShift);
    EXPECT_TRUE(img->pixel(1, 2 + yShift + 2));
}

TEST(DistanceField, RegionLimitsAndClips)
{
    // the request's region limits what enters: the right half counts as
    // uncovered
    KanvoxSpansImageSet set = rectSet(12, 12, 0, 0, 10, 10);
    DistanceFieldRequest req;
    req.region = new KanvoxFastAccessRegion(KanvoxRegion::fromRect(0, 0, 4, 11));
    auto limited = set.buildDistanceField(AxisParallelRect(0, 0, 11, 11), req);
    // The request holds the region through a raw pointer, so it is released explicitly once the
    // field is built, and that leaves the pointer null.
    req.release();
    EXPECT_EQ(req.region, nullptr);
    EXPECT_EQ(limited->pixel(5, 5), nullptr);
    EXPECT_EQ(limited->pixel(4, 5)->dist2, 1u);

    // clipping afterwards keeps the distances of the whole shape
    DistanceFieldRequest all;
    auto f = set.buildDistanceField(AxisParallelRect(0, 0, 11, 11), all);
    // Pixel (5, 5) is the centre of the 0..10 square, six columns from uncovered column 11, so the
    // value to be preserved is 36.
    const uint64_t before = f->pixel(5, 5)->dist2;
    // Two rectangles with column 4 missing between them, so one span of row 5 has to be split in
    // two.
    KanvoxRegion clip = KanvoxRegion::fromRect(2, 3, 3, 6);
    clip.unite(KanvoxRegion::fromRect(5, 3, 7, 6));
    f->clipToRegion(KanvoxFastAccessRegionWithFastYLookup(clip));
    EXPECT_EQ(f->pixel(5, 5)->dist2, before);
    EXPECT_EQ(f->pixel(4, 5), nullptr);
    EXPECT_EQ(f->pixel(8, 5), nullptr);
    const DistanceFieldRow &r5 = *f->row(5);
    ASSERT_EQ(r5.spans.size(), 2u);
    EXPECT_EQ(r5.spans[1].slab, HorizontalSlab(5, 5, 7));
    EXPECT_EQ(r5.spans[1].first.source, HorizontalSlab(5, 5, 7));
    EXPECT_EQ(r5.spans[1].first.xOffset, 0);
    // rows the region leaves out keep an empty span
    const DistanceFieldRow &r0 = *f->row(0);
    ASSERT_EQ(r0.spans.size(), 1u);
    EXPECT_TRUE(r0.spans[0].isEmpty());
    EXPECT_EQ(r0.spans[0].slab.maxx, r0.spans[0].slab.minx - 1);
    // The centre pixel survives the clip, so the maximum is still 6.
    EXPECT_DOUBLE_EQ(f->maxDistance(), std::sqrt(double(f->pixel(5, 5)->dist2)));

    // a clipped precise field keeps each pixel's corners
    DistanceFieldRequest precise;
    precise.precise = true;
    auto p = set.buildDistanceField(AxisParallelRect(0, 0, 11, 11), precise);
    // Copied before clipping, which changes the row's spans. The span 0..10 has 11 pixels and
    // therefore 12 corner records.
    std::vector<DistanceFieldTypes::CornerRecord> whole(p->row(5)->spans[0].corners,
                                                         p->row(5)->spans[0].corners + 12);
    p->clipToRegion(KanvoxFastAccessRegionWithFastYLookup(clip));
    const DistanceFieldTypes::Span &cut = p->row(5)->spans[1]; // columns 5 .. 7
    // Three pixels have four corners, and corner k of the cut span is corner 5 + k of the whole
    // one.
    for (int k = 0; k <= 3; ++k) {
        EXPECT_EQ(cut.corners[k].above.x, whole[size_t(5 + k)].above.x) << k;
        EXPECT_EQ(cut.corners[k].above.y, whole[size_t(5 + k)].above.y) << k;
        EXPECT_EQ(cut.corners[k].below.x, whole[size_t(5 + k)].below.x) << k;
        EXPECT_EQ(cut.corners[k].below.y, whole[size_t(5 + k)].below.y) << k;
    }
}

TEST(DistanceField, ClippingAMirroredPieceCutsItsSource)
{
    KanvoxSpansImageSet set(20, 3);
    set.imageFor(TileTransform(QPoint(15, 0), true, false))->row(1).insert(HorizontalSlab(1, 2, 9)); // layer 6..13
    DistanceFieldRequest req;
    auto f = set.buildDistanceField(AxisParallelRect(0, 0, 19, 2), req);
    // Layer column x comes from source column 15 - x, so the ends swap: cutting layer 6..7 on the
    // left removes source 8..9, and cutting 11..13 on the right removes source 2..4.
    f->clipToRegion(KanvoxFastAccessRegionWithFastYLookup(KanvoxRegion::fromRect(8, 1, 10, 1)));
    const DistanceFieldTypes::Span &s = f->row(1)->spans[0];
    EXPECT_EQ(s.slab, HorizontalSlab(1, 8, 10));
    EXPECT_TRUE(s.first.reverseDirection);
    EXPECT_EQ(s.first.source, HorizontalSlab(1, 5, 7)); // 15 - 10 .. 15 - 8
}

TEST(DistanceField, EmptySet)
{
    KanvoxSpansImageSet set(10, 10);
    DistanceFieldRequest req;
    req.precise = true;
    auto f = set.buildDistanceField(AxisParallelRect(0, 0, 9, 9), req);
    EXPECT_EQ(f->rowCount(), 10);
    // Rows without coverage are present but hold no span at all, unlike rows emptied by
    // clipToRegion, which keep one empty span.
    for (const DistanceFieldRow &r : f->rows())
        EXPECT_TRUE(r.spans.empty());
    EXPECT_EQ(f->maxDistance(), 0.0);
    // A default rectangle contains no rows, so the result is a field with none rather than a null
    // pointer.
    auto none = set.buildDistanceField(AxisParallelRect(), req);
    EXPECT_EQ(none->rowCount(), 0);
}
