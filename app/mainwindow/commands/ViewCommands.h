// The View menu's commands: zoom, the rulers and their guides, the grid and
// drawing in repeat.
#pragma once

#include "mainwindow/commands/CommandContext.h"

class ViewCommands {
public:
    explicit ViewCommands(const CommandContext& context);

    void zoomIn();
    void zoomOut();
    void fitToWindow();
    void showRulers(bool on);
    void removeGuides();
    // The grid dialog's size and colour to the view and the configuration.
    void applyGridSettings();
    // Command 1: the grid dialog; it only shows, so it runs while a layer
    // is protected too.
    void showGridDialog();
    // The drawing-in-repeat dialog; offers the repeat delimiter view.
    void showRepeatDialog();

private:
    CommandContext c;
};
