/*
 * Reduces the current layer to a chosen set of palette colours or thresholds it to black and
 * white, with a preview that can be kept or taken back. The colours come from the layer's own
 * table or from a loaded image, the threshold from the slider, and applyReduction reads them
 * according to the mode. While a preview runs, a changed setting makes it run again. Calls that
 * alter the layer are made with the layerChanged connection cut, so that the dialog does not take
 * its own work for a change from outside. Hiding or closing the dialog ends the preview and
 * releases the layer.
 */
#include "dialogs/ReduceColorDlg.h"

#include "browser/IconViewDlg.h"
#include "core/ConfigFile.h"
#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "core/UiHooks.h"
#include "dialogs/FormButtonRow.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "document/LayerChange.h"
#include "files/ImageFiles.h"
#include "panels/ColorPalette.h"
#include "widgets/MarginAndSpacing.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

constexpr int msgTitle = 176;
constexpr int msgReduceTo = 179;
constexpr int msgColour = 178;
constexpr int msgBlackWhite = 139;
constexpr int msgColourTable = 623;
constexpr int msgDither = 140;
constexpr int msgColourMap = 61;
constexpr int msgClear = 745;
constexpr int msgLoad = 676;
constexpr int msgBrowse = 657;
constexpr int msgThreshold = 180;
constexpr int msgOk = 3;
constexpr int msgPreview = 158;
// Shown on the preview button while a preview is active.
constexpr int msgPreviewRunning = 26;
constexpr int msgClose = 86;

using NoMarginColumn = MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>;

bool isTrueColourType(int type)
{
    return type == TRUE_COL || type == RGBA;
}

// Colour tables and true-colour images can be mapped to a palette.
bool reducible(int type)
{
    // Layers of other types are left alone by applyReduction in colour mode.
    return type == CMAP || isTrueColourType(type);
}

QGroupBox *fixedHeightGroup(QDialog *dialog, const char *name)
{
    auto *g = new QGroupBox(dialog);
    g->setObjectName(QString::fromLatin1(name));
    // A fixed height leaves spare space to the colour table group, which expands.
    g->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return g;
}

QHBoxLayout *groupRow(QGroupBox *group, const char *name)
{
    auto *row = new QHBoxLayout(group);
    row->setObjectName(QString::fromLatin1(name));
    row->setSpacing(3);
    row->setContentsMargins(5, 5, 5, 5);
    return row;
}

// Only an 8-bit indexed image gives a palette; anything else beeps.
bool loadIndexedImage(const QString &path, KanvoxImage &image)
{
    // The tests run in order: an empty path is not passed to the loader, and the type is read only
    // after a successful load. On false the image may still hold a picture of another type, so
    // callers must not use it.
    if (path.isEmpty() || !loadImageFile(image, path, false) || image.type() != CMAP) {
        ::beep();
        return false;
    }
    return true;
}

QString thresholdTitle(int value)
{
    // For 128 the title is the message text followed by " : 128".
    return QStringLiteral("%1 : %2").arg(getMessage(msgThreshold)).arg(value);
}

} // namespace

// Creates the groups of both modes; setMode decides which of them are visible. The colour table
// group stays empty here and gets its palette widget in the constructor.
void Ui::ReduceColDialogUI::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("ReduceColDialogUI"));
    dialog->resize(307, 295);
    dialog->setSizeGripEnabled(true);

    vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(3);
    vboxLayout->setContentsMargins(5, 5, 5, 5);

    bgType = fixedHeightGroup(dialog, "bgType");
    hboxLayout = groupRow(bgType, "hboxLayout");
    rbColor = new QRadioButton(bgType);
    rbColor->setObjectName(QStringLiteral("rbColor"));
    rbColor->setChecked(true);
    hboxLayout->addWidget(rbColor);
    rbBW = new QRadioButton(bgType);
    rbBW->setObjectName(QStringLiteral("rbBW"));
    hboxLayout->addWidget(rbBW);
    vboxLayout->addWidget(bgType);

    gbColTab = new QGroupBox(dialog);
    gbColTab->setObjectName(QStringLiteral("gbColTab"));
    gbColTab->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    vboxLayout1 = new QVBoxLayout(gbColTab);
    vboxLayout1->setObjectName(QStringLiteral("vboxLayout1"));
    vboxLayout1->setSpacing(3);
    vboxLayout1->setContentsMargins(5, 5, 5, 5);
    vboxLayout->addWidget(gbColTab);

    gbDither = fixedHeightGroup(dialog, "gbDither");
    hboxLayout1 = groupRow(gbDither, "hboxLayout1");
    cbDithering = new QCheckBox(gbDither);
    cbDithering->setObjectName(QStringLiteral("cbDithering"));
    cbDithering->setMinimumHeight(19);
    hboxLayout1->addWidget(cbDithering);
    hboxLayout1->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vboxLayout->addWidget(gbDither);

    gbLoadPalette = fixedHeightGroup(dialog, "gbLoadPalette");
    hboxLayout2 = groupRow(gbLoadPalette, "hboxLayout2");
    auto groupButton = [&](const char *name) {
        auto *b = new QPushButton(gbLoadPalette);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnClear = groupButton("btnClear");
    hboxLayout2->addWidget(btnClear);
    hboxLayout2->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnLoad = groupButton("btnLoad");
    hboxLayout2->addWidget(btnLoad);
    btnBrowse = groupButton("btnBrowse");
    hboxLayout2->addWidget(btnBrowse);
    vboxLayout->addWidget(gbLoadPalette);

    gbBWSet = fixedHeightGroup(dialog, "gbBWSet");
    hboxLayout3 = groupRow(gbBWSet, "hboxLayout3");
    sldBW = new QSlider(Qt::Horizontal, gbBWSet);
    sldBW->setObjectName(QStringLiteral("sldBW"));
    // The slider starts at the lower end, 0, so the later step to 128 in the constructor is a real
    // change and sends valueChanged.
    sldBW->setRange(0, 255);
    sldBW->setTickPosition(QSlider::TicksAbove);
    sldBW->setTickInterval(20);
    hboxLayout3->addWidget(sldBW);
    vboxLayout->addWidget(gbBWSet);

    hboxLayout4 = newFormButtonRow("hboxLayout4");
    btnOk = addFormButton(dialog, hboxLayout4, "btnOk");
    btnOk->setAutoDefault(true);
    btnOk->setDefault(true);
    btnPreview = addFormButton(dialog, hboxLayout4, "btnPreview");
    btnCancel = addFormButton(dialog, hboxLayout4, "btnCancel");
    btnCancel->setAutoDefault(true);
    vboxLayout->addLayout(hboxLayout4);

    // Each call places the second widget right after the first, so the calls have to follow the
    // chain from start to end.
    QWidget::setTabOrder(btnLoad, rbColor);
    QWidget::setTabOrder(rbColor, cbDithering);
    QWidget::setTabOrder(cbDithering, btnClear);
    QWidget::setTabOrder(btnClear, btnBrowse);
    QWidget::setTabOrder(btnBrowse, sldBW);
    QWidget::setTabOrder(sldBW, btnOk);
    QWidget::setTabOrder(btnOk, btnPreview);
    QWidget::setTabOrder(btnPreview, btnCancel);
}

ReduceColorDlg::ReduceColorDlg(QWidget *parent, SharedFileDialog sharedDialog_, const char *name, KanvoxDoc *doc_,
                               IconViewDlg *browser_)
    : QDialog(parent), sharedDialog(std::move(sharedDialog_)), doc(doc_), browser(browser_)
{
    setupUi(this);
    setObjectName(QString::fromLatin1(name ? name : "ReduceColDialogUI"));

    // Needs gbColTab and vboxLayout1 from setupUi. The group is its parent, so Qt deletes the
    // widget with it.
    palette = new ColorPalette(gbColTab, "palette");
    palette->deleteHidesColor = true;
    auto *paletteColumn = new NoMarginColumn;
    paletteColumn->addWidget(palette);
    vboxLayout1->addLayout(paletteColumn);

    setWindowTitle(getMessage(msgTitle));
    bgType->setTitle(getMessage(msgReduceTo));
    rbColor->setText(getMessage(msgColour));
    rbBW->setText(getMessage(msgBlackWhite));
    gbColTab->setTitle(getMessage(msgColourTable));
    cbDithering->setText(getMessage(msgDither));
    gbLoadPalette->setTitle(getMessage(msgColourMap));
    btnClear->setIcon(QIcon(iconPathForName("edit-clear")));
    btnClear->setToolTip(getMessage(msgClear));
    btnLoad->setText(getMessage(msgLoad) + QStringLiteral("..."));
    btnBrowse->setText(getMessage(msgBrowse) + QStringLiteral("..."));
    btnOk->setText(getMessage(msgOk));
    btnPreview->setText(getMessage(msgPreview));
    btnCancel->setText(getMessage(msgClose));
    // Without tracking, a drag sends valueChanged once, on release, so a running preview is not
    // recomputed for each position passed.
    sldBW->setTracking(false);

    // Only the starting folder; loadBtnPalette later keeps the one the user went to.
    paletteFolder = getImagePath();

    connect(btnOk, &QPushButton::clicked, this, &ReduceColorDlg::btnOkClicked);
    connect(btnPreview, &QPushButton::clicked, this, &ReduceColorDlg::btnPreviewClicked);
    connect(btnCancel, &QPushButton::clicked, this, &ReduceColorDlg::btnCancelClicked);
    listenToLayer(true);
    connect(sldBW, &QSlider::valueChanged, this, &ReduceColorDlg::setBWBorder);
    // clicked is not sent by setChecked(), so code that checks a radio button must call setMode as
    // well.
    connect(rbColor, &QRadioButton::clicked, this, &ReduceColorDlg::setMode_Color);
    connect(rbBW, &QRadioButton::clicked, this, &ReduceColorDlg::setMode_BW);
    connect(btnLoad, &QPushButton::clicked, this, &ReduceColorDlg::loadBtnPalette);
    connect(btnBrowse, &QPushButton::clicked, this, &ReduceColorDlg::browseBtnPalette);
    connect(btnClear, &QPushButton::clicked, this, &ReduceColorDlg::clearBtnPalette);
    // The dialog can be made without a browser, and palettes then come from the file dialog alone.
    if (browser) {
        connect(browser, &IconViewDlg::loadColorPImage, this, &ReduceColorDlg::loadPalette);
        connect(browser, &IconViewDlg::loadColormapImage, this, &ReduceColorDlg::loadPaletteOK);
        connect(browser, &IconViewDlg::loadColormapDitherImage, this, &ReduceColorDlg::loadPaletteDitherOK);
    }
    connect(cbDithering, &QCheckBox::clicked, this, &ReduceColorDlg::doUpdate);

    setMode(ModeColor);
    // From 0, so setBWBorder runs and titles the threshold group.
    sldBW->setValue(128);
}

// On and off are not counted. An inner call with true restores the connection even inside an outer
// pair, as when btnOkClicked calls applyReduction.
void ReduceColorDlg::listenToLayer(bool on)
{
    if (!doc)
        return;
    // The unique connection makes a repeated true harmless; otherwise layerChangedSlot would run
    // several times for one signal.
    if (on)
        connect(doc, &KanvoxDoc::layerChanged, this, &ReduceColorDlg::layerChangedSlot, Qt::UniqueConnection);
    else
        disconnect(doc, &KanvoxDoc::layerChanged, this, &ReduceColorDlg::layerChangedSlot);
}

// Needs a document. The protection set here is released in onHide, which acts only while active is
// true, so active has to be set whenever the layer has been protected.
void ReduceColorDlg::showForCurrentLayer()
{
    doc->setProtectLayer(true, true);
    updateFromLayer();
    active = true;
    show();
}

// Fits the controls to the type of the current layer. A black-and-white mode on an indexed layer
// matches no branch, since the controls already suit it.
void ReduceColorDlg::updateFromLayer()
{
    paletteIsLayerTable = true;
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (layer && !layer->imageBuf.isNull()) {
        const int type = layer->imageBuf.type();
        if (mode == ModeColor && isTrueColourType(type)) {
            gbDither->show();
            // Thresholding works on colour tables only, so a true-colour layer offers just the
            // colour mode, with dithering.
            rbBW->setEnabled(false);
        } else if (mode == ModeColor && type == CMAP) {
            gbDither->hide();
            rbBW->setEnabled(true);
            // The layer's table is listed with no colour chosen yet. showColor then adds the
            // wanted ones singly.
            std::fill(std::begin(shownFlags), std::end(shownFlags), uint8_t(0));
            palette->setColorTable(doc->currentColorTable(), doc->currentColorCount());
            palette->setShownColors(shownFlags);
        } else if (mode == ModeBlackWhite && isTrueColourType(type)) {
            // Checking the button sends no clicked signal, so the mode is switched explicitly.
            rbColor->setChecked(true);
            setMode(ModeColor);
            gbDither->show();
            rbBW->setEnabled(false);
        }
    }
    updateGeometry();
}

void ReduceColorDlg::setPalette(const QRgb *table, int n)
{
    // From here on indices of the layer's table no longer match the palette, and showColor ignores
    // them.
    paletteIsLayerTable = false;
    // Keeps the fill below within the 256 flags. With n = 16, flags 0 to 15 become 1 and the rest
    // stay 0.
    n = std::clamp(n, 0, 256);
    std::fill(std::begin(shownFlags), std::end(shownFlags), uint8_t(0));
    std::fill(shownFlags, shownFlags + n, uint8_t(1));
    palette->setColorTable(table, n);
    palette->setShownColors(shownFlags);
    if (previewActive)
        updatePreview();
}

// Runs the reduction for the current mode, as a preview or for good. It does nothing when no
// colour is shown or the layer type does not suit the mode.
void ReduceColorDlg::applyReduction(bool preview)
{
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    if (!layer)
        return;
    // A layerChanged sent during the work would reach layerChangedSlot, which clears the preview
    // state and reloads the palette. The early return stands before this line, so the connection
    // is restored on every path that cuts it.
    listenToLayer(false);
    if (mode == ModeBlackWhite) {
        // Only a colour table can be thresholded.
        if (layer->imageBuf.type() == CMAP) {
            // The undo entry must be put before the pixels change. A preview makes none.
            if (!preview)
                doc->putUndoStack(ChangeLayerImage);
            doc->thresholdCurrentLayer(bwBorder, preview);
        }
    } else if (palette->shownColorCount() > 0 && reducible(layer->imageBuf.type())) {
        const int n = palette->shownColorCount();
        if (!preview)
            doc->putUndoStack(ChangeLayerImage);
        doc->mapCurrentLayerToColorTable(palette->shownColorTable(), n, cbDithering->isChecked(), preview);
    }
    listenToLayer(true);
}

// Works as a switch: a second press ends the running preview.
void ReduceColorDlg::btnPreviewClicked()
{
    // Without a shown colour applyReduction would do nothing, yet the button would claim that a
    // preview is running.
    if (mode == ModeColor && palette->shownColorCount() == 0)
        return;
    if (previewActive) {
        endPreview(true);
        return;
    }
    previewActive = true;
    // Taken only when a preview starts. Reading it during one would save the running text as the
    // normal one.
    savedPreviewText = btnPreview->text();
    btnPreview->setText(getMessage(msgPreviewRunning));
    applyReduction(true);
}

// Finishes the old preview in the document before starting the next, so a new setting is not
// applied on top of the previous result. The button text and previewActive stay as they are.
void ReduceColorDlg::updatePreview()
{
    listenToLayer(false);
    doc->finishColorPreview(false, false);
    listenToLayer(true);
    applyReduction(true);
}

void ReduceColorDlg::endPreview(bool emitChange)
{
    listenToLayer(false);
    // Reads mode, so it must run while mode still names the kind of preview being ended; setMode
    // relies on this by calling it before the switch.
    doc->finishColorPreview(mode == ModeBlackWhite, emitChange);
    btnPreview->setText(savedPreviewText);
    previewActive = false;
    listenToLayer(true);
}

// Makes the change final and closes.
void ReduceColorDlg::btnOkClicked()
{
    if (previewActive) {
        listenToLayer(false);
        btnPreview->setText(savedPreviewText);
        // Cleared before close(), or onHide would end the preview and take back what was just
        // accepted.
        previewActive = false;
        if (mode == ModeBlackWhite) {
            applyReduction(false);
        } else {
            // A colour preview already has its result in the layer, so it is committed rather than
            // mapped again. Black and white is instead run anew above, with its own undo entry.
            doc->putUndoStack(ChangeLayerImage);
            doc->commitCurrentLayer();
        }
        listenToLayer(true);
    } else {
        applyReduction(false);
    }
    // Closing reaches onHide, which releases the layer's protection.
    close();
}

void ReduceColorDlg::btnCancelClicked()
{
    // Any running preview is ended by onHide, so nothing has to be undone here.
    close();
}

void ReduceColorDlg::showColor(int index)
{
    // The index refers to the layer's table, so it counts only while the palette shows that table.
    // It is also ignored during a preview, which would not follow the added colour.
    if (!active || mode != ModeColor || !paletteIsLayerTable || previewActive)
        return;
    palette->showColor(index);
}

void ReduceColorDlg::setColorIndxSlot(int index)
{
    showColor(index);
}

void ReduceColorDlg::setColorSlot(QRgb) {}

void ReduceColorDlg::layerChangedSlot(Layer *)
{
    // Only the dialog's own preview state is reset; the document is not asked to finish a preview
    // here.
    if (previewActive) {
        btnPreview->setText(savedPreviewText);
        previewActive = false;
    }
    updateFromLayer();
}

void ReduceColorDlg::setBWBorder(int value)
{
    // Stored first, because updatePreview below reads the threshold from this member.
    bwBorder = value;
    gbBWSet->setTitle(thresholdTitle(value));
    if (previewActive)
        updatePreview();
}

void ReduceColorDlg::setMode(int value)
{
    // Ended before mode changes, since endPreview tells the document which kind of preview it was.
    if (doc && doc->currentLayer() && previewActive)
        endPreview(true);
    mode = value;
    const bool bw = mode == ModeBlackWhite;
    // The dither group is not handled here: it depends on the layer type and is set in
    // updateFromLayer.
    gbColTab->setVisible(!bw);
    gbLoadPalette->setVisible(!bw);
    gbBWSet->setVisible(bw);
    // Lays the dialog out at once for the groups now visible, instead of waiting for the event
    // loop.
    vboxLayout->invalidate();
    vboxLayout->activate();
}

void ReduceColorDlg::setMode_Color()
{
    setMode(ModeColor);
}

void ReduceColorDlg::setMode_BW()
{
    setMode(ModeBlackWhite);
}

QFileDialog *ReduceColorDlg::fileDialog()
{
    // The window shares one file dialog among its commands.
    if (QFileDialog *shared = sharedDialog ? sharedDialog() : nullptr)
        return shared;
    // Made on first use and kept, with this dialog as its parent.
    if (!ownFileDialog)
        ownFileDialog = new QFileDialog(this, QStringLiteral("fileDialog"));
    return ownFileDialog;
}

void ReduceColorDlg::loadBtnPalette()
{
    QFileDialog *d = fileDialog();
    // A shared dialog may still carry another command's settings, so title, folder and modes are
    // set on each use.
    d->setWindowTitle(getMessage(msgColourMap));
    d->setDirectory(paletteFolder);
    d->selectFile(QString());
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setFileMode(QFileDialog::ExistingFile);
    if (d->exec() == QDialog::Accepted && !d->selectedFiles().isEmpty()) {
        paletteFile = d->selectedFiles().first();
        loadPalette(paletteFile);
    }
    // Remembered after a cancel too, and also used as the starting folder for the browser.
    paletteFolder = d->directory().absolutePath();
}

void ReduceColorDlg::browseBtnPalette()
{
    // The chosen file arrives through the browser signals connected in the constructor: one only
    // loads the palette, the other two also apply it without or with dithering.
    browser->showForMode(paletteFolder, BrowseReducePalette);
}

void ReduceColorDlg::loadPalette(const QString &path)
{
    // If loading fails, the palette and any running preview stay as they are.
    KanvoxImage image;
    if (loadIndexedImage(path, image))
        setPalette(image.colorTable(), image.numColors());
}

// Loads a palette and applies it for good in one step, leaving the dialog open. The file is loaded
// first, so a failure changes neither the mode, the preview nor the dither box.
void ReduceColorDlg::loadAndApply(const QString &path, bool dither)
{
    KanvoxImage image;
    if (!loadIndexedImage(path, image))
        return;
    // The command maps to the loaded colours even when the dialog was last
    // left in black-and-white mode.
    if (mode != ModeColor) {
        rbColor->setChecked(true);
        setMode(ModeColor);
    }
    // Has to come before setPalette, which would otherwise recompute the preview with the new
    // colours just before the final run.
    if (previewActive)
        endPreview(false);
    cbDithering->setChecked(dither);
    setPalette(image.colorTable(), image.numColors());
    applyReduction(false);
}

void ReduceColorDlg::loadPaletteOK(const QString &path)
{
    loadAndApply(path, false);
}

void ReduceColorDlg::loadPaletteDitherOK(const QString &path)
{
    loadAndApply(path, true);
}

void ReduceColorDlg::clearBtnPalette()
{
    // With all colours hidden there is nothing left to map to, so the preview cannot go on.
    if (previewActive)
        endPreview(true);
    // The entries stay in the table and are only hidden. If it is the layer's own table, showColor
    // can bring them back.
    for (int i = 0; i < palette->numColors(); ++i)
        palette->hideColor(i);
}

// Follows a click on the dither box. Outside a preview the box is simply read at the next run.
void ReduceColorDlg::doUpdate()
{
    if (previewActive)
        updatePreview();
}

// Leaves the dialog's session in order: the preview ends while the layer is still protected, then
// the browser closes, and the protection is released last.
void ReduceColorDlg::onHide()
{
    // Closing a visible dialog brings both a close and a hide event. The first one does the work
    // and clears active, so the second finds nothing to do.
    if (!active)
        return;
    if (previewActive)
        endPreview(true);
    if (browser && !browser->isHidden())
        browser->close();
    doc->setProtectLayer(false, false);
    active = false;
}

// Covers a dialog hidden without being closed.
void ReduceColorDlg::hideEvent(QHideEvent *e)
{
    onHide();
    QDialog::hideEvent(e);
}

void ReduceColorDlg::closeEvent(QCloseEvent *e)
{
    onHide();
    QDialog::closeEvent(e);
}
