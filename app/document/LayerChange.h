// Codes of whole-layer changes announced for undo, and their parameters.
#pragma once

#include <cstdint>
#include <ostream>

enum LayerChangeType : int32_t {
    CreateLayer = 0,
    MoveLayer = 1,
    ChangeLayerImage = 2,
    ResizeLayer = 3,
    FreeTransformLayer = 4,
    ChangeLayerRect = 5,
    CutLayerX = 6,
    CutLayerY = 7,
    DeleteLayer = 8,
    MirrorLayerY = 9,
    MirrorLayerX = 10,
    MirrorLayerDiagonal0 = 11,
    MirrorLayerDiagonal1 = 12,
    MirrorLayerDiagonal2 = 13,
    MirrorLayerDiagonal3 = 14,
    ChangeLayerFlip = 15,
    ExplodeLayer = 16,
    AddBorderFromSelection = 17,
    CropToSelection = 18,
    RecropToSelection = 19,
    ChangeColorTable = 20,
    MergeLayer = 21,
    ColorOp0 = 22,
    ColorOp1 = 23,
    ColorOp2 = 24,
    ColorOp3 = 25,
    ColorOp4 = 26,
    ColorOp5 = 27,
    ColorOp6 = 28,
    ColorOp9 = 29,
    ColorOp10 = 30,
    ColorOp11 = 31,
    ColorOp12 = 32,
    ColorOp13 = 33,
    SwapColors = 34
};

constexpr int32_t lastLayerChangeType = SwapColors;

// The enumerator's name; null for a value without one.
const char *layerChangeTypeName(int32_t type);
std::ostream &operator<<(std::ostream &os, LayerChangeType type);

// Optional parameters of a change; receivers find the kind by a type test.
class LayerChangeParams {
public:
    virtual ~LayerChangeParams() = default;
};

class LayerChangeParams_ChangeLayerFlip : public LayerChangeParams {
public:
    explicit LayerChangeParams_ChangeLayerFlip(int32_t dir = 1) : direction(dir) {}
    int32_t direction; // 1 clockwise, 2 counter-clockwise
};

class LayerChangeParams_AddBorderFromSelection : public LayerChangeParams {
public:
    explicit LayerChangeParams_AddBorderFromSelection(int32_t s = 0) : sides(s) {}
    int32_t sides; // bits 1, 2, 4, 8
};
