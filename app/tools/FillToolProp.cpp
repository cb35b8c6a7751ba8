/*
 * Builds the option panel as a grid of three check boxes and a tolerance spin box with texts from
 * the message catalog, then passes each box's toggled signal on as one of the panel's own signals,
 * so that listeners need not know the boxes.
 */
#include "tools/FillToolProp.h"

#include "core/MessageCatalog.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

FillToolProp::FillToolProp(const char *name, QWidget *parent) : PropWidgetWrapper<QWidget>(parent)
{
    setObjectName(QString::fromLatin1(name));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    toBorderBox = new QCheckBox(getMessage(726), this);
    toBorderBox->setObjectName(QStringLiteral("cbToBorder"));
    grid->addWidget(toBorderBox, 0, 0, 1, 3);
    eightWayBox = new QCheckBox(getMessage(740), this);
    eightWayBox->setObjectName(QStringLiteral("cb8way"));
    grid->addWidget(eightWayBox, 1, 0, 1, 2);
    wholeImageBox = new QCheckBox(getMessage(739), this);
    wholeImageBox->setObjectName(QStringLiteral("cbWholeImage"));
    grid->addWidget(wholeImageBox, 2, 0, 1, 3);
    const QString label = getMessage(180);
    // The blank goes on the side facing the spin box: after the text in a left-to-right layout,
    // before it when the layout is mirrored.
    toleranceLabel = new QLabel(isRightToLeft() ? QLatin1Char(' ') + label : label + QLatin1Char(' '), this);
    grid->addWidget(toleranceLabel, 4, 0);
    toleranceBox = new SpinBoxTrampoline(this);
    toleranceBox->setObjectName(QStringLiteral("sbTolerance"));
    toleranceBox->setRange(0, 128);
    toleranceBox->setSingleStep(1);
    toleranceBox->setValue(0);
    grid->addWidget(toleranceBox, 4, 1);
    grid->addItem(new QSpacerItem(6, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 5, 0);
    // toggled also fires when code changes a box with setChecked, so these signals do not only
    // mean a click.
    connect(toBorderBox, &QCheckBox::toggled, this, &FillToolProp::fillToBorderToggle);
    connect(eightWayBox, &QCheckBox::toggled, this, &FillToolProp::fill8way);
    connect(wholeImageBox, &QCheckBox::toggled, this, &FillToolProp::fillWholeImage);
}

int FillToolProp::tolerance() const
{
    return toleranceBox->value();
}

void FillToolProp::setTolerance(int v)
{
    toleranceBox->setValue(v);
}
