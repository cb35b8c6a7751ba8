/*
 * Undoes and redoes the insertion or removal of columns or rows in a layer. A record is made while
 * the layer is still in the state it leads back to, so a removal's record can pack the pixels
 * about to go into a gzip file, while an insertion's file holds none. Stepping through a record
 * first pushes its opposite on the other stack, then applies it through the document operations.
 * Both halves work on the document's current layer.
 */
#include "document/undo/InsRemUnit.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "document/UndoTarget.h"

#include <algorithm>
#include <cstdio>

namespace {

// The pixels of the num columns (horizontal) or rows at pos.
std::vector<uint8_t> removedPixels(const KanvoxImage &img, bool horizontal, int pos, int num, int b)
{
    std::vector<uint8_t> bytes;
    if (horizontal) {
        // Clipped to the image: 20 columns at 90 of a 100 wide image give last = 100, so 10
        // columns are kept.
        const int last = std::min(pos + num, img.width());
        if (pos < last && b > 0) {
            const size_t rowBytes = size_t(last - pos) * size_t(b);
            bytes.reserve(rowBytes * size_t(img.height()));
            for (int y = 0; y < img.height(); ++y) {
                const uint8_t *row = img.scanLine(y) + size_t(pos) * size_t(b);
                bytes.insert(bytes.end(), row, row + rowBytes);
            }
        }
    } else {
        const int last = std::min(pos + num, img.height());
        // Whole scan lines, any row padding included, which is why readRemoved counts rows in
        // bytesPerLine.
        for (int y = pos; y < last; ++y)
            bytes.insert(bytes.end(), img.scanLine(y), img.scanLine(y) + img.bytesPerLine());
    }
    return bytes;
}

// The removed pixels of the record, when they fit the layer as it is now.
bool readRemoved(const InsRemUndoData &d, const KanvoxImage &img, std::vector<uint8_t> &data)
{
    // 3 columns of a 200 high image at 4 bytes a pixel make 200 * 3 * 4 = 2400 bytes. A layer
    // whose height, row length or depth has changed since gives another number and the record is
    // refused.
    const int64_t expected = d.horizontal ? int64_t(img.height()) * d.num * (img.depth() / 8)
                                          : int64_t(d.num) * img.bytesPerLine();
    if (d.num <= 0 || d.dataSize != expected || img.depth() / 8 != d.bytesPerPixel) {
        std::fprintf(stderr, "Undo: record %s does not fit the layer, nothing undone\n",
                     localPath(d.fileName).c_str());
        return false;
    }
    gzFile f = openGz(d.fileName, "rb");
    if (!f)
        return false;
    data.resize(size_t(expected));
    const bool ok = expected == 0 || gzReadAll(f, data.data(), expected);
    gzclose(f);
    if (!ok)
        std::fprintf(stderr, "Undo: record %s is damaged, nothing undone\n", localPath(d.fileName).c_str());
    return ok;
}

} // namespace

// Must run before the pixels change. The entry is pushed only once its file is complete; a failed
// write removes the file and leaves the stack as it was.
void InsRemUnit::record(KanvoxUnRedo &store, bool horizontal, int pos, int num, bool doInsert, UnRedoStack stack)
{
    Layer *layer = store.doc ? store.doc->currentLayer() : nullptr;
    if (!layer)
        return;
    const QString name = store.nextFileName(stack);
    gzFile f = openGz(name, "wb3");
    if (!f)
        return;
    auto d = std::make_unique<InsRemUndoData>();
    d->doInsert = doInsert;
    d->horizontal = horizontal;
    d->pos = pos;
    d->num = num;
    d->fileName = name;
    d->layerId = layer->id;
    d->useMask = layer->useMask && !layer->mask.isNull();
    if (d->useMask)
        d->mask = layer->mask.copy();
    d->repeat = repeatOf(*layer);
    const KanvoxImage &img = layer->imageBuf;
    d->bytesPerPixel = img.depth() / 8;
    if (!doInsert && !img.isNull() && num > 0 && pos >= 0) {
        const std::vector<uint8_t> bytes = removedPixels(img, horizontal, pos, num, d->bytesPerPixel);
        d->dataSize = int32_t(bytes.size());
        if (!bytes.empty() && !gzWriteAll(f, bytes.data(), int64_t(bytes.size()))) {
            gzclose(f);
            std::remove(localPath(name).c_str());
            return;
        }
    }
    // zlib flushes its last buffered data here, so a full disk may show only now.
    if (gzclose(f) != Z_OK) {
        std::remove(localPath(name).c_str());
        return;
    }
    auto e = std::make_shared<UnRedoEntry>(InsRemData);
    e->payload = std::move(d);
    store.pushEntry(e, stack);
}

void InsRemUnit::apply(KanvoxUnRedo &store, const UnRedoEntry &entry)
{
    KanvoxDoc *doc = store.doc;
    const auto *d = entry.as<InsRemUndoData>();
    if (!d || !doc || !store.ops)
        return;
    UndoTarget target(doc, d->layerId);
    if (!target.valid())
        return;
    Layer *layer = doc->currentLayer();
    std::vector<uint8_t> data;
    // Read before anything is touched: a record that does not fit or is damaged leaves the layer
    // unchanged.
    if (!d->doInsert && !readRemoved(*d, layer->imageBuf, data))
        return;
    // The inverse of what was recorded: a removal is inserted again with its pixels, an insertion
    // is removed and needs none.
    store.ops->insertRemove(d->horizontal, d->pos, d->num, !d->doInsert, d->doInsert ? nullptr : data.data());
    // The record was made in the state it leads back to.
    restoreRepeat(layer, d->repeat);
    // The mask the layer had when the record was made: the size of its
    // rectangle, or of its image while a crop is pending.
    const QSize imageSize(layer->imageWidth(), layer->imageHeight());
    if (d->useMask && layer->type != MainLayer &&
        (d->mask.size() == layer->pos.size() || d->mask.size() == imageSize)) {
        layer->mask = d->mask.copy();
        layer->useMask = true;
        layer->clearBoundaryCaches();
    }
    doc->emitLayerChanged(true, doc->currentLayer() == doc->mainLayer);
    doc->refreshLayer();
}

bool InsRemUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &r, bool undoing) const
{
    const auto *d = r->as<InsRemUndoData>();
    if (!d)
        return true;
    {
        UndoTarget target(store.doc, d->layerId);
        // Recorded ahead of apply, which changes the pixels. Undoing a removal pushes an insertion
        // on the redo stack; redoing that one saves the pixels again for undo.
        if (target.valid())
            record(store, d->horizontal, d->pos, d->num, !d->doInsert, undoing ? Redo : Undo);
    }
    apply(store, *r);
    return true;
}
