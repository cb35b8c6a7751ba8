/*
 * Builds a plain widget whose object name is the given string.
 */
#include "tools/OptionPanels.h"

OptionPanel::OptionPanel(const char *name, QWidget *parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name));
}
