// Margins around a layer's committed image.
#include "document/Layer.h"

#include "image/BitBlt.h"

// The size the margins go round: the rectangle, or the tile of a repeat
// (whose rectangle spans all its copies).
QSize Layer::marginBaseSize() const
{
    return useTiles ? origBuf.rect().size() : pos.size();
}

void Layer::addMargins(int left, int right, int top, int bottom, int fill)
{
    transformed = true;
    if (left < 0 || right < 0 || top < 0 || bottom < 0)
        return;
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
    KanvoxImage canvas(app);
    if (!canvas.create(int(W), int(H), origBuf.depth()))
        return;
    if (origBuf.type() == GREYSCALE)
        canvas.data()->type = GREYSCALE;
    copyImageAttributes(origBuf, canvas);
    canvas.fill(uint32_t(fill));
    const QRect placed = QRect(left, top, origBuf.width(), origBuf.height()) & canvas.rect();
    if (!placed.isEmpty())
        bitBlt(&canvas, nullptr, placed.left(), placed.top(), &origBuf, 0, 0, placed.width(), placed.height(), true,
               false, QImage(), nullptr, nullptr, 1);
    imageBuf = canvas;
    adoptResizedCanvas(int(W), int(H));
}
