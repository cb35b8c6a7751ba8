// The window's commands by menu family. The window makes them before its
// widgets (the families own the dialogs only they show), fills the panels
// once its widgets and tools exist, and answers their call-backs.
#pragma once

#include "mainwindow/commands/ColourCommands.h"
#include "mainwindow/commands/EditCommands.h"
#include "mainwindow/commands/FileCommands.h"
#include "mainwindow/commands/FilterCommands.h"
#include "mainwindow/commands/GeometryCommands.h"
#include "mainwindow/commands/HelpCommands.h"
#include "mainwindow/commands/LayerCommands.h"
#include "mainwindow/commands/ViewCommands.h"

struct WindowCommands {
    WindowCommands(const WindowParts& parts, CommandCalls& calls)
        : file(context(parts, calls)), edit(context(parts, calls)), colour(context(parts, calls)),
          filter(context(parts, calls)), geometry(context(parts, calls)), layer(context(parts, calls)),
          view(context(parts, calls)), help(context(parts, calls))
    {
    }
    WindowCommands(const WindowCommands&) = delete;
    WindowCommands& operator=(const WindowCommands&) = delete;

    CommandPanels panels;
    FileCommands file;
    EditCommands edit;
    ColourCommands colour;
    FilterCommands filter;
    GeometryCommands geometry;
    LayerCommands layer;
    ViewCommands view;
    HelpCommands help;

private:
    CommandContext context(const WindowParts& parts, CommandCalls& calls) { return {parts, panels, calls}; }
};
