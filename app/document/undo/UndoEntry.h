// One record of the undo store: its kind, the entry that owns its payload,
// and the base every kind's payload derives from.
#pragma once

#include "core/Geometry.h"
#include "document/UndoHost.h"

#include <QRect>

#include <cstdint>
#include <memory>
#include <ostream>

enum UnRedoKind : int32_t {
    ImageData = 0,
    LayerData = 1,
    TransformData = 2,
    ColorData = 3,
    ImageDataGroup = 4,
    LayerNum = 5,
    TileData = 6,
    InsRemData = 7,
    MergeLayerData = 8,
    SpecificData = 9,
    LayerFilterData = 10,
    ColorProtected = 11,
    ColorTransparent = 12,
    Multistep = 13,
    FreeTransformData = 14
};

enum UnRedoStack : int32_t { Undo = 0, Redo = 1 };

const char *unRedoKindName(int32_t kind);
std::ostream &operator<<(std::ostream &os, UnRedoKind kind);

// Base of the payloads that live in the entry.
struct UnRedoPayload {
    virtual ~UnRedoPayload() = default;
};

// A floating layer's rectangle and the repeat of its image over it, as a
// record keeps them: the operations that give a layer an image lay the
// tiles out afresh from its corner and size the rectangle to the image.
struct LayerRepeat {
    QRect rect;
    int32_t tilex = 1, tiley = 1;
    int32_t tileOriginX = 0, tileOriginY = 0;
    Fraction tileOffx, tileOffy;
};

// One record. Kinds 4, 5 and 13 keep an integer, the others a payload.
// Image, layer and insert-remove records remove their file when they go.
struct UnRedoEntry {
    explicit UnRedoEntry(UnRedoKind k) : kind(k) {}
    ~UnRedoEntry();
    UnRedoEntry(const UnRedoEntry &) = delete;
    UnRedoEntry &operator=(const UnRedoEntry &) = delete;

    UnRedoKind kind;
    int32_t transparencyMode = 0;
    std::shared_ptr<UnredoToolState> toolState;
    std::unique_ptr<UnRedoPayload> payload;
    int32_t value = 0;

    template <class T> T *as() const { return dynamic_cast<T *>(payload.get()); }
};

using UnRedoEntryPtr = std::shared_ptr<UnRedoEntry>;
