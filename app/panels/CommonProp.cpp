/*
 * Runs a small strip of drawing options, thick lines, aspect drawing and antialiasing, and relays
 * their state through signals. Changes of tool, layer, document or brush arrive in slots that
 * store what they need, and most then call updateAntialiasOption. That method combines the current
 * tool, the image type and the brush to decide whether the antialiasing box is shown and enabled,
 * and which state listeners are told. Setting a box from code emits toggled but not clicked, so
 * methods that change the aspect option emit aspectDrawChangedSig themselves.
 */
#include "panels/CommonProp.h"

#include "core/MessageCatalog.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "panels/PanelHost.h"
#include "widgets/MarginAndSpacing.h"
#include "tools/ToolBase.h"

#include <QCheckBox>
#include <QGridLayout>

namespace {

using PlainCheckBox = MarginAndSpacing<QCheckBox, 0, 0, 0, 0, 0, 0>;

bool isTrueColour(const KanvoxImage &image)
{
    return image.type() == TRUE_COL || image.type() == RGBA;
}

} // namespace

CommonProp::CommonProp(PanelWindow *app_, QWidget *parent, const char *name)
    : QWidget(parent), app(app_), cbThickLines(new PlainCheckBox(this)), cbDrawAspect(new PlainCheckBox(this)),
      cbAntialiased(new PlainCheckBox(this)), layout(new MarginAndSpacing<QGridLayout, 0, 0, 0, 0, 0, 0>(this))
{
    setObjectName(QString::fromLatin1(name));
    setStyleSheet(QStringLiteral("QCheckBox { padding-top: -2px; padding-bottom: -1px; }"
                                 "CommonProp { padding-top: 0px; padding-bottom: 0px; }"));
    const struct {
        QCheckBox *box;
        const char *name;
        int message;
    } boxes[] = {{cbThickLines, "cbThickLines", 640}, {cbDrawAspect, "cbDrawAspect", 734},
                 {cbAntialiased, "cbAntialiased", 786}};
    for (const auto &b : boxes) {
        b.box->setObjectName(QString::fromLatin1(b.name));
        b.box->setText(getMessage(b.message));
        // Keeps a click on a box from taking the keyboard focus away from where the user is
        // working.
        b.box->setFocusPolicy(Qt::NoFocus);
    }
    // One box a row: two side by side do not fit the panel's width.
    layout->addWidget(cbThickLines, 0, 0);
    layout->addWidget(cbAntialiased, 1, 0);
    layout->addWidget(cbDrawAspect, 2, 0);

    connect(cbThickLines, &QCheckBox::toggled, this, &CommonProp::setThickLinesSig);
    connect(cbDrawAspect, &QCheckBox::toggled, this, &CommonProp::setAspectDrawSig);
    connect(cbDrawAspect, &QCheckBox::clicked, this, [this] { emit aspectDrawChangedSig(); });
    connect(cbAntialiased, &QCheckBox::toggled, this, &CommonProp::setAntialiasSig);

    cbDrawAspect->hide();
    showThickLinesOption(false);
    // Assigned directly instead of through the slots, so construction doesn't trigger
    // updateAntialiasOption.
    gradientPattern = 0;
    brushStyle = 0;
    gradientType = 3;
}

// Hiding the box also unchecks it, which tells listeners to stop using thick lines, and showing it
// restores the remembered state. The isHidden() tests make repeated calls harmless: without them a
// second hide would save the forced false over the user's true.
void CommonProp::showThickLinesOption(bool show)
{
    if (show) {
        if (cbThickLines->isHidden())
            cbThickLines->setChecked(savedThickLines);
        cbThickLines->show();
    } else {
        if (!cbThickLines->isHidden())
            savedThickLines = cbThickLines->isChecked();
        cbThickLines->setChecked(false);
        cbThickLines->hide();
    }
}

void CommonProp::showAspectDrawOption(bool show)
{
    cbDrawAspect->setVisible(show);
}

// setChecked emits toggled only when the state changes, so the explicit signal reaches listeners
// even when it doesn't. On a real change they get the same value twice.
void CommonProp::setAspectDraw(bool on)
{
    cbDrawAspect->setChecked(on);
    emit setAspectDrawSig(on);
    emit aspectDrawChangedSig();
}

bool CommonProp::isAspectDrawChecked() const
{
    return cbDrawAspect->isChecked();
}

// The connection ends when context is destroyed; the returned handle allows ending it sooner.
QMetaObject::Connection CommonProp::connectSetAspectDraw(QObject *context, std::function<void(bool)> fn)
{
    return connect(this, &CommonProp::setAspectDrawSig, context, std::move(fn));
}

void CommonProp::enableThickLines(bool on)
{
    cbThickLines->setEnabled(on);
}

// isVisible() also needs every ancestor to be shown, so this is false while the whole panel is
// hidden, unlike isAntialiasChecked.
bool CommonProp::isAntialiasActive() const
{
    return cbAntialiased->isChecked() && cbAntialiased->isVisible() && !cbAntialiased->testAttribute(Qt::WA_Disabled);
}

bool CommonProp::isAntialiasChecked() const
{
    return cbAntialiased->isChecked() && !cbAntialiased->testAttribute(Qt::WA_Disabled);
}

bool CommonProp::antialiasEnabled() const
{
    // Transformed brushes are always drawn through the antialiasing path.
    if (transformedBrush)
        return true;
    PanelWindow *win = app;
    KanvoxDoc *doc = win ? win->document() : nullptr;
    if (!doc || !doc->mainLayer || !isTrueColour(doc->mainLayer->imageBuf))
        return false;
    if (brushStyle == SolidColorBrush)
        return true;
    // Gradient patterns 5 to 8 are excluded, so 4 and 9 pass, and so is gradient type 11. Brush
    // styles other than solid and gradient end up false here.
    return brushStyle == GradientBrush && gradientType != 11 && (gradientPattern < 5 || gradientPattern > 8);
}

void CommonProp::updateAntialiasOption()
{
    PanelWindow *win = app;
    KanvoxDoc *doc = win ? win->document() : nullptr;
    if (!doc || !doc->mainLayer)
        return;
    ToolBase *t = win->currentTool();
    // A tool that antialiases by itself gets no box, unless a transformed brush is selected, which
    // shows it for any tool.
    const bool itself = t && t->antialiasesItself();

    bool offered = false;
    if (transformedBrush) {
        cbAntialiased->show();
        offered = true;
    } else if (t && t->supportsAntialiasing()) {
        cbAntialiased->setVisible(!itself);
        offered = !itself;
    } else {
        cbAntialiased->hide();
        emit setAntialiasSig(false);
    }

    if (antialiasEnabled()) {
        cbAntialiased->setEnabled(true);
        if (offered)
            emit setAntialiasSig(cbAntialiased->isChecked());
    } else {
        cbAntialiased->setEnabled(false);
        // Skipped only for a tool that antialiases itself and has no box on offer.
        if (!t || offered || !itself)
            emit setAntialiasSig(false);
    }

    if (itself)
        return;
    // Comes last and so overrides the signals above: the box must be checked, enabled and really
    // visible for listeners to end up with true.
    emit setAntialiasSig(isAntialiasActive());
}

void CommonProp::newDocSlot()
{
    // Must run first, since isAntialiasActive() below depends on the visibility and enabled state
    // it sets. A box hidden for the current tool leaves the document's antialiasing off although
    // it is checked.
    updateAntialiasOption();
    PanelWindow *win = app;
    KanvoxDoc *doc = win ? win->document() : nullptr;
    if (!doc || !doc->mainLayer)
        return;
    if (isTrueColour(doc->mainLayer->imageBuf)) {
        cbAntialiased->setChecked(true);
        doc->setAntialiasDraw(isAntialiasActive());
    } else {
        cbAntialiased->setChecked(false);
        doc->setAntialiasDraw(false);
    }
}

void CommonProp::activeToolSlot(ToolBase *)
{
    updateAntialiasOption();
}

void CommonProp::activeToolChangedAliasingSupportSlot(ToolBase *, bool)
{
    updateAntialiasOption();
}

void CommonProp::layerChangedSlot(Layer *)
{
    updateAntialiasOption();
}

// Locking merely makes the box available again and doesn't restore an earlier tick. Unlocking
// clears it and emits both signals even if it was already clear.
void CommonProp::lineSizeXYLockChgSlot(bool locked)
{
    if (locked) {
        cbDrawAspect->setEnabled(true);
        return;
    }
    cbDrawAspect->setChecked(false);
    emit setAspectDrawSig(false);
    emit aspectDrawChangedSig();
    cbDrawAspect->setEnabled(false);
}

void CommonProp::brushStyleChangedSlot(BrushStyle style)
{
    // Store first, then update, because antialiasEnabled() reads this member; the gradient and
    // transformed-brush slots follow the same order.
    brushStyle = style;
    updateAntialiasOption();
}

void CommonProp::gradientTypeChangedSlot(GradientType type)
{
    gradientType = type;
    updateAntialiasOption();
}

void CommonProp::gradientPatternChangedSlot(GradientPattern pattern)
{
    gradientPattern = pattern;
    updateAntialiasOption();
}

void CommonProp::brushAngleChangedSlot(double angle)
{
    // The antialiasing decision doesn't read the angle or the zoom, so neither slot refreshes the
    // option.
    brushAngle = angle;
}

void CommonProp::brushZoomChangedSlot(double zoom)
{
    brushZoom = zoom;
}

void CommonProp::transformedBrushSelectedChangedSlot(bool on)
{
    transformedBrush = on;
    updateAntialiasOption();
}
