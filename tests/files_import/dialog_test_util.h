// Shared by the import dialog tests: messages and the dialogs' widgets.
#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <initializer_list>

class ImportPageDialog;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace importtest {

// Every message the import dialogs show reads "M<number>".
void loadMessages();

// One page of each size, filled with a colour of its own.
QList<QImage> pagePreviews(const QList<QSize> &sizes);

// The form's widgets, found by their names.
struct PageForm {
    explicit PageForm(ImportPageDialog &d);
    QListWidget *list;
    QDoubleSpinBox *x, *y;
    QSpinBox *width, *height;
    QComboBox *unit;
    QPushButton *unlink, *selectAll, *ok, *cancel;
    QLabel *widthCm, *heightCm;
};

} // namespace importtest
