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
    if (isVisible() && !busy)
        shownColorIndex = index;
}

MultiplePasteDlg::MultiplePasteDlg(QWidget *parent, QObject *, const char *name, int, KanvoxDoc *)
    : ImageOperationDialog(parent, name)
{
}

void MultiplePasteDlg::loadRepeatImageSlot(const QString &)
{
}

HistogramDlg::HistogramDlg(QWidget *parent, QObject *, const char *name, KanvoxDoc *)
    : ImageOperationDialog(parent, name)
{
}

void HistogramDlg::layerChanged(Layer *)
{
}

void HistogramDlg::zoomChanged(double zx, double zy)
{
    zoomX = std::min(zx, 1.0);
    zoomY = std::min(zy, 1.0);
    if (isVisible())
        ++redrawCount;
}

DialogContour::DialogContour(QWidget *parent, const char *name, KanvoxDoc *, ColPaletteDlg *)
    : ImageOperationDialog(parent, name)
{
}

PrintDialog::PrintDialog(QWidget *parent, QObject *, const char *name, KanvoxDoc *)
    : ImageOperationDialog(parent, name)
{
}
