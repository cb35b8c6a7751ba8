// The dialogs the main window builds for the transform tools and the
// insert/remove-pixels tool. That tool and its dialog are plain forms: the
// window builds, registers and wires them, their own work comes later.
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

class InsertRemovePixelsTool : public ToolBase {
    Q_OBJECT

public:
    // A null doc, dialog or drawOps fails with qBadAlloc.
    InsertRemovePixelsTool(ToolWindow *app, int kind, DrawOpSet *drawOps, KanvoxDoc *doc,
                           InsertRemovePixelsDialog *dialog, PropObject *props);

    DrawOpSet *drawOps = nullptr;
    KanvoxDoc *doc = nullptr;
    InsertRemovePixelsDialog *dialog = nullptr;

signals:
    // Direction, position, count and whether pixels were inserted.
    void putUndo(bool horizontal, int pos, int num, bool doInsert);
};
