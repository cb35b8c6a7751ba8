// The draw-to-image driver: fat lines, pairs, colour sources and the
// dispatch by layer image type.
#include "EngineFakes.h"
#include "window_double.h"
#include "StateFixture.h"
#include "brush_library_double.h"

#include "core/UiHooks.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/KanvoxDraw.h"
#include "raster/DrawingCanvas.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// MonoLSB keeps the leftmost pixel in the lowest bit, so x = 10 is bit 2 of byte 1. The fill is
// needed because a new QImage has undefined contents. Points are not clipped and must lie inside w
// by h.
QImage bitmapOf(int w, int h, const std::vector<QPoint> &pts)
{
    QImage img(w, h, QImage::Format_MonoLSB);
    img.fill(0);
    for (const QPoint &p : pts)
        img.scanLine(p.y())[p.x() >> 3] |= uchar(1u << (p.x() & 7));
    return img;
}

// Returns coordinates in a std::set, so results compare without regard to order or to the padding
// bits of a line.
std::set<std::pair<int, int>> setPixels(const QImage &img)
{
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.constScanLine(y)[x >> 3] & (1u << (x & 7)))
                s.insert({x, y});
    return s;
}

std::set<std::pair<int, int>> setPixels(const KanvoxSpansImageSet &set)
{
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < set.height(); ++y)
        for (int x = 0; x < set.width(); ++x)
            if (set.pixel(x, y))
                s.insert({x, y});
    return s;
}

} // namespace

// Where two line pixels touch only at a corner, the pixel in the left one's column and the right
// one's row must be added. Each case is run on a bitmap and on a spans image set, against the same
// expected pixels.
TEST(FatLines, DiagonalStepsGetTheirLeftPixel)
{
    struct Case {
        std::vector<QPoint> line;
        std::set<std::pair<int, int>> added;
    };
    // The first two lines fall and rise diagonally. In the third, only the step from (1,0) to
    // (2,1) is diagonal, so it gains (1,1) alone. The last is a full 2 by 2 block, whose corners
    // are already joined, and gains nothing.
    const Case cases[] = {
        {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 1}, {1, 2}, {2, 3}}},
        {{{0, 3}, {1, 2}, {2, 1}, {3, 0}}, {{0, 2}, {1, 1}, {2, 0}}},
        {{{0, 0}, {1, 0}, {2, 1}, {3, 1}}, {{1, 1}}},
        {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {}},
    };
    for (const Case &c : cases) {
        std::set<std::pair<int, int>> expected;
        for (const QPoint &p : c.line)
            expected.insert({p.x(), p.y()});
        expected.insert(c.added.begin(), c.added.end());

        QImage img = bitmapOf(5, 5, c.line);
        QImage copy = bitmapOf(9, 9, {});
        KanvoxDraw::fattenLines(img, nullptr, 2, 3, true, &copy);
        EXPECT_EQ(setPixels(img), expected);
        std::set<std::pair<int, int>> shifted;
        // The copy gets only the added pixels, moved by the 2 and 3 passed above: (0,1) must turn
        // up at (2,4). The 9 by 9 copy leaves room for that shift.
        for (auto p : c.added)
            shifted.insert({p.first + 2, p.second + 3});
        EXPECT_EQ(setPixels(copy), shifted);

        // The spans form gives the same pixels, also over two tile images.
        KanvoxSpansImageSet set(5, 5);
        for (size_t i = 0; i < c.line.size(); ++i) {
            // Points alternate between two tile images, so both ends of a diagonal step lie in
            // different images and the fattening has to look across them.
            KanvoxSpansImage *t = set.imageFor(TileTransform(QPoint(0, int(i % 2)), 0u));
            t->row(c.line[i].y()).insert(HorizontalSlab{c.line[i].y(), c.line[i].x(), c.line[i].x()});
        }
        // The pixels it adds lie on rows the images hold: it makes no row.
        const uint64_t rowsBefore = KanvoxSpansImage::rowsAllocatedCount();
        KanvoxDraw::fattenSpansImageSet(set);
        EXPECT_EQ(setPixels(set), expected);
        EXPECT_EQ(KanvoxSpansImage::rowsAllocatedCount(), rowsBefore);
    }
}

namespace {

// Sets up an engine with one small layer whose bytes are all 1, foreground index 7 and background
// index 2. On an 8-bit layer, untouched pixels therefore read as 1 and painted ones as 7.
struct DriverFixture {
    KanvoxDoc doc;
    RecordingView view;
    testsupport::TestWindow window;
    Layer layer;
    // Takes the addresses of window, doc and view, so it must stay declared after them: it is then
    // built last and destroyed first.
    KanvoxDraw engine{&window, &doc, &view};
    int beeps = 0;

    explicit DriverFixture(int depth = 8, int w = 16, int h = 8)
    {
        layer.imageBuf.create(w, h, depth);
        std::fill(layer.imageBuf.bits(), layer.imageBuf.bits() + layer.imageBuf.bytesPerLine() * h, 1);
        // Cloned after the fill, so both buffers start out equal. Tests that later change imageBuf
        // leave this copy at 1.
        layer.origBuf = layer.imageBuf.clone();
        layer.pos = QRect(0, 0, w, h);
        layer.valid = true;
        layer.drawingCanvas->init(w, h, 1, true, true, 1);
        doc.layers[0] = &layer;
        doc.count = 1;
        engine.setFgColorIndx(7);
        engine.setBgColorIndx(2);
        setBeepHook([this] { ++beeps; });
    }
    // The hook captures this, so it must go before the fixture does. The document holds a plain
    // pointer to layer and, being declared first, is destroyed after it; the pointer is therefore
    // taken out here.
    ~DriverFixture()
    {
        setBeepHook(nullptr);
        doc.layers[0] = nullptr;
        doc.count = 0;
    }
    // Both corners are inclusive: (2, 1, 5, 3) fills four columns in each of three rows.
    void fillCanvas(int x0, int y0, int x1, int y1)
    {
        KanvoxSpansImage *img = layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
        for (int y = y0; y <= y1; ++y)
            img->addSlabClipped(HorizontalSlab{y, x0, x1});
    }
    // Writes each pixel as one character counted from '0', so it reads as a digit only for indices
    // 0 to 9. It takes one byte per pixel and suits 8-bit layers alone.
    std::string row(int y) const
    {
        std::string s;
        for (int x = 0; x < layer.imageBuf.width(); ++x)
            s += char('0' + layer.imageBuf.scanLine(y)[x]);
        return s;
    }
    // Uses one rectangle for both halves of the pair. The driver may rewrite the list it is given,
    // so a test that wants to see the result has to call drawToImage itself.
    void draw(QRect canvasRect, FinishedMode mode = allIsFinished)
    {
        std::vector<std::pair<QRect, QRect>> pairs{{canvasRect, canvasRect}};
        engine.drawToImage(pairs, true, mode, false, nullptr);
    }
};

} // namespace

TEST(DrawToImage, SolidSpansThroughTheDriver)
{
    DriverFixture f;
    f.layer.protectedColors[3] = 1;
    // Puts a protected index inside the filled block. It must still be 3 after the draw, although
    // origBuf holds 1 at that place.
    f.layer.imageBuf.scanLine(2)[4] = 3;
    f.fillCanvas(2, 1, 5, 3);
    f.draw(QRect(0, 0, 16, 8));
    EXPECT_EQ(f.row(0), "1111111111111111");
    EXPECT_EQ(f.row(1), "1177771111111111");
    EXPECT_EQ(f.row(2), "1177371111111111");
    EXPECT_EQ(f.row(3), "1177771111111111");
}

TEST(DrawToImage, ThreePairsOverASpansCanvasAreOne)
{
    DriverFixture f;
    f.fillCanvas(0, 0, 15, 7);
    std::vector<std::pair<QRect, QRect>> pairs{{QRect(0, 0, 2, 2), QRect(0, 0, 2, 2)},
                                               {QRect(5, 5, 1, 1), QRect(5, 5, 1, 1)},
                                               {QRect(3, 1, 1, 1), QRect(3, 1, 1, 1)}};
    f.engine.drawToImage(pairs, true, allIsFinished, false, nullptr);
    ASSERT_EQ(pairs.size(), 1u);
    // The driver has replaced the list in place by the bounding rectangle of all three. As the
    // canvas is filled everywhere, the gaps between the small rectangles are painted too, giving
    // six columns in rows 0 to 5.
    EXPECT_EQ(pairs[0].second, QRect(QPoint(0, 0), QPoint(5, 5)));
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(f.row(y), y <= 5 ? "7777771111111111" : "1111111111111111") << y;
}

TEST(DrawToImage, CanvasAreasBeyondTheImageAreClipped)
{
    DriverFixture f(8, 8, 4);
    f.layer.drawingCanvas->init(20, 10, 1, true, true, 1);
    f.fillCanvas(0, 0, 19, 9);
    // Covers columns -3 to 16 and rows -2 to 7, which overshoots the 8 by 4 layer on every side.
    // The driver has to cut this down before it writes pixels.
    f.draw(QRect(-3, -2, 20, 10));
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(f.row(y), "77777777");
}

TEST(DrawToImage, FatLinesOnPreviewAndFinalDraws)
{
    for (FinishedMode mode : {temporaryDrawing, allIsFinished}) {
        DriverFixture f;
        f.engine.setFatLines(true);
        KanvoxSpansImage *img = f.layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
        for (int i = 0; i < 4; ++i)
            img->row(i).insert(HorizontalSlab{i, i, i});
        f.layer.drawingCanvas->image = bitmapOf(16, 8, {{0, 0}, {1, 1}});
        f.draw(QRect(0, 0, 16, 8), mode);
        const bool final = mode == allIsFinished;
        SCOPED_TRACE(final);
        // Only a finished draw may store the added pixels in the canvas: the four-pixel diagonal
        // gains three and the two-pixel bitmap gains one. A preview must leave both as they were.
        EXPECT_EQ(setPixels(f.layer.drawingCanvas->spansImageSet).size(), final ? 7u : 4u);
        EXPECT_EQ(setPixels(f.layer.drawingCanvas->image).size(), final ? 3u : 2u);
        // The painted pixels are fattened either way.
        EXPECT_EQ(f.row(1), "7711111111111111");
        EXPECT_EQ(f.row(3), "1177111111111111");
    }
}

TEST(DrawToImage, UnsupportedImageTypeBeepsAndPaintsNothing)
{
    DriverFixture f;
    f.layer.imageBuf.data()->type = 3; // greyscale, stored like 8-bit
    f.fillCanvas(0, 0, 15, 7);
    // Capturing starts just before the draw, and the whole text is compared, so the draw may print
    // this one message and nothing else.
    testing::internal::CaptureStdout();
    f.draw(QRect(0, 0, 16, 8));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "internal error: unsupported imageType: 3\n");
    EXPECT_EQ(f.beeps, 1);
    EXPECT_EQ(f.row(0), "1111111111111111");
}

TEST(DrawToImage, ContourWithOversamplingIsRefused)
{
    DriverFixture f;
    // The canvas has twice the layer's width and height, so the slab over columns 0 to 31 spans
    // the full layer row. The row staying at 1 shows that the draw was refused, not that it
    // missed.
    f.layer.drawingCanvas->init(32, 16, 1, false, true, 2);
    f.engine.brushStyleChangedSlot(GradientBrush);
    f.engine.gradientTypeChangedSlot(ContourGradient);
    KanvoxSpansImage *img = f.layer.drawingCanvas->spansImageSet.imageFor(TileTransform());
    img->addSlabClipped(HorizontalSlab{0, 0, 31});
    f.draw(QRect(0, 0, 16, 8));
    EXPECT_EQ(f.row(0), "1111111111111111");
}

TEST(DrawToImage, ColourSourcesFromTheSettings)
{
    // A partial foreground without gradient drawing paints plain col.
    {
        DriverFixture f;
        f.engine.setFgPartEndOfGradientSlot(0.5);
        f.engine.engineModeFlag = false;
        f.fillCanvas(0, 0, 3, 0);
        f.draw(QRect(0, 0, 16, 8));
        EXPECT_EQ(f.row(0), "7777111111111111");
    }
    // Clone brush: an 8-bit source is tiled through the index map after the
    // colours were adapted once; a 24-bit one falls back to col.
    for (int depth : {8, 24}) {
        DriverFixture f;
        // Eight colours in the layer, three others in the brush: adapting
        // adds the brush's to the layer's table.
        QRgb layerColours[8];
        // Fills indices 0 to 7 with colours that differ from the brush's three. Adapted brush
        // colours must then land at index 8 or above, which is checked below.
        for (int i = 0; i < 8; ++i)
            layerColours[i] = qRgb(30 * i, 10, 10);
        f.layer.imageBuf.setColorTable(layerColours, 8);
        testsupport::BrushLibraryDouble brushes;
        KanvoxImage source;
        ASSERT_TRUE(source.create(3, 1, depth));
        if (depth == 8) {
            const QRgb brushColours[3] = {qRgb(0, 200, 0), qRgb(0, 200, 90), qRgb(0, 200, 180)};
            source.setColorTable(brushColours, 3);
        }
        for (int i = 0; i < source.bytesPerLine(); ++i)
            source.bits()[i] = uint8_t(i % 3);
        ASSERT_TRUE(brushes.addBrush(source));
        brushes.library.cloneStyle = true;
        brushes.library.adapt = true;
        f.engine.brushList = &brushes.library;
        f.engine.brushStyleChangedSlot(CloneBrush);
        int colourTableSignals = 0;
        // Connected before the draw, because the colours are adapted during it. The lambda runs
        // directly on each emit, so the count is complete when draw returns.
        QObject::connect(&f.engine, &KanvoxDraw::colorTableChanged, [&](Layer *) { ++colourTableSignals; });
        f.fillCanvas(0, 0, 6, 0);
        f.draw(QRect(0, 0, 16, 8));
        SCOPED_TRACE(depth);
        // Adapted once: the flag is down and the layer was told once.
        EXPECT_FALSE(brushes.library.colorsToAdapt());
        EXPECT_EQ(colourTableSignals, 1);
        if (depth == 8) {
            // Anchored at the drawn area's lower-left corner: row 0 of the
            // area is source row 0, column 0 source column 0; each pixel
            // goes through the index map to the layer's copy of its colour.
            const KanvoxImage held = brushes.library.currentBrushImage();
            const uint8_t *map = brushes.library.sourceIndexMap();
            const uint8_t *r = f.layer.imageBuf.scanLine(0);
            for (int x = 0; x <= 6; ++x) {
                // The source is three pixels wide and repeats: x = 4 reads source column 1. The
                // index found there goes through the map, and the colours are compared without
                // their alpha byte.
                const int from = held.scanLine(0)[x % 3];
                EXPECT_EQ(r[x], map[from]) << x;
                EXPECT_GE(r[x], 8) << x;
                EXPECT_EQ(f.layer.imageBuf.color(r[x]) & 0xFFFFFFu, held.color(from) & 0xFFFFFFu) << x;
            }
            EXPECT_EQ(r[7], 1);
        } else {
            EXPECT_EQ(f.row(0), "7777777111111111");
        }
    }
}

TEST(DrawToImage, SelectionLayerSetsAndClearsItsMask)
{
    DriverFixture f;
    f.layer.type = SelectionLayer;
    f.layer.mask = QImage(16, 8, QImage::Format_MonoLSB);
    f.layer.mask.fill(0);
    DrawToImageConfig cfg;
    cfg.setDrawnNontransparentPixelsInMask = true;
    f.fillCanvas(1, 0, 4, 0);
    std::vector<std::pair<QRect, QRect>> pairs{{QRect(0, 0, 16, 8), QRect(0, 0, 16, 8)}};
    f.engine.drawToImage(pairs, true, allIsFinished, false, &cfg);
    // Columns 1 to 4 are bits 1 to 4 in LSB order: 2 + 4 + 8 + 16 = 0x1E.
    EXPECT_EQ(f.layer.mask.constScanLine(0)[0], 0x1E);
    // A preview leaves the mask alone.
    f.layer.mask.fill(0);
    f.engine.drawToImage(pairs, true, allPreview, false, &cfg);
    EXPECT_EQ(f.layer.mask.constScanLine(0)[0], 0);
    // A transparent foreground clears bits on a selection layer.
    f.layer.mask.fill(0xFF);
    f.engine.setFgTransparent(true);
    f.engine.drawToImage(pairs, true, allIsFinished, false, &cfg);
    // The same four bits are now taken out of a full byte: 0xFF without 0x1E leaves 0xE1.
    EXPECT_EQ(f.layer.mask.constScanLine(0)[0], 0xE1);
}

TEST(DrawToImage, TrueColourLayersTakeTheOpaqueFill)
{
    for (int depth : {24, 32}) {
        DriverFixture f(depth, 4, 2);
        f.engine.setFgColor(qRgb(10, 20, 30));
        f.fillCanvas(1, 1, 2, 1);
        f.draw(QRect(0, 0, 4, 2));
        const int B = depth / 8;
        const uint8_t *r = f.layer.imageBuf.scanLine(1);
        SCOPED_TRACE(depth);
        // Pixels are stored red first. Columns 0 and 3 must keep 1 in every byte, and at 32 bits
        // the painted ones also get alpha 255.
        for (int x = 0; x < 4; ++x) {
            const bool in = x == 1 || x == 2;
            EXPECT_EQ(r[x * B], in ? 10 : 1);
            EXPECT_EQ(r[x * B + 1], in ? 20 : 1);
            EXPECT_EQ(r[x * B + 2], in ? 30 : 1);
            if (B == 4) {
                EXPECT_EQ(r[x * B + 3], in ? 255 : 1);
            }
        }
    }
}
