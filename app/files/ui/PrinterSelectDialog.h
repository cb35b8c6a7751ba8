// Choice of the writer that produces the print output, the image type it is
// fed, its resolutions and whether the output goes into a file. OK confirms
// the four list choices; Close brings the confirmed ones back.
#pragma once

#include "ui_PrinterSelectDialogUI.h"

#include <QDialog>
#include <QString>

class KanvoxApp;  // layering: the image owner of the printed copy, only passed on
class KanvoxDoc;
class KanvoxImageIO;
class QObject;

class PrinterSelectDialog : public QDialog, public Ui::PrinterSelectDialogUI {
    Q_OBJECT
public:
    PrinterSelectDialog(KanvoxApp *window, QWidget *parent, const char *name, KanvoxDoc *doc);

    // The confirmed rows: writer index, position in its type list and in its
    // horizontal and vertical resolution tables.
    int printerRow = 0;
    int modeRow = 0;
    int densityXRow = 0;
    int densityYRow = 0;

    bool isPrintToFile() const;
    void setFileName(const QString &name);
    // The output path, its name ending in the confirmed writer's suffix;
    // false (path untouched) while the file name is empty.
    bool outputFileName(QString &path) const;
    // name with the suffix of writer (as getPrintFileSuffix gives it); a
    // writer outside the table leaves it as it is.
    static QString withWriterSuffix(const QString &name, int writer);
    // In whole millimetres at the confirmed resolution: the writer's offset
    // and its largest printable size.
    void pageLimitsX(int &offset, int &largest) const;
    void pageLimitsY(int &offset, int &largest) const;
    // The folder of cbDir's second entry: the desktop, else the home folder.
    static QString desktopFolder();

signals:
    void dataChanged();

public slots:
    void printerChanged(int row);
    void modeChanged(int);
    void denXChanged(int);
    void denYChanged(int);
    void cancelBtnclicked();
    void okBtnClicked();
    void setPrintToFile(bool on);

private:
    KanvoxImageIO *io() const;
    void storeSelection();
    void selectPrinter(const QString &name);
    void fillPrinterList();
    void fillModeList(int writer);
    void fillDensityXList(int writer);
    void fillDensityYList(int writer);

    KanvoxApp *window;
    KanvoxDoc *doc;
};

// Message number of the text of a PrintImageType, 0 for types without a row.
int printImageTypeMessage(int type);
