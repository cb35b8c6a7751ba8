/*
 * Builds the options window for inserting or removing pixel columns and rows and keeps its
 * controls consistent with one another. setupUi creates the widgets without texts; the constructor
 * then adds texts, icons, limits and connections and applies the first operation through
 * typeChanged. Later clicks on the operation buttons take the same way, which sets the position
 * limit and enables or disables the path search and the fill buttons. No pixels change here: the
 * choices are offered through signals, operation(), the spin boxes and the global insertFillKind.
 */
#include "tools/InsertRemovePixelsDialog.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "tools/InsertRemovePixels.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <new>

// Each widget gets a parent inside the dialog, so Qt deletes it with the dialog. Must run before
// anything reads the pointers.
void InsertRemovePixelsDialogUI::setupUi(QDialog *dialog)
{
    dialog->resize(220, 413);
    auto *outer = new QVBoxLayout(dialog);
    outer->setSpacing(3);
    outer->setContentsMargins(11, 11, 11, 11);

    bgType = new QGroupBox(dialog);
    bgType->setObjectName("bgType");
    auto *grid = new QGridLayout(bgType);
    grid->setSpacing(6);
    // Radio buttons with the same parent exclude one another by default, so the parent passed here
    // decides which buttons form a set.
    auto radio = [](QWidget *parent, const char *name) {
        auto *b = new QRadioButton(parent);
        b->setObjectName(name);
        return b;
    };
    rbInsertHor = radio(bgType, "rbInsertHor");
    rbRemoveHor = radio(bgType, "rbRemoveHor");
    rbInsertVert = radio(bgType, "rbInsertVert");
    rbRemoveVert = radio(bgType, "rbRemoveVert");
    for (QRadioButton *b : {rbInsertHor, rbRemoveHor, rbInsertVert, rbRemoveVert})
        b->setMinimumWidth(60);
    // Must agree with the typeChanged(1) at the end of the constructor, since setChecked sends no
    // clicked signal that would call it.
    rbInsertHor->setChecked(true);
    grid->addWidget(rbInsertHor, 0, 0);
    grid->addWidget(rbRemoveHor, 1, 0);
    grid->addWidget(rbInsertVert, 0, 1);
    grid->addWidget(rbRemoveVert, 1, 1);
    outer->addWidget(bgType);

    gbPos = new QGroupBox(dialog);
    gbPos->setObjectName("gbPos");
    gbPos->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *posLayout = new QVBoxLayout(gbPos);
    auto *modeRow = new QHBoxLayout;
    cbUseVectors = new QCheckBox(gbPos);
    cbUseVectors->setObjectName("cbUseVectors");
    cbFindPath = new QCheckBox(gbPos);
    cbFindPath->setObjectName("cbFindPath");
    for (QCheckBox *c : {cbUseVectors, cbFindPath})
        c->setMinimumWidth(50);
    buttonGroup6 = new QGroupBox(gbPos);
    buttonGroup6->setObjectName("buttonGroup6");
    auto *fillRow = new QHBoxLayout(buttonGroup6);
    colorButton = radio(buttonGroup6, "colorButton");
    areaButton = radio(buttonGroup6, "areaButton");
    lineButton = radio(buttonGroup6, "lineButton");
    colorButton->setChecked(true);
    fillRow->addWidget(colorButton);
    fillRow->addWidget(areaButton);
    fillRow->addWidget(lineButton);
    // The fill buttons are checked by hand, not by exclusivity.
    for (QRadioButton *b : {colorButton, areaButton, lineButton})
        b->setAutoExclusive(false);
    modeRow->addWidget(cbUseVectors);
    modeRow->addWidget(cbFindPath);
    modeRow->addWidget(buttonGroup6);
    posLayout->addLayout(modeRow);
    auto *posRow = new QHBoxLayout;
    lbPos = new QLabel(gbPos);
    lbPos->setObjectName("lbPos");
    lbPos->setWordWrap(false);
    sbPos = new SpinBoxTrampoline(gbPos);
    sbPos->setObjectName("sbPos");
    sbPos->setMinimum(1);
    posRow->addWidget(lbPos);
    posRow->addWidget(sbPos);
    posRow->addStretch();
    posLayout->addLayout(posRow);
    buttonGroup5 = new QGroupBox(gbPos);
    buttonGroup5->setObjectName("buttonGroup5");
    auto *sideRow = new QHBoxLayout(buttonGroup5);
    rbBefore = radio(buttonGroup5, "rbBefore");
    rbAfter = radio(buttonGroup5, "rbAfter");
    sideRow->addWidget(rbBefore);
    sideRow->addWidget(rbAfter);
    posLayout->addWidget(buttonGroup5);
    outer->addWidget(gbPos);

    gbNum = new QGroupBox(dialog);
    gbNum->setObjectName("gbNum");
    gbNum->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *numRow = new QHBoxLayout(gbNum);
    lbNumPix = new QLabel(gbNum);
    lbNumPix->setObjectName("lbNumPix");
    sbNumPix = new SpinBoxTrampoline(gbNum);
    sbNumPix->setObjectName("sbNumPix");
    sbNumPix->setMinimum(1);
    numRow->addWidget(lbNumPix);
    numRow->addWidget(sbNumPix);
    outer->addWidget(gbNum);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton(dialog);
    btnOK->setObjectName("btnOK");
    btnClose = new QPushButton(dialog);
    btnClose->setObjectName("btnClose");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnClose);
    outer->addLayout(buttons);
}

InsertRemovePixelsDialog::InsertRemovePixelsDialog(QWidget *parent, const char *name) : QDialog(parent)
{
    setObjectName(name ? QString::fromLatin1(name) : QString());
    ui.setupUi(this);
    setWindowTitle(getMessage(680));
    ui.bgType->setTitle(getMessage(678));
    ui.rbInsertHor->setIcon(QIcon(iconPathForName("cutY-plus")));
    ui.rbRemoveHor->setIcon(QIcon(iconPathForName("cutY-minus")));
    ui.rbInsertVert->setIcon(QIcon(iconPathForName("cutX-plus")));
    ui.rbRemoveVert->setIcon(QIcon(iconPathForName("cutX-minus")));
    ui.cbUseVectors->setIcon(QIcon(iconPathForName("cut-irregular")));
    ui.cbUseVectors->setToolTip(getMessage(763));
    ui.cbFindPath->setIcon(QIcon(iconPathForName("marble")));
    ui.cbFindPath->setToolTip(getMessage(836));
    ui.colorButton->setText(getMessage(178));
    ui.colorButton->setToolTip(getMessage(738));
    ui.areaButton->setText(getMessage(761));
    ui.lineButton->setText(getMessage(760));
    ui.lbPos->setText(getMessage(677));
    ui.rbBefore->setText(getMessage(681));
    ui.rbAfter->setText(getMessage(682));
    ui.lbNumPix->setText(getMessage(679));
    ui.btnOK->setText(getMessage(3));
    ui.btnClose->setText(getMessage(86));
    // Only a first limit: typeChanged narrows it to the layer's width or height. The count below
    // keeps its maximum, and the cut functions limit or refuse counts that don't fit the image.
    ui.sbPos->setMaximum(kInsRemMaxPixels);
    ui.sbNumPix->setMaximum(kInsRemMaxPixels);

    connect(ui.btnOK, &QPushButton::clicked, this, &InsertRemovePixelsDialog::okBtnClicked);
    connect(ui.btnClose, &QPushButton::clicked, this, &InsertRemovePixelsDialog::closeDlg);
    // clicked comes from the user or click(), not from setChecked, so the handlers can set buttons
    // without calling themselves again.
    connect(ui.rbBefore, &QRadioButton::clicked, this, &InsertRemovePixelsDialog::rbBeforeClicked);
    connect(ui.rbAfter, &QRadioButton::clicked, this, &InsertRemovePixelsDialog::rbAfterClicked);
    connect(ui.rbRemoveHor, &QRadioButton::clicked, this, &InsertRemovePixelsDialog::typeChanged_RemoveHor);
    connect(ui.rbInsertHor, &QRadioButton::clicked, this, &InsertRemovePixelsDialog::typeChanged_InsertHor);
    connect(ui.rbRemoveVert, &QRadioButton::clicked, this, &InsertRemovePixelsDialog::typeChanged_RemoveVert);
    connect(ui.rbInsertVert, &QRadioButton::clicked, this, &InsertRemovePixelsDialog::typeChanged_InsertVert);
    // toggled also fires on setChecked, which typeChanged relies on. selTypeChange is connected
    // first, so its direct receivers run before cbUseVectorsClicked has updated the search box.
    connect(ui.cbUseVectors, &QCheckBox::toggled, this, &InsertRemovePixelsDialog::selTypeChange);
    connect(ui.cbUseVectors, &QCheckBox::toggled, this, &InsertRemovePixelsDialog::cbUseVectorsClicked);
    connect(ui.cbFindPath, &QCheckBox::toggled, this, &InsertRemovePixelsDialog::cbFindPathClicked);
    connect(ui.colorButton, &QRadioButton::clicked, this, &InsertRemovePixelsDialog::colorClicked);
    connect(ui.areaButton, &QRadioButton::clicked, this, &InsertRemovePixelsDialog::areaClicked);
    connect(ui.lineButton, &QRadioButton::clicked, this, &InsertRemovePixelsDialog::lineClicked);
    ui.rbBefore->setChecked(true);
    typeChanged(1);
}

// Reads the buttons, not currentType, whose numbers differ: with rbRemoveVert checked currentType
// is 2 while the answer is RemoveRows, 3.
int InsertRemovePixelsDialog::operation() const
{
    if (ui.rbInsertHor->isChecked())
        return insrem::InsertColumns;
    if (ui.rbInsertVert->isChecked())
        return insrem::InsertRows;
    if (ui.rbRemoveHor->isChecked())
        return insrem::RemoveColumns;
    if (ui.rbRemoveVert->isChecked())
        return insrem::RemoveRows;
    return 0;
}

// A column counted from 0 becomes the dialog's count from 1, so column 0 shows as 1. The row is
// entered as given and must already be in the dialog's count. Which of the two is used depends on
// the operation checked at the time.
void InsertRemovePixelsDialog::setPosition(int column, int row)
{
    ui.sbPos->setValue(insrem::isColumnOp(operation()) ? column + 1 : row);
}

// Sizes below 1 are raised to 1 so that the position's maximum can't fall under its minimum.
// typeChanged runs again with the same type to bring the new size into that maximum.
void InsertRemovePixelsDialog::setLayerSize(int w, int h)
{
    layerWidth = std::max(1, w);
    layerHeight = std::max(1, h);
    typeChanged(currentType);
}

void InsertRemovePixelsDialog::rbBeforeClicked()
{
    ui.rbBefore->setChecked(true);
    ui.rbAfter->setChecked(false);
}

void InsertRemovePixelsDialog::rbAfterClicked()
{
    ui.rbAfter->setChecked(true);
    ui.rbBefore->setChecked(false);
}

// A code outside 0 to 3 is stored but matches no button: the position limit stays and the fill
// buttons are disabled.
void InsertRemovePixelsDialog::typeChanged(int t)
{
    QRadioButton *const byCode[] = {ui.rbRemoveHor, ui.rbInsertHor, ui.rbRemoveVert, ui.rbInsertVert};
    QRadioButton *w = t >= 0 && t < 4 ? byCode[t] : nullptr;
    currentType = t;
    if (w == ui.rbRemoveHor || w == ui.rbInsertHor) {
        ui.sbPos->setMaximum(layerWidth);
        ui.cbFindPath->setEnabled(true);
    } else if (w == ui.rbRemoveVert || w == ui.rbInsertVert) {
        ui.sbPos->setMaximum(layerHeight);
        // If the box was checked, this fires toggled, and cbFindPathClicked(false) enables
        // cbUseVectors again. Disabling the box alone would leave both path options unavailable.
        ui.cbFindPath->setChecked(false);
        ui.cbFindPath->setEnabled(false);
    }
    const bool fill = w == ui.rbInsertHor || w == ui.rbInsertVert;
    for (QRadioButton *b : {ui.colorButton, ui.areaButton, ui.lineButton})
        b->setEnabled(fill);
}

// The two path options exclude each other by disabling the other's box. With currentType 1, on
// disables the search and off brings it back; with 3 it stays disabled either way.
void InsertRemovePixelsDialog::cbUseVectorsClicked(bool on)
{
    // Row operations keep the search off.
    ui.cbFindPath->setEnabled(!on && currentType != 2 && currentType != 3);
}

void InsertRemovePixelsDialog::cbFindPathClicked(bool on) { ui.cbUseVectors->setEnabled(!on); }

// With exclusivity off, clicking a checked button would uncheck it, so the handler checks it again
// and clears the other two by hand. insertFillKind is set before the signal, so receivers already
// see the new kind.
void InsertRemovePixelsDialog::colorClicked()
{
    ui.colorButton->setChecked(true);
    ui.areaButton->setChecked(false);
    ui.lineButton->setChecked(false);
    insertFillKind = 2;
    emit duplicateChanged(false);
}

void InsertRemovePixelsDialog::areaClicked()
{
    ui.areaButton->setChecked(true);
    ui.colorButton->setChecked(false);
    ui.lineButton->setChecked(false);
    insertFillKind = 0;
    // Area and line both report true as they copy neighbouring pixels; insertFillKind tells them
    // apart.
    emit duplicateChanged(true);
}

void InsertRemovePixelsDialog::lineClicked()
{
    ui.lineButton->setChecked(true);
    ui.colorButton->setChecked(false);
    ui.areaButton->setChecked(false);
    insertFillKind = 1;
    emit duplicateChanged(true);
}

// Goes through close() so that the button and the window's own close control both reach closeEvent
// and send closeSig.
void InsertRemovePixelsDialog::closeDlg() { close(); }

void InsertRemovePixelsDialog::closeEvent(QCloseEvent *e)
{
    emit closeSig();
    QDialog::closeEvent(e);
}
