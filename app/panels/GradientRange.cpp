/*
 * Edits the foreground share of a gradient as a start and an end between 0 and 1, in percent boxes
 * and in strips that draw the gradient itself. A strip draws through its own document, view and
 * engine, built by makePicture on first need; until then its setters only keep their values.
 * Afterwards a change reaches the virtual drawPreview, which fills the layer and records the size
 * drawn, so that paint and resize events redraw for a new size only. Changes made by the user
 * leave as signals, and an accept flag drops the echo that listeners may send back meanwhile.
 */
#include "panels/GradientRange.h"

#include "core/DeferredExecution.h"
#include "core/KanvoxAppBase.h"
#include "core/MessageCatalog.h"
#include "document/DocumentHost.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/EngineHost.h"
#include "engine/KanvoxDraw.h"
#include "panels/PanelHost.h"
#include "raster/DrawingParameters.h"
#include "view/KanvoxView.h"
#include "view/ViewHost.h"
#include "widgets/MarginAndSpacing.h"
#include "widgets/SharedWidgets.h"
#include "widgets/SpinBoxTrampoline.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

GradientStartEnd::GradientStartEnd(PanelWindow *app_, QWidget *parent, const char *name) : QFrame(parent), app(app_)
{
    setObjectName(QString::fromLatin1(name));
    caption = new QLabel(getMessage(668) + QStringLiteral("(%) "), this);
    dash = new QLabel(QStringLiteral("-"), this);
    startSpin = new SpinBoxTrampoline(this);
    endSpin = new SpinBoxTrampoline(this);
    startSpin->setObjectName(QStringLiteral("gradient start"));
    endSpin->setObjectName(QStringLiteral("gradient end"));
    startSpin->setRange(0, 100);
    endSpin->setRange(0, 100);
    startSpin->setValue(0);
    endSpin->setValue(100);
    auto *column = new MarginAndSpacing<QVBoxLayout, 0, 0, 0, 0, 0, 0>(this);
    auto *row = new MarginAndSpacing<QHBoxLayout, 0, 0, 0, 0, 0, 0>;
    column->addLayout(row);
    row->addWidget(caption);
    row->addWidget(startSpin);
    row->addWidget(dash);
    row->addWidget(endSpin);
    row->addStretch();
    // Connected after the initial setValue calls, so building the row emits nothing. While the
    // signal is out, accept is false: a listener that answers straight through the changed slots
    // cannot set the boxes again. A box value of 37 goes out as 0.37.
    connect(startSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        accept = false;
        emit fgPartStartOfGradientChangedSig(v / 100.0);
        accept = true;
    });
    connect(endSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        accept = false;
        emit fgPartEndOfGradientChangedSig(v / 100.0);
        accept = true;
    });
}

// Rounds instead of truncating, because 100 * 0.29 comes to just under 29 in floating point and
// would show as 28. A percentage that differs from the box makes the box emit in turn; an equal
// one emits nothing.
void GradientStartEnd::fgPartStartOfGradientChangedSlot(double x)
{
    if (accept)
        startSpin->setValue(int(std::round(100 * x)));
}

void GradientStartEnd::fgPartEndOfGradientChangedSlot(double x)
{
    if (accept)
        endSpin->setValue(int(std::round(100 * x)));
}

// Both outer cases set all four widgets, and the end-only case shows and hides explicitly, so the
// types can be switched in any order.
void GradientStartEnd::setFgPartType(FgPartType t)
{
    fgPartType = t;
    if (t == FgPartStartEnd) {
        for (QWidget *w : std::initializer_list<QWidget *>{caption, startSpin, dash, endSpin})
            w->show();
    } else if (t == FgPartEndOnly) {
        caption->show();
        endSpin->show();
        dash->hide();
        startSpin->hide();
    } else if (t == FgPartNone) {
        for (QWidget *w : std::initializer_list<QWidget *>{caption, startSpin, dash, endSpin})
            w->hide();
    }
}

namespace {

// What the private view asks of a window: the window's renderer, nothing
// else of it (the private view is never the main view).
class PreviewViewWindow : public ViewWindow {
public:
    explicit PreviewViewWindow(PanelWindow *app) : app(app) {}
    KanvoxIO *viewRenderer() override
    {
        // Looked up on each call and not stored, so the answer follows the window; without a
        // window or a view window it is null.
        ViewWindow *views = app ? app->panelViewWindow() : nullptr;
        return views ? views->viewRenderer() : nullptr;
    }
    bool antialiasView() const override { return false; }
    int viewTransparencyMode(Layer *) override { return 0; }
    KanvoxView *mainView() override { return nullptr; }
    void windowKeyPressEvent(QKeyEvent *) override {}
    QWidget *centralContainer() override { return nullptr; }
    KanvoxAppBase *appBase() override { return app ? app->appBase() : nullptr; }

private:
    PanelWindow *app;
};

// The redraw a resize posts once the layout pass is over.
QEvent::Type resizeRedrawEvent()
{
    // Registered once and then shared by all previews. Registering on each call would give a new
    // number each time, and event() would no longer recognise the event that resizeEvent posted.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

int roundHalfAway(double v)
{
    return int(std::round(v));
}

// A filled rectangle covers one column and row beyond its shape corners.
QRect shapeOf(const QRect &pixels)
{
    // QRect corners are inclusive: pixels 0 to 9 become a shape from 0 to 8, which the fill widens
    // to 9 again.
    return QRect(pixels.topLeft(), pixels.bottomRight() - QPoint(1, 1));
}

} // namespace

GradientPreview::GradientPreview(PanelWindow *app_, QWidget *parent, const char *name) : QFrame(parent), app(app_)
{
    setObjectName(QString::fromLatin1(name));
}

void GradientPreview::makePicture()
{
    // The engine pointer doubles as the flag for a finished picture, so repeated calls from the
    // getters and showEvent cost nothing.
    if (engine)
        return;
    viewWindow = std::make_unique<PreviewViewWindow>(app);
    doc = new KanvoxDoc(app ? app->panelDocumentWindow() : nullptr, this, nullptr, false);
    view = new KanvoxView(viewWindow.get(), this, doc);
    view->setObjectName(QStringLiteral("gradient preview view"));
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFocusPolicy(Qt::NoFocus);
    // Presses and drags belong to the frame.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Takes the present size here because resizeEvent leaves early while there is no view.
    view->setGeometry(0, 0, width(), height());
    // Shown with the frame, or now when the frame is already up.
    view->show();
    engine = new KanvoxDraw(app ? app->panelEngineWindow() : nullptr, doc, view);
    engine->active = true;
    ops = new DrawOpSet(doc, engine);
    // Hands over what the setters have kept so far; from now on they pass each change to the
    // engine themselves.
    engine->setFgColor(fgRgb);
    engine->setBgColor(bgRgb);
    engine->setFgTransparent(fgTransparent);
    engine->setBgTransparent(bgTransparent);
    engine->brushStyleChangedSlot(GradientBrush);
    engine->gradientTypeChangedSlot(LinearHorizontal);
    engine->gradientPatternChangedSlot(pattern);
    engine->setFgPartStartOfGradientSlot(partStart);
    engine->setFgPartEndOfGradientSlot(partEnd);
    doc->newDoc(layerWidth, layerHeight, 32, 0, 0);
    // Fetched after newDoc, which sets up the document at the fixed layer size.
    layer = doc->mainLayer;
    doc->setSpansImageSetInUse(true);
    if (layer) {
        CanvasMode mode = layer->canvasMode;
        mode.pixelValueMode = Draw1Bit;
        mode.aspectMode = CanvasMode::Native;
        mode.oversampling = 1;
        // If the mode cannot be set, the layer stays null for good. updatePreviewSlot, clipToLayer
        // and the range strip's drawPreview test for that and draw nothing.
        if (!layer->setCanvasMode(layer->imageWidth(), layer->imageHeight(), mode))
            layer = nullptr;
    }
    // Connected before the first draw below, so that its refresh reaches the view.
    connect(this, &GradientPreview::refreshSig, view, qOverload<int, int, int, int>(&KanvoxView::refresh));
    connect(doc, &KanvoxDoc::refreshSig, view, qOverload<int, int, int, int>(&KanvoxView::refresh));
    updatePreviewSlot();
}

// The const getters build the picture on demand, hence the cast. The layer may still be null
// afterwards, when its canvas mode was refused.
Layer *GradientPreview::previewLayer() const
{
    const_cast<GradientPreview *>(this)->makePicture();
    return layer;
}

KanvoxView *GradientPreview::previewView() const
{
    const_cast<GradientPreview *>(this)->makePicture();
    return view;
}

KanvoxDraw *GradientPreview::previewEngine() const
{
    const_cast<GradientPreview *>(this)->makePicture();
    return engine;
}

GradientPreview::~GradientPreview()
{
    // Reverse order of creation, since each object was given pointers to the earlier ones. The
    // view is a child widget, so it must go here: left to the QWidget destructor it would outlive
    // the document. The view window is a member and is destroyed after this body. Nothing was made
    // if the picture was never needed, and deleting null does nothing.
    delete ops;
    delete engine;
    delete view;
    delete doc;
}

void GradientPreview::setFgColor(QRgb rgb)
{
    // Kept even when the engine exists, and before the early return, so that a colour set before
    // the first show is not lost. The setters below follow the same pattern.
    fgRgb = rgb;
    if (!engine)
        return;
    engine->setFgColor(rgb);
    updatePreviewSlot();
}

void GradientPreview::setBgColor(QRgb rgb)
{
    bgRgb = rgb;
    if (!engine)
        return;
    engine->setBgColor(rgb);
    updatePreviewSlot();
}

void GradientPreview::setFgTransparent(bool on)
{
    fgTransparent = on;
    if (!engine)
        return;
    engine->setFgTransparent(on);
    updatePreviewSlot();
}

void GradientPreview::setBgTransparent(bool on)
{
    bgTransparent = on;
    if (!engine)
        return;
    engine->setBgTransparent(on);
    updatePreviewSlot();
}

void GradientPreview::gradientPatternChangedSlot(GradientPattern p)
{
    pattern = p;
    if (!engine)
        return;
    engine->gradientPatternChangedSlot(p);
    updatePreviewSlot();
}

// The range strip overrides this and the end setter without calling them, so there partStart and
// partEnd keep their defaults and its own start and end count.
void GradientPreview::setFgPartStartOfGradientSlot(double x)
{
    partStart = x;
    if (!engine)
        return;
    engine->setFgPartStartOfGradientSlot(x);
    updatePreviewSlot();
}

void GradientPreview::setFgPartEndOfGradientSlot(double x)
{
    partEnd = x;
    if (!engine)
        return;
    engine->setFgPartEndOfGradientSlot(x);
    updatePreviewSlot();
}

void GradientPreview::updatePreviewSlot()
{
    if (!engine || !layer)
        return;
    // Counts the redraws that come through here. The range strip's start and end setters call
    // drawPreview directly and are not counted.
    ++updates;
    drawPreview();
    emit refreshSig(0, 0, width(), height());
}

QRect GradientPreview::previewRect() const
{
    // Inclusive corners, so the rectangle covers the full width and height. A widget of zero size
    // gives an empty one, which clipToLayer rejects.
    return QRect(QPoint(0, 0), QPoint(width() - 1, height() - 1));
}

bool GradientPreview::clipToLayer(QRect &r) const
{
    if (!layer)
        return false;
    // A widget 1200 wide keeps columns 0 to 999 of the layer.
    r = r.intersected(QRect(0, 0, layer->imageWidth(), layer->imageHeight()));
    return !r.isEmpty();
}

void GradientPreview::drawPreview()
{
    // Recorded before the clip test, so a size with nothing to draw also counts as done and
    // paintEvent does not try it again.
    pictureDrawn();
    QRect r = previewRect();
    if (!clipToLayer(r))
        return;
    DrawingParameters dp;
    dp.initFromDrawingCanvas(layer->drawingCanvas);
    dp.setFill(true);
    ops->drawRect(dp, shapeOf(r), true, true, allIsFinished);
}

void GradientPreview::showEvent(QShowEvent *e)
{
    makePicture();
    QFrame::showEvent(e);
}

// Drawing refreshes the inner view, whose repaint must not draw again:
// only a new size or a setting not yet drawn redraws here.
void GradientPreview::paintEvent(QPaintEvent *e)
{
    if (drawnSize != size())
        updatePreviewSlot();
    QFrame::paintEvent(e);
}

// The view covers the frame, whose paint event then may not come: a new
// size redraws once the resizes of a layout pass are over.
void GradientPreview::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    if (!view)
        return; // drawn at its size when made
    view->setGeometry(0, 0, width(), height());
    // A layout pass may resize several times: the view follows each step, but one posted event
    // serves them all. The flag falls when event() takes it.
    if (resizeRedrawPosted)
        return;
    resizeRedrawPosted = true;
    // The event queue takes ownership and deletes the event, so it has to be allocated on the
    // heap.
    QCoreApplication::postEvent(this, new QEvent(resizeRedrawEvent()));
}

bool GradientPreview::event(QEvent *e)
{
    if (e->type() != resizeRedrawEvent())
        return QFrame::event(e);
    // Cleared before drawing, so that a resize from here on can post again.
    resizeRedrawPosted = false;
    // A paint event may have drawn this size already, or the widget may be back at its old size;
    // then there is nothing to do.
    if (drawnSize != size())
        updatePreviewSlot();
    return true;
}

VisualSelectGradientStartEnd::VisualSelectGradientStartEnd(PanelWindow *app_, QWidget *parent, const char *name)
    : GradientPreview(app_, parent, name)
{
}

// The engine is not told here: drawPreview gives it the range for each band. During dragStep's
// signal the call is dropped, because dragStep applies the value itself afterwards.
void VisualSelectGradientStartEnd::setFgPartStartOfGradientSlot(double x)
{
    if (!accept)
        return;
    start = x;
    if (pictureMade())
        drawPreview();
}

void VisualSelectGradientStartEnd::setFgPartEndOfGradientSlot(double x)
{
    if (!accept)
        return;
    end = x;
    if (pictureMade())
        drawPreview();
}

void VisualSelectGradientStartEnd::setFgPartType(FgPartType t)
{
    fgPartType = t;
    updatePreviewSlot();
}

void VisualSelectGradientStartEnd::fillBand(DrawingParameters &dp, int x1, int y1, int x2, int y2)
{
    // Very low widgets give such bands: at height 2 a third is 0 rows, and the top band would run
    // from 0 to -1.
    if (x2 < x1 || y2 < y1)
        return;
    QRect r(QPoint(x1, y1), QPoint(x2, y2));
    if (clipToLayer(r))
        ops->drawRect(dp, shapeOf(r), true, true, allIsFinished);
}

// Segments are cut to the layer (widened by the pen) before drawing.
void VisualSelectGradientStartEnd::line(DrawingParameters &dp, int x1, int y1, int x2, int y2)
{
    // The marks use a pen 3 wide, which reaches one pixel to each side. With a margin of 2 the cut
    // ends lie outside the layer and do not show.
    const int m = 2;
    const double xmin = -m, ymin = -m, xmax = layer->imageWidth() - 1 + m, ymax = layer->imageHeight() - 1 + m;
    // The part of the segment to keep, as fractions of its length. Each border raises t0 where the
    // segment enters and lowers t1 where it leaves. From x = 600 to 1200 with xmax 1001, t1
    // becomes 401 / 600 and the line ends at 1001.
    double t0 = 0.0, t1 = 1.0;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - xmin, xmax - x1, y1 - ymin, ymax - y1};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this border: wholly outside it when q is negative, otherwise the border cuts
        // nothing. This also avoids dividing by zero for the vertical marks.
        if (p[i] == 0) {
            if (q[i] < 0)
                return;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    // The segment leaves before it enters, so it misses the area.
    if (t0 > t1)
        return;
    const int ax = roundHalfAway(x1 + t0 * dx), ay = roundHalfAway(y1 + t0 * dy);
    const int bx = roundHalfAway(x1 + t1 * dx), by = roundHalfAway(y1 + t1 * dy);
    ops->drawLine(dp, ax, ay, bx, by, true, true, allIsFinished);
}

bool VisualSelectGradientStartEnd::TopBandKey::operator==(const TopBandKey &o) const
{
    return fg == o.fg && bg == o.bg && fgTransparent == o.fgTransparent && bgTransparent == o.bgTransparent &&
           pattern == o.pattern && scale == o.scale && colors == o.colors && size == o.size && rows == o.rows;
}

VisualSelectGradientStartEnd::TopBandKey VisualSelectGradientStartEnd::topBandKey(int rows) const
{
    // The transparency comes from the members, since drawPreview changes the engine's flags and
    // leaves them false. Whatever else comes to influence the top band must be added here and to
    // operator==, or an outdated band would be put back.
    TopBandKey k;
    k.fg = engine->fgColor;
    k.bg = engine->bgColor;
    k.fgTransparent = fgTransparent;
    k.bgTransparent = bgTransparent;
    k.pattern = int(engine->gradientPattern);
    k.scale = int(engine->gradientScale);
    k.colors = int(engine->gradientColors);
    k.size = size();
    k.rows = rows;
    return k;
}

namespace {

// The first rows of the image as bytes; empty when there are none.
std::vector<uint8_t> copyRows(const KanvoxImage &img, int rows)
{
    // A widget taller than the layer can ask for more rows than there are; rowsFit applies the
    // same limit, so the sizes still agree.
    rows = std::min(rows, img.height());
    if (img.isNull() || rows <= 0 || img.bytesPerLine() <= 0)
        return {};
    const uint8_t *first = img.scanLine(0);
    return std::vector<uint8_t>(first, first + size_t(img.bytesPerLine()) * size_t(rows));
}

bool rowsFit(const KanvoxImage &img, int rows, const std::vector<uint8_t> &bytes)
{
    rows = std::min(rows, img.height());
    return !img.isNull() && rows > 0 && bytes.size() == size_t(img.bytesPerLine()) * size_t(rows);
}

} // namespace

// Has to run right after the top band is drawn: once the grey and the marks are on the layer, the
// copy would bring old marks back. When both images share one buffer a single copy is enough. If a
// needed copy is empty, nothing counts as kept.
void VisualSelectGradientStartEnd::keepTopBand(const TopBandKey &key)
{
    keptImage = copyRows(layer->imageBuf, key.rows);
    const bool ownOrig = layer->origBuf.data() != layer->imageBuf.data();
    keptOrig = ownOrig ? copyRows(layer->origBuf, key.rows) : std::vector<uint8_t>();
    keptKey = key;
    topBandKept = !keptImage.empty() && (!ownOrig || !keptOrig.empty());
}

bool VisualSelectGradientStartEnd::topBandFits(const TopBandKey &key) const
{
    if (!topBandKept || !(keptKey == key) || !rowsFit(layer->imageBuf, key.rows, keptImage))
        return false;
    // The two images must also still be shared or separate as they were when kept, so that
    // putBackTopBand writes to the right buffers.
    const bool ownOrig = layer->origBuf.data() != layer->imageBuf.data();
    return ownOrig ? rowsFit(layer->origBuf, key.rows, keptOrig) : keptOrig.empty();
}

// Copies without checking lengths, so topBandFits must have returned true for the present layer.
void VisualSelectGradientStartEnd::putBackTopBand()
{
    std::copy(keptImage.begin(), keptImage.end(), layer->imageBuf.scanLine(0));
    if (!keptOrig.empty())
        std::copy(keptOrig.begin(), keptOrig.end(), layer->origBuf.scanLine(0));
}

// Top band the full range, bottom band the chosen one, grey between with
// the marks; the view shows the whole picture once at the end.
void VisualSelectGradientStartEnd::drawPreview()
{
    pictureDrawn();
    if (!layer)
        return;
    const int h = height();
    const int W = width() - 1, H = h - 1;
    // Height 90 gives thirds: top band from row 0, bottom band from 60, grey over rows 29 to 59.
    // With the end only, the halves meet and the grey shrinks to row 44.
    const int a = fgPartType == FgPartEndOnly ? h / 2 : h / 3;
    DrawingParameters dp;
    dp.initFromDrawingCanvas(layer->drawingCanvas);
    dp.setFill(true);
    // Set after the null check, so no early return can leave the view on hold.
    view->setRefreshOnHold(true);

    // Only the range changed: the top band is put back, not drawn again.
    const TopBandKey key = topBandKey(a);
    const bool reuse = fgPartType != FgPartNone && topBandFits(key);
    engine->brushStyleChangedSlot(SolidColorBrush);
    engine->setFgTransparent(true);
    // Clears with a transparent foreground before the bands are drawn. On reuse it starts below
    // the top band, whose rows are overwritten whole.
    fillBand(dp, 0, reuse ? a : 0, W, H);
    engine->brushStyleChangedSlot(GradientBrush);
    engine->gradientTypeChangedSlot(LinearHorizontal);
    if (fgPartType != FgPartNone) {
        // The clearing fill and the end of the previous draw have changed the engine's flags, so
        // the chosen ones are set again.
        engine->setFgTransparent(fgTransparent);
        engine->setBgTransparent(bgTransparent);
        if (reuse) {
            putBackTopBand();
            view->refresh(0, 0, width(), a); // the old marks go with it
        } else {
            engine->setFgPartStartOfGradientSlot(1.0);
            engine->setFgPartEndOfGradientSlot(0.0);
            fillBand(dp, 0, 0, W, a - 1);
            ++topBandDraws;
            keepTopBand(key);
        }
        // The engine's start takes the strip's end and the other way round: the range 0 to 1 gives
        // 1.0 and 0.0, the same as the top band. With the end only, both are equal and the band
        // has one share across its whole width.
        const double from = end, to = fgPartType == FgPartEndOnly ? end : start;
        engine->setFgPartStartOfGradientSlot(from);
        engine->setFgPartEndOfGradientSlot(to);
        fillBand(dp, 0, h - a, W, H);
    }

    // The grey and the marks must cover, whatever transparency is chosen for the gradient.
    engine->setFgTransparent(false);
    engine->setBgTransparent(false);
    // Taken before the foreground is replaced by grey, so that the mark contrasts with the real
    // colours.
    const QRgb mark = contrastingColor(engine->fgColor, engine->bgColor);
    // Restored at the end because topBandKey reads the engine's colour: with the mark colour left
    // in place, the next key would not match the kept band.
    const QRgb savedFg = engine->fgColor;
    const BrushStyle savedStyle = engine->brushStyle;
    engine->brushStyleChangedSlot(SolidColorBrush);
    engine->setFgPartEndOfGradientSlot(1.0);
    engine->setFgColor(0xff7f7f7f);
    if (fgPartType == FgPartNone)
        fillBand(dp, 0, 0, W, H);
    else
        fillBand(dp, 0, a - 1, W, h - a - 1);

    engine->setFgColor(mark);
    engine->setFgPartEndOfGradientSlot(1.0);
    dp.setFill(false);
    dp.setPenSize(QSize(3, 3));
    // With W = 200, start 0.25 and end 0.75 the marks stand at 50 and 150 in the top band, then
    // slant through the grey to 0 and 200: the chosen stretch is spread over the full bottom
    // width.
    const int sx = roundHalfAway(W * start), ex = roundHalfAway(W * end);
    if (fgPartType == FgPartStartEnd) {
        line(dp, sx, 0, sx, a - 2);
        line(dp, sx, a - 1, 0, h - a - 1);
        line(dp, ex, 0, ex, a - 2);
        line(dp, ex, a - 1, W, h - a - 1);
    } else if (fgPartType == FgPartEndOnly) {
        line(dp, ex, 0, ex, a - 2);
    }

    dp.setPenSize(QSize(1, 1));
    engine->setFgColor(savedFg);
    engine->brushStyleChangedSlot(savedStyle);
    view->setRefreshOnHold(false);
}

void VisualSelectGradientStartEnd::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || fgPartType == FgPartNone)
        return;
    const int x = roundHalfAway(e->localPos().x());
    const int W = width() - 1;
    // Stays fixed until the next press, so a mark dragged across the other one remains the one
    // that moves. With the end only there is no choice to make.
    target = 1;
    if (fgPartType == FgPartStartEnd) {
        const int sx = roundHalfAway(W * start), ex = roundHalfAway(W * end);
        target = std::abs(x - ex) < std::abs(x - sx) ? 1 : 0;
    }
    // The press itself already moves the mark to the pointer.
    dragStep(x);
}

void VisualSelectGradientStartEnd::mouseMoveEvent(QMouseEvent *e)
{
    // Tests buttons(), the buttons held down, because button() reports none for a move.
    if (!(e->buttons() & Qt::LeftButton) || fgPartType == FgPartNone)
        return;
    dragStep(roundHalfAway(e->localPos().x()));
}

void VisualSelectGradientStartEnd::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
}

void VisualSelectGradientStartEnd::wheelEvent(QWheelEvent *e)
{
    // Accepted so that the wheel does not pass on to a parent and scroll it.
    e->accept();
}

void VisualSelectGradientStartEnd::dragStep(int x)
{
    const int W = width() - 1;
    // A widget one pixel wide or less would divide by zero below.
    if (W <= 0)
        return;
    // Dragging past an edge holds the mark at 0 or 1. With W = 250, x = 101 gives 40.4 percent and
    // so 0.4.
    const int t = std::clamp(x, 0, W);
    const double value = std::round(100.0 * t / W) / 100;
    accept = false;
    if (target == 0)
        emit fgPartStartOfGradientChanged(value);
    else
        emit fgPartEndOfGradientChanged(value);
    // Must be true again before the setters below, which otherwise return without keeping the
    // value. Setting it here makes the strip follow the drag even when no listener answers.
    accept = true;
    if (target == 0)
        setFgPartStartOfGradientSlot(value);
    else
        setFgPartEndOfGradientSlot(value);
}
