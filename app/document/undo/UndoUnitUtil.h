// Small helpers the units share.
#pragma once

#include "image/KanvoxImage.h"

#include <cstdint>

class KanvoxDoc;
class Layer;

namespace undounit {

// Refreshes the layer a record named: the whole current layer, or the
// rectangle of another.
void refreshNamedLayer(KanvoxDoc *doc, Layer *layer);

// A new image of like's type and size over pixels (laid out as like's),
// which it then owns; a null image, the pixels not taken, without memory.
KanvoxImage imageOver(uint8_t *pixels, const KanvoxImageData &like);

} // namespace undounit
