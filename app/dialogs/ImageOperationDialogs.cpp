/*
 * Gives each dialog its object name through one shared base constructor, and stores the colour
 * number last handed to the colour reduction dialog.
 */
#include "dialogs/ImageOperationDialogs.h"

#include <algorithm>

ImageOperationDialog::ImageOperationDialog(QWidget *parent, const char *name) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
}

ReduceColorDlg::ReduceColorDlg(QWidget *parent, QObject *, const char *name, KanvoxDoc *, IconViewDlg *)
    : ImageOperationDialog(parent, name)
{
}

void ReduceColorDlg::setColorIndxSlot(int index)
{
    // A number arriving while the dialog is hidden or busy is dropped, whereas showColor stores
    // its number in either state.
    if (isVisible() && !busy)
        shownColorIndex = index;
}

void ReduceColorDlg::showForCurrentLayer()
{
}

void ReduceColorDlg::showColor(int index)
{
    shownColorIndex = index;
}

void ReduceColorDlg::loadPalette(const QString &)
{
}

void ReduceColorDlg::loadPaletteOK(const QString &)
{
}

void ReduceColorDlg::loadPaletteDitherOK(const QString &)
{
}

PrintDialog::PrintDialog(QWidget *parent, QObject *, const char *name, KanvoxDoc *)
    : ImageOperationDialog(parent, name)
{
}
