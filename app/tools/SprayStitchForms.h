// The forms of the spray and stitch panels: they create, name and lay out
// the controls with their ranges; the panels set texts, icons and start
// states and read the controls.
#pragma once

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QRadioButton;
class QVBoxLayout;
class QWidget;
class SpinBoxTrampoline;

struct SprayPropWidgetUI {
    QHBoxLayout *hboxLayout = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *lbNumPoints = nullptr;
    SpinBoxTrampoline *sbNumPoints = nullptr;
    QLabel *lbRad = nullptr;
    SpinBoxTrampoline *sbRadius = nullptr;
    QCheckBox *cbFromCenter = nullptr;

    void setupUi(QWidget *panel);
};

struct StitchPropWidgetUI {
    QVBoxLayout *vboxLayout = nullptr;
    QGroupBox *gbType = nullptr;
    QHBoxLayout *hboxLayout = nullptr;
    QVBoxLayout *vboxLayout1 = nullptr;
    QRadioButton *rbLeft = nullptr;
    QRadioButton *rbRight = nullptr;
    QRadioButton *rbLeftRight = nullptr;
    QRadioButton *rbLeftRight2 = nullptr;
    QVBoxLayout *vboxLayout2 = nullptr;
    QRadioButton *rbUp = nullptr;
    QRadioButton *rbDown = nullptr;
    QRadioButton *rbUpDown = nullptr;
    QRadioButton *rbUpDown2 = nullptr;
    QHBoxLayout *hboxLayout1 = nullptr;
    QLabel *lbLen = nullptr;
    SpinBoxTrampoline *sbLen = nullptr;
    QCheckBox *cbStitchLine = nullptr;
    QCheckBox *cbWholeImage = nullptr;
    QButtonGroup *bgType = nullptr; // owned by the panel

    void setupUi(QWidget *panel);
};
