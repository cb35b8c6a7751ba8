// The window parts an undo store asks for, answering nothing: colour 0,
// transparency mode 0.
#pragma once

#include "document/UndoHost.h"

namespace toolstest {

struct NullColorPanel : UndoColorPanel {
    QRgb colorAt(int) override { return 0; }
    void setColorPos(int) override {}
    void setColorWithoutUndo(QRgb) override {}
};

struct NullUndoWindow : UndoWindow {
    int selectTransparencyMode() override { return 0; }
};

} // namespace toolstest
