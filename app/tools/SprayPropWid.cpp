/*
 * Connects the spray panel's controls to the SprayOptions interface, with the values kept in the
 * controls themselves.
 */
#include "tools/SprayPropWid.h"

#include "core/MessageCatalog.h"
#include "widgets/SpinBoxTrampoline.h"

SprayPropWid::SprayPropWid(const char *name, QWidget *parent) : PropWidgetWrapper<QWidget>(parent)
{
    // Set before setupUi, which fills in a name of its own only when this one is empty.
    setObjectName(QString::fromLatin1(name));
    ui.setupUi(this);
    ui.lbNumPoints->setText(getMessage(183));
    ui.lbRad->setText(getMessage(184));
    ui.cbFromCenter->setText(getMessage(781));
    ui.cbFromCenter->setChecked(true);
}

int SprayPropWid::numPoints() const
{
    return ui.sbNumPoints->value();
}

int SprayPropWid::radius() const
{
    return ui.sbRadius->value();
}

bool SprayPropWid::fromCenter() const
{
    return ui.cbFromCenter->isChecked();
}

void SprayPropWid::setNumPoints(int n)
{
    // The form gives this box the range 1 to 999.
    ui.sbNumPoints->setValue(n);
}

void SprayPropWid::setRadius(int r)
{
    ui.sbRadius->setValue(r);
}
