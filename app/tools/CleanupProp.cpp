/*
 * Builds the cleanup panel and answers questions about its two radii and two modes straight from
 * the controls. The set-up creates the widgets without texts; the constructor then fills in texts
 * and start values and, last, connects the two radius boxes to each other. From then on a change
 * in one box can push the other, and the layer's type decides whether smoothing can be chosen.
 */
#include "tools/CleanupProp.h"

#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "raster/DrawingParameters.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

void CleanupPropDialogUI::setupUi(QWidget *panel)
{
    if (panel->objectName().isEmpty())
        panel->setObjectName(QStringLiteral("CleanupPropDialogUI"));
    panel->resize(151, 119);
    gridLayout = new QGridLayout(panel);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(3);
    gridLayout->setContentsMargins(3, 3, 3, 3);
    lbDraw = new QLabel(panel);
    lbDraw->setObjectName(QStringLiteral("lbDraw"));
    lbDraw->setWordWrap(false);
    gridLayout->addWidget(lbDraw, 0, 0, 1, 1);
    sbDraw = new SpinBoxTrampoline(panel);
    sbDraw->setObjectName(QStringLiteral("sbDraw"));
    sbDraw->setRange(1, 300);
    sbDraw->setValue(5);
    gridLayout->addWidget(sbDraw, 0, 1, 1, 2);
    lbAverage = new QLabel(panel);
    lbAverage->setObjectName(QStringLiteral("lbAverage"));
    lbAverage->setWordWrap(false);
    gridLayout->addWidget(lbAverage, 1, 0, 1, 1);
    sbAverage = new SpinBoxTrampoline(panel);
    sbAverage->setObjectName(QStringLiteral("sbAverage"));
    sbAverage->setRange(1, 300);
    sbAverage->setValue(10);
    gridLayout->addWidget(sbAverage, 1, 1, 1, 2);
    cbBorder = new QCheckBox(panel);
    cbBorder->setObjectName(QStringLiteral("cbBorder"));
    gridLayout->addWidget(cbBorder, 2, 0, 1, 3);
    cbSmooth = new QCheckBox(panel);
    cbSmooth->setObjectName(QStringLiteral("cbSmooth"));
    gridLayout->addWidget(cbSmooth, 3, 0, 1, 3);
    gridLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 2);
    gridLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 2);
    QMetaObject::connectSlotsByName(panel);
}

CleanupProp::CleanupProp(QWidget *parent, const char *name) : PropWidgetWrapper<QWidget>(parent)
{
    setupUi(this);
    // Without a name the panel keeps the object name it has after setupUi.
    if (name)
        setObjectName(QString::fromLatin1(name));
    lbDraw->setText(getMessage(672));
    lbAverage->setText(getMessage(673));
    cbBorder->setText(getMessage(674));
    cbSmooth->setText(getMessage(675));
    sbDraw->setValue(5);
    sbAverage->setValue(10);
    cbBorder->setChecked(false);
    cbSmooth->setChecked(false);
    // Connected after the start values are in, so setting those does not run the two handlers.
    connect(sbDraw, QOverload<int>::of(&QSpinBox::valueChanged), this, &CleanupProp::updateAverage);
    connect(sbAverage, QOverload<int>::of(&QSpinBox::valueChanged), this, &CleanupProp::updateDraw);
}

int CleanupProp::drawRadius() const { return sbDraw->value(); }

int CleanupProp::averageRadius() const { return sbAverage->value(); }

bool CleanupProp::borderMode() const { return cbBorder->isChecked(); }

bool CleanupProp::smoothMode() const { return cbSmooth->isChecked(); }

// Raises the averaging radius when the paint radius v reaches it: with 10 there, a v of 10 makes
// it 11. That change calls updateDraw(11), which finds 10 below 11 and stops, so the two slots do
// not chase each other.
void CleanupProp::updateAverage(int v)
{
    if (v >= sbAverage->value())
        sbAverage->setValue(v + 1);
}

// The same step the other way: with a paint radius of 10, an averaging radius lowered to 8 brings
// it down to 7.
void CleanupProp::updateDraw(int v)
{
    if (sbDraw->value() >= v)
        sbDraw->setValue(v - 1);
}

void CleanupProp::updateForLayer(Layer *l)
{
    if (!l)
        return;
    if (l->imageBuf.type() == CMAP) {
        cbSmooth->setEnabled(true);
    } else {
        cbSmooth->setEnabled(false);
        // A disabled box still reports its check mark, so the mark is cleared too; smoothMode()
        // would otherwise stay true on a layer without indexes. Going back to an indexed layer
        // does not set it again.
        cbSmooth->setChecked(false);
    }
}
