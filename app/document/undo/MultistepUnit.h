// A group of the records below it, undone and redone as one step, and the
// records of a tool's own steps, which only move between the stacks.
#pragma once

#include "document/undo/UndoUnit.h"

class MultistepUnit : public UndoUnit {
public:
    // The count is the entry's value.
    static void record(KanvoxUnRedo &store, int count, UnRedoStack stack);
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
    // A group is undone while a transform runs too, but redone only after.
    bool stepsInAnyState(bool undoing) const override { return undoing; }
};

// The tool (the Bezier tool) undoes its own steps; the record only marks one.
class SpecificUnit : public UndoUnit {
public:
    bool step(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing) const override;
    bool stepsInAnyState(bool) const override { return true; }
};
