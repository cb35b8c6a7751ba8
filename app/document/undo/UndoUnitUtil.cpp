#include "document/undo/UndoUnitUtil.h"

#include "document/KanvoxDoc.h"
#include "document/Layer.h"

namespace undounit {

void refreshNamedLayer(KanvoxDoc *doc, Layer *l)
{
    if (l == doc->currentLayer())
        doc->refreshLayer();
    else
        doc->refreshRect(l->pos);
}

} // namespace undounit
