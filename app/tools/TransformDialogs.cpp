#include "tools/TransformDialogs.h"

DialogResize::DialogResize(KanvoxDoc *, KanvoxDraw *, QWidget *parent) : QDialog(parent) {}

void DialogResize::setPixelSize(int x, int y)
{
    pixelX = x > 0 ? x : 1;
    pixelY = y > 0 ? y : 1;
}

void DialogResize::scaleFactors(double &fx, double &fy) const
{
    fx = pixelX;
    fy = pixelY;
}

void DialogResize::layerChangedSlot(Layer *)
{
}

InsertRemovePixelsDialog::InsertRemovePixelsDialog(QWidget *parent, const char *name) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
}

FreeTransformDialog::FreeTransformDialog(QWidget *parent, const char *name) : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
}
