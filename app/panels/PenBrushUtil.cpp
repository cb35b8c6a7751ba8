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

CommonProp::CommonProp(QObject *, const char *name) : cbDrawAspect(new QCheckBox(this))
{
    setObjectName(QString::fromLatin1(name));
    cbDrawAspect->setObjectName(QStringLiteral("cbDrawAspect"));
    auto *box = new QVBoxLayout(this);
    box->addWidget(cbDrawAspect);
}

void CommonProp::layerChangedSlot(Layer *)
{
}

void CommonProp::newDocSlot()
{
}
