// What the engine reads of the brush list: the clone source and the weave
// image. The brush list implements it.
#pragma once

#include "image/KanvoxImage.h"

#include <QImage>
#include <QPoint>

#include <cstdint>

class Layer;

class EngineBrushList {
public:
    virtual ~EngineBrushList() = default;

    // True while the clone brush style is selected.
    virtual bool cloneMode() const = 0;
    // Set when the selected brush changed and its colours are not yet
    // merged into or mapped onto the layer's colour map.
    virtual bool colorsToAdapt() const = 0;
    // Merges or maps the brush colours for an indexed layer, fills the
    // source index map and clears colorsToAdapt.
    virtual void adaptBrushColorsToLayer(Layer *layer) = 0;
    // The selected brush (empty when none) and its 1-bit mask (LSB first,
    // null when it has none).
    virtual KanvoxImage currentBrushImage(bool reload) = 0;
    virtual QImage currentBrushMask() = 0;
    // 256 entries: brush colour index to layer colour index.
    virtual const uint8_t *sourceIndexMap() const = 0;
    virtual QPoint brushOffset() const = 0;
    // True: anchored at the image's lower-left corner; false: at the
    // drawn area's lower-left corner.
    virtual bool anchoredAtImage() const = 0;
};
