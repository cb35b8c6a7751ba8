// Gradient levels per geometry class and the cursors that the painters move
// along a row.
#include "raster/DiffusedErrors.h"
#include "engine/DrawToImageState.h"
#include "engine/DrawingStyles.h"

#include "raster/DistanceField.h"

#include <algorithm>
#include <cmath>

namespace {

// The % operator truncates towards zero, so -1 % 8 is -1; adding m gives 7 and keeps tiling
// continuous across the origin. m must be positive.
int64_t positiveMod(int64_t v, int64_t m)
{
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}

} // namespace

// t = 0 gives the start level and t = 1 the end level. The cast drops the fraction.
int64_t DrawToImageStateBase::interpolate(double t) const
{
    return int64_t((1 - t) * exactStartLevel + t * exactEndLevel);
}

// Projects the offset from (x0, y0) onto (ux, uy): with ux 10, uy 0, uLen2 100 and gdx 5, t is
// 0.5. The test of uLen2 prevents a division by zero.
int64_t DrawToImageStateBase::linearAnyDirectionGradientLevel() const
{
    if (uLen2 <= 0)
        return endLevel;
    const double t = double(gdx * ux + gdy * uy) / uLen2;
    if (t > 1)
        return endLevel;
    if (t < 0)
        return startLevel;
    return interpolate(t);
}

// Measures outwards from the middle: s = 1 gives the start level, s = 0 and s = 2 the end level on
// either side. For s = 1.5, d is 0.5.
int64_t DrawToImageStateBase::bilinearAnyDirectionGradientLevel() const
{
    if (uLen2 <= 0)
        return endLevel;
    const double s = double(gdx * ux + gdy * uy) / uLen2Half;
    const double d = s > 1 ? s - 1 : 1 - s;
    if (d > 1)
        return endLevel;
    return interpolate(d);
}

// A half axis that is not positive drops out of the sum, which avoids dividing by it; with both
// dropped, e is 0 and the start level results.
int64_t DrawToImageStateBase::ellipticGradientLevel() const
{
    double e2 = 0;
    if (a > 0)
        e2 += (gdx / a) * (gdx / a);
    if (b > 0)
        e2 += (gdy / b) * (gdy / b);
    const double e = std::sqrt(e2);
    if (e > 1)
        return endLevel;
    return interpolate(e);
}

// D2 is a squared distance in doubled coordinates, so R2 and R2d must use that same scale.
int64_t DrawToImageStateBase::circularGradientLevel() const
{
    if (D2 > R2)
        return endLevel;
    return interpolate(std::sqrt(double(D2) / R2d));
}

// Runs from the end level at distance 0 to the start level at distance G. dist2 = 9 with G = 12
// gives t = 0.25 and weight 0.75. weight is set on every path.
int64_t DrawToImageStateBase::contourDistanceLevel(const DistanceFieldTypes::PixelRecord &d, double &weight) const
{
    const double G = contourWidth;
    if (!(G > 0)) {
        weight = 1;
        return endLevel;
    }
    const double t = std::sqrt(double(d.dist2)) / G;
    if (t >= 1) {
        weight = 0;
        return startLevel;
    }
    weight = 1 - t;
    return int64_t((1 - t) * exactEndLevel + t * exactStartLevel + 0.5);
}

// Columns beyond the table take its first or last entry; null means an empty table. The pointer
// refers into columnTable and must not outlive a change to it.
const GradientLevelRecord *DrawToImageStateBase::columnRecord() const
{
    if (columnTable.empty())
        return nullptr;
    return &columnTable[size_t(std::min<int64_t>(std::max<int64_t>(columnIndex, 0), columnTable.size() - 1))];
}

const GradientLevelRecord *DrawToImageStateBase::boundaryRecord() const
{
    if (columnBoundaryTable.empty())
        return nullptr;
    return &columnBoundaryTable[size_t(
        std::min<int64_t>(std::max<int64_t>(boundaryIndex, 0), columnBoundaryTable.size() - 1))];
}

// Reads the state left by the row, seek and step methods, so gradientBeginRow and gradientSeekX
// must have run first.
int64_t DrawToImageStateBase::levelAtCursor() const
{
    switch (geometryClass) {
    case 0:
        return currentLevel;
    case 1:
        return linearAnyDirectionGradientLevel();
    case 2:
        return bilinearAnyDirectionGradientLevel();
    case 11: {
        const DistanceFieldTypes::PixelRecord *d = distanceField ? distanceField->pixel(gradientX, currentRowY) : nullptr;
        if (!d)
            return (int64_t(startLevel) + endLevel) >> 1;
        double w;
        return contourDistanceLevel(*d, w);
    }
    case 12: {
        const GradientLevelRecord *c = columnRecord();
        return c ? c->level : endLevel;
    }
    case 13:
        return rowCentre.level;
    case 14:
        return ellipticGradientLevel();
    case 15:
        return circularGradientLevel();
    default:
        return currentLevel;
    }
}

// Sets the state that depends on y alone. A repeated call for the same row returns at once, so
// rowValid must be cleared when the origin, tables or source change. gradientSeekX must follow,
// since it builds on doubledDy, cellRowStart and sourceRow.
void DrawToImageStateBase::gradientBeginRow(int y)
{
    if (rowValid && y == currentRowY)
        return;
    currentRowY = y;
    rowValid = true;
    if (drawKind == GradientKind) {
        switch (gradientType) {
        case LinearAnyDirection:
        case BilinearAnyDirection:
            gdy = int64_t(y) - y0;
            break;
        case Elliptic:
        case EllipticFromLowerLeft:
            gdy = int64_t(y) - cy;
            break;
        case Circular:
        case CircularFromLowerLeft: {
            // In doubled coordinates a row is two units high, so its edges lie at d - 1 and d + 1.
            // Three rows from cy, d is 6 and the squares are 25, 36 and 49.
            const int64_t d = 2 * (int64_t(y) - cy);
            doubledDy = d;
            eightfoldDy = 8 * (int64_t(y) - cy);
            squareBelow = (d - 1) * (d - 1);
            square = d * d;
            squareAbove = (d + 1) * (d + 1);
            break;
        }
        case LinearVertical:
        case BilinearVertical: {
            const int64_t i = int64_t(y) - area.ymin;
            gdy = i;
            // Row i lies between boundary records i and i + 1, so rowBoundaryTable needs one entry
            // more than there are rows.
            if (i >= 0 && i < H && !rowTable.empty()) {
                rowAbove = rowBoundaryTable[size_t(i)];
                rowCentre = rowTable[size_t(i)];
                rowBelow = rowBoundaryTable[size_t(i + 1)];
            } else {
                // Outside the area; a degenerate table keeps position 1.
                const int64_t V = dyArea, T = H / 2 - 1;
                const bool linear = gradientType == LinearVertical;
                // Positions continue linearly past the area. In the linear case with V = 10, i =
                // -2 gives 1.2 and i = 12 gives -0.2. In the bilinear case with V = 11 and T = 5,
                // i = -2 and i = 13 both give 1.4.
                const int64_t div = linear ? V : T;
                GradientLevelRecord out;
                out.directionX = 0;
                out.directionY = 1;
                if (i < 0) {
                    out.level = endLevel;
                    out.position = div < 1 ? 1.0 : double(div - i) / div;
                } else if (linear) {
                    out.level = startLevel;
                    out.position = div < 1 ? 1.0 : double(V - i) / V;
                } else {
                    out.level = endLevel;
                    out.position = div < 1 ? 1.0 : double(T - (V - i)) / T;
                }
                rowAbove = rowCentre = rowBelow = out;
            }
            break;
        }
        default:
            break;
        }
        if (colourChoiceMode == ThresholdWindowMode && !thresholds.isEmpty()) {
            // cell is a row-major index into the repeating threshold matrix and stays from
            // cellRowStart up to, but not including, cellRowEnd.
            const int64_t rr = positiveMod(y, thresholds.height);
            cellRowStart = rr * thresholds.width;
            cellRowEnd = cellRowStart + thresholds.width;
            cell = cellRowStart;
        } else if (colourChoiceMode == ErrorDiffusionMode && diffusedErrors) {
            diffusedErrors->rollOverToRow(y);
        }
    } else if (drawKind == TransformedSourceKind) {
        gdy = int64_t(y) - sourceOriginY;
    } else if (drawKind == TiledSourceKind && sourcePixels) {
        // Tiles repeat above the origin as well: with a height of 16, the row just above
        // sourceOriginY is source row 15.
        const int64_t rr = positiveMod(int64_t(y) - sourceOriginY, sourceHeight);
        sourceRow = sourcePixels + rr * sourceBytesPerLine;
        sourcePixel = sourceRow;
        if (sourceMask) {
            sourceMaskRow = sourceMask + rr * sourceMaskBytesPerLine;
            sourceMaskByte = sourceMaskRow;
        }
        sourceMaskBit = 1;
    }
}

void DrawToImageStateBase::gradientSeekX(int x)
{
    if (drawKind == GradientKind) {
        gradientX = x;
        switch (geometryClass) {
        case 1:
        case 2:
            gdx = int64_t(x) - x0;
            break;
        case 14:
            gdx = int64_t(x) - cx;
            break;
        case 15:
            doubledDx = 2 * int64_t(x) - 2 * int64_t(cx);
            eightfoldDx = 8 * (int64_t(x) - cx);
            // Three columns and four rows from the centre give 6 * 6 + 8 * 8 = 100. doubledDy must
            // already belong to this row.
            D2 = doubledDx * doubledDx + doubledDy * doubledDy;
            break;
        case 12:
            columnIndex = int64_t(x) - X0;
            if (colourChoiceMode == IsoLinesMode)
                boundaryIndex = int64_t(x) - X0;
            break;
        default:
            break;
        }
        if (colourChoiceMode == ThresholdWindowMode && !thresholds.isEmpty())
            cell = cellRowStart + positiveMod(x, thresholds.width);
    } else if (drawKind == TransformedSourceKind) {
        gradientX = x;
        gdx = int64_t(x) - sourceOriginX;
    } else if (drawKind == TiledSourceKind && sourceRow) {
        const int64_t c = positiveMod(int64_t(x) - sourceOriginX, sourceWidth);
        sourcePixel = sourceRow + c * sourceBytesPerPixel;
        if (sourceMaskRow)
            sourceMaskByte = sourceMaskRow + c / 8;
        // Column 10 is bit value 4 of mask byte 1.
        sourceMaskBit = uint8_t(1u << (c % 8));
    }
}

// n may be negative or exceed the width. One shift by w covers short moves and the modulo the
// rest: in cells 16 to 23, cell 22 with n = 20 goes to 42, then 34, then 18.
void DrawToImageStateBase::moveCell(int64_t n)
{
    const int64_t w = thresholds.width;
    if (w < 1)
        return;
    cell += n;
    if (cell >= cellRowEnd) {
        cell -= w;
        if (cell >= cellRowEnd)
            cell = cellRowStart + positiveMod(cell - cellRowStart, w);
    } else if (cell < cellRowStart) {
        cell += w;
        if (cell < cellRowStart)
            cell = cellRowStart + positiveMod(cell - cellRowStart, w);
    }
}

// eightfoldDx is a multiple of 8, so the division by 4 is exact and gives the doubled offset. D2
// is rebuilt from it and equals the result of n single steps.
void DrawToImageStateBase::advanceCircular(int n)
{
    eightfoldDx += 8 * int64_t(n);
    const int64_t d = eightfoldDx / 4;
    D2 = d * d + doubledDy * doubledDy;
}

// The number in these names is the geometry class. The level of class 0 is constant, so just the
// threshold cell moves.
void DrawToImageStateBase::advancePatternRow_shape0(int n)
{
    moveCell(n);
}

void DrawToImageStateBase::advancePatternRow_shape1(int n)
{
    moveCell(n);
    gdx += n;
}

void DrawToImageStateBase::advancePatternRow_shape2(int n)
{
    moveCell(n);
    gdx += n;
}

void DrawToImageStateBase::advancePatternRow_shape11(int n)
{
    moveCell(n);
    gradientX += n;
}

void DrawToImageStateBase::advancePatternRow_shape12(int n)
{
    moveCell(n);
    columnIndex += n;
}

void DrawToImageStateBase::advancePatternRow_shape13(int n)
{
    moveCell(n);
}

void DrawToImageStateBase::advancePatternRow_shape14(int n)
{
    moveCell(n);
    gdx += n;
}

void DrawToImageStateBase::advancePatternRow_shape15(int n)
{
    moveCell(n);
    advanceCircular(n);
}

// Must leave the same state as n calls of stepOnePixel, so a change to one belongs in both. A
// tiled source is stepped in a loop, so a negative n does not move it.
void DrawToImageStateBase::advanceGradientByPixels(int n)
{
    if (drawKind == TransformedSourceKind) {
        gdx += n;
        return;
    }
    if (drawKind == TiledSourceKind) {
        for (int i = 0; i < n; ++i)
            tiledSourceStep();
        return;
    }
    if (drawKind != GradientKind)
        return;
    dispatchColourChoiceMode(colourChoiceMode, [&](auto tag) {
        constexpr ColourChoiceMode mode = decltype(tag)::value;
        if constexpr (mode == ThresholdWindowMode) {
            switch (geometryClass) {
            case 0:
                return advancePatternRow_shape0(n);
            case 1:
                return advancePatternRow_shape1(n);
            case 2:
                return advancePatternRow_shape2(n);
            case 11:
                return advancePatternRow_shape11(n);
            case 12:
                return advancePatternRow_shape12(n);
            case 13:
                return advancePatternRow_shape13(n);
            case 14:
                return advancePatternRow_shape14(n);
            case 15:
                return advancePatternRow_shape15(n);
            default:
                return;
            }
        } else {
            if constexpr (mode == ErrorDiffusionMode)
                gradientX += n;
            switch (geometryClass) {
            case 1:
            case 2:
            case 14:
                gdx += n;
                break;
            case 11:
                // ErrorDiffusionMode has already moved gradientX above; a second addition would
                // count the pixels twice.
                if constexpr (mode != ErrorDiffusionMode)
                    gradientX += n;
                break;
            case 12:
                columnIndex += n;
                if constexpr (mode == IsoLinesMode)
                    boundaryIndex += n;
                break;
            case 15:
                // IsoLinesMode moves doubledDx alone, so D2 and eightfoldDx then hold only for the
                // column of the last seek.
                if constexpr (mode == IsoLinesMode)
                    doubledDx += 2 * int64_t(n);
                else
                    advanceCircular(n);
                break;
            default:
                break;
            }
        }
    });
}

void DrawToImageStateBase::stepOnePixel()
{
    if (drawKind == TransformedSourceKind) {
        ++gdx;
        return;
    }
    if (drawKind == TiledSourceKind) {
        tiledSourceStep();
        return;
    }
    if (drawKind != GradientKind)
        return;
    dispatchColourChoiceMode(colourChoiceMode, [&](auto tag) {
        constexpr ColourChoiceMode mode = decltype(tag)::value;
        if constexpr (mode == ThresholdWindowMode) {
            // cell starts inside the row and moves by one, so testing for equality is enough to
            // catch the wrap.
            if (thresholds.width >= 1 && ++cell == cellRowEnd)
                cell = cellRowStart;
        }
        if constexpr (mode == ErrorDiffusionMode)
            ++gradientX;
        else if (geometryClass == 11)
            ++gradientX;
        switch (geometryClass) {
        case 1:
        case 2:
        case 14:
            ++gdx;
            break;
        case 12:
            ++columnIndex;
            if constexpr (mode == IsoLinesMode)
                ++boundaryIndex;
            break;
        case 15:
            if constexpr (mode == IsoLinesMode) {
                doubledDx += 2;
            } else {
                // Going from 2k to 2k + 2 adds 8k + 4 to the square, and eightfoldDx is 8k. With k
                // = 3 and D2 = 100, D2 becomes 128. eightfoldDx must change afterwards, as the sum
                // needs its old value.
                D2 += eightfoldDx + 4;
                eightfoldDx += 8;
            }
            break;
        default:
            break;
        }
    });
}

void DrawToImageStateBase::tiledSourceStep()
{
    if (!sourceRow)
        return;
    sourcePixel += sourceBytesPerPixel;
    // The wrap is tested before the mask bit because a row may end within a mask byte: with a
    // width of 10, the step after column 9 returns to byte 0, bit 0.
    if (sourcePixel - sourceRow >= sourceBytesPerPixel * sourceWidth) {
        sourcePixel = sourceRow;
        sourceMaskByte = sourceMaskRow;
        sourceMaskBit = 1;
    } else if (sourceMaskBit == 0x80) {
        if (sourceMaskByte)
            ++sourceMaskByte;
        sourceMaskBit = 1;
    } else {
        sourceMaskBit = uint8_t(sourceMaskBit << 1);
    }
}

// Mask bits are LSB first, so 0x80 is the last pixel of a byte. The row's end is not known here;
// the caller must stay within the mask.
void DrawToImageStateBase::maskCursorStepForward()
{
    if (!hasMask)
        return;
    if (maskBit == 0x80) {
        ++maskByte;
        maskBit = 1;
    } else {
        maskBit = uint8_t(maskBit << 1);
    }
}

// Undoes one forward step: from the lowest bit it goes to the top bit of the previous byte.
void DrawToImageStateBase::maskCursorStepBack()
{
    if (!hasMask)
        return;
    if (maskBit == 1) {
        --maskByte;
        maskBit = 0x80;
    } else {
        maskBit = uint8_t(maskBit >> 1);
    }
}
