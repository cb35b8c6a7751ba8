/* libKload: pixel and colour helpers shared with the program. */
#ifndef KLOAD_HELPERS_H
#define KLOAD_HELPERS_H

#include "kload_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Channels 0 to 255. */
typedef struct {
    int red, green, blue;
} KloadRGB;

/* Hue in degrees (0 to 359), saturation and lightness in thousandths. */
typedef struct {
    int hue, saturation, lightness;
} KloadHSL;

/* Stretches red, green and blue each to the full range 0 to 255. type 1:
 * over the colour-map colours that the width x height index bytes use
 * (changing cmap only; the bytes are one block, the stride is not used);
 * types 2 and 7: the pixels in place (alpha kept), rows at stride.
 * Nothing changes unless all three channels have a range, nor for a stride
 * smaller than a row (3 or 4 bytes a pixel; either sign: negative strides
 * run upwards). */
KLOAD_EXPORT void contrastStretch(unsigned char *pixels, int stride, int type, int width, int height,
                                  unsigned char *cmap);

/* Composes RGBA rows over white (or, with checkerboard set, over 8 x 8 squares
 * of grey 153 and 102) and packs them to RGB rows in place; *stride becomes
 * 3 x width. Returns the buffer, which may have moved (shrunk). Rows at a
 * stride below 4 x width (or a negative one) are left as they are, *stride
 * too. */
KLOAD_EXPORT unsigned char *collapseRGBA(unsigned char *pixels, int width, int height, int *stride,
                                         int checkerboard);

/* count well-spread points (x, y pairs, x below width, y below height) on a
 * plane that wraps at its edges, each the best of 60 random candidates.
 * The caller frees the table; null when memory is short, an argument is
 * below 1 or a size is above 65536. Coordinates come from the 15-bit
 * generator, so they stay below 32768. */
KLOAD_EXPORT unsigned short *selfAvoidTable(int count, int width, int height);

/* How many percent the wrap-around seams of a picture (type 0, 1, 2 or 7)
 * differ more than ordinary neighbouring columns (*horizontal) and rows
 * (*vertical); 0 when they do not, or the picture is 20 pixels or less in
 * that direction. Values are capped at 65535. A stride smaller than a row
 * of the type ((width + 7) / 8 bytes for type 0, else 1, 3 or 4 bytes a
 * pixel; either sign) is refused: nothing is read, both stay 0. */
KLOAD_EXPORT void getRepeatBorder(const unsigned char *pixels, int type, int width, int height, int stride,
                                  unsigned short *horizontal, unsigned short *vertical);

KLOAD_EXPORT void RGBtoHSL(const KloadRGB *rgb, KloadHSL *hsl);
KLOAD_EXPORT void HSLtoRGB(const KloadHSL *hsl, KloadRGB *rgb);

/* CIE L*a*b* in hundredths (D65) to linear RGB. */
KLOAD_EXPORT void Lab2RGB100(int L, int a, int b, unsigned char *red, unsigned char *green, unsigned char *blue);

/* Renders the region x0, y0, w x h of an endlessly repeated source into dst
 * (dstType 1, 3 or 4 bytes per pixel, rows at dstStride) with random
 * sub-pixel offsets. A destination stride below w x dstType or a source
 * stride below a source row ((sw + 7) / 8, sw or 3 x sw bytes for srcMode 0,
 * 1 or 2; either sign) is refused, and so is a source of more than 262140
 * rows: nothing is written. The
 * source step per destination pixel is tx / (z * gx) source pixels across
 * and ty / (z * gy) down. Destination row f shows the last source row and
 * the rows above it climb the source (a bottom-up picture); positions left of
 * 0 or below f wrap like the others. srcMode: 0 bilevel, 1 colour-mapped (cmap),
 * 2 RGB. An 8-bit destination gets the sampled index (mode 1), the red byte
 * (mode 2) or 255 / 254 for a set / clear bit (mode 0); 3- and 4-byte ones
 * the mean of 32 samples (4 bytes: B, G, R, 0). */
KLOAD_EXPORT void renderRealImg(unsigned char *dst, int dstStride, int dstType, int x0, int y0, int w, int h, int f,
                                int gx, int gy, const unsigned char *src, int srcStride, int sw, int sh, int srcMode,
                                const unsigned char *cmap, int tx, int ty, float z);

#ifdef __cplusplus
}
#endif

#endif
