// The option panel of the selection tools and the layer move tool: how
// floating layers are shown and merged, whether the current one is
// resized with repeat, and where it lies.
#pragma once

#include "tools/ToolBase.h"

#include <QWidget>

class KanvoxDoc;
class Layer;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class SelectWindow;

class SelectProp : public PropWidgetWrapper<QWidget> {
    Q_OBJECT

public:
    // app may be null (no window commands); document may be null (no layer
    // to show or move).
    SelectProp(SelectWindow *app, KanvoxDoc *document, QWidget *parent, const char *name);
    ~SelectProp() override;

    // 0 when the box is off, else 1 average, 2 sum, 3 difference by the
    // blend button chosen.
    int firstTransparencyMode() const;
    int secondTransparencyMode() const;
    // Sets the boxes (0 off) and the blend button of the nonzero mode,
    // the second one's when both are given.
    void setTransparencyModes(int first, int second);

    // Shown positions: values outside +-262139 are ignored; the boxes do
    // not report them as edits.
    void setPosX(int v);
    void setPosY(int v);

    QCheckBox *firstTransparencyBox = nullptr;
    QCheckBox *secondTransparencyBox = nullptr;
    QCheckBox *repeatResizeBox = nullptr;
    QRadioButton *blendAverageButton = nullptr;
    QRadioButton *blendAddButton = nullptr;
    QRadioButton *blendDifferenceButton = nullptr;
    QPushButton *alignLeftButton = nullptr;
    QPushButton *alignRightButton = nullptr;
    QPushButton *alignBottomButton = nullptr;
    QPushButton *alignTopButton = nullptr;
    QPushButton *alignCenterXButton = nullptr;
    QPushButton *alignCenterYButton = nullptr;
    QLabel *posXLabel = nullptr;
    QLabel *posYLabel = nullptr;
    QSpinBox *posXSpin = nullptr;
    QSpinBox *posYSpin = nullptr;

signals:
    void signalConvertResizeRepeatLayerToNormal();

public slots:
    void layerChangedSlot(Layer *layer);
    void transparentButtonToggled(bool on);
    void resizedWithRepeatClicked(bool on);
    void alignLeftClicked();
    void alignRightClicked();
    void alignTopClicked();
    void alignBottomClicked();
    void alignCenterXClicked();
    void alignCenterYClicked();
    void posXChanged(int v);
    void posYChanged(int v);
    // The six alignment buttons and the two position boxes together.
    void setLayerControlsEnabled(bool on);

private:
    KanvoxDoc *document() const;
    int modeOf(const QCheckBox *box) const;

    SelectWindow *app = nullptr;
    KanvoxDoc *doc = nullptr;
};
