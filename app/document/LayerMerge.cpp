// Merging layers into each other, flattening, and the border made of copies
// of the selection.
#include "document/KanvoxDoc.h"

#include "document/DocumentHost.h"
#include "document/DocumentInternal.h"
#include "files/ImageFiles.h"
#include "image/BitBlt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Mode 1 averages, 2 adds and stops at 255, and the rest take the distance: 200 and 100 give 150,
// 255 and 100. The cap matters because qRgba keeps only the low eight bits, which would turn 300
// into 44.
int blendChannel(int a, int b, int blend)
{
    switch (blend) {
    case 1:
        return (a + b) >> 1;
    case 2:
        return std::min(a + b, 255);
    default:
        return std::abs(a - b);
    }
}

QRgb blendColours(QRgb a, QRgb b, int blend)
{
    return qRgba(blendChannel(qRed(a), qRed(b), blend), blendChannel(qGreen(a), qGreen(b), blend),
                 blendChannel(qBlue(a), qBlue(b), blend), 255);
}

// Any other value, such as the 0 many callers pass, means plain copying.
bool isBlend(int blend)
{
    return blend >= 1 && blend <= 3;
}

// Entry na + b * na + a of the target's table: target colour a under source
// colour b. The table of na + na * nb entries must fit 256.
void buildCombinedTable(Layer &target, const KanvoxImage &src, const uint8_t *srcMarks, int blend)
{
    // Each pair of target and source colour gets an entry of its own, so an indexed image can show
    // blended colours. The first na entries stay as they are, and pixels outside the merged area
    // keep their look.
    KanvoxImage &img = target.imageBuf;
    const int na = img.numColors(), nb = src.numColors();
    const int total = na + na * nb;
    // Both tables are read out before the target's is resized and rewritten.
    QRgb ca[256], cb[256];
    for (int i = 0; i < na; ++i)
        ca[i] = img.color(i);
    for (int i = 0; i < nb; ++i)
        cb[i] = src.color(i);
    // The committed image needs the new entries too, unless it shares the working image's data and
    // gets them anyway.
    const bool origToo = target.origBuf.type() == CMAP && target.origBuf.data() != img.data();
    img.setNumColors(total);
    if (origToo)
        target.origBuf.setNumColors(total);
    for (int i = 0; i < na * nb; ++i) {
        // With na 3, i 7 splits into a 1 and b 2, and its entry is 3 + 7 = 10, the same as na + b
        // * na + a.
        const int a = i % na, b = i / na, e = na + i;
        const bool ta = target.transColors[a] != 0;
        const bool tb = srcMarks && srcMarks[b] != 0;
        QRgb c;
        uint8_t mark = 0;
        // Two opaque colours are blended and two transparent ones stay transparent. If just one is
        // transparent, the other shows unblended and opaque.
        if (ta == tb) {
            c = blendColours(ca[a], cb[b], blend);
            mark = tb ? 1 : 0;
        } else if (ta) {
            c = cb[b];
        } else {
            c = ca[a];
        }
        img.setColor(e, c);
        if (origToo)
            target.origBuf.setColor(e, c);
        target.transColors[e] = mark;
    }
}

// Writes one rectangle into the target's images by copy or blend.
void writeRect(Layer &target, int dx, int dy, const KanvoxImage *src, const KanvoxImage *src2, int sx, int sy, int w,
               int h, bool keepIndices, bool useMask, const QImage &mask, const uint8_t *prot, const uint8_t *marks,
               const uint8_t *marks2, int blend, int copyMode, int pairStride)
{
    // The first source goes into the working image and the second into the committed one; either
    // may be missing. pairStride matters to the blending calls only.
    if (src) {
        if (isBlend(blend))
            blendRect(&target.imageBuf, target.transColors, dx, dy, src, sx, sy, w, h, useMask, mask, prot, marks,
                      pairStride, blend);
        else
            bitBlt(&target.imageBuf, target.transColors, dx, dy, src, sx, sy, w, h, keepIndices, useMask, mask, prot,
                   marks, copyMode);
    }
    if (src2 && !target.origBuf.isNull()) {
        // Only the first write may change the target's marks.
        uint8_t after[256];
        // Taken after the first write, so the second starts from the marks as that write left
        // them.
        std::memcpy(after, target.transColors, sizeof after);
        if (isBlend(blend))
            blendRect(&target.origBuf, after, dx, dy, src2, sx, sy, w, h, useMask, mask, prot, marks2, pairStride,
                      blend);
        else
            bitBlt(&target.origBuf, after, dx, dy, src2, sx, sy, w, h, keepIndices, useMask, mask, prot, marks2,
                   copyMode);
    }
}

void compactAfterBlend(Layer &target)
{
    if (target.imageBuf.type() != CMAP)
        return;
    // The table of pairs usually holds far more entries than the pixels use. The marks are handed
    // along because they are indexed by the same entries.
    target.imageBuf.compactColors(target.transColors);
    target.imageBuf.mergeDuplicateColors(target.transColors);
}

KanvoxImage mirroredCopy(const KanvoxImage &src, int x, int y, int w, int h, bool hor, bool vert)
{
    // The piece is cut out before it is flipped, so the mirroring happens within the piece and not
    // across the whole source.
    KanvoxImage c = src.copy(x, y, w, h);
    if (hor)
        c.reverseX();
    if (vert)
        c.reverseY();
    return c;
}

} // namespace

void KanvoxDoc::mergeLayers(Layer *target, const QRect &area, const KanvoxImage *src, const KanvoxImage *src2,
                            bool keepIndices, bool useMask, const QImage &mask, const uint8_t *srcTransparent,
                            int blend, int copyMode, QPoint srcPos, const uint8_t *protectedMarks)
{
    if (!target || target->imageBuf.isNull())
        return;
    // Images without data are treated as not given, so that the code below has only the pointer to
    // test.
    if (src && src->isNull())
        src = nullptr;
    if (src2 && src2->isNull())
        src2 = nullptr;
    if (!src && !src2)
        return;
    // The caller's protected colours win; without them the target's own are used.
    const uint8_t *prot = protectedMarks ? protectedMarks : target->protectedColors;
    // The sources' marks follow the sources when these are compacted; the
    // caller's images and marks stay as they were.
    uint8_t marks1[256] = {}, marks2[256] = {};
    if (srcTransparent) {
        std::memcpy(marks1, srcTransparent, sizeof marks1);
        std::memcpy(marks2, srcTransparent, sizeof marks2);
    }
    // Stays null when the caller gave no marks. The zeroed arrays above are still there for the
    // compaction to work on.
    const uint8_t *m1 = srcTransparent ? marks1 : nullptr;
    const uint8_t *m2 = srcTransparent ? marks2 : nullptr;
    KanvoxImage compacted1, compacted2;
    int pairStride = 1;
    bool combined = false;
    if (isBlend(blend)) {
        // Unused entries are dropped on both sides first, since the pairs multiply and have to
        // share 256 places.
        if (target->imageBuf.type() == CMAP)
            target->imageBuf.compactColors(target->transColors);
        if (src && src->type() == CMAP) {
            // Compacting renumbers the entries, so it is done on a clone. If the clone fails, the
            // original is used uncompacted.
            compacted1 = src->clone();
            if (!compacted1.isNull()) {
                compacted1.compactColors(marks1);
                src = &compacted1;
            }
        }
        if (src2 && src2->type() == CMAP) {
            compacted2 = src2->clone();
            if (!compacted2.isNull()) {
                compacted2.compactColors(marks2);
                src2 = &compacted2;
            }
        }
        // One table serves both writes, built from the first source if there is one.
        const KanvoxImage *s = src ? src : src2;
        if (target->imageBuf.type() == CMAP && s->type() == CMAP) {
            const int64_t na = target->imageBuf.numColors(), nb = s->numColors();
            // Entries na + b * na + a must stay below 256.
            if (na > 0 && na * (nb + 1) <= 256) {
                buildCombinedTable(*target, *s, src ? m1 : m2, blend);
                // The stride tells blendRect how pairs are laid out: na when the table was built,
                // -1 when it had no room, and 1 when no table was called for. 15 target and 16
                // source colours need 15 * 17 = 255 entries and fit; 16 and 16 need 272 and do
                // not.
                pairStride = int(na);
                combined = true;
            } else {
                pairStride = -1;
            }
        }
    }
    if (target->useTiles) {
        mergeIntoTiles(target, area, src, src2, keepIndices, useMask, mask, m1, m2, blend, copyMode, srcPos, prot,
                       pairStride);
        if (combined)
            compactAfterBlend(*target);
        return;
    }
    writeRect(*target, area.left(), area.top(), src, src2, srcPos.x(), srcPos.y(), area.width(), area.height(),
              keepIndices, useMask, mask, prot, m1, m2, blend, copyMode, pairStride);
    if (isBlend(blend))
        compactAfterBlend(*target);
}

// Writes the area through every tile it touches, back into the one image that all tiles show.
// Where several tiles map to the same image pixels, the later one in the list is written over the
// earlier.
void KanvoxDoc::mergeIntoTiles(Layer *target, const QRect &area, const KanvoxImage *src, const KanvoxImage *src2,
                               bool keepIndices, bool useMask, const QImage &mask, const uint8_t *marks,
                               const uint8_t *marks2, int blend, int copyMode, QPoint srcPos, const uint8_t *prot,
                               int pairStride)
{
    const int W = target->imageBuf.width(), H = target->imageBuf.height();
    // part is the tile's place in the layer, and offX and offY say which image pixel its top left
    // corner shows.
    auto writePart = [&](const Tile &tile, const QRect &part, int offX, int offY) {
        const QRect I = area & part;
        if (I.isEmpty())
            return;
        int dx = I.left() - part.left() + offX, dy = I.top() - part.top() + offY;
        // The source position moves along with the clipped corner, so each tile takes its own
        // share of the source.
        const int sx = srcPos.x() + I.left() - area.left(), sy = srcPos.y() + I.top() - area.top();
        const int w = I.width(), h = I.height();
        // A tile that is not visible takes no source pixels. It is reset to the background, and
        // the preview image, if there is one, is copied over it from its top left corner, without
        // mask or marks.
        if (!tile.visible) {
            const uint32_t bg = uint32_t(target->backgroundValue());
            target->imageBuf.fillRect(dx, dy, w, h, bg);
            if (src2 && !target->origBuf.isNull())
                target->origBuf.fillRect(dx, dy, w, h, bg);
            if (previewImage && !previewImage->isNull()) {
                const int pw = std::min(w, previewImage->width()), ph = std::min(h, previewImage->height());
                writeRect(*target, dx, dy, previewImage, src2 ? previewImage : nullptr, 0, 0, pw, ph, false, false,
                          QImage(), prot, nullptr, nullptr, 0, 0, pairStride);
            }
            return;
        }
        if (!tile.mirrorHor && !tile.mirrorVert) {
            writeRect(*target, dx, dy, src, src2, sx, sy, w, h, keepIndices, useMask, mask, prot, marks, marks2, blend,
                      copyMode, pairStride);
            return;
        }
        // A mirrored tile shows image column W - 1 - x at x. With W 100, tile columns 10 to 19
        // come from 80 to 89, so the write starts at 100 - 19 - 1 = 80.
        if (tile.mirrorHor)
            dx = W - (I.right() - part.left() + offX) - 1;
        if (tile.mirrorVert)
            dy = H - (I.bottom() - part.top() + offY) - 1;
        KanvoxImage c1, c2;
        if (src)
            c1 = mirroredCopy(*src, sx, sy, w, h, tile.mirrorHor, tile.mirrorVert);
        if (src2)
            c2 = mirroredCopy(*src2, sx, sy, w, h, tile.mirrorHor, tile.mirrorVert);
        QImage m;
        // The mask shares the source's coordinates, so it is cut at the same place and flipped the
        // same way; both then start at 0, 0.
        if (useMask)
            m = mask.copy(sx, sy, w, h).mirrored(tile.mirrorHor, tile.mirrorVert);
        writeRect(*target, dx, dy, src ? &c1 : nullptr, src2 ? &c2 : nullptr, 0, 0, w, h, keepIndices, useMask, m,
                  prot, marks, marks2, blend, copyMode, pairStride);
    };
    for (const Tile &tile : target->tileList) {
        writePart(tile, tile.posMain, 0, 0);
        if (!tile.posSecond.isEmpty()) {
            // The second piece shows the far end of the image: with W 100 and a piece 30 wide, it
            // starts at image column 70.
            const int offX = tile.secondHor ? W - tile.posSecond.width() : 0;
            const int offY = tile.secondHor ? 0 : H - tile.posSecond.height();
            writePart(tile, tile.posSecond, offX, offY);
        }
    }
}

void KanvoxDoc::mergeLayerIntoMain(int index, int blend)
{
    Layer *layer = getLayer(index);
    if (!mainLayer || !layer || layer == mainLayer)
        return;
    // A layer with an empty rectangle has nothing to merge but is still deleted below.
    if (!layer->pos.isEmpty())
        mergeFloatingLayer(mainLayer, layer, nullptr, blend);
    mainLayer->isResizeable = false;
    // The merge wrote the working image only, so the result is committed here as a separate copy.
    mainLayer->origBuf.assignClone(mainLayer->imageBuf);
    deleteLayer(index);
    // Looked up again, because the deletion may have changed which layer is current.
    if (Layer *l = currentLayer()) {
        l->isResizeable = false;
        l->origBuf.assignClone(l->imageBuf);
    }
}

// Merges at the layer's own position. The protected colours come from the main layer even when the
// target is another one, so mainLayer must exist; the callers here check that.
void KanvoxDoc::mergeFloatingLayer(Layer *target, Layer *layer, const KanvoxImage *src2, int blend)
{
    if (!layer->useTiles) {
        mergeLayers(target, layer->pos, &layer->imageBuf, src2, false, layer->useMask, layer->mask,
                    layer->transColors, blend, 0, QPoint(0, 0), mainLayer->protectedColors);
        return;
    }
    // A layer resized with repeat: each tile piece from its place in the
    // image; the tile flags of the floating layer are not applied.
    for (const Tile &tile : layer->tileList) {
        // Tile places are relative to the layer. A tile starting at -10 in a layer at 40 lands at
        // 30, is clipped to 40, and its source is read from column 10.
        const QRect t = tile.posMain.translated(layer->pos.topLeft());
        const QRect P = t & layer->pos;
        if (P.isEmpty())
            continue;
        mergeLayers(target, P, &layer->imageBuf, src2, false, layer->useMask, layer->mask, layer->transColors, blend,
                    0, P.topLeft() - t.topLeft(), mainLayer->protectedColors);
    }
}

void KanvoxDoc::mergeCurrentLayerIntoMain(int blend)
{
    if (currentIndex != 0 && currentLayer())
        mergeLayerIntoMain(currentIndex, blend);
}

void KanvoxDoc::flattenCurrentLayer()
{
    Layer *l = currentLayer();
    if (!l || transforming || l == mainLayer || currentIndex == 0 || protectLayer)
        return;
    // Kept by value, since the merge deletes the layer and the refresh still needs its rectangle.
    const QRect r = l->pos;
    if (l->dataLoaded) {
        // The undo record is put down before the merge changes the main layer.
        putUndoStack(MergeLayer);
        mergeCurrentLayerIntoMain(app ? app->selectTransparencyMode() : 0);
    }
    emitRefresh(r);
}

void KanvoxDoc::mergeAllLayers()
{
    if (!mainLayer)
        return;
    // Goes upwards, so layers with higher indices end on top. The committed images are merged
    // along with the working ones.
    for (int i = 1; i < count; ++i)
        if (layers[i])
            mergeFloatingLayer(mainLayer, layers[i], &layers[i]->origBuf, 0);
    // Announced before each delete; from the top so that every index stays
    // that of the layer removed.
    for (int i = count - 1; i >= 1; --i) {
        Layer *layer = layers[i];
        if (!layer)
            continue;
        emit beforeDeleteLayer(layer);
        delete layer;
        // The slot is emptied before removeLayer is sent, so that a receiver does not find the
        // deleted layer there.
        layers[i] = nullptr;
        emit removeLayer(i);
    }
    currentIndex = 0;
    count = 1;
    emit layerChanged(mainLayer);
}

namespace {

// A floating layer that the flattened image takes in.
bool showsInFlattened(const Layer *l)
{
    return l && !l->hidden && !l->pos.isEmpty();
}

} // namespace

// Merges into a temporary layer holding a clone of the main image, which leaves the document as it
// was. Hidden layers and those with an empty rectangle are left out.
KanvoxImage KanvoxDoc::flattenedImage()
{
    if (!mainLayer || mainLayer->imageBuf.isNull())
        return KanvoxImage(imageOwner());
    Layer flat(imageOwner(), this, MainLayer, Layer::RectangleG, aspectX, aspectY);
    flat.imageBuf = mainLayer->imageBuf.clone();
    if (flat.imageBuf.isNull())
        return flat.imageBuf;
    flat.pos = mainLayer->pos;
    // With the tile settings taken over, the merges below repeat across tiles as they would in the
    // main layer.
    mainLayer->copyTileSettingsTo(flat);
    flat.copyColorsFrom(*mainLayer);
    // Merging can change the target's marks, so the temporary layer works on its own set.
    flat.setTransColors(mainLayer->transColors);
    flat.setProtectedColors(mainLayer->protectedColors);
    for (int i = 1; i < count; ++i)
        if (showsInFlattened(layers[i]))
            mergeFloatingLayer(&flat, layers[i], nullptr, 0);
    return flat.imageBuf;
}

KanvoxImage KanvoxDoc::imageToWrite()
{
    if (!mainLayer || mainLayer->imageBuf.isNull())
        return KanvoxImage(imageOwner());
    // The clone and the merges are made only if at least one floating layer shows.
    for (int i = 1; i < count; ++i)
        if (showsInFlattened(layers[i]))
            return flattenedImage();
    return mainLayer->imageBuf;
}

bool KanvoxDoc::flattenAndSave(const QString &fileName)
{
    if (!mainLayer)
        return false;
    KanvoxImage flat = flattenedImage();
    return saveOrWarn(flat, fileName);
}

void KanvoxDoc::addBorderFromSelection(int sides)
{
    if (currentIndex == 0 || !mainLayer || !currentLayer() || sides == 0)
        return;
    // The undo step is recorded here and not in fillBorderFromSelection, which can therefore run
    // without adding one.
    putUndoStack(AddBorderFromSelection, std::make_shared<LayerChangeParams_AddBorderFromSelection>(sides));
    fillBorderFromSelection(sides);
}

void KanvoxDoc::fillBorderFromSelection(int sides)
{
    Layer *sel = currentLayer();
    if (currentIndex == 0 || !mainLayer || sides == 0 || !sel)
        return;
    const int sw = sel->pos.width(), sh = sel->pos.height();
    if (sw <= 0 || sh <= 0)
        return;
    // The old size is kept because the right and bottom strips start where the old image ends.
    const int W0 = mainLayer->imageWidth(), H0 = mainLayer->imageHeight();
    // The bits of sides are 1 left, 2 right, 4 top and 8 bottom. Each strip is as thick as the
    // selection is wide or high.
    const int left = (sides & 1) ? sw : 0, right = (sides & 2) ? sw : 0;
    const int top = (sides & 4) ? sh : 0, bottom = (sides & 8) ? sh : 0;
    mainLayer->isResizeable = false;
    mainLayer->addMargins(left, right, top, bottom, 0);
    const int W = mainLayer->imageWidth(), H = mainLayer->imageHeight();
    auto copyAt = [&](int x, int y) {
        mergeLayers(mainLayer, QRect(x, y, sw, sh), &sel->imageBuf, &sel->origBuf, false, sel->useMask, sel->mask,
                    sel->transColors, 0, 0, QPoint(0, 0), mainLayer->protectedColors);
    };
    if (sides & 1)
        for (int y = H - sh; y > -sh; y -= sh)
            copyAt(0, y);
    if (sides & 2)
        for (int y = H - sh; y > -sh; y -= sh)
            copyAt(W0 + left, y);
    if (sides & 4)
        for (int x = 0; x < W; x += sw)
            copyAt(x, 0);
    if (sides & 8)
        for (int x = 0; x < W; x += sw)
            copyAt(x, H0 + top);
    mainLayer->origBuf = mainLayer->imageBuf.clone();
    // The canvas follows the grown image, which is committed here.
    mainLayer->setCanvasMode(W, H, mainLayer->canvasMode);
    emit mainLayerChanged();
    // Margins on the left or top push the old picture right or down. The floating layers get the
    // same shift, passed negated to moveBack, so they stay over the same pixels.
    if (left || top) {
        for (int i = 1; i < count; ++i) {
            if (!layers[i])
                continue;
            layers[i]->moveBack(-left, -top);
            emit layerChanged(layers[i]);
        }
    }
}
