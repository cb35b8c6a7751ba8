// Neighbourhood filters on colour areas: contour smoothing, despeckle,
// contour growth and bands, removal, pruning and thinning of one colour.
// Each works in place and leaves images of other types unchanged. A
// protected table holds 256 bytes, non-zero for indices that keep their
// pixels; wrap treats the image as a seamless repeat.
#ifndef DSN_IMAGE_CONTOURFILTERS_H
#define DSN_IMAGE_CONTOURFILTERS_H

#include <cstdint>

#include "image/KanvoxImage.h"

// Channel mean over the disc of radii rx, ry (each capped at 30).
void contourAverageTrueColor(KanvoxImage& image, bool wrap, int rx, int ry);
void contourAverageRgba(KanvoxImage& image, bool wrap, int rx, int ry);

// Most frequent unprotected index of the disc, for pixels that are not
// already its clear majority.
void contourMajorityIndexed(KanvoxImage& image, const uint8_t* protectedTable, bool wrap, int rx, int ry);

// The 3 x 3 rule that recolours corners, steps and single pixels, inside the
// rectangle (w or h below 0: the image's) and, for radius above 0, inside
// the ellipse scaled by xScale and yScale.
void contourFilterIndexed(KanvoxImage& image, int x, int y, int w, int h, const uint8_t* protectedTable,
                          bool wrap, int radius, double xScale, double yScale);

// Pixels with few neighbours of their own index (weight up to threshold)
// take the most common index of their 3 x 3 block; colour below 0 means all.
void despeckleIndexed(KanvoxImage& image, int x, int y, int w, int h, const uint8_t* protectedTable,
                      bool wrap, int colour, int threshold);

// Direction bits: where the neighbour lies relative to the changed pixel.
enum ContourDirection : uint8_t {
    DIR_E = 1,
    DIR_W = 2,
    DIR_S = 4,
    DIR_N = 8,
    DIR_SE = 16,
    DIR_NE = 32,
    DIR_SW = 64,
    DIR_NW = 128
};

// Areas of colour grow by a band of thickX x thickY in the enabled
// directions, optionally frayed (shade), ragged (lines) or varying across
// the image (gradient at angle); repeat grows by one pixel.
void contourGrow(KanvoxImage& image, int colour, uint8_t directions, const uint8_t* protectedTable, int thickX,
                 int thickY, int angle, bool wrap, bool shade, bool lines, bool gradient, bool bidirectional,
                 bool repeat);

// A band of contourColour around (into: inside) the areas of aroundColour;
// withOnly limits the outward contour to pixels of withColour.
void contourAround(KanvoxImage& image, int contourColour, int aroundColour, int withColour, bool withOnly,
                   uint8_t directions, bool into, const uint8_t* protectedTable, bool wrap, bool shade, int thickX,
                   int thickY);

// Eats the areas of colour from their borders until none touches another
// colour. For TRUE_COL and RGBA the colour is R * 65536 + G * 256 + B.
void contourRemove(KanvoxImage& image, int colour, const uint8_t* protectedTable, bool wrap);

// Shortens one-pixel spurs of colour (CMAP).
void contourPrune(KanvoxImage& image, int colour, const uint8_t* protectedTable, bool wrap);

// Pixels of the colour the passes of contourRemove have weighed against
// their neighbours, pixels the passes of contourPrune have looked at, and
// those whose neighbourhood the passes of contourThin have read, in this
// thread since it started (contourRemove counts the pixels of its helper
// threads too).
int64_t contourPixelsScanned();

// Thins areas of colour to one-pixel skeletons, the image taken as a torus (CMAP).
void contourThin(KanvoxImage& image, int colour);

#endif
