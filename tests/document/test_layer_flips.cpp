/*
 * Checks scaling, flipping, turning and rolling of layers, first on single layers made by
 * makeLayer and then through the document's commands. Pictures mostly come from gridImage, whose
 * pixel index tells the position it started at, so a result is checked by asking which source
 * pixel each place shows. Beside the pixels, the tests follow what has to change along with them:
 * the committed copy origBuf, the rectangle, the mask, the outline and the drawing canvas. The
 * command tests also compare the exact order of signals collected by a SignalLog, which covers
 * undo records and repaint areas.
 */
#include "TransformTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace doctest;

namespace {

using Lines = std::vector<std::string>;

// A document with a log of its signals. The log is built from doc, so doc has to stay declared
// before it.
struct Doc {
    KanvoxDoc doc;
    SignalLog log{doc};
    Doc() { ensureApp(); }
    // Adds a layer and empties the log, so a test sees only the signals of the command it runs
    // next. It relies on the new layer becoming the current one. The check is an EXPECT because
    // ASSERT macros need a function that returns void.
    Layer *add(const KanvoxImage &img, int x = 0, int y = 0, const QImage *mask = nullptr)
    {
        EXPECT_TRUE(doc.createNewLayer(img, mask, x, y));
        log.clear();
        return doc.currentLayer();
    }
};

// Expects every pixel of the grid result to come from source (sx, sy).
void expectFromGrid(const KanvoxImage &img, int w, int h, const std::function<QPoint(int, int)> &source,
                    const std::string &what)
{
    // The size is settled first so that the loop below cannot read outside the image. A failing
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(img.width(), w) << what;
    ASSERT_EQ(img.height(), h) << what;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QPoint s = source(x, y);
            // The expected index is x + 16 * y of the source pixel, so (2, 1) gives 18. Sources
            // must stay under 16 columns, or two pixels could share a number.
            ASSERT_EQ(indexAt(img, x, y), s.x() + 16 * s.y()) << what << " at " << x << "," << y;
        }
}

} // namespace

TEST(LayerScaling, SizesAndSourcesOfTheIntegerScalings)
{
    // One row per operation: the size w x h of the grid, the operation, the expected size rw x rh,
    // and the rule that leads from a result pixel back to its source.
    struct Case {
        std::string name;
        int w, h;
        std::function<void(Layer &)> op;
        int rw, rh;
        // Called with result coordinates. Halving a width of 5 keeps columns 0 and 1, so its rule
        // is (x, y); shrinkAxis 116 keeps columns 0 and 2, so its rule is (2 * x, y). Both results
        // are 2 wide, and only this rule tells them apart.
        std::function<QPoint(int, int)> source;
    } cases[] = {
        {"scale2x 1x1", 1, 1, [](Layer &l) { l.scale2x(); }, 2, 2, [](int, int) { return QPoint(0, 0); }},
        {"scale3x 1x1", 1, 1, [](Layer &l) { l.scale3x(); }, 3, 3, [](int, int) { return QPoint(0, 0); }},
        {"halve 112 of width 5", 5, 3, [](Layer &l) { l.halve(112); }, 2, 3, [](int x, int y) { return QPoint(x, y); }},
        {"halve 113 of height 5", 3, 5, [](Layer &l) { l.halve(113); }, 3, 2,
         [](int x, int y) { return QPoint(x, y); }},
        {"shrinkAxis 116", 5, 3, [](Layer &l) { l.shrinkAxis(116); }, 2, 3,
         [](int x, int y) { return QPoint(2 * x, y); }},
        {"shrinkAxis 117", 3, 5, [](Layer &l) { l.shrinkAxis(117); }, 3, 2,
         [](int x, int y) { return QPoint(x, 2 * y); }},
        {"duplicate 44", 4, 2, [](Layer &l) { l.duplicate(44); }, 8, 2,
         [](int x, int y) { return QPoint(x % 4, y); }},
        {"duplicate 54", 2, 4, [](Layer &l) { l.duplicate(54); }, 2, 8,
         [](int x, int y) { return QPoint(x, y % 4); }},
        {"multiplyX 3", 2, 2, [](Layer &l) { l.multiplyX(3); }, 6, 2, [](int x, int y) { return QPoint(x / 3, y); }},
        {"multiplyY 3", 2, 2, [](Layer &l) { l.multiplyY(3); }, 2, 6, [](int x, int y) { return QPoint(x, y / 3); }},
    };
    for (const Case &c : cases) {
        KanvoxDoc doc;
        auto l = makeLayer(&doc, SelectionLayer, gridImage(c.w, c.h), 4, 5);
        // Set beforehand so that the last check of the loop shows the operation itself cleared it.
        l->isResizeable = true;
        c.op(*l);
        expectFromGrid(l->imageBuf, c.rw, c.rh, c.source, c.name);
        // The committed copy must have the same content as the image but a buffer of its own; with
        // a shared one, a later change to the image's pixels would reach the committed copy too.
        EXPECT_EQ(l->origBuf, l->imageBuf) << c.name;
        EXPECT_NE(l->origBuf.data(), l->imageBuf.data()) << c.name;
        // The top left corner stays at (4, 5); only width and height follow the result.
        EXPECT_EQ(l->pos, QRect(4, 5, c.rw, c.rh)) << c.name;
        EXPECT_EQ(l->drawingCanvas->width, c.rw) << c.name;
        EXPECT_FALSE(l->isResizeable) << c.name;
    }

    // Sizes only: the rules themselves belong to the image kernels.
    struct Size {
        // Codes 46 and 57 give 19 from 10, one pixel less than double, while 53 and 63 give the
        // full 20. The other side stays 3.
        int op, w, h, rw, rh;
    } sizes[] = {{46, 10, 3, 19, 3}, {57, 3, 10, 3, 19}, {53, 10, 3, 20, 3}, {63, 3, 10, 3, 20}};
    for (const Size &s : sizes) {
        KanvoxDoc doc;
        auto l = makeLayer(&doc, SelectionLayer, gridImage(s.w, s.h));
        l->duplicate(s.op);
        EXPECT_EQ(l->imageBuf.width(), s.rw) << s.op;
        EXPECT_EQ(l->imageBuf.height(), s.rh) << s.op;
    }
    KanvoxDoc doc;
    auto l = makeLayer(&doc, SelectionLayer, gridImage(5, 5));
    // With 5 pixels a side, the odd last row and column are dropped and 2 x 2 is left.
    l->shrink2x();
    EXPECT_EQ(l->imageBuf.width(), 2);
    EXPECT_EQ(l->imageBuf.height(), 2);
    // These codes lie next to ones used above (44, 63, 112, 113). Each goes to all three methods
    // and must leave the width at the 2 that shrink2x made.
    for (int op : {43, 64, 111, 114}) {
        l->duplicate(op);
        l->halve(op);
        l->shrinkAxis(op);
    }
    EXPECT_EQ(l->imageBuf.width(), 2);
}

TEST(LayerScaling, AResultTooLargeForMemoryKeepsTheLayer)
{
    // 100000 x 60000 RGB pixels are past the largest buffer an image takes.
    KanvoxDoc doc;
    // One row with its first ten pixels set, so the layer also has a mask that could be lost or
    // resized on the way.
    const QImage m = maskOf(100000, 1, [](int x, int) { return x < 10; });
    auto l = makeLayer(&doc, SelectionLayer, rgbImage(100000, 1, 0x123456), 3, 4, &m);
    // These copies share their buffers with the layer, which is what lets the checks below compare
    // addresses.
    const KanvoxImage before = l->imageBuf, committed = l->origBuf;
    // At 3 bytes a pixel the result would need about 18 GB, so the operation has to give up before
    // it has changed any part of the layer.
    l->multiplyY(60000);
    // Comparing addresses is stricter than comparing pixels: the layer must still hold the very
    // same buffers, not equal new ones.
    EXPECT_EQ(l->imageBuf.data(), before.data());
    EXPECT_EQ(l->origBuf.data(), committed.data());
    EXPECT_EQ(l->pos, QRect(3, 4, 100000, 1));
    EXPECT_EQ(l->mask.size(), QSize(100000, 1));
}

TEST(LayerScaling, MaskFollowsTheScaling)
{
    // A 5 x 5 mask reduced by 2: the last row and column go, a bit is set
    // where at least 2 of its 4 bits were.
    const QImage m = maskOf(5, 5, [](int x, int y) { return (x == 0 && y == 0) || (x >= 2 && y >= 2 && x != 3); });
    KanvoxDoc doc;
    auto l = makeLayer(&doc, SelectionLayer, gridImage(5, 5), 0, 0, &m);
    l->geometry = Layer::FreehandSegment;
    ASSERT_TRUE(l->useMask);
    l->shrink2x();
    ASSERT_EQ(l->mask.size(), QSize(2, 2));
    // The top left block has one set bit of four, which is too few. The bottom right block covers
    // columns 2 and 3 of rows 2 and 3; column 2 gives two bits, just enough. The other two blocks
    // are empty.
    EXPECT_FALSE(bitAt(l->mask, 0, 0));
    EXPECT_FALSE(bitAt(l->mask, 1, 0));
    EXPECT_FALSE(bitAt(l->mask, 0, 1));
    EXPECT_TRUE(bitAt(l->mask, 1, 1));

    // Each mask row is repeated three times: rows 0 to 2 come from the empty row 0 and rows 3 to 5
    // from row 1, so column 1 is set from y = 3 on.
    l->multiplyY(3);
    ASSERT_EQ(l->mask.size(), QSize(2, 6));
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(bitAt(l->mask, 1, y), y >= 3) << y;
}

TEST(LayerScaling, OutlineIsTracedAgainFromTheScaledMask)
{
    // An L-shaped selection of a 6 x 4 layer at (10, 20). After the scaling
    // the outline must describe the new mask: rebuilding the mask from the
    // outline gives it back, and every segment lies on the new rectangle.
    const QImage m = maskOf(6, 4, [](int x, int y) { return x < 2 || y == 3; });
    struct Case {
        std::string name;
        std::function<void(Layer &)> op;
    } cases[] = {
        {"scale2x", [](Layer &l) { l.scale2x(); }},
        {"scale3x", [](Layer &l) { l.scale3x(); }},
        {"shrink2x", [](Layer &l) { l.shrink2x(); }},
        {"duplicate 54", [](Layer &l) { l.duplicate(54); }},
        {"halve 112", [](Layer &l) { l.halve(112); }},
        {"shrinkAxis 117", [](Layer &l) { l.shrinkAxis(117); }},
        {"multiplyX 3", [](Layer &l) { l.multiplyX(3); }},
    };
    for (const Case &c : cases) {
        KanvoxDoc doc;
        auto l = makeLayer(&doc, SelectionLayer, gridImage(6, 4), 10, 20, &m);
        // Gives the layer an outline made of segments to start from; the operation then has to
        // replace it with one that fits the scaled mask.
        l->setFreehandGeometryFromMask();
        ASSERT_EQ(l->geometry, Layer::FreehandSegment) << c.name;
        c.op(*l);
        // Kept aside because setMask further down replaces the layer's mask. QImage shares its
        // data until one side is written to, so this copy keeps the scaled bits.
        const QImage scaled = l->mask;
        ASSERT_EQ(scaled.size(), l->pos.size()) << c.name;
        EXPECT_EQ(l->geometry, Layer::FreehandSegment) << c.name;
        // Without segments the loop below would check nothing and still pass.
        ASSERT_GT(l->numBoundSeg, 0) << c.name;
        for (int32_t i = 0; i < l->numBoundSeg; ++i) {
            const BoundSeg &s = l->ptsBoundary[size_t(i)];
            // Segments run along pixel edges in document coordinates, while QRect::right() and
            // bottom() name the last pixel, hence the + 1. After scale2x the layer covers x 10 to
            // 21, and its right edge is at 22.
            for (const QPoint p : {QPoint(s.x1, s.y1), QPoint(s.x2, s.y2)}) {
                ASSERT_TRUE(p.x() >= l->pos.left() && p.x() <= l->pos.right() + 1 && p.y() >= l->pos.top() &&
                            p.y() <= l->pos.bottom() + 1)
                    << c.name << " segment " << i;
            }
        }
        // Rebuilds the mask from the outline. Getting the scaled bits back shows that outline and
        // mask describe the same shape.
        l->setMask(false);
        ASSERT_EQ(l->mask.size(), scaled.size()) << c.name;
        for (int y = 0; y < scaled.height(); ++y)
            for (int x = 0; x < scaled.width(); ++x)
                ASSERT_EQ(bitAt(l->mask, x, y), bitAt(scaled, x, y)) << c.name << " " << x << "," << y;
    }
}

TEST(LayerFlips, QuarterTurnOfATiledLayerTurnsItsRepeat)
{
    // A 4 x 3 tile repeated over an exact 3 x 2 block and over a 10 x 7
    // rectangle (bottom row on the bottom edge). The turned rectangle shows
    // the turned picture.
    struct Case {
        std::string name;
        QRect rect;
        int direction;
    } cases[] = {
        {"block clockwise", QRect(10, 20, 12, 6), 1},
        {"block counter-clockwise", QRect(10, 20, 12, 6), 2},
        {"resized clockwise", QRect(10, 20, 10, 7), 1},
        {"resized counter-clockwise", QRect(10, 20, 10, 7), 2},
    };
    for (const Case &c : cases) {
        KanvoxDoc doc;
        auto l = makeLayer(&doc, SelectionLayer, gridImage(4, 3), 10, 20);
        // 12 x 6 is exactly 3 x 2 tiles of 4 x 3. 10 x 7 is no multiple of the tile, so some
        // repeats are cut, and the turn has to carry the cut over to the other axis.
        l->setRectWithRepeat(c.rect);
        ASSERT_TRUE(l->useTiles) << c.name;
        const int tx = l->tilex, ty = l->tiley;
        // Must be taken before the layer is turned. The visible picture is drawn in full and then
        // turned as a plain image, which gives a result that does not depend on how the layer
        // turns its tiles.
        KanvoxImage want = l->repeatImage(l->pos, true, nullptr);
        ASSERT_FALSE(want.isNull()) << c.name;
        want.rotateQuarter(c.direction);

        l->rotateQuarter(c.direction);
        // The rectangle keeps its top left corner and swaps its sides, so 10 x 7 becomes 7 x 10.
        // The tile counts swap in the same way.
        EXPECT_EQ(l->pos, QRect(10, 20, c.rect.height(), c.rect.width())) << c.name;
        EXPECT_EQ(l->tilex, ty) << c.name;
        EXPECT_EQ(l->tiley, tx) << c.name;
        EXPECT_TRUE(l->useTiles) << c.name;
        const KanvoxImage got = l->repeatImage(l->pos, true, nullptr);
        ASSERT_EQ(got.width(), want.width()) << c.name;
        ASSERT_EQ(got.height(), want.height()) << c.name;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                ASSERT_EQ(indexAt(got, x, y), indexAt(want, x, y)) << c.name << " " << x << "," << y;
    }

    // A tiled main layer keeps its counts; its rectangle follows the tile.
    KanvoxDoc doc;
    auto main = makeLayer(&doc, MainLayer, gridImage(4, 3));
    main->setTiles(3, 2, Fraction(), Fraction(), 0, 0);
    // Unlike a floating layer, the main layer does not swap its counts. The turned tile is 3 x 4,
    // so 3 across and 2 down give 9 x 8.
    main->rotateQuarter(1);
    EXPECT_EQ(main->tilex, 3);
    EXPECT_EQ(main->tiley, 2);
    EXPECT_EQ(main->pos, QRect(0, 0, 9, 8));
    ASSERT_EQ(main->tileList.size(), 6u);
    // The last of the six tiles sits in column 2 of row 1, at x = 2 * 3 and y = 1 * 4.
    EXPECT_EQ(main->tileList[5].posMain, QRect(6, 4, 3, 4));
}

TEST(LayerFlips, MirrorsTurnImageMaskAndOutline)
{
    // Only pixel (0, 0) is set, so in a result the one set bit must be where the case's source
    // rule gives (0, 0).
    const QImage m = maskOf(4, 3, [](int x, int y) { return x == 0 && y == 0; });
    // The points name pixels, not edges: mirroring x over columns 10 to 13 swaps 10 and 13, and
    // mirroring y over rows 20 to 22 swaps 20 and 22.
    const QPolygon border({QPoint(10, 20), QPoint(13, 20), QPoint(10, 22)});
    struct Case {
        std::string name;
        std::function<void(Layer &)> op;
        int rw, rh;
        std::function<QPoint(int, int)> source; // source pixel of a result pixel
        QPolygon border;
    } cases[] = {
        {"mirrorX", [](Layer &l) { l.mirrorX(); }, 4, 3, [](int x, int y) { return QPoint(3 - x, y); },
         QPolygon({QPoint(13, 20), QPoint(10, 20), QPoint(13, 22)})},
        {"mirrorY", [](Layer &l) { l.mirrorY(); }, 4, 3, [](int x, int y) { return QPoint(x, 2 - y); },
         QPolygon({QPoint(10, 22), QPoint(13, 22), QPoint(10, 20)})},
        {"turn clockwise", [](Layer &l) { l.rotateQuarter(1); }, 3, 4, [](int x, int y) { return QPoint(y, 2 - x); },
         QPolygon()},
        {"turn counter-clockwise", [](Layer &l) { l.rotateQuarter(2); }, 3, 4,
         [](int x, int y) { return QPoint(3 - y, x); }, QPolygon()},
    };
    for (const Case &c : cases) {
        KanvoxDoc doc;
        const KanvoxImage source = gridImage(4, 3);
        auto l = makeLayer(&doc, SelectionLayer, source, 10, 20, &m);
        l->geometry = Layer::Freehand;
        l->freehandBorder = border;
        c.op(*l);
        expectFromGrid(l->imageBuf, c.rw, c.rh, c.source, c.name);
        EXPECT_EQ(l->origBuf, l->imageBuf) << c.name;
        EXPECT_EQ(l->pos, QRect(10, 20, c.rw, c.rh)) << c.name;
        // The turns have an empty border in the table, which means that their border is not
        // compared.
        if (!c.border.isEmpty()) {
            EXPECT_EQ(l->freehandBorder, c.border) << c.name;
        }
        ASSERT_EQ(l->mask.size(), QSize(c.rw, c.rh)) << c.name;
        for (int y = 0; y < c.rh; ++y)
            for (int x = 0; x < c.rw; ++x)
                ASSERT_EQ(bitAt(l->mask, x, y), c.source(x, y) == QPoint(0, 0)) << c.name << " " << x << "," << y;
        // The caller's image shares the record at first; it keeps its pixels.
        expectFromGrid(source, 4, 3, [](int x, int y) { return QPoint(x, y); }, c.name + " source");
    }
}

TEST(LayerFlips, QuarterTurnOfSegmentsStaysOnPixelEdges)
{
    // The outline of the single pixel (0, 0) of a 4 x 3 layer at (10, 20)
    // lands on the pixel the turned image puts it at.
    KanvoxDoc doc;
    auto l = makeLayer(&doc, SelectionLayer, gridImage(4, 3), 10, 20);
    l->geometry = Layer::FreehandSegment;
    // The count and the array are set by hand and have to agree, since the count tells how many
    // entries of ptsBoundary are valid.
    l->numBoundSeg = 1;
    l->ptsBoundary.reset(new BoundSeg[1]);
    l->ptsBoundary[0] = BoundSeg{10, 20, 11, 21, true, true}; // the pixel's corners
    l->rotateQuarter(1);
    // Clockwise, pixel (0, 0) goes to (2, 0): edges x 12..13, y 0..1.
    const BoundSeg &s = l->ptsBoundary[0];
    // A turn may swap which end of the segment comes first, so the checks use the smaller and
    // larger value instead of x1 and x2 themselves.
    EXPECT_EQ(std::min(s.x1, s.x2), 12);
    EXPECT_EQ(std::max(s.x1, s.x2), 13);
    EXPECT_EQ(std::min(s.y1, s.y2), 20);
    EXPECT_EQ(std::max(s.y1, s.y2), 21);
    // Edges mirror differently from pixels: x becomes 2 * 10 + 3 - x, so 12 and 13 turn into 11
    // and 10. With the pixel rule the segment would be off by one.
    l->mirrorX();
    // Mirrored within the 3-wide rectangle: pixel 2 goes to 0.
    EXPECT_EQ(std::min(l->ptsBoundary[0].x1, l->ptsBoundary[0].x2), 10);
    EXPECT_EQ(std::max(l->ptsBoundary[0].x1, l->ptsBoundary[0].x2), 11);
}

TEST(LayerFlips, ExplodeTwiceRestores)
{
    // All sides are even, which the test needs: two rolls by half a side add up to the whole side.
    // A width of 5 would roll by 2 twice and end one column short.
    struct Case {
        int w, h;
    } cases[] = {{4, 6}, {2, 2}, {6, 4}};
    for (const Case &c : cases) {
        const QImage m = maskOf(c.w, c.h, [](int x, int y) { return (x + 2 * y) % 3 == 0; });
        KanvoxDoc doc;
        const KanvoxImage source = gridImage(c.w, c.h);
        auto l = makeLayer(&doc, SelectionLayer, source, 1, 1, &m);
        l->explode();
        // The roll works in place, but not on the caller's record.
        expectFromGrid(source, c.w, c.h, [](int x, int y) { return QPoint(x, y); }, "source");
        // For 4 x 6 the roll is 2 across and 3 down, so the result's pixel (0, 0) comes from (2,
        // 3) and has index 50.
        const int hw = c.w / 2, hh = c.h / 2;
        expectFromGrid(l->imageBuf, c.w, c.h, [&](int x, int y) { return QPoint((x + hw) % c.w, (y + hh) % c.h); },
                       "explode once");
        EXPECT_EQ(l->origBuf, l->imageBuf);
        // The mask has to roll by the same distance as the picture, or the selection would cover
        // other pixels than before.
        EXPECT_EQ(bitAt(l->mask, 0, 0), bitAt(m, hw, hh));
        l->explode();
        expectFromGrid(l->imageBuf, c.w, c.h, [](int x, int y) { return QPoint(x, y); }, "explode twice");
        EXPECT_EQ(l->mask, m);
        EXPECT_EQ(l->pos, QRect(1, 1, c.w, c.h));
    }
}

TEST(LayerFlips, DiagonalMirrorFillsTheSquare)
{
    struct Case {
        std::string name;
        int depth;
        LayerType type;
        QRgb want; // colour of the uncovered corner
    } cases[] = {
        {"RGBA main", 32, MainLayer, 0x00000000},
        {"RGB main", 24, MainLayer, 0xff102030},
        {"indexed main", 8, MainLayer, 0xff0000ff},
        {"RGB floating", 24, SelectionLayer, 0xff102030},
        {"indexed floating", 8, SelectionLayer, 0xff0000ff},
    };
    for (const Case &c : cases) {
        KanvoxImage img;
        // Not square on purpose of the check: the result takes the longer side, 6, and leaves an
        // area that no pixel of the 4 columns covers.
        img.create(4, 6, c.depth);
        if (c.depth == 8) {
            img.setNumColors(3);
            img.setColor(0, qRgb(255, 0, 0));
            img.setColor(1, qRgb(0, 255, 0));
            img.setColor(2, qRgb(0, 0, 255));
            // Index 1 is green, the same colour that the other depths are filled with, so a single
            // comparison below serves all cases.
            img.fill(1);
        } else {
            img.fill(0xff00ff00);
        }
        KanvoxDoc doc;
        auto l = makeLayer(&doc, c.type, img, 3, 3);
        // The indexed cases expect the colour of palette entry bgNum, which is blue, and the RGB
        // cases expect bgCol. The RGBA case expects full transparency and neither of these.
        l->bgNum = 2;
        l->bgCol = 0xff102030;
        l->mirrorDiagonal(0); // keeps the lower-left triangle
        ASSERT_EQ(l->imageBuf.width(), 6) << c.name;
        ASSERT_EQ(l->imageBuf.height(), 6) << c.name;
        EXPECT_EQ(l->origBuf, l->imageBuf) << c.name;
        int filled = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const QRgb p = l->imageBuf.pixel(x, y);
                // Every pixel is either picture or background, and no third value may appear. The
                // count then makes sure that some background was really there.
                ASSERT_TRUE(p == c.want || p == 0xff00ff00u) << c.name << " " << std::hex << p;
                filled += p == c.want;
            }
        EXPECT_GT(filled, 0) << c.name;
        if (c.type == MainLayer) {
            // The main layer is expected at the origin although 3, 3 was passed to makeLayer.
            EXPECT_EQ(l->pos, QRect(0, 0, 6, 6)) << c.name;
        } else {
            // The floating layer's mask is its rectangle and its mirror.
            ASSERT_TRUE(l->useMask) << c.name;
            EXPECT_EQ(l->mask.size(), QSize(6, 6)) << c.name;
            EXPECT_EQ(l->pos.size(), QSize(6, 6)) << c.name;
            // The outline now comes from the mask, so the next mask
            // rebuild keeps the mirrored shape.
            EXPECT_EQ(l->geometry, Layer::FreehandSegment) << c.name;
            const QImage mirrored = l->mask;
            l->setMask(false);
            EXPECT_EQ(l->mask, mirrored) << c.name;
        }
        EXPECT_EQ(l->drawingCanvas->width, 6) << c.name;
    }
}

// A thin layer whose square is past the largest buffer an image takes:
// 65537 x 65537 RGBA pixels. The layer keeps its image, committed copy,
// mask, outline and place; nothing of the square is made.
TEST(LayerFlips, DiagonalMirrorWithoutMemoryKeepsTheLayer)
{
    // The square has 4295098369 pixels, which is 131073 more than 32 bits can count. A product
    // taken in 32 bits would wrap to that small number, so the size has to be worked out in a
    // wider type to be refused.
    const int W = 65537;
    const QImage someBits = maskOf(W, 1, [](int x, int) { return x % 3 != 0; });
    struct Case {
        const char *name;
        LayerType type;
        const QImage *mask;
    } cases[] = {
        {"floating, masked", SelectionLayer, &someBits},
        {"floating, no mask yet", SelectionLayer, nullptr},
        {"main", MainLayer, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KanvoxImage img;
        ASSERT_TRUE(img.create(W, 1, 32));
        img.fill(0xff00ff00);
        // One odd pixel, so that the image is not the same colour throughout.
        img.setPixel(5, 0, 0xff0000ffu);
        KanvoxDoc doc;
        auto l = makeLayer(&doc, c.type, img, c.type == MainLayer ? 0 : 7, c.type == MainLayer ? 0 : 9, c.mask);
        // The outline type is matched to whether a mask is in use, so each case starts from a
        // consistent layer.
        l->setGeometry(l->useMask ? Layer::FreehandSegment : Layer::RectangleG);
        // The two are kept in different ways: image shares the layer's buffer so that its address
        // can be compared, while committed is a clone with its own pixels, which a change to
        // origBuf cannot reach.
        const KanvoxImage image = l->imageBuf, committed = l->origBuf.clone();
        const QRect pos = l->pos;
        const QImage mask = l->mask;
        const bool useMask = l->useMask;
        const Layer::GeometryType geometry = l->geometry;
        const int segments = l->numBoundSeg;
        // All four variants run on the same layer, so each refusal must also leave it fit for the
        // next attempt.
        for (int variant = 0; variant < 4; ++variant) {
            EXPECT_FALSE(l->mirrorDiagonal(variant)) << variant;
            EXPECT_EQ(l->imageBuf.data(), image.data()) << variant;
            EXPECT_EQ(l->origBuf, committed) << variant;
            EXPECT_NE(l->origBuf.data(), l->imageBuf.data()) << variant;
            EXPECT_EQ(l->pos, pos) << variant;
            EXPECT_EQ(l->useMask, useMask) << variant;
            EXPECT_EQ(l->mask, mask) << variant;
            EXPECT_EQ(l->geometry, geometry) << variant;
            EXPECT_EQ(l->numBoundSeg, segments) << variant;
            EXPECT_EQ(l->drawingCanvas->width, W) << variant;
        }
    }
}

TEST(LayerCommands, ScalingCommandAppliesAPendingResizeFirst)
{
    Doc d;
    // The first layer added is the main one, L0 in the log; the second floats and is L1.
    d.add(gridImage(15, 15));
    Layer *f = d.add(gridImage(6, 4), 2, 3);
    f->pos = QRect(2, 3, 4, 4); // resized, not yet applied
    // The doubling must start from the resized 4 x 4 and give 8. Working on the 6 pixel wide image
    // as it was would give 12.
    d.doc.scale2xCurrentLayer();
    // One record of the whole layer before the resize: the resize and the
    // scaling are one undo step.
    EXPECT_EQ(d.log.lines, (Lines{"beforePutUndoStackSig L1 2", "putUndoStackSig L1 2", "layerChanged L1",
                                  "refreshSig 0,1,8,8", "refreshSig 0,1,12,12", "layerChanged L1"}));
    EXPECT_EQ(f->imageBuf.width(), 8);
    EXPECT_EQ(f->pos, QRect(2, 3, 8, 8));

    // Without a pending resize only the image is recorded.
    d.log.clear();
    d.doc.shrink2xCurrentLayer();
    // Each refresh area is the layer's rectangle with 2 pixels added on every side, first the old
    // one and then the new: 8 x 8 at (2, 3) gives 0,1,12,12, and 4 x 4 gives 0,1,8,8.
    EXPECT_EQ(d.log.lines, (Lines{"beforePutUndoStackSig L1 2", "putUndoStackSig L1 2", "refreshSig 0,1,12,12",
                                  "refreshSig 0,1,8,8", "layerChanged L1"}));

    // scale4x is two doublings, recorded once.
    d.log.clear();
    // The width goes from 4 to 8 to 16. The log has five lines, as many as for the single step
    // above, so the second doubling adds no signals of its own.
    d.doc.scale4xCurrentLayer();
    EXPECT_EQ(f->imageBuf.width(), 16);
    EXPECT_EQ(d.log.lines.front(), "beforePutUndoStackSig L1 2");
    EXPECT_EQ(d.log.lines.size(), 5u);
}

TEST(LayerCommands, CommandsOnTheMainLayerAndWithoutALayer)
{
    struct Case {
        std::string name;
        std::function<void(KanvoxDoc &)> cmd;
        // The signals expected, in order, on a 5 x 3 main layer. Commands that change its size
        // report mainLayerChanged; mirrorX and explode keep the size and only ask for a repaint of
        // the rectangle with 2 pixels added on each side.
        Lines mainLog;
    } cases[] = {
        {"duplicate", [](KanvoxDoc &d) { d.duplicateCurrentLayer(44); },
         {"beforePutUndoStackSig L0 2", "putUndoStackSig L0 2", "mainLayerChanged", "layerChanged L0"}},
        {"multiplyX", [](KanvoxDoc &d) { d.multiplyXCurrentLayer(2); },
         {"beforePutUndoStackSig L0 2", "putUndoStackSig L0 2", "mainLayerChanged", "layerChanged L0"}},
        {"mirror diagonal 2", [](KanvoxDoc &d) { d.mirrorDiagonalCurrentLayer(2); },
         {"beforePutUndoStackSig L0 13", "putUndoStackSig L0 13", "mainLayerChanged"}},
        {"mirror diagonal no undo", [](KanvoxDoc &d) { d.mirrorDiagonalCurrentLayerNoUndo(3, 0, 0); }, {"mainLayerChanged"}},
        {"mirrorX", [](KanvoxDoc &d) { d.mirrorXCurrentLayer(); }, {"refreshSig -2,-2,9,7"}},
        {"explode", [](KanvoxDoc &d) { d.explodeCurrentLayer(); }, {"refreshSig -2,-2,9,7"}},
        {"turn", [](KanvoxDoc &d) { d.rotateCurrentLayer(1); }, {"mainLayerChanged", "layerChanged L0"}},
    };
    for (const Case &c : cases) {
        Doc d;
        d.add(gridImage(5, 3));
        c.cmd(d.doc);
        EXPECT_EQ(d.log.lines, c.mainLog) << c.name;

        // The same command on a document without layers must return without sending a single
        // signal, an undo record included.
        KanvoxDoc empty;
        SignalLog log(empty);
        c.cmd(empty);
        EXPECT_TRUE(log.lines.empty()) << c.name;
    }
}

TEST(LayerCommands, QuarterTurnsThereAndBackRestoreTheMainLayer)
{
    Doc d;
    Layer *main = d.add(gridImage(5, 3));
    // Two different values, so that a swap can be seen. Both buffers get them because the image
    // and its committed copy are compared after the turn.
    main->imageBuf.setResolution(300, 150);
    main->origBuf.setResolution(300, 150);
    d.doc.rotateCurrentLayer(1);
    EXPECT_EQ(main->imageBuf.width(), 3);
    EXPECT_EQ(main->imageBuf.height(), 5);
    EXPECT_EQ(main->pos, QRect(0, 0, 3, 5));
    // The resolution belongs to the axes of the picture: what was across is now down, so 300 x 150
    // becomes 150 x 300.
    EXPECT_EQ(main->imageBuf.xResolution(), 150);
    EXPECT_EQ(main->imageBuf.yResolution(), 300);
    EXPECT_EQ(main->origBuf, main->imageBuf);
    // Direction 2 undoes direction 1, so pixels, resolution, rectangle and canvas width must all
    // be back at their first values.
    d.doc.rotateCurrentLayer(2);
    expectFromGrid(main->imageBuf, 5, 3, [](int x, int y) { return QPoint(x, y); }, "there and back");
    EXPECT_EQ(main->imageBuf.xResolution(), 300);
    EXPECT_EQ(main->imageBuf.yResolution(), 150);
    EXPECT_EQ(main->pos, QRect(0, 0, 5, 3));
    EXPECT_EQ(main->drawingCanvas->width, 5);

    // A floating layer is repainted where it was and where it is now.
    Layer *f = d.add(gridImage(4, 2), 10, 10);
    d.doc.rotateCurrentLayer(2);
    // The 4 x 2 rectangle at (10, 10) is repainted first, then the 2 x 4 one, each with 2 pixels
    // added on every side. Without the first area, the old ends of the layer would stay on screen.
    EXPECT_EQ(d.log.lines, (Lines{"refreshSig 8,8,8,6", "refreshSig 8,8,6,8", "layerChanged L1"}));
    EXPECT_EQ(f->pos, QRect(10, 10, 2, 4));
}
