/*
 * Builds the options panel with a tolerance, three check boxes and an optional second panel that
 * is shown and hidden along with it. Changes of the tolerance and of the whole image box are
 * passed on as signals, while the other two boxes are only read through their getters.
 */
#include "tools/MagicToolProp.h"

#include "core/MessageCatalog.h"
#include "widgets/MarginAndSpacing.h"
#include "widgets/SharedWidgets.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

MagicToolProp::MagicToolProp(QWidget *parent, const char *name, QWidget *selectProp_)
    : PropWidgetWrapper<QWidget>(parent), selectProp(selectProp_)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    toleranceSpin = new SpinBoxTrampolineTemplate<QSpinBox>(this);
    toleranceSpin->setObjectName(QStringLiteral("toleranceSpin"));
    // The spin box clamps to this range, so tolerance() returns 0 to 128.
    toleranceSpin->setRange(0, 128);
    toleranceSpin->setSingleStep(1);
    toleranceSpin->setValue(0);
    wholeImageBox = new QCheckBox(getMessage(739), this);
    wholeImageBox->setObjectName(QStringLiteral("wholeImageBox"));
    eightWayBox = new QCheckBox(getMessage(740), this);
    eightWayBox->setObjectName(QStringLiteral("eightWayBox"));
    indexBorderBox = new WrappingCheckBox(getMessage(842), this);
    indexBorderBox->setObjectName(QStringLiteral("indexBorderBox"));
    toleranceLabel = new QLabel(getMessage(180) + QStringLiteral(" "), this);
    toleranceLabel->setObjectName(QStringLiteral("toleranceLabel"));
    outerLayout = new MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>(this);
    // Made without a parent; outerLayout takes ownership when the row is added to it.
    rowLayout = new MarginAndSpacing<QHBoxLayout, 0, 0, 0, 0, 0, 0>();
    outerLayout->addWidget(wholeImageBox);
    outerLayout->addWidget(eightWayBox);
    outerLayout->addWidget(indexBorderBox);
    outerLayout->addLayout(rowLayout);
    rowLayout->addWidget(toleranceLabel);
    rowLayout->addWidget(toleranceSpin);
    // Takes up the spare width, which keeps the label and the spin box together at the start of
    // the row.
    rowLayout->addItem(new QSpacerItem(5, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Connected after the initial values are set, so building the panel sends no change signals.
    connect(toleranceSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &MagicToolProp::valueChanged);
    connect(wholeImageBox, &QCheckBox::toggled, this, &MagicToolProp::selectWholeImage);
}

int MagicToolProp::tolerance() const { return toleranceSpin->value(); }

bool MagicToolProp::eightWay() const { return eightWayBox->isChecked(); }

bool MagicToolProp::indexBorder() const { return indexBorderBox->isChecked(); }

// A second panel with its own showWidget has to be shown through it, because that may do more than
// show(); a plain widget is just shown. With no second panel only this one appears.
void MagicToolProp::showWidget()
{
    if (selectProp) {
        if (auto *p = dynamic_cast<AbstractPropWidget *>(selectProp))
            p->showWidget();
        else
            selectProp->show();
    }
    show();
}

// Makes the same choice as showWidget, so both panels always change together.
void MagicToolProp::hideWidget()
{
    if (selectProp) {
        if (auto *p = dynamic_cast<AbstractPropWidget *>(selectProp))
            p->hideWidget();
        else
            selectProp->hide();
    }
    hide();
}
