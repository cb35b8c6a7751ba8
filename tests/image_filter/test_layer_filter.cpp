/*
 * Drives the layer filters by their numeric codes through fx::run and checks the pixels they
 * leave. Small ramps, where a pixel's value names the column or row it came from, give exact
 * expected rows. Noisy pictures check broader rules, such as an inverse restoring the image or
 * protected pixels staying put. Filters that draw random numbers need kp_srand beforehand to be
 * repeatable, and the last test hashes a whole chain of filters per depth.
 */
#include <gtest/gtest.h>

#include "filter_fixtures.h"

namespace {

// Returns one picture per pixel type: 16-colour indexed, 24-bit and 32-bit.
std::vector<KanvoxImage> allKinds(int w, int h, unsigned seed)
{
    return {fx::noisyIndexed(w, h, 16, seed), fx::noisy(w, h, 24, seed), fx::noisy(w, h, 32, seed)};
}

}  // namespace

TEST(LayerFilter, UnusedCodesChangeNothing)
{
    std::vector<uint32_t> codes = {18, 19, 48, 49, 106, 107, 1000, 0xFFFFFFFFu};
    for (uint32_t op = 63; op <= 69; ++op)
        codes.push_back(op);
    for (uint32_t op = 83; op <= 89; ++op)
        codes.push_back(op);
    for (KanvoxImage& img : allKinds(9, 7, 3)) {
        const std::vector<uint8_t> before = fx::bytes(img);
        for (uint32_t op : codes) {
            kp_srand(1);
            // Turns on the three options as well, so that no option gives an unused code an
            // effect.
            fx::run(img, op, 1, 2, 3, 3, 3, nullptr, true, true, true);
            EXPECT_EQ(fx::bytes(img), before) << "op " << op << " type " << int(img.type());
            // Draws one number after the filter, reseeds and draws again. The two agree when the
            // filter took nothing from the sequence; otherwise an unused code would shift the
            // results of later random filters.
            const int next = kp_rand();
            kp_srand(1);
            EXPECT_EQ(next, kp_rand()) << "op " << op << " drew random numbers";
        }
    }
}

// Runs a filter and then the code named as its inverse with the same parameters and protection,
// and expects the original bytes. The check in between that the image did change keeps a filter
// that does nothing from passing.
TEST(LayerFilter, InverseCodesRestoreTheImage)
{
    uint8_t prot[256] = {};
    prot[2] = prot[5] = 1;
    struct Case {
        uint32_t op;
        int a, b, c;
        bool indexedToo;  // exact on indexed images with protected colours as well
    } cases[] = {
        {20, 3, 0, 0, true},  {20, 0, 0, 0, true},  {20, 40, 0, 0, true}, {22, 0, 2, 0, true},
        {22, 0, 13, 0, true}, {13, 2, 0, 0, false}, {13, 0, 3, 0, false}, {13, 0, 0, 5, false},
        {15, 0, 3, 0, false}, {15, 2, 0, 2, false}, {15, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        for (KanvoxImage& img : allKinds(11, 7, c.op)) {
            const bool indexed = img.type() == CMAP;
            // With protected colours the shears 13 and 15 report no inverse for an indexed image,
            // so the assertion below would fail for them.
            if (indexed && !c.indexedToo)
                continue;
            const std::vector<uint8_t> before = fx::bytes(img);
            const int inverse = layerFilterInverseCode(c.op, img, prot);
            ASSERT_EQ(inverse, int(c.op) + 1);
            fx::run(img, c.op, 0, 0, c.a, c.b, c.c, prot);
            EXPECT_NE(fx::bytes(img), before) << c.op;
            fx::run(img, uint32_t(inverse), 0, 0, c.a, c.b, c.c, prot);
            EXPECT_EQ(fx::bytes(img), before) << "op " << c.op << " a " << c.a << " type " << int(img.type());
        }
    }
}

TEST(LayerFilter, ShearsOfProtectedIndexedImagesNeedAnImageUndo)
{
    uint8_t prot[256] = {};
    KanvoxImage indexed = fx::noisyIndexed(4, 4, 4, 1);
    KanvoxImage rgb = fx::noisy(4, 4, 24, 1);
    EXPECT_EQ(layerFilterInverseCode(13, indexed, prot), 14);
    EXPECT_EQ(layerFilterInverseCode(16, indexed, nullptr), 15);
    // Index 200 lies outside the four colours of this picture, yet it still rules out the inverse:
    // the answer depends on the protection table, not on the pixels present. The 24-bit image
    // ignores the table.
    prot[200] = 1;
    for (uint32_t op : {13u, 14u, 15u, 16u})
        EXPECT_EQ(layerFilterInverseCode(op, indexed, prot), -1) << op;
    EXPECT_EQ(layerFilterInverseCode(14, rgb, prot), 13);
    EXPECT_EQ(layerFilterInverseCode(21, indexed, prot), 20);
    EXPECT_EQ(layerFilterInverseCode(23, indexed, prot), 22);
    for (uint32_t op : {0u, 9u, 17u, 24u, 26u, 105u})
        EXPECT_EQ(layerFilterInverseCode(op, rgb, nullptr), -1) << op;

    // why: a protected pixel blocks the row, and shearing back loses what passed it
    prot[200] = 0;
    prot[3] = 1;
    KanvoxImage img = fx::indexed(4, 2, 4, [](int x, int) { return x; });
    // Row 0 moves left by one. Columns 0 and 1 take 1 and 2, column 2 would take the protected 3
    // and keeps its 2, and column 3 stays. The 0 is now gone, so shearing back cannot recover it.
    fx::run(img, 13, 0, 0, 1, 0, 0, prot);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{1, 2, 2, 3}));
    fx::run(img, 14, 0, 0, 1, 0, 0, prot);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{1, 1, 2, 3}));
}

TEST(LayerFilter, ShearRowsMovesTopRowsMost)
{
    KanvoxImage img = fx::indexed(4, 4, 4, [](int x, int) { return x; });
    // With a = 2 the shift changes every two rows: the upper pair moves left by one with wrapping,
    // the lower pair stays.
    fx::run(img, 13, 0, 0, 2, 0, 0);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(fx::row(img, 1), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(fx::row(img, 2), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(fx::row(img, 3), (std::vector<int>{0, 1, 2, 3}));

    // a large multiplier must not overflow the shift
    KanvoxImage wide = fx::noisy(7, 3, 24, 4);
    const std::vector<uint8_t> before = fx::bytes(wide);
    // Twice 1 << 30 already exceeds the largest 32-bit int. Code 14 runs first here, so this also
    // shows that 13 undoes 14.
    fx::run(wide, 14, 0, 0, 1, 0, 1 << 30);
    fx::run(wide, 13, 0, 0, 1, 0, 1 << 30);
    EXPECT_EQ(fx::bytes(wide), before);
}

TEST(LayerFilter, GatherAndInterleaveRows)
{
    for (KanvoxImage img : allKinds(3, 6, 9)) {
        std::vector<std::vector<uint8_t>> rows;
        // Saves the rows first, because the filter works in place. Output row y must then equal
        // old row order[y]: with a step of 2 the even rows come first, then the odd ones.
        for (int y = 0; y < 6; ++y)
            rows.emplace_back(img.scanLine(y), img.scanLine(y) + img.bytesPerLine());
        fx::run(img, 24, 0, 0, 0, 2, 0);
        const int order[6] = {0, 2, 4, 1, 3, 5};
        for (int y = 0; y < 6; ++y)
            EXPECT_EQ(std::vector<uint8_t>(img.scanLine(y), img.scanLine(y) + img.bytesPerLine()),
                      rows[size_t(order[y])])
                << y;
        fx::run(img, 26, 0, 0, 0, 2, 0);
        for (int y = 0; y < 6; ++y)
            EXPECT_EQ(std::vector<uint8_t>(img.scanLine(y), img.scanLine(y) + img.bytesPerLine()), rows[size_t(y)]);
    }
    // columns, indexed only
    KanvoxImage img = fx::indexed(6, 1, 8, [](int x, int) { return x; });
    // The column versions take their step from a, whereas the row versions above take it from b.
    fx::run(img, 25, 0, 0, 2, 0, 0);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{0, 2, 4, 1, 3, 5}));
    fx::run(img, 27, 0, 0, 2, 0, 0);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(LayerFilter, MirroredSegments)
{
    auto line = [] { return fx::indexed(7, 1, 8, [](int x, int) { return x; }); };
    // With c = 0, a is the segment length; with c = 1 it is the number of segments. Seven pixels
    // in segments of 3 leave a single 6 at the end, which mirrors onto itself.
    struct Case {
        int a, c;
        std::vector<int> row;
    } cases[] = {
        {3, 0, {2, 1, 0, 5, 4, 3, 6}},
        {0, 0, {1, 0, 3, 2, 5, 4, 6}},  // segments of at least 2
        {2, 1, {2, 1, 0, 6, 5, 4, 3}},  // two parts: 3 and 4 pixels
        {1 << 30, 1, {0, 1, 2, 3, 4, 5, 6}},  // more parts than pixels
    };
    for (const Case& c : cases) {
        KanvoxImage img = line();
        fx::run(img, 34, 0, 0, c.a, 0, c.c);
        EXPECT_EQ(fx::row(img, 0), c.row) << c.a << " " << c.c;
    }
    uint8_t prot[256] = {};
    prot[0] = 1;
    KanvoxImage img = line();
    // Mirroring the first segment would swap columns 0 and 2. Column 0 is protected, so its
    // partner stays as well, while the second segment is mirrored as usual.
    fx::run(img, 34, 0, 0, 3, 0, 0, prot);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{0, 1, 2, 5, 4, 3, 6}));

    KanvoxImage rows = fx::indexed(1, 5, 8, [](int, int y) { return y; });
    fx::run(rows, 35, 0, 0, 0, 2, 0);
    EXPECT_EQ(fx::bytes(rows)[0], 1);
    EXPECT_EQ(rows.scanLine(4)[0], 4);
}

// Checks protection in both directions: a protected pixel keeps its place, and its colour is not
// copied to other places either. Testing the first half alone would miss a filter that smears
// protected pixels over their neighbours.
TEST(LayerFilter, MovingFiltersKeepProtectedPixels)
{
    uint8_t prot[256] = {};
    prot[3] = 1;
    const uint32_t ops[] = {0, 1, 28, 29, 31, 32, 42, 43, 7, 8, 9, 13, 14, 15, 16};
    for (uint32_t op : ops) {
        for (bool progressive : {false, true}) {
            kp_srand(op + 1);
            KanvoxImage img = fx::noisyIndexed(16, 12, 6, op);
            const std::vector<uint8_t> before = fx::bytes(img);
            fx::run(img, op, 0, 0, 4, 3, 5, prot, false, false, progressive);
            const std::vector<uint8_t> after = fx::bytes(img);
            EXPECT_NE(after, before) << op;
            for (size_t i = 0; i < before.size(); ++i) {
                if (before[i] == 3)
                    EXPECT_EQ(after[i], 3) << "op " << op << " at " << i;
                else
                    EXPECT_NE(after[i], 3) << "op " << op << " at " << i;
            }
        }
    }
}

TEST(LayerFilter, DisplacementRewritesOnlyShiftedRows)
{
    // Cosine rows with amplitude 2 over 4 rows: offsets 2, 1, 0, 0.
    KanvoxImage img = fx::indexed(5, 4, 8, [](int x, int) { return x; });
    // A row with offset 2 reads from x + 2 and wraps at the width of 5, so columns 3 and 4 receive
    // 0 and 1.
    fx::run(img, 31, 0, 0, 1, 2, 2);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{2, 3, 4, 0, 1}));
    EXPECT_EQ(fx::row(img, 1), (std::vector<int>{1, 2, 3, 4, 0}));
    EXPECT_EQ(fx::row(img, 2), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(fx::row(img, 3), (std::vector<int>{0, 1, 2, 3, 4}));

    // both directions: every output pixel is one of the image's pixels
    KanvoxImage im = fx::indexed(8, 6, 64, [](int x, int y) { return x + 8 * y; });
    fx::run(im, 33, 0, 0, 1, 2, 3);
    EXPECT_NE(fx::bytes(im), fx::bytes(fx::indexed(8, 6, 64, [](int x, int y) { return x + 8 * y; })));
    for (uint8_t v : fx::bytes(im))
        EXPECT_LT(v, 48);
}

TEST(LayerFilter, JitterAndDiffusion)
{
    // progressive jitter leaves the first line alone
    for (KanvoxImage& img : allKinds(20, 6, 5)) {
        const std::vector<uint8_t> first(img.scanLine(0), img.scanLine(0) + img.bytesPerLine());
        kp_srand(2);
        fx::run(img, 7, 0, 0, 6, 0, 0, nullptr, false, false, true);
        EXPECT_EQ(std::vector<uint8_t>(img.scanLine(0), img.scanLine(0) + img.bytesPerLine()), first);
    }
    // diffusion samples across the border only on tiled layers
    auto stripe = [] { return fx::indexed(8, 64, 4, [](int x, int) { return x == 7 ? 2 : 1; }); };
    for (bool tiles : {false, true}) {
        kp_srand(11);
        KanvoxImage img = stripe();
        fx::run(img, 9, 0, 0, 1, 1, 0, nullptr, false, false, false, tiles);
        int leftTwos = 0;
        for (int y = 0; y < 64; ++y)
            leftTwos += img.scanLine(y)[0] == 2;
        if (tiles)
            EXPECT_GT(leftTwos, 0);
        else
            EXPECT_EQ(leftTwos, 0);
    }
    // radii beyond the 8-bit offsets are limited instead of wrapping
    KanvoxImage rgb = fx::noisy(40, 30, 24, 6);
    kp_srand(4);
    fx::run(rgb, 9, 0, 0, 300, 1000, 0);
    // Checks merely that the run ends with an image; the pixel values are left open.
    EXPECT_FALSE(rgb.isNull());
}

// Applies the steps one after another to the same picture, so each works on the output and the
// random state left by the one before. Changing the step order, or how many random numbers a
// filter draws, can change the hashes.
TEST(LayerFilter, GoldenResultWithFixedSeed)
{
    struct Step {
        uint32_t op;
        int a, b, c;
        bool c1, c2, c3;
    } steps[] = {
        {0, 2, 3, 4, false, false, false},  {42, 3, 2, 5, false, false, true}, {7, 3, 0, 0, false, false, false},
        {9, 2, 3, 0, false, false, false},  {8, 0, 2, 0, false, false, true},  {2, 2, 2, 3, false, false, false},
        {13, 3, 0, 0, false, false, false}, {34, 3, 0, 0, false, false, false},
    };
    uint8_t prot[256] = {};
    prot[4] = 1;
    auto result = [&](int depth) {
        // Reseeding for each depth keeps the three results independent of the order in which they
        // are computed.
        kp_srand(20261215);
        KanvoxImage img = depth == 8 ? fx::noisyIndexed(23, 17, 9, 1) : fx::noisy(23, 17, depth, 1);
        for (const Step& s : steps)
            fx::run(img, s.op, 1, 2, s.a, s.b, s.c, prot, s.c1, s.c2, s.c3, true);
        return fx::fnv1a(img);
    };
    EXPECT_EQ(result(8), 13818250443682042816ull);
    EXPECT_EQ(result(24), 3666938091937078570ull);
    EXPECT_EQ(result(32), 15136728779980184343ull);
}
