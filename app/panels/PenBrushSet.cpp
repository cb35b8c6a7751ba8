/*
 * Shows the pen size and brush choice controls, keeps the chosen values in plain fields and
 * announces them by signal. A choice in a box runs its slot, which stores the value and then
 * emits; a new brush style also runs updateActiveBrushStylesAndGradients. That procedure works out
 * from the tool, layer, colours, gradient range and brush list which entries and boxes to show,
 * and moves a selection that is no longer offered back to entry 0. Sizes take two forms: the spin
 * boxes hold 1 to 999, while the size slots store and announce 1 as 0.
 */
#include "panels/PenBrushSet.h"

#include "core/IconPath.h"
#include "core/MessageCatalog.h"
#include "document/KanvoxBrushList.h"
#include "image/KanvoxImage.h"
#include "panels/CommonProp.h"
#include "panels/PanelHost.h"
#include "widgets/KanvoxIconCombobox.h"
#include "widgets/MarginAndSpacing.h"
#include "widgets/SpinBoxTrampoline.h"
#include "tools/ToolBase.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>

namespace {

using PlainHBox = MarginAndSpacing<QHBoxLayout, 0, 0, 0, 0, 0, 0>;
using PlainVBox = MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>;

constexpr int minPenSize = 1, maxPenSize = 999;

// The selector icons are all of the set's 22 x 22 size: given the size,
// the file is read only when the icon is first drawn (most entries sit in
// menus that may never open).
QIcon iconNamed(const char *name)
{
    QIcon icon;
    icon.addFile(iconPathForName(name), QSize(22, 22));
    return icon;
}

struct StyleEntry {
    int type, scale, message;
    const char *icon;
};

// The gradient entries in the order of the box; the last two are contours.
const StyleEntry gradientEntries[] = {
    {3, 0, 282, "gradient-linear-hor"},
    {4, 0, 283, "gradient-bilinear-hor"},
    {5, 0, 284, "gradient-linear"},
    {6, 0, 285, "gradient-bilinear"},
    {1, 0, 294, "gradient-linear-any-direction"},
    {2, 0, 295, "gradient-bilinear-any-direction"},
    {9, 0, 286, "gradient-circular"},
    {10, 0, 287, "gradient-circular-llcorner"},
    {7, 0, 292, "gradient-elliptic"},
    {8, 0, 293, "gradient-elliptic-llcorner"},
    {11, 0, 288, "gradient-contour"},
    {11, 1, 288, "gradient-contour-halfpen"},
};

struct ValueEntry {
    int value, message;
    const char *icon;
};

// Values 2 and 3 are tested by number below: an indexed layer withdraws 2, and 3 needs a suitable
// brush image. Look entries up by value, not by place, since 8 follows 4.
const ValueEntry patternEntries[] = {
    {0, 289, "gradient-pattern-random-dots"}, {1, 290, "gradient-pattern-iso-lines"},
    {2, 291, "gradient-linear-hor"},          {3, 300, "gradient-pattern-weave"},
    {4, 301, "gradient-pattern-ordered"},     {8, 302, "gradient-pattern-error-diffusion"},
};

const ValueEntry shapeEntries[] = {
    {0, 277, "draw-circle-filled"}, {1, 278, "draw-square-filled"},   {2, 279, "draw-diamond-filled"},
    {3, 280, "draw-line"},          {4, 281, "draw-line-back"},       {5, 296, "draw-line-horizontal"},
    {6, 297, "draw-line-vertical"},
};

KanvoxIconCombobox *makeBox(QWidget *parent, const char *name)
{
    auto *box = new MarginAndSpacing<KanvoxIconCombobox, 0, 0, 0, 0, 0, 0>(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setLayoutDirection(Qt::LeftToRight);
    return box;
}

} // namespace

// The controls are filled, ranged and hidden before the signals are connected at the end, so
// building them runs none of the slots. No height box is made here; yKept stands in for it.
PenBrushSet::PenBrushSet(PanelWindow *app_, QWidget *parent, const char *name) : QFrame(parent), app(app_)
{
    setObjectName(QString::fromLatin1(name));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    const bool rtl = ::isRightToLeft();

    xLabel = new MarginAndSpacing<QLabel, 0, 0, 0, 0, 0, 0>(rtl ? QStringLiteral(":X") : QStringLiteral("X:"), this);
    yLabel = new MarginAndSpacing<QLabel, 0, 0, 0, 0, 0, 0>(rtl ? QStringLiteral(":Y") : QStringLiteral("Y:"), this);
    xSpin = new MarginAndSpacing<SpinBoxTrampoline, 0, 0, 0, 0, 0, 0>(this);
    xSpin->setObjectName(QStringLiteral("line size widget"));
    xSpin->setRange(minPenSize, maxPenSize);
    xSpin->setKeyboardTracking(true);
    xLabel->hide();
    yLabel->hide();

    linkBtn = new MarginAndSpacing<QPushButton, 0, 0, 0, 0, 0, 0>(this);
    linkBtn->setObjectName(QStringLiteral("link button"));
    linkBtn->setCheckable(true);
    linkBtn->setFlat(true);
    // Off is the whole link and On the broken one: a checked button means that the sizes are
    // separate.
    QIcon linkIcon;
    linkIcon.addPixmap(iconPixmapForName("link"), QIcon::Normal, QIcon::Off);
    linkIcon.addPixmap(iconPixmapForName("link_break"), QIcon::Normal, QIcon::On);
    linkBtn->setIcon(linkIcon);
    const QList<QSize> linkSizes = linkIcon.availableSizes();
    if (!linkSizes.isEmpty()) {
        linkBtn->setFixedSize(linkSizes.first());
        linkBtn->setIconSize(linkSizes.first());
    }

    styleBox = makeBox(this, "brush style");
    patternCombo = makeBox(this, "gradient pattern");
    coloursCombo = makeBox(this, "gradient colors");
    shapeBox = makeBox(this, "pen shape");

    freehandAction = styleBox->addItem(iconNamed("draw-freehand"), getMessage(276), 0);
    cloneAction = styleBox->addItem(iconNamed("draw-clone"), getMessage(722), 1);
    styleActions[0] = freehandAction;
    styleActions[1] = cloneAction;
    for (const StyleEntry &e : gradientEntries) {
        // The half-pen contour, type 11 and scale 1, packs to 1011000 plus the kind.
        // brushStyleSlot can take this apart only while kind and type stay below 1000.
        const int value = packBrushStyle(GradientBrush, e.type, e.scale);
        QAction *a = styleBox->addItem(iconNamed(e.icon), getMessage(e.message), value);
        styleActions[value] = a;
        (e.type == 11 ? contourGradients : plainGradients) << a;
    }
    // Contours are also listed apart because they depend on the tool and on antialiasing; the
    // other gradients are withdrawn only for smudge and cleanup.
    allGradients = plainGradients + contourGradients;
    for (const ValueEntry &e : patternEntries)
        patternActions[e.value] = patternCombo->addItem(iconNamed(e.icon), getMessage(e.message), e.value);
    coloursCombo->addItem(iconNamed("gradient-colors-fgbg"), QString(), 0);
    coloursCombo->addItem(iconNamed("convert-indexed"), QString(), 1);
    for (const ValueEntry &e : shapeEntries)
        shapeBox->addItem(iconNamed(e.icon), getMessage(e.message), e.value);
    patternCombo->hide();
    coloursCombo->hide();

    auto *frameBox = new PlainHBox(this);
    auto *column = new PlainVBox;
    frameBox->addLayout(column);
    auto *row1 = new PlainHBox;
    auto *sizes = new PlainVBox;
    auto *xRow = new PlainHBox;
    xRow->addWidget(xLabel);
    xRow->addWidget(xSpin, 10);
    yRow = new PlainHBox;
    yRow->addWidget(yLabel);
    sizes->addLayout(xRow, 10);
    sizes->addLayout(yRow, 10);
    row1->addLayout(sizes);
    row1->addItem(new QSpacerItem(5, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    row1->addWidget(linkBtn);
    row1->addItem(new QSpacerItem(5, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row2 = new PlainHBox;
    for (KanvoxIconCombobox *b : {styleBox, patternCombo, coloursCombo, shapeBox})
        row2->addWidget(b, 0, Qt::AlignLeft);
    row2->addStretch();
    column->addLayout(row1);
    column->addLayout(row2);

    connect(xSpin, qOverload<int>(&QSpinBox::valueChanged), this, &PenBrushSet::lineSizeSlot);
    connect(linkBtn, &QPushButton::toggled, this, &PenBrushSet::btnLockToggledSlot);
    connect(styleBox, &KanvoxIconCombobox::currentDataChanged, this, &PenBrushSet::brushStyleSlot);
    connect(patternCombo, &KanvoxIconCombobox::currentDataChanged, this, &PenBrushSet::gradientPatternSlot);
    connect(coloursCombo, &KanvoxIconCombobox::currentDataChanged, this, &PenBrushSet::gradientColorsSlot);
    connect(shapeBox, &KanvoxIconCombobox::currentDataChanged, this, &PenBrushSet::penShapeSlot);
}

// Makes the height box once. From then on the box holds the height, and yKept is no longer read.
void PenBrushSet::makeYSpin()
{
    if (ySpin)
        return;
    ySpin = new MarginAndSpacing<SpinBoxTrampoline, 0, 0, 0, 0, 0, 0>(this);
    ySpin->setObjectName(QStringLiteral("line size Y widget"));
    ySpin->setRange(minPenSize, maxPenSize);
    ySpin->setKeyboardTracking(true);
    // Set before the connection below, so taking over the kept value announces nothing.
    ySpin->setValue(yKept);
    ySpin->setVisible(!sizesLinked());
    yRow->addWidget(ySpin, 10);
    // Tab goes from the width to the height as when both were made together.
    QWidget::setTabOrder(xSpin, ySpin);
    connect(ySpin, qOverload<int>(&QSpinBox::valueChanged), this, &PenBrushSet::lineSizeYSlot);
}

SpinBoxTrampoline *PenBrushSet::ySpinBox()
{
    makeYSpin();
    return ySpin;
}

int PenBrushSet::yValue() const
{
    return ySpin ? ySpin->value() : yKept;
}

// Without a box this behaves like one: the value is clamped, an unchanged value is silent and a
// new one runs lineSizeYSlot. With 999 kept, a step of 1 asks for 1000, is clamped to 999 and
// announces nothing.
void PenBrushSet::setYValue(int v)
{
    if (ySpin) {
        ySpin->setValue(v);
        return;
    }
    v = std::clamp(v, minPenSize, maxPenSize);
    if (v == yKept)
        return;
    yKept = v;
    lineSizeYSlot(v);
}

bool PenBrushSet::sizesLinked() const
{
    return !linkBtn->isChecked();
}

QSize PenBrushSet::lineSize() const
{
    return QSize(xSpin->value(), sizesLinked() ? xSpin->value() : yValue());
}

void PenBrushSet::increasePenWidth(int step)
{
    xSpin->setValue(xSpin->value() + step);
}

// Ignored while the sizes are linked, since the height then follows the width.
void PenBrushSet::increasePenHeight(int step)
{
    if (!sizesLinked())
        setYValue(yValue() + step);
}

// A spin value of 1 is stored as 0, others as they are. With linked sizes a change from 1 to 5
// announces 5 by 5 twice: once through setYValue and lineSizeYSlot, and once at the end here.
void PenBrushSet::lineSizeSlot(int v)
{
    width = v == 1 ? 0 : v;
    if (sizesLinked()) {
        // Set here as well, because setYValue runs no slot when the height already has this value.
        height = width;
        setYValue(xSpin->value());
    }
    emit lineSizeChg(QSize(width, height));
}

void PenBrushSet::lineSizeYSlot(int v)
{
    height = v == 1 ? 0 : v;
    emit lineSizeChg(QSize(width, height));
}

void PenBrushSet::btnLockToggledSlot(bool checked)
{
    if (checked) {
        makeYSpin();
        ySpin->setValue(xSpin->value());
        ySpin->show();
        xLabel->show();
        yLabel->show();
        emit lineSizeXYLockChg(false);
    } else {
        if (ySpin)
            ySpin->hide();
        xLabel->hide();
        yLabel->hide();
        // Linking drops the separate height: 5 by 9 becomes 5 by 5, announced before the lock
        // change.
        setYValue(xSpin->value());
        emit lineSizeXYLockChg(true);
    }
}

void PenBrushSet::penShapeSlot(QVariant data)
{
    shape = data.toInt();
    emit penShapeChangedSig(PenShape(shape));
}

// Splits the packed data and announces kind, type and scale in that order. For 1011000 plus the
// gradient kind, the remainder by 1000 is the kind, 1011 % 1000 gives type 11 and the division by
// 1000000 gives scale 1. Other kinds leave type and scale as the last gradient set them, so read
// those together with the kind.
void PenBrushSet::brushStyleSlot(QVariant data)
{
    const int v = data.toInt();
    kind = v % 1000;
    if (KanvoxBrushList *brushes = app ? app->toolBrushList() : nullptr)
        brushes->cloneStyle = kind == CloneBrush;
    emit brushStyleChangedSig(BrushStyle(kind));
    if (kind == GradientBrush) {
        type = (v / 1000) % 1000;
        emit gradientTypeChangedSig(GradientType(type));
        scale = v / 1000000;
        emit gradientScaleChangedSig(GradientScale(scale));
    }
    // Kept last: it may select another style and run this slot again from within, and no signal of
    // the old style may follow that.
    updateActiveBrushStylesAndGradients();
}

void PenBrushSet::gradientPatternSlot(QVariant data)
{
    pattern = data.toInt();
    emit gradientPatternChangedSig(GradientPattern(pattern));
}

void PenBrushSet::gradientColorsSlot(QVariant data)
{
    colours = data.toInt();
    emit gradientColorsChangedSig(GradientColors(colours));
}

void PenBrushSet::activeToolSlot(ToolBase *t)
{
    tool = t;
    updateActiveBrushStylesAndGradients();
}

void PenBrushSet::showContour(bool show)
{
    for (QAction *a : contourGradients)
        a->setVisible(show);
}

// Each fallback selects an entry through the box, which runs brushStyleSlot
// and so this procedure again; the steps after it read the fields anew.
void PenBrushSet::updateActiveBrushStylesAndGradients()
{
    PanelWindow *win = app;
    // A tool found here stays in the field until activeToolSlot names another.
    if (!tool && win)
        tool = win->currentTool();
    // panelTool may give null, so a missing tool is ruled out first; otherwise the two nulls would
    // match.
    auto isTool = [&](PanelTool which) { return tool && win && win->panelTool(which) == tool; };
    // The type outlives a change to another style, so the kind has to be tested too.
    auto contourSelected = [this] { return kind == GradientBrush && type == 11; };

    bool blocked = false;
    bool contourAllowed = false;
    // These two tools are offered no gradients, and blocked makes the last step withdraw the clone
    // entry as well.
    if (isTool(PanelTool::Smudge) || isTool(PanelTool::Cleanup)) {
        for (QAction *a : allGradients)
            a->setVisible(false);
        if (kind == GradientBrush)
            styleBox->setCurrentData(0);
        blocked = true;
    } else {
        for (QAction *a : plainGradients)
            a->setVisible(true);
        contourAllowed = !tool || tool->usesSpansImageSet();
        showContour(contourAllowed);
        if (!contourAllowed && contourSelected())
            styleBox->setCurrentData(0);
    }

    if (kind == GradientBrush) {
        patternCombo->show();
        // The colour-source box needs an indexed layer, two opaque colours and at least one index
        // between them: 4 and 6 qualify, 4 and 5 do not.
        const bool offered =
            layerIndexed && std::abs(fgIndex - bgIndex) >= 2 && !fgTransparent && !bgTransparent;
        coloursCombo->setVisible(offered);
        if (!offered && colours == OverColorMap)
            coloursCombo->setCurrentData(0);
    } else {
        coloursCombo->hide();
        if (colours == OverColorMap)
            coloursCombo->setCurrentData(0);
        // A clone brush offers no patterns. Other styles that are not gradients offer them only
        // when the foreground range does not end at 1.0, so an end of 0.8 shows the box.
        if (kind == CloneBrush)
            patternCombo->hide();
        else
            patternCombo->setVisible(fgEnd != 1.0);
    }

    ToolCommonProp *common = win ? win->commonProp() : nullptr;
    const bool antialias = (common && common->isAntialiasActive()) ||
                           (isTool(PanelTool::Text) && win->panelTextToolAntialias());
    // Antialiasing, from the common options or the text tool, takes the contours away even where
    // the tool allows them.
    const bool contour = contourAllowed && !antialias;
    showContour(contour);
    if (!contour && contourSelected())
        styleBox->setCurrentData(0);

    const KanvoxBrushList *brushes = win ? win->toolBrushList() : nullptr;
    if (!blocked && brushes && brushes->brushesAvailable()) {
        cloneAction->setVisible(true);
        const KanvoxImage brush = brushes->currentBrushImage();
        // The weave pattern, entry 3, needs a current brush image of type CMAP.
        const bool weave = !brush.isNull() && brush.type() == CMAP;
        patternActions[3]->setVisible(weave);
        if (!weave && pattern == 3)
            patternCombo->setCurrentData(0);
    } else {
        // Without an available brush, or with a blocking tool, both the clone style and the weave
        // pattern are withdrawn.
        cloneAction->setVisible(false);
        patternActions[3]->setVisible(false);
        if (kind == CloneBrush)
            styleBox->setCurrentData(0);
        if (pattern == 3)
            patternCombo->setCurrentData(0);
    }
}

void PenBrushSet::fgPartStartOfGradientChangedSlot(double v)
{
    fgStart = v;
}

void PenBrushSet::fgPartEndOfGradientChangedSlot(double v)
{
    fgEnd = v;
    updateActiveBrushStylesAndGradients();
}

void PenBrushSet::fgChangedIndxSlot(int indx)
{
    fgIndex = indx;
    updateActiveBrushStylesAndGradients();
}

void PenBrushSet::bgChangedIndxSlot(int indx)
{
    bgIndex = indx;
    updateActiveBrushStylesAndGradients();
}

void PenBrushSet::fgTransparentChangedSlot(bool on)
{
    fgTransparent = on;
    updateActiveBrushStylesAndGradients();
}

void PenBrushSet::bgTransparentChangedSlot(bool on)
{
    bgTransparent = on;
    updateActiveBrushStylesAndGradients();
}

// Runs the style slot directly, so style 0 is announced whatever the box shows. The size 0 is the
// form in which lineSizeSlot stores a spin value of 1.
void PenBrushSet::initPenBrush()
{
    brushStyleSlot(0);
    width = 0;
    if (sizesLinked()) {
        height = 0;
        setYValue(xSpin->value());
    }
    emit lineSizeChg(QSize(width, height));
}

// With next false the box goes to its first entry, not back by one. The slot is then run by hand,
// so the style is announced even if the selection did not move.
void PenBrushSet::cycleBrushStyle(bool next)
{
    if (next)
        styleBox->selectNext();
    else
        styleBox->selectFirst();
    brushStyleSlot(styleBox->currentData());
}

// Pattern 2 is not offered on an indexed layer; if it is selected, entry 0 replaces it.
void PenBrushSet::setLayerIndexed(bool indexed)
{
    layerIndexed = indexed;
    updateActiveBrushStylesAndGradients();
    patternActions[2]->setVisible(!indexed);
    if (indexed && pattern == 2)
        patternCombo->setCurrentData(0);
}

// The choice stays in the field and only the announcement varies: with shape 4 chosen, a case
// without shapes sends 0, and 4 is sent again once shapes apply. Shape 0 is the same either way
// and sends nothing.
void PenBrushSet::applyPenShapeOption(bool applies)
{
    shapeBox->setVisible(applies);
    if (shape != 0)
        emit penShapeChangedSig(PenShape(applies ? shape : 0));
}

void PenBrushSet::setGradientPattern(int p)
{
    patternCombo->setCurrentData(p);
}
