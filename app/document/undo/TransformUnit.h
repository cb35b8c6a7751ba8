// A step of the transform tool: scale, angle and size before it.
#pragma once

#include "document/undo/UndoUnit.h"

struct TransformUndoData : UnRedoPayload {
    double sx = 1.0, sy = 1.0, angle = 0.0;
    int32_t dstWid = 0, dstHei = 0;
};

class TransformUnit : public UndoUnit {
public:
    static void record(KanvoxUnRedo &store, double sx, double sy, double angle, int dstWid, int dstHei,
                       UnRedoStack stack);
    static void apply(KanvoxUnRedo &store, const UnRedoEntry &entry);
    // Only while the transform runs; the store skips the steps of one that
    // has ended.
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
};
