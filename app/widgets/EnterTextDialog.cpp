/*
 * Builds the text question from its generated form and runs it modally: askForText fills the
 * widgets before exec and reads the line edit afterwards.
 */
#include "widgets/EnterTextDialog.h"

#include <QPointer>

#include "core/MessageCatalog.h"

EnterTextDialog::EnterTextDialog(QWidget* parent, const char* name, bool modal) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setupUi(this);
    btnOK->setText(getMessage(3));
    btnCancel->setText(getMessage(5));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool askForText(QWidget* parent, const QString& title, const QString& label, const QString& info,
                QString& value)
{
    QPointer<EnterTextDialog> dialog = new EnterTextDialog(parent, "enterTextDlg", true);
    dialog->setWindowTitle(title);
    if (!info.isEmpty())
        dialog->lbInfo->setText(info);
    else
        dialog->lbInfo->hide();
    if (!label.isEmpty())
        dialog->lbText->setText(label);
    else
        dialog->lbText->hide();
    dialog->leText->setText(value);
    // Cleared once the line edit holds the old text, so a rejected dialog and one destroyed during
    // exec both leave value empty.
    value = QString();
    const int result = dialog->exec();
    // The parent may have taken the dialog with it meanwhile.
    if (!dialog)
        return false;
    const bool accepted = result == QDialog::Accepted;
    if (accepted)
        value = dialog->leText->text();
    // Closing only hides the dialog; without this, each call would leave one more behind.
    delete dialog;
    return accepted;
}
