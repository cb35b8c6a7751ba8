/*
 * Turns text into RGB images by painting it on a one-bit bitmap and stamping the set bits into a
 * pixel buffer. colourLegend and renderCaption both go through renderText, which paints with Qt
 * and leaves the pixel writing to drawBitmap. A failed rendering comes back as a null image, which
 * colourLegend tests for before it copies rows. The drawing functions are static and work on their
 * arguments alone; only the two filter queries use the object, and they answer null or false while
 * their hooks are unset.
 */
#include "files/KanvoxImageUtil.h"

#include "kprint.h"

#include <QBitmap>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstring>

KanvoxImageUtil::KanvoxImageUtil(KanvoxApp* window_) : window(window_) {}

BrushLibrary* KanvoxImageUtil::brushLibrary()
{
    return brushLibraryHook ? brushLibraryHook() : nullptr;
}

bool KanvoxImageUtil::currentLayerTileCounts(int& tilesX, int& tilesY)
{
    return tileCountsHook ? tileCountsHook(tilesX, tilesY) : false;
}

bool KanvoxImageUtil::drawBitmap(const QPixmap& bitmap, KanvoxImage& image, int x, int byteOffset, int width,
                                 int height, uint32_t colour)
{
    if (bitmap.isNull())
        return false;
    return drawBitmap(bitmap.toImage(), image, x, byteOffset, width, height, colour);
}

bool KanvoxImageUtil::drawBitmap(const QImage& bitmap, KanvoxImage& image, int x, int byteOffset, int width,
                                 int height, uint32_t colour)
{
    // The size must match exactly because the loop below reads width bits from each of height scan
    // lines with no further check.
    if (bitmap.isNull() || bitmap.width() != width || bitmap.height() != height || image.isNull())
        return false;
    QImage bits = bitmap;
    if (bits.format() != QImage::Format_MonoLSB && bits.format() != QImage::Format_Mono) {
        // Threshold conversion cuts hard between dark and light, with no dot pattern. Which index
        // is the dark one depends on the colour table, hence the possible flip.
        bits = bits.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        // Dark pixels are the set ones.
        if (bits.colorCount() == 2 && qGray(bits.color(1)) > qGray(bits.color(0)))
            bits.invertPixels();
    }
    const bool lsbFirst = bits.format() == QImage::Format_MonoLSB;

    int bpp;
    switch (image.type()) {
    case CMAP: case GREYSCALE: bpp = 1; break;
    case TRUE_COL: bpp = 3; break;
    case RGBA: bpp = 4; break;
    default: return true;  // other types are left as they are
    }
    const int64_t bpl = image.bytesPerLine();
    if (x < 0 || byteOffset < 0 || bpl <= 0)
        return false;
    // The offset is split into row and column so that a run cannot spill into the next row. With
    // bpl 300 and byteOffset 650, the row is 2 and its start 50; in RGB at x 10, a width of 50
    // ends at byte 230 and fits, while 80 would end at 320 and is refused.
    const int64_t firstRow = byteOffset / bpl;
    const int64_t rowStart = byteOffset % bpl;
    if (rowStart + (int64_t(x) + width) * bpp > bpl || firstRow + height > image.height())
        return false;

    uint8_t* pixels = image.bits();
    const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour), a = uint8_t(colour >> 24);
    for (int i = 0; i < height; ++i) {
        const uint8_t* src = bits.constScanLine(i);
        uint8_t* row = pixels + byteOffset + int64_t(i) * bpl;
        for (int j = 0; j < width; ++j) {
            const uint8_t byte = src[j >> 3];
            if (byte == 0) {  // eight clear pixels at once
                // Moves to the last bit of this byte, so that the loop's increment lands on the
                // next one.
                j |= 7;
                continue;
            }
            const bool set = lsbFirst ? (byte >> (j & 7)) & 1 : (byte >> (7 - (j & 7))) & 1;
            if (!set)
                continue;
            uint8_t* p = row + (int64_t(x) + j) * bpp;
            if (bpp == 1) {
                p[0] = uint8_t(colour);
            } else {
                p[0] = r;
                p[1] = g;
                p[2] = b;
                if (bpp == 4)
                    p[3] = a;
            }
        }
    }
    return true;
}

KanvoxImage KanvoxImageUtil::renderText(KanvoxApp* window, int width, int height, const QFont& font,
                                        const QString& text, uint32_t background, uint32_t textColour, bool antialias)
{
    KanvoxImage result(window);
    const int s = antialias ? 4 : 1;
    // The limit counts the enlarged bitmap: antialiasing multiplies the area by 16, leaving 2^26
    // result pixels at most.
    if (width < 1 || height < 1 || int64_t(width) * s * height * s > (int64_t(1) << 30))
        return result;
    QBitmap bitmap(s * width, s * height);
    bitmap.fill(Qt::color0);
    {
        // The inner block ends the painter before the bitmap is read.
        QPainter p(&bitmap);
        p.setPen(Qt::color1);
        p.setFont(font);
        p.drawText(bitmap.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    KanvoxImage temp(window);
    if (!temp.create(s * width, s * height, 8))
        return result;
    // Index 0 is the text and 1 the background, so the image is filled with 1 and the set bits are
    // stamped as 0.
    const QRgb colours[2] = {QRgb(textColour), QRgb(background)};
    temp.setColorTable(colours, 2);
    temp.fill(1);
    drawBitmap(bitmap, temp, 0, 0, s * width, s * height, 0);
    if (!antialias) {
        temp.toTrueColor();
        return temp;
    }
    if (!result.create(width, height, 24))
        return result;
    // The averaging works on colours, not indices, so the RGB map must match the new table first.
    temp.updateRgbColorMap();
    antialiasImage(temp.bits(), temp.bytesPerLine(), result.bits(), result.bytesPerLine(), 4, temp.rgbColorMap(),
                   width, height);
    return result;
}

KanvoxImage KanvoxImageUtil::renderCaption(KanvoxApp* window, int width, int height, const QFont& font,
                                           const QString& text, bool antialias)
{
    const QFont copy(font);
    return renderText(window, width, height, copy, text, 0xFFFFFFFFu, 0xFF000000u, antialias);
}

KanvoxImage KanvoxImageUtil::colourLegend(const KanvoxImage& image, const QFont& font, int width, int height)
{
    KanvoxImage legend(image.owner());
    if (!legend.create(width, height, 24))
        return legend;
    legend.fill(0xFFFFFFFFu);
    const int n = image.type() == CMAP ? image.numColors() : 0;
    if (n <= 0 || image.width() < 1 || image.height() < 1)
        return legend;
    // The counts go into the image record; work on a copy of it.
    KanvoxImage counted = image.clone();
    int32_t* indices = nullptr;
    int32_t* counts = nullptr;
    counted.colorHistogram(indices, counts);
    if (!indices || !counts)
        return legend;
    const double pixels = double(image.width()) * image.height();
    // The last cell takes the rounding remainder: width 100 with 3 colours gives 33, 33 and 34.
    // With more colours than pixels, cell is 0 and the earlier colours are skipped.
    const int cell = width / n;
    int left = 0;
    for (int i = 0; i < n && i < 256; ++i) {
        const int cellWidth = i == n - 1 ? width - left : cell;
        if (cellWidth < 1) {
            left += cellWidth;
            continue;
        }
        const QRgb c = image.colorTable()[indices[i] & 0xFF];
        // White ink on dark cells, black on light: pure red sums to 255 and gets white, mid grey
        // 127 sums to 381 and gets black.
        const uint32_t ink = qRed(c) + qGreen(c) + qBlue(c) < 381 ? 0xFFFFFFFFu : 0xFF000000u;
        const QString text = QString::number(counts[i] / pixels * 100.0, 'f', 2) + QLatin1Char('%');
        const KanvoxImage box = renderText(image.owner(), cellWidth, height, font, text, c | 0xFF000000u, ink, false);
        if (!box.isNull())
            for (int y = 0; y < height; ++y)
                std::memcpy(legend.scanLine(y) + int64_t(left) * 3, box.scanLine(y), size_t(cellWidth) * 3);
        left += cellWidth;
    }
    return legend;
}
