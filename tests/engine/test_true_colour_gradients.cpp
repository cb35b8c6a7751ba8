// True-colour gradients whose choice comes from the shared choosers: iso-lines
// and the draw-time error diffusion of a contour choose pixel for pixel what
// the 8-bit painters choose, in every geometry class and both directions.
#include "engine/DiffusedErrors.h"
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"

#include "StateFixture.h"
#include "kplatform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kW = 48, kH = 8, kGuard = 8, kRow = 3, kColumnOffset = 2, kClipStart = 3, kClipEnd = 40;
constexpr int kTileX = 60;
constexpr uint8_t kUntouched = 7;

struct SpanArg {
    int x0, x1;
};
const SpanArg kSpans[] = {{kClipStart - 2, kClipStart + 5}, {kClipStart + 8, kClipStart + 15},
                          {kClipStart + 17, kClipStart + 17}, {kClipStart + 20, kClipEnd + 2}};

const int kTypes[] = {ConstantGradient, LinearAnyDirection, BilinearAnyDirection, ContourGradient,
                      LinearHorizontal,  LinearVertical,     Elliptic,             Circular};

const ColourRecord kCol{200, 10, 20, 255, 255};
const ColourRecord kAlt{5, 100, 250, 255, 255};

struct Layer8 {
    std::vector<uint8_t> pixels;
    int bpp;
    explicit Layer8(int bpp_) : pixels(size_t((kW * kH + 2 * kGuard) * bpp_), kUntouched), bpp(bpp_) {}
    uint8_t *base() { return pixels.data() + kGuard * bpp; }
};

DrawToImageParams params(int type, int pattern, Layer8 &img, KanvoxSpansImageSet &spans, DiffusedErrorsHolder &h)
{
    DrawToImageParams p = gradientParams(type, pattern, kClipStart, 0, kClipEnd - 1, kH - 1);
    p.targetX = kColumnOffset;
    p.imageWidth = kW;
    p.imageHeight = kH;
    p.bytesPerPixel = img.bpp;
    p.imageBase = img.base();
    p.bytesPerLine = kW * img.bpp;
    p.imageEnd = p.imageBase + p.bytesPerLine * kH;
    p.colIndex = 1;
    p.altColIndex = 0;
    p.col = kCol;
    p.altCol = kAlt;
    if (type == ContourGradient)
        p.spansSet = &spans;
    p.startFraction = 0.1;
    p.endFraction = 0.9;
    p.diffusedErrorsHolder = &h;
    return p;
}

template <int B>
void paint(int type, int pattern, int direction, uint32_t seed, Layer8 &img)
{
    KanvoxSpansImageSet spans = filledSpans(kW, kH, kClipStart, 0, kClipEnd - 1, kH - 1);
    DiffusedErrorsHolder holder;
    auto s = std::make_unique<DrawToImageState<B>>(params(type, pattern, img, spans, holder));
    s->backgroundBase = img.base();
    s->setUpLayout();
    s->xStep = direction;
    if (s->diffusedErrors) {
        // the same stored choices for both layouts
        std::mt19937 rng(seed);
        for (auto &v : s->diffusedErrors->pixelAltCol)
            v = IsColOrAltCol(rng() & 1);
    }
    s->setRow(kRow);
    s->gradientBeginRow(kRow);
    for (const SpanArg &a : kSpans) {
        s->placeMaskCursor(a.x0);
        const int gx = direction > 0 ? a.x0 + kColumnOffset : kTileX - (a.x0 + kColumnOffset);
        s->drawSpan(a.x0, a.x1, gx);
    }
}

template <int B>
void compare(int type, int pattern, int direction, uint32_t seed)
{
    Layer8 indexed(1), rgb(B);
    paint<1>(type, pattern, direction, seed, indexed);
    paint<B>(type, pattern, direction, seed, rgb);
    int seen[2] = {0, 0};
    for (int i = 0; i < kW * kH + 2 * kGuard; ++i) {
        const uint8_t v = indexed.pixels[size_t(i)];
        const uint8_t *px = rgb.pixels.data() + i * B;
        uint8_t want[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        if (v <= 1) {
            ++seen[v];
            const ColourRecord &c = v ? kCol : kAlt;
            const uint8_t bytes[4] = {c.red, c.green, c.blue, c.alpha};
            std::memcpy(want, bytes, B);
        } else {
            ASSERT_EQ(v, kUntouched) << "pixel " << i;
        }
        ASSERT_EQ(std::memcmp(px, want, B), 0) << "pixel " << i << " indexed " << int(v);
    }
    // both colours occur, so the comparison says something; iso-lines of a
    // level the row shares (constant, contour spans, vertical) give one
    const bool oneLevel =
        pattern == IsoLines && (type == ConstantGradient || type == ContourGradient || type == LinearVertical);
    EXPECT_GT(seen[0] + seen[1], 30);
    if (!oneLevel) {
        EXPECT_GT(seen[0], 0);
        EXPECT_GT(seen[1], 0);
    }
}

} // namespace

TEST(TrueColourGradients, IsoLinesAndContourDiffusionChooseAsTheIndexedPainters)
{
    uint32_t seed = 1;
    for (int type : kTypes)
        for (int pattern : {IsoLines, FloydSteinberg})
            for (int direction : {1, -1}) {
                if (type == ConstantGradient && pattern == FloydSteinberg)
                    continue; // one level: the stored row only
                ++seed;
                SCOPED_TRACE(testing::Message() << "type " << type << " pattern " << pattern << " direction "
                                                << direction);
                compare<3>(type, pattern, direction, seed);
                compare<4>(type, pattern, direction, seed);
            }
}

namespace {

constexpr int kTileW = 64, kTileH = 6;

// Spans of rows 0 .. 5 over x0 .. x1 of one tile image.
KanvoxSpansImageSet tileSpans(const TileTransform &t, int x0, int x1)
{
    KanvoxSpansImageSet set(kTileW, kTileH);
    KanvoxSpansImage *img = set.imageFor(t);
    for (int y = 0; y < kTileH; ++y)
        img->addSlabClipped(HorizontalSlab{y, x0, x1});
    return set;
}

// A whole draw of an error-diffusion gradient, row by row.
template <int B>
std::vector<uint8_t> rowOrderedDraw(KanvoxSpansImageSet set, int type)
{
    std::vector<uint8_t> pixels(size_t(kTileW * kTileH * B), kUntouched);
    DrawToImageParams p = gradientParams(type, FloydSteinberg, 0, 0, kTileW - 1, kTileH - 1);
    p.imageWidth = kTileW;
    p.imageHeight = kTileH;
    p.bytesPerPixel = B;
    p.imageBase = pixels.data();
    p.bytesPerLine = kTileW * B;
    p.imageEnd = p.imageBase + pixels.size();
    p.colIndex = 1;
    p.altColIndex = 0;
    p.col = kCol;
    p.altCol = kAlt;
    p.spansSet = &set;
    p.startFraction = 0.1;
    p.endFraction = 0.9;
    DiffusedErrorsHolder holder;
    p.diffusedErrorsHolder = &holder;
    auto s = std::make_unique<DrawToImageState<B>>(p);
    s->backgroundBase = pixels.data();
    s->setUpLayout();
    s->drawAll();
    return pixels;
}

template <int B>
void expectPiecesPaintTheirOwnPixels(int type)
{
    // gradient x 22 .. 37 in each draw
    const auto plain = rowOrderedDraw<B>(tileSpans(TileTransform(), 22, 37), type);
    const auto shifted = rowOrderedDraw<B>(tileSpans(TileTransform(QPoint(20, 0), false, false), 2, 17), type);
    const auto mirrored = rowOrderedDraw<B>(tileSpans(TileTransform(QPoint(40, 0), true, false), 3, 18), type);
    auto px = [](const std::vector<uint8_t> &v, int x, int y) {
        return std::vector<uint8_t>(v.begin() + (y * kTileW + x) * B, v.begin() + (y * kTileW + x + 1) * B);
    };
    const std::vector<uint8_t> untouched(B, kUntouched);
    int cols = 0;
    for (int y = 0; y < kTileH; ++y)
        for (int x = 0; x < kTileW; ++x) {
            const bool inShifted = x >= 2 && x <= 17, inMirrored = x >= 3 && x <= 18;
            EXPECT_EQ(px(shifted, x, y), inShifted ? px(plain, x + 20, y) : untouched) << x << "," << y;
            EXPECT_EQ(px(mirrored, x, y), inMirrored ? px(plain, 40 - x, y) : untouched) << x << "," << y;
            cols += px(plain, x, y)[0] == (B == 1 ? 1 : kCol.red);
        }
    EXPECT_GT(cols, 10);
    EXPECT_LT(cols, 16 * kTileH - 10);
}

} // namespace

TEST(RowOrderedPainting, PiecesOfShiftedAndMirroredTilesPaintTheirOwnPixels)
{
    for (int type : {LinearHorizontal, Circular}) {
        SCOPED_TRACE(type);
        expectPiecesPaintTheirOwnPixels<1>(type);
        expectPiecesPaintTheirOwnPixels<3>(type);
        expectPiecesPaintTheirOwnPixels<4>(type);
    }
}
