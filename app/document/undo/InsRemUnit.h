// Columns or rows inserted into or removed from a layer, with the pixels
// of removed ones.
#pragma once

#include "document/undo/UndoUnit.h"

#include <QImage>
#include <QString>

struct InsRemUndoData : UnRedoPayload {
    bool doInsert = false;
    bool horizontal = false;
    int32_t pos = 0;
    int32_t num = 0;
    int32_t dataSize = 0;
    int32_t bytesPerPixel = 0; // of the layer when recorded
    QString fileName;
    uint64_t layerId = 0;
    // The mask of the layer when recorded: the operation remakes it from
    // the outline, which cannot give back one drawn apart from it.
    bool useMask = false;
    QImage mask;
    // The operation sizes a floating layer's rectangle to the image.
    LayerRepeat repeat;
};

class InsRemUnit : public UndoUnit {
public:
    // Of the current layer.
    static void record(KanvoxUnRedo &store, bool horizontal, int pos, int num, bool doInsert, UnRedoStack stack);
    static void apply(KanvoxUnRedo &store, const UnRedoEntry &entry);
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
};
