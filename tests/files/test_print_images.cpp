// Caption and colour-legend images of printed pages.
#include "files/KanvoxImageUtil.h"

#include <gtest/gtest.h>

#include <QBitmap>
#include <QFont>
#include <QImage>

#include <cstring>
#include <set>

namespace {

// Checks the pictures KanvoxImageUtil makes for printed pages: one-bit bitmaps stamped into an
// image, captions with and without antialiasing, and a legend whose cells must equal separately
// rendered text. The helpers supply fixed inputs and reduce results to something comparable:
// pattern() gives one small known bitmap, setPixels() turns an 8-bit result into a set of
// coordinates, and the font is sized in pixels so the screen's resolution plays no part. Each test
// builds its own images, so none depends on another.
QFont pixelFont(int pixels)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    return f;
}

// A 10 x 2 bitmap with pixels (0, 0), (3, 0) and (9, 1) set.
QImage pattern(QImage::Format format)
{
    QImage bits(10, 2, format);
    // In a one-bit image fill() and setPixel() take colour table indexes, so 1 is black here. The
    // same pixel sits at opposite ends of its byte in the two formats: pixel 0 is 0x01 in MonoLSB
    // and 0x80 in Mono.
    bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    bits.fill(0);
    bits.setPixel(0, 0, 1);
    bits.setPixel(3, 0, 1);
    bits.setPixel(9, 1, 1);
    return bits;
}

// Works only on images with one byte per pixel, and looks for the value 7 because that is the ink
// the 8-bit tests draw with.
std::set<std::pair<int, int>> setPixels(const KanvoxImage& img)
{
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.scanLine(y)[x] == 7)
                out.insert({x, y});
    return out;
}

TEST(PrintImages, DrawBitmapReadsBothBitOrders)
{
    // The pattern moved right by 1 and down by 1: (0, 0) becomes (1, 1) and (9, 1) becomes (10,
    // 2).
    const std::set<std::pair<int, int>> want = {{1, 1}, {4, 1}, {10, 2}};
    for (QImage::Format f : {QImage::Format_MonoLSB, QImage::Format_Mono}) {
        KanvoxImage img;
        img.create(12, 4, 8);
        img.fill(0);
        // The vertical place is given in bytes, so one bytesPerLine() means row 1.
        ASSERT_TRUE(KanvoxImageUtil::drawBitmap(pattern(f), img, 1, img.bytesPerLine(), 10, 2, 7));
        EXPECT_EQ(setPixels(img), want) << "format " << f;
    }
    // Through a bitmap pixmap, and into an RGBA image with its alpha.
    KanvoxImage rgba;
    rgba.create(12, 4, 32);
    rgba.fill(0);
    ASSERT_TRUE(KanvoxImageUtil::drawBitmap(QBitmap::fromImage(pattern(QImage::Format_MonoLSB)), rgba, 1,
                                            rgba.bytesPerLine(), 10, 2, 0x80112233u));
    EXPECT_EQ(rgba.pixel(4, 1), 0x80112233u);
    // Clear bits leave the target as it was; they are not painted white.
    EXPECT_EQ(rgba.pixel(5, 1), 0u);
}

TEST(PrintImages, DrawBitmapRefusesPlacesOutsideTheImage)
{
    KanvoxImage img;
    img.create(12, 4, 8);
    img.fill(0);
    const QImage bits = pattern(QImage::Format_MonoLSB);
    // In a 12 x 4 image, x 3 plus width 10 ends at 13, and a two-row bitmap starting in row 3
    // would need a row 4. For x -1 with offset 12 the sum is byte 11, which lies inside the
    // buffer, so x has to be checked by itself.
    struct {
        const char* what;
        int x, byteOffset, w, h;
    } cases[] = {
        {"past the right edge", 3, 0, 10, 2},
        {"past the last row", 0, 3 * 12, 10, 2},
        {"left of the image", -1, 12, 10, 2},
        {"negative offset", 0, -12, 10, 2},
        {"size differs from the bitmap", 0, 0, 9, 2},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(KanvoxImageUtil::drawBitmap(bits, img, c.x, c.byteOffset, c.w, c.h, 7)) << c.what;
    // A refused call must not leave part of the bitmap behind.
    EXPECT_TRUE(setPixels(img).empty());
    EXPECT_FALSE(KanvoxImageUtil::drawBitmap(QPixmap(), img, 0, 0, 0, 0, 7));
}

TEST(PrintImages, AntialiasedCaptionsHaveGreyEdges)
{
    // Coloured pixels are those whose channels differ, as subpixel text rendering would produce; a
    // caption must have none.
    struct Seen {
        int black = 0, white = 0, grey = 0, coloured = 0;
    };
    auto survey = [](const KanvoxImage& img) {
        Seen s;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                    ++s.coloured;
                else if (qRed(c) == 0)
                    ++s.black;
                else if (qRed(c) == 255)
                    ++s.white;
                else
                    ++s.grey;
            }
        return s;
    };
    const KanvoxImage plain = KanvoxImageUtil::renderCaption(nullptr, 200, 40, pixelFont(30), "Rose 640x480", false);
    ASSERT_EQ(plain.type(), TRUE_COL);
    ASSERT_EQ(plain.width(), 200);
    const Seen p = survey(plain);
    EXPECT_GT(p.black, 50);
    EXPECT_EQ(p.grey, 0);
    EXPECT_EQ(p.coloured, 0);

    // The font is three times as tall as the image, yet the result must keep the requested size.
    const KanvoxImage smooth = KanvoxImageUtil::renderCaption(nullptr, 200, 40, pixelFont(120), "Rose 640x480", true);
    ASSERT_EQ(smooth.width(), 200);
    ASSERT_EQ(smooth.height(), 40);
    const Seen s = survey(smooth);
    EXPECT_GT(s.grey, 20);
    EXPECT_GT(s.black, 10);
    EXPECT_EQ(s.coloured, 0);
}

TEST(PrintImages, ColourLegendCellsByFallingUse)
{
    // 10 x 10: colour 2 on 50 pixels, colour 0 on 30, colour 1 on 20.
    KanvoxImage img;
    img.create(10, 10, 8);
    const QRgb table[3] = {qRgb(250, 250, 200), qRgb(20, 40, 60), qRgb(200, 30, 30)};
    img.setColorTable(table, 3);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            img.scanLine(y)[x] = uint8_t(y < 5 ? 2 : y < 8 ? 0 : 1);
    const QFont font = pixelFont(10);
    const KanvoxImage legend = KanvoxImageUtil::colourLegend(img, font, 100, 20);
    ASSERT_EQ(legend.width(), 100);
    // Three cells share 100 pixels with edges at 0, 33, 66 and 100, so the last is one wider. The
    // ink is black on the light colour and white on the two dark ones.
    struct {
        int left, width, index;
        const char* text;
        uint32_t ink;
    } cells[] = {
        {0, 33, 2, "50.00%", 0xFFFFFFFFu},
        {33, 33, 0, "30.00%", 0xFF000000u},
        {66, 34, 1, "20.00%", 0xFFFFFFFFu},
    };
    for (const auto& c : cells) {
        const KanvoxImage want =
            KanvoxImageUtil::renderText(nullptr, c.width, 20, font, c.text, table[c.index], c.ink, false);
        ASSERT_FALSE(want.isNull());
        // Rows are compared one at a time because a legend row is longer than a cell row. At 3
        // bytes a pixel the cell at 66 starts at byte 198.
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ(std::memcmp(legend.scanLine(y) + 3 * c.left, want.scanLine(y), size_t(3 * c.width)), 0)
                << c.text << " row " << y;
    }

    // More colours than pixels across: cells under a pixel draw nothing.
    KanvoxImage many;
    many.create(4, 1, 8);
    QRgb grey[4] = {qRgb(0, 0, 0), qRgb(1, 1, 1), qRgb(2, 2, 2), qRgb(3, 3, 3)};
    many.setColorTable(grey, 4);
    for (int x = 0; x < 4; ++x)
        many.scanLine(0)[x] = uint8_t(x);
    // Four cells in three pixels leave at least one without width.
    const KanvoxImage narrow = KanvoxImageUtil::colourLegend(many, font, 3, 5);
    EXPECT_EQ(narrow.width(), 3);
}

}  // namespace
