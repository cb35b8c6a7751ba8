/*
 * Sets up the stitch option panel with its icons, catalogue texts and starting values, then
 * answers the stitch tool's questions from the live widgets. No choice is cached, so a getter
 * returns what the form shows at the moment of the call. setupUi has to run before any other use
 * of the form, since it creates the widgets.
 */
#include "tools/StitchPropWid.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QRadioButton>

StitchPropWid::StitchPropWid(const char *name, QWidget *parent) : PropWidgetWrapper<QWidget>(parent)
{
    setObjectName(QString::fromLatin1(name));
    ui.setupUi(this);
    ui.gbType->setTitle(getMessage(643));
    const struct {
        QAbstractButton *button;
        const char *icon;
    } icons[] = {
        {ui.rbLeft, "go-previous"},          {ui.rbRight, "go-next"},
        {ui.rbLeftRight, "shrink-horizontal"}, {ui.rbLeftRight2, "object-flip-horizontal"},
        {ui.rbUp, "go-up"},                  {ui.rbDown, "go-down"},
        {ui.rbUpDown, "shrink-vertical"},    {ui.rbUpDown2, "object-flip-vertical"},
        {ui.cbStitchLine, "check-16"},
    };
    for (const auto &i : icons)
        i.button->setIcon(QIcon(iconPathForName(i.icon)));
    ui.lbLen->setText(getMessage(642));
    ui.lbLen->setWordWrap(false);
    ui.cbStitchLine->setText(QString());
    ui.cbStitchLine->setChecked(false);
    ui.cbWholeImage->setText(getMessage(739));
    ui.cbWholeImage->setChecked(false);
    ui.sbLen->setValue(5);
    ui.rbLeft->setChecked(true);
}

int StitchPropWid::patternIndex() const
{
    // The order here fixes the pattern numbers: the tool treats 0 to 3 as row patterns and 4 to 7
    // as column patterns. With rbUp checked the result is 4.
    const QRadioButton *order[] = {ui.rbLeft, ui.rbRight, ui.rbLeftRight, ui.rbLeftRight2,
                                   ui.rbUp,   ui.rbDown,  ui.rbUpDown,    ui.rbUpDown2};
    for (int i = 0; i < 8; ++i)
        if (order[i]->isChecked())
            return i;
    return 0;
}

int StitchPropWid::stitchLength() const
{
    return ui.sbLen->value();
}

bool StitchPropWid::stagger() const
{
    return ui.cbStitchLine->isChecked();
}

bool StitchPropWid::wholeImage() const
{
    return ui.cbWholeImage->isChecked();
}
