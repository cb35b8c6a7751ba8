/*
 * Offers a new colour count for the current layer and applies it either straight away or as a
 * preview first. Opening the dialog protects the layer and reads its counts; the spin boxes and
 * the dither tick then feed applyColorCount, which hands the target to the document. While the
 * dialog changes the image itself it stops listening to layerChanged, so its own work does not
 * reset the form. The active flag spans opening to hiding, and previewActive spans a running
 * preview, which OK commits and closing any other way rolls back.
 */
#include "dialogs/ColNumDlg.h"

#include "core/MessageCatalog.h"
#include "dialogs/FormButtonRow.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "document/LayerChange.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int msgPreview = 158;
constexpr int msgPreviewRunning = 26;
constexpr int msgTrueColor = 613;

bool isTrueColourType(int type)
{
    return type == TRUE_COL || type == RGBA;
}

} // namespace

void Ui::ColorNumDialogUI::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("ColorNumDialogUI"));
    dialog->resize(287, 199);
    dialog->setSizeGripEnabled(true);

    vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(3);
    vboxLayout->setContentsMargins(5, 5, 5, 5);

    gbSecond = new QGroupBox(dialog);
    gbSecond->setObjectName(QStringLiteral("gbSecond"));
    gridLayout = new QGridLayout(gbSecond);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);

    // A row label over columns 0-1; the value goes to column 2.
    auto label = [&](const char *name, int row) {
        auto *l = new QLabel(gbSecond);
        l->setObjectName(QString::fromLatin1(name));
        l->setWordWrap(false);
        gridLayout->addWidget(l, row, 0, 1, 2);
        return l;
    };
    auto spinBox = [&](const char *name, int row, int min, int max) {
        auto *b = new SpinBoxTrampoline(gbSecond);
        b->setObjectName(QString::fromLatin1(name));
        b->setRange(min, max);
        gridLayout->addWidget(b, row, 2);
        return b;
    };
    lbMaxUsedCol = label("lbMaxUsedCol", 0);
    sbMaxVal = spinBox("sbMaxVal", 0, 1, 256);
    lbUsedCol = label("lbUsedCol", 1);
    lbNum = new QLabel(gbSecond);
    lbNum->setObjectName(QStringLiteral("lbNum"));
    lbNum->setWordWrap(false);
    lbNum->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    gridLayout->addWidget(lbNum, 1, 2);
    lbNoise = label("lbNoise", 2);
    sbNoise = spinBox("sbNoise", 2, 0, 100);

    cbDither = new QCheckBox(gbSecond);
    cbDither->setObjectName(QStringLiteral("cbDither"));
    gridLayout->addWidget(cbDither, 3, 0);
    gridLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 1, 1, 2);
    vboxLayout->addWidget(gbSecond);

    hboxLayout = newFormButtonRow("hboxLayout");
    btnOk = addFormButton(dialog, hboxLayout, "btnOk");
    btnOk->setAutoDefault(true);
    btnOk->setDefault(true);
    btnPreview = addFormButton(dialog, hboxLayout, "btnPreview");
    btnCancel = addFormButton(dialog, hboxLayout, "btnCancel");
    btnCancel->setAutoDefault(true);
    vboxLayout->addLayout(hboxLayout);
}

ColNumDlg::ColNumDlg(QWidget *parent, const char *name, KanvoxDoc *doc_) : QDialog(parent), doc(doc_)
{
    setupUi(this);
    setObjectName(QString::fromLatin1(name ? name : "ColorNumDialogUI"));
    btnOk->setDefault(false);

    setWindowTitle(getMessage(19));
    lbMaxUsedCol->setText(getMessage(18) + QLatin1Char(':'));
    lbUsedCol->setText(getMessage(17) + QLatin1Char(':'));
    lbNoise->setText(getMessage(607) + QLatin1Char(':'));
    cbDither->setText(getMessage(140));
    btnOk->setText(getMessage(3));
    btnPreview->setText(getMessage(msgPreview));
    btnCancel->setText(getMessage(86));

    // Done before the value signals are connected. colorCount is still 0 here, and the box's range
    // of 1 to 256 turns that into 1.
    showCounts(true);

    connect(btnOk, &QPushButton::clicked, this, &ColNumDlg::okBtnClicked);
    connect(btnCancel, &QPushButton::clicked, this, &ColNumDlg::cancelBtnClicked);
    connect(btnPreview, &QPushButton::clicked, this, &ColNumDlg::previewBtnClicked);
    listenToLayer(true);
    connect(cbDither, &QCheckBox::toggled, this, &ColNumDlg::ditherchecked);
    connect(sbNoise, qOverload<int>(&QSpinBox::valueChanged), this, &ColNumDlg::valChanged);
    connect(sbMaxVal, qOverload<int>(&QSpinBox::valueChanged), this, &ColNumDlg::valChanged);
}

// Switches the reaction to layer changes off and on around the dialog's own edits. Switching on
// twice is harmless, because Qt::UniqueConnection refuses a second identical connection.
void ColNumDlg::listenToLayer(bool on)
{
    if (!doc)
        return;
    if (on)
        connect(doc, &KanvoxDoc::layerChanged, this, &ColNumDlg::layerChangedSlot, Qt::UniqueConnection);
    else
        disconnect(doc, &KanvoxDoc::layerChanged, this, &ColNumDlg::layerChangedSlot);
}

void ColNumDlg::showForCurrentLayer()
{
    // Must be set before updateFromLayer, which ignores calls while the dialog is inactive. The
    // protection taken next is released in onHide.
    active = true;
    doc->setProtectLayer(true, false);
    Layer *layer = doc->currentLayer();
    if (!layer)
        setChangeAllowed(false);
    updateFromLayer(layer);
    show();
}

void ColNumDlg::setChangeAllowed(bool on)
{
    btnOk->setEnabled(on);
    btnPreview->setEnabled(on);
}

void ColNumDlg::setNoiseVisible(bool on)
{
    lbNoise->setVisible(on);
    sbNoise->setVisible(on);
}

void ColNumDlg::updateFromLayer(Layer *layer)
{
    if (!layer || !active)
        return;
    const int type = layer->imageBuf.type();
    if (type == CMAP) {
        uint8_t marks[256] = {};
        int used = 0;
        layer->usedColors(marks, used);
        usedColorCount = used;
        // The target starts at the table size, not at the number in use: a 64-entry table with 40
        // entries used shows 40 in the label and 64 in the box.
        colorCount = layer->imageBuf.numColors();
        trueColor = false;
        setNoiseVisible(false);
        cbDither->setVisible(false);
        setChangeAllowed(true);
    } else if (isTrueColourType(type)) {
        trueColor = true;
        usedColorCount = 256;
        colorCount = 256;
        setNoiseVisible(true);
        cbDither->setVisible(true);
        setChangeAllowed(true);
    } else {
        // Nothing this dialog can change: greyscale and bilevel layers.
        setChangeAllowed(false);
    }
    showCounts(true);
}

void ColNumDlg::showCounts(bool setTarget)
{
    lbNum->setText(trueColor ? getMessage(msgTrueColor) : QStringLiteral("%1").arg(usedColorCount));
    if (setTarget)
        sbMaxVal->setValue(colorCount);
}

void ColNumDlg::applyColorCount(bool preview)
{
    Layer *layer = doc->currentLayer();
    if (!layer)
        return;
    const int type = layer->imageBuf.type();
    if (type != CMAP && !isTrueColourType(type))
        return;
    const int noise = sbNoise->value();
    // Dithering and noise exclude each other: with the tick set and a target of 16 the document
    // gets 16, noise 0 and true, otherwise the noise value and false. The tick has no effect on an
    // indexed layer, where its box is hidden.
    const bool dither = isTrueColourType(type) && cbDither->isChecked();
    colorCount = sbMaxVal->value();
    if (noise > 100)
        return;
    // The undo entry has to be taken before the pixels change. A preview records none, so trying
    // several values does not fill the undo store.
    if (!preview)
        doc->putUndoStack(ChangeLayerImage);
    // A layerChanged sent during this call would otherwise reach layerChangedSlot, which ends the
    // preview and overwrites the typed target.
    listenToLayer(false);
    if (dither)
        doc->setColorCountOfCurrentLayer(colorCount, 0, true, preview);
    else
        doc->setColorCountOfCurrentLayer(colorCount, noise, false, preview);
    listenToLayer(true);
}

void ColNumDlg::previewBtnClicked()
{
    if (previewActive) {
        endPreview(true);
        return;
    }
    previewActive = true;
    btnPreview->setText(getMessage(msgPreviewRunning));
    applyColorCount(true);
}

// Undoes the shown preview before drawing the next one, so results do not pile up: going from 16
// to 64 colours must not start from the 16-colour picture.
void ColNumDlg::updatePreview()
{
    listenToLayer(false);
    // Drawn from the committed image; without memory to copy it back the
    // preview shown stays.
    const bool restored = doc->finishColorPreview(false, false);
    listenToLayer(true);
    if (restored)
        applyColorCount(true);
}

void ColNumDlg::endPreview(bool emitChange)
{
    if (!previewActive)
        return;
    const int typed = sbMaxVal->value();
    // Cleared before the box is written below, because setValue can fire valChanged and a set flag
    // would start the preview anew.
    previewActive = false;
    btnPreview->setText(getMessage(msgPreview));
    listenToLayer(false);
    doc->finishColorPreview(false, emitChange);
    listenToLayer(true);
    colorCount = typed;
    sbMaxVal->setValue(typed);
}

// A running preview already shows the wanted result, so it is committed rather than computed
// again. The preview flag must be off by the time close runs onHide, which would otherwise roll
// the change back.
void ColNumDlg::okBtnClicked()
{
    if (previewActive) {
        doc->putUndoStack(ChangeLayerImage);
        // Its layer change reaches layerChangedSlot, which ends the preview.
        doc->commitCurrentLayer();
    } else {
        applyColorCount(false);
    }
    close();
}

// Closing is enough to cancel: closeEvent runs onHide, which rolls back a running preview.
void ColNumDlg::cancelBtnClicked()
{
    close();
}

void ColNumDlg::layerChangedSlot(Layer *layer)
{
    if (previewActive) {
        btnPreview->setText(getMessage(msgPreview));
        // Goes off before updateFromLayer, since writing the new target can fire valChanged and
        // that would refresh a preview that no longer applies.
        previewActive = false;
    }
    updateFromLayer(layer);
}

void ColNumDlg::newDocSlot()
{
    if (previewActive) {
        previewActive = false;
        btnPreview->setText(getMessage(msgPreview));
    }
}

void ColNumDlg::ditherchecked(bool on)
{
    // If the noise was above 0 this fires valChanged, which already redraws a running preview.
    // Unticking later does not bring the old noise back.
    if (on)
        sbNoise->setValue(0);
    sbNoise->setEnabled(!on);
    lbNoise->setEnabled(!on);
    if (previewActive)
        updatePreview();
}

void ColNumDlg::refreshPreview()
{
    if (previewActive)
        updatePreview();
}

// Serves both spin boxes; the passed value is ignored because applyColorCount reads the boxes
// itself.
void ColNumDlg::valChanged(int)
{
    refreshPreview();
}

// Reached from closeEvent and from hideEvent, and closing a visible dialog triggers both. The
// active flag lets the first call do the work and the second return, so the protection is released
// once. A preview is rolled back while the layer is still protected.
void ColNumDlg::onHide()
{
    if (!active)
        return;
    if (previewActive)
        endPreview(true);
    doc->setProtectLayer(false, false);
    active = false;
}

void ColNumDlg::hideEvent(QHideEvent *e)
{
    onHide();
    QDialog::hideEvent(e);
}

void ColNumDlg::closeEvent(QCloseEvent *e)
{
    onHide();
    QDialog::closeEvent(e);
}
