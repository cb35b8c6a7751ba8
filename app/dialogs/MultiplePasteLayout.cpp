/*
 * Turns a repeat setting into pixel positions and copies the source and its mask to each of them.
 * Each axis is first reduced to a gap plus the space before and after a copy, and both the result
 * size and the step between copies come from those numbers. The layout then checks its input,
 * allocates a zeroed image and a clear mask, prepares the mirrored sources that visible tiles ask
 * for, and draws by rows for block and brick or by columns for drop. The output parameters are
 * assigned only after everything has succeeded, so a failed call leaves them as they were.
 */
#include "dialogs/MultiplePasteLayout.h"

#include "image/BitBlt.h"
#include "image/MaskUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// Spacing along one axis: g the gap between copies (negative when they
// overlap), before and after the space on each side of a copy.
struct AxisSpacing {
    int64_t gap = 0, before = 0, after = 0;
};

// With distance 100, extent 60 and align 1 the gap is 40, split into 20 before and 20 after, so
// copies start at 20, 120, 220. In gap mode the whole distance goes after the copy and align is
// not used.
AxisSpacing axisSpacing(int distanceMode, int64_t distance, int64_t extent, int align)
{
    AxisSpacing a;
    if (distanceMode == 1) {
        a.gap = distance;
        a.after = distance;
        return a;
    }
    a.gap = distance - extent;
    // Overlapping copies have no free space to align in. The negative gap goes into after whatever
    // align says, so the first copy starts at 0 and the step is still distance.
    if (a.gap < 0 || align == 0) {
        a.after = a.gap;
    } else if (align == 1) {
        // An odd gap loses one pixel: the step is then distance - 1.
        a.before = a.after = a.gap / 2;
    } else {
        a.before = a.gap;
    }
    return a;
}

// Overlapping copies end with a full last copy: 3 copies of 60 with gap -20 take 60 + 2 * 40 =
// 140. Otherwise the last copy keeps its gap too: with gap 40 they take 3 * 100 = 300.
int64_t axisSize(int64_t n, int64_t extent, int64_t gap)
{
    return gap < 0 ? extent + (n - 1) * (extent + gap) : n * (extent + gap);
}

// Pixels and mask are mirrored together, so one pair of source coordinates fits both.
struct Orientation {
    KanvoxImage image;
    QImage mask;
};

bool maskBit(const QImage &m, int x, int y)
{
    // The least significant bit is the leftmost pixel: x = 10 is bit 2 of byte 1.
    return (m.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
}

// The copy of bitBlt for the two types it does not copy between images of
// the same type: 1-bit (least significant bit first) and greyscale pixels,
// where only the mask decides.
void copyPlain(KanvoxImage &dst, int dx, int dy, const KanvoxImage &src, const QImage &mask, int sx, int sy, int w,
               int h)
{
    const bool bits = src.type() == BILEVEL;
    for (int j = 0; j < h; ++j) {
        const int y = dy + j, v = sy + j;
        // Only the destination is clipped here. The source rectangle must lie inside src and mask.
        if (y < 0 || y >= dst.height())
            continue;
        const uint8_t *s = src.scanLine(v);
        uint8_t *d = dst.scanLine(y);
        for (int i = 0; i < w; ++i) {
            const int x = dx + i, u = sx + i;
            if (x < 0 || x >= dst.width() || !maskBit(mask, u, v))
                continue;
            if (!bits) {
                d[x] = s[u];
            } else if ((s[u >> 3] >> (u & 7)) & 1) {
                d[x >> 3] = uint8_t(d[x >> 3] | (1 << (x & 7)));
            } else {
                // A 0 pixel has to be written as well, because an overlapped copy may already have
                // set this bit.
                d[x >> 3] = uint8_t(d[x >> 3] & ~(1 << (x & 7)));
            }
        }
    }
}

} // namespace

// Counts below 1 are measured as 1 here, while layOutMultiplePaste refuses them.
void multiplePasteSize(const MultiplePasteSettings &s, int w, int h, int64_t &width, int64_t &height)
{
    const AxisSpacing ax = axisSpacing(s.distanceMode, s.dx, w, s.alignHor);
    const AxisSpacing ay = axisSpacing(s.distanceMode, s.dy, h, s.alignVert);
    width = axisSize(std::max(s.nx, 1), w, ax.gap);
    height = axisSize(std::max(s.ny, 1), h, ay.gap);
}

MultiplePasteResult layOutMultiplePaste(const MultiplePasteSettings &s, const KanvoxImage &src,
                                        const QImage &srcMask, const std::vector<Tile> &tiles,
                                        const uint8_t *transColors, KanvoxImage &image, QImage &mask)
{
    const int w = src.width(), h = src.height();
    const int nx = s.nx, ny = s.ny;
    // The mask may be larger than the source but not smaller. The tile count is multiplied as
    // size_t, so a large grid does not overflow int.
    if (src.isNull() || w <= 0 || h <= 0 || nx < 1 || ny < 1 || srcMask.width() < w || srcMask.height() < h ||
        srcMask.depth() != 1 || tiles.size() < size_t(nx) * size_t(ny))
        return MultiplePasteResult::NoSource;

    const AxisSpacing sx = axisSpacing(s.distanceMode, s.dx, w, s.alignHor);
    const AxisSpacing sy = axisSpacing(s.distanceMode, s.dy, h, s.alignVert);
    const int64_t W = axisSize(nx, w, sx.gap), H = axisSize(ny, h, sy.gap);
    // Checked in 64 bits before the sizes are narrowed to int. A negative distance can push the
    // size below 1: 3 copies of 60 at pitch -40 give 60 - 80 = -20.
    if (W < 1 || H < 1 || W > multiplePasteMaxSide || H > multiplePasteMaxSide)
        return MultiplePasteResult::OutOfMemory;

    KanvoxImage out(src.owner());
    const bool grey = src.type() == GREYSCALE;
    if (!out.createLike(int(W), int(H), grey ? 8 : src.depth(), src) || out.isNull())
        return MultiplePasteResult::OutOfMemory;
    // A greyscale result keeps its type: one byte per pixel as indexed ones.
    if (grey)
        out.data()->type = GREYSCALE;
    const bool plain = src.type() == BILEVEL || grey;
    if (src.numColors() > 0)
        out.setColorTable(src.colorTable(), src.numColors());
    // Pixel value 0 everywhere, for every type.
    std::memset(out.bits(), 0, size_t(out.data()->byteCount()));
    QImage outMask = newMonoMask(int(W), int(H));
    if (outMask.isNull() || outMask.width() != W || outMask.height() != H)
        return MultiplePasteResult::OutOfMemory;
    outMask.fill(0);

    // Which orientations the grid uses; each is made once.
    bool used[4] = {false, false, false, false};
    // Index 0 is plain, 1 mirrored vertically, 2 horizontally and 3 both ways. Hidden tiles do not
    // cause a mirrored source to be made.
    for (size_t i = 0; i < size_t(nx) * size_t(ny); ++i)
        if (tiles[i].visible)
            used[2 * tiles[i].mirrorHor + tiles[i].mirrorVert] = true;
    // A larger mask is cropped before it is mirrored. In a mask 100 wide for a source 60 wide,
    // column 0 would otherwise land on column 99 instead of 59.
    const QImage baseMask = srcMask.width() == w && srcMask.height() == h ? srcMask : srcMask.copy(0, 0, w, h);
    Orientation orient[4];
    orient[0] = {src, baseMask};
    for (int k = 1; k < 4; ++k) {
        if (!used[k])
            continue;
        const bool hor = k & 2, vert = k & 1;
        // Mirroring works in place, so it is done on a clone and src keeps its pixels.
        KanvoxImage img = src.clone();
        if (img.isNull())
            return MultiplePasteResult::OutOfMemory;
        // Greyscale rows are mirrored as the indexed ones they are laid out like.
        if (hor && grey)
            img.data()->type = CMAP;
        if (hor)
            img.reverseX();
        if (grey)
            img.data()->type = GREYSCALE;
        if (vert)
            img.reverseY();
        orient[k] = {img, baseMask.mirrored(hor, vert)};
        if (orient[k].mask.isNull())
            return MultiplePasteResult::OutOfMemory;
    }

    const bool indexed = src.type() == CMAP && transColors;
    const uint8_t *trans = indexed ? transColors : nullptr;
    auto draw = [&](const Tile &t, int64_t tx, int64_t ty, int cx, int cy, int cw, int ch) {
        if (!t.visible)
            return;
        // Copies wholly outside the result are skipped, which also keeps tx and ty within int for
        // the casts below.
        if (tx >= W || ty >= H || tx + cw <= 0 || ty + ch <= 0)
            return;
        const Orientation &o = orient[2 * t.mirrorHor + t.mirrorVert];
        if (plain) {
            copyPlain(out, int(tx), int(ty), o.image, o.mask, cx, cy, cw, ch);
            orMaskRect(outMask, int(tx), int(ty), o.mask, cx, cy, cw, ch, false, &o.image, nullptr);
            return;
        }
        bitBlt(&out, nullptr, int(tx), int(ty), &o.image, cx, cy, cw, ch, true, true, o.mask, nullptr, trans, 1);
        orMaskRect(outMask, int(tx), int(ty), o.mask, cx, cy, cw, ch, indexed, &o.image, trans);
    };
    auto tile = [&](int64_t r, int64_t c) -> const Tile & { return tiles[size_t(r * nx + c)]; };

    // The step from one copy to the next. When copies overlap, after is negative: width 60 at
    // pitch 40 gives 0 - 20 + 60 = 40.
    const int64_t px = sx.before + sx.after + w, py = sy.before + sy.after + h;
    if (s.repMode != 2) {
        // Block is drawn as a brick with shift 0, and a negative ox counts as 0.
        const int64_t s0 = s.repMode == 1 ? std::max(s.ox, 0) : 0;
        int64_t shift = 0;
        for (int64_t r = 0; r < ny; ++r) {
            const int64_t y = sy.before + r * py;
            // The shift adds up from row to row and wraps at the copy width: w 60 and ox 25 give
            // 0, 25, 50, 15.
            if (r > 0)
                shift = (shift + s0) % w;
            int64_t x0 = sx.before;
            if (shift != 0) {
                x0 = shift + sx.after + sx.before;
                // The part pushed off the right edge comes back at the left. With w 60, gap 10, nx
                // 3 and shift 25, source columns 35 to 59 go to x 0 and full copies start at 35,
                // 105 and 175. The result is 210 wide, so the last copy shows just columns 0 to
                // 34, and both pieces use that copy's tile.
                draw(tile(r, nx - 1), 0, y, int(w - shift), 0, int(shift), h);
            }
            for (int64_t c = 0; c < nx; ++c)
                draw(tile(r, c), x0 + c * px, y, 0, 0, w, h);
        }
    } else {
        // The same scheme with the axes swapped: columns move down by oy, and the cut-off bottom
        // strip of the last copy returns at the top.
        const int64_t s0 = std::max(s.oy, 0);
        int64_t shift = 0;
        for (int64_t c = 0; c < nx; ++c) {
            const int64_t x = sx.before + c * px;
            if (c > 0)
                shift = (shift + s0) % h;
            int64_t y0 = sy.before;
            if (shift != 0) {
                y0 = shift + sy.after + sy.before;
                draw(tile(ny - 1, c), x, 0, 0, int(h - shift), w, int(shift));
            }
            for (int64_t r = 0; r < ny; ++r)
                draw(tile(r, c), x, y0 + r * py, 0, 0, w, h);
        }
    }
    image = out;
    mask = outMask;
    return MultiplePasteResult::Done;
}
