// Small helpers the units share.
#pragma once

class KanvoxDoc;
class Layer;

namespace undounit {

// Refreshes the layer a record named: the whole current layer, or the
// rectangle of another.
void refreshNamedLayer(KanvoxDoc *doc, Layer *layer);

} // namespace undounit
