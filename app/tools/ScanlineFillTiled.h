// Bodies of the flood fill across repeat tiles, included only by the files
// that instantiate it for one pixel test.
#pragma once

#include "tools/ScanlineFillSearch.h"

#include "raster/Tile.h"
#include "raster/TileTransform.h"

// Takes a run: its bits are set before it goes on the stack, so later scans, which skip marked
// columns, don't push it again. It stays on the stack until its neighbours have been looked at.
template <class Test>
void ScanlineFill<Test>::pushTiledSpan(const TiledFillSpan &r)
{
    extendBox(r.y, r.x1, r.x2);
    const Tile *t = &tiles.tile(r.tileColumn, r.tileRow);
    // Consecutive runs often share a tile, so the buffer is looked up only when the tile changes.
    if (t != lastTile) {
        lastTile = t;
        currentBuffer = -1;
        for (size_t i = 0; i < spanBuffers.size(); ++i)
            if (spanBuffers[i].tile == t)
                currentBuffer = int(i);
        // A tile without a buffer has its transform selected first, as that decides
        // currentSpansImage. If that is null, currentBuffer stays -1 and bufferSpan drops the run,
        // while the canvas bits are still set.
        if (currentBuffer < 0) {
            params.selectTileTransform(TileTransform::mapPoint(QPoint(0, 0), *t, QSize(width, height)));
            if (params.currentSpansImage) {
                spanBuffers.push_back({t, params.currentSpansImage, {}});
                // One list of runs for each image row; a negative height is held at 0, as it would
                // turn into a huge size_t.
                spanBuffers.back().rows.resize(size_t(std::max(params.currentSpansImage->height(), 0)));
                currentBuffer = int(spanBuffers.size()) - 1;
            }
        }
    }
    params.setSpanBits(r.y, r.x1, r.x2);
    bufferSpan(r.y, r.x1, r.x2);
    tiledStack.push_back(r);
}

template <class Test>
AxisParallelRect ScanlineFill<Test>::runTiled(bool eightConnected, bool wholeImage)
{
    int sx = 0, sy = 0;
    // Must come first: it resets box and sets xmax and ymax, which the search relies on.
    if (!takeSeedPoint<true>(sx, sy))
        return box;
    const TileInfo info = layer->getTileInfoForPointInLayerCoords(seed);
    if (info.column < 0 || info.column >= tiles.tilex || info.row < 0 || info.row >= tiles.tiley)
        return box;
    Test::takeSeed(test, sx, sy);
    if (wholeImage) {
        fillWholeImage();
        return box;
    }
    try {
        TiledFillSpan s;
        s.y = sy;
        s.x1 = s.x2 = sx;
        // The seed is pushed as a single column without being tested. The rest of its run is found
        // when it is popped, through the two extend flags.
        s.flags = ExtendLeft | ExtendRight | ScanAbove | ScanBelow;
        s.tileColumn = info.column;
        s.tileRow = info.row;
        pushTiledSpan(s);
        while (!tiledStack.empty()) {
            const TiledFillSpan r = tiledStack.back();
            tiledStack.pop_back();
            if (eightConnected)
                processSpanTiled<true>(r);
            else
                processSpanTiled<false>(r);
        }
    } catch (...) {
        // Drops the runs not yet flushed and passes the exception on to runScanlineFill, which
        // clears the canvas.
        std::vector<TiledFillSpan>().swap(tiledStack);
        spanBuffers.clear();
        throw;
    }
    // Swapping with an empty vector gives the memory back, which clear() would not, before
    // flushSpans sorts and inserts the runs.
    std::vector<TiledFillSpan>().swap(tiledStack);
    flushSpans();
    return box;
}

// Widens a span where its flags ask for it, then scans the rows above and below. The added columns
// are pushed as spans of their own, so s keeps its columns, and left and right tell the scans how
// far the whole run reaches.
template <class Test>
template <bool Eight>
void ScanlineFill<Test>::processSpanTiled(const TiledFillSpan &s)
{
    int left = s.x1, right = s.x2;
    const Row q = row(s.y);
    if (s.flags & ExtendLeft) {
        int x = s.x1 - 1;
        while (x >= 0 && q.qualifies(x))
            --x;
        // For s from 10 to 12 with columns 7 to 9 passing, x stops at 6, the new span is 7..9 and
        // left becomes 7. Its flags ask for whole rows, so the px1 and px2 copied from s set no
        // limits.
        if (x + 1 < s.x1) {
            TiledFillSpan e = s;
            e.x1 = x + 1, e.x2 = s.x1 - 1, e.flags = ScanAbove | ScanBelow;
            pushTiledSpan(e);
            left = x + 1;
        }
        if (left == 0)
            crossFirstColumn(s);
    }
    if (s.flags & ExtendRight) {
        int x = s.x2 + 1;
        while (x <= xmax && q.qualifies(x))
            ++x;
        if (x - 1 > s.x2) {
            TiledFillSpan e = s;
            e.x1 = s.x2 + 1, e.x2 = x - 1, e.flags = ScanAbove | ScanBelow;
            pushTiledSpan(e);
            right = x - 1;
        }
        if (right == xmax)
            crossLastColumn(s);
    }
    // A run found within left..right needs no look back at this row; one that sticks out gets the
    // OutsideParent flag and looks back only beyond those columns.
    if (s.flags & (ScanAbove | ScanAboveOutsideParent))
        scanAboveTiled<Eight>(s, left, right);
    if (s.flags & (ScanBelow | ScanBelowOutsideParent))
        scanBelowTiled<Eight>(s, left, right);
}

template <class Test>
template <bool Eight>
void ScanlineFill<Test>::scanAboveTiled(const TiledFillSpan &s, int left, int right)
{
    if (s.y - 1 >= 0)
        scanRowRanges<Eight, true>(s, s.y - 1, left, right);
    else
        scanAcrossRowEdge<Eight, true>(s, left, right);
}

template <class Test>
template <bool Eight>
void ScanlineFill<Test>::scanBelowTiled(const TiledFillSpan &s, int left, int right)
{
    if (s.y + 1 <= ymax)
        scanRowRanges<Eight, false>(s, s.y + 1, left, right);
    else
        scanAcrossRowEdge<Eight, false>(s, left, right);
}

// The row beyond the image's first (Up) or last row lies in another tile row.
template <class Test>
template <bool Eight, bool Up>
void ScanlineFill<Test>::scanAcrossRowEdge(const TiledFillSpan &s, int left, int right)
{
    const Tile &t = tiles.tile(s.tileColumn, s.tileRow);
    // With an offset the run can meet two tiles of the next tile row, so it is cut into up to two
    // parts, each with its own tile, row and columns.
    if (tiles.offsetX) {
        TiledFillSpan c = s;
        c.x1 = left;
        c.x2 = right;
        TiledFillPart parts[2];
        const int n = Up ? c.stepAcrossTopEdge(tiles, parts) : c.stepAcrossBottomEdge(tiles, parts);
        for (int i = 0; i < n; ++i) {
            TiledFillSpan &p = parts[i].span;
            if (parts[i].verticalFlip) {
                // In a flipped tile the scan runs the other way, and scanRowRanges reads the flag
                // for its own direction, so the flags must be swapped along with Up.
                p.flags = FillSpan::swapVertical(p.flags);
                scanRowRanges<Eight, !Up>(p, p.y, p.x1, p.x2);
            } else {
                scanRowRanges<Eight, Up>(p, p.y, p.x1, p.x2);
            }
        }
        return;
    }
    const int r = s.tileRow;
    // Up is counted in image rows, and a vertically mirrored tile has its first image row at the
    // bottom. Going up from such a tile in row 2 of 3 therefore leads to row 3, which wraps to 0.
    const bool upOnScreen = Up != t.mirrorVert;
    const int nr = upOnScreen ? (r == 0 ? tiles.tiley - 1 : r - 1) : (r + 1 == tiles.tiley ? 0 : r + 1);
    const Tile &nt = tiles.tile(s.tileColumn, nr);
    TiledFillSpan c = s;
    c.tileRow = nr;
    int el = left, er = right;
    if (nt.mirrorHor != t.mirrorHor) {
        // Mirroring swaps the ends, so x1 comes from x2 to keep x1 <= x2: with xmax 99, columns
        // 10..20 become 79..89.
        c.x1 = xmax - s.x2;
        c.x2 = xmax - s.x1;
        c.px1 = xmax - s.px2;
        c.px2 = xmax - s.px1;
        el = xmax - right;
        er = xmax - left;
    }
    // Tiles of the same orientation meet last row to first row. When just one is mirrored, equal
    // edges meet, so leaving by row 0 enters at row 0 and the scan goes on downwards.
    if (nt.mirrorVert == t.mirrorVert) {
        c.y = Up ? ymax : 0;
        scanRowRanges<Eight, Up>(c, c.y, el, er);
    } else {
        c.flags = FillSpan::swapVertical(c.flags);
        c.y = Up ? 0 : ymax;
        scanRowRanges<Eight, !Up>(c, c.y, el, er);
    }
}

template <class Test>
void ScanlineFill<Test>::crossInto(TiledFillSpan c, bool flip, bool leftEdge)
{
    // Leaving by the first column enters at the last one unless the
    // direction flips, and the other way round.
    const bool atLast = leftEdge != flip;
    const int x = atLast ? xmax : 0;
    // A column already taken does not qualify, which keeps a fill from going round the repeating
    // tiles forever.
    if (!qualifies(x, c.y))
        return;
    c.x1 = c.x2 = x;
    // Only the entered column is taken now; the run is extended away from the edge once this span
    // is popped.
    c.flags = uint16_t((atLast ? ExtendLeft : ExtendRight) | ScanAbove | ScanBelow);
    pushTiledSpan(c);
}

template <class Test>
void ScanlineFill<Test>::crossFirstColumn(const TiledFillSpan &r)
{
    TiledFillSpan c = r;
    // Moves c into the neighbouring tile and must come before crossInto, which tests the pixel at
    // c's new place.
    const bool flip = c.stepAcrossFirstColumn(tiles);
    crossInto(c, flip, true);
}

template <class Test>
void ScanlineFill<Test>::crossLastColumn(const TiledFillSpan &r)
{
    TiledFillSpan c = r;
    const bool flip = c.stepAcrossLastColumn(tiles);
    crossInto(c, flip, false);
}

// Naming runTiled is enough, as the members it calls are instantiated with it.
#define DESSINOVA_SCANLINE_FILL_TILED(Test) template AxisParallelRect ScanlineFill<Test>::runTiled(bool, bool);
