/*
 * Steps a group by running as many store steps as its entry counts, then moves that entry across.
 */
#include "document/undo/MultistepUnit.h"

#include "document/KanvoxUnRedo.h"

void MultistepUnit::record(KanvoxUnRedo &store, int count, UnRedoStack stack)
{
    auto e = std::make_shared<UnRedoEntry>(Multistep);
    e->value = count;
    store.pushEntry(e, stack);
}

bool MultistepUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &r, bool undoing) const
{
    for (int i = 0; i < r->value; ++i) {
        if (undoing)
            store.undoStep();
        else
            store.redoStep();
    }
    // Pushed after its members have stepped, so the group lies above their opposites and is met
    // first on the way back.
    store.pushEntry(r, undoing ? Redo : Undo);
    return true;
}

bool SpecificUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &r, bool undoing) const
{
    store.pushEntry(r, undoing ? Redo : Undo);
    return true;
}
