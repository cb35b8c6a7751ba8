// The zoom buttons of the tool bar: one-shot tools that run once and leave
// the current tool current.
#pragma once

#include "tools/ToolBase.h"

// Mode 0 zooms in, 1 out, about the view's centre.
class ZoomTool : public ToolBase {
    Q_OBJECT
public:
    ZoomTool(ToolWindow *app, int kind, int mode);
    const int mode;

    // Nothing with alternative set.
    void doAction(bool alternative) override;

signals:
    void scaleUp(int x, int y, bool centre);
    void scaleDown(int x, int y, bool centre);
};
