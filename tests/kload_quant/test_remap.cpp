// Remapping to a colour map and Floyd-Steinberg dithering.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kload_quantize.h"
#include "quant_test_util.h"

using qt::Rgb;

namespace {

// Palettes that stress the cell cache: entries closer than one 4-level cell,
// repeats, a single entry and full random maps.
std::vector<std::vector<unsigned char>> palettes()
{
    std::vector<std::vector<unsigned char>> out;
    // The fixed seed makes each call return the same maps. It also restarts the generator, so a
    // caller that needs its own random sequence must draw it before calling here.
    kp_srand(2024);
    // Tests pick maps by position, so the order matters: 0 to 6 are these sizes (index 4 has 64
    // entries), 7 is the cluster and 8 the repeats.
    for (int n : {1, 2, 3, 7, 64, 255, 256}) {
        std::vector<unsigned char> m(3 * (size_t)n);
        for (auto &c : m)
            c = (unsigned char)(kp_rand() & 255);
        out.push_back(m);
    }
    {
        std::vector<unsigned char> m; // a tight cluster: 27 entries one level apart
        for (int r = 0; r < 3; r++)
            for (int g = 0; g < 3; g++)
                for (int b = 0; b < 3; b++)
                    m.insert(m.end(), {(unsigned char)(100 + r), (unsigned char)(101 + g), (unsigned char)(102 + b)});
        out.push_back(m);
    }
    {
        std::vector<unsigned char> m; // repeats: the lower index must win
        // Forty entries hold just five colours, (0, 0, 77) to (240, 120, 77), so indices 5 to 39
        // duplicate 0 to 4.
        for (int i = 0; i < 40; i++)
            m.insert(m.end(), {(unsigned char)(i % 5 * 60), (unsigned char)(i % 5 * 30), 77});
        out.push_back(m);
    }
    return out;
}

// Plain reference of the error diffusion (same weights, clamping and sampling).
// With psize 4 and flags, pixels of alpha 0 take the first flagged entry and
// diffuse nothing, and flagged entries are never chosen for others.
std::vector<int> referenceDither(const std::vector<unsigned char> &src, int sw, int sh, int dw, int dh,
                                 const unsigned char *cmap, int n, int s, int psize = 3,
                                 const unsigned char *flags = nullptr)
{
    // Stays -1 unless psize is 4, flags are given and some entry is flagged. Every later
    // transparency check tests te >= 0, so in the other cases alpha is ignored.
    int te = -1;
    for (int e = 0; psize == 4 && flags && e < n && te < 0; e++)
        if (flags[e])
            te = e;
    // v / 2^k rounded to nearest, halves away from zero
    auto shr = [](int v, int k) { return v >= 0 ? (v + (1 << (k - 1))) >> k : -((-v + (1 << (k - 1))) >> k); };
    // Keeps working values in byte range after each added share, which also bounds the error a
    // pixel can pass on.
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    // One spare column on each side and one spare row below let the diffusion write to x - 1, x +
    // 1 and y + 1 without edge tests. Picture column x therefore lives at x + 1.
    std::vector<int> work((size_t)(dw + 2) * (dh + 1) * 3);
    auto W = [&](int x, int y, int c) -> int & { return work[((size_t)y * (dw + 2) + x) * 3 + c]; };
    for (int y = 0; y < dh; y++) {
        // Sampling takes the source row at or above the scaled position: 4 rows from 9 read rows
        // 0, 2, 4 and 6. The product is formed in 64 bits so that it cannot overflow an int.
        int sy = (int)((long long)y * sh / dh);
        for (int x = 0; x < dw + 2; x++) {
            // The spare columns copy the edge pixels. No index is chosen from them; they just
            // absorb error that leaves the picture.
            int k = x == 0 ? 0 : x == dw + 1 ? dw - 1 : x - 1;
            int sx = (int)((long long)k * sw / dw);
            for (int c = 0; c < 3; c++)
                W(x, y, c) = src[((size_t)sy * sw + sx) * psize + c];
        }
    }
    std::vector<int> out((size_t)dw * dh);
    for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++) {
            int sy = (int)((long long)y * sh / dh), sx = (int)((long long)x * sw / dw);
            // Alpha comes from the sampled source pixel, since the work buffer holds three
            // channels. The fixed 4 is right because te >= 0 implies psize 4.
            if (te >= 0 && src[((size_t)sy * sw + sx) * 4 + 3] == 0) {
                out[(size_t)y * dw + x] = te;
                // Skipping the rest drops any error already collected here and leaves the
                // neighbours as they were.
                continue;
            }
            // The look-up uses the working value, which includes error from the left and from the
            // row above, not the source colour.
            int e = qt::bruteNearest(cmap, n, W(x + 1, y, 0), W(x + 1, y, 1), W(x + 1, y, 2),
                                     te >= 0 ? flags : nullptr);
            out[(size_t)y * dw + x] = e;
            for (int c = 0; c < 3; c++) {
                // Positive when the chosen entry is darker than the wanted value, so the
                // neighbours are then raised.
                int err = W(x + 1, y, c) - cmap[3 * e + c];
                // Shares are sixteenths of the error, scaled by s / 16. For err 100 the right
                // neighbour gets (700 + 8) >> 4 = 44 at strength 16 and (5600 + 128) >> 8 = 22 at
                // strength 8. At 16 both formulas give the same result; at 0 every share is 0.
                int f7 = s == 16 ? shr(7 * err, 4) : shr(s * 7 * err, 8);
                int f3 = s == 16 ? shr(3 * err, 4) : shr(s * 3 * err, 8);
                int f5 = s == 16 ? shr(5 * err, 4) : shr(s * 5 * err, 8);
                int f1 = s == 16 ? shr(err, 4) : shr(s * err, 8);
                // The sum is clamped after each addition, so the order in which shares arrive
                // affects the result: 250 + 10 - 10 ends at 245, not 250. Any change to the scan
                // order or to these four lines can break the exact comparisons below.
                W(x + 2, y, c) = clamp(W(x + 2, y, c) + f7);
                W(x, y + 1, c) = clamp(W(x, y + 1, c) + f3);
                W(x + 1, y + 1, c) = clamp(W(x + 1, y + 1, c) + f5);
                W(x + 2, y + 1, c) = clamp(W(x + 2, y + 1, c) + f1);
            }
        }
    return out;
}

} // namespace

TEST(Remap, NearestEntryMatchesBruteForce)
{
    // every colour of a 1-level grid around the clusters plus random colours
    std::vector<unsigned char> px;
    // The grid covers 96 to 107 in each channel, 1728 colours, and so encloses the cluster map,
    // whose channels run from 100 to 104.
    for (int r = 96; r < 108; r++)
        for (int g = 96; g < 108; g++)
            for (int b = 96; b < 108; b++)
                px.insert(px.end(), {(unsigned char)r, (unsigned char)g, (unsigned char)b});
    kp_srand(99);
    auto rnd = qt::randomPixels(20000, 3);
    px.insert(px.end(), rnd.begin(), rnd.end());
    // 1728 grid colours and 20000 random ones make 21728 pixels, exactly 1358 rows of 16. A total
    // not divisible by 16 would leave the last pixels untested.
    const int w = 16, h = (int)(px.size() / 3 / w);
    int table = 0;
    for (const auto &pal : palettes()) {
        SCOPED_TRACE("palette " + std::to_string(table++));
        int n = (int)(pal.size() / 3);
        // 0xEE is 238, which is no valid index in the smaller maps, so a pixel that is never
        // written fails the comparison there.
        std::vector<unsigned char> idx((size_t)w * h, 0xEE);
        ASSERT_EQ(trueColorRemapToCmap(px.data(), w * 3, idx.data(), w, w, h, pal.data(), n, 0), 1);
        for (int i = 0; i < w * h; i++)
            ASSERT_EQ(idx[i], qt::bruteNearest(pal.data(), n, px[3 * i], px[3 * i + 1], px[3 * i + 2])) << i;
        // the dither with strength 0 uses the same look-up, noise has no effect
        std::vector<unsigned char> dix((size_t)w * h, 0xEE);
        ASSERT_EQ(colorQuantizeDitherFS(px.data(), w * 3, dix.data(), w, w, h, w, h, pal.data(), n, 0, 60), 1);
        EXPECT_EQ(idx, dix);
    }
}

TEST(Remap, SameCellDifferentEntries)
{
    // 100 and 103 share a 6-bit cell, yet each has its own exact entry
    auto pal = qt::mapOf({{100, 100, 100}, {103, 103, 103}});
    // 100 >> 2 and 103 >> 2 are both 25. The pixels come in the reverse order of the map, so one
    // answer kept for the whole cell would give the same index twice and fail.
    unsigned char px[6] = {103, 103, 103, 100, 100, 100};
    unsigned char idx[2];
    ASSERT_EQ(trueColorRemapToCmap(px, 6, idx, 2, 2, 1, pal.data(), 2, 0), 1);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 0);
}

TEST(Remap, RgbaTransparency)
{
    // entry 1 is flagged and equals the opaque colour exactly; it is never chosen for it
    auto pal = qt::mapOf({{200, 0, 0}, {10, 10, 10}, {0, 0, 0}, {0, 0, 250}});
    unsigned char flags[256] = {0};
    flags[1] = 1;
    flags[3] = 1;
    // The alphas are 255, 0, 128 and 1. Just the exact value 0 counts as transparent; the other
    // three pixels must be matched by colour among the unflagged entries.
    const unsigned char px[] = {10, 10, 10, 255, 50, 60, 70, 0, 0, 0, 250, 128, 190, 0, 0, 1};
    unsigned char idx[4];
    ASSERT_EQ(RGBARemapToCmap(px, 16, idx, 4, 4, 1, pal.data(), 4, flags, 0), 1);
    // Entry 1 would be an exact match but is flagged, so black at index 2 is the closest one left.
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(idx[1], 1); // alpha 0: the first flagged entry
    EXPECT_EQ(idx[2], 2); // flagged blue skipped
    EXPECT_EQ(idx[3], 0);
    unsigned char didx[4];
    // With strength 0 and no noise the dither must agree with the plain remap, including its
    // handling of alpha.
    ASSERT_EQ(RGBAcolorQuantizeDitherFS(px, 16, didx, 4, 4, 1, 4, 1, pal.data(), 4, flags, 0, 0), 1);
    EXPECT_EQ(std::vector<unsigned char>(idx, idx + 4), std::vector<unsigned char>(didx, didx + 4));

    // dithering: a transparent pixel takes no error and passes none on
    {
        // Entries 0 and 2 are both black, so the index alone shows whether a pixel was matched by
        // colour or treated as transparent.
        auto bwt = qt::mapOf({{0, 0, 0}, {255, 255, 255}, {0, 0, 0}});
        unsigned char tf[256] = {0};
        tf[2] = 1;
        const unsigned char row[] = {100, 100, 100, 255, 200, 200, 200, 0, 10, 10, 10, 255};
        unsigned char out[3];
        ASSERT_EQ(RGBAcolorQuantizeDitherFS(row, 12, out, 3, 3, 1, 3, 1, bwt.data(), 3, tf, 16, 0), 1);
        // The first pixel goes to black and offers 44 to its neighbour. That one has alpha 0,
        // takes entry 2 and drops the 44, so the third is still 10 and goes to black.
        EXPECT_EQ((std::vector<int>(out, out + 3)), (std::vector<int>{0, 2, 0}));
    }

    // every entry flagged: alpha 0 gets the first one, no entry qualifies for the rest (0)
    unsigned char all[256];
    std::fill(all, all + 256, 1);
    ASSERT_EQ(RGBARemapToCmap(px, 16, idx, 4, 4, 1, pal.data(), 4, all, 0), 1);
    EXPECT_EQ((std::vector<int>(idx, idx + 4)), (std::vector<int>{0, 0, 0, 0}));
    // Among the four entries 1 and 3 are flagged again, as at the start, so the first results
    // return even though the flags past the map's end are still set.
    all[0] = 0;
    all[2] = 0;
    ASSERT_EQ(RGBARemapToCmap(px, 16, idx, 4, 4, 1, pal.data(), 4, all, 0), 1);
    EXPECT_EQ((std::vector<int>(idx, idx + 4)), (std::vector<int>{2, 1, 2, 0}));

    // flags without a flagged entry: plain RGB behaviour
    unsigned char none[256] = {0};
    ASSERT_EQ(RGBARemapToCmap(px, 16, idx, 4, 4, 1, pal.data(), 4, none, 0), 1);
    // With nothing flagged alpha plays no part, and the exact matches at entries 1 and 3 become
    // available.
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 1); // (50, 60, 70) nearest is (10, 10, 10)
    EXPECT_EQ(idx[2], 3);
}

TEST(Remap, NoiseAndBadArguments)
{
    // grey 127 lies nearer black; noise moves some pixels over to white
    std::vector<unsigned char> px(64 * 64 * 3, 127);
    auto pal = qt::mapOf({{0, 0, 0}, {255, 255, 255}});
    std::vector<unsigned char> idx(64 * 64);
    ASSERT_EQ(trueColorRemapToCmap(px.data(), 192, idx.data(), 64, 64, 64, pal.data(), 2, 0), 1);
    EXPECT_EQ(std::count(idx.begin(), idx.end(), 1), 0);
    ASSERT_EQ(trueColorRemapToCmap(px.data(), 192, idx.data(), 64, 64, 64, pal.data(), 2, 500), 1); // clamped to 100
    // The count depends on random noise, so the limits are wide: more than 819 and fewer than 3276
    // of the 4096 pixels.
    long whites = std::count(idx.begin(), idx.end(), 1);
    EXPECT_GT(whites, 64 * 64 / 5);
    EXPECT_LT(whites, 64 * 64 * 4 / 5);

    // Each call below has one bad argument: a null pointer, an empty map or a zero target size. It
    // must return 0 and write nothing; 7 is no index of a two-entry map, so a stray write would
    // show in the last check.
    unsigned char keep[4] = {7, 7, 7, 7};
    EXPECT_EQ(trueColorRemapToCmap(nullptr, 6, keep, 2, 2, 2, pal.data(), 2, 0), 0);
    EXPECT_EQ(trueColorRemapToCmap(px.data(), 6, nullptr, 2, 2, 2, pal.data(), 2, 0), 0);
    EXPECT_EQ(trueColorRemapToCmap(px.data(), 6, keep, 2, 2, 2, nullptr, 2, 0), 0);
    EXPECT_EQ(trueColorRemapToCmap(px.data(), 6, keep, 2, 2, 2, pal.data(), 0, 0), 0);
    EXPECT_EQ(colorQuantizeDitherFS(px.data(), 6, keep, 2, 2, 2, 0, 2, pal.data(), 2, 16, 0), 0);
    EXPECT_EQ(colorQuantizeDitherFS(px.data(), 6, keep, 2, 2, 2, 2, 0, pal.data(), 2, 16, 0), 0);
    EXPECT_EQ(std::vector<unsigned char>(keep, keep + 4), std::vector<unsigned char>(4, 7));
}

TEST(Dither, ErrorDiffusionOnSmallPictures)
{
    auto bw = qt::mapOf({{0, 0, 0}, {255, 255, 255}});
    {
        // 2 x 1 grey 100: 100 -> black, error 100 * 7 / 16 lifts the next pixel to 143 -> white
        unsigned char px[6] = {100, 100, 100, 100, 100, 100};
        unsigned char idx[2], ridx[2];
        ASSERT_EQ(colorQuantizeDitherFS(px, 6, idx, 2, 2, 1, 2, 1, bw.data(), 2, 16, 0), 1);
        EXPECT_EQ(idx[0], 0);
        EXPECT_EQ(idx[1], 1);
        // The plain remap sends both pixels to black, which shows that the white one above comes
        // from the diffused error alone.
        ASSERT_EQ(trueColorRemapToCmap(px, 6, ridx, 2, 2, 1, bw.data(), 2, 0), 1);
        EXPECT_EQ(ridx[0], 0);
        EXPECT_EQ(ridx[1], 0);
    }
    {
        // 3 x 2 grey 100 worked by hand: 0 1 0 / 0 1 0
        std::vector<unsigned char> px(3 * 2 * 3, 100);
        unsigned char idx[6];
        ASSERT_EQ(colorQuantizeDitherFS(px.data(), 9, idx, 3, 3, 2, 3, 2, bw.data(), 2, 16, 0), 1);
        // When each pixel's turn comes its working value is 100, 144, 51 in the first row and 110,
        // 129, 54 in the second. Just 144 and 129 lie nearer to white.
        EXPECT_EQ(std::vector<unsigned char>(idx, idx + 6), (std::vector<unsigned char>{0, 1, 0, 0, 1, 0}));
    }
    // random pictures, palettes, strengths and scales against the reference
    struct Case {
        // The first three cases keep the size and vary the strength; the others double the
        // columns, drop rows, and finally shrink the width while stretching the height.
        int sw, sh, dw, dh, strength;
    } cases[] = {{9, 7, 9, 7, 16}, {9, 7, 9, 7, 8}, {9, 7, 9, 7, 1}, {5, 6, 10, 6, 16}, {8, 9, 8, 4, 16},
                 {7, 5, 3, 11, 12}};
    kp_srand(5);
    auto pals = palettes();
    for (const auto &c : cases) {
        // Picks maps 2, 5 and 8: three entries, 255 entries and the one with repeats.
        for (size_t p = 2; p < pals.size(); p += 3) {
            SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " s"
                                              << c.strength << " palette " << p);
            auto src = qt::randomPixels(c.sw * c.sh, 3);
            int n = (int)(pals[p].size() / 3);
            std::vector<unsigned char> idx((size_t)c.dw * c.dh);
            ASSERT_EQ(colorQuantizeDitherFS(src.data(), c.sw * 3, idx.data(), c.dw, c.sw, c.sh, c.dw, c.dh,
                                            pals[p].data(), n, c.strength, 0),
                      1);
            auto ref = referenceDither(src, c.sw, c.sh, c.dw, c.dh, pals[p].data(), n, c.strength);
            EXPECT_EQ(std::vector<int>(idx.begin(), idx.end()), ref);
        }
    }
}

// Smooth colours with noise, like a photograph; a quarter of the pixels
// transparent in RGBA.
static std::vector<unsigned char> photoLike(int w, int h, int psize, int seed)
{
    std::vector<unsigned char> v((size_t)w * h * psize);
    // Seeding here makes a picture depend on its arguments alone, whatever was drawn before. The
    // seed also shifts the red channel by seed % 20.
    kp_srand((unsigned)seed);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = &v[((size_t)y * w + x) * psize];
            // Red grows with x, green with y and blue along the diagonal, so neighbouring pixels
            // stay close while the whole picture spreads over many colours.
            int c[3] = {x * 230 / w + seed % 20, y * 200 / h + 30, 40 + (x + 2 * y) * 170 / (w + 2 * h)};
            for (int k = 0; k < 3; k++)
                p[k] = (unsigned char)std::clamp(c[k] + (int)(kp_rand() % 41) - 20, 0, 255);
            // The alpha draw takes an extra random number per pixel, so the RGB and RGBA pictures
            // of one seed have different noise.
            if (psize == 4)
                p[3] = kp_rand() % 4 == 0 ? 0 : 255;
        }
    return v;
}

TEST(Dither, PhotographsMatchTheReference)
{
    // Pictures large enough to reach thousands of cells, to full maps: the
    // picture's own, random ones and a tight cluster, with and without
    // transparency, at several strengths and scales.
    struct Case {
        // The last field chooses the map: 0 is built from the picture, 1 is random with 256
        // entries and 2 is the tight cluster.
        int sw, sh, dw, dh, strength, psize, map;
    } cases[] = {{96, 80, 96, 80, 16, 3, 0}, {96, 80, 96, 80, 16, 3, 1}, {96, 80, 96, 80, 6, 3, 0},
                 {70, 90, 140, 45, 16, 3, 2}, {96, 80, 96, 80, 16, 4, 0}, {80, 64, 57, 99, 11, 4, 1},
                 {96, 80, 96, 80, 0, 4, 0}};
    int seed = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " s"
                                          << c.strength << " psize " << c.psize << " map " << c.map);
        auto src = photoLike(c.sw, c.sh, c.psize, seed++);
        std::vector<unsigned char> pal(768);
        unsigned char flags[256] = {0};
        int n = 256;
        if (c.map == 0) {
            // No index buffer is passed, as just the map is wanted. n goes in as 256 by address,
            // and the calls below use the count it holds afterwards.
            ASSERT_EQ(c.psize == 4 ? colorQuantizeRGBA(src.data(), c.sw * 4, nullptr, 0, c.sw, c.sh, pal.data(), &n,
                                                       flags)
                                   : colorQuantize(src.data(), c.sw * 3, nullptr, 0, c.sw, c.sh, pal.data(), &n),
                      1);
        } else if (c.map == 1) {
            // These draws continue the sequence photoLike seeded, so the random map is the same in
            // every run.
            for (auto &v : pal)
                v = (unsigned char)(kp_rand() & 255);
            // Flags a single entry, and just for RGBA: transparent pixels must get 200 and no
            // other pixel may.
            flags[200] = c.psize == 4;
        } else {
            // Index 7 is the 27-entry cluster, so pal shrinks to 81 bytes and n must follow. The
            // call reseeds the generator, which does no harm because photoLike seeds it again for
            // the next case.
            pal = palettes()[7];
            n = (int)(pal.size() / 3);
        }
        std::vector<unsigned char> idx((size_t)c.dw * c.dh);
        // One call serves both pixel sizes. For psize 3 the flags are all zero, and the reference
        // ignores them as well.
        ASSERT_EQ(colorQuantizeDitherFS_Internal(src.data(), c.psize, c.sw * c.psize, idx.data(), c.dw, c.sw, c.sh,
                                                 c.dw, c.dh, pal.data(), n, flags, c.strength, 0),
                  1);
        auto ref = referenceDither(src, c.sw, c.sh, c.dw, c.dh, pal.data(), n, c.strength, c.psize, flags);
        ASSERT_EQ(std::vector<int>(idx.begin(), idx.end()), ref);
        // The 16-bit form takes three-byte pixels and no flags, so it can be compared in the RGB
        // cases alone.
        if (c.psize == 3) {
            std::vector<unsigned short> i16((size_t)c.dw * c.dh);
            ASSERT_EQ(colorQuantizeDitherFS16(src.data(), c.sw * 3, i16.data(), c.dw, c.sw, c.sh, c.dw, c.dh,
                                              pal.data(), n, c.strength, 0),
                      1);
            EXPECT_EQ(std::vector<int>(i16.begin(), i16.end()), ref);
        }
    }
}

TEST(Dither, SamplingRepeatsAndSkips)
{
    // strength 0: the scaled picture is a plain remap of the sampled pixels
    kp_srand(11);
    // Drawn before palettes() is called, because that call restarts the generator with its own
    // seed.
    auto src = qt::randomPixels(6 * 8, 3);
    auto pal = palettes()[4];
    int n = (int)(pal.size() / 3);
    std::vector<unsigned char> full(6 * 8);
    ASSERT_EQ(trueColorRemapToCmap(src.data(), 18, full.data(), 6, 6, 8, pal.data(), n, 0), 1);
    // The last row ends at 2 * 13 + 12 = 38, so 41 elements suffice. A stride wider than the row
    // catches code that uses the width in its place.
    std::vector<unsigned char> idx(12 * 3 + 5); // dst 12 x 3 with a stride of 13
    ASSERT_EQ(colorQuantizeDitherFS(src.data(), 18, idx.data(), 13, 6, 8, 12, 3, pal.data(), n, 0, 0), 1);
    for (int m = 0; m < 3; m++)
        for (int x = 0; x < 12; x++)
            EXPECT_EQ(idx[(size_t)m * 13 + x], full[(size_t)(m * 8 / 3) * 6 + x / 2]) << m << "," << x;
}

TEST(Dither, SixteenBitIndices)
{
    // 300 entries; strength 0 gives the nearest entry, indices past 255 included
    std::vector<unsigned char> pal;
    // The casts wrap, so red starts again at entry 20 (260 becomes 4) and green at entry 37 (259
    // becomes 3). This spreads the entries past 255 among the others.
    for (int i = 0; i < 300; i++)
        pal.insert(pal.end(), {(unsigned char)(i * 13), (unsigned char)(i * 7), (unsigned char)(i / 2)});
    kp_srand(3);
    auto src = qt::randomPixels(40 * 30, 3);
    std::vector<unsigned short> idx(41 * 30);
    ASSERT_EQ(colorQuantizeDitherFS16(src.data(), 120, idx.data(), 41, 40, 30, 40, 30, pal.data(), 300, 0, 0), 1);
    // Records that some pixel really chose an entry above 255; otherwise the test could pass
    // without ever needing 16 bits.
    bool high = false;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++) {
            const unsigned char *p = &src[((size_t)y * 40 + x) * 3];
            int got = idx[(size_t)y * 41 + x];
            ASSERT_EQ(got, qt::bruteNearest(pal.data(), 300, p[0], p[1], p[2]));
            high |= got > 255;
        }
    EXPECT_TRUE(high);
    // full strength stays within the map
    ASSERT_EQ(colorQuantizeDitherFS16(src.data(), 120, idx.data(), 41, 40, 30, 40, 30, pal.data(), 300, 16, 30), 1);
    // Noise is on in this call and the reference does not model it, so just the index range is
    // checked.
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++)
            ASSERT_LT(idx[(size_t)y * 41 + x], 300);
}

TEST(Dither, ChannelMeansKeptWithinHalfALevel)
{
    // Error shares rounded down drift a dithered picture darker; rounded to
    // nearest the mean of every channel stays put.
    const int w = 160, h = 120;
    std::vector<unsigned char> gradient((size_t)w * h * 4), noisy((size_t)w * h * 4);
    kp_srand(77);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *g = &gradient[((size_t)y * w + x) * 4];
            g[0] = (unsigned char)(x * 255 / (w - 1));
            g[1] = (unsigned char)(y * 255 / (h - 1));
            // Blue runs from 64 to 191, while red and green cover the full range from 0 to 255.
            g[2] = (unsigned char)(64 + (x + y) * 127 / (w + h - 2));
            g[3] = 255;
            unsigned char *n = &noisy[((size_t)y * w + x) * 4];
            // The channels centre on 96, 116 and 136 with up to 40 either way, so values stay
            // within 56 to 176 and the clamp never cuts the noise.
            for (int c = 0; c < 3; c++)
                n[c] = (unsigned char)std::clamp(96 + c * 20 + (int)(kp_rand() % 81) - 40, 0, 255);
            n[3] = 255;
        }
    // 16 entries: 2 x 2 x 4 levels spanning the cube
    std::vector<Rgb> cols;
    // Each channel has entries at both 0 and 255, so any channel mean a picture can have is within
    // the map's reach.
    for (int r : {0, 255})
        for (int g : {0, 255})
            for (int b : {0, 85, 170, 255})
                cols.push_back({r, g, b});
    auto pal = qt::mapOf(cols);
    const std::array<unsigned char, 256> noFlags{};

    // Drops alpha so that the three-byte calls see the same colours as the four-byte ones and
    // share one expected mean.
    auto rgbOf = [](const std::vector<unsigned char> &rgba) {
        std::vector<unsigned char> rgb;
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgb.insert(rgb.end(), rgba.begin() + (long)i, rgba.begin() + (long)i + 3);
        return rgb;
    };
    for (const auto *pic : {&gradient, &noisy}) {
        std::vector<unsigned char> rgb = rgbOf(*pic);
        double want[3] = {0, 0, 0};
        for (size_t i = 0; i < rgb.size(); i += 3)
            for (int c = 0; c < 3; c++)
                want[c] += rgb[i + (size_t)c];
        // The forms are the 8-bit RGB call, the RGBA call with no entry flagged, the internal call
        // with null flags and the 16-bit call. All must keep the means alike.
        for (int form = 0; form < 4; form++) {
            SCOPED_TRACE(::testing::Message() << (pic == &gradient ? "gradient" : "noisy") << ", form " << form);
            std::vector<int> idx((size_t)w * h);
            std::vector<unsigned char> i8((size_t)w * h);
            std::vector<unsigned short> i16((size_t)w * h);
            int ok = 0;
            switch (form) {
            case 0:
                ok = colorQuantizeDitherFS(rgb.data(), w * 3, i8.data(), w, w, h, w, h, pal.data(), 16, 16, 0);
                break;
            case 1:
                ok = RGBAcolorQuantizeDitherFS(pic->data(), w * 4, i8.data(), w, w, h, w, h, pal.data(), 16,
                                               noFlags.data(), 16, 0);
                break;
            case 2:
                ok = colorQuantizeDitherFS_Internal(pic->data(), 4, w * 4, i8.data(), w, w, h, w, h, pal.data(), 16,
                                                    nullptr, 16, 0);
                break;
            default:
                ok = colorQuantizeDitherFS16(rgb.data(), w * 3, i16.data(), w, w, h, w, h, pal.data(), 16, 16, 0);
                break;
            }
            ASSERT_EQ(ok, 1);
            for (size_t i = 0; i < idx.size(); i++)
                idx[i] = form == 3 ? i16[i] : i8[i];
            double got[3] = {0, 0, 0};
            for (int e : idx) {
                // Must come before the look-up below, as a larger index would read past the 48
                // bytes of pal.
                ASSERT_LT(e, 16);
                for (int c = 0; c < 3; c++)
                    got[c] += pal[3 * (size_t)e + (size_t)c];
            }
            // The sums cover 19200 pixels, so half a level allows a total drift of 9600 per
            // channel.
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(got[c] / (w * h), want[c] / (w * h), 0.5) << "channel " << c;
        }
    }
}
