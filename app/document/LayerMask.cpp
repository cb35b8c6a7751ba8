// Selection geometry of a layer: traced outlines, outline mirrors and turns,
// filling from another layer, combining selections and mask helpers.
#include "document/KanvoxDoc.h"
#include "document/Layer.h"

#include "core/WaitCursor.h"
#include "document/DocumentHost.h"
#include "image/ImageTransform.h"
#include "image/MaskUtils.h"
#include "raster/MaskOutline.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The byte is x >> 3 and the bit x & 7, counted from the low end: x 10 is bit 2 of byte 1. That
// needs a mask in least-significant-bit-first order, and x and y must lie inside it, since nothing
// is checked here.
void clearBit(QImage &m, int x, int y)
{
    m.scanLine(y)[x >> 3] &= uchar(~(1u << (x & 7)));
}

void setBit(QImage &m, int x, int y)
{
    m.scanLine(y)[x >> 3] |= uchar(1u << (x & 7));
}

// Clears every bit of a that is not set in b (outside b counts as clear).
void andMask(QImage &a, const QImage &b)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!isSetIn1BitImage(b, x, y))
                clearBit(a, x, y);
}

// The colour of a pixel as the border test compares it; false for types
// that count no pixels.
bool comparableType(uint8_t type)
{
    // Both colour users, the border test and the colour exclusion, ask this first, so an image of
    // another type is never compared pixel by pixel.
    return type == CMAP || type == TRUE_COL || type == RGBA;
}

} // namespace

// ---- geometry and tracing ------------------------------------------------

void Layer::setGeometry(GeometryType t)
{
    // Choosing FreehandSegment traces the outline anew from mask and pos, even if the layer
    // already had that geometry. Both must therefore hold their final values before the call, and
    // a changed mask needs another call. Other geometries only drop what was cached for a segment
    // outline.
    if (geometry == FreehandSegment)
        clearBoundaryCaches();
    geometry = t;
    if (t != FreehandSegment)
        return;
    clearBoundaryCaches();
    // The old segments and their count go before the trace, so an empty or failed trace leaves no
    // outline rather than a stale one.
    ptsBoundary.reset();
    numBoundSeg = 0;
    int n = 0;
    ++outlineTraces;
    std::unique_ptr<BoundarySegment[]> segs = traceMaskOutline(mask, pos.left(), pos.top(), n);
    if (!segs || n <= 0)
        return;
    ptsBoundary.reset(new BoundSeg[size_t(n)]);
    for (int i = 0; i < n; ++i)
        ptsBoundary[size_t(i)] = BoundSeg{segs[size_t(i)].x1, segs[size_t(i)].y1, segs[size_t(i)].x2,
                                          segs[size_t(i)].y2, true, true};
    numBoundSeg = n;
}

// Reflects the outline inside the current pos, which is read but not changed. Vertical means that
// y is flipped.
void Layer::mirrorOutline(bool vertical)
{
    clearTransformedBoundaryCache();
    const int x1 = pos.left(), y1 = pos.top(), x2 = pos.right(), y2 = pos.bottom();
    if (geometry == Freehand) {
        // Freehand points name pixels, so the two edge pixels change places: with pos from 10 to
        // 19, x 10 becomes 29 - 10 = 19.
        for (QPoint &p : freehandBorder) {
            if (vertical)
                p.setY(y1 + y2 - p.y());
            else
                p.setX(x1 + x2 - p.x());
        }
    } else if (geometry == FreehandSegment && ptsBoundary) {
        // Segments run along pixel edges, one more position than there are pixels, hence the extra
        // 1: with pos from 10 to 19 the edges go from 10 to 20, and edge 10 becomes 30 - 10 = 20.
        for (int32_t i = 0; i < numBoundSeg; ++i) {
            BoundSeg &s = ptsBoundary[size_t(i)];
            if (vertical) {
                s.y1 = y1 + y2 + 1 - s.y1;
                s.y2 = y1 + y2 + 1 - s.y2;
            } else {
                s.x1 = x1 + x2 + 1 - s.x1;
                s.x2 = x1 + x2 + 1 - s.x2;
            }
        }
    }
}

// Turns the outline by a quarter, clockwise for direction 1 and anticlockwise for 2. It works from
// the rectangle before the turn, so pos must not have been swapped to its new size yet.
void Layer::rotateOutline(int direction)
{
    if (direction != 1 && direction != 2)
        return;
    clearTransformedBoundaryCache();
    const int x1 = pos.left(), y1 = pos.top(), x2 = pos.right(), y2 = pos.bottom();
    // Direction 1 keeps the top right corner in place, direction 2 the bottom left one. For a pos
    // of 10 by 5 pixels at (10, 0), direction 1 sends edge corner (10, 0) to (20, 0) and (10, 5)
    // to (15, 0), so the result spans x 15 to 20 and y 0 to 10.
    auto turn = [&](int x, int y) {
        return direction == 1 ? QPoint(x2 + 1 - (y - y1), y1 + (x - x1)) : QPoint(x1 + (y - y1), y2 + 1 - (x - x1));
    };
    if (geometry == Freehand) {
        for (QPoint &p : freehandBorder)
            p = turn(p.x(), p.y());
    } else if (geometry == FreehandSegment && ptsBoundary) {
        for (int32_t i = 0; i < numBoundSeg; ++i) {
            BoundSeg &s = ptsBoundary[size_t(i)];
            const QPoint a = turn(s.x1, s.y1), b = turn(s.x2, s.y2);
            s.x1 = a.x();
            s.y1 = a.y();
            s.x2 = b.x();
            s.y2 = b.y();
        }
    }
}

// ---- filling from another layer ------------------------------------------

void Layer::copyAreaFromLayer(const Layer *source, const QRect &r, bool fillOutside, bool clearResizeable)
{
    // The main layer is never filled from another one; resampleFromSource relies on this when it
    // passes the main layer as its own source.
    if (type == MainLayer || !source)
        return;
    if (clearResizeable)
        isResizeable = false;
    // An inverted rectangle gives zero or negative sizes here; they are raised to 0 before the
    // canvas is set up below.
    const int w = r.right() - r.left() + 1, h = r.bottom() - r.top() + 1;
    const bool tiled = source->useTiles;
    imageBuf = tiled ? source->repeatImage(r, true, nullptr) : source->imageBuf.copy(r.left(), r.top(), w, h);
    setTransColors(source->transColors);
    setProtectedColors(source->protectedColors);
    if (fillOutside && !imageBuf.isNull()) {
        const int tx = tiled ? source->tilex : 1, ty = tiled ? source->tiley : 1;
        const int64_t sw = int64_t(source->imageWidth()) * tx, sh = int64_t(source->imageHeight()) * ty;
        // The source block in the new image's coordinates, clipped to it.
        const int64_t l = std::max<int64_t>(-int64_t(r.left()), 0), t = std::max<int64_t>(-int64_t(r.top()), 0);
        // l, t, rr and b bound the part that the source covers, rr and b exclusive. A 5 by 4
        // source and a 10 by 8 area starting at (-3, -2) give l 3, t 2, rr 8 and b 6.
        const int64_t rr = std::min<int64_t>(sw - r.left(), w), b = std::min<int64_t>(sh - r.top(), h);
        const uint32_t bg = uint32_t(backgroundValue());
        // The area misses the source altogether, so there is no covered block to spare.
        if (l >= rr || t >= b) {
            imageBuf.fill(bg);
        } else {
            // Full-width bars above and below, then side bars only between t and b, so that no
            // pixel is filled twice.
            imageBuf.fillRect(0, 0, w, int(t), bg);
            imageBuf.fillRect(0, int(b), w, int(h - b), bg);
            imageBuf.fillRect(0, int(t), int(l), int(b - t), bg);
            imageBuf.fillRect(int(rr), int(t), int(w - rr), int(b - t), bg);
        }
    }
    origBuf = tiled ? imageBuf.clone() : source->origBuf.copy(r.left(), r.top(), w, h);
    // A layer whose canvas cannot be set up counts as having no data.
    valid = dataLoaded = setCanvasMode(std::max(w, 0), std::max(h, 0), canvasMode);
    pos = r;
    updatePos();
    // The fill ends with a plain rectangle. A caller that wants a shaped selection has to set its
    // mask again afterwards, as combineSelection does.
    setMask(false);
    setNameByType();
}

// Warps the committed picture origBuf into the working picture. With a source, the area is first
// fetched from it again, so repeated previews do not build on one another; without one, the
// layer's own committed pixels are used.
void Layer::resampleFromSource(const Layer *source, int x, int y, int w, int h, const QTransform &transform,
                               bool keepGeometry, bool commit, WarpAhead *ahead)
{
    isResizeable = false;
    int maskMode;
    if (source) {
        copyAreaFromLayer(source, QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1)), false, true);
        maskMode = type != MainLayer && source->type != MainLayer ? 2 : int(useMask);
    } else {
        maskMode = type != MainLayer ? 2 : int(useMask);
    }
    // The transform maps result pixels to source positions.
    const double m[9] = {transform.m11(), transform.m12(), transform.m13(), transform.m21(), transform.m22(),
                         transform.m23(), transform.m31(), transform.m32(), transform.m33()};
    // A commit's committed picture is a copy of the warp, written beside
    // its rows as they are made, in the buffer of the working picture the
    // warp replaces: the committed picture the warp reads (which a record
    // may still hold) stays as it is, and the picture is not gone over a
    // second time.
    KanvoxImage copy;
    KanvoxImage made = ahead ? ahead->take(origBuf, w, h, m, maskMode, mask, commit ? &copy : nullptr) : KanvoxImage();
    // Without an ahead object, or when it has nothing to give, the warp is made here.
    if (made.isNull()) {
        if (commit) {
            copy = imageBuf;
            imageBuf = KanvoxImage(copy.owner());
        }
        made = KanvoxImage::warpPerspective(&origBuf, w, h, m, maskMode, saveMask, mask, commit ? &copy : nullptr);
    }
    imageBuf = made;
    made = KanvoxImage();
    if (commit) {
        // Falls back to copying the result when no second picture was written during the warp.
        if (copy.isNull())
            assignCopyOf(origBuf, imageBuf);
        else
            origBuf = copy;
    }
    // A repeated layer recomputes its tiles from the new picture; otherwise pos keeps its top left
    // corner and takes the size of the result.
    if (useTiles) {
        setTiles(tilex, tiley, tileOffx, tileOffy, 0, 0);
    } else {
        pos.setRight(pos.left() + imageWidth() - 1);
        pos.setBottom(pos.top() + imageHeight() - 1);
    }
    // With a source, pos already starts at x, y. A layer warped from its own pixels may still
    // stand elsewhere, so the difference is passed on: left 50 with x 30 gives 20.
    if (!source && type != MainLayer)
        moveBack(pos.left() - x, pos.top() - y);
    setCanvasMode(imageWidth(), imageHeight(), canvasMode);
    // Mask mode 2 is used between floating layers only when neither side is the main layer
    if (!keepGeometry && maskMode != 2) {
        if (geometry == Freehand) {
            freehandBorder.clear();
        } else if (geometry == FreehandSegment) {
            transPtsBoundary.reset();
            numTransBoundSeg = 0;
        }
        geometry = RectangleG;
    } else if (useMask) {
        // The outline is traced from the mask at pos, so this has to follow the changes to both
        // above.
        setGeometry(FreehandSegment);
    }
}

// ---- combining selections ------------------------------------------------

void Layer::combineSelection(int op, const QRegion &region, const Layer *source, bool clearResizeable)
{
    // Operations are 0 replace, 1 add, 2 subtract and 3 intersect; other values leave the layer
    // alone.
    if (op < 0 || op > 3)
        return;
    QRegion current;
    bool known = true;
    switch (geometry) {
    case RectangleG:
    case FreehandSegment:
        current = QRegion(pos);
        break;
    case CircleG:
        current = QRegion(pos, QRegion::Ellipse);
        break;
    case Freehand:
        current = QRegion(freehandBorder, Qt::OddEvenFill);
        break;
    default:
        // A geometry without a known shape counts as an empty selection: adding yields the new
        // region alone, subtracting and intersecting yield nothing.
        known = false;
        break;
    }
    if (known && (geometry == FreehandSegment || useMask))
        current &= regionOfMask(mask, pos.left(), pos.top());
    QRegion result;
    switch (op) {
    case 0:
        result = region;
        break;
    case 1:
        result = current.united(region);
        break;
    case 2:
        result = current.subtracted(region);
        break;
    default:
        result = current.intersected(region);
        break;
    }
    setMaskFromRegion(result);
    if (source) {
        copyAreaFromLayer(source, pos, false, clearResizeable);
        // Filling from the source has dropped the mask, so it is built a second time from the same
        // region.
        setMaskFromRegion(result);
    }
}

void Layer::setMaskFromRegion(const QRegion &region)
{
    geometry = RectangleG;
    pos = region.boundingRect().normalized();
    if (pos.right() < pos.left() || pos.bottom() < pos.top()) {
        useMask = false;
        return;
    }
    useMask = true;
    QImage m = newMonoMask(pos.width(), pos.height());
    if (m.isNull())
        return;
    m.fill(0);
    for (const QRect &rect : region) {
        // The region is in image coordinates and the mask starts at pos. The clip keeps setBit
        // inside the bitmap.
        const QRect r = rect.translated(-pos.left(), -pos.top()) & m.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                setBit(m, x, y);
    }
    mask = m;
    // Comes last because the trace reads the mask and pos set above.
    setGeometry(FreehandSegment);
}

// Takes a region relative to the layer and returns each rectangle as a pair, canvas first and
// image second, plus the union of the canvas ones.
void Layer::regionInCanvasCoords(const QRegion &region, std::vector<std::pair<QRect, QRect>> &rects,
                                 QRegion &canvasRegion) const
{
    rects.clear();
    canvasRegion = QRegion();
    const int n = drawingCanvas ? std::max(drawingCanvas->oversampling, 1) : 1;
    const double sx = scaleX * n, sy = scaleY * n;
    const bool scaled = canvasMode.aspectMode == CanvasMode::Emulated || n > 1;
    for (const QRect &rect : region) {
        const QRect M = rect.translated(pos.left(), pos.top());
        QRect c = M;
        if (scaled) {
            // Position and size are truncated separately, so equal sizes stay equal wherever they
            // lie: at scale 1.5, left 3 and width 5 become left 4 and width 7.
            const int left = int(std::trunc(M.left() * sx)), top = int(std::trunc(M.top() * sy));
            c = QRect(QPoint(left, top), QPoint(left + int(std::trunc(M.width() * sx)) - 1,
                                                top + int(std::trunc(M.height() * sy)) - 1));
        }
        canvasRegion += c;
        rects.emplace_back(c, M);
    }
}

// ---- masks ---------------------------------------------------------------

void Layer::storeSaveMask()
{
    if (!useMask)
        setMask(true);
    // A deep copy, so that later writes into mask do not reach the saved one.
    saveMask = deepCopyQImage(mask);
}

void Layer::setMaskExcludingColor(QRgb colour)
{
    QImage m = newMonoMask(imageWidth(), imageHeight());
    if (m.isNull())
        return;
    m.fill(1);
    if (comparableType(imageBuf.type())) {
        // The whole value is compared, alpha included. For types that are not comparable every bit
        // stays set.
        for (int y = 0; y < imageHeight(); ++y)
            for (int x = 0; x < imageWidth(); ++x)
                if (imageBuf.pixel(x, y) == colour)
                    clearBit(m, x, y);
    }
    mask = m;
    useMask = true;
}

// Counts the border pixels and those of the given colour. Without a mask the border is the image's
// frame; with one it is the masked pixels that touch an unmasked neighbour, diagonals included, or
// lie in the first or last row.
bool Layer::isBorderMostlyColor(QRgb colour) const
{
    if (imageBuf.isNull() || !comparableType(imageBuf.type()))
        return false;
    const int w = imageWidth(), h = imageHeight();
    int64_t N = 0, M = 0;
    auto count = [&](int x, int y) {
        ++N;
        if (imageBuf.pixel(x, y) == colour)
            ++M;
    };
    auto inMask = [&](int x, int y) { return x >= 0 && isSetIn1BitImage(mask, x, y); };
    for (int y = 0; y < h; ++y) {
        const bool edgeRow = y == 0 || y == h - 1;
        if (!useMask) {
            if (edgeRow) {
                for (int x = 0; x < w; ++x)
                    count(x, y);
            } else {
                count(0, y);
                count(w - 1, y);
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            if (!inMask(x, y))
                continue;
            // Edge rows are border at once, which also keeps y + dy inside the image in the
            // neighbour search.
            bool border = edgeRow;
            for (int dy = -1; dy <= 1 && !border; ++dy)
                for (int dx = -1; dx <= 1 && !border; ++dx)
                    if ((dx || dy) && x + dx < w && !inMask(x + dx, y + dy))
                        border = true;
            if (border)
                count(x, y);
        }
    }
    // An empty mask has no border pixels; this also avoids dividing by zero.
    if (N == 0)
        return false;
    // The percentage is truncated first, so half is enough: 1 of 2 gives 50 and passes, 499 of
    // 1000 gives 49 and does not.
    return int64_t(double(M) / double(N) * 100.0) > 49;
}

void Layer::makeBorderColorTransparent()
{
    if (imageBuf.isNull()) {
        setMask(false);
        return;
    }
    // The top left pixel stands for the border colour, and the test then decides whether the
    // border agrees.
    const QRgb c = imageBuf.pixel(0, 0);
    if (isBorderMostlyColor(c)) {
        if (imageBuf.type() == CMAP) {
            // Transparency is marked per palette entry, so pixels of this index inside the picture
            // become transparent too, not just those at the border.
            transColors[imageBuf.scanLine(0)[0]] = 1;
            setMask(false);
        }
        return;
    }
    setMask(false);
}

void Layer::setMaskImage(const QImage &image)
{
    if (type == MainLayer)
        return;
    mask = deepCopyQImage(image);
    useMask = true;
}

void Layer::clearMaskForWriting()
{
    // A floating layer without a mask gets one of image size. The main layer gets none, though a
    // mask it already has is cleared.
    if (!useMask && type != MainLayer) {
        mask = newMonoMask(imageWidth(), imageHeight());
        useMask = true;
    }
    if (!mask.isNull())
        mask.fill(0);
}

void Layer::maskFromAlpha()
{
    if (imageBuf.type() != RGBA || type == MainLayer)
        return;
    QImage m = imageBuf.alphaMask();
    if (m.isNull())
        return;
    // Pixels the old mask left out stay out, however opaque they are.
    if (useMask)
        andMask(m, mask);
    mask = m;
    useMask = true;
    setFreehandGeometryFromMask();
}

// ---- document ------------------------------------------------------------

void KanvoxDoc::setSelectionFromRegion(int op, const QRegion &region)
{
    Layer *l = currentLayer();
    // The main layer is passed as source, so the selection also picks up the pixels under its new
    // shape.
    if (l && l->type == SelectionLayer)
        l->combineSelection(op, region, mainLayer, false);
}

void KanvoxDoc::refillCurrentLayerFromMainLayer(int x, int y, int w, int h, bool clearResizeable)
{
    Layer *l = currentLayer();
    // Only a layer still marked resizeable is refilled. A call with clearResizeable set is thus
    // the last that has an effect until the mark is set again.
    if (!l || l == mainLayer || !l->isResizeable)
        return;
    l->copyAreaFromLayer(mainLayer, QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1)), false, clearResizeable);
    emit layerChanged(l);
}

void KanvoxDoc::setCurrentLayerArea(int x, int y, int w, int h, bool clearResizeable)
{
    Layer *l = currentLayer();
    // Needs loaded data and a positive size, but unlike the refill above it does not ask whether
    // the layer is resizeable.
    if (!l || l == mainLayer || l->type == MainLayer || !l->isDataLoaded() || w <= 0 || h <= 0)
        return;
    l->copyAreaFromLayer(mainLayer, QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1)), false, clearResizeable);
    emit layerChanged(l);
}

void KanvoxDoc::resampleCurrentLayer(int x, int y, int w, int h, const QTransform &transform, bool keepGeometry,
                                     bool commit, WarpAhead *ahead)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    // The result that stays may take seconds; the previews of a drag do not
    // change the cursor.
    std::optional<WaitCursor> wait;
    if (commit)
        wait.emplace();
    // A moved layer carries its own pixels and is warped from them; one that has not moved is read
    // from the main layer again.
    l->resampleFromSource(l->moved ? nullptr : mainLayer, x, y, w, h, transform, keepGeometry, commit, ahead);
    if (commit)
        freeTransformState = 0;
    if (l == mainLayer)
        emit mainLayerChanged();
    else
        emit refreshSig(l->pos.left() - 2, l->pos.top() - 2, l->pos.width() + 4, l->pos.height() + 4);
    emit layerChanged(l);
}

void KanvoxDoc::prepareFreeTransform()
{
    Layer *l = currentLayer();
    if (!l)
        return;
    freeTransformState = 1;
    if (!l->useMask)
        l->setMask(true);
    // Saved as a separate copy, since the warps are given both the saved mask and the working one.
    l->saveMask = deepCopyQImage(l->mask);
}
