// The pen outline preview in the layer's drawing canvas and the pixel
// cross-hair over the view.
#include "tools/ToolBase.h"

#include "core/GeometryHelpers.h"
#include "engine/DrawOpSet.h"
#include "document/KanvoxDoc.h"
#include "raster/DrawingCanvas.h"
#include "raster/DrawingParameters.h"
#include "raster/Pen.h"
#include "raster/Tile.h"
#include "raster/TileTransform.h"
#include "tools/ToolsCtrl.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Saves the painter and the engine's gradient flag for one preview.
class PreviewScope {
public:
    // ops must not be null, but the painter may be. The flag is read in the initialiser list,
    // before the body turns it off, and the destructor puts it back on every way out of a preview.
    PreviewScope(DrawOpSet *ops, QPainter *painter) : ops(ops), painter(painter), flag(ops->engineModeFlag())
    {
        ops->setEngineModeFlag(false);
        if (painter)
            painter->save();
    }
    ~PreviewScope()
    {
        if (painter)
            painter->restore();
        ops->setEngineModeFlag(flag);
    }
    // A copy would restore the painter twice for one save.
    PreviewScope(const PreviewScope &) = delete;
    PreviewScope &operator=(const PreviewScope &) = delete;

private:
    DrawOpSet *ops;
    QPainter *painter;
    bool flag;
};

// The canvas bit at (x, y): the 1-bit image when there is one, else the
// spans image set.
bool canvasBit(const DrawingCanvas &c, int x, int y)
{
    // A position outside the image reads as unset, and so does an image that is neither 1 nor 8
    // bits deep; in an 8-bit one any nonzero byte counts as set. The spans are asked only when the
    // image is not in use or null.
    if (c.pixelImageInUse && !c.image.isNull()) {
        if (!c.image.valid(x, y))
            return false;
        if (c.image.depth() == 1)
            return c.image.pixelIndex(x, y) != 0;
        return c.image.depth() == 8 && c.image.constScanLine(y)[x] != 0;
    }
    return c.spansImageSetInUse && c.spansImageSet.pixel(x, y);
}

double docAspect(const KanvoxDoc *doc, bool y)
{
    // Without a document, or with an aspect that is zero, negative or not finite, the pen keeps
    // its own size.
    const double a = doc ? (y ? doc->aspectY : doc->aspectX) : 1.0;
    return std::isfinite(a) && a > 0.0 ? a : 1.0;
}

} // namespace

// Draws the outline of the pen around picture pixel (x, y) by running the ordinary draw operations
// with a 1 x 1 pen on a freshly reset canvas. Works on whole pixels; drawPenPreviewAt() handles
// fractional positions and calls this for the rest.
void ToolBase::drawPenPreview(KanvoxDoc *doc, DrawOpSet *ops, const DrawingParameters &params, int x, int y)
{
    if (!app || !app->penPreview() || !ops)
        return;
    Layer *layer = ops->currentLayer();
    if (!layer)
        return;
    DrawingParameters p = params;
    PreviewScope scope(ops, p.painter);

    // The true pen size has to be read back into sw and sh here, because p is turned into the 1 x
    // 1 outline pen a few lines below.
    p.setScaledPenSize(p.penWidth * docAspect(doc, false), p.penHeight * docAspect(doc, true));
    const double sw = p.scaledPenWidth, sh = p.scaledPenHeight;
    p.penShape = PenShapeCircle;
    layer->resetDrawingCanvas();

    const int m = toolTruncToInt(sw + 0.5);
    p.setPenSize(QSize(1, 1));
    p.setScaledPenSize(1.0, 1.0);
    const int shape = penShape();
    const FinishedMode mode = temporaryDrawing;

    // A pen of about one pixel is a single point, whatever its shape.
    if (sw < 1.5 && sh < 1.5) {
        ops->drawLine(p, x, y, x, y, true, true, mode);
    } else if (std::fabs(sw - 2) < 0.5 && std::fabs(sh - 2) < 0.5 && shape >= 0 && shape <= 2) {
        // The same corners the square case would reach with m = w = 2: left is x - 1 and the right
        // corner equals it.
        ops->drawRect(p, QRect(QPoint(x - 1, y - 1), QPoint(x - 1, y - 1)), true, true, mode);
    } else {
        const int z = std::max(1, p.zoom);
        const int w = toolTruncToInt(sh + 0.5);
        // m is the rounded width and w the rounded height. For x = 100, a width of 5 gives 98 to
        // 102 and a width of 4 gives 98 to 101, so an even pen has its extra pixel on the left.
        const int left = x - m / 2, top = y - w / 2;
        const int right = left + std::max(m, 1) - 1, bottom = top + std::max(w, 1) - 1;
        // the test pixel in canvas coordinates (the canvas starts at the
        // layer's corner)
        const QPoint corner = layer->bboxInMainLayerCoords().topLeft();
        // The middle of the zoomed pixel: 10 pixels from the corner at z = 4 gives 42.
        const int tx = (x - corner.x()) * z + z / 2, ty = (y - corner.y()) * z + z / 2;
        switch (shape) {
        case PenShapeCircle: {
            // The rectangle ends one pixel short of the pen's size: sw = 5 at x = 100 gives 98 to
            // 101, and sw = 4 gives 98 to 100.
            const int l = toolTruncToInt(x - (sw - 1) * 0.5 + 0.25), t = toolTruncToInt(y - (sh - 1) * 0.5 + 0.25);
            const QRect r(QPoint(l, t), QPoint(l + toolTruncToInt(sw - 1 + 0.5) - 1, t + toolTruncToInt(sh - 1 + 0.5) - 1));
            ops->drawEllipse(p, r, true, true, mode);
            break;
        }
        case PenShapeSquare:
            p.penShape = PenShapeSquare;
            // The inner max keeps one pixel when a side rounds to 1, as with a 1 x 5 pen.
            ops->drawRect(p, QRect(QPoint(left, top), QPoint(left + std::max(m - 1, 1) - 1, top + std::max(w - 1, 1) - 1)),
                          true, true, mode);
            break;
        case PenShapeDiamond: {
            // the polygon draw maps to the canvas zoom itself
            const QPolygon diamond =
                diamondPolygon(AxisParallelRect::fromQRect(QRect(QPoint(left, top), QPoint(right, bottom))));
            p.setScaledPenSize(1.0, 1.0);
            p.setFill(false);
            p.penShape = PenShapeDiamond;
            ops->drawClosedPolygonPrefix(p, diamond, diamond.size(), true, true, mode, 0);
            break;
        }
        case PenShapeSlantedLine:
        case PenShapeBackSlantedLine: {
            const bool slanted = shape == PenShapeSlantedLine;
            const int x1 = slanted ? right : left, x2 = slanted ? left : right;
            // A trial draw that shows whether the line meets the pixel under the pointer. With a 4
            // x 4 pen at (100, 50) the slanted line runs from (101, 48) to (98, 51) and passes
            // (99, 50), so it is moved right by one to pass (100, 50). The back-slanted one, from
            // (98, 48) to (101, 51), meets the pixel already.
            ops->drawLine(p, x1, top, x2, bottom, false, true, mode);
            if (layer->drawingCanvas && canvasBit(*layer->drawingCanvas, tx, ty)) {
                ops->drawLine(p, x1, top, x2, bottom, true, true, mode);
            } else {
                // Removes the trial line, which would otherwise stay beside the moved one.
                layer->clearDrawingCanvas();
                ops->drawLine(p, x1 + 1, top, x2 + 1, bottom, true, true, mode);
            }
            break;
        }
        case PenShapeHorizontalLine:
            ops->drawLine(p, left, y, right, y, true, true, mode);
            break;
        case PenShapeVerticalLine:
            ops->drawLine(p, x, top, x, bottom, true, true, mode);
            break;
        default:
            // Returns without setting outlineShown, as nothing was drawn; the scope still restores
            // the painter and the flag.
            std::printf("drawPenPreview: unsupported pen shape %d\n", shape);
            std::fflush(stdout);
            return;
        }
    }
    outlineShown = true;
}

void ToolBase::drawPenPreviewAt(KanvoxDoc *doc, DrawOpSet *ops, const DrawingParameters &params, double x, double y)
{
    if (!app || !app->penPreview() || !ops)
        return;
    Layer *layer = ops->currentLayer();
    if (!layer)
        return;
    // Only the current brush tool on an antialiased layer gets an outline at a fractional
    // position. Otherwise the position is rounded to the nearest pixel.
    if (!(layer->antialiasDraw && app->brushTool() == this)) {
        drawPenPreview(doc, ops, params, toolTruncToInt(std::round(x)), toolTruncToInt(std::round(y)));
        return;
    }
    DrawingParameters p = params;
    PreviewScope scope(ops, p.painter);
    const double sw = p.penWidth * docAspect(doc, false), sh = p.penHeight * docAspect(doc, true);
    p.penShape = PenShapeCircle;
    layer->clearDrawingCanvas();
    p.setPenSize(QSize(1, 1));
    // kept holds the shared outline pen alive for as long as the stamps use the reference.
    const std::shared_ptr<const Pen> kept = Pen::outlineForShape(p, QSizeF(sw, sh), penShape());
    const Pen &pen = *kept;
    p.setScaledPenSize(1.0, 1.0);
    const int z = std::max(1, p.zoom);
    // The pen at canvas point (z x, z y) moved by z times the given corner;
    // a position outside the int range stamps nothing.
    const auto stamp = [&](QPoint corner, bool mirrorHor, bool mirrorVert) {
        // The range is tested as a double because converting a larger value to int is undefined; a
        // NaN fails the test too. The corner is added in 64 bits for the same reason. At z = 4, x
        // = 10.25 with a corner of -3 gives 41 - 12 = 29, so quarter pixels survive.
        const double sx = z * (mirrorHor ? -x : x), sy = z * (mirrorVert ? -y : y);
        if (std::fabs(sx) < 2147483647.0 && std::fabs(sy) < 2147483647.0) {
            const int64_t cx = int64_t(int(sx)) + int64_t(z) * corner.x();
            const int64_t cy = int64_t(int(sy)) + int64_t(z) * corner.y();
            if (cx >= INT_MIN && cx <= INT_MAX && cy >= INT_MIN && cy <= INT_MAX)
                pen.stampAt(p, int(cx), int(cy));
        }
    };
    // One pixel wider than the pen on each side: sw = 5 at x = 100.5 covers 97 to 103.
    const QRect area(toolTruncToInt(x - sw * 0.5 - 1), toolTruncToInt(y - sh * 0.5 - 1),
                     std::max(1, toolTruncToInt(sw + 2)), std::max(1, toolTruncToInt(sh + 2)));
    if (layer->useTiles) {
        // The canvas of a tiled picture holds the layer image once for each
        // placement of a tile: the pen goes to every placement the outline
        // meets, as a stroke's stamps do.
        QRegion region;
        DrawOpSet::forEachTilePlacement(layer, AxisParallelRect::fromQRect(area),
                                        [&](const Tile &, const TileTransform &t, const QRect &part) {
                                            // Must come before the stamp, which draws through the
                                            // same p.
                                            p.selectTileTransform(t);
                                            const QPoint o = t.origCoordOffset;
                                            // Together with the sign in stamp() this gives x -
                                            // o.x(), or o.x() - x when mirrored. With o.x() = 100,
                                            // x = 130 lands on 30 plainly and x = 70 lands on 30
                                            // mirrored.
                                            stamp(QPoint(t.mirrorHor() ? o.x() : -o.x(), t.mirrorVert() ? o.y() : -o.y()),
                                                  t.mirrorHor(), t.mirrorVert());
                                            region += part;
                                        });
        ops->refreshRBand_GivenByRegionInLayerImage(layer, region, true, temporaryDrawing);
    } else {
        // The canvas and the layer image start at the layer's corner: the
        // outline is the one a layer at the picture's corner shows, moved by
        // the corner.
        const QPoint corner = layer->pos.topLeft();
        stamp(-corner, false, false);
        ops->refreshRBand_GivenByRegionInLayerImage(layer, QRegion(area.translated(-corner)), true, temporaryDrawing);
    }
    outlineShown = true;
}

void ToolBase::clearPenPreview()
{
    // In draw edit mode the canvases are left alone, yet outlineShown is still reset.
    if (app && app->penPreview() && !inDrawEditMode()) {
        KanvoxDoc *doc = app->document();
        DrawOpSet *ops = app->drawOpSet();
        if (doc) {
            Layer *current = doc->currentLayer();
            if (current && current != doc->mainLayer)
                current->clearDrawingCanvas();
            if (doc->mainLayer)
                doc->mainLayer->clearDrawingCanvas();
        }
        if (ops)
            ops->refreshRBand(QRect(0, 0, -1, -1), true, temporaryDrawing);
    }
    outlineShown = false;
}

void ToolBase::drawCursor(QPainter *painter, QPoint scrollOffset, int mx, int my)
{
    KanvoxView *view = app ? app->mainView() : nullptr;
    QWidget *widget = view ? view->inner() : nullptr;
    if (!app || !app->crosshairView()) {
        if (widget)
            widget->setCursor(toolCursor);
        return;
    }
    if (!painter)
        return;
    // Compared first, so that repeated paints do not set the cursor again.
    if (widget && widget->cursor().shape() != Qt::BlankCursor)
        widget->setCursor(Qt::BlankCursor);
    const QPaintDevice *device = painter->device();
    const double W = widget ? widget->width() : device ? device->width() : 0;
    const double H = widget ? widget->height() : device ? device->height() : 0;
    const double zx = zoomX, zy = zoomY;
    const double ox = scrollOffset.x(), oy = scrollOffset.y();
    // The picture pixel under the pointer: mx = 85 at zoom 8 is pixel 10.
    const double px = std::floor(mx / zx), py = std::floor(my / zy);
    const int cw = toolTruncToInt(std::ceil(zx)), ch = toolTruncToInt(std::ceil(zy));

    painter->save();
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QColor xorColour(128, 128, 0);
    painter->setPen(xorColour);
    painter->setBrush(QBrush(xorColour, Qt::SolidPattern));
    // a rectangle from its inclusive corners, filled without the outline's extra pixel
    auto bar = [painter, &xorColour](int x0, int y0, int x1, int y1) {
        // Happens near the edges: with the pointer on pixel 0 at zoom 8, unscrolled, the left bar
        // would end at -8.
        if (x1 < x0 || y1 < y0)
            return;
        painter->fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), xorColour);
    };
    const int y0 = toolTruncToInt(zy * py - oy);
    // The four bars leave the pointed pixel and its neighbours open. For pixel 10 at zoom 8,
    // unscrolled, the left bar ends at 72, where pixel 9 begins, and the right one starts at 96,
    // where pixel 12 begins.
    const int leftEnd = toolTruncToInt(std::ceil((px - 1) * zx) - ox + 1) - 1;
    bar(0, y0, leftEnd, y0 + ch);
    const double rightStart = std::ceil((px + 2) * zx) - ox;
    const int x0 = toolTruncToInt(rightStart);
    bar(x0, y0, x0 + toolTruncToInt(W - rightStart + 1) - 1, y0 + ch);
    const int x1 = toolTruncToInt(std::ceil(zx * px) - ox);
    const int topEnd = toolTruncToInt(std::ceil((py - 1) * zy) - oy + 1) - 1;
    bar(x1, 0, x1 + cw, topEnd);
    const double bottomStart = std::ceil((py + 2) * zy) - oy;
    const int y1 = toolTruncToInt(bottomStart);
    bar(x1, y1, x1 + cw, y1 + toolTruncToInt(H - bottomStart + 1) - 1);
    painter->restore();
}
