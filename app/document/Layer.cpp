/*
 * Keeps one layer of a document: a working image and a committed image, the rectangle they cover,
 * an optional mask with its outline, a drawing canvas and a tiling. Installing an image runs in a
 * fixed order: buffers, position, tiling, canvas, then mask, and on request the outline is taken
 * back from the mask. Previews change only the working image until they are committed, while fills
 * and palette changes go to both images. The two may hold the same pixels, so many methods compare
 * data pointers to avoid doing the work twice. The point queries at the end turn main layer
 * coordinates into a mask bit, a colour or a tile.
 */
#include "document/Layer.h"

#include "core/MessageCatalog.h"
#include "core/OutOfMemoryWarning.h"
#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "document/undo/LayerDataFile.h"
#include "image/ImageTransform.h"
#include "image/MaskUtils.h"
#include "raster/DrawingParameters.h"
#include "raster/SetOfPolygonsOp.h"

#include <QPainter>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

std::ostream &operator<<(std::ostream &os, PixelValueMode m)
{
    switch (m) {
    case Draw1Bit:
        return os << "Draw1Bit";
    case AntiAlias8Bit:
        return os << "AntiAlias8Bit";
    }
    // Reached only by a value that no case names, such as one made by a cast; its number is
    // printed so that a log still shows it.
    return os << "<invalid PixelValueMode with value " << int32_t(m) << ">";
}

std::ostream &operator<<(std::ostream &os, CanvasMode::AspectMode m)
{
    switch (m) {
    case CanvasMode::Emulated:
        return os << "Emulated";
    case CanvasMode::Native:
        return os << "Native";
    }
    return os << "<invalid AspectMode with value " << int32_t(m) << ">";
}

uint64_t Layer::nextLayerId()
{
    // The counter is atomic, so layers made on different threads cannot get the same id; counting
    // starts at 1.
    static std::atomic<uint64_t> next{1};
    return next++;
}

QRect Layer::canvasRectToLayerImageRect(const QRect &r) const
{
    // A zero scale would divide by zero below, so the rectangle is handed back unscaled.
    if (scaleX == 0.0 || scaleY == 0.0)
        return r;
    const int x = int(r.left() * (1.0 / scaleX)), y = int(r.top() * (1.0 / scaleY));
    // This QRect constructor takes inclusive corners, hence the -1. With scaleX 2, a rectangle at
    // left 10 and 20 wide becomes columns 5 to 14, which is 10 wide.
    return QRect(QPoint(x, y), QPoint(x + int(r.width() / scaleX) - 1, y + int(r.height() / scaleY) - 1));
}

bool isSetIn1BitImage(const QImage &image, int x, int y)
{
    // Points outside the image, and a null image, read as unset, so callers need no bounds check
    // of their own.
    if (image.isNull() || x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return false;
    const uchar *row = image.constScanLine(y);
    if (image.format() == QImage::Format_MonoLSB)
        return (row[x >> 3] >> (x & 7)) & 1;
    // Formats other than MonoLSB are read with the leftmost pixel in the highest bit. Pixel x = 10
    // is in byte 1, at bit 5 here and at bit 2 in MonoLSB.
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

namespace {

int64_t floorDiv(int64_t a, int64_t b)
{
    // Integer division in C++ truncates towards zero, so the quotient is lowered by one when there
    // is a remainder and the signs differ: -7 / 3 gives -2 and is corrected to -3.
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t floorMod(int64_t a, int64_t b)
{
    // For a positive b the result lies in 0 to b - 1, also for negative a: -7 and 3 give -7 + 9 =
    // 2.
    return a - floorDiv(a, b) * b;
}

// How far the tiles of a row (column) are moved along it by the offset of
// a fraction of the tile size, rounded as the tile list rounds it; wide
// arithmetic, as there, so that no numerator or denominator overflows.
int64_t tileShift(int64_t line, const Fraction &offset, int64_t size)
{
    using i128 = __int128;
    const i128 den = offset.denominator, m = i128(size) * den;
    if (m <= 0)
        return 0;
    i128 r = (i128(line) * offset.numerator) % m;
    // The remainder takes the sign of the dividend, so a negative offset is lifted into 0 to m -
    // 1. The rounding below can still give the full size, so the result lies in 0 to size, both
    // included.
    if (r < 0)
        r += m;
    return int64_t((r + den / 2) / den);
}

DocumentWindow *windowOf(const KanvoxDoc *doc)
{
    return doc ? doc->window() : nullptr;
}

} // namespace

// ---- construction --------------------------------------------------------

Layer::Layer() : Layer(nullptr, nullptr, MainLayer, RectangleG, 1.0, 1.0) {}

Layer::Layer(KanvoxApp *app_, KanvoxDoc *doc_, LayerType type_, GeometryType geometry_, double ax, double ay)
    : app(app_), doc(doc_), imageBuf(app_), origBuf(app_), intermediateBuf(app_)
{
    // Without a document or a window, imageOps keeps its default; the layer can still be built.
    if (DocumentWindow *w = windowOf(doc))
        imageOps = w->imageOps();
    initCommon(type_, geometry_, ax, ay);
}

Layer::Layer(KanvoxApp *app_, KanvoxDoc *doc_, const QPolygon &outline, LayerType type_, GeometryType geometry_,
             double ax, double ay)
    : Layer(app_, doc_, type_, geometry_, ax, ay)
{
    // The outline is stored whatever the geometry is, but setMask draws it only for Freehand.
    freehandBorder = outline;
}

Layer::Layer(KanvoxApp *app_, KanvoxDoc *doc_, const KanvoxImage &image, int x, int y, const QImage *mask_,
             LayerType type_, double ax, double ay, CanvasMode mode)
    : Layer(app_, doc_, type_, RectangleG, ax, ay)
{
    // The delegated constructor has already set the aspect, which the canvas set up in here needs.
    // The name comes last because an ImageLayer is named after its image.
    setImageAndOutline(image, x, y, mask_, mode);
    setNameByType();
}

Layer::Layer(KanvoxApp *app_, KanvoxDoc *doc_, int width, int height, int depth, QRgb colour, int numColors,
             LayerType type_, double ax, double ay)
    : Layer(app_, doc_, type_, RectangleG, ax, ay)
{
    KanvoxImage img(app);
    // When the size is not positive or the image cannot be created, the layer is left without an
    // image and invalid, but it still gets its name.
    if (width > 0 && height > 0 && img.create(width, height, depth)) {
        if (depth > 8) {
            img.fill(colour);
        } else if (depth == 8) {
            // For 8 bits the colour goes into palette entry 0 and the pixels are filled with index
            // 0, not with the colour itself.
            img.setNumColors(std::clamp(numColors, 0, 256));
            img.setColor(0, colour);
            img.fill(0);
        }
        imageBuf = img;
    }
    if (!img.isNull())
        setImage(img, pos.left(), pos.top(), nullptr, plainCanvasMode());
    setNameByType();
}

Layer::~Layer()
{
    tileList.clear();
}

// Puts the layer into its empty state; the constructors all come through here. The position
// becomes an empty rectangle at 0, 0, and the tile list starts with a single entry.
void Layer::initCommon(LayerType type_, GeometryType geometry_, double ax, double ay)
{
    drawingCanvas = std::make_shared<DrawingCanvas>();
    std::memset(transColors, 0, sizeof transColors);
    std::memset(protectedColors, 0, sizeof protectedColors);
    isResizeable = previewMode = useMask = hidden = drawDelimiterLines = useTiles = false;
    fgNum = 1;
    bgNum = 0;
    vmode = NormalView;
    validDraw = true;
    type = type_;
    geometry = geometry_;
    tilex = tiley = 1;
    tileOffx = Fraction();
    tileOffy = Fraction();
    tileList.clear();
    tileList.emplace_back();
    pos = QRect();
    valid = dataLoaded = false;
    ptsBoundary.reset();
    transPtsBoundary.reset();
    clearBoundaryCaches();
    numBoundSeg = 0;
    // Passed without apply, because there is no image yet to size a canvas from.
    setAspect(ax, ay, false);
    srcZoomX.clear();
    srcZoomY.clear();
    doShowBorder = true;
    moved = false;
    shiftx = shifty = swapColor1 = swapColor2 = tileOriginX = tileOriginY = 0;
    resizeApplied = false;
    maxRefreshRepeats = 3;
    transGeometry = RectangleG;
    transformedConnectedBoundaryCache_ZoomX = transformedConnectedBoundaryCache_ZoomY = 1.0;
}

// ---- aspect and canvas ---------------------------------------------------

void Layer::setAspect(double ax, double ay, bool apply)
{
    aspectX = ax;
    aspectY = ay;
    double fx = 1.0, fy = 1.0;
    if (ax > ay)
        fx = ay > 0 ? ax / ay : ax;
    else
        fy = ax > 0 ? ay / ax : ay;
    // A zero, negative or non-finite aspect would give a zero-sized canvas
    // and divide by zero in the position tables.
    if (!std::isfinite(fx) || fx < 1.0)
        fx = 1.0;
    if (!std::isfinite(fy) || fy < 1.0)
        fy = 1.0;
    scaleX = aspectFactorX = fx;
    scaleY = aspectFactorY = fy;
    if (apply)
        setCanvasMode(imageBuf.width(), imageBuf.height(), canvasMode);
}

namespace {
// Kept per thread, so canvasSetUps reports only the set-ups made by the calling thread.
thread_local uint64_t canvasSetUpCount = 0;
} // namespace

uint64_t Layer::canvasSetUps()
{
    return canvasSetUpCount;
}

// Sizes the canvas for an image and builds the tables from canvas to source pixels. It returns
// false for a mode or size it cannot use, and canvasMode changes only after the canvas was
// initialised, so the setters that compare with it try again after a failure.
bool Layer::setCanvasMode(int width, int height, CanvasMode mode)
{
    double cw, ch;
    if (mode.aspectMode == CanvasMode::Emulated) {
        // Emulation stretches by the aspect factors and drops the fraction: a width of 101 at 1.5
        // gives 151.
        cw = std::trunc(width * scaleX);
        ch = std::trunc(height * scaleY);
    } else if (mode.aspectMode == CanvasMode::Native) {
        // Native mode ignores the aspect factors and enlarges both sides by the oversampling: 100
        // pixels at 16 give 1600. Doubles keep a large product from overflowing before the range
        // check.
        cw = double(width) * double(mode.oversampling);
        ch = double(height) * double(mode.oversampling);
    } else {
        return false;
    }
    int depth;
    if (mode.pixelValueMode == Draw1Bit)
        depth = 1;
    else if (mode.pixelValueMode == AntiAlias8Bit)
        depth = 8;
    else
        return false;
    // Written as a negated range, so that a NaN size fails as well; the casts to int below rely on
    // this check.
    if (!(cw >= 0 && ch >= 0 && cw <= INT_MAX && ch <= INT_MAX) || mode.oversampling < 1 ||
        mode.oversampling > INT_MAX)
        return false;
    const bool pixelInUse = doc && doc->pixelImageInUse;
    const bool spansInUse = doc && doc->spansImageSetInUse;
    if (!drawingCanvas)
        drawingCanvas = std::make_shared<DrawingCanvas>();
    // Counted once the arguments have passed the checks, also when init then fails.
    ++canvasSetUpCount;
    if (!drawingCanvas->init(int(cw), int(ch), depth, pixelInUse, spansInUse, int(mode.oversampling)))
        return false;
    canvasMode = mode;
    const int w = drawingCanvas->width, h = drawingCanvas->height;
    // The tables follow the canvas's own size after init and are read by canvas position. With
    // scaleX 2, canvas columns 6 and 7 both map to source column 3.
    srcZoomX.assign(size_t(std::max(w, 0)), 0);
    srcZoomY.assign(size_t(std::max(h, 0)), 0);
    for (int i = 0; i < w; ++i)
        srcZoomX[size_t(i)] = int32_t(i / scaleX);
    for (int j = 0; j < h; ++j)
        srcZoomY[size_t(j)] = int32_t(j / scaleY);
    return true;
}

void Layer::setAntialiasDraw(bool on)
{
    setAntialiasAndAspect(on, canvasMode.aspectMode);
}

// Picks one of three set-ups: off is 1 bit without oversampling, on is either 1 bit at
// oversampling 16 or 8 bit at oversampling 1, as useOversamplingForAntialiasing says.
void Layer::setAntialiasAndAspect(bool on, CanvasMode::AspectMode aspect)
{
    antialiasDraw = on;
    CanvasMode m = canvasMode;
    m.aspectMode = aspect;
    if (!on) {
        m.pixelValueMode = Draw1Bit;
        m.oversampling = 1;
    } else if (useOversamplingForAntialiasing) {
        m.pixelValueMode = Draw1Bit;
        m.oversampling = 16;
    } else {
        m.pixelValueMode = AntiAlias8Bit;
        m.oversampling = 1;
    }
    // An equal mode skips the rebuild, which would initialise the canvas again and refill the
    // tables.
    if (m != canvasMode)
        setCanvasMode(imageBuf.width(), imageBuf.height(), m);
}

void Layer::setUseOversamplingForAntialiasing(bool on)
{
    // With antialiasing off only the preference is stored; setAntialiasAndAspect reads it when
    // antialiasing is next turned on.
    useOversamplingForAntialiasing = on;
    if (antialiasDraw)
        setOversampling(on);
}

void Layer::setOversampling(bool on)
{
    CanvasMode m = canvasMode;
    // Turning oversampling off selects the 8 bit mode, not plain 1 bit drawing, so this suits a
    // layer that draws with antialiasing.
    m.pixelValueMode = on ? Draw1Bit : AntiAlias8Bit;
    m.oversampling = on ? 16 : 1;
    if (m != canvasMode)
        setCanvasMode(imageBuf.width(), imageBuf.height(), m);
}

void Layer::setAspectMode(CanvasMode::AspectMode mode)
{
    if (mode == canvasMode.aspectMode)
        return;
    CanvasMode m = canvasMode;
    m.aspectMode = mode;
    setCanvasMode(imageBuf.width(), imageBuf.height(), m);
}

int Layer::canvasOversampling() const
{
    // Read from the canvas itself rather than from canvasMode, with 1 as the neutral factor when
    // there is no canvas.
    return drawingCanvas ? drawingCanvas->oversampling : 1;
}

void Layer::clearDrawingCanvas()
{
    if (drawingCanvas)
        drawingCanvas->clear();
}

void Layer::resetDrawingCanvas()
{
    clearDrawingCanvas();
}

void Layer::clearPendingDrawState()
{
    pendingDrawCanvas.reset();
    pendingDrawRects.clear();
    pendingDrawRect = QRect();
    pendingDrawCanvasRect = QRect();
    pendingDrawRegion = QRegion();
    pendingDrawCanvasRegion = QRegion();
}

void Layer::clearPendingDrawAreas()
{
    // Unlike clearPendingDrawState, this keeps the pending canvas and the two bounding rectangles.
    pendingDrawRegion = QRegion();
    pendingDrawCanvasRegion = QRegion();
    pendingDrawRects.clear();
}

void Layer::resetIntermediateBuf()
{
    intermediateBuf = KanvoxImage(app);
}

// ---- image ---------------------------------------------------------------

void Layer::setImage(const KanvoxImage &image, int x, int y, const QImage *mask_, CanvasMode mode)
{
    // The old images are let go before the committed copy is made, which
    // takes the old working image's buffer where it fits: the layer never
    // holds a third image. Without memory for the copy both names hold the
    // image.
    KanvoxImage old = imageBuf;
    imageBuf = image;
    origBuf = image;
    KanvoxImage copy = copyInBufferOf(image, &old);
    setImage(image, copy.isNull() ? image : copy, x, y, mask_, mode);
}

void Layer::setImage(const KanvoxImage &image, const KanvoxImage &original, int x, int y, const QImage *mask_,
                     CanvasMode mode)
{
    // The earlier resize state belonged to the image being replaced.
    isResizeable = false;
    imageBuf = image;
    origBuf = original;
    // With a null committed image the method stops here: position, canvas, mask and the valid flag
    // stay as they were.
    if (origBuf.isNull())
        return;
    updatePos();
    // moveBack subtracts its arguments, so passing left - x puts the left edge at x: from 30 to 50
    // it gets -20 and moves by +20. The main layer ignores x and y.
    if (type != MainLayer)
        moveBack(pos.left() - x, pos.top() - y);
    if (useTiles)
        reapplyTiling();
    // The layer counts as valid only if its canvas could be set up.
    valid = dataLoaded = setCanvasMode(imageBuf.width(), imageBuf.height(), mode);
    if (!mask_) {
        // Without a given mask, a rectangular layer loses its mask and other geometries get one
        // drawn from their outline. A mask passed for the main layer is ignored.
        setMask(false);
    } else if (type != MainLayer) {
        mask = deepCopyQImage(*mask_);
        useMask = true;
    }
}

void Layer::setImageAndOutline(const KanvoxImage &image, int x, int y, const QImage *mask_, CanvasMode mode)
{
    setImage(image, x, y, mask_, mode);
    if (!imageBuf.isNull() && !origBuf.isNull() && mask_)
        setFreehandGeometryFromMask();
}

void Layer::replaceImageAndOutline(const KanvoxImage &image, const QImage *mask_, CanvasMode mode)
{
    // The corner stays where it is, but a layer other than the main one still passes through
    // moveBack and is reported as moved.
    setImageAndOutline(image, pos.left(), pos.top(), mask_, mode);
}

void Layer::commitPreview()
{
    isResizeable = false;
    // A clone gives the committed image its own pixels, so a later preview can change the working
    // image without touching them.
    origBuf = imageBuf.clone();
    previewMode = false;
}

bool Layer::cancelPreview()
{
    KanvoxImage copy;
    // The working image is replaced only once the copy exists; on failure the preview stays on
    // with its pixels intact.
    if (!copyCommitted(copy))
        return false;
    imageBuf = copy;
    previewMode = false;
    return true;
}

bool Layer::copyCommitted(KanvoxImage &copy) const
{
    // The count is taken before the clone, to tell afterwards whether the clone has already warned
    // and so avoid a second message.
    const unsigned warned = outOfMemoryWarningCount();
    copy = origBuf.clone();
    // An empty committed image is no failure: the copy is null and the result is still true.
    if (!copy.isNull() || origBuf.isNull())
        return true;
    // The copy warns through the image's owner; an image without one
    // warns here.
    if (outOfMemoryWarningCount() == warned)
        showOutOfMemoryWarning(app);
    return false;
}

void Layer::restoreImageAttributes()
{
    copyImageAttributes(origBuf, imageBuf);
}

void Layer::setShiftX(int n)
{
    isResizeable = false;
    // The roll works on the working image as it is now, and the committed image then takes the
    // result, so cancelling a preview cannot undo it. shiftx holds the last n, not a sum.
    imageBuf.rollColumns(n);
    origBuf.assignClone(imageBuf);
    shiftx = n;
}

void Layer::setShiftY(int n)
{
    isResizeable = false;
    imageBuf.rollRows(n);
    origBuf.assignClone(imageBuf);
    shifty = n;
}

void Layer::fillRect(const QRect &r, uint32_t value, bool useMask_, const QImage &mask_)
{
    fillRect(r.x(), r.y(), r.width(), r.height(), value, useMask_, mask_);
}

void Layer::fillRect(int x, int y, int w, int h, uint32_t value, bool useMask_, const QImage &mask_)
{
    imageBuf.fillRect(x, y, w, h, value, useMask_, mask_);
    // When both names hold the same pixels, the first fill has already changed the committed
    // image.
    if (origBuf.data() != imageBuf.data())
        origBuf.fillRect(x, y, w, h, value, useMask_, mask_);
}

void Layer::setColorTable(const QRgb *colours, int n)
{
    // Each image is tested by its own type, since the working and the committed image may differ;
    // images without a palette are left alone.
    if (imageBuf.type() == CMAP)
        imageBuf.setColorTable(colours, n);
    if (origBuf.type() == CMAP && origBuf.data() != imageBuf.data())
        origBuf.setColorTable(colours, n);
}

bool Layer::setNumColorsIfUnused(int n)
{
    imageBuf.setNumColorsIfUnused(n);
    // The working image is handled too, but the result speaks for the committed one alone.
    return origBuf.setNumColorsIfUnused(n);
}

void Layer::compactColors()
{
    if (!valid)
        return;
    imageBuf.compactColors();
    // Compacting a shared image a second time is skipped by comparing the buffers.
    if (origBuf.data() != imageBuf.data())
        origBuf.compactColors();
}

void Layer::mergeDuplicateColors()
{
    if (!valid)
        return;
    imageBuf.mergeDuplicateColors();
    if (origBuf.data() != imageBuf.data())
        origBuf.mergeDuplicateColors();
}

// ---- colour marks --------------------------------------------------------

void Layer::clearTransProtColors()
{
    std::memset(transColors, 0, sizeof transColors);
    std::memset(protectedColors, 0, sizeof protectedColors);
}

void Layer::setTransColors(const uint8_t *marks)
{
    // A null pointer keeps the present marks, and the layer's own table is skipped because memcpy
    // must not be given overlapping ranges. Other callers must pass a table of at least the same
    // size.
    if (marks && marks != transColors)
        std::memcpy(transColors, marks, sizeof transColors);
}

void Layer::setProtectedColors(const uint8_t *marks)
{
    if (marks && marks != protectedColors)
        std::memcpy(protectedColors, marks, sizeof protectedColors);
}

bool Layer::hasTransparentColor() const
{
    // Only marks of colours the working image has are looked at; a mark left beyond the palette's
    // end does not count, and an image with no colours gives false.
    const int n = std::min(imageBuf.numColors(), 256);
    for (int i = 0; i < n; ++i)
        if (transColors[i])
            return true;
    return false;
}

void Layer::copyColorsFrom(const Layer &other)
{
    fgCol = other.fgCol;
    fgNum = other.fgNum;
    bgCol = other.bgCol;
    bgNum = other.bgNum;
}

int Layer::backgroundValue() const
{
    // The result is a palette index for a CMAP image and otherwise the window's packed RGB value,
    // so callers must know the image type to read it.
    if (imageBuf.type() == CMAP)
        return bgNum;
    DocumentWindow *w = windowOf(doc);
    return w ? int(w->bgColorRgb()) : 0;
}

// ---- naming --------------------------------------------------------------

void Layer::setNameByType()
{
    switch (type) {
    case MainLayer:
        name = getMessage(616);
        break;
    case SelectionLayer:
        name = getMessage(646);
        break;
    case ImageLayer:
        // Keeps the part after the last slash: "a/b.png" gives "b.png". split keeps empty parts,
        // so last() finds an element even for an empty name.
        name = imageBuf.name().split(QLatin1Char('/')).last();
        break;
    }
}

void Layer::setTypeAndName(LayerType t)
{
    type = t;
    setNameByType();
}

// ---- position ------------------------------------------------------------

void Layer::updatePos()
{
    // Computed in 64 bits, since width times tile count can exceed int, and clamped below. The
    // edges are inclusive: left 10 and width 5 give right 14. The top left corner does not change.
    const int64_t w = int64_t(imageBuf.width()) * (useTiles ? tilex : 1);
    const int64_t h = int64_t(imageBuf.height()) * (useTiles ? tiley : 1);
    pos.setRight(int(std::clamp<int64_t>(pos.left() + w - 1, INT_MIN, INT_MAX)));
    pos.setBottom(int(std::clamp<int64_t>(pos.top() + h - 1, INT_MIN, INT_MAX)));
}

void Layer::moveBack(int dx, int dy)
{
    // The move is appended to the transformation kept for the cached transformed boundary, so that
    // it follows the layer without being computed again.
    if (geometry == Freehand || geometry == FreehandSegment)
        transformationForTransformedConnectedBoundaryCache *= QTransform::fromTranslate(-dx, -dy);
    if (geometry == Freehand) {
        freehandBorder.translate(-dx, -dy);
    } else if (geometry == FreehandSegment && ptsBoundary) {
        // The segments are held in main layer coordinates, like pos, so they have to move by the
        // same amount.
        for (int32_t i = 0; i < numBoundSeg; ++i) {
            BoundSeg &s = ptsBoundary[size_t(i)];
            s.x1 -= dx;
            s.x2 -= dx;
            s.y1 -= dy;
            s.y2 -= dy;
        }
    }
    pos.translate(-dx, -dy);
    isResizeable = false;
    moved = true;
    emitMovedStatus(true);
}

void Layer::moveTo(int x, int y)
{
    if (type == MainLayer)
        return;
    moveBack(pos.left() - x, pos.top() - y);
}

void Layer::setRect(const QRect &r)
{
    moveTo(r.left(), r.top());
    // After a successful move this gives r's own right edge. The main layer does not move, so it
    // takes only r's size: at left 0, an r from 10 to 29 gives right 19.
    pos.setRight(r.right() + pos.left() - r.left());
    pos.setBottom(r.bottom() + pos.top() - r.top());
}

void Layer::setMoved()
{
    // Besides what setMovedStatus does, this forgets that a resize was applied.
    resizeApplied = false;
    moved = true;
    emitMovedStatus(true);
}

void Layer::setMovedStatus(bool flag)
{
    moved = flag;
    emitMovedStatus(flag);
}

void Layer::emitMovedStatus(bool flag)
{
    if (doc)
        emit doc->layerMovedStatusChanged(this, flag);
}

void Layer::markResizeApplied()
{
    // The flag is only ever raised here; a layer whose size differs from its image keeps the value
    // it had.
    if (pos.width() == imageBuf.width() && pos.height() == imageBuf.height())
        resizeApplied = true;
}

bool Layer::isResized() const
{
    return pos.width() != imageBuf.width() || pos.height() != imageBuf.height();
}

// ---- mask and outline ----------------------------------------------------

void Layer::setMask(bool force)
{
    // A rectangle needs no mask unless force asks for one, which then has all bits set.
    if (geometry == RectangleG && !force) {
        useMask = false;
        mask = QImage();
        return;
    }
    // At least one pixel each way, so an empty layer still gets an image that can be painted on.
    const int w = std::max(pos.width(), 1), h = std::max(pos.height(), 1);
    QImage m = newMonoMask(w, h);
    // If the mask cannot be allocated, the layer keeps the mask it had.
    if (m.isNull())
        return;
    m.fill(geometry == RectangleG ? 1 : 0);
    switch (geometry) {
    case RectangleG:
        break;
    case CircleG:
        m = inscribedEllipseMask(w, h);
        if (m.isNull())
            return;
        break;
    case Freehand:
    case FreehandSegment: {
        std::vector<QPolygon> polygons;
        if (geometry == Freehand) {
            polygons.push_back(freehandBorder);
        } else {
            // The cached polygons may stem from older segments, so they are dropped and rebuilt
            // before drawing.
            clearBoundaryCaches();
            computeConnectedBoundaryCache();
            polygons = connectedBoundaryPolygons();
        }
        QPainter p(&m);
        p.setPen(QPen(QBrush(Qt::black), 0));
        p.setBrush(QBrush(Qt::white));
        // The outline is in main layer coordinates; this shifts the layer's corner to pixel 0, 0
        // of the mask.
        p.translate(-pos.left(), -pos.top());
        SetOfPolygonsOp<QPolygon> op;
        op.setPolygons(std::move(polygons));
        op.setPixelCentres(true);
        DrawingParameters dp;
        dp.initFromPainter(&p);
        op.draw(dp);
        // The braces of this case end the painter before the finished image is shared with the
        // member mask.
        break;
    }
    default:
        qWarning("Layer::setMask: geometry type %d not handeled", int(geometry));
        break;
    }
    // For the main layer the drawn mask is discarded and useMask stays as it was.
    if (type != MainLayer) {
        mask = m;
        useMask = true;
    }
}

void Layer::setFreehandGeometryFromMask()
{
    if (mask.isNull()) {
        if (geometry == FreehandSegment)
            clearBoundaryCaches();
        geometry = RectangleG;
        return;
    }
    setGeometry(FreehandSegment);
    // An outline that merely runs around the layer is the same shape as the plain rectangle, so
    // the layer returns to the simpler geometry and drops the cached polygons.
    if (boundaryIsLayerRect()) {
        clearBoundaryCaches();
        geometry = RectangleG;
    }
}

void Layer::clearBoundaryCaches()
{
    // Only the derived polygons go; the segments in ptsBoundary stay, so the caches can be
    // computed again from them.
    connectedBoundaryCache.polygon.pointRef.clear();
    transformedConnectedBoundaryCache.polygon.clear();
}

void Layer::setFreehandBorder(const QPolygon &polygon)
{
    // A border is accepted only by a layer that is already Freehand; otherwise the call has no
    // effect.
    if (geometry != Freehand)
        return;
    clearBoundaryCaches();
    freehandBorder = polygon;
}

void Layer::mapSavedBoundary(const QTransform &matrix)
{
    transformed = true;
    geometry = FreehandSegment;
    numBoundSeg = transPtsBoundary ? numTransBoundSeg : 0;
    ptsBoundary.reset(numBoundSeg > 0 ? new BoundSeg[size_t(numBoundSeg)] : nullptr);
    for (int32_t i = 0; i < numBoundSeg; ++i) {
        BoundSeg &d = ptsBoundary[size_t(i)];
        // Mapping starts from the saved segments, not the current ones. QTransform rounds mapped
        // QPoints to integers, so transforming the previous result again would add up rounding
        // errors.
        const BoundSeg &s = transPtsBoundary[size_t(i)];
        d = BoundSeg{0, 0, 0, 0, true, true};
        const QPoint a = matrix.map(QPoint(s.x1, s.y1)), b = matrix.map(QPoint(s.x2, s.y2));
        d.x1 = a.x();
        d.y1 = a.y();
        d.x2 = b.x();
        d.y2 = b.y();
    }
    // The cached polygons were made from the replaced segments.
    clearBoundaryCaches();
}

void Layer::transformBoundary(const QTransform &matrix)
{
    if (transGeometry == FreehandSegment && transPtsBoundary)
        mapSavedBoundary(matrix);
}

void Layer::resetTransform()
{
    if (transformed) {
        // The committed pixels take the transformed ones: the record of
        // the transform may still be written from them.
        layerfile::LayerOpposite::settleLent();
        isResizeable = false;
        // The committed image's own buffer is reused where that works; otherwise a new copy is
        // assigned.
        if (!origBuf.copyIntoOwnBuffer(imageBuf))
            assignCopyOf(origBuf, imageBuf);
        // The working image may have changed size under the transform, so the canvas and its
        // tables are built for it again.
        setCanvasMode(imageBuf.width(), imageBuf.height(), canvasMode);
    }
    vmode = NormalView;
    transMatrix = QTransform();
    xBorder = QPolygon();
    if (geometry == FreehandSegment) {
        transPtsBoundary.reset();
        numTransBoundSeg = 0;
    }
}

bool Layer::boundaryIsLayerRect() const
{
    if (geometry != FreehandSegment || numBoundSeg != 4 || !ptsBoundary)
        return false;
    // Segments run along pixel edges while QRect's right and bottom are the last pixels, hence the
    // + 1: a layer at 0 that is 10 wide has its right edge at 10.
    const int x1 = pos.left(), y1 = pos.top(), x2 = pos.right() + 1, y2 = pos.bottom() + 1;
    bool left = false, right = false, top = false, bottom = false;
    for (int i = 0; i < 4; ++i) {
        const BoundSeg &s = ptsBoundary[size_t(i)];
        const int lo = std::min(s.y1, s.y2), hi = std::max(s.y1, s.y2);
        const int lx = std::min(s.x1, s.x2), hx = std::max(s.x1, s.x2);
        if (s.x1 == s.x2 && lo == y1 && hi == y2) {
            // Each side may be matched only once, so four segments can pass only by covering four
            // different sides. Their order and direction do not matter.
            if (s.x1 == x1 && !left)
                left = true;
            else if (s.x1 == x2 && !right)
                right = true;
            else
                return false;
        } else if (s.y1 == s.y2 && lx == x1 && hx == x2) {
            if (s.y1 == y1 && !top)
                top = true;
            else if (s.y1 == y2 && !bottom)
                bottom = true;
            else
                return false;
        } else {
            return false;
        }
    }
    return left && right && top && bottom;
}

// Estimates the bytes the layer would take at another size: 0 without an image, -1 when the size
// is out of range or the row length is not known.
int64_t Layer::bytesAtSize(int64_t width, int64_t height, bool withCommitted) const
{
    if (imageBuf.isNull())
        return 0;
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
        return -1;
    int64_t row = KanvoxImageData::bytesPerLineFor(imageBuf.type(), int32_t(width));
    // The fallback rounds rows up to whole 32 bit words: 10 pixels of 8 bits give (80 + 31) / 32 *
    // 4 = 12 bytes.
    if (row == -1)
        row = (width * imageBuf.depth() + 31) / 32 * 4;
    if (row < 0)
        return -1;
    int64_t bytes = row * height;
    // A committed image that shares the working pixels costs nothing extra, so only separate
    // buffers count twice.
    if (withCommitted && origBuf.data() && origBuf.data() != imageBuf.data())
        bytes *= 2;
    if (useMask && !mask.isNull())
        bytes += (width * mask.depth() + 31) / 32 * 4 * height;
    return bytes;
}

bool Layer::maskIsFull() const
{
    if (!useMask)
        return true;
    // A mask that is in use but null is not full, whereas a layer without a mask in use is.
    if (mask.isNull())
        return false;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (!isSetIn1BitImage(mask, x, y))
                return false;
    return true;
}

bool Layer::pointVisible(int x, int y) const
{
    if (!pos.contains(x, y))
        return false;
    if (!useMask)
        return true;
    const int mw = mask.width(), mh = mask.height();
    if (mw <= 0 || mh <= 0)
        return false;
    int64_t col = int64_t(x) - pos.left(), row = int64_t(y) - pos.top();
    // The mask covers one tile and repeats. Columns count from the left edge but rows from the
    // bottom one: with 10 mask rows and a layer 25 high, layer row 24 reads mask row 9 and row 0
    // reads row 5, so the cut tile is at the top.
    if (useTiles) {
        col = floorMod(col, mw);
        row = mh - floorMod(int64_t(pos.bottom()) - pos.top() - row, mh) - 1;
    }
    // Without tiles, parts of the layer beyond the mask count as invisible.
    if (col < 0 || row < 0 || col >= mw || row >= mh)
        return false;
    const uchar *line = mask.constScanLine(int(row));
    if (mask.format() == QImage::Format_MonoLSB)
        return (line[col >> 3] >> (col & 7)) & 1;
    if (mask.format() == QImage::Format_Alpha8)
        return line[col] != 0;
    std::fprintf(stderr, "Layer::pointVisible: unsupported image format of mask: format = %d\n",
                 int(mask.format()));
    // A mask format that cannot be read here is reported and treated as visible.
    return true;
}

// Gives the committed colour at a main layer point. On false the output values are left untouched.
bool Layer::pixelColorAt(int x, int y, int &r, int &g, int &b, int &a) const
{
    if (!pos.contains(x, y) || origBuf.isNull())
        return false;
    QPoint p(x, y);
    if (vmode == TransformView) {
        bool invertible = false;
        const QTransform inv = transMatrix.inverted(&invertible);
        if (!invertible)
            return false;
        // In the transform view the point is taken back through the inverse matrix, then made
        // relative to the corner saved in savePos.
        p = inv.map(p) - savePos.topLeft();
    } else {
        p -= pos.topLeft();
    }
    // Needed even after the test against pos, since a transformed layer's rectangle also holds
    // points that fall outside the source image.
    if (p.x() < 0 || p.y() < 0 || p.x() >= origBuf.width() || p.y() >= origBuf.height())
        return false;
    // Read by the committed image's own type: the working image may differ.
    const uint8_t *row = origBuf.scanLine(p.y());
    switch (origBuf.type()) {
    case TRUE_COL: {
        const uint8_t *px = row + 3 * p.x();
        r = px[0], g = px[1], b = px[2], a = 255;
        return true;
    }
    case RGBA: {
        const uint8_t *px = row + 4 * p.x();
        r = px[0], g = px[1], b = px[2], a = px[3];
        return true;
    }
    case CMAP: {
        const QRgb c = origBuf.color(row[p.x()]);
        r = qRed(c), g = qGreen(c), b = qBlue(c), a = 255;
        return true;
    }
    default:
        return false;
    }
}

// ---- tiling --------------------------------------------------------------

TileInfo Layer::getTileInfoRunInMainLayerCoords(QPoint p, int &lo, int &hi) const
{
    const TileInfo info = getTileInfoForPointInMainLayerCoords(p);
    lo = std::numeric_limits<int>::min();
    hi = std::numeric_limits<int>::max();
    const int64_t w = imageWidth(), h = imageHeight();
    // Without tiles or image size the range stays the whole int range; it is not cut to the layer.
    if (!useTiles || w <= 0 || h <= 0)
        return info;
    const bool hasX = tileOffx.numerator != 0 && tileOffx.denominator > 0;
    const bool hasY = tileOffy.numerator != 0 && tileOffy.denominator > 0;
    if (hasX && hasY) {
        // the tile list is searched point by point
        lo = hi = p.x();
        return info;
    }
    const int64_t W = w * std::max(tilex, 1);
    // columns of the block, then of the tile column, relative to the block
    const int64_t base = int64_t(info.blockOriginX) + tileOriginX;
    const int64_t bx = int64_t(p.x()) - base;
    // The run is first bounded by the block, as the next block has another origin.
    int64_t a = 0, b = W - 1;
    if (hasX) {
        const int64_t by = int64_t(p.y()) - info.blockOriginY - tileOriginY;
        const int64_t s = tileShift(by / h, tileOffx, w);
        const int64_t c = floorDiv(bx - s, w);
        // The shifted tile is cut to the block. With w = 10, three columns and s = 4, bx = 2 gives
        // c = -1 and the run 0 to 3, the wrapped piece; bx = 25 gives c = 2 and the run 24 to 29.
        a = std::max(a, s + c * w);
        b = std::min(b, s + c * w + w - 1);
    } else {
        // A vertical offset depends only on the column, so the run is still the full tile width:
        // bx = 25 gives 20 to 29.
        const int64_t c = bx / w;
        a = c * w;
        b = c * w + w - 1;
    }
    const auto toInt = [](int64_t v) {
        return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    lo = toInt(base + a);
    hi = toInt(base + b);
    return info;
}

TileInfo Layer::getTileInfoForPointInMainLayerCoords(QPoint p) const
{
    TileInfo info;
    info.blockOriginX = pos.left();
    info.blockOriginY = pos.top();
    if (!useTiles) {
        // An untiled layer is a single tile: index, column and row are all 0 inside it and -1
        // outside.
        const int v = pos.contains(p) ? 0 : -1;
        info.index = info.column = info.row = v;
        return info;
    }
    const int64_t w = imageWidth(), h = imageHeight();
    if (w <= 0 || h <= 0)
        return info;
    const int64_t W = w * std::max(tilex, 1), H = h * std::max(tiley, 1);
    const int64_t rx = int64_t(p.x()) - pos.left() - tileOriginX, ry = int64_t(p.y()) - pos.top() - tileOriginY;
    // Floor division gives points left of or above the layer negative blocks: with W = 30, rx = -1
    // falls in block -1 and not in block 0.
    info.blockColumn = int32_t(floorDiv(rx, W));
    info.blockRow = int32_t(floorDiv(ry, H));
    info.blockOriginX = int32_t(pos.left() + info.blockColumn * W);
    info.blockOriginY = int32_t(pos.top() + info.blockRow * H);
    // blockOriginX leaves out the tile origin, so it is subtracted again here; bx then lies in 0
    // to W - 1, and the plain divisions below are enough.
    const int64_t bx = int64_t(p.x()) - info.blockOriginX - tileOriginX;
    const int64_t by = int64_t(p.y()) - info.blockOriginY - tileOriginY;
    // A denominator of 0 or below is no offset, as the tile list has it.
    const bool hasX = tileOffx.numerator != 0 && tileOffx.denominator > 0;
    const bool hasY = tileOffy.numerator != 0 && tileOffy.denominator > 0;
    int64_t column, row;
    if (hasX && hasY) {
        // Span painters ask per span: one warning per layer is enough.
        if (!m_warnedBothTileOffsets) {
            m_warnedBothTileOffsets = true;
            qWarning("Layer::getTileInfoForPointInMainLayerCoords: both tile offsets are != 0. This is not "
                     "allowed. Fallback to inefficient algo.");
        }
        const QPoint q{int(rx), int(ry)};
        // The first tile whose main or second rectangle holds the point wins. Tiles are stored row
        // by row: with tilex 3, entry 5 is column 2 of row 1.
        for (size_t i = 0; i < tileList.size(); ++i) {
            const bool inMain = tileList[i].posMain.contains(q);
            if (inMain || tileList[i].posSecond.contains(q)) {
                info.index = int32_t(i);
                info.column = int32_t(i % size_t(std::max(tilex, 1)));
                info.row = int32_t(i / size_t(std::max(tilex, 1)));
                info.inSecondPart = !inMain;
                return info;
            }
        }
        info.index = info.column = info.row = -1;
        return info;
    } else if (hasY) {
        column = bx / w;
        const int64_t s = tileShift(column, tileOffy, h);
        row = floorDiv(by - s, h);
        // A shift never exceeds one tile, so -1 is the lowest possible row. It is the part of the
        // last tile that wraps to the top: h = 10, s = 4 and by = 2 give floorDiv(-2, 10) = -1.
        if (row == -1) {
            row = tiley - 1;
            info.inSecondPart = true;
        }
    } else if (hasX) {
        row = by / h;
        const int64_t s = tileShift(row, tileOffx, w);
        column = floorDiv(bx - s, w);
        if (column == -1) {
            column = tilex - 1;
            info.inSecondPart = true;
        }
    } else {
        column = bx / w;
        row = by / h;
    }
    info.column = int32_t(column);
    info.row = int32_t(row);
    // Row by row, as in the tile list: column 2 of row 1 with tilex 3 gives 5. A position outside
    // the grid gets -1.
    info.index = (column >= 0 && column < tilex && row >= 0 && row < tiley) ? int32_t(column + tilex * row) : -1;
    return info;
}

