// The stitch panel as the stitch tool sees it.
#pragma once

#include "tools/ToolBase.h"

// The stitch panel as the stitch tool sees it.
class StitchOptions {
public:
    virtual ~StitchOptions() = default;
    // 0 to 7, rbLeft .. rbUpDown2; 0 when none is checked.
    virtual int patternIndex() const = 0;
    virtual int stitchLength() const = 0;
    // The stagger box (cbStitchLine).
    virtual bool stagger() const = 0;
    virtual bool wholeImage() const = 0;
};
