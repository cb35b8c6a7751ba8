/*
 * Keeps the current layer's number as a bare integer, with no payload.
 */
#include "document/undo/LayerNumUnit.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"

void LayerNumUnit::record(KanvoxUnRedo &store, int lnum, UnRedoStack stack)
{
    auto e = std::make_shared<UnRedoEntry>(LayerNum);
    e->value = lnum;
    store.pushEntry(e, stack);
}

void LayerNumUnit::apply(KanvoxUnRedo &store, const UnRedoEntry &entry)
{
    if (store.doc && entry.value != store.doc->currentIndex)
        store.doc->selectLayer(entry.value);
}

bool LayerNumUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &r, bool undoing) const
{
    // Recorded before apply changes currentIndex: a step from layer 3 back to layer 1 leaves 3 on
    // the other stack.
    if (store.doc)
        record(store, store.doc->currentIndex, undoing ? Redo : Undo);
    apply(store, *r);
    return true;
}
