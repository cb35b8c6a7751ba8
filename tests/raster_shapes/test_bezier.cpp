#include "ShapeTestUtil.h"

#include "raster/BezierWalk.h"
#include "raster/DrawOp.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImageSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace shapetest;
using bezier::Point64;

TEST(BezierWalk, InitialParameterByExtent)
{
    struct Case {
        int64_t extent, denominator, step;
    };
    const Case cases[] = {{0, 4096, 256},       {1, 4096, 4096},       {10, 4090, 409},
                          {1023, 4092, 4},      {1024, 1024, 1},       {5000, 5000, 1},
                          {0x400000, 0x400000, 1}, {0x400001, 0x200000, 1}};
    for (const Case &c : cases) {
        const bezier::Parameter p = bezier::initialParameter(c.extent);
        EXPECT_EQ(p.denominator, c.denominator) << c.extent;
        EXPECT_EQ(p.step, c.step) << c.extent;
    }
    const Point64 line[2] = {{3, 7}, {13, 2}};
    EXPECT_EQ(bezier::SegmentWalker(line, 1).extent(), 10);
}

namespace {

std::vector<Point64> walk(std::vector<Point64> pts)
{
    std::vector<Point64> out;
    bezier::SegmentWalker(pts.data(), pts.size() == 2 ? 1 : 3).walk([&](const Point64 &p) { out.push_back(p); });
    return out;
}

} // namespace

// Every walked pixel touches the one before, none repeats it, and the walk
// ends exactly on the end point, also when the end lies far from the rest.
TEST(BezierWalk, ConnectedAndEndsOnTheEndPoint)
{
    const std::vector<std::vector<Point64>> segments = {
        {{0, 0}, {10, 3}},
        {{5, 5}, {5005, 1}},
        {{0, 0}, {30, 80}, {90, -40}, {120, 10}},
        {{0, 0}, {0, 0}, {0, 0}, {3000, -2000}},
        {{-7, 4}, {200, 300}, {-150, 280}, {60, 5}}, // a loop
        {{100, 100}, {101, 100}, {100, 101}, {102, 102}},
        {{0, 0}, {40000, 0}, {-40000, 1}, {1, 1}},
    };
    for (const auto &seg : segments) {
        const std::vector<Point64> px = walk(seg);
        ASSERT_FALSE(px.empty());
        EXPECT_EQ(px.back(), seg.back());
        Point64 last = seg.front();
        for (const Point64 &p : px) {
            EXPECT_EQ(bezier::chebyshev(p, last), 1) << p.x << "," << p.y;
            last = p;
        }
    }
}

TEST(BezierWalk, StraightSegmentFollowsTheLine)
{
    const std::vector<Point64> px = walk({{0, 0}, {10, 4}});
    ASSERT_EQ(px.size(), 10u);
    for (const Point64 &p : px)
        EXPECT_LE(std::llabs(5 * p.y - 2 * p.x), 3) << p.x; // within half a pixel of y = 0.4 x
}

TEST(BezierWalk, CoincidentPointsStayPut)
{
    EXPECT_TRUE(walk({{4, 4}, {4, 4}, {4, 4}, {4, 4}}).empty());
    EXPECT_TRUE(walk({{4, 4}, {4, 4}}).empty());
}

// The walk that rounds from the last pixel's remainder gives the points of
// the walk that divides for every point, on curves tiny and huge, flat,
// looped, in every direction and around the origin (where the rounding of
// halves turns), and its no-half answer holds: moved by whole pixels and
// mirrored, such a walk gives the same pixels moved and mirrored.
TEST(BezierWalk, RoundingFromTheRemainderMatchesDividing)
{
    std::vector<std::vector<Point64>> segments = {
        {{0, 0}, {10, 3}},
        {{0, 0}, {1, 1}},
        {{0, 0}, {3, 0}, {3, 0}, {0, 0}}, // back onto itself
        {{2, 2}, {2, 2}, {2, 2}, {2, 3}},
        {{-3, -1}, {4, 7}, {-5, 9}, {6, -2}},
        {{0, 0}, {30, 80}, {90, -40}, {120, 10}},
        {{-7, 4}, {200, 300}, {-150, 280}, {60, 5}},
        {{0, 0}, {40000, 0}, {-40000, 1}, {1, 1}},
        {{-5000, -5000}, {5000, -5000}, {5000, 5000}, {-5000, 5000}},
        {{0, 0}, {0, 0}, {0, 0}, {3000, -2000}},
        {{5, 5}, {5005, 1}},
        {{-1, 0}, {1, 5}}, // halves on both sides of zero
        {{0, -3}, {7, 4}},
        {{int64_t(1) << 33, -(int64_t(1) << 33)},
         {(int64_t(1) << 33) + 900, -(int64_t(1) << 33) + 20},
         {(int64_t(1) << 33) - 40, -(int64_t(1) << 33) + 17},
         {int64_t(1) << 33, -(int64_t(1) << 33)}}, // far from the origin
    };
    // The same shapes in the other seven directions and moved off the
    // origin, half a target tile over (the clip cuts a walk's stamps, never
    // the walk).
    const size_t base = segments.size();
    for (size_t i = 0; i < base; ++i)
        for (int f = 1; f < 8; ++f) {
            std::vector<Point64> t = segments[i];
            for (Point64 &p : t) {
                if (f & 1)
                    p.x = -p.x;
                if (f & 2)
                    p.y = -p.y;
                if (f & 4)
                    std::swap(p.x, p.y);
                p.x += 317 * f;
                p.y -= 211 * f;
            }
            segments.push_back(t);
        }
    int shiftable = 0;
    for (const auto &seg : segments) {
        const int order = seg.size() == 2 ? 1 : 3;
        const bezier::SegmentWalker walker(seg.data(), order);
        std::vector<Point64> near, divided;
        const bool noHalf = walker.walk([&](const Point64 &p) { near.push_back(p); });
        walker.walkDividing([&](const Point64 &p) { divided.push_back(p); });
        ASSERT_EQ(near.size(), divided.size()) << seg.front().x << "," << seg.front().y << " " << seg.back().x;
        EXPECT_TRUE(near == divided) << seg.front().x << "," << seg.front().y << " " << seg.back().x;
        if (!noHalf || near.size() > 3000)
            continue;
        ++shiftable;
        for (const Point64 k : {Point64{-1001, 13}, Point64{5, -77777}}) {
            for (int m = 0; m < 4; ++m) {
                const int64_t sx = m & 1 ? -1 : 1, sy = m & 2 ? -1 : 1;
                std::vector<Point64> moved = seg;
                for (Point64 &p : moved)
                    p = {sx * p.x + k.x, sy * p.y + k.y};
                std::vector<Point64> got;
                bezier::SegmentWalker(moved.data(), order).walkDividing([&](const Point64 &p) { got.push_back(p); });
                std::vector<Point64> want = near;
                for (Point64 &p : want)
                    p = {sx * p.x + k.x, sy * p.y + k.y};
                EXPECT_TRUE(got == want) << seg.front().x << "," << seg.front().y << " moved " << k.x << " mirror " << m;
            }
        }
    }
    EXPECT_GT(shiftable, 0);
    EXPECT_LT(shiftable, int(segments.size())); // some walks meet a half
}

// The rounded quotient made exact from a floating-point estimate equals the
// 128-bit division's, halves away from zero, near and far from 64 bits.
TEST(BezierWalk, RoundedQuotientMatchesTheWideDivision)
{
    auto divided = [](Int128 num, Int128 den) {
        return num >= 0 ? int64_t((2 * num + den) / (2 * den)) : -int64_t((-2 * num + den) / (2 * den));
    };
    std::vector<Int128> dens, nums;
    for (int k : {0, 1, 12, 36, 52, 53, 61, 63, 64, 78}) {
        const Int128 p = Int128(1) << k;
        for (Int128 d : {p, p + 1, 3 * p - 1})
            dens.push_back(d);
    }
    for (const Int128 d : dens) {
        nums.clear();
        for (const Int128 q : {Int128(0), Int128(1), Int128(7), Int128(1) << 26, (Int128(1) << 53) + 1,
                               (Int128(1) << 59) + 3, (Int128(1) << 61) - 1})
            for (const Int128 r : {Int128(0), d / 2, d - d / 2, d - 1, Int128(1)})
                if (q < (Int128(1) << 114) / d)
                    nums.push_back(q * d + r);
        for (const Int128 n : nums)
            for (const Int128 v : {n, -n}) {
                const int64_t want = divided(v, d);
                EXPECT_EQ(bezier::roundDiv(v, d), want) << int64_t(v / d) << " over " << double(d);
                bool half = false;
                const int64_t k = want + (v % 3 == 0 ? 0 : v > 0 ? -1 : 1); // within one of the result
                EXPECT_EQ(bezier::roundNear(v, d, k, v - Int128(k) * d, half), want) << double(v) << " " << double(d);
                const Int128 twice = 2 * v;
                EXPECT_EQ(half, d % 2 == 0 && (twice + d) % (2 * d) == 0) << double(v) << " " << double(d);
            }
    }
}

// A long curve's walk divides in 128 bits only now and then, not for each
// point it looks at.
TEST(BezierWalk, FewWideDivisionsPerPixel)
{
    for (const std::vector<Point64> &seg : std::vector<std::vector<Point64>>{
             {{0, 0}, {20000, 60000}, {80000, -30000}, {100000, 8000}},
             {{-9000, 0}, {9000, 5}, {-9000, 10}, {9000, 15}}}) {
        const int64_t before = bezier::wideDivisions;
        size_t pixels = 0;
        bezier::SegmentWalker(seg.data(), 3).walk([&](const Point64 &) { ++pixels; });
        EXPECT_GT(pixels, 10000u);
        EXPECT_LT(bezier::wideDivisions - before, int64_t(pixels / 4)) << pixels;
    }
}

TEST(BezierOp, ChainsAndBadSegmentIndices)
{
    // Two identical points: the filled pen once, nothing else.
    QImage img = clearMono(16, 16);
    DrawingParameters dp = paramsFor(img, 1, 1, PenShapeCircle);
    BezierOp op;
    std::vector<QPoint> poly{QPoint(5, 6), QPoint(5, 6)};
    op.controlPolygon = &poly;
    op.softwareDraw(dp);
    EXPECT_EQ(setPixels(img), (PixelSet{{5, 6}}));

    // A segment that would need points beyond the polygon is skipped; the
    // library says nothing on standard output.
    img = clearMono(16, 16);
    dp = paramsFor(img, 1, 1, PenShapeCircle);
    poly = {QPoint(1, 1), QPoint(4, 1), QPoint(8, 1), QPoint(12, 1), QPoint(12, 5), QPoint(12, 9)};
    std::vector<int> starts{0, 3};
    op.segmentStarts = &starts;
    testing::internal::CaptureStdout();
    op.softwareDraw(dp);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const PixelSet px = setPixels(img);
    EXPECT_EQ(px.size(), 12u); // row 1, columns 1 to 12
    for (const auto &p : px)
        EXPECT_EQ(p.second, 1);
}

namespace {

// A chain drawn into a spans canvas, as the Bezier tool's preview draws it:
// the canvas emptied (with keepCanvas, only when the op cannot draw over
// it), then the whole chain drawn.
struct ChainCanvas {
    std::shared_ptr<DrawingCanvas> canvas = std::make_shared<DrawingCanvas>();
    BezierOp op;
    std::vector<QPoint> poly;
    std::vector<int> starts;
    bool keepCanvas = false;
    bool drewOver = false; // the last draw went over the canvas as it was

    // n: the canvas oversampled n times, as antialiased pictures draw.
    explicit ChainCanvas(int n = 1, int height = 200)
    {
        canvas->init(640 * n, height * n, n > 1 ? 8 : 1, false, true, n);
    }
    void draw(int pen, PenShape shape = PenShapeCircle)
    {
        starts.clear();
        for (int s = 0; s + 2 < int(poly.size()); s += 3)
            starts.push_back(s);
        op.controlPolygon = &poly;
        op.segmentStarts = &starts;
        DrawingParameters dp;
        dp.initFromDrawingCanvas(canvas);
        dp.penWidth = dp.penHeight = pen;
        dp.scaledPenWidth = dp.scaledPenHeight = pen;
        dp.penShape = shape;
        dp.thickLines = true;
        drewOver = keepCanvas && op.drawsOver(dp);
        if (!drewOver)
            canvas->clear();
        op.softwareDraw(dp);
    }
    std::vector<HorizontalSlab> slabs() const
    {
        std::vector<HorizontalSlab> all;
        for (const auto &e : canvas->spansImageSet.images()) {
            const KanvoxSpansImage &img = *e.second;
            for (int y = 0; y < img.height(); ++y)
                for (const HorizontalSlab &s : img.row(y).slabs())
                    all.push_back(s);
        }
        return all;
    }
};

// A zigzag chain of the given number of anchors, its trailing handle last.
std::vector<QPoint> zigzag(int anchors)
{
    std::vector<QPoint> p;
    for (int a = 0; a < anchors; ++a) {
        const QPoint at(20 + 30 * a, a % 2 ? 150 : 40);
        if (a > 0)
            p.push_back(at + QPoint(-12, 25));
        p.push_back(at);
        p.push_back(at + QPoint(12, -25));
    }
    return p;
}

} // namespace

// A move walks only the segments it changes, whatever the length of the
// chain: the last anchor placed, a handle, an anchor in the middle (both
// its segments), the piece of curve between two anchors. Every draw's
// coverage is the one a fresh operation draws; a changed pen, an anchor
// removed and a drawn target that is not empty draw the whole chain, an
// anchor added at the end only its segment.
TEST(BezierOp, MovesWalkOnlyTheSegmentsTheyChange)
{
    for (const std::pair<int, int> &chain : {std::pair{3, 1}, std::pair{20, 1}, std::pair{6, 4}}) {
        const int anchors = chain.first, n = chain.second;
        SCOPED_TRACE(std::to_string(anchors) + " anchors, oversampled " + std::to_string(n));
        ChainCanvas kept(n);
        kept.poly = zigzag(anchors);
        const int segments = anchors - 1, last = int(kept.poly.size()) - 1;
        struct Step {
            const char *name;
            std::function<void(std::vector<QPoint> &)> change;
            int pen;
            int walked; // after a first move of the same kind
        };
        auto moveTo = [](std::vector<int> idx, QPoint d) {
            return [idx, d](std::vector<QPoint> &p) {
                for (int i : idx)
                    p[size_t(i)] += d;
            };
        };
        const int mid = 3 * (anchors / 2);
        const Step steps[] = {
            {"pointer moves the anchor being placed", moveTo({last - 2, last - 1, last}, QPoint(3, 2)), 9, 1},
            {"its handle dragged", moveTo({last}, QPoint(4, -3)), 9, 1},
            {"a handle in the middle", moveTo({mid + 1}, QPoint(-5, 7)), 9, 1},
            {"an anchor in the middle and its handles", moveTo({mid - 1, mid, mid + 1}, QPoint(6, 1)), 9, 2},
            {"the first anchor", moveTo({0, 1}, QPoint(2, 3)), 9, 1},
            {"the curve between two anchors", moveTo({4, 5}, QPoint(-3, -4)), 9, 1},
            {"a slanted pen filling diagonal gaps", moveTo({last - 2, last - 1, last}, QPoint(1, 2)), 7, 1},
        };
        for (const Step &s : steps) {
            SCOPED_TRACE(s.name);
            const PenShape shape = s.pen == 7 ? PenShapeSlantedLine : PenShapeCircle;
            kept.draw(s.pen, shape);
            for (int i = 0; i < 4; ++i) {
                s.change(kept.poly);
                const int64_t before = BezierOp::segmentsWalked();
                kept.draw(s.pen, shape);
                const int64_t walked = BezierOp::segmentsWalked() - before;
                if (i > 0)
                    EXPECT_EQ(walked, std::min(s.walked, segments)) << i;
                ChainCanvas fresh(n);
                fresh.poly = kept.poly;
                fresh.draw(s.pen, shape);
                ASSERT_TRUE(kept.slabs() == fresh.slabs()) << i;
            }
        }
        // A new pen size, an anchor added or removed and a second image
        // (the tiles of a repeat) draw everything again, and so does a
        // target that already holds spans.
        auto whole = [&](const char *what) {
            const int64_t before = BezierOp::segmentsWalked();
            kept.draw(11);
            EXPECT_EQ(BezierOp::segmentsWalked() - before, int64_t(kept.starts.size())) << what;
            ChainCanvas fresh(n);
            fresh.poly = kept.poly;
            fresh.draw(11);
            EXPECT_TRUE(kept.slabs() == fresh.slabs()) << what;
        };
        whole("pen 11");
        kept.poly.insert(kept.poly.end(), {QPoint(600, 100), QPoint(600, 100), QPoint(600, 100)});
        {
            const int64_t before = BezierOp::segmentsWalked();
            kept.draw(11);
            EXPECT_EQ(BezierOp::segmentsWalked() - before, 1) << "an anchor added";
            ChainCanvas fresh(n);
            fresh.poly = kept.poly;
            fresh.draw(11);
            EXPECT_TRUE(kept.slabs() == fresh.slabs()) << "an anchor added";
        }
        kept.poly.resize(kept.poly.size() - 3);
        whole("an anchor removed");
        kept.draw(11);
        kept.canvas->spansImageSet.imageFor(TileTransform(QPoint(640 * n, 0), 0u));
        kept.draw(11);
        kept.poly.back() += QPoint(1, 1);
        {
            const int64_t before = BezierOp::segmentsWalked();
            kept.draw(11);
            EXPECT_EQ(BezierOp::segmentsWalked() - before, int64_t(segments)) << "two images";
        }
        kept.canvas->spansImageSet.reset(640 * n, 200 * n);
        kept.draw(11);
        kept.canvas->spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab{199, 0, 3});
        const int64_t before = BezierOp::segmentsWalked();
        kept.op.softwareDraw([&] {
            DrawingParameters dp;
            dp.initFromDrawingCanvas(kept.canvas);
            dp.penWidth = dp.penHeight = 11;
            dp.scaledPenWidth = dp.scaledPenHeight = 11;
            dp.thickLines = true;
            return dp;
        }());
        EXPECT_EQ(BezierOp::segmentsWalked() - before, int64_t(segments));
    }
}

// Anchors placed as the tool places them: the pointer moves the anchor
// being placed, a press drags its handle out, the release adds the next
// segment. However long the chain, a move or a drag walks the segment it
// moves and a release the new one alone; every draw's coverage is the one
// a fresh operation draws. The coverage of the segments a draw keeps is
// copied into the canvas once, not copied back when it grows: at most the
// rows the chain's spans lie on.
TEST(BezierOp, PlacingAnAnchorWalksOnlyTheLastSegments)
{
    for (const int n : {1, 4}) {
        SCOPED_TRACE("oversampled " + std::to_string(n));
        ChainCanvas kept(n);
        kept.poly = zigzag(3);
        kept.draw(9);
        for (int click = 0; click < 12; ++click) {
            SCOPED_TRACE("click " + std::to_string(click));
            auto drawn = [&](const char *what, int walks) {
                const int64_t before = BezierOp::segmentsWalked();
                const int64_t rowsBefore = BezierOp::keptRowsCopied();
                kept.draw(9);
                EXPECT_EQ(BezierOp::segmentsWalked() - before, walks) << what;
                AxisParallelRect spans;
                ASSERT_TRUE(kept.canvas->spansImageSet.localBoundingBox(spans));
                EXPECT_LE(BezierOp::keptRowsCopied() - rowsBefore, int64_t(spans.ymax - spans.ymin + 1)) << what;
                ChainCanvas fresh(n);
                fresh.poly = kept.poly;
                fresh.draw(9);
                EXPECT_TRUE(kept.slabs() == fresh.slabs()) << what;
            };
            std::vector<QPoint> &p = kept.poly;
            const size_t last = p.size() - 1;
            const QPoint at(110 + 25 * click, click % 2 ? 160 : 30);
            for (const QPoint &to : {at - QPoint(9, 4), at}) {
                p[last - 2] = p[last - 1] = p[last] = to;
                drawn("the pointer moves", 1);
            }
            const QPoint handle = at + QPoint(8, click % 2 ? -20 : 20);
            p[last - 1] = handle;
            p[last] = 2 * handle - p[last - 2];
            drawn("a handle dragged out", 1);
            p.insert(p.end(), {handle, handle, handle});
            drawn("the release", 1);
        }
    }
}


// A canvas left as the last draw left it is drawn over: placing anchors
// down a long chain, a move, a drag or a click gives back and looks at only
// the rows of the segments it sets aside, never the whole chain's (the old
// way emptied the canvas, every row of it, and copied the kept rows back).
// Anything else that changed the canvas, or a draw with other pens, has it
// emptied first. Every draw's coverage is the one a fresh operation draws.
TEST(BezierOp, ADrawOverItsOwnLastDrawChangesOnlyTheMovingSegmentsRows)
{
    const int pen = 5;
    for (const int n : {1, 4}) {
        SCOPED_TRACE("oversampled " + std::to_string(n));
        ChainCanvas kept(n, 300);
        kept.keepCanvas = true;
        // Anchors going down, left and right: each segment on rows of its own.
        auto anchor = [](int a) { return QPoint(a % 2 ? 560 : 80, 10 + 20 * a); };
        const QPoint start = anchor(0) + QPoint(40, 8);
        kept.poly = {anchor(0), start, start, start, start};
        kept.draw(pen);
        auto checkFresh = [&](const char *what) {
            ChainCanvas fresh(n, 300);
            fresh.poly = kept.poly;
            fresh.draw(pen);
            EXPECT_TRUE(kept.slabs() == fresh.slabs()) << what;
        };
        for (int click = 1; click < 12; ++click) {
            SCOPED_TRACE("click " + std::to_string(click));
            std::vector<QPoint> &p = kept.poly;
            // The rows the last two segments' points lie on, the pen around them.
            auto drawn = [&](const char *what) {
                int top = INT_MAX, bottom = INT_MIN;
                for (size_t i = p.size() >= 7 ? p.size() - 7 : 0; i < p.size(); ++i) {
                    top = std::min(top, p[i].y());
                    bottom = std::max(bottom, p[i].y());
                }
                const int64_t rows = int64_t(bottom - top + 1 + 2 * pen) * n;
                const int64_t copied = BezierOp::keptRowsCopied();
                const uint64_t looked = KanvoxSpansImage::rowsLookedAtCount();
                kept.draw(pen);
                EXPECT_TRUE(kept.drewOver) << what;
                EXPECT_LE(BezierOp::keptRowsCopied() - copied, rows) << what;
                EXPECT_LE(int64_t(KanvoxSpansImage::rowsLookedAtCount() - looked), 3 * rows) << what;
                checkFresh(what);
            };
            const size_t last = p.size() - 1;
            const QPoint at = anchor(click);
            for (const QPoint &to : {at - QPoint(9, 4), at}) {
                p[last - 2] = p[last - 1] = p[last] = to;
                drawn("the pointer moves");
            }
            const QPoint handle = at + QPoint(click % 2 ? -40 : 40, 8);
            p[last - 1] = 2 * at - handle;
            p[last] = handle;
            drawn("a handle dragged out");
            p.insert(p.end(), {handle, handle, handle});
            drawn("the release");
        }
        // The last draw's canvas changed by something else, or drawn with
        // something else, is emptied and drawn whole.
        struct Case {
            const char *name;
            std::function<void()> change;
            int pen;
        };
        const Case cases[] = {
            {"a run added to the canvas",
             [&] { kept.canvas->spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab{3, 0, 2}); }, pen},
            {"the canvas's image assigned a copy of itself",
             [&] {
                 KanvoxSpansImage &img = *kept.canvas->spansImageSet.imageFor(TileTransform());
                 img = KanvoxSpansImage(img);
             },
             pen},
            {"the canvas emptied and a stray run drawn",
             [&] {
                 kept.canvas->clear();
                 kept.canvas->spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab{5, 1, 9});
             },
             pen},
            {"another pen", [] {}, pen + 2},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            kept.draw(pen);
            ASSERT_TRUE(kept.drewOver);
            c.change();
            kept.poly[kept.poly.size() - 2] += QPoint(3, 1);
            kept.draw(c.pen);
            EXPECT_FALSE(kept.drewOver);
            ChainCanvas fresh(n, 300);
            fresh.poly = kept.poly;
            fresh.draw(c.pen);
            EXPECT_TRUE(kept.slabs() == fresh.slabs());
        }
    }
}

// A chain drawn into many tile placements, some mirrored, between
// beginPlacements and endPlacements: each placement gets the pixels it gets
// drawn alone, each segment is walked once for all of them, and the next
// draw, which moves one segment, walks only that one.
TEST(BezierOp, PlacementsShareTheWalksOfTheirSegments)
{
    struct Case {
        int pen;
        PenShape shape;
    };
    std::vector<TileTransform> placements;
    for (int i = 0; i < 12; ++i)
        placements.emplace_back(QPoint((i & 1 ? 130 : -20) + 9 * i, (i & 2 ? 110 : -30) - 2 * i), bool(i & 1),
                                bool(i & 2));
    for (const Case &c : {Case{1, PenShapeCircle}, Case{4, PenShapeSlantedLine}, Case{3, PenShapeSquare}}) {
        std::vector<QPoint> poly{QPoint(3, 5),    QPoint(60, -20), QPoint(90, 70),  QPoint(40, 40),
                                 QPoint(10, 60),  QPoint(-20, 10), QPoint(30, 2),   QPoint(55, 9),
                                 QPoint(56, 10),  QPoint(57, 30),  QPoint(41, 33)};
        std::vector<int> starts{0, 3, 6};
        BezierOp shared, alone;
        for (BezierOp *op : {&shared, &alone}) {
            op->controlPolygon = &poly;
            op->segmentStarts = &starts;
        }
        for (int move = 0; move < 2; ++move) {
            if (move == 1)
                poly[4] = QPoint(12, 64); // the second segment's handle dragged
            const int64_t before = BezierOp::segmentsWalked();
            shared.beginPlacements();
            std::vector<QImage> got;
            for (const TileTransform &t : placements) {
                got.push_back(clearMono(160, 160));
                DrawingParameters dp = paramsFor(got.back(), c.pen, c.pen, c.shape);
                dp.selectTileTransform(t);
                shared.softwareDraw(dp);
            }
            shared.endPlacements();
            const int64_t walks = BezierOp::segmentsWalked() - before;
            size_t nonEmpty = 0;
            for (size_t i = 0; i < placements.size(); ++i) {
                QImage want = clearMono(160, 160);
                DrawingParameters dp = paramsFor(want, c.pen, c.pen, c.shape);
                dp.selectTileTransform(placements[i]);
                alone.softwareDraw(dp);
                nonEmpty += !setPixels(want).empty();
                EXPECT_EQ(setPixels(got[i]), setPixels(want)) << "placement " << i << " pen " << c.pen;
            }
            EXPECT_GE(nonEmpty, placements.size() - 2);
            EXPECT_EQ(walks, move == 0 ? 3 : 1) << "pen " << c.pen;

            // Into spans canvases, one image per placement: the same rows.
            std::shared_ptr<DrawingCanvas> spans[2];
            for (int k = 0; k < 2; ++k) {
                spans[k] = std::make_shared<DrawingCanvas>();
                ASSERT_TRUE(spans[k]->init(160, 160, 1, false, true, 1));
                BezierOp &op = k == 0 ? shared : alone;
                if (k == 0)
                    op.beginPlacements();
                for (const TileTransform &t : placements) {
                    DrawingParameters dp;
                    dp.initFromDrawingCanvas(spans[k]);
                    dp.penWidth = dp.penHeight = dp.scaledPenWidth = dp.scaledPenHeight = c.pen;
                    dp.penShape = c.shape;
                    dp.selectTileTransform(t);
                    op.softwareDraw(dp);
                }
                if (k == 0)
                    op.endPlacements();
            }
            const KanvoxSpansImageSet &gotSpans = spans[0]->spansImageSet, &wantSpans = spans[1]->spansImageSet;
            ASSERT_EQ(gotSpans.imageCount(), wantSpans.imageCount());
            size_t drawn = 0;
            for (const auto &e : wantSpans.images()) {
                const KanvoxSpansImage *g = gotSpans.findImage(e.first);
                ASSERT_NE(g, nullptr);
                drawn += !e.second->isEmpty();
                for (int y = 0; y < 160; ++y)
                    ASSERT_EQ(g->row(y).slabs(), e.second->row(y).slabs()) << "row " << y << " pen " << c.pen;
            }
            EXPECT_EQ(drawn, nonEmpty);
        }
    }
}
