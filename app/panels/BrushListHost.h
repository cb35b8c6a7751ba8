// What the brush library and its panel need of their window. The main
// window implements it; tests use a double.
#pragma once

#include "browser/BrowserHost.h"

#include <QString>

class BrushListWindow : public BrowserWindow {
public:
    // A shape tool's rubber band waits to be committed.
    virtual bool rubberBandPending() = 0;
    // Opens the file in a window of its own (a new process when one is
    // open); the path is absolute and travels as one argument.
    virtual void openWindow(const QString &path) = 0;
};
