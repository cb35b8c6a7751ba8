// The resize and rotate dialog: new size in pixels, as a measure or through
// the density, resize kind, filter and angle. The transform tool applies
// what it announces with okClicked.
#pragma once

#include <QDialog>

class KanvoxDoc;
class KanvoxDraw;
class Layer;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;
class SpinBoxTrampoline;
class DoubleSpinBoxTrampoline;

// The dialog's form; object names are those the handlers are named after.
class DialogResizeClass {
public:
    QGroupBox *groupBoxScale = nullptr;
    QLabel *lbNewWid = nullptr, *lbNewHei = nullptr;
    SpinBoxTrampoline *sbWid = nullptr, *sbHei = nullptr;
    QLabel *lbNewWid_2 = nullptr, *lbNewHei_2 = nullptr;
    DoubleSpinBoxTrampoline *sbWidMeasure = nullptr, *sbHeiMeasure = nullptr;
    QLabel *lbNewWid_3 = nullptr, *lbNewHei_3 = nullptr;
    DoubleSpinBoxTrampoline *sbWidDensity = nullptr, *sbHeiDensity = nullptr;
    QPushButton *pushButtonCanvasLock = nullptr, *pushButtonMeasureLock = nullptr,
                *pushButtonDensityLock = nullptr;
    QLabel *labelPx = nullptr;
    QComboBox *cbTypeMeasure = nullptr, *cbTypeDensity = nullptr;
    QPushButton *pushButtonUnlink = nullptr;
    QLabel *lbOrigxy = nullptr, *lbOrigy = nullptr, *lbOldWid = nullptr, *lbOldHei = nullptr;
    QLabel *labelSystem = nullptr;
    SpinBoxTrampoline *sbSystemX = nullptr, *sbSystemY = nullptr;
    QGroupBox *groupBoxResizeDirection = nullptr;
    QPushButton *pushButtonResizeContent = nullptr, *pushButtonCenter = nullptr, *pushButtonBL = nullptr,
                *pushButtonBR = nullptr, *pushButtonUR = nullptr, *pushButtonUL = nullptr;
    QWidget *widgetRotate = nullptr;
    QLabel *labelAngle = nullptr;
    DoubleSpinBoxTrampoline *doubleSpinBoxAngle = nullptr;
    QPushButton *btnRotate[8] = {};
    QSlider *horizontalSliderAngle = nullptr;
    QLabel *label = nullptr;
    QComboBox *comboBoxFilter = nullptr;
    QPushButton *pushButton = nullptr, *pushButtonReset = nullptr, *pushButtonClose = nullptr;

    void setupUi(QDialog *dialog);
};

// 0 resize and rotate, 1 resize only, 2 rotate only.
enum DialogResizeMode : int { ResizeAndRotate = 0, ResizeOnly = 1, RotateOnly = 2 };

class DialogResize : public QDialog, public DialogResizeClass {
    Q_OBJECT

public:
    int origSize[2] = {-1, -1};
    int newSize[2] = {-1, -1};
    double pixelRatio = 1.0;
    double origMeasure[2] = {-1.0, -1.0}; // mm
    double measure[2] = {-1.0, -1.0};
    double measureRatio = 1.0;
    double origDensity[2] = {-1.0, -1.0}; // dots per inch
    double density[2] = {-1.0, -1.0};
    double densityRatio = 1.0;
    bool busy = false;
    KanvoxDoc *doc = nullptr;
    KanvoxDraw *draw = nullptr;
    bool integerView = true;
    int dialogMode = ResizeAndRotate;

    // With formOnFirstUse the controls are made when the dialog is first
    // shown or asked for one of them; until then it follows the main layer
    // and its pixel multipliers for the scale factors alone.
    DialogResize(KanvoxDoc *doc, KanvoxDraw *draw, QWidget *parent, bool formOnFirstUse = false);

    void ensureForm();
    bool hasForm() const { return formBuilt; }
    void setVisible(bool visible) override;

    void setDialogMode(int mode);
    int mode() const { return dialogMode; }
    void rotateAngleBy(double degrees);
    double angle() const;
    int filterIndex() const;
    bool resizeContent() const;
    void setResizeContent(bool on);
    void setResizeContentAndUpdate(bool on);
    // 0 centre, 1 lower left, 2 lower right, 3 upper right, 4 upper left.
    int canvasAnchor() const;
    bool aspectLinked() const;
    void setLayerSize(int w, int h);
    void setIntegerView(bool on) { integerView = on; }
    bool isIntegerView() const { return integerView; }
    // The pixel multipliers of the main image.
    void setPixelSize(int mx, int my);
    void scaleFactors(double &fx, double &fy, bool keepAtLeastOne) const;
    int multiplierX() const;
    int multiplierY() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void okClicked();
    void averageClicked();
    void contourRotateClicked();
    void scaleFactor(double fx, double fy);
    void scaleFactorChanged();
    void layerSizeChanged(QRect rect);
    void closeSig();
    void ResetSignal();
    void putUndoStack(double sx, double sy, double angle, int w, int h);

public slots:
    void changeAngle(double degrees);
    void changeSize(int w, int h);
    void layerChangedSlot(Layer *layer);
    void ShowDialog(Layer *layer);
    void on_horizontalSliderAngle_sliderMoved(int value);
    void on_sbSystemY_valueChanged(int value);
    void on_sbSystemX_valueChanged(int value);
    void on_sbWid_valueChanged(int value);
    void on_sbHei_valueChanged(int value);
    void on_pushButtonUnlink_toggled(bool checked);
    void on_sbWidMeasure_valueChanged(double value);
    void on_sbHeiMeasure_valueChanged(double value);
    void on_cbTypeMeasure_currentIndexChanged(int index);
    void on_sbWidDensity_valueChanged(double value);
    void on_sbHeiDensity_valueChanged(double value);
    void on_cbTypeDensity_currentIndexChanged(int index);
    void on_pushButton_clicked();
    void on_pushButtonReset_clicked();
    void on_pushButtonClose_clicked();
    void on_pushButtonCanvasLock_clicked();
    void on_pushButtonMeasureLock_clicked();
    void on_pushButtonDensityLock_clicked();
    void ResizeTypeChanged();
    void Reset();
    void on_doubleSpinBoxAngle_valueChanged(double value);
    void on_horizontalSliderAngle_valueChanged(int value);
    void on_btnRotate0_clicked();
    void on_btnRotate45_clicked();
    void on_btnRotate90_clicked();
    void on_btnRotate135_clicked();
    void on_btnRotate180_clicked();
    void on_btnRotate225_clicked();
    void on_btnRotate270_clicked();
    void on_btnRotate315_clicked();

public:
    // Per axis (0 horizontal, 1 vertical), with that axis' multiplier.
    double measureFromPixels(int pixels, double dens, int axis) const;
    double densityFromPixels(int pixels, double meas, int axis) const;
    double pixelsFromMeasure(double meas, double dens, int axis) const;
    void setNewWidth(int w);
    void setNewHeight(int h);
    void updateDisplays(bool force);
    void updateEnabledStates();
    // clicked: 0 canvas, 1 measure, 2 density.
    void coupleLocks(int clicked);

private:
    void buildForm();
    // The pixel multipliers, also while the controls are not made.
    int multipliers[2] = {1, 1};
    bool formBuilt = false;
    void loadDensities();
    // Densities, measures and sizes of the layer; announces its scale factors.
    QSize loadFromLayer(const Layer *layer);
    void showLoadedSize(int w, int h);
    void rotateButton(int degrees);
    double measureToMm(double shown, int axis) const;
    double mmToShown(double mm, int axis) const;
    bool densityPerCm() const;
};
