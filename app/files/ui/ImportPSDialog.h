// Page import dialog of a PostScript or EPS document: its previews are the
// page pixmaps of a PsLoader, which stay owned by the loader.
#pragma once

#include "files/ui/ImportPageDialog.h"

#include <QList>

class QPixmap;

class ImportPSDialog : public ImportPageDialog {
    Q_OBJECT

public:
    explicit ImportPSDialog(QWidget *parent = nullptr);
    // One page item per pixmap, then page 1 is selected.
    void setPagePreviews(const QList<QPixmap *> &pages);
};
