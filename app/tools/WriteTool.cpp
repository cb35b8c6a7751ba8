/*
 * Turns the text of a font panel into a layer of its own and lets the mouse move, merge or delete
 * the current selection layer. An insert draws the lines into a one-bit mask, crops it, creates a
 * layer to fit and hands the crop to that layer's canvas, which paints the glyphs. The last mouse
 * point serves both as the reference for dragging and as the place for new text. The remembered
 * layer id lets a repeated insert replace the earlier text until the tool is activated again.
 */
#include "tools/WriteTool.h"

#include "core/UiHooks.h"
#include "document/DocumentHost.h"
#include "document/KanvoxDoc.h"
#include "raster/DrawToImageConfig.h"
#include "engine/KanvoxDraw.h"
#include "image/MaskUtils.h"
#include "raster/KanvoxSpansImageSet.h"
#include "tools/TextFontSelect.h"
#include "tools/TextLayout.h"
#include "tools/ToolPenColours.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

WriteTool::WriteTool(ToolWindow *app, QWidget *panelParent, int kind, DrawOpSet *drawOps, KanvoxDoc *doc,
                     KanvoxView *view, ToolPenColours *pen, PropObject *props)
    : ToolBase(app, kind, props)
{
    toolCursor = QCursor(Qt::CrossCursor);
    moveCursor = QCursor(Qt::SizeAllCursor);
    setIconAndName("draw-text", tr("Write Tool"));
    // The methods below use doc and pen without a null test, so construction stops here if either
    // is null; app and view may be null and are tested where they are used.
    if (!doc || !drawOps || !pen)
        qBadAlloc();
    this->doc = doc;
    this->view = view;
    this->pen = pen;
    draw = app ? app->engine() : nullptr;
    if (props)
        setShowsProperties(true);
    fontPanelParent = panelParent;
    leftPressed = false;
    lastPoint = QPoint(0, 0);
}

TextFontSelect *WriteTool::panel()
{
    // Made once: a panel its parent has deleted is not made again.
    if (!fontPanelMade) {
        // The flag stays set after the panel is gone, so this can return null later and callers
        // have to test the result.
        fontPanelMade = true;
        fontPanel = new TextFontSelect(fontPanelParent, "fontDlg", false, Qt::WindowFlags(), doc);
        connect(fontPanel, &TextFontSelect::insertBtnClicked, this, &WriteTool::insertSlot);
        connect(fontPanel, &TextFontSelect::closeSig, this, &WriteTool::closeIt);
        connect(fontPanel, &TextFontSelect::useAntiAliasChanged, this, &WriteTool::useAntiAliasChanged);
    }
    return fontPanel;
}

WriteTool::~WriteTool()
{
    // A panel with a parent goes with it.
    if (fontPanel && !fontPanel->parent())
        delete fontPanel.data();
}

bool WriteTool::useAntiAlias() const
{
    return fontPanel && fontPanel->useAntiAlias();
}

bool WriteTool::selectionLayerCurrent() const
{
    return doc->currentLayer() && doc->currentLayerType() == SelectionLayer;
}

void WriteTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e)
        return;
    lastPoint = eventPixel(*e);
    const Qt::MouseButton button = e->event ? e->event->button() : Qt::NoButton;
    if (button == Qt::LeftButton) {
        leftPressed = true;
        // Recorded at the press, before mouseMoved changes the position, so one call covers the
        // whole drag.
        if (selectionLayerCurrent())
            doc->putUndoStack(MoveLayer);
    } else if (button == Qt::RightButton && selectionLayerCurrent()) {
        if (painter)
            painter->end();
        // A layer wholly outside the main layer has no pixels to merge, so it is deleted instead.
        if (!doc->currentLayerIntersectsMainLayer()) {
            doc->deleteLayer(doc->currentIndex);
            return;
        }
        doc->putUndoStack(MergeLayer);
        const DocumentWindow *w = doc->window();
        doc->mergeCurrentLayerIntoMain(w ? w->selectTransparencyMode() : 0);
    }
}

void WriteTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper>, KanvoxQPainter *)
{
    leftPressed = false;
}

void WriteTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    if (!e || !selectionLayerCurrent() || !doc->mainLayer)
        return;
    QPoint p = eventPixel(*e);
    const QRect main = doc->mainLayer->pos;
    // Keeps the point on the main layer: at a width of 640, x = 700 becomes 639 and x = -5 becomes
    // 0.
    p.setX(std::max(0, std::min(p.x(), main.width() - 1)));
    p.setY(std::max(0, std::min(p.y(), main.height() - 1)));
    // moveArmed changes only while the button is up, so a drag that began outside the layer does
    // not pick it up on passing over it.
    if (!leftPressed) {
        moveArmed = doc->currentLayer()->pos.contains(p);
        emit setCursor(moveArmed ? moveCursor : toolCursor);
        return;
    }
    if (moveArmed)
        moveTextLayer(p);
}

void WriteTool::moveTextLayer(QPoint p)
{
    Layer *layer = doc->currentLayer();
    if (!layer)
        return;
    const QRect old = layer->pos;
    // The offset is passed as old minus new: a move from x = 10 to x = 14 gives -4. Setting
    // lastPoint afterwards makes the next step relative to this one.
    doc->moveCurrentLayerBy(lastPoint.x() - p.x(), lastPoint.y() - p.y());
    doc->emitRefreshLayer(old, layer->pos, std::max(2, toolTruncToInt(0.5 * zoomX)));
    lastPoint = p;
}

void WriteTool::enableCommonProperties(bool on)
{
    if (app && app->commonProp())
        app->commonProp()->showAspectDrawOption(on);
}

void WriteTool::onActivate()
{
    if (TextFontSelect *p = panel())
        p->showPanel();
    // The first insert after activation therefore adds a new layer, even if an earlier text layer
    // is still current.
    textLayerInserted = false;
}

void WriteTool::onDeactivate()
{
    if (fontPanel)
        fontPanel->hide();
}

void WriteTool::closeIt()
{
    ToolBase *next = doc->currentLayerType() == SelectionLayer ? selectTool : (app ? app->brushTool() : nullptr);
    emit closeSig(next);
}

namespace {

// Draws one line at baseline y in unscaled text coordinates.
void drawTextLine(QPainter &p, const QFontMetrics &m, const QString &line, int alignment, int maxW, int lineW,
                  int y)
{
    if (alignment != Qt::AlignJustify) {
        p.drawText(QPointF(alignedLineX(alignment, maxW, lineW), y), line);
        return;
    }
    const QStringList words = justifyWords(line);
    QVector<int> advances;
    advances.reserve(words.size());
    for (const QString &w : words)
        advances << m.horizontalAdvance(w);
    // Each word is placed at its own start, worked out from the advances in the same font, because
    // drawing the line whole would keep the font's normal spaces.
    const QVector<int> starts = justifiedWordStarts(advances, maxW);
    for (int k = 0; k < words.size(); ++k)
        p.drawText(QPointF(starts[k], y), words[k]);
}

} // namespace

// Empty or inconsistent panel data returns silently; once there is text to draw, a failure beeps
// and gives up.
void WriteTool::insertSlot()
{
    if (!fontPanel || !doc->mainLayer || !doc->currentLayer())
        return;
    const QStringList lines = fontPanel->textLines();
    QVector<QSize> sizes;
    const QRect r = fontPanel->textBoundingRect(true, &sizes);
    if (lines.isEmpty() || r.right() < r.left() || r.bottom() < r.top() || sizes.size() != lines.size())
        return;
    const QFont font = fontPanel->currentFont();
    const QFontMetrics m(font);
    const int d = m.descent();
    const bool transparent = fontPanel->transparentBackground();
    const bool aa = fontPanel->useAntiAlias();
    const int alignment = fontPanel->alignment();

    // Read before the layer is created and written back to the pen afterwards, so the insert
    // leaves the user's colours as they were.
    const bool ft = pen->fgTransparent(), bt = pen->bgTransparent();
    const int fgIdx = pen->fgIndex(), bgIdx = pen->bgIndex();
    const QRgb fgCol = pen->fgColor(), bgCol = pen->bgColor();
    // Soft edges on a transparent background, or a transparent pen colour, need an alpha channel.
    // Hard-edged text on a transparent background manages with a one-bit layer mask.
    const bool rgba = (transparent && aa) || ft || bt;

    const int f = aa ? 16 : 1;
    double v = 1.0;
    if (doc->aspectX > 0 && doc->aspectY >= doc->aspectX)
        v = doc->aspectY / doc->aspectX;
    // The mask is drawn f times larger, reduced by the aspect ratio: with aspectX 1, aspectY 2 and
    // anti-aliasing, v is 2 and s is 16 / 2 = 8.
    const double s = v > 0 ? f / v : f;

    // Summed in 64 bits, since the heights of many lines could overflow an int before textMaskSize
    // can refuse them.
    int64_t sumH = 0;
    for (const QSize &e : sizes)
        sumH += e.height();
    const int maxW = r.width();
    QSize maskSize;
    if (!textMaskSize(maxW, sumH, d, s, maskSize)) {
        beep();
        return;
    }
    QImage mask = newMonoMask(maskSize.width(), maskSize.height());
    if (mask.isNull() || mask.size() != maskSize) {
        beep();
        return;
    }
    mask.setColorTable({QColor(Qt::black).rgb(), QColor(Qt::white).rgb()});
    mask.fill(0);
    {
        QPainter p(&mask);
        // As a colour Qt::color0 is white, which matches entry 1 of the table, so glyph pixels
        // become 1 on a ground of 0.
        const QBrush set(Qt::color0, Qt::SolidPattern);
        p.setPen(QPen(set, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(set);
        p.setTransform(QTransform::fromScale(s, s));
        p.setFont(font);
        int64_t y = 0;
        for (int i = 0; i < lines.size(); ++i) {
            // y is the baseline: with heights of 20 and a descent of 4, the lines sit at 16 and
            // 32.
            y += sizes[i].height() - d;
            if (y > INT_MAX)
                break;
            drawTextLine(p, m, lines[i], alignment, maxW, sizes[i].width(), int(y));
        }
    }
    QRect cropRect;
    const QImage crop = maskBoundingRect(mask, cropRect);
    // The oversampled mask is given up once cropped, before the layer image is allocated.
    mask = QImage();
    if (cropRect.isEmpty() || crop.isNull()) {
        // Nothing but white space.
        beep();
        return;
    }
    const int w = crop.width(), h = crop.height();

    Layer *mainLayer = doc->mainLayer;
    int depth = 32;
    if (!rgba) {
        depth = mainLayer->imageBuf.depth();
        // Blended edge colours do not fit a small palette, so an 8-bit main layer gets a 24-bit
        // text layer here, while hard-edged text keeps 8 bits.
        if (aa && depth < 24)
            depth = 24;
    }
    DocumentWindow *win = doc->window();
    KanvoxImage image(win ? win->imageOwner() : nullptr);
    // Rounds up so that a partly covered last pixel is kept: a crop 33 wide at f = 16 gives (33 +
    // 15) / 16 = 3 pixels.
    if (!image.create((w + f - 1) / f, (h + f - 1) / f, depth)) {
        beep();
        return;
    }
    Layer *cur = doc->currentLayer();
    const KanvoxImage &tableSource = cur->imageBuf.type() == CMAP ? cur->imageBuf : mainLayer->imageBuf;
    if (tableSource.colorTable() && tableSource.numColors() > 0)
        image.setColorTable(tableSource.colorTable(), tableSource.numColors());
    if (rgba)
        image.fill(0);
    else if (image.type() == CMAP)
        image.fill(uint32_t(bgIdx));
    else if (image.type() == TRUE_COL || image.type() == RGBA)
        image.fill(bgCol);

    QPoint pos = cur->pos.contains(lastPoint) ? lastPoint : QPoint(0, 0);
    const bool onMain = doc->currentLayerType() == MainLayer;
    if (onMain && view)
        pos = view->visibleRectInImageCoords().topLeft();
    // A copy, because replacing deletes cur, while its rectangle is still needed for the position
    // and the repaint.
    const QRect old = cur->pos;
    // Only the layer this tool made, and only while it is current.
    const bool replace = textLayerInserted && !onMain && textLayerId != 0 && cur->id == textLayerId;
    // Replacing frees a place first, so the layer limit matters only when a layer is added.
    if (!replace && doc->count >= KanvoxDoc::maxLayers) {
        beep();
        return;
    }
    if (replace) {
        doc->putUndoStack(DeleteLayer);
        doc->deleteLayer(doc->currentIndex);
        pos = old.topLeft();
    }

    CanvasMode mode;
    mode.pixelValueMode = Draw1Bit;
    mode.aspectMode = CanvasMode::Native;
    const bool glyphMask = transparent && !aa;
    // The crop is still f times the layer's resolution, so the canvas has to oversample by the
    // same factor to place its spans.
    mode.oversampling = glyphMask ? 1 : f;
    if (!doc->createNewLayerWithMode(image, glyphMask ? &crop : nullptr, pos.x(), pos.y(), mode)) {
        beep();
        return;
    }
    // Recorded for the layer that now exists, so a redo makes it again.
    doc->putUndoStack(CreateLayer);
    Layer *layer = doc->currentLayer();
    textLayerId = layer->id;
    if (transparent && aa)
        layer->clearMaskForWriting();
    pen->setBgFgIndxCol(fgIdx, fgCol, bgIdx, bgCol);

    QRect q = layer->pos;
    // The repaint also takes in the former rectangle, so that no remains of replaced text stay on
    // screen.
    if (textLayerInserted)
        q = q.united(old);
    else
        textLayerInserted = true;

    if (std::shared_ptr<DrawingCanvas> canvas = layer->drawingCanvas) {
        canvas->setSpansImageSetInUse(true);
        canvas->setPixelImageInUse(false);
        canvas->spansImageSet = KanvoxSpansImageSet(crop, 1);
    }
    if (draw) {
        auto config = std::make_shared<DirectDrawConfig>();
        config->setDrawnNontransparentPixelsInMask = transparent && aa;
        config->noBackgroundUpdate = true;
        draw->refreshDirectDraw(q, true, true, true, true, true, false, true, nullptr, config);
    }
    // Has to follow the drawing above, which gives the glyph pixels the alpha that the mask is
    // made from.
    if (rgba)
        layer->maskFromAlpha();
    if (Layer *l = doc->currentLayer())
        l->setMovedStatus(true);
}
