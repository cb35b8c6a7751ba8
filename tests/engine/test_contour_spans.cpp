// Contour-gradient span lists of the three layouts: clipping, direction,
// the level of each record, the writes with protected colours, opacity and
// the drawn-pixel mask.
#include "document/Layer.h"
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"
#include "engine/IsoLinesChoice.h"
#include "engine/TrueColourPainters.h"
#include "raster/DistanceField.h"

#include "StateFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr int kW = 16, kClipStart = 2, kClipEnd = 12; // columns 2..11 of row 1

// A row record of 10 pixels whose record i lies at distance i from the
// contour; the field's column of record 0 is 40.
struct Record {
    std::vector<DistanceFieldTypes::PixelRecord> pixels;
    DistanceFieldTypes::Span span;
    Record()
    {
        for (int i = 0; i < 10; ++i)
            pixels.push_back({uint64_t(i) * uint64_t(i), 0, 0});
        span.slab = HorizontalSlab{1, 40, 49};
        span.pixels = pixels.data();
    }
};

SecondaryCoordSpan piece(int minx, int maxx, bool reversed, int xOffset, int y = 1)
{
    SecondaryCoordSpan s;
    s.source = HorizontalSlab{y, minx, maxx};
    s.reverseDirection = reversed;
    s.xOffset = xOffset;
    return s;
}

template <int B>
struct Bench {
    Layer layer;
    std::vector<uint8_t> image, background, mask;
    std::unique_ptr<DrawToImageState<B>> s;

    explicit Bench(int pattern, double width = 8.0, bool withMask = false, bool map = false)
    {
        image.assign(size_t(kW * 3 * B), 9);
        background.assign(image.size(), 5);
        mask.assign(size_t(kW / 8 * 3), 0x00);
        DrawToImageParams p = gradientParams(ContourGradient, pattern, kClipStart, 0, kClipEnd - 1, 2);
        p.layer = &layer;
        p.imageWidth = kW;
        p.imageHeight = 3;
        p.bytesPerPixel = B;
        p.bytesPerLine = kW * B;
        p.imageBase = image.data();
        p.imageEnd = image.data() + image.size();
        p.backgroundBase = background.data();
        p.backgroundEnd = background.data() + background.size();
        if (withMask) {
            p.maskBase = mask.data();
            p.maskBytesPerLine = kW / 8;
            p.maskEnd = mask.data() + mask.size();
            p.setDrawnNontransparentPixelsInMask = true;
        }
        p.colIndex = 7;
        p.altColIndex = 3;
        p.col = ColourRecord{255, 0, 0, 255, 255};
        p.altCol = ColourRecord{0, 0, 255, 255, 255};
        if (map) {
            p.gradientOverColourMap = 1;
            for (uint8_t i = 0; i < 5; ++i)
                p.colourMapRun.push_back({uint8_t(20 + i), false, false});
        }
        s = std::make_unique<DrawToImageState<B>>(p);
        s->backgroundBase = background.data(); // the layer has no committed image
        s->setUpLayout();
        // What the contour set-up gives: levels 0 (start) .. 32767 (end).
        s->drawKind = GradientKind;
        s->contourWidth = width;
        s->startLevel = 0;
        s->endLevel = 32767;
        s->exactStartLevel = 0;
        s->exactEndLevel = 32767;
        if constexpr (B == 1) {
            if (pattern == SmoothBlend) // as the layout set-up gives a gradient draw
                s->layout.blendThresholds = ThresholdTable::ordered();
        }
    }
    const uint8_t *px(int x, int y = 1) const { return image.data() + (y * kW + x) * B; }
};

// The level a record at distance i gets with contour width 8.
int64_t levelAt(int i, double width = 8.0)
{
    if (width <= 0)
        return 32767;
    const double t = i / width;
    return t >= 1 ? 0 : int64_t((1 - t) * 32767 + 0.5);
}

// The red of the smooth blend of red (col) over blue by level L.
int redOf(int64_t L) { return int((uint64_t(L) * 255 * 255 * 255 + (32767ull * 255 * 255) / 2) / (32767ull * 255 * 255)); }

} // namespace

TEST(ContourSpans, ClippedAndReversedSpansTakeTheirRecordsInOrder)
{
    struct {
        const char *name;
        SecondaryCoordSpan span;
        int firstColumn, firstRecord, direction, count;
    } const cases[] = {
        {"forward, two columns left of the clip", piece(0, 5, false, 1), 2, 3, 1, 4},
        {"reversed, three columns right of the clip", piece(8, 14, true, 0), 11, 3, -1, 4},
        {"forward inside", piece(4, 6, false, 0), 4, 0, 1, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        Bench<3> b(SmoothBlend);
        b.s->drawContourSpanList(r.span, c.span);
        for (int i = 0; i < c.count; ++i) {
            const int x = c.firstColumn + i * c.direction;
            EXPECT_EQ(b.px(x)[0], redOf(levelAt(c.firstRecord + i))) << "column " << x;
            EXPECT_EQ(b.px(x)[2], 255 - b.px(x)[0]) << "column " << x;
        }
        EXPECT_EQ(b.s->gradientX, 40 + c.firstRecord + c.count);
    }
}

TEST(ContourSpans, SpansOutsideTheClipPaintNothing)
{
    Record r;
    for (const SecondaryCoordSpan &sp : {piece(0, 1, false, 0), piece(12, 14, false, 0), piece(2, 5, false, 0, 3),
                                         piece(2, 5, false, 8)}) {
        Bench<1> b(SmoothBlend);
        const std::vector<uint8_t> before = b.image;
        b.s->drawContourSpanList(r.span, sp);
        EXPECT_EQ(b.image, before);
    }
}

TEST(ContourSpans, LevelsOnTheContourAndAtTheWidth)
{
    Record r; // record 0 on the contour, record 8 at the width
    Bench<4> w(SmoothBlend);
    w.s->drawContourSpanList(r.span, piece(2, 11, false, 0));
    EXPECT_EQ(w.px(2)[0], 255);          // end level
    EXPECT_EQ(w.px(10)[0], 0);           // t = 1: start level
    EXPECT_EQ(w.px(11)[0], 0);
    Bench<4> z(SmoothBlend, 0.0);        // no width: every pixel the end level
    z.s->drawContourSpanList(r.span, piece(2, 11, false, 0));
    for (int x = 2; x <= 11; ++x)
        EXPECT_EQ(z.px(x)[0], 255) << x;
}

TEST(ContourSpans, IndexedWritesByModeAndColourSource)
{
    Record r;
    // The smooth blend dithers on the ordered thresholds of the pixel's
    // place in the image (row 1), as the other 8-bit painters do.
    const ThresholdTable ordered = ThresholdTable::ordered();
    auto threshold = [&](int x) { return ordered.at(256 + x).low; };
    // Two colours: col above the threshold, altCol at or below it.
    Bench<1> two(SmoothBlend);
    two.s->drawContourSpanList(r.span, piece(2, 11, false, 0));
    std::set<int> seen;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(*two.px(2 + i), levelAt(i) > threshold(2 + i) ? 7 : 3) << i;
        seen.insert(*two.px(2 + i));
    }
    EXPECT_EQ(seen.size(), 2u);
    // A colour map of 5 entries: the two entries of the level's band.
    Bench<1> map(SmoothBlend, 8.0, false, true);
    map.s->drawContourSpanList(r.span, piece(2, 11, false, 0));
    for (int i = 0; i < 10; ++i) {
        uint64_t pos;
        const uint64_t band = colourMapBand(levelAt(i), 4, pos);
        EXPECT_EQ(*map.px(2 + i), 20 + band + (int64_t(pos) > threshold(2 + i) ? 1 : 0)) << i;
    }
    // Random dots at the start level never take col.
    Bench<1> dots(RandomDots);
    dots.s->drawContourSpanList(r.span, piece(2, 3, false, 8));
    EXPECT_EQ(*dots.px(2), 3);
    EXPECT_EQ(*dots.px(3), 3);
    // A protected background index takes the background back, mask untouched.
    Bench<1> prot(SmoothBlend, 8.0, true);
    prot.background[size_t(kW + 4)] = 6;
    prot.layer.protectedColors[6] = 1;
    prot.s->protectedMode = 1;
    prot.s->layout.protectedTable[6] = true;
    prot.s->drawContourSpanList(r.span, piece(2, 5, false, 0));
    EXPECT_EQ(*prot.px(4), 6);
    EXPECT_EQ(*prot.px(3), 7);
    EXPECT_EQ(prot.mask[2], 0x04 | 0x08 | 0x20) << "bits of columns 2, 3 and 5";
}

TEST(ContourSpans, TrueColourTranslucentColoursCompositeSourceOver)
{
    // altCol R 0x10, G 0x20, B 0x40 at opacity 128 over backgrounds of
    // byte 5: a clear and an opaque 32-bit background, and a 24-bit one.
    struct {
        const char *name;
        int bytes;
        uint8_t backgroundAlpha, colourAlpha;
    } const cases[] = {
        {"32-bit over clear", 4, 0, 0x80},
        {"32-bit over opaque", 4, 255, 0x80},
        {"32-bit opaque colour over half", 4, 0x80, 0xFF},
        {"24-bit", 3, 255, 0x80},
    };
    const uint32_t w = 128 * 255;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        auto run = [&](auto &b) {
            for (size_t i = 3; c.bytes == 4 && i < b.background.size(); i += 4)
                b.background[i] = c.backgroundAlpha;
            b.s->layout.altColColour = 0x00402010u | uint32_t(c.colourAlpha) << 24;
            b.s->layout.altColOpacity = 128;
            b.s->drawContourSpanList(r.span, piece(2, 3, false, 8)); // start level: altCol
            const uint8_t colour[3] = {0x10, 0x20, 0x40};
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(b.px(2)[ch],
                          truecolour::compositeChannelReference(colour[ch], c.colourAlpha, 5, c.backgroundAlpha, w))
                    << "channel " << ch;
            if (c.bytes == 4)
                EXPECT_EQ(b.px(2)[3], (c.colourAlpha * w + c.backgroundAlpha * (65025 - w) + 32512) / 65025);
            EXPECT_EQ(b.mask[2] & 0x0C, 0x0C) << "the written pixels count as drawn";
        };
        if (c.bytes == 4) {
            Bench<4> b(RandomDots, 8.0, true);
            run(b);
        } else {
            Bench<3> b(RandomDots, 8.0, true);
            run(b);
        }
    }
}

TEST(ContourSpans, TrueColourOpacityAndMask)
{
    Record r;
    // 24-bit: alpha 0 at opacity 255 writes the colour and clears the bit.
    Bench<3> t(RandomDots, 8.0, true);
    t.mask.assign(t.mask.size(), 0xFF);
    t.s->layout.altColColour = 0x00112233u;
    t.s->drawContourSpanList(r.span, piece(2, 2, false, 8));
    EXPECT_EQ(t.px(2)[0], 0x33);
    EXPECT_EQ(t.px(2)[2], 0x11);
    EXPECT_EQ(t.mask[2], 0xFF & ~0x04);

    // Over the colour map a true-colour layer is left alone.
    Bench<3> m(SmoothBlend, 8.0, false, true);
    const std::vector<uint8_t> before = m.image;
    m.s->gradientOverColourMap = 1;
    m.s->drawContourSpanList(r.span, piece(2, 11, false, 0));
    EXPECT_EQ(m.image, before);
}

namespace {

constexpr int kIsoW = 26, kIsoH = 16;

// A plate with a hole and a notch, so that corners meet the contour at many
// distances and in many directions.
bool inIsoShape(int x, int y)
{
    if (x < 1 || x > 23 || y < 1 || y > 14)
        return false;
    if (x >= 8 && x <= 10 && y >= 5 && y <= 6)
        return false;
    return !(x >= 17 && y >= 10);
}

struct Nearest {
    uint64_t dist2;
    int x, y;
};

// A pixel's distance and nearest uncovered pixel in the field; an uncovered
// pixel is its own nearest.
Nearest nearestOf(const DistanceField &f, int x, int y)
{
    const DistanceFieldTypes::PixelRecord *p = f.pixel(x, y);
    return p ? Nearest{p->dist2, p->x, p->y} : Nearest{0, x, y};
}

// The iso-lines colour of field pixel (x, y) from the distances of the
// field: each corner takes the nearest of the four pixels around it (the
// pixel's own row first), its squared distance to that pixel's uncovered
// neighbour, the level and position of that distance, and the direction
// from the pixel's centre to the nearest point.
template <class Colours, int B>
const typename Colours::Entry &isoReference(const DrawToImageState<B> &s, const Colours &colours, int x, int y)
{
    const DistanceField &f = *s.distanceField;
    isolines::IsoSample<typename Colours::Entry> c[4];
    int n = 0;
    for (int i : {x, x + 1})
        for (int j : {y, y + 1}) {
            const int other = j == y ? y - 1 : y + 1;
            Nearest m = nearestOf(f, i - 1, y);
            for (const Nearest &q : {nearestOf(f, i, y), nearestOf(f, i - 1, other), nearestOf(f, i, other)})
                if (q.dist2 < m.dist2)
                    m = q;
            const double gx = std::max({m.x - i, i - 1 - m.x, 0}), gy = std::max({m.y - j, j - 1 - m.y, 0});
            const double G = s.contourWidth, t = std::sqrt(gx * gx + gy * gy) / G;
            const double level = t >= 1 ? s.startLevel : double(int64_t(t * s.exactStartLevel + (1 - t) * s.exactEndLevel + 0.5));
            const double position = t >= 1 ? 0 : 1 - t;
            const double px = std::clamp(i - 0.5, m.x - 0.5, m.x + 0.5), py = std::clamp(j - 0.5, m.y - 0.5, m.y + 0.5);
            c[n++] = isolines::isoLineSample(s, colours, level, position, px - x, py - y, G / s.fractionSpan);
        }
    return *isolines::isoLinesVote(c, -1);
}

template <int B>
void expectIsoLines(bool map, bool mirrored)
{
    KanvoxSpansImageSet set(kIsoW, kIsoH);
    KanvoxSpansImage *img = set.imageFor(mirrored ? TileTransform(QPoint(kIsoW - 1, 0), true, false) : TileTransform());
    for (int y = 0; y < kIsoH; ++y)
        for (int x = 0; x < kIsoW; ++x)
            if (inIsoShape(mirrored ? kIsoW - 1 - x : x, y))
                img->addSlabClipped(HorizontalSlab{y, x, x});
    Layer layer;
    std::vector<uint8_t> image(size_t(kIsoW * kIsoH * B), 9), background(image.size(), 5);
    DrawToImageParams p = gradientParams(ContourGradient, IsoLines, 0, 0, kIsoW - 1, kIsoH - 1);
    p.layer = &layer;
    p.imageWidth = kIsoW;
    p.imageHeight = kIsoH;
    p.bytesPerPixel = B;
    p.bytesPerLine = kIsoW * B;
    p.imageBase = image.data();
    p.imageEnd = image.data() + image.size();
    p.backgroundBase = background.data();
    p.backgroundEnd = background.data() + background.size();
    p.spansSet = &set;
    p.startFraction = 0.1;
    p.endFraction = 0.9;
    p.colIndex = 7;
    p.altColIndex = 3;
    p.col = ColourRecord{200, 10, 20, 255, 255};
    p.altCol = ColourRecord{30, 40, 250, 255, 255};
    if (map) {
        p.gradientOverColourMap = 1;
        for (uint8_t i = 0; i < 5; ++i)
            p.colourMapRun.push_back({uint8_t(20 + i), false, false});
    }
    DrawToImageState<B> s(p);
    s.backgroundBase = background.data();
    s.setUpLayout();
    ASSERT_NE(s.distanceField, nullptr);
    ASSERT_GT(s.contourWidth, 2.0);
    s.drawAll();

    std::set<std::vector<uint8_t>> seen;
    for (int y = 0; y < kIsoH; ++y)
        for (int x = 0; x < kIsoW; ++x) {
            const int column = mirrored ? kIsoW - 1 - x : x; // where field pixel x lies in the image
            const uint8_t *px = image.data() + (y * kIsoW + column) * B;
            std::vector<uint8_t> got(px, px + B);
            if (!s.distanceField->pixel(x, y)) {
                EXPECT_EQ(got, std::vector<uint8_t>(size_t(B), 9)) << "outside at " << x << "," << y;
                continue;
            }
            std::vector<uint8_t> want;
            if constexpr (B == 1) {
                const IndexedLayout &l = s.layout;
                const ColourMapRunEntry &e =
                    map ? isoReference(s, isolines::BandColours<ColourMapRunEntry>{l.run.data(), l.bandCountD, l.lastBand}, x, y)
                        : isoReference(s, isolines::PairColours<ColourMapRunEntry>{&l.colEntry, &l.altColEntry}, x, y);
                want = {e.index};
            } else {
                const uint64_t entries[2] = {truecolour::withOpacity(s.layout.colColour, 255),
                                             truecolour::withOpacity(s.layout.altColColour, 255)};
                const uint64_t ka = isoReference(s, isolines::PairColours<uint64_t>{&entries[0], &entries[1]}, x, y);
                for (int ch = 0; ch < B; ++ch)
                    want.push_back(uint8_t(ka >> (8 * ch)));
            }
            EXPECT_EQ(got, want) << "at " << x << "," << y;
            seen.insert(got);
        }
    EXPECT_GE(seen.size(), map ? 3u : 2u) << "the lines and the ground between them";
}

} // namespace

TEST(ContourSpans, IsoLinesFollowTheCornersOfTheField)
{
    struct {
        const char *name;
        int bytes;
        bool map, mirrored;
    } const cases[] = {
        {"8-bit, two colours", 1, false, false},
        {"8-bit, colour map, mirrored tile", 1, true, true},
        {"24-bit", 3, false, false},
        {"32-bit, mirrored tile", 4, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes == 1)
            expectIsoLines<1>(c.map, c.mirrored);
        else if (c.bytes == 3)
            expectIsoLines<3>(c.map, c.mirrored);
        else
            expectIsoLines<4>(c.map, c.mirrored);
    }
}
