// The colour count dialog: how many colours the current layer uses, and a
// new number of colours for it. An indexed layer's table shrinks (the image
// is quantised) or grows; an RGB or RGBA layer becomes indexed, with noise
// or with error diffusion. Changes are previewed on the working image; OK
// records one undo entry.
#pragma once

#include <QDialog>

class KanvoxDoc;
class Layer;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SpinBoxTrampoline;

namespace Ui {

class ColorNumDialogUI {
public:
    QVBoxLayout *vboxLayout = nullptr;
    QGroupBox *gbSecond = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *lbMaxUsedCol = nullptr;
    SpinBoxTrampoline *sbMaxVal = nullptr;
    QLabel *lbUsedCol = nullptr;
    QLabel *lbNum = nullptr;
    QLabel *lbNoise = nullptr;
    SpinBoxTrampoline *sbNoise = nullptr;
    QCheckBox *cbDither = nullptr;
    QHBoxLayout *hboxLayout = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnPreview = nullptr;
    QPushButton *btnCancel = nullptr;

    void setupUi(QDialog *dialog);
};

} // namespace Ui

class ColNumDlg : public QDialog, public Ui::ColorNumDialogUI {
    Q_OBJECT

public:
    ColNumDlg(QWidget *parent, const char *name, KanvoxDoc *doc);

    // Protects the current layer, reads its counts and shows the dialog.
    void showForCurrentLayer();

    bool isActive() const { return active; }
    bool isPreviewActive() const { return previewActive; }
    int usedColors() const { return usedColorCount; }
    int targetColors() const { return colorCount; }
    bool isTrueColor() const { return trueColor; }

public slots:
    void layerChangedSlot(Layer *layer);
    void newDocSlot();
    void okBtnClicked();
    void cancelBtnClicked();
    void previewBtnClicked();
    void ditherchecked(bool on);
    void valChanged(int);

protected:
    void hideEvent(QHideEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void updateFromLayer(Layer *layer);
    void showCounts(bool setTarget);
    void applyColorCount(bool preview);
    void updatePreview();
    void endPreview(bool emitChange);
    void onHide();
    void setNoiseVisible(bool on);
    void refreshPreview();
    // OK and Preview work only on indexed, RGB and RGBA layers.
    void setChangeAllowed(bool on);
    void listenToLayer(bool on);

    KanvoxDoc *doc;
    int usedColorCount = 0;
    int colorCount = 0;
    bool trueColor = false;
    bool active = false;
    bool previewActive = false;
};
