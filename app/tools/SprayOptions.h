// The spray panel as the spray and smudge tools see it.
#pragma once

#include "tools/ToolBase.h"

// The spray panel as the spray and smudge tools see it.
class SprayOptions {
public:
    virtual ~SprayOptions() = default;
    virtual int numPoints() const = 0;
    virtual int radius() const = 0;
    virtual bool fromCenter() const = 0;
    virtual void setNumPoints(int n) = 0;
    virtual void setRadius(int r) = 0;
};
