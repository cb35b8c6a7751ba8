/* libKload: distinct-colour counts of RGB and RGBA pictures. */
#ifndef KLOAD_PALETTE_H
#define KLOAD_PALETTE_H

#include "kload_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of distinct colours (1 to 256) of a 3-byte picture, written in order
 * of first appearance as R, G, B triplets to rgbOut (768 bytes); 0 when there
 * are more than 256. 0 too, with nothing read, for no pixels, a side below 1
 * or a bytesPerLine smaller than a row (3 or 4 bytes a pixel; either sign:
 * negative runs upwards). */
KLOAD_EXPORT int checkTrueColorPalette(const unsigned char *pixels, int bytesPerLine, int width, int height,
                                       unsigned char *rgbOut);

/* The same for the opaque pixels of a 4-byte picture; fully transparent pixels
 * are passed over, any other alpha gives 0, and so does a picture without
 * opaque pixels. */
KLOAD_EXPORT int checkRGBAPalette(const unsigned char *pixels, int bytesPerLine, int width, int height,
                                  unsigned char *rgbOut);

#ifdef __cplusplus
}
#endif

#endif
