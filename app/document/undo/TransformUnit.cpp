/*
 * Keeps the scale, angle and target size of a transform step, and swaps them with the tool's
 * present ones when stepped.
 */
#include "document/undo/TransformUnit.h"

#include "document/KanvoxUnRedo.h"

void TransformUnit::record(KanvoxUnRedo &store, double sx, double sy, double angle, int dstWid, int dstHei,
                           UnRedoStack stack)
{
    auto e = std::make_shared<UnRedoEntry>(TransformData);
    auto d = std::make_unique<TransformUndoData>();
    d->sx = sx;
    d->sy = sy;
    d->angle = angle;
    d->dstWid = dstWid;
    d->dstHei = dstHei;
    e->payload = std::move(d);
    store.pushEntry(e, stack);
}

void TransformUnit::apply(KanvoxUnRedo &store, const UnRedoEntry &entry)
{
    const auto *d = entry.as<TransformUndoData>();
    UndoTransformTool *tool = store.transformTool;
    if (!d || !tool)
        return;
    // The interpolation mode is not part of the record: the one the tool has now is used.
    tool->applyTransform(d->sx, d->sy, d->angle, d->dstWid, d->dstHei, 1, tool->interpolationMode());
}

bool TransformUnit::step(KanvoxUnRedo &store, const UnRedoEntryPtr &r, bool undoing) const
{
    double sx = 1, sy = 1, angle = 0;
    int w = 0, h = 0;
    // Read before apply replaces them. Without a tool the opposite holds scale 1, angle 0 and size
    // 0 by 0, and apply does nothing.
    if (store.transformTool)
        store.transformTool->undoParams(sx, sy, angle, w, h);
    record(store, sx, sy, angle, w, h, undoing ? Redo : Undo);
    apply(store, *r);
    return true;
}
