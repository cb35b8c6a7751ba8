// The option panel of the stitch tool.
#pragma once

#include "tools/SprayStitchForms.h"
#include "tools/StitchOptions.h"
#include "tools/ToolBase.h"

#include <QWidget>

// Being both widget and StitchOptions lets the tool reach the finished panel by dynamic_cast and
// stay independent of the form's own widgets.
class StitchPropWid : public PropWidgetWrapper<QWidget>, public StitchOptions {
    Q_OBJECT
public:
    explicit StitchPropWid(const char *name, QWidget *parent = nullptr);

    int patternIndex() const override;
    int stitchLength() const override;
    bool stagger() const override;
    bool wholeImage() const override;

    StitchPropWidgetUI ui;
};
