// Tiling of a layer: the tile list of a repeat with a fractional row or
// column offset, point look-up, repaint regions and the repeat image.
#include "document/KanvoxDoc.h"
#include "document/Layer.h"

#include "image/BitBlt.h"
#include "image/BitRuns.h"
#include "image/MaskUtils.h"

#include <algorithm>
#include <climits>

namespace {

using i128 = __int128;

// Remainder in [0, b) for positive b. The % operator keeps the sign of a, so -1 % 4 is -1 and
// becomes 3 here; a negative offset thus wraps round to the far side. A zero b gives 0 instead of
// a division fault.
i128 floorMod128(i128 a, i128 b)
{
    if (b == 0)
        return 0;
    const i128 r = a % b;
    return r < 0 ? r + b : r;
}

// A denominator of 0 or below stands for no offset.
Fraction sane(Fraction f)
{
    // setTiles divides by the denominator of what comes back, so a default Fraction must have a
    // non-zero one.
    return f.denominator > 0 ? f : Fraction();
}

// Saturates instead of wrapping, so a huge repeat gets rectangles that end at the int limits and
// do not jump to the other side of the origin.
int clampInt(i128 v)
{
    return int(std::clamp<i128>(v, INT_MIN, INT_MAX));
}

QRect emptyAt(int x, int y)
{
    // A corner pair one short in both directions gives width and height 0, so isEmpty() is true
    // and contains() finds no point in it.
    return QRect(QPoint(x, y), QPoint(x - 1, y - 1));
}

// Mirrors a span [o, o + n - 1] inside [0, size - 1].
int mirrored(int o, int n, int size)
{
    // For size 10 the span of 3 starting at 2, columns 2 to 4, becomes 10 - 2 - 3 = 5, columns 5
    // to 7. Applying it twice gives the start back.
    return size - o - n;
}

// Mask pixels copied one at a time on this thread (masks of different bit
// orders); runs of a row go by words.
thread_local uint64_t t_maskPixelsOneByOne = 0;

bool isMono(const QImage &image)
{
    return image.format() == QImage::Format_MonoLSB || image.format() == QImage::Format_Mono;
}

// Columns [sx, sx + w) of rows [sy, sy + h) of src to dst from (dx, dy),
// whatever of it lies in both; the rest of dst stays.
void copyMaskRect(QImage &dst, int dx, int dy, const QImage &src, int sx, int sy, int w, int h)
{
    // Clip to both images, in src's columns and rows.
    int64_t x0 = std::max<int64_t>({int64_t(sx), 0, int64_t(sx) - dx});
    // The destination's edges are expressed in source columns: destination column 0 is source
    // column sx - dx. With sx = 0, dx = -3, w = 10 and a destination 5 wide, x0 is 3 and x1 is 8,
    // so columns 3 to 7 land on 0 to 4. The sums are 64-bit so that extreme offsets cannot
    // overflow.
    int64_t x1 = std::min<int64_t>({int64_t(sx) + w, int64_t(src.width()), int64_t(sx) - dx + dst.width()});
    int64_t y0 = std::max<int64_t>({int64_t(sy), 0, int64_t(sy) - dy});
    int64_t y1 = std::min<int64_t>({int64_t(sy) + h, int64_t(src.height()), int64_t(sy) - dy + dst.height()});
    if (x0 >= x1 || y0 >= y1 || dst.isNull())
        return;
    // Added to a source column or row, these give the destination one.
    const int64_t ox = int64_t(dx) - sx, oy = int64_t(dy) - sy;
    // Runs can be copied as they are only if both masks order their bits alike; the template
    // argument tells copyBitRun which order that is.
    if (src.format() == dst.format() && isMono(src)) {
        const bool lsb = src.format() == QImage::Format_MonoLSB;
        for (int64_t y = y0; y < y1; ++y) {
            const uchar *in = src.constScanLine(int(y));
            uchar *out = dst.scanLine(int(y + oy));
            if (lsb)
                bitruns::copyBitRun<true>(in, x0, out, x0 + ox, x1 - x0);
            else
                bitruns::copyBitRun<false>(in, x0, out, x0 + ox, x1 - x0);
        }
        return;
    }
    // The factors are positive here, because the empty case has returned above.
    t_maskPixelsOneByOne += uint64_t((x1 - x0) * (y1 - y0));
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            dst.setPixel(int(x + ox), int(y + oy), isSetIn1BitImage(src, int(x), int(y)) ? 1 : 0);
}

void copyMaskInto(QImage &dst, int dx, int dy, const QImage &src)
{
    copyMaskRect(dst, dx, dy, src, 0, 0, src.width(), src.height());
}

// A blank mask with the bit order and colour table of another. Sizes below 1 are raised to 1,
// since a QImage without width or height is null. The result is still null if it cannot be
// allocated, so callers test for that.
QImage blankLike(const QImage &format, int w, int h)
{
    QImage m(std::max(w, 1), std::max(h, 1), format.format());
    if (m.isNull())
        return m;
    if (format.colorCount() > 0)
        m.setColorTable(format.colorTable());
    // A new QImage has undefined pixels, so they must be cleared before part of the mask is copied
    // in.
    m.fill(0);
    return m;
}

} // namespace

// The counter is thread-local, so this reports only copies made on the calling thread.
uint64_t Layer::maskPixelsCopiedOneByOne()
{
    return t_maskPixelsOneByOne;
}

// Tiles are stored row by row: tile (i, j) is at i * tx + j. Growing or shrinking keeps the
// leading entries with their visible and mirror flags, which setTiles leaves alone for repeats of
// more than one tile.
void Layer::resizeTileList(int tx, int ty)
{
    const int64_t n = int64_t(std::max(tx, 0)) * std::max(ty, 0);
    tileList.resize(size_t(n));
}

// Lays out tx by ty tiles. With a row offset, row i moves right by i * offX pixels, wrapped within
// one tile width; with a column offset, column j moves down likewise. A tile that crosses the far
// edge is split: posMain keeps the part up to the edge and posSecond carries the rest round to the
// near edge. Rectangles are relative to the layer's corner plus (ox, oy).
void Layer::setTiles(int tx, int ty, Fraction offX, Fraction offY, int ox, int oy)
{
    // Fewer than one tile has no meaning and would empty the list.
    tx = std::max(tx, 1);
    ty = std::max(ty, 1);
    // Positions are computed in units of 1/denominator pixel, so width, tile count and denominator
    // get multiplied together; 128 bits leave room for that.
    const i128 w = imageWidth(), h = imageHeight();
    const i128 W = w * tx, H = h * ty;
    tilex = tx;
    tiley = ty;
    // Kept as the tile list below reads them, so that the point look-up
    // finds the tiles of this list.
    tileOffx = sane(offX);
    tileOffy = sane(offY);
    tileOriginX = ox;
    tileOriginY = oy;
    resizeTileList(tx, ty);
    // A single tile is no repeat: tiling is switched off and its flags are reset, so that a hidden
    // or mirrored first tile of an earlier repeat does not live on. Its rectangles stay unset,
    // since the look-ups do not use them while useTiles is off.
    if (tx == 1 && ty == 1) {
        setUseTiles(false);
        tileList[0].visible = true;
        tileList[0].mirrorHor = tileList[0].mirrorVert = false;
        return;
    }
    Fraction fx = tileOffx, fy = tileOffy;
    // Only one direction can be offset. If both are given the row offset wins, and
    // refreshRegionInLayerImageCoords applies the same rule.
    const bool horizontal = fx.numerator != 0;
    if (horizontal)
        fy = Fraction();
    else
        fx = Fraction();
    const i128 xN = fx.numerator, xD = fx.denominator, yN = fy.numerator, yD = fy.denominator;
    for (int i = 0; i < ty; ++i) {
        for (int j = 0; j < tx; ++j) {
            Tile &t = tileList[size_t(i) * size_t(tx) + size_t(j)];
            t.secondHor = horizontal;
            // Exact position, not yet rounded. For w = 10, tx = 3 and offX = 7/2, row 1 has X = 7
            // for j = 0 and X = 47 for j = 2, in half pixels.
            const i128 X = j * w * xD + floorMod128(i * xN, w * xD);
            const i128 Y = i * h * yD + floorMod128(j * yN, h * yD);
            // Rounds to the nearest pixel with halves going up: 7 half pixels give (7 + 1) / 2 =
            // 4.
            const i128 x = (X + xD / 2) / xD, y = (Y + yD / 2) / yD;
            // In the example j = 2 reaches 47 + 20 = 67 past 60, so it is split at x = 24: posMain
            // gets columns 24 to 29 and posSecond 0 to 3, ten together. The test uses the exact
            // position; if rounding then removes the overhang, posSecond comes out with width 0
            // and counts as empty.
            if (xN != 0 && X + w * xD > W * xD) {
                t.posMain = QRect(QPoint(clampInt(ox + x), clampInt(oy + y)),
                                  QPoint(clampInt(ox + W - 1), clampInt(oy + y + h - 1)));
                t.posSecond = QRect(QPoint(ox, clampInt(oy + y)),
                                    QPoint(clampInt(ox + x + w - W - 1), clampInt(oy + y + h - 1)));
            } else if (yN != 0 && Y + h * yD > H * yD) {
                // The same split for a column offset, at the bottom edge: the rest of the tile
                // reappears at the top.
                t.posMain = QRect(QPoint(clampInt(ox + x), clampInt(oy + y)),
                                  QPoint(clampInt(ox + x + w - 1), clampInt(oy + H - 1)));
                t.posSecond = QRect(QPoint(clampInt(ox + x), oy),
                                    QPoint(clampInt(ox + x + w - 1), clampInt(oy + y + h - H - 1)));
            } else {
                t.posMain = QRect(QPoint(clampInt(ox + x), clampInt(oy + y)),
                                  QPoint(clampInt(ox + x + w - 1), clampInt(oy + y + h - 1)));
                t.posSecond = emptyAt(ox, oy);
            }
        }
    }
    // Done last, so that the signal sent from there finds the finished list, and pos grows to the
    // full repeat.
    setUseTiles(true);
}

// Switches tiling and refits pos to one image or to the whole repeat, keeping its top left corner.
// A 1 by 1 repeat cannot be switched on. The signal goes out before pos changes, so a directly
// connected slot still sees the old rectangle.
void Layer::setUseTiles(bool on)
{
    if (tilex == 1 && tiley == 1)
        on = false;
    useTiles = on;
    if (doc)
        emit doc->tilesEnabledSig(this, on);
    const int64_t w = imageWidth(), h = imageHeight();
    // An image 100 wide at left 0 with three columns ends at 299; switched off, it ends at 99.
    const int64_t right = pos.left() + w * (on ? tilex : 1) - 1, bottom = pos.top() + h * (on ? tiley : 1) - 1;
    pos.setRight(int(std::clamp<int64_t>(right, INT_MIN, INT_MAX)));
    pos.setBottom(int(std::clamp<int64_t>(bottom, INT_MIN, INT_MAX)));
}

// To be called when the image size has changed, because the tile rectangles are derived from it.
// Counts and offsets are kept, but a shifted origin goes back to (0, 0).
void Layer::reapplyTiling()
{
    setTiles(tilex, tiley, tileOffx, tileOffy, 0, 0);
}

// Rectangles and origin move together; setRectWithRepeat works out its next shift from the origin,
// so the two must not drift apart. pos is not touched.
void Layer::moveTiles(int dx, int dy)
{
    for (Tile &t : tileList) {
        t.posMain.translate(dx, dy);
        t.posSecond.translate(dx, dy);
    }
    tileOriginX += dx;
    tileOriginY += dy;
}

// Takes a point in the tile list's own coordinates, relative to the layer's corner, unlike
// tileIndexAtPoint. The pointer goes into tileList and is not to be kept across a resize of it.
Tile *Layer::tileAtPoint(int x, int y)
{
    if (!useTiles)
        return nullptr;
    for (Tile &t : tileList)
        if (t.posMain.contains(x, y) || t.posSecond.contains(x, y))
            return &t;
    return nullptr;
}

// Takes main-layer coordinates. Outside pos the answer is -1, an untiled layer counts as tile 0,
// and otherwise the index is row * tilex + column. A point inside pos that no tile covers also
// gives -1.
int Layer::tileIndexAtPoint(int x, int y) const
{
    if (!pos.contains(x, y))
        return -1;
    if (!useTiles)
        return 0;
    const int lx = x - pos.left(), ly = y - pos.top();
    for (size_t i = 0; i < tileList.size(); ++i)
        if (tileList[i].posMain.contains(lx, ly) || tileList[i].posSecond.contains(lx, ly))
            return int(i);
    return -1;
}

TileInfo Layer::getTileInfoForPointInLayerCoords(QPoint p) const
{
    return getTileInfoForPointInMainLayerCoords(p + pos.topLeft());
}

// Finds which image pixels show up inside rect, given in main-layer coordinates. The repeat is
// taken to continue in blocks of tilex by tiley tiles around pos. The two corners of rect give the
// blocks and tiles to look at, and each tile part found there is mapped back to the image.
// Overlaps do no harm, since a QRegion is a union.
QRegion Layer::refreshRegionInLayerImageCoords(const QRect &rect) const
{
    if (!useTiles)
        return QRegion(rect.translated(-pos.left(), -pos.top()));
    QRegion region;
    const int w = imageWidth(), h = imageHeight();
    // Also covers a tile list shorter than the counts say, which would make the indices below run
    // past its end.
    if (w <= 0 || h <= 0 || tileList.size() < size_t(tilex) * size_t(tiley))
        return region;
    const TileInfo A = getTileInfoForPointInMainLayerCoords(rect.topLeft());
    const TileInfo B = getTileInfoForPointInMainLayerCoords(rect.bottomRight());
    const int M = maxRefreshRepeats;
    // Blocks farther than maxRefreshRepeats from the layer are left out, which bounds the loops
    // however large or distant rect is.
    if (A.blockRow > M || B.blockRow < -M || A.blockColumn > M || B.blockColumn < -M)
        return region;
    const bool horizontal = sane(tileOffx).numerator != 0;
    const bool vertical = !horizontal && sane(tileOffy).numerator != 0;
    const int64_t W = int64_t(w) * tilex, H = int64_t(h) * tiley;
    auto clampRow = [&](int r) { return std::clamp(r, 0, tiley - 1); };
    auto clampCol = [&](int c) { return std::clamp(c, 0, tilex - 1); };

    // Maps a part of a tile rectangle placed at (px, py) to the image.
    auto addPart = [&](const Tile &t, const QRect &placed, int imageX, int imageY) {
        const QRect inter = placed & rect;
        if (inter.isEmpty())
            return;
        // The overlap's distance from the placed corner is its distance into the image part. For a
        // mirrored tile it is then flipped within the full image: of a tile 10 wide, columns 0 to
        // 2 on screen show image columns 7 to 9.
        int ox = imageX + inter.left() - placed.left(), oy = imageY + inter.top() - placed.top();
        const int iw = inter.width(), ih = inter.height();
        if (t.mirrorHor)
            ox = mirrored(ox, iw, w);
        if (t.mirrorVert)
            oy = mirrored(oy, ih, h);
        region += QRect(ox, oy, iw, ih);
    };
    auto addSecond = [&](const Tile &t, int bx, int by) {
        if (t.posSecond.isEmpty())
            return;
        const QRect placed = t.posSecond.translated(bx, by);
        if (!placed.intersects(rect))
            return;
        // The wrapped part shows the end of the image, following on from posMain. With w = 10 and
        // a wrapped width of 4 it begins at image column 6.
        addPart(t, placed, t.secondHor ? w - t.posSecond.width() : 0, t.secondHor ? 0 : h - t.posSecond.height());
    };

    const int brFirst = std::max(A.blockRow, -M), brLast = std::min(B.blockRow, M);
    const int bcFirst = std::max(A.blockColumn, -M), bcLast = std::min(B.blockColumn, M);
    for (int br = brFirst; br <= brLast; ++br) {
        // The corner's row limits only the block it lies in; blocks between the corners are taken
        // whole. A corner inside a wrapped part names a tile whose main part lies at the other
        // end, so then no limit is applied.
        int rowFirst = (br == A.blockRow && !A.inSecondPart) ? clampRow(A.row) : 0;
        int rowLast = (br == B.blockRow && !B.inSecondPart) ? clampRow(B.row) : tiley - 1;
        // With a column offset, neighbouring columns begin at different heights, so the row found
        // at a corner may not hold for the others. One more row on either side covers the
        // difference.
        if (vertical) {
            if (br == A.blockRow)
                rowFirst = std::max(rowFirst - 1, 0);
            if (br == B.blockRow)
                rowLast = std::min(rowLast + 1, tiley - 1);
        }
        for (int bc = bcFirst; bc <= bcLast; ++bc) {
            int colFirst = (bc == A.blockColumn && !A.inSecondPart) ? clampCol(A.column) : 0;
            int colLast = (bc == B.blockColumn && !B.inSecondPart) ? clampCol(B.column) : tilex - 1;
            // The same widening for a row offset, where the rows begin at different columns.
            if (horizontal) {
                if (bc == A.blockColumn)
                    colFirst = std::max(colFirst - 1, 0);
                if (bc == B.blockColumn)
                    colLast = std::min(colLast + 1, tilex - 1);
            }
            // Worked out in 128 bits and saturated, as a block number times the repeat's size may
            // not fit an int.
            const int bx = clampInt(i128(pos.left()) + i128(bc) * W);
            const int by = clampInt(i128(pos.top()) + i128(br) * H);
            for (int i = rowFirst; i <= rowLast; ++i) {
                for (int j = colFirst; j <= colLast; ++j) {
                    const Tile &t = tileList[size_t(i) * size_t(tilex) + size_t(j)];
                    addPart(t, t.posMain.translated(bx, by), 0, 0);
                }
                // A row's wrapped part belongs to its last tile but lies at the left edge, so it
                // has to be looked at whenever the first column is, even if the loop above stopped
                // short of the last one.
                if (colFirst == 0)
                    addSecond(tileList[size_t(i) * size_t(tilex) + size_t(tilex - 1)], bx, by);
            }
            // Likewise the wrapped parts of a column offset belong to the last row and appear at
            // the top of the block.
            if (rowFirst == 0) {
                const size_t last = size_t(tiley - 1) * size_t(tilex);
                for (int j = colFirst; j <= colLast; ++j)
                    addSecond(tileList[last + size_t(j)], bx, by);
                if (colFirst == 0)
                    addSecond(tileList[last + size_t(tilex - 1)], bx, by);
            }
        }
    }
    return region;
}

QRegion Layer::refreshRegionInLayerImageCoords(const QRegion &r) const
{
    QRegion out;
    for (const QRect &rect : r)
        out += refreshRegionInLayerImageCoords(rect);
    return out;
}

// A region's rectangles do not overlap, so an image part shown by several tiles is not returned
// twice.
std::vector<QRect> Layer::refreshRectsInLayerImageCoords(const QRect &r) const
{
    const QRegion region = refreshRegionInLayerImageCoords(r);
    return std::vector<QRect>(region.begin(), region.end());
}

// The size comes from the canvas in the emulated and tiled main-layer cases, and only otherwise
// from pos. Without a canvas those two boxes are empty.
QRect Layer::bboxInMainLayerCoords() const
{
    const bool tiledMain = useTiles && type == MainLayer;
    const int cw = drawingCanvas ? drawingCanvas->width : 0, ch = drawingCanvas ? drawingCanvas->height : 0;
    if (canvasMode.aspectMode == CanvasMode::Emulated) {
        // The canvas is scaled by scaleX/scaleY, so its box is too.
        const int x = int(pos.left() * scaleX), y = int(pos.top() * scaleY);
        return QRect(x, y, tiledMain ? cw * tilex : cw, tiledMain ? ch * tiley : ch);
    }
    if (tiledMain)
        return QRect(pos.left(), pos.top(), cw * tilex, ch * tiley);
    return pos;
}

// Position counted from 1 and from the main layer's bottom edge: with a main layer 100 high, a
// layer whose bottom row is 99 gets y = 1, and one ending at row 89 gets 11.
QPoint Layer::displayPosition() const
{
    const Layer *main = doc ? doc->mainLayer : nullptr;
    const int y = main ? main->pos.height() - pos.bottom() : -pos.bottom();
    return QPoint(pos.left() + 1, y);
}

// The target computes the rectangles from its own image size, so only counts, offsets and flags
// are carried over. The flags follow setTiles because that call sizes the target's list.
void Layer::copyTileSettingsTo(Layer &target) const
{
    if (target.type != MainLayer || !useTiles)
        return;
    target.setTiles(tilex, tiley, tileOffx, tileOffy, 0, 0);
    target.drawDelimiterLines = drawDelimiterLines;
    const size_t n = std::min(target.tileList.size(), tileList.size());
    for (size_t i = 0; i < n; ++i) {
        target.tileList[i].visible = tileList[i].visible;
        target.tileList[i].mirrorHor = tileList[i].mirrorHor;
        target.tileList[i].mirrorVert = tileList[i].mirrorVert;
    }
}

// Fits the repeat to a freely chosen rectangle, with enough tiles to cover it. For a 10 by 8 image
// and a 25 by 20 rectangle that is 3 by 3 tiles; 20 % 8 = 4 gives f = -4, so the rows run from -4
// to 19 and the cut tile is at the top.
void Layer::setRectWithRepeat(const QRect &r)
{
    const QPoint oldTopLeft = pos.topLeft();
    setRect(r);
    const bool wasMoved = pos.topLeft() != oldTopLeft;
    const int w = imageWidth(), h = imageHeight();
    if (w > 0 && h > 0) {
        const int64_t rw = r.width(), rh = r.height();
        const int c = int(std::max<int64_t>((rw + w - 1) / w, 1));
        const int d = int(std::max<int64_t>((rh + h - 1) / h, 1));
        const int f = rh % h == 0 ? 0 : int(rh % h) - h;
        // With unchanged counts the tiles only shift, which keeps their offsets. Otherwise the
        // list is laid out anew without offsets.
        if (c == tilex && d == tiley) {
            if (tileOriginX != 0 || tileOriginY != f)
                moveTiles(-tileOriginX, f - tileOriginY);
        } else {
            setTiles(c, d, Fraction(), Fraction(), 0, f);
            // setTiles has just set pos to whole tiles, so the requested rectangle has to be put
            // back.
            pos = r;
        }
    }
    clearBoundaryCaches();
    if (wasMoved) {
        moved = true;
        emitMovedStatus(true);
    }
}

// Cuts from the committed picture what one tile shows in piece. (bx, by) is where the tile part
// begins, in piece's coordinates, and (ox, oy) is the image position of that corner. With apply
// set, the tile's visibility and mirroring take effect on the pixels.
KanvoxImage Layer::tilePieceImage(const Tile &tile, const QRect &piece, int bx, int by, int ox, int oy, bool apply,
                                  QImage *maskOut) const
{
    const bool wantMask = maskOut && useMask && !mask.isNull();
    if (maskOut)
        *maskOut = QImage();
    const int pw = piece.width(), ph = piece.height();
    // A hidden tile gives plain background and an empty mask, still of the full size, so that the
    // caller can place it like the others.
    if (apply && !tile.visible) {
        KanvoxImage img(app);
        if (img.create(pw, ph, origBuf.depth())) {
            copyImageAttributes(origBuf, img);
            img.fill(uint32_t(backgroundValue()));
        }
        if (wantMask)
            *maskOut = blankLike(mask, pw, ph);
        return img;
    }
    int sx = ox + piece.left() - bx, sy = oy + piece.top() - by;
    // A mirrored tile shows the opposite end of the image: 3 columns from 0 of a 10 wide picture
    // are cut from column 7. This happens with or without apply; only the reversal of the cut
    // pixels further down depends on it.
    if (tile.mirrorHor)
        sx = origBuf.width() - sx - pw;
    if (tile.mirrorVert)
        sy = origBuf.height() - sy - ph;
    KanvoxImage img = origBuf.copy(sx, sy, pw, ph);
    if (wantMask) {
        QImage mp = blankLike(mask, pw, ph);
        if (!mp.isNull())
            copyMaskRect(mp, 0, 0, mask, sx, sy, pw, ph);
        if (apply)
            mp = mp.mirrored(tile.mirrorHor, tile.mirrorVert);
        *maskOut = mp;
    }
    if (apply && !img.isNull()) {
        if (tile.mirrorHor)
            img.reverseX();
        if (tile.mirrorVert)
            img.reverseY();
    }
    return img;
}

// Draws the part of the repeat inside area, which is in the same coordinates as pos, by cutting
// out and placing tile pieces. A null image means that a step failed, and maskOut is then null
// too, because it is filled only at the very end.
KanvoxImage Layer::repeatImage(const QRect &area, bool apply, QImage *maskOut) const
{
    KanvoxImage out(app);
    if (maskOut)
        *maskOut = QImage();
    if (!out.create(area.width(), area.height(), imageBuf.depth()))
        return out;
    // Parts no tile covers stay 0.
    std::fill_n(out.bits(), size_t(out.data()->byteCount()), uint8_t(0));
    const bool wantMask = maskOut && useMask && !mask.isNull();
    QImage outMask;
    if (wantMask)
        outMask = blankLike(mask, area.width(), area.height());
    const QRect rel = area.translated(-pos.left(), -pos.top());
    copyImageAttributes(imageBuf, out);
    const int w = imageWidth(), h = imageHeight();
    // part is a tile rectangle relative to the layer's corner, and (ox, oy) says where in the
    // image it begins. A piece that cannot be made replaces out by a null image, which the loop
    // below then returns.
    auto place = [&](const Tile &t, const QRect &part, int ox, int oy) -> bool {
        const QRect inter = part & rel;
        QImage mp;
        const KanvoxImage p = tilePieceImage(t, inter, part.left(), part.top(), ox, oy, apply, wantMask ? &mp : nullptr);
        if (p.isNull()) {
            out = p;
            return false;
        }
        const int dx = inter.left() - rel.left(), dy = inter.top() - rel.top();
        bitBlt(&out, nullptr, dx, dy, &p, 0, 0, -1, -1, true, false, QImage(), nullptr, nullptr, 1);
        if (wantMask && !mp.isNull())
            copyMaskInto(outMask, dx, dy, mp);
        return true;
    };
    for (const Tile &t : tileList) {
        if (t.posMain.intersects(rel) && !place(t, t.posMain, 0, 0))
            return out;
        if (!t.posSecond.isEmpty() && t.posSecond.intersects(rel)) {
            // The wrapped part continues the image where posMain stopped, as in
            // refreshRegionInLayerImageCoords.
            const int ox = t.secondHor ? w - t.posSecond.width() : 0;
            const int oy = t.secondHor ? 0 : h - t.posSecond.height();
            if (!place(t, t.posSecond, ox, oy))
                return out;
        }
    }
    if (maskOut)
        *maskOut = outMask;
    return out;
}

// Turns the repeat over pos into the layer's one picture, with hidden and mirrored tiles applied.
// The tile counts and useTiles remain set, so the caller must follow with setTiles(1, 1, ...), or
// the enlarged picture would itself be repeated.
bool Layer::materializeTiles()
{
    if (!useTiles)
        return true;
    QImage m;
    KanvoxImage rep = repeatImage(pos, true, &m);
    if (rep.isNull())
        return false;
    // Both pictures are made before a member changes, so running out of memory leaves the layer as
    // it was.
    KanvoxImage copy = rep.clone();
    if (copy.isNull())
        return false;
    isResizeable = false;
    imageBuf = rep;
    origBuf = copy;
    // Null when no mask is in use, which also drops an unused mask of the old size.
    mask = m;
    setCanvasMode(pos.width(), pos.height(), canvasMode);
    return true;
}

// ---- document ------------------------------------------------------------

void KanvoxDoc::setMainLayerTiling(int tx, int ty, Fraction offX, Fraction offY, bool keep)
{
    if (!mainLayer)
        return;
    // With keep set the tiling stays as it is, but the signals still go out.
    if (!keep)
        mainLayer->setTiles(tx, ty, offX, offY, 0, 0);
    emit layerChanged(mainLayer);
    emit mainLayerChanged();
}

// A main layer without tiling is already done: true, and no signals. False means there is no main
// layer or the repeat could not be drawn.
bool KanvoxDoc::materializeMainLayerTiles()
{
    if (!mainLayer)
        return false;
    if (!mainLayer->useTiles)
        return true;
    if (!mainLayer->materializeTiles())
        return false;
    // Ends the tiling only after the picture has been replaced, so that pos is refitted to the new
    // image's size.
    mainLayer->setTiles(1, 1, Fraction(), Fraction(), 0, 0);
    emit layerChanged(mainLayer);
    emit mainLayerChanged();
    return true;
}
