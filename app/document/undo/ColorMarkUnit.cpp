/*
 * Undoes and redoes a change of one colour's protected or transparent mark. A step first saves the
 * layer's present mark on the opposite stack, then writes the recorded one, so undo and redo swap
 * the two values.
 */
#include "document/undo/ColorMarkUnit.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "document/undo/UndoUnitUtil.h"

void ColorMarkUnit::apply(KanvoxUnRedo &store, const UnRedoEntry &entry)
{
    const auto *d = entry.as<ColorUndoData>();
    KanvoxDoc *doc = store.doc;
    Layer *l = d ? store.layerById(d->layerId) : nullptr;
    if (!l || d->indx < 0 || d->indx > 255)
        return;
    if (entry.kind == ColorTransparent) {
        l->transColors[d->indx] = d->transparentCol;
        if (l == doc->currentLayer())
            emit doc->transProtColorChanged(d->indx);
    } else {
        l->protectedColors[d->indx] = d->protectedCol;
    }
    undounit::refreshNamedLayer(doc, l);
}

bool ColorMarkUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &r, bool undoing) const
{
    const UnRedoStack to = undoing ? Redo : Undo;
    const auto *d = r->as<ColorUndoData>();
    if (!d)
        return true;
    const Layer *l = store.layerById(d->layerId);
    // With the layer gone or the index outside 0 to 255, the record itself changes stacks and no
    // mark is touched.
    if (!l || d->indx < 0 || d->indx > 255) {
        store.pushEntry(r, to);
        return true;
    }
    const bool transparent = r->kind == ColorTransparent;
    const bool now = (transparent ? l->transColors[d->indx] : l->protectedColors[d->indx]) != 0;
    // Must run before apply, which overwrites the mark just read: undoing a record of false over a
    // set mark pushes true for redo.
    ColorEntryUnit::record(store, r->kind, 0, now, d->indx, to, l->id);
    apply(store, *r);
    return true;
}
