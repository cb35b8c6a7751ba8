/*
 * Repairs a drawing under the pointer: a cleaning step finds the colour that prevails in an
 * averaging disc and paints it into a second disc, runs a contour filter over indexed pixels, or
 * does both. Mouse presses and moves lead to cleanAt, which calls averageColor and then paintDisc;
 * the second relies on twoColorMode and borderColors as the first left them, so the order matters.
 * Options come from the panel through drawR, averageR, borderOn and smoothOn, which also work
 * without a panel. brushBounds and drawCursor use the same radii to repaint and outline the brush.
 */
#include "tools/CleanupTool.h"

#include "core/MessageCatalog.h"
#include "core/OutOfMemoryWarning.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "image/ContourFilters.h"
#include "widgets/SpinBoxTrampoline.h"
#include "raster/DrawingParameters.h"
#include "tools/ToolsCtrl.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

CleanupTool::CleanupTool(ToolWindow *app_, DrawOpSet *ops, int kind_, KanvoxDoc *doc_, PropObject *props_)
    : ToolBase(app_, kind_, props_), drawOpSet(ops), doc(doc_)
{
    // Later methods use doc and drawOpSet without testing them, so null is refused here.
    if (!drawOpSet || !doc)
        throw std::invalid_argument("CleanupTool: no document or drawing operations");
    // A panel made on first use is taken, and shows the current layer's
    // options, when it is made.
    if (props)
        props->whenBuilt([this](AbstractPropWidget *made) {
            panel = dynamic_cast<CleanupProp *>(made->widget());
            if (panel)
                panel->updateForLayer(doc->currentLayer());
        });
    autoScroll = false;
    setShowsProperties(true);
    setIconAndName("draw-eraser", tr("Cleanup Tool"));
    connect(doc, &KanvoxDoc::layerChanged, this, &CleanupTool::layerChangedSlot);
}

const CleanupProp *CleanupTool::options() const
{
    // This has to come first, because panel stays null until the constructor's whenBuilt callback
    // has run.
    needPanel();
    return panel;
}

// Without a panel the form's start values hold.
int CleanupTool::drawR() const { return options() ? panel->drawRadius() : 5; }
int CleanupTool::averageR() const { return options() ? panel->averageRadius() : 10; }
bool CleanupTool::borderOn() const { return options() && panel->borderMode(); }
bool CleanupTool::smoothOn() const { return options() && panel->smoothMode(); }

void CleanupTool::layerChangedSlot(Layer *l)
{
    // Reads panel directly instead of going through options(), so a layer change does not cause a
    // panel to be made. One made later picks up the current layer in the whenBuilt callback.
    if (panel && l && l == doc->currentLayer())
        panel->updateForLayer(l);
}

void CleanupTool::aspectFactors(double &ax, double &ay) const
{
    ax = doc->aspectX;
    ay = doc->aspectY;
    // The tool's own factors step in only when both document factors are exactly 1; a document at
    // 1 by 2 keeps its own pair.
    if (ax == 1.0 && ay == 1.0) {
        ax = aspectX;
        ay = aspectY;
    }
    // a factor that is no positive number would empty the disc
    if (!(ax > 0) || !std::isfinite(ax))
        ax = 1.0;
    if (!(ay > 0) || !std::isfinite(ay))
        ay = 1.0;
}

// Euclidean distance in RGB without alpha, cut to an integer: differences of 3, 4 and 0 give 5.
// The result lies between 0 and 441, and two nearly equal distances can tie after the cut.
int CleanupTool::colorDistance(QRgb c1, QRgb c2)
{
    const int dr = qRed(c1) - qRed(c2), dg = qGreen(c1) - qGreen(c2), db = qBlue(c1) - qBlue(c2);
    return int(std::sqrt(double(dr * dr + dg * dg + db * db)));
}

std::optional<uint32_t> CleanupTool::averageColor(int cx, int cy, int A)
{
    // Cleared before the early returns, so a border pair from an earlier step is not taken for a
    // current one.
    twoColorMode = false;
    Layer *l = doc->currentLayer();
    if (!l)
        return std::nullopt;
    const KanvoxImage &img = l->imageBuf;
    const int type = img.type();
    const int W = img.width(), H = img.height();
    int64_t counts[256] = {};
    uint64_t sum[4] = {0, 0, 0, 0};
    int64_t n = 0;
    const int64_t a2 = int64_t(A) * A;
    for (int i = -A; i < A; ++i) {
        // the disc's columns on this row: g² < A² - i²
        const int64_t rest = a2 - int64_t(i) * i;
        // The root is a first guess that the loops step down or up. With A = 5 and i = 3, rest is
        // 16, the guess of 4 is turned down because 16 is not below 16, and half becomes 3.
        int half = int(std::sqrt(double(rest)));
        while (int64_t(half) * half >= rest && half > 0)
            --half;
        while (int64_t(half + 1) * (half + 1) < rest)
            ++half;
        const int g0 = std::max(-A, -half), g1 = std::min(A - 1, half);
        if (!l->useTiles) {
            // untiled: layer points are image points
            const int y = cy + i;
            if (y < 0 || y >= H)
                continue;
            // Clipping the run once per row spares a bounds test per pixel. Tiled layers cannot do
            // this, since each of their points is mapped to the image on its own.
            const int x0 = std::max(0, cx + g0), x1 = std::min(W - 1, cx + g1);
            if (x0 > x1)
                continue;
            const uint8_t *row = img.scanLine(y);
            if (type == CMAP) {
                for (int x = x0; x <= x1; ++x)
                    ++counts[row[x]];
                n += x1 - x0 + 1;
            } else if (type == TRUE_COL || type == RGBA) {
                const int bpp = type == RGBA ? 4 : 3;
                for (const uint8_t *p = row + int64_t(x0) * bpp, *e = row + int64_t(x1 + 1) * bpp; p < e; p += bpp) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    sum[3] += bpp == 4 ? p[3] : 255;
                }
                n += x1 - x0 + 1;
            }
            continue;
        }
        for (int g = g0; g <= g1; ++g) {
            const QPoint p = DrawOpSet::layerPointToLayerImagePoint(l, cx + g, cy + i);
            if (p.x() < 0 || p.y() < 0 || p.x() >= W || p.y() >= H)
                continue;
            if (type == CMAP) {
                ++counts[img.scanLine(p.y())[p.x()]];
                ++n;
            } else if (type == TRUE_COL || type == RGBA) {
                const QRgb q = img.pixel(p.x(), p.y());
                sum[0] += qRed(q);
                sum[1] += qGreen(q);
                sum[2] += qBlue(q);
                sum[3] += qAlpha(q);
                ++n;
            }
        }
    }
    // No pixel of the disc inside the image: nothing to paint.
    if (n == 0)
        return std::nullopt;
    if (type == TRUE_COL || type == RGBA) {
        // n is above zero here, so the divisions are defined. Each channel is averaged separately
        // and rounded down: 10 and 13 give 11.
        const uint32_t alpha = type == RGBA ? uint32_t(sum[3] / n) : 255u;
        return alpha << 24 | uint32_t(sum[0] / n) << 16 | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n);
    }
    int best = 0;
    // The strict comparison gives a tie to the lowest index.
    for (int c = 1; c < 256; ++c)
        if (counts[c] > counts[best])
            best = c;
    int found = 0;
    // Takes the first two indexes, in index order, that each cover at least 20 percent of the
    // counted pixels. With 55 pixels of index 7 and 30 of index 3 among 100, best is 7 and the
    // pair is 3 and 7.
    for (int c = 0; c < 256 && found < 2; ++c)
        if (int(double(counts[c]) / double(n) * 100.0) > 19)
            borderColors[found++] = uint8_t(c);
    if (found == 2 && borderOn())
        twoColorMode = true;
    return uint32_t(best);
}

void CleanupTool::paintDisc(int cx, int cy, uint32_t colour, int D)
{
    Layer *l = doc->currentLayer();
    if (!l)
        return;
    KanvoxImage &img = l->imageBuf;
    const int type = img.type();
    const int W = img.width(), H = img.height();
    double ax, ay;
    aspectFactors(ax, ay);
    const QRgb *table = img.colorTable();
    const int nColors = img.numColors();
    // An index past the end of the table, or a missing table, counts as colour 0 instead of being
    // read.
    const auto tableColour = [&](int i) -> QRgb { return table && i < nColors ? table[i] : 0; };
    const double d2 = double(D) * D;
    const auto paintOne = [&](int x, int y) {
        if (type == CMAP) {
            uint8_t *px = img.scanLine(y) + x;
            // The colour argument plays no part here: the pixel takes the nearer of the two border
            // colours, and an equal distance goes to the first.
            if (twoColorMode) {
                const QRgb here = tableColour(*px);
                const bool first = colorDistance(here, tableColour(borderColors[0])) <=
                                   colorDistance(here, tableColour(borderColors[1]));
                *px = first ? borderColors[0] : borderColors[1];
            } else if (!l->protectedColors[*px]) {
                *px = uint8_t(colour);
            }
        } else if (type == TRUE_COL || type == RGBA) {
            img.setPixel(x, y, colour);
        }
    };
    for (int i = -D; i < D; ++i) {
        for (int g = -D; g < D; ++g) {
            // A radius of 1 skips the circle test and paints the 2 by 2 block from -1 to 0; at 1:1
            // the test would leave just the centre pixel.
            if (D != 1) {
                // A factor above 1 narrows the disc along its axis. With D = 4, ax = 2 and i = 0,
                // g = 2 gives 16, which is not below 16, so columns -1 to 1 remain.
                const double u = g * ax, v = i * ay;
                if (u * u + v * v >= d2)
                    continue;
            }
            const QPoint p = l->useTiles ? DrawOpSet::layerPointToLayerImagePoint(l, cx + g, cy + i)
                                         : QPoint(cx + g, cy + i);
            if (p.x() < 0 || p.y() < 0 || p.x() >= W || p.y() >= H)
                continue;
            paintOne(p.x(), p.y());
        }
    }
}

void CleanupTool::cleanAt(KanvoxQPainter *painter, int x, int y, int A, int D, KanvoxImage &image, bool finalDraw,
                          const uint8_t *protectedMarks, const QRect &layerRect)
{
    // An image a failed copy left without pixels is neither read nor
    // painted.
    if (image.isNull())
        return;
    double ax, ay;
    aspectFactors(ax, ay);
    smoothMode = smoothOn();
    // averageColor and paintDisc want points relative to the layer, while the preview and the
    // refresh below want main-layer points, so both pairs are kept.
    const int lx = x - layerRect.left(), ly = y - layerRect.top();
    // Smoothing alone leaves the colour step out. With the border option as well, the colour step
    // runs first and the filter then works on its result.
    if (!smoothMode || borderOn()) {
        if (std::optional<uint32_t> colour = averageColor(lx, ly, A))
            paintDisc(lx, ly, *colour, D);
    }
    if (smoothMode) {
        const QPoint ip = drawOpSet->currentLayerPointToLayerImagePoint(lx, ly);
        Layer *l = doc->currentLayer();
        // The filter gets the square around the centre: with D = 5 and a centre of 20 it starts at
        // 15 and is 11 wide, so it ends at 25.
        if (image.type() == CMAP)
            contourFilterIndexed(image, ip.x() - D, ip.y() - D, 2 * D + 1, 2 * D + 1, protectedMarks,
                                 l && l->useTiles, D, ax, ay);
    }
    if (painter) {
        DrawingParameters dp;
        dp.resetFromKanvoxQPainter(painter);
        dp.setFill(true);
        // QRect includes both corner points, hence the -1: x = 100 and D = 5 cover 95 to 104, the
        // same -D to D - 1 range that paintDisc walks.
        drawOpSet->drawRect(dp, QRect(QPoint(x - D, y - D), QPoint(x + D - 1, y + D - 1)), false, true, allPreview);
    }
    drawOpSet->refreshDirectDrawArea(x - D, y - D, 2 * D, 2 * D, false, false, finalDraw, true, true, true);
}

// Encloses the outermost circle that drawCursor shows: the averaging circle, or the paint circle
// when smoothing runs without borders. Dividing by the aspect factor turns a radius of 10 into 5
// for ax = 2.
QRect CleanupTool::brushBounds(int cx, int cy)
{
    double ax, ay;
    aspectFactors(ax, ay);
    const int r = !smoothOn() || borderOn() ? averageR() : drawR();
    const int rx = toolTruncToInt(r / ax), ry = toolTruncToInt(r / ay);
    return QRect(QPoint(cx - rx, cy - ry), QPoint(cx + rx, cy + ry));
}

void CleanupTool::mousePressed(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e)
        return;
    Layer *l = doc->currentLayer();
    // A layer a failed copy left without pixels: the stroke is refused, as
    // the copy that could not be made.
    if (l && l->imageBuf.isNull()) {
        drawing = false;
        showOutOfMemoryWarning(l->imageBuf.owner());
        return;
    }
    if (e->event && e->event->button() == Qt::LeftButton)
        drawing = true;
    lastPoint = eventPixel(*e);
    if (l)
        cleanAt(painter, lastPoint.x(), lastPoint.y(), averageR(), drawR(), l->imageBuf, false, l->protectedColors,
                l->pos);
}

void CleanupTool::mouseMoved(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *painter)
{
    if (!e)
        return;
    int m = painter ? painter->penWidth : 1;
    // When zoomed in, the margin grows with the view: a pen width of 1 at zoom 2 gives 4.
    if (zoomX > 1.0)
        m = toolTruncToInt(m * 2 * zoomX);
    // The old place is repainted before lastPoint moves on, as the former outline would have no
    // other record of where it was. The last call does the same for the new place.
    doc->refreshRect(brushBounds(lastPoint.x(), lastPoint.y()).adjusted(-m, -m, m, m));
    lastPoint = eventPixel(*e);
    Layer *l = doc->currentLayer();
    if (l && drawing && l->pos.contains(lastPoint))
        cleanAt(painter, lastPoint.x(), lastPoint.y(), averageR(), drawR(), l->imageBuf, false, l->protectedColors,
                l->pos);
    doc->refreshRect(brushBounds(lastPoint.x(), lastPoint.y()).adjusted(-m, -m, m, m));
}

void CleanupTool::mouseReleased(QSharedPointer<KanvoxMouseEventWrapper> e, KanvoxQPainter *)
{
    drawing = false;
    if (!e)
        return;
    lastPoint = eventPixel(*e);
    Layer *l = doc->currentLayer();
    if (!l)
        return;
    // Presses and moves refresh with finalDraw false; the release sends one refresh with that
    // argument true. A point outside the layer cannot serve for this, so the whole layer rectangle
    // is sent instead.
    if (l->pos.contains(lastPoint))
        drawOpSet->refreshDirectDrawArea(lastPoint.x(), lastPoint.y(), 1, 1, false, false, true, true, true, true);
    else
        drawOpSet->refreshDirectDrawArea(l->pos.left(), l->pos.top(), l->pos.width(), l->pos.height(), false, false,
                                         true, true, true, true);
}

void CleanupTool::drawCursor(QPainter *painter, QPoint offset, int cx, int cy)
{
    if (!mouseInView || !painter)
        return;
    double ax, ay;
    aspectFactors(ax, ay);
    const double sx = cx - offset.x(), sy = cy - offset.y();
    painter->save();
    // Exclusive or changes the pixels under the line whatever they hold, so the outline shows on
    // light and dark ground.
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter->setPen(QColor(128, 128, 0));
    painter->setBrush(Qt::NoBrush);
    const auto ellipse = [&](int r) {
        // The radii are cut to whole pixels before the zoom is applied, as in brushBounds, so the
        // outline and the repainted area start from the same size.
        const int rx = toolTruncToInt(r / ax), ry = toolTruncToInt(r / ay);
        const int left = toolTruncToInt(sx - rx * zoomX), top = toolTruncToInt(sy - ry * zoomY);
        const int w = toolTruncToInt(2 * rx * zoomX), h = toolTruncToInt(2 * ry * zoomY);
        painter->drawEllipse(QRect(QPoint(left, top), QPoint(left + w - 1, top + h - 1)));
    };
    ellipse(drawR());
    if (!smoothOn() || borderOn())
        ellipse(averageR());
    painter->restore();
}

void CleanupTool::leaveEvent(QEvent *e)
{
    ToolBase::leaveEvent(e);
    doc->refreshLayer();
}

CanvasMode::AspectMode CleanupTool::aspectMode()
{
    ToolsCtrl *ctrl = toolsCtrl();
    if (doc->antialiasDraw && ctrl && ctrl->hasDocumentAspect())
        return CanvasMode::Emulated;
    return CanvasMode::Native;
}

void CleanupTool::onActivate()
{
    ToolCommonProp *common = app ? app->commonProp() : nullptr;
    // Aspect drawing is switched off while the tool is active; the former state is remembered for
    // onDeactivate.
    savedAspectDraw = common && common->isAspectDrawChecked();
    if (savedAspectDraw)
        common->setAspectDraw(false);
}

void CleanupTool::onDeactivate()
{
    ToolCommonProp *common = app ? app->commonProp() : nullptr;
    // Switched on again only if it was on at activation. If the box has been checked in the
    // meantime there is nothing to restore.
    if (common && !common->isAspectDrawChecked() && savedAspectDraw)
        common->setAspectDraw(true);
}
