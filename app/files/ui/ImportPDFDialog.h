// Page import dialog of a PDF document: its previews are images the PDF
// library rendered.
#pragma once

#include "files/ui/ImportPageDialog.h"

#include <QImage>
#include <QList>

class ImportPDFDialog : public ImportPageDialog {
    Q_OBJECT

public:
    explicit ImportPDFDialog(QWidget *parent = nullptr);
    // One page item per preview, then page 1 is selected.
    void setPagePreviews(const QList<QImage> &previews);
};
