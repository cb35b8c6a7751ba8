// Pen footprints as slab sets around the hot spot: filled, hollow and
// outline pens of every pen shape, and the diagonal gap pens of line pens.
#pragma once

#include "raster/SetOfHorizontalSlabs.h"

#include <QImage>
#include <QSizeF>

#include <cstdint>

class DrawingParameters;

// How the pens drawn from polygons (the diamond and the line shapes) are
// rasterised: straight into row runs, or into a 1-bit mask of the pen's box
// that is then scanned (the same pixels; a mask of a large oversampled pen
// is hundreds of megabits).
enum class PenRaster { Rows, MaskScan };

class SpansPen {
public:
    // size: scaled pen size in layer pixels; scale: oversampling factor.
    static SetOfHorizontalSlabs CreateFilledPen(QSizeF size, int shape, unsigned scale, bool mirrorHor,
                                                bool mirrorVert, PenRaster raster = PenRaster::Rows);
    static SetOfHorizontalSlabs CreateHollowPen(QSizeF size, int shape, unsigned scale, bool mirrorHor,
                                                bool mirrorVert, PenRaster raster = PenRaster::Rows);
    static SetOfHorizontalSlabs CreateOutlinePen(QSizeF size, int shape, unsigned scale, bool mirrorHor,
                                                 bool mirrorVert, PenRaster raster = PenRaster::Rows);
    // Outline pens built on this thread so far.
    static uint64_t outlinePensBuilt();
    // Mask pixels scanned into slabs by the pen builds of this thread so far.
    static uint64_t maskPixelsScanned();
};

// Gap pens of the params' scaled pen size and shape (no scale, no mirror).
SetOfHorizontalSlabs CreatefillGapsFromDiagnonalZMovePen(const DrawingParameters &params);
SetOfHorizontalSlabs CreateFillGapsFromDiagonalSMovePen(const DrawingParameters &params);

// Sets every single clear pixel that follows the first run of set pixels of
// a column (dst wider than tall) or row and is followed by a set pixel.
void fillOnePixelGaps(const QImage &src, QImage &dst);
