// The draw-to-image driver: maps each rectangle pair of a draw onto the
// layer image, derives colour source and colours from the engine's
// settings and paints through the painting state of the layer's layout.
#include "engine/KanvoxDraw.h"

#include "core/UiHooks.h"
#include "document/KanvoxBrushList.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "engine/BrushColours.h"
#include "engine/CanvasTraversal.h"
#include "raster/DiffusedErrors.h"
#include "engine/DrawToImageState.h"
#include "image/MaskUtils.h"
#include "raster/DrawingCanvas.h"
#include "raster/KanvoxSpansImageSet.h"

#include <QDebug>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// B is the number of bytes per pixel: 1 for a colour-mapped image, 3 for true colour, 4 for RGBA.
// Allocating the state may throw std::bad_alloc, which paintPair catches.
template <int B>
void paintWithLayout(const DrawToImageParams &p)
{
    // The 8-bit state holds large tables: kept off the stack.
    auto state = std::make_unique<DrawToImageState<B>>(p);
    state->setUpLayout();
    state->drawAll();
}

} // namespace

int64_t KanvoxDraw::maskRunsPaintedHere()
{
    return canvas_traversal::t_maskRunsPainted;
}

int64_t KanvoxDraw::wholeCoveragePixelsPaintedHere()
{
    return canvas_traversal::t_wholeCoveragePixelsPainted;
}

// Does not catch a failed allocation itself; when paintPair calls it for a true-colour image, the
// exception is handled there.
void KanvoxDraw::drawToImageRgb24(const DrawToImageParams &params)
{
    paintWithLayout<3>(params);
}

// Wraps the one rectangle pair in a list for drawToImage. The target is both input and output,
// because placePair may replace it with the area that a scaled pair covers.
void KanvoxDraw::drawToImageRect(const QRect &canvasRect, QRect &target, bool useFg, FinishedMode finishedMode,
                                 bool ignored, DrawToImageConfig *config)
{
    std::vector<std::pair<QRect, QRect>> pairs{{canvasRect, target}};
    drawToImage(pairs, useFg, finishedMode, ignored, config);
    target = pairs.front().second;
}

// Settles what all pairs share (canvas, mask policy, fattened spans) and then paints them one by
// one through drawPair. The list is changed in place: pairs may be merged into one, and the second
// rectangle of a scaled pair is rewritten. Without a layer or pairs, or with oversampling that is
// refused below, it returns with the list and the image untouched.
void KanvoxDraw::drawToImage(std::vector<std::pair<QRect, QRect>> &rectPairs, bool useFg, FinishedMode finishedMode,
                             bool, DrawToImageConfig *config, const preview_rows::RowRuns *onlyRuns)
{
    Layer *layer = currentLayer();
    if (!layer || rectPairs.empty())
        return;
    // Must be declared before cfg and outlive it, since cfg refers to it when the caller gives no
    // configuration.
    const DrawToImageConfig fallbackConfig;
    const DrawToImageConfig &cfg = config ? *config : fallbackConfig;
    // A canvas from the configuration takes precedence over the layer's own. Holding it by
    // shared_ptr keeps it alive until the last pair is painted.
    std::shared_ptr<DrawingCanvas> canvas = cfg.canvas ? cfg.canvas : layer->drawingCanvas;
    if (!canvas)
        canvas = std::make_shared<DrawingCanvas>();
    const int n = layer->canvasOversampling();
    if (brushStyle == GradientBrush && gradientType == ContourGradient && n > 1) {
        qWarning("Attempt to draw contour gradient with oversampling (antialiasing) which is not supported");
        return;
    }
    if (!canvas_traversal::supportedOversampling(n)) {
        qDebug("KanvoxDraw::drawToImage: unsupported oversampling %d", n);
        return;
    }
    // Temporary and preview draws must leave the drawn-pixel mask alone, so setPairBuffers hands
    // out no mask pointers for them. A finished part writes the mask unless the configuration says
    // that the piece leaves it.
    const bool suppressMask = finishedMode == temporaryDrawing || finishedMode == allPreview ||
                              finishedMode == partPreview || (finishedMode == partIsFinished && cfg.pieceLeavesMask);
    // Note that partIsFinished still counts as unfinished here: only the two modes that end the
    // whole draw turn copyBack off.
    const bool copyBack = finishedMode != allIsFinished && finishedMode != allPartsAreFinished;

    // From here on a null spans pointer means that coverage comes from a bitmap instead of spans.
    KanvoxSpansImageSet *spans = canvas->spansImageSetInUse ? &canvas->spansImageSet : nullptr;
    std::unique_ptr<KanvoxSpansImageSet> fattenedCopy;
    // A preview fattens a copy, because fattening the canvas's own set would thicken the lines
    // again with each further preview of the same shape. Otherwise the canvas itself is fattened,
    // and its pixel image too when in use, so that both forms of the shape stay alike.
    if (fatLines && spans) {
        if (suppressMask) {
            fattenedCopy = std::make_unique<KanvoxSpansImageSet>(*spans);
            fattenSpansImageSet(*fattenedCopy);
            spans = fattenedCopy.get();
        } else {
            fattenSpansImageSet(*spans);
            if (canvas->pixelImageInUse)
                fattenLines(canvas->image, nullptr, 0, 0, false);
        }
    }
    // With spans, several pairs become one that bounds them all: targets covering columns 0..9 and
    // 20..29 are painted as one target 0..29. The caller finds a single pair in its list
    // afterwards.
    if (spans && rectPairs.size() > 1) {
        QRect a, b;
        for (const auto &p : rectPairs) {
            a |= p.first;
            b |= p.second;
        }
        rectPairs.assign(1, {a, b});
    }
    for (auto &p : rectPairs)
        drawPair(layer, *canvas, spans, p.first, p.second, useFg, suppressMask, copyBack, cfg, onlyRuns);
}

namespace {

// Where one pair lands: the target in layer-image coordinates (bx, by, bw,
// bh), the matching canvas corner (cx, cy) and the coverage bitmap, which
// may be the pair's own scaled or fattened copy.
struct PairPlacement {
    // Canvas column x lands on image column bx - cx + x. With bx = 40 and cx = 0, canvas column 3
    // is painted at image column 43.
    int bx = 0, by = 0, bw = 0, bh = 0;
    int cx = 0, cy = 0;
    int ax = 0, ay = 0; // the pair's canvas rectangle relative to the layer's box
    // Not owned, and null when there is no bitmap coverage. It may point at pairBitmap below, so a
    // copied PairPlacement would still point into the original.
    const QImage *bitmap = nullptr;
    QImage pairBitmap; // owned by this pair
};

// The colour source of one pair: draw kind, gradient and pattern as the
// engine's settings and the brush list give them.
struct PairSource {
    int drawKind = SolidColourKind;
    int gradientType = LinearHorizontal;
    int pattern = RandomDots;
    int colours = ForegroundToBackground;
    double startFraction = 0.0, endFraction = 1.0;
    // The parameter record keeps bare pointers into source and sourceMask, so this object must
    // live until the pair is painted.
    KanvoxImage source;
    QImage sourceMask;
};

// Maps the pair onto the layer image; false when a scaled pair maps to
// nothing (it is skipped, the others are still drawn).
bool placePair(const KanvoxDraw &e, Layer *layer, DrawingCanvas &canvas, const KanvoxSpansImageSet *spans,
               const QRect &A, QRect &B, bool copyBack, PairPlacement &pl)
{
    const QRect box = layer->bboxInMainLayerCoords();
    pl.bx = B.left() - layer->pos.left();
    pl.by = B.top() - layer->pos.top();
    pl.bw = B.width();
    pl.bh = B.height();
    pl.ax = A.left() - box.left();
    pl.ay = A.top() - box.top();
    // Until the pair turns out to need its own bitmap, canvas and layer image share one coordinate
    // system, so both corners are equal.
    pl.cx = pl.bx;
    pl.cy = pl.by;
    pl.bitmap = canvas.pixelImageInUse && !canvas.image.isNull() ? &canvas.image : nullptr;

    // Scaling is needed only when the aspect mode is not Native and the two rectangles differ in
    // size. The layer's position tables decide which area the scaled piece really covers, so the
    // size of B is only a starting value.
    if (layer->canvasMode.aspectMode != CanvasMode::Native && A.size() != B.size()) {
        int ox = 0, oy = 0, w = pl.bw, h = pl.bh;
        QImage scaled;
        // A pair that starts left of or above the layer's box, or has no bitmap, is not scaled:
        // the size becomes 0 and the pair is skipped below.
        if (pl.bitmap && pl.ax >= 0 && pl.ay >= 0)
            scaled = scaleMaskByPositionTables(pl.ax, pl.ay, pl.bitmap->copy(pl.ax, pl.ay, A.width(), A.height()),
                                               QRect(0, 0, int(layer->srcZoomX.size()), int(layer->srcZoomY.size())),
                                               layer->srcZoomX.data(), layer->srcZoomY.data(), ox, oy, w, h);
        else
            w = h = 0;
        if (w <= 0 || h <= 0 || scaled.isNull())
            return false;
        pl.bx = ox;
        pl.by = oy;
        pl.bw = w;
        pl.bh = h;
        // B now holds the area really covered, in layer-image pixels and without the layer
        // position that was subtracted above. With ox = 10 and w = 5 it spans columns 10..14.
        B = QRect(QPoint(pl.bx, pl.by), QPoint(pl.bx + pl.bw - 1, pl.by + pl.bh - 1));
        pl.pairBitmap = scaled;
        pl.bitmap = &pl.pairBitmap;
        // The scaled bitmap holds just this pair, so its coverage starts at its own top-left pixel
        // and no longer at the target's position.
        pl.cx = pl.cy = 0;
    }
    // Without spans the lines are fattened in a copy of the pair's part of the layer's own canvas.
    // The copy starts at the pair's corner, which is why its offset ax, ay goes along and cx, cy
    // return to 0.
    if (e.fatLines && !spans && layer->drawingCanvas && layer->drawingCanvas->pixelImageInUse) {
        QImage &own = layer->drawingCanvas->image;
        pl.pairBitmap = own.copy(pl.ax, pl.ay, A.width(), A.height());
        KanvoxDraw::fattenLines(pl.pairBitmap, nullptr, pl.ax, pl.ay, copyBack, &own);
        pl.bitmap = &pl.pairBitmap;
        pl.cx = pl.cy = 0;
    }
    return true;
}

// Clips in canvas coordinates, then to the layer image of W x H.
void clipPair(const PairPlacement &pl, const DrawingCanvas &canvas, bool spans, int W, int H, DrawToImageParams &p)
{
    // A pair's own bitmap can be smaller than the canvas, so the smaller size limits the rows and
    // columns that are read. Spans do not read the bitmap and keep the full canvas size.
    int canvasW = canvas.width, canvasH = canvas.height;
    if (pl.bitmap && !spans) {
        canvasW = std::min(canvasW, pl.bitmap->width());
        canvasH = std::min(canvasH, pl.bitmap->height());
    }
    const int bx = pl.bx, by = pl.by, cx = pl.cx, cy = pl.cy;
    // Ranges are half-open. With cx = -5, a width of 20 and a canvas 100 wide, xs is 0 and xe is
    // 15. A pair wholly outside gets xe equal to xs, an empty range, and not a negative one.
    const int xs = std::max(cx, 0), ys = std::max(cy, 0);
    const int xe = std::max(xs, std::min(cx + pl.bw, canvasW)), ye = std::max(ys, std::min(cy + pl.bh, canvasH));
    // These four messages only report; the clip that follows cuts off the parts that lie outside
    // the image.
    if (bx - cx + xe > W)
        qDebug("KanvoxDraw::drawToImage: src area beyond width of imageBuf");
    if (bx - cx + xs < 0)
        qDebug("KanvoxDraw::drawToImage: src area starts at negative x coordinate");
    if (by - cy + ye > H)
        qDebug("KanvoxDraw::drawToImage: src area beyond height of imageBuf");
    if (by - cy + ys < 0)
        qDebug("KanvoxDraw::drawToImage: src area starts at negative y coordinate");
    // Image column 0 lies at canvas column cx - bx. With bx = -4, cx = 0, a width of 10 and an
    // image 100 wide, the clip runs from 4 up to but not including 10, which paints image columns
    // 0 to 5.
    p.clipXStart = std::max(xs, cx - bx);
    p.clipYStart = std::max(ys, cy - by);
    p.clipXEnd = std::max(p.clipXStart, std::min(xe, cx - bx + W));
    p.clipYEnd = std::max(p.clipYStart, std::min(ye, cy - by + H));
}

// Draw kind, pattern and source. A clone brush whose colours must be
// adapted to a colour-mapped layer records the colour table first.
PairSource choosePairSource(KanvoxDraw &e, Layer *layer, DrawToImageParams &p)
{
    const KanvoxImage &img = layer->imageBuf;
    PairSource c;
    c.drawKind = e.brushStyle;
    c.gradientType = e.gradientType;
    c.pattern = e.gradientPattern;
    c.colours = e.gradientColors;
    c.startFraction = e.fgPartStartOfGradient;
    c.endFraction = e.fgPartEndOfGradient;
    // Set when the draw should end up as a plain colour: for the solid brush, and for a clone
    // brush until a usable source image has been found.
    bool solidRules = e.brushStyle == SolidColorBrush;
    KanvoxBrushList *brushList = e.brushList;
    if (e.brushStyle == CloneBrush) {
        solidRules = true;
        if (brushList && brushList->cloneMode()) {
            // Adapting comes before the brush image, its mask and, in setPairSource, the index map
            // are read, so all of them are taken from the brush list in its adapted state.
            if (img.type() == CMAP && brushList->colorsToAdapt()) {
                recordAndAdaptBrushColours(e.doc, brushList, layer);
                emit e.colorTableChanged(layer);
            }
            c.source = brushList->currentBrushImage(false);
            c.sourceMask = brushList->currentBrushMask();
            KanvoxImage &source = c.source;
            // A source with more than one byte per pixel cannot be cloned onto a colour-mapped
            // layer: a 24-bit source gives 3 and is refused, an 8-bit one gives 1 and is accepted.
            // A refused source leaves the solid rules in force.
            const int sourceBytes = source.depth() / 8;
            if (!source.isNull() && source.width() > 0 && source.height() > 0 && source.bits() &&
                !(sourceBytes > 1 && img.type() == CMAP)) {
                solidRules = false;
                c.drawKind = (e.brushAngleInDegrees != 0 || e.brushZoomFactor != 1) ? TransformedSourceKind
                                                                                      : TiledSourceKind;
            }
        }
    }
    if (solidRules) {
        c.drawKind = SolidColourKind;
        // A solid colour with an end fraction below 1 is a mix of both colours, drawn as a
        // constant gradient. For iso lines it becomes a linear gradient whose start and end are
        // equal, for example both 0.3, so the fraction does not change across the shape. If
        // gradient drawing is disabled, the colour stays solid.
        if (c.endFraction < 1) {
            c.drawKind = e.gradientDrawEnabled() ? GradientKind : SolidColourKind;
            c.gradientType = ConstantGradient;
            if (c.pattern == IsoLines) {
                c.gradientType = LinearHorizontal;
                c.startFraction = c.endFraction;
            }
        }
    } else if (c.drawKind == GradientKind && !e.gradientDrawEnabled()) {
        c.drawKind = SolidColourKind;
    }
    // Weaving needs a brush image; without one, or without a brush list, the pattern falls back to
    // random dots. A non-null image implies that the list exists, so the mask can be fetched
    // without another test.
    if (c.pattern == WeavePattern) {
        p.weaveImage = brushList ? brushList->currentBrushImage(false) : KanvoxImage();
        if (p.weaveImage.isNull()) {
            c.pattern = RandomDots;
        } else {
            p.weaveMask = brushList->currentBrushMask();
        }
    }
    return c;
}

// The drawing colour and the other one: a run over the colour map for a
// gradient over it, else foreground and background by useFg.
void choosePairColours(const KanvoxDraw &e, const Layer *layer, bool useFg, PairSource &c, DrawToImageParams &p)
{
    const bool selection = layer->type == SelectionLayer;
    const int fg = e.fgColorIndx, bg = e.bgColorIndx;
    // The run needs at least one colour-map entry between the two colours. Indices 3 and 4 have
    // none, so they are handled as an ordinary two-colour draw below.
    if (c.colours == OverColorMap && layer->imageBuf.type() == CMAP && c.drawKind == GradientKind &&
        std::abs(fg - bg) > 1) {
        const int colI = useFg ? fg : bg, altI = useFg ? bg : fg;
        const int step = colI > altI ? 1 : -1;
        // Runs from the other colour to the drawing colour, both included, in either direction:
        // with foreground 7, background 3 and useFg set, the entries are 3, 4, 5, 6, 7. The exit
        // test follows the push so that the last index is stored too.
        for (int i = altI;; i += step) {
            ColourMapRunEntry entry{uint8_t(i), layer->transColors[i] != 0, false};
            // On a selection layer a transparent entry is not skipped but painted, and it clears
            // the mask bits where it lands.
            if (selection && entry.transparent) {
                entry.clearsMask = true;
                entry.transparent = false;
            }
            p.colourMapRun.push_back(entry);
            if (i == colI)
                break;
        }
        p.colIndex = uint8_t(colI);
        p.altColIndex = uint8_t(altI);
        return;
    }
    // drawPair copies this value into the record, so it is reset here to match the two plain
    // colours chosen below.
    c.colours = ForegroundToBackground;
    struct Side {
        uint8_t index;
        bool transparent;
        int r, g, b;
    };
    const Side f{e.fgColorIndx, e.fgTransparent, e.fgRed, e.fgGreen, e.fgBlue};
    const Side k{e.bgColorIndx, e.bgTransparent, e.bgRed, e.bgGreen, e.bgBlue};
    const Side &col = useFg ? f : k, &alt = useFg ? k : f;
    p.colIndex = col.index;
    p.altColIndex = alt.index;
    p.colTransparent = col.transparent;
    p.altColTransparent = alt.transparent;
    p.col = ColourRecord{uint8_t(col.r), uint8_t(col.g), uint8_t(col.b), 255, 255};
    p.altCol = ColourRecord{uint8_t(alt.r), uint8_t(alt.g), uint8_t(alt.b), 255, 255};
    // For solid draws and on selection layers, transparent is a colour that gets painted with
    // alpha 0, so the flag is taken back; on a selection layer it also clears mask bits. In other
    // draws the flag stays set, and drawPair gives that colour opacity 0.
    if (c.drawKind == SolidColourKind || selection) {
        if (p.colTransparent) {
            p.col.alpha = 0;
            p.colTransparent = false;
            p.colClearsMask = selection;
        }
        if (p.altColTransparent) {
            p.altCol.alpha = 0;
            p.altColTransparent = false;
            p.altColClearsMask = selection;
        }
    }
}

// The drawn-pixel mask: the layer's own on selection and image layers,
// made when the draw clears bits.
QImage *pairMaskTarget(Layer *layer, const DrawToImageParams &p, int drawKind)
{
    QImage *maskTarget = nullptr;
    if ((layer->type == SelectionLayer || layer->type == ImageLayer) && !layer->mask.isNull())
        maskTarget = &layer->mask;
    // The other colour counts only for gradients, because a solid draw does not paint it. The
    // result can still be null if the layer ends up without a mask.
    if (!maskTarget && (p.colClearsMask || (drawKind == GradientKind && p.altColClearsMask))) {
        layer->updateMask(true);
        if (!layer->mask.isNull())
            maskTarget = &layer->mask;
    }
    return maskTarget;
}

// The target image, its mask and the coverage bitmap.
void setPairBuffers(const PairPlacement &pl, KanvoxImage &img, QImage *maskTarget, bool suppressMask,
                    DrawToImageParams &p)
{
    const int W = img.width(), H = img.height();
    if (const QImage *bitmap = pl.bitmap) {
        p.canvasBitmap = bitmap;
        p.canvasFirstRow = bitmap->constBits();
        p.canvasBytesPerLine = bitmap->bytesPerLine();
        // Coverage format: 0 for one bit per pixel with the lowest bit first, 1 for eight-bit
        // alpha, 2 for any other format.
        p.canvasKind = bitmap->format() == QImage::Format_MonoLSB ? 0 : bitmap->format() == QImage::Format_Alpha8 ? 1 : 2;
    }
    p.backgroundCopy = true;
    p.imageWidth = W;
    p.imageHeight = H;
    p.imageBase = img.bits();
    p.bytesPerLine = img.bytesPerLine();
    // Rounds up to whole bytes: a depth of 24 gives 3, and a depth of 1 gives 1 where a plain
    // division would give 0.
    p.bytesPerPixel = (img.depth() + 7) / 8;
    // One past the last image byte. The product is formed in 64 bits so that large images do not
    // overflow int, and a null base keeps a null end.
    p.imageEnd = p.imageBase ? p.imageBase + int64_t(p.bytesPerLine) * H : nullptr;
    // A mask is used only if it has the one-bit format and covers the whole image; otherwise the
    // record's mask pointers stay unset. The mask may be taller than the image, so its end follows
    // from its own height.
    if (!suppressMask && maskTarget && maskTarget->format() == QImage::Format_MonoLSB && maskTarget->width() >= W &&
        maskTarget->height() >= H) {
        p.maskBase = maskTarget->bits();
        p.maskBytesPerLine = maskTarget->bytesPerLine();
        p.maskEnd = p.maskBase + int64_t(p.maskBytesPerLine) * maskTarget->height();
    }
}

// A tiled or transformed source brush.
void setPairSource(const KanvoxDraw &e, PairSource &c, DrawToImageParams &p)
{
    KanvoxImage &source = c.source;
    const QImage &sourceMask = c.sourceMask;
    // Must not be null here; choosePairSource tests the list before it picks a tiled or
    // transformed source.
    KanvoxBrushList *brushList = e.brushList;
    p.sourceWidth = std::max(1, source.width());
    p.sourceHeight = std::max(1, source.height());
    p.sourceBytesPerLine = source.bytesPerLine();
    p.sourceBitsPerPixel = source.depth();
    p.sourceBytesPerPixel = source.depth() / 8;
    p.sourcePixels = source.bits();
    p.sourceColourTable = source.colorTable();
    // A mask that does not cover the source is not used.
    if (!sourceMask.isNull() && sourceMask.format() == QImage::Format_MonoLSB &&
        sourceMask.width() >= source.width() && sourceMask.height() >= source.height()) {
        p.sourceMask = sourceMask.constBits();
        p.sourceMaskBytesPerLine = sourceMask.bytesPerLine();
    }
    p.sourceIndexMap = brushList->sourceIndexMap();
    p.sourceOffsetX = brushList->brushOffset().x();
    p.sourceOffsetY = brushList->brushOffset().y();
    p.sourceAnchor = brushList->anchoredAtImage() ? 0 : 1;
    if (c.drawKind == TransformedSourceKind) {
        QTransform t;
        t.rotate(-e.brushAngleInDegrees);
        t.scale(e.brushZoomFactor, e.brushZoomFactor);
        // Inverted because painting goes from a target pixel back to the source: with zoom 2 and
        // no rotation, target offset 10 reads source offset 5.
        p.sourceTransform = t.inverted();
        p.sourceAntialiasing = e.transformedBrushAntialiasing;
    }
}

// Paints the record through the painting state of the image's layout.
void paintPair(const DrawToImageParams &p, const KanvoxImage &img)
{
    // A null image counts as EMPTY and so ends in the error message below.
    const int type = img.isNull() ? int(EMPTY) : int(img.type());
    try {
        switch (type) {
        case CMAP:
            paintWithLayout<1>(p);
            return;
        case TRUE_COL:
            KanvoxDraw::drawToImageRgb24(p);
            return;
        case RGBA:
            paintWithLayout<4>(p);
            return;
        default:
            break;
        }
    } catch (const std::bad_alloc &) {
        // Only this pair is given up: the exception goes no further, so drawToImage carries on
        // with the next one.
        qDebug("KanvoxDraw::drawToImage: out of memory, nothing drawn");
        return;
    }
    beep();
    std::printf("internal error: unsupported imageType: %d\n", type);
    std::fflush(stdout);
}

} // namespace

// The order of the steps matters. The colours depend on the draw kind, the mask target depends on
// whether a colour clears mask bits, and the buffer pointers are taken only after the colour table
// and the mask may have been changed.
void KanvoxDraw::drawPair(Layer *layer, DrawingCanvas &canvas, KanvoxSpansImageSet *spans, const QRect &A,
                          QRect &B, bool useFg, bool suppressMask, bool copyBack, const DrawToImageConfig &cfg,
                          const preview_rows::RowRuns *onlyRuns)
{
    KanvoxImage &img = layer->imageBuf;
    // The record p gets a pointer to the bitmap held here, so pl must stay in place until
    // paintPair returns.
    PairPlacement pl;
    if (!placePair(*this, layer, canvas, spans, A, B, copyBack, pl))
        return;
    DrawToImageParams p;
    clipPair(pl, canvas, spans != nullptr, img.width(), img.height(), p);
    PairSource c = choosePairSource(*this, layer, p);
    choosePairColours(*this, layer, useFg, c, p);
    QImage *maskTarget = pairMaskTarget(layer, p, c.drawKind);
    if (p.colTransparent)
        p.col.opacity = 0;
    if (p.altColTransparent)
        p.altCol.opacity = 0;

    // The parameter record.
    p.engine = this;
    p.layer = layer;
    p.targetX = pl.bx;
    p.targetY = pl.by;
    p.canvasX = pl.cx;
    p.canvasY = pl.cy;
    p.oversampling = layer->canvasOversampling();
    p.setDrawnNontransparentPixelsInMask = cfg.setDrawnNontransparentPixelsInMask;
    p.restrictRows = cfg.restrictRows;
    p.firstRow = cfg.firstRow;
    p.lastRow = cfg.lastRow;
    p.startsAtAreaTop = cfg.startsAtAreaTop;
    p.endsAtAreaBottom = cfg.endsAtAreaBottom;
    setPairBuffers(pl, img, maskTarget, suppressMask, p);
    p.spansSet = spans;
    // Kind, gradient type, pattern and fractions come from c and not from the engine's settings,
    // since choosePairSource may have replaced them.
    p.drawKind = c.drawKind;
    p.gradientType = c.gradientType;
    p.colourChoiceMode = c.pattern;
    p.gradientScale = gradientScale;
    p.gradientOverColourMap = c.colours;
    p.penWidth = lineSize.width();
    p.penHeight = lineSize.height();
    p.controlPoints = gradientControlPoints;
    p.startFraction = c.startFraction;
    p.endFraction = c.endFraction;
    for (int i = 0; i < 4; ++i)
        p.margins[i] = diffusionMargins[i];
    p.sourceSupersampling = 4;
    p.precomputationsCacheMode = cfg.precomputationsCacheMode;
    p.clipRegionImgCoords = cfg.clipRegionImgCoords;
    p.gradientComputeAreaInLayerImageCoords = cfg.gradientComputeAreaInLayerImageCoords;
    p.coveredRows = cfg.coveredRows;
    p.onlyRuns = onlyRuns;
    p.keptWhole = rbandKeptWhole;
    // Serves an error-diffusion pattern when the caller supplies no holder, and then lasts for
    // this pair only. A holder from the configuration is shared by all pairs of the call. It is
    // declared outside the condition because the record keeps its address while painting.
    DiffusedErrorsHolder temporaryHolder;
    p.diffusedErrorsHolder = cfg.diffusedErrorsHolder;
    if (!p.diffusedErrorsHolder && isErrorDiffusionPattern(c.pattern))
        p.diffusedErrorsHolder = &temporaryHolder;
    if (c.drawKind == TiledSourceKind || c.drawKind == TransformedSourceKind)
        setPairSource(*this, c, p);
    paintPair(p, img);
}
