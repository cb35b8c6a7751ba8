/*
 * Sets up the target of a draw from a painter, an image, a spans image set or a canvas, and writes
 * runs of pixels into it. The init methods restore the defaults first and then take over the
 * target; where the pen is scaled, that comes after its size is known. setSpan() writes a run both
 * to the bits of a MonoLSB image and to the current spans image, where present. The tile transform
 * selects that spans image and tells mapPoint() how layer coordinates become target pixels, which
 * is what the span methods expect.
 */
#include "raster/DrawingParameters.h"

#include "raster/DrawOp.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxQPainter.h"
#include "raster/KanvoxSpansImageSet.h"
#include "raster/SetOfHorizontalSlabs.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cassert>
#include <cstring>

void DrawingParameters::initFromPainter(QPainter *p)
{
    initDefaults();
    takePainter(p);
    scalePenFor(nullptr);
}

void DrawingParameters::initFromPainter(QPainter *p, QSize penSize)
{
    initDefaults();
    takePainter(p);
    penWidth = penSize.width();
    penHeight = penSize.height();
    scalePenFor(nullptr);
}

void DrawingParameters::initFromPainter(const DrawOp *op, QPainter *p)
{
    initDefaults();
    takePainter(p);
    scalePenFor(op);
}

void DrawingParameters::initFromImage(QImage *img)
{
    initDefaults();
    device = img;
    image = img;
    if (img && !img->isNull())
        takeImageGeometry();
}

void DrawingParameters::initFromImage(const DrawOp *op, QImage *img)
{
    initFromImage(img);
    scalePenFor(op);
}

void DrawingParameters::initFromSpansImageSet(const DrawOp *op, KanvoxSpansImageSet *set)
{
    initDefaults();
    spansImageSet = set;
    scalePenFor(op);
    selectCurrentSpansImage();
}

void DrawingParameters::initFromDrawingCanvas(const std::shared_ptr<DrawingCanvas> &canvas)
{
    initDefaults();
    if (!canvas)
        return;
    device = &canvas->image;
    image = &canvas->image;
    spansImageSet = &canvas->spansImageSet;
    // attachCanvas() clears again whichever form the canvas has switched off, so the pointers set
    // above are only provisional.
    attachCanvas(*canvas);
}

void DrawingParameters::initForSpray(const DrawOp *op, const std::shared_ptr<DrawingCanvas> &canvas)
{
    initFromDrawingCanvas(canvas);
    scalePenFor(op);
}

void DrawingParameters::resetFromKanvoxQPainter(KanvoxQPainter *kp)
{
    resetFromKanvoxQPainter(nullptr, kp);
}

void DrawingParameters::resetFromKanvoxQPainter(const DrawOp *op, KanvoxQPainter *kp)
{
    initDefaults();
    initFromKanvoxQPainter(kp);
    scalePenFor(op);
}

void DrawingParameters::takePainter(QPainter *p)
{
    painter = p;
    if (!p)
        return;
    penWidth = p->pen().width();
    penHeight = penWidth;
    penShape = PenShapeCircle;
    thickLines = false;
    fill = p->brush().style() != Qt::NoBrush;
    antialias = p->testRenderHint(QPainter::Antialiasing);
    device = p->device();
    if (device && device->devType() == QInternal::Image) {
        image = static_cast<QImage *>(device);
        takeImageGeometry();
    } else {
        image = nullptr;
        width = height = 0;
        bits = bitsEnd = nullptr;
        bytesPerLine = 0;
    }
    const QTransform &t = p->worldTransform();
    // A painter shifted by -64 draws the tile whose offset is 64, hence the signs; the fraction of
    // a shift is dropped.
    tileTransform = TileTransform(QPoint(int(-t.dx()), int(-t.dy())), 0u);
}

void DrawingParameters::takeImageGeometry()
{
    if (!image || image->isNull()) {
        width = height = 0;
        bits = bitsEnd = nullptr;
        bytesPerLine = 0;
        return;
    }
    width = image->width();
    height = image->height();
    bytesPerLine = image->bytesPerLine();
    // Only a 1-bit image is written bit by bit.
    if (image->format() == QImage::Format_MonoLSB) {
        bits = image->bits();
        // height is widened first so that the product cannot overflow an int. bits() gives the
        // image its own copy of shared pixels, so the pointer holds only until the image is
        // replaced or detached again.
        bitsEnd = bits + int64_t(height) * bytesPerLine;
    } else {
        bits = bitsEnd = nullptr;
    }
}

void DrawingParameters::initFromKanvoxQPainter(KanvoxQPainter *kp)
{
    if (!kp)
        return;
    takePainter(kp->painter);
    penWidth = kp->penWidth;
    penHeight = kp->penHeight;
    penShape = PenShape(kp->penShape);
    thickLines = kp->thickLines;
    if (kp->canvas)
        attachCanvas(*kp->canvas);
}

void DrawingParameters::attachCanvas(const std::shared_ptr<DrawingCanvas> &canvas)
{
    if (canvas)
        attachCanvas(*canvas);
}

void DrawingParameters::attachCanvas(DrawingCanvas &canvas)
{
    if (canvas.pixelImageInUse) {
        // An image already taken from the painter is kept; the canvas's own serves only when there
        // is none.
        if (!image) {
            image = &canvas.image;
            device = image;
        }
        takeImageGeometry();
    } else {
        device = nullptr;
        image = nullptr;
        bits = bitsEnd = nullptr;
    }
    // Has to be set before selectCurrentSpansImage(), since the lookup multiplies the tile offset
    // by zoom.
    zoom = canvas.oversampling;
    if (!canvas.spansImageSetInUse) {
        spansImageSet = nullptr;
        currentSpansImage = nullptr;
    } else {
        if (!spansImageSet)
            spansImageSet = &canvas.spansImageSet;
        selectCurrentSpansImage();
    }
}

KanvoxSpansImage *DrawingParameters::lookUpSpansImage()
{
    if (!spansImageSet)
        return nullptr;
    const QPoint o = tileTransform.origCoordOffset;
    // A mirrored pixel is entered from its far end, so the key is its last subpixel: with zoom 4
    // and offset 9 that is 4 * 10 - 1 = 39, against 36 unmirrored.
    int kx = tileTransform.mirrorHor() ? zoom * (o.x() + 1) - 1 : zoom * o.x();
    int ky = tileTransform.mirrorVert() ? zoom * (o.y() + 1) - 1 : zoom * o.y();
    return spansImageSet->imageFor(TileTransform(QPoint(kx, ky), tileTransform.flags));
}

void DrawingParameters::selectCurrentSpansImage()
{
    if (!spansImageSet)
        return;
    // width and height now follow the spans image instead of a pixel image, and so set the bounds
    // that the span methods clip to.
    currentSpansImage = lookUpSpansImage();
    width = currentSpansImage->width();
    height = currentSpansImage->height();
}

void DrawingParameters::selectTileTransform(const TileTransform &t)
{
    tileTransform = t;
    if (spansImageSet)
        currentSpansImage = lookUpSpansImage();
    if (painter)
        painter->setWorldTransform(QTransform::fromTranslate(-t.origCoordOffset.x(), -t.origCoordOffset.y()));
}

void DrawingParameters::selectTileTransform(QPoint offset, bool mirrorHor, bool mirrorVert)
{
    selectTileTransform(TileTransform(offset, mirrorHor, mirrorVert));
}

// Does what selectTileTransform() does but leaves the painter's world transform alone.
void DrawingParameters::setTileTransform(const TileTransform &t)
{
    tileTransform = t;
    if (spansImageSet)
        currentSpansImage = lookUpSpansImage();
}

void DrawingParameters::setScaledPenSizeFromScale(const double scale[2])
{
    setScaledPenSize(scale[0], scale[1]);
}

void DrawingParameters::setScaledPenSize(double sx, double sy)
{
    // Written as a negated test so that NaN, like zero and negative scales, falls back to 1.
    if (!(sx > 0))
        sx = 1.0;
    if (!(sy > 0))
        sy = 1.0;
    // Dividing by the smaller scale leaves that axis at full size and thins the other: a 6 x 6 pen
    // at scales 2 and 1 becomes 3 x 6. Neither side goes below 1.
    const double m = std::min(sx, sy);
    scaledPenWidth = std::max(penWidth / (sx / m), 1.0);
    scaledPenHeight = std::max(penHeight / (sy / m), 1.0);
}

void DrawingParameters::scalePenFor(const DrawOp *op)
{
    if (op && op->scaleInUse) {
        setScaledPenSize(op->scaleX, op->scaleY);
    } else {
        scaledPenWidth = penWidth;
        scaledPenHeight = penHeight;
    }
}

void DrawingParameters::setPenSize(QSize size)
{
    penWidth = size.width();
    penHeight = size.height();
    if (painter) {
        QPen pen = painter->pen();
        pen.setWidth(std::max(penWidth, penHeight));
        painter->setPen(pen);
    }
}

void DrawingParameters::setFill(bool on)
{
    fill = on;
    if (painter)
        painter->setBrush(on ? QBrush(Qt::white) : QBrush(Qt::white, Qt::NoBrush));
}

bool DrawingParameters::needsGapFillers() const
{
    return thickLines && (penShape == PenShapeSlantedLine || penShape == PenShapeBackSlantedLine) &&
           scaledPenWidth > 1.5 && scaledPenHeight > 1.5;
}

QPoint DrawingParameters::mapPoint(int x, int y) const
{
    const QPoint o = tileTransform.origCoordOffset;
    // With zoom 2, x = 7 maps to 4 both for offset 5 unmirrored and for offset 9 mirrored, where x
    // runs backwards.
    int mx = zoom * (tileTransform.mirrorHor() ? o.x() - x : x - o.x());
    int my = zoom * (tileTransform.mirrorVert() ? o.y() - y : y - o.y());
    return QPoint(mx, my);
}

AxisParallelRect DrawingParameters::mapRect(const AxisParallelRect &r) const
{
    AxisParallelRect m = r;
    if (!targetCoordinates) {
        QPoint a = mapPoint(r.xmin, r.ymin);
        QPoint b = mapPoint(r.xmax, r.ymax);
        m.set(a.x(), a.y(), b.x(), b.y());
    }
    // A mirror reverses the order: with offset 9 and zoom 1, columns 2 and 5 map to 7 and 4, which
    // are swapped to 4 and 7.
    if (m.xmin > m.xmax)
        std::swap(m.xmin, m.xmax);
    if (m.ymin > m.ymax)
        std::swap(m.ymin, m.ymax);
    return m;
}

void DrawingParameters::setSpanBits(int y, int x1, int x2)
{
    if (!bits)
        return;
    // Callers must keep to this range: asserts vanish when NDEBUG is defined, and the writes below
    // have no other check.
    assert(y >= 0 && y < height && x1 >= 0 && x1 <= x2 && x2 < width);
    uint8_t *row = bits + int64_t(y) * bytesPerLine;
    assert(row + (x2 >> 3) < bitsEnd);
    const int b1 = x1 >> 3, b2 = x2 >> 3;
    // m1 keeps the bits from x1 up, m2 those up to x2. Columns 3 to 12 give 0xF8 in byte 0 and
    // 0x1F in byte 1; columns 2 to 5 share one byte and give 0xFC & 0x3F = 0x3C.
    const uint8_t m1 = uint8_t(0xFF << (x1 & 7));
    const uint8_t m2 = uint8_t(0xFF >> (7 - (x2 & 7)));
    if (b1 == b2) {
        row[b1] |= uint8_t(m1 & m2);
        return;
    }
    row[b1] |= m1;
    if (b2 - b1 > 1)
        std::memset(row + b1 + 1, 0xFF, size_t(b2 - b1 - 1));
    row[b2] |= m2;
}

void DrawingParameters::setSpanBitsClipped(int y, int x1, int x2)
{
    if (y < 0 || y >= height || x1 >= width || x2 < 0 || x1 > x2)
        return;
    setSpanBits(y, std::max(x1, 0), std::min(x2, width - 1));
}

void DrawingParameters::setSpan(int y, int x1, int x2)
{
    assert(y >= 0 && y < height && x1 >= 0 && x1 <= x2 && x2 < width);
    setSpanBits(y, x1, x2);
    if (currentSpansImage) {
        assert(y < currentSpansImage->height());
        currentSpansImage->row(y).insert(HorizontalSlab(y, x1, x2));
    }
}

void DrawingParameters::setSpanClipped(int y, int x1, int x2)
{
    if (y < 0 || y >= height || x1 >= width || x2 < 0 || x1 > x2)
        return;
    // What passes the test above overlaps the target, so clamping cannot reverse the run: in width
    // 10, -3 to 12 becomes 0 to 9.
    setSpan(y, std::max(x1, 0), std::min(x2, width - 1));
}

void DrawingParameters::setVerticalSpan(int x, int y1, int y2)
{
    for (int y = y1; y <= y2; ++y)
        setSpan(y, x, x);
}

void DrawingParameters::setVerticalSpanClipped(int x, int y1, int y2)
{
    if (x < 0 || x >= width || y1 >= height || y2 < 0)
        return;
    setVerticalSpan(x, std::max(y1, 0), std::min(y2, height - 1));
}

void DrawingParameters::drawMonoImage(int x, int y, const QImage &img)
{
    if (img.format() != QImage::Format_MonoLSB)
        return;
    // Coverage is united: set bits are added, clear bits change nothing.
    if (bits) {
        for (int r = 0; r < img.height(); ++r) {
            const uchar *line = img.constScanLine(r);
            int start = -1;
            // Goes one column past the end so that a run touching the right edge is closed too:
            // with width 8 and columns 5 to 7 set, it is written at c = 8.
            for (int c = 0; c <= img.width(); ++c) {
                bool set = c < img.width() && ((line[c >> 3] >> (c & 7)) & 1);
                if (set && start < 0) {
                    start = c;
                } else if (!set && start >= 0) {
                    setSpanBitsClipped(y + r, x + start, x + c - 1);
                    start = -1;
                }
            }
        }
    } else if (painter && device && device->devType() != QInternal::Image) {
        painter->drawImage(x, y, img);
    }
    if (currentSpansImage) {
        KanvoxSpansImage part(img, 1);
        currentSpansImage->unite(part, x, y, false);
    }
}

void DrawingParameters::setEllipsePixels(const AxisParallelRect &r)
{
    // The corners of r are one outline point and its mirror images; where r is one pixel wide or
    // high they coincide, and the repeat changes no bit.
    setSpanClipped(r.ymin, r.xmin, r.xmin);
    setSpanClipped(r.ymin, r.xmax, r.xmax);
    setSpanClipped(r.ymax, r.xmin, r.xmin);
    setSpanClipped(r.ymax, r.xmax, r.xmax);
}

void DrawingParameters::setEllipseSpans(const AxisParallelRect &r)
{
    setSpanClipped(r.ymin, r.xmin, r.xmax);
    setSpanClipped(r.ymax, r.xmin, r.xmax);
}

// ---- Slab sets drawn through the parameters ----

void SetOfHorizontalSlabs::drawInto(DrawingParameters &dp) const
{
    drawAt(dp, 0, 0);
}

void SetOfHorizontalSlabs::drawAt(DrawingParameters &dp, int dx, int dy) const
{
    if (slabs.empty())
        return;
    // One test of the bounding box spares clipping slab by slab, which relies on bbox enclosing
    // every slab. The sums are 64-bit so that a large shift cannot wrap round and pass as inside.
    const bool inside = int64_t(bbox.xmin) + dx >= 0 && int64_t(bbox.xmax) + dx < dp.width &&
                        int64_t(bbox.ymin) + dy >= 0 && int64_t(bbox.ymax) + dy < dp.height;
    for (const HorizontalSlab &s : slabs) {
        if (inside)
            dp.setSpan(s.y + dy, s.minx + dx, s.maxx + dx);
        else
            dp.setSpanClipped(s.y + dy, s.minx + dx, s.maxx + dx);
    }
}
