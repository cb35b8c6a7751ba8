/*
 * Builds the grid dialog, widgets first and catalog texts second, and reports user changes through
 * okBtnClicked. The signal carries no values: gridColor and the spin boxes are up to date before
 * it is sent. While the grid unit setting is on, updateFromImage takes both sizes from the current
 * layer's resolution and locks the boxes; otherwise the user enters them. The constructor fills in
 * the starting values before it connects the signals, so building the dialog reports no change.
 */
#include "view/GridPropDlg.h"

#include "core/ConfigFile.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

void GridPropDialogUI::setupUi(QDialog *dialog)
{
    dialog->resize(294, 192);
    auto *top = new QVBoxLayout(dialog);
    auto *boxes = new QHBoxLayout;
    top->addLayout(boxes);

    gbGridSize = new QGroupBox(dialog);
    gbGridSize->setObjectName(QStringLiteral("gbGridSize"));
    auto *sizes = new QGridLayout(gbGridSize);
    lbWidth = new QLabel(gbGridSize);
    lbWidth->setObjectName(QStringLiteral("lbWidth"));
    lbWidth->setWordWrap(false);
    sbWid = new SpinBoxTrampoline(gbGridSize);
    sbWid->setObjectName(QStringLiteral("sbWid"));
    sbWid->setRange(2, 100);
    lbHeight = new QLabel(gbGridSize);
    lbHeight->setObjectName(QStringLiteral("lbHeight"));
    lbHeight->setWordWrap(false);
    sbHei = new SpinBoxTrampoline(gbGridSize);
    sbHei->setObjectName(QStringLiteral("sbHei"));
    sbHei->setRange(2, 100);
    gridUnit = new QCheckBox(gbGridSize);
    gridUnit->setObjectName(QStringLiteral("gridUnit"));
    sizes->addWidget(lbWidth, 0, 0);
    sizes->addWidget(sbWid, 0, 1);
    sizes->addWidget(lbHeight, 1, 0);
    sizes->addWidget(sbHei, 1, 1);
    sizes->addWidget(gridUnit, 2, 0, 1, 2);
    boxes->addWidget(gbGridSize, 0, Qt::AlignLeft | Qt::AlignTop);

    gbColor = new QGroupBox(dialog);
    gbColor->setObjectName(QStringLiteral("gbColor"));
    auto *colours = new QVBoxLayout(gbColor);
    rbBlack = new QRadioButton(gbColor);
    rbBlack->setObjectName(QStringLiteral("rbBlack"));
    rbBlack->setChecked(true);
    rbWhite = new QRadioButton(gbColor);
    rbWhite->setObjectName(QStringLiteral("rbWhite"));
    rbGrey = new QRadioButton(gbColor);
    rbGrey->setObjectName(QStringLiteral("rbGrey"));
    colours->addWidget(rbBlack);
    colours->addWidget(rbWhite);
    colours->addWidget(rbGrey);
    boxes->addWidget(gbColor, 0, Qt::AlignLeft | Qt::AlignTop);
    bgColor = new QButtonGroup(dialog);
    // colorClicked looks its button up by these ids. The check on rbBlack above has to agree with
    // gridColor's start value 0, because setChecked does not emit idClicked.
    bgColor->addButton(rbBlack, 0);
    bgColor->addButton(rbWhite, 1);
    bgColor->addButton(rbGrey, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnClose = new QPushButton(dialog);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(btnClose);
    top->addLayout(buttons);
}

GridPropDlg::GridPropDlg(QWidget *parent, const char *name, KanvoxDoc *document) : QDialog(parent), m_doc(document)
{
    if (name)
        setObjectName(QString::fromUtf8(name));
    // Has to come first: the widget pointers used below are null until setupUi has run.
    setupUi(this);
    setWindowTitle(getMessage(608));
    gbGridSize->setTitle(getMessage(618));
    lbWidth->setText(getMessage(23) + QStringLiteral(":"));
    lbHeight->setText(getMessage(22) + QStringLiteral(":"));
    gridUnit->setText(getMessage(187) + (getMetricSystem() ? QStringLiteral("(cm)") : QStringLiteral("(in)")));
    gbColor->setTitle(getMessage(178));
    rbBlack->setText(getMessage(197));
    rbWhite->setText(getMessage(199));
    rbGrey->setText(getMessage(198));
    btnClose->setText(getMessage(86));
    gridUnit->setChecked(getImageGridUnit());
    updateFromImage();
    gridColor = 0;
    connect(bgColor, &QButtonGroup::idClicked, this, &GridPropDlg::colorClicked);
    connect(btnClose, &QPushButton::clicked, this, &GridPropDlg::closeDlg);
    connect(sbWid, qOverload<int>(&QSpinBox::valueChanged), this, &GridPropDlg::sizeChanged);
    connect(sbHei, qOverload<int>(&QSpinBox::valueChanged), this, &GridPropDlg::sizeChanged);
    connect(gridUnit, &QCheckBox::stateChanged, this, &GridPropDlg::unitClicked);
}

void GridPropDlg::updateFromImage()
{
    const bool unit = getImageGridUnit();
    sbWid->setEnabled(!unit);
    sbHei->setEnabled(!unit);
    Layer *l = m_doc ? m_doc->currentLayer() : nullptr;
    // With the unit off the boxes keep what they last showed, as a starting point for editing.
    if (!unit || !l)
        return;
    // The resolution is held in thousandths per inch: 72000 gives 72 pixels, or 72 / 2.54 = 28.35,
    // rounded to 28, for a centimetre.
    double x = l->imageBuf.xResolution() / 1000.0, y = l->imageBuf.yResolution() / 1000.0;
    if (getMetricSystem()) {
        x /= 2.54;
        y /= 2.54;
    }
    // Without the blockers each setValue that changes a box would run sizeChanged and emit
    // okBtnClicked, although the user typed nothing.
    const QSignalBlocker bw(sbWid), bh(sbHei);
    sbWid->setValue(std::max(2, int(x + 0.5)));
    sbHei->setValue(std::max(2, int(y + 0.5)));
}

void GridPropDlg::sizeChanged(int) { emit okBtnClicked(); }

void GridPropDlg::colorClicked(int id)
{
    // An id outside the group gives a null button, which matches no branch and leaves gridColor as
    // it was.
    QAbstractButton *b = bgColor->button(id);
    if (b == rbBlack)
        gridColor = 0;
    else if (b == rbWhite)
        gridColor = 255;
    else if (b == rbGrey)
        gridColor = 127;
    emit okBtnClicked();
}

void GridPropDlg::unitClicked(int state)
{
    // Stored before the refresh, since updateFromImage reads the setting back to choose between
    // locked and editable boxes.
    setImageGridUnit(state != 0);
    updateFromImage();
    emit okBtnClicked();
}

void GridPropDlg::imageOrLayerChangedSlot() { updateFromImage(); }

void GridPropDlg::closeDlg() { hide(); }
