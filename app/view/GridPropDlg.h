// The modeless grid dialog: grid colour and the period of the thick lines.
#pragma once

#include <QDialog>

class KanvoxDoc;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class SpinBoxTrampoline;

// The dialog's widgets, by their object names.
struct GridPropDialogUI {
    QGroupBox *gbGridSize = nullptr;
    QLabel *lbWidth = nullptr;
    SpinBoxTrampoline *sbWid = nullptr;
    QLabel *lbHeight = nullptr;
    SpinBoxTrampoline *sbHei = nullptr;
    QCheckBox *gridUnit = nullptr;
    QGroupBox *gbColor = nullptr;
    QRadioButton *rbBlack = nullptr;
    QRadioButton *rbWhite = nullptr;
    QRadioButton *rbGrey = nullptr;
    QButtonGroup *bgColor = nullptr;
    QPushButton *btnClose = nullptr;

    void setupUi(QDialog *dialog);
};

class GridPropDlg : public QDialog, public GridPropDialogUI {
    Q_OBJECT

public:
    // The document gives the resolution for sizes in inches or centimetres.
    GridPropDlg(QWidget *parent, const char *name, KanvoxDoc *document = nullptr);

    void updateFromImage();
    int gridColor = 0; // grey level: 0, 127 or 255

signals:
    void okBtnClicked();

public slots:
    void sizeChanged(int);
    void colorClicked(int id);
    void unitClicked(int state);
    void imageOrLayerChangedSlot();
    void closeDlg();

private:
    KanvoxDoc *m_doc;
};
