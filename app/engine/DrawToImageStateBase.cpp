// Construction of the painting state: areas, levels, pattern tables, error
// rows, gradient geometry, contour field and source origin.
#include "engine/DrawToImageState.h"

#include "document/Layer.h"
#include "raster/DiffusedErrors.h"
#include "engine/DrawPrecomputationsCache.h"
#include "engine/DrawingStyles.h"
#include "engine/KanvoxDraw.h"
#include "raster/DistanceField.h"
#include "raster/KanvoxRegion.h"
#include "raster/KanvoxSpansImage.h"
#include "raster/KanvoxSpansImageSet.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// NaN and values beyond 0..1 never reach an integer conversion.
double sanitizedFraction(double f, double ifNaN)
{
    // Without this test NaN would come out as 0, because std::max(0.0, NaN) returns its first
    // argument. An end fraction would then collapse to 0 instead of taking its default of 1.
    if (std::isnan(f))
        return ifNaN;
    return std::min(1.0, std::max(0.0, f));
}

int32_t roundHalfAway(double v)
{
    return int32_t(std::round(v));
}

// Number of bits needed to hold v, and 0 for zero or negative input: 3 gives 2, 4 gives 3.
int32_t bitsOf(int32_t v)
{
    int32_t n = 0;
    while (v > 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// The C++ remainder takes the sign of v, so a negative one is lifted by m: -3 with m = 16 gives
// 13. The result lies in 0..m-1 for m > 0.
int32_t positiveMod(int64_t v, int64_t m)
{
    const int64_t r = v % m;
    return int32_t(r < 0 ? r + m : r);
}

// Converts an oversampled box to pixels, with both ends inclusive: columns 40..79 with n = 4
// become 10..19.
AxisParallelRect divided(const AxisParallelRect &r, int32_t n)
{
    return AxisParallelRect(r.xmin / n, r.ymin / n, r.xmax / n, r.ymax / n);
}

} // namespace

// The cells live in a function-local static, whose initialisation C++ runs once even when several
// threads arrive together. Each returned table shares that vector, so a call after the first costs
// only a pointer copy.
ThresholdTable ThresholdTable::ordered()
{
    static const std::shared_ptr<const std::vector<ThresholdCell>> cells = [] {
        const BayerMatrix m(8);
        auto v = std::make_shared<std::vector<ThresholdCell>>(size_t(m.side()) * size_t(m.side()));
        for (int y = 0; y < m.side(); ++y)
            for (int x = 0; x < m.side(); ++x) {
                // Rescales the matrix value to the level scale with integer arithmetic: 0 stays 0
                // and 32768 becomes 16383. Low equals high and the range is 0, which makes each
                // cell a fixed threshold.
                const int64_t t = int64_t((m.at(x, y) * 32767u + 16383u) / 65536u);
                (*v)[size_t(y) * size_t(m.side()) + size_t(x)] = ThresholdCell{t, t, 0};
            }
        return std::shared_ptr<const std::vector<ThresholdCell>>(std::move(v));
    }();
    ThresholdTable t;
    t.width = 256;
    t.height = 256;
    t.cells = cells;
    return t;
}

ThresholdTable ThresholdTable::randomDots()
{
    ThresholdTable t;
    t.width = 1;
    t.height = 1;
    // The single cell spans the whole level scale, low 0 to high 32767, so unlike an ordered cell
    // it fixes no threshold of its own.
    t.cells = std::make_shared<const std::vector<ThresholdCell>>(1, ThresholdCell{0, 32767, 32767});
    return t;
}

// Copies the parameters and then derives everything else from the copy, which the set-up steps may
// correct in place. Their order matters: the area comes first because patterns, geometry and
// source origin are placed by it, and patterns come before geometry because the level tables need
// the margins and the contour needs the mapped choice mode.
DrawToImageStateBase::DrawToImageStateBase(const DrawToImageParams &p) : DrawToImageParams(p)
{
    if (oversampling < 1)
        oversampling = 1;
    // At least 1, since a tiled source later takes remainders by these sizes.
    sourceWidth = std::max(1, sourceWidth);
    sourceHeight = std::max(1, sourceHeight);
    // Oversampling 4 gives shift 2 and mask 3; oversampling 1 gives 0 for both. A factor that is
    // not a power of two rounds up, so 3 also gives shift 2 and mask 3.
    oversamplingShift = bitsOf(oversampling - 1);
    oversamplingMask = (1 << oversamplingShift) - 1;
    setUpArea();
    hasMask = maskBase != nullptr;
    setUpLevels();

    // Background: the committed image when it matches the target.
    backgroundBase = imageBase;
    backgroundEnd = imageEnd;
    if (backgroundCopy && layer) {
        const KanvoxImage &o = layer->origBuf;
        // Size and row stride must both agree because backgroundAt applies the target's column
        // offset and pixel size to the background rows. With any mismatch the background stays the
        // target image itself.
        if (!o.isNull() && o.width() == imageWidth && o.height() == imageHeight && o.bytesPerLine() == bytesPerLine &&
            o.bits()) {
            backgroundBase = o.bits();
            backgroundEnd = o.bits() + int64_t(o.bytesPerLine()) * o.height();
        } else if (!o.isNull()) {
            qDebug("DrawToImageState: origBuf does not match imageBuf, drawing over imageBuf");
        }
    }

    setUpPatterns();
    // Tests drawKind afresh, because setUpArea may have turned a contour gradient into a solid
    // colour.
    if (drawKind == GradientKind)
        setUpGeometry();
    if (drawKind == TiledSourceKind || drawKind == TransformedSourceKind)
        setUpSource();
}

// Taking the address of the owner's pointer lets the function null it, so a second call on the
// same owner does nothing.
void deleteSpanRowTable(SpanRowTable **owner)
{
    if (!owner || !*owner)
        return;
    delete *owner;
    *owner = nullptr;
}

DrawToImageStateBase::~DrawToImageStateBase()
{
    // The state cannot be copied, but its parameters can, and they carry both the pointer and this
    // flag. Parameters that own the set must therefore be given to one state only.
    if (ownsSpansSet)
        delete spansSet;
}

// Settles the box that gradients and sources are placed by: the cached one, the canvas's own
// bounding box, or the clip when there is neither. The remaining geometry fields all follow from
// that choice.
void DrawToImageStateBase::setUpArea()
{
    const int32_t n = oversampling;
    // The clip ends are exclusive while AxisParallelRect holds its last column and row, hence the
    // -1: a clip of 10 to 20 becomes 10..19.
    const AxisParallelRect clipArea(clipXStart, clipYStart, clipXEnd - 1, clipYEnd - 1);
    bool fromCache = false;
    // Only gradients, sources and error diffusion are placed by the shape's
    // box; a solid colour is drawn over the clip from the canvas's runs, and
    // the box would cost a walk over every canvas row (each sub-row of an
    // oversampled one) for nothing.
    const bool boxUsed = drawKind != SolidColourKind || colourChoiceMode == ErrorDiffusionMode;
    if (spansSet) {
        const DrawPrecomputationsCache *cache = engine ? engine->precomputationsCache : nullptr;
        // Both cached rectangles are taken together, so the pixel area keeps matching the
        // oversampled box that the cached distance field was built over.
        if ((precomputationsCacheMode == UseCache || precomputationsCacheMode == UseCacheAndClearIt) && cache &&
            cache->hasShape) {
            shapeBox = cache->shapeBox;
            area = cache->area;
            hasShape = true;
            fromCache = true;
        } else if (!boxUsed) {
            hasShape = false;
        } else {
            hasShape = spansSet->boundingBox(shapeBox);
            if (hasShape)
                area = divided(shapeBox, n);
        }
    } else {
        // A contour gradient measures distances inside the spans, so without a spans set it is
        // painted as a solid colour.
        if (drawKind == GradientKind && gradientType == ContourGradient)
            drawKind = SolidColourKind;
        hasShape = false;
    }
    if (!hasShape && !fromCache) {
        area = clipArea;
        shapeBox = AxisParallelRect(area.xmin * n, area.ymin * n, area.xmax * n, area.ymax * n);
    }
    // Only bandArea shrinks to the permitted rows. The area itself stays whole, so that each band
    // of a split draw computes the same gradient. A band outside the area leaves ymin above ymax.
    bandArea = area;
    if (restrictRows) {
        bandArea.ymin = std::max(bandArea.ymin, firstRow);
        bandArea.ymax = std::min(bandArea.ymax, lastRow);
    }

    // W and H count pixels, while dxArea and dyArea are distances between the first and last
    // pixel. For columns 10..19, W is 10, dxArea 9, halfDxAreaD 4.5 and centreX 14.
    W = area.xmax - area.xmin + 1;
    H = area.ymax - area.ymin + 1;
    halfW = W / 2;
    halfH = H / 2;
    halfW1 = (W + 1) / 2;
    halfH1 = (H + 1) / 2;
    Wd = W;
    Hd = H;
    halfWd = halfW;
    halfHd = halfH;
    centreX = (area.xmin + area.xmax) / 2;
    centreY = (area.ymin + area.ymax) / 2;
    dxArea = area.xmax - area.xmin;
    dyArea = area.ymax - area.ymin;
    dxAreaD = dxArea;
    dyAreaD = dyArea;
    halfDxAreaD = dxAreaD / 2;
    halfDyAreaD = dyAreaD / 2;

    columnOffset = targetX - canvasX;
    rowOffset = targetY - canvasY;
    clipWidth = clipXEnd - clipXStart;
    clipHeight = clipYEnd - clipYStart;
    osClipXStart = n * clipXStart;
    osClipYStart = n * clipYStart;
    osClipXEnd = n * clipXEnd;
    osClipYEnd = n * clipYEnd;
    osClipWidth = int64_t(osClipXEnd) - osClipXStart;
    osClipHeight = int64_t(osClipYEnd) - osClipYStart;
    // The exclusive end is scaled before 1 is taken off, which keeps every sub-column of the last
    // pixel: a clip of 10 to 20 with n = 4 covers 40..79.
    osClipRect = AxisParallelRect(osClipXStart, osClipYStart, osClipXEnd - 1, osClipYEnd - 1);
}

void DrawToImageStateBase::setUpLevels()
{
    startFraction = sanitizedFraction(startFraction, 0.0);
    endFraction = sanitizedFraction(endFraction, 1.0);
    exactStartLevel = maxLevel * startFraction;
    exactEndLevel = maxLevel * endFraction;
    startLevel = roundHalfAway(exactStartLevel);
    endLevel = roundHalfAway(exactEndLevel);
    fractionSpan = endFraction - startFraction;
    zeroSpan = fractionSpan == 0.0;
    // Reciprocal of the span's size, so 0.25 to 0.75 gives 2. Equal fractions take 1 to avoid
    // dividing by zero, and zeroSpan records the case.
    spanFactor = zeroSpan ? 1.0 : std::fabs(1.0 / fractionSpan);
    crossesHalf = (startFraction < 0.5) != (endFraction < 0.5);
    reversed = startFraction > endFraction;
}

// Maps the gradient pattern to a colour choice mode, prepares its thresholds or kernel, and widens
// the columns by the margins that error diffusion needs.
void DrawToImageStateBase::setUpPatterns()
{
    if (drawKind == GradientKind) {
        // The field holds the pattern until the next line overwrites it, so the original value is
        // kept for the tests below.
        const int32_t pattern = colourChoiceMode;
        colourChoiceMode = colourChoiceModeOf(pattern);
        if (pattern == WeavePattern) {
            thresholds = ThresholdTable::buildFromWeaveImage(weaveImage, weaveMask.isNull() ? nullptr : &weaveMask);
            if (thresholds.isEmpty()) {
                if (engine)
                    engine->reportIllegalWeaveImage(weaveImage);
                // A weave that yields no cells is reported and replaced by random dots, so the
                // threshold table is not left empty.
                thresholds = ThresholdTable::randomDots();
            }
        } else if (pattern == OrderedPattern) {
            thresholds = ThresholdTable::ordered();
        } else if (pattern >= FloydSteinberg && pattern <= Stucki) {
            kernel = ErrorDiffusionKernel::forPattern(pattern);
        }
    }
    if (colourChoiceMode == ErrorDiffusionMode) {
        leftMargin = margins[0];
        topMargin = margins[1];
        rightMargin = margins[2];
        bottomMargin = margins[3];
    }
    // The margins are 0 unless errors are diffused, and then X0..X1 is just the area. With area
    // columns 10..19 and side margins of 10 it becomes 0..29, a width of 30.
    X0 = area.xmin - leftMargin;
    X1 = area.xmax + rightMargin;
    widenedWidth = X1 - X0 + 1;
    widenedHalf = widenedWidth / 2;
    widenedHalf1 = (widenedWidth + 1) / 2;
    widenedMid = (X0 + X1) / 2;
    widenedSpan = X1 - X0;
    if (colourChoiceMode == ErrorDiffusionMode) {
        if (!diffusedErrorsHolder)
            throw std::logic_error("DrawToImageState: error diffusion without an error holder");
        // A record already in the caller's cell is reused and only reshaped to this draw's
        // columns. The state keeps a plain pointer to it, so the cell must hold the record for as
        // long as the state paints.
        if (!*diffusedErrorsHolder)
            *diffusedErrorsHolder = std::make_unique<DiffusedErrors>();
        diffusedErrors = diffusedErrorsHolder->get();
        diffusedErrors->reshape(X0, widenedWidth, kernel.height());
        errorDivisor = kernel.divisor();
        // Half the divisor, added before a division to round it: a divisor of 16 gives 8.
        roundingBias = errorDivisor >> 1;
    }
}

// Works out the origin, extent and length of the gradient for its type, with control points 0 and
// 1 overriding the area, and picks the geometry class by which painters find a pixel's level.
void DrawToImageStateBase::setUpGeometry()
{
    const auto p0 = controlPoints.find(0), p1 = controlPoints.find(1);
    const bool has0 = p0 != controlPoints.end(), has1 = p1 != controlPoints.end();
    const double sqrt2 = std::sqrt(2.0);
    const double directionFactor4 = 1.189207115002721;
    switch (gradientType) {
    case LinearAnyDirection:
    case BilinearAnyDirection: {
        // By default the vector runs from the lower right corner of the area to the upper left.
        // Point 0 alone moves the origin and keeps the diagonal; point 1 alone sets the end seen
        // from the default corner.
        x0 = area.xmax;
        y0 = area.ymax;
        ux = -int64_t(area.xmax - area.xmin);
        uy = -int64_t(area.ymax - area.ymin);
        if (has0) {
            x0 = p0->second.x();
            y0 = p0->second.y();
        }
        if (has1) {
            ux = int64_t(p1->second.x()) - x0;
            uy = int64_t(p1->second.y()) - y0;
        }
        const int64_t len2 = ux * ux + uy * uy;
        uLen2 = double(len2);
        uLen2Half = uLen2 / 2;
        uLen = std::sqrt(uLen2);
        uLenHalf = uLen / 2;
        const double hi = double(std::max(std::llabs(ux), std::llabs(uy)));
        const double lo = double(std::min(std::llabs(ux), std::llabs(uy)));
        // Ratio of the vector's length to its longer component: 1 along an axis, 1.25 for (40,
        // 30). A zero vector takes 1 so that 0/0 is not formed.
        directionFactor = hi > 0 ? std::sqrt(1 + (lo / hi) * (lo / hi)) : 1.0;
        gradientLength = gradientType == LinearAnyDirection ? uLen : uLen / 2;
        geometryClass = gradientType;
        break;
    }
    case LinearHorizontal:
    case BilinearHorizontal:
        gradientLength = gradientType == LinearHorizontal ? dxAreaD : dxAreaD / 2;
        geometryClass = 12;
        break;
    case LinearVertical:
    case BilinearVertical:
        gradientLength = gradientType == LinearVertical ? dyAreaD : dyAreaD / 2;
        geometryClass = 13;
        break;
    case Elliptic:
    case EllipticFromLowerLeft: {
        if (gradientType == Elliptic) {
            cx = centreX;
            cy = centreY;
            a = halfDxAreaD;
            b = halfDyAreaD;
        } else {
            cx = area.xmin;
            cy = area.ymax;
            a = dxAreaD;
            b = dyAreaD;
        }
        // Point 1 counts only when point 0 exists, unlike in the linear case.
        if (has0) {
            cx = p0->second.x();
            cy = p0->second.y();
            if (has1) {
                const double adx = std::abs(double(p1->second.x()) - p0->second.x());
                const double ady = std::abs(double(p1->second.y()) - p0->second.y());
                if (gradientType == Elliptic) {
                    cx = (p0->second.x() + p1->second.x()) / 2;
                    cy = (p0->second.y() + p1->second.y()) / 2;
                    // The points are opposite corners of a box, and these half axes make the
                    // ellipse pass through both: each corner lies adx/2 from the centre, and
                    // (adx/2)² / (adx²/2) = 1/4... summed over x and y gives 1 when scaled by the
                    // box half sides times √2.
                    a = adx / sqrt2;
                    b = ady / sqrt2;
                } else {
                    // Here point 0 is the centre and point 1 lies on the ellipse: each axis
                    // contributes adx² / (2·adx²) = 1/2, and the two halves add up to 1.
                    a = adx * sqrt2;
                    b = ady * sqrt2;
                }
            }
        }
        directionFactor = directionFactor4;
        gradientLength = 1.0;
        geometryClass = 14;
        break;
    }
    case Circular:
    case CircularFromLowerLeft: {
        if (gradientType == Circular) {
            cx = centreX;
            cy = centreY;
            r = std::max(halfDxAreaD, halfDyAreaD);
        } else {
            cx = area.xmin;
            cy = area.ymax;
            r = std::max(dxAreaD, dyAreaD);
        }
        if (has0) {
            cx = p0->second.x();
            cy = p0->second.y();
            if (has1) {
                const double d = std::hypot(double(p1->second.x()) - p0->second.x(),
                                            double(p1->second.y()) - p0->second.y());
                if (gradientType == Circular) {
                    cx = (p0->second.x() + p1->second.x()) / 2;
                    cy = (p0->second.y() + p1->second.y()) / 2;
                    r = d / 2;
                } else {
                    r = d;
                }
            }
        }
        // Written as a negation so that NaN is caught as well. A one-pixel area or two coinciding
        // points have no radius to divide by, and the draw becomes constant at the end level.
        if (!(r > 0)) {
            gradientType = ConstantGradient;
            currentLevel = endLevel;
            geometryClass = 0;
            break;
        }
        // Squares the diameter rather than the radius, which keeps half-pixel radii in integers: r
        // = 4.5 gives 9 and R2 = 81.
        const int64_t d = int64_t(2 * r);
        R2 = d * d;
        R2d = double(R2);
        directionFactor = directionFactor4;
        gradientLength = r;
        geometryClass = 15;
        break;
    }
    case ContourGradient:
        setUpContour();
        gradientLength = contourWidth;
        geometryClass = 11;
        break;
    case ConstantGradient:
        currentLevel = endLevel;
        geometryClass = 0;
        break;
    default:
        // No painter handles it.
        geometryClass = gradientType;
        break;
    }
    setUpLevelTables();
}

// Precomputes level and position per column or row for the axis-parallel gradients, plus a
// boundary table for the edges between neighbours. Column tables start at X0 and include the
// margins; row tables start at the area's top row and have none.
void DrawToImageStateBase::setUpLevelTables()
{
    const int64_t s = startLevel, e = endLevel;
    auto rec = [](int64_t level, double pos, bool perX) {
        return GradientLevelRecord{level, pos, perX ? 1.0 : 0.0, perX ? 0.0 : 1.0};
    };
    // An empty area must not get here, as its negative width could turn into a huge size_t.
    if ((gradientType == LinearHorizontal || gradientType == BilinearHorizontal) && W >= 1) {
        const int64_t N = int64_t(X1) - X0 + 1;
        const int64_t g = dxArea, i0 = leftMargin;
        columnTable.assign(size_t(N), rec(e, 1, true));
        columnBoundaryTable.assign(size_t(N + 1), rec(e, 1, true));
        if (gradientType == LinearHorizontal) {
            if (g >= 1) {
                // Runs from the end level at the left edge to the start level at the right. With g
                // = 4 and levels 32767 to 0, column k = 1 has position 0.75 and level 24575.
                for (int64_t k = 0; k <= g; ++k)
                    columnTable[size_t(i0 + k)] = rec((e * (g - k) + s * k) / g, double(g - k) / g, true);
                for (int64_t i = i0 + g + 1; i < N; ++i)
                    columnTable[size_t(i)] = rec(s, 0, true);
                // Each entry lies midway between two columns, hence the doubled denominator. With
                // g = 4 the first has position 7/8, halfway between 1 and 0.75.
                for (int64_t j = 0; j < g; ++j)
                    columnBoundaryTable[size_t(i0 + 1 + j)] =
                        rec((e * (2 * g - 1 - 2 * j) + s * (2 * j + 1)) / (2 * g), double(2 * g - 1 - 2 * j) / (2 * g),
                            true);
                for (int64_t i = i0 + g + 1; i <= N; ++i)
                    columnBoundaryTable[size_t(i)] = rec(s, 0, true);
            }
        } else {
            // T is the number of steps from an edge to the middle. Below h = 2 it would be 0 or
            // negative and unusable as a divisor, so narrow areas keep the end level throughout.
            const int64_t h = W / 2, T = h - 1;
            if (h >= 2) {
                std::fill(columnTable.begin(), columnTable.end(), rec(e, 0, true));
                std::fill(columnBoundaryTable.begin(), columnBoundaryTable.end(), rec(e, 0, true));
                for (int64_t k = 0; k <= T; ++k)
                    columnTable[size_t(i0 + k)] = rec((e * (T - k) + s * k) / T, double(T - k) / T, true);
                for (int64_t k = h; k <= W - 1; ++k) {
                    // Mirrors the left half and caps the step at T. For W = 10 columns 4 and 5
                    // both reach the start level; for W = 11 the cap lets column 5 share it with
                    // columns 4 and 6.
                    const int64_t m = std::min(T, g - k);
                    columnTable[size_t(i0 + k)] = rec((s * m + e * (T - m)) / T, double(T - m) / T, true);
                }
                const int64_t o = (W + 1) / 2;
                for (int64_t j = 1; j <= W - 1; ++j) {
                    // Counts half steps from the nearer edge. For W = 10, T is 4, so boundary 4
                    // has 7 of 8 half steps, while boundary 5 counts 9 and is capped at 8, the
                    // start level that both its neighbours hold.
                    const int64_t l = j <= o - 1 ? 2 * j - 1 : 2 * (g - j) + 1;
                    const int64_t m = std::min(2 * T, l);
                    columnBoundaryTable[size_t(i0 + j)] =
                        rec((e * (2 * T - m) + s * m) / (2 * T), double(2 * T - m) / (2 * T), true);
                }
            }
        }
    }
    if ((gradientType == LinearVertical || gradientType == BilinearVertical) && H >= 1) {
        const int64_t V = dyArea;
        rowTable.assign(size_t(H), rec(e, 1, false));
        rowBoundaryTable.assign(size_t(H + 1), rec(e, 1, false));
        if (gradientType == LinearVertical) {
            if (V >= 1) {
                // The end level is at the top row and the start level at the bottom. A single row
                // has V = 0 and keeps the end level set above.
                for (int64_t i = 0; i < H; ++i)
                    rowTable[size_t(i)] = rec((e * (V - i) + s * i) / V, double(V - i) / V, false);
                rowBoundaryTable[size_t(H)] = rec(s, 0, false);
                for (int64_t j = 1; j <= V; ++j)
                    rowBoundaryTable[size_t(j)] =
                        rec((e * (2 * V - 2 * j + 1) + s * (2 * j - 1)) / (2 * V), double(2 * V - 2 * j + 1) / (2 * V),
                            false);
            }
        } else {
            const int64_t h = H / 2, T = h - 1;
            if (h >= 2) {
                for (int64_t i = 0; i <= T; ++i)
                    rowTable[size_t(i)] = rec((e * (T - i) + s * i) / T, double(T - i) / T, false);
                for (int64_t i = h; i < H; ++i) {
                    // Same mirroring as for columns, with V - i counting the rows left to the
                    // bottom edge.
                    const int64_t m = std::min(T, V - i);
                    rowTable[size_t(i)] = rec((s * m + e * (T - m)) / T, double(T - m) / T, false);
                }
                const int64_t o = (H + 1) / 2;
                for (int64_t j = 1; j <= H - 1; ++j) {
                    const int64_t l = j <= o - 1 ? 2 * j - 1 : 2 * (V - j) + 1;
                    const int64_t m = std::min(2 * T, l);
                    rowBoundaryTable[size_t(j)] =
                        rec((e * (2 * T - m) + s * m) / (2 * T), double(2 * T - m) / (2 * T), false);
                }
            }
        }
    }
}

// Obtains the distance field and the contour width, either from the engine's cache or by building
// them. distanceField is what painters read; ownedDistanceField is set only while this state, not
// the cache, must free it.
void DrawToImageStateBase::setUpContour()
{
    if (!spansSet)
        return;
    const int32_t n = oversampling;
    DistanceFieldRequest request;
    request.init();
    request.precise = colourChoiceMode == IsoLinesMode;
    if (gradientComputeAreaInLayerImageCoords)
        request.region =
            new KanvoxFastAccessRegion(KanvoxRegion::scaledCopy(*gradientComputeAreaInLayerImageCoords, n));
    // Releases the request on every way out, including an exception, after the field has been
    // built from it.
    struct Release {
        DistanceFieldRequest &r;
        ~Release() { r.release(); }
    } release{request};

    DrawPrecomputationsCache *cache = engine ? engine->precomputationsCache : nullptr;
    const int32_t mode = precomputationsCacheMode;
    const bool useCached = (mode == UseCache || mode == UseCacheAndClearIt) && cache && cache->distanceField;
    if (useCached) {
        distanceField = cache->distanceField.get();
        contourWidth = cache->largestDistance;
        if (mode == UseCacheAndClearIt) {
            // Ownership moves to the state before the cache is released; otherwise distanceField
            // would point at a destroyed object.
            ownedDistanceField = std::move(cache->distanceField);
            engine->releasePrecomputationsCache();
        }
    } else if (mode > UseCacheAndClearIt && cache) {
        contourWidth = -1;
    } else {
        ownedDistanceField = spansSet->buildDistanceField(shapeBox, request);
        distanceField = ownedDistanceField.get();
        // Clipping comes before maxDistance is read, so the width is measured on the clipped
        // field. The region is scaled by n because the field is in oversampled units.
        if (distanceField && clipRegionImgCoords)
            distanceField->clipToRegion(
                KanvoxFastAccessRegionWithFastYLookup(KanvoxRegion::scaledCopy(*clipRegionImgCoords, n)));
        contourWidth = gradientScale == HalfPenScale ? -1.0 : (distanceField ? distanceField->maxDistance() : -1.0);
        if (engine && (mode == ComputeAndSaveInCache || mode == UseCache || mode == UseCacheAndClearIt)) {
            auto *fresh = new DrawPrecomputationsCache;
            fresh->shapeBox = shapeBox;
            fresh->area = area;
            fresh->hasShape = hasShape;
            // The field moves into the cache but stays at the same address, so distanceField
            // remains usable for as long as the engine keeps this cache.
            fresh->distanceField = std::move(ownedDistanceField);
            fresh->largestDistance = contourWidth;
            engine->setPrecomputationsCache(fresh);
            if (mode == UseCacheAndClearIt) {
                // Nothing was cached for a draw that also clears the cache, so the field is taken
                // back before the new cache goes.
                ownedDistanceField = std::move(fresh->distanceField);
                engine->releasePrecomputationsCache();
            }
        } else if (mode == OnlyUseGradientLengthFromCacheAndNoCacheUpdate && cache) {
            // Takes the larger of the two lengths, so a field smaller than the cached one is still
            // graded over the cached length.
            contourWidth = std::max(cache->largestDistance, contourWidth);
        }
    }
    // Overrides whatever width was found above, cached or measured. A 6 by 4 pen with n = 4 gives
    // 12 oversampled units.
    if (gradientScale == HalfPenScale)
        contourWidth = std::max(penWidth, penHeight) * n * 0.5;
}

void DrawToImageStateBase::setUpSource()
{
    for (int i = 0; i < 256; ++i)
        sourceIndexTable[i] = sourceIndexMap ? sourceIndexMap[i] : uint32_t(i);
    sourceRowLength = int64_t(sourceWidth) * sourceBytesPerPixel;
    sourceLastPixelOffset = sourceRowLength - sourceBytesPerPixel;
    sourceMaskRowLength = (int64_t(sourceWidth) + 7) / 8;
    sourceMaskLastByte = sourceMaskRowLength - 1;
    // Position of the row's last pixel in its mask byte, lowest bit first. A width of 10 needs 2
    // mask bytes and ends at bit 1, value 2.
    sourceLastMaskBit = uint8_t(1u << ((sourceWidth - 1) % 8));
    // An indexed source going into a true-colour layer needs colours. The table must have 256
    // entries, and their alpha is replaced by 255.
    if (sourceBytesPerPixel == 1 && bytesPerPixel != 1 && sourceColourTable) {
        sourcePalette.resize(256);
        for (int i = 0; i < 256; ++i)
            sourcePalette[size_t(i)] =
                qRgba(qRed(sourceColourTable[i]), qGreen(sourceColourTable[i]), qBlue(sourceColourTable[i]), 255);
    }
    switch (sourceAnchor) {
    case 0:
        sourceOriginX = sourceOffsetX;
        // Rows grow downwards but the offset counts upwards from the bottom: height 100, source
        // height 20 and offset 5 put the top row at 75.
        sourceOriginY = imageHeight - sourceHeight - sourceOffsetY;
        break;
    case 1:
        sourceOriginX = area.xmin + sourceOffsetX;
        // The + 1 is there because ymax is the last row inside the area, whereas imageHeight above
        // is one past the last.
        sourceOriginY = area.ymax - sourceHeight + 1 - sourceOffsetY;
        break;
    default:
        sourceOriginX = sourceOffsetX;
        sourceOriginY = -sourceOffsetY;
        break;
    }
    if (drawKind == TiledSourceKind) {
        // A tiling repeats with the source size, so the origin can be reduced to 0..size-1 without
        // changing the picture.
        sourceOriginX = positiveMod(sourceOriginX, sourceWidth);
        sourceOriginY = positiveMod(sourceOriginY, sourceHeight);
    } else {
        // Qt applies the left factor first, so positions are made relative to the origin before
        // the caller's transform. The origin is then zeroed because the transform already contains
        // it.
        sourceTransform = QTransform::fromTranslate(-sourceOriginX, -sourceOriginY) * sourceTransform;
        sourceOriginX = 0;
        sourceOriginY = 0;
    }
}
