// The frieze dialog: repeats the current layer along one direction by one
// of the seven frieze groups. A preview is put into the layer and taken
// back again; OK records one undo entry and leaves the strip in the layer.
#pragma once

#include "dialogs/RepeatType.h"
#include "image/KanvoxImage.h"

#include <QDialog>
#include <QImage>
#include <QRect>

#include <memory>
#include <vector>

class KanvoxDoc;
class Layer;
class QCheckBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

namespace Ui {

class RepeatLayerOneDirectionDialogUI {
public:
    QHBoxLayout *hboxLayout = nullptr;
    QVBoxLayout *leftColumn = nullptr;
    QVBoxLayout *rightColumn = nullptr;
    QFrame *frameRepeatMode = nullptr;
    QGroupBox *gbRepeatMode = nullptr;
    QRadioButton *rbHorizontal = nullptr;
    QRadioButton *rbVertical = nullptr;
    QFrame *frameSize = nullptr;
    QLabel *lbSize = nullptr;
    QLabel *lbSelection = nullptr;
    QLabel *lbSelectionSize = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *lbTimes = nullptr;
    QSpinBox *sbTimes = nullptr;
    QPushButton *pbFixPixelsAsSelectionMultNumRepeats = nullptr;
    QLabel *lbPixels = nullptr;
    QSpinBox *sbPixels = nullptr;
    QPushButton *pbFixPixelsAsMainImageSize = nullptr;
    QCheckBox *cbResize = nullptr;
    QFrame *frameType = nullptr;
    QGroupBox *gbType = nullptr;
    QHBoxLayout *buttonRow = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnPreview = nullptr;
    QPushButton *btnClose = nullptr;

    void setupUi(QDialog *dialog);
};

} // namespace Ui

enum FixPixelsMode { FixNone = 0, FixSelectionMultNumRepeats = 1, FixMainImageSize = 2 };

class RepeatLayerOneDirectionDlg : public QDialog, public Ui::RepeatLayerOneDirectionDialogUI {
    Q_OBJECT

public:
    RepeatLayerOneDirectionDlg(QWidget *parent, QObject *app, const char *name, int flags, KanvoxDoc *doc);

    // Applies a pending resize of the current layer, protects it, loads it
    // and shows the dialog.
    void showForCurrentLayer();

    bool isActive() const { return active; }
    bool isPreviewOn() const { return previewOn; }
    int currentPixels() const { return pixels; }
    int currentTimes() const { return times; }
    FixPixelsMode currentFixMode() const { return fixPixelsMode; }
    std::shared_ptr<RepeatType> currentRepeatType() const { return repeatType; }
    const std::vector<QRadioButton *> &groupButtons() const { return typeButtons; }

public slots:
    void layerChangedSlot(Layer *layer);
    void setHorizontal(bool on);
    void setVertical(bool on);
    void setRepeatType(std::shared_ptr<RepeatType> type);
    void setTimes(int n);
    void setPixels(int n);
    void setFixPixelsAsSelectionMultNumRepeats(bool on);
    void setFixPixelsAsMainImageSize(bool on);
    void setResize(bool on);
    void btnOkClicked();
    void btnPreviewClicked();
    void btnCloseClicked();

protected:
    void closeEvent(QCloseEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void loadLayer(Layer *l);
    void updateSelectionSize();
    void applyFixPixelsMode();
    void setPixelsToMainImageSize();
    void showPixels(int n);
    void setDirection(int d);
    void stopPreview(bool restore);
    void restoreLayer();
    // Computes the strip from the layer as loaded and puts it into the
    // current layer; false (nothing changed) when the engine refuses. With
    // recordUndo an undo entry is recorded just before the change.
    bool applyRepeat(bool recordUndo);
    void addTypeButton(const std::shared_ptr<RepeatType> &type);
    void refreshPreview();
    void deactivate();
    void listenToLayers(bool on);

    QObject *app;
    KanvoxDoc *doc;
    Layer *layer = nullptr;
    KanvoxImage layerImage;
    QImage layerMask;
    bool hasMask = false;
    QRect layerPos;
    bool active = false;
    bool previewOn = false;
    int direction = 0;
    std::shared_ptr<RepeatType> repeatType;
    FixPixelsMode fixPixelsMode = FixNone;
    int selectionSize = 0;
    int times = 4;
    int pixels = 400;
    bool resize = false;
    QImage typeIconImage;
    QVBoxLayout *vlType = nullptr;
    std::vector<QRadioButton *> typeButtons;
};
