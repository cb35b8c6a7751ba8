// Pen footprints as slab sets around the hot spot: filled, hollow and
// outline pens of every pen shape, and the diagonal gap pens of line pens.
#pragma once

#include "raster/SetOfHorizontalSlabs.h"

#include <QImage>
#include <QSizeF>

class DrawingParameters;

class SpansPen {
public:
    // size: scaled pen size in layer pixels; scale: oversampling factor.
    static SetOfHorizontalSlabs CreateFilledPen(QSizeF size, int shape, unsigned scale, bool mirrorHor,
                                                bool mirrorVert);
    static SetOfHorizontalSlabs CreateHollowPen(QSizeF size, int shape, unsigned scale, bool mirrorHor,
                                                bool mirrorVert);
    static SetOfHorizontalSlabs CreateOutlinePen(QSizeF size, int shape, unsigned scale, bool mirrorHor,
                                                 bool mirrorVert);
};

// Gap pens of the params' scaled pen size and shape (no scale, no mirror).
SetOfHorizontalSlabs CreatefillGapsFromDiagnonalZMovePen(const DrawingParameters &params);
SetOfHorizontalSlabs CreateFillGapsFromDiagonalSMovePen(const DrawingParameters &params);

// Sets every single clear pixel that follows the first run of set pixels of
// a column (dst wider than tall) or row and is followed by a set pixel.
void fillOnePixelGaps(const QImage &src, QImage &dst);
