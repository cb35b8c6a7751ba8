// The option panels of the brush and fill tools, and what the spray, smudge
// and stitch tools read of their form-built panels.
#pragma once

#include "tools/ToolBase.h"

#include <QCheckBox>
#include <QWidget>

class QLabel;
class SpinBoxTrampoline;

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

class BrushToolProp : public PropWidgetWrapper<QWidget> {
    Q_OBJECT
public:
    explicit BrushToolProp(const char *name, QWidget *parent = nullptr);

    bool isStampModeChecked() const { return stampBox->isChecked(); }
    void setStampModeChecked(bool on) { stampBox->setChecked(on); }
    void setStampModeVisible(bool on) { stampBox->setVisible(on); }
    bool isStampModeVisible() const { return !stampBox->isHidden(); }
    QCheckBox *stampCheckBox() const { return stampBox; }

signals:
    void stampModeToggle(bool on);

private:
    QCheckBox *stampBox = nullptr;
};

class FillToolProp : public PropWidgetWrapper<QWidget> {
    Q_OBJECT
public:
    explicit FillToolProp(const char *name, QWidget *parent = nullptr);

    int tolerance() const;
    void setTolerance(int v);
    void setToBorderEnabled(bool on) { toBorderBox->setEnabled(on); }
    void set8wayEnabled(bool on) { eightWayBox->setEnabled(on); }
    void setWholeImageEnabled(bool on) { wholeImageBox->setEnabled(on); }

    QCheckBox *toBorderBox = nullptr;
    QCheckBox *eightWayBox = nullptr;
    QCheckBox *wholeImageBox = nullptr;
    QLabel *toleranceLabel = nullptr;
    SpinBoxTrampoline *toleranceBox = nullptr;

signals:
    void fillToBorderToggle(bool on);
    void fill8way(bool on);
    void fillWholeImage(bool on);
};
