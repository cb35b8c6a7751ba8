#include "tools/OptionPanels.h"

OptionPanel::OptionPanel(const char *name, QWidget *parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name));
}

MeasureToolProp::MeasureToolProp(QObject *, KanvoxDoc *, const char *name) : OptionPanel(name) {}

SelectProp::SelectProp(QObject *, const char *name) : OptionPanel(name) {}

void SelectProp::setTransparencyModes(int first, int second)
{
    firstMode = first;
    secondMode = second;
}

void SelectProp::layerChangedSlot(Layer *)
{
}

