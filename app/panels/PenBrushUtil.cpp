#include "panels/PenBrushUtil.h"

#include <QBoxLayout>
#include <QCheckBox>

PenBrushUtil::PenBrushUtil(QObject *, QWidget *parent, const char *name, KanvoxDoc *)
    : QWidget(parent), box(new QVBoxLayout(this))
{
    setObjectName(QString::fromLatin1(name));
}

void PenBrushUtil::addPanelWidget(QWidget *panel)
{
    panels << panel;
    box->addWidget(panel);
}

void PenBrushUtil::initPenBrush()
{
    emit lineSizeChg(QSize(1, 1));
}

void PenBrushUtil::layerChangedSlot(Layer *)
{
}

void PenBrushUtil::updateActiveBrushStyles()
{
}

void PenBrushUtil::updateActiveBrushStylesAndGradients()
{
}

void PenBrushUtil::showSizeSlot(QRect)
{
}
