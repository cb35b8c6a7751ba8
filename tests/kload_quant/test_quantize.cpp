// Colour quantisation: exact colours, box splitting, transparency and the
// in-place shortening of a colour map.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "kload_quantize.h"
#include "quant_test_util.h"

using qt::Rgb;

namespace {

// Strides count bytes. With pad above zero, each row ends in pad bytes that stay zero, so a callee
// that mistakes width times pixel size for the stride reads shifted pixels.
struct Picture {
    int w, h, psize, stride;
    // Must stay declared after stride: members are initialised in declaration order, and the size
    // of px is worked out from stride.
    std::vector<unsigned char> px;
    Picture(int w_, int h_, int psize_, int pad = 0)
        : w(w_), h(h_), psize(psize_), stride(w_ * psize_ + pad), px((size_t)stride * h_, 0)
    {
    }
    unsigned char *at(int x, int y) { return px.data() + (size_t)y * stride + (size_t)x * psize; }
    // Components are cut to a byte without clamping, so callers keep them within 0 to 255. The
    // alpha argument has no effect on three-byte pixels.
    void set(int x, int y, Rgb c, int a = 255)
    {
        unsigned char *p = at(x, y);
        p[0] = (unsigned char)c.r, p[1] = (unsigned char)c.g, p[2] = (unsigned char)c.b;
        if (psize == 4)
            p[3] = (unsigned char)a;
    }
};

// Red alone tells 256 consecutive i apart, because 37 is odd. At i = 256 red and green are back at
// their values for i = 0, (0, 3), and only blue differs: 200 against 0. The colours are therefore
// distinct for the n + 1 = 257 asked for below, and up to n = 512.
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
            // Checked before the index is used to read the map. An ASSERT here leaves only this
            // helper; the calling test goes on.
            ASSERT_LT(got, count);
            // Distances are compared rather than indices, so when two entries are equally near,
            // either one passes.
            ASSERT_EQ(qt::dist2(cmap.data() + 3 * got, c[0], c[1], c[2]),
                      qt::dist2(cmap.data() + 3 * qt::bruteNearest(cmap.data(), count, c[0], c[1], c[2]), c[0], c[1],
                                c[2]))
                << "pixel " << x << "," << y;
        }
}

// Plain reference of the box splitting: the occupied cells with their pixel
// counts, every box statistic counted afresh from all cells inside the box.
struct RefBox {
    // Bounds are in 6-bit cell units and half open: lo is inside the box, up is not, and the whole
    // range of a channel is 0 to 64.
    int lo[3], up[3];
    uint64_t w;
    // Sum of squared deviations over the three channels, divided by the pixel count of the whole
    // picture and not of the box. A large box thus outweighs a small one of equal spread when the
    // next box to split is chosen.
    double var;
    float mean[3];
};

using Cells = std::vector<std::pair<uint32_t, uint64_t>>;

// Undoes the packing of cellsOf: channel 0 sits in bits 12 to 17, channel 1 in bits 6 to 11,
// channel 2 in bits 0 to 5.
inline int cellValue(uint32_t c, int ch)
{
    return (int)(c >> (12 - 6 * ch)) & 63;
}

bool inside(const RefBox &b, uint32_t c)
{
    for (int ch = 0; ch < 3; ch++)
        if (cellValue(c, ch) < b.lo[ch] || cellValue(c, ch) >= b.up[ch])
            return false;
    return true;
}

// Expects b.w to be set already and cells to contain all the occupied cells of the box; cells
// outside it are filtered out here. An empty box gets variance 0 and keeps the mean it came with,
// which avoids a division by zero.
void refStats(RefBox &b, const Cells &cells, double total)
{
    if (b.w == 0) {
        b.var = 0.0;
        return;
    }
    // Each channel is reduced to a histogram of its 64 values and its squared deviations are added
    // up. Five pixels at 10 and five at 14 have mean 12 and give 10 * 4 = 40; in a picture of 20
    // pixels that channel adds 2.0 to the variance.
    double var = 0.0;
    for (int ch = 0; ch < 3; ch++) {
        std::vector<double> m(64, 0.0);
        for (const auto &[c, v] : cells)
            if (inside(b, c))
                m[cellValue(c, ch)] += (double)v;
        double s1 = 0.0;
        for (int j = 0; j < 64; j++)
            s1 += j * m[j];
        double mean = s1 / (double)b.w;
        // Stored in single precision, which is what the split search and the final map read; the
        // deviations below use the unrounded mean.
        b.mean[ch] = (float)mean;
        for (int j = 0; j < 64; j++)
            var += (j - mean) * (j - mean) * m[j];
    }
    b.var = var / total;
}

// The map made by splitting the box of largest variance n - 1 times.
std::vector<Rgb> referenceBoxes(const Cells &cells, int n)
{
    double total = 0.0;
    for (const auto &cv : cells)
        total += (double)cv.second;
    // The first box spans the whole colour cube and holds all pixels, so with n = 1 the map is
    // simply the overall mean.
    std::vector<RefBox> boxes(1, RefBox{{0, 0, 0}, {64, 64, 64}, (uint64_t)total, 0.0, {0, 0, 0}});
    refStats(boxes[0], cells, total);
    while ((int)boxes.size() < n) {
        size_t k = 0;
        // The strict comparison keeps the earliest box on equal variance. The choice decides the
        // order of the map, which the tests compare entry by entry.
        for (size_t j = 1; j < boxes.size(); j++)
            if (boxes[j].var > boxes[k].var)
                k = j;
        RefBox p = boxes[k];
        // This box has the largest variance, so once it falls below the limit no other box is
        // worth splitting either, and the map ends up with fewer than n entries.
        if (p.var < 0.00001 || p.w == 0)
            break;
        Cells in; // the cells of the box split, all its parts' cells among them
        for (const auto &cv : cells)
            if (inside(p, cv.first))
                in.push_back(cv);
        RefBox best[2];
        double bestScore = INFINITY;
        for (int ch = 0; ch < 3; ch++) {
            int lo = p.lo[ch], up = p.up[ch];
            // A channel only one cell wide has no place for a cut.
            if (lo + 1 >= up)
                continue;
            std::vector<uint64_t> h(64, 0);
            for (const auto &[c, v] : in)
                h[cellValue(c, ch)] += v;
            float m = p.mean[ch];
            // Cuts are tried only from halfway between the lower bound and the mean to halfway
            // between the mean and the upper bound. With bounds 0 and 64 and mean 20, j runs from
            // 10 to 42.
            int start = std::max(lo, (int)(0.5 * (double)(m + (float)lo)));
            int end = std::min(up - 1, (int)(0.5 * (double)((float)up + m)));
            // The left weight starts as the full weight. If the loop stops at its first step, all
            // pixels lie at or below start, and the cut after start gives a full left half and an
            // empty right one, in agreement with this value.
            uint64_t below = 0, leftW = p.w;
            for (int j = lo; j < start; j++)
                below += h[j];
            float crit = -1.0f, moment = 0.0f;
            int split = start;
            for (int j = start; j <= end; j++) {
                below += h[j];
                // Nothing would be left for the right half, and the division by p.w - below in the
                // criterion would be by zero.
                if (below >= p.w)
                    break;
                moment += (float)((double)j * (double)h[j]) / (float)p.w;
                // The float arithmetic and its order are part of the reference: a different
                // rounding can move the maximum to another j and so change the boxes that follow.
                float c = ((m - moment) * ((float)below / (float)(p.w - below))) * (m - moment);
                // The criterion is never negative, so starting from -1 lets the first j that gets
                // here be taken even when it scores 0. Later ones must be strictly better.
                if (c > crit) {
                    crit = c, split = j, leftW = below;
                }
            }
            // Both halves begin as copies, so an empty half keeps the mean of its parent when
            // refStats leaves it alone.
            RefBox l = p, r = p;
            // The value split itself belongs to the left half: a cut at 20 in a box from 0 to 64
            // gives 0 to 21 and 21 to 64 with open upper ends.
            l.up[ch] = r.lo[ch] = split + 1;
            l.w = leftW;
            r.w = p.w - leftW;
            refStats(l, in, total);
            refStats(r, in, total);
            if (l.var + r.var < bestScore) // strictly: the earlier channel wins ties
                bestScore = l.var + r.var, best[0] = l, best[1] = r;
        }
        // Still infinite when no channel could be cut, that is, when the box is a single cell.
        if (std::isinf(bestScore))
            break;
        // The left half takes the place of its parent and the right half goes to the end. This
        // fixes the order of the entries in the map.
        boxes[k] = best[0];
        boxes.push_back(best[1]);
    }
    std::vector<Rgb> map;
    for (const auto &b : boxes) {
        int c[3];
        // Scales the 6-bit mean to 8 bits and rounds: 63 becomes 255, and 32 becomes 129.5, which
        // rounds up to 130.
        for (int ch = 0; ch < 3; ch++)
            c[ch] = std::clamp((int)(0.5 + (double)(b.mean[ch] * (255.0f / 63.0f))), 0, 255);
        map.push_back({c[0], c[1], c[2]});
    }
    return map;
}

// Only alpha 0 counts as transparent; any other alpha is counted like an opaque pixel.
// skipTransparent may be set for four-byte pixels only, as it reads a fourth byte.
Cells cellsOf(const Picture &p, bool skipTransparent)
{
    std::map<uint32_t, uint64_t> m;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
            const unsigned char *c = p.px.data() + (size_t)y * p.stride + (size_t)x * p.psize;
            if (skipTransparent && c[3] == 0)
                continue;
            // The two low bits of each component are dropped, so colours up to 3 apart can share a
            // cell. The pixel (255, 128, 4) counts in cell (63, 32, 1).
            m[(uint32_t)(c[0] >> 2) << 12 | (uint32_t)(c[1] >> 2) << 6 | (uint32_t)(c[2] >> 2)]++;
        }
    return Cells(m.begin(), m.end());
}

// Smooth colours with noise of the given spread; a share of the pixels
// transparent in RGBA.
Picture photoLike(int w, int h, int psize, int spread, int seed)
{
    Picture p(w, h, psize, 5);
    // Seeding here makes the picture depend on the arguments alone, whatever random numbers were
    // drawn before.
    kp_srand((unsigned)seed);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int c[3] = {x * 230 / w + seed % 20, y * 200 / h + 30, 40 + (x + 2 * y) * 170 / (w + 2 * h)};
            // The noise runs from -spread to +spread, and the clamp keeps the sum within the byte
            // that Picture::set stores.
            for (int k = 0; k < 3; k++)
                c[k] = std::clamp(c[k] + (int)(kp_rand() % (2 * spread + 1)) - spread, 0, 255);
            // About one pixel in five becomes transparent. Three-byte pictures draw no random
            // number for this, so their noise sequence has three draws per pixel.
            p.set(x, y, {c[0], c[1], c[2]}, psize == 4 && kp_rand() % 5 == 0 ? 0 : 255);
        }
    return p;
}

} // namespace

TEST(Quantize, ExactColoursUpToTheLimitThenBoxes)
{
    for (int n : {1, 5, 256}) {
        auto cols = distinctColours(n + 1);
        // The two rows hold 2n + 6 pixels, so each of the n colours occurs at least twice and is
        // still present after the last pixel is overwritten further down.
        Picture p(n + 3, 2, 3);
        // first appearance order differs from colour order: walk backwards
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++)
                p.set(x, y, cols[(n - 1 - (x + y * p.w) % n)]);
        std::vector<unsigned char> idx((size_t)p.w * p.h, 0xEE);
        std::array<unsigned char, 768> cmap{};
        // count is the limit on the way in and the number of entries on the way out, so it has to
        // be set again before each call.
        int count = n;
        ASSERT_EQ(colorQuantize(p.px.data(), p.stride, idx.data(), p.w, p.w, p.h, cmap.data(), &count), 1);
        ASSERT_EQ(count, n);
        // Entries must follow first appearance in row order. With n = 5 the first pixel has
        // cols[4], which becomes entry 0, and pixel i gets index i % 5.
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
        // Only a range is checked, because splitting may stop early: colours that fall into one
        // cell cannot be separated.
        EXPECT_GE(count, 1);
        EXPECT_LE(count, n);
        expectNearestIndices(p, idx, p.w, cmap, count);
    }
}

TEST(Quantize, BoxSplitFindsSeparatedClusters)
{
    // Two clusters of four close colours each; two entries asked.
    Picture p(8, 8, 3, 5);
    // Eight colours against a count of 2 force the box path. The clusters lie far apart while
    // their members are one cell apart, so the first cut has to fall between them.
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
    // The first and last pixel of the top row stand for the two halves. Which half gets entry 0 is
    // left open.
    int left = idx[0], right = idx[7];
    EXPECT_NE(left, right);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(idx[y * 8 + x], x < 4 ? left : right);
    // each entry is the cluster mean on the 6-bit grid, scaled back
    EXPECT_NEAR(cmap[3 * left], 26, 4);
    // Green 30 is cell 7, which scales to 28. On the right, 200 to 212 are cells 50 to 53 with
    // mean 51.5, which scales to 208; hence the tolerance of 4 around the 8-bit mean.
    EXPECT_NEAR(cmap[3 * left + 1], 30, 4);
    EXPECT_NEAR(cmap[3 * right + 1], 206, 4);
    EXPECT_NEAR(cmap[3 * right + 2], 180, 4);

    // colour map only: same entries, indices untouched
    std::array<unsigned char, 768> cmap2{};
    int count2 = 2;
    ASSERT_EQ(colorQuantize(p.px.data(), p.stride, nullptr, 0, 8, 8, cmap2.data(), &count2), 1);
    EXPECT_EQ(count2, 2);
    // Two entries of three bytes each; what lies behind them in the map is not compared.
    EXPECT_TRUE(std::equal(cmap.begin(), cmap.begin() + 6, cmap2.begin()));
}

TEST(Quantize, NoisyPictureGetsNearestEntries)
{
    // Seeded once for the whole loop, so each size asked for meets different but repeatable noise.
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
        // Guards against splitting that gives up early on a picture with plenty of cells. For 2 it
        // demands both entries.
        EXPECT_GT(count, want / 2);
        EXPECT_LE(count, want);
        expectNearestIndices(p, idx, p.w, cmap, count);
    }
}

TEST(Quantize, OneCellOrNearlyOneColourGivesOneBox)
{
    {
        // Four distinct colours exceed the count of 2, so the exact path is out. They share one
        // cell, whose variance is 0, and the box path stops at a single box.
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
        // White is 63 in each channel and the three odd pixels are 62 in one. Each channel then
        // contributes about 1 / 500,000, together 0.000006, which is below the limit of 0.00001
        // used in referenceBoxes.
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
    // The 9 shows whether the call writes all 256 flags, those past the count included, rather
    // than only setting the transparent one.
    flags.fill(9);
    // Exactly enough: three opaque colours and the transparent entry.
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
    // Four entries would be needed for exact colours. One of the three is reserved for
    // transparency, which leaves two boxes for black, red and green.
    count = 3;
    ASSERT_EQ(colorQuantizeRGBA(p.px.data(), p.stride, idx.data(), 8, 8, 2, cmap.data(), &count, flags.data()), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(cmap[6] | cmap[7] | cmap[8], 0);
    for (int i = 0; i < 16; i++) {
        // i % 8 is the column, and each fourth column is transparent.
        if (i % 8 % 4 == 0)
            EXPECT_EQ(idx[i], 2) << i;
        else
            EXPECT_LT(idx[i], 2) << i;
    }

    // without flags alpha is ignored: four colours, exact
    count = 4;
    // The hidden (90, 90, 90) now counts as a colour of its own, and being the first pixel it
    // supplies entry 0.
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
    // Three opaque colours plus the transparent entry make four, so a count of 3 takes the box
    // path with two boxes.
    int count = 3;
    ASSERT_EQ(colorQuantizeRGBA(p.px.data(), p.stride, idx.data(), 30, 30, 30, cmap.data(), &count, flags.data()), 1);
    ASSERT_EQ(count, 3);
    for (int e = 0; e < 2; e++) {
        // Any mixture of the three opaque colours sums to about 243, whereas white sums to 765. A
        // sum of 500 or more would mean that the 810 hidden pixels had been counted.
        int sum = cmap[3 * e] + cmap[3 * e + 1] + cmap[3 * e + 2];
        EXPECT_LT(sum, 500) << "entry " << e << " drawn towards the hidden white";
    }
    // all pixels transparent: the transparent entry alone, with or without
    // index rows
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 30; x++)
            p.at(x, y)[3] = 0;
    // The cast gives both elements of the list the same type, without which the loop would not
    // compile.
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
    // The unused entries get light greys that differ from the six colours, so that the check at
    // the end can tell whether they were touched.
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
            // 7 and 10 have no common factor, so each row meets all ten values of v once. Over six
            // rows the old colours are used 18, 6, 6, 12, 12 and 6 times.
            int v = (x * 7 + y * 3) % 10;
            static const int pick[10] = {0, 0, 0, 1, 2, 3, 3, 4, 4, 5}; // one colour of each pair dominates
            v = pick[v];
            idx[(size_t)y * stride + x] = (unsigned char)v;
            uses[v]++;
        }
    auto before = idx;
    int count = 3;
    // Null pixels select the mode in which the index rows and the map are both input and output,
    // hence the copies taken before the call.
    ASSERT_EQ(colorQuantize(nullptr, 0, idx.data(), stride, w, h, cmap.data(), &count), 1);
    ASSERT_EQ(count, 3);
    int entryOf[6] = {-1, -1, -1, -1, -1, -1};
    for (size_t i = 0; i < idx.size(); i++) {
        // The padding held 200, which would point past the shortened map if only the visible
        // pixels were rewritten.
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
        // The winners are old colours 0, 3 and 4. Group 1, for example, must become exactly (204,
        // 44, 40), used 12 times against 6, and not a mean of the two.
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
    // Set to a non-zero value before each failing call, so that the zero afterwards must come from
    // the call.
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
    // The limit of 1000 is accepted as 256. All four pixels are black, so one entry comes back.
    EXPECT_EQ(colorQuantize(px, 6, idx, 2, 2, 2, cmap.data(), &count), 1);
    EXPECT_EQ(count, 1);
}

TEST(Quantize, MapOnlyCallGivesTheMapOfTheFullCall)
{
    // A design of few colours must keep them exactly when only the map is
    // asked for (a remap or dither follows); past the limit both calls split
    // boxes alike.
    struct Case {
        // The cases sit on both sides of the limit. Twelve colours with transparency need 13
        // entries, so a count of 13 is exact while 12 already splits boxes; without transparency,
        // 12 is enough.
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
                // All colours occur even when there are 256 of them: x * 7 + y * 3 takes each
                // value from 18 to 273, which covers every remainder once.
                int i = (x * 7 + y * 3) % c.colours;
                p.set(x, y, cols[(size_t)i], c.transparent && (x + y) % 11 == 0 ? 0 : 255);
            }
        auto run = [&](unsigned char *idx, std::array<unsigned char, 768> &cmap, std::array<unsigned char, 256> &flags) {
            // Both runs start from the same filler, so values left over from another run cannot
            // make the results agree.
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
        // Only the RGBA call is given the flags; for three-byte pixels both arrays would merely
        // hold the filler.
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
                    // Indices of the full call are looked up in the map of the map-only call, so
                    // this also shows that the two maps can be exchanged.
                    const unsigned char *e = onlyMap.data() + 3 * idx[(size_t)y * p.w + x];
                    ASSERT_TRUE(e[0] == px[0] && e[1] == px[1] && e[2] == px[2]) << x << "," << y;
                }
        }
    }
}

TEST(Quantize, BoxSplittingMatchesTheReference)
{
    // Pictures from icon size to past the size whose cells are sorted rather
    // than counted, with few and many cells, RGB and RGBA with transparent
    // pixels, against the plain splitting: map, count and nearest indices.
    struct Case {
        int w, h, psize, spread, count;
    } cases[] = {{120, 90, 3, 20, 128}, {120, 90, 3, 3, 256}, {40, 30, 3, 60, 17}, {260, 256, 3, 12, 256},
                 {300, 250, 4, 8, 128}, {90, 120, 4, 30, 2},  {64, 64, 3, 90, 255}, {257, 256, 3, 1, 200}};
    int seed = 3;
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " psize " << c.psize << " spread " << c.spread
                                          << " count " << c.count);
        Picture p = photoLike(c.w, c.h, c.psize, c.spread, seed++);
        const bool rgba = c.psize == 4;
        // An entry is set aside only if a pixel with alpha 0 really occurs, so the reference is
        // asked for one box fewer only in that case.
        bool trans = false;
        for (int y = 0; y < p.h && rgba; y++)
            for (int x = 0; x < p.w; x++)
                trans |= p.at(x, y)[3] == 0;
        auto want = referenceBoxes(cellsOf(p, trans), c.count - (trans ? 1 : 0));
        std::array<unsigned char, 768> cmap{}, mapOnly{};
        std::array<unsigned char, 256> flags{}, flagsOnly{};
        // Index rows are three longer than the picture, which keeps the index stride apart from
        // the width as well as from the pixel stride.
        std::vector<unsigned char> idx((size_t)(c.w + 3) * c.h, 0xEE);
        int count = c.count, countOnly = c.count;
        if (rgba) {
            ASSERT_EQ(colorQuantizeRGBA(p.px.data(), p.stride, idx.data(), c.w + 3, c.w, c.h, cmap.data(), &count,
                                        flags.data()),
                      1);
            ASSERT_EQ(colorQuantizeRGBA(p.px.data(), p.stride, nullptr, 0, c.w, c.h, mapOnly.data(), &countOnly,
                                        flagsOnly.data()),
                      1);
        } else {
            ASSERT_EQ(colorQuantize(p.px.data(), p.stride, idx.data(), c.w + 3, c.w, c.h, cmap.data(), &count), 1);
            ASSERT_EQ(colorQuantize(p.px.data(), p.stride, nullptr, 0, c.w, c.h, mapOnly.data(), &countOnly), 1);
        }
        ASSERT_EQ(count, (int)want.size() + (trans ? 1 : 0));
        ASSERT_EQ(countOnly, count);
        // Exact equality, with no tolerance: a different cut, tie or rounding anywhere in the
        // splitting shows up here.
        for (size_t e = 0; e < want.size(); e++) {
            EXPECT_EQ(cmap[3 * e], want[e].r) << "entry " << e;
            EXPECT_EQ(cmap[3 * e + 1], want[e].g) << "entry " << e;
            EXPECT_EQ(cmap[3 * e + 2], want[e].b) << "entry " << e;
        }
        EXPECT_TRUE(std::equal(cmap.begin(), cmap.begin() + 3 * count, mapOnly.begin()));
        EXPECT_EQ(flags, flagsOnly);
        const int t = (int)want.size();
        if (trans) {
            EXPECT_EQ(flags[t], 1);
        }
        // Keeps the transparent entry, stored as black, out of the search, so that dark opaque
        // pixels are expected at a visible entry.
        const unsigned char *skip = trans ? flags.data() : nullptr;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                const unsigned char *q = p.at(x, y);
                // Stricter than expectNearestIndices: the index itself must match, so equally near
                // entries have to be resolved as bruteNearest does.
                int e = trans && q[3] == 0 ? t : qt::bruteNearest(cmap.data(), count, q[0], q[1], q[2], skip);
                ASSERT_EQ(idx[(size_t)y * (c.w + 3) + x], e) << "pixel " << x << "," << y;
            }
    }
    // colour-mapped mode: the cells of the old colours weighted by their use
    std::array<unsigned char, 768> old{};
    for (auto &v : old)
        v = (unsigned char)(kp_rand() & 255);
    const int w = 50, h = 40;
    std::vector<unsigned char> idx((size_t)w * h);
    std::map<uint32_t, uint64_t> m;
    for (auto &v : idx) {
        // Most indices fall among the first 32 and about one in seven is drawn from all 256, which
        // makes the weights of the old colours very uneven.
        v = (unsigned char)(kp_rand() % 7 == 0 ? kp_rand() & 255 : kp_rand() & 31);
        // Old colours that share a cell add up their uses there, so the reference sees one
        // weighted cell.
        m[(uint32_t)(old[3 * v] >> 2) << 12 | (uint32_t)(old[3 * v + 1] >> 2) << 6 | (uint32_t)(old[3 * v + 2] >> 2)]++;
    }
    auto want = referenceBoxes(Cells(m.begin(), m.end()), 40);
    auto cmap = old;
    auto before = idx;
    int count = 40;
    ASSERT_EQ(colorQuantize(nullptr, 0, idx.data(), w, w, h, cmap.data(), &count), 1);
    ASSERT_EQ(count, (int)want.size());
    // The expected index is the nearest box mean. It cannot be taken from cmap after the call,
    // since that then holds chosen old colours instead of the means.
    auto boxMap = qt::mapOf(want);
    for (size_t i = 0; i < idx.size(); i++) {
        int v = before[i];
        ASSERT_EQ(idx[i], qt::bruteNearest(boxMap.data(), count, old[3 * v], old[3 * v + 1], old[3 * v + 2])) << i;
    }
}

// Every colour call that takes rows at a stride refuses a stride smaller
// than a row before it reads or writes any: each buffer here holds exactly
// height rows at the stride given, so a call that went on would run off it.
TEST(Strides, AStrideSmallerThanARowIsRefused)
{
    const int w = 16, h = 8;
    const std::array<unsigned char, 768> map = qt::mapOf({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}});
    struct Case {
        const char *what;
        // pixelStride is given for three-byte pixels and scaled for four: half a row is 24 bytes
        // in the first case and 32 in the second.
        int pixelStride, indexStride;
    } cases[] = {
        {"pixels at half a row", w * 3 / 2, w},
        {"indices at half a row", w * 3, w / 2},
        {"pixels at a stride of 0", 0, w},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int psize : {3, 4}) {
            SCOPED_TRACE(psize);
            const int pstride = c.pixelStride * psize / 3;
            std::vector<unsigned char> px = qt::randomPixels(std::max(1, pstride * h / psize), psize);
            // Trims or extends the buffer to exactly h rows at the short stride. At stride 0 one
            // byte remains, because an empty vector may return a null pointer, and null pixels
            // would select the in-place mode instead.
            px.resize(size_t(pstride) * h + (pstride ? 0 : 1));
            std::vector<unsigned char> idx(size_t(c.indexStride) * h, 0xCD);
            const std::vector<unsigned char> untouched = idx;
            // A copy, because the quantiser writes to its map, while the remap and dither calls
            // below read the original one.
            std::array<unsigned char, 768> cmap = map;
            unsigned char flags[256] = {};
            int count = 8;
            EXPECT_EQ(psize == 3 ? colorQuantize(px.data(), pstride, idx.data(), c.indexStride, w, h, cmap.data(), &count)
                                 : colorQuantizeRGBA(px.data(), pstride, idx.data(), c.indexStride, w, h, cmap.data(),
                                                     &count, flags),
                      0);
            EXPECT_EQ(count, 0);
            // Compared after each call, so a partial write is pinned to the call that made it.
            EXPECT_EQ(idx, untouched);
            EXPECT_EQ(psize == 3 ? trueColorRemapToCmap(px.data(), pstride, idx.data(), c.indexStride, w, h, map.data(), 3, 0)
                                 : RGBARemapToCmap(px.data(), pstride, idx.data(), c.indexStride, w, h, map.data(), 3,
                                                   nullptr, 0),
                      0);
            EXPECT_EQ(idx, untouched);
            EXPECT_EQ(colorQuantizeDitherFS_Internal(px.data(), psize, pstride, idx.data(), c.indexStride, w, h, w, h,
                                                     map.data(), 3, nullptr, 16, 0),
                      0);
            EXPECT_EQ(idx, untouched);
            // The 16-bit call has no pixel size argument and is tried with three-byte pixels only.
            // Its index buffer counts the stride in elements, not bytes.
            if (psize == 3) {
                std::vector<unsigned short> idx16(size_t(c.indexStride) * h, 0xCDCD);
                const std::vector<unsigned short> untouched16 = idx16;
                EXPECT_EQ(colorQuantizeDitherFS16(px.data(), pstride, idx16.data(), c.indexStride, w, h, w, h,
                                                  map.data(), 3, 16, 0),
                          0);
                EXPECT_EQ(idx16, untouched16);
            }
        }
    }
    // The index rows alone, quantised in place, at half a row.
    std::vector<unsigned char> idx(size_t(w / 2) * h, 1);
    std::array<unsigned char, 768> cmap = map;
    int count = 2;
    EXPECT_EQ(colorQuantize(nullptr, 0, idx.data(), w / 2, w, h, cmap.data(), &count), 0);
    EXPECT_EQ(count, 0);
}
