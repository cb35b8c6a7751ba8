/*
 * Lays out the pen panel and stands between its controls and the rest of the program. The child
 * controls signal this panel, whose slots store the value, apply the visibility rules that depend
 * on it and emit the panel's own signals. Range values travel in a circle: a change in either
 * range control comes back through the panel's signals to both of them and to the selector, which
 * keeps them in step. The rules read the stored fields and ask the window for the current tool, so
 * a field must be set before its rules run. Further panels are added ready-made or as makers that
 * run on first demand.
 */
#include "panels/PenBrushUtil.h"

#include "core/DeferredExecution.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "panels/BrushParams.h"
#include "panels/ColorChangeBtn.h"
#include "panels/PanelHost.h"
#include "panels/PenBrushSet.h"
#include "panels/VeskColorDialog.h"
#include "widgets/MarginAndSpacing.h"
#include "tools/ToolBase.h"

#include <QBoxLayout>
#include <QPointer>
#include <QSpacerItem>

namespace {

template <class W>
W *plain(W *w)
{
    applyMarginAndSpacing(w, 0, 0, 0, 0, 0, 0);
    return w;
}

// A widget that is not hidden shows with the panel anyway; showing it now
// would only polish it (and its children) before the panel finds its place.
void showOrHide(QWidget *w, bool on)
{
    if (on && !w->isHidden())
        return;
    w->setVisible(on);
}

bool trueColour(const Layer *layer)
{
    const int t = layer->imageBuf.type();
    return t == TRUE_COL || t == RGBA;
}

} // namespace

PenBrushUtil::PenBrushUtil(PanelWindow *app_, QWidget *parent, const char *name, KanvoxDoc *doc_)
    : QWidget(parent), app(app_), doc(doc_)
{
    setObjectName(QString::fromLatin1(name));
    // The selector is made first because the swatches and the brush preview are handed it. The
    // rules run at the end, once the widgets they show or hide exist.
    penSet = plain(new PenBrushSet(app, this, "penBrushSet"));
    colorBtn = plain(new ColorChangeBtn(this, "ColorChangeBtn", penSet));
    preview = plain(new BrushPreview(this, "BrushPreview", penSet));
    spacer = new QSpacerItem(10, 0, QSizePolicy::Maximum, QSizePolicy::Minimum);
    coords = plain(new CoordsWidget(this, "coords widget"));
    params = plain(new BrushParams(app, this, "brush params"));
    range = plain(new GradientStartEnd(app, this, "gradient min max"));
    rangeView = plain(new VisualSelectGradientStartEnd(app, this, "visual select gradient min max"));
    rangeView->setMinimumHeight(40);

    topRow = new QHBoxLayout;
    topRow->setSpacing(0);
    topRow->addWidget(penSet, 0);
    topRow->addItem(spacer);
    topRow->addWidget(colorBtn, 0);
    // The only widget of this row with a stretch, so it takes the spare width when it is shown.
    topRow->addWidget(preview, 132);
    topRow->setContentsMargins(0, -3, 0, -3);
    column = new MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>(this);
    column->addLayout(topRow);
    column->addWidget(params);
    column->addWidget(range);
    column->addWidget(rangeView);
    column->addWidget(coords);

    // swatches
    connect(colorBtn, &ColorChangeBtn::setColorSigIndx, this, &PenBrushUtil::setColorSigIndx);
    connect(colorBtn, &ColorChangeBtn::setColorSig, this, &PenBrushUtil::sendColorSig);
    connect(colorBtn, &ColorChangeBtn::fgChanged, this, &PenBrushUtil::fgChanged);
    connect(colorBtn, &ColorChangeBtn::bgChanged, this, &PenBrushUtil::bgChanged);
    connect(colorBtn, &ColorChangeBtn::fgChangedIndx, this, &PenBrushUtil::fgChangedIndx);
    connect(colorBtn, &ColorChangeBtn::bgChangedIndx, this, &PenBrushUtil::bgChangedIndx);
    connect(colorBtn, &ColorChangeBtn::fgTransparentChanged, this, &PenBrushUtil::fgTransparentChanged);
    connect(colorBtn, &ColorChangeBtn::bgTransparentChanged, this, &PenBrushUtil::bgTransparentChanged);
    // selector
    connect(penSet, &PenBrushSet::lineSizeChg, this, &PenBrushUtil::lineSizeChgSlot);
    connect(penSet, &PenBrushSet::lineSizeXYLockChg, this, &PenBrushUtil::lineSizeXYLockChg);
    connect(penSet, &PenBrushSet::penShapeChangedSig, this, &PenBrushUtil::penShapeChangedSlot);
    connect(penSet, &PenBrushSet::brushStyleChangedSig, this, &PenBrushUtil::brushStyleChangedSlot);
    connect(penSet, &PenBrushSet::gradientTypeChangedSig, this, &PenBrushUtil::gradientTypeChangedSlot);
    connect(penSet, &PenBrushSet::gradientPatternChangedSig, this, &PenBrushUtil::gradientPatternChangedSlot);
    connect(penSet, &PenBrushSet::gradientScaleChangedSig, this, &PenBrushUtil::gradientScaleChangedSlot);
    connect(penSet, &PenBrushSet::gradientColorsChangedSig, this, &PenBrushUtil::gradientColorsChangedSlot);
    // range controls
    connect(range, &GradientStartEnd::fgPartStartOfGradientChangedSig, this,
            &PenBrushUtil::fgPartStartOfGradientChangedSlot);
    connect(range, &GradientStartEnd::fgPartEndOfGradientChangedSig, this,
            &PenBrushUtil::fgPartEndOfGradientChangedSlot);
    connect(this, &PenBrushUtil::fgPartStartOfGradientChangedSig, range,
            &GradientStartEnd::fgPartStartOfGradientChangedSlot);
    connect(this, &PenBrushUtil::fgPartEndOfGradientChangedSig, range,
            &GradientStartEnd::fgPartEndOfGradientChangedSlot);
    connect(this, &PenBrushUtil::fgPartStartOfGradientChangedSig, rangeView,
            &VisualSelectGradientStartEnd::setFgPartStartOfGradientSlot);
    connect(this, &PenBrushUtil::fgPartEndOfGradientChangedSig, rangeView,
            &VisualSelectGradientStartEnd::setFgPartEndOfGradientSlot);
    // The selector needs the end of the range to decide whether a solid pen offers patterns.
    connect(this, &PenBrushUtil::fgPartStartOfGradientChangedSig, penSet,
            &PenBrushSet::fgPartStartOfGradientChangedSlot);
    connect(this, &PenBrushUtil::fgPartEndOfGradientChangedSig, penSet,
            &PenBrushSet::fgPartEndOfGradientChangedSlot);
    connect(this, &PenBrushUtil::activeToolSig, penSet, &PenBrushSet::activeToolSlot);
    // range preview
    connect(this, &PenBrushUtil::fgChanged, rangeView, &VisualSelectGradientStartEnd::setFgColor);
    connect(this, &PenBrushUtil::bgChanged, rangeView, &VisualSelectGradientStartEnd::setBgColor);
    connect(this, &PenBrushUtil::fgTransparentChanged, rangeView, &VisualSelectGradientStartEnd::setFgTransparent);
    connect(this, &PenBrushUtil::bgTransparentChanged, rangeView, &VisualSelectGradientStartEnd::setBgTransparent);
    connect(this, &PenBrushUtil::gradientPatternChangedSig, rangeView,
            &VisualSelectGradientStartEnd::gradientPatternChangedSlot);
    connect(this, &PenBrushUtil::fgChangedIndx, penSet, &PenBrushSet::fgChangedIndxSlot);
    connect(this, &PenBrushUtil::bgChangedIndx, penSet, &PenBrushSet::bgChangedIndxSlot);
    connect(this, &PenBrushUtil::fgTransparentChanged, penSet, &PenBrushSet::fgTransparentChangedSlot);
    connect(this, &PenBrushUtil::bgTransparentChanged, penSet, &PenBrushSet::bgTransparentChangedSlot);
    connect(rangeView, &VisualSelectGradientStartEnd::fgPartStartOfGradientChanged, this,
            &PenBrushUtil::fgPartStartOfGradientChangedSlot);
    connect(rangeView, &VisualSelectGradientStartEnd::fgPartEndOfGradientChanged, this,
            &PenBrushUtil::fgPartEndOfGradientChangedSlot);
    connect(rangeView, &VisualSelectGradientStartEnd::fgPartStartOfGradientChanged, penSet,
            &PenBrushSet::fgPartStartOfGradientChangedSlot);
    connect(rangeView, &VisualSelectGradientStartEnd::fgPartEndOfGradientChanged, penSet,
            &PenBrushSet::fgPartEndOfGradientChangedSlot);
    // brush parameters
    connect(params, &BrushParams::angleChangedSig, this, &PenBrushUtil::brushAngleChangedSlot);
    connect(params, &BrushParams::zoomChangedSig, this, &PenBrushUtil::brushZoomChangedSlot);

    penSize = QSize(1, 1);
    rangePreviewRule();
    rangeControlsRule();
    swatchesOrPreviewRule();
}

// The alpha byte is forced to full, so 0x00336699 comes out as 0xff336699; transparency has to be
// asked for separately.
QRgb PenBrushUtil::fgColor() const
{
    return colorBtn->foreground() | 0xff000000u;
}

QRgb PenBrushUtil::bgColor() const
{
    return colorBtn->background() | 0xff000000u;
}

QSize PenBrushUtil::lineSize() const
{
    return penSet->lineSize();
}

int PenBrushUtil::fgIndex() const
{
    return colorBtn->fgIndex();
}

int PenBrushUtil::bgIndex() const
{
    return colorBtn->bgIndex();
}

bool PenBrushUtil::fgTransparent() const
{
    return colorBtn->fgTransparent();
}

bool PenBrushUtil::bgTransparent() const
{
    return colorBtn->bgTransparent();
}

void PenBrushUtil::swapColors()
{
    colorBtn->swap();
}

void PenBrushUtil::cycleBrushStyle(bool next)
{
    penSet->cycleBrushStyle(next);
}

void PenBrushUtil::increasePenWidth()
{
    penSet->increasePenWidth(1);
}

void PenBrushUtil::decreasePenWidth()
{
    penSet->increasePenWidth(-1);
}

void PenBrushUtil::increasePenHeight()
{
    penSet->increasePenHeight(1);
}

void PenBrushUtil::decreasePenHeight()
{
    penSet->increasePenHeight(-1);
}

void PenBrushUtil::setGradientPattern(int pattern)
{
    penSet->setGradientPattern(pattern);
}

void PenBrushUtil::updateActiveBrushStyles(bool)
{
    penSet->updateActiveBrushStylesAndGradients();
}

bool PenBrushUtil::isTransformedBrushSelected() const
{
    return brushStyle == CloneBrush && (angleInDegrees != 0.0 || zoomFactor != 1.0);
}

void PenBrushUtil::addPanelWidget(QWidget *panel)
{
    panels << panel;
    // An empty maker keeps the two lists the same length, so that one place number serves both.
    panelMakers.emplace_back();
    column->addWidget(panel, 0);
}

// Nothing is made yet. The returned place is the number to give panelAt later, and it also fixes
// where the panel will stand in the column.
int PenBrushUtil::addPanelMaker(std::function<QWidget *()> make)
{
    panels << nullptr;
    panelMakers.push_back(std::move(make));
    return panels.size() - 1;
}

QWidget *PenBrushUtil::panelAt(int place)
{
    if (place < 0 || place >= panels.size())
        return nullptr;
    if (!panels[place] && panelMakers[size_t(place)]) {
        // The maker is taken out before it runs, so it runs once at most: a second request from
        // inside it, or after it gave null, finds no maker and gets null.
        auto make = std::move(panelMakers[size_t(place)]);
        panelMakers[size_t(place)] = nullptr;
        QWidget *made = make();
        if (!made)
            return nullptr;
        // Right below the nearest made panel before it, else above the
        // nearest after it, else at the end.
        int at = -1;
        // With places 0 and 2 made, place 1 goes right after 0. With only place 2 made, it takes
        // the position of 2 and pushes that down. With none made the index stays -1, which
        // insertWidget treats as the end.
        for (int i = place - 1; i >= 0 && at < 0; --i)
            if (panels[i])
                at = column->indexOf(panels[i]) + 1;
        for (int i = place + 1; i < panels.size() && at < 0; ++i)
            if (panels[i])
                at = column->indexOf(panels[i]);
        panels[place] = made;
        column->insertWidget(at, made, 0);
    }
    return panels[place];
}

// Makes the panels still waiting. A maker that gave nothing leaves a null in the list, so callers
// must test the entries.
const QList<QWidget *> &PenBrushUtil::panelWidgets()
{
    for (int i = 0; i < panels.size(); ++i)
        panelAt(i);
    return panels;
}

void PenBrushUtil::setSelectProp(SelectProp *prop)
{
    coords->setSelectProp(prop);
}

void PenBrushUtil::showColorDialog()
{
    colorBtn->showColorDialog();
}

// With no window or no current tool the pen settings count as used, so the controls stay
// available.
bool PenBrushUtil::usesPenSettings() const
{
    PanelWindow *win = app;
    ToolBase *t = win ? win->currentTool() : nullptr;
    return !t || (!t->isSelectionTool() && !t->ignoresPenSettings());
}

void PenBrushUtil::rangePreviewRule()
{
    bool hide = gradientColors == OverColorMap;
    if (fgPartType == FgPartNone)
        hide = true;
    else if (fgPartType == FgPartEndOnly)
        hide = hide || fgPartEndOfGradient >= 1.0;
    else if (fgPartType == FgPartStartEnd)
        hide = hide || (fgPartStartOfGradient <= 0.0 && fgPartEndOfGradient >= 1.0);
    if (hide) {
        rangeView->hide();
        return;
    }
    showOrHide(rangeView, usesPenSettings());
    rangeView->setMinimumHeight(fgPartType == FgPartEndOnly ? 40 : 60);
}

void PenBrushUtil::rangeControlsRule()
{
    if (fgPartType == FgPartNone || gradientColors == OverColorMap)
        showOrHide(range, usesPenSettings());
    else
        showOrHide(range, true);
}

// Swatches and brush preview take turns: the clone brush or stamp mode brings the preview,
// otherwise the swatches show. A tool that does not use the pen settings hides both, and the
// selector with them.
void PenBrushUtil::swatchesOrPreviewRule()
{
    const bool pen = usesPenSettings();
    showOrHide(penSet, pen);
    if (brushStyle == CloneBrush || stampMode) {
        colorBtn->hide();
        showOrHide(preview, pen);
    } else {
        showOrHide(colorBtn, pen);
        preview->hide();
    }
}

void PenBrushUtil::brushParamsRule()
{
    params->setVisible(brushStyle == CloneBrush && usesPenSettings());
}

// A pen shape applies only to the listed tools and to sizes over 1 both ways. Sizes arrive with 0
// for a spin value of 1, so 3 by 1 comes as 3 by 0 and turns the option off. If a shape other than
// 0 is chosen, the selector answers with a signal that comes back to penShapeChangedSlot.
void PenBrushUtil::penShapeOptionRule()
{
    PanelWindow *win = app;
    ToolBase *t = win ? win->currentTool() : nullptr;
    bool shapeTool = false;
    if (t) {
        for (PanelTool which : {PanelTool::StraightLine, PanelTool::Polyline, PanelTool::EllipticArc,
                                PanelTool::Bezier, PanelTool::BSpline, PanelTool::Brush, PanelTool::Rectangle,
                                PanelTool::Square, PanelTool::Ellipse, PanelTool::Circle, PanelTool::Airbrush})
            shapeTool = shapeTool || win->panelTool(which) == t;
    }
    penSet->applyPenShapeOption(shapeTool && penSize.width() > 1 && penSize.height() > 1);
}

// Thick lines are enabled for a thin size or a slanted-line shape: 5 by 0 enables them, 5 by 5
// with another shape does not.
void PenBrushUtil::thickLinesRule()
{
    PanelWindow *win = app;
    ToolCommonProp *common = win ? win->commonProp() : nullptr;
    if (!common)
        return;
    common->enableThickLines(penSize.width() < 2 || penSize.height() < 2 || penShape == PenShapeSlantedLine ||
                             penShape == PenShapeBackSlantedLine);
}

void PenBrushUtil::setColorSlot(QRgb rgb)
{
    colorBtn->setColorSlot(rgb);
}

void PenBrushUtil::setColorSlot(QRgb rgb, int colNum)
{
    colorBtn->setColorSlot(rgb, colNum);
}

void PenBrushUtil::layerChangedSlot(Layer *layer)
{
    if (!layer)
        return;
    if (doc && doc->mainLayer)
        coords->setCoordinateFrame(doc->mainLayer->pos);
    if (trueColour(layer))
        colorBtn->refresh(0);
    if (layer->type == SelectionLayer || layer->type == ImageLayer)
        coords->showSelection(layer->pos);
    else
        coords->clearSelection();
    // A layer without an image counts as not indexed, which is why the image is tested for null
    // before its type.
    penSet->setLayerIndexed(!layer->imageBuf.isNull() && layer->imageBuf.type() == CMAP);
}

void PenBrushUtil::initPenBrush()
{
    penSet->initPenBrush();
}

void PenBrushUtil::showCoords(int x, int y)
{
    coords->showCoords(x, y);
}

void PenBrushUtil::showSizeSlot(QRect rect)
{
    coords->showSelection(rect);
}

void PenBrushUtil::clearSizeSlot()
{
    coords->clearSelection();
}

void PenBrushUtil::colorChgSlot(QRgb rgb)
{
    colorBtn->colorChgSlot(rgb);
}

void PenBrushUtil::setBgFgIndxCol(int fgIndx, QRgb fg, int bgIndx, QRgb bg)
{
    colorBtn->setBgFgIndxCol(fgIndx, fg, bgIndx, bg);
    // The new colours reach the range preview by these signals, and the indexes reach the
    // selector, which may then offer or withdraw the colour-source box.
    emit fgChanged(fg);
    emit bgChanged(bg);
    emit fgChangedIndx(fgIndx);
    emit bgChangedIndx(bgIndx);
}

void PenBrushUtil::setRGBA(uchar r, uchar g, uchar b, uchar a, int indx)
{
    coords->setRGBA(r, g, b, a, indx);
}

// The argument is not used: the selector asks the window, which must have switched antialiasing
// before this runs.
void PenBrushUtil::setAntialiasSlot(bool)
{
    penShapeOptionRule();
    penSet->updateActiveBrushStylesAndGradients();
}

// The selector hears of the tool first, so a style it falls back to is already stored when the
// rules read it. The rules ask the window for its current tool instead of using the argument, so
// the window must have switched by then.
void PenBrushUtil::activeToolSlot(ToolBase *tool)
{
    emit activeToolSig(tool);
    if (!tool)
        return;
    swatchesOrPreviewRule();
    rangePreviewRule();
    rangeControlsRule();
    brushParamsRule();
}

void PenBrushUtil::updateActiveBrushStylesAndGradients()
{
    penSet->updateActiveBrushStylesAndGradients();
}

void PenBrushUtil::brushAngleChangedSlot(double a)
{
    // Compared before and after, so the signal goes out only when the answer flips: with the clone
    // brush at zoom 1, turning from 0 to 30 degrees sends true, and going on to 45 sends nothing.
    const bool before = isTransformedBrushSelected();
    angleInDegrees = a;
    if (before != isTransformedBrushSelected())
        emit transformedBrushSelectedChangedSig(!before);
    emit brushAngleChangedSig(a);
}

void PenBrushUtil::brushZoomChangedSlot(double z)
{
    const bool before = isTransformedBrushSelected();
    zoomFactor = z;
    if (before != isTransformedBrushSelected())
        emit transformedBrushSelectedChangedSig(!before);
    emit brushZoomChangedSig(z);
}

void PenBrushUtil::selectedBrushChangedSlot()
{
    penSet->updateActiveBrushStylesAndGradients();
    preview->selectedBrushChanged();
}

void PenBrushUtil::stampModeChangedSlot(bool arg_stampMode)
{
    stampMode = arg_stampMode;
    swatchesOrPreviewRule();
    rangeControlsRule();
}

void PenBrushUtil::sendColorSig(QRgb rgb)
{
    emit setColorSig(rgb, true);
}

// The begin and end signals enclose what the rules set off. With a shape other than 0 chosen, the
// shape rule makes the selector announce it, so penShapeChanged and a first changed go out before
// lineSizeChg. The size is stored ahead of both rules because they read it.
void PenBrushUtil::lineSizeChgSlot(QSize size)
{
    emit sizeChangeBegins();
    penSize = size;
    penShapeOptionRule();
    thickLinesRule();
    emit lineSizeChg(size);
    emit sizeChangeEnds();
    emit changed();
}

void PenBrushUtil::penShapeChangedSlot(PenShape newPenShape)
{
    penShape = newPenShape;
    thickLinesRule();
    emit penShapeChanged(newPenShape);
    emit changed();
}

// Besides passing the style on, this picks which part of the range applies: none for the clone
// brush, start and end for a gradient, the end alone for a solid pen. Another style keeps the
// former part and hides the brush parameters.
void PenBrushUtil::brushStyleChangedSlot(BrushStyle s)
{
    const bool before = isTransformedBrushSelected();
    brushStyle = s;
    if (before != isTransformedBrushSelected())
        emit transformedBrushSelectedChangedSig(!before);
    emit brushStyleChangedSig(s);
    emit changed();
    if (s == CloneBrush || s == GradientBrush || s == SolidColorBrush) {
        setFgPartType(s == CloneBrush ? FgPartNone : s == GradientBrush ? FgPartStartEnd : FgPartEndOnly);
        brushParamsRule();
    } else {
        params->hide();
    }
    swatchesOrPreviewRule();
    rangeControlsRule();
}

void PenBrushUtil::gradientTypeChangedSlot(GradientType type)
{
    emit gradientTypeChangedSig(type);
    emit changed();
}

void PenBrushUtil::gradientPatternChangedSlot(GradientPattern pattern)
{
    emit gradientPatternChangedSig(pattern);
    emit changed();
}

void PenBrushUtil::gradientScaleChangedSlot(GradientScale scale)
{
    emit gradientScaleChangedSig(scale);
    emit changed();
}

void PenBrushUtil::gradientColorsChangedSlot(GradientColors arg_gradientColors)
{
    gradientColors = arg_gradientColors;
    emit gradientColorsChangedSig(arg_gradientColors);
    rangePreviewRule();
    rangeControlsRule();
    emit changed();
}

void PenBrushUtil::fgPartStartOfGradientChangedSlot(double v)
{
    fgPartStartOfGradient = v;
    // For a gradient whose end is 1.0, moving the start from 0.0 to 0.2 brings up the preview, and
    // moving it back hides it.
    rangePreviewRule();
    emit fgPartStartOfGradientChangedSig(v);
    emit changed();
}

// With a solid pen, lowering the end from 1.0 to 0.8 brings up the range preview here and, through
// the signal, the selector's pattern box.
void PenBrushUtil::fgPartEndOfGradientChangedSlot(double v)
{
    fgPartEndOfGradient = v;
    rangePreviewRule();
    emit fgPartEndOfGradientChangedSig(v);
    emit changed();
}

// The visibility rules apply at once, while the range controls themselves learn the new type
// later, from the main loop.
void PenBrushUtil::setFgPartType(FgPartType t)
{
    fgPartType = t;
    rangePreviewRule();
    rangeControlsRule();
    // Reads the panel's type when it runs; the panel may be gone by then.
    QPointer<PenBrushUtil> self(this);
    // Two type changes before the loop gets here queue two calls, and both hand over the later
    // type; the earlier one never reaches the controls.
    executeFromMainLoop(
        [self] {
            if (!self)
                return;
            self->rangeView->setFgPartType(FgPartType(self->fgPartType));
            self->range->setFgPartType(FgPartType(self->fgPartType));
        },
        KanvoxNormalPriority);
}
