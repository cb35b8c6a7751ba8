/*
 * Lays out the two-button form and turns its clicks into okClicked and closeSig; neither button
 * hides the dialog, so that is left to whoever handles the signals.
 */
#include "tools/FreeTransformDialog.h"

#include "core/GeometryHelpers.h"
#include "core/MessageCatalog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

void FreeTransformDialogUI::setupUi(QDialog *dialog)
{
    dialog->resize(226, 57);
    auto *vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(3);
    vboxLayout->setContentsMargins(5, 5, 5, 5);
    // Made without a parent; addLayout below hands it to the outer layout.
    auto *hboxLayout = new QHBoxLayout;
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout->setSpacing(6);
    btnOk = new QPushButton(dialog);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnClose = new QPushButton(dialog);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    hboxLayout->addWidget(btnOk);
    hboxLayout->addWidget(btnClose);
    vboxLayout->addLayout(hboxLayout);
}

FreeTransformDialog::FreeTransformDialog(QWidget *parent, const char *name) : QDialog(parent)
{
    // Creates the buttons, so it has to come before their texts and connections.
    setupUi(this);
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(getMessage(736));
    btnOk->setText(getMessage(3));
    btnClose->setText(getMessage(86));
    connect(btnOk, &QPushButton::clicked, this, &FreeTransformDialog::okClicked);
    // The button emits closeSig without rejecting the dialog, so one click reports one close;
    // Escape comes through rejected instead.
    connect(btnClose, &QPushButton::clicked, this, &FreeTransformDialog::closeSig);
    // A close event of the shown dialog rejects it, which reports the close.
    connect(this, &QDialog::rejected, this, &FreeTransformDialog::closeSig);
}

// Mode 0 has one title, modes 1 and 2 share another, and other values keep the present title.
void FreeTransformDialog::setTitleForMode(int mode)
{
    if (mode == 0)
        setWindowTitle(getMessage(736));
    else if (mode == 1 || mode == 2)
        setWindowTitle(getMessage(298));
}
