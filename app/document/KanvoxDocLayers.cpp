// Layer list operations of the document: layers cut from other layers,
// exchanges with the main layer, order, crop to the selection and to content.
#include "document/KanvoxDoc.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "document/DocumentHost.h"
#include "image/MaskUtils.h"

#include <QDir>

#include <cstdio>
#include <utility>

namespace {

// A 1-bit mask of the mask's size, set where the mask is clear.
QImage outsideOfMask(const QImage &mask)
{
    // Both helpers here return a null image when the mask cannot be allocated, so callers that go
    // on to use the result depend on the allocation having worked.
    QImage out = newMonoMask(mask.width(), mask.height());
    if (out.isNull())
        return out;
    out.fill(0);
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *line = mask.constScanLine(y);
        uchar *o = out.scanLine(y);
        for (int x = 0; x < mask.width(); ++x) {
            // An Alpha8 mask has one byte per pixel and any nonzero value counts as set; other
            // masks are read as single bits.
            const bool set = mask.format() == QImage::Format_Alpha8 ? line[x] != 0 : isSetIn1BitImage(mask, x, y);
            // Bits are counted from the low end of each byte: x = 10 lands in byte 1, bit 2. Every
            // place in this document that writes mask bits uses this order.
            if (!set)
                o[x >> 3] |= uchar(1u << (x & 7));
        }
    }
    return out;
}

// Cuts r out of a 1-bit mask by copying bit by bit, because r.left() need not fall on a byte
// boundary. The source is read without a range test here, so r has to lie inside the mask.
QImage maskPart(const QImage &mask, const QRect &r)
{
    QImage out = newMonoMask(r.width(), r.height());
    if (out.isNull())
        return out;
    out.fill(0);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            if (isSetIn1BitImage(mask, r.left() + x, r.top() + y))
                out.scanLine(y)[x >> 3] |= uchar(1u << (x & 7));
    return out;
}

} // namespace

// Fills a new main layer outside its mask, then drops the mask's use.
static void fillOutsideMask(Layer &l, uint32_t value)
{
    // Does nothing once useMask is off, so callers must run this before they clear that flag.
    if (!l.useMask || l.mask.isNull())
        return;
    const QImage outside = outsideOfMask(l.mask);
    l.imageBuf.fillRect(0, 0, l.imageWidth(), l.imageHeight(), value, true, outside);
    // origBuf may share its pixels with imageBuf; it gets its own fill only when the data pointers
    // differ.
    if (l.origBuf.data() != l.imageBuf.data())
        l.origBuf.fillRect(0, 0, l.origBuf.width(), l.origBuf.height(), value, true, outside);
}

// The value's meaning follows the buffer type: 0 is a fully transparent pixel for RGBA, a palette
// index for CMAP, and a colour for the rest, where a missing window gives 0.
static uint32_t mainFillValue(const Layer &l, const DocumentWindow *w)
{
    if (l.imageBuf.type() == RGBA)
        return 0;
    if (l.imageBuf.type() == CMAP)
        return uint32_t(l.bgNum);
    return w ? w->bgColorRgb() : 0;
}

// Adds a layer holding the pixels of a w by h area of the main layer. Returns false, with nothing
// changed, when the document already has maxLayers layers.
bool KanvoxDoc::createLayerFromArea(int x, int y, int w, int h, LayerType type, Layer::GeometryType geometry,
                                    bool fillOutside)
{
    if (count >= maxLayers)
        return false;
    // The index is set to the first free slot before the layer is built and registered, so the new
    // layer becomes the current one.
    currentIndex = count;
    Layer *layer = new Layer(imageOwner(), this, type, geometry, aspectX, aspectY);
    if (currentIndex != 0 && type == SelectionLayer && mainLayer)
        layer->copyColorsFrom(*mainLayer);
    finishAddingLayer(layer);
    layer->setAntialiasDraw(antialiasDraw);
    // QRect built from two points includes both corners, hence the - 1: x = 10 and w = 5 cover
    // columns 10 to 14.
    layer->copyAreaFromLayer(mainLayer, QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1)), fillOutside, false);
    layer->isResizeable = true;
    emit newLayerSig(layer);
    emit layerChanged(layer);
    // KanvoxUnRedo answers newDocSig by emptying both of its stacks, so the signal goes out only
    // when the added layer is the main one.
    if (layer == mainLayer)
        emit newDocSig();
    return true;
}

// Works as createLayerFromArea does, but the polygon shapes the layer and its bounding rectangle
// decides which pixels are copied.
bool KanvoxDoc::createLayerFromPolygon(const QPolygon &polygon, LayerType type, Layer::GeometryType geometry)
{
    if (count >= maxLayers)
        return false;
    currentIndex = count;
    Layer *layer = new Layer(imageOwner(), this, polygon, type, geometry, aspectX, aspectY);
    if (currentIndex != 0 && type == SelectionLayer && mainLayer)
        layer->copyColorsFrom(*mainLayer);
    finishAddingLayer(layer);
    layer->setAntialiasDraw(antialiasDraw);
    layer->copyAreaFromLayer(mainLayer, polygon.boundingRect().normalized(), false, false);
    layer->isResizeable = true;
    emit newLayerSig(layer);
    emit layerChanged(layer);
    if (layer == mainLayer)
        emit newDocSig();
    return true;
}

// Cuts area, given in the source's image coordinates, out of any layer into a new selection layer.
// It needs an existing source and at least one layer, so it cannot create the main layer.
bool KanvoxDoc::createLayerFromLayerArea(Layer *source, const QImage *mask, const QRect &area,
                                         bool keepSourcePosition, Layer::GeometryType geometry)
{
    if (!source || count == 0 || count >= maxLayers)
        return false;
    currentIndex = count;
    const KanvoxImage image = source->imageBuf.copy(area.left(), area.top(), area.right() - area.left() + 1,
                                                    area.bottom() - area.top() + 1);
    // With keepSourcePosition the cut lands at the source's top left corner, not at the place the
    // area had inside it.
    const QPoint at = keepSourcePosition ? source->pos.topLeft() : area.topLeft();
    Layer *layer = new Layer(imageOwner(), this, image, at.x(), at.y(), mask, SelectionLayer, aspectX, aspectY,
                             plainCanvasMode());
    if (mainLayer)
        layer->copyColorsFrom(*mainLayer);
    layer->setAntialiasDraw(antialiasDraw);
    if (mask) {
        // Only a rectangle or a circle is honoured as asked; every other requested geometry
        // becomes a freehand segment.
        const Layer::GeometryType want =
            geometry == Layer::RectangleG || geometry == Layer::CircleG ? geometry : Layer::FreehandSegment;
        // The new layer has traced its mask's outline where it lies, unless
        // that outline was its rectangle: tracing it again gives the same
        // segments.
        if (want != Layer::FreehandSegment || layer->geometry != Layer::FreehandSegment)
            layer->setGeometry(want);
    } else {
        // The geometry is assigned directly below, without setGeometry, so outline caches left
        // from a freehand shape have to be cleared first.
        if (layer->geometry == Layer::FreehandSegment)
            layer->clearBoundaryCaches();
        layer->geometry = Layer::RectangleG;
    }
    finishAddingLayer(layer);
    layer->isResizeable = true;
    emit newLayerSig(layer);
    emit layerChanged(layer);
    return true;
}

bool KanvoxDoc::createLayerFromMainLayerArea(const QImage *mask, const QRect &area)
{
    return createLayerFromLayerArea(mainLayer, mask, area, false, Layer::FreehandSegment);
}

// ---- exchanges and order -------------------------------------------------

void KanvoxDoc::swapWithMainLayer(int index)
{
    // Index 0 is refused because the main layer cannot be exchanged with itself. Past this test
    // both slots hold a layer.
    if (index <= 0 || index >= count || !layers[0] || !layers[index])
        return;
    Layer *oldMain = layers[0];
    Layer *newMain = layers[index];
    const Layer::GeometryType oldGeometry = oldMain->geometry;
    std::swap(layers[0], layers[index]);
    // mainLayer must point at the layer in slot 0, so it is renewed right after the exchange.
    mainLayer = layers[0];
    oldMain->type = SelectionLayer;
    // A main layer that was not rectangular needs its mask again once it becomes a selection.
    if (oldGeometry != Layer::RectangleG)
        oldMain->useMask = true;
    // The type is tested before it is overwritten below; a layer that was a selection has its
    // offset on the canvas taken into account first.
    if (newMain->type != MainLayer)
        newMain->moveBack(newMain->pos.left(), newMain->pos.top());
    newMain->type = MainLayer;
    // The order matters: with useMask already cleared, the fill would return at once and leave the
    // pixels outside the shape as they were.
    fillOutsideMask(*newMain, mainFillValue(*newMain, app));
    newMain->useMask = false;
    if (newMain->geometry == Layer::RectangleG)
        newMain->mask = QImage();
    emit mainLayerChanged();
    const int W = newMain->pos.width(), H = newMain->pos.height();
    // The offsets leave out two thirds of the new main layer's size: for 300 x 150 they are left -
    // 200 and top - 100.
    oldMain->moveBack(oldMain->pos.left() - (2 * W) / 3, oldMain->pos.top() - (2 * H) / 3);
    selectLayer(0);
}

void KanvoxDoc::swapLayers(int i, int j)
{
    if (i < 0 || j < 0 || i == j || i >= count || j >= count)
        return;
    // Slot 0 carries the main layer's type, mask and position rules, so an exchange with it cannot
    // be a plain pointer swap.
    if (i == 0 || j == 0) {
        const int other = i == 0 ? j : i;
        if (other >= 1)
            swapWithMainLayer(other);
        return;
    }
    std::swap(layers[i], layers[j]);
    emit layerChanged(layers[i]);
    emit layerChanged(layers[j]);
    // The selection follows the layer, not the slot: with i = 1, j = 3 and layer 3 current, the
    // index becomes 1.
    if (currentIndex == i || currentIndex == j) {
        currentIndex = currentIndex == i ? j : i;
        emit layerSelected(currentIndex);
    }
    redrawLayers();
}

bool KanvoxDoc::moveCurrentLayerUp()
{
    // Moving the main layer up means that layer 1 takes its place. swapWithMainLayer then selects
    // slot 0, so the selection stays at the bottom and does not follow the old main layer.
    if (currentIndex == 0) {
        if (count < 2)
            return false;
        swapWithMainLayer(1);
        return true;
    }
    if (currentIndex < 0 || currentIndex + 1 >= count)
        return false;
    std::swap(layers[currentIndex], layers[currentIndex + 1]);
    ++currentIndex;
    refreshLayer();
    return true;
}

bool KanvoxDoc::moveCurrentLayerDown()
{
    if (currentIndex <= 0 || currentIndex >= count)
        return false;
    // From slot 1 the next place down is the main layer's, which again needs the full exchange.
    if (currentIndex == 1) {
        swapWithMainLayer(1);
        return true;
    }
    std::swap(layers[currentIndex], layers[currentIndex - 1]);
    --currentIndex;
    refreshLayer();
    return true;
}

// ---- crops ---------------------------------------------------------------

void KanvoxDoc::selectionToMainLayer()
{
    // Makes the current selection the main layer and deletes the old one, unlike
    // swapWithMainLayer, which keeps both.
    Layer *cur = currentLayer();
    if (!cur)
        return;
    if (currentIndex == 0 || cur == mainLayer) {
        std::fprintf(stderr, "KanvoxDoc::selectionToMainLayer: selectedLayer = 0\n");
        return;
    }
    const int slot = currentIndex;
    Layer *oldMain = layers[0];
    // The name is copied now because the layer that holds it is deleted a few lines below.
    const QString oldName = oldMain ? oldMain->filename : QString();
    if (oldMain) {
        // Receivers get the signal while the pointer is still valid, so they can let go of it.
        emit beforeDeleteLayer(oldMain);
        delete oldMain;
    }
    layers[0] = cur;
    mainLayer = cur;
    if (cur->type != MainLayer)
        cur->moveBack(cur->pos.left(), cur->pos.top());
    cur->type = MainLayer;
    cur->setNameByType();
    fillOutsideMask(*cur, mainFillValue(*cur, app));
    cur->clearTransProtColors();
    cur->useMask = false;
    // cur now sits in slot 0 and in its old slot; moving the later layers down removes the second
    // entry. With count 4 and slot 2, layer 3 moves to slot 2, slot 3 becomes null and count
    // becomes 3.
    for (int i = slot; i + 1 < count; ++i)
        layers[i] = layers[i + 1];
    layers[count - 1] = nullptr;
    --count;
    currentIndex = 0;
    cur->filename = !oldName.isEmpty() ? oldName : getImagePath() + QDir::separator() + getMessage(10);
    emit layerChanged(cur);
    emit mainLayerChanged();
    emit newLayerSig(cur);
}

// Trims only if the border is mostly of the background colour, so a picture that reaches its edges
// is left alone.
void KanvoxDoc::cropCurrentLayerToContent()
{
    trimCurrentLayerBorder(true);
}

// Trims without the border test, whatever share of the edge has the background colour.
void KanvoxDoc::reduceSelBorder()
{
    trimCurrentLayerBorder(false);
}

// Picks a background colour, marks the pixels that differ from it and cuts the layer to their
// bounding rectangle. The main layer is never trimmed.
void KanvoxDoc::trimCurrentLayerBorder(bool mostlyBorderOnly)
{
    Layer *l = currentLayer();
    if (!l || l == mainLayer || l->imageBuf.isNull())
        return;
    KanvoxImage &img = l->imageBuf;
    if (img.type() == CMAP) {
        uint8_t used[256] = {};
        int n = 0;
        // An indexed image with at most one colour in use has no content to tell from its
        // background.
        img.usedColors(used, n);
        if (n <= 1)
            return;
    }
    QRgb bg = 0;
    if (l->useMask) {
        // Mask and image may differ in size, so the search stays within the part they share.
        const int w = std::min(l->mask.width(), img.width()), h = std::min(l->mask.height(), img.height());
        bool found = false;
        for (int y = 0; y < h && !found; ++y)
            for (int x = 0; x < w && !found; ++x)
                if (isSetIn1BitImage(l->mask, x, y)) {
                    bg = img.pixel(x, y);
                    found = true;
                }
        // A mask with no set pixel gives no background colour, so the layer stays as it is.
        if (!found)
            return;
    } else {
        bg = img.pixel(0, 0);
    }
    if (mostlyBorderOnly && !l->isBorderMostlyColor(bg))
        return;
    QImage other = maskOfPixelsNotColor(img, bg);
    if (other.isNull())
        return;
    // Pixels outside the mask are not part of the layer and must not widen the bounding rectangle.
    if (l->useMask)
        for (int y = 0; y < other.height(); ++y)
            for (int x = 0; x < other.width(); ++x)
                if (!isSetIn1BitImage(l->mask, x, y))
                    other.scanLine(y)[x >> 3] &= uchar(~(1u << (x & 7)));
    QRect r(0, 0, -1, -1);
    maskBoundingRect(other, r);
    // Stops when no pixel differs from the background, or when the content already spans the whole
    // image.
    if (r.isEmpty() || r.size() == img.rect().size())
        return;
    // Copied before setImage and moveBack change the layer, because the refresh at the end has to
    // cover the old place as well.
    const QRect oldPos = l->pos;
    const KanvoxImage part = img.copy(r.left(), r.top(), r.width(), r.height());
    if (l->useMask) {
        // The mask is cut with the same rectangle as the pixels, so the two stay aligned.
        const QImage m = maskPart(l->mask, r);
        l->setImage(part, oldPos.left(), oldPos.top(), &m, plainCanvasMode());
        l->setGeometry(Layer::FreehandSegment);
    } else {
        l->setImage(part, oldPos.left(), oldPos.top(), nullptr, plainCanvasMode());
    }
    // Keeps the content where it was on the canvas: if it began at column 10, row 20 of the old
    // image, the offsets are -10 and -20.
    l->moveBack(-r.left(), -r.top());
    emit layerChanged(l);
    emit refreshLayerSig(oldPos, l->pos, 3);
}
