/*
 * Builds the selection option panel, turns its boxes and buttons into blend modes, and passes
 * alignment and position edits on to the SelectWindow. Data runs both ways: a layer change arrives
 * in layerChangedSlot, which fills and enables the boxes, while clicks and typing leave through
 * the slots connected at the end of the constructor. The two directions must stay apart, so shown
 * positions are set with signals blocked. The two transparency boxes share one set of blend
 * buttons, so their modes are either 0 or equal.
 */
#include "tools/SelectProp.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "widgets/MarginAndSpacing.h"
#include "widgets/SpinBoxTrampoline.h"
#include "tools/ToolHost.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {

using PlainGrid = MarginAndSpacing<QGridLayout, 0, 0, 0, 0, 0, 0>;
using PlainHBox = MarginAndSpacing<QHBoxLayout, 0, 0, 0, 0, 0, 0>;
using PlainButton = MarginAndSpacing<QPushButton, 0, 0, 0, 0, 0, 0>;

// The button belongs to its Qt parent, which deletes it; callers keep a plain pointer. The same
// holds for the two helpers below.
QPushButton *iconButton(const char *icon, const char *name, QWidget *parent)
{
    auto *b = new PlainButton(QIcon(iconPathForName(icon)), QString(), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QSpinBox *positionBox(const char *name, QWidget *parent)
{
    auto *s = new SpinBoxTrampolineTemplate<QSpinBox>(parent);
    s->setObjectName(QString::fromLatin1(name));
    // QSpinBox starts with a range of 0 to 99 and clamps setValue to it, so without this line a
    // position of -5 would show as 0.
    s->setRange(-9999999, 9999999);
    return s;
}

QLabel *positionLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// Limit for setPosX and setPosY, tighter than the range of the spin boxes: 262139 is shown, 262140
// is dropped although the box itself would take it.
constexpr int shownPositionLimit = 262139;

} // namespace

SelectProp::SelectProp(SelectWindow *app, KanvoxDoc *document, QWidget *parent, const char *name)
    : PropWidgetWrapper<QWidget>(parent), app(app), doc(document)
{
    setObjectName(QString::fromLatin1(name));
    setStyleSheet(QStringLiteral(
        "QPushButton { padding-top: 0px; padding-bottom: 0px; padding-left: 0px, padding-right: 0px}"));

    firstTransparencyBox = new QCheckBox(getMessage(780), this);
    firstTransparencyBox->setObjectName(QStringLiteral("firstTransparencyBox"));
    firstTransparencyBox->setChecked(true);
    secondTransparencyBox = new QCheckBox(getMessage(30), this);
    secondTransparencyBox->setObjectName(QStringLiteral("secondTransparencyBox"));
    repeatResizeBox = new QCheckBox(getMessage(254), this);
    repeatResizeBox->setObjectName(QStringLiteral("repeatResizeBox"));

    auto *blendGroup = new QGroupBox(this);
    blendGroup->setObjectName(QStringLiteral("blendGroup"));
    QFont tiny = blendGroup->font();
    tiny.setPixelSize(1);
    blendGroup->setFont(tiny);
    blendGroup->setStyleSheet(QStringLiteral("QGroupBox{padding-top:15px; margin-top:-15px}"));
    auto *blendBox = new PlainHBox(blendGroup);
    auto radio = [blendGroup, blendBox](const char *icon, int tip, const char *name) {
        // Radio buttons with the same parent exclude each other in Qt, so having blendGroup as
        // parent is what lets one blend switch the others off.
        auto *r = new QRadioButton(blendGroup);
        r->setObjectName(QString::fromLatin1(name));
        r->setIcon(QIcon(iconPathForName(icon)));
        r->setToolTip(getMessage(tip));
        // A click on a blend button leaves the keyboard focus where it was.
        r->setFocusPolicy(Qt::NoFocus);
        blendBox->addWidget(r);
        return r;
    };
    blendAverageButton = radio("transparency", 636, "blendAverageButton");
    blendAddButton = radio("list-add", 190, "blendAddButton");
    blendDifferenceButton = radio("list-remove", 851, "blendDifferenceButton");
    // A blend must be chosen from the start: with none checked, modeOf returns 0 even for a
    // checked box.
    blendAverageButton->setChecked(true);

    alignLeftButton = iconButton("align-left", "alignLeftButton", this);
    alignRightButton = iconButton("align-right", "alignRightButton", this);
    alignBottomButton = iconButton("align-bottom", "alignBottomButton", this);
    alignTopButton = iconButton("align-top", "alignTopButton", this);
    alignCenterXButton = iconButton("align-centerX", "alignCenterXButton", this);
    alignCenterYButton = iconButton("align-centerY", "alignCenterYButton", this);

    // The grid mirrors its columns in a right-to-left layout, so the colon goes on the side that
    // faces the spin box. The direction is read once; a later change leaves the texts as they are.
    const bool rtl = isRightToLeft();
    posXLabel = positionLabel(rtl ? QStringLiteral(":X") : QStringLiteral("X:"), "posXLabel", this);
    posYLabel = positionLabel(rtl ? QStringLiteral(":Y") : QStringLiteral("Y:"), "posYLabel", this);
    posXSpin = positionBox("posXSpin", this);
    posYSpin = positionBox("posYSpin", this);

    // Horizontal alignments run along row 3 and vertical ones down column 4; the position boxes
    // span columns 1 to 3, between their label and the vertical buttons.
    auto *grid = new PlainGrid(this);
    grid->addWidget(firstTransparencyBox, 0, 0, 1, 2);
    grid->addWidget(secondTransparencyBox, 0, 2, 1, 3);
    grid->addWidget(blendGroup, 1, 0, 1, 5);
    grid->addWidget(repeatResizeBox, 2, 0, 1, 5);
    grid->addWidget(alignLeftButton, 3, 0);
    grid->addWidget(alignCenterXButton, 3, 1);
    grid->addWidget(alignRightButton, 3, 2);
    grid->addWidget(alignTopButton, 3, 4);
    grid->addWidget(posXLabel, 4, 0);
    grid->addWidget(posXSpin, 4, 1, 1, 3);
    grid->addWidget(alignCenterYButton, 4, 4);
    grid->addWidget(posYLabel, 5, 0);
    grid->addWidget(posYSpin, 5, 1, 1, 3);
    grid->addWidget(alignBottomButton, 5, 4);

    // Connected last, so that the initial setChecked calls above start no redraw. qOverload picks
    // the int version, since Qt 5 has a second valueChanged that takes a QString.
    connect(posXSpin, qOverload<int>(&QSpinBox::valueChanged), this, &SelectProp::posXChanged);
    connect(posYSpin, qOverload<int>(&QSpinBox::valueChanged), this, &SelectProp::posYChanged);
    connect(firstTransparencyBox, &QCheckBox::toggled, this, &SelectProp::transparentButtonToggled);
    connect(secondTransparencyBox, &QCheckBox::toggled, this, &SelectProp::transparentButtonToggled);
    // Uses clicked, not toggled: layerChangedSlot sets this box from code, and setChecked emits
    // toggled but not clicked. Showing a layer's state therefore converts nothing.
    connect(repeatResizeBox, &QCheckBox::clicked, this, &SelectProp::resizedWithRepeatClicked);
    connect(alignLeftButton, &QPushButton::clicked, this, &SelectProp::alignLeftClicked);
    connect(alignRightButton, &QPushButton::clicked, this, &SelectProp::alignRightClicked);
    connect(alignTopButton, &QPushButton::clicked, this, &SelectProp::alignTopClicked);
    connect(alignBottomButton, &QPushButton::clicked, this, &SelectProp::alignBottomClicked);
    connect(alignCenterXButton, &QPushButton::clicked, this, &SelectProp::alignCenterXClicked);
    connect(alignCenterYButton, &QPushButton::clicked, this, &SelectProp::alignCenterYClicked);
}

SelectProp::~SelectProp() = default;

KanvoxDoc *SelectProp::document() const
{
    return doc;
}

// The box is tested before the blend, so a chosen blend alone turns no mode on. With difference
// chosen, a checked box gives 3 and an unchecked one 0.
int SelectProp::modeOf(const QCheckBox *box) const
{
    if (!box->isChecked())
        return 0;
    if (blendAverageButton->isChecked())
        return 1;
    if (blendAddButton->isChecked())
        return 2;
    if (blendDifferenceButton->isChecked())
        return 3;
    return 0;
}

int SelectProp::firstTransparencyMode() const
{
    return modeOf(firstTransparencyBox);
}

int SelectProp::secondTransparencyMode() const
{
    return modeOf(secondTransparencyBox);
}

void SelectProp::setTransparencyModes(int first, int second)
{
    // One blend has to serve both boxes: modes 1 and 3 select difference, and afterwards both
    // getters return 3. With 0 and 0 no button changes, so the last blend is kept for when a box
    // is checked again.
    const int blend = second != 0 ? second : first;
    if (blend == 1)
        blendAverageButton->setChecked(true);
    else if (blend == 2)
        blendAddButton->setChecked(true);
    else if (blend == 3)
        blendDifferenceButton->setChecked(true);
    // The blend is set before the boxes because a box that changes state emits toggled, which
    // calls redrawLayers; a mode read from then on already has the new blend. If both boxes
    // change, there are two redraws.
    firstTransparencyBox->setChecked(first != 0);
    secondTransparencyBox->setChecked(second != 0);
}

// An out-of-range value leaves the old number standing; it is not clamped to the limit.
void SelectProp::setPosX(int v)
{
    if (v < -shownPositionLimit || v > shownPositionLimit)
        return;
    // A shown position is no edit: it must not move the layer.
    const QSignalBlocker block(posXSpin);
    posXSpin->setValue(v);
}

void SelectProp::setPosY(int v)
{
    if (v < -shownPositionLimit || v > shownPositionLimit)
        return;
    const QSignalBlocker block(posYSpin);
    posYSpin->setValue(v);
}

// A layer that is not current changes neither the shown numbers nor the repeat box; it only
// decides whether the position boxes are enabled.
void SelectProp::layerChangedSlot(Layer *layer)
{
    if (!layer)
        return;
    KanvoxDoc *doc = document();
    const bool current = doc && layer == doc->currentLayer();
    // The boxes follow the current layer, also when a new, opened or
    // flattened picture makes the main layer current again.
    if (current && doc->mainLayer) {
        const QRect &frame = doc->mainLayer->pos;
        // Positions are shown from 1: a layer whose left column is 0 shows 1.
        setPosX(layer->pos.left() + 1);
        // Y counts upward from the bottom of the picture. With main layer rows 0 to 99, a layer
        // ending at row 99 shows 99 - 0 - 99 + 1 = 1, and one ending at row 89 shows 11.
        setPosY(frame.bottom() - frame.top() - layer->pos.bottom() + 1);
    }
    if (current && layer != doc->mainLayer) {
        repeatResizeBox->setEnabled(true);
        repeatResizeBox->setChecked(layer->isMoved());
        // A layer that is still resizeable keeps its position boxes locked until it counts as
        // moved.
        const bool movable = layer->isMoved() || !layer->isResizeable;
        posXSpin->setEnabled(movable);
        posYSpin->setEnabled(movable);
        return;
    }
    // After the return above, a current layer can only be the main layer.
    if (current)
        repeatResizeBox->setEnabled(false);
    posXSpin->setEnabled(!layer->isResizeable);
    posYSpin->setEnabled(!layer->isResizeable);
}

// Serves both transparency boxes, so the argument cannot tell which one changed and is ignored.
void SelectProp::transparentButtonToggled(bool)
{
    if (KanvoxDoc *doc = document())
        doc->redrawLayers();
}

// The two directions differ: switching on marks the current layer as moved right here, while
// switching off only emits a signal and leaves the conversion to its receiver.
void SelectProp::resizedWithRepeatClicked(bool on)
{
    if (!on) {
        emit signalConvertResizeRepeatLayerToNormal();
        return;
    }
    KanvoxDoc *doc = document();
    Layer *layer = doc ? doc->currentLayer() : nullptr;
    // Only a rectangular layer is marked; other geometries are left unchanged.
    if (layer && layer->geometry == Layer::RectangleG)
        layer->setMoved();
}

// The alignment slots differ only in the code they send: 0 left, 1 right, 2 top, 3 bottom, 4
// centre X, 5 centre Y. The codes are bare numbers, so they must stay in step with alignLayer.
void SelectProp::alignLeftClicked()
{
    if (app)
        app->alignLayer(0);
}

void SelectProp::alignRightClicked()
{
    if (app)
        app->alignLayer(1);
}

void SelectProp::alignTopClicked()
{
    if (app)
        app->alignLayer(2);
}

void SelectProp::alignBottomClicked()
{
    if (app)
        app->alignLayer(3);
}

void SelectProp::alignCenterXClicked()
{
    if (app)
        app->alignLayer(4);
}

void SelectProp::alignCenterYClicked()
{
    if (app)
        app->alignLayer(5);
}

// The number goes on as shown, counted from 1: a layer at column 0 is reported as 1, not 0.
void SelectProp::posXChanged(int v)
{
    if (app)
        app->setLayerXPosition(v);
}

// Y is likewise passed on as counted from the bottom, not as a row from the top.
void SelectProp::posYChanged(int v)
{
    if (app)
        app->setLayerYPosition(v);
}

// Ignores the state of the layer, so it overrides what layerChangedSlot decided for the position
// boxes; the later of the two calls wins.
void SelectProp::setLayerControlsEnabled(bool on)
{
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget *w : {static_cast<QWidget *>(alignLeftButton), static_cast<QWidget *>(alignRightButton),
                       static_cast<QWidget *>(alignBottomButton), static_cast<QWidget *>(alignTopButton),
                       static_cast<QWidget *>(alignCenterXButton), static_cast<QWidget *>(alignCenterYButton),
                       static_cast<QWidget *>(posXSpin), static_cast<QWidget *>(posYSpin)})
        w->setEnabled(on);
}
