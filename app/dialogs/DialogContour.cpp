/*
 * Turns the settings of the contour dialog into one pixel operation on the document for each OK
 * click. The constructor fills and connects the widgets, then runs the direction, type and
 * thickness handlers once so that members, button styles and visible rows agree from the start.
 * After that the handlers keep the direction bits and the contour type in members, while
 * thickness, angle and check boxes are read from their widgets only at OK. doContourOp checks
 * colour and layer, records undo and hands the values to one of two virtual methods that call the
 * document.
 */
#include "dialogs/DialogContour.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "panels/ColPaletteDlg.h"
#include "panels/ColorButton.h"
#include "panels/ColorPalette.h"

#include <QApplication>
#include <QPushButton>

#include <new>

namespace {

const char *const selectedSheet = "background-color: rgb(210, 200, 10);\nborder-width: 1px;\nborder-color: black;\n"
                             "border-style: solid;\nborder-radius: 5;\n";
// The three placeholders take red, green and blue of normalColor, in that order.
const char *const unselectedSheet = "background-color: rgb(%1, %2, %3);\nborder-width: 1px;\nborder-color: black;\n"
                               "border-style: solid;\nborder-radius: 5;\n";

// The eight direction buttons in the order their styles are applied, with
// their bits and icons.
struct DirectionButton {
    // A pointer to member, so the static table serves whichever dialog it is applied to through
    // this->*.
    QPushButton *Ui::ContourDialogUI::*button;
    // Each direction has a bit of its own, so a choice is a sum: left and up together are 1 + 4 =
    // 5.
    int bit;
    const char *icon;
};
const DirectionButton directionButtons[] = {
    {&Ui::ContourDialogUI::btnLeft, 1, "left"},         {&Ui::ContourDialogUI::btnRight, 2, "right"},
    {&Ui::ContourDialogUI::btnUp, 4, "up"},             {&Ui::ContourDialogUI::btnDown, 8, "down"},
    {&Ui::ContourDialogUI::btnLeftUp, 16, "leftUp"},    {&Ui::ContourDialogUI::btnLeftDown, 32, "leftDown"},
    {&Ui::ContourDialogUI::btnRightUp, 64, "rightUp"}, {&Ui::ContourDialogUI::btnRightDown, 128, "rightDown"},
};

// The buttons that set the whole set at once.
struct SetButton {
    QPushButton *Ui::ContourDialogUI::*button;
    // The whole mask the button sets: 15 is 1 + 2 + 4 + 8, the four straight directions, 240 is 16
    // + 32 + 64 + 128, the four diagonals, and 255 is both.
    int directions;
    const char *icon;
};
const SetButton setButtons[] = {
    {&Ui::ContourDialogUI::btnAll, 255, "arrow-all-8"},
    {&Ui::ContourDialogUI::btnCross, 15, "arrow-cross"},
    {&Ui::ContourDialogUI::btnDiag, 240, "arrow-diag"},
    {&Ui::ContourDialogUI::btnClear, 0, "edit-clear"},
};

// The panel's selected colour, index -1 without a colour table.
QRgb panelColor(ColPaletteDlg *panel, int *index)
{
    *index = -1;
    // Without a panel or palette the result is 0 with index -1. Callers must test the index,
    // because 0 is also a possible QRgb value.
    ColorPalette *palette = panel ? panel->colorPalette() : nullptr;
    return palette ? palette->selectedColor(index) : 0;
}

} // namespace

DialogContour::DialogContour(QWidget *parent, const char *name, KanvoxDoc *doc_, ColPaletteDlg *colorPanel_)
    : QDialog(parent), doc(doc_), colorPanel(colorPanel_)
{
    // Tested before anything uses them; the connections below and doContourOp rely on doc without
    // a further check.
    if (!doc || !colorPanel)
        throw std::bad_alloc();
    setObjectName(QString::fromLatin1(name));
    setupUi(this);
    setWindowTitle(getMessage(36));
    lbType->setText(getMessage(626) + QStringLiteral(":"));
    // The item order must match ContourType, because typeSelect stores the combo box index as the
    // type: 0 is around, 1 is grow.
    cbType->addItem(getMessage(190));
    cbType->addItem(getMessage(40));
    gbColors->setTitle(getMessage(610));
    lbCol1->setText(getMessage(627) + QStringLiteral(":"));
    cbInto->setText(getMessage(670));
    lbCol2->setText(getMessage(666) + QStringLiteral(":"));
    cbAll->setText(getMessage(669));
    gbDirection->setTitle(getMessage(643));
    gbThick->setTitle(getMessage(640));
    lbSizeX->setText(getMessage(167) + QStringLiteral(" X"));
    lbSizeY->setText(getMessage(167) + QStringLiteral(" Y"));
    cbRepeat->setText(getMessage(789));
    cbShade->setText(getMessage(810));
    cbLines->setText(getMessage(688));
    cbGradient->setText(getMessage(793));
    lbAngle->setText(getMessage(50));
    cbBidirectional->setText(getMessage(811));
    btnOK->setText(getMessage(3));
    btnClose->setText(getMessage(86));
    for (const DirectionButton &b : directionButtons)
        (this->*b.button)->setIcon(QIcon(iconPixmapForName(b.icon)));
    for (const SetButton &b : setButtons)
        (this->*b.button)->setIcon(QIcon(iconPixmapForName(b.icon)));
    // Read before a style sheet is put on any direction button, and needed by setDirectionStyle,
    // so it must come before the directionSelect call below. Unselected buttons are painted in
    // this colour.
    normalColor = btnRight->palette().color(QPalette::Window);

    connect(cbType, QOverload<int>::of(&QComboBox::activated), this, &DialogContour::typeSelect);
    connect(btnClose, &QPushButton::clicked, this, &DialogContour::closeDlg);
    connect(btnOK, &QPushButton::clicked, this, &DialogContour::doContourOp);
    connect(bgDirection, &QButtonGroup::idClicked, this, &DialogContour::directionSelect);
    connect(colAround, &ColorButton::rightBtnClicked, this, &DialogContour::aroundBtnClicked);
    connect(colWith, &ColorButton::rightBtnClicked, this, &DialogContour::withBtnClicked);
    connect(cbAll, &QCheckBox::toggled, this, &DialogContour::setWithColor);
    connect(doc, &KanvoxDoc::newDocSig, this, &DialogContour::newDocSlot);
    connect(cbGradient, &QCheckBox::toggled, this, &DialogContour::setThickOptions);
    connect(cbRepeat, &QCheckBox::toggled, this, &DialogContour::setThickOptions);
    connect(sbThickX, QOverload<int>::of(&QSpinBox::valueChanged), this, &DialogContour::showThickOptions);
    connect(sbThickY, QOverload<int>::of(&QSpinBox::valueChanged), this, &DialogContour::showThickOptions);

    // Goes through the same path as a click on the button: directions becomes 255 and all eight
    // direction buttons get the selected style.
    directionSelect(bgDirection->id(btnAll));
    updateTypeOptions();
    showThickOptions();
}

// Replaces the button's whole style sheet, so no trace of the former state remains. The repaint
// draws it at once instead of waiting for the event loop.
void DialogContour::setDirectionStyle(QPushButton *button, bool set)
{
    button->setStyleSheet(set ? QString::fromLatin1(selectedSheet)
                              : QString::fromLatin1(unselectedSheet)
                                    .arg(normalColor.red())
                                    .arg(normalColor.green())
                                    .arg(normalColor.blue()));
    button->repaint();
}

void DialogContour::closeDlg()
{
    close();
}

void DialogContour::typeSelect(int index)
{
    contourType = index;
    updateTypeOptions();
}

// The colour group matters only for the around type, so growing hides it with its contents. Call
// this after each change of contourType.
void DialogContour::updateTypeOptions()
{
    const bool around = contourType == ContourAroundColor;
    lbCol1->setVisible(around);
    colAround->setVisible(around);
    cbInto->setVisible(around);
    // Goes through the helper because the colour row also depends on cbAll and must stay hidden
    // while that box is checked.
    showWithColorRow(around);
    gbColors->setVisible(around);
    cbRepeat->setVisible(!around);
    gbDirection->show();
    gbThick->show();
}

void DialogContour::showWithColorRow(bool show)
{
    cbAll->setVisible(show);
    lbCol2->setVisible(show && !cbAll->isChecked());
    colWith->setVisible(show && !cbAll->isChecked());
}

void DialogContour::setWithColor(bool checked)
{
    lbCol2->setVisible(!checked);
    colWith->setVisible(!checked);
}

// A set button replaces the whole mask and restyles all eight buttons; a direction button flips
// only its own bit and style. Starting from 255, a click on left gives 254, and a click on cross
// then gives 15. An id the group does not know changes nothing.
void DialogContour::directionSelect(int id)
{
    QAbstractButton *clicked = bgDirection->button(id);
    if (!clicked)
        return;
    for (const SetButton &s : setButtons) {
        if (clicked != this->*s.button)
            continue;
        directions = s.directions;
        for (const DirectionButton &b : directionButtons)
            setDirectionStyle(this->*b.button, (directions & b.bit) != 0);
        return;
    }
    for (const DirectionButton &b : directionButtons) {
        if (clicked != this->*b.button)
            continue;
        // Exclusive or turns the direction on or off without touching the others: 5 with bit 4
        // becomes 1, and a second click makes it 5 again.
        directions ^= b.bit;
        setDirectionStyle(this->*b.button, (directions & b.bit) != 0);
        return;
    }
}

// The extra options appear as soon as one thickness exceeds 1, so X 1 with Y 3 shows them and 1 by
// 1 hides them. Hiding does not clear a check box; doContourOp reads its state either way.
void DialogContour::showThickOptions()
{
    if (sbThickX->value() > 1 || sbThickY->value() > 1) {
        cbRepeat->show();
        cbShade->show();
        // Lines is offered only while repeat is off, which is why a toggle of cbRepeat also leads
        // here.
        cbLines->setVisible(!cbRepeat->isChecked());
        cbGradient->show();
        const bool gradient = cbGradient->isChecked();
        sbAngle->setVisible(gradient);
        lbAngle->setVisible(gradient);
        cbBidirectional->setVisible(gradient);
    } else {
        for (QWidget *w : {static_cast<QWidget *>(cbRepeat), static_cast<QWidget *>(cbShade),
                           static_cast<QWidget *>(cbLines), static_cast<QWidget *>(cbGradient),
                           static_cast<QWidget *>(sbAngle), static_cast<QWidget *>(lbAngle),
                           static_cast<QWidget *>(cbBidirectional)})
            w->hide();
    }
}

// Exists to match the toggled signal; the flag is not needed because showThickOptions reads the
// boxes itself.
void DialogContour::setThickOptions(bool)
{
    showThickOptions();
}

void DialogContour::takePanelColor(ColorButton *button)
{
    int index = -1;
    const QRgb rgb = panelColor(colorPanel, &index);
    if (index >= 0)
        button->setColor(rgb, index);
}

void DialogContour::takeColorsFromPalette()
{
    takePanelColor(colAround);
    takePanelColor(colWith);
    show();
}

void DialogContour::aroundBtnClicked()
{
    takePanelColor(colAround);
}

void DialogContour::withBtnClicked()
{
    takePanelColor(colWith);
}

// Refreshes both buttons without showing the dialog, unlike takeColorsFromPalette, so a hidden
// dialog stays hidden.
void DialogContour::newDocSlot()
{
    takePanelColor(colAround);
    takePanelColor(colWith);
}

void DialogContour::doContourOp()
{
    int colour = -1;
    panelColor(colorPanel, &colour);
    // Only an indexed layer takes a contour; without one nothing is
    // recorded either.
    const Layer *layer = doc->currentLayer();
    // The order matters: layer and image are tested for null before the image type is read.
    if (colour < 0 || !layer || layer->imageBuf.isNull() || layer->imageBuf.type() != CMAP)
        return;
    // Override cursors are stacked, so each return added below this line needs its own
    // restoreOverrideCursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    doc->putUndoStack(ChangeLayerImage);
    // Filled by position, so the order must stay that of GrowArgs. The five flags at the end share
    // one type, and the compiler would not notice two of them swapped.
    const GrowArgs grow{colour,
                        directions,
                        sbThickX->value(),
                        sbThickY->value(),
                        sbAngle->value(),
                        cbShade->isChecked(),
                        cbLines->isChecked(),
                        cbGradient->isChecked(),
                        cbBidirectional->isChecked(),
                        cbRepeat->isChecked()};
    // A colour cannot be drawn around itself, so equal indexes grow the areas even when the around
    // type is chosen: panel colour 7 with 7 on the around button ends in growContour.
    if (contourType == ContourGrowColor || colAround->colorIndex() == colour)
        growContour(grow);
    else
        contourAround({colour, colAround->colorIndex(), colWith->colorIndex(), !cbAll->isChecked(), directions,
                       cbInto->isChecked(), cbShade->isChecked(), sbThickX->value(), sbThickY->value()});
    QApplication::restoreOverrideCursor();
}

void DialogContour::growContour(const GrowArgs &a)
{
    doc->contourOp(a.colour, a.directions, a.thickX, a.thickY, a.angle, a.shade, a.lines, a.gradient,
                   a.bidirectional, a.repeat);
}

// withOnly is the inverse of cbAll. With the box checked it is false, and withColour still carries
// the index of the hidden button.
void DialogContour::contourAround(const AroundArgs &a)
{
    doc->contourOp2(a.colour, a.aroundColour, a.withColour, a.withOnly, a.directions, a.into, a.shade, a.thickX,
                    a.thickY);
}
