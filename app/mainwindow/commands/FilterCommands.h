// The Filters menu: the filters that run through the document's layer
// filter with the measure panel's values, the contour filters, despeckle,
// the weave guess and the repeat of the last filter.
#pragma once

#include "mainwindow/commands/CommandContext.h"

class GuessWeaveDialog;

class FilterCommands {
public:
    explicit FilterCommands(const CommandContext& context);

    // The switch's filter ids; false when a check refused (a beep).
    bool run(int id);
    void contourAverage();
    // Despeckle of every colour or of the pen's foreground index.
    void despeckleAll();
    void despeckleSelected();
    // The last remembered command again, rounds times, as one undo step;
    // a beep before any.
    void repeatLast(int rounds);
    // The command the repeat runs; -1 before any.
    int lastCommand() const { return lastId; }
    void remember(int id) { lastId = id; }

    OnFirstUse<GuessWeaveDialog> guessWeaveDlg;

private:
    bool runLayerFilter(int id);
    void despeckle(int colour, int rememberAs);

    CommandContext c;
    int lastId = -1;
};
