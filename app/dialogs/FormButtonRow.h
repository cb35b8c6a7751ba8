// The row of push buttons that ends the colour dialogs' forms: a stretching
// spacer first, spacing 6, no margins.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>

inline QHBoxLayout *newFormButtonRow(const char *name)
{
    auto *row = new QHBoxLayout;
    row->setObjectName(QString::fromLatin1(name));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    row->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return row;
}

inline QPushButton *addFormButton(QDialog *dialog, QHBoxLayout *row, const char *name)
{
    auto *b = new QPushButton(dialog);
    b->setObjectName(QString::fromLatin1(name));
    row->addWidget(b);
    return b;
}
