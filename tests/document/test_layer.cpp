/*
 * Tests a single layer: its aspect factors and drawing canvas, its working and committed images,
 * and its masks, outlines and moves. A layer is built with or without a document, usually filled
 * through setImage, and then its fields are read or set directly. Many checks rest on the pair
 * imageBuf and origBuf: edits go to the first, a commit copies them to the second, and the two
 * must keep separate buffers so that a later edit does not show through. Several test images hold
 * values that tell the position a pixel came from.
 */
#include "DocTestUtil.h"

#include "document/Layer.h"
#include "image/MaskUtils.h"

#include "heap_peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

using namespace doctest;

namespace {

// A floating layer of w x h placed at (x, y), plain canvas.
struct Floating {
    // Declared before the layer, whose initialiser takes its address, and so destroyed after it.
    KanvoxDoc doc;
    Layer layer{nullptr, &doc, LayerType::SelectionLayer, Layer::RectangleG, 1.0, 1.0};
    Floating(int w, int h, int x = 0, int y = 0) { layer.setImage(rgbImage(w, h, 0), x, y, nullptr, CanvasMode()); }
};

} // namespace

TEST(Layer, AspectFactors)
{
    // The factors are the two numbers divided by the smaller one: 3.0 and 1.5 give 2 and 1. Zeros
    // or a NaN give 1 and 1.
    struct Case {
        double ax, ay, sx, sy;
    } cases[] = {
        {2.0, 1.0, 2.0, 1.0},
        {1.0, 2.0, 1.0, 2.0},
        {3.0, 1.5, 2.0, 1.0},
        {1.0, 1.0, 1.0, 1.0},
        {0.0, 0.0, 1.0, 1.0}, // no zero-sized canvas
        {std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0, 1.0},
    };
    for (const Case &c : cases) {
        Layer l;
        l.setAspect(c.ax, c.ay, false);
        EXPECT_EQ(l.scaleX, c.sx) << c.ax << " " << c.ay;
        EXPECT_EQ(l.scaleY, c.sy) << c.ax << " " << c.ay;
        EXPECT_EQ(l.aspectFactorX, c.sx);
        EXPECT_EQ(l.aspectFactorY, c.sy);
    }
}

TEST(Layer, EmulatedCanvasAndPositionTables)
{
    Layer l(nullptr, nullptr, MainLayer, Layer::RectangleG, 2.0, 1.0);
    CanvasMode m;
    m.aspectMode = CanvasMode::Emulated;
    l.setImage(rgbImage(5, 3, 0), 0, 0, nullptr, m);
    ASSERT_TRUE(l.valid);
    // The canvas has 5 * 2 columns and 3 * 1 rows. The tables have one entry per canvas column or
    // row, holding the image column or row to draw there.
    EXPECT_EQ(l.drawingCanvas->width, 10);
    EXPECT_EQ(l.drawingCanvas->height, 3);
    EXPECT_EQ(l.srcZoomX, (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(l.srcZoomY, (std::vector<int32_t>{0, 1, 2}));

    // Refused modes leave canvas and tables as they were.
    CanvasMode bad = m;
    bad.aspectMode = CanvasMode::AspectMode(7);
    EXPECT_FALSE(l.setCanvasMode(5, 3, bad));
    bad = m;
    bad.pixelValueMode = PixelValueMode(5);
    EXPECT_FALSE(l.setCanvasMode(5, 3, bad));
    CanvasMode huge;
    huge.oversampling = 16;
    // Half the int range times 16 does not fit in an int, so this size must be refused and not
    // wrap round to some smaller canvas.
    EXPECT_FALSE(l.setCanvasMode(std::numeric_limits<int>::max() / 2, 1, huge));
    EXPECT_EQ(l.canvasMode, m);
    EXPECT_EQ(l.drawingCanvas->width, 10);
    EXPECT_EQ(l.srcZoomX.size(), 10u);
}

TEST(Layer, AntialiasAndOversamplingCanvas)
{
    KanvoxDoc doc;
    // Makes the canvas keep a pixel image, which the test writes to below.
    doc.pixelImageInUse = true;
    Layer l(nullptr, &doc, MainLayer, Layer::RectangleG, 1.0, 1.0);
    l.setImage(rgbImage(4, 3, 0), 0, 0, nullptr, CanvasMode());

    l.setAntialiasDraw(true);
    EXPECT_EQ(l.canvasMode.pixelValueMode, AntiAlias8Bit);
    EXPECT_EQ(l.drawingCanvas->depth, 8);
    EXPECT_EQ(l.drawingCanvas->width, 4);
    EXPECT_EQ(l.drawingCanvas->height, 3);

    // The same setting again keeps the canvas and what is drawn in it.
    l.drawingCanvas->image.scanLine(1)[1] = 200;
    l.setAntialiasDraw(true);
    EXPECT_EQ(l.drawingCanvas->image.constScanLine(1)[1], 200);

    // Oversampling replaces the 8-bit canvas by a 1-bit one with 16 times the columns and rows: 4
    // x 3 becomes 64 x 48. Turning antialiasing off afterwards brings the factor back to 1 and the
    // width to 4.
    l.setUseOversamplingForAntialiasing(true);
    EXPECT_EQ(l.canvasMode.pixelValueMode, Draw1Bit);
    EXPECT_EQ(l.canvasMode.oversampling, 16);
    EXPECT_EQ(l.drawingCanvas->depth, 1);
    EXPECT_EQ(l.drawingCanvas->width, 64);
    EXPECT_EQ(l.drawingCanvas->height, 48);
    EXPECT_EQ(l.canvasOversampling(), 16);

    l.setAntialiasDraw(false);
    EXPECT_EQ(l.canvasMode.pixelValueMode, Draw1Bit);
    EXPECT_EQ(l.canvasMode.oversampling, 1);
    EXPECT_EQ(l.drawingCanvas->width, 4);
    EXPECT_EQ(l.canvasMode.aspectMode, CanvasMode::Native);

    l.setAspectMode(CanvasMode::Emulated);
    EXPECT_EQ(l.canvasMode.aspectMode, CanvasMode::Emulated);
}

TEST(Layer, SizesConstructor)
{
    const QRgb colour = 0xff102030;
    // Depth 8 makes a colour-mapped image: the colour given goes into entry 0 and the pixels are
    // all 0, so the picture starts out filled with it. Depth 32 has no colour table here, and the
    // colour is written into the pixels, alpha included.
    Layer l(nullptr, nullptr, 6, 5, 8, colour, 4, ImageLayer, 1.0, 1.0);
    ASSERT_TRUE(l.valid);
    EXPECT_EQ(l.imageBuf.type(), CMAP);
    EXPECT_EQ(l.imageBuf.numColors(), 4);
    EXPECT_EQ(l.imageBuf.color(0), colour);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(qAlpha(l.imageBuf.color(i)), 255);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(l.imageBuf.scanLine(y)[x], 0);
    EXPECT_EQ(l.pos, QRect(0, 0, 6, 5));
    EXPECT_NE(l.origBuf.data(), l.imageBuf.data());
    EXPECT_TRUE(l.origBuf == l.imageBuf);

    Layer rgba(nullptr, nullptr, 2, 2, 32, 0x80ff0000, 0, ImageLayer, 1.0, 1.0);
    EXPECT_EQ(rgba.imageBuf.type(), RGBA);
    EXPECT_EQ(rgba.imageBuf.pixel(1, 1), 0x80ff0000u);

    // An image that cannot be made leaves the layer without image.
    Layer none(nullptr, nullptr, 1 << 20, 1 << 20, 32, 0, 0, ImageLayer, 1.0, 1.0);
    EXPECT_TRUE(none.imageBuf.isNull());
    EXPECT_FALSE(none.valid);
}

TEST(Layer, SetImageSharesAndCommits)
{
    KanvoxDoc doc;
    int moves = 0;
    // Adding the bool counts the signals that report a move and leaves out those that clear it.
    QObject::connect(&doc, &KanvoxDoc::layerMovedStatusChanged, [&](Layer *, bool on) { moves += on; });
    Layer l(nullptr, &doc, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
    KanvoxImage img = rgbImage(4, 3, 0x00ff00);
    QImage mask = newMonoMask(4, 3);
    mask.fill(1);
    l.setImage(img, 7, 9, &mask, CanvasMode());
    // The working image takes the caller's buffer without a copy, while the committed image and
    // the mask get buffers of their own.
    EXPECT_EQ(l.imageBuf.data(), img.data());
    EXPECT_NE(l.origBuf.data(), img.data());
    EXPECT_EQ(l.pos, QRect(7, 9, 4, 3));
    EXPECT_TRUE(l.moved);
    EXPECT_EQ(moves, 1);
    EXPECT_TRUE(l.useMask);
    EXPECT_NE(l.mask.constBits(), mask.constBits());
    EXPECT_TRUE(l.valid && l.dataLoaded);

    // The main layer stays at its place and keeps its mask.
    Layer main;
    main.setImage(img, 7, 9, &mask, CanvasMode());
    EXPECT_EQ(main.pos, QRect(0, 0, 4, 3));
    EXPECT_FALSE(main.useMask);
    EXPECT_TRUE(main.mask.isNull());

    // No image: stops after imageBuf, valid keeps its value.
    l.isResizeable = true;
    // The null image replaces the old one and isResizeable is cleared even so. The position and
    // valid still describe the earlier image, so valid alone does not prove that there is an
    // image.
    l.setImage(KanvoxImage(), 0, 0, nullptr, CanvasMode());
    EXPECT_TRUE(l.imageBuf.isNull());
    EXPECT_FALSE(l.isResizeable);
    EXPECT_TRUE(l.valid);
    EXPECT_EQ(l.pos, QRect(7, 9, 4, 3));
}

TEST(Layer, ShiftX)
{
    Layer l;
    KanvoxImage img = indexedImage(10, 2, std::vector<QRgb>(10, 0xff000000));
    l.setImage(img, 0, 0, nullptr, CanvasMode());
    // A row holds 0 to 9, so a value names its old column. Shifting by 3 moves the columns left
    // and wraps: column 0 shows 3, column 7 shows 0 and column 9 shows 2.
    l.setShiftX(3);
    EXPECT_EQ(l.imageBuf.scanLine(0)[0], 3);
    EXPECT_EQ(l.imageBuf.scanLine(1)[7], 0);
    EXPECT_EQ(l.imageBuf.scanLine(0)[9], 2);
    EXPECT_EQ(l.shiftx, 3);
    EXPECT_NE(l.origBuf.data(), l.imageBuf.data());
    EXPECT_TRUE(l.origBuf == l.imageBuf);

    l.isResizeable = true;
    // 11 is beyond the 10 columns: the pixels stay as they are, but the number is stored and
    // isResizeable is cleared.
    l.setShiftX(11);
    EXPECT_EQ(l.imageBuf.scanLine(0)[0], 3);
    EXPECT_EQ(l.shiftx, 11);
    EXPECT_FALSE(l.isResizeable);
}

// A cut of a large picture works in the picture's own buffer and copies the
// result into the committed copy's: no whole-picture allocation per click.
TEST(Layer, ShiftsWithoutAWholePictureAllocation)
{
    for (const bool rows : {false, true}) {
        SCOPED_TRACE(rows ? "rows" : "columns");
        Layer l;
        KanvoxImage img;
        ASSERT_TRUE(img.create(700, 500, 24));
        // The column goes into the bits above the low byte and the row, modulo 256, into the low
        // byte, so the pixel that arrives at (0, 0) tells where it came from.
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 700; ++x)
                img.setPixel(x, y, uint32_t(x << 8 | (y & 255)));
        l.setImage(img, 0, 0, nullptr, CanvasMode());
        // setImage shares the buffer, so the test gives up its own reference and leaves the layer
        // as the holder.
        img = KanvoxImage();
        l.origBuf = l.imageBuf.clone();
        const int64_t picture = int64_t(l.imageBuf.bytesPerLine()) * l.imageBuf.height();
        heappeak::start();
        if (rows)
            l.setShiftY(123);
        else
            l.setShiftX(123);
        // The peak covers the shift call alone. A quarter of the picture leaves room for some
        // scratch lines but not for a copy of the picture.
        EXPECT_LT(heappeak::stop(), picture / 4);
        EXPECT_EQ(l.imageBuf.pixel(0, 0) & 0xffffff, rows ? 123u : 123u << 8);
        EXPECT_NE(l.origBuf.data(), l.imageBuf.data());
        EXPECT_TRUE(l.origBuf == l.imageBuf);
    }
}

TEST(Layer, PointVisible)
{
    Floating f(10, 10, 5, 5);
    Layer &l = f.layer;
    EXPECT_TRUE(l.pointVisible(5, 5));
    EXPECT_FALSE(l.pointVisible(4, 5));

    // Tiled: mask of 10 rows under a pos 30 rows high, rows from the bottom.
    l.pos = QRect(0, 0, 10, 30);
    l.useTiles = true;
    l.useMask = true;
    l.mask = newMonoMask(10, 10);
    l.mask.fill(0);
    l.mask.setPixel(3, 9, 1);
    EXPECT_TRUE(l.pointVisible(3, 29));
    EXPECT_FALSE(l.pointVisible(3, 28));
    l.mask.setPixel(3, 8, 1);
    EXPECT_TRUE(l.pointVisible(3, 28));
    EXPECT_TRUE(l.pointVisible(3, 9));

    // Untiled, alpha mask; a missing mask row is not visible.
    l.useTiles = false;
    l.pos = QRect(0, 0, 4, 4);
    // The mask has two rows under a layer of four, so y = 3 has no mask row. A value as small as 9
    // already counts as visible.
    l.mask = QImage(4, 2, QImage::Format_Alpha8);
    l.mask.fill(0);
    l.mask.scanLine(1)[2] = 9;
    EXPECT_TRUE(l.pointVisible(2, 1));
    EXPECT_FALSE(l.pointVisible(1, 1));
    EXPECT_FALSE(l.pointVisible(2, 3));
    l.mask = QImage();
    EXPECT_FALSE(l.pointVisible(1, 1));
    // A mask that is neither 1-bit nor alpha does not hide the point; its pixels are not even set
    // here.
    l.mask = QImage(4, 4, QImage::Format_RGB32);
    EXPECT_TRUE(l.pointVisible(1, 1));
}

TEST(Layer, PixelColorAtReadsCommittedImage)
{
    Floating f(3, 2, 10, 20);
    Layer &l = f.layer;
    int r = -1, g = -1, b = -1, a = -1;
    // Written to the committed image alone. The point (11, 21) is pixel (1, 1) of a layer at (10,
    // 20), and a 24-bit pixel carries no alpha, so 255 is reported.
    l.origBuf.setPixel(1, 1, 0x123456);
    ASSERT_TRUE(l.pixelColorAt(11, 21, r, g, b, a));
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(g, 0x34);
    EXPECT_EQ(b, 0x56);
    EXPECT_EQ(a, 255);
    EXPECT_FALSE(l.pixelColorAt(9, 20, r, g, b, a));

    // The working image's type differs: the committed image is read by its own.
    l.origBuf = indexedImage(3, 2, {0xff000000, 0xffaabbcc});
    ASSERT_TRUE(l.pixelColorAt(11, 21, r, g, b, a));
    EXPECT_EQ(r, 0xaa);
    EXPECT_EQ(b, 0xcc);

    KanvoxImage rgba;
    rgba.create(3, 2, 32);
    rgba.fill(0x40010203);
    l.origBuf = rgba;
    ASSERT_TRUE(l.pixelColorAt(10, 20, r, g, b, a));
    EXPECT_EQ(a, 0x40);
    EXPECT_EQ(r, 1);

    KanvoxImage grey = indexedImage(3, 2, {0xff000000});
    // Changing the type tag is enough to make the 8-bit data greyscale. Neither that nor a 1-bit
    // image is read for a colour, so the call returns false.
    grey.data()->type = GREYSCALE;
    l.origBuf = grey;
    EXPECT_FALSE(l.pixelColorAt(10, 20, r, g, b, a));
    KanvoxImage bits;
    bits.create(3, 2, 1);
    l.origBuf = bits;
    EXPECT_FALSE(l.pixelColorAt(10, 20, r, g, b, a));

    // In transform view through the inverse matrix, relative to savePos.
    l.origBuf = indexedImage(3, 2, {0xff000000, 0xffaabbcc, 0xff00ff00});
    l.vmode = Layer::TransformView;
    l.savePos = QRect(0, 0, 3, 2);
    // The inverse matrix takes (12, 20) back to (2, 0), which lies within savePos and holds colour
    // 2, green. The all-zero matrix below has no inverse, so there is no pixel to read.
    l.transMatrix = QTransform::fromTranslate(10, 20);
    ASSERT_TRUE(l.pixelColorAt(12, 20, r, g, b, a));
    EXPECT_EQ(g, 0xff);
    l.transMatrix = QTransform(0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(l.pixelColorAt(12, 20, r, g, b, a));
}

TEST(Layer, MovesAndOutlines)
{
    KanvoxDoc doc;
    std::vector<bool> status;
    QObject::connect(&doc, &KanvoxDoc::layerMovedStatusChanged, [&](Layer *, bool on) { status.push_back(on); });

    Layer main(nullptr, &doc, MainLayer, Layer::RectangleG, 1.0, 1.0);
    main.pos = QRect(0, 0, 10, 10);
    main.moveTo(5, 5);
    EXPECT_EQ(main.pos, QRect(0, 0, 10, 10));
    EXPECT_TRUE(status.empty());
    main.setRect(QRect(3, 3, 4, 6)); // keeps its corner, takes the size
    EXPECT_EQ(main.pos, QRect(0, 0, 4, 6));

    Layer fh(nullptr, &doc, QPolygon({QPoint(1, 1), QPoint(4, 1), QPoint(4, 4)}), SelectionLayer, Layer::Freehand,
             1.0, 1.0);
    fh.setImage(rgbImage(4, 4, 0), 1, 1, nullptr, CanvasMode());
    status.clear();
    fh.moveTo(1, 1); // still a move
    EXPECT_TRUE(fh.moved);
    EXPECT_EQ(status, std::vector<bool>{true});
    // moveBack subtracts: 1 - (-2) = 3 and 1 - 3 = -2. The outline's first point, at (2, 2) since
    // the placement, goes to (4, -1). The cached transformation adds up both moves, (1, 1) and (2,
    // -3).
    fh.moveBack(-2, 3);
    EXPECT_EQ(fh.pos, QRect(3, -2, 4, 4));
    // The outline went along with the placement at (1, 1) and with this move.
    EXPECT_EQ(fh.freehandBorder.point(0), QPoint(4, -1));
    EXPECT_EQ(fh.transformationForTransformedConnectedBoundaryCache.map(QPoint(0, 0)), QPoint(3, -2));
    EXPECT_TRUE(fh.isMoved());
    fh.markResizeApplied();
    EXPECT_FALSE(fh.isMoved());
    fh.setMoved();
    EXPECT_TRUE(fh.isMoved());

    Layer seg(nullptr, &doc, SelectionLayer, Layer::FreehandSegment, 1.0, 1.0);
    seg.pos = QRect(0, 0, 2, 2);
    seg.numBoundSeg = 1;
    seg.ptsBoundary.reset(new BoundSeg[1]{{0, 0, 2, 0, true, true}});
    seg.moveBack(-1, -1);
    EXPECT_EQ(seg.ptsBoundary[0].x1, 1);
    EXPECT_EQ(seg.ptsBoundary[0].y2, 1);
}

TEST(Layer, BoundaryIsLayerRect)
{
    Layer l(nullptr, nullptr, SelectionLayer, Layer::FreehandSegment, 1.0, 1.0);
    // Boundary lines run along the pixel edges, so the right and bottom sides lie at 5 + 1 = 6 and
    // 7 + 1 = 8, one past the inclusive corner.
    l.pos = QRect(QPoint(2, 3), QPoint(5, 7));
    auto check = [&](std::vector<BoundSeg> segs) {
        l.numBoundSeg = int32_t(segs.size());
        l.ptsBoundary.reset(new BoundSeg[segs.size()]);
        std::copy(segs.begin(), segs.end(), l.ptsBoundary.get());
        return l.boundaryIsLayerRect();
    };
    const BoundSeg left{2, 3, 2, 8}, right{6, 8, 6, 3}, top{6, 3, 2, 3}, bottom{2, 8, 6, 8};
    // The direction of a segment does not matter: top runs right to left and right runs upwards.
    // Four segments are not enough if one side comes twice, and a side that is one pixel short
    // fails too.
    EXPECT_TRUE(check({left, top, right, bottom}));
    EXPECT_FALSE(check({left, top, right}));
    EXPECT_FALSE(check({left, left, right, bottom}));
    EXPECT_FALSE(check({left, top, right, BoundSeg{2, 8, 5, 8}}));
    l.geometry = Layer::RectangleG;
    EXPECT_FALSE(check({left, top, right, bottom}));
}

TEST(Layer, MasksFromGeometry)
{
    Floating f(6, 4);
    Layer &l = f.layer;
    EXPECT_FALSE(l.useMask);
    // Passing true forces a mask even for a rectangle, with all its bits set. With false a
    // rectangle needs none, and a missing mask counts as full; a circle gets one with false as
    // well.
    l.setMask(true);
    ASSERT_TRUE(l.useMask);
    EXPECT_EQ(l.mask.size(), QSize(6, 4));
    EXPECT_TRUE(l.maskIsFull());
    l.setMask(false);
    EXPECT_FALSE(l.useMask);
    EXPECT_TRUE(l.mask.isNull());
    EXPECT_TRUE(l.maskIsFull());

    l.geometry = Layer::CircleG;
    l.setMask(false);
    ASSERT_TRUE(l.useMask);
    EXPECT_FALSE(l.maskIsFull());
    EXPECT_FALSE(isSetIn1BitImage(l.mask, 0, 0));
    EXPECT_TRUE(isSetIn1BitImage(l.mask, 3, 2));

    // Freehand: pixel centres inside the polygon (main-layer coordinates).
    Layer fh(nullptr, &f.doc, QPolygon({QPoint(12, 21), QPoint(16, 21), QPoint(16, 23), QPoint(12, 23)}),
             SelectionLayer, Layer::Freehand, 1.0, 1.0);
    // Relative to the layer the polygon spans x from 2 to 6 and y from 1 to 3. The pixel centres
    // within are 2.5 to 5.5 and 1.5 to 2.5, hence four set pixels in each of the two middle rows.
    fh.pos = QRect(10, 20, 8, 4);
    fh.setMask(false);
    ASSERT_TRUE(fh.useMask);
    ASSERT_EQ(fh.mask.size(), QSize(8, 4));
    std::string rows;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x)
            rows += isSetIn1BitImage(fh.mask, x, y) ? '#' : '.';
        rows += '/';
    }
    EXPECT_EQ(rows, "......../..####../..####../......../");

    Layer main;
    main.setImage(rgbImage(4, 4, 0), 0, 0, nullptr, CanvasMode());
    main.geometry = Layer::CircleG;
    main.setMask(false);
    EXPECT_FALSE(main.useMask);
    EXPECT_TRUE(main.mask.isNull());
}

// Checks the mask against rules, not a stored picture. A pixel whose centre is inside the ellipse
// must be set and one whose whole square is outside must be clear; those in between may be either,
// as long as the mask stays symmetric and touches each row and column.
TEST(Layer, EllipseMaskIsTheInscribedEllipse)
{
    const QSize sizes[] = {{1, 1}, {2, 1}, {1, 5}, {2, 2}, {10, 4}, {4, 10}, {6, 4}, {7, 7},
                           {8, 8}, {33, 3}, {101, 61}, {64, 2}, {2, 100}, {200, 37}};
    for (const QSize &size : sizes) {
        const int w = size.width(), h = size.height();
        Floating f(w, h);
        f.layer.geometry = Layer::CircleG;
        f.layer.setMask(false);
        ASSERT_TRUE(f.layer.useMask) << w << "x" << h;
        const QImage &m = f.layer.mask;
        ASSERT_EQ(m.size(), size);
        const double a = w / 2.0, b = h / 2.0;
        int mirrorX = 0, mirrorY = 0, centreInsideClear = 0, squareOutsideSet = 0;
        std::vector<bool> column(size_t(w), false), row(size_t(h), false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool on = isSetIn1BitImage(m, x, y);
                mirrorX += on != isSetIn1BitImage(m, w - 1 - x, y);
                mirrorY += on != isSetIn1BitImage(m, x, h - 1 - y);
                column[size_t(x)] = column[size_t(x)] || on;
                row[size_t(y)] = row[size_t(y)] || on;
                // the pixel's centre, and the corner of its square nearest
                // the ellipse's centre
                const double cx = (x + 0.5 - a) / a, cy = (y + 0.5 - b) / b;
                // Goes from the pixel's centre half a pixel towards the ellipse's centre, stopping
                // at 0. For 10 x 4, pixel (0, 0) gives 4 / 5 and 1 / 2, so 0.64 + 0.25 = 0.89:
                // setting it would pass this rule.
                const double nx = std::max(std::fabs(x + 0.5 - a) - 0.5, 0.0) / a,
                             ny = std::max(std::fabs(y + 0.5 - b) - 0.5, 0.0) / b;
                centreInsideClear += cx * cx + cy * cy <= 1 && !on;
                squareOutsideSet += nx * nx + ny * ny > 1 && on;
            }
        EXPECT_EQ(mirrorX, 0) << w << "x" << h << " left-right";
        EXPECT_EQ(mirrorY, 0) << w << "x" << h << " top-bottom";
        EXPECT_EQ(centreInsideClear, 0) << w << "x" << h;
        EXPECT_EQ(squareOutsideSet, 0) << w << "x" << h;
        EXPECT_EQ(std::count(column.begin(), column.end(), false), 0) << w << "x" << h << " reaches every column";
        EXPECT_EQ(std::count(row.begin(), row.end(), false), 0) << w << "x" << h << " reaches every row";
        // Corners therefore need a check of their own. Smaller sizes are exempt because their
        // corners can belong to the ellipse: in 2 x 2 each centre gives 0.25 + 0.25 = 0.5 and must
        // be set.
        if (w >= 4 && h >= 4) {
            for (QPoint c : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
                EXPECT_FALSE(isSetIn1BitImage(m, c.x(), c.y())) << w << "x" << h << " corner " << c.x() << "," << c.y();
        }
    }
}

TEST(Layer, PreviewAndTransformEnd)
{
    Floating f(3, 3);
    Layer &l = f.layer;
    l.imageBuf.setPixel(0, 0, 0xff0000);
    l.previewMode = true;
    // Cancelling restores imageBuf from origBuf; committing copies the other way and leaves the
    // two in separate buffers.
    l.cancelPreview();
    EXPECT_EQ(l.imageBuf.pixel(0, 0), 0xff000000u);
    EXPECT_FALSE(l.previewMode);
    l.imageBuf.setPixel(0, 0, 0x0000ff);
    l.commitPreview();
    EXPECT_EQ(l.origBuf.pixel(0, 0), 0xff0000ffu);
    EXPECT_NE(l.origBuf.data(), l.imageBuf.data());

    l.vmode = Layer::TransformView;
    l.transMatrix = QTransform::fromScale(2, 2);
    // With transformed false the reset restores the view and the matrix but leaves the edit in
    // imageBuf alone. With true the same call commits it.
    l.transformed = false;
    l.imageBuf.setPixel(1, 1, 0x00ff00);
    l.resetTransform();
    EXPECT_EQ(l.vmode, Layer::NormalView);
    EXPECT_TRUE(l.transMatrix.isIdentity());
    EXPECT_EQ(l.origBuf.pixel(1, 1), 0xff000000u); // nothing committed
    l.transformed = true;
    l.resetTransform();
    EXPECT_EQ(l.origBuf.pixel(1, 1), 0xff00ff00u);
}

TEST(Layer, NamesByType)
{
    loadTestMessages();
    Layer l;
    l.setNameByType();
    EXPECT_EQ(l.name, "MAIN");
    l.setTypeAndName(SelectionLayer);
    EXPECT_EQ(l.name, "SEL");
    l.imageBuf = rgbImage(1, 1, 0);
    // An image layer is named after the part behind the last slash, so a doubled slash does no
    // harm and a path ending in a slash gives an empty name.
    l.imageBuf.setName("/designs//spring/rose.png");
    l.setTypeAndName(ImageLayer);
    EXPECT_EQ(l.name, "rose.png");
    l.imageBuf.setName("/designs/");
    l.setNameByType();
    EXPECT_EQ(l.name, "");
}

TEST(Layer, ColourMarksAndBackground)
{
    FakeWindow win;
    KanvoxDoc doc(&win);
    Layer l(nullptr, &doc, SelectionLayer, Layer::RectangleG, 1.0, 1.0);
    l.setImage(indexedImage(2, 2, {0xff000000, 0xffffffff}), 0, 0, nullptr, CanvasMode());
    EXPECT_FALSE(l.hasTransparentColor());
    uint8_t marks[256] = {};
    marks[5] = 1; // beyond the two colours
    l.setTransColors(marks);
    EXPECT_FALSE(l.hasTransparentColor());
    marks[1] = 1;
    l.setTransColors(marks);
    EXPECT_TRUE(l.hasTransparentColor());
    // Null leaves the marks as they were; removing them takes clearTransProtColors.
    l.setTransColors(nullptr);
    EXPECT_TRUE(l.hasTransparentColor());
    l.clearTransProtColors();
    EXPECT_FALSE(l.hasTransparentColor());

    l.bgNum = 1;
    // With a colour table the background value is an index, and for an RGB image it is a packed
    // colour. The cast below compares the bits whatever the sign.
    EXPECT_EQ(l.backgroundValue(), 1);
    l.setImage(rgbImage(2, 2, 0), 0, 0, nullptr, CanvasMode());
    EXPECT_EQ(uint32_t(l.backgroundValue()), 0xff112233u);
}

TEST(Layer, CanvasModeNames)
{
    std::ostringstream os;
    os << Draw1Bit << " " << AntiAlias8Bit << " " << PixelValueMode(4) << " " << CanvasMode::Emulated << " "
       << CanvasMode::Native << " " << CanvasMode::AspectMode(-1);
    EXPECT_EQ(os.str(), "Draw1Bit AntiAlias8Bit <invalid PixelValueMode with value 4> Emulated Native "
                        "<invalid AspectMode with value -1>");
}
