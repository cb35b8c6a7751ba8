#include "dialogs/ImageOperationDialogs.h"

#include <algorithm>

ImageOperationDialog::ImageOperationDialog(QWidget *parent, const char *name) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
}

MultiplePasteDlg::MultiplePasteDlg(QWidget *parent, QObject *, const char *name, int, KanvoxDoc *)
    : ImageOperationDialog(parent, name)
{
}

void MultiplePasteDlg::showForCurrentLayer()
{
}

void MultiplePasteDlg::loadRepeatImageSlot(const QString &)
{
}

