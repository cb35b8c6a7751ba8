/*
 * Fills the spray and stitch forms with texts, icons and start states, and answers the tools'
 * questions from the controls. Both constructors follow the same order: object name, setupUi, then
 * the settings that need the created controls. Later reads go straight to the widgets, so they
 * reflect the user's latest choice.
 */
#include "tools/SprayStitchPanels.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QRadioButton>

SprayPropWid::SprayPropWid(const char *name, QWidget *parent) : PropWidgetWrapper<QWidget>(parent)
{
    setObjectName(QString::fromLatin1(name));
    // Creates the controls; before this call the pointers in ui are null.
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
    ui.sbNumPoints->setValue(n);
}

void SprayPropWid::setRadius(int r)
{
    ui.sbRadius->setValue(r);
}

StitchPropWid::StitchPropWid(const char *name, QWidget *parent) : PropWidgetWrapper<QWidget>(parent)
{
    setObjectName(QString::fromLatin1(name));
    ui.setupUi(this);
    ui.gbType->setTitle(getMessage(643));
    // The common base class QAbstractButton lets radio buttons and the check box share one table.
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
    // The check box shows its icon alone.
    ui.cbStitchLine->setText(QString());
    ui.cbStitchLine->setChecked(false);
    ui.cbWholeImage->setText(getMessage(739));
    ui.cbWholeImage->setChecked(false);
    // This value and the checked button below match the start state the form already sets.
    ui.sbLen->setValue(5);
    ui.rbLeft->setChecked(true);
}

// Turns the checked button into an index from 0 to 7.
int StitchPropWid::patternIndex() const
{
    // The position in this array is the returned index, so rbUp gives 4; reordering it changes the
    // meaning for callers. The loop bound must match its length.
    const QRadioButton *order[] = {ui.rbLeft, ui.rbRight, ui.rbLeftRight, ui.rbLeftRight2,
                                   ui.rbUp,   ui.rbDown,  ui.rbUpDown,    ui.rbUpDown2};
    for (int i = 0; i < 8; ++i)
        if (order[i]->isChecked())
            return i;
    // With no button checked, the answer is the same as for rbLeft.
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
