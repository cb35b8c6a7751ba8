// The geometry of the current layer: duplicate, multiply, scale, shrink,
// halve, the diagonal mirrors, borders from a selection, the reduction to
// the content, the resize and rotate dialog and the repeat search.
#pragma once

#include "mainwindow/commands/CommandContext.h"

class GeometryCommands {
public:
    explicit GeometryCommands(const CommandContext& context);

    // The switch's geometry ids (4, 44 to 63, 88 to 117, 300 to 314);
    // false when the layer would grow too big or shrink below its minimum
    // (a beep), or when its result would need more memory than the machine
    // can give (the out-of-memory warning, nothing allocated).
    bool run(int id);
    // 1 resize, 2 rotate.
    void showResizeDialog(int mode);
    // The repeat of the current layer (exact or sampled) and its result: a
    // selection of the repeat size on the main layer, else the layer cut to
    // it; a beep when width x height is all there is.
    void findRepeat(bool exact);

private:
    void reduceToContent();
    void applyRepeatSize(int repX, int repY, int width, int height);

    CommandContext c;
};
