// The options dialog of the insert and remove pixels tool.
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class SpinBoxTrampoline;

// Bare pointers to the controls, null until setupUi has run. The dialog owns the widgets through
// Qt's parent links, so nothing is deleted here.
class InsertRemovePixelsDialogUI {
public:
    QGroupBox *bgType = nullptr;
    QRadioButton *rbInsertHor = nullptr, *rbRemoveHor = nullptr, *rbInsertVert = nullptr, *rbRemoveVert = nullptr;
    QGroupBox *gbPos = nullptr;
    QCheckBox *cbUseVectors = nullptr, *cbFindPath = nullptr;
    QGroupBox *buttonGroup6 = nullptr;
    QRadioButton *colorButton = nullptr, *areaButton = nullptr, *lineButton = nullptr;
    QLabel *lbPos = nullptr;
    SpinBoxTrampoline *sbPos = nullptr;
    QGroupBox *buttonGroup5 = nullptr;
    QRadioButton *rbBefore = nullptr, *rbAfter = nullptr;
    QGroupBox *gbNum = nullptr;
    QLabel *lbNumPix = nullptr;
    SpinBoxTrampoline *sbNumPix = nullptr;
    QPushButton *btnOK = nullptr, *btnClose = nullptr;

    void setupUi(QDialog *dialog);
};

// operation() and currentType number the same four choices differently, so a value of one must not
// be passed where the other is expected.
class InsertRemovePixelsDialog : public QDialog {
    Q_OBJECT

public:
    InsertRemovePixelsDialog(QWidget *parent, const char *name);

    InsertRemovePixelsDialogUI ui;
    // Kept at 1 or more by setLayerSize; typeChanged takes the position's upper limit from them.
    int layerWidth = 1, layerHeight = 1;
    int currentType = 0; // as typeChanged numbers it

    // 0 insert columns, 1 insert rows, 2 remove columns, 3 remove rows.
    int operation() const;
    // column counts from 0, row as the dialog shows it.
    void setPosition(int column, int row);
    void setLayerSize(int w, int h);

public slots:
    void rbBeforeClicked();
    void rbAfterClicked();
    // 0 remove columns, 1 insert columns, 2 remove rows, 3 insert rows.
    void typeChanged(int t);
    void typeChanged_RemoveHor() { typeChanged(0); }
    void typeChanged_InsertHor() { typeChanged(1); }
    void typeChanged_RemoveVert() { typeChanged(2); }
    void typeChanged_InsertVert() { typeChanged(3); }
    void cbUseVectorsClicked(bool on);
    void cbFindPathClicked(bool on);
    void colorClicked();
    void areaClicked();
    void lineClicked();
    void closeDlg();

signals:
    // Forwarded click of btnOK, which does not itself close the dialog.
    void okBtnClicked();
    void closeSig();
    void selTypeChange(bool);
    // True for the area and line fills, which copy neighbouring pixels, false for the colour fill.
    void duplicateChanged(bool);

protected:
    void closeEvent(QCloseEvent *e) override;
};
