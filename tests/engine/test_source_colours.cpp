// Colours read from the tiled and the transformed clone source.
#include "SourceWrap.h"

#include "engine/DrawToImageState.h"

#include <gtest/gtest.h>

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace {

// Builds small clone sources with known pixel values and checks the index or packed colour that
// DrawToImageState reads from them. Source owns the pixels and a visibility mask of one bit per
// pixel; sourceState() wires both into a state whose source point is the image of (0, 0) under a
// given transform, so a translation or a scale picks the pixels that get sampled. The results are
// compared with constants or with a plain vote count over the same sample points. A Source has to
// outlive the state built on it, because the parameters carry raw pointers into its vectors.
struct Source {
    std::vector<uint8_t> pixels, mask;
    int width, height, bytesPerPixel;

    Source(int w, int h, int bpp) : width(w), height(h), bytesPerPixel(bpp)
    {
        // At least one byte, so that a source with no colour bytes still has an element for data()
        // to point at.
        pixels.resize(std::max<size_t>(1, size_t(w * h * bpp)));
        // Each byte of a pixel holds column + 10 * row, so pixel (3, 2) reads 23 in every channel.
        // The bpp test keeps the remainders from dividing by zero.
        for (size_t i = 0; bpp > 0 && i < pixels.size(); ++i)
            pixels[i] = uint8_t(i % size_t(w * bpp) / size_t(bpp) + 10 * (i / size_t(w * bpp)));
        // Mask rows are padded to whole bytes (10 pixels take 2), and a set bit means visible.
        mask.assign(size_t((w + 7) / 8 * h), 0xFF);
    }
    // The lowest bit is the leftmost pixel: hide(2, 0) turns a first byte of 0xFF into 0xFB.
    void hide(int x, int y) { mask[size_t(y * ((width + 7) / 8) + x / 8)] &= uint8_t(~(1u << (x % 8))); }
};

template <int B>
std::unique_ptr<DrawToImageState<B>> sourceState(Source &src, bool withMask, bool antialias, int factor,
                                                 const QTransform &t)
{
    DrawToImageParams p;
    p.drawKind = TransformedSourceKind;
    p.bytesPerPixel = B;
    p.sourceWidth = src.width;
    p.sourceHeight = src.height;
    p.sourceBytesPerLine = src.width * src.bytesPerPixel;
    p.sourceBytesPerPixel = src.bytesPerPixel;
    p.sourcePixels = src.pixels.data();
    p.sourceMask = withMask ? src.mask.data() : nullptr;
    p.sourceMaskBytesPerLine = (src.width + 7) / 8;
    p.sourceAnchor = 2;
    p.sourceAntialiasing = antialias;
    p.sourceSupersampling = factor;
    p.col = ColourRecord{11, 22, 33, 200, 150};
    auto s = std::make_unique<DrawToImageState<B>>(p);
    // The transform goes straight into the state, replacing whatever the constructor left there.
    s->sourceTransform = t;
    // With the position at the origin, a translation by (3, 3) reads source pixel (3, 3).
    s->gdx = s->gdy = 0;
    return s;
}

} // namespace

TEST(SourceColours, TransformedPointsWrapToTheNearestPixel)
{
    struct Case {
        double x;
        int column;
    };
    // Coordinates round to the nearest whole number, halves upwards, and then wrap into 0..9:
    // -10.6 gives -11 and so column 9, 25.5 gives 26 and so column 6.
    const Case cases[] = {{-0.3, 0}, {9.6, 0}, {9.4, 9}, {-10.6, 9}, {25.5, 6}, {0.5, 1}};
    // With a single row the pixel values equal their columns, so the index returned is the column
    // itself.
    Source src(10, 1, 1);
    for (const Case &c : cases) {
        auto s = sourceState<1>(src, false, false, 4, QTransform::fromTranslate(c.x, 0));
        EXPECT_EQ(s->transformedSourceIndex(), c.column) << c.x;
    }
}

TEST(SourceColours, SupersamplingCountsHiddenSamples)
{
    // Factor 2 scaled by 4: the samples land on columns and rows 1 and 3.
    struct Case {
        int factor;
        int hidden;
        bool hiddenResult;
    };
    // A result is hidden when more than half of the samples are: 3 of 4 or 9 of 16. Exactly half,
    // 2 of 4 or 8 of 16, still gives a colour.
    const Case cases[] = {{2, 3, true}, {2, 2, false}, {4, 9, true}, {4, 8, false}};
    for (const Case &c : cases) {
        const int size = c.factor == 2 ? 4 : 8;
        Source src(size, size, 1);
        std::vector<std::pair<int, int>> spots;
        for (int i = 0; i < c.factor; ++i)
            for (int j = 0; j < c.factor; ++j) {
                // Sample offsets inside the pixel times the scale: -0.25 and 0.25 times 4 give -1
                // and 1, while -0.375 to 0.375 times 8 give -3, -1, 1 and 3.
                const double o = c.factor == 2 ? (i ? 1 : -1) : (2 * i - 3);
                const double q = c.factor == 2 ? (j ? 1 : -1) : (2 * j - 3);
                // Adding size before the remainder keeps it non-negative, so -1 in a width of 4
                // becomes column 3.
                spots.emplace_back((int(o) + size) % size, (int(q) + size) % size);
            }
        for (int k = 0; k < c.hidden; ++k)
            src.hide(spots[size_t(k)].first, spots[size_t(k)].second);
        const double scale = c.factor == 2 ? 4 : 8;
        auto s = sourceState<1>(src, true, true, c.factor, QTransform::fromScale(scale, scale));
        const int v = s->transformedSourceIndex();
        SCOPED_TRACE(testing::Message() << c.factor << " " << c.hidden);
        if (c.hiddenResult) {
            // 0x100 lies just outside the byte range, so it cannot be mistaken for an index.
            EXPECT_EQ(v, 0x100);
        } else {
            // The lowest index among the most frequent visible ones.
            int votes[256] = {};
            // The first c.hidden spots were masked out, so the count starts behind them. With 2 of
            // 4 hidden, the pixels (1, 3) and (1, 1) remain, worth 31 and 11; they tie at one vote
            // and 11 wins.
            for (size_t k = size_t(c.hidden); k < spots.size(); ++k)
                ++votes[src.pixels[size_t(spots[k].second * size + spots[k].first)]];
            int best = 0;
            for (int i = 1; i < 256; ++i)
                if (votes[i] > votes[best])
                    best = i;
            EXPECT_EQ(v, best);
        }
    }
}

// Every sample wraps as a full floating remainder wraps it, and each pixel
// takes the lowest of its most frequent indices, for points far out in
// both directions, on the source's edges and halfway between pixels, under
// the brush's rotations and zooms, with and without a mask.
TEST(SourceColours, SampledIndicesAreThoseOfTheFullRemainders)
{
    Source src(7, 5, 1);
    // One hidden pixel per column, on rows 0, 3, 1, 4, 2, 0, 3.
    for (int x = 0; x < 7; ++x)
        src.hide(x, (x * 3) % 5);
    for (size_t i = 0; i < src.pixels.size(); ++i)
        src.pixels[i] = uint8_t(i % 4); // few indices: many ties
    // The fixed seed makes the random points the same on every run.
    std::mt19937 gen(20261221);
    std::uniform_real_distribution<double> far(-5000, 5000);
    std::uniform_int_distribution<int> whole(-60, 60);
    // multiples of both sizes and their neighbours, and where the quotient
    // no longer fits a double's whole numbers
    const double extremes[] = {35.0,         -35.0,         35.0 - 0x1p-47, -35.0 + 0x1p-47, 7e12 + 0.5,
                               -7e12 - 0.5,  0x1p52 - 1.0, -(0x1p52 - 1.0), 0x1p52 + 2.0,   -0x1p60,
                               1e300,        -1e300,       5e-324,          0.49999999999999994};
    QTransform turned, zoomed, both;
    turned.rotate(-37);
    zoomed.scale(2.5, 2.5);
    both.rotate(-90);
    both.scale(0.5, 0.5);
    for (const QTransform &base : {QTransform(), turned.inverted(), zoomed.inverted(), both.inverted()})
        for (int factor : {1, 2, 3, 8})
            for (bool masked : {false, true})
                for (int k = 0; k < 200 + int(std::size(extremes)); ++k) {
                    // whole and half offsets land on the edges of the wrap
                    double tx = k % 3 == 0 ? far(gen) : whole(gen) * 0.5 + (k % 3 == 1 ? 0 : 7.0 * whole(gen));
                    // Multiples of the height 5 move the point by whole tiles, so the wrapped row
                    // must not change with them.
                    double ty = k % 3 == 0 ? far(gen) : whole(gen) * 0.5 + 5.0 * whole(gen);
                    // The rounds after the first 200 go through the extremes, the same value on
                    // both axes.
                    if (k >= 200)
                        tx = ty = extremes[k - 200];
                    // QTransform products apply the left factor first, so tx and ty are in source
                    // pixels and are neither rotated nor zoomed by base.
                    const QTransform t = base * QTransform::fromTranslate(tx, ty);
                    auto s = sourceState<1>(src, masked, true, factor, t);
                    int votes[256] = {};
                    int hidden = 0;
                    for (int i = 0; i < factor; ++i)
                        for (int j = 0; j < factor; ++j) {
                            // Samples sit at the centres of a factor x factor grid around the
                            // pixel: offset 0 for factor 1, -0.25 and 0.25 for factor 2.
                            const QPointF p = t.map(QPointF(double(i) / factor + 0.5 / factor - 0.5,
                                                            double(j) / factor + 0.5 / factor - 0.5));
                            const int col = referenceSourceWrap(p.x(), src.width);
                            const int row = referenceSourceWrap(p.y(), src.height);
                            const uint8_t maskByte = src.mask[size_t(row * ((src.width + 7) / 8) + col / 8)];
                            if (masked && !(maskByte & (1u << (col % 8))))
                                ++hidden;
                            else
                                ++votes[s->sourceIndexTable[src.pixels[size_t(row * src.width + col)]] & 0xFF];
                        }
                    // The strict comparison lets the lowest index win a tie.
                    int want = 0;
                    for (int i = 1; i < 256; ++i)
                        if (votes[i] > votes[want])
                            want = i;
                    // The halving is in integers: 5 of 9 samples hide the pixel at factor 3, and
                    // the single sample does so at factor 1.
                    if (hidden > factor * factor / 2)
                        want = 0x100;
                    ASSERT_EQ(s->transformedSourceIndex(), want)
                        << "factor " << factor << (masked ? " masked" : "") << " at " << tx << "," << ty;
                }
}

TEST(SourceColours, TrueColourSamplesAndAverages)
{
    // Three of four samples hidden: the visible colour at a quarter, rounded.
    Source rgba(4, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if (!(x == 3 && y == 3))
                rgba.hide(x, y);
    // Pixel (3, 3) is where the sample offset (-1, -1) wraps to, the one visible sample of the
    // four.
    uint8_t *px = &rgba.pixels[size_t((3 * 4 + 3) * 4)];
    px[0] = 200;
    px[1] = 101;
    px[2] = 3;
    px[3] = 128;
    auto s = sourceState<4>(rgba, true, true, 2, QTransform::fromScale(4, 4));
    const uint64_t c = s->transformedSourceColor();
    // The packed colour holds the three colour bytes lowest, then alpha, then opacity from bit 32
    // on. Adding 2 before dividing by 4 rounds: 200 gives 50 and 101 gives 25.
    EXPECT_EQ(c & 0xFF, (200u + 2) / 4);
    EXPECT_EQ((c >> 8) & 0xFF, (101u + 2) / 4);
    EXPECT_EQ((c >> 16) & 0xFF, (3u + 2) / 4);
    // The visible sample counts with alpha 255, not with its stored 128, and (255 + 2) / 4 is 64.
    // The stored 128 goes into the opacity instead.
    EXPECT_EQ((c >> 24) & 0xFF, 64u);
    EXPECT_EQ((c >> 32) & 0xFF, (128u + 2) / 4);

    // One sample: a 4-byte pixel gives alpha 255 and its alpha as opacity.
    auto one = sourceState<4>(rgba, false, false, 4, QTransform::fromTranslate(3, 3));
    EXPECT_EQ(one->transformedSourceColor(), uint64_t(200 | 101 << 8 | 3 << 16 | 255u << 24) | uint64_t(128) << 32);

    // No colour bytes: col and its opacity where the mask is set.
    Source bare(4, 4, 0);
    auto colourless = sourceState<4>(bare, false, false, 4, QTransform());
    EXPECT_EQ(colourless->transformedSourceColor(), uint64_t(11 | 22 << 8 | 33 << 16 | 200u << 24) | uint64_t(150) << 32);
}

TEST(SourceColours, TiledSourceHonoursItsMask)
{
    Source src(5, 1, 4);
    src.hide(2, 0);
    DrawToImageParams p;
    p.drawKind = TiledSourceKind;
    p.bytesPerPixel = 4;
    p.sourceWidth = 5;
    p.sourceHeight = 1;
    p.sourceBytesPerLine = 20;
    p.sourceBytesPerPixel = 4;
    p.sourcePixels = src.pixels.data();
    p.sourceMask = src.mask.data();
    p.sourceMaskBytesPerLine = 1;
    p.sourceAnchor = 2;
    DrawToImageState<4> s(p);
    s.gradientBeginRow(0);
    s.gradientSeekX(2);
    // A hidden pixel yields 0 in the whole value, opacity included.
    EXPECT_EQ(s.tiledSourceColor(), 0u);
    // Seeking back from 2 to 1 has to work as well, since the position is given outright and not
    // as a step.
    s.gradientSeekX(1);
    EXPECT_EQ((s.tiledSourceColor() >> 32) & 0xFF, 1u); // alpha byte of pixel 1 as opacity
}
