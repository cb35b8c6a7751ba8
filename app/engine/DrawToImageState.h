// The per-draw painting state: what the traversal, span writers, colour
// choosers and pixel writers of one rectangle pair read and move.
#pragma once

#include "core/Geometry.h"
#include "engine/ColourChoiceModes.h"
#include "raster/DrawToImageConfig.h"
#include "image/KanvoxImage.h"
#include "raster/DitherTables.h"
#include "raster/SpanRows.h"
#include "raster/TileTransform.h"

#include <QImage>
#include <QPoint>
#include <QTransform>
#include <QtGui/qrgb.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace preview_rows {
class RowRuns;
}

class DiffusedErrors;
class DistanceField;
class KanvoxDraw;
class KanvoxRegion;
class KanvoxSpansImage;
struct SpanRowTable;
class KanvoxSpansImageSet;
class Layer;

struct ColourRecord {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255, opacity = 255;
};

// One entry of a gradient's run through the colour map.
struct ColourMapRunEntry {
    uint8_t index = 0;
    bool transparent = false;
    bool clearsMask = false;
};

enum DrawKind : int32_t { SolidColourKind = 0, TiledSourceKind = 1, GradientKind = 2, TransformedSourceKind = 3 };

// Filled by the driver per rectangle pair. Clip ends are exclusive.
struct DrawToImageParams {
    KanvoxDraw *engine = nullptr;
    Layer *layer = nullptr;
    int32_t clipXStart = 0, clipXEnd = 0, clipYStart = 0, clipYEnd = 0;
    int32_t targetX = 0, targetY = 0; // layer-image position of (canvasX, canvasY)
    int32_t canvasX = 0, canvasY = 0;
    int32_t oversampling = 1;
    uint8_t colIndex = 0, altColIndex = 0;
    bool colTransparent = false, altColTransparent = false;
    bool colClearsMask = false, altColClearsMask = false;
    bool setDrawnNontransparentPixelsInMask = false;
    bool restrictRows = false;
    int32_t firstRow = 0, lastRow = -1;
    bool startsAtAreaTop = true, endsAtAreaBottom = true;
    ColourRecord col, altCol;
    std::vector<ColourMapRunEntry> colourMapRun;
    const QImage *canvasBitmap = nullptr;
    const uint8_t *canvasFirstRow = nullptr;
    int32_t canvasBytesPerLine = 0;
    int32_t canvasKind = 2; // 0 1-bit LSB first, 1 8-bit alpha, 2 none
    bool backgroundCopy = true;
    int32_t imageWidth = 0, imageHeight = 0;
    uint8_t *imageBase = nullptr;
    int64_t bytesPerLine = 0;
    int32_t bytesPerPixel = 1;
    uint8_t *imageEnd = nullptr;
    const uint8_t *backgroundBase = nullptr, *backgroundEnd = nullptr;
    uint8_t *maskBase = nullptr; // null: the draw leaves the mask alone
    int64_t maskBytesPerLine = 0;
    uint8_t *maskEnd = nullptr;
    KanvoxSpansImageSet *spansSet = nullptr;
    bool ownsSpansSet = false;
    int32_t drawKind = SolidColourKind;
    int32_t gradientType = 0;
    int32_t colourChoiceMode = 0; // the GradientPattern until the state maps it
    int32_t gradientScale = 0;
    int32_t gradientOverColourMap = 0;
    int32_t geometryClass = 0;
    int32_t penWidth = 0, penHeight = 0;
    int32_t sourceWidth = 1, sourceHeight = 1;
    const QRgb *sourceColourTable = nullptr;
    int64_t sourceBytesPerLine = 0, sourceBitsPerPixel = 0, sourceBytesPerPixel = 0;
    const uint8_t *sourcePixels = nullptr;
    const uint8_t *sourceMask = nullptr;
    int64_t sourceMaskBytesPerLine = 0;
    const uint8_t *sourceIndexMap = nullptr; // 256 bytes
    int32_t sourceOffsetX = 0, sourceOffsetY = 0;
    int32_t sourceAnchor = 0; // 0 image lower left, 1 area lower left, other image origin
    QTransform sourceTransform;
    bool sourceAntialiasing = false;
    int32_t sourceSupersampling = 4;
    KanvoxImage weaveImage;
    QImage weaveMask;
    std::map<int, QPoint> controlPoints;
    double startFraction = 0.0, endFraction = 1.0;
    int32_t margins[4] = {10, 30, 10, 0}; // left, top, right, bottom
    int32_t precomputationsCacheMode = WithoutCache;
    DiffusedErrorsHolder *diffusedErrorsHolder = nullptr;
    std::shared_ptr<KanvoxRegion> clipRegionImgCoords;
    std::shared_ptr<KanvoxRegion> gradientComputeAreaInLayerImageCoords;
    CoveredRows *coveredRows = nullptr; // caller-owned
    // Caller-owned: a draw of one unmoved spans image without oversampling
    // paints these runs (layer image coordinates) of its rows instead of
    // the canvas's.
    const preview_rows::RowRuns *onlyRuns = nullptr;
    // Caller-owned: pixels (layer image coordinates) that already hold
    // this draw's opaque solid colour whole. An oversampled draw of one
    // unmoved spans image does not paint them again where it covers them
    // whole; partly covered pixels are painted as ever.
    const preview_rows::RowRuns *keptWhole = nullptr;
};

struct GradientLevelRecord {
    int64_t level = 0;
    double position = 0.0;
    double directionX = 0.0;
    double directionY = 0.0;
};

struct ThresholdCell {
    int64_t low = 0, high = 0, range = 0;
};

// width x height cells, row by row; shared when it is the ordered table.
struct ThresholdTable {
    int32_t width = 0, height = 0;
    std::shared_ptr<const std::vector<ThresholdCell>> cells;

    bool isEmpty() const { return !cells || cells->empty(); }
    const ThresholdCell &at(int64_t i) const { return (*cells)[size_t(i)]; }
    // The 256 x 256 ordered table, built once per process.
    static ThresholdTable ordered();
    // One cell that behaves as random dots.
    static ThresholdTable randomDots();
    // Rows of col spreading from the dark pixels of an 8-bit indexed weave
    // image (outside its mask: light); empty for any other image.
    // The same set pixels as the last call give the last table again.
    static ThresholdTable buildFromWeaveImage(const KanvoxImage &weave, const QImage *mask);
    // Tables built so far in the process (not those given again).
    static int64_t weaveTablesBuiltCount();
    // Weaves whose set pixels were worked out so far in the process (not
    // those whose pixels, colour table and mask were the last call's).
    static int64_t weavesWorkedOutCount();
};

class DrawToImageStateBase : public DrawToImageParams {
public:
    static constexpr int32_t maxLevel = 32767;

    explicit DrawToImageStateBase(const DrawToImageParams &p);
    ~DrawToImageStateBase();
    DrawToImageStateBase(const DrawToImageStateBase &) = delete;
    DrawToImageStateBase &operator=(const DrawToImageStateBase &) = delete;

    // Geometry; canvas pixel (x, y) is image pixel (x + columnOffset, y + rowOffset).
    int32_t columnOffset = 0, rowOffset = 0, clipWidth = 0, clipHeight = 0;
    int32_t osClipXStart = 0, osClipYStart = 0, osClipXEnd = 0, osClipYEnd = 0;
    int64_t osClipWidth = 0, osClipHeight = 0;
    AxisParallelRect osClipRect;
    int32_t oversamplingShift = 0, oversamplingMask = 0;
    // The canvas's bounding box, oversampled units; looked for only where
    // something is placed by it (not for a solid colour): otherwise, and
    // for an empty canvas, the clip's.
    AxisParallelRect shapeBox;
    bool hasShape = false;
    AxisParallelRect area;     // the gradient area, pixels
    AxisParallelRect bandArea; // area limited to the band of rows
    int32_t W = 0, H = 0, halfW = 0, halfH = 0, halfW1 = 0, halfH1 = 0;
    double Wd = 0, Hd = 0, halfWd = 0, halfHd = 0;
    int32_t centreX = 0, centreY = 0, dxArea = 0, dyArea = 0;
    double dxAreaD = 0, dyAreaD = 0, halfDxAreaD = 0, halfDyAreaD = 0;
    int32_t leftMargin = 0, topMargin = 0, rightMargin = 0, bottomMargin = 0;
    int32_t X0 = 0, X1 = 0, widenedWidth = 0, widenedHalf = 0, widenedHalf1 = 0, widenedMid = 0, widenedSpan = 0;

    // Modes.
    int32_t colOpaque = 0;
    int32_t maskMode = 2;
    int32_t protectedMode = 0;
    int32_t xStep = 1, yStep = 1;

    // Levels.
    int32_t startLevel = 0, endLevel = maxLevel;
    double exactStartLevel = 0.0, exactEndLevel = double(maxLevel);
    double fractionSpan = 1.0, spanFactor = 1.0;
    bool zeroSpan = false, crossesHalf = false, reversed = false;
    int64_t currentLevel = maxLevel;

    // Geometry of the gradient.
    int32_t x0 = 0, y0 = 0;
    int64_t ux = 0, uy = 0;
    double uLen2 = 0, uLen2Half = 0, uLen = 0, uLenHalf = 0;
    int32_t cx = 0, cy = 0;
    double a = 0, b = 0, r = 0;
    int64_t R2 = 0;
    double R2d = 0;
    double directionFactor = 1.0, gradientLength = 1.0, contourWidth = 0.0;
    std::vector<GradientLevelRecord> columnTable, columnBoundaryTable, rowTable, rowBoundaryTable;

    // Gradient cursor.
    int32_t gradientX = 0;
    int64_t gdx = 0, gdy = 0;
    int64_t doubledDx = 0, eightfoldDx = 0, D2 = 0;
    int64_t doubledDy = 0, eightfoldDy = 0, squareBelow = 0, square = 0, squareAbove = 0;
    int64_t columnIndex = 0, boundaryIndex = 0; // into the column tables
    GradientLevelRecord rowAbove, rowCentre, rowBelow;
    int32_t currentRowY = 0;
    bool rowValid = false;

    // Contour.
    DistanceField *distanceField = nullptr;
    std::unique_ptr<DistanceField> ownedDistanceField;

    // Patterns.
    ThresholdTable thresholds;
    int64_t cellRowStart = 0, cellRowEnd = 0, cell = 0;
    ErrorDiffusionKernel kernel;
    int64_t errorDivisor = 1, roundingBias = 0;
    DiffusedErrors *diffusedErrors = nullptr;

    // Source. The index table maps a source index to the layer index it paints.
    uint32_t sourceIndexTable[256] = {};
    int64_t sourceRowLength = 0, sourceLastPixelOffset = 0, sourceMaskRowLength = 0, sourceMaskLastByte = 0;
    uint8_t sourceLastMaskBit = 1;
    std::vector<QRgb> sourcePalette;
    int32_t sourceOriginX = 0, sourceOriginY = 0;
    const uint8_t *sourceRow = nullptr, *sourcePixel = nullptr;
    const uint8_t *sourceMaskRow = nullptr, *sourceMaskByte = nullptr;
    uint8_t sourceMaskBit = 1;

    // Target, background and drawn-pixel mask cursors.
    uint8_t *target = nullptr;
    const uint8_t *background = nullptr;
    uint8_t *maskByte = nullptr;
    uint8_t maskBit = 1;
    bool maskChanged = false;
    bool hasMask = false;
    int32_t currentCoverage = 255;

    // Traversal: the canvas node being drawn and the current row.
    TileTransform tileTransform;
    int32_t tileOffsetX = 0, tileOffsetY = 0;
    uint32_t tileFlags = 0;
    int32_t rowY = 0, gradientY = 0;
    uint8_t *targetRowStart = nullptr;           // image column 0 of the row
    const uint8_t *backgroundRowStart = nullptr; // same column of the background
    uint8_t *maskRowStart = nullptr;
    // Row-ordered error diffusion: the region grown by the margins.
    std::unique_ptr<KanvoxSpansImage> ownedRowOrderedSpans;
    const KanvoxSpansImage *rowOrderedSpans = nullptr;
    int32_t rowOrderedRowOffset = 0;

    // Points the row pointers at image row y + rowOffset.
    void setRow(int y);
    // The target pixel of canvas column x in the current row.
    uint8_t *targetAt(int x) const { return targetRowStart + int64_t(x + columnOffset) * bytesPerPixel; }
    const uint8_t *backgroundAt(int x) const
    {
        return backgroundRowStart + int64_t(x + columnOffset) * bytesPerPixel;
    }
    // The drawn-pixel mask cursor on canvas column x of the current row.
    void placeMaskCursor(int x);
    // The gradient x of canvas column x in the node being drawn.
    int gradientXOf(int x) const
    {
        return (tileFlags & TileTransform::MirrorHor) ? tileOffsetX - (x + columnOffset)
                                                      : tileOffsetX + (x + columnOffset);
    }
    // Keeps the clip inside the target, background and mask images.
    void clipToImage();

    // Source colours of the current pixel. 8-bit readers give the layer
    // index, or 0x100 when the source hides the pixel; true-colour readers
    // the colour (R, G, B, A from bit 0) with the opacity in bits 32-39.
    int sourceIndexAtCursor() const;
    int transformedSourceIndex() const;
    uint64_t tiledSourceColor() const;
    uint64_t transformedSourceSample(double ox, double oy) const;
    uint64_t transformedSourceColor() const;
    // The source pixel under the current pixel moved by (ox, oy); false when
    // the source mask hides it.
    bool transformedSourcePixel(double ox, double oy, const uint8_t *&pixel) const;
    uint64_t sourcePixelColor(const uint8_t *pixel) const;

    // Interpolated level of position t, from the exact levels.
    int64_t interpolate(double t) const;
    int64_t ellipticGradientLevel() const;
    int64_t circularGradientLevel() const;
    int64_t linearAnyDirectionGradientLevel() const;
    int64_t bilinearAnyDirectionGradientLevel() const;
    int64_t contourDistanceLevel(const DistanceFieldTypes::PixelRecord &d, double &weight) const;
    // The level of the pixel under the cursor, by geometry class.
    int64_t levelAtCursor() const;
    const GradientLevelRecord *columnRecord() const;
    const GradientLevelRecord *boundaryRecord() const;

    void gradientBeginRow(int y);
    void gradientSeekX(int x);
    void advanceGradientByPixels(int n);
    // One pixel to the right, as a painter steps.
    void stepOnePixel();
    void advancePatternRow_shape0(int n);
    void advancePatternRow_shape1(int n);
    void advancePatternRow_shape2(int n);
    void advancePatternRow_shape11(int n);
    void advancePatternRow_shape12(int n);
    void advancePatternRow_shape13(int n);
    void advancePatternRow_shape14(int n);
    void advancePatternRow_shape15(int n);
    void tiledSourceStep();

    // Colour choice: the error-diffusion step of the pixel at gradient x
    // (altCol and nothing changed outside the error rows), and the choice
    // that the row's diffusion walk stored for it.
    IsColOrAltCol errorDiffusionChoice(int64_t level);
    IsColOrAltCol choiceRowAt(int64_t x) const;
    // The diffusion walk of gradient row y over gradient x from x0 to x1 in
    // increasing order; levels by the geometry class, through the band
    // closeness with the colour map of runLength entries.
    void diffuseChoiceRow(int y, int64_t x0, int64_t x1, int64_t runLength);
    // Last gradient row the walk filled (fallback paths fill each row once).
    int64_t diffusedChoiceRow = INT64_MIN;

    void setMaskBit()
    {
        *maskByte |= maskBit;
        maskChanged = true;
    }
    void clearMaskBit()
    {
        *maskByte &= uint8_t(~maskBit);
        maskChanged = true;
    }
    void maskCursorStepForward();
    void maskCursorStepBack();
    // k >= 0 pixels to the right.
    void maskCursorSkip(int64_t k);

private:
    void setUpArea();
    void setUpLevels();
    void setUpPatterns();
    void setUpGeometry();
    void setUpLevelTables();
    void setUpContour();
    void setUpSource();
    void moveCell(int64_t n);
    void advanceCircular(int n);
};

// Band of level L in a colour-map run of B bands (last band B - 1), and the
// level's closeness to the band's odd entry on 0..32767 (through pos, the
// place inside the band). Negative levels count as 0.
inline uint64_t colourMapBand(int64_t level, uint64_t B, uint64_t &pos)
{
    const uint64_t L = level < 0 ? 0 : uint64_t(level);
    const uint64_t c = std::min<uint64_t>(B - 1, L * B / 32767);
    pos = std::min<uint64_t>(32767, (L - c * 32767 / B) * B);
    return c;
}
inline uint64_t bandCloseness(uint64_t band, uint64_t pos)
{
    return (band & 1) ? 32767 - pos : pos;
}

// Layout of 8-bit indexed layers.
struct IndexedLayout {
    ColourMapRunEntry colEntry, altColEntry;
    uint8_t solidCol = 0, solidAltCol = 0;
    uint8_t indexPair[2] = {0, 0};
    uint64_t fill8 = 0;
    uint32_t fill4 = 0;
    uint16_t fill2 = 0;
    bool protectedTable[256] = {};
    uint8_t colTranslation[256] = {};
    uint8_t altColTranslation[256] = {};
    std::vector<uint16_t> twoPixelTranslation; // 65536 entries with protected colours
    std::vector<ColourMapRunEntry> run;
    uint64_t bandCount = 0, lastBand = 0;
    double bandCountD = 0, lastBandD = 0;
    // Ordered thresholds of the smooth blend, which dithers on this layout.
    ThresholdTable blendThresholds;
};

// The smooth blend's threshold at the image position of the target cursor
// (one half without a table or a row).
inline int64_t blendThreshold(const DrawToImageStateBase &s, const IndexedLayout &l)
{
    if (l.blendThresholds.isEmpty() || !s.targetRowStart)
        return 16383;
    const int64_t x = s.target - s.targetRowStart, y = int64_t(s.rowY) + s.rowOffset;
    return l.blendThresholds.at((y & 255) * 256 + (x & 255)).low;
}

// Layout of 24-bit and 32-bit layers; colours as R | G << 8 | B << 16 | A << 24.
struct TrueColourLayout {
    uint32_t colColour = 0, altColColour = 0;
    uint8_t colOpacity = 255, altColOpacity = 255;
    uint32_t colColour2 = 0, altColColour2 = 0;
    uint8_t colOpacity2 = 255, altColOpacity2 = 255;
    uint64_t bandCount = 0, lastBand = 0;
    double bandCountD = 0, lastBandD = 0;
    uint8_t pattern16[16] = {};
    uint8_t pattern8[3][8] = {};
    uint64_t pattern64 = 0;
};

template <int BytesPerPixel>
struct LayoutFor {
    using type = TrueColourLayout;
};
template <>
struct LayoutFor<1> {
    using type = IndexedLayout;
};

// Painting direction of a span: target, background and mask cursors move
// right or left; gradient and source cursors always move forward.
struct LeftToRight {
    static constexpr int step = 1;
};
struct RightToLeft {
    static constexpr int step = -1;
};

struct OversamplingAccumulator;

template <int BytesPerPixel>
class DrawToImageState : public DrawToImageStateBase {
public:
    using Layout = typename LayoutFor<BytesPerPixel>::type;
    explicit DrawToImageState(const DrawToImageParams &p) : DrawToImageStateBase(p) {}

    Layout layout;
    // Colour records, tables, col opaque and mask mode of this layout.
    void setUpLayout();

    // Paints the clip range of the canvas into the layer.
    void drawAll();
    void drawMaskRuns();
    void drawCanvasNode(OversamplingAccumulator &acc);
    void drawCoverageCanvasNode(OversamplingAccumulator &acc, int y);
    // Error diffusion without oversampling: the row span table (from the
    // engine's cache or built) and its grown region, then the rows in order.
    void prepareRowOrderedRegion();
    // Contour gradient: the distance field's rows of the gradient area in
    // increasing order, each span list with its primary and further pieces.
    void drawContourRows();
    // One piece of a contour row; paints nothing until the contour span
    // lists of the layout exist.
    void drawContourSpanList(const DistanceFieldTypes::Span &span, const SecondaryCoordSpan &piece);

    // Span writers: columns x0..x1 of the current row, gx the position of x0.
    void drawSpanIndexed8(int x0, int x1, int gx);
    void drawSpanRgb24(int x0, int x1, int gx);
    void drawSpanArgb32(int x0, int x1, int gx);
    void drawSpan(int x0, int x1, int gx)
    {
        if constexpr (BytesPerPixel == 1)
            drawSpanIndexed8(x0, x1, gx);
        else if constexpr (BytesPerPixel == 3)
            drawSpanRgb24(x0, x1, gx);
        else
            drawSpanArgb32(x0, x1, gx);
    }

    // From the target cursor to end (inclusive) in the painting direction.
    void dispatchSpan(LeftToRight, uint8_t *last);
    void dispatchSpan(RightToLeft, uint8_t *first);
    void dispatchGradientSpan(LeftToRight, uint8_t *last);
    void dispatchGradientSpan(RightToLeft, uint8_t *first);
    // One coverage byte per pixel from the cursors on; the right-to-left
    // form walks from last down to first.
    void dispatchCoverageRow(LeftToRight, const uint8_t *first, const uint8_t *last);
    void dispatchCoverageRow(RightToLeft, const uint8_t *last, const uint8_t *first);

    // 8-bit plain gradient span in the first gradient colour (smooth blend
    // over two colours), background-aware, mask per pixel; classes 0, 13,
    // 11, 12, 1 and 2 advance their gradient state.
    void paintPlainSpan(LeftToRight, uint8_t *last);
    void paintPlainSpan(RightToLeft, uint8_t *first);

    // 8-bit single-pixel writers at the target cursor; bit 0 of clearsMask.
    void writeIndexedPixel(int index, unsigned clearsMask);
    void writeIndexedPixelUnlessProtected(int index, unsigned clearsMask);
};

void setUpTrueColourLayout(DrawToImageStateBase &s, TrueColourLayout &l, int bytesPerPixel);

template <>
void DrawToImageState<1>::setUpLayout();
template <>
void DrawToImageState<3>::setUpLayout();
template <>
void DrawToImageState<4>::setUpLayout();

#define DSN_DECLARE_LAYOUT_MEMBERS(B)                                                                            \
    template <>                                                                                                    \
    void DrawToImageState<B>::drawAll();                                                                           \
    template <>                                                                                                    \
    void DrawToImageState<B>::drawMaskRuns();                                                                      \
    template <>                                                                                                    \
    void DrawToImageState<B>::drawCanvasNode(OversamplingAccumulator &);                                           \
    template <>                                                                                                    \
    void DrawToImageState<B>::drawCoverageCanvasNode(OversamplingAccumulator &, int);                              \
    template <>                                                                                                    \
    void DrawToImageState<B>::prepareRowOrderedRegion();                                                           \
    template <>                                                                                                    \
    void DrawToImageState<B>::drawContourRows();                                                                   \
    template <>                                                                                                    \
    void DrawToImageState<B>::dispatchSpan(LeftToRight, uint8_t *);                                                \
    template <>                                                                                                    \
    void DrawToImageState<B>::dispatchSpan(RightToLeft, uint8_t *);                                                \
    template <>                                                                                                    \
    void DrawToImageState<B>::dispatchCoverageRow(LeftToRight, const uint8_t *, const uint8_t *);                  \
    template <>                                                                                                    \
    void DrawToImageState<B>::dispatchCoverageRow(RightToLeft, const uint8_t *, const uint8_t *);

DSN_DECLARE_LAYOUT_MEMBERS(1)
DSN_DECLARE_LAYOUT_MEMBERS(3)
DSN_DECLARE_LAYOUT_MEMBERS(4)
#undef DSN_DECLARE_LAYOUT_MEMBERS

template <>
void DrawToImageState<1>::drawSpanIndexed8(int, int, int);
template <>
void DrawToImageState<3>::drawSpanRgb24(int, int, int);
template <>
void DrawToImageState<4>::drawSpanArgb32(int, int, int);
template <>
void DrawToImageState<1>::dispatchGradientSpan(LeftToRight, uint8_t *);
template <>
void DrawToImageState<1>::dispatchGradientSpan(RightToLeft, uint8_t *);
template <>
void DrawToImageState<1>::drawContourSpanList(const DistanceFieldTypes::Span &, const SecondaryCoordSpan &);
template <>
void DrawToImageState<3>::drawContourSpanList(const DistanceFieldTypes::Span &, const SecondaryCoordSpan &);
template <>
void DrawToImageState<4>::drawContourSpanList(const DistanceFieldTypes::Span &, const SecondaryCoordSpan &);
template <>
void DrawToImageState<1>::paintPlainSpan(LeftToRight, uint8_t *);
template <>
void DrawToImageState<1>::paintPlainSpan(RightToLeft, uint8_t *);
template <>
void DrawToImageState<1>::writeIndexedPixel(int, unsigned);
template <>
void DrawToImageState<1>::writeIndexedPixelUnlessProtected(int, unsigned);

// Frees the table and nulls the owner's pointer; a null pointer is left alone.
void deleteSpanRowTable(SpanRowTable **owner);

extern template class DrawToImageState<1>;
extern template class DrawToImageState<3>;
extern template class DrawToImageState<4>;
