// The free transform tool's OK / Close dialog.
#pragma once

#include "tools/ToolBase.h"

#include <QDialog>

class QPushButton;

// The OK / Close form of the tool.
class FreeTransformDialogUI {
public:
    QPushButton *btnOk = nullptr;
    QPushButton *btnClose = nullptr;
    void setupUi(QDialog *dialog);
};

class FreeTransformDialog : public QDialog, public FreeTransformDialogUI {
    Q_OBJECT

public:
    FreeTransformDialog(QWidget *parent, const char *name);
    void setTitleForMode(int mode);

signals:
    void okClicked();
    void closeSig();
};
