// The brush tool's panel: the stamp mode box.
#pragma once

#include "tools/ToolBase.h"

#include <QCheckBox>
#include <QWidget>

class BrushToolProp : public PropWidgetWrapper<QWidget> {
    Q_OBJECT
public:
    explicit BrushToolProp(const char *name, QWidget *parent = nullptr);

    bool isStampModeChecked() const { return stampBox->isChecked(); }
    // A real change also emits stampModeToggle, as a click does, because the signal hangs on
    // toggled.
    void setStampModeChecked(bool on) { stampBox->setChecked(on); }
    void setStampModeVisible(bool on) { stampBox->setVisible(on); }
    // Asks isHidden rather than isVisible, so a box that was not hidden counts even while the
    // panel itself is off screen.
    bool isStampModeVisible() const { return !stampBox->isHidden(); }
    QCheckBox *stampCheckBox() const { return stampBox; }

signals:
    void stampModeToggle(bool on);

private:
    QCheckBox *stampBox = nullptr;
};
