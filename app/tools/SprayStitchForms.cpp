/*
 * Builds the control trees of the spray and stitch panels. Each setupUi creates the controls,
 * gives them object names, ranges and a place in nested layouts, and stores the pointers in the
 * struct for the panel to use. It must run before the panel touches any control. The widgets and
 * layouts end up in the panel's Qt object tree, which deletes them with the panel, so the structs
 * own nothing.
 */
#include "tools/SprayStitchForms.h"

#include "widgets/SpinBoxTrampoline.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Returns its argument, so that creating, naming and storing an object fit in one statement.
template <class T>
T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

} // namespace

void SprayPropWidgetUI::setupUi(QWidget *panel)
{
    // A name the panel has already set is kept.
    if (panel->objectName().isEmpty())
        panel->setObjectName(QStringLiteral("SprayPropWidgetUI"));
    panel->resize(203, 77);
    hboxLayout = named(new QHBoxLayout(panel), "hboxLayout");
    hboxLayout->setSpacing(1);
    hboxLayout->setContentsMargins(1, 1, 1, 1);
    // Created without a parent; addLayout below hands it to the outer layout.
    gridLayout = named(new QGridLayout(), "gridLayout");
    gridLayout->setSpacing(1);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    lbNumPoints = named(new QLabel(panel), "lbNumPoints");
    lbNumPoints->setWordWrap(false);
    gridLayout->addWidget(lbNumPoints, 0, 0);
    sbNumPoints = named(new SpinBoxTrampoline(panel), "sbNumPoints");
    sbNumPoints->setRange(1, 999);
    gridLayout->addWidget(sbNumPoints, 0, 1);
    lbRad = named(new QLabel(panel), "lbRad");
    lbRad->setWordWrap(false);
    gridLayout->addWidget(lbRad, 1, 0);
    sbRadius = named(new SpinBoxTrampoline(panel), "sbRadius");
    sbRadius->setRange(1, 999);
    gridLayout->addWidget(sbRadius, 1, 1);
    cbFromCenter = named(new QCheckBox(panel), "cbFromCenter");
    // Starts in row 2 and spans three rows and one column, below the two label and spin box rows.
    gridLayout->addWidget(cbFromCenter, 2, 0, 3, 1);
    hboxLayout->addLayout(gridLayout);
    // The expanding spacer takes the spare width and keeps the controls at the left.
    hboxLayout->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Runs last, because it finds child objects by name and so needs them created and named.
    QMetaObject::connectSlotsByName(panel);
}

void StitchPropWidgetUI::setupUi(QWidget *panel)
{
    if (panel->objectName().isEmpty())
        panel->setObjectName(QStringLiteral("StitchPropWidgetUI"));
    panel->resize(163, 203);
    vboxLayout = named(new QVBoxLayout(panel), "vboxLayout");
    vboxLayout->setSpacing(1);
    vboxLayout->setContentsMargins(1, 1, 1, 1);

    gbType = named(new QGroupBox(panel), "gbType");
    // Lays out the inside of the group box as two columns, left and right types in the first, up
    // and down types in the second.
    hboxLayout = named(new QHBoxLayout(gbType), "hboxLayout");
    hboxLayout->setSpacing(1);
    hboxLayout->setContentsMargins(10, 10, 10, 10);
    vboxLayout1 = named(new QVBoxLayout(), "vboxLayout1");
    vboxLayout1->setSpacing(1);
    rbLeft = named(new QRadioButton(gbType), "rbLeft");
    rbRight = named(new QRadioButton(gbType), "rbRight");
    rbLeftRight = named(new QRadioButton(gbType), "rbLeftRight");
    rbLeftRight2 = named(new QRadioButton(gbType), "rbLeftRight2");
    // The order of this list is the order from top to bottom on screen.
    for (QRadioButton *b : {rbLeft, rbRight, rbLeftRight, rbLeftRight2})
        vboxLayout1->addWidget(b);
    hboxLayout->addLayout(vboxLayout1);
    vboxLayout2 = named(new QVBoxLayout(), "vboxLayout2");
    vboxLayout2->setSpacing(1);
    rbUp = named(new QRadioButton(gbType), "rbUp");
    rbDown = named(new QRadioButton(gbType), "rbDown");
    rbUpDown = named(new QRadioButton(gbType), "rbUpDown");
    rbUpDown2 = named(new QRadioButton(gbType), "rbUpDown2");
    for (QRadioButton *b : {rbUp, rbDown, rbUpDown, rbUpDown2})
        vboxLayout2->addWidget(b);
    hboxLayout->addLayout(vboxLayout2);
    // one group over both columns, so exactly one type is chosen
    bgType = named(new QButtonGroup(panel), "bgType");
    for (QRadioButton *b : {rbLeft, rbRight, rbLeftRight, rbLeftRight2, rbUp, rbDown, rbUpDown, rbUpDown2})
        bgType->addButton(b);
    // Checked after all eight buttons have joined the group, so the group starts with one choice
    // in place.
    rbLeft->setChecked(true);
    vboxLayout->addWidget(gbType);

    hboxLayout1 = named(new QHBoxLayout(), "hboxLayout1");
    hboxLayout1->setSpacing(1);
    lbLen = named(new QLabel(panel), "lbLen");
    lbLen->setWordWrap(false);
    hboxLayout1->addWidget(lbLen);
    sbLen = named(new SpinBoxTrampoline(panel), "sbLen");
    // The range comes before the value, so 5 is set against the final limits of 2 and 1000.
    sbLen->setRange(2, 1000);
    sbLen->setValue(5);
    hboxLayout1->addWidget(sbLen);
    cbStitchLine = named(new QCheckBox(panel), "cbStitchLine");
    hboxLayout1->addWidget(cbStitchLine);
    hboxLayout1->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Added after the group box, which places the length row below it and above the whole-image
    // box.
    vboxLayout->addLayout(hboxLayout1);

    cbWholeImage = named(new QCheckBox(panel), "cbWholeImage");
    vboxLayout->addWidget(cbWholeImage);
    QMetaObject::connectSlotsByName(panel);
}
