// A modal question for one line of text.
#pragma once

#include <QDialog>

#include "ui_EnterTextDialogUI.h"

class EnterTextDialog : public QDialog, public Ui::EnterTextDialogUI {
    Q_OBJECT
public:
    EnterTextDialog(QWidget* parent, const char* name, bool modal);
};

// Shows info above and label before a line edit holding value. Accepted:
// value becomes the edited text, true. Otherwise value is empty, false.
// The text is handed back as typed; callers that make a file name of it
// must check it themselves.
bool askForText(QWidget* parent, const QString& title, const QString& label, const QString& info,
                QString& value);
