/*
 * Fits brush colours to a layer, putting the undo record first.
 */
#include "engine/BrushColours.h"

#include "document/KanvoxBrushList.h"
#include "document/KanvoxDoc.h"
#include "document/LayerChange.h"

void recordAndAdaptBrushColours(KanvoxDoc *doc, KanvoxBrushList *brushes, Layer *layer)
{
    // A null doc skips only the undo record; fitting still runs.
    if (doc)
        doc->putUndoStack(ChangeColorTable);
    brushes->adaptBrushColorsToLayer(layer);
}
