// Canvas size, margins, pixel rows and columns, pending resizes and the free
// transform of a layer.
#include "document/Layer.h"

#include "image/BitBlt.h"
#include "image/ContourFilters.h"
#include "image/ImageTransform.h"
#include "image/MaskUtils.h"
#include "image/SelectByColor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Zero, 2π within 0.0002 and values that are not finite do not rotate.
bool angleRotates(double angle)
{
    if (!std::isfinite(angle))
        return false;
    // Only a positive full turn is recognised; -2π or 4π still counts as a rotation.
    return angle != 0.0 && std::fabs(angle - kTwoPi) > 0.0002;
}

// Where origBuf (w0 x h0) lands on a W x H canvas for an anchor: source
// block (sx, sy, sw, sh) to destination (dx, dy).
struct Placement {
    // Members an anchor does not set stay 0, meaning the copy starts at that edge of the picture
    // or canvas.
    int sx = 0, sy = 0, dx = 0, dy = 0, sw = 0, sh = 0;
};

// Anchor 0 centres, 1 holds the bottom left corner, 2 the bottom right, 3 the top right, and other
// values the top left. A picture 4 wide on a canvas of 10 with anchor 2 goes to dx = 6 with sx =
// 0. One 10 wide on a canvas of 4 is cut instead: sx = 6, dx = 0, sw = 4.
Placement anchoredPlacement(int w0, int h0, int W, int H, int anchor)
{
    int ox = 0, oy = 0;
    switch (anchor) {
    case 0:
        ox = (W - w0) / 2;
        oy = (H - h0) / 2;
        break;
    case 1:
        oy = H - h0;
        break;
    case 2:
        ox = W - w0;
        oy = H - h0;
        break;
    case 3:
        ox = W - w0;
        break;
    default:
        break;
    }
    // First and last canvas column and row that the picture covers, after cutting off what hangs
    // over an edge.
    const int x1 = std::max(ox, 0), x2 = std::min(ox + w0 - 1, W - 1);
    const int y1 = std::max(oy, 0), y2 = std::min(oy + h0 - 1, H - 1);
    Placement p;
    p.sw = x2 - x1 + 1;
    p.sh = y2 - y1 + 1;
    // Centring a height of 4 on 7 gives oy = 1 and y2 = 4, so dy = 7 - 1 - 4 = 2: two rows above
    // and one below.
    switch (anchor) {
    case 0:
        p.sx = (w0 - p.sw) / 2;
        p.sy = (h0 - p.sh) / 2;
        p.dx = x1;
        p.dy = H - 1 - y2; // an odd spare row goes above the image
        break;
    case 1:
        p.sy = h0 - p.sh;
        p.dy = y1;
        break;
    case 2:
        p.sx = w0 - p.sw;
        p.sy = h0 - p.sh;
        p.dx = x1;
        p.dy = y1;
        break;
    case 3:
        p.sx = w0 - p.sw;
        p.dx = x1;
        break;
    default:
        break;
    }
    return p;
}

// Rectangle of a W x H floating layer placed against its old rectangle.
QRect anchoredRect(const QRect &old, int W, int H, int anchor)
{
    // The sums of two edges are taken in 64 bits, since halving comes after adding. Anchored at
    // the bottom, an old last row of 19 and a new height of 5 give top = 15, so the last row is 19
    // again.
    const int64_t l0 = old.left(), t0 = old.top(), r0 = old.right(), b0 = old.bottom();
    int64_t left = l0, top = t0;
    switch (anchor) {
    case 0:
        left = (l0 + r0) / 2 - W / 2;
        top = (t0 + b0) / 2 - H / 2;
        break;
    case 1:
        top = b0 - H + 1;
        break;
    case 2:
        left = r0 - W + 1;
        top = b0 - H + 1;
        break;
    case 3:
        left = r0 - W + 1;
        break;
    default:
        break;
    }
    return QRect(int(left), int(top), W, H);
}

// Every bit of a w x h mask set.
QImage fullMask(int w, int h)
{
    // May be null when the mask cannot be allocated, in which case it is passed on as it is.
    QImage m = newMonoMask(w, h);
    if (!m.isNull())
        m.fill(1);
    return m;
}

// A cut makes the working picture anew and the committed one a copy of it.
// The cut is made in the committed picture's buffer and the copy in the
// old working picture's: a photo's cut then faults in no new pages (and
// waits for no buffer let go before), where a new buffer for each took a
// fault every few kilobytes on the bands that fill it.
template <class Cut>
void cutInWarmBuffers(KanvoxImage &work, KanvoxImage &committed, Cut cut)
{
    // spare takes over the committed picture's buffer, and committed is emptied so that spare is
    // left as its holder while the cut uses it.
    KanvoxImage spare = committed;
    committed = KanvoxImage(committed.owner());
    {
        // Keeps the old working picture alive across the cut, which replaces work. Its buffer then
        // becomes the one the committed copy is written to.
        KanvoxImage before = work;
        cut(&spare);
        spare = before;
    }
    // Only spare holds the old working picture now, unless the cut failed.
    committed = spare;
    // Let go before the copy, so that committed does not share its buffer with spare when it is
    // written.
    spare = KanvoxImage();
    assignCopyOf(committed, work);
}

} // namespace

// Puts a canvas of one colour in imageBuf, with the depth and attributes of origBuf. origBuf
// itself is left alone, since callers copy the picture from it afterwards. On failure imageBuf is
// unchanged.
bool Layer::makeFilledCanvas(int width, int height, uint32_t fill)
{
    KanvoxImage canvas(origBuf.owner());
    if (!canvas.createLike(width, height, origBuf.depth(), origBuf))
        return false;
    copyImageAttributes(origBuf, canvas);
    // A greyscale canvas takes the low byte of fill as its level, so 0x1FF gives 255.
    if (origBuf.type() == GREYSCALE) {
        canvas.data()->type = GREYSCALE;
        std::memset(canvas.bits(), int(fill & 255), size_t(canvas.data()->byteCount()));
    } else {
        // Cleared first, so that bytes which fill does not write are 0 and not left over memory.
        std::memset(canvas.bits(), 0, size_t(canvas.data()->byteCount()));
        canvas.fill(fill);
    }
    imageBuf = canvas;
    return true;
}

// Makes a new canvas and copies the committed picture to its anchored place without scaling. The
// result goes to imageBuf while origBuf is just the source, so a second call begins again from the
// committed picture and not from the first result.
void Layer::resizeCanvas(int width, int height, uint32_t fill, int anchor)
{
    if (width <= 0 || height <= 0)
        return;
    transformed = true;
    // A floating layer is anchored against the rectangle it had on entry, so that must be saved
    // before the outline below changes pos.
    const QRect entry = pos;
    // A non-empty tpts is the outline stored by beginTransform; going back to it undoes what a
    // transform did to pts and pos.
    if (!tpts.isEmpty()) {
        pts = tpts;
        pos = pts.boundingRect().normalized();
    }
    isResizeable = false;
    if (!makeFilledCanvas(width, height, fill))
        return;
    const Placement p = anchoredPlacement(origBuf.width(), origBuf.height(), width, height, anchor);
    if (p.sw > 0 && p.sh > 0)
        bitBlt(&imageBuf, nullptr, p.dx, p.dy, &origBuf, p.sx, p.sy, p.sw, p.sh, true, false, QImage(), nullptr,
               nullptr, 1);
    if (type == MainLayer) {
        // A main layer sits at (0, 0). If it is tiled, reapplyTiling then widens pos to the whole
        // repeat, so the order of the two matters.
        pos = QRect(0, 0, width, height);
        if (useTiles)
            reapplyTiling();
    } else {
        pos = anchoredRect(entry, width, height, anchor);
        if (useMask)
            setMask(false);
    }
    freehandBorder = xBorder;
    // The picture was not scaled or turned, so the outline is rebuilt with an identity matrix and
    // the pending matrix is dropped.
    transformBoundary(QTransform());
    transMatrix = QTransform();
}

// The size the margins go round: the rectangle, or the tile of a repeat
// (whose rectangle spans all its copies).
QSize Layer::marginBaseSize() const
{
    return useTiles ? origBuf.rect().size() : pos.size();
}

// Surrounds the committed picture with margins of the fill colour. Negative margins and sizes
// beyond 32 bits are refused. Only imageBuf gets the enlarged canvas.
void Layer::addMargins(int left, int right, int top, int bottom, int fill)
{
    transformed = true;
    if (left < 0 || right < 0 || top < 0 || bottom < 0)
        return;
    // Measured before the stored outline is put back below, so the margins go round the size the
    // layer has now.
    const QSize base = marginBaseSize();
    const int64_t W = int64_t(left) + right + base.width();
    const int64_t H = int64_t(top) + bottom + base.height();
    if (W <= 0 || H <= 0 || W > INT32_MAX || H > INT32_MAX || origBuf.isNull())
        return;
    // The rectangle the layer had before a transform began.
    if (!tpts.isEmpty()) {
        pts = tpts;
        pos = pts.boundingRect().normalized();
    }
    if (!makeFilledCanvas(int(W), int(H), uint32_t(fill)))
        return;
    // The picture's corner goes to (left, top). Where the base size is smaller than the picture,
    // the overlap with the canvas cuts off its right and lower parts.
    const QRect block = QRect(left, top, origBuf.width(), origBuf.height()) & imageBuf.rect();
    if (!block.isEmpty())
        bitBlt(&imageBuf, nullptr, block.left(), block.top(), &origBuf, 0, 0, block.width(), block.height(), true,
               false, QImage(), nullptr, nullptr, 1);
    adoptResizedCanvas(int(W), int(H));
}

// After imageBuf became a W x H canvas: the rectangle, mask, tiling and
// outline follow it, and the pending transform is dropped.
void Layer::adoptResizedCanvas(int W, int H)
{
    // The top left corner stays and the far edges move. This comes before the mask is remade, so
    // that setMask finds the new rectangle.
    pos.setRight(pos.left() + W - 1);
    pos.setBottom(pos.top() + H - 1);
    if (useMask)
        setMask(false);
    if (type == MainLayer) {
        pos = QRect(0, 0, W, H);
        if (useTiles)
            reapplyTiling();
    }
    freehandBorder = xBorder;
    transformBoundary(QTransform());
    transMatrix = QTransform();
}

// Cuts or inserts columns in the picture and commits at once: origBuf becomes a copy of the
// result, so there is no pending state to give up.
void Layer::insertRemoveColumns(int x, int count, bool insert, bool useBackground, bool useData,
                                const uint8_t *data)
{
    isResizeable = false;
    // Both the colour index and the colour value are handed on, chosen from the background or the
    // foreground pair.
    const uint8_t index = uint8_t(useBackground ? bgNum : fgNum);
    const uint32_t colour = useBackground ? bgCol : fgCol;
    cutInWarmBuffers(imageBuf, origBuf, [&](KanvoxImage *donor) {
        KanvoxImage::insertRemoveColumns(imageBuf, count, x, index, colour, insert, useData, data, donor);
    });
    // For a repeat, pos must span all the tiles; reapplyTiling computes that from the new image
    // size. Setting pos to the image size would shrink it to one tile.
    if (useTiles) {
        reapplyTiling();
    } else {
        pos.setRight(pos.left() + imageBuf.width() - 1);
        pos.setBottom(pos.top() + imageBuf.height() - 1);
    }
    if (useMask)
        setMask(false);
    // The canvas is resized last, when the picture has its final size.
    setCanvasMode(imageBuf.width(), imageBuf.height(), canvasMode);
}

// The counterpart of insertRemoveColumns for rows, with the same order of steps; a change to one
// usually belongs in both.
void Layer::insertRemoveRows(int y, int count, bool insert, bool useBackground, bool useData, const uint8_t *data)
{
    isResizeable = false;
    const uint8_t index = uint8_t(useBackground ? bgNum : fgNum);
    const uint32_t colour = useBackground ? bgCol : fgCol;
    cutInWarmBuffers(imageBuf, origBuf, [&](KanvoxImage *donor) {
        KanvoxImage::insertRemoveRows(imageBuf, count, y, index, colour, insert, useData, data, donor);
    });
    if (useTiles) {
        reapplyTiling();
    } else {
        pos.setRight(pos.left() + imageBuf.width() - 1);
        pos.setBottom(pos.top() + imageBuf.height() - 1);
    }
    if (useMask)
        setMask(false);
    setCanvasMode(imageBuf.width(), imageBuf.height(), canvasMode);
}

// Makes the layer's picture match its rectangle. A repeat is drawn out into one picture; an
// untiled picture can only be cropped, so a rectangle larger than the picture in either direction
// gives false. Equal sizes need no work and give true.
bool Layer::applyResize()
{
    if (useTiles) {
        // The repeat over pos becomes the one image.
        if (!materializeTiles())
            return false;
        // materializeTiles leaves the tile counts set, so they are reset here before the mask is
        // remade.
        setTiles(1, 1, Fraction(), Fraction(), 0, 0);
        remakeMaskAfterCrop();
        return true;
    }
    const int W = imageBuf.width(), H = imageBuf.height();
    const int PW = pos.width(), PH = pos.height();
    if (PW == W && PH == H)
        return true;
    if (PW > W || PH > H || PW <= 0 || PH <= 0)
        return false;
    isResizeable = false;
    // The crop keeps the top left corner: a 100 by 80 picture with a 60 by 80 rectangle keeps its
    // left 60 columns.
    KanvoxImage cropped = imageBuf.copy(0, 0, PW, PH);
    if (cropped.isNull())
        return false;
    // The committed copy is made before either picture is assigned, so a failure leaves both as
    // they were.
    KanvoxImage committed = cropped.clone();
    if (committed.isNull())
        return false;
    imageBuf = cropped;
    origBuf = committed;
    // The mask is cut to the same rectangle, or it would no longer match the picture pixel for
    // pixel.
    if (useMask && !mask.isNull() && mask.width() > 0 && mask.height() > 0) {
        mask = copyQImageRect(mask, QRect(0, 0, PW, PH));
        remakeMaskAfterCrop();
    }
    setCanvasMode(imageBuf.width(), imageBuf.height(), canvasMode);
    return true;
}

// After a crop a circle or freehand shape may have lost part of its edge, so the layer becomes a
// FreehandSegment. A rectangle stays one.
void Layer::remakeMaskAfterCrop()
{
    if (!useMask)
        return;
    if (geometry != RectangleG)
        setGeometry(FreehandSegment);
    else
        setMask(false);
}

// Takes the snapshot that transform starts from. Outline, mask, border and boundary are stored
// separately from their live versions, so that repeated calls work from the same start and do not
// add up.
void Layer::beginTransform(const QPolygon &outline)
{
    transPos = pos;
    savePos = pos;
    // A deep copy, so that changes to the live mask cannot reach the saved one.
    saveMask = deepCopyQImage(mask);
    vmode = TransformView;
    tpts = outline;
    pts = outline;
    transMatrix = QTransform();
    if (geometry == Freehand)
        xBorder = freehandBorder;
    if (geometry == FreehandSegment) {
        // Without a boundary the count is 0, the copy moves nothing and the stored boundary is
        // null.
        const int32_t n = ptsBoundary ? numBoundSeg : 0;
        transPtsBoundary.reset(n > 0 ? new BoundSeg[size_t(n)] : nullptr);
        std::copy(ptsBoundary.get(), ptsBoundary.get() + n, transPtsBoundary.get());
        numTransBoundSeg = n;
    }
    // transform may change geometry, for instance from a rectangle to a freehand shape, so the
    // original is kept for the next call to decide by.
    transGeometry = geometry;
    transformed = false;
}

// Shows the transform in imageBuf, starting from origBuf and the state saved by beginTransform.
// With scale set the picture is resampled to width by height and turned; otherwise it is placed
// unscaled on a canvas of that size, which is then turned. origBuf is not replaced, so each call
// supersedes the one before.
void Layer::transform(const QTransform &matrix, double angle, int width, int height, bool scale, int anchor,
                      uint32_t fill, bool contour, int interpolation)
{
    isResizeable = false;
    transformed = true;
    const bool rotating = angleRotates(angle);
    // A turned rectangle or circle no longer fills its box, so it needs a mask to tell picture
    // from corner. saveMask is made full if none was saved, since both branches below start from
    // it.
    if (rotating && (geometry == RectangleG || geometry == CircleG)) {
        if (geometry == RectangleG && (!useMask || mask.isNull()))
            setMask(true);
        if (saveMask.isNull())
            saveMask = fullMask(origBuf.width(), origBuf.height());
        if (!mask.isNull())
            setGeometry(FreehandSegment);
        if (vmode == TransformView) {
            // setGeometry has just changed the shape, so the boundary stored by beginTransform is
            // out of date and is taken again.
            const int32_t n = ptsBoundary ? numBoundSeg : 0;
            transPtsBoundary.reset(n > 0 ? new BoundSeg[size_t(n)] : nullptr);
            std::copy(ptsBoundary.get(), ptsBoundary.get() + n, transPtsBoundary.get());
            numTransBoundSeg = n;
        }
    }
    if (width <= 0 || height <= 0)
        return;
    const QRect oldPos = pos;
    const QPolygon oldPts = pts;
    // Mapped from the saved outline and not from pts, or successive matrices would multiply.
    pts = matrix.map(tpts);
    pos = pts.boundingRect().normalized();
    // Asked only now, because the rotation step above may have created saveMask.
    const bool maskInUse = useMask && !saveMask.isNull();
    // A result that cannot be made keeps the last one, so that ending the
    // transform never commits an empty image.
    auto failed = [&](const KanvoxImage &result) {
        if (!result.isNull())
            return false;
        // pts and pos were already moved to the new place, so they go back together to match the
        // picture that stays.
        pos = oldPos;
        pts = oldPts;
        return true;
    };

    if (scale) {
        // Resampling and turning work on this copy, and saveMask remains as the source for the
        // next call.
        QImage newMask = useMask ? deepCopyQImage(saveMask) : mask;
        KanvoxImage result;
        if (width == origBuf.width() && height == origBuf.height())
            // A turn reads the committed image and makes a new one: no copy.
            result = rotating ? origBuf : imageBuf.copyIntoOwnBuffer(origBuf) ? imageBuf : origBuf.clone();
        else
            result = KanvoxImage::resample(origBuf, width, height, interpolation, maskInUse, newMask);
        // The turned picture is made in the working picture's buffer where
        // it can be: its pages are there already, and nothing is unmapped.
        if (rotating && !result.isNull())
            result = KanvoxImage::rotate(result, angle, interpolation != 0, maskInUse, newMask, fill, &imageBuf);
        if (failed(result))
            return;
        // Picture and mask are replaced together, and only after the result is known to exist.
        imageBuf = result;
        mask = newMask;
        if (interpolation != 0 && origBuf.type() == CMAP)
            reduceToUsedColors(origBuf, imageBuf, maskInUse, saveMask);
        if (contour)
            contourFilterIndexed(imageBuf, 0, 0, -1, -1, protectedColors, useTiles, 0, 1.0, 1.0);
        // The outline is taken from the finished mask, so it comes after resampling and turning.
        setFreehandGeometryFromMask();
    } else {
        // Decides by the geometry at the start of the transform, because an earlier call may have
        // changed geometry.
        switch (transGeometry) {
        case Freehand:
            geometry = Freehand;
            if (!xBorder.isEmpty())
                freehandBorder = matrix.map(xBorder);
            break;
        case CircleG:
            // A turned ellipse cannot be described as a circle shape, so it becomes a polygon.
            // With equal width and height a turn changes nothing and the circle stays.
            if (rotating && width != height) {
                freehandBorder.clear();
                const double hw = savePos.width() * 0.5, hh = savePos.height() * 0.5;
                const double cx = savePos.left() + hw, cy = savePos.top() + hh;
                const int side = std::max(width, height);
                // Steps of about one pixel along the edge: for side = 200 the step is 0.01 radian,
                // which at radius 100 is one pixel and gives 629 points before duplicates are
                // dropped.
                const double step = side < 2 ? 2.0 : 2.0 / side;
                for (int64_t i = 0;; ++i) {
                    // Multiplied out from the index and not summed, so rounding errors do not pile
                    // up over many steps.
                    const double t = double(i) * step;
                    if (!(t < kTwoPi))
                        break;
                    qreal x = 0, y = 0;
                    matrix.map(cx + hw * std::cos(t), cy + hh * std::sin(t), &x, &y);
                    const QPoint p(int(std::round(x)), int(std::round(y)));
                    // Neighbouring points often round to the same pixel; a repeat of the last one
                    // is skipped.
                    if (freehandBorder.isEmpty() || freehandBorder.last() != p)
                        freehandBorder << p;
                }
                geometry = Freehand;
            } else {
                geometry = CircleG;
            }
            break;
        case RectangleG:
            if (rotating) {
                freehandBorder = pts;
                geometry = Freehand;
            } else {
                geometry = RectangleG;
            }
            break;
        case FreehandSegment:
            transformBoundary(matrix);
            break;
        }
        // makeFilledCanvas replaces imageBuf before the turn is known to succeed, so picture and
        // mask are kept for putting back.
        const KanvoxImage last = imageBuf;
        const QImage lastMask = mask;
        if (!makeFilledCanvas(width, height, fill)) {
            // imageBuf is still the old one here; passing a null image just restores pos and pts.
            failed(KanvoxImage());
            return;
        }
        const Placement p = anchoredPlacement(origBuf.width(), origBuf.height(), width, height, anchor);
        if (p.sw > 0 && p.sh > 0)
            bitBlt(&imageBuf, nullptr, p.dx, p.dy, &origBuf, p.sx, p.sy, p.sw, p.sh, true, maskInUse, saveMask,
                   nullptr, nullptr, 1);
        // The saved mask is brought to the canvas size, without smoothing as it has one bit per
        // pixel, so that it can be turned along with the picture.
        if (useMask) {
            if (width == origBuf.width() && height == origBuf.height())
                mask = deepCopyQImage(saveMask);
            else
                mask = saveMask.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        }
        // The rectangle takes the canvas size before setMask is called below.
        pos.setRight(pos.left() + width - 1);
        pos.setBottom(pos.top() + height - 1);
        if (rotating) {
            if (!useMask)
                setMask(false);
            const KanvoxImage turned =
                KanvoxImage::rotate(imageBuf, angle, interpolation != 0, useMask && !mask.isNull(), mask, fill);
            if (failed(turned)) {
                imageBuf = last;
                mask = lastMask;
                return;
            }
            // A turned picture may have another size than the canvas, so the rectangle is fitted
            // to it again.
            imageBuf = turned;
            pos.setRight(pos.left() + imageBuf.width() - 1);
            pos.setBottom(pos.top() + imageBuf.height() - 1);
        }
        setMask(false);
    }

    // The main layer goes back to the origin. Other layers keep the corner of the mapped outline,
    // but take their size from the picture, as a rounded outline may differ from it by a pixel.
    if (type == MainLayer) {
        pos = QRect(0, 0, imageBuf.width(), imageBuf.height());
        if (useTiles)
            reapplyTiling();
    } else {
        pos.setRight(pos.left() + imageBuf.width() - 1);
        pos.setBottom(pos.top() + imageBuf.height() - 1);
    }
    // Reached only on success, so the stored matrix belongs to the picture shown. The cached
    // polygon described the earlier shape and is dropped.
    transMatrix = matrix;
    transformedConnectedBoundaryCache.polygon.clear();
}
