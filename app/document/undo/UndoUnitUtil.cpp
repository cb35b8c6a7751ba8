/*
 * Refreshes the layer a record names, and wraps a pixel buffer in an image without copying it.
 */
#include "document/undo/UndoUnitUtil.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"

#include <cstdlib>

namespace undounit {

void refreshNamedLayer(KanvoxDoc *doc, Layer *l)
{
    if (l == doc->currentLayer())
        doc->refreshLayer();
    else
        doc->refreshRect(l->pos);
}

KanvoxImage imageOver(uint8_t *pixels, const KanvoxImageData &like)
{
    KanvoxImage img;
    const int depth = like.type == GREYSCALE ? 8 : KanvoxImageData::depthOf(like.type);
    if (!pixels || !img.create(1, 1, depth))
        return KanvoxImage();
    KanvoxImageData *r = img.data();
    // The 1 by 1 image is made for its header: its own pixels are freed before the given buffer
    // replaces them, else they would leak.
    std::free(r->pixels);
    r->pixels = pixels;
    r->type = like.type;
    r->width = like.width;
    r->height = like.height;
    r->bytesPerLine = like.bytesPerLine;
    r->rowsAllocated = like.height;
    return img;
}

} // namespace undounit
