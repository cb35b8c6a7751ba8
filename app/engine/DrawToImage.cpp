// The draw-to-image driver: maps each rectangle pair of a draw onto the
// layer image, derives colour source and colours from the engine's
// settings and paints through the painting state of the layer's layout.
#include "engine/KanvoxDraw.h"

#include "core/UiHooks.h"
#include "document/KanvoxBrushList.h"
#include "document/KanvoxDoc.h"
#include "document/Layer.h"
#include "document/LayerChange.h"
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

template <int B>
void paintWithLayout(const DrawToImageParams &p)
{
    // The 8-bit state holds large tables: kept off the stack.
    auto state = std::make_unique<DrawToImageState<B>>(p);
    state->setUpLayout();
    state->drawAll();
}

} // namespace

void KanvoxDraw::drawToImageRgb24(const DrawToImageParams &params)
{
    paintWithLayout<3>(params);
}

void KanvoxDraw::drawToImageRect(const QRect &canvasRect, QRect &target, bool useFg, FinishedMode finishedMode,
                                 bool ignored, DrawToImageConfig *config)
{
    std::vector<std::pair<QRect, QRect>> pairs{{canvasRect, target}};
    drawToImage(pairs, useFg, finishedMode, ignored, config);
    target = pairs.front().second;
}

void KanvoxDraw::drawToImage(std::vector<std::pair<QRect, QRect>> &rectPairs, bool useFg, FinishedMode finishedMode,
                             bool, DrawToImageConfig *config)
{
    Layer *layer = currentLayer();
    if (!layer || rectPairs.empty())
        return;
    const DrawToImageConfig fallbackConfig;
    const DrawToImageConfig &cfg = config ? *config : fallbackConfig;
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
    const bool suppressMask = finishedMode == temporaryDrawing || finishedMode == allPreview ||
                              finishedMode == partPreview || (finishedMode == partIsFinished && cfg.pieceLeavesMask);
    const bool copyBack = finishedMode != allIsFinished && finishedMode != allPartsAreFinished;

    KanvoxSpansImageSet *spans = canvas->spansImageSetInUse ? &canvas->spansImageSet : nullptr;
    std::unique_ptr<KanvoxSpansImageSet> fattenedCopy;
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
    if (spans && rectPairs.size() > 1) {
        QRect a, b;
        for (const auto &p : rectPairs) {
            a |= p.first;
            b |= p.second;
        }
        rectPairs.assign(1, {a, b});
    }
    for (auto &p : rectPairs)
        drawPair(layer, *canvas, spans, p.first, p.second, useFg, suppressMask, copyBack, cfg);
}

void KanvoxDraw::drawPair(Layer *layer, DrawingCanvas &canvas, KanvoxSpansImageSet *spans, const QRect &A,
                          QRect &B, bool useFg, bool suppressMask, bool copyBack, const DrawToImageConfig &cfg)
{
    KanvoxImage &img = layer->imageBuf;
    const int W = img.width(), H = img.height();
    const QRect box = layer->bboxInMainLayerCoords();
    int bx = B.left() - layer->pos.left(), by = B.top() - layer->pos.top(), bw = B.width(), bh = B.height();
    const int ax = A.left() - box.left(), ay = A.top() - box.top();
    int cx = bx, cy = by;
    const QImage *bitmap = canvas.pixelImageInUse && !canvas.image.isNull() ? &canvas.image : nullptr;
    QImage pairBitmap; // owned by this pair

    if (layer->canvasMode.aspectMode != CanvasMode::Native && A.size() != B.size()) {
        int ox = 0, oy = 0, w = bw, h = bh;
        QImage scaled;
        if (bitmap && ax >= 0 && ay >= 0)
            scaled = scaleMaskByPositionTables(ax, ay, bitmap->copy(ax, ay, A.width(), A.height()),
                                               QRect(0, 0, int(layer->srcZoomX.size()), int(layer->srcZoomY.size())),
                                               layer->srcZoomX.data(), layer->srcZoomY.data(), ox, oy, w, h);
        else
            w = h = 0;
        // A pair that maps to nothing is skipped; the others are still drawn.
        if (w <= 0 || h <= 0 || scaled.isNull())
            return;
        bx = ox;
        by = oy;
        bw = w;
        bh = h;
        B = QRect(QPoint(bx, by), QPoint(bx + bw - 1, by + bh - 1));
        pairBitmap = scaled;
        bitmap = &pairBitmap;
        cx = cy = 0;
    }
    if (fatLines && !spans && layer->drawingCanvas && layer->drawingCanvas->pixelImageInUse) {
        QImage &own = layer->drawingCanvas->image;
        pairBitmap = own.copy(ax, ay, A.width(), A.height());
        fattenLines(pairBitmap, nullptr, ax, ay, copyBack, &own);
        bitmap = &pairBitmap;
        cx = cy = 0;
    }

    // Clip in canvas coordinates, then to the layer image.
    int canvasW = canvas.width, canvasH = canvas.height;
    if (bitmap && !spans) {
        canvasW = std::min(canvasW, bitmap->width());
        canvasH = std::min(canvasH, bitmap->height());
    }
    const int xs = std::max(cx, 0), ys = std::max(cy, 0);
    int xe = std::max(xs, std::min(cx + bw, canvasW)), ye = std::max(ys, std::min(cy + bh, canvasH));
    if (bx - cx + xe > W)
        qDebug("KanvoxDraw::drawToImage: src area beyond width of imageBuf");
    if (bx - cx + xs < 0)
        qDebug("KanvoxDraw::drawToImage: src area starts at negative x coordinate");
    if (by - cy + ye > H)
        qDebug("KanvoxDraw::drawToImage: src area beyond height of imageBuf");
    if (by - cy + ys < 0)
        qDebug("KanvoxDraw::drawToImage: src area starts at negative y coordinate");

    DrawToImageParams p;
    p.clipXStart = std::max(xs, cx - bx);
    p.clipYStart = std::max(ys, cy - by);
    p.clipXEnd = std::max(p.clipXStart, std::min(xe, cx - bx + W));
    p.clipYEnd = std::max(p.clipYStart, std::min(ye, cy - by + H));

    // Draw kind, pattern and colours.
    int drawKind = brushStyle;
    int gType = gradientType, gPattern = gradientPattern, gColors = gradientColors;
    double startF = fgPartStartOfGradient, endF = fgPartEndOfGradient;
    KanvoxImage source;
    QImage sourceMask;
    bool solidRules = brushStyle == SolidColorBrush;
    if (brushStyle == CloneBrush) {
        solidRules = true;
        if (brushList && brushList->cloneMode()) {
            if (img.type() == CMAP && brushList->colorsToAdapt()) {
                if (doc)
                    doc->putUndoStack(ChangeColorTable);
                brushList->adaptBrushColorsToLayer(layer);
                emit colorTableChanged(layer);
            }
            source = brushList->currentBrushImage(false);
            sourceMask = brushList->currentBrushMask();
            const int sourceBytes = source.depth() / 8;
            if (!source.isNull() && source.width() > 0 && source.height() > 0 && source.bits() &&
                !(sourceBytes > 1 && img.type() == CMAP)) {
                solidRules = false;
                drawKind = (brushAngleInDegrees != 0 || brushZoomFactor != 1) ? TransformedSourceKind : TiledSourceKind;
            }
        }
    }
    if (solidRules) {
        drawKind = SolidColourKind;
        if (endF < 1) {
            drawKind = gradientDrawEnabled() ? GradientKind : SolidColourKind;
            gType = ConstantGradient;
            if (gPattern == IsoLines) {
                gType = LinearHorizontal;
                startF = endF;
            }
        }
    } else if (drawKind == GradientKind && !gradientDrawEnabled()) {
        drawKind = SolidColourKind;
    }
    if (gPattern == WeavePattern) {
        p.weaveImage = brushList ? brushList->currentBrushImage(false) : KanvoxImage();
        if (p.weaveImage.isNull()) {
            gPattern = RandomDots;
        } else {
            p.weaveMask = brushList->currentBrushMask();
        }
    }

    const bool selection = layer->type == SelectionLayer;
    const int fg = fgColorIndx, bg = bgColorIndx;
    if (gColors == OverColorMap && img.type() == CMAP && drawKind == GradientKind && std::abs(fg - bg) > 1) {
        const int colI = useFg ? fg : bg, altI = useFg ? bg : fg;
        const int step = colI > altI ? 1 : -1;
        for (int i = altI;; i += step) {
            ColourMapRunEntry e{uint8_t(i), layer->transColors[i] != 0, false};
            if (selection && e.transparent) {
                e.clearsMask = true;
                e.transparent = false;
            }
            p.colourMapRun.push_back(e);
            if (i == colI)
                break;
        }
        p.colIndex = uint8_t(colI);
        p.altColIndex = uint8_t(altI);
    } else {
        gColors = ForegroundToBackground;
        struct Side {
            uint8_t index;
            bool transparent;
            int r, g, b;
        };
        const Side f{fgColorIndx, fgTransparent, fgRed, fgGreen, fgBlue};
        const Side k{bgColorIndx, bgTransparent, bgRed, bgGreen, bgBlue};
        const Side &c = useFg ? f : k, &a = useFg ? k : f;
        p.colIndex = c.index;
        p.altColIndex = a.index;
        p.colTransparent = c.transparent;
        p.altColTransparent = a.transparent;
        p.col = ColourRecord{uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255, 255};
        p.altCol = ColourRecord{uint8_t(a.r), uint8_t(a.g), uint8_t(a.b), 255, 255};
        if (drawKind == SolidColourKind || selection) {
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
    QImage *maskTarget = nullptr;
    if ((layer->type == SelectionLayer || layer->type == ImageLayer) && !layer->mask.isNull())
        maskTarget = &layer->mask;
    if (!maskTarget && (p.colClearsMask || (drawKind == GradientKind && p.altColClearsMask))) {
        layer->updateMask(true);
        if (!layer->mask.isNull())
            maskTarget = &layer->mask;
    }
    if (p.colTransparent)
        p.col.opacity = 0;
    if (p.altColTransparent)
        p.altCol.opacity = 0;

    // The parameter record.
    p.engine = this;
    p.layer = layer;
    p.targetX = bx;
    p.targetY = by;
    p.canvasX = cx;
    p.canvasY = cy;
    p.oversampling = layer->canvasOversampling();
    p.setDrawnNontransparentPixelsInMask = cfg.setDrawnNontransparentPixelsInMask;
    p.restrictRows = cfg.restrictRows;
    p.firstRow = cfg.firstRow;
    p.lastRow = cfg.lastRow;
    p.startsAtAreaTop = cfg.startsAtAreaTop;
    p.endsAtAreaBottom = cfg.endsAtAreaBottom;
    if (bitmap) {
        p.canvasBitmap = bitmap;
        p.canvasFirstRow = bitmap->constBits();
        p.canvasBytesPerLine = bitmap->bytesPerLine();
        p.canvasKind = bitmap->format() == QImage::Format_MonoLSB ? 0 : bitmap->format() == QImage::Format_Alpha8 ? 1 : 2;
    }
    p.backgroundCopy = true;
    p.imageWidth = W;
    p.imageHeight = H;
    p.imageBase = img.bits();
    p.bytesPerLine = img.bytesPerLine();
    p.bytesPerPixel = (img.depth() + 7) / 8;
    p.imageEnd = p.imageBase ? p.imageBase + int64_t(p.bytesPerLine) * H : nullptr;
    if (!suppressMask && maskTarget && maskTarget->format() == QImage::Format_MonoLSB && maskTarget->width() >= W &&
        maskTarget->height() >= H) {
        p.maskBase = maskTarget->bits();
        p.maskBytesPerLine = maskTarget->bytesPerLine();
        p.maskEnd = p.maskBase + int64_t(p.maskBytesPerLine) * maskTarget->height();
    }
    p.spansSet = spans;
    p.drawKind = drawKind;
    p.gradientType = gType;
    p.colourChoiceMode = gPattern;
    p.gradientScale = gradientScale;
    p.gradientOverColourMap = gColors;
    p.penWidth = lineSize.width();
    p.penHeight = lineSize.height();
    p.controlPoints = gradientControlPoints;
    p.startFraction = startF;
    p.endFraction = endF;
    for (int i = 0; i < 4; ++i)
        p.margins[i] = diffusionMargins[i];
    p.sourceSupersampling = 4;
    p.precomputationsCacheMode = cfg.precomputationsCacheMode;
    p.clipRegionImgCoords = cfg.clipRegionImgCoords;
    p.gradientComputeAreaInLayerImageCoords = cfg.gradientComputeAreaInLayerImageCoords;
    DiffusedErrorsHolder temporaryHolder;
    p.diffusedErrorsHolder = cfg.diffusedErrorsHolder;
    if (!p.diffusedErrorsHolder && isErrorDiffusionPattern(gPattern))
        p.diffusedErrorsHolder = &temporaryHolder;
    if (drawKind == TiledSourceKind || drawKind == TransformedSourceKind) {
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
        if (drawKind == TransformedSourceKind) {
            QTransform t;
            t.rotate(-brushAngleInDegrees);
            t.scale(brushZoomFactor, brushZoomFactor);
            p.sourceTransform = t.inverted();
            p.sourceAntialiasing = transformedBrushAntialiasing;
        }
    }

    const int type = img.isNull() ? int(EMPTY) : int(img.type());
    try {
        switch (type) {
        case CMAP:
            paintWithLayout<1>(p);
            return;
        case TRUE_COL:
            drawToImageRgb24(p);
            return;
        case RGBA:
            paintWithLayout<4>(p);
            return;
        default:
            break;
        }
    } catch (const std::bad_alloc &) {
        qDebug("KanvoxDraw::drawToImage: out of memory, nothing drawn");
        return;
    }
    beep();
    std::printf("internal error: unsupported imageType: %d\n", type);
    std::fflush(stdout);
}
