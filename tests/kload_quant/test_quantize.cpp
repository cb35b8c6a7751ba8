// Colour quantisation: exact colours, box splitting, transparency and the
// in-place shortening of a colour map.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "kload_quantize.h"
#include "quant_test_util.h"

using qt::Rgb;

namespace {

struct Picture {
    int w, h, psize, stride;
    std::vector<unsigned char> px;
    Picture(int w_, int h_, int psize_, int pad = 0)
        : w(w_), h(h_), psize(psize_), stride(w_ * psize_ + pad), px((size_t)stride * h_, 0)
    {
    }
    unsigned char *at(int x, int y) { return px.data() + (size_t)y * stride + (size_t)x * psize; }
    void set(int x, int y, Rgb c, int a = 255)
    {
        unsigned char *p = at(x, y);
        p[0] = (unsigned char)c.r, p[1] = (unsigned char)c.g, p[2] = (unsigned char)c.b;
        if (psize == 4)
            p[3] = (unsigned char)a;
    }
};

std::vector<Rgb> distinctColours(int n)
{
    std::vector<Rgb> v;
    for (int i = 0; i < n; i++)
        v.push_back({(i * 37) & 255, (i * 11 + 3) & 255, i >> 8 ? 200 : i / 2});
    return v;
}

// Every pixel's index must be below count and be its nearest entry.
void expectNearestIndices(Picture &p, const std::vector<unsigned char> &idx, int istride,
                          const std::array<unsigned char, 768> &cmap, int count)
{
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            const unsigned char *c = p.at(x, y);
            int got = idx[(size_t)y * istride + x];
            ASSERT_LT(got, count);
            ASSERT_EQ(qt::dist2(cmap.data() + 3 * got, c[0], c[1], c[2]),
                      qt::dist2(cmap.data() + 3 * qt::bruteNearest(cmap.data(), count, c[0], c[1], c[2]), c[0], c[1],
                                c[2]))
                << "pixel " << x << "," << y;
        }
}

} // namespace

TEST(Quantize, ExactColoursUpToTheLimitThenBoxes)
{
    for (int n : {1, 5, 256}) {
        auto cols = distinctColours(n + 1);
        Picture p(n + 3, 2, 3);
        // first appearance order differs from colour order: walk backwards
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++)
                p.set(x, y, cols[(n - 1 - (x + y * p.w) % n)]);
        std::vector<unsigned char> idx((size_t)p.w * p.h, 0xEE);
        std::array<unsigned char, 768> cmap{};
        int count = n;
        ASSERT_EQ(colorQuantize(p.px.data(), p.stride, idx.data(), p.w, p.w, p.h, cmap.data(), &count), 1);
        ASSERT_EQ(count, n);
        for (int e = 0; e < n; e++) {
            Rgb c = cols[n - 1 - e];
            EXPECT_EQ(cmap[3 * e], c.r);
            EXPECT_EQ(cmap[3 * e + 1], c.g);
            EXPECT_EQ(cmap[3 * e + 2], c.b);
        }
        for (int i = 0; i < p.w * p.h; i++)
            ASSERT_EQ(idx[i], i % n);

        if (n == 1)
            continue;
        // one more distinct colour: box splitting, at most n entries
        p.set(p.w - 1, p.h - 1, cols[n]);
        count = n;
        ASSERT_EQ(colorQuantize(p.px.data(), p.stride, idx.data(), p.w, p.w, p.h, cmap.data(), &count), 1);
        EXPECT_GE(count, 1);
        EXPECT_LE(count, n);
        expectNearestIndices(p, idx, p.w, cmap, count);
    }
}

TEST(Quantize, BoxSplitFindsSeparatedClusters)
{
    // Two clusters of four close colours each; two entries asked.
    Picture p(8, 8, 3, 5);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            int k = (x + y) & 3;
            if (x < 4)
                p.set(x, y, {20 + 4 * k, 30, 40});
            else
                p.set(x, y, {220, 200 + 4 * k, 180});
        }
    std::vector<unsigned char> idx(8 * 8);
    std::array<unsigned char, 768> cmap{};
    int count = 2;
    ASSERT_EQ(colorQuantize(p.px.data(), p.stride, idx.data(), 8, 8, 8, cmap.data(), &count), 1);
    ASSERT_EQ(count, 2);
    int left = idx[0], right = idx[7];
    EXPECT_NE(left, right);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(idx[y * 8 + x], x < 4 ? left : right);
    // each entry is the cluster mean on the 6-bit grid, scaled back
    EXPECT_NEAR(cmap[3 * left], 26, 4);
    EXPECT_NEAR(cmap[3 * left + 1], 30, 4);
    EXPECT_NEAR(cmap[3 * right + 1], 206, 4);
    EXPECT_NEAR(cmap[3 * right + 2], 180, 4);

    // colour map only: same entries, indices untouched
    std::array<unsigned char, 768> cmap2{};
    int count2 = 2;
    ASSERT_EQ(colorQuantize(p.px.data(), p.stride, nullptr, 0, 8, 8, cmap2.data(), &count2), 1);
    EXPECT_EQ(count2, 2);
    EXPECT_TRUE(std::equal(cmap.begin(), cmap.begin() + 6, cmap2.begin()));
}

TEST(Quantize, NoisyPictureGetsNearestEntries)
{
    kp_srand(7);
    for (int want : {2, 16, 128, 256}) {
        Picture p(61, 47, 3, 3);
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++)
                p.set(x, y, {x * 4 + (kp_rand() & 15), y * 5 + (kp_rand() & 15), (x * y) & 255});
        std::vector<unsigned char> idx((size_t)p.w * p.h);
        std::array<unsigned char, 768> cmap{};
        int count = want;
        ASSERT_EQ(colorQuantize(p.px.data(), p.stride, idx.data(), p.w, p.w, p.h, cmap.data(), &count), 1);
        EXPECT_GT(count, want / 2);
        EXPECT_LE(count, want);
        expectNearestIndices(p, idx, p.w, cmap, count);
    }
}

TEST(Quantize, OneCellOrNearlyOneColourGivesOneBox)
{
    {
        Picture p(4, 1, 3);
        for (int x = 0; x < 4; x++)
            p.set(x, 0, {x, x, x}); // all in cell 0
        std::vector<unsigned char> idx(4, 9);
        std::array<unsigned char, 768> cmap{};
        int count = 2;
        ASSERT_EQ(colorQuantize(p.px.data(), p.stride, idx.data(), 4, 4, 1, cmap.data(), &count), 1);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(std::vector<unsigned char>(4, 0), idx);
    }
    {
        // 500,000 white pixels and three one cell off: variance per pixel too small to split
        Picture p(1000, 500, 3);
        std::fill(p.px.begin(), p.px.end(), 255);
        p.set(1, 1, {251, 255, 255});
        p.set(2, 1, {255, 251, 255});
        p.set(3, 1, {255, 255, 251});
        std::array<unsigned char, 768> cmap{};
        int count = 2;
        ASSERT_EQ(colorQuantize(p.px.data(), p.stride, nullptr, 0, p.w, p.h, cmap.data(), &count), 1);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(cmap[0], 255);
    }
}

TEST(Quantize, RgbaTransparentEntryOnBothPaths)
{
    // transparent, black, red, green, each in equal shares
    const Rgb cols[3] = {{0, 0, 0}, {250, 0, 0}, {0, 250, 0}};
    Picture p(8, 2, 4);
    for (int x = 0; x < 8; x++)
        for (int y = 0; y < 2; y++) {
            if (x % 4 == 0)
                p.set(x, y, {90, 90, 90}, 0);
            else
                p.set(x, y, cols[x % 4 - 1], x == 1 ? 7 : 255); // partial alpha counts as opaque
        }
    std::vector<unsigned char> idx(16);
    std::array<unsigned char, 768> cmap{};
    std::array<unsigned char, 256> flags;
    flags.fill(9);
    int count = 4;
    ASSERT_EQ(colorQuantizeRGBA(p.px.data(), p.stride, idx.data(), 8, 8, 2, cmap.data(), &count, flags.data()), 1);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(cmap[0] | cmap[1] | cmap[2], 0);
    for (int e = 1; e < 256; e++)
        EXPECT_EQ(flags[e], 0) << e;
    for (int e = 1; e < 4; e++) {
        EXPECT_EQ(cmap[3 * e], cols[e - 1].r);
        EXPECT_EQ(cmap[3 * e + 1], cols[e - 1].g);
    }
    // opaque black next to a transparent pixel has its own entry
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(idx[2], 2);
    EXPECT_EQ(idx[3], 3);

    // count 3: box path with two boxes, transparent entry last
    flags.fill(9);
    count = 3;
    ASSERT_EQ(colorQuantizeRGBA(p.px.data(), p.stride, idx.data(), 8, 8, 2, cmap.data(), &count, flags.data()), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(cmap[6] | cmap[7] | cmap[8], 0);
    for (int i = 0; i < 16; i++) {
        if (i % 8 % 4 == 0)
            EXPECT_EQ(idx[i], 2) << i;
        else
            EXPECT_LT(idx[i], 2) << i;
    }

    // without flags alpha is ignored: four colours, exact
    count = 4;
    ASSERT_EQ(colorQuantizeRGBA(p.px.data(), p.stride, idx.data(), 8, 8, 2, cmap.data(), &count, nullptr), 1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(cmap[0], 90);
}

TEST(Quantize, TransparentPixelsDoNotDrawEntries)
{
    // A large hidden white area under alpha 0 must not pull an entry to white.
    Picture p(30, 30, 4);
    const Rgb cols[3] = {{240, 0, 0}, {0, 240, 0}, {0, 0, 240}};
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 30; x++)
            if (y < 3)
                p.set(x, y, cols[x % 3]);
            else
                p.set(x, y, {255, 255, 255}, 0);
    std::vector<unsigned char> idx(900);
    std::array<unsigned char, 768> cmap{};
    std::array<unsigned char, 256> flags{};
    int count = 3;
    ASSERT_EQ(colorQuantizeRGBA(p.px.data(), p.stride, idx.data(), 30, 30, 30, cmap.data(), &count, flags.data()), 1);
    ASSERT_EQ(count, 3);
    for (int e = 0; e < 2; e++) {
        int sum = cmap[3 * e] + cmap[3 * e + 1] + cmap[3 * e + 2];
        EXPECT_LT(sum, 500) << "entry " << e << " drawn towards the hidden white";
    }
    // all pixels transparent: the transparent entry alone, with or without
    // index rows
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 30; x++)
            p.at(x, y)[3] = 0;
    for (unsigned char *rows : {idx.data(), (unsigned char *)nullptr}) {
        count = 2;
        flags.fill(9);
        ASSERT_EQ(colorQuantizeRGBA(p.px.data(), p.stride, rows, 30, 30, 30, cmap.data(), &count, flags.data()), 1);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(flags[0], 1);
        EXPECT_EQ(flags[1], 0);
    }
}

TEST(Quantize, ColourMappedModeShortensTheMap)
{
    // 10 x 6 index rows with 2 bytes of padding; 6 colours in two groups
    const int w = 10, h = 6, stride = 12;
    const Rgb old[6] = {{10, 10, 10}, {14, 12, 10}, {200, 40, 40}, {204, 44, 40}, {40, 40, 220}, {44, 40, 216}};
    std::array<unsigned char, 768> cmap{};
    for (int v = 0; v < 256; v++)
        cmap[3 * v] = cmap[3 * v + 1] = cmap[3 * v + 2] = (unsigned char)(255 - v / 8);
    for (int v = 0; v < 6; v++)
        cmap[3 * v] = (unsigned char)old[v].r, cmap[3 * v + 1] = (unsigned char)old[v].g,
        cmap[3 * v + 2] = (unsigned char)old[v].b;
    auto oldMap = cmap;
    std::vector<unsigned char> idx((size_t)stride * h, 200); // padding holds index 200
    std::vector<int> uses(6, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int v = (x * 7 + y * 3) % 10;
            static const int pick[10] = {0, 0, 0, 1, 2, 3, 3, 4, 4, 5}; // one colour of each pair dominates
            v = pick[v];
            idx[(size_t)y * stride + x] = (unsigned char)v;
            uses[v]++;
        }
    auto before = idx;
    int count = 3;
    ASSERT_EQ(colorQuantize(nullptr, 0, idx.data(), stride, w, h, cmap.data(), &count), 1);
    ASSERT_EQ(count, 3);
    int entryOf[6] = {-1, -1, -1, -1, -1, -1};
    for (size_t i = 0; i < idx.size(); i++) {
        ASSERT_LT(idx[i], count) << "byte " << i; // padding bytes included
        if (i % stride < (size_t)w) {
            int v = before[i];
            if (entryOf[v] < 0)
                entryOf[v] = idx[i];
            ASSERT_EQ(idx[i], entryOf[v]) << "old index " << v << " split over entries";
        }
    }
    // each pair of close colours shares one entry, the three pairs differ
    EXPECT_EQ(entryOf[0], entryOf[1]);
    EXPECT_EQ(entryOf[2], entryOf[3]);
    EXPECT_EQ(entryOf[4], entryOf[5]);
    EXPECT_EQ((std::set<int>{entryOf[0], entryOf[2], entryOf[4]}).size(), 3u);
    // each new entry is the most used old colour of its group
    for (int g = 0; g < 3; g++) {
        int v = uses[2 * g] > uses[2 * g + 1] ? 2 * g : 2 * g + 1;
        int e = -1;
        for (size_t i = 0; i < idx.size(); i++)
            if (i % stride < (size_t)w && before[i] == v)
                e = idx[i];
        ASSERT_GE(e, 0);
        EXPECT_EQ(cmap[3 * e], old[v].r) << "group " << g;
        EXPECT_EQ(cmap[3 * e + 1], old[v].g);
        EXPECT_EQ(cmap[3 * e + 2], old[v].b);
    }
    for (int k = 3 * count; k < 768; k++)
        ASSERT_EQ(cmap[k], oldMap[k]) << "entries from the count on keep their colours";
}

TEST(Quantize, UnusableArgumentsFailWithCountZero)
{
    std::array<unsigned char, 768> cmap{};
    unsigned char px[12] = {0};
    unsigned char idx[4];
    int count = 5;
    EXPECT_EQ(colorQuantize(nullptr, 0, nullptr, 0, 2, 2, cmap.data(), &count), 0);
    EXPECT_EQ(count, 0);
    count = 5;
    EXPECT_EQ(colorQuantize(px, 6, idx, 2, 0, 2, cmap.data(), &count), 0);
    EXPECT_EQ(count, 0);
    count = 5;
    // in-place rows that would overlap
    EXPECT_EQ(colorQuantize(nullptr, 0, idx, 1, 2, 2, cmap.data(), &count), 0);
    EXPECT_EQ(count, 0);
    // counts outside 1 to 256 are brought inside
    count = 1000;
    EXPECT_EQ(colorQuantize(px, 6, idx, 2, 2, 2, cmap.data(), &count), 1);
    EXPECT_EQ(count, 1);
}

TEST(Quantize, MapOnlyCallGivesTheMapOfTheFullCall)
{
    // A design of few colours must keep them exactly when only the map is
    // asked for (a remap or dither follows); past the limit both calls split
    // boxes alike.
    struct Case {
        int colours, count, psize;
        bool transparent;
    } cases[] = {{1, 1, 3, false},  {12, 12, 3, false}, {12, 16, 3, false}, {256, 256, 3, false},
                 {13, 12, 3, false}, {12, 13, 4, true},  {12, 12, 4, true},  {12, 16, 4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.colours << " colours, count " << c.count << ", psize " << c.psize
                                          << (c.transparent ? ", transparent" : ""));
        auto cols = distinctColours(c.colours);
        Picture p(40, 9, c.psize, 5);
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) {
                int i = (x * 7 + y * 3) % c.colours;
                p.set(x, y, cols[(size_t)i], c.transparent && (x + y) % 11 == 0 ? 0 : 255);
            }
        auto run = [&](unsigned char *idx, std::array<unsigned char, 768> &cmap, std::array<unsigned char, 256> &flags) {
            cmap.fill(0x5A);
            flags.fill(9);
            int count = c.count;
            int ok = c.psize == 3
                         ? colorQuantize(p.px.data(), p.stride, idx, p.w, p.w, p.h, cmap.data(), &count)
                         : colorQuantizeRGBA(p.px.data(), p.stride, idx, p.w, p.w, p.h, cmap.data(), &count,
                                             flags.data());
            EXPECT_EQ(ok, 1);
            return count;
        };
        std::vector<unsigned char> idx((size_t)p.w * p.h);
        std::array<unsigned char, 768> fullMap, onlyMap;
        std::array<unsigned char, 256> fullFlags, onlyFlags;
        int full = run(idx.data(), fullMap, fullFlags);
        int only = run(nullptr, onlyMap, onlyFlags);
        ASSERT_EQ(only, full);
        EXPECT_TRUE(std::equal(onlyMap.begin(), onlyMap.begin() + 3 * full, fullMap.begin()));
        if (c.psize == 4) {
            EXPECT_EQ(onlyFlags, fullFlags);
        }
        if (c.colours + (c.transparent ? 1 : 0) <= c.count) {
            // the colours themselves, each pixel's exactly
            EXPECT_EQ(full, c.colours + (c.transparent ? 1 : 0));
            for (int y = 0; y < p.h; y++)
                for (int x = 0; x < p.w; x++) {
                    const unsigned char *px = p.at(x, y);
                    if (c.transparent && px[3] == 0)
                        continue;
                    const unsigned char *e = onlyMap.data() + 3 * idx[(size_t)y * p.w + x];
                    ASSERT_TRUE(e[0] == px[0] && e[1] == px[1] && e[2] == px[2]) << x << "," << y;
                }
        }
    }
}
