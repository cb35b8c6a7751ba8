// The windows a print job shows: its progress, band by band, with a Cancel
// button, and the composed preview page.
#pragma once

#include "image/KanvoxImage.h"
#include "ui_PreviewDialogUI.h"
#include "ui_ShowProgressDialogUI.h"

#include <QDialog>
#include <QList>

#include <memory>

class KanvoxApp;  // layering: the image owner of the printed copy, only passed on
class KanvoxView;
class PrintDataProducer;
class ViewWindow;

class ShowProgressDialog : public QDialog, public Ui::ShowProgressDialogUI {
    Q_OBJECT
public:
    // Application modal: while the job processes events between bands, only
    // this window takes input, so nothing else starts a write or closes the
    // window under the running job.
    ShowProgressDialog(QWidget *parent, const char *name, const QList<std::shared_ptr<PrintDataProducer>> &producers);

    bool cancelled() const { return cancelFlag; }
    int rowsDone() const { return total; }

public slots:
    void updateProgress(std::shared_ptr<PrintDataProducer> producer);
    void cancelClicked();

private:
    bool cancelFlag = false;
    int total = 0;
};

class PreviewDialog : public QDialog, public Ui::PreviewDialogUI {
    Q_OBJECT
public:
    PreviewDialog(KanvoxApp *window, ViewWindow *viewWindow, QWidget *parent, const char *name);
    ~PreviewDialog() override;

    // A null image changes nothing; otherwise it is shown (shared, not copied).
    void setImage(const KanvoxImage &image);
    const KanvoxImage &shownImage() const { return shown; }

    KanvoxView *imgView = nullptr;

public slots:
    void closeWin();

private:
    KanvoxApp *window;
    KanvoxImage shown;
};
