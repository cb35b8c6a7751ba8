// The frieze strip: copy positions and mirrors of the worked layouts, gaps
// and overlaps, masks and transparent marks, refusals, and every group in
// both directions against a plain per-pixel placement on random layers.
#include "dialogs/RepeatLayerOneDirection.h"

#include "image/MaskUtils.h"
#include "kplatform.h"

#include <gtest/gtest.h>

#include <QImage>

#include <vector>

namespace {

// Pixel (x, y) of an indexed w x h image: a distinct index per pixel
// (modulo 250), so every copied pixel tells where it came from.
KanvoxImage indexedImage(int w, int h)
{
    KanvoxImage img;
    img.create(w, h, 8);
    QRgb table[256];
    // Red equals the index, so no two entries share a colour and comparing colours tells indices
    // apart too.
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, 255 - i, (i * 7) & 255);
    img.setColorTable(table, 256);
    // Indices run from 1 to 250, which leaves 0 free for a marked pixel. Going down a row adds 31:
    // (0, 0) holds 1 and (0, 59) holds 1 + 1829 % 250 = 80, so a flipped row is told from a plain
    // one.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, uint32_t(1 + (x + y * 31) % 250));
    return img;
}

// The colour index of an indexed image, the colour of others.
uint32_t value(const KanvoxImage &img, int x, int y)
{
    return img.type() == CMAP ? img.scanLine(y)[x] : img.pixel(x, y);
}

bool maskBit(const QImage &m, int x, int y)
{
    // The lowest bit is the leftmost pixel: x = 10 is bit 2 of byte 1.
    return (m.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
}

void setMaskBit(QImage &m, int x, int y, bool on)
{
    // The non-const scanLine() detaches a shared QImage first, so other copies of the mask keep
    // their bits. The other seven pixels of the byte are kept as well.
    uchar &b = m.scanLine(y)[x >> 3];
    b = on ? uchar(b | (1u << (x & 7))) : uchar(b & ~(1u << (x & 7)));
}

// Keeps the engine together with the image, mask and marks it points to. Those must be declared
// above the engine, so that they are initialised first and outlive it. A copied Frieze would hold
// an engine still pointing into the old object.
struct Frieze {
    KanvoxImage src;
    QImage srcMask;
    bool useMask = false;
    uint8_t trans[256] = {};
    RepeatLayerOneDirection engine;
    explicit Frieze(const KanvoxImage &image, const QImage *mask = nullptr)
        : src(image), srcMask(mask ? *mask : QImage()), useMask(mask != nullptr),
          engine(nullptr, &src, useMask ? &srcMask : nullptr, trans)
    {
    }
    // Sets every layout value on each call, so nothing carries over from an earlier run. The
    // background is not among them: a test that needs one sets it on the engine beforehand. The
    // length counts along x for direction 0 and along y for direction 1.
    bool run(std::shared_ptr<RepeatType> type, int times, int pixels, bool resize = false, int direction = 0)
    {
        engine.setRepeatType(std::move(type));
        engine.setTimes(times);
        engine.setPixels(pixels);
        engine.setResize(resize);
        engine.setDirection(direction);
        return engine.compute();
    }
};

} // namespace

TEST(FriezeEngine, WorkedLayoutsPlaceCopiesWhereExpected)
{
    // 100 x 60, "p11m", four copies: for each length and resize setting the
    // first strip column of every copy.
    struct Case {
        int pixels;
        bool resize;
        std::vector<int> starts;
    };
    // Unresized, the step is (350 - 100) / 3 = 83.33, rounded to 83, 167 and 250. Resized, it is
    // 350 / 4 = 87.5, so the starts round to 88, 175 and 263.
    const std::vector<Case> cases = {
        {400, false, {0, 100, 200, 300}},
        {350, false, {0, 83, 167, 250}},
        {350, true, {0, 88, 175, 263}},
    };
    for (const Case &c : cases) {
        Frieze f(indexedImage(100, 60));
        ASSERT_TRUE(f.run(RepeatType::p11m(), 4, c.pixels, c.resize)) << c.pixels;
        const KanvoxImage &out = f.engine.resultImage();
        ASSERT_EQ(out.width(), c.pixels);
        ASSERT_EQ(out.height(), 120);
        EXPECT_EQ(f.engine.resultMask(), nullptr);
        for (int k = 0; k < 4; ++k) {
            // At 350 unresized, neighbours overlap by 16 or 17 columns. A copy's first column
            // still shows, because the next copy begins to the right of it.
            const int x = c.starts[size_t(k)];
            // Source column 0 lands at the copy's start; row 1 is flipped.
            EXPECT_EQ(out.pixel(x, 0), f.src.pixel(0, 0)) << c.pixels << " copy " << k;
            EXPECT_EQ(out.pixel(x, 59), f.src.pixel(0, 59)) << c.pixels << " copy " << k;
            EXPECT_EQ(out.pixel(x, 60), f.src.pixel(0, 59)) << c.pixels << " copy " << k;
            EXPECT_EQ(out.pixel(x, 119), f.src.pixel(0, 0)) << c.pixels << " copy " << k;
        }
        // Column a of a shrunk copy reads source column a * 100 / len, rounded down: 87 * 100 / 88
        // and 86 * 100 / 87 both give 98.
        if (c.resize) {
            // Copies of 88, 87, 88 and 87 columns meet: the column before
            // each boundary is a shrunk copy's last (source column 98).
            for (int b : {88, 175, 263, 350})
                EXPECT_EQ(out.pixel(b - 1, 0), f.src.pixel(98, 0)) << b;
        } else {
            // Unresized, the last copy ends exactly at the strip's end (250 + 100 = 350), so its
            // last source column shows.
            EXPECT_EQ(out.pixel(c.pixels - 1, 0), f.src.pixel(99, 0));
        }
    }
}

TEST(FriezeEngine, NegativeStepsAbuttingCopiesAndGaps)
{
    // L 100, pixels 50, three copies: starts 0, -24, -49, the last covers.
    {
        Frieze f(indexedImage(100, 10));
        // The step is (50 - 100) / 2 = -25. Adding 0.5 and cutting towards zero turns -25 into -24
        // and -50 into -49, so the last copy spans -49 to 50 and strip column x shows source
        // column x + 49.
        ASSERT_TRUE(f.run(RepeatType::p1(), 3, 50));
        for (int x = 0; x < 50; ++x)
            EXPECT_EQ(f.engine.resultImage().pixel(x, 3), f.src.pixel(x + 49, 3)) << x;
    }
    // pixels = times x L: copies abut.
    {
        Frieze f(indexedImage(20, 5));
        // The step is (60 - 20) / 2 = 20, the copy's own width.
        ASSERT_TRUE(f.run(RepeatType::p1(), 3, 60));
        for (int x = 0; x < 60; ++x)
            EXPECT_EQ(f.engine.resultImage().pixel(x, 2), f.src.pixel(x % 20, 2)) << x;
    }
    // Gaps are background and outside the mask, for every kind of image.
    for (int depth : {8, 24, 32}) {
        KanvoxImage img;
        img.create(10, 4, depth);
        if (depth == 8) {
            const QRgb t[3] = {qRgb(0, 0, 0), qRgb(9, 9, 9), qRgb(200, 0, 0)};
            img.setColorTable(t, 3);
        }
        img.fill(depth == 8 ? 2u : 0xff804020u);
        QImage m = newMonoMask(10, 4);
        m.fill(0xff);
        Frieze f(img, &m);
        // Both backgrounds are set for every depth, so the engine has to choose the one that
        // belongs to the image type.
        f.engine.setBgNum(1);
        f.engine.setBgCol(0x123456);
        // Starts 0 and 20 with copies of 10 leave columns 10 to 19 as the gap.
        ASSERT_TRUE(f.run(RepeatType::p1(), 2, 30)) << depth;
        const KanvoxImage &out = f.engine.resultImage();
        const QImage *mask = f.engine.resultMask();
        ASSERT_NE(mask, nullptr);
        for (int x = 0; x < 30; ++x) {
            const bool copied = x < 10 || x >= 20;
            EXPECT_EQ(maskBit(*mask, x, 1), copied) << depth << " x " << x;
            if (copied)
                continue;
            // Indexed gaps hold bgNum, RGB gaps bgCol, RGBA gaps clear.
            if (depth == 8)
                EXPECT_EQ(value(out, x, 1), 1u) << x;
            else if (depth == 24)
                EXPECT_EQ(out.pixel(x, 1) & 0xffffffu, 0x123456u) << x;
            else
                EXPECT_EQ(out.pixel(x, 1), 0u) << x;
        }
    }
}

TEST(FriezeEngine, GroupColumnsTransparentMarksAndReplacedAlpha)
{
    // "p2mg" with three copies: plain, half-turn, mirror across.
    {
        Frieze f(indexedImage(6, 4));
        // The step is 6. The half-turned copy begins with the source's far corner (5, 3), the one
        // mirrored across with the bottom of column 0.
        ASSERT_TRUE(f.run(RepeatType::p2mg(), 3, 18));
        const KanvoxImage &out = f.engine.resultImage();
        EXPECT_EQ(out.pixel(0, 0), f.src.pixel(0, 0));
        EXPECT_EQ(out.pixel(6, 0), f.src.pixel(5, 3));
        EXPECT_EQ(out.pixel(12, 0), f.src.pixel(0, 3));
    }
    // Marked colours are neither copied nor masked.
    {
        KanvoxImage img = indexedImage(4, 4);
        // indexedImage() gives no pixel the index 0, so this is the one marked pixel.
        img.setPixel(1, 1, 0);
        QImage m = newMonoMask(4, 4);
        m.fill(0xff);
        Frieze f(img, &m);
        // Set after the engine was built: it holds a pointer to the table, so the mark counts when
        // compute() runs.
        f.trans[0] = 1;
        // None of the 16 source pixels has index 7, so a 7 in the result can only be background.
        f.engine.setBgNum(7);
        ASSERT_TRUE(f.run(RepeatType::p1(), 2, 8));
        EXPECT_EQ(value(f.engine.resultImage(), 1, 1), 7u);
        EXPECT_EQ(value(f.engine.resultImage(), 5, 1), 7u);
        EXPECT_FALSE(maskBit(*f.engine.resultMask(), 1, 1));
        EXPECT_FALSE(maskBit(*f.engine.resultMask(), 5, 1));
        EXPECT_TRUE(maskBit(*f.engine.resultMask(), 2, 1));
    }
    // Overlapping RGBA copies replace each other: a half-transparent pixel
    // of the later copy stays as it is.
    {
        KanvoxImage img;
        img.create(4, 1, 32);
        img.fill(qRgba(250, 0, 0, 255));
        img.setPixel(0, 0, qRgba(0, 0, 250, 100));
        Frieze f(img);
        // The step is 2, so the second copy's first pixel lands on an opaque red one. Blending
        // would mix the two; the result must be the later pixel unchanged.
        ASSERT_TRUE(f.run(RepeatType::p1(), 2, 6));
        EXPECT_EQ(f.engine.resultImage().pixel(2, 0), qRgba(0, 0, 250, 100));
        EXPECT_EQ(f.engine.resultImage().pixel(0, 0), qRgba(0, 0, 250, 100));
    }
}

TEST(FriezeEngine, RefusesBadInputAndStretchesASingleCopy)
{
    struct Case {
        std::shared_ptr<RepeatType> type;
        int times, pixels, direction;
    };
    const std::vector<Case> refused = {{RepeatType::p1(), 0, 100, 0},
                                       {RepeatType::p1(), 3, 0, 0},
                                       {nullptr, 3, 100, 0},
                                       {RepeatType::p1(), 3, 100, 2}};
    for (const Case &c : refused) {
        Frieze f(indexedImage(10, 10));
        EXPECT_FALSE(f.run(c.type, c.times, c.pixels, false, c.direction));
        // A refusal must also leave no image behind for the caller to pick up.
        EXPECT_TRUE(f.engine.resultImage().isNull());
    }
    // Too wide across: 140,000 x 2 rows.
    {
        Frieze f(indexedImage(2, 140000));
        EXPECT_FALSE(f.run(RepeatType::p2mm(), 2, 4));
    }
    // Neither 8, 24 nor 32 bits.
    {
        KanvoxImage bits;
        bits.create(8, 8, 1);
        Frieze f(bits);
        EXPECT_FALSE(f.run(RepeatType::p1(), 2, 16));
    }
    // Resize with one copy: the whole length.
    {
        Frieze f(indexedImage(10, 3));
        // Ten source columns fill 40, four strip columns each. Unresized, a single copy would keep
        // its own width at position 0.
        ASSERT_TRUE(f.run(RepeatType::p1(), 1, 40, true));
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(f.engine.resultImage().pixel(x, 1), f.src.pixel(x / 4, 1)) << x;
    }
}

namespace {

// The strip placed pixel by pixel: copy k spans [start, start + len) along,
// source along coordinate = (a - start) * L / len, mirrored as the cell says.
struct Reference {
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> mask;
};

// Places the strip in the plainest way, as a yardstick for the engine. Copies are drawn in order,
// so the last one wins where they overlap. A pixel that is masked out or marked is skipped, not
// cleared, so an earlier copy stays visible through it.
Reference referenceStrip(const KanvoxImage &src, const QImage *srcMask, const uint8_t *trans, const RepeatType &t,
                         int times, int pixels, bool resize, int direction, uint32_t bg)
{
    const bool hor = direction == 0;
    const int W = src.width(), H = src.height();
    // L is the source extent along the strip and U the extent across it; everything below works in
    // these and turns back to x and y only for the pixel access.
    const int L = hor ? W : H, U = hor ? H : W;
    const int R = int(t.numRows);
    const int outW = hor ? pixels : U * R, outH = hor ? U * R : pixels;
    Reference ref{std::vector<uint32_t>(size_t(outW) * size_t(outH), bg),
                  std::vector<uint8_t>(size_t(outW) * size_t(outH), 0)};
    for (int k = 0; k < times; ++k) {
        int start, len;
        // The length is the distance between two rounded ends, so resized copies meet without gap
        // or overlap. With fewer pixels than copies a length can be 0; the loop over a then runs
        // zero times and never divides by it.
        if (resize) {
            const double step = double(pixels) / times;
            start = int(k * step + 0.5);
            len = int((k + 1) * step + 0.5) - start;
        } else {
            // A single copy has no step, which also avoids dividing by zero. The step is negative
            // when the strip is shorter than the layer.
            const double step = times > 1 ? double(pixels - L) / (times - 1) : 0.0;
            start = int(k * step + 0.5);
            len = L;
        }
        for (int j = 0; j < R; ++j) {
            const RepeatCell c = t.cellAt(uint64_t(k), uint64_t(j));
            if (!c.used)
                continue;
            for (int a = 0; a < len; ++a)
                for (int b = 0; b < U; ++b) {
                    // Widened to 64 bits so that the product cannot overflow for long strips.
                    int sa = int(int64_t(a) * L / len);
                    int sb = b;
                    // Mirrored after scaling, and the order matters for the rounding: 3 source
                    // columns over 5 read 0 0 1 1 2, mirrored 2 2 1 1 0. Mirroring the strip
                    // column first would give 2 1 1 0 0.
                    if (c.mirrorAlong)
                        sa = L - 1 - sa;
                    if (c.mirrorAcross)
                        sb = U - 1 - sb;
                    const int sx = hor ? sa : sb, sy = hor ? sb : sa;
                    const int dx = hor ? start + a : j * U + b, dy = hor ? j * U + b : start + a;
                    // Copies may start left of the strip or run past its end; those parts are cut
                    // off.
                    if (dx < 0 || dy < 0 || dx >= outW || dy >= outH)
                        continue;
                    if (srcMask && !maskBit(*srcMask, sx, sy))
                        continue;
                    const uint32_t p = value(src, sx, sy);
                    // The type test comes first because only an indexed value fits the 256-entry
                    // table; a colour would read far outside it.
                    if (src.type() == CMAP && trans[p])
                        continue;
                    ref.pixels[size_t(dy) * size_t(outW) + size_t(dx)] = p;
                    ref.mask[size_t(dy) * size_t(outW) + size_t(dx)] = 1;
                }
        }
    }
    return ref;
}

} // namespace

TEST(FriezeEngine, MatchesPerPixelPlacementOnRandomLayers)
{
    // A fixed seed repeats the same layers on each run. Adding, removing or reordering random
    // calls below changes every later case.
    kp_srand(81);
    int runs = 0;
    for (const auto &type : RepeatType::all())
        for (int direction : {0, 1})
            for (bool resize : {false, true})
                for (int round = 0; round < 3; ++round) {
                    const int w = 3 + kp_rand() % 9, h = 3 + kp_rand() % 9;
                    const int times = 1 + kp_rand() % 6;
                    const int L = direction == 0 ? w : h;
                    // From 1 to ten more than the abutting length, which covers overlaps, negative
                    // steps and gaps.
                    const int pixels = 1 + kp_rand() % (L * times + 10);
                    KanvoxImage img = indexedImage(w, h);
                    // Only indices 0 to 11 occur, so the marked 3 and 5 turn up often, while the
                    // background 200 can never be mistaken for a copied pixel.
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            img.setPixel(x, y, uint32_t(kp_rand() % 12));
                    QImage m = newMonoMask(w, h);
                    m.fill(0);
                    // About three of four pixels are inside the mask.
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            setMaskBit(m, x, y, kp_rand() % 4 != 0);
                    Frieze f(img, &m);
                    f.trans[3] = f.trans[5] = 1;
                    f.engine.setBgNum(200);
                    const std::string what = type->name.toStdString() + " dir " + std::to_string(direction) +
                                             (resize ? " resize" : "") + " " + std::to_string(w) + "x" +
                                             std::to_string(h) + " times " + std::to_string(times) + " pixels " +
                                             std::to_string(pixels);
                    ASSERT_TRUE(f.run(type, times, pixels, resize, direction)) << what;
                    const Reference ref =
                        referenceStrip(img, &m, f.trans, *type, times, pixels, resize, direction, 200);
                    const KanvoxImage &out = f.engine.resultImage();
                    const QImage &mask = *f.engine.resultMask();
                    for (int y = 0; y < out.height(); ++y)
                        for (int x = 0; x < out.width(); ++x) {
                            const size_t i = size_t(y) * size_t(out.width()) + size_t(x);
                            // Stops at the first wrong pixel; the text carries the whole setup
                            // needed to rebuild that case.
                            ASSERT_EQ(value(out, x, y), ref.pixels[i]) << what << " at " << x << "," << y;
                            ASSERT_EQ(maskBit(mask, x, y), ref.mask[i] != 0) << what << " at " << x << "," << y;
                        }
                    ++runs;
                }
    // 84 runs. This also fails if a group goes missing from RepeatType::all(), which the loops
    // alone would pass over.
    EXPECT_EQ(runs, 7 * 2 * 2 * 3);
}
