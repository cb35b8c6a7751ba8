// The fill tool's scan-line flood fill: a span-stack search that marks the
// connected fillable pixels of a layer's imageBuf in the layer's drawing
// canvas (1-bit image and spans image set), also across repeat tiles.
#pragma once

#include "core/Geometry.h"
#include "raster/DrawingParameters.h"
#include "raster/KanvoxSpansImage.h"
#include "tools/FillPixelTest.h"

#include <QPoint>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <vector>

class DrawOpSet;
class DrawingCanvas;
class Layer;
struct Tile;

enum FillSpanFlag : uint16_t {
    ExtendLeft = 0x01,
    ExtendRight = 0x02,
    ScanAbove = 0x04,
    ScanBelow = 0x08,
    ScanAboveOutsideParent = 0x10,
    ScanBelowOutsideParent = 0x20,
};

struct FillSpan {
    int32_t y = 0;
    int32_t x1 = 0;
    int32_t x2 = 0;
    uint16_t flags = 0;
    int32_t px1 = 0; // parent range, meaningful with an outside-parent flag
    int32_t px2 = 0;

    // The outside-parent flags become plain scans of their row.
    static uint16_t dropParentRange(uint16_t flags);
    void dropParentRange() { flags = dropParentRange(flags); }
    // ScanAbove <-> ScanBelow and the two outside-parent flags exchanged;
    // the extend flags kept, higher bits dropped.
    static uint16_t swapVertical(uint16_t flags);
};

// The fill tool's name for the same exchange.
inline unsigned mirrorSpanDirectionFlags(unsigned flags)
{
    return FillSpan::swapVertical(uint16_t(flags));
}

struct FillTileContext;
struct TiledFillPart;

// A record of a tiled fill: image coordinates in the copy of tile
// (tileColumn, tileRow).
struct TiledFillSpan : FillSpan {
    int32_t tileColumn = 0;
    int32_t tileRow = 0;

    // Moves the record to the tile beside the image's first (last) column;
    // true when the x direction flips.
    bool stepAcrossFirstColumn(const FillTileContext &c);
    bool stepAcrossLastColumn(const FillTileContext &c);

    // Moves the record (x1..x2 and its parent range) onto the tile row
    // above (below) of a brick repeat: one or two parts.
    int stepAcrossTopEdge(const FillTileContext &c, TiledFillPart out[2]) const;
    int stepAcrossBottomEdge(const FillTileContext &c, TiledFillPart out[2]) const;
    // Maps the columns from this record's tile onto the tiles of row
    // newRow, shifted sideways; y is left to the caller.
    int splitIntoOffsetRow(const FillTileContext &c, int newRow, TiledFillSpan out[2]) const;

private:
    bool stepAcrossColumn(const FillTileContext &c, int newColumn);
    int stepAcrossRow(const FillTileContext &c, int newRow, int screenY, TiledFillPart out[2]) const;
};

// One part of a record moved onto another tile row, and whether the
// vertical direction flips there.
struct TiledFillPart {
    TiledFillSpan span;
    bool verticalFlip = false;
};

struct FillTileContext {
    int xmax = 0, ymax = 0;
    int width = 0, height = 0;
    int64_t totalWidth = 0, totalHeight = 0;
    bool offsetX = false;
    bool offsetY = false;
    Fraction tileOffx, tileOffy;
    int tilex = 1, tiley = 1;
    const std::vector<Tile> *tiles = nullptr;

    const Tile &tile(int column, int row) const;
    int left(int column, int row) const;
    int top(int column, int row) const;
    // Null (with a warning line) when the configuration cannot be used.
    static bool fromLayer(const Layer &layer, FillTileContext &out);
};

template <class Test>
class ScanlineFill {
public:
    Layer *layer = nullptr;
    QPoint seed;
    DrawOpSet *drawSet = nullptr;
    DrawingParameters params;
    FillPixelTest test;
    int width = 0, height = 0;
    int xmax = -1, ymax = -1;
    std::vector<FillSpan> stack;
    std::vector<TiledFillSpan> tiledStack;
    AxisParallelRect box;
    bool boxValid = false;
    FillTileContext tiles;
    const Tile *lastTile = nullptr;

    // Across tiles, runs wait here per spans image and row, and go into the
    // spans images sorted when the search ends: far cheaper than one ordered
    // insert each. A fill without tiles reads its runs back from the marks.
    struct SpanBuffer {
        const Tile *tile = nullptr;
        KanvoxSpansImage *image = nullptr;
        std::vector<KanvoxSpansImage::Scanline::RunVector> rows;
    };
    std::vector<SpanBuffer> spanBuffers;
    int currentBuffer = -1;

    // A seed whose image point lies outside the image marks nothing.
    AxisParallelRect run(bool eightConnected, bool wholeImage);
    AxisParallelRect runTiled(bool eightConnected, bool wholeImage);

private:
    template <bool Tiled>
    bool takeSeedPoint(int &sx, int &sy);
    void fillWholeImage();
    void extendBox(int y, int x1, int x2);
    void bufferSpan(int y, int x1, int x2);
    void flushSpans();
    // The marks as they were before the search (empty when there were
    // none), the seed left out so that its run is recorded in any case.
    void keepMarksBefore(int sx, int sy);
    // Runs marked since keepMarksBefore, row by row into the spans image.
    void recordNewRuns();
    std::vector<uint8_t> marksBefore;
    bool hadMarks = false;
    void pushSpan(const FillSpan &r);
    void pushTiledSpan(const TiledFillSpan &r);
    template <bool Eight>
    void processSpan(const FillSpan &s);
    template <bool Eight>
    void processSpanTiled(const TiledFillSpan &s);
    template <bool Eight, bool Up, class Span>
    void scanRow(const Span &s, int y, int lo, int hi, int extentLeft, int extentRight);
    template <bool Eight, bool Up, class Span>
    void scanRowRanges(const Span &s, int y, int extentLeft, int extentRight);
    template <bool Eight>
    void scanAboveTiled(const TiledFillSpan &s, int left, int right);
    template <bool Eight>
    void scanBelowTiled(const TiledFillSpan &s, int left, int right);
    template <bool Eight, bool Up>
    void scanAcrossRowEdge(const TiledFillSpan &s, int left, int right);
    void crossFirstColumn(const TiledFillSpan &r);
    void crossLastColumn(const TiledFillSpan &r);
    void crossInto(TiledFillSpan c, bool flip, bool leftEdge);

    // One row's marks and pixels; a column qualifies when it is unmarked
    // and passes (the mark is tested first).
    struct Row {
        const uint8_t *bits;
        const uint8_t *pixels;
        int step;
        const FillPixelTest *test;
        bool qualifies(int x) const
        {
            return !(bits[x >> 3] & (1u << (x & 7))) && Test::passes(*test, pixels + int64_t(x) * step);
        }
    };
    Row row(int y) const
    {
        return Row{params.bits + int64_t(y) * params.bytesPerLine, test.pixels + int64_t(y) * test.bytesPerLine,
                   Test::step(test), &test};
    }
    bool qualifies(int x, int y) const { return row(y).qualifies(x); }
};

// The runs of one row of a 1-bit (LSB first) image set in now and clear in
// before (null: all clear), over the bytes b0..b1, in column order.
void newMarkedRuns(const uint8_t *now, const uint8_t *before, int b0, int b1,
                   KanvoxSpansImage::Scanline::RunVector &out);

// The parameters of a fill over the layer's canvas: the 1-bit image and,
// when in use, the spans image set with the untransformed spans image.
DrawingParameters paramsFromLayerCanvas(Layer *layer);

// The fill tool's members the driver reads (by value) and writes.
struct FillToolFields {
    bool fill8way = false;
    bool fillWholeImage = false;
    DrawOpSet *ops = nullptr;
    int button = 1; // Qt mouse button of the press, 1 = left
    QRegion *region = nullptr;
    bool *regionReady = nullptr;
};

// One fill with the given test: marks, stores the box as the region,
// previews it through the engine (allPreview) and sets regionReady. An
// unusable canvas or a seed outside the image gives an empty fill; running
// out of memory clears the canvas, beeps and previews nothing.
template <class Test>
void runScanlineFill(FillToolFields &tool, Layer *layer, QPoint seed, const FillPixelTest &test);

// The fill tool's fillNew: chooses the test by depth and settings, builds
// its data and runs the matching driver. Another depth: a warning line,
// nothing filled, regionReady cleared. Returns the stored region.
QRegion fillNewScanline(FillToolFields &tool, Layer *layer, QPoint seed, bool fillToBorder, int T);
