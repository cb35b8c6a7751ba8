/*
 * Carries fill spans from one tile of a repeated image to the neighbouring tile, where tiles may
 * be mirrored and rows or columns shifted. FillTileContext::fromLayer first captures the layout.
 * The column steps then move a span in place, while the row steps return one or two new parts,
 * since a shifted row can put a tile border in the middle of a span. Each step converts image
 * coordinates to screen order, finds the neighbour there, and converts back using the neighbour's
 * own mirroring.
 */
#include "tools/ScanlineFill.h"

#include "document/Layer.h"
#include "raster/Tile.h"

#include <QDebug>

#include <algorithm>

// Turns each scan that leaves out the parent's range into a full scan of the same side, and keeps
// the other flags. It suits spans whose parent range no longer applies.
uint16_t FillSpan::dropParentRange(uint16_t f)
{
    uint16_t out = f & uint16_t(~(ScanAboveOutsideParent | ScanBelowOutsideParent));
    if (f & ScanAboveOutsideParent)
        out |= ScanAbove;
    if (f & ScanBelowOutsideParent)
        out |= ScanBelow;
    return out;
}

// Exchanges the above and below flags for a tile that is upside down relative to the previous one.
// The extend flags are horizontal and stay; bits outside these six are dropped.
uint16_t FillSpan::swapVertical(uint16_t f)
{
    uint16_t out = f & (ExtendLeft | ExtendRight);
    if (f & ScanAbove)
        out |= ScanBelow;
    if (f & ScanBelow)
        out |= ScanAbove;
    if (f & ScanAboveOutsideParent)
        out |= ScanBelowOutsideParent;
    if (f & ScanBelowOutsideParent)
        out |= ScanAboveOutsideParent;
    return out;
}

// ---- tile context ---------------------------------------------------------

const Tile &FillTileContext::tile(int column, int row) const
{
    // Tiles are stored row by row: with tilex 3, column 2 of row 1 is entry 5.
    return (*tiles)[size_t(row) * size_t(tilex) + size_t(column)];
}

int FillTileContext::left(int column, int row) const
{
    return tile(column, row).posMain.left();
}

int FillTileContext::top(int column, int row) const
{
    return tile(column, row).posMain.top();
}

// On false the context is left untouched. On true it points into the layer's own tile list, so it
// must not outlive that list.
bool FillTileContext::fromLayer(const Layer &layer, FillTileContext &c)
{
    int32_t tx = 0, ty = 0;
    Fraction ox, oy;
    layer.getTileConfig(tx, ty, ox, oy);
    const int w = layer.imageWidth(), h = layer.imageHeight();
    // tile() indexes without a check, so the list must hold exactly tx * ty entries; the product
    // is formed in 64 bits to avoid overflow.
    if (tx < 1 || ty < 1 || int64_t(tx) * ty != int64_t(layer.tileList.size()) || w <= 0 || h <= 0) {
        qWarning("FillTool::runScanlineFill: tile list of %d entries does not fit %d x %d tiles, filling without repeat",
                 int(layer.tileList.size()), int(tx), int(ty));
        return false;
    }
    c.width = w;
    c.height = h;
    c.xmax = w - 1;
    c.ymax = h - 1;
    c.tilex = tx;
    c.tiley = ty;
    c.totalWidth = int64_t(tx) * w;
    c.totalHeight = int64_t(ty) * h;
    c.tileOffx = ox;
    c.tileOffy = oy;
    c.offsetX = ox.numerator != 0;
    c.offsetY = oy.numerator != 0;
    c.tiles = &layer.tileList;
    return true;
}

// ---- stepping across the image edges --------------------------------------

bool TiledFillSpan::stepAcrossFirstColumn(const FillTileContext &c)
{
    const Tile &t = c.tile(tileColumn, tileRow);
    const int n = t.mirrorHor ? (tileColumn + 1 == c.tilex ? 0 : tileColumn + 1)
                              : (tileColumn == 0 ? c.tilex - 1 : tileColumn - 1);
    return stepAcrossColumn(c, n);
}

bool TiledFillSpan::stepAcrossLastColumn(const FillTileContext &c)
{
    const Tile &t = c.tile(tileColumn, tileRow);
    const int n = t.mirrorHor ? (tileColumn == 0 ? c.tilex - 1 : tileColumn - 1)
                              : (tileColumn + 1 == c.tilex ? 0 : tileColumn + 1);
    return stepAcrossColumn(c, n);
}

// Moves y, tileColumn and tileRow to tile column n. The result is true when the two tiles are
// mirrored differently, meaning the span must go on in the opposite image direction.
bool TiledFillSpan::stepAcrossColumn(const FillTileContext &c, int n)
{
    const Tile &t = c.tile(tileColumn, tileRow);
    if (!c.offsetY) {
        const Tile &nt = c.tile(n, tileRow);
        // The screen row stays the same, so y is flipped only when the vertical mirroring differs:
        // with ymax 99, y 10 becomes 89.
        if (nt.mirrorVert != t.mirrorVert)
            y = c.ymax - y;
        tileColumn = n;
        return nt.mirrorHor != t.mirrorHor;
    }
    // Columns shifted vertically: the row beside it on screen.
    const int r = tileRow;
    // u is the row as seen on screen, counted from the top of this tile; v is the same screen row
    // counted from the top of the neighbour.
    const int64_t u = t.mirrorVert ? c.ymax - y : y;
    const int64_t topT = t.posMain.top();
    int nr = r;
    int64_t v = u + topT - c.top(n, r);
    if (v < 0) {
        // With two rows of height 100, u 10 in a tile at top 0 and a neighbour at top 30, v is
        // -20. The row above wraps to row 1 at top 130, giving 10 - 130 + 200 = 80.
        const bool wrapped = r == 0;
        nr = wrapped ? c.tiley - 1 : r - 1;
        v = u + topT - c.top(n, nr) + (wrapped ? c.totalHeight : 0);
    } else if (v > c.ymax) {
        const bool wrapped = r + 1 == c.tiley;
        nr = wrapped ? 0 : r + 1;
        v = u + topT - c.top(n, nr) - (wrapped ? c.totalHeight : 0);
    }
    // A tile list that does not follow the repeat rules: stay inside.
    v = std::clamp<int64_t>(v, 0, c.ymax);
    const Tile &nt = c.tile(n, nr);
    // v is still in screen order here; a mirrored neighbour stores that row from the other end.
    if (nt.mirrorVert)
        v = c.ymax - v;
    y = int32_t(v);
    tileColumn = n;
    tileRow = nr;
    return nt.mirrorHor != t.mirrorHor;
}

namespace {

// Mirroring swaps the ends, so x1 <= x2 still holds: with xmax 99, 10..20 becomes 79..89. The old
// left ends are saved because they are overwritten first.
void mirrorColumns(TiledFillSpan &s, int xmax)
{
    const int32_t x1 = s.x1, px1 = s.px1;
    s.x1 = xmax - s.x2;
    s.x2 = xmax - x1;
    s.px1 = xmax - s.px2;
    s.px2 = xmax - px1;
}

// Keeps the share of the parent range inside 0..xmax, or drops it.
void clipParentRange(TiledFillSpan &s, int xmax)
{
    if (!(s.flags & (ScanAboveOutsideParent | ScanBelowOutsideParent)))
        return;
    const int32_t a = std::max(s.px1, 0), b = std::min(s.px2, int32_t(xmax));
    // The parent lies wholly beside this part, so there is nothing to leave out of its scan.
    if (a > b) {
        s.dropParentRange();
        return;
    }
    s.px1 = a;
    s.px2 = b;
}

// Stopping at half the int range leaves room for the later xmax - px subtractions in
// mirrorColumns.
int32_t toInt(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

} // namespace

// Places the span in tile row newRow and returns the number of parts, 1 or 2. Work is done in
// screen order: each d value is the distance from this tile's left edge to a candidate's, and
// subtracting it gives the column inside that candidate.
int TiledFillSpan::splitIntoOffsetRow(const FillTileContext &c, int newRow, TiledFillSpan out[2]) const
{
    const int xmax = c.xmax;
    const Tile &t = c.tile(tileColumn, tileRow);
    int64_t a = x1, b = x2, pa = px1, pb = px2;
    // A mirrored tile runs right to left on screen, so the ends are reversed to keep a <= b.
    if (t.mirrorHor) {
        a = xmax - int64_t(x2);
        b = xmax - int64_t(x1);
        pa = xmax - int64_t(px2);
        pb = xmax - int64_t(px1);
    }
    const int64_t leftT = t.posMain.left();
    const int col = tileColumn;
    const int64_t dU = c.left(col, newRow) - leftT;
    const int nextCol = col + 1 == c.tilex ? 0 : col + 1;
    const int prevCol = col == 0 ? c.tilex - 1 : col - 1;
    // Subtracting the total width from the values is adding it to dV.
    const int64_t dNext = c.left(nextCol, newRow) - leftT + (col + 1 == c.tilex ? c.totalWidth : 0);
    const int64_t dPrev = c.left(prevCol, newRow) - leftT - (col == 0 ? c.totalWidth : 0);

    auto part = [&](TiledFillSpan &p, int column, int64_t d, int64_t lo, int64_t hi) {
        // The copy brings along flags and the old y; stepAcrossRow sets the right y afterwards.
        p = *this;
        p.tileColumn = column;
        p.tileRow = newRow;
        p.x1 = toInt(lo);
        p.x2 = toInt(hi);
        p.px1 = toInt(pa - d);
        p.px2 = toInt(pb - d);
    };
    // With xmax 99, a row shifted right by 30 and the span 20..50, this gives -10..20. The last
    // branch then makes 0..20 in the same column and, with dPrev -70, 90..99 in the previous one.
    const int64_t au = a - dU, bu = b - dU;
    int n = 1;
    if (au >= 0 && bu <= xmax) {
        part(out[0], col, dU, au, bu);
    } else if (au > xmax) {
        part(out[0], nextCol, dNext, a - dNext, b - dNext);
    } else if (bu < 0) {
        part(out[0], prevCol, dPrev, a - dPrev, b - dPrev);
    } else if (bu > xmax) {
        part(out[0], col, dU, au, xmax);
        part(out[1], nextCol, dNext, 0, b - dNext);
        n = 2;
    } else {
        part(out[0], col, dU, 0, bu);
        part(out[1], prevCol, dPrev, a - dPrev, xmax);
        n = 2;
    }
    for (int i = 0; i < n; ++i) {
        TiledFillSpan &p = out[i];
        // A tile list that does not follow the repeat rules: stay inside.
        p.x1 = std::clamp(p.x1, 0, xmax);
        p.x2 = std::clamp(p.x2, 0, xmax);
        // A parent range may reach across the split, so each half keeps only its own share. An
        // unsplit span keeps the range whole.
        if (n == 2)
            clipParentRange(p, xmax);
        // Mirroring comes last, because the clamping and clipping above work in screen order.
        if (c.tile(p.tileColumn, newRow).mirrorHor)
            mirrorColumns(p, xmax);
    }
    return n;
}

// screenY is the entry line in screen order, 0 or ymax. It is converted for each part separately,
// since two parts can land in tiles with different vertical mirroring; verticalFlip reports where
// up and down change places.
int TiledFillSpan::stepAcrossRow(const FillTileContext &c, int newRow, int screenY, TiledFillPart out[2]) const
{
    TiledFillSpan parts[2];
    const int n = splitIntoOffsetRow(c, newRow, parts);
    const bool mv = c.tile(tileColumn, tileRow).mirrorVert;
    for (int i = 0; i < n; ++i) {
        const Tile &pt = c.tile(parts[i].tileColumn, newRow);
        parts[i].y = pt.mirrorVert ? c.ymax - screenY : screenY;
        out[i].span = parts[i];
        out[i].verticalFlip = mv != pt.mirrorVert;
    }
    return n;
}

// Leaves the image at row 0. In a vertically mirrored tile that row is at the bottom on screen, so
// the fill enters the next tile row at its top line; otherwise it enters the previous one at its
// bottom line.
int TiledFillSpan::stepAcrossTopEdge(const FillTileContext &c, TiledFillPart out[2]) const
{
    const int r = tileRow;
    if (c.tile(tileColumn, r).mirrorVert)
        return stepAcrossRow(c, r + 1 == c.tiley ? 0 : r + 1, 0, out);
    return stepAcrossRow(c, r == 0 ? c.tiley - 1 : r - 1, c.ymax, out);
}

int TiledFillSpan::stepAcrossBottomEdge(const FillTileContext &c, TiledFillPart out[2]) const
{
    const int r = tileRow;
    if (c.tile(tileColumn, r).mirrorVert)
        return stepAcrossRow(c, r == 0 ? c.tiley - 1 : r - 1, c.ymax, out);
    return stepAcrossRow(c, r + 1 == c.tiley ? 0 : r + 1, 0, out);
}
