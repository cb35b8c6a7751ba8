/*
 * Checks drawPatternElement and offsetProfile on images small enough for the whole result to be
 * written out by hand. The early tests pass a shape code and a box and compare the pixels that
 * changed; later ones cover the codes that move existing pixels, and code 99, which stamps a brush
 * taken from a FakeHost. One flag switches the same call from painting to asking whether the
 * element would fit, and then the image must stay as it was. Random behaviour goes through the
 * generator behind kp_srand, so the tests seed it before the calls that depend on it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>

#include "filter_fixtures.h"

namespace {

using Points = std::set<std::pair<int, int>>;

// Reads one byte per pixel, so it suits indexed images only. Paint in the background's own index
// would go unnoticed, which is why callers draw with 3 or 5 on a ground of 0.
Points changed(const KanvoxImage& img, int background)
{
    Points p;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.scanLine(y)[x] != background)
                p.insert({x, y});
    return p;
}

}  // namespace

TEST(PatternElement, ShapesPaintTheirPixels)
{
    // The expected points form a set, so their order in the table is free and a pixel painted
    // twice counts once.
    struct Case {
        int shape, x, y, w, h;
        Points expected;
    } cases[] = {
        // diamond and ellipse of a 5x5 box
        {1, 1, 1, 5, 5, {{3, 2}, {2, 3}, {3, 3}, {4, 3}, {3, 4}}},
        {2, 1, 1, 5, 5, {{2, 2}, {3, 2}, {4, 2}, {2, 3}, {3, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}},
        {6, 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {5, 0, 0, 4, 2, {{3, 0}, {2, 0}, {1, 1}, {0, 1}}},
        {7, 2, 2, 3, 3, {{4, 2}, {2, 2}, {3, 3}, {2, 4}, {4, 4}}},
        {8, 0, 0, 3, 3, {{0, 1}, {1, 1}, {2, 1}, {1, 0}, {1, 2}}},
        {4, 0, 0, 3, 3, {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}}},
        {3, 0, 0, 4, 2, {{1, 0}, {0, 1}, {1, 1}, {2, 1}}},
        // a rectangle past the right edge goes on at column 0
        {0, 6, 1, 3, 1, {{6, 1}, {7, 1}, {0, 1}}},
        // unknown codes do nothing
        {15, 0, 0, 3, 3, {}},
        {98, 0, 0, 3, 3, {}},
    };
    for (const Case& c : cases) {
        // A fresh image for each case keeps one shape's pixels out of the next comparison. The
        // call returns true even for the codes that paint nothing.
        KanvoxImage img = fx::indexed(8, 8, 4, [](int, int) { return 0; });
        EXPECT_TRUE(drawPatternElement(nullptr, img, 8, 8, nullptr, c.shape, 3, c.x, c.y, c.w, c.h, false, false,
                                       false));
        EXPECT_EQ(changed(img, 0), c.expected) << "shape " << c.shape;
    }
}

TEST(PatternElement, TrueColourAndProtectedPixels)
{
    KanvoxImage rgba = fx::noisy(4, 4, 32, 1);
    drawPatternElement(nullptr, rgba, 4, 4, nullptr, 0, 0x123456, 1, 1, 2, 2, false, false, false);
    // Points at pixel (2, 2), the far corner of the 2x2 box that starts at (1, 1). The colour's
    // high byte lands first in memory and alpha is forced to 255 over the noise.
    const uint8_t* p = rgba.scanLine(2) + 2 * 4;
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{0x12, 0x34, 0x56, 255}));

    uint8_t prot[256] = {};
    prot[2] = 1;
    // The row starts as 0 2 0 2. Index 2 is protected, so only the zeros take colour 3.
    KanvoxImage img = fx::indexed(4, 1, 4, [](int x, int) { return x % 2 ? 2 : 0; });
    drawPatternElement(nullptr, img, 4, 1, prot, 0, 3, 0, 0, 4, 1, false, false, false);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{3, 2, 3, 2}));
}

TEST(PatternElement, TestModeFindsUniformUnprotectedAreas)
{
    uint8_t prot[256] = {};
    prot[1] = 1;
    // Protected colour 1 fills the quadrant from (4, 4) to (7, 7) and the rest is 0, so the
    // position of a box alone decides the answer.
    KanvoxImage img = fx::indexed(8, 8, 4, [](int x, int y) { return x >= 4 && y >= 4 ? 1 : 0; });
    auto fits = [&](int shape, int x, int y, int w, int h) {
        return drawPatternElement(nullptr, img, 8, 8, prot, shape, 3, x, y, w, h, true, false, false);
    };
    // Snapshot for the end of the test: asking whether something fits must not write a single
    // byte.
    const std::vector<uint8_t> before = fx::bytes(img);
    EXPECT_TRUE(fits(0, 0, 0, 4, 4));
    EXPECT_FALSE(fits(0, 1, 1, 4, 4));  // one corner pixel of colour 1
    EXPECT_FALSE(fits(0, 4, 4, 3, 3));  // uniform but protected
    EXPECT_TRUE(fits(2, 0, 0, 4, 4));
    // the rearrangements look at the border only
    img.scanLine(1)[1] = 2;
    // Pixel (1, 1) is the centre of this 3x3 box. Its index 2 lies off the border, so code 9 still
    // fits, while code 0 reads the whole box and fails on the next line.
    EXPECT_TRUE(fits(9, 0, 0, 3, 3));
    EXPECT_FALSE(fits(0, 0, 0, 3, 3));
    EXPECT_TRUE(fits(12, 0, 0, 3, 0));
    EXPECT_EQ(img.scanLine(1)[1], 2);
    // Undoes the test's own edit first, so that any difference from the snapshot must come from
    // the calls.
    img.scanLine(1)[1] = 0;
    EXPECT_EQ(fx::bytes(img), before);
}

TEST(PatternElement, RearrangementsMovePixels)
{
    // Each index occurs once, in rows 0 1 2 3 and 4 5 6 7, so a result shows where every pixel
    // came from. Code 9 mirrors a row; code 11 reverses the rows and columns together.
    auto ramp = [] { return fx::indexed(4, 2, 8, [](int x, int y) { return x + 4 * y; }); };
    KanvoxImage img = ramp();
    drawPatternElement(nullptr, img, 4, 2, nullptr, 9, 0, 0, 0, 4, 2, false, false, false);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{3, 2, 1, 0}));
    img = ramp();
    drawPatternElement(nullptr, img, 4, 2, nullptr, 11, 0, 0, 0, 4, 2, false, false, false);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{7, 6, 5, 4}));
    EXPECT_EQ(fx::row(img, 1), (std::vector<int>{3, 2, 1, 0}));

    // a protected pixel keeps its index, so a swap goes one way only
    uint8_t prot[256] = {};
    // Column 0 holds the protected index and refuses the 3, but its partner in column 3 still
    // receives the 0. So 0 1 2 3 becomes 0 2 1 0.
    prot[0] = 1;
    img = ramp();
    drawPatternElement(nullptr, img, 4, 2, prot, 9, 0, 0, 0, 4, 1, false, false, false);
    EXPECT_EQ(fx::row(img, 0), (std::vector<int>{0, 2, 1, 0}));

    // one-pixel shift: the direction comes from one draw
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        // Peeks at the first draw, then seeds again so the call under test gets the same one. This
        // holds only while the direction is the first number the call draws. An even draw shifts
        // right, and the pixel at the vacated edge keeps its value.
        kp_srand(seed);
        const bool right = (kp_rand() & 1) == 0;
        kp_srand(seed);
        img = ramp();
        drawPatternElement(nullptr, img, 4, 2, nullptr, 12, 0, 0, 0, 4, 1, false, false, false);
        EXPECT_EQ(fx::row(img, 0), right ? (std::vector<int>{0, 0, 1, 2}) : (std::vector<int>{1, 2, 3, 3}));
    }
}

namespace {

// A 4x2 brush of index 5 with a full mask unless masked.
void addBrush(fx::FakeHost& host, int w, int h, bool masked)
{
    // Images and masks are matched by index, so each call must push onto both lists. An unmasked
    // brush pushes a null QImage to keep them in step.
    host.brushes.images.push_back(fx::indexed(w, h, 8, [](int, int) { return 5; }));
    QImage mask;
    if (masked) {
        mask = newMonoMask(w, h);
        mask.fill(0);
        mask.setPixel(0, 0, 1);
    }
    host.brushes.masks.push_back(mask);
}

KanvoxImage canvas(int w, int h)
{
    return fx::indexed(w, h, 8, [](int, int) { return 0; });
}

}  // namespace

TEST(PatternElement, BrushStampWrapsOnlyOnTiledLayers)
{
    fx::FakeHost host;
    // Five pixels placed at x = 5 on a canvas 8 wide fill columns 5 to 7, and the last two go on
    // at columns 0 and 1 only if there is a layer with more than one tile across.
    addBrush(host, 5, 1, false);
    struct Case {
        int tilesX;
        bool layer;
        std::vector<int> row;
    } cases[] = {
        {2, true, {5, 5, 0, 0, 0, 5, 5, 5}},
        {1, true, {0, 0, 0, 0, 0, 5, 5, 5}},
        {2, false, {0, 0, 0, 0, 0, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        host.tilesX = c.tilesX;
        host.hasLayer = c.layer;
        KanvoxImage img = canvas(8, 2);
        // With code 99 the colour argument selects the brush, here number 0, and a width and
        // height of 0 stamp it at its own size.
        EXPECT_TRUE(drawPatternElement(&host, img, 8, 2, nullptr, 99, 0, 5, 1, 0, 0, false, false, false));
        EXPECT_EQ(fx::row(img, 1), c.row) << c.tilesX << c.layer;
        EXPECT_EQ(fx::row(img, 0), std::vector<int>(8, 0));
    }
}

TEST(PatternElement, BrushStampScalesMasksAndTests)
{
    fx::FakeHost host;
    addBrush(host, 2, 2, false);
    addBrush(host, 4, 2, true);
    KanvoxImage img = canvas(8, 8);
    // scaled to 4x4
    drawPatternElement(&host, img, 8, 8, nullptr, 99, 0, 0, 0, 4, 4, false, false, false);
    EXPECT_EQ(changed(img, 0).size(), 16u);
    // keep aspect: a 4x2 brush asked 8 wide gets 4 high; only its masked part lands
    img = canvas(8, 8);
    // The width of 8 doubles the brush and the requested height of 1 is overridden. The single
    // mask pixel grows to a 2x2 block at the origin.
    drawPatternElement(&host, img, 8, 8, nullptr, 99, 1, 0, 0, 8, 1, false, true, false);
    EXPECT_EQ(changed(img, 0), (Points{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));

    // test mode: covered pixels must share one unprotected colour, wrapping always
    uint8_t prot[256] = {};
    prot[3] = 1;
    img = canvas(8, 8);
    img.scanLine(7)[7] = 2;
    EXPECT_TRUE(drawPatternElement(&host, img, 8, 8, prot, 99, 0, 0, 0, 0, 0, true, false, false));
    // The 2x2 brush at (7, 7) wraps onto (0, 7), (7, 0) and (0, 0), where the 0s disagree with the
    // 2 in the corner. The masked brush on the next line covers the corner alone and therefore
    // fits.
    EXPECT_FALSE(drawPatternElement(&host, img, 8, 8, prot, 99, 0, 7, 7, 0, 0, true, false, false));
    EXPECT_TRUE(drawPatternElement(&host, img, 8, 8, prot, 99, 1, 7, 7, 0, 0, true, false, false));
    img.scanLine(0)[0] = 3;
    // The one covered pixel is trivially uniform, so only its protected index 3 can cause the
    // refusal.
    EXPECT_FALSE(drawPatternElement(&host, img, 8, 8, prot, 99, 1, 0, 0, 0, 0, true, false, false));
}

TEST(PatternElement, MissingBrushDrawsNothing)
{
    fx::FakeHost host;
    addBrush(host, 3, 3, false);
    KanvoxImage img = canvas(6, 6);
    // Only brush 0 exists. The cast turns -1 into the largest uint32_t, so the lookup must cope
    // with both ends of the range, also when keeping the aspect would need the size of a brush
    // that is not there.
    for (int index : {-1, 1, 99}) {
        for (bool keep : {false, true}) {
            EXPECT_TRUE(drawPatternElement(&host, img, 6, 6, nullptr, 99, uint32_t(index), 1, 1, 3, 0, false, keep,
                                           false));
            EXPECT_TRUE(drawPatternElement(&host, img, 6, 6, nullptr, 99, uint32_t(index), 1, 1, 0, 3, true, keep,
                                           false));
        }
    }
    EXPECT_TRUE(drawPatternElement(nullptr, img, 6, 6, nullptr, 99, 0, 1, 1, 3, 3, false, false, false));
    EXPECT_TRUE(changed(img, 0).empty());
}

TEST(OffsetProfile, FixedShapes)
{
    int32_t v[8];
    // The filler 77 shows that a count of 0 writes nothing.
    std::fill(v, v + 8, 77);
    offsetProfile(v, 0, 10, 10, 4, 1, false, false, false, false, true);
    EXPECT_EQ(std::vector<int>(v, v + 8), std::vector<int>(8, 77));

    // The values fit 10 times the cosine in steps of 45 degrees, plus a half, cut toward zero:
    // 7.07 gives 7, but -7.07 gives -6 and -10 gives -9. The trough is therefore one shallower
    // than the peak.
    offsetProfile(v, 8, 10, 20, 4, 1, false, false, false, false, true);
    EXPECT_EQ(std::vector<int>(v, v + 8), (std::vector<int>{10, 7, 0, -6, -9, -6, 0, 7}));

    offsetProfile(v, 8, 0, 0, 4, 1, false, false, false, true, false);
    EXPECT_EQ(std::vector<int>(v, v + 8), std::vector<int>(8, 0));

    // zig-zag of amplitude 4, one full wave over 8 lines
    offsetProfile(v, 8, 4, 20, 4, 1, false, false, false, true, false);
    EXPECT_EQ(std::vector<int>(v, v + 8), (std::vector<int>{2, 1, 0, -1, -2, -1, 0, 1}));
}

TEST(OffsetProfile, RandomModesStayInRange)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        kp_srand(seed);
        int32_t v[50];
        offsetProfile(v, 50, 9, 40, 3, 1, false, false, true, false, false);
        // the closing walk joins the end to the start
        EXPECT_LE(std::abs(v[49] - v[0]), 1) << seed;
        for (int k = 1; k < 50; ++k)
            EXPECT_LE(std::abs(v[k] - v[k - 1]), 2) << seed;

        // Runs on from the generator state the first call left. An amplitude of 9 spans the ten
        // values from -4 to 5, one more above zero than below.
        offsetProfile(v, 50, 9, 40, 2, 6, false, true, false, false, false);
        for (int k = 0; k < 50; ++k) {
            EXPECT_GE(v[k], -4);
            EXPECT_LE(v[k], 5);
        }
    }
}
