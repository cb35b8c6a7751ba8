// Rotation and the perspective warp give, byte for byte and bit for bit,
// what the plain one-pixel-at-a-time forms in rotate_reference.h give, on
// seeded random images of every type, with and without masks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fixtures.h"
#include "image/ImageTransform.h"
#include "kplatform.h"
#include "rotate_reference.h"

using namespace geomtest;

namespace {

uint32_t random32()
{
    return uint32_t(kp_rand()) << 17 ^ uint32_t(kp_rand()) << 2 ^ uint32_t(kp_rand());
}

int randomIn(int lo, int hi)
{
    return lo + kp_rand() % (hi - lo + 1);
}

// depth 9 stands for a greyscale image.
KanvoxImage randomImage(int w, int h, int depth)
{
    KanvoxImage img;
    EXPECT_TRUE(img.create(w, h, depth == 9 ? 8 : depth));
    if (depth == 9)
        img.data()->type = GREYSCALE;
    for (int i = 0; i < 256; ++i)
        img.data()->colorTable[i] = random32() | 0xFF000000u;
    img.data()->numColors = 256;
    // Flat patches between the noise, where the weights' sums show most.
    const bool patches = kp_rand() & 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setRaw(img, x, y, patches && ((x / 5 + y / 3) & 1) ? 0xC0804020u : random32());
    return img;
}

QImage randomMask(int w, int h)
{
    QImage m = newMonoMask(w, h);
    m.fill(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (kp_rand() & 1)
                m.scanLine(y)[x >> 3] |= uint8_t(1u << (x & 7));
    return m;
}

// A random w x h source, given a resolution aspect of 3:2 when stretch()
// says so, and its mask: kind 0 none, 1 of the image's size, 2 smaller.
struct Source {
    KanvoxImage image;
    QImage mask;
    bool useMask = false;
};

template <class F>
Source randomSource(int w, int h, int depth, int maskKind, F stretch)
{
    Source s;
    s.image = randomImage(w, h, depth);
    if (stretch())
        s.image.data()->xResolution = s.image.yResolution() * 3 / 2;
    s.useMask = maskKind != 0;
    s.mask = maskKind == 1 ? randomMask(w, h) : randomMask(std::max(1, w / 2), std::max(1, h - 1));
    return s;
}

// Pixels and mask bits of two results, counted where they differ.
void expectSame(const KanvoxImage& got, const QImage& gotMask, const KanvoxImage& want, const QImage& wantMask,
                const std::string& what)
{
    ASSERT_EQ(got.width(), want.width()) << what;
    ASSERT_EQ(got.height(), want.height()) << what;
    ASSERT_EQ(got.type(), want.type()) << what;
    ASSERT_EQ(got.bytesPerLine(), want.bytesPerLine()) << what;
    int rows = 0;
    for (int y = 0; y < got.height(); ++y)
        rows += std::memcmp(got.scanLine(y), want.scanLine(y), size_t(got.bytesPerLine())) != 0;
    EXPECT_EQ(rows, 0) << what << ": rows differing";
    ASSERT_EQ(gotMask.size(), wantMask.size()) << what;
    int bits = 0;
    for (int y = 0; y < gotMask.height(); ++y)
        for (int x = 0; x < gotMask.width(); ++x)
            bits += bit(gotMask, x, y) != bit(wantMask, x, y);
    EXPECT_EQ(bits, 0) << what << ": mask bits differing";
}

}  // namespace

TEST(RotateExact, EveryTypeAngleAndMaskAsPixelByPixel)
{
    kp_srand(20261217);
    const double angles[] = {10, -10, 17, 0.5, 3, 45, -135, 90.3, 180, 269.9, 333};
    // Sizes from a single pixel up to rows long enough for the wide paths.
    const int sizes[][2] = {{1, 1}, {2, 3}, {7, 5}, {33, 17}, {64, 64}, {301, 97}};
    int cases = 0;
    for (int depth : {1, 8, 9, 24, 32})
        for (const auto& size : sizes)
            for (double degrees : angles)
                for (int interpolate = 0; interpolate < 2; ++interpolate)
                    for (int maskKind = 0; maskKind < 3; ++maskKind) {
                        // 0 no mask, 1 the image's size, 2 smaller than the image.
                        const int w = size[0], h = size[1];
                        const Source in = randomSource(w, h, depth, maskKind, [] { return kp_rand() % 4 == 0; });
                        const KanvoxImage& src = in.image;
                        const bool useMask = in.useMask;
                        const QImage& srcMask = in.mask;
                        const uint32_t fill = random32();
                        const double radians = degrees * M_PI / 180;
                        QImage mask = srcMask.copy(), wantMask = srcMask.copy();
                        const KanvoxImage got = KanvoxImage::rotate(src, radians, interpolate, useMask, mask, fill);
                        const KanvoxImage want = rotateref::rotate(src, radians, interpolate, useMask, wantMask, fill);
                        expectSame(got, mask, want, wantMask,
                                   "depth " + std::to_string(depth) + " " + std::to_string(w) + "x" +
                                       std::to_string(h) + " at " + std::to_string(degrees) +
                                       (interpolate ? " bilinear" : " nearest") + " mask " +
                                       std::to_string(maskKind));
                        ++cases;
                    }
    EXPECT_EQ(cases, 5 * 6 * 11 * 2 * 3);
}

TEST(WarpPerspectiveExact, RandomQuadsAndMaskModesAsPixelByPixel)
{
    kp_srand(99);
    for (int depth : {1, 8, 24, 32})
        for (int round = 0; round < 12; ++round)
            for (int maskMode = 0; maskMode < 3; ++maskMode) {
                const int w = randomIn(1, 90), h = randomIn(1, 70);
                const KanvoxImage src = randomImage(w, h, depth);
                const QImage srcMask = randomMask(std::max(1, w - randomIn(0, 3)), h);
                const int rw = randomIn(1, 130), rh = randomIn(1, 110);
                // Near a scaling of the result onto the source, tilted and
                // with some perspective; round 0 sees the horizon (W = 0).
                auto jitter = [](double scale) { return (kp_rand() - 16384) * scale / 16384; };
                double m[9] = {double(w) / rw + jitter(0.3), jitter(0.3), jitter(0.002),
                               jitter(0.3), double(h) / rh + jitter(0.3), jitter(0.002),
                               jitter(10), jitter(10), 1 + jitter(0.2)};
                if (round == 0) {
                    m[2] = 0.25;
                    m[5] = 0;
                    m[8] = -0.25 * (rw / 2 + 0.5);
                }
                QImage gotMask, wantMask;
                const KanvoxImage got = KanvoxImage::warpPerspective(&src, rw, rh, m, maskMode, srcMask, gotMask);
                const KanvoxImage want = rotateref::warpPerspective(src, rw, rh, m, maskMode, srcMask, wantMask);
                expectSame(got, gotMask, want, wantMask,
                           "depth " + std::to_string(depth) + " round " + std::to_string(round) + " mask mode " +
                               std::to_string(maskMode));
            }
}

// Turns by a quarter without interpolation go to the quarter-turn kernel
// where the sampler's own steps make an exact turn, and give what the
// sampler gives, byte for byte and bit for bit: every size, type and mask,
// both ways and beyond a whole turn. A resolution aspect other than 1 is
// not a quarter turn and stays with the sampler.
TEST(RotateExact, QuarterTurnsTakeTheKernelAndGiveTheSampledPixels)
{
    kp_srand(20261219);
    const double angles[] = {90, -90, 270, -270, 450};
    const int sizes[][2] = {{1, 1}, {1, 6}, {6, 1}, {2, 3}, {8, 8}, {7, 5}, {33, 17}, {64, 65}, {301, 97}};
    for (int depth : {1, 8, 9, 24, 32})
        for (const auto& size : sizes)
            for (double degrees : angles)
                for (int maskKind = 0; maskKind < 3; ++maskKind)
                    for (bool stretched : {false, true}) {
                        const int w = size[0], h = size[1];
                        const Source in = randomSource(w, h, depth, maskKind, [=] { return stretched; });
                        const KanvoxImage& src = in.image;
                        const bool useMask = in.useMask;
                        const QImage& srcMask = in.mask;
                        const uint32_t fill = random32();
                        const double radians = degrees * M_PI / 180;
                        const std::string what = "depth " + std::to_string(depth) + " " + std::to_string(w) + "x" +
                                                 std::to_string(h) + " at " + std::to_string(degrees) + " mask " +
                                                 std::to_string(maskKind) + (stretched ? " stretched" : "");
                        QImage sampledMask = srcMask.copy(), turnedMask = srcMask.copy();
                        setQuarterTurnShortcut(false);
                        const KanvoxImage sampled = KanvoxImage::rotate(src, radians, false, useMask, sampledMask, fill);
                        setQuarterTurnShortcut(true);
                        const int64_t before = quarterTurnShortcutsTaken();
                        const KanvoxImage turned = KanvoxImage::rotate(src, radians, false, useMask, turnedMask, fill);
                        expectSame(turned, turnedMask, sampled, sampledMask, what);
                        const bool kernel = depth != 1 && !stretched && (!useMask || srcMask.size() == QSize(w, h));
                        EXPECT_EQ(quarterTurnShortcutsTaken() - before, kernel ? 1 : 0) << what;
                    }
}
