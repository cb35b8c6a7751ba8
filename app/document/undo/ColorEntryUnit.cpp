#include "document/undo/ColorEntryUnit.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "document/undo/UndoUnitUtil.h"

void ColorEntryUnit::record(KanvoxUnRedo &store, UnRedoKind kind, QRgb col, bool flag, int indx, UnRedoStack stack,
                            uint64_t layerId)
{
    if (!layerId) {
        // The panel and the mark commands change the current layer.
        const Layer *cur = store.doc ? store.doc->currentLayer() : nullptr;
        if (!cur)
            return;
        layerId = cur->id;
    }
    auto e = std::make_shared<UnRedoEntry>(kind);
    auto d = std::make_unique<ColorUndoData>();
    d->col = col;
    d->protectedCol = kind == ColorProtected && flag;
    d->transparentCol = kind == ColorTransparent && flag;
    d->indx = indx;
    d->layerId = layerId;
    e->payload = std::move(d);
    store.pushEntry(e, stack);
}

bool ColorEntryUnit::hasEntry(const Layer *l, int indx)
{
    return l && l->origBuf.type() == CMAP && indx >= 0 && indx < l->origBuf.numColors() &&
           indx < l->imageBuf.numColors();
}

void ColorEntryUnit::apply(KanvoxUnRedo &store, const UnRedoEntry &entry)
{
    const auto *d = entry.as<ColorUndoData>();
    Layer *l = d ? store.layerById(d->layerId) : nullptr;
    if (!hasEntry(l, d ? d->indx : -1))
        return;
    // Into the layer the record names, not through the panel: the panel may
    // show another layer than the one edited.
    l->setColorMapEntry(d->indx, d->col);
    KanvoxDoc *doc = store.doc;
    if (l == doc->currentLayer()) {
        emit doc->layerChanged(l);
        store.colorPanel->setColorPos(d->indx);
    }
    undounit::refreshNamedLayer(doc, l);
}

bool ColorEntryUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &r, bool undoing) const
{
    const UnRedoStack to = undoing ? Redo : Undo;
    if (const auto *d = r->as<ColorUndoData>()) {
        // A record that cannot apply still moves: a multistep counts it.
        const Layer *l = store.layerById(d->layerId);
        if (hasEntry(l, d->indx)) {
            record(store, ColorData, l->origBuf.color(d->indx), false, d->indx, to, l->id);
            apply(store, *r);
        } else {
            store.pushEntry(r, to);
        }
    }
    return true;
}
