/*
 * Undoes and redoes a filter by running filters, so the record holds a code and its values but no
 * pixels. One entry serves both directions: step moves it to the other stack and runs the recorded
 * code when redoing, or its inverse when undoing. A filter without an inverse is kept as a layer
 * image record instead.
 */
#include "document/undo/LayerFilterUnit.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "image/LayerFilter.h"

void LayerFilterUnit::record(KanvoxUnRedo &store, int what, int fgCol, int bgCol, int penX, int penY, int value)
{
    Layer *layer = store.doc->currentLayer();
    if (layerFilterInverseCode(uint32_t(what), layer->imageBuf, layer->protectedColors) < 0) {
        // No filter gives this one back exactly: the image is kept instead.
        store.recordLayerData(layer, ChangeLayerImage, Undo, nullptr, nullptr);
        return;
    }
    auto e = std::make_shared<UnRedoEntry>(LayerFilterData);
    auto d = std::make_unique<LayerFilterUndoData>();
    d->layerId = layer->id;
    d->what = what;
    d->fgCol = fgCol;
    d->bgCol = bgCol;
    d->penX = penX;
    d->penY = penY;
    d->value = value;
    e->payload = std::move(d);
    store.pushEntry(e, Undo);
}

bool LayerFilterUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &r, bool undoing) const
{
    KanvoxDoc *doc = store.doc;
    const auto *d = r->as<LayerFilterUndoData>();
    const int i = doc && d ? doc->indexOfLayerId(d->layerId) : -1;
    if (i < 0) {
        // The layer is gone: the entry returns to the stack it was popped from, so the step stays
        // available.
        store.pushEntry(r, undoing ? Undo : Redo);
        return false;
    }
    store.pushEntry(r, undoing ? Redo : Undo);
    // applyLayerFilter is not told a layer, so the recorded one is made current for the call and
    // the former index is put back after it.
    const int previous = doc->currentIndex;
    doc->setCurrentLayerIndex(i);
    if (store.ops)
        store.ops->applyLayerFilter(
            undoing ? layerFilterInverseCode(uint32_t(d->what), doc->layers[i]->imageBuf, nullptr) : d->what,
            d->fgCol, d->bgCol, d->penX, d->penY, d->value);
    doc->setCurrentLayerIndex(previous);
    return true;
}
