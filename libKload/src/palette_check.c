/* Distinct-colour counts of RGB and RGBA pictures. */
#include <stdint.h>

#include "kl_stride.h"
#include "kload_palette.h"

/* Scans the counted pixels in scan order; the colour the previous pixel
 * matched is tried first, then the list from its start. */
static int checkPalette(const unsigned char *pixels, int bytesPerLine, int width, int height,
                        unsigned char *rgbOut, int bpp)
{
    /* Colours packed as 0xRRGGBB in order of first appearance, which is also the order of rgbOut. */
    uint32_t list[256];
    int count = 0;
    int last = -1;
    if (!pixels || width <= 0 || height <= 0 || !kl_stride_holds(bytesPerLine, (int64_t)width * bpp))
        return 0;
    for (int y = 0; y < height; y++) {
        /* Widened before multiplying: row 60000 at stride 40000 lies 2,400,000,000 bytes in, more
           than an int holds. A negative stride walks back from pixels. */
        const unsigned char *p = pixels + (int64_t)y * bytesPerLine;
        for (int x = 0; x < width; x++, p += bpp) {
            if (bpp == 4) {
                /* Fully transparent pixels are not counted, whatever their colour bytes; a partly
                   transparent one ends the scan with 0. */
                if (p[3] == 0)
                    continue;
                if (p[3] != 255)
                    return 0;
            }
            uint32_t c = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            if (last >= 0 && list[last] == c)
                continue;
            int i = 0;
            while (i < count && list[i] != c)
                i++;
            if (i == count) {
                /* The 257th distinct colour gives 0, the same answer as for bad arguments or a
                   wholly transparent picture. */
                if (count == 256)
                    return 0;
                list[count++] = c;
            }
            last = i;
        }
    }
    /* Reached only after a full scan, so a refused picture leaves rgbOut untouched. It needs room
       for up to 768 bytes; those past 3 * count are not written. */
    if (rgbOut) {
        for (int i = 0; i < count; i++) {
            rgbOut[3 * i] = (unsigned char)(list[i] >> 16);
            rgbOut[3 * i + 1] = (unsigned char)(list[i] >> 8);
            rgbOut[3 * i + 2] = (unsigned char)list[i];
        }
    }
    return count;
}

int checkTrueColorPalette(const unsigned char *pixels, int bytesPerLine, int width, int height,
                          unsigned char *rgbOut)
{
    return checkPalette(pixels, bytesPerLine, width, height, rgbOut, 3);
}

int checkRGBAPalette(const unsigned char *pixels, int bytesPerLine, int width, int height, unsigned char *rgbOut)
{
    return checkPalette(pixels, bytesPerLine, width, height, rgbOut, 4);
}
