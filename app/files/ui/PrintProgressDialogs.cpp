/*
 * Drives the two windows of a print job. The progress window sizes its bar by the summed heights
 * of the producers, then adds the rows of each band they report through updateProgress. Cancel
 * only sets a flag, which a later report passes on as the producer's status. The preview window
 * keeps its own image handle and lends its view a pointer to it.
 */
#include "files/ui/PrintProgressDialogs.h"

#include "core/MessageCatalog.h"
#include "files/PrintDataProducer.h"
#include "view/KanvoxView.h"

#include <QCoreApplication>

ShowProgressDialog::ShowProgressDialog(QWidget *parent, const char *name,
                                       const QList<std::shared_ptr<PrintDataProducer>> &producers)
    : QDialog(parent)
{
    setObjectName(QString::fromUtf8(name ? name : ""));
    setupUi(this);
    setWindowModality(Qt::ApplicationModal);
    cancelFlag = false;
    total = 0;
    setWindowTitle(getMessage(130));
    btnCancel->setText(getMessage(5));
    int64_t rows = 0;
    for (const auto &p : producers) {
        if (!p)
            continue;
        // Direct, so the slot runs inside the emit and a status set on cancel is there when the
        // emit returns.
        connect(p.get(), &PrintDataProducer::setProgress, this, &ShowProgressDialog::updateProgress,
                Qt::DirectConnection);
        rows += p->height;
    }
    pbar->setTextVisible(true);
    pbar->setMinimum(0);
    pbar->setMaximum(int(std::min<int64_t>(rows, INT32_MAX)));
    pbar->reset();
    connect(btnCancel, &QPushButton::clicked, this, &ShowProgressDialog::cancelClicked);
}

void ShowProgressDialog::updateProgress(std::shared_ptr<PrintDataProducer> producer)
{
    if (!producer)
        return;
    if (cancelFlag) {
        producer->status = 1;
        return;
    }
    total += producer->bandEnd - producer->bandStart;
    pbar->setValue(total);
    // Comes after the cancelFlag test, so a Cancel click handled here takes effect at the next
    // band.
    QCoreApplication::processEvents();
}

void ShowProgressDialog::cancelClicked()
{
    cancelFlag = true;
}

PreviewDialog::PreviewDialog(KanvoxApp *window_, ViewWindow *viewWindow, QWidget *parent, const char *name)
    : QDialog(parent), window(window_), shown(window_)
{
    setObjectName(QString::fromUtf8(name ? name : ""));
    setupUi(this);
    imgView = new KanvoxView(this, "imgView");
    previewLayout->insertWidget(0, imgView, 1);
    imgView->setApplication(viewWindow);
    setWindowTitle(getMessage(158));
    btnClose->setText(getMessage(86));
    connect(btnClose, &QPushButton::clicked, this, &PreviewDialog::closeWin);
}

PreviewDialog::~PreviewDialog()
{
    // The view is a child widget, deleted by the base destructor after shown is gone, so its
    // pointer is cleared first.
    imgView->setPreviewImage(nullptr);
    shown = KanvoxImage();
}

void PreviewDialog::setImage(const KanvoxImage &image)
{
    if (image.isNull())
        return;
    shown = image;
    imgView->setPreviewImage(&shown);
}

void PreviewDialog::closeWin()
{
    close();
    shown = KanvoxImage(window);
    imgView->setPreviewImage(nullptr);
}
