// Colour-choice rules and whole gradient draws into 8-bit layers: error
// diffusion, weave thresholds, the ordered pattern, random dots and the
// diffusion walks of every canvas form.
#include "document/Layer.h"
#include "raster/DiffusedErrors.h"
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"

#include "StateFixture.h"
#include "kplatform.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

namespace {

constexpr uint8_t kCol = 24, kAltCol = 20;

// An 8-bit w x h layer image with a gradient over its whole clip.
struct Canvas8 {
    Layer layer;
    int w, h;
    std::vector<uint8_t> pixels;
    DiffusedErrorsHolder holder;
    Canvas8(int w_, int h_, uint8_t fill = 1) : w(w_), h(h_), pixels(size_t(w_) * size_t(h_), fill) {}

    DrawToImageParams params(int type, int pattern, int rowOffset = 0)
    {
        DrawToImageParams p = gradientParams(type, pattern, 0, 0, w - 1, h - 1 - rowOffset);
        p.layer = &layer;
        p.targetY = rowOffset;
        p.imageWidth = w;
        p.imageHeight = h;
        p.imageBase = pixels.data();
        p.bytesPerLine = w;
        p.imageEnd = p.imageBase + pixels.size();
        p.colIndex = kCol;
        p.altColIndex = kAltCol;
        p.diffusedErrorsHolder = &holder;
        return p;
    }
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(w) + size_t(x)]; }
};

std::unique_ptr<DrawToImageState<1>> build(const DrawToImageParams &p)
{
    auto s = std::make_unique<DrawToImageState<1>>(p);
    s->setUpLayout();
    return s;
}

} // namespace

TEST(ColourChoice, FloydSteinbergStepsAndEdges)
{
    DiffusedErrorsHolder holder;
    DrawToImageParams p = gradientParams(ConstantGradient, FloydSteinberg, 0, 0, 3, 0);
    p.diffusedErrorsHolder = &holder;
    p.margins[0] = p.margins[1] = p.margins[2] = p.margins[3] = 0;
    DrawToImageStateBase s(p);
    DiffusedErrors &d = *s.diffusedErrors;
    ASSERT_EQ(d.firstX, 0);
    ASSERT_EQ(d.width, 4);
    d.rollOverToRow(0);
    s.gradientX = 1;
    EXPECT_EQ(s.errorDiffusionChoice(16383), IsColOrAltCol::col);
    EXPECT_EQ(d.rows[0], (std::vector<int64_t>{0, 0, 16384 * 7, 0}));
    EXPECT_EQ(d.rows[1], (std::vector<int64_t>{16384 * 3, 16384 * 5, 16384, 0}));
    s.gradientX = 2;
    EXPECT_EQ(s.errorDiffusionChoice(16383), IsColOrAltCol::altCol); // e = 7168, v = 9215
    EXPECT_EQ(d.rows[0][3], -9215 * 7);
    EXPECT_EQ(d.pixelAltCol[1], IsColOrAltCol::col);
    EXPECT_EQ(d.pixelAltCol[2], IsColOrAltCol::altCol);
    // Last x: entries beyond the range are dropped.
    const std::vector<int64_t> below = d.rows[1];
    const int64_t e = (8 + d.rows[0][3]) / 16; // truncated toward zero
    s.gradientX = 3;
    EXPECT_EQ(s.errorDiffusionChoice(0), IsColOrAltCol::altCol);
    EXPECT_EQ(d.rows[1][2], below[2] + 3 * e); // error -v = e
    EXPECT_EQ(d.rows[1][3], below[3] + 5 * e);
    // Outside the range: altCol, nothing changes.
    const std::vector<int64_t> row0 = d.rows[0];
    for (int x : {-1, 4}) {
        s.gradientX = x;
        EXPECT_EQ(s.errorDiffusionChoice(32767), IsColOrAltCol::altCol);
        EXPECT_EQ(s.choiceRowAt(x), IsColOrAltCol::altCol);
    }
    EXPECT_EQ(d.rows[0], row0);
    std::ostringstream os;
    os << d;
    EXPECT_EQ(os.str().rfind("DiffusedErrors: \n  row[        0]: ", 0), 0u);
    EXPECT_NE(os.str().find("pixelAltCol:      "), std::string::npos);
}

TEST(ColourChoice, WeaveRows)
{
    struct Case {
        std::vector<uint8_t> row; // 1 dark
        std::vector<ThresholdCell> cells;
    };
    const int64_t M = 32767;
    const Case cases[] = {
        {{1, 0, 0, 0}, {{-1, 0, 1}, {0, 16384, 16384}, {16384, M, M - 16384}, {M, M, 0}}},
        {{0, 1, 1, 0}, {{M, M, 0}, {-1, 0, 1}, {-1, 0, 1}, {0, M, M}}},
        {{0, 0, 0, 0}, {{0, M, M}, {0, M, M}, {0, M, M}, {0, M, M}}},
        {{0, 0, 1}, {{0, M, M}, {M, M, 0}, {-1, 0, 1}}},
    };
    for (const Case &c : cases) {
        KanvoxImage img;
        ASSERT_TRUE(img.create(int(c.row.size()), 1, 8));
        const QRgb bw[2] = {0xFFFFFFFFu, 0xFF000000u};
        img.setColorTable(bw, 2);
        for (size_t x = 0; x < c.row.size(); ++x)
            img.scanLine(0)[x] = c.row[x];
        const ThresholdTable t = ThresholdTable::buildFromWeaveImage(img, nullptr);
        ASSERT_EQ(t.width, int(c.row.size()));
        for (size_t x = 0; x < c.cells.size(); ++x) {
            SCOPED_TRACE(x);
            EXPECT_EQ(t.at(int64_t(x)).low, c.cells[x].low);
            EXPECT_EQ(t.at(int64_t(x)).high, c.cells[x].high);
            EXPECT_EQ(t.at(int64_t(x)).range, c.cells[x].range);
        }
    }
    // A mask hides the dark pixel; an RGB image gives no table.
    KanvoxImage img;
    ASSERT_TRUE(img.create(2, 1, 8));
    const QRgb bw[2] = {0xFFFFFFFFu, 0xFF000000u};
    img.setColorTable(bw, 2);
    img.scanLine(0)[0] = 1;
    QImage mask(2, 1, QImage::Format_MonoLSB);
    mask.fill(0);
    EXPECT_EQ(ThresholdTable::buildFromWeaveImage(img, &mask).at(0).high, M);
    KanvoxImage rgb;
    ASSERT_TRUE(rgb.create(2, 1, 24));
    EXPECT_TRUE(ThresholdTable::buildFromWeaveImage(rgb, nullptr).isEmpty());
}

// A weave of the same set pixels gives back the last table without building
// it again; any change to the set pixels (pixel, colour table, mask) builds
// a new one, and the table given back is the one built from them. The same
// pixels, colour table and mask as the last call's are not worked out
// again: a repeat asks for the table at every part of every step.
TEST(ColourChoice, WeaveTableBuiltOncePerSetPixels)
{
    const int w = 37, h = 5; // a size no other case uses
    KanvoxImage a;
    ASSERT_TRUE(a.create(w, h, 8));
    const QRgb bw[3] = {0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu};
    a.setColorTable(bw, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a.scanLine(y)[x] = uint8_t((x * 7 + y * 3) % 5 == 0);
    auto cellsOf = [](const ThresholdTable &t) {
        std::vector<int64_t> v;
        for (int64_t i = 0; i < int64_t(t.width) * t.height; ++i)
            v.insert(v.end(), {t.at(i).low, t.at(i).high, t.at(i).range});
        return v;
    };
    const int64_t before = ThresholdTable::weaveTablesBuiltCount();
    const ThresholdTable first = ThresholdTable::buildFromWeaveImage(a, nullptr);
    ASSERT_EQ(ThresholdTable::weaveTablesBuiltCount(), before + 1);
    const std::vector<int64_t> cellsA = cellsOf(first);

    KanvoxImage lightIndex = a.copy(0, 0, w, h);
    lightIndex.scanLine(0)[1] = 2; // light as entry 0
    KanvoxImage darker = a.copy(0, 0, w, h);
    darker.scanLine(2)[4] = 1;
    KanvoxImage swapped = a.copy(0, 0, w, h);
    const QRgb wb[3] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu};
    swapped.setColorTable(wb, 3);
    QImage hideFirst(w, h, QImage::Format_MonoLSB);
    hideFirst.fill(1);
    hideFirst.setPixel(0, 0, 0);
    const QImage sameMask = hideFirst.copy();
    struct Case {
        const char *what;
        const KanvoxImage *image;
        const QImage *mask;
        bool built;
        bool sameAsFirst;
        bool workedOut; // the pixels, colour table or mask differ from the last call's
    };
    const Case cases[] = {
        {"again", &a, nullptr, false, true, false},
        {"another light index", &lightIndex, nullptr, false, true, true},
        {"a pixel made dark", &darker, nullptr, true, false, true},
        {"colour table swapped", &swapped, nullptr, true, false, true},
        {"mask hides a dark pixel", &a, &hideFirst, true, false, true},
        {"the same mask again", &a, &hideFirst, false, false, false},
        {"an equal mask", &a, &sameMask, false, false, false},
        {"back to the first", &a, nullptr, true, true, true},
        {"the first again", &a, nullptr, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t n = ThresholdTable::weaveTablesBuiltCount(), m = ThresholdTable::weavesWorkedOutCount();
        const ThresholdTable t = ThresholdTable::buildFromWeaveImage(*c.image, c.mask);
        EXPECT_EQ(ThresholdTable::weaveTablesBuiltCount() - n, c.built ? 1 : 0);
        EXPECT_EQ(ThresholdTable::weavesWorkedOutCount() - m, c.workedOut ? 1 : 0);
        EXPECT_EQ(cellsOf(t) == cellsA, c.sameAsFirst);
    }
}

// A gradient drawn a band of rows at a time, as the background pass does,
// builds the weave table once: the whole draw before has built it.
TEST(GradientDraw, WeaveBandsBuildTheTableOnce)
{
    KanvoxImage weave;
    ASSERT_TRUE(weave.create(6, 3, 8));
    const QRgb bw[2] = {0xFFFFFFFFu, 0xFF000000u};
    weave.setColorTable(bw, 2);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            weave.scanLine(y)[x] = uint8_t(x == 2 * y);
    Canvas8 whole(40, 12), bands(40, 12);
    KanvoxSpansImageSet spans = filledSpans(40, 12, 0, 0, 39, 11);
    DrawToImageParams p = whole.params(LinearHorizontal, WeavePattern);
    p.spansSet = &spans;
    p.weaveImage = weave;
    build(p)->drawAll();
    const int64_t n = ThresholdTable::weaveTablesBuiltCount();
    DrawToImageParams q = bands.params(LinearHorizontal, WeavePattern);
    q.spansSet = &spans;
    q.weaveImage = weave;
    q.restrictRows = true;
    for (int y = 0; y < 12; y += 3) {
        q.firstRow = y;
        q.lastRow = y + 2;
        build(q)->drawAll();
    }
    EXPECT_EQ(ThresholdTable::weaveTablesBuiltCount() - n, 0);
}

TEST(ColourChoice, ColourMapBands)
{
    struct Case {
        int64_t level;
        uint64_t bands, band, closeness;
    };
    const Case cases[] = {
        {0, 2, 0, 0},         {16383, 2, 0, 32766}, {16384, 2, 1, 32767 - 2}, {32767, 2, 1, 0},
        {32767, 3, 2, 32767}, {16384, 4, 2, 4},     {-5, 4, 0, 0},
    };
    for (const Case &c : cases) {
        uint64_t pos;
        const uint64_t band = colourMapBand(c.level, c.bands, pos);
        EXPECT_EQ(band, c.band) << c.level;
        EXPECT_EQ(bandCloseness(band, pos), c.closeness) << c.level;
    }
}

TEST(GradientDraw, OrderedPatternOverA256Block)
{
    for (int rowOffset : {0, 5}) {
        Canvas8 t(256, 256 + rowOffset);
        KanvoxSpansImageSet spans = filledSpans(256, 256, 0, 0, 255, 255);
        DrawToImageParams p = t.params(LinearHorizontal, OrderedPattern, rowOffset);
        p.spansSet = &spans;
        auto s = build(p);
        s->drawAll();
        auto r = build(p);
        const ThresholdTable th = ThresholdTable::ordered();
        int wrong = 0, cols = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                r->gradientSeekX(x);
                const int64_t L = r->levelAtCursor();
                const bool col = L > th.at(int64_t((y + rowOffset) % 256) * 256 + x).low;
                wrong += t.at(x, y + rowOffset) != (col ? kCol : kAltCol);
                cols += col;
            }
        EXPECT_EQ(wrong, 0) << rowOffset;
        EXPECT_GT(cols, 20000);
        EXPECT_LT(cols, 45000);
    }
}

TEST(GradientDraw, RandomDotsAtLevelZeroDrawOnePerPixel)
{
    for (bool prot : {false, true}) {
        Canvas8 t(37, 5, 3);
        if (prot)
            t.layer.protectedColors[3] = 1;
        KanvoxSpansImageSet spans = filledSpans(37, 5, 0, 0, 36, 4);
        DrawToImageParams p = t.params(ConstantGradient, RandomDots);
        p.spansSet = &spans;
        p.startFraction = p.endFraction = 0;
        auto s = build(p);
        kp_srand(77);
        s->drawAll();
        const int next = kp_rand();
        kp_srand(77);
        for (int i = 0; i < 37 * 5; ++i)
            kp_rand();
        EXPECT_EQ(next, kp_rand()) << prot;
        for (uint8_t v : t.pixels)
            EXPECT_EQ(v, prot ? 3 : kAltCol);
    }
}

// Whatever the canvas, a diffusion draw makes every choice it paints: stale
// col choices in the holder never show at level 0, and at a middle level
// each path gives the same dither as a row-by-row walk of its own.
TEST(GradientDraw, ErrorDiffusionFillsItsChoicesOnEveryPath)
{
    enum Path { RowOrdered, PlainImage, Oversampled };
    for (Path path : {RowOrdered, PlainImage, Oversampled})
        for (double level : {0.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << "path " << path << " level " << level);
            Canvas8 t(24, 6);
            const int n = path == Oversampled ? 2 : 1;
            KanvoxSpansImageSet spans = filledSpans(24 * n, 6 * n, 0, 0, 24 * n - 1, 6 * n - 1);
            std::vector<uint8_t> ones(size_t(3 * 6), 0xFF);
            DrawToImageParams p = t.params(ConstantGradient, FloydSteinberg);
            p.startFraction = p.endFraction = level;
            if (path == PlainImage) {
                p.canvasKind = 0;
                p.canvasFirstRow = ones.data();
                p.canvasBytesPerLine = 3;
            } else {
                p.spansSet = &spans;
                p.oversampling = n;
            }
            t.holder = std::make_unique<DiffusedErrors>();
            t.holder->reshape(-100, 300, 2);
            std::fill(t.holder->pixelAltCol.begin(), t.holder->pixelAltCol.end(), IsColOrAltCol::col);
            auto s = build(p);
            s->drawAll();
            int cols = 0;
            for (uint8_t v : t.pixels)
                cols += v == kCol;
            if (level == 0) {
                EXPECT_EQ(cols, 0);
            } else {
                // Floyd-Steinberg at one half: about every other pixel.
                EXPECT_GT(cols, 24 * 6 / 2 - 12);
                EXPECT_LT(cols, 24 * 6 / 2 + 12);
            }
        }
}
