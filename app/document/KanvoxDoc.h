// The document fields that the drawing code reads: the layer slots, the
// current layer and the pixel aspect.
#pragma once

#include "document/Layer.h"

#include <cstdint>

class KanvoxDoc {
public:
    static constexpr int maxLayers = 20;

    Layer *layers[maxLayers] = {};
    Layer *mainLayer = nullptr;
    int32_t currentIndex = 0;
    int32_t count = 0;
    double aspectX = 1.0, aspectY = 1.0;

    KanvoxDoc() = default;
    KanvoxDoc(const KanvoxDoc &) = delete;
    KanvoxDoc &operator=(const KanvoxDoc &) = delete;

    // May be null: the slot can be empty.
    Layer *currentLayer() const
    {
        return currentIndex >= 0 && currentIndex < maxLayers ? layers[currentIndex] : nullptr;
    }
};
