// The Filters menu: the filters that run through the document's layer
// filter with the measure panel's values, the contour filters, despeckle,
// the weave guess and the repeat of the last filter.
#pragma once

#include "mainwindow/commands/CommandContext.h"

#include <QString>

class GuessWeaveDialog;

class FilterCommands {
public:
    explicit FilterCommands(const CommandContext& context);

    // The switch's filter ids; false when a check refused (a beep and a
    // warning that names what the filter needs).
    bool run(int id);
    void contourAverage();
    // Despeckle of every colour or of the pen's foreground index.
    void despeckleAll();
    void despeckleSelected();
    // The last remembered command again, rounds times, as one undo step,
    // under the wait cursor; a beep before any. A round that ran out of
    // memory ends it.
    void repeatLast(int rounds);
    // The command the repeat runs; -1 before any.
    int lastCommand() const { return lastId; }
    void remember(int id) { lastId = id; }

    OnFirstUse<GuessWeaveDialog> guessWeaveDlg;

private:
    bool runLayerFilter(int id);
    void despeckle(int colour, int rememberAs);
    // The beep and the reason of a refused filter; within a repeat the
    // reason is shown once.
    void refuse(const QString& why);

    CommandContext c;
    int lastId = -1;
    bool repeating = false, refusalShown = false;
};
