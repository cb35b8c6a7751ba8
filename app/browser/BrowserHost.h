// What the image browser's model and views need of their window. The main
// window implements it; tests use a double.
#pragma once

#include "view/ViewHost.h"

#include <QString>

class BrowserWindow : public ViewWindow {
public:
    // Current folder of the window's image browser dialog (with or without
    // a trailing '/'); empty: the folder of the list asking.
    virtual QString browserFolder() const = 0;
};
