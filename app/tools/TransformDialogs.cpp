#include "tools/TransformDialogs.h"

InsertRemovePixelsDialog::InsertRemovePixelsDialog(QWidget *parent, const char *name) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
}
