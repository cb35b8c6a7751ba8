// The new-image dialog: width, height and colour depth of a new document,
// filled white. The fill and new-layer pages are not built yet.
#pragma once

#include <QDialog>

class KanvoxDoc;
class PenBrushUtil;
class QButtonGroup;
class QPushButton;
class QSpinBox;

class NewFileDlg : public QDialog {
    Q_OBJECT

public:
    NewFileDlg(QWidget *parent, const char *name, bool modal, KanvoxDoc *doc, PenBrushUtil *penBrushUtil);

    static constexpr int maxSize = 262140;

    // Runs the dialog modally; on OK the document becomes a new image of the
    // chosen size and depth, on Cancel nothing changes. The sizes shown are
    // remembered either way.
    void execNewFile();
    // A spin box showing 0 takes the remembered size.
    void prepareControls();

    // Bits per pixel of a depth button id: 8, 24, else 32.
    static int depthOfId(int id);

    QSpinBox *widthBox() const { return wid; }
    QSpinBox *heightBox() const { return hei; }
    QButtonGroup *depthGroup() const { return bgColorDepth; }
    QPushButton *okButton() const { return OkBtn; }
    QPushButton *cancelButton() const { return CancelBtn; }
    int lastWidth() const { return lastWidthValue; }
    int lastHeight() const { return lastHeightValue; }

public slots:
    void okBtnClick();
    void cancelBtnClick();
    void colorDepthSlot(int id);

private:
    KanvoxDoc *doc;
    PenBrushUtil *penBrushUtil;
    QSpinBox *wid = nullptr;
    QSpinBox *hei = nullptr;
    QButtonGroup *bgColorDepth = nullptr;
    QPushButton *OkBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    int lastWidthValue = 1200;
    int lastHeightValue = 800;
    int colorDepthId = 0;
};
