// Pen footprints precompiled for stamping into 1-bit images and spans
// images, their convex bodies, and the pens of one draw.
#pragma once

#include "core/Geometry.h"
#include "raster/SetOfHorizontalSlabs.h"

#include <QPoint>
#include <QSizeF>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

class DrawingParameters;

struct WordMask {
    int64_t wordIndex = 0; // 8-byte words from the word of the stamp's 64-aligned column
    uint64_t mask = 0;     // bit k = pixel k of the word
    int32_t firstColumn = 0; // x of bit 0, relative to that 64-aligned column
};

class FastDrawSparse1BitImage {
public:
    std::vector<WordMask> wordMasks[64]; // by stamp x mod 64
    AxisParallelRect bbox;
    SetOfHorizontalSlabs bitSlabs;
    SetOfHorizontalSlabs spanSlabs;
    int rowBytes = 0; // row length the word lists were built for

    FastDrawSparse1BitImage() = default;
    FastDrawSparse1BitImage(const DrawingParameters &target, const SetOfHorizontalSlabs &slabs);
    FastDrawSparse1BitImage(const DrawingParameters &target, const SetOfHorizontalSlabs &bitSet,
                            const SetOfHorizontalSlabs &spanSet);
    virtual ~FastDrawSparse1BitImage() = default;

    // Builds the 64 word lists for rows of the given length in bytes.
    void buildWordMasks(int bytesPerLine);

    // Stamps with the origin at (x, y), clipped to the target.
    void stampAt(DrawingParameters &dp, int x, int y) const;
    // No bounds tests: the pen must lie inside the target.
    void stampAtUnchecked(DrawingParameters &dp, int x, int y) const;

private:
    void orWordsClipped(DrawingParameters &dp, int x, int y) const;
};

struct BorderPixel {
    enum PixelType : int { Minx = 0, Maxx = 1 };
    int x = 0;
    int y = 0;
    PixelType pixelType = Minx;
    double minSlopeOfNormalOfTangent = -std::numeric_limits<double>::infinity();
    double maxSlopeOfNormalOfTangent = std::numeric_limits<double>::infinity();
    bool isOuterPixel = false;
};

std::ostream &operator<<(std::ostream &os, const BorderPixel &p);

class ConvexPixelBody {
public:
    // Side 1 runs down the right edge, side 0 back up the left edge.
    std::vector<BorderPixel> sides[2];
    std::vector<const BorderPixel *> hulls[2];

    explicit ConvexPixelBody(const SetOfHorizontalSlabs &slabs);
    ConvexPixelBody(const ConvexPixelBody &) = delete;
    ConvexPixelBody &operator=(const ConvexPixelBody &) = delete;

    static double slope(const BorderPixel &p, const BorderPixel &q);
};

class Pen : public FastDrawSparse1BitImage {
public:
    Pen() = default;
    Pen(const DrawingParameters &target, const SetOfHorizontalSlabs &slabs)
        : FastDrawSparse1BitImage(target, slabs)
    {
    }
    Pen(const DrawingParameters &target, const SetOfHorizontalSlabs &bitSet, const SetOfHorizontalSlabs &spanSet)
        : FastDrawSparse1BitImage(target, bitSet, spanSet)
    {
    }
    // A copy builds its own convex body on request.
    Pen(const Pen &o) : FastDrawSparse1BitImage(o) {}
    Pen &operator=(const Pen &o)
    {
        if (this != &o) {
            FastDrawSparse1BitImage::operator=(o);
            m_convexBody.reset();
        }
        return *this;
    }

    // Pens of the params' scaled size, shape, zoom and mirror flags.
    static Pen createFilled(const DrawingParameters &params);
    static Pen createHollow(const DrawingParameters &params);
    static Pen createZMoveGapPen(const DrawingParameters &params);
    static Pen createSMoveGapPen(const DrawingParameters &params);
    // An explicit size and shape at the params' zoom, not mirrored.
    static Pen createFilledForShape(const DrawingParameters &params, QSizeF size, int shape);
    static Pen createHollowForShape(const DrawingParameters &params, QSizeF size, int shape);
    static Pen createForShape(const DrawingParameters &params, QSizeF size, int shape);

    const ConvexPixelBody &convexBody() const;
    // Border pixels of a side facing the slopes from low to high.
    std::vector<const BorderPixel *> borderPixelsForSlopes(int side, double low, double high) const;

private:
    mutable std::unique_ptr<ConvexPixelBody> m_convexBody;
};

class PenSet {
public:
    Pen filledPen;
    Pen hollowPen;
    std::unique_ptr<Pen> extraPen; // the oversampled thin pen, when there is one
    Pen zMovePen;
    Pen sMovePen;

    PenSet() = default;
    explicit PenSet(const DrawingParameters &params);
    PenSet(const PenSet &) = delete;
    PenSet &operator=(const PenSet &) = delete;
    PenSet &operator=(PenSet &&o) noexcept;

    // Closes the gap of a one-column, one-row diagonal step.
    void fillDiagonalGap(DrawingParameters &dp, QPoint prev, QPoint next) const;
    void fillDiagonalGap(DrawingParameters &dp, QPoint prev, int64_t nextX, int64_t nextY) const;
};
