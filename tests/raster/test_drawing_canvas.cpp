/*
 * Checks a canvas that can hold its drawing as a pixel image, as a set of spans images, or as both
 * at once. The tests mark pixels directly in the image or add slabs to the set, then ask the
 * canvas through boundingBox and pixel, which answer for the forms in use. init comes before any
 * drawing and takes width, height, depth, the pixel and spans switches and the oversampling. The
 * later tests cover merging two canvases, copying, and replacing the image while a QPainter is
 * open on it.
 */
#include "raster/DrawingCanvas.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

// In the MonoLSB format the leftmost pixel is the lowest bit of its byte. For x = 35 that is byte
// 4 and bit 3, the value 0x08. The position is not checked, so it must lie inside a 1-bit image.
static void setBit(QImage &img, int x, int y)
{
    img.scanLine(y)[x >> 3] |= uchar(1u << (x & 7));
}

TEST(DrawingCanvas, InitAndPlaceholder)
{
    DrawingCanvas c;
    EXPECT_TRUE(c.image.isNull());
    EXPECT_EQ(c.spansImageSet.width(), 10);
    ASSERT_TRUE(c.init(40, 30, 1, false, true, 2));
    // With the pixel form off, the image is a small placeholder that does not follow the canvas
    // size. The spans set carries the real 40 by 30.
    EXPECT_EQ(c.image.size(), QSize(16, 16));
    EXPECT_EQ(c.spansImageSet.width(), 40);
    EXPECT_EQ(c.spansImageSet.height(), 30);
    EXPECT_EQ(c.oversampling, 2);

    ASSERT_TRUE(c.init(0, 0, 1, true, false, 1));
    // A size of zero is raised to one pixel, since a QImage without width or height would be null.
    EXPECT_EQ(c.image.size(), QSize(1, 1));
    EXPECT_EQ(c.image.format(), QImage::Format_MonoLSB);

    ASSERT_TRUE(c.init(5, 4, 8, true, false, 1));
    EXPECT_EQ(c.image.format(), QImage::Format_Alpha8);
    // A new QImage has undefined contents, so the last pixel reading 0 shows that init clears it.
    EXPECT_EQ(c.image.constScanLine(3)[4], 0);
}

TEST(DrawingCanvas, BoundingBoxInBothForms)
{
    DrawingCanvas c;
    ASSERT_TRUE(c.init(20, 20, 1, true, false, 1));
    AxisParallelRect r;
    EXPECT_FALSE(c.boundingBox(r));
    // An empty canvas reports this inverted rectangle along with false, while the canvas without
    // init further down reports a default one.
    EXPECT_EQ(r, AxisParallelRect(0, 0, -1, -1));
    setBit(c.image, 3, 7);
    ASSERT_TRUE(c.boundingBox(r));
    EXPECT_EQ(r, AxisParallelRect(3, 7, 3, 7));
    EXPECT_TRUE(c.pixel(3, 7));
    EXPECT_FALSE(c.pixel(4, 7));

    DrawingCanvas s;
    ASSERT_TRUE(s.init(20, 20, 1, false, true, 1));
    // The slab's arguments are row, first column and last column, so this is the same single pixel
    // (3, 7) as above. Applying the offset of 50 would move it off the 20 by 20 canvas.
    s.spansImageSet.imageFor(TileTransform(QPoint(50, 50), 3u))->addSlabClipped(HorizontalSlab(7, 3, 3));
    ASSERT_TRUE(s.boundingBox(r));
    EXPECT_EQ(r, AxisParallelRect(3, 7, 3, 7)); // transforms not applied
    EXPECT_TRUE(s.pixel(3, 7));

    DrawingCanvas a;
    ASSERT_TRUE(a.init(20, 20, 8, true, false, 1));
    // Any value above zero counts as drawn, even 1. Columns 9 and 4 with rows 2 and 5 give the box
    // from (4, 2) to (9, 5).
    a.image.scanLine(2)[9] = 1;
    a.image.scanLine(5)[4] = 200;
    ASSERT_TRUE(a.boundingBox(r));
    EXPECT_EQ(r, AxisParallelRect(4, 2, 9, 5));

    DrawingCanvas none;
    EXPECT_FALSE(none.boundingBox(r));
    EXPECT_EQ(r, AxisParallelRect());
}

TEST(DrawingCanvas, ClearAndSwitching)
{
    DrawingCanvas c;
    ASSERT_TRUE(c.init(20, 20, 1, true, true, 1));
    setBit(c.image, 1, 1);
    c.spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(2, 2, 2));
    c.clear();
    AxisParallelRect r;
    EXPECT_FALSE(c.boundingBox(r));
    // clear empties the spans image but keeps its entry in the set.
    EXPECT_EQ(c.spansImageSet.imageCount(), 1u);
    c.setSpansImageSetInUse(false);
    EXPECT_FALSE(c.boundingBox(r));

    setBit(c.image, 5, 5);
    // The pixel at (5, 5) is set just before switching off, so it would reappear if the old image
    // were kept and used again.
    c.setPixelImageInUse(false);
    EXPECT_FALSE(c.pixelImageInUse);
    c.setPixelImageInUse(true); // a fresh cleared image
    EXPECT_TRUE(c.pixelImageInUse);
    EXPECT_FALSE(c.pixel(5, 5));
}

TEST(DrawingCanvas, AccumulateGrowsThePixelImage)
{
    DrawingCanvas small, big;
    ASSERT_TRUE(small.init(8, 8, 1, true, true, 1));
    ASSERT_TRUE(big.init(40, 30, 1, true, true, 1));
    setBit(small.image, 1, 1);
    setBit(big.image, 35, 25);
    big.spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(25, 35, 36));
    // The target takes the larger size of the other canvas. Its width and height are exact, but
    // the image may be allocated larger, hence the looser checks.
    small.accumulate(big, QRect(0, 0, 40, 30));
    EXPECT_EQ(small.width, 40);
    EXPECT_EQ(small.height, 30);
    EXPECT_TRUE(small.pixelImageInUse);
    EXPECT_GE(small.image.width(), 40);
    EXPECT_GE(small.image.height(), 30);
    EXPECT_EQ(small.image.pixelIndex(35, 25), 1);
    EXPECT_EQ(small.image.pixelIndex(1, 1), 1);
    EXPECT_TRUE(small.spansImageSetInUse);
    // Column 36 was drawn only as a span, so this cannot be answered from the pixel at column 35.
    EXPECT_TRUE(small.spansImageSet.pixel(36, 25));

    // Spans only into both forms: the pixel image goes off, spans are united.
    DrawingCanvas both, spansOnly;
    ASSERT_TRUE(both.init(10, 10, 1, true, true, 1));
    ASSERT_TRUE(spansOnly.init(10, 10, 1, false, true, 1));
    spansOnly.spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(4, 4, 4));
    both.accumulate(spansOnly, QRect(0, 0, 10, 10));
    EXPECT_FALSE(both.pixelImageInUse);
    EXPECT_TRUE(both.spansImageSetInUse);
    EXPECT_TRUE(both.pixel(4, 4));

    // Pixels only into both forms: spans go off.
    DrawingCanvas both2, pixOnly;
    ASSERT_TRUE(both2.init(10, 10, 1, true, true, 1));
    ASSERT_TRUE(pixOnly.init(10, 10, 1, true, false, 1));
    both2.accumulate(pixOnly, QRect(0, 0, 10, 10));
    EXPECT_TRUE(both2.pixelImageInUse);
    EXPECT_FALSE(both2.spansImageSetInUse);

    // Alpha canvases take the larger value.
    DrawingCanvas a1, a2;
    ASSERT_TRUE(a1.init(4, 4, 8, true, false, 1));
    ASSERT_TRUE(a2.init(6, 4, 8, true, false, 1));
    a1.image.scanLine(0)[0] = 50;
    a2.image.scanLine(0)[0] = 30;
    a2.image.scanLine(0)[5] = 90;
    a1.accumulate(a2, QRect(0, 0, 6, 4));
    // At column 0 the larger of 50 and 30 stays. Column 5 lies outside the old width of 4, so the
    // 90 lands in newly added, cleared space.
    EXPECT_EQ(a1.image.constScanLine(0)[0], 50);
    EXPECT_EQ(a1.image.constScanLine(0)[5], 90);
}

TEST(DrawingCanvas, MakeSharedCopiesConfigurationOnly)
{
    DrawingCanvas c;
    ASSERT_TRUE(c.init(12, 9, 1, true, true, 3));
    setBit(c.image, 2, 2);
    c.spansImageSet.imageFor(TileTransform())->addSlabClipped(HorizontalSlab(1, 1, 1));
    auto s = DrawingCanvas::makeShared(c);
    EXPECT_EQ(s->width, 12);
    EXPECT_EQ(s->height, 9);
    EXPECT_EQ(s->oversampling, 3);
    EXPECT_TRUE(s->pixelImageInUse);
    EXPECT_TRUE(s->spansImageSetInUse);
    AxisParallelRect r;
    EXPECT_FALSE(s->boundingBox(r));
    EXPECT_EQ(s->spansImageSet.imageCount(), 0u);

    DrawingCanvas copy(c); // spans deep, pixels copy-on-write
    // Emptying the copy in both forms must leave the original drawing in place. The fill makes the
    // shared pixels separate.
    copy.spansImageSet.clearImages();
    copy.image.fill(0);
    EXPECT_TRUE(c.pixel(1, 1));
    EXPECT_EQ(c.image.pixelIndex(2, 2), 1);

    std::ostringstream os;
    os << c;
    EXPECT_NE(os.str().find("  width = 12\n  height = 9\n  depth = 1\n  pixelImageInUse = 1\n  spansImageSetInUse = 1\n  spansImageSet = KanvoxSpansImageSet ("),
              std::string::npos);
}

// The pixels a painter paints stay beside the canvas when they are replaced,
// through later replacements too, until the painter ends: the painter is
// counted on the canvas's image object, which holds the new pixels.
TEST(DrawingCanvas, PixelsReplacedUnderAnOpenPainterStayUntilItEnds)
{
    struct Case {
        const char *name;
        // An ASSERT inside one of these functions leaves only that function, so the test goes on
        // with the checks after it.
        void (*replace)(DrawingCanvas &);
    } cases[] = {
        {"placeholder", [](DrawingCanvas &c) { ASSERT_TRUE(c.init(40, 30, 1, false, true, 1)); }},
        {"pixel image", [](DrawingCanvas &c) { ASSERT_TRUE(c.init(40, 30, 8, true, false, 1)); }},
        {"replaced", [](DrawingCanvas &c) { c.replaceImage(QImage(24, 20, QImage::Format_Alpha8)); }},
    };
    for (const Case &k : cases) {
        for (int times : {1, 2, 3}) {
            // The canvas is declared before the painter, so it is destroyed after it and its image
            // outlives the painter on every way out.
            DrawingCanvas c;
            ASSERT_TRUE(c.init(40, 30, 8, true, false, 1));
            QPainter p(&c.image);
            ASSERT_TRUE(p.isActive());
            const qint64 painted = c.image.cacheKey(); // once begun: the begin detaches
            // With two or three replacements, the pixels being painted must still be kept even
            // though later images have been retired since. The cache key identifies them.
            for (int i = 0; i < times; ++i)
                k.replace(c);
            EXPECT_NE(c.image.cacheKey(), painted) << k.name << " " << times;
            const bool kept = std::any_of(c.retiredImages.begin(), c.retiredImages.end(),
                                          [&](const QImage &r) { return r.cacheKey() == painted; });
            EXPECT_TRUE(kept) << k.name << " " << times;
            p.fillRect(0, 0, 10, 10, Qt::white); // on the kept pixels
            p.end();
            // Release comes after end, because retired pixels may be dropped only once no painter
            // is still drawing on them.
            c.releaseRetiredImages();
            EXPECT_TRUE(c.retiredImages.empty()) << k.name << " " << times;
        }
    }
}
