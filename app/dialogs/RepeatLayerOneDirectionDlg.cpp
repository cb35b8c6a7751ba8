/*
 * Builds the dialog and keeps its numbers in step with the current layer; the strip itself is
 * computed by RepeatLayerOneDirection. loadLayer stores the layer's image, mask and position, and
 * both previews and OK start from that stored source, so one result is not repeated again by the
 * next. A changed choice is stored, the pixel count is recomputed if a fix mode is on, and
 * refreshPreview then does work only while a preview runs. showForCurrentLayer begins a session
 * and deactivate ends it. The dialog stops listening to layerChanged around its own writes, which
 * could otherwise make it reload the strip as the source.
 */
#include "dialogs/RepeatLayerOneDirectionDlg.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "core/OutOfMemoryWarning.h"
#include "dialogs/FormButtonRow.h"
#include "dialogs/RepeatLayerOneDirection.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "document/LayerChange.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Message numbers for the two texts of the preview button: the first while no preview runs, the
// second while one does.
constexpr int msgPreview = 158;
constexpr int msgPreviewRunning = 26;

QFrame *newFrame(QWidget *parent, const char *name, QFrame::Shape shape)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(shape);
    f->setFrameShadow(QFrame::Raised);
    return f;
}

// With a widget the layout is installed on it; with null it stays without a parent until addLayout
// hands it to an outer layout, which then owns it.
template <class Layout> Layout *newLayout(QWidget *on, const char *name)
{
    auto *l = on ? new Layout(on) : new Layout;
    l->setObjectName(QString::fromLatin1(name));
    l->setSpacing(6);
    l->setContentsMargins(11, 11, 11, 11);
    return l;
}

QGroupBox *newCentredGroup(QWidget *parent, const char *name)
{
    auto *g = new QGroupBox(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return g;
}

QSpacerItem *verticalSpacer()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

} // namespace

void Ui::RepeatLayerOneDirectionDialogUI::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("RepeatLayerOneDirectionDialogUI"));
    dialog->resize(892, 825);
    dialog->setLayoutDirection(Qt::LeftToRight);

    hboxLayout = newLayout<QHBoxLayout>(dialog, "hboxLayout");
    leftColumn = newLayout<QVBoxLayout>(nullptr, "leftColumn");
    // Nested layouts get no margins of their own, as those of the enclosing layout already apply.
    leftColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn = newLayout<QVBoxLayout>(nullptr, "rightColumn");
    rightColumn->setContentsMargins(0, 0, 0, 0);

    frameRepeatMode = newFrame(dialog, "frameRepeatMode", QFrame::StyledPanel);
    auto *modeLayout = newLayout<QVBoxLayout>(frameRepeatMode, "modeLayout");
    gbRepeatMode = newCentredGroup(frameRepeatMode, "gbRepeatMode");
    auto *modeButtons = newLayout<QVBoxLayout>(gbRepeatMode, "modeButtons");
    // Radio buttons with the same parent exclude each other, so sharing gbRepeatMode is what makes
    // this a choice of one. The constructor reads the checked button to set the first direction.
    rbHorizontal = new QRadioButton(gbRepeatMode);
    rbHorizontal->setObjectName(QStringLiteral("rbHorizontal"));
    rbHorizontal->setChecked(true);
    rbVertical = new QRadioButton(gbRepeatMode);
    rbVertical->setObjectName(QStringLiteral("rbVertical"));
    modeButtons->addWidget(rbHorizontal);
    modeButtons->addWidget(rbVertical);
    modeLayout->addWidget(gbRepeatMode);
    leftColumn->addWidget(frameRepeatMode);

    frameSize = newFrame(dialog, "frameSize", QFrame::StyledPanel);
    auto *sizeLayout = newLayout<QVBoxLayout>(frameSize, "sizeLayout");
    auto label = [&](const char *name) {
        auto *l = new QLabel(frameSize);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    lbSize = label("lbSize");
    sizeLayout->addWidget(lbSize);
    auto *selectionRow = newLayout<QHBoxLayout>(nullptr, "selectionRow");
    selectionRow->setContentsMargins(0, 0, 0, 0);
    lbSelection = label("lbSelection");
    lbSelectionSize = label("lbSelectionSize");
    selectionRow->addWidget(lbSelection);
    selectionRow->addWidget(lbSelectionSize);
    sizeLayout->addLayout(selectionRow);

    gridLayout = newLayout<QGridLayout>(nullptr, "gridLayout");
    gridLayout->setContentsMargins(0, 0, 0, 0);
    auto spinBox = [&](const char *name, int max, int value) {
        auto *b = new QSpinBox(frameSize);
        b->setObjectName(QString::fromLatin1(name));
        // The range must come before the value: a new QSpinBox ends at 99, so a start value of 400
        // would be cut to 99.
        b->setRange(0, max);
        b->setValue(value);
        return b;
    };
    auto fixButton = [&](const char *name) {
        auto *b = new QPushButton(frameSize);
        b->setObjectName(QString::fromLatin1(name));
        // The two fix buttons are checkable but not exclusive, since both may be off. Their
        // toggled slots make sure that checking one unchecks the other.
        b->setCheckable(true);
        return b;
    };
    lbTimes = label("lbTimes");
    sbTimes = spinBox("sbTimes", 99, 4);
    pbFixPixelsAsSelectionMultNumRepeats = fixButton("pbFixPixelsAsSelectionMultNumRepeats");
    lbPixels = label("lbPixels");
    sbPixels = spinBox("sbPixels", 100000, 400);
    pbFixPixelsAsMainImageSize = fixButton("pbFixPixelsAsMainImageSize");
    gridLayout->addWidget(lbTimes, 1, 0);
    gridLayout->addWidget(sbTimes, 1, 1);
    gridLayout->addWidget(pbFixPixelsAsSelectionMultNumRepeats, 1, 2);
    gridLayout->addWidget(lbPixels, 2, 0);
    gridLayout->addWidget(sbPixels, 2, 1);
    gridLayout->addWidget(pbFixPixelsAsMainImageSize, 2, 2);
    sizeLayout->addLayout(gridLayout);
    cbResize = new QCheckBox(frameSize);
    cbResize->setObjectName(QStringLiteral("cbResize"));
    sizeLayout->addWidget(cbResize);
    leftColumn->addWidget(frameSize);
    leftColumn->addItem(verticalSpacer());

    frameType = newFrame(dialog, "frameType", QFrame::Box);
    // Only the pictures give way to a small screen; the left column keeps
    // the size its texts need.
    frameType->setMinimumSize(10, 10);
    auto *typeLayout = newLayout<QVBoxLayout>(frameType, "typeLayout");
    gbType = newCentredGroup(frameType, "gbType");
    typeLayout->addWidget(gbType, 1);
    rightColumn->addWidget(frameType, 1);
    rightColumn->addItem(verticalSpacer());

    buttonRow = newFormButtonRow("buttonRow");
    btnOK = addFormButton(dialog, buttonRow, "btnOK");
    btnPreview = addFormButton(dialog, buttonRow, "btnPreview");
    btnClose = addFormButton(dialog, buttonRow, "btnClose");
    rightColumn->addLayout(buttonRow);

    hboxLayout->addLayout(leftColumn);
    // Only the right column has a stretch factor, so extra width goes to the pictures.
    hboxLayout->addLayout(rightColumn, 1);
}

RepeatLayerOneDirectionDlg::RepeatLayerOneDirectionDlg(QWidget *parent, QObject *app_, const char *name, int flags,
                                                       KanvoxDoc *doc_)
    : QDialog(parent), app(app_), doc(doc_)
{
    setObjectName(QString::fromLatin1(name ? name : "repeat layer one direction dlg"));
    // Of flags only zero or not zero matters: any other value than 0 makes the dialog modal.
    setModal(flags != 0);
    setupUi(this);
    // Set again because setupUi has just replaced the object name with its own.
    setObjectName(QString::fromLatin1(name ? name : "repeat layer one direction dlg"));

    vlType = new QVBoxLayout(gbType);
    vlType->setObjectName(QStringLiteral("vlType"));
    vlType->setSpacing(6);
    vlType->setContentsMargins(11, 11, 11, 11);
    // The stretch comes first and the type buttons are appended after it, so they gather at the
    // bottom of the group.
    vlType->addStretch();
    vlType->setSizeConstraint(QLayout::SetMinimumSize);

    setWindowTitle(getMessage(260));
    gbRepeatMode->setTitle(getMessage(142));
    rbHorizontal->setText(getMessage(46));
    rbVertical->setText(getMessage(47));
    lbSize->setText(getMessage(167));
    lbSelection->setText(getMessage(646));
    lbTimes->setText(getMessage(263));
    lbPixels->setText(getMessage(839));
    cbResize->setText(getMessage(262));
    gbType->setTitle(getMessage(678));
    btnOK->setText(getMessage(3));
    btnPreview->setText(getMessage(msgPreview));
    btnClose->setText(getMessage(86));
    const QIcon fixIcon(iconPathForName("emblem-photos"));
    pbFixPixelsAsSelectionMultNumRepeats->setIcon(fixIcon);
    pbFixPixelsAsMainImageSize->setIcon(fixIcon);

    // The state is taken from the widgets before any signal is connected. No layer is loaded yet,
    // so the size label shows its no-layer text, and the refreshes do nothing because no preview
    // runs.
    setDirection(rbHorizontal->isChecked() ? 0 : 1);
    times = sbTimes->value();
    applyFixPixelsMode();
    setPixels(sbPixels->value());
    setFixPixelsAsSelectionMultNumRepeats(pbFixPixelsAsSelectionMultNumRepeats->isChecked());
    setFixPixelsAsMainImageSize(pbFixPixelsAsMainImageSize->isChecked());
    resize = cbResize->isChecked();

    // These use clicked, which setChecked does not emit, so they answer only to the user. The spin
    // boxes use valueChanged, which also fires on setValue; setPixels has to tell the two cases
    // apart.
    connect(rbHorizontal, &QRadioButton::clicked, this, &RepeatLayerOneDirectionDlg::setHorizontal);
    connect(rbVertical, &QRadioButton::clicked, this, &RepeatLayerOneDirectionDlg::setVertical);
    connect(sbTimes, qOverload<int>(&QSpinBox::valueChanged), this, &RepeatLayerOneDirectionDlg::setTimes);
    connect(sbPixels, qOverload<int>(&QSpinBox::valueChanged), this, &RepeatLayerOneDirectionDlg::setPixels);
    connect(pbFixPixelsAsSelectionMultNumRepeats, &QPushButton::toggled, this,
            &RepeatLayerOneDirectionDlg::setFixPixelsAsSelectionMultNumRepeats);
    connect(pbFixPixelsAsMainImageSize, &QPushButton::toggled, this,
            &RepeatLayerOneDirectionDlg::setFixPixelsAsMainImageSize);
    connect(cbResize, &QCheckBox::toggled, this, &RepeatLayerOneDirectionDlg::setResize);
    connect(btnOK, &QPushButton::clicked, this, &RepeatLayerOneDirectionDlg::btnOkClicked);
    connect(btnPreview, &QPushButton::clicked, this, &RepeatLayerOneDirectionDlg::btnPreviewClicked);
    connect(btnClose, &QPushButton::clicked, this, &RepeatLayerOneDirectionDlg::btnCloseClicked);
    listenToLayers(true);

    // Must be loaded before the buttons are made, as addTypeButton draws each picture from it.
    typeIconImage = QImage(iconPathForName("repeatDraw"));
    for (const auto &type : RepeatType::all())
        addTypeButton(type);
}

// Switches the reaction to layerChanged on or off. The unique connection means that switching on
// twice still gives one call per signal, so a single switch-off is enough. Does nothing without a
// document.
void RepeatLayerOneDirectionDlg::listenToLayers(bool on)
{
    if (!doc)
        return;
    if (on)
        connect(doc, &KanvoxDoc::layerChanged, this, &RepeatLayerOneDirectionDlg::layerChangedSlot,
                Qt::UniqueConnection);
    else
        disconnect(doc, &KanvoxDoc::layerChanged, this, &RepeatLayerOneDirectionDlg::layerChangedSlot);
}

// Adds a radio button whose picture is a sample strip of the type. The picture is always drawn
// horizontally, whatever direction is chosen.
void RepeatLayerOneDirectionDlg::addTypeButton(const std::shared_ptr<RepeatType> &type)
{
    auto *button = new QRadioButton(gbType);
    typeButtons.push_back(button);
    button->setObjectName(type->name);
    button->setToolTip(type->name);

    const int w = typeIconImage.width(), h = typeIconImage.height();
    // At least four copies are drawn so that the repeat can be seen: p1 has one column, and cellAt
    // wraps it to fill all four places.
    const int n = int(std::max<uint64_t>(type->numColumns, 4));
    const int rows = int(type->numRows);
    // With a 32 by 32 icon, p2mm gives 4 * 32 = 128 by 2 * 32 = 64 pixels. The lower bound of 1
    // keeps the pixmap valid when the icon could not be loaded and its size is 0.
    QPixmap picture(std::max(1, n * w), std::max(1, rows * h));
    picture.fill(Qt::gray);
    if (!typeIconImage.isNull()) {
        QPainter p(&picture);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < rows; ++j) {
                const RepeatCell cell = type->cellAt(uint64_t(i), uint64_t(j));
                if (cell.used)
                    p.drawImage(i * w, j * h, typeIconImage.mirrored(cell.mirrorAlong, cell.mirrorAcross));
            }
    }
    button->setIcon(QIcon(picture));
    button->setIconSize(picture.size());
    vlType->addWidget(button);

    // The first type added becomes the default, which is p1 by the order of RepeatType::all(). It
    // is set directly, since setChecked does not emit clicked.
    if (!repeatType) {
        setRepeatType(type);
        button->setChecked(true);
    }
    // The lambda shares ownership, so the type lives as long as its button's connection, even
    // while another type is selected.
    std::shared_ptr<RepeatType> held = type;
    connect(button, &QRadioButton::clicked, this, [this, held](bool checked) {
        if (checked)
            setRepeatType(held);
    });
}

// Requires a document. The flag is set first, so a layerChanged sent during the next calls is
// already followed; the layer is loaded after the pending resize, so that its final image and
// position are stored. The protection is lifted again in deactivate.
void RepeatLayerOneDirectionDlg::showForCurrentLayer()
{
    active = true;
    doc->applyCurrentLayerResize(true);
    doc->setProtectLayer(true, false);
    loadLayer(doc->currentLayer());
    show();
}

void RepeatLayerOneDirectionDlg::layerChangedSlot(Layer *)
{
    // The dialog writes into the current layer, so it always follows it.
    if (active)
        loadLayer(doc->currentLayer());
}

void RepeatLayerOneDirectionDlg::loadLayer(Layer *l)
{
    // Ended without restoring, because restoreLayer writes into whichever layer is current now,
    // and that may no longer be the one the stored image came from.
    stopPreview(false);
    layer = l;
    if (l) {
        layerImage = l->imageBuf;
        layerPos = l->pos;
        hasMask = l->useMask;
        layerMask = hasMask ? l->mask : QImage();
    } else {
        layerImage = KanvoxImage();
        layerMask = QImage();
        hasMask = false;
        layerPos = QRect();
    }
    updateSelectionSize();
}

// Takes the layer's extent along the repeat direction and passes it on to the pixel count. A layer
// of 120 by 80 gives 120 for horizontal and 80 for vertical. Without a layer only the label
// changes and selectionSize keeps its value.
void RepeatLayerOneDirectionDlg::updateSelectionSize()
{
    if (!layer) {
        lbSelectionSize->setText(QStringLiteral("<no layer>"));
        return;
    }
    selectionSize = direction == 0 ? layerPos.width() : layerPos.height();
    lbSelectionSize->setText(QString::number(selectionSize));
    applyFixPixelsMode();
}

// Sets the pixel count from code without leaving the fix mode. With 99 repeats of 2000 pixels,
// 198000 is bounded to 100000 before it is stored; stored unbounded, it would differ from the
// 100000 the box reports, and setPixels would take that for user input and clear the mode.
void RepeatLayerOneDirectionDlg::showPixels(int n)
{
    // Stored as the box will hold it, so its valueChanged keeps the mode.
    pixels = qBound(sbPixels->minimum(), n, sbPixels->maximum());
    sbPixels->setValue(pixels);
}

// Recomputes the pixel count for the active mode and leaves it alone in FixNone. Call it after
// anything the count depends on has changed: direction, number of repeats or layer.
void RepeatLayerOneDirectionDlg::applyFixPixelsMode()
{
    if (fixPixelsMode == FixSelectionMultNumRepeats)
        showPixels(times * selectionSize);
    else if (fixPixelsMode == FixMainImageSize)
        setPixelsToMainImageSize();
}

void RepeatLayerOneDirectionDlg::setPixelsToMainImageSize()
{
    // Without a main layer the count stays as it is, and so does the mode.
    if (!doc || !doc->mainLayer)
        return;
    const QRect main = doc->mainLayer->pos;
    showPixels(direction == 0 ? main.width() : main.height());
}

void RepeatLayerOneDirectionDlg::setDirection(int d)
{
    direction = d;
    updateSelectionSize();
    // Needed although updateSelectionSize does the same, because that returns early without a
    // layer, while the main image size still depends on the direction.
    applyFixPixelsMode();
    refreshPreview();
}

void RepeatLayerOneDirectionDlg::setHorizontal(bool on)
{
    if (on)
        setDirection(0);
}

void RepeatLayerOneDirectionDlg::setVertical(bool on)
{
    if (on)
        setDirection(1);
}

void RepeatLayerOneDirectionDlg::setRepeatType(std::shared_ptr<RepeatType> type)
{
    repeatType = std::move(type);
    refreshPreview();
}

void RepeatLayerOneDirectionDlg::setTimes(int n)
{
    times = n;
    // Before the preview, so that it is computed with the new count. For a selection of 120, going
    // from 4 to 5 repeats moves the fixed count from 480 to 600.
    applyFixPixelsMode();
    refreshPreview();
}

void RepeatLayerOneDirectionDlg::setPixels(int n)
{
    // An equal value is the echo of showPixels, which stores the number before it sets the box.
    // Without this return every computed count would switch its own fix mode off.
    if (n == pixels)
        return;
    pixels = n;
    // A number entered by hand ends both fix modes. The mode is cleared before the buttons, so
    // their slots find nothing left to reset.
    fixPixelsMode = FixNone;
    pbFixPixelsAsSelectionMultNumRepeats->setChecked(false);
    pbFixPixelsAsMainImageSize->setChecked(false);
    refreshPreview();
}

void RepeatLayerOneDirectionDlg::setFixPixelsAsSelectionMultNumRepeats(bool on)
{
    if (on) {
        // This runs the other button's slot at once, which resets the mode to FixNone if it was
        // its own; the new mode is then set below.
        pbFixPixelsAsMainImageSize->setChecked(false);
        fixPixelsMode = FixSelectionMultNumRepeats;
        showPixels(times * selectionSize);
        refreshPreview();
    } else if (fixPixelsMode == FixSelectionMultNumRepeats) {
        fixPixelsMode = FixNone;
    }
}

void RepeatLayerOneDirectionDlg::setFixPixelsAsMainImageSize(bool on)
{
    if (on) {
        pbFixPixelsAsSelectionMultNumRepeats->setChecked(false);
        fixPixelsMode = FixMainImageSize;
        setPixelsToMainImageSize();
        refreshPreview();
    } else if (fixPixelsMode == FixMainImageSize) {
        // Reset only while the mode is still this button's own, so that being unchecked in favour
        // of the other button cannot wipe the other's mode. The pixel count stays where it was.
        fixPixelsMode = FixNone;
    }
}

void RepeatLayerOneDirectionDlg::setResize(bool on)
{
    resize = on;
    refreshPreview();
}

// Does nothing when no preview runs, so it may be called repeatedly. deactivate relies on this
// after OK: the flag is already off by then, and the strip just applied is not taken back.
void RepeatLayerOneDirectionDlg::stopPreview(bool restore)
{
    if (!previewOn)
        return;
    btnPreview->setText(getMessage(msgPreview));
    previewOn = false;
    if (restore)
        restoreLayer();
}

void RepeatLayerOneDirectionDlg::restoreLayer()
{
    Layer *current = doc->currentLayer();
    if (!current)
        return;
    listenToLayers(false);
    // Read before the image is replaced, because the refresh is given both the old and the new
    // rectangle.
    const QRect before = current->pos;
    doc->setCurrentLayerImage(layerImage, hasMask ? &layerMask : nullptr);
    doc->emitRefreshLayer(before, doc->currentLayer()->pos, 3);
    listenToLayers(true);
}

// Works from the stored image rather than from the layer's present content, which may already be a
// preview: repeating a strip of 4 another 4 times would give 16.
bool RepeatLayerOneDirectionDlg::applyRepeat(bool recordUndo)
{
    Layer *current = doc->currentLayer();
    if (!layer || !current)
        return false;
    RepeatLayerOneDirection engine(nullptr, &layerImage, hasMask ? &layerMask : nullptr, layer->transColors);
    engine.setDirection(direction);
    engine.setRepeatType(repeatType);
    engine.setTimes(times);
    engine.setPixels(pixels);
    engine.setResize(resize);
    engine.setBgNum(layer->bgNum);
    engine.setBgCol(layer->bgCol);
    // Only a refusal for lack of memory is shown to the user; any other just returns false. The
    // layer is untouched up to here, so an earlier preview stays visible.
    if (!engine.compute()) {
        if (engine.memoryRefused())
            showOutOfMemoryWarning(current->imageBuf.owner());
        return false;
    }
    // Recorded only once the result exists, so a refused repeat leaves no undo entry.
    if (recordUndo)
        doc->putUndoStack(ChangeLayerImage);
    listenToLayers(false);
    current->setGeometry(Layer::RectangleG);
    const QRect before = current->pos;
    doc->setCurrentLayerImage(engine.resultImage(), engine.resultMask());
    doc->emitRefreshLayer(before, doc->currentLayer()->pos, 3);
    listenToLayers(true);
    return true;
}

void RepeatLayerOneDirectionDlg::refreshPreview()
{
    if (previewOn)
        applyRepeat(false);
}

void RepeatLayerOneDirectionDlg::btnPreviewClicked()
{
    if (previewOn) {
        stopPreview(true);
        return;
    }
    // Stays set even if the repeat is refused, so that the next change of a setting tries again.
    previewOn = true;
    btnPreview->setText(getMessage(msgPreviewRunning));
    // A preview records nothing; only OK does.
    applyRepeat(false);
}

void RepeatLayerOneDirectionDlg::btnOkClicked()
{
    // The layer gets its image back first, so the undo entry holds it.
    stopPreview(true);
    applyRepeat(true);
    // Closing reaches deactivate, which lifts the protection but finds no preview to take back.
    // The dialog closes even when the repeat was refused.
    close();
}

void RepeatLayerOneDirectionDlg::btnCloseClicked()
{
    // A running preview is taken back through closeEvent and deactivate.
    close();
}

// Closing also hides the dialog, so this can run twice in a row; the second call finds both flags
// off and changes nothing.
void RepeatLayerOneDirectionDlg::deactivate()
{
    if (active && doc)
        doc->setProtectLayer(false, false);
    active = false;
    stopPreview(true);
}

void RepeatLayerOneDirectionDlg::closeEvent(QCloseEvent *e)
{
    deactivate();
    QDialog::closeEvent(e);
}

// Covers hiding by other routes than close(), such as Escape, which QDialog answers with reject().
void RepeatLayerOneDirectionDlg::hideEvent(QHideEvent *e)
{
    deactivate();
    QDialog::hideEvent(e);
}
