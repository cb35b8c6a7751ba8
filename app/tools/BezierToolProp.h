// The Bezier tool's panel: shows and switches the entering and editing modes.
#pragma once

#include "tools/ToolBase.h"

#include <QGroupBox>

class BezierTool;
class QRadioButton;

class BezierToolProp : public PropWidgetWrapper<QGroupBox> {
    Q_OBJECT

public:
    explicit BezierToolProp(const char *name = nullptr, QWidget *parent = nullptr);

    BezierTool *tool = nullptr;
    QRadioButton *enterButton = nullptr;
    QRadioButton *editButton = nullptr;

    void checkEnterButton();
    void checkEditButton();

public slots:
    void enterModePressed();
    void editModePressed();
};
