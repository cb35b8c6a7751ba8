/* Icons drawn into browser cells, and two small pixel routines. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "browseio.h"

/* Turns decoded icon pixels into 32-bit browser cells, and offers two routines that work on raw
   pixel rows. The icon renderer unpacks its data if needed, picks a whole-number zoom, maps each
   cell column and row back to an icon pixel, and converts that pixel according to its form. The
   other two routines overwrite their input: one packs four-byte pixels into three, the other
   averages square blocks before copying them into a cell. Bad arguments return 0 before anything
   is written. */
#define CELL_BACKGROUND 0xFFBFBFBFu

/* The % operator keeps the sign of a, so a negative remainder is shifted up by m: -1 modulo 16
   gives 15, a valid index. */
static int positiveModulo(int64_t a, int m)
{
    int64_t r = a % m;
    return (int)(r < 0 ? r + m : r);
}

/* The caller's dst must have room for fitSize + 2 rows of dstStride bytes. Without centre the icon
   is tiled over the whole cell; with it, pixels outside the icon get CELL_BACKGROUND. */
int browseIO_renderBrowseIconImage(BrowseIO *ctx, const unsigned char *data, int length, int form, int iconWidth,
                                   int iconHeight, const unsigned char *colorMap, int fitSize, int fit, int cellWidth,
                                   int centre, uint32_t *dst, int dstStride)
{
    (void)ctx;
    if (iconWidth <= 0 || iconHeight <= 0 || !data || !dst || cellWidth <= 0 || fitSize < 0 || length < 0)
        return 0;
    if (form == ICON_STATE_CMAP && !colorMap)
        return 0;
    if (!kiconioStrideHolds(dstStride, 4 * (int64_t)cellWidth))
        return 0;
    size_t rowBytes;
    switch (form) {
    case ICON_STATE_BILEVEL:
        /* Bilevel rows are padded to whole bytes, so 17 pixels take 3 bytes. */
        rowBytes = ((size_t)iconWidth + 7) / 8;
        break;
    case ICON_STATE_RGB:
        rowBytes = 3 * (size_t)iconWidth;
        break;
    case ICON_STATE_RGBA:
        rowBytes = 4 * (size_t)iconWidth;
        break;
    default:
        rowBytes = (size_t)iconWidth;
        break;
    }
    const size_t unpacked = rowBytes * (size_t)iconHeight;
    unsigned char *own = NULL;
    const unsigned char *pix = data;
    /* A length of 0 means data already holds raw rows and is read in place. Otherwise it is a zlib
       stream that must unpack to exactly the expected size, since the loops below index pix
       without further checks. */
    if (length != 0) {
        own = malloc(unpacked ? unpacked : 1);
        if (!own)
            return 0;
        uLongf got = unpacked;
        if (uncompress(own, &got, data, (uLong)length) != Z_OK || got != unpacked) {
            free(own);
            return 0;
        }
        pix = own;
    }

    int zoom = 1;
    if (fit) {
        /* The smaller ratio keeps both sides within fitSize: a 20 by 10 icon in 64 gives 3 and 6,
           so zoom 3. A larger icon gives 0, which is raised to 1 because zoom is a divisor below. */
        int zx = fitSize / iconWidth, zy = fitSize / iconHeight;
        zoom = zx < zy ? zx : zy;
        if (zoom < 1)
            zoom = 1;
    }
    const int zw = zoom * iconWidth, zh = zoom * iconHeight;
    /* Adding 64 whole icons leaves the tiling phase alone but keeps usual sums positive, where
       division rounds down. With iconWidth 16, zoom 2 and cellWidth 100, the offset is 2014, so
       cell column 34 gives 2048 / 2 = 1024, icon column 0. */
    const int64_t colOffset = 64 * (int64_t)zw - (cellWidth - zw) / 2;
    const int64_t rowOffset = 64 * (int64_t)zh - (fitSize - zh) / 2 - 2;

    int *column = malloc(sizeof(int) * (size_t)cellWidth);
    if (!column) {
        free(own);
        return 0;
    }
    for (int i = 0; i < cellWidth; i++)
        column[i] = positiveModulo((i + colOffset) / zoom, iconWidth);

    const int u = (fitSize - zh) / 2;
    const int left = (fitSize - zw) / 2 + 1;
    for (int j = 0; j < fitSize + 2; j++) {
        uint32_t *out = (uint32_t *)((unsigned char *)dst + (int64_t)j * dstStride);
        int from = 0, to = cellWidth; /* columns [from, to) show the icon */
        if (centre) {
            /* These are exactly zh rows, the first of which maps to icon row 0 through rowOffset.
               With fitSize 64 and zh 32, u is 16 and rows 18 to 49 show the icon. */
            if (!(u + 1 < j && j <= u + zh + 1)) {
                from = to = 0;
            } else if (fitSize != zw) {
                from = left < 0 ? 0 : left;
                to = left + zw;
                if (to > cellWidth)
                    to = cellWidth;
            }
        }
        const int iy = positiveModulo((j + rowOffset) / zoom, iconHeight);
        const unsigned char *line = pix + (size_t)iy * rowBytes;
        for (int i = 0; i < cellWidth; i++) {
            uint32_t v = CELL_BACKGROUND;
            if (i >= from && i < to) {
                const int ix = column[i];
                switch (form) {
                case ICON_STATE_BILEVEL:
                    /* The leftmost pixel is the high bit: ix 10 tests 0x20 in byte 1. A set bit is
                       black. */
                    v = (line[ix >> 3] & (0x80 >> (ix & 7))) ? 0xFF000000u : 0xFFFFFFFFu;
                    break;
                case ICON_STATE_CMAP: {
                    const unsigned char *c = colorMap + 3 * line[ix];
                    v = 0xFF000000u | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
                    break;
                }
                case ICON_STATE_RGB: {
                    const unsigned char *p = line + 3 * ix;
                    v = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
                    break;
                }
                case ICON_STATE_GREY:
                    v = 0xFF000000u | line[ix] * 0x010101u;
                    break;
                case ICON_STATE_RGBA: {
                    const unsigned char *p = line + 4 * ix;
                    /* Transparency is blended over a checkerboard of 8-pixel squares in two greys.
                       The shift divides by 256, so an opaque 255 comes out as 254. */
                    const uint32_t a = p[3], k = ((i / 8 + j / 8) & 1) ? 102 : 153;
                    uint32_t c[3];
                    for (int q = 0; q < 3; q++)
                        c[q] = (p[q] * a + k * (255 - a)) >> 8;
                    v = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
                    break;
                }
                default:
                    break;
                }
            }
            out[i] = v;
        }
    }
    free(column);
    free(own);
    return 1;
}

int renderBrowseIconImage(const unsigned char *data, int length, int form, int iconWidth, int iconHeight,
                          const unsigned char *colorMap, int fitSize, int fit, int cellWidth, int centre,
                          uint32_t *dst, int dstStride)
{
    return browseIO_renderBrowseIconImage(kiconioDefaultBrowseIO(), data, length, form, iconWidth, iconHeight,
                                          colorMap, fitSize, fit, cellWidth, centre, dst, dstStride);
}

/* Works in place and also swaps the first and third bytes. Each pixel is read into locals first
   because the writes overlap it; going forward, they never reach the next unread pixel. The stride
   stays the same. */
int stripImageTransparency(unsigned char *pixels, int width, int rows, int stride)
{
    if (!pixels || width <= 0 || rows <= 0 || !kiconioStrideHolds(stride, 4 * (int64_t)width))
        return 0;
    for (int y = 0; y < rows; y++) {
        unsigned char *line = pixels + (int64_t)y * stride;
        for (int x = 0; x < width; x++) {
            unsigned char b = line[4 * x], g = line[4 * x + 1], r = line[4 * x + 2];
            line[3 * x] = r;
            line[3 * x + 1] = g;
            line[3 * x + 2] = b;
        }
    }
    return rows;
}

/* Here width and rowCount count reduced pixels, so the source holds factor times as many each way.
   With factor above 1 the source rows are modified. Output pixels have a zero top byte, unlike the
   icon renderer's. */
int reduceIconByFactor(int factor, unsigned char *rows, int stride, int width, int rowCount, int cellWidth,
                       const unsigned char *background, uint32_t *dst, int dstStride)
{
    if (!rows || !dst || factor < 1 || width < 0 || rowCount <= 0 || cellWidth <= 0)
        return 0;
    if (!kiconioStrideHolds(stride, 3 * (int64_t)width * factor) ||
        !kiconioStrideHolds(dstStride, 4 * (int64_t)cellWidth))
        return 0;
    const uint32_t bg = background ? (uint32_t)background[0] << 16 | (uint32_t)background[1] << 8 | background[2] : 0;
    const uint64_t n = (uint64_t)factor * (uint64_t)factor;
    /* An odd spare pixel goes to the right: width 5 in a cell of 10 leaves 2 before and 3 after. A
       row wider than the cell starts at 0 and is cut at the right. */
    int left = (cellWidth - width) / 2;
    if (left < 0)
        left = 0;
    for (int y = 0; y < rowCount; y++) {
        unsigned char *first = rows + (int64_t)y * factor * stride;
        if (factor > 1) {
            /* averages go to the block's first row, behind what is still read */
            for (int x = 0; x < width; x++) {
                uint64_t sum[3] = {0, 0, 0};
                for (int by = 0; by < factor; by++) {
                    const unsigned char *p = first + (int64_t)by * stride + 3 * x * factor;
                    for (int bx = 0; bx < factor; bx++)
                        for (int c = 0; c < 3; c++)
                            sum[c] += p[3 * bx + c];
                }
                /* The division drops the fraction: values 10, 20, 30 and 41 sum to 101 and give
                   25. */
                for (int c = 0; c < 3; c++)
                    first[3 * x + c] = (unsigned char)(sum[c] / n);
            }
        }
        uint32_t *out = (uint32_t *)((unsigned char *)dst + (int64_t)y * dstStride);
        int i = 0;
        for (; i < left && i < cellWidth; i++)
            out[i] = bg;
        for (int x = 0; x < width && i < cellWidth; x++, i++)
            out[i] = (uint32_t)first[3 * x] << 16 | (uint32_t)first[3 * x + 1] << 8 | first[3 * x + 2];
        for (; i < cellWidth; i++)
            out[i] = bg;
    }
    return rowCount;
}
