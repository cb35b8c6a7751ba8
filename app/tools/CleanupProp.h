// The cleanup tool's panel: the paint and averaging radii and the border
// and smoothing modes.
#pragma once

#include "tools/ToolBase.h"

#include <QWidget>

class QCheckBox;
class QGridLayout;
class QLabel;
class SpinBoxTrampoline;

// The panel's controls, created and laid out; the panel sets the texts.
struct CleanupPropDialogUI {
    QGridLayout *gridLayout = nullptr;
    QLabel *lbDraw = nullptr;
    SpinBoxTrampoline *sbDraw = nullptr;
    QLabel *lbAverage = nullptr;
    SpinBoxTrampoline *sbAverage = nullptr;
    QCheckBox *cbBorder = nullptr;
    QCheckBox *cbSmooth = nullptr;

    void setupUi(QWidget *panel);
};

class CleanupProp : public PropWidgetWrapper<QWidget>, public CleanupPropDialogUI {
    Q_OBJECT
public:
    explicit CleanupProp(QWidget *parent = nullptr, const char *name = nullptr);

    int drawRadius() const;
    int averageRadius() const;
    bool borderMode() const;
    bool smoothMode() const;

public slots:
    // The averaging disc stays larger than the paint disc.
    void updateAverage(int v);
    void updateDraw(int v);
    // Smoothing only on indexed layers.
    void updateForLayer(Layer *l);
};
