// The multiple paste dialog: lays the current layer out many times as one
// image (see MultiplePasteLayout.h), with a clickable grid of the copies,
// a preview in the layer that is taken back unless accepted, and one undo
// entry for an accepted change.
#pragma once

#include "dialogs/MultiplePasteLayout.h"
#include "dialogs/RepeatGrid.h"
#include "image/KanvoxImage.h"
#include "view/KanvoxView.h"

#include <QDialog>
#include <QImage>

class ViewWindow;
class KanvoxDoc;
class Layer;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QSizeGrip;
class SpinBoxTrampoline;

namespace Ui {

class MultiplePasteDialogUI {
public:
    QGroupBox *gbRepMode = nullptr;
    QRadioButton *rbNormal = nullptr, *rbBrick = nullptr, *rbDrop = nullptr;
    QButtonGroup *bgRepMode = nullptr;
    QGroupBox *gbDistanceMode = nullptr;
    QRadioButton *rbModDist1 = nullptr, *rbModDist2 = nullptr;
    QButtonGroup *bgDistanceMode = nullptr;

    QGroupBox *gbHorizontal = nullptr;
    QLabel *lbSelWidth = nullptr, *lbSelWidthVal = nullptr;
    QLabel *lbPasteTimes = nullptr;
    SpinBoxTrampoline *sbPasteTimesWid = nullptr;
    QGroupBox *bgOffHor = nullptr;
    QComboBox *cbOffWid = nullptr;
    QLabel *lbOffHor = nullptr;
    SpinBoxTrampoline *sbOffsetHor = nullptr;
    QLabel *lbDistanceHor = nullptr;
    SpinBoxTrampoline *sbDistanceHor = nullptr;
    QGroupBox *gbAlignHor = nullptr;
    QRadioButton *rbMLH = nullptr, *rbMCH = nullptr, *rbMRH = nullptr;
    QButtonGroup *bgAlignHor = nullptr;

    QGroupBox *gbVertical = nullptr;
    QLabel *lbSelHeight = nullptr, *lbSelHeightVal = nullptr;
    QLabel *lbPasteTimes_2 = nullptr;
    SpinBoxTrampoline *sbPasteTimesHei = nullptr;
    QGroupBox *bgOffVert = nullptr;
    QComboBox *cbOffHei = nullptr;
    QLabel *lbOffVert = nullptr;
    SpinBoxTrampoline *sbOffsetVert = nullptr;
    QLabel *lbDistanceVert = nullptr;
    SpinBoxTrampoline *sbDistanceVert = nullptr;
    QGroupBox *gbAlignVert = nullptr;
    QRadioButton *rbMTV = nullptr, *rbMCV = nullptr, *rbMBV = nullptr;
    QButtonGroup *bgAlignVert = nullptr;

    QPushButton *btnBrowseRepeatImage = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnPreview = nullptr;
    QPushButton *btnClose = nullptr;
    QGroupBox *gbPreview = nullptr;
    QSizeGrip *sizeGrip = nullptr;

    void setupUi(QDialog *dialog);
};

} // namespace Ui

class MultiplePasteDlg : public QDialog, public Ui::MultiplePasteDialogUI {
    Q_OBJECT

public:
    MultiplePasteDlg(QWidget *parent, ViewWindow *app, const char *name, int flags, KanvoxDoc *doc);
    ~MultiplePasteDlg() override;

    // Applies a pending resize of the current layer, protects it, takes it
    // as the source and shows the dialog.
    void showForCurrentLayer();

    bool isActive() const { return active; }
    bool isPreviewActive() const { return previewActive; }
    bool hasSource() const { return hasPasteImage; }
    // The copy grid: its document, view and tiled layer.
    KanvoxDoc *gridDocument() const { return grid.doc; }
    KanvoxView *gridView() const { return grid.view; }
    Layer *gridLayer() const { return grid.layer; }
    // The settings the controls hold now.
    MultiplePasteSettings settings() const;

    // Lays the copies out into the current layer; false when nothing changed.
    bool doMultiplePaste();

signals:
    void refreshSig(int x, int y, int width, int height);
    void browseRepeatImage();

public slots:
    void setRepMode(int id);
    void setDistanceMode(int id);
    void setAlignHorMode(int id);
    void setAlignVertMode(int id);
    void distHorChanged(int value);
    void distVertChanged(int value);
    void btnOkClicked();
    void btnPreviewClicked();
    void btnCloseClicked();
    void btnBrowseRepeatImageClicked();
    void setOffsetX(int index);
    void setOffsetY(int index);
    void layerChangedSlot(Layer *layer);
    void mousePressedSlot(MouseEventPtr e);
    void loadRepeatImageSlot(const QString &path);
    void pasteTimes(int value);
    void offsetChanged(int value);
    void doUpdate();
    void zoomChangedSlot(double x, double y);

protected:
    void closeEvent(QCloseEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    bool updateFromLayer(Layer *layer);
    void updateLabels();
    void updateDistanceRanges();
    void updateRepeatPreview();
    void update();
    void endPreview(bool restore);
    void restoreSource();
    void applyRepeatImage(const KanvoxImage &image);
    void refreshCell(const QRect &r);
    void deactivate();
    void listenToLayers(bool on);
    // The layout from the kept source; false (with the out-of-memory
    // warning) when it cannot be made.
    bool layOut(KanvoxImage &image, QImage &mask);
    void putIntoLayer(const KanvoxImage &image, const QImage &mask);

    ViewWindow *app;
    KanvoxDoc *doc;
    KanvoxImage pasteImage;
    QImage pasteMask;
    Layer *sourceLayer = nullptr;
    bool sourceHasMask = false;
    bool hasPasteImage = false;
    bool active = false;
    bool previewActive = false;
    int repMode = 0;
    int distanceMode = 0;
    int alignHorMode = 0, alignVertMode = 0;
    int lastDistHor = 0, lastDistVert = 0;
    RepeatGrid grid;
};
