// The option panels of the spray and smudge tools and of the stitch tool.
#pragma once

#include "tools/PaintToolPanels.h"
#include "tools/SprayStitchForms.h"

#include <QWidget>

// Spray options read from and written to the form's controls; the virtual functions let a tool
// work with them through SprayOptions alone.
class SprayPropWid : public PropWidgetWrapper<QWidget>, public SprayOptions {
    Q_OBJECT
public:
    explicit SprayPropWid(const char *name, QWidget *parent = nullptr);

    int numPoints() const override;
    int radius() const override;
    bool fromCenter() const override;
    void setNumPoints(int n) override;
    void setRadius(int r) override;

    SprayPropWidgetUI ui;
};

// Stitch options, read-only through the interface: StitchOptions callers ask for the current
// choice, and the user changes it in the form.
class StitchPropWid : public PropWidgetWrapper<QWidget>, public StitchOptions {
    Q_OBJECT
public:
    explicit StitchPropWid(const char *name, QWidget *parent = nullptr);

    int patternIndex() const override;
    int stitchLength() const override;
    bool stagger() const override;
    bool wholeImage() const override;

    // Filled by setupUi in the constructor, which the getters rely on.
    StitchPropWidgetUI ui;
};
