// Document commands that resize, transform, flip, turn and scale the
// current layer.
#include "document/KanvoxDoc.h"

#include "core/WaitCursor.h"
#include "document/undo/LayerDataUnit.h"
#include "image/ImageTransform.h"
#include "image/MaskUtils.h"

#include <optional>
#include <utility>

bool KanvoxDoc::applyLayerResize(Layer *layer, bool markApplied, bool record)
{
    if (!layer || layer == mainLayer)
        return false;
    if (layer->pos.width() == layer->imageBuf.width() && layer->pos.height() == layer->imageBuf.height()) {
        if (markApplied)
            layer->resizeApplied = true;
        return true;
    }
    if (record)
        putUndoStackForLayer(layer, ResizeLayer);
    const bool ok = layer->applyResize();
    if (markApplied)
        layer->markResizeApplied();
    if (!ok)
        return false;
    emit layerChanged(layer);
    return true;
}

bool KanvoxDoc::applyCurrentLayerResize(bool markApplied)
{
    return applyLayerResize(currentLayer(), markApplied);
}

void KanvoxDoc::setTransformPolygon(const QPolygon &outline)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    transforming = true;
    l->beginTransform(QPolygon(outline));
}

void KanvoxDoc::transformCurrentLayer(const QTransform &matrix, double angle, int width, int height, bool scale,
                                      int anchor, bool contour, int interpolation)
{
    Layer *l = currentLayer();
    if (!l || !transforming)
        return;
    // The pixel-art codes resample an enlarged copy of the committed image
    // and reduce the result again. The copy is made afresh from the state
    // saved at the start, so repeated calls do not build on each other.
    int factor = 1;
    if (scale && interpolation >= 7 && interpolation <= 9)
        factor = interpolation == 7 ? 2 : interpolation == 8 ? 3 : 4;
    const uint32_t fill = l->imageBuf.type() == CMAP ? uint32_t(l->bgNum) : l->bgCol;
    if (factor == 1) {
        l->transform(matrix, angle, width, height, scale, anchor, fill, contour, interpolation);
    } else {
        const KanvoxImage committed = l->origBuf;
        const QImage savedMask = l->saveMask;
        KanvoxImage enlarged = committed.clone();
        QImage enlargedMask = savedMask;
        if (factor == 3) {
            enlarged.enlarge3x();
            if (!enlargedMask.isNull())
                enlargedMask = enlargeMask3x(enlargedMask);
        } else {
            for (int i = 0; i < factor / 2; ++i) {
                enlarged.enlarge2x();
                if (!enlargedMask.isNull())
                    enlargedMask = enlargeMask2x(enlargedMask);
            }
        }
        if (enlarged.isNull())
            return;
        l->origBuf = enlarged;
        l->saveMask = enlargedMask;
        l->transform(matrix, angle, width * int64_t(factor) > INT32_MAX ? 0 : width * factor,
                     height * int64_t(factor) > INT32_MAX ? 0 : height * factor, scale, anchor, fill, contour,
                     interpolation);
        l->origBuf = committed;
        l->saveMask = savedMask;
        KanvoxImage reduced = l->imageBuf;
        QImage reducedMask = l->mask;
        if (factor == 3) {
            reduced.reduce3x();
            if (!reducedMask.isNull())
                reducedMask = reduceMask3x(reducedMask);
        } else {
            for (int i = 0; i < factor / 2; ++i) {
                reduced.reduce2x();
                if (!reducedMask.isNull())
                    reducedMask = reduceMask2x(reducedMask);
            }
        }
        if (!reduced.isNull()) {
            l->imageBuf = reduced;
            l->mask = reducedMask;
            if (l->type == MainLayer) {
                l->pos = QRect(0, 0, reduced.width(), reduced.height());
                // The tile list follows the reduced tile.
                if (l->useTiles)
                    l->setTiles(l->tilex, l->tiley, l->tileOffx, l->tileOffy, 0, 0);
            } else {
                l->pos.setRight(l->pos.left() + reduced.width() - 1);
                l->pos.setBottom(l->pos.top() + reduced.height() - 1);
            }
            if (l->useMask)
                l->setFreehandGeometryFromMask();
            l->setCanvasMode(reduced.width(), reduced.height(), l->canvasMode);
        }
    }
    if (l == mainLayer)
        emit mainLayerChanged();
}

// ---- flips, turns and integer scaling ---------------------------------------

void KanvoxDoc::refreshChangedLayer(const QRect &before)
{
    Layer *l = currentLayer();
    if (!l) {
        emit layerChanged(nullptr);
        return;
    }
    if (l->type == MainLayer) {
        emit mainLayerChanged();
        return;
    }
    emitRefresh(before);
    emitRefresh(l->pos);
}

template <class Op>
void KanvoxDoc::runScalingCommand(Op op)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    l->isResizeable = false;
    // The command puts its result in new images and commits it, so the
    // record's committed image is then left to the record alone: written
    // on a thread of its own once the command has ended. A layer still to
    // be resized first, or whose two names hold one image, has it written
    // here, first.
    std::optional<LayerRecordsWrittenLater> recordLater;
    const bool sized = l == mainLayer || (l->pos.width() == l->imageBuf.width() && l->pos.height() == l->imageBuf.height());
    if (sized && l->imageBuf.data() != l->origBuf.data())
        recordLater.emplace();
    putUndoStack(ChangeLayerImage);
    applyLayerResize(l, true, false);
    const QRect before = l->pos;
    op(*l);
    // The command has let go of the old images: the record goes before
    // the change is told, for a listener may wait for it (the free
    // transform tool's reset undoes up to its own step).
    recordLater.reset();
    refreshChangedLayer(before);
    if (Layer *now = currentLayer())
        emit layerChanged(now);
}

void KanvoxDoc::mirrorXCurrentLayer()
{
    if (Layer *l = currentLayer()) {
        l->mirrorX();
        refreshLayer();
    }
}

void KanvoxDoc::mirrorYCurrentLayer()
{
    if (Layer *l = currentLayer()) {
        l->mirrorY();
        refreshLayer();
    }
}

void KanvoxDoc::explodeCurrentLayer()
{
    if (Layer *l = currentLayer()) {
        l->explode();
        refreshLayer();
    }
}

void KanvoxDoc::rotateCurrentLayer(int direction)
{
    Layer *l = currentLayer();
    if (!l)
        return;
    WaitCursor wait;
    const QRect before = l->pos;
    const int oldWidth = l->imageBuf.width();
    l->rotateQuarter(direction);
    if (l->type != MainLayer) {
        refreshChangedLayer(before);
    } else {
        // The pixel shape turns with the image, when it did turn.
        if (l->imageBuf.width() != oldWidth || l->imageBuf.width() == l->imageBuf.height()) {
            for (KanvoxImage *image : {&l->imageBuf, &l->origBuf})
                image->setResolution(image->yResolution(), image->xResolution());
        }
        emit mainLayerChanged();
    }
    if (Layer *now = currentLayer())
        emit layerChanged(now);
}

void KanvoxDoc::mirrorDiagonalCurrentLayerNoUndo(int variant, int bgNum, QRgb bgCol)
{
    Layer *l = currentLayer();
    if (!l || variant < 0 || variant > 3)
        return;
    std::swap(l->bgNum, bgNum);
    std::swap(l->bgCol, bgCol);
    l->mirrorDiagonal(variant);
    std::swap(l->bgNum, bgNum);
    std::swap(l->bgCol, bgCol);
    if (l->type != MainLayer)
        refreshLayer();
    else
        emit mainLayerChanged();
}

void KanvoxDoc::mirrorDiagonalCurrentLayer(int variant)
{
    static const LayerChangeType kinds[4] = {MirrorLayerDiagonal0, MirrorLayerDiagonal1, MirrorLayerDiagonal2,
                                             MirrorLayerDiagonal3};
    Layer *l = currentLayer();
    if (!l || variant < 0 || variant > 3)
        return;
    l->isResizeable = false;
    // The background the record keeps: the resize's layer-change signal
    // may give the layer the panel's colours before the mirror runs.
    const int bgNum = l->bgNum;
    const QRgb bgCol = l->bgCol;
    putUndoStack(kinds[variant]);
    applyLayerResize(l, true, false);
    mirrorDiagonalCurrentLayerNoUndo(variant, bgNum, bgCol);
}

void KanvoxDoc::duplicateCurrentLayer(int op)
{
    runScalingCommand([op](Layer &l) { l.duplicate(op); });
}

void KanvoxDoc::scale2xCurrentLayer()
{
    runScalingCommand([](Layer &l) { l.scale2x(); });
}

void KanvoxDoc::scale3xCurrentLayer()
{
    runScalingCommand([](Layer &l) { l.scale3x(); });
}

void KanvoxDoc::scale4xCurrentLayer()
{
    runScalingCommand([](Layer &l) {
        l.scale2x();
        l.scale2x();
    });
}

void KanvoxDoc::shrink2xCurrentLayer()
{
    runScalingCommand([](Layer &l) { l.shrink2x(); });
}

void KanvoxDoc::shrink3xCurrentLayer()
{
    runScalingCommand([](Layer &l) { l.shrink3x(); });
}

void KanvoxDoc::shrink4xCurrentLayer()
{
    runScalingCommand([](Layer &l) { l.shrink4x(); });
}

void KanvoxDoc::halveCurrentLayer(int op)
{
    runScalingCommand([op](Layer &l) { l.halve(op); });
}

void KanvoxDoc::shrinkCurrentLayer(int op)
{
    runScalingCommand([op](Layer &l) { l.shrinkAxis(op); });
}

void KanvoxDoc::multiplyXCurrentLayer(int n)
{
    runScalingCommand([n](Layer &l) { l.multiplyX(n); });
}

void KanvoxDoc::multiplyYCurrentLayer(int n)
{
    runScalingCommand([n](Layer &l) { l.multiplyY(n); });
}
