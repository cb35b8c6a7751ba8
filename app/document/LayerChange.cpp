/*
 * Turns the codes of layer changes into their names, for lookup and for streams. The stream
 * operator goes through the lookup, and a null result makes it print the number instead.
 */
#include "document/LayerChange.h"

namespace {

// Indexed by the enumerator's value, so the order must match the enum: ColorOp9 has value 29 and
// directly follows ColorOp6 with 28. A new code needs its name at the same place here.
const char *const kNames[lastLayerChangeType + 1] = {
    "CreateLayer",          "MoveLayer",            "ChangeLayerImage",     "ResizeLayer",
    "FreeTransformLayer",   "ChangeLayerRect",      "CutLayerX",            "CutLayerY",
    "DeleteLayer",          "MirrorLayerY",         "MirrorLayerX",         "MirrorLayerDiagonal0",
    "MirrorLayerDiagonal1", "MirrorLayerDiagonal2", "MirrorLayerDiagonal3", "ChangeLayerFlip",
    "ExplodeLayer",         "AddBorderFromSelection", "CropToSelection",    "RecropToSelection",
    "ChangeColorTable",     "MergeLayer",           "ColorOp0",             "ColorOp1",
    "ColorOp2",             "ColorOp3",             "ColorOp4",             "ColorOp5",
    "ColorOp6",             "ColorOp9",             "ColorOp10",            "ColorOp11",
    "ColorOp12",            "ColorOp13",            "SwapColors"};

} // namespace

const char *layerChangeTypeName(int32_t type)
{
    return type >= 0 && type <= lastLayerChangeType ? kNames[type] : nullptr;
}

std::ostream &operator<<(std::ostream &os, LayerChangeType type)
{
    if (const char *n = layerChangeTypeName(type))
        return os << n;
    return os << "<invalid LayerChangeType with value " << int32_t(type) << ">";
}
