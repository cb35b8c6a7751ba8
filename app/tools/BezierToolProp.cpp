/*
 * Two radio buttons show which mode the Bezier tool is in, and pressing one moves the tool to its
 * next stage. The handlers run on press, before Qt checks the button on release, so isChecked
 * still tells the old mode.
 */
#include "tools/BezierToolProp.h"

#include "core/MessageCatalog.h"
#include "raster/DrawingParameters.h"
#include "tools/BezierTool.h"

#include <QRadioButton>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

BezierToolProp::BezierToolProp(const char *name, QWidget *parent) : PropWidgetWrapper<QGroupBox>(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setWindowTitle(QString());
    auto *lay = new QVBoxLayout(this);
    lay->setSpacing(1);
    lay->setContentsMargins(1, 1, 1, 1);
    lay->setAlignment(Qt::AlignTop);
    enterButton = new QRadioButton(getMessage(794), this);
    enterButton->setObjectName(QStringLiteral("enterButton"));
    enterButton->setChecked(true);
    editButton = new QRadioButton(getMessage(25), this);
    editButton->setObjectName(QStringLiteral("editButton"));
    lay->addWidget(enterButton);
    lay->addWidget(editButton);
    enterButton->show();
    editButton->show();
    connect(enterButton, &QRadioButton::pressed, this, &BezierToolProp::enterModePressed);
    connect(editButton, &QRadioButton::pressed, this, &BezierToolProp::editModePressed);
}

// setChecked does not emit pressed, so moving the mark from here leaves tool->mode alone.
void BezierToolProp::checkEnterButton()
{
    if (!enterButton->isChecked())
        enterButton->setChecked(true);
}

void BezierToolProp::checkEditButton()
{
    if (!editButton->isChecked())
        editButton->setChecked(true);
}

void BezierToolProp::enterModePressed()
{
    if (!enterButton->isChecked() && tool && tool->mode == 1) {
        // BezierTool::inDrawEditMode turns false at mode 2, so the mode is set before the state
        // update and the repaint signal.
        tool->mode = 2;
        tool->updateDrawEditState();
        emit tool->repaintSig();
        editButton->toggle();
    } else {
        enterButton->toggle();
    }
}

void BezierToolProp::editModePressed()
{
    // With no points entered there is nothing to edit: the press then only moves the mark and mode
    // stays 0.
    if (!editButton->isChecked() && tool && tool->mode == 0 && !tool->points.isEmpty()) {
        tool->mode = 1;
        tool->dropFollowingAnchor();
        tool->updateDrawEditState();
        emit tool->repaintSig();
        enterButton->toggle();
    } else {
        editButton->toggle();
    }
}
