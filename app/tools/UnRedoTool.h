// The undo and redo buttons of the tool bar: one-shot tools that run once
// and leave the current tool current.
#pragma once

#include "tools/ToolBase.h"

// Mode 0 undoes, 1 redoes.
class UnRedoTool : public ToolBase {
    Q_OBJECT
public:
    UnRedoTool(ToolWindow *app, int kind, int mode);
    const int mode;

    void doAction(bool alternative) override;

signals:
    void doUndo();
    void doRedo();
};
