// How a fill without tiles hands its runs to the spans image: read back
// from the marks it made, over rows of any width and over earlier marks.
#include "FillTestUtil.h"

#include <gtest/gtest.h>

#include <random>

using namespace filltest;

namespace {

using SpanRun = KanvoxSpansImage::Scanline::Run;

std::vector<SpanRun> runsOfBits(const std::vector<int> &now, const std::vector<int> &before, int width)
{
    std::vector<SpanRun> v;
    for (int x = 0; x < width; ++x) {
        if (!now[size_t(x)] || before[size_t(x)])
            continue;
        int e = x;
        while (e + 1 < width && now[size_t(e + 1)] && !before[size_t(e + 1)])
            ++e;
        v.emplace_back(x, e);
        x = e;
    }
    return v;
}

std::vector<uint8_t> packBits(const std::vector<int> &bits)
{
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t x = 0; x < bits.size(); ++x)
        if (bits[x])
            out[x / 8] |= uint8_t(1u << (x % 8));
    return out;
}

} // namespace

TEST(FillRuns, NewMarkedRunsAcrossWordsAndByteRanges)
{
    // Widths around the 64-column word, runs over word edges, runs
    // ending on the last column, and earlier marks cut out of runs.
    std::mt19937 rng(5);
    for (int width : {1, 7, 8, 63, 64, 65, 130, 200}) {
        for (int round = 0; round < 40; ++round) {
            const std::vector<int> zeros(static_cast<size_t>(width), 0);
            std::vector<int> now = zeros, before = zeros;
            const unsigned density = 1 + rng() % 4;
            for (int x = 0; x < width; ++x) {
                now[size_t(x)] = rng() % 5 < density;
                before[size_t(x)] = now[size_t(x)] && rng() % 4 == 0;
            }
            if (round % 3 == 0)
                now[size_t(width - 1)] = 1, before[size_t(width - 1)] = 0;
            const std::vector<uint8_t> a = packBits(now), b = packBits(before);
            std::vector<SpanRun> got;
            const int last = int(a.size()) - 1;
            newMarkedRuns(a.data(), b.data(), 0, last, got);
            ASSERT_EQ(got, runsOfBits(now, before, width)) << "width " << width;
            // Without earlier marks every set bit counts.
            newMarkedRuns(a.data(), nullptr, 0, last, got);
            ASSERT_EQ(got, runsOfBits(now, zeros, width)) << "width " << width;
            // A byte range that starts inside the row.
            if (last >= 1) {
                std::vector<int> tail = now;
                std::fill(tail.begin(), tail.begin() + 8, 0);
                newMarkedRuns(a.data(), nullptr, 1, last, got);
                ASSERT_EQ(got, runsOfBits(tail, zeros, width)) << "width " << width;
            }
        }
    }
}

TEST(FillRuns, SpansOverEarlierMarksHoldTheNewRunsAndTheSeed)
{
    // A 150-column dither, 8-connected, with earlier marks, one of them on
    // the seed: the spans image holds what the fill marked and the seed,
    // and rows with many runs join what was in them before.
    std::mt19937 rng(9);
    const int w = 150, h = 40;
    auto l = makeLayer(w, h, 8);
    setDistinctColours(*l, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            l->imageBuf.scanLine(y)[x] = uint8_t(rng() & 1);
    const QPoint seed(75, 20);
    l->imageBuf.scanLine(seed.y())[seed.x()] = 0;
    std::vector<std::vector<bool>> pre(static_cast<size_t>(h), std::vector<bool>(static_cast<size_t>(w), false));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rng() % 7 == 0 || (x == seed.x() && y == seed.y())) {
                premark(*l, x, y);
                pre[size_t(y)][size_t(x)] = true;
            }
    l->drawingCanvas->setSpansImageSetInUse(true);
    KanvoxSpansImage *img = l->drawingCanvas->spansImageSet.imageFor(TileTransform());
    for (int x = 0; x < w; x += 4)
        img->addSlabClipped(HorizontalSlab(3, x, x)); // a row with many runs already
    const std::vector<std::vector<bool>> flood = referenceFlood(
        w, h, seed, true, [&](int x, int y) { return l->imageBuf.scanLine(y)[x] == 0; },
        [&](int x, int y) { return bool(pre[size_t(y)][size_t(x)]); });
    fill(*l, seed, false, 0, true, false);
    for (int y = 0; y < h; ++y) {
        ASSERT_TRUE(img->row(y).isValid(y)) << y;
        for (int x = 0; x < w; ++x) {
            const bool want = flood[size_t(y)][size_t(x)] || (y == 3 && x % 4 == 0);
            ASSERT_EQ(img->pixel(x, y), want) << x << "," << y;
        }
    }
    EXPECT_TRUE(img->pixel(seed.x(), seed.y()));
}

TEST(FillRuns, BlockStackKeepsOrderAcrossBlocks)
{
    // Pushes and pops that cross block edges many times, against a vector.
    BlockStack<int> s;
    std::vector<int> ref;
    std::mt19937 rng(2);
    const int edge = int(BlockStack<int>::kBlock);
    for (int round = 0; round < 6; ++round) {
        const int target = round % 2 ? edge / 2 : 2 * edge + 3;
        while (int(ref.size()) != target) {
            if (int(ref.size()) < target && rng() % 4 != 0) {
                const int v = int(rng());
                s.push(v);
                ref.push_back(v);
            } else if (!ref.empty()) {
                ASSERT_EQ(s.pop(), ref.back());
                ref.pop_back();
            }
            ASSERT_EQ(s.size(), ref.size());
        }
    }
    while (!ref.empty()) {
        ASSERT_EQ(s.pop(), ref.back());
        ref.pop_back();
    }
    EXPECT_TRUE(s.empty());
}

TEST(FillRuns, PackedRecordsKeepTheLargestColumns)
{
    EXPECT_TRUE(PackedFillSpan::fits(65536, 65536));
    EXPECT_FALSE(PackedFillSpan::fits(65537, 10));
    EXPECT_FALSE(PackedFillSpan::fits(10, 65537));
    FillSpan f;
    f.y = 65535, f.x1 = 0, f.x2 = 65535, f.flags = ScanBelow | ScanAboveOutsideParent, f.px1 = 7, f.px2 = 65534;
    const FillSpan g = PackedFillSpan::pack(f).unpack();
    EXPECT_EQ(g.y, f.y);
    EXPECT_EQ(g.x1, f.x1);
    EXPECT_EQ(g.x2, f.x2);
    EXPECT_EQ(g.flags, f.flags);
    EXPECT_EQ(g.px1, f.px1);
    EXPECT_EQ(g.px2, f.px2);
}
