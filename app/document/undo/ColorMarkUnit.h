// The protected and transparent marks of a layer's colours, one index a record.
#pragma once

#include "document/undo/ColorEntryUnit.h"

class ColorMarkUnit : public UndoUnit {
public:
    // The record is made by ColorEntryUnit::record with its mark.
    static void apply(KanvoxUnRedo &store, const UnRedoEntry &entry);
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
};
