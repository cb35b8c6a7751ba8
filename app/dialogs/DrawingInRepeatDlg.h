// The drawing-in-repeat dialog: the main layer's block, brick or drop
// tiling with a shift and, tile by tile, hidden or mirrored tiles, edited on
// a small preview document; OK can expand the repeat into pixels.
#pragma once

#include "core/Geometry.h"
#include "dialogs/RepeatGrid.h"
#include "view/KanvoxView.h"

#include <QDialog>
#include <QRect>

class ViewWindow;
class KanvoxDoc;
class Layer;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class SpinBoxTrampoline;

namespace Ui {

class DrawingInRepeatDialogUI {
public:
    QGroupBox *gbPreview = nullptr;
    QGroupBox *gbRepMode = nullptr;
    QRadioButton *rbNormal = nullptr, *rbHorMove = nullptr, *rbVertMove = nullptr;
    QButtonGroup *bgRepMode = nullptr;
    QGroupBox *bgOff = nullptr;
    QComboBox *cbOff = nullptr;
    QLabel *lbOff = nullptr;
    SpinBoxTrampoline *sbOffset = nullptr;
    QGroupBox *gbHorizontal = nullptr;
    QLabel *lbSelWidth = nullptr, *lbWid = nullptr, *lbPasteTimes = nullptr;
    SpinBoxTrampoline *sbRepTimesWid = nullptr;
    QGroupBox *gbVertical = nullptr;
    QLabel *lbSelHeight = nullptr, *lbHei = nullptr, *lbPasteTimes_2 = nullptr;
    SpinBoxTrampoline *sbRepTimesHei = nullptr;
    QGroupBox *gbProp = nullptr;
    QCheckBox *cbNewImage = nullptr;
    QPushButton *btnRandom = nullptr, *btnReset = nullptr;
    QCheckBox *cbPreview = nullptr;
    QPushButton *btnBrowse = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;

    void setupUi(QDialog *dialog);
};

} // namespace Ui

class DrawingInRepeatDlg : public QDialog, public Ui::DrawingInRepeatDialogUI {
    Q_OBJECT

public:
    DrawingInRepeatDlg(QWidget *parent, ViewWindow *app, const char *name, KanvoxDoc *doc);
    ~DrawingInRepeatDlg() override;

    // "sbRepTimesWid", "sbRepTimesHei": repeat counts 1 to 4096.
    QSpinBox *repeatTimesWidth() const;
    QSpinBox *repeatTimesHeight() const;
    // "cbPreview".
    QCheckBox *preview() const { return cbPreview; }

    // Shows the main layer's repeat in the controls and shows the dialog.
    void showDialog();

    int getRepeatMode() const { return repeatMode; }
    int offset() const { return offsetValue; }
    Fraction previewShift() const { return previewOffset; }
    KanvoxDoc *previewDocument() const { return grid.doc; }
    Layer *previewTiles() const { return grid.layer; }
    // Sets a document's main-layer tiling to 1 x 1 without shifts.
    static void resetTiling(KanvoxDoc *d);

signals:
    void refreshSig(int x, int y, int width, int height);
    void browseRepeatImage();
    void setTileUndo();
    // The undo entry just recorded for an expansion that then failed is to
    // be taken off the undo store again.
    void takeBackUndoEntry();

public slots:
    void loadRepeatImageSlot(const QString &path);
    // Gives the main layer the dialog's tiling and tile flags; never
    // changes the image's pixels or size, whatever cbNewImage shows.
    void applyTilingOnly();
    void okBtnClicked();
    void cancelBtnClicked();
    void setRepeatMode(int id);
    void btnRandomClicked();
    void btnResetClicked();
    void btnBrowseClicked();
    void setRepX(int n);
    void setRepY(int n);
    void setRepXY(int w, int h, bool setBoxes);
    void setRepXY(int w, int h);
    void offsetChanged(int value);
    void setOffset(int entry);
    void mousePressedSlot(MouseEventPtr e);
    void zoomChangedSlot(double x, double y);
    void setNewImage();
    void setPreview();
    void layerChangedSlot(Layer *layer);
    void tileConfigChangedOutsideDialog(Layer *layer);

private:
    // While one is alive the dialog does not react to the document's
    // layerChanged; nested ones count.
    struct Quiet {
        explicit Quiet(DrawingInRepeatDlg *d) : dlg(d) { ++dlg->quietDepth; }
        ~Quiet() { --dlg->quietDepth; }
        DrawingInRepeatDlg *dlg;
    };

    void updateFromLayer();
    void setPreviewTiling();
    void applyTilingToLayer(Layer *main);
    static void copyTileFlags(const Layer *from, Layer *to);
    void updatePreview();
    void applyPreview();
    void syncTilesFromLayer();
    void setTilesFromRepeatImage(const KanvoxImage &image);
    void refreshTileRect(const QRect &r);
    void notifyMainLayer();
    void mainOffsets(Fraction &x, Fraction &y) const;
    void showTotals(int w, int h);
    int mainWidth() const { return mainRect.width(); }
    int mainHeight() const { return mainRect.height(); }

    ViewWindow *app;
    KanvoxDoc *doc;
    RepeatGrid grid;
    int repeatMode = 0;
    int offsetValue = 0;
    Fraction previewOffset;
    QRect previewRect;
    QRect mainRect = QRect(QPoint(0, 0), QPoint(-1, -1));
    bool newImage = false;
    int quietDepth = 0;
};
