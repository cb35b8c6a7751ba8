// The straight line tool's panel.
#pragma once

#include "tools/ToolBase.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QPushButton>

class StraightLineTool;

class StraightLineProp : public PropWidgetWrapper<QWidget> {
    Q_OBJECT

public:
    StraightLineProp(QWidget *parent, const char *name);

    SpinBoxTrampoline *x1Box = nullptr;
    SpinBoxTrampoline *y1Box = nullptr;
    SpinBoxTrampoline *x2Box = nullptr;
    SpinBoxTrampoline *y2Box = nullptr;
    SpinBoxTrampoline *lengthBox = nullptr;
    SpinBoxTrampoline *angleBox = nullptr;
    QPushButton *applyButton = nullptr;
    StraightLineTool *tool = nullptr;
    bool updatingLengthAngle = false;
    bool updatingEndPoint = false;

    // Shows a new end point: both boxes set, then the length and the angle
    // of the line to it, once.
    void setEndPoint(int x2, int y2);

public slots:
    void okClicked();
    void startOrEndpointCoordChanged();
    void angleOrLengthChanged();
};
