// Colour-table entries of indexed layers: an entry's colour before a change.
#pragma once

#include "document/undo/UndoUnit.h"

#include <QtGui/qrgb.h>

struct ColorUndoData : UnRedoPayload {
    int32_t indx = 0;
    QRgb col = 0;
    bool transparentCol = false;
    bool protectedCol = false;
    uint64_t layerId = 0; // the layer whose table or marks changed
};

class Layer;

class ColorEntryUnit : public UndoUnit {
public:
    // The colour and mark records name their layer; 0 names the current one.
    // flag is the mark of a ColorProtected or ColorTransparent record.
    static void record(KanvoxUnRedo &store, UnRedoKind kind, QRgb col, bool flag, int indx, UnRedoStack stack,
                       uint64_t layerId);
    static void apply(KanvoxUnRedo &store, const UnRedoEntry &entry);
    // The layer has the entry in both its images.
    static bool hasEntry(const Layer *layer, int indx);
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
};
