// One kind of undo record, as the store steps it: a unit per kind keeps
// the record's payload, how it is recorded, how it is applied undoing or
// redoing and how its opposite is made, side by side.
#pragma once

#include "document/undo/UndoEntry.h"

class KanvoxUnRedo;

class UndoUnit {
public:
    virtual ~UndoUnit() = default;
    // Takes a record just popped off the stack it was on to the other one:
    // records its opposite there and applies it. False when the step ends
    // there, without giving the tool its state back or signalling.
    virtual bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const = 0;
    // Steps whatever the document is doing (a transform, a free transform).
    virtual bool stepsInAnyState(bool /*undoing*/) const { return false; }
};
