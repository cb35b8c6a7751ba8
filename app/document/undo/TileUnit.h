// The main layer's tiling: on or off, the repeat and each tile's flags.
#pragma once

#include "document/undo/UndoUnit.h"

#include <vector>

struct TileUndoData : UnRedoPayload {
    bool useTiles = false;
    int32_t tilex = 1, tiley = 1;
    Fraction tileOffx, tileOffy;
    std::vector<uint8_t> tileColors; // three flag bytes per tile
};

class Layer;

class TileUnit : public UndoUnit {
public:
    static void record(KanvoxUnRedo &store, UnRedoStack stack);
    static void apply(KanvoxUnRedo &store, const UnRedoEntry &entry);
    // The main layer's repeat as a record keeps it, and given back.
    static void describe(const Layer *main, TileUndoData &d);
    static void restore(KanvoxUnRedo &store, const TileUndoData &d);
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
};
