/*
 * Edits how the main layer is repeated: the counts on both axes, a brick or drop shift, and the
 * mirroring and visibility of single tiles. A change of a control goes first to a separate preview
 * document shown in the dialog and then, if live preview is on, to the real main layer. In the
 * other direction updateFromLayer loads the layer's tiling into the controls, which in turn runs
 * their handlers. A Quiet guard surrounds the dialog's own writes so that layerChangedSlot does
 * not answer them with a reload. OK writes the tiling and, if a new image is wanted, has the
 * document turn the tiles into pixels.
 */
#include "dialogs/DrawingInRepeatDlg.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "widgets/SpinBoxTrampoline.h"

#include <kplatform.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int maxRepeats = 4096;
// Also the upper bound for a shift read from a layer, which keeps the value within int.
constexpr int maxOffset = 262140;
// Caps the tile grid taken from a repeat image, where each pixel column and row stands for one
// repeat: an image of 300 by 40 gives 100 by 40 tiles.
constexpr int maxRepeatImageSide = 100;

// Added after a caption that takes item 0, so item k stands for 1/(k + 1). setOffset relies on
// this order.
const char *const kFractionEntries[] = {"1/2", "1/3", "1/4", "1/5", "1/6", "1/7", "1/8"};

// The repeat modes: button, icon; the shift goes on X for brick, on Y for drop.
struct ModeRow {
    const char *button, *icon;
};
// The position in this table is the button id and thereby the value of repeatMode: 0 no shift, 1
// shift on X, 2 shift on Y.
constexpr ModeRow kModes[] = {
    {"rbNormal", "repeat-block"},
    {"rbHorMove", "repeat-brick"},
    {"rbVertMove", "repeat-drop"},
};

// The parent given here owns the widget and deletes it, so the pointers kept by the dialog need no
// cleanup.
template <class W> W *named(QWidget *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

SpinBoxTrampoline *spin(QWidget *parent, const char *name, int lo, int hi)
{
    auto *s = named<SpinBoxTrampoline>(parent, name);
    s->setRange(lo, hi);
    s->setValue(lo);
    return s;
}

// A Fraction rounded to the nearest integer, halves away from zero.
int64_t roundFraction(const Fraction &f)
{
    // Keeps a zero denominator out of the division below; such a fraction counts as no shift.
    if (f.denominator <= 0)
        return 0;
    // Integer division cuts towards zero, so half the denominator is added or subtracted by sign
    // first: 7/2 becomes (7 + 1) / 2 = 4, and -7/2 becomes (-7 - 1) / 2 = -4.
    return f.numerator >= 0 ? (f.numerator + f.denominator / 2) / f.denominator
                            : (f.numerator - f.denominator / 2) / f.denominator;
}

} // namespace

// Builds the widget tree and fills the widget pointers, so it must run before anything else in the
// constructor uses them. The visible texts are set there, not here.
void Ui::DrawingInRepeatDialogUI::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("DrawingInRepeatDialogUI"));
    dialog->resize(529, 471);
    auto *top = new QVBoxLayout(dialog);

    gbPreview = named<QGroupBox>(dialog, "gbPreview");
    gbPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    top->addWidget(gbPreview, 1);

    auto *modeRow = new QHBoxLayout;
    gbRepMode = named<QGroupBox>(dialog, "gbRepMode");
    gbRepMode->setMinimumSize(225, 82);
    gbRepMode->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *modes = new QHBoxLayout(gbRepMode);
    bgRepMode = new QButtonGroup(dialog);
    bgRepMode->setObjectName(QStringLiteral("bgRepMode"));
    // Addresses of the pointer members in the order of kModes, so that the loop can create each
    // button and store it in its member.
    QRadioButton **buttons[] = {&rbNormal, &rbHorMove, &rbVertMove};
    for (int i = 0; i < 3; ++i) {
        *buttons[i] = named<QRadioButton>(gbRepMode, kModes[i].button);
        (*buttons[i])->setIcon(QIcon(iconPathForName(kModes[i].icon)));
        (*buttons[i])->setIconSize(QSize(22, 22));
        // The id i is what setRepeatMode receives from idClicked, so it must equal the mode
        // number.
        bgRepMode->addButton(*buttons[i], i);
        modes->addWidget(*buttons[i]);
    }
    rbNormal->setChecked(true);
    bgOff = named<QGroupBox>(dialog, "bgOff");
    auto *off = new QGridLayout(bgOff);
    cbOff = named<QComboBox>(bgOff, "cbOff");
    lbOff = named<QLabel>(bgOff, "lbOff");
    lbOff->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sbOffset = spin(bgOff, "sbOffset", 0, maxOffset);
    off->addWidget(cbOff, 0, 0, 1, 2);
    off->addWidget(lbOff, 1, 0);
    off->addWidget(sbOffset, 1, 1);
    modeRow->addWidget(gbRepMode);
    modeRow->addWidget(bgOff);
    top->addLayout(modeRow);

    // Lays out one axis box and hands the new widgets back through its reference parameters, so
    // both axes keep the same two by two arrangement.
    auto axis = [&](const char *box, const char *sel, const char *total, const char *times, const char *count,
                    QGroupBox *&g, QLabel *&lSel, QLabel *&lTotal, QLabel *&lTimes, SpinBoxTrampoline *&sb) {
        g = named<QGroupBox>(dialog, box);
        auto *grid = new QGridLayout(g);
        lSel = named<QLabel>(g, sel);
        lTotal = named<QLabel>(g, total);
        lTotal->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        lTimes = named<QLabel>(g, times);
        lTimes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sb = spin(g, count, 1, maxRepeats);
        grid->addWidget(lSel, 0, 0);
        grid->addWidget(lTotal, 0, 1);
        grid->addWidget(lTimes, 1, 0);
        grid->addWidget(sb, 1, 1);
    };
    auto *axes = new QHBoxLayout;
    axis("gbHorizontal", "lbSelWidth", "lbWid", "lbPasteTimes", "sbRepTimesWid", gbHorizontal, lbSelWidth, lbWid,
         lbPasteTimes, sbRepTimesWid);
    axis("gbVertical", "lbSelHeight", "lbHei", "lbPasteTimes_2", "sbRepTimesHei", gbVertical, lbSelHeight, lbHei,
         lbPasteTimes_2, sbRepTimesHei);
    axes->addWidget(gbHorizontal);
    axes->addWidget(gbVertical);
    top->addLayout(axes);

    gbProp = named<QGroupBox>(dialog, "gbProp");
    auto *prop = new QHBoxLayout(gbProp);
    cbNewImage = named<QCheckBox>(gbProp, "cbNewImage");
    btnRandom = named<QPushButton>(gbProp, "btnRandom");
    btnReset = named<QPushButton>(gbProp, "btnReset");
    cbPreview = named<QCheckBox>(gbProp, "cbPreview");
    btnBrowse = named<QPushButton>(gbProp, "btnBrowse");
    for (QWidget *w : std::initializer_list<QWidget *>{cbNewImage, btnRandom, btnReset, cbPreview, btnBrowse})
        prop->addWidget(w);
    prop->addStretch();
    top->addWidget(gbProp);

    auto *okRow = new QHBoxLayout;
    okRow->addStretch();
    btnOK = named<QPushButton>(dialog, "btnOK");
    btnCancel = named<QPushButton>(dialog, "btnCancel");
    okRow->addWidget(btnOK);
    okRow->addWidget(btnCancel);
    top->addLayout(okRow);
}

DrawingInRepeatDlg::DrawingInRepeatDlg(QWidget *parent, ViewWindow *app_, const char *name, KanvoxDoc *doc_)
    : QDialog(parent), app(app_), doc(doc_)
{
    setupUi(this);
    setObjectName(QString::fromLatin1(name ? name : "DrawingInRepeatDlg"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    const QString colon = QStringLiteral(":");
    setWindowTitle(getMessage(43));
    gbPreview->setTitle(getMessage(158));
    gbRepMode->setTitle(getMessage(142));
    bgOff->setTitle(getMessage(100));
    cbOff->addItem(getMessage(146));
    for (const char *f : kFractionEntries)
        cbOff->addItem(QString::fromLatin1(f));
    lbOff->setText(getMessage(147) + colon);
    gbHorizontal->setTitle(getMessage(46));
    gbVertical->setTitle(getMessage(47));
    lbSelWidth->setText(getMessage(23) + colon);
    lbSelHeight->setText(getMessage(22) + colon);
    lbPasteTimes->setText(getMessage(101) + colon);
    lbPasteTimes_2->setText(getMessage(101) + colon);
    cbNewImage->setText(getMessage(10));
    btnRandom->setText(getMessage(849));
    btnReset->setText(getMessage(625));
    cbPreview->setText(getMessage(158));
    btnBrowse->setText(getMessage(265));
    btnOK->setText(getMessage(3));
    btnCancel->setText(getMessage(86));
    sbOffset->setMaximum(maxOffset);

    connect(bgRepMode, &QButtonGroup::idClicked, this, &DrawingInRepeatDlg::setRepeatMode);
    connect(btnRandom, &QPushButton::clicked, this, &DrawingInRepeatDlg::btnRandomClicked);
    connect(btnReset, &QPushButton::clicked, this, &DrawingInRepeatDlg::btnResetClicked);
    connect(btnBrowse, &QPushButton::clicked, this, &DrawingInRepeatDlg::btnBrowseClicked);
    connect(btnOK, &QPushButton::clicked, this, &DrawingInRepeatDlg::okBtnClicked);
    connect(btnCancel, &QPushButton::clicked, this, &DrawingInRepeatDlg::cancelBtnClicked);
    // valueChanged also fires when code calls setValue, so updateFromLayer and setRepXY reach
    // these handlers through the boxes. It stays silent when the value does not change.
    connect(sbRepTimesWid, qOverload<int>(&QSpinBox::valueChanged), this, &DrawingInRepeatDlg::setRepX);
    connect(sbRepTimesHei, qOverload<int>(&QSpinBox::valueChanged), this, &DrawingInRepeatDlg::setRepY);
    connect(sbOffset, qOverload<int>(&QSpinBox::valueChanged), this, &DrawingInRepeatDlg::offsetChanged);
    connect(cbOff, qOverload<int>(&QComboBox::activated), this, &DrawingInRepeatDlg::setOffset);
    connect(cbNewImage, &QCheckBox::clicked, this, &DrawingInRepeatDlg::setNewImage);
    connect(cbPreview, &QCheckBox::clicked, this, &DrawingInRepeatDlg::setPreview);

    // The grid must exist before the first setPreviewTiling, which does nothing without a preview
    // document.
    grid = makeRepeatGrid(app, this, gbPreview);
    connect(this, &DrawingInRepeatDlg::refreshSig, grid.view, qOverload<int, int, int, int>(&KanvoxView::refresh));
    connect(grid.view, &KanvoxView::mousePressSig, this, &DrawingInRepeatDlg::mousePressedSlot);
    connect(grid.view, &KanvoxView::zoomChanged, this, &DrawingInRepeatDlg::zoomChangedSlot);
    // The size of one preview tile; offsetChanged scales the shift to it.
    if (grid.doc->currentLayer())
        previewRect = grid.doc->currentLayer()->pos;
    // Mode 0 has no shift to set; setRepeatMode enables the box for the other two.
    bgOff->setEnabled(false);

    setPreviewTiling();
    updatePreview();
    // Without a document the dialog still works on its preview grid, and the methods that write to
    // the layer return early.
    if (doc) {
        connect(doc, &KanvoxDoc::layerChanged, this, &DrawingInRepeatDlg::layerChangedSlot);
        connect(doc, &KanvoxDoc::tileConfigOfLayerChangedOutsideDialog, this,
                &DrawingInRepeatDlg::tileConfigChangedOutsideDialog);
    }
}

DrawingInRepeatDlg::~DrawingInRepeatDlg()
{
    // Cut first, so that no document signal reaches a dialog that is being taken apart.
    if (doc)
        disconnect(doc, nullptr, this, nullptr);
    // Child widgets are otherwise deleted by the base class, after this body has run. Detaching
    // and deleting the view here makes sure it is gone before grid.doc.
    if (grid.view) {
        grid.view->setParent(nullptr);
        delete grid.view;
    }
    delete grid.doc;
}

QSpinBox *DrawingInRepeatDlg::repeatTimesWidth() const
{
    return sbRepTimesWid;
}

QSpinBox *DrawingInRepeatDlg::repeatTimesHeight() const
{
    return sbRepTimesHei;
}

// The controls may be out of date, because layerChangedSlot ignores changes while the dialog is
// hidden, so the layer is read before showing.
void DrawingInRepeatDlg::showDialog()
{
    updateFromLayer();
    show();
}

void DrawingInRepeatDlg::resetTiling(KanvoxDoc *d)
{
    if (d)
        d->setMainLayerTiling(1, 1, Fraction(), Fraction(), false);
}

// The shift in whole pixels of the main layer, hence the denominator 1. At most one axis gets it;
// in mode 0 both keep the default.
void DrawingInRepeatDlg::mainOffsets(Fraction &x, Fraction &y) const
{
    x = Fraction();
    y = Fraction();
    if (repeatMode == 1)
        x = Fraction{offsetValue, 1};
    else if (repeatMode == 2)
        y = Fraction{offsetValue, 1};
}

// The counterpart of mainOffsets for the preview grid: the counts are the same, but the shift is
// the one offsetChanged scaled to the preview tile.
void DrawingInRepeatDlg::setPreviewTiling()
{
    if (!grid.doc)
        return;
    Fraction x, y;
    if (repeatMode == 1)
        x = previewOffset;
    else if (repeatMode == 2)
        y = previewOffset;
    grid.doc->setMainLayerTiling(sbRepTimesWid->value(), sbRepTimesHei->value(), x, y, false);
}

// Writes the counts and the shift from the controls. The tile flags are a separate step, so
// callers use copyTileFlags as well.
void DrawingInRepeatDlg::applyTilingToLayer(Layer *main)
{
    if (!main)
        return;
    Fraction x, y;
    mainOffsets(x, y);
    main->setTiles(sbRepTimesWid->value(), sbRepTimesHei->value(), x, y, 0, 0);
}

void DrawingInRepeatDlg::copyTileFlags(const Layer *from, Layer *to)
{
    if (!from || !to)
        return;
    // Tiles are paired by position and the longer list keeps its surplus untouched: with 6 and 4
    // tiles only the first 4 are copied.
    const size_t n = std::min(from->tileList.size(), to->tileList.size());
    for (size_t i = 0; i < n; ++i) {
        to->tileList[i].visible = from->tileList[i].visible;
        to->tileList[i].mirrorHor = from->tileList[i].mirrorHor;
        to->tileList[i].mirrorVert = from->tileList[i].mirrorVert;
    }
}

// Uses doc unchecked, so callers must have made sure of it. Call it last, when counts, shift and
// flags are on the layer.
void DrawingInRepeatDlg::notifyMainLayer()
{
    doc->setMainLayerTiling(0, 0, Fraction(), Fraction(), true);
    doc->refreshLayer();
}

// The gate between the dialog and the real layer: control handlers end here, and the layer follows
// only with preview checked and new image unchecked.
void DrawingInRepeatDlg::updatePreview()
{
    if (cbPreview->isChecked() && !cbNewImage->isChecked())
        applyPreview();
}

void DrawingInRepeatDlg::applyPreview()
{
    if (!doc || !doc->mainLayer)
        return;
    // Held until the method returns, so it also covers notifyMainLayer. Without it a layerChanged
    // signal from there would reload the controls in the middle of a change.
    Quiet q(this);
    applyTilingToLayer(doc->mainLayer);
    copyTileFlags(grid.layer, doc->mainLayer);
    notifyMainLayer();
}

// Bypasses the gate in updatePreview and writes to the layer whatever the two check boxes say.
void DrawingInRepeatDlg::applyTilingOnly()
{
    applyPreview();
}

// Multiplies in 64 bits, since 4096 repeats of a side of 600000 pixels make 2457600000, more than
// a 32-bit int holds.
void DrawingInRepeatDlg::showTotals(int w, int h)
{
    lbWid->setText(QString::number(int64_t(w) * mainWidth()));
    lbHei->setText(QString::number(int64_t(h) * mainHeight()));
}

void DrawingInRepeatDlg::setRepeatMode(int id)
{
    repeatMode = id;
    bgOff->setEnabled(id != 0);
    // The preview grid takes the tiling before updatePreview runs, because applyPreview copies the
    // tile flags from that grid.
    setPreviewTiling();
    updatePreview();
}

void DrawingInRepeatDlg::setRepX(int n)
{
    lbWid->setText(QString::number(int64_t(n) * mainWidth()));
    setPreviewTiling();
    updatePreview();
}

void DrawingInRepeatDlg::setRepY(int n)
{
    lbHei->setText(QString::number(int64_t(n) * mainHeight()));
    setPreviewTiling();
    updatePreview();
}

void DrawingInRepeatDlg::setRepXY(int w, int h, bool setBoxes)
{
    // A box that already holds the value sends no signal, so the steps below run in any case
    // instead of relying on setRepX and setRepY.
    if (setBoxes) {
        sbRepTimesWid->setValue(w);
        sbRepTimesHei->setValue(h);
    }
    showTotals(w, h);
    setPreviewTiling();
    updatePreview();
}

void DrawingInRepeatDlg::setRepXY(int w, int h)
{
    setRepXY(w, h, false);
}

// Stores the shift in main layer pixels and keeps the preview shift as an exact fraction. A shift
// of 50 on a main width of 200 with a preview tile 40 wide gives 50 * 40 / 200, or 10 preview
// pixels. A main side below 1 gives no shift, which avoids a zero denominator.
void DrawingInRepeatDlg::offsetChanged(int v)
{
    offsetValue = v;
    if (repeatMode == 1)
        previewOffset = mainWidth() >= 1 ? Fraction{int64_t(v) * previewRect.width(), mainWidth()} : Fraction();
    else if (repeatMode == 2)
        previewOffset = mainHeight() >= 1 ? Fraction{int64_t(v) * previewRect.height(), mainHeight()} : Fraction();
    setPreviewTiling();
    updatePreview();
}

// Item k sets the shift to 1/(k + 1) of the main side: k = 3 on a width of 200 gives 50. The
// remainder is dropped, so a third of 100 is 33. Item 0 is the caption and does nothing.
void DrawingInRepeatDlg::setOffset(int k)
{
    if (k <= 0 || repeatMode == 0)
        return;
    sbOffset->setValue(repeatMode == 1 ? mainWidth() / (k + 1) : mainHeight() / (k + 1));
}

// Loads counts, shift and mode from the main layer. The setValue and click calls run the normal
// handlers, so the preview grid is brought up to date along the way.
void DrawingInRepeatDlg::updateFromLayer()
{
    Layer *main = doc ? doc->mainLayer : nullptr;
    if (!main)
        return;
    int32_t tx = 1, ty = 1;
    Fraction ox, oy;
    main->getTileConfig(tx, ty, ox, oy);
    // Read first: the offset below is scaled by the main layer's size.
    mainRect = QRect(main->pos.topLeft(), QSize(main->imageWidth(), main->imageHeight()));
    sbRepTimesWid->setValue(std::clamp<int>(tx, 1, maxRepeats));
    sbRepTimesHei->setValue(std::clamp<int>(ty, 1, maxRepeats));
    cbOff->setCurrentIndex(0);
    int64_t off = 0;
    // Only one shift can be shown, so one on X takes precedence over one on Y.
    if (ox.numerator != 0) {
        // click, unlike setChecked, makes the group emit idClicked. setRepeatMode thus runs before
        // the offset is set below, and offsetChanged scales for the right axis.
        rbHorMove->click();
        off = roundFraction(ox);
    } else if (oy.numerator != 0) {
        rbVertMove->click();
        off = roundFraction(oy);
    } else {
        rbNormal->click();
    }
    // Limited while still 64 bits wide, then narrowed to int. A negative shift appears as 0.
    sbOffset->setValue(int(std::clamp<int64_t>(off, 0, maxOffset)));
    showTotals(sbRepTimesWid->value(), sbRepTimesHei->value());
    // setChecked does not emit clicked, so setNewImage will not run; the flag and the preview box
    // are set by hand.
    cbNewImage->setChecked(false);
    newImage = false;
    cbPreview->setEnabled(true);
    updatePreview();
}

void DrawingInRepeatDlg::refreshTileRect(const QRect &r)
{
    const QRect z = grid.contentsRect(r);
    if (!z.isEmpty())
        emit refreshSig(z.x(), z.y(), z.width(), z.height());
}

void DrawingInRepeatDlg::mousePressedSlot(MouseEventPtr e)
{
    Tile *t = e ? grid.stepTileAt(e->x, e->y) : nullptr;
    if (!t)
        return;
    // A tile has two rectangles and both are redrawn; refreshTileRect skips one that is empty.
    refreshTileRect(t->posMain);
    refreshTileRect(t->posSecond);
    updatePreview();
}

void DrawingInRepeatDlg::zoomChangedSlot(double x, double y)
{
    grid.zoomX = x;
    grid.zoomY = y;
}

// Clears only the flags of the tiles; counts, mode and shift stay as they are.
void DrawingInRepeatDlg::btnResetClicked()
{
    if (!grid.layer)
        return;
    for (Tile &t : grid.layer->tileList) {
        t.visible = true;
        t.mirrorHor = t.mirrorVert = false;
        refreshTileRect(t.posMain);
    }
    updatePreview();
}

void DrawingInRepeatDlg::btnRandomClicked()
{
    if (!grid.layer)
        return;
    for (size_t i = 0; i < grid.layer->tileList.size(); ++i) {
        Tile &t = grid.layer->tileList[i];
        // The first tile stays unmirrored. For the others bit 0 mirrors horizontally and bit 1
        // vertically, so 2 is vertical only and 3 is both.
        const int r = i == 0 ? 0 : kp_rand() % 4;
        t.visible = true;
        t.mirrorHor = r & 1;
        t.mirrorVert = r & 2;
        refreshTileRect(t.posMain);
    }
    updatePreview();
}

void DrawingInRepeatDlg::btnBrowseClicked()
{
    emit browseRepeatImage();
}

void DrawingInRepeatDlg::loadRepeatImageSlot(const QString &path)
{
    KanvoxImage image;
    // Any result other than Loaded leaves the tiling as it was.
    if (loadRepeatImage(this, path, image) == RepeatImageLoad::Loaded)
        setTilesFromRepeatImage(image);
}

void DrawingInRepeatDlg::setTilesFromRepeatImage(const KanvoxImage &image)
{
    if (!doc || !doc->mainLayer)
        return;
    const int w = std::min(image.width(), maxRepeatImageSide), h = std::min(image.height(), maxRepeatImageSide);
    // The counts must be set first, so that the grid has its w by h tiles before the pixels are
    // turned into flags.
    setRepXY(w, h, true);
    if (grid.layer)
        setTilesFromRepeatPixels(image, w, h, grid.layer->tileList,
                                 [this](const Tile &t) { refreshTileRect(t.posMain); });
    updatePreview();
}

void DrawingInRepeatDlg::okBtnClicked()
{
    Layer *main = doc ? doc->mainLayer : nullptr;
    if (!main)
        return;
    Quiet q(this);
    // Written here even if live preview is on or off, because with new image checked updatePreview
    // has held the changes back.
    applyTilingToLayer(main);
    copyTileFlags(grid.layer, main);
    if (newImage) {
        // Recorded before the tiles become pixels, so that the step can be undone.
        doc->putUndoStackForLayer(main, ChangeLayerImage);
        if (doc->materializeMainLayerTiles()) {
            // The repeats are now part of the image, so the preview goes back to a single tile and
            // the controls are read anew before closing.
            resetTiling(grid.doc);
            updateFromLayer();
            close();
            return;
        }
        // No new image came about, so the entry just recorded is withdrawn. The code then goes on
        // like a plain OK: the tiling stays on the layer and the dialog stays open.
        emit takeBackUndoEntry();
    }
    notifyMainLayer();
}

void DrawingInRepeatDlg::cancelBtnClicked()
{
    close();
}

void DrawingInRepeatDlg::setNewImage()
{
    newImage = cbNewImage->isChecked();
    // Disabling keeps the check mark, so live preview resumes by itself when new image is switched
    // off again.
    cbPreview->setEnabled(!newImage);
    updatePreview();
}

void DrawingInRepeatDlg::setPreview()
{
    updatePreview();
}

// A quietDepth above 0 marks a change made by the dialog itself, which must not reload the
// controls.
void DrawingInRepeatDlg::layerChangedSlot(Layer *layer)
{
    // A hidden dialog keeps the counts the window's repeat switch reads;
    // showing it reads the layer afresh.
    if (quietDepth > 0 || !layer || layer->type != MainLayer || !isVisible())
        return;
    updateFromLayer();
}

void DrawingInRepeatDlg::tileConfigChangedOutsideDialog(Layer *layer)
{
    // The last test matters when the document has no main layer: a null layer would then equal it.
    if (!doc || layer != doc->mainLayer || !layer)
        return;
    // The controls take the new tiling first, also while hidden, so that it
    // is written back unchanged.
    updateFromLayer();
    syncTilesFromLayer();
}

// Expects the caller to have checked doc and its main layer.
void DrawingInRepeatDlg::syncTilesFromLayer()
{
    Quiet q(this);
    applyTilingToLayer(doc->mainLayer);
    // Called directly because the offset box sends no signal for an unchanged number, while the
    // main layer's size, and with it the scaled preview shift, may have changed.
    offsetChanged(offsetValue);
    setPreviewTiling();
    // The flags go from the layer to the grid here, the reverse of applyPreview and okBtnClicked.
    copyTileFlags(doc->mainLayer, grid.layer);
    notifyMainLayer();
}
