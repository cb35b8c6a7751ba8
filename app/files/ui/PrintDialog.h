// The print set-up dialog of a main window: page geometry, zoom, repeats,
// copies, title and used-colours bands, the print queue; preview and print.
// A page is a list of producers: the title band, the main layer's working
// image with its repeats, the used-colours band.
#pragma once

#include "ui_PrintDialogUI.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class KanvoxApp;  // layering: the image owner of the printed copy, only passed on
class KanvoxDoc;
class KanvoxImage;
class PreviewDialog;
class PrintDataProducer;
class PrinterSelectDialog;
class ViewWindow;

class PrintDialog : public QDialog, public Ui::PrintDialogUI {
    Q_OBJECT
public:
    // app is the window, or null.
    PrintDialog(QWidget *parent, ViewWindow *app, const char *name, KanvoxDoc *doc);
    ~PrintDialog() override;

    // File Print: proposes the current layer's file name, prepares and shows.
    void setDocumentName();
    void prepare();

    void setPageLeftMM(double mm);
    void setPageUpMM(double mm);
    void setPageWidMM(double mm);
    void setPageHeiMM(double mm);
    void setPageValidators(int widthMM, int heightMM);
    void selectPrinterQueue(const QString &name);
    // Queue names of the first existing printcap file of the list.
    static void readPrintcapPrinters(QStringList &list, const QStringList &files);
    void readPrintcapPrinters(QStringList &list);
    // Page size in (possibly reduced) and one repeat's size out, in printer pixels.
    void computePrintSize(const KanvoxImage &image, int xdpi, int ydpi, int &pageWidth, int &pageHeight,
                          int &repeatWidth, int &repeatHeight);
    void showRepeatCounts(double across, double down);
    // The page's producers; false (and the user told why) when printing
    // cannot start. The borders come back in printer pixels.
    bool buildProducers(int xdpi, int ydpi, int rowsPerBand, int type,
                        QList<std::shared_ptr<PrintDataProducer>> &list, int &leftBorder, int &upperBorder);
    // The title band's text: file name, two blanks, width x height.
    static QString titleText(const KanvoxImage &image);
    // The resolution a chosen pair prints at.
    static int usedXResolution(int xdpi, int ydpi);

    // The clock, in milliseconds, that times a running print command
    // (a steady clock unless a test gives its own; an empty one restores it).
    void setCommandClock(std::function<int64_t()> clock);

    PrinterSelectDialog *printerSelect() const { return selectDlg; }
    PreviewDialog *previewDialog() const { return preview; }
    int numPrints() const { return copies; }
    const QStringList &queueNames() const { return queues; }

public slots:
    double getPageLeftMM();
    double getPageUpMM();
    double getPageWidMM();
    double getPageHeiMM();
    void setNumPrints(int n);
    void closeDlg();
    void showSetup();
    void setPrinterData();
    void doPrint();
    void doPreview();
    void setFullPage();
    void fitToPageClicked(bool on);
    void pwidChanged(const QString &);
    void pheiChanged(const QString &);
    void zoomChanged(int);
    void oneRepeatClicked(bool);
    void calcRepeatInfo();

private:
    void setZoomHidden(bool hidden);
    void inform(int message);
    double readPage(QLineEdit *edit) const;
    void writePage(QLineEdit *edit, double mm);
    // The program the print command runs, as the setting names it.
    QString printCommandName(int writer) const;

    KanvoxApp *window;
    int copies = 1;
    KanvoxDoc *doc;
    PrinterSelectDialog *selectDlg = nullptr;
    QStringList queues;
    PreviewDialog *preview = nullptr;
    ViewWindow *viewWindow = nullptr;
    std::function<int64_t()> commandClock;
};
