#include <gtest/gtest.h>

#include <set>

#include "filter_fixtures.h"

namespace {

int count(const KanvoxImage& img, int value)
{
    int n = 0;
    for (uint8_t v : fx::bytes(img))
        n += v == value;
    return n;
}

KanvoxImage blank(int w, int h, int colours = 8, int value = 0)
{
    return fx::indexed(w, h, colours, [&](int, int) { return value; });
}

}  // namespace

TEST(LayerFilterPaint, FillKeepsProtectedPixels)
{
    uint8_t prot[256] = {};
    prot[2] = 1;
    KanvoxImage img = fx::noisyIndexed(9, 5, 4, 1);
    const std::vector<uint8_t> before = fx::bytes(img);
    fx::run(img, 17, 2, 0, 0, 0, 0, prot);  // fg itself protected: still painted
    EXPECT_EQ(count(img, 2), 45);
    fx::run(img = fx::noisyIndexed(9, 5, 4, 1), 17, 3, 0, 0, 0, 0, prot);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(fx::bytes(img)[i], before[i] == 2 ? 2 : 3);

    for (int depth : {24, 32}) {
        KanvoxImage rgb = fx::noisy(3, 2, depth, 2);
        fx::run(rgb, 17, int(0x80123456), 0, 0, 0, 0, prot);
        const uint8_t* p = rgb.scanLine(1) + 2 * (depth / 8);
        EXPECT_EQ(std::vector<int>(p, p + depth / 8),
                  depth == 24 ? (std::vector<int>{0x12, 0x34, 0x56}) : (std::vector<int>{0x12, 0x34, 0x56, 255}));
    }
}

// True colour pixels have no protection, so the fill paints one row and
// copies it into the others: every pixel of a picture the foreground with
// alpha 255, rows of any length, and an indexed picture still pixel by pixel.
TEST(LayerFilterPaint, FillPaintsOneTrueColourRowAndCopiesIt)
{
    uint8_t prot[256] = {};
    prot[0x34] = 1;  // a byte of the colour: no index of a true colour pixel
    for (int depth : {24, 32}) {
        for (const int w : {1, 5, 17}) {
            KanvoxImage rgb = fx::noisy(w, 7, depth, 3);
            const int64_t painted = layerfilter::fillPixelsPaintedHere();
            fx::run(rgb, 17, int(0x80123456), 0, 0, 0, 0, prot);
            EXPECT_EQ(layerfilter::fillPixelsPaintedHere() - painted, w) << depth;
            const std::vector<uint8_t> px = depth == 24 ? std::vector<uint8_t>{0x12, 0x34, 0x56}
                                                        : std::vector<uint8_t>{0x12, 0x34, 0x56, 255};
            const std::vector<uint8_t> all = fx::bytes(rgb);
            ASSERT_EQ(all.size(), size_t(w) * 7 * px.size());
            for (size_t i = 0; i < all.size(); ++i)
                ASSERT_EQ(all[i], px[i % px.size()]) << depth << " width " << w << " byte " << i;
        }
    }
    KanvoxImage img = fx::noisyIndexed(9, 5, 4, 1);
    const int64_t painted = layerfilter::fillPixelsPaintedHere();
    fx::run(img, 17, 3, 0, 0, 0, 0, prot);
    EXPECT_EQ(layerfilter::fillPixelsPaintedHere() - painted, 45);
}

TEST(LayerFilterPaint, ShortRuns)
{
    // fg 1, bg 2: fill background gaps of at most two pixels
    auto line = [](std::vector<int> v) {
        return fx::indexed(int(v.size()), 1, 4, [v](int x, int) { return v[size_t(x)]; });
    };
    KanvoxImage img = line({1, 2, 2, 1, 2, 2, 2, 1});
    fx::run(img, 3, 1, 2, 2, 0, 0);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{1, 1, 1, 1, 2, 2, 2, 1}));

    // a run may wrap round the line end
    img = line({2, 1, 1, 1, 1, 1, 1, 2});
    fx::run(img, 3, 3, 2, 2, 0, 0);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{3, 1, 1, 1, 1, 1, 1, 3}));

    // non-background runs: protected pixels bound them and stay
    uint8_t prot[256] = {};
    prot[0] = 1;
    img = line({2, 1, 2, 0, 1, 1, 2, 2});
    fx::run(img, 5, 3, 2, 2, 0, 0, prot);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{2, 3, 2, 0, 3, 3, 2, 2}));

    // columns; nothing when fg is bg or protected
    KanvoxImage col = fx::indexed(1, 4, 4, [](int, int y) { return y == 1 ? 2 : 1; });
    fx::run(col, 4, 1, 2, 0, 1, 0);
    EXPECT_EQ(count(col, 1), 4);
    for (int fg : {2, 0}) {
        img = line({1, 2, 1, 1});
        fx::run(img, 3, fg, 2, 2, 0, 0, prot);
        EXPECT_EQ(fx::row(img, 0), (std::vector<int>{1, 2, 1, 1})) << fg;
    }
}

TEST(LayerFilterPaint, RandomPatterns)
{
    uint8_t prot[256] = {};
    for (int i = 1; i < 8; ++i)
        prot[i] = 1;
    struct Case {
        uint32_t op;
        int a, b, c;
    } cases[] = {{10, 0, 0, 0}, {11, 0, 0, 0}, {12, 0, 0, 0}, {11, 2, 4, 0},
                 {12, 3, 1, 0}, {10, 2, 3, 1}, {11, 1, 3, 1}, {12, 2, 2, 1}};
    for (const Case& c : cases) {
        // a single unprotected colour: nothing to choose from
        KanvoxImage img = fx::noisyIndexed(12, 10, 8, c.op);
        const std::vector<uint8_t> before = fx::bytes(img);
        fx::run(img, c.op, 0, 0, c.a, c.b, c.c, prot);
        EXPECT_EQ(fx::bytes(img), before) << c.op;

        // colours 0, 1 and 3 free: protected pixels stay, others take free colours
        prot[1] = prot[3] = 0;
        kp_srand(c.op + c.c);
        fx::run(img, c.op, 0, 0, c.a, c.b, c.c, prot);
        const std::vector<uint8_t> after = fx::bytes(img);
        std::set<int> used;
        for (size_t i = 0; i < before.size(); ++i) {
            if (prot[before[i]])
                EXPECT_EQ(after[i], before[i]);
            else
                used.insert(after[i]);
        }
        EXPECT_TRUE(used.size() >= 2 && used.size() <= 3) << c.op;
        for (int v : used)
            EXPECT_TRUE(v == 0 || v == 1 || v == 3) << v;
        prot[1] = prot[3] = 1;
    }
    // stripes: one colour per row (11) or per column (12) without runs
    KanvoxImage rows = blank(6, 5, 4);
    fx::run(rows, 11, 0, 0, 0, 0, 0);
    KanvoxImage cols = blank(6, 5, 4);
    fx::run(cols, 12, 0, 0, 0, 0, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(rows.scanLine(y)[x], rows.scanLine(y)[0]);
            EXPECT_EQ(cols.scanLine(y)[x], cols.scanLine(0)[x]);
        }
}

TEST(LayerFilterPaint, StickingWalkers)
{
    uint8_t prot[256] = {};
    prot[3] = 1;
    // c = 0 still sends 10 walkers; each paints at most one pixel next to fg or bg
    for (uint32_t op = 36; op <= 41; ++op) {
        int total = 0;
        for (unsigned seed = 1; seed <= 8; ++seed) {
            kp_srand(seed);
            KanvoxImage img = fx::indexed(6, 6, 8, [](int x, int y) { return x == 0 && y == 0 ? 3 : x >= 3 ? 1 : 0; });
            fx::run(img, op, 2, 1, 0, 0, 0, prot);
            EXPECT_LE(count(img, 2), 10);
            EXPECT_EQ(img.scanLine(0)[0], 3);
            total += count(img, 2);
        }
        EXPECT_GT(total, 0) << op;
    }
}

TEST(LayerFilterPaint, ContourBand)
{
    KanvoxImage uniform = blank(12, 12, 4, 1);
    kp_srand(1);
    fx::run(uniform, 45, 3, 2, 4, 4, 1);
    EXPECT_EQ(count(uniform, 1), 144);

    // left half 0, right half 1: a bg line on both sides of the boundary, then the fg band
    KanvoxImage img = fx::indexed(16, 4, 4, [](int x, int) { return x < 8 ? 0 : 1; });
    fx::run(img, 45, 3, 2, 4, 4, 2);  // r = 4, t = 2, band up to 4 from the edge
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{0, 0, 0, 0, 3, 3, 2, 2, 2, 2, 3, 3, 1, 1, 1, 1}));
    // check1: a random band colour and no bg line
    for (unsigned seed = 1; seed <= 4; ++seed) {
        kp_srand(seed);
        img = fx::indexed(16, 4, 4, [](int x, int) { return x < 8 ? 0 : 1; });
        fx::run(img, 45, 3, 2, 4, 4, 2, nullptr, true);
        const std::vector<int> r = fx::row(img, 0);
        EXPECT_EQ(std::vector<int>(r.begin(), r.begin() + 4), std::vector<int>(4, 0));
        EXPECT_EQ(std::vector<int>(r.begin() + 6, r.begin() + 8), std::vector<int>(2, 0));
        EXPECT_EQ(std::vector<int>(r.begin() + 8, r.begin() + 10), std::vector<int>(2, 1));
        EXPECT_EQ(std::vector<int>(r.begin() + 12, r.end()), std::vector<int>(4, 1));
        EXPECT_EQ(r[4], r[5]);
        EXPECT_EQ(fx::row(img, 3), r);
    }
}

TEST(LayerFilterPaint, Gradients)
{
    KanvoxImage rgb;
    rgb.create(255, 2, 24);
    fx::run(rgb, 46, int(0xFF000000), int(0xFFFFFFFF), 0, 0, 0);
    for (int x : {0, 1, 128, 254})
        EXPECT_EQ(rgb.scanLine(1)[3 * x + 1], x);

    KanvoxImage narrow = fx::noisy(1, 3, 32, 1);
    const std::vector<uint8_t> before = fx::bytes(narrow);
    fx::run(narrow, 46, 0, int(0xFFFFFFFF), 0, 0, 0, nullptr, false, false, true);
    EXPECT_EQ(fx::bytes(narrow), before);
    fx::run(narrow, 47, 5, 5, 0, 0, 0);
    EXPECT_EQ(fx::bytes(narrow), before);

    // indexed ramp from 2 to 6 down the rows, and a two-colour dither
    KanvoxImage ramp = blank(3, 20, 8);
    fx::run(ramp, 47, 2, 6, 0, 0, 0, nullptr, true);
    int previous = 2;
    for (int y = 0; y < 20; ++y) {
        const int v = ramp.scanLine(y)[1];
        EXPECT_TRUE(v >= 2 && v <= 6);
        EXPECT_GE(v, previous - 1);
        previous = std::max(previous, v);
    }
    // symmetric ramp of odd length stays inside the ramp
    for (bool radial : {false, true}) {
        KanvoxImage sym = blank(9, 9, 8);
        fx::run(sym, 46, 6, 2, radial ? 2 : 0, radial ? 3 : 0, 0, nullptr, true, false, true);
        for (uint8_t v : fx::bytes(sym))
            EXPECT_TRUE(v >= 2 && v <= 6) << int(v);
    }
    KanvoxImage dither = blank(16, 4, 8);
    kp_srand(3);
    fx::run(dither, 46, 1, 5, 0, 0, 0);
    EXPECT_EQ(count(dither, 1) + count(dither, 5), 64);
    EXPECT_EQ(dither.scanLine(0)[15], 5);
}

TEST(LayerFilterPaint, ScatteredShapes)
{
    // single pixels of all three bytes of fg; c = 0 still places 10 points
    KanvoxImage rgb;
    rgb.create(40, 30, 24);
    rgb.fill(0);
    kp_srand(9);
    fx::run(rgb, 70, int(0xFFABCDEF), 0, 1, 1, 0);
    int set = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint8_t* p = rgb.scanLine(y) + 3 * x;
            if (p[0] | p[1] | p[2]) {
                EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{0xAB, 0xCD, 0xEF}));
                ++set;
            }
        }
    EXPECT_TRUE(set >= 1 && set <= 10) << set;

    // rectangles that must fit never touch each other
    KanvoxImage img = blank(40, 40, 4);
    kp_srand(5);
    fx::run(img, 90, 1, 0, 3, 3, 2000);
    EXPECT_GT(count(img, 1), 0);
    EXPECT_EQ(count(img, 1) % 9, 0);

    // well-spread points
    img = blank(40, 40, 4);
    fx::run(img, 50, 2, 0, 2, 2, 0);
    EXPECT_TRUE(count(img, 2) >= 4 && count(img, 2) <= 40);
}

TEST(LayerFilterPaint, BrushScatterHoldsTheLibraryLock)
{
    fx::FakeHost host;
    host.brushes.images.push_back(fx::indexed(2, 2, 8, [](int, int) { return 6; }));
    host.brushes.images.push_back(fx::indexed(1, 1, 8, [](int, int) { return 7; }));
    host.brushes.masks.resize(2);
    host.brushes.current = 1;
    for (uint32_t op : {62u, 82u, 105u}) {
        KanvoxImage img = blank(20, 20, 8);
        host.brushes.lookupsUnlocked = 0;
        kp_srand(op);
        fx::run(img, op, 0, 0, 0, 0, 0, nullptr, false, false, false, false, &host);
        EXPECT_EQ(host.brushes.locks, 0);
        EXPECT_EQ(host.brushes.maxLocks, 1);
        EXPECT_EQ(host.brushes.lookupsUnlocked, 0);
        EXPECT_GT(count(img, 7), 0) << op;
        EXPECT_EQ(count(img, 6), 0) << op;
    }
    // a random brush per point
    KanvoxImage img = blank(20, 20, 8);
    kp_srand(1);
    fx::run(img, 82, 0, 0, 0, 0, 300, nullptr, true, false, false, false, &host);
    EXPECT_GT(count(img, 6), 0);
    EXPECT_GT(count(img, 7), 0);
    // no window: nothing stamped
    img = blank(20, 20, 8);
    fx::run(img, 82, 0, 0, 0, 0, 0);
    EXPECT_EQ(count(img, 0), 400);
}

TEST(LayerFilterPaint, GoldenResultWithFixedSeed)
{
    struct Step {
        uint32_t op;
        int fg, bg, a, b, c;
        bool c1, c2, c3;
    } steps[] = {
        {47, 1, 7, 0, 0, 20, true, false, true},   {11, 0, 0, 2, 5, 1, false, false, false},
        {10, 0, 0, 9, 8, 1, false, false, false},  {93, 5, 0, 2, 3, 900, false, false, false},
        {96, 6, 0, 3, 3, 900, true, false, false}, {36, 1, 2, 0, 0, 20, false, false, false},
        {45, 3, 2, 5, 3, 2, false, true, false},   {70, 1, 0, 4, 3, 800, true, false, false},
        {54, 6, 0, 5, 3, 500, false, false, true}, {3, 5, 0, 3, 0, 0, false, false, false},
        {62, 0, 0, 0, 0, 300, true, false, false},
    };
    fx::FakeHost host;
    host.tilesX = 2;
    host.brushes.images.push_back(fx::indexed(3, 2, 8, [](int x, int) { return x; }));
    host.brushes.images.push_back(fx::indexed(2, 3, 8, [](int, int y) { return 7 - y; }));
    host.brushes.masks.resize(2);
    // colour 7 is protected but not in the picture yet
    uint8_t prot[256] = {};
    prot[7] = 1;
    kp_srand(20261215);
    KanvoxImage img = fx::indexed(37, 29, 8, [](int x, int y) { return (x * 5 + y * y * 3) % 7; });
    for (const Step& s : steps)
        fx::run(img, s.op, s.fg, s.bg, s.a, s.b, s.c, prot, s.c1, s.c2, s.c3, true, &host);
    EXPECT_EQ(fx::fnv1a(img), 3492497904137906452ull);
}
