// Applying a layer-data record: the document back as the record keeps it.
#include "document/undo/LayerDataUnit.h"

#include "document/KanvoxDoc.h"
#include "document/KanvoxUnRedo.h"
#include "document/Layer.h"
#include "document/UndoTarget.h"
#include "document/undo/LayerDataFile.h"
#include "document/undo/TileUnit.h"
#include "document/undo/UndoUnitUtil.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>

using namespace layerfile;

namespace {

// Writes a part taken through the tiling (without the tiles' visibility and
// mirrors) back into the image pixels each tile piece came from.
void putPartThroughTiles(Layer *main, const LayerUndoData &d, const Sections &s, int bpp)
{
    KanvoxImage &work = main->imageBuf;
    const QRect rel = QRect(d.x, d.y, d.mainPartWidth, d.mainPartHeight).translated(-main->pos.topLeft());
    const int W = work.width(), H = work.height();
    auto put = [&](const Tile &t, const QRect &part, int ox, int oy) {
        QRect inter = part & rel;
        if (inter.isEmpty())
            return;
        int sx = ox + inter.left() - part.left(), sy = oy + inter.top() - part.top();
        if (t.mirrorHor)
            sx = W - sx - inter.width();
        if (t.mirrorVert)
            sy = H - sy - inter.height();
        const QRect to = QRect(sx, sy, inter.width(), inter.height()) & work.rect();
        for (int y = to.top(); y <= to.bottom(); ++y) {
            const size_t row = size_t(inter.top() - rel.top() + y - sy), col = size_t(inter.left() - rel.left() + to.left() - sx);
            std::memcpy(work.scanLine(y) + size_t(to.left()) * size_t(bpp),
                        s.mainPixels.data() + row * size_t(d.mainBytesPerLine) + col * size_t(bpp),
                        size_t(to.width()) * size_t(bpp));
        }
    };
    for (const Tile &t : main->tileList) {
        put(t, t.posMain, 0, 0);
        if (!t.posSecond.isEmpty())
            put(t, t.posSecond, t.secondHor ? W - t.posSecond.width() : 0, t.secondHor ? 0 : H - t.posSecond.height());
    }
}

// A part that is the whole main image, row for row as the image keeps it,
// becomes the committed copy in the buffer it was read into: no copy of it
// is made. The old committed buffer goes (or stays with the step's opposite
// record).
bool commitReadBuffer(Layer &main, const LayerUndoData &d, Sections &s, const QRect &part)
{
    const KanvoxImage &work = main.imageBuf;
    const KanvoxImageData *w = work.data();
    if (!w || w->nullFlag || part != work.rect() || w->type != d.mainType || w->bytesPerLine != d.mainBytesPerLine ||
        w->rowsAllocated != w->height || s.mainPixels.size() != size_t(w->byteCount()))
        return false;
    KanvoxImage img = undounit::imageOver(s.mainPixels.data(), *w);
    if (img.isNull())
        return false;
    s.mainPixels.release();
    work.copyAttributesTo(img);
    img.data()->owner = w->owner;
    main.origBuf = img;
    return true;
}

// Copies the main-image part into the main layer at (x, y), clipped; a part
// under an area of a tiled main layer goes back through its tiles. The
// committed copy is made again in a buffer of its own when the step's
// opposite record holds the old one.
void putMainPart(Layer *main, const LayerUndoData &d, Sections &s, int x, int y, bool underArea,
                 LayerOpposite *opposite)
{
    if (!main || main->imageBuf.isNull() || d.mainType == 9)
        return;
    if (opposite)
        opposite->beforeMainChanges(*main);
    KanvoxImage &work = main->imageBuf;
    if (work.type() != d.mainType)
        work.convertToType(d.mainType);
    if (work.type() == CMAP && !s.mainColors.empty() &&
        (work.numColors() != int(s.mainColors.size()) ||
         std::memcmp(work.colorTable(), s.mainColors.data(), s.mainColors.size() * 4) != 0))
        work.mapToPalette(s.mainColors.data(), int(s.mainColors.size()));
    const int bpp = undoBytesPerPixel(work.type());
    if (work.type() != d.mainType || bpp == 0 || d.mainBytesPerLine < d.mainPartWidth * bpp)
        return;
    if (underArea && main->useTiles) {
        putPartThroughTiles(main, d, s, bpp);
        main->origBuf.assignClone(work);
        return;
    }
    const QRect c = QRect(x, y, d.mainPartWidth, d.mainPartHeight).intersected(work.rect());
    for (int row = c.top(); row <= c.bottom(); ++row)
        std::memcpy(work.scanLine(row) + size_t(c.left()) * size_t(bpp),
                    s.mainPixels.data() + size_t(row - y) * size_t(d.mainBytesPerLine) + size_t(c.left() - x) * size_t(bpp),
                    size_t(c.width()) * size_t(bpp));
    if (!commitReadBuffer(*main, d, s, QRect(x, y, d.mainPartWidth, d.mainPartHeight)))
        main->origBuf.assignClone(work);
}

void restoreRepeat(Layer *layer, const LayerUndoData &d, const QRect &rect)
{
    ::restoreRepeat(layer, LayerRepeat{rect, d.tilex, d.tiley, d.tileOriginX, d.tileOriginY, d.tileOffx, d.tileOffy});
}

// Gives the current layer the image, mask, outline and repeat of a
// snapshot; sized: also its rectangle. False when it holds no image.
bool restoreSnapshot(KanvoxDoc *doc, const LayerUndoData &d, const Sections &s, bool sized)
{
    Layer *cur = doc->currentLayer();
    KanvoxImage img = imageFromSnapshot(d, s);
    if (!cur || img.isNull())
        return false;
    QImage mask;
    if (d.useMask)
        mask = maskFromSnapshot(d, s);
    if (d.borderPointCount > 0 && d.geometry == Layer::Freehand) {
        doc->moveCurrentLayerTo(d.x, d.y);
        cur->geometry = Layer::Freehand;
        doc->setCurrentLayerFreehandBorder(s.border);
    }
    if (d.geometry != Layer::Freehand && d.geometry != Layer::FreehandSegment)
        cur->geometry = Layer::GeometryType(d.geometry);
    doc->setCurrentLayerImageAt(img, d.x, d.y, d.useMask && !mask.isNull() ? &mask : nullptr);
    // Traced again from the restored mask; the geometry stays the recorded
    // one even when the outline is the layer's rectangle.
    if (d.geometry == Layer::FreehandSegment)
        cur->setGeometry(Layer::FreehandSegment);
    const QRect rect(QPoint(d.x, d.y), QPoint(d.x + d.posWidth - 1, d.y + d.posHeight - 1));
    if (sized) {
        if (d.posWidth * d.posHeight == img.width() * img.height() &&
            d.posWidth * d.posHeight == cur->pos.width() * cur->pos.height())
            doc->moveCurrentLayerTo(d.x, d.y);
        else
            doc->setCurrentLayerRect(rect);
    }
    restoreRepeat(cur, d, rect);
    // A main layer made by a crop of a floating layer whose rectangle was
    // narrowed keeps that rectangle over its wider image until the crop is
    // done; the image given back does not size it.
    if (!sized && cur->type == MainLayer && d.layerType == MainLayer && rect.isValid() && cur->pos != rect &&
        cur->pos.topLeft() == rect.topLeft()) {
        cur->pos.setRight(rect.right());
        cur->pos.setBottom(rect.bottom());
        cur->clearBoundaryCaches();
    }
    return true;
}

// The floating layer a crop made the main layer, back as it was: the undo
// put it just above the main layer, as a selection layer with the pixels
// outside its mask filled.
void restoreCutLayer(KanvoxDoc *doc, const LayerUndoData &c, const Sections &s)
{
    Layer *l = doc->currentLayer();
    if (!l || l == doc->mainLayer)
        return;
    const int at = doc->currentIndex;
    if (c.layerIndex > at && c.layerIndex < doc->count) {
        for (int i = at; i < c.layerIndex; ++i)
            doc->layers[i] = doc->layers[i + 1];
        doc->layers[c.layerIndex] = l;
        doc->currentIndex = c.layerIndex;
    }
    doc->setCurrentLayerType(LayerType(c.layerType));
    restoreSnapshot(doc, c, s, true);
    l->filename = c.layerFileName;
    emit doc->layerChanged(l);
}

// Records undone by running the inverse operation rather than from a
// snapshot of the image.
bool undoneByInverse(int ctyp)
{
    if (ctyp >= ColorOp0 && ctyp <= ColorOp13)
        return true;
    switch (ctyp) {
    case ChangeLayerFlip:
    case ExplodeLayer:
    case MirrorLayerX:
    case MirrorLayerY:
    case CutLayerX:
    case CutLayerY:
    case SwapColors:
        return true;
    default:
        return false;
    }
}

// The record's snapshot becomes the current layer's image: its committed
// copy is let go before the snapshot is read (see commitAgain).
bool replacesCurrentImage(int ctyp, bool undoing)
{
    switch (ctyp) {
    case ChangeLayerImage:
    case ResizeLayer:
    case FreeTransformLayer:
        return true;
    case MirrorLayerDiagonal0:
    case MirrorLayerDiagonal1:
    case MirrorLayerDiagonal2:
    case MirrorLayerDiagonal3:
        return undoing;
    default:
        return false;
    }
}

// A layer whose committed copy was let go for a snapshot that was not
// applied gets a copy of its working image again; without memory for it
// both names hold the image.
void commitAgain(Layer &l)
{
    if (l.origBuf.data() != l.imageBuf.data())
        return;
    KanvoxImage copy = l.imageBuf.clone();
    if (!copy.isNull())
        l.origBuf = copy;
}

void warnDamaged(const LayerUndoData &d)
{
    std::fprintf(stderr, "Undo: record file %s is damaged, nothing undone\n", localPath(d.fileName).c_str());
}

// One apply of a layer record: what every kind of change reads and sets.
struct LayerApply {
    KanvoxUnRedo &store;
    KanvoxDoc *doc;
    const LayerUndoData &d;
    Sections &s;
    const Sections &cutSections;
    UndoTarget &target;
    bool undoing;
    Layer *cur;
    QRect oldRect; // the current layer's before the apply
    QRect area;    // the record's, its image's size
    QRect rect;    // the record's, its rectangle's size
    LayerOpposite *opposite = nullptr;
    bool restoreMainMarks = true;
};

void applyCreate(LayerApply &a)
{
    const LayerUndoData &d = a.d;
    Layer *main = a.doc->mainLayer;
    a.doc->deleteLayer(a.doc->currentIndex);
    if (d.mainType != 9) {
        // The main image the delete left (kept by its opposite record).
        if (d.mainType == CMAP)
            putMainPart(main, d, a.s, 0, 0, false, a.opposite);
        else
            putMainPart(main, d, a.s, d.x, d.y, true, a.opposite);
        emit a.doc->mainLayerChanged();
    }
    emit a.store.refresh(d.x, d.y, d.width, d.height, 4);
}

// The main image under the layer back, and the refresh of the layer's area.
void restoreUnderLayer(LayerApply &a, bool wholeMain)
{
    const LayerUndoData &d = a.d;
    Layer *main = a.doc->mainLayer;
    if (wholeMain) {
        emit a.store.refresh(0, 0, d.mainPartWidth, d.mainPartHeight, 4);
        return;
    }
    putMainPart(main, d, a.s, d.x, d.y, true, a.opposite);
    if (main && main->useTiles) {
        QList<QRect> rects;
        for (const QRect &r : main->refreshRectsInLayerImageCoords(a.rect))
            rects.append(r.adjusted(-4, -4, 4, 4));
        emit a.store.refreshRepeat(main, rects);
    } else {
        emit a.store.refresh(d.x, d.y, d.posWidth, d.posHeight, 4);
    }
    a.restoreMainMarks = false;
}

// A deleted or merged layer made again, with its identity, place in the
// list, type, rectangle, repeat and outline. False when nothing was done.
bool applyRecreate(LayerApply &a)
{
    const LayerUndoData &d = a.d;
    KanvoxDoc *doc = a.doc;
    KanvoxImage img = imageFromSnapshot(d, a.s);
    if (img.isNull()) {
        warnDamaged(d);
        return false;
    }
    QImage mask;
    if (d.useMask)
        mask = maskFromSnapshot(d, a.s);
    const bool wholeMain = d.ctyp == MergeLayer && d.mainType == CMAP;
    if (doc->count >= KanvoxDoc::maxLayers)
        return false;
    // The main image first, as it was under the layer.
    if (wholeMain)
        putMainPart(doc->mainLayer, d, a.s, 0, 0, false, a.opposite);
    if (!doc->createNewLayer(img, d.useMask && !mask.isNull() ? &mask : nullptr, d.x, d.y))
        return false;
    Layer *l = doc->currentLayer();
    l->id = d.layerId;
    // A new indexed layer is renumbered onto the main colour table; the
    // layer comes back with its own table and indices.
    if (img.type() == CMAP) {
        l->imageBuf = img;
        l->origBuf = img.clone();
    }
    // Back to its old place in the list.
    int at = doc->currentIndex;
    if (d.layerIndex >= 1 && d.layerIndex < at) {
        for (int i = at; i > d.layerIndex; --i)
            doc->layers[i] = doc->layers[i - 1];
        doc->layers[d.layerIndex] = l;
        at = d.layerIndex;
    }
    doc->currentIndex = at;
    a.target.keepSelection = true;
    doc->setCurrentLayerType(LayerType(d.layerType));
    if (d.posWidth * d.posHeight == img.width() * img.height() &&
        d.posWidth * d.posHeight == l->pos.width() * l->pos.height())
        doc->moveCurrentLayerTo(d.x, d.y);
    else
        doc->setCurrentLayerRect(a.rect);
    // The new rectangle repeats the image from its own origin; the layer had
    // its recorded one.
    restoreRepeat(l, d, a.rect);
    l->geometry = Layer::GeometryType(d.geometry);
    if (d.borderPointCount > 0)
        doc->setCurrentLayerFreehandBorder(a.s.border);
    restoreUnderLayer(a, wholeMain);
    emit doc->mainLayerChanged();
    return true;
}

void applyAddBorder(LayerApply &a)
{
    const LayerUndoData &d = a.d;
    KanvoxDoc *doc = a.doc;
    UndoDocumentOps *ops = a.store.ops;
    if (!a.undoing) {
        if (auto p = std::dynamic_pointer_cast<LayerChangeParams_AddBorderFromSelection>(d.layerChangeParams))
            if (ops)
                ops->fillBorderFromSelection(p->sides);
        return;
    }
    // The size of the saved image: a tiled main layer's rectangle is that of
    // its repeat.
    if (ops && d.mainType != 9)
        ops->resizeMainCanvas(d.mainPartWidth, d.mainPartHeight);
    else if (ops)
        ops->resizeMainCanvas(d.mainWidth, d.mainHeight);
    putMainPart(doc->mainLayer, d, a.s, 0, 0, false, a.opposite);
    emit doc->mainLayerChanged();
    // The border moved every floating layer, not only this one.
    const QPoint back = QPoint(d.x, d.y) - a.cur->pos.topLeft();
    for (int i = 1; i < doc->count; ++i)
        if (Layer *l = doc->layers[i]; l && l != a.cur && l != doc->mainLayer) {
            l->moveBack(-back.x(), -back.y());
            emit doc->layerChanged(l);
        }
    doc->moveCurrentLayerTo(d.x, d.y);
    doc->emitRefreshLayer(a.oldRect, doc->currentLayer()->pos, 3);
    emit doc->layerChanged(doc->currentLayer());
}

// The main layer a crop replaced, back, and the floating layer it took.
void applyCrop(LayerApply &a)
{
    const LayerUndoData &d = a.d;
    KanvoxDoc *doc = a.doc;
    UndoDocumentOps *ops = a.store.ops;
    KanvoxImage img = imageFromSnapshot(d, a.s);
    if (img.isNull() || !ops)
        return;
    auto *layer = new Layer(nullptr, doc, img, 0, 0, nullptr, MainLayer, doc->aspectX, doc->aspectY, plainCanvasMode());
    layer->id = d.layerId;
    if (!ops->restoreMainLayer(layer)) {
        delete layer;
        return;
    }
    // The old main layer's repeat, name and protected colours (its
    // transparent ones follow below), then the floating layer the crop took,
    // with its place in the list, image, mask and geometry.
    layer->geometry = Layer::GeometryType(d.geometry);
    if (d.useMask)
        layer->mask = maskFromSnapshot(d, a.s);
    layer->freehandBorder = a.s.border;
    if (d.mainTiling) {
        TileUnit::restore(a.store, *d.mainTiling);
        layer->filename = d.layerFileName;
    }
    // A main layer made by the crop of a floating layer whose rectangle was
    // narrowed or widened kept that rectangle over its image; the new layer
    // and its tiling sized it from the image.
    if (d.posWidth > 0 && d.posHeight > 0 && layer->pos.size() != QSize(d.posWidth, d.posHeight)) {
        layer->pos.setSize(QSize(d.posWidth, d.posHeight));
        layer->clearBoundaryCaches();
        emit doc->mainLayerChanged();
    }
    std::memcpy(layer->protectedColors, d.protectedColors, 256);
    if (d.cut) {
        restoreCutLayer(doc, *d.cut, a.cutSections);
        emit doc->mainLayerChanged();
    }
}

void applyRecrop(LayerApply &a)
{
    if (a.store.ops)
        a.store.ops->selectionToMainLayer();
    // The pixels outside the mask as the crop filled them, not with the
    // background chosen since.
    Layer *m = a.doc->mainLayer;
    if (!m)
        return;
    const KanvoxImage img = imageFromSnapshot(a.d, a.s);
    auto put = [&img](KanvoxImage &to) {
        if (!img.isNull() && !to.isNull() && to.type() == img.type() && to.width() == img.width() &&
            to.height() == img.height() && to.bytesPerLine() == img.bytesPerLine())
            std::memcpy(to.bits(), img.bits(), size_t(img.bytesPerLine()) * size_t(img.height()));
    };
    put(m->imageBuf);
    if (m->origBuf.data() != m->imageBuf.data())
        put(m->origBuf);
    emit a.doc->mainLayerChanged();
}

void applyColorTable(LayerApply &a)
{
    const std::vector<QRgb> &colors = a.s.colors;
    Layer *cur = a.cur;
    if (colors.empty())
        return;
    cur->imageBuf.setColorTable(colors.data(), int(colors.size()));
    if (cur->origBuf.data() != cur->imageBuf.data())
        cur->origBuf.setColorTable(colors.data(), int(colors.size()));
    emit a.doc->layerChanged(cur);
    a.doc->refreshLayer();
}

void applyColorOp(LayerApply &a)
{
    // Colour-command codes of the types; 9 and 10 undo each other.
    static const int codes[] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13};
    int code = codes[a.d.ctyp - ColorOp0];
    if (a.undoing && code == 9)
        code = 10;
    else if (a.undoing && code == 10)
        code = 9;
    if (a.store.ops)
        a.store.ops->colorOp(code);
    emit a.doc->layerChanged(a.cur);
    a.doc->refreshLayer();
}

void applySwapColors(LayerApply &a)
{
    Layer *cur = a.cur;
    cur->imageBuf.swapColors(a.d.swapColor1, a.d.swapColor2);
    if (cur->origBuf.data() != cur->imageBuf.data())
        cur->origBuf.swapColors(a.d.swapColor1, a.d.swapColor2);
    emit a.doc->layerChanged(cur);
    a.doc->refreshLayer();
}

// The changes a replay or the inverse operation undoes: quarter turns,
// explode, mirrors, moves, cuts.
void applyReplayed(LayerApply &a)
{
    const LayerUndoData &d = a.d;
    UndoDocumentOps *ops = a.store.ops;
    const QRect &oldRect = a.oldRect;
    switch (d.ctyp) {
    case ChangeLayerFlip:
        if (auto p = std::dynamic_pointer_cast<LayerChangeParams_ChangeLayerFlip>(d.layerChangeParams)) {
            int dir = p->direction;
            if (a.undoing)
                dir = dir == 1 ? 2 : dir == 2 ? 1 : dir;
            if (ops)
                ops->rotateQuarter(dir);
        }
        break;
    case ExplodeLayer:
        // Explode is its own inverse only for even sizes.
        if (ops && a.undoing)
            ops->unexplode();
        else if (ops)
            ops->explode();
        break;
    case MoveLayer:
        a.doc->moveCurrentLayerTo(d.x, d.y);
        a.doc->emitRefreshLayer(oldRect, a.cur->pos, 3);
        break;
    case ChangeLayerRect:
        a.doc->setCurrentLayerRect(a.area);
        break;
    case CutLayerX:
        a.cur->setShiftX(d.shiftWidth);
        emit a.store.refresh(oldRect.left(), oldRect.top(), oldRect.width(), oldRect.height(), 0);
        break;
    case CutLayerY:
        a.cur->setShiftY(d.shiftHeight);
        emit a.store.refresh(oldRect.left(), oldRect.top(), oldRect.width(), oldRect.height(), 0);
        break;
    case MirrorLayerY:
        if (ops)
            ops->mirrorY();
        break;
    case MirrorLayerX:
        if (ops)
            ops->mirrorX();
        break;
    default:
        break;
    }
}

// Applies the change the record names; false when the apply stopped before
// the layer's marks are given back.
bool applyChange(LayerApply &a)
{
    const int ctyp = a.d.ctyp;
    if (ctyp >= ColorOp0 && ctyp <= ColorOp13) {
        applyColorOp(a);
        return true;
    }
    switch (ctyp) {
    case CreateLayer:
        applyCreate(a);
        return true;
    case DeleteLayer:
    case MergeLayer:
        return (ctyp == MergeLayer && !a.undoing) || applyRecreate(a);
    case AddBorderFromSelection:
        applyAddBorder(a);
        return true;
    case MirrorLayerDiagonal0:
    case MirrorLayerDiagonal1:
    case MirrorLayerDiagonal2:
    case MirrorLayerDiagonal3:
        if (!a.undoing) {
            if (a.store.ops)
                a.store.ops->mirrorDiagonal(ctyp - MirrorLayerDiagonal0, a.d.bgNum, a.d.bgCol);
            return true;
        }
        [[fallthrough]]; // undo restores the snapshot
    case ChangeLayerImage:
    case ResizeLayer:
    case FreeTransformLayer:
        if (!restoreSnapshot(a.doc, a.d, a.s, ctyp == ResizeLayer || ctyp == FreeTransformLayer)) {
            warnDamaged(a.d);
            return false;
        }
        a.doc->emitRefreshLayer(a.oldRect, a.area, 3);
        return true;
    case CropToSelection:
        applyCrop(a);
        return true;
    case RecropToSelection:
        applyRecrop(a);
        return true;
    case ChangeColorTable:
        applyColorTable(a);
        return true;
    case SwapColors:
        applySwapColors(a);
        return true;
    default:
        applyReplayed(a);
        return true;
    }
}

// The repeat, the main layer's transparent marks and the layer's own marks
// as the record keeps them.
void restoreMarks(LayerApply &a)
{
    const LayerUndoData &d = a.d;
    KanvoxDoc *doc = a.doc;
    // An operation undone by its inverse sizes the rectangle from the image;
    // a floating layer whose rectangle repeats its image over a different
    // size gets the rectangle and repeat it had.
    if (a.undoing && undoneByInverse(d.ctyp))
        if (Layer *l = doc->currentLayer(); l && l == a.cur)
            restoreRepeat(l, d, a.rect);

    if (a.restoreMainMarks && doc->mainLayer)
        doc->mainLayer->setTransColors(d.mainTransColors);
    Layer *l = doc->currentLayer();
    if (!l || d.ctyp == CreateLayer)
        return;
    // After a crop's undo the current layer is the one it took.
    const LayerUndoData &own = d.ctyp == CropToSelection && d.cut ? *d.cut : d;
    std::memcpy(l->transColors, own.transColors, 256);
    emit doc->transProtColorsChanged();
    std::memcpy(l->protectedColors, own.protectedColors, 256);
    doc->refreshLayer();
}

// Reads the record's file as the change needs it; false when it cannot.
bool readRecordFile(const LayerUndoData &d, bool snapshot, Sections &s, Sections &cutSections)
{
    UndoGzReader f;
    if (!f.open(localPath(d.fileName))) {
        std::fprintf(stderr, "Undo: record file %s cannot be read, nothing undone\n", localPath(d.fileName).c_str());
        return false;
    }
    const int ctyp = d.ctyp;
    const bool needsFile = snapshot || takesMainPart(ctyp) || ctyp == ChangeColorTable;
    if (needsFile && (!readSections(f, d, snapshot, ctyp == ChangeColorTable, s) ||
                      (d.cut && !readSections(f, *d.cut, true, false, cutSections)))) {
        warnDamaged(d);
        return false;
    }
    return true;
}

} // namespace

void LayerDataUnit::apply(KanvoxUnRedo &store, const UnRedoEntryPtr &entry, bool undoing, LayerOpposite *opposite)
{
    auto *d = entry ? entry->as<LayerUndoData>() : nullptr;
    KanvoxDoc *doc = store.doc;
    if (!d || !store.recording || !store.tmpDirValid || !doc || !doc->currentLayer())
        return;
    const int ctyp = d->ctyp;
    // A crop's record names the old main layer, which the crop deleted.
    const bool recreate = ctyp == DeleteLayer || (ctyp == MergeLayer && undoing) || ctyp == CropToSelection;
    UndoTarget target(doc, d->layerId);
    if (!recreate && !target.valid())
        return;
    if (recreate && target.valid()) {
        std::fprintf(stderr, "Undo: the layer of record %s still exists, nothing undone\n",
                     localPath(d->fileName).c_str());
        return;
    }
    Layer *cur = doc->currentLayer();
    const bool snapshot = recreate || (takesSnapshot(ctyp, Undo) && ctyp != MergeLayer &&
                                       !(!undoing && ctyp >= MirrorLayerDiagonal0 && ctyp <= MirrorLayerDiagonal3));
    // The committed copy is given up for the snapshot, which is read into its
    // buffer where it fits, so that the layer holds its working image and
    // the snapshot, not a third copy; a resizeable layer keeps its original
    // until the snapshot is in.
    const bool released = snapshot && !recreate && replacesCurrentImage(ctyp, undoing) && !cur->isResizeable &&
                          cur->origBuf.data() != cur->imageBuf.data();
    Sections s, cutSections;
    // The record's images are read beside the layer's: the pictures that
    // writes under way still hold go first.
    if (snapshot || takesMainPart(ctyp))
        awaitStartedUndoRecordWrites();
    if (released) {
        s.spare = cur->origBuf;
        cur->origBuf = cur->imageBuf;
    }
    if (!readRecordFile(*d, snapshot, s, cutSections)) {
        if (released)
            commitAgain(*cur);
        return;
    }
    LayerApply a{store,
                 doc,
                 *d,
                 s,
                 cutSections,
                 target,
                 undoing,
                 cur,
                 cur->pos,
                 QRect(QPoint(d->x, d->y), QPoint(d->x + d->width - 1, d->y + d->height - 1)),
                 QRect(QPoint(d->x, d->y), QPoint(d->x + d->posWidth - 1, d->y + d->posHeight - 1)),
                 opposite};
    const bool applied = applyChange(a);
    if (released && doc->containsLayer(cur))
        commitAgain(*cur);
    if (applied)
        restoreMarks(a);
}
