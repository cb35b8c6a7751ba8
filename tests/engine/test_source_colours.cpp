// Colours read from the tiled and the transformed clone source.
#include "engine/DrawToImageState.h"

#include <gtest/gtest.h>

#include <QTransform>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Source {
    std::vector<uint8_t> pixels, mask;
    int width, height, bytesPerPixel;

    Source(int w, int h, int bpp) : width(w), height(h), bytesPerPixel(bpp)
    {
        pixels.resize(std::max<size_t>(1, size_t(w * h * bpp)));
        for (size_t i = 0; bpp > 0 && i < pixels.size(); ++i)
            pixels[i] = uint8_t(i % size_t(w * bpp) / size_t(bpp) + 10 * (i / size_t(w * bpp)));
        mask.assign(size_t((w + 7) / 8 * h), 0xFF);
    }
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
    s->sourceTransform = t;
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
    const Case cases[] = {{-0.3, 0}, {9.6, 0}, {9.4, 9}, {-10.6, 9}, {25.5, 6}, {0.5, 1}};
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
    const Case cases[] = {{2, 3, true}, {2, 2, false}, {4, 9, true}, {4, 8, false}};
    for (const Case &c : cases) {
        const int size = c.factor == 2 ? 4 : 8;
        Source src(size, size, 1);
        std::vector<std::pair<int, int>> spots;
        for (int i = 0; i < c.factor; ++i)
            for (int j = 0; j < c.factor; ++j) {
                const double o = c.factor == 2 ? (i ? 1 : -1) : (2 * i - 3);
                const double q = c.factor == 2 ? (j ? 1 : -1) : (2 * j - 3);
                spots.emplace_back((int(o) + size) % size, (int(q) + size) % size);
            }
        for (int k = 0; k < c.hidden; ++k)
            src.hide(spots[size_t(k)].first, spots[size_t(k)].second);
        const double scale = c.factor == 2 ? 4 : 8;
        auto s = sourceState<1>(src, true, true, c.factor, QTransform::fromScale(scale, scale));
        const int v = s->transformedSourceIndex();
        SCOPED_TRACE(testing::Message() << c.factor << " " << c.hidden);
        if (c.hiddenResult) {
            EXPECT_EQ(v, 0x100);
        } else {
            // The lowest index among the most frequent visible ones.
            int votes[256] = {};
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

TEST(SourceColours, TrueColourSamplesAndAverages)
{
    // Three of four samples hidden: the visible colour at a quarter, rounded.
    Source rgba(4, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if (!(x == 3 && y == 3))
                rgba.hide(x, y);
    uint8_t *px = &rgba.pixels[size_t((3 * 4 + 3) * 4)];
    px[0] = 200;
    px[1] = 101;
    px[2] = 3;
    px[3] = 128;
    auto s = sourceState<4>(rgba, true, true, 2, QTransform::fromScale(4, 4));
    const uint64_t c = s->transformedSourceColor();
    EXPECT_EQ(c & 0xFF, (200u + 2) / 4);
    EXPECT_EQ((c >> 8) & 0xFF, (101u + 2) / 4);
    EXPECT_EQ((c >> 16) & 0xFF, (3u + 2) / 4);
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
    EXPECT_EQ(s.tiledSourceColor(), 0u);
    s.gradientSeekX(1);
    EXPECT_EQ((s.tiledSourceColor() >> 32) & 0xFF, 1u); // alpha byte of pixel 1 as opacity
}
