// The drawing-in-repeat dialog: repeat counts and offsets of the main
// layer's tiling. This form holds the settings the window reads and applies
// the tiling; the dialog's own page (new-image expansion, previews) comes
// with its issue behind the same names.
#pragma once

#include <QDialog>

class KanvoxDoc;
class QCheckBox;
class QSpinBox;

class DrawingInRepeatDlg : public QDialog {
    Q_OBJECT

public:
    DrawingInRepeatDlg(QWidget *parent, QObject *app, const char *name, KanvoxDoc *doc);

    // "sbRepTimesWid", "sbRepTimesHei": repeat counts 1 to 4096.
    QSpinBox *repeatTimesWidth() const { return sbRepTimesWid; }
    QSpinBox *repeatTimesHeight() const { return sbRepTimesHei; }
    // "cbPreview".
    QCheckBox *preview() const { return cbPreview; }

    // Loads the main layer's tile counts and offsets and shows the dialog.
    void showDialog();

signals:
    void browseRepeatImage();

public slots:
    void loadRepeatImageSlot(const QString &path);
    // Gives the main layer the dialog's tiling at its present offsets; never
    // changes the image's pixels or size.
    void applyTilingOnly();
    void okBtnClicked();

private:
    KanvoxDoc *doc;
    QSpinBox *sbRepTimesWid;
    QSpinBox *sbRepTimesHei;
    QCheckBox *cbPreview;
};
