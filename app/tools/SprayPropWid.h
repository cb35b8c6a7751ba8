// The option panel of the spray and smudge tools.
#pragma once

#include "tools/SprayOptions.h"
#include "tools/SprayStitchForms.h"
#include "tools/ToolBase.h"

#include <QWidget>

// Lets the tools read and set the options without knowing the widgets. No value is cached, so a
// read gives what the panel shows at that moment.
class SprayPropWid : public PropWidgetWrapper<QWidget>, public SprayOptions {
    Q_OBJECT
public:
    explicit SprayPropWid(const char *name, QWidget *parent = nullptr);

    int numPoints() const override;
    int radius() const override;
    bool fromCenter() const override;
    void setNumPoints(int n) override;
    void setRadius(int r) override;

    // Its pointers are null until the constructor has run setupUi.
    SprayPropWidgetUI ui;
};
