// The new-image dialog: width, height, colour depth and fill of a new
// document (File New) or of a new layer of the open document (Layer New).
// It keeps its choices and the last sizes from one run to the next.
#pragma once

#include <QDialog>
#include <QRgb>

class KanvoxDoc;
class PenBrushUtil;
class QButtonGroup;
class QFormLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace Ui {

// The controls of the dialog under their object names.
class NewFileDialogUI {
public:
    QGroupBox *gbSize = nullptr;
    QFormLayout *sizeLayout = nullptr;
    QLabel *widthLabel = nullptr;
    QSpinBox *wid = nullptr;
    QLabel *hightLabel = nullptr;
    QSpinBox *hei = nullptr;
    QGroupBox *gbColorDepth = nullptr;
    QRadioButton *rbColorPalette = nullptr;
    QRadioButton *rbTrueColor1 = nullptr;
    QRadioButton *rbRGBA = nullptr;
    QButtonGroup *bgColorDepth = nullptr;
    QGroupBox *gbFillType = nullptr;
    QRadioButton *rbFg = nullptr;
    QRadioButton *rbBg = nullptr;
    QRadioButton *rbWhite = nullptr;
    QRadioButton *rbTransparent = nullptr;
    QButtonGroup *bgFillType = nullptr;
    QPushButton *OkBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

    // Builds the controls with their names, ranges and check states.
    void setupUi(QDialog *dialog);
};

} // namespace Ui

class NewFileDlg : public QDialog, public Ui::NewFileDialogUI {
    Q_OBJECT

public:
    // penBrushUtil, the holder of the current colours, must not be null.
    NewFileDlg(QWidget *parent, const char *name, bool modal, KanvoxDoc *doc, PenBrushUtil *penBrushUtil);

    static constexpr int maxSize = 262140;

    // Depth button ids and fill button ids.
    enum DepthId { depthIndexed = 0, depthRgb = 1, depthRgba = 2 };
    enum FillId { fillForeground = 1, fillBackground = 2, fillWhite = 3, fillTransparent = 4 };

    // Runs the dialog modally; on OK with both sizes above 0 the document
    // becomes a new image of the chosen size, depth and fill, otherwise
    // nothing changes. The sizes shown are remembered either way.
    void execNewFile();
    // The same for a new layer of the open document; non-zero when the
    // document added one.
    int execNewLayer();
    // A spin box showing 0 takes the remembered size.
    void prepareControls();

    // Bits per pixel of a depth button id: 8, 24, else 32.
    static int depthOfId(int id);
    // The fill of the last confirmation, with the current colours read now.
    QRgb fillColor() const;
    int depth() const { return depthOfId(colorDepthId); }

    QSpinBox *widthBox() const { return wid; }
    QSpinBox *heightBox() const { return hei; }
    QButtonGroup *depthGroup() const { return bgColorDepth; }
    QButtonGroup *fillGroup() const { return bgFillType; }
    QPushButton *okButton() const { return OkBtn; }
    QPushButton *cancelButton() const { return CancelBtn; }
    int lastWidth() const { return lastWidthValue; }
    int lastHeight() const { return lastHeightValue; }
    int depthId() const { return colorDepthId; }
    int fillId() const { return fillTypeId; }

public slots:
    void okBtnClick();
    void cancelBtnClick();
    void colorDepthSlot(int id);
    void colorFillType(int id);

private:
    // Steps shared by both runs: prepare, run, remember the sizes; true
    // when the user confirmed a size the document can make.
    bool runForSize();

    KanvoxDoc *doc;
    PenBrushUtil *penBrushUtil;
    int lastWidthValue = 1200;
    int lastHeightValue = 800;
    int colorDepthId = depthIndexed;
    int fillTypeId = fillWhite;
};
