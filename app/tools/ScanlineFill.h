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

// A search stack in blocks of equal size: it never moves what it holds, so
// growing costs no copy and no second array, and one emptied block is kept
// for the next push.
template <class T>
class BlockStack {
public:
    static constexpr size_t kBlock = size_t(1) << 15;

    bool empty() const { return m_top == m_base && m_below == 0; }
    size_t size() const { return m_below * kBlock + size_t(m_top - m_base); }
    void push(const T &v)
    {
        if (m_top == m_limit)
            nextBlock();
        *m_top++ = v;
    }
    T pop()
    {
        if (m_top == m_base)
            previousBlock();
        return *--m_top;
    }
    void release()
    {
        m_blocks.clear();
        m_blocks.shrink_to_fit();
        m_below = 0;
        m_base = m_top = m_limit = nullptr;
    }

private:
    void nextBlock()
    {
        if (m_base)
            ++m_below;
        if (m_blocks.size() == m_below)
            m_blocks.emplace_back(new T[kBlock]);
        m_base = m_top = m_blocks[m_below].get();
        m_limit = m_base + kBlock;
    }
    // The block left empty is kept, any above it dropped.
    void previousBlock()
    {
        m_blocks.resize(m_below + 1);
        --m_below;
        m_base = m_blocks[m_below].get();
        m_top = m_limit = m_base + kBlock;
    }

    std::vector<std::unique_ptr<T[]>> m_blocks;
    size_t m_below = 0; // full blocks under the one on top
    T *m_base = nullptr, *m_top = nullptr, *m_limit = nullptr;
};

// A search record of an image whose sides fit in 16 bits, in half the room.
struct PackedFillSpan {
    uint16_t y, x1, x2, flags, px1, px2;

    static bool fits(int width, int height) { return width <= 65536 && height <= 65536; }
    static PackedFillSpan pack(const FillSpan &s)
    {
        return {uint16_t(s.y), uint16_t(s.x1), uint16_t(s.x2), s.flags, uint16_t(s.px1), uint16_t(s.px2)};
    }
    FillSpan unpack() const
    {
        FillSpan s;
        s.y = y, s.x1 = x1, s.x2 = x2, s.flags = flags, s.px1 = px1, s.px2 = px2;
        return s;
    }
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
    // The search without tiles, over bit rows of free and taken columns.
    template <bool Eight, class Record>
    void searchBits(int sx, int sy);
    void pushTiledSpan(const TiledFillSpan &r);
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
        bool marked(int x) const { return bits[x >> 3] & (1u << (x & 7)); }
        bool passes(int x) const { return Test::passes(*test, pixels + int64_t(x) * step); }
        bool qualifies(int x) const { return !marked(x) && passes(x); }
        // The first unmarked column from x on, past last when there is none
        // up to it: marked stretches are passed a byte at a time.
        int nextUnmarked(int x, int last) const
        {
            while (x <= last) {
                const unsigned rest = unsigned(bits[x >> 3]) >> (x & 7);
                if (rest != (0xFFu >> (x & 7)))
                    return x + __builtin_ctz(~rest);
                x = (x | 7) + 1;
            }
            return x;
        }
    };
    Row row(int y) const
    {
        return Row{params.bits + int64_t(y) * params.bytesPerLine, test.pixels + int64_t(y) * test.bytesPerLine,
                   Test::step(test), &test};
    }
    bool qualifies(int x, int y) const { return row(y).qualifies(x); }
};

// Runs of set bits handed over 64 columns at a time, left to right; a run
// may go on across words.
template <class V>
class BitRunCollectorOf {
public:
    explicit BitRunCollectorOf(V &out) : m_out(out) { out.clear(); }
    // Bit k of w is column base + k.
    void add(uint64_t w, int32_t base)
    {
        // A set bit marks a column where a run starts or the one after a run.
        uint64_t t = w ^ ((w << 1) | m_carry);
        m_carry = w >> 63;
        while (t) {
            const int32_t x = base + __builtin_ctzll(t);
            t &= t - 1;
            if (m_in)
                m_out.emplace_back(m_start, x - 1);
            else
                m_start = x;
            m_in = !m_in;
        }
    }
    // Closes a run still open at column last.
    void finish(int32_t last)
    {
        if (m_in)
            m_out.emplace_back(m_start, last);
        m_in = false;
        m_carry = 0;
    }

private:
    V &m_out;
    bool m_in = false;
    int32_t m_start = 0;
    uint64_t m_carry = 0;
};
using BitRunCollector = BitRunCollectorOf<KanvoxSpansImage::Scanline::RunVector>;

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
