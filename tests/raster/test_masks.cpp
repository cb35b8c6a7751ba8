/*
 * Checks the helpers that create, crop, combine, scale, pad and print 1-bit and 8-bit masks, and
 * those that derive masks from images. Most tests start from a cleared mask, set a few bits and
 * compare single pixels afterwards. Sizes, offsets and columns are picked to fall on byte edges,
 * in row padding or outside the image, where clipping and rounding show. Unsuitable input is
 * expected to leave the target alone or to give a null, clear or unchanged image.
 */
#include "image/KanvoxImage.h"
#include "image/MaskUtils.h"

#include <gtest/gtest.h>

#include <sstream>

// Valid for 1-bit images with the lowest bit first: x = 70 goes to byte 8, bit 6. The coordinates
// are not checked, so they must lie inside the image.
static void setBit(QImage &img, int x, int y)
{
    img.scanLine(y)[x >> 3] |= uchar(1u << (x & 7));
}

static QImage clearMask(int w, int h)
{
    QImage m = newMonoMask(w, h);
    m.fill(0);
    return m;
}

TEST(Masks, NewMasks)
{
    QImage m = newMonoMask(0, 0);
    EXPECT_EQ(m.size(), QSize(1, 1));
    EXPECT_EQ(m.format(), QImage::Format_MonoLSB);
    ASSERT_EQ(m.colorCount(), 2);
    EXPECT_EQ(m.color(0), 0xFF000000u);
    EXPECT_EQ(m.color(1), 0xFFFFFFFFu);
    EXPECT_EQ(newQImage(3, 2, QImage::Format_MonoLSB).colorCount(), 2);
    EXPECT_EQ(newQImage(3, 2, QImage::Format_Alpha8).format(), QImage::Format_Alpha8);
    // Zero and negative sizes are raised to 1, so -4 x 5 becomes 1 x 5. The heap variant hands
    // ownership to the caller, hence the unique_ptr.
    std::unique_ptr<QImage> h(newMonoMaskOnHeap(-4, 5));
    EXPECT_EQ(h->size(), QSize(1, 5));

    QImage b = newQImageWithBuffer(10, 3, QImage::Format_Alpha8, 16);
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(b.bytesPerLine(), 16);
    QImage shared = b; // the buffer lives until the last copy goes
    // Dropping b first leaves one owner. With two, fill would detach and write to a fresh copy,
    // and the original buffer's lifetime would go untested.
    b = QImage();
    shared.fill(7);
    EXPECT_EQ(shared.constScanLine(2)[9], 7);
}

TEST(Masks, BoundingRect)
{
    QImage m = clearMask(130, 5);
    // Starts with unrelated values to show that an empty mask overwrites them with the empty
    // rectangle 0, 0 to -1, -1. The returned image then keeps the full size instead of being
    // cropped.
    QRect r(9, 9, 9, 9);
    QImage out = maskBoundingRect(m, r);
    EXPECT_EQ(r.left(), 0);
    EXPECT_EQ(r.top(), 0);
    EXPECT_EQ(r.right(), -1);
    EXPECT_EQ(r.bottom(), -1);
    EXPECT_EQ(out.size(), m.size());

    setBit(m, 70, 2);
    out = maskBoundingRect(m, r);
    EXPECT_EQ(r, QRect(70, 2, 1, 1));
    EXPECT_EQ(out.size(), QSize(1, 1));

    setBit(m, 129, 4);
    setBit(m, 3, 3);
    // Each side comes from a different pixel: left from (3, 3), top from (70, 2), right and bottom
    // from (129, 4).
    maskBoundingRect(m, r);
    EXPECT_EQ(r, QRect(QPoint(3, 2), QPoint(129, 4)));

    // Padding bits beyond the width are ignored.
    QImage p = clearMask(10, 2);
    p.scanLine(0)[1] = 0xFC; // columns 10..15 lie beyond the width
    maskBoundingRect(p, r);
    EXPECT_EQ(r.right(), -1);

    QImage a(6, 4, QImage::Format_Alpha8);
    a.fill(0);
    // In an 8-bit mask a value as low as 1 already counts as covered.
    a.scanLine(1)[2] = 1;
    a.scanLine(3)[4] = 9;
    maskBoundingRect(a, r);
    EXPECT_EQ(r, QRect(QPoint(2, 1), QPoint(4, 3)));

    QImage rgb(4, 4, QImage::Format_ARGB32);
    r = QRect(1, 2, 3, 4);
    // An unsupported format leaves the rectangle as it was and returns the same image, as the
    // equal cache key shows.
    out = maskBoundingRect(rgb, r);
    EXPECT_EQ(r, QRect(1, 2, 3, 4));
    EXPECT_EQ(out.cacheKey(), rgb.cacheKey());
}

TEST(Masks, OrMaskRectClipping)
{
    QImage src = clearMask(8, 1);
    setBit(src, 3, 0);
    setBit(src, 5, 0);
    QImage dst = clearMask(20, 1);
    orMaskRect(dst, 10, 0, src, -3, 0, -1, -1, false, nullptr, nullptr);
    // Source column 0 lands at 13 and the width shrinks to 5: column 3
    // reaches 16, column 5 is cut off.
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(dst.pixelIndex(x, 0), x == 16 ? 1 : 0) << x;

    QImage d2 = clearMask(4, 1);
    // Negative target offsets cut the source's left side: column 2 lands at 0, so 3 reaches 1 and
    // 5 reaches 3.
    orMaskRect(d2, -2, 0, src, 0, 0, -1, -1, false, nullptr, nullptr);
    EXPECT_EQ(d2.pixelIndex(1, 0), 1); // source 3
    EXPECT_EQ(d2.pixelIndex(3, 0), 1); // source 5

    QImage d3 = clearMask(4, 1);
    orMaskRect(d3, 0, 0, src, 0, 0, -1, -1, true, nullptr, nullptr); // skip without image: nothing
    EXPECT_EQ(d3.pixelIndex(3, 0), 0);
    QImage a8(4, 1, QImage::Format_Alpha8);
    orMaskRect(a8, 0, 0, src, 0, 0, -1, -1, false, nullptr, nullptr); // not 1-bit: nothing
}

TEST(Masks, UnionAndIntersect)
{
    QImage a = clearMask(20, 3), b = clearMask(20, 3);
    for (int x = 0; x < 20; ++x)
        setBit(b, x, 1);
    // The rectangle is clipped to the image, then widened to whole bytes in 1-bit masks, so a left
    // edge of 9 starts at column 8.
    unionMaskRect(a, b, QRect(QPoint(9, -5), QPoint(100, 100)));
    EXPECT_EQ(a.pixelIndex(8, 1), 1); // whole bytes: columns 8..15
    EXPECT_EQ(a.pixelIndex(7, 1), 0);
    EXPECT_EQ(a.pixelIndex(19, 1), 1);
    // Asking for column 16 alone clears its whole byte, 19 included, while column 15 in the byte
    // before keeps its bit.
    intersectMaskRect(a, clearMask(20, 3), QRect(QPoint(16, 0), QPoint(16, 2)));
    EXPECT_EQ(a.pixelIndex(19, 1), 0);
    EXPECT_EQ(a.pixelIndex(15, 1), 1);

    QImage other = clearMask(21, 3);
    setBit(other, 0, 0);
    unionMaskRect(a, other, QRect(0, 0, 20, 3));
    EXPECT_EQ(a.pixelIndex(0, 0), 0); // different size: unchanged

    QImage x(2, 1, QImage::Format_Alpha8), y(2, 1, QImage::Format_Alpha8);
    x.scanLine(0)[0] = 128;
    x.scanLine(0)[1] = 10;
    y.scanLine(0)[0] = 128;
    y.scanLine(0)[1] = 200;
    QImage u = x.copy();
    unionMaskRect(u, y, QRect(0, 0, 2, 1));
    // The union takes the larger value; a bitwise OR of 10 and 200 would give 202.
    EXPECT_EQ(u.constScanLine(0)[1], 200);
    intersectMaskRect(x, y, QRect(0, 0, 2, 1));
    // The intersection multiplies coverages: 128 * 128 / 255 is about 64, not the smaller value
    // 128.
    EXPECT_EQ(x.constScanLine(0)[0], 64);
}

TEST(Masks, AlphaAndInversion)
{
    QImage a(3, 1, QImage::Format_Alpha8);
    a.scanLine(0)[0] = 0;
    a.scanLine(0)[1] = 100;
    a.scanLine(0)[2] = 99;
    // The threshold is inclusive: 100 is set and 99 is clear. A threshold of 0 therefore sets even
    // fully transparent pixels.
    QImage m = create1BitMaskFromAlpha(a, 100);
    EXPECT_EQ(m.pixelIndex(0, 0), 0);
    EXPECT_EQ(m.pixelIndex(1, 0), 1);
    EXPECT_EQ(m.pixelIndex(2, 0), 0);
    QImage all = create1BitMaskFromAlpha(a, 0);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(all.pixelIndex(x, 0), 1);
    // RGB32 is not an alpha mask, so the result stays clear even at threshold 0, which would
    // otherwise set every pixel.
    QImage none = create1BitMaskFromAlpha(QImage(3, 1, QImage::Format_RGB32), 0);
    EXPECT_EQ(none.pixelIndex(0, 0), 0);

    QImage inv = invertedMonoMask(m);
    EXPECT_EQ(inv.pixelIndex(0, 0), 1);
    EXPECT_EQ(inv.pixelIndex(1, 0), 0);
    EXPECT_EQ(inv.colorCount(), 2);
}

TEST(Masks, ScaleByPositionTables)
{
    // Image columns 0..4 to screen 0,2,4,6,8 (the last one is the end);
    // rows 0 and 1 both to 0, row 2 to 1, row 3 (the end) to 2.
    QImage mask = clearMask(5, 4);
    setBit(mask, 0, 0);
    setBit(mask, 1, 1);
    setBit(mask, 3, 2);
    const int cols[] = {0, 2, 4, 6, 8};
    const int rows[] = {0, 0, 1, 2};
    // Width and height go in as well as out: they must not be zero on entry, and come back as the
    // scaled size, here 8 x 2.
    int ox = -1, oy = -1, w = 1, h = 1;
    QImage s = scaleMaskByPositionTables(0, 0, mask, QRect(0, 0, 5, 4), cols, rows, ox, oy, w, h);
    ASSERT_FALSE(s.isNull());
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(s.pixelIndex(0, 0), 1); // rows 0 and 1 united in screen row 0
    EXPECT_EQ(s.pixelIndex(2, 0), 1);
    // Enlarging does not fill the gaps: mask column 0 spans screen columns 0 and 1 but marks just
    // its start. Mask pixel (3, 2) likewise marks (6, 1).
    EXPECT_EQ(s.pixelIndex(1, 0), 0);
    EXPECT_EQ(s.pixelIndex(6, 1), 1);

    int zero = 0;
    EXPECT_TRUE(scaleMaskByPositionTables(0, 0, mask, QRect(0, 0, 5, 4), cols, rows, ox, oy, zero, h).isNull());
    // Both sizes go back to 1 so that the null column table alone accounts for the null result.
    w = h = 1;
    EXPECT_TRUE(scaleMaskByPositionTables(0, 0, mask, QRect(0, 0, 5, 4), nullptr, rows, ox, oy, w, h).isNull());
}

TEST(Masks, PaddingAndPrinting)
{
    QImage m = clearMask(2, 1);
    setBit(m, 1, 0);
    // The height stays 1 and the width grows from 2 to 4, one clear column on each side, so the
    // bit moves from column 1 to 2. A matching or negative aspect returns the image itself.
    QImage p = padToAspect(m, 4.0, 0);
    ASSERT_EQ(p.size(), QSize(4, 1));
    EXPECT_EQ(p.pixelIndex(2, 0), 1);
    EXPECT_EQ(p.pixelIndex(1, 0), 0);
    EXPECT_EQ(padToAspect(m, 2.0, 0).cacheKey(), m.cacheKey());
    EXPECT_EQ(padToAspect(m, -1.0, 0).cacheKey(), m.cacheKey());
    QImage argb = padToAspectArgb(QImage(4, 2, QImage::Format_RGB32), 1.0);
    EXPECT_EQ(argb.size(), QSize(4, 4));
    EXPECT_EQ(qAlpha(argb.pixel(0, 0)), 0);

    std::ostringstream os;
    printQImage(os, m);
    // Rows are padded to 32 bits, which gives 4 bytes per line for two pixels. The dump prints the
    // two pixels without the padding.
    EXPECT_EQ(os.str(), "QImage{\n  width = 2, height = 1, depth = 1, bpl = 4\n  data:\n  01\n}\n");
    std::ostringstream raw;
    QImage a(2, 1, QImage::Format_Alpha8);
    a.scanLine(0)[0] = 5;
    a.scanLine(0)[1] = 255;
    printQImageRawData(raw, a);
    EXPECT_EQ(raw.str(), "QImage from raw Data{\n  width = 2, height = 1, depth = 8, bpl = 4\n  data:\n    5 255 \n}\n");
}

TEST(Masks, SmallHelpers)
{
    EXPECT_TRUE(isBrushFilePath("/tmp/kanvoxBrushes_me/brush1.png"));
    EXPECT_FALSE(isBrushFilePath("/tmp/brush.png"));
    EXPECT_EQ(directoryOfPath("/a/b/c.png"), "/a/b");
    // A file directly under the root gives the same empty string as a path with no slash, so
    // callers can't tell the two apart.
    EXPECT_EQ(directoryOfPath("/c.png"), "");
    EXPECT_EQ(directoryOfPath("c.png"), "");
    const int a[] = {1, 2}, b[] = {2, 3, 1};
    // Order and extra values in the second array don't matter, and an empty first array is
    // contained even in an empty second one.
    EXPECT_TRUE(allValuesContained(a, 2, b, 3));
    EXPECT_FALSE(allValuesContained(b, 3, a, 2));
    EXPECT_TRUE(allValuesContained(a, 0, b, 0));
    EXPECT_FALSE(allValuesContained(a, 2, b, 0));
}

TEST(Masks, MasksOfImages)
{
    KanvoxImage rgba;
    ASSERT_TRUE(rgba.create(3, 1, 32));
    ASSERT_EQ(rgba.type(), RGBA);
    const uint8_t px[12] = {10, 20, 30, 255, 10, 20, 30, 0, 1, 2, 3, 255};
    memcpy(rgba.scanLine(0), px, 12);
    // The colour is packed as alpha, red, green, blue, while the image bytes run red, green, blue,
    // alpha: 0A, 14, 1E are 10, 20, 30. Set bits mark the pixels that differ.
    QImage notColor = maskOfPixelsNotColor(rgba, 0xFF0A141Eu);
    EXPECT_EQ(notColor.pixelIndex(0, 0), 0);
    EXPECT_EQ(notColor.pixelIndex(1, 0), 1); // alpha differs
    EXPECT_EQ(notColor.pixelIndex(2, 0), 1);
    QImage alpha = rgba.alphaMask();
    EXPECT_EQ(alpha.pixelIndex(0, 0), 1);
    EXPECT_EQ(alpha.pixelIndex(1, 0), 0);

    KanvoxImage cmap;
    ASSERT_TRUE(cmap.create(2, 1, 8));
    const QRgb table[2] = {0xFF000000u, 0xFFFF0000u};
    cmap.setColorTable(table, 2);
    cmap.scanLine(0)[0] = 0;
    cmap.scanLine(0)[1] = 1;
    // Colour-mapped pixels are compared by their table colour, not their index: index 1 is the red
    // asked for, so its bit is clear.
    QImage m = maskOfPixelsNotColor(cmap, 0xFFFF0000u);
    EXPECT_EQ(m.pixelIndex(0, 0), 1);
    EXPECT_EQ(m.pixelIndex(1, 0), 0);
    QImage all = cmap.alphaMask();
    EXPECT_EQ(all.pixelIndex(0, 0), 1);
    EXPECT_EQ(all.pixelIndex(1, 0), 1);
    EXPECT_TRUE(maskOfPixelsNotColor(KanvoxImage(), 0).isNull());

    // Protected colours are skipped by the OR.
    QImage src = newMonoMask(2, 1), dst = newMonoMask(2, 1);
    src.fill(1);
    dst.fill(0);
    // The flags are looked up by colour index. Pixel 1 of cmap has index 1, so its target bit
    // stays clear although the source bit is set.
    uint8_t flags[256] = {};
    flags[1] = 1;
    orMaskRect(dst, 0, 0, src, 0, 0, -1, -1, true, &cmap, flags);
    EXPECT_EQ(dst.pixelIndex(0, 0), 1);
    EXPECT_EQ(dst.pixelIndex(1, 0), 0);
}
