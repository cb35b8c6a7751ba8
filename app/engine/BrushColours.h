// A brush whose colours do not fit a colour-mapped layer is fitted before
// it is used, and the layer's colour table is recorded for undo first. The
// brush tool's stamps and the engine's clone draws both fit it here, so a
// stroke reaches the undo store only through the engine.
#pragma once

class KanvoxBrushList;
class KanvoxDoc;
class Layer;

// Records the colour-table change on doc (when not null), then fits the
// brush list's colours to layer.
void recordAndAdaptBrushColours(KanvoxDoc *doc, KanvoxBrushList *brushes, Layer *layer);
