// The rectangle tool's panel.
#pragma once

#include "tools/ToolBase.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QCheckBox>
#include <QPushButton>

class RectTool;

class RectProp : public PropWidgetWrapper<QWidget> {
    Q_OBJECT

public:
    RectProp(QWidget *parent, const char *name);

    QCheckBox *fullXBox = nullptr;
    QCheckBox *fullYBox = nullptr;
    QCheckBox *fromCenterBox = nullptr;
    // The four corner boxes count columns from 1 and rows from the bottom: with a main layer 100
    // pixels high, pixel (0, 99) shows as 1, 1.
    SpinBoxTrampoline *x1Box = nullptr;
    SpinBoxTrampoline *y1Box = nullptr;
    SpinBoxTrampoline *x2Box = nullptr;
    SpinBoxTrampoline *y2Box = nullptr;
    SpinBoxTrampoline *widthBox = nullptr;
    SpinBoxTrampoline *heightBox = nullptr;
    QPushButton *applyButton = nullptr;
    // Null until the RectTool constructor's whenBuilt callback has adopted the panel.
    RectTool *tool = nullptr;
    bool settingWidth = false;
    bool settingHeight = false;
    bool applyingWidth = false;
    bool applyingHeight = false;

    // RectTool::shapeRect asks this to decide whether the start point is a corner or the centre.
    bool centred() const;
    void updateWidth();
    void updateHeight();

public slots:
    void rectOKClicked();
    void sbXChanged();
    void sbYChanged();
    void sbWidChanged();
    void sbHeiChanged();
    void cbFromCenterChanged();
    void fullXToggled(bool on);
    void fullYToggled(bool on);
};
