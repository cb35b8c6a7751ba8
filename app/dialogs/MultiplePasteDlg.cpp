/*
 * Fills the current layer, if it is not the main layer, with a grid of copies of its own image.
 * showForCurrentLayer() activates the dialog and updateFromLayer() captures the layer's image and
 * mask; later layouts start from that capture, so repeated previews do not build on each other.
 * Changed controls lead to update(), which adjusts the small tile grid and, while a preview runs,
 * lays out again through layOut() and putIntoLayer(). OK first puts the source back, then records
 * an undo entry and writes the result. Closing or hiding ends the session and takes a running
 * preview back.
 */
#include "dialogs/MultiplePasteDlg.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "image/MaskUtils.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QVBoxLayout>

namespace {

// The two captions of btnPreview: btnPreviewClicked() switches to the running one, and
// endPreview() switches back.
constexpr int msgPreview = 158;
constexpr int msgPreviewRunning = 26;
// The limit holds per axis, so the grid can reach 300 x 300 = 90000 copies, each with its own tile
// entry.
constexpr int maxCopies = 300;
// Upper bound of the offsets, and of the distances until updateDistanceRanges() narrows those to
// the main layer's size.
constexpr int maxOffset = 10000;

// The order matters: the constructor puts one other entry before these, so combo index i stands
// for 1/(i + 1), which is the divisor setOffsetX() and setOffsetY() use. Index 3, for example, is
// "1/4".
const char *const kFractionEntries[] = {"1/2", "1/3", "1/4", "1/5", "1/6", "1/7", "1/8"};

// The id is what idClicked later hands to the mode setters, so it must equal the mode value that
// settings() passes on to the layout.
QRadioButton *iconRadio(QWidget *parent, QButtonGroup *group, const char *name, const char *icon, int id)
{
    auto *b = new QRadioButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(QIcon(iconPathForName(icon)));
    b->setIconSize(QSize(22, 22));
    group->addButton(b, id);
    return b;
}

QGroupBox *group(QWidget *parent, const char *name)
{
    auto *g = new QGroupBox(parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

QLabel *label(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

SpinBoxTrampoline *spin(QWidget *parent, const char *name, int lo, int hi, int value)
{
    auto *s = new SpinBoxTrampoline(parent);
    s->setObjectName(QString::fromLatin1(name));
    // The range comes before the value because a spin box clamps a new value to the range it has
    // at that moment.
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

// The names of one axis box's widgets, horizontal or vertical.
struct AxisNames {
    // setupUi() fills this struct by position from brace lists, so reordering or inserting a field
    // means changing both lists there. Nearly all members share one type, and the compiler would
    // not notice a swap.
    const char *box, *sel, *selVal, *times, *timesBox, *offBox, *offCombo, *offLabel, *offSpin, *distLabel,
        *distSpin, *alignBox, *align[3], *alignIcon[3];
};

// Plain pointers that own nothing: the widgets belong to their Qt parents, and setupUi() copies
// the pointers into the dialog's members before this struct goes out of scope.
struct AxisWidgets {
    QGroupBox *box, *offBox, *alignBox;
    QLabel *sel, *selVal, *times, *offLabel, *distLabel;
    SpinBoxTrampoline *timesBox, *offSpin, *distSpin;
    QComboBox *offCombo;
    QRadioButton *align[3];
    QButtonGroup *alignGroup;
};

// Builds the same box for either axis, so that both stay alike: size, copy count, offset group,
// distance and alignment from top to bottom. Only the object names and icons differ, and the
// caller sets the visible texts.
AxisWidgets axisBox(QDialog *dialog, const AxisNames &n)
{
    AxisWidgets a{};
    a.box = group(dialog, n.box);
    auto *grid = new QGridLayout(a.box);
    a.sel = label(a.box, n.sel);
    a.selVal = label(a.box, n.selVal);
    a.selVal->setText(QStringLiteral("0"));
    grid->addWidget(a.sel, 0, 0);
    grid->addWidget(a.selVal, 0, 1);
    a.times = label(a.box, n.times);
    a.times->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    a.timesBox = spin(a.box, n.timesBox, 1, maxCopies, 1);
    grid->addWidget(a.times, 1, 0);
    grid->addWidget(a.timesBox, 1, 1);

    a.offBox = group(a.box, n.offBox);
    auto *off = new QGridLayout(a.offBox);
    a.offCombo = new QComboBox(a.offBox);
    a.offCombo->setObjectName(QString::fromLatin1(n.offCombo));
    a.offLabel = label(a.offBox, n.offLabel);
    a.offSpin = spin(a.offBox, n.offSpin, 0, maxOffset, 0);
    off->addWidget(a.offCombo, 0, 0, 1, 2);
    off->addWidget(a.offLabel, 1, 0);
    off->addWidget(a.offSpin, 1, 1);
    grid->addWidget(a.offBox, 2, 0, 1, 2);

    a.distLabel = label(a.box, n.distLabel);
    a.distSpin = spin(a.box, n.distSpin, 0, maxOffset, 0);
    grid->addWidget(a.distLabel, 3, 0);
    grid->addWidget(a.distSpin, 3, 1);

    a.alignBox = group(a.box, n.alignBox);
    auto *align = new QHBoxLayout(a.alignBox);
    // The button group gets the dialog as parent, while the radio buttons sit in the box. The ids
    // 0, 1 and 2 follow the order of n.align and arrive unchanged in setAlignHorMode() or
    // setAlignVertMode().
    a.alignGroup = new QButtonGroup(dialog);
    for (int i = 0; i < 3; ++i) {
        a.align[i] = iconRadio(a.alignBox, a.alignGroup, n.align[i], n.alignIcon[i], i);
        align->addWidget(a.align[i]);
    }
    a.align[0]->setChecked(true);
    grid->addWidget(a.alignBox, 4, 0, 1, 2);
    return a;
}

} // namespace

// Creates the widgets, object names and layouts, but no visible texts and no signal connections;
// the constructor adds those. The buttons checked here all have id 0.
void Ui::MultiplePasteDialogUI::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("MultiplePasteDialogUI"));
    dialog->resize(506, 484);
    auto *top = new QHBoxLayout(dialog);
    auto *left = new QVBoxLayout;
    top->addLayout(left);

    auto *modes = new QHBoxLayout;
    gbRepMode = group(dialog, "gbRepMode");
    auto *repLayout = new QHBoxLayout(gbRepMode);
    bgRepMode = new QButtonGroup(dialog);
    bgRepMode->setObjectName(QStringLiteral("bgRepMode"));
    rbNormal = iconRadio(gbRepMode, bgRepMode, "rbNormal", "repeat-block", 0);
    rbBrick = iconRadio(gbRepMode, bgRepMode, "rbBrick", "repeat-brick", 1);
    rbDrop = iconRadio(gbRepMode, bgRepMode, "rbDrop", "repeat-drop", 2);
    for (QRadioButton *b : {rbNormal, rbBrick, rbDrop})
        repLayout->addWidget(b);
    rbNormal->setChecked(true);
    gbDistanceMode = group(dialog, "gbDistanceMode");
    auto *distLayout = new QHBoxLayout(gbDistanceMode);
    bgDistanceMode = new QButtonGroup(dialog);
    bgDistanceMode->setObjectName(QStringLiteral("bgDistanceMode"));
    rbModDist1 = iconRadio(gbDistanceMode, bgDistanceMode, "rbModDist1", "motif-distance1", 0);
    rbModDist2 = iconRadio(gbDistanceMode, bgDistanceMode, "rbModDist2", "motif-distance2", 1);
    distLayout->addWidget(rbModDist1);
    distLayout->addWidget(rbModDist2);
    rbModDist1->setChecked(true);
    modes->addWidget(gbRepMode);
    modes->addWidget(gbDistanceMode);
    left->addLayout(modes);

    const AxisWidgets h = axisBox(dialog, {"gbHorizontal", "lbSelWidth", "lbSelWidthVal", "lbPasteTimes",
                                           "sbPasteTimesWid", "bgOffHor", "cbOffWid", "lbOffHor", "sbOffsetHor",
                                           "lbDistanceHor", "sbDistanceHor", "gbAlignHor",
                                           {"rbMLH", "rbMCH", "rbMRH"},
                                           {"motif-horiz-left", "motif-horiz-center", "motif-horiz-right"}});
    const AxisWidgets v = axisBox(dialog, {"gbVertical", "lbSelHeight", "lbSelHeightVal", "lbPasteTimes_2",
                                           "sbPasteTimesHei", "bgOffVert", "cbOffHei", "lbOffVert", "sbOffsetVert",
                                           "lbDistanceVert", "sbDistanceVert", "gbAlignVert",
                                           {"rbMTV", "rbMCV", "rbMBV"},
                                           {"motif-vert-up", "motif-vert-center", "motif-vert-down"}});
    // The two local structs are unpacked into the members that the rest of the dialog uses. A
    // widget added to AxisWidgets needs a line here for each axis, or its member stays unset.
    gbHorizontal = h.box, lbSelWidth = h.sel, lbSelWidthVal = h.selVal, lbPasteTimes = h.times;
    sbPasteTimesWid = h.timesBox, bgOffHor = h.offBox, cbOffWid = h.offCombo, lbOffHor = h.offLabel;
    sbOffsetHor = h.offSpin, lbDistanceHor = h.distLabel, sbDistanceHor = h.distSpin, gbAlignHor = h.alignBox;
    rbMLH = h.align[0], rbMCH = h.align[1], rbMRH = h.align[2], bgAlignHor = h.alignGroup;
    gbVertical = v.box, lbSelHeight = v.sel, lbSelHeightVal = v.selVal, lbPasteTimes_2 = v.times;
    sbPasteTimesHei = v.timesBox, bgOffVert = v.offBox, cbOffHei = v.offCombo, lbOffVert = v.offLabel;
    sbOffsetVert = v.offSpin, lbDistanceVert = v.distLabel, sbDistanceVert = v.distSpin, gbAlignVert = v.alignBox;
    rbMTV = v.align[0], rbMCV = v.align[1], rbMBV = v.align[2], bgAlignVert = v.alignGroup;
    bgAlignHor->setObjectName(QStringLiteral("bgAlignHor"));
    bgAlignVert->setObjectName(QStringLiteral("bgAlignVert"));
    auto *axes = new QHBoxLayout;
    axes->addWidget(gbHorizontal);
    axes->addWidget(gbVertical);
    left->addLayout(axes);
    left->addStretch();

    auto *buttons = new QHBoxLayout;
    // Each call appends to the row, so the order of the calls is the order on screen; the stretch
    // between them pushes OK, preview and close to the right.
    auto button = [&](const char *name) {
        auto *b = new QPushButton(dialog);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    btnBrowseRepeatImage = button("btnBrowseRepeatImage");
    buttons->addStretch();
    btnOK = button("btnOK");
    btnPreview = button("btnPreview");
    btnClose = button("btnClose");
    left->addLayout(buttons);

    auto *right = new QVBoxLayout;
    gbPreview = group(dialog, "gbPreview");
    gbPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    right->addWidget(gbPreview, 1);
    sizeGrip = new QSizeGrip(dialog);
    sizeGrip->setObjectName(QStringLiteral("sizeGrip"));
    right->addWidget(sizeGrip, 0, Qt::AlignBottom | Qt::AlignRight);
    top->addLayout(right, 1);
}

MultiplePasteDlg::MultiplePasteDlg(QWidget *parent, ViewWindow *app_, const char *name, int flags, KanvoxDoc *doc_)
    : QDialog(parent), app(app_), doc(nullptr)
{
    setupUi(this);
    setObjectName(QString::fromLatin1(name ? name : "multiple paste dlg"));
    setModal(flags != 0);

    setWindowTitle(getMessage(99));
    const QString colon = QStringLiteral(":");
    gbRepMode->setTitle(getMessage(142));
    gbDistanceMode->setTitle(getMessage(617));
    gbHorizontal->setTitle(getMessage(46));
    gbVertical->setTitle(getMessage(47));
    lbSelWidth->setText(getMessage(23) + colon);
    lbSelHeight->setText(getMessage(22) + colon);
    lbPasteTimes->setText(getMessage(101) + colon);
    lbPasteTimes_2->setText(getMessage(101) + colon);
    for (QGroupBox *g : {bgOffHor, bgOffVert})
        g->setTitle(getMessage(100));
    // Entry 0 stands for a freely typed offset and the fractions follow it. Both setOffset
    // functions treat index 0 as manual entry.
    for (QComboBox *c : {cbOffWid, cbOffHei}) {
        c->addItem(getMessage(146));
        for (const char *f : kFractionEntries)
            c->addItem(QString::fromLatin1(f));
    }
    lbOffHor->setText(getMessage(147));
    lbOffVert->setText(getMessage(147));
    lbDistanceHor->setText(getMessage(173) + colon);
    lbDistanceVert->setText(getMessage(173) + colon);
    gbAlignHor->setTitle(getMessage(174));
    gbAlignVert->setTitle(getMessage(174));
    btnBrowseRepeatImage->setText(getMessage(265));
    btnOK->setText(getMessage(3));
    btnOK->setAutoDefault(true);
    btnOK->setDefault(false);
    btnPreview->setText(getMessage(msgPreview));
    btnClose->setText(getMessage(86));

    grid = makeRepeatGrid(app, this, gbPreview);
    doc = doc_;
    connect(grid.view, &KanvoxView::mousePressSig, this, &MultiplePasteDlg::mousePressedSlot);
    connect(grid.view, &KanvoxView::zoomChanged, this, &MultiplePasteDlg::zoomChangedSlot);
    connect(this, &MultiplePasteDlg::refreshSig, grid.view, qOverload<int, int, int, int>(&KanvoxView::refresh));

    sbDistanceHor->setValue(0);
    sbDistanceVert->setValue(0);
    // Both offset groups start disabled because the repeat mode checked at the start has id 0;
    // setRepMode() enables one of them for mode 1 or 2.
    bgOffHor->setEnabled(false);
    bgOffVert->setEnabled(false);
    updateRepeatPreview();
    setDistanceMode(0);

    // The control signals are connected only after the starting values are set, so the setters
    // above run none of these slots. idClicked and activated also report only the user's actions,
    // whereas valueChanged fires for setValue() in code too, and several methods below count on
    // that.
    connect(bgRepMode, &QButtonGroup::idClicked, this, &MultiplePasteDlg::setRepMode);
    connect(bgDistanceMode, &QButtonGroup::idClicked, this, &MultiplePasteDlg::setDistanceMode);
    connect(bgAlignHor, &QButtonGroup::idClicked, this, &MultiplePasteDlg::setAlignHorMode);
    connect(bgAlignVert, &QButtonGroup::idClicked, this, &MultiplePasteDlg::setAlignVertMode);
    connect(sbDistanceHor, qOverload<int>(&QSpinBox::valueChanged), this, &MultiplePasteDlg::distHorChanged);
    connect(sbDistanceVert, qOverload<int>(&QSpinBox::valueChanged), this, &MultiplePasteDlg::distVertChanged);
    connect(sbPasteTimesWid, qOverload<int>(&QSpinBox::valueChanged), this, &MultiplePasteDlg::pasteTimes);
    connect(sbPasteTimesHei, qOverload<int>(&QSpinBox::valueChanged), this, &MultiplePasteDlg::pasteTimes);
    connect(sbOffsetHor, qOverload<int>(&QSpinBox::valueChanged), this, &MultiplePasteDlg::offsetChanged);
    connect(sbOffsetVert, qOverload<int>(&QSpinBox::valueChanged), this, &MultiplePasteDlg::offsetChanged);
    connect(cbOffWid, qOverload<int>(&QComboBox::activated), this, &MultiplePasteDlg::setOffsetX);
    connect(cbOffHei, qOverload<int>(&QComboBox::activated), this, &MultiplePasteDlg::setOffsetY);
    connect(btnOK, &QPushButton::clicked, this, &MultiplePasteDlg::btnOkClicked);
    connect(btnPreview, &QPushButton::clicked, this, &MultiplePasteDlg::btnPreviewClicked);
    connect(btnClose, &QPushButton::clicked, this, &MultiplePasteDlg::close);
    connect(btnBrowseRepeatImage, &QPushButton::clicked, this, &MultiplePasteDlg::btnBrowseRepeatImageClicked);
    listenToLayers(true);
    if (doc)
        connect(doc, &KanvoxDoc::transProtColorsChanged, this, &MultiplePasteDlg::doUpdate);
    // No source has been captured yet, so this shows sizes of 0 and disables OK and preview until
    // showForCurrentLayer() finds a usable layer.
    updateLabels();
}

// The view is deleted by hand ahead of grid.doc. Left to the base class as a child widget, it
// would be destroyed after this body and so outlive that document.
MultiplePasteDlg::~MultiplePasteDlg()
{
    listenToLayers(false);
    if (grid.view) {
        grid.view->setParent(nullptr);
        delete grid.view;
    }
    delete grid.doc;
}

// Switches the reaction to layerChanged on and off. The dialog's own writes to the layer are
// bracketed by off and on, and the unique connection keeps a repeated "on" from running the slot
// twice per signal.
void MultiplePasteDlg::listenToLayers(bool on)
{
    if (!doc)
        return;
    if (on)
        connect(doc, &KanvoxDoc::layerChanged, this, &MultiplePasteDlg::layerChangedSlot, Qt::UniqueConnection);
    else
        disconnect(doc, &KanvoxDoc::layerChanged, this, &MultiplePasteDlg::layerChangedSlot);
}

MultiplePasteSettings MultiplePasteDlg::settings() const
{
    MultiplePasteSettings s;
    s.nx = sbPasteTimesWid->value();
    s.ny = sbPasteTimesHei->value();
    s.dx = sbDistanceHor->value();
    s.dy = sbDistanceVert->value();
    s.distanceMode = distanceMode;
    s.alignHor = alignHorMode;
    s.alignVert = alignVertMode;
    s.repMode = repMode;
    s.ox = sbOffsetHor->value();
    s.oy = sbOffsetVert->value();
    return s;
}

void MultiplePasteDlg::showForCurrentLayer()
{
    if (!doc)
        return;
    // This has to be set before updateFromLayer(), which refuses to capture anything while the
    // dialog is inactive. A pending resize is then applied before the capture, so the source is
    // the layer in its final size.
    active = true;
    doc->clearCurrentLayerResizeable();
    doc->applyCurrentLayerResize(true);
    // Paired with the release in deactivate(), which happens only while active is set.
    doc->setProtectLayer(true, false);
    hasPasteImage = updateFromLayer(doc->currentLayer());
    updateLabels();
    show();
}

// Captures the layer as the new source and returns whether there is one. A null layer, the main
// layer and a layer without area give false, with the old source already dropped. While inactive
// it returns false and leaves the old source alone.
bool MultiplePasteDlg::updateFromLayer(Layer *l)
{
    if (!active)
        return false;
    // A running preview is taken back: it was never recorded, so it must
    // not stay in the layer as a change without an undo entry.
    endPreview(true);
    sourceLayer = nullptr;
    pasteImage = KanvoxImage();
    pasteMask = QImage();
    if (!l || l == doc->mainLayer || l->imageWidth() <= 0 || l->imageHeight() <= 0)
        return false;
    sourceLayer = l;
    pasteImage = l->imageBuf;
    // Remembers whether the layer really used a mask, because pasteMask may be a generated one;
    // restoreSource() then does not hand a made-up mask to a layer that had none.
    sourceHasMask = l->useMask;
    if (l->useMask && l->mask.width() >= l->imageWidth() && l->mask.height() >= l->imageHeight()) {
        pasteMask = l->mask;
    } else {
        // Without a mask that covers the whole image, a full one takes its place, so the layout
        // gets a mask at least as large as the source in both cases.
        pasteMask = newMonoMask(l->imageWidth(), l->imageHeight());
        pasteMask.fill(0xff);
    }
    updateRepeatPreview();
    return true;
}

void MultiplePasteDlg::layerChangedSlot(Layer *)
{
    // The layout is written into the current layer, so the source is
    // always the current layer, whichever layer the document names.
    hasPasteImage = updateFromLayer(doc->currentLayer());
    updateLabels();
}

void MultiplePasteDlg::updateLabels()
{
    if (hasPasteImage) {
        lbSelWidthVal->setText(QString::number(pasteImage.width()));
        lbSelHeightVal->setText(QString::number(pasteImage.height()));
        // The distances and the fractional offsets depend on the source size, so a new source
        // recomputes them. With "1/2" chosen, going from a 64 to a 40 pixel wide source moves the
        // offset from 32 to 20.
        updateDistanceRanges();
        setOffsetX(cbOffWid->currentIndex());
        setOffsetY(cbOffHei->currentIndex());
    } else {
        lbSelWidthVal->setText(QStringLiteral("0"));
        lbSelHeightVal->setText(QStringLiteral("0"));
    }
    btnOK->setEnabled(hasPasteImage);
    btnPreview->setEnabled(hasPasteImage);
}

void MultiplePasteDlg::updateDistanceRanges()
{
    if (pasteImage.isNull() || !doc || !doc->mainLayer)
        return;
    const QRect main = doc->mainLayer->pos;
    sbDistanceHor->setRange(0, std::max(0, main.width()));
    sbDistanceVert->setRange(0, std::max(0, main.height()));
    // In mode 0 the distance starts at the source size, so neighbouring copies touch. The spin box
    // clamps it: a source 200 wide over a main layer 128 wide gives 128, and distHorChanged() then
    // disables the horizontal alignment because 128 is less than 200.
    if (distanceMode == 0) {
        sbDistanceHor->setValue(pasteImage.width());
        sbDistanceVert->setValue(pasteImage.height());
    }
}

// This hides QWidget::update() and is no repaint request: inside this class a plain update()
// adjusts the grid and, during a preview, rewrites the layer.
void MultiplePasteDlg::update()
{
    updateRepeatPreview();
    if (previewActive)
        doMultiplePaste();
}

void MultiplePasteDlg::setRepMode(int id)
{
    repMode = id;
    // Mode 1 shifts along the horizontal axis and mode 2 along the vertical one, so at most one
    // offset group is enabled. updateRepeatPreview() makes the same choice.
    bgOffHor->setEnabled(id == 1);
    bgOffVert->setEnabled(id == 2);
    update();
}

void MultiplePasteDlg::setDistanceMode(int id)
{
    const bool wasPreviewing = previewActive;
    // The spin box changes below each reach update() through their slots. With the flag cleared
    // they touch only the grid, and the single update() at the end lays out once with both
    // distances final.
    previewActive = false;
    distanceMode = id;
    if (!pasteImage.isNull())
        updateDistanceRanges();
    const bool pitch = id == 0;
    gbAlignHor->setEnabled(pitch);
    gbAlignVert->setEnabled(pitch);
    // Leaving mode 0 sets the distances to 0, and the slots store that 0 as the last distance. On
    // the way back, updateDistanceRanges() has just set the source size, say 64, and the slot has
    // stored it, so 64 is what this line sets, not an earlier typed value.
    sbDistanceHor->setValue(pitch ? lastDistHor : 0);
    sbDistanceVert->setValue(pitch ? lastDistVert : 0);
    previewActive = wasPreviewing;
    update();
}

void MultiplePasteDlg::setAlignHorMode(int id)
{
    alignHorMode = id;
    update();
}

void MultiplePasteDlg::setAlignVertMode(int id)
{
    alignVertMode = id;
    update();
}

void MultiplePasteDlg::distHorChanged(int value)
{
    lastDistHor = value;
    // Alignment needs a distance at least as large as the source: with a source 64 wide, 64 keeps
    // the group enabled and 63 disables it.
    if (distanceMode == 0)
        gbAlignHor->setEnabled(value >= pasteImage.width());
    update();
}

void MultiplePasteDlg::distVertChanged(int value)
{
    lastDistVert = value;
    if (distanceMode == 0)
        gbAlignVert->setEnabled(value >= pasteImage.height());
    update();
}

void MultiplePasteDlg::pasteTimes(int)
{
    update();
}

void MultiplePasteDlg::offsetChanged(int)
{
    update();
}

void MultiplePasteDlg::doUpdate()
{
    update();
}

void MultiplePasteDlg::setOffsetX(int index)
{
    if (index <= 0) {
        sbOffsetHor->setEnabled(true);
        return;
    }
    // Whole pixels, rounded down: a width of 50 with "1/4" (index 3) gives 50 / 4 = 12. The box is
    // locked while a fraction is chosen, and index 0 unlocks it with its last value kept.
    sbOffsetHor->setValue(pasteImage.width() / (index + 1));
    sbOffsetHor->setEnabled(false);
    update();
}

void MultiplePasteDlg::setOffsetY(int index)
{
    if (index <= 0) {
        sbOffsetVert->setEnabled(true);
        return;
    }
    sbOffsetVert->setValue(pasteImage.height() / (index + 1));
    sbOffsetVert->setEnabled(false);
    update();
}

void MultiplePasteDlg::zoomChangedSlot(double x, double y)
{
    grid.zoomX = x;
    grid.zoomY = y;
}

void MultiplePasteDlg::refreshCell(const QRect &r)
{
    // Turns a rectangle of the grid's image into view coordinates; an empty result sends no
    // refresh.
    const QRect z = grid.contentsRect(r);
    if (!z.isEmpty())
        emit refreshSig(z.x(), z.y(), z.width(), z.height());
}

void MultiplePasteDlg::mousePressedSlot(MouseEventPtr e)
{
    Tile *t = e ? grid.stepTileAt(e->x, e->y) : nullptr;
    if (!t)
        return;
    // A tile can show in two places, so both of its rectangles are refreshed before the layer
    // itself is laid out again.
    refreshCell(t->posMain);
    refreshCell(t->posSecond);
    update();
}

void MultiplePasteDlg::btnBrowseRepeatImageClicked()
{
    emit browseRepeatImage();
}

void MultiplePasteDlg::loadRepeatImageSlot(const QString &path)
{
    KanvoxImage image;
    // With any other result the counts and the tiles stay as they were.
    if (loadRepeatImage(this, path, image) == RepeatImageLoad::Loaded)
        applyRepeatImage(image);
}

void MultiplePasteDlg::applyRepeatImage(const KanvoxImage &image)
{
    if (!grid.layer)
        return;
    // One pixel of the image stands for one copy, at most 100 per axis: an image of 120 x 8 pixels
    // gives 100 x 8 copies.
    const int nx = std::min(image.width(), 100), ny = std::min(image.height(), 100);
    // One layout at the end, not one per count.
    const bool wasPreviewing = previewActive;
    previewActive = false;
    sbPasteTimesWid->setValue(nx);
    sbPasteTimesHei->setValue(ny);
    // The grid must have its nx by ny entries before the pixels are turned into tiles.
    updateRepeatPreview();
    setTilesFromRepeatPixels(image, nx, ny, grid.layer->tileList, [this](const Tile &t) { refreshCell(t.posMain); });
    previewActive = wasPreviewing;
    update();
}

void MultiplePasteDlg::updateRepeatPreview()
{
    if (!grid.doc || !grid.layer)
        return;
    // The grid follows the counts even without a source, so that it always
    // holds one entry per copy.
    const int w = pasteImage.width(), h = pasteImage.height();
    const int64_t cw = grid.layer->imageWidth(), ch = grid.layer->imageHeight();
    Fraction fx, fy;
    if (repMode == 1 && w > 0)
        fx = Fraction{cw * sbOffsetHor->value(), w};
    // The offset is scaled from source pixels to grid cells and kept as a fraction. With a cell 20
    // high, a source 64 high and an offset of 16, the shift is 20 * 16 / 64 = 5. The size check
    // keeps the denominator above 0 when there is no source.
    if (repMode == 2 && h > 0)
        fy = Fraction{ch * sbOffsetVert->value(), h};
    grid.doc->setMainLayerTiling(sbPasteTimesWid->value(), sbPasteTimesHei->value(), fx, fy, false);
}

// Computes the result into image and mask without touching the layer, so a caller can still decide
// about undo. The grid is brought up to date first because its tile list goes into the layout.
// Only running out of memory shows a warning.
bool MultiplePasteDlg::layOut(KanvoxImage &image, QImage &mask)
{
    if (!hasPasteImage || !grid.layer || !doc || !doc->currentLayer())
        return false;
    updateRepeatPreview();
    const MultiplePasteResult r = layOutMultiplePaste(settings(), pasteImage, pasteMask, grid.layer->tileList,
                                                      doc->currentLayer()->transColors, image, mask);
    if (r == MultiplePasteResult::OutOfMemory)
        warnResultOutOfMemory(this);
    return r == MultiplePasteResult::Done;
}

void MultiplePasteDlg::putIntoLayer(const KanvoxImage &image, const QImage &mask)
{
    Layer *current = doc->currentLayer();
    // A layerChanged raised by this write would otherwise reach layerChangedSlot(), which would
    // end the preview and take the finished grid of copies as the new source.
    listenToLayers(false);
    current->setGeometry(Layer::RectangleG);
    // The old rectangle is kept because the new image may change the layer's size; the refresh
    // gets both the old and the new area.
    const QRect before = current->pos;
    doc->setCurrentLayerImage(image, &mask);
    doc->emitRefreshLayer(before, doc->currentLayer()->pos, 3);
    listenToLayers(true);
}

bool MultiplePasteDlg::doMultiplePaste()
{
    KanvoxImage image;
    QImage mask;
    if (!layOut(image, mask))
        return false;
    putIntoLayer(image, mask);
    return true;
}

void MultiplePasteDlg::btnPreviewClicked()
{
    if (previewActive) {
        endPreview(true);
        return;
    }
    if (!hasPasteImage)
        return;
    // From here until endPreview(), every update() writes a fresh layout into the layer.
    previewActive = true;
    btnPreview->setText(getMessage(msgPreviewRunning));
    // Nothing is recorded for a preview; OK records.
    doMultiplePaste();
}

void MultiplePasteDlg::btnOkClicked()
{
    // The source goes back first, so that the undo entry holds it; the
    // same inputs then give the previewed bytes again.
    endPreview(true);
    KanvoxImage image;
    QImage mask;
    if (layOut(image, mask)) {
        doc->putUndoStack(ChangeLayerImage);
        putIntoLayer(image, mask);
    }
    // The dialog closes even when nothing was laid out. Closing runs deactivate(), but
    // previewActive is already false, so the result just written is not taken back.
    close();
}

void MultiplePasteDlg::btnCloseClicked()
{
    close();
}

// Does nothing without a running preview, so callers need not check first. The flag is cleared
// before the source goes back.
void MultiplePasteDlg::endPreview(bool restore)
{
    if (!previewActive)
        return;
    btnPreview->setText(getMessage(msgPreview));
    previewActive = false;
    if (restore)
        restoreSource();
}

void MultiplePasteDlg::restoreSource()
{
    Layer *current = doc ? doc->currentLayer() : nullptr;
    // The write goes to whichever layer is current, so it happens only while that is still the
    // layer the source came from; otherwise the old image would land in a different layer.
    if (!current || current != sourceLayer || pasteImage.isNull())
        return;
    listenToLayers(false);
    const QRect before = current->pos;
    doc->setCurrentLayerImage(pasteImage, sourceHasMask ? &pasteMask : nullptr);
    doc->emitRefreshLayer(before, doc->currentLayer()->pos, 3);
    listenToLayers(true);
}

// Runs from both the close and the hide event, often twice for one closing. The second pass finds
// active and previewActive cleared, so the protection is released once and nothing is restored
// again.
void MultiplePasteDlg::deactivate()
{
    if (active && doc)
        doc->setProtectLayer(false, false);
    active = false;
    endPreview(true);
}

void MultiplePasteDlg::closeEvent(QCloseEvent *e)
{
    deactivate();
    QDialog::closeEvent(e);
}

void MultiplePasteDlg::hideEvent(QHideEvent *e)
{
    deactivate();
    QDialog::hideEvent(e);
}
