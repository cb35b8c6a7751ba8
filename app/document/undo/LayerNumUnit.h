// The current layer's number before another layer was chosen.
#pragma once

#include "document/undo/UndoUnit.h"

class LayerNumUnit : public UndoUnit {
public:
    // The number is the entry's value.
    static void record(KanvoxUnRedo &store, int lnum, UnRedoStack stack);
    static void apply(KanvoxUnRedo &store, const UnRedoEntry &entry);
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
};
