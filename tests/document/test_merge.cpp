#include "DocOpsUtil.h"

#include "document/KanvoxDoc.h"

#include "heap_peak.h"
#include "image_digest.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace doctest;
using namespace docops;

namespace {

using Lines = std::vector<std::string>;

QRgb rgb(int r, int g, int b)
{
    return qRgb(r, g, b);
}

struct Doc {
    OpsWindow win;
    KanvoxDoc doc{&win};
    SignalLog log{doc};
    Doc() { ensureApp(); }
    Layer *main() { return doc.mainLayer; }
    Layer *add(const KanvoxImage &img, int x, int y)
    {
        EXPECT_TRUE(doc.createNewLayer(img, nullptr, x, y));
        return doc.currentLayer();
    }
    void merge(const KanvoxImage &src, const QRect &area, int blend, const uint8_t *marks = nullptr)
    {
        doc.mergeLayers(main(), area, &src, nullptr, false, false, QImage(), marks, blend, 0, QPoint(0, 0), nullptr);
    }
};

KanvoxImage indexed1(QRgb c)
{
    return indexedImage(1, 1, {c});
}

// Column x of the image has colour cols[x].
KanvoxImage rgbColumns(const std::vector<QRgb> &cols, int h)
{
    KanvoxImage img = rgbImage(int(cols.size()), h, 0);
    for (int y = 0; y < h; ++y)
        for (size_t x = 0; x < cols.size(); ++x)
            img.setPixel(int(x), y, cols[x]);
    return img;
}

} // namespace

// The three blends give the same colours whether both images are RGB or both
// indexed (combined table).
TEST(Merge, BlendExamples)
{
    struct Case {
        int blend;
        QRgb target, source, expected;
    } cases[] = {
        {1, rgb(255, 0, 10), rgb(0, 0, 11), rgb(127, 0, 10)},
        {2, rgb(200, 100, 0), rgb(100, 100, 0), rgb(255, 200, 0)},
        {3, rgb(10, 200, 5), rgb(20, 100, 5), rgb(10, 100, 0)},
    };
    enum Kind { RgbRgb, IndexedIndexed };
    for (const Case &c : cases) {
        for (Kind kind : {RgbRgb, IndexedIndexed}) {
            SCOPED_TRACE("blend " + std::to_string(c.blend) + " kind " + std::to_string(kind));
            Doc d;
            d.add(kind == RgbRgb ? rgbImage(1, 1, c.target) : indexed1(c.target), 0, 0);
            const KanvoxImage src = kind == RgbRgb ? rgbImage(1, 1, c.source) : indexed1(c.source);
            d.merge(src, QRect(0, 0, 1, 1), c.blend);
            EXPECT_EQ(d.main()->imageBuf.pixel(0, 0) & 0xffffff, c.expected & 0xffffff);
        }
    }
}

TEST(Merge, CombinedTableForTwoIndexedImages)
{
    const std::vector<QRgb> ta = {rgb(0, 0, 0), rgb(100, 0, 0), rgb(0, 100, 0), rgb(0, 0, 100)};
    const std::vector<QRgb> tb = {rgb(10, 10, 10), rgb(50, 60, 70), rgb(200, 0, 0)};
    Doc d;
    d.add(indexedImage(12, 1, ta), 0, 0);
    const KanvoxImage src = indexedImage(12, 1, tb);
    d.doc.mergeLayers(d.main(), QRect(0, 0, 12, 1), &src, nullptr, false, false, QImage(), nullptr, 1, 0, QPoint(),
                      nullptr);
    const KanvoxImage &out = d.main()->imageBuf;
    // 3 x (4 + 1) fits: 4 + 12 entries; afterwards only the used ones stay.
    ASSERT_EQ(out.type(), CMAP);
    for (int x = 0; x < 12; ++x) {
        const QRgb a = ta[size_t(x % 4)], b = tb[size_t(x % 3)];
        const QRgb want = qRgb((qRed(a) + qRed(b)) >> 1, (qGreen(a) + qGreen(b)) >> 1, (qBlue(a) + qBlue(b)) >> 1);
        EXPECT_EQ(out.pixel(x, 0) & 0xffffff, want & 0xffffff) << "x " << x;
    }
}

TEST(Merge, CombinedTableEntryNumbers)
{
    // Target 2 under source 1 becomes entry 4 + 1 x 4 + 2 = 10 of 16. The
    // four pixels outside the area keep entries 0 to 3 in use, so that the
    // compaction afterwards renumbers nothing.
    const std::vector<QRgb> ta = {rgb(0, 0, 0), rgb(100, 0, 0), rgb(0, 100, 0), rgb(0, 0, 100)};
    const std::vector<QRgb> tb = {rgb(10, 10, 10), rgb(50, 60, 70), rgb(200, 0, 2)};
    KanvoxImage target = indexedImage(16, 1, ta);
    for (int x = 0; x < 16; ++x)
        target.setPixel(x, 0, uint32_t(x < 12 ? x % 4 : x - 12));
    Doc d;
    d.add(target, 0, 0);
    const KanvoxImage src = indexedImage(12, 1, tb);
    d.merge(src, QRect(0, 0, 12, 1), 1);
    const KanvoxImage &out = d.main()->imageBuf;
    ASSERT_EQ(out.numColors(), 16);
    EXPECT_EQ(out.scanLine(0)[10], 10);
    EXPECT_EQ(out.color(10) & 0xffffff, rgb(25, 80, 35) & 0xffffff);
    EXPECT_EQ(out.scanLine(0)[13], 1);
}

TEST(Merge, TablesTooLargeBlendInRgba)
{
    // n_a x (n_b + 1) <= 256 decides: 16 and 15 fit (256 entries), 16 and 16
    // do not, nor 100 and 2 (300 entries, whose indices would wrap). Those
    // blend in RGBA, which rounds and, with the table full, quantises.
    struct Case {
        int na, nb;
    } cases[] = {{16, 15}, {16, 16}, {100, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.na) + " x " + std::to_string(c.nb));
        std::vector<QRgb> ta, tb;
        for (int i = 0; i < c.na; ++i)
            ta.push_back(rgb(2 * i, 0, 0));
        for (int i = 0; i < c.nb; ++i)
            tb.push_back(rgb(0, 2 * i, 100));
        const int w = c.na * c.nb; // every pair once
        Doc d;
        KanvoxImage target = indexedImage(w, 1, ta), src = indexedImage(w, 1, tb);
        for (int x = 0; x < w; ++x) {
            target.setPixel(x, 0, uint32_t(x % c.na));
            src.setPixel(x, 0, uint32_t(x / c.na));
        }
        d.add(target, 0, 0);
        d.merge(src, QRect(0, 0, w, 1), 1);
        const KanvoxImage &out = d.main()->imageBuf;
        for (int x = 0; x < w; ++x) {
            const int idx = out.scanLine(0)[x];
            ASSERT_LT(idx, out.numColors()) << "x " << x;
            const QRgb a = ta[size_t(x % c.na)], b = tb[size_t(x / c.na)];
            const QRgb want = qRgb((qRed(a) + qRed(b)) >> 1, (qGreen(a) + qGreen(b)) >> 1, (qBlue(a) + qBlue(b)) >> 1);
            const QRgb got = out.color(idx);
            ASSERT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                          std::abs(qBlue(got) - qBlue(want)),
                      c.na * (c.nb + 1) <= 256 ? 0 : 16)
                << "x " << x;
        }
    }
}

TEST(Merge, TransparentTargetColourTakesTheSourceColour)
{
    Doc d;
    d.add(indexedImage(2, 1, {rgb(1, 2, 3), rgb(4, 5, 6)}), 0, 0);
    Layer *m = d.main();
    m->transColors[1] = 1;
    const KanvoxImage src = indexedImage(2, 1, {rgb(200, 0, 0), rgb(0, 200, 0)});
    d.merge(src, QRect(0, 0, 2, 1), 3);
    // x 1: target 1 (transparent) under source 1: the source colour, opaque.
    const int i1 = m->imageBuf.scanLine(0)[1];
    EXPECT_EQ(m->imageBuf.color(i1) & 0xffffff, rgb(0, 200, 0) & 0xffffff);
    EXPECT_EQ(m->transColors[i1], 0);
    // x 0: both opaque: the difference.
    const int i0 = m->imageBuf.scanLine(0)[0];
    EXPECT_EQ(m->imageBuf.color(i0) & 0xffffff, rgb(199, 2, 3) & 0xffffff);
    EXPECT_EQ(m->transColors[i0], 0);
}

TEST(Merge, SourceMarksMaskAndProtectedColours)
{
    Doc d;
    d.add(indexedImage(3, 1, {rgb(0, 0, 0), rgb(9, 9, 9), rgb(7, 7, 7)}), 0, 0);
    Layer *m = d.main();
    m->protectedColors[2] = 1;
    // Source pixel 0 transparent; pixel 2 lands on a protected colour.
    const KanvoxImage src = indexedImage(3, 1, {rgb(0, 0, 0), rgb(200, 0, 0), rgb(0, 0, 200)});
    uint8_t marks[256] = {};
    marks[0] = 1;
    const KanvoxImage before = m->imageBuf.clone();
    const KanvoxImage caller = src.clone();
    d.merge(src, QRect(0, 0, 3, 1), 0, marks);
    EXPECT_EQ(m->imageBuf.pixel(0, 0), before.pixel(0, 0));
    EXPECT_EQ(m->imageBuf.pixel(1, 0) & 0xffffff, 0xc80000u);
    EXPECT_EQ(m->imageBuf.pixel(2, 0), before.pixel(2, 0));
    EXPECT_TRUE(src == caller);
}

TEST(Merge, TiledTargetWritesThroughTheTiles)
{
    const QRgb bg = 0xff112233; // the window's background colour
    const QRgb c0 = rgb(1, 0, 0), c1 = rgb(2, 0, 0), c2 = rgb(3, 0, 0), c3 = rgb(4, 0, 0), old = rgb(9, 9, 9);
    struct Case {
        const char *name;
        QRect area;
        bool secondVisible, secondMirrored;
        std::vector<QRgb> expected; // tile image columns 0 to 3
    } cases[] = {
        // Across the tile edge: the part in the second tile starts again at
        // the image's left edge.
        {"across", QRect(2, 0, 4, 2), true, false, {c2, c3, c0, c1}},
        // Beyond the block (columns 8, 9) nothing is written.
        {"beyond", QRect(6, 0, 4, 2), true, false, {old, old, c0, c1}},
        {"invisible", QRect(2, 0, 4, 2), false, false, {bg, bg, c0, c1}},
        // A mirrored tile gets its columns reflected.
        {"mirrored", QRect(4, 0, 2, 2), true, true, {old, old, c1, c0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        d.add(rgbImage(4, 2, old), 0, 0);
        Layer *m = d.main();
        m->useTiles = true;
        m->tilex = 2;
        m->pos = QRect(0, 0, 8, 2);
        m->tileList = {Tile{QRect(0, 0, 4, 2), QRect(), true, false, false, false},
                       Tile{QRect(4, 0, 4, 2), QRect(), c.secondVisible, c.secondMirrored, false, false}};
        d.merge(rgbColumns({c0, c1, c2, c3}, 2), c.area, 0);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 2; ++y)
                EXPECT_EQ(m->imageBuf.pixel(x, y) & 0xffffff, c.expected[size_t(x)] & 0xffffff) << x << "," << y;
    }
}

TEST(Merge, WrappedTilePartLandsAtTheFarEdge)
{
    // A tile whose right 2 columns wrap to the block's left edge: a write
    // into that wrapped part lands in the tile image's columns 2 and 3.
    Doc d;
    const QRgb old = rgb(9, 9, 9);
    d.add(rgbImage(4, 1, old), 0, 0);
    Layer *m = d.main();
    m->useTiles = true;
    m->tileList = {Tile{QRect(2, 0, 2, 1), QRect(0, 0, 2, 1), true, false, false, true}};
    d.merge(rgbColumns({rgb(1, 0, 0), rgb(2, 0, 0)}, 1), QRect(0, 0, 2, 1), 0);
    EXPECT_EQ(m->imageBuf.pixel(2, 0) & 0xffffff, rgb(1, 0, 0) & 0xffffff);
    EXPECT_EQ(m->imageBuf.pixel(3, 0) & 0xffffff, rgb(2, 0, 0) & 0xffffff);
    EXPECT_EQ(m->imageBuf.pixel(0, 0), old | 0xff000000);
}

TEST(Merge, FlattenCurrentLayerRefusalsAndMerge)
{
    const QRgb white = rgb(255, 255, 255), red = rgb(200, 0, 0);
    {
        SCOPED_TRACE("main layer current");
        Doc d;
        d.add(rgbImage(4, 4, white), 0, 0);
        d.log.clear();
        d.doc.flattenCurrentLayer();
        EXPECT_TRUE(d.log.lines.empty());
    }
    {
        SCOPED_TRACE("protected");
        Doc d;
        d.add(rgbImage(4, 4, white), 0, 0);
        d.add(rgbImage(2, 2, red), 1, 1);
        d.doc.setProtectLayer(true, false);
        d.log.clear();
        d.doc.flattenCurrentLayer();
        EXPECT_TRUE(d.log.lines.empty());
        EXPECT_EQ(d.doc.count, 2);
    }
    {
        SCOPED_TRACE("data not loaded: only the refresh");
        Doc d;
        d.add(rgbImage(4, 4, white), 0, 0);
        d.add(rgbImage(2, 2, red), 1, 1)->dataLoaded = false;
        d.log.clear();
        d.doc.flattenCurrentLayer();
        EXPECT_EQ(d.log.lines, (Lines{"refreshSig -1,-1,6,6"}));
    }
    {
        SCOPED_TRACE("merged with the panel's blend");
        Doc d;
        d.win.transparencyMode = 2;
        d.add(rgbImage(4, 4, rgb(10, 10, 10)), 0, 0);
        d.add(rgbImage(2, 2, red), 1, 1);
        d.log.clear();
        d.doc.flattenCurrentLayer();
        EXPECT_EQ(d.log.lines, (Lines{"beforePutUndoStackSig L1 21", "putUndoStackSig L1 21", "beforeDeleteLayer L1",
                                      "removeLayer 1", "layerChanged L0", "refreshSig -1,-1,6,6"}));
        EXPECT_EQ(d.doc.count, 1);
        EXPECT_EQ(d.doc.currentIndex, 0);
        EXPECT_EQ(d.main()->imageBuf.pixel(1, 1) & 0xffffff, rgb(210, 10, 10) & 0xffffff);
        EXPECT_EQ(d.main()->imageBuf.pixel(0, 0) & 0xffffff, rgb(10, 10, 10) & 0xffffff);
        EXPECT_TRUE(d.main()->origBuf == d.main()->imageBuf);
    }
}

// Putting down a small selection on a large picture writes the committed
// copy of the picture into the buffer it already has: no whole-picture
// allocation, and the copy stays a copy of its own.
TEST(Merge, FlattenKeepsTheCommittedCopyInItsOwnBuffer)
{
    Doc d;
    Layer *m = d.add(rgbImage(800, 600, rgb(10, 20, 30)), 0, 0);
    m->origBuf = m->imageBuf.clone();
    d.add(rgbImage(3, 2, rgb(200, 0, 0)), 5, 7);
    const int64_t picture = int64_t(m->imageBuf.bytesPerLine()) * m->imageBuf.height();
    heappeak::start();
    d.doc.flattenCurrentLayer();
    const long long peak = heappeak::stop();
    EXPECT_LT(peak, picture / 4);
    ASSERT_EQ(d.doc.count, 1);
    EXPECT_TRUE(m->origBuf == m->imageBuf);
    EXPECT_NE(m->origBuf.data(), m->imageBuf.data());
    EXPECT_EQ(m->origBuf.pixel(5, 7) & 0xffffff, rgb(200, 0, 0) & 0xffffff);
    m->imageBuf.setPixel(5, 7, rgb(1, 2, 3));
    EXPECT_EQ(m->origBuf.pixel(5, 7) & 0xffffff, rgb(200, 0, 0) & 0xffffff);
}

TEST(Merge, MergeAllAnnouncesEachDeleteBeforeItsRemoval)
{
    Doc d;
    d.add(rgbImage(6, 2, rgb(255, 255, 255)), 0, 0);
    d.add(rgbImage(1, 1, rgb(1, 0, 0)), 1, 0);
    d.add(rgbImage(1, 1, rgb(2, 0, 0)), 1, 0);
    d.log.clear();
    d.doc.mergeAllLayers();
    EXPECT_EQ(d.log.lines, (Lines{"beforeDeleteLayer L2", "removeLayer 2", "beforeDeleteLayer L1", "removeLayer 1",
                                  "layerChanged L0"}));
    EXPECT_EQ(d.doc.count, 1);
    EXPECT_EQ(d.main()->imageBuf.pixel(1, 0) & 0xffffff, rgb(2, 0, 0) & 0xffffff); // the upper layer wins
}

TEST(Merge, FlattenedImageLeavesTheDocumentAndSkipsHiddenLayers)
{
    Doc d;
    d.add(rgbImage(6, 2, rgb(255, 255, 255)), 0, 0);
    d.add(rgbImage(1, 1, rgb(1, 0, 0)), 1, 0);
    d.add(rgbImage(1, 1, rgb(2, 0, 0)), 3, 0)->hidden = true;
    const KanvoxImage before = d.main()->imageBuf.clone();
    const KanvoxImage flat = d.doc.flattenedImage();
    EXPECT_EQ(flat.pixel(1, 0) & 0xffffff, rgb(1, 0, 0) & 0xffffff);
    EXPECT_EQ(flat.pixel(3, 0) & 0xffffff, 0xffffffu);
    EXPECT_EQ(d.doc.count, 3);
    EXPECT_TRUE(d.main()->imageBuf == before);
}

TEST(Merge, BorderFromSelection)
{
    // Row r of the 10 x 6 selection has colour r + 1.
    KanvoxImage sel = rgbImage(10, 6, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            sel.setPixel(x, y, uint32_t(y + 1));
    struct Case {
        int sides;
        QSize size;
        // main-layer column 0, rows 0 to 9: the selection row shown (+1)
        std::vector<int> column0;
        QPoint moved;
    } cases[] = {
        // Left copies at y 14, 8, 2 and -4 (cut at the top).
        {1, QSize(40, 20), {5, 6, 1, 2, 3, 4, 5, 6, 1, 2}, QPoint(10, 0)},
        // Left copies at 20, 14, 8, 2, -4; the top strip covers the corner.
        {1 | 4, QSize(40, 26), {1, 2, 3, 4, 5, 6, 5, 6, 1, 2}, QPoint(10, 6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sides);
        Doc d;
        d.add(rgbImage(30, 20, rgb(200, 200, 200)), 0, 0);
        Layer *other = d.add(rgbImage(3, 3, rgb(7, 7, 7)), 5, 5);
        d.add(sel, 12, 4);
        d.log.clear();
        d.doc.addBorderFromSelection(c.sides);
        Layer *m = d.main();
        EXPECT_EQ(QSize(m->imageWidth(), m->imageHeight()), c.size);
        EXPECT_EQ(m->pos, QRect(QPoint(0, 0), c.size));
        for (int y = 0; y < 10; ++y)
            EXPECT_EQ(int(m->imageBuf.pixel(0, y) & 0xffffff), c.column0[size_t(y)]) << "y " << y;
        // The old image sits at (left, top).
        EXPECT_EQ(m->imageBuf.pixel(c.moved.x(), c.moved.y()) & 0xffffff, rgb(200, 200, 200) & 0xffffff);
        EXPECT_TRUE(m->origBuf == m->imageBuf);
        EXPECT_EQ(other->pos.topLeft(), QPoint(5, 5) + c.moved);
        EXPECT_EQ(d.doc.layers[2]->pos.topLeft(), QPoint(12, 4) + c.moved);
        EXPECT_EQ(d.log.lines.front(), "beforePutUndoStackSig L2 17");
        EXPECT_EQ(m->drawingCanvas->width, c.size.width());
    }
}

// A repeat's border goes round its tile: the design grows by the strips and
// the repeat follows, the right strip at the tile's right edge.
TEST(Merge, BorderAroundATiledDesign)
{
    Doc d;
    d.add(rgbImage(30, 20, rgb(200, 200, 200)), 0, 0);
    d.main()->setTiles(3, 2, Fraction(), Fraction(), 0, 0);
    ASSERT_EQ(d.main()->pos, QRect(0, 0, 90, 40));
    d.add(rgbImage(10, 20, rgb(5, 5, 5)), 12, 4);
    d.doc.addBorderFromSelection(2);
    Layer *m = d.main();
    ASSERT_EQ(QSize(m->imageWidth(), m->imageHeight()), QSize(40, 20));
    EXPECT_EQ(m->pos, QRect(0, 0, 120, 40));
    for (int x : {0, 29})
        EXPECT_EQ(m->imageBuf.pixel(x, 19) & 0xffffff, rgb(200, 200, 200) & 0xffffff) << x;
    for (int x : {30, 39})
        EXPECT_EQ(m->imageBuf.pixel(x, 0) & 0xffffff, rgb(5, 5, 5) & 0xffffff) << x;
    EXPECT_EQ(m->drawingCanvas->width, 40);
}

TEST(Merge, BorderRefusals)
{
    Doc d;
    d.add(rgbImage(30, 20, rgb(200, 200, 200)), 0, 0);
    d.log.clear();
    d.doc.addBorderFromSelection(1); // the main layer is current
    EXPECT_TRUE(d.log.lines.empty());
    d.add(rgbImage(4, 4, 0), 1, 1);
    d.log.clear();
    d.doc.addBorderFromSelection(0);
    EXPECT_TRUE(d.log.lines.empty());
    EXPECT_EQ(d.main()->imageWidth(), 30);
}

TEST(Margins, CommittedImagePlacedOnANewCanvas)
{
    struct Case {
        const char *name;
        bool floating, indexed;
    } cases[] = {{"main rgb", false, false}, {"floating rgb", true, false}, {"main indexed", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Doc d;
        d.add(c.indexed ? indexedImage(4, 3, {rgb(1, 1, 1), rgb(2, 2, 2), rgb(3, 3, 3)}) : rgbImage(4, 3, rgb(9, 9, 9)),
              0, 0);
        Layer *l = c.floating ? d.add(rgbImage(4, 3, rgb(9, 9, 9)), 5, 6) : d.main();
        const KanvoxImage committed = l->origBuf.clone();
        const QRect before = l->pos;
        const uint32_t fill = c.indexed ? 2u : 0x445566u;
        l->addMargins(2, 3, 1, 0, int(fill));
        EXPECT_TRUE(l->transformed);
        ASSERT_EQ(l->imageWidth(), 9);
        ASSERT_EQ(l->imageHeight(), 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool inside = x >= 2 && x < 6 && y >= 1;
                const QRgb want = inside ? committed.pixel(x - 2, y - 1)
                                         : (c.indexed ? committed.color(2) : (fill | 0xff000000u));
                EXPECT_EQ(l->imageBuf.pixel(x, y), want) << x << "," << y;
            }
        if (c.indexed) {
            EXPECT_EQ(l->imageBuf.numColors(), 3);
        }
        // Not committed: the caller commits.
        EXPECT_TRUE(l->origBuf == committed);
        EXPECT_EQ(l->pos, c.floating ? QRect(before.topLeft(), QSize(9, 4)) : QRect(0, 0, 9, 4));
    }
}

TEST(Margins, NothingButTheMarkForAnEmptyCanvas)
{
    Doc d;
    d.add(rgbImage(4, 3, rgb(9, 9, 9)), 0, 0);
    Layer *l = d.add(rgbImage(2, 2, 0), 1, 1);
    l->pos = QRect(); // a layer of no size
    const KanvoxImage before = l->imageBuf;
    l->transformed = false;
    l->addMargins(0, 0, 0, 0, 0);
    EXPECT_TRUE(l->transformed);
    EXPECT_TRUE(l->imageBuf.data() == before.data());
}

// The flattened image of an indexed design under two floating layers that
// overlap, an RGB layer of many new colours reaching past the design's
// right and lower edges and an RGBA layer with transparent and translucent
// parts over it, one hidden layer left out: its colours and indices are
// those the copy of a whole layer at once gave (the digest was taken from
// it), and the design stays as it was.
TEST(Merge, FlattenedImageOfOverlappingLayers)
{
    auto mixed = [](int x, int y, uint32_t seed) {
        uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ seed;
        return v ^ (v >> 13);
    };
    Doc d;
    d.add(indexedImage(60, 150, {rgb(244, 240, 230), rgb(138, 28, 43), rgb(31, 58, 104)}), 0, 0);
    KanvoxImage many = rgbImage(45, 120, 0);
    for (int y = 0; y < many.height(); ++y)
        for (int x = 0; x < many.width(); ++x)
            many.setPixel(x, y, x % 5 == 0 ? rgb(138, 28, 43) : (mixed(x, y, 3) & 0xffffffu) | 0xff000000u);
    d.add(many, 30, 60);
    KanvoxImage clear;
    ASSERT_TRUE(clear.create(40, 100, 32));
    for (int y = 0; y < clear.height(); ++y)
        for (int x = 0; x < clear.width(); ++x) {
            const uint32_t v = mixed(x, y, 11);
            const int alpha = (x / 8 + y / 8) % 3 == 0 ? 0 : v % 2 ? 128 : 255;
            clear.setPixel(x, y, qRgba(int(v & 0xff), int(v >> 8 & 0xff), 40, alpha));
        }
    d.add(clear, 10, 40);
    d.add(rgbImage(20, 20, rgb(1, 2, 3)), 0, 0)->hidden = true;
    const KanvoxImage before = d.main()->imageBuf.clone();
    const KanvoxImage flat = d.doc.flattenedImage();
    ASSERT_EQ(flat.type(), CMAP);
    ASSERT_EQ(flat.width(), 60);
    ASSERT_EQ(flat.height(), 150);
    const uint64_t h = testsupport::indexedDigest(flat);
    EXPECT_EQ(h, 0xdd98cad3b5c54f33ull) << std::hex << "0x" << h;
    EXPECT_TRUE(d.main()->imageBuf == before);
    EXPECT_EQ(d.doc.count, 4);
}
