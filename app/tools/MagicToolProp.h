// The magic wand's panel.
#pragma once

#include "tools/ToolBase.h"

#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QSpinBox;
class QVBoxLayout;

class MagicToolProp : public PropWidgetWrapper<QWidget> {
    Q_OBJECT
public:
    // selectProp (may be null) is shown and hidden together with this panel.
    MagicToolProp(QWidget *parent, const char *name, QWidget *selectProp);
    ~MagicToolProp() override;

    QWidget *selectProp;
    QSpinBox *toleranceSpin;
    QCheckBox *wholeImageBox;
    QCheckBox *eightWayBox;
    QCheckBox *indexBorderBox;
    QLabel *toleranceLabel;
    QVBoxLayout *outerLayout;
    QHBoxLayout *rowLayout;

    int tolerance() const;
    bool eightWay() const;
    bool indexBorder() const;

    void showWidget() override;
    void hideWidget() override;

signals:
    void valueChanged(int value);
    void selectWholeImage(bool on);
};
