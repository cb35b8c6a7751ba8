/*
 * Random images of 8, 24 and 32 bits are filled and every pixel is compared with a plain reference
 * flood. Each round builds a layer with randomLayer, sets some earlier marks both in the layer and
 * in a table of its own, works out the expected pixels, and then runs fill on the same layer.
 * Marks, bounding box and padding are checked after that. All rounds draw from one generator with
 * a fixed start value, so a failing round comes back only when the rounds before it run too.
 */
#include "FillTestUtil.h"

#include <gtest/gtest.h>

#include <random>

using namespace filltest;

namespace {

// Three colours; 32-bit pixels are opaque, half transparent or clear.
std::unique_ptr<Layer> randomLayer(std::mt19937 &rng, int w, int h, int depth)
{
    // The first two differ by one step of red and the third is far from both, which gives small
    // tolerances a near miss to decide on.
    const QRgb colours[3] = {qRgb(10, 10, 10), qRgb(11, 10, 10), qRgb(90, 0, 200)};
    auto l = makeLayer(w, h, depth);
    if (depth == 8) {
        // index 3 repeats colour 0; index 4 lies past the table
        const QRgb table[4] = {colours[0], colours[1], colours[2], colours[0]};
        l->imageBuf.setColorTable(table, 4);
        l->bgNum = int(rng() % 3);
        l->protectedColors[rng() % 5] = rng() % 2;
    } else {
        l->bgCol = colours[rng() % 3];
    }
    const int runLength = 1 + int(rng() % 4);
    for (int y = 0; y < h; ++y) {
        int c = 0;
        for (int x = 0; x < w; ++x) {
            // Column 0 is a multiple of every runLength, so c is drawn before its first use.
            if (x % runLength == 0 || rng() % 4 == 0)
                c = int(rng() % (depth == 8 ? 5 : 3));
            uint8_t *p = l->imageBuf.scanLine(y) + x * (depth / 8);
            if (depth == 8) {
                p[0] = uint8_t(c);
                continue;
            }
            p[0] = uint8_t(qRed(colours[c]));
            p[1] = uint8_t(qGreen(colours[c]));
            p[2] = uint8_t(qBlue(colours[c]));
            if (depth == 32) {
                static const uint8_t alphas[4] = {255, 255, 128, 0};
                p[3] = alphas[rng() % 4];
            }
        }
    }
    return l;
}

} // namespace

// The scan-line search against a queue flood with the same test and marks.
TEST(ScanlineFill, EqualsQueueFloodOnRandomImages)
{
    std::mt19937 rng(20261215);
    for (int round = 0; round < 200; ++round) {
        const int depths[3] = {8, 24, 32};
        const int depth = depths[round % 3];
        const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 30);
        auto l = randomLayer(rng, w, h, depth);
        const bool eight = rng() % 2, toBorder = rng() % 3 == 0;
        // 600 lies above the cap of 384 applied to Tc below, so the reference compares with 384
        // while fill gets the raw 600.
        const int Ts[4] = {0, 0, 1, 600};
        const int T = Ts[rng() % 4];
        const QPoint seed(int(rng() % unsigned(w)), int(rng() % unsigned(h)));
        std::vector<std::vector<bool>> pre(size_t(h), std::vector<bool>(size_t(w), false));
        for (int i = int(rng() % 12); i > 0; --i) {
            const int x = int(rng() % unsigned(w)), y = int(rng() % unsigned(h));
            pre[size_t(y)][size_t(x)] = true;
            premark(*l, x, y);
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " depth " << depth << " " << w << "x" << h << " seed "
                                        << seed.x() << "," << seed.y() << " eight " << eight << " border " << toBorder
                                        << " T " << T);
        const QRgb seedColour = referenceSeedColour(*l, seed.x(), seed.y());
        const int Tc = std::min(T, 384);
        const auto expect = referenceFlood(
            w, h, seed, eight, [&](int x, int y) { return referencePasses(*l, toBorder, Tc, seedColour, x, y); },
            [&](int x, int y) { return bool(pre[size_t(y)][size_t(x)]); });
        const FillResult r = fill(*l, seed, toBorder, T, eight);
        AxisParallelRect box;
        bool any = false;
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool e = expect[size_t(y)][size_t(x)];
                if (e) {
                    // The box covers the pixels the flood reached, not the earlier marks; with
                    // none reached it stays default-constructed.
                    box = any ? AxisParallelRect(std::min(box.xmin, x), std::min(box.ymin, y), std::max(box.xmax, x),
                                                 std::max(box.ymax, y))
                              : AxisParallelRect(x, y, x, y);
                    any = true;
                }
                // Expected marks are the union of flood and earlier marks, so a lost earlier mark
                // counts as much as a missing or extra new one.
                wrong += (e || pre[size_t(y)][size_t(x)]) != marked(*l, x, y);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(r.box(), box);
        EXPECT_TRUE(paddingClear(*l));
        if (wrong)
            break;
    }
}
