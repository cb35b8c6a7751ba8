/*
 * Compares the line segments traced around the set pixels of a 1-bit mask with hand-written lists
 * and with boundaries found pixel by pixel. trace turns the returned array into tuples that can be
 * compared, and mask builds the input images. Fixed cases also pin the order of the segments; the
 * random test breaks them into unit edges, so there neither order nor segment length matters.
 */
#include "raster/MaskOutline.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>

namespace {

using Seg = std::tuple<int, int, int, int, bool>;

QImage mask(int w, int h, std::initializer_list<std::pair<int, int>> on = {})
{
    QImage m(w, h, QImage::Format_MonoLSB);
    m.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    m.fill(0);
    for (auto &p : on)
        m.setPixel(p.first, p.second, 1);
    return m;
}

std::vector<Seg> trace(const QImage &m, int ox = 0, int oy = 0)
{
    // If the tracer left the count unset, -1 would make the loop below read nothing.
    int n = -1;
    auto segs = traceMaskOutline(m, ox, oy, n);
    std::vector<Seg> v;
    for (int i = 0; i < n; ++i) {
        // Segments must come back with visited clear.
        EXPECT_FALSE(segs[i].visited);
        v.emplace_back(segs[i].x1, segs[i].y1, segs[i].x2, segs[i].y2, segs[i].open);
    }
    return v;
}

} // namespace

TEST(MaskOutline, SegmentsInTracingOrder)
{
    struct Case {
        const char *name;
        QImage m;
        std::vector<Seg> expect;
    };
    QImage full = mask(13, 3);
    full.fill(1);
    // A straight side is one segment however long it is, as in the 13-wide mask. Pixels touching
    // only at a corner stay separate: on y = 1 the bottom of the first (flag false) and the top of
    // the second (flag true) meet at x = 1 but are not joined.
    const Case cases[] = {
        {"empty", mask(9, 4), {}},
        {"single pixel", mask(3, 3, {{0, 0}}),
         {{0, 0, 1, 0, true}, {0, 0, 0, 1, true}, {1, 0, 1, 1, false}, {0, 1, 1, 1, false}}},
        {"full", full, {{0, 0, 13, 0, true}, {0, 0, 0, 3, true}, {13, 0, 13, 3, false}, {0, 3, 13, 3, false}}},
        {"corner touch", mask(2, 2, {{0, 0}, {1, 1}}),
         {{0, 0, 1, 0, true},
          {0, 0, 0, 1, true},
          {1, 0, 1, 1, false},
          {0, 1, 1, 1, false},
          {1, 1, 2, 1, true},
          {1, 1, 1, 2, true},
          {2, 1, 2, 2, false},
          {1, 2, 2, 2, false}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(trace(c.m), c.expect) << c.name;
}

TEST(MaskOutline, OffsetAndNullMask)
{
    const QImage m = mask(20, 5, {{3, 1}, {4, 1}, {4, 2}});
    std::vector<Seg> plain = trace(m), moved = trace(m, 10, 20);
    ASSERT_EQ(plain.size(), moved.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        auto [x1, y1, x2, y2, o] = plain[i];
        EXPECT_EQ(moved[i], Seg(x1 + 10, y1 + 20, x2 + 10, y2 + 20, o));
    }
    // An arbitrary value that must survive: a null image returns no array and leaves the count
    // alone.
    int n = 77;
    EXPECT_EQ(traceMaskOutline(QImage(), 0, 0, n), nullptr);
    EXPECT_EQ(n, 77);
}

// Every unit edge between a covered and an uncovered pixel is covered by
// exactly one segment, and no segment runs elsewhere; the open flag marks
// the top and left sides of covered pixels.
TEST(MaskOutline, RandomMasksGiveExactBoundary)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        // the last rounds: wide masks of long runs, which span whole words
        const bool wide = round >= 30;
        const int w = wide ? 100 + int(rng() % 300) : 1 + int(rng() % 40), h = 1 + int(rng() % 12);
        QImage m = mask(w, h);
        for (int y = 0; y < h; ++y) {
            bool set = wide && rng() % 2;
            for (int x = 0; x < w; ++x) {
                if (wide) {
                    // One chance in 70 per pixel gives runs of about 70 pixels on average.
                    if (rng() % 70 == 0)
                        set = !set;
                    if (set)
                        m.setPixel(x, y, 1);
                } else if (rng() % 3) {
                    m.setPixel(x, y, 1);
                }
            }
        }
        // Pixels outside the mask count as uncovered, and the bounds are tested first so that
        // pixelIndex is never asked about them.
        auto on = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && m.pixelIndex(x, y) == 1; };
        // unit edge -> open flag: horizontal (x, y, 0), vertical (x, y, 1)
        std::map<std::tuple<int, int, int>, bool> expect, got;
        // Running to w and h inclusive picks up the right and bottom sides of pixels on the mask's
        // border.
        for (int y = 0; y <= h; ++y)
            for (int x = 0; x <= w; ++x) {
                // The edge lies between (x, y - 1) and (x, y). If the lower pixel is the covered
                // one, this is its top side and the flag is true.
                if (on(x, y) != on(x, y - 1))
                    expect[{x, y, 0}] = on(x, y);
                if (on(x, y) != on(x - 1, y))
                    expect[{x, y, 1}] = on(x, y);
            }
        for (const Seg &s : trace(m)) {
            auto [x1, y1, x2, y2, o] = s;
            // Segments must be axis-parallel, run towards larger coordinates and have some length.
            ASSERT_TRUE((y1 == y2 && x1 < x2) || (x1 == x2 && y1 < y2));
            // emplace reports false for a key already present, so an edge covered by two segments
            // fails here.
            for (int x = x1; x < x2; ++x)
                ASSERT_TRUE(got.emplace(std::make_tuple(x, y1, 0), o).second);
            for (int y = y1; y < y2; ++y)
                ASSERT_TRUE(got.emplace(std::make_tuple(x1, y, 1), o).second);
        }
        // Comparing the maps catches missing edges, extra edges and wrong flags together.
        ASSERT_EQ(got, expect) << "round " << round;
    }
}
