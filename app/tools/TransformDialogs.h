// The dialogs the main window builds for the transform tools and the
// insert/remove-pixels tool; the latter is a plain form until its tool lands.
#pragma once

#include "tools/DialogResize.h"
#include "tools/FreeTransformTool.h"

#include <QDialog>

class InsertRemovePixelsDialog : public QDialog {
    Q_OBJECT

public:
    InsertRemovePixelsDialog(QWidget *parent, const char *name);

signals:
    void closeSig();
};
