// True-colour gradients whose choice comes from the shared choosers: iso-lines
// and the draw-time error diffusion of a contour choose pixel for pixel what
// the 8-bit painters choose, in every geometry class and both directions.
#include "raster/DiffusedErrors.h"
#include "engine/DrawToImageState.h"
#include "engine/TrueColourPainters.h"
#include "engine/DrawingStyles.h"

#include "StateFixture.h"
#include "kplatform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Canvas column x lands in image column x + kColumnOffset, so the clip range 3 to 39 (kClipEnd is
// exclusive) covers image columns 5 to 41 and stays inside the 48 of a row. kGuard pixels lie
// before and after the image so that a stray write shows.
constexpr int kW = 48, kH = 8, kGuard = 8, kRow = 3, kColumnOffset = 2, kClipStart = 3, kClipEnd = 40;
constexpr int kTileX = 60;
// Must differ from the indices 0 and 1 and from the bytes of kCol and kAlt, or a painted pixel
// could pass for an untouched one.
constexpr uint8_t kUntouched = 7;

// Both ends are inclusive and in canvas columns; x0 == x1 is a span of one pixel.
struct SpanArg {
    int x0, x1;
};
// The first span starts two columns left of the clip and the last ends past it, so clipping is
// covered too. What stays visible is 3 to 8, 11 to 18, 20, and 23 to 39.
const SpanArg kSpans[] = {{kClipStart - 2, kClipStart + 5}, {kClipStart + 8, kClipStart + 15},
                          {kClipStart + 17, kClipStart + 17}, {kClipStart + 20, kClipEnd + 2}};

const int kTypes[] = {ConstantGradient, LinearAnyDirection, BilinearAnyDirection, ContourGradient,
                      LinearHorizontal,  LinearVertical,     Elliptic,             Circular};

// Alpha and opacity are both 255, so a chosen colour is stored byte for byte and can be recognised
// in the result. Red, green and blue each differ between the two colours.
const ColourRecord kCol{200, 10, 20, 255, 255};
const ColourRecord kAlt{5, 100, 250, 255, 255};

// Holds pixels of any size, not just 8 bits: bpp is bytes per pixel, and guards and image are
// scaled by it. base() skips the front guard, so index i in pixels counts guard pixels as well.
struct Layer8 {
    std::vector<uint8_t> pixels;
    int bpp;
    explicit Layer8(int bpp_) : pixels(size_t((kW * kH + 2 * kGuard) * bpp_), kUntouched), bpp(bpp_) {}
    uint8_t *base() { return pixels.data() + kGuard * bpp; }
};

// The result borrows img, spans and h by pointer, so all three must outlive the state built from
// it. Colour indices 1 and 0 make an indexed pixel read back directly as the choice: 1 for col, 0
// for altCol.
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

// Paints kSpans on one row by calling the state's steps by hand. setUpLayout has to come first,
// because the stored choices and the step are replaced after it; setRow and gradientBeginRow must
// precede the spans.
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
        // The generator restarts from the same seed in each call of paint, so the indexed and the
        // true-colour run read identical stored choices and differ only in how they write them.
        for (auto &v : s->diffusedErrors->pixelAltCol)
            v = IsColOrAltCol(rng() & 1);
    }
    s->setRow(kRow);
    s->gradientBeginRow(kRow);
    for (const SpanArg &a : kSpans) {
        s->placeMaskCursor(a.x0);
        // This is the gradient x of a.x0 itself, even where x0 is left of the clip. Mirrored, it
        // falls as the column rises: x0 = 11 gives 60 - 13 = 47, and column 12 then has 46.
        const int gx = direction > 0 ? a.x0 + kColumnOffset : kTileX - (a.x0 + kColumnOffset);
        s->drawSpan(a.x0, a.x1, gx);
    }
}

// Uses the 1-byte painting as the oracle: each of its pixels says which colour the B-byte painting
// must show at the same index. Both runs get the same seed, without which the choices would not be
// comparable.
template <int B>
void compare(int type, int pattern, int direction, uint32_t seed)
{
    Layer8 indexed(1), rgb(B);
    paint<1>(type, pattern, direction, seed, indexed);
    paint<B>(type, pattern, direction, seed, rgb);
    int seen[2] = {0, 0};
    // Runs over the guards as well, so a write before or after the image fails like a wrong
    // colour.
    for (int i = 0; i < kW * kH + 2 * kGuard; ++i) {
        const uint8_t v = indexed.pixels[size_t(i)];
        const uint8_t *px = rgb.pixels.data() + i * B;
        uint8_t want[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        if (v <= 1) {
            ++seen[v];
            const ColourRecord &c = v ? kCol : kAlt;
            const uint8_t bytes[4] = {c.red, c.green, c.blue, c.alpha};
            // Copies only B bytes, so the 3-byte layout is compared without alpha.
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
    // The visible parts of kSpans hold 6 + 8 + 1 + 17 = 32 pixels; a change to the spans or the
    // clip has to keep this bound in step.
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
    // The slabs go into the image that belongs to transform t, through a pointer into the set,
    // which is then returned by value. x0 and x1 are tile columns and x1 is included.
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
    // Points at the by-value parameter, which lives until the function returns and so outlasts
    // drawAll.
    p.spansSet = &set;
    p.startFraction = 0.1;
    p.endFraction = 0.9;
    // A fresh holder for each draw keeps stored errors of one draw from reaching the next. It is
    // declared before the state, so it is also destroyed after it.
    DiffusedErrorsHolder holder;
    p.diffusedErrorsHolder = &holder;
    auto s = std::make_unique<DrawToImageState<B>>(p);
    s->backgroundBase = pixels.data();
    s->setUpLayout();
    s->drawAll();
    return pixels;
}

// Draws the same 16 gradient columns plainly, shifted and mirrored, then maps each pixel back to
// the plain one. Choices must therefore depend on gradient position and not on where or in which
// direction the tile is painted.
template <int B>
void expectPiecesPaintTheirOwnPixels(int type)
{
    // gradient x 22 .. 37 in each draw
    const auto plain = rowOrderedDraw<B>(tileSpans(TileTransform(), 22, 37), type);
    const auto shifted = rowOrderedDraw<B>(tileSpans(TileTransform(QPoint(20, 0), false, false), 2, 17), type);
    // Here gradient x is 40 - x, so tile columns 3 to 18 run from 37 down to 22.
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
            // Adds 1 where the first byte is that of col: index 1, or red 200. The untouched value
            // 7 matches neither.
            cols += px(plain, x, y)[0] == (B == 1 ? 1 : kCol.red);
        }
    // 16 columns by 6 rows are 96 pixels; between 11 and 85 of them must be col, so a draw in a
    // single colour fails.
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

namespace {

// Owns the buffers a contour state points into. owner is the last member and so is destroyed
// first, while the buffers still exist. A second call of state() replaces owner and ends the life
// of the reference returned before.
struct ContourBench {
    Layer8 img;
    std::vector<uint8_t> background;
    // One byte for each of the kH rows, so only image columns 0 to 7 have a bit, and masked tests
    // must paint there.
    uint8_t mask[8] = {};
    KanvoxSpansImageSet spans = filledSpans(kW, kH, kClipStart, 0, kClipEnd - 1, kH - 1);
    DiffusedErrorsHolder holder;
    std::shared_ptr<void> owner; // keeps the state's own type for its deletion

    ContourBench(int bpp) : img(bpp), background(img.pixels.size())
    {
        // Every fourth byte is 255, which makes all 32-bit background pixels opaque; the other
        // bytes vary from 30 to 36.
        for (size_t i = 0; i < background.size(); ++i)
            background[i] = uint8_t(i % 4 == 3 ? 255 : 30 + i % 7);
    }
    template <int B>
    DrawToImageState<B> &state(int pattern, ColourRecord col, ColourRecord alt, bool withMask)
    {
        DrawToImageParams p = params(ContourGradient, pattern, img, spans, holder);
        p.col = col;
        p.altCol = alt;
        p.startFraction = 0;
        p.endFraction = 1;
        if (withMask) {
            p.maskBase = mask;
            p.maskBytesPerLine = 1;
            p.maskEnd = mask + kH;
            p.setDrawnNontransparentPixelsInMask = true;
        }
        auto s = std::make_unique<DrawToImageState<B>>(p);
        s->backgroundBase = background.data() + kGuard * B;
        s->setUpLayout();
        s->setRow(kRow);
        s->gradientBeginRow(kRow);
        // Taken before the move: the state stays at its heap address when ownership passes to
        // owner, so the reference remains valid.
        DrawToImageState<B> &r = *s;
        owner = std::move(s);
        return r;
    }
};

template <int B>
std::vector<uint8_t> bytesAt(const DrawToImageState<B> &s, int x)
{
    return std::vector<uint8_t>(s.targetAt(x), s.targetAt(x) + B);
}

// Unpacks the lowest byte first, so red comes from bits 0 to 7. Bits above the B bytes wanted are
// dropped.
template <int B>
std::vector<uint8_t> bytesOf(uint64_t colourWithOpacity)
{
    std::vector<uint8_t> v(B);
    for (int i = 0; i < B; ++i)
        v[size_t(i)] = uint8_t(colourWithOpacity >> (8 * i));
    return v;
}

template <int B>
void contourPixels()
{
    // Error diffusion as it paints: the choices of the record's level, in order.
    ContourBench a(B), b(B);
    // s paints while r replays the choices. Both must see the same columns and levels in the same
    // order, because error diffusion carries a remainder from pixel to pixel.
    DrawToImageState<B> &s = a.state<B>(FloydSteinberg, kCol, kAlt, false);
    DrawToImageState<B> &r = b.state<B>(FloydSteinberg, kCol, kAlt, false);
    s.contourWidth = r.contourWidth = 9.0;
    const uint64_t col = truecolour::withOpacity(s.layout.colColour2, 255);
    const uint64_t alt = truecolour::withOpacity(s.layout.altColColour2, 255);
    int seen[2] = {0, 0};
    for (int x = kClipStart; x < kClipEnd; ++x) {
        // The first value jumps between neighbours, for example 84 at x = 12 and 1 at x = 13, so a
        // level kept from the previous pixel would be noticed.
        const DistanceFieldTypes::PixelRecord d{uint64_t((x * 7) % 90), x, kRow};
        s.gradientSeekX(x);
        // paintContourPixel writes through these cursors, so the caller places them for each
        // pixel.
        s.target = s.targetAt(x);
        s.background = s.backgroundAt(x);
        truecolour::paintContourPixel(s, d);
        r.gradientSeekX(x);
        double w;
        const bool isCol = r.errorDiffusionChoice(r.contourDistanceLevel(d, w)) == IsColOrAltCol::col;
        ++seen[isCol];
        ASSERT_EQ(bytesAt(s, x), bytesOf<B>(isCol ? col : alt)) << x;
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);

    // The blend at the record's level, not at the middle level.
    ContourBench c(B);
    DrawToImageState<B> &blend = c.state<B>(SmoothBlend, kCol, kAlt, false);
    blend.contourWidth = 9.0;
    // The values lie on both sides of 81, the square of the width 9, and include it. Repainting
    // column 5 is harmless because the blend reads the separate background, not the earlier
    // result.
    for (uint64_t d2 : {0, 4, 30, 81, 200}) {
        const DistanceFieldTypes::PixelRecord d{d2, 5, kRow};
        blend.target = blend.targetAt(5);
        blend.background = blend.backgroundAt(5);
        truecolour::paintContourPixel(blend, d);
        double w;
        const uint64_t L = uint64_t(blend.contourDistanceLevel(d, w));
        const TrueColourLayout &l = blend.layout;
        EXPECT_EQ(bytesAt(blend, 5), bytesOf<B>(truecolour::smoothBlend(l.colColour2, 255, l.altColColour2, 255, L)))
            << d2;
    }

    // Opacity 128 over an opaque white pixel, by the span rule.
    ContourBench e(B);
    std::fill(e.background.begin(), e.background.end(), 255);
    const ColourRecord blue{0, 0, 255, 255, 128};
    // Both colours are the same, so the expected pixel does not depend on the choice. The weight
    // is 128 * 255 = 32640, and white keeps 255 * 32385 / 65025 = 127 in red and green.
    DrawToImageState<B> &half = e.state<B>(FloydSteinberg, blue, blue, false);
    half.target = half.targetAt(6);
    half.background = half.backgroundAt(6);
    truecolour::paintContourPixel(half, DistanceFieldTypes::PixelRecord{1, 6, kRow});
    const std::vector<uint8_t> want = {127, 127, 255, 255};
    EXPECT_EQ(bytesAt(half, 6), std::vector<uint8_t>(want.begin(), want.begin() + B));
}

} // namespace

TEST(TrueColourContourPixels, ChooseAtTheRecordLevelAndWriteByTheSpanRule)
{
    contourPixels<3>();
    contourPixels<4>();
}

TEST(TrueColourContourPixels, KeepTheMaskRuleOfSpans)
{
    // An erasing colour clears the bit it paints; opacity 0 keeps it.
    for (uint8_t opacity : {uint8_t(255), uint8_t(0)}) {
        ContourBench b(4);
        const ColourRecord erase{1, 2, 3, 0, opacity};
        DrawToImageState<4> &s = b.state<4>(FloydSteinberg, erase, erase, true);
        // The bit is only updated in mask mode 2, so the checks below rely on set-up having picked
        // it.
        ASSERT_EQ(s.maskMode, 2);
        b.mask[kRow] = 0xFF;
        s.target = s.targetAt(4);
        s.background = s.backgroundAt(4);
        s.placeMaskCursor(4);
        truecolour::paintContourPixel(s, DistanceFieldTypes::PixelRecord{1, 4, kRow});
        // Mask bits count image columns, so canvas column 4 is bit 6.
        const int bit = 4 + kColumnOffset;
        EXPECT_EQ(bool(b.mask[kRow] & (1u << bit)), opacity == 0) << int(opacity);
        const uint8_t *bg = s.backgroundAt(4);
        const std::vector<uint8_t> want = opacity ? std::vector<uint8_t>{1, 2, 3, 0} : std::vector<uint8_t>(bg, bg + 4);
        EXPECT_EQ(bytesAt(s, 4), want);
    }
}
