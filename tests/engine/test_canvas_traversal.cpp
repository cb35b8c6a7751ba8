// The canvas walks of 8-bit layers: plain-image runs, canvas nodes with
// their tile transforms, and the coverage rows of oversampled nodes.
#include "EngineFakes.h"
#include "StateFixture.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/CanvasTraversal.h"
#include "raster/DiffusedErrors.h"
#include "engine/DrawPrecomputationsCache.h"
#include "engine/KanvoxDraw.h"
#include "engine/PreviewRows.h"
#include "raster/CoveredRows.h"
#include "raster/DrawingCanvas.h"
#include "random_canvas.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kCol = 7;

// An 8-bit image of w x h zero pixels painted in solid col.
struct Target {
    Layer layer;
    int w, h;
    std::vector<uint8_t> pixels;
    Target(int w_, int h_) : w(w_), h(h_), pixels(size_t(w_ * h_), 0) {}

    DrawToImageParams params(int x0, int x1) const
    {
        DrawToImageParams p;
        p.layer = const_cast<Layer *>(&layer);
        p.clipXStart = x0;
        p.clipXEnd = x1;
        p.clipYEnd = h;
        p.imageWidth = w;
        p.imageHeight = h;
        p.imageBase = const_cast<uint8_t *>(pixels.data());
        p.bytesPerLine = w;
        p.imageEnd = p.imageBase + pixels.size();
        p.colIndex = kCol;
        return p;
    }
    std::string row(int y) const
    {
        std::string s;
        for (int x = 0; x < w; ++x)
            s += pixels[size_t(y * w + x)] ? '#' : '.';
        return s;
    }
};

std::unique_ptr<DrawToImageState<1>> build(const DrawToImageParams &p)
{
    auto s = std::make_unique<DrawToImageState<1>>(p);
    s->setUpLayout();
    return s;
}

} // namespace

TEST(CanvasTraversal, OneBitRunsFromThePixelImage)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int x0, x1;
        const char *painted;
    };
    const Case cases[] = {
        {{60, 0, 0}, 0, 24, "..####.................."},
        {{255, 255, 0}, 0, 24, "################........"},
        {{0, 0xF0, 0xFF}, 0, 21, "............#########..."},
        {{0xFF, 0, 0}, 3, 24, "...#####................"},
        {{0x81, 0x81, 0}, 0, 24, "#......##......#........"},
    };
    for (const Case &c : cases) {
        Target t(24, 1);
        DrawToImageParams p = t.params(c.x0, c.x1);
        p.canvasFirstRow = c.bytes.data();
        p.canvasBytesPerLine = int(c.bytes.size());
        p.canvasKind = 0;
        build(p)->drawAll();
        EXPECT_EQ(t.row(0), c.painted);
    }
}

TEST(CanvasTraversal, CoverageBytesFromAnAlphaImage)
{
    Target t(8, 1);
    const uint8_t alpha[8] = {0, 9, 255, 0, 0, 1, 0, 0};
    DrawToImageParams p = t.params(0, 8);
    p.canvasFirstRow = alpha;
    p.canvasBytesPerLine = 8;
    p.canvasKind = 1;
    build(p)->drawAll();
    EXPECT_EQ(t.row(0), ".##..#..");
}

TEST(CanvasTraversal, NoCanvasWarnsAndPaintsNothing)
{
    static std::vector<std::string> messages;
    messages.clear();
    auto old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        messages.push_back(m.toStdString());
    });
    Target t(4, 1);
    auto s = build(t.params(0, 4));
    s->drawAll();
    qInstallMessageHandler(old);
    EXPECT_EQ(messages, std::vector<std::string>{"drawToImage: no canvas."});
    EXPECT_EQ(t.row(0), "....");
    EXPECT_FALSE(s->maskChanged);
}

namespace {

// Pixel row 0 of the set's untransformed image, oversampled n times,
// drawn into t; leaves the coverage bytes in cov.
void drawCoverageRow(Target &t, KanvoxSpansImageSet &set, int n, std::vector<int> &cov)
{
    DrawToImageParams p = t.params(0, t.w);
    p.oversampling = n;
    p.spansSet = &set;
    auto s = build(p);
    s->clipToImage();
    OversamplingAccumulator acc(*s);
    acc.image = set.imageFor(TileTransform());
    s->tileFlags = 0;
    s->setRow(0);
    s->drawCoverageCanvasNode(acc, 0);
    cov.assign(acc.coverageRow.begin(), acc.coverageRow.end());
}

// Coverage of one oversampled row (factor 4) from sub-row spans; returns
// the painted pixels and leaves the coverage bytes in cov.
std::string coverageRow(const std::vector<std::vector<std::pair<int, int>>> &subRows, std::vector<int> &cov,
                        int width = 24)
{
    Target t(width, 1);
    KanvoxSpansImageSet set(width * 4, 4);
    KanvoxSpansImage *img = set.imageFor(TileTransform());
    for (size_t r = 0; r < subRows.size(); ++r)
        for (auto sp : subRows[r])
            img->addSlabClipped(HorizontalSlab{int(r), sp.first, sp.second});
    drawCoverageRow(t, set, 4, cov);
    return t.row(0);
}

} // namespace

TEST(CanvasTraversal, OversampledRowsBecomeCoverageAndPlainSpans)
{
    std::vector<int> cov;
    // A quarter of pixel 1.
    EXPECT_EQ(coverageRow({{{4, 7}}}, cov), ".#......................");
    EXPECT_EQ(cov[1], 64);
    EXPECT_EQ(cov[0], 0);
    EXPECT_EQ(cov[2], 0);

    // Pixels 0..19 full: pixel 0 as coverage, 1..19 as one plain span
    // (which writes no coverage bytes).
    const std::vector<std::pair<int, int>> full20{{0, 79}};
    EXPECT_EQ(coverageRow({full20, full20, full20, full20}, cov), "####################....");
    EXPECT_EQ(cov[0], 255);
    for (int x = 1; x < 20; ++x)
        EXPECT_EQ(cov[size_t(x)], 0) << x;

    // Pixels 0..17 full: one coverage row of eighteen bytes of 255.
    const std::vector<std::pair<int, int>> full18{{0, 71}};
    EXPECT_EQ(coverageRow({full18, full18, full18, full18}, cov), "##################......");
    for (int x = 0; x < 18; ++x)
        EXPECT_EQ(cov[size_t(x)], 255) << x;

    // Two spans of one sub-row.
    EXPECT_EQ(coverageRow({{{0, 3}, {12, 15}}}, cov), "#..#....................");
    EXPECT_EQ(cov[0], 64);
    EXPECT_EQ(cov[3], 64);
    EXPECT_EQ(coverageRow({{{0, 3}, {8, 11}}}, cov), "#.#.....................");
    EXPECT_EQ(cov[0], 64);
    EXPECT_EQ(cov[1], 0);
    EXPECT_EQ(cov[2], 64);
    EXPECT_EQ(coverageRow({{{0, 5}, {7, 7}}}, cov), "##......................");
    EXPECT_EQ(cov[1], 48); // 2 + 1 of 16 sub-samples
}

TEST(CanvasTraversal, SubRowsAboveTheFirstWrittenReadAsEmpty)
{
    // The canvas holds rows only from the first one written: the sub-rows
    // above it are empty, within the pixel row too.
    const std::vector<std::pair<int, int>> pixel1{{4, 7}}, full20{{0, 79}};
    const struct {
        std::vector<std::vector<std::pair<int, int>>> subRows;
        const char *painted;
        int at, coverage;
    } cases[] = {
        {{{}, {}, pixel1, pixel1}, ".#......................", 1, 128},
        {{{}, pixel1, {}, pixel1}, ".#......................", 1, 128},
        {{{}, {}, {}, full20}, "####################....", 19, 64},
    };
    for (const auto &c : cases) {
        std::vector<int> cov;
        EXPECT_EQ(coverageRow(c.subRows, cov), c.painted);
        EXPECT_EQ(cov[size_t(c.at)], c.coverage);
        EXPECT_EQ(cov[size_t(c.at) + 1], 0);
    }
}

TEST(CanvasTraversal, OversamplingThreeIsRefused)
{
    Target t(4, 1);
    DrawToImageParams p = t.params(0, 4);
    p.oversampling = 3;
    KanvoxSpansImageSet set = filledSpans(12, 3, 0, 0, 11, 2);
    p.spansSet = &set;
    build(p)->drawAll();
    EXPECT_EQ(t.row(0), "....");
}

TEST(CanvasTraversal, MirroredNodeRunsRightToLeftFromTheTileOffset)
{
    // A tiled source 0..4 by column; a horizontally mirrored node reads it
    // with the gradient x counted down from the tile offset.
    const uint8_t src[5] = {10, 11, 12, 13, 14};
    for (bool mirrored : {false, true}) {
        Target t(8, 1);
        DrawToImageParams p = t.params(0, 8);
        p.drawKind = TiledSourceKind;
        p.sourceWidth = 5;
        p.sourceHeight = 1;
        p.sourceBytesPerLine = 5;
        p.sourceBytesPerPixel = 1;
        p.sourcePixels = src;
        p.sourceAnchor = 2;
        KanvoxSpansImageSet set(8, 1);
        set.imageFor(TileTransform(QPoint(20, 0), mirrored, false))->addSlabClipped(HorizontalSlab{0, 1, 6});
        p.spansSet = &set;
        auto s = build(p);
        s->backgroundBase = t.pixels.data();
        s->drawAll();
        for (int x = 1; x <= 6; ++x) {
            const int gx = mirrored ? 20 - x : 20 + x;
            EXPECT_EQ(t.pixels[size_t(x)], src[gx % 5]) << mirrored << " " << x;
        }
        EXPECT_EQ(t.pixels[0], 0);
        EXPECT_EQ(t.pixels[7], 0);
    }
}

// A node walks only the clip rows its image has written, with each row's
// source row as the full walk gives it: a tiled source whose every pixel
// differs, under placements moved and mirrored upside down, at every
// oversampling. The reference image also holds a run in row 0, outside the
// clip's columns, so that its walk starts at the top as every walk once did.
TEST(CanvasTraversal, ANodeWalksOnlyTheRowsItsImageHolds)
{
    constexpr int kW = 6, kH = 40, kSrcW = 5, kSrcH = 7;
    std::vector<uint8_t> src(size_t(kSrcW * kSrcH));
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(10 + i);
    for (int n : {1, 4}) {
        for (bool upsideDown : {false, true}) {
            SCOPED_TRACE("oversampling " + std::to_string(n) + (upsideDown ? ", upside down" : ""));
            auto draw = [&](bool fromTheTop, int64_t &rowsWalked) {
                Target t(kW, kH);
                DrawToImageParams p = t.params(0, kW);
                p.drawKind = TiledSourceKind;
                p.sourceWidth = kSrcW;
                p.sourceHeight = kSrcH;
                p.sourceBytesPerLine = kSrcW;
                p.sourceBytesPerPixel = 1;
                p.sourcePixels = src.data();
                p.sourceAnchor = 2;
                p.oversampling = n;
                KanvoxSpansImageSet set(2 * kW * n, kH * n);
                KanvoxSpansImage *img = set.imageFor(TileTransform(QPoint(20 * n, 30 * n), false, upsideDown));
                for (int r = 12 * n; r < 15 * n; ++r)
                    img->addSlabClipped(HorizontalSlab{r, n, 5 * n - 1});
                if (fromTheTop)
                    img->addSlabClipped(HorizontalSlab{0, 9 * n, 10 * n - 1});
                p.spansSet = &set;
                auto s = build(p);
                s->backgroundBase = t.pixels.data();
                const int64_t before = canvas_traversal::t_nodeRowsWalked;
                s->drawAll();
                rowsWalked = canvas_traversal::t_nodeRowsWalked - before;
                return t.pixels;
            };
            int64_t walked = 0, walkedFromTheTop = 0;
            const std::vector<uint8_t> got = draw(false, walked), reference = draw(true, walkedFromTheTop);
            EXPECT_EQ(got, reference);
            EXPECT_EQ(walked, 3);
            EXPECT_EQ(walkedFromTheTop, 15);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const bool inside = y >= 12 && y < 15 && x >= 1 && x < 5;
                    const int gx = 20 + x, gy = upsideDown ? 30 - y : 30 + y;
                    const uint8_t want = inside ? src[size_t((gy % kSrcH) * kSrcW + gx % kSrcW)] : 0;
                    if (n == 1 || !inside || (x > 1 && x < 4))
                        EXPECT_EQ(got[size_t(y * kW + x)], want) << x << "," << y;
                }
        }
    }
}

TEST(CanvasTraversal, ErrorDiffusionTakesTheRowOrderedPathAndItsCache)
{
    struct Case {
        int oversampling;
        DrawPrecomputationsCacheMode mode;
        bool tableInCacheBefore;
        bool cacheAfter, tableInCacheAfter;
    };
    const Case cases[] = {
        {1, ComputeAndSaveInCache, false, true, true},
        {1, UseCacheAndClearIt, true, false, false},
        {1, UseCache, true, true, true},
        {1, WithoutCache, false, true, false},
        // Oversampled error diffusion walks the canvas nodes instead.
        {2, ComputeAndSaveInCache, false, true, false},
    };
    for (const Case &c : cases) {
        KanvoxDoc doc;
        RecordingView view;
        KanvoxDraw engine(nullptr, &doc, &view);
        engine.setPrecomputationsCache(new DrawPrecomputationsCache);
        KanvoxSpansImageSet set = filledSpans(8 * c.oversampling, 4 * c.oversampling, 0, 0, 8 * c.oversampling - 1,
                                              4 * c.oversampling - 1);
        if (c.tableInCacheBefore)
            engine.precomputationsCache->spanRowTable = set.buildRowSpanTable(AxisParallelRect(0, 0, 7, 3),
                                                                              AxisParallelRect(0, 0, -1, -1));
        Target t(8, 4);
        DrawToImageParams p = gradientParams(LinearHorizontal, FloydSteinberg, 0, 0, 7, 3);
        p.engine = &engine;
        p.layer = &t.layer;
        p.imageWidth = 8;
        p.imageHeight = 4;
        p.imageBase = t.pixels.data();
        p.bytesPerLine = 8;
        p.imageEnd = p.imageBase + t.pixels.size();
        p.oversampling = c.oversampling;
        p.spansSet = &set;
        p.precomputationsCacheMode = c.mode;
        DiffusedErrorsHolder holder;
        p.diffusedErrorsHolder = &holder;
        SCOPED_TRACE(testing::Message() << c.oversampling << " " << c.mode);
        build(p)->drawAll();
        ASSERT_EQ(engine.precomputationsCache != nullptr, c.cacheAfter);
        if (engine.precomputationsCache) {
            EXPECT_EQ(engine.precomputationsCache->spanRowTable != nullptr, c.tableInCacheAfter);
        }
    }
}

TEST(CanvasTraversal, DeleteSpanRowTableNullsItsOwner)
{
    SpanRowTable *table = new SpanRowTable;
    deleteSpanRowTable(&table);
    EXPECT_EQ(table, nullptr);
    deleteSpanRowTable(&table);
    deleteSpanRowTable(nullptr);
}

TEST(CanvasTraversal, CoverageRowsReadEachDifferentSubRowOnce)
{
    constexpr int n = 16, width = 10, nn = n * n;
    struct Case {
        const char *name;
        std::vector<std::pair<int, std::pair<int, int>>> slabs; // sub-row, run
        int wantSubRows;
        int wantSorted; // pixel rows whose edges had to be sorted
    };
    Case band{"a band of whole rows past a pixel row's top", {}, 2, 0};
    for (int r = 5; r < 16; ++r)
        band.slabs.push_back({r, {8, 140}}); // an empty run of sub-rows, then one run
    Case slant{"a slanted edge", {}, n, 0};
    for (int r = 0; r < n; ++r)
        slant.slabs.push_back({r, {r, r + 40}});
    Case back{"an edge slanted the other way", {}, n, 0};
    for (int r = 0; r < n; ++r)
        back.slabs.push_back({r, {70 - 3 * r, 100}});
    Case holes{"two runs with a missing sub-row", {}, 3, 0};
    for (int r = 0; r < n; ++r)
        if (r != 7) {
            holes.slabs.push_back({r, {3, 15}});
            holes.slabs.push_back({r, {33, 150}});
        }
    Case alternate{"two rows by turns", {}, n, 1};
    for (int r = 0; r < n; ++r)
        alternate.slabs.push_back({r, r % 2 ? std::make_pair(0, 159) : std::make_pair(20, 90)});
    // Three stretches whose second runs start left of a first run's start.
    Case steps{"three stretches of two runs each", {}, 3, 1};
    const std::pair<int, int> stepRuns[3][2] = {{{5, 30}, {70, 100}}, {{40, 60}, {110, 130}}, {{75, 90}, {140, 150}}};
    for (int r = 0; r < n; ++r)
        for (const auto &run : stepRuns[r < 5 ? 0 : r < 11 ? 1 : 2])
            steps.slabs.push_back({r, run});
    // The two sides of an outline slanted apart, the right one past the
    // right edge.
    Case outline{"two sides slanted apart", {}, n, 0};
    for (int r = 0; r < n; ++r) {
        outline.slabs.push_back({r, {20 - r, 30 - r}});
        outline.slabs.push_back({r, {100 + 3 * r, 170}});
    }
    Case whole{"every sub-row the same", {}, 1, 0};
    for (int r = 0; r < n; ++r) {
        whole.slabs.push_back({r, {3, 40}});
        whole.slabs.push_back({r, {77, 159}});
    }
    for (const Case &c : {band, slant, back, holes, alternate, steps, outline, whole}) {
        SCOPED_TRACE(c.name);
        Target t(width, 1);
        KanvoxSpansImageSet set(width * n, n);
        KanvoxSpansImage *img = set.imageFor(TileTransform());
        for (const auto &s : c.slabs)
            img->addSlabClipped(HorizontalSlab{s.first, s.second.first, s.second.second});
        std::vector<int> cov;
        const int64_t before = canvas_traversal::t_coverageSubRowsRead;
        const int64_t sortedBefore = canvas_traversal::t_coverageRowsSorted;
        drawCoverageRow(t, set, n, cov);
        EXPECT_EQ(canvas_traversal::t_coverageSubRowsRead - before, c.wantSubRows);
        EXPECT_EQ(canvas_traversal::t_coverageRowsSorted - sortedBefore, c.wantSorted);
        // Each pixel as its samples say: painted where any is covered, and
        // a partly covered one given its share as coverage.
        for (int x = 0; x < width; ++x) {
            int count = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx)
                    count += set.pixel(x * n + sx, sy) ? 1 : 0;
            EXPECT_EQ(t.row(0)[size_t(x)] == '#', count > 0) << x;
            if (count > 0 && count < nn) {
                EXPECT_EQ(cov[size_t(x)], (255 * count + nn / 2) / nn) << x;
            }
        }
    }
}

// The pixels a draw of an oversampled canvas tells as it sums their
// samples are the rows read from the canvas itself: covered where any
// sample is, whole where every one is, over the clip alone. A moved image
// or runs that overlap leave the draw unable to tell.
TEST(CanvasTraversal, ACoverageDrawTellsTheRowsItCovers)
{
    constexpr int n = 16, pixels = 8, width = 12;
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        DrawingCanvas canvas;
        // Bands of one repeated sub-row, whole pixels, and runs of every kind.
        testsupport::fillRandomCanvas(canvas, rng, n, width, pixels, [](KanvoxSpansImage &img, int r, int y) {
            // pixel 2 short of one sample, pixel 8 of a column
            img.row(r).insert(HorizontalSlab(r, 2 * n + (r % n == 5), 9 * n - 1 - y % 2));
        });
        Target t(width, pixels);
        DrawToImageParams p = t.params(1, width - 1);
        p.oversampling = n;
        p.spansSet = &canvas.spansImageSet;
        CoveredRows told;
        p.coveredRows = &told;
        build(p)->drawAll();
        const QRect box(1, 0, width - 2, pixels);
        preview_rows::RowRuns rows, full;
        ASSERT_TRUE(preview_rows::shapeRowsOf(canvas, box, rows, full));
        ASSERT_TRUE(told.usable());
        EXPECT_EQ(told.clip, box);
        ASSERT_EQ(told.covered, rows.rects());
        ASSERT_EQ(told.whole, rows.coveredWhole() ? rows.rects() : full.rects());
    }

    struct Case {
        const char *name;
        TileTransform placement;
        bool overlap;
    };
    TileTransform moved;
    moved.origCoordOffset = QPoint(n, 0);
    const Case cases[] = {{"a moved image", moved, false}, {"overlapping runs", TileTransform(), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KanvoxSpansImageSet set(width * n, n);
        KanvoxSpansImage *img = set.imageFor(c.placement);
        img->addSlabClipped(HorizontalSlab{0, 0, 3 * n});
        if (c.overlap) {
            // Rows hold runs apart; one held otherwise must not be trusted.
            KanvoxSpansImage::Scanline &row = img->row(1);
            row.fewSpans[0] = HorizontalSlab(1, 0, 2 * n);
            row.fewSpans[1] = HorizontalSlab(1, n, 3 * n);
            row.fewCount = 2;
            row.state = KanvoxSpansImage::Scanline::Few;
        }
        Target t(width, 1);
        DrawToImageParams p = t.params(0, width);
        p.oversampling = n;
        p.spansSet = &set;
        CoveredRows told;
        p.coveredRows = &told;
        build(p)->drawAll();
        EXPECT_FALSE(told.usable());
    }
}
