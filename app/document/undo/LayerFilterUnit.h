// A filter that another filter undoes exactly: its code and values.
#pragma once

#include "document/undo/UndoUnit.h"

struct LayerFilterUndoData : UnRedoPayload {
    uint64_t layerId = 0; // the layer the filter ran on
    int32_t what = 0, fgCol = 0, bgCol = 0, penX = 0, penY = 0, value = 0;
};

class LayerFilterUnit : public UndoUnit {
public:
    // Of the current layer; a filter no other one undoes keeps the image
    // as a layer record instead.
    static void record(KanvoxUnRedo &store, int what, int fgCol, int bgCol, int penX, int penY, int value);
    // Runs the filter again, or its inverse; false while its layer is gone.
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
    bool stepsInAnyState(bool) const override { return true; }
};
